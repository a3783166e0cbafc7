// Sparse value histograms (kahg.h).
//
// Counting. 1- and 2-byte values index a direct table. Wider values live in
// a khsh table keyed by their raw bytes whose 4-byte data record is the
// count. A khsh lookup costs a call, the recursive thread-unsafe section and
// a chain walk over separately allocated keys, so one accumulation call
// first counts the call's elements in a private open-addressing table, then
// takes each distinct key once to khsh, in the order of first appearance,
// adding its count (the two passes give the same counts, `unique` and
// insertion order as the element-by-element rule). The exceptions are the
// cap and a khsh failure: both must stop at an element, so when either
// happens in the second pass every khsh change of the call is undone and the
// call is run again element by element, which stops at the right element
// with the right count left. A private table that cannot be allocated also
// sends the call element by element.
//
// Sorting. Convert and Print build the sorted entries once ({value, count}
// or {re, im, count} as doubles) and keep them until the next accumulation.
#include "kahg.h"

#include "KerrException.h"
#include "kfio.h"
#include "kgda.h"
#include "khsh.h"
#include "kthr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using T = Ktxt_TChar;

constexpr int32_t kLastValueType = KGDA_TYPE_C128;

bool IsComplex(Kgda_PixelType t) { return t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128; }

Kerr_ErrorReport *Report(const T *function, int32_t number, Kerr_ErrorReport *cause, const T *message) {
  return kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message);
}

// Leaves a report in the slot, or frees the cause when there is no slot.
void Leave(Kerr_ErrorReport **err, const T *function, int32_t number, Kerr_ErrorReport *cause, const T *message) {
  if (err) {
    *err = Report(function, number, cause, message);
    if (!*err) kerr_DeleteErrorReportEx(&cause);
  } else {
    kerr_DeleteErrorReportEx(&cause);
  }
}

// ---- The element walk ------------------------------------------------------

// Byte strides of row and column steps of a record by its storage order.
struct Strides {
  int64_t row, column;
};
Strides StridesOf(const Kgda_BaseData *b) {
  if (b->objecttype == KGDA_MATRIX_OBJECT) return {b->numbytes, b->pitch};
  return {b->pitch, b->numbytes};
}

// Calls visit(element, maskByteOrNull) for every element of data in its
// storage order (rows, or columns for a matrix) until it answers false;
// returns the number of elements not visited to the end (0 when all were),
// the refusing element included.
template <class Visit>
int64_t Walk(const Kgda_BaseData *data, const Kgda_BaseData *mask, Visit &&visit) {
  const int64_t rows = data->numrows, columns = data->numcolumns;
  const Strides d = StridesOf(data);
  Strides m{0, 0};
  if (mask) m = StridesOf(mask);
  const bool byColumns = data->objecttype == KGDA_MATRIX_OBJECT;
  const int64_t lines = byColumns ? columns : rows, perLine = byColumns ? rows : columns;
  const int64_t dLine = byColumns ? d.column : d.row, dStep = byColumns ? d.row : d.column;
  const int64_t mLine = byColumns ? m.column : m.row, mStep = byColumns ? m.row : m.column;
  int64_t remaining = rows * columns;
  for (int64_t l = 0; l < lines; ++l) {
    const unsigned char *e = data->dataStart + l * dLine;
    const unsigned char *mb = mask ? mask->dataStart + l * mLine : nullptr;
    for (int64_t i = 0; i < perLine; ++i, e += dStep) {
      if (!visit(e, mb)) return remaining;
      --remaining;
      if (mb) mb += mStep;
    }
  }
  return remaining;
}

// ---- Counting wider values ---------------------------------------------------

struct Key128 {
  uint64_t a, b;
  bool operator==(const Key128 &o) const { return a == o.a && b == o.b; }
};

inline uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}
// Fibonacci hashing for 32-bit keys: one multiply; the table takes the top
// bits of the product.
inline uint64_t HashOf(uint32_t k) { return uint64_t(k) * 0x9E3779B97F4A7C15ULL; }
inline uint64_t HashOf(uint64_t k) { return Mix(k); }
inline uint64_t HashOf(const Key128 &k) { return Mix(k.a ^ Mix(k.b)); }

template <class K>
K KeyAt(const unsigned char *element) {
  K k;
  std::memcpy(&k, element, sizeof k);
  return k;
}

uint32_t ReadCount(const void *record) {
  uint32_t c;
  std::memcpy(&c, record, sizeof c);
  return c;
}
void WriteCount(void *record, uint32_t c) { std::memcpy(record, &c, sizeof c); }

