// The bin and lookup-table kernels (kgda_sao_bin.h): one generic kernel per
// table that walks the destination's layers with the frame's "exactly as
// many layers, else layer 0" pick and hands each layer to a routine of its
// own routine tables; the routines address elements from dataStart, lines
// by pitch. The bin routines call the bin functions through the
// registration point kgda_bin_services.h.
#include "kgda_sao_bin.h"

#include "kgda_bin_services.h"
#include "kgda_convert.h"
#include "kgda_frame.h"
#include "kgda_kernel_names.h"
#include "kgda_nooperation.h"
#include "kgda_sao.h"
#include "kstr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace kgda::services {
namespace {

// Holds the registered functions by value, so the struct handed to RegisterBinFunctionServices
// need not outlive that call.
BinFunctionServices g_binServices{};
// Null until a registration has happened; the bin routines test for that and refuse with a report.
std::atomic<const BinFunctionServices *> g_binRegistered{nullptr};

}  // namespace

// The struct is filled before its address is published. The release store pairs with the acquire
// load in BinFunctions, so a thread that first sees the pointer also sees the filled members;
// storing the pointer first would break that.
void RegisterBinFunctionServices(const BinFunctionServices &services) {
  g_binServices = services;
  g_binRegistered.store(&g_binServices, std::memory_order_release);
}

const BinFunctionServices *BinFunctions() { return g_binRegistered.load(std::memory_order_acquire); }

}  // namespace kgda::services

namespace {

using kgda::frame::LayerPick;
using kgda::frame::detail::LayerAt;
using kgda::frame::detail::LayerCount;
using kgda::frame::detail::Pick;

// Shared by the bin, lookup and copy refusals below, which also use it for missing layers and
// wrong element sizes.
constexpr const Ktxt_TChar *kSizeMismatch = KTXT_T("The data size is not matched between the input and output data");

// Builds one report around cause and hands it to err. Without err the report is deleted again and
// the result is nullptr, the same as on success, so callers that must notice a failure pass an err
// of their own, as the kernels do with &cause.
Kerr_ErrorReport *Report(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                         const Ktxt_TChar *message) {
  // The message goes through "%s", so a percent sign in it is not read as a format. A null message
  // makes a report that only wraps its cause, under the kernel's name.
  Kerr_ErrorReport *r = message ? kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message)
                                : kerr_CreateErrorReport(function, number, 2, cause, nullptr);
  // When no report could be made nothing carries the cause any more, so it is deleted here rather
  // than lost.
  if (!r) kerr_DeleteErrorReportEx(&cause);
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
  return err ? *err : nullptr;
}

// The cast turns a negative datatype into a large number, so one comparison refuses both ends. The
// type later indexes the routine rows and numbytes scales addresses, so both have to be checked
// before use. A layer without data is refused even if it has no elements.
bool ValidType(const Kgda_BaseData *b) {
  return b && static_cast<unsigned>(b->datatype) < KGDA_NUM_PIXEL_TYPES && b->numbytes > 0 && b->dataStart;
}

// One factor is widened before multiplying: 70000 rows of 70000 columns are 4900000000 elements,
// which a 32-bit product cannot hold. A null or empty array counts as 0.
int64_t Elements(const Kgda_BaseData *b) {
  if (!b || b->numrows <= 0 || b->numcolumns <= 0) return 0;
  return static_cast<int64_t>(b->numrows) * b->numcolumns;
}

// The lines of an array as the routines walk it: a matrix column by column,
// everything else row by row; line r starts at dataStart + r * pitch.
struct Walk {
  int64_t lines = 0;
  int64_t length = 0;
};

// A matrix of 3 rows and 5 columns gives 5 lines of 3 elements, another object of that size 3
// lines of 5. Negative sizes become 0, so the loops over the walk do not run.
Walk WalkOf(Kgda_ObjectType object, int32_t rows, int32_t columns) {
  const int64_t r = rows > 0 ? rows : 0;
  const int64_t c = columns > 0 ? columns : 0;
  return object == KGDA_MATRIX_OBJECT ? Walk{c, r} : Walk{r, c};
}

