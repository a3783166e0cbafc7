// kdlm indexed lists. Elements live in blocks reached through a block table
// and never move when the list grows. Once an element other than the last is
// deleted, or one is inserted before the end, lists of elements larger than
// four bytes get an index list holding the element addresses (in
// pointer-sized slots); from then on deletions and insertions move addresses,
// and the storage of removed elements is kept after the count for reuse.
#include "kbuf.h"
#include "kcore_hooks.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Header of one allocation; blockSize elements lie directly behind it.
struct Block {
  Block *next;
  // element storage follows
};

// The block table starts with this many pointers and grows by as many each time it is full.
constexpr int32_t kTableGrowth = 32;

}  // namespace

// A list keeps two numberings: slots, the fixed places in the blocks, and positions, the order
// callers see. They agree until an index list exists.
struct _Kdlm_List {
  int32_t elementSize;
  int32_t blockSize;
  // Slots handed out in the last block. Deleting does not lower it; when it reaches blockSize the
  // next append needs a new block.
  int32_t usedInLast;
  // Slots ever filled, so count <= highWater. After five additions and two deletions it is 5 with
  // count 3, and the next two additions reuse storage.
  int32_t highWater;
  int32_t count;
  int32_t blockCount;
  int32_t tableCapacity;
  Block *first;
  Block *last;
  Block **table;
  // Null while positions equal slots. Once present, its count and highWater must stay equal to
  // this list's, so each change of one has to be made to the other.
  Kdlm_List *index;
  bool isIndex;  // an index list never gets an index list of its own
};

namespace {

using T = Ktxt_TChar;

// Keeps the first error: a report already in err is not replaced. The message goes through "%s",
// so percent signs in it are not read as formats.
void Fail(Kerr_ErrorReport **err, const T *function, int number, const T *message, int severity = 2) {
  if (err && !*err) *err = kerr_CreateErrorReport(function, number, severity, nullptr, KTXT_T("%s"), message);
}

// Finds a slot by division. With blockSize 10, slot 23 is in table[2], three elements past the
// block header.
unsigned char *Storage(const Kdlm_List *l, int32_t slot) {
  Block *b = l->table[slot / l->blockSize];
  return reinterpret_cast<unsigned char *>(b + 1) + size_t(slot % l->blockSize) * size_t(l->elementSize);
}

// Maps a position to its element. Positions from count up to highWater - 1 are valid here too;
// kdlm_Add and kdlm_PrintList use them to reach storage kept for reuse.
void *Address(const Kdlm_List *l, int32_t i) {
  if (l->index) return *reinterpret_cast<void **>(Storage(l->index, i));
  return Storage(l, i);
}

// The counters, block pointers, index and isIndex are not set here, so the list depends on
// kmsc_HeapMalloc returning zeroed memory.
Kdlm_List *NewList(int32_t elementSize, int32_t blockSize) {
  auto *l = static_cast<Kdlm_List *>(kmsc_HeapMalloc(sizeof(Kdlm_List)));
  if (!l) return nullptr;
  l->elementSize = elementSize;
  l->blockSize = blockSize;
  l->tableCapacity = kTableGrowth;
  // NOLINTNEXTLINE(bugprone-sizeof-expression): a table of block pointers
  l->table = static_cast<Block **>(kmsc_HeapMalloc(sizeof(Block *) * kTableGrowth));
  if (!l->table) {
    kmsc_HeapFree(l);
    return nullptr;
  }
  return l;
}

// Appends at the high-water mark: a new block when the last one is full.
bool AppendStorage(Kdlm_List *l, const void *element, void **where) {
  // This also covers the very first append, when there is no block yet.
  if (l->blockCount == 0 || l->usedInLast == l->blockSize) {
    if (l->blockCount == l->tableCapacity) {
      const size_t capacity = size_t(l->tableCapacity) + kTableGrowth;
      // NOLINTNEXTLINE(bugprone-sizeof-expression): as above
      auto *t = static_cast<Block **>(kmsc_HeapRealloc(l->table, sizeof(Block *) * capacity));
      // The list's own fields change only after the table has grown, so a failure here leaves it
      // usable. Growing moves only the table of pointers, not the blocks, which keeps element
      // addresses valid.
      if (!t) return false;
      l->table = t;
      l->tableCapacity += kTableGrowth;
    }
    auto *b = static_cast<Block *>(kmsc_HeapMalloc(sizeof(Block) + size_t(l->blockSize) * size_t(l->elementSize)));
    if (!b) return false;
    // Blocks are chained as well as tabled: the chain serves FreeStorage, the table gives direct
    // access by slot.
    if (l->last) l->last->next = b;
    else l->first = b;
    l->last = b;
    l->table[l->blockCount++] = b;
    l->usedInLast = 0;
  }
  // Correct only while highWater is the next slot in the last block, so callers must use up kept
  // storage before appending.
  void *slot = Storage(l, l->highWater);
  std::memcpy(slot, element, size_t(l->elementSize));
  ++l->usedInLast;
  ++l->highWater;
  ++l->count;
  if (where) *where = slot;
  return true;
}

// Frees the blocks, the table and the list itself, but not l->index, which the caller must free
// first. The next pointer is read before its block goes.
void FreeStorage(Kdlm_List *l) {
  for (Block *b = l->first; b;) {
    Block *next = b->next;
    kmsc_HeapFree(b);
    b = next;
  }
  kmsc_HeapFree(l->table);
  kmsc_HeapFree(l);
}

bool CreateIndexList(Kdlm_List *l, Kerr_ErrorReport **err) {
  // Having nothing to do counts as success, so after true the caller must still test l->index to
  // learn which storage to shift.
  if (l->index || l->isIndex || l->elementSize <= 4) return true;
  Kdlm_List *index = NewList(sizeof(void *), l->blockSize);
  if (!index) {
    Fail(err, KTXT_T("kdlm_CreateIndexList"), 868, KTXT_T("Error creating index list"));
    return false;
  }
  index->isIndex = true;
  // Covers all slots up to highWater, not just the live ones, so that removed storage can still be
  // reached for reuse.
  for (int32_t s = 0; s < l->highWater; ++s) {
    void *address = Storage(l, s);
    if (!AppendStorage(index, &address, nullptr)) {
      FreeStorage(index);
      Fail(err, KTXT_T("kdlm_CreateIndexList"), 881, KTXT_T("Error building index list"));
      return false;
    }
  }
  // Appending counted the unused slots as well, so the live count is put back.
  index->count = l->count;
  l->index = index;
  return true;
}

// Moves entries i+1..count-1 of the list's own storage down by one.
void MoveUp(Kdlm_List *l, int32_t i) {
  // Runs upwards so that each entry is read before it is overwritten. For the last position the
  // loop does nothing.
  for (int32_t k = i; k + 1 < l->count; ++k) std::memcpy(Storage(l, k), Storage(l, k + 1), size_t(l->elementSize));
}

// Puts the last entry at i, moving i..count-2 up by one.
void MoveDown(Kdlm_List *l, int32_t i) {
  // The last entry is saved first because the shift overwrites it. With A,B,C,X and i = 1, the
  // shift gives A,B,B,C and the final copy A,X,B,C.
  std::vector<unsigned char> saved(size_t(l->elementSize));
  std::memcpy(saved.data(), Storage(l, l->count - 1), saved.size());
  for (int32_t k = l->count - 1; k > i; --k) std::memcpy(Storage(l, k), Storage(l, k - 1), size_t(l->elementSize));
  std::memcpy(Storage(l, i), saved.data(), saved.size());
}

}  // namespace