// The counts of one call's elements: an open-addressing table of keys, each
// beside its count (0 marks an empty slot), and the keys in the order of
// their first appearance. Allocation failures throw std::bad_alloc.
template <class K>
class CallCounts {
 public:
  void Count(const K &key) {
    if (m_slots.empty()) Rehash(1024);
    size_t s = Home(key, m_shift);
    for (;; s = (s + 1) & m_mask) {
      Slot &slot = m_slots[s];
      if (slot.count == 0) break;
      if (slot.key == key) {
        ++slot.count;
        return;
      }
    }
    if ((m_order.size() + 1) * 2 > m_slots.size()) {
      Rehash(m_slots.size() * 2);
      for (s = Home(key, m_shift); m_slots[s].count != 0; s = (s + 1) & m_mask) {
      }
    }
    m_order.push_back(key);
    m_slots[s] = Slot{key, 1};
  }
  uint32_t CountOf(const K &key) const {
    for (size_t s = Home(key, m_shift);; s = (s + 1) & m_mask)
      if (m_slots[s].count == 0 || m_slots[s].key == key) return m_slots[s].count;
  }
  const std::vector<K> &Order() const { return m_order; }

 private:
  struct Slot {
    K key;
    uint32_t count;
  };
  // The first slot to probe: the top bits of the key's hash.
  static size_t Home(const K &key, int shift) { return size_t(HashOf(key) >> shift); }
  // capacity is a power of two.
  void Rehash(size_t capacity) {
    std::vector<Slot> slots(capacity, Slot{K{}, 0});
    const size_t mask = capacity - 1;
    int shift = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift;
    for (const Slot &old : m_slots) {
      if (old.count == 0) continue;
      size_t t = Home(old.key, shift);
      while (slots[t].count != 0) t = (t + 1) & mask;
      slots[t] = old;
    }
    m_slots.swap(slots);
    m_mask = mask;
    m_shift = shift;
  }

  std::vector<Slot> m_slots;
  std::vector<K> m_order;
  size_t m_mask = 0;
  int m_shift = 63;
};

// The bucket of a key in the khsh table: the key's bytes mixed, scaled to
// the bucket count. The table's own string-style hash clusters the bit
// patterns of numbers (the low bytes of floating-point values are mostly
// equal), which makes long bucket chains.
int32_t ValueHash(const void *key, int32_t keySize, int32_t bucketCount) {
  const auto *bytes = static_cast<const unsigned char *>(key);
  uint64_t h = 0;
  if (keySize == 4) h = Mix(KeyAt<uint32_t>(bytes));
  else if (keySize == 8) h = Mix(KeyAt<uint64_t>(bytes));
  else if (keySize == 16) h = Mix(KeyAt<uint64_t>(bytes) ^ Mix(KeyAt<uint64_t>(bytes + 8)));
  else
    for (int32_t i = 0; i < keySize; ++i) h = Mix(h ^ bytes[i]);
  return static_cast<int32_t>(((h >> 32) * uint64_t(uint32_t(bucketCount))) >> 32);
}

// The report texts of one accumulation form.
struct HashSite {
  const T *function;
  int32_t keyHash, unHash;
};
const HashSite kUnmasked{KTXT_T("HistogramAccumulateValues"), 251, 265};
const HashSite kMasked{KTXT_T("HistogramAccumulateMaskedValues"), 420, 434};

void HashFailure(Kerr_ErrorReport **err, const HashSite &site, int32_t number, Kerr_ErrorReport *cause) {
  Leave(err, site.function, number, cause,
        number == site.keyHash ? KTXT_T("khsh_KeyHash failed") : KTXT_T("khsh_KeyUnHash failed"));
}

// The element-by-element rule: every counted element is looked up in khsh
// (which stores a missing key with the count 0); a new value is refused,
// and its key removed again, once unique equals maxUnique.
int64_t AccumulateEachElement(Kahg_Histogram *h, const Kgda_BaseData *data, const Kgda_BaseData *mask,
                              Kerr_ErrorReport **err) {
  const HashSite &site = mask ? kMasked : kUnmasked;
  const int32_t id = h->hashTable;
  return Walk(data, mask, [&](const unsigned char *e, const unsigned char *m) {
    if (m && *m == 0) return true;
    Kerr_ErrorReport *cause = nullptr;
    void *record = khsh_KeyHash(id, e, nullptr, &cause);
    if (!record) {
      HashFailure(err, site, site.keyHash, cause);
      return false;
    }
    const uint32_t count = ReadCount(record);
    if (count == 0) {
      if (static_cast<double>(h->unique) == h->maxUnique) {
        khsh_KeyUnHash(id, e, nullptr, &cause);
        if (cause) HashFailure(err, site, site.unHash, cause);
        return false;
      }
      ++h->unique;
    }
    WriteCount(record, count + 1);
    ++h->total;
    return true;
  });
}