// Whether array b, read with the lines of w and elements of size bytes,
// stays inside its own lines.
bool Covers(const Kgda_BaseData *b, Walk w, int64_t bytes) {
  // An empty walk reads nothing, so it passes before b is looked at, even when b is null.
  if (w.lines == 0 || w.length == 0) return true;
  if (!b || !b->dataStart) return false;
  const Walk own = WalkOf(b->objecttype, b->numrows, b->numcolumns);
  const int64_t ownBytes = own.length * (b->numbytes > 0 ? b->numbytes : 0);
  // Lines are compared in bytes, not elements: a line of 4 elements of 2 bytes has 8 bytes and
  // does not cover 3 elements of 4 bytes, which need 12. The array may be larger than the walk.
  return own.lines >= w.lines && ownBytes >= w.length * bytes;
}

// The pitch is in bytes and is widened before the product, so a far line does not overflow 32
// bits. No bounds are checked here; callers run Covers first.
inline unsigned char *At(const Kgda_BaseData *b, int64_t line, int64_t element, int64_t bytes) {
  return b->dataStart + line * static_cast<int64_t>(b->pitch) + element * bytes;
}

// Without a mask everything is selected. A mask has one byte per element, at the same line and
// element as the walk, and any value but 0 selects.
inline bool Selected(const Kgda_BaseData *mask, int64_t line, int64_t element) {
  return !mask || *At(mask, line, element, 1) != 0;
}

// ---- Copy with conversion (no bin function) ----

Kerr_ErrorReport *ConvertLayer(const Ktxt_TChar *name, Kgda_BaseData *s, Kgda_BaseData *d, Kgda_BaseData *mask,
                               Kerr_ErrorReport **err) {
  // The storage order is the source's, the size the destination's. For a destination of 2 by 3 and
  // a matrix source of 5 by 4 the walk is 3 lines of 2 elements, and the rest of the source is not
  // read.
  const Walk w = WalkOf(s->objecttype, d->numrows, d->numcolumns);
  if (!Covers(s, w, s->numbytes) || !Covers(d, w, d->numbytes) || (mask && !Covers(mask, w, 1)))
    return Report(err, name, 4, nullptr, kSizeMismatch);
  // Indexed by source type, then destination type. A pair without a converter gives the report of
  // kgda_NoOperation before any element is written.
  const Kgda_ConvertFunction convert = kmsc_AddressOf_kgda_Convert()[s->datatype][d->datatype];
  if (!convert) return kgda_NoOperation(nullptr, nullptr, err);
  for (int64_t line = 0; line < w.lines; ++line) {
    if (!mask) {
      // Without a mask a whole line is converted in one call; with one, each selected element
      // needs its own call of length 1, so that unselected destination elements keep their values.
      convert(At(s, line, 0, s->numbytes), At(d, line, 0, d->numbytes), static_cast<int>(w.length));
      continue;
    }
    for (int64_t e = 0; e < w.length; ++e)
      if (Selected(mask, line, e)) convert(At(s, line, e, s->numbytes), At(d, line, e, d->numbytes), 1);
  }
  return nullptr;
}

// ---- Bin routines ----

Kerr_ErrorReport *ToBinVGeneric(Kgda_BaseData *carrier, Kgda_BaseData *source, Kgda_BaseData *destination,
                                Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_ToBinVGeneric");
  if (err) *err = nullptr;
  const auto *services = kgda::services::BinFunctions();
  // BinKernel can arrive here with no services registered, so this test is what turns that case
  // into a report instead of a call through null.
  if (!carrier || !carrier->binFunction || !source || !destination || !services)
    return Report(err, kName, 618, nullptr, KTXT_T("Args"));
  Kdsc_BinFunction *f = carrier->binFunction;
  Kerr_ErrorReport *cause = nullptr;
  // The two numbers are the first and the last bin index, both from the function itself: with 10
  // bins they are 0 and 9.
  services->applyToValues(f, source, 0, services->binCount(f) - 1, mask, destination, &cause);
  // Failure is read from cause, not from a return value; the service's report is then wrapped so
  // that both names stay visible.
  if (cause) return Report(err, kName, 628, cause, KTXT_T("kdsc_BinFunctionApplyToValues failed"));
  return nullptr;
}

