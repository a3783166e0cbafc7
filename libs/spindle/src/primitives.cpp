// The futex, the counting semaphore, the clock and the warning writer.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "spindle_internal.h"

namespace spindle {

bool futexWait(const void *address, int32_t expected, int64_t timeoutMs) {
  timespec rel{};
  timespec *relp = nullptr;
  if (timeoutMs >= 0) {
    rel.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    rel.tv_nsec = static_cast<long>((timeoutMs % 1000) * 1000000);
    relp = &rel;
  }
  // A relative FUTEX_WAIT time-out is measured on the monotonic clock.
  long r = syscall(SYS_futex, address, FUTEX_WAIT_PRIVATE, expected, relp, nullptr, 0);
  return !(r == -1 && errno == ETIMEDOUT);
}

void futexWake(const void *address, int count) {
  syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// The semaphore word: count in bits 0-31 (the futex word, the low half on
// this little-endian platform), sleepers in bits 32-47, spinners in 48-63.
constexpr uint64_t kCountMask = 0xFFFFFFFFu;
constexpr uint64_t kOneSleeper = uint64_t{1} << 32;
constexpr uint64_t kOneSpinner = uint64_t{1} << 48;
constexpr int kAcquireSpins = 2000;

uint64_t countOf(uint64_t v) { return v & kCountMask; }
uint64_t sleepersOf(uint64_t v) { return (v >> 32) & 0xFFFFu; }
uint64_t spinnersOf(uint64_t v) { return v >> 48; }

const void *countAddress(const std::atomic<uint64_t> &word) { return &word; }

}  // namespace

// Takes a unit and, in the same atomic step, drops the caller's entry from
// the counts (extra is kOneSpinner, kOneSleeper or 0). A spinner that had
// taken its unit but still counted as a spinner would make a release think
// the unit it adds is claimed, and a sleeper would never be woken for it.
static bool takeUnit(std::atomic<uint64_t> &word, uint64_t extra) {
  uint64_t v = word.load(std::memory_order_relaxed);
  while (countOf(v) > 0) {
    if (word.compare_exchange_weak(v, v - 1 - extra, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  }
  return false;
}

bool CountingSemaphore::tryAcquire() { return takeUnit(word, 0); }

// A unit often arrives within microseconds (a producer feeding workers), so
// an acquirer first looks for one for a moment as a counted spinner, then
// sleeps as a counted sleeper. Every change of the counts is one atomic
// operation on the word, so a release sees a consistent picture: the
// spinners will each take a unit or look at the count again before they
// sleep, and only units beyond them need a sleeper woken.
bool CountingSemaphore::acquire(int64_t timeoutMs) {
  if (tryAcquire()) return true;
  if (timeoutMs == 0) return false;
  word.fetch_add(kOneSpinner);
  for (int i = 0; i < kAcquireSpins; ++i) {
    if (countOf(word.load(std::memory_order_relaxed)) > 0 && takeUnit(word, kOneSpinner)) return true;
    __builtin_ia32_pause();
  }
  word.fetch_add(kOneSleeper - kOneSpinner);
  const int64_t deadline = timeoutMs >= 0 ? monotonicMs() + timeoutMs : -1;
  for (;;) {
    if (takeUnit(word, kOneSleeper)) return true;
    int64_t remaining = -1;
    if (deadline >= 0) {
      remaining = deadline - monotonicMs();
      if (remaining <= 0) {
        word.fetch_sub(kOneSleeper);
        return tryAcquire();
      }
    }
    futexWait(countAddress(word), 0, remaining);
  }
}

bool CountingSemaphore::release(int32_t n) {
  if (n <= 0) return false;
  uint64_t v = word.load(std::memory_order_relaxed);
  do {
    if (countOf(v) > static_cast<uint64_t>(INT32_MAX - n)) return false;
  } while (!word.compare_exchange_weak(v, v + static_cast<uint64_t>(n), std::memory_order_release,
                                       std::memory_order_relaxed));
  // Only v (the word before the release) is looked at from here on: a woken
  // thread may free the semaphore at once.
  const uint64_t sleepers = sleepersOf(v);
  if (sleepers > 0) {
    const int64_t unclaimed =
        static_cast<int64_t>(countOf(v) + static_cast<uint64_t>(n)) - static_cast<int64_t>(spinnersOf(v));
    if (unclaimed > 0)
      futexWake(countAddress(word), static_cast<int>(std::min(unclaimed, static_cast<int64_t>(sleepers))));
  }
  return true;
}

void warn(const char *function, const char *format, ...) {
  // Each part is cut to 256 characters, as the message box did.
  char message[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  char name[256];
  snprintf(name, sizeof name, "%s", function);
  fprintf(stderr, "WARNING in %s:  %s\n", name, message);
  fflush(stderr);
}

}  // namespace spindle
