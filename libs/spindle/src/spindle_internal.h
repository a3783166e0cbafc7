// Internal records and helpers of the Spindle library.
//
// A lock that
// another thread may release cannot live on std::mutex (a cross-thread
// unlock is undefined there), so every lock of the library is the
// spin-then-wait lock record below. Happens-before between threads always
// comes from the atomic operations; the futex only puts a thread to sleep.
#ifndef LUMISCA_SPINDLE_INTERNAL_H
#define LUMISCA_SPINDLE_INTERNAL_H

#include <atomic>
#include <cstdint>

#include "kthr.h"

namespace spindle {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "futex words must be plain 32-bit atomics");

// Sleeps while the 32-bit word at address == expected; timeoutMs < 0 waits
// without time-out. Returns false when the time-out ran out. Spurious
// returns are allowed. Waking an address whose memory was freed meanwhile
// is harmless: at worst another sleeper re-checks its word.
bool futexWait(const void *address, int32_t expected, int64_t timeoutMs);
void futexWake(const void *address, int count);

// Milliseconds of the monotonic clock (64 bits: it never wraps).
int64_t monotonicMs();

// A counting semaphore with at most INT32_MAX units. One 64-bit word holds
// the count (the futex word) and the numbers of spinning and sleeping
// acquirers, so a release learns from its own atomic operation whom to wake
// and touches nothing of the semaphore afterwards but the futex address. A
// thread woken by the last release may therefore destroy the semaphore at
// once.
struct CountingSemaphore {
  std::atomic<uint64_t> word{0};
  explicit CountingSemaphore(int32_t initial = 0) : word(static_cast<uint32_t>(initial)) {}
  // Takes a unit; timeoutMs < 0 waits forever. False on time-out.
  bool acquire(int64_t timeoutMs);
  bool tryAcquire();
  // Adds n units; false (and nothing added) when that would pass the limit.
  bool release(int32_t n);
};

}  // namespace spindle

// The lock primitive: one interlocked word, 1 free, 0 held, -1 held with
// possible sleepers. An acquirer spins on the word first, then marks it -1
// and sleeps on it; a release that finds -1 wakes one sleeper, which
// competes for the word again. No owner: any thread may release it. A
// release touches the record only through its one exchange (plus the futex
// address), so a thread that takes the lock right after may free it.
struct _kthr_LockStruct {
  std::atomic<int32_t> lockWord{1};
  int32_t spinCount = 1;
};

struct _kthr_MutexStruct {
  int32_t staticFlag;  // 1: made lazily for a 0-cell, never freed
  _kthr_LockStruct lock;
};

// A recursive mutex: the lock record "outer" is held by the owning thread
// for as long as it owns the recursive mutex; it is part of the record, so
// taking it needs no cell of its own to be looked up (or made). Owner and
// count are atomics written only by the owning thread (the owner field by
// the thread that takes or gives up outer), so a thread reading the owner
// sees its own id only when it owns the mutex, and no second lock is needed
// around them. Having a single writer, the count is changed by a plain load
// and store rather than a read-modify-write.
struct _kthr_RecursiveMutexStruct {
  _kthr_LockStruct outer;
  std::atomic<int32_t> owner{0};  // kthr id of the owner, 0 = none
  std::atomic<int32_t> count{0};  // levels held by the owner
  int32_t staticFlag = 0;
};

namespace spindle {

// The processor count and the spin count derived from it (1 on a single
// processor, 100 otherwise). Valid after start-up; 1 before.
int processorCount();
int32_t spinCount();

// Guard the lazy creation of conditions and semaphores.
extern _kthr_LockStruct g_conditionCreationLock;
extern _kthr_LockStruct g_semaphoreCreationLock;

void lockInit(_kthr_LockStruct *lock);
// The waiting part of lockAcquire: the spins after the first attempt, then
// the sleeps.
void lockAcquireContended(_kthr_LockStruct *lock);

// The uncontended path of the lock primitive is inline: one interlocked
// operation and no call.
inline bool lockTryAcquire(_kthr_LockStruct *lock) {
  int32_t expected = 1;
  return lock->lockWord.compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

inline void lockAcquire(_kthr_LockStruct *lock) {
  // The first of the spins: a look at the word, then one attempt.
  if (lock->lockWord.load(std::memory_order_relaxed) == 1 && lockTryAcquire(lock)) [[likely]]
    return;
  lockAcquireContended(lock);
}

inline void lockRelease(_kthr_LockStruct *lock) {
  if (lock->lockWord.exchange(1, std::memory_order_release) == -1) [[unlikely]]
    futexWake(&lock->lockWord, 1);
}

// Set (with release order) once the start-up has run.
extern std::atomic<bool> g_started;
void runStartUp();

// Runs the library's start-up once; every entry point that needs it calls
// this first. Internal functions never call it, so the start-up may use them.
inline void ensureStarted() {
  if (!g_started.load(std::memory_order_acquire)) [[unlikely]]
    runStartUp();
}

// Mutex cell operations without the start-up check, for the library's own
// 0-cells (usable before and during start-up).
void mutexLock(Kthr_Mutex *cell);
void mutexUnlock(Kthr_Mutex *cell);
bool mutexTryLock(Kthr_Mutex *cell);

// Reads a cell with acquire order: a lazily created object published by
// another thread is seen complete.
template <typename T>
T *loadCell(T **cell) {
  return std::atomic_ref<T *>(*cell).load(std::memory_order_acquire);
}
template <typename T>
void storeCell(T **cell, T *value) {
  std::atomic_ref<T *>(*cell).store(value, std::memory_order_release);
}
template <typename T>
bool isNotCreated(T *value) {
  return reinterpret_cast<intptr_t>(value) == 1;
}
template <typename T>
T *notCreated() {
  return reinterpret_cast<T *>(intptr_t{1});
}

// Thread registry hooks used by start-up and the recursive mutexes.
void registerStartupThread();

// The calling thread's kthr id, 0 while it has none. The library is loaded
// with the program (or early enough for the static TLS reserve), so the
// initial-exec model makes a read one instruction, not a __tls_get_addr call.
extern constinit thread_local int t_selfId __attribute__((tls_model("initial-exec")));

// Registers the calling thread (it has no id yet) and returns its new id.
int registerSelf();

// The calling thread's kthr id; a thread without one is registered first.
inline int selfId() {
  const int id = t_selfId;
  if (id != 0) [[likely]]
    return id;
  return registerSelf();
}

// Runs the registered thread-safe mode callbacks (multi or single). The
// caller holds the registry lock.
void runThreadSafeModeCallbacks(bool multi);

// Writes "WARNING in <function>:  <message>" to standard error.
void warn(const char *function, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace spindle

#endif  // LUMISCA_SPINDLE_INTERNAL_H
