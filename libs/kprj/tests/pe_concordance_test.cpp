// The projected-system concordance over the engine stand-in: systems
// rebuilt from their components find their predefined code (or one of the
// same content), an empty parameter array finds the first row of its run,
// and the cache is built once however many threads make the first lookup.
// The cache lives for the process, so this program holds only these tests
// and the first lookup is made by the suite's set-up.
#include "kprj/kprj_pcsconcordance.h"
#include "kprj/kprj_pebridge.h"
#include "kprj_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using basalt_test::Narrow;
using kprj_test::T;

constexpr int kThreads = 16;

struct Rows {
  int32_t count = 0;
  const Kprj_PCSConcordanceRow *rows = kprj_PCSConcordance(&count);
};

class PEConcordance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The first lookup, from 16 threads at once, each asking for another
    // row's system with an empty parameter array.
    Rows t;
    s_expected.assign(kThreads, 0);
    s_answers.assign(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      const Kprj_PCSConcordanceRow &row = t.rows[(t.count / kThreads) * ptrdiff_t{i}];
      s_expected[i] = FirstOfRun(row);
      threads.emplace_back([i, row] {
        std::array<Kawp_Word, KPRJ_PE_SLOTS> none{};
        s_answers[i] = kprj_PCSCodeFromComponents(row.geographic, row.projection, row.unit, none.data());
      });
    }
    for (auto &th : threads) th.join();
  }

  // The first row in table order with the row's three codes.
  static int32_t FirstOfRun(const Kprj_PCSConcordanceRow &row) {
    Rows t;
    for (int32_t i = 0; i < t.count; ++i)
      if (t.rows[i].geographic == row.geographic && t.rows[i].projection == row.projection &&
          t.rows[i].unit == row.unit)
        return t.rows[i].projected;
    return 0;
  }

  static std::vector<int32_t> s_expected, s_answers;
};

std::vector<int32_t> PEConcordance::s_expected, PEConcordance::s_answers;

TEST_F(PEConcordance, SixteenThreadsBuildTheCacheOnce) {
  EXPECT_EQ(kprj_PCSConcordanceBuilds(), 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(s_expected[i], 0);
    EXPECT_EQ(s_answers[i], s_expected[i]) << "thread " << i;
  }
}

TEST_F(PEConcordance, EmptyParametersAnswerTheFirstOfTheRun) {
  Rows t;
  // The most frequent triple and a few others.
  std::map<std::tuple<int32_t, int32_t, int32_t>, int> runs;
  for (int32_t i = 0; i < t.count; ++i) ++runs[{t.rows[i].geographic, t.rows[i].projection, t.rows[i].unit}];
  int checked = 0;
  for (const auto &[key, size] : runs) {
    if (size < 5) continue;
    const auto [g, p, u] = key;
    Kprj_PCSConcordanceRow row{0, g, p, u};
    EXPECT_EQ(kprj_PCSCodeFromComponents(g, p, u, nullptr), FirstOfRun(row)) << g << " " << p << " " << u;
    std::array<Kawp_Word, KPRJ_PE_SLOTS> none{};
    EXPECT_EQ(kprj_PCSCodeFromComponents(g, p, u, none.data()), FirstOfRun(row));
    ++checked;
  }
  EXPECT_GT(checked, 10);
  EXPECT_EQ(kprj_PCSCodeFromComponents(4326, 43006, 424242, nullptr), 0);  // no such run
  EXPECT_EQ(kprj_PCSCodeFromComponents(-1, -1, -1, nullptr), 0);
}

// A projected system made from the predefined system's parts: its
// geographic system, projection and unit by code, new parameters of the
// same names and values.
struct Rebuilt {
  Kawp_Word system = 0;
  ~Rebuilt() {
    if (system) kawp_PE_pe_projcs_del(system);
  }
};

