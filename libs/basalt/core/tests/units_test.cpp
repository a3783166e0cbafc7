// Units of measure: the units file's grammar, lookup, conversions,
// comparisons, the unit list and the packed degrees-minutes-seconds forms.
// The process chain is read from the shipped units.dat (TLX_ETC_PATH).
#include "kcvt.h"
#include "kfga_polyeval.h"
#include "test_support.h"
#include "units_test_support.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TString;
using units_test::Chain;
using units_test::Offset;
using units_test::Scale;
using units_test::T;

namespace {

// Sixteen digits are enough to select the double nearest to pi, so an expected kPi / 180 can be
// held against the parsed pi / 180 within 1e-15.
const double kPi = 3.141592653589793;

// Each text is parsed from memory and, when it is valid, defines a single unit called x or Sq, so
// the head of the chain is the unit to look at. The table fixes where an expression stops being
// the scale and becomes the offset.
TEST(UnitsGrammar, ScaleOffsetSplitPrecedenceAndErrors) {
  struct Case {
    const char *text;
    bool ok;
    int type;
    double scale, offset;
  };
  // The first minus outside parentheses starts the offset, while a plus before it still belongs to
  // the scale: "1 + 2 - 3" gives scale 3 and offset -3, and "1 - 2 * 3 + 1" gives scale 1 and
  // offset -6 + 1 = -5. A minus inside parentheses is plain arithmetic, so "(1 - 2) 3" gives -1
  // and 3. An offset may also follow the scale with no operator, but a third value is an error.
  const Case cases[] = {
      {"distance { x 0.3048 - 1; }", true, 1, 0.3048, -1},
      {"distance { x 1 + 2 - 3; }", true, 1, 3, -3},
      {"distance { x (1 - 2) 3; }", true, 1, -1, 3},
      {"distance { x 2 - 1; }", true, 1, 2, -1},
      {"distance { x 2 + 1; }", true, 1, 3, 0},
      {"distance { x 1 - 2 * 3 + 1; }", true, 1, 1, -5},
      {"angle { x 2 * 3 + 4 / 2; }", true, 0, 8, 0},
      {"angle { x -2 * 3; }", true, 0, -6, 0},
      {"angle { x pi / 180; }", true, 0, kPi / 180, 0},
      {"angle { x 2 * -3 4; }", true, 0, -6, 4},
      {"time { x (1 + 2) * 4 -(1 - 3); }", true, 2, 12, 2},
      {"volume { x 8 / 4 / 2; }", true, 3, 1, 0},
      {"area { \"Sq\" 1e2; }", true, 4, 100, 0},
      {"", false, 0, 0, 0},
      {"distance { x 1 2 3; }", false, 0, 0, 0},
      {"distance { x 1 }", false, 0, 0, 0},
      {"distance { x 1; y 2 }", false, 0, 0, 0},
      {"distance { a 1; b 2; a 3; }", false, 0, 0, 0},
      {"distance { a 1; } angle { a 2; }", false, 0, 0, 0},
      {"distance { a 0; }", false, 0, 0, 0},  // no inverse
      {"x 1;", false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ReportHolder err;
    const TString text = T(c.text);
    Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, text.c_str(), &err)};
    // The causes differ from case to case, so only the parser's own line is asked for here. A
    // failed parse hands back no partial chain, even when units before the error were complete.
    if (!c.ok) {
      EXPECT_EQ(chain.head, nullptr);
      EXPECT_TRUE(err.Has("kcvt_UnitsFileParse 2 Error returned from klex_Parse")) << err.Joined();
      continue;
    }
    ASSERT_NE(chain.head, nullptr) << err.Joined();
    EXPECT_FALSE(err) << err.Joined();
    const Kcvt_Unit *u = chain.head;
    EXPECT_EQ(u->type, c.type);
    EXPECT_NEAR(Scale(u), c.scale, 1e-15);
    EXPECT_NEAR(Offset(u), c.offset, 1e-15);
    // fromStd undoes toStd.
    const double v = 7.25;
    // Element 0 of both buffers is the coefficient for the first coordinate, whatever the pitch.
    // For "x 2 - 1" the inverse is a = 0.5 and b = 0.5: 7.25 goes to 13.5 in the standard unit,
    // and 0.5 * 13.5 + 0.5 is 7.25 again.
    const double a = *reinterpret_cast<const double *>(u->fromStd->polycoefmtx->data);
    const double b = *reinterpret_cast<const double *>(u->fromStd->polycoefvector->data);
    EXPECT_NEAR(a * (c.scale * v + c.offset) + b, v, 1e-12);
  }
}

// Names are unique across the whole text and not just within a section: the second b has another
// type and is refused all the same. The report has to keep the line from kcvt_UnitAddToList
// beneath the parser's general one, or a user could not tell a duplicate from a syntax error.
TEST(UnitsGrammar, DuplicateNameReportsItsCause) {
  ReportHolder err;
  const TString text = T("distance { a 1; b 2; } time { b 3; }");
  Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, text.c_str(), &err)};
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_TRUE(err.Has("kcvt_UnitAddToList 490 Unit of same name already exists")) << err.Joined();
}

// A line whose name was read (a string or a plain name) and which then
// fails: the name's text belongs to the reader and is freed with the failed
// parse. Run many times, the heap in use must not grow (the sanitizer
// build's leak check sees the same at exit; the fuzz corpus holds the
// first text as name-then-error.dat).
TEST(UnitsGrammar, ALineThatFailsAfterItsNameFreesTheName) {
  // The first two texts fail on their only unit, one with a quoted name and one with a plain name.
  // The third fails on its second unit, so a finished unit must be released together with the
  // pending name.
  for (const char *text : {"distance { \"foot\" ; }", "distance { foot ; }", "angle { \"a\" 1; \"b\" ( }"}) {
    SCOPED_TRACE(text);
    const TString t = T(text);
    {
      // This first parse also serves as a warm-up: whatever the parser allocates once and keeps is
      // in place before the heap is measured. The scope ends before the measurement so that the
      // report and the chain do not count towards it.
      ReportHolder err;
      Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, t.c_str(), &err)};
      EXPECT_EQ(chain.head, nullptr);
      EXPECT_TRUE(err.Has("kcvt_UnitsFileParse 2 Error returned from klex_Parse")) << err.Joined();
    }
    // uordblks is the number of bytes in allocated chunks. The smallest glibc chunk on a 64-bit
    // system takes 32 bytes, so losing one per read would add 6400 bytes over 200 reads, well
    // above the 2048 allowed for unrelated growth.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) {
      ReportHolder err;
      Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, t.c_str(), &err)};
    }
    EXPECT_LT(mallinfo2().uordblks, before + 2048) << "the heap grew over 200 failed reads";
  }
}