// The way back from bins to data. The carrier contributes only its bin function; the values come
// from bins. The same tests and the same wrapping of cause apply as in ToBinVGeneric, but no bin
// range is passed.
Kerr_ErrorReport *ToDataVGeneric(Kgda_BaseData *carrier, Kgda_BaseData *bins, Kgda_BaseData *destination,
                                 Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_ToDataVGeneric");
  if (err) *err = nullptr;
  const auto *services = kgda::services::BinFunctions();
  if (!carrier || !carrier->binFunction || !bins || !destination || !services)
    return Report(err, kName, 711, nullptr, KTXT_T("Args"));
  Kerr_ErrorReport *cause = nullptr;
  services->applyInverseToValues(carrier->binFunction, bins, mask, destination, nullptr, &cause);
  if (cause) return Report(err, kName, 719, cause, KTXT_T("kdsc_BinFunctionApplyInverseToValues failed"));
  return nullptr;
}

// Both ends count, so types -1 to 3 make 5 rows.
constexpr int kBinTypes = KGDA_BIN_TYPE_LAST - KGDA_BIN_TYPE_FIRST + 1;

// Entries after last stay null from the value initialization. BinKernel tests for null and reports
// kgda_NoOperation, so a null entry means an unsupported type.
constexpr std::array<Kgda_SaoRoutine, KGDA_NUM_PIXEL_TYPES> RowUpTo(Kgda_SaoRoutine routine, int last) {
  std::array<Kgda_SaoRoutine, KGDA_NUM_PIXEL_TYPES> row{};
  for (int p = 0; p <= last; ++p) row[p] = routine;
  return row;
}

// Indexed by the type of the source, the data to be put into bins; text has no entry.
constexpr auto kToBinRow = RowUpTo(&ToBinVGeneric, KGDA_TYPE_C128);
// Indexed by the type of the destination, the data to be produced; complex types and text have no
// entry.
constexpr auto kToDataRow = RowUpTo(&ToDataVGeneric, KGDA_TYPE_F64);

// Five rows (types -1 to 3), all alike; the cell points at the row of type 0.
constexpr const Kgda_SaoRoutine *kApplyBinRows[kBinTypes] = {kToBinRow.data(), kToBinRow.data(), kToBinRow.data(),
                                                             kToBinRow.data(), kToBinRow.data()};
constexpr const Kgda_SaoRoutine *kToDataRows[kBinTypes] = {kToDataRow.data(), kToDataRow.data(), kToDataRow.data(),
                                                           kToDataRow.data(), kToDataRow.data()};
// Shifted so that the bin type itself is the index: with a first type of -1 the cell points at the
// second row, cell[-1] is the first row and cell[3] the last. Other types must be mapped into the
// range before indexing, as BinKernel does.
constexpr const Kgda_SaoRoutine *const *kApplyBinCell = kApplyBinRows - KGDA_BIN_TYPE_FIRST;
constexpr const Kgda_SaoRoutine *const *kToDataCell = kToDataRows - KGDA_BIN_TYPE_FIRST;

// ---- Lookup members ----

Kerr_ErrorReport *OutOfRange(Kerr_ErrorReport **err, bool masked, int64_t k, int64_t n) {
  // The two texts differ only in the letter, which tells whether the masked or the unmasked walk
  // met the bad index.
  const Ktxt_TChar *format = masked ? KTXT_T("Data value out of the range of LUT (@A) (*in=%08lx tablesize=%08lx")
                                    : KTXT_T("Data value out of the range of LUT (@B) (*in=%08lx tablesize=%08lx");
  // The numbers print as 32-bit values.
  const unsigned long in = static_cast<uint32_t>(k);
  // The cast to 32 bits keeps the print at eight digits where unsigned long has 64 bits. For an
  // empty table n - 1 is -1 and prints as ffffffff, as does an index of -1.
  const unsigned long last = static_cast<uint32_t>(n - 1);
  Kerr_ErrorReport *r = kerr_CreateErrorReport(KTXT_T("kgda_SaoLookUpValue"), 1, 2, nullptr, format, in, last);
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
  return err ? *err : nullptr;
}

// Reads index element k of the index array: how and which range is valid
// depends on the member.
enum class Index { S32, U8, S8, U16, S16, U32 };

// Widening to 64 bits keeps the sign rule of each member: four bytes ff give -1 as S32 but
// 4294967295 as U32, and the byte c8 gives 200 as U8 but -56 as S8. The wider values are copied
// out with memcpy, so the address needs no alignment.
template <Index I>
inline int64_t ReadIndex(const unsigned char *p) {
  if constexpr (I == Index::S32) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (I == Index::U32) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (I == Index::U16) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (I == Index::S16) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (I == Index::U8) {
    return *p;
  } else {
    return static_cast<int8_t>(*p);
  }
}

