// Error reports: creation, chains, the default printer in both modes, the
// alternate error function, the handler list and the dispatcher.
#include "kerr_chain.h"
#include "kmsc.h"
#include "test_support.h"

#include <vector>

using basalt_test::LogRecorder;
using basalt_test::Narrow;

namespace {

// inner (callee) <- outer (caller); freed by the holder.
LegacyHelperTemplate<Kerr_ErrorReport> TwoErrors() {
  // inner is a raw pointer until the next call takes it as cause; from then on, freeing the outer
  // report frees both.
  Kerr_ErrorReport *inner =
      kerr_CreateErrorReport(KTXT_T("kfio_Open"), 12, 2, nullptr, KTXT_T("Cannot open %s"), KTXT_T("a.img"));
  return kerr_CreateErrorReport(KTXT_T("khfa_Open"), 34, 2, inner, KTXT_T("Open failed (%d)"), 5);
}

TEST(KerrReport, CreateStoresFieldsAndDuplicateIsDeep) {
  auto chain = TwoErrors();
  ASSERT_TRUE(chain);
  EXPECT_EQ(Narrow(chain->function), "khfa_Open");
  EXPECT_EQ(chain->number, 34);
  EXPECT_EQ(Narrow(chain->message), "Open failed (5)");
  ASSERT_NE(chain->cause, nullptr);
  EXPECT_EQ(Narrow(chain->cause->message), "Cannot open a.img");
  EXPECT_EQ(chain->cause->cause, nullptr);

  LegacyHelperTemplate<Kerr_ErrorReport> copy(kerr_ErrorReportDuplicate(chain));
  ASSERT_TRUE(copy);
  // Different pointers show that the strings are copied, so either chain can be freed first.
  EXPECT_NE(copy->function, chain->function);
  EXPECT_EQ(Narrow(copy->cause->function), "kfio_Open");
  EXPECT_EQ(copy->cause->number, 12);
  EXPECT_EQ(kerr_ErrorReportDuplicate(nullptr), nullptr);

  // A null function and a null format are stored as null, not as empty strings, so readers of a
  // report must expect both.
  LegacyHelperTemplate<Kerr_ErrorReport> bare(kerr_CreateErrorReport(nullptr, 0, 1, nullptr, nullptr));
  EXPECT_EQ(bare->function, nullptr);
  EXPECT_EQ(bare->message, nullptr);
}

TEST(KerrReport, DeleteClearsTheSlotAndAcceptsNull) {
  // Release takes the chain out of its holder; otherwise the holder would free it a second time.
  Kerr_ErrorReport *chain = TwoErrors().Release();
  kerr_DeleteErrorReportEx(&chain);
  EXPECT_EQ(chain, nullptr);
  kerr_DeleteErrorReportEx(&chain);
  kerr_DeleteErrorReportEx(nullptr);
  // An invalid address stands in for an uninitialised variable. kerr_Init must overwrite it
  // without freeing it, and it returns the slot so that it can be used inside a call's argument
  // list.
  Kerr_ErrorReport *slot = reinterpret_cast<Kerr_ErrorReport *>(0x1);
  EXPECT_EQ(kerr_Init(&slot), &slot);
  EXPECT_EQ(slot, nullptr);
}

// The one report-slot helper of the library's own code: a report handed to
// a slot replaces what the slot held (freed, unless the new report keeps it
// as its cause); without a slot it is freed. Leaks and double frees show
// under the sanitizer build.
TEST(KerrSlotHelpers, GiveReplacesFreesOrKeepsTheCause) {
  basalt_impl::Give(nullptr, TwoErrors().Release());  // freed: no slot

  Kerr_ErrorReport *slot = reinterpret_cast<Kerr_ErrorReport *>(0x1);
  // Clear, too, only resets the slot. It is no replacement for deletion: a report held there would
  // be lost.
  basalt_impl::Clear(&slot);
  EXPECT_EQ(slot, nullptr);
  basalt_impl::Clear(nullptr);

  basalt_impl::Give(&slot, TwoErrors().Release());
  ASSERT_NE(slot, nullptr);
  // A report whose cause is what the slot holds keeps that chain.
  Kerr_ErrorReport *held = slot;
  // held is now reachable twice, from the slot and as the new report's cause. Freeing the slot's
  // old content here would leave the new report with a dangling cause.
  basalt_impl::Give(&slot, kerr_CreateErrorReport(KTXT_T("outer"), 1, 2, held, KTXT_T("wrapped")));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->cause, held);
  // The chain is now outer, khfa_Open, kfio_Open, so two steps down from the slot is the innermost
  // report.
  EXPECT_EQ(Narrow(slot->cause->cause->function), "kfio_Open");
  // An unrelated report replaces the chain, which is freed.
  basalt_impl::Give(&slot, kerr_CreateErrorReport(KTXT_T("other"), 2, 2, nullptr, KTXT_T("new")));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->cause, nullptr);
  EXPECT_EQ(Narrow(slot->function), "other");
  // Handing the slot its own report changes nothing.
  Kerr_ErrorReport *same = slot;
  // Freeing the old content without comparing first would leave the slot pointing at freed memory.
  basalt_impl::Give(&slot, same);
  EXPECT_EQ(slot, same);
  kerr_DeleteErrorReportEx(&slot);
}

