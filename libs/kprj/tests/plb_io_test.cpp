// Projection library files: writing and reading back by a table of
// libraries (byte for byte), write failures through the file layer's seam,
// and reading by a table of items (parameters, State Plane NAD codes,
// spheroid and datum checks with their warnings, refusals).
#include "plb_test_support.h"

#include "kfio_seam.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>

using namespace plb_test;

namespace {

// The text is already in the writer's own layout, so it serves both as the input and as the exact
// output expected back. A value has 17 significant digits, enough to restore the same double:
// 0.9996 becomes 9.9960000000000004E-01.
const char kSample[] =
    "NAME \"Sample Library\"\n"
    "\"Sample Projection\" {\n"
    " INTERNAL 9 \"Sample Spheroid\" \"Sample Datum\" 0\n"
    "  2: 9.9960000000000004E-01  4: 0.0000000000000000E+00\n"
    "  5: 0.0000000000000000E+00  6: 5.0000000000000000E+05\n"
    "  7: 0.0000000000000000E+00 \"meters\"\n"
    "}\n";

// Each test has a temporary folder of its own, so the files in it can be counted. The fixture's
// printed lives as long as the test, so one check at the end covers the reads and writes before
// it.
class PlbIoTest : public ::testing::Test {
 protected:
  // Writes the library to name and returns the file's bytes.
  std::string Written(const Kprj_ProjectionLibraryRec *library, const std::string &name) {
    ReportHolder err;
    // EXPECT is used because ASSERT cannot return from a function that gives a value. After a
    // failed write the file is still read, and the caller's comparison then shows what was left.
    EXPECT_EQ(kprj_ProjectionLibraryWrite(library, T(folder.path() + "/" + name).c_str(), &err), 1) << err.Joined();
    return folder.Read(name);
  }
  TempFolder folder{"kprj-plb-io"};
  PrintedReports printed;
};

// Counts the direct entries of a folder, whatever their names, so a leftover temporary file is
// noticed without knowing what it is called.
size_t Entries(const std::string &path) {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator(path)) {
    (void)e;
    ++n;
  }
  return n;
}

}  // namespace

TEST_F(PlbIoTest, TheSampleIsReadAndWrittenByteForByte) {
  ReportHolder err;
  Library library(ReadText(folder, "sample.plb", kSample, err));
  ASSERT_NE(library.r, nullptr) << err.Joined();
  EXPECT_EQ(S(library.r->title), "Sample Library");
  EXPECT_EQ(S(library.r->fileName), folder.path() + "/sample.plb");
  const Kprj_ProjectionItem *item = library.r->items;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->next, nullptr);
  EXPECT_EQ(S(item->name), "Sample Projection");
  // The file gives an item no title or category: the title is taken from the item's name, the
  // category from the library's title.
  EXPECT_EQ(S(item->title), "Sample Projection");
  EXPECT_EQ(S(item->category), "Sample Library");
  EXPECT_EQ(S(item->units), "meters");
  const Kprj_ProParameters *p = item->parameters;
  EXPECT_EQ(p->proType, KPRJ_INTERNAL);
  EXPECT_EQ(p->proNumber, 9);
  // The file holds just the number 9; the name comes from a lookup, as do the spheroid's axis and
  // the datum's type below.
  EXPECT_EQ(CharStr(p->proName), "Transverse Mercator");
  EXPECT_EQ(SpheroidName(p), "Sample Spheroid");
  EXPECT_DOUBLE_EQ(p->proSpheroid->a, 6378137.0);
  EXPECT_EQ(DatumName(p), "Sample Datum");
  EXPECT_EQ(p->proSpheroid->datum->type, KPRJ_DATUM_PARAMETRIC);
  // The highest index given is 7, so there are 8 values; 0, 1 and 3, which the file leaves out,
  // are filled with 0.
  EXPECT_EQ(Values(p), (std::vector<double>{0, 0, 0.9996, 0, 0, 0, 500000, 0}));
  // The zeros the file gave at 4, 5 and 7 are written again, while the filled gaps at 0, 1 and 3
  // are not.
  EXPECT_EQ(Written(library.r, "again.plb"), kSample);
  EXPECT_EQ(printed.Joined(), "");
}

