// The flat block cache: levels of 32-bit index blocks, round-robin buffers,
// the pluggable block operations and the control record in a node.
//
// Levels. The record handed to callers is the data level. A level of at
// most n = blockSize / 4 blocks is "one level": its root index (n
// positions) is kept in memory and written at the root position on flush.
// A larger level keeps its index blocks as the data blocks of an index
// cache (same block size, buffers of n x 4 bytes converted by the
// "Khfa_CacheIndex" design), built by the same rule. Extending past the
// capacity of a one-level cache puts a new one-level index cache on top:
// its block 0 is the old root block, whose in-memory index becomes that
// cache's first (dirty) buffer.
//
// Every call of a block operation runs inside the thread-unsafe section.
#include "khfa_blockcache.h"
#include "ktxt_string.h"

#include "kerr_chain.h"
#include "kfio_fs.h"
#include "kfnp.h"
#include "khfa_internal.h"
#include "kmsc.h"
#include "kthr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

using namespace khfa_impl;

// Index blocks hold little-endian 32-bit positions: on such a host their
// file form is their host form.
static_assert(std::endian::native == std::endian::little, "index blocks are read in file form");

namespace {

using ktxt::TString;

// A block of 1024 bytes holds 256 index entries, so a cache made by khfa_CacheCreate covers 256 x
// 1024 = 262144 bytes with its root index alone; the next block brings in an index level.
constexpr int32_t kCreateBlockSize = 1024;
constexpr int32_t kLevelBuffers = 2;
// Four 4-byte numbers. khfa_CacheCreate compares it with the size of the design already in the
// file, and khfa_CacheOpen with the size of the stored node data, to tell this form of the record
// from a wider one.
constexpr int32_t kRecordFileSize = 16;
constexpr int32_t kMaxBlockSize = 1 << 24;
// Since no block can start at 0, position 0 is free to mean "none": the allocate operation returns
// it on failure, and khfa_CacheNew takes a root of 0 as a request for a new root block.
constexpr uint32_t kFirstBlock = 20;  // blocks never overlap the tag

// Host form of the 32-bit control record.
struct NodeRecord {
  // The order must match the fields declared in khfa_CacheInit, because the record's address is
  // handed to the object read and write together with that design. rootptr carries an unsigned
  // 32-bit position in a signed field, so both sides cast it.
  int32_t blocksize, blockcount, bytecount, rootptr;
};

// Shared by every cache of the process: khfa_CacheInit fills both once and then returns the same
// design to each caller, so a caller must not destroy it.
_kmif_Dictionary_P gDictionary{nullptr, nullptr};
_kmif_Design_P gNode{nullptr, nullptr};

// Holds the thread-unsafe section for the length of a scope, so an early return also leaves it.
// Copying is deleted because a copy would leave the section a second time.
struct Unsafe {
  Unsafe() { kthr_ThreadUnsafeCodeEnter(); }
  ~Unsafe() { kthr_ThreadUnsafeCodeExit(); }
  Unsafe(const Unsafe &) = delete;
  Unsafe &operator=(const Unsafe &) = delete;
};

// The number of positions in one index block, called n below. The division rounds down: a block
// size of 1022 gives 255 entries, and the last 2 bytes of such an index block are not used.
int32_t EntriesOf(const Khfa_Cache *c) { return c->blockSize / 4; }

// Describes an index block as a fixed array of n unsigned 32-bit numbers. It belongs to no
// dictionary, so the level that holds it destroys it in FreeLevel. A level also uses its mere
// presence as the sign that a block holds positions and not data.
KMIF_DESIGN *IndexDesign(int32_t n, Kerr_ErrorReport **err) {
  return kmif_DesignCreate(nullptr, KTXT_T("Khfa_CacheIndex"), err, KMIF_ULONG | KMIF_FIXED_ARRAY, KTXT_T("index"), n,
                           0);
}

// ---- The default block operations ----

bool InFile(const Khfa_Cache *c, uint32_t position) {
  // The whole block must lie before the end of the file. The sum is taken in 64 bits, as a
  // position near 4 GiB plus the block size would wrap in 32. An entry still at 0 fails the first
  // test.
  return position >= kFirstBlock && static_cast<int64_t>(position) + c->blockSize <= c->file->endOfFile;
}

Kerr_ErrorReport *Outside(const Ktxt_TChar *src, uint32_t position) {
  return Make(src, 1, 2, nullptr, KTXT_T("Block position %lu is outside the file"),
              static_cast<unsigned long>(position));
}

uint32_t DefaultAllocate(Khfa_Cache *c, Kerr_ErrorReport **err) { return khfa_NextFreePos(c->file, c->blockSize, err); }

// The position comes from an index entry, so it is checked first: one that points outside the file
// is reported instead of being handed to the free list.
void DefaultRelease(Khfa_Cache *c, uint32_t position, Kerr_ErrorReport **err) {
  if (!InFile(c, position)) return Put(err, Outside(KTXT_T("khfa_CacheBlockFree"), position));
  khfa_FreeSpace(c->file, position, c->blockSize, err);
}

// The design a block at position is converted by, NULL for raw bytes.
const KMIF_DESIGN *DesignAt(const Khfa_Cache *c, uint32_t position) {
  // The root of a one-level cache is recognised by its position alone, so rootPosition has to be
  // set before the root block is read or written.
  if (c->oneLevel && position == c->rootPosition) return c->rootDesign;
  return c->blockDesign;
}

// The bytes a block at position moves: the root and index blocks hold
// blockSize / 4 little-endian positions ("Khfa_CacheIndex"), whose file
// form is their host form, so they move as raw bytes like data blocks.
int32_t BytesAt(const Khfa_Cache *c, uint32_t position) {
  // Buffers of an index level and the in-memory root index are n x 4 bytes long, which can be less
  // than a block. With a block size of 1022, moving 1022 bytes would run 2 bytes past such a
  // buffer of 1020.
  return DesignAt(c, position) ? EntriesOf(c) * 4 : c->blockSize;
}

void DefaultRead(Khfa_Cache *c, uint32_t position, void *buffer, Kerr_ErrorReport **err) {
  if (!InFile(c, position)) return Put(err, Outside(KTXT_T("khfa_CacheBlockRead"), position));
  khfa_FileMIFDataRead(c->file, position, BytesAt(c, position), buffer, err);
}

// Only the lower bound is tested here, unlike in DefaultRead: the end of the file does not limit a
// write.
void DefaultWrite(Khfa_Cache *c, uint32_t position, const void *buffer, Kerr_ErrorReport **err) {
  if (position < kFirstBlock) return Put(err, Outside(KTXT_T("khfa_CacheBlockWrite"), position));
  khfa_FileMIFDataWrite(c->file, position, BytesAt(c, position), buffer, err);
}

// The address of this table also serves as a mark: Direct compares against it to decide whether
// blocks may bypass the buffers.
const Khfa_CacheOps kDefaultOps = {&DefaultAllocate, &DefaultRelease, &DefaultRead, &DefaultWrite};

// The Op functions set *err to null without freeing what it held, so it must hold no report on
// entry. A 0 that comes back without a report gets one here, so callers can test the position
// alone.
uint32_t OpAllocate(Khfa_Cache *c, Kerr_ErrorReport **err) {
  Unsafe section;
  *err = nullptr;
  const uint32_t at = c->ops->allocate(c, err);
  if (!at && !*err) *err = Make(KTXT_T("khfa_CacheBlockAllocate"), 1, 2, nullptr, KTXT_T("no block"));
  return at;
}
// Like OpRead and OpWrite, it judges success by the report only, since the operations return no
// status. An operation that fails must therefore leave a report.
bool OpRelease(Khfa_Cache *c, uint32_t position, Kerr_ErrorReport **err) {
  Unsafe section;
  *err = nullptr;
  c->ops->release(c, position, err);
  return !*err;
}
bool OpRead(Khfa_Cache *c, uint32_t position, void *buffer, Kerr_ErrorReport **err) {
  Unsafe section;
  *err = nullptr;
  c->ops->read(c, position, buffer, err);
  return !*err;
}
bool OpWrite(Khfa_Cache *c, uint32_t position, const void *buffer, Kerr_ErrorReport **err) {
  Unsafe section;
  *err = nullptr;
  c->ops->write(c, position, buffer, err);
  return !*err;
}

Ktxt_TChar *Dup(const TString &s) { return kstr_Duplicate(s.c_str()); }

// Keeps a capacity within 32 bits. With 256 entries per block, a level over an index of capacity
// 65536 holds 16777216 blocks; one level more would give 4294967296 and is cut to INT32_MAX.
int32_t Clamp(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// ---- Lookup ----

void *GetBlock(Khfa_Cache *c, int32_t k, int32_t mode, const Ktxt_TChar *src, Kerr_ErrorReport **err);

// Entry k of the index (the caller made sure the index can hold it).
uint32_t *EntryAddress(Khfa_Cache *c, int32_t k, int32_t mode, bool extend, const Ktxt_TChar *src,
                       Kerr_ErrorReport **err) {
  // Finds the slot holding block k's position. With n = 256, block 1000 is entry 232 of index
  // block 3; that index block is itself fetched as block 3 of the index cache, which repeats the
  // lookup one level up. In a larger cache the result points into an index buffer, so it must be
  // used before another lookup recycles that buffer.
  Kerr_ErrorReport *sub = nullptr;
  const int32_t n = EntriesOf(c);
  // mode has no effect on a one-level cache: its root index carries no dirty mark and is written
  // by each flush that gets that far.
  if (c->oneLevel) {
    if (k >= n) {
      Put(err, Make(src, 1, 2, nullptr, KTXT_T("Block number (%d) is not allocated!"), k));
      return nullptr;
    }
    return c->rootIndex + k;
  }
  // The extending form is for the slot of a block about to be added, which may be the first of an
  // index block that does not exist yet. Lookups of existing blocks use the plain form, so reading
  // does not make the index grow.
  void *block = extend ? khfa_CacheGetBlockExtendIfNecessary(c->indexCache, k / n, mode, &sub)
                       : khfa_CacheGetBlock(c->indexCache, k / n, mode, &sub);
  if (!block) {
    Put(err, Make(src, 2, 2, sub, KTXT_T(" err retrieving cache ptr!")));
    return nullptr;
  }
  return static_cast<uint32_t *>(block) + k % n;
}

// Returns the block's bytes in a buffer the cache keeps. A hit does not protect its buffer: the
// next miss takes nextBuffer whatever was used last, so with two buffers a pointer may become
// stale after a single further miss. Copy or finish with the bytes before asking for another
// block.
void *GetBlock(Khfa_Cache *c, int32_t k, int32_t mode, const Ktxt_TChar *src, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (k < 0 || k >= c->blockCount) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Block number (%d) not allocated!"), k));
    return nullptr;
  }
  for (int32_t i = 0; i < c->bufferCount; ++i) {
    Khfa_CacheBuffer &b = c->buffers[i];
    if (b.block == k && b.data) {
      c->lastBuffer = i;
      // A request for reading leaves an earlier dirty mark in place, so changes already made to
      // the block still reach the file.
      if (mode) b.dirty = 1;
      return b.data;
    }
  }
  // The buffer to reuse is chosen here, but nextBuffer moves on only after its old block is
  // written back. If that write fails, the changed bytes stay buffered under their old number and
  // the next miss tries again.
  const int32_t i = c->nextBuffer;
  Khfa_CacheBuffer &b = c->buffers[i];
  // Buffer memory is taken on first use. That lets MakeIndexLevel still change bufferSize after
  // khfa_CacheNew has built the level.
  if (!b.data) {
    b.data = static_cast<unsigned char *>(kmsc_HeapMalloc(static_cast<size_t>(c->bufferSize)));
    if (!b.data) {
      Put(err, Make(src, 4, 2, nullptr, KTXT_T("  Out of Memory!")));
      return nullptr;
    }
    std::memset(b.data, 0, static_cast<size_t>(c->bufferSize));
    b.block = -1;
  }
  if (b.dirty && b.position && b.block >= 0) {
    if (!OpWrite(c, b.position, b.data, &sub)) {
      Put(err, Make(src, 2, 2, sub, KTXT_T("error flushing cache!")));
      return nullptr;
    }
  }
  c->nextBuffer = (i + 1) % c->bufferCount;
  // The buffer is marked empty before the lookup and the read. If either fails, it matches no
  // later request, rather than offering partly read bytes under the old block's number.
  b.block = -1;
  b.dirty = 0;
  const uint32_t *entry = EntryAddress(c, k, 0, false, KTXT_T("khfa_CacheGetBlockPtrAttr"), &sub);
  if (!entry) {
    Put(err, Make(src, 3, 2, sub, KTXT_T("error finding cache block!")));
    return nullptr;
  }
  // The position is copied out of the index buffer and kept with the data buffer, so writing the
  // block back later needs no index lookup.
  const uint32_t position = *entry;
  if (!OpRead(c, position, b.data, &sub)) {
    Put(err, Make(src, 4, 2, sub, KTXT_T("error reading cache block!")));
    return nullptr;
  }
  b.block = k;
  b.position = position;
  b.dirty = mode ? 1 : 0;
  c->lastBuffer = i;
  return b.data;
}

// Extends until block k exists; false with a report of src's number 2.
bool ExtendTo(Khfa_Cache *c, int32_t k, const Ktxt_TChar *src, Kerr_ErrorReport **err) {
  // Grows by one block at a time; blocks added before a failure stay in the cache. A k of -1 adds
  // nothing and succeeds, which khfa_CacheGetBlockPtrAddrExtendIfNecessary relies on for entry 0.
  while (c->blockCount <= k) {
    Kerr_ErrorReport *sub = nullptr;
    khfa_CacheExtend(c, &sub);
    if (sub) {
      Put(err, Make(src, 2, 2, sub, KTXT_T("error extending cache!")));
      return false;
    }
  }
  return true;
}

// The levels' records, each freed with its index cache.
void FreeLevel(Khfa_Cache *c) {
  // Walks from the data level up to the topmost index level, reading the link before the record
  // that holds it is freed. Dirty buffers are dropped unwritten, so a caller that wants them kept
  // has to flush first.
  while (c) {
    Khfa_Cache *next = c->indexCache;
    if (c->buffers)
      for (int32_t i = 0; i < c->bufferCount; ++i) kmsc_HeapFree(c->buffers[i].data);
    kmsc_HeapFree(c->buffers);
    kmsc_HeapFree(c->rootIndex);
    kmif_DesignDestroy(c->rootDesign);
    kmif_DesignDestroy(c->blockDesign);
    kmsc_HeapFree(c->parentPath);
    kmsc_HeapFree(c->nodeName);
    kmsc_HeapFree(c);
    c = next;
  }
}

// Makes a level an index cache: index-block design and n x 4 buffers.
bool MakeIndexLevel(Khfa_Cache *c, Kerr_ErrorReport **err) {
  // Must run before the level fetches its first block, because buffers are sized by bufferSize
  // when they are first used. The design also takes the level out of whole-block runs.
  c->blockDesign = IndexDesign(EntriesOf(c), err);
  c->bufferSize = EntriesOf(c) * 4;
  return c->blockDesign != nullptr;
}

// Splits a file-node text into the node's parent path and name.
bool NodePathAndName(const Ktxt_TChar *spec, TString &parent, TString &name, Kerr_ErrorReport **err) {
  // Uses the first node path of the text. The parent may come out empty, but an empty last node is
  // refused. parent and name are assigned only once both parts are known, so a failure leaves them
  // untouched.
  const Ktxt_TChar *src = KTXT_T("getNodePathAndName");
  Kerr_ErrorReport *sub = nullptr;
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> node(
      spec ? kfnp_FileNodeListGet(spec, KFNP_LIST_NODE_PATH, 0, 0, &sub) : nullptr, &kmsc_HeapFree);
  if (!node || !*node) {
    Put(err, Make(src, 2269, 2, sub, KTXT_T("Unable to parse file node list.")));
    return false;
  }
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> path(kfnp_NodePathGet(node.get(), KFNP_NODE_ROOT | KFNP_NODES, -1, &sub),
                                                    &kmsc_HeapFree);
  if (!path) {
    Put(err, Make(src, 2273, 2, sub, KTXT_T("Unable to parse node path.")));
    return false;
  }
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> last(kfnp_NodePathGet(node.get(), KFNP_LAST_NODE, -1, &sub),
                                                    &kmsc_HeapFree);
  if (!last || !*last) {
    Put(err, Make(src, 2277, 2, sub, KTXT_T("Unable to parse node path.")));
    return false;
  }
  parent = path.get();
  name = last.get();
  return true;
}

// The node path of parent and name (one ':' between them).
TString NodePath(const Ktxt_TChar *parent, const Ktxt_TChar *name) {
  // A ':' is added only where the parent does not end in one: an empty parent or ":" with "t" both
  // give ":t", and ":a" with "t" gives ":a:t".
  TString path = parent ? parent : KTXT_T("");
  if (path.empty() || path.back() != ':') path += ':';
  return path + (name ? name : KTXT_T(""));
}

// Returns every block of a level and of the levels above it. Entries are
// fetched for reading: a dirty index buffer written back after its block
// was freed would overwrite the free list.
void FreeSpace(Khfa_Cache *c, Kerr_ErrorReport **last) {
  // Goes from the data level upwards because a level's entries lie in the blocks of the level
  // above: releasing those first would lose the positions still to be freed. A failure does not
  // stop the loop; the remaining blocks are still released and the latest report replaces the one
  // before.
  for (; c; c = c->indexCache) {
    for (int32_t k = 0; k < c->blockCount; ++k) {
      Kerr_ErrorReport *sub = nullptr;
      const uint32_t *entry = EntryAddress(c, k, 0, false, KTXT_T("khfa_CacheGetBlockPtrAttr"), &sub);
      if (entry) OpRelease(c, *entry, &sub);
      if (sub) {
        kerr_DeleteErrorReportEx(last);
        *last = sub;
      }
    }
    for (int32_t i = 0; i < c->bufferCount; ++i) c->buffers[i].dirty = 0;
    // Only the topmost level has a root block of its own. In the levels below it rootPosition is
    // 0.
    if (c->oneLevel && c->rootPosition) {
      Kerr_ErrorReport *sub = nullptr;
      if (!OpRelease(c, c->rootPosition, &sub)) {
        kerr_DeleteErrorReportEx(last);
        *last = sub;
      }
    }
  }
}

// khfa_CacheExtend. given: the position of a block the caller has already
// taken (0: take one with the allocate operation).
bool Extend(Khfa_Cache *c, uint32_t given, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("khfa_CacheExtend");
  Kerr_ErrorReport *sub = nullptr;
  // The count must stay a 32-bit number, so a cache at INT32_MAX blocks refuses to grow.
  if (!c || c->blockCount == INT32_MAX) {
    Put(err, Make(src, 2, 2, nullptr, KTXT_T("error extending cache")));
    return false;
  }
  const int32_t n = EntriesOf(c);
  // With n = 256, adding block 256 to a full one-level cache first puts an index cache with one
  // block on top, then extends that cache by index block 1. The capacity becomes 512 and the new
  // block's position goes to entry 0 of index block 1.
  if (c->blockCount + 1 > c->capacity) {
    if (c->oneLevel) {
      Khfa_Cache *top = khfa_CacheNew(c->file, c->ops, c->blockSize, kLevelBuffers, 1, 0, &sub);
      if (!top || !MakeIndexLevel(top, &sub)) {
        FreeLevel(top);
        Put(err, Make(src, 1, 2, sub, KTXT_T("Out of Memory!")));
        return false;
      }
      // The old root block becomes index block 0 of the new level, its
      // in-memory index that level's first buffer.
      top->rootIndex[0] = c->rootPosition;
      // The buffer starts dirty because the in-memory index may be newer than the block in the
      // file. The index array fits as it is, being n x 4 bytes from the same heap, and from here
      // on it belongs to the buffer.
      top->buffers[0] = {0, c->rootPosition, 1, reinterpret_cast<unsigned char *>(c->rootIndex)};
      top->lastBuffer = 0;
      // The next miss takes the other buffer, so the adopted one is recycled last. The remainder
      // keeps the number valid for a level with a single buffer.
      top->nextBuffer = 1 % top->bufferCount;
      // Ownership has passed to the new level: keeping the pointer would make FreeLevel free the
      // array twice. The root of the whole cache is now the one khfa_CacheNew allocated for the
      // new level.
      c->rootIndex = nullptr;
      c->rootPosition = 0;
      c->oneLevel = 0;
      c->indexCache = top;
    }
    khfa_CacheExtend(c->indexCache, &sub);
    if (sub) {
      Put(err, Make(src, 2, 2, sub, KTXT_T("error extending cache")));
      return false;
    }
    // Raised only after the index has really grown, by the n entries of one index block. If
    // extending the index fails, the old capacity makes the next call try again, without adding
    // another level.
    c->capacity = Clamp(static_cast<int64_t>(c->capacity) + n);
  }
  const uint32_t block = given ? given : OpAllocate(c, &sub);
  if (!block) {
    Put(err, Make(src, 2, 2, sub, KTXT_T("error extending cache")));
    return false;
  }
  // Extension is still requested here because in a reopened cache the capacity can count index
  // blocks that do not exist yet. With 300 blocks and n = 256 there are 2 index blocks, and adding
  // block 512 has to create index block 2.
  uint32_t *entry = EntryAddress(c, c->blockCount, 1, true, KTXT_T("khfa_CacheGetBlockPtrAddrExtendIfNecessary"), &sub);
  if (!entry) {
    Kerr_ErrorReport *dropped = nullptr;
    // A block taken here would belong to nobody without an entry, so it goes back. One passed in
    // by the caller is left alone, since WriteRun returns it with the unused rest of its range.
    if (!given) OpRelease(c, block, &dropped);
    kerr_DeleteErrorReportEx(&dropped);
    Put(err, Make(src, 2, 2, sub, KTXT_T("error retrieving cache block")));
    return false;
  }
  *entry = block;
  // Counted only once its position is stored, so a failed extension does not leave a counted block
  // without a position.
  ++c->blockCount;
  return true;
}

// ---- Whole-block runs ----
// With the default operations, whole raw blocks that lie back to back in
// the file move between the caller's bytes and the file in one transfer,
// without passing through a buffer. Buffers never hold a block of such a
// run (a read run stops before one; a written run empties them).

constexpr int64_t kRunBytes = int64_t{1} << 22;

// Other operations have to see each block they are responsible for, and index levels hold
// positions that are looked up through buffers; both therefore keep to the buffered way.
bool Direct(const Khfa_Cache *c) { return c->ops == &kDefaultOps && !c->blockDesign; }

// The first position and the number of blocks (at most most) of a run of
// existing blocks from k, which are in no buffer; 0 blocks when none.
int32_t ReadRun(Khfa_Cache *c, int32_t k, int64_t most, uint32_t &first) {
  const int32_t n = EntriesOf(c);
  int32_t run = 0;
  Kerr_ErrorReport *sub = nullptr;
  // The entries of one index block lie side by side: it is fetched once
  // for all of them.
  const uint32_t *entry = nullptr;
  // The run ends before the first later block a buffer holds.
  int64_t end = std::min<int64_t>(static_cast<int64_t>(k) + most, c->blockCount);
  for (int32_t i = 0; i < c->bufferCount; ++i)
    if (c->buffers[i].block >= k) end = std::min<int64_t>(end, c->buffers[i].block);
  for (; k + run < end; ++run, ++entry) {
    // The pointer steps along one index block only. At each multiple of n the next entry lies in
    // another index block, so it is looked up afresh: with n = 256, blocks 255 and 256 are not
    // neighbours in memory.
    if (!entry || (k + run) % n == 0) {
      entry = EntryAddress(c, k + run, 0, false, KTXT_T("khfa_CacheGetBlockPtrAttr"), &sub);
      if (!entry) break;
    }
    // Block k + run must start exactly run blocks after the first. With first = 2048 and blocks of
    // 1024, the block at run = 3 has to be at 5120, otherwise the run ends before it.
    if (run == 0) first = *entry;
    else if (*entry != first + static_cast<uint32_t>(run) * static_cast<uint32_t>(c->blockSize)) break;
  }
  kerr_DeleteErrorReportEx(&sub);
  // A run that leaves the file counts as no run and gives no report; khfa_CacheRead then takes the
  // buffered way, where DefaultRead checks and reports the position.
  if (run && (first < kFirstBlock || first + static_cast<int64_t>(run) * c->blockSize > c->file->endOfFile)) return 0;
  return run;
}

// The same for blocks about to be overwritten whole: existing ones and new
// ones added at the end. The new ones are taken as one range (not marked at
// the file's end, since the run writes them), so that they lie back to back
// ahead of the index blocks they need. Buffers holding them are emptied.
int32_t WriteRun(Khfa_Cache *c, int32_t k, int64_t most, uint32_t &first, Kerr_ErrorReport **err) {
  const uint32_t size = static_cast<uint32_t>(c->blockSize);
  int32_t run = 0;
  uint32_t range = 0;  // the new blocks' range, its length and the blocks used of it
  int64_t rangeBlocks = 0, used = 0;
  for (; run < most; ++run) {
    // Reaching the block count means the rest of the request is new. One range is taken for all of
    // it, at most kRunBytes long, so its size fits the 32-bit argument.
    if (k + run == c->blockCount) {
      if (!range) {
        rangeBlocks = most - run;
        // The section covers only the allocation and ends with this scope, before Extend, which
        // may allocate index blocks and enter the section itself.
        Unsafe section;
        range = NextFreePosUnmarked(c->file, static_cast<int32_t>(rangeBlocks * size), err);
        if (!range) break;
      }
      if (!Extend(c, range + static_cast<uint32_t>(used) * size, err)) break;
      // Counted only after Extend has succeeded, so the space of a block that could not be added
      // is part of the rest given back below.
      ++used;
    }
    const uint32_t *entry = EntryAddress(c, k + run, 0, false, KTXT_T("khfa_CacheGetBlockPtrAttr"), err);
    if (!entry) break;
    // New blocks need not follow the existing ones in the file. If the first of them does not, the
    // run ends there, but that block is already in the cache and khfa_CacheWrite starts its next
    // run with it.
    if (run == 0) first = *entry;
    else if (*entry != first + static_cast<uint32_t>(run) * size) break;
  }
  if (range && used < rangeBlocks) {
    // The rest of the range goes back.
    Kerr_ErrorReport *sub = nullptr;
    Unsafe section;
    khfa_FreeSpace(c->file, range + static_cast<uint32_t>(used) * size,
                   static_cast<int32_t>((rangeBlocks - used) * size), &sub);
    kerr_DeleteErrorReportEx(&sub);
  }
  if (run && (first < kFirstBlock || first + static_cast<int64_t>(run) * c->blockSize > c->file->endOfFile)) return 0;
  for (int32_t i = 0; i < c->bufferCount; ++i) {
    Khfa_CacheBuffer &b = c->buffers[i];
    // Their contents are about to be replaced in the file. A clean buffer would go on serving the
    // old bytes, and a dirty one would later be written over the new ones. The memory itself is
    // kept for the next miss.
    if (b.block >= k && b.block < k + run) {
      b.block = -1;
      b.dirty = 0;
    }
  }
  return run;
}

}  // namespace

