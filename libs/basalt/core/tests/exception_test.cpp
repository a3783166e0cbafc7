// The error frame: checks, catch forms, throw forms, hand-over of chains and
// printing of an unclaimed chain; the dispatcher's life at process exit.
#include "test_support.h"

#include <unistd.h>
#include <cfenv>
#include <cstdlib>
#include <functional>

using basalt_test::LogRecorder;
using basalt_test::Narrow;

namespace {

// Exercises KerrException, a frame that gathers error report chains, turns them into C++
// exceptions and hands them back to plain callers. A frame converts to an error slot, so a callee
// such as FailingCallee can fill it, and Check then throws if something is pending.
// ExportedFunction shows the way back, where a boundary catch records any exception on the frame
// and Release passes the chain out. Describe flattens chains into strings for comparison. A frame
// destroyed with a pending chain prints it, so several tests call Clear first. The final test
// covers the dispatcher behind printing, during process exit.
Kerr_ErrorReport *Report(const Ktxt_TChar *function, int number, const Ktxt_TChar *message,
                         Kerr_ErrorReport *cause = nullptr) {
  return kerr_CreateErrorReport(function, number, 2, cause, message ? KTXT_T("%s") : nullptr, message);
}

// A plain function that fails with a report, as every toolkit function does.
int FailingCallee(Kerr_ErrorReport **err) {
  kerr_Init(err);
  // A caller that passes no slot learns of the failure only from the -1.
  if (err) *err = Report(KTXT_T("kxyz_Callee"), 11, KTXT_T("disk full"));
  return -1;
}

// Lists the chain outermost first, one entry per report, such as "kxyz_Callee#11:disk full".
std::vector<std::string> Describe(const Kerr_ErrorReport *chain) {
  std::vector<std::string> out;
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
    out.push_back(Narrow(r->function) + "#" + std::to_string(r->number) + ":" + Narrow(r->message));
  return out;
}

// The boundary pattern of a class-based exported function.
enum class Failure { Callee, Std, Other };

int ExportedFunction(Failure how, Kerr_ErrorReport **err) {
  KerrException frame("kxyz.cpp", "kxyz_Exported");
  try {
    switch (how) {
      case Failure::Callee:
        FailingCallee(frame);
        // The callee has filled the frame through its slot, so this throws with 100 as the site,
        // and the return below is not reached.
        frame.Check(100);
        return 0;
      case Failure::Std: throw std::out_of_range("index 9");
      case Failure::Other: throw 42;
    }
  }
  // The declaration must stay on the macro's line: __LINE__ then equals the line the macro records
  // on the frame, which is checked just below.
  KERR_BOUNDARY_CATCH(frame) const long catchLine = __LINE__;
  if (how != Failure::Callee) {
    EXPECT_EQ(frame.get_LineNum(), catchLine);
  }
  // Release leaves the frame empty, so its destructor prints nothing. With a null err the chain
  // stays on the frame and is printed when the frame goes away.
  if (err) *err = frame.Release();
  return -1;
}

TEST(KerrExceptionFrame, BoundaryHandsTheChainToAPlainCaller) {
  LogRecorder log;
  LegacyHelperTemplate<Kerr_ErrorReport> chain;
  EXPECT_EQ(ExportedFunction(Failure::Callee, chain), -1);
  const auto described = Describe(chain);
  // The three links are the boundary's report, the one added by Check(100), and the callee's own.
  // Each wrapping link takes its message from the function below it, as in "kxyz_Callee failed".
  ASSERT_EQ(described.size(), 3u);
  // The number of this link is a source line that moves with edits, so only the text from the
  // colon on is compared.
  EXPECT_EQ(described[0].substr(described[0].find(':')), ":kxyz_Exported failed");
  EXPECT_EQ(described[1], "kxyz_Exported#100:kxyz_Callee failed");
  EXPECT_EQ(described[2], "kxyz_Callee#11:disk full");

  EXPECT_EQ(ExportedFunction(Failure::Std, chain), -1);
  ASSERT_TRUE(chain);
  EXPECT_EQ(Narrow(chain->message), "index 9");
  // A standard exception brings no report of its own, so the chain has one link. It also shows
  // that the chain from the previous call was not kept behind the new one in the reused holder.
  EXPECT_EQ(chain->cause, nullptr);

  EXPECT_EQ(ExportedFunction(Failure::Other, chain), -1);
  ASSERT_TRUE(chain);
  EXPECT_EQ(Narrow(chain->message), "Unknown function:  unknown exception thrown");
  EXPECT_TRUE(log.Lines().empty());  // claimed: nothing printed
}

TEST(KerrExceptionFrame, UnclaimedChainIsPrintedOnceAtDestruction) {
  LogRecorder log;
  EXPECT_EQ(ExportedFunction(Failure::Callee, nullptr), -1);
  const auto lines = log.Lines();
  // Each of the three reports prints a header and a message, and an empty line closes the chain: 3
  // * 2 + 1 = 7. Index 5 is therefore the innermost message.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].rfind(" ***ERROR NUMBER ", 0), 0u);
  EXPECT_NE(lines[0].find(" IN FUNCTION kxyz_Exported***"), std::string::npos);
  EXPECT_EQ(lines[1], " >>>kxyz_Exported failed<<<");
  EXPECT_EQ(lines[5], " >>>disk full<<<");
  EXPECT_EQ(lines[6], "");
}

TEST(KerrExceptionFrame, CheckWithoutThrowPrintsAndEmpties) {
  LogRecorder log;
  KerrException frame("f.cpp", "kf_Outer");
  frame.Check(5);  // nothing pending: no throw
  FailingCallee(frame);
  ASSERT_TRUE(frame);
  // With false, Check still wraps the pending chain under number 42 but prints it instead of
  // throwing. The frame ends up empty and keeps the line number.
  frame.Check(42, false);
  EXPECT_FALSE(frame);
  EXPECT_EQ(frame.get_LineNum(), 42);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{" ***ERROR NUMBER 42 IN FUNCTION kf_Outer***", " >>>kxyz_Callee failed<<<",
                                      " ***ERROR NUMBER 11 IN FUNCTION kxyz_Callee***", " >>>disk full<<<", ""}));
}

