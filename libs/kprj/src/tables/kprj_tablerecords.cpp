// The records of the text tables: queries and their entries, State Plane
// zones, spheroid table entries and their datums: create, chain and free.
#include "kprj/kprj_tables.h"
#include "kprj_report.h"
#include "kprj_tables_internal.h"

#include "kmsc.h"
#include "kstr.h"

#include <stdexcept>
#include <vector>

using kprj_report::Fail;

namespace {

// Manages heap records chained through their next fields. The creators clear the error slot,
// allocate through one helper that reports code 1 on failure, and store string and sublist
// pointers without copying them, so a record takes those over. They leave next alone, so chaining
// relies on the allocated block arriving zeroed. The chaining functions return the head, which
// callers must keep because an empty list makes the new item the head. The list frees release what
// each record owns and set the caller's pointer to NULL; spheroid entries go from the tail and are
// first offered to KprjSpheroidTableMap.
template <typename R>
R *Allocate(Kerr_ErrorReport **err, const Ktxt_TChar *function, const Ktxt_TChar *message) {
  auto *r = static_cast<R *>(kmsc_HeapMalloc(sizeof(R)));
  if (!r) Fail(err, function, 1, nullptr, message);
  return r;
}

// Walks to the end on each call. A NULL entry leaves the list as it was, and an entry with
// successors brings its whole chain along. The entry must not already be in the list: appending
// the tail to itself would close a loop that the next walk could not leave.
template <typename R>
R *AppendAtTail(R *list, R *entry) {
  if (!list) return entry;
  R *last = list;
  while (last->next) last = last->next;
  last->next = entry;
  return list;
}

// Recurses with FreeQueryEntry through the two list frees, so stack depth follows how deeply
// conditions nest, not how long a list is. Entries and choices must form a tree, since a sublist
// shared by two owners would be freed twice.
void FreeCondEntry(Kprj_CondQueryEntry *c) {
  kmsc_HeapFree(c->label);
  kprj_QueryEntryListFree(&c->entries);
  kmsc_HeapFree(c);
}

void FreeQueryEntry(Kprj_QueryEntry *e) {
  kmsc_HeapFree(e->label);
  kmsc_HeapFree(e->spheroidName);
  kmsc_HeapFree(e->datumName);
  kprj_CondQueryEntryListFree(&e->conditions);
  kmsc_HeapFree(e);
}

}  // namespace

void kprj_QueryEntryListFree(Kprj_QueryEntry **list) {
  if (!list) return;
  for (Kprj_QueryEntry *e = *list; e;) {
    // The successor has to be read before the entry is freed, as the link lives inside it.
    Kprj_QueryEntry *next = e->next;
    FreeQueryEntry(e);
    e = next;
  }
  *list = nullptr;
}

void kprj_CondQueryEntryListFree(Kprj_CondQueryEntry **list) {
  if (!list) return;
  for (Kprj_CondQueryEntry *c = *list; c;) {
    Kprj_CondQueryEntry *next = c->next;
    FreeCondEntry(c);
    c = next;
  }
  *list = nullptr;
}

extern "C" {

// ---- Queries ----

Kprj_Query *kprj_QueryCreate(int32_t type, void *value, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *q = Allocate<Kprj_Query>(err, KTXT_T("kprj_QueryCreate"), KTXT_T("Error allocating Query"));
  if (!q) return nullptr;
  q->type = type;
  // An internal query copies the number, so the caller keeps its integer: a value pointing to 26
  // leaves 26 in u.number. A NULL value leaves the field as allocated.
  if (type == KPRJ_INTERNAL && value) q->u.number = *static_cast<const int32_t *>(value);
  // An external query keeps the pointer itself, which kprj_QueryFree later releases, so the string
  // must come from the kmsc heap.
  if (type == KPRJ_EXTERNAL) q->u.program = static_cast<Ktxt_TChar *>(value);
  return q;
}

Kprj_QueryEntry *kprj_QueryEntryCreate(Ktxt_TChar *label, int32_t index, int32_t type, int32_t unit,
                                       Kprj_CondQueryEntry *conditions, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *e = Allocate<Kprj_QueryEntry>(err, KTXT_T("kprj_QueryEntryCreate"), KTXT_T("Error allocating Query Entry"));
  if (!e) return nullptr;
  e->label = label;
  e->index = index;
  e->type = type;
  e->unit = unit;
  e->conditions = conditions;
  return e;
}

Kprj_QueryEntry *kprj_QueryEntryCreateSpheroidByName(Ktxt_TChar *label, Ktxt_TChar *spheroidName, Ktxt_TChar *datumName,
                                                     int32_t index, int32_t type, int32_t unit,
                                                     Kprj_CondQueryEntry *conditions, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *e = Allocate<Kprj_QueryEntry>(err, KTXT_T("kprj_QueryEntryCreateSpheroidByName"),
                                      KTXT_T("Error allocating Query Entry"));
  // On failure nothing has been taken over; the label, names and conditions still belong to the
  // caller.
  if (!e) return nullptr;
  e->label = label;
  e->index = index;
  e->type = type;
  e->unit = unit;
  e->conditions = conditions;
  e->spheroidName = spheroidName;
  e->datumName = datumName;
  return e;
}

Kprj_CondQueryEntry *kprj_CondQueryEntryCreate(double value, Ktxt_TChar *label, Kprj_QueryEntry *entries,
                                               Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *c = Allocate<Kprj_CondQueryEntry>(err, KTXT_T("kprj_CondQueryEntryCreate"),
                                          KTXT_T("Error allocating Conditional Query Entry"));
  if (!c) return nullptr;
  c->value = value;
  c->label = label;
  c->entries = entries;
  return c;
}

Kprj_QueryEntry *kprj_QueryEntryList(Kprj_QueryEntry *list, Kprj_QueryEntry *item, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return AppendAtTail(list, item);
}

Kprj_CondQueryEntry *kprj_CondQueryEntryList(Kprj_CondQueryEntry *list, Kprj_CondQueryEntry *item,
                                             Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return AppendAtTail(list, item);
}

Kprj_Query *kprj_QueryList(Kprj_Query *list, Kprj_Query *item, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return AppendAtTail(list, item);
}

Kprj_SPTableEntry *kprj_SPTableEntryList(Kprj_SPTableEntry *list, Kprj_SPTableEntry *item, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return AppendAtTail(list, item);
}

// Frees the entries after this one and sets its next to NULL. The entry itself stays allocated,
// with its label and conditions intact.
void kprj_QueryEntryFree(Kprj_QueryEntry *entry) {
  if (!entry) return;
  kprj_QueryEntryListFree(&entry->next);
}

void kprj_CondQueryEntryFree(Kprj_CondQueryEntry *choice) {
  if (!choice) return;
  kprj_CondQueryEntryListFree(&choice->next);
}

void kprj_QueryFree(Kprj_Query **list) {
  if (!list) return;
  for (Kprj_Query *q = *list; q;) {
    Kprj_Query *next = q->next;
    kmsc_HeapFree(q->name);
    // The type decides whether u.program holds a string to release, so type and u must be changed
    // together; an internal query has a number there.
    if (q->type == KPRJ_EXTERNAL) kmsc_HeapFree(q->u.program);
    kprj_QueryEntryListFree(&q->headers);
    kprj_QueryEntryListFree(&q->parameters);
    kmsc_HeapFree(q);
    q = next;
  }
  *list = nullptr;
}

// ---- State Plane zones ----

Kprj_SPTableEntry *kprj_SPTableEntryCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *e =
      Allocate<Kprj_SPTableEntry>(err, KTXT_T("kprj_SPTableEntryCreate"), KTXT_T("Error allocating SPTableEntry"));
  // Zones start as NAD27 until the caller sets another code.
  if (e) e->nadCode = KPRJ_NAD27;
  return e;
}

