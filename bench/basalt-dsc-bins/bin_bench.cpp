// kdsc_BinFunctionApplyToValues of 16 Mi f64 values (4096 x 4096) into u16
// bins, for each built-in kind, against Boost.Histogram axes of the same
// shape: integer for Direct, regular for Linear, regular with the log
// transform for Logarithmic (Toolkit) (the nearest axis Boost has; its
// bins differ), variable for Explicit, category for Unique Value. Both
// sides write lowFill below the range, highFill at or above it, else the
// bin, into the same u16 array.
#include "kdsc_binfunction.h"

#include <benchmark/benchmark.h>
#include <boost/histogram/axis.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each bin kind is registered as two benchmarks, one for the library and one for a Boost axis,
// that read the same input array and write the same destination. These large arrays are built on
// first use, before a timed loop starts, and then shared by later benchmarks. Bin functions and
// axes are also built outside the timing. Both sides count one item per value, so their rates
// compare directly.
constexpr int32_t kSide = 4096;
constexpr int kBins = 256;
// 65535 can't be mistaken for a bin, as Peer's bins are 0 to 255; 0 is also the first bin's
// number, so a low value and one in bin 0 store the same result.
constexpr int kLow = 0, kHigh = 65535;

// unique_ptr calls this only for a non-null pointer, so a failed create needs no test here.
struct DataDeleter {
  void operator()(Kgda_BaseData *d) const { kgda_BaseDataDelete(d, nullptr); }
};
using Data = std::unique_ptr<Kgda_BaseData, DataDeleter>;
struct RecordDeleter {
  void operator()(Kdsc_BinFunction *bf) const { kdsc_BinFunctionDelete(bf, nullptr); }
};
using Record = std::unique_ptr<Kdsc_BinFunction, RecordDeleter>;

// Values over [-8, 264): mostly inside the 256 bins, some outside; for
// Unique Value whole numbers (the listed values are 0 to 255).
Data Source(bool whole) {
  Data d(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, nullptr, nullptr));
  if (!d) return d;
  auto *v = reinterpret_cast<double *>(d->data);
  // A fixed seed repeats the same sequence in each run; it must not be zero, since this xorshift
  // step would then yield zero forever.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t i = 0; i < int64_t(kSide) * kSide; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The shift keeps 53 bits, which a double holds exactly, and dividing by 2^53 gives a value in
    // [0, 1).
    const double u = static_cast<double>(x >> 11) / 9007199254740992.0;
    // With u = 0.5 both forms give 128. Of the 272 units covered, 8 lie below 0 and 8 at or above
    // 256, so about 6% of the values miss the bins.
    v[i] = whole ? static_cast<double>(static_cast<int>(u * 272) - 8) : u * 272.0 - 8.0;
  }
  return d;
}

// Built once on the first call; if that allocation fails the pointer stays empty, and each
// benchmark using it reports a set-up failure.
Data &Reals() {
  static Data d = Source(false);
  return d;
}
Data &Wholes() {
  static Data d = Source(true);
  return d;
}
Data &Destination() {
  static Data d(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, nullptr, nullptr));
  return d;
}

// Returns 257 edges for 256 bins: 0, 1.25, 2.5, 3, 4.25 and so on up to 256.25. They must keep
// increasing, which holds because the added part drops by at most 0.5 while i grows by 1.
std::vector<double> Limits() {
  std::vector<double> v;
  for (int i = 0; i <= kBins; ++i) v.push_back(i + 0.25 * (i % 3));  // uneven widths
  return v;
}

// An unknown kind matches no branch and gives an empty Record, which Ours reports as a set-up
// failure.
Record Make(const std::string &kind) {
  Kerr_ErrorReport *err = nullptr;
  Kdsc_BinFunction *bf = nullptr;
  if (kind == "direct") bf = kdsc_BinFunctionCreateDirect(0.0, kBins, &err);
  if (kind == "linear") bf = kdsc_BinFunctionCreateLinear(0.0, 256.0, kBins, &err);
  if (kind == "logarithmic") bf = kdsc_BinFunctionCreateLogarithm(1.0, 256.0, kBins, &err);
  if (kind == "explicit" || kind == "unique") {
    std::vector<double> v = Limits();
    if (kind == "unique")
      for (int i = 0; i < kBins; ++i) v[i] = i;
    Data table(
        kgda_BaseDataCreate(static_cast<int32_t>(v.size()), 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, v.data(), nullptr));
    if (kind == "explicit") bf = kdsc_BinFunctionCreateExplicit(table.get(), kBins, &err);
    else {
      // Spelled out by character so that it consists of Ktxt_TChar units, whatever their width; a
      // plain literal would be made of char.
      const std::basic_string<Ktxt_TChar> title = {'U', 'n', 'i', 'q', 'u', 'e', ' ', 'V', 'a', 'l', 'u', 'e'};
      bf = kdsc_BinFunctionCreateFromTitle(title.c_str(), kBins, &err, table.get());
    }
  }
  kerr_DeleteErrorReportEx(&err);
  return Record(bf);
}

