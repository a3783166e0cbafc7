// The expression evaluator: the keyword table, the actions of the grammar
// in grammar/kexp_evaluate.y (by rule number) and the entry points.
//
// The scanner is run with dates on (m/d/y is one token whose value packs
// month, day and year) and with its default class for ',', so ',' reaches
// the grammar as a token of its own (mod, max, min, dd, convert and dates
// written "month day, year" need it).
#include "kexp.h"

#include "kcvt.h"

#include "klex.h"
#include "kstr.h"
#include "ktim.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <ctime>

namespace {

// Token codes, as fixed in the grammar.
enum Token : int32_t {
  // Codes count up from 258, so a name inserted or moved shifts every later one; MMDDYY, for
  // instance, must stay 263 to agree with the parser tables.
  INTEGER = 258,
  FLOAT,
  NAME,
  STRING,
  NUMBER,
  MMDDYY,
  INT,
  MOD,
  ABS,
  SIN,
  COS,
  TAN,
  ATAN,
  ASIN,
  ACOS,
  SQRT,
  LN,
  LOG,
  PI,
  DD,
  TO,
  KSTR_EVAL_MAX,
  KSTR_EVAL_MIN,
  CONVERT,
  POWER,
  NEGPOW,
  NORTH,
  SOUTH,
  EAST,
  WEST,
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
  PM
};

// Several spellings may share one token, such as "**" and "^", so the grammar needs one rule for
// them. The order of rows does not have to follow the enum, as each row carries its own code.
const Klex_Keyword kKeywords[] = {
    {INT, "int"},
    {MOD, "mod"},
    {ABS, "abs"},
    {SIN, "sin"},
    {COS, "cos"},
    {TAN, "tan"},
    {ATAN, "atan"},
    {ASIN, "asin"},
    {ACOS, "acos"},
    {SQRT, "sqrt"},
    {LN, "ln"},
    {LOG, "log"},
    {PI, "pi"},
    {DD, "dd"},
    {TO, "to"},
    {KSTR_EVAL_MAX, "max"},
    {KSTR_EVAL_MIN, "min"},
    {CONVERT, "convert"},
    {CONVERT, "cvt"},
    {POWER, "**"},
    {POWER, "^"},
    {NEGPOW, "^-"},
    {NORTH, "north"},
    {NORTH, "n"},
    {SOUTH, "south"},
    {SOUTH, "s"},
    {EAST, "east"},
    {EAST, "e"},
    {WEST, "west"},
    {WEST, "w"},
    {JAN, "january"},
    {JAN, "jan"},
    {FEB, "february"},
    {FEB, "feb"},
    {MAR, "march"},
    {MAR, "mar"},
    {APR, "april"},
    {APR, "apr"},
    {MAY, "may"},
    {JUN, "june"},
    {JUN, "jun"},
    {JUL, "july"},
    {JUL, "jul"},
    {AUG, "august"},
    {AUG, "aug"},
    {SEP, "september"},
    {SEP, "sep"},
    {OCT, "october"},
    {OCT, "oct"},
    {NOV, "november"},
    {NOV, "nov"},
    {DEC, "december"},
    {DEC, "dec"},
    {AM, "am"},
    {PM, "pm"},
};

// Rules in grammar order.
enum Rule {
  // Numbering starts at 1 and follows the grammar, so adding, removing or moving a rule there
  // needs the same change here, or the actions run for the wrong rules.
  kUnit = 1,
  kExprSexa,
  kExprDate,
  kExprNumber,
  kExprPi,
  kPlus,
  kMinus,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPower,
  kNegPower,
  kInt,
  kAbs,
  kSin,
  kCos,
  kTan,
  kAsin,
  kAcos,
  kAtan,
  kLn,
  kLog,
  kSqrt,
  kMod,
  kMax,
  kMin,
  kDd,
  kConvert,
  kNumberUnit,
  kParentheses,
  kUnitName,
  kUnitNameName,
  kUnitNameToName,
  kInteger,
  kFloat,
  kSexaHemi,
  kSexaColon,
  kSexaColonHemi,
  kSexaTwo,
  kSexaTwoHemi,
  kSexaColons,
  kSexaColonsHemi,
  kSexaThree,
  kSexaThreeHemi,
  kNorth,
  kEast,
  kSouth,
  kWest,
  kDateComma,
  kDateMonthFirst,
  kDateDayFirst,
  kDatePacked,
  kJanuary,
  // Reserves twelve consecutive numbers, 54 to 65, for the month rules, so that kTimeNone
  // continues at 66. The month number is computed from this range.
  kDecember = kJanuary + 11,
  kTimeNone,
  kTimeSexa,
  kAmPmNone,
  kAmPmAm,
  kAmPmPm
};

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;

struct Evaluation {
  // Written only when the whole expression has been reduced by kUnit.
  double value = 0;
  // The largest decimal count among the float literals; it stays 0 when the text holds none.
  int32_t decimals = 0;
};

// The arguments pass through a variadic list, so their types must match the format exactly: a
// double for %g, a text pointer for %s.
Kerr_ErrorReport *Failure(int32_t number, const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(KTXT_T("kstr_EvaluateString"), number, 2, nullptr, format, args);
  va_end(args);
  return r;
}

// A unit's scale: the first linear coefficient of its transform to the
// standard unit, when the transform has no offset.
bool UnitScale(const Ktxt_TChar *name, double *scale, Kerr_ErrorReport **report) {
  Kerr_ErrorReport *cause = nullptr;
  const Kcvt_Unit *unit = kcvt_UnitSetByName(name, &cause);
  if (!unit) {
    *report = kerr_CreateErrorReport(KTXT_T("kstr_EvaluateString"), 5, 2, cause, KTXT_T("Unknown unit %s"),
                                     name ? name : KTXT_T(""));
    return false;
  }
  // The coefficients are stored as raw data and read as doubles; only the first element of the
  // vector and of the matrix is used.
  const double offset = *reinterpret_cast<const double *>(unit->toStd->polycoefvector->data);
  // A unit's value here is a factor that kNumberUnit multiplies by, and an offset cannot be
  // expressed that way. Fahrenheit, whose zero differs from that of other temperature scales, is
  // the typical case.
  if (offset != 0.0) {
    *report = Failure(6, KTXT_T("Conversion for %s is not a simple scale"), name);
    return false;
  }
  *scale = *reinterpret_cast<const double *>(unit->toStd->polycoefmtx->data);
  return true;
}

// value converted from one named unit to another; any report of the
// conversion (a type mismatch too) fails the expression.
bool UnitsConvert(double value, const Ktxt_TChar *from, const Ktxt_TChar *to, double *out, Kerr_ErrorReport **report) {
  Kerr_ErrorReport *cause = nullptr;
  kcvt_UnitsConvertByName(&value, from, out, to, 1, &cause);
  if (cause) {
    *report = kerr_CreateErrorReport(KTXT_T("kstr_EvaluateString"), 7, 2, cause, KTXT_T("Cannot convert from %s to %s"),
                                     from ? from : KTXT_T(""), to ? to : KTXT_T(""));
    return false;
  }
  return true;
}

// Seconds since 1970 in local time of a calendar date and hours.
double DateValue(double month, double day, double year, double hours) {
  int y = static_cast<int>(year);
  // Years below 100 are taken as abbreviated and completed by ktim_UserYear before the clamp, so
  // the limits apply to the full year.
  if (y < 100) y = ktim_UserYear(y);
  y = std::clamp(y, 0, 10000);
  struct tm broken {};
  // struct tm counts years from 1900 and months from 0, so July 1999 is stored as 99 and 6.
  broken.tm_year = y - 1900;
  broken.tm_mon = static_cast<int>(month) - 1;
  broken.tm_mday = static_cast<int>(day);
  // Splits decimal hours into fields: 13.5125 gives hour 13, then 30.75 minutes, so minute 30 and
  // second 45.
  const int h = static_cast<int>(std::floor(hours));
  const double minutes = (hours - h) * 60.0;
  const int m = static_cast<int>(std::floor(minutes));
  broken.tm_hour = h;
  broken.tm_min = m;
  // Rounding absorbs the error of the decimal hours. A minute that falls a hair short of a whole
  // number becomes second 60 of the minute before, and is passed on like that.
  broken.tm_sec = static_cast<int>(std::lround((minutes - m) * 60.0));
  // A negative flag leaves it to the time conversion to decide whether daylight saving applies on
  // that date.
  broken.tm_isdst = -1;
  return ktim_BigMktime(&broken);
}

void FreeText(Klex_Value &v) {
  // Must run after the last use of the text, including its use in an error report; clearing the
  // pointer keeps the symbol from referring to freed memory.
  kmsc_HeapFree(v.text);
  v.text = nullptr;
}

// How a group of grammar rules dealt with a reduction.
enum class Reduced { kNotInGroup, kDone, kFailed };

// The operators and the functions that cannot fail. top[k], k <= 0: the
// symbol k places before the last.
Reduced ReduceArithmetic(int rule, const Klex_Value *top, double &out) {
  // Indexes are zero or negative and count punctuation as symbols too: in "max ( a , b )" the
  // closing parenthesis is 0, b is -1 and a is -3.
  auto n = [&](int k) { return top[k].number; };
  switch (rule) {
    case kExprPi: out = 3.141592653589793; break;
    case kPlus: out = n(0); break;
    case kMinus: out = -n(0); break;
    case kAdd: out = n(-2) + n(0); break;
    case kSubtract: out = n(-2) - n(0); break;
    case kMultiply: out = n(-2) * n(0); break;
    case kDivide: out = n(-2) / n(0); break;
    case kPower: out = std::pow(n(-2), n(0)); break;
    // The "^-" token has already taken the minus sign, so the exponent arrives without it and is
    // negated here: 2^-3 gives 0.125.
    case kNegPower: out = std::pow(n(-2), -n(0)); break;
    // Rounds down rather than towards zero, so int(-2.5) is -3.
    case kInt: out = std::floor(n(-1)); break;
    case kAbs: out = std::fabs(n(-1)); break;
    // Angles in expressions are in degrees while the C library works in radians: sin(30) gives
    // 0.5. The inverse functions convert their results back.
    case kSin: out = std::sin(n(-1) * kDegreesToRadians); break;
    case kCos: out = std::cos(n(-1) * kDegreesToRadians); break;
    case kTan: out = std::tan(n(-1) * kDegreesToRadians); break;
    case kAsin: out = std::asin(n(-1)) * kRadiansToDegrees; break;
    case kAcos: out = std::acos(n(-1)) * kRadiansToDegrees; break;
    case kMax: out = std::max(n(-3), n(-1)); break;
    case kMin: out = std::min(n(-3), n(-1)); break;
    // Degrees, minutes and seconds to decimal degrees: dd(10, 30, 36) is 10 + 0.5 + 0.01 = 10.51.
    case kDd: out = n(-5) + n(-3) / 60.0 + n(-1) / 3600.0; break;
    // The unit symbol already holds a factor, set by one of the unit name rules in ReduceUnits.
    case kNumberUnit: out = n(-1) * n(0); break;
    case kParentheses: out = n(-1); break;
    case kInteger: out = n(0); break;
    default: return Reduced::kNotInGroup;
  }
  return Reduced::kDone;
}

// The functions that refuse some arguments; a refusal leaves its report.
Reduced ReduceCheckedFunction(int rule, const Klex_Value *top, double &out, Kerr_ErrorReport **report) {
  auto n = [&](int k) { return top[k].number; };
  switch (rule) {
    case kAtan:
      if (n(-1) == 0) {
        *report = Failure(1, KTXT_T("Atan of Zero"));
        return Reduced::kFailed;
      }
      out = std::atan(n(-1)) * kRadiansToDegrees;
      break;
    case kLn:
    case kLog:
      // Zero is refused along with negative numbers, since its logarithm is not finite.
      if (n(-1) <= 0) {
        *report = Failure(rule == kLn ? 2 : 3, KTXT_T("Log of Negative Number (%g)"), n(-1));
        return Reduced::kFailed;
      }
      out = rule == kLn ? std::log(n(-1)) : std::log10(n(-1));
      break;
    case kSqrt:
      if (n(-1) < 0) {
        *report = Failure(4, KTXT_T("Square Root of Negative Number (%g)"), n(-1));
        return Reduced::kFailed;
      }
      out = std::sqrt(n(-1));
      break;
    case kMod: {
      // Both operands lose their fractions before the division, so 7.9 mod 3 is 1, and a divisor
      // such as 0.5 becomes 0 and is refused below. The result takes the sign of the first
      // operand: -7 mod 3 is -1.
      const long long a = static_cast<long long>(n(-3)), b = static_cast<long long>(n(-1));
      if (b == 0) {
        *report = Failure(7, KTXT_T("Modulo by Zero"));
        return Reduced::kFailed;
      }
      out = static_cast<double>(a % b);
      break;
    }
    default: return Reduced::kNotInGroup;
  }
  return Reduced::kDone;
}

// Unit names and conversions; the unit names' texts are freed here.
Reduced ReduceUnits(int rule, Klex_Value *top, double &out, Kerr_ErrorReport **report) {
  switch (rule) {
    case kConvert: {
      double converted = 0;
      const bool ok = UnitsConvert(top[-5].number, top[-3].text, top[-1].text, &converted, report);
      // Both names are released before the outcome is tested, so a failed conversion does not leak
      // them. The report has been formatted by then and no longer needs them.
      FreeText(top[-3]);
      FreeText(top[-1]);
      if (!ok) return Reduced::kFailed;
      out = converted;
      break;
    }
    case kUnitName:
    case kUnitNameName:
    case kUnitNameToName: {
      // The source unit's place depends on the rule: alone it is the last symbol, before a second
      // name it is one back, and with "to" between them two back.
      Klex_Value &first = rule == kUnitName ? top[0] : rule == kUnitNameName ? top[-1] : top[-2];
      bool ok;
      double a = 0;
      if (rule == kUnitName) {
        ok = UnitScale(first.text, &a, report);
        out = a;
      } else {
        // Converting 1.0 yields the factor between the two units, which kNumberUnit can then apply
        // to the number in front.
        ok = UnitsConvert(1.0, first.text, top[0].text, &a, report);
        out = a;
        FreeText(top[0]);
      }
      FreeText(first);
      if (!ok) return Reduced::kFailed;
      break;
    }
    default: return Reduced::kNotInGroup;
  }
  return Reduced::kDone;
}

// Sexagesimal angles, hemispheres, dates, times of day and month names.
Reduced ReduceAngleOrDate(int rule, const Klex_Value *top, double &out) {
  auto n = [&](int k) { return top[k].number; };
  switch (rule) {
    case kSexaHemi: out = n(-1) * n(0); break;
    case kSexaColon: out = n(-2) + n(0) / 60.0; break;
    // The hemisphere is +1 or -1 and multiplies the whole sum, so the minutes take the sign as
    // well: 10:30 S is -10.5.
    case kSexaColonHemi: out = (n(-3) + n(-1) / 60.0) * n(0); break;
    case kSexaTwo: out = n(-1) + n(0) / 60.0; break;
    case kSexaTwoHemi: out = (n(-2) + n(-1) / 60.0) * n(0); break;
    // The colons occupy symbols of their own, hence the steps of two; the forms written with
    // spaces use adjacent places.
    case kSexaColons: out = n(-4) + n(-2) / 60.0 + n(0) / 3600.0; break;
    case kSexaColonsHemi: out = (n(-5) + n(-3) / 60.0 + n(-1) / 3600.0) * n(0); break;
    case kSexaThree: out = n(-2) + n(-1) / 60.0 + n(0) / 3600.0; break;
    case kSexaThreeHemi: out = (n(-3) + n(-2) / 60.0 + n(-1) / 3600.0) * n(0); break;
    case kNorth:
    case kEast: out = 1; break;
    case kSouth:
    case kWest: out = -1; break;
    case kDateComma: out = DateValue(n(-4), n(-3), n(-1), n(0)); break;
    case kDateMonthFirst: out = DateValue(n(-3), n(-2), n(-1), n(0)); break;
    // DateValue takes the month first, so the first two symbols are swapped for dates that begin
    // with the day.
    case kDateDayFirst: out = DateValue(n(-2), n(-3), n(-1), n(0)); break;
    case kDatePacked: {
      // m/d/y arrives as (m + d / 100 + y / 1000000) / 100.
      const double packed = n(-1) * 100.0;
      // For 7/4/1999 the token holds 0.07041999, so packed is 7.041999 and the month 7. The small
      // addition keeps a product that lands just under a whole number from losing a month.
      const double month = std::floor(packed + 1e-9);
      const double rest = (packed - month) * 100.0;
      // Here rest is 4.1999, giving day 4 and then year 0.1999 * 10000 = 1999. The tolerance is a
      // hundred times the month's because the error was scaled by 100 too, yet stays far below one
      // year's step of 0.0001.
      const double day = std::floor(rest + 1e-7);
      const double year = std::round((rest - day) * 10000.0);
      out = DateValue(month, day, year, n(0));
      break;
    }
    case kTimeNone:
    case kAmPmNone:
    case kAmPmAm: out = 0; break;
    case kTimeSexa: out = n(-1) + n(0); break;
    case kAmPmPm: out = 12; break;
    default:
      // The month rules have no cases of their own; their place in the range gives the number, 1
      // for January to 12 for December.
      if (rule < kJanuary || rule > kDecember) return Reduced::kNotInGroup;
      out = rule - kJanuary + 1;
      break;
  }
  return Reduced::kDone;
}

}  // namespace