// One library on its way through the test: input is parsed, change may edit the record in memory
// (null for no edit), and the write must give exactly the text in written.
struct RoundTrip {
  const char *name;
  std::string input;
  std::function<void(Kprj_ProjectionLibraryRec *)> change;  // applied before writing
  std::string written;
  bool stable;  // reading the written file and writing it again gives the same bytes
};

// An index takes 3 columns and a value 23, right-aligned. 1.0 leaves one blank after the colon; a
// minus sign or a three-digit exponent fills it (3e100), and both together widen the field by one
// (-4e-100). There are at most two pairs to a line, and the units follow the last pair.
TEST_F(PlbIoTest, LibrariesAreWrittenInTheirLayoutAndReadBack) {
  // In the two items of number 41, the pairs follow the query's order, so 12 comes before 3. The
  // value at 12 decides what follows: with 1, index 3 is written and the given 5 is dropped; with
  // 2.7, 5 and 6 are written and 3 is dropped. 2.7 itself is written unrounded, and index 2, not
  // given in the second item, is written as 0.
  const std::vector<RoundTrip> cases = {
      {"kinds",
       "NAME \"Kinds\"\n"
       "\"Outside\" { external \"outsideproj\" \"WGS 84\" \"WGS 84\" 0 1: 2.5 \"feet\" }\n"
       "\"Inside DLL\" { dll \"outsideproj\" \"GRS 1980\" \"NAD83\" 7 }\n"
       "\"Unknown program\" { EXTERNAL \"nowhere\" \"Clarke 1866\" \"NAD27\" -2 3: 1 \"meters\" }\n"
       "\"Native\" { INTERNAL 1 \"WGS 84\" \"WGS 84\" 32 3: -1 }\n",
       nullptr,
       "NAME \"Kinds\"\n"
       "\"Outside\" {\n EXTERNAL \"outsideproj\" \"WGS 84\" \"WGS 84\" 0\n  1: 2.5000000000000000E+00 \"feet\"\n}\n"
       "\"Inside DLL\" {\n EXTERNAL \"outsideproj\" \"GRS 1980\" \"NAD83\" 7\n}\n"
       "\"Unknown program\" {\n EXTERNAL \"nowhere\" \"Clarke 1866\" \"NAD27\" -2\n  3: 1.0000000000000000E+00 "
       "\"meters\"\n}\n"
       "\"Native\" {\n INTERNAL 1 \"WGS 84\" \"WGS 84\" 32\n  3:-1.0000000000000000E+00\n}\n",
       true},
      {"absent names and units",
       "NAME \"Absent\"\n"
       "\"No spheroid\" { internal 9 \"\" \"WGS 84\" 0 2: 1 }\n"
       "\"No datum\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1 \"meters\" }\n"
       "\"No units\" { internal 0 \"Sphere\" \"\" 0 }\n",
       [](Kprj_ProjectionLibraryRec *library) {
         // Takes the datum's name from the second item but leaves the datum in place. This is done
         // in memory because the reader fills in the spheroid's own datum when a file has an empty
         // datum name.
         kprj_CharStrFree(&library->items->next->parameters->proSpheroid->datum->datumname);
       },
       "NAME \"Absent\"\n"
       "\"No spheroid\" {\n INTERNAL 9 \"\" \"\" 0\n  2: 1.0000000000000000E+00\n}\n"
       "\"No datum\" {\n INTERNAL 9 \"WGS 84\" \"\" 0\n  2: 1.0000000000000000E+00 \"meters\"\n}\n"
       "\"No units\" {\n INTERNAL 0 \"Sphere\" \"Undefined\" 0\n}\n",
       false},  // the datum left out reads back as the spheroid's own
      {"no query", "NAME \"Unlisted\"\n\"Unlisted\" { internal 77 \"WGS 84\" \"WGS 84\" 0 0: 1 1: 2 }\n", nullptr,
       "NAME \"Unlisted\"\n\"Unlisted\" {\n INTERNAL 77 \"WGS 84\" \"WGS 84\" 0\n"
       "  0: 1.0000000000000000E+00  1: 2.0000000000000000E+00\n}\n",
       true},
      {"line breaks",
       "NAME \"Long\"\n\"Twelve\" { internal 40 \"WGS 84\" \"WGS 84\" 0 0: 1 1: -2 2: 3e100 3: -4e-100 4: 5 5: 6 6: 7 "
       "7: 8 8: 9 9: 10 10: 11 11: 12 \"meters\" }\n",
       nullptr,
       "NAME \"Long\"\n\"Twelve\" {\n INTERNAL 40 \"WGS 84\" \"WGS 84\" 0\n"
       "  0: 1.0000000000000000E+00  1:-2.0000000000000000E+00\n"
       "  2:2.9999999999999999E+100  3:-4.0000000000000001E-100\n"
       "  4: 5.0000000000000000E+00  5: 6.0000000000000000E+00\n"
       "  6: 7.0000000000000000E+00  7: 8.0000000000000000E+00\n"
       "  8: 9.0000000000000000E+00  9: 1.0000000000000000E+01\n"
       " 10: 1.1000000000000000E+01 11: 1.2000000000000000E+01 \"meters\"\n}\n",
       true},
      {"integer entries and the choice taken",
       "NAME \"Chosen\"\n"
       "\"Oblique\" { internal 41 \"WGS 84\" \"WGS 84\" 0 2: 0.5 8: 3 12: 1 3: 0.25 5: 9 }\n"
       "\"Transverse\" { internal 41 \"WGS 84\" \"WGS 84\" 0 8: -7 12: 2.7 3: 0.25 5: 9 6: 10 }\n",
       nullptr,
       "NAME \"Chosen\"\n"
       "\"Oblique\" {\n INTERNAL 41 \"WGS 84\" \"WGS 84\" 0\n"
       "  2: 5.0000000000000000E-01  8: 3.0000000000000000E+00\n"
       " 12: 1.0000000000000000E+00  3: 2.5000000000000000E-01\n}\n"
       "\"Transverse\" {\n INTERNAL 41 \"WGS 84\" \"WGS 84\" 0\n"
       "  2: 0.0000000000000000E+00  8:-7.0000000000000000E+00\n"
       " 12: 2.7000000000000002E+00  5: 9.0000000000000000E+00\n"
       "  6: 1.0000000000000000E+01\n}\n",
       true},
      {"quotes and backslashes in names",
       "NAME \"Say \\\"hi\\\"\"\n\"C:\\\\maps\\\\a\" { external \"x\\\"y\" \"WGS 84\" \"WGS 84\" 0 }\n", nullptr,
       "NAME \"Say \\\"hi\\\"\"\n\"C:\\\\maps\\\\a\" {\n EXTERNAL \"x\\\"y\" \"WGS 84\" \"WGS 84\" 0\n}\n", true},
      {"no items", "name \"Empty\"", nullptr, "NAME \"Empty\"\n", true},
  };
  for (const RoundTrip &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    Library library(ReadText(folder, "in.plb", c.input, err));
    ASSERT_NE(library.r, nullptr) << err.Joined();
    if (c.change) c.change(library.r);
    const std::string written = Written(library.r, "out.plb");
    EXPECT_EQ(written, c.written);
    std::istringstream lines(written);
    // No written line may be longer than 80 characters, also where a three-digit exponent widens a
    // value.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    Library again(kprj_ProjectionLibraryRead(T(folder.path() + "/out.plb").c_str(), &err));
    ASSERT_NE(again.r, nullptr) << err.Joined();
    // The counts must agree before the loop below, which steps through both lists but tests only a
    // for the end; a shorter second list would make it follow a null b.
    ASSERT_EQ(kprj_ProjectionLibraryItemCount(again.r), kprj_ProjectionLibraryItemCount(library.r));
    EXPECT_EQ(S(again.r->title), S(library.r->title));
    for (const Kprj_ProjectionItem *a = library.r->items, *b = again.r->items; a; a = a->next, b = b->next) {
      EXPECT_EQ(S(a->name), S(b->name));
      EXPECT_EQ(S(a->units), S(b->units));
      EXPECT_EQ(a->parameters->proType, b->parameters->proType);
      EXPECT_EQ(a->parameters->proNumber, b->parameters->proNumber);
      EXPECT_EQ(CharStr(a->parameters->proExeName), CharStr(b->parameters->proExeName));
      EXPECT_EQ(a->parameters->proZone, b->parameters->proZone);
      // Datums are not compared here, because the one whose name was removed reads back as the
      // spheroid's own.
      EXPECT_EQ(SpheroidName(a->parameters), SpheroidName(b->parameters));
    }
    if (c.stable) {
      // The second write also covers what the loop did not compare, such as the parameter values
      // and the datum names.
      EXPECT_EQ(Written(again.r, "twice.plb"), written);
    }
  }
  EXPECT_EQ(printed.Joined(), "");
}

