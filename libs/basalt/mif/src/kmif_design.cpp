// Designs: the host layout rule, building designs from item lists and
// tables, copying, destroying, and the UTF-16 / UTF-8 copies.
//
// Building runs in three stages: the item list becomes a table of rows
// (kmif_DesignCreateVAPtr), each row becomes an item whose nested design,
// if any, is resolved to an owned copy (ResolveItem), and the whole design
// is then laid out by the rule (LayoutDesign). With a dictionary the new
// design is merged and the dictionary's design of that name is returned.
#include "kmif_internal.h"

#include "kstr.h"

#include <new>
#include <vector>

namespace kmif_internal {

// Frees one item with its name, enumeration names and nested design. The item is not unlinked from
// its list, so a caller walking the list must read next beforehand. DestroyDesign and this
// function call each other, which releases designs nested to any depth.
template <class C>
void FreeItem(ItemOf<C> *item) {
  if (!item) return;
  kmsc_HeapFree(item->name);
  if (item->enumNames) {
    // Only the first numEnumNames slots are visited. CopyEnumNames raises that count slot by slot,
    // so a half-filled array is released correctly too.
    for (int32_t i = 0; i < item->numEnumNames; ++i) kmsc_HeapFree(item->enumNames[i]);
    kmsc_HeapFree(item->enumNames);
  }
  DestroyDesign<C>(item->design);
  kmsc_HeapFree(item);
}

// Destroys a design together with everything it owns; null is accepted. A design that sits in a
// linked list is taken out by joining its two neighbours. A pointer to the head of such a list is
// not adjusted here, so whoever holds one must move it.
template <class C>
void DestroyDesign(DesignOf<C> *design) {
  if (!design) return;
  for (ItemOf<C> *item = design->items; item;) {
    // Read next now, because the item's memory is gone after FreeItem.
    ItemOf<C> *next = item->next;
    FreeItem<C>(item);
    item = next;
  }
  if (design->previous) design->previous->next = design->next;
  if (design->next) design->next->previous = design->previous;
  kmsc_HeapFree(design->name);
  kmsc_HeapFree(design);
}

namespace {

// Appends an item at the end of a design's list.
template <class C>
void AppendItem(DesignOf<C> *design, ItemOf<C> *item) {
  // tail points at the link to be filled, first the design's items field and then each item's
  // next, so an empty list needs no special case. item->next is left as it is and must already be
  // null, or the list would not end at the new item.
  ItemOf<C> **tail = &design->items;
  ItemOf<C> *previous = nullptr;
  while (*tail) {
    previous = *tail;
    tail = &(*tail)->next;
  }
  item->previous = previous;
  *tail = item;
}

// Copies count enumeration names; false when memory runs out (the item then
// holds what was copied, freed with it).
template <class C, class S>
bool CopyEnumNames(ItemOf<C> *item, const S *const *names, int32_t count) {
  // An item without names keeps a null array and a zero count.
  if (count <= 0) return true;
  item->enumNames = static_cast<C **>(kmsc_HeapMalloc(sizeof(C *) * static_cast<size_t>(count)));
  if (!item->enumNames) return false;
  for (int32_t i = 0; i < count; ++i) {
    item->enumNames[i] = HeapDup<C>(names[i]);
    // Count the slot right after it is written and before the failure check, so that FreeItem sees
    // exactly the slots that have been filled.
    item->numEnumNames = static_cast<int16_t>(i + 1);
    // A null source name is carried over as null; only a failed copy of a real name counts as
    // running out of memory.
    if (names[i] && !item->enumNames[i]) return false;
  }
  return true;
}

}  // namespace

// Makes a deep copy: names, enumeration names and nested designs are duplicated, so source and
// copy can be destroyed independently. Sizes, offsets and padding are taken over as they stand,
// without a new layout run. The design's own next and previous links are not carried over, so the
// copy does not join the source's list.
template <class C>
DesignOf<C> *CopyDesign(const DesignOf<C> *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!design) {
    Fail(err, KTXT_T("kmif_DesignCopy"), 1, nullptr, KTXT_T("Invalid source design"));
    return nullptr;
  }
  auto *copy = static_cast<DesignOf<C> *>(kmsc_HeapMalloc(sizeof(DesignOf<C>)));
  bool ok = copy != nullptr;
  if (ok) {
    copy->name = HeapDup<C>(design->name);
    copy->alignment = design->alignment;
    copy->hostSize = design->hostSize;
    copy->fileSize = design->fileSize;
    ok = !design->name || copy->name;
  }
  for (const ItemOf<C> *from = ok ? design->items : nullptr; from && ok; from = from->next) {
    auto *item = static_cast<ItemOf<C> *>(kmsc_HeapMalloc(sizeof(ItemOf<C>)));
    if (!item) {
      ok = false;
      break;
    }
    *item = *from;
    // The struct assignment also copied the source's pointers. Clear them before anything can
    // fail; otherwise DestroyDesign on the error path would free memory that belongs to the
    // source.
    item->next = item->previous = nullptr;
    item->name = nullptr;
    item->enumNames = nullptr;
    item->numEnumNames = 0;
    item->design = nullptr;
    // Append before duplicating the name, so the item is already reachable from the copy and is
    // freed with it if a later step fails.
    AppendItem<C>(copy, item);
    item->name = HeapDup<C>(from->name);
    ok = (!from->name || item->name) && CopyEnumNames<C, C>(item, from->enumNames, from->numEnumNames);
    if (ok && from->design) {
      // The inner report is dropped by passing null; a failure at any depth surfaces as the single
      // out-of-memory report of the outermost call.
      item->design = CopyDesign<C>(from->design, nullptr);
      ok = item->design != nullptr;
    }
  }
  if (!ok) {
    DestroyDesign<C>(copy);
    Fail(err, KTXT_T("kmif_DesignCopy"), 2, nullptr, KTXT_T("Out of memory"));
    return nullptr;
  }
  return copy;
}

