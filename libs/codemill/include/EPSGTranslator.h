// Codemill: translation between EPSG codes and the CRS library's projection
// descriptions, through the EPSG projection library "epsg.plb".
//
// The library holds one item per EPSG coordinate reference system; the
// item's name carries the code, read by the code-from-name rule: the text
// between the last "(" and the last ")" of the name (from the start when
// there is no "(", to the end when there is no ")" or it stands before the
// "("), leading blanks skipped, an optional sign and the digits up to the
// first other character; -1 when no integer can be read there. Items that
// share a code resolve to the first of them.
//
// The library is looked up along TLX_PROJECTIONS_PATH, then
// OSTRA_PROJECTION_PATH, then taken from "$TLX_HOME/etc/projections/".
//
// The code table of a translator belongs to the library it holds: a
// translator that holds another library (another file, or after init)
// answers from that library's own items.
//
// The free functions of namespace epsg and the two plain functions share
// one loaded library per file (path, device, inode, size and modification
// time): a changed or replaced file is read again on the next call. Every
// function reaches the caller's report as a KerrException.
#ifndef CODEMILL_EPSGTRANSLATOR_H
#define CODEMILL_EPSGTRANSLATOR_H

#include "codemill_export.h"

#include "LegacyHelperTemplate.h"
#include "kprj/kprj_mifable.h"
#include "kprj/kprj_projection.h"

#include <cstdint>
#include <memory>
#include <vector>

// A translator over one loaded EPSG projection library; the text it holds
// (its KtxtTextU part) is the category name, the library's title. A
// translator is used by one thread at a time; translators over one library
// may run on several threads.
class CODEMILL_API EPSGTranslator : public KtxtTextU {
 public:
  // Loads the library found for "epsg.plb".
  EPSGTranslator();
  // Loads the library found for fileName (searched as above).
  explicit EPSGTranslator(const char16_t *fileName);
  ~EPSGTranslator() override;
  EPSGTranslator(const EPSGTranslator &) = delete;
  EPSGTranslator &operator=(const EPSGTranslator &) = delete;

  // Replaces the library by the one read from exactly that path (no
  // search); the category name stays. On failure the held library stays.
  void init(const char16_t *path);
  bool isInitialized() const;

  // The codes of all items, in library order (-1 for an item without one).
  std::vector<int32_t> getAllCodes();
  // Copies of all item names, in library order.
  std::vector<KtxtTextU> getAllNames();
  // A copy of the name of the first item carrying the code, or null. The
  // flag has no effect.
  void getName(int32_t code, KtxtTextU &name, bool flag = false);
  // The index of the first item carrying the code, or -1. The flag has no
  // effect.
  int32_t getIndex(int32_t code, bool flag = false);

  // The code of the first item whose parameters and units equal those of
  // the projection (comparison mode 0; with useMap also a UTM zone written
  // as Transverse Mercator and the reverse); code stays when none does. A
  // projection that is not of the native kind is refused. The elevation
  // info and the second code are not used.
  void importFromKPRJ(const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, const KtxtTextU &units,
                      const LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t &code, int32_t &secondCode,
                      bool useMap);
  // Fills the holder with a new projection of the item carrying the code
  // and the units with a copy of its units. An unknown code changes
  // nothing; an item without units leaves the units. The second code and
  // the elevation info are not used.
  void exportToKPRJ(int32_t code, int32_t secondCode, LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                    KtxtTextU &units, LegacyHelperTemplate<Kprj_ElevationInfo> &elevation);

  // The loaded library with its code table (shared by translators over
  // the same file).
  struct Library;

 private:
  friend struct EPSGTranslatorAccess;
  explicit EPSGTranslator(std::shared_ptr<Library> library);

  std::shared_ptr<Library> m_library;
};

namespace epsg {
// exportToKPRJ of the code through the shared "epsg.plb".
CODEMILL_API void CodeToKPRJ(LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, KtxtTextU &units,
                             LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t code, int32_t secondCode);
// importFromKPRJ (with the map) through the shared "epsg.plb" when the
// holder holds a projection; stores the code (0 when none was found or the
// holder is empty, -1 when the item's name holds no code) and the second
// code (0) where the pointers are not null.
CODEMILL_API void CodeFromKPRJ(const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, const KtxtTextU &units,
                               const LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t *code,
                               int32_t *secondCode);
// The same as CodeFromKPRJ.
CODEMILL_API void FindCode(const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, const KtxtTextU &units,
                           const LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t *code,
                           int32_t *secondCode);
}  // namespace epsg

extern "C" {
// A new toolkit-heap copy of the name of the item carrying the code, or
// NULL (no such item, or the library cannot be read; the report is
// printed). Freed with kmsc_HeapFree.
CODEMILL_API char16_t *epsg_GetCRSName(int32_t code);
// A new toolkit-heap copy of the title of "epsg.plb", or NULL when it
// cannot be read (the report is printed). Freed with kmsc_HeapFree.
CODEMILL_API char16_t *epsg_CategoryName(void);
}

#endif
