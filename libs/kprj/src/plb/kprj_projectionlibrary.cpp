// The records of projection libraries and their plain functions: libraries
// and items (create, copy, free, names, titles, categories, units), the
// datum replacement made when an item is read or added, and the searches
// over the libraries of the projection-library folder.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj_plb_internal.h"
#include "kprj_report.h"

#include "kfio_fs.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <algorithm>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// Replaces *field by a copy of text; the copy, or NULL (field unchanged)
// when it cannot be made. A NULL text empties the field.
const T *Replace(T **field, const T *text) {
  // The copy is made before the old text is freed, so text may point into *field itself and a
  // failed copy loses nothing. A NULL result is ambiguous: it follows a failed copy and also a
  // NULL text that emptied the field.
  T *copy = nullptr;
  if (text) {
    copy = kstr_Duplicate(text);
    if (!copy) return nullptr;
  }
  kmsc_HeapFree(*field);
  *field = copy;
  return copy;
}

// A missing text matches nothing, not even another missing one, so a search by a NULL name finds
// no item, not even an unnamed one.
bool SameText(const T *a, const T *b) { return a && b && ktxt_Text_strcmp(a, b) == 0; }

// NULL equals only NULL; texts are compared ignoring case.
bool SameUnits(const T *a, const T *b) {
  if (!a || !b) return !a && !b;
  return kstr_Eqic(a, b);
}

// The link is read before the item goes, because kprj_ProjectionItemFree releases one item only
// and item->next cannot be read afterwards.
void FreeItemList(Kprj_ProjectionItem *item) {
  while (item) {
    Kprj_ProjectionItem *next = item->next;
    kprj_ProjectionItemFree(item);
    item = next;
  }
}

}  // namespace