// Walks the items in order and assigns each its host offset, sizes and padding, then sets the
// design's totals. Nested designs must be laid out already, since their hostSize, alignment and
// fileSize are read here. On failure the items before the bad one have new values while the
// design's own totals are unchanged, so callers here discard the design.
template <class C>
bool LayoutDesign(DesignOf<C> *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("SetSizes");
  // Positions are summed in 64 bits so they can be compared with INT32_MAX before being narrowed
  // to the 32-bit fields.
  int64_t cursor = 0;
  int64_t fileTotal = 0;
  int32_t alignment = 0;
  ItemOf<C> *previous = nullptr;
  for (ItemOf<C> *item = design->items; item; item = item->next) {
    const int32_t code = item->type;
    if (!ValidType(code)) return Fail(err, fn, 1907, nullptr, KTXT_T("Invalid Kmif_Type %ld"), code);
    if (item->count < 0) return Fail(err, fn, 1915, nullptr, KTXT_T("Invalid count %ld"), item->count);
    // Both nested codes take their shape from the nested design. KMIF_BASEDATA must carry a design
    // as well, but its shape and file size come from the type code.
    const bool nestedRecord = code == KMIF_NESTED || code == KMIF_NESTED_BY_NAME;
    if ((nestedRecord || code == KMIF_BASEDATA) && !item->design)
      return Fail(err, fn, 1916, nullptr, KTXT_T("No nested design"));
    const Shape shape = nestedRecord ? NestedShape(item->design->hostSize, item->design->alignment)
                                     : ShapeOf(code, static_cast<int32_t>(sizeof(C)));
    // A counted pointer is always a pointer too, whether or not the item's pointer flag was set;
    // both flags are written back in that normalised form below.
    const bool counted = item->countedPointer != 0;
    const bool pointer = counted || item->pointer != 0;
    const Placed placed = Place(cursor, shape, item->count, counted, pointer);
    // A pointer takes kPointerFileSize in the file whatever its count. A nested record takes its
    // design's file size per element: fileSize 10 with count 3 gives 30.
    const int64_t fileSize = pointer        ? kPointerFileSize
                             : nestedRecord ? static_cast<int64_t>(item->design->fileSize) * item->count
                                            : FileBytes(code, item->count);
    if (placed.offset + placed.hostSize > INT32_MAX || fileTotal + fileSize > INT32_MAX)
      return Fail(err, fn, 1920, nullptr, KTXT_T("Design too large"));
    item->pointer = pointer ? 1 : 0;
    item->countedPointer = counted ? 1 : 0;
    item->hostBytesPerElement = static_cast<int32_t>(shape.hostBytes);
    item->fileBytesPerElement = nestedRecord ? static_cast<float>(item->design->fileSize) : kTypes[code].fileBytes;
    item->hostSize = static_cast<int32_t>(placed.hostSize);
    item->fileSize = static_cast<int32_t>(fileSize);
    item->hostOffset = static_cast<int32_t>(placed.offset);
    item->paddingAfter = 0;
    // The gap before this item is stored on the item in front of it, since it is known only once
    // this one is placed. With the cursor at 5 and this item placed at 8, the previous item gets
    // paddingAfter 3.
    if (previous) previous->paddingAfter = static_cast<int32_t>(placed.offset - cursor);
    cursor = placed.offset + placed.hostSize;
    fileTotal += fileSize;
    if (placed.alignment > alignment) alignment = placed.alignment;
    previous = item;
  }
  // The alignment is still zero when there are no items, and then rounding is skipped and the size
  // stays 0.
  const int64_t hostSize = alignment ? RoundUp(cursor, alignment) : cursor;
  // Checked again because rounding up can pass the limit even when every item ended below it.
  if (hostSize > INT32_MAX) return Fail(err, fn, 1920, nullptr, KTXT_T("Design too large"));
  // The tail padding goes to the last item: a cursor of 13 and a rounded size of 16 give it
  // paddingAfter 3.
  if (previous) previous->paddingAfter = static_cast<int32_t>(hostSize - cursor);
  design->alignment = alignment;
  design->hostSize = static_cast<int32_t>(hostSize);
  design->fileSize = static_cast<int32_t>(fileTotal);
  return true;
}

