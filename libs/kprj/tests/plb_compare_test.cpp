// Comparing the parameter records of projection library items after a
// write and a read: an item keeps its values also when its projection has
// no query in the table (Polyconic has none in these tables), so it still
// compares equal to the record it was written from and to its own copy.
#include "plb_test_support.h"

#include "kprj/kprj_projection.h"

#include <cmath>

using namespace plb_test;

namespace {

struct Case {
  const char *name;
  const char *item;
  std::vector<double> values;  // after the write and the read
  bool compared;               // a native kind that kprj_ProParametersEqual2 builds
};

TEST(PlbCompareTest, ItemsKeepTheirValuesOnAWriteAndReadAndCompareEqual) {
  const double lon = -1.5707963267948966, lat = 0.52359877559829882;
  const std::vector<Case> cases = {
      {"polyconic, no query, last value 0",
       "{ INTERNAL 7 \"WGS 84\" \"WGS 84\" 0 4: -1.5707963267948966 5: 0.52359877559829882 6: 500000 7: 0 \"meters\" }",
       {0, 0, 0, 0, lon, lat, 500000, 0},
       true},
      {"polyconic, no query, negative zero",
       "{ INTERNAL 7 \"GRS 1980\" \"NAD83\" 0 4: -0.0 5: 0.52359877559829882 6: 0 7: 0 }",
       {0, 0, 0, 0, -0.0, lat, 0, 0},
       true},
      {"state plane", "{ INTERNAL 2 \"Clarke 1866\" \"NAD27\" 101 \"meters\" }", {1}, true},
      {"state plane, NAD83", "{ INTERNAL 2 \"GRS 1980\" \"NAD83\" 101 0: 2 \"feet\" }", {2}, true},
      {"transverse mercator, query",
       "{ INTERNAL 9 \"WGS 84\" \"WGS 84\" 0 2: 0.9996 6: 500000 7: 0 }",
       {0, 0, 0.9996, 0, 0, 0, 500000, 0},
       true},
      {"no native kind, no query", "{ INTERNAL 77 \"WGS 84\" \"WGS 84\" 0 1: 2 3: 0 }", {0, 2, 0, 0}, false},
      {"unknown program", "{ EXTERNAL \"nowhere\" \"WGS 84\" \"WGS 84\" 0 2: -3 }", {0, 0, -3}, true},
      {"no values", "{ INTERNAL 77 \"WGS 84\" \"WGS 84\" 0 }", {0}, false},
  };
  TempFolder folder("kprj-plb-compare");
  PrintedReports printed;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    Library library(ReadText(folder, "in.plb", std::string("NAME \"Compared\"\n\"Item\" ") + c.item + "\n", err));
    ASSERT_NE(library.r, nullptr) << err.Joined();
    ASSERT_EQ(kprj_ProjectionLibraryWrite(library.r, T(folder.path() + "/out.plb").c_str(), &err), 1) << err.Joined();
    Library again(kprj_ProjectionLibraryRead(T(folder.path() + "/out.plb").c_str(), &err));
    ASSERT_NE(again.r, nullptr) << err.Joined();
    const Kprj_ProParameters *before = library.r->items->parameters, *after = again.r->items->parameters;
    EXPECT_EQ(Values(before), c.values);
    EXPECT_EQ(Values(after), c.values) << folder.Read("out.plb");
    for (size_t i = 0; i < c.values.size() && i < Values(after).size(); ++i)
      EXPECT_EQ(std::signbit(Values(after)[i]), std::signbit(c.values[i])) << i;
    if (!c.compared) continue;
    struct Copy {
      Kprj_ProParameters *p;
      ~Copy() { kprj_ProParametersFree(&p); }
    } copy{kprj_ProParametersCopy(after, nullptr, nullptr)};
    ASSERT_NE(copy.p, nullptr);
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(mode);
      ReportHolder e1, e2, e3;
      EXPECT_EQ(kprj_ProParametersEqual2(after, copy.p, mode, &e1), 1) << e1.Joined();
      EXPECT_EQ(kprj_ProParametersEqual2(before, after, mode, &e2), 1) << e2.Joined();
      EXPECT_EQ(kprj_ProParametersEqual2(after, before, mode, &e3), 1) << e3.Joined();
    }
  }
}

}  // namespace
