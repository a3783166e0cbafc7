// Projection programs: the protocol byte for byte against the fixture
// program, its misbehaviours, sharing between copies, the opt-in folders
// and the safety rules.
#include "kprj/kprj_designs.h"
#include "kprj/kprj_projectionlibrary.h"
#include "xproj_test_support.h"

#include "khfa.h"
#include "kmif.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using namespace kprj_xproj_test;
using basalt_test::Narrow;
using kprj_projection_test::PointsKeeper;

// Builds the eight-byte header of a message: command, then byte count, each as four bytes with the
// lowest first. Header(2, 64) gives 02 00 00 00 40 00 00 00. The cast to unsigned keeps the shifts
// well defined for negative values.
std::string Header(int32_t a, int32_t b) {
  std::string h(8, '\0');
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<char>(static_cast<uint32_t>(a) >> (8 * i));
    h[4 + i] = static_cast<char>(static_cast<uint32_t>(b) >> (8 * i));
  }
  return h;
}

// A point takes 16 bytes on the wire, its two doubles as they lie in memory, so four points give
// 64 bytes.
std::string PointBytes(const Kprj_Point *p, int n) {
  std::string s(static_cast<size_t>(n) * 16, '\0');
  std::memcpy(s.data(), p, s.size());  // the test host is little-endian, as the wire
  return s;
}

// The native record of the same formulas.
Kprj_MapProjection *Native(ReportHolder &err) {
  Params p(KPRJ_INTERNAL, 17, Values());
  p.Spheroid("WGS 84");
  return kprj_ProjectionPre842Init(nullptr, p.p, &err);
}

class ProgramTest : public ::testing::Test {
 protected:
  FixtureFolder folder;
  Recorder recorder;
  // Set here for every test of this fixture, before its body runs; the recorder above has by then
  // set its own variable too.
  EnvGuard enable{kFoldersVariable, folder.path()};
};

// Runs one start, two conversions and one free, then rebuilds the expected byte stream
// independently and compares it with what the program recorded. The results are checked against
// the native projection of the same formulas.
TEST_F(ProgramTest, ProtocolBytesAndResultsMatchTheNativeProjection) {
  folder.Program("xfix");
  ReportHolder err;
  RecordKeeper record;
  record.r = Start("xfix", err);
  ASSERT_TRUE(record.r) << err.Joined();
  EXPECT_EQ(record.r->toLL, &kprj_ExternalToLL);
  RecordKeeper native;
  native.r = Native(err);
  ASSERT_TRUE(native.r) << err.Joined();

  std::vector<Kprj_Point> geog = GeographicPoints(3);
  // A fourth point with no valid longitude shows that NaN travels to the program and back as data,
  // without raising a report.
  geog.push_back({NAN, 0.1});
  std::vector<Kprj_Point> projected(geog.size()), expected(geog.size()), back(geog.size());
  kprj_ExternalFromLL(geog.data(), record.r->parameters, projected.data(), 4, &err);
  ASSERT_FALSE(err) << err.Joined();
  native.r->fromLL(geog.data(), native.r->parameters, expected.data(), 4, &err);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(projected[i].x, expected[i].x, 1e-6);
    EXPECT_NEAR(projected[i].y, expected[i].y, 1e-6);
  }
  EXPECT_TRUE(std::isnan(projected[3].x) && std::isnan(projected[3].y));
  // Three points go back, leaving out the NaN, so this message carries 48 bytes where the first
  // carried 64.
  kprj_ExternalToLL(projected.data(), record.r->parameters, back.data(), 3, &err);
  ASSERT_FALSE(err) << err.Joined();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(back[i].x, geog[i].x, 1e-12);
    EXPECT_NEAR(back[i].y, geog[i].y, 1e-12);
  }
  // Freed before the record is read, because the free sends QUIT and ends the program; the
  // recorded stream is complete after that.
  kprj_ProjectionPre842Free(&record.r);

  // What the program received: INIT with the MIF form, FROMLL, TOLL, QUIT.
  Params p(KPRJ_INTERNAL, 17, Values());
  // These settings repeat what Start does, with the same name, projection name and spheroid. If
  // Start changes, this must change with it, or the INIT bytes will differ.
  External(p, "xfix");
  p.Name("outside");
  p.Spheroid("WGS 84");
  // A failed ASSERT returns from the test at once, so a destructor is what makes sure the
  // dictionary is destroyed.
  struct DictionaryKeeper {
    KMIF_DICTIONARY *d = kmif_DictionaryCreate(nullptr);
    ~DictionaryKeeper() { kmif_DictionaryDestroy(d); }
  } dictionary;
  KMIF_DESIGN *design = kprj_ProParametersDesignDefine(dictionary.d, nullptr);
  ASSERT_TRUE(design);
  // The size sets both the buffer and the byte count in the INIT header, and the conversion must
  // return the same number.
  const int32_t size = kmif_ObjectSize(p.p, design, nullptr);
  std::string mif(static_cast<size_t>(size), '\0');
  ASSERT_EQ(kmif_ConvertToMIF(nullptr, p.p, design, mif.data(), nullptr), size);
  // Four messages in order: INIT (0) with the parameters, FROMLL (2) with 4 × 16 = 64 bytes, TOLL
  // (1) with 3 × 16 = 48 bytes, and QUIT (4) with no data. The TOLL body is made from the points
  // the program itself returned, so they must be passed back unchanged to the last bit.
  const std::string expectedBytes = Header(0, size) + mif + Header(2, 64) + PointBytes(geog.data(), 4) + Header(1, 48) +
                                    PointBytes(projected.data(), 3) + Header(4, 0);
  const std::vector<pid_t> pids = recorder.Started();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(recorder.Received(pids[0]), expectedBytes);
  // Gone is stricter than Ended: a zombie still has its process id, so this proves that the child
  // was also waited for.
  EXPECT_TRUE(Gone(pids[0]));
}