// The two passes (see the top of the file); the element-by-element rule
// when the second pass meets the cap or a failure.
template <class K>
int64_t AccumulateHashed(Kahg_Histogram *h, const Kgda_BaseData *data, const Kgda_BaseData *mask,
                         Kerr_ErrorReport **err) {
  struct Change {
    K key;
    uint32_t count;
    bool added;
  };
  const int32_t id = h->hashTable;
  CallCounts<K> counts;
  std::vector<Change> changes;
  try {
    Walk(data, mask, [&](const unsigned char *e, const unsigned char *m) {
      if (!m || *m != 0) counts.Count(KeyAt<K>(e));
      return true;
    });
    changes.reserve(counts.Order().size());
  } catch (const std::bad_alloc &) {
    return AccumulateEachElement(h, data, mask, err);
  }
  bool regular = true;
  for (const K &key : counts.Order()) {
    Kerr_ErrorReport *cause = nullptr;
    void *record = khsh_KeyHash(id, &key, nullptr, &cause);
    if (!record) {
      kerr_DeleteErrorReportEx(&cause);
      regular = false;
      break;
    }
    const uint32_t known = ReadCount(record), count = counts.CountOf(key);
    const bool added = known == 0;
    if (added && static_cast<double>(h->unique) == h->maxUnique) {
      khsh_KeyUnHash(id, &key, nullptr, &cause);
      kerr_DeleteErrorReportEx(&cause);
      regular = false;
      break;
    }
    WriteCount(record, known + count);
    h->unique += added ? 1 : 0;
    h->total += count;
    changes.push_back(Change{key, count, added});
  }
  if (regular) return 0;
  // Undo the second pass, newest change first: these keys are all present,
  // so the lookups allocate nothing.
  for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
    if (c->added) {
      khsh_KeyUnHash(id, &c->key, nullptr, nullptr);
      --h->unique;
    } else if (void *record = khsh_KeyHash(id, &c->key, nullptr, nullptr)) {
      WriteCount(record, ReadCount(record) - c->count);
    }
    h->total -= c->count;
  }
  return AccumulateEachElement(h, data, mask, err);
}

template <class Index>
int64_t AccumulateDirect(Kahg_Histogram *h, const Kgda_BaseData *data, const Kgda_BaseData *mask) {
  uint32_t *counts = h->counts;
  return Walk(data, mask, [&](const unsigned char *e, const unsigned char *m) {
    if (m && *m == 0) return true;
    uint32_t &count = counts[KeyAt<Index>(e)];
    if (count == 0) {
      if (static_cast<double>(h->unique) == h->maxUnique) return false;
      ++h->unique;
    }
    ++count;
    ++h->total;
    return true;
  });
}

// ---- Sorted entries ---------------------------------------------------------

// Real order: ascending, NaN first, two NaNs equal.
bool RealLess(double a, double b) {
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a < b;
}

int QuadrantClass(double re, double im) {
  if (re > 0 && im >= 0) return 1;
  if (re <= 0 && im > 0) return 2;
  if (re < 0 && im <= 0) return 3;
  if (re >= 0 && im < 0) return 4;
  return 5;
}

// Complex order (see kahg.h). A NaN magnitude sorts first, so the order
// stays a strict weak order for every entry.
bool ComplexLess(const double *a, const double *b) {
  const double ma = a[0] * a[0] + a[1] * a[1], mb = b[0] * b[0] + b[1] * b[1];
  if (RealLess(ma, mb)) return true;
  if (RealLess(mb, ma)) return false;
  const int ca = QuadrantClass(a[0], a[1]), cb = QuadrantClass(b[0], b[1]);
  if (ca != cb) return ca > cb;
  if (ca <= 2) return a[0] < b[0];
  if (ca <= 4) return a[0] > b[0];
  return false;
}

template <int N>
struct Entry {
  double v[N];
};

template <int N, class Less>
void SortEntries(double *entries, uint32_t n, Less less) {
  auto *e = reinterpret_cast<Entry<N> *>(entries);
  std::sort(e, e + n, [&](const Entry<N> &a, const Entry<N> &b) { return less(a.v, b.v); });
}

