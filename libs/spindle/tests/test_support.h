// Small helpers shared by the Spindle tests.
#ifndef LUMISCA_SPINDLE_TEST_SUPPORT_H
#define LUMISCA_SPINDLE_TEST_SUPPORT_H

#include <atomic>
#include <chrono>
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
// A fresh zero-initialised cell in static storage. Objects made lazily for a
// 0-cell live for the process by design; keeping their cells static keeps
// them reachable, so leak checkers do not report them.
template <typename T>
T &LazyCell() {
  static T cells[256];
  static std::atomic<int> next{0};
  return cells[next.fetch_add(1)];
}

inline void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace spindle_test

#endif
