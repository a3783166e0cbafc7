// EPSGTranslator over small libraries: codes read from item names, the
// lookups by code, init, and the conversions to and from projection
// objects.
#include "codemill_test_support.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <map>
#include <random>

using namespace codemill_test;

namespace {

// The tests write small library texts to a temporary folder, read them through EPSGTranslator and
// compare codes, names and projections with what the items say. A lookup answers with an item's
// zero-based position. Where a projection is read back, its zone number tells which item it came
// from, so items that share a code are given different zones.
class TranslatorTest : public ::testing::Test {
 protected:
  // Writes the library and returns its full path as text of the build.
  KprjString Write(const std::string &file, const std::string &text) { return T(folder.Write(file, text)); }

  TempFolder folder{"codemill-translator"};
};

// -1 is the answer for a name from which no number can be read, so "Plain name", "Empty ()" and
// "Sign only (-)" end alike. A sign counts only when digits follow it: "(-3)" gives -3, while
// "(-)" falls back to -1.
TEST_F(TranslatorTest, CodesAreReadFromItemNames) {
  struct Case {
    std::string name;
    int32_t code;
  } cases[] = {
      {"Sample (12)", 12},
      {"4326", 4326},                  // no parentheses: the whole name
      {"Plain name", -1},              // no parentheses, no digits
      {"Two (3) groups (45)", 45},     // the last "(" and ")"
      {"Close) before open (77", 77},  // ")" before the last "(": to the end
      {"Open only (78", 78},           // no ")": to the end
      {"79) close only", 79},          // no "(": from the start
      {"Blanks (   99)", 99},          // leading blanks skipped
      {"Trailing text (5x)", 5},       // digits up to the first other character
      {"Inner blank (12 34)", 12},
      {"Negative (-3)", -3},
      {"Plus (+21)", 21},
      {"Sign only (-)", -1},
      {"Empty ()", -1},
      {"Text first ( x1)", -1},
      {"Huge (99999999999)", INT32_MAX},  // held at the 32-bit range's end
      {"Huge negative (-99999999999)", INT32_MIN},
  };
  // All items describe zone 31, so only their names tell them apart. Their order is that of the
  // cases, because the results below are compared by position.
  std::vector<std::string> items;
  for (const Case &c : cases) items.push_back(UtmItem(c.name, 31));
  EPSGTranslator translator(Write("names.plb", Library("Names", items)).c_str());

  const std::vector<int32_t> codes = translator.getAllCodes();
  const std::vector<KtxtTextU> names = translator.getAllNames();
  // Both sizes are asserted first, since the loop uses one index for codes, names and cases; a
  // surplus entry would read past the end of the case array. Equal sizes also show that the
  // repeated -1 codes are not merged in these lists.
  ASSERT_EQ(codes.size(), std::size(cases));
  ASSERT_EQ(names.size(), std::size(cases));
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(codes[i], cases[i].code);
    EXPECT_EQ(Text(names[i].GetData()), cases[i].name);
  }
}

// Code 100 stands at positions 1 and 3, and the two items without a code at 0 and 4. In both pairs
// the lower position must win, for the index, the name and the export alike.
TEST_F(TranslatorTest, LookupsByCodeTakeTheFirstItem) {
  EPSGTranslator translator(Write("dups.plb", Library("Duplicates",
                                                      {
                                                          UtmItem("No code", 31),
                                                          UtmItem("First (100)", 32),
                                                          UtmItem("Other (200)", 33),
                                                          UtmItem("Second (100)", 34),
                                                          UtmItem("Also none", 35),
                                                      }))
                                .c_str());
  EXPECT_TRUE(translator.isInitialized());
  EXPECT_EQ(Text(translator.GetData()), "Duplicates");  // the category is the title
  EXPECT_EQ(translator.getIndex(100), 1);
  EXPECT_EQ(translator.getIndex(200, true), 2);  // the flag has no effect
  EXPECT_EQ(translator.getIndex(-1), 0);         // items without a code are entered once
  EXPECT_EQ(translator.getIndex(300), -1);

  // The text starts as "old" so that the last call can show that an unknown code clears the name
  // to null. This differs from exportToKPRJ, which leaves its outputs alone for an unknown code.
  KtxtTextU name(u"old");
  translator.getName(100, name);
  EXPECT_EQ(Text(name), "First (100)");
  translator.getName(-1, name, true);
  EXPECT_EQ(Text(name), "No code");
  translator.getName(300, name);
  EXPECT_EQ(name.GetData(), nullptr);

  // The duplicate exports the first item's projection.
  Holder holder;
  KtxtTextU units;
  Elevation elevation;
  translator.exportToKPRJ(100, 0, holder, units, elevation);
  ASSERT_TRUE(holder);
  // Zone 32 belongs to the item at position 1; an export from the later duplicate would give 34.
  EXPECT_EQ(ParametersOf(holder)->proZone, 32);
}

