// Tiles and views of an open MUKB file.
//
// A view is assembled completely in SetViewInternal: the tiles of one level
// that cover the window are fetched and decoded (or found decoded in the
// process's decoded-tile cache), and the nearest-neighbour mapping of output
// cells and lines to tile cells is worked out. ReadLineBILInternal then only
// copies: row segments of the tiles' band planes go straight into the
// caller's lines. The tiles, side by side, form the view's mosaic: cells
// that no decoded tile covers are 0.
#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mukb_internal.h"
#include "tile_codec.h"
#include "tvq/Memory.h"
#include "tvqmukb/TVQMUKB.h"

using TVQ::CError;
using namespace mukb;

namespace {

// Copies byte `channel` of n consecutive 4-byte cells into dst. The SSE2
// loop handles 16 cells a step: each 32-bit cell shifted and masked leaves
// the channel's byte, and two saturating packs gather 16 of them.
void ExtractChannel(const uint8_t* cells, uint8_t* dst, size_t n, uint32_t channel) {
  size_t i = 0;
  const __m128i mask = _mm_set1_epi32(0xFF);
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * channel));
  for (; i + 16 <= n; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(cells + 4 * i);
    const __m128i a = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p), shift), mask);
    const __m128i b = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 1), shift), mask);
    const __m128i c = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 2), shift), mask);
    const __m128i d = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + 3), shift), mask);
    const __m128i lo = _mm_packs_epi32(a, b), hi = _mm_packs_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) dst[i] = cells[4 * i + channel];
}

// Whether the alpha byte of n consecutive 4-byte cells is 255 in every
// cell: the cells are ANDed together 4 at a time, and the alpha bytes of the
// result are checked once at the end.
bool AllOpaque(const uint8_t* cells, size_t n) {
  __m128i acc = _mm_set1_epi8(static_cast<char>(0xFF));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) acc = _mm_and_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 4 * i)));
  const int full = _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_set1_epi8(static_cast<char>(0xFF))));
  bool opaque = (full & 0x8888) == 0x8888;
  for (; opaque && i < n; ++i) opaque = cells[4 * i + 3] == 0xFF;
  return opaque;
}

// Why a block that was read did not deliver a tile.
const char kNoTileText[] = "its tile directory does not hold the tile";

}  // namespace

std::string CTVQMUKB::TileKeyText(uint32_t level, uint64_t tx, uint64_t ty) const {
  // The name carries the file's identity (path, device, inode, size and
  // modification time), so two files, or a file rewritten in place, never
  // share tiles. The whole text is hashed: nothing is cut off.
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, ":%u:%llu:%llu:%u", level, static_cast<unsigned long long>(tx),
                static_cast<unsigned long long>(ty), static_cast<unsigned>(m_nTileSize));
  return "MUKB:" + m_cacheName + numbers;
}

bool CTVQMUKB::GetTile(uint32_t level, uint32_t tx, uint32_t ty, uint8_t*& data, uint32_t& length, TileFormat& format,
                       bool cacheOnly) {
  CError why;
  return GetTile(level, tx, ty, data, length, format, cacheOnly, why);
}

bool CTVQMUKB::GetTile(uint32_t level, uint32_t tx, uint32_t ty, uint8_t*& data, uint32_t& length, TileFormat& format,
                       bool cacheOnly, CError& why) {
  length = 0;
  why = TVQ_SUCCESS;
  if (level >= m_levels.size() || m_nTileSize == 0) {
    why = CError(TVQ_ERR_INVALID_PARAMETER, "no such level");
    return false;
  }
  const CTVQMUKBLevel& lv = *m_levels[level];
  if (tx / 2 >= lv.m_nBlocksAcross || ty / 2 >= lv.m_nBlocksDown) {
    why = CError(TVQ_ERR_INVALID_PARAMETER, "no such tile");
    return false;
  }
  if (FindEncodedTile(TVQ::CHashKey::FromString(TileKeyText(level, tx, ty)), &data, length, format)) return true;
  if (cacheOnly) {
    why = CError(TVQ_ERR_INVALID_PARAMETER, "the tile is not in the cache");
    return false;
  }
  return ReadTileFromBlock(level, tx, ty, data, length, format, why);
}

