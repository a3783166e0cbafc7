// A pixel buffer of the imaging SDK stand-in.
#ifndef TVQ_BUFFER2D_H
#define TVQ_BUFFER2D_H

#include <cstdint>

#include "tvq/FileInfo.h"
#include "tvqkrv_export.h"

namespace TVQ::SDK {

// width × height pixels of `components` cells of one cell type, rows
// `step` cells apart (step ≥ width × components; larger means padded rows).
class TVQKRV_API CBuffer2D {
 public:
  CBuffer2D() = default;
  ~CBuffer2D();
  CBuffer2D(const CBuffer2D&) = delete;
  CBuffer2D& operator=(const CBuffer2D&) = delete;

  // Allocates zero-filled storage; step 0 means unpadded rows. Returns false
  // on bad sizes or when memory runs out (the buffer is then empty).
  bool Alloc(uint32_t width, uint32_t height, uint32_t cellType, uint32_t components = 1,
             uint32_t step = 0);
  void Free();

  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetCellType() const { return m_cellType; }
  uint32_t GetComponents() const { return m_components; }
  // Row length in cells.
  uint32_t GetStep() const { return m_step; }
  uint8_t* GetPtr() const { return m_data; }
  uint8_t* GetRow(uint32_t y) const;

 private:
  uint8_t* m_data = nullptr;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_cellType = TVQ_CT_UNKNOWN;
  uint32_t m_components = 0;
  uint32_t m_step = 0;
};

}  // namespace TVQ::SDK

#endif
