// String utilities: comparison, wildcards, environment, copies, edits,
// arguments and conversions.
#include "test_support.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

using basalt_test::Narrow;
using basalt_test::TString;

namespace {

// Copies a heap string into a std::string and frees it, so the caller hands over its pointer and
// must not use it again. Null reads as "<null>".
std::string Take(Ktxt_TChar *s) {
  std::string r = s ? Narrow(s) : "<null>";
  kmsc_HeapFree(s);
  return r;
}

TEST(KstrCompare, CaseAbbreviationsAndSearch) {
  EXPECT_EQ(kstr_Eqic(KTXT_T("AbC"), KTXT_T("aBc")), KMSC_TRUE);
  EXPECT_EQ(kstr_Eqic(nullptr, nullptr), KMSC_TRUE);
  EXPECT_EQ(kstr_Eqic(KTXT_T("a"), nullptr), KMSC_FALSE);
  EXPECT_EQ(kstr_Eqnic(KTXT_T("ABx"), KTXT_T("aby"), 2), KMSC_TRUE);
  // A length of 0 counts as not equal, unlike strncmp, which finds no difference there.
  EXPECT_EQ(kstr_Eqnic(KTXT_T("a"), KTXT_T("a"), 0), KMSC_FALSE);
  struct Abbrev {
    const Ktxt_TChar *abbrev;
    Kmsc_Boolean match;
  };
  // In "pr[int]" the text before the bracket is required and the part inside is optional. So "pr"
  // and "print" match, "p" is too short, "prix" departs after "pri", and "prints" runs past the
  // end.
  for (const Abbrev &a :
       {Abbrev{KTXT_T("pr"), KMSC_TRUE}, Abbrev{KTXT_T("print"), KMSC_TRUE}, Abbrev{KTXT_T("p"), KMSC_FALSE},
        Abbrev{KTXT_T("prix"), KMSC_FALSE}, Abbrev{KTXT_T("prints"), KMSC_FALSE}}) {
    SCOPED_TRACE(Narrow(a.abbrev));
    EXPECT_EQ(kstr_AbbrevCompare(a.abbrev, KTXT_T("pr[int]")), a.match);
  }
  EXPECT_EQ(kstr_LooseMatch(KTXT_T(" Ab c"), KTXT_T("abC ")), KMSC_TRUE);
  EXPECT_EQ(kstr_MatchSequence(KTXT_T("ab"), KTXT_T("ABCD")), KMSC_TRUE);
  EXPECT_EQ(kstr_MatchSequence(KTXT_T("abd"), KTXT_T("ABCD")), KMSC_FALSE);
  const Ktxt_TChar *text = KTXT_T("Hello World");
  EXPECT_EQ(kstr_SubString(text, KTXT_T("World")) - text, 6);
  EXPECT_EQ(kstr_SubString(text, KTXT_T("world")), nullptr);
  EXPECT_EQ(kstr_SubString(text, KTXT_T("")), nullptr);
  EXPECT_EQ(kstr_SubStringic(text, KTXT_T("world")) - text, 6);
  EXPECT_EQ(kstr_IsCharPresent(text, KTXT_T("xyz")), KMSC_FALSE);
  EXPECT_EQ(kstr_CharCount(text, 'l'), 3);
  Kerr_ErrorReport *err = nullptr;
  // Gives the one-based position among the candidates and 0 for none; the null pointer ends the
  // candidates.
  EXPECT_EQ(kstr_StringEnum(KTXT_T("b"), &err, KTXT_T("a"), KTXT_T("b"), static_cast<Ktxt_TChar *>(nullptr)), 2);
  EXPECT_EQ(kstr_StringEnum(KTXT_T("z"), &err, KTXT_T("a"), static_cast<Ktxt_TChar *>(nullptr)), 0);
  Ktxt_TChar upper[] = KTXT_T("mIxEd");
  kstr_UpperCase(upper);
  EXPECT_EQ(Narrow(upper), "MIXED");
  kstr_LowerCase(upper);
  EXPECT_EQ(Narrow(upper), "mixed");
}

// Each row pairs a wildcard with the regular expression built from it. A star at either end drops
// the anchor there instead of adding ".*", so "*.img" becomes "\.img$". The sign before a group
// moves behind it, "*(ab)" to "(ab)*", and "@" disappears. Sets, groups and backslashes set the
// extended flag; "*" and "?" alone leave it 0.
TEST(KstrWildcard, TranslationTable) {
  struct Case {
    const Ktxt_TChar *pattern;
    const char *expression;  // nullptr: a syntax error
    int extended;
  };
  const Case cases[] = {
      {KTXT_T("*.img"), "\\.img$", 0},
      {KTXT_T("a?c"), "^a.c$", 0},
      {KTXT_T("x*(ab)"), "^x(ab)*$", 1},
      {KTXT_T("+(x)y"), "^(x)+y$", 1},
      {KTXT_T("@(a|b).x"), "^(a|b)\\.x$", 1},
      {KTXT_T("a+b"), "^a\\+b$", 0},
      {KTXT_T("[!abc]*"), "^[^abc]", 1},
      {KTXT_T("a\\*b"), "^a\\*b$", 1},
      {KTXT_T("a|b)"), "^a|b)$", 0},
      {KTXT_T("a[b"), nullptr, 1},
      {KTXT_T("a\\"), nullptr, 1},
      {KTXT_T("[a\\"), nullptr, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.pattern));
    Ktxt_TChar buffer[64];
    // Size goes in as the room in the buffer and comes out as the length needed, terminator
    // included. The -1 shows up if the call leaves the flag unset.
    int size = 64, extended = -1;
    const Ktxt_TChar *message = nullptr;
    const int r = kstr_WildREDetermine(c.pattern, buffer, &size, 1, &extended, &message);
    if (!c.expression) {
      EXPECT_EQ(r, -1);
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(Narrow(message).rfind("End of string", 0), 0u);
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Narrow(buffer), c.expression);
    EXPECT_EQ(size, static_cast<int>(std::string(c.expression).size() + 1));
    EXPECT_EQ(extended, c.extended);
  }
  // Too little room gives 0 and not an error, and the size then tells what to allocate: "^a.c$"
  // has 5 characters, and the terminator makes 6.
  int size = 3;
  EXPECT_EQ(kstr_WildREDetermine(KTXT_T("a?c"), nullptr, &size, 1, nullptr, nullptr), 0);
  EXPECT_EQ(size, 6);
  const Ktxt_TChar *message = nullptr;
  EXPECT_EQ(kstr_WildREDetermine(KTXT_T("[a"), nullptr, &size, 1, nullptr, &message), -1);
  EXPECT_EQ(Narrow(message), "End of string within character set");
}

