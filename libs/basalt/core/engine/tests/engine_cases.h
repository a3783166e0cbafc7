// The one table of cases for the toolkit's formatter and scan engine, run by
// the tests of every front end (both Basalt builds and libText): formats x
// arguments or inputs x expected results, with the rules of the toolkit
// (Windows sizes and text types, the C library's matching rules).
//
// A front end's test calls RunFormatCases<C>(front), RunBadFormatCases<C>(
// front, keptAsWritten) or RunScanCases<C>(front) with a callable for its
// own function; C is the front end's text type.
#pragma once

#include "text_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

// X(name, expected UTF-8 text, format, arguments...). OWN(s) is s in the
// front end's text type, OTHER(s) in the other one.
#define ENGINE_FORMAT_CASES(X, OWN, OTHER)                                                                       \
  X("int", "-5", "%d", -5)                                                                                       \
  X("width", "   42|", "%5d|", 42)                                                                               \
  X("left", "42   |", "%-5d|", 42)                                                                               \
  X("zero pad", "-0042", "%05d", -42)                                                                            \
  X("plus and space", "+7| 7", "%+d|% d", 7, 7)                                                                  \
  X("hex and octal", "ff 0XFF 10", "%x %#X %o", 255, 255, 8)                                                     \
  X("unsigned of -1", "4294967295", "%u", -1)                                                                    \
  X("l is 32 bits", "-2147483648 x", "%ld %s", INT32_MIN, OWN("x"))                                              \
  X("lx is 32 bits", "ffffffff", "%lx", uint32_t{0xffffffffu})                                                   \
  X("ll", "9223372036854775807", "%lld", INT64_MAX)                                                              \
  X("I64", "-9223372036854775808 y", "%I64d %s", INT64_MIN, OWN("y"))                                            \
  X("I32", "-3 z", "%I32d %s", int32_t{-3}, OWN("z"))                                                            \
  X("j and q", "5 6", "%jd %qd", 5LL, 6LL)                                                                       \
  X("h and hh", "1 1", "%hd %hhu", 65537, 257)                                                                   \
  X("z and I", "18446744073709551615 7", "%zu %Iu", SIZE_MAX, size_t{7})                                         \
  X("star width", "   42", "%*d", 5, 42)                                                                         \
  X("negative star width", "42   |", "%*d|", -5, 42)                                                             \
  X("integer precision", "007", "%.3d", 7)                                                                       \
  X("percent", "100%", "%d%%", 100)                                                                              \
  X("fixed", "3.142", "%.3f", 3.14159)                                                                           \
  X("exponent", "1.234568e+04 1E+10", "%e %G", 12345.678, 1e10)                                                  \
  X("general", "0.0001", "%g", 0.0001)                                                                           \
  X("real width", "      2.50|", "%10.2f|", 2.5)                                                                 \
  X("l on a real", "2.5000000000000000e+02   |", "%-25.16le|", 250.0)                                            \
  X("long double", "1.500", "%.3Lf", 1.5L)                                                                       \
  X("hex real", "0x1p+0", "%a", 1.0)                                                                             \
  X("infinity and nan", "inf INF nan", "%f %F %f", HUGE_VAL, HUGE_VAL, std::numeric_limits<double>::quiet_NaN()) \
  X("star width and precision", "    2.50|1  |", "%*.*f|%-*d|", 8, 2, 2.5, 3, 1)                                 \
  X("own text", "abc", "%s", OWN("abc"))                                                                         \
  X("text precision", "ab", "%.2s", OWN("abc"))                                                                  \
  X("star precision", "ab", "%.*s", 2, OWN("abcdef"))                                                            \
  X("text width", "  abc|abc  |", "%5s|%-5s|", OWN("abc"), OWN("abc"))                                           \
  X("zero pads text", "00abc", "%05s", OWN("abc"))                                                               \
  X("null text", "(null) (null)", "%s %hs", static_cast<const C *>(nullptr), static_cast<const char *>(nullptr)) \
  X("hs is 8-bit", "caf\xc3\xa9", "%hs", "caf\xc3\xa9")                                                          \
  X("ls is UTF-16", "caf\xc3\xa9", "%ls", u"caf\u00e9")                                                          \
  X("ws is UTF-16", "\xe2\x82\xac", "%ws", u"\u20ac")                                                            \
  X("S is the other type", "na\xc3\xafve", "%S", OTHER("na\xc3\xafve"))                                          \
  X("characters",                                                                                                \
    "A\xc3\xa9"                                                                                                  \
    "ab",                                                                                                        \
    "%c%lc%hc%C", 'A', u'\u00e9', 'a', 'b')                                                                      \
  X("character width", "x  |  z", "%-3c|%3c", 'x', 'z')                                                          \
  X("pointer", "0x1234", "%p", reinterpret_cast<void *>(uintptr_t{0x1234}))

