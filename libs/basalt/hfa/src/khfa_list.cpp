// The listing of a container file: every entry after the root in
// pre-order, indented by its depth, with its time and its object printed
// through its design.
#include "khfa_copy.h"

#include "kerr_chain.h"
#include "khfa_internal.h"
#include "kmsc.h"
#include "ktim.h"

#include <cmath>
#include <memory>
#include <string>

using namespace khfa_impl;

namespace {

using TString = std::basic_string<Ktxt_TChar>;

void Indent(int32_t k) {
  for (int32_t i = 0; i < k; ++i) kfio_Fprintf(KFIO_STDOUT, KTXT_T("    "));
}

void PrintObject(Khfa_File *file, int32_t depth) {
  const Khfa_Entry e = *file->currentEntry;
  KMIF_DESIGN *design =
      file->dictionary ? kmif_DictionarySearchByName(file->dictionary, e.type, nullptr) : nullptr;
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

}  // namespace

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
  }
  kerr_DeleteErrorReportEx(&sub);
  kfio_Fprintf(KFIO_STDOUT, nullptr);
}
