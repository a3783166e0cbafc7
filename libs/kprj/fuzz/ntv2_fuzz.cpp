// Crafted NTv2 files: the overview and every sub-grid header are checked
// against the file; whatever loads answers lookups, extents and a save
// without reading outside its sub-grids' nodes.
#include "fuzz_support.h"
#include "kprj/NTv2GSB.h"

#include "KerrException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = kprj_fuzz::WriteInput("input.gsb", data, size);
  OstraDatum::NTv2GSB grid(ktxt::twiden(path).c_str());
  double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
  try {
    grid.GetExtent(minLon, minLat, maxLon, maxLat, nullptr);
  } catch (KerrException &e) {
    Kerr_ErrorReport *chain = e.Release();
    kerr_DeleteErrorReportEx(&chain);
    return 0;
  }
  SubGridNodeValues values{};
  for (double fx : {0.0, 0.3, 0.5, 1.0})
    for (double fy : {0.0, 0.7, 1.0})
      grid.GetShiftNodeValues(OstraGeometry::Point2D(minLon + fx * (maxLon - minLon), minLat + fy * (maxLat - minLat)),
                              values, nullptr);
  if (size < (1 << 20)) grid.SaveGridToFile(ktxt::twiden(kprj_fuzz::Folder() + "/saved.gsb").c_str());
  return 0;
}
