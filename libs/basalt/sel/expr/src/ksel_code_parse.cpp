// The compiler of selection criteria: the grammar's actions generate the
// stack code while the shared table-driven parser reads the criterion.
//
// Every expression value on the parser's stack carries its type (0 string,
// 1 number) in its code. The compiler follows the depth of both stacks
// word by word and keeps the deepest, which the evaluator allocates. Once a
// generator has recorded an error every later one does nothing; the parse
// then ends with NULL and that report.
//
// A CONDITIONAL is two jump chains: the pending "jmp false" of the last
// case's condition and the "jmp" words that end every case's value. A chain
// is threaded through the operand bits of its waiting words (link + 1, 0
// ends it); patching replaces each link by the target. Conditionals nest:
// the chains of an enclosing one are saved while an inner one is read.
#include "kcvt.h"
#include "kfga_polynomial.h"
#include "kgda_types.h"
#include "klex.h"
#include "kmsc.h"
#include "ksel_code.h"
#include "ksel_code_ops.h"
#include "kstr.h"
#include "ktim.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;
using namespace ksel_internal;

namespace {

// Turns the text of a criterion into a heap-allocated ksel_Code in a single pass. ksel_CodeParse
// starts the table-driven parser, whose rule numbers reach KselCriteriaAction; operands are
// reduced before their operator, so emitting a word at each reduction gives postfix code without a
// syntax tree. The actions pass value types, numbers and row addressing along in the parser's
// value stack, while words, constants, formats and stack depths gather in one Local_Data. At the
// start symbol Finish copies these into the final code, and free_Local_Data hands code and report
// back through ParseArguments before the context is deleted.
enum Token : int32_t {
  NAME = 258,
  STRING,
  NUMBER,
  INTEGER,
  FLOAT,
  MMDDYY,
  ABS,
  ACOS,
  AND,
  ASIN,
  ATAN,
  BETWEEN,
  CONDITIONAL,
  CONTAINS,
  DD,
  GT,
  GE,
  LT,
  LE,
  EQ,
  NE,
  NOT,
  OR,
  INT,
  MOD,
  POWER,
  NEGPOW,
  KSEL_CODE_MAX,
  KSEL_CODE_MIN,
  EVEN,
  ODD,
  ROW,
  FORMAT,
  SIN,
  COS,
  TAN,
  LN,
  LOG,
  SQRT,
  CONVERT,
  TO,
  PI,
  NORTH,
  SOUTH,
  EAST,
  WEST,
  KSEL_TRUE,
  KSEL_FALSE,
  KSEL_DEFAULT,
  LOGICAL,
  BOOLEAN,
  UPPERCASE,
  LOWERCASE,
  JAN,
  FEB,
  MAR,
  APR,
  MAY,
  JUN,
  JUL,
  AUG,
  SEP,
  OCT,
  NOV,
  DEC,
  AM,
  PM,
  BEFORE_BRACKET,
  AFTER_BRACKET,
  UMINUS,
  UPLUS
};
// Catches a token that was added or dropped, but not two that changed places: the total stays the
// same then.
static_assert(UPLUS == 328, "token codes run from 258 to 328");

// Several spellings may lead to one token. "may" stands here once, since the full and the short
// name of that month are the same word. MMDDYY has no spelling because ksel_CodeParse names it to
// the scanner as a parse option; UMINUS and UPLUS have none either.
const Klex_Keyword kKeywords[] = {
    {ABS, "abs"},
    {ACOS, "acos"},
    {AND, "and"},
    {AND, "&&"},
    {ASIN, "asin"},
    {ATAN, "atan"},
    {BETWEEN, "between"},
    {CONDITIONAL, "conditional"},
    {CONTAINS, "contains"},
    {DD, "dd"},
    {GT, "gt"},
    {GT, ">"},
    {GE, "ge"},
    {GE, ">="},
    {LT, "lt"},
    {LT, "<"},
    {LE, "le"},
    {LE, "<="},
    {EQ, "eq"},
    {EQ, "=="},
    {NE, "ne"},
    {NE, "!="},
    {NE, "<>"},
    {NOT, "not"},
    {NOT, "!"},
    {OR, "or"},
    {OR, "||"},
    {INT, "int"},
    {MOD, "mod"},
    {POWER, "**"},
    {POWER, "^"},
    {NEGPOW, "^="},
    {KSEL_CODE_MAX, "max"},
    {KSEL_CODE_MIN, "min"},
    {EVEN, "even"},
    {ODD, "odd"},
    {ROW, "row"},
    {FORMAT, "format"},
    {SIN, "sin"},
    {COS, "cos"},
    {TAN, "tan"},
    {LN, "ln"},
    {LOG, "log"},
    {SQRT, "sqrt"},
    {CONVERT, "convert"},
    {CONVERT, "cvt"},
    {TO, "to"},
    {PI, "pi"},
    {NORTH, "north"},
    {NORTH, "n"},
    {SOUTH, "south"},
    {SOUTH, "s"},
    {EAST, "east"},
    {EAST, "e"},
    {WEST, "west"},
    {WEST, "w"},
    {KSEL_TRUE, "true"},
    {KSEL_FALSE, "false"},
    {KSEL_DEFAULT, "default"},
    {LOGICAL, "logical"},
    {BOOLEAN, "boolean"},
    {UPPERCASE, "uppercase"},
    {LOWERCASE, "lowercase"},
    {JAN, "january"},
    {FEB, "february"},
    {MAR, "march"},
    {APR, "april"},
    {MAY, "may"},
    {JUN, "june"},
    {JUL, "july"},
    {AUG, "august"},
    {SEP, "september"},
    {OCT, "october"},
    {NOV, "november"},
    {DEC, "december"},
    {JAN, "jan"},
    {FEB, "feb"},
    {MAR, "mar"},
    {APR, "apr"},
    {JUN, "jun"},
    {JUL, "jul"},
    {AUG, "aug"},
    {SEP, "sep"},
    {OCT, "oct"},
    {NOV, "nov"},
    {DEC, "dec"},
    {AM, "am"},
    {PM, "pm"},
    {BEFORE_BRACKET, "[-"},
    {AFTER_BRACKET, "[+"},
};

// The grammar's rules, counted from 1 in the order of ksel_criteria.y.
enum Rule {
  // KselCriteriaAction receives these numbers from the parser, so a rule inserted in the grammar
  // must be inserted here at the same place. The twelve months must also stay consecutive, as
  // their action computes with the distance from kJan.
  kCriteriaE = 1,
  kCriteriaC,
  kCriteriaError,
  kDollarName,
  kDollarString,
  kNameRef,
  kString,
  kTime,
  kDate,
  kInteger,
  kFloat,
  kIntegerUnit,
  kFloatUnit,
  kPi,
  kAddE,
  kSubtractE,
  kMultiplyE,
  kDivideE,
  kPowerE,
  kNegPowerE,
  kIntF,
  kAbsF,
  kSinF,
  kCosF,
  kTanF,
  kAsinF,
  kAcosF,
  kAtanF,
  kLnF,
  kLogF,
  kSqrtF,
  kModF,
  kDdF,
  kMaxF,
  kMinF,
  kFormatWith,
  kUppercaseF,
  kLowercaseF,
  kFormatGeneral,
  kConvertF,
  kConditional,
  kRowE,
  kRowCallE,
  kUnaryPlus,
  kUnaryMinus,
  kParenE,
  kCondOpen,
  kCasesOne,
  kCasesMore,
  kCase,
  kCaseOpen,
  kCaseTest,
  kTrue,
  kFalse,
  kDefault,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kContainsC,
  kAndC,
  kOrC,
  kBetweenC,
  kEvenC,
  kOddC,
  kNotC,
  kLogicalC,
  kBooleanC,
  kParenC,
  kRefNone,
  kRefBefore,
  kRefAfter,
  kRefAbsolute,
  kUnitName,
  kUnitNameName,
  kUnitNameToName,
  kNumberInteger,
  kNumberFloat,
  kNorth,
  kSouth,
  kEast,
  kWest,
  kNoDirection,
  kDirection,
  kTimeDirection,
  kTimeColon,
  kTimeTwo,
  kTimeColonColon,
  kTimeThree,
  kJan,
  kFeb,
  kMar,
  kApr,
  kMay,
  kJun,
  kJul,
  kAug,
  kSep,
  kOct,
  kNov,
  kDec,
  kClockNone,
  kClock,
  kClockAm,
  kClockPm,
  kDateComma,
  kDateMonthDayYear,
  kDateDayMonthYear,
  kDateToken
};
// Guards the number of rules only; a changed order passes this check and would run the wrong
// actions.
static_assert(kDateToken == 111, "one enumerator per grammar rule");

constexpr int32_t kStringType = KSEL_RESULT_STRING;
constexpr int32_t kNumberType = KSEL_RESULT_NUMBER;

// What ksel_CodeParse hands to the parse and gets back.
struct ParseArguments {
  Kdlm_List *columns = nullptr;
  Kerr_ErrorReport *report = nullptr;  // a generator's error
  ksel_Code *code = nullptr;           // the code made when the criterion was reduced
  bool failed = false;                 // a syntax error was met
};

// A conditional's saved state: the enclosing chains, and its own value
// type and the stack depths its cases start from.
struct SavedChains {
  // The two chains belong to the enclosing conditional and are put back when the inner one ends.
  int32_t falseChain;
  int32_t endChain;
  // -1 until the first case's value has been read; after that, the type the values of later cases
  // must have.
  int32_t type;
  // Depths at the opening of the conditional. Only one case runs for a row, so each case is
  // counted from here again.
  int32_t stringDepth;
  int32_t numberDepth;
};

// The compile context: made when the parse starts, freed when it ends.
struct Local_Data {
  ParseArguments *arguments = nullptr;
  Kerr_ErrorReport *err = nullptr;
  Kdlm_List *columns = nullptr;
  // -1 is the empty chain; otherwise the index of the jump that was added last.
  int32_t falseChain = -1;
  int32_t endChain = -1;
  std::vector<SavedChains> saved;
  std::vector<TString> strings;
  std::vector<double> numbers;
  std::vector<uint32_t> words;
  std::vector<_Kstr_XLFormat *> formats;
  // The code made when the start symbol was reduced. A default reduction
  // may make it before the parser sees that more text follows, so it stays
  // here until the parse is over.
  ksel_Code *built = nullptr;
  // Depths reached by the code so far. The maxima below only grow and become the stack sizes of
  // the finished code.
  int32_t stringDepth = 0, numberDepth = 0;
  int32_t stringMax = 0, numberMax = 0;
  bool failed = false;  // a syntax error: no code comes out