// Both forms can be found under one name. The record's function pointer shows which was chosen,
// and the recorder confirms that a process was started.
TEST_F(ProgramTest, ANameFoundAsProgramAndLibraryStartsTheProgram) {
  folder.Program("both");
  folder.Install("xlibWide.so", "both.so");
  ReportHolder err;
  RecordKeeper record;
  record.r = Start("both", err);
  ASSERT_TRUE(record.r) << err.Joined();
  EXPECT_EQ(record.r->fromLL, &kprj_ExternalFromLL);
  EXPECT_EQ(recorder.Started().size(), 1u);
}

TEST_F(ProgramTest, ANameFoundNeitherWayReportsBothNames) {
  ReportHolder err;
  EXPECT_FALSE(Start("absent", err));
  EXPECT_NE(err.Joined().find("kprj_ExternalInit 307 Unable to find executable absent or dll absent.so"),
            std::string::npos)
      << err.Joined();
}

// The same fixture program is copied under each name, so the name is all that differs between the
// cases.
TEST_F(ProgramTest, InitFailuresEndTheProgram) {
  struct Case {
    const char *name;
    std::vector<std::string> chain;  // from the initializeExternalExecutable report on
  };
  const Case cases[] = {
      {"p_initdata", {"initializeExternalExecutable 619 Byte count of data returned is not 0"}},
      {"p_initerror",
       {"initializeExternalExecutable 612 Error returned from KPRJ_X_INIT command", "fixtureInit 17 first report",
        "fixtureParse 23 second report"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    folder.Program(c.name);
    // The recorder covers the whole test and its list grows with each case, hence the comparison
    // with an earlier count.
    const size_t before = recorder.Started().size();
    ReportHolder err;
    EXPECT_FALSE(Start(c.name, err));
    const std::vector<std::string> lines = err.Lines();
    // Two reports stand in front of the starter's chain, so p_initerror, with three lines of its
    // own, needs at least five.
    ASSERT_GE(lines.size(), c.chain.size() + 2) << err.Joined();
    // kprj_ProjectionPre842Init, kprj_ExternalInit, then the starter's chain.
    const std::vector<std::string> tail(lines.end() - static_cast<long>(c.chain.size()), lines.end());
    EXPECT_EQ(tail, c.chain) << err.Joined();
    // This is the line just before the tail: with five lines and a chain of three it is index 1.
    // The rfind from position 0 acts as a "starts with" test, since the rest of the line is left
    // unchecked.
    EXPECT_EQ(
        lines[lines.size() - c.chain.size() - 1].rfind("kprj_ExternalInit 288 Initialization of external process", 0),
        0u);
    const std::vector<pid_t> pids = recorder.Started();
    ASSERT_EQ(pids.size(), before + 1);
    // The process was started before INIT failed, so the failing path has to end and reap it; no
    // record exists that could do so later.
    EXPECT_TRUE(Gone(pids.back()));
  }
  // The severity of the program's second report comes through.
  folder.Program("q_initerror");
  ReportHolder err;
  EXPECT_FALSE(Start("q_initerror", err));
  // Each report points to its cause, so following the links ends at the innermost one, the second
  // report sent by the program.
  const Kerr_ErrorReport *last = err.get();
  while (last && last->cause) last = last->cause;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->severity, 1);
}

// Each case makes one conversion that goes wrong and then a second one, which shows whether the
// connection was given up.
TEST_F(ProgramTest, ConversionMisbehaviourFailsWithinTheCallersArray) {
  struct Case {
    const char *name;
    std::string report;  // the conversion's own report
    std::string cause;   // first cause, "" for none
    bool closed;         // later calls report "Bad connection"
  };
  // c_nodata is the one case whose connection is not expected to be closed. In the other five the
  // next conversion must be refused with "Bad connection".
  const Case cases[] = {
      {"c_nodata", "kprj_ExternalFromLL 761 No data returned from KPRJ_X_FROMLL command", "", false},
      {"c_long", "kprj_ExternalFromLL 765 Out of sync", "", true},
      {"c_short", "kprj_ExternalFromLL 765 Out of sync", "", true},
      {"c_garbage", "kprj_ExternalFromLL 757 Error returned from KPRJ_X_FROMLL command", "", true},
      {"c_error", "kprj_ExternalFromLL 757 Error returned from KPRJ_X_FROMLL command",
       "fixtureConvert 42 point outside the zone (\xc3\xa9)", true},
      {"c_die", "kprj_ExternalFromLL 748 pipe read failed: end of data", "", true},
  };
  // Must exist before the cases run, as it collects the reports printed while they do.
  kprj_tables_test::PrintedReports printed;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    folder.Program(c.name);
    ReportHolder err;
    RecordKeeper record;
    record.r = Start(c.name, err);
    ASSERT_TRUE(record.r) << err.Joined();
    const std::vector<Kprj_Point> geog = GeographicPoints(4);
    // An array of exactly four points: a write past it is caught by the
    // address sanitizer.
    PointsKeeper out;
    out.p = kprj_PointsCreate(4, nullptr);
    kprj_ExternalFromLL(geog.data(), record.r->parameters, out.p, 4, &err);
    const std::vector<std::string> lines = err.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.report);
    // A chain with a single line has no cause, which the table writes as an empty string.
    EXPECT_EQ(lines.size() > 1 ? lines[1] : std::string(), c.cause);
    if (std::string(c.name) == "c_long" || std::string(c.name) == "c_short") {
      // Checking for 0.0 relies on kprj_PointsCreate handing out zeroed points, so a value that
      // was written would stand out.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out.p[i].x, 0.0) << "nothing is written on a count mismatch";
    }
    // The result of this call is checked for the closed cases alone; for c_nodata the table makes
    // no promise about it.
    kprj_ExternalFromLL(geog.data(), record.r->parameters, out.p, 4, &err);
    if (c.closed) {
      EXPECT_EQ(err.Lines().at(0), "kprj_ExternalFromLL 721 Bad connection");
    }
  }
  // The garbage lengths were reported by the reader itself, and printed.
  EXPECT_NE(printed.Joined().find("Out of sync"), std::string::npos);
}