extern "C" {

BASALT_API KMIF_DESIGN *khfa_CacheInit(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (gNode.design) return gNode.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gDictionary, &gNode, KTXT_T("Khfa_CacheNode"), &sub, KMIF_LONG, KTXT_T("blocksize"),
                             KMIF_LONG, KTXT_T("blockcount"), KMIF_LONG, KTXT_T("bytecount"), KMIF_LONG,
                             KTXT_T("rootptr"), 0);
  // Success is judged by the design pointer, so a report left beside a usable design is dropped
  // below.
  if (!gNode.design) {
    Put(err, Make(KTXT_T("khfa_CacheInit"), 1, 2, sub, KTXT_T("Protected design create failed")));
    return nullptr;
  }
  kerr_DeleteErrorReportEx(&sub);
  return gNode.design;
}

BASALT_API Khfa_File *khfa_CacheFileOpen(const Ktxt_TChar *fileName, void *init, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheFileOpen");
  Kerr_ErrorReport *sub = nullptr;
  if (!fileName) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("error opening %s"), KTXT_T("(null)")));
    return nullptr;
  }
  const bool exists = kfio_FileExists(fileName, &sub) > 0;
  kerr_DeleteErrorReportEx(&sub);
  Khfa_File *file = exists ? khfa_FileOpen(fileName, KTXT_T("r+b"), init, &sub) : khfa_FileCreate(fileName, init, &sub);
  if (!file)
    Put(err,
        Make(src, exists ? 1 : 2, 2, sub, exists ? KTXT_T("error opening %s") : KTXT_T("error creating %s"), fileName));
  return file;
}