// The templates are defined in this source file, so both character kinds are instantiated
// explicitly for other sources to link against.
template void FreeItem<char16_t>(ItemOf<char16_t> *);
template void FreeItem<char>(ItemOf<char> *);
template void DestroyDesign<char16_t>(DesignOf<char16_t> *);
template void DestroyDesign<char>(DesignOf<char> *);
template DesignOf<char16_t> *CopyDesign<char16_t>(const DesignOf<char16_t> *, Kerr_ErrorReport **);
template DesignOf<char> *CopyDesign<char>(const DesignOf<char> *, Kerr_ErrorReport **);
template bool LayoutDesign<char16_t>(DesignOf<char16_t> *, Kerr_ErrorReport **);
template bool LayoutDesign<char>(DesignOf<char> *, Kerr_ErrorReport **);

}  // namespace kmif_internal

using namespace kmif_internal;

namespace {

using C = Ktxt_TChar;

// Resolves one row into the item: code and flags, count, enumeration names,
// and the owned copy of a nested design. Reports as "SetSizes".
bool ResolveItem(KMIF_DICTIONARY *dictionary, const Kmif_ItemRow &row, KMIF_ITEM *item, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("SetSizes");
  // The type word holds the code in its masked bits and the flags beside them; the item keeps only
  // the code, with the pointer flags split into their own fields.
  const int32_t code = row.type & KMIF_TYPE_MASK;
  item->type = code;
  item->countedPointer = (row.type & KMIF_COUNTED_POINTER) ? 1 : 0;
  item->pointer = (row.type & (KMIF_COUNTED_POINTER | KMIF_POINTER)) ? 1 : 0;
  item->count = row.count;
  if (!ValidType(code)) return Fail(err, fn, 1907, nullptr, KTXT_T("Invalid Kmif_Type %ld"), code);
  if (row.count < 0) return Fail(err, fn, 1915, nullptr, KTXT_T("Invalid count %ld"), row.count);
  ReportKeeper sub;
  switch (code) {
    case KMIF_NESTED:
      item->design = kmif_DesignCopy(static_cast<const KMIF_DESIGN *>(row.extra), sub.slot());
      // On any failure the item stays partly filled. It already belongs to the design being built,
      // so the caller's DestroyDesign cleans it up.
      if (!item->design) return Fail(err, fn, 1810, sub.release(), KTXT_T("kmifDesignCopy failure"));
      break;
    case KMIF_NESTED_BY_NAME: {
      KMIF_DESIGN *found = kmif_DictionarySearchByName(dictionary, static_cast<const C *>(row.extra), sub.slot());
      // The error slot decides whether the search failed, not the returned pointer. A null result
      // without a report goes on to kmif_DesignCopy, which rejects it, and is then reported as
      // 1892.
      if (sub.get()) return Fail(err, fn, 1885, sub.release(), KTXT_T("kmif_DictionarySearchByName failure"));
      item->design = kmif_DesignCopy(found, sub.slot());
      if (!item->design) return Fail(err, fn, 1892, sub.release(), KTXT_T("kmifDesignCopy failure"));
      break;
    }
    case KMIF_ENUM: {
      const auto *names = static_cast<const C *const *>(row.extra);
      int32_t n = 0;
      while (names && names[n]) {
        // The limit is inclusive: exactly kMaxEnumNames names pass and one more fails. A null list
        // counts as no names.
        if (++n > kMaxEnumNames) return Fail(err, fn, 1850, nullptr, KTXT_T("Too many enumeration names"));
      }
      if (!CopyEnumNames<C, C>(item, names, n)) return Fail(err, fn, n ? 1855 : 1844, nullptr, KTXT_T("No memory"));
      break;
    }
    case KMIF_BASEDATA: {
      KMIF_DESIGN *base = Kgda_BaseData_Design(sub.slot());
      if (!base) return Fail(err, fn, 1804, sub.release(), KTXT_T("KMIF_DESIGN_FETCH fail"));
      // The item gets its own copy because FreeItem destroys item->design; the fetched base design
      // itself is not released here.
      item->design = kmif_DesignCopy(base, sub.slot());
      if (!item->design) return Fail(err, fn, 1866, sub.release(), KTXT_T("kmifDesignCopy failure"));
      break;
    }
    default: break;
  }
  return true;
}

// The rows of an item list; enumeration name lists are kept alive here.
struct ItemTable {
  std::vector<Kmif_ItemRow> rows;
  // One null-terminated list per enumeration row, in row order. The rows' extra pointers refer
  // into these lists, so the table must outlive every use of the rows.
  std::vector<std::vector<const C *>> enumLists;
};

// Reads items until a type of 0. Each item is given as type, name, an extra argument for the
// nested and enumeration codes, and a count if KMIF_FIXED_ARRAY is set. Arguments must match this
// order and these types exactly, as va_arg cannot check them.
void ReadItemList(va_list args, ItemTable &table) {
  for (;;) {
    const int32_t type = va_arg(args, int32_t);
    if (type == 0) break;
    Kmif_ItemRow row{};
    row.type = type;
    row.name = va_arg(args, const C *);
    switch (type & KMIF_TYPE_MASK) {
      // NOLINTNEXTLINE(bugprone-branch-clone): the two rows read arguments of two types
      case KMIF_NESTED: row.extra = va_arg(args, const KMIF_DESIGN *); break;
      case KMIF_NESTED_BY_NAME: row.extra = va_arg(args, const C *); break;
      case KMIF_ENUM: {
        std::vector<const C *> names;
        while (const C *n = va_arg(args, const C *)) names.push_back(n);
        // The terminator is stored as well, because ResolveItem finds the end of the list by its
        // null.
        names.push_back(nullptr);
        table.enumLists.push_back(std::move(names));
        row.extra = nullptr;  // set once the lists stop moving
        break;
      }
      default: break;
    }
    // The count argument exists only for fixed arrays. Without it a counted pointer gets 0 and
    // everything else gets 1.
    row.count = (type & KMIF_FIXED_ARRAY) ? va_arg(args, int32_t) : (type & KMIF_COUNTED_POINTER) ? 0 : 1;
    table.rows.push_back(row);
  }
  size_t list = 0;
  // The nth enumeration row takes the nth list. For the rows enum, plain, enum, the first gets
  // list 0 and the third gets list 1.
  for (Kmif_ItemRow &row : table.rows)
    if ((row.type & KMIF_TYPE_MASK) == KMIF_ENUM) row.extra = table.enumLists[list++].data();
}

}  // namespace

