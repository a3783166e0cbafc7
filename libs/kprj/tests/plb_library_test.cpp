// KprjProjectionLibrary: the constructor's thrown report, lookups with and
// without the map, the units rules, the UTM and Transverse Mercator
// equivalences with their tolerances and zone rules, shared copies, the
// map built once by threads arriving together; and kprj::CRSItem.
#include "plb_test_support.h"

#include "KerrException.h"
#include "kcvt.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <thread>

using namespace plb_test;

namespace {

// Runs projection library lookups against small library files written into a temporary folder. Tm
// and Utm build the text of an item body, LibraryText joins eleven of them, and the fixture writes
// that text to disk before each test that uses it. The same bodies serve as lookup requests, so a
// test controls exactly which numbers agree and which differ. Many expectations rest on the order
// of items in LibraryText, since items are looked up by index and the first match wins. Sharing
// tests compare record addresses to tell one record from a copy, and Deep texts to compare
// contents.
constexpr double kPi = 3.14159265358979323846;

// Angles go into an item body in radians. Seventeen significant digits let a double survive the
// trip through text unchanged, which the narrow meridian tolerances tested below depend on.
std::string Rad(double degrees) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", degrees * kPi / 180.0);
  return text;
}

// A Transverse Mercator item body.
std::string Tm(double k0, double meridianDeg, double originDeg, double fe, double fn, const std::string &units) {
  char text[400];
  // The number before each colon is the parameter's key: 2 is the scale factor, 4 the central
  // meridian, 5 the latitude of origin, 6 the false easting and 7 the false northing. Units arrive
  // with their own quotes, so an empty string leaves them out of the body altogether.
  std::snprintf(text, sizeof text, "{ internal 9 \"WGS 84\" \"WGS 84\" 0 2: %.17g 4: %s 5: %s 6: %.17g 7: %.17g %s }",
                k0, Rad(meridianDeg).c_str(), Rad(originDeg).c_str(), fe, fn, units.c_str());
  return text;
}

// The zone stands in the fixed position that Tm fills with 0, and key 3 holds the hemisphere, 1
// for north and -1 for south. As in Tm, the units must bring their quotes along.
std::string Utm(int zone, int hemisphere, const std::string &units = "\"meters\"") {
  return "{ internal 1 \"WGS 84\" \"WGS 84\" " + std::to_string(zone) + " 3: " + std::to_string(hemisphere) + " " +
         units + " }";
}

// Position matters here: the tests use indexes from 0 (TM 32N) to 10 (UTM 32S), and the count of
// 11. A new item belongs at the end, and those counts must then change with it.
std::string LibraryText() {
  std::string text = "NAME \"Zones\"\n";
  auto add = [&](const std::string &name, const std::string &body) { text += "\"" + name + "\" " + body + "\n"; };
  add("TM 32N", Tm(0.9996, 9, 0, 500000, 0, "\"meters\""));
  add("TM 33S", Tm(0.9996, 15, 0, 500000, 10000000, "\"meters\""));
  add("UTM 31N", Utm(31, 1));
  add("UTM 20S", Utm(20, -1));
  add("UTM 1N", Utm(1, 1));
  add("UTM 60N", Utm(60, 1));
  add("UTM 30N", Utm(30, 1));
  // This item and Feet TM have the same parameters and differ only in units, while Meters TM also
  // differs in its false easting of 1000. The lookups with units tell the three apart.
  add("No units TM", Tm(1, 100.5, 0, 0, 0, ""));
  add("Feet TM", Tm(1, 100.5, 0, 0, 0, "\"feet\""));
  add("Meters TM", Tm(1, 100.5, 0, 1000, 0, "\"meters\""));
  add("UTM 32S", Utm(32, -1));
  return text;
}

class PlbLibraryTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so folder must stay above path: the
  // file is written through it here.
  PlbLibraryTest() : path(folder.Write("zones.plb", LibraryText())) {}
  TempFolder folder{"kprj-plb-library"};
  std::string path;
  PrintedReports printed;
};