// A carriage return counts as blank space, and keywords are taken in mixed case too, as with Name,
// Internal and Dll.
TEST_F(PlbIoTest, CarriageReturnsAndKeywordCaseReadAlike) {
  ReportHolder err;
  Library crlf(ReadText(folder, "crlf.plb",
                        "Name \"Lines\"\r\n\"A\" {\r\n Internal 9 \"WGS 84\" \"WGS 84\" 0\r\n  2: 1.5\r\n}\r\n"
                        "\"B\" { Dll \"outsideproj\" \"WGS 84\" \"WGS 84\" 0 \"feet\" }\r\n",
                        err));
  ASSERT_NE(crlf.r, nullptr) << err.Joined();
  ASSERT_EQ(kprj_ProjectionLibraryItemCount(crlf.r), 2);
  EXPECT_EQ(Values(crlf.r->items->parameters), (std::vector<double>{0, 0, 1.5}));
  // dll and external give the same type, so after a read they cannot be told apart, and a write
  // gives EXTERNAL for both.
  EXPECT_EQ(crlf.r->items->next->parameters->proType, KPRJ_EXTERNAL);
  // Units are taken also from an item that has no index and value pairs.
  EXPECT_EQ(S(crlf.r->items->next->units), "feet");
  EXPECT_EQ(Written(crlf.r, "lf.plb").find('\r'), std::string::npos);
}

