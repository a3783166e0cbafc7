// Small helpers shared by the Spindle tests.
#ifndef LUMISCA_SPINDLE_TEST_SUPPORT_H
#define LUMISCA_SPINDLE_TEST_SUPPORT_H

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "kthr.h"

namespace spindle_test {

// The kthr id the main thread got on its first call, made before any test.
extern int g_mainThreadId;

// A one-shot gate: threads wait until it is opened.
struct Gate {
  std::atomic<int> open{0};
  void Open() {
    open.store(1);
    open.notify_all();
  }
  void Wait() {
    while (open.load() == 0) open.wait(0);
  }
};

// Gives another thread time to reach a blocking call. Used only where a
// fault would show as a missing wait; a slow machine can then only hide a
// fault, never fail a sound build.
// A fresh zero-initialised cell that lives for the process. Objects made
// lazily for a 0-cell live for the process by design; the cells stay
// reachable from a never-freed list (a deque does not move its elements),
// so leak checkers do not report them, and any number of tests and
// repeats each get a cell of their own.
template <typename T>
T &LazyCell() {
  static std::mutex *mutex = new std::mutex;
  static std::deque<T> *cells = new std::deque<T>;
  std::lock_guard<std::mutex> lock(*mutex);
  return cells->emplace_back(T{});
}

inline void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace spindle_test

#endif
