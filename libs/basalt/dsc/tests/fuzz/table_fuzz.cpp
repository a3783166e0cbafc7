// Opens crafted bytes as a container file and works every descriptor table
// in it: first as descriptor tables (opens each with its stored bin
// function, lists its columns, reads each whole as a descriptor stack and
// gets the table's time), then through the table format: opens the table,
// lists and opens its columns, reads their rows and times, grows and
// shrinks the table on a copy of the input, then carries every column node
// to a second file by both routes (the block copy and the column object).
#include "fuzz_input_file.h"
#include "fuzz_quiet_reports.h"
#include "kdsc_hfa.h"
#include "kdsc_table.h"
#include "khfa.h"
#include "kmsc.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The input file lives in a private folder made once per process.
std::string Folder() { return fuzz_support::Folder("/tmp/dsc-fuzz-"); }

void *Init() {
  static intptr_t init[7] = {};
  return init;
}

void Drop(Kerr_ErrorReport **err) { kerr_DeleteErrorReportEx(err); }

std::vector<std::u16string> Paths(Khfa_File *file, const char16_t *type) {
  std::vector<std::u16string> paths;
  Kerr_ErrorReport *err = nullptr;
  if (_kstr_StringList *list = khfa_ObjectList(file, u":", nullptr, type, &err)) {
    for (int32_t i = 0; i < list->count && i < 64; ++i)
      if (list->strings[i]) paths.emplace_back(list->strings[i]);
    kstr_StringListDelete(list, nullptr);
  }
  Drop(&err);
  return paths;
}

void ReadColumn(void *column, int type, int rows) {
  const int count = rows < 512 ? rows : 512;
  if (count <= 0) return;
  if (type == KDSC_COLUMN_STRING) {
    std::vector<char16_t *> texts(static_cast<size_t>(count), nullptr);
    if (kdsc_HFAColumnDataRead(column, rows - count, count, texts.data()) == 0)
      for (char16_t *t : texts) kmsc_HeapFree(t);
  } else {
    std::vector<double> values(static_cast<size_t>(count) * 2);
    kdsc_HFAColumnDataRead(column, rows - count, count, values.data());
  }
}

// Tables whose rows would make larger stacks than this are only opened.
constexpr int kMaxStackRows = 1 << 16;

void ReadDescriptorTables(Khfa_File *file) {
  for (const std::u16string &path : Paths(file, u"Kdsc_Table")) {
    Kerr_ErrorReport *err = nullptr;
    Kdsc_DescriptorTable *table = kdsc_TableOpen(file, nullptr, path.c_str(), 8, &err);
    Drop(&err);
    if (!table) continue;
    if (table->rowCount <= kMaxStackRows) {
      if (_kstr_StringList *names = kdsc_TableListColumns(table, &err)) {
        for (int32_t i = 0; i < names->count && i < 32; ++i) {
          Kgda_BaseDataStack *stack = kdsc_DescriptorStackRead(table, names->strings[i], nullptr, &err);
          Drop(&err);
          if (!stack) continue;
          if (stack->numlayers > 0 && stack->layers[0]) kdsc_BinFunctionDelete(stack->layers[0]->binFunction, nullptr);
          kgda_BaseDataStackDelete(stack, nullptr);
        }
        kstr_StringListDelete(names, nullptr);
      }
      Drop(&err);
      kdsc_TableModTimeGet(table, &err);
      Drop(&err);
    }
    kdsc_TableClose(table, &err);
    Drop(&err);
  }
}

void WorkTables(Khfa_File *file, bool resize) {
  for (const std::u16string &path : Paths(file, u"Kdsc_Table")) {
    void *table = nullptr;
    int rows = 0;
    if (kdsc_HFATableOpen(file, path.c_str(), &rows, &table) != 0 || !table) continue;
    int count = 0;
    char16_t **names = nullptr;
    if (kdsc_HFATableColumnNamesGet(table, &count, &names) == 0) {
      for (int i = 0; i < count && i < 32; ++i) {
        void *column = nullptr;
        int type = 0, chars = 0;
        if (kdsc_HFAColumnOpen(table, names[i], &type, &chars, &column) == 0 && column) {
          ReadColumn(column, type, rows);
          int64_t time = 0;
          kdsc_HFAColumnModTimeGet(column, &time);
          kdsc_HFAColumnClose(column);
        }
      }
      for (int i = 0; i < count; ++i) kmsc_HeapFree(names[i]);
      kmsc_HeapFree(names);
    }
    if (resize && rows < 100000) {
      kdsc_HFATableRowCountSet(table, rows + 3);
      kdsc_HFATableRowCountSet(table, rows / 2);
    }
    kdsc_HFATableClose(table);
  }
}

void Transport(Khfa_File *file, Khfa_File *other) {
  Kerr_ErrorReport *err = nullptr;
  for (const std::u16string &path : Paths(file, u"Kdsc_Column")) {
    if (!khfa_EntrySeek(file, 8, path.c_str(), &err)) {
      Drop(&err);
      continue;
    }
    KMIF_DESIGN *design = nullptr;
    Kdsc_HFA_Column *object = kdsc_HFAColumnAndMIFDataRead(file, &design, &err);
    Drop(&err);
    if (!object) continue;
    khfa_EntrySeek(other, 0, nullptr, &err);
    Drop(&err);
    if (khfa_EntryWrite(other, 4, u"c", u"Placeholder", &err)) {
      kdsc_HFAColumnAndMIFDataWrite(other, object, design, &err);
      Drop(&err);
      // The written node as a host's copy: its block copied once more.
      if (khfa_EntrySeek(file, 8, path.c_str(), &err)) {
        Drop(&err);
        kdsc_HFAColumnDataCopy(file, other, &err);
      }
    }
    Drop(&err);
    void *raw = object;
    kmif_ObjectFree(&raw, design, nullptr);
    kmif_DesignDestroy(design);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::QuietReports();
  const std::string path = Folder() + "/input.img";
  const std::string otherPath = Folder() + "/other.img";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  const std::u16string name(path.begin(), path.end());
  const std::u16string otherName(otherPath.begin(), otherPath.end());
  Kerr_ErrorReport *err = nullptr;
  Khfa_File *file = khfa_FileOpenWithOptions(name.c_str(), u"r+b", Init(), &err, 7, 0, 0);
  Drop(&err);
  if (file) {
    ReadDescriptorTables(file);
    WorkTables(file, false);
    if (Khfa_File *other = khfa_FileCreate(otherName.c_str(), Init(), &err)) {
      Transport(file, other);
      khfa_FileClose(other, &err);
    }
    Drop(&err);
    WorkTables(file, true);
    khfa_FileClose(file, &err);
    Drop(&err);
  }
  ::unlink(path.c_str());
  ::unlink(otherPath.c_str());
  return 0;
}
