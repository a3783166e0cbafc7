// Spreadsheet number formats: compiling, section choice and printing of
// numbers, dates, angles and grid references.
#include "context_support.h"
#include "knfm.h"

#include <cstdlib>
#include <ctime>

using basalt_test::Narrow;
using context_test::T;
using context_test::TString;

namespace {

// The expected times are UTC: 852163200 is midnight on 2 January 1997, and 852199445 is 36245
// seconds later, 10:04:05.
class NumberFormat : public basalt_test::UtcZoneTest {
 protected:
  // The printed text (and colour) of values under format; "" and a failed
  // expectation when the format does not compile.
  static std::string Print(const std::string &format, std::vector<double> values, int size = 64, int *colour = nullptr,
                           std::string *error = nullptr) {
    int position = -1;
    Kerr_ErrorReport *err = nullptr;
    const TString text = T(format);
    LegacyHelperTemplate<_Kstr_XLFormat> compiled(kstr_XLFormatCreate(text.c_str(), &position, &err));
    EXPECT_NE(compiled.GetData(), nullptr) << format << " at " << position;
    kerr_DeleteErrorReportEx(&err);
    // The size passed on does not count the terminator, so the buffer is one longer: size 4 holds
    // "3.14" and its end mark. The '!' fill keeps an unwritten element from passing as a
    // terminator.
    std::vector<Ktxt_TChar> buffer(static_cast<size_t>(size) + 1, Ktxt_TChar('!'));
    // The result is 0 even when the values do not suit the format. Such a failure shows only in
    // the error report.
    EXPECT_EQ(kstr_XLFormatPrintNumberGroup(values.data(), static_cast<int>(values.size()), compiled, buffer.data(),
                                            size, colour, &err),
              0);
    // Reports are nested, so the message that says what went wrong is at the end of the cause
    // chain. Without a report the caller gets an empty string.
    const Kerr_ErrorReport *innermost = err;
    while (innermost && innermost->cause) innermost = innermost->cause;
    if (error) *error = innermost && innermost->message ? Narrow(innermost->message) : "";
    kerr_DeleteErrorReportEx(&err);
    return Narrow(buffer.data());
  }
};

TEST_F(NumberFormat, PrintsNumbersDatesAndAngles) {
  struct Case {
    const char *format;
    double value;
    const char *expected;
  };
  // Rounding may carry over: 9.999 to two decimals is 10.00, so the exponent goes up to give
  // 1.00E+01, and 10.999999999999 degrees become 11:00:00. For angles, -10.5125 is 10 degrees and
  // 30.75 minutes, thus 30 minutes 45 seconds; with N/S the sign turns into the letter S, without
  // it the minus stays. A year with more than four digits, as 1e12 seconds gives, prints 0000.
  const Case cases[] = {
      {"0.00", 3.14159, "3.14"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 0, "0"},
      {"0,000", 5, "0,005"},
      {"0%", 0.256, "26%"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0.0E-0", 0.00123, "1.2E-3"},
      {"0.00E+00", 0, "0.00E+00"},
      {"#.##", 2.5, "2.5"},
      {"??0.0", 5, "  5.0"},
      {"0.0#", -2.25, "-2.25"},
      {"0", 1e21, "####################"},
      {"General", 0.5, "0.5"},
      {"Gedit", 1.0 / 3, "0.3333333333333333"},
      {"General", 1.0 / 3, "0.333333"},
      {"\"Total: \"0", 7, "Total: 7"},
      {"\\x0 $", 3, "x3 $"},
      {"yyyy-mm-dd hh:mm:ss", 852199445, "1997-01-02 10:04:05"},
      {"dddd ddd d mmmm mmm m yy", 852199445, "Thursday Thu 2 January Jan 1 97"},
      {"h:mm AM/PM", 852199445 + 4 * 3600, "2:04 PM"},
      {"hh a/p", 852163200, "12 a"},
      {"sssss", 852199445.25, "05.250"},
      {"yyyy", 1e12, "0000"},
      {"dg\u00B0mm ss", 10.5, "10\u00B030' 00\""},
      {"dg mm sssss N/S", -10.5125, "10 30 45.000 S"},
      {"dg mm", -10.5, "-10 30"},
      {"deg e/w", 5.25, "005 e"},
      {"dg:mm:ss", 10.999999999999, "11:00:00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Print(c.format, {c.value}), c.expected);
  }
}

TEST_F(NumberFormat, SectionsByConditionCarryTheirColour) {
  struct Case {
    const char *format;
    double value;
    const char *expected;
    int colour;
  };
  // Zero goes to the second of two sections but to the third where there is one. Conditions
  // written in brackets replace this: 3 is neither >=100 nor <0, so it reaches the plain third
  // section. A section without a colour reports 0.
  const Case cases[] = {
      {"[Red]0;[Blue]0", 5, "5", 2},
      {"[Red]0;[Blue]0", -5, "-5", 4},
      {"[Red]0;[Blue]0", 0, "0", 4},
      {"0;0;\"zero\";[Green]\"text\"", 0, "zero", 0},
      {"0;0;\"zero\";[Green]\"text\"", -1, "-1", 0},
      {"[>=100][Magenta]0;[<0]\"neg\";0.0", 150, "150", 6},
      {"[>=100][Magenta]0;[<0]\"neg\";0.0", -3, "neg", 0},
      {"[>=100][Magenta]0;[<0]\"neg\";0.0", 3, "3.0", 0},
      {"[=1]\"one\"", 2, "one", 0},  // no condition holds: the last section
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " / " + std::to_string(c.value));
    // Starting at -1 shows that a colour of 0 was written and not just left over.
    int colour = -1;
    EXPECT_EQ(Print(c.format, {c.value}, 64, &colour), c.expected);
    EXPECT_EQ(colour, c.colour);
  }
}

TEST_F(NumberFormat, TooSmallBufferGetsHashes) {
  EXPECT_EQ(Print("0.00", {3.14159}, 4), "3.14");
  EXPECT_EQ(Print("0.00", {3.14159}, 3), "###");
  EXPECT_EQ(Print("0.00", {3.14159}, 0), "");
}

// The values are latitude, then longitude. The zone number follows from the longitude in steps of
// six degrees: 151.2153 + 180 = 331.2153, which is 55 whole steps, so zone 56.
TEST_F(NumberFormat, GridReferences) {
  EXPECT_EQ(Print("G H EEEEE NNNNN", {0.0, 0.0}), "31N AA 66021 00000");
  EXPECT_EQ(Print("GH EE NN", {0.0, 0.0}), "31NAA 66 00");
  EXPECT_EQ(Print("GHEEEENNNN", {38.8895, -77.0352}), "18SUJ23480648");
  EXPECT_EQ(Print("G H", {-33.8568, 151.2153}), "56H LH");

  std::string error;
  // A grid reference needs a pair of values, so one alone prints nothing and leaves a report.
  EXPECT_EQ(Print("G H EE NN", {1.0}, 64, nullptr, &error), "");
  EXPECT_EQ(error, "Invalid number of arguments for MSGR format.");
  // Latitude 89 lies north of the UTM zones, which end at 84 degrees.
  Print("G", {89.0, 0.0}, 64, nullptr, &error);
  EXPECT_EQ(error, "Invalid parameters for MSGRS.");
}

TEST(NumberFormatCompile, ErrorsNameTheOffendingCharacter) {
  struct Case {
    const char *format;
    int position;
  };
  // Positions count from 0. Four sections are the limit, so in the first format the fourth
  // semicolon, at index 7, is the offender. An unclosed quote or a bad bracket is reported at its
  // opening character.
  const Case cases[] = {
      {"0;0;0;0;0", 7}, {"dg 0", 3}, {"0x", 1},   {"[Purple]0", 0}, {"\"open", 0},
      {"0.0.0", 3},     {"yy 0", 3}, {"[>]0", 0}, {"Ex", 0},        {"0 N", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    int position = -1;
    Kerr_ErrorReport *err = nullptr;
    const TString text = T(c.format);
    EXPECT_EQ(kstr_XLFormatCreate(text.c_str(), &position, &err), nullptr);
    EXPECT_EQ(position, c.position);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Narrow(err->function), "kstr_XLFormatPrintNumber");
    EXPECT_EQ(err->number, 1);
    EXPECT_EQ(Narrow(err->message), "Invalid Format Item");
    kerr_DeleteErrorReportEx(&err);
  }
}

TEST(NumberFormatCompile, SectionsGetDefaultConditions) {
  const TString text = T("0;0;0;0");
  LegacyHelperTemplate<_Kstr_XLFormat> f(kstr_XLFormatCreate(text.c_str(), nullptr, nullptr));
  ASSERT_NE(f.GetData(), nullptr);
  // The four codes differ because each section has its own default: the printing cases above send
  // negative values to the second section and zero to the third.
  EXPECT_EQ(f->sections[0]->condition, 2);
  EXPECT_EQ(f->sections[1]->condition, 1);
  EXPECT_EQ(f->sections[2]->condition, 3);
  EXPECT_EQ(f->sections[3]->condition, 0);
  const TString one = T("#,##0.00%");
  LegacyHelperTemplate<_Kstr_XLFormat> g(kstr_XLFormatCreate(one.c_str(), nullptr, nullptr));
  ASSERT_NE(g.GetData(), nullptr);
  EXPECT_EQ(g->sections[1], nullptr);
  EXPECT_EQ(g->sections[0]->kind, 1);
  // In #,##0.00% both # and 0 count as digits, so there are 1 + 2 + 1 = 4 before the point. The
  // percent sign appears as the factor 100.
  EXPECT_EQ(g->sections[0]->integerDigits, 4);
  EXPECT_EQ(g->sections[0]->fractionDigits, 2);
  EXPECT_EQ(g->sections[0]->scale, 100.0);
  EXPECT_EQ(g->sections[0]->thousands, 1);
  // Freeing a null format is allowed.
  kstr_XLFormatFree(nullptr);
}

}  // namespace
