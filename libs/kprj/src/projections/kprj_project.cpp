// Projecting points between two map projection objects and between one
// object and geographic coordinates, with and without units; ground sizes;
// unit names and default units; the angle of grid north; map projection
// objects with their units.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj_report.h"

#include "KerrException.h"
#include "kmsc.h"
#include "kstr.h"

#include <cmath>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

constexpr double kTwoPi = 6.283185307179586;
// One degree in radians, the step in latitude that kprj_ComputeNorthAngleFromXAxis takes towards
// its neighbour point.
constexpr double kOneDegree = 0.017453292519943295;

// Two null names count as equal, one null name as different.
bool SameKind(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a == b || (a && b && ktxt_Text_strcmp(a, b) == 0); }

// Geographic means internal type and number 0 together. The functions with units rely on this to
// choose between radians and meters.
bool IsGeographicRecord(const Kprj_ProParameters *p) { return p && p->proType == KPRJ_INTERNAL && p->proNumber == 0; }

// A report that keeps the severity of its cause.
void Wrap(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
          const Ktxt_TChar *message) {
  // The cause belongs to this function once passed in, so without a slot to put it in it has to be
  // deleted here.
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return;
  }
  // A cause of severity 1 leaves the wrapper as severity 1; with no cause to copy from, 2 is used.
  const int32_t severity = cause ? cause->severity : 2;
  Kerr_ErrorReport *r = kerr_CreateErrorReport(function, number, severity, cause, KTXT_T("%s"), message);
  // When the new report could not be made, nothing has taken over the cause, so it is deleted and
  // the caller's slot receives null.
  if (!r) kerr_DeleteErrorReportEx(&cause);
  *err = r;
}

// Severity 1 sets these apart from the 2 that Wrap uses by default. The slot is overwritten
// without a look, so callers clear it first.
void Warn(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, const Ktxt_TChar *message) {
  if (err) *err = kerr_CreateErrorReport(function, number, 1, nullptr, KTXT_T("%s"), message);
}

}  // namespace

// ---- Between two map projection objects ----

extern "C" Kprj_Point *kprj_Project(const Kprj_Point *in, const Kprj_MapProjectionEx *source, Kprj_Point *out,
                                    const Kprj_MapProjectionEx *target, int32_t count, Kerr_ErrorReport **err) {
  // Equal systems are just copied. Otherwise the points go from source to geographic coordinates,
  // through the datum shift, and on to the target, with one result array carrying them through the
  // three stages.
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_Project");
  if (err) *err = nullptr;
  Slot sub;
  const int32_t equal = kprj_MapProjectionEqual(source, target, sub.slot());
  // The failure paths return out, which may be the caller's non-null array, so success has to be
  // judged by the report and not by the returned pointer.
  if (sub) return Fail(err, fn, 10159, sub.release(), KTXT_T("kprj_MapProjectionEqual failed")), out;
  if (equal) {
    // A null out is passed on as it is, and kprj_PointsCopy then supplies the array.
    Kprj_Point *copied = kprj_PointsCopy(in, out, count, sub.slot());
    if (sub) Fail(err, fn, 10165, sub.release(), KTXT_T("kprj_PointsCopy failed"));
    return copied;
  }
  // Remembers an array made by this call, so that a failure frees that one and leaves an array of
  // the caller's alone.
  Kprj_Point *created = nullptr;
  Kprj_Point *result = out;
  if (!result) {
    result = created = kprj_PointsCreate(count, sub.slot());
    if (!created) return Fail(err, fn, 10176, sub.release(), KTXT_T("kprj_PointsCreate failed")), out;
  }
  // Returns out and not result: if the array was created here, out is null, and the freed array is
  // not handed back.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) {
    kprj_PointsFree(&created);
    Fail(err, fn, number, sub.release(), message);
    return out;
  };
  // Both objects must be of the same kind, because the source's gcsTransform is also given the
  // target's geographic system and has to understand it.
  if (!source || !target || !SameKind(source->kindName, target->kindName) || !source->methods || !target->methods)
    return failed(10200, KTXT_T("Unimplemented"));
  const Kprj_ProjectionMethods *from = source->methods, *to = target->methods;
  // Either system may end up null, when the kind has no gcsrGet or the object has no system. The
  // native GCSTransform treats null as no shift.
  void *sourceGcs = from->gcsrGet ? from->gcsrGet(source->kindObject) : nullptr;
  void *targetGcs = to->gcsrGet ? to->gcsrGet(target->kindObject) : nullptr;
  if (!from->applyInverse) return failed(10218, KTXT_T("ProjectionApplyInverse failed"));
  // From here until the forward step, result holds geographic coordinates. A later failure can
  // therefore leave such intermediate values in the caller's array.
  from->applyInverse(in, source->kindObject, result, count, sub.slot());
  if (sub) return failed(10218, KTXT_T("ProjectionApplyInverse failed"));
  // The shift is optional and works in place on the geographic coordinates, which is why it stands
  // between the inverse and the forward step.
  if (from->gcsTransform) {
    from->gcsTransform(sourceGcs, targetGcs, count, result, sub.slot());
    if (sub) return failed(10225, KTXT_T("GCSTransform failed"));
  }
  if (!to->apply) return failed(10233, KTXT_T("ProjectionApply failed"));
  // Input and output are the same array, so the target's apply must support that.
  to->apply(result, target->kindObject, result, count, sub.slot());
  if (sub) return failed(10233, KTXT_T("ProjectionApply failed"));
  return result;
}

