// Start-up of the projection data: lazy loading once per context, also
// from several threads, failed loads that leave the context empty, the
// report of the last failing step, and reloads.
#include "kprj/kprj_lookups.h"
#include "kprj_tables_test_support.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace kprj_tables_test;
using basalt_test::EnvGuard;
using basalt_test::TempFolder;

namespace {

#if KPRJ_TEXT_WIDE
const char kProjectionsVariable[] = "TLX_PROJECTIONS_PATH";
#else
const char kProjectionsVariable[] = "OSTRA_PROJECTIONS_PATH";
#endif

Kprj_InitData *Held() { return reinterpret_cast<Kprj_InitData *>(kint_GetInit()->words[5]); }

// Every test starts and ends with a context that holds no projection data.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() { Clear(); }
  ~StartupTest() override { Clear(); }
  static void Clear() {
    Kprj_InitData *data = Held();
    kint_GetInit()->words[5] = 0;
    kprj_InitDataFree(&data);
  }
};

TEST_F(StartupTest, TheFirstCallLoadsAndTheNextFindsTheData) {
  ASSERT_EQ(Held(), nullptr);
  Report err;
  const Kprj_Query *utm = kprj_QueryByName(nullptr, KTXT_T("UTM"), &err);
  ASSERT_NE(utm, nullptr) << err.Text();
  Kprj_InitData *loaded = Held();
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded->spheroidTable, nullptr);
  EXPECT_NE(loaded->spTable, nullptr);
  EXPECT_NE(loaded->dictionary, nullptr);
  EXPECT_EQ(kprj_QueryByName(nullptr, KTXT_T("UTM"), &err), utm);
  EXPECT_EQ(Held(), loaded);
}

TEST_F(StartupTest, ThreadsArrivingTogetherLoadOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const Kprj_Query *> found(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      found[t] = kprj_QueryByNumber(nullptr, 9, nullptr);
    });
  }
  for (auto &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(found[t], nullptr);
    EXPECT_EQ(found[t], found[0]);
  }
  EXPECT_EQ(Held()->queryTable->next->next->next, found[0]);
}

TEST_F(StartupTest, ARejectedQueryTableLeavesTheContextEmptyAndTheNextCallTriesAgain) {
  TempFolder dir("kprj-startup");
  dir.Write("mapprojections.dat", "\"Broken\" { internal }");
  dir.Write("sptable.tab", "");
  EnvGuard path(kProjectionsVariable, dir.path());
  PrintedReports printed;
  Report err;
  EXPECT_EQ(kprj_QueryByName(nullptr, KTXT_T("Broken"), &err), nullptr);
  ASSERT_NE(err.r, nullptr);
  std::vector<std::string> chain;
  for (const Kerr_ErrorReport *r = err.r; r; r = r->cause)
    chain.push_back(S(r->function) + " " + std::to_string(r->number) + " " + S(r->message));
  ASSERT_GE(chain.size(), 5u);
  EXPECT_EQ(chain[0], "kprj_QueryByName 8030 kprj_Init failed");
  EXPECT_EQ(chain[1], "kprj_Init 832 Failed to initialize toolkit");
  EXPECT_EQ(chain[2], "InternalInit 761 Error returned from kprj_InitProjectionData");
  EXPECT_EQ(chain[3], "kprj_InitProjectionData 2 Error returned from kprj_QueryTableRead");
  EXPECT_EQ(chain[4], "kprj_QueryTableRead 1 Error returned from kprj_QueryTableParse");
  EXPECT_EQ(Held(), nullptr);
  dir.Write("mapprojections.dat", "\"Mended\" { internal 3 }");
  Report again;
  EXPECT_NE(kprj_QueryByName(nullptr, KTXT_T("Mended"), &again), nullptr) << again.Text();
  EXPECT_NE(Held(), nullptr);
}

// Creating parameters by name looks up "Clarke 1866" as a best effort: a
// table without it gives parameters without that spheroid, no report, and
// frees the lookups' reports (the leak checker sees any that is lost).
TEST_F(StartupTest, ParametersByNameWithoutTheDefaultSpheroidLoseNoReport) {
  TempFolder dir("kprj-startup");
  dir.Write("mapprojections.dat", "\"Mended\" { internal 3 }");
  dir.Write("sptable.tab", "");
  dir.Write("spheroid.tab", "\"Sample Spheroid\" {\n    99 6378137 6356752\n}\n");
  EnvGuard path(kProjectionsVariable, dir.path());
  EnvGuard datums("OSTRA_DATUMS_PATH", dir.path());
  Report err;
  Kprj_ProParameters *p = kprj_ProParametersCreateByName(KTXT_T("Mended"), &err);
  ASSERT_NE(p, nullptr) << err.Text();
  EXPECT_EQ(err.r, nullptr) << err.Text();
  EXPECT_EQ(p->proNumber, 3);
  EXPECT_EQ(p->proSpheroid->sphereName.count, 0);
  kprj_ProParametersFree(&p);
}