// One way for a write to fail: the table of system calls to use, the number of items that sets the
// size of the output, and the number of the outermost report expected.
struct FailingCall {
  const char *name;
  Kfio_SystemCalls calls;
  int items;
  int32_t number;
};

TEST_F(PlbIoTest, AFailedWriteKeepsThePreviousFile) {
  Kfio_SystemCalls saved;
  kfio_SystemCallsGet(&saved);
  // Builds a full table of calls from the saved one with just the named call replaced, so the rest
  // of the file layer works as usual. The copy leaves saved untouched for restoring.
  auto with = [&](auto change) {
    Kfio_SystemCalls calls = saved;
    change(calls);
    // Waits asked for through the seam return at once, so a failing case does not slow the test.
    calls.sleepMilliseconds = [](int) {};
    return calls;
  };
  const std::vector<FailingCall> cases = {
      {"open", with([](Kfio_SystemCalls &c) {
         c.open = [](const char *, int, int) -> int {
           // Fails the way the system call does: -1 is returned and errno says why.
           errno = EACCES;
           return -1;
         };
       }),
       1, 968},
      {"write of a small library at close", with([](Kfio_SystemCalls &c) {
         // With one item the text is small enough to be held back until the file is closed, so the
         // failure comes only there and gives 991.
         c.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       }),
       1, 991},
      {"write of a large library while items are written", with([](Kfio_SystemCalls &c) {
         // The same failure as in the case above, but 3000 items make several hundred kilobytes,
         // so bytes must go out while items are still being written, and the report is 982.
         c.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       }),
       3000, 982},
  };
  // The comment line is something the writer would not produce, so finding it afterwards shows
  // that the old file itself is still there.
  const std::string previous = "NAME \"Previous\"\n# kept byte for byte\n";
  for (const FailingCall &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("kept.plb", previous);
    Library library(kprj_ProjectionLibraryCreate(nullptr));
    Parameters p("{ internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.9996 7: 1e7 }");
    for (int i = 0; i < c.items; ++i) {
      // Each item is given its own copy of the parameters, so no two items share a record and p
      // keeps the one it made.
      kprj_ProjectionLibraryAddItem(library.r, kprj_ProjectionItemCreateWithUnits(
                                                   T("Item " + std::to_string(i)).c_str(), nullptr,
                                                   kprj_ProParametersCopy(p.p, nullptr, nullptr), KTXT_T("meters")));
    }
    ReportHolder err;
    kfio_SystemCallsSet(&c.calls);
    const int32_t done = kprj_ProjectionLibraryWrite(library.r, T(path).c_str(), &err);
    // The real calls are put back before anything is checked: a failing ASSERT returns from the
    // test, and the replaced calls would stay in force for later tests in this process.
    kfio_SystemCallsSet(&saved);
    EXPECT_EQ(done, 0);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.get()->number, c.number) << err.Joined();
    EXPECT_EQ(Narrow(err.get()->function), "kprj_ProjectionLibraryWrite");
    // A writer that opened this file directly and cut it to nothing would leave it empty when the
    // first pwrite failed; the old bytes are still there in all three cases.
    EXPECT_EQ(folder.Read("kept.plb"), previous);
    EXPECT_EQ(Entries(folder.path()), 1u) << "a temporary file was left behind";
  }
  // Without a failure the file is replaced.
  Library empty(kprj_ProjectionLibraryCreate(nullptr));
  // kept.plb still holds the previous text from the last case, so this write goes over an existing
  // file. A library created without a title is written as "noname".
  EXPECT_EQ(Written(empty.r, "kept.plb"), "NAME \"noname\"\n");
}

