// Progress meters: default printing, cancelling, own and per-thread tables,
// copies and the class layer.
#include "context_support.h"
#include "kmet.h"

#include <cfenv>
#include <fstream>
#include <sstream>
#include <thread>
#include <type_traits>

using basalt_test::Narrow;
using context_test::T;
using context_test::TempTree;
using context_test::TString;

namespace {

// Binary mode keeps the \r and \n of the meter output as written. A file that cannot be opened
// reads as empty text.
std::string ReadFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts the calling thread's and the process default table back to the
// built-in functions.
void RestoreDefaults() { kmet_SetAltMeterFuncsExt(nullptr, nullptr, 1, nullptr); }

// A file handle the default functions print to.
class OutputFile {
 public:
  // The path comes from m_tree, so m_tree has to stay declared before m_path. A failed open leaves
  // the handle null, which tests that need it check through Fd().
  OutputFile() : m_path(m_tree.Path("meter.txt")) {
    const TString p = T(m_path.string());
    m_fd = kfio_Open(p.c_str(), KTXT_T("w"), nullptr);
  }
  // The body runs before the members are destroyed, so the handle is closed while the temporary
  // tree still exists.
  ~OutputFile() { Close(); }
  _kfio_FdRec *Fd() const { return m_fd; }
  // Closing first brings buffered output into the file before it is read. Fd() is null from then
  // on, so the meters using the handle have to be finished by this call.
  std::string Text() {
    Close();
    return ReadFile(m_path);
  }

 private:
  // Clearing the handle lets Text() and the destructor both call this without closing twice.
  void Close() {
    if (m_fd) kfio_Close(m_fd, nullptr);
    m_fd = nullptr;
  }
  TempTree m_tree;
  std::filesystem::path m_path;
  _kfio_FdRec *m_fd = nullptr;
};

TEST(KmetDefaults, PrintsRoundedPercentagesOnce) {
  struct Case {
    const char *name;
    double start, end;
    std::vector<double> values;
    const char *printed;
    int32_t last;
  };
  // A printed value is a percentage of the meter's own range. In 25 to 50, the value 50 gives 25 +
  // 0.5 * 25 = 37.5, shown as 38. In 0 to 1, -150 gives -1.5 and so -2, and 250 gives 2.5 and so
  // 3. In the first case 37.6 also rounds to 38, so nothing more is printed.
  const Case cases[] = {
      {"fresh_meter", 0, 100, {37.5, 37.6}, "Copy=38;\r", 38},
      {"range_25_to_50", 25, 50, {50}, "Copy=38;\r", 38},
      {"halves_round_away_from_zero", 0, 1, {-150, 250}, "Copy=-2;\rCopy=3;\r", 3},
      // -1 is also the "nothing printed yet" mark, so a first -1 % is not shown.
      {"minus_one_equals_the_initial_mark", 0, 1, {-50}, "", -1},
      {"each_change_printed", 0, 100, {1, 1.2, 2, 100}, "Copy=1;\rCopy=2;\rCopy=100;\r", 100},
  };
  RestoreDefaults();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile out;
    ASSERT_NE(out.Fd(), nullptr);
    Kerr_ErrorReport *err = nullptr;
    Kmet_MeterInfo *meter = kmet_MeterInfoCreate(KTXT_T("task"), KTXT_T("Copy"), out.Fd(), &err);
    ASSERT_NE(meter, nullptr);
    // The range is set only when it differs from 0 to 100, so the other cases also check the range
    // a new meter starts with.
    if (c.start != 0 || c.end != 100) kmet_MeterInfoSet(meter, c.start, c.end, &err);
    for (double v : c.values) {
      kmet_MeterInfoPrint(meter, v, &err);
      EXPECT_EQ(err, nullptr);
    }
    // The field is read before the meter is deleted, the output only after it.
    EXPECT_EQ(meter->lastPercent, c.last);
    kmet_MeterInfoDelete(meter, &err);
    EXPECT_EQ(out.Text(), c.printed);
  }
}

