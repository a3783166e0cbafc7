// Predicate conditions and counting semaphores.
//
// A condition is not bound to a caller's mutex: the waiter hands it a test
// and the signaller a setter, and both run under the condition's own guard,
// so waiters never see the data half changed.
//
// Records: the wake semaphore (one unit lets one waiter re-test), the
// release semaphore (holds the woken threads of a broadcast until the last
// of them is through), the guard, and the gate, which every wait, signal and
// broadcast passes on entry and which a broadcast keeps until it is
// complete, so no new waiter or signal enters a broadcast. waiters,
// releaseCount and broadcast are only touched under the guard.
#include <new>

#include "spindle_internal.h"

struct _kthr_ConditionStruct {
  spindle::CountingSemaphore wake;
  spindle::CountingSemaphore release;
  _kthr_LockStruct guard;
  _kthr_LockStruct gate;
  int32_t waiters = 0;
  int32_t releaseCount = 0;
  int32_t broadcast = 0;
  int32_t staticFlag = 0;
};

struct _kthr_SemaphoreStruct {
  spindle::CountingSemaphore sem;
};

namespace spindle {
namespace {

_kthr_ConditionStruct *newCondition(int32_t staticFlag) {
  auto *c = new (std::nothrow) _kthr_ConditionStruct;
  if (c == nullptr) return nullptr;
  lockInit(&c->guard);
  lockInit(&c->gate);
  c->staticFlag = staticFlag;
  return c;
}

_kthr_ConditionStruct *resolveCondition(Kthr_Condition *cell) {
  if (cell == nullptr) return nullptr;
  _kthr_ConditionStruct *c = loadCell(cell);
  if (c == nullptr) {
    lockAcquire(&g_conditionCreationLock);
    c = loadCell(cell);
    if (c == nullptr) {
      c = newCondition(1);
      if (c != nullptr) storeCell(cell, c);
    }
    lockRelease(&g_conditionCreationLock);
    if (c == nullptr) return nullptr;
  }
  return isNotCreated(c) ? nullptr : c;
}

_kthr_SemaphoreStruct *resolveSemaphore(Kthr_Semaphore *cell) {
  if (cell == nullptr) return nullptr;
  _kthr_SemaphoreStruct *s = loadCell(cell);
  if (s == nullptr) {
    lockAcquire(&g_semaphoreCreationLock);
    s = loadCell(cell);
    if (s == nullptr) {
      s = new (std::nothrow) _kthr_SemaphoreStruct;
      if (s != nullptr) storeCell(cell, s);
    }
    lockRelease(&g_semaphoreCreationLock);
    if (s == nullptr) return nullptr;
  }
  return isNotCreated(s) ? nullptr : s;
}

// Entered with the guard held, right after a waiter took it back; w is the
// waiter count it read before lowering it. During a broadcast every woken
// waiter but the last parks on the release semaphore; the last one lets
// them (and the broadcaster) go.
void afterWake(_kthr_ConditionStruct *c, int32_t w) {
  if (c->broadcast == 0) return;
  if (w != 1) {
    ++c->releaseCount;
    lockRelease(&c->guard);
    c->release.acquire(-1);
    lockAcquire(&c->guard);
  } else {
    const int32_t r = c->releaseCount;
    c->releaseCount = 0;
    c->broadcast = 0;
    if (r > 0) c->release.release(r);
  }
}

void enter(_kthr_ConditionStruct *c) {
  lockAcquire(&c->gate);
  lockAcquire(&c->guard);
  lockRelease(&c->gate);
}

}  // namespace
}  // namespace spindle

using namespace spindle;

