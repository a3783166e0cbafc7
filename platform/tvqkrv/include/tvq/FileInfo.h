// The file-information record of the imaging SDK stand-in: what a view knows
// about its image (size, bands, georeferencing, cell type).
#ifndef TVQ_FILEINFO_H
#define TVQ_FILEINFO_H

#include <cstdint>
#include <string>
#include <vector>

#include "tvqkrv_export.h"

// Cell types of image data.
enum TVQCellType : uint32_t {
  TVQ_CT_UNKNOWN = 0,
  TVQ_CT_UINT8 = 1,
  TVQ_CT_UINT16 = 2,
  TVQ_CT_UINT32 = 3,
  TVQ_CT_UINT64 = 4,
  TVQ_CT_INT8 = 5,
  TVQ_CT_INT16 = 6,
  TVQ_CT_INT32 = 7,
  TVQ_CT_INT64 = 8,
  TVQ_CT_IEEE4 = 9,
  TVQ_CT_IEEE8 = 10,
};

// Bytes of one cell of a type (0 for unknown types).
TVQKRV_API uint32_t TVQCellSize(uint32_t cellType);

struct TVQBandInfo {
  uint8_t nBits = 8;
  bool bSigned = false;
  std::string description;
};

struct TVQFileInfo {
  uint32_t nWidth = 0;
  uint32_t nHeight = 0;
  uint16_t nCompressionRate = 0;
  uint32_t eCellSizeUnits = 0;
  double dCellSizeX = 1.0;
  double dCellSizeY = 1.0;
  double dOriginX = 0.0;
  double dOriginY = 0.0;
  std::string datum;
  std::string projection;
  double dCWRotationDegrees = 0.0;
  uint32_t eColorSpace = 0;
  uint32_t eCellType = TVQ_CT_UINT8;
  // One record per band; the band count is its size.
  std::vector<TVQBandInfo> bands;
};

// Resets a record to the defaults above.
TVQKRV_API void TVQInitFileInfo(TVQFileInfo* info);
// Copies src into dst (dst's previous content is dropped).
TVQKRV_API void TVQCopyFileInfo(TVQFileInfo* dst, const TVQFileInfo* src);
// Releases what a record holds and resets it.
TVQKRV_API void TVQFreeFileInfo(TVQFileInfo* info);
// Whether the record places the image on the ground: an origin, cell size or
// rotation other than the raw-image defaults (0, 1, 0), or a projection that
// is set and not "RAW".
TVQKRV_API bool TVQIsFileInfoExGeoreferenced(const TVQFileInfo* info);

#endif