KMIF_DESIGN *kmif_internal::DesignCreateVAPtr(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                              Kerr_ErrorReport **err, va_list args) {
  const Ktxt_TChar *fn = KTXT_T("kmif_DesignCreateVAPtr");
  ItemTable table;
  // Growing the vectors can throw; the exception is turned into an error report here so that it
  // does not leave through the C interface.
  try {
    ReadItemList(args, table);
  } catch (const std::bad_alloc &) {
    Fail(err, fn, 10253, nullptr, KTXT_T("No memory"));
    return nullptr;
  }
  // A list without items still passes a table (of no rows).
  static const Kmif_ItemRow kNoRows[1] = {};
  ReportKeeper sub;
  // The table lives only for this call, which is enough because names and enumeration lists are
  // copied into the design.
  KMIF_DESIGN *design = kmif_DesignCreateFromTable(dictionary, name, table.rows.empty() ? kNoRows : table.rows.data(),
                                                   static_cast<int32_t>(table.rows.size()), sub.slot());
  if (!design) Fail(err, fn, 10318, sub.release(), KTXT_T("kmif_DesignCreateFromTable failed"));
  return design;
}

extern "C" {

BASALT_API KMIF_DESIGN *kmif_DesignCreateFromTable(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                                   const Kmif_ItemRow *rows, int32_t count, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DesignCreateFromTable");
  // A null rows pointer is accepted only together with a count of 0.
  if (!name || count < 0 || (!rows && count > 0)) {
    Fail(err, fn, 1555, nullptr, KTXT_T("Args"));
    return nullptr;
  }
  // All row names are checked before anything is allocated, so this exit has nothing to free.
  for (int32_t i = 0; i < count; ++i)
    if (!rows[i].name) {
      Fail(err, fn, 1555, nullptr, KTXT_T("Args"));
      return nullptr;
    }
  auto *design = static_cast<KMIF_DESIGN *>(kmsc_HeapMalloc(sizeof(KMIF_DESIGN)));
  if (design) design->name = HeapDup(name);
  if (!design || !design->name) {
    kmsc_HeapFree(design);
    Fail(err, fn, 1565, nullptr, KTXT_T("No memory"));
    return nullptr;
  }
  ReportKeeper sub;
  for (int32_t i = 0; i < count; ++i) {
    auto *item = static_cast<KMIF_ITEM *>(kmsc_HeapMalloc(sizeof(KMIF_ITEM)));
    if (item) {
      // The item joins the list before its name is copied, so DestroyDesign also frees it when the
      // copy fails.
      AppendItem<C>(design, item);
      item->name = HeapDup(rows[i].name);
    }
    if (!item || !item->name) {
      DestroyDesign<C>(design);
      Fail(err, fn, item ? 1594 : 1575, nullptr, KTXT_T("No memory"));
      return nullptr;
    }
    if (!ResolveItem(dictionary, rows[i], item, sub.slot())) {
      DestroyDesign<C>(design);
      Fail(err, fn, 1648, sub.release(), KTXT_T("SetSizes failed"));
      return nullptr;
    }
  }
  // Layout has to wait until every row is resolved, since it reads the sizes of the nested
  // designs.
  if (!LayoutDesign<C>(design, sub.slot())) {
    DestroyDesign<C>(design);
    Fail(err, fn, 1648, sub.release(), KTXT_T("SetSizes failed"));
    return nullptr;
  }
  // Without a dictionary the new design goes straight to the caller, who then owns it.
  if (!dictionary) return design;
  KMIF_DESIGN *merged = kmif_DictionaryAddDesign(dictionary, design, sub.slot());
  // The local design is destroyed whether or not the merge succeeded. From here on only the
  // dictionary's design is in play, and the caller must not destroy that one separately.
  DestroyDesign<C>(design);
  if (!merged) Fail(err, fn, 1683, sub.release(), KTXT_T("kmif_DictionaryAddDesign failed"));
  return merged;
}

BASALT_API KMIF_DESIGN *kmif_DesignCreate(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                                          ...) {
  ClearSlot(err);
  ReportKeeper sub;
  va_list args;
  // err is the last named parameter, so the item list starts right after it.
  va_start(args, err);
  KMIF_DESIGN *design = DesignCreateVAPtr(dictionary, name, sub.slot(), args);
  va_end(args);
  if (!design) Fail(err, KTXT_T("kmif_DesignCreate"), 1396, sub.release(), KTXT_T("kmif_DesignCreateVAPtr failed"));
  return design;
}

// Works like kmif_DesignCreate and then also adds the design to the dictionary behind
// PackageHolder().
BASALT_API KMIF_DESIGN *kmif_DesignCreateX(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                                           ...) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kmif_DesignCreateX");
  ReportKeeper sub;
  va_list args;
  va_start(args, err);
  KMIF_DESIGN *design = DesignCreateVAPtr(dictionary, name, sub.slot(), args);
  va_end(args);
  if (!design) {
    Fail(err, fn, 10386, sub.release(), KTXT_T("kmif_DesignCreateVAPtr failed"));
    return nullptr;
  }
  kmif_Dictionary_PAddDesign(PackageHolder(), design, sub.slot());
  // Success is judged by the error slot, as the call's result is not used.
  if (sub.get()) {
    // Only a design made without a dictionary belongs to this function. With one, the pointer
    // refers to the dictionary's own design, which stays there even though null is returned.
    if (!dictionary) kmif_DesignDestroy(design);
    Fail(err, fn, 10391, sub.release(), KTXT_T("kmif_DictionaryAddDesignKmif failed"));
    return nullptr;
  }
  return design;
}

