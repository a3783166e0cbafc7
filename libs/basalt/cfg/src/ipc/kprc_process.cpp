// Child processes over posix_spawn.
//
// One shared implementation record per ProcessStartInfo holds the start-up
// flags, the pipe, the callbacks and the state of the child it serves.
// States of the record:
//   idle --ProcessStart with a callback--> start pending --worker runs-->
//   serving (started flag set) --child reported--> idle
//   idle --ProcessRun--> serving on the calling thread --> idle
// The busy flag covers "start pending" and "serving"; a start while it is
// set is refused, so a worker never loses the child it waits on.
//
// The worker thread holds a shared reference, so callbacks stay valid when
// the caller drops its ProcessStartInfo. Nothing is thrown out of the
// worker: its first error is kept and printed when the record ends.
#include "kconv.h"
#include "kprc.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "kthr.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

extern char **environ;

BASALT_NS_BEGIN
namespace kprc {

namespace {

constexpr const char *kSource = "kprc_nt";
constexpr uint32_t kUseShowWindow = 0x1;
constexpr uint32_t kUseStdHandles = 0x100;

using ktxt::TString;

using basalt_impl::ToOs;

bool IsExecutableFile(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first "<folder>/<name>" that is an executable file, along the
// absolute folders of the variable's value.
std::string SearchVariable(const Ktxt_TChar *variable, char separator, const std::string &name) {
  Ktxt_TChar *value = kstr_GetEnv(variable);
  if (!value) return {};
  const std::string list = ktxt::narrow(TString(value));
  kmsc_HeapFree(value);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    TString expanded = kstr_PathExpand(ktxt::twiden(folder));
    std::string candidate = ToOs(expanded);
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

std::vector<std::string> SplitBlanks(const std::string &text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The program's file: its expanded path when that holds a '/', else the
// first executable of that name on OSTRA_BIN_PATH (';'-separated), then on
// PATH. Empty when there is none.
std::string FindExecutable(const TString &program) {
  Ktxt_TChar *expanded = kstr_PathExpand(program.c_str(), nullptr, 0);
  if (!expanded) return std::string();
  std::string path = ktxt::narrow(TString(expanded));
  kmsc_HeapFree(expanded);
  if (path.find('/') != std::string::npos) return IsExecutableFile(path) ? path : std::string();
  std::string found = SearchVariable(KTXT_T("OSTRA_BIN_PATH"), ';', path);
  if (found.empty()) found = SearchVariable(KTXT_T("PATH"), ':', path);
  return found;
}

// The child's argument vector: the program's path, then each argument as
// it is (KPRC_QUOTE_ALL) or the arguments joined and split again at blanks.
std::vector<std::string> ArgumentVector(const std::string &path, const KstrStringList &arguments,
                                        QuoteHandling quoting) {
  std::vector<std::string> argv{path};
  const int32_t count = arguments.Count();
  if (quoting == KPRC_QUOTE_ALL) {
    for (int32_t i = 0; i < count; ++i) {
      const Ktxt_TChar *a = arguments.get()->strings[i];
      argv.push_back(a ? ktxt::narrow(TString(a)) : std::string());
    }
  } else if (count > 0) {
    std::string joined;
    for (int32_t i = 0; i < count; ++i) {
      const Ktxt_TChar *a = arguments.get()->strings[i];
      if (i) joined += ' ';
      if (a) joined += ktxt::narrow(TString(a));
    }
    for (auto &part : SplitBlanks(joined)) argv.push_back(part);
  }
  return argv;
}

// Waits for a child nobody tracks on a thread of its own, so that it leaves
// no zombie.
void ReapInBackground(pid_t pid) {
  auto *child = new pid_t(pid);
  if (!kthr_ThreadCreate(
          [](void *arg) {
            pid_t *p = static_cast<pid_t *>(arg);
            int status;
            while (::waitpid(*p, &status, 0) < 0 && errno == EINTR) {
            }
            delete p;
          },
          child, 0))
    delete child;
}

}  // namespace

class ProcessStartInfo::impl : public std::enable_shared_from_this<ProcessStartInfo::impl> {
 public:
  impl() = default;
  // A kept worker error is printed (and freed) by m_error's destructor.
  ~impl() { ClosePipe(); }

  void SetFlags(uint32_t flags, uint16_t show) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flags = flags;
    m_show = show;
  }
  void SetDirectory(const std::string &d) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_directory = d;
  }
  void SetExitCallback(const ExitCallback &cb) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exitCallback = cb;
  }
  void SetStdOutCallback(const StdOutCallback &cb) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stdOutCallback = cb;
    ClosePipeLocked();
    if (cb) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        KerrException frame(kSource, "kprc::ProcessStartInfo::impl::SetStdOutCallback");
        frame.Throw(__LINE__, "Could not create pipe");
      }
      m_readEnd = fds[0];
      m_writeEnd = fds[1];
      m_flags |= kUseStdHandles;
    } else {
      m_flags &= ~kUseStdHandles;
    }
  }

  int32_t Exec(const TString &program, const KstrStringList &arguments, QuoteHandling quoting, bool wait);

 private:
  // The pump-and-wait step; returns the exit code or -1.
  void PumpOutput();
  int32_t WaitChild();
  void ReportExit(int32_t code);
  static void WorkerMain(void *arg);
  void ClosePipe() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClosePipeLocked();
  }
  void ClosePipeLocked() {
    if (m_readEnd >= 0) ::close(m_readEnd);
    if (m_writeEnd >= 0) ::close(m_writeEnd);
    m_readEnd = m_writeEnd = -1;
  }

  std::mutex m_mutex;
  KerrException m_error{kSource, "kprc::ProcessStartInfo::impl"};
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_started{false};
  std::atomic<int32_t> m_runCount{0};
  uint32_t m_flags = 0;
  uint16_t m_show = 0;
  StdOutCallback m_stdOutCallback;
  ExitCallback m_exitCallback;
  int m_readEnd = -1;
  int m_writeEnd = -1;
  pid_t m_pid = -1;
  std::string m_directory;
};