template <Index I>
constexpr int64_t kIndexBytes = I == Index::S32 || I == Index::U32 ? 4 : (I == Index::U16 || I == Index::S16 ? 2 : 1);

// The shared lookup walk: Store(destination element, table, k) writes one
// element. tableBytes is the element size the table must have.
template <Index I, typename StoreFn>
Kerr_ErrorReport *LookUp(Kgda_BaseData *table, Kgda_BaseData *index, Kgda_BaseData *destination, Kgda_BaseData *mask,
                         Kerr_ErrorReport **err, int64_t tableBytes, int64_t elementBytes, StoreFn store) {
  if (err) *err = nullptr;
  // Only element sizes are compared here, not types, so any table whose entries have the right
  // width is accepted. A wrapper that needs more, such as the one for text, checks it before
  // calling.
  if (!ValidType(table) || !ValidType(index) || !ValidType(destination) || table->numbytes != tableBytes ||
      index->numbytes != kIndexBytes<I> || destination->numbytes != elementBytes)
    return Report(err, KTXT_T("kgda_SaoLookUpValue"), 4, nullptr, kSizeMismatch);
  // The index array sets the walk. A larger destination is allowed, and its elements outside the
  // walk are left as they are.
  const Walk w = WalkOf(index->objecttype, index->numrows, index->numcolumns);
  if (!Covers(destination, w, elementBytes) || (mask && !Covers(mask, w, 1)))
    return Report(err, KTXT_T("kgda_SaoLookUpValue"), 4, nullptr, kSizeMismatch);
  // The table is one dense run: entry k lies k element sizes after dataStart, and its pitch plays
  // no part. A table of 2 rows and 128 columns therefore has the valid indices 0 to 255.
  const int64_t n = Elements(table);
  const unsigned char *entries = table->dataStart;
  // k < 0 or k > n - 1 in one unsigned comparison (n = 0 refuses every k).
  const uint64_t size = static_cast<uint64_t>(n);
  // Ranges are tested while storing, not in a pass before, so after a bad index the lines and
  // elements already done keep their new values.
  for (int64_t line = 0; line < w.lines; ++line) {
    const unsigned char *in = At(index, line, 0, kIndexBytes<I>);
    unsigned char *out = At(destination, line, 0, elementBytes);
    if (!mask) {
      // Four elements at a time with one branch for their four range tests;
      // a group holding a bad index is left to the element walk below, which
      // stores the elements before it and stops there.
      int64_t e = 0;
      // A line of 10 elements takes groups at 0 and 4 and leaves 8 and 9 to the element walk. If
      // element 6 is bad, the second group is left at once, the element walk stores 4 and 5, and
      // the report comes at 6.
      for (; e + 4 <= w.length; e += 4) {
        const unsigned char *p = in + e * kIndexBytes<I>;
        const int64_t k0 = ReadIndex<I>(p), k1 = ReadIndex<I>(p + kIndexBytes<I>),
                      k2 = ReadIndex<I>(p + 2 * kIndexBytes<I>), k3 = ReadIndex<I>(p + 3 * kIndexBytes<I>);
        // The single bars evaluate all four tests and branch once. A negative index turns into a
        // huge unsigned value and fails like one past the end.
        if ((static_cast<uint64_t>(k0) >= size) | (static_cast<uint64_t>(k1) >= size) |
            (static_cast<uint64_t>(k2) >= size) | (static_cast<uint64_t>(k3) >= size)) [[unlikely]]
          break;
        unsigned char *o = out + e * elementBytes;
        store(o, entries, k0);
        store(o + elementBytes, entries, k1);
        store(o + 2 * elementBytes, entries, k2);
        store(o + 3 * elementBytes, entries, k3);
      }
      for (; e < w.length; ++e) {
        const int64_t k = ReadIndex<I>(in + e * kIndexBytes<I>);
        if (static_cast<uint64_t>(k) >= size) [[unlikely]]
          return OutOfRange(err, false, k, n);
        store(out + e * elementBytes, entries, k);
      }
      continue;
    }
    const unsigned char *selected = At(mask, line, 0, 1);
    for (int64_t e = 0; e < w.length; ++e) {
      // An unselected element is skipped before its index is read, so an index out of range under
      // a 0 in the mask is no error.
      if (!selected[e]) continue;
      const int64_t k = ReadIndex<I>(in + e * kIndexBytes<I>);
      if (static_cast<uint64_t>(k) >= size) [[unlikely]]
        return OutOfRange(err, true, k, n);
      store(out + e * elementBytes, entries, k);
    }
  }
  return nullptr;
}