bool CTVQMUKB::FindEncodedTile(const TVQ::CHashKey& key, uint8_t** data, uint32_t& length, TileFormat& format) {
  CMemCache::ReadAccessor acc;
  if (!s_memTileCache.Find(acc, key)) return false;
  CMemCache::CMemCacheItem* item = acc->second.get();
  bool delivered = false;
  if (item->GetLength() > 0 && item->GetLength() <= UINT32_MAX) {
    if (!data) {
      delivered = true;
    } else if (uint8_t* copy = static_cast<uint8_t*>(TVQMalloc(item->GetLength()))) {
      std::memcpy(copy, item->GetData(), item->GetLength());
      *data = copy;
      length = static_cast<uint32_t>(item->GetLength());
      format = item->GetFormat();
      delivered = true;
    }
  }
  s_memTileCache.LinkAsNewest(item);
  return delivered;
}

bool CTVQMUKB::ReadTileFromBlock(uint32_t level, uint32_t tx, uint32_t ty, uint8_t*& data, uint32_t& length,
                                 TileFormat& format, CError& why) {
  const uint64_t block = GetTileBlockFromCoords(level, tx / 2, ty / 2);
  uint8_t* blockData = nullptr;
  uint32_t blockLength = 0, blockWidth = 0, blockHeight = 0;
  TileFormat blockFormat = TILE_FORMAT_KRV;
  why = ReadTileBlock(block, blockData, blockLength, blockWidth, blockHeight, blockFormat);
  if (!why.Success()) return false;
  bool found = false;
  if (blockData && blockLength > 0) {
    const uint64_t T = m_nTileSize;
    const uint64_t columns = (blockWidth + T - 1) / T;
    const uint64_t rows = (blockHeight + T - 1) / T;
    // The directory must lie inside the payload.
    if (columns * rows <= blockLength / 8) {
      for (uint64_t r = 0; r < rows && r < 2; ++r) {
        for (uint64_t c = 0; c < columns && c < 2; ++c) {
          const uint8_t* entry = blockData + (r * columns + c) * 8;
          const uint64_t offset = ReadLE32(entry), size = ReadLE32(entry + 4);
          if (offset > blockLength || size > blockLength - offset || size == 0) continue;
          const uint64_t tileX = 2 * uint64_t{tx / 2} + c, tileY = 2 * uint64_t{ty / 2} + r;
          s_memTileCache.Insert(TVQ::CHashKey::FromString(TileKeyText(level, tileX, tileY)), blockData + offset, size,
                                0, 0, blockFormat);
          if (c == tx % 2 && r == ty % 2) {
            uint8_t* copy = static_cast<uint8_t*>(TVQMalloc(size));
            if (copy) {
              std::memcpy(copy, blockData + offset, size);
              data = copy;
              length = static_cast<uint32_t>(size);
              format = blockFormat;
              found = true;
            }
          }
        }
      }
    }
  }
  TVQFree(blockData);
  if (!found) why = CError(TVQ_ERR_INVALID_FILE, kNoTileText);
  return found;
}

