// What the units tests share: a unit's scale and offset (the first linear
// coefficient and constant of its transform to the standard unit), a
// parsed chain freed at the end, and names in the build's text.
#pragma once

#include "kcvt.h"
#include "test_support.h"

#include <string>

namespace units_test {

inline double Scale(const Kcvt_Unit *u) { return *reinterpret_cast<const double *>(u->toStd->polycoefmtx->data); }
inline double Offset(const Kcvt_Unit *u) { return *reinterpret_cast<const double *>(u->toStd->polycoefvector->data); }

inline basalt_test::TString T(const char *s) {
  basalt_test::TString out;
  for (; *s; ++s) out += static_cast<Ktxt_TChar>(*s);
  return out;
}

// A parsed chain, freed at the end.
struct Chain {
  Kcvt_Unit *head = nullptr;
  Chain() = default;
  explicit Chain(Kcvt_Unit *h) : head(h) {}
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;
  ~Chain() {
    kcvt_UnitListFree(head);
    kcvt_UnitFree(&head);
  }
  const Kcvt_Unit *Find(const std::string &name) const {
    for (const Kcvt_Unit *u = head; u; u = u->next)
      if (basalt_test::Narrow(u->name) == name) return u;
    return nullptr;
  }
  int Count() const {
    int n = 0;
    for (const Kcvt_Unit *u = head; u; u = u->next) ++n;
    return n;
  }
};

}  // namespace units_test