// Moves whole entries of a fixed width by a signed 32-bit index, without looking at what the bytes
// mean; types of equal width therefore share one instance.
template <int64_t Bytes>
Kerr_ErrorReport *LookUpValueBytes(Kgda_BaseData *table, Kgda_BaseData *index, Kgda_BaseData *destination,
                                   Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  return LookUp<Index::S32>(table, index, destination, mask, err, Bytes, Bytes,
                            [](unsigned char *out, const unsigned char *entries, int64_t k) {
                              std::memcpy(out, entries + k * Bytes, Bytes);
                            });
}

Kerr_ErrorReport *LookUpValueString(Kgda_BaseData *table, Kgda_BaseData *index, Kgda_BaseData *destination,
                                    Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  // Where pointers have 8 bytes, an 8-byte number would pass the size test in LookUp and its bits
  // would be used as a text pointer, so the types are compared first. A null table or destination
  // goes on to LookUp, which refuses it.
  if (table && destination && (table->datatype != KGDA_TYPE_STRING || destination->datatype != KGDA_TYPE_STRING)) {
    if (err) *err = nullptr;
    return Report(err, KTXT_T("kgda_SaoLookUpValue"), 4, nullptr, kSizeMismatch);
  }
  constexpr int64_t kBytes = sizeof(Ktxt_TChar *);
  return LookUp<Index::S32>(table, index, destination, mask, err, kBytes, kBytes,
                            [](unsigned char *out, const unsigned char *entries, int64_t k) {
                              Ktxt_TChar *old;
                              const Ktxt_TChar *text;
                              std::memcpy(&old, out, kBytes);
                              std::memcpy(&text, entries + k * kBytes, kBytes);
                              // The old pointer is passed in and the returned one stored in its
                              // place, so a destination slot must hold a proper element before the
                              // call, not uninitialized bytes.
                              Ktxt_TChar *copy = kstr_StringCopy(old, text);
                              std::memcpy(out, &copy, kBytes);
                            });
}

// Masked-table members: entries of 32 bits, the low part that fits stored.
template <Index I, int64_t Bytes>
Kerr_ErrorReport *LookUpLowPart(Kgda_BaseData *table, Kgda_BaseData *index, Kgda_BaseData *destination,
                                Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  return LookUp<I>(table, index, destination, mask, err, 4, Bytes,
                   [](unsigned char *out, const unsigned char *entries, int64_t k) {
                     uint32_t entry;
                     std::memcpy(&entry, entries + k * 4, 4);
                     // The low part is taken from the value, not from the first bytes in memory,
                     // so it does not depend on byte order: an entry of 0x12345678 stores 0x78 in
                     // one byte and 0x5678 in two.
                     if constexpr (Bytes == 1) *out = static_cast<uint8_t>(entry);
                     else if constexpr (Bytes == 2) {
                       const uint16_t low = static_cast<uint16_t>(entry);
                       std::memcpy(out, &low, 2);
                     } else std::memcpy(out, &entry, 4);
                   });
}

// The masked-table member of a destination it has no result for: the
// report of kgda_NoOperation, nothing written.
Kerr_ErrorReport *LookUpNoOperation(Kgda_BaseData *, Kgda_BaseData *, Kgda_BaseData *, Kgda_BaseData *,
                                    Kerr_ErrorReport **err) {
  return kgda_NoOperation(nullptr, nullptr, err);
}

// Indexed by the destination's type, so the order must follow the pixel type enumeration. Each
// entry's width has to equal that type's element size, or LookUp refuses every call for it.
constexpr Kgda_SaoRoutine kLookUpValue[KGDA_NUM_PIXEL_TYPES] = {
    &LookUpValueBytes<1>, &LookUpValueBytes<1>, &LookUpValueBytes<1>,  &LookUpValueBytes<1>, &LookUpValueBytes<1>,
    &LookUpValueBytes<2>, &LookUpValueBytes<2>, &LookUpValueBytes<4>,  &LookUpValueBytes<4>, &LookUpValueBytes<4>,
    &LookUpValueBytes<8>, &LookUpValueBytes<8>, &LookUpValueBytes<16>, &LookUpValueString};

