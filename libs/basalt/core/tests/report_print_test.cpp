// The toolkit context's report printer (Errors2ostream) on texts that leave
// its plain copy (other than ASCII, ill-formed) or outgrow its stack buffer,
// and the dispatcher's default slot, called directly while no other report
// slot is connected and through the signal while one is.
#include "kconv.h"
#include "kint.h"
#include "ktxt_string.h"
#include "test_support.h"

#include <algorithm>

#include <atomic>
#include <climits>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using T = Ktxt_TChar;
using ktxt::TString;

// The build's text from UTF-8 (the narrow build keeps the bytes).
TString BuildText(const std::string &utf8) { return basalt_impl::Convert<T, char>(utf8.data(), utf8.size()); }

struct Report {
  TString function;  // empty: none
  int32_t number;
  int32_t severity;
  TString message;  // empty: none
  bool hasFunction = true;
  bool hasMessage = true;
};

// The chain of the reports, the first one outermost.
LegacyHelperTemplate<Kerr_ErrorReport> Chain(const std::vector<Report> &reports) {
  Kerr_ErrorReport *head = nullptr;
  for (auto it = reports.rbegin(); it != reports.rend(); ++it)
    head = kerr_CreateErrorReport(it->hasFunction ? it->function.c_str() : nullptr, it->number, it->severity, head,
                                  it->hasMessage ? KTXT_T("%s") : nullptr, it->message.c_str());
  return head;
}

std::string Print(Kerr_ErrorReport *chain, Kerr_ErrorReportingMode mode) {
  std::ostringstream out;
  DefaultToolkitContextUtil::Errors2ostream(&out, chain, mode, nullptr);
  return out.str();
}

struct PrintCase {
  const char *name;
  std::vector<Report> reports;
  Kerr_ErrorReportingMode mode;
  std::string expected;
};

TEST(Errors2ostreamText, TextsBeyondThePlainCopyAndTheStackBuffer) {
  const std::string longAscii(3000, 'x');
  std::string longOther;
  for (int i = 0; i < 1500; ++i) longOther += "\xC3\xA9";  // U+00E9, two bytes each
  const std::string widest(15999, 'm');                    // the longest message a report holds
  std::vector<Report> many;
  std::string manyExpected;
  for (int i = 0; i < 150; ++i) {
    many.push_back({BuildText("kxyz_Step"), i, 2, BuildText("step " + std::to_string(i) + " failed")});
    manyExpected += " ***ERROR NUMBER " + std::to_string(i) + " IN FUNCTION kxyz_Step***\n >>>step " +
                    std::to_string(i) + " failed<<\n";
  }
  manyExpected += "\n";

  const std::vector<PrintCase> cases = {
      {"other than ASCII after an ASCII start",
       {{BuildText("kfio_Gr\xC3\xB6\xC3\x9F"
                   "e"),
         7, 2, BuildText("abc \xE2\x82\xAC 12 \xF0\x9F\x98\x80 end")}},
       KERR_REPORT_ALL,
       " ***ERROR NUMBER 7 IN FUNCTION kfio_Gr\xC3\xB6\xC3\x9F"
       "e***\n >>>abc \xE2\x82\xAC 12 \xF0\x9F\x98\x80 end<<\n\n"},
      {"other than ASCII in the failed line",
       {{BuildText("outer"), 1, 1, {}, true, false}, {BuildText("\xC3\xA9tape"), 2, 2, BuildText("m")}},
       KERR_REPORT_ALL,
       " ***WARNING NUMBER 1 IN FUNCTION outer***\n >>>\xC3\xA9tape failed<<\n"
       " ***ERROR NUMBER 2 IN FUNCTION \xC3\xA9tape***\n >>>m<<\n\n"},
      {"a message longer than the stack buffer",
       {{BuildText("kxyz_Long"), 3, 2, BuildText(longAscii)}},
       KERR_REPORT_ALL,
       " ***ERROR NUMBER 3 IN FUNCTION kxyz_Long***\n >>>" + longAscii + "<<\n\n"},
      {"a converted message longer than the stack buffer",
       {{BuildText("kxyz_Long"), 4, 2, BuildText(longOther)}},
       KERR_REPORT_ALL,
       " ***ERROR NUMBER 4 IN FUNCTION kxyz_Long***\n >>>" + longOther + "<<\n\n"},
      {"the longest message",
       {{BuildText("f"), 5, 2, BuildText(widest)}, {BuildText("g"), 6, 2, BuildText(widest)}},
       KERR_REPORT_ALL,
       " ***ERROR NUMBER 5 IN FUNCTION f***\n >>>" + widest + "<<\n ***ERROR NUMBER 6 IN FUNCTION g***\n >>>" + widest +
           "<<\n\n"},
      {"many reports", many, KERR_REPORT_ALL, manyExpected},
      {"numbers at the ends of their range",
       {{BuildText("a"), INT32_MIN, 2, BuildText("low")}, {{}, INT32_MAX, 1, BuildText("high")}, {{}, 0, 0, {}}},
       KERR_REPORT_ALL,
       " ***ERROR NUMBER -2147483648 IN FUNCTION a***\n >>>low<<\n ***WARNING NUMBER 2147483647***\n >>>high<<\n"
       " >>><<\n\n"},
      {"log lines and the innermost mode",
       {{BuildText("a"), 1, 2, BuildText("outer")},
        {{}, 0, -1, BuildText("note \xC3\xA9")},
        {BuildText("b"), 2, 2, BuildText("inner")}},
       KERR_REPORT_INNERMOST,
       " >>>note \xC3\xA9<<\n ***ERROR NUMBER 2 IN FUNCTION b***\n >>>inner<<\n\n"},
  };
  for (const PrintCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto chain = Chain(c.reports);
    EXPECT_EQ(Print(chain, c.mode), c.expected);
  }
}

