// Selection criteria: compiling, the language's operators and literals, row
// references, units, dates, formats, the compile errors, and selecting rows
// of a small in-memory table.
#include "ksel_code.h"
#include "ktxt_string.h"
#include "test_support.h"

#include <cmath>
#include <memory>
#include <optional>
#include <variant>

namespace {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using ktxt::TString;

// UTF-8 to the build's text.
TString T(const std::string &s) { return ktxt::twiden(s); }

// One column of the test table: its cells and the reads made of it.
struct ColumnData {
  // Zeroed, so a column starts without read functions and with its used mark clear. The list
  // points at this member, and its handle leads back to the enclosing ColumnData.
  Ksel_Column column{};
  // Owns the characters that column.name points to, so it must not change once the column has been
  // added.
  TString name;
  std::vector<std::string> texts;  // string and integer columns
  std::vector<double> numbers;     // floating-point columns
  std::vector<int32_t> reads;      // the rows asked for
  std::vector<bool> fails;         // rows whose read fails

  // May be shorter than the column: rows beyond its end do not fail. Callers rule out negative
  // rows first, as the cast to size_t would turn them into huge indices.
  bool Fails(int32_t row) const { return row < static_cast<int32_t>(fails.size()) && fails[static_cast<size_t>(row)]; }

  static int ReadText(void *handle, int32_t row, int32_t, Ktxt_TChar *buffer, int32_t size) {
    auto *c = static_cast<ColumnData *>(handle);
    // Recorded before the range test, so the log also shows rows that are then refused; the row
    // reference test relies on this to see that row 9 was asked for.
    c->reads.push_back(row);
    if (row < 0 || row >= static_cast<int32_t>(c->texts.size()) || c->Fails(row)) return 0;
    const TString text = T(c->texts[static_cast<size_t>(row)]);
    // Copies at most size - 1 characters, which leaves a place for the terminator.
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return 1;
  }
  static int ReadNumber(void *handle, int32_t row, int32_t, double *value) {
    auto *c = static_cast<ColumnData *>(handle);
    c->reads.push_back(row);
    // A refused read returns 0 without touching the value; the evaluator then marks the row
    // invalid.
    if (row < 0 || row >= static_cast<int32_t>(c->numbers.size()) || c->Fails(row)) return 0;
    *value = c->numbers[static_cast<size_t>(row)];
    return 1;
  }
};

// A table of columns offered to the compiler as the host's list.
class Table {
 public:
  // The elements are pointers to columns, not columns, which is the layout Machine expects when it
  // reads the list.
  Table() : m_list(kdlm_InitList(sizeof(Ksel_Column *), 16, nullptr)) {}
  // Frees the list alone; the columns it points to are released afterwards, when m_columns is
  // destroyed.
  ~Table() { kdlm_FreeList(m_list, nullptr); }
  // A copy would share the list and free it a second time.
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  ColumnData &Numbers(const std::string &name, std::vector<double> values) {
    ColumnData &c = Add(name, KSEL_COLUMN_DOUBLE);
    c.numbers = std::move(values);
    // Set after Add has put the column on the list. That is early enough, because the list refers
    // to the column itself and a criterion is compiled later.
    c.column.read.number = &ColumnData::ReadNumber;
    return c;
  }
  // The type can be overridden to offer an integer column, whose cells are also read as text.
  ColumnData &Texts(const std::string &name, std::vector<std::string> values, int32_t type = KSEL_COLUMN_STRING) {
    ColumnData &c = Add(name, type);
    c.texts = std::move(values);
    c.column.read.text = &ColumnData::ReadText;
    return c;
  }
  Kdlm_List *list() const { return m_list; }

 private:
  ColumnData &Add(const std::string &name, int32_t type) {
    // Each column has its own allocation, so the addresses in the list, in handle and in the
    // references returned to tests stay valid when the vector grows.
    m_columns.push_back(std::make_unique<ColumnData>());
    ColumnData &c = *m_columns.back();
    c.name = T(name);
    c.column.name = c.name.data();
    c.column.type = type;
    c.column.handle = &c;
    Ksel_Column *p = &c.column;
    // The list takes the address of an element; the element is the pointer p.
    kdlm_Add(m_list, &p, nullptr);
    return c;
  }

