// The built-in scanner: numbers and dates, names, dash words, keywords and
// two-character operators, strings, comments, macros, aliases, includes and
// the fixed limits. Tokens are recorded by a scanner that forwards to the
// built-in one, under a grammar that accepts any token sequence.
#include "cfg_test_support.h"
#include "klex.h"
#include "kthr.h"
#include "tokens.tab.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern const Klex_TokenDefs kTokenDefs;
extern const Klex_ParserTables kTokenTables;

namespace {
const Klex_Keyword kTokenKeywords[] = {{GE, ">="}, {GT, ">"}, {GT, "gt"}, {BETWEEN, "between"}};
}  // namespace

const Klex_TokenDefs kTokenDefs = {INTEGER, FLOAT, NAME, 0, STRING, 4, kTokenKeywords};

namespace cfg_test {
// Actions that ran inside the process-wide thread-unsafe section.
int g_actionsInSection = 0;
}  // namespace cfg_test

// Rules 5 and 6 take a name and a string, whose text the action owns.
int TokenAction(const Klex_ParserTables *, void *, int rule, Klex_Value *top, Klex_Value *, void **result,
                Kerr_ErrorReport **) {
  if (kthr_GlobalRecursiveMutexIsLocked()) ++cfg_test::g_actionsInSection;
  if (rule == 1) *result = reinterpret_cast<void *>(1);
  if (rule == 5 || rule == 6) kmsc_HeapFree(top->text);
  return 0;
}

