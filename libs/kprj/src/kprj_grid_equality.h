// The equality of the grid surfaces over files: two surfaces are equal when
// they are the same object or both have a name and the names are equal
// ignoring case; against any raster surface, when it is one of the same
// grid type and class and equal so.
#pragma once

#include "kstr.h"

namespace kprj_grid_equality {

// The names as the surfaces' getters give them (null for no name).
inline bool SameNames(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a && b && kstr_Eqic(a, b); }

template <class Surface, class Raster, class GridType>
bool SameAsRaster(const Surface &self, const Raster &other, GridType type) {
  if (&self == &other) return true;
  if (other.GetDatumGridType() != type) return false;
  const auto *same = dynamic_cast<const Surface *>(&other);
  return same && self == *same;
}

}  // namespace kprj_grid_equality