// Turns a null result into text, so a lookup that finds nothing can be compared and printed like
// one that finds a name.
std::string Name(const Ktxt_TChar *name) { return name ? S(name) : "<none>"; }

}  // namespace

TEST_F(PlbLibraryTest, TheConstructorThrowsTheReadersReport) {
  struct Case {
    const char *name;
    std::string file;
    const char *expected;
  };
  const std::vector<Case> cases = {
      {"missing file", folder.path() + "/missing.plb", "Unable to find"},
      {"syntax error", folder.Write("bad.plb", "NAME \"Bad\"\n\n\"A\" { internal }\n"), "line 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The flag catches a constructor that returns normally; without it the checks inside the
    // handler would be skipped and the case would pass.
    bool thrown = false;
    try {
      KprjProjectionLibrary library(T(c.file).c_str());
    } catch (KerrException &e) {
      thrown = true;
      const std::string text = kprj_test::Take(e);
      EXPECT_NE(text.find("Error returned from klex_Parse"), std::string::npos) << text;
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    EXPECT_TRUE(thrown);
  }
}

TEST_F(PlbLibraryTest, AnEmptyObjectHoldsNothing) {
  KprjProjectionLibrary empty;
  EXPECT_EQ(empty.getItemCount(), 0);
  EXPECT_EQ(empty.getItemCategory(0), nullptr);
  EXPECT_EQ(empty.getTitle(), nullptr);
  EXPECT_EQ(empty.getItemName(0), nullptr);
  EXPECT_EQ(empty.getItemCountInTheMap(), 0);
  EXPECT_EQ(static_cast<Kprj_ProjectionLibraryRec *>(empty), nullptr);
  Parameters utm(Utm(32, 1));
  // Asking through the map must also work when there is no library to build a map from.
  EXPECT_EQ(empty.getItemName(utm.p, KTXT_T("meters"), 1, true), nullptr);
  EXPECT_EQ(empty.Release(), nullptr);
}

TEST_F(PlbLibraryTest, ItemsByIndexAndName) {
  KprjProjectionLibrary library(T(path).c_str());
  EXPECT_EQ(S(library.getTitle()), "Zones");
  EXPECT_EQ(library.getItemCount(), 11);
  EXPECT_EQ(Name(library.getItemName(2)), "UTM 31N");
  EXPECT_EQ(Name(library.getItemName(10)), "UTM 32S");
  EXPECT_EQ(library.getItemName(11), nullptr);
  EXPECT_EQ(library.getItemName(-1), nullptr);
  EXPECT_EQ(S(library.getItemCategory(9)), "Zones");
  EXPECT_EQ(library.getItemCategory(11), nullptr);
  EXPECT_EQ(S(library.getItemUnits(8)), "feet");
  EXPECT_EQ(library.getItemUnits(7), nullptr);
  EXPECT_EQ(S(library.getItemUnits(KTXT_T("Feet TM"))), "feet");
  EXPECT_EQ(library.getItemUnits(KTXT_T("feet tm")), nullptr);
  // The address is kept so that the lookup ignoring case and the lookup by index 3 can be shown to
  // return this very record, not an equal one.
  const Kprj_ProParameters *exact = library.getItemProParams(KTXT_T("UTM 20S"), true);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->proZone, 20);
  EXPECT_EQ(library.getItemProParams(KTXT_T("utm 20s"), true), nullptr);
  EXPECT_EQ(library.getItemProParams(KTXT_T("utm 20s"), false), exact);
  EXPECT_EQ(library.getItemProParams(3), exact);
  EXPECT_EQ(library.getItemProParams(12), nullptr);
  // By parameters alone (full comparison, units not looked at).
  Parameters feet(Tm(1, 100.5, 0, 0, 0, ""));
  // The parameters of items 7 and 8 both fit this request, and the one with the lower index is
  // returned.
  EXPECT_EQ(Name(library.getItemName(feet.p)), "No units TM");
}

TEST_F(PlbLibraryTest, LookupsWithUnitsWithAndWithoutTheMap) {
  KprjProjectionLibrary library(T(path).c_str());
  Parameters plain(Tm(1, 100.5, 0, 0, 0, ""));
  Parameters shifted(Tm(1, 100.5, 0, 1000, 0, ""));
  // No item has a meridian of 101 degrees, so this request fails on its parameters, whatever the
  // units.
  Parameters elsewhere(Tm(1, 101, 0, 0, 0, ""));
  struct Case {
    const char *name;
    const Kprj_ProParameters *p;
    const Ktxt_TChar *units;
    const char *found;
  };
  const std::vector<Case> cases = {
      {"no units finds the item without units", plain.p, nullptr, "No units TM"},
      {"units name the same unit", plain.p, KTXT_T("feet"), "Feet TM"},
      {"another name of the unit", shifted.p, KTXT_T("meter"), "Meters TM"},
      {"another unit", shifted.p, KTXT_T("feet"), "<none>"},
      {"an item with units needs units", shifted.p, nullptr, "<none>"},
      {"an item without units needs none", elsewhere.p, nullptr, "<none>"},
      {"unknown units", plain.p, KTXT_T("furlongs per fortnight"), "<none>"},
  };
  // Both ways of searching must give the same answers for these cases. The pass without the map
  // comes first, before this test has asked for the map.
  for (bool useMap : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (useMap ? " (map)" : ""));
      EXPECT_EQ(Name(library.getItemName(c.p, c.units, 1, useMap)), c.found);
    }
  }
  // Upper case units are checked through the map only; nothing is stated here about the search
  // without it.
  EXPECT_EQ(Name(library.getItemName(plain.p, KTXT_T("FEET"), 1, true)), "Feet TM")
      << "the map compares the units in lower case";
  EXPECT_EQ(library.getItemCountInTheMap(), 11);
}

