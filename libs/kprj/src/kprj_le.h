// Little-endian fields of stored forms, read and written byte by byte.
#ifndef KPRJ_LE_H
#define KPRJ_LE_H

#include <cstdint>
#include <cstring>

namespace kprj_le {

inline uint32_t GetU32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t GetI32(const unsigned char *p) { return static_cast<int32_t>(GetU32(p)); }
inline uint64_t GetU64(const unsigned char *p) {
  return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32;
}
inline double GetDouble(const unsigned char *p) {
  const uint64_t bits = GetU64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline float GetFloat(const unsigned char *p) {
  const uint32_t bits = GetU32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline void PutU32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void PutDouble(unsigned char *p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutU32(p, static_cast<uint32_t>(bits));
  PutU32(p + 4, static_cast<uint32_t>(bits >> 32));
}
inline void PutFloat(unsigned char *p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(p, bits);
}

}  // namespace kprj_le

#endif