void kprj_SPTableEntryFree(Kprj_SPTableEntry **list) {
  if (!list) return;
  for (Kprj_SPTableEntry *e = *list; e;) {
    Kprj_SPTableEntry *next = e->next;
    kmsc_HeapFree(e->stateName);
    kmsc_HeapFree(e->zoneName);
    kprj_DblArrayFree(&e->params);
    kmsc_HeapFree(e);
    e = next;
  }
  *list = nullptr;
}

// ---- Spheroid table entries ----

Kprj_SpheroidTableEntry *kprj_SpheroidTableEntryCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return Allocate<Kprj_SpheroidTableEntry>(err, KTXT_T("kprj_SpheroidTableEntryCreate"),
                                           KTXT_T("Error allocating Spheroid Table Entry"));
}

Kprj_SpheroidTableEntry *kprj_SpheroidTableEntryList(Kprj_SpheroidTableEntry *list, Kprj_SpheroidTableEntry *other,
                                                     Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!list) return other;
  if (!other) return list;
  Kprj_SpheroidTableEntry *last = list;
  for (Kprj_SpheroidTableEntry *e = list; e; e = e->next) {
    // An entry already present, by address or by a name kstr_Eqic matches, is not linked again.
    // The unchanged head comes back without an error, and the rejected entry is neither freed nor
    // taken over. Only the first entry of other is compared, though its successors would be linked
    // with it.
    if (e == other || kstr_Eqic(e->name, other->name)) return list;
    last = e;
  }
  last->next = other;
  return list;
}

void kprj_DatumEntryFree(Kprj_DatumTableEntry **list) {
  if (!list) return;
  for (Kprj_DatumTableEntry *d = *list; d;) {
    Kprj_DatumTableEntry *next = d->next;
    kmsc_HeapFree(d->name);
    kmsc_HeapFree(d->params);
    kmsc_HeapFree(d->gridname);
    kmsc_HeapFree(d->description);
    kprj_ShiftSurfaceFree(d->surface, nullptr);
    kmsc_HeapFree(d);
    d = next;
  }
  *list = nullptr;
}

void kprj_SpheroidTableEntryFree(Kprj_SpheroidTableEntry **list) {
  if (!list || !*list) return;
  // Last first: collect the chain, then free from its end.
  std::vector<Kprj_SpheroidTableEntry *> chain;
  for (Kprj_SpheroidTableEntry *e = *list; e; e = e->next) chain.push_back(e);
  *list = nullptr;
  // Going backwards keeps the predecessor alive while its link is mended. For A, B, C, freeing C
  // first sets B's next to NULL, then B is handled with A still readable.
  for (size_t i = chain.size(); i-- > 0;) {
    Kprj_SpheroidTableEntry *e = chain[i];
    bool removed = false;
    try {
      removed = kprj::KprjSpheroidTableMap::Instance().Remove(e);  // unlinks and frees it
    } catch (const std::logic_error &) {
      removed = false;  // the map is gone (process exit): the entry is ours
    }
    // The map has already freed the entry here, so it must not be touched again.
    if (removed) continue;
    if (i > 0 && chain[i - 1]->next == e) chain[i - 1]->next = e->next;
    e->next = nullptr;
    kprj_SpheroidTableEntryFreeOne(e);
  }
}

}  // extern "C"

// Ignores next, so a caller that still needs the rest of the chain must save or relink it first.
void kprj_SpheroidTableEntryFreeOne(Kprj_SpheroidTableEntry *e) {
  if (!e) return;
  kprj_DatumEntryFree(&e->datums);
  kmsc_HeapFree(e->name);
  kstr_StringListDelete(e->aliases, nullptr);
  kmsc_HeapFree(e);
}
