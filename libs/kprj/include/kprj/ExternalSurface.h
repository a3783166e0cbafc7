// Shift surfaces computed by shift-surface plug-ins (kprj_shiftsurface_plugin.h).
//
// ShiftSurfaceInstance is one loaded plug-in with its entry points.
// ShiftSurfaceInstanceList is the list through which every ExternalSurface
// naming the same plug-in (letter case ignored) shares one instance; the
// process-wide list and its instances live until the process ends, and the
// plug-ins stay loaded.
//
// ExternalSurface forwards its lookups to a surface made inside a plug-in.
// Nothing is loaded before its first lookup or dimension query. A plug-in
// that cannot be resolved, loaded or bound, or that makes no surface of the
// name, leaves the surface unusable: the reason is held, printed once as
// the cause of a warning, and every lookup gives no value. Calls into a
// plug-in are not serialised; a surface object serves one thread at a time.
#ifndef KPRJ_EXTERNALSURFACE_H
#define KPRJ_EXTERNALSURFACE_H

#include "kprj/ShiftSurface.h"
#include "kprj/kprj_shiftsurface_plugin.h"

#include "kdll.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API ShiftSurfaceInstance {
 public:
  // No library, no entries.
  ShiftSurfaceInstance();
  // Loads the plug-in dllName and binds its entries. Throws a KerrException
  // when the name does not resolve on the datum search path (135) or the
  // library cannot be loaded from where it resolved (138).
  explicit ShiftSurfaceInstance(const Ktxt_TChar *dllName);
  // Copies share the loaded library; it is closed with the last of them.
  ShiftSurfaceInstance(const ShiftSurfaceInstance &other);
  ShiftSurfaceInstance &operator=(const ShiftSurfaceInstance &other);
  ~ShiftSurfaceInstance();

  // The name as given (not the resolved path).
  const KprjString &getName() const { return m_name; }
  // All nine required entries were found.
  bool IsAllRequiredFunctionFound() const { return m_allRequiredFound; }

  // The entries' results; 0 when the entry is absent.
  KprjPlugLong InstanceSupportsUnicode() const;
  KprjPlugLong InstanceIsThreadSafe() const;
  KprjPlugLong InstanceMemoryFree(void *block) const;
  KprjPlugLong ShiftSurfaceDestroy(void *surface) const;
  KprjPlugLong ShiftSurfaceDimensionGet(void *surface, KprjPlugLong *dimension) const;
  KprjPlugLong ShiftSurfaceShiftValuesGet(void *surface, KprjPlugLong n, double *x, double *y, double *values) const;
  KprjPlugLong ShiftSurfaceExtentGet(void *surface, double *a, double *b, double *c, double *d) const;
  // The name is passed in the plug-in's text width (converted when it is
  // not the build's).
  KprjPlugLong ShiftSurfaceCreate(const Ktxt_TChar *name, void **surface) const;
  // The titles in the build's text. When the plug-in's width is the
  // build's, the plug-in's own list (free it as the plug-in's contract
  // says); otherwise a new toolkit-heap array of toolkit-heap strings (0 is
  // returned when it cannot be made). A result <= 0 leaves both untouched.
  KprjPlugLong InstanceTitleListGet(KprjPlugULong *count, Ktxt_TChar ***titles) const;
  // A datum name in the build's text, owned as the titles above; *name is
  // NULL when the plug-in gives none or lacks the entry.
  KprjPlugLong ShiftSurfaceFromDatumNameGet(void *surface, Ktxt_TChar **name) const;
  KprjPlugLong ShiftSurfaceToDatumNameGet(void *surface, Ktxt_TChar **name) const;

 private:
  void LoadDLL(const Ktxt_TChar *name);
  void InitFunctionPointers();
  void UnLoadDLL();
  KprjPlugLong DatumNameGet(void *entry, void *surface, Ktxt_TChar **name) const;

  std::shared_ptr<_kdll_Handle> m_library;
  KprjString m_name;
  KprjPlug_InstanceSupportsUnicode m_supportsUnicode = nullptr;
  KprjPlug_InstanceIsThreadsafe m_isThreadSafe = nullptr;
  KprjPlug_InstanceMemoryFree m_memoryFree = nullptr;
  KprjPlug_ShiftSurfaceDestroy m_destroy = nullptr;
  KprjPlug_ShiftSurfaceDimensionGet m_dimensionGet = nullptr;
  KprjPlug_ShiftSurfaceShiftValuesGet m_valuesGet = nullptr;
  KprjPlug_ShiftSurfaceExtentGet m_extentGet = nullptr;
  // Entries with text: their type depends on the plug-in's width.
  void *m_titleListGet = nullptr;
  void *m_create = nullptr;
  void *m_fromDatumNameGet = nullptr;
  void *m_toDatumNameGet = nullptr;
  bool m_unicode = false;
  bool m_allRequiredFound = false;
};

