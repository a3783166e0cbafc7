// The listing of a container file: every entry after the root in
// pre-order, indented by its depth, with its time and its object printed
// through its design, and the first rows of descriptor-table columns.
#include "khfa_copy.h"
#include "ktxt_string.h"

#include "kerr_chain.h"
#include "khfa_internal.h"
#include "khfa_list_hook.h"
#include "kmsc.h"
#include "ktim.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

using namespace khfa_impl;

namespace {

std::atomic<ColumnRowsPrinter> gColumnRows{nullptr};

// Entries of this type are descriptor-table columns.
constexpr Ktxt_TChar kColumnType[] = KTXT_T("Kdsc_Column");

using ktxt::TString;

void Indent(int32_t k) {
  for (int32_t i = 0; i < k; ++i) kfio_Fprintf(KFIO_STDOUT, KTXT_T("    "));
}

void PrintObject(Khfa_File *file, int32_t depth) {
  const Khfa_Entry e = *file->currentEntry;
  KMIF_DESIGN *design = file->dictionary ? kmif_DictionarySearchByName(file->dictionary, e.type, nullptr) : nullptr;
  if (!design) {
    Indent(depth - 1);
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("(%s Object)\n"), e.type);
    return;
  }
  void *object = kmif_NewObject(design, nullptr);
  if (!object) return;
  if (e.data != 0 && khfa_FileHostDataRead(file, e.data, design, e.dataSize, object, nullptr) == 0) {
    const void *cursor = object;
    kmif_FprintfDesign(KFIO_STDOUT, 4 * depth - 4, design, KTXT_T(""), -1, &cursor, nullptr);
  }
  kmif_FreeObject(&object, design, nullptr);
}

// For a descriptor-table column: its first rows through the table layer,
// then the current entry back on the column. False (with the report) when
// the column's type cannot be listed, which ends the listing.
bool PrintColumnRows(Khfa_File *file, int32_t depth, Kerr_ErrorReport **err) {
  if (TString(file->currentEntry->type) != kColumnType) return true;
  const ColumnRowsPrinter printer = gColumnRows.load();
  if (!printer) return true;
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> path(khfa_CurrentEntryPath(file, nullptr), &kmsc_HeapFree);
  if (!path) return true;
  const ColumnRowsResult result = printer(file, path.get(), 4 * (depth - 1));
  khfa_EntrySeek(file, KHFA_SEEK_PATH, path.get(), nullptr);
  if (result == ColumnRowsResult::kUnknownType) {
    Put(err, Make(KTXT_T("khfa_ListFile"), 1, 2, nullptr, KTXT_T("Invalid element type for descriptor table column")));
    return false;
  }
  return true;
}

}  // namespace

namespace khfa_impl {

void RegisterColumnRowsPrinter(ColumnRowsPrinter printer) { gColumnRows.store(printer); }

ColumnRowsPrinter RegisteredColumnRowsPrinter() { return gColumnRows.load(); }

}  // namespace khfa_impl

BASALT_API void khfa_ListFile(Khfa_File *file, int32_t nameOnly, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!file || !khfa_EntrySeek(file, KHFA_SEEK_ROOT, nullptr, nullptr)) return;
  Kerr_ErrorReport *sub = nullptr;
  while (khfa_EntrySeek(file, KHFA_SEEK_PREORDER, nullptr, &sub)) {
    const int32_t depth = file->pathDepth;
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
    Indent(depth - 1);
    if (nameOnly) {
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s"), file->currentEntry->name);
    } else {
      std::unique_ptr<Ktxt_TChar, int (*)(void *)> path(khfa_CurrentEntryPath(file, nullptr), &kmsc_HeapFree);
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s"), path ? path.get() : file->currentEntry->name);
    }
    // Seconds, halves away from zero; the time text without its line end.
    const int64_t seconds = static_cast<int64_t>(std::llround(file->currentEntry->modTime));
    TString when = ktim_TimeConvert(&seconds);
    while (!when.empty() && (when.back() == '\n' || when.back() == '\r')) when.pop_back();
    kfio_Fprintf(KFIO_STDOUT, KTXT_T(" (last modified %s)\n"), when.c_str());
    PrintObject(file, depth);
    if (!PrintColumnRows(file, depth, err)) break;
  }
  kerr_DeleteErrorReportEx(&sub);
  kfio_Fprintf(KFIO_STDOUT, nullptr);
}
