// Start-up, the lock primitive and the mutex cells.
//
// The lock primitive spins on its word (no pause, no queue, no fairness:
// whichever thread sees it free first wins), then marks the word as having
// sleepers and sleeps on it; a release that finds the mark wakes one
// sleeper, which competes for the word again. An uncontended lock or unlock
// is one interlocked operation and costs no system call.
//
// Lazy creation: the first test of a 0-cell is an acquire load made without
// any lock; only when it sees 0 does the caller take the creation lock and
// test again, and the new record is published with a release store, so a
// thread that sees the address also sees a complete record.
#include <mutex>
#include <new>
#include <thread>

#include "spindle_internal.h"

namespace spindle {
namespace {

std::once_flag g_startOnce;
constinit std::atomic<int> g_processorCount{1};
constinit std::atomic<int32_t> g_spinCount{1};

}  // namespace

constinit std::atomic<bool> g_started{false};

// The creation locks are constant-initialised free lock records, usable
// before the start-up has given them their spin count.
constinit _kthr_LockStruct g_mutexCreationLock;
constinit _kthr_LockStruct g_conditionCreationLock;
constinit _kthr_LockStruct g_semaphoreCreationLock;

namespace {

void startUp() {
  unsigned n = std::thread::hardware_concurrency();
  const int count = n == 0 ? 1 : static_cast<int>(n);
  g_processorCount.store(count, std::memory_order_relaxed);
  g_spinCount.store(count > 1 ? 100 : 1, std::memory_order_relaxed);
  lockInit(&g_mutexCreationLock);
  lockInit(&g_conditionCreationLock);
  lockInit(&g_semaphoreCreationLock);
  registerStartupThread();
  g_started.store(true, std::memory_order_release);
}

}  // namespace

int processorCount() { return g_processorCount.load(std::memory_order_relaxed); }
int32_t spinCount() { return g_spinCount.load(std::memory_order_relaxed); }

void runStartUp() { std::call_once(g_startOnce, startUp); }

void lockInit(_kthr_LockStruct *lock) {
  lock->lockWord.store(1, std::memory_order_relaxed);
  lock->spinCount = spinCount();
}

void lockAcquireContended(_kthr_LockStruct *lock) {
  // The inline lockAcquire made the first of the spins.
  for (int32_t i = 1; i < lock->spinCount; ++i) {
    int32_t expected = 1;
    if (lock->lockWord.load(std::memory_order_relaxed) == 1 &&
        lock->lockWord.compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  while (lock->lockWord.exchange(-1, std::memory_order_acquire) != 1) futexWait(&lock->lockWord, -1, -1);
}

namespace {

_kthr_MutexStruct *newMutex(int32_t staticFlag) {
  auto *m = new (std::nothrow) _kthr_MutexStruct;
  if (m == nullptr) return nullptr;
  m->staticFlag = staticFlag;
  lockInit(&m->lock);
  return m;
}

// The mutex behind a cell, made first for a 0-cell; null for a 1-cell (or
// when memory ran out).
_kthr_MutexStruct *resolve(Kthr_Mutex *cell) {
  _kthr_MutexStruct *m = loadCell(cell);
  if (m == nullptr) {
    lockAcquire(&g_mutexCreationLock);
    m = loadCell(cell);
    if (m == nullptr) {
      m = newMutex(1);
      if (m != nullptr) storeCell(cell, m);
    }
    lockRelease(&g_mutexCreationLock);
    if (m == nullptr) return nullptr;
  }
  return isNotCreated(m) ? nullptr : m;
}

}  // namespace

void mutexLock(Kthr_Mutex *cell) {
  if (_kthr_MutexStruct *m = resolve(cell)) lockAcquire(&m->lock);
}

void mutexUnlock(Kthr_Mutex *cell) {
  if (_kthr_MutexStruct *m = resolve(cell)) lockRelease(&m->lock);
}

bool mutexTryLock(Kthr_Mutex *cell) {
  _kthr_MutexStruct *m = resolve(cell);
  return m != nullptr && lockTryAcquire(&m->lock);
}

}  // namespace spindle

using namespace spindle;

extern "C" {

int kthr_MutexCreate(Kthr_Mutex *cell) {
  ensureStarted();
  if (cell == nullptr || !isNotCreated(loadCell(cell))) return 0;
  _kthr_MutexStruct *m = newMutex(0);
  if (m == nullptr) return 0;
  storeCell(cell, m);
  return 1;
}

void kthr_MutexDestroy(Kthr_Mutex *cell) {
  ensureStarted();
  if (cell == nullptr) return;
  _kthr_MutexStruct *m = loadCell(cell);
  if (m == nullptr || isNotCreated(m) || m->staticFlag != 0) return;
  delete m;
  storeCell(cell, notCreated<_kthr_MutexStruct>());
}

void kthr_MutexLock(Kthr_Mutex *cell) {
  ensureStarted();
  mutexLock(cell);
}

int kthr_MutexTryLock(Kthr_Mutex *cell) {
  ensureStarted();
  return mutexTryLock(cell) ? 1 : 0;
}

void kthr_MutexUnlock(Kthr_Mutex *cell) {
  ensureStarted();
  mutexUnlock(cell);
}

int kthr_ThreadSafetyModeQuery(void) { return 1; }

}  // extern "C"
