// Scaffolding shared by the kernel-table benchmarks: layer records over
// memory a benchmark owns, stacks of one layer each as the dispatch passes
// them, the timed call of one kernel, and the "<case>/ours" "<case>/peer"
// pairs that bench/run-all prints as ratios.
#pragma once

#include "kgda.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Plain-loop peers get the clones the kernels' element loops get (see
// KGDA_FRAME_CLONES in the kernel frame): an AVX2 build chosen at load time
// where the processor has it, with the same compiler and options otherwise,
// so that both sides run on the same registers.
#if defined(__SANITIZE_THREAD__) || defined(__clang__) || !defined(__GNUC__)
#define KERNEL_BENCH_PEER_CLONES
#else
#define KERNEL_BENCH_PEER_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace kernel_bench {

struct Deleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using Record = std::unique_ptr<Kgda_BaseData, Deleter>;

// A destination stack of one layer and argument stacks of one layer each
// (in the order given; a layer may be given more than once), with an
// optional mask. The layers stay the caller's.
class Call {
 public:
  Call(Kgda_BaseData *out, const std::vector<Kgda_BaseData *> &in, Kgda_BaseData *mask = nullptr)
      : m_outLayer(out), m_inLayers(in), m_argumentStacks(in.size()) {
    m_destination = Kgda_BaseDataStack{1, 1, &m_outLayer, nullptr};
    for (size_t k = 0; k < in.size(); ++k) {
      m_argumentStacks[k] = Kgda_BaseDataStack{1, 1, &m_inLayers[k], nullptr};
      m_stacks.push_back(&m_argumentStacks[k]);
    }
    m_args = Kgda_BaseDataStackArray{static_cast<int32_t>(m_stacks.size()), m_stacks.data(), mask};
  }
  Call(const Call &) = delete;
  Kgda_BaseDataStack *destination() { return &m_destination; }
  Kgda_BaseDataStackArray *args() { return &m_args; }

 private:
  Kgda_BaseData *m_outLayer;
  std::vector<Kgda_BaseData *> m_inLayers;
  std::vector<Kgda_BaseDataStack> m_argumentStacks;
  std::vector<Kgda_BaseDataStack *> m_stacks;
  Kgda_BaseDataStack m_destination{};
  Kgda_BaseDataStackArray m_args{};
};

// Times `kernel` on destination and args, as the dispatch calls it; a
// report ends the case as an error.
inline void TimeKernel(benchmark::State &state, Kgda_KernelFunction kernel, Kgda_BaseDataStack *destination,
                       Kgda_BaseDataStackArray *args) {
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kernel(destination, args, &err);
    if (err) {
      state.SkipWithError("the kernel failed");
      kerr_DeleteErrorReportEx(&err);
      break;
    }
    benchmark::ClobberMemory();
  }
}
// The same on a prepared call.
inline void TimeKernel(benchmark::State &state, Kgda_KernelFunction kernel, Call &call) {
  TimeKernel(state, kernel, call.destination(), call.args());
}

// Registers "<base>/ours" and "<base>/peer" with the same arguments, in
// milliseconds of real time.
template <class Ours, class Peer, class... Args>
void RegisterPair(const std::string &base, Ours ours, Peer peer, Args &&...args) {
  benchmark::RegisterBenchmark((base + "/ours").c_str(), ours, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark((base + "/peer").c_str(), peer, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Runs what is registered, with the command line's options.
inline int RunRegistered(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kernel_bench