TEST_F(PlbIoTest, WritingRefusesWhatCannotBeWritten) {
  ReportHolder err;
  EXPECT_EQ(kprj_ProjectionLibraryWrite(nullptr, KTXT_T("x.plb"), &err), 0);
  EXPECT_EQ(err.get()->number, 964);
  Library library(kprj_ProjectionLibraryCreate(nullptr));
  EXPECT_EQ(kprj_ProjectionLibraryWrite(library.r, nullptr, &err), 0);
  EXPECT_EQ(err.get()->number, 964);
  // A missing folder is not created; the report is the same 968 as when the open call itself
  // fails.
  EXPECT_EQ(kprj_ProjectionLibraryWrite(library.r, T(folder.path() + "/no/such/folder/x.plb").c_str(), &err), 0);
  EXPECT_EQ(err.get()->number, 968);
  EXPECT_EQ(kprj_ProjectionItemWrite(nullptr, nullptr, &err), 0);
  EXPECT_EQ(err.get()->number, 1455);
  EXPECT_EQ(S(err.get()->message), "Invalid input ProjectionItem");
  Item bare;
  bare.i = kprj_ProjectionItemCreate(KTXT_T("bare"), nullptr, nullptr);
  // An item without parameters is refused with the same number as a null item.
  EXPECT_EQ(kprj_ProjectionItemWrite(bare.i, nullptr, &err), 0);
  EXPECT_EQ(err.get()->number, 1455);
  // An index the reader would refuse is not written, and no file is made.
  Parameters far("{ internal 42 \"WGS 84\" \"WGS 84\" 0 }");
  Kprj_ProParameters *wide = kprj_ProParametersCopy(far.p, nullptr, nullptr);
  EXPECT_EQ(CharStr(wide->proName), "Far Values");
  // 121 values make 120 the last index, while the reader takes 99 at most.
  kprj_DblArrayCreate(121, &wide->proParams, nullptr);
  kprj_ProjectionLibraryAddItem(library.r, kprj_ProjectionItemCreate(KTXT_T("wide"), nullptr, wide));
  EXPECT_EQ(kprj_ProjectionItemWrite(library.r->items, nullptr, &err), 0);
  EXPECT_EQ(err.get()->number, 1458);
  EXPECT_EQ(kprj_ProjectionLibraryWrite(library.r, T(folder.path() + "/wide.plb").c_str(), &err), 0);
  EXPECT_EQ(err.get()->number, 982);
  // The library's report, 982, wraps the item's own, 1458, so the reason stays in the cause.
  EXPECT_EQ(err.get()->cause->number, 1458);
  // Covers all the writes into this folder above: none left a file, not even a partial one.
  EXPECT_EQ(Entries(folder.path()), 0u);
}

// An empty values list stands for the case with index 99, which is checked by count and last
// value. printed holds the expected lines, or just the last one if it begins with 2.
struct ItemCase {
  const char *name;
  std::string item;  // the part after the item name
  std::vector<double> values;
  std::string spheroid, datum;
  std::vector<std::string> printed;
};