extern "C" {

// The list stores elements by value, elementSize bytes each; no block is allocated until the first
// element is added.
Kdlm_List *kdlm_InitList(int32_t elementSize, int32_t blockSize, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (elementSize == 0 || elementSize < 0 || blockSize < 1) {
    Fail(err, KTXT_T("kdlm_InitList"), 204, KTXT_T("Illegal value passed in"));
    return nullptr;
  }
  Kdlm_List *l = NewList(elementSize, blockSize);
  if (!l) Fail(err, KTXT_T("kdlm_InitList"), 200, KTXT_T("Out of memory"));
  return l;
}

// Empties the list but keeps its blocks and index. As highWater stays, later additions overwrite
// the old storage before allocating. Element contents are not released.
int kdlm_ResetList(Kdlm_List *l, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_ResetList"), 260, KTXT_T("Null List passed."));
    return -1;
  }
  l->count = 0;
  if (l->index) l->index->count = 0;
  return 0;
}

int32_t kdlm_CountList(const Kdlm_List *l, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_CountList"), 1374, KTXT_T("Bad argument"));
    return -1;
  }
  return l->count;
}

// Releases only the list's own memory; what the elements point to is left to the caller or to
// kdlm_FreeListAndContents.
int kdlm_FreeList(Kdlm_List *l, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_FreeList"), 1471, KTXT_T("Bad argument"));
    return -1;
  }
  if (l->index) FreeStorage(l->index);
  FreeStorage(l);
  return 0;
}

