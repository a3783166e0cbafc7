/*
 * Lists the datums and ellipsoids of the library's spheroid table and creates datum objects from
 * values or from authority codes. Both constructors run populate, which sees to the library's
 * initialisation, fetches the table and takes its name lists from a cache shared by the factories;
 * the list getters answer from there. Requests by code take another path: the catalogue turns the
 * code into a creation formula, and the formula's type decides whether the wanted object can be
 * made. Operations that are not supported end in NotImplemented.
 */
#include <meridane/DatumFactory.h>

#include <meridane/AuthorityCodeFactory.h>
#include <meridane/CRSFactory.h>
#include <meridane/Datums.h>
#include <meridane/Ellipsoid.h>
#include <meridane/Identifier.h>

#include "NotImplemented.h"

#include <KerrException.h>
#include <kint.h>
#include <kmsc.h>
#include <kprj/kprj_init.h>
#include <kprj/kprj_records.h>
#include <kprj/kprj_tables.h>
#include <kstr.h>

#include <atomic>
#include <cfenv>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kprj {

namespace {

const char kSource[] = "DatumFactory";
const char16_t kRoot[] = u"VISTERA/Predefined";

boost::shared_ptr<MapEntryCreationFormula> FormulaOf(const std::u16string &code) {
  // The catalogue lists library categories through the process-wide CRS
  // factory, which may not exist yet when a datum is the first request.
  CRSFactory::Instance();
  // Made for this one lookup and dropped on return; the shared pointer keeps the formula alive
  // beyond it. The result is never null, so callers need not test it.
  AuthorityCodeFactory catalogue(kRoot);
  boost::shared_ptr<MapEntryCreationFormula> formula = catalogue.getCreationFormula(code);
  if (!formula) throw std::runtime_error("Failed to recognize Authority Code");
  return formula;
}

boost::shared_ptr<iso::referencing::datum::Datum> DatumOfCode(const std::u16string &code) {
  const auto formula = FormulaOf(code);
  // The formula's dynamic type tells what the code stands for, so a known code for something else,
  // such as an ellipsoid, gets a different message from an unknown one. The part is a plain
  // pointer into the formula, which the local shared pointer must keep alive until create has
  // returned.
  const auto *part = dynamic_cast<const DatumsAbsPart *>(formula.get());
  if (!part) throw std::runtime_error("Authority Code is not for a Datum");
  return part->create();
}

// The addresses of a table's entries, their names and datums: a table made
// anew has others, even when it starts at the same address.
uint64_t Fingerprint(const Kprj_SpheroidTableEntry *table) {
  // Folds the pointers in one by one, each step an exclusive or and a multiplication, so their
  // order counts as well as their values. The unsigned arithmetic wraps by definition. An empty
  // table gives the start value unchanged.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](const void *p) { h = (h ^ reinterpret_cast<uintptr_t>(p)) * 1099511628211ull; };
  // Only pointers are mixed, never the text behind them, so a null name or grid name needs no
  // special case. The walk reads each entry, so the table must stay in place while it runs.
  for (const Kprj_SpheroidTableEntry *e = table; e; e = e->next) {
    mix(e);
    mix(e->name);
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      mix(d);
      mix(d->name);
      mix(d->gridname);
      mix(d->description);
      mix(d->surface);
    }
  }
  return h;
}

// The lists of the table, made once for all factories while the table is
// the same. A listing that fails is not kept.
template <class Lists>
std::shared_ptr<const Lists> ListsOf(const Kprj_SpheroidTableEntry *table) {
  // One set of these exists per Lists type, for the whole process. The last three belong together
  // and are read and written under the mutex only.
  static std::mutex mutex;
  static std::shared_ptr<const Lists> kept;
  static const Kprj_SpheroidTableEntry *keptTable = nullptr;
  static uint64_t keptPrint = 0;
  // Computed before the lock is taken, so walking the table does not hold up other threads.
  const uint64_t print = Fingerprint(table);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The address alone would not do, since a new table can be placed where the old one was; the
    // fingerprint has to agree too.
    if (kept && keptTable == table && keptPrint == print) return kept;
  }
  // The listing also runs outside the lock. Two threads may therefore both build lists for a new
  // table; the later one to finish is kept, and each caller still gets a complete set.
  auto lists = std::make_shared<Lists>();
  DatumFactory::ListTable(table, lists->horizontal, lists->vertical, lists->ellipsoids);
  std::lock_guard<std::mutex> lock(mutex);
  // Replacing the kept lists does not disturb existing factories: each holds its own shared
  // pointer, so the old lists live until the last user is gone. The three assignments stay under
  // one lock, or another thread could pair new lists with an old fingerprint.
  kept = lists;
  keptTable = table;
  keptPrint = print;
  return lists;
}

}  // namespace

const char16_t *const DatumFactory::kDefaultSpheroidFile = u"$TLX_HOME/etc/spheroid.tab";

DatumFactory::DatumFactory() : m_spheroidFile(kDefaultSpheroidFile) { populate(); }