// Here the destination's type also fixes how the index is read: a one-byte destination needs
// one-byte indices, a two-byte one two-byte indices. An index array of another width is refused as
// a size mismatch. The table's entries have 4 bytes throughout.
constexpr Kgda_SaoRoutine kLookUpValueWithMask[KGDA_NUM_PIXEL_TYPES] = {&LookUpLowPart<Index::U8, 1>,
                                                                        &LookUpLowPart<Index::U8, 1>,
                                                                        &LookUpLowPart<Index::U8, 1>,
                                                                        &LookUpLowPart<Index::U8, 1>,
                                                                        &LookUpLowPart<Index::S8, 1>,
                                                                        &LookUpLowPart<Index::U16, 2>,
                                                                        &LookUpLowPart<Index::S16, 2>,
                                                                        &LookUpLowPart<Index::U32, 4>,
                                                                        &LookUpValueBytes<4>,
                                                                        &LookUpNoOperation,
                                                                        &LookUpNoOperation,
                                                                        &LookUpNoOperation,
                                                                        &LookUpNoOperation,
                                                                        &LookUpNoOperation};

// ---- The kernels ----

// Refuses, before anything is written, an argument list of fewer than two
// stacks and a layer pick that finds no layer (stack 0 may be NULL where
// allowed).
bool LayersPresent(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments, bool stack0MayBeNull,
                   bool sourceLayerI) {
  // The count is tested before stacks 0 and 1 are read, since a shorter list has no second entry.
  if (!destination || !arguments || arguments->count < 2 || !arguments->stacks) return false;
  const Kgda_BaseDataStack *s0 = arguments->stacks[0];
  const Kgda_BaseDataStack *s1 = arguments->stacks[1];
  // A destination without layers passes, and the kernels then succeed without doing anything.
  for (int32_t i = 0; i < LayerCount(destination); ++i) {
    if (!ValidType(LayerAt(destination, i))) return false;
    if (!(s0 == nullptr && stack0MayBeNull) && !Pick(LayerPick::ExactlyAsMany, destination, s0, i)) return false;
    // With sourceLayerI the source must have a layer of its own for each destination layer;
    // otherwise the pick may fall back to layer 0. The flag has to match how the kernel fetches
    // its source later.
    Kgda_BaseData *s = sourceLayerI ? LayerAt(s1, i) : Pick(LayerPick::ExactlyAsMany, destination, s1, i);
    if (!ValidType(s)) return false;
  }
  return true;
}

// The bin kernels: the routine of the bin function's type, or a copy with
// conversion without a bin function.
template <bool ToBin>
Kerr_ErrorReport *BinKernel(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                            Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName =
      ToBin ? KTXT_T("kgda_SaoConvertToBinValue") : KTXT_T("kgda_SaoBinToDataFunc");
  static constexpr int32_t kNumber = ToBin ? 1 : 2;
  // Failures are told only through err, so without it the kernel does no work at all.
  if (!err) return nullptr;
  *err = nullptr;
  // Stack 0 may be missing here, because a layer without a bin function is simply converted.
  if (!LayersPresent(destination, arguments, true, false)) return Report(err, kName, 4, nullptr, kSizeMismatch);
  const auto *services = kgda::services::BinFunctions();
  Kgda_BaseData *mask = arguments->mask;
  for (int32_t i = 0; i < LayerCount(destination); ++i) {
    Kgda_BaseData *d = LayerAt(destination, i);
    Kgda_BaseData *s = Pick(LayerPick::ExactlyAsMany, destination, arguments->stacks[1], i);
    Kgda_BaseData *c = Pick(LayerPick::ExactlyAsMany, destination, arguments->stacks[0], i);
    Kdsc_BinFunction *f = c ? c->binFunction : nullptr;
    Kerr_ErrorReport *cause = nullptr;
    if (f) {
      // Without services the row of the first type is used; its routine then finds the services
      // missing and reports that, so the case needs no refusal here.
      int type = services ? services->type(f) : KGDA_BIN_TYPE_FIRST;
      // A type outside the table takes the row of type -1.
      if (type < KGDA_BIN_TYPE_FIRST || type > KGDA_BIN_TYPE_LAST) type = KGDA_BIN_TYPE_FIRST;
      const Kgda_SaoRoutine *const *cell = ToBin ? kApplyBinCell : kToDataCell;
      // The tables are indexed by the data side of the conversion: the source on the way to bins,
      // the destination on the way back. LayersPresent has already checked that both types are in
      // range.
      const Kgda_SaoRoutine routine = cell[type][ToBin ? s->datatype : d->datatype];
      if (!routine) return kgda_NoOperation(destination, arguments, err);
      routine(c, s, d, mask, &cause);
    } else {
      ConvertLayer(kName, s, d, mask, &cause);
    }
    // The first failing layer ends the kernel; layers before it stay written.
    if (cause) return Report(err, kName, kNumber, cause, nullptr);
  }
  return nullptr;
}

