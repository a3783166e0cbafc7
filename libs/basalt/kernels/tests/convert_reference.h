// A plain reference of the pixel conversion rules, written element by element
// from the rules themselves and sharing nothing with the production
// templates: the converter tables are checked against it.
#pragma once

#include "kgda_types.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace convert_ref {

struct TypeInfo {
  const char *name;
  int size;      // bytes per element
  bool integer;  // u1 to s32
  long long lo, hi;
};

// In Kgda_PixelType order; the string type is not a number.
inline const TypeInfo kTypes[13] = {
    {"u1", 1, true, 0, 1},
    {"u2", 1, true, 0, 3},
    {"u4", 1, true, 0, 15},
    {"u8", 1, true, 0, 255},
    {"s8", 1, true, -128, 127},
    {"u16", 2, true, 0, 65535},
    {"s16", 2, true, -32768, 32767},
    {"u32", 4, true, 0, 4294967295LL},
    {"s32", 4, true, -2147483648LL, 2147483647LL},
    {"f32", 4, false, 0, 0},
    {"f64", 8, false, 0, 0},
    {"c64", 8, false, 0, 0},
    {"c128", 16, false, 0, 0},
};

// A source element as a value: an integer, a real, or a complex pair.
struct Value {
  enum Kind { Integer, Real, Complex } kind;
  long long i;
  double re, im;  // Real uses re only
};

inline Value Read(int type, const unsigned char *p) {
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: return {Value::Integer, p[0], 0, 0};
    case KGDA_TYPE_S8: {
      int8_t v;
      std::memcpy(&v, p, 1);
      return {Value::Integer, v, 0, 0};
    }
    case KGDA_TYPE_U16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return {Value::Integer, v, 0, 0};
    }
    case KGDA_TYPE_S16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return {Value::Integer, v, 0, 0};
    }
    case KGDA_TYPE_U32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return {Value::Integer, v, 0, 0};
    }
    case KGDA_TYPE_S32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return {Value::Integer, v, 0, 0};
    }
    case KGDA_TYPE_F32: {
      float v;
      std::memcpy(&v, p, 4);
      return {Value::Real, 0, v, 0};
    }
    case KGDA_TYPE_F64: {
      double v;
      std::memcpy(&v, p, 8);
      return {Value::Real, 0, v, 0};
    }
    case KGDA_TYPE_C64: {
      float v[2];
      std::memcpy(v, p, 8);
      return {Value::Complex, 0, v[0], v[1]};
    }
    default: {
      double v[2];
      std::memcpy(v, p, 16);
      return {Value::Complex, 0, v[0], v[1]};
    }
  }
}

template <typename T>
void Put(std::vector<unsigned char> &out, T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

inline void PutInteger(std::vector<unsigned char> &out, int type, long long v) {
  switch (kTypes[type].size) {
    case 1: Put(out, static_cast<uint8_t>(v & 0xff)); break;
    case 2: Put(out, static_cast<uint16_t>(v & 0xffff)); break;
    default: Put(out, static_cast<uint32_t>(v & 0xffffffff)); break;
  }
}

// The expected bytes of one source element converted to type dst.
inline std::vector<unsigned char> Convert(int src, const unsigned char *p, int dst) {
  std::vector<unsigned char> out;
  if (src == dst) {  // rule 1: the same bits
    out.assign(p, p + kTypes[src].size);
    return out;
  }
  const Value v = Read(src, p);
  // A complex value counts by its modulus wherever one number is needed.
  double x = v.kind == Value::Real ? v.re : std::sqrt(v.re * v.re + v.im * v.im);
  if (v.kind == Value::Integer) x = static_cast<double>(v.i);
  const TypeInfo &d = kTypes[dst];
  if (d.integer) {
    long long r;
    if (v.kind == Value::Integer) {  // rule 2
      r = v.i < d.lo ? d.lo : v.i > d.hi ? d.hi : v.i;
    } else if (std::isnan(x)) {  // rules 3 and 4
      r = d.hi;
    } else if (x < static_cast<double>(d.lo)) {
      r = d.lo;
    } else if (x >= static_cast<double>(d.hi)) {
      r = d.hi;
    } else if (x >= 0) {
      r = static_cast<long long>(std::trunc(x + 0.5));
    } else {
      r = static_cast<long long>(std::trunc(x - 0.5));
    }
    PutInteger(out, dst, r);
    return out;
  }
  switch (dst) {
    case KGDA_TYPE_F32:  // rule 5
      Put(out, v.kind == Value::Integer ? static_cast<float>(v.i) : static_cast<float>(x));
      break;
    case KGDA_TYPE_F64:  // rule 6
      Put(out, x);
      break;
    case KGDA_TYPE_C64:  // rules 7 and 8
      if (v.kind == Value::Complex) {
        Put(out, static_cast<float>(v.re));
        Put(out, static_cast<float>(v.im));
      } else {
        Put(out, v.kind == Value::Integer ? static_cast<float>(v.i) : static_cast<float>(x));
        Put(out, 0.0f);
      }
      break;
    default:
      if (v.kind == Value::Complex) {
        Put(out, v.re);
        Put(out, v.im);
      } else {
        Put(out, x);
        Put(out, 0.0);
      }
      break;
  }
  return out;
}

}  // namespace convert_ref