extern "C" Kprj_Point *kprj_ProjectPair(const Kprj_ProjectionPair *pair, const Kprj_Point *in, Kprj_Point *out,
                                        int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  Kprj_Point *result =
      kprj_Project(in, pair ? pair->input : nullptr, out, pair ? pair->output : nullptr, count, sub.slot());
  // Wrap is used rather than Fail, so the severity of the cause survives this extra level.
  if (sub) Wrap(err, KTXT_T("kprj_ProjectPair"), 1, sub.release(), KTXT_T("Error returned from kprj_Project"));
  return result;
}

extern "C" Kprj_Point *kprj_ProjectWithUnits(const Kprj_Point *in, const Ktxt_TChar *inUnits,
                                             const Kprj_MapProjectionEx *source, Kprj_Point *out,
                                             const Ktxt_TChar *outUnits, const Kprj_MapProjectionEx *target,
                                             int32_t count, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectWithUnits");
  if (err) *err = nullptr;
  if (!source || !target) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input projection")), out;
  // The native parameters are read just to tell geographic from projected. They are required even
  // when both unit names are null, so an object without them is refused in that case too.
  const auto *from = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(source, kprj_KindNameNative));
  if (!from) return Fail(err, fn, 10388, nullptr, KTXT_T("KPRJ_PROPARAMETERS_GET failed")), out;
  const auto *to = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(target, kprj_KindNameNative));
  if (!to) return Fail(err, fn, 10392, nullptr, KTXT_T("KPRJ_PROPARAMETERS_GET failed")), out;
  Slot sub;
  Kprj_Point *converted = nullptr;
  const Kprj_Point *input = in;
  if (inUnits) {
    // The input belongs to the caller and is const, so units are converted on a copy.
    converted = kprj_PointsCopy(in, nullptr, count, sub.slot());
    if (!converted) return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_PointsCopy")), out;
    const bool geographic = IsGeographicRecord(from);
    // kprj_Project is fed radians for a geographic source and meters for a projected one. With a
    // geographic source and degrees as input units, 180 becomes about 3.14159 before projecting.
    kprj_PointsConvertByUnitName(converted, inUnits, converted, geographic ? KTXT_T("radians") : KTXT_T("meters"),
                                 count, sub.slot());
    if (sub) {
      kprj_PointsFree(&converted);
      return Fail(err, fn, geographic ? 3 : 4, sub.release(),
                  geographic ? KTXT_T("Error returned from kprj_PointsConvertByUnitName for input LL")
                             : KTXT_T("Error returned from kprj_PointsConvertByUnitName for input projected points")),
             out;
    }
    input = converted;
  }
  // A null out makes kprj_Project allocate the array, which then passes to the caller as result.
  Kprj_Point *result = kprj_Project(input, source, out, target, count, sub.slot());
  if (sub) {
    Wrap(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_Project"));
  } else if (result && outUnits) {
    // Only a successful projection is converted, so its failure report is
    // never replaced by one about the units.
    const bool geographic = IsGeographicRecord(to);
    // Converted in place, after the projection. With null outUnits the result stays in radians or
    // meters.
    kprj_PointsConvertByUnitName(result, geographic ? KTXT_T("radians") : KTXT_T("meters"), result, outUnits, count,
                                 sub.slot());
    if (sub)
      Fail(err, fn, geographic ? 6 : 7, sub.release(),
           geographic ? KTXT_T("Error returned from kprj_PointsConvertByUnitName for output LL")
                      : KTXT_T("Error returned from kprj_PointsConvertByUnitName for output projected points"));
  }
  // Reached by success and failure alike. The result does not refer to this copy, because
  // kprj_Project writes to the caller's array or to a new one even when the systems are equal.
  kprj_PointsFree(&converted);
  return result;
}