  // Formats still listed here were not taken over by a code, since Finish empties the list when it
  // hands them on. The built code is not freed here; free_Local_Data deals with it first.
  ~Local_Data() {
    for (_Kstr_XLFormat *f : formats) kstr_XLFormatFree(f);
    kerr_DeleteErrorReportEx(&err);
  }
};

Local_Data *alloc_Local_Data(void *argument) {
  auto *ld = new Local_Data;
  ld->arguments = static_cast<ParseArguments *>(argument);
  ld->columns = ld->arguments ? ld->arguments->columns : nullptr;
  // Room to start with, not a limit: deeper nesting makes the vector grow.
  ld->saved.reserve(512);
  return ld;
}

// Moves report and code out to ParseArguments and clears the local pointers, so the clean-up below
// does not free what the caller now holds. Without arguments nobody could take them, and both are
// freed here.
void free_Local_Data(Local_Data *ld) {
  if (!ld) return;
  if (ld->arguments) {
    ld->arguments->report = ld->err;
    ld->err = nullptr;
    ld->arguments->code = ld->built;
    ld->built = nullptr;
    ld->arguments->failed = ld->failed;
  }
  ksel_CodeDelete(ld->built, nullptr);
  delete ld;
}

// ---- Errors ----

void Record(Local_Data &ld, Kerr_ErrorReport *report) {
  // Takes over the report in both cases. The first error stays because later ones are often only
  // its consequences; a later report is deleted at once so that it does not leak.
  if (ld.err) {
    kerr_DeleteErrorReportEx(&report);
    return;
  }
  ld.err = report;
}

// Builds a report from a printf-like format and records it. The number tells apart the failures
// reported under one source name.
void Fail(Local_Data &ld, const T *source, int32_t number, Kerr_ErrorReport *cause, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Record(ld, kerr_CreateErrorReportV(source, number, 2, cause, format, args));
  va_end(args);
}

// Once this is true, types on the parser's stack may be -1 and depths may no longer match the
// words. Generators therefore ask it before they look at their operands, which also keeps a -1
// from causing a second, misleading type error.
bool Off(const Local_Data &ld) { return ld.err != nullptr || ld.failed; }

// ---- Code words ----

void Depth(Local_Data &ld, int32_t strings, int32_t numbers) {
  // Negative arguments are pops. For three operands pushed one after the other and then joined by
  // two binary operators the depth runs 1, 2, 3, 2, 1, and the maximum stays 3.
  ld.stringDepth += strings;
  ld.numberDepth += numbers;
  ld.stringMax = std::max(ld.stringMax, ld.stringDepth);
  ld.numberMax = std::max(ld.numberMax, ld.numberDepth);
}

// How each opcode changes the depths of the string and number stacks.
void StackEffect(uint32_t op, int32_t *strings, int32_t *numbers) {
  *strings = 0;
  *numbers = 0;
  // The values are net effects: an addition pops two numbers and pushes one, hence -1; kBetween
  // pops three and pushes one, hence -2. Operations that move between the stacks, such as a string
  // comparison, touch both. The three column pushes fall to the default and count as zero here,
  // because GenVarOrStrRef does their counting itself.
  switch (op) {
    case kPushStringConstant: *strings = 1; break;
    case kPushNumberConstant:
    case kRow: *numbers = 1; break;
    case kJumpFalse:
    case kJumpTrue:
    case kAdd:
    case kSubtract:
    case kMultiply:
    case kDivide:
    case kAnd:
    case kOr:
    case kGreater:
    case kLess:
    case kGreaterEqual:
    case kLessEqual:
    case kEqual:
    case kNotEqual:
    case kMod:
    case kMax:
    case kMin:
    case kPower:
    case kNegPower: *numbers = -1; break;
    case kStringEqual:
    case kStringNotEqual:
    case kContains:
      *strings = -2;
      *numbers = 1;
      break;
    case kBetween:
    case kDd: *numbers = -2; break;
    case kStringBetween:
      *strings = -3;
      *numbers = 1;
      break;
    case kFormat:
      *strings = 1;
      *numbers = -1;
      break;
    case kConcat: *strings = -1; break;
    default: break;  // the single-operand operations and jmp
  }
}

// Appends one word and keeps the depths in step. Returns false when nothing was appended, either
// because of an earlier error or because a limit was reached.
bool Emit(Local_Data &ld, uint32_t op, uint32_t operand = 0) {
  if (Off(ld)) return false;
  // Keeping the word count below the limit also protects the jumps: a target can be one past the
  // last word and a chain link stores index + 1, and both must still fit into 24 bits.
  if (operand >= kOperandLimit || ld.words.size() + 1 >= kOperandLimit) {
    Fail(ld, KTXT_T("ksel_CodeParse"), 1, nullptr, KTXT_T("The criterion is too large"));
    return false;
  }
  int32_t s, n;
  StackEffect(op, &s, &n);
  // Pops before pushes, so that the deepest point is right.
  if (s < 0) Depth(ld, s, 0);
  // With kFormat, for example, the number leaves its stack before the string arrives on the other.
  if (n < 0) Depth(ld, 0, n);
  if (s > 0) Depth(ld, s, 0);
  if (n > 0) Depth(ld, 0, n);
  ld.words.push_back(Word(op, operand));
  return true;
}

// The index the next word will get, and so the target for a jump that is to land on whatever is
// emitted next.
int32_t Here(const Local_Data &ld) { return static_cast<int32_t>(ld.words.size()); }

// The operand is the position in the constant table. Equal values are not merged, so a number
// written twice takes two entries.
void PushNumber(Local_Data &ld, double value) {
  if (Off(ld)) return;
  ld.numbers.push_back(value);
  Emit(ld, kPushNumberConstant, static_cast<uint32_t>(ld.numbers.size() - 1));
}

// Copies the text, so the caller may free its own afterwards. A null text becomes the empty
// string.
void PushString(Local_Data &ld, const T *text) {
  if (Off(ld)) return;
  ld.strings.emplace_back(text ? text : KTXT_T(""));
  Emit(ld, kPushStringConstant, static_cast<uint32_t>(ld.strings.size() - 1));
}

// Adds a jump to a chain; the chain's head is the new word.
void EmitLinked(Local_Data &ld, uint32_t op, int32_t *chain) {
  // The old head goes into the operand as index + 1, so that 0 can mean the end. With jumps at
  // words 4 and 9, word 4 gets operand 0 and becomes the head; word 9 gets operand 5 and becomes
  // the head after it.
  if (Off(ld)) return;
  if (Emit(ld, op, static_cast<uint32_t>(*chain + 1))) *chain = Here(ld) - 1;
}

// Walks from the newest jump to the oldest. For jumps at 4 and 9 it starts at 9, whose operand 5
// leads to 4, whose operand 0 gives -1 and ends the loop. An empty chain changes nothing, and the
// chain is empty afterwards, ready for the next case.
void Patch(Local_Data &ld, int32_t *chain, int32_t target) {
  if (Off(ld)) return;
  for (int32_t at = *chain; at >= 0 && at < Here(ld);) {
    const uint32_t word = ld.words[static_cast<size_t>(at)];
    // The link has to be taken from the word before the target overwrites it, since both use the
    // same bits.
    const int32_t next = static_cast<int32_t>(word >> kOperandShift) - 1;
    ld.words[static_cast<size_t>(at)] = Word(word & 0xFF, static_cast<uint32_t>(target));
    at = next;
  }
  *chain = -1;
}

// ---- Generators ----

TString OpText(uint32_t op) {
  // Copies character by character, which widens the plain ASCII names where T is wider than char.
  const char *name = OpName(op);
  return TString(name, name + std::strlen(name));
}

// A binary operator over two operands of the types a and c; the type of the
// result, or -1 after an error.
int32_t GenBinOp(Local_Data &ld, uint32_t op, int32_t a, int32_t c) {
  // Both operands are already on the stacks when this runs, so only the operator word is missing.
  // The type check at compile time is what lets the evaluator work with two separate stacks and no
  // type tags.
  if (Off(ld)) return -1;
  const TString name = OpText(op);
  if (a != c) {
    Fail(ld, KTXT_T("GenBinOp"), 1, nullptr, KTXT_T("Operands of \"%s\" must be of same type."), name.c_str());
    return -1;
  }
  if (a == kNumberType) {
    // Has to be caught here because every other operator passed in is valid for two numbers and
    // goes out unchanged.
    if (op == kContains) {
      Fail(ld, KTXT_T("GenBinOp"), 3, nullptr, KTXT_T("\"%s\" is not valid for numbers."), name.c_str());
      return -1;
    }
    Emit(ld, op);
    return kNumberType;
  }
  // The same operator needs another opcode for strings: + becomes kConcat, while == and != become
  // the string comparisons. Comparing gives a number, so the result type differs from that of the
  // operands. Order comparisons such as < end in the error.
  switch (op) {
    case kAdd: Emit(ld, kConcat); return kStringType;
    case kEqual: Emit(ld, kStringEqual); return kNumberType;
    case kNotEqual: Emit(ld, kStringNotEqual); return kNumberType;
    case kContains: Emit(ld, kContains); return kNumberType;
    default:
      Fail(ld, KTXT_T("GenBinOp"), 2, nullptr, KTXT_T("\"%s\" is not valid for strings."), name.c_str());
      return -1;
  }
}

// A function of one or more operands, all of the type the function takes.
int32_t GenUnOp(Local_Data &ld, uint32_t op, std::initializer_list<int32_t> types, const char *name = nullptr) {
  // Covers the functions of one, two and three operands alike, because their operands share one
  // type. Passing kHalt asks for the type check alone: logical() and boolean() leave their operand
  // on the stack as it is. They pass a name because OpText would call them "halt" in the message.
  if (Off(ld)) return -1;
  const bool onStrings = op == kUppercase || op == kLowercase;
  const int32_t wanted = onStrings ? kStringType : kNumberType;
  for (int32_t t : types) {
    if (t == wanted) continue;
    const TString text = name ? TString(name, name + std::strlen(name)) : OpText(op);
    Fail(ld, KTXT_T("GenUnOp"), 1, nullptr,
         onStrings ? KTXT_T("Function %s cannot be applied to numbers")
                   : KTXT_T("Function %s cannot be applied to strings"),
         text.c_str());
    return -1;
  }
  if (op != kHalt) Emit(ld, op);
  return wanted;
}

int32_t GenBetween(Local_Data &ld, int32_t v, int32_t l, int32_t h) {
  // The three types are those of the tested value and the two bounds. Since they are equal,
  // looking at one of them is enough to choose the opcode. The result is a number for strings too.
  if (Off(ld)) return -1;
  if (v != l || v != h) {
    Fail(ld, KTXT_T("GenBetween"), 1, nullptr, KTXT_T("Operands of BETWEEN must be of the same type."));
    return -1;
  }
  Emit(ld, v == kNumberType ? kBetween : kStringBetween);
  return kNumberType;
}

int32_t GenFormatOp(Local_Data &ld, const T *text, int32_t type) {
  // Turns the number on the stack into text. The type is checked before the format is created, so
  // that the early return has nothing to free.
  if (Off(ld)) return -1;
  if (type != kNumberType) {
    Fail(ld, KTXT_T("GenFormatOp"), 1, nullptr, KTXT_T("Cannot Reformat String Values"));
    return -1;
  }
  Kerr_ErrorReport *cause = nullptr;
  _Kstr_XLFormat *format = kstr_XLFormatCreate(text, nullptr, &cause);
  if (!format) {
    Fail(ld, KTXT_T("GenFormatOp"), 2, cause, KTXT_T("Invalid Format Control String \"%s\""), text);
    return -1;
  }
  // A report may have been filled in although a format came back; it is dropped because the
  // criterion goes on.
  kerr_DeleteErrorReportEx(&cause);
  // From here the context owns the format, and the destructor frees it if no code takes it over.
  ld.formats.push_back(format);
  Emit(ld, kFormat, static_cast<uint32_t>(ld.formats.size() - 1));
  return kStringType;
}

// A column name as UTF-16 without its blanks and tabs.
std::u16string NameForMatching(const T *name) {
  // Only blanks and tabs go, also those inside the name, so "Net Area" and "NetArea" match. Other
  // white space is kept.
  TString kept;
  for (const T *p = name; *p; ++p)
    if (*p != ' ' && *p != '\t') kept += *p;
  return ktxt::widen(kept);
}

// Blanks and tabs ignored and case folded over all of Unicode, the same in
// both builds: the scanner has lower-cased a plain name, any letter
// included, and a column's name keeps its case.
bool SameColumnName(const T *a, const T *b) {
  const std::u16string x = NameForMatching(a), y = NameForMatching(b);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t order =
      u_strCaseCompare(reinterpret_cast<const UChar *>(x.data()), int32_t(x.size()),
                       reinterpret_cast<const UChar *>(y.data()), int32_t(y.size()), U_FOLD_CASE_DEFAULT, &status);
  // If ICU reports a failure the names still match when they are equal without folding.
  return U_SUCCESS(status) ? order == 0 : x == y;
}

// A column reference (or, for a plain name of no column, a string
// constant). mode: the ref's row addressing, 0 without a ref.
int32_t GenVarOrStrRef(Local_Data &ld, const T *name, bool exact, bool plain, int32_t mode) {
  // Searches the columns in list order, and the first match wins. An exact reference compares the
  // names as they are; the others go through SameColumnName.
  if (Off(ld)) return -1;
  // Without a list there are no columns, and plain names then all become string constants.
  const int32_t count = ld.columns ? kdlm_CountList(ld.columns, nullptr) : 0;
  for (int32_t i = 0; i < count; ++i) {
    // The list holds pointers, so the address of an element is a pointer to a pointer.
    auto *cell = static_cast<Ksel_Column **>(kdlm_GetAddr(ld.columns, i, nullptr));
    Ksel_Column *column = cell ? *cell : nullptr;
    if (!column || !column->name || !name) continue;
    if (exact ? ktxt_Text_strcmp(column->name, name) != 0 : !SameColumnName(column->name, name)) continue;
    if (static_cast<uint32_t>(i) > kColumnMask) break;  // beyond what a code word can address
    // Set as soon as the reference is compiled, so the mark is there even if the rest of the
    // criterion turns out to be wrong.
    column->used = 1;
    // An integer column counts as a number here although its cells are read as text; the separate
    // opcode tells the evaluator to convert them. Types other than string and integer are pushed
    // as doubles.
    const uint32_t op = column->type == KSEL_COLUMN_STRING    ? kPushString
                        : column->type == KSEL_COLUMN_INTEGER ? kPushNumber
                                                              : kPushDouble;
    if (mode != KSEL_ROW_CURRENT) Depth(ld, 0, -1);  // the row number is popped
    if (op == kPushString) Depth(ld, 1, 0);
    else Depth(ld, 0, 1);
    // The depths are counted here, so the word goes in without Emit's.
    if (ld.words.size() + 1 >= kOperandLimit) {
      Fail(ld, KTXT_T("ksel_CodeParse"), 1, nullptr, KTXT_T("The criterion is too large"));
      return -1;
    }
    // The list index and the row addressing share the operand. The index was checked against
    // kColumnMask above, so it cannot run into the addressing bits.
    ld.words.push_back(Word(op, static_cast<uint32_t>(i) | static_cast<uint32_t>(mode) << kAddressingShift));
    return op == kPushString ? kStringType : kNumberType;
  }
  // Lets a single word stand without quotes: with no column called steel, the criterion grade ==
  // Steel compares grade with "steel", in lower case as the scanner delivers it. A row reference
  // or a $ rules this reading out, and an unknown name is then an error.
  if (plain && mode == KSEL_ROW_CURRENT) {
    PushString(ld, name);
    return kStringType;
  }
  Fail(ld, KTXT_T("GenVarOrStrRef"), 1, nullptr, KTXT_T("Unknown Column Name %s"), name ? name : KTXT_T(""));
  return -1;
}

// ---- Units ----

bool UnitScale(Local_Data &ld, const T *name, double *factor) {
  // Finds the factor from a named unit to its standard unit, for a number written with one unit
  // after it.
  if (Off(ld)) return false;
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *unit = kcvt_UnitSetByName(name, &r);
  if (!unit) {
    // Passes on the report of the lookup if there is one and makes its own otherwise, so that a
    // failure is not left without a message.
    Record(
        ld,
        r ? r : kerr_CreateErrorReport(KTXT_T("kcvt_UnitSetByName"), 1, 2, nullptr, KTXT_T("Unknown unit %s"), name));
    return false;
  }
  kerr_DeleteErrorReportEx(&r);
  // The conversion is a polynomial: the vector holds the constant term and the matrix the linear
  // one. A unit with a shifted zero, as temperature scales have, cannot be expressed by the single
  // factor the caller multiplies with, so it is refused.
  const double offset = *reinterpret_cast<const double *>(unit->toStd->polycoefvector->data);
  if (offset != 0.0) {
    Fail(ld, KTXT_T("kstr_EvaluateString"), 6, nullptr, KTXT_T("Conversion for %s is not a simple scale"), name);
    return false;
  }
  *factor = *reinterpret_cast<const double *>(unit->toStd->polycoefmtx->data);
  return true;
}

bool UnitFactor(Local_Data &ld, const T *from, const T *to, double *factor) {
  // Gets the factor by converting the number 1: from inches to millimetres that gives 25.4.
  // Failure is recognised by the report, which is then recorded.
  if (Off(ld)) return false;
  Kerr_ErrorReport *r = nullptr;
  const double one = 1.0;
  kcvt_UnitsConvertByName(&one, from, factor, to, 1, &r);
  if (r) {
    Record(ld, r);
    return false;
  }
  return true;
}

// ---- Dates ----

// Seconds since 1970 (UTC) of a local calendar date and clock hours.
double DateValue(double month, double day, double year, double hours) {
  // Years of one or two digits are completed: 69 becomes 2069, 70 becomes 1970 and 99 becomes
  // 1999. Larger years stay as written.
  double y = std::trunc(year);
  if (y >= 0 && y <= 69) y += 2000;
  else if (y >= 70 && y <= 99) y += 1900;
  // Negative years become 0 and the upper end is 10000, which keeps the cast to int below within
  // range.
  y = std::clamp(y, 0.0, 10000.0);
  // Rounds down and limits the result, because converting a double that does not fit into an int
  // is undefined.
  auto whole = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9)); };
  if (!std::isfinite(hours)) hours = 0;
  // Splits decimal hours: 13.51 gives 13 hours and 30.6 minutes, which in turn gives 30 minutes
  // and about 36 seconds.
  const double h = std::floor(hours);
  const double minutes = (hours - h) * 60.0;
  const double m = std::floor(minutes);
  struct tm broken {};
  broken.tm_sec = whole((minutes - m) * 60.0);
  broken.tm_min = whole(m);
  broken.tm_hour = whole(h);
  broken.tm_mday = whole(day);
  // struct tm counts months from 0 and years from 1900.
  broken.tm_mon = whole(month) - 1;
  broken.tm_year = static_cast<int>(y) - 1900;
  // A negative value leaves it to the time conversion to find out whether daylight saving time
  // applies on that date.
  broken.tm_isdst = -1;
  return ktim_BigMktime(&broken);
}

