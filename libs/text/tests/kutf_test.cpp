/*
 * Exercises the six C-style converters between UTF-8, UTF-16 and UTF-32, with ICU's status values
 * as the yardstick. Each call takes a destination and its capacity, a length to fill in, a source
 * with its length or -1 for NUL-terminated, a terminate flag and a status that is both read and
 * written. Because a failure already in the status turns a call into a no-op, the tests set it
 * back to success between cases that fail. Buffers are filled with a marker first, so that a
 * written terminator can be told from memory that was zero anyway.
 */
#include "ostratext/kutf.h"

#include <gtest/gtest.h>

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The converters take the status as a plain int pointer, so ICU's enumerators are held as int for
// direct comparison.
constexpr int kOk = U_ZERO_ERROR;
// ICU counts warnings, which are negative, as success: the text is complete and just lacks its
// terminator.
constexpr int kNotTerminated = U_STRING_NOT_TERMINATED_WARNING;  // -124
constexpr int kOverflow = U_BUFFER_OVERFLOW_ERROR;               // 15
constexpr int kInvalid = U_INVALID_CHAR_FOUND;                   // 10
constexpr int kIllegal = U_ILLEGAL_ARGUMENT_ERROR;               // 1

// The same text in the three encodings, with characters from one to four
// UTF-8 bytes, outside the Basic Multilingual Plane included.
const std::string kUtf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF";
// The sample takes 15 units in UTF-8, 8 in UTF-16 and 6 in UTF-32, so the buffers of 32 below have
// ample room for a terminator.
const std::u16string kUtf16 = u"a\u00E9\u20AC\U0001F600z\U0010FFFF";
const std::u32string kUtf32 = U"a\u00E9\u20AC\U0001F600z\U0010FFFF";