namespace {

// Decodes an encoded tile of a view into band planes of T × T cells; null
// when its format is not decoded here or its bytes do not decode.
CDecodedTileCache::TilePtr DecodeTile(const uint8_t* data, uint32_t length, TileFormat format, uint32_t T) {
  // Decoded first into 4-byte cells, then split band by band.
  thread_local std::vector<uint8_t> cells;
  cells.resize(size_t{T} * T * 4);
  const size_t stride = size_t{T} * 4;
  uint32_t w = 0, h = 0;
  bool ok = false;
  if (format == TILE_FORMAT_JPEG) ok = DecodeJpegTile(data, length, cells.data(), stride, T, T, w, h);
  else if (format == TILE_FORMAT_PNG && length > 0) ok = DecodePngTile(data, length, cells.data(), stride, T, T, w, h);
  // Raw, wavelet and JPEG 2000 tiles are not decoded here.
  if (!ok) return nullptr;
  // A whole tile whose alpha is 255 everywhere needs no alpha plane.
  const bool opaque = w == T && h == T && AllOpaque(cells.data(), size_t{T} * T);
  std::shared_ptr<CDecodedTileCache::CTile> tile;
  try {
    tile = std::make_shared<CDecodedTileCache::CTile>(T, w, h, !opaque);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  for (uint32_t band = 0; band < 4; ++band) {
    uint8_t* plane = tile->GetPlane(band);
    if (!plane) continue;
    for (uint32_t y = 0; y < T; ++y) {
      uint8_t* row = plane + size_t{y} * T;
      const uint32_t filled = y < h ? w : 0;
      if (filled) ExtractChannel(cells.data() + y * stride, row, filled, band);
      std::memset(row + filled, 0, T - filled);
    }
  }
  return tile;
}

}  // namespace

CDecodedTileCache::TilePtr CTVQMUKB::ViewTile(uint32_t level, uint32_t tx, uint32_t ty, CError& why) {
  why = TVQ_SUCCESS;
  if (level >= m_levels.size() || m_nTileSize == 0) {
    why = CError(TVQ_ERR_INVALID_PARAMETER, "no such level");
    return nullptr;
  }
  const CTVQMUKBLevel& lv = *m_levels[level];
  if (tx / 2 >= lv.m_nBlocksAcross || ty / 2 >= lv.m_nBlocksDown) {
    why = CError(TVQ_ERR_INVALID_PARAMETER, "no such tile");
    return nullptr;
  }
  const TVQ::CHashKey key = TVQ::CHashKey::FromString(TileKeyText(level, tx, ty));
  CDecodedTileCache::TilePtr tile = s_decodedTileCache.Find(key);
  // The encoded cache is asked in any case, as GetTile would ask it, so that
  // its recency order and its reading of blocks are those of every view;
  // its bytes are copied out only when they are to be decoded.
  uint8_t* data = nullptr;
  uint32_t length = 0;
  TileFormat format = TILE_FORMAT_KRV;
  if (!FindEncodedTile(key, tile ? nullptr : &data, length, format) &&
      !ReadTileFromBlock(level, tx, ty, data, length, format, why))
    return nullptr;
  if (!tile && data) {
    tile = DecodeTile(data, length, format, m_nTileSize);
    if (tile) {
      tile = s_decodedTileCache.Insert(key, tile);
    } else {
      why = CError(TVQ_ERR_INVALID_FILE, format == TILE_FORMAT_JPEG || format == TILE_FORMAT_PNG
                                             ? std::string("a tile of it cannot be decoded")
                                             : std::string("its tiles are of type ") + GetMimeType(format) +
                                                   ", which this build cannot decode");
    }
  }
  TVQFree(data);
  return tile;
}

CError CTVQMUKB::ReadAndDecompressTileBlock(uint64_t block, int16_t*& buffer, uint32_t& width, uint32_t& height,
                                            bool flag) {
  width = height = m_nTileBlockSize;
  buffer = nullptr;
  uint8_t* data = nullptr;
  uint32_t length = 0, w = 0, h = 0;
  TileFormat format = TILE_FORMAT_KRV;
  CError err = ReadTileBlock(block, data, length, w, h, format);
  if (!err.Success()) return err;
  TVQSetConfig(12, static_cast<int64_t>(!flag));
  TVQ::CMemoryIOStream stream;
  stream.Open(data, length, /*owns=*/true, /*writable=*/false);
  // A whole-image block is a wavelet or JPEG 2000 image: decoding it is the
  // outside codec's work, which this build does not have, and the SDK view
  // says so. No cell buffer is allocated for a block that cannot be decoded
  // (its size comes from the file).
  TVQ::CView decoder;
  err = decoder.OpenStream(&stream);
  decoder.Close();
  return err.Success() ? CError(TVQ_ERR_UNSUPPORTED) : err;
}

void CTVQMUKB::FreeViewLines() {
  m_bViewReady = false;
  m_viewTiles.clear();  // lets the tiles go; the mapping storage stays for the next view
}

uint32_t CTVQMUKB::ChooseViewLevel(uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow,
                                   uint32_t outWidth, uint32_t outHeight) {
  // Level: the coarsest whose reduction does not exceed the window/output ratio.
  const double rx = static_cast<double>(lastColumn - firstColumn + 1) / outWidth;
  const double ry = static_cast<double>(lastRow - firstRow + 1) / outHeight;
  const double r = std::min(rx, ry);
  uint32_t L = 0;
  for (uint32_t l = static_cast<uint32_t>(m_levels.size()); l-- > 0;) {
    if (static_cast<double>(uint64_t{1} << l) <= r) {
      L = l;
      break;
    }
  }
  const CTVQMUKBLevel& lv = *m_levels[L];
  m_viewLevel = L;
  // Window in level cells.
  auto toLevel = [](uint32_t v, uint32_t imageSize, uint32_t levelSize) -> uint32_t {
    if (levelSize == 0) return 0;
    const double ratio = static_cast<double>(imageSize) / levelSize;
    return std::min(static_cast<uint32_t>(v / ratio), levelSize - 1);
  };
  if (L > 0) {
    m_levelFirstColumn = toLevel(firstColumn, m_fileInfo.nWidth, lv.m_nWidth);
    m_levelLastColumn = toLevel(lastColumn, m_fileInfo.nWidth, lv.m_nWidth);
    m_levelFirstRow = toLevel(firstRow, m_fileInfo.nHeight, lv.m_nHeight);
    m_levelLastRow = toLevel(lastRow, m_fileInfo.nHeight, lv.m_nHeight);
  } else {
    m_levelFirstColumn = firstColumn;
    m_levelLastColumn = lastColumn;
    m_levelFirstRow = firstRow;
    m_levelLastRow = lastRow;
  }
  return L;
}

void CTVQMUKB::GatherViewTiles(uint32_t level, uint64_t col0, uint64_t col1, uint64_t row0, uint64_t row1) {
  const uint64_t T = m_nTileSize;
  std::vector<uint64_t> unreadable;  // blocks of this view that could not be read
  CDecodedTileCache::TilePtr empty;  // what a missing tile shows
  m_viewTiles.reserve(static_cast<size_t>((row1 - row0) * (col1 - col0)));
  for (uint64_t row = row0; row < row1; ++row) {
    for (uint64_t col = col0; col < col1; ++col) {
      // A tile that cannot be read or decoded is left empty (transparent);
      // its block is listed once in the view's damage. The other tiles of
      // a block that could not be read are not tried again.
      const uint64_t block = GetTileBlockFromCoords(level, col / 2, row / 2);
      CDecodedTileCache::TilePtr tile;
      if (std::find(unreadable.begin(), unreadable.end(), block) == unreadable.end()) {
        CError why;
        tile = ViewTile(level, static_cast<uint32_t>(col), static_cast<uint32_t>(row), why);
        if (!tile) {
          if (why.GetMessage() != kNoTileText && why.GetText().find("decode") == std::string::npos)
            unreadable.push_back(block);
          if (std::none_of(m_viewDamage.begin(), m_viewDamage.end(),
                           [&](const BlockDamage& d) { return d.level == level && d.block == block; }))
            m_viewDamage.push_back(BlockDamage{level, block, why.GetText()});
        }
      }
      if (!tile) {
        if (!empty) {
          // All four planes 0: no colour, and transparent.
          auto blank = std::make_shared<CDecodedTileCache::CTile>(static_cast<uint32_t>(T), 0, 0, true);
          for (uint32_t band = 0; band < 4; ++band) std::memset(blank->GetPlane(band), 0, size_t{T} * T);
          empty = std::move(blank);
        }
        tile = empty;
      }
      m_viewTiles.push_back(std::move(tile));
    }
  }
}

void CTVQMUKB::MapViewCells(uint32_t outWidth, uint32_t outHeight, uint64_t col0, uint64_t row0, uint64_t mosaicWidth,
                            uint64_t mosaicHeight) {
  const uint64_t T = m_nTileSize;
  // Output cell i of line j takes mosaic cell (i / sx + ox, j / sy + oy),
  // sx and sy being output cells per window cell.
  const double sx = static_cast<double>(outWidth) / (m_levelLastColumn - m_levelFirstColumn + 1);
  const double sy = static_cast<double>(outHeight) / (m_levelLastRow - m_levelFirstRow + 1);
  const uint64_t ox = m_levelFirstColumn - col0 * T, oy = m_levelFirstRow - row0 * T;
  m_viewSourceY.resize(outHeight);
  for (uint32_t j = 0; j < outHeight; ++j)
    m_viewSourceY[j] = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(j / sy) + oy, mosaicHeight - 1));
  // One output cell per window cell across: each line is a run of cells.
  const bool oneToOne = outWidth == m_levelLastColumn - m_levelFirstColumn + 1;
  std::vector<uint32_t> mosaicX(outWidth);
  m_viewSourceX.resize(outWidth);
  for (uint32_t i = 0; i < outWidth; ++i) {
    mosaicX[i] =
        static_cast<uint32_t>(std::min<uint64_t>((oneToOne ? i : static_cast<uint64_t>(i / sx)) + ox, mosaicWidth - 1));
    m_viewSourceX[i] = static_cast<uint32_t>(mosaicX[i] % T);
  }
  // Segments: output cells whose source lies in one tile column, marked
  // contiguous when they take consecutive cells (a plain copy).
  m_viewSegments.clear();
  for (uint32_t i = 0; i < outWidth;) {
    const uint32_t tile = static_cast<uint32_t>(mosaicX[i] / T);
    uint32_t n = 1;
    bool contiguous = true;
    while (i + n < outWidth && mosaicX[i + n] / T == tile) {
      contiguous = contiguous && mosaicX[i + n] == mosaicX[i + n - 1] + 1;
      ++n;
    }
    m_viewSegments.push_back(ViewSegment{i, n, tile, contiguous});
    i += n;
  }
}

