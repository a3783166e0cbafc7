// Small helpers shared by the two sides of a transformation and the pair.
#pragma once

#include "kprj/kprj_projection.h"
#include "kprj/kprj_text.h"

#include "KerrException.h"
#include "kmsc.h"
#include "kstr.h"

#include <cfenv>
#include <exception>
#include <memory>

namespace kprj_pair {

struct HeapFree {
  void operator()(Ktxt_TChar *p) const { kmsc_HeapFree(p); }
};
// An owned toolkit-heap text.
using Heap = std::unique_ptr<Ktxt_TChar, HeapFree>;

inline Ktxt_TChar *Copy(const Ktxt_TChar *text) { return text ? kstr_Duplicate(text) : nullptr; }

// Two nulls are equal, a null and a text are not.
inline bool EqualIgnoringCase(const Ktxt_TChar *a, const Ktxt_TChar *b) {
  if (!a || !b) return a == b;
  return kstr_Eqic(a, b) != 0;
}

inline bool IsNative(const Kprj_MapProjectionEx *object) {
  if (!object || !object->kindName) return false;
  return object->kindName == kprj_KindNameNative || kstr_Eqic(object->kindName, kprj_KindNameNative);
}

inline const Kprj_MapProjection *NativeRecord(const Kprj_MapProjectionEx *object) {
  return IsNative(object) ? static_cast<const Kprj_MapProjection *>(object->projection) : nullptr;
}

// Runs body; whatever it throws is logged in the frame under the number,
// and the frame prints it when it ends. True when nothing was thrown.
template <class Body>
bool Catching(KerrException &frame, long number, Body &&body) {
  try {
    body();
    return true;
  } catch (...) {
    KerrBoundaryCatch(frame, number);
  }
  return false;
}

}  // namespace kprj_pair
