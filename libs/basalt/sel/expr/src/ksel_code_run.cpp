// The evaluator of selection code: runs the words once per row over two
// stacks, reading cells through the host's columns, and the functions that
// apply it to selections; the code's release and its printer.
#include "kmsc.h"
#include "ksel_code.h"
#include "ksel_code_ops.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;
using namespace ksel_internal;

namespace {

// Angles in the language are degrees while the C++ functions take radians, so kSin, kCos and kTan
// multiply by the first factor beforehand and the inverse functions by the second afterwards:
// asin(1) is 1.5707963 radians, which gives 90.
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;

// The stacks of one evaluation, kept between the rows of a selection. The
// string entries keep their storage from row to row.
struct Machine {
  // Sized once by the constructor and indexed by the depths Evaluation keeps. The stack sizes
  // stored in the code must cover its deepest point, since pushes neither grow nor check the
  // vectors.
  std::vector<double> numbers;
  std::vector<TString> strings;
  // Borrowed pointers, in the order of the code's column list, so that the index in a push word
  // selects the right one.
  std::vector<Ksel_Column *> columns;
  // The extra element leaves room for a terminator after KSEL_CELL_BUFFER characters.
  T cell[KSEL_CELL_BUFFER + 1];

  explicit Machine(const ksel_Code &code) {
    numbers.resize(static_cast<size_t>(std::max(code.numberStackSize, 1)));
    strings.resize(static_cast<size_t>(std::max(code.stringStackSize, 1)));
    // Code without a column list gets an empty vector; a word that reads a cell then finds no
    // column and makes the row invalid.
    const int32_t count = code.columns ? kdlm_CountList(code.columns, nullptr) : 0;
    for (int32_t i = 0; i < count; ++i) {
      auto *c = static_cast<Ksel_Column **>(kdlm_GetAddr(code.columns, i, nullptr));
      // A missing entry still takes its place, otherwise the indices of the later columns would
      // shift.
      columns.push_back(c ? *c : nullptr);
    }
  }
};

// The narrower of the two blank tests: LooseEqual uses it, so a newline still counts in == and !=,
// while Squeezed drops newlines for "contains".
bool IsBlank(T c) { return c == ' ' || c == '\t'; }
bool IsWhite(T c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// Only A-Z change; letters beyond ASCII stay as they are, so two spellings of such a letter in
// different case do not match.
T FoldAscii(T c) { return c >= 'A' && c <= 'Z' ? static_cast<T>(c - 'A' + 'a') : c; }

// Equal when blanks and tabs are dropped and A-Z taken as a-z.
bool LooseEqual(const TString &a, const TString &b) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && IsBlank(a[i])) ++i;
    while (j < b.size() && IsBlank(b[j])) ++j;
    // Blanks were skipped on both sides just before, so trailing ones do not matter: " Forest "
    // and "F O R E S T" both reach their end together with "forest", while "fore" ends first and
    // is unequal.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (FoldAscii(a[i]) != FoldAscii(b[j])) return false;
    ++i;
    ++j;
  }
}

// The form in which kContains compares both texts: "f or" becomes "for", which is found in
// "deforested". An empty result is found in any text.
TString Squeezed(const TString &s) {
  TString out;
  out.reserve(s.size());
  for (T c : s)
    if (!IsWhite(c)) out += FoldAscii(c);
  return out;
}

// Works on a copy, because the comparison must not alter the stack entry. Unlike Squeezed it keeps
// blanks, so they take part in the order that kStringBetween tests.
TString Lowered(const TString &s) {
  TString out = s;
  kstr_LowerCase(out.data());
  return out;
}

// C truncated toward zero to a 32-bit integer; what does not fit (and NaN)
// gives the integer indefinite value, -2^31.
double TruncateToInt(double c) {
  // The limits lie one beyond the range because the fraction is dropped later: -2147483648.5 still
  // fits. The negated test also catches NaN, for which both comparisons are false.
  if (!(c > -2147483649.0 && c < 2147483648.0)) return -2147483648.0;
  return std::trunc(c);
}

// One run over one row. The depths start at zero with each new object, which is what lets a
// Machine be used again without clearing its stacks; call Run once per object.
class Evaluation {
 public:
  Evaluation(const ksel_Code &code, Machine &m, int32_t row, int64_t rowLimit)
      : m_code(code), m_m(m), m_row(row), m_rowLimit(rowLimit) {}

