// Surface datums: shift surfaces over a chain of base datums that ends at
// an ellipsoid datum.
//
// Report numbers. Each framed operation runs in a frame (source
// "SurfaceDatum", function "SurfaceDatum::<operation>"); what is thrown
// inside is recorded under the operation's catch number and the frame is
// thrown to the caller.
//
//   operation                                  raised                        catch
//   record constructor                         53 not a surface record        54
//   name constructor                           67 empty name, 72 unknown      81
//                                              name, 75 not a surface datum
//   GetShifts (3D / 2D positions)                                            290 / 411
//   ConvertPointFromGeogToGeoc / ...GeocToGeog                               453 / 486
//   ConvertPointsFromGeogToGeoc / ...GeocToGeog                              546 / 592
//   GetGeogShiftFromWGS84 / GetGeocShiftFromWGS84                            622 / 642
//   GetGeogShiftsFromWGS84 / GetGeocShiftsFromWGS84                          690 / 715
//   GetWGS84EllipsoidHeight / ...Heights                                     743 / 775
//   TransformGeogPointToDatum                  821 "Invalid datum type"      842
//   TransformGeocPointToDatum                  886                           892
//   TransformGeogPointsToDatum                 947                           993
//   TransformGeocPointsToDatum                 1050                          1054
//   TransformGeogPointFromDatum                1101                          1122
//   TransformGeocPointFromDatum                1168                          1172
//   TransformGeogPointsFromDatum               1227                          1273
//   TransformGeocPointsFromDatum               1330                          1334
//   ConstructBaseDatumList                     1448 "invalid base datum name" 1465
//   GetBaseEllipsoidDatum                      1500 "Invalid datum type"     1502
//   GetTotalShift2BaseEllipsoid                (a bare text)                 1555
//   GetTotalShifts2BaseEllipsoid (3D / 2D)     2D: 1618 "Invalid datum type" 1584 / 1665
#include "kprj/SurfaceDatum.h"

#include "kprj/DatumManager.h"
#include "kprj_datum_frame.h"
#include "kprj_small_array.h"

#include "kmsc.h"
#include "kstr.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace OstraDatum {
KPRJ_NS_BEGIN

using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

constexpr const char *kSource = "SurfaceDatum";
// SurfaceCount throws this text itself, and what travels is a pointer to it, so it must have
// static storage to outlive the function that throws.
const Ktxt_TChar kInvalidType[] = KTXT_T("Invalid datum type");

// Wraps a body in the shared frame helper under this source name. The body may take the frame,
// when it has numbers of its own to raise, or take nothing; both forms are used below.
template <class Body>
auto InFrame(const char *function, long catchNumber, Body &&body) {
  return kprj_datum::InFrame(kSource, function, catchNumber, std::forward<Body>(body));
}

inline void Set(Point3D &p, double x, double y, double z) {
  p.ref_X() = x;
  p.ref_Y() = y;
  p.ref_Z() = z;
}

// A sign of -1 removes the shift instead of adding it, so one helper serves both directions.
inline void Add(Point3D &p, const Point3D &s, double sign = 1.0) {
  p.ref_X() += sign * s.get_X();
  p.ref_Y() += sign * s.get_Y();
  p.ref_Z() += sign * s.get_Z();
}

// Null stays null, so a missing text and an empty one remain distinct in copies. The duplicate
// belongs to the caller and is released with kmsc_HeapFree.
Ktxt_TChar *Copy(const Ktxt_TChar *text) { return text ? kstr_Duplicate(text) : nullptr; }

bool Empty(const Ktxt_TChar *text) { return !text || !*text; }

bool EqualIgnoringCase(const Ktxt_TChar *a, const Ktxt_TChar *b) {
  // Two missing texts are equal and one missing text differs from anything present, even from an
  // empty text.
  if (!a || !b) return a == b;
  return kstr_Eqic(a, b) != 0;
}

// Two absent surfaces are the same and one absent surface differs from a present one; otherwise
// the surfaces' own != decides.
bool SameSurface(const ShiftSurface *a, const ShiftSurface *b) { return !a || !b ? a == b : !(*a != *b); }

// The horizontal positions of count points (count at least 1).
using Positions = kprj_small::SmallArray<Point2D, 4>;
// Writes into positions without resizing it, so the caller must have sized it for count entries.
// Heights are dropped because the surfaces are evaluated by horizontal position.
void Horizontal(int32_t count, const Point3D *points, Positions &positions) {
  for (int32_t i = 0; i < count; ++i) {
    positions[i].ref_X() = points[i].get_X();
    positions[i].ref_Y() = points[i].get_Y();
  }
}

// Takes untyped pointers so that point arrays and plain double arrays share one check. Callers
// first return for a count below 1, so null arrays are accepted with an empty request.
void CheckArrays(const void *in, const void *out, const bool *flags) {
  if (!in || !out || !flags) throw std::invalid_argument("Invalid arguments");
}

// The answer when both ends are the same datum: the points pass unchanged, each is flagged valid,
// and count is returned as the number of good points.
int32_t CopyAll(int32_t count, const Point3D *in, Point3D *out, bool *flags) {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = in[i];
    flags[i] = true;
  }
  return count;
}

int32_t CountTrue(int32_t count, const bool *flags) {
  int32_t valid = 0;
  for (int32_t i = 0; i < count; ++i) valid += flags[i] ? 1 : 0;
  return valid;
}

// The two ends of a transformation: this datum's base ellipsoid datum, the
// other datum's base (itself when it is an ellipsoid datum) and the other
// datum as a surface datum (null for an ellipsoid datum).
struct Ends {
  // Points either into this datum's built base list or at mineMade, so it must not be used after
  // the Ends object is gone.
  const EllipsoidDatum *mine = nullptr;
  // Stays null when the base could be borrowed from the list, and owns the ellipsoid datum when
  // one had to be made. theirsMade does the same for the other end.
  std::unique_ptr<EllipsoidDatum> mineMade;
  std::unique_ptr<EllipsoidDatum> theirsMade;
  // For a surface datum this is its base ellipsoid datum, not the datum passed in, so the
  // ellipsoid step can use it directly.
  const Datum *other = nullptr;
  const SurfaceDatum *surface = nullptr;
};

}  // namespace

