// Memory-mapped files over mmap(MAP_SHARED) on the handle's descriptor.
//
// Extent of a range (offset, length), g the granularity:
//   start = offset rounded down to g;
//   end   = ((offset + length) / g + 1) * g, then
//           read-only: at most the file size;
//           writable:  at most the first granule boundary after the size
//                      (a range starting beyond that keeps its own end).
// A writable extent past the end of the file grows the file (checked)
// before it is mapped, then every view is dropped and the size read again;
// if the file cannot grow the extent gets no view. Nothing here reports:
// a failure is a NULL address or false.
//
// The cache's operations hold its mutex while they run, so mapping work
// that may drop every view (growing the file) is done outside them on a
// copy of the entry, which is written back afterwards.
#include "kfio_mmap.h"

#include "kfio_internal.h"
#include "kmsc.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void Unmap(kfio::MappableExtent &e) {
  if (e.view) ::munmap(e.view, static_cast<size_t>(e.end - e.start));
  e.view = nullptr;
}

}  // namespace

namespace kfio {
BASALT_NS_BEGIN

class MemoryMappedFile::Impl {
 public:
  using Cache = ostra::Basalt::LRUCache<ExtentBounds, MappableExtent, void (*)(MappableExtent &)>;

  Impl(_kfio_FdRec *fd, int64_t granularity) : m_fd(fd), m_cache(kCapacity, &Unmap) {
    const int64_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    if (granularity <= 0) granularity = page;
    m_granularity = (granularity + page - 1) / page * page;
    ReadSize();
  }

  MappableExtent ExtentOf(int64_t offset, uint32_t length, bool writable) const {
    const int64_t g = m_granularity;
    MappableExtent e{offset / g * g, ((offset + static_cast<int64_t>(length)) / g + 1) * g, nullptr, writable};
    if (!writable) {
      if (e.end > m_size) e.end = m_size;
    } else {
      const int64_t limit = (m_size / g + 1) * g;
      if (e.end > limit && limit > e.start) e.end = limit;
    }
    return e;
  }

  // Gives e a view (or leaves it without one).
  void Map(MappableExtent &e) {
    e.view = nullptr;
    if (e.end <= e.start || !kfio_impl::IsLive(m_fd)) return;
    kfio_BufferFlush(m_fd, nullptr);  // the file must hold what the handle buffered
    kfio_impl::WriteBehindFlush(m_fd, nullptr);
    if (e.writable && e.end > m_size) {
      if (kfio_ftruncate(m_fd, e.end) != 0) return;
      UnmapAll();
      if (m_size < e.end) return;  // the file did not grow: a view would fault
    }
    if (!e.writable && e.end > m_size) return;
    const int prot = PROT_READ | (e.writable ? PROT_WRITE : 0);
    void *view = ::mmap(nullptr, static_cast<size_t>(e.end - e.start), prot, MAP_SHARED,
                        static_cast<int>(m_fd->osHandle), static_cast<off_t>(e.start));
    if (view != MAP_FAILED) e.view = view;
  }

  void UnmapAll() {
    m_cache.for_each([](MappableExtent &e) { Unmap(e); });
    ReadSize();
  }

  void ReadSize() {
    struct stat st;
    m_size = kfio_impl::IsLive(m_fd) && ::fstat(static_cast<int>(m_fd->osHandle), &st) == 0
                 ? static_cast<int64_t>(st.st_size)
                 : 0;
  }

  static ExtentBounds Key(const MappableExtent &e) { return ExtentBounds{e.start, e.end}; }
  static bool Inside(const MappableExtent &inner, const MappableExtent &outer) {
    return inner.start >= outer.start && inner.end <= outer.end;
  }

  void *GetAddress(int64_t offset, uint32_t length, bool writable) {
    MappableExtent e = ExtentOf(offset, length, writable);
    MappableExtent cached{};
    if (m_cache.find(Key(e), cached)) {
      if (!cached.view) return nullptr;
      if (Inside(e, cached) && cached.writable == writable)
        return static_cast<char *>(cached.view) + (offset - cached.start);
      m_cache.erase(Key(cached));
    }
    Map(e);
    if (!e.view) return nullptr;
    m_cache.insert(Key(e), e);
    return static_cast<char *>(e.view) + (offset - e.start);
  }

