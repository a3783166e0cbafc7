// Crafted .bin grids: the header is checked against the file, and whatever
// loads answers lookups in both resampling methods without reading outside
// the file or allocating beyond it.
#include "fuzz_support.h"
#include "kprj/BinGridSurface.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = kprj_fuzz::WriteInput("input.bin", data, size);
  OstraDatum::BinGridSurface surface(ktxt::twiden(path).c_str());
  if (!surface.IsHeaderLoaded()) return 0;
  const OstraGeometry::BoundingBox &e = surface.getExtent();
  constexpr double kDeg = 57.29577951308232;
  std::vector<OstraGeometry::Point2D> points;
  for (double fx : {0.0, 0.37, 0.5, 0.99, 1.0})
    for (double fy : {0.0, 0.61, 1.0})
      points.emplace_back((e.getXMin() + fx * (e.getXMax() - e.getXMin())) / kDeg,
                          (e.getYMin() + fy * (e.getYMax() - e.getYMin())) / kDeg);
  std::vector<double> values(points.size());
  std::unique_ptr<bool[]> valid(new bool[points.size()]);
  for (ResampleMethodType method : {RESAMPLE_BILINEAR, RESAMPLE_BICUBIC}) {
    surface.setResampleMethod(method);
    double value = 0;
    for (const auto &p : points) surface.GetShiftValue(p, value);
    surface.GetShiftValues(static_cast<int32_t>(points.size()), points.data(), values.data(), valid.get());
  }
  return 0;
}
