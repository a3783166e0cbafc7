// The factory finder over Modhub with the test plug-ins of tests/plugins,
// each scenario in a child process (see finder_test_support.h).
#define FAKES_NAMESPACE host
#include "datumline_test_support.h"

#include "referencing_fakes.h"

#include "CodeList.h"
#include "finder_test_support.h"

#include <datumline/Creators.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace ir = iso::referencing;
using datumline::ReferencingFactoryFinder;
using finder_test::InChild;
using finder_test::PluginHome;
using Finder = ReferencingFactoryFinder;

using datumline_test::ErrorOf;

// The object behind an interface pointer, to tell objects apart.
template <class T>
const void *Object(const boost::shared_ptr<T> &p) {
  return p ? dynamic_cast<const void *>(p.get()) : nullptr;
}

std::string Title(const boost::shared_ptr<ir::Factory> &factory) {
  return finder_test::U8(factory->getVendor()->getTitle()->toString());
}

template <class T>
std::vector<T> Elements(const boost::shared_ptr<iso::basictypes::implementation::collections::Set<T>> &set) {
  std::vector<T> out;
  for (auto it = set->iterator(); it->hasNext();) out.push_back(it->next());
  EXPECT_EQ(set->size()->intValue(), static_cast<int>(out.size()));
  return out;
}