// The scanner's month-day-year token: ((year / 10000 + day) / 100 + month) / 100.
double DateTokenValue(double v, double hours) {
  // Unpacks one level at a time. March 15, 2024 is stored as 0.03152024: times 100 it is 3.152024,
  // so the month is 3; the rest times 100 is 15.2024, so the day is 15; the rest times 10000 is
  // 2024. The year is rounded, not cut, because the subtractions leave small errors in the last
  // digits.
  const double a = 100.0 * v;
  const double month = std::floor(a);
  const double b = 100.0 * (a - month);
  const double day = std::floor(b);
  const double year = std::round(10000.0 * (b - day));
  return DateValue(month, day, year, hours);
}

// ---- The actions ----

void Take(Klex_Value &v, TString *out = nullptr) {
  // Names and strings arrive as heap texts that the action has to free. The pointer is cleared so
  // that the text cannot be freed a second time through the parser's value.
  if (out) *out = v.text ? v.text : KTXT_T("");
  kmsc_HeapFree(v.text);
  v.text = nullptr;
}

ksel_Code *Finish(Local_Data &ld, int32_t type) {
  // The halt word goes in first, so the word table copied below is complete and not empty.
  if (Off(ld) || !Emit(ld, kHalt)) return nullptr;
  auto *code = static_cast<ksel_Code *>(kmsc_HeapMalloc(sizeof(ksel_Code)));
  if (!code) {
    Fail(ld, KTXT_T("ksel_CodeParse"), 2, nullptr, KTXT_T("Out of memory"));
    return nullptr;
  }
  code->columns = ld.columns;
  // At least one entry each, so the evaluator need not handle a stack of size zero.
  code->stringStackSize = std::max(ld.stringMax, 1);
  code->numberStackSize = std::max(ld.numberMax, 1);
  code->resultType = type;
  code->rowStart = 0;
  code->fuzzyPlaces = -1;
  code->fuzzyScale = 1.0;
  bool ok = true;
  // One entry more than there are strings, for the closing NULL. No line here writes it, so this
  // depends on the allocation being zeroed.
  code->stringConstants = static_cast<T **>(kmsc_HeapMalloc((ld.strings.size() + 1) * sizeof(T *)));
  ok = ok && code->stringConstants;
  for (size_t i = 0; ok && i < ld.strings.size(); ++i) {
    const size_t bytes = (ld.strings[i].size() + 1) * sizeof(T);
    code->stringConstants[i] = static_cast<T *>(kmsc_HeapMalloc(bytes));
    if (code->stringConstants[i]) std::memcpy(code->stringConstants[i], ld.strings[i].c_str(), bytes);
    else ok = false;
  }
  code->numberConstants =
      ld.numbers.empty() ? nullptr : static_cast<double *>(kmsc_HeapMalloc(ld.numbers.size() * sizeof(double)));
  // A null table is a failure only when there were numbers to store; the same rule holds for the
  // formats.
  ok = ok && (ld.numbers.empty() || code->numberConstants);
  if (code->numberConstants) std::memcpy(code->numberConstants, ld.numbers.data(), ld.numbers.size() * sizeof(double));
  code->code = static_cast<uint32_t *>(kmsc_HeapMalloc(ld.words.size() * sizeof(uint32_t)));
  ok = ok && code->code;
  if (code->code) std::memcpy(code->code, ld.words.data(), ld.words.size() * sizeof(uint32_t));
  code->formatCount = static_cast<int32_t>(ld.formats.size());
  code->formats = ld.formats.empty()
                      ? nullptr
                      : static_cast<_Kstr_XLFormat **>(kmsc_HeapMalloc(ld.formats.size() * sizeof(_Kstr_XLFormat *)));
  ok = ok && (ld.formats.empty() || code->formats);
  if (code->formats) {
    // The pointers are copied, not the formats. Emptying the vector is part of the transfer:
    // otherwise the destructor of Local_Data would free formats the code still uses.
    std::copy(ld.formats.begin(), ld.formats.end(), code->formats);
    ld.formats.clear();  // the code owns them now
  } else {
    // No table means a count of zero, whether there were no formats or the allocation failed. In
    // the second case they stay with the context.
    code->formatCount = 0;
  }
  if (!ok) {
    // Allocation failures are collected in ok and dealt with once, after the format table is
    // settled, so the formats have exactly one owner when the code is deleted.
    ksel_CodeDelete(code, nullptr);
    Fail(ld, KTXT_T("ksel_CodeParse"), 2, nullptr, KTXT_T("Out of memory"));
    return nullptr;
  }
  return code;
}

