// The expression evaluator: precedence, functions, angles, dates and errors.
#include "context_support.h"
#include "kexp.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

using basalt_test::Narrow;
using context_test::T;
using context_test::TString;

namespace {

// Feeds text expressions to kstr_EvaluateString and compares both the number and the error chain
// that come back. Each table row is turned into the build's text type by T, evaluated with an
// error slot, checked, and has its report deleted before the next row. Rows that should succeed
// need the slot to stay null; rows that should fail need 0.0 and a chain whose joined messages
// hold the expected fragment. Date rows are compared with UTC seconds. The last test uses the
// option-taking variant to read back how many decimals the text was written with.
class Evaluator : public basalt_test::UtcZoneTest {};

// The messages of a chain, outermost first, joined by " | ".
std::string Messages(const Kerr_ErrorReport *r) {
  std::string all;
  // A report without a message shows as "-", so a link stays visible in the output. A null chain
  // gives an empty string.
  for (; r; r = r->cause) all += (r->message ? Narrow(r->message) : std::string("-")) + " | ";
  return all;
}

TEST_F(Evaluator, ValuesFollowPrecedenceAndFunctions) {
  struct Case {
    const char *text;
    double expected;
  };
  // Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64, and unary minus binds before the
  // power: (-2) ^ 2 = 4. Angles are in degrees. int rounds down (-2.5 gives -3), while mod first
  // cuts its operands toward zero: -7.9 becomes -7, remainder -1. Sexagesimal text adds up as 10 +
  // 30/60 + 15/3600, and a south or west suffix negates it.
  const Case cases[] = {
      {"2 + 3 * 4", 14},
      {"2 ** 3 ** 2", 64},
      {"-2 ^ 2", 4},
      {"2 ^- 1", 0.5},
      {"2 ^ 3 * 2", 16},
      {"1 - 2 - 3", -4},
      {"8 / 4 / 2", 1},
      {"  (1 + 2) * 3", 9},
      {"+5", 5},
      {"sin(30)", 0.5},
      {"COS(60)", 0.5},
      {"tan(45)", 1},
      {"asin(1)", 90},
      {"acos(0)", 90},
      {"atan(1)", 45},
      {"sqrt(16)", 4},
      {"ln(1)", 0},
      {"log(100)", 2},
      {"abs(-3)", 3},
      {"int(2.7)", 2},
      {"Int(-2.5)", -3},
      {"mod(7, 3)", 1},
      {"mod(-7.9, 3)", -1},
      {"max(2, 5)", 5},
      {"min(2,5)", 2},
      {"dd(10, 30, 36)", 10.51},
      {"pi", 3.141592653589793},
      {"10:30 s", -10.5},
      {"10 30 15", 10.504166666666666},
      {"12.5 w", -12.5},
      {"10:30:36 N", 10.51},
      {"10 30 East", 10.5},
      {"10:30.5", 10.508333333333333},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Kerr_ErrorReport *err = nullptr;
    const TString text = T(c.text);
    EXPECT_NEAR(kstr_EvaluateString(text.c_str(), &err), c.expected, 1e-12);
    EXPECT_EQ(err, nullptr) << Messages(err);
    kerr_DeleteErrorReportEx(&err);
  }
}

// Unit names read the shipped units.dat (TLX_ETC_PATH of the test).
TEST_F(Evaluator, UnitsScaleAndConvert) {
  struct Case {
    const char *text;
    double expected;
  };
  const Case cases[] = {
      {"3 km", 3000},
      {"2 ft", 0.6096},
      {"3 km m", 3000},
      {"1 mi to ft", 5280},
      {"convert(1, nmi, m)", 1852},
      {"convert(180, degrees, radians)", 3.141592653589793},
      {"2 * 1.5 KM", 3000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Kerr_ErrorReport *err = nullptr;
    const TString text = T(c.text);
    // The tolerance is relative because the results span several magnitudes: 5280 allows about
    // 5e-6. A row expecting 0 would get no tolerance at all.
    EXPECT_NEAR(kstr_EvaluateString(text.c_str(), &err), c.expected, 1e-9 * std::fabs(c.expected));
    EXPECT_EQ(err, nullptr) << Messages(err);
    kerr_DeleteErrorReportEx(&err);
  }
}

TEST_F(Evaluator, DatesAreSecondsSince1970) {
  const double jan2 = 852163200;  // 1997-01-02 00:00 UTC
  struct Case {
    const char *text;
    double expected;
  };
  // Numeric dates are month first, and the two-digit year 97 means 1997. The last row is one
  // second before 2000-01-01 00:00 UTC.
  const Case cases[] = {
      {"jan 2, 1997", jan2},
      {"January 2 1997", jan2},
      {"2 jan 1997", jan2},
      {"1/2/1997", jan2},
      {"1/2/97", jan2},
      {"jan 2, 1997 10:04", jan2 + 10 * 3600 + 4 * 60},
      {"jan 2, 1997 10:30 pm", jan2 + 22.5 * 3600},
      {"12/31/1999 23 59 59", 946684799},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Kerr_ErrorReport *err = nullptr;
    const TString text = T(c.text);
    EXPECT_DOUBLE_EQ(kstr_EvaluateString(text.c_str(), &err), c.expected);
    EXPECT_EQ(err, nullptr) << Messages(err);
    kerr_DeleteErrorReportEx(&err);
  }
}

TEST_F(Evaluator, ErrorsGiveZeroAndAReport) {
  struct Case {
    const char *text;
    const char *message;  // part of the chain's messages
  };
  const Case cases[] = {
      {"atan(0)", "Atan of Zero"},
      {"ln(0)", "Log of Negative Number (0)"},
      {"log(-1)", "Log of Negative Number (-1)"},
      {"sqrt(-4)", "Square Root of Negative Number (-4)"},
      {"2 +", ""},
      {"max(1)", ""},
      {"convert(3, km", ""},
      {"3 furlongz m", "unitname furlongz not found"},
      {"3 furlongz", "Unknown unit furlongz"},
      {"convert(3, ft, degrees)", "Units are not of same type"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Kerr_ErrorReport *err = nullptr;
    const TString text = T(c.text);
    EXPECT_EQ(kstr_EvaluateString(text.c_str(), &err), 0.0);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(Messages(err).find(c.message), std::string::npos) << Messages(err);
    kerr_DeleteErrorReportEx(&err);
  }
  // The evaluator's own reports name it.
  Kerr_ErrorReport *err = nullptr;
  kstr_EvaluateString(KTXT_T("atan(0)"), &err);
  // The deepest cause is where the failure began, so that link must carry the evaluator's name. A
  // null chain falls through to the assertion instead of being dereferenced.
  const Kerr_ErrorReport *inner = err;
  while (inner && inner->cause) inner = inner->cause;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Narrow(inner->function), "kstr_EvaluateString");
  EXPECT_EQ(inner->number, 1);
  EXPECT_EQ(inner->severity, 2);
  kerr_DeleteErrorReportEx(&err);
  EXPECT_EQ(kstr_EvaluateString(KTXT_T("sqrt(-4)"), nullptr), 0.0);  // no slot: nothing left behind
}

TEST_F(Evaluator, EmptyTextIsZeroAndDecimalCountIsTheLargest) {
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(kstr_EvaluateString(KTXT_T("   "), &err), 0.0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(kstr_EvaluateString(nullptr, &err), 0.0);
  EXPECT_EQ(err, nullptr);

  struct Case {
    const char *text;
    int decimals;
  };
  const Case cases[] = {{"1.25 + 2.5", 2}, {"3 + 4", 0}, {"10 30.125", 3}, {"0.5 * 2.0", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -1 proves the call wrote the count, since "3 + 4" expects 0.
    int decimals = -1;
    const TString text = T(c.text);
    // The count comes from the numbers as written, not from the result: 0.5 * 2.0 is 1 yet reports
    // one decimal. The option list ends with 0.
    kstr_EvaluateStringVa(text.c_str(), &err, KSTR_EVAL_DECIMAL_COUNT, &decimals, 0);
    EXPECT_EQ(err, nullptr) << Messages(err);
    EXPECT_EQ(decimals, c.decimals);
    kerr_DeleteErrorReportEx(&err);
  }
}

}  // namespace