extern "C" Kprj_Point *kprj_ProjectPairWithUnits(const Kprj_ProjectionPair *pair, const Kprj_Point *in,
                                                 const Ktxt_TChar *inUnits, Kprj_Point *out, const Ktxt_TChar *outUnits,
                                                 int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // A null pair turns into two null projections, which kprj_ProjectWithUnits refuses with its own
  // report; that report becomes the cause here.
  Kprj_Point *result = kprj_ProjectWithUnits(in, inUnits, pair ? pair->input : nullptr, out, outUnits,
                                             pair ? pair->output : nullptr, count, sub.slot());
  if (sub) Wrap(err, KTXT_T("kprj_ProjectPairWithUnits"), 1, sub.release(), KTXT_T("Error returned from kprj_Project"));
  return result;
}

// Returns 1 when the pair may be projected and 0 otherwise. Missing parameters give an error,
// while a missing spheroid or a mismatch under an undefined datum gives a warning, so a caller can
// tell them apart by severity.
extern "C" int32_t kprj_ProjectionsOKToProject(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                               Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionsOKToProject");
  if (err) *err = nullptr;
  if (!a || !b) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input parmArray")), 0;
  if (!a->proSpheroid || !b->proSpheroid) return Warn(err, fn, 2, KTXT_T("Empty spheroid.")), 0;
  // Undefined means that a datum is present with type KPRJ_DATUM_NONE; a spheroid with no datum
  // record at all is not counted as undefined.
  auto undefined = [](const Kprj_Spheroid *s) { return s->datum && s->datum->type == KPRJ_DATUM_NONE; };
  // With neither datum undefined the pair is accepted, however much the spheroid names differ.
  if (!undefined(a->proSpheroid) && !undefined(b->proSpheroid)) return 1;
  const Ktxt_TChar *na = a->proSpheroid->sphereName.data, *nb = b->proSpheroid->sphereName.data;
  // Once a datum is undefined, just the spheroid names can vouch for the pair. Two null names
  // match, one null name does not.
  const bool same = na == nb || (na && nb && ktxt_Text_strcmp(na, nb) == 0);
  if (same) return 1;
  Warn(err, fn, 3, KTXT_T("Spheroid difference ignored due to undefined datum!"));
  return 0;
}

// ---- Between one object and geographic coordinates ----

