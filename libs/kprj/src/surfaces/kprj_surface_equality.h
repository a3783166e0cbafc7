// The equality of the shift surfaces against a surface of their base class:
// the same object, or one of the same kind (as the base class's kind
// getter tells it) and class that the surface's own comparison finds
// equal. The grid surfaces over files compare so by name: both have a name
// and the names are equal ignoring case.
#pragma once

#include "kstr.h"

namespace kprj_surface_equality {

template <class Surface, class Base, class Kind>
bool SameAs(const Surface &self, const Base &other, Kind (Base::*kindOf)() const, Kind kind) {
  if (&self == &other) return true;
  if ((other.*kindOf)() != kind) return false;
  const auto *same = dynamic_cast<const Surface *>(&other);
  return same && self == *same;
}

// The names as the grid surfaces' getters give them (null for no name).
inline bool SameNames(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a && b && kstr_Eqic(a, b); }

}  // namespace kprj_surface_equality