extern const Klex_TokenDefs kExpTokenDefs;
// The count comes from the array itself, so a new keyword needs only its row. The extern
// declaration above gives this constant external linkage, which a namespace-scope const lacks by
// default.
const Klex_TokenDefs kExpTokenDefs = {
    INTEGER, FLOAT, NAME, NUMBER, STRING, static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]), kKeywords};
extern const Klex_ParserTables kExpTables;

// The grammar's local data is the caller's Evaluation.
void *KexpEvaluatorInit(void *argument) { return argument; }

int KexpEvaluatorAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs,
                        void **result, Kerr_ErrorReport **report) {
  Evaluation &e = *static_cast<Evaluation *>(user);
  double &out = lhs->number;
  if (rule == kUnit) {
    // Pointing the result at the value also marks success, because kstr_EvaluateStringVa treats a
    // null result as a failure.
    e.value = top[0].number;
    *result = &e.value;
    return KLEX_CONTINUE;
  }
  if (rule == kFloat) {
    out = top[0].number;
    // Keeps the maximum over all literals, so 1.25 + 2.5 reports 2 decimals. Integers go through
    // kInteger and leave the count alone.
    e.decimals = std::max(e.decimals, klex_GetLastDecimalCount());
    return KLEX_CONTINUE;
  }
  Reduced r = ReduceArithmetic(rule, top, out);
  // Each group is tried only while none has claimed the rule, so a failure in one group is not
  // overwritten by the next.
  if (r == Reduced::kNotInGroup) r = ReduceCheckedFunction(rule, top, out, report);
  if (r == Reduced::kNotInGroup) r = ReduceUnits(rule, top, out, report);
  // Any other rule (expr: sexa / date / number) keeps its value.
  if (r == Reduced::kNotInGroup) r = ReduceAngleOrDate(rule, top, out);
  return r == Reduced::kFailed ? KLEX_ERROR : KLEX_CONTINUE;
}