uint32_t FunctionOp(int rule) {
  // Lists only the functions whose action looks the opcode up here. dd(), logical() and boolean()
  // pass theirs to GenUnOp directly.
  switch (rule) {
    case kIntF: return kInt;
    case kAbsF: return kAbs;
    case kSinF: return kSin;
    case kCosF: return kCos;
    case kTanF: return kTan;
    case kAsinF: return kAsin;
    case kAcosF: return kAcos;
    case kAtanF: return kAtan;
    case kLnF: return kLn;
    case kLogF: return kLog;
    case kSqrtF: return kSqrt;
    case kUppercaseF: return kUppercase;
    case kLowercaseF: return kLowercase;
    case kModF: return kMod;
    case kMaxF: return kMax;
    case kMinF: return kMin;
    case kEvenC: return kEven;
    case kOddC: return kOdd;
    default: return kHalt;
  }
}

uint32_t OperatorOp(int rule) {
  // The conditions joined by and, or and not are absent: their actions emit the word without a
  // type check, since conditions are numbers.
  switch (rule) {
    case kAddE: return kAdd;
    case kSubtractE: return kSubtract;
    case kMultiplyE: return kMultiply;
    case kDivideE: return kDivide;
    case kPowerE: return kPower;
    case kNegPowerE: return kNegPower;
    case kEq: return kEqual;
    case kNe: return kNotEqual;
    case kLt: return kLess;
    case kLe: return kLessEqual;
    case kGt: return kGreater;
    case kGe: return kGreaterEqual;
    case kContainsC: return kContains;
    default: return kHalt;
  }
}

}  // namespace