// The three records share one process. Two are freed in an order unlike that of their creation,
// and the program must live on until the third is freed.
TEST_F(ProgramTest, TwoCopiesAndThreeFreesSendOneQuit) {
  folder.Program("shared");
  ReportHolder err;
  RecordKeeper a, b, c;
  a.r = Start("shared", err);
  ASSERT_TRUE(a.r) << err.Joined();
  b.r = kprj_ProjectionPre842Copy(a.r, &err);
  c.r = kprj_ProjectionPre842Copy(b.r, &err);
  ASSERT_TRUE(b.r && c.r) << err.Joined();
  const std::vector<Kprj_Point> geog = GeographicPoints(2);
  std::vector<Kprj_Point> out(2);
  // A conversion through the copy of a copy shows that it reaches the program the first record
  // started.
  kprj_ExternalFromLL(geog.data(), c.r->parameters, out.data(), 2, &err);
  EXPECT_FALSE(err) << err.Joined();
  const std::vector<pid_t> pids = recorder.Started();
  ASSERT_EQ(pids.size(), 1u);
  const std::string quit = Header(4, 0);
  kprj_ProjectionPre842Free(&a.r);
  kprj_ProjectionPre842Free(&c.r);
  // b still holds the connection here, so the program must be running and must not have received
  // QUIT.
  EXPECT_FALSE(Ended(pids[0]));
  EXPECT_EQ(recorder.Received(pids[0]).find(quit), std::string::npos);
  kprj_ProjectionPre842Free(&b.r);
  const std::string received = recorder.Received(pids[0]);
  ASSERT_GE(received.size(), quit.size());
  EXPECT_EQ(received.substr(received.size() - quit.size()), quit);
  // find gives the first match, and the line above has shown that the stream ends in QUIT; if both
  // are at the same position there is just one. The search runs over raw bytes, so the parameters
  // and points sent must not happen to contain that sequence.
  EXPECT_EQ(received.find(quit), received.size() - quit.size()) << "exactly one QUIT";
  EXPECT_TRUE(Gone(pids[0]));
}