namespace {

// The frame's chain goes to the caller's slot; without a slot the frame
// prints it when it ends.
void HandOver(KerrException &frame, Kerr_ErrorReport **err) {
  if (err) *err = frame.Release();
}

// Runs a body under an exception frame and turns a throw into a null result plus a report. The
// created pointer is a reference to the caller's variable, so an array the body allocated before
// throwing can still be found and freed.
template <class Body>
Kprj_Point *InFrame(const char *function, long caughtLine, Kprj_Point *&created, Kerr_ErrorReport **err, Body body) {
  if (err) *err = nullptr;
  // Declared outside the try block, so it is still alive in the handler and when its reports are
  // handed over.
  KerrException frame("kprj_project", function);
  Kprj_Point *result = nullptr;
  try {
    result = body(frame);
  } catch (...) {
    KerrBoundaryCatch(frame, caughtLine);
  }
  // A null result means that the body did not finish. The created pointer is still null when the
  // caller supplied the output array, so that array is not freed.
  if (!result) kprj_PointsFree(&created);
  HandOver(frame, err);
  return result;
}

// The numbers are filled by position. In kprj_ProjectFromLatLon, 19949 is a missing object, 19952
// a bad count, 19955 a missing function, 19960 the allocation, 19970 the projection call and 19975
// the catch.
struct LatLonNumbers {
  const char *function;
  long noObject, badCount, noFunction, create, call, caught;
};

// Shared by both directions: forward picks the object's apply, from geographic to projected, and
// otherwise applyInverse is used. The body throws on bad input, and InFrame turns that into a null
// result.
Kprj_Point *LatLon(const Kprj_MapProjectionEx *object, const Kprj_Point *in, Kprj_Point *out, int32_t count,
                   Kerr_ErrorReport **err, bool forward, const LatLonNumbers &n) {
  Kprj_Point *created = nullptr;
  return InFrame(n.function, n.caught, created, err, [&](KerrException &frame) -> Kprj_Point * {
    if (!object) frame.Throw(n.noObject, "Invalid input Map Projection");
    // A count of zero is refused like a negative one. A null out, by contrast, is allowed and
    // leads to an allocation.
    if (!in || count <= 0) frame.Throw(n.badCount, "Invalid number of input points");
    const Kprj_ApplyFunction f = forward ? object->apply : object->applyInverse;
    if (!f) frame.Throw(n.noFunction, "Invalid input projection");
    if (!out) {
      // Stored in both variables: out is what the body returns, created is what InFrame frees if a
      // later step throws.
      out = created = kprj_PointsCreate(count, frame);
      frame.Check(n.create);
    }
    f(in, object->projection, out, count, frame);
    // The function reports into the frame and does not throw by itself, so this check is what
    // keeps a failed call from being returned as a result.
    frame.Check(n.call);
    return out;
  });
}

// Filled by position like LatLonNumbers. The numbers temporary and convertIn serve calls with
// input units, copyIn serves calls without, and the message comes after the last number.
struct UnitNumbers {
  const char *function;
  long noObject, badCount, noFunction, create, temporary, convertIn, copyIn, call, convertOut, caught;
  const char *noFunctionMessage;
};

// Does the work of LatLon with a unit conversion on either side. The points always pass through a
// temporary array before the projection function sees them.
Kprj_Point *LatLonWithUnits(const Kprj_MapProjectionEx *object, const Kprj_Point *in, const Ktxt_TChar *inUnits,
                            Kprj_Point *out, const Ktxt_TChar *outUnits, int32_t count, Kerr_ErrorReport **err,
                            bool forward, const UnitNumbers &n) {
  Kprj_Point *created = nullptr;
  // Kept outside the body, so a throw inside it does not skip the release at the end.
  Kprj_Point *temporary = nullptr;
  Kprj_Point *result = InFrame(n.function, n.caught, created, err, [&](KerrException &frame) -> Kprj_Point * {
    if (!object) frame.Throw(n.noObject, "Invalid input map projection");
    if (!in || count <= 0) frame.Throw(n.badCount, "Invalid input [number] of points");
    const Kprj_ApplyFunction f = forward ? object->apply : object->applyInverse;
    if (!f) frame.Throw(n.noFunction, n.noFunctionMessage);
    if (!out) {
      out = created = kprj_PointsCreate(count, frame);
      frame.Check(n.create);
    }
    // Forward input is geographic (radians inside), inverse input projected.
    const Ktxt_TChar *inner = forward ? KTXT_T("radians") : KTXT_T("meters");
    // The unit of the projection function's output, opposite to its input. Going forward from
    // degrees to feet, the points pass through degrees, radians, meters and feet, in that order.
    const Ktxt_TChar *outer = forward ? KTXT_T("meters") : KTXT_T("radians");
    if (inUnits) {
      // The converted values need an array of their own, since the caller's input is const.
      temporary = kprj_PointsCreate(count, frame);
      frame.Check(n.temporary);
      kprj_PointsConvertByUnitName(in, inUnits, temporary, inner, count, frame);
      frame.Check(n.convertIn);
    } else {
      // Copied even though nothing is converted, so a caller may pass the same array as in and out
      // without the function reading points it has already overwritten.
      temporary = kprj_PointsCopy(in, nullptr, count, frame);
      frame.Check(n.copyIn);
    }
    f(temporary, object->projection, out, count, frame);
    frame.Check(n.call);
    // Converted in place. Without a unit name the output keeps the function's own unit, meters
    // going forward and radians going back.
    if (outUnits) {
      kprj_PointsConvertByUnitName(out, outer, out, outUnits, count, frame);
      frame.Check(n.convertOut);
    }
    return out;
  });
  // Runs after InFrame has caught any exception, so the temporary array is released on failure as
  // well.
  kprj_PointsFree(&temporary);
  return result;
}

}  // namespace

