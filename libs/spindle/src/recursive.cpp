// Recursive mutexes, the process-wide thread-unsafe section and the
// thread-safe mode callbacks.
//
// A recursive mutex is a lock record ("outer", held by the owning thread
// while it owns the recursive mutex; other lockers wait on it) plus the
// owner's kthr id and level count, which only the owner writes. The
// uncontended paths (a first lock, a re-entry, an unlock) make no call:
// the cell is read once, the caller's id is one thread-local read, and
// the only interlocked operations are the one that takes outer and the one
// that gives it back.
#include <cstdint>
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

// Makes the record of a 0-cell (under the creation lock, testing the cell
// again there); null when memory ran out.
[[gnu::noinline]] _kthr_RecursiveMutexStruct *makeLazily(Kthr_RecursiveMutex *cell) {
  mutexLock(&g_recursiveCreationLock);
  _kthr_RecursiveMutexStruct *r = loadCell(cell);
  if (r == nullptr) {
    r = new (std::nothrow) _kthr_RecursiveMutexStruct;
    if (r != nullptr) {
      lockInit(&r->outer);
      r->staticFlag = 1;
      storeCell(cell, r);
    }
  }
  mutexUnlock(&g_recursiveCreationLock);
  if (r == nullptr) return nullptr;
  return isNotCreated(r) ? nullptr : r;
}

// The record behind a cell; lazily made for a 0-cell when create is set.
inline _kthr_RecursiveMutexStruct *resolve(Kthr_RecursiveMutex *cell, bool create) {
  if (cell == nullptr) return nullptr;
  _kthr_RecursiveMutexStruct *r = loadCell(cell);
  if (r == nullptr) [[unlikely]]
    return create ? makeLazily(cell) : nullptr;
  return isNotCreated(r) ? nullptr : r;
}

// Level counts wrap like the atomic read-modify-writes they replace.
inline int32_t plusLevels(int32_t count, int32_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(n));
}

inline bool lockRecord(_kthr_RecursiveMutexStruct *r, bool wait) {
  const int32_t me = selfId();
  if (r->owner.load(std::memory_order_relaxed) == me) {
    // Re-entry by the owner: only the owner writes the count.
    r->count.store(plusLevels(r->count.load(std::memory_order_relaxed), 1), std::memory_order_relaxed);
    return true;
  }
  if (wait) {
    lockAcquire(&r->outer);
  } else if (!lockTryAcquire(&r->outer)) {
    return false;
  }
  r->owner.store(me, std::memory_order_relaxed);
  r->count.store(1, std::memory_order_relaxed);
  return true;
}

// Gives up one of the levels of thread me; a thread that does not own the
// mutex changes nothing.
inline void unlockAs(_kthr_RecursiveMutexStruct *r, int32_t me) {
  if (r->owner.load(std::memory_order_relaxed) != me) return;
  const int32_t left = plusLevels(r->count.load(std::memory_order_relaxed), -1);
  r->count.store(left, std::memory_order_relaxed);
  if (left <= 0) {
    r->owner.store(0, std::memory_order_relaxed);
    lockRelease(&r->outer);
  }
}

// The caller gives up one level; a null record changes nothing.
inline void unlockRecord(_kthr_RecursiveMutexStruct *r) {
  if (r != nullptr) unlockAs(r, selfId());
}

// The general lock and unlock: the start-up, a record made on first use, a
// thread that gets its id, a wait for another owner.
[[gnu::noinline]] void lockGeneral(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  if (_kthr_RecursiveMutexStruct *r = resolve(cell, true)) lockRecord(r, true);
}

[[gnu::noinline]] void unlockGeneral(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  unlockRecord(resolve(cell, false));
}

// The record of a cell when nothing is left to set up: the library has
// started, the cell holds a record and the caller has its id (in me). Null
// otherwise, and the general path runs.
inline _kthr_RecursiveMutexStruct *readyRecord(Kthr_RecursiveMutex *cell, int32_t &me) {
  if (!g_started.load(std::memory_order_acquire) || cell == nullptr) return nullptr;
  _kthr_RecursiveMutexStruct *r = loadCell(cell);
  me = t_selfId;
  if (reinterpret_cast<uintptr_t>(r) <= 1 || me == 0) return nullptr;
  return r;
}

// Lock and unlock without a call on their uncontended paths (a re-entry,
// a free mutex, an unlock), handing everything else to the general path.
// A first attempt that fails here is just one more of the general path's
// spins.
inline void lockFast(Kthr_RecursiveMutex *cell) {
  int32_t me = 0;
  if (_kthr_RecursiveMutexStruct *r = readyRecord(cell, me)) [[likely]] {
    if (r->owner.load(std::memory_order_relaxed) == me) {
      r->count.store(plusLevels(r->count.load(std::memory_order_relaxed), 1), std::memory_order_relaxed);
      return;
    }
    if (r->outer.lockWord.load(std::memory_order_relaxed) == 1 && lockTryAcquire(&r->outer)) [[likely]] {
      r->owner.store(me, std::memory_order_relaxed);
      r->count.store(1, std::memory_order_relaxed);
      return;
    }
  }
  lockGeneral(cell);
}

inline void unlockFast(Kthr_RecursiveMutex *cell) {
  int32_t me = 0;
  if (_kthr_RecursiveMutexStruct *r = readyRecord(cell, me)) [[likely]] {
    unlockAs(r, me);
    return;
  }
  unlockGeneral(cell);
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
  lockInit(&r->outer);
  storeCell(cell, r);
  return 1;
}

void kthr_RecursiveMutexDestroy(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  if (r == nullptr || r->staticFlag != 0) return;
  delete r;
  storeCell(cell, notCreated<_kthr_RecursiveMutexStruct>());
}

void kthr_RecursiveMutexLock(Kthr_RecursiveMutex *cell) { lockFast(cell); }

int kthr_RecursiveMutexTryLock(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, true);
  return r != nullptr && lockRecord(r, false) ? 1 : 0;
}

void kthr_RecursiveMutexUnlock(Kthr_RecursiveMutex *cell) { unlockFast(cell); }

int kthr_RecursiveMutexIsLockedByThisThread(Kthr_RecursiveMutex *cell) {
  ensureStarted();
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  return r != nullptr && r->owner.load(std::memory_order_relaxed) == selfId() ? 1 : 0;
}

int kthr_RecursiveMutexIsLockedDebugOnly(Kthr_RecursiveMutex *cell) {
  _kthr_RecursiveMutexStruct *r = resolve(cell, false);
  return r == nullptr ? 0 : r->count.load(std::memory_order_relaxed);
}

void kthr_ThreadUnsafeCodeEnter(void) { lockFast(&g_globalSection); }

// A thread that holds no level leaves nothing: the unlock checks the owner.
void kthr_ThreadUnsafeCodeExit(void) { unlockFast(&g_globalSection); }

int kthr_GlobalRecursiveMutexIsLocked(void) { return kthr_RecursiveMutexIsLockedByThisThread(&g_globalSection); }

void kthr_RegisterThreadSafeModeCallbacks(Kthr_ThreadSafeModeCallback multiThread,
                                          Kthr_ThreadSafeModeCallback singleThread) {
  ensureStarted();
  mutexLock(&g_callbackListLock);
  if (g_callbacks == nullptr)
    g_callbacks = new std::vector<std::pair<Kthr_ThreadSafeModeCallback, Kthr_ThreadSafeModeCallback>>;
  g_callbacks->emplace_back(multiThread, singleThread);
  mutexUnlock(&g_callbackListLock);
}

}  // extern "C"