  Kdlm_List *m_list;
  std::vector<std::unique_ptr<ColumnData>> m_columns;
};

// Lets the unique_ptr release a code with ksel_CodeDelete, which frees the constants, words and
// formats too. It asks for no error report.
struct CodeDelete {
  void operator()(ksel_Code *c) const { ksel_CodeDelete(c, nullptr); }
};
using Code = std::unique_ptr<ksel_Code, CodeDelete>;
struct SelectionDestroy {
  void operator()(Ksel_Selection *s) const { ksel_SelectionDestroy(s); }
};
using Selection = std::unique_ptr<Ksel_Selection, SelectionDestroy>;

// Tests that expect an error pass their own holder and check the outcome themselves; without one,
// a failed compile is recorded as a test failure together with its report.
Code Compile(const Table &table, const std::string &text, ReportHolder *report = nullptr) {
  ReportHolder local;
  ReportHolder &r = report ? *report : local;
  Code code(ksel_CodeParse(table.list(), T(text).c_str(), &r));
  if (!report) {
    EXPECT_TRUE(code) << text << "\n" << r.Joined();
  }
  return code;
}

// The rows a criterion selects among rows 0 .. rows - 1.
std::vector<int32_t> Select(const Table &table, const std::string &text, int32_t rows, int32_t fuzzy = -1,
                            int32_t rowStart = 0) {
  Code code = Compile(table, text);
  // No row has this number, so a criterion that failed to compile cannot pass for one that selects
  // nothing.
  if (!code) return {-99};
  // Both settings live in the code and take effect in the evaluation below, so the text needs no
  // new compile to run with others.
  ksel_CodeSetFuzzyPlaces(code.get(), fuzzy);
  ksel_CodeSetRowStart(code.get(), rowStart);
  Selection s(ksel_SelectionCreate(rows));
  ksel_SelectionSetAll(s.get());  // every row is decided afresh
  ksel_CodeSelectionEvaluateAll(code.get(), s.get());
  std::vector<int32_t> out;
  for (int32_t r = 0; r < rows; ++r)
    if (ksel_SelectionIsSet(s.get(), r)) out.push_back(r);
  return out;
}

// The defaults of -1 differ from what an evaluation stores in valid (0 or 1), so a criterion that
// never ran can be told apart.
struct Result {
  double number = -1;
  std::string text;
  int32_t valid = -1;
  int32_t type = -1;
};

Result Evaluate(const Table &table, const std::string &text, int32_t row = 0) {
  Result r;
  Code code = Compile(table, text);
  if (!code) return r;
  // The question mark survives when the evaluator does not write the string, which is how tests
  // see that a number criterion leaves the buffer alone.
  Ktxt_TChar buffer[256] = {'?', 0};
  ksel_CodeEvaluate(code.get(), &r.number, buffer, 256, row, &r.valid);
  r.text = Narrow(buffer);
  // Read while the code is still held; it is released when this function returns.
  r.type = code->resultType;
  return r;
}

double Number(const std::string &text) {
  // No columns are needed, as the expressions consist of constants; row 0 is merely the default.
  Table empty;
  const Result r = Evaluate(empty, text);
  EXPECT_EQ(r.valid, 1) << text;
  EXPECT_EQ(r.type, KSEL_RESULT_NUMBER) << text;
  return r.number;
}

// ---- Numbers and precedence ----

// True when the bytes are UTF-8 (they survive the way to UTF-16 and back).
bool IsUtf8(const std::string &s) { return ktxt::narrow(ktxt::widen(s)) == s; }

// Column names beyond ASCII are named plainly or with '$' in any case, and
// the reports about them stay UTF-8, in both builds.
TEST(CriteriaTest, NonAsciiColumnNames) {
  Table t;
  t.Numbers("\xC3\x84rea", {5, 50, 500});  // "Ärea"
  // The name is split because a hex escape takes in every hex digit that follows: with the "e"
  // attached, \x9F would be read as one longer escape.
  t.Texts(
      "Stra\xC3\x9F"
      "e",
      {"a", "b", "c"});  // "Straße"
  const struct {
    const char *text;
    std::vector<int32_t> rows;
  } cases[] = {
      {"\xC3\x84rea > 10", {1, 2}},  // as the column is spelled
      {"\xC3\xA4rea > 10", {1, 2}},  // lower case
      {"\xC3\x84REA > 10", {1, 2}},  // upper case
      {"$\xC3\x84rea > 10", {1, 2}},
      {"$\xC3\xA4REA < 10", {0}},
      {"$\"\xC3\x84rea\" >= 500", {2}},  // exact
      {"STRASSE == \"b\"", {1}},         // full case folding: ß is ss
      {"stra\xC3\x9F"
       "e == \"b\"",
       {1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Select(t, c.text, 3), c.rows);
  }
  // The first message shows the name in lower case, since a plain "$" name ignores case; the
  // quoted one keeps its spelling because it has to match exactly.
  const struct {
    const char *text;
    const char *message;
  } errors[] = {
      {"$\xC3\x84rex > 1", "GenVarOrStrRef 1 Unknown Column Name \xC3\xA4rex"},
      {"$\"\xC3\xA4rea\" > 1", "GenVarOrStrRef 1 Unknown Column Name \xC3\xA4rea"},  // exact: the case differs
      {"\xC3\x84rea > ", "klex_Parse 1155 There is a problem"},
  };
  for (const auto &e : errors) {
    SCOPED_TRACE(e.text);
    ReportHolder r;
    // std::addressof passes the holder itself, which Compile expects; a plain &r, as in the calls
    // of ksel_CodeParse, gives the library its place for the report.
    EXPECT_FALSE(Compile(t, e.text, std::addressof(r)));
    EXPECT_NE(r.Joined().find(e.message), std::string::npos) << r.Joined();
    // The column name is part of the message, so a wrong conversion of it would show up here as
    // text that does not survive the round trip.
    EXPECT_TRUE(IsUtf8(r.Joined())) << r.Joined();
  }
}

// Some results differ from common habits. Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 =
// 64, and the minus sign binds tighter than the power, so -2 ** 2 is 4. "and" and "or" have equal
// rank and run left to right.
TEST(CriteriaTest, PrecedenceAndArithmetic) {
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"1 + 2 ** 3", 9},
      {"2 ** 3 ** 2", 64},
      {"-2 ** 2", 4},
      {"2 ^ 3 ^ 2", 64},
      {"2 ^= 1", 0.5},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3},
      {"8 / 4 / 2", 1},
      {"+3", 3},
      {"- -3", 3},
      {"5-1", 4},
      {"1 + 1 == 2", 1},
      {"1 == 1 and 2 == 3", 0},
      {"1 == 1 or 2 == 3", 1},
      {"not 1 == 1", 0},
      {"1 == 1 or 1 == 1 and 1 == 2", 0},  // left to right: (a or b) and c
      {"not 1 == 2 or 1 == 1", 0},         // not (a or b)
      {"not 1 == 2 and 1 == 1", 1},        // not (a and b)
      {"int(-2.7)", -2},
      {"int(3.9)", 3},
      {"abs(-4)", 4},
      {"mod(7, 3)", 1},
      {"mod(-7, 3)", -1},
      {"max(2, 5)", 5},
      {"min(2, 5)", 2},
      {"dd(10, 30, 36)", 10.51},
      {"sqrt(16)", 4},
      {"ln(1)", 0},
      {"log(1000)", 3},
      {"sin(90)", 1},
      {"cos(0)", 1},
      {"atan(1)", 45},
      {"asin(1)", 90},
      {"acos(1)", 0},
      {"pi", 3.141592653589793},
      {"even(4)", 1},
      {"even(3)", 0},
      {"odd(3)", 1},
      {"odd(2.5)", 1},
      {"even(2.5)", 0},
      {"5 between 1 and 10", 1},
      {"5 between 10 and 1", 0},
      {"true", 1},
      {"false", 0},
      {"logical(2)", 2},
      {"boolean(0)", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The tolerance absorbs rounding in the degree conversions and in decimal fractions such as
    // 10.51.
    EXPECT_NEAR(Number(c.text), c.value, 1e-12);
  }
}