namespace cfg_test {
namespace {

std::vector<std::string> g_tokens;

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

int RecordingNext(void *scanner, Klex_Value *v) {
  const int code = klex_ScannerGet()->next(scanner, v);
  std::string t;
  switch (code) {
    case INTEGER: t = "i" + Number(v->number); break;
    case FLOAT: t = "f" + Number(v->number); break;
    case DATE: t = "d" + Number(v->number); break;
    case NAME: t = "n:" + Narrow(v->text); break;
    case STRING: t = "s:" + Narrow(v->text); break;
    case GE: t = "GE"; break;
    case GT: t = "GT"; break;
    case BETWEEN: t = "BETWEEN"; break;
    case 0: return 0;
    case TOKENTESTUNDEF: t = "invalid"; break;
    case '\n': t = "NL"; break;
    default: t = std::string("'") + static_cast<char>(code) + "'";
  }
  g_tokens.push_back(t);
  return code;
}

// The built-in scanner with a recording next operation; its open operation
// is the built-in one, so the parse applies its options to it.
Klex_ScannerOps RecordingOps() {
  Klex_ScannerOps ops = *klex_ScannerGet();
  ops.next = RecordingNext;
  return ops;
}

std::string Join(const std::vector<std::string> &v) {
  std::string out;
  for (const auto &s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

template <class... Options>
std::string Scan(const std::string &text, Report &r, Options... options) {
  g_tokens.clear();
  const Klex_ScannerOps ops = RecordingOps();
  const TString source = T(text);
  klex_ParseVa(&kTokenTables, nullptr, &ops, KLEX_SOURCE_TEXT, source.c_str(), nullptr, nullptr, &r, options..., 0);
  return Join(g_tokens);
}

template <class... Options>
std::string Scan(const std::string &text, Options... options) {
  Report r;
  std::string tokens = Scan(text, r, options...);
  EXPECT_FALSE(r) << r.Message();
  return tokens;
}

TEST(KlexScanner, TokensOfEachKind) {
  struct Case {
    const char *name;
    std::string input;
    std::string tokens;
    int option;  // 0 none; else one option code without values
  } cases[] = {
      {"date", "12/25/2014", "d0.12252014", 2},
      {"fraction with dates on", "1/2", "i1 '/' i2", 2},
      {"three slashes: the rest scans again", "1/2/3/4", "i1 '/' d0.02030004", 2},
      {"date then point", "1/2/3.5", "i1 '/' i2 '/' f3.5", 2},
      {"dates off", "12/25/2014", "i12 '/' i25 '/' i2014", 0},
      {"exponent", "1.5e3", "f1500", 0},
      {"bare exponent", "1e x", "f1 n:x", 0},
      {"lone point", ". 5", "'.' i5", 0},
      {"point fraction", ".25", "f0.25", 0},
      {"beyond 32 bits", "3000000000 2147483647", "f3000000000 i2147483647", 0},
      {"name lower-cased", "Name", "n:name", 0},
      {"name keeps case", "Name", "n:Name", 5},
      {"operators", ">= > = -> <", "GE GT '=' '-' GT '<'", 0},
      {"word keyword", "Between gt", "BETWEEN GT", 0},
      {"dash word", "-Abc", "s:-abc", 0},
      {"dash word off", "-Abc", "'-' n:abc", 1},
      {"dash in names", "a-b", "n:a-b", 7},
      {"string escapes", "\"a\\tb\\\"c\\n\"", "s:a\tb\"c\n", 0},
      {"line comment", "a # b c\nd", "n:a n:d", 0},
      {"block comment", "a /* b\n c */d", "n:a n:d", 0},
      {"division", "6/3", "i6 '/' i3", 0},
      {"macro", "#define pi 3.14159\npi", "f3.14159", 0},
      {"first definition stays", "#define pi 3.14159\n#define pi 3\npi", "f3.14159", 0},
      {"macro with parameter", "#define sq(x) x*x\nsq(3)", "i3 '*' i3", 0},
      {"definition inside macro arguments", "#define sq(x) x*x\nsq(\n#define pi 3\n2) pi", "i2 '*' i2 i3", 0},
      {"macro continued line", "#define two 1 \\\n+ 1\ntwo", "i1 '+' i1", 0},
      {"other directive is a comment", "#include x\ny", "n:y", 0},
      {"at sign in text is no include", "@file", "'@' n:file", 0},
      {"newline tokens", "a\nb", "n:a NL n:b NL", 3},
      {"numbers off", "1abc", "n:1abc", 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.option == 2) EXPECT_EQ(Scan(c.input, KLEX_OPT_DATES, static_cast<int>(DATE)), c.tokens);
    else if (c.option) EXPECT_EQ(Scan(c.input, c.option), c.tokens);
    else EXPECT_EQ(Scan(c.input), c.tokens);
  }
}

// A character beyond the 8-bit range that is no part of a name (in the wide
// build a character has the class of its low seven bits) is the invalid
// token, which no rule takes: never one of the grammar's own codes, which
// begin at 256 (U+0104 was read as NAME, 260, with the character for its
// text). The 8-bit build reads such characters as names.
TEST(KlexScanner, WideCharactersAreNeverTheGrammarsOwnTokens) {
  struct Case {
    const char *name;
    std::string input;
    std::string wide;    // the tokens of the wide build
    std::string narrow;  // and of the 8-bit build
  } cases[] = {
      {"U+0100, the error token's code", "\xc4\x80", "invalid", "n:\xc4\x81"},
      {"U+0101, the invalid token's code", "\xc4\x81", "invalid", "n:\xc4\x81"},
      {"U+0102, INTEGER", "\xc4\x82", "invalid", "n:\xc4\x83"},
      {"U+0104, NAME", "\xc4\x84", "invalid", "n:\xc4\x85"},
      {"U+0105, STRING", "\xc4\x85", "invalid", "n:\xc4\x85"},
      {"U+0107, GE", "\xc4\x87", "invalid", "n:\xc4\x87"},
      {"after a name", "a \xc4\x84", "n:a invalid", "n:a n:\xc4\x85"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    const std::string tokens = Scan(c.input, r);
#if BASALT_TEXT_WIDE
    EXPECT_EQ(tokens, c.wide);
    EXPECT_TRUE(r) << "the invalid token is a syntax error";
#else
    EXPECT_EQ(tokens, c.narrow);
    EXPECT_FALSE(r) << r.Message();
#endif
  }
}

TEST(KlexScanner, NameBufferAndDecimalCountFollowTheLastToken) {
  Scan("Name");
  EXPECT_EQ(Narrow(klex_GetCSName()), "Name");
  Scan("1.5e3");
  EXPECT_EQ(klex_GetLastDecimalCount(), 1);
  Scan("2.125");
  EXPECT_EQ(klex_GetLastDecimalCount(), 3);
}

TEST(KlexScanner, CharacterClassOptionMakesACommaADecimalPoint) {
  EXPECT_EQ(Scan("1,5", KLEX_OPT_CHAR_CLASS, static_cast<int>(','), 0x400), "f1.5");
}

TEST(KlexScanner, AliasesReplaceNames) {
  Report r;
  Klex_AliasList *aliases = klex_AliasCreate(2, &r);
  ASSERT_NE(aliases, nullptr);
  aliases->names[0] = kstr_Duplicate(T("big").c_str());
  aliases->texts[0] = kstr_Duplicate(T("1000 * 2").c_str());
  aliases->names[1] = kstr_Duplicate(T("nothing").c_str());  // no text: never matches
  g_tokens.clear();
  const Klex_ScannerOps ops = RecordingOps();
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_TEXT, T("big + nothing").c_str(), nullptr, aliases, &r);
  EXPECT_EQ(Join(g_tokens), "i1000 '*' i2 '+' n:nothing");
  klex_AliasFree(aliases);
}

// A parse from an exit handler runs after the main thread's thread-local
// objects are gone: it must still have a scanner state of its own.
TEST(KlexScannerDeathTest, ParseFromAnExitHandlerWorks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_tokens.clear();
        const Klex_ScannerOps warm = RecordingOps();
        Report first;
        klex_Parse(&kTokenTables, nullptr, &warm, KLEX_SOURCE_TEXT, T("a").c_str(), nullptr, nullptr, &first);
        std::atexit([] {
          g_tokens.clear();
          const Klex_ScannerOps ops = RecordingOps();
          Report r;
          klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_TEXT, T("late 2").c_str(), nullptr, nullptr, &r);
          std::fputs(Join(g_tokens).c_str(), stderr);
          std::fflush(stderr);
          std::_Exit(Join(g_tokens) == "n:late i2" ? 7 : 8);
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "n:late i2");
}

TEST(KlexScanner, RecursiveAliasesFailInsteadOfExpandingForever) {
  struct Case {
    const char *name;
    const char *text;
  } cases[] = {
      {"alias of itself", "self"},
      {"alias ending in its own name", "b self"},
      {"alias beginning with its own name", "self b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    Klex_AliasList *aliases = klex_AliasCreate(1, &r);
    ASSERT_NE(aliases, nullptr);
    aliases->names[0] = kstr_Duplicate(T("self").c_str());
    aliases->texts[0] = kstr_Duplicate(T(c.text).c_str());
    g_tokens.clear();
    const Klex_ScannerOps ops = RecordingOps();
    klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_TEXT, T("self").c_str(), nullptr, aliases, &r);
    klex_AliasFree(aliases);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Function(), "klex_Parse");
    EXPECT_EQ(r.Message().rfind("Input stack overflow: too many nested includes, macros or aliases", 0), 0u)
        << r.Message();
  }
}

TEST(KlexScanner, IncludedFilesContinueWithoutTokenBoundary) {
  ScratchFolder folder;
  const std::string inc = folder.Write("inc.cfg", "x yy");
  const std::string main = folder.Write("main.cfg", "a @\"" + inc + "\"z\n@\"" + folder.path() + "/none.cfg\" b\n");
  std::vector<std::string> opened;
  klex_AddOpenCallback(
      [](const Ktxt_TChar *name, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(Narrow(name)); },
      &opened);
  basalt_test::LogRecorder log;
  g_tokens.clear();
  const Klex_ScannerOps ops = RecordingOps();
  Report r;
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_FILE, T(main).c_str(), nullptr, nullptr, &r);
  klex_AddOpenCallback(nullptr, nullptr);
  EXPECT_EQ(Join(g_tokens), "n:a n:x n:yyz n:b");
  EXPECT_EQ(opened, (std::vector<std::string>{main, inc, folder.path() + "/none.cfg"}));
  EXPECT_NE(log.Joined().find("Error opening file [" + folder.path() + "/none.cfg] for input!"), std::string::npos)
      << log.Joined();
}

TEST(KlexScanner, UnclosedBlockCommentEndsWithItsFile) {
  ScratchFolder folder;
  const std::string inc = folder.Write("inc.cfg", "x /* never closed");
  const std::string main = folder.Write("main.cfg", "@\"" + inc + "\" y");
  g_tokens.clear();
  const Klex_ScannerOps ops = RecordingOps();
  Report r;
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_FILE, T(main).c_str(), nullptr, nullptr, &r);
  EXPECT_EQ(Join(g_tokens), "n:x n:y");
}

// An include name that runs to the end of its file ends there, as an
// unclosed block comment does: the enclosing file's text is no part of it,
// and the include opens inside the file that names it. Read on into the
// enclosing file, a file ending in an unclosed include of itself opened
// itself at the same depth for ever (the preference definitions fuzzer ran
// out of memory on one).
TEST(KlexScanner, UnclosedIncludeNameEndsWithItsFile) {
  ScratchFolder folder;
  const std::string other = folder.Write("other.cfg", "o");
  const std::string inc = folder.Write("inc.cfg", "x @\"" + other);
  const std::string main = folder.Write("main.cfg", "@\"" + inc + "\" y\n");
  std::vector<std::string> opened;
  klex_AddOpenCallback(
      [](const Ktxt_TChar *name, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(Narrow(name)); },
      &opened);
  g_tokens.clear();
  const Klex_ScannerOps ops = RecordingOps();
  Report r;
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_FILE, T(main).c_str(), nullptr, nullptr, &r);
  EXPECT_FALSE(r) << r.Message();
  EXPECT_EQ(Join(g_tokens), "n:x n:o n:y");
  EXPECT_EQ(opened, (std::vector<std::string>{main, inc, other}));

