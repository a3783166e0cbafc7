// The file copy: per-thread copy state (options, progress, cancel), the
// choice of copy methods per entry, the tree walk, the built-in methods
// (generic entry and data, block cache nodes of both forms) and the
// temporary file that is renamed onto the destination.
#include "khfa_copy.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "kerr_chain.h"
#include "kfio_fs.h"
#include "khfa_blockcache.h"
#include "khfa_cache.h"
#include "khfa_copy_hook.h"
#include "khfa_internal.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace khfa_impl;

namespace {

using ktxt::TString;

// The copy writes its file fresh, entry after entry, each in several small
// pieces close together: the temporary's handle gathers them in a store of
// this size and writes each run of the file at once.
constexpr int32_t kWriteBehind = 1 << 20;

// One record per thread, zero-filled at creation, freed with the thread.
struct CopyState {
  void *cookie;
  Khfa_CopyProgressCallback callback;
  Kmet_MeterInfo *meter;
  double total;
  double done;
  double perEntry;
  int32_t cancelled;
  const Khfa_CopyDataMethodRow *dataMethods;
  const Khfa_CopyEntryMethodRow *entryMethods;
  int32_t running;  // 1 while khfa_FileCopy runs on this thread
};

pthread_key_t gKey;
bool gKeyMade = false;

CopyState *State() {
  static std::once_flag once;
  std::call_once(once, [] { gKeyMade = pthread_key_create(&gKey, &kmsc_FreeFunc) == 0; });
  if (!gKeyMade) return nullptr;
  auto *s = static_cast<CopyState *>(pthread_getspecific(gKey));
  if (!s) {
    s = static_cast<CopyState *>(kmsc_HeapMalloc(sizeof(CopyState)));
    if (s && pthread_setspecific(gKey, s) != 0) {
      kmsc_HeapFree(s);
      s = nullptr;
    }
  }
  return s;
}

// The state of a copy running in this thread (no creation).
CopyState *ExistingState() { return gKeyMade ? static_cast<CopyState *>(pthread_getspecific(gKey)) : nullptr; }

enum Update { kBytes = 0, kEntry = 1, kTaskName = 2, kFinished = 3, kStart = 4 };

// Moves the progress on; true when the copy is to stop.
bool ProgressUpdate(int kind, double amount, double perEntry, const Ktxt_TChar *text) {
  const Ktxt_TChar *src = KTXT_T("ProgressUpdate");
  CopyState *s = ExistingState();
  if (!s) {
    PrintAndFree(Make(src, 1182, 2, nullptr, KTXT_T("Thread specific data not found")));
    return true;
  }
  Kerr_ErrorReport *sub = nullptr;
  double percent = -1.0;
  switch (kind) {
    case kStart:
      s->done = 0;
      s->cancelled = 0;
      s->total = static_cast<double>(static_cast<uint32_t>(amount));
      s->perEntry = static_cast<double>(static_cast<uint32_t>(perEntry));
      if (s->meter) {
        kmet_MeterInfoChangeTaskName(s->meter, KTXT_T("Initializing..."), &sub);
        if (sub) PrintAndFree(Make(src, 1202, 1, sub, KTXT_T("kmet_MeterInfoChangeTaskName failed")));
        sub = nullptr;
        kmet_MeterInfoPrint(s->meter, 0.0, &sub);
        if (sub) PrintAndFree(Make(src, 1208, 1, sub, KTXT_T("kmet_MeterInfoPrint failed")));
        sub = nullptr;
      }
      break;
    case kTaskName:
      if (s->meter) {
        kmet_MeterInfoChangeTaskName(s->meter, text, &sub);
        if (sub) PrintAndFree(Make(src, 1219, 1, sub, KTXT_T("kmet_MeterInfoChangeTaskName failed")));
        sub = nullptr;
      }
      break;
    case kEntry: s->done += s->perEntry; break;
    case kBytes: s->done += amount; break;
    case kFinished: percent = 100.0; break;
    default: PrintAndFree(Make(src, 1242, 1, nullptr, KTXT_T("Bad UpdateType"))); break;
  }
  if ((kind == kEntry || kind == kBytes) && s->total > 0) percent = s->done / s->total * 100.0;
  if (percent > 100.0) percent = 100.0;
  if (s->meter) {
    if (percent > -0.1) {
      kmet_MeterInfoPrint(s->meter, percent, &sub);
      if (sub) PrintAndFree(Make(src, 1255, 1, sub, KTXT_T("kmet_MeterInfoPrint failed")));
      sub = nullptr;
    }
    if (kmet_MeterCancelQuery(s->meter, &sub)) s->cancelled = 1;
    if (sub) PrintAndFree(Make(src, 1261, 1, sub, KTXT_T("kmet_MeterCancelQuery failed")));
    sub = nullptr;
  }
  if (!s->cancelled && s->callback && percent > -0.1 && s->callback(s->cookie, percent) != 0) s->cancelled = 1;
  return s->cancelled != 0;
}

struct Methods {
  Khfa_CopyMethod entry = nullptr;
  Khfa_CopyMethod data = nullptr;
  int32_t reset = 0;
  int32_t children = 0;
  bool callerEntry = false;
  bool callerData = false;
};

void CopyNoEntry(Khfa_File *, Khfa_File *, Kerr_ErrorReport **err) { basalt_impl::Clear(err); }

void CopyNoData(Khfa_File *source, Khfa_File *, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (source->currentEntry->data != 0 || source->currentEntry->dataSize != 0)
    Put(err, Make(KTXT_T("CopyNoData"), 876, 2, nullptr, KTXT_T("Cannot copy data for node of type %s"),
                  source->currentEntry->type));
}

void CopyCacheNode(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);
void CopyColumnNode(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);
void CopyFreeListHead(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);

struct BuiltIn {
  const Ktxt_TChar *type;
  const Ktxt_TChar *name;  // also required when set
  Khfa_CopyMethod entry, data;
  int32_t reset, children;
};

// The built-in rows, by type; the first match wins, "," is any type.
const BuiltIn kBuiltIn[] = {
    {KTXT_T("root"), nullptr, &CopyNoEntry, &CopyNoData, 0, 1},
    {KTXT_T("Khfa_Data"), nullptr, &khfa_CopyGenericEntry, &CopyNoData, 1, 1},
    {KTXT_T("Khfa_FreeListNode"), nullptr, &khfa_CopyGenericEntry, &CopyNoData, 1, 1},
    // The 64-bit free list's head points into the source's space; the
    // copy makes its own list when it first needs one.
    {KTXT_T("Khfa_Ptr64"), KTXT_T("FreeList64"), &CopyFreeListHead, nullptr, 0, 0},
    // Block caches keep their blocks outside the node: made again in the
    // destination with their bytes.
    {KTXT_T("Khfa_CacheNode"), nullptr, &khfa_CopyGenericEntry, &CopyCacheNode, 1, 1},
    // A descriptor-table column's record points at its data block: the
    // table layer carries the block and points the copy's record at it.
    {KTXT_T("Kdsc_Column"), nullptr, &khfa_CopyGenericEntry, &CopyColumnNode, 1, 1},
    {KTXT_T(","), nullptr, &khfa_CopyGenericEntry, &khfa_CopyGenericData, 1, 1},
};

bool Same(const Ktxt_TChar *a, const Ktxt_TChar *b, size_t n) {
  size_t i = 0;
  for (; i < n && a[i] && b[i]; ++i)
    if (a[i] != b[i]) return false;
  return i == n || a[i] == b[i];
}

bool RowEnds(const Ktxt_TChar *name) { return !name[0] || (name[0] == ',' && !name[1]); }

bool RowMatches(const Ktxt_TChar *rowName, const Khfa_Entry *e) {
  return Same(rowName, e->type, 32) || Same(rowName, e->name, 32);
}

Methods SetCopyMethods(const CopyState *s, const Khfa_Entry *e) {
  Methods m;
  for (const BuiltIn &b : kBuiltIn) {
    const bool any = b.type[0] == ',' && !b.type[1];
    if (any || (Same(b.type, e->type, 32) && (!b.name || Same(b.name, e->name, 64)))) {
      m.entry = b.entry;
      m.data = b.data;
      m.reset = b.reset;
      m.children = b.children;
      break;
    }
  }
  if (s && s->entryMethods) {
    for (const Khfa_CopyEntryMethodRow *r = s->entryMethods; !RowEnds(r->name); ++r) {
      if (RowMatches(r->name, e)) {
        m.entry = r->entryMethod;
        m.data = r->dataMethod;
        m.reset = r->reset;
        m.children = r->children;
        m.callerEntry = m.callerData = true;
        break;
      }
    }
  }
  if (s && s->dataMethods) {
    for (const Khfa_CopyDataMethodRow *r = s->dataMethods; !RowEnds(r->name); ++r) {
      if (RowMatches(r->name, e)) {
        m.data = r->dataMethod;
        m.callerData = true;
        break;
      }
    }
  }
  if (!m.entry) {
    m.data = nullptr;
    m.reset = 0;
  }
  return m;
}

void Run(Khfa_CopyMethod method, bool caller, Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  if (!caller) {
    method(source, destination, err);
    return;
  }
  kthr_ThreadUnsafeCodeEnter();
  method(source, destination, err);
  kthr_ThreadUnsafeCodeExit();
}

// A saved entry position that is freed with its owner.
struct SavedPosition {
  Khfa_EntryPosition *p = nullptr;
  ~SavedPosition() { khfa_EntryPositionFree(&p, nullptr); }
};

bool CopyChildren(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);

bool CopyTree(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("CopyTree");
  Kerr_ErrorReport *sub = nullptr;
  const Methods m = SetCopyMethods(ExistingState(), source->currentEntry);
  if (!destination) {
    Put(err, Make(src, 702, 2, nullptr, KTXT_T("Bad file")));
    return false;
  }
  SavedPosition saved;
  saved.p = khfa_EntryPositionGet(destination, &sub);
  if (!saved.p) {
    Put(err, Make(src, 709, 2, sub, KTXT_T("EntryPositionGet failure")));
    return false;
  }
  // The entry's own fields: methods may move the source's current entry
  // (they share the handle) only to put it back.
  Khfa_Entry entry = *source->currentEntry;
  if (m.entry) {
    Run(m.entry, m.callerEntry, source, destination, &sub);
    if (sub) {
      Put(err, Make(src, 721, 2, sub, KTXT_T("Cannot copy Khfa_Entry >%s<"), entry.name));
      return false;
    }
  }
  if (m.data) {
    Run(m.data, m.callerData, source, destination, &sub);
    if (sub) {
      Put(err, Make(src, 735, 2, sub, KTXT_T("CopyData fail")));
      return false;
    }
  }
  if (m.reset == 1) {
    destination->currentEntry->modTime = entry.modTime;
    if (!khfa_EntryWrite(destination, KHFA_WRITE_REWRITE, nullptr, nullptr, &sub)) {
      Put(err, Make(src, 750, 2, sub, KTXT_T("Cannot reset target modTime")));
      return false;
    }
  }
  if (m.children == 1 && !CopyChildren(source, destination, &sub)) {
    Put(err, Make(src, 760, 2, sub, KTXT_T("CopyChildren fail")));
    return false;
  }
  khfa_EntryPositionSet(destination, saved.p, &sub);
  if (sub) {
    Put(err, Make(src, 767, 2, sub, KTXT_T("Cannot reset target")));
    return false;
  }
  return true;
}

bool CopyChildren(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("CopyChildren");
  Kerr_ErrorReport *sub = nullptr;
  if (!source) {
    Put(err, Make(src, 789, 2, nullptr, KTXT_T("Bad file")));
    return false;
  }
  SavedPosition saved;
  saved.p = khfa_EntryPositionGet(source, &sub);
  if (!saved.p) {
    Put(err, Make(src, 797, 2, sub, KTXT_T("EntryPositionGet failure")));
    return false;
  }
  const TString parentName = source->currentEntry->name;
  Khfa_Entry *child = khfa_EntrySeek(source, KHFA_SEEK_CHILD, nullptr, &sub);
  if (sub) {
    Put(err, Make(src, 808, 2, sub, KTXT_T("Cannot determine if >%s< has children"), parentName.c_str()));
    return false;
  }
  while (child) {
    if (!CopyTree(source, destination, &sub)) {
      Put(err, Make(src, 830, 2, sub, KTXT_T("CopyTree fail")));
      return false;
    }
    child = khfa_EntrySeek(source, KHFA_SEEK_NEXT, nullptr, &sub);
    if (sub) {
      Put(err, Make(src, 842, 2, sub, KTXT_T("EntrySeek failure")));
      return false;
    }
  }
  khfa_EntryPositionSet(source, saved.p, &sub);
  if (sub) {
    Put(err, Make(src, 854, 2, sub, KTXT_T("Cannot reset source entry")));
    return false;
  }
  return true;
}

// ---- The 64-bit free list ----

// The new file has every design of the source, so when the source has a
// 64-bit list the new file counts as having one too: it gets an empty head
// (":FreeList64", a last child of the root) when it has none yet. The
// source's head and its nodes are never copied: they point into the
// source's space.
void EnsureEmptyHead(Khfa_File *destination, Kerr_ErrorReport **err) {
  if (!destination->dictionary ||
      !kmif_DictionarySearchByName(destination->dictionary, KTXT_T("Khfa_FreeListNode64"), nullptr))
    return;
  KMIF_DESIGN *found = kmif_DictionarySearchByName(destination->dictionary, KTXT_T("Khfa_Ptr64"), nullptr);
  if (!found || khfa_EntryPeek(destination, KHFA_SEEK_PATH, KTXT_T(":FreeList64"), nullptr)) return;
  Kerr_ErrorReport *sub = nullptr;
  // The head is written as the library's own record; a dictionary that
  // describes "Khfa_Ptr64" otherwise is refused.
  KMIF_DESIGN *ptr = Ptr64OwnDesign(&sub);
  if (!ptr) {
    Put(err, Make(KTXT_T("CopyFreeListHead"), 2, 2, sub, KTXT_T("Cannot start the 64-bit free list")));
    return;
  }
  if (!SameRecordLayout(found, ptr)) {
    Put(err, Make(KTXT_T("CopyFreeListHead"), 3, 2,
                  Make(KTXT_T("CopyFreeListHead"), 3, 2, nullptr,
                       KTXT_T("The source's Khfa_Ptr64 design is not the library's")),
                  KTXT_T("Cannot start the 64-bit free list")));
    return;
  }
  SavedPosition saved;
  saved.p = khfa_EntryPositionGet(destination, &sub);
  if (!saved.p) {
    Put(err, sub);
    return;
  }
  const uint32_t empty[2] = {0, 0};
  khfa_ObjectWrite(destination, KTXT_T(":"), KTXT_T("FreeList64"), KTXT_T("Khfa_Ptr64"), KHFA_WRITE_LAST_CHILD, empty,
                   ptr, &sub);
  if (!sub) khfa_EntryPositionSet(destination, saved.p, &sub);
  if (sub) Put(err, Make(KTXT_T("CopyFreeListHead"), 1, 2, sub, KTXT_T("Cannot start the 64-bit free list")));
}

void CopyFreeListHead(Khfa_File *, Khfa_File *destination, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  EnsureEmptyHead(destination, err);
}

// ---- Descriptor-table columns ----

std::atomic<ColumnDataCopier> gColumnDataCopier{nullptr};

void CopyColumnNode(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const ColumnDataCopier copier = gColumnDataCopier.load();
  if (!copier) {
    // Copying the record alone would leave it pointing into the source.
    Put(err, Make(KTXT_T("CopyColumnNode"), 1, 2, nullptr, KTXT_T("No copy method for the data of the column >%s<"),
                  source->currentEntry->name));
    return;
  }
  Kerr_ErrorReport *sub = nullptr;
  if (copier(source, destination, &sub) != 0 || sub)
    Put(err, sub ? sub : Make(KTXT_T("CopyColumnNode"), 2, 2, nullptr, KTXT_T("Column data copy failed")));
}

// ---- Block cache nodes ----

constexpr int32_t kFlatRecordSize = 16;
constexpr int32_t kClassRecordSize = 32;

struct FlatCacheOwner {
  Khfa_Cache *c = nullptr;
  ~FlatCacheOwner() { khfa_CacheFree(c, nullptr); }
};

// The flat form: the destination node gets a new cache of the same block
// size whose blocks hold the source's bytes, and the same byte count.
void CopyFlatCache(Khfa_File *source, Khfa_File *destination, const TString &sourcePath, const TString &destPath,
                   Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = khfa_CacheInit(&sub);
  if (!design || !destination->dictionary ||
      (!kmif_DictionarySearchByName(destination->dictionary, KTXT_T("Khfa_CacheNode"), nullptr) &&
       !kmif_AddDesignToDictionary(destination->dictionary, design, &sub))) {
    Put(err, sub ? sub : Make(KTXT_T("CopyCacheNode"), 2, 2, nullptr, KTXT_T("Cannot add the cache design")));
    return;
  }
  FlatCacheOwner from, to;
  const TString spec = TString(source->fileName) + KTXT_T("(") + sourcePath + KTXT_T(")");
  from.c = khfa_CacheOpen(source, spec.c_str(), 0, &sub);
  if (!from.c) {
    Put(err, sub);
    return;
  }
  to.c = khfa_CacheNew(destination, nullptr, from.c->blockSize, 2, 0, 0, &sub);
  if (!to.c) {
    Put(err, sub);
    return;
  }
  for (int32_t k = 0; k < from.c->blockCount; ++k) {
    void *in = khfa_CacheGetBlock(from.c, k, 0, &sub);
    void *out = in ? khfa_CacheGetBlockExtendIfNecessary(to.c, k, 1, &sub) : nullptr;
    if (!out) {
      Put(err, sub);
      return;
    }
    std::memcpy(out, in, static_cast<size_t>(from.c->blockSize));
    if (!ProgressUpdate(kBytes, from.c->blockSize, 0, nullptr)) continue;
    Put(err, Make(KTXT_T("CopyCacheNode"), 1, 2, nullptr, KTXT_T("Aborted")));
    return;
  }
  to.c->byteCount = from.c->byteCount;
  // The node path of the new cache is the destination entry's.
  const size_t cut = destPath.rfind(':');
  to.c->parentPath = kstr_Duplicate(cut == 0 ? KTXT_T(":") : destPath.substr(0, cut).c_str());
  to.c->nodeName = kstr_Duplicate(destPath.substr(cut + 1).c_str());
  khfa_CacheClose(to.c, &sub);
  if (sub) {
    Put(err, sub);
    return;
  }
  to.c = nullptr;
}

// The class form (64-bit positions): the destination node is made again
// as a new cache of the same block size and block count, holding the
// source's blocks, with the same byte count.
void CopyClassCache(Khfa_File *source, Khfa_File *destination, const TString &sourcePath, const TString &destPath,
                    Kerr_ErrorReport **err) {
  try {
    KmifDesignT raw;
    khfa::Cache from(source, sourcePath.c_str(), khfa::CacheReadOnly, raw);
    int64_t blocks = 0;
    uint32_t blockSize = 0;
    from.BlockCount(blocks);
    from.BlockSize(blockSize);
    int64_t last = -1;
    if (blocks > 0) {
      from.Seek(0, 2);
      from.Tell(last);  // byte count - 1
    }
    // The generic entry method made an empty node; the cache makes its own.
    Kerr_ErrorReport *sub = nullptr;
    if (!khfa_EntrySeek(destination, KHFA_SEEK_PATH, destPath.c_str(), &sub) || !khfa_EntryDelete(destination, &sub)) {
      if (sub) {
        Put(err, sub);
        return;
      }
    }
    khfa::Cache to(destination, destPath.c_str(), blockSize, 2, 0, raw);
    for (int64_t k = 0; k < blocks; ++k) {
      void *in = nullptr, *out = nullptr;
      from.GetBlockReadOnly(k, in);
      to.Extend();
      to.GetBlock(k, khfa::CacheReadWrite, out);
      std::memcpy(out, in, blockSize);
      if (ProgressUpdate(kBytes, blockSize, 0, nullptr)) {
        Put(err, Make(KTXT_T("CopyCacheNode"), 1, 2, nullptr, KTXT_T("Aborted")));
        return;
      }
    }
    // A write ending at e leaves the byte count e + 1: an empty write at
    // (byte count - 1) sets it, or the last byte written again when that
    // position is past the last block.
    if (last >= 0) {
      const int64_t capacity = blocks * static_cast<int64_t>(blockSize);
      if (last < capacity) {
        to.Seek(last, 0);
        to.Write(nullptr, 0);
      } else {
        unsigned char byte = 0;
        from.Seek(last - 1, 0);
        from.Read(&byte, 1);
        to.Seek(last - 1, 0);
        to.Write(&byte, 1);
      }
    }
    to.Flush();
  } catch (KerrException &e) {
    Put(err, e.Release());
  }
}

void CopyCacheNode(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("CopyCacheNode");
  const int32_t size = source->currentEntry->dataSize;
  if (source->currentEntry->data == 0 && size == 0) return;
  Kerr_ErrorReport *sub = nullptr;
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> s(khfa_CurrentEntryPath(source, &sub), &kmsc_HeapFree);
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> d(s ? khfa_CurrentEntryPath(destination, &sub) : nullptr,
                                                 &kmsc_HeapFree);
  SavedPosition saved;
  saved.p = d ? khfa_EntryPositionGet(source, &sub) : nullptr;
  if (!saved.p) {
    Put(err, Make(src, 3, 2, sub, KTXT_T("Cannot copy block cache >%s<"), source->currentEntry->name));
    return;
  }
  if (size == kClassRecordSize) EnsureEmptyHead(destination, &sub);
  if (sub) {
  } else if (size == kFlatRecordSize) CopyFlatCache(source, destination, s.get(), d.get(), &sub);
  else if (size == kClassRecordSize) CopyClassCache(source, destination, s.get(), d.get(), &sub);
  else sub = Make(src, 4, 2, nullptr, KTXT_T("Invalid cache control record"));
  // Both handles are back on their entries, whatever the cache did.
  Kerr_ErrorReport *back = nullptr;
  khfa_EntryPositionSet(source, saved.p, &back);
  if (!sub && back) sub = back;
  else kerr_DeleteErrorReportEx(&back);
  if (!sub && !khfa_EntrySeek(destination, KHFA_SEEK_PATH, d.get(), &sub) && !sub)
    sub = Make(src, 5, 2, nullptr, KTXT_T("The copied cache node is missing"));
  if (sub) Put(err, Make(src, 3, 2, sub, KTXT_T("Cannot copy block cache >%s<"), source->currentEntry->name));
}

struct FileOwner {
  Khfa_File *f = nullptr;
  ~FileOwner() {
    Kerr_ErrorReport *sub = nullptr;
    if (f && khfa_FileClose(f, &sub) != 0) PrintAndFree(sub);
  }
  // Closes now; false (the report printed) when the close failed.
  bool Close() {
    Kerr_ErrorReport *sub = nullptr;
    const bool ok = !f || khfa_FileClose(f, &sub) == 0;
    f = nullptr;
    if (!ok) PrintAndFree(sub);
    return ok;
  }
};

// Gives the new file every design of the source before anything else is
// written, so that the dictionary does not grow (and leave its old block
// free) later: the new file's dictionary is its last block, so it is
// given back first and the merged one takes its place at the end.
bool TakeDictionary(Khfa_File *out, Khfa_File *in, Kerr_ErrorReport **err) {
  if (!in->dictionary) return true;
  if (khfa_DictionaryMergeWithFileDictionary(out, in->dictionary, 1, err) != 0) return false;
  if (out->dictionaryPtr && static_cast<int64_t>(out->dictionaryPtr) + out->dictionaryLength == out->endOfFile) {
    khfa_DictionaryDelete(out, out->dictionaryPtr, out->dictionaryLength);
    out->dictionaryPtr = 0;
    out->dictionaryLength = 0;
  }
  khfa_FileFlush(out, err);
  return !*err;
}

}  // namespace