  // Runs to the halt word or until the row becomes invalid.
  bool Run() {
    const uint32_t *words = m_code.code;
    // There is no word count: the code has to end in a halt word. An invalid row stops at once, so
    // a later "or true" cannot rescue it.
    for (size_t pc = 0; m_valid;) {
      const uint32_t word = words[pc++];
      const uint32_t operand = word >> kOperandShift;
      switch (word & 0xFF) {
        case kHalt: return m_valid;
        case kPushString:
        case kPushNumber:
        case kPushDouble: PushCell(word & 0xFF, operand); break;
        case kPushStringConstant: PushText(m_code.stringConstants[operand]); break;
        case kPushNumberConstant: Push(m_code.numberConstants[operand]); break;
        // Targets are absolute word positions, so the increment already made to pc does not
        // matter.
        case kJump: pc = operand; break;
        case kJumpFalse:
          // The condition is popped whether or not the jump is taken, so both paths go on with the
          // same depth.
          if (Pop() == 0) pc = operand;
          break;
        case kJumpTrue:
          if (Pop() != 0) pc = operand;
          break;
        case kAdd: Binary([](double a, double c) { return a + c; }); break;
        case kSubtract: Binary([](double a, double c) { return a - c; }); break;
        case kMultiply: Binary([](double a, double c) { return a * c; }); break;
        case kDivide: Binary([](double a, double c) { return a / c; }); break;
        // Both operands have been evaluated by now; nothing is short-circuited, and a failed read
        // on either side has already ended the row.
        case kAnd: Binary([](double a, double c) { return a != 0 && c != 0 ? 1.0 : 0.0; }); break;
        case kOr: Binary([](double a, double c) { return a != 0 || c != 0 ? 1.0 : 0.0; }); break;
        // The operand is truncated first, so a fraction such as 0.5 counts as zero here.
        case kNot: Top() = std::trunc(Top()) == 0 ? 1.0 : 0.0; break;
        case kGreater: Compare([](double a, double c) { return a > c; }); break;
        case kLess: Compare([](double a, double c) { return a < c; }); break;
        case kGreaterEqual: Compare([](double a, double c) { return a >= c; }); break;
        case kLessEqual: Compare([](double a, double c) { return a <= c; }); break;
        case kEqual: Compare([](double a, double c) { return a == c; }); break;
        case kNotEqual: Compare([](double a, double c) { return a != c; }); break;
        case kStringEqual:
        case kStringNotEqual: {
          // The left operand was pushed first and lies below the right one. The comparison must
          // come before DropTexts, as Text counts from the current top.
          const bool equal = LooseEqual(Text(1), Text(0));
          DropTexts(2);
          Push((word & 0xFF) == kStringEqual ? equal : !equal);
          break;
        }
        case kInt: Top() = TruncateToInt(Top()); break;
        // The result takes the sign of the dividend: mod(-7, 3) is -1.
        case kMod: Binary([](double a, double c) { return std::fmod(a, c); }); break;
        case kEven:
        case kOdd: {
          const double v = Fuzzy(Top());
          // A value with a fraction is never even: 2.5 gives 2 * trunc(1.25) = 2, which differs
          // from 2.5, so odd(2.5) holds. With zero fuzzy places 100.4 is rounded to 100 first and
          // is even.
          const bool even = 2.0 * std::trunc(v / 2.0) == v;
          Top() = ((word & 0xFF) == kEven) == even ? 1.0 : 0.0;
          break;
        }
        case kMax: Binary([](double a, double c) { return a > c ? a : c; }); break;
        case kMin: Binary([](double a, double c) { return a < c ? a : c; }); break;
        case kAbs: Top() = std::fabs(Top()); break;
        case kContains: {
          const bool found = Squeezed(Text(1)).find(Squeezed(Text(0))) != TString::npos;
          DropTexts(2);
          Push(found);
          break;
        }
        case kBetween: {
          // The operands come off in reverse order, upper bound first; the declarators run left to
          // right, so their order must stay. Bounds are inclusive and not swapped: 5 between 10
          // and 1 is 0.
          const double h = Fuzzy(Pop()), l = Fuzzy(Pop()), v = Fuzzy(Pop());
          Push(l <= v && v <= h);
          break;
        }
        case kStringBetween: {
          const TString h = Lowered(Text(0)), l = Lowered(Text(1)), v = Lowered(Text(2));
          DropTexts(3);
          Push(ktxt_Text_strcmp(l.c_str(), v.c_str()) <= 0 && ktxt_Text_strcmp(v.c_str(), h.c_str()) <= 0);
          break;
        }
        case kFormat: Format(operand); break;
        // The sum is made in double, so a large row plus rowStart cannot overflow an integer.
        case kRow: Push(static_cast<double>(m_row) + m_code.rowStart); break;
        case kConcat: {
          // Appends into the left operand's entry, which becomes the result once the right one is
          // dropped; the text may outgrow a cell buffer.
          TString &a = m_m.strings[m_ss - 2];
          a += m_m.strings[m_ss - 1];
          DropTexts(1);
          break;
        }
        case kSin: Top() = std::sin(Top() * kDegreesToRadians); break;
        case kCos: Top() = std::cos(Top() * kDegreesToRadians); break;
        case kTan: Top() = std::tan(Top() * kDegreesToRadians); break;
        case kAsin: Top() = std::asin(Top()) * kRadiansToDegrees; break;
        case kAcos: Top() = std::acos(Top()) * kRadiansToDegrees; break;
        case kAtan:
          if (Top() == 0) Invalid(Top());
          else Top() = std::atan(Top()) * kRadiansToDegrees;
          break;
        case kLn:
          // The compiler also relies on this: a CONDITIONAL in which no case holds runs into
          // ln(0), and that is what makes the row invalid.
          if (Top() <= 0) Invalid(Top());
          else Top() = std::log(Top());
          break;
        case kLog:
          if (Top() <= 0) Invalid(Top());
          else Top() = std::log10(Top());
          break;
        case kSqrt:
          if (Top() < 0) Invalid(Top());
          else Top() = std::sqrt(Top());
          break;
        case kPower: Binary([](double a, double c) { return std::pow(a, c); }); break;
        // The "^=" operator: 2 ^= 1 is 2 to the power -1, or 0.5.
        case kNegPower: Binary([](double a, double c) { return std::pow(a, -c); }); break;
        case kDd: {
          // Seconds lie on top, then minutes; the degrees stay in place and take the sum: 10, 30,
          // 36 gives 10 + 0.5 + 0.01 = 10.51.
          const double s = Pop(), mi = Pop();
          Top() = Top() + mi / 60.0 + s / 3600.0;
          break;
        }
        case kUppercase: kstr_UpperCase(m_m.strings[m_ss - 1].data()); break;
        case kLowercase: kstr_LowerCase(m_m.strings[m_ss - 1].data()); break;
        default: m_valid = false; break;  // no word of the compiler's
      }
    }
    return m_valid;
  }

