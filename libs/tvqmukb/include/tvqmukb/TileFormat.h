// Encodings of a stored tile; each tile chunk names its block's encoding by a
// MIME text (see CTVQMUKB::GetMimeType).
#ifndef TVQMUKB_TILEFORMAT_H
#define TVQMUKB_TILEFORMAT_H

#include <cstdint>

enum TileFormat : uint32_t {
  TILE_FORMAT_RAW = 0,   // "image/raw"
  TILE_FORMAT_KRV = 1,   // "image/krv"  (wavelet; needs the outside codec)
  TILE_FORMAT_JP2 = 2,   // "image/jp2"  (JPEG 2000; needs the outside codec)
  TILE_FORMAT_JPEG = 3,  // "image/jpeg"
  TILE_FORMAT_PNG = 4,   // "image/png"
  TILE_FORMAT_PNG8 = 5,  // "image/png"  (8-bit palette; reads back as TILE_FORMAT_PNG)
};

#endif