struct PrintCase {
  const char *name;
  int mode;
  // The trailing "" in the expected lists is the blank line that closes each printed chain.
  std::vector<std::string> lines;
};

// In full mode the outer report comes first and its causes follow; in innermost mode only the end
// of the cause chain is printed, here number 12.
TEST(KerrPrint, ChainOfTwoErrorsInBothModes) {
  const PrintCase cases[] = {
      {"all",
       KERR_REPORT_ALL,
       {" ***ERROR NUMBER 34 IN FUNCTION khfa_Open***", " >>>Open failed (5)<<<",
        " ***ERROR NUMBER 12 IN FUNCTION kfio_Open***", " >>>Cannot open a.img<<<", ""}},
      {"innermost",
       KERR_REPORT_INNERMOST,
       {" ***ERROR NUMBER 12 IN FUNCTION kfio_Open***", " >>>Cannot open a.img<<<", ""}},
  };
  auto chain = TwoErrors();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A recorder for each case keeps the lines of the previous mode out of the comparison.
    LogRecorder log;
    kerr_PrintErrorReport(chain, static_cast<Kerr_ErrorReportingMode>(c.mode), nullptr);
    EXPECT_EQ(log.Lines(), c.lines);
    ASSERT_TRUE(chain);  // printing does not free
  }
}

// The severities are stored numbers (files, peers, callers' constants).
static_assert(KERR_SEVERITY_PLAIN == -1 && KERR_SEVERITY_MESSAGE == 0 && KERR_SEVERITY_WARNING == 1 &&
              KERR_SEVERITY_ERROR == 2);

TEST(KerrPrint, SeverityDecidesTheHeader) {
  struct Case {
    int severity;
    std::vector<std::string> lines;
  };
  // Severities -1 and 0 print no header and 1 prints a warning. Values outside the named set, 3
  // and -2, count as errors, so a test such as "below 1" would wrongly drop the header for -2.
  const Case cases[] = {
      {KERR_SEVERITY_PLAIN, {" >>>m<<<", ""}},
      {KERR_SEVERITY_MESSAGE, {" >>>m<<<", ""}},
      {KERR_SEVERITY_WARNING, {" ***WARNING NUMBER 7 IN FUNCTION f***", " >>>m<<<", ""}},
      {KERR_SEVERITY_ERROR, {" ***ERROR NUMBER 7 IN FUNCTION f***", " >>>m<<<", ""}},
      {3, {" ***ERROR NUMBER 7 IN FUNCTION f***", " >>>m<<<", ""}},
      {-2, {" ***ERROR NUMBER 7 IN FUNCTION f***", " >>>m<<<", ""}},
  };
  for (const auto &c : cases) {
    // A single report is both outermost and innermost, so the two modes must print the same.
    for (int mode : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.severity) + " mode " + std::to_string(mode));
      LegacyHelperTemplate<Kerr_ErrorReport> r(
          kerr_CreateErrorReport(KTXT_T("f"), 7, c.severity, nullptr, KTXT_T("m")));
      LogRecorder log;
      kerr_PrintErrorReportNoZML(r, static_cast<Kerr_ErrorReportingMode>(mode), nullptr);
      EXPECT_EQ(log.Lines(), c.lines);
    }
  }
}

