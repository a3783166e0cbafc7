// Objects: an entry with one record of the design its type names, stored
// in MIF file form in the block at data. Read, write (from a host record
// or from raw bytes), delete, list and copy, each addressed by a node path
// and a seek method with a name.
#include "kerr_chain.h"
#include "khfa_internal.h"
#include "kmsc.h"
#include "ktxt_string.h"

#include <chrono>
#include <cstdarg>
#include <set>
#include <string>
#include <vector>

using namespace khfa_impl;

// Reads, writes, lists, deletes and copies the objects of a container, and compares two record
// designs for equal layout. The public calls check the handle, enter the guard and then move the
// file's one current entry, from which the later steps take type, data position and size; callers
// therefore find the current entry moved. Reads go from ObjectSeek through a bounds check to the
// record. Both writes share WriteObject, which gets the size, the bytes, the reuse rule and the
// final write as callables. A copy is a read followed by a write in host form.
bool khfa_impl::SameRecordLayout(const KMIF_DESIGN *found, const KMIF_DESIGN *own) {
  if (!found || !own) return false;
  // The same design needs no comparison, which also ends the descent early where both sides share
  // a nested design.
  if (found == own) return true;
  if (found->alignment != own->alignment || found->hostSize != own->hostSize || found->fileSize != own->fileSize)
    return false;
  const KMIF_ITEM *a = found->items, *b = own->items;
  for (; a && b; a = a->next, b = b->next) {
    // Items are compared in order, so the same fields in another sequence count as different. A
    // nested design must be present on both sides or on neither; otherwise the recursive call
    // below would have nothing to compare.
    if (a->type != b->type || a->fileSize != b->fileSize || a->hostSize != b->hostSize ||
        a->hostBytesPerElement != b->hostBytesPerElement || a->fileBytesPerElement != b->fileBytesPerElement ||
        a->count != b->count || a->pointer != b->pointer || a->countedPointer != b->countedPointer ||
        a->hostOffset != b->hostOffset || a->paddingAfter != b->paddingAfter || (!a->design) != (!b->design))
      return false;
    if (a->design && !SameRecordLayout(a->design, b->design)) return false;
  }
  // Both lists must run out together. Three items against the same three plus a fourth fail here.
  return !a && !b;
}