extern "C" {

int kthr_ConditionCreate(Kthr_Condition *cell) {
  ensureStarted();
  if (cell == nullptr || !isNotCreated(loadCell(cell))) return 0;
  _kthr_ConditionStruct *c = newCondition(0);
  if (c == nullptr) return 0;
  storeCell(cell, c);
  return 1;
}

void kthr_ConditionDestroy(Kthr_Condition *cell) {
  ensureStarted();
  if (cell == nullptr) return;
  _kthr_ConditionStruct *c = loadCell(cell);
  if (c == nullptr || isNotCreated(c) || c->staticFlag != 0) return;
  delete c;
  storeCell(cell, notCreated<_kthr_ConditionStruct>());
}

void kthr_ConditionWait(Kthr_Condition *cell, Kthr_ConditionTestFunc test, void *data) {
  ensureStarted();
  _kthr_ConditionStruct *c = resolveCondition(cell);
  if (c == nullptr || test == nullptr) return;
  enter(c);
  while (!test(data)) {
    ++c->waiters;
    lockRelease(&c->guard);
    c->wake.acquire(-1);
    lockAcquire(&c->guard);
    const int32_t w = c->waiters--;
    afterWake(c, w);
  }
  lockRelease(&c->guard);
}

int kthr_ConditionTimedWait(Kthr_Condition *cell, Kthr_ConditionTestFunc test, void *data, uint32_t timeoutMs) {
  const int64_t start = monotonicMs();
  ensureStarted();
  _kthr_ConditionStruct *c = resolveCondition(cell);
  if (test == nullptr) return 1;
  if (c == nullptr) return 0;
  enter(c);
  while (!test(data)) {
    const int64_t elapsed = monotonicMs() - start;
    if (elapsed >= static_cast<int64_t>(timeoutMs)) {
      lockRelease(&c->guard);
      return 0;
    }
    ++c->waiters;
    lockRelease(&c->guard);
    const bool woken = c->wake.acquire(static_cast<int64_t>(timeoutMs) - elapsed);
    lockAcquire(&c->guard);
    const int32_t w = c->waiters--;
    afterWake(c, w);
    if (!woken) {
      lockRelease(&c->guard);
      return 0;
    }
  }
  lockRelease(&c->guard);
  return 1;
}

int kthr_ConditionTestNoWait(Kthr_Condition *cell, Kthr_ConditionTestFunc test, void *data) {
  ensureStarted();
  _kthr_ConditionStruct *c = resolveCondition(cell);
  if (test == nullptr) return 1;
  if (c == nullptr) return 0;
  lockAcquire(&c->guard);
  const int result = test(data) ? 1 : 0;
  lockRelease(&c->guard);
  return result;
}

void kthr_ConditionSignal(Kthr_Condition *cell, Kthr_ConditionSetFunc setter, void *data) {
  ensureStarted();
  _kthr_ConditionStruct *c = resolveCondition(cell);
  if (c == nullptr) return;
  enter(c);
  if (setter != nullptr) setter(data);
  if (c->waiters > 0) c->wake.release(1);
  lockRelease(&c->guard);
}

void kthr_ConditionBroadcast(Kthr_Condition *cell, Kthr_ConditionSetFunc setter, void *data) {
  ensureStarted();
  _kthr_ConditionStruct *c = resolveCondition(cell);
  if (c == nullptr) return;
  lockAcquire(&c->gate);
  lockAcquire(&c->guard);
  if (setter != nullptr) setter(data);
  const int32_t n = c->waiters;
  if (n <= 0) {
    lockRelease(&c->guard);
  } else {
    ++c->releaseCount;
    c->broadcast = 1;
    c->wake.release(n);
    lockRelease(&c->guard);
    c->release.acquire(-1);
  }
  lockRelease(&c->gate);
}

int kthr_ConditionBooleanTestFunc(void *intPointer) { return *static_cast<int *>(intPointer); }

void kthr_ConditionBooleanSetFunc(void *intPointer) { *static_cast<int *>(intPointer) = 1; }

int kthr_SemaphoreCreate(Kthr_Semaphore *cell, int32_t initialCount) {
  ensureStarted();
  if (cell == nullptr || !isNotCreated(loadCell(cell)) || initialCount < 0) return 0;
  auto *s = new (std::nothrow) _kthr_SemaphoreStruct{spindle::CountingSemaphore(initialCount)};
  if (s == nullptr) return 0;
  storeCell(cell, s);
  return 1;
}

void kthr_SemaphoreDestroy(Kthr_Semaphore *cell) {
  ensureStarted();
  if (cell == nullptr) return;
  _kthr_SemaphoreStruct *s = loadCell(cell);
  if (s == nullptr || isNotCreated(s)) return;
  delete s;
  storeCell(cell, notCreated<_kthr_SemaphoreStruct>());
}

void kthr_SemaphoreAcquire(Kthr_Semaphore *cell) {
  ensureStarted();
  if (_kthr_SemaphoreStruct *s = resolveSemaphore(cell)) s->sem.acquire(-1);
}

int kthr_SemaphoreTryAcquire(Kthr_Semaphore *cell) {
  ensureStarted();
  _kthr_SemaphoreStruct *s = resolveSemaphore(cell);
  return s != nullptr && s->sem.tryAcquire() ? 1 : 0;
}

void kthr_SemaphoreRelease(Kthr_Semaphore *cell) {
  ensureStarted();
  if (_kthr_SemaphoreStruct *s = resolveSemaphore(cell)) s->sem.release(1);
}

}  // extern "C"