// The highest index sets the count: 5:2 gives 6 values, and no pairs give a single 0. For State
// Plane, number 2, value 0 follows the datum: 1 for NAD27, 2 for NAD83, 3 for HARN. A pair at 0 in
// the file wins over that, so HARN with 0: 1 stays 1.
TEST_F(PlbIoTest, ItemsAreReadByTheirRules) {
  // When spheroid and datum disagree, a known datum wins: WGS 84 with NAD27 becomes Clarke 1866,
  // with a warning. An unknown datum gives way to the spheroid's own, or to "Undefined" if it has
  // none, also with a warning. With an empty spheroid name the datum is dropped without a word.
  const std::vector<ItemCase> cases = {
      {"sparse pairs", "{ internal 9 \"WGS 84\" \"WGS 84\" 0 0 : 1 5:2 }", {1, 0, 0, 0, 0, 2}, "WGS 84", "WGS 84", {}},
      {"no pairs", "{ internal 9 \"WGS 84\" \"WGS 84\" 0 }", {0}, "WGS 84", "WGS 84", {}},
      {"a later pair wins, signs",
       "{ internal 9 \"WGS 84\" \"WGS 84\" -4 3: 1 3: -2.5 }",
       {0, 0, 0, -2.5},
       "WGS 84",
       "WGS 84",
       {}},
      {"State Plane on NAD27", "{ internal 2 \"Clarke 1866\" \"NAD27\" 101 }", {1}, "Clarke 1866", "NAD27", {}},
      {"State Plane on NAD83", "{ internal 2 \"GRS 1980\" \"NAD83\" 101 }", {2}, "GRS 1980", "NAD83", {}},
      {"State Plane on HARN", "{ internal 2 \"GRS 1980\" \"HARN\" 101 3: 4 }", {3, 0, 0, 4}, "GRS 1980", "HARN", {}},
      {"State Plane with a pair at 0", "{ internal 2 \"GRS 1980\" \"HARN\" 101 0: 1 }", {1}, "GRS 1980", "HARN", {}},
      {"datum of another spheroid",
       "{ internal 9 \"WGS 84\" \"NAD27\" 0 }",
       {0},
       "Clarke 1866",
       "NAD27",
       {"1 Item(Items): Datum (NAD27) does not use specified spheroid (WGS 84). Spheroid has been corrected to "
        "\"Clarke 1866\"."}},
      {"alias of the right spheroid", "{ internal 9 \"Clarke1866\" \"NAD27\" 0 }", {0}, "Clarke 1866", "NAD27", {}},
      {"unknown datum, the spheroid's own datum taken",
       "{ internal 9 \"WGS 84\" \"Nowhere\" 0 }",
       {0},
       "WGS 84",
       "WGS 84",
       {"1 Item(Items): Datum (Nowhere) undefined! Either the incorrect spheroid (WGS 84) has been specified or this "
        "datum definition is not available. Using \"Undefined\" so this coordinate reference system definition may "
        "not function as expected."}},
      {"unknown datum on a spheroid without one",
       "{ internal 9 \"Sphere\" \"Nowhere\" 0 }",
       {0},
       "Sphere",
       "Undefined",
       {"1 Item(Items): Datum (Nowhere) undefined! Either the incorrect spheroid (Sphere) has been specified or this "
        "datum definition is not available. Using \"Undefined\" so this coordinate reference system definition may "
        "not function as expected."}},
      {"empty datum name", "{ internal 9 \"GRS 1980\" \"\" 0 }", {0}, "GRS 1980", "GRS 1980", {}},
      {"empty spheroid name", "{ internal 9 \"\" \"NAD27\" 0 }", {0}, "", "Undefined", {}},
      {"unknown spheroid keeps its name",
       "{ internal 9 \"Nowhere Spheroid\" \"\" 0 }",
       {0},
       "Nowhere Spheroid",
       "Undefined",
       {"2 Spheroid Nowhere Spheroid not found in Spheroid table"}},
      {"index 99", "{ internal 9 \"WGS 84\" \"WGS 84\" 0 99: 7 }", {}, "WGS 84", "WGS 84", {}},
  };
  for (const ItemCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A holder for each case keeps its lines apart from those of the cases before it.
    PrintedReports local;
    ReportHolder err;
    Library library(ReadText(folder, "items.plb", "NAME \"Items\"\n\"Item\" " + c.item + "\n", err));
    ASSERT_NE(library.r, nullptr) << err.Joined();
    const Kprj_ProParameters *p = kprj_ProjectionItemProParametersGet(library.r->items);
    if (c.values.empty()) {
      ASSERT_EQ(p->proParams.count, 100);
      EXPECT_EQ(p->proParams.data[99], 7);
    } else {
      EXPECT_EQ(Values(p), c.values);
    }
    EXPECT_EQ(SpheroidName(p), c.spheroid);
    EXPECT_EQ(DatumName(p), c.datum);
    std::vector<std::string> shown = local.Lines();
    // The test for an empty list must come first, since the first line is then looked into.
    if (!c.printed.empty() && c.printed[0][0] == '2') {
      // A failed spheroid lookup prints its whole chain; its innermost report says why.
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.back(), c.printed[0]);
    } else {
      // For a case with no expected lines this also requires that nothing was printed.
      EXPECT_EQ(shown, c.printed);
    }
  }
}