namespace {

using ktxt::TString;

// The path (method 8), then method with name. 1 found, 0 missing, -1
// failed with a report.
int32_t ObjectSeek(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name, int32_t method,
                   Kerr_ErrorReport **err) {
  // A seek that returns null without a report means that the entry is missing and gives 0; with a
  // report it is a failure and gives -1. Without a path, method works from the current entry.
  const Ktxt_TChar *src = KTXT_T("ObjectSeek");
  Kerr_ErrorReport *sub = nullptr;
  if (path) {
    if (!khfa_EntrySeek(file, 8, path, &sub)) {
      if (!sub) return 0;
      Put(err, Make(src, 7367, 2, sub, KTXT_T("Seek failed for %s"), path));
      return -1;
    }
  }
  if (!khfa_EntrySeek(file, method, name, &sub)) {
    if (!sub) return 0;
    Put(err, Make(src, 7385, 2, sub, KTXT_T("Seek failed for %s"), name ? name : KTXT_T("<NULL>")));
    return -1;
  }
  return 1;
}

// The block of the current entry must lie inside the file, clear of the
// tag and header.
bool DataInFile(const Khfa_File *file, const Khfa_Entry &e) {
  if (e.dataSize < 0) return false;
  // An empty object has no block, so its data position is not looked at.
  if (e.dataSize == 0) return true;
  const int64_t end = static_cast<int64_t>(e.data) + e.dataSize;
  const int64_t header = file->headerPosition;
  // The last term refuses overlap with the 18 bytes at headerPosition. With the header at 500, a
  // block from 480 to 500 passes, one from 490 to 510 is refused, and one starting at 518 passes
  // again.
  return e.data >= 20 && end <= file->endOfFile && !(e.data < header + 18 && header < end);
}

// Builds the report for a block that fails the bounds check, naming the current entry and its
// path. The path is freed after the message has been formatted from it.
Kerr_ErrorReport *CorruptData(const Khfa_File *file) {
  Ktxt_TChar *path = khfa_CurrentEntryPath(const_cast<Khfa_File *>(file), nullptr);
  Kerr_ErrorReport *r =
      Make(KTXT_T("khfa_FileHostDataRead"), 1, 2, nullptr, KTXT_T("Corrupt data entry (%s) of %s detected"),
           file->currentEntry->name, path ? path : KTXT_T(":"));
  kmsc_HeapFree(path);
  return r;
}

// Reads the current object's record into host; at the file's read
// position when sequential.
int32_t ReadRecord(Khfa_File *file, bool sequential, void *host, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  const Khfa_Entry &e = *file->currentEntry;
  // A sequential read does not use e.data, so there is no position to check; a negative size is
  // refused for it separately below.
  if (!sequential && (!DataInFile(file, e) || (e.dataSize > 0 && !e.data))) {
    Put(err, CorruptData(file));
    return -1;
  }
  if (e.dataSize < 0) {
    Put(err, CorruptData(file));
    return -1;
  }
  // Position -1 stands for the file's own read position. The stored dataSize goes along as the
  // length of the record in the file.
  return khfa_FileHostDataRead(file, sequential ? -1 : static_cast<int64_t>(e.data), design, e.dataSize, host, err);
}

// Whole seconds, with the fraction cut off: 1000.9 becomes 1000.
double Now() {
  const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<double>(static_cast<int64_t>(seconds));
}

// The block for size bytes of the current entry: the old one when reuse
// allows, else a new one (the old freed).
uint32_t BlockFor(Khfa_File *file, int32_t placement, int32_t size, bool reuse, const Ktxt_TChar *src,
                  int32_t freeNumber, int32_t newNumber, int32_t otherNumber, Kerr_ErrorReport **err) {
  // Only a rewrite (placement 0) has an old block to consider; a new entry goes straight to the
  // allocation. Returns 0 with a report when no block can be had.
  Kerr_ErrorReport *sub = nullptr;
  const Khfa_Entry &e = *file->currentEntry;
  if (placement == 0) {
    // A block outside the file or over the header is neither reused nor freed, since freeing it
    // would put foreign bytes on the free list.
    const bool oldValid = e.data && e.dataSize > 0 && DataInFile(file, e);
    if (reuse && oldValid) return e.data;
    if (oldValid) {
      // Freed before the new block is requested, so the old space, joined with free neighbours,
      // can serve the new request. A failed free is printed and the write goes on.
      khfa_FreeSpace(file, e.data, e.dataSize, &sub);
      if (sub) PrintAndFree(Make(src, freeNumber, 0, sub, KTXT_T("khfa_FreeSpace failed")));
      sub = nullptr;
    }
  }
  const uint32_t block = khfa_NextFreePos(file, size, &sub);
  if (!block) Put(err, Make(src, placement == 0 ? newNumber : otherNumber, 2, sub, KTXT_T("khfa_NextFreePos failed")));
  return block;
}

// Report numbers for the steps of WriteObject. Both public writes run the same steps but report
// them under their own numbers. The initializers are positional, so the order of the fields
// matters.
struct WriteNumbers {
  int32_t seek, missing, entry, size, freeBlock, newBlock, otherBlock, rewrite, data;
};

// The common steps of both object writes; write puts the bytes at the
// block. Returns 0, or -1 with a report.
// A new entry (placements 1 to 4) is written together with its data block,
// which follows it; a rewrite (placement 0) keeps or replaces the block.
template <class SizeOf, class BytesOf, class Reuse, class Put_>
int32_t WriteObject(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name, const Ktxt_TChar *type,
                    int32_t placement, const Ktxt_TChar *src, const WriteNumbers &n, SizeOf sizeOf, BytesOf bytesOf,
                    Reuse reuse, Put_ write, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (path && !khfa_EntrySeek(file, 8, path, &sub)) {
    // A missing path arrives without a report. When missing and seek are the same number, the
    // caller does not tell the two cases apart and the general text is used.
    if (sub || n.missing == n.seek) Put(err, Make(src, n.seek, 2, sub, KTXT_T("khfa_EntrySeek failed")));
    else Put(err, Make(src, n.missing, 2, nullptr, KTXT_T("nodePath %s not found"), path));
    return -1;
  }
  int32_t size = 0;
  if (placement >= 1 && placement <= 4) {
    // For a new entry the size and the converted bytes are obtained before the entry is created,
    // so a record that cannot be converted leaves no empty entry behind.
    size = sizeOf(&sub);
    if (size <= 0) {
      Put(err, Make(src, n.size, 2, sub, KTXT_T("kmif_ObjectSize failed")));
      return -1;
    }
    const void *bytes = bytesOf(size, &sub);
    if (!bytes) {
      Put(err, Make(src, n.data, 2, sub, KTXT_T("kmif_ConvertToMIF failed")));
      return -1;
    }
    bool used = false;
    if (!EntryWriteWithData(file, placement, name, type, bytes, size, Now(), &used, &sub)) {
      Put(err, Make(src, n.entry, 2, sub, KTXT_T("khfa_EntryWrite failed")));
      return -1;
    }
    // Entry and data are both in the file. Otherwise the entry exists without data and is the
    // current one, and the steps below give it a block like a rewrite.
    if (used) return 0;
  } else {
    // A rewrite updates name and type first. It does not call bytesOf; its bytes reach the file
    // through write at the end.
    if (!khfa_EntryWrite(file, placement, name, type, &sub)) {
      Put(err, Make(src, n.entry, 2, sub, KTXT_T("khfa_EntryWrite failed")));
      return -1;
    }
    size = sizeOf(&sub);
    if (size <= 0) {
      Put(err, Make(src, n.size, 2, sub, KTXT_T("kmif_ObjectSize failed")));
      return -1;
    }
  }
  // The reuse rule sees the size still stored in the entry, so this has to come before dataSize is
  // replaced below.
  const uint32_t block = BlockFor(file, placement, size, reuse(file->currentEntry->dataSize, size), src, n.freeBlock,
                                  n.newBlock, n.otherBlock, &sub);
  if (!block) {
    Put(err, sub);
    return -1;
  }
  file->currentEntry->modTime = Now();
  file->currentEntry->data = block;
  file->currentEntry->dataSize = size;
  // Stores the new position, size and time in the current entry's record; placement 0 with null
  // name and type is the rewrite form.
  if (!khfa_EntryWrite(file, 0, nullptr, nullptr, &sub)) {
    Put(err, Make(src, n.rewrite, 2, sub, KTXT_T("khfa_EntryWrite failed")));
    return -1;
  }
  if (write(block, &sub) != 0) {
    // The number 7691 belongs to khfa_ObjectWrite, so it tells which of the two write functions
    // the message should name.
    Put(err, Make(src, n.data, 2, sub,
                  n.data == 7691 ? KTXT_T("khfa_FileHostDataWrite failed") : KTXT_T("khfa_FileMIFDataWrite failed")));
    return -1;
  }
  return 0;
}

// Holds the type name returned by khfa_ObjectDataReadIfPresent. One buffer per thread: the pointer
// stays the caller's until the next successful call on that thread, and it must not be freed.
thread_local Ktxt_TChar tType[32];

// Objects are reached by seeking, so besides an open file the path table must exist.
bool Usable(const Khfa_File *file) { return file && file->fileHandle && file->pathTable; }

}  // namespace