// The section word sets the type of the units inside it: angle 0, distance 1, time 2. The empty
// area section is valid and adds nothing, and the chain keeps the order of the text, which a
// caller that walks next relies on.
TEST(UnitsGrammar, SectionsSetTypesAndKeepOrder) {
  ReportHolder err;
  const TString text = T("angle { r 1; d pi/180; } distance { m 1; } area { } time { s 1; h 3600; }");
  Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, text.c_str(), &err)};
  ASSERT_NE(chain.head, nullptr) << err.Joined();
  std::vector<std::pair<std::string, int>> seen;
  for (const Kcvt_Unit *u = chain.head; u; u = u->next) seen.emplace_back(Narrow(u->name), u->type);
  const std::vector<std::pair<std::string, int>> expected = {{"r", 0}, {"d", 0}, {"m", 1}, {"s", 2}, {"h", 2}};
  EXPECT_EQ(seen, expected);
}

// The shipped file: every unit's conversion to its base unit by the public
// definition it was written from.
TEST(ShippedUnits, ParseAndMatchTheirDefinitions) {
  ReportHolder err;
  // A null file name with KCVT_SOURCE_FILE selects the shipped file. The chain made here is
  // private to the test and is separate from the one the lookups by name share.
  Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_FILE, nullptr, &err)};
  ASSERT_NE(chain.head, nullptr) << err.Joined();
  struct Case {
    const char *name;
    int type;
    double toBase;
  };
  // toBase is the factor to the base unit of the type: radian, metre, second, cubic metre or
  // square metre. Fractions are left as quotients where the definition is one, such as 1200 / 3937
  // for the US survey foot. Mm and mm are separate entries a factor of 1e9 apart, so names in the
  // file are case-sensitive.
  const Case cases[] = {
      {"radians", 0, 1},
      {"dd", 0, kPi / 180},
      {"gradians", 0, kPi / 200},
      {"meters", 1, 1},
      {"feet", 1, 0.3048},
      {"us_survey_feet", 1, 1200.0 / 3937.0},
      {"nautical_miles", 1, 1852},
      {"international_feet", 1, 0.3048},
      {"clarke_feet", 1, 0.3047972654},
      {"gold_coast_foot", 1, 0.304799710181509},
      {"indian_yards", 1, 0.914398530744441},
      {"sears_yards", 1, 0.914398414616029},
      {"sears_chain_truncated", 1, 20.116756},
      {"benoit_chains", 1, 20.1167824943759},
      {"pt", 1, 0.0254 / 72},
      {"grad", 0, kPi / 200},
      {"ds", 0, kPi / 648000},
      {"miles", 1, 1609.344},
      {"Mm", 1, 1e6},
      {"mm", 1, 1e-3},
      {"seconds", 2, 1},
      {"hours", 2, 3600},
      {"cubic_meters", 3, 1},
      {"liters", 3, 0.001},
      {"us_gallons", 3, 0.003785411784},
      {"square_meters", 4, 1},
      {"acres", 4, 4046.8564224},
      {"hectares", 4, 10000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Kcvt_Unit *u = chain.Find(c.name);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->type, c.type);
    // The tolerance is relative because the factors run from about 5e-6 to 1e6. At 1e-15 it leaves
    // room for only a few units in the last place, so a mistyped digit in the file shows up.
    EXPECT_NEAR(Scale(u), c.toBase, 1e-15 * c.toBase);
    EXPECT_EQ(Offset(u), 0.0);
  }
  // This covers the units that the table does not name. A zero scale could not be inverted, and a
  // negative one would turn the direction of a measure round.
  for (const Kcvt_Unit *u = chain.head; u; u = u->next) EXPECT_GT(Scale(u), 0.0) << Narrow(u->name);
}

