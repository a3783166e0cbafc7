// The frame every native projection is built on: the initialiser's steps,
// the conversions' checks, NaN rule and stopping, the copy of the parameter
// block and the comparison of parameter records. A projection supplies a
// traits class and gets its five (or seven) operations from the templates
// below, so the checks and messages cannot drift between projections.
//
// A traits class P provides:
//   using Block = ...;                       plain struct of doubles
//   static constexpr int32_t kNumber;        projection number
//   static constexpr int32_t kMinCount;      minimum parameter count
//   static constexpr bool kHasCheck;         Fill can fail (report number 4)
//   static constexpr int32_t kCompared[];    indices compared by Equal
//   static const Ktxt_TChar *const kInit, *const kFromLL, *const kToLL,
//                            *const kCopy, *const kEqual;  report names
//   static bool Fill(const Kprj_ProParameters &, const Kprj_Spheroid &, Block &, Kerr_ErrorReport **err);
//   static Step Forward(const Block &, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err);
//   static Step Inverse(const Block &, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err);
//   (Forward and Inverse may take the point's index as a last int32_t.)
// Optionally:
//   static bool PreCheck(const Kprj_ProParameters &, Kerr_ErrorReport **err);
//                                            a check before the block is made
//                                            (number 3; block, copy and record
//                                            become 4, 5 and 6)
//   static constexpr Reports kReports;       numbers and texts of its own
//   static bool SameParameters(const Kprj_DblArray &, const Kprj_DblArray &);
//                                            in place of the kCompared rule
//   static constexpr bool kNoEqual = true;   no parameters-equal operation
//   static Derived Prepare(const Block &);   values derived once per
//                                            conversion call, handed to
//                                            Forward and Inverse
//   Forward/Inverse with a last argument `long index` (the zero-based
//                                            index of the point, for
//                                            reports that name it)
// and, for a projection with a 3D form, kHas3D = true with
//   static Step Forward3D(const Block &, double lon, double lat, double h, Kprj_Point &out, double &hout, ...);
//   static Step Inverse3D(const Block &, double x, double y, double z, Kprj_Point &out, double &hout, ...);
//
// Forward/Inverse get the point's inputs as values, so one array may serve
// as input and output. Step::Missed writes (NaN, NaN) and goes on;
// Step::Stop leaves the report in the slot and ends the conversion (the
// callee may have written part of the failing point as the rule allows).
#pragma once

#include "kprj/kprj_projection.h"
#include "kprj_report.h"

#include "kmsc.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kprj_contract {

enum class Step { Done, Missed, Stop };

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// e² of a spheroid: eSquared above 1 holds the semi-minor axis instead.
inline double EccentricitySquared(const Kprj_Spheroid &s) {
  if (s.eSquared > 1.0) {
    const double r = s.eSquared / s.a;
    return 1.0 - r * r;
  }
  return s.eSquared <= 0.0 ? 0.0 : s.eSquared;
}

// The report a conversion leaves when an iterative latitude function
// fails: the function's name in the message, its report as cause.
inline Step LatitudeFunctionFailed(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number,
                                   Kerr_ErrorReport *cause, const Ktxt_TChar *callee) {
  kprj_report::Fail(err, function, number, cause, KTXT_T("Error returned from %s"), callee);
  return Step::Stop;
}

// The numbers and texts of a projection's common reports. The checks of a
// conversion take three numbers from its first.
struct Reports {
  int32_t initNull = 1, initCount = 2, initBlock = 3, initCopy = 4, initRecord = 5;
  const Ktxt_TChar *initCopyText = KTXT_T("Error returned from kprj_ProParametersCopy");
  const Ktxt_TChar *initRecordText = KTXT_T("Error returned from kprj_ProjectionCreate");
  int32_t forwardFirst = 1, inverseFirst = 1;
  // The distance between the numbers of a conversion's three checks.
  int32_t checkStep = 1;
  // The forward conversion checks its output array before its input.
  bool forwardOutputFirst = false;
  int32_t copyNull = 1, copyBlock = 2;
  const Ktxt_TChar *copyBlockText = KTXT_T("Error returned from kprj_ParametersCreate");
  int32_t equalNull = 1, equalCount = 2, equalSpheroid = 6;
  const Ktxt_TChar *equalNullText = KTXT_T("Invalid input parmArray");
  const Ktxt_TChar *equalCountText = KTXT_T("Too few parameters in input parmArray");
  // Spheroids found different give 0 without a report even when the
  // comparison left one; only equal spheroids with a report are reported.
  bool spheroidReportOnlyWhenEqual = false;
};

