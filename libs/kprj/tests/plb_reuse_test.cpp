// Reading the same projection library again: a read of bytes read before,
// with the same tables, gets a copy of the earlier reading and its reports
// printed again; the copy must be the library a fresh read gives. A fresh
// read is forced with a scanner capture function, which the reader never
// bypasses. Changed bytes, changed tables and included files each make a
// new read; grid datums are read without their grid files, whose coming or
// going changes nothing.
#include "cache_test_support.h"
#include "plb_test_support.h"

#include "kint.h"
#include "klex.h"

#include <cstdio>
#include <filesystem>
#include <thread>

using namespace plb_test;
using basalt_test::EnvGuard;

namespace {

void NoCapture(int, void *) {}

// A read with a capture function set: never a reused one.
Kprj_ProjectionLibraryRec *FreshRead(const std::string &path, ReportHolder &err) {
  klex_SetCaptureFunc(&NoCapture, nullptr);
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(T(path).c_str(), &err);
  klex_SetCaptureFunc(nullptr, nullptr);
  return library;
}

struct Outcome {
  std::string library;  // Deep text, or "NULL"
  std::string printed;
};

class PlbReuseTest : public ::testing::Test {
 protected:
  Outcome Read(const std::string &path, bool fresh = false) {
    PrintedReports printed;
    ReportHolder err;
    Library library(fresh ? FreshRead(path, err) : kprj_ProjectionLibraryRead(T(path).c_str(), &err));
    Outcome o{library.r ? Deep(library.r) : "NULL", printed.Joined()};
    if (library.r) {
      EXPECT_EQ(S(library.r->fileName), path);
    }
    return o;
  }
  // The read, the same read again and a fresh read agree.
  void ExpectReadsAgree(const std::string &path) {
    const Outcome first = Read(path);
    const Outcome again = Read(path);
    const Outcome fresh = Read(path, true);
    EXPECT_EQ(again.library, first.library);
    EXPECT_EQ(again.printed, first.printed);
    EXPECT_EQ(fresh.library, first.library);
    EXPECT_EQ(fresh.printed, first.printed);
  }
  TempFolder folder{"kprj-plb-reuse"};
};

TEST_F(PlbReuseTest, AReadAgainGivesWhatAFreshReadGives) {
  struct Case {
    const char *name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"one item",
       "NAME \"One\"\n\"Sample Projection\" {\n INTERNAL 9 \"Sample Spheroid\" \"Sample Datum\" 0\n"
       "  2: 9.9960000000000004E-01  6: 5.0E+05 \"meters\"\n}\n"},
      {"warnings 315 and 329",
       "NAME \"W\"\n\"A\" { internal 9 \"WGS 84\" \"NAD27\" 0 }\n\"B\" { internal 9 \"WGS 84\" \"Nowhere\" 0 }\n"},
      {"unknown spheroid, undefined datum, external, no units",
       "NAME \"Mixed\"\n\"A\" { internal 1 \"No Such Spheroid\" \"\" 11 }\n"
       "\"B\" { internal 0 \"Clarke 1866\" \"Undefined\" 0 \"degrees\" }\n"
       "\"C\" { external \"someprog\" \"GRS 1980\" \"HARN\" 0 3: 1.5 }\n"},
      {"macros and comments",
       "#define SPH \"WGS 84\"\n/* a comment */ NAME \"M\" # to the end\n\"A\" { internal 9 SPH SPH 0 }\n"},
      {"no items", "NAME \"Empty\"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectReadsAgree(folder.Write(std::string(c.name).substr(0, 8) + ".plb", c.text));
  }
}

TEST_F(PlbReuseTest, EachReadGetsItsOwnCopy) {
  const std::string path =
      folder.Write("own.plb",
                   "NAME \"Own\"\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 }\n\"B\" { internal 0 \"WGS 84\" "
                   "\"WGS 84\" 0 }\n");
  const Outcome before = Read(path);
  {
    ReportHolder err;
    Library changed(kprj_ProjectionLibraryRead(T(path).c_str(), &err));
    ASSERT_NE(changed.r, nullptr) << err.Joined();
    kprj_ProjectionLibraryDeleteItem(changed.r, KTXT_T("A"));
    changed.r->items->parameters->proParams.data[0] = 42.0;
    kprj_ProjectionLibrarySetTitle(changed.r, KTXT_T("Changed"));
  }
  EXPECT_EQ(Read(path).library, before.library);
}

TEST_F(PlbReuseTest, ACopysPartsAreFreedResizedAndReplacedOneByOne) {
  // A copy is made of blocks a caller may free, resize or replace one at a
  // time, in any order and on any thread, while other copies live on.
  const std::string path = folder.Write(
      "parts.plb",
      "NAME \"Parts\"\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 3: 2 }\n"
      "\"B\" { internal 0 \"WGS 84\" \"NAD27\" 0 \"degrees\" }\n\"C\" { internal 9 \"WGS 84\" \"WGS 84\" 0 }\n");
  const Outcome first = Read(path);
  ReportHolder err;
  Library kept(kprj_ProjectionLibraryRead(T(path).c_str(), &err));
  Kprj_ProjectionLibraryRec *changed = kprj_ProjectionLibraryRead(T(path).c_str(), &err);
  ASSERT_NE(kept.r, nullptr);
  ASSERT_NE(changed, nullptr);
  Kprj_ProjectionItem *a = changed->items;
  kmsc_HeapFree(a->name);
  a->name = kstr_Duplicate(KTXT_T("A renamed at length"));
  Kprj_DblArray &values = a->parameters->proParams;
  values.data = static_cast<double *>(kmsc_HeapRealloc(values.data, sizeof(double) * 64));
  ASSERT_NE(values.data, nullptr);
  values.data[63] = 7.0;
  values.count = 64;
  kprj_ProjectionLibraryDeleteItem(changed, KTXT_T("B"));
  EXPECT_NE(Deep(changed), first.library);
  std::thread([changed]() mutable { kprj_ProjectionLibraryFree(changed); }).join();
  EXPECT_EQ(Deep(kept.r), first.library);
  EXPECT_EQ(Read(path).library, first.library);
}

TEST_F(PlbReuseTest, ChangedBytesAreReadAnew) {
  // The same size, rewritten in place at once, and rewritten with its
  // modification time given back: only the bytes tell.
  const std::string a = "NAME \"L\"\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 }\n";
  const std::string b = "NAME \"L\"\n\"B\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 2 }\n";
  for (const bool timeKept : {false, true}) {
    SCOPED_TRACE(timeKept ? "time kept" : "time changed");
    const std::string path = folder.Write("same.plb", a);
    const Outcome first = Read(path);
    auto write = [&](const std::string &text) {
      const kprj_cache_test::Identity before = kprj_cache_test::IdentityOf(path);
      if (timeKept) kprj_cache_test::KeepTime(path, [&] { folder.Write("same.plb", text); });
      else folder.Write("same.plb", text);
      if (timeKept) {
        EXPECT_EQ(kprj_cache_test::IdentityOf(path), before);
      }
    };
    write(b);
    const Outcome second = Read(path);
    EXPECT_NE(second.library, first.library);
    EXPECT_EQ(second.library, Read(path, true).library);
    // And back: the first bytes again read as they did.
    write(a);
    EXPECT_EQ(Read(path).library, first.library);
  }
}

TEST_F(PlbReuseTest, AFileThatGrowsOrShrinksAfterTheSameStartIsReadAnew) {
  // The bytes of a kept reading as the start of a longer file, and a file
  // cut short inside them, larger than one block of reading.
  std::string text = "NAME \"Long\"\n";
  for (int i = 0; i < 2000; ++i)
    text += "\"Item " + std::to_string(i) + "\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: " + std::to_string(i) + " }\n";
  ASSERT_GT(text.size(), 64u * 1024u);
  const std::string path = folder.Write("long.plb", text);
  const Outcome whole = Read(path);
  const std::string longer = text + "\"Extra\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 }\n";
  const std::string shorter = text.substr(0, text.rfind("\"Item 1500\""));
  for (const std::string *changed : std::vector<const std::string *>{&longer, &shorter, &text}) {
    folder.Write("long.plb", *changed);
    const Outcome read = Read(path);
    EXPECT_EQ(read.library, Read(path, true).library);
    EXPECT_EQ(read.library == whole.library, changed == &text);
  }
}

TEST_F(PlbReuseTest, AnIncludedFileIsReadEachTime) {
  folder.Write("items.inc", "\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 }\n");
  const std::string path = folder.Write("main.plb", "NAME \"Inc\"\n@\"" + folder.path() + "/items.inc\"\n");
  const Outcome first = Read(path);
  ASSERT_NE(first.library.find("[A|"), std::string::npos) << first.library;
  folder.Write("items.inc", "\"B\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 }\n");
  const Outcome second = Read(path);
  EXPECT_NE(second.library.find("[B|"), std::string::npos) << second.library;
}

// A spheroid table of the test's own, appended to the context's tables
// once; its spheroid has a grid datum.
const Kprj_InitData *ContextData() {
  return reinterpret_cast<const Kprj_InitData *>(kint_GetInit() ? kint_GetInit()->words[5] : 0);
}

void AddReuseSpheroid() {
  TempFolder tables("kprj-plb-reuse-tables");
  const std::string file =
      tables.Write("reuse.tab",
                   "\"Reuse Spheroid\" {\n    97 6378137 6356752.31424518\n    \"Reuse Grid\" grid \"reuse-test.grd\"\n"
                   "    \"Reuse Spheroid\" 0 0 0 0 0 0 0\n}\n");
  ReportHolder err;
  kprj_SpheroidTableRead(const_cast<Kprj_InitData *>(ContextData()), T(file).c_str(), &err);
  EXPECT_FALSE(err) << err.Joined();
}

bool HasReuseSpheroid() {
  for (const Kprj_SpheroidTableEntry *e = ContextData() ? ContextData()->spheroidTable : nullptr; e; e = e->next)
    if (S(e->name) == "Reuse Spheroid") return true;
  return false;
}

TEST_F(PlbReuseTest, ChangedTablesAreReadAnew) {
  const std::string path =
      folder.Write("tables.plb", "NAME \"T\"\n\"A\" { internal 0 \"Reuse Spheroid\" \"Reuse Spheroid\" 0 }\n");
  // Load the context's tables before looking at them.
  Read(folder.Write("warm.plb", "NAME \"Warm\"\n"));
  ASSERT_NE(ContextData(), nullptr);
  const bool had = HasReuseSpheroid();
  const Outcome before = Read(path);
  if (!had) AddReuseSpheroid();
  ASSERT_TRUE(HasReuseSpheroid());
  const Outcome after = Read(path);
  EXPECT_EQ(after.library, Read(path, true).library);
  EXPECT_NE(after.library.find("6378137 6356752.31424518"), std::string::npos) << after.library;
  if (!had) {
    EXPECT_NE(after.library, before.library) << "the spheroid only the new table has";
  }
}

TEST_F(PlbReuseTest, GridDatumsReadWithoutTheirFileAndPrintNothing) {
  Read(folder.Write("warm.plb", "NAME \"Warm\"\n"));
  ASSERT_NE(ContextData(), nullptr);
  if (!HasReuseSpheroid()) AddReuseSpheroid();
  TempFolder grids("kprj-plb-reuse-grids");
  EnvGuard datums("OSTRA_DATUMS_PATH", grids.path().c_str());
  const std::string path = folder.Write("grid.plb",
                                        "NAME \"G\"\n\"A\" { internal 0 \"Reuse Spheroid\" \"Reuse Grid\" 0 }\n"
                                        "\"B\" { internal 9 \"Reuse Spheroid\" \"Reuse Grid\" 0 2: 1 }\n"
                                        "\"C\" { internal 0 \"Reuse Spheroid\" \"Reuse Spheroid\" 0 }\n");
  // The grid is missing: a read opens none, so nothing is printed, and a
  // later read reuses the first.
  const Outcome missing = Read(path);
  EXPECT_EQ(missing.printed, "");
  EXPECT_NE(missing.library.find("grid reuse-test.grd#15 closed"), std::string::npos) << missing.library;
  const Outcome missingAgain = Read(path);
  EXPECT_EQ(missingAgain.library, missing.library);
  EXPECT_EQ(missingAgain.printed, "");
  // The grid's coming changes nothing a read gives.
  grids.Write("reuse-test.grd", "grid bytes");
  const Outcome present = Read(path);
  EXPECT_EQ(present.library, missing.library);
  EXPECT_EQ(present.printed, "");
  EXPECT_EQ(Read(path, true).library, missing.library);
  std::filesystem::remove(grids.path() + "/reuse-test.grd");
}

TEST_F(PlbReuseTest, AFileThatFailsIsNeverReused) {
  const std::string path =
      folder.Write("bad.plb", "NAME \"L\"\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 100: 3 }\n");
  for (int round = 0; round < 2; ++round) {
    ReportHolder err;
    Library library(kprj_ProjectionLibraryRead(T(path).c_str(), &err));
    EXPECT_EQ(library.r, nullptr);
    EXPECT_NE(err.Joined().find("Parameter index 100 out of range"), std::string::npos) << err.Joined();
  }
}

}  // namespace
