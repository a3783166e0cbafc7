// The log channel: lines cut from standard-stream text, held lines and their
// dump when a log function arrives.
#include "test_support.h"

#include <string>
#include <vector>

using basalt_test::LogRecorder;
using basalt_test::Narrow;

namespace {

class LogChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start with nothing pending and nothing held.
    kfio_SetLogFunction(&Discard);
    kfio_Fprintf(KFIO_STDOUT, nullptr);
    kfio_SetLogFunction(nullptr);
  }
  void TearDown() override { kfio_SetLogFunction(nullptr); }
  static void Discard(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}
};

// Installs a receiving function at once, so that the held lines reach it
// (the shared recorder may discard what was held before it).
class DirectRecorder {
 public:
  DirectRecorder() {
    Lines().clear();
    kfio_SetLogFunction(&Receive);
  }
  ~DirectRecorder() { kfio_SetLogFunction(nullptr); }
  static std::vector<std::string> &Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Receive(int, Kerr_ErrorReport **, const Ktxt_TChar *format, va_list args) {
    Ktxt_TChar *text = kstr_Vsprintf(nullptr, format, nullptr, args);
    std::string line = Narrow(text);
    kmsc_HeapFree(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    Lines().push_back(line);
  }
};

TEST_F(LogChannel, PartialLinesWaitForTheirLineFeed) {
  LogRecorder log;
  EXPECT_EQ(kfio_Printf(KTXT_T("abc")), 3);
  EXPECT_TRUE(log.Lines().empty());
  kfio_Printf(KTXT_T("def\n"));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"abcdef"});
  log.Clear();
  kfio_Printf(KTXT_T("a\n\nb\n"));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"a", "b"}));
  log.Clear();
  // Standard output and standard error share the pending line; a flush
  // (no format) pushes it out.
  kfio_Fprintf(KFIO_STDERR, KTXT_T("x=%d"), 1);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T(", y=%d"), 2);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(kfio_Fprintf(KFIO_STDOUT, nullptr), 0);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"x=1, y=2"});
  log.Clear();
  kfio_Puts(KTXT_T("put"));
  EXPECT_EQ(kfio_Fputs(KTXT_T(""), KFIO_STDOUT), -1);
  EXPECT_EQ(kfio_Fputs(KTXT_T("z\n"), KFIO_STDOUT), 2);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"put", "z"}));
}

TEST_F(LogChannel, HeldLinesAreDumpedWhenAFunctionArrives) {
  for (int i = 1; i <= 60; ++i) kfio_Printf(KTXT_T("line %d\n"), i);
  DirectRecorder log;  // installs its function
  std::vector<std::string> expected;
  expected.push_back(std::string("---------- BEGIN BUFFERED LOG DUMP (") +
                     (BASALT_TEXT_WIDE ? "UNICODE build" : "Non-UNICODE build") + ": 50 of 50 maximum) ----------");
  for (int i = 11; i <= 60; ++i) expected.push_back("line " + std::to_string(i));
  expected.push_back("---------- END BUFFERED LOG DUMP ----------");
  EXPECT_EQ(DirectRecorder::Lines(), expected);
  DirectRecorder::Lines().clear();
  kfio_Printf(KTXT_T("live\n"));
  EXPECT_EQ(DirectRecorder::Lines(), std::vector<std::string>{"live"});
}

int g_calls = 0;
void Counting(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) { ++g_calls; }

TEST_F(LogChannel, NothingHeldMeansNoCall) {
  g_calls = 0;
  kfio_SetLogFunction(&Counting);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(kfio_GetLogFunction(), &Counting);
  kfio_Printf(KTXT_T("one\n"));
  EXPECT_EQ(g_calls, 1);
  kfio_SetLogFunction(nullptr);
  EXPECT_EQ(kfio_GetLogFunction(), nullptr);
  kfio_Printf(KTXT_T("held %s\n"), KTXT_T("again"));
  DirectRecorder log;
  EXPECT_EQ(DirectRecorder::Lines().size(), 3u);
  EXPECT_EQ(DirectRecorder::Lines()[1], "held again");
}

void FailingLog(int, Kerr_ErrorReport **err, const Ktxt_TChar *, va_list) {
  *err = kerr_CreateErrorReport(KTXT_T("log"), 1, 2, nullptr, KTXT_T("sink down"));
}

TEST_F(LogChannel, ReportsOfTheLogFunctionAreFreed) {
  kfio_SetLogFunction(&FailingLog);
  kfio_Printf(KTXT_T("dropped\n"));  // the report is freed (the sanitizer build sees a leak otherwise)
  kfio_SetLogFunction(nullptr);
}

TEST_F(LogChannel, BadFormatPrintsItsReportAndEmitsNothing) {
  LogRecorder log;
  EXPECT_EQ(kfio_Printf(KTXT_T("%k\n")), 0);
  const std::string all = log.Joined();
  EXPECT_NE(all.find("IN FUNCTION kstr_Vsprintf"), std::string::npos) << all;
}

}  // namespace