TEST(KstrWildcard, Matching) {
  struct Case {
    const Ktxt_TChar *pattern, *text;
    int caseSensitive;
    Kmsc_Boolean match;
  };
  // Patterns must cover the whole text: "a*b" fails on "ab_b_c" because the last b is not at the
  // end. "*.*" also accepts a name without a dot, and ignoring case reaches into sets, so "[A-Z]*"
  // takes "qrs".
  const Case cases[] = {
      {KTXT_T("*.IMG"), KTXT_T("a.img"), 1, KMSC_FALSE},
      {KTXT_T("*.IMG"), KTXT_T("a.img"), 0, KMSC_TRUE},
      {KTXT_T("a?c"), KTXT_T("abc"), 1, KMSC_TRUE},
      {KTXT_T("a?c"), KTXT_T("ac"), 1, KMSC_FALSE},
      {KTXT_T("*a*b*"), KTXT_T("xxaxxbxx"), 1, KMSC_TRUE},
      {KTXT_T("a*b"), KTXT_T("ab_b_c"), 1, KMSC_FALSE},
      {KTXT_T("*"), KTXT_T("anything"), 1, KMSC_TRUE},
      {KTXT_T("*.*"), KTXT_T("noext"), 1, KMSC_TRUE},
      {KTXT_T("[ab]x"), KTXT_T("bx"), 1, KMSC_TRUE},
      {KTXT_T("[ab]x"), KTXT_T("cx"), 1, KMSC_FALSE},
      {KTXT_T("@(one|two).dat"), KTXT_T("two.dat"), 1, KMSC_TRUE},
      {KTXT_T("@(one|two).dat"), KTXT_T("three.dat"), 1, KMSC_FALSE},
      {KTXT_T("x*(ab)"), KTXT_T("xababab"), 1, KMSC_TRUE},
      {KTXT_T("[A-Z]*"), KTXT_T("qrs"), 0, KMSC_TRUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.pattern) + " vs " + Narrow(c.text));
    EXPECT_EQ(kstr_WildCompareSensitive(c.pattern, c.text, c.caseSensitive), c.match);
  }
  EXPECT_EQ(kstr_IsWild(KTXT_T("[ab]x")), KMSC_TRUE);
  EXPECT_EQ(kstr_IsWild(KTXT_T("abc")), KMSC_FALSE);
  EXPECT_EQ(kstr_IsWild(KTXT_T("a*")), KMSC_TRUE);
  EXPECT_EQ(kstr_IsWild(nullptr), KMSC_FALSE);

  // Must exist before the failing call to catch its output. A bad pattern has no error argument to
  // go to here, so it gives no match and a log entry.
  basalt_test::LogRecorder log;
  EXPECT_EQ(kstr_WildCompare(KTXT_T("a[b"), KTXT_T("ab")), KMSC_FALSE);
  EXPECT_EQ(log.Lines().at(1), " >>>Error evaluating wildcard <a[b>: End of string within character set<<<");

  Ktxt_TChar buffer[32];
  // Keeps both anchors and writes stars out as ".*", unlike kstr_WildREDetermine. A null pattern
  // matches everything.
  EXPECT_EQ(Narrow(kstr_CreateREfromWild(KTXT_T("*.a?"), buffer)), "^.*\\.a.$");
  EXPECT_EQ(Narrow(kstr_CreateREfromWild(nullptr, buffer)), "^.*$");
}