TEST(KerrExceptionFrame, SlotConversionFlushesAPendingChain) {
  LogRecorder log;
  KerrException frame("f.cpp", "kf_Outer");
  FailingCallee(frame);
  // The callee must get a null slot, and overwriting a pending pointer would lose the earlier
  // errors. The conversion therefore prints the chain under its own number, 1147, and then empties
  // the frame.
  Kerr_ErrorReport **slot = frame;  // the pending chain is printed first
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(log.Lines().front(), " ***ERROR NUMBER 1147 IN FUNCTION kf_Outer***");
}

TEST(KerrExceptionFrame, CatchForms) {
  {
    KerrException frame("f.cpp", "kf_Any");
    // With only a site number there is nothing known about the exception, so the frame records a
    // fixed text.
    frame.Log(7L);
    EXPECT_EQ(Describe(frame), std::vector<std::string>{"kf_Any#7:Unknown function:  unknown exception thrown"});
    frame.Clear();
  }
  {
    KerrException frame("f.cpp", "kf_Std");
    frame.Log(8, "bad_alloc");
    EXPECT_EQ(Describe(frame), std::vector<std::string>{"kf_Std#8:bad_alloc"});
    frame.Clear();
  }
  {
    KerrException frame("f.cpp", "kf_Lib");
    try {
      // The thrown type derives from both the library exception and std::runtime_error, and is
      // caught here through the library base. Its own report becomes the cause below the frame's.
      OstraLog::CPPException<std::runtime_error>("lib.cpp", "lib_Read").Throw(17, "boom");
    } catch (OstraLog::Exception &e) {
      frame.Log(9, e);
    }
    EXPECT_EQ(Describe(frame), (std::vector<std::string>{"kf_Lib#9:lib_Read failed", "lib_Read#17:boom"}));
    // get_What joins the messages of the whole chain, outermost first, one per line.
    EXPECT_STREQ(frame.get_What(), "lib_Read failed\nboom");
    frame.Clear();
  }
}

