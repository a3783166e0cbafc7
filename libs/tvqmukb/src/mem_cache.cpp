/*
 * Caches encoded tile bytes by key in a concurrent map that owns the items, with a doubly linked
 * list in age order to choose what to evict. Find takes an item off the list, so it is not picked
 * as the oldest until LinkAsNewest puts it back. Insert evicts by itself only when far over the
 * limit; below that it just wakes the thread running Work.
 */
#include <cstring>

#include "tvq/Memory.h"
#include "tvqmukb/MemCache.h"

CMemCache::CMemCacheItem::CMemCacheItem(CMemCache* cache, const TVQ::CHashKey& key, uint8_t* data, uint64_t length,
                                        TileFormat format)
    : m_pCache(cache), m_pData(data), m_nLength(length), m_eFormat(format), m_nTime(TVQGetTimeStampMs()), m_key(key) {
  m_pCache->m_nBytes.fetch_add(length);
}

CMemCache::CMemCacheItem::~CMemCacheItem() {
  m_pCache->Unlink(this);
  m_pCache->m_nBytes.fetch_sub(m_nLength);
  TVQFree(m_pData);
}

CMemCache::CMemCache(uint64_t limitBytes)
    : m_nLimit(limitBytes ? limitBytes : LimitForMemory(TVQPhysicalMemorySize64())) {}

CMemCache::~CMemCache() {
  // The purge thread is stopped first: it evicts through the map, which
  // must not be cleared under it.
  Stop(true);
  while (EvictOldest()) {
  }
  // Items held by nobody but missing from the list cannot exist here (no
  // finder runs during unloading); clear whatever is left all the same.
  m_items.clear();
}

// A quarter of the memory, but at least 256 MiB: 16 GiB gives 4 GiB, while 512 MiB gives 256 MiB
// rather than 128.
uint64_t CMemCache::LimitForMemory(uint64_t physicalBytes) {
  const uint64_t floor = 268435456;  // 256 MiB
  return std::max(floor, physicalBytes / 4);
}

void CMemCache::StartPurgeThread() {
  std::call_once(m_spawnOnce, [this] { Spawn(); });
}

void CMemCache::Stop(bool wait) {
  // The request comes before the wake-up, so that Work, once woken, finds Run() false; waiting
  // first could leave it asleep until its timeout.
  TVQ::CThread::Stop(false);
  m_wake.Set();
  if (wait) TVQ::CThread::Stop(true);
}

bool CMemCache::Insert(const TVQ::CHashKey& key, const void* data, uint64_t length, int64_t, int64_t,
                       TileFormat format) {
  {
    ItemMap::accessor acc;
    if (!m_items.insert(acc, key)) return false;  // present: keep the first bytes
    uint8_t* copy = length ? static_cast<uint8_t*>(TVQMalloc(length)) : nullptr;
    if (length && !copy) {
      m_items.erase(acc);
      return false;
    }
    if (length) std::memcpy(copy, data, length);
    m_nItems.fetch_add(1);
    try {
      acc->second = std::make_unique<CMemCacheItem>(this, key, copy, length, format);
    } catch (...) {
      TVQFree(copy);
      m_nItems.fetch_sub(1);
      m_items.erase(acc);
      return false;
    }
    LinkAsNewest(acc->second.get());
  }
  // The accessor is released by now; otherwise EvictOldest could pick this same item and wait for
  // ever on its lock. With a limit of 1000 bytes, 1100 only wakes the thread, while at 1250 this
  // call evicts down to 1200 or less.
  const double limit = static_cast<double>(m_nLimit);
  if (static_cast<double>(m_nBytes.load()) > limit) {
    m_wake.Set();
    while (static_cast<double>(m_nBytes.load()) > 1.2 * limit)
      if (!EvictOldest()) break;
  }
  return true;
}

bool CMemCache::Find(ReadAccessor& accessor, const TVQ::CHashKey& key) {
  accessor.release();
  if (!m_items.find(accessor, key)) return false;
  CMemCacheItem* item = accessor->second.get();
  if (!item) {  // an insert that failed half-way and is being erased
    accessor.release();
    return false;
  }
  item->m_nUseCount.fetch_add(1, std::memory_order_relaxed);
  Unlink(item);
  return true;
}

void CMemCache::LinkAsNewest(CMemCacheItem* item) {
  TVQ::CMutexLock lock(m_listMutex);
  if (item->m_bLinked) UnlinkLocked(item);
  item->m_pOlder = m_pNewest;
  item->m_pNewer = nullptr;
  if (m_pNewest) m_pNewest->m_pNewer = item;
  m_pNewest = item;
  if (!m_pOldest) m_pOldest = item;
  item->m_bLinked = true;
  m_nListCount.fetch_add(1);
}

void CMemCache::Unlink(CMemCacheItem* item) {
  TVQ::CMutexLock lock(m_listMutex);
  if (item->m_bLinked) UnlinkLocked(item);
}

void CMemCache::UnlinkLocked(CMemCacheItem* item) {
  if (item->m_pNewer) item->m_pNewer->m_pOlder = item->m_pOlder;
  else m_pNewest = item->m_pOlder;
  if (item->m_pOlder) item->m_pOlder->m_pNewer = item->m_pNewer;
  else m_pOldest = item->m_pNewer;
  item->m_pOlder = item->m_pNewer = nullptr;
  item->m_bLinked = false;
  m_nListCount.fetch_sub(1);
}

bool CMemCache::EvictOldest() {
  for (;;) {
    TVQ::CHashKey key;
    {
      // Only the key is copied under the list lock. Holding that lock while waiting for the map
      // entry could deadlock, since Insert and Find hold an entry while they ask for the list
      // lock, and destroying the item takes it too.
      TVQ::CMutexLock lock(m_listMutex);
      if (!m_pOldest) return false;
      key = m_pOldest->m_key;
    }
    ItemMap::accessor acc;
    if (!m_items.find(acc, key)) continue;  // another thread evicted it first
    m_items.erase(acc);                     // destroys the item: unlinks it, frees its bytes
    m_nItems.fetch_sub(1);
    return true;
  }
}

void CMemCache::Work() {
  while (Run()) {
    m_wake.Wait(1000);
    if (!Run()) break;
    const double limit = static_cast<double>(m_nLimit);
    if (static_cast<double>(m_nBytes.load()) <= limit) continue;
    // Stops at 80% of the limit rather than at the limit, so the next few inserts need not wake
    // the thread again: with a limit of 1000, it goes from 1100 down to 800 or less.
    while (Run() && static_cast<double>(m_nBytes.load()) > 0.8 * limit)
      if (!EvictOldest()) break;
  }
}
