// The CRS factory's 8-bit face over the 8-bit CRS library, loaded at run
// time from $TLX_HOME/bin/$TLX_ARCHM. What must happen before the library
// is loaded runs in a fresh process.
#include "crsfactory_test_support.h"

#include "CRSFactoryInternal.h"

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/ProjectedCRS.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace crsfactory_test;
using meridane_test::HasReport;
using meridane_test::ThrownChain;

namespace {

// 8-bit records, freed through the 8-bit library's own free functions.
struct AsciiProjection {
  // The pointer starts as null so that the destructor has nothing to free when a conversion throws
  // before assigning it.
  Kprj_MapProjectionExA *p = nullptr;
  ~AsciiProjection() {
    if (!p) return;
    // RTLD_NOLOAD only finds a library that is already loaded, so this cleanup never causes a load
    // itself. It does take a reference, which the dlclose below gives back.
    void *library = ::dlopen("libkPrj.so", RTLD_NOW | RTLD_NOLOAD);
    using Free = void (*)(Kprj_MapProjectionExA **);
    if (library) {
      // The function is looked up through this library's handle because the wide build has one of
      // the same name, and a direct call would reach that one.
      if (auto free = reinterpret_cast<Free>(::dlsym(library, "kprj_ProjectionFree"))) free(&p);
      ::dlclose(library);
    }
  }
};

struct AsciiElevation {
  Kprj_ElevationInfoA *p = nullptr;
  ~AsciiElevation() {
    // The record free functions serve records of either build.
    kprj_ElevationInfoFree(reinterpret_cast<Kprj_ElevationInfo **>(&p));
  }
};

// Asks without changing the answer: the probe does not load the library, and closing the handle
// leaves the reference count as it was.
bool KprjLoaded() {
  void *library = ::dlopen("libkPrj.so", RTLD_NOW | RTLD_NOLOAD);
  if (library) ::dlclose(library);
  return library != nullptr;
}

}  // namespace

TEST(CRSFactoryAscii, EightBitVariantsGiveTheWideResults) {
  kprj::CRSFactory &factory = Factory();
  ProjectionHolder projection = FreshTM();
  ElevationHolder heights = meridane_test::Heights(u"feet");
  AsciiProjection ascii;
  ascii.p = kprj::CRSFactory::ConvertUnicodeMapProjectionToAscii(projection);
  ASSERT_NE(ascii.p, nullptr);
  AsciiElevation asciiHeights;
  asciiHeights.p = kprj::CRSFactory::ConvertUnicodeElevationInfoToAscii(heights);
  ASSERT_NE(asciiHeights.p, nullptr);

  // Round trips give equal records.
  ProjectionHolder back(kprj::CRSFactory::ConvertAsciiMapProjectionToUnicode(ascii.p));
  ASSERT_TRUE(back);
  EXPECT_EQ(kprj_MapProjectionEqual(back, projection, nullptr), 1);
  ElevationHolder backHeights(kprj::CRSFactory::ConvertAsciiElevationInfoToUnicode(asciiHeights.p));
  EXPECT_EQ(kprj_ElevationInfosEqual(backHeights, heights, nullptr), 1);

  // The wide result is the yardstick: the 8-bit calls below must give exactly this code.
  const std::u16string wide = factory.getTransientCode(projection.GetData(), u"meters", heights, u"KPRJ");
  EXPECT_EQ(factory.getTransientCode(ascii.p, "meters", asciiHeights.p, "KPRJ"), wide);
  ElevationHolder none;
  // With an empty category and item, getCode gives the same code as getTransientCode.
  EXPECT_EQ(factory.getCode(ascii.p, "meters", asciiHeights.p, "", ""), wide);
  // A null 8-bit elevation pointer has to count the same as the empty wide holder.
  EXPECT_EQ(factory.getCode(ascii.p, "meters", nullptr, "Cat", "Item"),
            factory.getCode(projection, u"meters", none, u"Cat", u"Item"));
  const auto rotation = Matrix(1, 1, {2}), offset = Matrix(1, 1, {3});
  EXPECT_EQ(factory.getTransientCode(ascii.p, "meters", nullptr, "KPRJ", rotation, offset),
            factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ", rotation, offset));

  KtxtTextA units("meters");
  const auto crs = factory.createCRS(ascii.p, units, asciiHeights.p);
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::ProjectedCRS>(crs));
  EXPECT_EQ(kprj::CoordinateReferenceSystem::getImplementation(crs.get())->code(), wide);
  const auto withPoints = factory.createCRS(ascii.p, units, nullptr, kprj::ICRSFactory::Points(), 0);
  ASSERT_TRUE(withPoints);
  // A text that was never set stands for missing units, which createCRS reports as an error.
  KtxtTextA noUnits;
  EXPECT_TRUE(
      HasReport(ThrownChain([&] { factory.createCRS(ascii.p, noUnits, nullptr); }), "CRSFactory::createCRS 175"));

  // Taking a CRS apart into 8-bit records.
  AsciiProjection parts;
  KtxtTextA partUnits;
  AsciiElevation partHeights;
  // The records written through these pointers belong to the caller, so they go straight into
  // holders that free them.
  factory.createKPRJ(crs, &parts.p, partUnits, &partHeights.p);
  ASSERT_NE(parts.p, nullptr);
  EXPECT_STREQ(partUnits.GetData(), "meters");
  ProjectionHolder partsBack(kprj::CRSFactory::ConvertAsciiMapProjectionToUnicode(parts.p));
  EXPECT_EQ(kprj_MapProjectionEqual(partsBack, projection, nullptr), 1);
  ASSERT_NE(partHeights.p, nullptr);
  // Without an elevation info the caller's pointer is left as it was.
  KtxtTextU meters(u"meters");
  const auto flat = factory.createCRS(projection, meters, none);
  AsciiProjection flatParts;
  // The address of a local object serves as a recognisable value and is never dereferenced. It
  // sits in a plain pointer because an AsciiElevation would try to free it.
  auto *sentinel = reinterpret_cast<Kprj_ElevationInfoA *>(&flatParts);
  Kprj_ElevationInfoA *untouched = sentinel;
  factory.createKPRJ(flat, &flatParts.p, partUnits, &untouched);
  EXPECT_EQ(untouched, sentinel);
}

