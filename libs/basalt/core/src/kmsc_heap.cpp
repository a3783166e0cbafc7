// The toolkit heap. Each block carries a 16-byte header with its size, so
// that kmsc_HeapRealloc can zero-fill exactly the growth of a block; the
// header keeps the block's alignment at 16 bytes.
//
// Two heaps: the process heap (the C library's allocator) and, once
// kmsc_HeapBigInit made it, a private big heap of fixed size (one mapping,
// first-fit over a map of free ranges) for blocks of at least a page. A
// block belongs to the big heap when its address lies inside the mapping.
//
// Blocks of a group (kmsc_HeapGroupCreate) are carved in order from one
// allocation (of the process heap, or from two megabytes a mapping of its
// own on huge pages). Such a block's header holds, in place of
// the magic word, the group's address tagged in its low bits; freeing the
// block counts it off the group, and the allocation goes back with the last
// of its blocks.
#include "kmsc.h"

#include "KerrException.h"
#include "kcore_hooks.h"
#include "kerr.h"

#include <sys/mman.h>
#include <unistd.h>

// Only a build with the leak checker has its root-region call: a
// ThreadSanitizer build has none. AddressSanitizer brings the leak checker
// along; a leak-only build says so through LUMISCA_SANITIZE_LEAK.
#if defined(__SANITIZE_ADDRESS__) || defined(LUMISCA_SANITIZE_LEAK)
#define BASALT_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define BASALT_HAS_LSAN 1
#endif
#endif

#if defined(BASALT_HAS_LSAN) && defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define BASALT_LSAN_ROOTS 1
#endif
#endif

// Under AddressSanitizer the blocks of a group get poisoned gaps.
#if defined(__SANITIZE_ADDRESS__)
#define BASALT_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BASALT_HAS_ASAN 1
#endif
#endif
#if defined(BASALT_HAS_ASAN) && defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#define BASALT_GROUP_REDZONES 1
#endif
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

constexpr size_t kHeader = 16;

struct BlockHeader {
  size_t size;
  size_t magic;
};
constexpr size_t kMagic = 0x6b6d7363486561ULL;  // marks a live toolkit block

static_assert(sizeof(BlockHeader) <= kHeader);

BlockHeader *HeaderOf(void *block) { return reinterpret_cast<BlockHeader *>(static_cast<char *>(block) - kHeader); }

class BigHeap {
 public:
  bool Create(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_base) return true;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef BASALT_LSAN_ROOTS
    // Pointers kept in big blocks keep their targets alive for the leak checker.
    __lsan_register_root_region(p, bytes);
#endif
    m_free[0] = bytes;
    m_size = bytes;
    m_base.store(static_cast<char *>(p), std::memory_order_release);
    return true;
  }
  bool Owns(const void *raw) const {
    const char *base = m_base.load(std::memory_order_acquire);
    return base && raw >= base && raw < base + m_size;
  }
  // A zero-filled range of at least bytes, or NULL when the heap is full.
  void *Take(size_t bytes) {
    bytes = (bytes + 15) & ~size_t(15);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
      if (it->second < bytes) continue;
      const size_t offset = it->first, rest = it->second - bytes;
      m_free.erase(it);
      if (rest) m_free[offset + bytes] = rest;
      m_used[offset] = bytes;
      char *p = m_base.load(std::memory_order_relaxed) + offset;
      std::memset(p, 0, bytes);
      return p;
    }
    return nullptr;
  }
  void Give(void *raw) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t offset = static_cast<size_t>(static_cast<char *>(raw) - m_base.load(std::memory_order_relaxed));
    auto used = m_used.find(offset);
    if (used == m_used.end()) return;
    size_t start = offset, length = used->second;
    m_used.erase(used);
    auto next = m_free.find(start + length);
    if (next != m_free.end()) {
      length += next->second;
      m_free.erase(next);
    }
    auto after = m_free.lower_bound(start);
    if (after != m_free.begin()) {
      auto before = std::prev(after);
      if (before->first + before->second == start) {
        start = before->first;
        length += before->second;
        m_free.erase(before);
      }
    }
    m_free[start] = length;
  }

 private:
  std::mutex m_mutex;
  std::atomic<char *> m_base{nullptr};
  size_t m_size = 0;
  std::map<size_t, size_t> m_free;  // offset -> length
  std::map<size_t, size_t> m_used;
};

BigHeap &Big() {
  static BigHeap *heap = new BigHeap;  // lives to process end
  return *heap;
}
std::atomic<bool> g_bigExists{false};
std::atomic<size_t> g_bigThreshold{65536};