TEST_F(PlbIoTest, TheWarningsAreReportsOfTheReader) {
  struct Catcher {
    static void Receive(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
      // Keeps the function and number of the outermost report only, as copies, so nothing in
      // reports depends on the chain after this call.
      static_cast<std::vector<std::pair<std::string, int32_t>> *>(data)->push_back({S(chain->function), chain->number});
    }
  };
  std::vector<std::pair<std::string, int32_t>> reports;
  Kerr_AltErrorFunction oldFunction = nullptr;
  void *oldData = nullptr;
  // The function and its data belong together, so both are saved and later put back as a pair.
  kerr_GetAltErrorFunction(&oldFunction, &oldData);
  kerr_SetAltErrorFunction(&Catcher::Receive, &reports);
  ReportHolder err;
  Library library(ReadText(folder, "warn.plb",
                           "NAME \"W\"\n\"A\" { internal 9 \"WGS 84\" \"NAD27\" 0 }\n"
                           "\"B\" { internal 9 \"WGS 84\" \"Nowhere\" 0 }\n",
                           err));
  // Restored before the first ASSERT: if that returned early, the receiver would still point at
  // reports, which ends with this test.
  kerr_SetAltErrorFunction(oldFunction, oldData);
  ASSERT_NE(library.r, nullptr);
  EXPECT_EQ(kprj_ProjectionLibraryItemCount(library.r), 2) << "warned items stay in the library";
  // The order is that of the items: A's datum belongs to another spheroid (315), B's datum is
  // unknown (329).
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, int32_t>>{{"kprj_plbio", 315}, {"kprj_plbio", 329}}));
  // Warnings go to the receiver alone; the caller's report stays unset because the read succeeded.
  EXPECT_FALSE(err);
}

TEST_F(PlbIoTest, BadFilesGiveTheParsersReportWithFileAndLine) {
  struct Bad {
    const char *name;
    std::string text;
    std::string where;  // a text the innermost report holds
  };
  const std::vector<Bad> cases = {
      {"index 100", "NAME \"L\"\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0\n 2: 1 100: 3 }\n",
       "(3): Parameter index 100 out of range (0 to 99)"},
      {"unquoted name", "NAME \"L\"\nA { internal 9 \"WGS 84\" \"WGS 84\" 0 }\n", "line 2"},
      {"signed projection number", "NAME \"L\"\n\"A\" { internal -9 \"WGS 84\" \"WGS 84\" 0 }\n", "line 2"},
      {"signed index", "NAME \"L\"\n\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 -2: 1 }\n", "line 3"},
      {"missing brace", "NAME \"L\"\n\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 1\n", "bad.plb"},
      {"no title", "\"A\" { internal 9 \"WGS 84\" \"WGS 84\" 0 }\n", "line 1"},
      {"empty file", "", "bad.plb"},
  };
  for (const Bad &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    Library library(ReadText(folder, "bad.plb", c.text, err));
    // No partial library is returned, even when the title and the start of an item were read
    // before the error.
    EXPECT_EQ(library.r, nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(Narrow(err.get()->function), "kprj_ProjectionLibraryRead");
    EXPECT_EQ(err.get()->number, 2);
    // The outermost report is the same for each case, number 2 from the read; the parser's message
    // with the place is at the end of the cause chain.
    const Kerr_ErrorReport *inner = err.get();
    while (inner->cause) inner = inner->cause;
    EXPECT_NE(S(inner->message).find(c.where), std::string::npos) << err.Joined();
  }
  ReportHolder err;
  EXPECT_EQ(kprj_ProjectionLibraryRead(T(folder.path() + "/missing.plb").c_str(), &err), nullptr);
  EXPECT_NE(err.Joined().find("Unable to find"), std::string::npos) << err.Joined();
  EXPECT_EQ(kprj_ProjectionLibraryRead(nullptr, &err), nullptr);
  // A null file name has a number of its own, 1, apart from the 2 of a file that does not parse.
  EXPECT_EQ(err.get()->number, 1);
}