int kdlm_FreeListAndContents(Kdlm_List *l, Kdlm_FreeFunction function, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // Calls the function on the address of each live element, not on storage kept after removal. A
  // null list falls through to kdlm_FreeList, which reports it.
  if (l && function)
    for (int32_t i = 0; i < l->count; ++i) function(Address(l, i));
  return kdlm_FreeList(l, err);
}

// Copies the element in and returns its position, unlike kdlm_Insert and kdlm_Delete, which return
// a count.
int32_t kdlm_Add(Kdlm_List *l, const void *element, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !element) {
    Fail(err, KTXT_T("kdlm_Add"), 305, KTXT_T("Bad argument"));
    return -1;
  }
  if (l->count < l->highWater) {
    // Reuse the storage kept after the count.
    std::memcpy(Address(l, l->count), element, size_t(l->elementSize));
    ++l->count;
    // The index already holds the address of the reused slot at this position, so only its count
    // changes.
    if (l->index) ++l->index->count;
    return l->count - 1;
  }
  void *where = nullptr;
  if (!AppendStorage(l, element, &where)) {
    Fail(err, KTXT_T("kdlm_Append"), 376, KTXT_T("Out of memory"));
    return -1;
  }
  if (l->index && !AppendStorage(l->index, &where, nullptr)) {
    // Without an index entry the new element could not be reached, so the append is undone. A
    // block added for it stays and serves the next append.
    --l->count;
    --l->highWater;
    --l->usedInLast;
    Fail(err, KTXT_T("kdlm_Append"), 419, KTXT_T("Error adding new index"));
    return -1;
  }
  return l->count - 1;
}

// The address stays valid while the list lives, but deleting, sorting or reusing the slot can put
// another element there.
void *kdlm_GetAddr(const Kdlm_List *l, int32_t i, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_GetAddr"), 1053, KTXT_T("Bad argument"));
    return nullptr;
  }
  if (i < 0 || i >= l->count) {
    Fail(err, KTXT_T("kdlm_GetAddr"), 1058, KTXT_T("Index out of range"));
    return nullptr;
  }
  return Address(l, i);
}

// Puts the element before position i and returns the new count; i equal to the count appends.
// Inserting X at 1 into A,B,C first gives A,B,C,X, then A,X,B,C, and returns 4.
int32_t kdlm_Insert(Kdlm_List *l, int32_t i, const void *element, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !element) {
    Fail(err, KTXT_T("kdlm_Insert"), 741, KTXT_T("Bad argument"));
    return -1;
  }
  if (i < 0 || i > l->count) {
    Fail(err, KTXT_T("kdlm_Insert"), 746, KTXT_T("Attempt to insert before item not on list"));
    return -1;
  }
  if (kdlm_Add(l, element, nullptr) < 0) {
    Fail(err, KTXT_T("kdlm_Insert"), 757, KTXT_T("Error inserting into list"));
    return -1;
  }
  // The count already includes the new element, so this means it was meant for the end and is in
  // place.
  if (i == l->count - 1) return l->count;
  if (!CreateIndexList(l, err)) return -1;
  // With an index only addresses shift and elements stay put; small elements have no index and are
  // moved themselves.
  MoveDown(l->index ? l->index : l, i);
  return l->count;
}

// Returns the number of elements left, so 0 is a success and -1 the failure.
int32_t kdlm_Delete(Kdlm_List *l, int32_t i, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_Delete"), 601, KTXT_T("Bad argument"));
    return -1;
  }
  if (l->count == 0) {
    Fail(err, KTXT_T("kdlm_Delete"), 605, KTXT_T("Attempt to delete from empty list"));
    return -1;
  }
  if (i < 0 || i >= l->count) {
    Fail(err, KTXT_T("kdlm_Delete"), 610, KTXT_T("Attempt to delete item not on list"));
    return -1;
  }
  // Deleting the last element leaves no gap, so it needs no index list.
  if (i != l->count - 1 && !CreateIndexList(l, err)) return -1;
  if (!l->index) {
    MoveUp(l, i);
    --l->count;
    return l->count;
  }
  // Taken before the shift overwrites its entry. Deleting position 1 of A,B,C,D leaves addresses
  // A,C,D with B's parked at position 3, where the next addition writes.
  void *removed = Address(l, i);
  MoveUp(l->index, i);
  --l->index->count;
  --l->count;
  *reinterpret_cast<void **>(Storage(l->index, l->count)) = removed;  // kept for reuse
  return l->count;
}