// ---- Construction, copying, destruction ----

SurfaceDatum::SurfaceDatum(const Kprj_Datum &record) {
  InFrame("SurfaceDatum::SurfaceDatum", 54, [&](KerrException &frame) {
    // Of the record, just the type and the name are used; the content comes from looking the name
    // up again.
    if (record.type != KPRJ_DATUM_SURFACE) frame.Throw(53, "It is not a right type for surface datum");
    // A failure in the name constructor leaves its own frame first and is then recorded here under
    // 54. The assignment runs Release on this new object, so the pointer members must already be
    // null at this point.
    const SurfaceDatum found(record.datumname.data);
    *this = found;
    m_baseListBuilt = false;
  });
}

SurfaceDatum::SurfaceDatum(const Ktxt_TChar *name) {
  InFrame("SurfaceDatum::SurfaceDatum", 81, [&](KerrException &frame) {
    if (Empty(name)) frame.Throw(67, "Datum name is empty");
    // The manager's result is owned here and destroyed on leaving, whether the constructor
    // succeeds or throws. That is why its content is deep-copied below and no pointer into it is
    // kept.
    std::unique_ptr<Datum> found(DatumManager::GetInstance().GetDatum(name));
    if (!found) frame.Throw(72, "invalid datum name");
    // Both the type tag and the real class must agree, since the assignment below needs a true
    // SurfaceDatum.
    const auto *surface = dynamic_cast<const SurfaceDatum *>(found.get());
    if (found->GetDatumType() != DATUM_SURFACE || !surface)
      frame.Throw(75, "The specified datum is not a surface datum");
    *this = *surface;
    m_baseListBuilt = false;
  });
}

// Nothing is released first, because a new object holds nothing yet; operator= has to call Release
// before the same CopyFrom.
SurfaceDatum::SurfaceDatum(const SurfaceDatum &other) : Datum(other) { CopyFrom(other); }

SurfaceDatum &SurfaceDatum::operator=(const SurfaceDatum &other) {
  // Without this test Release would free the very texts and surfaces that CopyFrom is about to
  // read.
  if (this == &other) return *this;
  Datum::operator=(other);
  Release();
  CopyFrom(other);
  return *this;
}

// Overwrites the pointers without freeing them, so it may run only on a new object or right after
// Release. Texts and surfaces are duplicated, which lets each datum free its own.
void SurfaceDatum::CopyFrom(const SurfaceDatum &other) {
  m_baseDatumName = Copy(other.m_baseDatumName);
  m_errorMessage = Copy(other.m_errorMessage);
  m_latSurface = other.m_latSurface ? other.m_latSurface->Clone() : nullptr;
  m_lonSurface = other.m_lonSurface ? other.m_lonSurface->Clone() : nullptr;
  m_heightSurface = other.m_heightSurface ? other.m_heightSurface->Clone() : nullptr;
  // The base list is not copied. The copy looks its chain up again on first use, and entries left
  // from before an assignment are deleted at that time.
  m_baseListBuilt = false;
}

// Each pointer is nulled after it is freed, so a second call, or a CopyFrom that follows, finds no
// stale pointer. The base list is left alone.
void SurfaceDatum::Release() {
  kmsc_HeapFree(m_baseDatumName);
  m_baseDatumName = nullptr;
  kmsc_HeapFree(m_errorMessage);
  m_errorMessage = nullptr;
  delete m_latSurface;
  delete m_lonSurface;
  delete m_heightSurface;
  m_latSurface = m_lonSurface = m_heightSurface = nullptr;
}

SurfaceDatum::~SurfaceDatum() {
  // The titles are built to the name's full length.
  const Ktxt_TChar *name = m_srInfo.getName() ? m_srInfo.getName() : KTXT_T("");
  const struct {
    ShiftSurface *surface;
    const Ktxt_TChar *title;
  } parts[] = {{m_latSurface, KTXT_T("Latitude shift surface of ")},
               {m_lonSurface, KTXT_T("Longitude shift surface of ")},
               {m_heightSurface, KTXT_T("Height shift surface of ")}};
  for (const auto &part : parts) {
    if (!part.surface) continue;
    // Building the title can allocate and so throw. Destructors are noexcept by default, so an
    // exception that escaped here would end the program.
    try {
      const KprjString title = KprjString(part.title) + name;
      part.surface->PrintStatistics(title.c_str());
    } catch (...) {
      // Statistics are a courtesy; a datum always goes.
    }
  }
  // Must come after the loop, which still calls the surfaces this deletes.
  Release();
}

// A deep copy that the caller must delete. Its base chain is not built yet.
Datum *SurfaceDatum::Clone() const { return new SurfaceDatum(*this); }

// ---- Accessors ----

void SurfaceDatum::setBaseDatumName(const Ktxt_TChar *name) {
  // Copied before the old text is freed, so the datum's own current name may be passed in.
  Ktxt_TChar *copy = Copy(name);
  kmsc_HeapFree(m_baseDatumName);
  m_baseDatumName = copy;
}

void SurfaceDatum::SetErrorMessage(const Ktxt_TChar *message) {
  // The same order as in setBaseDatumName: copy first, free afterwards, so the stored message can
  // be handed back in.
  Ktxt_TChar *copy = Copy(message);
  kmsc_HeapFree(m_errorMessage);
  m_errorMessage = copy;
}

