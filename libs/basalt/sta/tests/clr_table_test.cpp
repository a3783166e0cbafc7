// Numeric text tables and colour table files: first lines of names or
// numbers, rows and comments, the file beside an image (its name cut at the
// last point), the columns chosen, and rows skipped for class values
// outside the table's range.
#include "ASCIITable.h"
#include "kclr.h"
#include "printed_reports.h"
#include "sta_test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using basalt_test::TempFolder;

// A plain copy of one table column, so that a whole table can be compared with a literal list in a
// single check. The values are compared as exact doubles, with no tolerance.
struct Column {
  std::string name;
  std::vector<double> values;
  bool operator==(const Column &o) const { return name == o.name && values == o.values; }
};

// Follows the next links from the table's first column to the null at the end, so the result keeps
// the list's order and a table without columns gives an empty vector. Spare columns without a name
// are copied too, which is why the expected lists have to spell them out.
std::vector<Column> Columns(const ASCIITable &t) {
  std::vector<Column> out;
  for (const ASCIITableColumn *c = t.columns; c; c = c->next) out.push_back({c->name, c->values});
  return out;
}

// Text for a failed comparison: a column a holding 1 and 8 shows as "[a: 1.000000 8.000000]".
// std::to_string prints six decimals, so two values that differ further down look alike here
// although the comparison told them apart.
std::string Show(const std::vector<Column> &columns) {
  std::string s;
  for (const Column &c : columns) {
    s += "[" + c.name + ":";
    for (double v : c.values) s += " " + std::to_string(v);
    s += "]";
  }
  return s;
}