TEST_F(ProgramTest, CopyParametersChecksItsArguments) {
  folder.Program("copying");
  ReportHolder err;
  RecordKeeper record;
  record.r = Start("copying", err);
  ASSERT_TRUE(record.r) << err.Joined();
  int target = 0;
  // A target that is already there cannot be copied over, so it is returned as it was with a
  // report. The next call has neither source nor target and gets NULL with a different report.
  EXPECT_EQ(kprj_ExternalCopyParameters(record.r->parameters, &target, &err), &target);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalCopyParameters 1035 Bad interface alert; fix kprj");
  EXPECT_EQ(kprj_ExternalCopyParameters(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalCopyParameters 1021 Invalid input parameters");
  // Bad arguments of a conversion, in the order they are checked.
  Kprj_Point p{0.1, 0.2}, q{};
  // Each of these four calls has a single bad argument and the rest valid, so the report can be
  // traced to that argument.
  kprj_ExternalToLL(&p, nullptr, &q, 1, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalToLL 807 Invalid input parameters");
  kprj_ExternalToLL(&p, record.r->parameters, nullptr, 1, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalToLL 810 Invalid input geog points");
  kprj_ExternalFromLL(&p, record.r->parameters, nullptr, 1, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalFromLL 714 Invalid input projected points");
  // A count of zero is refused as an error; it is not taken as an empty conversion.
  kprj_ExternalFromLL(&p, record.r->parameters, &q, 0, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalFromLL 717 Bad point count");
}

// t_hang gives no answer to the conversion, while t_quithang converts normally and stays alive
// after QUIT. With both, freeing the record must leave no process behind.
TEST_F(ProgramTest, HungProgramFailsWithinTheTimeoutAndIsKilledAtQuit) {
  EnvGuard timeout(kTimeoutVariable, "1");
  folder.Program("t_hang");
  folder.Program("t_quithang");
  for (const char *name : {"t_hang", "t_quithang"}) {
    SCOPED_TRACE(name);
    ReportHolder err;
    RecordKeeper record;
    record.r = Start(name, err);
    ASSERT_TRUE(record.r) << err.Joined();
    // The recorder lists starts in order over both rounds, so the last entry is the program of
    // this round.
    const pid_t pid = recorder.Started().back();
    const std::vector<Kprj_Point> geog = GeographicPoints(2);
    std::vector<Kprj_Point> out(2);
    // The steady clock is used because a change of the system time would distort the measured
    // wait.
    const auto start = std::chrono::steady_clock::now();
    kprj_ExternalFromLL(geog.data(), record.r->parameters, out.data(), 2, &err);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::string(name) == "t_hang") {
      EXPECT_EQ(err.Lines().at(0), "kprj_ExternalFromLL 748 pipe read failed: no answer within 1 seconds");
      // A lower bound a little under the one-second limit shows that the call really waited and
      // did not fail at once for another reason. The margin allows for timer inaccuracy.
      EXPECT_GE(waited, 0.9);
    } else {
      EXPECT_FALSE(err) << err.Joined();
    }
    kprj_ProjectionPre842Free(&record.r);
    EXPECT_TRUE(Gone(pid)) << "killed and reaped";
  }
}

TEST_F(ProgramTest, WritingToAProgramThatHasEndedFailsWithoutSigpipe) {
  // Static because a signal handler must be a plain function, so the lambda can capture nothing,
  // and atomic because it may run in the middle of other code.
  static std::atomic<int> raised{0};
  struct sigaction action {
  }, old{};
  action.sa_handler = [](int) { ++raised; };
  sigemptyset(&action.sa_mask);
  // With the default action SIGPIPE would kill the whole test run; the handler turns it into a
  // count that can be checked.
  ASSERT_EQ(sigaction(SIGPIPE, &action, &old), 0);
  folder.Program("w_exit");
  ReportHolder err;
  RecordKeeper record;
  record.r = Start("w_exit", err);
  ASSERT_TRUE(record.r) << err.Joined();
  const pid_t pid = recorder.Started().back();
  // The program's end of the pipe is sure to be closed just when the program has ended. Without
  // this wait the write might still succeed and the test would depend on timing.
  ASSERT_TRUE(WaitEnded(pid));
  const std::vector<Kprj_Point> geog = GeographicPoints(100);
  std::vector<Kprj_Point> out(100);
  kprj_ExternalFromLL(geog.data(), record.r->parameters, out.data(), 100, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalFromLL 733 pipe write failed: " + std::string(std::strerror(EPIPE)));
  // The failed write closes the connection, so the second attempt is refused up front and no
  // longer reports the pipe.
  kprj_ExternalFromLL(geog.data(), record.r->parameters, out.data(), 100, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_ExternalFromLL 721 Bad connection");
  kprj_ProjectionPre842Free(&record.r);
  // A signal that was blocked during the write and left pending would never reach the handler. The
  // count alone would miss it, so the pending set is checked as well.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  EXPECT_EQ(raised.load(), 0);
  // The signal action belongs to the whole process, so the former one is put back for the tests
  // that follow.
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(Gone(pid));
}

// Sixteen copies share one program, which gets 16 × 40 = 640 conversions of 50 points each. If
// requests or answers of different threads mixed, a thread would receive points that do not match
// its own input.
TEST_F(ProgramTest, SixteenThreadsThroughCopiesGetTheirOwnPoints) {
  folder.Program("threads");
  ReportHolder err;
  RecordKeeper source, native;
  source.r = Start("threads", err);
  ASSERT_TRUE(source.r) << err.Joined();
  native.r = Native(err);
  ASSERT_TRUE(native.r);
  constexpr int kThreads = 16, kRounds = 40, kPoints = 50;
  std::vector<Kprj_MapProjection *> copies(kThreads);
  // The copies are made here, before any thread starts, so the threads compete in conversions and
  // not in copying.
  for (auto &copy : copies) {
    copy = kprj_ProjectionPre842Copy(source.r, &err);
    ASSERT_TRUE(copy) << err.Joined();
  }
  // Shared by all threads, hence atomic; they are read after the joins.
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // The shift depends on thread and round: thread 3 in round 5 uses 0.03 + 0.0005 = 0.0305.
        // Rounds add at most 0.0039, less than the 0.01 between threads, so at the same index no
        // two threads send the same longitude and a swapped answer is noticed.
        const std::vector<Kprj_Point> geog = GeographicPoints(kPoints, 0.01 * t + 0.0001 * round);
        std::vector<Kprj_Point> out(kPoints), expected(kPoints);
        // Each call has its own report pointer, because the test's err would be shared between the
        // threads.
        Kerr_ErrorReport *e = nullptr;
        kprj_ExternalFromLL(geog.data(), copies[t]->parameters, out.data(), kPoints, &e);
        if (e) {
          ++failed;
          kerr_DeleteErrorReportEx(&e);
          // After a failure the output is not meaningful, so it counts as failed and is not also
          // counted as wrong.
          continue;
        }
        native.r->fromLL(geog.data(), native.r->parameters, expected.data(), kPoints, nullptr);
        for (int i = 0; i < kPoints; ++i)
          if (std::fabs(out[i].x - expected[i].x) > 1e-6 || std::fabs(out[i].y - expected[i].y) > 1e-6) ++wrong;
      }
    });
  }
  // The threads use the copies and the counters by reference, so all must be joined before
  // anything is freed or read.
  for (auto &thread : threads) thread.join();
  for (auto &copy : copies) kprj_ProjectionPre842Free(&copy);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // One start in total: none of the sixteen copies launched a program of its own.
  EXPECT_EQ(recorder.Started().size(), 1u);
}

// ---- Opt-in and safety ----

class OptInTest : public ::testing::Test {
 protected:
  // Unlike in ProgramTest, the folders variable is not set here; each test sets or unsets it
  // itself, since that is what is being tested.
  FixtureFolder folder;
  Recorder recorder;
};

// Each case has a program called "guarded" that could run, so a refusal comes from the setting or
// the permissions and not from a missing file.
TEST_F(OptInTest, NothingRunsUnlessAnUsableFolderEnablesIt) {
  folder.Program("guarded");
  TempFolder open("kprj-xproj-open");
  ::chmod(open.path().c_str(), 0777);
  // The reverse of the open folder: this folder is private and thus accepted, but the program file
  // in it can be written by everyone, so the refusal names the file.
  FixtureFolder writableFile;
  const std::string writable = writableFile.Install("xfixture", "guarded", 0757);
  ::chmod(writable.c_str(), 0777);
  // Points to the same good folder as the absolute path, which leaves the relative form as the
  // sole reason to refuse it.
  const std::string relative = std::filesystem::relative(folder.path(), std::filesystem::current_path()).string();
  std::filesystem::copy_file(FixturePath("xfixture"), open.path() + "/guarded");
  struct Case {
    const char *label;
    const char *value;  // NULL: unset
    std::string report;
  };
  const Case cases[] = {
      {"unset", nullptr, "External projections are not enabled: " + std::string(kFoldersVariable) + " is not set"},
      {"relative", relative.c_str(),
       "External projections are not enabled: " + std::string(kFoldersVariable) + " names no folder that may be used"},
      {"open folder", open.path().c_str(),
       "External projections are not enabled: " + std::string(kFoldersVariable) + " names no folder that may be used"},
      {"open file", writableFile.path().c_str(), writable + " is refused: every user may write to it"},
  };
  // The reason for skipping a folder is printed, while the caller's chain says just that no folder
  // may be used. Both places are therefore checked.
  kprj_tables_test::PrintedReports printed;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Lives for one round, so that no setting carries over into the next case.
    EnvGuard variable(kFoldersVariable, c.value);
    ReportHolder err;
    EXPECT_FALSE(Start("guarded", err));
    EXPECT_NE(err.Joined().find(c.report), std::string::npos) << err.Joined();
  }
  EXPECT_TRUE(recorder.Started().empty());
  EXPECT_NE(printed.Joined().find("is skipped: it is not an absolute path"), std::string::npos) << printed.Joined();
  EXPECT_NE(printed.Joined().find("is skipped: every user may write to it"), std::string::npos) << printed.Joined();
}

TEST_F(OptInTest, OnlyBareNamesAreLookedFor) {
  EnvGuard variable(kFoldersVariable, folder.path());
  std::filesystem::create_directory(folder.path() + "/sub");
  // These three programs exist in the enabled folder, so "sub/inner" and "dots.." are refused for
  // the form of their names. The third, with 255 letters, is the longest name allowed and is
  // started at the end.
  folder.Program("sub/inner");
  folder.Program("dots..");
  folder.Program(std::string(255, 'n'));
  // One byte above the limit of 255. No such file is installed, as common file systems do not
  // accept a name of that length.
  const std::string tooLong(256, 'n');
  for (const std::string &name :
       {std::string("sub/inner"), std::string("dots.."), std::string("../x"), tooLong, std::string("")}) {
    // The trace is cut to 20 characters to keep the 256-letter name out of the messages.
    SCOPED_TRACE(name.substr(0, 20));
    ReportHolder err;
    EXPECT_FALSE(Start(name, err));
    EXPECT_NE(err.Joined().find("Unable to find executable"), std::string::npos);
    EXPECT_NE(err.Joined().find("The projection is not a bare name"), std::string::npos) << err.Joined();
  }
  EXPECT_TRUE(recorder.Started().empty());
  // 255 bytes is still a name.
  ReportHolder err;
  RecordKeeper record;
  record.r = Start(std::string(255, 'n'), err);
  EXPECT_TRUE(record.r) << err.Joined();
}

TEST_F(OptInTest, ATableItemNamingAProgramRunsOnlyWhenEnabled) {
  // The query table of the tests' projection data names "outside-program".
  folder.Program("outside-program");
  // The order matters because the recorder's list keeps growing: the disabled round must find 0
  // starts and the enabled one then exactly 1. The other way round, the first start would still be
  // counted in the disabled round.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "not enabled");
    EnvGuard variable(kFoldersVariable, enabled ? folder.path().c_str() : nullptr);
    ReportHolder err;
    // Creating the parameters succeeds in both rounds; the setting has no effect until the
    // projection is initialised from them.
    Kprj_ProParameters *p = kprj_ProParametersCreateByName(kprj_test::T("Outside").c_str(), &err);
    ASSERT_TRUE(p) << err.Joined();
    EXPECT_EQ(p->proType, KPRJ_EXTERNAL);
    kprj_projection_test::Object object(kprj_ProjectionInit(nullptr, p, &err));
    // The parameters are freed while the projection object is still alive, so the object must not
    // depend on them.
    kprj_ProParametersFree(&p);
    EXPECT_EQ(recorder.Started().size(), enabled ? 1u : 0u);
  }
}

TEST_F(OptInTest, AnHfaNodeNamingAProgramRunsOnlyWhenEnabled) {
  folder.Program("stored");
  TempFolder files("kprj-xproj-hfa");
  const KprjString file = kprj_test::T(files.path() + "/stored.img");
  ReportHolder err;
  // A "Projection" node written with the library's designs.
  struct DictionaryKeeper {
    KMIF_DICTIONARY *d = kmif_DictionaryCreate(nullptr);
    ~DictionaryKeeper() { kmif_DictionaryDestroy(d); }
  } dictionary;
  KMIF_DESIGN *design = kprj_ProParametersDesignDefine(dictionary.d, &err);
  ASSERT_TRUE(design) << err.Joined();
  {
    Khfa_File *f = khfa_FileCreate(file.c_str(), nullptr, &err);
    ASSERT_TRUE(f) << err.Joined();
    // The file needs the type's definition in its own dictionary before an object of that type is
    // written to it.
    ASSERT_EQ(khfa_DictionaryMergeWithFileDictionary(f, dictionary.d, 1, &err), 0) << err.Joined();
    Params p(KPRJ_INTERNAL, 17, Values());
    External(p, "stored");
    p.Spheroid("WGS 84");
    khfa_ObjectWrite(f, KTXT_T(":"), KTXT_T("Projection"), KTXT_T("Kprj_ProParameters"), KHFA_WRITE_LAST_CHILD, p.p,
                     design, &err);
    ASSERT_FALSE(err) << err.Joined();
    // Closed inside the block, so the rounds below read what was stored in the file and not an
    // object still open for writing.
    khfa_FileClose(f, &err);
  }
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "not enabled");
    EnvGuard variable(kFoldersVariable, enabled ? folder.path().c_str() : nullptr);
    Khfa_File *f = khfa_FileOpen(file.c_str(), KTXT_T("r"), nullptr, &err);
    ASSERT_TRUE(f) << err.Joined();
    Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
    khfa_ObjectRead(f, KTXT_T(":Projection"), nullptr, 17, p, design, &err);
    khfa_FileClose(f, nullptr);
    // Reading the node must work without a report even when programs are not enabled; the
    // difference appears at the initialisation below.
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_EQ(p->proType, KPRJ_EXTERNAL);
    RecordKeeper record;
    record.r = kprj_ProjectionPre842Init(nullptr, p, &err);
    kprj_ProParametersFree(&p);
    // When not enabled the record must be NULL, so a stored file alone cannot start a program on
    // the machine that opens it.
    EXPECT_EQ(record.r != nullptr, enabled) << err.Joined();
    EXPECT_EQ(recorder.Started().size(), enabled ? 1u : 0u);
  }
}

