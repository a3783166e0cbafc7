// Dictionaries: create, destroy, search and merge; protected holders; the
// package dictionary with the built-in designs and the start-up step.
//
// Merge order. A merge collects a copy of the design and of every design
// reachable through nested designs whose name the dictionary lacks (the
// pending list, oldest first, each name once). The pending designs are
// appended newest first, and then every design is moved after the pending
// designs it nests: when a design nests two others that also nest each
// other, newest-first alone would put a user before the design it names,
// and a design found by name ("o" in the text) must come earlier in the
// text than the design that names it.
#include "kmif_internal.h"

#include <atomic>
#include <functional>
#include <vector>

using namespace kmif_internal;

namespace {

using C = Ktxt_TChar;

// Holds the package dictionary behind its mutex. It starts empty, and the dictionary is made by
// the first CreateProtected or kmif_Dictionary_PAddDesign call that finds none.
_kmif_Dictionary_P gPackage = {nullptr, nullptr};
// Each design holder keeps the pointer to one built-in design once it is built, so later calls
// return the same design instead of building it again.
_kmif_Design_P gStringHolder = {nullptr, nullptr};
_kmif_Design_P gBaseDataHolder = {nullptr, nullptr};
_kmif_Design_P gMIFObjectHolder = {nullptr, nullptr};
// Set only after both the string design and the Kmif_MIFObject design exist. The release store
// pairs with the acquire load in kmif_Init, so a thread that reads true also sees the finished
// designs.
std::atomic<bool> gInitDone{false};

// The built-in designs and their structs agree (host layout rule above).
constexpr SpecItem kStringSpec[] = {{KMIF_CHAR | KMIF_COUNTED_POINTER, 0, {}}};
// One counted pointer starts at offset 0 and takes 16 bytes with alignment 8, so the record is 16
// bytes long. The character size passed here has no effect on a pointer slot.
constexpr SpecLayout kStringLayout = LayoutSpec(kStringSpec, static_cast<int32_t>(sizeof(Ktxt_TChar)));
static_assert(kStringLayout.hostSize == sizeof(Kmif_String) && kStringLayout.alignment == alignof(Kmif_String));
static_assert(kStringLayout.offsets[0] == offsetof(Kmif_String, count));

// A Kmif_String nested in another record counts as one element of 16 bytes aligned to 8. The shape
// is taken from the layout above so that the two cannot drift apart.
constexpr Shape kStringShape = NestedShape(kStringLayout.hostSize, kStringLayout.alignment);
constexpr SpecItem kMIFObjectSpec[] = {
    {KMIF_NESTED, 1, kStringShape}, {KMIF_NESTED, 1, kStringShape}, {KMIF_UCHAR | KMIF_COUNTED_POINTER, 0, {}}};
// The cursor runs 0, 16, 32: two nested strings of 16 bytes, then the counted pointer slot at 32,
// which ends at 48. That is already a multiple of 8, so no tail padding is added.
constexpr SpecLayout kMIFObjectLayout = LayoutSpec(kMIFObjectSpec, static_cast<int32_t>(sizeof(Ktxt_TChar)));
static_assert(kMIFObjectLayout.hostSize == sizeof(Kmif_MIFObject));
static_assert(kMIFObjectLayout.alignment == alignof(Kmif_MIFObject));
static_assert(kMIFObjectLayout.offsets[0] == offsetof(Kmif_MIFObject, type));
static_assert(kMIFObjectLayout.offsets[1] == offsetof(Kmif_MIFObject, MIFDictionary));
static_assert(kMIFObjectLayout.offsets[2] == offsetof(Kmif_MIFObject, MIFObject));

// The "Kgda_BaseData" design describes the record's leading four fields.
constexpr SpecItem kBaseDataSpec[] = {{KMIF_LONG, 1, {}}, {KMIF_LONG, 1, {}}, {KMIF_ENUM, 1, {}}, {KMIF_ENUM, 1, {}}};
// Four items of 4 bytes land at offsets 0, 4, 8 and 12, giving 16 bytes. There is no character
// item, so the character size of 1 plays no part.
constexpr SpecLayout kBaseDataLayout = LayoutSpec(kBaseDataSpec, 1);
static_assert(kBaseDataLayout.hostSize == 16 && kBaseDataLayout.alignment == 4);
static_assert(kBaseDataLayout.offsets[0] == offsetof(Kgda_BaseData, numrows));
static_assert(kBaseDataLayout.offsets[1] == offsetof(Kgda_BaseData, numcolumns));
static_assert(kBaseDataLayout.offsets[2] == offsetof(Kgda_BaseData, datatype));
static_assert(kBaseDataLayout.offsets[3] == offsetof(Kgda_BaseData, objecttype));
// An enumeration item takes 4 host bytes in the type table. If either enum had another width, item
// copies would move the wrong number of bytes.
static_assert(sizeof(Kgda_PixelType) == 4 && sizeof(Kgda_ObjectType) == 4);

// Adds a copy of the design to the pending list unless the dictionary or
// the list has its name; *existing gets the dictionary's design of that
// name when there is one.
bool PrependIfUnique(KMIF_DICTIONARY *dictionary, std::vector<KMIF_DESIGN *> &pending, const KMIF_DESIGN *design,
                     KMIF_DESIGN **existing, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("DesignPrependIfUnique");
  if (!dictionary) return Fail(err, fn, 2289, nullptr, KTXT_T("Dictionary pointer is NULL"));
  if (!design) return Fail(err, fn, 2297, nullptr, KTXT_T("Input Design is NULL"));
  ReportKeeper sub;
  // The search gives NULL both for an unknown name and for a bad argument such as a design without
  // a name. Only the report in sub tells the two apart, so it is tested before the result.
  KMIF_DESIGN *found = kmif_DictionarySearchByName(dictionary, design->name, sub.slot());
  if (sub.get()) return Fail(err, fn, 2307, sub.release(), KTXT_T("FindDesign fail"));
  if (found) {
    if (existing) *existing = found;
    return true;
  }
  // A name that is already waiting counts as success and adds nothing. This also ends the
  // collecting loop of kmif_DictionaryAddDesign when designs nest each other in a circle.
  for (const KMIF_DESIGN *p : pending)
    if (SameName(p->name, design->name)) return true;
  // The list gets its own deep copy, so the caller keeps its design and may free it after the
  // merge.
  KMIF_DESIGN *copy = kmif_DesignCopy(design, sub.slot());
  if (!copy) return Fail(err, fn, 2328, sub.release(), KTXT_T("DesignCopy fail"));
  try {
    // The vector may throw when it grows. The copy is in no list at that moment, so it has to be
    // destroyed here or it would leak.
    pending.push_back(copy);
  } catch (...) {
    kmif_DesignDestroy(copy);
    return Fail(err, fn, 2328, nullptr, KTXT_T("DesignCopy fail"));
  }
  return true;
}

// Moves each design after the designs it nests (see the file comment);
// order is newest first on entry.
void NestedFirst(const std::vector<KMIF_DESIGN *> &order, std::vector<KMIF_DESIGN *> &out) {
  // One mark per design, set when its visit begins, so a design reached by several paths is put
  // out once.
  std::vector<char> seen(order.size(), 0);
  auto indexOf = [&](const C *name) -> size_t {
    for (size_t i = 0; i < order.size(); ++i)
      if (SameName(order[i]->name, name)) return i;
    // The size of the list stands for "not pending". Such a nested design was found in the
    // dictionary and so already precedes whatever is appended.
    return order.size();
  };
  // A depth-first walk. The lambda takes itself as a parameter because a lambda with a deduced
  // type cannot name itself in its own body.
  auto emit = [&](auto &self, size_t i) -> void {
    if (seen[i]) return;
    // The mark is set before descending, not after. With a circle of nested designs the walk would
    // otherwise recurse without end.
    seen[i] = 1;
    for (const KMIF_ITEM *item = order[i]->items; item; item = item->next) {
      if (!item->design) continue;
      const size_t j = indexOf(item->design->name);
      if (j < order.size()) self(self, j);
    }
    // Put out after its nested designs. Say A nests B and C, and C nests B: the entry order is C,
    // B, A, the visit of C first puts out B, and the result is B, C, A.
    out.push_back(order[i]);
  };
  for (size_t i = 0; i < order.size(); ++i) emit(emit, i);
}

}  // namespace