template <bool WithMask>
Kerr_ErrorReport *LutKernel(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                            Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_SaoLUTtransformation");
  if (!err) return nullptr;
  *err = nullptr;
  // Unlike the bin kernels, this one cannot work without stack 0, which holds the tables.
  if (!LayersPresent(destination, arguments, false, false)) return Report(err, kName, 4, nullptr, kSizeMismatch);
  const Kgda_SaoRoutine *row = WithMask ? kLookUpValueWithMask : kLookUpValue;
  for (int32_t i = 0; i < LayerCount(destination); ++i) {
    Kgda_BaseData *d = LayerAt(destination, i);
    // As many table layers as destination layers pair up one to one; otherwise table layer 0
    // serves every destination layer.
    Kgda_BaseData *t = Pick(LayerPick::ExactlyAsMany, destination, arguments->stacks[0], i);
    Kgda_BaseData *x = Pick(LayerPick::ExactlyAsMany, destination, arguments->stacks[1], i);
    Kerr_ErrorReport *cause = nullptr;
    // The row has an entry for each pixel type, so no null test is needed; an unsupported type
    // gets its report from the entry itself.
    row[d->datatype](t, x, d, arguments->mask, &cause);
    if (cause) return Report(err, kName, 2, cause, nullptr);
  }
  return nullptr;
}

Kerr_ErrorReport *CopyThroughLut(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                 Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_SaoCopyTableStackThroughLUT");
  if (!err) return nullptr;
  *err = nullptr;
  if (!LayersPresent(destination, arguments, false, true)) return Report(err, kName, 4, nullptr, kSizeMismatch);
  // All layers are checked in a loop of their own before the second loop writes, so a mismatch in
  // a later layer leaves the earlier ones untouched.
  for (int32_t i = 0; i < LayerCount(destination); ++i) {
    Kgda_BaseData *d = LayerAt(destination, i);
    Kgda_BaseData *p = Pick(LayerPick::ExactlyAsMany, destination, arguments->stacks[0], i);
    Kgda_BaseData *s = LayerAt(arguments->stacks[1], i);
    // Positions are read as 4-byte integers. Text must pair with text, since equal element sizes
    // alone would let numbers be copied over text pointers or the reverse.
    if (p->numbytes != 4 || s->numbytes != d->numbytes ||
        (s->datatype == KGDA_TYPE_STRING) != (d->datatype == KGDA_TYPE_STRING))
      return Report(err, kName, 4, nullptr, kSizeMismatch);
  }
  for (int32_t i = 0; i < LayerCount(destination); ++i) {
    Kgda_BaseData *d = LayerAt(destination, i);
    Kgda_BaseData *p = Pick(LayerPick::ExactlyAsMany, destination, arguments->stacks[0], i);
    Kgda_BaseData *s = LayerAt(arguments->stacks[1], i);
    // The walk ends with the shortest of the three: a destination of 10 elements, a source of 6
    // and 8 positions give 6 steps. The destination's own count is kept apart because it still
    // bounds the positions.
    const int64_t dn = Elements(d);
    int64_t n = dn;
    if (Elements(s) < n) n = Elements(s);
    if (Elements(p) < n) n = Elements(p);
    const int64_t bytes = d->numbytes;
    for (int64_t k = 0; k < n; ++k) {
      int32_t position;
      std::memcpy(&position, p->dataStart + k * 4, 4);
      // Position 0 and below are skipped, and so is any position past the
      // destination's elements.
      if (position <= 0 || position >= dn) continue;
      // Source element k goes to the element its position names: with position 3 and 8-byte
      // elements, to byte 24. All three arrays are addressed as dense runs without their pitch. If
      // two entries name the same position, the later one stays.
      unsigned char *out = d->dataStart + position * bytes;
      const unsigned char *in = s->dataStart + k * bytes;
      if (d->datatype == KGDA_TYPE_STRING) {
        Ktxt_TChar *old;
        const Ktxt_TChar *text;
        std::memcpy(&old, out, sizeof old);
        std::memcpy(&text, in, sizeof text);
        // Text is not moved as a bare pointer, which would leave source and destination sharing
        // one string; the slot gets the pointer that the copy returns.
        Ktxt_TChar *copy = kstr_StringCopy(old, text);
        std::memcpy(out, &copy, sizeof copy);
      } else {
        std::memcpy(out, in, static_cast<size_t>(bytes));
      }
    }
  }
  return nullptr;
}

