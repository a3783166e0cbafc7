// Opens crafted bytes as a container file, then walks the free list
// (total, listing, an allocation and a free) and the dictionary, walks the
// entry tree in pre-order (method 9) reading every object by the design
// its type names in the file's dictionary, seeks each entry again by its
// path, lists the tree and deletes the root's first child. It also walks
// the 64-bit free list (total, listing, an aligned allocation and its
// release) and opens and reads every block cache node read-only, through
// the cache class and through the flat cache functions, and opens each one
// as a record table and reads its records and fields.
#include "fuzz_input_file.h"
#include "fuzz_quiet_reports.h"
#include "khfa.h"
#include "khfa_blockcache.h"
#include "khfa_cache.h"
#include "khfa_space64.h"
#include "khfa_table.h"
#include "kmsc.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The input file lives in a private folder made once per process.
std::string Folder() { return fuzz_support::Folder("/tmp/hfa-fuzz-"); }

void Drop(Kerr_ErrorReport **err) { kerr_DeleteErrorReportEx(err); }

void WalkTree(Khfa_File *file) {
  Kerr_ErrorReport *err = nullptr;
  if (!khfa_EntrySeek(file, 0, nullptr, &err)) return Drop(&err);
  // The first 256 entries in pre-order (every file of the corpus has fewer);
  // a crafted tree that goes on, or loops, was walked up to 200000 steps
  // of seven calls each, most of an input's time for no new code.
  for (int steps = 0; steps < 256 && khfa_EntrySeek(file, 9, nullptr, &err); ++steps) {
    Drop(&err);
    KMIF_DESIGN *design =
        file->dictionary ? kmif_FindDesignByName(file->dictionary, file->currentEntry->type, &err) : nullptr;
    Drop(&err);
    if (design) {
      void *object = kmif_NewObject(design, &err);
      Drop(&err);
      if (object) {
        khfa_ObjectRead(file, nullptr, nullptr, 17, object, design, &err);
        Drop(&err);
        kmif_FreeObject(&object, design, &err);
        Drop(&err);
      }
    }
    void *bytes = nullptr;
    int32_t size = 0;
    khfa_ObjectDataReadIfPresent(file, nullptr, nullptr, 17, &bytes, &size, nullptr, &err);
    Drop(&err);
    kmsc_HeapFree(bytes);
    khfa_EntryPeek(file, 18, nullptr, &err);
    Drop(&err);
    if (Ktxt_TChar *path = khfa_CurrentEntryPath(file, &err)) {
      khfa_EntrySeek(file, 8, path, &err);
      Drop(&err);
      kmsc_HeapFree(path);
    }
    Drop(&err);
  }
  Drop(&err);
  if (_kstr_StringList *list = khfa_ObjectList(file, u":", nullptr, nullptr, &err))
    kstr_StringListDelete(list, nullptr);
  Drop(&err);
  if (khfa_EntrySeek(file, 0, nullptr, &err) && khfa_EntrySeek(file, 5, nullptr, &err)) {
    khfa_EntryDelete(file, &err);
    Drop(&err);
    khfa_EntryWrite(file, 4, u"added", u"T", &err);
  }
  Drop(&err);
}

void Walk64(Khfa_File *file) {
  try {
    khfa::File space(file);
    uint32_t total = 0;
    std::ostringstream listing;
    try {
      space.SizeOfSpace(total);
    } catch (KerrException &) {
    }
    try {
      space.ShowSpace(listing);
    } catch (KerrException &) {
    }
    try {
      int64_t at = 0;
      space.AcquireSpace(64, 4096, at);
      space.ReleaseSpace(64, at);
    } catch (KerrException &) {
    }
  } catch (KerrException &) {
  }
}

void ReadCaches(Khfa_File *file) {
  Kerr_ErrorReport *err = nullptr;
  _kstr_StringList *list = khfa_ObjectList(file, u":", nullptr, u"Khfa_CacheNode", &err);
  Drop(&err);
  if (!list) return;
  std::vector<std::u16string> paths;
  for (int32_t i = 0; i < list->count && i < 64; ++i)
    if (list->strings[i]) paths.emplace_back(list->strings[i]);
  kstr_StringListDelete(list, nullptr);
  for (const std::u16string &path : paths) {
    try {
      KmifDesignT raw;
      const khfa::CacheMode mode = khfa::CacheReadOnly;
      khfa::Cache cache(file, path.c_str(), mode, raw);
      int64_t blocks = 0;
      cache.BlockCount(blocks);
      for (int64_t k = 0; k < blocks && k < 256; ++k) {
        void *data = nullptr;
        try {
          cache.GetBlockReadOnly(k, data);
        } catch (KerrException &) {
        }
      }
      std::vector<unsigned char> bytes(1 << 16);
      for (int round = 0; round < 16 && cache.Read(bytes.data(), static_cast<uint32_t>(bytes.size())); ++round) {
      }
    } catch (KerrException &) {
    }
  }
}

