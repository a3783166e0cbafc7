// The CRS factory's catalogue of projection libraries. Every test builds
// its own projection path in a temporary folder and its own factory object.
#include "crsfactory_test_support.h"

#include <meridane/CatalogueEntries.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/ProjectionLibrary.h>

#include <datumline/DerivedCRSImpl.h>

#include <meridane/Unit.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace crsfactory_test;
using Names = kprj::ICRSFactory::Names;

namespace {

std::vector<std::string> Narrowed(const Names &names) {
  std::vector<std::string> out;
  for (const auto &n : names) out.push_back(N(n));
  return out;
}

using Strings = std::vector<std::string>;

const std::string kBroken = "NAME \"Broken\"\n\"Item\" { INTERNAL 0 \"WGS 84\" \n";

// Two folders: the first with a geographic library "Shared", an empty one,
// a mixed one and "Alias.txt"; the second with a projected-only library,
// and another file titled "Shared" that must not be catalogued.
class CatalogueTest : public ::testing::Test {
 protected:
  basalt_test::TempFolder folder{"meridane-crsfactory"};
  std::string first = folder.path() + "/first";
  std::string second = folder.path() + "/second";
  std::string shared = folder.Write("first/a_shared.plb", Library("Shared", kGeoItem));
  std::string empty = folder.Write("first/b_empty.plb", Library("Empty", ""));
  std::string mixed = folder.Write("first/c_mixed.plb", Library("Mixed", kGeoItem + kTMItem));
  std::string alias = folder.Write("first/Alias.txt", "not a library\n");
  std::string projected = folder.Write("second/a_projected.plb", Library("Projected", kTMItem));
  std::string duplicate = folder.Write("second/b_duplicate.plb", Library("Shared", kTMItem));

  std::unique_ptr<kprj::CRSFactory> FactoryOn(const std::string &path) {
    std::unique_ptr<kprj::CRSFactory> factory(new kprj::CRSFactory);
    factory->setProjectionPath(U(path));
    return factory;
  }
  std::unique_ptr<kprj::CRSFactory> factory = FactoryOn(first + ";" + second);
};

}  // namespace

TEST_F(CatalogueTest, ListingsFollowTheFirstFileOfATitleAndTheKindsOfItsItems) {
  EXPECT_EQ(Narrowed(factory->getCategoryTitles()), (Strings{"Empty", "Mixed", "Projected", "Shared"}));
  EXPECT_EQ(Narrowed(factory->getGeographicCategories()), (Strings{"Empty", "Mixed", "Shared"}));
  EXPECT_EQ(Narrowed(factory->getProjectedCategories()), (Strings{"Empty", "Mixed", "Projected"}));
  EXPECT_EQ(Narrowed(factory->getGeographicItemNames(u"Mixed")), (Strings{"Geo"}));
  EXPECT_EQ(Narrowed(factory->getProjectedItemNames(u"Mixed")), (Strings{"TM"}));
  EXPECT_TRUE(factory->getGeographicItemNames(u"Empty").empty());
  EXPECT_TRUE(factory->getProjectedItemNames(u"Shared").empty());
  EXPECT_TRUE(factory->getGeographicItemNames(u"Nope").empty());
  EXPECT_EQ(Narrowed(factory->getItemNames(u"Mixed")), (Strings{"Geo", "TM"}));
  EXPECT_EQ(Narrowed(factory->getCategoryCodes(u"Mixed")),
            (Strings{std::string(kGeographicRoot) + "/Mixed/Geo", std::string(kProjectedRoot) + "/Mixed/TM"}));
  EXPECT_EQ(Narrowed(factory->getCategoryCodes(u"Shared")), (Strings{std::string(kGeographicRoot) + "/Shared/Geo"}));
  EXPECT_EQ(N(factory->getCategoryOfFile(U(shared))), "Shared");
  EXPECT_EQ(N(factory->getCategoryOfFile(U(duplicate))), "");
  ASSERT_TRUE(factory->getCategoryLibrary(u"Shared"));
  EXPECT_EQ(N(factory->getCategoryLibrary(u"Shared")->Name()), "a_shared.plb");
  EXPECT_FALSE(factory->getCategoryLibrary(u"Nope"));
  // Read once: the path no longer matters, new files are not seen.
  factory->setProjectionPath(U(second));
  folder.Write("first/d_late.plb", Library("Late", kGeoItem));
  EXPECT_EQ(factory->getCategoryTitles().size(), 4u);
}