TEST(KerrPrint, MissingMessagesAndNullChain) {
  Kerr_ErrorReport *inner = kerr_CreateErrorReport(KTXT_T("callee"), 1, 2, nullptr, nullptr);
  LegacyHelperTemplate<Kerr_ErrorReport> outer(kerr_CreateErrorReport(KTXT_T("caller"), 2, 2, inner, nullptr));
  LogRecorder log;
  kerr_PrintErrorReport(outer, KERR_REPORT_ALL, nullptr);
  // A report without a message borrows one from its cause's function name: "callee failed." The
  // inner report has neither message nor cause, so its header stands alone.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{" ***ERROR NUMBER 2 IN FUNCTION caller***", " >>>callee failed.<<<",
                                                   " ***ERROR NUMBER 1 IN FUNCTION callee***", ""}));
  log.Clear();
  kerr_PrintErrorReport(nullptr, KERR_REPORT_ALL, nullptr);
  // A null chain still prints the closing blank line, unlike PrintAndFree, which prints nothing
  // for null.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{""});
}

TEST(KerrPrint, PrintAndFreePrintsTheWholeChainOnceAndFreesIt) {
  const std::vector<std::string> chain = {" ***ERROR NUMBER 34 IN FUNCTION khfa_Open***", " >>>Open failed (5)<<<",
                                          " ***ERROR NUMBER 12 IN FUNCTION kfio_Open***", " >>>Cannot open a.img<<<",
                                          ""};
  {
    LogRecorder log;
    // This form takes ownership of the chain, hence the Release.
    basalt_impl::PrintAndFree(TwoErrors().Release());
    EXPECT_EQ(log.Lines(), chain);
  }
  {
    LogRecorder log;
    Kerr_ErrorReport *slot = TwoErrors().Release();
    // Passing the address also clears the variable, so repeating the call below is harmless.
    basalt_impl::PrintAndFree(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(log.Lines(), chain);
    // An empty slot, a NULL slot and a NULL chain print nothing at all.
    log.Clear();
    basalt_impl::PrintAndFree(&slot);
    // The casts choose between the pointer and slot overloads; a plain nullptr would fit both.
    basalt_impl::PrintAndFree(static_cast<Kerr_ErrorReport **>(nullptr));
    basalt_impl::PrintAndFree(static_cast<Kerr_ErrorReport *>(nullptr));
    EXPECT_TRUE(log.Lines().empty());
  }
}

// When memory runs out, kerr_CreateErrorReport gives no report and leaves
// the cause with its caller: the print-and-free form for a report made over
// a cause, and ReportAndPrint, then print and free the cause itself. The
// heap's failure switch makes the report's record the allocation that
// fails; the sanitizer build shows a cause that is not freed.
TEST(KerrPrint, AReportThatCannotBeMadeLeavesItsCausePrintedAndFreed) {
  const std::vector<std::string> causeOnly = {" ***ERROR NUMBER 34 IN FUNCTION khfa_Open***", " >>>Open failed (5)<<<",
                                              " ***ERROR NUMBER 12 IN FUNCTION kfio_Open***",
                                              " >>>Cannot open a.img<<<", ""};
  const std::vector<std::string> withReport = {" ***WARNING NUMBER 7 IN FUNCTION caller***",
                                               " >>>Copy failed<<<",
                                               " ***ERROR NUMBER 34 IN FUNCTION khfa_Open***",
                                               " >>>Open failed (5)<<<",
                                               " ***ERROR NUMBER 12 IN FUNCTION kfio_Open***",
                                               " >>>Cannot open a.img<<<",
                                               ""};
  struct Case {
    const char *name;
    bool memoryRunsOut;
    bool throughReportAndPrint;
    // Points at one of the two lists above, since the way of printing must not change the output.
    const std::vector<std::string> *printed;
  };
  const Case cases[] = {
      {"made, print-and-free", false, false, &withReport},
      {"made, report-and-print", false, true, &withReport},
      {"out of memory, print-and-free", true, false, &causeOnly},
      {"out of memory, report-and-print", true, true, &causeOnly},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Built before the failure switch is set, because the cause needs allocations of its own.
    Kerr_ErrorReport *cause = TwoErrors().Release();
    ASSERT_NE(cause, nullptr);
    LogRecorder log;
    // Zero lets no further allocation succeed, so creating the next report fails; -1 below turns
    // the switch off again.
    if (c.memoryRunsOut) kmsc_HeapFailAfter(0);
    if (c.throughReportAndPrint) {
      basalt_impl::ReportAndPrint(KTXT_T("caller"), 7, 1, cause, KTXT_T("Copy failed"));
    } else {
      Kerr_ErrorReport *report = kerr_CreateErrorReport(KTXT_T("caller"), 7, 1, cause, KTXT_T("Copy failed"));
      EXPECT_EQ(report == nullptr, c.memoryRunsOut);
      // If the report was made, it already owns cause and the second argument must not be freed
      // again. If it is null, cause is printed and freed on its own.
      basalt_impl::PrintAndFree(report, cause);
    }
    // The heap has to work again before the next pass builds its cause.
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(log.Lines(), *c.printed);
  }
  // Neither a report nor a cause: nothing is printed.
  LogRecorder log;
  basalt_impl::PrintAndFree(static_cast<Kerr_ErrorReport *>(nullptr), nullptr);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(KerrPrint, MessageLogPrintsOneLine) {
  LogRecorder log;
  kerr_MessageLog(0, KTXT_T("%d files"), 3);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{" >>>3 files<<<", ""}));
}