// Environment variables belong to the process and outlive a test, so the names set by the tests
// below are removed here, also after a failure. Add new names to the list.
class KstrEnv : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const Ktxt_TChar *n : {KTXT_T("APPDOMAIN"), KTXT_T("X_TLX_HOME"), KTXT_T("X_tlx_home"), KTXT_T("TLX_HOME"),
                                KTXT_T("KSTR_TEST_LONG"), KTXT_T("KSTR_TEST_EMPTY"), KTXT_T("ARCHM")})
      kstr_PutEnv(n, nullptr);
  }
};

TEST_F(KstrEnv, ApplicationDomainRule) {
  kstr_PutEnv(KTXT_T("TLX_HOME"), KTXT_T("plain"));
  kstr_PutEnv(KTXT_T("X_TLX_HOME"), KTXT_T("domain"));
  kstr_PutEnv(KTXT_T("X_tlx_home"), KTXT_T("lower"));
  EXPECT_EQ(Take(kstr_GetEnv(KTXT_T("TLX_HOME"))), "plain");
  // From here a lookup puts the value of APPDOMAIN and an underscore before the name, so TLX_HOME
  // is read from X_TLX_HOME. Case is kept: "tlx_home" finds X_tlx_home.
  kstr_PutEnv(KTXT_T("APPDOMAIN"), KTXT_T("X"));
  EXPECT_EQ(Take(kstr_GetEnv(KTXT_T("TLX_HOME"))), "domain");
  EXPECT_EQ(Take(kstr_GetEnv(KTXT_T("tlx_home"))), "lower");
  EXPECT_EQ(kstr_CheckEnv(KTXT_T("TLX_HOME")), KMSC_TRUE);
  // An empty domain switches the prefix off again.
  kstr_PutEnv(KTXT_T("APPDOMAIN"), KTXT_T(""));
  EXPECT_EQ(Take(kstr_GetEnv(KTXT_T("TLX_HOME"))), "plain");
}

TEST_F(KstrEnv, LongEmptyAndArchValues) {
  const TString value(300, Ktxt_TChar('v'));
  kstr_PutEnv(KTXT_T("KSTR_TEST_LONG"), value.c_str());
  EXPECT_EQ(Take(kstr_GetEnv(KTXT_T("KSTR_TEST_LONG"))).size(), 300u);
  kstr_PutEnv(KTXT_T("KSTR_TEST_EMPTY"), KTXT_T(""));
  // A variable set to empty text counts as missing for both calls.
  EXPECT_EQ(kstr_GetEnv(KTXT_T("KSTR_TEST_EMPTY")), nullptr);
  EXPECT_EQ(kstr_CheckEnv(KTXT_T("KSTR_TEST_EMPTY")), KMSC_FALSE);
  kstr_PutEnv(KTXT_T("ARCHM"), KTXT_T("linux64release"));
  EXPECT_EQ(Take(kstr_Get64BitARCHM()), "x64URelease");
  EXPECT_EQ(Take(kstr_Get32BitARCHM()), "Win32Release");
  kstr_PutEnv(KTXT_T("ARCHM"), KTXT_T("x"));
  EXPECT_EQ(kstr_Get64BitARCHM(), nullptr);
}