struct Equivalence {
  const char *name;
  std::string request;
  const char *found;  // through the map
};

TEST_F(PlbLibraryTest, UtmAndTransverseMercatorFindEachOther) {
  KprjProjectionLibrary library(T(path).c_str());
  // The zone is (c + 3) / 6 + 30 for a meridian of c degrees: 9 gives 32, -63 gives 20, and 183
  // gives 61, which wraps to 1. A tolerance of 1e-7 on the quotient is 6e-7 degrees on the
  // meridian. The factor 0.98 puts the quotient 0.98e-7 from an integer, which is accepted, and
  // 1.02 puts it 1.02e-7 away, which is refused.
  const double edge = 6e-7;  // (c + 3) / 6 within 1e-7 of an integer
  const std::vector<Equivalence> cases = {
      {"UTM north finds Transverse Mercator", Utm(32, 1), "TM 32N"},
      {"UTM south finds Transverse Mercator", Utm(33, -1), "TM 33S"},
      {"UTM of no item", Utm(34, 1), "<none>"},
      {"Transverse Mercator north finds UTM", Tm(0.9996, 3, 0, 500000, 0, ""), "UTM 31N"},
      {"Transverse Mercator south finds UTM", Tm(0.9996, -63, 0, 500000, 10000000, ""), "UTM 20S"},
      {"9 degrees east, south: zone 32, hemisphere -1", Tm(0.9996, 9, 0, 500000, 10000000, ""), "UTM 32S"},
      {"south does not find north", Tm(0.9996, 3, 0, 500000, 10000000, ""), "<none>"},
      {"zone 1", Tm(0.9996, -177, 0, 500000, 0, ""), "UTM 1N"},
      {"zone 60", Tm(0.9996, 177, 0, 500000, 0, ""), "UTM 60N"},
      {"west of Greenwich", Tm(0.9996, -3, 0, 500000, 0, ""), "UTM 30N"},
      {"past the antimeridian", Tm(0.9996, 183, 0, 500000, 0, ""), "UTM 1N"},
      {"meridian just inside", Tm(0.9996, 3 + edge * 0.98, 0, 500000, 0, ""), "UTM 31N"},
      {"meridian just inside, west", Tm(0.9996, 3 - edge * 0.98, 0, 500000, 0, ""), "UTM 31N"},
      {"meridian just outside", Tm(0.9996, 3 + edge * 1.02, 0, 500000, 0, ""), "<none>"},
      {"meridian between zones", Tm(0.9996, 6, 0, 500000, 0, ""), "<none>"},
      {"scale factor not exact", Tm(0.99960001, 3, 0, 500000, 0, ""), "<none>"},
      {"latitude of origin not 0", Tm(0.9996, 3, 1e-9, 500000, 0, ""), "<none>"},
      {"false easting not exact", Tm(0.9996, 3, 0, 500000.001, 0, ""), "<none>"},
      {"false northing neither 0 nor 10000000", Tm(0.9996, 3, 0, 500000, 5000000, ""), "<none>"},
  };
  for (const Equivalence &c : cases) {
    SCOPED_TRACE(c.name);
    Parameters request(c.request);
    ASSERT_NE(request.p, nullptr);
    EXPECT_EQ(Name(library.getItemName(request.p, KTXT_T("meters"), 1, true)), c.found);
    // None of the requests has the parameters of an item in its own projection, so a plain
    // comparison finds nothing and every match above comes from an equivalence.
    EXPECT_EQ(library.getItemName(request.p, KTXT_T("meters"), 1, false), nullptr)
        << "the equivalences belong to the map";
  }
}

