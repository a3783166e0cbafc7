// The epsg functions and the plain functions over an "epsg.plb" found
// along TLX_PROJECTIONS_PATH, including the reading again of a changed
// file.
#include "codemill_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace codemill_test;

namespace {

class FunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are read while their folder is on the path; then only the
    // test's folder is searched, so each test sees its own file.
    EPSGTranslator tables(T(folder.Write("tables.plb", Library("Tables", {UtmItem("x (1)", 31)}))).c_str());
    projections.emplace("TLX_PROJECTIONS_PATH", folder.path() + "/libs");
  }
  void WriteEpsg(const std::string &text, time_t mtime) {
    const std::string path = folder.Write("libs/epsg.plb", text);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  TempFolder folder{"codemill-functions"};
  EnvGuard library{"OSTRA_PROJECTION_PATH", nullptr};
  EnvGuard home{"TLX_HOME", "/nonexistent-codemill-home"};
  std::optional<EnvGuard> projections;
};

const std::string kLibrary = Library("EPSG Test", {
                                                      UtmItem("WGS 84 / UTM zone 31N (32631)", 31),
                                                      UtmItem("Unnumbered zone 33", 33),
                                                      UtmItem("WGS 84 / UTM zone 32N (32632)", 32, "feet"),
                                                  });

TEST_F(FunctionsTest, CodesToProjectionsAndBack) {
  WriteEpsg(kLibrary, 1000000);
  Holder holder;
  KtxtTextU units;
  Elevation elevation;
  epsg::CodeToKPRJ(holder, units, elevation, 32631, -1);
  ASSERT_TRUE(holder);
  EXPECT_EQ(ParametersOf(holder)->proZone, 31);
  EXPECT_EQ(Text(units), "meters");

  int32_t code = 7, second = 7;
  epsg::CodeFromKPRJ(holder, units, elevation, &code, &second);
  EXPECT_EQ(code, 32631);
  EXPECT_EQ(second, 0);
  code = second = 7;
  epsg::FindCode(holder, units, elevation, &code, &second);
  EXPECT_EQ(code, 32631);
  EXPECT_EQ(second, 0);
  epsg::FindCode(holder, units, elevation, nullptr, nullptr);  // pointers may be null

  // Unknown code: all three stay.
  Kprj_MapProjectionEx *held = holder.GetData();
  epsg::CodeToKPRJ(holder, units, elevation, 4, 0);
  EXPECT_EQ(holder.GetData(), held);
  EXPECT_EQ(Text(units), "meters");

  struct Case {
    const char *what;
    std::string item;
    const char16_t *units;
    int32_t code;
  } cases[] = {
      {"no item matches", UtmItem("q", 40), u"meters", 0},
      {"the item's name holds no code", UtmItem("q", 33), u"meters", -1},
      {"the units differ", UtmItem("q", 32), u"meters", 0},
      {"feet", UtmItem("q", 32), u"feet", 32632},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Holder object(ObjectOf(c.item));
    KtxtTextU u(c.units);
    code = second = 7;
    epsg::FindCode(object, u, elevation, &code, &second);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(second, 0);
  }
}

TEST_F(FunctionsTest, AnEmptyHolderGivesZeroWithoutTheLibrary) {
  // No epsg.plb anywhere: the library is not needed.
  Holder holder;
  KtxtTextU units(u"meters");
  Elevation elevation;
  int32_t code = 7, second = 7;
  epsg::CodeFromKPRJ(holder, units, elevation, &code, &second);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(second, 0);
  code = second = 7;
  epsg::FindCode(holder, units, elevation, &code, &second);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(second, 0);

  // With a projection the missing library reaches the caller.
  Holder object(ObjectOf(UtmItem("q", 31)));
  try {
    epsg::FindCode(object, units, elevation, &code, &second);
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    EXPECT_STREQ(e.get_FuncName(), "EPSGTranslator::EPSGTranslator");
    Lines(e);
  }
}

