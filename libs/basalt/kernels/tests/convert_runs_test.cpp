// How the converters and fillers walk their runs: string elements and their
// storage, increments of 0 and negative increments, counts of 0 or less, and
// fills bit for bit.
#include "kgda_convert.h"
#include "kmsc.h"
#include "kstr.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {

using basalt_test::Narrow;

// Calls conversion and fill functions straight out of the kernel tables, picked by pixel type
// (source first, then destination), and checks the memory they leave behind. The string tests keep
// their elements in TextElements, which frees whatever texts a kernel left there, and
// ExpectOwnStorage then proves that no two elements share a block. The numeric tests compare the
// destination beyond the run as well, so a stray write shows up like a wrong value.
const Kgda_ConvertFunction *const *Convert() { return kmsc_AddressOf_kgda_Convert(); }
const Kgda_ConvertIncFunction *const *ConvertInc() { return kmsc_AddressOf_kgda_ConvertInc(); }
const Kgda_FillFunction *Fill() { return kmsc_AddressOf_kgda_Fill(); }
const Kgda_FillIncFunction *FillInc() { return kmsc_AddressOf_kgda_FillInc(); }

// A text that a kernel may free or replace has to be a toolkit heap block, never a literal, so old
// destination texts are made here.
Ktxt_TChar *HeapText(const Ktxt_TChar *text) { return kstr_StringCopy(nullptr, text); }

// String elements on the toolkit heap, freed when the keeper goes.
struct TextElements {
  // Elements start out null, which tells an element the kernel skipped from one it filled.
  explicit TextElements(std::size_t n) : items(n, nullptr) {}
  ~TextElements() {
    // Frees what the elements hold at the end, so a test must not free one itself. Copying the
    // keeper would free the same texts twice.
    for (Ktxt_TChar *t : items) kmsc_HeapFree(t);
  }
  Ktxt_TChar **data() { return items.data(); }
  Ktxt_TChar *&operator[](std::size_t i) { return items[i]; }
  std::vector<Ktxt_TChar *> items;
};

// Every non-NULL element is a block of its own, shared with nothing else.
void ExpectOwnStorage(const std::vector<Ktxt_TChar *> &elements, const std::vector<const Ktxt_TChar *> &others) {
  // The set starts with the caller's texts, so an element that merely points at its source fails
  // like one that points at a neighbour.
  std::set<const void *> seen(others.begin(), others.end());
  for (Ktxt_TChar *t : elements) {
    // Null elements own nothing, so several of them do not count as shared.
    if (!t) continue;
    EXPECT_TRUE(seen.insert(t).second) << "element " << Narrow(t) << " shares its storage";
  }
}