KMIF_DESIGN *kmif_internal::BuildBaseDataDesign(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  // Both name lists end with a null pointer, because the rows below pass no list length.
  static const C *const kPixelTypes[] = {KTXT_T("KGDA_TYPE_U1"),   KTXT_T("KGDA_TYPE_U2"),
                                         KTXT_T("KGDA_TYPE_U4"),   KTXT_T("KGDA_TYPE_U8"),
                                         KTXT_T("KGDA_TYPE_S8"),   KTXT_T("KGDA_TYPE_U16"),
                                         KTXT_T("KGDA_TYPE_S16"),  KTXT_T("KGDA_TYPE_U32"),
                                         KTXT_T("KGDA_TYPE_S32"),  KTXT_T("KGDA_TYPE_F32"),
                                         KTXT_T("KGDA_TYPE_F64"),  KTXT_T("KGDA_TYPE_C64"),
                                         KTXT_T("KGDA_TYPE_C128"), nullptr};
  static const C *const kObjectTypes[] = {KTXT_T("KGDA_SCALAR_OBJECT"), KTXT_T("KGDA_TABLE_OBJECT"),
                                          KTXT_T("KGDA_MATRIX_OBJECT"), KTXT_T("KGDA_RASTER_OBJECT"), nullptr};
  static const Kmif_ItemRow kRows[] = {
      {KMIF_LONG, KTXT_T("numrows"), 1, 0, nullptr},
      {KMIF_LONG, KTXT_T("numcolumns"), 1, 0, nullptr},
      {KMIF_ENUM, KTXT_T("datatype"), 1, 0, kPixelTypes},
      {KMIF_ENUM, KTXT_T("objecttype"), 1, 0, kObjectTypes},
  };
  // The 4 is the number of rows in kRows. The static checks above test kBaseDataSpec and not this
  // table, so a changed row has to be changed in both places.
  return kmif_DesignCreateFromTable(dictionary, KTXT_T("Kgda_BaseData"), kRows, 4, err);
}