// Records what the alternate function was given. The mode starts at -1, which is no reporting
// mode, so a call that did not happen cannot look like a match.
struct AltState {
  int calls = 0;
  int mode = -1;
  std::string head;
  bool fail = false;
};

// The chain is only read: it stays with whoever called the printer, and the test uses it
// afterwards. A failure is returned through err, not printed here.
void AltFunction(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode mode, Kerr_ErrorReport **err) {
  auto *state = static_cast<AltState *>(data);
  ++state->calls;
  state->mode = mode;
  state->head = chain ? Narrow(chain->function) : "";
  if (state->fail) *err = kerr_CreateErrorReport(KTXT_T("alt"), 9, 2, nullptr, KTXT_T("alt failed"));
}

TEST(KerrAltFunction, ReplacesThePrinterAndItsOwnFailureIsPrinted) {
  AltState state;
  kerr_SetAltErrorFunction(&AltFunction, &state);
  Kerr_AltErrorFunction f = nullptr;
  void *d = nullptr;
  kerr_GetAltErrorFunction(&f, &d);
  EXPECT_EQ(f, &AltFunction);
  EXPECT_EQ(d, &state);

  auto chain = TwoErrors();
  {
    LogRecorder log;
    kerr_PrintErrorReport(chain, KERR_REPORT_INNERMOST, nullptr);
    // While an alternate function is set, the default printer stays silent for the chain.
    EXPECT_TRUE(log.Lines().empty());
    state.fail = true;
    kerr_PrintErrorReport(chain, KERR_REPORT_ALL, nullptr);
    // The alternate function's own error goes to the default printer. Sending it back to the
    // alternate function would fail again and could recurse; the call count of 2 for two prints
    // rules that out.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{" ***ERROR NUMBER 9 IN FUNCTION alt***", " >>>alt failed<<<", ""}));
  }
  EXPECT_EQ(state.calls, 2);
  EXPECT_EQ(state.mode, KERR_REPORT_ALL);
  EXPECT_EQ(state.head, "khfa_Open");
  EXPECT_EQ(Narrow(chain->cause->message), "Cannot open a.img");  // the chain is intact

  // state is a local variable, so the registration must be removed before it goes out of scope.
  kerr_SetAltErrorFunction(nullptr, nullptr);
  LogRecorder log;
  kerr_PrintErrorReport(chain, KERR_REPORT_INNERMOST, nullptr);
  // Header, message and closing blank line of the innermost report: the default printer is back.
  EXPECT_EQ(log.Lines().size(), 3u);
  EXPECT_EQ(state.calls, 2);
}

// Handlers are plain function pointers without captures, so their calls are recorded in a global
// that each step clears first.
std::vector<std::string> g_handlerCalls;
void HandlerA(int32_t code, void *) { g_handlerCalls.push_back("A" + std::to_string(code)); }
void HandlerB(int32_t code, void *data) {
  g_handlerCalls.push_back(std::string(static_cast<const char *>(data)) + std::to_string(code));
}