TEST(TextConverters, EachDestinationGetsItsOwnCopyAndNullStaysNull) {
  // Null and the empty text are different sources: null must leave null, the empty text must leave
  // a block holding an empty text.
  const Ktxt_TChar *source[] = {KTXT_T("alpha"), nullptr, KTXT_T("gamma"), KTXT_T("")};
  for (int table = 0; table < 2; ++table) {
    SCOPED_TRACE(table == 0 ? "kgda_Convert" : "kgda_ConvertInc");
    TextElements dst(4);
    dst[1] = HeapText(KTXT_T("an old text that a NULL source frees"));
    dst[2] = HeapText(KTXT_T("g"));  // grows
    dst[3] = HeapText(KTXT_T("shrinks"));
    // With both increments 1 the strided converter has to do exactly what the plain one does, the
    // count of 4 including the null element.
    const int n = table == 0 ? Convert()[KGDA_TYPE_STRING][KGDA_TYPE_STRING](source, dst.data(), 4)
                             : ConvertInc()[KGDA_TYPE_STRING][KGDA_TYPE_STRING](source, dst.data(), 4, 1, 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(Narrow(dst[0]), "alpha");
    EXPECT_EQ(dst[1], nullptr);
    EXPECT_EQ(Narrow(dst[2]), "gamma");
    ASSERT_NE(dst[3], nullptr);
    EXPECT_EQ(Narrow(dst[3]), "");
    ExpectOwnStorage(dst.items, {source[0], source[2], source[3]});
  }
}

TEST(TextConverters, OneSourceIntoManyDestinationsGivesSeparateCopies) {
  const Ktxt_TChar *source[] = {KTXT_T("one")};
  TextElements dst(3);
  // Source increment 0 reads the one text three times. Sharing a single copy would make the keeper
  // free that block three times.
  ConvertInc()[KGDA_TYPE_STRING][KGDA_TYPE_STRING](source, dst.data(), 3, 0, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Narrow(dst[i]), "one");
  ExpectOwnStorage(dst.items, {source[0]});
}

TEST(TextFillers, FillOfCountThreeGivesThreeSeparateCopies) {
  Ktxt_TChar *value = HeapText(KTXT_T("value"));
  TextElements keep(1);
  // The fill copies the value, so the original stays with the test and needs a keeper of its own.
  keep[0] = value;
  TextElements dst(4);
  dst[1] = HeapText(KTXT_T("replaced"));
  // Fillers return 0 on success, unlike converters, which return the count.
  EXPECT_EQ(Fill()[KGDA_TYPE_STRING](dst.data(), &value, 3), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Narrow(dst[i]), "value");
  EXPECT_EQ(dst[3], nullptr) << "the fill wrote past its count";
  ExpectOwnStorage(dst.items, {value});
}

TEST(TextFillers, StridedFillAndNullValue) {
  const Ktxt_TChar *value = KTXT_T("v");
  // Three writes from index 4 in steps of -2 land on 4, 2 and 0, so 1 and 3 must stay null.
  TextElements dst(5);
  // Backwards from the last element, every second one.
  FillInc()[KGDA_TYPE_STRING](dst.data() + 4, &value, 3, -2);
  EXPECT_EQ(Narrow(dst[4]), "v");
  EXPECT_EQ(Narrow(dst[2]), "v");
  EXPECT_EQ(Narrow(dst[0]), "v");
  EXPECT_EQ(dst[1], nullptr);
  EXPECT_EQ(dst[3], nullptr);
  ExpectOwnStorage(dst.items, {value});
  // A NULL text empties the elements it reaches and frees their texts.
  const Ktxt_TChar *none = nullptr;
  // The count of 3 covers elements 0 to 2, so element 4 keeps its text for the next step.
  Fill()[KGDA_TYPE_STRING](dst.data(), &none, 3);
  EXPECT_EQ(dst[0], nullptr);
  EXPECT_EQ(dst[2], nullptr);
  EXPECT_EQ(Narrow(dst[4]), "v");
  // Filling an element with its own text keeps it.
  Ktxt_TChar *own = dst[4];
  // Value and destination are the same slot here. Freeing the old text before reading the value
  // would lose it, so the pointer itself must survive.
  FillInc()[KGDA_TYPE_STRING](dst.data() + 4, &dst[4], 1, 0);
  EXPECT_EQ(dst[4], own);
  EXPECT_EQ(Narrow(dst[4]), "v");
}

TEST(StridedConverters, IncrementsOfZeroAndNegativeIncrements) {
  const int16_t source[] = {-3, 7, 300, -32768};
  struct Case {
    const char *name;
    int sourceStart, sourceIncrement, destinationStart, destinationIncrement, count;
    std::array<float, 6> expected;  // the destination afterwards; 99 = untouched
  };
  // In the last case source elements 0, 1 and 2 go to indices 5, 3 and 1, which puts -3, 7 and 300
  // there and leaves the even indices at 99.
  const Case kCases[] = {
      {"source increment 0", 0, 0, 0, 1, 4, {-3, -3, -3, -3, 99, 99}},
      {"both backwards", 3, -1, 3, -1, 4, {-3, 7, 300, -32768, 99, 99}},
      {"source backwards", 3, -1, 0, 1, 4, {-32768, 300, 7, -3, 99, 99}},
      {"destination increment 0 keeps the last", 0, 1, 2, 0, 4, {99, 99, -32768, 99, 99, 99}},
      {"destination every second, backwards", 0, 1, 5, -2, 3, {99, 300, 99, 7, 99, -3}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    std::array<float, 6> dst;
    dst.fill(99);
    // The kernel gets a pointer to the first element it visits, so a negative increment has to
    // start at the far end of the run.
    const int n = ConvertInc()[KGDA_TYPE_S16][KGDA_TYPE_F32](source + c.sourceStart, dst.data() + c.destinationStart,
                                                             c.count, c.sourceIncrement, c.destinationIncrement);
    // The count comes back even when destination increment 0 leaves only one element written.
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(dst, c.expected);
  }
}

TEST(StridedConverters, SameTypeCopiesHonourIncrements) {
  // Same-type slots copy bits, so a NaN payload survives too.
  uint64_t nanBits = 0x7ff8000000012345ULL;
  double payloadNaN;
  std::memcpy(&payloadNaN, &nanBits, 8);
  const double source[] = {1.5, payloadNaN, -0.0};
  std::array<double, 3> dst = {0, 0, 0};
  // Read backwards from index 2, the source arrives as -0.0, the NaN, then 1.5.
  ConvertInc()[KGDA_TYPE_F64][KGDA_TYPE_F64](source + 2, dst.data(), 3, -1, 1);
  // -0.0 compares equal to 0.0, so only the sign bit shows that it was copied.
  EXPECT_EQ(std::signbit(dst[0]), true);
  uint64_t got;
  std::memcpy(&got, &dst[1], 8);
  // A NaN is unequal even to itself, so the bits are compared as integers.
  EXPECT_EQ(got, nanBits);
  EXPECT_EQ(dst[2], 1.5);

  const uint8_t bytes[] = {1, 2, 3};
  std::array<uint8_t, 4> out = {0, 0, 0, 0};
  ConvertInc()[KGDA_TYPE_U4][KGDA_TYPE_U4](bytes, out.data(), 3, 0, 1);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{1, 1, 1, 0}));
}

