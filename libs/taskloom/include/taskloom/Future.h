// Taskloom futures: work items that can be waited for.
#ifndef LUMISCA_TASKLOOM_FUTURE_H
#define LUMISCA_TASKLOOM_FUTURE_H

#include <atomic>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <string>

#include "taskloom_export.h"

namespace ostra {
namespace taskloom_ns {

struct FutureAccess;

// A work item. It starts not ready and becomes ready once: normally through
// MarkAsReady when its work is done, or in a failed state when its work
// threw (HasFailed then tells, with the exception's message).
class TASKLOOM_API FutureBase : private boost::noncopyable {
 public:
  virtual void operator()() = 0;  // does the work
  virtual ~FutureBase();

  bool IsReady() const;
  // Returns once the future is ready; any number of threads may join.
  void Join();
  bool HasFailed() const;
  std::string GetFailureMessage() const;

 protected:
  FutureBase();
  // Throws std::logic_error "Future object marked as ready more than once."
  // on a second call.
  void MarkAsReady();
  // Makes a future that is not yet ready ready in the failed state.
  void MarkAsFailed(const std::string &message);

 private:
  friend struct FutureAccess;
  // Returns false when the future was ready already.
  bool SetReady();

  // The ready flag is also the word joiners sleep on. It lives in the future
  // itself, so a future costs one allocation.
  std::atomic<int> m_ready{0};
  std::atomic<int> m_joiners{0};
  std::atomic<bool> m_failed{false};
  std::string m_failure;  // written before the ready flag is set, read after
};

// A future that runs a function object. When the function throws, the
// future becomes ready in the failed state and the exception passes on.
class TASKLOOM_API FutureVoid : public FutureBase {
 public:
  explicit FutureVoid(const boost::function<void()> &f);
  void operator()() override;
  ~FutureVoid() override;

 private:
  boost::function<void()> m_function;
};

}  // namespace taskloom_ns
}  // namespace ostra

#endif
