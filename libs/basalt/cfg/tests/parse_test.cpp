// The table-driven parser over a small calculator grammar: results,
// action errors and aborts, error recovery, positions in reports (with the
// chain of included files) and the stack limit.
#include "calc.tab.h"
#include "cfg_test_support.h"
#include "klex.h"

#include <map>
#include <thread>
#include <vector>

namespace {

// The state of one calculator run. Tests own it and pass it to the parser as the user pointer;
// CalcAction fills variables and printed, and CalcFinish counts its calls in finished.
struct Calc {
  std::map<std::string, double> variables;
  std::vector<std::string> printed;
  int finished = 0;
};

const Klex_Keyword kCalcKeywords[] = {{PRINT, "print"}, {FAIL, "fail"}, {STOP, "stop"}, {GE, ">="}, {GT, ">"}};

// Makes an independent copy, so the scanner's text can be freed right after the call.
std::string Text(const Ktxt_TChar *t) { return basalt_test::Narrow(t); }

}  // namespace

// A const object at namespace scope has internal linkage by default. Declaring it extern first
// lets other translation units refer to it.
extern const Klex_TokenDefs kCalcTokens;
// The 5 is the number of entries in kCalcKeywords and has to change with that table.
const Klex_TokenDefs kCalcTokens = {INTEGER, FLOAT, NAME, 0, STRING, 5, kCalcKeywords};

// The argument is used as the user pointer unchanged, so no Calc is allocated here and CalcFinish
// has nothing to free.
void *CalcInit(void *argument) { return argument; }
void CalcFinish(void *user) { static_cast<Calc *>(user)->finished++; }

// Rules: 1 program: empty; 2 program statement; 3 NAME '=' expr ';';
// 4 PRINT expr ';'; 5 PRINT STRING ';'; 6 FAIL ';'; 7 STOP ';'; 8 error ';';
// 9-12 expr + - * / expr; 13 ( expr ); 14 INTEGER; 15 FLOAT; 16 NAME.
int CalcAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
               Kerr_ErrorReport **report) {
  Calc &calc = *static_cast<Calc *>(user);
  // top is the last symbol of the rule's right side and earlier ones have negative indexes. For "x
  // = 5;" top[-3] is the name, top[-1] the value 5 and top[0] the ';'.
  switch (rule) {
    // The empty program is reduced before the first statement, so the result is already set when a
    // later statement fails and the parser recovers.
    case 1: *result = user; break;
    case 3:
      calc.variables[Text(top[-3].text)] = top[-1].number;
      // The action owns the text of names and strings and must free it once it has been copied.
      kmsc_HeapFree(top[-3].text);
      break;
    // The cast drops the fraction, so 5.0 is recorded as "5".
    case 4: calc.printed.push_back(std::to_string(static_cast<long long>(top[-1].number))); break;
    case 5:
      calc.printed.push_back(Text(top[-1].text));
      kmsc_HeapFree(top[-1].text);
      break;
    case 6:
      if (calc.variables.count("quiet")) return KLEX_ERROR;  // an error without a report
      *report = kerr_CreateErrorReport(KTXT_T("CalcAction"), 7, 2, nullptr, KTXT_T("refused"));
      return KLEX_ERROR;
    // An abort ends the whole parse without recovery, and klex_Parse then returns null.
    case 7: return KLEX_ABORT;
    case 9: lhs->number = top[-2].number + top[0].number; break;
    case 10: lhs->number = top[-2].number - top[0].number; break;
    case 11: lhs->number = top[-2].number * top[0].number; break;
    case 12: lhs->number = top[-2].number / top[0].number; break;
    case 13: lhs->number = top[-1].number; break;
    case 16: {
      const std::string name = Text(top[0].text);
      // Freed before the lookup, so the error return below does not leak it; the message uses the
      // copy in name.
      kmsc_HeapFree(top[0].text);
      if (!calc.variables.count(name)) {
        *report = kerr_CreateErrorReport(KTXT_T("CalcAction"), 16, 2, nullptr, KTXT_T("%hs is not set"), name.c_str());
        return KLEX_ERROR;
      }
      lhs->number = calc.variables[name];
      break;
    }
    // Rules 14 and 15 need no code because lhs already holds the token's value.
    default: break;
  }
  return 0;
}

extern const Klex_ParserTables kCalcTables;