DatumFactory::DatumFactory(const std::u16string &spheroidFile) : m_spheroidFile(spheroidFile) { populate(); }

DatumFactory::~DatumFactory() = default;

// Copies nothing, so assigning a factory to itself is as safe as any other
// assignment; the check sees only the missing test for it.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
DatumFactory &DatumFactory::operator=(const DatumFactory &) { return *this; }

// Appends to the three vectors without clearing them, in table order and with duplicates kept. A
// null table adds nothing.
void DatumFactory::ListTable(const Kprj_SpheroidTableEntry *table, std::vector<std::u16string> &horizontal,
                             std::vector<std::u16string> &vertical, std::vector<std::u16string> &ellipsoids) {
  // Room for every name at once: the lists are not moved as they grow.
  size_t spheroids = 0, datums = 0;
  // A first pass that only counts. Two spheroids with 3 and 1 datums give 2 and 4: room for 2 more
  // ellipsoids, and for 4 more horizontal datums, the most there can be.
  for (const Kprj_SpheroidTableEntry *spheroid = table; spheroid; spheroid = spheroid->next, ++spheroids)
    for (const Kprj_DatumTableEntry *entry = spheroid->datums; entry; entry = entry->next) ++datums;
  ellipsoids.reserve(ellipsoids.size() + spheroids);
  horizontal.reserve(horizontal.size() + datums);
  for (const Kprj_SpheroidTableEntry *spheroid = table; spheroid; spheroid = spheroid->next) {
    // An unnamed spheroid is listed as an empty string, since a string must not be built from a
    // null pointer. The list thus gains exactly one name per spheroid.
    ellipsoids.emplace_back(spheroid->name ? spheroid->name : u"");
    for (const Kprj_DatumTableEntry *entry = spheroid->datums; entry; entry = entry->next) {
      // Which shifts a datum has follows from its type and shift surface
      // alone: the entry's own are asked, not a copy of the whole datum.
      Kprj_Datum view{};
      // The other fields stay zero from the braces above. The surface is borrowed from the table
      // entry, so the view must not be passed to anything that frees a datum's parts.
      view.type = entry->type;
      view.shiftSurface = entry->surface;
      const std::u16string name = entry->name ? entry->name : u"";
      // Two separate tests, not an either-or: a datum that passes both is in both lists, and one
      // that passes neither is in none.
      if (kprj_IsDatumHorizontal(&view) == 1) horizontal.push_back(name);
      if (kprj_IsDatumVertical(&view) == 1) vertical.push_back(name);
    }
  }
}

// Called by both constructors. Until m_lists is assigned at the end it is null, a state the
// getters handle.
void DatumFactory::populate() {
  KerrException frame(kSource, "DatumFactory::populate");
  try {
    // Without a toolkit context the initialisation is skipped and the table is asked for directly.
    if (KINT_INITTOOLKITDATA *context = kint_GetInit()) {
      // The sixth word holds the CRS library's projection data.
      if (std::atomic_ref<intptr_t>(context->words[5]).load() == 0) {
        // Runs only while the word is still 0, so data set up earlier by other code is used as it
        // is. It has to come before the table is fetched, and the check stops the listing if
        // initialisation reported an error.
        kprj_Init(context, frame);
        frame.Check(__LINE__);
      }
    }
    // The pointer is borrowed from the table map and is not freed here. ListsOf copies the names
    // into strings of its own, so the lists do not point into the table.
    const Kprj_SpheroidTableEntry *table = KprjSpheroidTableMap::Instance().GetSpheroidTableEntryList();
    m_lists = ListsOf<Lists>(table);
  } catch (...) {
    KerrBoundaryCatch(frame, __LINE__);
  }
}

std::vector<std::u16string> DatumFactory::getHorizontalDatums() const {
  // Returns a copy the caller may change without touching the lists shared with other factories. A
  // factory without lists answers with an empty vector, as do the next two getters.
  return m_lists ? m_lists->horizontal : std::vector<std::u16string>();
}
std::vector<std::u16string> DatumFactory::getVerticalDatums() const {
  return m_lists ? m_lists->vertical : std::vector<std::u16string>();
}
std::vector<std::u16string> DatumFactory::getEllipsoids() const {
  return m_lists ? m_lists->ellipsoids : std::vector<std::u16string>();
}

boost::shared_ptr<iso::metadata::citation::Citation> DatumFactory::getVendor() const {
  return boost::shared_ptr<iso::metadata::citation::Citation>(new iso::metadata::implementation::CitationImpl(
      std::map<std::u16string, std::u16string>{{u"Authority", u"KPRJ"}}));
}

std::u16string DatumFactory::GetName() const { return u"KPRJ"; }
std::u16string DatumFactory::GetDescription() const { return u"Datum Factory for KPRJ"; }
std::u16string DatumFactory::GetProvider() const { return u"Ostra, Inc"; }
std::u16string DatumFactory::GetVersion() const { return u"9.4"; }
ostra::plugin::PluginTypeInfoMap DatumFactory::GetTypeInfo() const { return {}; }