TEST_F(FunctionsTest, AProjectionOfAnotherKindIsRefused) {
  WriteEpsg(kLibrary, 1000000);
  Holder engine(EngineObject());
  KtxtTextU units(u"meters");
  Elevation elevation;
  int32_t code = 7, second = 7;
  try {
    epsg::FindCode(engine, units, elevation, &code, &second);
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    const std::string text = Joined(Lines(e));
    EXPECT_NE(text.find("Failed to get projection parameters from KPRJ map projection"), std::string::npos) << text;
  }
  EXPECT_EQ(code, 7);
}

TEST_F(FunctionsTest, NamesAndTitle) {
  WriteEpsg(kLibrary, 1000000);
  struct HeapText {
    char16_t *t;
    ~HeapText() { kmsc_HeapFree(t); }
  };
  HeapText name{epsg_GetCRSName(32632)};
  EXPECT_EQ(Text(name.t), "WGS 84 / UTM zone 32N (32632)");
  HeapText unnamed{epsg_GetCRSName(-1)};
  EXPECT_EQ(Text(unnamed.t), "Unnumbered zone 33");
  HeapText unknown{epsg_GetCRSName(4)};
  EXPECT_EQ(unknown.t, nullptr);
  HeapText title{epsg_CategoryName()};
  EXPECT_EQ(Text(title.t), "EPSG Test");
}

TEST_F(FunctionsTest, NoLibraryGivesNullTexts) {
  basalt_test::LogRecorder log;
  EXPECT_EQ(epsg_GetCRSName(32631), nullptr);
  EXPECT_EQ(epsg_CategoryName(), nullptr);
}

// The functions share the library read for a file; a file that changes (in
// size, in modification time, or replaced by another) is read again.
TEST_F(FunctionsTest, AChangedFileIsReadAgain) {
  struct HeapText {
    char16_t *t;
    ~HeapText() { kmsc_HeapFree(t); }
  };
  auto title = [] {
    HeapText t{epsg_CategoryName()};
    return Text(t.t);
  };
  WriteEpsg(Library("Version one", {UtmItem("a (1)", 31)}), 1000000);
  EXPECT_EQ(title(), "Version one");
  EXPECT_EQ(title(), "Version one");
  // Another size.
  WriteEpsg(Library("Version two, longer", {UtmItem("a (1)", 31)}), 1000000);
  EXPECT_EQ(title(), "Version two, longer");
  // The same size, another modification time.
  WriteEpsg(Library("Version 3, longer!!", {UtmItem("a (1)", 31)}), 2000000);
  EXPECT_EQ(title(), "Version 3, longer!!");
  // The same size and time, another file put in its place.
  const std::string path = folder.path() + "/libs/epsg.plb";
  const std::string other = folder.Write("libs/other.tmp", Library("Version 4, longer!!", {UtmItem("a (2)", 31)}));
  const timespec times[2] = {{2000000, 0}, {2000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(title(), "Version 4, longer!!");
  HeapText name{epsg_GetCRSName(2)};
  EXPECT_EQ(Text(name.t), "a (2)");
}

// Threads share one library: its code table and its lookup are built once
// under their locks while others read.
TEST_F(FunctionsTest, ThreadsShareTheLibrary) {
  std::vector<std::string> items;
  for (int zone = 1; zone <= 60; ++zone)
    items.push_back(UtmItem("Zone " + std::to_string(zone) + " (" + std::to_string(32600 + zone) + ")", zone));
  WriteEpsg(Library("Threads", items), 1000000);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&wrong, t] {
      Elevation elevation;
      for (int i = 0; i < 30; ++i) {
        const int zone = 1 + (t * 7 + i) % 60;
        Holder holder;
        KtxtTextU units;
        epsg::CodeToKPRJ(holder, units, elevation, 32600 + zone, -1);
        int32_t code = 0, second = 0;
        epsg::FindCode(holder, units, elevation, &code, &second);
        if (code != 32600 + zone) ++wrong;
        char16_t *name = epsg_GetCRSName(32600 + zone);
        if (!name || Narrow(name) != "Zone " + std::to_string(zone) + " (" + std::to_string(32600 + zone) + ")")
          ++wrong;
        kmsc_HeapFree(name);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
