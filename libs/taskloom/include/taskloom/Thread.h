// Taskloom threads: a thread object that records how its function ended,
// fire-and-forget starts, sleep and yield, and the primal-thread executor
// through which code hands work to the host's user-interface thread.
#ifndef LUMISCA_TASKLOOM_THREAD_H
#define LUMISCA_TASKLOOM_THREAD_H

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "taskloom_export.h"

namespace ostra {
namespace taskloom_ns {

struct ThreadImpl;

// Runs a function object on a new thread. The thread's exceptions are
// recorded, not passed on. When no thread can be started, the object ends
// at once as exited with an exception message saying so.
class TASKLOOM_API Thread : private boost::noncopyable {
 public:
  explicit Thread(const boost::function<void()> &f);
  // Waits until the function has returned.
  virtual ~Thread();

  bool HasExited() const;
  bool ThrewException() const;
  std::string GetExceptionMessage() const;

 private:
  boost::shared_ptr<ThreadImpl> m_impl;
};

// Starts a thread that calls f and keeps nothing; nothing waits for it. An
// exception that escapes f ends the process, as for any thread.
TASKLOOM_API void StartThread(const boost::function<void()> &f);
TASKLOOM_API void Sleep(unsigned int milliseconds);
TASKLOOM_API void Yield();

typedef boost::function<void(const boost::function<void()> &)> PrimalThreadExecutor;

// Installs the host's executor (replacing any earlier one). Set it once,
// before other threads call RunInPrimalThread.
TASKLOOM_API void SetPrimalThreadExecutor(const PrimalThreadExecutor &executor);
// Hands f to the executor when one is set; otherwise calls f at once on the
// calling thread.
TASKLOOM_API void RunInPrimalThread(const boost::function<void()> &f);
TASKLOOM_API bool PrimalThreadExecutorIsSet();

}  // namespace taskloom_ns
}  // namespace ostra

#endif