  // After Run, the depths tell RunRow where the result lies: in the entry just below the depth.
  size_t NumberDepth() const { return m_ns; }
  size_t StringDepth() const { return m_ss; }

 private:
  void Push(double v) { m_m.numbers[m_ns++] = v; }
  double Pop() { return m_m.numbers[--m_ns]; }
  double &Top() { return m_m.numbers[m_ns - 1]; }
  void PushText(const T *text) { m_m.strings[m_ss++].assign(text); }
  // The entry may still hold text from an earlier row, hence the clear, which leaves the caller an
  // empty string to fill.
  TString &PushEmptyText() {
    TString &s = m_m.strings[m_ss++];
    s.clear();
    return s;
  }
  // The string k below the top (0: the top).
  const TString &Text(size_t k) const { return m_m.strings[m_ss - 1 - k]; }
  // Lowers the depth only; the strings stay in the vector so that their storage can serve again.
  void DropTexts(size_t n) { m_ss -= n; }

  void Invalid(double &slot) {
    slot = 0;
    m_valid = false;
  }

  double Fuzzy(double x) const {
    if (m_code.fuzzyPlaces < 0) return x;
    // Rounds halves upward: with zero places 99.5 becomes floor(100.0) = 100 and 100.4 becomes
    // floor(100.9) = 100.
    return std::floor(x * m_code.fuzzyScale + 0.5) / m_code.fuzzyScale;
  }

  template <typename F>
  void Binary(F f) {
    // The right operand is on top; the result overwrites the left one, so two numbers become one.
    const double c = Pop();
    Top() = f(Top(), c);
  }
  template <typename F>
  void Compare(F f) {
    // Both sides are rounded, so with zero places 100.4 > 100 compares 100 with 100 and fails.
    const double c = Fuzzy(Pop());
    Top() = f(Fuzzy(Top()), c) ? 1.0 : 0.0;
  }

  void Format(uint32_t index) {
    // Each path takes one number and leaves one string, as the words that follow expect.
    const double v = Pop();
    TString &out = PushEmptyText();
    if (index >= static_cast<uint32_t>(m_code.formatCount) || !m_code.formats) {
      out = KTXT_T("########");
      return;
    }
    T buffer[KSEL_CELL_BUFFER + 1] = {};
    // The report stays local and is deleted: a value that cannot be formatted shows as number
    // signs and the row remains valid.
    Kerr_ErrorReport *r = nullptr;
    kstr_XLFormatPrintNumber(v, m_code.formats[index], buffer, KSEL_CELL_BUFFER, nullptr, &r);
    if (r) {
      kerr_DeleteErrorReportEx(&r);
      out = KTXT_T("########");
    } else {
      out = buffer;
    }
  }