void SurfaceDatum::setLatShiftSurface(ShiftSurface *surface) {
  // The datum takes ownership of the surface, and setting the present one again must not delete
  // it. One object may not fill two of the three slots, because Release deletes each slot
  // separately; a two-dimensional surface goes into a single slot, and TwoDimensionalSurface finds
  // it there.
  if (surface == m_latSurface) return;
  delete m_latSurface;
  m_latSurface = surface;
}

void SurfaceDatum::setLonShiftSurface(ShiftSurface *surface) {
  if (surface == m_lonSurface) return;
  delete m_lonSurface;
  m_lonSurface = surface;
}

void SurfaceDatum::setHeightShiftSurface(ShiftSurface *surface) {
  if (surface == m_heightSurface) return;
  delete m_heightSurface;
  m_heightSurface = surface;
}

const DatumList &SurfaceDatum::GetBaseDatums() {
  // Builds the chain if needed, nearest base first. The returned reference is to the datum's own
  // list, so its entries stay owned here; it is empty when no base name is set.
  ConstructBaseDatumList();
  return m_baseDatums;
}

// ---- Equality ----

bool SurfaceDatum::operator==(const SurfaceDatum &other) const {
  if (this == &other) return true;
  if (m_extent != other.m_extent) return false;
  if (m_srInfo != other.m_srInfo) return false;
  // Bases are compared by name alone, without regard to case; the chains behind the names are not
  // built or compared. The error message takes no part in equality either.
  if (!EqualIgnoringCase(m_baseDatumName, other.m_baseDatumName)) return false;
  // The ! turns each pointer into a bool, so a pair differs when exactly one of the two surfaces
  // exists. This settles the question before any surface content is compared.
  if (!m_heightSurface != !other.m_heightSurface || !m_latSurface != !other.m_latSurface ||
      !m_lonSurface != !other.m_lonSurface)
    return false;
  return SameSurface(m_heightSurface, other.m_heightSurface) && SameSurface(m_latSurface, other.m_latSurface) &&
         SameSurface(m_lonSurface, other.m_lonSurface);
}

bool SurfaceDatum::operator==(const Datum &other) const {
  if (this == &other) return true;
  if (other.GetDatumType() != DATUM_SURFACE) return false;
  const auto *surface = dynamic_cast<const SurfaceDatum *>(&other);
  // Since *surface is a SurfaceDatum, this picks the overload above rather than calling itself
  // again.
  return surface && *this == *surface;
}

// ---- The base datum chain ----

void SurfaceDatum::ConstructBaseDatumList() const {
  // Built once, under the lock; a built list is only read. A build that
  // failed is tried again by the next operation.
  if (m_baseListBuilt.load(std::memory_order_acquire)) return;
  // The lock is held through the manager's lookups below. It is not recursive, so a lookup must
  // not come back to this datum's own chain.
  std::lock_guard<std::mutex> lock(m_baseListLock);
  // Another thread may have finished the list while this one waited for the lock. Relaxed order is
  // enough here because the mutex already orders the two.
  if (m_baseListBuilt.load(std::memory_order_relaxed)) return;
  // Clears what a failed build or the state before an assignment left behind; otherwise the new
  // chain would be appended to the old entries.
  if (m_baseDatums.get_Count() > 0) m_baseDatums.DeleteAll();
  // No base name is a valid state: the list stays empty and the flag stays false, so each later
  // call comes through the lock to this point again.
  if (Empty(m_baseDatumName)) return;
  InFrame("SurfaceDatum::ConstructBaseDatumList", 1465, [&](KerrException &frame) {
    // The names met so far, this datum's own first: a chain that comes back
    // to one of them would never end.
    std::vector<KprjString> seen;
    // Example: A has base B, and B has base A. The list of names starts as {A}, B is looked up and
    // added, and then the next name A is found among the names met, which raises 1448.
    if (m_srInfo.getName()) seen.emplace_back(m_srInfo.getName());
    KprjString name = m_baseDatumName;
    for (;;) {
      for (const KprjString &s : seen)
        if (s == name) frame.Throw(1448, "invalid base datum name");
      seen.push_back(name);
      // The object is handed to the list and not deleted here. Even when a later name fails, the
      // entries already added stay in the list until the next build deletes them.
      Datum *found = DatumManager::GetInstance().GetDatum(name.c_str());
      if (!found) frame.Throw(1448, "invalid base datum name");
      m_baseDatums.Add(found);
      // An ellipsoid datum closes the chain. The walk goes on solely from a surface datum that
      // names a base, so whatever stands before the last entry is a surface datum; the casts in
      // the total shift methods depend on this.
      if (found->GetDatumType() == DATUM_ELLIPSOID) break;
      const auto *surface = dynamic_cast<const SurfaceDatum *>(found);
      if (!surface || Empty(surface->m_baseDatumName)) break;
      // Only the next name is read from the found datum; its own base list is not used, so this
      // datum holds the full chain itself.
      name = surface->m_baseDatumName;
    }
    // Set last and with release order, so a thread that reads true also sees the completed list. A
    // throw above skips it, which is what makes the next operation try again.
    m_baseListBuilt.store(true, std::memory_order_release);
  });
}

const EllipsoidDatum *SurfaceDatum::BaseEllipsoidDatumView(std::unique_ptr<EllipsoidDatum> &made) const {
  // A list still to build is built (and its failures reported) by the
  // getter, as before.
  const int n = m_baseListBuilt.load(std::memory_order_acquire) ? m_baseDatums.get_Count() : 0;
  // With a built list the last entry is lent out without a copy. The caller must not delete the
  // result or use it after the list or made has gone.
  if (n > 0) {
    const Datum *last = m_baseDatums.Item(n - 1);
    if (last->GetDatumType() == DATUM_ELLIPSOID)
      if (const auto *ellipsoid = dynamic_cast<const EllipsoidDatum *>(last)) return ellipsoid;
  }
  // The first call normally arrives here: the getter builds the list and returns a new object,
  // which made keeps alive. Later calls can borrow from the list instead.
  made.reset(GetBaseEllipsoidDatum());
  return made.get();
}

