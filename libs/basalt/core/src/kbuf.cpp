// kbuf growable element buffers, stream byte buffers, klnk index-based
// linked lists and kllm intrusive lists.
#include "kbuf.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeader = sizeof(Kbuf_Buffer);

// The elements follow the header in the same heap block, so one release frees both, and a
// reallocation moves both.
unsigned char *Elements(const Kbuf_Buffer *b) {
  return reinterpret_cast<unsigned char *>(const_cast<Kbuf_Buffer *>(b)) + kHeader;
}

}  // namespace

extern "C" {

// All count elements are in use from the start and can be addressed at once; a caller that wants
// mere capacity sets used back to 0, as klnk_ListAllocate does.
Kbuf_Buffer *kbuf_BufferAllocate(int32_t count, int32_t elementSize) {
  if (count < 0 || elementSize < 1) return nullptr;
  auto *b = static_cast<Kbuf_Buffer *>(kmsc_HeapMalloc(kHeader + size_t(count) * size_t(elementSize)));
  if (!b) return nullptr;
  b->elementSize = elementSize;
  b->used = b->allocated = count;
  return b;
}

// Writes count elements at position, growing the buffer if needed, and returns count, or 0 with
// the contents unchanged. A null source writes zeros. Growth may move the block, so *buffer is
// updated and earlier element addresses become invalid.
int32_t kbuf_BufferCopyIn(Kbuf_Buffer **buffer, int32_t position, int32_t count, const void *source) {
  if (!buffer || !*buffer || position < 0 || count < 1) return 0;
  Kbuf_Buffer *b = *buffer;
  if (int64_t(position) + count > INT32_MAX) return 0;
  const int32_t end = position + count;
  if (end > b->allocated) {
    // Doubling keeps repeated appends cheap, but the end needed wins if it is larger: with 4
    // allocated, writing one element at position 10 needs 11, more than 8, so 11 are allocated.
    // The 64-bit sum avoids overflow before the cap.
    int64_t grown = int64_t(b->allocated) * 2;
    if (grown < end) grown = end;
    if (grown > INT32_MAX) grown = INT32_MAX;
    auto *n = static_cast<Kbuf_Buffer *>(kmsc_HeapRealloc(b, kHeader + size_t(grown) * size_t(b->elementSize)));
    if (!n) return 0;
    b = *buffer = n;
    b->allocated = static_cast<int32_t>(grown);
  }
  unsigned char *at = Elements(b) + size_t(position) * size_t(b->elementSize);
  const size_t bytes = size_t(count) * size_t(b->elementSize);
  if (source) std::memmove(at, source, bytes);
  else std::memset(at, 0, bytes);
  if (position > b->used)  // a gap between the old end and the position reads as zeros
    std::memset(Elements(b) + size_t(b->used) * size_t(b->elementSize), 0,
                size_t(position - b->used) * size_t(b->elementSize));
  if (end > b->used) b->used = end;
  return count;
}

// Copies at most what is in use: with 5 elements used, asking for 10 from position 3 yields 2. A
// null destination just returns that number.
int32_t kbuf_BufferCopyOut(const Kbuf_Buffer *b, int32_t position, int32_t count, void *destination) {
  if (!b || position < 0 || count < 1 || position >= b->used) return 0;
  const int32_t n = count < b->used - position ? count : b->used - position;
  if (destination)
    std::memcpy(destination, Elements(b) + size_t(position) * size_t(b->elementSize),
                size_t(n) * size_t(b->elementSize));
  return n;
}

// The bound is used, not allocated, so spare capacity cannot be addressed. The pointer holds until
// the buffer is reallocated.
void *kbuf_BufferAddress(const Kbuf_Buffer *b, int32_t index) {
  if (!b || index < 0 || index >= b->used) return nullptr;
  return Elements(b) + size_t(index) * size_t(b->elementSize);
}

// The reverse of kbuf_BufferAddress, for exact element starts only: with 8-byte elements, offset
// 16 gives index 2 and offset 12 gives -1.
int32_t kbuf_BufferPosition(const Kbuf_Buffer *b, const void *address) {
  if (!b || !address) return -1;
  const auto *p = static_cast<const unsigned char *>(address);
  const unsigned char *first = Elements(b);
  if (p < first) return -1;
  const size_t offset = size_t(p - first);
  if (offset % size_t(b->elementSize) != 0) return -1;
  const size_t index = offset / size_t(b->elementSize);
  return index < size_t(b->used) ? static_cast<int32_t>(index) : -1;
}

int32_t kbuf_BufferSize(const Kbuf_Buffer *b) { return b ? b->used : 0; }
int32_t kbuf_BufferElementSize(const Kbuf_Buffer *b) { return b ? b->elementSize : 0; }

// ---- Stream buffers ----

StreamBuffer *NewBuffer(int32_t size, int32_t fixed) {
  // A fixed of 0 makes a buffer that can grow; any other value makes ChkBuffer refuse growth and
  // must not be below size.
  if (size < 0 || fixed < 0 || (fixed > 0 && fixed < size)) return nullptr;
  auto *b = static_cast<StreamBuffer *>(kmsc_HeapMalloc(sizeof(StreamBuffer)));
  if (!b) return nullptr;
  if (size > 0) {
    b->base = static_cast<unsigned char *>(kmsc_HeapMalloc(size_t(size)));
    if (!b->base) {
      kmsc_HeapFree(b);
      return nullptr;
    }
  }
  b->read = b->write = b->base;
  b->size = size;
  b->fixed = fixed;
  return b;
}

int FreeBuffer(StreamBuffer *b) {
  if (b) {
    kmsc_HeapFree(b->base);
    kmsc_HeapFree(b);
  }
  return 0;
}

// Makes room for n bytes after write. Growth adds the full n, not just the shortfall: size 10 with
// 4 bytes free and n of 6 becomes size 16. Bytes already read are not reclaimed, and read and
// write are rebuilt from offsets because the block may move.
int ChkBuffer(StreamBuffer *b, int32_t n) {
  if (!b || n < 0) return -1;
  const int64_t room = b->base ? int64_t(b->base + b->size - b->write) : 0;
  if (room >= n) return 0;
  if (b->fixed) return -1;
  if (int64_t(b->size) + n > INT32_MAX) return -1;
  const size_t readOffset = size_t(b->read - b->base), writeOffset = size_t(b->write - b->base);
  auto *grown = static_cast<unsigned char *>(kmsc_HeapRealloc(b->base, size_t(b->size) + size_t(n)));
  if (!grown) return -1;
  b->base = grown;
  b->read = grown + readOffset;
  b->write = grown + writeOffset;
  b->size += n;
  return 0;
}

// With a null source the write position still advances by n, which reserves bytes without setting
// them.
int CopyToBuffer(const void *source, StreamBuffer *b, int32_t n) {
  if (n < 0 || ChkBuffer(b, n) != 0) return -1;
  if (source && n) std::memcpy(b->write, source, size_t(n));
  b->write += n;
  return 0;
}

// Fails without consuming anything when fewer than n unread bytes remain. A null destination skips
// n bytes.
int CopyFromBuffer(StreamBuffer *b, void *destination, int32_t n) {
  if (!b || n < 0 || b->write - b->read < n) return -1;
  if (destination && n) std::memcpy(destination, b->read, size_t(n));
  b->read += n;
  return 0;
}

int TransferBuffer(StreamBuffer *source, StreamBuffer *destination, int32_t n) {
  if (!source || !destination || n < 0 || source->write - source->read < n) return -1;
  // Room is made before source->read is used, so a failure leaves both contents alone, and a
  // buffer transferred to itself is read from its new block if growth moved it.
  if (ChkBuffer(destination, n) != 0) return -1;
  return CopyToBuffer(source->read, destination, n) == 0 ? CopyFromBuffer(source, nullptr, n) : -1;
}

// The result counts from the read position, so it is also the number of bytes to take to reach the
// match but not include it.
int32_t SearchBuffer(const StreamBuffer *b, int byte) {
  if (!b) return -1;
  for (const unsigned char *p = b->read; p < b->write; ++p)
    if (*p == static_cast<unsigned char>(byte)) return static_cast<int32_t>(p - b->read);
  return -1;
}

// Keeps the first n unread bytes and drops those behind them; it does not extend the data or
// release memory.
StreamBuffer *TruncateBuffer(StreamBuffer *b, int32_t n) {
  if (b && n >= 0 && b->write - b->read > n) b->write = b->read + n;
  return b;
}

StreamBuffer *ShrinkBuffer(StreamBuffer *b) {
  if (!b) return b;
  // Nothing unread means the whole block can go, and all three pointers are reset together.
  // Otherwise the block is cut at write, and bytes already read stay in front, so the offsets
  // remain right.
  if (b->write == b->read) {
    kmsc_HeapFree(b->base);
    b->base = b->read = b->write = nullptr;
    b->size = 0;
    return b;
  }
  const size_t readOffset = size_t(b->read - b->base), used = size_t(b->write - b->base);
  auto *block = static_cast<unsigned char *>(kmsc_HeapRealloc(b->base, used));
  if (!block) return b;
  b->base = block;
  b->read = block + readOffset;
  b->write = block + used;
  b->size = static_cast<int32_t>(used);
  return b;
}

}  // extern "C"

