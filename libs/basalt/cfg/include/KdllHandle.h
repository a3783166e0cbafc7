// Owning holder of one open library record, and the lookup of a per-locale
// resource library.
#ifndef BASALT_KDLLHANDLE_H
#define BASALT_KDLLHANDLE_H

#include "KerrException.h"
#include "kdll.h"

BASALT_NS_BEGIN

// Holds at most one _kdll_Handle; closing the holder closes the library as
// kdll_Close does.
class BASALT_API KdllHandle {
 public:
  KdllHandle() = default;
  explicit KdllHandle(_kdll_Handle *handle) : m_handle(handle) {}
  KdllHandle(const KdllHandle &) = delete;
  KdllHandle &operator=(const KdllHandle &) = delete;
  virtual ~KdllHandle();

  // Closes a held library, then opens name with kdll_Open; throws the
  // KerrException holding the open's report (the holder then stays empty).
  void Open(const Ktxt_TChar *name);
  _kdll_Handle *get() const { return m_handle; }
  // Closes the held library and holds handle instead.
  void reset(_kdll_Handle *handle = nullptr);
  // Gives the record to the caller; the holder becomes empty.
  _kdll_Handle *release();

 private:
  _kdll_Handle *m_handle = nullptr;
};

BASALT_NS_END

// Loads <folder>/<locale>/res<baseName> (folder may be NULL), else
// Res<baseName> along the loader's own search order, into holder (whose
// earlier library is closed). On failure the holder keeps what it held and
// *err receives "Could not load DLL".
BASALT_API void kdll_OpenResourceLibrary(const Ktxt_TChar *baseName, const Ktxt_TChar *folder, KdllHandle &holder,
                                         Kerr_ErrorReport **err);

#endif
