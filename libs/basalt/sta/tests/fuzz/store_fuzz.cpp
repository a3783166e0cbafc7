// Opens crafted bytes as a container file and reads every statistics result
// it may hold: for each node, the statistics (own and inherited), excluded
// values, skip factors and covariance (beside the node and by its name); for
// each descriptor table, the histogram with its excluded values, the colour
// tables one by one and as a stack, the contrast table and the class names.
#include "fuzz_input_file.h"
#include "fuzz_quiet_reports.h"
#include "kdsc_table.h"
#include "kgda.h"
#include "khfa.h"
#include "kmsc.h"
#include "ksta.h"
#include "ksta_histogram_column.h"
#include "ksta_store.h"
#include "ksta_tables.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Folder() { return fuzz_support::Folder("/tmp/sta-fuzz-"); }

void *Init() {
  static intptr_t init[7] = {};
  return init;
}

void Drop(Kerr_ErrorReport **err) { kerr_DeleteErrorReportEx(err); }

// The paths of the first 16 nodes of the tree in pre-order. Each is read
// by its path a dozen times over; on a campaign's corpus 64 nodes reached
// no more code than 16 and took most of an input's time.
std::vector<std::u16string> NodePaths(Khfa_File *file) {
  std::vector<std::u16string> paths{u":"};
  Kerr_ErrorReport *err = nullptr;
  khfa_EntrySeek(file, KHFA_SEEK_ROOT, nullptr, &err);
  while (paths.size() < 16 && khfa_EntrySeek(file, KHFA_SEEK_PREORDER, nullptr, &err)) {
    char16_t *path = khfa_CurrentEntryPath(file, &err);
    if (!path) break;
    paths.emplace_back(path);
    kmsc_HeapFree(path);
  }
  Drop(&err);
  return paths;
}

std::vector<std::u16string> TablePaths(Khfa_File *file) {
  std::vector<std::u16string> paths;
  Kerr_ErrorReport *err = nullptr;
  if (_kstr_StringList *list = khfa_ObjectList(file, u":", nullptr, u"Kdsc_Table", &err)) {
    for (int32_t i = 0; i < list->count && i < 32; ++i)
      if (list->strings[i]) paths.emplace_back(list->strings[i]);
    kstr_StringListDelete(list, nullptr);
  }
  Drop(&err);
  return paths;
}

void ReadNode(Khfa_File *file, const char16_t *path) {
  Kerr_ErrorReport *err = nullptr;
  for (int inherit = 0; inherit < 2; ++inherit) {
    ksta_StatisticsDelete(ksta_StatisticsRead(file, path, nullptr, inherit, &err), nullptr);
    Drop(&err);
    ksta_StatisticsGetTimeStamp(file, path, inherit, &err);
    Drop(&err);
    kgda_BaseDataDelete(ksta_StatisticsAreValuesExcluded(file, path, inherit, &err), nullptr);
    Drop(&err);
  }
  int x = 0, y = 0;
  ksta_StatisticsGetSkipFactors(file, path, &x, &y, &err);
  Drop(&err);
  kgda_BaseDataDelete(ksta_CovarianceRead(file, path, nullptr, &err), nullptr);
  Drop(&err);
  kgda_BaseDataDelete(ksta_CovarianceReadByName(file, path, nullptr, &err), nullptr);
  Drop(&err);
  kgda_BaseDataDelete(ksta_CovarianceAreValuesExcluded(file, path, &err), nullptr);
  Drop(&err);
  ksta_CovarianceGetTimeStamp(file, path, &err);
  Drop(&err);
}

// Tables with more rows than this are opened but not read.
constexpr int kMaxRows = 1 << 16;

void ReadTable(Khfa_File *file, const char16_t *path) {
  Kerr_ErrorReport *err = nullptr;
  Kdsc_DescriptorTable *table = kdsc_TableOpen(file, nullptr, path, KHFA_SEEK_PATH, &err);
  Drop(&err);
  if (!table) return;
  if (table->rowCount <= kMaxRows) {
    const int rows = table->rowCount;
    ksta_HistogramDelete(ksta_HistogramReadIfPresent(table, nullptr, 0, -1, &err), nullptr);
    Drop(&err);
    ksta_HistogramDelete(ksta_HistogramRead(table, nullptr, rows > 10 ? 10 : 0, -1, &err), nullptr);
    Drop(&err);
    kgda_BaseDataDelete(ksta_HistogramAreValuesExcluded(table, &err), nullptr);
    Drop(&err);
    ksta_HistogramGetTimeStamp(table, &err);
    Drop(&err);
    for (int component = 0; component < 4; ++component) {
      ksta_ColorTableDelete(ksta_ColorTableReadIfPresent(table, nullptr, component, 0, rows, &err), nullptr);
      Drop(&err);
    }
    ksta_ColorTableStackDelete(ksta_ColorTableStackRead(table, nullptr, 0, rows, &err), nullptr);
    Drop(&err);
    ksta_ContrastTableDelete(ksta_ContrastTableRead(table, nullptr, 0, rows, &err), nullptr);
    Drop(&err);
    ksta_ClassNamesDelete(ksta_ClassNamesRead(table, nullptr, 0, rows, &err), nullptr);
    Drop(&err);
  }
  kdsc_TableClose(table, &err);
  Drop(&err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::QuietReports();
  const std::string path = Folder() + "/input.img";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  const std::u16string name(path.begin(), path.end());
  Kerr_ErrorReport *err = nullptr;
  Khfa_File *file = khfa_FileOpen(name.c_str(), u"r", Init(), &err);
  Drop(&err);
  if (file) {
    for (const std::u16string &node : NodePaths(file)) ReadNode(file, node.c_str());
    for (const std::u16string &table : TablePaths(file)) ReadTable(file, table.c_str());
    khfa_FileClose(file, &err);
    Drop(&err);
  }
  ::unlink(path.c_str());
  return 0;
}