BASALT_API void khfa_CacheFileClose(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!file) return;
  Kerr_ErrorReport *sub = nullptr;
  khfa_FileClose(file, &sub);
  // The report of a failed close is freed here and err stays clear, so the caller gets no sign of
  // it.
  kerr_DeleteErrorReportEx(&sub);
}

// Builds the level and, by calling itself, the index levels it needs. root is the position of the
// topmost root block and is passed up unchanged until a level fits one index block. With n = 256,
// 100000 blocks need 391 index blocks, which need 2 index blocks of their own, which fit a root.
BASALT_API Khfa_Cache *khfa_CacheNew(Khfa_File *file, const Khfa_CacheOps *ops, int32_t blockSize, int32_t bufferCount,
                                     int32_t blockCount, uint32_t root, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheNew");
  Kerr_ErrorReport *sub = nullptr;
  // A block of 8 bytes holds 2 entries, the least that works: with 1 entry, the index of a level
  // would have as many blocks as the level itself and the recursion would not end.
  if (!file || blockSize < 8 || blockSize > kMaxBlockSize || bufferCount < 1 || bufferCount > 4096 || blockCount < 0) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("invalid cache (block size %d, %d buffers, %d blocks)"), blockSize,
                  bufferCount, blockCount));
    return nullptr;
  }
  auto *c = static_cast<Khfa_Cache *>(kmsc_HeapMalloc(sizeof(Khfa_Cache)));
  if (!c) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("  Out of Memory!")));
    return nullptr;
  }
  std::memset(c, 0, sizeof *c);
  std::unique_ptr<Khfa_Cache, void (*)(Khfa_Cache *)> keep(c, &FreeLevel);
  c->file = file;
  c->ops = ops ? ops : &kDefaultOps;
  c->blockSize = blockSize;
  c->bufferSize = blockSize;
  c->blockCount = blockCount;
  c->bufferCount = bufferCount;
  c->buffers = static_cast<Khfa_CacheBuffer *>(kmsc_HeapMalloc(sizeof(Khfa_CacheBuffer) * bufferCount));
  const int32_t n = blockSize / 4;
  c->rootDesign = IndexDesign(n, &sub);
  if (!c->buffers || !c->rootDesign) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("  Out of Memory!")));
    return nullptr;
  }
  for (int32_t i = 0; i < bufferCount; ++i) c->buffers[i] = {-1, 0, 0, nullptr};
  if (blockCount > n) {
    c->indexCache = khfa_CacheNew(file, ops, blockSize, bufferCount, (blockCount - 1) / n + 1, root, &sub);
    if (!c->indexCache || !MakeIndexLevel(c->indexCache, &sub)) {
      Put(err, Make(src, 2, 2, sub, KTXT_T("error creating cache!")));
      return nullptr;
    }
    // Counts what the index can come to hold, not the index blocks present: 300 blocks with n =
    // 256 give a capacity of 256 x 256 = 65536. Extend adds the index blocks when their entries
    // are first needed.
    c->capacity = Clamp(static_cast<int64_t>(n) * c->indexCache->capacity);
    return keep.release();
  }
  c->oneLevel = 1;
  c->capacity = n;
  c->rootIndex = static_cast<uint32_t *>(kmsc_HeapMalloc(sizeof(uint32_t) * static_cast<size_t>(n)));
  if (!c->rootIndex) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("  Out of Memory!")));
    return nullptr;
  }
  // Entries that have not been given a block stay 0, a position the default read refuses.
  std::memset(c->rootIndex, 0, sizeof(uint32_t) * static_cast<size_t>(n));
  if (root) {
    // Set before the read, since that is how DesignAt knows the root. Otherwise a block size that
    // is not a multiple of 4 would read a full block into the shorter index array.
    c->rootPosition = root;
    if (!OpRead(c, root, c->rootIndex, &sub)) {
      Put(err, Make(src, 3, 2, sub, KTXT_T("error reading block!")));
      return nullptr;
    }
  } else {
    c->rootPosition = OpAllocate(c, &sub);
    if (!c->rootPosition) {
      Put(err, Make(src, 4, 2, sub, KTXT_T("error allocating block!")));
      return nullptr;
    }
  }
  return keep.release();
}

