// The built-in scanner: numbers and dates, names, dash words, keywords and
// two-character operators, strings, comments, macros, aliases, includes and
// the fixed limits. Tokens are recorded by a scanner that forwards to the
// built-in one, under a grammar that accepts any token sequence.
#include "cfg_test_support.h"
#include "klex.h"
#include "tokens.tab.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern const Klex_TokenDefs kTokenDefs;
extern const Klex_ParserTables kTokenTables;

namespace {
const Klex_Keyword kTokenKeywords[] = {{GE, ">="}, {GT, ">"}, {GT, "gt"}, {BETWEEN, "between"}};
}  // namespace

const Klex_TokenDefs kTokenDefs = {INTEGER, FLOAT, NAME, 0, STRING, 4, kTokenKeywords};

// Rules 5 and 6 take a name and a string, whose text the action owns.
int TokenAction(const Klex_ParserTables *, void *, int rule, Klex_Value *top, Klex_Value *, void **result,
                Kerr_ErrorReport **) {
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
  klex_ParseVa(&kTokenTables, nullptr, &ops, KLEX_SOURCE_TEXT, source.c_str(), nullptr, nullptr, &r, options...,
               0);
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
    if (c.option == 2)
      EXPECT_EQ(Scan(c.input, KLEX_OPT_DATES, static_cast<int>(DATE)), c.tokens);
    else if (c.option)
      EXPECT_EQ(Scan(c.input, c.option), c.tokens);
    else
      EXPECT_EQ(Scan(c.input), c.tokens);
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
  klex_AddOpenCallback([](const Ktxt_TChar *name, void *arg) {
    static_cast<std::vector<std::string> *>(arg)->push_back(Narrow(name));
  }, &opened);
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

TEST(KlexScanner, LimitsAreReportedNotOverrun) {
  struct Case {
    const char *name;
    std::string input;
    std::string message;
  } cases[] = {
      {"name", std::string(300, 'a'), "Name longer than 255 characters"},
      {"number", std::string(300, '1'), "Number longer than 255 characters"},
      {"recursive macro", "#define a a b\na", "Input stack overflow: too many nested includes, macros or aliases"},
      {"macro ending in its own name", "#define a b a\na", "Input stack overflow: too many nested includes, macros or aliases"},
      {"macro argument", "#define f(x) x\nf(" + std::string(300, 'q') + ")", "Macro argument longer than 255 characters"},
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

}  // namespace
}  // namespace cfg_test