TEST(KstrErrno, KnownAndUnknownCodes) {
  // Set right before the call, because a library call in between may change errno.
  errno = ENOENT;
  EXPECT_EQ(Narrow(kstr_ErrnoString()),
            "A component of a specified pathname did not exist, or the path name was an empty string.");
  errno = 9999;
  EXPECT_EQ(Narrow(kstr_ErrnoString()), "Unknown error code - 9999");
}

TEST(KstrCopy, BoundedCopyRules) {
  struct Case {
    const char *name;
    int result;
    std::string text;
  };
  auto copyEx = [](const Ktxt_TChar *src, int size) {
    Ktxt_TChar buffer[16];
    // Cleared first so that a call which writes nothing reads as empty text.
    for (auto &c : buffer) c = 0;
    int r = kstr_StringCopyEx(buffer, src, size);
    return Case{"", r, Narrow(buffer)};
  };
  // The result is not the number of characters stored. Cutting "abcdef" to size 4 stores 4 - 2 = 2
  // characters and returns the source length 6; a size of 1 returns 4 for a text of 3. In these
  // rows a result not below the size means the text was cut.
  const struct {
    const char *name;
    Case got;
    int result;
    const char *text;
  } cases[] = {
      {"fits", copyEx(KTXT_T("abc"), 5), 3, "abc"},
      {"cut at N-2", copyEx(KTXT_T("abcdef"), 4), 6, "ab"},
      {"size 1", copyEx(KTXT_T("abc"), 1), 4, ""},
      {"size 0", copyEx(KTXT_T("abc"), 0), 3, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.result, c.result);
    EXPECT_EQ(c.got.text, c.text);
  }
  EXPECT_EQ(kstr_StringCopyEx(nullptr, nullptr, 4), -1);

  Ktxt_TChar buffer[16] = {};
  // Two limits apply, the buffer size and the character count, and the tighter one wins: 10 and 3
  // give "abc", while 4 and 5 give 4 - 2 = 2 characters. Both return the source length 6.
  EXPECT_EQ(kstr_StringNCopyWithNull(buffer, KTXT_T("abcdef"), 10, 3), 6);
  EXPECT_EQ(Narrow(buffer), "abc");
  EXPECT_EQ(kstr_StringNCopyWithNull(buffer, KTXT_T("abcdef"), 4, 5), 6);
  EXPECT_EQ(Narrow(buffer), "ab");

  Ktxt_TChar raw[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 0};
  EXPECT_EQ(kstr_StringNCopy(raw, KTXT_T("abc"), 8, 2), 2);
  EXPECT_EQ(Narrow(raw), "abxxxxx");  // no terminator written
  EXPECT_EQ(kstr_StringNCopy(raw, KTXT_T("abc"), -1, 2), -1);
  EXPECT_EQ(kstr_StringNCopy(raw, KTXT_T("abc"), 8, 0), 3);

  Ktxt_TChar cat[8] = KTXT_T("ab");
  EXPECT_EQ(kstr_StringCatEx(cat, KTXT_T("cdefgh"), 4), 6);
  EXPECT_EQ(Narrow(cat), "abcd");
  EXPECT_EQ(kstr_StringCatEx(nullptr, KTXT_T("x"), 4), -1);

  // The pointer is taken from the result of both calls. Text already in the block is not kept: the
  // end value is "two", not "onetwo".
  Ktxt_TChar *grown = kstr_StringCopy(nullptr, KTXT_T("one"));
  grown = kstr_StringCat(grown, KTXT_T("two"), nullptr);
  EXPECT_EQ(Take(grown), "two");
}