template <class P>
constexpr bool HasPreCheck() {
  return requires(const Kprj_ProParameters &p, Kerr_ErrorReport **e) { P::PreCheck(p, e); };
}

template <class P>
constexpr Reports ReportsOf() {
  if constexpr (requires { P::kReports; }) {
    return P::kReports;
  } else {
    Reports r;
    if constexpr (HasPreCheck<P>()) {
      r.initBlock = 4;
      r.initCopy = 5;
      r.initRecord = 6;
    } else if constexpr (P::kHasCheck) {
      r.initCopy = 5;
      r.initRecord = 6;
    }
    return r;
  }
}

template <class P>
constexpr bool Has3D() {
  if constexpr (requires { P::kHas3D; }) return P::kHas3D;
  return false;
}

// ---- Conversions ----

template <class P, bool kForward>
bool CheckConversion(const void *block, const void *in, const void *out, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = kForward ? P::kFromLL : P::kToLL;
  const Ktxt_TChar *inText = kForward ? KTXT_T("Invalid input geog points") : KTXT_T("Invalid input projected points");
  const Ktxt_TChar *outText = kForward ? KTXT_T("Invalid input projected points") : KTXT_T("Invalid input geog points");
  constexpr Reports r = ReportsOf<P>();
  const int32_t first = kForward ? r.forwardFirst : r.inverseFirst;
  const int32_t second = first + r.checkStep, third = second + r.checkStep;
  if (!block) return kprj_report::Fail(err, fn, first, nullptr, KTXT_T("Invalid input parameters"));
  if (kForward && r.forwardOutputFirst) {
    if (!out) return kprj_report::Fail(err, fn, second, nullptr, outText);
    if (!in) return kprj_report::Fail(err, fn, third, nullptr, inText);
    return true;
  }
  if (!in) return kprj_report::Fail(err, fn, second, nullptr, inText);
  if (!out) return kprj_report::Fail(err, fn, third, nullptr, outText);
  return true;
}

// The values a conversion works with: the block, or what the projection's
// Prepare derives from it once per call.
template <class P>
auto Prepared(const typename P::Block &b) {
  if constexpr (requires { P::Prepare(b); }) return P::Prepare(b);
  else return b;
}

// One point through the projection's Forward or Inverse; a projection
// whose reports name the failing point takes its index as a last argument.
template <class P, bool kForward, class B>
Step ConvertPoint(const B &b, double u, double v, Kprj_Point &out, int32_t index, Kerr_ErrorReport **err) {
  if constexpr (kForward) {
    if constexpr (requires { P::Forward(b, u, v, out, err, index); }) return P::Forward(b, u, v, out, err, index);
    else return P::Forward(b, u, v, out, err);
  } else {
    if constexpr (requires { P::Inverse(b, u, v, out, err, index); }) return P::Inverse(b, u, v, out, err, index);
    else return P::Inverse(b, u, v, out, err);
  }
}

template <class P, bool kForward>
void Convert(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!CheckConversion<P, kForward>(block, in, out, err)) return;
  const auto b = Prepared<P>(*static_cast<const typename P::Block *>(block));
  for (int32_t i = 0; i < count; ++i) {
    const double u = in[i].x, v = in[i].y;
    if (std::isnan(u) || std::isnan(v)) {
      out[i].x = out[i].y = kNaN;
      continue;
    }
    const Step step = ConvertPoint<P, kForward>(b, u, v, out[i], i, err);
    if (step == Step::Stop) return;
    if (step == Step::Missed) out[i].x = out[i].y = kNaN;
  }
}

