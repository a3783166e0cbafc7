/*
 * Answers the plug-in's CRS factory calls from tables in memory and builds projection and
 * elevation records for tests. Both getTransientCode overloads go through codeFor, which searches
 * the entries issued so far and adds one when none matches; the overload then records the call
 * with the code it got. Library queries walk `libraries` afresh and raise listingCalls instead of
 * adding to calls. FakeFactoryScope puts the fake in place, so it has to exist before the code
 * under test asks for a code.
 */
#include "fake_crs_factory.h"

#include "meridane_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>

#include <algorithm>
#include <stdexcept>

namespace meridane_test {

namespace {

// Puts the row and column counts before the elements so that comparing vectors compares shape too:
// a 1x2 matrix of 3 and 4 gives {1, 2, 3, 4}, a 2x1 gives {2, 1, 3, 4}. A null matrix gives an
// empty vector.
std::vector<double> Elements(const boost::shared_ptr<iso::referencing::operation::Matrix> &m) {
  std::vector<double> out;
  if (!m) return out;
  out.push_back(m->getNumRows());
  out.push_back(m->getNumColumns());
  for (int r = 0; r < m->getNumRows(); ++r)
    for (int c = 0; c < m->getNumColumns(); ++c) out.push_back(m->getElement(r, c));
  return out;
}

}  // namespace

std::u16string FakeCRSFactory::codeFor(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                       const Kprj_ElevationInfo *elevation, bool derived, std::vector<double> rotation,
                                       std::vector<double> offset) {
  // Tested before the null check, so a forced code answers even a null projection, and no entry or
  // number is used up.
  if (!forcedCode.empty()) return forcedCode;
  if (!projection) return u"";
  for (const Entry &e : m_entries) {
    // The derived flag has to be compared by itself: a derived request with two null matrices has
    // the same empty vectors as a plain one.
    if (e.derived != derived || e.units != units || e.rotation != rotation || e.offset != offset) continue;
    if (kprj_MapProjectionEqual(e.projection.get(), projection, nullptr) != 1) continue;
    if (kprj_ElevationInfosEqual(e.elevation.get(), elevation, nullptr) != 1) continue;
    return e.code;
  }
  Entry e;
  // The entry keeps its own copies, so later requests can be compared after the caller's records
  // are gone. The deleters hand them back to the library's own free functions.
  e.projection.reset(kprj_ProjectionCopy(projection, nullptr, nullptr),
                     [](Kprj_MapProjectionEx *p) { kprj_ProjectionFree(&p); });
  if (elevation)
    e.elevation.reset(kprj_ElevationInfoCopy(elevation, nullptr, nullptr),
                      [](Kprj_ElevationInfo *p) { kprj_ElevationInfoFree(&p); });
  e.units = units;
  e.derived = derived;
  e.rotation = std::move(rotation);
  e.offset = std::move(offset);
  // Plain and derived codes share one counter: a plain 255 may be followed by a derived code
  // ending in 2D/Derived/256.
  const std::string number = std::to_string(m_next++);
  e.code = std::u16string(derived ? u"VISTERA/Predefined/Coordinate Reference Systems/2D/Derived/"
                                  : u"VISTERA/Predefined/Coordinate Reference Systems/2D/") +
           std::u16string(number.begin(), number.end());
  m_entries.push_back(e);
  return e.code;
}

std::u16string FakeCRSFactory::getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                                const Kprj_ElevationInfo *elevation, const std::u16string &authority) {
  std::u16string code = codeFor(projection, units, elevation, false, {}, {});
  // The authority is recorded but plays no part in matching, so requests that differ in nothing
  // else get the same code.
  calls.push_back({"transient", units, authority, code, projection != nullptr, elevation != nullptr});
  return code;
}

std::u16string FakeCRSFactory::getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                                const Kprj_ElevationInfo *elevation, const std::u16string &authority,
                                                const boost::shared_ptr<iso::referencing::operation::Matrix> &rotation,
                                                const boost::shared_ptr<iso::referencing::operation::Matrix> &offset) {
  std::u16string code = codeFor(projection, units, elevation, true, Elements(rotation), Elements(offset));
  calls.push_back({"derived", units, authority, code, projection != nullptr, elevation != nullptr});
  return code;
}

std::u16string FakeCRSFactory::findStandardCode(const std::u16string &code) {
  Call call;
  call.what = "standard";
  call.code = code;
  // Recorded before the lookup, so codes missing from the table, answered with an empty string,
  // show up in calls too.
  calls.push_back(call);
  const auto found = standard.find(code);
  return found == standard.end() ? std::u16string() : found->second;
}

