/* Projection libraries: text files (".plb") of named, ready-made coordinate
 * reference systems under one title. Each item gives a projection (native
 * by number or external by program name), a spheroid and datum by name, a
 * zone, projection parameters by index and the map units; the library's
 * title is the category of all its items.
 *
 * The file:
 *     NAME "<title>"
 *     "<item>" {
 *      INTERNAL <number> "<spheroid>" "<datum>" <zone>
 *       2: 9.9960000000000004E-01  4: 0.0000000000000000E+00 "meters"
 *     }
 * keywords in any case ("external" and "dll" read alike), names in double
 * quotes (a backslash makes the next character literal), "#" comments, any
 * line breaks; parameter indices 0 to 99.
 *
 * While an item is read its datum is checked against the spheroid tables
 * (a datum of another spheroid moves the item to that spheroid, with a
 * warning), its projection name is taken from the projection query table,
 * and a datum left "Undefined" is replaced by the datum named after the
 * spheroid. The same replacement is made when an item is added to a
 * library; nothing is changed when an item's parameters are handed out, so
 * readers of one library need no lock. Reading or comparing items never
 * starts a program or loads a library.
 *
 * Records are blocks of the toolkit heap; a library owns its items, an item
 * its texts and parameters. Texts are the build's text type. Reports follow
 * kerr.h (slot last, may be NULL, cleared on entry). */
#ifndef KPRJ_PROJECTIONLIBRARY_H
#define KPRJ_PROJECTIONLIBRARY_H

#include "kprj/kprj_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Kprj_ProjectionItem {
  struct _Kprj_ProjectionItem *next;
  Ktxt_TChar *name;
  Ktxt_TChar *title;              /* the second text; the reader stores the name */
  Kprj_ProParameters *parameters; /* owned */
  Ktxt_TChar *units;              /* NULL for none */
  Ktxt_TChar *category;           /* NULL for none; the reader stores the title */
} Kprj_ProjectionItem;

typedef struct _Kprj_ProjectionLibraryRec {
  Ktxt_TChar *fileName;       /* "noname" when created */
  Ktxt_TChar *title;          /* "noname" when created */
  Kprj_ProjectionItem *items; /* in file order */
} Kprj_ProjectionLibraryRec;

/* ---- Reading and writing ---- */

/* The library of the file (opened under that name, no search list), or
 * NULL: 1 "Invalid argument" (NULL name), 2 "Error returned from
 * klex_Parse" with the parser's report (file and line) as cause; an index
 * above 99 is such a report too. Warnings 315 and 329 ("kprj_plbio",
 * severity 1) are printed, never returned. */
KPRJ_API Kprj_ProjectionLibraryRec *kprj_ProjectionLibraryRead(const Ktxt_TChar *fileName, Kerr_ErrorReport **err);
/* The first library of the folders of OSTRA_PROJECTION_PATH (each folder's
 * "*.plb" files in sorted name order; unreadable files skipped) whose
 * title equals title ignoring case. NULL with 726 "Invalid argument", 733
 * "Failed to get the projection file folder" (unset or empty), 736 "Failed
 * to get any projection file", 758 "Failed to open the projection
 * library". */
KPRJ_API Kprj_ProjectionLibraryRec *kprj_ProjectionLibraryReadUsingTitle(const Ktxt_TChar *title,
                                                                         Kerr_ErrorReport **err);
/* Writes the library to a temporary file beside fileName and renames it
 * into place; a failure leaves the previous file as it was and no
 * temporary behind. 1, or 0 with 964 "Invalid argument", 968 "kfio_Open
 * failed; Failed to open %s", 982 "kprj_ProjectionItemWrite failed", 991
 * "kfio_Close failed", 997 "Failed to replace %s". Line ends are LF. */
KPRJ_API int32_t kprj_ProjectionLibraryWrite(const Kprj_ProjectionLibraryRec *library, const Ktxt_TChar *fileName,
                                             Kerr_ErrorReport **err);
/* Writes one item; 1, or 0 with 1455 "Invalid input ProjectionItem" (NULL
 * item or no parameters), 1460 "Failed to write the item". The parameters
 * written are those the query of the item's projection name describes
 * (condition entries with the choice taken); an item whose projection has
 * no query is written with every value that is not 0 and its last value,
 * so that reading it back gives the same values. */
KPRJ_API int32_t kprj_ProjectionItemWrite(const Kprj_ProjectionItem *item, _kfio_FdRec *file, Kerr_ErrorReport **err);

/* ---- Libraries ---- */

/* An empty library named "noname" with the title "noname"; NULL with 1
 * "Error allocating ProjectionLibrary". */