// No units are converted, so geographic input must already be in radians. Unlike kprj_Project, a
// failure returns null even when the caller supplied out, and that array remains the caller's.
extern "C" Kprj_Point *kprj_ProjectFromLatLon(const Kprj_MapProjectionEx *object, const Kprj_Point *in, Kprj_Point *out,
                                              int32_t count, Kerr_ErrorReport **err) {
  return LatLon(object, in, out, count, err, true,
                {"kprj_ProjectFromLatLon", 19949, 19952, 19955, 19960, 19970, 19975});
}

// The inverse direction of kprj_ProjectFromLatLon, with the same rules for null and for ownership;
// the geographic result is in radians.
extern "C" Kprj_Point *kprj_ProjectToLatLon(const Kprj_MapProjectionEx *object, const Kprj_Point *in, Kprj_Point *out,
                                            int32_t count, Kerr_ErrorReport **err) {
  return LatLon(object, in, out, count, err, false, {"kprj_ProjectToLatLon", 20038, 20041, 20044, 20049, 20059, 20064});
}

// Input units name the projected side and output units the geographic side; either may be null to
// keep meters or radians.
extern "C" Kprj_Point *kprj_ProjectToLatLonWithUnits(const Kprj_MapProjectionEx *object, const Kprj_Point *in,
                                                     const Ktxt_TChar *inUnits, Kprj_Point *out,
                                                     const Ktxt_TChar *outUnits, int32_t count,
                                                     Kerr_ErrorReport **err) {
  return LatLonWithUnits(object, in, inUnits, out, outUnits, count, err, false,
                         {"kprj_ProjectToLatLonWithUnits", 20133, 20136, 20139, 20147, 20159, 20163, 20168, 20176,
                          20185, 20191, "Input Map projection has NULL toLL"});
}

