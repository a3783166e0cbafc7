// The generated projection query table (data/mapprojections.dat): read by
// the library's own reader, it holds one query per native projection
// number and the two external projections; the names the library looks up
// resolve; and a record made by the name of each native query, with
// values entered for its entries, initialises and projects.
#include "kprj_projection_test_support.h"

#include "kprj/kprj_tables.h"

#include <unistd.h>

#include <map>
#include <set>

using namespace kprj_projection_test;
using kprj_tables_test::S;

namespace {

constexpr int32_t kNativeNumbers = 72;

std::string GeneratedFile() { return std::string(KPRJ_CRSDATA_FILES) + "/mapprojections.dat"; }

struct QueryList {
  Kprj_Query *head = nullptr;
  ReportHolder err;
  QueryList() { head = kprj_QueryTableParse(nullptr, T(GeneratedFile()).c_str(), &err); }
  QueryList(const QueryList &) = delete;
  QueryList &operator=(const QueryList &) = delete;
  ~QueryList() { kprj_QueryFree(&head); }
};

struct ParamsKeeper {
  Kprj_ProParameters *p = nullptr;
  ~ParamsKeeper() { kprj_ProParametersFree(&p); }
};

struct ObjectKeeper {
  Kprj_MapProjectionEx *o = nullptr;
  ~ObjectKeeper() { kprj_ProjectionFree(&o); }
};

// The highest parameter index of the entries, those of every choice
// included.
int32_t Highest(const Kprj_QueryEntry *list) {
  int32_t highest = -1;
  for (const Kprj_QueryEntry *e = list; e; e = e->next) {
    highest = std::max(highest, e->index);
    for (const Kprj_CondQueryEntry *c = e->conditions; c; c = c->next) highest = std::max(highest, Highest(c->entries));
  }
  return highest;
}

// The smallest parameter count each native projection accepts (initialiser
// and parameters-equal; 12 where the comparison reads the two points).
int32_t Minimum(int32_t number) {
  switch (number) {
    case 0:
    case 27:
    case 29: return 0;
    case 1: return 4;
    case 2: return 1;
    case 8:
    case 11:
    case 33:
    case 70: return 9;
    case 10: return 10;
    case 20:
    case 25: return 13;
    case 21: return 6;
    case 52:
    case 54:
    case 65:
    case 66: return 12;
    case 67: return 7;
    default: return 8;
  }
}

// Numbers served by the projection engine kind, which this build's
// dispatch does not reach yet.
bool EngineServed(int32_t number) { return number >= 34 && number <= 66 && number != 53; }

}  // namespace

