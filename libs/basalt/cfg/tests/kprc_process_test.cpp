// Child processes: program lookup, argument vectors, output through the
// pipe, exit codes and the worker thread of asynchronous starts.
#include "kprc.h"

#include "cfg_test_support.h"

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace cfg_test {
namespace {

using kprc::ProcessRun;
using kprc::ProcessStart;
using kprc::ProcessStartInfo;

// Captures everything the child writes to its standard output.
struct Output {
  // Guards text, because after an asynchronous start the callback does not run on the test's
  // thread.
  std::mutex mutex;
  std::string text;
  // The callback captures this object, so the Output must outlive the process that writes to it.
  // The data comes with a length and no terminator and may arrive in pieces, so each piece is
  // appended by its count.
  kprc::StdOutCallback Callback() {
    return [this](const void *data, uint32_t &count) {
      std::lock_guard<std::mutex> lock(mutex);
      text.append(static_cast<const char *>(data), count);
    };
  }
};

KstrStringList Args(std::initializer_list<const char *> items) {
  std::vector<TString> v;
  for (const char *s : items) v.push_back(T(s));
  return KstrStringList(v);
}

// The exception may carry no text; an empty string then keeps the find calls below from working on
// a null pointer.
std::string Message(const KerrException &e) {
  const char *w = e.get_What();
  return w ? w : "";
}

// A shell script in a scratch folder that prints its arguments one per line.
class ScriptFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The brackets make argument borders visible, so one argument "a b" differs from two. The exit
    // code 3 cannot be mistaken for a plain success.
    m_script = m_folder.Write("bin/kprc-echo", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
    ::chmod(m_script.c_str(), 0755);
  }
  ScratchFolder m_folder;
  std::string m_script;
};

TEST_F(ScriptFolder, RunDeliversOutputAndExitCodeBeforeReturning) {
  Output out;
  int32_t seen = -100;
  ProcessStartInfo info;
  // Hiding has to come before the output callback; the other order drops the redirection, as a
  // later test shows.
  info.SetHide();
  info.SetStdOutCallback(out.Callback());
  info.SetProcessExitCallback([&](int32_t &code) { seen = code; });
  const int32_t code = ProcessRun(T(m_script), Args({"a b", "c"}), kprc::KPRC_QUOTE_ALL, info);
  // By the time ProcessRun returns, the exit callback has run and the output is complete, so no
  // waiting is needed before these checks.
  EXPECT_EQ(code, 3);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(out.text, "[a b]\n[c]\n");
}

TEST_F(ScriptFolder, QuotingRuleDecidesHowArgumentsSplit) {
  struct Case {
    // With KPRC_QUOTE_ALL the argument "a b" reaches the script whole. With
    // KPRC_QUOTE_PROGRAM_ONLY only the program path is quoted, so the same argument arrives as [a]
    // and [b].
    kprc::QuoteHandling quoting;
    std::initializer_list<const char *> args;
    const char *expected;
  } cases[] = {
      {kprc::KPRC_QUOTE_ALL, {"a b", "c"}, "[a b]\n[c]\n"},
      {kprc::KPRC_QUOTE_PROGRAM_ONLY, {"a b", "c"}, "[a]\n[b]\n[c]\n"},
      {kprc::KPRC_QUOTE_ALL, {}, ""},
      {kprc::KPRC_QUOTE_ALL, {"$HOME", "x;y"}, "[$HOME]\n[x;y]\n"},  // no shell in between
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    Output out;
    ProcessStartInfo info;
    info.SetStdOutCallback(out.Callback());
    EXPECT_EQ(ProcessRun(T(m_script), Args(c.args), c.quoting, info), 3);
    EXPECT_EQ(out.text, c.expected);
  }
}

TEST_F(ScriptFolder, BareNamesAreFoundOnTheSearchVariables) {
  const std::string bin = m_folder.path() + "/bin";
  // The first folder does not exist, so the search must go on to the next entry to find the
  // script.
  const std::string pathList = "/nonexistent:" + bin;
  struct Case {
    const char *ostra;
    const char *path;
    bool found;
  } cases[] = {
      {bin.c_str(), "/nonexistent", true},
      {nullptr, pathList.c_str(), true},
      {"relative/bin", nullptr, false},  // only absolute folders are searched
      {nullptr, nullptr, false},
  };
  for (const auto &c : cases) {
    EnvGuard o("OSTRA_BIN_PATH", c.ostra);
    EnvGuard p("PATH", c.path);
    ProcessStartInfo info;
    if (c.found) {
      EXPECT_EQ(ProcessRun(T("kprc-echo"), KstrStringList(), kprc::KPRC_QUOTE_ALL, info), 3);
    } else {
      try {
        ProcessRun(T("kprc-echo"), KstrStringList(), kprc::KPRC_QUOTE_ALL, info);
        ADD_FAILURE() << "started without being found";
      } catch (KerrException &e) {
        // The exception text is checked too, so that a failure of another kind does not pass for a
        // program that was not found.
        EXPECT_NE(Message(e).find("Could not find executable"), std::string::npos) << Message(e);
      }
    }
  }
}

TEST(KprcProcess, MissingProgramAndCopyThrow) {
  ProcessStartInfo info;
  try {
    ProcessRun(T("/nonexistent/program"), KstrStringList(), kprc::KPRC_QUOTE_ALL, info);
    ADD_FAILURE();
  } catch (KerrException &e) {
    EXPECT_NE(Message(e).find("Could not find executable"), std::string::npos);
  }
  try {
    // The copy is the call under test: it must throw.
    ProcessStartInfo copy(info);  // NOLINT(performance-unnecessary-copy-initialization)
    ADD_FAILURE();
  } catch (KerrException &e) {
    EXPECT_NE(Message(e).find("Not implemented Yet"), std::string::npos);
  }
}

// Points our standard output at /dev/null while it lives, so that an
// unredirected child's output goes nowhere.
class QuietStdout {
 public:
  QuietStdout() {
    // Text still in the buffer would otherwise be written to /dev/null after the switch.
    std::fflush(stdout);
    // The switch is made on the descriptor, not on the C stream, because the descriptor is what a
    // child process inherits.
    m_saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
  }

 private:
  // A duplicate of the original standard output, held open until the destructor puts it back.
  int m_saved;
};

TEST_F(ScriptFolder, WindowModeSetAfterTheCallbackDropsTheRedirection) {
  Output dropped, kept, removed;
  {
    // Both runs in this block lose their pipe, so the script prints to the inherited output; the
    // block ends before the redirected run below.
    QuietStdout quiet;
    ProcessStartInfo a;
    a.SetStdOutCallback(dropped.Callback());
    // SetHide after the callback takes the redirection away again. The run still succeeds, but the
    // callback never sees the "[x]" line.
    a.SetHide();
    EXPECT_EQ(ProcessRun(T(m_script), Args({"x"}), kprc::KPRC_QUOTE_ALL, a), 3);
    // An empty callback removes the pipe again.
    ProcessStartInfo c;
    c.SetStdOutCallback(removed.Callback());
    c.SetStdOutCallback(kprc::StdOutCallback());
    EXPECT_EQ(ProcessRun(T(m_script), Args({"y"}), kprc::KPRC_QUOTE_ALL, c), 3);
  }
  EXPECT_EQ(dropped.text, "");
  EXPECT_EQ(removed.text, "");
  ProcessStartInfo b;
  b.SetHide();
  b.SetStdOutCallback(kept.Callback());
  ProcessRun(T(m_script), Args({"x"}), kprc::KPRC_QUOTE_ALL, b);
  EXPECT_EQ(kept.text, "[x]\n");
}

TEST_F(ScriptFolder, StartReportsTheExitOnTheWorkerThread) {
  // Guards code, worker and done, which the exit callback writes on another thread.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  int32_t code = -100;
  std::thread::id worker;
  Output out;
  // The script blocks in read until the test writes a line, which keeps the child running for the
  // second start and proves that the first one returned without waiting.
  const std::string slow = m_folder.Write("bin/slow", "#!/bin/sh\nread line\necho \"got $line\"\nexit 7\n");
  ::chmod(slow.c_str(), 0755);
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  // The child takes over standard input when it starts, so the pipe is put in its place only
  // around that call and the saved descriptor comes back right after it.
  int saved = ::dup(STDIN_FILENO);
  ::dup2(feed[0], STDIN_FILENO);  // the child reads our standard input
  ::close(feed[0]);
  int32_t pid;
  {
    ProcessStartInfo info;
    info.SetStdOutCallback(out.Callback());
    // The callback sets done last and under the lock, so a waiter that sees it also sees the code
    // and the thread id.
    info.SetProcessExitCallback([&](int32_t &c) {
      std::lock_guard<std::mutex> lock(mutex);
      code = c;
      worker = std::this_thread::get_id();
      done = true;
      cv.notify_all();
    });
    pid = ProcessStart(T(slow), KstrStringList(), kprc::KPRC_QUOTE_ALL, info);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_GT(pid, 0);
    // The child is still waiting for its input: a second start is refused.
    try {
      // The refusal concerns this info object, whose first child has not ended yet.
      ProcessStart(T(slow), KstrStringList(), kprc::KPRC_QUOTE_ALL, info);
      ADD_FAILURE() << "second start accepted";
    } catch (KerrException &e) {
      EXPECT_NE(Message(e).find("refused"), std::string::npos) << Message(e);
    }
  }  // the info is dropped; the worker keeps the record alive
  // The newline ends the script's read; from here on the child can finish and the worker can
  // report.
  ASSERT_EQ(::write(feed[1], "hi\n", 3), 3);
  ::close(feed[1]);
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is tested before waiting, so an exit reported before this line is not missed.
  // The time limit turns a lost callback into a failure instead of a hang.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
  EXPECT_EQ(code, 7);
  EXPECT_NE(worker, std::this_thread::get_id());
  // Read once done is set, which relies on the output being delivered before the exit callback
  // runs.
  EXPECT_EQ(out.text, "got hi\n");
}

TEST_F(ScriptFolder, WorkingDirectoryIsTheChilds) {
  const std::string pwd = m_folder.Write("bin/pwd", "#!/bin/sh\npwd\n");
  ::chmod(pwd.c_str(), 0755);
  Output out;
  ProcessStartInfo info;
#if BASALT_TEXT_WIDE
  // The setter must match the build's text type: the wide build takes the converted path, the
  // 8-bit build the plain one.
  info.SetCurrentDirectoryW(T(m_folder.path()));
#else
  info.SetCurrentDirectoryA(m_folder.path());
#endif
  info.SetStdOutCallback(out.Callback());
  EXPECT_EQ(ProcessRun(T(pwd), KstrStringList(), kprc::KPRC_QUOTE_ALL, info), 0);
  // The canonical form resolves symbolic links, so a temporary folder reached through a link still
  // compares equal to what the script prints.
  EXPECT_EQ(out.text, std::filesystem::canonical(m_folder.path()).string() + "\n");
}

}  // namespace
}  // namespace cfg_test