TEST_F(StartupTest, OnlyTheLastFailingStepIsReturnedAndTheEarlierOneIsPrinted) {
  TempFolder dir("kprj-startup");
  dir.Write("mapprojections.dat", "\"Broken\" { internal }");
  dir.Write("sptable.tab", "\"S\" { \"Z\" 1 nad83 1 2 3 }");
  EnvGuard path(kProjectionsVariable, dir.path());
  PrintedReports printed;
  Report err;
  Kprj_InitData *data = kprj_InitProjectionData(nullptr, nullptr, nullptr, &err);
  ASSERT_NE(data, nullptr);  // returned although steps failed
  ASSERT_NE(err.r, nullptr);
  EXPECT_EQ(err.r->number, 4);
  EXPECT_EQ(S(err.r->message), "Error returned from kprj_SPTableRead");
  EXPECT_NE(printed.Joined().find("Error returned from kprj_QueryTableRead"), std::string::npos) << printed.Joined();
  EXPECT_NE(data->dictionary, nullptr);
  kprj_InitDataFree(&data);
  EXPECT_EQ(data, nullptr);
  kprj_InitDataFree(&data);  // NULL does nothing
  kprj_InitDataFree(nullptr);
}

TEST_F(StartupTest, AReloadReplacesTheRecord) {
  TempFolder dir("kprj-startup");
  dir.Write("mapprojections.dat", "\"First\" { internal 3 }");
  dir.Write("sptable.tab", "");
  EnvGuard path(kProjectionsVariable, dir.path());
  Report err;
  ASSERT_NE(kprj_QueryByName(nullptr, KTXT_T("First"), &err), nullptr) << err.Text();
  dir.Write("mapprojections.dat", "\"Second\" { internal 3 }");
  kprj_Init(nullptr, &err);  // the current context
  ASSERT_EQ(err.r, nullptr) << err.Text();
  kprj_Init(kint_GetInit(), &err);
  ASSERT_EQ(err.r, nullptr) << err.Text();
  EXPECT_EQ(kprj_QueryByName(nullptr, KTXT_T("First"), &err), nullptr);
  EXPECT_NE(kprj_QueryByName(nullptr, KTXT_T("Second"), &err), nullptr);
  // The spheroid tables were read again and hold each spheroid once.
  int wgs = 0;
  for (const Kprj_SpheroidTableEntry *e = Held()->spheroidTable; e; e = e->next) wgs += S(e->name) == "WGS 84";
  EXPECT_EQ(wgs, 1);
}

// The spheroid entries are shared by every context's projection data: a
// second context whose start-up fails after the spheroid tables were read
// frees its half-loaded data, and the first context's entries stay whole.
TEST_F(StartupTest, AFailedStartupOfASecondContextLeavesTheFirstContextsSpheroidsWhole) {
  Report err;
  const Kprj_SpheroidTableEntry *wgs = kprj_SpheroidEntryByName(nullptr, KTXT_T("WGS 84"), &err);
  ASSERT_NE(wgs, nullptr) << err.Text();
  const double a = wgs->a;
  {
    TempFolder dir("kprj-startup");
    dir.Write("mapprojections.dat", "\"Only\" { internal 3 }");
    dir.Write("sptable.tab", "\"S\" {");  // fails after the spheroid tables were read
    EnvGuard path(kProjectionsVariable, dir.path());
    KINT_INITTOOLKITDATA second{};
    PrintedReports printed;
    Report failed;
    kprj_Init(&second, &failed);
    ASSERT_NE(failed.r, nullptr);
    EXPECT_EQ(second.words[5], 0);
    // A second context that loads and is freed again leaves them whole too.
    dir.Write("sptable.tab", "");
    Report loaded;
    kprj_Init(&second, &loaded);
    ASSERT_EQ(loaded.r, nullptr) << loaded.Text();
    auto *data = reinterpret_cast<Kprj_InitData *>(second.words[5]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->spheroidTable, Held()->spheroidTable);
    second.words[5] = 0;
    kprj_InitDataFree(&data);
  }
  Report again;
  EXPECT_EQ(kprj_SpheroidEntryByName(nullptr, KTXT_T("WGS 84"), &again), wgs) << again.Text();
  EXPECT_EQ(wgs->a, a);
  EXPECT_EQ(kprj_SpheroidEntryByName(nullptr, KTXT_T("WGS84"), &again), wgs) << again.Text();
  EXPECT_EQ(kprj_SpheroidNumberByName(nullptr, KTXT_T("WGS 84"), &again), 12) << again.Text();
  EXPECT_EQ(kprj::KprjSpheroidTableMap::Instance().Find(KprjString(KTXT_T("WGS 84"))), wgs);
}