TEST(KmetDefaults, WithoutOutputStillTracksPercentAndNames) {
  RestoreDefaults();
  KmetMeterInfo meter(KTXT_T("first"), nullptr);
  ASSERT_NE(static_cast<Kmet_MeterInfo *>(meter), nullptr);
  kmet_MeterInfoPrint(meter, 42.0, nullptr);
  EXPECT_EQ(static_cast<Kmet_MeterInfo *>(meter)->lastPercent, 42);
  kmet_MeterInfoChangeTaskName(meter, KTXT_T("second"), nullptr);
  EXPECT_EQ(Narrow(static_cast<Kmet_MeterInfo *>(meter)->taskName), "second");

  double start = -1, end = -1;
  Kerr_ErrorReport *err = nullptr;
  // A null meter yields the default range and no error. The -1 start values show that both results
  // were really written.
  kmet_MeterInfoGet(nullptr, &start, &end, &err);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(end, 100.0);
  // With a real meter both result pointers are required; leaving one out gives the report checked
  // below.
  kmet_MeterInfoGet(meter, nullptr, &end, &err);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->number, 1258);
  EXPECT_EQ(Narrow(err->message), "Args");
  kerr_DeleteErrorReportEx(&err);
}

TEST(KmetDefaults, TaskNameIsPrintedWithNewline) {
  RestoreDefaults();
  OutputFile out;
  Kmet_MeterInfo *meter = kmet_MeterInfoCreate(nullptr, KTXT_T("T"), out.Fd(), nullptr);
  kmet_MeterInfoChangeTaskName(meter, KTXT_T("Reading"), nullptr);
  // A null name is accepted: the stored name becomes null and the output shows <NULL>. The title T
  // appears in neither line.
  kmet_MeterInfoChangeTaskName(meter, nullptr, nullptr);
  EXPECT_EQ(meter->taskName, nullptr);
  kmet_MeterInfoDelete(meter, nullptr);
  EXPECT_EQ(out.Text(), "Reading\n<NULL>\n");
}

TEST(KmetDefaults, CancelAppliesToTheThreadWhileTheMeterRemembersIt) {
  RestoreDefaults();
  OutputFile out;
  Kmet_MeterInfo *first = kmet_MeterInfoCreate(nullptr, KTXT_T("A"), out.Fd(), nullptr);
  Kmet_MeterInfo *second = kmet_MeterInfoCreate(nullptr, KTXT_T("B"), out.Fd(), nullptr);
  // Cancelling sets two marks, one on this meter and one on the calling thread. That is why the
  // second meter, never cancelled itself, also answers 1.
  kmet_MeterCancelSet(first, nullptr);
  EXPECT_EQ(kmet_MeterCancelQuery(first, nullptr), 1);
  EXPECT_EQ(kmet_MeterCancelQuery(second, nullptr), 1);  // the thread's flag
  kmet_MeterInfoPrint(first, 50, nullptr);
  kmet_MeterInfoChangeTaskName(first, KTXT_T("ignored"), nullptr);
  // Neither call took effect: the percentage is still the initial -1 and no name was stored. The
  // output at the end holds no line for either.
  EXPECT_EQ(first->lastPercent, -1);
  EXPECT_EQ(first->taskName, nullptr);

  // A reset through the second meter clears the thread's mark but not the one the first meter
  // keeps. The second can therefore print again while the first still reports a cancel.
  kmet_MeterCancelReset(second, nullptr);
  EXPECT_EQ(kmet_MeterCancelQuery(second, nullptr), 0);
  EXPECT_EQ(kmet_MeterCancelQuery(first, nullptr), 1);  // its own flag is still set
  kmet_MeterInfoPrint(second, 10, nullptr);
  kmet_MeterCancelReset(first, nullptr);
  kmet_MeterInfoDelete(first, nullptr);
  kmet_MeterInfoDelete(second, nullptr);
  EXPECT_EQ(out.Text(), "B=10;\r");
}

// A host table that records its calls as text.
struct Recorder {
  // The tests pass a pointer to this object as client data, so it has to outlive the calls made
  // through the table.
  std::string calls;
  bool failPrint = false;
};

Recorder *Rec(void *data) { return static_cast<Recorder *>(data); }

// The entries are matched by position: create, name, query, print, sync, delete, reset. The
// lambdas capture nothing, as they must to become function pointers, and reach their Recorder
// through the client data.
const Kmet_MeterFuncs kRecordingTable = {
    [](Kmet_MeterInfo *, void *d, Kerr_ErrorReport **) { Rec(d)->calls += "create;"; },
    [](Kmet_MeterInfo *, void *d, const Ktxt_TChar *n, Kerr_ErrorReport **) {
      Rec(d)->calls += "name " + Narrow(n) + ";";
    },
    [](Kmet_MeterInfo *, void *d, Kerr_ErrorReport **) {
      Rec(d)->calls += "query;";
      return 0;
    },
    [](Kmet_MeterInfo *, void *d, double v, Kerr_ErrorReport **err) {
      Rec(d)->calls += "print " + std::to_string(static_cast<int>(v)) + ";";
      // The table function returns nothing, so a failed print is signalled only by filling the
      // error report.
      if (Rec(d)->failPrint) *err = kerr_CreateErrorReport(KTXT_T("host"), 7, 2, nullptr, KTXT_T("display gone"));
    },
    [](Kmet_MeterInfo *, void *d, Kerr_ErrorReport **) { Rec(d)->calls += "sync;"; },
    [](Kmet_MeterInfo *, void *d, Kerr_ErrorReport **) { Rec(d)->calls += "delete;"; },
    [](Kmet_MeterInfo *, void *d, Kerr_ErrorReport **) { Rec(d)->calls += "reset;"; },
};