CError CTVQMUKB::SetView(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn, uint32_t firstRow,
                         uint32_t lastColumn, uint32_t lastRow, uint32_t outWidth, uint32_t outHeight, double worldTLX,
                         double worldTLY, double worldBRX, double worldBRY, bool flag) {
  const TVQFileInfo* info = GetFileInfo();
  bool opacityBeyondBands = false;
  if (info && bandList)
    for (uint32_t k = 0; k < nBands; ++k)
      opacityBeyondBands =
          opacityBeyondBands || (bandList[k] == kViewOpacityBand && kViewOpacityBand >= info->bands.size());
  if (!opacityBeyondBands)
    return CView::SetView(nBands, bandList, firstColumn, firstRow, lastColumn, lastRow, outWidth, outHeight, worldTLX,
                          worldTLY, worldBRX, worldBRY, flag);
  // The base's checks, with the view's opacity among the bands.
  if (!IsOpen()) return TVQ_ERR_NOT_OPEN;
  if (outWidth == 0 || outHeight == 0) return CError(TVQ_ERR_INVALID_PARAMETER, "empty band list or output size");
  for (uint32_t k = 0; k < nBands; ++k)
    if (bandList[k] >= info->bands.size() && bandList[k] != kViewOpacityBand)
      return CError(TVQ_ERR_INVALID_PARAMETER, "band number out of range");
  if (firstColumn > lastColumn || firstRow > lastRow || lastColumn >= info->nWidth || lastRow >= info->nHeight)
    return CError(TVQ_ERR_INVALID_PARAMETER, "view window outside the image");
  return SetViewInternal(nBands, bandList, firstColumn, firstRow, lastColumn, lastRow, outWidth, outHeight, worldTLX,
                         worldTLY, worldBRX, worldBRY, flag);
}