void *Finish(void *raw, size_t count) {
  auto *h = static_cast<BlockHeader *>(raw);
  h->size = count;
  h->magic = kMagic;
  return static_cast<char *>(raw) + kHeader;
}

// The test switch of kmsc_HeapFailAfter: the number of allocations of this
// thread still allowed to succeed, or -1 when no failure is pending.
thread_local int64_t t_failAfter = -1;
// The number of threads with a failure pending, so that an allocation
// looks at its thread's switch only while some thread has one set.
std::atomic<int32_t> g_failuresPending{0};

void SetFailAfter(int64_t after) {
  const bool was = t_failAfter >= 0, is = after >= 0;
  t_failAfter = after;
  if (is && !was) g_failuresPending.fetch_add(1, std::memory_order_relaxed);
  if (was && !is) g_failuresPending.fetch_sub(1, std::memory_order_relaxed);
}

bool InjectedFailure() {
  if (g_failuresPending.load(std::memory_order_relaxed) == 0) return false;
  if (t_failAfter < 0) return false;
  if (t_failAfter > 0) {
    --t_failAfter;
    return false;
  }
  SetFailAfter(-1);
  return true;
}

// ---- Groups ----

// The start of a group's allocation; its blocks follow, each a header and
// its data rounded up to 16 bytes (and, under AddressSanitizer, a poisoned
// 16-byte gap, so that a write past a block's end is still caught).
struct alignas(16) GroupHeader {
  std::atomic<size_t> live;  // blocks not yet freed, plus one until the group is ended
  size_t capacity;           // bytes after this header
  size_t used;               // bytes carved so far (the carving thread's alone)
  size_t mapped;             // the length of its own mapping, 0 when from the process heap
};
constexpr size_t kHugePage = size_t(2) << 20;  // groups of this size or more are mappings of their own
constexpr size_t kGroupTag = 0x2;              // low bits of a group block's magic word (kMagic ends in 0x1)
constexpr size_t kTagMask = 0xF;
#ifdef BASALT_GROUP_REDZONES
constexpr size_t kRedzone = 16;
#else
constexpr size_t kRedzone = 0;
#endif

size_t Round16(size_t n) { return (n + 15) & ~size_t(15); }
size_t GroupRoom(size_t count) { return kHeader + Round16(count) + kRedzone; }

void GroupDrop(GroupHeader *g) {
  if (g->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
#ifdef BASALT_GROUP_REDZONES
  ASAN_UNPOISON_MEMORY_REGION(g, sizeof(GroupHeader) + g->capacity);
#endif
  const size_t mapped = g->mapped;
  g->~GroupHeader();
  if (mapped) munmap(g, mapped);
  else std::free(g);
}

// A zero-filled mapping of at least n bytes that starts on a huge-page
// boundary and is marked for huge pages (a kernel without them gives small
// pages); its length is in *length. NULL when no mapping can be made.
void *MapHuge(size_t n, size_t *length) {
  const size_t page = static_cast<size_t>(kmsc_MemPageSizeGet());
  const size_t len = (n + page - 1) / page * page;
  const size_t span = len + kHugePage;  // room to move the start to a boundary
  void *mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  char *base = static_cast<char *>(mapping);
  char *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
  if (start > base) munmap(base, static_cast<size_t>(start - base));
  if (base + span > start + len) munmap(start + len, static_cast<size_t>(base + span - (start + len)));
#ifdef MADV_HUGEPAGE
  madvise(start, len, MADV_HUGEPAGE);  // a hint: small pages serve as well
#endif
  *length = len;
  return start;
}

GroupHeader *GroupOf(const BlockHeader *h) {
  return (h->magic & kTagMask) == kGroupTag ? reinterpret_cast<GroupHeader *>(h->magic & ~kTagMask) : nullptr;
}

void *Allocate(size_t count) {
  if (count == 0 || count > SIZE_MAX - kHeader) return nullptr;
  if (InjectedFailure()) return nullptr;
  if (g_bigExists.load(std::memory_order_acquire) && count >= g_bigThreshold.load(std::memory_order_relaxed)) {
    if (void *raw = Big().Take(count + kHeader)) return Finish(raw, count);
  }
  // malloc and a fill rather than calloc: glibc's calloc passes by the
  // per-thread cache of freed blocks, malloc takes from it first.
  void *raw = std::malloc(count + kHeader);
  if (!raw) return nullptr;
  std::memset(static_cast<char *>(raw) + kHeader, 0, count);
  return Finish(raw, count);
}

void Release(BlockHeader *h) {
  if (GroupHeader *g = GroupOf(h)) {
    h->magic = 0;
#ifdef BASALT_GROUP_REDZONES
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(h) + kHeader, h->size);  // a later use is caught
#endif
    GroupDrop(g);
    return;
  }
  h->magic = 0;
  if (g_bigExists.load(std::memory_order_acquire) && Big().Owns(h)) Big().Give(h);
  else std::free(h);
}

}  // namespace