// The order of the attempts matters: the name as written comes first and its lower-cased copy
// after it. Lower-casing first would turn "Mm" into "mm" and make a megametre a millimetre.
TEST(UnitsLookup, NamesFoundExactlyLowerCasedOrAsNumbers) {
  struct Case {
    const char *name;
    bool found;
    const char *storedName;
    int type;
    double scale;
  };
  // A number used as a name means that many units to one standard unit, so its scale is the
  // reciprocal: "1000" gives 0.001 and "0.5" gives 2. Such units have type 5. "0" has no
  // reciprocal and is reported like an unknown name.
  const Case cases[] = {
      {"meters", true, "meters", 1, 1},
      {"Meters", true, "meters", 1, 1},
      {"FEET", true, "feet", 1, 0.3048},
      {"Mm", true, "Mm", 1, 1e6},   // a capitalised stored name, as written
      {"MM", true, "mm", 1, 1e-3},  // only the lower-cased copy matches
      {"1000", true, "1000", 5, 0.001},
      {"0.5", true, "0.5", 5, 2},
      {"0", false, "", 0, 0},
      {"furlongz", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    const TString name = T(c.name);
    // The unit belongs to the process chain, so the test does not free it, unlike one made by
    // kcvt_UnitNew. A number that is not there yet is added to that chain by its first lookup,
    // which is why the second lookup can return the same pointer.
    const Kcvt_Unit *u = kcvt_UnitSetByName(name.c_str(), &err);
    if (!c.found) {
      EXPECT_EQ(u, nullptr);
      EXPECT_EQ(err.Root(), "kcvt_UnitSetByName 3 unitname " + std::string(c.name) + " not found");
      continue;
    }
    ASSERT_NE(u, nullptr) << err.Joined();
    EXPECT_FALSE(err);
    EXPECT_EQ(Narrow(u->name), c.storedName);
    EXPECT_EQ(u->type, c.type);
    EXPECT_DOUBLE_EQ(Scale(u), c.scale);
    // A second lookup hands out the same unit of the process chain.
    EXPECT_EQ(kcvt_UnitSetByName(name.c_str(), nullptr), u);
  }
  ReportHolder err;
  EXPECT_EQ(kcvt_UnitSetByName(nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kcvt_UnitSetByName 1 Invalid input unitname");
}

TEST(UnitsConvert, ScalarsBetweenNamedUnits) {
  struct Case {
    const char *from, *to;
    double in[3];
    double out[3];
    int severity;  // -1: no report
  };
  // Numbers are compatible with distances, so "1000" to "meters" converts without a report: 2
  // becomes 2 * 0.001 = 0.002. For pairs of different types the expected output equals the input.
  const Case cases[] = {
      {"feet", "meters", {1, 2, -10}, {0.3048, 0.6096, -3.048}, -1},
      {"meters", "feet", {0.3048, 0, 3.048}, {1, 0, 10}, -1},
      {"dd", "radians", {180, 90, -45}, {kPi, kPi / 2, -kPi / 4}, -1},
      {"hours", "minutes", {1, 0.5, 2}, {60, 30, 120}, -1},
      {"acres", "hectares", {1, 10, 0}, {0.40468564224, 4.0468564224, 0}, -1},
      {"1000", "meters", {1, 2, 3}, {0.001, 0.002, 0.003}, -1},
      {"feet", "degrees", {1, 2, 3}, {1, 2, 3}, 1},  // copied, with a warning
      {"liters", "hours", {4, 5, 6}, {4, 5, 6}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    ReportHolder err;
    // The 99s show that a mismatch really copies the input, since an output left alone would still
    // hold them.
    double out[3] = {99, 99, 99};
    kcvt_UnitsConvertByName(c.in, T(c.from).c_str(), out, T(c.to).c_str(), 3, &err);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12 * (1 + std::fabs(c.out[i])));
    if (c.severity < 0) {
      EXPECT_FALSE(err) << err.Joined();
    } else {
      // Severity 1 marks a warning: the output has been written and can be read. The front line of
      // a report comes from the outermost function and the root is the cause, so both levels are
      // checked.
      ASSERT_TRUE(err);
      EXPECT_EQ(err.get()->severity, c.severity);
      EXPECT_EQ(err.Lines().front(), "kcvt_UnitsConvertByName 3 Error returned from kcvt_UnitsConvert");
      EXPECT_EQ(err.Root(), "kcvt_UnitsConvert 3 Units are not of same type");
      // The unit form leaves the same warning.
      kcvt_UnitsConvert(c.in, kcvt_UnitSetByName(T(c.from).c_str(), nullptr), out,
                        kcvt_UnitSetByName(T(c.to).c_str(), nullptr), 3, &err);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.get()->severity, 1);
    }
  }
}

TEST(UnitsConvert, InPlaceAndFailures) {
  double values[2] = {1, 2};
  ReportHolder err;
  // Input and output are the same array here, so each value has to be read before its result is
  // stored. 1 km becomes 1000 m.
  kcvt_UnitsConvertByName(values, KTXT_T("km"), values, KTXT_T("m"), 2, &err);
  EXPECT_FALSE(err);
  EXPECT_DOUBLE_EQ(values[0], 1000);
  EXPECT_DOUBLE_EQ(values[1], 2000);

  const Kcvt_Unit *m = kcvt_UnitSetByName(KTXT_T("m"), nullptr);
  kcvt_UnitsConvert(values, nullptr, values, m, 2, &err);
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvert 1 Uninitialized input Unit structure");
  kcvt_UnitsConvert(values, m, values, nullptr, 2, &err);
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvert 2 Uninitialized output Unit structure");
  kcvt_UnitsConvertByName(values, KTXT_T("nosuch"), values, KTXT_T("m"), 2, &err);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitsConvertByName 1 Error returned from kcvt_UnitSetByName for inUnit");
  kcvt_UnitsConvertByName(values, KTXT_T("m"), values, KTXT_T("nosuch"), 2, &err);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitsConvertByName 2 Error returned from kcvt_UnitSetByName for outUnit");
  // The array still holds the result of the first conversion, so none of the four failing calls
  // scaled it again.
  EXPECT_DOUBLE_EQ(values[0], 1000);
}

// A unit with an offset: v in the unit is s * v + o in the standard unit.
TEST(UnitsConvert, OffsetsGoThroughTheStandardUnit) {
  ReportHolder err;
  // By the rules of the grammar "2 + 0 - 10" is scale 2 and offset -10, and "4 6" is scale 4 and
  // offset 6. The chain owns these units and has to outlive the conversion that uses them.
  const TString text = T("time { base 1; shifted 2 + 0 - 10; other 4 6; }");
  Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, text.c_str(), &err)};
  ASSERT_NE(chain.head, nullptr) << err.Joined();
  const double in[2] = {0, 5};
  double out[2];
  kcvt_UnitsConvert(in, chain.Find("shifted"), out, chain.Find("other"), 2, &err);
  EXPECT_FALSE(err);
  // shifted 0 -> -10 standard -> (-10 - 6) / 4 = -4; shifted 5 -> 0 -> -1.5.
  EXPECT_DOUBLE_EQ(out[0], -4);
  EXPECT_DOUBLE_EQ(out[1], -1.5);
}

// Element (r, c) of an f64 matrix (stored column by column).
double At(const Kgda_BaseData *m, int32_t r, int32_t c) {
  double v;
  std::memcpy(&v, m->data + static_cast<size_t>(c) * m->pitch + static_cast<size_t>(r) * sizeof v, sizeof v);
  return v;
}

// A rows x n f64 matrix of points (one column per point, given column by
// column), or one handed over; freed at the end.
struct Points {
  Kgda_BaseData *m = nullptr;
  // The column count comes from an integer division, so values has to hold whole columns: six
  // values in two rows make three points, while a seventh would be dropped without notice.
  Points(int32_t rows, const std::vector<double> &values) {
    const auto columns = static_cast<int32_t>(values.size()) / rows;
    m = kgda_BaseDataCreate(rows, columns, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr);
    for (int32_t c = 0; c < columns; ++c)
      for (int32_t r = 0; r < rows; ++r) {
        const double v = values[static_cast<size_t>(c) * rows + r];
        std::memcpy(m->data + static_cast<size_t>(c) * m->pitch + static_cast<size_t>(r) * sizeof v, &v, sizeof v);
      }
  }
  // Takes ownership, so the caller must not delete the matrix as well. It may be null, which the
  // matrix test uses when the result already has another owner.
  explicit Points(Kgda_BaseData *made) : m(made) {}
  // A copy would hold the same pointer, and the two destructors would free the matrix twice.
  Points(const Points &) = delete;
  Points &operator=(const Points &) = delete;
  ~Points() { kgda_BaseDataDelete(m, nullptr); }
  double Get(int32_t r, int32_t c) const { return At(m, r, c); }
};

