// Reading a 100 MB f64 ASCII stack file with kgda_BaseDataStackReadAscii
// against parsing the same text with std::from_chars in a plain loop (the
// file read into memory with one read() into a buffer of its size, blanks
// and line feeds skipped). Both sides store
// every value into an array of doubles; the ratio is ours / peer.
#include "kgda.h"
#include "kgda_ascii.h"

#include "../common/bench_data.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// 4096 columns of 1200 rows of "%.16g" values: about 100 MB.
constexpr int32_t kRows = 1200, kColumns = 4096;

std::string FilePath() { return std::string(BENCH_DATA_DIR) + "/gda_ascii_f64_100mb.txt"; }

void MakeFile(const std::string &path) {
  const std::string temporary = path + ".part";
  std::FILE *f = std::fopen(temporary.c_str(), "w");
  if (!f) _exit(1);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const double v = (static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5) * 2e6;
      std::fprintf(f, c ? " %.16g" : "%.16g", v);
    }
    std::fputc('\n', f);
  }
  if (std::fclose(f) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) _exit(1);
}

struct StackDeleter {
  void operator()(Kgda_BaseDataStack *s) const { kgda_BaseDataStackDelete(s, nullptr); }
};

void ReadOurs(benchmark::State &state) {
  if (!bench_data::EnsureFile(BENCH_DATA_DIR, FilePath(), MakeFile)) return state.SkipWithError("no input file");
  std::unique_ptr<Kgda_BaseDataStack, StackDeleter> stack(
      kgda_BaseDataStackCreate(1, kRows, kColumns, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr));
  if (!stack) return state.SkipWithError("no memory for the stack");
  const std::string narrow = FilePath();
  const std::basic_string<Ktxt_TChar> path(narrow.begin(), narrow.end());
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kgda_BaseDataStackReadAscii(stack.get(), path.c_str(), &err);
    if (err) {
      kerr_DeleteErrorReportEx(&err);
      return state.SkipWithError("reading failed");
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kRows) * kColumns);
}

void ReadPeer(benchmark::State &state) {
  if (!bench_data::EnsureFile(BENCH_DATA_DIR, FilePath(), MakeFile)) return state.SkipWithError("no input file");
  std::vector<double> values(std::size_t(kRows) * kColumns);
  const std::string path = FilePath();
  for (auto _ : state) {
    // The whole file at once: its size, a buffer of that size, one read.
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      if (fd >= 0) ::close(fd);
      return state.SkipWithError("cannot open the input file");
    }
    std::unique_ptr<char[]> text(new char[std::size_t(info.st_size)]);
    std::size_t size = 0;
    while (size < std::size_t(info.st_size)) {
      const ssize_t got = ::read(fd, text.get() + size, std::size_t(info.st_size) - size);
      if (got <= 0) break;
      size += std::size_t(got);
    }
    ::close(fd);
    const char *p = text.get(), *end = p + size;
    std::size_t n = 0;
    while (n < values.size()) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      const auto result = std::from_chars(p, end, values[n]);
      if (result.ec != std::errc()) return state.SkipWithError("parse failed");
      p = result.ptr;
      ++n;
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kRows) * kColumns);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("ascii_stack_read_f64_100mb/vs_from_chars/ours", ReadOurs)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::RegisterBenchmark("ascii_stack_read_f64_100mb/vs_from_chars/peer", ReadPeer)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