int32_t kdlm_Replace(Kdlm_List *l, int32_t i, const void *element, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !element) {
    Fail(err, KTXT_T("kdlm_Replace"), 832, KTXT_T("Bad argument"));
    return -1;
  }
  if (l->count == 0) {
    Fail(err, KTXT_T("kdlm_Replace"), 836, KTXT_T("Attempt to replace in empty list"));
    return -1;
  }
  if (i < 0 || i >= l->count) {
    Fail(err, KTXT_T("kdlm_Replace"), 841, KTXT_T("Attempt to replace item not on list"));
    return -1;
  }
  // Overwrites in place, so the element's address and the list order stay the same. Anything the
  // old element owned is not released.
  std::memcpy(Address(l, i), element, size_t(l->elementSize));
  return l->count;
}

// Copies the last element out and returns the remaining count. A null destination simply discards
// it.
int32_t kdlm_Pop(Kdlm_List *l, void *destination, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_Pop"), 1652, KTXT_T("Bad argument"));
    return -1;
  }
  if (l->count == 0) {
    // An empty stack is reported with severity 1 instead of Fail's usual 2.
    Fail(err, KTXT_T("kdlm_Pop"), 1656, KTXT_T("Stack underflow"), 1);
    return -1;
  }
  if (destination) std::memcpy(destination, Address(l, l->count - 1), size_t(l->elementSize));
  return kdlm_Delete(l, l->count - 1, err);
}

// Linear search from the front that returns the first match. A nonzero result from compare means
// equal, the opposite of the sort callback's convention. Not finding the key returns -1 without an
// error report.
int32_t kdlm_FindOnList(const Kdlm_List *l, const void *key, Kdlm_CompareFunction compare, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !key || !compare) {
    Fail(err, KTXT_T("kdlm_FindOnList"), 534, KTXT_T("Bad argument"));
    return -1;
  }
  for (int32_t i = 0; i < l->count; ++i)
    if (compare(key, Address(l, i))) return i;
  return -1;
}

int32_t kdlm_AddIfUnique(Kdlm_List *l, const void *element, Kdlm_CompareFunction compare, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !element || !compare) {
    Fail(err, KTXT_T("kdlm_AddIfUnique"), 469, KTXT_T("Bad argument"));
    return -1;
  }
  const int32_t found = kdlm_FindOnList(l, element, compare, nullptr);
  // Either way the result is the element's position: the existing match, which is left unchanged,
  // or the newly added entry.
  return found >= 0 ? found : kdlm_Add(l, element, err);
}

int kdlm_SortList(Kdlm_List *l, Kdlm_SortFunction compare, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !compare) {
    Fail(err, KTXT_T("kdlm_SortList"), 1925, KTXT_T("Error counting objects on list"), 1);
    return -1;
  }
  if (l->count < 2) return 0;
  // Elements are spread over blocks and qsort needs one contiguous array, so they are sorted in a
  // copy.
  std::vector<unsigned char> array(size_t(l->count) * size_t(l->elementSize));
  for (int32_t i = 0; i < l->count; ++i)
    std::memcpy(array.data() + size_t(i) * size_t(l->elementSize), Address(l, i), size_t(l->elementSize));
  std::qsort(array.data(), size_t(l->count), size_t(l->elementSize), compare);
  // Contents are written back through the existing addresses and the index is not reordered, so an
  // address obtained earlier may now hold a different element.
  for (int32_t i = 0; i < l->count; ++i)
    std::memcpy(Address(l, i), array.data() + size_t(i) * size_t(l->elementSize), size_t(l->elementSize));
  return 0;
}

// Copies element bytes only, so pointers inside elements are shared by both lists. Live entries
// are added in order, which gives the copy no index list and no unused storage.
Kdlm_List *kdlm_CopyList(const Kdlm_List *l, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_CopyList"), 1164, KTXT_T("Bad argument"));
    return nullptr;
  }
  Kdlm_List *copy = kdlm_InitList(l->elementSize, l->blockSize, nullptr);
  if (!copy) {
    Fail(err, KTXT_T("kdlm_CopyList"), 1169, KTXT_T("Error creating copy of list"));
    return nullptr;
  }
  for (int32_t i = 0; i < l->count; ++i) {
    if (kdlm_Add(copy, Address(l, i), nullptr) < 0) {
      kdlm_FreeList(copy, nullptr);
      Fail(err, KTXT_T("kdlm_CopyList"), 1183, KTXT_T("Error adding to new list"));
      return nullptr;
    }
  }
  return copy;
}