EllipsoidDatum *SurfaceDatum::GetBaseEllipsoidDatum() const {
  return InFrame("SurfaceDatum::GetBaseEllipsoidDatum", 1502, [&](KerrException &frame) -> EllipsoidDatum * {
    // Callers rely on this side effect: once the getter has run, the total shift methods find the
    // chain in place.
    ConstructBaseDatumList();
    const int n = m_baseDatums.get_Count();
    // Without a named base, the ellipsoid datum is made from this datum's own base spheroid. The
    // caller owns what is returned in each case.
    if (n == 0) return new EllipsoidDatum(m_baseSpheroid);
    const Datum *last = m_baseDatums.Item(n - 1);
    switch (last->GetDatumType()) {
      case DATUM_ELLIPSOID:
        if (const auto *ellipsoid = dynamic_cast<const EllipsoidDatum *>(last)) return new EllipsoidDatum(*ellipsoid);
        break;
      // A chain that ends in a surface datum has no ellipsoid datum to copy, so this datum's
      // m_baseSpheroid is used, not the last entry's.
      case DATUM_SURFACE: return new EllipsoidDatum(m_baseSpheroid);
      default: break;
    }
    frame.Throw(1500, "Invalid datum type");
    return nullptr;
  });
}

// Tells how many entries from the front of the list are surface datums to be summed: {S1, S2, E}
// gives 2, {S1, S2} also gives 2, and {E} or an empty list gives 0. It reads the list as it stands
// and does not build it, so a base getter must have run first.
int SurfaceDatum::SurfaceCount(bool bareThrow) const {
  const int n = m_baseDatums.get_Count();
  if (n == 0) return 0;
  const Datum *last = m_baseDatums.Item(n - 1);
  if (last->GetDatumType() == DATUM_ELLIPSOID) return n - 1;
  if (last->GetDatumType() == DATUM_SURFACE && dynamic_cast<const SurfaceDatum *>(last)) return n;
  // The single-point method wants the bare text, which its own frame records under 1555. The array
  // methods get a frame with number 1618 instead, made here because TotalShifts is not passed one.
  if (bareThrow) throw kInvalidType;
  KerrException frame(kSource, "SurfaceDatum::GetTotalShifts2BaseEllipsoid");
  frame.Throw(1618, "Invalid datum type");
  return 0;
}

// ---- Shifts ----

ShiftSurface *SurfaceDatum::TwoDimensionalSurface() const {
  // A two-dimensional surface carries both horizontal shifts, and it may sit in either slot. The
  // longitude slot is asked first, and once one is found the other horizontal slot is not
  // evaluated.
  if (m_lonSurface && m_lonSurface->GetSurfaceDimension() == 2) return m_lonSurface;
  if (m_latSurface && m_latSurface->GetSurfaceDimension() == 2) return m_latSurface;
  return nullptr;
}

bool SurfaceDatum::GetShift(const Point2D &position, Point3D &shift) const {
  double lon = 0, lat = 0, height = 0;
  // The flags start as true so that a surface that is not set counts as a valid shift of zero and
  // does not fail the point.
  bool lonValid = true, latValid = true, heightValid = true;
  if (ShiftSurface *both = TwoDimensionalSurface()) {
    Point3D value;
    // One evaluation yields longitude in X and latitude in Y, so both share a single validity. Z
    // is ignored, because height has a surface of its own.
    lonValid = latValid = both->GetShiftValueEx(position, value);
    lon = value.get_X();
    lat = value.get_Y();
  } else {
    if (m_lonSurface) lonValid = m_lonSurface->GetShiftValue(position, lon);
    if (m_latSurface) latValid = m_latSurface->GetShiftValue(position, lat);
  }
  if (m_heightSurface) heightValid = m_heightSurface->GetShiftValue(position, height);
  // All or nothing: one failing component discards the others, and the caller gets zeros with
  // false, never a partial shift.
  if (!lonValid || !latValid || !heightValid) {
    Set(shift, 0, 0, 0);
    return false;
  }
  // The horizontal parts are scaled by kArcSecond, while the height is passed on as the surface
  // gave it.
  Set(shift, lon * kArcSecond, lat * kArcSecond, height);
  return true;
}

int32_t SurfaceDatum::OwnShifts(int32_t count, const Point2D *positions, Point3D *shifts, bool *flags) const {
  if (count < 1) return 0;
  CheckArrays(positions, shifts, flags);
  const size_t n = static_cast<size_t>(count);
  // The surfaces take non-const positions but do not change them.
  Point2D *at = const_cast<Point2D *>(positions);
  std::vector<double> values;
  std::unique_ptr<bool[]> valid;
  // One component from a one-dimensional surface into the shifts.
  auto component = [&](ShiftSurface *surface, int which) {
    // The work arrays are made on the first one-dimensional surface and reused for the next, so a
    // lone two-dimensional surface needs neither.
    if (values.empty()) {
      values.resize(n);
      valid.reset(new bool[n]);
    }
    surface->GetShiftValues(count, at, values.data(), valid.get());
    for (size_t i = 0; i < n; ++i) {
      double &c = which == 0 ? shifts[i].ref_X() : which == 1 ? shifts[i].ref_Y() : shifts[i].ref_Z();
      c = values[i];
      // Validity is accumulated over the components. With three points, longitude {true, true,
      // false} and latitude {true, false, true} leave {true, false, false}, so the method returns
      // 1 and points two and three end as zeros.
      flags[i] = flags[i] && valid[i];
    }
  };
  if (ShiftSurface *both = TwoDimensionalSurface()) {
    // This fills shifts and flags directly and overwrites what they held, so it has to run before
    // the height component, which combines its result with these flags.
    both->GetShiftValuesEx(count, at, shifts, flags);
    // Z is cleared so that whatever the surface put there is not taken for a height shift when
    // there is no height surface.
    for (size_t i = 0; i < n; ++i) shifts[i].ref_Z() = 0;
  } else {
    // The component step only narrows flags and writes its own coordinate, so both need a starting
    // value: zero shift, valid.
    for (size_t i = 0; i < n; ++i) {
      Set(shifts[i], 0, 0, 0);
      flags[i] = true;
    }
    if (m_lonSurface) component(m_lonSurface, 0);
    if (m_latSurface) component(m_latSurface, 1);
  }
  if (m_heightSurface) component(m_heightSurface, 2);
  int32_t validCount = 0;
  for (size_t i = 0; i < n; ++i) {
    // Scaling waits until the flags are final. A failed point may hold values from the surfaces
    // that did succeed, and these are wiped here.
    if (flags[i]) {
      shifts[i].ref_X() *= kArcSecond;
      shifts[i].ref_Y() *= kArcSecond;
      ++validCount;
    } else {
      Set(shifts[i], 0, 0, 0);
    }
  }
  return validCount;
}

