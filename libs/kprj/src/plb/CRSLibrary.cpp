// KprjProjectionLibrary, a projection library held by an object with its
// lookup by projection number, and kprj::CRSItem.
//
// The lookup (projection number -> the items of that number in file order)
// is built once, on first need, under the implementation's mutex; a flag
// set after the build lets later lookups read it without the lock.
#include "kprj/kprj_nativeprojections.h"
#include "kprj/kprj_projection.h"
#include "kprj_plb_internal.h"
#include "kprj_report.h"

#include "KerrException.h"
#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include <atomic>
#include <cmath>
#include <unordered_map>
#include <vector>

using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

// A null on either side makes the result false, so two missing names do not count as equal.
bool Same(const T *a, const T *b) { return a && b && ktxt_Text_strcmp(a, b) == 0; }

// An owned parameter record.
struct OwnedParameters {
  Kprj_ProParameters *p = nullptr;
  OwnedParameters() = default;
  // Copying is barred because two holders of one pointer would both free it.
  OwnedParameters(const OwnedParameters &) = delete;
  OwnedParameters &operator=(const OwnedParameters &) = delete;
  ~OwnedParameters() { kprj_ProParametersFree(&p); }
};

// The UTM zone of a central meridian in degrees.
int32_t ZoneOf(double c) {
  // Truncation toward zero makes the zones on either side of Greenwich need different handling,
  // hence the added 1 for c >= 0. For c = 3, t is 0, the remainder 30 and the zone 31; for c = -3,
  // t is also 0 and the zone stays 30; for c = 177, t is 29 and the zone 60.
  const double t = std::trunc(c / 6.0);
  int32_t z = static_cast<int32_t>(std::trunc(std::fmod(t + 30.0, 60.0)));
  if (c >= 0) z += 1;
  if (z < 0) z += 60;
  if (z == 0) z = 1;
  return z;
}

// The UTM description of Transverse Mercator parameters that describe a UTM
// zone: scale 0.9996, latitude of origin 0, a zone's central meridian,
// false easting 500000, false northing 0 or 10000000. NULL otherwise.
Kprj_ProParameters *UtmOf(const Kprj_ProParameters *tm) {
  // The checks below read up to v[7], so a shorter array has to be turned away first.
  if (tm->proParams.count < 8 || !tm->proParams.data) return nullptr;
  const double *v = tm->proParams.data;
  if (v[2] != 0.9996 || v[5] != 0.0 || v[6] != 500000.0 || (v[7] != 10000000.0 && v[7] != 0.0)) return nullptr;
  // The central meridian is held in radians; the zone arithmetic needs degrees.
  const double c = v[4] * 180.0 / 3.14159265358979323846;
  const double zoneNumber = (c + 3.0) / 6.0;
  // Central meridians of zones lie at 6n - 3 degrees, so c = 9 gives exactly 2 and passes, while c
  // = 10 gives 2.1667 and is refused. Writing the test as a negated <= also refuses NaN.
  if (!(std::fabs(zoneNumber - std::round(zoneNumber)) <= 1e-7)) return nullptr;
  if (!(std::fabs(c - (6.0 * std::round((c - 3.0) / 6.0) + 3.0)) <= 0.00001)) return nullptr;
  Slot r;
  Kprj_ProParameters *utm = kprj_ProParametersCreate(r.slot());
  if (!utm) return nullptr;
  utm->proType = KPRJ_INTERNAL;
  utm->proNumber = 1;
  kprj_CharStrCreate(KTXT_T("UTM"), &utm->proName, r.slot());
  kprj_DblArrayCreate(4, &utm->proParams, r.slot());
  if (tm->proSpheroid) kprj_SpheroidCopy(tm->proSpheroid, utm->proSpheroid, r.slot());
  // One check covers the name, the array and the spheroid, since they all report into r; the
  // half-made record is freed here because the caller gets only NULL.
  if (r || utm->proParams.count != 4) {
    kprj_ProParametersFree(&utm);
    return nullptr;
  }
  utm->proZone = ZoneOf(c);
  // The hemisphere is carried as a sign: a false northing of 10000000 gives -1 (south), 0 gives 1
  // (north).
  utm->proParams.data[3] = v[7] != 0.0 ? -1.0 : 1.0;
  return utm;
}

}  // namespace