// A const object at namespace scope has internal linkage in C++. This declaration gives it
// external linkage, so that other source files can refer to it.
extern const Klex_TokenDefs kSelTokenDefs;
const Klex_TokenDefs kSelTokenDefs = {
    INTEGER, FLOAT, NAME, NUMBER, STRING, static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]), kKeywords};
extern const Klex_ParserTables kSelTables;

void *KselCriteriaInit(void *argument) { return alloc_Local_Data(argument); }

void KselCriteriaFinish(void *user) { free_Local_Data(static_cast<Local_Data *>(user)); }

// top[0] is the value of the rule's last symbol, top[-1] the one before it, and so on, punctuation
// included; lhs receives the value of the whole rule. In max(a, b) the closing bracket is top[0],
// so the operands are at -3 and -1. The code field carries a value type, or the row addressing for
// a reference, and the number field carries constants and unit factors.
int KselCriteriaAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                       Kerr_ErrorReport **) {
  Local_Data &ld = *static_cast<Local_Data *>(user);
  auto type = [&](int k) { return top[k].code; };
  auto number = [&](int k) { return top[k].number; };
  int32_t &out = lhs->code;
  switch (rule) {
    case kCriteriaE:
    case kCriteriaC:
      // The start rule may be reduced more than once, so the code of an earlier reduction is freed
      // before it is replaced.
      ksel_CodeDelete(ld.built, nullptr);
      ld.built = Finish(ld, rule == kCriteriaE ? type(0) : kNumberType);
      *result = ld.built;
      break;
    case kCriteriaError:
      ld.failed = true;
      *result = nullptr;
      break;

    // Column references and constants.
    case kDollarName:
    case kDollarString:
    case kNameRef: {
      TString name;
      // The text is taken before the generator looks for errors, so it is freed after an earlier
      // error as well. The reference in top[0] supplies the row addressing; its index expression
      // has already been compiled.
      Take(top[-1], &name);
      out = GenVarOrStrRef(ld, name.c_str(), rule == kDollarString, rule == kNameRef, type(0));
      break;
    }
    case kString: {
      TString text;
      Take(top[0], &text);
      PushString(ld, text.c_str());
      out = kStringType;
      break;
    }
    case kTime:
    case kDate:
    case kInteger:
    case kFloat:
      PushNumber(ld, number(0));
      out = kNumberType;
      break;
    case kIntegerUnit:
    case kFloatUnit:
      // The unit is worked out at compile time: a number and its factor become one constant, and
      // the evaluator knows nothing of units.
      PushNumber(ld, number(-1) * number(0));
      out = kNumberType;
      break;
    case kPi:
      PushNumber(ld, 3.141592653589793);
      out = kNumberType;
      break;

    // Operators.
    case kAddE:
    case kSubtractE:
    case kMultiplyE:
    case kDivideE:
    case kPowerE:
    case kNegPowerE:
    case kEq:
    case kNe:
    case kLt:
    case kLe:
    case kGt:
    case kGe:
    case kContainsC: out = GenBinOp(ld, OperatorOp(rule), type(-2), type(0)); break;
    case kAndC:
    case kOrC:
      // The code of both operands is already out, so both sides are evaluated for each row; there
      // is no jump around the second one.
      Emit(ld, rule == kAndC ? kAnd : kOr);
      out = kNumberType;
      break;
    case kNotC:
      Emit(ld, kNot);
      out = kNumberType;
      break;
    case kBetweenC: out = GenBetween(ld, type(-4), type(-2), type(0)); break;
    case kUnaryPlus: out = type(0); break;
    case kUnaryMinus:
      if (Off(ld)) break;
      // Negation has no opcode: the value on the stack is multiplied by -1. A string operand
      // therefore fails the type check of the multiplication.
      PushNumber(ld, -1.0);
      out = GenBinOp(ld, kMultiply, type(0), kNumberType);
      break;
    case kParenE:
    case kParenC: out = type(-1); break;

    // Functions.
    case kIntF:
    case kAbsF:
    case kSinF:
    case kCosF:
    case kTanF:
    case kAsinF:
    case kAcosF:
    case kAtanF:
    case kLnF:
    case kLogF:
    case kSqrtF:
    case kUppercaseF:
    case kLowercaseF:
    case kEvenC:
    case kOddC: out = GenUnOp(ld, FunctionOp(rule), {type(-1)}); break;
    case kModF:
    case kMaxF:
    case kMinF: out = GenUnOp(ld, FunctionOp(rule), {type(-3), type(-1)}); break;
    case kDdF: out = GenUnOp(ld, kDd, {type(-5), type(-3), type(-1)}); break;
    case kLogicalC: out = GenUnOp(ld, kHalt, {type(-1)}, "logical"); break;
    case kBooleanC: out = GenUnOp(ld, kHalt, {type(-1)}, "boolean"); break;
    case kFormatWith: {
      TString text;
      // The format text is known while compiling and goes into the format table; only the number
      // to be formatted is on the stack.
      Take(top[-3], &text);
      out = GenFormatOp(ld, text.c_str(), type(-1));
      break;
    }
    case kFormatGeneral: out = GenFormatOp(ld, KTXT_T("General"), type(-1)); break;
    case kConvertF: {
      TString from, to;
      Take(top[-3], &from);
      Take(top[-1], &to);
      double factor = 1.0;
      // The value's code is already out, so the factor is pushed after it and multiplied in. On
      // failure no code follows, and the recorded error ends the compilation.
      if (UnitFactor(ld, from.c_str(), to.c_str(), &factor)) {
        PushNumber(ld, factor);
        out = GenBinOp(ld, kMultiply, type(-5), kNumberType);
      }
      break;
    }
    case kRowE:
    case kRowCallE:
      Emit(ld, kRow);
      out = kNumberType;
      break;

    // Conditions that are constants.
    case kTrue:
    case kDefault:
      // A default case is an ordinary case whose condition is the constant 1, so it needs no jump
      // logic of its own.
      PushNumber(ld, 1.0);
      out = kNumberType;
      break;
    case kFalse:
      PushNumber(ld, 0.0);
      out = kNumberType;
      break;

    // CONDITIONAL.
    case kCondOpen:
      if (Off(ld)) break;
      // Saves the outer chains along with the current depths, and starts the inner conditional
      // with empty chains so that its patches cannot touch the outer jumps.
      ld.saved.push_back({ld.falseChain, ld.endChain, -1, ld.stringDepth, ld.numberDepth});
      ld.falseChain = -1;
      ld.endChain = -1;
      break;
    case kCaseOpen:
      if (Off(ld) || ld.saved.empty()) break;
      // If the previous case's condition was false, execution continues here, at the next
      // condition. For the first case the chain is empty. The value of the previous case is not on
      // the stack on this path, so the depths go back to the start.
      Patch(ld, &ld.falseChain, Here(ld));
      ld.stringDepth = ld.saved.back().stringDepth;
      ld.numberDepth = ld.saved.back().numberDepth;
      break;
    case kCaseTest: EmitLinked(ld, kJumpFalse, &ld.falseChain); break;
    case kCase: {
      if (Off(ld) || ld.saved.empty()) break;
      SavedChains &s = ld.saved.back();
      // The cases share one place on the stack, so the first value decides the type and the others
      // must agree.
      if (s.type >= 0 && s.type != type(0)) {
        Fail(ld, KTXT_T("GenBinOp"), 1, nullptr, KTXT_T("Operands of CONDITIONAL must be of same type."));
        break;
      }
      s.type = type(0);
      // Leaves the conditional after the value. The target is not known yet, so the jump waits in
      // the end chain.
      EmitLinked(ld, kJump, &ld.endChain);
      break;
    }
    case kConditional: {
      // Two cases, the second a default, may give: 0-2 condition, 3 jmp false, 4 value, 5 jmp, 6
      // constant 1, 7 jmp false, 8 value, 9 jmp, 10 constant 0, 11 ln. The jump at 3 was already
      // sent to 6 when the second case opened; here 7 goes to 10, and 5 and 9 go to 12, the word
      // after the conditional.
      if (Off(ld) || ld.saved.empty()) break;
      // A copy, because the entry is gone after the pop.
      const SavedChains s = ld.saved.back();
      ld.saved.pop_back();
      // No case held: the row is invalid (ln of 0 marks it and ends it with
      // the invalid result, 0 or the empty string).
      Patch(ld, &ld.falseChain, Here(ld));
      ld.stringDepth = s.stringDepth;
      ld.numberDepth = s.numberDepth;
      PushNumber(ld, 0.0);
      Emit(ld, kLn);
      // Patched after the two fallback words, so that a case that held jumps over them.
      Patch(ld, &ld.endChain, Here(ld));
      // Whichever case ran, exactly one value is left, on the stack of its type. The depths are
      // set rather than counted, as the fallback pushed a number even where the cases give
      // strings.
      ld.stringDepth = s.stringDepth + (s.type == kStringType ? 1 : 0);
      ld.numberDepth = s.numberDepth + (s.type == kNumberType ? 1 : 0);
      ld.falseChain = s.falseChain;
      ld.endChain = s.endChain;
      out = s.type;
      break;
    }
    case kCasesOne:
    case kCasesMore: break;

    // Row references: the addressing of the push.
    case kRefNone: out = KSEL_ROW_CURRENT; break;
    case kRefBefore:
    case kRefAfter:
    case kRefAbsolute:
      if (!Off(ld) && type(-1) != kNumberType)
        Fail(ld, KTXT_T("GenVarOrStrRef"), 2, nullptr, KTXT_T("Row Index/Offset Must be a numeric expression!"));
      // The addressing travels in the code field, where other rules keep a type, and the column
      // rule reads it from there into the word.
      out = rule == kRefBefore ? KSEL_ROW_BEFORE : rule == kRefAfter ? KSEL_ROW_AFTER : KSEL_ROW_ABSOLUTE;
      break;

    // Units: the factor.
    case kUnitName: {
      TString name;
      Take(top[0], &name);
      double factor = 1.0;
      // The result needs no check: after a failure the factor stays 1 and the recorded error keeps
      // code from being made.
      UnitScale(ld, name.c_str(), &factor);
      lhs->number = factor;
      break;
    }
    case kUnitNameName:
    case kUnitNameToName: {
      TString from, to;
      // The word "to" between the units moves the first one a place further down the stack.
      Take(top[rule == kUnitNameName ? -1 : -2], &from);
      Take(top[0], &to);
      double factor = 1.0;
      UnitFactor(ld, from.c_str(), to.c_str(), &factor);
      lhs->number = factor;
      break;
    }

    // Times, angles and dates: numbers.
    case kNumberInteger:
    case kNumberFloat: break;  // the value passes through
    case kNorth:
    // The sign by which an angle is multiplied; south and west are negative.
    case kEast: lhs->number = 1.0; break;
    case kSouth:
    case kWest: lhs->number = -1.0; break;
    case kNoDirection: lhs->number = 1.0; break;
    case kDirection: break;
    case kTimeDirection: lhs->number = number(-1) * number(0); break;
    // Sixtieths become a decimal fraction: 12:30 gives 12.5. The last symbol is the direction, 1
    // when none was written.
    case kTimeColon: lhs->number = (number(-3) + number(-1) / 60.0) * number(0); break;
    case kTimeTwo: lhs->number = (number(-2) + number(-1) / 60.0) * number(0); break;
    // The colons take up places, hence the steps of two: 10:30:36 gives 10 + 0.5 + 0.01 = 10.51.
    case kTimeColonColon: lhs->number = (number(-5) + number(-3) / 60.0 + number(-1) / 3600.0) * number(0); break;
    case kTimeThree: lhs->number = (number(-3) + number(-2) / 60.0 + number(-1) / 3600.0) * number(0); break;
    case kJan:
    case kFeb:
    case kMar:
    case kApr:
    case kMay:
    case kJun:
    case kJul:
    case kAug:
    case kSep:
    case kOct:
    case kNov:
    // Works because the month rules are consecutive: April is three after January, which gives 4.
    case kDec: lhs->number = rule - kJan + 1; break;
    case kClockNone: lhs->number = 0.0; break;
    case kClock:
    case kClockAm: lhs->number = number(rule == kClock ? 0 : -1); break;
    case kClockPm: lhs->number = number(-1) + 12.0; break;
    // The three written forms differ only in where month, day and year stand: here a comma lies
    // between day and year, and in the third form the day comes before the month. The clock is
    // last in each and is 0 when absent.
    case kDateComma: lhs->number = DateValue(number(-4), number(-3), number(-1), number(0)); break;
    case kDateMonthDayYear: lhs->number = DateValue(number(-3), number(-2), number(-1), number(0)); break;
    case kDateDayMonthYear: lhs->number = DateValue(number(-2), number(-3), number(-1), number(0)); break;
    case kDateToken: lhs->number = DateTokenValue(number(-1), number(0)); break;
    default: break;
  }
  // Also returned after a generator's error. The error waits in the context while the parser reads
  // on, so the remaining texts are still taken and freed.
  return KLEX_CONTINUE;
}