// Opens the node as a record table and reads its records through, field
// by field; the table is freed without writing.
void ReadTable(Khfa_File *file, const std::u16string &spec) {
  Kerr_ErrorReport *err = nullptr;
  Khfa_Table *table = khfa_TableOpen(file, spec.c_str(), 0, &err);
  Drop(&err);
  if (!table) return;
  const int64_t chars = table->structure.length > 0 ? table->structure.length : 1;
  if (chars <= 4096) {
    std::vector<Ktxt_TChar> record(static_cast<size_t>(chars) + 1, 0);
    const int32_t bytes = static_cast<int32_t>(chars * sizeof(Ktxt_TChar));
    for (int round = 0; round < 64 && khfa_TableRecordNext(table, record.data(), bytes, &err) == bytes; ++round) {
      Drop(&err);
      record[static_cast<size_t>(chars)] = 0;
      for (int32_t i = 0; i <= table->structure.count; ++i) {
        kmsc_HeapFree(khfa_GetRecordFieldByIndex(table, i, record.data(), &err));
        Drop(&err);
      }
      if (table->structure.count > 0) {
        const auto *f = static_cast<const Khfa_TableField *>(kdlm_GetAddr(table->structure.fields, 0, nullptr));
        if (f && f->name) {
          khfa_ModifyRecordFieldByName(table, record.data(), f->name, u"12", &err);
          Drop(&err);
        }
      }
    }
    Drop(&err);
  }
  khfa_TableRecordStructureFree(khfa_TableRecordLoad(file, table, 0, &err), nullptr);
  Drop(&err);
  khfa_TableFree(table, &err);
  table->cache = nullptr;
  khfa_TableClose(table, &err);
  Drop(&err);
  kmsc_HeapFree(table);
}

// Opens each node with the flat functions, reads the stream through and
// walks its blocks; the records are freed without writing.
void ReadFlatCaches(Khfa_File *file, const std::u16string &fileName) {
  Kerr_ErrorReport *err = nullptr;
  _kstr_StringList *list = khfa_ObjectList(file, u":", nullptr, u"Khfa_CacheNode", &err);
  Drop(&err);
  if (!list) return;
  std::vector<std::u16string> specs;
  for (int32_t i = 0; i < list->count && i < 64; ++i)
    if (list->strings[i]) specs.push_back(fileName + u"(" + list->strings[i] + u")");
  kstr_StringListDelete(list, nullptr);
  std::vector<unsigned char> bytes(1 << 16);
  for (const std::u16string &spec : specs) {
    Khfa_Cache *cache = khfa_CacheOpen(file, spec.c_str(), 0, &err);
    Drop(&err);
    if (!cache) continue;
    for (int round = 0; round < 16 && khfa_CacheRead(cache, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
         ++round)
      Drop(&err);
    Drop(&err);
    for (int32_t k = 0; k < cache->blockCount && k < 256; ++k) {
      khfa_CacheGetBlock(cache, k, 0, &err);
      Drop(&err);
    }
    khfa_CacheSeek(cache, 0, 2, &err);
    Drop(&err);
    khfa_CacheRootPtr(cache, &err);
    Drop(&err);
    khfa_CacheFree(cache, &err);
    Drop(&err);
    ReadTable(file, spec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::QuietReports();
  const std::string path = Folder() + "/input.img";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  const std::u16string name(path.begin(), path.end());
  static intptr_t init[7] = {};
  Kerr_ErrorReport *err = nullptr;
  khfa_IsHFAFile(name.c_str(), &err);
  kerr_DeleteErrorReportEx(&err);
  Khfa_File *file = khfa_FileOpenWithOptions(name.c_str(), u"r+b", init, &err, 7, 0, 0);
  kerr_DeleteErrorReportEx(&err);
  if (file) {
    khfa_FileFreeSpaceSize(file);
    const uint32_t at = khfa_NextFreePos(file, 24, &err);
    kerr_DeleteErrorReportEx(&err);
    if (at) khfa_FreeSpace(file, at, 24, &err);
    kerr_DeleteErrorReportEx(&err);
    if (file->dictionary) {
      for (const KMIF_DESIGN *d = file->dictionary->first; d; d = d->next) (void)d->fileSize;
    }
    WalkTree(file);
    Walk64(file);
    ReadCaches(file);
    ReadFlatCaches(file, name);
    khfa_FileClose(file, &err);
    kerr_DeleteErrorReportEx(&err);
  }
  ::unlink(path.c_str());
  return 0;
}
