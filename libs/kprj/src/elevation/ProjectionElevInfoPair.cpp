// The transformation of 3D points between two coordinate reference systems
// (see ProjectionElevInfoPair.h).
//
// Report numbers (source "ProjectionElevInfoPair"): the constructor catches
// at 198; Initialize raises 265 (projection comparison) and 288 (elevation
// comparison) and catches at 444; the local frame case ("...::Transform")
// catches at 841, the other case at 969 (one point) and 1131 (arrays), the
// same-projection case at 1238 and ReprojectPoints2D at 1453, which raises
// "Unexpected projection type" at 1385 (from's inverse) and 1446 (to's
// projection), "Datum is not specified" at 1407 and "Cannot shift between
// the datums" at 1408 (over kprj_DatumShift's report, for a grid or
// regression datum, which the catalogue holds no object of). The geographic position
// of the height step raises at 956 (one point) and 1225 (arrays).
#include "kprj/ProjectionElevInfoPair.h"

#include "kprj/EllipsoidDatum.h"
#include "kprj/kprj_datumshift.h"
#include "kprj_pair_support.h"
#include "kprj_small_array.h"

#include "KerrException.h"
#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

namespace OstraDatum {
KPRJ_NS_BEGIN

using kprj_pair::Catching;
using kprj_pair::EqualIgnoringCase;
using kprj_pair::Heap;
using OstraGeometry::Point3D;

namespace {

constexpr const char *kSource = "ProjectionElevInfoPair";
// Marks a coordinate that could not be computed, so it cannot be taken for a real value of 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadiansPerDegree = 0.017453292519943295;

const ProjectionElevInfo &EmptySide() {
  // Stands in for a missing side, so From and To can return a reference and their callers need no
  // null tests. It is built once, at the first use.
  static const ProjectionElevInfo empty;
  return empty;
}

inline void Set(Point3D &p, double x, double y, double z) {
  p.ref_X() = x;
  p.ref_Y() = y;
  p.ref_Z() = z;
}

// The vertical datum name of a record ("Undefined" when it has none).
Heap VerticalName(const Kprj_ElevationInfo *e) {
  // A missing record, datum or name reads as "Undefined", so UniformHeight can compare two names
  // without a null case.
  if (!e || !e->verticalDatum) return Heap(kstr_Duplicate(KTXT_T("Undefined")));
  Heap name(kprj_CharStrToString(&e->verticalDatum->datumname));
  return name ? std::move(name) : Heap(kstr_Duplicate(KTXT_T("Undefined")));
}

void Apply(const Kprj_MapProjectionEx *object, bool forward, const Kprj_Point *in, Kprj_Point *out, int32_t count,
           KerrException &frame, long line) {
  // A null object and an object without the wanted function end in the same report. forward goes
  // from geographic to plane coordinates, the inverse goes back; callers pass one array as in and
  // out.
  const Kprj_ApplyFunction f = object ? (forward ? object->apply : object->applyInverse) : nullptr;
  if (!f) frame.Throw(line, "Unexpected projection type");
  f(in, object->projection, out, count, frame);
  frame.Check(line);
}

// kprj_pair::Catching for a case whose body reports through frames of its
// own: the case's frame is made only when the body throws, so a call that
// succeeds builds none (a frame costs two heap texts).
template <class Body>
bool CatchingInFrame(const char *function, long number, Body &&body) {
  try {
    body();
    return true;
  } catch (...) {
    KerrException frame(kSource, function);
    KerrBoundaryCatch(frame, number);
  }
  return false;
}

// Room for count points of a call: on the stack for the small calls (one
// point above all), else one uninitialised heap block, so a call makes no
// per-point objects.
class PointScratch {
 public:
  // Sixteen points still fit on the stack; seventeen take the heap block. m_heap must be declared
  // before m_data, because members are initialised in order of declaration and m_data reads
  // m_heap.
  explicit PointScratch(size_t count)
      : m_heap(count > kLocal ? new Kprj_Point[count] : nullptr), m_data(m_heap ? m_heap.get() : m_local) {}
  Kprj_Point *data() { return m_data; }
  Kprj_Point &operator[](size_t i) { return m_data[i]; }