BASALT_API void *khfa_CacheGetBlock(Khfa_Cache *cache, int32_t k, int32_t mode, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!cache) {
    Put(err, Make(KTXT_T("khfa_CacheGetBlock"), 1, 2, nullptr, KTXT_T("Block number (%d) not allocated!"), k));
    return nullptr;
  }
  return GetBlock(cache, k, mode, KTXT_T("khfa_CacheGetBlock"), err);
}

BASALT_API void *khfa_CacheGetBlockExtendIfNecessary(Khfa_Cache *cache, int32_t k, int32_t mode,
                                                     Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheGetBlockExtendIfNecessary");
  if (!cache || k < 0) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Block number (%d) not allocated!"), k));
    return nullptr;
  }
  // Blocks are added up to and including k; the byte count does not change, as only
  // khfa_CacheWrite raises it.
  if (!ExtendTo(cache, k, src, err)) return nullptr;
  return GetBlock(cache, k, mode, src, err);
}

BASALT_API uint32_t *khfa_CacheGetBlockPtrAddr(Khfa_Cache *cache, int32_t k, int32_t mode, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheGetBlockPtrAttr");
  // k may equal the block count: that is the slot the next block would get. It can still be
  // refused below when the index block for it does not exist.
  if (!cache || k < 0 || k > cache->blockCount) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Block number (%d) is not allocated!"), k));
    return nullptr;
  }
  return EntryAddress(cache, k, mode, false, src, err);
}

