// MIF record conversion through kfio handles. "CountedF64/ours" writes and
// reads back a record whose only item is a counted array of 1,000,000
// doubles (kmif_ConvertToMIF, kfio_BufferFlush, kmif_ConvertToHost into the
// same object, so the block is reused); "CountedF64/peer" moves the same
// bytes with one pwrite and one pread. "MixedRecords" writes 100,000
// records of 20 mixed items to a handle and reads them back. The file lives
// in TMPDIR (or /tmp) and is removed at the end.
#include "kfio.h"
#include "kmif.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kValues = 1000000;
constexpr int kRecords = 100000;

// Never destroyed: the remover below is made before the path, so it is
// destroyed after the path's own destructor would have run.
const std::string &FilePath() {
  static const std::string &path = *new std::string([] {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/bench_basalt_mif_" + std::to_string(::getpid());
  }());
  return path;
}

std::basic_string<Ktxt_TChar> TPath() { return ktxt::twiden(FilePath()); }

struct Remover {
  ~Remover() { ::unlink(FilePath().c_str()); }
} gRemover;

void CountedF64Ours(benchmark::State &state) {
  KMIF_DESIGN *design =
      kmif_DesignCreate(nullptr, KTXT_T("Values"), nullptr, KMIF_DOUBLE | KMIF_COUNTED_POINTER, KTXT_T("v"), 0);
  Kmif_PTR record{kValues, kmsc_HeapMalloc(kValues * sizeof(double))};
  auto *values = static_cast<double *>(record.pointer);
  for (uint32_t i = 0; i < kValues; ++i) values[i] = i * 0.5;
  Kmif_PTR back{kValues, kmsc_HeapMalloc(kValues * sizeof(double))};
  _kfio_FdRec *fd = kfio_Open(TPath().c_str(), KTXT_T("w+"), nullptr);
  if (!fd || !design) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    kfio_Seek(fd, 0, 0, nullptr);
    if (kmif_ConvertToMIF(fd, &record, design, nullptr, nullptr) < 0) state.SkipWithError("write failed");
    kfio_BufferFlush(fd, nullptr);
    kfio_Seek(fd, 0, 0, nullptr);
    if (kmif_ConvertToHost(fd, nullptr, design, &back, nullptr) < 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.pointer);
  }
  state.SetBytesProcessed(state.iterations() * 2 * (8 + int64_t(kValues) * 8));
  kfio_Close(fd, nullptr);
  kmsc_HeapFree(record.pointer);
  kmsc_HeapFree(back.pointer);
  kmif_DesignDestroy(design);
}

void CountedF64Peer(benchmark::State &state) {
  const size_t bytes = 8 + size_t(kValues) * 8;
  std::vector<unsigned char> out(bytes), in(bytes);
  for (uint32_t i = 0; i < kValues; ++i) {
    const double v = i * 0.5;
    std::memcpy(out.data() + 8 + 8 * size_t{i}, &v, 8);
  }
  const int fd = ::open(FilePath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    if (::pwrite(fd, out.data(), bytes, 0) != static_cast<ssize_t>(bytes)) state.SkipWithError("write failed");
    if (::pread(fd, in.data(), bytes, 0) != static_cast<ssize_t>(bytes)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(in.data());
  }
  state.SetBytesProcessed(state.iterations() * 2 * int64_t(bytes));
  ::close(fd);
}

// 20 items: integers of every width, floats, an enumeration, bit fields, a
// fixed text, a counted text and a counted array.
void MixedRecords(benchmark::State &state) {
  KMIF_DESIGN *design =
      kmif_DesignCreate(nullptr, KTXT_T("Mixed"), nullptr, KMIF_UCHAR, KTXT_T("a"), KMIF_USHORT, KTXT_T("b"),
                        KMIF_SHORT, KTXT_T("c"), KMIF_ULONG, KTXT_T("d"), KMIF_LONG, KTXT_T("e"), KMIF_FLOAT,
                        KTXT_T("f"), KMIF_DOUBLE, KTXT_T("g"), KMIF_TIME, KTXT_T("h"), KMIF_INT, KTXT_T("i"), KMIF_ENUM,
                        KTXT_T("j"), KTXT_T("x"), KTXT_T("y"), nullptr, KMIF_BIT1 | KMIF_FIXED_ARRAY, KTXT_T("k"), 12,
                        KMIF_BIT4 | KMIF_FIXED_ARRAY, KTXT_T("l"), 3, KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("m"), 16,
                        KMIF_CHAR | KMIF_COUNTED_POINTER, KTXT_T("n"), KMIF_COMPLEX, KTXT_T("o"), KMIF_DCOMPLEX,
                        KTXT_T("p"), KMIF_LONG | KMIF_COUNTED_POINTER, KTXT_T("q"), KMIF_DOUBLE | KMIF_FIXED_ARRAY,
                        KTXT_T("r"), 4, KMIF_SHORT | KMIF_FIXED_ARRAY, KTXT_T("s"), 6, KMIF_ULONG, KTXT_T("t"), 0);
  void *object = kmif_ObjectAllocate(design, nullptr);
  Kmif_String text{};
  kmif_KmifStringFromString(&text, KTXT_T("a counted text"));
  kmif_ObjectItemValueSet(object, design, KTXT_T("n"), &text, nullptr);
  kmsc_HeapFree(text.string);
  Kmif_PTR longs{8, kmsc_HeapMalloc(size_t{8} * 4)};
  kmif_ObjectItemValueSet(object, design, KTXT_T("q"), &longs, nullptr);
  kmif_PTRFreeContents(&longs);
  void *back = kmif_ObjectAllocate(design, nullptr);
  _kfio_FdRec *fd = kfio_Open(TPath().c_str(), KTXT_T("w+"), nullptr);
  if (!fd || !design || !object) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    kfio_Seek(fd, 0, 0, nullptr);
    for (int i = 0; i < kRecords; ++i) kmif_ConvertToMIF(fd, object, design, nullptr, nullptr);
    kfio_BufferFlush(fd, nullptr);
    kfio_Seek(fd, 0, 0, nullptr);
    for (int i = 0; i < kRecords; ++i)
      if (kmif_ConvertToHost(fd, nullptr, design, back, nullptr) < 0) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords * 2);
  kfio_Close(fd, nullptr);
  kmif_ObjectFree(&object, design, nullptr);
  kmif_ObjectFree(&back, design, nullptr);
  kmif_DesignDestroy(design);
}

}  // namespace

BENCHMARK(CountedF64Ours)->Name("CountedF64/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CountedF64Peer)->Name("CountedF64/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(MixedRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