CError CTVQMUKB::SetViewInternal(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn, uint32_t firstRow,
                                 uint32_t lastColumn, uint32_t lastRow, uint32_t outWidth, uint32_t outHeight,
                                 double worldTLX, double worldTLY, double worldBRX, double worldBRY, bool) {
  TVQ::CMutexLock lock(m_mutex);
  FreeViewLines();
  m_viewDamage.clear();
  StoreViewSettings(nBands, bandList, firstColumn, firstRow, lastColumn, lastRow, outWidth, outHeight, worldTLX,
                    worldTLY, worldBRX, worldBRY);
  // A cell has four bytes: a band number above 3 has no byte.
  for (uint32_t k = 0; k < nBands; ++k)
    if (bandList[k] > 3) return CError(TVQ_ERR_INVALID_PARAMETER, "a view reads bands 0 to 3 only");
  if (m_levels.empty())
    return CError(TVQ_ERR_INVALID_FILE, "the image is smaller than one tile: the file holds no pyramid level");

  const uint32_t L = ChooseViewLevel(firstColumn, firstRow, lastColumn, lastRow, outWidth, outHeight);
  const CTVQMUKBLevel& lv = *m_levels[L];

  // Tiles covering the window, the last one included, none past the level.
  const uint64_t T = m_nTileSize;
  const uint64_t tilesAcross = (static_cast<uint64_t>(lv.m_nWidth) + T - 1) / T;
  const uint64_t tilesDown = (static_cast<uint64_t>(lv.m_nHeight) + T - 1) / T;
  const uint64_t col0 = m_levelFirstColumn / T, col1 = std::min<uint64_t>(m_levelLastColumn / T + 1, tilesAcross);
  const uint64_t row0 = m_levelFirstRow / T, row1 = std::min<uint64_t>(m_levelLastRow / T + 1, tilesDown);
  if (col0 >= col1 || row0 >= row1) return CError(TVQ_ERR_INVALID_PARAMETER, "window outside the level");
  const uint64_t mosaicWidth = (col1 - col0) * T, mosaicHeight = (row1 - row0) * T;
  // The tiles a view holds: as much memory as a mosaic of 4 bytes a cell.
  if (mosaicWidth * mosaicHeight > kMaxViewBytes / 4) return CError(TVQ_ERR_INVALID_PARAMETER, "view too large");
  const uint64_t lineBytes = static_cast<uint64_t>(outWidth) * nBands;
  if (lineBytes * outHeight > kMaxViewBytes) return CError(TVQ_ERR_INVALID_PARAMETER, "view too large");

  try {
    GatherViewTiles(L, col0, col1, row0, row1);
    MapViewCells(outWidth, outHeight, col0, row0, mosaicWidth, mosaicHeight);
  } catch (const std::bad_alloc&) {
    m_viewTiles.clear();
    return TVQ_ERR_OUT_OF_MEMORY;
  }
  m_viewTileColumns = static_cast<uint32_t>(col1 - col0);
  m_bViewReady = true;
  return TVQ_SUCCESS;
}

