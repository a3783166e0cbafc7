// Decoding of JPEG and PNG tiles into 4-byte cells (red, green, blue, alpha).
#ifndef TVQMUKB_TILE_CODEC_H
#define TVQMUKB_TILE_CODEC_H

#include <cstddef>
#include <cstdint>

namespace mukb {

// Decodes an encoded tile into dst, rows dstStride bytes apart. The image may
// be at most maxWidth × maxHeight cells (an edge tile is smaller); a larger
// or damaged image gives false, with dst partly written. The decoded size is
// reported in width and height.
//
// JPEG: 1 component gives (g, g, g, 255), 3 give (r, g, b, 255), 4 the four
// bytes as stored. PNG: 16-bit samples reduced to 8 bits, palettes and low
// bit depths expanded, transparency turned into alpha; grey (g, g, g, 255),
// grey and alpha (g, g, g, a), RGB (r, g, b, 255), RGBA as stored.
bool DecodeJpegTile(const uint8_t* data, size_t length, uint8_t* dst, size_t dstStride, uint32_t maxWidth,
                    uint32_t maxHeight, uint32_t& width, uint32_t& height);
bool DecodePngTile(const uint8_t* data, size_t length, uint8_t* dst, size_t dstStride, uint32_t maxWidth,
                   uint32_t maxHeight, uint32_t& width, uint32_t& height);

}  // namespace mukb

#endif