// Matrix conversions in every identity case (a transform is skipped only
// when it is the identity, constants included), into a new matrix, into a
// given one and in place; the second step runs from output to output.
TEST(UnitsConvertMatrix, IdentityCasesIntoNewGivenAndSameMatrix) {
  ReportHolder err;
  const TString text = T("distance { base 1; foot 0.3048; shifted 1 5; twice 2 -1; }");
  Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, text.c_str(), &err)};
  ASSERT_NE(chain.head, nullptr) << err.Joined();
  struct Case {
    const char *from, *to;
    double fromScale, fromOffset, toScale, toOffset;
  };
  const Case cases[] = {
      {"base", "base", 1, 0, 1, 0},                                            // both identities: a copy
      {"base", "foot", 1, 0, 0.3048, 0},                                       // only fromStd applied
      {"foot", "base", 0.3048, 0, 1, 0},                                       // only toStd applied
      {"shifted", "base", 1, 5, 1, 0},                                         // a constant alone is no identity
      {"base", "shifted", 1, 0, 1, 5},   {"foot", "twice", 0.3048, 0, 2, -1},  // both, the second in place
      {"shifted", "twice", 1, 5, 2, -1}, {"twice", "twice", 2, -1, 2, -1},
  };
  const std::vector<double> in = {1, -2, 0, 10.5, -3.25, 1e6};  // (x, y) per column
  // kNew passes a null output, so the call allocates the result and the test has to free it.
  // kGiven and kSame pass a matrix that a Points object already owns.
  enum Target { kNew, kGiven, kSame };
  for (const auto &c : cases) {
    for (Target target : {kNew, kGiven, kSame}) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " target " + std::to_string(target));
      // The input is built afresh for each target because kSame overwrites it, and the next round
      // would otherwise start from converted values.
      Points input(2, in);
      Points given(2, std::vector<double>(in.size(), 99.0));
      Kgda_BaseData *out = target == kNew ? nullptr : target == kGiven ? given.m : input.m;
      Kgda_BaseData *result = kcvt_UnitsConvertMatrix(input.m, chain.Find(c.from), out, chain.Find(c.to), &err);
      ASSERT_NE(result, nullptr) << err.Joined();
      EXPECT_FALSE(err) << err.Joined();
      // Only a newly allocated result is taken over. For the other two targets input or given
      // frees it, and owning it here too would delete it twice.
      Points made(target == kNew ? result : nullptr);
      if (target != kNew) {
        EXPECT_EQ(result, out);
      }
      EXPECT_EQ(result->numrows, 2);
      EXPECT_EQ(result->numcolumns, 3);
      EXPECT_EQ(result->datatype, KGDA_TYPE_F64);
      for (int32_t col = 0; col < 3; ++col)
        for (int32_t row = 0; row < 2; ++row) {
          const double v = in[static_cast<size_t>(col) * 2 + row];
          // The value goes to the standard unit and from there to the target. From foot to twice,
          // 1 becomes (0.3048 + 0 + 1) / 2 = 0.6524. When a transform is the identity its part of
          // the formula changes nothing, so one expression serves all the cases.
          const double expected = (c.fromScale * v + c.fromOffset - c.toOffset) / c.toScale;
          EXPECT_NEAR(At(result, row, col), expected, 1e-12 * (1 + std::fabs(expected))) << row << "," << col;
        }
    }
  }
}