// Here the input units belong to the geographic side and the output units to the projected side,
// the reverse of kprj_ProjectToLatLonWithUnits.
extern "C" Kprj_Point *kprj_ProjectFromLatLonWithUnits(const Kprj_MapProjectionEx *object, const Kprj_Point *in,
                                                       const Ktxt_TChar *inUnits, Kprj_Point *out,
                                                       const Ktxt_TChar *outUnits, int32_t count,
                                                       Kerr_ErrorReport **err) {
  return LatLonWithUnits(object, in, inUnits, out, outUnits, count, err, true,
                         {"kprj_ProjectFromLatLonWithUnits", 20264, 20267, 20270, 20278, 20290, 20294, 20299, 20307,
                          20316, 20322, "Input Map projection has NULL fromLL"});
}

// ---- Sizes ----

namespace {

// R of the parameters' spheroid, or of the nominal sphere; false with a
// report when the nominal sphere cannot be had.
bool Radius(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters, double &radius, Kerr_ErrorReport **err,
            const Ktxt_TChar *function) {
  if (err) *err = nullptr;
  if (parameters && parameters->proSpheroid) {
    // With a spheroid at hand its radius is used directly and the context is not needed.
    radius = parameters->proSpheroid->radius;
    return true;
  }
  Slot sub;
  // The sphere is a temporary that exists just to look up its radius by name, and it is freed on
  // both paths after the lookup.
  Kprj_Spheroid *sphere = kprj_SpheroidCreate(sub.slot());
  if (!sphere) return Fail(err, function, 1, sub.release(), KTXT_T("Error returned from kprj_SpheroidCreate"));
  kprj_SpheroidByName(context, KTXT_T("Sphere of Nominal Radius of Earth"), sphere, sub.slot());
  if (sub) {
    kprj_SpheroidFree(&sphere);
    return Fail(err, function, 2, sub.release(), KTXT_T("Error returned from kprj_SpheroidByName"));
  }
  radius = sphere->radius;
  kprj_SpheroidFree(&sphere);
  return true;
}

// Turns degrees into radians. The size functions below take and give angles in degrees, unlike the
// projection functions, which work in radians.
constexpr double kPerDegree = kTwoPi / 360.0;

}  // namespace

extern "C" double kprj_ConvertLonSizeToMeters(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                              double size, double latitude, Kerr_ErrorReport **err) {
  double r = 0.0;
  // A null context is replaced by the global one here; the other three size functions pass the
  // context on as they got it.
  if (!Radius(context ? context : kint_GetInit(), parameters, r, err, KTXT_T("kprj_ConvertLonSizeToMeters")))
    return 0.0;
  return std::cos(latitude * kPerDegree) * r * (size * kPerDegree);
}

// Meridians do not shrink with latitude on a sphere, so there is no cosine: 1 degree at a radius
// of 6,371,000 is about 111,195 meters.
extern "C" double kprj_ConvertLatSizeToMeters(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                              double size, Kerr_ErrorReport **err) {
  double r = 0.0;
  if (!Radius(context, parameters, r, err, KTXT_T("kprj_ConvertLatSizeToMeters"))) return 0.0;
  return size * kPerDegree * r;
}

// Inverse of kprj_ConvertLonSizeToMeters: about 55,597 meters at latitude 60 give 1 degree back.
// The divisor goes towards zero near the poles, so the same length yields an ever larger angle
// there.
extern "C" double kprj_ConvertMetersToLonSize(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                              double size, double latitude, Kerr_ErrorReport **err) {
  double r = 0.0;
  if (!Radius(context, parameters, r, err, KTXT_T("kprj_ConvertMetersToLonSize"))) return 0.0;
  return size / (std::cos(latitude * kPerDegree) * r) * 360.0 / kTwoPi;
}

// Inverse of kprj_ConvertLatSizeToMeters; the latitude does not matter, so about 111,195 meters
// give 1 degree wherever they lie, for a radius of 6,371,000.
extern "C" double kprj_ConvertMetersToLatSize(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                              double size, Kerr_ErrorReport **err) {
  double r = 0.0;
  if (!Radius(context, parameters, r, err, KTXT_T("kprj_ConvertMetersToLatSize"))) return 0.0;
  return size / r * 360.0 / kTwoPi;
}