TEST_F(OptInTest, AProjectionLibraryItemNamingAProgramRunsOnlyWhenEnabled) {
  folder.Program("listed");
  TempFolder files("kprj-xproj-plb");
  const std::string path = files.path() + "/listed.plb";
  {
    std::FILE *out = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    // The numbered values repeat Values() in the support header: index 4 is 0.2, 5 is 0.5, 6 is
    // 1000 and 7 is -2000. The indices left out are those that are 0 there.
    std::fputs(
        "NAME \"Listed\"\n\"Outside item\" {\n EXTERNAL \"listed\" \"WGS 84\" \"WGS 84\" 0\n  4: 0.2 5: 0.5 6: 1000 7: "
        "-2000\n}\n",
        out);
    // Closing flushes the text to disk, which must happen before the library is read by its path.
    std::fclose(out);
  }
  ReportHolder err;
  // Reading the library and finding its item start nothing.
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(kprj_test::T(path).c_str(), &err);
  ASSERT_TRUE(library) << err.Joined();
  const Kprj_ProjectionItem *item = kprj_ProjectionLibraryGetItemByName(library, kprj_test::T("Outside item").c_str());
  ASSERT_TRUE(item);
  const Kprj_ProParameters *parameters = kprj_ProjectionItemProParametersGet(item);
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->proType, KPRJ_EXTERNAL);
  EXPECT_TRUE(recorder.Started().empty());
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "not enabled");
    EnvGuard variable(kFoldersVariable, enabled ? folder.path().c_str() : nullptr);
    // A new holder for each round keeps the failure expected in the first round apart from the
    // second.
    ReportHolder initErr;
    RecordKeeper record;
    record.r = kprj_ProjectionPre842Init(nullptr, parameters, &initErr);
    EXPECT_EQ(record.r != nullptr, enabled) << initErr.Joined();
    EXPECT_EQ(recorder.Started().size(), enabled ? 1u : 0u);
  }
  // The item and its parameters were obtained from the library and are used in both rounds, so the
  // library is freed last.
  kprj_ProjectionLibraryFree(library);
}

}  // namespace
