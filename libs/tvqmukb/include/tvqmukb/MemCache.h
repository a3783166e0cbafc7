// The process-wide tile memory cache: encoded tiles keyed by a 16-byte hash
// of a text naming the file, level, tile column, row and tile size.
//
// Invariants:
//  - every item of the map is in the recency list, except while a finder
//    holds it through a read accessor (it is then out of the list and cannot
//    be chosen for eviction);
//  - bytes held is the sum of the lengths of the items in the map;
//  - the list mutex guards the list ends and every item's links; the map's
//    per-bucket reader-writer locks guard the items themselves.
// Lock order: a bucket lock may be held while taking the list mutex, never
// the other way round (eviction copies the key and drops the list mutex
// before it locks the item's bucket).
#ifndef TVQMUKB_MEMCACHE_H
#define TVQMUKB_MEMCACHE_H

#include <tbb/concurrent_hash_map.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tvq/Hash.h"
#include "tvq/Sync.h"
#include "tvqmukb/TileFormat.h"
#include "tvqmukb_export.h"

class TVQMUKB_API CMemCache : public TVQ::CThread {
 public:
  class TVQMUKB_API CMemCacheItem {
   public:
    CMemCacheItem(CMemCache* cache, const TVQ::CHashKey& key, uint8_t* data, uint64_t length, TileFormat format);
    CMemCacheItem(const CMemCacheItem&) = delete;
    CMemCacheItem& operator=(const CMemCacheItem&) = delete;
    // Unlinks the item, subtracts its bytes from the cache and frees them.
    virtual ~CMemCacheItem();

    const uint8_t* GetData() const { return m_pData; }
    uint64_t GetLength() const { return m_nLength; }
    TileFormat GetFormat() const { return m_eFormat; }
    uint64_t GetTime() const { return m_nTime; }
    uint64_t GetUseCount() const { return m_nUseCount.load(std::memory_order_relaxed); }
    const TVQ::CHashKey& GetKey() const { return m_key; }

   private:
    friend class CMemCache;
    CMemCache* m_pCache;
    uint8_t* m_pData;  // own copy (TVQMalloc)
    uint64_t m_nLength;
    TileFormat m_eFormat;
    uint64_t m_nTime;
    std::atomic<uint64_t> m_nUseCount{1};
    TVQ::CHashKey m_key;
    CMemCacheItem* m_pOlder = nullptr;
    CMemCacheItem* m_pNewer = nullptr;
    bool m_bLinked = false;
  };

  struct KeyHashCompare {
    static size_t hash(const TVQ::CHashKey& k) { return (k.m_nKey[0] + k.m_nKey[2]) & 0xFFFF; }
    static bool equal(const TVQ::CHashKey& a, const TVQ::CHashKey& b) { return a == b; }
  };
  // Nodes come from the C library's allocator, like the tiles they hold.
  using ItemMap =
      tbb::concurrent_hash_map<TVQ::CHashKey, std::unique_ptr<CMemCacheItem>, KeyHashCompare,
                               std::allocator<std::pair<const TVQ::CHashKey, std::unique_ptr<CMemCacheItem>>>>;
  // Held by a finder while it copies an item (shared bucket lock).
  using ReadAccessor = ItemMap::const_accessor;

  // limitBytes 0 takes the machine's default (LimitForMemory of the
  // physical memory).
  explicit CMemCache(uint64_t limitBytes = 0);
  // Removes every item oldest first and stops the purge thread.
  ~CMemCache() override;

  // The byte limit for a machine: 256 MiB or a quarter of its memory,
  // whichever is larger.
  static uint64_t LimitForMemory(uint64_t physicalBytes);

  // Adds a copy of length bytes under key unless the key is present (then
  // nothing changes and false is returned). arg1 and arg2 are ignored.
  // Evicts down to 1.2 × the limit on the calling thread when over it.
  // False too when memory for the copy runs out.
  virtual bool Insert(const TVQ::CHashKey& key, const void* data, uint64_t length, int64_t arg1, int64_t arg2,
                      TileFormat format);
  // On true, accessor holds the item, which is out of the recency list: copy
  // what is needed, call LinkAsNewest(item), then release the accessor.
  virtual bool Find(ReadAccessor& accessor, const TVQ::CHashKey& key);
  // Puts an item at the newest end (moving it when it is already linked).
  virtual void LinkAsNewest(CMemCacheItem* item);
  // Takes an item out of the recency list when it is in it.
  virtual void Unlink(CMemCacheItem* item);
  // Removes the least recently used item; false when there was none.
  virtual bool EvictOldest();

  // Starts the purge thread once per cache; later calls do nothing.
  void StartPurgeThread();
  // Asks the purge thread to end and wakes it, so that it ends now rather
  // than at its next timed look; with wait true joins it. The counts are
  // only settled (items held equal to the list count when no finder holds
  // an item) once no thread inserts or evicts: after this, when the
  // callers' own threads are done.
  void Stop(bool wait) override;
  // The purge loop: wakes at least every 1000 ms and, when over the limit,
  // evicts down to 0.8 × the limit.
  void Work() override;

  uint64_t GetLimit() const { return m_nLimit; }
  uint64_t GetBytesHeld() const { return m_nBytes.load(); }
  uint64_t GetItemsHeld() const { return m_nItems.load(); }
  uint64_t GetListCount() const { return m_nListCount.load(); }

 private:
  void UnlinkLocked(CMemCacheItem* item);

  ItemMap m_items;
  CMemCacheItem* m_pNewest = nullptr;
  CMemCacheItem* m_pOldest = nullptr;
  const uint64_t m_nLimit;
  std::atomic<uint64_t> m_nBytes{0};
  std::atomic<uint64_t> m_nItems{0};
  std::atomic<uint64_t> m_nListCount{0};
  TVQ::CEvent m_wake;
  TVQ::CMutex m_listMutex;
  std::once_flag m_spawnOnce;
};

#endif