// X(name, text when kept as written, format, arguments...): bad
// conversions. Front ends that report them give no text; libText keeps
// the specification as written and goes on (%n writes nothing).
#define ENGINE_BAD_FORMAT_CASES(X)                         \
  X("percent n", "ab", "a%nb", &engine_cases::g_untouched) \
  X("unknown letter", "abc %k 5", "abc %k %d", 5)          \
  X("format ends inside", "trailing %", "trailing %")      \
  X("absurd width", "%99999999d", "%99999999d", 1)

// X(name, format, input, expected return, expected slots...). A slot is
// "-" (nothing stored) or "type:value": i8 i16 i32 i64 u8 u16 u32 u64 zu
// (integers), f d ld (float, double, long double), p (pointer, hex), s and
// S (terminated text of the front end's type / the other type), hs and ls
// (8-bit / UTF-16), c (unterminated units of the front end's type).
#define ENGINE_SCAN_CASES(X)                                                           \
  X("int", "%d", " -12", 1, "i32:-12")                                                 \
  X("lone minus is no number", "%d", "-", 0, "-")                                      \
  X("lone plus is no number", "%d%s", "+x", 0, "-", "-")                               \
  X("sign then space", "%d", "- 5", 0, "-")                                            \
  X("l is 32 bits, ll 64", "%ld %lld", "-5 9000000000", 2, "i32:-5", "i64:9000000000") \
  X("I64", "%I64d", "-9000000000", 1, "i64:-9000000000")                               \
  X("I32", "%I32u", "4000000000", 1, "u32:4000000000")                                 \
  X("I and z", "%Iu %zu", "7 8", 2, "zu:7", "zu:8")                                    \
  X("hh and h", "%hhd %hu", "-3 65535", 2, "i8:-3", "u16:65535")                       \
  X("hex", "%x %X", "0x1F ff", 2, "u32:31", "u32:255")                                 \
  X("i reads the prefix", "%i %i %i", "0x1f 017 -9", 3, "i32:31", "i32:15", "i32:-9")  \
  X("0x with no hex digit", "%x", "0xg", 0, "-")                                       \
  X("octal stops at 8", "%i%d", "08", 2, "i32:0", "i32:8")                             \
  X("integer width", "%2d%d", "12345", 2, "i32:12", "i32:345")                         \
  X("unsigned of -1", "%u", "-1", 1, "u32:4294967295")                                 \
  X("float", "%f", "2.5", 1, "f:2.5")                                                  \
  X("l is double", "%lf", "-1.5e3", 1, "d:-1500")                                      \
  X("L is long double", "%Lf", "0.25", 1, "ld:0.25")                                   \
  X("inf", "%f", "inf", 1, "f:inf")                                                    \
  X("infinity", "%lf", "-Infinity", 1, "d:-inf")                                       \
  X("nan", "%lf", "nan", 1, "d:nan")                                                   \
  X("nan with chars", "%lf%s", "NaN(1)x", 2, "d:nan", "s:x")                           \
  X("partial inf", "%f", "in", 0, "-")                                                 \
  X("partial infinity", "%f", "infin", 0, "-")                                         \
  X("exponent with no digits", "%f", "1e", 0, "-")                                     \
  X("signed exponent with no digits", "%f%s", "1e+x", 0, "-", "-")                     \
  X("exponent and text", "%lf%s", "2e2x", 2, "d:200", "s:x")                           \
  X("hex real", "%lf", "0x1p3", 1, "d:8")                                              \
  X("a dot alone", "%f", ".", 0, "-")                                                  \
  X("leading dot", "%f", ".5", 1, "f:0.5")                                             \
  X("real width", "%3f%d", "0.55", 2, "f:0.5", "i32:5")                                \
  X("pointer", "%p", "0x1234", 1, "p:1234")                                            \
  X("word", "%s", "  hello world", 1, "s:hello")                                       \
  X("word width", "%3s%s", "abcdef", 2, "s:abc", "s:def")                              \
  X("hs and ls", "%hs %ls", "ab cd", 2, "hs:ab", "ls:cd")                              \
  X("S is the other type", "%S", "xy", 1, "S:xy")                                      \
  X("characters", "%3c", "abcd", 1, "c:abc")                                           \
  X("characters cut short", "%3c", "ab", 0, "-")                                       \
  X("set", "%[a-c]%s", "abcxyz", 2, "s:abc", "s:xyz")                                  \
  X("negated set", "%[^,],%s", "k1,v", 2, "s:k1", "s:v")                               \
  X("set starting with ]", "%[]a]", "]a]b", 1, "s:]a]")                                \
  X("set with no match", "%[0-9]", "x", 0, "-")                                        \
  X("matching failure stops", "%d,%d", "7,x", 1, "i32:7", "-")                         \
  X("empty input", "%d", "", -1, "-")                                                  \
  X("white space only", "%d", "   ", -1, "-")                                          \
  X("characters at the end", "%c", "", -1, "-")                                        \
  X("literal cut by the end", "abc%d", "ab", -1, "-")                                  \
  X("literal mismatch", "abc%d", "abx1", 0, "-")                                       \
  X("input ends after one", "%d %d", "5", 1, "i32:5", "-")                             \
  X("suppression and n", "%*d %d%n", "10 20", 1, "i32:20", "i32:5")                    \
  X("suppressed then the end", "%*d%d", "5", 0, "-")                                   \
  X("percent", "%d%%%d", "5 %6", 2, "i32:5", "i32:6")                                  \
  X("unknown conversion", "%k", "1", 0, "-")

