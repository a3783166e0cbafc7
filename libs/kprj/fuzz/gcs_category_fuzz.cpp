// A crafted "GCSCodes" category, as a user may edit the configuration
// file: the bytes are read as the category's configuration text, then the
// category is loaded as the geographic system code table loads it. Each
// input starts from an empty class: the change lists and devices of the
// previous input are freed first, so each input is read on its own.
#include "engine/kprj_pebridge_internal.h"
#include "fuzz_support.h"
#include "kcfg_change_list.h"

#include "kcfg.h"
#include "kerr.h"
#include "kmsc.h"
#include "kpmg.h"

#include <string>

namespace {

const Ktxt_TChar kClass[] = KTXT_T("GCSCodes");

// Reports the rebuild prints are dropped: nothing reads them, and writing
// them out was most of an input's time.
void QuietReport(void *, Kerr_ErrorReport *, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {}

// The configuration database of the process: the class's definitions and
// an empty database folder, and no engine (nothing is built from it).
Kcfg_DeviceClass *Database() {
  static Kcfg_DeviceClass *deviceClass = [] {
    const std::string &root = kprj_fuzz::Folder();
    std::filesystem::create_directories(root + "/devices/GCSCodes");
    std::filesystem::create_directories(root + "/db");
    std::ofstream(root + "/devices/GCSCodes/GCSCodes.pdf")
        << "gcscode : 0 \"GCS\"; datumcode : 0 \"Datum\"; primemcode : 0 \"Meridian\"; unitcode : 0 \"Unit\";";
    for (const char *v : {"TLX_DEVICES_PATH", "OSTRA_DEVICES_PATH"}) ::setenv(v, (root + "/devices").c_str(), 1);
    for (const char *v : {"TLX_CFG_PATH", "OSTRA_CFG_PATH"}) ::setenv(v, (root + "/db").c_str(), 1);
    for (const char *v : {"TLX_PE_LIB", "PE_LIB"}) ::setenv(v, "/nonexistent/libpe.so", 1);
    kerr_SetAltErrorFunction(&QuietReport, nullptr);
    Kerr_ErrorReport *err = nullptr;
    kcfg_Init(&err);
    kerr_DeleteErrorReportEx(&err);
    return kcfg_GetClass(kClass);
  }();
  return deviceClass;
}

// The number of levels of the class (database folders times databases).
int32_t LevelCount(Kcfg_DeviceClass *c) {
  static const int32_t count = [c] {
    int32_t index = 0;
    Kerr_ErrorReport *err = nullptr;
    _kstr_StringList *folders = kcfg_GetDatabaseDirectories(c, &index, &err);
    kerr_DeleteErrorReportEx(&err);
    _kstr_StringList *names = kcfg_GetDatabases(c, &index, &err);
    kerr_DeleteErrorReportEx(&err);
    const int32_t n = (folders ? kstr_StringListCount(folders) : 0) * (names ? kstr_StringListCount(names) : 0);
    kstr_StringListDelete(folders, nullptr);
    kstr_StringListDelete(names, nullptr);
    return n;
  }();
  return count;
}

// Back to the class as it was before any input: no changes at any level
// and no devices. Deleting devices through changes is not enough: a change
// that sets a field of a device the input never declared stays in the list
// (it may apply once the device exists), no query lists its device, and
// every later save and rebuild walks it again.
void Reset(Kcfg_DeviceClass *c) {
  for (int32_t level = 0; level < LevelCount(c); ++level) {
    Kcfg_ChangeList *&list = c->changeLists[level];
    if (!list) continue;
    for (Kcfg_Change &change : list->changes) {
      kmsc_HeapFree(change.first);
      kmsc_HeapFree(change.second);
      if (change.type == KCFG_CHANGE_SET && change.valueKind == 1) kmsc_HeapFree(change.value.text);
    }
    delete list;
    list = nullptr;
  }
  kpmg_FreeCategoryList(&c->devices, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Kcfg_DeviceClass *c = Database();
  if (!c) return 0;
  Reset(c);
  Kerr_ErrorReport *err = nullptr;

  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size; ++i)
    if (data[i]) text += static_cast<Ktxt_TChar>(data[i]);
  kcfg_PrfParse(3, text.c_str(), c, &err);
  kerr_DeleteErrorReportEx(&err);
  // Consolidated, written and the class rebuilt from it.
  Kerr_ErrorReport *saved = kcfg_SaveChangeList(c, nullptr, &err);
  if (saved != err) kerr_DeleteErrorReportEx(&saved);
  kerr_DeleteErrorReportEx(&err);

  int32_t count = 0;
  int32_t *rows = kprj_PEGCSTableRead(&count);
  kmsc_HeapFree(rows);
  return 0;
}
