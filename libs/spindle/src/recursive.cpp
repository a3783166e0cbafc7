// Recursive mutexes, the process-wide thread-unsafe section and the
// thread-safe mode callbacks.
//
// A recursive mutex is a plain mutex ("outer", held by the owning thread
// while it owns the recursive mutex; other lockers wait on it) plus the
// owner's kthr id and level count, which only the owner writes.
#include <new>
#include <utility>
#include <vector>

#include "spindle_internal.h"

namespace spindle {
namespace {

constinit Kthr_Mutex g_recursiveCreationLock = nullptr;
constinit Kthr_RecursiveMutex g_globalSection = nullptr;
constinit Kthr_Mutex g_callbackListLock = nullptr;
// Under g_callbackListLock; grows, never shrinks, lives for the process.
std::vector<std::pair<Kthr_ThreadSafeModeCallback, Kthr_ThreadSafeModeCallback>> *g_callbacks;

// The record behind a cell; lazily made for a 0-cell when create is set.
_kthr_RecursiveMutexStruct *resolve(Kthr_RecursiveMutex *cell, bool create) {
  if (cell == nullptr) return nullptr;
  _kthr_RecursiveMutexStruct *r = loadCell(cell);
  if (r == nullptr) {
    if (!create) return nullptr;
    mutexLock(&g_recursiveCreationLock);
    r = loadCell(cell);
    if (r == nullptr) {
      r = new (std::nothrow) _kthr_RecursiveMutexStruct;
      if (r != nullptr) {
        r->staticFlag = 1;
        storeCell(cell, r);
      }
    }
    mutexUnlock(&g_recursiveCreationLock);
    if (r == nullptr) return nullptr;
  }
  return isNotCreated(r) ? nullptr : r;
}

bool lockRecord(_kthr_RecursiveMutexStruct *r, bool wait) {
  const int32_t me = selfId();
  if (r->owner.load(std::memory_order_relaxed) == me) {
    r->count.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (wait) {
    mutexLock(&r->outer);
  } else if (!mutexTryLock(&r->outer)) {
    return false;
  }
  r->owner.store(me, std::memory_order_relaxed);
  r->count.store(1, std::memory_order_relaxed);
  return true;
}

// The caller's own level count: the count when it owns the mutex, else 0.
int32_t ownLevels(_kthr_RecursiveMutexStruct *r) {
  if (r == nullptr || r->owner.load(std::memory_order_relaxed) != selfId()) return 0;
  return r->count.load(std::memory_order_relaxed);
}

}  // namespace

void runThreadSafeModeCallbacks(bool multi) {
  mutexLock(&g_callbackListLock);
  if (g_callbacks != nullptr) {
    for (const auto &pair : *g_callbacks) {
      const Kthr_ThreadSafeModeCallback cb = multi ? pair.first : pair.second;
      if (cb != nullptr) cb();
    }
  }
  mutexUnlock(&g_callbackListLock);
}

}  // namespace spindle

using namespace spindle;

extern "C" {

int kthr_RecursiveMutexCreate(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  if (cell == nullptr || !isNotCreated(loadCell(cell))) return 0;
  auto *r = new (std::nothrow) _kthr_RecursiveMutexStruct;
  if (r == nullptr) return 0;
  r->outer = KTHR_MUTEX_NOT_CREATED;
  if (!kthr_MutexCreate(&r->outer)) {
    delete r;
    return 0;
  }
  storeCell(cell, r);
  return 1;
}

void kthr_RecursiveMutexDestroy(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  if (r == nullptr || r->staticFlag != 0) return;
  kthr_MutexDestroy(&r->outer);
  delete r;
  storeCell(cell, notCreated<_kthr_RecursiveMutexStruct>());
}

void kthr_RecursiveMutexLock(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  if (_kthr_RecursiveMutexStruct *r = resolve(cell, true)) lockRecord(r, true);
}

int kthr_RecursiveMutexTryLock(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, true);
  return r != nullptr && lockRecord(r, false) ? 1 : 0;
}

void kthr_RecursiveMutexUnlock(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  if (r == nullptr || r->owner.load(std::memory_order_relaxed) != selfId()) return;
  if (r->count.fetch_sub(1, std::memory_order_relaxed) - 1 <= 0) {
    r->owner.store(0, std::memory_order_relaxed);
    mutexUnlock(&r->outer);
  }
}

int kthr_RecursiveMutexIsLockedByThisThread(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  return r != nullptr && r->owner.load(std::memory_order_relaxed) == selfId() ? 1 : 0;
}

int kthr_RecursiveMutexIsLockedDebugOnly(Kthr_RecursiveMutex *cell) {
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  return r == nullptr ? 0 : r->count.load(std::memory_order_relaxed);
}

void kthr_ThreadUnsafeCodeEnter(void) { kthr_RecursiveMutexLock(&g_globalSection); }

void kthr_ThreadUnsafeCodeExit(void) {
  ensureStarted();
  if (ownLevels(resolve(&g_globalSection, false)) == 0) return;
  kthr_RecursiveMutexUnlock(&g_globalSection);
}

int kthr_GlobalRecursiveMutexIsLocked(void) { return kthr_RecursiveMutexIsLockedByThisThread(&g_globalSection); }

void kthr_RegisterThreadSafeModeCallbacks(Kthr_ThreadSafeModeCallback multiThread,
                                          Kthr_ThreadSafeModeCallback singleThread) {
  ensureStarted();
  mutexLock(&g_callbackListLock);
  if (g_callbacks == nullptr) g_callbacks = new std::vector<std::pair<Kthr_ThreadSafeModeCallback, Kthr_ThreadSafeModeCallback>>;
  g_callbacks->emplace_back(multiThread, singleThread);
  mutexUnlock(&g_callbackListLock);
}

}  // extern "C"