TEST(Kutf, RoundTripsThroughAllSixConverters) {
  // One status runs through all six calls without a reset. If one of them fails, the later ones do
  // nothing and their checks fail too, so the first failure is the one to look at.
  int status = kOk;
  int32_t length = -1;
  std::vector<char16_t> u16(32, 0xAAAA);
  kutf_ConvertUTF8TextToUTF16Text(u16.data(), 32, &length, kUtf8.c_str(), -1, 1, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(std::u16string(u16.data(), length), kUtf16);
  // The buffer started as 0xAAAA, so a zero here was written by the converter.
  EXPECT_EQ(u16[length], 0);

  std::vector<char> u8(32, 'x');
  // The source length is passed explicitly here and as -1 in the next call, so both ways of giving
  // it are covered.
  kutf_ConvertUTF16TextToUTF8Text(u8.data(), 32, &length, kUtf16.data(), static_cast<int32_t>(kUtf16.size()), 1,
                                  &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(std::string(u8.data(), length), kUtf8);

  std::vector<char32_t> u32(32, 0xAAAA);
  kutf_ConvertUTF16TextToUTF32Text(u32.data(), 32, &length, kUtf16.c_str(), -1, 1, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(std::u32string(u32.data(), length), kUtf32);

  kutf_ConvertUTF32TextToUTF16Text(u16.data(), 32, &length, kUtf32.c_str(), -1, 1, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(std::u16string(u16.data(), length), kUtf16);

  kutf_ConvertUTF8TextToUTF32Text(u32.data(), 32, &length, kUtf8.data(), static_cast<int32_t>(kUtf8.size()), 1,
                                  &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(std::u32string(u32.data(), length), kUtf32);
  EXPECT_EQ(u32[length], 0u);

  kutf_ConvertUTF32TextToUTF8Text(u8.data(), 32, &length, kUtf32.data(), static_cast<int32_t>(kUtf32.size()), 1,
                                  &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(std::string(u8.data(), length), kUtf8);
  EXPECT_EQ(u8[length], 0);
}

// Capacity, termination and length-query rules, the same for every converter:
// a result of 3 units ("abc") into destinations of several sizes.
TEST(Kutf, CapacityAndTerminationRules) {
  struct Case {
    const char* name;
    bool nullDest;
    int32_t capacity;
    int terminate;
    int status;
  };
  // "abc" needs 3 units, or 4 with a terminator. Capacity 4 therefore succeeds, capacity 3 gives a
  // warning or an overflow depending on the terminate flag, and 2 overflows either way. A null
  // destination is accepted as a length query only with capacity 0, and that query reports plain
  // success rather than an overflow.
  const Case cases[] = {
      {"length query", true, 0, 0, kOk},
      {"length query asking for a terminator", true, 0, 1, kOk},
      {"room for the terminator", false, 4, 1, kOk},
      {"exact fit without terminate", false, 3, 0, kNotTerminated},
      {"exact fit with terminate", false, 3, 1, kOverflow},
      {"too small", false, 2, 0, kOverflow},
      {"null dest with a capacity", true, 4, 0, kIllegal},
  };
  using Run = int (*)(bool, int32_t, int, int32_t*);
  // The lambdas capture nothing and so convert to a plain function pointer. That lets one table
  // hold six converters whose unit types differ.
  struct Converter {
    const char* name;
    Run run;
  };
  const Converter converters[] = {
      {"8to16",
       [](bool n, int32_t cap, int t, int32_t* len) {
         // Eight units are more than the largest capacity in the table, 4, so the capacity passed
         // in is what limits the call and not the array.
         char16_t d[8];
         int st = 0;
         kutf_ConvertUTF8TextToUTF16Text(n ? nullptr : d, cap, len, "abc", 3, t, &st);
         return st;
       }},
      {"16to8",
       [](bool n, int32_t cap, int t, int32_t* len) {
         char d[8];
         int st = 0;
         kutf_ConvertUTF16TextToUTF8Text(n ? nullptr : d, cap, len, u"abc", 3, t, &st);
         return st;
       }},
      {"32to16",
       [](bool n, int32_t cap, int t, int32_t* len) {
         char16_t d[8];
         int st = 0;
         kutf_ConvertUTF32TextToUTF16Text(n ? nullptr : d, cap, len, U"abc", 3, t, &st);
         return st;
       }},
      {"16to32",
       [](bool n, int32_t cap, int t, int32_t* len) {
         char32_t d[8];
         int st = 0;
         kutf_ConvertUTF16TextToUTF32Text(n ? nullptr : d, cap, len, u"abc", 3, t, &st);
         return st;
       }},
      {"8to32",
       [](bool n, int32_t cap, int t, int32_t* len) {
         char32_t d[8];
         int st = 0;
         kutf_ConvertUTF8TextToUTF32Text(n ? nullptr : d, cap, len, "abc", 3, t, &st);
         return st;
       }},
      {"32to8",
       [](bool n, int32_t cap, int t, int32_t* len) {
         char d[8];
         int st = 0;
         kutf_ConvertUTF32TextToUTF8Text(n ? nullptr : d, cap, len, U"abc", 3, t, &st);
         return st;
       }},
  };
  for (const Converter& conv : converters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(conv.name) + ": " + c.name);
      int32_t length = -1;
      EXPECT_EQ(conv.run(c.nullDest, c.capacity, c.terminate, &length), c.status);
      if (c.status != kIllegal) {
        // The full length is reported even on overflow: with capacity 2 it is still 3, which tells
        // the caller how much room to provide. For an illegal argument the length is left
        // unchecked.
        EXPECT_EQ(length, 3);
      }
    }
  }
}

TEST(Kutf, Utf8ToUtf32FillsValuesAndTerminator) {
  char32_t dest[4] = {9, 9, 9, 9};
  int32_t length = -1;
  int status = kOk;
  kutf_ConvertUTF8TextToUTF32Text(dest, 4, &length, "abc", -1, 1, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(length, 3);
  // Comparing four units takes in the terminator, which has to replace the last of the 9s.
  EXPECT_EQ(std::u32string(dest, 4), std::u32string(U"abc\0", 4));
}

TEST(Kutf, NullSourceAndFailedStatus) {
  // A null source of length 0 succeeds without touching anything.
  char16_t dest[2] = {0x1111, 0x1111};
  int32_t length = -1;
  int status = kOverflow;  // even a pending failure is cleared here
  kutf_ConvertUTF8TextToUTF16Text(dest, 2, &length, nullptr, 0, 1, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(dest[0], 0x1111);

  status = kOk;
  kutf_ConvertUTF8TextToUTF32Text(nullptr, 0, &length, nullptr, 3, 1, &status);
  EXPECT_EQ(status, kIllegal);
  // Without this reset the kIllegal left by the call above would turn the next call into a no-op
  // that still shows kIllegal, and the check would prove nothing.
  status = kOk;
  kutf_ConvertUTF16TextToUTF8Text(nullptr, 0, &length, nullptr, -1, 1, &status);
  EXPECT_EQ(status, kIllegal);

  // A failure on entry makes the call do nothing.
  status = kIllegal;
  // An arbitrary marker: it must survive, because a call that starts with a failure may not even
  // store a length.
  length = 77;
  // The two 16-bit units are lent out as 4 bytes, so any write would show up in dest[0].
  kutf_ConvertUTF16TextToUTF8Text(reinterpret_cast<char*>(dest), 4, &length, u"ab", 2, 1, &status);
  EXPECT_EQ(status, kIllegal);
  EXPECT_EQ(length, 77);
  EXPECT_EQ(dest[0], 0x1111);

  // A null status or length pointer is tolerated.
  char out[4];
  // The return value is the destination pointer.
  EXPECT_EQ(kutf_ConvertUTF16TextToUTF8Text(out, 4, &length, u"ab", 2, 1, nullptr), out);
  status = kOk;
  kutf_ConvertUTF16TextToUTF8Text(out, 4, nullptr, u"ab", 2, 1, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_STREQ(out, "ab");
}

// Ill-formed input stops the conversion with status 10; the destination holds
// the converted well-formed part, terminated, and the length says how long.
TEST(Kutf, IllFormedUtf8KeepsTheWellFormedPart) {
  struct Case {
    const char* name;
    std::string input;
    std::u16string expected;
  };
  // The bad inputs sit just past a limit: C0 AF spells the slash 0x2F in two bytes, ED A0 80
  // decodes to the surrogate 0xD800, and F4 90 80 80 to 0x110000. A literal is split after \xFF
  // where a following b would be read as another hex digit.
  const Case cases[] = {
      {"byte 0xFF",
       "a\xFF"
       "b",
       u"a"},
      {"first byte bad", "\xFF", u""},
      {"lone continuation", "ab\x80", u"ab"},
      {"truncated sequence at the end", "x\xE2\x82", u"x"},
      {"truncated sequence in the middle", "x\xE2\x82y", u"x"},
      {"overlong slash", "q\xC0\xAF", u"q"},
      {"encoded surrogate", "\xC3\xA9\xED\xA0\x80", u"\u00E9"},
      {"above U+10FFFF", "\xF0\x9F\x98\x80\xF4\x90\x80\x80", u"\U0001F600"},
      {"embedded NUL before the error", std::string("a\0b\xFF", 4), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit length matters for the row with an embedded NUL, where -1 would end the input
    // after "a" and the bad byte would not be reached.
    const auto n = static_cast<int32_t>(c.input.size());
    std::vector<char16_t> dest(16, 0xAAAA);
    int32_t length = -1;
    int status = kOk;
    kutf_ConvertUTF8TextToUTF16Text(dest.data(), 16, &length, c.input.data(), n, 1, &status);
    EXPECT_EQ(status, kInvalid);
    // Fatal on a mismatch, because length is used as an index right below.
    ASSERT_EQ(length, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(std::u16string(dest.data(), length), c.expected);
    EXPECT_EQ(dest[length], 0);

    // ICU itself wrote exactly that part before it stopped.
    std::vector<char16_t> raw(16, 0xAAAA);
    UErrorCode icu = U_ZERO_ERROR;
    u_strFromUTF8(raw.data(), 16, nullptr, c.input.data(), n, &icu);
    EXPECT_EQ(icu, U_INVALID_CHAR_FOUND);
    EXPECT_EQ(std::u16string(raw.data(), length), c.expected);
    // ICU leaves the marker after the part in place, so the terminator seen in dest[length] is not
    // ICU's doing.
    EXPECT_EQ(raw[length], 0xAAAA);

    // Through UTF-32 the same part comes out.
    std::vector<char32_t> wide(16, 0xAAAA);
    status = kOk;
    kutf_ConvertUTF8TextToUTF32Text(wide.data(), 16, &length, c.input.data(), n, 1, &status);
    EXPECT_EQ(status, kInvalid);
    UChar32 expected32[16];
    int32_t expected32Length = 0;
    // ICU functions return at once when the code passed in is a failure, and icu still holds the
    // one from above.
    icu = U_ZERO_ERROR;
    u_strToUTF32(expected32, 16, &expected32Length, c.expected.data(), static_cast<int32_t>(c.expected.size()), &icu);
    ASSERT_EQ(length, expected32Length);
    EXPECT_TRUE(std::equal(wide.begin(), wide.begin() + length, expected32));
    EXPECT_EQ(wide[length], 0u);
  }
}

TEST(Kutf, IllFormedUtf16AndUtf32StopAtTheBadUnit) {
  char u8[16];
  int32_t length = -1;
  int status = kOk;
  // Four units with the unpaired high surrogate at index 2, so "ab" is what can be converted.
  const std::u16string lone = u"ab\xD800z";
  kutf_ConvertUTF16TextToUTF8Text(u8, 16, &length, lone.data(), 4, 1, &status);
  EXPECT_EQ(status, kInvalid);
  EXPECT_EQ(length, 2);
  EXPECT_STREQ(u8, "ab");

  char32_t u32[16];
  status = kOk;
  const std::u16string lowFirst = u"\U0001F600\xDC00";
  kutf_ConvertUTF16TextToUTF32Text(u32, 16, &length, lowFirst.c_str(), -1, 1, &status);
  EXPECT_EQ(status, kInvalid);
  // Taking length + 1 units checks the length and the terminator together: one code point and a
  // zero.
  EXPECT_EQ(std::u32string(u32, length + 1), std::u32string(U"\U0001F600\0", 2));

  struct Case {
    const char* name;
    char32_t bad;
  };
  // 0xFFFFFFFF is -1 when read as a signed 32-bit code point, so a check against the upper limit
  // alone would let it through.
  const Case cases[] = {{"above U+10FFFF", 0x110000}, {"surrogate", 0xDFFF}, {"huge", 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char32_t input[] = {U'x', U'\u00E9', c.bad, U'y', 0};
    char16_t u16[8];
    status = kOk;
    kutf_ConvertUTF32TextToUTF16Text(u16, 8, &length, input, -1, 1, &status);
    EXPECT_EQ(status, kInvalid);
    EXPECT_EQ(std::u16string(u16, length + 1), std::u16string(u"x\u00E9\0", 3));
    status = kOk;
    kutf_ConvertUTF32TextToUTF8Text(u8, 16, &length, input, 4, 1, &status);
    EXPECT_EQ(status, kInvalid);
    // Length counts destination units: one byte for x and two for U+00E9, though two source units
    // were converted.
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(u8, "x\xC3\xA9");
  }
}

TEST(Kutf, IllFormedInputTooLongForTheDestinationStillSaysIllFormed) {
  char16_t dest[2] = {0xAAAA, 0xAAAA};
  int32_t length = -1;
  int status = kOk;
  kutf_ConvertUTF8TextToUTF16Text(dest, 2, &length, "abcd\xFF", -1, 1, &status);
  // The bad byte outranks the lack of room: "abcd" does not fit into 2 units, yet the status is
  // not an overflow. Length is then 4, beyond the capacity, so a caller must not index the
  // destination with it unchecked.
  EXPECT_EQ(status, kInvalid);
  EXPECT_EQ(length, 4);  // what the well-formed part needs
  // Length query over ill-formed input.
  status = kOk;
  kutf_ConvertUTF8TextToUTF16Text(nullptr, 0, &length, "ab\xFF", -1, 0, &status);
  EXPECT_EQ(status, kInvalid);
  EXPECT_EQ(length, 2);
}

}  // namespace