// ---- From values ----

boost::shared_ptr<iso::referencing::datum::Ellipsoid> DatumFactory::createEllipsoid(
    iso::referencing::Properties properties, double semiMajorAxis, double secondDefiningValue,
    boost::shared_ptr<javax::units::Unit> unit) const {
  return boost::shared_ptr<iso::referencing::datum::Ellipsoid>(
      new Ellipsoid(std::move(properties), semiMajorAxis, secondDefiningValue, std::move(unit)));
}

boost::shared_ptr<iso::referencing::datum::Datum> DatumFactory::createEngineeringDatum(
    iso::referencing::Properties properties) const {
  properties.reset();
  // There is no return statement after this, here or in the other unsupported operations, so
  // NotImplemented must never return.
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::Ellipsoid> DatumFactory::createFlattenedSphere(
    iso::referencing::Properties properties, double, double, boost::shared_ptr<javax::units::Unit> unit) const {
  properties.reset();
  unit.reset();
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::GeodeticDatum> DatumFactory::createGeodeticDatum(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::Ellipsoid> ellipsoid,
    boost::shared_ptr<iso::referencing::datum::PrimeMeridian> primeMeridian) const {
  return boost::shared_ptr<iso::referencing::datum::GeodeticDatum>(
      new GeodeticDatum(std::move(properties), std::move(ellipsoid), std::move(primeMeridian)));
}

boost::shared_ptr<iso::referencing::datum::ImageDatum> DatumFactory::createImageDatum(
    iso::referencing::Properties properties, boost::shared_ptr<java::lang::Object> pixelInCell) const {
  properties.reset();
  pixelInCell.reset();
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::PrimeMeridian> DatumFactory::createPrimeMeridian(
    iso::referencing::Properties, double longitude, boost::shared_ptr<javax::units::Unit> unit) const {
  // The properties are not used and the name is passed empty, so longitude and unit are all the
  // new object receives. The unit is kept only if it is this library's Unit; for another
  // implementation getAngularUnit later gives null.
  return boost::shared_ptr<iso::referencing::datum::PrimeMeridian>(
      new PrimeMeridian(std::u16string(), longitude, std::move(unit)));
}

boost::shared_ptr<iso::referencing::datum::Datum> DatumFactory::createTemporalDatum(
    iso::referencing::Properties properties, boost::shared_ptr<java::util::Date> origin) const {
  properties.reset();
  origin.reset();
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::VerticalDatum> DatumFactory::createVerticalDatum(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::VerticalDatumType> type) const {
  properties.reset();
  type.reset();
  detail::NotImplemented();
}

// ---- By code ----

boost::shared_ptr<iso::metadata::citation::Citation> DatumFactory::getAuthority() const { detail::NotImplemented(); }

boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> DatumFactory::getAuthorityCodes(
    const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::util::InternationalString> DatumFactory::getDescriptionText(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::IdentifiedObject> DatumFactory::createObject(const std::u16string &code) const {
  // Accepts datum codes only, because it shares the path of createDatum: the code of an ellipsoid
  // is known to the catalogue but refused by DatumOfCode.
  return boost::dynamic_pointer_cast<iso::referencing::IdentifiedObject>(DatumOfCode(code));
}

boost::shared_ptr<iso::referencing::datum::Datum> DatumFactory::createDatum(const std::u16string &code) const {
  return DatumOfCode(code);
}

boost::shared_ptr<iso::referencing::datum::Ellipsoid> DatumFactory::createEllipsoid(const std::u16string &code) const {
  // The same steps as DatumOfCode, with the ellipsoid type of formula: the local variable again
  // owns what part points to.
  const auto formula = FormulaOf(code);
  const auto *part = dynamic_cast<const EllipsoidsAbsPart *>(formula.get());
  if (!part) throw std::runtime_error("Authority Code is not for a Ellipsoid");
  return part->create();
}

boost::shared_ptr<iso::referencing::datum::Datum> DatumFactory::createEngineeringDatum(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::GeodeticDatum> DatumFactory::createGeodeticDatum(
    const std::u16string &code) const {
  // Called for its exception alone: a code the catalogue does not know stops here. The kind of
  // formula is not looked at; the GeodeticDatum constructor does its own lookup and refuses a name
  // that is not a listed datum, or a surface datum whose heights are shifted.
  FormulaOf(code);
  return boost::shared_ptr<iso::referencing::datum::GeodeticDatum>(
      new GeodeticDatum(datumline::AuthorityCode(code).baseSelf()));
}

boost::shared_ptr<iso::referencing::datum::ImageDatum> DatumFactory::createImageDatum(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::PrimeMeridian> DatumFactory::createPrimeMeridian(
    const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::Datum> DatumFactory::createTemporalDatum(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::datum::VerticalDatum> DatumFactory::createVerticalDatum(
    const std::u16string &) const {
  detail::NotImplemented();
}

}  // namespace kprj