TEST(CriteriaTest, NotGovernsTheWholeDisjunction) {
  Table t;
  t.Numbers("a", {1, 1, 0, 0});
  t.Numbers("b", {2, 0, 2, 0});
  // Only row 3 has neither a == 1 nor b == 2. If "not" covered the first comparison alone, rows 0
  // and 2 would be selected as well, through b == 2.
  EXPECT_EQ(Select(t, "not a == 1 or b == 2", 4), (std::vector<int32_t>{3}));
}

TEST(CriteriaTest, FuzzyPlaces) {
  Table t;
  // With zero places these compare as 100, 101, 100 and 100; 99.5 is there to show that a half
  // rounds up. Without rounding only the last equals 100.
  t.Numbers("area", {100.4, 100.6, 99.5, 100.0});
  struct Case {
    const char *text;
    int32_t places;
    std::vector<int32_t> rows;
  } cases[] = {
      {"area > 100", 0, {1}},        {"area > 100", -1, {0, 1}},   {"area == 100", 0, {0, 2, 3}},
      {"area == 100", -1, {3}},      {"area >= 101", 0, {1}},      {"area < 100", 0, {}},
      {"area <= 100", 0, {0, 2, 3}}, {"area != 100", 0, {1}},      {"area between 100 and 100", 0, {0, 2, 3}},
      {"area == 100.4", 1, {0}},     {"even(area)", 0, {0, 2, 3}}, {"even(area)", -1, {3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " places " + std::to_string(c.places));
    EXPECT_EQ(Select(t, c.text, 4, c.places), c.rows);
  }
  Code code = Compile(t, "area > 100");
  ksel_CodeSetFuzzyPlaces(code.get(), 2);
  EXPECT_EQ(code->fuzzyPlaces, 2);
  EXPECT_EQ(code->fuzzyScale, 100.0);
  // Any negative count switches rounding off and is stored as -1, and the scale returns to 1 so
  // that the two fields agree.
  ksel_CodeSetFuzzyPlaces(code.get(), -5);
  EXPECT_EQ(code->fuzzyPlaces, -1);
  EXPECT_EQ(code->fuzzyScale, 1.0);
}

// ---- Strings ----

TEST(CriteriaTest, StringTests) {
  Table t;
  // The spaced-out entry shows that blanks inside a text are ignored by == and contains, not just
  // those at its ends.
  t.Texts("name", {"forest", "Deforested", "Kite", "Zebra", "F O R E S T", "water"});
  t.Texts("Land Cover", {"a", "b", "c", "d", "e", "f"});
  // The between cases compare in lower case: "Kite" lies between "a" and "m" as "kite", while
  // "zebra" and "water" come after "m".
  struct Case {
    const char *text;
    std::vector<int32_t> rows;
  } cases[] = {
      {"name == \" Forest \"", {0, 4}},
      {"name eq \"FOREST\"", {0, 4}},
      {"name != \"forest\"", {1, 2, 3, 5}},
      {"name <> \"forest\"", {1, 2, 3, 5}},
      {"name contains \"FOR\"", {0, 1, 4}},
      {"name contains \"f or\"", {0, 1, 4}},
      {"name contains \"\"", {0, 1, 2, 3, 4, 5}},
      {"name between \"a\" and \"m\"", {0, 1, 2, 4}},
      {"name between \"A\" and \"M\"", {0, 1, 2, 4}},
      {"name == forest", {0, 4}},  // a plain name of no column is a string
      {"name + \"!\" == \"kite!\"", {2}},
      {"uppercase(name) == \"KITE\"", {2}},
      {"lowercase(name) between \"z\" and \"zz\"", {3}},
      {"landcover == \"c\"", {2}},  // blanks and case ignored in column names
      {"$\"Land Cover\" == \"d\"", {3}},
      {"$LANDCOVER == \"e\"", {4}},
      {"$\"landcover\" == \"e\"", {-99}},  // exact: no such column, and no string constant either
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The row list {-99} marks a criterion that must not compile; its report is checked in place
    // of a selection.
    if (c.rows == std::vector<int32_t>{-99}) {
      ReportHolder r;
      EXPECT_FALSE(Compile(t, c.text, std::addressof(r)));
      EXPECT_TRUE(r.Has("GenVarOrStrRef 1 Unknown Column Name landcover")) << r.Joined();
      continue;
    }
    EXPECT_EQ(Select(t, c.text, 6), c.rows);
  }
}

TEST(CriteriaTest, StringResults) {
  Table t;
  t.Texts("name", {"kite"});
  t.Numbers("x", {3.14159});
  // For format("0", x) + " m" the number becomes the text "3" first, and only then is it joined,
  // since "+" needs operands of the same type.
  struct Case {
    const char *text;
    std::string result;
  } cases[] = {
      {"name", "kite"},
      {"name + \"-\" + name", "kite-kite"},
      {"uppercase(name)", "KITE"},
      {"format(\"0.00\", x)", "3.14"},
      {"format(x * 2)", "6.28318"},
      {"format(\"0\", x) + \" m\"", "3 m"},
      {"conditional {(x > 3) \"big\", (default) \"small\"}", "big"},
      {"conditional {(x > 30) \"big\", (x > 3) \"mid\", (default) \"small\"}", "mid"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = Evaluate(t, c.text);
    EXPECT_EQ(r.type, KSEL_RESULT_STRING);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.text, c.result);
  }
  // "+" builds its result at full length; the caller's buffer bounds the copy.
  const std::string longText(300, 'x');
  Code code = Compile(t, "\"" + longText + "\" + \"" + longText + "\"");
  ASSERT_TRUE(code);
  // Holds the 600 joined characters and their terminator with room to spare. The number result is
  // passed as null, which the evaluator accepts.
  std::vector<Ktxt_TChar> big(700, '?');
  int32_t valid = -1;
  ksel_CodeEvaluate(code.get(), nullptr, big.data(), 700, 0, &valid);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(Narrow(big.data()), longText + longText);
  // Eight elements take seven characters and the terminator; the row stays valid although the text
  // is cut.
  Ktxt_TChar small[8];
  ksel_CodeEvaluate(code.get(), nullptr, small, 8, 0, &valid);
  EXPECT_EQ(Narrow(small), "xxxxxxx");
}

// ---- BETWEEN and CONDITIONAL ----

TEST(CriteriaTest, BetweenForNumbersAndStrings) {
  Table t;
  t.Numbers("x", {0, 1, 3, 5, 6});
  t.Texts("name", {"Kite", "Zebra", "apple", "m", "mango"});
  // The bounds are not put in order: no x is both at least 5 and at most 1.
  EXPECT_EQ(Select(t, "x between 5 and 1", 5), (std::vector<int32_t>{}));
  EXPECT_EQ(Select(t, "x between 1 and 5", 5), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Select(t, "x between 1 and 5 and x != 3", 5), (std::vector<int32_t>{1, 3}));
  // The upper bound is inclusive, so "m" itself is selected, but "mango" sorts after it.
  EXPECT_EQ(Select(t, "name between \"a\" and \"m\"", 5), (std::vector<int32_t>{0, 2, 3}));
}

TEST(CriteriaTest, Conditional) {
  Table t;
  // The 10 in row 2 sits exactly on the limit of x > 10 and must fall to the next case.
  t.Numbers("x", {5, 11, 10, 20});
  EXPECT_EQ(Select(t, "conditional {(x > 10) 1, (default) 0} == 1", 4), (std::vector<int32_t>{1, 3}));
  // The first case that holds decides: row 3 with 20 meets x > 15 and gives 2, so only row 1 with
  // 11 reaches the second case and gives 1.
  EXPECT_EQ(Select(t, "conditional {(x > 15) 2, (x > 10) 1, (default) 0} == 1", 4), (std::vector<int32_t>{1}));
  // Nested conditionals keep their own chains.
  EXPECT_EQ(Select(t, "conditional {(x > 10) conditional {(x > 15) 2, (true) 1}, (default) 0} == 2", 4),
            (std::vector<int32_t>{3}));
  // Without a holding case the row is invalid: number 0, never selected.
  EXPECT_EQ(Select(t, "conditional {(x > 10) 1} == 1", 4), (std::vector<int32_t>{1, 3}));
  // Row 0 reports the number 0 when evaluated, yet it is not selected here, because validity is
  // tested before the value.
  EXPECT_EQ(Select(t, "conditional {(x > 10) 1} == 0", 4), (std::vector<int32_t>{}));
  // A number of -1 means that the number is not checked, as in the string cases. The third case
  // gives 0 and not 1: the run stops at the missing case, before the addition.
  struct Case {
    const char *text;
    int32_t row;
    double number;
    std::string text_result;
    int32_t valid;
  } cases[] = {
      {"conditional {(x > 10) 7}", 1, 7, "?", 1},       {"conditional {(x > 10) 7}", 0, 0, "?", 0},
      {"conditional {(x > 10) 7} + 1", 0, 0, "?", 0},   {"conditional {(x > 10) \"big\"}", 1, -1, "big", 1},
      {"conditional {(x > 10) \"big\"}", 0, -1, "", 0}, {"conditional {(x > 10) \"big\"} + \"!\"", 0, -1, "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " row " + std::to_string(c.row));
    const Result r = Evaluate(t, c.text, c.row);
    EXPECT_EQ(r.valid, c.valid);
    if (c.number != -1) {
      EXPECT_EQ(r.number, c.number);
    }
    // For number criteria the "?" in the table is only a filler; the text is compared when the
    // result is a string.
    if (r.type == KSEL_RESULT_STRING) {
      EXPECT_EQ(r.text, c.text_result);
    }
  }
}

// ---- Rows ----

TEST(CriteriaTest, RowReferencesAndRowStart) {
  Table t;
  // Kept as a reference so that the test can inspect which rows the evaluator asked for.
  ColumnData &height = t.Numbers("height", {5, 7, 6, 9, 2});
  // The heights rise from row 0 to 1 and from 2 to 3. Row 0 has no predecessor, so it is invalid
  // and not selected.
  EXPECT_EQ(Select(t, "height[-1] < height", 5), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Select(t, "height[+1] > height", 5), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Select(t, "height == height[0]", 5), (std::vector<int32_t>{0}));
  // With a row start of 1 the absolute reference [1] means row 0, whose height of 5 occurs once.
  EXPECT_EQ(Select(t, "height == height[1]", 5, -1, 1), (std::vector<int32_t>{0}));
  EXPECT_EQ(Select(t, "height[1] == 5", 5, -1, 1), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // A sign in front makes the whole bracketed expression an offset: row 4 looks back 1 + 1 rows to
  // row 2, whose height is 6.
  EXPECT_EQ(Select(t, "height[-(1 + 1)] == 6", 5), (std::vector<int32_t>{4}));
  EXPECT_EQ(Select(t, "row() == 0", 5), (std::vector<int32_t>{0}));
  EXPECT_EQ(Select(t, "row == 3", 5, -1, 1), (std::vector<int32_t>{2}));
  EXPECT_EQ(Select(t, "row() == 1", 5, -1, 1), (std::vector<int32_t>{0}));
  // Rows below 0 and, in the selection functions, rows at or beyond the
  // row count are never read: the row is invalid.
  height.reads.clear();
  EXPECT_EQ(Select(t, "height[-1] > 0", 5), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Select(t, "height[+1] > 0", 5), (std::vector<int32_t>{0, 1, 2, 3}));
  // The "or true" does not help: the run ends at the refused reference, before the right-hand side
  // counts.
  EXPECT_EQ(Select(t, "height[10] > 0 or true", 5), (std::vector<int32_t>{}));
  for (int32_t r : height.reads) {
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 5);
  }
  // ksel_CodeEvaluate has no row count: the host's read decides.
  const Result r = Evaluate(t, "height[-1]", 0);
  EXPECT_EQ(r.valid, 0);
  EXPECT_EQ(r.number, 0);
  // Row 9 passes the evaluator's own test, which has no table size here, so the request reaches
  // ReadNumber and is refused there; the log proves it.
  const Result beyond = Evaluate(t, "height[+9]", 0);
  EXPECT_EQ(beyond.valid, 0);
  EXPECT_EQ(height.reads.back(), 9);
}

TEST(CriteriaTest, InvalidRowsAreLeftUnselected) {
  Table t;
  ColumnData &x = t.Numbers("x", {4, 0, -1, 9});
  // Row 3 holds a value that would qualify, so only the failed read can keep it out of the
  // results.
  x.fails = {false, false, false, true};
  // The texts of an integer column go through the number conversion: "x" counts as 0, a valid
  // value that merely fails num > 1.
  t.Texts("num", {"1", "2", "x", "4"}, KSEL_COLUMN_INTEGER);
  // Made by hand and not by Table, whose helpers always set a read function. It and its name must
  // live as long as the list is used below.
  Ksel_Column orphan{};
  TString orphanName = T("orphan");
  orphan.name = orphanName.data();
  orphan.type = KSEL_COLUMN_DOUBLE;  // no read function
  Ksel_Column *p = &orphan;
  kdlm_Add(t.list(), &p, nullptr);
  // The functions have different limits: ln and log refuse 0 and -1, sqrt refuses only -1, and
  // atan refuses 0, so atan(0) == 0 selects nothing.
  struct Case {
    const char *text;
    std::vector<int32_t> rows;
  } cases[] = {
      {"atan(0) == 0", {}},
      {"ln(x) < 100", {0}},
      {"log(x) < 100", {0}},
      {"sqrt(x) >= 0", {0, 1}},
      {"x > -100", {0, 1, 2}},  // the read of row 3 fails
      {"x > -100 or true", {0, 1, 2}},
      {"orphan == 0 or true", {}},
      {"num > 1", {1, 3}},  // integer cells are text: "x" reads as 0
      {"num * 2 == 8", {3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Select(t, c.text, 4), c.rows);
  }
  // The compiler marks a column as used when a criterion names it, whether or not it can be read.
  EXPECT_EQ(orphan.used, 1);
}

// ---- Units, times, angles and dates ----

TEST(CriteriaTest, NumbersWithUnits) {
  // A number with a unit is taken in base units, metres, seconds or radians here: 2 feet is 2 *
  // 0.3048 = 0.6096 and 2.5 hours is 9000. A second unit, with or without "to", names the unit of
  // the result.
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"5 km", 5000},
      {"2 feet", 0.6096},
      {"2.5 hours", 9000},
      {"1 km m", 1000},
      {"3 km to m", 3000},
      {"1 m to feet", 1 / 0.3048},
      {"convert(2, km, m)", 2000},
      {"cvt(3 * 2, m, km)", 0.006},
      {"180 degrees", 3.141592653589793},
      {"1 km == 1000 m", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The tolerance grows with the size of the expected value but never falls below 1e-9: for 9000
    // it is 9e-6.
    EXPECT_NEAR(Number(c.text), c.value, 1e-9 * std::max(1.0, std::fabs(c.value)));
  }
  Table empty;
  struct Error {
    const char *text;
    const char *line;
  } errors[] = {
      {"5 shifted > 1", "kstr_EvaluateString 6 Conversion for shifted is not a simple scale"},
      {"5 furlongs > 1", "kcvt_UnitSetByName 3 unitname furlongs not found"},
      {"5 km to hours > 1", "kcvt_UnitsConvert 3 Units are not of same type"},
      {"convert(1, km, nosuch) > 1", "kcvt_UnitSetByName 3 unitname nosuch not found"},
  };
  for (const auto &e : errors) {
    SCOPED_TRACE(e.text);
    ReportHolder r;
    EXPECT_FALSE(Compile(empty, e.text, std::addressof(r)));
    // Looks for the line anywhere in the report, because the message from the unit conversion need
    // not be the first.
    EXPECT_TRUE(r.Has(e.line)) << r.Joined();
  }
}

TEST(CriteriaTest, TimesAndAnglesWithDirections) {
  // Minutes and seconds are fractions of the first number: 10:30:36 is 10 + 30/60 + 36/3600 =
  // 10.51. A direction of south or west negates the whole sum, so 10:30 s is -10.5.
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"10:30", 10.5},
      {"10 30", 10.5},
      {"10:30:36", 10.51},
      {"10 30 36", 10.51},
      {"10:30.5", 10 + 30.5 / 60},
      {"45 n", 45},
      {"45 s", -45},
      {"45.5 north", 45.5},
      {"120 w", -120},
      {"120 east", 120},
      {"10:30 s", -10.5},
      {"10 30 36 west", -10.51},
      {"10:30:36 south", -10.51},
      {"10 30.6 e", 10.51},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(Number(c.text), c.value, 1e-12);
  }
}