TEST(UnitsConvertMatrix, IncompatibleTypesAndFailures) {
  ReportHolder err;
  // Incompatible types: the input copied, a warning.
  Points input(2, {1, 2, 3, 4});
  Kgda_BaseData *copied = kcvt_UnitsConvertMatrixByName(input.m, KTXT_T("feet"), nullptr, KTXT_T("degrees"), &err);
  // The copy gets its owner before the first ASSERT, because a failing ASSERT returns from the
  // test and would otherwise leak it.
  Points made(copied);
  ASSERT_NE(copied, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.get()->severity, 1);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitsConvertMatrixByName 3 Error returned from kcvt_UnitsConvertMatrix");
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvertMatrix 5 Units are not of same type");
  EXPECT_EQ(made.Get(0, 0), 1);
  EXPECT_EQ(made.Get(1, 1), 4);
  // The same in place leaves the values.
  EXPECT_EQ(kcvt_UnitsConvertMatrixByName(input.m, KTXT_T("liters"), input.m, KTXT_T("hours"), &err), input.m);
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvertMatrix 5 Units are not of same type");
  EXPECT_EQ(input.Get(1, 0), 2);

  // By name, in place, between compatible units.
  EXPECT_EQ(kcvt_UnitsConvertMatrixByName(input.m, KTXT_T("km"), input.m, KTXT_T("m"), &err), input.m);
  // The holder carried a warning from the call before. A call that succeeds leaves it empty, so
  // one holder can serve a series of calls.
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_DOUBLE_EQ(input.Get(0, 1), 3000);

  const Kcvt_Unit *m = kcvt_UnitSetByName(KTXT_T("m"), nullptr);
  const Kcvt_Unit *ft = kcvt_UnitSetByName(KTXT_T("feet"), nullptr);
  const Kcvt_Unit *mi = kcvt_UnitSetByName(KTXT_T("miles"), nullptr);
  // On failure the call returns the output argument as it was given: input.m here, and null in the
  // calls below that pass no output. A non-null result is therefore no proof of success, and
  // callers have to look at the report.
  EXPECT_EQ(kcvt_UnitsConvertMatrix(nullptr, m, input.m, m, &err), input.m);
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvertMatrix 1 Invalid input matrix");
  EXPECT_EQ(kcvt_UnitsConvertMatrix(input.m, nullptr, nullptr, m, &err), nullptr);
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvertMatrix 2 Uninitialized input Unit structure");
  EXPECT_EQ(kcvt_UnitsConvertMatrix(input.m, m, nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kcvt_UnitsConvertMatrix 3 Uninitialized output Unit structure");
  EXPECT_EQ(kcvt_UnitsConvertMatrixByName(input.m, KTXT_T("nosuch"), nullptr, KTXT_T("m"), &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitsConvertMatrixByName 1 Error returned from kcvt_UnitSetByName for inUnit");
  EXPECT_EQ(kcvt_UnitsConvertMatrixByName(input.m, KTXT_T("m"), nullptr, KTXT_T("nosuch"), &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitsConvertMatrixByName 2 Error returned from kcvt_UnitSetByName for outUnit");

  // Points of three coordinates do not fit the two-coordinate transforms:
  // each step that applies one says so; the output is still returned.
  Points three(3, {1, 2, 3});
  struct Failing {
    const Kcvt_Unit *from, *to;
    int number;
  };
  // The number tells which transforms were applied. Metres are the standard unit, so m to ft needs
  // only fromStd (8) and ft to m only toStd (9); ft to mi needs both (10). Severity 2 sets these
  // apart from the type mismatch, which is only a warning.
  for (const Failing &f : {Failing{m, ft, 8}, Failing{ft, m, 9}, Failing{ft, mi, 10}}) {
    SCOPED_TRACE(f.number);
    EXPECT_EQ(kcvt_UnitsConvertMatrix(three.m, f.from, three.m, f.to, &err), three.m);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.get()->severity, 2);
    EXPECT_EQ(err.Lines().front(),
              "kcvt_UnitsConvertMatrix " + std::to_string(f.number) + " Error returned from kfga_PolyTransCoords");
  }
}

TEST(UnitRecords, CreateCopyAddAndFree) {
  ReportHolder err;
  Kcvt_Unit *u = kcvt_UnitNew(1, KTXT_T("rod"), 5.0292, 0, &err);
  ASSERT_NE(u, nullptr);
  Kcvt_Unit *copy = kcvt_UnitCopy(u, nullptr, &err);
  ASSERT_NE(copy, nullptr) << err.Joined();
  // The copy has a name and transforms of its own, so either unit can be freed without harming the
  // other.
  EXPECT_NE(copy->name, u->name);
  EXPECT_EQ(Narrow(copy->name), "rod");
  EXPECT_NE(copy->toStd, u->toStd);
  EXPECT_DOUBLE_EQ(Scale(copy), 5.0292);
  EXPECT_EQ(kcvt_UnitsCompare(u, copy, &err), 1);

  Kcvt_Unit *head = kcvt_UnitAddToList(nullptr, u, &err);
  EXPECT_EQ(head, u);
  // A refused unit is not linked and the list comes back unchanged. The copy therefore still
  // belongs to the test, which frees it below; had it been added, that would leave a dangling
  // link.
  EXPECT_EQ(kcvt_UnitAddToList(head, copy, &err), head);
  EXPECT_EQ(err.Root(), "kcvt_UnitAddToList 490 Unit of same name already exists");
  EXPECT_EQ(u->next, nullptr);
  kcvt_UnitFree(&copy);
  EXPECT_EQ(copy, nullptr);

  // A transform without a finite inverse makes no unit.
  struct NoInverse {
    double scale, offset;
  };
  // A zero scale has no reciprocal. An infinite one has the reciprocal 0, which is finite but
  // would send all values to the same point, so it is refused too. An offset that is NaN or
  // infinite spoils the constant of the inverse even when the scale is good.
  for (const NoInverse &c : {NoInverse{0, 0}, NoInverse{HUGE_VAL, 0}, NoInverse{std::nan(""), 0},
                             NoInverse{2, std::nan("")}, NoInverse{2, -HUGE_VAL}}) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(kcvt_UnitNew(1, KTXT_T("none"), c.scale, c.offset, &err), nullptr);
    EXPECT_TRUE(err.Has("kcvt_UnitNew 4 Error returned from kfga_PolynomialInvert")) << err.Joined();
  }
  EXPECT_EQ(kcvt_UnitCopy(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kcvt_UnitCopy 1 Invalid input Kcvt_Unit");

  Kcvt_Unit *empty = kcvt_UnitCreate(&err);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->type, -1);
  EXPECT_EQ(empty->name, nullptr);
  // A unit without a name can be added and raises no duplicate error. It goes behind the existing
  // head, so head keeps its value.
  head = kcvt_UnitAddToList(head, empty, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(u->next, empty);
  // This frees what follows the head and cuts the link, but it leaves the head itself alive. That
  // is why u can still be read on the next line and why the head needs a kcvt_UnitFree of its own.
  kcvt_UnitListFree(head);
  EXPECT_EQ(u->next, nullptr);
  kcvt_UnitFree(&head);
  kcvt_UnitFree(&head);  // null: nothing

  EXPECT_EQ(*kmsc_AddressOf_kcvt_private(), 0);
  EXPECT_EQ(kmsc_AddressOf_kcvt_private(), &kcvt_private);
}

// A unit's transform back from the standard unit is, bit for bit, what the
// general polynomial inversion makes of its transform to it: the shipped
// units, chosen scales and offsets (signs, zeros of both signs, the ends
// of the ranges) and random ones, as values and as raw bit patterns, with
// a fixed seed. Where the inversion has no finite answer no unit is made.
TEST(UnitRecords, InverseTransformsAreThoseOfTheGeneralInversion) {
  std::vector<std::pair<double, double>> cases;
  {
    ReportHolder err;
    Chain shipped{kcvt_UnitsFileParse(KCVT_SOURCE_FILE, nullptr, &err)};
    ASSERT_NE(shipped.head, nullptr) << err.Joined();
    // Only the two numbers are kept, so the shipped chain can be freed at the end of this scope.
    for (const Kcvt_Unit *u = shipped.head; u; u = u->next) cases.emplace_back(Scale(u), Offset(u));
  }
  // Some values sit at the edges of float as well as double: 3.4e38 and 3.5e38 lie on either side
  // of the largest float, and 7e-46 rounds to zero as a float where 1e-45 does not. 4e-320 is a
  // subnormal double whose reciprocal overflows to infinity. Pairing all 24 with each other gives
  // 576 cases.
  const double specials[] = {0.0,    -0.0,    1.0,      -1.0,      0.3048,       -2.5,   1e-300,  -1e-300,
                             1e-45,  -1e-45,  1.5e-45,  7e-46,     1e300,        -1e300, 3.4e38,  3.5e38,
                             4e-320, -4e-320, HUGE_VAL, -HUGE_VAL, std::nan(""), 273.15, -459.67, 1e-310};
  for (double a : specials)
    for (double b : specials) cases.emplace_back(a, b);
  std::mt19937_64 random(20261228);
  // The exponents go beyond the range of a double at both ends, so some products overflow to
  // infinity and others become subnormal or zero.
  std::uniform_real_distribution<double> exponent(-320.0, 320.0), mantissa(-10.0, 10.0);
  for (int i = 0; i < 4000; ++i) {
    cases.emplace_back(mantissa(random) * std::pow(10.0, exponent(random)),
                       mantissa(random) * std::pow(10.0, exponent(random)));
    // Raw bit patterns spread evenly over all exponents and can also produce NaNs and infinities,
    // which the scaled values above reach rarely or not at all.
    uint64_t bits[2] = {random(), random()};
    double raw[2];
    std::memcpy(raw, bits, sizeof raw);
    cases.emplace_back(raw[0], raw[1]);
    // The sign of a zero offset alternates because the results are compared by their bits, where
    // 0.0 and -0.0 differ.
    cases.emplace_back(mantissa(random), i % 2 ? 0.0 : -0.0);
  }
  // Matrices are stored column by column and other objects row by row, so the object type decides
  // which index is multiplied by the pitch. The value is returned as an integer because comparing
  // doubles would treat 0.0 and -0.0 as equal and a NaN as unlike itself.
  auto bitsOf = [](const Kgda_BaseData *b, int32_t row, int32_t column) {
    const bool byColumn = b->objecttype == KGDA_MATRIX_OBJECT;
    const size_t line = static_cast<size_t>(byColumn ? column : row);
    const size_t within = static_cast<size_t>(byColumn ? row : column);
    uint64_t v;
    std::memcpy(&v, b->data + line * static_cast<size_t>(b->pitch) + within * sizeof(double), sizeof v);
    return v;
  };
  int made = 0;
  for (const auto &[scale, offset] : cases) {
    // Hexadecimal output shows the scale and offset exactly. The default six digits could not
    // reproduce a failing case.
    SCOPED_TRACE(testing::Message() << std::hexfloat << scale << " " << offset);
    ReportHolder err;
    Kcvt_Unit *u = kcvt_UnitNew(1, KTXT_T("u"), scale, offset, &err);
    // The oracle: the general inversion of the unit's own transform to the
    // standard unit, made the same way.
    Kfga_Polynomial *to = kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, nullptr);
    ASSERT_NE(to, nullptr);
    kfga_PolynomialDiagScalar(to, scale, nullptr);
    kgda_BaseDataSetScalar(to->polycoefvector, offset, 0, 0, nullptr);
    Kfga_Polynomial *expected = kfga_PolynomialInvert(to, nullptr, nullptr);
    // The inverse is an object of its own, so its source can go now. Only expected has to live
    // until the comparison is done.
    kfga_PolynomialDelete(to, nullptr);
    // finite becomes the oracle's verdict on whether a unit may exist. The inversion can return a
    // polynomial that is still unusable: scale 1e-300 with offset 1e300 needs the constant -1e600,
    // which overflows. Both constants are checked here and the inverted scale below.
    bool finite = expected != nullptr;
    for (int32_t r = 0; finite && r < 2; ++r) {
      double v;
      const uint64_t b = bitsOf(expected->polycoefvector, r, 0);
      std::memcpy(&v, &b, sizeof v);
      finite = std::isfinite(v);
    }
    if (finite) {
      double a;
      const uint64_t b = bitsOf(expected->polycoefmtx, 0, 0);
      std::memcpy(&a, &b, sizeof a);
      // An inverted scale of 0 comes from an infinite scale, or from one so large that its
      // reciprocal vanishes, and counts as no inverse.
      finite = a != 0.0 && std::isfinite(a);
    }
    if (!finite) {
      // The refusal has to match in both directions: no unit where the inversion fails, and a unit
      // wherever it succeeds.
      EXPECT_EQ(u, nullptr);
    } else {
      ASSERT_NE(u, nullptr) << err.Joined();
      ++made;
      const Kfga_Polynomial *got = u->fromStd;
      EXPECT_EQ(got->order, expected->order);
      EXPECT_EQ(got->numdimtransform, expected->numdimtransform);
      EXPECT_EQ(got->numdimpolynomial, expected->numdimpolynomial);
      EXPECT_EQ(got->termcount, expected->termcount);
      for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 2; ++c)
          EXPECT_EQ(bitsOf(got->polycoefmtx, r, c), bitsOf(expected->polycoefmtx, r, c)) << r << "," << c;
        EXPECT_EQ(bitsOf(got->polycoefvector, r, 0), bitsOf(expected->polycoefvector, r, 0)) << r;
      }
    }
    // Both branches end here, and either pointer can be null when the pair has no inverse.
    kfga_PolynomialDelete(expected, nullptr);
    kcvt_UnitFree(&u);
  }
  // Without this the test would also pass if kcvt_UnitNew refused all the pairs and no transform
  // was ever compared.
  EXPECT_GT(made, 0);
}

// Units of the same scale but another offset are different units; the
// same scale and offset reached by other arithmetic are the same.
TEST(UnitsCompare, OffsetsCount) {
  ReportHolder err;
  Kcvt_Unit *celsius = kcvt_UnitNew(1, KTXT_T("c"), 1.0, 273.15, &err);
  Kcvt_Unit *kelvin = kcvt_UnitNew(1, KTXT_T("k"), 1.0, 0.0, &err);
  // Both units describe Fahrenheit to kelvin. This one expands (F - 32) * 5 / 9 + 273.15, the
  // other (F + 459.67) / 1.8; both have a constant of about 255.372 but may differ in the last
  // bits. The comparison must accept that difference and still tell 273.15 from 0.
  Kcvt_Unit *fahrenheit = kcvt_UnitNew(1, KTXT_T("f"), 5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0, &err);
  Kcvt_Unit *fahrenheit2 = kcvt_UnitNew(1, KTXT_T("f2"), 1.0 / 1.8, 459.67 / 1.8, &err);
  ASSERT_TRUE(celsius && kelvin && fahrenheit && fahrenheit2) << err.Joined();
  EXPECT_EQ(kcvt_UnitsCompare(celsius, kelvin, &err), 0);
  EXPECT_EQ(kcvt_UnitsCompare(fahrenheit, celsius, &err), 0);
  EXPECT_EQ(kcvt_UnitsCompare(fahrenheit, fahrenheit2, &err), 1);
  EXPECT_EQ(kcvt_UnitsCompare(fahrenheit2, fahrenheit, &err), 1);
  EXPECT_FALSE(err) << err.Joined();
  // The loop variable is a copy of each pointer, so kcvt_UnitFree clears only the copy. The four
  // named pointers are dangling afterwards and must not be used.
  for (Kcvt_Unit *u : {celsius, kelvin, fahrenheit, fahrenheit2}) kcvt_UnitFree(&u);
}

TEST(UnitsCompare, SameUnitsAndTypes) {
  struct Case {
    const char *a, *b;
    int same;
    int compatible;
    bool report;  // from the by-name comparison
  };
  // "1" equals both the metre and the radian, because a number is compatible with either type and
  // its scale is 1. The close pairs limit how generous the tolerance can be: the foot and the US
  // survey foot differ by only about 2 parts in a million.
  const Case cases[] = {
      {"meters", "m", 1, 1, false},
      {"meters", "METRES", 1, 1, false},
      {"meters", "feet", 0, 1, false},
      {"feet", "degrees", 0, 0, false},
      {"meters", "1", 1, 1, false},
      {"radians", "1", 1, 1, false},
      {"meters", "nosuch", 0, 0, true},
      {"nosuch", "meters", 0, 0, true},
      // Scales other than 1 that are the same scale: the way there and back
      // meets 1 only to rounding.
      {"feet", "foot", 1, 1, false},
      {"foot", "feet", 1, 1, false},
      {"feet", "international_feet", 1, 1, false},
      {"us_survey_feet", "us_survey_foot", 1, 1, false},
      {"miles", "mile", 1, 1, false},
      {"inches", "inch", 1, 1, false},
      {"gon", "grad", 1, 1, false},
      {"degrees", "dd", 1, 1, false},
      {"indian_feet", "indian_foot", 1, 1, false},
      // Close scales stay different.
      {"feet", "us_survey_feet", 0, 1, false},
      {"feet", "clarke_feet", 0, 1, false},
      {"indian_feet", "sears_foot", 0, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    ReportHolder err;
    EXPECT_EQ(kcvt_UnitsCompareByName(T(c.a).c_str(), T(c.b).c_str(), &err), c.same);
    // Units of different types simply compare as unequal. Only a name that cannot be found leaves
    // a report.
    EXPECT_EQ(static_cast<bool>(err), c.report) << err.Joined();
    EXPECT_EQ(kcvt_UnitsTypeCompatibilityCheckByName(T(c.a).c_str(), T(c.b).c_str(), &err), c.compatible);
  }
  ReportHolder err;
  // A missing name gives 0, but two null units count as the same, so a caller that wants two real
  // units has to check for null first.
  EXPECT_EQ(kcvt_UnitsCompareByName(nullptr, KTXT_T("m"), &err), 0);
  EXPECT_EQ(kcvt_UnitsCompare(nullptr, nullptr, &err), 1);
  EXPECT_EQ(kcvt_UnitsCompareType(KTXT_T("hours"), 2, &err), 1);
  EXPECT_EQ(kcvt_UnitsCompareType(KTXT_T("hours"), 1, &err), 0);
  EXPECT_EQ(kcvt_UnitsCompareType(KTXT_T("nosuch"), 1, &err), 0);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitsCompareType 2433 Could not parse input unit");
  EXPECT_EQ(kcvt_UnitTypeByName(KTXT_T("acres"), &err), 4);
  // An unknown name gives -1 and not 0, since 0 is the type of angles.
  EXPECT_EQ(kcvt_UnitTypeByName(KTXT_T("nosuch"), &err), -1);
  EXPECT_EQ(err.Lines().front(), "kcvt_UnitTypeByName 2465 Could not parse input unit");
  EXPECT_EQ(kcvt_UnitTypeByName(KTXT_T("250"), &err), 5);
}

// The choice list: the given names, then the file's units in file order.
TEST(UnitsList, RatiosToleranceAndNaNBounds) {
  // NaN stands for a bound or tolerance that is not set.
  const double nan = std::nan("");
  struct Case {
    const char *label;
    int type;
    std::vector<const char *> given;
    double low, high, tolerance;
    std::vector<std::string> contains, excludes;
    bool ok;
  };
  // With given names the bounds are ratios to the given unit: from 0.5 to 1500 metres keeps
  // kilometres and drops feet (0.3048) and miles (1609.344). Without names they are scales in the
  // standard unit, ends included, so 60 to 3600 keeps minutes and hours. Type -1 takes the type
  // from the given names, which must then agree. Under a tolerance the first of several equal
  // scales stays, so "kilometers" remains and "km" goes.
  const Case cases[] = {
      {"no bounds", -1, {"meters"}, nan, nan, nan, {"meters", "km", "feet", "nmi", "Mm"}, {"degrees"}, true},
      {"tolerance drops equal scales",
       1,
       {"meters"},
       nan,
       nan,
       1e-9,
       {"meters", "kilometers", "feet"},
       {"meter", "m", "km", "foot", "ft"},
       true},
      {"ratios bound the scales",
       -1,
       {"meters"},
       0.5,
       1500,
       nan,
       {"kilometers", "metre"},
       {"feet", "miles", "Mm"},
       true},
      {"without names the ratios are bounds", 2, {}, 60, 3600, nan, {"minutes", "hours"}, {"seconds", "days"}, true},
      {"given names skip case-insensitively", 0, {"DEGREES"}, nan, nan, nan, {"DEGREES", "radians"}, {"degrees"}, true},
      {"inconsistent types", -1, {"meters", "degrees"}, nan, nan, nan, {}, {}, false},
      {"unknown name", 1, {"nosuch"}, nan, nan, nan, {}, {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    _kstr_StringList *names = kstr_StringListCreate(0, nullptr);
    for (const char *n : c.given) names = kstr_StringListAppend(names, T(n).c_str(), nullptr);
    // The call takes no report, so null is the only sign of failure. It does not take over names:
    // the test frees that list and the result separately.
    _kstr_StringList *list = kcvt_UnitsList(c.type, names, c.low, c.high, c.tolerance);
    if (!c.ok) {
      EXPECT_EQ(list, nullptr);
    } else {
      ASSERT_NE(list, nullptr);
      std::vector<std::string> got;
      got.reserve(static_cast<size_t>(list->count));
      for (int32_t i = 0; i < list->count; ++i) got.push_back(Narrow(list->strings[i]));
      // The given names lead the list in their own order and spelling, which is why "DEGREES"
      // stays as typed and the file's "degrees" is left out as a repeat.
      for (size_t i = 0; i < c.given.size(); ++i) EXPECT_EQ(got.at(i), c.given[i]);
      for (const auto &want : c.contains) EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
      for (const auto &not_ : c.excludes) EXPECT_EQ(std::find(got.begin(), got.end(), not_), got.end()) << not_;
      kstr_StringListDelete(list, nullptr);
    }
    kstr_StringListDelete(names, nullptr);
  }
}

TEST(PackedDms, ToDecimalDegrees) {
  struct Case {
    double packed;
    int version;
    double expected;  // NaN: invalid, output unchanged
  };
  const double bad = std::nan("");
  // Version 0 gives minutes and seconds three digits each, version 1 two: 45030030 and 453030 both
  // mean 45 degrees, 30 minutes, 30 seconds, or 45 + 30 / 60 + 30 / 3600. 45203030 is invalid
  // because its minutes are 203, and 10061000 because they are 61. Exactly 180 degrees is still
  // accepted.
  const Case cases[] = {
      {45030030, 0, 45.50833333333333},
      {453030, 1, 45.50833333333333},
      {-45030030, 0, -45.50833333333333},
      {180000000, 0, 180},
      {0, 0, 0},
      {45203030, 0, bad},
      {181000000, 0, bad},
      {10061000, 0, bad},
      {1.5e300, 0, bad},
      {100030.5, 1, 10.00847222222222},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.packed);
    ReportHolder err;
    // -7 is not the result of any case here, so finding it afterwards shows that an invalid value
    // wrote nothing.
    double out = -7;
    kcvt_GCTPPackedDMS2DecimalDegrees(&c.packed, &out, 1, c.version, &err);
    if (std::isnan(c.expected)) {
      EXPECT_EQ(out, -7);
      EXPECT_EQ(err.Root(), "kcvt_GCTPPackedDMS2DecimalDegrees 1 Invalid packed decimal value");
    } else {
      EXPECT_NEAR(out, c.expected, 1e-12);
      EXPECT_FALSE(err) << err.Joined();
    }
  }
  // An invalid value does not stop the others.
  const double in[3] = {1000000, 45203030, 2030000};
  double out[3] = {0, -1, 0};
  ReportHolder err;
  kcvt_GCTPPackedDMS2DecimalDegrees(in, out, 3, 0, &err);
  EXPECT_TRUE(err);
  // 1000000 is 1 degree and 2030000 is 2 degrees 30 minutes. The bad value between them keeps its
  // old output of -1, so a caller has to look at the report to learn that one entry is stale.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], 2.5);
  kcvt_GCTPPackedDMS2DecimalDegrees(in, out, 3, 2, &err);
  EXPECT_EQ(err.Root(), "kcvt_GCTPPackedDMS2DecimalDegrees 1 Invalid DMS version");
}

TEST(PackedDms, FromDecimalDegrees) {
  struct Case {
    double degrees;
    int version;
    double expected;
    bool ok;
  };
  // Degrees above 180 are brought back by a full turn: 190.5 becomes -169.5 and packs to
  // -169030000. Values below -180 are refused instead of wrapped. 10.99999999999999 has to carry
  // its seconds and minutes up to 11 degrees, since 60 in either field would not be a valid form.
  const Case cases[] = {
      {45.50833333333333, 0, 45030030, true},
      {45.50833333333333, 1, 453030, true},
      {190.5, 0, -169030000, true},
      {-190.5, 0, 0, false},
      {360, 0, -0.0, true},
      {-181, 0, 0, false},
      {-10.5, 1, -103000, true},
      {10.99999999999999, 0, 11000000, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.degrees);
    ReportHolder err;
    double out = 12345;
    kcvt_DecimalDegrees2GCTPPackedDMS(&c.degrees, &out, 1, c.version, &err);
    if (!c.ok) {
      EXPECT_EQ(err.Root(), "kcvt_DecimalDegrees2GCTPPackedDMS 1 Invalid decimal degrees");
      EXPECT_EQ(out, 12345);
      continue;
    }
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_NEAR(out, c.expected, 1e-6);
    // The sign is checked on its own because EXPECT_NEAR cannot tell -0.0 from 0.0, and 360
    // degrees is expected to give the negative zero.
    EXPECT_EQ(std::signbit(out), std::signbit(c.expected));
  }
  // A failing value stops the call; the values before it are converted.
  const double in[3] = {1, 200, -181};
  double out[3] = {0, 0, 7};
  ReportHolder err;
  // This direction stops at the first bad value, whereas unpacking skips it and goes on. 200 is
  // wrapped to -160 and stored, -181 fails, and the last output keeps its 7.
  kcvt_DecimalDegrees2GCTPPackedDMS(in, out, 3, 0, &err);
  EXPECT_TRUE(err);
  EXPECT_EQ(out[0], 1000000);
  EXPECT_EQ(out[1], -160000000);
  EXPECT_EQ(out[2], 7);
}

TEST(PackedDms, RadiansGoThroughDecimalDegrees) {
  const double packed[2] = {45030030, -90000000};
  double radians[2] = {0, 0};
  ReportHolder err;
  kcvt_GCTPPackedDMS2Radians(packed, radians, 2, 0, &err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_NEAR(radians[0], 45.50833333333333 * kPi / 180, 1e-14);
  EXPECT_NEAR(radians[1], -kPi / 2, 1e-14);
  double back[2] = {0, 0};
  kcvt_Radians2GCTPPackedDMS(radians, back, 2, 0, &err);
  EXPECT_FALSE(err) << err.Joined();
  // The round trip passes through radians and back, so the packed value is only compared closely.
  // Seconds are the last whole digits, which makes 1e-6 a millionth of a second of arc.
  EXPECT_NEAR(back[0], 45030030, 1e-6);
  EXPECT_NEAR(back[1], -90000000, 1e-6);
  kcvt_GCTPPackedDMS2Radians(packed, radians, 2, 3, &err);
  // The version is rejected by the conversion to degrees that runs inside, and the radian form
  // adds its own line in front of that report.
  EXPECT_EQ(err.Lines().front(), "kcvt_GCTPPackedDMS2Radians 1 Error returned from kcvt_GCTPPackedDMS2DecimalDegrees");
}

TEST(DegreesMinutesSeconds, SplitWithCarryAndJoin) {
  struct Case {
    double x, d, m, s;
  };
  // Seconds that come close to a full minute are carried upwards: -10.999999 is 59 minutes and
  // about 59.9964 seconds past 10, which becomes -11, 0, 0. At the other end the 0.36 seconds of
  // 0.0001 degrees come out as 0. The sign is carried by the degrees alone, while minutes and
  // seconds stay positive.
  const Case cases[] = {
      {-10.999999, -11, 0, 0}, {10.5, 10, 30, 0},   {45.50833333333333, 45, 30, 30},
      {0.0001, 0, 0, 0},       {-0.5, -0.0, 30, 0}, {59.99999, 60, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    double d = 1, m = 1, s = 1;
    kcvt_DD2DMS(c.x, &d, &m, &s);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(s, c.s);
  }
  // The sign of the degrees applies to the whole angle, so -10 and 30 minutes make -10.5 and not
  // -9.5.
  EXPECT_DOUBLE_EQ(kcvt_DMS2DD(-10, 30, 0), -10.5);
  EXPECT_DOUBLE_EQ(kcvt_DMS2DD(0, 30, 0), 0.5);
  EXPECT_DOUBLE_EQ(kcvt_DMS2DD(45, 30, 30), 45.50833333333333);
}

}  // namespace