namespace kprj {
KPRJ_NS_BEGIN

struct KprjProjectionLibrary::Impl {
  // Owned and freed by this object unless shared is set; NULL means an empty library.
  Kprj_ProjectionLibraryRec *library = nullptr;
  // Set when library is the record shared by the process's readers: then
  // it belongs to them, not to this object.
  std::shared_ptr<const Kprj_ProjectionLibraryRec> shared;
  KprjText title;
  // The pointers lead into the items of library, so the map has to be cleared whenever that record
  // is replaced or given away.
  std::unordered_map<int32_t, std::vector<const Kprj_ProjectionItem *>> map;
  std::atomic<bool> mapBuilt{false};
  Kthr_Mutex mutex = KTHR_MUTEX_NOT_CREATED;

  Impl() { kthr_MutexCreate(&mutex); }
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() {
    // A shared record is let go by the shared member's own destruction; freeing it here would pull
    // it from under its other readers.
    if (!shared) kprj_ProjectionLibraryFree(library);
    kthr_MutexDestroy(&mutex);
  }

  // Makes the record this object's own and frees the previous one unless that was shared. NULL
  // empties the object. Passing the record already owned frees nothing but refreshes the title and
  // drops the map, which suits a record whose items were changed in place.
  void Take(Kprj_ProjectionLibraryRec *record) {
    // The shared record itself is never taken over: the object keeps sharing it.
    if (shared && record == library) {
      ClearMap();
      return;
    }
    if (record != library && !shared) kprj_ProjectionLibraryFree(library);
    shared.reset();
    library = record;
    title = KprjText(static_cast<const T *>(library ? library->title : nullptr));
    ClearMap();
  }
  // The mutex is not taken here, so replacing or releasing the record must not overlap a lookup on
  // the same object.
  void ClearMap() {
    map.clear();
    mapBuilt.store(false, std::memory_order_release);
  }
  const Kprj_ProjectionItem *Item(int32_t index) const { return kprj_ProjectionLibraryGetItemByIndex(library, index); }
  void BuildMap() {
    if (mapBuilt.load(std::memory_order_acquire)) return;
    KthrMutex lock(&mutex);
    // A second look under the lock: another thread may have finished the build while this one
    // waited, and building again would list each item twice. Relaxed order is enough because the
    // mutex already orders the accesses.
    if (mapBuilt.load(std::memory_order_relaxed)) return;
    // Items without parameters have no number to be filed under and are left out. With no library
    // the map stays empty but still counts as built.
    for (const Kprj_ProjectionItem *i = library ? library->items : nullptr; i; i = i->next)
      if (i->parameters) map[i->parameters->proNumber].push_back(i);
    // Set last, with release order, so that a thread that sees true in the unlocked check also
    // sees the finished map.
    mapBuilt.store(true, std::memory_order_release);
  }
};

namespace {

// The candidate rule of the lookup with units.
bool Matches(const Kprj_ProjectionItem *item, const Kprj_ProParameters *parameters, const T *units, int32_t mode) {
  if (!item->parameters) return false;
  // Units must be present on both sides or absent on both: an item in some unit does not match a
  // request without units, nor the reverse. A comparison result other than 1, failure included, is
  // no match.
  if (item->units) {
    if (!units) return false;
    Slot ignored;
    if (kcvt_UnitsCompareByName(units, item->units, ignored.slot()) != 1) return false;
  } else if (units) {
    return false;
  }
  Slot ignored;
  return kprj_ProParametersEqual2(parameters, item->parameters, mode, ignored.slot()) == 1;
}

}  // namespace

KprjProjectionLibrary::KprjProjectionLibrary() : m_impl(std::make_shared<Impl>()) {}

namespace {

// Throws the report of a reading that failed, dropping one left by a
// reading that succeeded.
void ThrowUnless(bool read, Kerr_ErrorReport *report) {
  if (!read) {
    KerrException frame("KprjProjectionLibrary", "KprjProjectionLibrary::KprjProjectionLibrary", report);
    frame.Throw();
  }
  kerr_DeleteErrorReportEx(&report);
}

}  // namespace

KprjProjectionLibrary::KprjProjectionLibrary(const T *path) : m_impl(std::make_shared<Impl>()) {
  Kerr_ErrorReport *r = nullptr;
  Kprj_ProjectionLibraryRec *record = kprj_ProjectionLibraryRead(path, &r);
  ThrowUnless(record != nullptr, r);
  m_impl->Take(record);
}

// The overload below returns a holder without a library when the reading fails, and that is the
// sign tested here.
KprjProjectionLibrary KprjProjectionLibrary::Shared(const T *path) {
  Kerr_ErrorReport *r = nullptr;
  KprjProjectionLibrary holder = Shared(path, &r);
  ThrowUnless(holder.m_impl->library != nullptr, r);
  return holder;
}

KprjProjectionLibrary KprjProjectionLibrary::Shared(const T *path, Kerr_ErrorReport **err) {
  KprjProjectionLibrary holder;
  std::shared_ptr<const Kprj_ProjectionLibraryRec> record = kprj_plb::ReadShared(path, err);
  if (!record) return holder;
  Impl &impl = *holder.m_impl;
  // The const is cast away only to fit the field that also holds owned records; nothing may be
  // written through it while shared is set. The pointer is taken before the move, which leaves
  // record empty. Take would not do here: it resets shared, and the destructor would then free a
  // record that others hold.
  impl.library = const_cast<Kprj_ProjectionLibraryRec *>(record.get());
  impl.shared = std::move(record);
  impl.title = KprjText(static_cast<const T *>(impl.library->title));
  return holder;
}

KprjProjectionLibrary::~KprjProjectionLibrary() = default;

namespace {

// A deep copy of the library, items in the same order; NULL when memory is
// short.
Kprj_ProjectionLibraryRec *CopyOf(const Kprj_ProjectionLibraryRec *library) {
  Slot r;
  Kprj_ProjectionLibraryRec *copy = kprj_ProjectionLibraryCreate(r.slot());
  if (!copy) return nullptr;
  bool made = kprj_plb::Named(copy, library->fileName ? library->fileName : KTXT_T("noname")) &&
              kprj_ProjectionLibrarySetTitle(copy, library->title ? library->title : KTXT_T("noname")) != nullptr;
  // Points at the link to fill next, first the head and then the last copy's next, which keeps the
  // order without walking the list. When an item copy fails, that link is NULL, so the partial
  // list ends properly before it is freed.
  Kprj_ProjectionItem **tail = &copy->items;
  for (const Kprj_ProjectionItem *i = library->items; made && i; i = i->next) {
    *tail = kprj_ProjectionItemCopy(i);
    made = *tail != nullptr;
    if (made) tail = &(*tail)->next;
  }
  if (!made) kprj_ProjectionLibraryFree(copy);
  return made ? copy : nullptr;
}

}  // namespace

// Turns a shared record into a private copy that may be changed; one already private is left
// alone. On false the object still holds the shared record. After a copy, names and parameters
// obtained earlier still point into the former record, not into the new one.
bool KprjProjectionLibrary::Own() {
  Impl &impl = *m_impl;
  if (!impl.shared) return true;
  Kprj_ProjectionLibraryRec *copy = CopyOf(impl.shared.get());
  if (!copy) return false;
  // Cleared before shared is reset, because Take frees whatever library points to once shared is
  // empty.
  impl.library = nullptr;  // the shared record is the other readers'
  impl.shared.reset();
  impl.Take(copy);
  return true;
}

// Takes ownership of the record without copying it, so the caller must not free it afterwards.
KprjProjectionLibrary &KprjProjectionLibrary::operator=(Kprj_ProjectionLibraryRec *record) {
  m_impl->Take(record);
  return *this;
}

// Ownership stays with the object. The record may be the shared one, so call Own before changing
// anything through this pointer.
KprjProjectionLibrary::operator Kprj_ProjectionLibraryRec *() const { return m_impl->library; }

// Hands the record to the caller, who must free it, and leaves the object empty. Own comes first
// so that a shared record is given out as a copy. NULL means either that there was no library or
// that the copy failed; in the latter case the object keeps its record.
Kprj_ProjectionLibraryRec *KprjProjectionLibrary::Release() {
  if (!Own()) return nullptr;
  Kprj_ProjectionLibraryRec *record = m_impl->library;
  m_impl->library = nullptr;
  m_impl->title = KprjText();
  m_impl->ClearMap();
  return record;
}

// Gives the text taken when the record was set, so a title changed directly in the record shows
// only after the record is assigned again.
const T *KprjProjectionLibrary::getTitle() const { return m_impl->library ? m_impl->title.GetData() : nullptr; }

int32_t KprjProjectionLibrary::getItemCount() const { return kprj_ProjectionLibraryItemCount(m_impl->library); }

// Can be lower than getItemCount, since items without parameters are not in the map: five items,
// one of them without parameters, give 4.
int32_t KprjProjectionLibrary::getItemCountInTheMap() {
  m_impl->BuildMap();
  size_t count = 0;
  for (const auto &[number, items] : m_impl->map) count += items.size();
  return static_cast<int32_t>(count);
}

const T *KprjProjectionLibrary::getItemName(int32_t index) const {
  const Kprj_ProjectionItem *item = m_impl->Item(index);
  return item ? item->name : nullptr;
}

// Units play no part here; the first item in file order with equal parameters wins.
const T *KprjProjectionLibrary::getItemName(const Kprj_ProParameters *parameters) const {
  for (const Kprj_ProjectionItem *i = m_impl->library ? m_impl->library->items : nullptr; i; i = i->next) {
    if (!i->parameters) continue;
    Slot ignored;
    if (kprj_ProParametersEqual2(parameters, i->parameters, 1, ignored.slot()) == 1) return i->name;
  }
  return nullptr;
}

const T *KprjProjectionLibrary::getItemName(const Kprj_ProParameters *parameters, const T *units, int32_t mode,
                                            bool useMap) {
  if (!parameters) return nullptr;
  // The plain scan compares the parameters only as given; the UTM and Transverse Mercator
  // equivalents are tried on the map path alone.
  if (!useMap) {
    for (const Kprj_ProjectionItem *i = m_impl->library ? m_impl->library->items : nullptr; i; i = i->next)
      if (Matches(i, parameters, units, mode)) return i->name;
    return nullptr;
  }
  m_impl->BuildMap();
  // Lowercasing works on a duplicate, leaving the caller's string untouched. Missing units stay
  // NULL, so Matches still sees a request without units.
  KprjText lower(units ? kstr_Duplicate(units) : nullptr);
  if (lower.GetData()) kstr_LowerCase(lower.GetData());
  // Looks under the number of the parameters it is given, not of the original request, because an
  // equivalent description is filed under another number.
  auto search = [&](const Kprj_ProParameters *wanted) -> const T * {
    auto found = m_impl->map.find(wanted->proNumber);
    if (found == m_impl->map.end()) return nullptr;
    for (const Kprj_ProjectionItem *i : found->second)
      if (Matches(i, wanted, lower.GetData(), mode)) return i->name;
    return nullptr;
  };
  // The description as given goes first, so an item stored in that form wins over one stored in
  // the equivalent form.
  if (const T *name = search(parameters)) return name;
  if (parameters->proType != KPRJ_INTERNAL) return nullptr;
  OwnedParameters equivalent;
  // The same zone may be stored either way, so number 1 (UTM) is expanded into its detailed
  // parameters, and number 9 is turned into number 1 when UtmOf recognises a zone. For example,
  // number 9 with central meridian 9 degrees and false northing 0 is searched again as UTM zone 32
  // north.
  if (parameters->proNumber == 1) {
    Slot r;
    equivalent.p = kprj_UTMDetailsGet(nullptr, parameters, r.slot());
    if (r) return nullptr;
  } else if (parameters->proNumber == 9) {
    equivalent.p = UtmOf(parameters);
  }
  // The name returned belongs to the library item, so it outlives the equivalent freed on return.
  return equivalent.p ? search(equivalent.p) : nullptr;
}

const Kprj_ProParameters *KprjProjectionLibrary::getItemProParams(int32_t index) const {
  const Kprj_ProjectionItem *item = m_impl->Item(index);
  return item ? item->parameters : nullptr;
}

// With exact the case of the name counts, otherwise it does not. The first item of that name ends
// the search, so NULL can also mean that this item has no parameters.
const Kprj_ProParameters *KprjProjectionLibrary::getItemProParams(const T *name, bool exact) const {
  if (!name) return nullptr;
  for (const Kprj_ProjectionItem *i = m_impl->library ? m_impl->library->items : nullptr; i; i = i->next)
    if (i->name && (exact ? Same(i->name, name) : kstr_Eqic(i->name, name) != 0)) return i->parameters;
  return nullptr;
}

// NULL stands both for an index without an item and for an item without units.
const T *KprjProjectionLibrary::getItemUnits(int32_t index) const {
  const Kprj_ProjectionItem *item = m_impl->Item(index);
  return item ? item->units : nullptr;
}

const T *KprjProjectionLibrary::getItemUnits(const T *name) const {
  const Kprj_ProjectionItem *item = kprj_ProjectionLibraryGetItemByName(m_impl->library, name);
  return item ? item->units : nullptr;
}

const T *KprjProjectionLibrary::getItemCategory(int32_t index) const {
  const Kprj_ProjectionItem *item = m_impl->Item(index);
  return item ? item->category : nullptr;
}

struct CRSItem::Impl {
  std::shared_ptr<Kprj_ProParameters> parameters;
  KprjText units;
};

// Keeps its own copy of the parameters, so the caller's record may go away afterwards. NULL
// parameters are accepted and leave the item without any.
CRSItem::CRSItem(const Kprj_ProParameters *parameters, const T *units) : m_impl(std::make_shared<Impl>()) {
  if (parameters) {
    Slot r;
    Kprj_ProParameters *copy = kprj_ProParametersCopy(parameters, nullptr, r.slot());
    if (r || !copy) {
      // Freed before the throw, since a copy can exist even though an error was reported.
      kprj_ProParametersFree(&copy);
      KerrException frame("CRSItem", "CRSItem::CRSItem", r.release());
      frame.Throw();
    }
    // The record needs the library's own free function, which takes the address of the pointer, so
    // a deleter wraps it in place of plain delete.
    m_impl->parameters.reset(copy, [](Kprj_ProParameters *p) { kprj_ProParametersFree(&p); });
  }
  m_impl->units = KprjText(units);
}

CRSItem::~CRSItem() = default;

// The caller shares the item's record and may keep it after the item is gone; a change made
// through it is seen by the item too.
std::shared_ptr<Kprj_ProParameters> CRSItem::getProParameters() const { return m_impl->parameters; }

const T *CRSItem::getUnits() const { return m_impl->units.GetData(); }

KPRJ_NS_END
}  // namespace kprj