TEST(KmetOwnTable, CallsInOrderAndCopiesDoNotDeleteTheDisplay) {
  Recorder rec;
  Kerr_ErrorReport *err = nullptr;
  Kmet_MeterInfo *meter =
      kmet_MeterInfoCreateWithAltFuncs(KTXT_T("t"), KTXT_T("x"), nullptr, &kRecordingTable, &rec, 1, &err);
  ASSERT_NE(meter, nullptr);
  kmet_MeterInfoPrint(meter, 5, &err);
  kmet_MeterInfoChangeTaskName(meter, KTXT_T("next"), &err);
  EXPECT_EQ(Narrow(meter->taskName), "next");  // replaced after a successful sync
  // Each operation asks for a cancel first, then does its work and ends with a sync. A new order
  // of library calls would show up in this string.
  EXPECT_EQ(rec.calls, "create;query;print 5;sync;query;name next;sync;");

  rec.calls.clear();
  // The copy shares the client data but is marked as not owning the display, which decides what
  // its deletion calls.
  Kmet_MeterInfo *copy = kmet_MeterInfoCopy(meter, nullptr, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->clientData, &rec);
  EXPECT_EQ(copy->owner, 0);
  kmet_MeterInfoDelete(copy, &err);
  EXPECT_EQ(rec.calls, "");  // no create for the copy, no delete for a non-owner
  copy = kmet_MeterInfoCopy(meter, nullptr, &err);
  // Destroy runs the table's delete function even for a copy that is not the owner, where Delete
  // above left the display alone.
  kmet_MeterInfoDestroy(copy, &err);
  EXPECT_EQ(rec.calls, "delete;");

  rec.calls.clear();
  rec.failPrint = true;
  // The host's report is not passed on bare: it becomes the cause of a new report with number 761
  // that names the library function.
  kmet_MeterInfoPrint(meter, 6, &err);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->function), "kmet_MeterInfoPrint");
  EXPECT_EQ(err->number, 761);
  ASSERT_NE(err->cause, nullptr);
  EXPECT_EQ(Narrow(err->cause->message), "display gone");
  EXPECT_EQ(rec.calls, "query;print 6;");  // no sync after a failed print
  kerr_DeleteErrorReportEx(&err);
  kmet_MeterInfoDelete(meter, &err);
}

TEST(KmetThreadTable, ProcessDefaultChangesOnlyWithoutClientData) {
  Recorder rec;
  auto tableOfNewThread = [] {
    // A thread just started has set no table of its own, so it sees the process default. The data
    // pointer starts as a non-null dummy so that a null result proves it was written. The join
    // comes before the return because the thread writes to these locals by reference.
    Kmet_MeterFuncs table{};
    void *data = reinterpret_cast<void *>(1);
    std::thread([&] { kmet_GetAltMeterFuncs(&table, &data, nullptr); }).join();
    return std::make_pair(table.create, data);
  };
  kmet_SetAltMeterFuncs(&kRecordingTable, &rec, nullptr);
  EXPECT_EQ(tableOfNewThread().first, nullptr);  // with client data: this thread only
  kmet_SetAltMeterFuncs(&kRecordingTable, nullptr, nullptr);
  auto seen = tableOfNewThread();
  EXPECT_EQ(seen.first, kRecordingTable.create);
  EXPECT_EQ(seen.second, nullptr);
  // The process default outlives this test, so later tests would otherwise inherit the recording
  // table.
  RestoreDefaults();
  EXPECT_EQ(tableOfNewThread().first, nullptr);
}