// Gives out the address of the one holder, so users elsewhere in the module lock the same mutex
// and see the same dictionary.
_kmif_Dictionary_P *kmif_internal::PackageHolder() { return &gPackage; }

bool kmif_internal::CreateProtected(_kmif_Dictionary_P *dictionaryHolder, _kmif_Design_P *designHolder,
                                    const std::function<KMIF_DESIGN *(KMIF_DICTIONARY *, Kerr_ErrorReport **)> &build,
                                    Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DesignCreateProtected");
  if (!dictionaryHolder || !designHolder) return Fail(err, fn, 1440, nullptr, KTXT_T("Args"));
  ReportKeeper sub;
  // Taken before the design holder's mutex and held until return. Keeping one order for all
  // callers prevents two threads from each waiting for the other's lock.
  KthrMutex dictionaryLock(&dictionaryHolder->mutex);
  if (!dictionaryHolder->dictionary) {
    dictionaryHolder->dictionary = kmif_DictionaryCreate(sub.slot());
    if (!dictionaryHolder->dictionary) return Fail(err, fn, 1445, sub.release(), KTXT_T("Dictionary create fail"));
  }
  KthrMutex designLock(&designHolder->mutex);
  // A later caller, or one that waited while another thread was building, ends here with success,
  // and its build function is not run.
  if (designHolder->design) return true;
  // The builder runs with both mutexes held, so it can work on the dictionary directly.
  KMIF_DESIGN *design = build(dictionaryHolder->dictionary, sub.slot());
  if (!design) return Fail(err, fn, 1460, sub.release(), KTXT_T("kmif_DesignCreateVAPtr failed"));
  // Stored only after a successful build. After a failure the holder stays empty and the next call
  // tries again.
  designHolder->design = design;
  return true;
}

