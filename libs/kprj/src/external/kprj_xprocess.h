// A projection program as a child process with two pipes: its standard
// input carries commands, its standard output replies. Our two ends are
// non-blocking and every read and write waits at most a timeout on the
// monotonic clock, so a program that stops answering cannot hold the host.
// Writes never raise SIGPIPE in the host: the signal is blocked on the
// writing thread for the write, and one that the write raised is consumed
// before the mask is put back, so a dead program gives EPIPE.
//
// A Child is used by one thread at a time (its owner serialises commands).
#pragma once

#include "kprj_xwire.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace kprj_xprocess {

class Child {
 public:
  // Starts the program at path with the argument vector {argv0}, the
  // caller's environment and working folder; standard error stays the
  // host's and no other descriptor is inherited. NULL with errno in error.
  static std::unique_ptr<Child> Start(const std::string &path, const std::string &argv0, int &error);

  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  // Ends the program as End(0) would, when End was not called.
  ~Child();

  bool HasCommand() const { return m_command >= 0; }
  bool HasReply() const { return m_reply >= 0; }
  void CloseCommand();
  void CloseReply();

  // Writes all n bytes within timeout seconds; End stands for a closed
  // pipe, Failed carries errno (EPIPE for a program that has gone).
  kprj_xwire::ReadResult Write(const void *data, size_t n, double timeout);
  // Reads exactly n bytes, each read waiting at most timeout seconds.
  kprj_xwire::ReadResult Read(void *buffer, size_t n, double timeout);

  // Closes both pipes and waits up to grace seconds for the program to
  // end; a program still running then is killed. Either way it is reaped.
  // True when it ended by itself.
  bool End(double grace);

  pid_t Pid() const { return m_pid; }

 private:
  Child() = default;

  pid_t m_pid = -1;
  int m_command = -1;  // our write end of the child's standard input
  int m_reply = -1;    // our read end of the child's standard output
  bool m_ended = false;
};

// The reply side of a Child as a wire Source with a fixed timeout.
class ReplySource : public kprj_xwire::Source {
 public:
  ReplySource(Child &child, double timeout) : m_child(child), m_timeout(timeout) {}
  kprj_xwire::ReadResult Read(void *buffer, size_t n) override { return m_child.Read(buffer, n, m_timeout); }

 private:
  Child &m_child;
  double m_timeout;
};

}  // namespace kprj_xprocess
