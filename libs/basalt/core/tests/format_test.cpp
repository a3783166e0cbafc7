// The toolkit formatter, through kstr_Vsprintf and the ktxt_Text_ forms, in
// the build's text type.
#include "test_support.h"

#include <climits>
#include <cstdint>
#include <string>

using basalt_test::Narrow;
using basalt_test::TString;

namespace {

// Checks the toolkit's printf-like formatter and its scanner through small variadic helpers that
// build a va_list for the functions under test. F formats into a new heap string, narrows it,
// frees both the string and any report, and returns "<failed>" when no text came back. Results are
// compared as narrow UTF-8, so one table serves both the wide and the 8-bit build. Later tests
// cover rejected formats, buffer limits, reuse of an argument list and scanning.
std::string F(const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *err = nullptr;
  Ktxt_TChar *text = kstr_Vsprintf(nullptr, format, &err, args);
  va_end(args);
  std::string r = text ? Narrow(text) : "<failed>";
  kmsc_HeapFree(text);
  kerr_DeleteErrorReportEx(&err);
  return r;
}

// The actual text is computed while a table is being built, so the loops only compare finished
// strings.
struct Case {
  const char *expected;
  std::string actual;
};

TEST(Formatter, IntegerConversionsUseTheToolkitSizes) {
  // Narrow sizes keep the low bits: 65537 is 65536 + 1, so %hd gives 1, and 257 as %hhu also gives
  // 1. A negative width passed through * means left alignment in that width, so -5 prints like
  // %-5d.
  const Case cases[] = {
      {"-5", F(KTXT_T("%d"), -5)},
      {"   42|", F(KTXT_T("%5d|"), 42)},
      {"42   |", F(KTXT_T("%-5d|"), 42)},
      {"-0042", F(KTXT_T("%05d"), -42)},
      {"+7", F(KTXT_T("%+d"), 7)},
      {"ff 0XFF 10", F(KTXT_T("%x %#X %o"), 255, 255, 8)},
      {"4294967295", F(KTXT_T("%u"), -1)},
      // 'l' is 32 bits: the next argument must still be read correctly.
      {"-2147483648 x", F(KTXT_T("%ld %s"), INT32_MIN, KTXT_T("x"))},
      {"-1 y", F(KTXT_T("%ld %s"), int32_t{-1}, KTXT_T("y"))},
      {"ffffffff", F(KTXT_T("%lx"), uint32_t{0xffffffffu})},
      {"9223372036854775807", F(KTXT_T("%lld"), INT64_MAX)},
      {"-9223372036854775808", F(KTXT_T("%I64d"), INT64_MIN)},
      {"1", F(KTXT_T("%hd"), 65537)},
      {"1", F(KTXT_T("%hhu"), 257)},
      {"18446744073709551615", F(KTXT_T("%zu"), SIZE_MAX)},
      {"   42", F(KTXT_T("%*d"), 5, 42)},
      {"42   |", F(KTXT_T("%*d|"), -5, 42)},
      {"007", F(KTXT_T("%.3d"), 7)},
      {"100%", F(KTXT_T("%d%%"), 100)},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Formatter, FloatingPointConversions) {
  // The number in the %-25.16le row is 22 characters long, so three spaces fill the field.
  const Case cases[] = {
      {"3.142", F(KTXT_T("%.3f"), 3.14159)},
      {"1.234568e+04", F(KTXT_T("%e"), 12345.678)},
      {"0.0001", F(KTXT_T("%g"), 0.0001)},
      {"      2.50|", F(KTXT_T("%10.2f|"), 2.5)},
      {"2.5000000000000000e+02   |", F(KTXT_T("%-25.16le|"), 250.0)},
      {"1E+10", F(KTXT_T("%G"), 1e10)},
      {"0x1p+0", F(KTXT_T("%a"), 1.0)},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Formatter, TextConversionsFollowTheFormatsTextType) {
  // A null string prints as "(null)" instead of being read. %S takes the width opposite to the
  // format's: 8-bit text in the wide build, UTF-16 in the 8-bit one.
  const Case cases[] = {
    {"abc", F(KTXT_T("%s"), KTXT_T("abc"))},
    {"ab", F(KTXT_T("%.2s"), KTXT_T("abc"))},
    {"  abc|", F(KTXT_T("%5s|"), KTXT_T("abc"))},
    {"abc  |", F(KTXT_T("%-5s|"), KTXT_T("abc"))},
    {"(null)", F(KTXT_T("%s"), static_cast<const Ktxt_TChar *>(nullptr))},
    // %hs is 8-bit (UTF-8) and %ls UTF-16 in either build.
    {"caf\xc3\xa9", F(KTXT_T("%hs"), "caf\xc3\xa9")},
    {"caf\xc3\xa9", F(KTXT_T("%ls"), u"caf\u00e9")},
    {"\xe2\x82\xac", F(KTXT_T("%ws"), u"\u20ac")},
#if BASALT_TEXT_WIDE
    {"na\xc3\xafve", F(KTXT_T("%S"), "na\xc3\xafve")},
#else
    {"na\xc3\xafve", F(KTXT_T("%S"), u"na\u00efve")},
#endif
    {"A", F(KTXT_T("%c"), 'A')},
    {"\xc3\xa9", F(KTXT_T("%lc"), u'\u00e9')},
    {"x  |", F(KTXT_T("%-3c|"), 'x')},
    {"ab", F(KTXT_T("%.*s"), 2, KTXT_T("abcdef"))},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
  // The text for a null pointer differs between platforms, so only its presence is checked.
  EXPECT_FALSE(F(KTXT_T("%p"), static_cast<void *>(nullptr)).empty());
}

TEST(Formatter, BadFormatsAreReportedNotGuessed) {
  const Ktxt_TChar *bad[] = {KTXT_T("%n"), KTXT_T("abc %k"), KTXT_T("trailing %"), KTXT_T("%99999999d")};
  for (const Ktxt_TChar *format : bad) {
    SCOPED_TRACE(Narrow(format));
    int target = 0;
    Kerr_ErrorReport *err = nullptr;
    // The pointer gives %n a valid place to write if it were honoured; target staying 0 proves it
    // was refused. The report names kstr_Vsprintf even though the call goes through kstr_Sprintf.
    Ktxt_TChar *text = kstr_Sprintf(nullptr, format, &err, &target);
    EXPECT_EQ(text, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Narrow(err->function), "kstr_Vsprintf");
    EXPECT_EQ(err->severity, 2);
    EXPECT_EQ(target, 0);
    kerr_DeleteErrorReportEx(&err);
  }
}

int Bounded(Ktxt_TChar *buffer, size_t size, const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  int n = ktxt_Text_vsprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}

TEST(Formatter, BoundedFormattingHonoursTheBufferSize) {
  Ktxt_TChar buffer[8];
  for (auto &c : buffer) c = Ktxt_TChar('#');
  // The size includes the terminator, so 5 leaves room for four characters. Text that does not fit
  // is cut to "abcd", still terminated, and the result is negative; "1234" fits exactly and
  // returns 4.
  EXPECT_LT(Bounded(buffer, 5, KTXT_T("%s"), KTXT_T("abcdef")), 0);
  EXPECT_EQ(Narrow(buffer), "abcd");
  EXPECT_EQ(buffer[5], Ktxt_TChar('#'));  // nothing written past the given size
  EXPECT_EQ(Bounded(buffer, 5, KTXT_T("%d"), 1234), 4);
  EXPECT_EQ(Narrow(buffer), "1234");
  // A size of 1 holds just the terminator, so the buffer becomes an empty string and the call
  // reports the cut.
  EXPECT_EQ(Bounded(buffer, 1, KTXT_T("x")), -1);
  EXPECT_EQ(buffer[0], Ktxt_TChar(0));
}

TEST(Formatter, UnsizedFormsWriteOnlyTheTextAndTerminator) {
  Ktxt_TChar buffer[16];
  for (auto &c : buffer) c = Ktxt_TChar('#');
  EXPECT_EQ(ktxt_Text_sprintf(buffer, KTXT_T("%d-%s"), 7, KTXT_T("ab")), 4);
  EXPECT_EQ(Narrow(buffer), "7-ab");
  // The text takes indexes 0 to 3 and the terminator index 4, so this is the first element that
  // must stay untouched.
  EXPECT_EQ(buffer[5], Ktxt_TChar('#'));
}

TEST(Formatter, NewStringIsCutAt15999Characters) {
  const TString longText(20000, Ktxt_TChar('x'));
  Ktxt_TChar *text = kstr_Sprintf(nullptr, KTXT_T("%s"), nullptr, longText.c_str());
  // Cutting is not treated as a failure: a string still comes back, and the caller must free it.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(ktxt_Text_strlen(text), 15999u);
  kmsc_HeapFree(text);
}

// A consumer that formats the same argument list twice must see the same
// values both times: each consumer reads through its own copy.
std::string TwiceFrom(const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Ktxt_TChar a[32], b[32];
  ktxt_Text_vsprintf_s(a, 32, format, args);
  // Where va_list is an array type, as on 64-bit x86 Linux, a callee reading it directly would
  // advance this function's list, and b would start past the last argument.
  ktxt_Text_vsprintf_s(b, 32, format, args);
  va_end(args);
  return Narrow(a) + "|" + Narrow(b);
}

TEST(Formatter, ReusedArgumentListGivesTheSameText) {
  EXPECT_EQ(TwiceFrom(KTXT_T("%d %s"), 12, KTXT_T("z")), "12 z|12 z");
}

int Scan(const Ktxt_TChar *text, const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  int n = ktxt_Text_vsscanf(text, format, args);
  va_end(args);
  return n;
}

TEST(Scanner, ReadsNumbersAndTextWithTheToolkitSizes) {
  // %ld stores 32 bits here, so the target is an int32_t; a 64-bit long would be only half
  // written.
  int32_t l = 0;
  int i = 0;
  double d = 0;
  float f = 0;
  Ktxt_TChar word[16] = {};
  char eight[16] = {};
  // %i accepts the 0x prefix, so 0x1f reads as 31. The result counts the stored conversions.
  EXPECT_EQ(Scan(KTXT_T(" -12 0x1f 2.5 hello"), KTXT_T("%ld %i %lf %s"), &l, &i, &d, word), 4);
  EXPECT_EQ(l, -12);
  EXPECT_EQ(i, 31);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(Narrow(word), "hello");
  // %hs fills 8-bit text in either build, which is why its target is a plain char array.
  EXPECT_EQ(Scan(KTXT_T("1.5e1 abc"), KTXT_T("%f %hs"), &f, eight), 2);
  EXPECT_EQ(f, 15.0f);
  EXPECT_STREQ(eight, "abc");
  // %*c consumes the "x" without storing it, and %n stores the two characters read so far. Neither
  // adds to the result, so it stays 1.
  EXPECT_EQ(Scan(KTXT_T("7x"), KTXT_T("%d%*c%n"), &i, &l), 1);
  EXPECT_EQ(l, 2);
  // Both words share one array: "ab" and its terminator stay well below index 8, where the second
  // word starts.
  EXPECT_EQ(Scan(KTXT_T("ab:cd"), KTXT_T("%[a-z]:%s"), word, word + 8), 2);
  EXPECT_EQ(Narrow(word), "ab");
  EXPECT_EQ(Narrow(word + 8), "cd");
  // Input that does not match gives 0, while input that runs out before the first conversion, here
  // after skipping blanks, gives -1.
  EXPECT_EQ(Scan(KTXT_T("abc"), KTXT_T("%d"), &i), 0);
  EXPECT_EQ(Scan(KTXT_T("   "), KTXT_T("%d"), &i), -1);
}

}  // namespace