KPRJ_API Kprj_ProjectionLibraryRec *kprj_ProjectionLibraryCreate(Kerr_ErrorReport **err);
/* Frees the library with its texts and items; NULL is ignored. */
KPRJ_API void kprj_ProjectionLibraryFree(Kprj_ProjectionLibraryRec *library);
/* Replace the text by a copy and return the copy (NULL when it cannot be
 * made, the old text staying). */
KPRJ_API const Ktxt_TChar *kprj_ProjectionLibrarySetTitle(Kprj_ProjectionLibraryRec *library, const Ktxt_TChar *title);
KPRJ_API const Ktxt_TChar *kprj_ProjectionLibraryGetTitle(const Kprj_ProjectionLibraryRec *library);
KPRJ_API int32_t kprj_ProjectionLibraryItemCount(const Kprj_ProjectionLibraryRec *library);
/* Appends the item (with the datum replacement above); the library owns
 * it. 1, or 0 (nothing taken) for a NULL library or item. */
KPRJ_API int32_t kprj_ProjectionLibraryAddItem(Kprj_ProjectionLibraryRec *library, Kprj_ProjectionItem *item);
/* The first item of exactly that name, or NULL. */
KPRJ_API Kprj_ProjectionItem *kprj_ProjectionLibraryGetItemByName(const Kprj_ProjectionLibraryRec *library,
                                                                  const Ktxt_TChar *name);
/* The item at that position (0 first), NULL past the end. */
KPRJ_API Kprj_ProjectionItem *kprj_ProjectionLibraryGetItemByIndex(const Kprj_ProjectionLibraryRec *library,
                                                                   int32_t index);
/* Unlinks and frees the first item of exactly that name, if any. */
KPRJ_API void kprj_ProjectionLibraryDeleteItem(Kprj_ProjectionLibraryRec *library, const Ktxt_TChar *name);

/* ---- Items ---- */

/* A new item holding copies of the texts and owning parameters; NULL when
 * memory is short (parameters are then freed). Absent texts stay NULL. */
KPRJ_API Kprj_ProjectionItem *kprj_ProjectionItemCreate(const Ktxt_TChar *name, const Ktxt_TChar *title,
                                                        Kprj_ProParameters *parameters);
KPRJ_API Kprj_ProjectionItem *kprj_ProjectionItemCreateWithUnits(const Ktxt_TChar *name, const Ktxt_TChar *title,
                                                                 Kprj_ProParameters *parameters,
                                                                 const Ktxt_TChar *units);
KPRJ_API Kprj_ProjectionItem *kprj_ProjectionItemCreateWithUnitsAndCategory(const Ktxt_TChar *name,
                                                                            const Ktxt_TChar *title,
                                                                            Kprj_ProParameters *parameters,
                                                                            const Ktxt_TChar *units,
                                                                            const Ktxt_TChar *category);
/* A deep copy (its next is NULL), NULL for NULL. */
KPRJ_API Kprj_ProjectionItem *kprj_ProjectionItemCopy(const Kprj_ProjectionItem *item);
/* Frees one item (not the items after it); NULL is ignored. */
KPRJ_API void kprj_ProjectionItemFree(Kprj_ProjectionItem *item);
KPRJ_API const Ktxt_TChar *kprj_ProjectionItemSetName(Kprj_ProjectionItem *item, const Ktxt_TChar *name);
KPRJ_API const Ktxt_TChar *kprj_ProjectionItemGetName(const Kprj_ProjectionItem *item);
KPRJ_API const Ktxt_TChar *kprj_ProjectionItemSetTitle(Kprj_ProjectionItem *item, const Ktxt_TChar *title);
KPRJ_API const Ktxt_TChar *kprj_ProjectionItemGetTitle(const Kprj_ProjectionItem *item);
KPRJ_API const Ktxt_TChar *kprj_GetCategoryFromItem(const Kprj_ProjectionItem *item);
KPRJ_API const Ktxt_TChar *kprj_ProjectionItemUnitsGet(const Kprj_ProjectionItem *item);
/* The item's parameters, still owned by the item. */
KPRJ_API Kprj_ProParameters *kprj_ProjectionItemProParametersGet(const Kprj_ProjectionItem *item);

/* ---- Searching the projection-library folder ---- */

/* Finds the first item, over the libraries of OSTRA_PROJECTION_PATH (as
 * kprj_ProjectionLibraryReadUsingTitle takes them), whose parameters equal
 * the given ones (kprj_ProParametersEqual2, mode 1) and whose units equal
 * units ignoring case (NULL only matches NULL). Fills each out argument
 * given: a copy of the library's file path, a copy of the item name, the
 * library itself (handed over) and a copy of the item. 1, or 0 with 1940
 * "Invalid input argument", 1942 "Unable to find projection library
 * location!", 1947 "kprj_ProjectionLibraryRead failed!" (the first library
 * that fails to read ends the search), 1978 "Unable to determine output
 * projection category!". */
