#include "kprj_xprocess.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kprj_xprocess {

namespace {

using Clock = std::chrono::steady_clock;
using kprj_xwire::ReadResult;
using kprj_xwire::ReadStatus;

Clock::time_point DeadlineAfter(double seconds) {
  if (!(seconds > 0)) return Clock::now();
  const double capped = seconds > 1e7 ? 1e7 : seconds;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
}

// Milliseconds left until deadline for poll, rounded up so that a wait
// never ends just before it; 0 when it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits until fd is ready for events or deadline passes; false on timeout
// (errno ETIMEDOUT) or a poll failure.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    const int r = ::poll(&p, 1, left);
    if (r > 0) return true;  // ready, or hung up: the next call tells which
    if (r == 0) continue;    // check the clock again
    if (errno != EINTR) return false;
  }
}

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseFd(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Blocks SIGPIPE on the calling thread while it lives; a SIGPIPE that the
// guarded writes raised is consumed before the old mask returns.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    m_blocked = pthread_sigmask(SIG_BLOCK, &m_set, &m_old) == 0;
  }
  ~SigpipeGuard() {
    if (!m_blocked) return;
    if (m_raised && !m_wasPending) {
      const timespec zero{0, 0};
      while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  void Raised() { m_raised = true; }

 private:
  sigset_t m_set{}, m_old{};
  bool m_wasPending = false, m_blocked = false, m_raised = false;
};

}  // namespace

std::unique_ptr<Child> Child::Start(const std::string &path, const std::string &argv0, int &error) {
  int command[2] = {-1, -1}, reply[2] = {-1, -1};
  auto closeAll = [&] {
    for (int *fd : {&command[0], &command[1], &reply[0], &reply[1]}) CloseFd(*fd);
  };
  if (::pipe2(command, O_CLOEXEC) != 0 || ::pipe2(reply, O_CLOEXEC) != 0) {
    error = errno;
    closeAll();
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  if ((error = posix_spawn_file_actions_init(&actions)) != 0) {
    closeAll();
    return nullptr;
  }
  // dup2 drops close-on-exec from the two standard streams only; every
  // other descriptor of the host is closed in the child.
  error = posix_spawn_file_actions_adddup2(&actions, command[0], STDIN_FILENO);
  if (!error) error = posix_spawn_file_actions_adddup2(&actions, reply[1], STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  pid_t pid = -1;
  if (!error) {
    std::string name = argv0;
    char *argv[] = {name.data(), nullptr};
    error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  CloseFd(command[0]);
  CloseFd(reply[1]);
  if (error) {
    closeAll();
    return nullptr;
  }
  std::unique_ptr<Child> child(new Child);
  child->m_pid = pid;
  child->m_command = command[1];
  child->m_reply = reply[0];
  if (!SetNonBlocking(child->m_command) || !SetNonBlocking(child->m_reply)) {
    error = errno;
    child->End(0);
    return nullptr;
  }
  return child;
}

Child::~Child() {
  if (!m_ended) End(0);
}

void Child::CloseCommand() { CloseFd(m_command); }
void Child::CloseReply() { CloseFd(m_reply); }

ReadResult Child::Write(const void *data, size_t n, double timeout) {
  ReadResult result;
  if (m_command < 0) {
    result.status = ReadStatus::End;
    return result;
  }
  const Clock::time_point deadline = DeadlineAfter(timeout);
  const auto *bytes = static_cast<const unsigned char *>(data);
  SigpipeGuard guard;
  while (result.got < n) {
    const ssize_t w = ::write(m_command, bytes + result.got, n - result.got);
    if (w > 0) {
      result.got += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitReady(m_command, POLLOUT, deadline)) continue;
      result.status = errno == ETIMEDOUT ? ReadStatus::TimedOut : ReadStatus::Failed;
      result.error = errno;
      return result;
    }
    if (w < 0 && errno == EPIPE) guard.Raised();
    result.status = ReadStatus::Failed;
    result.error = w < 0 ? errno : EIO;
    return result;
  }
  return result;
}

ReadResult Child::Read(void *buffer, size_t n, double timeout) {
  ReadResult result;
  if (m_reply < 0) {
    result.status = ReadStatus::End;
    return result;
  }
  auto *bytes = static_cast<unsigned char *>(buffer);
  Clock::time_point deadline = DeadlineAfter(timeout);
  while (result.got < n) {
    const ssize_t r = ::read(m_reply, bytes + result.got, n - result.got);
    if (r > 0) {
      result.got += static_cast<size_t>(r);
      // Each piece that arrives restarts the wait: the timeout bounds how
      // long the program may stay silent, not how long a large reply takes.
      deadline = DeadlineAfter(timeout);
      continue;
    }
    if (r == 0) {
      result.status = ReadStatus::End;
      return result;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (WaitReady(m_reply, POLLIN, deadline)) continue;
      result.status = errno == ETIMEDOUT ? ReadStatus::TimedOut : ReadStatus::Failed;
      result.error = errno;
      return result;
    }
    result.status = ReadStatus::Failed;
    result.error = errno;
    return result;
  }
  return result;
}

bool Child::End(double grace) {
  CloseCommand();
  CloseReply();
  if (m_ended || m_pid <= 0) {
    m_ended = true;
    return true;
  }
  m_ended = true;
  const Clock::time_point deadline = DeadlineAfter(grace);
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) return true;
    // ECHILD: someone else reaped it (or SIGCHLD is ignored): it is gone.
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  ::kill(m_pid, SIGKILL);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace kprj_xprocess