// Every code's lookup gives its first item, whatever the order of the
// items: in order, in a few ascending runs, in more runs than are merged one
// by one, and with a code repeated across runs.
TEST_F(TranslatorTest, LookupsFindTheFirstItemInAnyOrder) {
  // The remainders of 0 to 39 by 29 give the codes 0 to 28, with 0 to 10 occurring twice, so the
  // shuffled case holds both single and repeated codes.
  std::vector<int32_t> shuffled(40);
  for (size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = static_cast<int32_t>(i % 29);
  // The fixed seed makes a failure repeatable with the same standard library. std::shuffle may
  // order the values differently in another one, which does no harm because the expected positions
  // are worked out from the order actually obtained.
  std::mt19937 random(106);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const struct Case {
    const char *what;
    std::vector<int32_t> codes;
  } cases[] = {
      {"in order", {1, 2, 2, 5, 9}},
      {"two runs", {10, 20, 30, 1, 2, 3}},
      {"two runs, codes shared", {5, 7, 9, 5, 7, 8}},
      {"three runs, a code in each", {4, 6, 4, 5, 4, 1}},
      {"descending", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9}},
      {"shuffled", shuffled},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> items;
    // emplace does not overwrite an existing key, so a later duplicate leaves the first position
    // in place. For the codes 4, 6, 4, 5, 4, 1 the map becomes 1 -> 5, 4 -> 0, 5 -> 3, 6 -> 1.
    std::map<int32_t, int32_t> first;  // code -> its first item
    for (size_t i = 0; i < c.codes.size(); ++i) {
      items.push_back(UtmItem("Item " + std::to_string(i) + " (" + std::to_string(c.codes[i]) + ")", 31));
      first.emplace(c.codes[i], static_cast<int32_t>(i));
    }
    // Each case writes to the same path, so the translator must answer from the text just written
    // and not from the library of the case before.
    EPSGTranslator translator(Write("order.plb", Library("Order", items)).c_str());
    for (const auto &[code, index] : first) {
      EXPECT_EQ(translator.getIndex(code), index) << "code " << code;
      KtxtTextU name;
      translator.getName(code, name);
      EXPECT_EQ(Text(name), "Item " + std::to_string(index) + " (" + std::to_string(code) + ")");
    }
    // -5 lies below and 1000 above every code in the cases, so these two lookups run off either
    // end of the range.
    EXPECT_EQ(translator.getIndex(-5), -1);
    EXPECT_EQ(translator.getIndex(1000), -1);
  }
}