  // Pushes the cell of a column at the addressed row; a failed read, a row
  // outside the table or a missing read function make the row invalid.
  void PushCell(uint32_t op, uint32_t operand) {
    const uint32_t index = operand & kColumnMask;
    const uint32_t mode = (operand >> kAddressingShift) & 3;
    int64_t row = m_row;
    if (mode != KSEL_ROW_CURRENT) {
      // The row number was pushed ahead of this word and has to come off even when the column
      // turns out to be missing.
      const double v = Pop();
      // Keeps the conversion to int64_t defined and the sums below from overflowing; NaN fails the
      // test too. Row -1 is then refused like any row outside the table.
      if (!(v > -4e18 && v < 4e18)) {
        row = -1;
      } else {
        const int64_t n = static_cast<int64_t>(std::trunc(v));
        // Only an absolute reference counts from rowStart: with rowStart 1, height[1] is row 0.
        // Offsets are relative to the current row, so row 3 with [-1] reads row 2.
        row = mode == KSEL_ROW_BEFORE ? m_row - n : mode == KSEL_ROW_AFTER ? m_row + n : n - m_code.rowStart;
      }
    }
    Ksel_Column *column = index < m_m.columns.size() ? m_m.columns[index] : nullptr;
    // Tested in 64 bits before the casts to int32_t below; as the limit is at most 2^31, a row
    // that passes fits.
    bool ok = column && row >= 0 && row < m_rowLimit;
    if (op == kPushDouble) {
      double value = 0;
      if (ok && column->read.number) {
        KthrMTUnsafeCode section;
        ok = column->read.number(column->handle, static_cast<int32_t>(row), column->argument, &value) != 0;
      } else {
        ok = false;
      }
      Push(ok ? value : 0.0);
    } else {
      m_m.cell[0] = 0;
      if (ok && column->read.text) {
        KthrMTUnsafeCode section;
        ok = column->read.text(column->handle, static_cast<int32_t>(row), column->argument, m_m.cell,
                               KSEL_CELL_BUFFER) != 0;
      } else {
        ok = false;
      }
      // The text is terminated whatever the read function wrote, and a failed read leaves no
      // partial text behind.
      m_m.cell[KSEL_CELL_BUFFER] = 0;
      if (!ok) m_m.cell[0] = 0;
      // For a number push the cell's text is converted; text that is no number, such as "x", gives
      // 0 and keeps the row valid.
      if (op == kPushString) PushText(m_m.cell);
      else Push(ok ? ktxt_Text_atof(m_m.cell) : 0.0);
    }
    if (!ok) m_valid = false;
  }

  const ksel_Code &m_code;
  Machine &m_m;
  const int32_t m_row;
  const int64_t m_rowLimit;
  // Each depth is also the index of the next free entry of its stack.
  size_t m_ns = 0, m_ss = 0;
  bool m_valid = true;
};

bool Runnable(const ksel_Code *code) { return code && code->code; }

// Runs one row; the number result when the row is valid and the code's
// result is a number.
bool RunRow(const ksel_Code &code, Machine &m, int32_t row, int64_t rowLimit, double *number, TString *text) {
  Evaluation e(code, m, row, rowLimit);
  const bool valid = e.Run();
  // Reset before the validity test, so an invalid row reports 0 and an empty string, not the
  // caller's old values.
  if (number) *number = 0;
  if (text) text->clear();
  if (!valid) return false;
  if (code.resultType == KSEL_RESULT_NUMBER) {
    if (number && e.NumberDepth() > 0) *number = m.numbers[e.NumberDepth() - 1];
  } else if (text && e.StringDepth() > 0) {
    *text = m.strings[e.StringDepth() - 1];
  }
  return true;
}

bool Selected(const ksel_Code &code, Machine &m, int32_t row, int64_t rowLimit) {
  double v = 0;
  const bool valid = RunRow(code, m, row, rowLimit, &v, nullptr);
  // A criterion whose result is a string selects no row.
  return valid && code.resultType == KSEL_RESULT_NUMBER && std::fabs(v) != 0;
}

}  // namespace

extern "C" {

void ksel_CodeDelete(ksel_Code *code, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!code) return;
  // The array of strings ends with a null pointer; its strings go first, then the array. The
  // column list is not released here, as it belongs to the caller.
  if (code->stringConstants)
    for (T **s = code->stringConstants; *s; ++s) kmsc_HeapFree(*s);
  kmsc_HeapFree(code->stringConstants);
  kmsc_HeapFree(code->numberConstants);
  kmsc_HeapFree(code->code);
  if (code->formats)
    for (int32_t i = 0; i < code->formatCount; ++i) kstr_XLFormatFree(code->formats[i]);
  kmsc_HeapFree(code->formats);
  kmsc_HeapFree(code);
}

