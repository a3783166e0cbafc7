// Futex-backed event and semaphore, the clock, and the warning writer.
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

bool futexWait(std::atomic<int32_t> *word, int32_t expected, int64_t timeoutMs) {
  timespec rel{};
  timespec *relp = nullptr;
  if (timeoutMs >= 0) {
    rel.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    rel.tv_nsec = static_cast<long>((timeoutMs % 1000) * 1000000);
    relp = &rel;
  }
  // A relative FUTEX_WAIT time-out is measured on the monotonic clock.
  long r = syscall(SYS_futex, reinterpret_cast<int32_t *>(word), FUTEX_WAIT_PRIVATE, expected, relp, nullptr, 0);
  return !(r == -1 && errno == ETIMEDOUT);
}

void futexWake(std::atomic<int32_t> *word, int count) {
  syscall(SYS_futex, reinterpret_cast<int32_t *>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The sleeper counts let Set and Release skip the system call when nobody
// sleeps. Their increments and the word's changes are sequentially
// consistent, so a sleeper either sees the new word value in the kernel's
// check or is counted by the waker.
void AutoEvent::set() {
  signalled.store(1);
  if (sleepers.load() > 0) futexWake(&signalled, 1);
}

void AutoEvent::wait() {
  while (signalled.exchange(0) == 0) {
    sleepers.fetch_add(1);
    futexWait(&signalled, 0, -1);
    sleepers.fetch_sub(1);
  }
}

bool CountingSemaphore::tryAcquire() {
  int32_t c = count.load(std::memory_order_relaxed);
  while (c > 0) {
    if (count.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  }
  return false;
}

bool CountingSemaphore::acquire(int64_t timeoutMs) {
  if (tryAcquire()) return true;
  const int64_t deadline = timeoutMs >= 0 ? monotonicMs() + timeoutMs : -1;
  for (;;) {
    int64_t remaining = -1;
    if (deadline >= 0) {
      remaining = deadline - monotonicMs();
      if (remaining <= 0) return tryAcquire();
    }
    sleepers.fetch_add(1);
    int32_t c = count.load();
    if (c <= 0) futexWait(&count, c, remaining);
    sleepers.fetch_sub(1);
    if (tryAcquire()) return true;
  }
}

bool CountingSemaphore::release(int32_t n) {
  if (n <= 0) return false;
  int32_t c = count.load(std::memory_order_relaxed);
  do {
    if (c > INT32_MAX - n) return false;
  } while (!count.compare_exchange_weak(c, c + n));
  if (sleepers.load() > 0) futexWake(&count, n);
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