  bool MapExtent(int64_t offset, uint32_t length, bool writable) {
    MappableExtent e = ExtentOf(offset, length, writable);
    MappableExtent cached{};
    if (!m_cache.find(Key(e), cached)) {
      m_cache.insert(Key(e), e);
      return false;
    }
    if (Inside(e, cached)) {
      if (cached.view && cached.writable == writable) return true;
      if (cached.view) {
        m_cache.update(Key(cached), [](MappableExtent &v) { Unmap(v); });
        cached.view = nullptr;
      }
      cached.writable = writable;
      Map(cached);
      m_cache.update(Key(cached), [&](MappableExtent &v) {
        Unmap(v);
        v = cached;
      });
      return cached.view != nullptr;
    }
    m_cache.erase(Key(cached));
    Map(e);
    m_cache.insert(Key(e), e);
    return e.view != nullptr;
  }

  bool RemapExtent(int64_t offset, uint32_t length, bool writable) {
    const MappableExtent e = ExtentOf(offset, length, false);
    m_cache.update(Key(e), [](MappableExtent &v) { Unmap(v); });
    return MapExtent(offset, length, writable);
  }

  void MapExtents() {
    std::vector<MappableExtent> all;
    m_cache.for_each([&](MappableExtent &v) {
      if (!v.view) all.push_back(v);
    });
    for (MappableExtent &e : all) {
      Map(e);
      m_cache.update(Key(e), [&](MappableExtent &v) {
        if (!v.view) v = e;
        else if (e.view) Unmap(e);
      });
    }
  }

 private:
  static constexpr size_t kCapacity = 100;
  _kfio_FdRec *m_fd;
  Cache m_cache;
  int64_t m_granularity = 4096;
  int64_t m_size = 0;
};

MemoryMappedFile::MemoryMappedFile(_kfio_FdRec *fd) : m_impl(new Impl(fd, kmsc_MemPageSizeGet())) {}
MemoryMappedFile::MemoryMappedFile(_kfio_FdRec *fd, int64_t granularity) : m_impl(new Impl(fd, granularity)) {}
MemoryMappedFile::~MemoryMappedFile() { delete m_impl; }

void *MemoryMappedFile::GetAddress(const int64_t &offset, const uint32_t &length, const bool &writable) {
  return m_impl->GetAddress(offset, length, writable);
}
bool MemoryMappedFile::MapExtent(const int64_t &offset, const uint32_t &length, const bool &writable) {
  return m_impl->MapExtent(offset, length, writable);
}
bool MemoryMappedFile::RemapExtent(const int64_t &offset, const uint32_t &length, const bool &writable) {
  return m_impl->RemapExtent(offset, length, writable);
}
void MemoryMappedFile::MapExtents() { m_impl->MapExtents(); }
void MemoryMappedFile::UnmapExtents() { m_impl->UnmapAll(); }

BASALT_NS_END
}  // namespace kfio

extern "C" {

Kfio_Mmap *kfio_MmapCreate(_kfio_FdRec *, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return nullptr;
}
void kfio_MmapDestroy(void *block) { kmsc_HeapFree(block); }
int kfio_Mmap(Kfio_Mmap *, int64_t, int32_t, int, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return -1;
}
int kfio_MmapAddressGet(Kfio_Mmap *, int64_t, void **, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return -1;
}
int kfio_MmapMap(Kfio_Mmap *, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return -1;
}
int kfio_MmapMapExtent(Kfio_Mmap *, int64_t, int32_t, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return -1;
}
int kfio_MmapUnmap(Kfio_Mmap *, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return -1;
}
int kfio_MmapUnmapExtent(Kfio_Mmap *, int64_t, int32_t, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return -1;
}
// kfio_Munmap is the toolkit's shared empty body (kmsc_heap.cpp).

}  // extern "C"
