// External shift surfaces: lookups forwarded to a surface made inside a
// shift-surface plug-in, shared plug-in instances.
#include "kprj/ExternalSurface.h"

#include "kprj_surface_log.h"

#include "KerrException.h"
#include "kstr.h"

#include <cmath>
#include <limits>
#include <new>

namespace OstraDatum {
// Forwards shift lookups to a surface that a plug-in creates by name. Construction only stores the
// names; the first lookup or dimension query runs InitInstance, which finds or loads the plug-in,
// creates the surface and remembers the outcome. Array lookups then pass through Fetch, which
// collects the plug-in's numbers, and EachPoint, which sorts them into values and misses; the
// single lookups are array calls of one point. Plug-in instances are shared through a process-wide
// list guarded by a mutex, while the created surface belongs to one object and goes back to its
// plug-in in Release.
KPRJ_NS_BEGIN

namespace {

// The process-wide list of loaded plug-ins and its mutex; never destroyed,
// so surfaces released during process exit still find them.
ShiftSurfaceInstanceList &SharedInstances() {
  static auto *list = new ShiftSurfaceInstanceList;
  return *list;
}

std::mutex &SharedInstancesMutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}

const Ktxt_TChar *OrNull(const Ktxt_TChar *text) { return text ? text : KTXT_T("<NULL>"); }

bool NamesEqual(const Ktxt_TChar *a, const Ktxt_TChar *b) {
  // Two absent names are equal and an absent one differs from a present one, so kstr_Eqic never
  // receives a null.
  if (!a || !b) return a == b;
  return kstr_Eqic(a, b) != 0;
}

}  // namespace

ExternalSurface::ExternalSurface() = default;

ExternalSurface::ExternalSurface(const Ktxt_TChar *dllName, const Ktxt_TChar *surfaceName)
    : m_dllName(dllName ? kstr_Duplicate(dllName) : nullptr),
      m_surfaceName(surfaceName ? kstr_Duplicate(surfaceName) : nullptr) {}

ExternalSurface::ExternalSurface(const ExternalSurface &other)
    : ShiftSurface(other),
      m_dllName(other.m_dllName ? kstr_Duplicate(other.m_dllName.GetData()) : nullptr),
      m_surfaceName(other.m_surfaceName ? kstr_Duplicate(other.m_surfaceName.GetData()) : nullptr),
      m_gridBasedOnFromDatum(other.m_gridBasedOnFromDatum),
      m_resolutionErrorPrinted(other.m_resolutionErrorPrinted) {
  // The copy takes the names and any failure report, but not the plug-in's surface handle. It
  // creates its own at first use, so no handle is destroyed twice.
  m_resolutionError = kerr_ErrorReportDuplicate(other.m_resolutionError.GetData());
}

ExternalSurface &ExternalSurface::operator=(const ExternalSurface &other) {
  if (this == &other) return *this;
  // The current handle was made for the old names, so it goes back first. This also clears
  // m_initialised, which makes the next lookup create a surface for the new names.
  Release();
  m_extent = other.m_extent;
  // The counters describe lookups made through this object, so they restart instead of being taken
  // from other.
  m_errorCount = m_validPointCount = m_invalidPointCount = 0;
  m_maxShift = m_minShift = m_meanShift = 0;
  m_dllName = other.m_dllName ? kstr_Duplicate(other.m_dllName.GetData()) : nullptr;
  m_surfaceName = other.m_surfaceName ? kstr_Duplicate(other.m_surfaceName.GetData()) : nullptr;
  m_gridBasedOnFromDatum = other.m_gridBasedOnFromDatum;
  m_resolutionError = kerr_ErrorReportDuplicate(other.m_resolutionError.GetData());
  m_resolutionErrorPrinted = other.m_resolutionErrorPrinted;
  return *this;
}

ExternalSurface::~ExternalSurface() { Release(); }

void ExternalSurface::Release() {
  // The handle must return to the instance that made it. The instance itself is not deleted,
  // because other surfaces may be using it through the shared list.
  if (m_surface && m_instance) m_instance->ShiftSurfaceDestroy(m_surface);
  m_surface = nullptr;
  m_instance = nullptr;
  m_dimension = 0;
  m_initialised = false;
}

bool ExternalSurface::operator==(const ExternalSurface &other) const {
  if (this == &other) return true;
  // Compares only what was asked for, the names and the grid direction flag, so comparing never
  // loads a plug-in.
  return m_gridBasedOnFromDatum == other.m_gridBasedOnFromDatum &&
         NamesEqual(m_dllName.GetData(), other.m_dllName.GetData()) &&
         NamesEqual(m_surfaceName.GetData(), other.m_surfaceName.GetData());
}

bool ExternalSurface::operator!=(const ExternalSurface &other) const { return !(*this == other); }