int32_t SurfaceDatum::GetShifts(int32_t count, const Point2D *positions, Point3D *shifts, bool *flags) const {
  return InFrame("SurfaceDatum::GetShifts", 411,
                 [&](KerrException &) { return OwnShifts(count, positions, shifts, flags); });
}

int32_t SurfaceDatum::GetShifts(int32_t count, const Point3D *positions, Point3D *shifts, bool *flags) const {
  return InFrame("SurfaceDatum::GetShifts", 290, [&](KerrException &) -> int32_t {
    // Tested before the array check, so an empty request returns 0 even with null arrays.
    if (count < 1) return 0;
    CheckArrays(positions, shifts, flags);
    Positions at(static_cast<size_t>(count));
    Horizontal(count, positions, at);
    return OwnShifts(count, at.data(), shifts, flags);
  });
}

bool SurfaceDatum::GetTotalShift2BaseEllipsoid(const Point2D &position, Point3D &shift) const {
  return InFrame("SurfaceDatum::GetTotalShift2BaseEllipsoid", 1555, [&](KerrException &) {
    // Reads the chain as already built; the methods below call a base getter first. With an
    // unbuilt list the count is 0 and the result is this datum's own shift alone.
    const int surfaces = SurfaceCount(true);
    if (surfaces == 0) return GetShift(position, shift);
    Point3D total(0, 0, 0), one;
    if (!GetShift(position, one)) {
      // A failed GetShift has set one to zeros, so the caller's shift becomes zero and no partial
      // sum leaves this method.
      shift = one;
      return false;
    }
    Add(total, one);
    for (int k = 0; k < surfaces; ++k) {
      const auto *base = static_cast<const SurfaceDatum *>(m_baseDatums.Item(k));
      // Each base is evaluated at the original position, not at one moved by the shifts so far.
      // Own height shift 0.5 with bases 0.2 and -0.1 gives 0.6, whatever the order.
      if (!base->GetShift(position, one)) {
        shift = one;
        return false;
      }
      Add(total, one);
    }
    shift = total;
    return true;
  });
}

int32_t SurfaceDatum::TotalShifts(int32_t count, const Point2D *positions, Point3D *shifts, bool *flags) const {
  // Comes before the shifts so that a chain of an invalid kind throws before the caller's arrays
  // are written.
  const int surfaces = SurfaceCount(false);
  const int32_t own = OwnShifts(count, positions, shifts, flags);
  if (surfaces == 0 || count < 1) return own;
  const size_t n = static_cast<size_t>(count);
  std::vector<Point3D> more(n);
  std::unique_ptr<bool[]> moreValid(new bool[n]);
  for (int k = 0; k < surfaces; ++k) {
    const auto *base = static_cast<const SurfaceDatum *>(m_baseDatums.Item(k));
    // OwnShifts is used rather than the total, because this datum's list already holds the bases
    // of its bases; a total here would count them twice.
    base->OwnShifts(count, positions, more.data(), moreValid.get());
    for (size_t i = 0; i < n; ++i) {
      // Added without a test because a base's failed points hold zeros. Such a point keeps the sum
      // of the other shifts, unlike in the single-point method, so a shift may be used only where
      // its flag is true.
      Add(shifts[i], more[i]);
      flags[i] = flags[i] && moreValid[i];
    }
  }
  return CountTrue(count, flags);
}

int32_t SurfaceDatum::GetTotalShifts2BaseEllipsoid(int32_t count, const Point2D *positions, Point3D *shifts,
                                                   bool *flags) const {
  return InFrame("SurfaceDatum::GetTotalShifts2BaseEllipsoid", 1665,
                 [&] { return TotalShifts(count, positions, shifts, flags); });
}

int32_t SurfaceDatum::GetTotalShifts2BaseEllipsoid(int32_t count, const Point3D *positions, Point3D *shifts,
                                                   bool *flags) const {
  return InFrame("SurfaceDatum::GetTotalShifts2BaseEllipsoid", 1584, [&]() -> int32_t {
    if (count < 1) return 0;
    CheckArrays(positions, shifts, flags);
    Positions at(static_cast<size_t>(count));
    Horizontal(count, positions, at);
    return TotalShifts(count, at.data(), shifts, flags);
  });
}

// ---- Conversions ----

bool SurfaceDatum::ConvertPointFromGeogToGeoc(const Point3D &in, Point3D &out) const {
  return InFrame("SurfaceDatum::ConvertPointFromGeogToGeoc", 453, [&](KerrException &) {
    // Fetched before the total shift because this call also builds the chain that the shift is
    // summed over.
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    Point3D s;
    if (!GetTotalShift2BaseEllipsoid(Point2D(in.get_X(), in.get_Y()), s)) return false;
    Point3D shifted = in;
    // The shift leads from this datum to its base, so it is added before the base ellipsoid datum
    // converts. Working on a copy leaves the input as it was.
    Add(shifted, s);
    return base->ConvertPointFromGeogToGeoc(shifted, out);
  });
}