extern "C" {

// Options are int codes, each followed by its argument, and the list must end with 0. Failure and
// blank text both return 0, so only err tells a failed expression from one worth zero.
double kstr_EvaluateStringVa(const Ktxt_TChar *text, Kerr_ErrorReport **err, ...) {
  if (err) *err = nullptr;
  int *decimalCount = nullptr;
  va_list options;
  va_start(options, err);
  for (int code = va_arg(options, int); code != 0; code = va_arg(options, int)) {
    // The type of an unknown option's argument is not known, so the list cannot be stepped past
    // it.
    if (code == KSTR_EVAL_DECIMAL_COUNT) decimalCount = va_arg(options, int *);
    else break;  // an unknown option ends the list
  }
  va_end(options);
  if (decimalCount) *decimalCount = 0;
  if (!text) return 0;
  while (*text && ktxt_Text_isspace(*text)) ++text;
  // Null or blank text is worth 0 and is not an error: no report is made.
  if (!*text) return 0;

  Evaluation evaluation;
  Kerr_ErrorReport *report = nullptr;
  void *result = klex_ParseVa(&kExpTables, &evaluation, klex_ScannerGet(), KLEX_SOURCE_TEXT, text, nullptr, nullptr,
                              &report, KLEX_OPT_NO_DASH_WORDS, KLEX_OPT_DATES, static_cast<int>(MMDDYY), 0);
  if (report || !result) {
    // A parse can end without a result and without a report; this one makes sure the caller still
    // learns of the failure.
    if (!report) report = Failure(8, KTXT_T("Cannot evaluate %s"), text);
    // The report passes to the caller, who must release it; without err it is deleted here.
    if (err) *err = report;
    else kerr_DeleteErrorReportEx(&report);
    return 0;
  }
  // Reached only on success; after a failure the caller's count keeps the 0 set at the start.
  if (decimalCount) *decimalCount = evaluation.decimals;
  return evaluation.value;
}

double kstr_EvaluateString(const Ktxt_TChar *text, Kerr_ErrorReport **err) {
  return kstr_EvaluateStringVa(text, err, 0);
}

}  // extern "C"
