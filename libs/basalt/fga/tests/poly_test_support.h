// Keepers, report helpers and element access for the polynomial, affine
// and coordinate-block tests.
#pragma once

#include "kfga_affine.h"
#include "kfga_coordblock.h"
#include "kfga_polynomial.h"
#include "kgda.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace poly_test {

using basalt_test::LogRecorder;
using basalt_test::Narrow;

struct BaseDataDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
struct PolynomialDeleter {
  void operator()(Kfga_Polynomial *p) const { kfga_PolynomialDelete(p, nullptr); }
};
struct PrivateDeleter {
  void operator()(Kfga_PolynomialPrivate *p) const { kfga_PolynomialPrivateDelete(p, nullptr); }
};
struct BlockDeleter {
  void operator()(Kfga_CoordBlock *b) const { kfga_CoordBlockDelete(b, nullptr); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, BaseDataDeleter>;
using PolyPtr = std::unique_ptr<Kfga_Polynomial, PolynomialDeleter>;
using PrivatePtr = std::unique_ptr<Kfga_PolynomialPrivate, PrivateDeleter>;
using BlockPtr = std::unique_ptr<Kfga_CoordBlock, BlockDeleter>;

// A report slot that frees what it holds.
class Slot {
 public:
  Slot() = default;
  Slot(const Slot &) = delete;
  ~Slot() { kerr_DeleteErrorReportEx(&m_report); }
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&m_report);
    return &m_report;
  }
  Kerr_ErrorReport *get() const { return m_report; }
  explicit operator bool() const { return m_report != nullptr; }

 private:
  Kerr_ErrorReport *m_report = nullptr;
};

// "function number message" of one report, "(none)" past the chain's end.
inline std::string Describe(const Kerr_ErrorReport *r) {
  if (!r) return "(none)";
  std::string s = Narrow(r->function) + " " + std::to_string(r->number);
  if (r->message) s += " " + Narrow(r->message);
  return s;
}
inline std::string Describe(const Slot &slot) { return Describe(slot.get()); }
// The whole chain, outermost first, joined by " <- ".
inline std::string Chain(const Kerr_ErrorReport *r) {
  std::string s;
  for (; r; r = r->cause) s += (s.empty() ? "" : " <- ") + Describe(r);
  return s.empty() ? "(none)" : s;
}
inline std::string Chain(const Slot &slot) { return Chain(slot.get()); }

inline BaseDataPtr Make(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object) {
  Slot err;
  BaseDataPtr b(kgda_BaseDataCreate(rows, columns, type, object, nullptr, &err));
  EXPECT_TRUE(b) << Describe(err);
  return b;
}

// Element (r, c) of an array by its storage order.
inline unsigned char *At(const Kgda_BaseData *b, int32_t r, int32_t c) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->dataStart + c * b->pitch + r * b->numbytes
                                             : b->dataStart + r * b->pitch + c * b->numbytes;
}
template <typename T>
T Get(const Kgda_BaseData *b, int32_t r, int32_t c) {
  T v;
  std::memcpy(&v, At(b, r, c), sizeof v);
  return v;
}
template <typename T>
void Put(Kgda_BaseData *b, int32_t r, int32_t c, T v) {
  std::memcpy(At(b, r, c), &v, sizeof v);
}
// An element of an f32 or f64 array as double.
inline double Value(const Kgda_BaseData *b, int32_t r, int32_t c) {
  return b->datatype == KGDA_TYPE_F32 ? Get<float>(b, r, c) : Get<double>(b, r, c);
}
inline void SetValue(Kgda_BaseData *b, int32_t r, int32_t c, double v) {
  if (b->datatype == KGDA_TYPE_F32)
    Put<float>(b, r, c, static_cast<float>(v));
  else
    Put<double>(b, r, c, v);
}

// Standard output reaches the log line by line, and the log channel takes a
// run of line feeds in one write as one separator: printed texts are
// compared with runs of line feeds collapsed.
inline std::string Lines(const std::string &text) {
  std::string out;
  for (char ch : text)
    if (ch != '\n' || out.empty() || out.back() != '\n') out += ch;
  return out;
}

}  // namespace poly_test