// The expected values count seconds from the start of 1970 in UTC, so the date tests need that
// zone: jan 1 1970 has to be exactly 0.
class CriteriaDateTest : public basalt_test::UtcZoneTest {};

TEST_F(CriteriaDateTest, Dates) {
  const double day = 86400;
  // The day counts include leap days: 1985 starts after 15 * 365 + 4 = 5479 days. A time adds its
  // hours, so 6:30 pm is 18.5 * 3600 seconds.
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"jan 1 1970", 0},
      {"january 2, 1970", day},
      {"2 jan 1970", day},
      {"jan 2 70", day},          // two-digit years 70 .. 99: the 1900s
      {"jan 1 85", 5479 * day},   // 1985-01-01
      {"mar 1 05", 12843 * day},  // 0 .. 69: the 2000s
      {"1/2/70", day},            // the month-day-year token
      {"12/31/1999", 10956 * day},
      {"12/31/99", 10956 * day},
      {"1/2/1970 6:30", day + 6.5 * 3600},
      {"jan 2 1970 6:30 am", day + 6.5 * 3600},
      {"jan 2 1970 6:30 pm", day + 18.5 * 3600},
      {"jan 2 1970 6 30", day + 6.5 * 3600},
      {"may 1 2000", 11078 * day},
      {"dec 25, 2020 10:00 pm", 18621 * day + 22 * 3600},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(Number(c.text), c.value);
  }
  Table t;
  // The bounds are the starts of day 1 and day 2, so day 0 lies before them, day 3 after them, and
  // only the middle row remains.
  t.Numbers("when", {0, 86400, 3 * 86400});
  EXPECT_EQ(Select(t, "when between jan 2 1970 and 1/3/70", 3), (std::vector<int32_t>{1}));
}

