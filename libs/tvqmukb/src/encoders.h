// Tile encoders behind CTVQMUKB's Encode... operations.
#ifndef TVQMUKB_ENCODERS_H
#define TVQMUKB_ENCODERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mukb {

// An image to encode and the encoded result. The input holds width × height
// cells of `components` bytes, unpadded. The output may not grow past
// `capacity` bytes; encoding fails instead.
class CTVQOutputImage {
 public:
  enum State { kNew = 0, kReady = 1, kEncoded = 2 };

  CTVQOutputImage(std::vector<uint8_t> cells, uint32_t width, uint32_t height, uint32_t components);
  virtual ~CTVQOutputImage();
  // 0 on success, else a code of the encoder.
  virtual int Encode() = 0;

  void SetLevel(int level) { m_level = level; }
  const std::vector<uint8_t>& Output() const { return m_output; }
  State GetState() const { return m_state; }

 protected:
  std::vector<uint8_t> m_cells;
  uint32_t m_width, m_height, m_components;
  std::vector<uint8_t> m_output;
  size_t m_capacity;
  State m_state = kNew;
  int m_level = 80;
  int m_colours = 256;
};

// Grey, grey-and-alpha, RGB or RGBA PNG (components 1, 2, 3, 4).
class CTVQPng : public CTVQOutputImage {
 public:
  CTVQPng(std::vector<uint8_t> cells, uint32_t width, uint32_t height, uint32_t components);
  int Encode() override;

 private:
  bool m_grey;
  bool m_alpha;
};

// Palette PNG by median cut with Floyd-Steinberg dithering. Input cells are
// 4 bytes read as blue, green, red, alpha.
class CTVQPng8 : public CTVQOutputImage {
 public:
  CTVQPng8(std::vector<uint8_t> cells, uint32_t width, uint32_t height);
  int Encode() override;
};

}  // namespace mukb

#endif