BASALT_API uint32_t *khfa_CacheGetBlockPtrAddrExtendIfNecessary(Khfa_Cache *cache, int32_t k, int32_t mode,
                                                                Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheGetBlockPtrAddrExtendIfNecessary");
  if (!cache || k < 0) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Block number (%d) is not allocated!"), k));
    return nullptr;
  }
  // Entry k exists once the blocks before it do.
  if (!ExtendTo(cache, k - 1, src, err)) return nullptr;
  return EntryAddress(cache, k, mode, true, src, err);
}

BASALT_API void khfa_CacheExtend(Khfa_Cache *c, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  Extend(c, 0, err);
}

// Moves the position and returns the start of the block holding it, not the address of the byte
// itself. A target past the last block adds blocks up to it. Reports are dropped, so NULL is the
// only sign of failure, and the position is then unchanged.
BASALT_API void *khfa_CacheSeek(Khfa_Cache *cache, int32_t offset, int32_t whence, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!cache) return nullptr;
  int64_t to;
  switch (whence) {
    case 0: to = offset; break;
    case 1: to = static_cast<int64_t>(cache->position) + offset; break;
    // The byte count is one more than the end of the written bytes, so offset 0 lands right after
    // the last one: 10 bytes written give a count of 11 and a target of 10. In an empty cache the
    // target is -1 and the call returns NULL.
    case 2: to = static_cast<int64_t>(offset) + cache->byteCount - 1; break;
    default: return nullptr;
  }
  if (to < 0 || to > INT32_MAX) return nullptr;
  const int32_t k = static_cast<int32_t>(to / cache->blockSize);
  Kerr_ErrorReport *sub = nullptr;
  void *block = ExtendTo(cache, k, KTXT_T("khfa_CacheSeek"), &sub)
                    ? GetBlock(cache, k, 0, KTXT_T("khfa_CacheSeek"), &sub)
                    : nullptr;
  kerr_DeleteErrorReportEx(&sub);
  if (block) cache->position = static_cast<int32_t>(to);
  return block;
}