TEST_F(CatalogueTest, ACorruptLibraryEndsTheScanAndTheNextOperationScansAgain) {
  folder.Write("third/a_good.plb", Library("Good", kGeoItem));
  const std::string broken = folder.Write("third/m_broken.plb", kBroken);
  folder.Write("third/z_after.plb", Library("After", kTMItem));
  auto scanned = FactoryOn(folder.path() + "/third");
  meridane_test::PrintedReports printed;
  EXPECT_EQ(Narrowed(scanned->getCategoryTitles()), (Strings{"Good"}));
  bool logged = false;
  for (const auto &line : printed.Lines()) logged = logged || line.rfind("CRSFactory::populate 639", 0) == 0;
  EXPECT_TRUE(logged);
  folder.Write("third/m_broken.plb", Library("Mended", kGeoItem));
  EXPECT_EQ(Narrowed(scanned->getCategoryTitles()), (Strings{"After", "Good", "Mended"}));
  EXPECT_EQ(Narrowed(scanned->getGeographicItemNames(u"Good")), (Strings{"Geo"}));
}

TEST_F(CatalogueTest, AnEmptyPathCountsAsRead) {
  std::filesystem::create_directories(folder.path() + "/none");
  auto bare = FactoryOn(folder.path() + "/none");
  EXPECT_TRUE(bare->getCategoryTitles().empty());
  folder.Write("none/a.plb", Library("New", kGeoItem));
  EXPECT_TRUE(bare->getCategoryTitles().empty());
}

TEST_F(CatalogueTest, AssignmentCopiesTheTablesButNotThePopulatedMark) {
  factory->getCategoryTitles();
  auto target = FactoryOn(folder.path() + "/elsewhere");
  folder.Write("elsewhere/a.plb", Library("Elsewhere", kTMItem));
  *target = *factory;  // takes the path too: the next read scans it and adds what it finds
  target->setProjectionPath(U(folder.path() + "/elsewhere"));
  EXPECT_EQ(Narrowed(target->getCategoryTitles()), (Strings{"Elsewhere", "Empty", "Mixed", "Projected", "Shared"}));
}

TEST_F(CatalogueTest, CategoryOperationsChangeFilesAndTables) {
  const std::string made = folder.path() + "/made/new.plb";
  EXPECT_TRUE(factory->createCategory(U(made), u"New"));
  EXPECT_TRUE(kprj::ProjectionLibrary::Exists(U(made)));
  EXPECT_EQ(N(factory->getCategoryOfFile(U(made))), "New");
  EXPECT_EQ(ThrownText([&] { factory->createCategory(U(made), u"Again"); }), "File already exists");
  EXPECT_EQ(N(factory->getCategoryOfFile(U(made))), "New");

  EXPECT_TRUE(factory->renameCategory(u"New", u"Renamed"));
  EXPECT_EQ(N(factory->getCategoryOfFile(U(made))), "Renamed");
  EXPECT_EQ(N(kprj::ProjectionLibrary(U(made)).getTitle()), "Renamed");
  EXPECT_TRUE(factory->getCategoryLibrary(u"Renamed"));
  EXPECT_FALSE(factory->getCategoryLibrary(u"New"));
  EXPECT_EQ(ThrownText([&] { factory->renameCategory(u"Nope", u"X"); }), "Category does not exist");
  // The name lists stay under the old title.
  EXPECT_TRUE(factory->renameCategory(u"Mixed", u"Blend"));
  EXPECT_EQ(Narrowed(factory->getItemNames(u"Mixed")), (Strings{"Geo", "TM"}));

  EXPECT_TRUE(factory->flushCategory(u"Renamed"));
  EXPECT_FALSE(factory->flushCategory(u"Nope"));

  const std::string outside = folder.Write("outside/imported.plb", Library("Imported", kGeoItem + kTMItem));
  EXPECT_EQ(N(factory->importCategory(U(outside))), "Imported");
  EXPECT_EQ(Narrowed(factory->getGeographicItemNames(u"Imported")), (Strings{"Geo"}));
  EXPECT_EQ(Narrowed(factory->getProjectedItemNames(u"Imported")), (Strings{"TM"}));
  EXPECT_EQ(N(factory->getCategoryOfFile(U(outside))), "Imported");
  const std::string missing = folder.path() + "/outside/missing.plb";
  EXPECT_TRUE(meridane_test::HasReport(meridane_test::ThrownChain([&] { factory->importCategory(U(missing)); }),
                                       "kprj_ProjectionLibraryRead 2"));
  EXPECT_EQ(N(factory->getCategoryOfFile(U(missing))), "");

  EXPECT_TRUE(factory->deleteCategory(u"Renamed"));
  EXPECT_FALSE(kprj::ProjectionLibrary::Exists(U(made)));
  EXPECT_EQ(N(factory->getCategoryOfFile(U(made))), "");
  EXPECT_FALSE(factory->deleteCategory(u"Nope"));
}