bool ExternalSurface::operator==(const ShiftSurface &other) const {
  if (this == &other) return true;
  if (other.GetSurfaceType() != SHIFT_SURFACE_EXTERNAL) return false;
  // The type tag is only a value the object reports; the cast confirms the class before its
  // members are read.
  const auto *external = dynamic_cast<const ExternalSurface *>(&other);
  return external && *this == *external;
}

ShiftSurface *ExternalSurface::Clone() const { return new (std::nothrow) ExternalSurface(*this); }

bool ExternalSurface::InitInstance() const {
  if (m_initialised) return true;
  // A recorded failure is final for this object, so a plug-in that cannot be loaded costs one
  // attempt rather than one per lookup.
  if (m_resolutionError) return false;
  const Ktxt_TChar *fn = KTXT_T("ExternalSuface::InitInstance");
  const Ktxt_TChar *dllName = m_dllName.GetData();
  const Ktxt_TChar *surfaceName = m_surfaceName ? m_surfaceName.GetData() : KTXT_T("");
  Kerr_ErrorReport *cause = nullptr;
  ShiftSurfaceInstance *instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(SharedInstancesMutex());
    instance = SharedInstances().FindByName(dllName);
  }
  // Loaded outside the lock: two threads may each load an instance.
  std::unique_ptr<ShiftSurfaceInstance> made;
  if (!instance) {
    // Callers learn of failure from a false return, so exceptions from loading are turned into a
    // report here.
    try {
      made = std::make_unique<ShiftSurfaceInstance>(dllName);
      if (!made->IsAllRequiredFunctionFound())
        cause = kerr_CreateErrorReport(fn, 428, 2, nullptr, KTXT_T("%s"), KTXT_T("Not all required functions found"));
    } catch (KerrException &e) {
      cause = e.Release();
    } catch (std::exception &e) {
      cause = kerr_CreateErrorReport(fn, 427, 2, nullptr, KTXT_T("%s"), ktxt::twiden(std::string(e.what())).c_str());
    }
    // The new instance is still owned by made, so a failure return below deletes it. Ownership
    // moves on only at the release near the end.
    instance = made.get();
  }
  void *surface = nullptr;
  KprjPlugLong dimension = 0;
  if (!cause && instance) {
    instance->ShiftSurfaceCreate(surfaceName, &surface);
    // A handle still null after the call is the sign of failure; the dimension is asked only of a
    // surface that exists.
    if (!surface)
      cause = kerr_CreateErrorReport(fn, 429, 2, nullptr, KTXT_T("%s: The plug-in made no surface of this name"),
                                     surfaceName);
    else instance->ShiftSurfaceDimensionGet(surface, &dimension);
  }
  if (cause || !instance) {
    Kerr_ErrorReport *report =
        kerr_CreateErrorReport(fn, 438, 2, cause, KTXT_T("Cannot initialize the external shift surface %s of %s"),
                               surfaceName, OrNull(dllName));
    // The outer report names the surface and plug-in and carries the reason as its cause. If it
    // cannot be made, the bare cause is kept so that the failure is still remembered.
    m_resolutionError = report ? report : cause;
    PrintDLLFileResolutionErrorOneTime();
    return false;
  }
  // The members are set only once everything has succeeded, so a failed attempt leaves no
  // half-made state for Release or a lookup to find.
  m_instance = instance;
  m_surface = surface;
  m_dimension = dimension;
  m_initialised = true;
  if (made) {
    // Listed instances live as long as the process; one that cannot be
    // listed serves this surface alone and is never freed either.
    ShiftSurfaceInstance *listed = made.release();
    // Two threads may list separate instances of one name. Each surface keeps the instance that
    // made its handle, so the handle still returns to the right one.
    std::lock_guard<std::mutex> lock(SharedInstancesMutex());
    try {
      SharedInstances().Add(listed);
    } catch (std::bad_alloc &) {
    }
  }
  return true;
}

void ExternalSurface::PrintDLLFileResolutionErrorOneTime() const {
  // The flag is copied along with the report, so a copy of a surface that has already warned stays
  // silent.
  if (m_resolutionErrorPrinted || !m_resolutionError) return;
  kprj_surface::PrintResolutionWarning(m_resolutionError.GetData(), KTXT_T("PrintDLLFileResolutionError"), 140);
  m_resolutionErrorPrinted = true;
}

// Asking for the dimension may load the plug-in; 0 means that the surface could not be made.
int ExternalSurface::GetSurfaceDimension() const { return InitInstance() ? static_cast<int>(m_dimension) : 0; }