  // Including itself, the file nests until the limit of nested sources.
  const std::string self = folder.path() + "/self.cfg";
  folder.Write("self.cfg", "s @\"" + self);
  opened.clear();
  g_tokens.clear();
  Report nested;
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_FILE, T(self).c_str(), nullptr, nullptr, &nested);
  klex_AddOpenCallback(nullptr, nullptr);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested.Message().rfind("Input stack overflow: too many nested includes, macros or aliases", 0), 0u)
      << nested.Message();
  EXPECT_LE(opened.size(), 201u);
}

TEST(KlexScanner, LimitsAreReportedNotOverrun) {
  struct Case {
    const char *name;
    std::string input;
    std::string message;
  } cases[] = {
      {"name", std::string(300, 'a'), "Name longer than 255 characters"},
      {"number", std::string(300, '1'), "Number longer than 255 characters"},
      {"recursive macro", "#define a a b\na", "Input stack overflow: too many nested includes, macros or aliases"},
      {"macro ending in its own name", "#define a b a\na",
       "Input stack overflow: too many nested includes, macros or aliases"},
      {"macro argument", "#define f(x) x\nf(" + std::string(300, 'q') + ")",
       "Macro argument longer than 255 characters"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    Scan(c.input, r);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Function(), "klex_Parse");
    EXPECT_EQ(r.Message().rfind(c.message, 0), 0u) << r.Message();
  }
}