extern "C" {

ksel_Code *ksel_CodeParse(Kdlm_List *columns, const T *text, Kerr_ErrorReport **err) {
  // Each path that returns NULL also produces a report, and a successful one leaves none. The
  // column list is kept by pointer in the code and must outlive it.
  kerr_Init(err);
  if (!text) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("ksel_CodeParse"), 3, 2, nullptr, KTXT_T("No criterion to compile"));
    return nullptr;
  }
  ParseArguments arguments;
  arguments.columns = columns;
  Kerr_ErrorReport *parseReport = nullptr;
  void *accepted = klex_ParseVa(&kSelTables, &arguments, klex_ScannerGet(), KLEX_SOURCE_TEXT, text, nullptr, nullptr,
                                &parseReport, KLEX_OPT_NO_DASH_WORDS, KLEX_OPT_DATES, static_cast<int>(MMDDYY), 0);
  // Filled in by free_Local_Data when the parser ended the parse, so it is only meaningful after
  // the call above.
  ksel_Code *code = arguments.code;
  // A generator's error comes first: the parse went on only to its end.
  Kerr_ErrorReport *report = arguments.report ? arguments.report : parseReport;
  // Only one report can be returned, so the parser's is freed when a generator's takes its place.
  if (arguments.report) kerr_DeleteErrorReportEx(&parseReport);
  // Code counts only from a parse that accepted it without any error.
  if (code && (report || arguments.failed || accepted != code)) {
    // The start rule can be reduced before trailing text turns out to be an error, so a code may
    // exist although the parse failed.
    ksel_CodeDelete(code, nullptr);
    code = nullptr;
  }
  if (!code && !report)
    report = kerr_CreateErrorReport(KTXT_T("ksel_CodeParse"), 4, 2, nullptr, KTXT_T("The criterion gave no code"));
  // The report passes to the caller, or is freed when the caller gave no place for it.
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
  return code;
}

}  // extern "C"