void Ours(benchmark::State &state, const std::string &kind) {
  Record bf = Make(kind);
  // Unique Value matches listed numbers, and a random real would hardly ever equal one, so this
  // kind gets whole values.
  Data &source = kind == "unique" ? Wholes() : Reals();
  if (!bf || !source || !Destination()) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kdsc_BinFunctionApplyToValues(bf.get(), source.get(), kLow, kHigh, nullptr, Destination().get(), &err);
    if (err) {
      kerr_DeleteErrorReportEx(&err);
      return state.SkipWithError("apply failed");
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// A template, so the compiler sees the concrete axis type and can inline index() into the loop.
template <typename Axis>
void Peer(benchmark::State &state, const Axis &axis, bool whole) {
  Data &source = whole ? Wholes() : Reals();
  if (!source || !Destination()) return state.SkipWithError("set-up failed");
  const auto *in = reinterpret_cast<const double *>(source->data);
  auto *out = reinterpret_cast<uint16_t *>(Destination()->data);
  const int64_t n = int64_t(kSide) * kSide;
  const auto size = axis.size();
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      const auto b = axis.index(in[i]);
      // On the linear axis 12.7 gives bin 12, -3.5 gives -1 and so kLow, and 260.2 gives 256, the
      // axis size, and so kHigh.
      out[i] = static_cast<uint16_t>(b < 0 ? kLow : b >= size ? kHigh : b);
    }
    // Makes the stores count as observed; nothing here reads the array, so the compiler could
    // otherwise drop them.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char **argv) {  // NOLINT(bugprone-exception-escape): a failed set-up ends the run
  namespace axis = boost::histogram::axis;
  using Options = axis::option::bitset<0>;
  // The axes are static so that the lambdas below can use them without a capture; only captureless
  // lambdas convert to the plain function pointer in Pair.
  static const axis::integer<int, boost::histogram::use_default, Options> direct(0, kBins);
  static const axis::regular<double, boost::histogram::use_default, boost::histogram::use_default, Options> linear(
      kBins, 0.0, 256.0);
  // Starts at 1 because the logarithm of 0 is not finite. Bins have equal width in the logarithm:
  // 16.1 lies just past halfway between 1 and 256 and falls in bin 128.
  static const axis::regular<double, axis::transform::log, boost::histogram::use_default, Options> logarithmic(
      kBins, 1.0, 256.0);
  // Uses the same edges as the table Make builds for the explicit kind, so the two must change
  // together.
  static const axis::variable<double, boost::histogram::use_default, Options> variable(Limits());
  std::vector<double> values;
  values.reserve(kBins);
  for (int i = 0; i < kBins; ++i) values.push_back(i);
  // The lookup searches the listed values one after another, so its cost grows with kBins.
  static const axis::category<double, boost::histogram::use_default, Options> category(values);
  struct Pair {
    const char *name;
    std::string kind;
    void (*peer)(benchmark::State &);
  };
  const Pair pairs[] = {
      {"apply_to_values_16mi_u16/direct_vs_integer_axis", "direct",
       [](benchmark::State &s) { Peer(s, direct, false); }},
      {"apply_to_values_16mi_u16/linear_vs_regular_axis", "linear",
       [](benchmark::State &s) { Peer(s, linear, false); }},
      {"apply_to_values_16mi_u16/logarithmic_vs_log_axis", "logarithmic",
       [](benchmark::State &s) { Peer(s, logarithmic, false); }},
      {"apply_to_values_16mi_u16/explicit_vs_variable_axis", "explicit",
       [](benchmark::State &s) { Peer(s, variable, false); }},
      {"apply_to_values_16mi_u16/unique_vs_category_axis", "unique",
       [](benchmark::State &s) { Peer(s, category, true); }},
  };
  for (const Pair &p : pairs) {
    benchmark::RegisterBenchmark((std::string(p.name) + "/ours").c_str(), Ours, p.kind)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(p.name) + "/peer").c_str(), p.peer)->Unit(benchmark::kMillisecond);
  }
  // Flags such as a name filter apply when the run starts, so registering before they are parsed
  // is fine.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