// ---- klnk ----

struct _Klnk_List {
  // The chain used when a caller passes none. Other chains may share the same pool of links, each
  // with its own head and tail.
  Klnk_Chain own;
  int32_t freeHead, freeTail;
  int32_t linkCount;
  int kind;  // 0 singly, 1 doubly
  Kbuf_Buffer *links;
};

namespace {

// Marks a free link in the previous field of a doubly linked list. It differs from -1, which means
// that a used link has no predecessor.
constexpr int32_t kFree = -2;

int32_t *Link(const Klnk_List *l, int32_t i) { return static_cast<int32_t *>(kbuf_BufferAddress(l->links, i)); }
int32_t &Next(const Klnk_List *l, int32_t i) { return Link(l, i)[0]; }
// Valid for doubly linked lists only; a singly linked one has 4-byte links without this field.
// Such references last until CreateLink grows the pool.
int32_t &Prev(const Klnk_List *l, int32_t i) { return Link(l, i)[1]; }

Klnk_Chain *ChainOf(Klnk_List *l, Klnk_Chain *c) { return c ? c : &l->own; }
const Klnk_Chain *ChainOf(const Klnk_List *l, const Klnk_Chain *c) { return c ? c : &l->own; }

// A new link at index linkCount, put at the end of the free list.
bool CreateLink(Klnk_List *l) {
  const int32_t index = l->linkCount;
  const int32_t fields[2] = {-1, kFree};
  // Copies one element of the list's link size, so a singly linked list takes only the first
  // field.
  if (kbuf_BufferCopyIn(&l->links, index, 1, fields) != 1) return false;
  ++l->linkCount;
  if (l->freeTail >= 0) Next(l, l->freeTail) = index;
  else l->freeHead = index;
  l->freeTail = index;
  return true;
}

void PushFreeFront(Klnk_List *l, int32_t index) {
  Next(l, index) = l->freeHead;
  if (l->kind == 1) Prev(l, index) = kFree;
  l->freeHead = index;
  if (l->freeTail < 0) l->freeTail = index;
}

}  // namespace