BASALT_API void khfa_FileCopyProgressUpdate(int32_t bytes, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (ProgressUpdate(kBytes, bytes, 0, nullptr))
    Put(err, Make(KTXT_T("khfa_FileCopyProgressUpdate"), 1146, 2, nullptr, KTXT_T("Aborted")));
}

BASALT_API void khfa_CopyGenericEntry(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CopyGenericEntry");
  Kerr_ErrorReport *sub = nullptr;
  const Khfa_Entry e = *source->currentEntry;
  if (ProgressUpdate(kTaskName, 0, 0, e.name)) {
    Put(err, Make(src, 911, 2, nullptr, KTXT_T("Aborted")));
    return;
  }
  if (!khfa_EntryWrite(destination, KHFA_WRITE_LAST_CHILD, e.name, e.type, &sub)) {
    Put(err, Make(src, 922, 2, sub, KTXT_T("EntryWrite fail")));
    return;
  }
  if (ProgressUpdate(kEntry, 0, 0, nullptr)) Put(err, Make(src, 927, 2, nullptr, KTXT_T("Aborted")));
}

BASALT_API void khfa_CopyGenericData(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_CopyGenericData");
  Kerr_ErrorReport *sub = nullptr;
  const Khfa_Entry e = *source->currentEntry;
  KMIF_DESIGN *design = source->dictionary ? kmif_DictionarySearchByName(source->dictionary, e.type, &sub) : nullptr;
  if (sub) {
    Put(err, Make(src, 953, 2, sub, KTXT_T("Trouble locating design for >%s<"), e.type));
    return;
  }
  if (!design) {
    PrintAndFree(
        Make(src, 963, 1, nullptr, KTXT_T("Could not locate design for >%s<; attempting to copy data anyway"), e.type));
    if (e.dataSize <= 0 || e.data == 0) return;
    if (static_cast<int64_t>(e.data) + e.dataSize > source->endOfFile) {
      Put(err, Make(src, 985, 2, nullptr, KTXT_T("The data of >%s< (%d bytes at %u) reaches past the file's end"),
                    e.name, e.dataSize, static_cast<unsigned>(e.data)));
      return;
    }
    std::unique_ptr<unsigned char, int (*)(void *)> bytes(
        static_cast<unsigned char *>(kmsc_HeapMalloc(static_cast<size_t>(e.dataSize))), &kmsc_HeapFree);
    if (!bytes) {
      Put(err, Make(src, 985, 2, nullptr, KTXT_T("Cannot allocate %d bytes"), e.dataSize));
      return;
    }
    if (khfa_FileMIFDataRead(source, e.data, e.dataSize, bytes.get(), &sub) != 0) {
      Put(err, Make(src, 1004, 2, sub, KTXT_T("kfio_ReadSeq error.")));
      return;
    }
    const uint32_t at = khfa_NextFreePos(destination, e.dataSize, &sub);
    if (!at) {
      Put(err, Make(src, 1014, 2, sub, KTXT_T("khfa_NextFreePos error.")));
      return;
    }
    if (khfa_FileMIFDataWrite(destination, at, e.dataSize, bytes.get(), &sub) != 0) {
      Put(err, Make(src, 1034, 2, sub, KTXT_T("kfio_WriteSeq error.")));
      return;
    }
    destination->currentEntry->data = at;
    destination->currentEntry->dataSize = e.dataSize;
    if (!khfa_EntryWrite(destination, KHFA_WRITE_REWRITE, nullptr, nullptr, &sub)) {
      Put(err, Make(src, 1034, 2, sub, KTXT_T("kfio_WriteSeq error.")));
      return;
    }
    if (ProgressUpdate(kBytes, e.dataSize, 0, nullptr)) Put(err, Make(src, 1046, 2, nullptr, KTXT_T("Aborted")));
    return;
  }
  KMIF_DESIGN *target =
      destination->dictionary ? kmif_DictionarySearchByName(destination->dictionary, e.type, &sub) : nullptr;
  if (sub) {
    Put(err, Make(src, 1066, 2, sub, KTXT_T("Trouble locating design for >%s<"), e.type));
    return;
  }
  if (!target) {
    target = destination->dictionary ? kmif_AddDesignToDictionary(destination->dictionary, design, &sub) : nullptr;
    if (!target) {
      Put(err, Make(src, 1079, 2, sub, KTXT_T("Trouble adding design >%s< to dictionary"), e.type));
      return;
    }
  }
  if (e.data == 0 && e.dataSize == 0) return;
  void *object = kmif_NewObject(design, &sub);
  if (!object) {
    Put(err, Make(src, 1098, 2, sub, KTXT_T("NewObject fail.")));
    return;
  }
  if (khfa_FileHostDataRead(source, e.data, design, e.dataSize, object, &sub) != 0) {
    sub = Make(src, 1108, 2, sub, KTXT_T("ReadObject fail."));
  } else {
    khfa_ObjectWrite(destination, nullptr, nullptr, e.type, KHFA_WRITE_REWRITE, object, target, &sub);
    if (sub) sub = Make(src, 1119, 2, sub, KTXT_T("ObjectWrite fail."));
  }
  Kerr_ErrorReport *freeing = nullptr;
  kmif_FreeObject(&object, design, &freeing);
  kerr_DeleteErrorReportEx(&freeing);
  if (sub) {
    Put(err, sub);
    return;
  }
  if (ProgressUpdate(kBytes, e.dataSize, 0, nullptr)) Put(err, Make(src, 1126, 2, nullptr, KTXT_T("Aborted")));
}

