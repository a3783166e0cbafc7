// Helpers of the CRS factory tests: records of each projection kind, the
// process-wide factory, and the library texts of the catalogue fixtures.
#ifndef MERIDANE_CRSFACTORY_TEST_SUPPORT_H
#define MERIDANE_CRSFACTORY_TEST_SUPPORT_H

#include "meridane_test_support.h"

#include <meridane/CRSFactory.h>

#include <datumline/Matrix.h>

#include <kmsc.h>
#include <kprj/kprj_records.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>

namespace crsfactory_test {

using meridane_test::ElevationHolder;
using meridane_test::ProjectionHolder;

inline std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }
inline std::string N(const std::u16string &s) { return meridane_test::Narrow16(s); }

inline kprj::CRSFactory &Factory() { return kprj::CRSFactory::Instance(); }

// The message of the exception f throws, or "<nothing thrown>".
inline std::string ThrownText(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "<nothing thrown>";
}

struct ParametersOwner {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  ~ParametersOwner() { kprj_ProParametersFree(&p); }
};

// A new map projection of the parameters (type, number, values, engine or
// program text) on WGS 84.
inline ProjectionHolder Projection(int32_t type, int32_t number, const std::vector<double> &values,
                                   const std::string &exeName = std::string()) {
  ParametersOwner params;
  params.p->proType = type;
  params.p->proNumber = number;
  kprj_DblArrayCreate(static_cast<int32_t>(values.size()), &params.p->proParams, nullptr);
  for (size_t i = 0; i < values.size(); ++i) params.p->proParams.data[i] = values[i];
  kprj_SpheroidByAxes(6378137.0, 6356752.314245179, params.p->proSpheroid, nullptr);
  if (!exeName.empty()) kprj_CharStrCreate(U(exeName).c_str(), &params.p->proExeName, nullptr);
  basalt_test::ReportHolder err;
  ProjectionHolder object(kprj_ProjectionInit(nullptr, params.p, &err));
  EXPECT_TRUE(object) << err.Joined();
  return ProjectionHolder(object.Release());
}

// Transverse Mercator (native number 9) on a central meridian (radians)
// and a false easting (meters).
inline ProjectionHolder TM(double centralMeridian, double falseEasting = 500000.0) {
  return Projection(KPRJ_INTERNAL, 9, {0, 0, 0.9996, 0, centralMeridian, 0, falseEasting, 0});
}

// A Transverse Mercator no other call of the process has used.
inline ProjectionHolder FreshTM() {
  static std::atomic<int> next{1};
  return TM(2.0 + 1e-5 * next.fetch_add(1));  // apart from the fixed meridians (below 1) of the tests
}

inline const Kprj_ProParameters *Native(const Kprj_MapProjectionEx *p) {
  return static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(p, u"Kprj_ProParameters"));
}

// A native object whose parameters name an outside program. Made from a
// native projection whose record is then marked external, so no outside
// program has to be present.
inline ProjectionHolder External() {
  ProjectionHolder object = TM(0.7);
  auto *parameters = const_cast<Kprj_ProParameters *>(Native(object));
  parameters->proType = KPRJ_EXTERNAL;
  kprj_CharStrCreate(u"outside-program", &parameters->proExeName, nullptr);
  return ProjectionHolder(object.Release());
}

// An object of the projection engine's kind. The CRS library binds no
// engine kind yet, so the object carries a minimal operation table of its
// own: it has no native parameters and cannot be copied by the library.
namespace detail {
inline void FreeEngineObject(void *object) { delete static_cast<int *>(object); }
inline const Kprj_ProjectionMethods kEngineMethods = [] {
  Kprj_ProjectionMethods m{};
  m.freeObject = &FreeEngineObject;
  return m;
}();
}  // namespace detail

inline ProjectionHolder Engine() {
  auto *object = static_cast<Kprj_MapProjectionEx *>(kmsc_HeapMalloc(sizeof(Kprj_MapProjectionEx)));
  *object = Kprj_MapProjectionEx{};
  object->kindName = kprj_KindNamePE;
  object->methods = &detail::kEngineMethods;
  object->kindObject = object->projection = new int(0);
  return ProjectionHolder(object);
}

inline kprj::ICRSFactory::MatrixPtr Matrix(int rows, int columns, std::vector<double> elements) {
  return kprj::ICRSFactory::MatrixPtr(new datumline::Matrix(rows, columns, std::move(elements)));
}

// The number component of a transient code (the one after the kind or
// "Derived" folder); -1 when there is none.
inline long NumberOf(const std::u16string &code) {
  for (const char16_t *folder : {u"Coordinate Systems/", u"Derived/"}) {
    const size_t at = code.rfind(folder);
    if (at == std::u16string::npos) continue;
    std::string digits;
    for (size_t i = at + std::char_traits<char16_t>::length(folder);
         i < code.size() && code[i] >= u'0' && code[i] <= u'9'; ++i)
      digits.push_back(static_cast<char>(code[i]));
    return digits.empty() ? -1 : std::stol(digits);
  }
  return -1;
}

inline const char kGeographicRoot[] =
    "VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems";
inline const char kProjectedRoot[] = "VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems";

// Library texts: a geographic item, a Transverse Mercator item.
inline const std::string kGeoItem = "\"Geo\" {\n INTERNAL 0 \"WGS 84\" \"WGS 84\" 0\n}\n";
inline const std::string kTMItem =
    "\"TM\" {\n INTERNAL 9 \"International 1924\" \"European 1950\" 0\n"
    "  2: 9.9960000000000004E-01  4: 1.5000000000000000E+01\n"
    "  5: 0.0000000000000000E+00  6: 5.0000000000000000E+05\n"
    "  7: 0.0000000000000000E+00 \"feet\"\n}\n";
inline std::string Library(const std::string &title, const std::string &items) {
  return "NAME \"" + title + "\"\n" + items;
}

}  // namespace crsfactory_test

#endif