bool Contains(const std::vector<std::string> &lines, const std::string &text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(ReferencingFactoryFinder, FilesEveryKindByNameFirstFiledWinning) {
  PluginHome home;
  const std::string first = home.Add("first", "a_first.so");
  const std::string second = home.Add("second", "b_second.so");
  InChild([&] {
    home.Use();
    finder_test::LogCapture log("WARNING");
    const auto crs = Finder::getCRSFactory({});
    ASSERT_TRUE(crs);
    const void *kprj = Object(crs);
    EXPECT_EQ(Title(crs), "KPRJ");
    // One object, filed in every registry whose interface it implements.
    EXPECT_EQ(Object(Finder::getCRSAuthorityFactory(u"KPRJ", {})), kprj);
    EXPECT_EQ(Object(Finder::getDatumFactory({})), kprj);
    EXPECT_EQ(Object(Finder::getDatumAuthorityFactory(u"KPRJ", {})), kprj);
    EXPECT_EQ(Object(Finder::getCSFactory({})), kprj);
    EXPECT_EQ(Object(Finder::getCSAuthorityFactory(u"KPRJ", {})), kprj);
    EXPECT_EQ(Object(Finder::getCoordinateConversionFactory({})), kprj);
    EXPECT_EQ(Object(Finder::getCoordinateConversionAuthorityFactory(u"KPRJ", {})), kprj);
    EXPECT_EQ(Object(Finder::getCoordinateOperationFactory({})), kprj);
    EXPECT_EQ(Object(Finder::getCoordinateOperationAuthorityFactory(u"KPRJ", {})), kprj);
    EXPECT_EQ(Object(Finder::getAuthorityTranslationFactory({})), kprj);

    // Names in code-unit order across both plug-ins; the second plug-in's
    // "KPRJ" lost to the first's.
    std::vector<std::string> titles;
    for (const auto &f : Elements(Finder::getCRSAuthorityFactories({}))) titles.push_back(Title(f));
    EXPECT_EQ(titles, (std::vector<std::string>{"KPRJ", "KPRJ2", "Zeta", "alpha"}));
    EXPECT_EQ(Object(Elements(Finder::getCRSFactories({}))[0]), kprj);
    EXPECT_EQ(Elements(Finder::getAuthorityNames()),
              (std::vector<std::u16string>{u"KPRJ", u"KPRJ2", u"Zeta", u"alpha"}));
    EXPECT_EQ(Elements(Finder::getCSFactories({})).size(), 1u);
    EXPECT_EQ(Elements(Finder::getAuthorityTranslationFactories({})).size(), 1u);
    EXPECT_EQ(Object(Finder::getCRSAuthorityFactory(u"Zeta", {})), Object(Elements(Finder::getCRSFactories({}))[2]));

    // Names are case-sensitive.
    EXPECT_EQ(ErrorOf([] { Finder::getCRSAuthorityFactory(u"kprj", {}); }), "Not found");
    EXPECT_EQ(ErrorOf([] { Finder::getCSAuthorityFactory(u"Zeta", {}); }), "Not found");

    // Each creation function ran once; what no registry kept is gone.
    for (const char *id : {"Kprj", "Throwing", "NotAFactory", "Nameless", "Zeta"}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(finder_test::Creations(first, id), 1);
    }
    for (const char *id : {"Kprj", "Lower", "Longer"}) EXPECT_EQ(finder_test::Creations(second, id), 1);
    EXPECT_EQ(finder_test::LiveObjects(first), 2);   // Kprj, Zeta
    EXPECT_EQ(finder_test::LiveObjects(second), 2);  // Lower, Longer
    const auto lines = log.Lines();
    EXPECT_TRUE(
        Contains(lines, "WARNING Datumline.ReferencingFactoryFinder: Skipped plug-in Throwing: creation failed"));
    EXPECT_TRUE(Contains(lines,
                         "WARNING Datumline.ReferencingFactoryFinder: Skipped plug-in Nameless: The factory's "
                         "vendor citation has no title"));
    EXPECT_EQ(lines.size(), 2u);

    // A finder object repeats discovery and changes nothing.
    { Finder again; }
    EXPECT_EQ(finder_test::Creations(first, "Kprj"), 2);
    EXPECT_EQ(finder_test::Creations(second, "Lower"), 2);
    EXPECT_EQ(Object(Finder::getCRSFactory({})), kprj);
    EXPECT_EQ(Elements(Finder::getAuthorityNames()).size(), 4u);
    EXPECT_EQ(finder_test::LiveObjects(first), 2);
    EXPECT_EQ(ErrorOf([] { Finder::addAuthorityFactory({}); }), "Not Implemented");
    EXPECT_EQ(Elements(Finder::getAuthorityNames()).size(), 4u);
  });
}

TEST(ReferencingFactoryFinder, AnEmptyFolderCompletesDiscoveryForGood) {
  PluginHome home;
  InChild([&] {
    home.Use();
    EXPECT_TRUE(Elements(Finder::getCRSFactories({})).empty());
    EXPECT_TRUE(Elements(Finder::getAuthorityNames()).empty());
    EXPECT_EQ(ErrorOf([] { Finder::getCRSFactory({}); }), "List is empty");
    EXPECT_EQ(ErrorOf([] { Finder::getCRSAuthorityFactory(u"KPRJ", {}); }), "List is empty");
    // Not tried again: a plug-in added now is never loaded.
    const std::string late = home.Add("first", "a_first.so");
    EXPECT_TRUE(Elements(Finder::getCRSFactories({})).empty());
    EXPECT_EQ(ErrorOf([] { Finder::getDatumFactory({}); }), "List is empty");
    EXPECT_FALSE(finder_test::IsLoaded(late));
  });
}

TEST(ReferencingFactoryFinder, UnitAndGeographicTestRunNoDiscovery) {
  PluginHome home;
  const std::string first = home.Add("first", "a_first.so");
  InChild([&] {
    home.Use();
    boost::shared_ptr<javax::units::Unit> meters(new host::FakeUnit(u"m"));
    boost::shared_ptr<host::FakeGeographicCRS> crs(new host::FakeGeographicCRS);
    crs->m_cs.reset(new datumline::CartesianCSImpl(
        datumline::createCoordinateSystemAxis(datumline::createEastAxisDirection(), meters, 0, 0),
        datumline::createCoordinateSystemAxis(datumline::createNorthAxisDirection(), meters, 0, 0)));
    EXPECT_EQ(Finder::getUnit(crs, 0), meters);
    EXPECT_EQ(Finder::getUnit(crs, 1), meters);
    EXPECT_FALSE(Finder::getUnit(crs, 2));
    EXPECT_EQ(ErrorOf([&] { Finder::getUnit(crs, 3); }), "ReferencingFactoryFinder::getUnit - Invalid axis index");
    EXPECT_TRUE(Finder::isGeographicCRS(crs));
    EXPECT_FALSE(
        Finder::isGeographicCRS(boost::shared_ptr<ir::crs::CoordinateReferenceSystem>(new host::FakeProjectedCRS)));
    EXPECT_FALSE(Finder::isGeographicCRS({}));
    EXPECT_FALSE(finder_test::IsLoaded(first));
  });
}

// Without both variables nothing is loaded, and no file named like the
// folder text in the working directory is ever taken for a plug-in.
TEST(ReferencingFactoryFinder, LoadsNothingWithoutTheHomeAndNeverAFolderTextDecoy) {
  struct Case {
    const char *name;
    bool home, archm;
  } cases[] = {{"both set, empty folder", true, true},
               {"TLX_HOME unset", false, true},
               {"TLX_ARCHM unset", true, false},
               {"TLX_HOME empty", true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PluginHome home;
    PluginHome work;  // the working directory of the child, holding the decoys
    const bool emptyHome = std::string(c.name) == "TLX_HOME empty";
    const std::string planted = (c.home && !c.archm) ? home.Add("first", "a_first.so") : std::string();
    InChild([&] {
      home.Use();
      if (!c.home) unsetenv("TLX_HOME");
      if (emptyHome) setenv("TLX_HOME", "", 1);
      if (!c.archm) unsetenv("TLX_ARCHM");
      ASSERT_EQ(chdir(work.home().c_str()), 0);
      std::filesystem::create_directories("$TLX_HOME/usr/lib/$TLX_ARCHM");
      const std::string source = std::string(std::getenv("DATUMLINE_TEST_PLUGINS")) + "/first.so";
      const std::vector<std::string> decoys = {work.home() + "/$TLX_HOME/usr/lib/$TLX_ARCHM/DatumlineSystems",
                                               work.home() + "/$TLX_HOME\\usr\\lib\\$TLX_ARCHM\\DatumlineSystems"};
      for (const std::string &decoy : decoys) std::filesystem::copy_file(source, decoy);
      finder_test::LogCapture log("WARNING");
      EXPECT_TRUE(Elements(Finder::getCRSFactories({})).empty());
      for (const std::string &decoy : decoys) {
        EXPECT_FALSE(finder_test::IsLoaded(decoy)) << decoy;
      }
      if (!planted.empty()) {
        EXPECT_FALSE(finder_test::IsLoaded(planted));
      }
      const bool warned = Contains(log.Lines(),
                                   "WARNING Datumline.ReferencingFactoryFinder: TLX_HOME or TLX_ARCHM is "
                                   "not set: no referencing plug-ins are loaded");
      EXPECT_EQ(warned, !c.home || !c.archm || emptyHome);
    });
  }
}

TEST(ReferencingFactoryFinder, SixteenFirstRequestsRunOneDiscovery) {
  PluginHome home;
  const std::string first = home.Add("first", "a_first.so");
  const std::string second = home.Add("second", "b_second.so");
  InChild([&] {
    home.Use();
    std::atomic<bool> go{false};
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        if (i % 2 ? Elements(Finder::getCRSFactories({})).size() == 4
                  : Title(Finder::getCRSAuthorityFactory(u"KPRJ", {})) == "KPRJ")
          ++found;
      });
    }
    go = true;
    for (auto &t : threads) t.join();
    EXPECT_EQ(found, 16);
    for (const char *id : {"Kprj", "Throwing", "NotAFactory", "Nameless", "Zeta"})
      EXPECT_EQ(finder_test::Creations(first, id), 1) << id;
    for (const char *id : {"Kprj", "Lower", "Longer"}) EXPECT_EQ(finder_test::Creations(second, id), 1) << id;
  });
}

// Discovery, use and a normal exit: the leak checker and the plug-in
// objects' destructors at exit find nothing wrong.
TEST(ReferencingFactoryFinder, AProcessThatDiscoversAndExitsEndsClean) {
  PluginHome home;
  home.Add("first", "a_first.so");
  home.Add("second", "b_second.so");
  InChild(
      [&] {
        home.Use();
        const auto unit = datumline::createMeterUnit();
        EXPECT_EQ(unit->getSymbol(), u"VISTERA/Predefined/Linear Units/meters");
        EXPECT_EQ(Elements(Finder::getCRSAuthorityFactories({})).size(), 4u);
        boost::shared_ptr<ir::datum::Datum> datum(new host::FakeGeodeticDatum);
        EXPECT_TRUE(datumline::createGeocentricCRS(datum));
      },
      true);
}

}  // namespace