TEST(KstrEdit, SubstringsQuotesReplaceRemove) {
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(Take(kstr_GetSubString(KTXT_T("abcdef"), 2, 3, &err)), "cde");
  EXPECT_EQ(Take(kstr_GetSubString(KTXT_T("abc"), 1, 10, &err)), "bc");
  EXPECT_EQ(kstr_GetSubString(KTXT_T("abc"), -1, 1, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "Start position is negative: -1");
  EXPECT_EQ(err->severity, 1);
  kerr_DeleteErrorReportEx(&err);
  EXPECT_EQ(kstr_GetSubString(KTXT_T(""), 0, 1, &err), nullptr);
  EXPECT_EQ(err->number, 8008);
  kerr_DeleteErrorReportEx(&err);

  EXPECT_EQ(Take(kstr_StringToA(KTXT_T("abcdef"), 1, 2, nullptr)), "bc");
  EXPECT_EQ(Take(kstr_QuotedDuplicate(KTXT_T("q"))), "\"q\"");
  // The flag picks the quote, false for single and true for double; a quote of that kind inside
  // the text gets a backslash.
  EXPECT_EQ(Take(kstr_QuoteString(KTXT_T("it's"), KMSC_FALSE, &err)), "'it\\'s'");
  EXPECT_EQ(Take(kstr_QuoteString(KTXT_T("say \"hi\""), KMSC_TRUE, &err)), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(kstr_QuoteString(KTXT_T(""), KMSC_TRUE, &err), nullptr);
  EXPECT_EQ(Narrow(err->message), "Invalid argument!");
  kerr_DeleteErrorReportEx(&err);

  // Matches do not overlap, so "aaaa" holds two. Replaced text is not searched again, which lets
  // ".." stand in for "." without growing for ever.
  EXPECT_EQ(Take(kstr_ReplaceInString(KTXT_T("aaaa"), KTXT_T("aa"), KTXT_T("b"), &err)), "bb");
  EXPECT_EQ(Take(kstr_ReplaceInString(KTXT_T("x.y"), KTXT_T("."), KTXT_T(".."), &err)), "x..y");
  EXPECT_EQ(Take(kstr_ReplaceInString(KTXT_T("abc"), KTXT_T(""), KTXT_T("z"), &err)), "abc");  // never loops
  EXPECT_EQ(kstr_ReplaceInString(nullptr, KTXT_T("a"), KTXT_T("b"), &err), nullptr);
  EXPECT_EQ(err->number, 8828);
  kerr_DeleteErrorReportEx(&err);

  Ktxt_TChar text[] = KTXT_T("xAbaBby");
  // With case ignored, "xAbaBby" loses "Ab" and becomes "xaBby", then loses "aB" at index 1 and
  // becomes "xby".
  kstr_RemoveChars(text, KTXT_T("ab"));  // removing "Ab" brings "ab" together at the same place
  EXPECT_EQ(Narrow(text), "xby");
  kstr_RemoveChars(text, KTXT_T(""));
  EXPECT_EQ(Narrow(text), "xby");

  EXPECT_EQ(Take(kstr_AddCR(KTXT_T("a\r\nb\n"), &err)), "a\r\nb\r\n");
  EXPECT_EQ(kstr_AddCR(KTXT_T(""), &err), nullptr);
}

TEST(KstrLines, LinesQuotesAndArguments) {
  const Ktxt_TChar *text = KTXT_T("first\r\nsecond line\nlast");
  Ktxt_TChar line[8];
  // Each call returns where the next one starts, so feeding p back walks through the text until it
  // points at the terminator.
  const Ktxt_TChar *p = kstr_GetLine(text, line, 8);
  EXPECT_EQ(Narrow(line), "first");
  p = kstr_GetLine(p, line, 8);
  EXPECT_EQ(Narrow(line), "second ");  // cut at n - 1, the rest skipped
  p = kstr_GetLine(p, line, 8);
  EXPECT_EQ(Narrow(line), "last");
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(kstr_GetLine(nullptr, line, 8), nullptr);
  EXPECT_EQ(line[0], 0);

  Ktxt_TChar quoted[16];
  const Ktxt_TChar *q = kstr_GetQuotedString(KTXT_T("x \"in side\" y"), quoted, 16);
  EXPECT_EQ(Narrow(quoted), "in side");
  EXPECT_EQ(Narrow(q), " y");

  struct Case {
    const Ktxt_TChar *line;
    std::vector<std::string> args;
  };
  // The first argument follows its own rules: an empty quoted one is dropped and single quotes do
  // not group there, so "'a b' c" gives three parts. Later arguments keep empty quotes and may use
  // single quotes to hold a double one.
  const Case cases[] = {
      {KTXT_T("a \"b c\" 'd\"e'"), {"a", "b c", "d\"e"}},
      {KTXT_T("\"\" x \"\" y"), {"x", "", "y"}},
      {KTXT_T("'a b' c"), {"'a", "b'", "c"}},
      {KTXT_T("   "), {}},
      {KTXT_T("prog\targ"), {"prog", "arg"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.line));
    int count = 0;
    Ktxt_TChar **array = nullptr;
    kstr_ArgsGet(c.line, &count, &array);
    std::vector<std::string> got;
    got.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) got.push_back(Take(array[i]));
    kmsc_HeapFree(array);
    EXPECT_EQ(got, c.args);
  }

  int *values = nullptr;
  Kerr_ErrorReport *err = nullptr;
  // Ranges include both ends, so "3:5" gives 3, 4, 5. The backward range "7:6" adds nothing, which
  // leaves five values.
  EXPECT_EQ(kstr_StringToIntList(KTXT_T("1,3:5,9,7:6"), &values, &err), 5);
  EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{1, 3, 4, 5, 9}));
  EXPECT_EQ(kstr_StringToIntList(KTXT_T("1,x"), &values, &err), -1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "List parse error");
  kerr_DeleteErrorReportEx(&err);
  kmsc_HeapFree(values);
}