#if BASALT_TEXT_WIDE
// An unpaired surrogate is written as '?', and only the text holding it is
// converted: the texts before it on the same line stay as they were.
TEST(Errors2ostreamText, IllFormedUnitsBecomeQuestionMarks) {
  Kerr_ErrorReport *r = kerr_CreateErrorReport(u"kfio_Open", 8, 2, nullptr, nullptr);
  const char16_t message[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  r->message = static_cast<char16_t *>(kmsc_HeapMalloc(sizeof message));
  std::copy(std::begin(message), std::end(message), r->message);
  LegacyHelperTemplate<Kerr_ErrorReport> chain(r);
  EXPECT_EQ(Print(chain, KERR_REPORT_ALL), " ***ERROR NUMBER 8 IN FUNCTION kfio_Open***\n >>>a?b?<<\n\n");
}
#endif

// A stream whose every write fails.
class FailingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

TEST(Errors2ostreamText, AFailedWriteIsAnnouncedBeforeTheNextChain) {
  auto chain = Chain({{BuildText("kxyz_Save"), 40, 2, BuildText(std::string(2000, 'd'))}});
  FailingBuffer failing;
  std::ostream bad(&failing);
  bad.exceptions(std::ios::badbit);
  DefaultToolkitContextUtil::Errors2ostream(&bad, chain, KERR_REPORT_ALL, nullptr);  // swallowed
  const std::string body = " ***ERROR NUMBER 40 IN FUNCTION kxyz_Save***\n >>>" + std::string(2000, 'd') + "<<\n\n";
  EXPECT_EQ(Print(chain, KERR_REPORT_ALL),
            "Warning: Some diagnostic messages may have been lost due to a previous error\n" + body);
  EXPECT_EQ(Print(chain, KERR_REPORT_ALL), body);
}

// ---- The dispatcher's default slot ----

// An alternate error function that records its calls in order and prints
// the chain as the toolkit context does.
struct Recorder {
  std::ostringstream out;
  std::vector<std::string> calls;
  std::atomic<int> count{0};
  std::function<void()> during;  // run inside the default slot, once
  bool doThrow = false;
};

void RecordingAlt(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode mode, Kerr_ErrorReport **err) {
  auto *recorder = static_cast<Recorder *>(data);
  ++recorder->count;
  recorder->calls.push_back("default");
  if (recorder->during) std::exchange(recorder->during, nullptr)();
  if (recorder->doThrow) throw std::runtime_error("alt thrown");
  DefaultToolkitContextUtil::Errors2ostream(&recorder->out, chain, mode, err);
}

// Installs the recorder as the alternate error function for one test.
class DispatchFixture : public ::testing::Test {
 protected:
  void SetUp() override { kerr_SetAltErrorFunction(&RecordingAlt, &m_recorder); }
  void TearDown() override { kerr_SetAltErrorFunction(nullptr, nullptr); }

  KerrDispatcher::Connection ConnectRecording(const std::string &name) {
    return KerrDispatcher::Connect(KerrDispatcher::ReportSlot(
        [this, name](const KerrErrorReport &, Kerr_ErrorReportingMode) { m_recorder.calls.push_back(name); }));
  }

  Recorder m_recorder;
  LegacyHelperTemplate<Kerr_ErrorReport> m_chain = Chain(
      {{BuildText("khfa_Open"), 34, 2, BuildText("Open failed")}, {BuildText("kfio_Open"), 12, 2, BuildText("gone")}});
  const std::string m_printed =
      " ***ERROR NUMBER 34 IN FUNCTION khfa_Open***\n >>>Open failed<<\n"
      " ***ERROR NUMBER 12 IN FUNCTION kfio_Open***\n >>>gone<<\n\n";
};

TEST_F(DispatchFixture, DefaultSlotAloneOrFirstPrintsTheSame) {
  kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
  EXPECT_EQ(m_recorder.calls, std::vector<std::string>{"default"});
  {
    auto a = ConnectRecording("a");
    auto b = ConnectRecording("b");
    kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
    EXPECT_EQ(m_recorder.calls, (std::vector<std::string>{"default", "default", "a", "b"}));
    a.reset();
    kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
    auto copy = b;  // the slot lasts while a copy of its handle does
    b.reset();
    kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
  }
  kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
  EXPECT_EQ(m_recorder.calls,
            (std::vector<std::string>{"default", "default", "a", "b", "default", "b", "default", "b", "default"}));
  EXPECT_EQ(m_recorder.out.str(), m_printed + m_printed + m_printed + m_printed + m_printed);
}

// A slot connected while the default slot runs is reached from the next
// dispatch on, whether or not other slots were connected already.
TEST_F(DispatchFixture, ASlotConnectedDuringADispatchWaitsForTheNext) {
  for (bool withOther : {false, true}) {
    SCOPED_TRACE(withOther ? "another slot connected" : "the default slot alone");
    m_recorder.calls.clear();
    KerrDispatcher::Connection other;
    if (withOther) other = ConnectRecording("other");
    KerrDispatcher::Connection late;
    m_recorder.during = [&] { late = ConnectRecording("late"); };
    kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
    kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
    std::vector<std::string> expected = {"default"};
    if (withOther) expected.push_back("other");
    expected.push_back("default");
    if (withOther) expected.push_back("other");
    expected.push_back("late");
    EXPECT_EQ(m_recorder.calls, expected);
  }
}

// An exception from the default slot reaches the caller, and the slots
// after it are not called.
TEST_F(DispatchFixture, AnExceptionFromTheDefaultSlotReachesTheCaller) {
  m_recorder.doThrow = true;
  EXPECT_THROW(kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr), std::runtime_error);
  auto a = ConnectRecording("a");
  EXPECT_THROW(kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr), std::runtime_error);
  EXPECT_EQ(m_recorder.calls, (std::vector<std::string>{"default", "default"}));
  m_recorder.doThrow = false;
  a.reset();
  kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);  // the unsafe-code section was left
  EXPECT_EQ(m_recorder.out.str(), m_printed);
}