extern "C" {

void *kmsc_HeapMalloc(size_t count) { return Allocate(count); }

int kmsc_HeapFree(void *block) {
  if (!block) return 0;
  Release(HeaderOf(block));
  return 1;
}

int kmsc_HeapFreeEx(void **block) {
  if (!block) return 0;
  int r = kmsc_HeapFree(*block);
  *block = nullptr;
  return r;
}

int kbuf_BufferFree(void **block) { return kmsc_HeapFreeEx(block); }

void kmsc_FreeFunc(void *block) {
  if (block) kmsc_HeapFree(block);
}

void *kmsc_HeapRealloc(void *block, size_t count) {
  if (count == 0) {
    kmsc_HeapFree(block);
    return nullptr;
  }
  if (!block) return Allocate(count);
  if (count > SIZE_MAX - kHeader) return nullptr;
  if (InjectedFailure()) return nullptr;  // the old block stays as it was
  BlockHeader *h = HeaderOf(block);
  const size_t old = h->size;
  if (GroupOf(h) || (g_bigExists.load(std::memory_order_acquire) && Big().Owns(h))) {
    // Big blocks and blocks of a group move: a new block, the smaller size
    // copied, the old freed.
    void *moved = Allocate(count);
    if (!moved) return nullptr;
    std::memcpy(moved, block, old < count ? old : count);
    Release(h);
    return moved;
  }
  void *raw = std::realloc(h, count + kHeader);
  if (!raw) return nullptr;  // the old block stays as it was
  h = static_cast<BlockHeader *>(raw);
  h->size = count;
  char *data = static_cast<char *>(raw) + kHeader;
  if (count > old) std::memset(data + old, 0, count - old);
  return data;
}

void kmsc_HeapFailAfter(int32_t after) { SetFailAfter(after < 0 ? -1 : after); }

size_t kmsc_HeapGroupRoom(size_t count) { return count == 0 || count > SIZE_MAX / 2 ? 0 : GroupRoom(count); }

Kmsc_HeapGroup *kmsc_HeapGroupCreate(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
  bytes = Round16(bytes);
  // Zero-filled, so carved blocks need no fill of their own. A group of
  // several megabytes is a mapping of its own that starts on a huge-page
  // boundary and asks for huge pages: it is filled from start to end right
  // after, and a huge page costs far less to make than the small pages it
  // replaces. (Builds with the leak checker take it from the process heap,
  // whose blocks the checker scans for pointers.)
  void *raw = nullptr;
  size_t mapped = 0;
#ifndef BASALT_HAS_LSAN
  if (sizeof(GroupHeader) + bytes >= kHugePage) raw = MapHuge(sizeof(GroupHeader) + bytes, &mapped);
#endif
  if (!raw) raw = std::calloc(1, sizeof(GroupHeader) + bytes);
  if (!raw) return nullptr;
  auto *g = new (raw) GroupHeader;
  g->live.store(1, std::memory_order_relaxed);
  g->capacity = bytes;
  g->used = 0;
  g->mapped = mapped;
#ifdef BASALT_GROUP_REDZONES
  ASAN_POISON_MEMORY_REGION(static_cast<char *>(raw) + sizeof(GroupHeader), bytes);
#endif
  return reinterpret_cast<Kmsc_HeapGroup *>(g);
}

void *kmsc_HeapGroupMalloc(Kmsc_HeapGroup *group, size_t count) {
  auto *g = reinterpret_cast<GroupHeader *>(group);
  if (!g || count == 0 || count > SIZE_MAX / 2 || GroupRoom(count) > g->capacity - g->used) return Allocate(count);
  if (InjectedFailure()) return nullptr;
  char *raw = reinterpret_cast<char *>(g + 1) + g->used;
  g->used += GroupRoom(count);
#ifdef BASALT_GROUP_REDZONES
  ASAN_UNPOISON_MEMORY_REGION(raw, kHeader + count);
#endif
  g->live.fetch_add(1, std::memory_order_relaxed);
  auto *h = reinterpret_cast<BlockHeader *>(raw);
  h->size = count;
  h->magic = reinterpret_cast<size_t>(g) | kGroupTag;
  return raw + kHeader;
}

void kmsc_HeapGroupEnd(Kmsc_HeapGroup *group) {
  if (group) GroupDrop(reinterpret_cast<GroupHeader *>(group));
}

void kmsc_HeapBigInit(void) {
  double megabytes = 0;
  // The preference manager, registered by the configuration layer.
  const basalt_impl::ConfigLayerHooks *config = basalt_impl::ConfigHooks();
  if (config && config->getNumberPreference) {
    Kerr_ErrorReport *err = nullptr;
    megabytes = config->getNumberPreference(KTXT_T("memory"), KTXT_T("heap_size"), 0, &err);
    kerr_DeleteErrorReportEx(&err);
  }
  if (!(megabytes >= 1) || megabytes > 1048576) return;  // below 1 MB: no big heap
  const size_t bytes = static_cast<size_t>(megabytes) * 1048576;
  if (!Big().Create(bytes)) return;
  g_bigThreshold.store(static_cast<size_t>(kmsc_MemPageSizeGet()), std::memory_order_relaxed);
  g_bigExists.store(true, std::memory_order_release);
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

int kmsc_MemRepack(void *dstv, int dstUnit, int dstPackage, const void *srcv, int srcUnit, int srcPackage, long count) {
  int site = 0;
  const Ktxt_TChar *message = nullptr;
  auto *dst = static_cast<unsigned char *>(dstv);
  auto *src = static_cast<const unsigned char *>(srcv);
  if (!dst || !src || dstUnit > dstPackage || srcUnit > srcPackage) {
    site = 631;
    message = KTXT_T("Args");
  } else if (count <= 0) {
    return 0;
  } else if (dstPackage != 8 || srcPackage != 8) {  // NOLINT(bugprone-branch-clone): the order decides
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
  Kerr_ErrorReport *report = kerr_CreateErrorReport(KTXT_T("kmsc_MemRepack"), site, 2, nullptr, KTXT_T("%s"), message);
  PrintAndFree(&report);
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

void rastrelFreeGlobalPointers(void) {
  const basalt_impl::ConfigLayerHooks *config = basalt_impl::ConfigHooks();
  if (config && config->deInitToolkit) config->deInitToolkit();
}

// One empty body, exported under the name of every call that accepts its
// arguments and does nothing (the callers' arguments are left unread, which
// the calling convention allows).
void kmsc_HeapPrint(void) {}
void kmsc_HeapBigExit(void) __attribute__((alias("kmsc_HeapPrint")));
void kmsc_HeapInitThreadSafeMode(void) __attribute__((alias("kmsc_HeapPrint")));
void kmsc_HeapEndThreadSafeMode(void) __attribute__((alias("kmsc_HeapPrint")));
void kdeb_BreakPoint(void) __attribute__((alias("kmsc_HeapPrint")));
// The file layer declares it (kfio.h); the body is this one.
BASALT_API void kfio_CountOpenFiles(void) __attribute__((alias("kmsc_HeapPrint")));
// The container layer declares it (khfa.h); the body is this one.
BASALT_API void khfa_CacheReduce(void) __attribute__((alias("kmsc_HeapPrint")));
// The container layer declares it as the member khfa::Cache::Shrink of the
// build's own namespace (khfa_cache.h); the body is this one.
#if BASALT_TEXT_WIDE
BASALT_API void khfa_Cache_Shrink(void) __asm__("_ZN7basaltu4khfa5Cache6ShrinkEv")
    __attribute__((alias("kmsc_HeapPrint")));
#else
BASALT_API void khfa_Cache_Shrink(void) __asm__("_ZN6basalt4khfa5Cache6ShrinkEv")
    __attribute__((alias("kmsc_HeapPrint")));
#endif
// The table-format layer declares it (kdsc_methods.h); the body is this one.
BASALT_API void kdsc_TableMethodsClose(void) __attribute__((alias("kmsc_HeapPrint")));
// The start-up layer declares it (kint.h); the body is this one.
BASALT_API void kint_DeInit(void) __attribute__((alias("kmsc_HeapPrint")));
// The file layer declares it (kfio_mmap.h) with an address and a length,
// which the body leaves unread; the body is this one.
BASALT_API void kfio_Munmap(void) __attribute__((alias("kmsc_HeapPrint")));
void *kmsc_HeapInfo(void) { return nullptr; }

}  // extern "C"