// ---- Unit names ----

extern "C" int32_t kprj_IsLooseUnitName(int32_t unitClass, const Ktxt_TChar *name) {
  // The closing null in each list is what stops the search loop, so new names go before it.
  static const Ktxt_TChar *const kDegrees[] = {KTXT_T("deg"), KTXT_T("degree"), KTXT_T("degrees"),
                                               KTXT_T("dg"),  KTXT_T("dd"),     nullptr};
  static const Ktxt_TChar *const kRadians[] = {KTXT_T("rad"), KTXT_T("radian"), KTXT_T("radians"), nullptr};
  static const Ktxt_TChar *const kFeet[] = {KTXT_T("feet"),
                                            KTXT_T("foot"),
                                            KTXT_T("us_survey_feet"),
                                            KTXT_T("us_survey_foot"),
                                            KTXT_T("international feet"),
                                            KTXT_T("international_feet"),
                                            KTXT_T("international foot"),
                                            KTXT_T("international_foot"),
                                            KTXT_T("ft"),
                                            nullptr};
  static const Ktxt_TChar *const kMeters[] = {KTXT_T("meter"), KTXT_T("meters"), KTXT_T("m"), nullptr};
  // The order here defines the class numbers: 0 degrees, 1 radians, 2 feet, 3 meters.
  static const Ktxt_TChar *const *const kClasses[] = {kDegrees, kRadians, kFeet, kMeters};
  // The upper limit of 3 guards the index into kClasses and has to grow with it. A null or empty
  // name belongs to no class.
  if (!name || !name[0] || unitClass < 0 || unitClass > 3) return 0;
  for (const Ktxt_TChar *const *n = kClasses[unitClass]; *n; ++n)
    if (kstr_Eqic(name, *n)) return 1;
  return 0;
}

extern "C" int32_t kprj_IsGeographic(const Kprj_ProParameters *parameters) {
  return IsGeographicRecord(parameters) ? 1 : 0;
}

namespace kprj {
KPRJ_NS_BEGIN
KprjString GetDefaultUnits(const Kprj_ProParameters *parameters) {
  // Null is handled first, so the code after it may read the parameters freely.
  if (!parameters) return KTXT_T("other");
  if (IsGeographicRecord(parameters)) return KTXT_T("degrees");
  // Number 2 is the State Plane entry of the native table. NAD codes 2, 3 and 4 fall through to
  // meters, and other codes give feet.
  if (parameters->proType == KPRJ_INTERNAL && parameters->proNumber == 2) {
    const int32_t nad = StatePlaneNadCode(parameters);
    if (nad != 2 && nad != 3 && nad != 4) return KTXT_T("feet");
  }
  return KTXT_T("meters");
}
KPRJ_NS_END
}  // namespace kprj

// ---- North angle ----

