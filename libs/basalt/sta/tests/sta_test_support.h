// Keepers and array builders for the statistics tests, over the data-array
// tests' keepers, report helpers and element access.
#pragma once

#include "../../gda/tests/gda_test_support.h"
#include "kahg.h"
#include "kdsc_binfunction.h"
#include "kgda.h"
#include "ksta.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace sta_test {

using gda_test::BaseDataPtr;
using gda_test::Describe;
using gda_test::Slot;

// A keeper of a record whose delete function takes a report slot (given
// NULL), or only the record.
template <auto Delete>
struct CallDeleter {
  template <typename R>
  void operator()(R *p) const {
    if constexpr (std::is_invocable_v<decltype(Delete), R *, std::nullptr_t>) Delete(p, nullptr);
    else Delete(p);
  }
};
template <typename R, auto Delete>
using KeeperPtr = std::unique_ptr<R, CallDeleter<Delete>>;

struct HistogramDeleter {
  void operator()(Kahg_Histogram *h) const { kahg_HistogramDestroy(&h); }
};
using HistogramPtr = std::unique_ptr<Kahg_Histogram, HistogramDeleter>;

// Keepers of the statistics records and bin functions.
using AllStatsPtr = KeeperPtr<Ksta_AllStats, ksta_AllStatsDelete>;
using AllStatsStackPtr = KeeperPtr<Ksta_AllStatsStack, ksta_AllStatsStackDelete>;
using StatsHistogramPtr = KeeperPtr<Ksta_Histogram, ksta_HistogramDelete>;
using BinFunctionPtr = KeeperPtr<Kdsc_BinFunction, kdsc_BinFunctionDelete>;

// The bytes of a block's rows (not the padding between them), to show that
// a call left the block alone.
inline std::vector<unsigned char> Snapshot(const Kgda_BaseData *b) {
  std::vector<unsigned char> out;
  for (int32_t r = 0; r < b->numrows; ++r) {
    const unsigned char *p = b->dataStart + int64_t(r) * b->pitch;
    out.insert(out.end(), p, p + int64_t(b->numcolumns) * b->numbytes);
  }
  return out;
}

// Turns the heap's failure switch off when a test ends, also after a failed
// ASSERT.
struct HeapFailGuard {
  explicit HeapFailGuard(int32_t after) { kmsc_HeapFailAfter(after); }
  ~HeapFailGuard() { kmsc_HeapFailAfter(-1); }
  HeapFailGuard(const HeapFailGuard &) = delete;
  HeapFailGuard &operator=(const HeapFailGuard &) = delete;
};

// A rows x columns array of type whose elements (r, c), in row order, are
// values (each written as V, which must have the type's element size).
template <class V>
BaseDataPtr Filled(int32_t rows, int32_t columns, Kgda_PixelType type, const std::vector<V> &values,
                   Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  BaseDataPtr b = gda_test::Make(rows, columns, type, object);
  if (!b) return b;
  EXPECT_EQ(b->numbytes, int32_t(sizeof(V)));
  EXPECT_EQ(values.size(), size_t(rows) * size_t(columns));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) gda_test::Put<V>(b.get(), r, c, values[size_t(r) * columns + c]);
  return b;
}

// A column (n x 1 table) of doubles converted to type by the converter
// table (so -0.0 and NaN keep their sign and kind).
inline BaseDataPtr Column(Kgda_PixelType type, const std::vector<double> &values) {
  BaseDataPtr f64 = Filled<double>(int32_t(values.size()), 1, KGDA_TYPE_F64, values, KGDA_TABLE_OBJECT);
  if (type == KGDA_TYPE_F64 || !f64) return f64;
  BaseDataPtr out = gda_test::Make(int32_t(values.size()), 1, type, KGDA_TABLE_OBJECT);
  Slot err;
  EXPECT_TRUE(kgda_BaseDataCopy(f64.get(), out.get(), &err)) << Describe(err);
  return out;
}

// A u8 mask of the given bytes.
inline BaseDataPtr Mask(int32_t rows, int32_t columns, const std::vector<uint8_t> &bytes) {
  return Filled<uint8_t>(rows, columns, KGDA_TYPE_U8, bytes);
}

// The bytes of a u8 array in row order.
inline std::vector<uint8_t> Bytes(const Kgda_BaseData *b) {
  std::vector<uint8_t> out;
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c) out.push_back(gda_test::Get<uint8_t>(b, r, c));
  return out;
}

// The elements of a one-column f64 table.
inline std::vector<double> Doubles(const Kgda_BaseData *b) {
  std::vector<double> out;
  for (int32_t r = 0; r < b->numrows; ++r) out.push_back(gda_test::Get<double>(b, r, 0));
  return out;
}

// Bit-exact equality of doubles, so -0.0 differs from 0.0 and NaNs compare
// by their bits.
inline uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// "function number message" of every report of a chain, outermost first.
inline std::vector<std::string> Lines(const Kerr_ErrorReport *r) {
  std::vector<std::string> out;
  for (; r; r = r->cause) out.push_back(Describe(r));
  return out;
}

}  // namespace sta_test