// The boundary catch: each kind of exception becomes its kind's catch form
// under the one site number, and the floating-point environment the failed
// body left behind (rounding mode, raised flags) is back to its default.
TEST(KerrBoundaryCatch, EachKindUnderOneSiteWithTheEnvironmentReset) {
  struct Case {
    const char *name;
    std::function<void()> raise;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"log library",
       [] { OstraLog::Exception("lib.cpp", "lib_Read").Throw(17, "boom"); },
       {"kb_Entry#1002:lib_Read failed", "lib_Read#17:boom"}},
      // Both a Log-library and a standard exception: the Log-library form.
      {"log library and standard",
       [] { OstraLog::CPPException<std::runtime_error>("lib.cpp", "lib_Scan").Throw(21, "bad"); },
       {"kb_Entry#1002:lib_Scan failed", "lib_Scan#21:bad"}},
      {"thrown frame",
       [] {
         // This frame is destroyed by unwinding before the handler runs, so its chain has to
         // travel in the thrown object. The numbers show the path: 11 from the callee, 5 from
         // Check, 1002 from the boundary.
         KerrException inner("k.cpp", "kk_Inner");
         FailingCallee(inner);
         inner.Check(5);
       },
       {"kb_Entry#1002:kk_Inner failed", "kk_Inner#5:kxyz_Callee failed", "kxyz_Callee#11:disk full"}},
      {"standard", [] { throw std::out_of_range("index 9"); }, {"kb_Entry#1002:index 9"}},
      {"anything else", [] { throw 42; }, {"kb_Entry#1002:Unknown function:  unknown exception thrown"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LogRecorder log;
    KerrException frame("kb.cpp", "kb_Entry");
    try {
      // The environment is made dirty before the throw. Otherwise the checks for default rounding
      // and clear flags would pass even if the boundary reset nothing.
      std::fesetround(FE_UPWARD);
      std::feraiseexcept(FE_INEXACT | FE_DIVBYZERO);
      c.raise();
      ADD_FAILURE() << "no exception";
    } catch (...) {
      // The call gets no exception argument, so it can only examine the one being handled and must
      // run inside a catch block.
      KerrBoundaryCatch(frame, 1002);
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(frame.get_LineNum(), 1002);
    EXPECT_EQ(Describe(frame), c.chain);
    frame.Clear();
    EXPECT_TRUE(log.Lines().empty());  // recorded on the frame, not printed
    // Expectations are not fatal, so this line runs even after a failed one and keeps upward
    // rounding from leaking into later rows and tests.
    std::fesetenv(FE_DFL_ENV);
  }
}

TEST(KerrExceptionFrame, ThrownFrameCarriesItsChainAcrossFrames) {
  KerrException outer("o.cpp", "ko_Outer");
  try {
    KerrException inner("i.cpp", "ki_Inner");
    FailingCallee(inner);
    inner.Check(31);
    FAIL() << "Check did not throw";
  } catch (OstraLog::Exception &e) {
    // The inner frame is already gone here. Logging puts one more link, number 40, on top of the
    // chain that the exception carried.
    outer.Log(40, e);
  }
  EXPECT_EQ(Describe(outer), (std::vector<std::string>{"ko_Outer#40:ki_Inner failed", "ki_Inner#31:kxyz_Callee failed",
                                                       "kxyz_Callee#11:disk full"}));
  outer.Clear();
}

TEST(KerrExceptionFrame, ThrowForms) {
  KerrException frame("t.cpp", "kt_Throw");
  frame.Throw(3, 4u);  // does nothing
  EXPECT_FALSE(frame);
  try {
    FailingCallee(frame);
    // The given message heads the new report, and the pending callee chain becomes its cause
    // instead of being dropped.
    frame.Throw(50, "cannot go on");
  } catch (KerrException &e) {
    EXPECT_EQ(Describe(e), (std::vector<std::string>{"kt_Throw#50:cannot go on", "kxyz_Callee#11:disk full"}));
    EXPECT_STREQ(e.get_FuncName(), "kt_Throw");
    EXPECT_STREQ(e.get_FileName(), "t.cpp");
    // The thrown frame owns the chain now; clearing it keeps its destructor from printing. The
    // original frame is still alive and must be empty, as checked after the handler.
    e.Clear();
  }
  EXPECT_FALSE(frame);
  try {
    frame.Throw(51, u"wide \u00e9");
  } catch (KerrException &e) {
    EXPECT_EQ(Describe(e).size(), 1u);
    EXPECT_EQ(Describe(e)[0].substr(Describe(e)[0].find(':')), ":wide \xc3\xa9");
    e.Clear();
  }
}

TEST(KerrExceptionFrame, WideMessageLog) {
  LogRecorder log;
  KerrException frame("w.cpp", "kw_Log");
  FailingCallee(frame);
  frame.Log(60, u"note");
  // Both builds keep the new report pending; they differ only in what gets printed along the way.
  ASSERT_TRUE(frame);
  EXPECT_EQ(Narrow(static_cast<Kerr_ErrorReport *>(frame)->message), "note");
#if BASALT_TEXT_WIDE
  // Replaces the chain unprinted and prints the new report at once.
  EXPECT_NE(log.Joined().find(" >>>note<<<"), std::string::npos);
  EXPECT_EQ(log.Joined().find("disk full"), std::string::npos);
#else
  // The 8-bit build takes the text path: the pending chain is printed, the
  // new report kept.
  EXPECT_NE(log.Joined().find("disk full"), std::string::npos);
  EXPECT_EQ(log.Joined().find("note"), std::string::npos);
#endif
  frame.Clear();
}

TEST(KerrExceptionFrame, WhatAbsorbAssignAndCopy) {
  KerrException frame("a.cpp", "ka_What");
  // An empty frame answers with a null pointer, not an empty string, so callers must test before
  // using it.
  EXPECT_EQ(frame.get_What(), nullptr);
  Kerr_ErrorReport *two = Report(KTXT_T("f"), 1, KTXT_T("outer"), Report(KTXT_T("g"), 2, KTXT_T("inner")));
  // Absorb takes ownership and nulls the source, so the chain has a single owner.
  frame.Absorb(&two);
  EXPECT_EQ(two, nullptr);
  EXPECT_STREQ(frame.get_What(), "outer\ninner");

  KerrException copy(frame);
  // Copying duplicates the reports: equal content at different addresses, so each frame can
  // release its own.
  EXPECT_NE(static_cast<Kerr_ErrorReport *>(copy), static_cast<Kerr_ErrorReport *>(frame));
  EXPECT_EQ(Describe(copy), Describe(frame));

  // Absorbing from no slot at all simply empties the frame.
  frame.Absorb(static_cast<Kerr_ErrorReport **>(nullptr));
  EXPECT_FALSE(frame);

  Kerr_OtherErrorReport *other = nullptr;
  // Assign moves the chain out of the frame and, for this slot type, converts every link to the
  // other record kind.
  copy.Assign(&other);
  EXPECT_FALSE(copy);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other->cause, nullptr);
  EXPECT_EQ(other->cause->number, 2);

  frame.Absorb(&other);  // converted back
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Describe(frame), (std::vector<std::string>{"f#1:outer", "g#2:inner"}));
  // This address is not a real report. Assign must overwrite it without reading or freeing it,
  // after which the slot owns the chain and is deleted below.
  Kerr_ErrorReport *moved = reinterpret_cast<Kerr_ErrorReport *>(0x1);
  frame.Assign(&moved);
  EXPECT_FALSE(frame);
  kerr_DeleteErrorReportEx(&moved);
}

