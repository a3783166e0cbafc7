// The projection sweep of the generated epsg.plb through the plug-in: every
// non-deprecated geographic 2D and projected EPSG system of PROJ's database
// that the EPSG library holds translates from its EPSG code to a KPRJ code
// (the authority translation factory), the CRS factory creates the CRS of
// that code, and the CRS's projection, in the wide build (unwrapCRS) and in
// the 8-bit build (createKPRJ, over the 8-bit CRS library), projects points
// of the system's area of use within 1 mm of PROJ, both ways
// (libs/codemill/tests/epsg_sweep.h, the same check as Codemill's sweep).
#include "epsg_sweep.h"
#include "crsfactory_test_support.h"

#include <meridane/AuthorityTranslationFactory.h>
#include <meridane/CRSFactory.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace crsfactory_test;
using namespace epsg_sweep;

namespace {

// An 8-bit projection, freed through the 8-bit library's own function.
struct AsciiProjection {
  Kprj_MapProjectionExA *p = nullptr;
  ~AsciiProjection() {
    if (!p) return;
    void *library = ::dlopen("libkPrj.so", RTLD_NOW | RTLD_NOLOAD);
    using Free = void (*)(Kprj_MapProjectionExA **);
    if (library) {
      if (auto free = reinterpret_cast<Free>(::dlsym(library, "kprj_ProjectionFree"))) free(&p);
      ::dlclose(library);
    }
  }
};

struct AsciiElevation {
  Kprj_ElevationInfoA *p = nullptr;
  ~AsciiElevation() {
    if (!p) return;
    void *library = ::dlopen("libkPrj.so", RTLD_NOW | RTLD_NOLOAD);
    using Free = void (*)(Kprj_ElevationInfoA **);
    if (library) {
      if (auto free = reinterpret_cast<Free>(::dlsym(library, "kprj_ElevationInfoFree"))) free(&p);
      ::dlclose(library);
    }
  }
};

std::vector<long> CodesOf(PJ_CONTEXT *c, PJ_TYPE type) {
  PROJ_STRING_LIST list = proj_get_codes_from_database(c, "EPSG", type, 0);
  std::vector<long> codes;
  for (PROJ_STRING_LIST p = list; p && *p; ++p) codes.push_back(std::atol(*p));
  proj_string_list_destroy(list);
  return codes;
}

class MeridaneEpsgSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The generated tables and library, the toolkit's home of the 8-bit
    // library and the engine, as ctest sets them.
    for (const char *name : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH",
                             "OSTRA_PROJECTION_PATH", "TLX_PROJECTION_PATH"})
      setenv(name, CRSDATA_FILES, 0);
    setenv("TLX_ETC_PATH", UNITS_ETC, 0);
    setenv("OSTRA_ETC_PATH", UNITS_ETC, 0);
    setenv("TLX_HOME", FACTORY_HOME, 0);
    setenv("TLX_ARCH", "linux64", 0);
    setenv("TLX_ARCH_MODE", "Release", 0);
    setenv("TLX_ARCHM", "linux64Release", 0);
    if (*PE_LIBRARY) {
      setenv("TLX_PE_LIB", PE_LIBRARY, 0);
      setenv("PE_LIB", PE_LIBRARY, 0);
    }
  }
};

// A failure of a call as text.
template <class Call>
std::string Failure(Call call) {
  try {
    call();
    return {};
  } catch (const std::exception &e) {
    return e.what();
  } catch (KerrException &e) {
    Kerr_ErrorReport *chain = e.Release();
    std::string text;
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause) text += meridane_test::Narrow16(r->message) + "; ";
    kerr_DeleteErrorReportEx(&chain);
    return text;
  }
}