// A list of instance pointers; it owns none of them.
class KPRJ_API ShiftSurfaceInstanceList {
 public:
  int get_Count() const { return static_cast<int>(m_items.size()); }
  // Null when i is out of range.
  ShiftSurfaceInstance *Item(int i) const;
  void Add(ShiftSurfaceInstance *instance);
  // Removes the i-th pointer (the instance stays); nothing when out of range.
  void Delete(int i);
  // The first instance whose name equals name ignoring case, or null.
  ShiftSurfaceInstance *FindByName(const Ktxt_TChar *name) const;

 private:
  std::vector<ShiftSurfaceInstance *> m_items;
};

class KPRJ_API ExternalSurface : public ShiftSurface {
 public:
  ExternalSurface();
  // Copies both names (either may be null).
  ExternalSurface(const Ktxt_TChar *dllName, const Ktxt_TChar *surfaceName);
  // Copies the names, the grid-based flag, the held error and whether it
  // was printed; the copy makes its own plug-in surface on first use.
  ExternalSurface(const ExternalSurface &other);
  // The same result as copy construction; the plug-in surface held before
  // is destroyed.
  ExternalSurface &operator=(const ExternalSurface &other);
  // Destroys the plug-in surface; the plug-in stays loaded.
  ~ExternalSurface() override;

  // Same object, or equal flags and both names equal ignoring case.
  bool operator==(const ExternalSurface &other) const;
  bool operator!=(const ExternalSurface &other) const;
  bool operator==(const ShiftSurface &other) const override;
  using ShiftSurface::operator!=;
  ShiftSurface *Clone() const override;
  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_EXTERNAL; }

  // The first component of one point; false when the surface is unusable
  // or the plug-in gives no value there.
  bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) override;
  // The first component of each point. When the plug-in computes all n
  // points, every point is valid (a NaN is passed on); otherwise a NaN
  // point gets 0, false and counts as invalid. Returns the plug-in's count
  // (0 when the surface is unusable).
  int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) override;
  // Logged when the error or invalid count is above 0.
  void PrintStatistics(const Ktxt_TChar *title) const override;
  // The plug-in surface's dimension (0 when unusable).
  int GetSurfaceDimension() const override;
  bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) override;
  // Components (c0, c1, c2) as (x, y, z), missing ones 0; the rules of
  // GetShiftValues on c0.
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;

  void setGridBasedOnFromDatum(bool fromDatum) { m_gridBasedOnFromDatum = fromDatum; }
  bool getGridBasedOnFromDatum() const { return m_gridBasedOnFromDatum; }
  // The held reason the surface is unusable (owned by the surface), or null.
  const Kerr_ErrorReport *getDLLResolutionError() const { return m_resolutionError.GetData(); }
  // The shared instance the surface uses (null before it is initialised).
  const ShiftSurfaceInstance *getInstance() const { return m_instance; }

 protected:
  // Prints warning 140 over a copy of the held error, once per surface
  // object (copies made afterwards do not print it again).
  void PrintDLLFileResolutionErrorOneTime() const;

 private:
  // Finds or loads the instance and makes the plug-in surface; true when
  // the surface is usable. A failure is final for this object.
  bool InitInstance() const;
  void Release();
  // Clears the flags, initialises and fetches the values; false when there
  // are none to hand out.
  bool Fetch(int32_t n, OstraGeometry::Point2D *points, bool *valid, std::vector<double> &components, int32_t &result);
  // Fills n x dimension values; the plug-in's result, or -1 without room.
  int32_t FetchValues(int32_t n, const OstraGeometry::Point2D *points, std::vector<double> &components);

  KprjText m_dllName;
  KprjText m_surfaceName;
  bool m_gridBasedOnFromDatum = true;
  mutable LegacyHelperTemplate<Kerr_ErrorReport> m_resolutionError;
  mutable bool m_resolutionErrorPrinted = false;
  mutable ShiftSurfaceInstance *m_instance = nullptr;
  mutable void *m_surface = nullptr;
  mutable KprjPlugLong m_dimension = 0;
  mutable bool m_initialised = false;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
