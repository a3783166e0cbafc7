/*
 * Shares decoded tiles between threads under a byte limit. A list ordered by last use owns the
 * entries, and a map finds the list node for a key; one mutex guards both and the byte count.
 * Callers get shared pointers, so a tile dropped by eviction or Clear lives on while someone still
 * uses it.
 */
#include "tvqmukb/DecodedTileCache.h"

#include "tvq/Memory.h"
#include "tvqmukb/MemCache.h"

CDecodedTileCache::CTile::CTile(uint32_t size, uint32_t width, uint32_t height, bool hasAlpha)
    : m_nSize(size),
      m_nWidth(width),
      m_nHeight(height),
      m_nPlanes(hasAlpha ? 4 : 3),
      m_nBytes(uint64_t{size} * size * m_nPlanes),
      m_planes(new uint8_t[static_cast<size_t>(m_nBytes)]) {}

CDecodedTileCache::CDecodedTileCache(uint64_t limitBytes)
    : m_nLimit(limitBytes ? limitBytes : CMemCache::LimitForMemory(TVQPhysicalMemorySize64())) {}

CDecodedTileCache::~CDecodedTileCache() = default;

CDecodedTileCache::TilePtr CDecodedTileCache::Find(const TVQ::CHashKey& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_items.find(key);
  if (it == m_items.end()) return nullptr;
  // Moving the node with splice keeps the iterator stored in the map valid and allocates nothing.
  m_recency.splice(m_recency.begin(), m_recency, it->second);
  return it->second->second;
}

CDecodedTileCache::TilePtr CDecodedTileCache::Insert(const TVQ::CHashKey& key, TilePtr tile) {
  if (!tile) return nullptr;
  // Tiles dropped here are released after the lock: the last owner frees
  // the planes, which need not hold up other threads.
  std::list<Entry> dropped;
  TilePtr held;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_items.find(key);
    // When two threads decode the same tile, the first one inserted stays and the second caller
    // gets it back, so the byte count rises once.
    if (it != m_items.end()) {
      m_recency.splice(m_recency.begin(), m_recency, it->second);
      return it->second->second;
    }
    m_recency.emplace_front(key, tile);
    try {
      m_items.emplace(key, m_recency.begin());
    } catch (...) {
      m_recency.pop_front();
      return tile;
    }
    m_nBytes += tile->GetBytes();
    held = tile;
    // The newest tile itself can go: one larger than the limit empties the list, and the caller
    // still gets it through held.
    while (m_nBytes > m_nLimit && !m_recency.empty()) {
      auto oldest = std::prev(m_recency.end());
      m_nBytes -= oldest->second->GetBytes();
      m_items.erase(oldest->first);
      dropped.splice(dropped.begin(), m_recency, oldest);
    }
  }
  return held;
}

void CDecodedTileCache::Clear() {
  std::list<Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.clear();
    dropped.swap(m_recency);
    m_nBytes = 0;
  }
}

uint64_t CDecodedTileCache::GetBytesHeld() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nBytes;
}

uint64_t CDecodedTileCache::GetItemsHeld() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_items.size();
}