void FakeCRSFactory::unwrapCRS(const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> &crs,
                               LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, KtxtTextU &units,
                               LegacyHelperTemplate<Kprj_ElevationInfo> &elevation) {
  Call call;
  call.what = "unwrap";
  calls.push_back(call);
  // The cast gives null for a null CRS as well as for one of another class, so both throw, after
  // the call was recorded.
  auto own = boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(crs);
  if (!own) throw std::runtime_error("Invalid CoordinateReferenceSystem for unwrap operation");
  kprj::CoordinateReferenceSystem::Points points;
  int count = 0;
  own->getKPRJParts(projection, units, elevation, points, count);
}

// m_fake is declared before m_previous and so is built first; swapping the two members would
// install a pointer not yet set.
FakeFactoryScope::FakeFactoryScope()
    : m_fake(new FakeCRSFactory), m_previous(kprj::detail::InstallCRSFactoryServices(m_fake)) {}

// Nested scopes must end in reverse order, or an outer fake would be put back after its scope.
FakeFactoryScope::~FakeFactoryScope() { kprj::detail::InstallCRSFactoryServices(m_previous); }

// ---- Records ----

namespace {

struct ParametersOwner {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  ~ParametersOwner() { kprj_ProParametersFree(&p); }
};

ProjectionHolder Native(int32_t number, const std::vector<double> &values) {
  ParametersOwner params;
  params.p->proType = KPRJ_INTERNAL;
  params.p->proNumber = number;
  kprj_DblArrayCreate(static_cast<int32_t>(values.size()), &params.p->proParams, nullptr);
  for (size_t i = 0; i < values.size(); ++i) params.p->proParams.data[i] = values[i];
  kprj_SpheroidByAxes(6378137.0, 6356752.314245179, params.p->proSpheroid, nullptr);
  basalt_test::ReportHolder err;
  // The expectation does not stop the function, so a failed init is reported and the caller
  // receives an empty holder.
  ProjectionHolder object(kprj_ProjectionInit(nullptr, params.p, &err));
  EXPECT_TRUE(object) << err.Joined();
  return ProjectionHolder(object.Release());
}

}  // namespace

// The angles, scaled by kDeg, go to parameters 4 and 5 counted from 0; the other six stay zero.
ProjectionHolder AnchoredFrame(double lonDeg, double latDeg) {
  return Native(53, {0, 0, 0, 0, lonDeg * kDeg, latDeg * kDeg, 0, 0});
}

ProjectionHolder Geographic() { return Native(0, {}); }

ElevationHolder Heights(const char16_t *unit) {
  basalt_test::ReportHolder err;
  ElevationHolder info(kprj_ElevationInfoCreate(&err));
  EXPECT_TRUE(info) << err.Joined();
  kprj_ElevationInfoUnitSet(info, unit, &err);
  EXPECT_FALSE(err) << err.Joined();
  return ElevationHolder(info.Release());
}

// A title enters at its first item of the wanted kind, so a library holding both kinds appears in
// both listings and one with no matching item adds nothing.
std::vector<std::u16string> FakeCRSFactory::categories(bool geographic) {
  ++listingCalls;
  std::vector<std::u16string> titles;
  for (const auto &library : libraries) {
    const std::u16string title = library->getTitle();
    if (std::find(titles.begin(), titles.end(), title) != titles.end()) continue;
    for (int i = 0; i < library->getItemCount(); ++i)
      if (library->isGeographicItem(library->getItemName(i)) == geographic) {
        titles.push_back(title);
        break;
      }
  }
  return titles;
}

std::vector<std::u16string> FakeCRSFactory::itemNames(const std::u16string &title, bool geographic) {
  ++listingCalls;
  std::vector<std::u16string> names;
  for (const auto &library : libraries) {
    if (library->getTitle() != title) continue;
    for (int i = 0; i < library->getItemCount(); ++i)
      if (library->isGeographicItem(library->getItemName(i)) == geographic) names.push_back(library->getItemName(i));
    break;
  }
  return names;
}

std::vector<std::u16string> FakeCRSFactory::getGeographicCategories() { return categories(true); }
std::vector<std::u16string> FakeCRSFactory::getProjectedCategories() { return categories(false); }
std::vector<std::u16string> FakeCRSFactory::getGeographicItemNames(const std::u16string &title) {
  return itemNames(title, true);
}
std::vector<std::u16string> FakeCRSFactory::getProjectedItemNames(const std::u16string &title) {
  return itemNames(title, false);
}

// Hands out the listed library itself, whatever kinds of item it holds, or null for an unknown
// title; a miss counts as a listing call too.
boost::shared_ptr<kprj::IProjectionLibrary> FakeCRSFactory::getCategoryLibrary(const std::u16string &title) {
  ++listingCalls;
  for (const auto &library : libraries)
    if (library->getTitle() == title) return library;
  return {};
}

}  // namespace meridane_test