TEST(AsciiTable, FirstLine) {
  struct Case {
    std::string line;
    bool hasNames;
    int32_t rows;
    std::vector<Column> columns;
  };
  // Each expected list ends with a spare column that has no name and no values. A blank at the end
  // of the line adds one more: "7 8 " gives 7, 8, a 0 for the empty last token, and then the
  // spare. In the longest case "1st" fills two columns, 1 for the leading number and 0 for the
  // "st" left behind it, so five tokens make seven columns.
  const std::vector<Case> cases = {
      {"value red green blue", true, 0, {{"value", {}}, {"red", {}}, {"green", {}}, {"blue", {}}, {"", {}}}},
      {"a b ", true, 0, {{"a", {}}, {"b", {}}, {"", {}}, {"", {}}}},
      {"1 2 3", false, 1, {{"", {1}}, {"", {2}}, {"", {3}}, {"", {}}}},
      {"7 8 ", false, 1, {{"", {7}}, {"", {8}}, {"", {0}}, {"", {}}}},
      // A token that begins like a number makes the line a row; later
      // tokens read as atof reads them.
      {"1st 0x10 1e2 3.5kg abc",
       false,
       1,
       {{"", {1}}, {"", {0}}, {"", {16}}, {"", {100}}, {"", {3.5}}, {"", {0}}, {"", {}}}},
      {"5", false, 1, {{"", {5}}, {"", {}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream in(c.line);
    ASCIITable t(in);
    EXPECT_EQ(t.hasNames, c.hasNames);
    EXPECT_EQ(t.rowCount, c.rows);
    EXPECT_EQ(Columns(t), c.columns) << Show(Columns(t));
  }
  // A stream already failed gives no columns.
  std::istringstream failed("1 2");
  // The text itself could be read, so the empty table must come from the state of the stream and
  // not from its content.
  failed.setstate(std::ios::failbit);
  ASCIITable none(failed);
  EXPECT_EQ(none.columns, nullptr);
  EXPECT_EQ(none.rowCount, 0);
}

TEST(AsciiTable, RemainingRows) {
  std::istringstream first("a b c");
  // The heading comes from one stream and the rows from another, so the number of columns is
  // settled here before any row is seen.
  ASCIITable t(first);
  std::istringstream rest(
      "1 2 3\n"
      "# comment\n"
      "-4 5 6\n"          // a leading sign is punctuation: a comment
      ".5 1 1\n"          // and so is a leading point
      "7\n"               // shorter than 2 characters
      "8 9\n"             // missing numbers give 0
      "10 x 11\n"         // a token that is not a number: 0 from there on
      "12 13 14 15 16\n"  // numbers beyond the columns are ignored
      "17 18 19");        // no final line feed
  t.ReadRemaining(rest);
  EXPECT_EQ(t.rowCount, 5);
  // Nine lines give five rows, those that start with 1, 8, 10, 12 and 17. The spare fourth column
  // takes the 15 of the longest row and 0 in the others, while the 16 has no column left to go to.
  const std::vector<Column> want{
      {"a", {1, 8, 10, 12, 17}}, {"b", {2, 9, 0, 13, 18}}, {"c", {3, 0, 0, 14, 19}}, {"", {0, 0, 0, 15, 0}}};
  EXPECT_EQ(Columns(t), want) << Show(Columns(t));
}

TEST(AsciiTable, LeadersAndCommentSignals) {
  struct Leader {
    std::string text;
    bool ok;
    double value;
    std::string rest;  // what the stream still holds
  };
  for (const Leader &c : {Leader{"12.5 x", true, 12.5, " x"}, Leader{"word 3", false, 0, "word 3"},
                          Leader{"", false, 0, ""}, Leader{"  -2e1", true, -20, ""}}) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    std::istringstream header("h");
    ASCIITable t(header);
    // Starts at a value that no case expects, so the 0 wanted after a failure shows that the call
    // wrote it.
    double v = 99;
    EXPECT_EQ(t.NumericLeader(in, v), c.ok);
    EXPECT_EQ(v, c.value);
    // A number that runs to the end of the text, as in "  -2e1", may leave the end-of-file bit
    // set, so both states are accepted.
    EXPECT_TRUE(in.good() || in.eof());
    EXPECT_FALSE(in.fail());  // a failure leaves the stream usable
    // Stream buffer iterators take the characters as they are, without skipping blanks and
    // whatever the end-of-file bit says. That is how the blank in " x" is seen, and how "word 3"
    // is shown to be put back whole.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, c.rest);
  }
  struct Signal {
    std::string text;
    bool comment;
  };
  // The first character alone decides: "-1" counts as a comment although it is a number, and " #"
  // does not because it starts with a blank. An empty text has no first character and must give
  // false.
  for (const Signal &c :
       {Signal{"#x", true}, Signal{";", true}, Signal{"-1", true}, Signal{"+1", true}, Signal{".5", true},
        Signal{"_a", true}, Signal{"a", false}, Signal{"1", false}, Signal{" #", false}, Signal{"", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ASCIITable::CommentSignal(c.text), c.comment);
  }
}

TEST(AsciiTable, MovesHandOverTheColumns) {
  std::istringstream in("a b");
  ASCIITable a(in);
  // The address is kept before the moves. Finding the same address afterwards shows that the list
  // was handed over and not copied.
  const ASCIITableColumn *columns = a.columns;
  ASCIITable b(std::move(a));
  EXPECT_EQ(a.columns, nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is tested
  EXPECT_EQ(b.columns, columns);
  std::istringstream other("1 2 3");
  ASCIITable c(other);
  c = std::move(b);  // c's own columns are freed
  EXPECT_EQ(c.columns, columns);
  EXPECT_TRUE(c.hasNames);
  EXPECT_EQ(b.columns, nullptr);  // NOLINT(bugprone-use-after-move): as above
  // Assignment frees the target's own columns first, as the step above relies on, so a self-move
  // has to be recognised or the list would be lost.
  c = std::move(c);
  EXPECT_EQ(c.columns, columns);  // NOLINT(bugprone-use-after-move): after a self-move
}

// The outputs of one read; absent when the call left them untouched.
struct Result {
  bool set = false;
  // The same -1 that ReadText puts in before the call, so an untouched count can be recognised.
  int32_t n = -1;
  std::vector<double> red, green, blue, values;
};

// Runs one read and turns its four heap arrays into vectors. The pointers start as null and the
// count as -1, which makes outputs left alone visible, and the checks demand that the four arrays
// are set together or not at all. The arrays belong to the caller, so they are freed here once
// copied.
Result ReadText(const std::basic_string<Ktxt_TChar> &image) {
  double *r = nullptr, *g = nullptr, *b = nullptr, *v = nullptr;
  int32_t n = -1;
  kclr_ReadColorTableFromClrFile(image.c_str(), &r, &g, &b, &v, &n);
  Result out;
  out.set = r != nullptr;
  EXPECT_EQ(out.set, g != nullptr);
  EXPECT_EQ(out.set, b != nullptr);
  EXPECT_EQ(out.set, v != nullptr);
  out.n = n;
  // Without a table n is still -1 and the pointers are null, so the ranges below would be invalid.
  if (out.set) {
    out.red.assign(r, r + n);
    out.green.assign(g, g + n);
    out.blue.assign(b, b + n);
    out.values.assign(v, v + n);
  }
  kmsc_HeapFree(r);
  kmsc_HeapFree(g);
  kmsc_HeapFree(b);
  kmsc_HeapFree(v);
  return out;
}

Result Read(const std::string &image) { return ReadText(ktxt::twiden(image)); }

TEST(ColourTableFile, Tables) {
  struct Case {
    const char *label;
    std::string text;
    std::vector<double> red, green, blue, values;  // empty red: outputs untouched
  };
  // The class value is the index into the arrays, which run from 0 to the largest value read. Rows
  // with 0 and 3 therefore give four entries, and 1 and 2 hold 0 in all four arrays. Components
  // are divided by 255, so 51 becomes 0.2.
  const std::vector<Case> cases = {
      {"named columns; unfilled entries stay black",
       "value red green blue\n0 0 0 0\n3 255 255 255\n",
       {0, 0, 0, 1},
       {0, 0, 0, 1},
       {0, 0, 0, 1},
       {0, 0, 0, 3}},
      {"no names: the first line is a row", "0 255 0 0\n1 0 255 0\n", {1, 0}, {0, 1}, {0, 0}, {0, 1}},
      {"a row with a leading minus is a comment", "value red green blue\n0 255 0 0\n-1 0 0 255\n", {1}, {0}, {0}, {0}},
      {"comments and short lines before the table",
       "# colours\n;\n\nx\nvalue blue\n1 51\n",
       {0, 0},
       {0, 0},
       {0, 0.2},
       {0, 1}},
      {"no value column: rows by number", "red green blue\n255 0 0\n0 0 255\n", {1, 0}, {0, 0}, {0, 1}, {0, 1}},
      {"names compare exactly; the last of a name wins",
       "Red red green blue value red\n1 2 3 4 0 255\n",
       {1},
       {3 / 255.0},
       {4 / 255.0},
       {0}},
      {"a later row of the same value wins", "0 255 0 0\n0 0 0 255\n", {0}, {0}, {1}, {0}},
      {"a value truncated toward zero", "value red\n2.9 255\n", {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 2}},
      {"a token that is not a number ends its row",
       "value red green blue\n1 255 x 7\n",
       {0, 1},
       {0, 0},
       {0, 0},
       {0, 1}},
      {"line feeds after carriage returns", "value red green blue\r\n1 0 255 0\r\n", {0, 0}, {0, 1}, {0, 0}, {0, 1}},
      {"only comments", "# nothing\n-1 2 3\n", {}, {}, {}, {}},
      {"names without rows", "value red green blue\n", {}, {}, {}, {}},
      {"an empty file", "", {}, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    folder.Write("scene.clr", c.text);
    // The image is not created; its path serves to find the table beside it.
    const Result r = Read(folder.path() + "/scene.img");
    if (c.red.empty()) {
      EXPECT_FALSE(r.set);
      EXPECT_EQ(r.n, -1);
      continue;
    }
    ASSERT_TRUE(r.set);
    EXPECT_EQ(r.n, int32_t(c.red.size()));
    EXPECT_EQ(r.red, c.red);
    EXPECT_EQ(r.green, c.green);
    EXPECT_EQ(r.blue, c.blue);
    EXPECT_EQ(r.values, c.values);
  }
}

TEST(ColourTableFile, NameBesideTheImage) {
  struct Case {
    const char *label;
    std::string image, table;  // below the folder
  };
  // The search for the last point covers the whole path, so "dir.old/scene" is cut inside the
  // folder name and gives "dir.clr". For the same reason the case without a point needs a
  // temporary folder whose own path has none.
  const std::vector<Case> cases = {
      {"the extension replaced", "scene.img", "scene.clr"},
      {"the last point of several", "a.b.img", "a.b.clr"},
      {"no point: .clr appended", "scene", "scene.clr"},
      {"the only point in a folder name", "dir.old/scene", "dir.clr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    folder.Write(c.table, "0 255 255 255\n");
    const Result r = Read(folder.path() + "/" + c.image);
    ASSERT_TRUE(r.set);
    EXPECT_EQ(r.red, std::vector<double>{1});
  }
  // No file: nothing is set.
  TempFolder folder;
  EXPECT_FALSE(Read(folder.path() + "/missing.img").set);
}

TEST(ColourTableFile, ClassValuesOutsideTheTableAreSkipped) {
  TempFolder folder;
  // The value column stands last because a line that begins with a minus is taken for a comment
  // and would not reach the range check.
  folder.Write("scene.clr",
               "red green blue value\n"
               "255 0 0 -3\n"
               "0 255 0 1048576\n"
               "0 0 255 2\n"
               "255 255 0 -0.5\n");  // truncated to 0: kept
  sta_test::PrintedReports printed;
  const Result r = Read(folder.path() + "/scene.img");
  ASSERT_TRUE(r.set);
  // The largest value kept is 2, so there are three entries: 0 from the row with -0.5, 1 unfilled,
  // and 2. The skipped 1048576 must not enlarge the arrays.
  EXPECT_EQ(r.n, 3);
  EXPECT_EQ(r.red, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(r.green, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(r.blue, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(r.values, (std::vector<double>{0, 0, 2}));
  // Rows are counted from 1 and the heading is not counted.
  EXPECT_EQ(printed.Lines(),
            (std::vector<std::string>{
                "kclr_ReadColorTableFromClrFile 150 Row 1: class value -3 lies outside 0 to 1048575; the row is "
                "skipped severity 1",
                "kclr_ReadColorTableFromClrFile 150 Row 2: class value 1048576 lies outside 0 to 1048575; the row "
                "is skipped severity 1"}));
  // Only rows outside: no table.
  folder.Write("only.clr", "value red\n-1 255\n2000000 255\n");
  // The two rows drop out for different reasons: "-1 255" is a comment because of its leading
  // minus, and 2000000 is above the range.
  EXPECT_FALSE(Read(folder.path() + "/only.img").set);
}

TEST(ColourTableFile, OutOfMemoryPrintsAndSetsNothing) {
  TempFolder folder;
  folder.Write("scene.clr", "0 255 0 0\n1 0 255 0\n");
  // Picks which of the four array allocations fails: 0 is the first, reported as 134, and 3 the
  // fourth, reported as 140. In the later rounds some arrays have already been allocated, yet none
  // may reach the caller.
  for (int32_t fail : {0, 1, 2, 3}) {
    SCOPED_TRACE(fail);
    sta_test::PrintedReports printed;
    const std::basic_string<Ktxt_TChar> image = ktxt::twiden(folder.path() + "/scene.img");
    Result r;
    {
      // The guard covers the read alone; the checks run after it is gone.
      sta_test::HeapFailGuard guard(fail);
      r = ReadText(image);
    }
    EXPECT_FALSE(r.set);
    const std::string numbers[] = {"134", "136", "138", "140"};
    EXPECT_EQ(printed.Lines(),
              std::vector<std::string>{"kclr_ReadColorTableFromClrFile " + numbers[fail] + " No Memory!! severity 2"});
  }
}

}  // namespace
