/* Memory-mapped views of a file opened through the toolkit's handle, and the
 * least-recently-used cache that keeps them.
 *
 * kfio::MemoryMappedFile maps extents of the file on demand, read-only or
 * writable, aligned to a granularity and reaching at least one granule past
 * the range asked for, so that neighbouring small requests share a view. At
 * most 100 views are mapped at a time; the least recently used goes first.
 * A view never reaches past the end of the file (that would be a SIGBUS):
 * a read-only extent stops at the file's end, and a writable one grows the
 * file first, and gets no view when it cannot. */
#ifndef BASALT_KFIO_MMAP_H
#define BASALT_KFIO_MMAP_H

#include "kfio.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The function-style mapping interface is not available on this system
 * (kfio::MemoryMappedFile below is): each function clears the slot and
 * makes no report. */
typedef struct Kfio_Mmap Kfio_Mmap;
/* Always NULL: no mapping object can be made. */
BASALT_API Kfio_Mmap *kfio_MmapCreate(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Frees block with kmsc_HeapFree (NULL is allowed). */
BASALT_API void kfio_MmapDestroy(void *block);
/* Always -1; nothing is mapped. */
BASALT_API int kfio_Mmap(Kfio_Mmap *map, int64_t offset, int32_t length, int writable, Kerr_ErrorReport **err);
/* Always -1; *address is left unchanged. */
BASALT_API int kfio_MmapAddressGet(Kfio_Mmap *map, int64_t offset, void **address, Kerr_ErrorReport **err);
/* Always -1; nothing is mapped. */
BASALT_API int kfio_MmapMap(Kfio_Mmap *map, Kerr_ErrorReport **err);
/* Always -1; nothing is mapped. */
BASALT_API int kfio_MmapMapExtent(Kfio_Mmap *map, int64_t offset, int32_t length, Kerr_ErrorReport **err);
/* Always -1; there is nothing to unmap. */
BASALT_API int kfio_MmapUnmap(Kfio_Mmap *map, Kerr_ErrorReport **err);
/* Always -1; there is nothing to unmap. */
BASALT_API int kfio_MmapUnmapExtent(Kfio_Mmap *map, int64_t offset, int32_t length, Kerr_ErrorReport **err);
/* Does nothing (no view is ever handed out by this interface). */
BASALT_API void kfio_Munmap(void *address, size_t length);

#ifdef __cplusplus
}

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>

namespace ostra {
namespace Basalt {

/* A cache of at most capacity entries, most recently used first. Keys are
 * ordered by K's operator<; keys that neither orders before the other are
 * the same entry. Every operation holds the cache's mutex for its whole
 * run, the calls of the eviction function included, so the eviction
 * function must not call back into the cache. */
template <class K, class V, class Evict = std::function<void(V &)>>
class LRUCache {
 public:
  LRUCache(size_t capacity, Evict evict) : m_capacity(capacity), m_evict(std::move(evict)) {}
  LRUCache(const LRUCache &) = delete;
  LRUCache &operator=(const LRUCache &) = delete;
  /* Every value goes through the eviction function. */
  ~LRUCache() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry &e : m_entries) m_evict(e.value);
  }

  /* True when an equivalent key is cached; its value is copied to value and
   * the entry becomes the most recent. */
  bool find(const K &key, V &value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    m_entries.splice(m_entries.begin(), m_entries, it->second);
    value = it->second->value;
    return true;
  }

  /* Nothing happens when an equivalent key is cached. A full cache evicts
   * its oldest unpinned entry (never the newest); when every entry is
   * pinned the insert waits until another thread makes room. */
  void insert(const K &key, const V &value, bool pinned = false) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      if (m_index.count(key)) return;
      if (m_entries.size() < m_capacity || EvictOne()) break;
      m_room.wait(lock);
    }
    m_entries.push_front(Entry{key, value, pinned});
    m_index[key] = m_entries.begin();
    m_room.notify_one();
  }

  /* Evicts the equivalent entry, when there is one. */
  void erase(const K &key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return;
    m_evict(it->second->value);
    m_entries.erase(it->second);
    m_index.erase(it);
    m_room.notify_one();
  }

  /* Applies f to every value, most recent first; changes stay. */
  template <class F>
  void for_each(F f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry &e : m_entries) f(e.value);
  }

  /* Applies f to the value of the equivalent entry; false when none. */
  template <class F>
  bool update(const K &key, F f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    f(it->second->value);
    return true;
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
  }

 private:
  struct Entry {
    K key;
    V value;
    bool pinned;
  };
  using Iterator = typename std::list<Entry>::iterator;

  bool EvictOne() {
    if (m_entries.size() < 2) return false;
    const Iterator newest = m_entries.begin();
    for (Iterator it = std::prev(m_entries.end());; --it) {
      if (!it->pinned) {
        m_evict(it->value);
        m_index.erase(it->key);
        m_entries.erase(it);
        return true;
      }
      if (std::prev(it) == newest) return false;
    }
  }

  std::list<Entry> m_entries;
  std::map<K, Iterator> m_index;
  size_t m_capacity;
  Evict m_evict;
  mutable std::mutex m_mutex;
  std::condition_variable m_room;
};

}  // namespace Basalt
}  // namespace ostra

namespace kfio {
BASALT_NS_BEGIN

/* A range of the file, the cache key: A orders before B when A ends before
 * B starts, so extents that overlap or touch are the same key. */
struct ExtentBounds {
  int64_t start;
  int64_t end;
  bool operator<(const ExtentBounds &other) const { return end < other.start; }
};

/* A cached extent: its range, its view (NULL when it has none) and whether
 * the view is writable. */
struct MappableExtent {
  int64_t start;
  int64_t end;
  void *view;
  bool writable;
};

/* Views of one open file. The file handle is not owned: the object must be
 * destroyed before the handle is closed. Used by one thread at a time. */
class BASALT_API MemoryMappedFile {
 public:
  /* Granularity: the system's allocation granularity. */
  explicit MemoryMappedFile(_kfio_FdRec *fd);
  /* A granularity of the caller's (rounded up to a multiple of the page
   * size). */
  MemoryMappedFile(_kfio_FdRec *fd, int64_t granularity);
  MemoryMappedFile(const MemoryMappedFile &) = delete;
  MemoryMappedFile &operator=(const MemoryMappedFile &) = delete;
  ~MemoryMappedFile();

  /* The address of the byte at offset inside a view holding the range, or
   * NULL when none can be had. */
  void *GetAddress(const int64_t &offset, const uint32_t &length, const bool &writable);
  /* True when the cached extent holding the range has a view (an extent not
   * cached before is only recorded, and false answered). */
  bool MapExtent(const int64_t &offset, const uint32_t &length, const bool &writable);
  /* MapExtent after dropping the view of the cached extent. */
  bool RemapExtent(const int64_t &offset, const uint32_t &length, const bool &writable);
  /* Gives every cached extent a view. */
  void MapExtents();
  /* Unmaps every view; the extents stay cached without views. */
  void UnmapExtents();

  class Impl;

 private:
  Impl *m_impl;
};

BASALT_NS_END
}  // namespace kfio
#endif

#endif