// Slots connected and dropped by another thread while this one dispatches:
// each dispatch calls the default slot once; afterwards a dispatch calls the
// default slot alone again, and a slot connected before it is reached.
TEST_F(DispatchFixture, ConnectionsFromAnotherThreadWhileDispatching) {
  std::atomic<bool> stop{false};
  std::atomic<int> reached{0};
  std::thread churn([&] {
    while (!stop) {
      auto c = KerrDispatcher::Connect(
          KerrDispatcher::ReportSlot([&](const KerrErrorReport &, Kerr_ErrorReportingMode) { ++reached; }));
      std::this_thread::yield();
    }
  });
  constexpr int kDispatches = 2000;
  for (int i = 0; i < kDispatches; ++i) kerr_PrintErrorReport(m_chain, KERR_REPORT_INNERMOST, nullptr);
  stop = true;
  churn.join();
  EXPECT_EQ(m_recorder.count, kDispatches);
  EXPECT_LE(reached, kDispatches);

  m_recorder.calls.clear();
  kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
  auto after = ConnectRecording("after");
  kerr_PrintErrorReport(m_chain, KERR_REPORT_ALL, nullptr);
  EXPECT_EQ(m_recorder.calls, (std::vector<std::string>{"default", "default", "after"}));
}

}  // namespace
