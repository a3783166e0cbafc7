// Spindle locks against their standard-library peers, side by side.
//   Mutex:          lock/unlock with a tiny critical section, 1 to 16 threads
//   RecursiveMutex: a nested lock of depth two, one thread; one level
//   ThreadUnsafeSection: enter and leave the process-wide section, fresh
//                   (the outermost level) and as a re-entry by its holder;
//                   the peer is a std::recursive_mutex doing the same
//   Semaphore:      release then acquire, one thread
#include <benchmark/benchmark.h>

#include <mutex>
#include <semaphore>

#include "kthr.h"

namespace {

Kthr_Mutex g_spindleMutex = nullptr;
std::mutex g_stdMutex;
long g_counter = 0;

void MutexOurs(benchmark::State &state) {
  for (auto _ : state) {
    kthr_MutexLock(&g_spindleMutex);
    benchmark::DoNotOptimize(++g_counter);
    kthr_MutexUnlock(&g_spindleMutex);
  }
}

void MutexPeer(benchmark::State &state) {
  for (auto _ : state) {
    g_stdMutex.lock();
    benchmark::DoNotOptimize(++g_counter);
    g_stdMutex.unlock();
  }
}

BENCHMARK(MutexOurs)->Name("Mutex/ours")->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(MutexPeer)->Name("Mutex/peer")->ThreadRange(1, 16)->UseRealTime();

void RecursiveOurs(benchmark::State &state) {
  static Kthr_RecursiveMutex cell = nullptr;
  for (auto _ : state) {
    kthr_RecursiveMutexLock(&cell);
    kthr_RecursiveMutexLock(&cell);
    benchmark::DoNotOptimize(++g_counter);
    kthr_RecursiveMutexUnlock(&cell);
    kthr_RecursiveMutexUnlock(&cell);
  }
}

void RecursivePeer(benchmark::State &state) {
  static std::recursive_mutex m;
  for (auto _ : state) {
    m.lock();
    m.lock();
    benchmark::DoNotOptimize(++g_counter);
    m.unlock();
    m.unlock();
  }
}

BENCHMARK(RecursiveOurs)->Name("RecursiveMutex/ours");
BENCHMARK(RecursivePeer)->Name("RecursiveMutex/peer");

void RecursiveOneLevelOurs(benchmark::State &state) {
  static Kthr_RecursiveMutex cell = nullptr;
  for (auto _ : state) {
    kthr_RecursiveMutexLock(&cell);
    benchmark::DoNotOptimize(++g_counter);
    kthr_RecursiveMutexUnlock(&cell);
  }
}

void RecursiveOneLevelPeer(benchmark::State &state) {
  static std::recursive_mutex m;
  for (auto _ : state) {
    m.lock();
    benchmark::DoNotOptimize(++g_counter);
    m.unlock();
  }
}

BENCHMARK(RecursiveOneLevelOurs)->Name("RecursiveMutex/one-level/ours");
BENCHMARK(RecursiveOneLevelPeer)->Name("RecursiveMutex/one-level/peer");

std::recursive_mutex g_sectionPeer;

void SectionEnterLeaveOurs(benchmark::State &state) {
  for (auto _ : state) {
    kthr_ThreadUnsafeCodeEnter();
    benchmark::DoNotOptimize(++g_counter);
    kthr_ThreadUnsafeCodeExit();
  }
}

void SectionEnterLeavePeer(benchmark::State &state) {
  for (auto _ : state) {
    g_sectionPeer.lock();
    benchmark::DoNotOptimize(++g_counter);
    g_sectionPeer.unlock();
  }
}

// The section is held for the whole run; each iteration adds a level and
// gives it back.
void SectionReenterOurs(benchmark::State &state) {
  kthr_ThreadUnsafeCodeEnter();
  for (auto _ : state) {
    kthr_ThreadUnsafeCodeEnter();
    benchmark::DoNotOptimize(++g_counter);
    kthr_ThreadUnsafeCodeExit();
  }
  kthr_ThreadUnsafeCodeExit();
}

void SectionReenterPeer(benchmark::State &state) {
  g_sectionPeer.lock();
  for (auto _ : state) {
    g_sectionPeer.lock();
    benchmark::DoNotOptimize(++g_counter);
    g_sectionPeer.unlock();
  }
  g_sectionPeer.unlock();
}

BENCHMARK(SectionEnterLeaveOurs)->Name("ThreadUnsafeSection/enter-leave/ours");
BENCHMARK(SectionEnterLeavePeer)->Name("ThreadUnsafeSection/enter-leave/peer");
BENCHMARK(SectionReenterOurs)->Name("ThreadUnsafeSection/reenter/ours");
BENCHMARK(SectionReenterPeer)->Name("ThreadUnsafeSection/reenter/peer");

void SemaphoreOurs(benchmark::State &state) {
  static Kthr_Semaphore cell = nullptr;
  for (auto _ : state) {
    kthr_SemaphoreRelease(&cell);
    kthr_SemaphoreAcquire(&cell);
  }
}

void SemaphorePeer(benchmark::State &state) {
  static std::counting_semaphore<2147483647> sem(0);
  for (auto _ : state) {
    sem.release();
    sem.acquire();
  }
}

BENCHMARK(SemaphoreOurs)->Name("Semaphore/ours");
BENCHMARK(SemaphorePeer)->Name("Semaphore/peer");

}  // namespace

BENCHMARK_MAIN();
