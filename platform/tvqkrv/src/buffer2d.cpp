/*
 * Owns one zero-filled heap block for a grid of cells and hands out row pointers into it; Alloc
 * sets the fields only once memory is obtained, so a failure leaves the empty state made by Free.
 */
#include "tvq/Buffer2D.h"

#include "tvq/Memory.h"

namespace TVQ::SDK {

CBuffer2D::~CBuffer2D() { Free(); }

bool CBuffer2D::Alloc(uint32_t width, uint32_t height, uint32_t cellType, uint32_t components,
                      uint32_t step) {
  Free();
  const uint32_t cell = TVQCellSize(cellType);
  if (width == 0 || height == 0 || cell == 0 || components == 0) return false;
  const uint64_t minStep = static_cast<uint64_t>(width) * components;
  // Width 70000 with 70000 components needs 4900000000 cells, above UINT32_MAX, so step stays 0
  // and is rejected below.
  if (step == 0) step = minStep > UINT32_MAX ? 0 : static_cast<uint32_t>(minStep);
  if (step == 0 || step < minStep) return false;
  // Step × height × cell can exceed 64 bits, hence the wider type.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(step) * height * cell;
  if (bytes > SIZE_MAX / 2) return false;
  m_data = static_cast<uint8_t*>(TVQMalloc(static_cast<size_t>(bytes), true));
  if (!m_data) return false;
  m_width = width;
  m_height = height;
  m_cellType = cellType;
  m_components = components;
  m_step = step;
  return true;
}

void CBuffer2D::Free() {
  TVQFree(m_data);
  m_data = nullptr;
  m_width = m_height = m_components = m_step = 0;
  m_cellType = TVQ_CT_UNKNOWN;
}

uint8_t* CBuffer2D::GetRow(uint32_t y) const {
  if (!m_data || y >= m_height) return nullptr;
  return m_data + static_cast<size_t>(y) * m_step * TVQCellSize(m_cellType);
}

}  // namespace TVQ::SDK