TEST(KstrConvert, BooleansNumbersAndControlNames) {
  EXPECT_EQ(kstr_StringToBoolean(KTXT_T("Yes")), KMSC_TRUE);
  EXPECT_EQ(kstr_StringToBoolean(KTXT_T("yEs")), KMSC_FALSE);
  EXPECT_EQ(kstr_StringToBoolean(KTXT_T("1")), KMSC_TRUE);
  EXPECT_EQ(kstr_StringToBoolean(nullptr), KMSC_FALSE);
  // The two numbers are start and length. D marks the exponent as E does: 2.5 times 10 to the
  // power 2 is 250.
  EXPECT_EQ(kstr_StringToD(KTXT_T("2.5D2"), 0, 5), 250.0);
  EXPECT_EQ(kstr_StringToD(KTXT_T("xx1.5D3"), 2, 5), 1500.0);
  // NaN is unequal even to itself, so EXPECT_EQ cannot be used.
  EXPECT_TRUE(std::isnan(kstr_StringToD(nullptr, 0, 1)));
  EXPECT_EQ(kstr_StringToL(KTXT_T("12345"), 1, 3), 234);
  EXPECT_EQ(kstr_StringToChar(KTXT_T("q")), Ktxt_TChar('q'));
  EXPECT_EQ(kstr_StringToChar(KTXT_T("<esc>")), Ktxt_TChar(27));
  EXPECT_EQ(kstr_StringToChar(KTXT_T("<nope>")), Ktxt_TChar(0));
  // The first control-character name the text begins with wins, ignoring case.
  const struct {
    const Ktxt_TChar *text;
    int code;
  } kNames[] = {{KTXT_T("<lf>x"), 10},   {KTXT_T("<LF>"), 10},  {KTXT_T("<Tab>tail"), 9},
                {KTXT_T("<del>>"), 127}, {KTXT_T("x<lf>"), 0},  {KTXT_T("<l"), 0},
                {KTXT_T(""), 0},         {KTXT_T("<nul>z"), 0}, {KTXT_T("<dc4>"), 20}};
  // Text after the name is ignored, but text before it, as in "x<lf>", gives 0. The 0 for "<nul>z"
  // cannot be told from a name not found.
  for (const auto &c : kNames) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(kstr_StringToChar(c.text), Ktxt_TChar(c.code));
  }
  Ktxt_TChar out[16];
  kstr_MetaStringToString(out, KTXT_T("x<tab>y<CR>"), 16);
  EXPECT_EQ(TString(out), TString(KTXT_T("x\ty\r")));
  // The size includes the terminator, so 4 leaves three characters.
  kstr_MetaStringToString(out, KTXT_T("abcdefgh"), 4);  // bounded by the size given
  EXPECT_EQ(Narrow(out), "abc");
  kstr_MetaStringToString(out, KTXT_T("a<b"), 16);
  EXPECT_EQ(Narrow(out), "a<b");
}

}  // namespace