 private:
  static constexpr size_t kLocal = 16;
  Kprj_Point m_local[kLocal];
  std::unique_ptr<Kprj_Point[]> m_heap;
  // May point into this very object, so an instance has to stay where it was built.
  Kprj_Point *m_data;
};

// A datum shift of one geographic point with the spheroid-name rule.
bool ShiftPoint(const ProjectionElevInfo &from, const Datum *source, const ProjectionElevInfo &to, const Datum *target,
                bool allowUnknown, Point3D &p) {
  // A datum known only through its spheroid's name gives no real shift: the point passes unchanged
  // when unknown relations are allowed, and otherwise becomes NaN.
  if (from.IsDatumFromSpheroid() || to.IsDatumFromSpheroid()) {
    if (allowUnknown) return true;
    Set(p, kNaN, kNaN, kNaN);
    return false;
  }
  if (!source || !target) {
    Set(p, kNaN, kNaN, kNaN);
    return false;
  }
  // The shift writes to a separate point, so p changes only to a complete result or to NaN in all
  // three coordinates.
  Point3D out;
  if (!source->TransformGeogPointToDatum(*target, p, out)) {
    Set(p, kNaN, kNaN, kNaN);
    return false;
  }
  p = out;
  return true;
}

// Runs one of the anchored frame's 3-D conversions on a point in place.
void ConvertFrame(decltype(&kprj_AnchoredLSRToLL3D) convert, const ProjectionElevInfo &side, Point3D &p,
                  KerrException &frame) {
  // The side must have case code 8 and a frame that was built; otherwise there are no parameters
  // to convert with and the call is reported.
  const Kprj_MapProjection *lsr = side.getLocalFrame();
  if (!lsr) frame.Throw(841, "Unexpected projection type");
  // Position and height go to the converter separately, so p can be overwritten once the check has
  // passed.
  const Kprj_Point in{p.get_X(), p.get_Y()};
  const double h = p.get_Z();
  Kprj_Point out{};
  double hOut = 0;
  convert(&in, &h, lsr->parameters, &out, &hOut, 1, frame);
  frame.Check(841);
  Set(p, out.x, out.y, hOut);
}

void FrameToGeographic(const ProjectionElevInfo &side, Point3D &p, KerrException &frame) {
  ConvertFrame(&kprj_AnchoredLSRToLL3D, side, p, frame);
}

void GeographicToFrame(const ProjectionElevInfo &side, Point3D &p, KerrException &frame) {
  ConvertFrame(&kprj_AnchoredLSRFromLL3D, side, p, frame);
}

// A geographic stand-in for an anchored frame side: "Geographic (Lat/Lon)"
// on the side's spheroid, radians, and heights in metres above the
// spheroid's datum when it can shift heights (no stand-in needed) or
// above the datum named after the spheroid.
struct Substitute {
  bool needed = false;
  Kprj_MapProjectionEx *projection = nullptr;
  Kprj_ElevationInfo *elevation = nullptr;
  // MakeSubstitute can throw half way; since the caller holds the struct, whatever was set by then
  // is freed here.
  ~Substitute() {
    if (projection) kprj_ProjectionFree(&projection);
    if (elevation) kprj_ElevationInfoFree(&elevation);
  }
};

void MakeSubstitute(const ProjectionElevInfo &side, Substitute &s, KerrException &frame) {
  const Kprj_MapProjection *record = side.NativeRecord();
  const Kprj_Spheroid *spheroid = record && record->proParameters ? record->proParameters->proSpheroid : nullptr;
  if (!spheroid) frame.Throw(444, "Unexpected projection type");
  const int32_t dimensions = kprj_GetDatumValidDimensions(spheroid->datum);
  s.needed = dimensions != 2 && dimensions != 3;
  if (!s.needed) return;
  Kprj_ProParameters *geographic = kprj_ProParametersCreateByName(KTXT_T("Geographic (Lat/Lon)"), frame);
  frame.Check(444);
  // Frees the parameter record on every way out, including a throw from the checks below.
  std::unique_ptr<Kprj_ProParameters, void (*)(Kprj_ProParameters *)> holder(
      geographic, [](Kprj_ProParameters *p) { kprj_ProParametersFree(&p); });
  kprj_SpheroidCopy(spheroid, geographic->proSpheroid, frame);
  frame.Check(444);
  s.projection = kprj_ProjectionInit(nullptr, geographic, frame);
  frame.Check(444);
  Heap spheroidName(kprj_CharStrToString(&spheroid->sphereName));
  s.elevation =
      kprj_ElevationInfoCreateByName(spheroidName.get(), spheroidName.get(), KTXT_T("meters"), KTXT_T("height"), frame);
  frame.Check(444);
}

}  // namespace

// ---- Construction ----

ProjectionElevInfoPair::ProjectionElevInfoPair() = default;

ProjectionElevInfoPair::ProjectionElevInfoPair(const Kprj_MapProjectionEx *sourceProjection,
                                               const Ktxt_TChar *sourceUnits, const Kprj_ElevationInfo *sourceElevation,
                                               const Kprj_MapProjectionEx *targetProjection,
                                               const Ktxt_TChar *targetUnits,
                                               const Kprj_ElevationInfo *targetElevation) {
  KerrException frame(kSource, "ProjectionElevInfoPair::ProjectionElevInfoPair");
  // Both sides must exist before Initialize compares them. A side catches its own failures, so the
  // pair may go on with one that is partly filled.
  Catching(frame, 198, [&] {
    m_source = new ProjectionElevInfo(sourceProjection, sourceUnits, sourceElevation);
    m_target = new ProjectionElevInfo(targetProjection, targetUnits, targetElevation);
    Initialize();
  });
}

ProjectionElevInfoPair::ProjectionElevInfoPair(const ProjectionElevInfoPair &other) { CopyFrom(other); }

ProjectionElevInfoPair &ProjectionElevInfoPair::operator=(const ProjectionElevInfoPair &other) {
  // Releasing first would destroy the source of the copy if both were the same object.
  if (this == &other) return *this;
  Release();
  CopyFrom(other);
  return *this;
}

ProjectionElevInfoPair::~ProjectionElevInfoPair() { Release(); }

void ProjectionElevInfoPair::Release() {
  delete m_source;
  delete m_target;
  delete m_aux;
  m_source = m_target = nullptr;
  m_aux = nullptr;
}

// Overwrites the pointers without freeing, so it needs a new or released object. The inner pair is
// copied by the same constructor, and the flags are taken over without a new comparison.
void ProjectionElevInfoPair::CopyFrom(const ProjectionElevInfoPair &other) {
  m_source = other.m_source ? new ProjectionElevInfo(*other.m_source) : nullptr;
  m_target = other.m_target ? new ProjectionElevInfo(*other.m_target) : nullptr;
  m_aux = other.m_aux ? new ProjectionElevInfoPair(*other.m_aux) : nullptr;
  m_sameProjection = other.m_sameProjection;
  m_sameUnits = other.m_sameUnits;
  m_sameElevation = other.m_sameElevation;
  m_allowUnknown = other.m_allowUnknown;
  m_projectionKnown = other.m_projectionKnown;
  m_elevationKnown = other.m_elevationKnown;
  m_unitsKnown = other.m_unitsKnown;
  m_auxSource = other.m_auxSource;
  m_auxTarget = other.m_auxTarget;
  m_heightsInShift = other.m_heightsInShift;
}

// Each of the three properties gets two answers: known, when both sides have it or both lack it,
// and same, which is set only where it is known. One missing property is enough to make the
// relation unknown.
void ProjectionElevInfoPair::Initialize() {
  KerrException frame(kSource, "ProjectionElevInfoPair::Initialize");
  Catching(frame, 444, [&] {
    m_projectionKnown = m_elevationKnown = m_unitsKnown = 0;
    m_sameProjection = m_sameUnits = m_sameElevation = 0;
    if (!m_source && !m_target) {
      m_projectionKnown = m_elevationKnown = m_unitsKnown = 1;
      m_sameProjection = m_sameUnits = m_sameElevation = 1;
      return;
    }
    // With just one side present all flags stay 0, so points take the Unknown route.
    if (!m_source || !m_target) return;
    const ProjectionElevInfo &s = *m_source, &t = *m_target;
    // Units.
    if (!s.getUnits() && !t.getUnits()) {
      m_unitsKnown = m_sameUnits = 1;
    } else if (s.getUnits() && t.getUnits()) {
      m_unitsKnown = 1;
      if (kstr_Eqic(s.getUnits(), t.getUnits())) {
        m_sameUnits = 1;
      } else {
        const double one = 1.0;
        double converted = 0;
        Kerr_ErrorReport *err = nullptr;
        // This report is kept apart from the frame: units that cannot be converted into each other
        // simply count as different and do not end the comparison.
        kcvt_UnitsConvertByName(&one, s.getUnits(), &converted, t.getUnits(), 1, &err);
        // Two names for one unit turn 1 into 1 within 1e-8 and count as the same; 1 foot in metres
        // gives 0.3048, which is 0.6952 away.
        m_sameUnits = !err && std::fabs(converted - 1.0) < 1e-8;
        kerr_DeleteErrorReportEx(&err);
      }
    }
    // Projections.
    if (!s.getProjection() && !t.getProjection()) {
      m_projectionKnown = m_sameProjection = 1;
    } else if (s.getProjection() && t.getProjection()) {
      m_projectionKnown = 1;
      const int32_t equal = kprj_MapProjectionEqual(s.getProjection(), t.getProjection(), frame);
      frame.Check(265);
      // Anything but 1 counts as different, so a pair the library cannot match is transformed in
      // full.
      m_sameProjection = equal == 1;
    }
    // Elevations.
    if (!s.getElevationInfo() && !t.getElevationInfo()) {
      m_elevationKnown = m_sameElevation = 1;
    } else if (s.getElevationInfo() && t.getElevationInfo()) {
      m_elevationKnown = 1;
      const int32_t equal = kprj_ElevationInfosEqual(s.getElevationInfo(), t.getElevationInfo(), frame);
      frame.Check(288);
      m_sameElevation = equal == 1;
    }
    // The auxiliary pair of anchored frames whose datums carry no heights.
    Substitute sourceSub, targetSub;
    if (s.getCaseCode() == 8) MakeSubstitute(s, sourceSub, frame);
    if (t.getCaseCode() == 8) MakeSubstitute(t, targetSub, frame);
    if (sourceSub.needed || targetSub.needed) {
      m_aux = new ProjectionElevInfoPair(sourceSub.needed ? sourceSub.projection : s.getProjection(),
                                         sourceSub.needed ? KTXT_T("radians") : s.getUnits(),
                                         sourceSub.needed ? sourceSub.elevation : s.getElevationInfo(),
                                         targetSub.needed ? targetSub.projection : t.getProjection(),
                                         targetSub.needed ? KTXT_T("radians") : t.getUnits(),
                                         targetSub.needed ? targetSub.elevation : t.getElevationInfo());
      // Set from outside after construction, because the inner pair's own Initialize ends by
      // clearing it. With it on, true heights take part in the datum shift.
      m_aux->m_heightsInShift = 1;
      m_aux->AllowUnknownToRelate(m_allowUnknown != 0);
      // These marks belong to the stored source and target, not to a direction; TransformPoint4LSR
      // swaps them when it runs backwards.
      m_auxSource = sourceSub.needed;
      m_auxTarget = targetSub.needed;
    }
  });
  m_heightsInShift = 0;
}

// ---- Queries ----

void ProjectionElevInfoPair::AllowUnknownToRelate(bool allow) {
  // The inner pair decides by its own copy of the setting, so it must be changed along the whole
  // chain.
  for (ProjectionElevInfoPair *p = this; p; p = p->m_aux) p->m_allowUnknown = allow;
}

bool ProjectionElevInfoPair::HasUnknownRelate() const {
  return !(m_projectionKnown && m_elevationKnown && m_unitsKnown);
}

bool ProjectionElevInfoPair::IsSame() const { return m_sameProjection && m_sameUnits && m_sameElevation; }

const ProjectionElevInfo &ProjectionElevInfoPair::From(bool forward) const {
  // Swapping the sides here is all that running backwards takes, so one pair serves both
  // directions.
  const ProjectionElevInfo *side = forward ? m_source : m_target;
  return side ? *side : EmptySide();
}
const ProjectionElevInfo &ProjectionElevInfoPair::To(bool forward) const {
  const ProjectionElevInfo *side = forward ? m_target : m_source;
  return side ? *side : EmptySide();
}

ProjectionElevInfoPair::Case ProjectionElevInfoPair::GetTransformCase(bool forward) const {
  const ProjectionElevInfo *from = forward ? m_source : m_target, *to = forward ? m_target : m_source;
  return ChooseCase(from ? *from : EmptySide(), to ? *to : EmptySide());
}

ProjectionElevInfoPair::Case ProjectionElevInfoPair::ChooseCase(const ProjectionElevInfo &from,
                                                                const ProjectionElevInfo &to) const {
  // The order of the tests matters. Unknown comes first, since the later routes count on both
  // sides having the same kinds of data. A side with elevation against one without ends here,
  // whatever the codes.
  if (HasUnknownRelate()) return Case::Unknown;
  const long a = from.getCaseCode(), b = to.getCaseCode();
  // Two anchored frames with equal projections need only unit and height scaling. This must be
  // tested before the next line, which sends any pair with code 8 to the frame route.
  if (a == 8 && b == 8) return m_sameProjection ? Case::SameProj : Case::LSR;
  if (a == 8 || b == 8) return Case::LSR;
  // Codes 1 and 2 are sides with units and no projection, so there is nothing to undo or shift.
  if ((a == 1 || a == 2) && (b == 1 || b == 2)) return Case::Cartesian;
  return m_sameProjection ? Case::SameProj : Case::Other;
}

// ---- Entry points ----

bool ProjectionElevInfoPair::TransformPoint(const Point3D &in, Point3D &out, bool forward) {
  switch (ChooseCase(From(forward), To(forward))) {
    case Case::Unknown: return TransformPoint4Unknown(in, out);
    case Case::Cartesian: return TransformPoint4Cartisian(in, out, forward);
    case Case::SameProj: return TransformPoint4SameProj(in, out, forward);
    case Case::LSR: return TransformPoint4LSR(in, out, forward);
    case Case::Other: return TransformPoint4Other(in, out, forward);
  }
  return false;
}

long ProjectionElevInfoPair::TransformPoints(long count, const Point3D *in, Point3D *out, bool *flags, bool forward) {
  // flags is not written in this case, so the caller must not read it after a call with no points
  // or a null array.
  if (count <= 0 || !in || !out || !flags) return 0;
  switch (ChooseCase(From(forward), To(forward))) {
    case Case::Unknown: return TransformPoints4Unknown(count, in, out, flags, forward);
    case Case::Cartesian: return TransformPoints4Cartisian(count, in, out, flags, forward);
    case Case::SameProj: return TransformPoints4SameProj(count, in, out, flags, forward);
    case Case::LSR: return TransformPoints4LSR(count, in, out, flags, forward);
    case Case::Other: return TransformPoints4Other(count, in, out, flags, forward);
  }
  return 0;
}

// ---- Unknown and Cartesian cases ----

bool ProjectionElevInfoPair::TransformPoint4Unknown(const Point3D &in, Point3D &out) {
  // A refused point leaves out untouched; an accepted one is copied as it stands, without any
  // scaling.
  if (!m_allowUnknown) return false;
  out = in;
  return true;
}

long ProjectionElevInfoPair::TransformPoints4Unknown(long count, const Point3D *in, Point3D *out, bool *flags,
                                                     bool forward) {
  // Does as much as the known flags permit: equal projections are scaled, known projections and
  // units are reprojected with heights scaled apart, and the rest is copied if that is allowed.
  const ProjectionElevInfo &f = From(forward), &t = To(forward);
  const double xy = f.getUnitFactor() / t.getUnitFactor(), z = f.getElevFactor() / t.getElevFactor();
  if (m_sameProjection) {
    for (long i = 0; i < count; ++i) {
      Set(out[i], in[i].get_X() * xy, in[i].get_Y() * xy, in[i].get_Z() * z);
      flags[i] = true;
    }
    return count;
  }
  if (m_projectionKnown && m_unitsKnown) {
    std::vector<Point3D> scaled(static_cast<size_t>(count));
    std::vector<double> heights(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
      // The converted height rides along in z, because ReprojectPoints2D writes back x and y only.
      // The heights array separately holds metres counted upwards.
      Set(scaled[i], in[i].get_X() * f.getUnitFactor(), in[i].get_Y() * f.getUnitFactor(), in[i].get_Z() * z);
      heights[i] = in[i].get_Z() * f.getElevSign() * f.getElevFactor();
    }
    const long done = ReprojectPoints2D(count, scaled.data(), scaled.data(), heights.data(), flags, forward);
    for (long i = 0; i < count; ++i)
      Set(out[i], scaled[i].get_X() / t.getUnitFactor(), scaled[i].get_Y() / t.getUnitFactor(), scaled[i].get_Z());
    return done;
  }
  for (long i = 0; i < count; ++i) {
    if (m_allowUnknown) out[i] = in[i];
    flags[i] = m_allowUnknown != 0;
  }
  return m_allowUnknown ? count : 0;
}

bool ProjectionElevInfoPair::TransformPoint4Cartisian(const Point3D &in, Point3D &out, bool forward) {
  const ProjectionElevInfo &f = From(forward), &t = To(forward);
  const double xy = f.getUnitFactor() / t.getUnitFactor();
  // The three inputs are read before out is written, so in and out may be the same point. With
  // feet to metres, x = 100 becomes 30.48.
  const double x = in.get_X() * xy, y = in.get_Y() * xy, z = in.get_Z();
  out.ref_X() = x;
  out.ref_Y() = y;
  if (f.getElevationInfo() && t.getElevationInfo())
    out.ref_Z() = z * f.getElevFactor() / t.getElevFactor() * f.getElevSign() * t.getElevSign();
  return true;
}

long ProjectionElevInfoPair::TransformPoints4Cartisian(long count, const Point3D *in, Point3D *out, bool *flags,
                                                       bool forward) {
  long done = 0;
  // The assignment stores the flag and its value is added as 0 or 1, so done counts the
  // transformed points.
  for (long i = 0; i < count; ++i) done += flags[i] = TransformPoint4Cartisian(in[i], out[i], forward);
  return done;
}

// ---- The height step ----

bool ProjectionElevInfoPair::UniformHeight(bool forward, bool &ok, double &factor) const {
  const ProjectionElevInfo &f = From(forward), &t = To(forward);
  // A sign is its own inverse, so the target's is multiplied and not divided. A depth of 10 feet
  // becomes 10 * 0.3048 / 1 * -1 * 1 = -3.048 as a height in metres.
  const double scaled = f.getElevFactor() / t.getElevFactor() * f.getElevSign() * t.getElevSign();
  auto all = [&](bool allOk, double allFactor) {
    ok = allOk;
    factor = allFactor;
    return true;
  };
  // From here on, true means that one factor serves all points, with ok telling whether the
  // heights are usable. False means the heights depend on position; ok and factor are then not
  // set.
  if (m_sameElevation) return all(true, 1.0);
  // Without both records there is no known ratio, so the heights pass unscaled, and only if
  // unknown relations are allowed.
  if (!f.getElevationInfo() || !t.getElevationInfo()) return all(m_allowUnknown != 0, 1.0);
  const Heap fromName = VerticalName(f.getElevationInfo()), toName = VerticalName(t.getElevationInfo());
  // One vertical datum on both sides leaves unit and sign as the only differences, so no position
  // is needed.
  if (kstr_Eqic(fromName.get(), toName.get())) return all(true, scaled);
  if (kstr_Eqic(fromName.get(), KTXT_T("Undefined")) || kstr_Eqic(toName.get(), KTXT_T("Undefined")))
    return all(m_allowUnknown != 0, scaled);
  return false;
}

void ProjectionElevInfoPair::HeightStep(long count, const Point3D *in, double *z, bool *flags, bool forward) {
  const ProjectionElevInfo &f = From(forward), &t = To(forward);
  auto all = [&](bool ok, double factor) {
    for (long i = 0; i < count; ++i) {
      z[i] = ok ? in[i].get_Z() * factor : kNaN;
      flags[i] = ok;
    }
  };
  bool uniformOk = false;
  double uniformFactor = 1.0;
  if (UniformHeight(forward, uniformOk, uniformFactor)) return all(uniformOk, uniformFactor);
  // The geographic positions of the points, then the conversion between
  // the two elevation objects.
  all(false, 1.0);
  // Every height is NaN and every flag false by now, so leaving early here or after a failure
  // below reports the points as failed.
  if (!f.getElevationObject() || !t.getElevationObject()) return;
  const size_t n = static_cast<size_t>(count);
  std::vector<Point3D> geographic(n);
  const Kprj_MapProjection *record = f.NativeRecord();
  KerrException frame(kSource, "ProjectionElevInfoPair::HeightStep");
  const long line = count == 1 ? 956 : 1225;
  const bool ok = Catching(frame, line, [&] {
    // Positions of this projection are angles already, so they need only a change to radians, not
    // an inverse projection.
    if (record && record->proParameters && record->proParameters->proType == KPRJ_INTERNAL &&
        record->proParameters->proNumber == 0) {
      const Ktxt_TChar *units = f.getUnits();
      // The tests stop at the first character that does not match, so a unit name shorter than
      // three characters is not read past its end.
      const bool radians = units && (units[0] == 'r' || units[0] == 'R') && (units[1] == 'a' || units[1] == 'A') &&
                           (units[2] == 'd' || units[2] == 'D');
      const double factor = radians ? 1.0 : kRadiansPerDegree;
      for (size_t i = 0; i < n; ++i) Set(geographic[i], in[i].get_X() * factor, in[i].get_Y() * factor, in[i].get_Z());
      return;
    }
    std::vector<Kprj_Point> projected(n), lonLat(n);
    // The inverse projection takes metres or radians, so the side's own units are scaled away
    // first.
    for (size_t i = 0; i < n; ++i)
      projected[i] = Kprj_Point{in[i].get_X() * f.getUnitFactor(), in[i].get_Y() * f.getUnitFactor()};
    Apply(f.getProjection(), false, projected.data(), lonLat.data(), static_cast<int32_t>(count), frame, line);
    // The height stays in the source's unit and sign, because the elevation objects apply their
    // own factor and sign; scaling here would do it twice.
    for (size_t i = 0; i < n; ++i) Set(geographic[i], lonLat[i].x, lonLat[i].y, in[i].get_Z());
  });
  if (!ok) return;
  if (count == 1) {
    // Left NaN when no height could be had; converted for unit and sign
    // only when just one side has a vertical datum.
    z[0] = kNaN;
    // Goes by the single conversion, which leaves z at NaN when it fails.
    flags[0] = f.getElevationObject()->ConvertElevation(*t.getElevationObject(), geographic[0], &z[0]);
    return;
  }
  // Here a failed point can come back as 0.0 with a false flag. If the conversion fails as a
  // whole, the NaN and false set above remain.
  f.getElevationObject()->ConvertElevations(*t.getElevationObject(), static_cast<int32_t>(count), geographic.data(), z,
                                            flags);
}

// ---- Same-projection and other cases ----

bool ProjectionElevInfoPair::TransformPoint4SameProj(const Point3D &in, Point3D &out, bool forward) {
  // One point takes the array route with a count of 1, so both forms give the same result.
  bool flag = false;
  TransformPoints4SameProj(1, &in, &out, &flag, forward);
  return flag;
}

long ProjectionElevInfoPair::TransformPoints4SameProj(long count, const Point3D *in, Point3D *out, bool *flags,
                                                      bool forward) {
  KerrException frame(kSource, "ProjectionElevInfoPair::TransformPoints4SameProj");
  long done = 0;
  const bool ok = Catching(frame, 1238, [&] {
    const ProjectionElevInfo &f = From(forward), &t = To(forward);
    const double xy = f.getUnitFactor() / t.getUnitFactor();
    std::vector<double> z(static_cast<size_t>(count));
    std::unique_ptr<bool[]> heightFlags(new bool[static_cast<size_t>(count)]());
    // Must finish before the loop below, since it reads in and the loop writes out, which may be
    // the same array.
    HeightStep(count, in, z.data(), heightFlags.get(), forward);
    for (long i = 0; i < count; ++i) {
      Set(out[i], in[i].get_X() * xy, in[i].get_Y() * xy, z[i]);
      done += flags[i] = heightFlags[i];
    }
  });
  // A throw makes the whole call fail: the flags are cleared and the count is 0, even if some
  // points had been handled.
  if (!ok) {
    for (long i = 0; i < count; ++i) flags[i] = false;
    return 0;
  }
  return done;
}

bool ProjectionElevInfoPair::TransformPoint4Other(const Point3D &in, Point3D &out, bool forward) {
  bool result = false;
  CatchingInFrame("ProjectionElevInfoPair::TransformPoint4Other", 969, [&] {
    const ProjectionElevInfo &f = From(forward), &t = To(forward);
    Point3D scaled(in.get_X() * f.getUnitFactor(), in.get_Y() * f.getUnitFactor(), in.get_Z());
    const double height = in.get_Z() * f.getElevSign() * f.getElevFactor();
    bool shifted = false;
    // Reads and writes the same point. The height passed along is in metres counted upwards, while
    // z in the point stays as given.
    ReprojectPoints2D(1, &scaled, &scaled, &height, &shifted, forward);
    double z = kNaN;
    bool heightOk = false;
    // Takes the original point, not the scaled one, because HeightStep does its own scaling from
    // the source's units. out is written after it, as it may be the same object as in.
    HeightStep(1, &in, &z, &heightOk, forward);
    Set(out, scaled.get_X() / t.getUnitFactor(), scaled.get_Y() / t.getUnitFactor(), z);
    // A point that was not shifted is not transformed, whatever its height.
    result = shifted && heightOk;
  });
  return result;
}

long ProjectionElevInfoPair::TransformPoints4Other(long count, const Point3D *in, Point3D *out, bool *flags,
                                                   bool forward) {
  long done = 0;
  const bool ok = CatchingInFrame("ProjectionElevInfoPair::TransformPoints4Other", 1131, [&] {
    const ProjectionElevInfo &f = From(forward), &t = To(forward);
    const size_t n = static_cast<size_t>(count);
    const double uf = f.getUnitFactor(), ef = f.getElevSign() * f.getElevFactor();
    // The plane positions travel in one point block; in is read to the end
    // (it may be out), so out is written last.
    PointScratch points(n);
    // Run a second time if the reprojection fails: Reproject works in place and may have stopped
    // after the inverse projection, so the points must be rebuilt from in.
    auto scale = [&] {
      for (size_t i = 0; i < n; ++i) points[i] = Kprj_Point{in[i].get_X() * uf, in[i].get_Y() * uf};
    };
    scale();
    std::vector<double> heights;
    // Only an inner pair made for anchored frames lets heights into the shift, so other calls are
    // spared this array.
    if (m_heightsInShift) {
      heights.resize(n);
      for (size_t i = 0; i < n; ++i) heights[i] = in[i].get_Z() * ef;
    }
    // A failed reprojection leaves the points as scaled.
    if (!Reproject(count, points.data(), m_heightsInShift ? heights.data() : nullptr, flags, forward, done)) scale();
    const double tf = t.getUnitFactor();
    bool heightOk = false;
    double heightFactor = 1.0;
    if (UniformHeight(forward, heightOk, heightFactor)) {
      // The count from Reproject covers positions only. It is taken again here, because a point
      // counts only if its height is usable too.
      done = 0;
      for (size_t i = 0; i < n; ++i) {
        const double z = heightOk ? in[i].get_Z() * heightFactor : kNaN;
        Set(out[i], points[i].x / tf, points[i].y / tf, z);
        flags[i] = flags[i] && heightOk;
        done += flags[i];
      }
      return;
    }
    // Reached when the heights depend on position; then each point needs its own height and flag.
    std::vector<double> z(n);
    std::unique_ptr<bool[]> heightFlags(new bool[n]());
    HeightStep(count, in, z.data(), heightFlags.get(), forward);
    // Counted afresh for the same reason as in the uniform branch: position and height must both
    // have succeeded.
    done = 0;
    for (size_t i = 0; i < n; ++i) {
      Set(out[i], points[i].x / tf, points[i].y / tf, z[i]);
      flags[i] = flags[i] && heightFlags[i];
      done += flags[i];
    }
  });
  if (!ok) {
    for (long i = 0; i < count; ++i) flags[i] = false;
    return 0;
  }
  return done;
}

long ProjectionElevInfoPair::ReprojectPoints2D(long count, const Point3D *in, Point3D *out, const double *heights,
                                               bool *flags, bool forward) {
  // A negative count gives an empty block instead of wrapping round to a huge size.
  const size_t n = static_cast<size_t>(count > 0 ? count : 0);
  PointScratch points(n);
  for (size_t i = 0; i < n; ++i) points[i] = Kprj_Point{in[i].get_X(), in[i].get_Y()};
  long done = 0;
  // On failure out keeps its old contents, and Reproject has cleared the flags. On success only x
  // and y are written, so z is left to the caller.
  if (!Reproject(count, points.data(), heights, flags, forward, done)) return 0;
  for (size_t i = 0; i < n; ++i) {
    out[i].ref_X() = points[i].x;
    out[i].ref_Y() = points[i].y;
  }
  return done;
}

namespace {

// The datum record of a side's projection, or null.
const Kprj_Spheroid *SpheroidOf(const ProjectionElevInfo &side) {
  const Kprj_MapProjection *record = side.NativeRecord();
  const Kprj_ProParameters *parameters = record ? record->proParameters : nullptr;
  const Kprj_Spheroid *spheroid = parameters ? parameters->proSpheroid : nullptr;
  // A spheroid without a datum is returned as null, which lets RecordOnly and Reproject read the
  // datum without testing it.
  return spheroid && spheroid->datum ? spheroid : nullptr;
}

// A datum the catalogue makes no object of: a grid or regression datum,
// which the point datum shift of the records serves.
bool RecordOnly(const Kprj_Spheroid *spheroid) {
  return spheroid && (spheroid->datum->type == KPRJ_DATUM_GRID || spheroid->datum->type == KPRJ_DATUM_REGRESSION);
}

}  // namespace

bool ProjectionElevInfoPair::ShiftCopies(const Datum &source, const Datum &target) {
  // The exact type is compared, so an object of a derived class goes through its own shift even
  // when the datums are the same.
  return typeid(source) == typeid(EllipsoidDatum) && source.IsSameDatumAs(target);
}

// Works in place: points arrive in metres or radians and leave in the same measures of the target.
// Between the two projections they are geographic, and the datum shift happens there. On failure
// their contents are not to be used.
bool ProjectionElevInfoPair::Reproject(long count, Kprj_Point *points, const double *heights, bool *flags, bool forward,
                                       long &done) {
  KerrException frame(kSource, "ProjectionElevInfoPair::ReprojectPoints2D");
  done = 0;
  // Flags start false, so a point counts as done only where a branch below says so.
  for (long i = 0; i < count; ++i) flags[i] = false;
  const bool ok = Catching(frame, 1453, [&] {
    const ProjectionElevInfo &f = From(forward), &t = To(forward);
    const size_t n = static_cast<size_t>(count);
    const int32_t n32 = static_cast<int32_t>(count);
    Apply(f.getProjection(), false, points, points, n32, frame, 1385);
    const Datum *source = f.getHorizontalDatum(), *target = t.getHorizontalDatum();
    const Kprj_Spheroid *fromRecord = SpheroidOf(f), *toRecord = SpheroidOf(t);
    if ((!source || !target) && fromRecord && toRecord && (RecordOnly(fromRecord) || RecordOnly(toRecord))) {
      // A grid (or regression) datum on either side, or a datum with no
      // known transformation to WGS 84: datums of one name keep the points
      // as they are; others take the point datum shift of the two records,
      // which opens a grid file only for a shift that needs it and refuses
      // a datum without a transformation by name.
      if (!kprj_CharStrsEqual(&fromRecord->datum->datumname, &toRecord->datum->datumname, nullptr)) {
        PointScratch shifted(n);
        kprj_DatumShift(points, fromRecord, shifted.data(), toRecord, n32, frame);
        // Raised over the report already in the frame, which keeps the cause from the datum shift
        // beneath this one.
        if (!!frame) frame.Throw(1408, "Cannot shift between the datums");
        for (size_t i = 0; i < n; ++i) points[i] = shifted[i];
      }
      for (size_t i = 0; i < n; ++i) flags[i] = true;
      done = count;
      // The points are finished, so both datums are set to null to keep them out of the object
      // shift below.
      source = target = nullptr;
    } else if (!source) {
      frame.Throw(1407, "Datum is not specified");
    }
    if (source && target) {
      if (f.IsDatumFromSpheroid() || t.IsDatumFromSpheroid()) {
        // The positions stay unshifted here, and whether that counts as a result depends on the
        // setting alone.
        for (size_t i = 0; i < n; ++i) flags[i] = m_allowUnknown != 0;
        done = m_allowUnknown ? count : 0;
      } else if (count >= 1 && ShiftCopies(*source, *target)) {
        // The same ellipsoid datum keeps every point as it is.
        for (size_t i = 0; i < n; ++i) flags[i] = true;
        done = count;
      } else {
        // Heights enter the shift only for an inner pair; otherwise 0 is used, so the plane result
        // does not depend on the point's height.
        kprj_small::SmallArray<Point3D, 4> positions(n), shifted(n);
        for (size_t i = 0; i < n; ++i)
          Set(positions[i], points[i].x, points[i].y, m_heightsInShift && heights ? heights[i] : 0.0);
        done = source->TransformGeogPointsToDatum(*target, n32, positions.data(), shifted.data(), flags);
        // Points whose shift failed keep their unshifted position.
        for (size_t i = 0; i < n; ++i)
          if (flags[i]) points[i] = Kprj_Point{shifted[i].get_X(), shifted[i].get_Y()};
      }
    }
    // Runs over all points at once, whichever branch was taken above.
    Apply(t.getProjection(), true, points, points, n32, frame, 1446);
  });
  if (!ok) {
    // Some flags may already be true when the target projection fails, so they have to be taken
    // back.
    for (long i = 0; i < count; ++i) flags[i] = false;
    done = 0;
  }
  return ok;
}

// ---- Anchored local frames ----

bool ProjectionElevInfoPair::TransformPoint4LSR(const Point3D &in, Point3D &out, bool forward) {
  KerrException frame(kSource, "ProjectionElevInfoPair::Transform");
  bool result = false;
  const bool ok = Catching(frame, 841, [&] {
    const ProjectionElevInfo &f = From(forward), &t = To(forward);
    const bool fromFrame = f.getCaseCode() == 8, toFrame = t.getCaseCode() == 8;
    if (m_aux) {
      // The frame sides the auxiliary pair replaces go to and from their
      // geographic stand-ins here; the other sides travel as they are.
      const bool fromReplaced = forward ? m_auxSource : m_auxTarget;
      const bool toReplaced = forward ? m_auxTarget : m_auxSource;
      Point3D p = in;
      if (fromReplaced) {
        Set(p, in.get_X() * f.getUnitFactor(), in.get_Y() * f.getUnitFactor(),
            in.get_Z() * f.getElevSign() * f.getElevFactor());
        FrameToGeographic(f, p, frame);
      }
      Point3D q;
      // The inner pair decides whether the point counts as transformed; the steps after it only
      // carry the result back into the frame.
      result = m_aux->TransformPoint(p, q, forward);
      if (toReplaced) {
        GeographicToFrame(t, q, frame);
        Set(q, q.get_X() / t.getUnitFactor(), q.get_Y() / t.getUnitFactor(),
            q.get_Z() * t.getElevSign() / t.getElevFactor());
      }
      out = q;
      return;
    }
    // From here to the end of the function p is in base units, with heights in metres counted
    // upwards.
    Point3D p(in.get_X() * f.getUnitFactor(), in.get_Y() * f.getUnitFactor(),
              in.get_Z() * f.getElevSign() * f.getElevFactor());
    // Two different frames meet in geocentric coordinates: out of the first, into the second,
    // without a datum shift in between. Frames with equal projections do not get here from
    // TransformPoint, since ChooseCase sends them to the same-projection route.
    if (fromFrame && toFrame) {
      const Kprj_MapProjection *a = f.getLocalFrame(), *b = t.getLocalFrame();
      if (!a || !b) frame.Throw(841, "Unexpected projection type");
      const Kprj_Point xy{p.get_X(), p.get_Y()};
      Kprj_Point geocentric{}, to{};
      double z = 0, up = 0;
      kprj_AnchoredLSRToGeocentric(a->parameters, &xy, &geocentric, frame, p.get_Z(), &z);
      frame.Check(841);
      kprj_AnchoredLSRFromGeocentric(b->parameters, &to, &geocentric, frame, z, &up);
      frame.Check(841);
      Set(p, to.x, to.y, up);
      result = true;
    } else if (fromFrame) {
      FrameToGeographic(f, p, frame);
      result = ShiftPoint(f, f.getHorizontalDatum(), t, t.getHorizontalDatum(), m_allowUnknown != 0, p);
      // Taken before the height shift, so the plane position comes from the horizontal datum
      // alone.
      Kprj_Point ll{p.get_X(), p.get_Y()};
      Apply(t.getProjection(), true, &ll, &ll, 1, frame, 841);
      // The height is so far above the target's horizontal datum. A second shift moves it to the
      // vertical datum, and only its height is kept.
      if (result && t.getHorizontalDatum() && t.getVerticalDatum()) {
        Point3D h = p;
        result = ShiftPoint(t, t.getHorizontalDatum(), t, t.getVerticalDatum(), m_allowUnknown != 0, h);
        p.ref_Z() = h.get_Z();
      }
      Set(p, ll.x, ll.y, p.get_Z());
    } else if (toFrame) {
      Kprj_Point ll{p.get_X(), p.get_Y()};
      Apply(f.getProjection(), false, &ll, &ll, 1, frame, 841);
      Set(p, ll.x, ll.y, p.get_Z());
      // Kept because the height must be shifted from the vertical datum starting at the original
      // position and height, not from the point already moved by the horizontal shift.
      const Point3D unshifted = p;
      result = ShiftPoint(f, f.getHorizontalDatum(), t, t.getHorizontalDatum(), m_allowUnknown != 0, p);
      if (result && f.getVerticalDatum() && t.getHorizontalDatum()) {
        Point3D h = unshifted;
        result = ShiftPoint(f, f.getVerticalDatum(), t, t.getHorizontalDatum(), m_allowUnknown != 0, h);
        // Position comes from the horizontal shift and height from the vertical one; the frame
        // conversion needs the two together, so it follows last.
        p.ref_Z() = h.get_Z();
      }
      GeographicToFrame(t, p, frame);
    } else {
      // The LSR route is chosen only when a side has code 8, so this guards against a call that
      // did not come through ChooseCase.
      frame.Throw(841, "Unexpected case");
    }
    // Undoes the scaling made at the start, now with the target's values: 3.048 m upwards in a
    // system of depths in feet becomes 3.048 * -1 / 0.3048 = -10.
    Set(out, p.get_X() / t.getUnitFactor(), p.get_Y() / t.getUnitFactor(),
        p.get_Z() * t.getElevSign() / t.getElevFactor());
  });
  return ok && result;
}

long ProjectionElevInfoPair::TransformPoints4LSR(long count, const Point3D *in, Point3D *out, bool *flags,
                                                 bool forward) {
  long done = 0;
  // Each point has its own frame and catch, so one that fails does not stop those after it. out is
  // written last for a point, so the two arrays may be the same.
  for (long i = 0; i < count; ++i) done += flags[i] = TransformPoint4LSR(in[i], out[i], forward);
  return done;
}

KPRJ_NS_END
}  // namespace OstraDatum
