// The datum sweep of the generated CRS data (crsdata_sweep.h) with PROJ
// as the oracle: PROJ's geographic 2D systems with an area of use and a
// seeded sample of 300 projected systems across all methods, each item of
// epsg.plb taken to WGS 84 through the library's own objects.
//
// - No item shifts by nothing where PROJ moves its points by more than its
//   transformation's accuracy plus 1 m.
// - Where PROJ can run the transformation the item's datum names, the two
//   agree to 5 cm.
// - An item whose datum has no known transformation is refused with a
//   report, never passed through unshifted.
// - Every NAD27, NAD83 and NAD83(HARN) item makes its projection object and
//   reaches WGS 84 without NADCON grids.
// The table by datum family is printed (kprj_crsdata_sweep prints the same).
#include "crsdata_sweep.h"
#include "kprj_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace {

using crsdata_sweep::ItemResult;

struct Swept {
  std::vector<ItemResult> results;
  std::vector<std::pair<long, std::string>> left;  // codes without an item, and why
  std::string failure;
};

const Swept &Results() {
  static const Swept swept = [] {
    Swept s;
    crsdata_sweep::Sweep sweep(KPRJ_CRSDATA_FILES "/epsg.plb");
    if (!sweep.failure().empty()) return s.failure = sweep.failure(), s;
    for (long code : sweep.Codes(300, 104)) {
      ItemResult r;
      std::string why;
      if (sweep.Run(code, r, why)) s.results.push_back(r);
      else s.left.emplace_back(code, why);
    }
    std::cout << crsdata_sweep::Table(s.results);
    return s;
  }();
  return swept;
}

bool IsNorthAmerican(const ItemResult &r) {
  return r.family == "North American Datum 1927" || r.family == "North American Datum 1983" ||
         r.family == "NAD83 (High Accuracy Reference Network)";
}

class CrsDataSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library's tables: the generated ones, with proj-data's NTv2
    // grids on the datum path.
    kprj_test::UseShippedTables(KPRJ_CRSDATA_TABLES, KPRJ_CRSDATA_FILES, KPRJ_PROJ_DATA, KPRJ_UNITS_ETC, KPRJ_PE_LIB);
  }
};

// The sweep itself ran over hundreds of items; every code it left out is
// one PROJ gives no area of use or the generator wrote no item for.
TEST_F(CrsDataSweepTest, SweepsTheDatabase) {
  const Swept &s = Results();
  ASSERT_EQ(s.failure, "");
  EXPECT_GT(s.results.size(), 600u);
  for (const auto &[code, why] : s.left)
    EXPECT_TRUE(why == "no area of use" || why.rfind("no item", 0) == 0) << code << ": " << why;
}

TEST_F(CrsDataSweepTest, NoItemShiftsByNothingWherePROJMoves) {
  for (const ItemResult &r : Results().results) {
    if (r.unknown) continue;  // held by the next test
    EXPECT_FALSE(r.silent) << r.name << " on " << r.datum << " (" << r.family << "): ours moves " << r.ourShift
                           << " m, PROJ " << r.projShift << " m, accuracy " << r.accuracy;
  }
}

// No item other than WGS 84's rests on its spheroid's own datum (the
// spheroid alone, no shift): its datum carries PROJ's transformation or is
// marked as having none.
TEST_F(CrsDataSweepTest, NoItemRestsOnASpheroidAlone) {
  for (const ItemResult &r : Results().results)
    if (r.datum == r.spheroid) {
      EXPECT_EQ(r.datum, "WGS 84") << r.name << " (" << r.family << ")";
    }
}

TEST_F(CrsDataSweepTest, ADatumWithoutTransformationIsRefused) {
  for (const ItemResult &r : Results().results) {
    if (!r.unknown) continue;
    EXPECT_EQ(r.verdict, "refused") << r.name << " on " << r.datum << ": ours moves " << r.ourShift << " m";
    EXPECT_NE(r.refused.find("No transformation to WGS 84 is known for datum " + r.datum), std::string::npos)
        << r.name << ": " << r.refused;
  }
}

TEST_F(CrsDataSweepTest, TheSameTransformationAgreesTo5cm) {
  int compared = 0;
  for (const ItemResult &r : Results().results) {
    if (r.vsSame < 0) continue;
    ++compared;
    EXPECT_LE(r.vsSame, crsdata_sweep::kAgree) << r.name << " on " << r.datum << " (" << r.description << "; "
                                               << r.vsChoice << " m from PROJ's choice " << r.choice << ")";
  }
  EXPECT_GT(compared, 400);
}

// An item that disagrees with PROJ does so where PROJ's choice at the point
// is another transformation than the one the item carries (PROJ chooses
// per point among regional transformations; the item carries the one PROJ
// chooses for the item's whole area, held to 5 cm above). An item on its
// own transformation that still disagrees is a fault.
TEST_F(CrsDataSweepTest, DisagreementsAreWherePROJChoosesAnotherTransformation) {
  for (const ItemResult &r : Results().results) {
    if (r.verdict != "disagree") continue;
    EXPECT_FALSE(r.choiceIsOwn) << r.name << " on " << r.datum << " (" << r.description << "): " << r.vsChoice
                                << " m from PROJ running the same " << r.choice;
    EXPECT_NE(r.choice, "") << r.name;
  }
}

TEST_F(CrsDataSweepTest, NorthAmericanItemsWorkWithoutGrids) {
  int seen = 0;
  for (const ItemResult &r : Results().results) {
    if (!IsNorthAmerican(r)) continue;
    ++seen;
    EXPECT_EQ(r.refused, "") << r.name;
    EXPECT_GT(r.points, 0) << r.name;
    if (r.verdict == "disagree") {
      EXPECT_FALSE(r.choiceIsOwn) << r.name << " " << r.vsChoice << " m from PROJ's " << r.choice;
    }
  }
  EXPECT_GT(seen, 10);
}

}  // namespace