bool SurfaceDatum::ConvertPointFromGeocToGeog(const Point3D &in, Point3D &out) const {
  return InFrame("SurfaceDatum::ConvertPointFromGeocToGeog", 486, [&](KerrException &) {
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    base->ConvertPointFromGeocToGeog(in, out);
    // One evaluation, at the base datum's position.
    Point3D s;
    // On failure out keeps the base datum's geographic position, without the shift removed.
    if (!GetTotalShift2BaseEllipsoid(Point2D(out.get_X(), out.get_Y()), s)) return false;
    // The forward conversion takes the shift at the surface datum's position, this one at the
    // base's, so a round trip is close but not exact. If the shift is 0.002 at 10 and 0.0021 at
    // 10.002, then 10 goes to 10.002 and comes back as 9.9999.
    Add(out, s, -1.0);
    return true;
  });
}

int32_t SurfaceDatum::ConvertPointsFromGeogToGeoc(int32_t count, const Point3D *in, Point3D *out, bool *flags) const {
  return InFrame("SurfaceDatum::ConvertPointsFromGeogToGeoc", 546, [&](KerrException &) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(in, out, flags);
    // Builds the chain as well, so it must stay ahead of the total shifts.
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    const size_t n = static_cast<size_t>(count);
    std::vector<Point3D> s(n), shifted(in, in + n);
    std::unique_ptr<bool[]> valid(new bool[n]);
    GetTotalShifts2BaseEllipsoid(count, in, s.data(), valid.get());
    // Points without a valid shift still go through the conversion unshifted, which keeps the
    // indexes aligned; their flags are cleared afterwards.
    for (size_t i = 0; i < n; ++i)
      if (valid[i]) Add(shifted[i], s[i]);
    base->ConvertPointsFromGeogToGeoc(count, shifted.data(), out, flags);
    // The base conversion has just written flags, so the shifts' validity can be merged in only
    // after it.
    for (size_t i = 0; i < n; ++i) flags[i] = flags[i] && valid[i];
    return CountTrue(count, flags);
  });
}

int32_t SurfaceDatum::ConvertPointsFromGeocToGeog(int32_t count, const Point3D *in, Point3D *out, bool *flags) const {
  return InFrame("SurfaceDatum::ConvertPointsFromGeocToGeog", 592, [&](KerrException &) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(in, out, flags);
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    base->ConvertPointsFromGeocToGeog(count, in, out, flags);
    const size_t n = static_cast<size_t>(count);
    std::vector<Point3D> s(n);
    std::unique_ptr<bool[]> valid(new bool[n]);
    // Reads the positions from out, so the base conversion must have filled it first. This is the
    // array form of the single evaluation in ConvertPointFromGeocToGeog.
    GetTotalShifts2BaseEllipsoid(count, out, s.data(), valid.get());
    for (size_t i = 0; i < n; ++i) {
      if (flags[i] && valid[i]) Add(out[i], s[i], -1.0);
      else flags[i] = false;
    }
    return CountTrue(count, flags);
  });
}

// ---- Shifts from WGS 84 and heights above its ellipsoid ----

bool SurfaceDatum::GetGeogShiftFromWGS84(const Point3D &point, Point3D &shift) const {
  return InFrame("SurfaceDatum::GetGeogShiftFromWGS84", 622, [&](KerrException &) {
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    if (!base->GetGeogShiftFromWGS84(point, shift)) return false;
    Point3D s;
    const bool valid = GetTotalShift2BaseEllipsoid(Point2D(point.get_X(), point.get_Y()), s);
    // An invalid total is all zeros, so shift then holds just the base ellipsoid datum's part and
    // the method returns false.
    Add(shift, s);
    return valid;
  });
}

bool SurfaceDatum::GetGeocShiftFromWGS84(const Point3D &point, Point3D &shift) const {
  return InFrame("SurfaceDatum::GetGeocShiftFromWGS84", 642, [&](KerrException &) {
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    // The geocentric shift is the base ellipsoid datum's alone; no shift surface enters it.
    return base->GetGeocShiftFromWGS84(point, shift);
  });
}

int32_t SurfaceDatum::GetGeogShiftsFromWGS84(int32_t count, const Point3D *points, Point3D *shifts, bool *flags) const {
  return InFrame("SurfaceDatum::GetGeogShiftsFromWGS84", 690, [&](KerrException &) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(points, shifts, flags);
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    base->GetGeogShiftsFromWGS84(count, points, shifts, flags);
    const size_t n = static_cast<size_t>(count);
    std::vector<Point3D> s(n);
    std::unique_ptr<bool[]> valid(new bool[n]);
    GetTotalShifts2BaseEllipsoid(count, points, s.data(), valid.get());
    for (size_t i = 0; i < n; ++i) {
      flags[i] = flags[i] && valid[i];
      // A failed point does not get the surface part added, so its entry must be judged by its
      // flag.
      if (flags[i]) Add(shifts[i], s[i]);
    }
    return CountTrue(count, flags);
  });
}

int32_t SurfaceDatum::GetGeocShiftsFromWGS84(int32_t count, const Point3D *points, Point3D *shifts, bool *flags) const {
  return InFrame("SurfaceDatum::GetGeocShiftsFromWGS84", 715, [&](KerrException &) -> int32_t {
    if (count < 1) return 0;
    const std::unique_ptr<EllipsoidDatum> base(GetBaseEllipsoidDatum());
    return base->GetGeocShiftsFromWGS84(count, points, shifts, flags);
  });
}

