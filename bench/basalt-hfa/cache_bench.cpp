// The block cache class against the floor of the same I/O. "Write/ours"
// creates a file and a cache of 4096-byte blocks and writes 1 GiB through
// it in 1 MiB pieces, then closes; "Read/ours" reopens it read-only and
// reads it back the same way; "RandomRead/ours" reads 65,536 blocks at
// random block numbers (fixed seed) with GetBlockReadOnly. "…/peer" do the
// same with pwrite/pread on a plain file (one call per 1 MiB piece, one
// pread per random block); both write cases end with the file synced to
// storage, as closing the container does. Every write starts, untimed, from
// the same state whichever side runs first: neither side's file exists and
// the system's dirty pages are written out; each side's first write in the
// process is an untimed one of its own (first-time costs alike), and each
// timed write follows an untimed write of the other side, so both sides are
// timed right after the same work. The read cases write their side's file
// first (untimed) if it is missing. The difference is the index levels, the
// buffer copies and the 64-bit space bookkeeping. Files live in TMPDIR (or
// /tmp) and are removed at the end.
#include "khfa_cache.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"

namespace {

constexpr uint64_t kTotal = uint64_t{1} << 30;
constexpr uint32_t kPiece = 1u << 20;
constexpr uint32_t kBlock = 4096;
constexpr int kRandomReads = 65536;

const hfa_bench::ScratchFiles gFiles("bench_basalt_hfa_cache");
const std::string &OursPath() { return gFiles.Ours(); }
const std::string &PeerPath() { return gFiles.Peer(); }

void *Init() {
  static intptr_t words[7] = {};
  return words;
}

std::basic_string<Ktxt_TChar> Name() { return ktxt::twiden(OursPath()); }

// The bytes of a piece: random, and before each write every 4 KiB of it
// is stamped with its place in the file, so no two pages of a file hold
// the same bytes. (Pages that all hold one pattern read back several times
// faster on this machine than real data does, which flatters whichever
// side keeps its pages more alike.)
std::vector<unsigned char> &Piece() {
  static std::vector<unsigned char> piece = [] {
    std::vector<unsigned char> p(kPiece);
    std::mt19937_64 random(67890);
    for (size_t i = 0; i < p.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(p.data() + i, &word, 8);
    }
    return p;
  }();
  return piece;
}
const unsigned char *Stamped(uint64_t at) {
  std::vector<unsigned char> &p = Piece();
  for (uint32_t i = 0; i < kPiece; i += kBlock) {
    const uint64_t place = at + i;
    std::memcpy(p.data() + i, &place, 8);
  }
  return p.data();
}

std::vector<int64_t> RandomBlocks() {
  std::mt19937_64 random(12345);
  std::vector<int64_t> blocks(kRandomReads);
  for (int64_t &b : blocks) b = static_cast<int64_t>(random() % (kTotal / kBlock));
  return blocks;
}

// One write of a side, as its write case times it.
void WriteOursOnce() {
  Khfa_File *file = khfa_FileCreate(Name().c_str(), Init(), nullptr);
  if (!file) return;
  {
    KmifDesignT none;
    std::unique_ptr<khfa::Cache> cache(khfa::Cache::Create(file, KTXT_T(":data"), kBlock, 2, 0, none));
    for (uint64_t done = 0; done < kTotal; done += kPiece) cache->Write(Stamped(done), kPiece);
  }
  khfa_FileClose(file, nullptr);
}
void WritePeerOnce() {
  const int fd = ::open(PeerPath().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  for (uint64_t done = 0; done < kTotal; done += kPiece)
    benchmark::DoNotOptimize(::pwrite(fd, Stamped(done), kPiece, static_cast<off_t>(done)));
  // Closing the container syncs its file to storage; so does the peer.
  ::fsync(fd);
  ::close(fd);
}

bool Exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// Each read case first reads its whole file once, untimed, so that both
// sides start from their file in the page cache (the machine is shared and
// short of memory: the file written first is otherwise the one the kernel
// has dropped more of); a missing file is written first.
bool Written(benchmark::State &state, const std::string &path, void (*write)()) {
  if (!Exists(path)) write();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("the side's file could not be written");
    return false;
  }
  std::vector<unsigned char> in(kPiece);
  for (off_t at = 0; ::pread(fd, in.data(), kPiece, at) > 0; at += kPiece) {
  }
  ::close(fd);
  return true;
}

// Neither side's file, no dirty page anywhere.
void Clean() {
  ::unlink(OursPath().c_str());
  ::unlink(PeerPath().c_str());
  ::sync();
}

// Before each timed write, untimed: the side's first write of the process
// (the first time only), then the other side's write, then the clean state.
void Prepare(benchmark::State &state, void (*own)(), void (*other)(), bool *warmed) {
  state.PauseTiming();
  if (!*warmed) {
    Clean();
    own();
    *warmed = true;
  }
  Clean();
  other();
  Clean();
  state.ResumeTiming();
}

bool gOursWarmed = false, gPeerWarmed = false;

void WriteOurs(benchmark::State &state) {
  for (auto _ : state) {
    Prepare(state, WriteOursOnce, WritePeerOnce, &gOursWarmed);
    WriteOursOnce();
  }
  if (!Exists(OursPath())) state.SkipWithError("create failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void WritePeer(benchmark::State &state) {
  for (auto _ : state) {
    Prepare(state, WritePeerOnce, WriteOursOnce, &gPeerWarmed);
    WritePeerOnce();
  }
  if (!Exists(PeerPath())) state.SkipWithError("create failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void ReadOurs(benchmark::State &state) {
  if (!Written(state, OursPath(), WriteOursOnce)) return;
  std::vector<unsigned char> in(kPiece);
  for (auto _ : state) {
    KmifDesignT none;
    std::unique_ptr<khfa::Cache> cache(khfa::Cache::Open(Name().c_str(), KTXT_T(":data"), khfa::CacheReadOnly, none));
    for (uint64_t done = 0; done < kTotal; done += kPiece) benchmark::DoNotOptimize(cache->Read(in.data(), kPiece));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void RandomReadOurs(benchmark::State &state) {
  if (!Written(state, OursPath(), WriteOursOnce)) return;
  const std::vector<int64_t> blocks = RandomBlocks();
  for (auto _ : state) {
    KmifDesignT none;
    std::unique_ptr<khfa::Cache> cache(khfa::Cache::Open(Name().c_str(), KTXT_T(":data"), khfa::CacheReadOnly, none));
    for (int64_t b : blocks) {
      void *data = nullptr;
      cache->GetBlockReadOnly(b, data);
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRandomReads));
}

void ReadPeer(benchmark::State &state) {
  if (!Written(state, PeerPath(), WritePeerOnce)) return;
  std::vector<unsigned char> in(kPiece);
  for (auto _ : state) {
    const int fd = ::open(PeerPath().c_str(), O_RDONLY);
    for (uint64_t done = 0; done < kTotal; done += kPiece)
      benchmark::DoNotOptimize(::pread(fd, in.data(), kPiece, static_cast<off_t>(done)));
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void RandomReadPeer(benchmark::State &state) {
  if (!Written(state, PeerPath(), WritePeerOnce)) return;
  const std::vector<int64_t> blocks = RandomBlocks();
  std::vector<unsigned char> in(kBlock);
  for (auto _ : state) {
    const int fd = ::open(PeerPath().c_str(), O_RDONLY);
    for (int64_t b : blocks) benchmark::DoNotOptimize(::pread(fd, in.data(), kBlock, static_cast<off_t>(b) * kBlock));
    ::close(fd);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRandomReads));
}

}  // namespace

BENCHMARK(WriteOurs)->Name("Write/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeer)->Name("Write/peer")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOurs)->Name("Read/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Name("Read/peer")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomReadOurs)->Name("RandomRead/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomReadPeer)->Name("RandomRead/peer")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