TEST_F(PlbLibraryTest, CopiesShareTheLibrary) {
  KprjProjectionLibrary original(T(path).c_str());
  KprjProjectionLibrary copy = original;
  EXPECT_EQ(copy.getTitle(), original.getTitle());
  EXPECT_EQ(copy.getItemProParams(0), original.getItemProParams(0));
  // Asking now builds the map for the first library, so the later count of 1 shows that the old
  // map was dropped when the record was replaced.
  EXPECT_EQ(copy.getItemCountInTheMap(), 11);

  Library other(kprj_ProjectionLibraryCreate(nullptr));
  kprj_ProjectionLibrarySetTitle(other.r, KTXT_T("Other"));
  kprj_ProjectionLibraryAddItem(other.r, kprj_ProjectionItemCreate(KTXT_T("Only"), nullptr, ParametersOf(Utm(32, 1))));
  Kprj_ProjectionLibraryRec *record = other.r;
  // Assigning a raw record replaces it for every object sharing the state, which is why copy shows
  // the new title although only original was assigned.
  original = other.r;
  other.r = nullptr;  // the object owns it now
  EXPECT_EQ(S(copy.getTitle()), "Other");
  EXPECT_EQ(static_cast<Kprj_ProjectionLibraryRec *>(copy), record);
  EXPECT_EQ(copy.getItemCountInTheMap(), 1) << "the map was rebuilt for the new library";
  Parameters utm(Utm(32, 1));
  // The item was created from parameters alone and has no units, so the request passes none
  // either.
  EXPECT_EQ(Name(copy.getItemName(utm.p, nullptr, 1, true)), "Only");

  // Release hands back the same record rather than a copy, because the object owned it, and leaves
  // both original and copy empty. The Library holder now has to free it.
  Library released(original.Release());
  EXPECT_EQ(released.r, record);
  EXPECT_EQ(copy.getItemCount(), 0);
  EXPECT_EQ(copy.getTitle(), nullptr);
  EXPECT_EQ(copy.getItemCountInTheMap(), 0);
}