namespace khfa_impl {

void RegisterColumnDataCopier(ColumnDataCopier copier) { gColumnDataCopier.store(copier); }

bool FileCopyRunning() {
  const CopyState *s = ExistingState();
  return s && s->running;
}

}  // namespace khfa_impl

BASALT_API void khfa_FileCopy(const Ktxt_TChar *source, const Ktxt_TChar *destination, void *init,
                              Kerr_ErrorReport **err, ...) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_FileCopy");
  // The copy's own slot decides between rename and delete, so that a NULL
  // slot of the caller works too.
  Kerr_ErrorReport *sub = nullptr;
  CopyState *s = State();
  if (!s) {
    Put(err, Make(src, 237, 2, nullptr, KTXT_T("Thread specific data not found")));
    return;
  }
  *s = CopyState{};
  s->running = 1;
  struct Running {
    CopyState *s;
    ~Running() { s->running = 0; }
  } running{s};
  va_list args;
  va_start(args, err);
  for (int32_t code = va_arg(args, int32_t); code != 0; code = va_arg(args, int32_t)) {
    switch (code) {
      case KHFA_COPY_DATA_METHODS: s->dataMethods = va_arg(args, const Khfa_CopyDataMethodRow *); break;
      case KHFA_COPY_ENTRY_METHODS: s->entryMethods = va_arg(args, const Khfa_CopyEntryMethodRow *); break;
      case KHFA_COPY_METER: s->meter = va_arg(args, Kmet_MeterInfo *); break;
      case KHFA_COPY_CALLBACK:
        s->cookie = va_arg(args, void *);
        s->callback = va_arg(args, Khfa_CopyProgressCallback);
        break;
      default: PrintAndFree(Make(src, 270, 2, nullptr, KTXT_T("Unrecognized copy option %d - ignored."), code)); break;
    }
  }
  va_end(args);
  if (!source || !destination) {
    Put(err, Make(src, 299, 2, nullptr, KTXT_T("Error opening file %s"), source ? source : KTXT_T("(null)")));
    return;
  }

  const int32_t open = khfa_FileIsOpen(destination, init, &sub);
  if (sub) {
    Put(err, Make(src, 283, 2, sub, KTXT_T("Cannot determine if >%s< is open"), destination));
    return;
  }
  if (open) {
    Put(err, Make(src, 290, 2, nullptr, KTXT_T("Cannot copy to >%s< when it is already open"), destination));
    return;
  }
  FileOwner in;
  in.f = khfa_FileOpen(source, KTXT_T("r"), init, &sub);
  if (!in.f) {
    Put(err, Make(src, 299, 2, sub, KTXT_T("Error opening file %s"), source));
    return;
  }
  const int64_t size = kfio_FileSizeExtendedGetByHandle(in.f->fileHandle);
  if (size < 0) {
    Put(err, Make(src, 308, 2, nullptr, KTXT_T("kfio_FileSizeGetByHandle failed")));
    return;
  }
  KMIF_DESIGN *entryDesign =
      in.f->dictionary ? kmif_FindDesignByName(in.f->dictionary, KTXT_T("Khfa_Entry"), &sub) : nullptr;
  if (sub) {
    Put(err, Make(src, 314, 2, sub, KTXT_T("kmif_FindDesignByName fail")));
    return;
  }
  if (!entryDesign) {
    Put(err, Make(src, 320, 2, nullptr, KTXT_T("Unable to locate Khfa_Entry design in data dictionary")));
    return;
  }
  if (ProgressUpdate(kStart, static_cast<double>(static_cast<uint32_t>(size)), entryDesign->fileSize, nullptr)) {
    Put(err, Make(src, 326, 2, nullptr, KTXT_T("Aborted")));
    return;
  }
  SavedPosition saved;
  saved.p = khfa_EntryPositionGet(in.f, &sub);
  if (!saved.p) {
    Put(err, Make(src, 335, 2, sub, KTXT_T("Can't save entry path")));
    return;
  }
  if (!khfa_EntrySeek(in.f, KHFA_SEEK_ROOT, nullptr, &sub)) {
    Put(err, Make(src, 341, 2, sub, KTXT_T("Can't find root")));
    return;
  }

  TString temporary = TString(destination) + KTXT_T("XXXXXX");
  if (!kfio_MakeTemp(temporary.data())) {
    Put(err, Make(src, 356, 2, nullptr, KTXT_T("Temp file name generation failure")));
    return;
  }
  // The name is taken exclusively before the container is made in it, so
  // that a file that appeared under the name meanwhile is never truncated.
  const int reserved = kfio_LongPathCreateFile(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (reserved < 0) {
    Put(err, Make(src, 366, 2, nullptr, KTXT_T("Cannot create khfa_File file >%s<"), temporary.c_str()));
    return;
  }
  ::close(reserved);
  FileOwner out;
  out.f = khfa_FileCreate(temporary.c_str(), init, &sub);
  if (!out.f || kfio_WriteBehindSet(out.f->fileHandle, kWriteBehind, &sub) != 0 || !TakeDictionary(out.f, in.f, &sub)) {
    sub = Make(src, 366, 2, sub, KTXT_T("Cannot create khfa_File file >%s<"), temporary.c_str());
  } else {
    if (!CopyTree(in.f, out.f, &sub)) {
      sub = Make(src, 377, 2, sub, KTXT_T("Unable to copy >%s< to >%s<"), source, destination);
    } else if (ProgressUpdate(kFinished, 0, 0, nullptr)) {
      sub = Make(src, 382, 2, nullptr, KTXT_T("Aborted"));
    }
  }
  Kerr_ErrorReport *back = nullptr;
  khfa_EntryPositionSet(in.f, saved.p, &back);
  PrintAndFree(back);
  in.Close();
  // A copy whose last flush fails is not complete.
  if (!out.Close() && !sub)
    sub = Make(src, 377, 2, nullptr, KTXT_T("Unable to copy >%s< to >%s<"), source, destination);

  if (!sub) {
    kfio_FileNameChange(temporary.c_str(), destination, 1, &sub);
    if (sub) sub = Make(src, 435, 2, sub, KTXT_T("kfio_FileNameChange failure"));
  }
  if (sub) {
    Kerr_ErrorReport *gone = nullptr;
    kfio_FileUnlink(temporary.c_str(), &gone);
    PrintAndFree(gone);
    Put(err, sub);
    return;
  }
  // The copy takes the source's modification time.
  Kfio_StatCacheHolder from{nullptr}, to{nullptr};
  int64_t when = 0;
  kfio_StatCacheCreate(source, &from, &sub);
  if (!sub) kfio_StatCacheGet(from.cache, &sub, KFIO_SC_WRITE_TIME, &when, 0);
  if (!sub) kfio_StatCacheCreate(destination, &to, &sub);
  if (!sub) kfio_StatCacheSet(to.cache, &sub, KFIO_SC_WRITE_TIME, &when, 0);
  kfio_StatCacheFree(&from);
  kfio_StatCacheFree(&to);
  PrintAndFree(sub);
}
