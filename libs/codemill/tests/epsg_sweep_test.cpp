// The projection sweep of the generated epsg.plb through Codemill, with
// PROJ's EPSG database as the oracle.
//
// - Coverage, over every non-deprecated geographic 2D and projected EPSG
//   system PROJ lists: the code translates (epsg::CodeToKPRJ gives a
//   projection object), or the generator's report names why not. Systems
//   on a method that neither a native number nor the projection engine
//   can express are left out of the share, each such method named in the
//   README's "What it does not do"; every other system left out counts
//   against it, and at least 99% of them translate.
// - Projecting, over all of them: 8 points inside each system's area of
//   use (drawn with a fixed seed), projected by the translated object and by PROJ (from the system's
//   own geographic system, with its prime meridian and angular unit), agree
//   within 1 mm, and so do the two inverses of PROJ's point. Transverse
//   Mercator is held to PROJ's Snyder series, the library's formula.
#include "epsg_sweep.h"
#include "codemill_test_support.h"

#include "kcvt.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

using namespace codemill_test;

namespace {

using namespace epsg_sweep;

// The generator's refusals of epsg.plb: code -> reason.
std::map<long, std::string> Refusals() {
  std::ifstream in(CRSDATA_REPORT);
  std::map<long, std::string> refusals;
  std::string line;
  bool inPlb = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ' && line[0] != '#') inPlb = line == "epsg.plb";
    if (!inPlb || line.rfind("    EPSG:", 0) != 0) continue;
    const long code = std::atol(line.c_str() + 9);
    // "EPSG:n name: reason"; names hold no ": ".
    const size_t colon = line.find(": ", 9);
    refusals[code] = colon == std::string::npos ? line : line.substr(colon + 2);
  }
  return refusals;
}

// The method of a refusal for want of a formula ("<method> (EPSG:n) has no
// native number"), or empty.
std::string MethodWithoutFormula(const std::string &reason) {
  const size_t at = reason.find(" has no native number");
  if (at == std::string::npos) return {};
  const size_t open = reason.rfind(" (EPSG:", at);
  return reason.substr(0, open == std::string::npos ? at : open);
}

// The README's line on the methods the library cannot express.
std::string ReadmeMethods() {
  std::ifstream in(ROOT_README);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t at = all.find("Projection methods that neither");
  if (at == std::string::npos) return {};
  // The text with its line breaks and indents as single blanks.
  std::string line;
  for (char ch : all.substr(at, all.find("\n-", at) - at)) {
    const bool blank = ch == ' ' || ch == '\n';
    if (!blank || (!line.empty() && line.back() != ' ')) line += blank ? ' ' : ch;
  }
  return line;
}

// A reason as a short class for the tally.
std::string ClassOf(const std::string &reason) {
  if (reason.find("ellipsoid") != std::string::npos) return "ellipsoid is no library spheroid";
  if (reason.find("prime meridian") != std::string::npos && reason.find("geographic item") != std::string::npos)
    return "geographic system counted from another prime meridian";
  if (reason.find("prime meridian") != std::string::npos) return "prime meridian without a Greenwich form of the datum";
  if (reason.find("angular unit") != std::string::npos) return "geographic system in grads";
  if (reason.find("axis unit") != std::string::npos) return "axis unit without a library unit name";
  if (reason.find("rectified grid angle") != std::string::npos)
    return "Hotine B with a grid angle other than the azimuth";
  return reason;
}

std::vector<long> CodesOf(PJ_CONTEXT *c, PJ_TYPE type) {
  PROJ_STRING_LIST list = proj_get_codes_from_database(c, "EPSG", type, 0);
  std::vector<long> codes;
  for (PROJ_STRING_LIST p = list; p && *p; ++p) codes.push_back(std::atol(*p));
  proj_string_list_destroy(list);
  std::sort(codes.begin(), codes.end());
  return codes;
}

class EpsgSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The generated tables, found relative to the build as ctest sets them.
    setenv("TLX_PROJECTIONS_PATH", EPSG_TABLES, 0);
    setenv("OSTRA_DATUMS_PATH", EPSG_TABLES, 0);
    setenv("OSTRA_PROJECTION_PATH", EPSG_FOLDER, 0);
    setenv("TLX_ETC_PATH", UNITS_ETC, 0);
    setenv("OSTRA_ETC_PATH", UNITS_ETC, 0);
    if (*PE_LIBRARY) {
      setenv("TLX_PE_LIB", PE_LIBRARY, 0);
      setenv("PE_LIB", PE_LIBRARY, 0);
    }
    context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    proj_log_level(context, PJ_LOG_NONE);
    translator = new EPSGTranslator(T(EPSG_PLB).c_str());
  }
  static void TearDownTestSuite() {
    delete translator;
    translator = nullptr;
    proj_context_destroy(context);
    context = nullptr;
  }
  static PJ_CONTEXT *context;
  static EPSGTranslator *translator;
};
PJ_CONTEXT *EpsgSweepTest::context = nullptr;
EPSGTranslator *EpsgSweepTest::translator = nullptr;

// exportToKPRJ; a refusal becomes text.
std::string Export(int32_t code, Holder &holder, KtxtTextU &units) {
  Elevation elevation;
  try {
    epsg::CodeToKPRJ(holder, units, elevation, code, -1);
    return holder.GetData() ? std::string() : "no item";
  } catch (KerrException &e) {
    return kprj_test::Take(e);
  }
}

TEST_F(EpsgSweepTest, NinetyNinePercentOfTheSystemsTranslate) {
  const std::map<long, std::string> refusals = Refusals();
  ASSERT_FALSE(refusals.empty()) << "no refusals read from " << CRSDATA_REPORT;
  const std::string readme = ReadmeMethods();
  ASSERT_FALSE(readme.empty()) << "the README names no methods it cannot express";
  size_t total = 0, translated = 0, excluded = 0;
  std::map<std::string, int> left, methods;
  std::vector<std::string> faults;
  for (PJ_TYPE type : {PJ_TYPE_GEOGRAPHIC_2D_CRS, PJ_TYPE_PROJECTED_CRS}) {
    for (long code : CodesOf(context, type)) {
      ++total;
      Holder holder;
      KtxtTextU units;
      const bool held = translator->getIndex(static_cast<int32_t>(code)) >= 0;
      const std::string refused = held ? Export(static_cast<int32_t>(code), holder, units) : "no item";
      if (held && refused.empty()) {
        ++translated;
        continue;
      }
      if (held) {
        // An item that does not make its projection object is a fault.
        faults.push_back(std::to_string(code) + ": " + refused);
        continue;
      }
      const auto reason = refusals.find(code);
      if (reason == refusals.end()) {
        ++left["no item and no reason in the generator's report"];
        faults.push_back(std::to_string(code) + ": no item and no reason");
        continue;
      }
      const std::string method = MethodWithoutFormula(reason->second);
      if (!method.empty()) {
        ++excluded;
        ++methods[method];
        EXPECT_NE(readme.find(method), std::string::npos)
            << "the README does not name " << method << " (" << code << ")";
        continue;
      }
      ++left[ClassOf(reason->second)];
    }
  }
  const size_t counted = total - excluded;
  std::printf(
      "%zu systems: %zu translate, %zu on methods the library cannot express, %zu left out otherwise "
      "(%.2f%% of the %zu counted translate)\n",
      total, translated, excluded, counted - translated,
      100.0 * static_cast<double>(translated) / static_cast<double>(counted), counted);
  for (const auto &[why, n] : left) std::printf("  left out: %s: %d\n", why.c_str(), n);
  for (const auto &[name, n] : methods) std::printf("  method not expressible: %s: %d\n", name.c_str(), n);
  std::string listed;
  for (size_t i = 0; i < faults.size() && i < 20; ++i) listed += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << listed;
  EXPECT_GT(total, 5000u);
  EXPECT_GE(static_cast<double>(translated), 0.99 * static_cast<double>(counted));
}