// Code 10 is at position 0 in the first library and at 3 in the second, and code 20 is only in the
// second. An answer taken from the wrong library therefore shows as a wrong number.
TEST_F(TranslatorTest, EachLibraryAnswersFromItsOwnItems) {
  const KprjString a = Write("a.plb", Library("Library A", {UtmItem("Only (10)", 31)}));
  const KprjString b =
      Write("b.plb", Library("Library B", {UtmItem("x (1)", 40), UtmItem("y (2)", 41), UtmItem("z (3)", 42),
                                           UtmItem("Moved (10)", 43), UtmItem("Extra (20)", 44)}));
  EPSGTranslator first(a.c_str());
  EPSGTranslator second(b.c_str());
  KtxtTextU name;
  // Whichever asks first, each translator looks up in its own library.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(first.getIndex(10), 0);
    EXPECT_EQ(first.getIndex(20), -1);
    EXPECT_EQ(second.getIndex(10), 3);
    EXPECT_EQ(second.getIndex(20), 4);
    second.getName(10, name);
    EXPECT_EQ(Text(name), "Moved (10)");
  }

  // init reads exactly that path and keeps the category name.
  first.init(b.c_str());
  EXPECT_TRUE(first.isInitialized());
  EXPECT_EQ(first.getIndex(10), 3);
  EXPECT_EQ(first.getIndex(20), 4);
  first.getName(20, name);
  EXPECT_EQ(Text(name), "Extra (20)");
  EXPECT_EQ(Text(first.GetData()), "Library A");
  // The codes come in item order, now from the second file alone; nothing of the first library's
  // items remains beside them.
  EXPECT_EQ(first.getAllCodes(), (std::vector<int32_t>{1, 2, 3, 10, 20}));
  Holder holder;
  KtxtTextU units;
  Elevation elevation;
  first.exportToKPRJ(20, 0, holder, units, elevation);
  ASSERT_TRUE(holder);
  // Zone 44 is that of "Extra (20)", so the export follows init to the new library just as the
  // lookups do.
  EXPECT_EQ(ParametersOf(holder)->proZone, 44);
}

// Two failures are tried, a file whose text does not parse and a file that does not exist. Both
// must surface as a KerrException whose function name is the entry point that was called, the
// constructor in the first loop and init in the second.
TEST_F(TranslatorTest, FailuresToReadReachTheCaller) {
  const KprjString good = Write("good.plb", Library("Good", {UtmItem("Kept (5)", 31)}));
  const KprjString bad = Write("bad.plb", "NAME \"Bad\"\n\"Broken\" { INTERNAL }\n");
  const KprjString missing = T(folder.path() + "/missing.plb");
  for (const KprjString &path : {bad, missing}) {
    SCOPED_TRACE(Narrow(path.c_str()));
    std::fesetround(FE_UPWARD);  // the boundary puts the environment back
    try {
      EPSGTranslator translator(path.c_str());
      ADD_FAILURE() << "no exception";
    } catch (KerrException &e) {
      EXPECT_STREQ(e.get_FuncName(), "EPSGTranslator::EPSGTranslator");
      const std::string text = Joined(Lines(e));
      EXPECT_NE(text.find("klex_Parse"), std::string::npos) << text;
    }
    // The mode expected is to-nearest, not the upward mode set just before the call, and it must
    // hold although the constructor was left by an exception.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // EXPECT_EQ lets the test go on after a failure, so the mode is set here as well; otherwise
    // upward rounding could leak into the following steps and tests.
    std::fesetround(FE_TONEAREST);
  }
  // A failed init keeps the library held before.
  EPSGTranslator translator(good.c_str());
  for (const KprjString &path : {bad, missing}) {
    try {
      translator.init(path.c_str());
      ADD_FAILURE() << "no exception";
    } catch (KerrException &e) {
      EXPECT_STREQ(e.get_FuncName(), "EPSGTranslator::init");
      Lines(e);
    }
  }
  EXPECT_TRUE(translator.isInitialized());
  // Position 0 for code 5 can only come from the good library, so neither failed init has replaced
  // or emptied it.
  EXPECT_EQ(translator.getIndex(5), 0);
}

TEST_F(TranslatorTest, ExportFillsOrLeavesHolderAndUnits) {
  EPSGTranslator translator(Write("export.plb", Library("Export",
                                                        {
                                                            UtmItem("Metres (1)", 31, "meters"),
                                                            UtmItem("No units (2)", 32, ""),
                                                        }))
                                .c_str());
  Holder holder;
  // The units start as "feet" so that the "meters" expected after the first export must have been
  // written by it.
  KtxtTextU units(u"feet");
  Elevation elevation;

  translator.exportToKPRJ(1, -1, holder, units, elevation);
  ASSERT_TRUE(holder);
  const Kprj_ProParameters *p = ParametersOf(holder);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->proNumber, 1);
  EXPECT_EQ(p->proZone, 31);
  EXPECT_EQ(Text(units), "meters");
  EXPECT_FALSE(elevation);

  // An unknown code changes neither holder nor units.
  Kprj_MapProjectionEx *held = holder.GetData();
  translator.exportToKPRJ(99, 0, holder, units, elevation);
  // The pointers are compared, so the holder must still hold the very same object and not merely
  // an equal projection.
  EXPECT_EQ(holder.GetData(), held);
  EXPECT_EQ(Text(units), "meters");

  // An item without units replaces the projection and leaves the units.
  units = static_cast<const char16_t *>(u"feet");
  translator.exportToKPRJ(2, 0, holder, units, elevation);
  ASSERT_TRUE(holder);
  EXPECT_EQ(ParametersOf(holder)->proZone, 32);
  // "feet" was put in before the call and the item names no units, so a default written by the
  // export would show here.
  EXPECT_EQ(Text(units), "feet");
}