// A failure met while the scanner reads a token (here a macro name too
// long, before the token after it) ends the parse, and the name or string
// read with it is freed. It was kept by nobody: run many times, the heap
// in use grew (the sanitizer build's leak check sees the same; the GCS
// category fuzz corpus holds such a text as macro-name-too-long.cfg).
TEST(KlexScanner, AFailureMetWhileReadingATokenFreesItsText) {
  const std::string tooLong = "#define " + std::string(300, 'm') + "\n";
  for (const std::string &next : {std::string("\"text\""), std::string("name"), std::string("\"unclosed")}) {
    SCOPED_TRACE(next);
    const std::string text = tooLong + next;
    {
      Report r;
      Scan(text, r);
      ASSERT_TRUE(r);
      EXPECT_EQ(r.Message().rfind("Macro name longer than 255 characters", 0), 0u) << r.Message();
    }
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) {
      Report r;
      Scan(text, r);
    }
    EXPECT_LT(mallinfo2().uordblks, before + 2048) << "the heap grew over 200 failed parses";
  }
}

TEST(KlexScanner, CaptureIsOffAtTheStartOfAParseAndRestoredAfter) {
  ScratchFolder folder;
  const std::string file = folder.Write("f.cfg", "a b");
  std::string captured;
  klex_SetCaptureFunc([](int c, void *arg) { *static_cast<std::string *>(arg) += static_cast<char>(c); }, &captured);
  Scan("x");
  const Klex_ScannerOps ops = RecordingOps();
  Report r;
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_FILE, T(file).c_str(), nullptr, nullptr, &r);
  EXPECT_EQ(captured, "");
  klex_SetCaptureFunc(nullptr, nullptr);
}