int32_t ProcessStartInfo::impl::Exec(const TString &program, const KstrStringList &arguments, QuoteHandling quoting,
                                     bool wait) {
  KerrException frame(kSource, "kprc::ProcessStartInfo::impl::ProcessExec");

  // Refuse a start while a child is still served: it would take over the
  // process that the running worker waits on.
  bool expected = false;
  if (!m_busy.compare_exchange_strong(expected, true))
    frame.Throw(__LINE__, "Process start refused: the previous child is still being served");
  struct BusyGuard {
    std::atomic<bool> &busy;
    bool release = true;
    ~BusyGuard() {
      if (release) busy.store(false);
    }
  } busyGuard{m_busy};

  const std::string path = FindExecutable(program);
  if (path.empty()) frame.Throw(__LINE__, "Could not find executable");
  std::vector<std::string> argv = ArgumentVector(path, arguments, quoting);
  std::vector<char *> argp;
  argp.reserve(argv.size() + 1);
  for (auto &a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((m_flags & kUseStdHandles) && m_writeEnd >= 0)
      posix_spawn_file_actions_adddup2(&actions, m_writeEnd, STDOUT_FILENO);
    if (!m_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, m_directory.c_str());
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) frame.Throw(__LINE__, "Process could not be started");
  m_pid = pid;

  if (wait) {
    try {
      PumpOutput();
    } catch (...) {
      WaitChild();  // a throwing output callback still leaves no zombie
      throw;
    }
    const int32_t code = WaitChild();
    if (code == -1) frame.Throw(__LINE__, "Could not get process exit code");
    ReportExit(code);
    return code;
  }

  bool hasCallback;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    hasCallback = static_cast<bool>(m_stdOutCallback) || static_cast<bool>(m_exitCallback);
  }
  if (!hasCallback) {
    ReapInBackground(pid);  // not tracked: the child leaves no zombie
    return pid;
  }

  m_started.store(false);
  auto *ref = new std::shared_ptr<impl>(shared_from_this());
  if (!kthr_ThreadCreate(&impl::WorkerMain, ref, 0)) {
    delete ref;
    int status;
    ::waitpid(pid, &status, 0);
    frame.Throw(__LINE__, "Process could not be started");
  }
  busyGuard.release = false;  // the worker clears it when the child is reported
  while (!m_started.load()) kthr_ThreadSleep(1);
  return pid;
}

