// Text holders, conversions between the toolkit's encodings and the
// ktxt_Text_ wrappers.
#include "test_support.h"

#include <stdexcept>

using basalt_test::Narrow;
using basalt_test::TString;

namespace {

// Checks who owns a string, how it changes encoding and what the string functions do at their
// limits. HeapText supplies strings from kmsc_HeapMalloc, which a holder can take over and
// kmsc_HeapFree can release; a literal could not stand in for them. Conversion results that come
// back as heap strings go straight into a holder, which frees them when the scope ends. Expected
// non-ASCII text is spelled with escapes, so the outcome does not hang on how the source is
// encoded.
template <class C>
C *HeapText(const C *s) {
  size_t n = 0;
  while (s[n]) ++n;
  auto *p = static_cast<C *>(kmsc_HeapMalloc((n + 1) * sizeof(C)));
  for (size_t i = 0; i < n; ++i) p[i] = s[i];
  return p;
}

TEST(KtxtText, ConstnessDecidesBetweenAdoptingAndCopying) {
  char16_t *owned = HeapText(u"abc");
  KtxtTextU adopted(owned);  // frees owned at scope end (a leak or double free shows in the sanitizer build)
  // Equal addresses prove adoption, since a copy would live in a block of its own.
  EXPECT_EQ(adopted.GetData(), owned);

  const char16_t *borrowed = u"xyz";
  KtxtTextU copied(borrowed);
  EXPECT_NE(copied.GetData(), borrowed);
  EXPECT_EQ(std::u16string(copied), u"xyz");

  // Two holders sharing one pointer would both free it at scope end, so copying a holder has to
  // duplicate the string.
  KtxtTextU copyOfCopy(copied);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
  EXPECT_NE(copyOfCopy.GetData(), copied.GetData());
  EXPECT_EQ(std::u16string(copyOfCopy), u"xyz");

  KtxtTextA a;
  a = "const";  // copies
  char *heap = HeapText("heap");
  a = heap;  // frees the copy, adopts
  EXPECT_EQ(a.GetData(), heap);
  a = a;  // self-assignment keeps the string
  EXPECT_STREQ(a, "heap");
  // Release hands the pointer back and leaves the holder empty, so from here the test owns the
  // string and must free it itself.
  EXPECT_EQ(a.Release(), heap);
  EXPECT_FALSE(a);
  kmsc_HeapFree(heap);
}

// A holder takes the integer 0 as a null pointer. Other integers throw, but with different types:
// std::invalid_argument from the constructor, OstraLog::Exception from assignment.
TEST(KtxtText, OnlyTheIntegerZeroIsAccepted) {
  KtxtTextU empty(0);
  EXPECT_TRUE(!empty);
  try {
    KtxtTextU bad(5);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Non-null integer not allowed");
  }
  KtxtTextA kept("keep");
  EXPECT_THROW(kept = 7, OstraLog::Exception);
  // The refused assignment must not have freed or replaced the held string.
  EXPECT_STREQ(kept, "keep");
  kept = 0;
  EXPECT_EQ(kept.GetData(), nullptr);
}

// Overwrites the slot without looking at it, so an old string is lost unless the holder frees it
// while converting to a T**.
void FillSlot(char16_t **out) { *out = HeapText(u"filled"); }

// The parameter type forces a holder argument through its implicit pointer conversion, which is
// what the test wants to exercise.
const void *AsKey(const void *key) { return key; }

// Reading a holder never frees it: not as a condition, not where a
// const void* is wanted; only a T** out-parameter frees what it held.
TEST(KtxtText, ConditionsAndVoidPointersReadTheHeldString) {
  KtxtTextA text(HeapText("keep"));
  const char *held = text.GetData();
  bool seen = false;
  if (text) seen = true;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(text && held);
  EXPECT_EQ(text.GetData(), held);
  EXPECT_EQ(AsKey(text), held);
  EXPECT_STREQ(text, "keep");
}

TEST(KtxtText, HolderAsOutParameterFreesTheOldStringFirst) {
  KtxtTextU holder(HeapText(u"old"));
  FillSlot(holder);
  EXPECT_EQ(std::u16string(holder), u"filled");
}

TEST(KtxtConvert, BufferSizeRules) {
  // Sizes are in bytes and include the terminator: three characters plus one, times two bytes, is
  // 8 for UTF-16, and 3 + 1 is 4 for narrow text. Null gives 0, not the size of an empty string.
  EXPECT_EQ(ktxt_Text_UBufferSizeForAText("abc"), 8);
  EXPECT_EQ(ktxt_Text_ABufferSizeForUText(u"abc"), 4);
  EXPECT_EQ(ktxt_Text_UBufferSizeForAText(nullptr), 0);
  EXPECT_EQ(ktxt_Text_ABufferSizeForUText(nullptr), 0);
  // The five bytes are two characters, of two and three bytes. As UTF-16 they need (2 + 1) * 2 = 6
  // bytes; the other way round, 2 + 3 + 1 is also 6.
  EXPECT_EQ(ktxt_Text_UBufferSizeForAText("\xc3\xa9\xe2\x82\xac"), 6);  // two UTF-16 units
  EXPECT_EQ(ktxt_Text_ABufferSizeForUText(u"\u00e9\u20ac"), 6);

  char small[4];
  // The last argument is the buffer size in bytes, terminator included. One byte short gives null
  // instead of a truncated string.
  EXPECT_EQ(ktxt_Text_Unicode2Ascii(small, u"abc", 3), nullptr);
  EXPECT_EQ(ktxt_Text_Unicode2Ascii(small, u"abc", 4), small);
  EXPECT_STREQ(small, "abc");

  char16_t wide[4];
  // The size stays in bytes for a wide buffer too, so four units need 8, and 7 is refused.
  EXPECT_EQ(ktxt_Text_Ascii2Unicode(wide, "abc", 7), nullptr);
  EXPECT_EQ(ktxt_Text_Ascii2Unicode(wide, "abc", 8), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(ktxt_Text_Ascii2Unicode(nullptr, nullptr, 0), nullptr);
}

TEST(KtxtConvert, HeapConversionsRoundTrip) {
  KtxtTextA eight(ktxt_Text_UnicodeToDText(u"caf\u00e9 \u20ac"));
  EXPECT_STREQ(eight, "caf\xc3\xa9 \xe2\x82\xac");
  KtxtTextU back(ktxt_Text_DTextToUnicode(eight));
  EXPECT_EQ(std::u16string(back), u"caf\u00e9 \u20ac");
  // The count picks the first three characters of the source, and the result is terminated after
  // them.
  KtxtTextA part(ktxt_Text_AsciiToDTextNew("abcdef", 3));
  EXPECT_STREQ(part, "abc");
  EXPECT_EQ(ktxt_Text_AsciiToDText(nullptr), nullptr);
}

TEST(KtxtConvert, StrictUtf8RefusesIllFormedText) {
  EXPECT_EQ(ktxt::DefaultWideToUTF8(u"\u00e9"), "\xc3\xa9");
  EXPECT_EQ(ktxt::UTF8toDefaultWide("\xe2\x82\xac"), u"\u20ac");
  EXPECT_EQ(ktxt::UTF8toDefaultWide(""), u"");
  try {
    // 0xD800 is a high surrogate with no low surrogate after it, which has no valid UTF-8 form.
    ktxt::DefaultWideToUTF8(std::u16string(1, char16_t(0xD800)));
    FAIL();
  } catch (const std::runtime_error &e) {
    // rfind with position 0 can only match at the start, so this is a prefix check. The line
    // number that follows stays open.
    EXPECT_EQ(std::string(e.what()).rfind("WideCharToMultiByte failed at line ", 0), 0u) << e.what();
  }
  try {
    ktxt::UTF8toDefaultWide("a\xff");
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind("MultiByteToWideChar failed at line ", 0), 0u) << e.what();
  }
  // The code-page conversions never fail: ill-formed units are replaced.
  EXPECT_EQ(ktxt::narrow(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
  // The literal is split because a hex escape takes in every hex digit after it, and the b would
  // become part of \xff.
  EXPECT_EQ(ktxt::widen(std::string("a\xff"
                                    "b")),
            u"a\ufffdb");
  EXPECT_EQ(ktxt::twiden(std::string("x")), TString(KTXT_T("x")));
  // The sharp s has no single-unit capital in this mapping and stays as it is, so the length does
  // not change.
  EXPECT_EQ(ktxt::toupper(std::u16string(u"stra\u00dfe \u00e9")), u"STRA\u00dfE \u00c9");
}

TEST(KstrCodeUnits, Latin1AndHexForms) {
  // U+0100 is the first code point past Latin-1. It gives null here, not a replacement character.
  EXPECT_EQ(kstr_Unicode2Ascii(u"\u0100"), nullptr);
  KtxtTextA latin(kstr_Unicode2Ascii(u"\u00e9"));
  EXPECT_STREQ(latin, "\xe9");
  KtxtTextU wide(kstr_Ascii2Unicode("\xe9z"));
  EXPECT_EQ(std::u16string(wide), u"\u00e9z");
  KtxtTextU hex(kstr_EncodeUnicode(u"A\u20ac"));
  // Each unit becomes four lowercase hex digits, leading zeros kept: A is 0041 and the euro sign
  // 20ac.
  EXPECT_EQ(std::u16string(hex), u"004120ac");
  KtxtTextU decoded(kstr_DecodeUnicode(u"00410042"));
  EXPECT_EQ(std::u16string(decoded), u"AB");
  // Three digits do not fill a group of four, so they decode to an empty string, not to null.
  KtxtTextU shortGroup(kstr_DecodeUnicode(u"004"));
  EXPECT_EQ(std::u16string(shortGroup), u"");
  KtxtTextU empty(kstr_EncodeUnicode(u""));
  EXPECT_EQ(std::u16string(empty), u"");
}

TEST(KstrCodeUnits, CountedCopyAndConcatenation) {
  char16_t buffer[8];
  // The third argument is the buffer size with the terminator, the fourth the most units to copy.
  // The smaller limit wins: size 4 leaves room for 3 units although 10 are allowed. The result
  // counts units without the terminator.
  EXPECT_EQ(kstr_UnicodeStrNCopy(buffer, u"abcdef", 4, 10), 3);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(kstr_UnicodeStrNCopy(buffer, u"abcdef", 8, 2), 2);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(kstr_UnicodeStrNCopy(buffer, nullptr, 8, 2), -1);
  EXPECT_EQ(kstr_UnicodeStrNCopy(buffer, u"x", 0, 2), -1);
  EXPECT_EQ(kstr_UnicodeStrLen(u"abc"), 3);
  char16_t *joined = kstr_UnicodeStrCat(nullptr, u"ab", u"cd");
  // The first argument is an earlier result, not text to extend: the outcome is xyz, not abcdxyz.
  // The return value replaces the old pointer, so only the last string is freed below.
  joined = kstr_UnicodeStrCat(joined, u"x", u"yz");
  EXPECT_EQ(std::u16string(joined), u"xyz");
  kmsc_HeapFree(joined);
}

TEST(KtxtWrappers, SearchAndCompare) {
  const Ktxt_TChar *s = KTXT_T("a.b.c");
  EXPECT_EQ(ktxt_Text_strchr(s, '.') - s, 1);
  EXPECT_EQ(ktxt_Text_strrchr(s, '.') - s, 3);
  // Searching for 0 finds the terminator, at offset 5, the length of the string.
  EXPECT_EQ(ktxt_Text_strchr(s, 0) - s, 5);
  EXPECT_EQ(ktxt_Text_strstr(s, KTXT_T("b.c")) - s, 2);
  EXPECT_EQ(ktxt_Text_strstr(s, KTXT_T("x")), nullptr);
  // The match is the earliest position in s, whatever the order of the set: b at 2 comes before c
  // at 4.
  EXPECT_EQ(ktxt_Text_strpbrk(s, KTXT_T("cb")) - s, 2);
  EXPECT_EQ(ktxt_Text_strspn(s, KTXT_T("a.")), 2u);
  EXPECT_EQ(ktxt_Text_strcspn(s, KTXT_T("c")), 4u);
  EXPECT_EQ(ktxt_Text_strlen(nullptr), 0u);

  struct Case {
    const Ktxt_TChar *a, *b;
    int cmp, icmp;
  };
  const Case cases[] = {
      {KTXT_T("abc"), KTXT_T("abc"), 0, 0},
      {KTXT_T("abc"), KTXT_T("ABC"), 1, 0},
      {KTXT_T("ab"), KTXT_T("abc"), -1, -1},
      // Unsigned code-unit order, not locale order.
      {KTXT_T("\u00e9"), KTXT_T("z"), 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.a) + " vs " + Narrow(c.b));
    // Comparing with exact values, not just signs, holds the wrappers to -1, 0 and 1.
    EXPECT_EQ(ktxt_Text_strcmp(c.a, c.b), c.cmp);
    EXPECT_EQ(ktxt_Text__stricmp(c.a, c.b), c.icmp);
  }
  EXPECT_EQ(ktxt_Text_strncmp(KTXT_T("abX"), KTXT_T("abY"), 2), 0);
  EXPECT_EQ(ktxt_Text__strnicmp(KTXT_T("ABx"), KTXT_T("aby"), 2), 0);
}

TEST(KtxtWrappers, BoundedCopiesAndAppends) {
  Ktxt_TChar buffer[8] = {};
  // The size is that of the whole buffer, not the space left: 5 holds four characters and the
  // terminator.
  ktxt_Text_strcat(buffer, 5, KTXT_T("abcdef"));
  EXPECT_EQ(Narrow(buffer), "abcd");
  ktxt_Text_strcat(buffer, 5, KTXT_T("x"));  // already full
  EXPECT_EQ(Narrow(buffer), "abcd");
  ktxt_Text_strcpy(buffer, KTXT_T("ab"));
  // Here the number limits what is taken from the source, so ab gains only cd.
  ktxt_Text_strncat(buffer, KTXT_T("cdef"), 2);
  EXPECT_EQ(Narrow(buffer), "abcd");
  ktxt_Text_strncat(buffer, KTXT_T("zz"), 0);
  // Four characters plus three and the terminator fill the eight units exactly; this call is given
  // no size to stop at.
  ktxt_Text_strcat_unchecked(buffer, KTXT_T("efg"));
  EXPECT_EQ(Narrow(buffer), "abcdefg");
  ktxt_Text_strcpy(buffer, buffer + 2);  // overlapping move
  EXPECT_EQ(Narrow(buffer), "cdefg");
}

TEST(KtxtWrappers, TokensNumbersAndClasses) {
  // Must be a writable array, since tokenizing changes the text. The context carries the position
  // from call to call, and a run of separators counts as one, so ",," gives no empty token.
  Ktxt_TChar text[] = KTXT_T(" a, b,,c ");
  Ktxt_TChar *context = nullptr;
  std::string tokens;
  for (Ktxt_TChar *t = ktxt_Text_strtok_r(text, KTXT_T(" ,"), &context); t;
       t = ktxt_Text_strtok_r(nullptr, KTXT_T(" ,"), &context))
    tokens += Narrow(t) + "|";
  EXPECT_EQ(tokens, "a|b|c|");

  Ktxt_TChar *end = nullptr;
  const Ktxt_TChar *number = KTXT_T("2.5e1x");
  EXPECT_EQ(ktxt_Text_strtod(number, &end), 25.0);
  EXPECT_EQ(end - number, 5);
  EXPECT_EQ(ktxt_Text_strtol(KTXT_T("-0x10"), nullptr, 16), -16);
  // Results saturate at 32 bits, even where the platform's own long is wider.
  EXPECT_EQ(ktxt_Text_strtol(KTXT_T("99999999999"), nullptr, 10), INT32_MAX);
  EXPECT_EQ(ktxt_Text_strtoul(KTXT_T("4294967295"), nullptr, 10), 4294967295u);
  EXPECT_EQ(ktxt_Text_atoi(KTXT_T("  42abc")), 42);
  EXPECT_EQ(ktxt_Text_atof(KTXT_T("0.5")), 0.5);

  // The class tests return exactly 1 or 0, where the C functions promise only nonzero.
  EXPECT_EQ(ktxt_Text_isalpha('a'), 1);
  EXPECT_EQ(ktxt_Text_isalpha('1'), 0);
  EXPECT_EQ(ktxt_Text_isspace('\t'), 1);
  EXPECT_EQ(ktxt_Text_toupper('q'), 'Q');
#if BASALT_TEXT_WIDE
  EXPECT_EQ(ktxt_Text_isalpha(0xE9), 1);
  EXPECT_EQ(ktxt_Text_toupper(0xE9), 0xC9);
#else
  EXPECT_EQ(ktxt_Text_isalpha(0xE9), 0);  // a byte with its top bit set is never a letter
  EXPECT_EQ(ktxt_Text_isalnum(0xC3), 0);
#endif
}

}  // namespace

#include "VORQUtil.h"

namespace {

TEST(BasicConverter, CharactersAndStrings) {
  // The target type comes first: this one turns char16_t into char.
  const VORQUtil::basic_converter<char, char16_t> narrow;
  const VORQUtil::basic_converter<char16_t, char> widen;
  EXPECT_EQ(narrow.convert(u'A'), 'A');
  // A single char cannot hold the euro sign, so it becomes a question mark, while the string form
  // below writes as many bytes as it needs.
  EXPECT_EQ(narrow.convert(u'\u20ac'), '?');
  EXPECT_EQ(widen.convert('z'), u'z');
  std::string eight;
  narrow.convert(u"caf\u00e9", eight);
  EXPECT_EQ(eight, "caf\xc3\xa9");
  std::u16string wide;
  widen.convert(eight, wide);
  EXPECT_EQ(wide, u"caf\u00e9");
  try {
    widen.convert(std::string("\xff"), wide);
    FAIL();
  } catch (const OstraLog::Exception &e) {
    EXPECT_STREQ(e.get_What(), "basic_converter<wchar_t,char>::convert failed");
  }
}

}  // namespace