TEST(GeneratedQueryTable, ReadsWithEveryNativeNumberOnce) {
  QueryList list;
  ASSERT_FALSE(list.err) << list.err.Joined();
  ASSERT_NE(list.head, nullptr);
  std::map<int32_t, std::string> numbers;
  std::map<std::string, std::string> external;
  std::set<std::string> names;
  for (const Kprj_Query *q = list.head; q; q = q->next) {
    const std::string name = S(q->name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "name given twice";
    if (q->type == KPRJ_INTERNAL) {
      EXPECT_TRUE(numbers.emplace(q->u.number, name).second) << "number " << q->u.number << " given twice";
      EXPECT_GE(Highest(q->parameters) + 1, Minimum(q->u.number)) << "number " << q->u.number;
    } else {
      ASSERT_EQ(q->type, KPRJ_EXTERNAL);
      external[name] = S(q->u.program);
    }
    // Header entries carry no index; parameter entries carry a real type.
    for (const Kprj_QueryEntry *e = q->headers; e; e = e->next) {
      EXPECT_TRUE(e->type == KPRJ_QUERY_SPHEROID || e->type == KPRJ_QUERY_UTMZONE || e->type == KPRJ_QUERY_SPZONE);
      EXPECT_EQ(e->index, 0);
    }
  }
  ASSERT_EQ(numbers.size(), size_t(kNativeNumbers));
  EXPECT_EQ(numbers.begin()->first, 0);
  EXPECT_EQ(numbers.rbegin()->first, kNativeNumbers - 1);
  const std::map<int32_t, std::string> looked = {{0, "Geographic (Lat/Lon)"},
                                                 {1, "UTM"},
                                                 {2, "State Plane"},
                                                 {9, "Transverse Mercator"},
                                                 {4, "Lambert Conformal Conic"},
                                                 {7, "Polyconic"},
                                                 {20, "Oblique Mercator (Hotine)"}};
  for (const auto &[number, name] : looked) EXPECT_EQ(numbers[number], name);
  const std::map<std::string, std::string> programs = {{"RSO", "kprj_rso"}, {"New Zealand Map Grid", "nzmg"}};
  EXPECT_EQ(external, programs);
}

// The library's start-up reads the generated file from the projection
// search path: the names the library asks for resolve, each number's name
// leads back to its number, and the external records carry their program.
TEST(GeneratedQueryTable, NamedQueriesResolve) {
  for (const char *name : {"Geographic (Lat/Lon)", "UTM", "State Plane", "Transverse Mercator",
                           "Lambert Conformal Conic", "Polyconic", "Oblique Mercator (Hotine)"}) {
    SCOPED_TRACE(name);
    ReportHolder err;
    const Kprj_Query *q = kprj_QueryByName(nullptr, T(name).c_str(), &err);
    ASSERT_NE(q, nullptr) << err.Joined();
    EXPECT_EQ(q->type, KPRJ_INTERNAL);
  }
  for (int32_t number = 0; number < kNativeNumbers; ++number) {
    SCOPED_TRACE(number);
    Kprj_CharStr text{};
    ReportHolder err;
    kprj_ProjName(nullptr, number, &text, &err);
    ASSERT_FALSE(err) << err.Joined();
    const Kprj_Query *q = kprj_QueryByName(nullptr, text.data, &err);
    kprj_CharStrFree(&text);
    ASSERT_NE(q, nullptr) << err.Joined();
    EXPECT_EQ(q->u.number, number);
  }
  struct External {
    const char *name, *program;
    int32_t count;  // the parameters the engine's predefined systems set
  } externals[] = {{"RSO", "kprj_rso", 3}, {"New Zealand Map Grid", "nzmg", 0}};
  for (const External &x : externals) {
    SCOPED_TRACE(x.name);
    ReportHolder err;
    ParamsKeeper made{kprj_ProParametersCreateByName(T(x.name).c_str(), &err)};
    ASSERT_NE(made.p, nullptr) << err.Joined();
    EXPECT_EQ(made.p->proType, KPRJ_EXTERNAL);
    EXPECT_EQ(TextKeeper{kprj_CharStrToString(&made.p->proExeName)}.Get(), x.program);
    EXPECT_GE(made.p->proParams.count, x.count);
  }
}

namespace {

// Values entered for a native query: by index, in the entry's own unit
// (degrees for angles, metres for distances); a condition's value chooses
// its branch. zone is the UTM or State Plane zone; the point (degrees)
// lies where the projection is defined.
struct Entered {
  int32_t number;
  std::map<int32_t, double> values;
  double lon, lat;
  int32_t zone = 0;
};

// The per-projection values: a projection's usual figures, so that the
// record the query makes is one a user would enter.
const Entered kEntered[] = {
    {0, {}, 10, 50},
    {1, {{3, 1}}, 10, 50, 32},
    {2, {{0, 1}}, -86, 32, 101},
    {3, {{2, 29.5}, {3, 45.5}, {4, -96}, {5, 23}, {6, 0}, {7, 0}}, -95, 40},
    {4, {{2, 33}, {3, 45}, {4, -96}, {5, 39}, {6, 0}, {7, 0}}, -95, 40},
    {5, {{4, 0}, {5, 0}, {6, 0}, {7, 0}}, 10, 50},
    {6, {{4, -45}, {5, 70}, {6, 0}, {7, 0}}, -40, 75},
    {7, {{4, -96}, {5, 30}, {6, 0}, {7, 0}}, -95, 35},
    {8, {{4, -96}, {5, 23}, {6, 0}, {7, 0}, {8, 1}, {2, 29.5}, {3, 45.5}}, -95, 40},
    {9, {{2, 0.9996}, {4, 9}, {5, 0}, {6, 500000}, {7, 0}}, 10, 50},
    {10, {{4, 10}, {5, 50}, {6, 0}, {7, 0}, {9, 1}}, 11, 51},
    {11, {{4, 10}, {5, 52}, {6, 0}, {7, 0}, {8, 2}}, 11, 51},
    {12, {{4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {13, {{4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {14, {{4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {15, {{2, 35800000}, {4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {16, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {17, {{4, 0}, {5, 30}, {6, 0}, {7, 0}}, 10, 50},
    {18, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {19, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {20, {{2, 0.9996}, {5, 45}, {6, 0}, {7, 0}, {12, 1}, {3, 30}, {4, -100}}, -99, 46},
    {21, {{4, 5}, {5, 30}}, 80, 40},
    {22, {{6, 0}, {7, 0}}, -75, 45},
    {23, {{4, 4}, {5, 30}, {6, 0}, {7, 0}}, 80, 40},
    {24, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {25, {{6, 0}, {7, 0}, {12, 1}, {2, 5}, {3, 30}}, 80, 40},
    {26, {{6, 0}, {7, 0}}, -150, 62},
    {27, {}, 10, 50},
    {28, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {29, {}, 10, 50},
    {30, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {31, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {32, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {33, {{2, 3}, {3, 3}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}, 10, 20},
    {34, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {35, {{2, 30}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {36, {{2, 1}, {4, 9}, {5, 0}, {6, 500000}, {7, 0}}, 10, 50},
    {37, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {38, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {39, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {40, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {41, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {42, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {43, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {44, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {45, {{2, 30}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {46, {{2, 30}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {47, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {48, {{4, 0}, {5, 40}, {6, 0}, {7, 0}}, 10, 50},
    {49, {{2, 30}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {50, {{2, 1}, {4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {51, {{2, 1}, {4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {52, {{6, 0}, {7, 0}, {8, 0}, {9, 30}, {10, 30}, {11, 60}}, 10, 50},
    {53, {{4, 10}, {5, 50}, {6, 100}, {7, 0}}, 10.01, 50.01},
    {54,
     {{2, 0.9999}, {3, 30.288}, {4, 24.833}, {5, 49.5}, {6, 0}, {7, 0}, {8, 90}, {9, 78.5}, {10, -1}, {11, 1}},
     15,
     50},
    {55, {{2, 1}, {4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {56, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {57, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {58, {{2, 30}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {59, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {60, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {61, {{2, 30}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {62, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {63, {{2, 35800000}, {4, 10}, {5, 50}, {6, 0}, {7, 0}}, 11, 51},
    {64, {{2, 1}, {3, 30}, {4, 10}, {5, 45}, {6, 0}, {7, 0}}, 11, 46},
    {65, {{2, 1}, {5, 45}, {6, 0}, {7, 0}, {8, 0}, {9, 40}, {10, 20}, {11, 50}}, 11, 46},
    {66, {{2, 1}, {5, 45}, {6, 0}, {7, 0}, {8, 0}, {9, 40}, {10, 20}, {11, 50}}, 11, 46},
    {67, {{2, 45}, {3, 10}, {4, 0.9999}, {5, 0}, {6, 0}}, 11, 46},
    {68, {{4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {69, {{2, 1}, {4, 0}, {6, 0}, {7, 0}}, 10, 50},
    {70, {{2, 1}, {3, 30}, {4, 10}, {5, 45}, {6, 0}, {7, 0}, {8, 30}}, 11, 46},
    {71, {{2, 0.9996}, {4, 9}, {5, 0}, {6, 500000}, {7, 0}}, 10, 50},
};

// Enters the values into the record along the query's entries, as the
// interactive entry would store them (angles in radians); every entry on
// the path taken must have a value, and every value an entry.
void Enter(const Kprj_QueryEntry *list, const Entered &in, Kprj_ProParameters *p, std::set<int32_t> &used) {
  for (const Kprj_QueryEntry *e = list; e; e = e->next) {
    SCOPED_TRACE(S(e->label));
    if (e->type == KPRJ_QUERY_UTMZONE || e->type == KPRJ_QUERY_SPZONE) {
      ASSERT_NE(in.zone, 0) << "no zone entered";
      p->proZone = in.zone;
      continue;
    }
    if (e->type == KPRJ_QUERY_SPHEROID) continue;
    const auto v = in.values.find(e->index);
    ASSERT_NE(v, in.values.end()) << "no value for index " << e->index;
    ASSERT_LT(e->index, p->proParams.count) << "the record made by name has no room for the entry";
    used.insert(e->index);
    double value = v->second;
    if (e->type == KPRJ_QUERY_ANGLE) {
      ASSERT_EQ(e->unit, KPRJ_QUERY_UNITS_DD);
      value *= kDeg;
    }
    if (e->type == KPRJ_QUERY_DISTANCE) {
      ASSERT_EQ(e->unit, KPRJ_QUERY_UNITS_METERS);
    }
    p->proParams.data[e->index] = value;
    if (e->type == KPRJ_QUERY_CONDITION) {
      const Kprj_CondQueryEntry *c = e->conditions;
      while (c && c->value != value) c = c->next;
      ASSERT_NE(c, nullptr) << "no choice " << value;
      Enter(c->entries, in, p, used);
    }
  }
}

}  // namespace

TEST(GeneratedQueryTable, RecordMadeByNameInitialisesAndProjects) {
  std::set<int32_t> covered;
  for (const Entered &in : kEntered) {
    SCOPED_TRACE(in.number);
    covered.insert(in.number);
    ReportHolder err;
    const Kprj_Query *q = kprj_QueryByNumber(nullptr, in.number, &err);
    ASSERT_NE(q, nullptr) << err.Joined();
    SCOPED_TRACE(S(q->name));
    ParamsKeeper made{kprj_ProParametersCreateByName(q->name, &err)};
    ASSERT_NE(made.p, nullptr) << err.Joined();
    EXPECT_EQ(made.p->proNumber, in.number);
    EXPECT_GE(made.p->proParams.count, Minimum(in.number));
    std::set<int32_t> used;
    Enter(q->parameters, in, made.p, used);
    if (::testing::Test::HasFatalFailure()) return;
    Enter(q->headers, in, made.p, used);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(used.size(), in.values.size()) << "values entered that the query does not ask for";

    ObjectKeeper object{kprj_ProjectionInit(nullptr, made.p, &err)};
    if (EngineServed(in.number) && !object.o) {
      // Without the projection engine (or its translation of the spheroid)
      // only the engine-served initialiser's refusal is expected.
      EXPECT_NE(err.Joined().find("kprj_PEAdditionalInit"), std::string::npos) << err.Joined();
      continue;
    }
    ASSERT_NE(object.o, nullptr) << err.Joined();
    ObjectKeeper same{kprj_ProjectionInit(nullptr, made.p, &err)};
    ASSERT_NE(same.o, nullptr) << err.Joined();
    EXPECT_EQ(kprj_MapProjectionEqual(object.o, same.o, &err), 1) << err.Joined();

    // A point near the projection's centre goes out and back.
    RecordKeeper record{kprj_ProjectionPre842Init(nullptr, made.p, &err)};
    ASSERT_NE(record.r, nullptr) << err.Joined();
    Kprj_Point point{in.lon * kDeg, in.lat * kDeg}, xy{}, back{};
    record.r->fromLL(&point, record.r->parameters, &xy, 1, &err);
    ASSERT_FALSE(err) << err.Joined();
    ASSERT_TRUE(std::isfinite(xy.x) && std::isfinite(xy.y));
    record.r->toLL(&xy, record.r->parameters, &back, 1, &err);
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_NEAR(back.x, point.x, 1e-8);
    EXPECT_NEAR(back.y, point.y, 1e-8);
  }
  EXPECT_EQ(covered.size(), size_t(kNativeNumbers));
}

namespace {

// Feeds the process's standard input with text (then end of input).
class StdinFeed {
 public:
  explicit StdinFeed(const std::string &text) {
    m_saved = ::dup(STDIN_FILENO);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  StdinFeed(const StdinFeed &) = delete;
  StdinFeed &operator=(const StdinFeed &) = delete;
  ~StdinFeed() {
    ::dup2(m_saved, STDIN_FILENO);
    ::close(m_saved);
  }

 private:
  int m_saved = -1;
};

}  // namespace

// The same values answered at the interactive entry of a query (prompts in
// file order, a choice's entries after it) give the record that entering
// them by index gives, and it initialises.
TEST(GeneratedQueryTable, InteractiveAnswersGiveTheSameRecord) {
  struct Case {
    int32_t number;
    const char *answers;
  } cases[] = {
      {1, "32\nClarke 1866\nClarke 1866\n1\n"},
      {20, "Clarke 1866\nClarke 1866\n0.9996\n45\n0\n0\n1\n30\n-100\n"},
      {8, "Clarke 1866\nClarke 1866\n-96\n23\n0\n0\n1\n29.5\n45.5\n"},
  };
  basalt_test::LogRecorder prompts;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    const Entered *in = nullptr;
    for (const Entered &e : kEntered)
      if (e.number == c.number) in = &e;
    ASSERT_NE(in, nullptr);
    ReportHolder err;
    const Kprj_Query *q = kprj_QueryByNumber(nullptr, c.number, &err);
    ASSERT_NE(q, nullptr) << err.Joined();
    ParamsKeeper answered;
    {
      StdinFeed feed(c.answers);
      answered.p = kprj_ProParametersQuery(nullptr, q, &err);
    }
    ASSERT_NE(answered.p, nullptr) << err.Joined();
    ParamsKeeper entered{kprj_ProParametersCreateByName(q->name, &err)};
    ASSERT_NE(entered.p, nullptr) << err.Joined();
    std::set<int32_t> used;
    Enter(q->headers, *in, entered.p, used);
    Enter(q->parameters, *in, entered.p, used);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(answered.p->proParams.count, entered.p->proParams.count);
    EXPECT_EQ(answered.p->proZone, entered.p->proZone);
    for (int32_t i = 0; i < entered.p->proParams.count; ++i)
      EXPECT_NEAR(answered.p->proParams.data[i], entered.p->proParams.data[i], 1e-15) << "index " << i;
    ObjectKeeper a{kprj_ProjectionInit(nullptr, answered.p, &err)};
    ASSERT_NE(a.o, nullptr) << err.Joined();
    ObjectKeeper b{kprj_ProjectionInit(nullptr, entered.p, &err)};
    ASSERT_NE(b.o, nullptr) << err.Joined();
    EXPECT_EQ(kprj_MapProjectionEqual(a.o, b.o, &err), 1) << err.Joined();
  }
}