// Copies each element through the callback, for elements that own memory. Unlike kdlm_CopyList, it
// treats an empty source as an error.
Kdlm_List *kdlm_CopyListEx(const Kdlm_List *l, Kdlm_CopyFunction copy, Kdlm_FreeFunction freeFunction,
                           Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || l->count == 0) {
    Fail(err, KTXT_T("kdlm_CopyListEx"), 2029, KTXT_T("Invalid input source list"));
    return nullptr;
  }
  if (!copy || !freeFunction) {
    Fail(err, KTXT_T("kdlm_CopyListEx"), 2032, KTXT_T("Invalid input copy or free function pointers"));
    return nullptr;
  }
  Kdlm_List *out = kdlm_InitList(l->elementSize, l->blockSize, nullptr);
  if (!out) {
    Fail(err, KTXT_T("kdlm_CopyListEx"), 2040, KTXT_T("kdlm_CopyListEx::kdlm_InitList failed"));
    return nullptr;
  }
  for (int32_t i = 0; i < l->count; ++i) {
    Kerr_ErrorReport *inner = nullptr;
    void *element = copy(Address(l, i), &inner);
    // The callback's own report is discarded; the caller gets the general message below instead.
    kerr_DeleteErrorReportEx(&inner);
    if (!element) {
      // Releases the elements copied so far along with the partial list.
      kdlm_FreeListAndContents(out, freeFunction, nullptr);
      Fail(err, KTXT_T("kdlm_CopyListEx"), 2052, KTXT_T("Element Copy function failed"));
      return nullptr;
    }
    const bool added = kdlm_Add(out, element, nullptr) >= 0;
    // kdlm_Add has copied the bytes, so only the outer block is freed here. It must come from the
    // kmsc heap, and what it points to now belongs to the new list.
    kmsc_HeapFree(element);
    if (!added) {
      kdlm_FreeListAndContents(out, freeFunction, nullptr);
      Fail(err, KTXT_T("kdlm_CopyListEx"), 2059, KTXT_T("kdlm_CopyListEx::kdlm_Add failed"));
      return nullptr;
    }
  }
  return out;
}

void *kdlm_CopyToArray(const Kdlm_List *l, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_CopyToArray"), 1292, KTXT_T("Bad argument"));
    return nullptr;
  }
  // An empty list gives null without an error, so callers must look at err to tell it from a
  // failure.
  if (l->count == 0) return nullptr;
  auto *array = static_cast<unsigned char *>(kmsc_HeapMalloc(size_t(l->count) * size_t(l->elementSize)));
  if (!array) {
    Fail(err, KTXT_T("kdlm_CopyToArray"), 1302, KTXT_T("Out of memory"));
    return nullptr;
  }
  for (int32_t i = 0; i < l->count; ++i)
    std::memcpy(array + size_t(i) * size_t(l->elementSize), Address(l, i), size_t(l->elementSize));
  return array;
}

// Turns the list into a heap array the caller owns. The list is freed whatever the copy returns,
// so l must not be used afterwards.
void *kdlm_Consolidate(Kdlm_List *l, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l) {
    Fail(err, KTXT_T("kdlm_Consolidate"), 1230, KTXT_T("Bad argument"));
    return nullptr;
  }
  void *array = kdlm_CopyToArray(l, nullptr);
  kdlm_FreeList(l, nullptr);
  return array;
}

int kdlm_PrintList(const Kdlm_List *l, Kdlm_PrintFunction print, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!l || !print) {
    Fail(err, KTXT_T("kdlm_PrintList"), 1817, KTXT_T("Error in list"));
    return -1;
  }
  basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(),
                            l->index ? KTXT_T("\nCurrent Index & List:\n") : KTXT_T("\nCurrent List:\n"));
  // Prints in list order and goes on past count to highWater, to show the storage kept for reuse.
  for (int32_t i = 0; i < l->highWater; ++i) {
    basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("%6ld: "), i);
    if (l->index) basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("%p "), Address(l, i));
    if (i < l->count) print(Address(l, i));
    else basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("<unused>"));
    basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("\n"));
  }
  basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("\nCurrent List Data Map:\n"));
  for (int32_t s = 0; s < l->highWater; ++s) {
    void *slot = Storage(l, s);
    bool inList = !l->index && s < l->count;
    // With an index a slot is live only if one of the first count entries holds its address, so
    // each slot needs a search. Without one the first count slots are the live ones.
    for (int32_t i = 0; l->index && i < l->count && !inList; ++i) inList = Address(l, i) == slot;
    basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("%p "), slot);
    if (inList) print(slot);
    else basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("<unused>"));
    basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("\n"));
  }
  basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("\n"));
  return 0;
}

int kdlm_HasIndexList(const Kdlm_List *l) { return l && l->index ? 1 : 0; }

}  // extern "C"