BASALT_API KMIF_DESIGN *kmif_DesignCopy(const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  return CopyDesign<C>(design, err);
}

BASALT_API void kmif_DesignDestroy(KMIF_DESIGN *design) { DestroyDesign<C>(design); }

// Same as kmif_DesignDestroy, except that it clears the error slot first; no error is ever
// reported.
BASALT_API void kmif_DesignDelete(KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  DestroyDesign<C>(design);
}

BASALT_API void kmif_DesignDestroyU(KMIF_DESIGNKtxt_TextU *design) { DestroyDesign<char16_t>(design); }
BASALT_API void kmif_DesignDestroyA(KMIF_DESIGNKtxt_TextA *design) { DestroyDesign<char>(design); }

}  // extern "C"

// ---- UTF-16 and UTF-8 copies --------------------------------------------

namespace {

// Two overloads under one name let ConvertDesign work in both directions, chosen by the source
// character type. The results end up in items and designs, where kmsc_HeapFree releases them.
char16_t *ConvertName(const char *s) { return s ? ktxt_Text_Ascii2Unicode(nullptr, s, 0) : nullptr; }
char *ConvertName(const char16_t *s) { return s ? ktxt_Text_Unicode2Ascii(nullptr, s, 0) : nullptr; }

// A copy of a design in the other record kind, without layout: names
// converted, codes, counts, flags and nested designs (converted) taken over.
template <class To, class From>
DesignOf<To> *ConvertDesign(const DesignOf<From> *from) {
  auto *to = static_cast<DesignOf<To> *>(kmsc_HeapMalloc(sizeof(DesignOf<To>)));
  if (!to) return nullptr;
  to->name = ConvertName(from->name);
  bool ok = !from->name || to->name;
  for (const ItemOf<From> *f = from->items; f && ok; f = f->next) {
    auto *item = static_cast<ItemOf<To> *>(kmsc_HeapMalloc(sizeof(ItemOf<To>)));
    if (!item) {
      ok = false;
      break;
    }
    // Appended first, so DestroyDesign on the failure path below reaches this item and whatever it
    // holds by then.
    AppendItem<To>(to, item);
    item->type = f->type;
    item->count = f->count;
    item->countedPointer = f->countedPointer;
    item->pointer = f->pointer;
    item->name = ConvertName(f->name);
    ok = !f->name || item->name;
    if (ok && f->numEnumNames > 0) {
      item->enumNames = static_cast<To **>(kmsc_HeapMalloc(sizeof(To *) * static_cast<size_t>(f->numEnumNames)));
      ok = item->enumNames != nullptr;
      for (int32_t i = 0; ok && i < f->numEnumNames; ++i) {
        item->enumNames[i] = ConvertName(f->enumNames[i]);
        item->numEnumNames = static_cast<int16_t>(i + 1);
        ok = !f->enumNames[i] || item->enumNames[i];
      }
    }
    if (ok && f->design) {
      item->design = ConvertDesign<To, From>(f->design);
      // The nested design is laid out before its parent, whose layout reads these sizes. The
      // recursion does the same for deeper levels, so everything below the outermost design is
      // ready on return. A layout failure down here is not reported in detail; it makes the whole
      // conversion return null.
      ok = item->design && LayoutDesign<To>(item->design, nullptr);
    }
  }
  if (!ok) {
    DestroyDesign<To>(to);
    return nullptr;
  }
  return to;
}

// Converts, then lays out the outermost design, which ConvertDesign leaves undone. Error numbers
// derive from the base number: the base itself for a null source, plus 6 for a failed conversion,
// plus 7 for a failed layout. For kmif_DesignA2U these are 993, 999 and 1000.
template <class To, class From>
DesignOf<To> *ConvertAndLayOut(const DesignOf<From> *from, Kerr_ErrorReport **err, const Ktxt_TChar *fn, int32_t number,
                               const Ktxt_TChar *failure) {
  ClearSlot(err);
  if (!from) {
    Fail(err, fn, number, nullptr, KTXT_T("Empty input source design"));
    return nullptr;
  }
  DesignOf<To> *to = ConvertDesign<To, From>(from);
  ReportKeeper sub;
  if (!to) {
    Fail(err, fn, number + 6, nullptr, failure);
    return nullptr;
  }
  if (!LayoutDesign<To>(to, sub.slot())) {
    DestroyDesign<To>(to);
    Fail(err, fn, number + 7, sub.release(), KTXT_T("SetSizes failed"));
    return nullptr;
  }
  return to;
}

}  // namespace

extern "C" {

// Sizes are computed afresh instead of copied because the layout depends on the character size, 2
// bytes for char16_t against 1 for char. The caller owns the result and frees it with
// kmif_DesignDestroyU.
BASALT_API KMIF_DESIGNKtxt_TextU *kmif_DesignA2U(const KMIF_DESIGNKtxt_TextA *design, Kerr_ErrorReport **err) {
  return ConvertAndLayOut<char16_t, char>(design, err, KTXT_T("kmif_DesignA2U"), 993,
                                          KTXT_T("Failed to allocate memory for Kmif_DesignU"));
}

// The reverse direction, with error numbers 1137, 1143 and 1144. The result is freed with
// kmif_DesignDestroyA.
BASALT_API KMIF_DESIGNKtxt_TextA *kmif_DesignU2A(const KMIF_DESIGNKtxt_TextU *design, Kerr_ErrorReport **err) {
  return ConvertAndLayOut<char, char16_t>(design, err, KTXT_T("kmif_DesignU2A"), 1137,
                                          KTXT_T("Failed to allocate memory for Kmif_DesignA"));
}

}  // extern "C"
