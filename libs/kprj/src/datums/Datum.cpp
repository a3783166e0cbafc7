/*
 * Implements the value types that describe a datum and two containers with different ownership. A
 * reference info owns copies of its texts, a spheroid joins such an info to two axis lengths, and
 * a datum joins an info and a base spheroid to an extent, so copying a datum copies its texts too.
 * DatumList owns its entries: it clones them through the datum's own Clone when copied and deletes
 * them when removed. DatumPtrList merely drops the pointer on removal, which leaves the datum's
 * lifetime to whoever filled the list.
 */
#include "kprj/Datum.h"

#include "kmsc.h"
#include "kstr.h"

namespace OstraDatum {
KPRJ_NS_BEGIN

namespace {

// Frees the held text and keeps a copy of the new one (null stays null).
void Replace(Ktxt_TChar *&field, const Ktxt_TChar *text) {
  // The copy is made before the old text is freed, because text may be the field itself, as in
  // setName(getName()).
  Ktxt_TChar *copy = text ? kstr_Duplicate(text) : nullptr;
  kmsc_HeapFree(field);
  field = copy;
}

bool TextsEqualIgnoringCase(const Ktxt_TChar *a, const Ktxt_TChar *b) {
  // With a null on either side the result is true just when both are null, so a null text and an
  // empty one count as different.
  if (!a || !b) return a == b;
  return kstr_Eqic(a, b) != 0;
}

}  // namespace

// ---- SpatialReferenceInfo ----

SpatialReferenceInfo::SpatialReferenceInfo(const SpatialReferenceInfo &other)
    : m_name(kstr_Duplicate(other.m_name)),
      m_alias(kstr_Duplicate(other.m_alias)),
      m_abbreviation(kstr_Duplicate(other.m_abbreviation)),
      m_remarks(kstr_Duplicate(other.m_remarks)),
      m_factoryCode(other.m_factoryCode) {}

SpatialReferenceInfo &SpatialReferenceInfo::operator=(const SpatialReferenceInfo &other) {
  if (this == &other) return *this;
  Replace(m_name, other.m_name);
  Replace(m_alias, other.m_alias);
  Replace(m_abbreviation, other.m_abbreviation);
  Replace(m_remarks, other.m_remarks);
  m_factoryCode = other.m_factoryCode;
  return *this;
}

SpatialReferenceInfo::~SpatialReferenceInfo() {
  kmsc_HeapFree(m_name);
  kmsc_HeapFree(m_alias);
  kmsc_HeapFree(m_abbreviation);
  kmsc_HeapFree(m_remarks);
}

bool SpatialReferenceInfo::operator==(const SpatialReferenceInfo &other) const {
  if (this == &other) return true;
  if (m_factoryCode != other.m_factoryCode) return false;
  return TextsEqualIgnoringCase(m_name, other.m_name) && TextsEqualIgnoringCase(m_alias, other.m_alias) &&
         TextsEqualIgnoringCase(m_abbreviation, other.m_abbreviation) &&
         TextsEqualIgnoringCase(m_remarks, other.m_remarks);
}

bool SpatialReferenceInfo::operator!=(const SpatialReferenceInfo &other) const { return !(*this == other); }

void SpatialReferenceInfo::setName(const Ktxt_TChar *name) { Replace(m_name, name); }
void SpatialReferenceInfo::setAlias(const Ktxt_TChar *alias) { Replace(m_alias, alias); }
void SpatialReferenceInfo::setAbbreviation(const Ktxt_TChar *abbreviation) { Replace(m_abbreviation, abbreviation); }
void SpatialReferenceInfo::setRemarks(const Ktxt_TChar *remarks) { Replace(m_remarks, remarks); }

// ---- Spheroid ----

Spheroid::Spheroid() : m_a(6378137.0), m_b(6356752.314245179) { m_srInfo.setName(KTXT_T("WGS 84")); }

Spheroid::Spheroid(const Spheroid &other) = default;

// The name goes through setName and is copied, so the record need not outlive the spheroid.
Spheroid::Spheroid(const Kprj_Spheroid &record) : m_a(record.a), m_b(record.b) {
  m_srInfo.setName(record.sphereName.data);
}

Spheroid::Spheroid(const SpatialReferenceInfo &info, double a, double b) : m_srInfo(info), m_a(a), m_b(b) {}

Spheroid &Spheroid::operator=(const Spheroid &other) = default;

Spheroid::~Spheroid() = default;

bool Spheroid::operator==(const Spheroid &other) const {
  if (this == &other) return true;
  // The axes are compared exactly, with no tolerance: a difference in the last digit makes two
  // spheroids unequal.
  return m_a == other.m_a && m_b == other.m_b && m_srInfo == other.m_srInfo;
}

// m_a must not be zero. For the default axes this is 21384.686 / 6378137, about 0.0033528.
double Spheroid::GetFlattening() const { return (m_a - m_b) / m_a; }

// Square of the first eccentricity, about 0.0066944 for the default axes; it has the same nonzero
// m_a precondition.
double Spheroid::GetE2() const { return (m_a * m_a - m_b * m_b) / (m_a * m_a); }

// ---- Datum ----

Datum::Datum(const Spheroid &spheroid) : m_baseSpheroid(spheroid) {}

Datum::Datum(const OstraGeometry::BoundingBox &extent, const SpatialReferenceInfo &info, const Spheroid &spheroid)
    : m_extent(extent), m_srInfo(info), m_baseSpheroid(spheroid) {}

// Assigns the base part alone; anything a derived datum adds is not touched here.
Datum &Datum::operator=(const Datum &other) {
  if (this == &other) return *this;
  m_extent = other.m_extent;
  m_srInfo = other.m_srInfo;
  m_baseSpheroid = other.m_baseSpheroid;
  return *this;
}

Datum::~Datum() = default;

bool Datum::operator!=(const Datum &other) const { return !(*this == other); }

bool Datum::HasSameNameAs(const Datum &other) const {
  const Ktxt_TChar *mine = m_srInfo.getName();
  const Ktxt_TChar *theirs = other.m_srInfo.getName();
  // Also true when both names are null, which is why IsSameDatumAs deals with that case before
  // calling here.
  if (mine == theirs) return true;
  if (!mine || !theirs) return false;
  return ktxt_Text_strcmp(mine, theirs) == 0;
}

bool Datum::IsSameDatumAs(const Datum &other) const {
  // Two nameless datums would otherwise count as the same, so they are compared in full. If just
  // one has a name, the name test answers false.
  if (!m_srInfo.getName() && !other.m_srInfo.getName()) return *this == other;
  return HasSameNameAs(other);
}

// ---- DatumList ----

DatumList::DatumList(const DatumList &other) {
  m_items.reserve(other.m_items.size());
  for (const Datum *d : other.m_items) m_items.push_back(d->Clone());
}

DatumList &DatumList::operator=(const DatumList &other) {
  // Without this test a self-assignment would delete the very entries it is about to clone.
  if (this == &other) return *this;
  DeleteAll();
  for (const Datum *d : other.m_items) m_items.push_back(d->Clone());
  return *this;
}

DatumList::~DatumList() { DeleteAll(); }

void DatumList::Add(const Datum &datum) { m_items.push_back(datum.Clone()); }

// Takes over the pointer itself, unlike the overload above. The caller must not delete it or add
// it twice, since DeleteAll deletes each entry, and copying the list dereferences it.
void DatumList::Add(Datum *datum) { m_items.push_back(datum); }

void DatumList::Delete(int index) {
  if (index < 0 || index >= get_Count()) return;
  delete m_items[index];
  m_items.erase(m_items.begin() + index);
}

void DatumList::DeleteAll() {
  for (Datum *d : m_items) delete d;
  m_items.clear();
}

// The datum stays the list's property, and the pointer is good until that entry is deleted. An
// index out of range gives null.
const Datum *DatumList::Item(int index) const {
  if (index < 0 || index >= get_Count()) return nullptr;
  return m_items[index];
}

// ---- DatumPtrList ----

void DatumPtrList::Delete(int index) {
  if (index < 0 || index >= get_Count()) return;
  // Erases the pointer without deleting the datum, in contrast to DatumList::Delete. Later entries
  // move down by one index.
  m_items.erase(m_items.begin() + index);
}

Datum *DatumPtrList::Item(int index) const {
  if (index < 0 || index >= get_Count()) return nullptr;
  return m_items[index];
}

KPRJ_NS_END
}  // namespace OstraDatum