namespace cfg_test {
namespace {

// Parses text with calc as the user pointer. The result is &calc when the parse reaches its end,
// even after recovered errors, and null when it was aborted or overflowed the stack.
void *RunText(Calc &calc, const std::string &text, Report &r) {
  return klex_Parse(&kCalcTables, &calc, klex_ScannerGet(), KLEX_SOURCE_TEXT, T(text).c_str(), nullptr, nullptr, &r);
}

TEST(KlexParse, EvaluatesAndReturnsTheActionsResult) {
  Calc calc;
  Report r;
  // x = 2 + 12 = 14 and y = (14 - 4) / 2 = 5, so both precedence and parentheses affect the
  // printed value.
  EXPECT_EQ(RunText(calc, "x = 2 + 3 * 4; y = (x - 4) / 2; print y; print \"done\";", r), &calc);
  EXPECT_FALSE(r) << r.Message();
  EXPECT_EQ(calc.printed, (std::vector<std::string>{"5", "done"}));
  EXPECT_EQ(calc.finished, 1);
}

TEST(KlexParse, ErrorsAreReportedAtOrNearAndTheParseRecovers) {
  struct Case {
    const char *name;
    std::string input;
    std::string message;  // the head report's message
    int32_t number;
    std::string cause;  // the action's report, if any
  } cases[] = {
      {"syntax", "x = 1 w; print 1;", "There is a problem  on line 1  at or near \"w\"", 1155, ""},
      {"single character", "x = ; print 1;", "There is a problem  on line 1  at or near \"Unexpected End\"", 1155, ""},
      {"action report", "\nfail;; print 1;", "refused on line 2  at or near \"Unexpected End\"", 1155, "refused"},
      {"action without report", "quiet = 1; fail;; print 1;",
       "There is a problem  on line 1  at or near \"Unexpected End\"", 1155, ""},
      {"keyword", "print >= 1; print 1;", "There is a problem  on line 1  at or near \">=\"", 1155, ""},
      {"number", "print 1 2.5; print 1;", "There is a problem  on line 1  at or near \"2.500000\"", 1155, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Calc calc;
    Report r;
    EXPECT_EQ(RunText(calc, c.input, r), &calc);  // recovered at ';'
    // A single "1" shows that the faulty statement printed nothing and the one after it ran. The
    // inputs with "fail;;" need the second ';' because the first is already consumed by rule 6
    // when its action fails.
    EXPECT_EQ(calc.printed, std::vector<std::string>{"1"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Function(), "klex_Parse");
    EXPECT_EQ(r.Message(), c.message);
    EXPECT_EQ(r.chain->number, c.number);
    // Where no action made a report, the text one link down is expected to be empty.
    EXPECT_EQ(r.Message(1), c.cause);
  }
}

TEST(KlexParse, AbortAndStackOverflowReturnNothing) {
  Calc calc;
  Report r;
  EXPECT_EQ(RunText(calc, "print 1; stop; print 2;", r), nullptr);
  EXPECT_EQ(calc.printed, std::vector<std::string>{"1"});
  // The finish function runs once for an aborted parse too.
  EXPECT_EQ(calc.finished, 1);

  // Each '(' stays on the parser stack until its ')' arrives, so 1200 of them exceed the limit
  // while the 300 below still fit.
  EXPECT_EQ(RunText(calc, "print " + std::string(1200, '(') + "1" + std::string(1200, ')') + ";", r), nullptr);
  EXPECT_EQ(r.Message().rfind("parser stack overflow", 0), 0u) << r.Message();
  Calc deep;  // below the limit the same nesting parses
  EXPECT_EQ(RunText(deep, "print " + std::string(300, '(') + "7" + std::string(300, ')') + ";", r), &deep);
  EXPECT_EQ(deep.printed, std::vector<std::string>{"7"});
}

TEST(KlexParse, PositionNamesTheIncludeChain) {
  ScratchFolder folder;
  const std::string inc = folder.Write("inc.cfg", "a = 1;\nb = 2;\nc = 3 w;\n");
  const std::string main = folder.Write("main.cfg", "x = 1;\n\n\n\n\n\n@\"" + inc + "\"\nprint b;\n");
  Calc calc;
  Report r;
  EXPECT_EQ(klex_Parse(&kCalcTables, &calc, klex_ScannerGet(), KLEX_SOURCE_FILE, T(main).c_str(), nullptr, nullptr, &r),
            &calc);
  EXPECT_EQ(r.Message(), "There is a problem  on line 3 in file \"" + inc + "\" \nWhich was loaded by file " + main +
                             ", line 7 at or near \"w\"");
  const Ktxt_TChar *name = nullptr;
  // After the parse the source name is that of the outermost file, not the included one. Line and
  // column are not asked for.
  klex_GetSourceInfo(&name, nullptr, nullptr);
  EXPECT_EQ(Narrow(name), main);
}

TEST(KlexParse, MissingFileLeavesAnEmptyParse) {
  Calc calc;
  Report r;
  // The recorder has to exist before the parse, since the failed open is looked for in the log.
  basalt_test::LogRecorder log;
  EXPECT_EQ(klex_Parse(&kCalcTables, &calc, klex_ScannerGet(), KLEX_SOURCE_FILE, T("/no/such/file.cfg").c_str(),
                       nullptr, nullptr, &r),
            &calc);
  EXPECT_NE(log.Joined().find("Error opening file [/no/such/file.cfg] for input!"), std::string::npos);
}

TEST(KlexParse, ThreadsParseAtTheSameTime) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  // Sized in advance, so each thread writes only its own element and no lock is needed.
  std::vector<std::vector<std::string>> printed(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([i, &printed] {
      Calc calc;
      Report r;
      // The same calc serves all 20 parses, so its printed list grows by one entry each time;
      // thread 3 ends with twenty times "30".
      for (int k = 0; k < 20; ++k) RunText(calc, "x = " + std::to_string(i) + "; print x * 10;", r);
      printed[i] = calc.printed;
    });
  // All threads must be joined before printed is read.
  for (auto &t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(printed[i], std::vector<std::string>(20, std::to_string(i * 10)));
}

}  // namespace
}  // namespace cfg_test