TEST_F(PlbLibraryTest, ThreadsArrivingTogetherBuildOneMap) {
  std::string text = "NAME \"Many\"\n";
  constexpr int kItems = 300;
  // Zones repeat every 60 items and the hemisphere follows the parity of i, so there are 60
  // different bodies, each occurring five times. The map must still count all 300 items.
  for (int i = 0; i < kItems; ++i)
    text += "\"Item " + std::to_string(i) + "\" " + Utm(1 + i % 60, i % 2 ? 1 : -1, "\"meters\"") + "\n";
  const std::string many = folder.Write("many.plb", text);
  // Items 118, 178, 238 and 298 have the same body as item 58, so the lookup must also settle on
  // the lowest index.
  Parameters wanted(Utm(59, -1));  // first at item 58 (zone 59, an even index: south)
  // The units table is read on this thread: its one-time load is not what
  // this test is about.
  kcvt_UnitSetByName(KTXT_T("meters"), nullptr);
  for (int round = 0; round < 3; ++round) {
    // The map is built once per library, so each round needs a new object to bring the threads to
    // an unbuilt map again.
    KprjProjectionLibrary library(T(many).c_str());
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    // Both vectors have their full size before the threads start. Each thread writes only the
    // element with its own number, so no lock is needed, and the results are read after the joins.
    std::vector<int32_t> counts(kThreads);
    std::vector<std::string> names(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop variable changes while the threads
      // run; the rest is captured by reference and outlives them.
      threads.emplace_back([&, t] {
        // The latch opens when all 16 threads have arrived, so the calls that need the map start
        // as close together as possible. Odd threads count and even threads look up, which makes
        // both calls compete to build it.
        start.arrive_and_wait();
        if (t % 2) counts[t] = library.getItemCountInTheMap();
        else names[t] = Name(library.getItemName(wanted.p, KTXT_T("meters"), 1, true));
      });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      if (t % 2) EXPECT_EQ(counts[t], kItems) << "thread " << t;
      else EXPECT_EQ(names[t], "Item 58") << "thread " << t;
    }
    // A map filled twice would show up here as a count above 300.
    EXPECT_EQ(library.getItemCountInTheMap(), kItems);
  }
}

TEST(CRSItemTest, HoldsCopiesOfParametersAndUnits) {
  Parameters source(Tm(0.9996, 9, 0, 500000, 0, ""));
  std::basic_string<Ktxt_TChar> units = T("meters");
  kprj::CRSItem item(source.p, units.data());
  // Index 2 is the scale factor, written as 0.9996 by Tm. Changing it and the units text after
  // construction shows whether the item kept copies or pointers to the caller's data.
  source.p->proParams.data[2] = 1.0;
  units[0] = 'x';
  std::shared_ptr<Kprj_ProParameters> p = item.getProParameters();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p.get(), source.p);
  EXPECT_EQ(p->proParams.data[2], 0.9996);
  EXPECT_EQ(item.getProParameters().get(), p.get()) << "shared with the item";
  EXPECT_EQ(S(item.getUnits()), "meters");
  kprj::CRSItem empty(nullptr, nullptr);
  EXPECT_EQ(empty.getProParameters(), nullptr);
  EXPECT_EQ(empty.getUnits(), nullptr);
  // The parameters outlive the item.
  std::shared_ptr<Kprj_ProParameters> kept;
  {
    // A second item is given p's parameters and then destroyed, so the pointer it handed out must
    // keep its own share of them alive.
    kprj::CRSItem scoped(p.get(), nullptr);
    kept = scoped.getProParameters();
  }
  EXPECT_EQ(kept->proNumber, 9);
}