extern "C" {

BASALT_API KMIF_DICTIONARY *kmif_DictionaryCreate(Kerr_ErrorReport **err) {
  ClearSlot(err);
  // No field is set here, yet destroy, search and merge read first, last and nameBuffer. The code
  // therefore relies on this allocation being zero-filled, which makes the new dictionary an empty
  // list.
  auto *dictionary = static_cast<KMIF_DICTIONARY *>(kmsc_HeapMalloc(sizeof(KMIF_DICTIONARY)));
  if (!dictionary) Fail(err, KTXT_T("kmif_DictionaryCreate"), 2114, nullptr, KTXT_T("No memory"));
  return dictionary;
}

BASALT_API int kmif_DictionaryDestroy(KMIF_DICTIONARY *dictionary) {
  if (!dictionary) return 0;
  for (KMIF_DESIGN *design = dictionary->first; design;) {
    KMIF_DESIGN *next = design->next;
    // Unlinked by hand because the design before it is already freed. A destroy that patched its
    // neighbours would otherwise write through a stale previous pointer.
    design->previous = design->next = nullptr;
    kmif_DesignDestroy(design);
    design = next;
  }
  kmsc_HeapFree(dictionary->nameBuffer);
  kmsc_HeapFree(dictionary);
  return 0;
}

BASALT_API int kmif_DictionaryDelete(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  ClearSlot(err);
  return kmif_DictionaryDestroy(dictionary);
}

// NULL without a report means that no design has the name, and NULL with a report means a bad
// argument. The result is the dictionary's own design, not a copy, so the caller must not free it.
BASALT_API KMIF_DESIGN *kmif_DictionarySearchByName(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                                    Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DictionarySearchByName");
  if (!dictionary) {
    Fail(err, fn, 2417, nullptr, KTXT_T("NULL dictionary pointer"));
    return nullptr;
  }
  if (!name) {
    Fail(err, fn, 2422, nullptr, KTXT_T("NULL name"));
    return nullptr;
  }
  // The comparison is exact, including case, and a design without a name is passed over.
  for (KMIF_DESIGN *design = dictionary->first; design; design = design->next)
    if (design->name && SameName(design->name, name)) return design;
  return nullptr;
}

BASALT_API KMIF_DESIGN *kmif_FindDesignByName(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                              Kerr_ErrorReport **err) {
  return kmif_DictionarySearchByName(dictionary, name, err);
}

// Merges a design by name alone: when the name is taken, the dictionary's design is returned
// unchanged, even if its items differ from the given ones. Otherwise the result is the new copy,
// which the dictionary owns.
BASALT_API KMIF_DESIGN *kmif_DictionaryAddDesign(KMIF_DICTIONARY *dictionary, const KMIF_DESIGN *design,
                                                 Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DictionaryAddDesign");
  if (!dictionary) {
    Fail(err, fn, 2196, nullptr, KTXT_T("Dictionary pointer is NULL"));
    return nullptr;
  }
  std::vector<KMIF_DESIGN *> pending;  // oldest first
  // The copies belong to this call until they are linked in below, so each failure after the first
  // copy has to destroy them.
  auto dropPending = [&] {
    for (KMIF_DESIGN *p : pending) kmif_DesignDestroy(p);
  };
  ReportKeeper sub;
  KMIF_DESIGN *existing = nullptr;
  // If this fails, the list is still empty and there is nothing to drop.
  if (!PrependIfUnique(dictionary, pending, design, &existing, sub.slot())) {
    Fail(err, fn, 2206, sub.release(), KTXT_T("DesignPrepend failure NULL"));
    return nullptr;
  }
  if (existing) return existing;
  // The list grows while it is being walked, so designs nested at any depth are reached in turn.
  // An index is used because push_back may move the vector's storage and invalidate iterators. The
  // item pointers stay valid, since they belong to the designs and not to the vector.
  for (size_t i = 0; i < pending.size(); ++i) {
    for (const KMIF_ITEM *item = pending[i]->items; item; item = item->next) {
      if (item->design && !PrependIfUnique(dictionary, pending, item->design, nullptr, sub.slot())) {
        dropPending();
        Fail(err, fn, 2233, sub.release(), KTXT_T("DesignPrepend failure NULL"));
        return nullptr;
      }
    }
  }
  std::vector<KMIF_DESIGN *> order;
  try {
    // Reversed because pending runs oldest first, with the requested design at its front.
    std::vector<KMIF_DESIGN *> newestFirst(pending.rbegin(), pending.rend());
    NestedFirst(newestFirst, order);
  } catch (...) {
    dropPending();
    Fail(err, fn, 2233, nullptr, KTXT_T("DesignPrepend failure NULL"));
    return nullptr;
  }
  // Nothing from here on can fail, so the dictionary receives either the whole group or none of
  // it. Each design goes to the tail, and a first design also becomes the head.
  for (KMIF_DESIGN *d : order) {
    d->previous = dictionary->last;
    d->next = nullptr;
    if (dictionary->last) dictionary->last->next = d;
    else dictionary->first = d;
    dictionary->last = d;
  }
  dictionary->changed = 1;
  // This is the copy of the requested design. It was collected first but is usually linked after
  // the designs it nests, so the dictionary's last entry would be no substitute.
  return pending.front();
}

BASALT_API KMIF_DESIGN *kmif_AddDesignToDictionary(KMIF_DICTIONARY *dictionary, const KMIF_DESIGN *design,
                                                   Kerr_ErrorReport **err) {
  return kmif_DictionaryAddDesign(dictionary, design, err);
}

// There is no result, so the report slot is the only sign of failure. The mutex is held through
// both the creation of the dictionary and the merge.
BASALT_API void kmif_Dictionary_PAddDesign(_kmif_Dictionary_P *holder, const KMIF_DESIGN *design,
                                           Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_AddDesignToKmifPackageDictionary");
  if (!holder) {
    Fail(err, fn, 10095, nullptr, KTXT_T("Args"));
    return;
  }
  ReportKeeper sub;
  KthrMutex lock(&holder->mutex);
  if (!holder->dictionary) {
    holder->dictionary = kmif_DictionaryCreate(sub.slot());
    if (!holder->dictionary) {
      Fail(err, fn, 10098, sub.release(), KTXT_T("Dictionary create fail"));
      return;
    }
  }
  if (!kmif_DictionaryAddDesign(holder->dictionary, design, sub.slot()))
    Fail(err, fn, 10105, sub.release(), KTXT_T("kmif_DictionaryAddDesign failed!"));
}

// A missing holder or a dictionary not yet created gives NULL without a report, just like an
// unknown name. The lock covers only the search, so the returned design is usable as long as the
// dictionary keeps it.
BASALT_API KMIF_DESIGN *kmif_Dictionary_PFetchDesign(_kmif_Dictionary_P *holder, const Ktxt_TChar *name,
                                                     Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!holder) return nullptr;
  ReportKeeper sub;
  KthrMutex lock(&holder->mutex);
  if (!holder->dictionary) return nullptr;
  KMIF_DESIGN *design = kmif_DictionarySearchByName(holder->dictionary, name, sub.slot());
  if (sub.get()) Fail(err, KTXT_T("DesignFetch"), 10157, sub.release(), KTXT_T("DesignFetch failed!"));
  return design;
}