namespace engine_cases {

// The percent n row formats "a%nb", so an engine that honoured %n would store 1 here, the count of
// units before it, and the check against 0 would catch that. The value is not reset between cases,
// so one stray write also fails the bad-format cases that run after it.
inline int g_untouched = 0;  // %n's target: nothing may write it

// Compared by content with what front returns, so a callable for a front end that reports bad
// formats has to return exactly this text. It must stay different from the kept texts in
// ENGINE_BAD_FORMAT_CASES, or a reported failure and a format kept as written would look the same.
inline constexpr const char *kFailed = "<failed>";

// The length comes from strlen, so s must not be null and the text ends at its first zero byte. A
// text with an embedded zero can't be written in the tables this way.
template <class To>
std::basic_string<To> FromUtf8(const char *s) {
  return basalt_engine::Convert<To, char>(s, std::strlen(s));
}
// n counts units of From, not bytes. This form needs no terminator, which is what the "c" slots
// rely on, because %c stores none.
template <class From>
std::string ToUtf8(const From *s, size_t n) {
  return basalt_engine::Convert<char, From>(s, n);
}
// Measures the text up to its first zero unit, so a non-null s must be terminated. Null is
// answered before the length is taken, since char_traits would read through the pointer.
template <class From>
std::string ToUtf8(const From *s) {
  return s ? ToUtf8(s, std::char_traits<From>::length(s)) : "(null)";
}

// Texts the cases point at, alive for one run.
class Keep {
 public:
  // The returned pointer stays good until this Keep ends, however many texts are added later. A
  // fresh copy is stored on each call, so equal texts get different addresses.
  template <class C>
  const C *Text(const char *utf8) {
    // The table is UTF-8 already, so the char form is stored unchanged and only the other form is
    // converted. The else branch yields const char16_t *, so any C besides char and char16_t fails
    // to compile.
    if constexpr (std::is_same_v<C, char>) {
      return narrow_.emplace_back(utf8).c_str();
    } else {
      return wide_.emplace_back(FromUtf8<char16_t>(utf8)).c_str();
    }
  }

