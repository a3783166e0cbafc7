// Number parsing independent of the decimal separator, and the trace.
#include "kdbl.h"
#include "ktrace.h"
#include "test_support.h"

#include <unistd.h>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

using basalt_test::LogRecorder;

namespace {

TEST(LocaleIndependentScan, SeparatorsBecomeTheDecimalPoint) {
  // The text has to be a writable array, because this variant replaces the separator in place.
  char16_t text[] = u"1,5";
  double value = 0;
  EXPECT_EQ(localeIndependentDoubleScan(text, u",", &value), 1);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(std::u16string(text), u"1.5");
  char16_t plain[] = u"2.25";
  EXPECT_EQ(localeIndependentDoubleScan(plain, nullptr, &value), 1);
  EXPECT_EQ(value, 2.25);
  const char eight[] = "3,75";
  // Each character of the second argument counts as a separator, so a comma is found in ".," as
  // well.
  EXPECT_EQ(localeIndependentDoubleScanA(eight, ".,", &value), 1);
  EXPECT_EQ(value, 3.75);
  EXPECT_STREQ(eight, "3,75");  // the caller's text is left alone
  char16_t none[] = u"x";
  // The result is the number of values read, as with scanf, so text without a number gives 0.
  EXPECT_EQ(localeIndependentDoubleScan(none, u",", &value), 0);
}

TEST(KdblStringToDouble, SpecialTextsAndErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(kdbl::StringToDouble(u"-InF"), -inf);
  EXPECT_EQ(kdbl::StringToDouble(u"INF"), inf);
  EXPECT_TRUE(std::isnan(kdbl::StringToDouble(u"NaN")));
  EXPECT_EQ(kdbl::StringToDouble(u"2.5e3"), 2500.0);
  EXPECT_THROW(kdbl::StringToDouble(u"abc"), boost::bad_lexical_cast);
  double r = 7;
  // The whole text has to be a number; a readable start such as 1.2 is not enough.
  EXPECT_FALSE(kdbl::TryStringToDouble(r, u"1.2.3"));
  EXPECT_TRUE(kdbl::TryStringToDouble(r, u"-0.5"));
  EXPECT_EQ(r, -0.5);
}

// The trace state is process-wide and set up once, so its stages run in
// order in a process of their own (a fresh run of this test program), which
// keeps the test independent of the tests and repeats before it.
void TraceStages() {
  EXPECT_EQ(trprint(KTXT_T("early"), 1, KTXT_T("dropped")), 0);  // no output yet
  EXPECT_EQ(*troutpt(), nullptr);

  setenv("KDEB_TRACE", "1", 1);
  // With no path set, the trace turned on by the line above goes to standard error, which the
  // recorder below can capture.
  unsetenv("KDEB_TRACE_PATH");
  {
    LogRecorder log;
    trmain(KTXT_T("/usr/bin/prog"));
    EXPECT_EQ(*troutpt(), KFIO_STDERR);
    trprint(KTXT_T("io"), 7, KTXT_T("value %d"), 42);
    EXPECT_EQ(trobsrv(1, '{'), 1);
    EXPECT_EQ(trobsrv(2, '{'), 2);
    trprint(KTXT_T("io"), 8, KTXT_T("nested"));
    // Only an opening brace returns the depth. Other characters return their distance from '}',
    // which is 125: the closing brace gives 0 at whatever depth, and 'x', being 120, gives -5
    // further down.
    EXPECT_EQ(trobsrv(2, '}'), 0);
    EXPECT_EQ(trobsrv(1, '}'), 0);
    EXPECT_EQ(trobsrv(1, '}'), 0);
    EXPECT_EQ(trsetch('-'), '-');
    trprint(KTXT_T("io"), 7, KTXT_T("x"));
    trsetch('>');
    // Two open braces put two tabs before the nested line. The last line, printed after both were
    // closed, has none.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"> io(007):value 42", "\t\t> io(008):nested", "- (007):x"}));
  }
  // The depth stops at 32, so the opening after these 33 still returns 32.
  for (int i = 0; i < 33; ++i) trobsrv(i, '{');
  EXPECT_EQ(trobsrv(99, '{'), 32);
  // More closings than openings bring the depth to 0 and not below it, which the untabbed line in
  // the file later depends on.
  for (int i = 0; i < 40; ++i) trobsrv(i, '}');
  EXPECT_EQ(trobsrv(0, 'x'), 'x' - 125);

  const std::string control = std::string(TEST_BINARY_DIR) + "/trace_control_" + std::to_string(getpid());
  std::ofstream(control) << "wanted\n";
  std::string control16(control);
  std::basic_string<Ktxt_TChar> controlT(control16.begin(), control16.end());
  // The control file lists the names to trace, so "other" is left out. The output goes to a file
  // named after the control file plus the process id.
  trinit(controlT.c_str());
  trprint(KTXT_T("wanted"), 3, KTXT_T("in"));
  trprint(KTXT_T("other"), 4, KTXT_T("out"));
  const std::string outputPath = control + "." + std::to_string(getpid());
  // The trace is not closed before this read, so a line has to reach the file as soon as it is
  // printed.
  std::ifstream output(outputPath);
  std::string all((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "> wanted(003):in\n");
  unsetenv("KDEB_TRACE");
  std::remove(outputPath.c_str());
  std::remove(control.c_str());
}

TEST(Trace, StandardErrorThenControlledFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures in the child process are unknown to the parent, so the exit code carries them. _Exit
  // does not flush the streams, hence the fflush before it, which keeps the failure messages.
  EXPECT_EXIT(
      {
        TraceStages();
        std::fflush(stdout);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