BASALT_API int32_t khfa_CacheRead(Khfa_Cache *cache, void *bytes, int32_t count, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!cache || !bytes || count <= 0) return 0;
  const int64_t at = cache->position;
  // Stop at the byte count, and at the end of the blocks (the byte count
  // runs one past the last byte written).
  const int64_t end = std::min<int64_t>(cache->byteCount, static_cast<int64_t>(cache->blockCount) * cache->blockSize);
  // Writing 1024 bytes into one block of 1024 gives a byte count of 1025, but the end is 1024
  // because no second block exists. A position at or past the end leaves nothing and returns 0
  // without a report.
  int64_t left = std::min<int64_t>(count, end - at);
  if (left <= 0) return 0;
  auto *out = static_cast<unsigned char *>(bytes);
  int64_t p = at;
  while (left > 0) {
    const int32_t k = static_cast<int32_t>(p / cache->blockSize);
    const int32_t offset = static_cast<int32_t>(p % cache->blockSize);
    // Only whole, aligned blocks go directly. Reading 3000 bytes from position 1000 with blocks of
    // 1024 takes 24 bytes through a buffer, up to 2 blocks in one transfer, and the last 928
    // through a buffer.
    if (offset == 0 && left >= cache->blockSize && Direct(cache)) {
      uint32_t first = 0;
      // At most 4 MiB move at once. For blocks larger than that the quotient is 0, no run is
      // found, and the block goes through a buffer.
      const int32_t run = ReadRun(cache, k, std::min(left, kRunBytes) / cache->blockSize, first);
      if (run) {
        const int32_t bytes = run * cache->blockSize;
        Kerr_ErrorReport *sub = nullptr;
        {
          Unsafe section;
          khfa_FileMIFDataRead(cache->file, first, bytes, out, &sub);
        }
        if (sub) {
          Put(err, Make(KTXT_T("khfa_CacheGetBlock"), 4, 2, sub, KTXT_T("error reading cache block!")));
          break;
        }
        out += bytes;
        p += bytes;
        left -= bytes;
        continue;
      }
    }
    const int64_t take = std::min<int64_t>(cache->blockSize - offset, left);
    const void *block = GetBlock(cache, k, 0, KTXT_T("khfa_CacheGetBlock"), err);
    if (!block) break;
    std::memcpy(out, static_cast<const unsigned char *>(block) + offset, static_cast<size_t>(take));
    out += take;
    p += take;
    left -= take;
  }
  // The position advances by what was really copied. After an error the caller gets a report
  // together with the count of bytes read before it.
  cache->position = static_cast<int32_t>(p);
  return static_cast<int32_t>(p - at);
}

