/*
 * Covers the UTF-16 string class end to end: building it from the three encodings, from a format
 * or from a module's string table, then editing, comparing, searching, number parsing and writing
 * it back out. Lengths and positions count 16-bit units, while the character count follows rules
 * of its own for surrogates and NULs. Two slower reference functions, one for counting and one for
 * UTF-8 decoding, are run against the class over large sets of generated inputs. Errors are
 * checked down to the message and function name, and the text is often read back after a failure
 * to show that it did not change.
 */
#include "ostratext/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostralog/Exception.h"
#include "ostratext/kutf.h"

namespace {

using OstraText::Char;
using OstraText::HINSTANCE;
using OstraText::Module;
using OstraText::ModuleString;
using OstraText::Text;

// Goes by the stored length and not by the terminator, so embedded NULs are part of the
// comparison.
std::u16string Str(const Text& t) { return std::u16string(t.c_str(), static_cast<size_t>(t.get_Length())); }

// Runs op, which must raise the Log library's exception over E with message.
template <class E, class Op>
void ExpectRaise(Op op, const char* function, const char* message) {
  // An exception of another type is not caught here and fails the test through the framework.
  try {
    op();
    ADD_FAILURE() << "nothing raised";
  } catch (E& e) {
    EXPECT_STREQ(e.what(), message);
    // The raised object is both an E and a Log exception. The cast crosses from one base to the
    // other at run time and gives null if the second is absent.
    auto* log = dynamic_cast<OstraLog::Exception*>(&e);
    ASSERT_NE(log, nullptr) << "not a Log library exception";
    EXPECT_STREQ(log->get_What(), message);
    EXPECT_STREQ(log->get_FuncName(), function);
    EXPECT_STREQ(log->get_FileName(), "Text.cpp");
    EXPECT_GT(log->get_LineNum(), 0);
  }
}

TEST(Text, DefaultIsEmptyWithDefaultFlags) {
  const Text t;
  EXPECT_EQ(t.get_Length(), 0);
  EXPECT_EQ(t.get_NumberOfCharacters(), 0);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(std::u16string(t.c_str()), u"");
  EXPECT_TRUE(t.IsCaseSensitive());
  EXPECT_TRUE(t.IsSearchForward());
  EXPECT_TRUE(t.IsAscii());
}

TEST(Text, ConstructionFromEveryEncoding) {
  struct Case {
    const char* name;
    Text text;
    std::u16string units;
    // Both the units and the characters are given because neither follows from the other: U+1F600
    // is two units and one character.
    int characters;
  };
  // The length is explicit since a NUL-terminated read would give an empty string.
  const std::u16string withNuls(u"\0\0a", 3);
  // NULs in front of the first counted character are not counted, later ones are: "\0\0a" gives 1
  // and "a\0" gives 2. An unpaired low surrogate makes the whole count -1. A high surrogate takes
  // the next unit with it, so 0xD800 followed by A gives 0, and at the end of the text it adds
  // nothing.
  const Case cases[] = {
      {"utf8", Text("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600", 3},
      {"utf8 null", Text(static_cast<const char*>(nullptr)), u"", 0},
      {"utf8 ill-formed stops before the bad byte",
       Text("a\xFF"
            "b"),
       u"a", 1},
      {"utf16", Text(u"x\U0001F600"), u"x\U0001F600", 2},
      {"utf16 null", Text(static_cast<const char16_t*>(nullptr)), u"", 0},
      {"utf32", Text(U"\U0010FFFFz"), u"\U0010FFFFz", 2},
      {"utf32 null", Text(static_cast<const char32_t*>(nullptr)), u"", 0},
      {"string with NULs", Text(withNuls), withNuls, 1},
      {"string ending in NUL", Text(std::u16string(u"a\0", 2)), std::u16string(u"a\0", 2), 2},
      {"char", Text(Char(U'\U0001F600')), u"\U0001F600", 1},
      {"char U+0000", Text(Char()), u"", 0},
      {"lone low surrogate", Text(std::u16string(1, char16_t(0xDC00))), std::u16string(1, char16_t(0xDC00)), -1},
      {"high surrogate swallows A", Text(std::u16string{char16_t(0xD800), u'A'}),
       std::u16string{char16_t(0xD800), u'A'}, 0},
      {"final high surrogate", Text(std::u16string{u'a', char16_t(0xD800)}), std::u16string{u'a', char16_t(0xD800)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(c.text), c.units);
    EXPECT_EQ(c.text.get_Length(), static_cast<int>(c.units.size()));
    EXPECT_EQ(c.text.get_NumberOfCharacters(), c.characters);
  }
}

// The character count by its definition, to check the library's faster
// counting against: surrogates, NULs and ordinary units in every order of up
// to four units, at every offset inside longer texts.
int CountByDefinition(const std::u16string& s) {
  int count = 0;
  for (size_t i = 0; i < s.size();) {
    const char16_t u = s[i];
    // A low surrogate that belongs to a pair is stepped over below, so one met here is unpaired
    // and voids the count so far.
    if (u >= 0xDC00 && u <= 0xDFFF) return -1;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= s.size()) break;
      // Both units are consumed whether or not they form a pair. In D800 D800 DC00 the first two
      // go together uncounted, and the DC00 left over gives -1.
      if (s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++count;
      i += 2;
      continue;
    }
    // Skips NULs until something has been counted.
    if (u != 0 || count != 0) ++count;
    ++i;
  }
  return count;
}

TEST(Text, CharacterCountOfEveryShortPatternInContext) {
  // Both ends of the high and of the low surrogate range, so an off-by-one in a range check shows.
  const char16_t alphabet[] = {0, u'a', 0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  std::vector<std::u16string> patterns{u""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::u16string> longer;
    for (const auto& p : patterns) {
      // The list holds the patterns of all lengths so far; only those of the previous length are
      // extended, or shorter ones would be produced again. It ends with 1 + 6 + 36 + 216 + 1296 =
      // 1555 patterns.
      if (static_cast<int>(p.size()) != length - 1) continue;
      for (char16_t u : alphabet) longer.push_back(p + u);
    }
    // Added after the loop, because growing the vector while iterating over it would invalidate
    // the iterators.
    patterns.insert(patterns.end(), longer.begin(), longer.end());
  }
  const std::u16string pads[] = {u"", u"x", std::u16string(2, u'\0'), u"\U0001F600"};
  for (const auto& pattern : patterns) {
    for (const auto& pad : pads) {
      // Repeats the pad 0, 3, 6, 9, 12 or 15 times, so with the two-unit pads the pattern starts
      // as far in as unit 30.
      for (size_t before = 0; before <= 17; before += 3) {
        std::u16string s;
        for (size_t k = 0; k < before; ++k) s += pad;
        s += pattern;
        // The nine plain units separate two copies of the pattern, one in the middle and one at
        // the end, where a high surrogate has no successor.
        s += std::u16string(9, u'b');
        s += pattern;
        const Text t(s);
        ASSERT_EQ(t.get_NumberOfCharacters(), CountByDefinition(s)) << testing::PrintToString(s);
        const std::u16string cut = s.substr(0, s.size() - 9 - pattern.size());  // ends in the pattern
        ASSERT_EQ(Text(cut).get_NumberOfCharacters(), CountByDefinition(cut)) << testing::PrintToString(cut);
      }
    }
  }
}

// What the converter makes of UTF-8: the well-formed part in front of the
// first ill-formed sequence.
std::u16string ByConverter(const std::string& utf8) {
  // UTF-16 needs no more units than UTF-8 needs bytes, so one extra unit for the terminator is
  // enough.
  std::u16string out(utf8.size() + 1, u'\0');
  int status = 0;
  int32_t length = 0;
  kutf_ConvertUTF8TextToUTF16Text(out.data(), static_cast<int32_t>(out.size()), &length, utf8.c_str(),
                                  static_cast<int32_t>(utf8.size()), 1, &status);
  // The status is left unread on purpose: for ill-formed input the converter reports an error but
  // still sets the length of the part in front of it, which is the result wanted here.
  out.resize(static_cast<size_t>(length));
  return out;
}

TEST(Text, Utf8DecodingAgreesWithTheConverter) {
  // Sequences at the edges of each length and of the excluded ranges
  // (overlong forms, surrogates, beyond U+10FFFF), cut sequences and stray
  // bytes, each placed at many offsets in ASCII so that it meets the ends
  // of 16-byte blocks.
  const char* pieces[] = {"\xC2\x80",
                          "\xDF\xBF",
                          "\xE0\xA0\x80",
                          "\xED\x9F\xBF",
                          "\xEE\x80\x80",
                          "\xEF\xBF\xBF",
                          "\xF0\x90\x80\x80",
                          "\xF4\x8F\xBF\xBF",
                          "\xC0\x80",
                          "\xC1\xBF",
                          "\xE0\x9F\xBF",
                          "\xED\xA0\x80",
                          "\xF0\x8F\xBF\xBF",
                          "\xF4\x90\x80\x80",
                          "\xF5\x80\x80\x80",
                          "\xFF",
                          "\x80",
                          "\xBF",
                          "\xC3",
                          "\xE2\x82",
                          "\xF0\x9F\x98",
                          "\xC3\x28",
                          "\xE2\x28\xA1",
                          "\xF0\x9F\x28\x80"};
  // The first eight pieces are well-formed and the other sixteen are not.
  for (const char* piece : pieces) {
    for (size_t before = 0; before <= 20; ++before) {
      // Nothing after the piece, a single byte, or 17 bytes, which is more than a full block.
      for (size_t after : {size_t(0), size_t(1), size_t(17)}) {
        const std::string in = std::string(before, 'a') + piece + std::string(after, 'z');
        SCOPED_TRACE(testing::Message() << "piece " << std::string(piece).size() << " bytes, before " << before
                                        << ", after " << after);
        // None of the pieces contains a NUL, so c_str() hands over the whole input.
        const Text t(in.c_str());
        EXPECT_EQ(Str(t), ByConverter(in));
      }
    }
  }
  // Random byte strings, mostly ASCII with well-formed and ill-formed
  // sequences mixed in.
  std::mt19937 rng(7);
  const std::string valid[] = {"\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xD0\x9C"};
  // The generator has a fixed seed, so a round number from a failure message leads to the same
  // input on the next run.
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    const int parts = static_cast<int>(rng() % 40);
    for (int q = 0; q < parts; ++q) {
      // Out of ten parts about six are a letter, three a well-formed sequence and one a stray
      // byte.
      const unsigned kind = rng() % 10;
      if (kind < 6) {
        in += static_cast<char>('a' + rng() % 26);
      } else if (kind < 9) {
        in += valid[rng() % 4];
      } else {
        // Ranges from 0x80 to 0xFF, so it is neither ASCII nor a NUL that would cut the input
        // short. It may still combine with its neighbours into a longer sequence.
        const char byte = static_cast<char>(0x80 + rng() % 0x80);
        in += byte;
      }
    }
    SCOPED_TRACE(round);
    const Text t(in.c_str());
    ASSERT_EQ(Str(t), ByConverter(in));
  }
}

TEST(Text, Utf32OutsideUnicodeRaises) {
  const char32_t beyond[] = {U'a', 0x110000, 0};
  // UTF-32 input is stricter than UTF-8 input, which is cut at the bad byte without an exception.
  ExpectRaise<std::runtime_error>([&] { Text t(beyond); }, "Unspecified function", "U_INVALID_CHAR_FOUND");
  const char32_t surrogate[] = {0xD800, 0};
  ExpectRaise<std::runtime_error>([&] { Text t(surrogate); }, "Unspecified function", "U_INVALID_CHAR_FOUND");
}

TEST(Text, FormattingConstructor) {
  struct Case {
    const char* name;
    Text text;
    std::u16string expected;
  };
  const char16_t* wide = u"w\u00E9";
  // Some rows hinge on argument sizes: %ld and %lu take 32-bit values, and 4000000000 fits only as
  // unsigned, while 1 << 40 = 1099511627776 needs the 64 bits of %I64d. %hs, %S, %hc and %C take
  // narrow arguments here, and %s and %c take 16-bit ones. With %*.*f the values 8 and 2 are
  // consumed before 2.5, giving "2.50" padded to eight units.
  const Case cases[] = {
      {"int", Text(u"%d", true, 42), u"42"},
      {"not formatted", Text(u"%d", false), u"%d"},
      {"null format", Text(static_cast<const char16_t*>(nullptr), true), u""},
      {"empty format", Text(u"", true, 1), u""},
      {"flags width precision", Text(u"[%-5d|%05.1f|%+i|%x|%#o]", true, 12, 3.14159, 7, 255u, 8u),
       u"[12   |003.1|+7|ff|010]"},
      {"l is 32 bits, ll 64",
       Text(u"%ld %lu %lld %I64d", true, int32_t(-5), uint32_t(4000000000u), static_cast<long long>(-9000000000LL),
            static_cast<long long>(1) << 40),
       u"-5 4000000000 -9000000000 1099511627776"},
      {"wide and narrow strings", Text(u"%s|%ls|%hs|%S|%.1s|%6s", true, wide, wide, "n\xC3\xA9", "8", wide, u"r"),
       u"w\u00E9|w\u00E9|n\u00E9|8|w|     r"},
      {"characters", Text(u"%c%hc%C%3c", true, u'\u00E9', 'a', 'b', u'z'), u"\u00E9ab  z"},
      {"null strings", Text(u"%s %hs", true, static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
       u"(null) (null)"},
      {"star width and precision", Text(u"%*.*f|%-*d|", true, 8, 2, 2.5, 3, 1), u"    2.50|1  |"},
      {"percent and unknown", Text(u"100%% %y", true), u"100% %y"},
      {"percent at the end", Text(u"50%", true), u"50%"},
      {"size_t", Text(u"%zu", true, size_t(123456789012)), u"123456789012"},
      {"exponent", Text(u"%e %G", true, 1500.0, 0.0001), u"1.500000e+03 0.0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(c.text), c.expected);
  }
}

TEST(Text, FormattingIsNotCutAtAnySize) {
  const std::u16string big(1000, u'x');
  const Text t(u"<%s>", true, big.c_str());
  // The 1000 units plus the two angle brackets.
  EXPECT_EQ(t.get_Length(), 1002);
  const Text padded(u"%600d", true, 1);
  EXPECT_EQ(padded.get_Length(), 600);
}

TEST(Text, FormattingDoesNotWriteThroughPercentN) {
  int target = 1234;
  const Text t(u"ab%ncd", true, &target);
  // In C, %n stores the number of characters written so far through its argument. Here it produces
  // no output and the int keeps its value.
  EXPECT_EQ(Str(t), u"abcd");
  EXPECT_EQ(target, 1234);
}

TEST(Text, LoadTakesTheWholeStringOfTheModulesTable) {
  const std::u16string longText(300, u'x');
  const ModuleString strings[] = {{7, u"seven"}, {8, longText.c_str()}, {9, u""}};
  // The count has to match the array, since the table is handed over as a pointer and a number.
  const Module module{strings, 3};
  struct Case {
    const char* name;
    HINSTANCE module;
    unsigned int id;
    std::u16string expected;  // empty with raise: the raise's message
    const char* raise;
  } const cases[] = {
      {"short string", &module, 7, u"seven", nullptr},
      {"300 characters come back whole", &module, 8, longText, nullptr},
      {"an empty string", &module, 9, u"", nullptr},
      {"an id the table does not hold", &module, 10, u"", "String resource 10 not found"},
      {"no table", nullptr, 7, u"", "String resource 7 not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with content and a changed flag, to show what a load replaces, what it keeps and what
    // a failed one leaves alone.
    Text t(u"keep");
    t.set_CaseSensitivity(false);
    if (c.raise) {
      ExpectRaise<std::runtime_error>([&] { t.Load(c.module, c.id); }, "Text::Load", c.raise);
      EXPECT_EQ(Str(t), u"keep");
    } else {
      t.Load(c.module, c.id);
      EXPECT_EQ(Str(t), c.expected);
      EXPECT_EQ(t.get_Length(), static_cast<int>(c.expected.size()));
      EXPECT_FALSE(t.IsCaseSensitive());  // the flags stay
      // The constructor taking a module and an id has to give the same text as Load().
      EXPECT_EQ(Str(Text(c.module, c.id)), c.expected);
    }
  }
}

TEST(Text, CopyAndAssignmentKeepFlagsOtherWaysDoNot) {
  Text t(u"ab");
  t.set_CaseSensitivity(false);
  t.set_SearchForward(false);
  const Text copy(t);
  EXPECT_FALSE(copy.IsCaseSensitive());
  EXPECT_FALSE(copy.IsSearchForward());
  Text assigned;
  assigned = t;
  EXPECT_FALSE(assigned.IsCaseSensitive());
  EXPECT_EQ(Str(assigned), u"ab");
  // Both flags of t are off, so finding them on in these results shows that they start from the
  // defaults and do not inherit from the operand.
  const Text made[] = {t + Char('c'), t + t, t.SubString(0, 1)};
  for (const Text& m : made) {
    EXPECT_TRUE(m.IsCaseSensitive());
    EXPECT_TRUE(m.IsSearchForward());
  }
  int position = 0;
  const Text token = t.FindToken(Text(u","), &position);
  EXPECT_TRUE(token.IsCaseSensitive());
}

TEST(Text, AppendingAndConcatenate) {
  Text t(u"a");
  t += Text(u"b");
  t += Char(U'\U0001F600');
  t += Char();  // U+0000 appends nothing
  t += u"c";
  t += static_cast<const char16_t*>(nullptr);
  t += "\xC3\xA9";
  t += static_cast<const char*>(nullptr);
  EXPECT_EQ(Str(t), u"ab\U0001F600c\u00E9");
  // The characters are a, b, the pair, c and U+00E9; the text is six units long.
  EXPECT_EQ(t.get_NumberOfCharacters(), 5);
  EXPECT_EQ(Str(t + Char('!')), u"ab\U0001F600c\u00E9!");
  EXPECT_EQ(Str(Text(u"x") + Text(u"y")), u"xy");

  Text base(u"ab");
  const Text other(u"xyz");
  // The numbers are a start and a count within other: 1, 1 takes "y" out of "xyz", and a count of
  // -1 takes everything from the start on, "yz".
  EXPECT_TRUE(base.Concatenate(other, 1, 1));
  EXPECT_EQ(Str(base), u"aby");
  EXPECT_TRUE(base.Concatenate(other, 1, -1));
  EXPECT_EQ(Str(base), u"abyyz");
  EXPECT_TRUE(base.Concatenate(other, 3, 5));  // at the end: nothing to add
  // A start outside other is answered with false and not with an exception, and base stays as it
  // was.
  EXPECT_FALSE(base.Concatenate(other, 10, 1));
  EXPECT_FALSE(base.Concatenate(other, -1, 1));
  EXPECT_EQ(Str(base), u"abyyz");
}

TEST(Text, CharacterAccessAndIndexErrors) {
  Text t(u"ab");
  EXPECT_TRUE(t.get_CharacterAt(0) == Char('a'));
  EXPECT_TRUE(t[1] == Char('b'));
  EXPECT_TRUE(t.get_CharacterAt(2) == Char());  // the terminator
  EXPECT_TRUE(t[2] == Char());
  // Reading accepts indexes from 0 up to and including the length, so 3 is the first one too many
  // for "ab".
  ExpectRaise<std::out_of_range>([&] { t.get_CharacterAt(3); }, "Text::get_CharacterAt", "Invalid index");
  ExpectRaise<std::out_of_range>([&] { t.get_CharacterAt(-1); }, "Text::get_CharacterAt", "Invalid index");
  ExpectRaise<std::out_of_range>([&] { t[3]; }, "Text::operator[]", "Invalid index");
  // Writing and removing stop one earlier than reading: index 2 is the terminator, which can be
  // read but not changed.
  ExpectRaise<std::out_of_range>([&] { t.set_CharacterAt(2, Char('x')); }, "Text::set_CharacterAt", "Invalid index");
  ExpectRaise<std::out_of_range>([&] { t.RemoveAt(2); }, "Text::RemoveAt", "Invalid Index");
  ExpectRaise<std::out_of_range>([&] { t.RemoveAt(-1); }, "Text::RemoveAt", "Invalid Index");
  EXPECT_EQ(Str(t), u"ab");

  // A surrogate unit reads as the invalid character.
  const Text pair(u"\U0001F600");
  EXPECT_EQ(pair.get_CharacterAt(0).get_First(), 0xFFFF);

  // The character goes in before the unit at the index and nothing is overwritten: "ab" becomes
  // "xab", and the pair put in at 1 lengthens the text to five units.
  t.set_CharacterAt(0, Char('x'));
  EXPECT_EQ(Str(t), u"xab");
  t.set_CharacterAt(1, Char(U'\U0001F600'));
  EXPECT_EQ(Str(t), u"x\U0001F600ab");
  EXPECT_EQ(t.get_NumberOfCharacters(), 4);

  Text abc(u"abc");
  EXPECT_EQ(Str(abc.RemoveAt(1)), u"ac");
  EXPECT_EQ(abc.get_Length(), 2);
}

TEST(Text, EditingOperations) {
  Text t(u"a\U0001F600ba\U0001F600");
  // Takes out each occurrence, not just the first.
  t.Remove(Char('a'));
  EXPECT_EQ(Str(t), u"\U0001F600b\U0001F600");
  t.Remove(Char(U'\U0001F600'));  // both units of each pair go
  EXPECT_EQ(Str(t), u"b");
  EXPECT_EQ(t.get_NumberOfCharacters(), 1);

  Text r(u"hello world");
  // The numbers are the start and the count of units to replace. Five units from 6 are "world"; a
  // count of -1 runs to the end, so the next call swaps " there" for "!".
  EXPECT_EQ(Str(r.Replace(Text(u"there"), 6, 5)), u"hello there");
  EXPECT_EQ(Str(r.Replace(Text(u"!"), 5, -1)), u"hello!");
  // The length is now 6, so 7 is out of range, and the failed call must leave the text as it is.
  EXPECT_THROW(r.Replace(Text(u"x"), 7, 1), std::out_of_range);
  EXPECT_EQ(Str(r), u"hello!");

  EXPECT_EQ(Str(r.SubString(1, 3)), u"ell");
  EXPECT_EQ(Str(r.SubString(2, -1)), u"llo!");
  // A start equal to the length is valid and gives an empty text; one further raises.
  EXPECT_EQ(Str(r.SubString(6, 2)), u"");
  EXPECT_THROW(r.SubString(7, 1), std::out_of_range);

  r.Empty();
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(std::u16string(r.c_str()), u"");
  EXPECT_EQ(r.ToDouble(), 0.0);
}

TEST(Text, CaseChangesOnlyAsciiTexts) {
  Text abc(u"abc1");
  EXPECT_EQ(Str(abc.ToUpper()), u"ABC1");
  EXPECT_EQ(Str(abc.ToLower()), u"abc1");
  Text accented(u"\u00E9a");
  // One unit outside ASCII blocks the change for the whole text, so the plain a stays lowercase
  // too.
  EXPECT_EQ(Str(accented.ToUpper()), u"\u00E9a");
}

TEST(Text, CompareHonoursCaseFlagAndCount) {
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
    bool caseSensitive;
    int count;
    int expected;
  };
  // A count of -1 compares the whole texts. Other negative counts depend on the flag: without case
  // sensitivity "a" against "b" gives 0 for -5, while the sensitive comparison of "ab" with "abc"
  // gives -1 for -7.
  const Case cases[] = {
      {"insensitive ABC < abd", u"ABC", u"abd", false, -1, -1},
      {"insensitive abc > AB", u"abc", u"AB", false, -1, 1},
      {"insensitive equal", u"Hello", u"hELLO", false, -1, 0},
      {"insensitive count", u"abcX", u"ABCy", false, 3, 0},
      {"insensitive negative count", u"a", u"b", false, -5, 0},
      {"sensitive abc > ABC", u"abc", u"ABC", true, -1, 1},
      {"sensitive count 2", u"abc", u"abd", true, 2, 0},
      {"sensitive prefix is smaller", u"ab", u"abc", true, -1, -1},
      {"sensitive count beyond both", u"ab", u"ab", true, 10, 0},
      {"sensitive other negative count", u"ab", u"abc", true, -7, -1},
      {"sensitive unsigned units", u"\uFF21", u"a", true, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text a(c.a);
    // Set on the left text only: the argument keeps its case-sensitive default, so the flag of the
    // object being called decides.
    a.set_CaseSensitivity(c.caseSensitive);
    EXPECT_EQ(a.Compare(Text(c.b), c.count), c.expected);
  }
}

TEST(Text, OperatorsCompareOrdinallyWhateverTheFlags) {
  Text abc(u"abc"), upper(u"ABC");
  abc.set_CaseSensitivity(false);
  upper.set_CaseSensitivity(false);
  EXPECT_FALSE(abc == upper);
  EXPECT_TRUE(abc != upper);
  EXPECT_TRUE(upper < abc);
  EXPECT_TRUE(upper <= abc);
  EXPECT_TRUE(abc > upper);
  EXPECT_TRUE(abc >= upper);
  EXPECT_TRUE(Text(u"abc") == Text("abc"));
  // Equality takes in units behind an embedded NUL, so "a\0b" is not the same as "a".
  EXPECT_TRUE(Text(std::u16string(u"a\0b", 3)) != Text(u"a"));
}

TEST(Text, Searching) {
  const Text abc(u"abc");
  EXPECT_EQ(abc.FindString(Text(u"bc")), 1);
  EXPECT_EQ(abc.FindString(Text(u"bc"), 2), -1);
  // An empty search text is found wherever the search starts, up to the length; from 4 on there is
  // no such position in "abc".
  EXPECT_EQ(abc.FindString(Text(), 3), 3);
  EXPECT_EQ(abc.FindString(Text(), 4), -1);
  EXPECT_EQ(abc.FindString(Text(u"a"), -1), -1);

  const Text s(u"  x1 y");
  EXPECT_EQ(s.FindFromCharacterSet(Text(u"0123456789"), 0), 3);
  // No unit can belong to an empty set, so the answer is -1.
  EXPECT_EQ(s.FindFromCharacterSet(Text(), 0), -1);
  EXPECT_EQ(s.FindNotFromCharacterSet(Text(u" "), 0), 2);
  EXPECT_EQ(s.FindNotFromCharacterSet(Text(u" "), 4), 5);
  EXPECT_EQ(Text(u"   ").FindNotFromCharacterSet(Text(u" "), 0), -1);

  Text abca(u"abca");
  EXPECT_EQ(abca.FindCharacter(Char('a')), 0);
  // Turns the search around, so that the last of the two a's is found, at index 3.
  abca.set_SearchForward(false);
  EXPECT_EQ(abca.FindCharacter(Char('a')), 3);
  EXPECT_EQ(abca.FindCharacter(Char('z')), -1);

  Text emoji(u"\U0001F600a\U0001F600");
  EXPECT_EQ(emoji.FindCharacter(Char('a')), 2);
  EXPECT_EQ(emoji.FindCharacter(Char(U'\U0001F600')), 0);
  emoji.set_SearchForward(false);
  EXPECT_EQ(emoji.FindCharacter(Char('a')), 2);
  // Positions count units and name the first unit of a pair: the pairs sit at 0 and 3, the a at 2.
  EXPECT_EQ(emoji.FindCharacter(Char(U'\U0001F600')), 3);
  // A single-unit character never matches half of a pair.
  EXPECT_EQ(Text(u"\U0001F600").FindCharacter(Char(char16_t(0xD83D))), -1);
}

TEST(Text, FindTokenWalksTokensAndEnds) {
  const Text t(u"a,,b");
  const Text comma(u",");
  int position = 0;
  // The position is left on the delimiter behind the token. The next call skips the whole run
  // ",,", which is why no empty token comes out between a and b.
  EXPECT_EQ(Str(t.FindToken(comma, &position)), u"a");
  EXPECT_EQ(position, 1);
  EXPECT_EQ(Str(t.FindToken(comma, &position)), u"b");
  EXPECT_EQ(position, 4);
  // At the end of the text an empty token comes back and the position stays at the length.
  EXPECT_EQ(Str(t.FindToken(comma, &position)), u"");
  EXPECT_EQ(position, 4);

  // A text that ends in delimiters: the loop ends instead of starting over.
  const Text trailing(u" x y  ");
  std::vector<std::u16string> tokens;
  // The loop has no step of its own and relies on FindToken() moving p. After y only spaces are
  // left, and that call has to take p to the length, 6, or the loop would not end.
  for (int p = 0; p < trailing.get_Length();) {
    const Text token = trailing.FindToken(Text(u" "), &p);
    // The call that consumes the trailing delimiters gives an empty token, which is not one of the
    // words.
    if (!token.IsEmpty()) tokens.push_back(Str(token));
    // A position that jumped back to the start would yield x and y forever; this ends the test
    // instead of letting it hang.
    ASSERT_LT(tokens.size(), 5u);
  }
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"x", u"y"}));
  // Without a position the search starts at the beginning.
  EXPECT_EQ(Str(trailing.FindToken(Text(u" "), nullptr)), u"x");
}

TEST(Text, Numbers) {
  struct Case {
    const char16_t* text;
    int integer;
    long longValue;
    double real;
  };
  const Case cases[] = {
      {u"12abc", 12, 12, 12.0},
      {u"abc", 0, 0, 0.0},
      {u"  -42", -42, -42, -42.0},
      {u"\t+7.5", 7, 7, 7.5},
      {u"3.5e2", 3, 3, 350.0},
      {u"99999999999", 2147483647, 99999999999L, 99999999999.0},
      {u"-99999999999", -2147483647 - 1, -99999999999L, -99999999999.0},
      {u"", 0, 0, 0.0},
      {u"0x10", 0, 0, 16.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
    const Text t(c.text);
    EXPECT_EQ(t.ToInteger(), c.integer);
    EXPECT_EQ(t.ToLong(), c.longValue);
    EXPECT_DOUBLE_EQ(t.ToDouble(), c.real);
  }
  EXPECT_EQ(Text(u"\u00E9").ToDouble(), -9999999999.0);
  // Any unit outside ASCII gives this fixed value, even when a readable number stands in front of
  // it.
  EXPECT_EQ(Text(u"1.5\u00E9").ToDouble(), -9999999999.0);
}

TEST(Text, ToDoubleIgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, since a later setlocale call may overwrite the string that was returned.
  const std::string saved = previous ? previous : "C";
  // The second name is tried only if the first is not installed. A failed call leaves the locale
  // unchanged, so skipping needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  // With a decimal comma in force, a locale-dependent parser would stop at the point and return 2.
  // The check is not fatal, so a mismatch still reaches the restore below.
  EXPECT_EQ(Text(u"2.25").ToDouble(), 2.25);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Text, EncodingSizes) {
  struct Case {
    const char* name;
    Text text;
    // Sizes in bytes. U+00E9 and U+20AC take 2 + 3 = 5 bytes in UTF-8, 2 x 2 in UTF-16 and 2 x 4
    // in UTF-32, and a terminator adds one unit of the encoding.
    int utf8, utf16, utf32;  // without terminator
  };
  const Case cases[] = {
      {"empty", Text(), 0, 0, 0},
      {"ascii", Text(u"abc"), 3, 6, 12},
      {"two and three bytes", Text(u"\u00E9\u20AC"), 5, 4, 8},
      {"pair counts 6 in UTF-8", Text(u"\U0001F600"), 6, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text.get_EncodingSize(OstraText::UTF8, false), c.utf8);
    EXPECT_EQ(c.text.get_EncodingSize(OstraText::UTF8, true), c.utf8 + 1);
    EXPECT_EQ(c.text.get_EncodingSize(OstraText::UTF16, false), c.utf16);
    EXPECT_EQ(c.text.get_EncodingSize(OstraText::UTF16, true), c.utf16 + 2);
    EXPECT_EQ(c.text.get_EncodingSize(OstraText::UTF32, false), c.utf32);
    EXPECT_EQ(c.text.get_EncodingSize(OstraText::UTF32, true), c.utf32 + 4);
    // An unknown encoding gives 0 even when a terminator is asked for.
    EXPECT_EQ(c.text.get_EncodingSize(static_cast<OstraText::UTFEncodingType>(7), true), 0);
  }
}

TEST(Text, ToUtf8AndUtf32) {
  const Text emoji("\xF0\x9F\x98\x80");
  EXPECT_EQ(emoji.get_Length(), 2);
  EXPECT_EQ(emoji.get_NumberOfCharacters(), 1);
  // The size counts three bytes for each half of the pair plus the terminator. It is an upper
  // bound: the conversion below writes four bytes and a terminator.
  EXPECT_EQ(emoji.get_EncodingSize(OstraText::UTF8, true), 7);
  char out[8];
  std::memset(out, 'x', sizeof out);
  emoji.ToUTF8(out, 5, true);
  EXPECT_EQ(std::string(out, 5), std::string("\xF0\x9F\x98\x80\0", 5));

  std::memset(out, 'x', sizeof out);
  emoji.ToUTF8(out, 4, false);  // exact fit without terminator is fine
  // The fifth byte is still the marker, so nothing was written past the size given.
  EXPECT_EQ(std::string(out, 5), "\xF0\x9F\x98\x80x");
  ExpectRaise<std::runtime_error>([&] { emoji.ToUTF8(out, 4, true); }, "Unspecified function",
                                  "U_BUFFER_OVERFLOW_ERROR");
  ExpectRaise<std::runtime_error>([&] { emoji.ToUTF8(out, 2, false); }, "Unspecified function",
                                  "U_BUFFER_OVERFLOW_ERROR");
  // A text may hold an unpaired surrogate; the error comes when it is converted.
  const Text lone(std::u16string{u'a', char16_t(0xD800)});
  ExpectRaise<std::runtime_error>([&] { lone.ToUTF8(out, 8, true); }, "Unspecified function", "U_INVALID_CHAR_FOUND");

  char32_t wide[4] = {9, 9, 9, 9};
  const Text mixed(u"a\U0001F600");
  // The size counts UTF-32 units, here two code points and the terminator.
  mixed.ToUTF32(wide, 3, true);
  EXPECT_EQ(std::u32string(wide, 3), std::u32string(U"a\U0001F600\0", 3));
  ExpectRaise<std::runtime_error>([&] { mixed.ToUTF32(wide, 2, true); }, "Unspecified function",
                                  "U_BUFFER_OVERFLOW_ERROR");
  ExpectRaise<std::runtime_error>([&] { lone.ToUTF32(wide, 4, true); }, "Unspecified function", "U_INVALID_CHAR_FOUND");
}

TEST(Text, RoundTripsOutsideTheBasicPlane) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u32string utf32;
  };
  const Case cases[] = {
      {"ascii", "plain", U"plain"},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", U"a\u00E9\u20AC\U0001F600z"},
      {"only pairs", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
      {"empty", "", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text from8(c.utf8.c_str());
    const Text from32(c.utf32.c_str());
    EXPECT_TRUE(from8 == from32);
    // UTF-32 uses one unit for each code point, so its length is the expected character count.
    EXPECT_EQ(from8.get_NumberOfCharacters(), static_cast<int>(c.utf32.size()));

    std::vector<char> u8(static_cast<size_t>(from8.get_EncodingSize(OstraText::UTF8, true)), 'x');
    from8.ToUTF8(u8.data(), static_cast<int>(u8.size()), true);
    // Reads up to the terminator. For the row of pairs the buffer has 13 bytes and 9 are used, so
    // a missing terminator would let the x filling show.
    EXPECT_EQ(std::string(u8.data()), c.utf8);

    // The encoding size is in bytes, while the vector and ToUTF32() count units, hence the
    // division by 4.
    std::vector<char32_t> u32(static_cast<size_t>(from32.get_EncodingSize(OstraText::UTF32, true)) / 4, 9);
    from32.ToUTF32(u32.data(), static_cast<int>(u32.size()), true);
    EXPECT_EQ(std::u32string(u32.data()), c.utf32);

    std::vector<char16_t> u16(static_cast<size_t>(from8.get_EncodingSize(OstraText::UTF16, true)) / 2, 9);
    // ToUnicode() takes its size in bytes, unlike ToUTF32(), so the unit count is doubled.
    EXPECT_TRUE(from8.ToUnicode(u16.data(), static_cast<int>(2 * u16.size()), true));
    EXPECT_TRUE(Text(u16.data()) == from8);
  }
}

TEST(Text, ToUtf16CopiesOrZeroes) {
  const Text t(u"ab");
  char16_t buffer[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  t.ToUTF16(buffer, 4, false);  // 2 x length, no terminator
  EXPECT_EQ(std::u16string(buffer, 4), (std::u16string{u'a', u'b', 0x1111, 0x1111}));
  // With the terminator 6 bytes are needed. The 4 bytes offered are cleared rather than partly
  // filled, and the two units behind them stay untouched.
  t.ToUTF16(buffer, 4, true);  // the same 4 bytes with a terminator: those bytes zeroed
  EXPECT_EQ(std::u16string(buffer, 4), (std::u16string{0, 0, 0x1111, 0x1111}));

  // ToUnicode says whether it copied.
  std::fill(buffer, buffer + 4, 0x1111);
  EXPECT_TRUE(t.ToUnicode(buffer, 6, true));
  EXPECT_EQ(std::u16string(buffer, 4), (std::u16string{u'a', u'b', 0, 0x1111}));
  // One byte short of the 6 needed, so the answer is false and the buffer no longer holds the old
  // text.
  EXPECT_FALSE(t.ToUnicode(buffer, 5, true));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(t.ToUnicode(nullptr, 0, false));
}

TEST(Text, ToAscii) {
  char out[4];
  std::memset(out, 'x', sizeof out);
  EXPECT_TRUE(Text(u"abc").ToAscii(out, 3, false));
  EXPECT_EQ(std::string(out, 4), "abcx");
  EXPECT_FALSE(Text(u"abc").ToAscii(out, 3, true));  // raises inside, answers false
  EXPECT_FALSE(Text(u"\u00E9").ToAscii(out, 4, true));
  // The second failure, caused by a unit outside ASCII, had all 4 bytes at its disposal and
  // cleared them.
  EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));
}

}  // namespace