// Freeing the last projection data that holds the spheroid entries takes
// them out of the map, so the map never holds an entry of freed data.
TEST_F(StartupTest, FreeingTheLastDataThatHoldsTheSpheroidsEmptiesTheMap) {
  Report err;
  ASSERT_NE(kprj_SpheroidEntryByName(nullptr, KTXT_T("WGS 84"), &err), nullptr) << err.Text();
  auto &map = kprj::KprjSpheroidTableMap::Instance();
  EXPECT_NE(map.Find(KprjString(KTXT_T("WGS 84"))), nullptr);
  Kprj_InitData *other = kprj_InitProjectionData(nullptr, nullptr, nullptr, &err);
  ASSERT_NE(other, nullptr) << err.Text();
  Clear();  // the context's data goes; the other record still holds the entries
  ASSERT_NE(map.Find(KprjString(KTXT_T("WGS 84"))), nullptr);
  EXPECT_EQ(other->spheroidTable, map.GetSpheroidTableEntryList());
  kprj_InitDataFree(&other);
  EXPECT_EQ(map.Find(KprjString(KTXT_T("WGS 84"))), nullptr);
  EXPECT_EQ(map.size(), 0u);
}

// A spheroid lookup after the context's data was freed with
// kprj_InitDataFree loads the data anew and never walks the freed entries
// (under AddressSanitizer a read of them fails the test program), whether
// the lookup goes by name, by number or through a datum.
TEST_F(StartupTest, SpheroidLookupsAfterTheDataIsFreedLoadItAnew) {
  struct Lookup {
    const char *name;
    std::function<double(Kerr_ErrorReport **)> semiMajorAxis;
  } lookups[] = {
      {"entry by name",
       [](Kerr_ErrorReport **e) {
         const Kprj_SpheroidTableEntry *s = kprj_SpheroidEntryByName(nullptr, KTXT_T("WGS 84"), e);
         return s ? s->a : 0.0;
       }},
      {"number by name",
       [](Kerr_ErrorReport **e) {
         return kprj_SpheroidNumberByName(nullptr, KTXT_T("WGS 84"), e) == 12 ? 6378137.0 : 0.0;
       }},
      {"the map",
       [](Kerr_ErrorReport **e) {
         kprj_SpheroidEntryByName(nullptr, KTXT_T("WGS 84"), e);  // loads
         const Kprj_SpheroidTableEntry *s = kprj::KprjSpheroidTableMap::Instance().Find(KprjString(KTXT_T("WGS 84")));
         return s ? s->a : 0.0;
       }},
  };
  for (const Lookup &l : lookups) {
    SCOPED_TRACE(l.name);
    for (int round = 0; round < 3; ++round) {
      Report err;
      EXPECT_EQ(l.semiMajorAxis(&err), 6378137.0) << err.Text();
      ASSERT_NE(Held(), nullptr);
      Clear();  // frees the context's data, the last holder of the entries
      EXPECT_EQ(kprj::KprjSpheroidTableMap::Instance().size(), 0u);
    }
  }
}

TEST_F(StartupTest, TheStartupVariantsReportAsTheirEntryPointsName) {
  TempFolder dir("kprj-startup");
  dir.Write("mapprojections.dat", "\"Broken\" {");
  EnvGuard path(kProjectionsVariable, dir.path());
  struct Case {
    const char *name;
    std::function<void(Kerr_ErrorReport **)> call;
    std::string first;
  } cases[] = {
      {"strict", [](Kerr_ErrorReport **e) { kprj_QueryByNumber(nullptr, 1, e); },
       "kprj_QueryByNumber 2 Error returned from kprj_Init"},
      {"strict, other texts", [](Kerr_ErrorReport **e) { kprj_Pro7xNumber(nullptr, nullptr, e); },
       "kprj_Pro7xNumber 8280 kprj_Init failed"},
      {"strict, current context", [](Kerr_ErrorReport **e) { kprj_DatumExist(KTXT_T("WGS 84"), e); },
       "kprj_DatumExist 2 Error returned from kprj_Init"},
      // Lenient: the tables count as empty and the entry point's own failure is reported.
      {"lenient", [](Kerr_ErrorReport **e) { kprj_ProParametersCreateByName(KTXT_T("UTM"), e); },
       "kprj_ProParametersCreateByName 1 Invalid Projection Name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report err;
    c.call(&err);
    ASSERT_NE(err.r, nullptr);
    EXPECT_EQ(S(err.r->function) + " " + std::to_string(err.r->number) + " " + S(err.r->message), c.first);
    EXPECT_EQ(Held(), nullptr);
  }
}

}  // namespace