BASALT_API int32_t khfa_CacheWrite(Khfa_Cache *cache, const void *bytes, int32_t count, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!cache || !bytes || count <= 0) return 0;
  const int64_t at = cache->position;
  // The byte count (position + 1) must stay a 32-bit number.
  int64_t left = std::min<int64_t>(count, INT32_MAX - 1 - at);
  auto *in = static_cast<const unsigned char *>(bytes);
  int64_t p = at;
  while (left > 0) {
    const int32_t k = static_cast<int32_t>(p / cache->blockSize);
    const int32_t offset = static_cast<int32_t>(p % cache->blockSize);
    // WriteRun can add a block only directly at the end, so k may equal the block count but not
    // exceed it. Equality is the usual case when appending after a full last block.
    if (offset == 0 && left >= cache->blockSize && Direct(cache) && k <= cache->blockCount) {
      uint32_t first = 0;
      Kerr_ErrorReport *sub = nullptr;
      const int32_t run = WriteRun(cache, k, std::min(left, kRunBytes) / cache->blockSize, first, &sub);
      if (run) {
        // A report beside a usable run concerns only the block that ended it. It is dropped, and
        // the next pass starts at that block and meets the problem itself if it persists.
        kerr_DeleteErrorReportEx(&sub);
        const int32_t bytes = run * cache->blockSize;
        {
          Unsafe section;
          khfa_FileMIFDataWrite(cache->file, first, bytes, in, &sub);
        }
        if (sub) {
          Put(err, Make(KTXT_T("khfa_CacheGetBlockExtendIfNecessary"), 2, 2, sub, KTXT_T("error flushing cache!")));
          break;
        }
        in += bytes;
        p += bytes;
        left -= bytes;
        continue;
      }
      // No run and a report means the write cannot go on. No run without a report falls through to
      // the buffered way below.
      if (sub) {
        Put(err, Make(KTXT_T("khfa_CacheGetBlockExtendIfNecessary"), 2, 2, sub, KTXT_T("error extending cache!")));
        break;
      }
    }
    const int64_t take = std::min<int64_t>(cache->blockSize - offset, left);
    // Asked for in write mode, so the buffer is marked dirty before the bytes are copied in. The
    // old block is read first, which keeps the bytes around a partial write.
    void *block = khfa_CacheGetBlockExtendIfNecessary(cache, k, 1, err);
    if (!block) break;
    std::memcpy(static_cast<unsigned char *>(block) + offset, in, static_cast<size_t>(take));
    in += take;
    p += take;
    left -= take;
  }
  cache->position = static_cast<int32_t>(p);
  // Overwriting inside the written part leaves the count alone. With a count of 11, ending at 10
  // changes nothing, while ending at 11 raises it to 12. A write that stored nothing does not
  // touch it.
  if (p > at && cache->position >= cache->byteCount) cache->byteCount = cache->position + 1;
  return static_cast<int32_t>(p - at);
}

// Writes the data buffers, then does the same for each index level up to the root. The first
// failure ends it, leaving the levels above unwritten. Buffers keep their dirty marks, so another
// flush writes them again.
BASALT_API void khfa_CacheFlush(Khfa_Cache *cache, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheFlush");
  Kerr_ErrorReport *sub = nullptr;
  if (!cache) return;
  for (int32_t i = 0; i < cache->bufferCount; ++i) {
    const Khfa_CacheBuffer &b = cache->buffers[i];
    if (b.dirty && b.data && b.block >= 0 && !OpWrite(cache, b.position, b.data, &sub)) {
      Put(err, Make(src, 1, 2, sub, KTXT_T("error writing cache buffer!")));
      return;
    }
  }
  if (cache->oneLevel) {
    if (!OpWrite(cache, cache->rootPosition, cache->rootIndex, &sub))
      Put(err, Make(src, 3, 2, sub, KTXT_T("error writing cache buffer!")));
    return;
  }
  khfa_CacheFlush(cache->indexCache, &sub);
  if (sub) Put(err, Make(src, 4, 2, sub, KTXT_T("error writing cache buffer!")));
}

// Gives the position of the topmost root, the one the control record stores and khfa_CacheNew
// expects back when the cache is reopened.
BASALT_API uint32_t khfa_CacheRootPtr(Khfa_Cache *cache, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  Khfa_Cache *c = cache;
  while (c && !c->oneLevel) c = c->indexCache;
  if (!c || !c->rootPosition) {
    Put(err, Make(KTXT_T("khfa_CacheRootPtr"), 1, 2, nullptr, KTXT_T("error retrieving cache root")));
    return 0;
  }
  return c->rootPosition;
}

BASALT_API int32_t khfa_CacheGetCurrPos(const Khfa_Cache *cache, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  return cache ? cache->position : 0;
}

BASALT_API void khfa_CacheFree(Khfa_Cache *cache, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  FreeLevel(cache);
}

BASALT_API Khfa_Cache *khfa_CacheCreate(Khfa_File *file, const Ktxt_TChar *spec, void *init, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CreateCache");
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = khfa_CacheInit(&sub);
  if (!design) {
    Put(err, Make(src, 3, 2, sub, KTXT_T("error adding cache design to dictionary")));
    return nullptr;
  }
  if (!file) {
    // The file named by the text's file part, not by the whole text.
    std::unique_ptr<Ktxt_TChar, int (*)(void *)> name(spec ? kfnp_FileNodeListGetNonNodePart(spec, 0, &sub) : nullptr,
                                                      &kmsc_HeapFree);
    if (name && *name) file = khfa_CacheFileOpen(name.get(), init, &sub);
    if (!file) {
      Put(err, Make(src, 1, 2, sub, KTXT_T("error opening %s"), spec ? spec : KTXT_T("(null)")));
      return nullptr;
    }
  }
  TString parent, name;
  if (!NodePathAndName(spec, parent, name, err)) return nullptr;
  if (!file->dictionary) {
    Put(err, Make(src, 3, 2, nullptr, KTXT_T("error adding cache design to dictionary")));
    return nullptr;
  }
  const KMIF_DESIGN *had = kmif_DictionarySearchByName(file->dictionary, KTXT_T("Khfa_CacheNode"), &sub);
  kerr_DeleteErrorReportEx(&sub);
  if (had && had->fileSize != kRecordFileSize) {
    // The 64-bit form of the record: the file holds class caches.
    Put(err, Make(src, 3, 2, Make(src, 3, 2, nullptr, KTXT_T("The file describes Khfa_CacheNode in its 64-bit form")),
                  KTXT_T("error adding cache design to dictionary")));
    return nullptr;
  }
  // The design is added once per file; further caches in the same file find it and share it.
  if (!had && !kmif_AddDesignToDictionary(file->dictionary, design, &sub)) {
    Put(err, Make(src, 3, 2, sub, KTXT_T("error adding cache design to dictionary")));
    return nullptr;
  }
  Khfa_Cache *c = khfa_CacheNew(file, nullptr, kCreateBlockSize, kLevelBuffers, 0, 0, &sub);
  if (!c) {
    Put(err, Make(src, 4, 2, sub, KTXT_T("error creating the %s cache"), name.c_str()));
    return nullptr;
  }
  c->parentPath = Dup(parent);
  c->nodeName = Dup(name);
  // The node is written at once with zero counts. The counts reached later get into the file only
  // when khfa_CacheClose rewrites the record.
  const NodeRecord record{c->blockSize, 0, 0, static_cast<int32_t>(c->rootPosition)};
  if (c->parentPath && c->nodeName)
    khfa_ObjectWrite(file, parent.c_str(), name.c_str(), KTXT_T("Khfa_CacheNode"), KHFA_WRITE_LAST_CHILD, &record,
                     design, &sub);
  if (!c->parentPath || !c->nodeName || sub) {
    Kerr_ErrorReport *dropped = nullptr;
    // Without a node nothing would lead to the root block, so it is returned to the file. This has
    // to happen before FreeLevel, as the release works on the cache record.
    OpRelease(c, c->rootPosition, &dropped);
    kerr_DeleteErrorReportEx(&dropped);
    FreeLevel(c);
    Put(err, Make(src, 5, 2, sub, KTXT_T("error writing node to file")));
    return nullptr;
  }
  return c;
}

