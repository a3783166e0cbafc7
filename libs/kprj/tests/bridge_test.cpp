// The 8-bit build's bridge to the wide build: objects and elevation infos
// across the builds and back, where the bindings lead, a wide build that
// is missing and comes back, and the first load from many threads.
//
// A fresh bridge (nothing loaded yet) is a copy of libkPrj.so in a folder
// of its own, opened beside this test's kPrj: it looks for libkPrjU.so in
// that folder, so the test decides whether it is there.
#include "kprj/kprj_bridge.h"
#include "kprj_projection_test_support.h"

#include "test_support.h"

#include <dlfcn.h>

#include <filesystem>
#include <thread>
#include <vector>

using namespace kprj_projection_test;
using basalt_test::TempFolder;

namespace {

namespace fs = std::filesystem;

std::string OwnFolder() {
  Dl_info info{};
  dladdr(reinterpret_cast<void *>(&kprj_MapProjectionToUNICODE), &info);
  return fs::path(info.dli_fname).parent_path().string();
}

std::string FileOf(const void *address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  return fs::path(info.dli_fname).filename().string();
}

// The wide build's own entries, for checking what crossed.
struct WideSide {
  void *handle = dlopen((OwnFolder() + "/libkPrjU.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  template <typename F>
  F Get(const char *name) {
    return reinterpret_cast<F>(dlvsym(handle, name, KPRJ_SIBLING_VERSION_NODE));
  }
};

// The wide elevation info as laid out by the wide build.
struct WideElevation {
  void *verticalDatum;
  int32_t count;
  char16_t *unit;
  int32_t type;
};

// A copy of this build in a folder of its own, with its entries.
struct FreshBridge {
  TempFolder folder{"kprj-bridge"};
  void *handle = nullptr;
  decltype(&kprj_MapProjectionToUNICODE) toUnicode = nullptr;
  decltype(&kprj_MapProjectionToASCII) toAscii = nullptr;
  decltype(&kprj_ElevationInfoToUNICODE) infoToUnicode = nullptr;
  decltype(&kprj_ElevationInfoToASCII) infoToAscii = nullptr;
  int (*loadCount)() = nullptr;
  FreshBridge() {
    fs::copy_file(OwnFolder() + "/libkPrj.so", folder.path() + "/libkPrj.so");
    handle = dlopen((folder.path() + "/libkPrj.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    toUnicode = Get<decltype(toUnicode)>("kprj_MapProjectionToUNICODE");
    toAscii = Get<decltype(toAscii)>("kprj_MapProjectionToASCII");
    infoToUnicode = Get<decltype(infoToUnicode)>("kprj_ElevationInfoToUNICODE");
    infoToAscii = Get<decltype(infoToAscii)>("kprj_ElevationInfoToASCII");
    loadCount = Get<decltype(loadCount)>("_ZN11kprj_bridge4kprj9LoadCountEv");
  }
  template <typename F>
  F Get(const char *name) {
    return reinterpret_cast<F>(dlvsym(handle, name, KPRJ_VERSION_NODE));
  }
  // The link resolves to the build's own file, so the wide build's own
  // dependencies are found as they are for the build's copy.
  void WideBack() {
    WideSide keep;
    fs::create_symlink(OwnFolder() + "/libkPrjU.so", folder.path() + "/libkPrjU.so");
  }
};

Kprj_ElevationInfo *Elevation() {
  Kprj_ElevationInfo *e = kprj_ElevationInfoCreateByName("GRS 1980", "NAD83", "feet", "depth", nullptr);
  return e;
}

using ElevationHolder = LegacyHelperTemplate<Kprj_ElevationInfo>;

std::string Text(const Kprj_CharStr &cs) { return cs.data && cs.count > 0 ? cs.data : ""; }

class BridgeTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(BridgeTest, ObjectsCrossAndComeBackEqual) {
  Params params(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  params.Name("Mercator");
  params.Spheroid("WGS 84");
  params.Datum("Shifted");
  kprj_DblArrayCreate(7, &params.p->proSpheroid->datum->params, nullptr);
  Object narrow(kprj_ProjectionInit(nullptr, params.p, nullptr));
  ASSERT_TRUE(narrow);
  ReportHolder err;
  Kprj_MapProjectionExU *wide = kprj_MapProjectionToUNICODE(narrow, &err);
  ASSERT_NE(wide, nullptr) << err.Joined();
  // The wide object is the wide build's: its operations live there.
  EXPECT_EQ(
      FileOf(reinterpret_cast<const void *>(reinterpret_cast<const Kprj_MapProjectionEx *>(wide)->methods->freeObject)),
      "libkPrjU.so");
  Object back(kprj_MapProjectionToASCII(wide, &err));
  ASSERT_TRUE(back) << err.Joined();
  EXPECT_EQ(FileOf(reinterpret_cast<const void *>(back->methods->freeObject)), "libkPrj.so");
  EXPECT_EQ(kprj_MapProjectionEqual(narrow, back, nullptr), 1);

  // And from the wide side: wide to 8-bit and back gives an equal wide
  // object by the wide build's own comparison.
  WideSide side;
  ASSERT_NE(side.handle, nullptr) << dlerror();
  using WideEqual = int32_t (*)(const Kprj_MapProjectionExU *, const Kprj_MapProjectionExU *, void *);
  auto wideEqual = side.Get<WideEqual>("kprj_MapProjectionEqual");
  ASSERT_NE(wideEqual, nullptr);
  Kprj_MapProjectionExU *again = kprj_MapProjectionToUNICODE(back, &err);
  ASSERT_NE(again, nullptr) << err.Joined();
  EXPECT_EQ(wideEqual(wide, again, nullptr), 1);
  kprj_ProjectionFreeU(&wide);
  kprj_ProjectionFreeU(&again);
  EXPECT_EQ(wide, nullptr);
}

TEST_F(BridgeTest, ElevationInfosCrossBothWays) {
  ElevationHolder narrow(Elevation());
  ASSERT_TRUE(narrow);
  ReportHolder err;
  Kprj_ElevationInfoU *wide = kprj_ElevationInfoToUNICODE(narrow, &err);
  ASSERT_NE(wide, nullptr) << err.Joined();
  const auto *w = reinterpret_cast<const WideElevation *>(wide);
  EXPECT_EQ(std::u16string(w->unit), u"feet");
  EXPECT_EQ(w->type, KPRJ_ELEVATION_TYPE_DEPTH);
  ElevationHolder back(kprj_ElevationInfoToASCII(wide, &err));
  ASSERT_TRUE(back) << err.Joined();
  EXPECT_EQ(Text(back->verticalDatum->datumname), "NAD83");
  EXPECT_EQ(Text(back->elevationUnit), "feet");
  EXPECT_EQ(back->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);
  kprj_ElevationInfoFreeU(&wide);
  EXPECT_EQ(wide, nullptr);
  // Refusals.
  EXPECT_EQ(kprj_MapProjectionToUNICODE(nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapProjectionToUNICODE 19486 Invalid ANSI MapProjection structure"),
            std::string::npos);
  EXPECT_EQ(kprj_MapProjectionToASCII(nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("19631 Invalid UNICODE MapProjection structure"), std::string::npos);
  EXPECT_EQ(kprj_ElevationInfoToUNICODE(nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("19754 Empty input Kprj_ElevationInfoA parameter"), std::string::npos);
  EXPECT_EQ(kprj_ElevationInfoToASCII(nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("19847 Empty input Kprj_ElevationInfoU parameter"), std::string::npos);
}

TEST_F(BridgeTest, EveryBindingIsInTheWideBuild) {
  ElevationHolder narrow(Elevation());
  ReportHolder err;
  Kprj_ElevationInfoU *wide = kprj_ElevationInfoToUNICODE(narrow, &err);  // makes sure it is loaded
  ASSERT_NE(wide, nullptr) << err.Joined();
  kprj_ElevationInfoFreeU(&wide);
  for (const char *name :
       {"kprj_ProjectionConvertFromMIF", "kprj_ProjectionConvertToMIF", "kprj_ElevationInfoConvertFromMIF",
        "kprj_ElevationInfoConvertToMIF", "kprj_ProjectionFree"}) {
    SCOPED_TRACE(name);
    void *bound = kprj_bridge::BoundEntry(name);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(FileOf(bound), "libkPrjU.so");
    EXPECT_NE(bound, dlsym(RTLD_DEFAULT, name));  // not this build's own
  }
  EXPECT_EQ(kprj_bridge::LoadCount(), 1);
}

TEST_F(BridgeTest, MissingWideBuildFailsEveryConversionUntilItIsBack) {
  FreshBridge fresh;
  ASSERT_NE(fresh.handle, nullptr) << dlerror();
  ASSERT_NE(fresh.toUnicode, nullptr);
  ASSERT_NE(fresh.loadCount, nullptr);
  Params params(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  Object narrow(kprj_ProjectionInit(nullptr, params.p, nullptr));
  ElevationHolder info(Elevation());
  // Wide records made through this test's own bridge.
  ReportHolder err;
  Kprj_MapProjectionExU *wide = kprj_MapProjectionToUNICODE(narrow, &err);
  Kprj_ElevationInfoU *wideInfo = kprj_ElevationInfoToUNICODE(info, &err);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(wideInfo, nullptr);

  auto expectLoadFailure = [&](bool failed, const char *what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(failed);
    EXPECT_NE(err.Joined().find("kprj_WideLibraryLoad 242 kdll_Open failed"), std::string::npos) << err.Joined();
    EXPECT_NE(err.Joined().find("Could not load DLL"), std::string::npos);
  };
  for (int round = 0; round < 2; ++round) {  // every call tries again
    expectLoadFailure(fresh.toUnicode(narrow, &err) == nullptr, "to wide");
    expectLoadFailure(fresh.toAscii(wide, &err) == nullptr, "to 8-bit");
    expectLoadFailure(fresh.infoToUnicode(info, &err) == nullptr, "info to wide");
    expectLoadFailure(fresh.infoToAscii(wideInfo, &err) == nullptr, "info to 8-bit");
  }
  EXPECT_EQ(fresh.loadCount(), 0);

  fresh.WideBack();
  Kprj_MapProjectionExU *crossed = fresh.toUnicode(narrow, &err);
  EXPECT_NE(crossed, nullptr) << err.Joined();
  Object back(fresh.toAscii(wide, &err));
  EXPECT_TRUE(back) << err.Joined();
  EXPECT_EQ(kprj_MapProjectionEqual(narrow, back, nullptr), 1);
  Kprj_ElevationInfoU *crossedInfo = fresh.infoToUnicode(info, &err);
  EXPECT_NE(crossedInfo, nullptr) << err.Joined();
  ElevationHolder infoBack(fresh.infoToAscii(wideInfo, &err));
  EXPECT_TRUE(infoBack) << err.Joined();
  EXPECT_EQ(fresh.loadCount(), 1);
  kprj_ProjectionFreeU(&crossed);
  kprj_ProjectionFreeU(&wide);
  kprj_ElevationInfoFreeU(&crossedInfo);
  kprj_ElevationInfoFreeU(&wideInfo);
}

TEST_F(BridgeTest, ManyThreadsLoadTheWideBuildOnce) {
  FreshBridge fresh;
  ASSERT_NE(fresh.handle, nullptr) << dlerror();
  fresh.WideBack();
  Params params(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  Object narrow(kprj_ProjectionInit(nullptr, params.p, nullptr));
  ASSERT_TRUE(narrow);
  std::vector<Kprj_MapProjectionExU *> results(16, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int i = 0; i < 16; ++i) threads.emplace_back([&, i] { results[i] = fresh.toUnicode(narrow, nullptr); });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(fresh.loadCount(), 1);
  for (Kprj_MapProjectionExU *&r : results) {
    EXPECT_NE(r, nullptr);
    kprj_ProjectionFreeU(&r);
  }
}
