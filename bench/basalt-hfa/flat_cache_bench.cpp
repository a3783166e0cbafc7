// The flat block cache functions against the floor of the same I/O.
// "Write/ours" creates a file and a cache node (1024-byte blocks) and
// writes 256 MiB through khfa_CacheWrite in 1 MiB pieces, then closes the
// cache and the file; "Read/ours" reopens the node and reads it back the
// same way. "…/peer" write and read the same bytes with one pwrite/pread
// per 1 MiB piece on a plain file. Neither side's time includes a sync to
// storage (the container file's close syncs; it is not timed). Both read
// cases read their file once untimed first and read into one shared
// page-aligned buffer: the copy out of the page cache runs at very
// different speeds for different buffer alignments, which would otherwise
// decide the ratio. The difference is the index levels, the buffer copies
// and the free-space bookkeeping of every block. Files live in TMPDIR (or
// /tmp) and are removed at the end.
#include "khfa_blockcache.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"

namespace {

constexpr int64_t kTotal = int64_t{256} << 20;
constexpr int32_t kPiece = 1 << 20;

const hfa_bench::ScratchFiles gFiles("bench_basalt_hfa_flat_cache");

void *Init() {
  static intptr_t words[7] = {};
  return words;
}

std::basic_string<Ktxt_TChar> Spec() { return ktxt::twiden(gFiles.Ours() + "(:data)"); }

const std::vector<unsigned char> &Piece() {
  static const std::vector<unsigned char> piece = [] {
    std::vector<unsigned char> p(kPiece);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i * 31 + 7);
    return p;
  }();
  return piece;
}

// The read buffer of both sides.
unsigned char *ReadBuffer() {
  static const std::unique_ptr<unsigned char, void (*)(void *)> buffer(
      static_cast<unsigned char *>(std::aligned_alloc(4096, kPiece)), &std::free);
  return buffer.get();
}

bool Written(benchmark::State &state, const std::string &path) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  state.SkipWithError("no file to read: the write case of this side makes it");
  return false;
}

void WriteOurs(benchmark::State &state) {
  for (auto _ : state) {
    ::unlink(gFiles.Ours().c_str());
    Kerr_ErrorReport *err = nullptr;
    Khfa_Cache *cache = khfa_CacheCreate(nullptr, Spec().c_str(), Init(), &err);
    if (!cache) {
      kerr_DeleteErrorReportEx(&err);
      state.SkipWithError("create failed");
      return;
    }
    Khfa_File *file = cache->file;
    int64_t done = 0;
    for (; done < kTotal; done += kPiece)
      if (khfa_CacheWrite(cache, Piece().data(), kPiece, &err) != kPiece) break;
    khfa_CacheClose(cache, &err);
    // The file's close syncs it to storage (the container's own rule); the
    // peer does not sync, so that step is left out of the timing.
    state.PauseTiming();
    khfa_CacheFileClose(file, nullptr);
    state.ResumeTiming();
    if (err || done != kTotal) state.SkipWithError("write failed");
    kerr_DeleteErrorReportEx(&err);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// Reads our file through the flat cache functions; the bytes read.
int64_t ReadOursOnce() {
  unsigned char *in = ReadBuffer();
  Kerr_ErrorReport *err = nullptr;
  const auto name = ktxt::twiden(gFiles.Ours());
  Khfa_File *file = khfa_FileOpen(name.c_str(), KTXT_T("rb"), Init(), &err);
  Khfa_Cache *cache = khfa_CacheOpen(file, Spec().c_str(), 0, &err);
  int64_t got = 0;
  if (cache)
    for (int64_t done = 0; done < kTotal; done += kPiece) got += khfa_CacheRead(cache, in, kPiece, &err);
  benchmark::DoNotOptimize(in);
  khfa_CacheFree(cache, nullptr);
  khfa_FileClose(file, nullptr);
  kerr_DeleteErrorReportEx(&err);
  return got;
}

void ReadOurs(benchmark::State &state) {
  if (!Written(state, gFiles.Ours())) return;
  ReadOursOnce();
  for (auto _ : state)
    if (ReadOursOnce() != kTotal) {
      state.SkipWithError("open or read failed");
      return;
    }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void WritePeer(benchmark::State &state) {
  for (auto _ : state) {
    const int fd = ::open(gFiles.Peer().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    for (int64_t done = 0; done < kTotal; done += kPiece)
      benchmark::DoNotOptimize(::pwrite(fd, Piece().data(), kPiece, static_cast<off_t>(done)));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

int64_t ReadPeerOnce() {
  unsigned char *in = ReadBuffer();
  const int fd = ::open(gFiles.Peer().c_str(), O_RDONLY);
  int64_t got = 0;
  for (int64_t done = 0; done < kTotal; done += kPiece) got += ::pread(fd, in, kPiece, static_cast<off_t>(done));
  benchmark::DoNotOptimize(in);
  ::close(fd);
  return got;
}

void ReadPeer(benchmark::State &state) {
  if (!Written(state, gFiles.Peer())) return;
  ReadPeerOnce();
  for (auto _ : state)
    if (ReadPeerOnce() != kTotal) {
      state.SkipWithError("short read");
      return;
    }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// The read cases again after each side's file is synced and dropped from the
// page cache, then read once untimed: both sides then read pages the page
// cache took in by reading. (After the write cases the page cache holds each
// file as its writer left it; copying out of pages written at offsets that
// are not page-aligned, as the container's blocks are, is slower.)
bool Dropped(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}
void ReadOursDropped(benchmark::State &state) {
  if (!Written(state, gFiles.Ours())) return;
  if (!Dropped(gFiles.Ours())) {
    state.SkipWithError("cannot drop the file from the page cache");
    return;
  }
  ReadOurs(state);
}
void ReadPeerDropped(benchmark::State &state) {
  if (!Written(state, gFiles.Peer())) return;
  if (!Dropped(gFiles.Peer())) {
    state.SkipWithError("cannot drop the file from the page cache");
    return;
  }
  ReadPeer(state);
}
}  // namespace

BENCHMARK(WriteOurs)->Name("Write/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeer)->Name("Write/peer")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOurs)->Name("Read/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Name("Read/peer")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOursDropped)->Name("ReadAfterDrop/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeerDropped)->Name("ReadAfterDrop/peer")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
