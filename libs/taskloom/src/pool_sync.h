// Small synchronisation pieces of the pools: a short spin lock, a bounded
// spin for work, and the sleeping side of a set of workers.
#ifndef LUMISCA_TASKLOOM_POOL_SYNC_H
#define LUMISCA_TASKLOOM_POOL_SYNC_H

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace ostra {
namespace taskloom_ns {

constexpr size_t kCacheLine = 64;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

inline void FutexWait(std::atomic<uint32_t> &word, uint32_t expected, const timespec *relative) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

inline void FutexWake(std::atomic<uint32_t> &word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Waits longer after each failed attempt on a contended word, up to about
// a hundred microseconds: when many threads want the same word (a producer
// adding tiny items one by one, with every worker waiting for them), those
// that keep losing step aside for a while, and the rest no longer take its
// cache line from each other on every item. Whoever made the attempt fail
// made progress, so the pool as a whole never waits.
class Backoff {
 public:
  void Wait() {
    for (int i = 0; i < m_spins; ++i) CpuRelax();
    if (m_spins < kMaxSpins) m_spins *= 2;
  }
  bool Longest() const { return m_spins == kMaxSpins; }

 private:
  static constexpr int kMaxSpins = 4096;
  int m_spins = 1;
};

// Guards a few pointer moves; never held across anything that can block.
// A waiter backs off between attempts, so that waiters do not take the
// lock's cache line from the holder and from each other, and gives its
// processor away once it has waited long, so that a holder that lost its
// processor (on a busy machine) gets it back soon.
class SpinLock {
 public:
  void lock() {
    Backoff backoff;
    while (m_locked.load(std::memory_order_relaxed) || m_locked.exchange(true, std::memory_order_acquire)) {
      if (backoff.Longest()) {
        sched_yield();
      } else {
        backoff.Wait();
      }
    }
  }
  void unlock() { m_locked.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_locked{false};
};

// How long a worker that ran out of work keeps looking before it sleeps or
// retires: long enough to bridge the gap between two items a producer adds
// in a loop, short enough not to hold a processor that others need.
constexpr std::chrono::microseconds kSearchTime{50};
constexpr int kPausesPerLook = 4;

// Calls tryTake until it answers true or the search time has passed;
// answers whether it took something.
template <typename TryTake>
bool SearchFor(TryTake &&tryTake) {
  if (tryTake()) return true;
  const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
  for (;;) {
    // Looks every few pauses only: each look takes a shared copy of the
    // word that the producer must then take back to announce its next item.
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < kPausesPerLook; ++j) CpuRelax();
      if (tryTake()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Hands the processor to a thread that wants it (the producer, on a
    // busy machine) instead of spinning through its time slice.
    sched_yield();
  }
}

// The idle side of a fixed set of workers. A worker is either busy,
// searching (spinning for work) or asleep. Whoever makes work available
// wakes a sleeper only when nobody is searching; a searcher that takes work
// while more waits wakes one more, so sleepers are woken one by one as long
// as work keeps coming and a steady producer pays no wake-up calls at all.
//
// No work is stranded: a searcher going to sleep leaves the searching count
// before it looks for work a last time, and a producer makes its work
// visible before it reads that count (all sequentially consistent), so
// either the sleeper sees the work or the producer sees no searcher and
// wakes one. A sleeper that was picked to wake is counted as searching from
// that moment, before it actually runs.
//
// Work added while other work still waits needs no call to Notify: the
// waiting work was announced with one, so a worker searches for it or will
// be woken for it, or a busy worker takes it when it finishes; whoever takes
// it sees the new work waiting and wakes one more when nobody else searches.
class Idlers {
 public:
  // Workers begin searching.
  void Join() { m_searching.fetch_add(1); }

  // After work was made visible.
  void Notify() {
    if (m_searching.load() == 0) WakeOne();
  }

  // A searcher took work. Answers nothing; wakes one more when more work
  // waits (moreWork) and nobody else searches.
  template <typename MoreWork>
  void FoundWork(MoreWork &&moreWork) {
    if (m_searching.fetch_sub(1) == 1 && moreWork()) WakeOne();
  }

  // A busy worker looks for work again.
  void StartSearching() { m_searching.fetch_add(1); }

  // Whether a searcher that found nothing at once should spin for work:
  // only while few do, so that a producer slower than its workers is not
  // crowded by all of them (the others sleep and are woken as needed).
  bool MaySpin() const { return m_searching.load(std::memory_order_relaxed) <= kMaxSpinners; }

  // A searcher that found nothing sleeps until woken; it is searching again
  // on return. stop tells that the workers are to end (checked before
  // sleeping; see WakeAll).
  template <typename HasWork, typename Stop>
  void Sleep(HasWork &&hasWork, Stop &&stop) {
    SleepFor(hasWork, stop, -1);
  }

  // The same for at most timeoutNs (when not negative). Answers false when
  // the time passed without a wake-up; the caller is then neither searching
  // nor asleep.
  template <typename HasWork, typename Stop>
  bool SleepFor(HasWork &&hasWork, Stop &&stop, int64_t timeoutNs) {
    m_sleepers.fetch_add(1);
    m_searching.fetch_sub(1);
    if (hasWork() || stop()) WakeOne();  // perhaps itself
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
    for (;;) {
      uint32_t t = m_tokens.load();
      if (t > 0) {
        if (m_tokens.compare_exchange_weak(t, t - 1)) return true;
        continue;
      }
      if (timeoutNs < 0) {
        FutexWait(m_tokens, 0, nullptr);
        continue;
      }
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds(0)) {
        // Leaves the sleepers unless a waker has picked a sleeper meanwhile
        // and counted it searching: then a wake-up is on its way and is
        // taken as this sleeper's.
        int s = m_sleepers.load();
        while (s > 0) {
          if (m_sleepers.compare_exchange_weak(s, s - 1)) return false;
        }
        timeoutNs = -1;
        continue;
      }
      const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec rel{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      FutexWait(m_tokens, 0, &rel);
    }
  }

  // A searcher leaves without sleeping (its thread ends).
  void StopSearching() { m_searching.fetch_sub(1); }

  // Wakes every sleeper, for the end of the pool (after stop became true).
  void WakeAll() {
    for (;;) {
      int s = m_sleepers.load();
      if (s == 0) break;
      if (m_sleepers.compare_exchange_weak(s, 0)) {
        m_searching.fetch_add(s);
        m_tokens.fetch_add(static_cast<uint32_t>(s));
        break;
      }
    }
    FutexWake(m_tokens, INT_MAX);
  }

 private:
  void WakeOne() {
    int s = m_sleepers.load();
    while (s > 0) {
      if (m_sleepers.compare_exchange_weak(s, s - 1)) {
        m_searching.fetch_add(1);
        m_tokens.fetch_add(1);
        FutexWake(m_tokens, 1);
        return;
      }
    }
  }

  static constexpr int kMaxSpinners = 2;
  alignas(kCacheLine) std::atomic<int> m_searching{0};
  alignas(kCacheLine) std::atomic<int> m_sleepers{0};
  std::atomic<uint32_t> m_tokens{0};  // wake-ups handed out, not yet taken
};

}  // namespace taskloom_ns
}  // namespace ostra

#endif
