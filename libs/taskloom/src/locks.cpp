// Taskloom locks over Spindle cells.
#include <climits>
#include <stdexcept>

#include "kthr.h"
#include "taskloom/Locks.h"

namespace ostra {
namespace taskloom_ns {

// Wraps Spindle mutex, recursive mutex and semaphore cells in objects that each own a heap record,
// created in the constructor and freed in the destructor. Mutexes are held through shared handles
// that point into the record, so a handle must go before its mutex does. CountedLock combines a
// semaphore and a mutex so that many holders share one unit and others can wait until none is
// left.
struct Mutex::Record {
  Kthr_Mutex cell = KTHR_MUTEX_NOT_CREATED;
  std::string name;
};

Mutex::Mutex() : Mutex("Unnamed") {}

Mutex::Mutex(const std::string &name) : m_record(new Record) {
  m_record->name = name;
  kthr_MutexCreate(&m_record->cell);
}

Mutex::~Mutex() {
  kthr_MutexDestroy(&m_record->cell);
  delete m_record;
}

boost::shared_ptr<void> Mutex::GetLock() {
  // The guard locks in its constructor and unlocks in its destructor, which
  // runs when the last copy of the handle goes.
  return boost::shared_ptr<void>(new KthrMutex(&m_record->cell));
}

const std::string &Mutex::GetName() const { return m_record->name; }

struct RecursiveMutex::Record {
  Kthr_RecursiveMutex cell = KTHR_RECURSIVE_MUTEX_NOT_CREATED;
  std::string name;
};

RecursiveMutex::RecursiveMutex() : RecursiveMutex("Unnamed") {}

RecursiveMutex::RecursiveMutex(const std::string &name) : m_record(new Record) {
  m_record->name = name;
  kthr_RecursiveMutexCreate(&m_record->cell);
}

RecursiveMutex::~RecursiveMutex() {
  kthr_RecursiveMutexDestroy(&m_record->cell);
  delete m_record;
}

boost::shared_ptr<void> RecursiveMutex::GetLock() {
  // The shared_ptr remembers the guard's real type, so the guard's destructor runs although the
  // handle is void.
  return boost::shared_ptr<void>(new KthrRecursiveMutex(&m_record->cell));
}

const std::string &RecursiveMutex::GetName() const { return m_record->name; }

struct Semaphore::Record {
  Kthr_Semaphore cell = KTHR_SEMAPHORE_NOT_CREATED;
};

Semaphore::Semaphore(unsigned int initialCount) : m_record(new Record) {
  // Checked before the cast: 3000000000 would turn negative as an int32_t.
  if (initialCount > static_cast<unsigned int>(INT_MAX) ||
      !kthr_SemaphoreCreate(&m_record->cell, static_cast<int32_t>(initialCount))) {
    // The destructor doesn't run when a constructor throws, so the record is freed here.
    delete m_record;
    throw std::runtime_error("kthr_SemaphoreCreate failed");
  }
}

Semaphore::~Semaphore() {
  kthr_SemaphoreDestroy(&m_record->cell);
  delete m_record;
}

void Semaphore::Acquire() { kthr_SemaphoreAcquire(&m_record->cell); }

void Semaphore::Release() { kthr_SemaphoreRelease(&m_record->cell); }

// The semaphore's one unit is taken while any holder exists.
struct CountedLock::CountedLockImpl {
  Semaphore semaphore{1};
  Mutex mutex{"CountedLockImpl"};
  // Holds outstanding, guarded by mutex.
  int count = 0;
};

CountedLock::CountedLock() : m_impl(new CountedLockImpl) {}

CountedLock::~CountedLock() {
  try {
    delete m_impl;
  } catch (...) {
  }
}

void CountedLock::Lock(int n) {
  boost::shared_ptr<void> hold = m_impl->mutex.GetLock();
  // Only the step up from 0 takes the unit: Lock(2) then Lock(1) acquires once, and Unlock(3)
  // releases it.
  if (m_impl->count == 0) m_impl->semaphore.Acquire();
  m_impl->count += n;
}

void CountedLock::Unlock(int n) {
  boost::shared_ptr<void> hold = m_impl->mutex.GetLock();
  m_impl->count -= n;
  if (m_impl->count == 0) m_impl->semaphore.Release();
  if (m_impl->count < 0) throw std::runtime_error("CountedLock count < 0");
}

void CountedLock::Wait() {
  // Blocks while holders exist, without taking mutex, so Unlock can still get through.
  m_impl->semaphore.Acquire();
  m_impl->semaphore.Release();
}

}  // namespace taskloom_ns
}  // namespace ostra