bool SurfaceDatum::GetWGS84EllipsoidHeight(const Point3D &point, double &height) const {
  return InFrame("SurfaceDatum::GetWGS84EllipsoidHeight", 743, [&](KerrException &) {
    Point3D d;
    const bool ok = GetGeogShiftFromWGS84(point, d);
    // Without a valid shift the input height is returned together with false. Otherwise a height
    // of 100 with a height shift of -1.5 gives 98.5.
    height = ok ? point.get_Z() + d.get_Z() : point.get_Z();
    return ok;
  });
}

int32_t SurfaceDatum::GetWGS84EllipsoidHeights(int32_t count, const Point3D *points, double *heights,
                                               bool *flags) const {
  return InFrame("SurfaceDatum::GetWGS84EllipsoidHeights", 775, [&](KerrException &) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(points, heights, flags);
    std::vector<Point3D> d(static_cast<size_t>(count));
    const int32_t done = GetGeogShiftsFromWGS84(count, points, d.data(), flags);
    // The flags were written by the shift call above, and they decide point by point between the
    // shifted and the unchanged height.
    for (int32_t i = 0; i < count; ++i) heights[i] = flags[i] ? points[i].get_Z() + d[i].get_Z() : points[i].get_Z();
    return done;
  });
}

// ---- Transformations ----
//
// The base ellipsoid datums are shifted into each other first; then this
// datum's total shift at the input is added ("to") or removed ("from") and
// a surface datum at the other end has its total shift at the output
// removed ("to") or added ("from").

namespace {

// A surface datum's base ellipsoid datum: the getter is protected, so the
// members hand it in.
using BaseGetter = const EllipsoidDatum *(SurfaceDatum::*)(std::unique_ptr<EllipsoidDatum> &) const;

// The ends of a transformation between this datum and the other datum;
// false for a datum of no known kind.
bool MakeEnds(const SurfaceDatum &self, const Datum &other, Ends &ends, BaseGetter base) {
  // Going through the base getter also builds this datum's chain, which the total shifts taken
  // later depend on.
  ends.mine = (self.*base)(ends.mineMade);
  ends.other = &other;
  switch (other.GetDatumType()) {
    case DATUM_ELLIPSOID: return true;
    case DATUM_SURFACE:
      ends.surface = dynamic_cast<const SurfaceDatum *>(&other);
      if (!ends.surface) return false;
      // Builds the other datum's chain too, so its total shift can be asked for afterwards. From
      // here on other is its base, while surface keeps the datum itself.
      ends.other = (ends.surface->*base)(ends.theirsMade);
      return true;
    default: return false;
  }
}

}  // namespace