std::string CTVQMUKB::GetViewDamageText() const {
  std::string text;
  for (const BlockDamage& d : m_viewDamage) {
    if (!text.empty()) text += "; ";
    text += "tile block " + std::to_string(d.block) + " of level " + std::to_string(d.level) + ": " + d.what;
  }
  return text;
}

CError CTVQMUKB::ReadLineBILInternal(uint32_t, uint32_t nBands, void** buffers) {
  const uint32_t line = NextLine();
  if (!m_bViewReady || line >= GetViewHeight()) return TVQ_ERR_END_OF_VIEW;
  if (nBands > GetViewBandCount()) return CError(TVQ_ERR_INVALID_PARAMETER, "more bands than the view has");
  const uint32_t T = m_nTileSize;
  const uint32_t my = m_viewSourceY[line];
  const size_t rowOffset = size_t{my % T} * T;
  const CDecodedTileCache::TilePtr* tiles = m_viewTiles.data() + size_t{my / T} * m_viewTileColumns;
  const std::vector<uint32_t>& bands = GetViewBands();
  const uint32_t* sourceX = m_viewSourceX.data();
  for (uint32_t k = 0; k < nBands; ++k) {
    auto* out = static_cast<uint8_t*>(buffers[k]);
    const uint32_t band = bands[k];
    for (const ViewSegment& seg : m_viewSegments) {
      const uint8_t* plane = tiles[seg.tile]->GetPlane(band);
      uint8_t* dst = out + seg.first;
      if (!plane) {  // the alpha of an opaque tile
        std::memset(dst, 0xFF, seg.count);
        continue;
      }
      const uint8_t* src = plane + rowOffset;
      if (seg.contiguous) {
        std::memcpy(dst, src + sourceX[seg.first], seg.count);
      } else {
        const uint32_t* xs = sourceX + seg.first;
        for (uint32_t i = 0; i < seg.count; ++i) dst[i] = src[xs[i]];
      }
    }
  }
  NextLine(line + 1);
  return TVQ_SUCCESS;
}