void ProcessStartInfo::impl::PumpOutput() {
  StdOutCallback callback;
  int readEnd = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stdOutCallback || m_readEnd < 0 || m_writeEnd < 0) return;
    callback = m_stdOutCallback;
    // The child holds its own copy: the read ends once it closes its output.
    ::close(m_writeEnd);
    m_writeEnd = -1;
    readEnd = m_readEnd;
    m_readEnd = -1;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    uint32_t count = static_cast<uint32_t>(n);
    callback(buffer, count);
  }
  ::close(readEnd);
}

int32_t ProcessStartInfo::impl::WaitChild() {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r != m_pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ProcessStartInfo::impl::ReportExit(int32_t code) {
  ExitCallback callback;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    callback = m_exitCallback;
  }
  if (callback) callback(code);
}

void ProcessStartInfo::impl::WorkerMain(void *arg) {
  auto *ref = static_cast<std::shared_ptr<impl> *>(arg);
  std::shared_ptr<impl> self = *ref;
  delete ref;
  self->m_runCount.fetch_add(1);
  self->m_started.store(true);
  KerrException frame(kSource, "InternalWorkerThreadFunc");
  try {
    self->PumpOutput();
    const int32_t code = self->WaitChild();
    self->ReportExit(code);
  }
  KERR_BOUNDARY_CATCH(frame) {
    std::lock_guard<std::mutex> lock(self->m_mutex);
    Kerr_ErrorReport *chain = frame.Release();
    if (chain && !self->m_error) self->m_error.Absorb(&chain);
    else kerr_DeleteErrorReportEx(&chain);
  }
  self->m_busy.store(false);
}

ProcessStartInfo::ProcessStartInfo() : m_impl(std::make_shared<impl>()) {}

ProcessStartInfo::ProcessStartInfo(const ProcessStartInfo &) {
  KerrException frame(kSource, "kprc::ProcessStartInfo::ProcessStartInfo");
  frame.Throw(__LINE__, "Not implemented Yet");
}

ProcessStartInfo &ProcessStartInfo::operator=(const ProcessStartInfo &other) {
  if (this != &other) m_impl = other.m_impl;
  return *this;
}

ProcessStartInfo::~ProcessStartInfo() = default;

void ProcessStartInfo::SetShow() { m_impl->SetFlags(kUseShowWindow, 5); }
void ProcessStartInfo::SetHide() { m_impl->SetFlags(kUseShowWindow, 0); }
#if BASALT_TEXT_WIDE
void ProcessStartInfo::SetCurrentDirectoryW(const std::u16string &directory) {
  m_impl->SetDirectory(ktxt::narrow(directory));
}
#else
void ProcessStartInfo::SetCurrentDirectoryA(const std::string &directory) { m_impl->SetDirectory(directory); }
#endif
void ProcessStartInfo::SetStdOutCallback(const StdOutCallback &callback) { m_impl->SetStdOutCallback(callback); }
void ProcessStartInfo::SetProcessExitCallback(const ExitCallback &callback) { m_impl->SetExitCallback(callback); }
void *ProcessStartInfo::GetImplData() const { return nullptr; }

int32_t ProcessStart(const std::basic_string<Ktxt_TChar> &program, const KstrStringList &arguments,
                     QuoteHandling quoting, const ProcessStartInfo &info) {
  return info.Impl()->Exec(program, arguments, quoting, false);
}

int32_t ProcessRun(const std::basic_string<Ktxt_TChar> &program, const KstrStringList &arguments, QuoteHandling quoting,
                   const ProcessStartInfo &info) {
  return info.Impl()->Exec(program, arguments, quoting, true);
}

}  // namespace kprc
BASALT_NS_END