namespace kprj_plb {

// Acts only on a datum named "Undefined": the spheroid's own name then serves as the datum name to
// look up, and the existing datum record is handed to the lookup. Any missing part ends the work
// quietly, and a lookup error is dropped, so adding an item goes on either way.
void FixUpDatum(Kprj_ProParameters *parameters) {
  if (!parameters || !parameters->proSpheroid) return;
  Kprj_Spheroid *spheroid = parameters->proSpheroid;
  if (!spheroid->datum || !spheroid->sphereName.data) return;
  const T *name = spheroid->datum->datumname.data;
  if (!name || !kstr_Eqic(name, KTXT_T("Undefined"))) return;
  Slot ignored;
  kprj_DatumByName(nullptr, spheroid->sphereName.data, spheroid->sphereName.data, spheroid->datum, ignored.slot());
}

// False means only that the folder list could not be made; folders without libraries give true and
// an empty list, which a caller has to test for itself. Folders keep their search order and names
// are sorted within each, for example A/b.plb, A/z.plb, B/a.plb. The searches below stop at the
// first match, so this order decides which library wins.
bool LibraryFiles(std::vector<TString> &files) {
  files.clear();
  Slot r;
  _kfio_SearchList *folders = kfio_CreateSLFromEnv(nullptr, KTXT_T("OSTRA_PROJECTION_PATH"), nullptr, r.slot());
  if (!folders) return false;
  const TString suffix = KTXT_T(".plb");
  for (const _kfio_SearchList *f = folders; f; f = f->next) {
    std::vector<TString> names;
    _kstr_StringList *found = kfio_FindFilesInPath(f->path, KTXT_T("*.plb"));
    for (int32_t i = 0; found && i < found->count; ++i) {
      // A missing entry becomes an empty text, which the length test drops before the subtraction
      // of sizes could wrap around.
      const TString full = found->strings[i] ? found->strings[i] : KTXT_T("");
      // The scan matches ignoring case; the extension must be exactly ".plb".
      if (full.size() < suffix.size() || full.compare(full.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      // Only a definite 1 drops the path; any other result keeps it in the list.
      if (kfio_IsDirectory(full.c_str(), nullptr) == 1) continue;
      names.push_back(full);
    }
    kstr_StringListDelete(found, nullptr);
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
  }
  kfio_FreeSL(folders);
  return true;
}

// Walks the links instead of the items, so an empty list needs no special case: tail then still
// points at library->items. item->next is left alone, so the caller must have cleared it, or
// whatever hangs behind the item joins the library too.
void Append(Kprj_ProjectionLibraryRec *library, Kprj_ProjectionItem *item) {
  Kprj_ProjectionItem **tail = &library->items;
  while (*tail) tail = &(*tail)->next;
  *tail = item;
}

}  // namespace kprj_plb

// ---- Libraries ----

extern "C" Kprj_ProjectionLibraryRec *kprj_ProjectionLibraryCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // Only the two texts are set here, yet counting, appending and freeing all walk items, so the
  // code depends on the allocation coming back zeroed.
  auto *library = static_cast<Kprj_ProjectionLibraryRec *>(kmsc_HeapMalloc(sizeof(Kprj_ProjectionLibraryRec)));
  if (library) {
    library->fileName = kstr_Duplicate(KTXT_T("noname"));
    library->title = kstr_Duplicate(KTXT_T("noname"));
  }
  // One test covers all three allocations, and the free function is used alike for a NULL library
  // and for one with only some of its texts.
  if (!library || !library->fileName || !library->title) {
    kprj_ProjectionLibraryFree(library);
    Fail(err, KTXT_T("kprj_ProjectionLibraryCreate"), 1, nullptr, KTXT_T("Error allocating ProjectionLibrary"));
    return nullptr;
  }
  return library;
}

// The items go with the library, so item pointers obtained by name or index, and texts obtained
// from the getters, must not be used afterwards.
extern "C" void kprj_ProjectionLibraryFree(Kprj_ProjectionLibraryRec *library) {
  if (!library) return;
  FreeItemList(library->items);
  kmsc_HeapFree(library->fileName);
  kmsc_HeapFree(library->title);
  kmsc_HeapFree(library);
}

extern "C" const T *kprj_ProjectionLibrarySetTitle(Kprj_ProjectionLibraryRec *library, const T *title) {
  return library ? Replace(&library->title, title) : nullptr;
}

// The text stays the library's own: it is valid until the title is replaced or the library is
// freed.
extern "C" const T *kprj_ProjectionLibraryGetTitle(const Kprj_ProjectionLibraryRec *library) {
  return library ? library->title : nullptr;
}

extern "C" int32_t kprj_ProjectionLibraryItemCount(const Kprj_ProjectionLibraryRec *library) {
  int32_t count = 0;
  for (const Kprj_ProjectionItem *i = library ? library->items : nullptr; i; i = i->next) ++count;
  return count;
}

// The library takes the item over and frees it later. Names are not checked for duplicates. The
// item must not be in a list already: with A, B, C, adding B again would clear its link, lose C,
// and then link B to itself, so that every walk runs forever.
extern "C" int32_t kprj_ProjectionLibraryAddItem(Kprj_ProjectionLibraryRec *library, Kprj_ProjectionItem *item) {
  if (!library || !item) return 0;
  kprj_plb::FixUpDatum(item->parameters);
  item->next = nullptr;
  kprj_plb::Append(library, item);
  return 1;
}

// Returns the first item with exactly this name, so a later duplicate can be reached only by
// index. The pointer still belongs to the library.
extern "C" Kprj_ProjectionItem *kprj_ProjectionLibraryGetItemByName(const Kprj_ProjectionLibraryRec *library,
                                                                    const T *name) {
  for (Kprj_ProjectionItem *i = library ? library->items : nullptr; i; i = i->next)
    if (SameText(i->name, name)) return i;
  return nullptr;
}

extern "C" Kprj_ProjectionItem *kprj_ProjectionLibraryGetItemByIndex(const Kprj_ProjectionLibraryRec *library,
                                                                     int32_t index) {
  // Indexes start at 0. Running off the end gives NULL: with two items, index 2 takes two steps
  // and stops on the empty link.
  if (index < 0) return nullptr;
  Kprj_ProjectionItem *i = library ? library->items : nullptr;
  for (; i && index > 0; --index) i = i->next;
  return i;
}

extern "C" void kprj_ProjectionLibraryDeleteItem(Kprj_ProjectionLibraryRec *library, const T *name) {
  if (!library) return;
  // link is the address of the pointer that leads to the current item, so removing the first item
  // and removing a later one are the same assignment. Only the first match goes; further items of
  // that name stay.
  for (Kprj_ProjectionItem **link = &library->items; *link; link = &(*link)->next) {
    if (SameText((*link)->name, name)) {
      Kprj_ProjectionItem *gone = *link;
      *link = gone->next;
      kprj_ProjectionItemFree(gone);
      return;
    }
  }
}

// ---- Items ----

extern "C" Kprj_ProjectionItem *kprj_ProjectionItemCreateWithUnitsAndCategory(const T *name, const T *title,
                                                                              Kprj_ProParameters *parameters,
                                                                              const T *units, const T *category) {
  // The item takes over parameters even when creation fails, so the caller must not free them in
  // either case. The texts are copied and remain the caller's.
  auto *item = static_cast<Kprj_ProjectionItem *>(kmsc_HeapMalloc(sizeof(Kprj_ProjectionItem)));
  bool failed = !item;
  if (item) {
    const T *texts[] = {name, title, units, category};
    T **fields[] = {&item->name, &item->title, &item->units, &item->category};
    for (int i = 0; i < 4; ++i) {
      // A NULL text is allowed and leaves its field as allocated; only a copy that was asked for
      // and not made counts as a failure.
      if (!texts[i]) continue;
      *fields[i] = kstr_Duplicate(texts[i]);
      failed = failed || !*fields[i];
    }
    // Set before the failure test, so that freeing a half-made item releases the parameters as
    // well.
    item->parameters = parameters;
  }
  if (failed) {
    if (item) kprj_ProjectionItemFree(item);
    else kprj_ProParametersFree(&parameters);
    return nullptr;
  }
  return item;
}

extern "C" Kprj_ProjectionItem *kprj_ProjectionItemCreateWithUnits(const T *name, const T *title,
                                                                   Kprj_ProParameters *parameters, const T *units) {
  return kprj_ProjectionItemCreateWithUnitsAndCategory(name, title, parameters, units, nullptr);
}

extern "C" Kprj_ProjectionItem *kprj_ProjectionItemCreate(const T *name, const T *title,
                                                          Kprj_ProParameters *parameters) {
  return kprj_ProjectionItemCreateWithUnitsAndCategory(name, title, parameters, nullptr, nullptr);
}

// The result is a deep copy outside any list, so it outlives the library the original belongs to.
extern "C" Kprj_ProjectionItem *kprj_ProjectionItemCopy(const Kprj_ProjectionItem *item) {
  if (!item) return nullptr;
  Kprj_ProParameters *parameters = nullptr;
  if (item->parameters) {
    Slot r;
    parameters = kprj_ProParametersCopy(item->parameters, nullptr, r.slot());
    // An error counts as failure even if a record came back, and that record is freed here.
    if (r || !parameters) {
      kprj_ProParametersFree(&parameters);
      return nullptr;
    }
  }
  // From here on the parameters belong to the create function, which frees them itself if it
  // fails.
  return kprj_ProjectionItemCreateWithUnitsAndCategory(item->name, item->title, parameters, item->units,
                                                       item->category);
}

// Does not unlink the item. One that is still in a library has to be removed with
// kprj_ProjectionLibraryDeleteItem, or the list keeps a dangling link.
extern "C" void kprj_ProjectionItemFree(Kprj_ProjectionItem *i) {
  if (!i) return;
  kmsc_HeapFree(i->name);
  kmsc_HeapFree(i->title);
  kmsc_HeapFree(i->units);
  kmsc_HeapFree(i->category);
  kprj_ProParametersFree(&i->parameters);
  kmsc_HeapFree(i);
}

// Renaming does not look at the other items of a library, so it can produce a duplicate that hides
// the later item from searches by name.
extern "C" const T *kprj_ProjectionItemSetName(Kprj_ProjectionItem *item, const T *name) {
  return item ? Replace(&item->name, name) : nullptr;
}
extern "C" const T *kprj_ProjectionItemGetName(const Kprj_ProjectionItem *item) { return item ? item->name : nullptr; }
extern "C" const T *kprj_ProjectionItemSetTitle(Kprj_ProjectionItem *item, const T *title) {
  return item ? Replace(&item->title, title) : nullptr;
}
extern "C" const T *kprj_ProjectionItemGetTitle(const Kprj_ProjectionItem *item) {
  return item ? item->title : nullptr;
}
extern "C" const T *kprj_GetCategoryFromItem(const Kprj_ProjectionItem *item) {
  return item ? item->category : nullptr;
}
extern "C" const T *kprj_ProjectionItemUnitsGet(const Kprj_ProjectionItem *item) {
  return item ? item->units : nullptr;
}
// Hands out the item's own record, not a copy; it is freed with the item.
extern "C" Kprj_ProParameters *kprj_ProjectionItemProParametersGet(const Kprj_ProjectionItem *item) {
  return item ? item->parameters : nullptr;
}

// ---- Searching the projection-library folder ----

extern "C" Kprj_ProjectionLibraryRec *kprj_ProjectionLibraryReadUsingTitle(const T *title, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kprj_ProjectionLibraryReadUsingTitle");
  if (err) *err = nullptr;
  if (!title) return Fail(err, fn, 726, nullptr, KTXT_T("Invalid argument")), nullptr;
  std::vector<TString> files;
  if (!kprj_plb::LibraryFiles(files))
    return Fail(err, fn, 733, nullptr, KTXT_T("Failed to get the projection file folder")), nullptr;
  if (files.empty()) return Fail(err, fn, 736, nullptr, KTXT_T("Failed to get any projection file")), nullptr;
  for (const TString &file : files) {
    Slot skipped;  // a library that cannot be read is passed over
    Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(file.c_str(), skipped.slot());
    // Titles are compared ignoring case, unlike item names. The matching library passes to the
    // caller, who frees it; each other one is freed before the next file is read.
    if (library && library->title && kstr_Eqic(library->title, title)) return library;
    kprj_ProjectionLibraryFree(library);
  }
  return Fail(err, fn, 758, nullptr, KTXT_T("Failed to open the projection library")), nullptr;
}

extern "C" int32_t kprj_GetLibraryAndItemFromProParams(const Kprj_ProParameters *parameters, const T *units,
                                                       T **fileName, T **itemName, Kprj_ProjectionLibraryRec **library,
                                                       Kprj_ProjectionItem **item, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kprj_GetLibraryAndItemFromProParams");
  if (err) *err = nullptr;
  // The outputs are cleared before any check, so after a failure none of them holds a stale
  // pointer. Each may be NULL if the caller does not want it.
  if (fileName) *fileName = nullptr;
  if (itemName) *itemName = nullptr;
  if (library) *library = nullptr;
  if (item) *item = nullptr;
  if (!parameters) return Fail(err, fn, 1940, nullptr, KTXT_T("Invalid input argument")), 0;
  std::vector<TString> files;
  if (!kprj_plb::LibraryFiles(files))
    return Fail(err, fn, 1942, nullptr, KTXT_T("Unable to find projection library location!")), 0;
  for (const TString &file : files) {
    Slot r;
    Kprj_ProjectionLibraryRec *held = kprj_ProjectionLibraryRead(file.c_str(), r.slot());
    // Unlike the search by title, this one ends at the first library that cannot be read, even if
    // a later one would match.
    if (!held) return Fail(err, fn, 1947, r.release(), KTXT_T("kprj_ProjectionLibraryRead failed!")), 0;
    for (const Kprj_ProjectionItem *i = held->items; i; i = i->next) {
      // NULL units match only items without units; they do not mean that any units will do.
      if (!i->parameters || !SameUnits(units, i->units)) continue;
      Slot ignored;
      // An error during the comparison counts as no match, and the search moves on.
      if (kprj_ProParametersEqual2(parameters, i->parameters, 1, ignored.slot()) != 1) continue;
      // Every copy is made before anything is handed out.
      T *path = fileName ? kstr_Duplicate(file.c_str()) : nullptr;
      T *name = itemName && i->name ? kstr_Duplicate(i->name) : nullptr;
      Kprj_ProjectionItem *copy = item ? kprj_ProjectionItemCopy(i) : nullptr;
      // An unnamed item is no failure: *itemName then stays NULL and the call still returns 1.
      if ((fileName && !path) || (itemName && i->name && !name) || (item && !copy)) {
        kmsc_HeapFree(path);
        kmsc_HeapFree(name);
        kprj_ProjectionItemFree(copy);
        kprj_ProjectionLibraryFree(held);
        return Fail(err, fn, 1960, nullptr, KTXT_T("Not enough memory")), 0;
      }
      if (fileName) *fileName = path;
      if (itemName) *itemName = name;
      if (item) *item = copy;
      // The item handed out is a copy, so the caller frees library and item separately, and the
      // copy stays valid when the library is not wanted and is freed here.
      if (library) *library = held;
      else kprj_ProjectionLibraryFree(held);
      return 1;
    }
    kprj_ProjectionLibraryFree(held);
  }
  return Fail(err, fn, 1978, nullptr, KTXT_T("Unable to determine output projection category!")), 0;
}