bool SurfaceDatum::TransformGeogPointToDatum(const Datum &target, const Point3D &in, Point3D &out) const {
  return InFrame("SurfaceDatum::TransformGeogPointToDatum", 842, [&](KerrException &frame) {
    // Answered before a base chain is needed, so it works even when the chain could not be built.
    if (IsSameDatumAs(target)) {
      out = in;
      return true;
    }
    Ends ends;
    if (!MakeEnds(*this, target, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(821, "Invalid datum type");
    // Writes out before the total shift at in is taken, so in and out must be separate objects. If
    // a later step returns false, out keeps this intermediate result.
    if (!ends.mine->TransformGeogPointToDatum(*ends.other, in, out)) return false;
    Point3D s1, s2;
    if (!GetTotalShift2BaseEllipsoid(Point2D(in.get_X(), in.get_Y()), s1)) return false;
    if (ends.surface) {
      // Must be evaluated before s1 is added, because the position is that of the ellipsoid step.
      // If that step gives 10.001 and s1 is 0.0003 and s2 is 0.0001, the result is 10.001 + 0.0003
      // - 0.0001 = 10.0012.
      if (!ends.surface->GetTotalShift2BaseEllipsoid(Point2D(out.get_X(), out.get_Y()), s2)) return false;
      Add(out, s1);
      Add(out, s2, -1.0);
    } else {
      Add(out, s1);
    }
    return true;
  });
}

bool SurfaceDatum::TransformGeogPointFromDatum(const Datum &source, const Point3D &in, Point3D &out) const {
  return InFrame("SurfaceDatum::TransformGeogPointFromDatum", 1122, [&](KerrException &frame) {
    if (IsSameDatumAs(source)) {
      out = in;
      return true;
    }
    Ends ends;
    if (!MakeEnds(*this, source, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(1101, "Invalid datum type");
    if (!ends.mine->TransformGeogPointFromDatum(*ends.other, in, out)) return false;
    Point3D s1, s2;
    if (!GetTotalShift2BaseEllipsoid(Point2D(in.get_X(), in.get_Y()), s1)) return false;
    if (ends.surface) {
      if (!ends.surface->GetTotalShift2BaseEllipsoid(Point2D(out.get_X(), out.get_Y()), s2)) return false;
      Add(out, s2);
      // The signs are the reverse of the \"to\" direction, while the evaluation positions are the
      // same: s1 at the input and s2 at the ellipsoid step's output. With 10.001, s1 of 0.0003 and
      // s2 of 0.0001 the result is 10.0008.
      Add(out, s1, -1.0);
    } else {
      Add(out, s1, -1.0);
    }
    return true;
  });
}

namespace {

// The array step after the ellipsoid step: s1 (this datum at the inputs)
// and s2 (a surface datum at the outputs) applied with the signs given.
template <class Total>
int32_t ApplyShifts(int32_t count, const Point3D *in, Point3D *out, bool *flags, const SurfaceDatum *other, double sign,
                    Total &&total) {
  const size_t n = static_cast<size_t>(count);
  // Without a surface datum at the other end the second set is empty and must not be indexed; the
  // tests of other below guard this.
  kprj_small::SmallArray<Point3D, 4> s1(n), s2(other ? n : 0);
  kprj_small::SmallArray<bool, 4> v1(n), v2(other ? n : 0);
  // A null datum stands for the transforming datum itself, which this free function does not have;
  // the callers' lambdas replace it with this.
  total(static_cast<const SurfaceDatum *>(nullptr), in, s1.data(), v1.data());
  // Has to finish before the loop starts changing out, since it reads the ellipsoid step's
  // positions from there.
  if (other) total(other, out, s2.data(), v2.data());
  for (size_t i = 0; i < n; ++i) {
    const bool ok = flags[i] && v1[i] && (!other || v2[i]);
    flags[i] = ok;
    // A failed point keeps what the ellipsoid step wrote, with its flag false.
    if (!ok) continue;
    Add(out[i], s1[i], sign);
    // The other end's shift takes the opposite sign: +s1 - s2 for \"to\" and -s1 + s2 for
    // \"from\", the same as in the single-point methods.
    if (other) Add(out[i], s2[i], -sign);
  }
  return CountTrue(count, flags);
}

}  // namespace

int32_t SurfaceDatum::TransformGeogPointsToDatum(const Datum &target, int32_t count, const Point3D *in, Point3D *out,
                                                 bool *flags) const {
  return InFrame("SurfaceDatum::TransformGeogPointsToDatum", 993, [&](KerrException &frame) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(in, out, flags);
    if (IsSameDatumAs(target)) return CopyAll(count, in, out, flags);
    Ends ends;
    if (!MakeEnds(*this, target, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(947, "Invalid datum type");
    // The returned count is not needed: the step's flags go into ApplyShifts, which merges them
    // with both shift sets and counts again. The in and out arrays must not overlap, as in is read
    // once more after this.
    ends.mine->TransformGeogPointsToDatum(*ends.other, count, in, out, flags);
    return ApplyShifts(count, in, out, flags, ends.surface, 1.0,
                       [&](const SurfaceDatum *d, const Point3D *at, Point3D *s, bool *v) {
                         (d ? d : this)->GetTotalShifts2BaseEllipsoid(count, at, s, v);
                       });
  });
}

int32_t SurfaceDatum::TransformGeogPointsFromDatum(const Datum &source, int32_t count, const Point3D *in, Point3D *out,
                                                   bool *flags) const {
  return InFrame("SurfaceDatum::TransformGeogPointsFromDatum", 1273, [&](KerrException &frame) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(in, out, flags);
    if (IsSameDatumAs(source)) return CopyAll(count, in, out, flags);
    Ends ends;
    if (!MakeEnds(*this, source, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(1227, "Invalid datum type");
    ends.mine->TransformGeogPointsFromDatum(*ends.other, count, in, out, flags);
    // The sign of -1 is the one difference from the \"to\" direction in this step: own shifts are
    // removed and the other end's are added.
    return ApplyShifts(count, in, out, flags, ends.surface, -1.0,
                       [&](const SurfaceDatum *d, const Point3D *at, Point3D *s, bool *v) {
                         (d ? d : this)->GetTotalShifts2BaseEllipsoid(count, at, s, v);
                       });
  });
}

bool SurfaceDatum::TransformGeocPointToDatum(const Datum &target, const Point3D &in, Point3D &out) const {
  return InFrame("SurfaceDatum::TransformGeocPointToDatum", 892, [&](KerrException &frame) {
    if (IsSameDatumAs(target)) {
      out = in;
      return true;
    }
    Ends ends;
    if (!MakeEnds(*this, target, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(886, "Invalid datum type");
    // Geocentric points go straight from one base ellipsoid datum to the other, and no shift
    // surface is evaluated. For a surface datum as target the result therefore belongs to its
    // base.
    return ends.mine->TransformGeocPointToDatum(*ends.other, in, out);
  });
}

bool SurfaceDatum::TransformGeocPointFromDatum(const Datum &source, const Point3D &in, Point3D &out) const {
  return InFrame("SurfaceDatum::TransformGeocPointFromDatum", 1172, [&](KerrException &frame) {
    if (IsSameDatumAs(source)) {
      out = in;
      return true;
    }
    Ends ends;
    if (!MakeEnds(*this, source, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(1168, "Invalid datum type");
    // As in the \"to\" direction, the result is the ellipsoid step's alone, and its success is the
    // method's.
    return ends.mine->TransformGeocPointFromDatum(*ends.other, in, out);
  });
}

int32_t SurfaceDatum::TransformGeocPointsToDatum(const Datum &target, int32_t count, const Point3D *in, Point3D *out,
                                                 bool *flags) const {
  return InFrame("SurfaceDatum::TransformGeocPointsToDatum", 1054, [&](KerrException &frame) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(in, out, flags);
    if (IsSameDatumAs(target)) return CopyAll(count, in, out, flags);
    Ends ends;
    if (!MakeEnds(*this, target, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(1050, "Invalid datum type");
    // No surface step follows, so the flags and the count come directly from the ellipsoid datum's
    // own array method.
    return ends.mine->TransformGeocPointsToDatum(*ends.other, count, in, out, flags);
  });
}

int32_t SurfaceDatum::TransformGeocPointsFromDatum(const Datum &source, int32_t count, const Point3D *in, Point3D *out,
                                                   bool *flags) const {
  return InFrame("SurfaceDatum::TransformGeocPointsFromDatum", 1334, [&](KerrException &frame) -> int32_t {
    if (count < 1) return 0;
    CheckArrays(in, out, flags);
    if (IsSameDatumAs(source)) return CopyAll(count, in, out, flags);
    Ends ends;
    if (!MakeEnds(*this, source, ends, &SurfaceDatum::BaseEllipsoidDatumView)) frame.Throw(1330, "Invalid datum type");
    // ends must live until this call returns, because it may own one or both of the ellipsoid
    // datums in use.
    return ends.mine->TransformGeocPointsFromDatum(*ends.other, count, in, out, flags);
  });
}

KPRJ_NS_END
}  // namespace OstraDatum