template <class P, bool kForward>
void Convert3D(const Kprj_Point *in, const double *heightsIn, void *block, Kprj_Point *out, double *heightsOut,
               int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!CheckConversion<P, kForward>(block, in, out, err)) return;
  const typename P::Block b = *static_cast<const typename P::Block *>(block);
  for (int32_t i = 0; i < count; ++i) {
    const double u = in[i].x, v = in[i].y, h = heightsIn ? heightsIn[i] : 0.0;
    if (std::isnan(u) || std::isnan(v)) {
      out[i].x = out[i].y = kNaN;
      if (heightsOut) heightsOut[i] = kNaN;
      continue;
    }
    double hout = 0.0;
    const Step step =
        kForward ? P::Forward3D(b, u, v, h, out[i], hout, err) : P::Inverse3D(b, u, v, h, out[i], hout, err);
    if (step == Step::Stop) return;
    if (step == Step::Missed) {
      out[i].x = out[i].y = kNaN;
      hout = kNaN;
    }
    if (heightsOut) heightsOut[i] = hout;
  }
}

template <class P>
void FromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  Convert<P, true>(in, block, out, count, err);
}
template <class P>
void ToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  Convert<P, false>(in, block, out, count, err);
}
template <class P>
void FromLL3D(const Kprj_Point *in, const double *hin, void *block, Kprj_Point *out, double *hout, int32_t count,
              Kerr_ErrorReport **err) {
  Convert3D<P, true>(in, hin, block, out, hout, count, err);
}
template <class P>
void ToLL3D(const Kprj_Point *in, const double *hin, void *block, Kprj_Point *out, double *hout, int32_t count,
            Kerr_ErrorReport **err) {
  Convert3D<P, false>(in, hin, block, out, hout, count, err);
}

// ---- Copy of the parameter block ----

template <class P>
void *CopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  constexpr Reports r = ReportsOf<P>();
  if (err) *err = nullptr;
  if (!source) {
    kprj_report::Fail(err, P::kCopy, r.copyNull, nullptr, KTXT_T("Invalid input parameters"));
    return target;
  }
  if (target) kmsc_HeapFree(target);
  kprj_report::Slot sub;
  void *block = kprj_ParametersCreate(sizeof(typename P::Block), sub.slot());
  if (!block) {
    kprj_report::Fail(err, P::kCopy, r.copyBlock, sub.release(), r.copyBlockText);
    return nullptr;
  }
  std::memcpy(block, source, sizeof(typename P::Block));
  return block;
}

// ---- Comparison of parameter records ----

// The last step of a comparison: the two spheroids.
inline int32_t SpheroidsStep(const Ktxt_TChar *function, const Reports &r, const Kprj_ProParameters &a,
                             const Kprj_ProParameters &b, Kerr_ErrorReport **err) {
  kprj_report::Slot sub;
  const int32_t equal = kprj_SpheroidsEqual(a.proSpheroid, b.proSpheroid, sub.slot());
  if (r.spheroidReportOnlyWhenEqual) {
    if (!equal) return 0;
    if (!sub) return 1;
  } else if (equal) {
    return 1;
  }
  if (sub)
    kprj_report::Fail(err, function, r.equalSpheroid, sub.release(), KTXT_T("Error returned from kprj_SpheroidsEqual"));
  return 0;
}

template <class P>
int32_t ProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b, Kerr_ErrorReport **err) {
  constexpr Reports r = ReportsOf<P>();
  if (err) *err = nullptr;
  if (!a || !b) return kprj_report::Fail(err, P::kEqual, r.equalNull, nullptr, r.equalNullText), 0;
  if (a->proType != KPRJ_INTERNAL || b->proType != KPRJ_INTERNAL || a->proNumber != P::kNumber ||
      b->proNumber != P::kNumber)
    return 0;
  if (a->proParams.count < P::kMinCount || b->proParams.count < P::kMinCount)
    return kprj_report::Fail(err, P::kEqual, r.equalCount, nullptr, r.equalCountText), 0;
  if constexpr (requires { P::SameParameters(a->proParams, b->proParams); }) {
    if (!P::SameParameters(a->proParams, b->proParams)) return 0;
  } else {
    for (const int32_t i : P::kCompared)
      if (!(a->proParams.data[i] == b->proParams.data[i])) return 0;
  }
  return SpheroidsStep(P::kEqual, r, *a, *b, err);
}

// ---- Initialiser ----