double KeyToDouble(Kgda_PixelType type, const void *key) {
  switch (type) {
    case KGDA_TYPE_U32: return static_cast<double>(KeyAt<uint32_t>(static_cast<const unsigned char *>(key)));
    case KGDA_TYPE_S32: return static_cast<double>(KeyAt<int32_t>(static_cast<const unsigned char *>(key)));
    case KGDA_TYPE_F32: return static_cast<double>(KeyAt<float>(static_cast<const unsigned char *>(key)));
    default: return KeyAt<double>(static_cast<const unsigned char *>(key));
  }
}

struct Visit {
  Kahg_Histogram *histogram;
  double *entries;
  uint32_t next;
};

int ToF64Entry(const void *key, void *user, Kerr_ErrorReport **err) {
  auto *v = static_cast<Visit *>(user);
  const Kahg_Histogram *h = v->histogram;
  if (v->next >= h->unique) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("histogramToF64Array"), 513, 2, nullptr, KTXT_T("Bad i = %ld"),
                                    static_cast<int32_t>(v->next));
    return 1;
  }
  if (IsComplex(h->pixelType) || h->pixelType == KGDA_TYPE_STRING) {
    Leave(err, KTXT_T("histogramToF64Array"), 542, nullptr, KTXT_T("Huh?"));
    return 1;
  }
  Kerr_ErrorReport *cause = nullptr;
  const void *record = khsh_KeyHash(h->hashTable, key, nullptr, &cause);
  if (!record) {
    Leave(err, KTXT_T("histogramToF64Array"), 517, cause, KTXT_T("khsh_KeyHash failed"));
    return 1;
  }
  double *e = v->entries + 2 * size_t(v->next++);
  e[0] = KeyToDouble(h->pixelType, key);
  e[1] = ReadCount(record);
  return 0;
}

int ToC128Entry(const void *key, void *user, Kerr_ErrorReport **err) {
  auto *v = static_cast<Visit *>(user);
  const Kahg_Histogram *h = v->histogram;
  if (!IsComplex(h->pixelType)) {
    Leave(err, KTXT_T("histogramToC128Array"), 644, nullptr, KTXT_T("Huh?"));
    return 1;
  }
  // Never past the entries made for unique values.
  if (v->next >= h->unique) {
    Leave(err, KTXT_T("histogramToC128Array"), 644, nullptr, KTXT_T("Huh?"));
    return 1;
  }
  Kerr_ErrorReport *cause = nullptr;
  const void *record = khsh_KeyHash(h->hashTable, key, nullptr, &cause);
  if (!record) {
    Leave(err, KTXT_T("histogramToC128Array"), 626, cause, KTXT_T("khsh_KeyHash failed"));
    return 1;
  }
  const auto *bytes = static_cast<const unsigned char *>(key);
  double *e = v->entries + 3 * size_t(v->next++);
  if (h->pixelType == KGDA_TYPE_C64) {
    e[0] = KeyAt<float>(bytes);
    e[1] = KeyAt<float>(bytes + 4);
  } else {
    e[0] = KeyAt<double>(bytes);
    e[1] = KeyAt<double>(bytes + 8);
  }
  e[2] = ReadCount(record);
  return 0;
}

// Builds h->sorted when it is missing; false with a report otherwise.
bool BuildSorted(Kahg_Histogram *h, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("histogramArrayCreate");
  if (h->sorted) return true;
  if (h->unique == 0) {
    Leave(err, function, 746, nullptr, KTXT_T("No unique values"));
    return false;
  }
  const bool complex = IsComplex(h->pixelType);
  const size_t width = complex ? 3 : 2;
  auto *entries = static_cast<double *>(kmsc_HeapMalloc(size_t(h->unique) * width * sizeof(double)));
  if (!entries) {
    Leave(err, function, complex ? 758 : 776, nullptr, KTXT_T("Insufficient memory"));
    return false;
  }
  if (h->counts) {
    uint32_t n = 0;
    const size_t size = h->bytesPerValue == 1 ? 256 : 65536;
    for (size_t i = 0; i < size && n < h->unique; ++i) {
      if (h->counts[i] == 0) continue;
      double value = static_cast<double>(i);
      if (h->pixelType == KGDA_TYPE_S8) value = static_cast<int8_t>(static_cast<uint8_t>(i));
      else if (h->pixelType == KGDA_TYPE_S16) value = static_cast<int16_t>(static_cast<uint16_t>(i));
      entries[2 * size_t{n}] = value;
      entries[2 * size_t{n} + 1] = h->counts[i];
      ++n;
    }
  } else {
    KthrMTUnsafeCode unsafe;
    Visit visit{h, entries, 0};
    Kerr_ErrorReport *cause = nullptr;
    const int r = khsh_KeysApplyFunction(h->hashTable, complex ? &ToC128Entry : &ToF64Entry, &visit, &cause);
    if (r != 0 || cause || visit.next != h->unique) {
      kmsc_HeapFree(entries);
      Leave(err, function, complex ? 764 : 866, cause, KTXT_T("khsh_KeysApplyFunction failed"));
      return false;
    }
  }
  if (complex) SortEntries<3>(entries, h->unique, ComplexLess);
  else SortEntries<2>(entries, h->unique, [](const double *a, const double *b) { return RealLess(a[0], b[0]); });
  h->sorted = entries;
  return true;
}

}  // namespace

