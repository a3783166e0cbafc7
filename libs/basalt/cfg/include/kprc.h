// Child processes: kprc::ProcessStart starts a program and returns its
// process id at once; kprc::ProcessRun starts it and returns its exit code
// once it has ended. A ProcessStartInfo says how: the window mode, the
// working directory, a callback that receives the child's standard output
// through a pipe and a callback that receives the exit code.
//
// The child is started with posix_spawn and an argument vector, never
// through a shell. argv[0] is always the program path. With quoting
// KPRC_QUOTE_ALL every argument of the list is one argv entry exactly as
// given; with any other quoting the arguments are joined with blanks and
// split again at runs of blanks and tabs, as a child would split an
// unquoted command line. A program named with a '/' is used as it is when
// the file exists; a bare name is looked up along OSTRA_BIN_PATH (folders
// separated by ';'), then PATH (':'), and only among absolute folders, so
// the current directory never decides which program runs.
//
// Callbacks of ProcessStart run on one worker thread per started child;
// callbacks of ProcessRun run on the calling thread. The worker keeps the
// shared implementation alive while it runs, so the ProcessStartInfo may
// be dropped meanwhile. An info serves one child at a time: a second start
// while its worker still serves a child is refused. A child started without
// callbacks is not tracked; a background thread only reaps it when it ends,
// so that it leaves no zombie process. There are no windows: the window
// mode only decides, as a start-up flag, whether an output redirection set
// before it survives.
//
// Failures are thrown as KerrException with one of the messages "Could not
// find executable", "Process could not be started", "Could not get process
// exit code", "Could not create pipe", "Not implemented Yet" or "Process
// start refused: the previous child is still being served".
#ifndef BASALT_KPRC_H
#define BASALT_KPRC_H

#include "kstr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

BASALT_NS_BEGIN
namespace kprc {

// 0 quotes every argument (each is kept whole); any other value passes
// the arguments as they are (split at blanks).
enum QuoteHandling { KPRC_QUOTE_ALL = 0, KPRC_QUOTE_PROGRAM_ONLY = 1 };

// Receives a chunk of the child's standard output and its byte count.
using StdOutCallback = std::function<void(const void *data, uint32_t &count)>;
// Receives the exit code (-1 when the child did not end normally).
using ExitCallback = std::function<void(int32_t &code)>;

class BASALT_API ProcessStartInfo {
 public:
  class impl;

  ProcessStartInfo();
  // Not supported: throws "Not implemented Yet". Assignment shares.
  ProcessStartInfo(const ProcessStartInfo &other);
  ProcessStartInfo &operator=(const ProcessStartInfo &other);
  virtual ~ProcessStartInfo();

  // Start-up flags become "show window" alone (mode 5 / 0); an output
  // redirection set earlier is dropped, so set the window mode first.
  void SetShow();
  void SetHide();
#if BASALT_TEXT_WIDE
  void SetCurrentDirectoryW(const std::u16string &directory);
#else
  void SetCurrentDirectoryA(const std::string &directory);
#endif
  // A non-empty callback creates the output pipe (close-on-exec ends) and
  // redirects the next child's standard output into it; an empty one
  // removes the pipe and the redirection.
  void SetStdOutCallback(const StdOutCallback &callback);
  void SetProcessExitCallback(const ExitCallback &callback);
  // Always NULL.
  void *GetImplData() const;

  // The shared implementation that a start serves the child with.
  std::shared_ptr<impl> Impl() const { return m_impl; }

 private:
  std::shared_ptr<impl> m_impl;
};

// Starts the program; returns the child's process id.
BASALT_API int32_t ProcessStart(const std::basic_string<Ktxt_TChar> &program, const KstrStringList &arguments,
                                QuoteHandling quoting, const ProcessStartInfo &info);
// Starts the program, pumps its output and waits; returns its exit code.
BASALT_API int32_t ProcessRun(const std::basic_string<Ktxt_TChar> &program, const KstrStringList &arguments,
                              QuoteHandling quoting, const ProcessStartInfo &info);

}  // namespace kprc
BASALT_NS_END

#endif
