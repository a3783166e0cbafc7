// Elevation infos: unit, sign and vertical datum of the third coordinate,
// and the conversion of elevations between two infos (see ElevationInfo.h).
#include "kprj/ElevationInfo.h"

#include "datums/kprj_datum_frame.h"
#include "kprj/DatumManager.h"
#include "kprj/SurfaceDatum.h"

#include "KerrException.h"
#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"

#include <cfenv>
#include <exception>
#include <memory>
#include <vector>

namespace OstraDatum {
KPRJ_NS_BEGIN

using OstraGeometry::Point3D;

namespace {

constexpr const char *kSource = "ElevationInfo";
constexpr const char *kConstructor = "ElevationInfo::ElevationInfo";
constexpr const char *kConvert = "ElevationInfo::ConvertElevation";
const Ktxt_TChar kMeters[] = KTXT_T("meters");

Ktxt_TChar *Copy(const Ktxt_TChar *text) { return text ? kstr_Duplicate(text) : nullptr; }

// A depth of 5 becomes -5, so later sums can take upwards as positive. The sign is its own
// inverse, which is why the way back to a depth multiplies by it again.
double SignOf(Kprj_ElevationType type) { return type == KPRJ_ELEVATION_TYPE_DEPTH ? -1.0 : 1.0; }

// Metres of one unit; a failure of the units table is left in the frame.
double MetresPerUnit(const Ktxt_TChar *unit, KerrException &frame) {
  // Converting the value 1 yields the factor itself: a unit of 0.3048 m gives 0.3048. The factor
  // starts at 1.0, so the caller has to look at the frame before it trusts the result.
  const double one = 1.0;
  double factor = 1.0;
  kcvt_UnitsConvertByName(&one, unit, &factor, kMeters, 1, frame);
  return factor;
}

// Runs body; whatever it throws is logged in the frame under the number
// (the frame prints it when it ends).
template <class Body>
void Catching(KerrException &frame, long number, Body &&body) {
  // Nothing the body throws gets past this point, so a constructor using it still completes, and a
  // conversion can go on to choose its return value.
  try {
    body();
  } catch (...) {
    KerrBoundaryCatch(frame, number);
  }
}

}  // namespace

ElevationInfo::ElevationInfo() : m_unit(Copy(kMeters)) {}

ElevationInfo::ElevationInfo(const Datum *verticalDatum)
    : m_vDatum(verticalDatum ? verticalDatum->Clone() : nullptr), m_unit(Copy(kMeters)) {}

ElevationInfo::ElevationInfo(const Datum *verticalDatum, Kprj_ElevationType type, const Ktxt_TChar *unit)
    : m_type(type),
      m_vDatum(verticalDatum ? verticalDatum->Clone() : nullptr),
      m_unit(Copy(unit)),
      m_sign(SignOf(type)) {
  KerrException frame(kSource, kConstructor);
  // The datum, type, unit text and sign are already set by the initialisers, so a unit that cannot
  // be looked up costs only the factor, which then keeps its initial value.
  Catching(frame, 140, [&] {
    const double factor = MetresPerUnit(m_unit, frame);
    if (!!frame) frame.Check(133);
    m_unitFactor = factor;
  });
}

ElevationInfo::ElevationInfo(const Kprj_ElevationInfo &record) {
  try {
    // Unlike the constructor above, this one lets a failure reach the caller, because InFrame
    // throws the report again.
    kprj_datum::InFrame(kSource, kConstructor, 88, [&](KerrException &frame) {
      m_type = static_cast<Kprj_ElevationType>(record.elevationType);
      m_sign = SignOf(m_type);
      const Kprj_Datum *datum = record.verticalDatum;
      // Records of other datum types leave m_vDatum null, and the conversions then treat this info
      // as one without a vertical datum.
      if (datum && (datum->type == KPRJ_DATUM_PARAMETRIC || datum->type == KPRJ_DATUM_SURFACE)) {
        std::unique_ptr<Ktxt_TChar, decltype(&kmsc_HeapFree)> name(kprj_CharStrToString(&datum->datumname),
                                                                   &kmsc_HeapFree);
        if (name) m_vDatum = DatumManager::GetInstance().GetDatum(name.get());
      }
      m_unit = kprj_CharStrToString(&record.elevationUnit);
      const double factor = MetresPerUnit(m_unit, frame);
      if (!!frame) frame.Check(81);
      m_unitFactor = factor;
    });
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the datum and unit
    // text gathered so far must be freed here.
    Release();
    throw;
  }
}

ElevationInfo::ElevationInfo(const ElevationInfo &other) { CopyFrom(other); }

ElevationInfo &ElevationInfo::operator=(const ElevationInfo &other) {
  // Without this test Release would free the very members that CopyFrom is about to read.
  if (this == &other) return *this;
  Release();
  CopyFrom(other);
  return *this;
}

ElevationInfo::~ElevationInfo() { Release(); }

// Pointers go back to null and the resolved mark is cleared, so the object can be filled again by
// CopyFrom or released a second time by the destructor.
void ElevationInfo::Release() {
  delete m_vDatum;
  m_vDatum = nullptr;
  delete m_substitute;
  m_substitute = nullptr;
  m_resolved = false;
  kmsc_HeapFree(m_unit);
  m_unit = nullptr;
}

void ElevationInfo::CopyFrom(const ElevationInfo &other) {
  m_type = other.m_type;
  m_vDatum = other.m_vDatum ? other.m_vDatum->Clone() : nullptr;
  m_unit = Copy(other.m_unit);
  m_unitFactor = other.m_unitFactor;
  m_sign = other.m_sign;
  m_resolved = false;
  m_substitute = nullptr;
}

bool ElevationInfo::operator==(const ElevationInfo &other) const {
  if (m_type != other.m_type) return false;
  if (!m_unit || !other.m_unit) {
    // With at least one text null, the pointers are equal only when both are null.
    if (m_unit != other.m_unit) return false;
  } else if (ktxt_Text_strcmp(m_unit, other.m_unit) != 0) {
    return false;
  }
  // Covers two infos without a datum; past this line, one null pointer means unequal.
  if (m_vDatum == other.m_vDatum) return true;
  return m_vDatum && other.m_vDatum && *m_vDatum == *other.m_vDatum;
}

void ElevationInfo::setVDatum(const Datum *datum) {
  Datum *copy = datum ? datum->Clone() : nullptr;
  delete m_vDatum;
  m_vDatum = copy;
  delete m_substitute;
  m_substitute = nullptr;
  m_resolved = false;
}

void ElevationInfo::setUnit(const Ktxt_TChar *unit) {
  Ktxt_TChar *copy = Copy(unit);
  kmsc_HeapFree(m_unit);
  m_unit = copy;
}

void ElevationInfo::CheckVDatum() const {
  // Looked up once, under the lock; conversions on several threads then
  // only read it.
  if (m_resolved.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(m_resolveLock);
  // Another thread may have finished the lookup while this one waited for the lock.
  if (m_resolved.load(std::memory_order_relaxed)) return;
  if (m_vDatum && m_vDatum->GetDatumType() == DATUM_SURFACE) {
    const auto *surface = dynamic_cast<const SurfaceDatum *>(m_vDatum);
    // A surface datum that has no height shift surface is replaced, for heights, by the catalogue
    // datum named after its base spheroid.
    if (surface && !surface->getHeightShiftSurface()) {
      const Ktxt_TChar *spheroid = m_vDatum->getBaseSpheroid().getSrInfo().getName();
      if (spheroid) m_substitute = DatumManager::GetInstance().GetDatum(spheroid);
    }
  }
  // The release store pairs with the acquire load at the top, so a thread that sees the mark also
  // sees m_substitute. If the lookup throws, the mark stays unset and the next call tries again.
  m_resolved.store(true, std::memory_order_release);
}

bool ElevationInfo::ConvertElevation(const ElevationInfo &target, const Point3D &point, double *value) const {
  KerrException frame(kSource, kConvert);
  bool result = false;
  Catching(frame, 228, [&] {
    CheckVDatum();
    target.CheckVDatum();
    double h = point.get_Z() * m_sign * m_unitFactor;
    if (m_vDatum && target.m_vDatum) {
      const Point3D at(point.get_X(), point.get_Y(), h);
      double h1 = 0, h2 = 0;
      if (!HeightSource()->GetWGS84EllipsoidHeight(at, h1) || !target.HeightSource()->GetWGS84EllipsoidHeight(at, h2))
        frame.Throw(211, "Failed to GetWGS84EllipsoidHeight");
      // Both datums are asked about the same position and number h. With h = 100, h1 = 130 and h2
      // = 125 the target value is 100 - (125 - 130) = 105.
      h -= h2 - h1;
      result = true;
    } else {
      // When just one side has a datum the answer is false, yet value still receives the height
      // converted for unit and sign.
      result = !m_vDatum && !target.m_vDatum;
    }
    if (value) *value = h * target.m_sign / target.m_unitFactor;
  });
  if (!!frame) {
    // Dropping the report leaves false as the sole sign of failure; value is untouched if the
    // heights could not be had.
    frame.Clear();
    return false;
  }
  return result;
}

long ElevationInfo::ConvertElevations(const ElevationInfo &target, int32_t count, Point3D *points, double *values,
                                      bool *flags) const {
  KerrException frame(kSource, kConvert);
  long done = 0;
  // If something throws before the last loop, flags and values keep what the caller put there and
  // the count is 0, so callers should preset both arrays.
  Catching(frame, 324, [&] {
    CheckVDatum();
    target.CheckVDatum();
    if (count <= 0) return;
    const size_t n = static_cast<size_t>(count);
    std::unique_ptr<bool[]> flags1(new bool[n]()), flags2(new bool[n]());
    std::vector<double> heights1(n, 0.0), heights2(n, 0.0);
    std::vector<Point3D> at(n);
    for (size_t i = 0; i < n; ++i) {
      at[i].ref_X() = points[i].get_X();
      at[i].ref_Y() = points[i].get_Y();
      at[i].ref_Z() = points[i].get_Z() * m_sign * m_unitFactor;
    }
    const bool both = m_vDatum && target.m_vDatum;
    if (both) {
      HeightSource()->GetWGS84EllipsoidHeights(count, at.data(), heights1.data(), flags1.get());
      target.HeightSource()->GetWGS84EllipsoidHeights(count, at.data(), heights2.data(), flags2.get());
    }
    for (size_t i = 0; i < n; ++i) {
      double h = at[i].get_Z();
      if (!m_vDatum) {
        flags[i] = !target.m_vDatum;
      } else if (both) {
        if (!flags1[i] || !flags2[i]) {
          flags[i] = false;
          // A point whose height is missing on either side gets 0.0 and a false flag; the flag,
          // not the value, tells the failure.
          values[i] = 0.0;
          continue;
        }
        flags[i] = true;
        h -= heights2[i] - heights1[i];
      } else {
        flags[i] = false;
      }
      values[i] = h * target.m_sign / target.m_unitFactor;
      done += flags[i];
    }
  });
  return done;
}

KPRJ_NS_END
}  // namespace OstraDatum
