// The 32-bit free list: first fit with split, growth at the end (with the
// last block when it reaches the end), ordered insert with coalescing, the
// deferred in-memory copy, listing and total.
#include "kerr_chain.h"
#include "khfa_internal.h"
#include "kmsc.h"

using namespace khfa_impl;

namespace {

// Hands out and takes back byte ranges of the container file, keeping the free ranges in a linked
// list that ascends by position and starts at file->freeList. Allocate and Release decide which
// nodes change and reach them through ItemGet, ItemSet and ItemRemove. Those work on nodes stored
// in the free blocks themselves or, when flag 2 of modeFlags is set, on an in-memory list loaded
// at first use. In that mode the file's nodes stay stale until FreeListCacheFlush writes them.
// Position 0 means the end of the list, and as a result it means that no block was allocated.
const Ktxt_TChar *Name(const Khfa_File *file) { return file->fileName ? file->fileName : KTXT_T("<Name unknown>"); }

// Reads a node from the file; a node outside the file or with a size that
// cannot be a block is refused.
int32_t ReadDisk(Khfa_File *file, uint32_t position, Khfa_FreeListNode *node, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  // The sum is made in 64 bits so that a large position cannot wrap around. The node itself must
  // fit: with an end of file of 1000, position 992 passes and 993 is refused.
  if (position < 20 || static_cast<int64_t>(position) + kMinimumBlock > file->endOfFile) {
    Put(err,
        Make(KTXT_T("freeListItemGet"), 9490, 2, nullptr, KTXT_T("Free list position %lu lies outside the file %s"),
             static_cast<unsigned long>(position), Name(file)));
    return -1;
  }
  KMIF_DESIGN *design = Khfa_FreeListNode_Design(&sub);
  if (!design || khfa_FileHostDataRead(file, position, design, 0, node, &sub) != 0) {
    Put(err, Make(KTXT_T("freeListItemGet"), 9491, 2, sub, KTXT_T("khfa_FileHostDataRead failed")));
    return -1;
  }
  // The size comes from the file, so it is checked before anyone computes with it. At position 900
  // in a file of 1000 bytes a size of 100 passes and 101 is refused; a negative size fails the
  // first test.
  if (node->freeSize < kMinimumBlock || static_cast<int64_t>(position) + node->freeSize > file->endOfFile) {
    Put(err, Make(KTXT_T("freeListItemGet"), 9492, 2, nullptr,
                  KTXT_T("Free list block at %lu of %ld bytes does not fit in the file %s"),
                  static_cast<unsigned long>(position), static_cast<long>(node->freeSize), Name(file)));
    return -1;
  }
  return 0;
}

// Flag 2 selects the in-memory list. The item functions ask this on every call, so changing the
// flag while a list is loaded makes them refuse to work.
bool Deferred(const Khfa_File *file) { return (file->modeFlags & 2) != 0; }

// Loads the in-memory list (a head item followed by one item per block).
int32_t Load(Khfa_File *file, Kerr_ErrorReport **err) {
  // A list already loaded is newer than the nodes in the file, so it is never read again. An empty
  // free list still gets a head item, which is how loaded and not loaded are told apart.
  if (file->freeListCopy) return 0;
  auto *head = static_cast<Khfa_FreeListItem *>(kmsc_HeapMalloc(sizeof(Khfa_FreeListItem)));
  if (!head) {
    Put(err, Make(KTXT_T("freeListCache"), 9640, 2, nullptr, KTXT_T("No memory")));
    return -1;
  }
  Khfa_FreeListItem *tail = head;
  for (uint32_t at = file->freeList; at;) {
    Khfa_FreeListNode node{};
    Kerr_ErrorReport *sub = nullptr;
    if (ReadDisk(file, at, &node, &sub) != 0) {
      Put(err, Make(KTXT_T("freeListCache"), 9641, 2, sub, KTXT_T("Error reading free list item into cache")));
      // The partial list is attached to the handle just so that the drop can free it; afterwards
      // freeListCopy is null again and a later call starts over.
      file->freeListCopy = head;
      FreeListCacheDrop(file);
      return -1;
    }
    auto *item = static_cast<Khfa_FreeListItem *>(kmsc_HeapMalloc(sizeof(Khfa_FreeListItem)));
    if (!item) {
      file->freeListCopy = head;
      FreeListCacheDrop(file);
      Put(err, Make(KTXT_T("freeListCache"), 9640, 2, nullptr, KTXT_T("No memory")));
      return -1;
    }
    item->position = at;
    item->size = node.freeSize;
    tail->next = item;
    tail = item;
    // A link that does not ascend could lead back into the list and loop forever. The list is cut
    // after this block with a printed warning and the load still succeeds, so a later flush writes
    // the shortened list.
    if (node.freeList && node.freeList <= at) {
      PrintAndFree(Make(KTXT_T("freeListCache"), 9642, 1, nullptr,
                        KTXT_T("Free list corruption detected while reading %s"), Name(file)));
      break;
    }
    at = node.freeList;
  }
  file->freeListCopy = head;
  return 0;
}

// Searches the loaded list, which must exist, and stops early because positions ascend. On a miss,
// before is still the right insertion point: with items at 100 and 300, a search for 200 returns
// null and sets before to the item at 100. For the first block, before is the head item.
Khfa_FreeListItem *Find(Khfa_File *file, uint32_t position, Khfa_FreeListItem **before) {
  Khfa_FreeListItem *prev = file->freeListCopy;
  for (Khfa_FreeListItem *i = prev->next; i && i->position <= position; prev = i, i = i->next)
    if (i->position == position) {
      if (before) *before = prev;
      return i;
    }
  if (before) *before = prev;
  return nullptr;
}

int32_t ItemGet(Khfa_File *file, uint32_t position, Khfa_FreeListNode *node, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("freeListItemGet");
  Kerr_ErrorReport *sub = nullptr;
  if (Deferred(file)) {
    if (Load(file, &sub) != 0) {
      Put(err, Make(src, 9471, 2, sub, KTXT_T("Error loading free list into cache")));
      return -1;
    }
    const Khfa_FreeListItem *item = Find(file, position, nullptr);
    if (!item) {
      Put(err, Make(src, 9481, 2, nullptr, KTXT_T("Unable to locate free list item cached in memory")));
      return -1;
    }
    // The link is derived from the neighbour, so callers see the same node shape in both modes and
    // need not know which one is active.
    node->freeList = item->next ? item->next->position : 0;
    node->freeSize = item->size;
    return 0;
  }
  // Outside deferred mode a loaded list may hold changes that the file lacks; reading the file now
  // would mix two states of the list.
  if (file->freeListCopy) {
    Put(err, Make(src, 9486, 2, nullptr,
                  KTXT_T("Attempt to read free list from disk, while free list is cached in memory")));
    return -1;
  }
  return ReadDisk(file, position, node, err);
}

// In deferred mode the item's successor is given by the list order, so
// only the size is kept; the next link of a node is implied.
int32_t ItemSet(Khfa_File *file, uint32_t position, bool insert, const Khfa_FreeListNode &node,
                Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("freeListItemSet");
  Kerr_ErrorReport *sub = nullptr;
  if (Deferred(file)) {
    if (Load(file, &sub) != 0) {
      Put(err, Make(src, 9517, 2, sub, KTXT_T("Error loading free list into cache")));
      return -1;
    }
    Khfa_FreeListItem *before = nullptr;
    Khfa_FreeListItem *item = Find(file, position, &before);
    if (item) {
      // The insert flag states what the caller believes about the list. A mismatch in either
      // direction is reported instead of silently updating or adding an item.
      if (insert) {
        Put(err, Make(src, 9523, 2, nullptr, KTXT_T("Attempting to insert an item that is already in the free list")));
        return -1;
      }
      item->size = node.freeSize;
      return 0;
    }
    if (!insert) {
      Put(err, Make(src, 9535, 2, nullptr, KTXT_T("Unable to locate free list item cached in memory")));
      return -1;
    }
    item = static_cast<Khfa_FreeListItem *>(kmsc_HeapMalloc(sizeof(Khfa_FreeListItem)));
    if (!item) {
      Put(err, Make(src, 9538, 2, nullptr, KTXT_T("Unable to allocate new item for free list cache")));
      return -1;
    }
    item->position = position;
    item->size = node.freeSize;
    // Find left before at the last item below position, so linking here keeps the ascending order
    // that Find and the implied links depend on.
    item->next = before->next;
    before->next = item;
    return 0;
  }
  if (file->freeListCopy) {
    Put(err, Make(src, 9554, 2, nullptr,
                  KTXT_T("Attempt to modify free list on disk, while free list is cached in memory")));
    return -1;
  }
  KMIF_DESIGN *design = Khfa_FreeListNode_Design(&sub);
  if (!design || khfa_FileHostDataWrite(file, position, design, 0, &node, &sub) != 0) {
    Put(err, Make(src, 9560, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
    return -1;
  }
  return 0;
}

// Takes a block out of the in-memory list. In the file there is nothing to do, because a block is
// off the list as soon as its predecessor or the head no longer points to it; the callers make
// that change themselves.
int32_t ItemRemove(Khfa_File *file, uint32_t position, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("freeListItemRemove");
  Kerr_ErrorReport *sub = nullptr;
  if (!Deferred(file)) {
    if (file->freeListCopy) {
      Put(err, Make(src, 9606, 2, nullptr,
                    KTXT_T("Attempt to remove item from free list on disk, while free list is cached in memory")));
      return -1;
    }
    return 0;
  }
  if (Load(file, &sub) != 0) {
    Put(err, Make(src, 9582, 2, sub, KTXT_T("Error loading free list into cache")));
    return -1;
  }
  Khfa_FreeListItem *before = nullptr;
  Khfa_FreeListItem *item = Find(file, position, &before);
  if (!item) {
    Put(err, Make(src, 9601, 2, nullptr, KTXT_T("Unable to locate free list item cached in memory")));
    return -1;
  }
  before->next = item->next;
  kmsc_HeapFree(item);
  return 0;
}

// Sets the list head (header item and its rewrite).
int32_t SetHead(Khfa_File *file, uint32_t head, Kerr_ErrorReport **err) {
  // Kept equal to the first item's position in deferred mode too, since Load starts from this
  // field and FreeListCacheFlush compares against it.
  file->freeList = head;
  return HeaderReWrite(file, err);
}

// A link to the next node is corrupt when it does not ascend.
bool BadLink(uint32_t position, uint32_t next) { return next != 0 && next <= position; }

// Walks the list for the first block that fits and otherwise extends the file. Returns the block's
// position, or 0 with a report. With mark false, nothing is written at a new end of file, so the
// caller has to write the whole block.
uint32_t Allocate(Khfa_File *file, int32_t size, Kerr_ErrorReport **err, bool mark = true) {
  const Ktxt_TChar *src = KTXT_T("khfa_NextFreePos");
  Kerr_ErrorReport *sub = nullptr;
  // A block must be able to hold a node once it is freed, so a request for 3 bytes takes 8.
  const int64_t request = size < kMinimumBlock ? kMinimumBlock : size;
  uint32_t prev = 0, endBlock = 0;
  int64_t endSize = 0;
  for (uint32_t at = file->freeList; at;) {
    Khfa_FreeListNode node{};
    // Nothing is lost by stopping here: the blocks already passed did not fit, and the search
    // falls through to growth at the end of the file.
    if (ItemGet(file, at, &node, &sub) != 0) {
      // A block that cannot be read is treated as the end of the list.
      PrintAndFree(Make(src, 6294, 1, sub, KTXT_T("Free list corruption detected while reading %s"), Name(file)));
      sub = nullptr;
      break;
    }
    if (BadLink(at, node.freeList)) {
      PrintAndFree(Make(src, 6294, 1, nullptr, KTXT_T("Free list corruption detected while reading %s"), Name(file)));
      // With the link cleared, this block counts as the last one. If it is taken or split below,
      // the bad link disappears from the list with it.
      node.freeList = 0;
    }
    const int64_t blockSize = node.freeSize;
    // A remainder of 1 to 7 bytes could not hold a node, so such a block is passed over. For a
    // request of 100, blocks of 100 and of 108 or more are taken, while 104 is not.
    if (blockSize == request || blockSize >= request + kMinimumBlock) {
      uint32_t replacement = node.freeList;
      if (blockSize >= request + kMinimumBlock) {
        // The front is handed out and the rest stays free. A block of 160 at 500 with a request of
        // 100 returns 500 and leaves 60 free bytes at 600, which inherit the old link.
        replacement = at + static_cast<uint32_t>(request);
        const Khfa_FreeListNode tail{node.freeList, static_cast<int32_t>(blockSize - request)};
        // The remainder is written before anything points to it, so a failure here leaves the old
        // list linked as it was.
        if (ItemSet(file, replacement, true, tail, &sub) != 0) {
          Put(err, Make(src, 6328, 2, sub, KTXT_T("freeListItemSet fail")));
          return 0;
        }
      }
      if (prev) {
        Khfa_FreeListNode before{};
        if (ItemGet(file, prev, &before, &sub) != 0) {
          Put(err, Make(src, 6341, 2, sub, KTXT_T("freeListItemGet fail")));
          return 0;
        }
        // This matters for nodes in the file. In memory the link is implied by the order, and the
        // set below merely stores the same size again.
        before.freeList = replacement;
        if (ItemSet(file, prev, false, before, &sub) != 0) {
          Put(err, Make(src, 6349, 2, sub, KTXT_T("freeListItemSet fail")));
          return 0;
        }
      } else if (SetHead(file, replacement, &sub) != 0) {
        Put(err, Make(src, 6363, 2, sub, KTXT_T("khfa_HeaderReWrite fail")));
        return 0;
      }
      // Comes after the relinking. In memory the old item and its remainder stand side by side
      // until this call takes the old one out.
      if (ItemRemove(file, at, &sub) != 0) {
        Put(err, Make(src, 6493, 2, sub, KTXT_T("freeListItemRemove failed")));
        return 0;
      }
      return at;
    }
    // The last block touches the end of the file but does not fit, so it can serve as the start of
    // the grown block. It breaks out before prev is advanced, because prev must still name its
    // predecessor for the unlinking below.
    if (node.freeList == 0 && static_cast<int64_t>(at) + blockSize >= file->endOfFile) {
      endBlock = at;
      endSize = blockSize;
      break;
    }
    prev = at;
    at = node.freeList;
  }
  // Tested after the search, so a request can still be met from free space when the file has no
  // room to grow.
  if (file->endOfFile > kLimit) {
    Put(err, Make(src, 6401, 2, nullptr,
                  KTXT_T("Cannot allocate free block; resulting file would exceed the OS or KHFA limit")));
    return 0;
  }
  // Starting at the free end block saves file space: with the end at 1000, a free block of 20 at
  // 980 and a request of 100, the result is 980 and the new end 1080, not 1100.
  const int64_t start = endBlock ? endBlock : file->endOfFile;
  const int64_t length = request > endSize ? request : 2 * request - endSize + kMinimumBlock;
  // Keeping the new end within kLimit also makes the casts to 32 bits below exact.
  if (start + length > kLimit) {
    Put(err, Make(src, 6445, 2, nullptr,
                  KTXT_T("Cannot allocate free block; resulting file would exceed the OS or KHFA limit")));
    return 0;
  }
  // The end block becomes part of the result, so it has to leave the list first: its predecessor
  // becomes the last node, or the list becomes empty when there is none.
  if (endBlock) {
    if (prev) {
      Khfa_FreeListNode before{};
      if (ItemGet(file, prev, &before, &sub) != 0) {
        Put(err, Make(src, 6464, 2, sub, KTXT_T("freeListItemGet fail")));
        return 0;
      }
      before.freeList = 0;
      if (ItemSet(file, prev, false, before, &sub) != 0) {
        Put(err, Make(src, 6472, 2, sub, KTXT_T("freeListItemSet fail")));
        return 0;
      }
    } else if (SetHead(file, 0, &sub) != 0) {
      Put(err, Make(src, 6481, 2, sub, KTXT_T("khfa_HeaderReWrite fail")));
      return 0;
    }
    if (ItemRemove(file, endBlock, &sub) != 0) {
      Put(err, Make(src, 6493, 2, sub, KTXT_T("freeListItemRemove failed")));
      return 0;
    }
  }
  if (start + length > file->endOfFile) {
    static const unsigned char kZeros[4] = {0, 0, 0, 0};
    // Writing the last four bytes of the new range extends the file to its new length. For a range
    // of 100 at 980 they go to 1076. A short count and a report both count as failure, and
    // endOfFile is then left alone.
    if (mark &&
        (kfio_FileWriteDirect(file->fileHandle, static_cast<int32_t>(start + length - 4), kZeros, 4, 0, &sub) != 4 ||
         sub)) {
      Put(err, Make(src, 6506, 2, sub, KTXT_T("kfio_FileWriteDirect failed")));
      return 0;
    }
    file->endOfFile = start + length;
    MarkModified(file);
  }
  if (length > request) {
    khfa_FreeSpace(file, static_cast<uint32_t>(start + request), static_cast<int32_t>(length - request), &sub);
    // A failure here costs just the surplus, so it is printed and the block is still returned.
    if (sub) PrintAndFree(Make(src, 6537, 1, sub, KTXT_T("khfa_FreeSpace failed")));
  }
  return static_cast<uint32_t>(start);
}

// Puts a range back on the list. It finds the neighbours on both sides, refuses an overlap, joins
// the following block first and then either enlarges the preceding block or links a new node.
void Release(Khfa_File *file, uint32_t position, int32_t size, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("khfa_FreeSpace");
  Kerr_ErrorReport *sub = nullptr;
  // Too short to hold a node, so the range is left out of the list without a report.
  if (size < kMinimumBlock) return;
  int64_t n = size;
  if (position < 20 || static_cast<int64_t>(position) + n > file->endOfFile) {
    Put(err, Make(src, 6605, 2, nullptr, KTXT_T("Range %lu of %ld bytes lies outside the file %s"),
                  static_cast<unsigned long>(position), static_cast<long>(size), Name(file)));
    return;
  }
  uint32_t before = 0, after = 0;
  int64_t beforeSize = 0;
  // Stops at the first block at or beyond position. Then before is the last block below it and
  // after the next one, with 0 standing for none on either side.
  for (uint32_t at = file->freeList;;) {
    if (at == 0 || at >= position) {
      after = at;
      break;
    }
    Khfa_FreeListNode node{};
    if (ItemGet(file, at, &node, &sub) != 0) {
      Put(err, Make(src, 6637, 2, sub, KTXT_T("freeListItemGet failed")));
      return;
    }
    before = at;
    beforeSize = node.freeSize;
    if (BadLink(at, node.freeList)) {
      PrintAndFree(Make(src, 6649, 1, nullptr, KTXT_T("Free list corruption detected")));
      // What follows a bad link is unknown, so the released range becomes the end of the list.
      after = 0;
      break;
    }
    at = node.freeList;
  }
  // A range on free space would cross-link the list (a double free, or a
  // file whose data lies on free space): refuse it, the list stays intact.
  if ((before && before + beforeSize > position) || (after && position + n > after)) {
    Put(err, Make(src, 6650, 2, nullptr, KTXT_T("Range %lu of %ld bytes overlaps free space in %s"),
                  static_cast<unsigned long>(position), static_cast<long>(size), Name(file)));
    return;
  }
  // Joins with the block behind. Its node is read before it is removed, since its size and link
  // are still needed.
  if (after && position + n == after) {
    Khfa_FreeListNode next{};
    if (ItemGet(file, after, &next, &sub) != 0) {
      Put(err, Make(src, 6666, 2, sub, KTXT_T("freeListItemGet failed")));
      return;
    }
    if (ItemRemove(file, after, &sub) != 0) {
      Put(err, Make(src, 6671, 2, sub, KTXT_T("freeListItemRemove failed")));
      return;
    }
    n += next.freeSize;
    after = BadLink(after, next.freeList) ? 0 : next.freeList;
  }
  // Joins with the block in front, whose position stays, so nothing that points to it changes.
  // With free blocks 100+20 and 150+10, releasing 120+30 gives n = 40 and one block of 60 at 100.
  if (before && before + beforeSize == position) {
    const Khfa_FreeListNode merged{after, static_cast<int32_t>(beforeSize + n)};
    if (ItemSet(file, before, false, merged, &sub) != 0)
      Put(err, Make(src, 6696, 2, sub, KTXT_T("freeListItemSet failed")));
    return;
  }
  const Khfa_FreeListNode fresh{after, static_cast<int32_t>(n)};
  // The node is stored before the head or predecessor points to it. In deferred mode this also
  // loads the list while file->freeList still holds the old head; after SetHead, the load would
  // start at a node that is not in the file.
  if (ItemSet(file, position, true, fresh, &sub) != 0) {
    Put(err, Make(src, 6722, 2, sub, KTXT_T("freeListItemSet failed")));
    return;
  }
  if (before) {
    const Khfa_FreeListNode relinked{position, static_cast<int32_t>(beforeSize)};
    if (ItemSet(file, before, false, relinked, &sub) != 0)
      Put(err, Make(src, 6710, 2, sub, KTXT_T("freeListItemSet failed")));
  } else if (SetHead(file, position, &sub) != 0) {
    Put(err, Make(src, 6736, 2, sub, KTXT_T("khfa_HeaderReWrite failed")));
  }
}

}  // namespace

namespace khfa_impl {

// Frees the head item and all blocks, and loses changes not yet flushed. Does nothing when no list
// is loaded.
void FreeListCacheDrop(Khfa_File *file) {
  Khfa_FreeListItem *item = file->freeListCopy;
  file->freeListCopy = nullptr;
  while (item) {
    Khfa_FreeListItem *next = item->next;
    kmsc_HeapFree(item);
    item = next;
  }
}

// Writes the nodes with explicit links rebuilt from the list order. The header with the list head
// is not written here. The in-memory list is gone afterwards, also on failure.
int32_t FreeListCacheFlush(Khfa_File *file, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("freeListCacheFlush");
  if (!file->freeListCopy) return 0;
  Khfa_FreeListItem *first = file->freeListCopy->next;
  // An empty list must go with a head of 0. On a mismatch nothing is written, since the nodes
  // would not connect to the head.
  if ((first ? first->position : 0) != file->freeList) {
    FreeListCacheDrop(file);
    Put(err, Make(src, 9684, 2, nullptr,
                  KTXT_T("Inconsistency detected - position of first cached node not same as free list")));
    return -1;
  }
  Khfa_FreeListItem *head = file->freeListCopy;
  file->freeListCopy = nullptr;  // the writes below go to the file
  const int32_t flags = file->modeFlags;
  // Deferred mode is off just for these writes; the saved flags come back below on success and on
  // failure alike.
  file->modeFlags &= ~2;
  int32_t result = 0;
  KMIF_DESIGN *design = Khfa_FreeListNode_Design(nullptr);
  for (Khfa_FreeListItem *i = head->next; i && result == 0; i = i->next) {
    const Khfa_FreeListNode node{i->next ? i->next->position : 0, i->size};
    Kerr_ErrorReport *sub = nullptr;
    if (!design || khfa_FileHostDataWrite(file, i->position, design, 0, &node, &sub) != 0) {
      Put(err, Make(src, 9690, 2, sub, KTXT_T("Error in khfa_FileHostDataWrite")));
      result = -1;
    }
  }
  file->modeFlags = flags;
  file->freeListCopy = head;
  FreeListCacheDrop(file);
  return result;
}

// Growth without the zero bytes at the new end: for a caller that writes
// the whole block at once.
uint32_t NextFreePosUnmarked(Khfa_File *file, int32_t size, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  // Unlike khfa_NextFreePos, this neither checks the handle nor enters the guard, so the caller
  // must bring a valid one.
  if (size < 1) {
    Put(err,
        Make(KTXT_T("khfa_NextFreePos"), 6265, 2, nullptr, KTXT_T("Zero or negative size; long integer overflow?")));
    return 0;
  }
  return Allocate(file, size, err, false);
}

}  // namespace khfa_impl

extern "C" {

BASALT_API uint32_t khfa_NextFreePos(Khfa_File *file, int32_t size, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_NextFreePos");
  if (!file || !file->fileHandle || !file->dictionary) {
    Put(err, Make(src, 6261, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return 0;
  }
  if (size < 1) {
    Put(err, Make(src, 6265, 2, nullptr, KTXT_T("Zero or negative size; long integer overflow?")));
    return 0;
  }
  // Allocate can call khfa_FreeSpace for a surplus; that inner guard finds the handle already
  // entered and leaves it so.
  Guard guard(file);
  return Allocate(file, size, err);
}

BASALT_API void khfa_FreeSpace(Khfa_File *file, uint32_t position, int32_t size, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!file || !file->fileHandle) {
    Put(err, Make(KTXT_T("khfa_FreeSpace"), 6601, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return;
  }
  Guard guard(file);
  Release(file, position, size, err);
}

BASALT_API int32_t khfa_FileFreeSpaceSize(Khfa_File *file) {
  const Ktxt_TChar *src = KTXT_T("khfa_FileFreeSpaceSize");
  if (!file || !file->fileHandle) {
    PrintAndFree(Make(src, 1406, 2, nullptr, KTXT_T("Args")));
    return 0;
  }
  Guard guard(file);
  // Summed in 64 bits and capped at kLimit on return. When a block cannot be read or a link is
  // bad, the problem is printed and the sum so far is returned.
  int64_t total = 0;
  for (uint32_t at = file->freeList; at;) {
    Khfa_FreeListNode node{};
    Kerr_ErrorReport *sub = nullptr;
    if (ItemGet(file, at, &node, &sub) != 0) {
      PrintAndFree(Make(src, 1417, 2, sub, KTXT_T("freeListItemGet failed")));
      break;
    }
    total += node.freeSize;
    if (BadLink(at, node.freeList)) {
      PrintAndFree(Make(src, 1423, 2, nullptr, KTXT_T("Corrupt free list")));
      break;
    }
    at = node.freeList;
  }
  return total > kLimit ? static_cast<int32_t>(kLimit) : static_cast<int32_t>(total);
}

BASALT_API void khfa_ShowFreeSpace(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ShowFreeSpace");
  if (!file || !file->fileHandle || !file->dictionary) {
    Put(err, Make(src, 6762, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return;
  }
  Guard guard(file);
  for (uint32_t at = file->freeList; at;) {
    Khfa_FreeListNode node{};
    Kerr_ErrorReport *sub = nullptr;
    if (ItemGet(file, at, &node, &sub) != 0) {
      Put(err, Make(src, 6780, 2, sub, KTXT_T("freeListItemGet fail")));
      return;
    }
    kfio_Fprintf(KFIO_STDERR, KTXT_T("Pointer %ld is %ld bytes...next @%ld\n"), static_cast<long>(at),
                 static_cast<long>(node.freeSize), static_cast<long>(node.freeList));
    // The line for the block with the bad link has been printed by now. The listing then ends with
    // a message on the error stream but without a report to the caller.
    if (BadLink(at, node.freeList)) {
      kfio_Fprintf(KFIO_STDERR, KTXT_T("Corrupt file!\n"));
      return;
    }
    at = node.freeList;
  }
}

}  // extern "C"
