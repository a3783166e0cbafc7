// Shared pieces of the MIF module: the item type table, the host layout
// rule (constexpr, so the built-in designs are checked against their structs
// at compile time), the design record helpers written once for both record
// kinds (UTF-16 and UTF-8 names), and the report helpers.
#pragma once

#include "kerr_chain.h"
#include "kmif.h"

#include "kmsc.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace kmif_internal {

// ---- Reports -----------------------------------------------------------

// Leaves a new severity-2 report in *err that takes over cause; without a
// slot the cause is freed. Always returns false, for `return Fail(...)`.
using basalt_impl::Fail;

// Empties the caller's report slot: the one helper of kerr_chain.h.
inline constexpr auto &ClearSlot = basalt_impl::Clear;

// Frees a chain when it goes out of scope unless released.
class ReportKeeper {
 public:
  ReportKeeper() = default;
  ReportKeeper(const ReportKeeper &) = delete;
  ReportKeeper &operator=(const ReportKeeper &) = delete;
  ~ReportKeeper() { kerr_DeleteErrorReportEx(&m_report); }
  Kerr_ErrorReport **slot() { return &m_report; }
  Kerr_ErrorReport *get() const { return m_report; }
  Kerr_ErrorReport *release() {
    Kerr_ErrorReport *r = m_report;
    m_report = nullptr;
    return r;
  }

 private:
  Kerr_ErrorReport *m_report = nullptr;
};

// ---- The type table and the layout rule --------------------------------

constexpr int32_t kMinType = 1;
constexpr int32_t kMaxType = 19;
// Deepest nesting of inline designs ("x") that text may hold.
constexpr int kMaxNesting = 64;
// Enumeration name counts are stored in 16 bits.
constexpr int32_t kMaxEnumNames = 32767;

struct TypeInfo {
  char letter;
  int32_t hostBytes;  // per element; 0: from the nested design / record
  float fileBytes;    // per element
  int32_t rounding;   // offset rounding; 1 = none
  int32_t alignment;
};

// Indexed by code; character sizes are those of a UTF-16 character and are
// replaced by the record kind's character size (see ShapeOf).
constexpr TypeInfo kTypes[kMaxType + 1] = {
    {0, 0, 0.0f, 1, 0},      // 0: invalid
    {'x', 0, 0.0f, 0, 0},    // 1: nested, design given
    {'o', 0, 0.0f, 0, 0},    // 2: nested, design by name
    {'e', 4, 2.0f, 4, 4},    // 3: enumeration
    {'1', 1, 0.125f, 1, 1},  // 4
    {'2', 1, 0.25f, 1, 1},   // 5
    {'4', 1, 0.5f, 1, 1},    // 6
    {'C', 1, 1.0f, 1, 1},    // 7
    {'c', 2, 1.0f, 1, 2},    // 8: character, placed without rounding
    {'S', 2, 2.0f, 2, 2},    // 9
    {'s', 2, 2.0f, 2, 2},    // 10
    {'L', 4, 4.0f, 4, 4},    // 11
    {'l', 4, 4.0f, 4, 4},    // 12
    {'f', 4, 4.0f, 4, 4},    // 13
    {'d', 8, 8.0f, 8, 8},    // 14
    {'m', 8, 8.0f, 4, 4},    // 15
    {'M', 16, 16.0f, 8, 8},  // 16
    {'b', static_cast<int32_t>(sizeof(Kgda_BaseData)), 12.0f, static_cast<int32_t>(alignof(Kgda_BaseData)),
     static_cast<int32_t>(alignof(Kgda_BaseData))},  // 17: one record
    {'t', 8, 8.0f, 8, 8},                            // 18
    {'i', 4, 4.0f, 4, 4},                            // 19
};

constexpr bool ValidType(int32_t code) { return code >= kMinType && code <= kMaxType; }

// The code of a dictionary-text letter, 0 when none.
constexpr int32_t TypeOfLetter(int c) {
  for (int32_t code = kMinType; code <= kMaxType; ++code)
    if (kTypes[code].letter == c) return code;
  return 0;
}

constexpr int64_t RoundUp(int64_t x, int64_t a) { return a > 1 ? (x + a - 1) & -a : x; }

// Per-element host shape of an item.
struct Shape {
  int64_t hostBytes;
  int32_t rounding;
  int32_t alignment;
};

// The shape of a code whose shape does not depend on a nested design; the
// character takes charBytes (2 for UTF-16 records, 1 for UTF-8 records).
constexpr Shape ShapeOf(int32_t code, int32_t charBytes) {
  if (code == KMIF_CHAR) return {charBytes, 1, charBytes};
  return {kTypes[code].hostBytes, kTypes[code].rounding, kTypes[code].alignment};
}
// The shape of a nested record: a design without items (alignment 0) takes
// no room and no rounding.
constexpr Shape NestedShape(int64_t hostSize, int32_t alignment) { return {hostSize, alignment, alignment}; }

// Pointer-sized slots: a plain pointer, and {uint32_t count, pad, pointer}.
constexpr int32_t kPointerSize = static_cast<int32_t>(sizeof(void *));
constexpr int32_t kCountedPointerSize = static_cast<int32_t>(sizeof(Kmif_PTR));
constexpr int32_t kPointerAlignment = static_cast<int32_t>(alignof(void *));
constexpr int32_t kPointerFileSize = 8;  // count word and offset word
static_assert(kCountedPointerSize == 16 && alignof(Kmif_PTR) == 8, "counted pointer slot");

