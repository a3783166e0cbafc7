/*
 * Checks the one-character value type against tables of literal cases: what each constructor
 * stores, how the class predicates and case mapping answer, and how two values compare. A value is
 * seen through its two UTF-16 units, and the invalid character shows up as 0xFFFF in both of them
 * while still reporting itself as single. Most tests loop over a local Case array with a trace
 * naming the row, so one failing row does not hide the others.
 */
#include "ostratext/Char.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using OstraText::Char;

TEST(Char, ConstructionGivesSinglePairOrInvalid) {
  struct Case {
    const char* name;
    // Built inside the table, so the argument type picks the constructor. The surrogate value
    // 0xD800 is kept when given as char32_t but becomes the invalid character when given as
    // char16_t.
    Char ch;
    char16_t first, second;
    bool single;
  };
  // U+1F600 minus 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
  // give 0xDE00. U+FFFF as char32_t differs from the invalid character in the second unit alone, 0
  // against 0xFFFF.
  const Case cases[] = {
      {"default is U+0000", Char(), 0, 0, true},
      {"utf32 ascii", Char(U'A'), 0x41, 0, true},
      {"utf32 bmp", Char(U'\u00E9'), 0xE9, 0, true},
      {"utf32 U+FFFF", Char(char32_t(0xFFFF)), 0xFFFF, 0, true},
      {"utf32 emoji is a pair", Char(U'\U0001F600'), 0xD83D, 0xDE00, false},
      {"utf32 first plane 1", Char(char32_t(0x10000)), 0xD800, 0xDC00, false},
      {"utf32 last code point", Char(char32_t(0x10FFFF)), 0xDBFF, 0xDFFF, false},
      {"utf32 beyond Unicode is invalid", Char(char32_t(0x110000)), 0xFFFF, 0xFFFF, true},
      {"utf32 surrogate value kept", Char(char32_t(0xD800)), 0xD800, 0, false},
      {"byte ascii", Char('z'), u'z', 0, true},
      {"byte above 0x7F is invalid", Char('\xE9'), 0xFFFF, 0xFFFF, true},
      {"unit", Char(u'\u20AC'), 0x20AC, 0, true},
      {"high surrogate unit is invalid", Char(char16_t(0xD83D)), 0xFFFF, 0xFFFF, true},
      {"low surrogate unit is invalid", Char(char16_t(0xDC00)), 0xFFFF, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ch.get_First(), c.first);
    EXPECT_EQ(c.ch.get_Second(), c.second);
    EXPECT_EQ(c.ch.IsSingle(), c.single);
    EXPECT_EQ(c.ch.IsSurrogate(), !c.single);
    // The units read as a NUL-terminated string.
    const char16_t* s = c.ch;
    // A zero unit ends the string, so U+0000 reads as empty and a zero second unit leaves one
    // unit. The invalid character reads as two 0xFFFF units although IsSingle() is true.
    EXPECT_EQ(std::u16string(s),
              c.first == 0 ? u"" : (c.second == 0 ? std::u16string(1, c.first) : std::u16string{c.first, c.second}));
  }
}

TEST(Char, CopyAndAssignKeepUnitsAndTerminator) {
  const Char pair(U'\U0001F600');
  Char copy(pair);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(copy)), u"\U0001F600");
  Char assigned(u'x');
  assigned = pair;
  EXPECT_TRUE(assigned == pair);
  // A size of exactly 2 shows that the terminator follows the second unit, even though the target
  // held a single unit before.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(assigned)).size(), 2u);
}

// One bit per predicate, so a row states the full set of answers: 'A' is 1 + 2 + 4 + 32 + 128 +
// 1024 = 1191.
constexpr unsigned kAlpha = 1 << 0, kAlnum = 1 << 1, kAscii = 1 << 2, kCntrl = 1 << 3, kDigit = 1 << 4, kGraph = 1 << 5,
                   kLower = 1 << 6, kPrint = 1 << 7, kPunct = 1 << 8, kSpace = 1 << 9, kUpper = 1 << 10,
                   kWhite = 1 << 11;

// Gathers all twelve predicates into one mask. Comparing whole masks also catches a class that is
// reported but should not be.
unsigned Classes(const Char& c) {
  return (c.IsAlpha() ? kAlpha : 0u) | (c.IsAlphaNum() ? kAlnum : 0) | (c.IsAscii() ? kAscii : 0) |
         (c.IsControl() ? kCntrl : 0) | (c.IsDigit() ? kDigit : 0) | (c.IsGraph() ? kGraph : 0) |
         (c.IsLower() ? kLower : 0) | (c.IsPrint() ? kPrint : 0) | (c.IsPunct() ? kPunct : 0) |
         (c.IsSpace() ? kSpace : 0) | (c.IsUpper() ? kUpper : 0) | (c.IsWhiteSpace() ? kWhite : 0);
}