// Affects row() and absolute references. The pointer is returned unchanged, null included.
ksel_Code *ksel_CodeSetRowStart(ksel_Code *code, int32_t rowStart) {
  if (code) code->rowStart = rowStart;
  return code;
}

// Sets both fields together, because Fuzzy tests the places but computes with the scale. Any
// negative number is stored as -1 with scale 1; 2 places give scale 100.
void ksel_CodeSetFuzzyPlaces(ksel_Code *code, int32_t places) {
  if (!code) return;
  if (places < 0) {
    code->fuzzyPlaces = -1;
    code->fuzzyScale = 1.0;
  } else {
    code->fuzzyPlaces = places;
    code->fuzzyScale = std::pow(10.0, places);
  }
}

void ksel_CodeEvaluate(const ksel_Code *code, double *numberResult, T *stringResult, int32_t stringResultLength,
                       int32_t row, int32_t *valid) {
  // Code that cannot run leaves all the outputs untouched.
  if (!Runnable(code)) return;
  Machine m(*code);
  TString text;
  // There is no table size here, so the limit of 2^31 admits every non-negative int32_t row and
  // the host's read function decides.
  const bool ok = RunRow(*code, m, row, INT32_MAX + int64_t{1}, numberResult, &text);
  if (code->resultType == KSEL_RESULT_STRING && stringResult && stringResultLength > 0) {
    // Cuts the text to leave room for the terminator: a length of 8 takes 7 characters. With a
    // number result the string buffer is not written.
    const size_t n = std::min(text.size(), static_cast<size_t>(stringResultLength) - 1);
    std::memcpy(stringResult, text.data(), n * sizeof(T));
    stringResult[n] = 0;
  }
  if (valid) *valid = ok ? 1 : 0;
}

void ksel_CodeSelectionEvaluate(const ksel_Code *code, Ksel_Selection *selection, int32_t row) {
  if (!Runnable(code) || !selection) return;
  Machine m(*code);
  if (Selected(*code, m, row, selection->rowCount)) ksel_SelectionSet(selection, row);
  else ksel_SelectionClear(selection, row);
}

void ksel_CodeSelectionEvaluateAll(const ksel_Code *code, Ksel_Selection *selection) {
  if (!Runnable(code) || !selection) return;
  // One Machine serves all rows, which saves allocating the stacks for each;
  // ksel_CodeSelectionEvaluate builds one per call.
  Machine m(*code);
  for (int32_t row = 0; row < selection->rowCount; ++row) {
    if (Selected(*code, m, row, selection->rowCount)) ksel_SelectionSet(selection, row);
    else ksel_SelectionClear(selection, row);
  }
}

// The caller releases the text with kmsc_HeapFree. Null means code that cannot run or a failed
// allocation.
T *ksel_CodePrint(const ksel_Code *code) {
  if (!Runnable(code)) return nullptr;
  TString text;
  auto append = [&text](const char *s) { text.append(s, s + std::strlen(s)); };
  for (size_t i = 0;; ++i) {
    const uint32_t word = code->code[i];
    const uint32_t op = word & 0xFF;
    append(std::to_string(i).c_str());
    append(" ");
    append(OpName(op));
    // Relies on the numbering of the opcodes: those with operands are contiguous, and the column
    // pushes come first among them, up to kPushDouble.
    if (op >= kPushString && op <= kJumpTrue) {
      const uint32_t operand = word >> kOperandShift;
      if (op <= kPushDouble) {
        append(" ");
        append(std::to_string(operand & kColumnMask).c_str());
        // Indexed by the addressing mode. The bracket stays open because the row number is not in
        // the word but was pushed by the words before it.
        static const char *const kModes[4] = {"", " [-", " [+", " ["};
        append(kModes[(operand >> kAddressingShift) & 3]);
      } else {
        append(" ");
        append(std::to_string(operand).c_str());
      }
    } else if (op == kFormat) {
      append(" ");
      append(std::to_string(word >> kOperandShift).c_str());
    }
    append("\n");
    if (op == kHalt) break;
  }
  const size_t bytes = (text.size() + 1) * sizeof(T);
  auto *out = static_cast<T *>(kmsc_HeapMalloc(bytes));
  if (out) std::memcpy(out, text.c_str(), bytes);
  return out;
}

}  // extern "C"
