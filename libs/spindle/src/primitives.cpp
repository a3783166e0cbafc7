// The futex, the counting semaphore, the clock and the warning writer.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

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

constexpr uint64_t kOneSleeper = uint64_t{1} << 32;
constexpr uint64_t kCountMask = 0xFFFFFFFFu;

// The count half is the futex word: the low half of the 64-bit word on
// this little-endian platform.
const void *countAddress(const std::atomic<uint64_t> &word) { return &word; }

}  // namespace

bool CountingSemaphore::tryAcquire() {
  uint64_t v = word.load(std::memory_order_relaxed);
  while ((v & kCountMask) > 0) {
    if (word.compare_exchange_weak(v, v - 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  }
  return false;
}

bool CountingSemaphore::acquire(int64_t timeoutMs) {
  const int64_t deadline = timeoutMs >= 0 ? monotonicMs() + timeoutMs : -1;
  for (;;) {
    if (tryAcquire()) return true;
    int64_t remaining = -1;
    if (deadline >= 0) {
      remaining = deadline - monotonicMs();
      if (remaining <= 0) return tryAcquire();
    }
    // Counted as a sleeper before the kernel checks the count: a release
    // either sees the sleeper in its own exchange or the kernel sees the
    // new unit.
    word.fetch_add(kOneSleeper);
    futexWait(countAddress(word), 0, remaining);
    word.fetch_sub(kOneSleeper);
  }
}

bool CountingSemaphore::release(int32_t n) {
  if (n <= 0) return false;
  uint64_t v = word.load(std::memory_order_relaxed);
  do {
    if ((v & kCountMask) > static_cast<uint64_t>(INT32_MAX - n)) return false;
  } while (!word.compare_exchange_weak(v, v + static_cast<uint64_t>(n), std::memory_order_release,
                                       std::memory_order_relaxed));
  if ((v >> 32) > 0) futexWake(countAddress(word), n);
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