// ---- File sources read a block at a time ----

constexpr size_t kBlock = size_t{64} * 1024;  // the block a file source reads at once

// The tokens of a parse with the position klex_GetSourceInfo gives after
// each, and the parse's report.
struct Scanned {
  std::string tokens, positions, report;
};

std::string g_positionTrail;

int PositionNext(void *scanner, Klex_Value *v) {
  const int code = RecordingNext(scanner, v);
  int32_t line = 0, column = 0;
  klex_GetSourceInfo(nullptr, &line, &column);
  g_positionTrail += std::to_string(line) + ":" + std::to_string(column) + " ";
  return code;
}

template <class... Options>
Scanned ScanSource(int kind, const std::string &source, Options... options) {
  g_tokens.clear();
  g_positionTrail.clear();
  Klex_ScannerOps ops = *klex_ScannerGet();
  ops.next = PositionNext;
  Report r;
  const TString s = T(source);
  klex_ParseVa(&kTokenTables, nullptr, &ops, kind, s.c_str(), nullptr, nullptr, &r, options..., 0);
  return {Join(g_tokens), g_positionTrail, r ? r.Message() : std::string()};
}

// The same bytes as a file and as a text give the same tokens, positions
// and report.
template <class... Options>
void ExpectFileReadsAsText(const ScratchFolder &folder, const std::string &content, Options... options) {
  const std::string file = folder.Write("f.cfg", content);
  const Scanned asFile = ScanSource(KLEX_SOURCE_FILE, file, options...);
  const Scanned asText = ScanSource(KLEX_SOURCE_TEXT, content, options...);
  EXPECT_EQ(asFile.tokens, asText.tokens);
  EXPECT_EQ(asFile.positions, asText.positions);
  EXPECT_EQ(asFile.report.empty(), asText.report.empty()) << asFile.report << " / " << asText.report;
}

// Blank lines (with a comment now and then) up to offset n.
std::string Filler(size_t n) {
  std::string f;
  while (f.size() + 12 < n) f += f.size() % 7 == 0 ? "  # note\n" : "   \n";
  f.append(n - f.size(), ' ');
  return f;
}

// A token that begins just before the end of the first block, ends in the
// second or right at the border, is read as the same token with the same
// positions as from a text; so are the characters given back after it.
TEST(KlexScanner, TokensAcrossTheBlockBorderOfAFile) {
  struct Case {
    const char *name;
    std::string token;
    std::string expected;  // the token's own tokens
    int option;            // 0 none; 2 dates
  } cases[] = {
      {"name", "MixedName_42", "n:mixedname_42", 0},
      {"keyword", "Between", "BETWEEN", 0},
      {"string with escapes", "\"ab # /* c\\t\\\"d\"", "s:ab # /* c\t\"d", 0},
      {"integer", "1234567", "i1234567", 0},
      {"float with exponent", "12345.678E-02", "f123.45678", 0},
      {"bare exponent", "7e", "f7", 0},
      {"point fraction", ".125", "f0.125", 0},
      {"date", "12/25/2014", "d0.12252014", 2},
      {"fraction given back", "1/2/3/4", "i1 '/' d0.02030004", 2},
      {"division", "6/3", "i6 '/' i3", 0},
      {"two-character operator", ">=", "GE", 0},
      {"operator and blank", "> =", "GT '='", 0},
      {"dash word", "-AbC", "s:-abc", 0},
      {"line comment", "x# c\ny", "n:x n:y", 0},
      {"block comment", "x/* c\n */y", "n:x n:y", 0},
      {"macro line", "\n#define pi 2.5\npi", "f2.5", 0},
  };
  ScratchFolder folder;
  for (const auto &c : cases) {
    for (size_t before = 1; before <= c.token.size() + 1; ++before) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) + " characters before the border");
      const std::string content = Filler(kBlock - before) + c.token + " tail";
      const std::string file = folder.Write("f.cfg", content);
      const Scanned asFile = c.option == 2 ? ScanSource(KLEX_SOURCE_FILE, file, KLEX_OPT_DATES, static_cast<int>(DATE))
                                           : ScanSource(KLEX_SOURCE_FILE, file);
      const Scanned asText = c.option == 2
                                 ? ScanSource(KLEX_SOURCE_TEXT, content, KLEX_OPT_DATES, static_cast<int>(DATE))
                                 : ScanSource(KLEX_SOURCE_TEXT, content);
      EXPECT_EQ(asFile.tokens, c.expected + " n:tail");
      EXPECT_EQ(asFile.tokens, asText.tokens);
      EXPECT_EQ(asFile.positions, asText.positions);
      EXPECT_EQ(asFile.report, "");
    }
  }
}

