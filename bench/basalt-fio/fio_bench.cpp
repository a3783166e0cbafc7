// Sequential buffered reads and writes of a 1 GiB file in 4 KiB pieces and
// random 4 KiB reads, through kfio_ handles ("ours") and through plain
// pread/pwrite on a descriptor ("peer"). KFIO_BENCH_BYTES overrides the file
// size; the file lives in TMPDIR (or /tmp) and is removed at the end.
#include "kfio.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the same file work through kfio_ handles and through direct system calls. The benchmarks
// share one path, built once from the process id, and the write benchmarks create the file that
// the read ones open, so a write has to run first in the same process. File sizes are whole
// multiples of kPiece, which lets the loops count in full pieces. main removes the file after the
// last benchmark.
constexpr int32_t kPiece = 4096;

// An unset, non-numeric, zero or negative setting falls back to 2^30 bytes. Other values are
// rounded down to whole pieces: 10000 becomes 2 * 4096 = 8192.
int64_t FileBytes() {
  const char *env = std::getenv("KFIO_BENCH_BYTES");
  const int64_t n = env ? std::atoll(env) : 0;
  return n > 0 ? n / kPiece * kPiece : int64_t(1) << 30;
}

const std::string &FilePath() {
  static const std::string path = [] {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/bench_basalt_fio_" + std::to_string(::getpid());
  }();
  return path;
}

// The returned string is a temporary that lives until the end of the calling expression, long
// enough for c_str() in the open call.
std::basic_string<Ktxt_TChar> TPath() { return ktxt::twiden(FilePath()); }

// The byte pattern starts 7, 38, 69 and repeats every 256 positions; the largest value before the
// cast, 126952, is well within int.
std::vector<char> Piece() {
  std::vector<char> piece(kPiece);
  for (int32_t i = 0; i < kPiece; ++i) piece[static_cast<size_t>(i)] = static_cast<char>(i * 31 + 7);
  return piece;
}

void SequentialWriteOurs(benchmark::State &state) {
  const int64_t bytes = FileBytes();
  const std::vector<char> piece = Piece();
  for (auto _ : state) {
    _kfio_FdRec *fd = kfio_Open(TPath().c_str(), KTXT_T("w"), nullptr);
    if (!fd) {
      state.SkipWithError("open failed");
      break;
    }
    for (int64_t done = 0; done < bytes; done += kPiece) kfio_WriteSeq(fd, piece.data(), kPiece, nullptr);
    if (kfio_Close(fd, nullptr) != 0) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void SequentialWritePeer(benchmark::State &state) {
  const int64_t bytes = FileBytes();
  const std::vector<char> piece = Piece();
  for (auto _ : state) {
    const int fd = ::open(FilePath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    for (int64_t done = 0; done < bytes; done += kPiece)
      if (::pwrite(fd, piece.data(), kPiece, done) != kPiece) state.SkipWithError("write failed");
    ::fsync(fd);  // kfio_Close syncs as well
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void SequentialReadOurs(benchmark::State &state) {
  const int64_t bytes = FileBytes();
  std::vector<char> piece(kPiece);
  for (auto _ : state) {
    _kfio_FdRec *fd = kfio_Open(TPath().c_str(), KTXT_T("r"), nullptr);
    if (!fd) {
      state.SkipWithError("open failed");
      break;
    }
    int64_t total = 0;
    // n is what was really read, so a short read still counts correctly; 0 or a negative result
    // ends the loop.
    for (int32_t n; (n = kfio_ReadSeqX(fd, piece.data(), kPiece, nullptr)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
    kfio_Close(fd, nullptr);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void SequentialReadPeer(benchmark::State &state) {
  const int64_t bytes = FileBytes();
  std::vector<char> piece(kPiece);
  for (auto _ : state) {
    const int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
    int64_t total = 0;
    // total is both the sum and the next offset, so a short read continues at the right place.
    for (ssize_t n; (n = ::pread(fd, piece.data(), kPiece, total)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

constexpr int kRandomReads = 100000;

std::vector<int64_t> RandomOffsets() {
  // The fixed seed gives both sides the same offsets in the same order.
  std::mt19937_64 rng(42);
  // 32-bit positions reach 2 GiB; stay below it for kfio_Seek.
  const int64_t pieces = std::min<int64_t>(FileBytes(), (int64_t(1) << 31) - kPiece) / kPiece;
  // A 1 GiB file has 262,144 pieces. At the cap there are 524,287, and the highest offset, 524,286
  // * 4096 = 2,147,475,456, still fits in int32_t.
  std::vector<int64_t> offsets(kRandomReads);
  for (auto &o : offsets) o = static_cast<int64_t>(rng() % static_cast<uint64_t>(pieces)) * kPiece;
  return offsets;
}

void RandomReadOurs(benchmark::State &state) {
  const std::vector<int64_t> offsets = RandomOffsets();
  std::vector<char> piece(kPiece);
  // The handle is opened once, outside the loop, so the time covers seeks and reads alone.
  _kfio_FdRec *fd = kfio_Open(TPath().c_str(), KTXT_T("r"), nullptr);
  for (auto _ : state) {
    for (int64_t o : offsets) {
      kfio_Seek(fd, static_cast<int32_t>(o), 0, nullptr);
      benchmark::DoNotOptimize(kfio_ReadSeq(fd, piece.data(), kPiece, nullptr));
    }
  }
  kfio_Close(fd, nullptr);
  state.SetItemsProcessed(state.iterations() * kRandomReads);
}

void RandomReadPeer(benchmark::State &state) {
  const std::vector<int64_t> offsets = RandomOffsets();
  std::vector<char> piece(kPiece);
  const int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    for (int64_t o : offsets) benchmark::DoNotOptimize(::pread(fd, piece.data(), kPiece, o));
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kRandomReads);
}

// Writes come first: they make the file the reads use.
BENCHMARK(SequentialWritePeer)->Name("seq_write_1GiB/peer")->Unit(benchmark::kMillisecond)->Iterations(2);
// This writes to the same path as the peer before it, so in a full run the reads use the file left
// here.
BENCHMARK(SequentialWriteOurs)->Name("seq_write_1GiB/ours")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SequentialReadPeer)->Name("seq_read_1GiB/peer")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SequentialReadOurs)->Name("seq_read_1GiB/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
// No iteration count is set, so the library picks one; a single iteration is already 100,000
// reads.
BENCHMARK(RandomReadPeer)->Name("random_read_4KiB/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(RandomReadOurs)->Name("random_read_4KiB/ours")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(FilePath().c_str());
  return 0;
}
