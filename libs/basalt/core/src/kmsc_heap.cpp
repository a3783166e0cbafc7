// The toolkit heap. Each block carries a 16-byte header with its size, so
// that kmsc_HeapRealloc can zero-fill exactly the growth of a block; the
// header keeps the block's alignment at 16 bytes.
#include "kmsc.h"

#include "kerr.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeader = 16;

struct BlockHeader {
  size_t size;
  size_t magic;
};
constexpr size_t kMagic = 0x6b6d7363486561ULL;  // marks a live toolkit block

static_assert(sizeof(BlockHeader) <= kHeader);

BlockHeader *HeaderOf(void *block) {
  return reinterpret_cast<BlockHeader *>(static_cast<char *>(block) - kHeader);
}

void *Allocate(size_t count) {
  if (count == 0 || count > SIZE_MAX - kHeader) return nullptr;
  void *raw = std::calloc(1, count + kHeader);
  if (!raw) return nullptr;
  auto *h = static_cast<BlockHeader *>(raw);
  h->size = count;
  h->magic = kMagic;
  return static_cast<char *>(raw) + kHeader;
}

}  // namespace

extern "C" {

void *kmsc_HeapMalloc(size_t count) { return Allocate(count); }

int kmsc_HeapFree(void *block) {
  if (!block) return 0;
  BlockHeader *h = HeaderOf(block);
  h->magic = 0;
  std::free(h);
  return 1;
}

int kmsc_HeapFreeEx(void **block) {
  if (!block) return 0;
  int r = kmsc_HeapFree(*block);
  *block = nullptr;
  return r;
}

int kbuf_BufferFree(void **block) { return kmsc_HeapFreeEx(block); }

void *kmsc_HeapRealloc(void *block, size_t count) {
  if (count == 0) {
    kmsc_HeapFree(block);
    return nullptr;
  }
  if (!block) return Allocate(count);
  if (count > SIZE_MAX - kHeader) return nullptr;
  BlockHeader *h = HeaderOf(block);
  const size_t old = h->size;
  void *raw = std::realloc(h, count + kHeader);
  if (!raw) return nullptr;  // the old block stays as it was
  h = static_cast<BlockHeader *>(raw);
  h->size = count;
  char *data = static_cast<char *>(raw) + kHeader;
  if (count > old) std::memset(data + old, 0, count - old);
  return data;
}

void kmsc_HeapBigInit(void) {
  // The big heap is sized by a preference of the preference manager; the
  // process heap serves every block until that module supplies one.
}

void *kmsc_MemCpy(void *dst, const void *src, size_t count) {
  if (dst && src && count) std::memcpy(dst, src, count);
  return dst;
}

void *kmsc_MemMove(void *dst, const void *src, size_t count) {
  if (dst && src && count) std::memmove(dst, src, count);
  return dst;
}

void *kmsc_MemDup(const void *src, size_t count) {
  if (!src || count == 0) return nullptr;
  void *p = Allocate(count);
  if (p) std::memcpy(p, src, count);
  return p;
}

void kmsc_MemSwab(void *data, size_t count, size_t size) {
  if (!data || size < 2) return;
  auto *b = static_cast<unsigned char *>(data);
  for (size_t i = 0; i < count; ++i, b += size) {
    for (size_t lo = 0, hi = size - 1; lo < hi; ++lo, --hi) {
      unsigned char t = b[lo];
      b[lo] = b[hi];
      b[hi] = t;
    }
  }
}

int kmsc_MemRepack(void *dstv, int dstUnit, int dstPackage, const void *srcv, int srcUnit, int srcPackage,
                   long count) {
  int site = 0;
  const Ktxt_TChar *message = nullptr;
  auto *dst = static_cast<unsigned char *>(dstv);
  auto *src = static_cast<const unsigned char *>(srcv);
  if (!dst || !src || dstUnit > dstPackage || srcUnit > srcPackage) {
    site = 631;
    message = KTXT_T("Args");
  } else if (count <= 0) {
    return 0;
  } else if (dstPackage != 8 || srcPackage != 8) {
    site = 659;
  } else if (dstUnit == 8 && (srcUnit == 4 || srcUnit == 2 || srcUnit == 1)) {
    const int perByte = 8 / srcUnit;
    const unsigned mask = (1u << srcUnit) - 1;
    for (long i = 0; i < count; ++i) {
      const int shift = 8 - srcUnit * static_cast<int>(i % perByte + 1);
      dst[i] = static_cast<unsigned char>((src[i / perByte] >> shift) & mask);
    }
    return 0;
  } else if (srcUnit == 8 && (dstUnit == 4 || dstUnit == 2 || dstUnit == 1)) {
    const int perByte = 8 / dstUnit;
    const unsigned mask = (1u << dstUnit) - 1;
    for (long i = 0; i < count; ++i) {
      const int slot = static_cast<int>(i % perByte);
      const int shift = 8 - dstUnit * (slot + 1);
      if (slot == 0) dst[i / perByte] = 0;
      dst[i / perByte] = static_cast<unsigned char>(dst[i / perByte] | ((src[i] & mask) << shift));
    }
    return 0;
  } else {
    site = 659;
  }
  if (!message) message = KTXT_T("Unit or package size params not yet supported");
  Kerr_ErrorReport *report =
      kerr_CreateErrorReport(KTXT_T("kmsc_MemRepack"), site, 2, nullptr, KTXT_T("%s"), message);
  kerr_PrintErrorReport(report, KERR_REPORT_ALL, nullptr);
  kerr_DeleteErrorReportEx(&report);
  return 1;
}

long kmsc_MemPageSizeGet(void) {
  // Asked once; concurrent first callers store the same value.
  static std::atomic<long> cache{0};
  long v = cache.load(std::memory_order_acquire);
  if (v == 0) {
    v = sysconf(_SC_PAGESIZE);
    if (v <= 0) v = 4096;
    cache.store(v, std::memory_order_release);
  }
  return v;
}

void kmsc_HeapPrint(void) {}
void kmsc_HeapBigExit(void) {}
void kmsc_HeapInitThreadSafeMode(void) {}
void kmsc_HeapEndThreadSafeMode(void) {}
void *kmsc_HeapInfo(void) { return nullptr; }

}  // extern "C"