extern "C" {

Klnk_List *klnk_ListAllocate(int32_t room, int kind) {
  if (kind != 0 && kind != 1) return nullptr;
  auto *l = static_cast<Klnk_List *>(kmsc_HeapMalloc(sizeof(Klnk_List)));
  if (!l) return nullptr;
  l->links = kbuf_BufferAllocate(room > 0 ? room : 1, kind == 1 ? 8 : 4);
  if (!l->links) {
    kmsc_HeapFree(l);
    return nullptr;
  }
  // The room asked for is capacity only; links come into being one by one through CreateLink,
  // which keeps used equal to linkCount.
  l->links->used = 0;
  l->own = {-1, -1};
  l->freeHead = l->freeTail = -1;
  l->kind = kind;
  return l;
}

int klnk_ListFree(Klnk_List *l) {
  if (l) {
    kmsc_HeapFree(l->links);
    kmsc_HeapFree(l);
  }
  return 0;
}

Kbuf_Buffer *klnk_LinkAllocate(int32_t n) {
  Kbuf_Buffer *b = kbuf_BufferAllocate(n, sizeof(Klnk_Chain));
  if (!b) return nullptr;
  auto *chains = static_cast<Klnk_Chain *>(static_cast<void *>(Elements(b)));
  for (int32_t i = 0; i < n; ++i) chains[i] = {-1, -1};
  return b;
}

// Takes the front link of the free list, creating one only when that list is empty, and hangs it
// on the chain's tail. An index stays valid when the pool moves, unlike an address.
int32_t klnk_ListLinkAppend(Klnk_List *l, Klnk_Chain *chain) {
  if (!l) return -1;
  if (l->freeHead < 0 && !CreateLink(l)) return -1;
  Klnk_Chain *c = ChainOf(l, chain);
  const int32_t index = l->freeHead;
  l->freeHead = Next(l, index);
  if (l->freeHead < 0) l->freeTail = -1;
  Next(l, index) = -1;
  if (l->kind == 1) Prev(l, index) = c->tail;
  if (c->tail >= 0) Next(l, c->tail) = index;
  else c->head = index;
  c->tail = index;
  return index;
}

void klnk_ListLinkFree(Klnk_List *l, Klnk_Chain *chain, int32_t index, int32_t count) {
  if (!l || index < 0 || count < 1) return;
  Klnk_Chain *c = ChainOf(l, chain);
  // Links beyond the pool are created instead, at the end of the free list.
  const int32_t existing = l->linkCount;
  while (l->linkCount < index + count)
    if (!CreateLink(l)) return;
  if (index >= existing) return;
  if (index + count > existing) count = existing - index;
  // The run: count links from index along next.
  int32_t last = index;
  // The run follows the next fields, not ascending indices, and stops early at the end of the
  // chain. The starting link must be in use on the chain given, because only that chain's head and
  // tail are adjusted.
  for (int32_t k = 1; k < count && Next(l, last) >= 0; ++k) last = Next(l, last);
  const int32_t after = Next(l, last);
  int32_t before = -1;
  if (l->kind == 1) {
    before = Prev(l, index);
  } else {
    // Singly linked lists store no predecessor, so it is searched for from the head, which takes
    // time in proportion to the chain.
    for (int32_t i = c->head; i >= 0 && i != index; i = Next(l, i)) before = i;
  }
  if (before >= 0) Next(l, before) = after;
  else c->head = after;
  if (after >= 0) {
    if (l->kind == 1) Prev(l, after) = before;
  } else {
    c->tail = before;
  }
  // Onto the front of the free list, keeping the run's order.
  std::vector<int32_t> run;
  // The run is collected first because PushFreeFront overwrites next. Pushing in reverse restores
  // the order: for 3, 7, 4 the pushes are 4, 7, 3, and the next append gets 3.
  for (int32_t i = index;; i = Next(l, i)) {
    run.push_back(i);
    if (i == last) break;
  }
  for (auto it = run.rbegin(); it != run.rend(); ++it) PushFreeFront(l, *it);
}

// Indices outside the pool count as free. Doubly linked lists answer from the mark at once, while
// singly linked ones need a walk along the free list.
int klnk_ListLinkIsFree(const Klnk_List *l, int32_t index) {
  if (!l) return -1;
  if (index < 0 || index >= l->linkCount) return 1;
  if (l->kind == 1) return Prev(l, index) == kFree ? 1 : 0;
  for (int32_t i = l->freeHead; i >= 0; i = Next(l, i))
    if (i == index) return 1;
  return 0;
}

int32_t klnk_ListHead(const Klnk_List *l, const Klnk_Chain *chain) { return l ? ChainOf(l, chain)->head : -1; }
int32_t klnk_ListTail(const Klnk_List *l, const Klnk_Chain *chain) { return l ? ChainOf(l, chain)->tail : -1; }

int32_t klnk_ListNext(const Klnk_List *l, int32_t index) {
  if (!l || index < 0 || index >= l->linkCount) return -1;
  return Next(l, index);
}

// Stops at the first nonzero result and returns it; an empty chain gives -1. The next link is read
// after the callback, so the callback must not free the link it is given.
int klnk_ListApplyFunction(const Klnk_List *l, const Klnk_Chain *chain, Klnk_ApplyFunction function, void *data) {
  if (!l || !function) return -1;
  const Klnk_Chain *c = ChainOf(l, chain);
  if (c->head < 0) return -1;
  for (int32_t i = c->head; i >= 0; i = Next(l, i))
    if (int r = function(i, data)) return r;
  return 0;
}

// ---- kllm ----

void *kllm_Start(void *node) {
  auto *n = static_cast<Kllm_Node *>(node);
  while (n && n->previous) n = n->previous;
  return n;
}

void *kllm_End(void *node) {
  auto *n = static_cast<Kllm_Node *>(node);
  while (n && n->next) n = n->next;
  return n;
}

// Counts from the given node to the end, so the total needs the list's first node.
int32_t kllm_Count(void *node) {
  int32_t count = 0;
  for (auto *n = static_cast<Kllm_Node *>(node); n; n = n->next) ++count;
  return count;
}

// Splices a whole chain, from the node given to its end, in at position, and returns its first
// node. KLLM_FRONT and KLLM_BACK accept any node of the list as position. A null position or an
// unknown where links nothing.
void *kllm_Add(void *position, int where, void *chain) {
  auto *first = static_cast<Kllm_Node *>(chain);
  if (!first) return nullptr;
  auto *last = static_cast<Kllm_Node *>(kllm_End(first));
  auto *pos = static_cast<Kllm_Node *>(position);
  if (!pos) return first;
  Kllm_Node *before = nullptr, *after = nullptr;
  switch (where) {
    case KLLM_BEFORE:
      before = pos->previous;
      after = pos;
      break;
    case KLLM_AFTER:
      before = pos;
      after = pos->next;
      break;
    case KLLM_FRONT: after = static_cast<Kllm_Node *>(kllm_Start(pos)); break;
    case KLLM_BACK: before = static_cast<Kllm_Node *>(kllm_End(pos)); break;
    default: return first;
  }
  first->previous = before;
  last->next = after;
  if (before) before->next = first;
  if (after) after->previous = last;
  return first;
}

void *kllm_AddToList(void *list, int where, void *node) {
  if (!list) return node;
  if (!node) return list;
  kllm_Add(list, where, node);
  return kllm_Start(list);
}

// Only the neighbours are joined; the node keeps its own pointers and its memory stays with the
// caller.
void kllm_Delete(void *node) {
  auto *n = static_cast<Kllm_Node *>(node);
  if (!n) return;
  if (n->previous) n->previous->next = n->next;
  if (n->next) n->next->previous = n->previous;
}

void *kllm_DeleteFromList(void *node) {
  auto *n = static_cast<Kllm_Node *>(node);
  if (!n) return nullptr;
  // Any neighbour leads to the start of what remains; with none, the node was the whole list and
  // the result is null.
  Kllm_Node *rest = n->previous ? n->previous : n->next;
  kllm_Delete(n);
  return rest ? kllm_Start(rest) : nullptr;
}

// Puts a chain of any length in the place of one node, or just removes the node if the chain is
// null. The old node is returned, not freed, with its own pointers unchanged.
void *kllm_Replace(void *oldNode, void *chain) {
  auto *old = static_cast<Kllm_Node *>(oldNode);
  if (!old) return nullptr;
  auto *first = static_cast<Kllm_Node *>(chain);
  if (first) {
    auto *last = static_cast<Kllm_Node *>(kllm_End(first));
    first->previous = old->previous;
    last->next = old->next;
    if (old->previous) old->previous->next = first;
    if (old->next) old->next->previous = last;
  } else {
    kllm_Delete(old);
  }
  return old;
}

}  // extern "C"