TEST_F(CatalogueTest, ItemOperationsAndCreateItemThenResolution) {
  kprj::CRSFactory &instance = Factory();
  ProjectionHolder projection = FreshTM();
  KtxtTextU units(u"meters");
  ElevationHolder elevation = meridane_test::Heights(u"meters");
  const auto crs = instance.createCRS(projection, units, elevation);
  const std::u16string code = U(kProjectedRoot) + u"/Projected/Added";

  const kprj::ICRSFactory::CRSPtr foreign(new datumline::DerivedCRSImpl(kprj::ICRSFactory::CRSPtr(), {}, {}));
  EXPECT_EQ(ThrownText([&] { factory->createItem(u"no/such", foreign, U(projected)); }),
            "Invalid input CoordinateReferenceSystem");
  EXPECT_EQ(ThrownText([&] { factory->createItem(U(kProjectedRoot) + u"/Nope/Added", crs, U(projected)); }),
            "Category does not exist");

  // The library writes to the given path.
  const std::string copy = folder.path() + "/second/copy.plb";
  ASSERT_TRUE(factory->createItem(code, crs, U(copy)));
  EXPECT_TRUE(kprj::ProjectionLibrary(U(copy)).ExistsItem(u"Added"));
  // The code now resolves, through the transient table, to the records.
  const auto resolved = instance.createCoordinateReferenceSystem(code);
  const auto *object = kprj::CoordinateReferenceSystem::getImplementation(resolved.get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(kprj_ProParametersEqual(Native(object->projection()), Native(projection), nullptr), 1);
  EXPECT_EQ(kprj_ElevationInfosEqual(object->elevation(), elevation, nullptr), 1);

  const auto item = factory->getItemByCode(code);
  ASSERT_TRUE(item);
  EXPECT_EQ(ThrownText([&] { factory->getItemByCode(U(kProjectedRoot) + u"/Nope/TM"); }), "Category does not exist");
  EXPECT_TRUE(factory->renameItem(code, u"Moved"));
  EXPECT_FALSE(kprj::ProjectionLibrary(U(copy)).ExistsItem(u"Added"));
  EXPECT_TRUE(factory->deleteItem(U(kProjectedRoot) + u"/Projected/Moved"));
  EXPECT_FALSE(kprj::ProjectionLibrary(U(copy)).ExistsItem(u"Moved"));
  EXPECT_EQ(ThrownText([&] { factory->updateItem(code, crs); }), "Not Implemented");
  // A code that is not transient has no standard code, and that answer is
  // not kept: once createItem files the code with the records of a library
  // item, the code maps to that item. Only the last two components of an
  // item code are read, so each run files a code of its own.
  static int run = 0;
  const std::u16string named = U("VISTERA/Run " + std::to_string(++run) + "/Projected/meters");
  EXPECT_EQ(instance.findStandardCode(named), u"");
  const auto libraryItem = instance.createCoordinateReferenceSystem(U(kProjectedRoot) + u"/Test Library/TM");
  ASSERT_TRUE(factory->createItem(named, libraryItem, U(copy)));
  EXPECT_EQ(N(instance.findStandardCode(named)), std::string(kProjectedRoot) + "/Test Library/TM");
  // The item operations leave the name lists alone.
  EXPECT_EQ(Narrowed(factory->getItemNames(u"Projected")), (Strings{"TM"}));
}

namespace {

// Rewrites the file in place (same inode) and gives it back its time.
void RewriteKeepingTime(const std::string &path, const std::string &from, const std::string &to) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(from.size(), to.size());
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void Touch(const std::string &path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// A later factory on the same unchanged files takes the first one's reading
// (shown by a change that keeps the file's size and time, which it does not
// see, and by its library objects being the first factory's); a file that
// changes is read anew.
TEST_F(CatalogueTest, FactoriesOnTheSameUnchangedFilesShareOneReading) {
  EXPECT_EQ(Narrowed(factory->getGeographicItemNames(u"Shared")), (Strings{"Geo"}));
  RewriteKeepingTime(shared, "\"Geo\"", "\"Gao\"");
  auto later = FactoryOn(first + ";" + second);
  EXPECT_EQ(Narrowed(later->getGeographicItemNames(u"Shared")), (Strings{"Geo"}));
  EXPECT_EQ(later->getCategoryLibrary(u"Shared"), factory->getCategoryLibrary(u"Shared"));
  EXPECT_EQ(Narrowed(later->getCategoryTitles()), Narrowed(factory->getCategoryTitles()));
  Touch(shared);
  auto afterChange = FactoryOn(first + ";" + second);
  EXPECT_EQ(Narrowed(afterChange->getGeographicItemNames(u"Shared")), (Strings{"Gao"}));
  EXPECT_NE(afterChange->getCategoryLibrary(u"Shared"), factory->getCategoryLibrary(u"Shared"));
  // Another path is its own scan.
  auto other = FactoryOn(second);
  EXPECT_EQ(Narrowed(other->getCategoryTitles()), (Strings{"Projected", "Shared"}));
  // The earlier factories keep what they read.
  EXPECT_EQ(Narrowed(factory->getGeographicItemNames(u"Shared")), (Strings{"Geo"}));
}

// The unit names of a file are read once while the file is unchanged.
TEST_F(CatalogueTest, UnitNamesAreReadOncePerUnchangedFile) {
  const char *etc = std::getenv("TLX_ETC_PATH");
  ASSERT_NE(etc, nullptr);
  std::ifstream in(std::string(etc) + "/units.dat", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string file = folder.Write("etc/units.dat", text);
  auto linear = [&] {
    const auto names = kprj::Units(U(file)).getLinearUnits();
    return std::find(names.begin(), names.end(), u"kilometerz") != names.end();
  };
  EXPECT_FALSE(linear());
  RewriteKeepingTime(file, "kilometers", "kilometerz");
  EXPECT_FALSE(linear()) << "read again although unchanged";
  Touch(file);
  EXPECT_TRUE(linear());
}

// The lists the catalogue's categories hold are the factory's own, not
// copies of them.
TEST_F(CatalogueTest, CategoriesShareTheFactorysItemNames) {
  const auto geographic = factory->sharedItemNames(true, u"Mixed");
  ASSERT_TRUE(geographic);
  EXPECT_EQ(Narrowed(*geographic), (Strings{"Geo"}));
  EXPECT_EQ(factory->sharedItemNames(true, u"Mixed"), geographic);
  EXPECT_EQ(Narrowed(*factory->sharedItemNames(false, u"Mixed")), (Strings{"TM"}));
  EXPECT_FALSE(factory->sharedItemNames(false, u"Shared"));  // geographic only
  EXPECT_FALSE(factory->sharedItemNames(true, u"Nope"));
  const datumline::AuthorityCode code(U(std::string(kGeographicRoot) + "/Mixed"));
  kprj::CRSCategoryContainer category(code, nullptr, geographic);
  EXPECT_EQ(&category.itemNames(), geographic.get());
  const auto copy = category.clone();
  const auto *copied = dynamic_cast<const kprj::CRSCategoryContainer *>(copy.get());
  ASSERT_TRUE(copied);
  EXPECT_EQ(&copied->itemNames(), geographic.get());
  const kprj::CRSCategoryContainer none(code, nullptr, std::shared_ptr<const Names>());
  EXPECT_TRUE(none.itemNames().empty());
}

// A second factory on the same path takes the first one's scan: it lists
// the same names, and what one factory later imports stays its own.
TEST_F(CatalogueTest, FactoriesOnOnePathShareTheirScanNotTheirChanges) {
  EXPECT_EQ(Narrowed(factory->getItemNames(u"Mixed")), (Strings{"Geo", "TM"}));
  auto other = FactoryOn(first + ";" + second);
  for (const char16_t *title : {u"Shared", u"Mixed", u"Projected", u"Empty"}) {
    SCOPED_TRACE(N(title));
    EXPECT_EQ(Narrowed(other->getGeographicItemNames(title)), Narrowed(factory->getGeographicItemNames(title)));
    EXPECT_EQ(Narrowed(other->getProjectedItemNames(title)), Narrowed(factory->getProjectedItemNames(title)));
  }
  const std::string outside = folder.Write("outside/own.plb", Library("Own", kGeoItem + kTMItem));
  EXPECT_EQ(N(factory->importCategory(U(outside))), "Own");
  EXPECT_EQ(Narrowed(factory->getItemNames(u"Own")), (Strings{"Geo", "TM"}));
  EXPECT_TRUE(other->getItemNames(u"Own").empty());
  EXPECT_FALSE(other->getCategoryLibrary(u"Own"));
  EXPECT_EQ(Narrowed(other->getItemNames(u"Mixed")), (Strings{"Geo", "TM"}));
  // and a factory made after the import scans the path as it is
  auto later = FactoryOn(first + ";" + second);
  EXPECT_TRUE(later->getItemNames(u"Own").empty());
  EXPECT_EQ(Narrowed(later->getProjectedItemNames(u"Projected")), (Strings{"TM"}));
}
