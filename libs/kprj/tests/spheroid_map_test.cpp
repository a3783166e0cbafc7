// The process-wide spheroid table map: merging spheroid tables, the datum
// associations and their messages, the chained list, removal, and reading
// every spheroid table of the datum search path.
#include "kprj_tables_test_support.h"

#include "kmsc.h"
#include "kstr.h"

#include <atomic>
#include <thread>

using namespace kprj_tables_test;
using basalt_test::EnvGuard;
using basalt_test::TempFolder;

namespace {

// Every test starts and ends with an empty map.
class SpheroidMapTest : public ::testing::Test {
 protected:
  SpheroidMapTest() { Empty(); }
  ~SpheroidMapTest() override { Empty(); }
  // Frees the whole chain through the public free function, which also takes the entries out of
  // the map, so no separate reset is needed. On an empty map the list is null, and the free call
  // gets the address of a null pointer.
  static void Empty() {
    Kprj_SpheroidTableEntry *list = Map().GetSpheroidTableEntryList();
    kprj_SpheroidTableEntryFree(&list);
  }
  static kprj::KprjSpheroidTableMap &Map() { return kprj::KprjSpheroidTableMap::Instance(); }
  // Parsing merges the text into the shared map and returns the head of the map's own chain, so
  // callers may ignore the result and must not free it while they still use the map. A refused
  // datum association is only printed; it leaves err empty and passes the check here.
  Kprj_SpheroidTableEntry *Read(const std::string &file, const std::string &text) {
    Report err;
    Kprj_SpheroidTableEntry *list = kprj_SpheroidTableParse(nullptr, T(m_dir.Write(file, text)).c_str(), &err);
    EXPECT_EQ(err.r, nullptr) << err.Text();
    return list;
  }
  // A null entry gives an empty vector, the same as an entry without datums.
  static std::vector<std::string> DatumNames(const Kprj_SpheroidTableEntry *e) {
    std::vector<std::string> names;
    for (const Kprj_DatumTableEntry *d = e ? e->datums : nullptr; d; d = d->next) names.push_back(S(d->name));
    return names;
  }
  // The alias array may be null, so it is tested on each round before its count is read.
  static std::vector<std::string> Aliases(const Kprj_SpheroidTableEntry *e) {
    std::vector<std::string> names;
    for (int32_t i = 0; e && e->aliases && i < e->aliases->count; ++i) names.push_back(S(e->aliases->strings[i]));
    return names;
  }
  TempFolder m_dir{"kprj-map"};
};

TEST_F(SpheroidMapTest, MergingTwoFilesKeepsTheFirstAxesAndAddsNewDatumsAndAliasesOnce) {
  // An entry holds its number and two axes, then datums given either by seven numbers or by a
  // grid. "Shared D" becomes associated with "Owner" here, which the second file runs into.
  Read("spheroid1.tab",
       "\"Merge\" alias \"M1\" { 5 100 90 \"Merge D1\" 1 0 0 0 0 0 0 }\n"
       "\"Owner\" { 6 200 190 \"Shared D\" grid \"g\" }\n");
  PrintedReports printed;
  // "Merge" now comes with 7, 300 and 290, which must lose to 5, 100 and 90. Its "Merge D1" is a
  // duplicate, "Merge D2" is new and "Shared D" belongs to "Owner". The aliases stand without the
  // "alias" keyword, a spelling the parser also accepts.
  Read("spheroid2.tab",
       "\"Merge\" \"M1\" \"M2\" { 7 300 290 \"Merge D1\" 2 0 0 0 0 0 0  \"Merge D2\" grid \"h\" \"Shared D\" 3 0 0 0 0 "
       "0 0 }\n"
       "\"Other\" { 8 400 390 \"Shared D\" grid \"x\" }\n");
  const Kprj_SpheroidTableEntry *merge = Map().Find(T("Merge"));
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->number, 5);
  EXPECT_EQ(merge->a, 100.0);
  EXPECT_EQ(merge->b, 90.0);
  // "Shared D" is left out: a spheroid already in the map gains no datum that is associated with
  // another one.
  EXPECT_EQ(DatumNames(merge), (std::vector<std::string>{"Merge D1", "Merge D2"}));
  EXPECT_EQ(merge->datums->params[0], 1.0);  // the first file's datum stays
  EXPECT_EQ(Aliases(merge), (std::vector<std::string>{"M1", "M2"}));
  // A new spheroid keeps a datum another spheroid owns; the association stays.
  const Kprj_SpheroidTableEntry *other = Map().Find(T("Other"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(DatumNames(other), (std::vector<std::string>{"Shared D"}));
  EXPECT_NE(
      printed.Joined().find("1 The datum Shared D is already associated with Owner; association with Other failed"),
      std::string::npos)
      << printed.Joined();
  // Four definitions were read, but the two of "Merge" share one entry.
  EXPECT_EQ(Map().size(), 3u);
}

TEST_F(SpheroidMapTest, ASpheroidFirstWithoutDatumsEndsWithTheLaterDatums) {
  Read("spheroidA.tab", "\"Late\" { 1 10 9 }\n");
  EXPECT_TRUE(DatumNames(Map().Find(T("Late"))).empty());
  // The entry's datum list is still null at this point, so the merge has to start a list rather
  // than extend one. The axes 20 and 19 are dropped.
  Read("spheroidB.tab", "\"Late\" { 2 20 19 \"Late D\" grid \"g\" }\n");
  const Kprj_SpheroidTableEntry *late = Map().Find(T("Late"));
  EXPECT_EQ(DatumNames(late), (std::vector<std::string>{"Late D"}));
  EXPECT_EQ(late->a, 10.0);
}

TEST_F(SpheroidMapTest, RereadingATableHoldsNothingTwice) {
  const std::string text = "\"Again\" alias \"A1\" { 1 10 9 \"Again D\" grid \"g\" }\n";
  Read("spheroid.tab", text);
  Read("spheroid.tab", text);
  const Kprj_SpheroidTableEntry *e = Map().Find(T("Again"));
  EXPECT_EQ(DatumNames(e), (std::vector<std::string>{"Again D"}));
  EXPECT_EQ(Aliases(e), (std::vector<std::string>{"A1"}));
  EXPECT_EQ(Map().size(), 1u);
}

TEST_F(SpheroidMapTest, ItemFindAndTheChainedList) {
  Kprj_SpheroidTableEntry *list = Read("spheroid.tab", "\"One\" { 1 1 1 } \"Two\" { 2 2 2 } \"Three\" { 3 3 3 }");
  ASSERT_EQ(Map().size(), 3u);
  int n = 0;
  for (const Kprj_SpheroidTableEntry *e = list; e; e = e->next) ++n;
  EXPECT_EQ(n, 3);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(Map().Item(i), nullptr);
  // An index equal to the size gives null rather than an exception.
  EXPECT_EQ(Map().Item(3), nullptr);
  // A head handed out earlier reaches the entries added since.
  Read("spheroid2.tab", "\"Four\" { 4 4 4 } \"Five\" { 5 5 5 } \"FOUR\" { 6 6 6 }");
  n = 0;
  // The limit of 10 ends the walk if the chain ever loops, so such an error fails the count
  // instead of hanging the test.
  for (const Kprj_SpheroidTableEntry *e = list; e && n < 10; e = e->next) ++n;
  // 3 + 2 = 5: "FOUR" joins "Four" without regard to case, while Find below does tell "two" from
  // "Two".
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Map().GetSpheroidTableEntryList(), list);
  ASSERT_TRUE(Map().Remove(Map().Find(T("Four"))));
  ASSERT_TRUE(Map().Remove(Map().Find(T("Five"))));
  EXPECT_EQ(Map().Find(T("two")), nullptr);
  KprjString name = T("Two");
  // Find gets a modifiable string and then a const view of it; both must reach the same entry.
  EXPECT_EQ(Map().Find(name), Map().Find(static_cast<const KprjString &>(name)));
  // Removal unlinks the entry, so a later walk never follows a freed link.
  ASSERT_TRUE(Map().Remove(Map().Find(T("Two"))));
  EXPECT_EQ(Map().size(), 2u);
  n = 0;
  for (const Kprj_SpheroidTableEntry *e = Map().Item(0); e && n < 10; e = e->next) ++n;
  // Item(0) need not be the head of the chain, so this walk may see fewer than both entries. The
  // walk from the list head below must see exactly two.
  EXPECT_LE(n, 2);
  list = Map().GetSpheroidTableEntryList();
  n = 0;
  for (const Kprj_SpheroidTableEntry *e = list; e && n < 10; e = e->next) ++n;
  EXPECT_EQ(n, 2);
  // Freeing the chain must also empty the map; the fixture's Empty depends on this.
  kprj_SpheroidTableEntryFree(&list);
  EXPECT_EQ(Map().size(), 0u);
  EXPECT_EQ(Map().GetSpheroidTableEntryList(), nullptr);
}

TEST_F(SpheroidMapTest, RemoveFreesOnlyTheHeldEntryAndDropsItsAssociations) {
  Read("spheroid.tab", "\"Held\" { 1 1 1 \"Held D\" grid \"g\" }");
  Kprj_SpheroidTableEntry *stranger = kprj_SpheroidTableEntryCreate(nullptr);
  stranger->name = kstr_Duplicate(KTXT_T("Held"));
  // Remove goes by the entry's address, not its name. On false the map has taken nothing over, and
  // the caller still owns the entry.
  EXPECT_FALSE(Map().Remove(stranger));
  kprj_SpheroidTableEntryFree(&stranger);  // not the map's: freed here
  EXPECT_EQ(Map().size(), 1u);
  ASSERT_TRUE(Map().Remove(Map().Find(T("Held"))));
  // The datum name is free again for another spheroid.
  PrintedReports printed;
  Read("spheroid2.tab", "\"New Owner\" { 1 1 1 \"Held D\" grid \"g\" }");
  EXPECT_EQ(printed.Joined().find("already associated"), std::string::npos) << printed.Joined();
}

// A datum two spheroids list is associated with the first; removing that
// spheroid frees the name although the second still lists the datum, and
// an entry added through Add is the map's own copy, the caller's entry
// keeping its name and giving up its datums.
TEST_F(SpheroidMapTest, AnAssociationGoesWithTheSpheroidItNames) {
  Read("spheroid.tab", "\"Owner\" { 1 1 1 \"Both D\" grid \"g\" } \"Second\" { 2 2 2 \"Both D\" grid \"h\" }");
  ASSERT_TRUE(Map().Remove(Map().Find(T("Owner"))));
  EXPECT_EQ(DatumNames(Map().Find(T("Second"))), (std::vector<std::string>{"Both D"}));
  // Created after the first read, whose message about "Second" would otherwise spoil the check
  // that nothing is "already associated".
  PrintedReports printed;
  Kprj_SpheroidTableEntry *given = kprj_SpheroidTableEntryCreate(nullptr);
  given->name = kstr_Duplicate(KTXT_T("Third"));
  given->number = 3;
  // Add hands this block over to the map's entry, so it comes from the library's heap like the
  // datums the parser makes.
  given->datums = static_cast<Kprj_DatumTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_DatumTableEntry)));
  given->datums->name = kstr_Duplicate(KTXT_T("Both D"));
  Map().Add(given);
  EXPECT_EQ(S(given->name), "Third");
  EXPECT_EQ(given->datums, nullptr);
  const Kprj_SpheroidTableEntry *third = Map().Find(T("Third"));
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third, given);
  // Freed before the remaining checks on the map's entry, which must not depend on the caller's
  // memory.
  kprj_SpheroidTableEntryFree(&given);
  EXPECT_EQ(third->number, 3);
  EXPECT_EQ(DatumNames(third), (std::vector<std::string>{"Both D"}));
  EXPECT_EQ(printed.Joined().find("already associated"), std::string::npos) << printed.Joined();
  // The datum is now the third's: the second's removal leaves it so.
  ASSERT_TRUE(Map().Remove(Map().Find(T("Second"))));
  Read("spheroid2.tab", "\"Fourth\" { 4 4 4 \"Both D\" grid \"i\" }");
  EXPECT_NE(
      printed.Joined().find("1 The datum Both D is already associated with Third; association with Fourth failed"),
      std::string::npos)
      << printed.Joined();
}