// A deterministic mix of everything the scanner reads, over several blocks.
std::string TokenSoup(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::string letters = "abcXYZ_019";
  std::string s = "#define kk 42\n";
  while (s.size() < size) {
    switch (pick(14)) {
      case 0: {
        std::string name(1, "aBz"[pick(3)]);
        for (size_t n = pick(40); n > 0; --n) name += letters[pick(letters.size())];
        s += name;
        break;
      }
      case 1: {
        s += '"';
        for (size_t n = pick(60); n > 0; --n) {
          const char c = " a#/*-9\\"[pick(8)];
          s += c;
          if (c == '\\') s += "nt\"x"[pick(4)];
        }
        s += '"';
        break;
      }
      case 2: s += std::to_string(random() % 100000); break;
      case 3: s += std::to_string(random() % 1000) + "." + std::to_string(random() % 100000); break;
      case 4:
        s += std::to_string(random() % 10) + "." + std::to_string(random()) + (pick(2) ? "E-" : "e+") +
             std::to_string(pick(30));
        break;
      case 5: s += pick(2) ? "# comment / * \n" : "/* block\n comment # */"; break;
      case 6: s += ">=><=*(),;+"[pick(11)]; break;
      case 7: s += pick(2) ? "-Dash" : "- 5"; break;
      case 8: s += "\n"; break;
      case 9: s += "\n#define m" + std::to_string(pick(5)) + " " + std::to_string(pick(99)) + "\n"; break;
      case 10: s += pick(2) ? "kk" : "m" + std::to_string(pick(5)); break;
      case 11: s += pick(2) ? "gt" : "BETWEEN"; break;
      case 12: s += std::to_string(pick(9)) + "/" + std::to_string(pick(9)); break;
      default: s += std::string(pick(4), '\t'); break;
    }
    s += " \n\t"[pick(3)];
  }
  return s;
}

TEST(KlexScanner, AFileOfManyBlocksReadsAsTheSameText) {
  ScratchFolder folder;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string soup = TokenSoup(3 * kBlock + 1000, seed);
    ExpectFileReadsAsText(folder, soup);
    ExpectFileReadsAsText(folder, soup, KLEX_OPT_DATES, static_cast<int>(DATE));
    ExpectFileReadsAsText(folder, soup, KLEX_OPT_NEWLINES);
  }
}

// The capture function sees each byte of a file once, in order, from the
// token after the one that switched it on; characters read and given back
// before it was on stay unseen.
std::string g_captured;
size_t g_captureAfter = 0;  // tokens before capture starts

int CaptureSwitchingNext(void *scanner, Klex_Value *v) {
  if (g_tokens.size() == g_captureAfter)
    klex_SetCaptureFunc([](int c, void *) { g_captured += static_cast<char>(c); }, nullptr);
  return RecordingNext(scanner, v);
}

std::string CaptureOf(const std::string &file, size_t after) {
  g_tokens.clear();
  g_captured.clear();
  g_captureAfter = after;
  Klex_ScannerOps ops = *klex_ScannerGet();
  ops.next = CaptureSwitchingNext;
  Report r;
  klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_FILE, T(file).c_str(), nullptr, nullptr, &r);
  return g_captured;
}

