// A host's first call into the plug-in's catalogue: in a process where
// nothing made the CRS factory's instance yet, the catalogue and a
// projection library reach the factory and make it on the way. Each case
// runs in a child process of its own, so that it is the first call there.
#include <meridane/AuthorityCodeFactory.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/ProjectionLibrary.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace {

const std::u16string kRoot = u"VISTERA/Predefined";
const std::u16string kGeo = kRoot + u"/Coordinate Reference Systems/2D/Geographic Coordinate Systems";
const std::u16string kProj = kRoot + u"/Coordinate Reference Systems/2D/Projected Coordinate Systems";
const std::u16string kLibrary = u"" TEST_DATA_DIR "/factory/standard.plb";

// Runs the call as the process's first and exits 0 when it holds, 1 when
// it does not, 2 (with the message on standard error) when it throws.
[[noreturn]] void FirstCall(const std::function<bool()> &call) {
  int code = 2;
  try {
    code = call() ? 0 : 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "thrown: %s\n", e.what());
  }
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

TEST(FirstCallTest, TheCatalogueKnowsALibraryTitleBeforeAnythingMadeTheFactory) {
  EXPECT_EXIT(FirstCall([] { return kprj::AuthorityCodeFactory(kRoot).isCategory(kGeo + u"/Test Library"); }),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCall([] { return kprj::AuthorityCodeFactory(kRoot).isCategory(kProj + u"/Test Library"); }),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCall([] { return !kprj::AuthorityCodeFactory(kRoot).isCategory(kGeo + u"/No Such Library"); }),
              testing::ExitedWithCode(0), "");
}

TEST(FirstCallTest, ALibraryGivesItsItemsBeforeAnythingMadeTheFactory) {
  const struct {
    std::u16string name, code;
  } items[] = {{u"Geo", kGeo + u"/Test Library/Geo"}, {u"TM", kProj + u"/Test Library/TM"}};
  for (const auto &item : items) {
    EXPECT_EXIT(FirstCall([&item] {
                  const auto crs = kprj::ProjectionLibrary(kLibrary).getItem(item.name);
                  return crs && crs->getName() && crs->getName()->code == item.code;
                }),
                testing::ExitedWithCode(0), "");
  }
}