TEST(CRSFactoryAscii, TheBoundConversionLiesInTheEightBitBuild) {
  for (const char16_t *name : {u"kprj_MapProjectionToASCII", u"kprj_MapProjectionToUNICODE",
                               u"kprj_ElevationInfoToASCII", u"kprj_ElevationInfoToUNICODE"}) {
    void *address = kprj::detail::BoundConversion(name);
    ASSERT_NE(address, nullptr) << N(name);
    Dl_info info{};
    // dladdr tells which loaded file an address lies in. That is needed because both builds export
    // functions under these names, so the name alone proves nothing.
    ASSERT_NE(::dladdr(address, &info), 0);
    const std::string file = info.dli_fname;
    // Only the part after the last slash is compared. Without a slash, rfind gives npos, npos + 1
    // wraps to 0 and the whole name is used.
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "libkPrj.so") << file;
  }
}

// Null inputs are answered before the library is loaded; a missing library
// gives the load error 242 on every conversion, which tries again.
TEST(CRSFactoryAsciiDeathTest, NullInputsAndAMissingLibraryBeforeTheFirstLoad) {
  // In this style the child process runs the test binary anew, so libraries loaded by earlier
  // tests are not in it. A plain fork would inherit them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scenario = [] {
    // A failed GoogleTest expectation in the child would not reach the parent, so each step
    // reports by message and exit code.
    auto fail = [](const char *what) {
      std::fprintf(stderr, "failed: %s\n", what);
      std::exit(1);
    };
    // Of the four conversions this one answers null with null; the three below throw.
    if (kprj::CRSFactory::ConvertAsciiMapProjectionToUnicode(nullptr)) fail("null to wide");
    if (!HasReport(ThrownChain([] { kprj::CRSFactory::ConvertUnicodeMapProjectionToAscii(nullptr); }),
                   "CRSFactory::ConvertUnicodeMapProjectionToAscii 1817"))
      fail("1817");
    if (!HasReport(ThrownChain([] { kprj::CRSFactory::ConvertUnicodeElevationInfoToAscii(nullptr); }),
                   "CRSFactory::ConvertUnicodeElevationInfoToAscii 1893"))
      fail("1893");
    if (!HasReport(ThrownChain([] { kprj::CRSFactory::ConvertAsciiElevationInfoToUnicode(nullptr); }),
                   "CRSFactory::ConvertAsciiElevationInfoToUnicode 1929"))
      fail("1929");
    // This has to come before the first conversion of a real record, which is what loads the
    // library.
    if (KprjLoaded()) fail("loaded by null inputs");
    ElevationHolder heights = meridane_test::Heights(u"meters");
    const std::string home = std::getenv("TLX_HOME");
    {
      basalt_test::TempFolder empty("meridane-nokprj");
      basalt_test::EnvGuard elsewhere("TLX_HOME", empty.path());
      // The second attempt shows that the failure is not remembered: it searches again and reports
      // the same error.
      for (int attempt = 0; attempt < 2; ++attempt) {
        const auto chain = ThrownChain([&] { kprj::CRSFactory::ConvertUnicodeElevationInfoToAscii(heights); });
        if (!HasReport(chain, "CRSFactory::LoadKprj 242")) fail(chain.front().c_str());
      }
      // The conversion to wide records logs and answers null.
      ProjectionHolder projection = TM(0.4);
      if (KprjLoaded()) fail("loaded from nowhere");
    }
    // With the library back in place the next conversion loads it.
    AsciiElevation converted;
    converted.p = kprj::CRSFactory::ConvertUnicodeElevationInfoToAscii(heights);
    if (!converted.p || !KprjLoaded()) fail("no retry");
    // The parent looks for this text, so an early exit with code 0 would not pass for success.
    std::fprintf(stderr, "all steps passed\n");
    std::exit(0);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "all steps passed");
}

// Sixteen first conversions at once load the library once and all succeed.
TEST(CRSFactoryAsciiDeathTest, ConcurrentFirstConversionsAllSucceed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scenario = [] {
    ElevationHolder heights = meridane_test::Heights(u"meters");
    std::atomic<int> converted{0};
    std::vector<std::thread> threads;
    threads.reserve(16);
    for (int t = 0; t < 16; ++t)
      threads.emplace_back([&] {
        // Each thread has its own holder, so its record is freed in that thread when the lambda
        // ends.
        AsciiElevation ascii;
        try {
          // An exception that left the thread function would end the process through
          // std::terminate. Caught here, it only leaves the pointer null and the thread uncounted.
          ascii.p = kprj::CRSFactory::ConvertUnicodeElevationInfoToAscii(heights);
        } catch (...) {
        }
        if (ascii.p) ++converted;
      });
    // All threads are joined before the counter is read, so the printed number is final.
    for (auto &thread : threads) thread.join();
    // The number is printed even on failure, so a result such as "converted 15" shows how many
    // conversions came through.
    std::fprintf(stderr, "converted %d\n", converted.load());
    std::exit(converted == 16 ? 0 : 1);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "converted 16");
}