 private:
  // A deque, because emplace_back leaves existing elements where they are. A vector would move the
  // strings as it grows, and a short string that keeps its characters inside the object would then
  // leave earlier c_str() pointers dangling.
  std::deque<std::string> narrow_;
  std::deque<std::u16string> wide_;
};

// Runs every formatting case. front(format, arguments...) gives the
// formatted text as UTF-8.
template <class C, class Front>
void RunFormatCases(Front front) {
  using Other = std::conditional_t<std::is_same_v<C, char>, char16_t, char>;
  // Declared outside the cases, so each format and text argument outlives the call that uses it.
  // The macros below refer to it by the name keep, and the null text row of the table names C
  // directly, so renaming either one breaks the expansion.
  Keep keep;
// Passed to the table by bare name: a function-like macro is not expanded until parentheses follow
// it, which happens inside each row. With C as char, OWN("abc") is a const char * and OTHER("abc")
// a const char16_t *; with C as char16_t the two swap.
#define ENGINE_OWN(s) keep.Text<C>(s)
#define ENGINE_OTHER(s) keep.Text<Other>(s)
// The braces give each case its own scope, so its trace message ends with it and does not pile up
// on later failures. name is wrapped in std::string because two literals can't be joined with +,
// and expected is wrapped so that the comparison is of text, not of pointers.
#define ENGINE_RUN(name, expected, format, ...)                                               \
  {                                                                                           \
    SCOPED_TRACE(std::string(name) + ": " + format);                                          \
    EXPECT_EQ(front(keep.Text<C>(format) __VA_OPT__(, ) __VA_ARGS__), std::string(expected)); \
  }
  // Expands to one block per row, and since EXPECT_EQ doesn't stop the test, a failing row leaves
  // the rest to run. In the h and hh row, 65537 is 0x10001 and keeps its low 16 bits, 1, while 257
  // is 0x101 and keeps its low 8 bits, also 1. Rows such as "%ld %s" add a text after the number
  // to check that the next argument is still fetched correctly.
  ENGINE_FORMAT_CASES(ENGINE_RUN, ENGINE_OWN, ENGINE_OTHER)
#undef ENGINE_RUN
#undef ENGINE_OTHER
#undef ENGINE_OWN
}

// Runs the bad conversions. front gives kFailed where the front end reports
// the format as bad; keptAsWritten says what the front end promises.
template <class C, class Front>
void RunBadFormatCases(Front front, bool keptAsWritten) {
  // These rows take no OWN or OTHER texts, so only the formats are kept here.
  Keep keep;
// __VA_OPT__ drops the comma when a row has no arguments, as in the format ends inside row;
// without it the call would end in a stray comma and not compile. The %n target is checked after
// each row, whichever result the front end promises.
#define ENGINE_RUN(name, kept, format, ...)                                                                         \
  {                                                                                                                 \
    SCOPED_TRACE(std::string(name) + ": " + format);                                                                \
    EXPECT_EQ(front(keep.Text<C>(format) __VA_OPT__(, ) __VA_ARGS__), std::string(keptAsWritten ? kept : kFailed)); \
    EXPECT_EQ(g_untouched, 0);                                                                                      \
  }
  // With keptAsWritten, "abc %k %d" and 5 must give "abc %k 5": the unknown %k stays in the text
  // and uses up no argument, so %d still gets the 5. Without it the same row expects kFailed.
  ENGINE_BAD_FORMAT_CASES(ENGINE_RUN)
#undef ENGINE_RUN
}

// Three argument slots for a scan, filled with a pattern that shows what
// was stored.
class Slots {
 public:
  // Not zero, so that a stored 0 or a lone terminator still shows as a change. It is unsigned to
  // match the bytes it is compared with; a plain char 0xA5 could be negative and never compare
  // equal.
  static constexpr unsigned char kFill = 0xA5;
  // The scan runner makes a new Slots for each case, so a store made by one case can't be taken
  // for one made by the next.
  Slots() { std::memset(bytes_, kFill, sizeof bytes_); }
  // i must be 0 to 2 and is not checked. The address is untyped because the conversion in the
  // format decides what gets written there.
  void *at(int i) { return bytes_[i]; }