BASALT_API void kmif_DesignCreateProtected(_kmif_Dictionary_P *dictionaryHolder, _kmif_Design_P *designHolder,
                                           const Ktxt_TChar *name, Kerr_ErrorReport **err, ...) {
  ClearSlot(err);
  va_list args;
  va_start(args, err);
  // The argument list is captured by reference, which works because the builder runs inside this
  // call, before va_end. When the holder is already filled, the arguments are not read.
  CreateProtected(
      dictionaryHolder, designHolder,
      [&](KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **sub) {
        return DesignCreateVAPtr(dictionary, name, sub, args);
      },
      err);
  va_end(args);
}

BASALT_API KMIF_DESIGN *Kmif_String_Design(Kerr_ErrorReport **err) {
  ClearSlot(err);
  ReportKeeper sub;
  // The list gives type and name for each item and ends with 0. It has to describe the same record
  // as kStringSpec, which is what the static checks compare with the struct.
  kmif_DesignCreateProtected(&gPackage, &gStringHolder, KTXT_T("Kmif_String"), sub.slot(),
                             KMIF_CHAR | KMIF_COUNTED_POINTER, KTXT_T("string"), 0);
  // Success is judged by the holder, because kmif_DesignCreateProtected returns nothing.
  if (!gStringHolder.design)
    Fail(err, KTXT_T("Kmif_String_Design"), 9450, sub.release(), KTXT_T("Protected design create failed"));
  return gStringHolder.design;
}