extern "C" {

Kahg_Histogram *kahg_HistogramCreate(double valueCount, Kgda_PixelType pixelType, double maxUnique,
                                     Kerr_ErrorReport **err) {
  const T *function = KTXT_T("kahg_HistogramCreate");
  kerr_Init(err);
  if (static_cast<uint32_t>(pixelType) > static_cast<uint32_t>(kLastValueType)) {
    Leave(err, function, 72, nullptr, KTXT_T("Invalid data type for histogram"));
    return nullptr;
  }
  auto *h = static_cast<Kahg_Histogram *>(kmsc_HeapMalloc(sizeof(Kahg_Histogram)));
  if (!h) {
    Leave(err, function, 75, nullptr, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  h->total = h->unique = 0;
  h->maxUnique = maxUnique;
  h->pixelType = pixelType;
  h->bytesPerValue = static_cast<int16_t>(kgda_NumBytePerPixelFromType(pixelType));
  if (valueCount > 4294967295.0) {
    kmsc_HeapFree(h);
    Leave(err, function, 83, nullptr, KTXT_T("Not implemented yet"));
    return nullptr;
  }
  if (h->bytesPerValue > 2) {
    // Twice the expected values, at most 8192 buckets; the table grows by
    // its own rule past a load of 2 keys per bucket.
    const double wanted = std::min(2.0 * valueCount, 8192.0);
    const int32_t buckets = wanted >= 0 ? static_cast<int32_t>(wanted) : 0;
    Kerr_ErrorReport *cause = nullptr;
    h->hashTable = khsh_TableCreate(buckets, 4, &cause, KHSH_OPTION_KEY_SIZE, static_cast<int>(h->bytesPerValue),
                                    KHSH_OPTION_MAX_LOAD, 2.0, KHSH_OPTION_HASH_FUNCTION, &ValueHash, 0);
    if (h->hashTable == 0) {
      kmsc_HeapFree(h);
      Leave(err, function, 122, cause, KTXT_T("khsh_TableCreate failed"));
      return nullptr;
    }
  } else {
    h->counts = static_cast<uint32_t *>(kmsc_HeapMalloc((h->bytesPerValue == 1 ? 256 : 65536) * sizeof(uint32_t)));
    if (!h->counts) {
      kmsc_HeapFree(h);
      Leave(err, function, 101, nullptr, KTXT_T("Insufficient memory"));
      return nullptr;
    }
  }
  return h;
}

void kahg_HistogramDestroy(Kahg_Histogram **histogram) {
  if (!histogram || !*histogram) return;
  Kahg_Histogram *h = *histogram;
  if (h->hashTable != 0) {
    Kerr_ErrorReport *cause = nullptr;
    khsh_TableDelete(h->hashTable, &cause);
    if (cause)
      PrintAndFree(
          kerr_CreateErrorReport(KTXT_T("kahg_HistogramDestroy"), 147, 0, cause, KTXT_T("khsh_TableDelete failed")),
          cause);
  }
  kmsc_HeapFree(h->counts);
  kmsc_HeapFree(h->sorted);
  kmsc_HeapFree(h);
  *histogram = nullptr;
}

int32_t kahg_HistogramAccumulateValues(Kahg_Histogram *histogram, const Kgda_BaseData *data, const Kgda_BaseData *mask,
                                       Kerr_ErrorReport **err) {
  const T *function = KTXT_T("kahg_HistogramAccumulateValues");
  kerr_Init(err);
  if (!data) return -1;
  // The mask is read at data's rows and columns, so it must cover them.
  if (!histogram || (mask && (mask->numbytes != 1 || mask->numrows < data->numrows ||
                              mask->numcolumns < data->numcolumns || !mask->dataStart))) {
    Leave(err, function, 476, nullptr, KTXT_T("Args"));
    return -1;
  }
  if (data->datatype != histogram->pixelType) {
    Leave(err, function, 483, nullptr, KTXT_T("Not implemented yet"));
    return -1;
  }
  kmsc_HeapFreeEx(reinterpret_cast<void **>(&histogram->sorted));
  if (data->numrows <= 0 || data->numcolumns <= 0 || !data->dataStart) return 0;
  int64_t remaining = 0;
  switch (histogram->bytesPerValue) {
    case 1: remaining = AccumulateDirect<uint8_t>(histogram, data, mask); break;
    case 2: remaining = AccumulateDirect<uint16_t>(histogram, data, mask); break;
    default: {
      // One entry into the thread-unsafe section for the whole call.
      KthrMTUnsafeCode unsafe;
      if (histogram->bytesPerValue == 4) remaining = AccumulateHashed<uint32_t>(histogram, data, mask, err);
      else if (histogram->bytesPerValue == 8) remaining = AccumulateHashed<uint64_t>(histogram, data, mask, err);
      else remaining = AccumulateHashed<Key128>(histogram, data, mask, err);
      break;
    }
  }
  return static_cast<int32_t>(remaining);
}

void kahg_HistogramConvertToValuesAndCounts(Kahg_Histogram *histogram, Kgda_BaseData **values, Kgda_BaseData **counts,
                                            Kerr_ErrorReport **err) {
  const T *function = KTXT_T("kahg_HistogramConvertToValuesAndCounts");
  kerr_Init(err);
  if (values) *values = nullptr;
  if (counts) *counts = nullptr;
  if (!histogram || !values || !counts) {
    Leave(err, function, 562, nullptr, KTXT_T("Args"));
    return;
  }
  Kerr_ErrorReport *cause = nullptr;
  if (!BuildSorted(histogram, &cause)) {
    Leave(err, function, 565, cause, KTXT_T("histogramArrayCreate failed"));
    return;
  }
  const bool complex = IsComplex(histogram->pixelType);
  const int32_t n = static_cast<int32_t>(histogram->unique);
  Kgda_BaseData *v =
      kgda_BaseDataCreate(n, 1, complex ? KGDA_TYPE_C128 : KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, &cause);
  if (!v) {
    Leave(err, function, complex ? 573 : 593, cause, KTXT_T("kgda_TableCreate failed"));
    return;
  }
  Kgda_BaseData *c = kgda_BaseDataCreate(n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, &cause);
  if (!c) {
    kgda_BaseDataDelete(v, nullptr);
    Leave(err, function, complex ? 577 : 597, cause, KTXT_T("kgda_TableCreate failed"));
    return;
  }
  const size_t width = complex ? 3 : 2;
  for (int32_t i = 0; i < n; ++i) {
    const double *e = histogram->sorted + size_t(i) * width;
    std::memcpy(v->dataStart + int64_t(i) * v->pitch, e, (width - 1) * sizeof(double));
    std::memcpy(c->dataStart + int64_t(i) * c->pitch, e + width - 1, sizeof(double));
  }
  *values = v;
  *counts = c;
}

void kahg_HistogramPrint(Kahg_Histogram *histogram) {
  if (!histogram) return;
  Kerr_ErrorReport *cause = nullptr;
  if (!BuildSorted(histogram, &cause)) {
    PrintAndFree(
        kerr_CreateErrorReport(KTXT_T("kahg_HistogramPrint"), 902, 2, cause, KTXT_T("histogramArrayCreate failed")),
        cause);
    return;
  }
  kfio_Printf(KTXT_T("%lu total / %lu unique\n"), histogram->total, histogram->unique);
  const bool complex = IsComplex(histogram->pixelType);
  for (uint32_t i = 0; i < histogram->unique; ++i) {
    if (complex) {
      const double *e = histogram->sorted + 3 * size_t(i);
      kfio_Printf(KTXT_T("(%g,%g): %g\n"), e[0], e[1], e[2]);
    } else {
      const double *e = histogram->sorted + 2 * size_t(i);
      kfio_Printf(KTXT_T("%g: %g\n"), e[0], e[1]);
    }
  }
}

}  // extern "C"
