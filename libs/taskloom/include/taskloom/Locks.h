// Taskloom locks: named mutexes whose lock is a shared handle, a counting
// semaphore and a counted lock, all over Spindle.
#ifndef LUMISCA_TASKLOOM_LOCKS_H
#define LUMISCA_TASKLOOM_LOCKS_H

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "taskloom_export.h"

namespace ostra {
namespace taskloom_ns {

// A process-local, non-recursive mutex with a display name (a label for
// people reading code and diagnostics; no system object is named after it).
class TASKLOOM_API Mutex : private boost::noncopyable {
 public:
  Mutex();  // named "Unnamed"
  explicit Mutex(const std::string &name);
  // The mutex must not be held (no GetLock handle may be alive).
  virtual ~Mutex();

  // Locks the mutex and returns the lock as a shared handle: the mutex stays
  // locked until the last copy is released, on whichever thread that is.
  boost::shared_ptr<void> GetLock();

  const std::string &GetName() const;

 private:
  struct Record;
  Record *m_record;
};

// The same over a recursive mutex: each handle holds one level, and a thread
// may take nested handles.
class TASKLOOM_API RecursiveMutex : private boost::noncopyable {
 public:
  RecursiveMutex();
  explicit RecursiveMutex(const std::string &name);
  virtual ~RecursiveMutex();

  boost::shared_ptr<void> GetLock();

  const std::string &GetName() const;

 private:
  struct Record;
  Record *m_record;
};

// A counting semaphore. Construction throws std::runtime_error
// "kthr_SemaphoreCreate failed" when the semaphore cannot be made (also for
// counts above 2147483647).
class TASKLOOM_API Semaphore : private boost::noncopyable {
 public:
  explicit Semaphore(unsigned int initialCount = 1);
  virtual ~Semaphore();

  void Acquire();  // waits for one unit and takes it
  void Release();  // adds one unit

 private:
  struct Record;
  Record *m_record;
};

// A lock with many holders: Lock(n) adds n holders, Unlock(n) removes them,
// and Wait returns once no holder is left. Holders may unlock on other
// threads.
class TASKLOOM_API CountedLock : private boost::noncopyable {
 public:
  CountedLock();
  virtual ~CountedLock();

  void Lock(int n);
  // Throws std::runtime_error "CountedLock count < 0" when the count drops
  // below zero (the count stays negative).
  void Unlock(int n);
  void Wait();

 private:
  struct CountedLockImpl;
  CountedLockImpl *m_impl;
};

}  // namespace taskloom_ns
}  // namespace ostra

#endif