TEST_F(PlbLibraryTest, ExternalItemsAreComparedWithoutRunningTheirProgram) {
  // A program that leaves a mark when it runs, named by two external items.
  const std::string mark = folder.path() + "/ran";
  const std::string program = folder.Write("marker.sh", "#!/bin/sh\ntouch '" + mark + "'\n");
  // The script has to be executable, otherwise the absence of the mark at the end would prove
  // nothing.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // Both items use this one body, so each lookup has two equal candidates and must return First,
  // the earlier one.
  const std::string body = "{ external \"" + program + "\" \"WGS 84\" \"WGS 84\" 0 1: 2 \"meters\" }";
  const std::string file =
      folder.Write("outside.plb", "NAME \"Outside\"\n\"First\" " + body + "\n\"Second\" " + body + "\n");
  KprjProjectionLibrary library(T(file).c_str());
  Parameters request(body);
  EXPECT_EQ(Name(library.getItemName(request.p, KTXT_T("meters"), 1, true)), "First");
  EXPECT_EQ(Name(library.getItemName(request.p, KTXT_T("meters"), 1, false)), "First");
  EXPECT_EQ(Name(library.getItemName(request.p)), "First");
  // Points the search across libraries at the test's folder, which holds the fixture's zones.plb
  // as well as outside.plb.
  basalt_test::EnvGuard env("OSTRA_PROJECTION_PATH", folder.path().c_str());
  Text name;
  EXPECT_EQ(
      kprj_GetLibraryAndItemFromProParams(request.p, KTXT_T("meters"), nullptr, &name.t, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(S(name.t), "First");
  // Checked last, so it covers the map, the plain searches and the search across libraries
  // together.
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the program was started";
}

// Holders that only look share one record per file and process; an edit
// works on a copy of its own; a changed file is read again.
TEST_F(PlbLibraryTest, HoldersThatOnlyLookShareOneRecordOfTheFile) {
  // A text of the file's contents from an ordinary read, whose record is gone when the lambda
  // returns. The shared and copied records are measured against it for the rest of the test.
  const std::string plain = [&] {
    Library read(kprj_ProjectionLibraryRead(T(path).c_str(), nullptr));
    return Deep(read.r);
  }();
  // Two spellings of the file's path, as a host and the EPSG translator
  // name it.
  basalt_test::EnvGuard home("KPRJ_PLB_LIBRARY_TEST_HOME", folder.path());
  const std::string other = "$KPRJ_PLB_LIBRARY_TEST_HOME/zones.plb";
  KprjProjectionLibrary first = KprjProjectionLibrary::Shared(T(path).c_str());
  ReportHolder err;
  KprjProjectionLibrary second = KprjProjectionLibrary::Shared(T(other).c_str(), &err);
  EXPECT_EQ(err.Joined(), "");
  const Kprj_ProjectionLibraryRec *shared = first;
  ASSERT_NE(shared, nullptr);
  // Comparing addresses proves the sharing; equal contents alone would also fit two separate
  // reads.
  EXPECT_EQ(static_cast<const Kprj_ProjectionLibraryRec *>(second), shared) << "one record for both holders";
  EXPECT_EQ(Deep(shared), plain);
  EXPECT_EQ(S(shared->fileName), path) << "named as its first holder named the file";
  EXPECT_EQ(first.getItemCountInTheMap(), 11);
  EXPECT_EQ(printed.Joined(), "");

  // Own: a copy of the holder's own, equal to the shared record, which
  // stays as it was for the other holder while the copy is changed.
  KprjProjectionLibrary copyOfFirst = first;
  ASSERT_TRUE(first.Own());
  const Kprj_ProjectionLibraryRec *own = first;
  ASSERT_NE(own, shared);
  EXPECT_EQ(static_cast<const Kprj_ProjectionLibraryRec *>(copyOfFirst), own) << "copies of the object follow it";
  EXPECT_EQ(Deep(own), plain);
  EXPECT_TRUE(first.Own()) << "owning again changes nothing";
  EXPECT_EQ(static_cast<const Kprj_ProjectionLibraryRec *>(first), own);
  // The edits go through first's conversion to a record pointer, so Own has to come before them;
  // otherwise they would change the record that second still reads.
  kprj_ProjectionLibraryDeleteItem(first, KTXT_T("UTM 31N"));
  kprj_ProjectionLibrarySetTitle(first, KTXT_T("Edited"));
  EXPECT_EQ(first.getItemCount(), 10);
  EXPECT_EQ(second.getItemCount(), 11);
  EXPECT_EQ(Deep(second), plain);
  EXPECT_EQ(S(second.getTitle()), "Zones");

  // Release hands out a copy the caller owns; the shared record stays.
  KprjProjectionLibrary third = KprjProjectionLibrary::Shared(T(path).c_str());
  // The edits to first left the file alone, so a new request still gets the original shared
  // record.
  EXPECT_EQ(static_cast<const Kprj_ProjectionLibraryRec *>(third), shared);
  Library released(third.Release());
  ASSERT_NE(released.r, nullptr);
  // For a shared record Release returns a copy, unlike for an owned one, where the caller gets the
  // object's own record.
  EXPECT_NE(released.r, shared);
  EXPECT_EQ(Deep(released.r), plain);
  EXPECT_EQ(static_cast<Kprj_ProjectionLibraryRec *>(third), nullptr);
  EXPECT_EQ(Deep(second), plain);

  // Taking the shared record itself keeps sharing it: it is never freed by
  // the holder (the sanitizer build would see a double free).
  {
    KprjProjectionLibrary fourth = KprjProjectionLibrary::Shared(T(path).c_str());
    // Assigning a raw pointer normally passes ownership to the object. The shared record is the
    // exception, and the end of this block destroys fourth to test that; reading second afterwards
    // shows the record is still there.
    fourth = const_cast<Kprj_ProjectionLibraryRec *>(shared);
    EXPECT_EQ(static_cast<const Kprj_ProjectionLibraryRec *>(fourth), shared);
  }
  EXPECT_EQ(Deep(second), plain);

  // New bytes: a new record with them; the old holder keeps the old one.
  std::string changed = LibraryText() + "\"Added\" " + Utm(5, 1) + "\n";
  folder.Write("zones.plb", changed);
  KprjProjectionLibrary fresh = KprjProjectionLibrary::Shared(T(path).c_str());
  EXPECT_NE(static_cast<const Kprj_ProjectionLibraryRec *>(fresh), shared);
  EXPECT_EQ(fresh.getItemCount(), 12);
  EXPECT_EQ(Name(fresh.getItemName(11)), "Added");
  EXPECT_EQ(second.getItemCount(), 11);
  EXPECT_EQ(Deep(second), plain);
  EXPECT_EQ(printed.Joined(), "");
}

TEST_F(PlbLibraryTest, ASharedReadReportsAndPrintsAsAPlainRead) {
  // The first three files cannot be read and must give a report, while the last one is read but
  // prints a warning. Plain and shared reads have to agree on both kinds of result.
  struct Case {
    const char *name;
    std::string file;
  };
  // Moved: a datum of another spheroid, which the reader reports with a
  // warning on every read.
  const std::vector<Case> cases = {
      {"missing file", folder.path() + "/missing.plb"},
      {"syntax error", folder.Write("bad.plb", "NAME \"Bad\"\n\n\"A\" { internal }\n")},
      {"directory", folder.path()},
      {"warning",
       folder.Write("moved.plb", "NAME \"Moved\"\n\"M\" { internal 9 \"Clarke 1866\" \"WGS 84\" 0 2: 1 }\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string plainReport, plainPrinted, plainDeep;
    {
      // Collects only what this plain read prints, kept apart from the prints of the shared reads
      // below.
      PrintedReports plainPrints;
      ReportHolder err;
      Library read(kprj_ProjectionLibraryRead(T(c.file).c_str(), &err));
      plainReport = err.Joined();
      plainPrinted = plainPrints.Joined();
      plainDeep = read.r ? Deep(read.r) : "NULL";
    }
    // The second round asks for the same file again, so reports and warnings must come out on each
    // request and not just the first.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      PrintedReports sharedPrints;
      ReportHolder err;
      KprjProjectionLibrary shared = KprjProjectionLibrary::Shared(T(c.file).c_str(), &err);
      const Kprj_ProjectionLibraryRec *record = shared;
      EXPECT_EQ(record ? Deep(record) : "NULL", plainDeep);
      EXPECT_EQ(err.Joined(), plainReport);
      EXPECT_EQ(sharedPrints.Joined(), plainPrinted);
      // With a report holder a failed read returns an empty object. The same request without one
      // has to throw, as the constructor does.
      if (!record) {
        bool thrown = false;
        try {
          KprjProjectionLibrary::Shared(T(c.file).c_str());
        } catch (KerrException &e) {
          thrown = true;
          EXPECT_NE(kprj_test::Take(e).find("Error returned from klex_Parse"), std::string::npos);
        }
        EXPECT_TRUE(thrown);
      }
    }
    // Two empty texts would also be equal, so these checks make sure that each case really
    // produced the output being compared.
    if (std::string(c.name) == "warning") EXPECT_NE(plainPrinted, "") << "the case must print";
    else EXPECT_NE(plainReport, "") << "the case must fail";
  }
  // With neither a file name nor a report holder the result is an empty object, and nothing is
  // thrown.
  KprjProjectionLibrary none = KprjProjectionLibrary::Shared(nullptr, nullptr);
  EXPECT_EQ(static_cast<Kprj_ProjectionLibraryRec *>(none), nullptr);
}