  // The slot as its expectation spells it ("-", or "type:value").
  template <class C>
  std::string Render(int i, const char *expected) const {
    const unsigned char *b = bytes_[i];
    // Looks at the whole 64-byte slot, so one changed byte anywhere counts as a store. The result
    // is used only where nothing should have been stored.
    bool untouched = true;
    for (size_t k = 0; k < sizeof bytes_[i]; ++k) untouched = untouched && b[k] == kFill;
    // A null expectation means that the row listed fewer slots, and it is held to the same rule as
    // "-". "stored" matches no expectation, so an unwanted write fails the comparison. A slot that
    // should hold a value but was left alone is rendered from the pattern instead: an i32 then
    // reads -1515870811, which no row expects.
    if (!expected || std::strcmp(expected, "-") == 0) return untouched ? "-" : "stored";
    const char *colon = std::strchr(expected, ':');
    // Splits at the first colon, so "i32:-12" gives the type "i32". Without a colon the type is
    // empty and ends in the unknown type answer, so the "c" branch, which reads past colon, is
    // reached only when there is one.
    const std::string type(expected, colon ? static_cast<size_t>(colon - expected) : 0);
    using Other = std::conditional_t<std::is_same_v<C, char>, char16_t, char>;
    std::string value;
    // Scratch for the real and pointer branches. Their comma expressions print into n first and
    // then yield n, which is copied into value before the buffer is used again.
    char n[64];
    // The stored bytes are turned into text; the expected value is never parsed. So a row must
    // spell numbers as these branches print them: "-1.5e3" is expected as "d:-1500" because of %g,
    // and a pointer as hex digits without 0x. An int8_t is promoted to int and prints as a number,
    // not a character. For "c" the number of units to show comes from the length of the expected
    // value, so "c:abc" shows three.
    if (type == "i8") value = std::to_string(Read<int8_t>(b));
    else if (type == "i16") value = std::to_string(Read<int16_t>(b));
    else if (type == "i32") value = std::to_string(Read<int32_t>(b));
    else if (type == "i64") value = std::to_string(Read<int64_t>(b));
    else if (type == "u8") value = std::to_string(Read<uint8_t>(b));
    else if (type == "u16") value = std::to_string(Read<uint16_t>(b));
    else if (type == "u32") value = std::to_string(Read<uint32_t>(b));
    else if (type == "u64") value = std::to_string(Read<uint64_t>(b));
    else if (type == "zu") value = std::to_string(Read<size_t>(b));
    else if (type == "f") value = (std::snprintf(n, sizeof n, "%g", static_cast<double>(Read<float>(b))), n);
    else if (type == "d") value = (std::snprintf(n, sizeof n, "%g", Read<double>(b)), n);
    else if (type == "ld") value = (std::snprintf(n, sizeof n, "%Lg", Read<long double>(b)), n);
    else if (type == "p")
      value = (std::snprintf(n, sizeof n, "%llx",
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Read<void *>(b)))),
               n);
    else if (type == "s") value = ToUtf8(reinterpret_cast<const C *>(b));
    else if (type == "S") value = ToUtf8(reinterpret_cast<const Other *>(b));
    else if (type == "hs") value = ToUtf8(reinterpret_cast<const char *>(b));
    else if (type == "ls") value = ToUtf8(reinterpret_cast<const char16_t *>(b));
    else if (type == "c") value = ToUtf8(reinterpret_cast<const C *>(b), std::strlen(colon + 1));
    else return "unknown type " + type;
    // Puts the type back in front, so the result equals the expectation exactly when the values
    // agree, and a failure message shows what the slot really held.
    return type + ":" + value;
  }

 private:
  // Copies the first sizeof(T) bytes into a real T. Reading through a cast pointer would break the
  // aliasing rules, as the array holds unsigned char. T must be trivially copyable and fit in 64
  // bytes.
  template <class T>
  static T Read(const unsigned char *b) {
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  // Each row is 64 bytes, a multiple of 16, so all three slots start on a 16-byte boundary. The
  // scan writes through typed pointers, up to long double, and would be misaligned without this.
  // Texts in the table must fit in 64 bytes with their terminator, which leaves 31 units for
  // UTF-16.
  alignas(16) unsigned char bytes_[3][64];
};

// Runs every scanning case. front(input, format, slot0, slot1, slot2) is
// the front end's return value; input and format are in its text type.
template <class C, class Front>
void RunScanCases(Front front) {
// All three slots are passed whatever the format needs, so a store too many lands in memory that
// is checked. expected has three entries, and those a row leaves out become null, which Render and
// the comparison both treat as "-". A row with more than three expectations doesn't compile. in
// and fmt are named strings so that their c_str() pointers last through the call.
#define ENGINE_RUN(name, format, input, ret, ...)                                                            \
  {                                                                                                          \
    SCOPED_TRACE(std::string(name) + ": " + format + " on \"" + input + "\"");                               \
    Slots slots;                                                                                             \
    const std::basic_string<C> in = FromUtf8<C>(input), fmt = FromUtf8<C>(format);                           \
    EXPECT_EQ(front(in.c_str(), fmt.c_str(), slots.at(0), slots.at(1), slots.at(2)), ret);                   \
    const char *expected[3] = {__VA_ARGS__};                                                                 \
    for (int i = 0; i < 3; ++i) EXPECT_EQ(slots.Render<C>(i, expected[i]), expected[i] ? expected[i] : "-"); \
  }
  // In the suppression and n row, "%*d %d%n" on "10 20" drops 10 without using a slot, stores 20
  // in slot 0 and the 5 units read in slot 1, and returns 1, since neither %*d nor %n is counted.
  // The return value also separates two kinds of stop: -1 when the input ends before any
  // conversion, 0 when text is there but doesn't match. "%*d%d" on "5" gives 0, because the
  // suppressed conversion had already succeeded.
  ENGINE_SCAN_CASES(ENGINE_RUN)
#undef ENGINE_RUN
}

}  // namespace engine_cases
