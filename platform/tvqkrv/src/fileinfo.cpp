/*
 * Gives cell widths by type and resets, copies and tests image records; the record functions
 * accept null pointers, which they ignore or answer with false.
 */
#include "tvq/FileInfo.h"

#include <strings.h>

uint32_t TVQCellSize(uint32_t cellType) {
  switch (cellType) {
    case TVQ_CT_UINT8:
    case TVQ_CT_INT8: return 1;
    case TVQ_CT_UINT16:
    case TVQ_CT_INT16: return 2;
    case TVQ_CT_UINT32:
    case TVQ_CT_INT32:
    case TVQ_CT_IEEE4: return 4;
    case TVQ_CT_UINT64:
    case TVQ_CT_INT64:
    case TVQ_CT_IEEE8: return 8;
    default: return 0;
  }
}

void TVQInitFileInfo(TVQFileInfo* info) {
  if (info) *info = TVQFileInfo{};
}

void TVQCopyFileInfo(TVQFileInfo* dst, const TVQFileInfo* src) {
  if (dst && src && dst != src) *dst = *src;
}

void TVQFreeFileInfo(TVQFileInfo* info) {
  if (info) *info = TVQFileInfo{};
}

bool TVQIsFileInfoExGeoreferenced(const TVQFileInfo* info) {
  if (!info) return false;
  if (info->dOriginX != 0.0 || info->dOriginY != 0.0) return true;
  if (info->dCellSizeX != 1.0 || info->dCellSizeY != 1.0) return true;
  if (info->dCWRotationDegrees != 0.0) return true;
  // Case is ignored, so "raw" does not count as georeferenced, while another non-empty name is
  // enough even with default origin and cell size.
  return !info->projection.empty() && strcasecmp(info->projection.c_str(), "RAW") != 0;
}