// ---- The tables ----

constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> KernelRow(Kgda_KernelFunction kernel, int last) {
  // Unlike RowUpTo, types after last get kgda_NoOperation instead of null, so each entry can be
  // called without a test.
  std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> row{};
  for (int p = 0; p < KGDA_NUM_PIXEL_TYPES; ++p) row[p] = {p <= last ? kernel : &kgda_NoOperation, nullptr, nullptr};
  return row;
}

constexpr auto kToBinKernelRow = KernelRow(&BinKernel<true>, KGDA_TYPE_C128);
constexpr auto kToDataKernelRow = KernelRow(&BinKernel<false>, KGDA_TYPE_F64);
constexpr auto kLutRow = KernelRow(&LutKernel<false>, KGDA_TYPE_STRING);
constexpr auto kLutMaskRow = KernelRow(&LutKernel<true>, KGDA_TYPE_STRING);
constexpr auto kCopyRow = KernelRow(&CopyThroughLut, KGDA_TYPE_STRING);

// The table keeps pointers into row, one for each object type, so row must live as long as the
// table; the constexpr rows above have static lifetime. A temporary must not be passed.
constexpr Kgda_KernelTable TableOf(const std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> &row) {
  return {{row.data(), row.data(), row.data(), row.data()}};
}

constexpr Kgda_KernelTable kConvertToBinValue = TableOf(kToBinKernelRow);
constexpr Kgda_KernelTable kBinToDataValue = TableOf(kToDataKernelRow);
constexpr Kgda_KernelTable kLutTransformation = TableOf(kLutRow);
constexpr Kgda_KernelTable kLutTransformationWithMask = TableOf(kLutMaskRow);
constexpr Kgda_KernelTable kCopyTableStackThroughLut = TableOf(kCopyRow);

}  // namespace

extern "C" {

const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoConvertToBinValue(void) { return &kConvertToBinValue; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoBinToDataValue(void) { return &kBinToDataValue; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoLUTtransformation(void) { return &kLutTransformation; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoLUTtransformationWithMask(void) { return &kLutTransformationWithMask; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoCopyTableStackThroughLUT(void) { return &kCopyTableStackThroughLut; }

// Returns the address of the shifted cell, one level more than the lookup accessors: the routine
// is (*result)[type][datatype], with type from -1 to 3.
const Kgda_SaoRoutine *const *const *kmsc_AddressOf_kgda_SaoApplyBinFunc(void) { return &kApplyBinCell; }
const Kgda_SaoRoutine *const *const *kmsc_AddressOf_kgda_SaoFromBinToDataFunc(void) { return &kToDataCell; }
// Returns the row itself, to be indexed by the destination's pixel type.
const Kgda_SaoRoutine *kmsc_AddressOf_kgda_SaoLookUpValue(void) { return kLookUpValue; }
const Kgda_SaoRoutine *kmsc_AddressOf_kgda_SaoLookUpValueWithMask(void) { return kLookUpValueWithMask; }

int32_t kgda_FindNameFor_Sao(Kgda_KernelFunction kernel, char *buffer, size_t length) {
  // The one kernel this lookup knows by name is the f64 copy kernel of object type 0; any other,
  // null included, gets the not-found text and 0. The buffer is written in both cases, bounded by
  // length.
  const Kgda_KernelFunction copyF64 = kmsc_AddressOf_kgda_SaoCopy()->rows[0][KGDA_TYPE_F64].kernel;
  if (kernel && kernel == copyF64) {
    kgda_StringCopyBounded("kgda_SaoCopy_F64", length, buffer);
    return 1;
  }
  kgda_StringCopyBounded("Name not Found in Sao", length, buffer);
  return 0;
}

}  // extern "C"
