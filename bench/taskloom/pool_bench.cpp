// Taskloom pools running 1,000,000 tiny tasks against a oneTBB task_group
// with the same number of worker threads (the machine's hardware threads).
// Both sides start their threads before the timed runs: the pools when they
// are made, oneTBB through one task_group run before timing.
#include <benchmark/benchmark.h>
#include <tbb/task_group.h>

#include <atomic>
#include <boost/make_shared.hpp>

#include "taskloom/Future.h"
#include "taskloom/ThreadPool.h"

namespace tl = ostra::taskloom_ns;

namespace {

constexpr int kTasks = 1000000;
std::atomic<long> g_sum{0};

void TinyTask() { g_sum.fetch_add(1, std::memory_order_relaxed); }

void PoolExOurs(benchmark::State &state) {
  tl::ThreadPoolEx pool(tl::ThreadPoolBase::GetCPUCount());
  pool.AddWorkItem(TinyTask);
  pool.Join();
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) pool.AddWorkItem(TinyTask);
    pool.Join();
  }
}

void ThreadPoolOurs(benchmark::State &state) {
  tl::ThreadPool pool(tl::ThreadPoolBase::GetCPUCount());
  for (int i = 0; i < kTasks; ++i) pool.AddWorkItem(boost::make_shared<tl::FutureVoid>(TinyTask));
  pool.Join();
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) pool.AddWorkItem(boost::make_shared<tl::FutureVoid>(TinyTask));
    pool.Join();
  }
}

void TaskGroupPeer(benchmark::State &state) {
  {
    // oneTBB starts its workers inside the first task_group; that start is
    // not part of the work measured.
    tbb::task_group warm;
    for (int i = 0; i < kTasks; ++i) warm.run(TinyTask);
    warm.wait();
  }
  for (auto _ : state) {
    tbb::task_group group;
    for (int i = 0; i < kTasks; ++i) group.run(TinyTask);
    group.wait();
  }
}

BENCHMARK(PoolExOurs)->Name("PoolEx1M/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(TaskGroupPeer)->Name("PoolEx1M/peer")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(ThreadPoolOurs)->Name("ThreadPool1M/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(TaskGroupPeer)->Name("ThreadPool1M/peer")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