// An item matches only if both projection and units agree. Zone 34 in meters shows this: the
// library's zone 34 item is in feet and is passed over, so without the map nothing is found, while
// with the map the Transverse Mercator item at 21 degrees answers with 9034.
TEST_F(TranslatorTest, ImportFindsTheItemOfAProjection) {
  EPSGTranslator translator(Write("import.plb", Library("Import",
                                                        {
                                                            UtmItem("Zone 31 (32631)", 31),
                                                            UtmItem("No code here", 35),
                                                            TmItem("Gauss (9000)", 15, 500000),
                                                            TmItem("Gauss 34 (9034)", 21, 500000),
                                                            UtmItem("Zone 31 again (99999)", 31),
                                                            UtmItem("Zone 34 feet (5)", 34, "feet"),
                                                        }))
                                .c_str());
  Elevation elevation;
  // The queried items are named "q" and carry no code, so a code that comes back was read from the
  // library's item. A UTM zone z has its central meridian at 6z - 183 degrees, which is why
  // Transverse Mercator at 3 stands for zone 31 and at 21 for zone 34.
  struct Case {
    const char *what;
    std::string item;
    const char16_t *units;
    bool useMap;
    int32_t code;  // 7 when left as it was
  } cases[] = {
      {"a UTM zone", UtmItem("q", 31), u"meters", false, 32631},
      {"units by unit, not by spelling", UtmItem("q", 31), u"Meters", false, 32631},
      {"the first of equal items", UtmItem("q", 31), u"meters", true, 32631},
      {"an item without a code", UtmItem("q", 35), u"meters", false, -1},
      {"other units", UtmItem("q", 31), u"feet", false, 7},
      {"no units", UtmItem("q", 31), nullptr, false, 7},
      {"no such projection", UtmItem("q", 40), u"meters", true, 7},
      {"feet item", UtmItem("q", 34), u"feet", false, 5},
      // The map finds a UTM zone written as Transverse Mercator and the reverse.
      {"TM of zone 31 without the map", TmItem("q", 3, 500000), u"meters", false, 7},
      {"TM of zone 31 with the map", TmItem("q", 3, 500000), u"meters", true, 32631},
      {"UTM of a TM item without the map", UtmItem("q", 34), u"meters", false, 7},
      {"UTM of a TM item with the map", UtmItem("q", 34), u"meters", true, 9034},
      {"TM item itself", TmItem("q", 15, 500000), u"meters", false, 9000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Holder holder(ObjectOf(c.item));
    // An empty holder makes importFromKPRJ throw, so the case stops here if no object could be
    // made from the item.
    ASSERT_TRUE(holder);
    KtxtTextU units(c.units);
    // 7 is no code of this library, so finding it afterwards means that no item matched. This is
    // distinct from -1, which means that an item matched but its name holds no code.
    int32_t code = 7, second = 8;
    translator.importFromKPRJ(holder, units, elevation, code, second, c.useMap);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(second, 8);  // not used
  }
}

TEST_F(TranslatorTest, ImportRefusesAProjectionOfAnotherKind) {
  EPSGTranslator translator(Write("kind.plb", Library("Kind", {UtmItem("Zone 31 (32631)", 31)})).c_str());
  Elevation elevation;
  KtxtTextU units(u"meters");
  // Both kinds of holder lack projection parameters and must fail with the same single line.
  // epsg::FindCode treats the empty holder differently: it answers 0 without asking a translator.
  for (bool engine : {true, false}) {
    SCOPED_TRACE(engine ? "engine object" : "empty holder");
    Holder holder(engine ? EngineObject() : nullptr);
    int32_t code = 7, second = 0;
    try {
      translator.importFromKPRJ(holder, units, elevation, code, second, true);
      ADD_FAILURE() << "no exception";
    } catch (KerrException &e) {
      EXPECT_EQ(Lines(e), std::vector<std::string>{
                              "EPSGTranslator::importFromKPRJ 255 Failed to get projection parameters from KPRJ map "
                              "projection"});
    }
    // The code still has its starting value, so a caller that catches the exception sees no
    // half-made result.
    EXPECT_EQ(code, 7);
  }
}

// The library is found along TLX_PROJECTIONS_PATH, then
// OSTRA_PROJECTION_PATH, then under $TLX_HOME/etc/projections.
TEST_F(TranslatorTest, ThreePlacesAreSearchedInOrder) {
  // The tables are read once while their folder is still on the path.
  EPSGTranslator tables(Write("tables.plb", Library("Tables", {UtmItem("x (1)", 31)})).c_str());
  const std::string first = folder.path() + "/first", second = folder.path() + "/second",
                    home = folder.path() + "/home";
  folder.Write("first/epsg.plb", Library("From the projections path", {UtmItem("a (1)", 31)}));
  folder.Write("second/epsg.plb", Library("From the library path", {UtmItem("b (1)", 31)}));
  folder.Write("home/etc/projections/epsg.plb", Library("From the home folder", {UtmItem("c (1)", 31)}));
  EnvGuard homeVariable("TLX_HOME", home);
  // A null pointer leaves the variable unset, an empty text stands for the data folder, and
  // another name is a folder below the test's own. No file is written under "empty", so that step
  // must pass over both variables and reach the home folder.
  struct Step {
    const char *projections;
    const char *library;
    const char *title;
  } steps[] = {
      {"first", "second", "From the projections path"}, {"", "second", "From the library path"},
      {nullptr, "second", "From the library path"},     {"empty", "empty", "From the home folder"},
      {nullptr, nullptr, "From the home folder"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.title);
    // The data folder must hold no epsg.plb of its own, or the second step would stop there and
    // not go on to the library path.
    auto folderOf = [&](const char *name) -> std::string {
      if (!name) return {};
      return *name ? folder.path() + "/" + name : DataFolder();
    };
    EnvGuard projections("TLX_PROJECTIONS_PATH", s.projections ? folderOf(s.projections).c_str() : nullptr);
    EnvGuard library("OSTRA_PROJECTION_PATH", s.library ? folderOf(s.library).c_str() : nullptr);
    // The constructor without a path is the one that searches for epsg.plb. Each of the three
    // files has its own title, so the title tells which place was used.
    EPSGTranslator translator;
    EXPECT_EQ(Text(translator.GetData()), s.title);
  }
}

TEST_F(TranslatorTest, ALongFallbackPathIsRefused) {
  EnvGuard projections("TLX_PROJECTIONS_PATH", DataFolder());
  EnvGuard library("OSTRA_PROJECTION_PATH", nullptr);
  // "$TLX_HOME/etc/projections/" is 26 characters: 229 more make 255.
  const std::string fits(229, 'n');
  // The limit applies to the path as written, with "$TLX_HOME" counted as its nine characters and
  // not as the folder it stands for. One more letter makes 256, which is refused before the parser
  // is asked to open anything.
  const std::string longer(230, 'n');
  try {
    EPSGTranslator translator(T(fits).c_str());
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    const std::string text = Joined(Lines(e));
    EXPECT_NE(text.find("klex_Parse"), std::string::npos) << text;  // tried, and missing
  }
  try {
    EPSGTranslator translator(T(longer).c_str());
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    const std::vector<std::string> lines = Lines(e);
    // The size is asserted because the next check reads the second line, where InitClass reports
    // the length. The refused path appears there in full and is not cut at the limit.
    ASSERT_EQ(lines.size(), 2u) << Joined(lines);
    EXPECT_EQ(lines[1],
              "EPSGTranslator::InitClass 133 The projection library path is longer than 255 characters: "
              "$TLX_HOME/etc/projections/" +
                  longer);
  }
}

}  // namespace