BASALT_API KMIF_DESIGN *Kgda_BaseData_Design(Kerr_ErrorReport **err) {
  ClearSlot(err);
  ReportKeeper sub;
  CreateProtected(&gPackage, &gBaseDataHolder, BuildBaseDataDesign, sub.slot());
  if (!gBaseDataHolder.design)
    Fail(err, KTXT_T("Kgda_BaseData_Design"), 9446, sub.release(), KTXT_T("Protected design create failed"));
  return gBaseDataHolder.design;
}

BASALT_API int kmif_Init(Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (gInitDone.load(std::memory_order_acquire)) return 1;
  // Both steps are idempotent, so threads that race here agree.
  KMIF_DESIGN *string = Kmif_String_Design(err);
  if (!string) return 0;
  ReportKeeper sub;
  // A nested item takes one more argument than the others, its design, after the name. The order
  // type, MIFDictionary, MIFObject has to match kMIFObjectSpec.
  kmif_DesignCreateProtected(&gPackage, &gMIFObjectHolder, KTXT_T("Kmif_MIFObject"), sub.slot(), KMIF_NESTED,
                             KTXT_T("type"), string, KMIF_NESTED, KTXT_T("MIFDictionary"), string,
                             KMIF_UCHAR | KMIF_COUNTED_POINTER, KTXT_T("MIFObject"), 0);
  if (!gMIFObjectHolder.design) {
    Fail(err, KTXT_T("Kmif_MIFObject_Design"), 9454, sub.release(), KTXT_T("Protected design create failed"));
    return 0;
  }
  gInitDone.store(true, std::memory_order_release);
  return 1;
}

// The table has static storage, so the caller must not free it. It leaves out the nested,
// enumeration and base data codes.
BASALT_API const int32_t *kmsc_AddressOf_kmif_Type(void) {
  static const int32_t kTable[13] = {KMIF_BIT1,   KMIF_BIT2,    KMIF_BIT4,    KMIF_UCHAR, KMIF_CHAR,
                                     KMIF_USHORT, KMIF_SHORT,   KMIF_ULONG,   KMIF_LONG,  KMIF_FLOAT,
                                     KMIF_DOUBLE, KMIF_COMPLEX, KMIF_DCOMPLEX};
  return kTable;
}

}  // extern "C"