// ---- Compile errors ----

TEST(CriteriaTest, CompileErrors) {
  Table t;
  t.Numbers("x", {1});
  t.Texts("name", {"a"});
  // Each text parses but breaks a rule on types, names, units or formats, so the message comes
  // from the step that generates code or converts units and not from the parser.
  struct Case {
    const char *text;
    const char *line;
  } cases[] = {
      {"$nosuchcolumn == 1", "GenVarOrStrRef 1 Unknown Column Name nosuchcolumn"},
      {"NoSuchColumn[1] == 1", "GenVarOrStrRef 1 Unknown Column Name nosuchcolumn"},
      {"x[\"a\"] == 1", "GenVarOrStrRef 2 Row Index/Offset Must be a numeric expression!"},
      {"nosuchcolumn == 1", "GenBinOp 1 Operands of \"==\" must be of same type."},
      {"\"a\" + 1", "GenBinOp 1 Operands of \"+\" must be of same type."},
      {"name - name == \"a\"", "GenBinOp 2 \"-\" is not valid for strings."},
      {"name > \"a\"", "GenBinOp 2 \">\" is not valid for strings."},
      {"name ** 2 == 1", "GenBinOp 1 Operands of \"**\" must be of same type."},
      {"x contains 1", "GenBinOp 3 \"contains\" is not valid for numbers."},
      {"conditional {(x > 1) 1, (default) \"a\"} == 1", "GenBinOp 1 Operands of CONDITIONAL must be of same type."},
      {"sqrt(name) > 1", "GenUnOp 1 Function sqrt() cannot be applied to strings"},
      {"mod(x, name) > 1", "GenUnOp 1 Function mod() cannot be applied to strings"},
      {"dd(1, 2, name) > 1", "GenUnOp 1 Function dd() cannot be applied to strings"},
      {"not even(name)", "GenUnOp 1 Function even() cannot be applied to strings"},
      {"logical(name)", "GenUnOp 1 Function logical cannot be applied to strings"},
      {"uppercase(x) == \"A\"", "GenUnOp 1 Function uppercase cannot be applied to numbers"},
      {"x between \"a\" and 3", "GenBetween 1 Operands of BETWEEN must be of the same type."},
      {"format(name) == \"a\"", "GenFormatOp 1 Cannot Reformat String Values"},
      {"format(\"0x\", x) == \"a\"", "GenFormatOp 2 Invalid Format Control String \"0x\""},
      {"5 shifted", "kstr_EvaluateString 6 Conversion for shifted is not a simple scale"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ReportHolder r;
    EXPECT_EQ(ksel_CodeParse(t.list(), T(c.text).c_str(), &r), nullptr);
    ASSERT_TRUE(r);
    // The first line of a report is the message of the function that refused the criterion; causes
    // from deeper calls follow it.
    EXPECT_EQ(r.Lines().front(), c.line) << r.Joined();
    EXPECT_EQ(r.get()->severity, 2);
  }
  // The format compiler's report is the cause.
  ReportHolder r;
  EXPECT_EQ(ksel_CodeParse(t.list(), T("format(\"0x\", x)").c_str(), &r), nullptr);
  // Root gives the innermost report, which the format compiler made, while the first line would
  // name GenFormatOp.
  EXPECT_EQ(r.Root(), "kstr_XLFormatPrintNumber 1 Invalid Format Item");
}

TEST(CriteriaTest, SyntaxErrorsGiveTheParsersReport) {
  Table t;
  t.Numbers("x", {1});
  // These fail on grammar alone, so every report must name the parser. Comparisons do not chain,
  // hence x == 1 == 2 is among them, as is the empty text.
  for (const char *text :
       {"x > > 1", "1 && 2 == 2", "x ==", "(x > 1", "x > 1 )", "x x", "x == 1 == 2", "", "conditional {}"}) {
    SCOPED_TRACE(text);
    ReportHolder r;
    EXPECT_EQ(ksel_CodeParse(t.list(), T(text).c_str(), &r), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(Narrow(r.get()->function), "klex_Parse") << r.Joined();
  }
  ReportHolder r;
  // A null text must give a report too, not just a null result.
  EXPECT_EQ(ksel_CodeParse(t.list(), nullptr, &r), nullptr);
  EXPECT_TRUE(r);
}

// ---- The code ----

TEST(CriteriaTest, CodeWordsStacksAndPrinter) {
  Table t;
  ColumnData &area = t.Numbers("area", {1});
  ColumnData &name = t.Texts("name", {"a"});
  t.Numbers("unused", {1});
  Code code = Compile(t, "area[-1] > 100 and name contains \"for\"");
  ASSERT_TRUE(code);
  EXPECT_EQ(area.column.used, 1);
  EXPECT_EQ(name.column.used, 1);
  EXPECT_EQ(code->resultType, KSEL_RESULT_NUMBER);
  // Both strings of "contains" are on the stack at once. The numbers also reach two: first the
  // height of the comparison's two sides, then its result next to that of "contains".
  EXPECT_EQ(code->stringStackSize, 2);
  EXPECT_EQ(code->numberStackSize, 2);
  EXPECT_EQ(code->rowStart, 0);
  EXPECT_EQ(code->fuzzyPlaces, -1);
  Ktxt_TChar *text = ksel_CodePrint(code.get());
  // Word 0 pushes the offset 1, which word 1 pops to read the previous row; that is why the
  // bracket in "[-" holds no number.
  EXPECT_EQ(Narrow(text),
            "0 push_number_constant 0\n"
            "1 push_double 0 [-\n"
            "2 push_number_constant 1\n"
            "3 >\n"
            "4 push_string 1\n"
            "5 push_string_constant 0\n"
            "6 contains\n"
            "7 and\n"
            "8 halt\n");
  kmsc_HeapFree(text);
  // The column push holds the index in bits 8-23 and the addressing in 24-25.
  EXPECT_EQ(code->code[1], 3u | (0u << 8) | (1u << 24));
  EXPECT_EQ(code->code[8], 0u);
  // A word of no known opcode prints as such.
  uint32_t words[] = {200, 0};
  // Copies only the pointers, so the constants still belong to the original; the copy must not be
  // passed to ksel_CodeDelete. Its words end in 0, the halt word, without which printing would not
  // stop.
  ksel_Code crafted = *code;
  crafted.code = words;
  text = ksel_CodePrint(&crafted);
  EXPECT_EQ(Narrow(text), "0 unkown operation\n1 halt\n");
  kmsc_HeapFree(text);
  // The setter returns the code it was given, so calls can be chained.
  EXPECT_EQ(ksel_CodeSetRowStart(code.get(), 1), code.get());
  EXPECT_EQ(code->rowStart, 1);
  ksel_CodeDelete(nullptr, nullptr);
}

TEST(CriteriaTest, ConditionalJumps) {
  Table t;
  t.Numbers("x", {1});
  Code code = Compile(t, "conditional {(x > 1) 5, (default) 6}");
  ASSERT_TRUE(code);
  Ktxt_TChar *text = ksel_CodePrint(code.get());
  // Jump targets are word numbers. With x = 1 the comparison gives 0, so word 3 jumps to 6; the
  // default case is compiled like any other, with a constant condition that holds, so word 8
  // pushes 6 and word 9 jumps to the halt word.
  EXPECT_EQ(Narrow(text),
            "0 push_double 0\n"
            "1 push_number_constant 0\n"
            "2 >\n"
            "3 jmp false 6\n"
            "4 push_number_constant 1\n"
            "5 jmp 12\n"
            "6 push_number_constant 2\n"
            "7 jmp false 10\n"
            "8 push_number_constant 3\n"
            "9 jmp 12\n"
            "10 push_number_constant 4\n"  // no case held: ln(0) marks the row invalid
            "11 ln()\n"
            "12 halt\n");
  kmsc_HeapFree(text);
}

}  // namespace