BASALT_API Khfa_Cache *khfa_CacheOpen(Khfa_File *file, const Ktxt_TChar *spec, int32_t mode, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)mode;
  const Ktxt_TChar *src = KTXT_T("khfa_CacheOpen");
  Kerr_ErrorReport *sub = nullptr;
  if (!file) return nullptr;
  KMIF_DESIGN *design = khfa_CacheInit(err);
  if (!design) return nullptr;
  TString parent, name;
  if (!NodePathAndName(spec, parent, name, err)) return nullptr;
  const TString path = NodePath(parent.c_str(), name.c_str());
  NodeRecord record{};
  khfa_ObjectRead(file, nullptr, path.c_str(), KHFA_SEEK_PATH, &record, design, &sub);
  if (sub) {
    Put(err, Make(src, 6, 2, sub, KTXT_T("Object %s not found!"), name.c_str()));
    return nullptr;
  }
  // The record is outside input: sizes that fit the file, a root inside it.
  const int64_t end = file->endOfFile;
  // The products are taken in 64 bits so that large stored numbers cannot wrap past the tests. The
  // byte count may exceed the blocks by one, as a full block of 1024 has a count of 1025. rootptr
  // is compared as unsigned, so positions from 2 GiB upwards pass.
  const bool valid = file->currentEntry->dataSize == kRecordFileSize && record.blocksize >= 8 &&
                     record.blocksize <= kMaxBlockSize && record.blockcount >= 0 &&
                     static_cast<int64_t>(record.blockcount) * record.blocksize <= end && record.bytecount >= 0 &&
                     record.bytecount <= static_cast<int64_t>(record.blockcount) * record.blocksize + 1 &&
                     static_cast<uint32_t>(record.rootptr) >= kFirstBlock &&
                     static_cast<int64_t>(static_cast<uint32_t>(record.rootptr)) + record.blocksize <= end;
  if (!valid) {
    Put(err, Make(src, 7, 2, Make(src, 7, 2, nullptr, KTXT_T("Invalid cache control record")),
                  KTXT_T("error generating [%s] cache object"), name.c_str()));
    return nullptr;
  }
  // The record holds no number of levels: khfa_CacheNew works it out from the block count and
  // reads only the topmost root block here. Other index blocks are fetched when first needed.
  Khfa_Cache *c = khfa_CacheNew(file, nullptr, record.blocksize, kLevelBuffers, record.blockcount,
                                static_cast<uint32_t>(record.rootptr), &sub);
  if (!c) {
    Put(err, Make(src, 7, 2, sub, KTXT_T("error generating [%s] cache object"), name.c_str()));
    return nullptr;
  }
  c->byteCount = record.bytecount;
  c->parentPath = Dup(parent);
  c->nodeName = Dup(name);
  if (!c->parentPath || !c->nodeName) {
    FreeLevel(c);
    Put(err, Make(src, 7, 2, nullptr, KTXT_T("error generating [%s] cache object"), name.c_str()));
    return nullptr;
  }
  return c;
}

BASALT_API void khfa_CacheClose(Khfa_Cache *cache, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheClose");
  Kerr_ErrorReport *sub = nullptr;
  if (!cache) return;
  KMIF_DESIGN *design = khfa_CacheInit(&sub);
  // The blocks go out before the control record is rewritten, so a failed flush leaves the stored
  // counts and root as they were.
  if (design) khfa_CacheFlush(cache, &sub);
  if (sub) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("error writing cache to file")));
    return;
  }
  const uint32_t root = khfa_CacheRootPtr(cache, &sub);
  const NodeRecord record{cache->blockSize, cache->blockCount, cache->byteCount, static_cast<int32_t>(root)};
  // A cache built directly with khfa_CacheNew has no node name and cannot be closed this way; it
  // gets a report, and khfa_CacheFree is the call that releases it.
  if (root && cache->nodeName) {
    const TString path = NodePath(cache->parentPath, cache->nodeName);
    khfa_ObjectWrite(cache->file, path.c_str(), nullptr, KTXT_T("Khfa_CacheNode"), KHFA_WRITE_REWRITE, &record, design,
                     &sub);
  } else if (!sub) {
    sub = Make(src, 2, 2, nullptr, KTXT_T("The cache belongs to no node"));
  }
  if (sub) {
    // On this path, as after a failed flush, the cache is not freed: it stays the caller's, who
    // can close it again or drop it with khfa_CacheFree.
    Put(err, Make(src, 2, 2, sub, KTXT_T("error writing cache to file")));
    return;
  }
  FreeLevel(cache);
}

BASALT_API void khfa_CacheDelete(Khfa_File *file, const Ktxt_TChar *spec, int32_t mode, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CacheDelete");
  Kerr_ErrorReport *sub = nullptr;
  if (!khfa_CacheInit(&sub)) {
    Put(err, Make(src, 529, 2, sub, KTXT_T("error occurred opening cache %s"), spec ? spec : KTXT_T("(null)")));
    return;
  }
  Khfa_Cache *c = khfa_CacheOpen(file, spec, mode, &sub);
  if (!c) {
    Put(err, Make(src, 529, 2, sub, KTXT_T("error occurred opening cache %s"), spec ? spec : KTXT_T("(null)")));
    return;
  }
  // The blocks are found through the index, so they are released while the cache is still open.
  // The node is deleted last, and only if no release left a report.
  FreeSpace(c, &sub);
  FreeLevel(c);
  if (sub) {
    Put(err, Make(src, 543, 2, sub, KTXT_T("error occurred in khfa_CacheFreeSpace")));
    return;
  }
  TString parent, name;
  if (!NodePathAndName(spec, parent, name, err)) return;
  khfa_ObjectDelete(file, parent.c_str(), name.c_str(), KHFA_SEEK_CHILD_NAME, &sub);
  if (sub) Put(err, Make(src, 569, 2, sub, KTXT_T("Could not delete khfa object %s"), name.c_str()));
}

}  // extern "C"