struct Placed {
  int64_t offset;
  int64_t hostSize;
  int32_t alignment;
};

// Where one item goes when the cursor stands at `cursor`.
constexpr Placed Place(int64_t cursor, Shape shape, int64_t count, bool counted, bool pointer) {
  if (pointer || counted)
    return {RoundUp(cursor, kPointerAlignment), counted ? kCountedPointerSize : kPointerSize, kPointerAlignment};
  return {RoundUp(cursor, shape.rounding), shape.hostBytes * count, shape.alignment};
}

// File bytes of count elements of a simple code (integer form of
// ceil(file bytes x count), exact for the bit fields).
constexpr int64_t FileBytes(int32_t code, int64_t count) {
  switch (code) {
    case KMIF_BIT1: return (count + 7) / 8;
    case KMIF_BIT2: return (count + 3) / 4;
    case KMIF_BIT4: return (count + 1) / 2;
    default: return static_cast<int64_t>(kTypes[code].fileBytes) * count;
  }
}

// A compile-time design: enough of each item to lay it out.
struct SpecItem {
  int32_t type;  // code | flags
  int32_t count;
  Shape nested;  // codes 1 and 2
};

struct SpecLayout {
  int64_t offsets[8];
  int64_t hostSize;
  int32_t alignment;
};

template <size_t N>
constexpr SpecLayout LayoutSpec(const SpecItem (&items)[N], int32_t charBytes) {
  static_assert(N <= 8);
  SpecLayout out{};
  int64_t cursor = 0;
  int32_t alignment = 0;
  for (size_t i = 0; i < N; ++i) {
    const int32_t code = items[i].type & KMIF_TYPE_MASK;
    const Shape shape =
        (code == KMIF_NESTED || code == KMIF_NESTED_BY_NAME) ? items[i].nested : ShapeOf(code, charBytes);
    const Placed p = Place(cursor, shape, items[i].count, (items[i].type & KMIF_COUNTED_POINTER) != 0,
                           (items[i].type & (KMIF_COUNTED_POINTER | KMIF_POINTER)) != 0);
    out.offsets[i] = p.offset;
    cursor = p.offset + p.hostSize;
    if (p.alignment > alignment) alignment = p.alignment;
  }
  out.hostSize = alignment ? RoundUp(cursor, alignment) : 0;
  out.alignment = alignment;
  return out;
}

// ---- Record kinds ------------------------------------------------------

template <class C>
struct Kinds;
template <>
struct Kinds<char16_t> {
  using Item = KMIF_ITEMKtxt_TextU;
  using Design = KMIF_DESIGNKtxt_TextU;
  using Dictionary = KMIF_DICTIONARYKtxt_TextU;
};
template <>
struct Kinds<char> {
  using Item = KMIF_ITEMKtxt_TextA;
  using Design = KMIF_DESIGNKtxt_TextA;
  using Dictionary = KMIF_DICTIONARYKtxt_TextA;
};
template <class C>
using ItemOf = typename Kinds<C>::Item;
template <class C>
using DesignOf = typename Kinds<C>::Design;

// Length (0 for NULL) and the toolkit-heap copy of a text (kconv.h and
// kerr_chain.h).
using basalt_impl::HeapDup;
using basalt_impl::Length;

template <class C>
bool SameName(const C *a, const C *b) {
  if (!a || !b) return false;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Frees one item with its name, enumeration names and nested design.
template <class C>
void FreeItem(ItemOf<C> *item);
// Frees every item, unlinks the design from its neighbours and frees it.
template <class C>
void DestroyDesign(DesignOf<C> *design);
// A deep copy, or NULL with "kmif_DesignCopy" 1 / 2.
template <class C>
DesignOf<C> *CopyDesign(const DesignOf<C> *design, Kerr_ErrorReport **err);
// Sets every item's element sizes, host and file sizes, offset and padding,
// and the design's alignment and sizes, by the host layout rule, from the
// items' codes, counts, flags and nested designs (which must be laid out).
// False with a "SetSizes" report for an invalid code or a size beyond 32
// bits.
template <class C>
bool LayoutDesign(DesignOf<C> *design, Kerr_ErrorReport **err);

// A printable ASCII name without "," (what dictionary text can carry).
template <class C>
bool IsTextName(const C *name) {
  if (!name) return false;
  for (; *name; ++name) {
    const auto u = static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(*name));
    if (u < 0x20 || u > 0x7E || u == ',') return false;
  }
  return true;
}

// Builds a design from an item list (kmif_DesignCreate without its outer
// report).
KMIF_DESIGN *DesignCreateVAPtr(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                               va_list args);

// Protected creation: under the holders' mutexes (dictionary holder first)
// builds the design with build(holder's dictionary, slot) unless the design
// holder is set. False with a report when it fails.
bool CreateProtected(_kmif_Dictionary_P *dictionaryHolder, _kmif_Design_P *designHolder,
                     const std::function<KMIF_DESIGN *(KMIF_DICTIONARY *, Kerr_ErrorReport **)> &build,
                     Kerr_ErrorReport **err);

// A new "Kgda_BaseData" design, merged into the dictionary when one is given.
KMIF_DESIGN *BuildBaseDataDesign(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);

// The package dictionary's holder: built-in designs and every design of
// kmif_DesignCreateX. Never freed.
_kmif_Dictionary_P *PackageHolder();

// The bytes of the object's file form (the writer in size-only mode), or -1
// with a "kmif_ObjectToMIF" report.
int64_t ObjectFileSize(const void *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err);

}  // namespace kmif_internal
