// Lookup through the projection engine: a name that the units file does
// not define is asked of the engine (here its recording stand-in, named by
// TLX_PE_LIB / PE_LIB), whose factor becomes the scale of a unit of any
// type; the engine's unit object is released again. Names of the file
// never reach the engine.
#include "kcvt.h"
#include "test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TString;

namespace {

TString T(const std::string &s) {
  TString out;
  for (char c : s) out += static_cast<Ktxt_TChar>(c);
  return out;
}

// The stand-in's call log, cleared per case.
struct Engine {
  Engine() {
    void *handle = ::dlopen(PE_STANDIN, RTLD_NOW);
    log = reinterpret_cast<const char *(*)()>(::dlsym(handle, "pe_standin_log"));
    clear = reinterpret_cast<void (*)()>(::dlsym(handle, "pe_standin_clear"));
  }
  const char *(*log)() = nullptr;
  void (*clear)() = nullptr;
};

Engine &StandIn() {
  static Engine engine;
  return engine;
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::string all = StandIn().log();
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    lines.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return lines;
}

// A name no earlier run of this process has looked up.
std::string Fresh(const std::string &stem) {
  static std::atomic<int> count{0};
  return stem + std::to_string(count++);
}

double Scale(const Kcvt_Unit *u) { return *reinterpret_cast<const double *>(u->toStd->polycoefmtx->data); }

TEST(UnitsEngine, FileNamesFirstThenTheEngine) {
  ASSERT_NE(StandIn().log, nullptr);
  struct Case {
    std::string name;
    bool engine;  // asked of the engine
    int type;
  };
  const Case cases[] = {
      {"meters", false, 1},
      {"Meters", false, 1},
      {"Mm", false, 1},
      {Fresh("furlong"), true, -1},
      {Fresh("Chain_"), true, -1},
      // The engine is asked before a name is read as a number.
      {Fresh("25"), true, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandIn().clear();
    ReportHolder err;
    const TString name = T(c.name);
    const Kcvt_Unit *u = kcvt_UnitSetByName(name.c_str(), &err);
    ASSERT_NE(u, nullptr) << err.Joined();
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(u->type, c.type);
    const auto lines = LogLines();
    if (!c.engine) {
      EXPECT_TRUE(lines.empty()) << StandIn().log();
      continue;
    }
    // from_string gives the object, factor its scale, del releases it.
    ASSERT_EQ(lines.size(), 3u) << StandIn().log();
    const std::string prefix = "pe_unit_from_string(\"" + c.name + "\")=";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    const std::string object = lines[0].substr(prefix.size());
    const std::string factorPrefix = "pe_unit_factor(" + object + ")=";
    ASSERT_EQ(lines[1].rfind(factorPrefix, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "pe_unit_del(" + object + ")");
    EXPECT_EQ(Narrow(u->name), c.name);
    EXPECT_EQ(Scale(u), std::stod(lines[1].substr(factorPrefix.size())));

    // The unit joined the process chain: found again without the engine,
    // and of a type compatible with every other.
    StandIn().clear();
    EXPECT_EQ(kcvt_UnitSetByName(name.c_str(), nullptr), u);
    EXPECT_EQ(kcvt_UnitsTypeCompatibilityCheckByName(name.c_str(), KTXT_T("degrees"), nullptr), 1);
    EXPECT_EQ(kcvt_UnitsTypeCompatibilityCheckByName(name.c_str(), KTXT_T("acres"), nullptr), 1);
    EXPECT_EQ(kcvt_UnitTypeByName(name.c_str(), nullptr), -1);
    EXPECT_TRUE(LogLines().empty()) << StandIn().log();
    // It converts by its factor.
    const double one = 1;
    double out = 0;
    kcvt_UnitsConvertByName(&one, name.c_str(), &out, KTXT_T("meters"), 1, &err);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_DOUBLE_EQ(out, Scale(u));
  }
}

}  // namespace