TEST_F(EpsgSweepTest, TranslatedSystemsProjectLikeProj) {
  std::vector<long> codes = CodesOf(context, PJ_TYPE_GEOGRAPHIC_2D_CRS);
  const size_t geographic = codes.size();
  const std::vector<long> projected = CodesOf(context, PJ_TYPE_PROJECTED_CRS);
  codes.insert(codes.end(), projected.begin(), projected.end());
  size_t compared = 0, notHeld = 0, oracleFailed = 0, inverseOff = 0;
  std::map<std::string, int> skipped;
  std::vector<long> cannot;                              // held to EPSG's own examples below
  std::map<std::string, std::vector<std::string>> over;  // by method
  double worst = 0;
  for (size_t k = 0; k < codes.size(); ++k) {
    const long code = codes[k];
    Holder holder;
    KtxtTextU units;
    if (translator->getIndex(static_cast<int32_t>(code)) < 0) {
      ++notHeld;  // the coverage test accounts for these
      continue;
    }
    const std::string refused = Export(static_cast<int32_t>(code), holder, units);
    if (!refused.empty()) {
      ++skipped["no projection object (a fault of the coverage test)"];
      continue;
    }
    const Result r = Project(context, code, holder.GetData());
    if (!r.skipped.empty()) {
      ++skipped[r.skipped];
      if (r.skipped == "PROJ cannot carry out the method") cannot.push_back(code);
      continue;
    }
    ++compared;
    oracleFailed += r.oracleFailed;
    inverseOff += r.inverseOff;
    worst = std::max(worst, std::max(r.forward, r.inverse));
    if (r.forward > kTolerance || r.inverse > kTolerance) {
      const Kprj_ProParameters *p = ParametersOf(holder);
      char line[160];
      std::snprintf(line, sizeof line, "%ld (%.4g m, back %.4g m)", code, r.forward, r.inverse);
      over["native " + std::to_string(p ? p->proNumber : -1)].push_back(line);
    }
  }
  std::printf(
      "%zu systems (%zu geographic, %zu projected; points drawn with seed %u): %zu compared, %zu without an item; "
      "largest difference %.3g m; %zu points PROJ itself could not project, %zu PROJ's inverse misses by over 1 mm\n",
      codes.size(), geographic, projected.size(), kSeed, compared, notHeld, worst, oracleFailed, inverseOff);
  for (const auto &[why, n] : skipped) std::printf("  not compared: %s: %d\n", why.c_str(), n);
  for (const auto &[method, list] : over) {
    std::string all;
    for (size_t i = 0; i < list.size() && i < 12; ++i) all += " " + list[i];
    ADD_FAILURE() << list.size() << " systems of " << method << " differ from PROJ by more than 1 mm:" << all;
  }
  // The systems on a method PROJ cannot carry out are polar stereographic
  // variant C, held to EPSG's example in the next test.
  EXPECT_EQ(cannot, (std::vector<long>{2985, 2986}));
  // Every skip is one of the reasons named here.
  for (const auto &[why, n] : skipped)
    EXPECT_TRUE(why == "no area of use" || why == "PROJ projects no point of the area" ||
                why == "PROJ cannot carry out the method")
        << why << ": " << n;
  EXPECT_GT(compared, 5000u);
}

// Polar stereographic variant C, which PROJ cannot carry out: EPSG's
// worked example (Guidance Note 7-2) on Petrels 1972 / Terre Adelie Polar
// Stereographic, a point at 66 36 18.820 S, 140 04 17.040 E.
TEST_F(EpsgSweepTest, PolarStereographicVariantCIsEpsgsExample) {
  Holder holder;
  KtxtTextU units;
  ASSERT_EQ(Export(2985, holder, units), "");
  const Kprj_MapProjectionEx *object = holder.GetData();
  const Kprj_Point in{(140 + 4 / 60.0 + 17.040 / 3600) * kDeg, -(66 + 36 / 60.0 + 18.820 / 3600) * kDeg};
  Kprj_Point out{0, 0}, back{0, 0};
  Kerr_ErrorReport *err = nullptr;
  object->methods->apply(&in, object->kindObject, &out, 1, &err);
  if (!err) object->methods->applyInverse(&out, object->kindObject, &back, 1, &err);
  EXPECT_EQ(err, nullptr) << kprj_test::ChainText(err);
  kerr_DeleteErrorReportEx(&err);
  // The example's figures are given to the centimetre.
  EXPECT_NEAR(out.x, 303169.52, 0.005);
  EXPECT_NEAR(out.y, 244055.72, 0.005);
  EXPECT_NEAR(back.x, in.x, 1e-10);
  EXPECT_NEAR(back.y, in.y, 1e-10);
}

}  // namespace