extern "C" {

BASALT_API void khfa_ObjectRead(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name, int32_t method,
                                void *host, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectRead");
  Kerr_ErrorReport *sub = nullptr;
  if (!Usable(file)) {
    Put(err, Make(src, 7199, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return;
  }
  Guard guard(file);
  const int32_t found = ObjectSeek(file, path, name, method, &sub);
  if (found < 0) {
    Put(err, Make(src, 7207, 2, sub, KTXT_T("ObjectSeek failed")));
    return;
  }
  // Here a missing object is an error, unlike in khfa_ObjectReadIfPresent.
  if (found == 0) {
    Put(err, Make(src, 7213, 2, nullptr, KTXT_T("Object read failure!")));
    return;
  }
  // Without a host buffer the call is a seek that checks for existence. An empty object succeeds
  // too and leaves host as it was, so the caller should fill it beforehand.
  if (!host || file->currentEntry->dataSize == 0) return;
  // Method 18 reads on from the file's current read position instead of the entry's data position.
  if (!design || ReadRecord(file, method == 18, host, design, &sub) != 0)
    Put(err, Make(src, 7232, 2, sub, KTXT_T("khfa_FileHostDataRead failed")));
}

BASALT_API void *khfa_ObjectReadIfPresent(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                          int32_t method, void *host, const KMIF_DESIGN *design,
                                          Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectReadIfPresent");
  Kerr_ErrorReport *sub = nullptr;
  if (!Usable(file)) {
    Put(err, Make(src, 7309, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  if (!host) {
    Put(err, Make(src, 7312, 2, nullptr, KTXT_T("NULL kmifobjectin parameter")));
    return nullptr;
  }
  Guard guard(file);
  const int32_t found = ObjectSeek(file, path, name, method, &sub);
  if (found < 0) {
    Put(err, Make(src, 7320, 2, sub, KTXT_T("ObjectSeek failed")));
    return nullptr;
  }
  // Null without a report means missing; null with a report means failure. A caller has to look at
  // err to tell them apart.
  if (found == 0) return nullptr;
  // Found but empty: host is returned with its content unchanged.
  if (file->currentEntry->dataSize == 0) return host;
  if (!design || ReadRecord(file, false, host, design, &sub) != 0) {
    Put(err, Make(src, 7335, 2, sub, KTXT_T("khfa_FileHostDataRead failed")));
    return nullptr;
  }
  return host;
}

BASALT_API const Ktxt_TChar *khfa_ObjectDataReadIfPresent(Khfa_File *file, const Ktxt_TChar *path,
                                                          const Ktxt_TChar *name, int32_t method, void **data,
                                                          int32_t *size, Ktxt_TChar **nameOut, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectDataReadIfPresent");
  Kerr_ErrorReport *sub = nullptr;
  // Cleared first, so every failure and a missing object leave null in both. The size is stored on
  // success alone.
  if (data) *data = nullptr;
  if (nameOut) *nameOut = nullptr;
  if (!Usable(file)) {
    Put(err, Make(src, 7078, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  Guard guard(file);
  const int32_t found = ObjectSeek(file, path, name, method, &sub);
  if (found < 0) {
    Put(err, Make(src, 7085, 2, sub, KTXT_T("ObjectSeek failed")));
    return nullptr;
  }
  if (found == 0) return nullptr;
  const Khfa_Entry &e = *file->currentEntry;
  if (!DataInFile(file, e)) {
    Put(err, Make(src, 7105, 2, CorruptData(file), KTXT_T("khfa_FileMIFDataRead failed")));
    return nullptr;
  }
  void *bytes = nullptr;
  if (data && e.dataSize > 0) {
    // The bytes are handed over in file form, without conversion. On success the buffer belongs to
    // the caller, who frees it with kmsc_HeapFree.
    bytes = kmsc_HeapMalloc(static_cast<size_t>(e.dataSize));
    if (!bytes) {
      Put(err, Make(src, 7097, 2, nullptr, KTXT_T("No memory")));
      return nullptr;
    }
  }
  // A caller that passes no data pointer still gets a read, of one byte and with no buffer, and
  // its failure fails the call.
  if (e.dataSize > 0 && khfa_FileMIFDataRead(file, e.data, bytes ? e.dataSize : 1, bytes, &sub) != 0) {
    kmsc_HeapFree(bytes);
    Put(err, Make(src, 7105, 2, sub, KTXT_T("khfa_FileMIFDataRead failed")));
    return nullptr;
  }
  if (nameOut) {
    *nameOut = basalt_impl::HeapDup(e.name);
    if (!*nameOut) {
      // The buffer has not been passed out through data yet, so it can be freed here without
      // leaving the caller a dead pointer.
      kmsc_HeapFree(bytes);
      Put(err, Make(src, 7111, 2, nullptr, KTXT_T("No memory")));
      return nullptr;
    }
  }
  if (data) *data = bytes;
  if (size) *size = e.dataSize;
  size_t i = 0;
  // Copies up to 31 characters and adds the terminator, so a longer type name is cut to fit the 32
  // places of tType.
  for (; i < 31 && e.type[i]; ++i) tType[i] = e.type[i];
  tType[i] = 0;
  return tType;
}

BASALT_API void khfa_ObjectWrite(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                 const Ktxt_TChar *type, int32_t placement, const void *host, const KMIF_DESIGN *design,
                                 Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectWrite");
  if (!Usable(file)) {
    Put(err, Make(src, 7625, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return;
  }
  Guard guard(file);
  // The first two numbers are equal, so a missing path is reported as a failed seek.
  const WriteNumbers numbers{7635, 7635, 7640, 7644, 7662, 7666, 7673, 7686, 7691};
  std::vector<unsigned char> buffer;
  // A missing host or design yields size 0, which WriteObject reports as a failure. The old block
  // is kept when the record is no larger: 80 bytes stay in a block of 100, while 120 move to a new
  // one.
  WriteObject(
      file, path, name, type, placement, src, numbers,
      [&](Kerr_ErrorReport **sub) { return host && design ? kmif_ObjectSize(host, design, sub) : 0; },
      [&](int32_t size, Kerr_ErrorReport **sub) -> const void * {
        // The buffer lives outside the callable because WriteObject uses the returned pointer
        // after it has finished. A conversion that yields another length than kmif_ObjectSize
        // announced counts as failed.
        buffer.resize(static_cast<size_t>(size));
        return kmif_ConvertToMIF(nullptr, host, design, buffer.data(), sub) == size ? buffer.data() : nullptr;
      },
      [](int32_t old, int32_t size) { return size <= old; },
      [&](uint32_t block, Kerr_ErrorReport **sub) { return khfa_FileHostDataWrite(file, block, design, 0, host, sub); },
      err);
}

BASALT_API void khfa_ObjectDataWrite(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                     const Ktxt_TChar *type, int32_t placement, const void *bytes, int32_t size,
                                     Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectDataWrite");
  if (!Usable(file) || !bytes || size <= 0) {
    Put(err, Make(src, 7471, 2, nullptr, KTXT_T("Args")));
    return;
  }
  Guard guard(file);
  const WriteNumbers numbers{7482, 7485, 7490, 7471, 7509, 7514, 7523, 7536, 7540};
  // The bytes are already in file form, so no design is needed. The old block is kept just for an
  // equal size; a smaller or a larger one frees it and takes another.
  WriteObject(
      file, path, name, type, placement, src, numbers, [&](Kerr_ErrorReport **) { return size; },
      [&](int32_t, Kerr_ErrorReport **) { return bytes; }, [](int32_t old, int32_t n) { return n == old; },
      [&](uint32_t block, Kerr_ErrorReport **sub) { return khfa_FileMIFDataWrite(file, block, size, bytes, sub); },
      err);
}

BASALT_API void khfa_ObjectDelete(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name, int32_t method,
                                  Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectDelete");
  Kerr_ErrorReport *sub = nullptr;
  if (!Usable(file)) {
    Put(err, Make(src, 8098, 2, nullptr, KTXT_T("ObjectSeek failure!")));
    return;
  }
  Guard guard(file);
  const int32_t found = ObjectSeek(file, path, name, method, &sub);
  if (found < 0) {
    Put(err, Make(src, 8098, 2, sub, KTXT_T("ObjectSeek failure!")));
    return;
  }
  // Deleting an object that does not exist counts as done and gives no report.
  if (found == 0) return;
  if (!khfa_EntryDelete(file, &sub) && sub) Put(err, Make(src, 8106, 2, sub, KTXT_T("EntryDelete failure!")));
}

BASALT_API _kstr_StringList *khfa_ObjectList(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                             const Ktxt_TChar *type, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectList");
  Kerr_ErrorReport *sub = nullptr;
  if (!Usable(file)) {
    Put(err, Make(src, 6877, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  Guard guard(file);
  _kstr_StringList *list = kstr_StringListCreate(0, &sub);
  if (!list) {
    Put(err, Make(src, 6894, 2, sub, KTXT_T("No memory")));
    return nullptr;
  }
  // The callable takes sub by reference, so it passes on the report of the step that has just
  // failed. The list built so far is discarded.
  auto fail = [&](int32_t number, const Ktxt_TChar *message) {
    kstr_StringListDelete(list, nullptr);
    Put(err, Make(src, number, 2, sub, message));
    return nullptr;
  };
  if (path && !khfa_EntrySeek(file, 8, path, &sub)) {
    if (sub) return fail(6903, KTXT_T("EntrySeek fail"));
    kstr_StringListDelete(list, nullptr);
    Put(err, Make(src, 6889, 2, nullptr, KTXT_T("Could not find starting node \"%s\""), path));
    return nullptr;
  }
  // Pre-order below the start entry: down to the first child, else on to
  // the next sibling, else back up until a sibling follows.
  int32_t depth = 0;
  // Positions already visited. Damaged links can form a loop, which this ends; the paths gathered
  // up to then are returned as a normal result.
  std::set<uint32_t> seen;
  bool down = true;
  for (;;) {
    Khfa_Entry *moved = down ? khfa_EntrySeek(file, 5, nullptr, &sub) : nullptr;
    if (sub) return fail(6910, KTXT_T("EntrySeek fail"));
    if (moved) {
      ++depth;
    } else {
      for (;;) {
        // Back at the start entry, so the walk is over; its own siblings are not tried. For a
        // start with children A and B, where A holds A1, the order is A, A1, B, and the start
        // itself is not listed.
        if (depth == 0) return list;
        if (khfa_EntrySeek(file, 1, nullptr, &sub)) break;
        if (sub) return fail(6916, KTXT_T("EntrySeek fail"));
        // There must be a parent here, because depth counts the steps down. A missing one is
        // therefore an error even without a report.
        if (!khfa_EntrySeek(file, 6, nullptr, &sub)) return fail(6916, KTXT_T("EntrySeek fail"));
        --depth;
      }
    }
    if (!seen.insert(file->currentPosition).second) return list;  // a loop: stop listing
    const Khfa_Entry &e = *file->currentEntry;
    down = true;
    // A null name or type matches everything. Given ones must be equal as a whole, and both have
    // to match; children of an entry that does not match are still visited.
    if ((!name || TString(e.name) == name) && (!type || TString(e.type) == type)) {
      Ktxt_TChar *entryPath = khfa_CurrentEntryPath(file, &sub);
      if (!entryPath) return fail(6932, KTXT_T("CurrentEntryPath fail"));
      kstr_StringListAppend(list, entryPath, &sub);
      kmsc_HeapFree(entryPath);
      if (sub) return fail(6936, KTXT_T("StringListAppend fail"));
    }
  }
}

BASALT_API void khfa_ObjectCopy(Khfa_File *file, const Ktxt_TChar *srcPath, const Ktxt_TChar *srcName,
                                int32_t srcMethod, const Ktxt_TChar *dstPath, int32_t placement, Kerr_ErrorReport **err,
                                ...) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_ObjectCopy");
  va_list args;
  va_start(args, err);
  int32_t children = 0, existing = 0;
  // The option list has to end with 0, since the callee cannot see how many arguments were passed.
  // The bound ends the reading after 4096 codes.
  for (int guard = 0; guard < 4096; ++guard) {
    const int32_t code = va_arg(args, int32_t);
    if (code == 0) break;
    if (code == 1) {
      if (children)
        PrintAndFree(Make(src, 7842, 1, nullptr,
                          KTXT_T("An earlier specified option concerning node children will be ignored")));
      children = code;
    } else if (code >= 3 && code <= 5) {
      if (existing)
        PrintAndFree(Make(src,
                          code == 3   ? 7852
                          : code == 4 ? 7862
                                      : 7872,
                          1, nullptr, KTXT_T("An earlier specified option concerning existing nodes will be ignored")));
      // The later option replaces the earlier one. With 3, 4, 0 a warning is printed, 4 remains
      // and the copy goes ahead.
      existing = code;
    } else {
      PrintAndFree(
          Make(src, 7880, 1, nullptr, KTXT_T("Unrecognized copy option %d - ignored."), static_cast<int>(code)));
    }
  }
  va_end(args);
  // Code 4 or no option is accepted; 1, 3 and 5 are recognized but end the call with a report
  // before the file is touched.
  if (children || (existing && existing != 4)) {
    Put(err, Make(src, 7899, 2, nullptr, KTXT_T("khfa_ObjectCopy does not yet support options")));
    return;
  }
  if (!Usable(file)) {
    Put(err, Make(src, 7938, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return;
  }
  Guard guard(file);
  const Ktxt_TChar *copySrc = KTXT_T("ObjectCopy");
  Kerr_ErrorReport *sub = nullptr;
  // Wraps the failure twice: the inner report carries the number of the failed step, the outer one
  // is the same for all of them.
  auto fail = [&](int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message) {
    Put(err, Make(src, 7947, 2, Make(copySrc, number, 2, cause, message), KTXT_T("ObjectCopy failed")));
  };
  const int32_t found = ObjectSeek(file, srcPath, srcName, srcMethod, &sub);
  if (found < 0) return fail(7978, sub, KTXT_T("ObjectSeek failed"));
  if (found == 0) return fail(7986, nullptr, KTXT_T("Source object not found!"));
  // A copy by value, because the write below moves the current entry to the destination while name
  // and type of the source are still needed.
  const Khfa_Entry source = *file->currentEntry;
  KMIF_DESIGN *design = kmif_FindDesignByName(file->dictionary, source.type, &sub);
  if (!design) return fail(7995, sub, KTXT_T("kmif_FindDesignByName failure!"));
  void *object = kmif_NewObject(design, &sub);
  if (!object) return fail(8003, sub, KTXT_T("kmif_NewObject failure!"));
  // An empty source skips the read, and the object is written as kmif_NewObject made it.
  if (source.dataSize > 0 && ReadRecord(file, false, object, design, &sub) != 0) {
    kmif_FreeObject(&object, design, nullptr);
    return fail(8014, sub, KTXT_T("khfa_FileHostDataRead failed"));
  }
  // Goes through the same path as a normal write, so the copy gets its own data block and time.
  // The seek to dstPath has to wait until the source is read, as there is one current entry for
  // both.
  khfa_ObjectWrite(file, dstPath, source.name, source.type, placement, object, design, &sub);
  if (sub) {
    kmif_FreeObject(&object, design, nullptr);
    return fail(8022, sub, KTXT_T("khfa_ObjectWrite failed"));
  }
  // The copy is already in the file, so a failure to free the object is printed and does not reach
  // the caller.
  kmif_FreeObject(&object, design, &sub);
  if (sub) PrintAndFree(Make(copySrc, 8029, 0, sub, KTXT_T("kmif_FreeObject failed")));
}

}  // extern "C"