TEST(KmetThreadTable, MeterMovedToAnotherThreadIsIntroducedOnce) {
  RestoreDefaults();
  Kmet_MeterInfo *meter = kmet_MeterInfoCreate(nullptr, KTXT_T("m"), nullptr, nullptr);
  Recorder rec;
  // The meter was made under the default table. The first print under this thread's table calls
  // create before anything else, and the second print does not repeat it.
  std::thread([&] {
    kmet_SetAltMeterFuncsExt(&kRecordingTable, &rec, 1, nullptr);
    kmet_MeterInfoPrint(meter, 1, nullptr);
    kmet_MeterInfoPrint(meter, 2, nullptr);
  }).join();
  EXPECT_EQ(rec.calls, "create;query;print 1;sync;query;print 2;sync;");
  EXPECT_EQ(meter->clientData, &rec);
  rec.calls.clear();
  // The table of the thread that makes the call decides, not the one the meter used last. This
  // thread still has the defaults, so the percentage moves on without a recorded call.
  kmet_MeterInfoPrint(meter, 3, nullptr);  // back on the default table: no recording
  EXPECT_EQ(rec.calls, "");
  EXPECT_EQ(meter->lastPercent, 3);
  kmet_MeterInfoDelete(meter, nullptr);
}

// Only create, name and delete leave a trace in calls. Cancel, Sync and CancelReset stay silent,
// so the final text shows just the meter's life and its name.
class ThrowingFuncs : public KmetMeterFuncs {
 public:
  void Create() override { calls += "create;"; }
  void ChangeTaskName(const std::u16string &name) override { calls += "name " + ktxt::narrow(name) + ";"; }
  bool Cancel() override { return false; }
  // Fails after changing the floating-point environment, which the
  // boundary puts back.
  void Print(double) override {
    std::fesetround(FE_UPWARD);
    throw std::runtime_error("print failed");
  }
  void Sync() override {}
  void Delete() override { calls += "delete;"; }
  void CancelReset() override {}
  bool IsThreadSafe() override { return true; }
  std::string calls;
};

TEST(KmetMeterInfo, ObjectCallsAndExceptionsBecomeReports) {
  // The test keeps its own share of the object so that calls can still be read after the meter is
  // gone.
  auto funcs = std::make_shared<ThrowingFuncs>();
  {
    KmetMeterInfo meter(KTXT_T("t"), KTXT_T("x"), funcs);
    kmet_MeterInfoChangeTaskName(meter, KTXT_T("Größe"), nullptr);
    Kerr_ErrorReport *err = nullptr;
    kmet_MeterInfoPrint(meter, 1, &err);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->number, 761);
    ASSERT_NE(err->cause, nullptr);
    // There are two levels of report: the exception becomes the inner one, with its what() text as
    // message, and the failed print wraps it.
    EXPECT_EQ(err->cause->number, 1888);
    EXPECT_EQ(Narrow(err->cause->message), "print failed");
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // A failed expectation does not stop the test, so the mode is set again here to keep upward
    // rounding out of the code that follows.
    std::fesetround(FE_TONEAREST);
    kerr_DeleteErrorReportEx(&err);

    KmetMeterInfo other;
    // The source is left empty, so when both holders end the table's delete is called once, as the
    // text after the block shows.
    other = meter;  // moves: one holder destroys the meter once
    EXPECT_EQ(static_cast<Kmet_MeterInfo *>(meter), nullptr);
  }
  EXPECT_EQ(funcs->calls, "create;name Größe;delete;");
}

// A holder's moves and its end throw nothing (a standard container moves
// its elements only then).
static_assert(std::is_nothrow_move_constructible_v<KmetMeterInfo>);
static_assert(std::is_nothrow_move_assignable_v<KmetMeterInfo>);
static_assert(std::is_nothrow_destructible_v<KmetMeterInfo>);

#if BASALT_TEXT_WIDE
TEST(KmetMeterInfo, WideMeterFromEightBitRecord) {
  Kmet_MeterInfoA narrow{};
  narrow.start = 10;
  narrow.end = 20;
  narrow.lastPercent = 15;
  // The cast only fits the field's type. The literal must not be written to or freed through this
  // pointer.
  narrow.taskName = const_cast<char *>("Tâche");
  narrow.title = nullptr;
  narrow.owner = 1;
  KmetMeterInfo wide(&narrow);
  Kmet_MeterInfo *m = wide;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->start, 10);
  EXPECT_EQ(m->end, 20);
  // The percentage is carried over as it stands and does not fall back to the initial -1.
  EXPECT_EQ(m->lastPercent, 15);
  EXPECT_EQ(ktxt::narrow(std::u16string(m->taskName)), "Tâche");
  EXPECT_EQ(m->title, nullptr);
}
#endif

}  // namespace
