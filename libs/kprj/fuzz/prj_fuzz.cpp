// A crafted PRJ file and engine string: the bytes are written as a PRJ
// file and read into native parameters and into a compound map projection
// object with its elevation info, and read as an engine string into a map
// projection object and a compound one, through the engine stand-in.
#include "fuzz_support.h"
#include "kprj/kprj_peprj.h"
#include "kprj/kprj_pestrings.h"

#include "kmsc.h"

#include <string>

namespace {

void Setup() {
  static const bool done = [] {
    const char *pairs[][2] = {{"TLX_PE_LIB", KPRJ_FUZZ_PE_LIB},
                              {"PE_LIB", KPRJ_FUZZ_PE_LIB},
                              {"TLX_ETC_PATH", KPRJ_FUZZ_ETC},
                              {"OSTRA_ETC_PATH", KPRJ_FUZZ_ETC},
                              {"TLX_PROJECTIONS_PATH", KPRJ_FUZZ_TABLES},
                              {"OSTRA_PROJECTIONS_PATH", KPRJ_FUZZ_TABLES},
                              {"OSTRA_DATUMS_PATH", KPRJ_FUZZ_TABLES}};
    for (const auto &p : pairs) ::setenv(p[0], p[1], 0);
    // No geographic code table database: lookups answer nothing.
    const std::string &root = kprj_fuzz::Folder();
    for (const char *v : {"TLX_CFG_PATH", "OSTRA_CFG_PATH"}) ::setenv(v, root.c_str(), 1);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Setup();
  const std::string path = kprj_fuzz::WriteInput("input.prj", data, size);
  const std::basic_string<Ktxt_TChar> file(path.begin(), path.end());

  Kerr_ErrorReport *err = nullptr;
  Kprj_MapInfo *info = kprj_MapInfoCreate(&err);
  kerr_DeleteErrorReportEx(&err);
  if (info) {
    Kprj_ProParameters *p = kprj_PEPrjRead(file.c_str(), info, &err);
    kerr_DeleteErrorReportEx(&err);
    kprj_ProParametersFree(&p);
    kprj_MapInfoFree(&info);
  }
  {
    KerrException frame(__FILE__, "fuzz");
    LegacyHelperTemplate<Kprj_MapProjectionEx> projection;
    LegacyHelperTemplate<Kprj_ElevationInfo> elevation;
    KprjText units;
    kprj_PEPrjReadEx(file.c_str(), projection, elevation, units, frame);
    frame.Clear();
  }

  // The bytes as an engine string (stopping at the first zero).
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size && data[i]; ++i) text += static_cast<Ktxt_TChar>(data[i]);
  Kprj_MapProjectionEx *object = nullptr;
  Ktxt_TChar *unitsText = nullptr;
  kprj_MapProjectionFromPEString(text.c_str(), &object, &unitsText, &err);
  kerr_DeleteErrorReportEx(&err);
  kmsc_HeapFree(unitsText);
  kprj_ProjectionFree(&object);
  Kprj_ElevationInfo *elevation = nullptr;
  unitsText = nullptr;
  kprj_MapProjectionElevationInfoFromPEString(text.c_str(), &object, &elevation, &unitsText);
  kmsc_HeapFree(unitsText);
  kprj_ProjectionFree(&object);
  kprj_ElevationInfoFree(&elevation);
  return 0;
}
