/* Little-endian fields of stored forms and wire forms, read and written byte
 * by byte so that neither the host's byte order nor the alignment of the
 * buffer matters. Every reader and writer of a stored form in the toolkit
 * and the libraries above it (the file layer, MIF, HFA, selections, the CRS
 * library's grid files) uses these instead of casting a buffer to a
 * structure or writing the shifts again.
 *
 * The pointers are borrowed and must hold the field's width in bytes (2, 4
 * or 8); nothing is checked here, so the caller checks a length that comes
 * from a file before it reads. Signed values are the two's-complement bits
 * of the unsigned ones; floating-point values are their IEEE bits. Header
 * only, C++ only; the functions are inline and never exported. */
#ifndef BASALT_KLE_H
#define BASALT_KLE_H

#ifdef __cplusplus

#include <cstdint>
#include <cstring>

namespace kle {

inline uint16_t GetU16(const void *at) {
  const auto *p = static_cast<const unsigned char *>(at);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetU32(const void *at) {
  const auto *p = static_cast<const unsigned char *>(at);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t GetU64(const void *at) {
  const auto *p = static_cast<const unsigned char *>(at);
  return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32;
}
inline int16_t GetI16(const void *at) { return static_cast<int16_t>(GetU16(at)); }
inline int32_t GetI32(const void *at) { return static_cast<int32_t>(GetU32(at)); }
inline int64_t GetI64(const void *at) { return static_cast<int64_t>(GetU64(at)); }
inline float GetFloat(const void *at) {
  const uint32_t bits = GetU32(at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline double GetDouble(const void *at) {
  const uint64_t bits = GetU64(at);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void PutU16(void *at, uint16_t v) {
  auto *p = static_cast<unsigned char *>(at);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32(void *at, uint32_t v) {
  auto *p = static_cast<unsigned char *>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void PutU64(void *at, uint64_t v) {
  auto *p = static_cast<unsigned char *>(at);
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void PutI32(void *at, int32_t v) { PutU32(at, static_cast<uint32_t>(v)); }
inline void PutI64(void *at, int64_t v) { PutU64(at, static_cast<uint64_t>(v)); }
inline void PutFloat(void *at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(at, bits);
}
inline void PutDouble(void *at, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutU64(at, bits);
}

}  // namespace kle

#endif /* __cplusplus */

#endif