KPRJ_API int32_t kprj_GetLibraryAndItemFromProParams(const Kprj_ProParameters *parameters, const Ktxt_TChar *units,
                                                     Ktxt_TChar **fileName, Ktxt_TChar **itemName,
                                                     Kprj_ProjectionLibraryRec **library, Kprj_ProjectionItem **item,
                                                     Kerr_ErrorReport **err);

#ifdef __cplusplus
}

#include "kprj/kprj_text.h"

#include <memory>

// The class lives in namespace kprj (inside the build's inline namespace,
// which is named kprj itself in the 8-bit build and so cannot open at
// global scope); the global name stands for it.
namespace kprj {
KPRJ_NS_BEGIN

// A projection library held by an object, with a lookup by projection
// number built on first need. Copies share the library, its lookup and the
// lock that guards building the lookup. Lookups from several threads are
// safe (the first ones build the lookup once); assignment from a record
// and Release change every copy and must not run while others use it. The
// texts and records returned belong to the library.
class KPRJ_API KprjProjectionLibrary {
 public:
  // Holds no library.
  KprjProjectionLibrary();
  // Reads the file; throws the reader's report as a KerrException.
  explicit KprjProjectionLibrary(const Ktxt_TChar *path);
  // The library of the file for a holder that only looks at it: while the
  // file holds the same bytes, every such holder of the file in the process
  // shares one record (its fileName the path its first holder gave), which
  // nobody may change (Own first). One holding no
  // library, with the reader's report, when the file cannot be read.
  static KprjProjectionLibrary Shared(const Ktxt_TChar *path, Kerr_ErrorReport **err);
  // The same; throws the reader's report as the constructor does.
  static KprjProjectionLibrary Shared(const Ktxt_TChar *path);
  virtual ~KprjProjectionLibrary();
  KprjProjectionLibrary(const KprjProjectionLibrary &) = default;
  KprjProjectionLibrary &operator=(const KprjProjectionLibrary &) = default;

  // Frees the held library and lookup and takes over the record.
  KprjProjectionLibrary &operator=(Kprj_ProjectionLibraryRec *record);
  operator Kprj_ProjectionLibraryRec *() const;
  // Hands the record to the caller (a copy of a shared one); the object then
  // holds nothing. NULL when a copy cannot be made.
  Kprj_ProjectionLibraryRec *Release();
  // Holds a copy of its own of a shared record, to change it; every copy of
  // this object then holds the new one. False when memory is short (the
  // shared record stays).
  bool Own();

  const Ktxt_TChar *getTitle() const;
  int32_t getItemCount() const;
  // Builds the lookup when needed; the number of items in it.
  int32_t getItemCountInTheMap();
  const Ktxt_TChar *getItemName(int32_t index) const;
  // The first item whose parameters equal these (kprj_ProParametersEqual2,
  // mode 1).
  const Ktxt_TChar *getItemName(const Kprj_ProParameters *parameters) const;
  // The first item whose units name the same unit (an item without units
  // needs NULL units) and whose parameters are equal under the mode; with
  // useMap through the lookup by projection number, also finding a UTM
  // zone written as Transverse Mercator and the reverse.
  const Ktxt_TChar *getItemName(const Kprj_ProParameters *parameters, const Ktxt_TChar *units, int32_t mode,
                                bool useMap);
  const Kprj_ProParameters *getItemProParams(int32_t index) const;
  // exact false: the name is compared ignoring case.
  const Kprj_ProParameters *getItemProParams(const Ktxt_TChar *name, bool exact) const;
  const Ktxt_TChar *getItemUnits(int32_t index) const;
  const Ktxt_TChar *getItemUnits(const Ktxt_TChar *name) const;
  const Ktxt_TChar *getItemCategory(int32_t index) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> m_impl;
};

// One coordinate reference system: a copy of its parameters and units.
class KPRJ_API CRSItem {
 public:
  CRSItem(const Kprj_ProParameters *parameters, const Ktxt_TChar *units);
  virtual ~CRSItem();
  // Shared with the item; NULL when none was given.
  std::shared_ptr<Kprj_ProParameters> getProParameters() const;
  // NULL when none was given.
  const Ktxt_TChar *getUnits() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> m_impl;
};

KPRJ_NS_END
}  // namespace kprj

using kprj::KprjProjectionLibrary;
#endif

#endif