TEST(KerrHandlers, CalledNewestFirstAndRemovable) {
  g_handlerCalls.clear();
  // A null function is refused and leaves the list empty, so the error raised next reaches nobody.
  EXPECT_EQ(kerr_ErrorHandlerRegister(nullptr, nullptr), nullptr);
  kerr_ErrorOccurred(1);
  EXPECT_TRUE(g_handlerCalls.empty());
  Kerr_ErrorHandler *a = kerr_ErrorHandlerRegister(&HandlerA, nullptr);
  // The data pointer comes back unchanged at each call; HandlerB uses it as its label, which gives
  // "B5".
  Kerr_ErrorHandler *b = kerr_ErrorHandlerRegister(&HandlerB, const_cast<char *>("B"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b->threadSafe, 0);
  kerr_ErrorOccurred(5);
  EXPECT_EQ(g_handlerCalls, (std::vector<std::string>{"B5", "A5"}));
  kerr_ErrorHandlerRemove(b);
  Kerr_ErrorHandler stranger{};
  // Removal has to look the entry up first: this one is on the stack and was not registered, so
  // unlinking or freeing it blindly would damage the list or the heap.
  kerr_ErrorHandlerRemove(&stranger);  // not in the list: ignored
  g_handlerCalls.clear();
  kerr_ErrorOccurred(6);
  EXPECT_EQ(g_handlerCalls, std::vector<std::string>{"A6"});
  kerr_ErrorHandlerRemove(a);
  g_handlerCalls.clear();
  kerr_ErrorOccurred(7);
  EXPECT_TRUE(g_handlerCalls.empty());
}

TEST(KerrDispatcherTest, EverySlotIsReachedUntilItsHandleGoes) {
  // Declared before the handles, so it is destroyed after them and no connected slot can write to
  // a dead vector.
  std::vector<std::string> seen;
  // The returned handle keeps the slot connected, so it has to be stored for as long as calls are
  // wanted.
  auto first =
      KerrDispatcher::Connect(KerrDispatcher::ReportSlot([&](const KerrErrorReport &r, Kerr_ErrorReportingMode mode) {
        seen.push_back("1:" + Narrow(r.get()->function) + ":" + std::to_string(mode));
      }));
  auto second = KerrDispatcher::Connect(KerrDispatcher::ReportSlot(
      [&](const KerrErrorReport &r, Kerr_ErrorReportingMode) { seen.push_back("2:" + Narrow(r.get()->function)); }));
  auto chain = TwoErrors();
  LogRecorder log;
  kerr_PrintErrorReport(chain, KERR_REPORT_INNERMOST, nullptr);
  // Slots run in the order they were connected. The final 1 in the first entry is the value of
  // KERR_REPORT_INNERMOST.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:khfa_Open:1", "2:khfa_Open"}));
  // Connecting a slot adds a listener, whereas an alternate error function replaces the printer.
  EXPECT_EQ(log.Lines().size(), 3u);  // the default slot printed as well
  // Dropping the handle disconnects this slot alone; the second still answers below.
  first.reset();
  seen.clear();
  kerr_PrintErrorReport(chain, KERR_REPORT_ALL, nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"2:khfa_Open"});
}

TEST(KerrDispatcherTest, EachTextSlotGetsItsOwnArgumentList) {
  std::vector<std::string> seen;
  // Reading a va_list uses it up, so a list shared between slots would leave the second with no
  // valid arguments. Both slots therefore run this same formatting code and must get equal text.
  auto slot = [&](const Ktxt_TChar *format, va_list args) {
    Ktxt_TChar buffer[64];
    ktxt_Text_vsprintf_s(buffer, 64, format, args);
    seen.push_back(Narrow(buffer));
  };
  auto a = KerrDispatcher::Connect(KerrDispatcher::TextSlot(slot));
  auto b = KerrDispatcher::Connect(KerrDispatcher::TextSlot(slot));
  LogRecorder log;
  kfio_Printf(KTXT_T("%s=%d\n"), KTXT_T("n"), 42);
  EXPECT_EQ(seen, (std::vector<std::string>{"n=42", "n=42"}));
  // The normal output receives the text too, with its own unread arguments, after or before the
  // slots have used theirs.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"n=42"});
}

}  // namespace
