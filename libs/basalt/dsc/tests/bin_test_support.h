// Helpers of the bin-function tests: build texts, f64 tables, record
// keepers and a capture of the toolkit's standard output.
#pragma once

#include "kdsc_binfunction.h"
#include "kfio.h"
#include "kgda.h"
#include "kgda_convert.h"
#include "kmsc.h"
#include "ktxt_string.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bin_test {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using ktxt::TString;

inline TString T(const std::string &s) { return ktxt::twiden(s); }

struct RecordDeleter {
  void operator()(Kdsc_BinFunction *bf) const { kdsc_BinFunctionDelete(bf, nullptr); }
};
using Record = std::unique_ptr<Kdsc_BinFunction, RecordDeleter>;

struct DataDeleter {
  void operator()(Kgda_BaseData *d) const { kgda_BaseDataDelete(d, nullptr); }
};
using Data = std::unique_ptr<Kgda_BaseData, DataDeleter>;

// kgda_ConvertPixels of count values (it converts only with a report slot).
inline void Convert(void *to, Kgda_PixelType toType, const void *from, Kgda_PixelType fromType, int count = 1) {
  Kerr_ErrorReport *err = nullptr;
  kgda_ConvertPixels(to, toType, from, fromType, count, &err);
  kerr_DeleteErrorReportEx(&err);
}

// A one-column table of the values, converted to the given type.
inline Data Table(const std::vector<double> &values, Kgda_PixelType type = KGDA_TYPE_F64) {
  Data d(kgda_BaseDataCreate(static_cast<int32_t>(values.size()), 1, type, KGDA_TABLE_OBJECT, nullptr, nullptr));
  if (d)
    for (size_t i = 0; i < values.size(); ++i) Convert(d->data + i * d->numbytes, type, &values[i], KGDA_TYPE_F64);
  return d;
}

// An array of rows x columns of the given type and object type.
inline Data Array(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  return Data(kgda_BaseDataCreate(rows, columns, type, object, nullptr, nullptr));
}

template <typename V>
V &At(Kgda_BaseData *d, int32_t r, int32_t c) {
  return *reinterpret_cast<V *>(d->data + static_cast<ptrdiff_t>(r) * d->pitch + c * d->numbytes);
}

inline uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}
inline double FromBits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}

inline Record Unique(const std::vector<double> &values, ReportHolder &r) {
  Data table = Table(values);
  return Record(kdsc_BinFunctionCreateFromTitle(T("Unique Value").c_str(), static_cast<unsigned>(values.size()), &r,
                                                table.get()));
}

inline Record Unique(const std::vector<double> &values) {
  ReportHolder r;
  return Unique(values, r);
}

inline std::pair<double, double> Edges(Kdsc_BinFunction *bf, int bin) {
  double low = -1, high = -1;
  kdsc_BinFunctionApplyInverse(bf, bin, &low, &high, nullptr);
  return {low, high};
}

// An older-form record (zero-filled whole record, self not set) with the
// fields given; the limit table, when any, is a copy owned by the record.
inline Record Older(int32_t numBins, int32_t type, double minimum, double maximum,
                    const std::vector<double> &limits = {}) {
  auto *bf = static_cast<Kdsc_BinFunction *>(kmsc_HeapMalloc(sizeof(Kdsc_BinFunction)));
  std::memset(bf, 0, sizeof *bf);
  bf->numBins = numBins;
  bf->binFunctionType = type;
  bf->minLimit = minimum;
  bf->maxLimit = maximum;
  if (!limits.empty()) bf->binLimits = Table(limits).release();
  return Record(bf);
}

// The process's stored-form designs, as kdsc_BinFunctionConvertToMIFable
// hands them out (copies kept for the test program's life).
inline KMIF_DESIGN *OlderDesign() {
  static KMIF_DESIGN *design = [] {
    void *object = nullptr;
    KMIF_DESIGN *d = nullptr;
    kdsc_BinFunctionConvertToMIFable(nullptr, &object, &d, nullptr);
    return d;
  }();
  return design;
}
inline KMIF_DESIGN *WindowedDesign() {
  static KMIF_DESIGN *design = [] {
    Kdsc_BinFunction *bf = kdsc_BinFunctionCreateDirect(0, 2, nullptr);
    kdsc_BinFunctionBinCountModify(bf, 1, 1, nullptr);
    void *object = nullptr;
    KMIF_DESIGN *d = nullptr;
    kdsc_BinFunctionConvertToMIFable(bf, &object, &d, nullptr);
    kmif_ObjectFree(&object, d, nullptr);
    kdsc_BinFunctionDelete(bf, nullptr);
    return d;
  }();
  return design;
}
// The entry name of a stored form's design.
inline TString EntryName(const KMIF_DESIGN *design) {
  return Narrow(design->name) == "Kdsc_BinFunction" ? T("#Bin_Function#") : T("#Bin_Function840#");
}

}  // namespace bin_test