TEST_F(SpheroidMapTest, AddOfNullThrows) {
  // Caught by hand because the message is checked as well as the throw.
  try {
    Map().Add(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    EXPECT_NE(kprj_test::Take(e).find("NULL input spheroid entry"), std::string::npos);
  }
}

TEST_F(SpheroidMapTest, ConcurrentMergesOfManyNames) {
  constexpr int kThreads = 8, kPerThread = 50;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop variable changes while the threads
    // run.
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every thread also merges one common spheroid.
        for (const std::string &name : {std::string("Common"), "S" + std::to_string(t) + "_" + std::to_string(i)}) {
          Kprj_SpheroidTableEntry *e = kprj_SpheroidTableEntryCreate(nullptr);
          e->name = kstr_Duplicate(T(name).c_str());
          e->a = 1;
          auto *d = static_cast<Kprj_DatumTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_DatumTableEntry)));
          // The thread number keeps the datums of "Common" apart: "Common D0" to "Common D7", each
          // offered 50 times by its own thread.
          d->name = kstr_Duplicate(T(name + " D" + std::to_string(t)).c_str());
          d->type = KPRJ_DATUM_GRID;
          e->datums = d;
          kprj::KprjSpheroidTableMap::Instance().Add(e);
          kprj_SpheroidTableEntryFree(&e);
        }
      }
    });
  }
  for (auto &t : threads) t.join();
  // 8 * 50 = 400 names of their own plus "Common" make 401.
  EXPECT_EQ(Map().size(), static_cast<size_t>(kThreads * kPerThread + 1));
  // A lost update would leave fewer than eight datums, a repeated one more.
  EXPECT_EQ(DatumNames(Map().Find(T("Common"))).size(), static_cast<size_t>(kThreads));
}