TEST_F(MeridaneEpsgSweepTest, HeldSystemsCreateAndProjectLikeProjInBothBuilds) {
  PJ_CONTEXT *c = proj_context_create();
  proj_context_set_enable_network(c, 0);
  proj_log_level(c, PJ_LOG_NONE);
  std::vector<long> codes = CodesOf(c, PJ_TYPE_GEOGRAPHIC_2D_CRS);
  for (long code : CodesOf(c, PJ_TYPE_PROJECTED_CRS)) codes.push_back(code);
  kprj::AuthorityTranslationFactory translator;
  kprj::CRSFactory &factory = Factory();
  size_t translated = 0, compared = 0;
  std::map<std::string, int> notTranslated, skipped;
  std::map<std::string, std::vector<long>> faults;  // by what failed
  double worst = 0;
  for (long code : codes) {
    std::u16string kprjCode;
    const std::string refused =
        Failure([&] { translator.translate(u"EPSG", U(std::to_string(code)), u"KPRJ", kprjCode); });
    if (!refused.empty() || kprjCode.empty()) {
      // The Codemill sweep names why the library holds no item for it.
      ++notTranslated[refused.empty() ? "no code" : refused];
      continue;
    }
    ++translated;
    kprj::ICRSFactory::CRSPtr crs;
    const std::string notCreated = Failure([&] { crs = factory.createCoordinateReferenceSystem(kprjCode); });
    if (!crs) {
      faults["created no CRS: " + notCreated].push_back(code);
      continue;
    }
    ProjectionHolder projection;
    KtxtTextU units;
    ElevationHolder elevation;
    const std::string notUnwrapped = Failure([&] { factory.unwrapCRS(crs, projection, units, elevation); });
    if (!projection) {
      faults["unwrapped no projection: " + notUnwrapped].push_back(code);
      continue;
    }
    AsciiProjection ascii;
    KtxtTextA asciiUnits;
    AsciiElevation asciiElevation;
    const std::string notAscii = Failure([&] { factory.createKPRJ(crs, &ascii.p, asciiUnits, &asciiElevation.p); });
    if (!ascii.p) {
      faults["made no 8-bit projection: " + notAscii].push_back(code);
      continue;
    }
    const Result wide = Project(c, code, projection.GetData());
    // The 8-bit record has the wide record's layout (a kind object,
    // function slots and pointers, no text of its own).
    const Result eight = Project(c, code, reinterpret_cast<const Kprj_MapProjectionEx *>(ascii.p));
    if (!wide.skipped.empty()) {
      ++skipped[wide.skipped];
      continue;
    }
    ++compared;
    for (const auto &[build, r] : {std::pair<const char *, const Result &>{"wide", wide}, {"8-bit", eight}}) {
      worst = std::max(worst, std::max(r.forward, r.inverse));
      if (r.forward > kTolerance || r.inverse > kTolerance)
        faults[std::string(build) + " build over 1 mm from PROJ"].push_back(code);
    }
  }
  proj_context_destroy(c);
  std::printf("%zu systems: %zu translate to KPRJ codes, %zu compared in both builds; largest difference %.3g m\n",
              codes.size(), translated, compared, worst);
  for (const auto &[why, n] : notTranslated) std::printf("  not translated: %s: %d\n", why.c_str(), n);
  for (const auto &[why, n] : skipped) std::printf("  not compared: %s: %d\n", why.c_str(), n);
  for (const auto &[what, list] : faults) {
    std::string listed;
    for (size_t i = 0; i < list.size() && i < 12; ++i) listed += " " + std::to_string(list[i]);
    ADD_FAILURE() << list.size() << " systems " << what << ":" << listed;
  }
  // The library holds 5572 of PROJ's 5680 systems; the Codemill sweep
  // accounts for the others by name.
  EXPECT_GE(translated, 5572u);
  for (const auto &[why, n] : skipped)
    EXPECT_TRUE(why == "no area of use" || why == "PROJ projects no point of the area" ||
                why == "PROJ cannot carry out the method")
        << why << ": " << n;
  EXPECT_GT(compared, 5500u);
}

}  // namespace