TEST(Char, ClassificationFollowsCharacterProperties) {
  struct Case {
    const char* name;
    Char ch;
    unsigned classes;
  };
  // The white-space rows show how the two space predicates differ: tab and no-break space are in
  // both, line feed and the line separator in kWhite alone. A space is printable but not graphic.
  const Case cases[] = {
      {"A", Char('A'), kAlpha | kAlnum | kAscii | kGraph | kPrint | kUpper},
      {"a", Char('a'), kAlpha | kAlnum | kAscii | kGraph | kPrint | kLower},
      {"5", Char('5'), kAlnum | kAscii | kDigit | kGraph | kPrint},
      {"space", Char(' '), kAscii | kPrint | kSpace | kWhite},
      {"tab", Char('\t'), kAscii | kCntrl | kSpace | kWhite},
      {"line feed", Char('\n'), kAscii | kCntrl | kWhite},
      {"NUL", Char(), kAscii | kCntrl},
      {"!", Char('!'), kAscii | kGraph | kPrint | kPunct},
      {"$ is punctuation as in C", Char('$'), kAscii | kGraph | kPrint | kPunct},
      {"DEL", Char('\x7F'), kAscii | kCntrl},
      {"e acute", Char(u'\u00E9'), kAlpha | kAlnum | kGraph | kPrint | kLower},
      {"E acute", Char(u'\u00C9'), kAlpha | kAlnum | kGraph | kPrint | kUpper},
      {"arabic-indic digit", Char(u'\u0663'), kAlnum | kDigit | kGraph | kPrint},
      {"no-break space", Char(u'\u00A0'), kPrint | kSpace | kWhite},
      {"line separator", Char(u'\u2028'), kWhite},
      {"pair", Char(U'\U0001D400'), 0},  // a mathematical capital A: no class as a pair
      {"invalid", Char('\xFF'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Classes(c.ch), c.classes);
  }
}

TEST(Char, CaseMappingChangesSingleCharactersOnly) {
  struct Case {
    const char* name;
    Char ch;
    char16_t upper, lower;
  };
  const Case cases[] = {
      {"a", Char('a'), u'A', u'a'},
      {"A", Char('A'), u'A', u'a'},
      {"e acute", Char(u'\u00E9'), 0xC9, 0xE9},
      {"greek sigma", Char(u'\u03C3'), 0x3A3, 0x3C3},
      {"digit", Char('7'), u'7', u'7'},
      {"invalid", Char('\x80'), 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ToUpper() and ToLower() change the object they are called on, so each works on its own copy
    // of the const row.
    Char upper(c.ch), lower(c.ch);
    EXPECT_EQ(upper.ToUpper().get_First(), c.upper);
    EXPECT_EQ(lower.ToLower().get_First(), c.lower);
  }
  // A pair (U+10428 DESERET SMALL LETTER LONG I has an uppercase) stays as is.
  Char pair(U'\U00010428');
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(pair.ToUpper())), u"\U00010428");
  // Calls chain on the same object.
  Char chained('q');
  EXPECT_EQ(chained.ToUpper().ToLower().get_First(), u'q');
}

TEST(Char, ComparisonOfSinglesPairsAndMixtures) {
  struct Case {
    const char* name;
    Char a, b;
    // All six results are spelled out because they can't be derived from one another: for a single
    // against a pair only != holds, so a false < does not mean >=. Code that sorts mixed values
    // can't rely on these operators for an order.
    bool eq, ne, lt, le, gt, ge;
  };
  // 0xFF21 is greater than 0x41 only when units compare as unsigned; as a signed 16-bit number it
  // would be negative. The two invalid values come from different bad inputs and are still equal,
  // since both hold the same units.
  const Case cases[] = {
      {"equal singles", Char('a'), Char(u'a'), true, false, false, true, false, true},
      {"a < b", Char('a'), Char('b'), false, true, true, true, false, false},
      {"units are unsigned", Char(u'\uFF21'), Char('A'), false, true, false, false, true, true},
      {"pairs by code point", Char(char32_t(0x10000)), Char(char32_t(0x10FFFF)), false, true, true, true, false, false},
      {"equal pairs", Char(U'\U0001F600'), Char(U'\U0001F600'), true, false, false, true, false, true},
      {"single vs pair", Char('z'), Char(U'\U0001F600'), false, true, false, false, false, false},
      {"pair vs single", Char(U'\U0001F600'), Char('z'), false, true, false, false, false, false},
      {"two invalids", Char('\x80'), Char(char16_t(0xD800)), true, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.eq);
    EXPECT_EQ(c.a != c.b, c.ne);
    EXPECT_EQ(c.a < c.b, c.lt);
    EXPECT_EQ(c.a <= c.b, c.le);
    EXPECT_EQ(c.a > c.b, c.gt);
    EXPECT_EQ(c.a >= c.b, c.ge);
  }
}

}  // namespace