extern "C" double kprj_ComputeNorthAngleFromXAxis(double x, double y, const Ktxt_TChar *units,
                                                  const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  // The point is taken back to latitude and longitude, moved one degree along its meridian and
  // projected again; the line between the two projected points gives the direction of north.
  if (err) *err = nullptr;
  Kprj_ProParameters *geographic = kprj_ProParametersCreate(err);
  if (!geographic) return 0.0;
  geographic->proType = KPRJ_INTERNAL;
  geographic->proNumber = 0;
  KINT_INITTOOLKITDATA *context = kint_GetInit();
  Kprj_ProjectionPair *pair = kprj_ProjectionPairInit(context, parameters, geographic, err);
  // The exits after this point go through here. The pair is captured by reference, so whichever
  // pair is current at that moment gets freed.
  auto finish = [&](double angle) {
    kprj_ProjectionPairFree(&pair);
    kprj_ProParametersFree(&geographic);
    return angle;
  };
  if (!pair) return finish(0.0);
  const Kprj_Point here{x, y};
  Kprj_Point ll{0.0, 0.0};
  // The units apply to the projected input, while the geographic output is asked for in radians
  // because the degree step below is in radians.
  if (!kprj_ProjectPairWithUnits(pair, &here, units, &ll, KTXT_T("radians"), 1, err) || (err && *err))
    return finish(0.0);
  // The first pair must be freed before the variable is reused for the opposite direction.
  kprj_ProjectionPairFree(&pair);
  pair = kprj_ProjectionPairInit(context, geographic, parameters, err);
  if (!pair) return finish(0.0);
  // Both ends start at the given point, and one of them is replaced by the projected neighbour.
  Kprj_Point south = here, north = here;
  // Within a degree of the north pole a step north would pass it, so the step goes south instead.
  // At latitude 89.5 the neighbour lies at 88.5 and becomes the south end, so the line still
  // points north.
  const bool up = ll.y + kOneDegree < M_PI / 2.0;
  Kprj_Point neighbour{ll.x, up ? ll.y + kOneDegree : ll.y - kOneDegree};
  // The neighbour serves as input and output at once, which works because kprj_ProjectWithUnits
  // converts a copy of the input.
  if (!kprj_ProjectPairWithUnits(pair, &neighbour, KTXT_T("radians"), &neighbour, units, 1, err) || (err && *err))
    return finish(0.0);
  (up ? north : south) = neighbour;
  const double dx = north.x - south.x, dy = north.y - south.y;
  // The length also serves as a test: it is zero for coinciding points and not finite when a
  // coordinate is not.
  const double l = std::sqrt(dx * dx + dy * dy);
  // Points that coincide, or that did not project, have no direction.
  if (!(l > 0.0) || !std::isfinite(l)) {
    Fail(err, KTXT_T("kprj_ComputeNorthAngleFromXAxis"), 1, nullptr,
         KTXT_T("No direction to grid north at this point"));
    return finish(0.0);
  }
  // The angle is in radians, counterclockwise from the x axis, between -pi and pi: north straight
  // up the y axis gives about 1.5708. A true angle of 0.0 looks the same as a failure, so the
  // caller has to check err.
  return finish(std::atan2(dy / l, dx / l));
}

// ---- Map projection objects with units ----

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN

namespace {
// A null projection stays null and is no error. A failed copy leaves through the frame's check,
// since the constructors that call this have no error parameter.
Kprj_MapProjectionEx *CopyOrThrow(const Kprj_MapProjectionEx *projection) {
  if (!projection) return nullptr;
  KerrException frame("kprj_project", "ostra::kprj::MapProjectionWithUnits");
  Kprj_MapProjectionEx *copy = kprj_ProjectionCopy(projection, nullptr, frame);
  frame.Check(__LINE__);
  return copy;
}
}  // namespace

// The object holds a copy of its own, so the caller keeps ownership of the projection passed in.
MapProjectionWithUnits::MapProjectionWithUnits(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units)
    : m_projection(CopyOrThrow(projection)), m_units(units) {}

// Copies the projection again rather than sharing it, so either object can be destroyed without
// touching the other.
MapProjectionWithUnits::MapProjectionWithUnits(const MapProjectionWithUnits &other)
    : m_projection(CopyOrThrow(other.m_projection)), m_units(other.m_units) {}

MapProjectionWithUnits::~MapProjectionWithUnits() = default;

// The holder receives a fresh copy, independent of this object. It is made before units is
// assigned, so a copy that throws leaves the caller's units unchanged.
void MapProjectionWithUnits::GetParts(LegacyHelperTemplate<Kprj_MapProjectionEx> &holder, KprjText &units) const {
  holder = CopyOrThrow(m_projection);
  units = KprjText(static_cast<const Ktxt_TChar *>(m_units));
}

KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