Kawp_Word Rebuild(int32_t code) {
  const Kawp_Word original = kawp_PE_pe_factory_projcs(code);
  if (!original) return 0;
  const int32_t g = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_geogcs(original)));
  const int32_t p = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(original)));
  const int32_t u = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_unit(original)));
  Kawp_Word parameters[KPRJ_PE_SLOTS] = {};
  kawp_PE_pe_projcs_parameters(original, parameters);
  Kawp_Word fresh[KPRJ_PE_SLOTS] = {};
  for (int s = 0; s < KPRJ_PE_SLOTS; ++s)
    if (parameters[s]) {
      Ktxt_TChar name[80] = {};
      kawp_PE_pe_parameter_name(parameters[s], name);
      fresh[s] = kawp_PE_pe_parameter_new(name, kawp_PE_pe_parameter_value(parameters[s]));
    }
  kawp_PE_pe_projcs_del(original);
  const Kawp_Word geogcs = kawp_PE_pe_factory_geogcs(g);
  const Kawp_Word projection = kawp_PE_pe_factory_projection(p);
  const Kawp_Word unit = kawp_PE_pe_factory_unit(u);
  if (!geogcs || !projection || !unit) {
    for (Kawp_Word w : fresh)
      if (w) kawp_PE_pe_parameter_del(w);
    if (geogcs) kawp_PE_pe_geogcs_del(geogcs);
    if (projection) kawp_PE_pe_projection_del(projection);
    if (unit) kawp_PE_pe_unit_del(unit);
    return 0;
  }
  return kawp_PE_pe_projcs_new(T("Rebuilt").c_str(), geogcs, projection, fresh, unit);
}

TEST_F(PEConcordance, SystemsRebuiltFromComponentsFindTheirCode) {
  Rows t;
  // 500 systems spread over the table whose parts all have codes.
  std::vector<int32_t> codes;
  for (int32_t i = 0; i < t.count && codes.size() < 500; i += 7)
    if (t.rows[i].geographic && t.rows[i].unit) codes.push_back(t.rows[i].projected);
  ASSERT_EQ(codes.size(), 500u);
  int exact = 0;
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    Rebuilt rebuilt{Rebuild(code)};
    ASSERT_NE(rebuilt.system, 0);
    const int32_t g = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_geogcs(rebuilt.system)));
    const int32_t p = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(rebuilt.system)));
    const int32_t u = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_unit(rebuilt.system)));
    Kawp_Word parameters[KPRJ_PE_SLOTS] = {};
    kawp_PE_pe_projcs_parameters(rebuilt.system, parameters);
    const int32_t answer = kprj_PCSCodeFromComponents(g, p, u, parameters);
    ASSERT_NE(answer, 0);
    if (answer == code) {
      ++exact;
      continue;
    }
    // Another predefined system of the same content (names aside).
    Rebuilt other{kawp_PE_pe_factory_projcs(answer)};
    ASSERT_NE(other.system, 0);
    EXPECT_NE(kawp_PE_pe_projcs_eqnn(other.system, rebuilt.system), 0) << "answered " << answer;
  }
  EXPECT_GT(exact, 250);
}

TEST_F(PEConcordance, ChangedParameterFindsNothing) {
  Rows t;
  const int32_t code = t.rows[0].projected;
  Rebuilt rebuilt{Rebuild(code)};
  ASSERT_NE(rebuilt.system, 0);
  Kawp_Word parameters[KPRJ_PE_SLOTS] = {};
  kawp_PE_pe_projcs_parameters(rebuilt.system, parameters);
  Kawp_Word changed[KPRJ_PE_SLOTS] = {};
  for (int s = 0; s < KPRJ_PE_SLOTS; ++s) changed[s] = parameters[s];
  // A false easting no predefined system of the run has.
  Ktxt_TChar name[80] = {};
  kawp_PE_pe_parameter_name(parameters[0], name);
  changed[0] = kawp_PE_pe_parameter_new(name, 123456.789);
  EXPECT_EQ(kprj_PCSCodeFromComponents(t.rows[0].geographic, t.rows[0].projection, t.rows[0].unit, changed), 0);
  kawp_PE_pe_parameter_del(changed[0]);
  // The unchanged parameters find the system.
  EXPECT_NE(kprj_PCSCodeFromComponents(t.rows[0].geographic, t.rows[0].projection, t.rows[0].unit, parameters), 0);
}

}  // namespace