TEST(KlexScanner, CaptureSeesEveryByteOfAFileOnce) {
  ScratchFolder folder;
  const std::string soup = TokenSoup(2 * kBlock + 500, 7);
  EXPECT_EQ(CaptureOf(folder.Write("soup.cfg", soup), 0), soup);
  struct Case {
    const char *name;
    std::string content;
    size_t after;
    std::string captured;
  } cases[] = {
      {"after a name", "abc 12 \"s\" def", 1, "12 \"s\" def"},
      {"after a number", "abc 12 \"s\" def", 2, "\"s\" def"},
      {"after a string", "abc 12 \"s\" def", 3, " def"},
      {"after a number ending a block", Filler(kBlock - 3) + "123 x", 1, "x"},
      {"after a name across the border", Filler(kBlock - 2) + "abcd(x", 1, "x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureOf(folder.Write("f.cfg", c.content), c.after), c.captured);
  }
}

TEST(KlexScanner, DebugEchoOfAFileIsTheEchoOfItsText) {
  ScratchFolder folder;
  const std::string soup = TokenSoup(kBlock + 3000, 11);
  const std::string file = folder.Write("soup.cfg", soup);
  std::string echoes[2];
  for (int i = 0; i < 2; ++i) {
    basalt_test::LogRecorder log;
    klex_SetDebug(1);
    ScanSource(i == 0 ? KLEX_SOURCE_FILE : KLEX_SOURCE_TEXT, i == 0 ? file : soup);
    klex_SetDebug(0);
    echoes[i] = log.Joined();
  }
  EXPECT_GT(echoes[0].size(), soup.size() / 2);
  EXPECT_EQ(echoes[0], echoes[1]);
}

// A syntax error far into a file of several blocks names its line.
TEST(KlexScanner, SyntaxErrorPositionAfterALongFile) {
  ScratchFolder folder;
  for (size_t before : {size_t{1}, size_t{40}, size_t{5000}}) {
    SCOPED_TRACE(before);
    std::string content = TokenSoup(2 * kBlock - before, 5);
    const size_t line = 1 + static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
    content += "{ x\n";
    const std::string file = folder.Write("f.cfg", content);
    const Scanned asFile = ScanSource(KLEX_SOURCE_FILE, file);
    const Scanned asText = ScanSource(KLEX_SOURCE_TEXT, content);
    EXPECT_EQ(asFile.report, "There is a problem  on line " + std::to_string(line) + " in file \"" + file +
                                 "\"  at or near \"Unexpected End\"");
    EXPECT_EQ(asText.report, "There is a problem  on line " + std::to_string(line) + "  at or near \"Unexpected End\"");
    EXPECT_EQ(asFile.positions, asText.positions);
  }
}

// The position after a number: a number's characters move the column one
// by one, and a newline that a character class made part of a number moves
// to the next line, from a text and from a file alike.
TEST(KlexScanner, PositionsAfterANumber) {
  ScratchFolder folder;
  const std::string plain = "12 x 3.5e+2 y\n 7";
  for (int kind : {KLEX_SOURCE_TEXT, KLEX_SOURCE_FILE}) {
    SCOPED_TRACE(kind);
    const std::string source = kind == KLEX_SOURCE_TEXT ? plain : folder.Write("n.cfg", plain);
    const Scanned s = ScanSource(kind, source);
    EXPECT_EQ(s.tokens, "i12 n:x f350 n:y i7");
    EXPECT_EQ(s.positions.substr(0, 20), "1:2 1:5 1:7 1:14 2:3");
    // A newline of the digit class inside a number.
    const std::string wrapped = "12\n3 x 4";
    const std::string wrappedSource = kind == KLEX_SOURCE_TEXT ? wrapped : folder.Write("w.cfg", wrapped);
    const Scanned w = ScanSource(kind, wrappedSource, KLEX_OPT_CHAR_CLASS, static_cast<int>('\n'), 0x200);
    EXPECT_EQ(w.positions.substr(0, 11), "1:2 2:4 2:6");
  }
}

// Number values as a correctly rounded conversion of their text gives
// them, from a file and from a text.
std::vector<double> g_values;

int ValueNext(void *scanner, Klex_Value *v) {
  const int code = klex_ScannerGet()->next(scanner, v);
  if (code == INTEGER || code == FLOAT) g_values.push_back(v->number);
  return code;
}

std::vector<double> ValuesOf(int kind, const std::string &source) {
  g_values.clear();
  Klex_ScannerOps ops = *klex_ScannerGet();
  ops.next = ValueNext;
  Report r;
  klex_Parse(&kTokenTables, nullptr, &ops, kind, T(source).c_str(), nullptr, nullptr, &r);
  EXPECT_FALSE(r) << r.Message();
  return g_values;
}

TEST(KlexScanner, NumberValuesAreCorrectlyRounded) {
  std::vector<std::string> texts = {"0",
                                    "9007199254740991",
                                    "9007199254740993",
                                    "0.1",
                                    "0.3",
                                    "2.2250738585072014E-308",
                                    "1.7976931348623157e+308",
                                    "4.9406564584124654E-324",
                                    "123456789012345678901234567890",
                                    "0.0000000000000000000000123",
                                    "1e22",
                                    "1e23",
                                    "3.0e-22",
                                    "8.98846567431158e+307",
                                    "9.9950000000000006E-01",
                                    "-1.0821041362364843E+00",
                                    "2147483647",
                                    "2147483648",
                                    "5.",
                                    ".5e1"};
  std::mt19937_64 random(42);
  for (int i = 0; i < 4000; ++i) {
    std::string t = std::to_string(random() >> (random() % 64));
    if (random() % 2) t.insert(random() % (t.size() + 1), ".");
    if (random() % 2)
      t += std::string(random() % 2 ? "e" : "E") + (random() % 2 ? "-" : "+") + std::to_string(random() % 40);
    texts.push_back(t);
  }
  std::string source;
  std::vector<double> expected;
  for (const std::string &t : texts) {
    source += t + (t.size() % 3 ? " " : "\n");
    const std::string plain = t[0] == '-' ? t.substr(1) : t;
    expected.push_back(std::strtod(plain.c_str(), nullptr));
  }
  ScratchFolder folder;
  const std::string file = folder.Write("n.cfg", source);
  for (int kind : {KLEX_SOURCE_TEXT, KLEX_SOURCE_FILE}) {
    SCOPED_TRACE(kind);
    const std::vector<double> values = ValuesOf(kind, kind == KLEX_SOURCE_FILE ? file : source);
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) {
      uint64_t a, b;
      std::memcpy(&a, &values[i], sizeof a);
      std::memcpy(&b, &expected[i], sizeof b);
      EXPECT_EQ(a, b) << texts[i] << ": " << values[i] << " against " << expected[i];
    }
  }
}