template <class P>
Kprj_MapProjection *Init(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  using kprj_report::Fail;
  constexpr Reports r = ReportsOf<P>();
  if (err) *err = nullptr;
  // A record without a spheroid cannot be built on: it counts as invalid.
  if (!parameters || !parameters->proSpheroid)
    return Fail(err, P::kInit, r.initNull, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  if (parameters->proParams.count < P::kMinCount)
    return Fail(err, P::kInit, r.initCount, nullptr, KTXT_T("Insufficient projection parameters")), nullptr;
  if constexpr (HasPreCheck<P>())
    if (!P::PreCheck(*parameters, err)) return nullptr;
  kprj_report::Slot sub;
  auto *block = static_cast<typename P::Block *>(kprj_ParametersCreate(sizeof(typename P::Block), sub.slot()));
  if (!block)
    return Fail(err, P::kInit, r.initBlock, sub.release(), KTXT_T("Error returned from kprj_ParametersCreate")),
           nullptr;
  void *blockPointer = block;
  if (!P::Fill(*parameters, *parameters->proSpheroid, *block, err)) {
    kprj_ParametersFree(&blockPointer);
    return nullptr;
  }
  Kprj_ProParameters *copy = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!copy) {
    kprj_ParametersFree(&blockPointer);
    return Fail(err, P::kInit, r.initCopy, sub.release(), r.initCopyText), nullptr;
  }
  Kprj_MapProjection *record = kprj_ProjectionCreate(sub.slot());
  if (!record) {
    kprj_ParametersFree(&blockPointer);
    kprj_ProParametersFree(&copy);
    return Fail(err, P::kInit, r.initRecord, sub.release(), r.initRecordText), nullptr;
  }
  record->proParameters = copy;
  record->parameters = block;
  record->toLL = &ToLL<P>;
  record->fromLL = &FromLL<P>;
  if constexpr (Has3D<P>()) {
    record->toLL3D = &ToLL3D<P>;
    record->fromLL3D = &FromLL3D<P>;
  }
  record->copyParameters = &CopyParameters<P>;
  // A projection without a comparison of its own leaves the slot empty.
  if constexpr (!requires { P::kNoEqual; }) record->proParametersEqual = &ProParametersEqual<P>;
  return record;
}

}  // namespace kprj_contract

// The report names of a traits class whose operations are all named
// kprj_<Name>Init, FromLL, ToLL, CopyParameters and ProParametersEqual.
#define KPRJ_CONTRACT_NAMES(Name)                                                    \
  static constexpr const Ktxt_TChar *kInit = KTXT_T("kprj_" #Name "Init");           \
  static constexpr const Ktxt_TChar *kFromLL = KTXT_T("kprj_" #Name "FromLL");       \
  static constexpr const Ktxt_TChar *kToLL = KTXT_T("kprj_" #Name "ToLL");           \
  static constexpr const Ktxt_TChar *kCopy = KTXT_T("kprj_" #Name "CopyParameters"); \
  static constexpr const Ktxt_TChar *kEqual = KTXT_T("kprj_" #Name "ProParametersEqual");

// The five exported operations kprj_<Name>Init, FromLL, ToLL,
// CopyParameters and ProParametersEqual of a traits class, at file scope.
#define KPRJ_CONTRACT_OPERATIONS(Name, Traits)                                                                     \
  extern "C" Kprj_MapProjection *kprj_##Name##Init(KINT_INITTOOLKITDATA *context,                                  \
                                                   const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) { \
    return kprj_contract::Init<Traits>(context, parameters, err);                                                  \
  }                                                                                                                \
  extern "C" void kprj_##Name##FromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,           \
                                      Kerr_ErrorReport **err) {                                                    \
    kprj_contract::FromLL<Traits>(in, block, out, count, err);                                                     \
  }                                                                                                                \
  extern "C" void kprj_##Name##ToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,             \
                                    Kerr_ErrorReport **err) {                                                      \
    kprj_contract::ToLL<Traits>(in, block, out, count, err);                                                       \
  }                                                                                                                \
  extern "C" void *kprj_##Name##CopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {         \
    return kprj_contract::CopyParameters<Traits>(source, target, err);                                             \
  }                                                                                                                \
  extern "C" int32_t kprj_##Name##ProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,     \
                                                     Kerr_ErrorReport **err) {                                     \
    return kprj_contract::ProParametersEqual<Traits>(a, b, err);                                                   \
  }
