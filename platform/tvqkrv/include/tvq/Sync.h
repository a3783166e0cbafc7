// Mutexes, events and threads of the imaging SDK stand-in, over the standard
// library.
#ifndef TVQ_SYNC_H
#define TVQ_SYNC_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tvqkrv_export.h"

namespace TVQ {

// A recursive process-local mutex.
class TVQKRV_API CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  virtual ~CMutex();

  virtual void Lock();
  virtual bool TryLock();
  virtual void UnLock();
  // Whether some thread holds the mutex (a hint: it may change at once).
  virtual bool IsLocked() const;

 private:
  std::recursive_mutex m_mutex;
  std::atomic<int32_t> m_depth{0};
};

// Holds a CMutex for its scope.
class TVQKRV_API CMutexLock {
 public:
  explicit CMutexLock(CMutex& m) : m_mutex(m) { m_mutex.Lock(); }
  ~CMutexLock() { m_mutex.UnLock(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  CMutex& m_mutex;
};

// An event. Auto-reset (the default): one Wait consumes one Set. Manual
// reset: stays set until Reset.
class TVQKRV_API CEvent {
 public:
  explicit CEvent(bool manualReset = false, bool initiallySet = false)
      : m_manual(manualReset), m_set(initiallySet) {}
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set or timeoutMs pass (monotonic clock);
  // negative waits without limit. True when the event was set.
  bool Wait(int64_t timeoutMs);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_manual;
  bool m_set;
};

// A worker thread whose body is Work. Work loops while Run() says to go on;
// Stop asks it to end and, with wait true, joins it.
class TVQKRV_API CThread : public CMutex {
 public:
  CThread() = default;
  ~CThread() override;

  // Starts the thread; false when it is already running or cannot start.
  virtual bool Spawn();
  // Whether the body should go on (false once Stop was called).
  virtual bool Run() const { return !m_stop.load(std::memory_order_acquire); }
  // Asks the body to end; with wait true joins it. Stopping a thread that
  // never started does nothing. Must not be called from the thread itself
  // with wait true.
  virtual void Stop(bool wait);
  virtual bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  // Whether the calling thread is this object's thread.
  virtual bool AreThread() const;
  // The thread body.
  virtual void Work() = 0;

 private:
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
};

}  // namespace TVQ

#endif