TEST_F(SpheroidMapTest, TheDefaultTablesAreEveryMatchingFileOfTheDatumPathInNameOrder) {
  TempFolder first("kprj-map-a"), second("kprj-map-b");
  // Within a folder "Spheroid_a.tab" comes before "spheroid_b.tab"; the
  // other names do not match.
  first.Write("spheroid_b.tab", "\"Order\" { 2 20 19 \"Order B\" grid \"g\" }");
  // Written after "spheroid_b.tab", so creation order differs from the name order expected below.
  first.Write("Spheroid_a.tab", "\"Order\" { 1 10 9 \"Order A\" grid \"g\" }");
  first.Write("SPHEROID_c.tab", "\"Not Read\" { 1 1 1 }");
  first.Write("spheroid_d.TAB", "\"Not Read\" { 1 1 1 }");
  first.Write("myspheroid.tab", "\"Not Read\" { 1 1 1 }");
  // One axis is missing, so this file fails to parse; the failure is printed and the other tables
  // are still read.
  first.Write("spheroid_e.tab", "\"Broken\" { 1 1 }");
  second.Write("spheroid.tab", "\"Order\" { 3 30 29 \"Order C\" grid \"g\" } \"Second\" { 4 4 4 }");
  EnvGuard path("OSTRA_DATUMS_PATH", first.path() + ";" + second.path());
  PrintedReports printed;
  Report err;
  // A null file name selects the tables of the datum path.
  Kprj_SpheroidTableEntry *list = kprj_SpheroidTableParse(nullptr, nullptr, &err);
  ASSERT_EQ(err.r, nullptr) << err.Text();
  ASSERT_NE(list, nullptr);
  const Kprj_SpheroidTableEntry *order = Map().Find(T("Order"));
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->number, 1);
  // Folders are taken in path order before names: "spheroid.tab" sorts ahead of "spheroid_b.tab",
  // yet its "Order C" comes last because its folder is second.
  EXPECT_EQ(DatumNames(order), (std::vector<std::string>{"Order A", "Order B", "Order C"}));
  EXPECT_NE(Map().Find(T("Second")), nullptr);
  EXPECT_EQ(Map().Find(T("Not Read")), nullptr);
  EXPECT_NE(printed.Joined().find("Failed to parse"), std::string::npos);
  EXPECT_NE(printed.Joined().find("spheroid_e.tab"), std::string::npos);
}

}  // namespace
