// The process-wide cache of decoded tiles, beside the cache of encoded tiles
// (CMemCache). A view that finds a tile here copies its cells instead of
// decoding the JPEG or PNG bytes again.
//
// A decoded tile is kept band by band: one plane of tile-size × tile-size
// bytes for red, green and blue, and one for alpha unless the tile is whole
// and fully opaque (its alpha is then 255 everywhere). Cells beyond a smaller
// edge tile's decoded size are 0 in every band, as in a view's mosaic.
//
// Tiles are keyed by the encoded cache's key of the same tile (file identity,
// level, column, row and tile size). The cache holds at most its byte limit
// of planes and drops the least recently used tiles beyond it; a tile that a
// view still holds (shared ownership) lives on until the view lets it go.
// All members are safe to call from any number of threads.
#ifndef TVQMUKB_DECODEDTILECACHE_H
#define TVQMUKB_DECODEDTILECACHE_H

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "tvq/Hash.h"
#include "tvqmukb_export.h"

class TVQMUKB_API CDecodedTileCache {
 public:
  class TVQMUKB_API CTile {
   public:
    // A tile of size × size cells, decoded to width × height of them, with
    // an alpha plane or without one (opaque).
    CTile(uint32_t size, uint32_t width, uint32_t height, bool hasAlpha);
    uint32_t GetSize() const { return m_nSize; }
    uint32_t GetWidth() const { return m_nWidth; }
    uint32_t GetHeight() const { return m_nHeight; }
    // Plane of a band (0 red, 1 green, 2 blue, 3 alpha), rows of GetSize()
    // bytes; null for the alpha of an opaque tile (255 everywhere).
    const uint8_t* GetPlane(uint32_t band) const {
      return band < m_nPlanes ? m_planes.get() + static_cast<size_t>(band) * m_nSize * m_nSize : nullptr;
    }
    uint8_t* GetPlane(uint32_t band) {
      return band < m_nPlanes ? m_planes.get() + static_cast<size_t>(band) * m_nSize * m_nSize : nullptr;
    }
    uint64_t GetBytes() const { return m_nBytes; }

   private:
    uint32_t m_nSize, m_nWidth, m_nHeight;
    uint32_t m_nPlanes;
    uint64_t m_nBytes;
    std::unique_ptr<uint8_t[]> m_planes;
  };
  using TilePtr = std::shared_ptr<const CTile>;

  // limitBytes 0 takes the same rule as the encoded cache
  // (CMemCache::LimitForMemory of the machine's memory).
  explicit CDecodedTileCache(uint64_t limitBytes = 0);
  ~CDecodedTileCache();
  CDecodedTileCache(const CDecodedTileCache&) = delete;
  CDecodedTileCache& operator=(const CDecodedTileCache&) = delete;

  // The tile under key, made the most recently used; null when absent.
  TilePtr Find(const TVQ::CHashKey& key);
  // Adds a tile under key unless the key is present (the first one stays),
  // then drops least recently used tiles while the bytes held exceed the
  // limit (the new tile last of all). Returns the tile held under the key.
  TilePtr Insert(const TVQ::CHashKey& key, TilePtr tile);
  // Drops every tile.
  void Clear();

  uint64_t GetLimit() const { return m_nLimit; }
  uint64_t GetBytesHeld() const;
  uint64_t GetItemsHeld() const;

 private:
  struct KeyHash {
    size_t operator()(const TVQ::CHashKey& k) const {
      return (static_cast<size_t>(k.m_nKey[0]) << 32 | k.m_nKey[1]) ^ k.m_nKey[2];
    }
  };
  using Entry = std::pair<TVQ::CHashKey, TilePtr>;

  const uint64_t m_nLimit;
  mutable std::mutex m_mutex;
  std::list<Entry> m_recency;  // newest first
  std::unordered_map<TVQ::CHashKey, std::list<Entry>::iterator, KeyHash> m_items;
  uint64_t m_nBytes = 0;
};

#endif
