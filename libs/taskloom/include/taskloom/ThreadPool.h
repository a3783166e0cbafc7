// Taskloom thread pools.
//
// ThreadPoolBase/ThreadPool grow their threads on demand up to a limit,
// serve work items first in, first out, and let idle threads retire.
// ThreadPoolEx has a fixed set of threads from construction, a normal and a
// priority queue served last in, first out, and a join that waits until the
// pool is idle. Exceptions of work items are caught by the pools; the item's
// future then becomes ready in the failed state.
#ifndef LUMISCA_TASKLOOM_THREAD_POOL_H
#define LUMISCA_TASKLOOM_THREAD_POOL_H

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "taskloom/Future.h"
#include "taskloom_export.h"

namespace ostra {
namespace taskloom_ns {

struct ThreadPoolBaseImpl;
struct ThreadPoolImpl;
struct ThreadPoolExImpl;

class TASKLOOM_API ThreadPoolBase : private boost::noncopyable {
 public:
  // What GetThreadingPolicy answers.
  enum PolicyAction {
    KEEP_THREADS = 0,    // keep the present threads
    START_THREAD = 1,    // start one more thread
    NO_WORK_WAITING = 2  // an idle thread may retire
  };

  virtual ~ThreadPoolBase();

  static unsigned int GetCPUCount();  // hardware threads of the machine
  unsigned int GetThreadCount() const;
  unsigned int GetWorkItemCount() const;  // units announced, not yet taken
  unsigned int GetItemCount();            // announced + being worked on
  // Returns once no work is waiting or running.
  void Join();
  // The pool mutex's lock handle: holding it serialises callers.
  boost::shared_ptr<void> GetMutex();
  // START_THREAD while work waits and fewer threads than processors run.
  virtual PolicyAction GetThreadingPolicy();

 protected:
  ThreadPoolBase();
  // Takes and runs one unit of work; called by the pool threads.
  virtual void DoWork() = 0;
  // Forgets the announced work.
  virtual void Purge();
  // Announces n units of work, starting threads as the policy says.
  void MoreWorkAdded(int n);
  // Ends every pool thread and waits until all have ended. The pool must
  // have no work waiting or running.
  void CallAtExit();

 private:
  friend struct ThreadPoolBaseImpl;
  boost::shared_ptr<ThreadPoolBaseImpl> m_impl;
};

class TASKLOOM_API ThreadPool : public ThreadPoolBase {
 public:
  explicit ThreadPool(unsigned int maxThreads = 4);
  // The pool must be idle (after Join, or Purge and Join).
  ~ThreadPool() override;

  void SetMaxThreads(unsigned int maxThreads);    // takes effect at the next scheduling
  virtual unsigned int GetWorkItemCount() const;  // the queue's length
  PolicyAction GetThreadingPolicy() override;
  // Throws std::invalid_argument for an empty pointer.
  void AddWorkItem(const boost::shared_ptr<FutureBase> &item);
  // Drops every queued item without running it.
  void Purge() override;

 protected:
  void DoWork() override;

 private:
  boost::shared_ptr<ThreadPoolImpl> m_poolImpl;
};

class TASKLOOM_API ThreadPoolEx : private boost::noncopyable {
 public:
  ThreadPoolEx();  // one thread
  explicit ThreadPoolEx(unsigned int threads);
  // Discards queued items, lets running ones finish and ends the threads.
  virtual ~ThreadPoolEx();

  void AddWorkItem(const boost::shared_ptr<FutureBase> &item, bool priority);
  void AddWorkItem(const boost::shared_ptr<FutureBase> &item);
  void AddWorkItem(const boost::function<void()> &f);
  // Items of a derived future type (without these, the function-object
  // overload would make such calls ambiguous).
  template <typename T>
  void AddWorkItem(const boost::shared_ptr<T> &item, bool priority) {
    AddWorkItem(boost::shared_ptr<FutureBase>(item), priority);
  }
  template <typename T>
  void AddWorkItem(const boost::shared_ptr<T> &item) {
    AddWorkItem(boost::shared_ptr<FutureBase>(item), false);
  }
  bool HasWorkItem();  // something queued (running items do not count)
  void Reset();        // discards every queued item; running items go on
  void Join();         // returns once nothing is queued or running

 private:
  boost::shared_ptr<ThreadPoolExImpl> m_impl;
};

}  // namespace taskloom_ns
}  // namespace ostra

#endif