// Every filled converter and filler, called with counts of 0 and -1, leaves
// its destination untouched and returns what it promises.
TEST(RunCounts, ZeroOrNegativeCountsDoNothing) {
  alignas(16) unsigned char source[64] = {};
  for (int count : {0, -1, -1000}) {
    SCOPED_TRACE(count);
    for (int src = 0; src < KGDA_NUM_PIXEL_TYPES; ++src)
      for (int dst = 0; dst < KGDA_NUM_PIXEL_TYPES; ++dst) {
        SCOPED_TRACE(std::to_string(src) + " -> " + std::to_string(dst));
        alignas(16) unsigned char out[64];
        std::memset(out, 0xa5, sizeof out);
        const unsigned char before = out[0];
        // A type pair may have no converter; such null slots are skipped.
        if (Kgda_ConvertFunction f = Convert()[src][dst]) {
          // The count is handed back as it came, so -1000 returns -1000 and not 0.
          EXPECT_EQ(f(source, out, count), count);
        }
        if (Kgda_ConvertIncFunction f = ConvertInc()[src][dst]) {
          EXPECT_EQ(f(source, out, count, 1, -1), count);
        }
        for (unsigned char b : out) ASSERT_EQ(b, before);
      }
    for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
      SCOPED_TRACE(type);
      alignas(16) unsigned char out[64];
      std::memset(out, 0xa5, sizeof out);
      // Fillers are called without a null test, so the table needs one for each pixel type.
      EXPECT_EQ(Fill()[type](out, source, count), 0);
      EXPECT_EQ(FillInc()[type](out, source, count, 1), 0);
      for (unsigned char b : out) ASSERT_EQ(b, 0xa5);
    }
  }
}

TEST(Fillers, WriteTheValueBitForBitUpToTheCount) {
  struct Case {
    Kgda_PixelType type;
    int size;
    int count;
  };
  const Case kCases[] = {{KGDA_TYPE_U1, 1, 7},  {KGDA_TYPE_S8, 1, 3},  {KGDA_TYPE_U16, 2, 5}, {KGDA_TYPE_S32, 4, 3},
                         {KGDA_TYPE_F32, 4, 9}, {KGDA_TYPE_F64, 8, 3}, {KGDA_TYPE_C64, 8, 4}, {KGDA_TYPE_C128, 16, 3}};
  // A value whose bytes all differ (a NaN payload as a float or double).
  alignas(16) const unsigned char value[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xf7, 0x7f,
                                               0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf1, 0x7f};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.type);
    for (int strided = 0; strided < 2; ++strided) {
      SCOPED_TRACE(strided ? "kgda_FillInc, increment 2" : "kgda_Fill");
      // Room for 20 elements of the widest type, 16 bytes. The longest strided run, 9 elements at
      // step 2, ends at index 16.
      alignas(16) unsigned char out[16 * 20];
      // No byte of the value is 0, so a zero byte proves that nothing was written there.
      std::memset(out, 0, sizeof out);
      const int step = strided ? 2 : 1;
      if (strided) FillInc()[c.type](out, value, c.count, step);
      else Fill()[c.type](out, value, c.count);
      for (int i = 0; i < 20; ++i) {
        // At step 2 with count 3, elements 0, 2 and 4 are written; element 6 is on the step but 6
        // / 2 is no longer below 3.
        const bool written = i % step == 0 && i / step < c.count;
        for (int b = 0; b < c.size; ++b)
          ASSERT_EQ(out[i * c.size + b], written ? value[b] : 0) << "element " << i << " byte " << b;
      }
    }
  }
}

TEST(Fillers, IncrementZeroAndNegative) {
  std::array<uint16_t, 5> out = {0, 0, 0, 0, 0};
  const uint16_t value = 0xbeef;
  FillInc()[KGDA_TYPE_U16](out.data() + 4, &value, 3, -1);
  EXPECT_EQ(out, (std::array<uint16_t, 5>{0, 0, 0xbeef, 0xbeef, 0xbeef}));
  const uint16_t other = 7;
  // Increment 0 writes the same element four times and must not reach element 1.
  FillInc()[KGDA_TYPE_U16](out.data(), &other, 4, 0);
  EXPECT_EQ(out, (std::array<uint16_t, 5>{7, 0, 0xbeef, 0xbeef, 0xbeef}));
}

}  // namespace