int32_t ExternalSurface::FetchValues(int32_t n, const OstraGeometry::Point2D *points, std::vector<double> &components) {
  const size_t dimension = static_cast<size_t>(m_dimension);
  // Needs n above 0 and a dimension of at least 1, which Fetch checks, as the dimension is a
  // divisor here. Dividing the limit avoids an overflow in the check itself: with a 32-bit size_t
  // and dimension 3, more than 178956970 points are refused.
  if (static_cast<size_t>(n) > std::numeric_limits<size_t>::max() / sizeof(double) / dimension) {
    ++m_errorCount;
    return -1;
  }
  try {
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      x[i] = points[i].get_X();
      y[i] = points[i].get_Y();
    }
    // Values the plug-in leaves unwritten read as "no value".
    components.assign(static_cast<size_t>(n) * dimension, std::numeric_limits<double>::quiet_NaN());
    return m_instance->ShiftSurfaceShiftValuesGet(m_surface, n, x.data(), y.data(), components.data());
  } catch (std::bad_alloc &) {
    ++m_errorCount;
    // Fetch takes an empty vector as failure. The early return above leaves it empty too, because
    // the callers pass a fresh one.
    components.clear();
    return -1;
  }
}

bool ExternalSurface::Fetch(int32_t n, OstraGeometry::Point2D *points, bool *valid, std::vector<double> &components,
                            int32_t &result) {
  // The flags are cleared before anything can fail, so after a failed call no point reads as
  // valid, although the value array is left unwritten.
  for (int32_t i = 0; i < n; ++i) valid[i] = false;
  if (n <= 0 || !InitInstance() || m_dimension < 1) return false;
  result = FetchValues(n, points, components);
  // Success is judged by the vector and not by result; a count short of n is sorted out point by
  // point in EachPoint.
  return !components.empty();
}

namespace {

// Hands each point's components to onValue, or its index to onMissing
// when the plug-in computed fewer than all points and the first component
// is NaN; valid is set for the points given to onValue.
template <class OnValue, class OnMissing>
void EachPoint(int32_t n, int32_t result, const std::vector<double> &components, size_t dimension, bool *valid,
               OnValue onValue, OnMissing onMissing) {
  for (int32_t i = 0; i < n; ++i) {
    // Components lie together point by point: with dimension 3, the point at index 2 starts at
    // element 6.
    const double *c = &components[static_cast<size_t>(i) * dimension];
    // With n of 3 and a result of 2, a point whose first component is NaN goes to onMissing. With
    // a full count of 3 the NaN test is not applied.
    if (result != n && std::isnan(c[0])) {
      onMissing(i);
      continue;
    }
    valid[i] = true;
    onValue(i, c);
  }
}

}  // namespace

int32_t ExternalSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) {
  std::vector<double> components;
  int32_t result = 0;
  if (!Fetch(n, points, valid, components, result)) return 0;
  EachPoint(
      n, result, components, static_cast<size_t>(m_dimension), valid,
      [&](int32_t i, const double *c) {
        // Only the first component is reported in this form, whatever the dimension.
        values[i] = c[0];
        UpdateStatistics(c[0]);
      },
      [&](int32_t i) {
        values[i] = 0;
        ++m_invalidPointCount;
      });
  // This is the plug-in's own count, not a tally of the valid flags.
  return result;
}

int32_t ExternalSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                                          bool *valid) {
  std::vector<double> components;
  int32_t result = 0;
  if (!Fetch(n, points, valid, components, result)) return 0;
  const size_t dimension = static_cast<size_t>(m_dimension);
  EachPoint(
      n, result, components, dimension, valid,
      [&](int32_t i, const double *c) {
        shifts[i].put_X(c[0]);
        // Components the surface does not have become 0, so a two-dimensional surface gives a Z of
        // 0.
        shifts[i].put_Y(dimension >= 2 ? c[1] : 0);
        shifts[i].put_Z(dimension >= 3 ? c[2] : 0);
        // Each component is a separate sample, so one point of a three-dimensional surface updates
        // the statistics three times. Components past the third are ignored.
        for (size_t k = 0; k < std::min<size_t>(dimension, 3); ++k) UpdateStatistics(c[k]);
      },
      [&](int32_t i) {
        shifts[i].put_X(0);
        shifts[i].put_Y(0);
        shifts[i].put_Z(0);
        ++m_invalidPointCount;
      });
  return result;
}

bool ExternalSurface::GetShiftValue(const OstraGeometry::Point2D &point, double &value) {
  // Checked first so that a surface that cannot be made returns before value is touched.
  if (!InitInstance()) return false;
  OstraGeometry::Point2D p(point);
  bool valid = false;
  GetShiftValues(1, &p, &value, &valid);
  return valid;
}

bool ExternalSurface::GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) {
  if (!InitInstance()) return false;
  // The array form takes a pointer to non-const points, so it is given a copy.
  OstraGeometry::Point2D p(point);
  bool valid = false;
  GetShiftValuesEx(1, &p, &shift, &valid);
  return valid;
}

void ExternalSurface::PrintStatistics(const Ktxt_TChar *title) const {
  kprj_surface::PrintStatisticsBlock(*this, "ExternalSurface", title, "Raster", false);
}

KPRJ_NS_END
}  // namespace OstraDatum