// Every scanner operation the parse calls runs inside the thread-unsafe
// section, every action outside it, and the parse leaves it as it found it.
int g_operationsOutside = 0;

int SectionCheckingNext(void *scanner, Klex_Value *v) {
  if (!kthr_GlobalRecursiveMutexIsLocked()) ++g_operationsOutside;
  return RecordingNext(scanner, v);
}

void SectionCheckingError(void *scanner, const Ktxt_TChar *message, const Klex_Value *v, Kerr_ErrorReport **err) {
  if (!kthr_GlobalRecursiveMutexIsLocked()) ++g_operationsOutside;
  klex_ScannerGet()->error(scanner, message, v, err);
}

TEST(KlexScanner, ScannerOperationsInsideTheSectionActionsOutside) {
  struct Case {
    const char *name;
    std::string input;
    bool error;
  } cases[] = {
      {"names, numbers and strings", "a 1 \"s\" b 2.5 \"t\" >= -x", false},
      {"a syntax error and recovery", "a { b } c", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(kthr_GlobalRecursiveMutexIsLocked());
    g_tokens.clear();
    g_operationsOutside = 0;
    g_actionsInSection = 0;
    Klex_ScannerOps ops = *klex_ScannerGet();
    ops.next = SectionCheckingNext;
    ops.error = SectionCheckingError;
    Report r;
    klex_Parse(&kTokenTables, nullptr, &ops, KLEX_SOURCE_TEXT, T(c.input).c_str(), nullptr, nullptr, &r);
    EXPECT_EQ(static_cast<bool>(r), c.error) << r.Message();
    EXPECT_FALSE(g_tokens.empty());
    EXPECT_EQ(g_operationsOutside, 0);
    EXPECT_EQ(g_actionsInSection, 0);
    EXPECT_FALSE(kthr_GlobalRecursiveMutexIsLocked());
  }
}

}  // namespace
}  // namespace cfg_test