// A function of the other build's record kind, as reached through the
// sibling library.
void OtherBuildFunction(Kerr_OtherErrorReport **err) {
  auto *r = static_cast<Kerr_OtherErrorReport *>(kmsc_HeapMalloc(sizeof(Kerr_OtherErrorReport)));
  r->number = 77;
  r->severity = 2;
  *err = r;
}

TEST(KerrExceptionFrame, AsciiAdapterConvertsTheOtherBuildsChain) {
  KerrException frame("x.cpp", "kx_Caller");
  {
    // The block's end matters: the callee writes the adapter's slot after the conversion, so the
    // chain can reach the frame only when the adapter is destroyed.
    KerrExceptionASCII adapter(frame);
    OtherBuildFunction(adapter);
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(static_cast<Kerr_ErrorReport *>(frame)->number, 77);
  frame.Clear();
}

TEST(KerrDispatcherLife, DispatchAfterExitTeardownRecreatesIt) {
  // The threadsafe style runs the test binary again for the child, so no dispatcher left by
  // earlier tests exists when the exit handler is registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The order is the point: register the handler, create the dispatcher by printing, then exit.
  // Exit handlers and static destructors run in reverse order, so the dispatcher dies first and
  // the handler must get a working new one.
  EXPECT_EXIT(
      {
        // Registered before the dispatcher exists, so it runs after the
        // dispatcher's own exit-time destruction.
        std::atexit([] {
          KerrDispatcher::Connection c =
              KerrDispatcher::Connect(KerrDispatcher::ReportSlot([](const KerrErrorReport &, Kerr_ErrorReportingMode) {
                // Writes straight to descriptor 2, whose output the death test matches, without
                // relying on stream objects this late in the exit.
                const char text[] = "slot reached after exit\n";
                (void)!write(2, text, sizeof text - 1);
              }));
          kerr_PrintErrorReport(nullptr, KERR_REPORT_ALL, nullptr);
        });
        kerr_PrintErrorReport(nullptr, KERR_REPORT_ALL, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "slot reached after exit");
}

}  // namespace
