// Spreadsheet number formats: the compiler of format texts and the printer.
//
// Compilation reads the text once, left to right, into up to four sections
// of (code, argument) pairs. The first code that needs a kind (number, date,
// angle, grid) fixes its section's kind; a code of another kind is an error
// at that character. Literal characters keep their whole code unit.
//
// Printing picks the section by its condition, then walks its codes. A
// number is first turned into a row of twenty digits (fixed or exponent
// form) from which the placeholders take their digits; dates, angles and
// grid references are split into their fields first.
#include "knfm.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "knfm_mgrs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ktim.h"

namespace {

using ktxt::TString;

// A compiled section is a run of these codes, each paired with a 16-bit argument. kEnd has to stay
// 0: the end code is not stored explicitly but comes from the zero-filled tail of the allocation
// in kstr_XLFormatCreate, and the printers loop until they meet it.
enum Code : uint8_t {
  kEnd = 0,
  kLiteral,
  kDigitInteger,  // argument: '#', '?' or '0'
  kDigitFraction,
  kDigitExponent,
  kPoint,
  kPercent,
  kExponentPlus,  // argument: the letter as written
  kExponentMinus,
  kGeneral,
  kGedit,
  kAmPm,          // argument: 0 AM/PM, 1 A/P, 2 am/pm, 3 a/p
  kYear,          // argument: 2 or 4
  kMonth,         // argument: 1 to 4
  kMinute,        // argument: 1 or 2
  kDay,           // argument: 1 to 4
  kHour,          // argument: 1 or 2
  kSecond,        // argument: number of 's', 1 to 10
  kDegree,        // argument: 1 "dg", 2 "deg"
  kHemisphereNS,  // argument: 'N' or 'n'
  kHemisphereEW,  // argument: 'E' or 'e'
  kGridZone,
  kGridSquare,
  kEasting,  // argument: digits, 1 to 5
  kNorthing,
};

// kOpen is the kind of a section that has met only literals, colours, conditions or thousands-free
// text so far. The printer sends a section that stays open to PrintNumber, which then copies its
// literals and adds no sign.
enum Kind { kOpen = 0, kNumber = 1, kDate = 2, kAngle = 3, kGrid = 5 };

// ---- Compilation ----------------------------------------------------------

class Compiler {
 public:
  // Only a reference is kept, so the text has to outlive the compiler object.
  explicit Compiler(const TString &text) : m_text(text) {}

  // The sections, or -1 and the error position in *position.
  bool Run(std::vector<Kstr_XLFormatSection> &sections, std::vector<std::vector<Kstr_XLFormatCode>> &codes,
           int *position) {
    NewSection();
    size_t i = 0;
    while (i < m_text.size()) {
      // The start is saved before the step, so an error points at the beginning of the failing
      // code. For an unclosed quote that is the opening quote, not the end of the text.
      const size_t at = i;
      if (!Step(i)) {
        *position = static_cast<int>(at);
        return false;
      }
    }
    // The results are handed over only after the whole text compiled; on an error the caller's
    // vectors stay as they were.
    sections = m_sections;
    codes = m_codes;
    return true;
  }

 private:
  Kstr_XLFormatSection &S() { return m_sections.back(); }
  void Add(uint8_t code, uint16_t argument = 0) {
    m_codes.back().push_back({code, argument});
    ++S().codeCount;
  }
  // The first code that needs a kind claims an open section; later codes pass only when they ask
  // for the same kind. Callers turn false into an error for the whole format.
  bool SetKind(int kind) {
    if (S().kind == kOpen) S().kind = kind;
    return S().kind == kind;
  }
  // Besides a new section this resets the state that belongs to one section. Without the reset of
  // m_lastTime, an "m" after a semicolon would still be read as minutes because of an hour in the
  // section before.
  void NewSection() {
    Kstr_XLFormatSection s{};
    s.scale = 1.0;
    m_sections.push_back(s);
    m_codes.emplace_back();
    m_explicitCondition = false;
    m_lastTime = 0;
  }
  // Reading past the end gives 0, which lets Is and Run look ahead without a length check. Run
  // relies on its callers passing a real letter: with 0 its loop would not end.
  Ktxt_TChar At(size_t i) const { return i < m_text.size() ? m_text[i] : Ktxt_TChar(0); }
  bool Is(size_t i, const char *word) const {
    for (size_t k = 0; word[k]; ++k)
      if (At(i + k) != static_cast<Ktxt_TChar>(static_cast<unsigned char>(word[k]))) return false;
    return true;
  }
  size_t Run(size_t i, Ktxt_TChar c) const {
    size_t n = 0;
    while (At(i + n) == c) ++n;
    return n;
  }
  // Length of the degree sign at i (UTF-16 unit or UTF-8 pair), 0 if none.
  size_t DegreeSign(size_t i) const {
#if BASALT_TEXT_WIDE
    return At(i) == u'\u00B0' ? 1 : 0;
#else
    return (static_cast<unsigned char>(At(i)) == 0xC2 && static_cast<unsigned char>(At(i + 1)) == 0xB0) ? 2 : 0;
#endif
  }

  // What a step made of the text at i: not its kind, a code, or an error.
  enum class Took { kNo, kYes, kBad };

  // Compiles the code at i and moves i past it; false on an error. The
  // kinds are tried in this order, which decides between codes that share
  // letters (General before a grid zone, E/W before an easting run).
  bool Step(size_t &i) {
    for (Took (Compiler::*kind)(size_t &) : {&Compiler::Punctuation, &Compiler::NumberCode, &Compiler::GridLetters,
                                             &Compiler::DateLetters, &Compiler::AngleMarks}) {
      const Took took = (this->*kind)(i);
      if (took != Took::kNo) return took == Took::kYes;
    }
    return false;
  }

  // Section separators, quoted and escaped literals, literal characters.
  Took Punctuation(size_t &i) {
    const Ktxt_TChar c = m_text[i];
    if (c == ';') {
      if (m_sections.size() == 4) return Took::kBad;  // a fifth section
      if (!m_explicitCondition) {
        // Indexed by the number of sections so far: the first separator gives its section "> 0",
        // the second "< 0", the third "= 0" (the numbers are those in Holds). The last section
        // gets no separator and keeps condition 0, which accepts any value. So in "0;(0)" the
        // value 5 takes the first section, and both -5 and 0 take the second.
        static const int32_t kDefaults[3] = {2, 1, 3};
        S().condition = kDefaults[m_sections.size() - 1];
        S().conditionValue = 0.0;
      }
      NewSection();
      ++i;
      return Took::kYes;
    }
    if (c == '"') {
      size_t k = i + 1;
      while (k < m_text.size() && m_text[k] != '"') {
        if (m_text[k] == '\\' && At(k + 1) == '"') ++k;  // \" is a quote; other backslashes stay
        // Going through the unsigned type keeps a byte such as 0xC3 as 0x00C3; where characters
        // are signed, a direct cast would widen it to 0xFFC3.
        Add(kLiteral, static_cast<uint16_t>(static_cast<std::make_unsigned_t<Ktxt_TChar>>(m_text[k])));
        ++k;
      }
      if (k >= m_text.size()) return Took::kBad;
      i = k + 1;
      return Took::kYes;
    }
    if (c == '\\') {
      if (i + 1 >= m_text.size()) return Took::kBad;
      Add(kLiteral, static_cast<uint16_t>(static_cast<std::make_unsigned_t<Ktxt_TChar>>(m_text[i + 1])));
      i += 2;
      return Took::kYes;
    }
    // These characters stand for themselves without quotes. Other plain characters that no later
    // method takes, such as "x", end as an error in Step. The sign of "E+" does not arrive here,
    // because GridLetters consumes it together with the letter.
    if (c == ' ' || c == '$' || c == '(' || c == ')' || c == '+' || c == '-' || c == '/' || c == ':') {
      Add(kLiteral, static_cast<uint16_t>(c));
      ++i;
      return Took::kYes;
    }
    return Took::kNo;
  }

  // Digit places, the decimal point, thousands, percent, General, Gedit.
  Took NumberCode(size_t &i) {
    const Ktxt_TChar c = m_text[i];
    if (c == '#' || c == '?' || c == '0') {
      if (!SetKind(kNumber)) return Took::kBad;
      // The section's part (0 integer, 1 fraction, 2 exponent) selects both the code and the
      // counter. The counters matter as much as the codes: PrintNumber uses them to work out which
      // decimal place each placeholder stands for.
      static const uint8_t kByPart[3] = {kDigitInteger, kDigitFraction, kDigitExponent};
      int32_t *counts[3] = {&S().integerDigits, &S().fractionDigits, &S().exponentDigits};
      Add(kByPart[S().part], static_cast<uint16_t>(c));
      ++*counts[S().part];
      ++i;
      return Took::kYes;
    }
    if (c == '.') {
      // A point is accepted only while the integer part is open, so a second point, or one after
      // the exponent, is an error.
      if (!SetKind(kNumber) || S().part != 0) return Took::kBad;
      S().part = 1;
      Add(kPoint);
      ++i;
      return Took::kYes;
    }
    // A comma adds no code, only a flag for the section, so its place in the text has no effect:
    // "#,##0" and "###0," print alike.
    if (c == ',') {
      if (!SetKind(kNumber)) return Took::kBad;
      S().thousands = 1;
      ++i;
      return Took::kYes;
    }
    if (c == '%') {
      if (!SetKind(kNumber)) return Took::kBad;
      S().percent = 1;
      // The scale is set, not multiplied, so a second "%" prints another sign but still scales by
      // 100.
      S().scale = 100.0;
      Add(kPercent);
      ++i;
      return Took::kYes;
    }
    if (Is(i, "General") || Is(i, "general")) {
      if (!SetKind(kNumber)) return Took::kBad;
      Add(kGeneral);
      i += 7;
      return Took::kYes;
    }
    if (Is(i, "Gedit") || Is(i, "gedit")) {
      if (!SetKind(kNumber)) return Took::kBad;
      Add(kGedit);
      i += 5;
      return Took::kYes;
    }
    return Took::kNo;
  }

  // The letters G, H, E and N: grid zone and square, hemispheres, grid
  // easting and northing runs, the exponent.
  Took GridLetters(size_t &i) {
    const Ktxt_TChar c = m_text[i];
    if (c == 'G' || c == 'g') {
      if (!SetKind(kGrid)) return Took::kBad;
      Add(kGridZone);
      ++i;
      return Took::kYes;
    }
    if (c == 'H') {
      if (!SetKind(kGrid)) return Took::kBad;
      Add(kGridSquare);
      ++i;
      return Took::kYes;
    }
    if (Is(i, "E/W") || Is(i, "e/w") || Is(i, "N/S") || Is(i, "n/s")) {
      if (!SetKind(kAngle)) return Took::kBad;
      // With this flag PrintAngle leaves out the minus sign, since the hemisphere letter then
      // shows the sign.
      S().hemisphere = 1;
      Add((c == 'E' || c == 'e') ? kHemisphereEW : kHemisphereNS, static_cast<uint16_t>(c));
      i += 3;
      return Took::kYes;
    }
    // Runs of E or N count as grid digits only once a G or H has made the section a grid. In other
    // sections an E falls through to the exponent test below.
    if ((c == 'E' || c == 'N') && S().kind == kGrid) {
      const size_t n = Run(i, c);
      if (n > 5) return Took::kBad;
      Add(c == 'E' ? kEasting : kNorthing, static_cast<uint16_t>(n));
      // The longest run sets the precision of the one conversion PrintGrid makes; shorter runs are
      // cut from its result. "GHEEENN" converts with 3 digits and prints 2 of the northing.
      S().gridPrecision = std::max<int32_t>(S().gridPrecision, static_cast<int32_t>(n));
      i += n;
      return Took::kYes;
    }
    if ((c == 'E' || c == 'e') && (At(i + 1) == '+' || At(i + 1) == '-')) {
      if (!SetKind(kNumber) || S().exponent) return Took::kBad;
      S().exponent = 1;
      // From here on placeholders count as exponent digits. An E without a sign after it is not
      // taken here, and no later method accepts it, so it is an error.
      S().part = 2;
      Add(At(i + 1) == '+' ? kExponentPlus : kExponentMinus, static_cast<uint16_t>(c));
      i += 2;
      return Took::kYes;
    }
    return Took::kNo;
  }

  // Date, time and degree letters: AM/PM, y, m, dg/deg, d, h, s.
  Took DateLetters(size_t &i) {
    const Ktxt_TChar c = m_text[i];
    if (Is(i, "AM/PM") || Is(i, "am/pm") || Is(i, "A/P") || Is(i, "a/p")) {
      if (!SetKind(kDate)) return Took::kBad;
      const uint16_t variant = Is(i, "AM/PM") ? 0 : Is(i, "A/P") ? 1 : Is(i, "am/pm") ? 2 : 3;
      S().ampm = 1;
      Add(kAmPm, variant);
      i += (variant == 0 || variant == 2) ? 5 : 3;
      return Took::kYes;
    }
    if (c == 'y') {
      if (!SetKind(kDate)) return Took::kBad;
      const size_t n = Run(i, c);
      Add(kYear, n <= 2 ? 2 : 4);
      i += n;
      return Took::kYes;
    }
    if (c == 'm') {
      const size_t n = Run(i, c);
      // One or two m's are minutes once an hour or a degree code came earlier in the section, and
      // months otherwise: "h:mm" has minutes, "mm/dd" a month, and "mm:ss" a month too. The state
      // is not cleared after use, so each later "m" or "mm" of the section is also minutes. Three
      // or more are a month name in any case.
      if (m_lastTime && n <= 2) {
        if (!SetKind(m_lastTime == 'h' ? kDate : kAngle)) return Took::kBad;
        Add(kMinute, static_cast<uint16_t>(n));
      } else {
        if (!SetKind(kDate)) return Took::kBad;
        Add(kMonth, static_cast<uint16_t>(std::min<size_t>(n, 4)));
      }
      i += n;
      return Took::kYes;
    }
    // This has to come before the test for "d", which would take the first letter as a day.
    if (Is(i, "dg") || Is(i, "deg")) {
      if (!SetKind(kAngle)) return Took::kBad;
      const bool three = Is(i, "deg");
      Add(kDegree, three ? 2 : 1);
      m_lastTime = 'g';
      i += three ? 3 : 2;
      return Took::kYes;
    }
    if (c == 'd') {
      if (!SetKind(kDate)) return Took::kBad;
      const size_t n = Run(i, c);
      Add(kDay, static_cast<uint16_t>(std::min<size_t>(n, 4)));
      i += n;
      return Took::kYes;
    }
    if (c == 'h') {
      if (!SetKind(kDate)) return Took::kBad;
      const size_t n = Run(i, c);
      Add(kHour, n == 1 ? 1 : 2);
      m_lastTime = 'h';
      i += n;
      return Took::kYes;
    }
    if (c == 's') {
      // Seconds suit both dates and angles. A section that is already an angle, for instance
      // through a degree sign or "N/S", keeps its kind; otherwise the last hour or degree code
      // decides, and with neither it becomes a date.
      if (S().kind != kAngle && !SetKind(m_lastTime == 'g' ? kAngle : kDate)) return Took::kBad;
      const size_t n = Run(i, c);
      Add(kSecond, static_cast<uint16_t>(std::min<size_t>(n, 10)));
      i += n;
      return Took::kYes;
    }
    return Took::kNo;
  }

  // The degree sign and bracketed codes.
  Took AngleMarks(size_t &i) {
    if (const size_t n = DegreeSign(i)) {
      if (!SetKind(kAngle)) return Took::kBad;
      // The sign adds no code. It switches on the marks for the whole section, and PrintAngle then
      // writes the degree sign, ' and " after the degrees, minutes and seconds, wherever the sign
      // stood in the text.
      S().degreeMarks = 1;
      i += n;
      return Took::kYes;
    }
    if (m_text[i] == '[') return Bracket(i) ? Took::kYes : Took::kBad;
    return Took::kNo;
  }

  // Accepts an exact, case-sensitive colour name or a comparison with a number, such as "[>=1.5]",
  // which gives condition 4 with the value 1.5. It moves i only on success. Other contents, a
  // missing bracket or characters outside printable ASCII are errors.
  bool Bracket(size_t &i) {
    const size_t close = m_text.find(Ktxt_TChar(']'), i);
    if (close == TString::npos) return false;
    std::string inside;
    for (size_t k = i + 1; k < close; ++k) {
      if (m_text[k] > 0x7E || m_text[k] < 0x20) return false;
      inside += static_cast<char>(m_text[k]);
    }
    static const char *const kColours[] = {"Black", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "White"};
    for (int k = 0; k < 8; ++k) {
      if (inside == kColours[k]) {
        // Colours count from 1, so the 0 of a fresh section means that none was named.
        S().colour = k + 1;
        i = close + 1;
        return true;
      }
    }
    static const struct {
      const char *op;
      int32_t condition;
    } kOps[] = {{">=", 4}, {"<=", 5}, {"<>", 6}, {"<", 1}, {">", 2}, {"=", 3}};
    // The first operator that matches as a prefix decides, so those of two characters must stay
    // ahead of "<" and ">". Otherwise "<=5" would match "<" and leave "=5", which is not a number.
    for (const auto &op : kOps) {
      const size_t len = std::strlen(op.op);
      if (inside.compare(0, len, op.op) != 0) continue;
      const std::string number = inside.substr(len);
      if (number.empty()) return false;
      char *end = nullptr;
      const double v = std::strtod(number.c_str(), &end);
      // The number has to reach up to the bracket; trailing characters, even a blank, are an
      // error.
      if (!end || *end) return false;
      S().condition = op.condition;
      S().conditionValue = v;
      // Keeps the next semicolon from overwriting this condition with the default for the
      // section's position.
      m_explicitCondition = true;
      i = close + 1;
      return true;
    }
    return false;
  }

  const TString &m_text;
  std::vector<Kstr_XLFormatSection> m_sections;
  std::vector<std::vector<Kstr_XLFormatCode>> m_codes;
  bool m_explicitCondition = false;
  char m_lastTime = 0;  // 'h' after an hour, 'g' after degrees: "m" is then minutes
};

// ---- Printing -------------------------------------------------------------

bool Holds(const Kstr_XLFormatSection *s, double v) {
  switch (s->condition) {
    case 1: return v < s->conditionValue;
    case 2: return v > s->conditionValue;
    case 3: return v == s->conditionValue;
    case 4: return v >= s->conditionValue;
    case 5: return v <= s->conditionValue;
    case 6: return v != s->conditionValue;
    default: return true;
  }
}

void Append(TString &out, const char *ascii) {
  for (; *ascii; ++ascii) out += static_cast<Ktxt_TChar>(static_cast<unsigned char>(*ascii));
}

// The formatted text is cut at 399 characters and has to be ASCII, because Append turns each byte
// into one character.
template <class... A>
void AppendF(TString &out, const char *format, A... args) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, args...);
  Append(out, buffer);
}

void AppendDegreeSign(TString &out) {
#if BASALT_TEXT_WIDE
  out += u'\u00B0';
#else
  out += "\xC2\xB0";
#endif
}

// A suppressed digit: '#' nothing, '?' a blank, '0' a zero.
void Suppressed(TString &out, uint16_t placeholder) {
  if (placeholder == '?') out += Ktxt_TChar(' ');
  else if (placeholder == '0') out += Ktxt_TChar('0');
}

// Zero becomes an empty string rather than "0", so that the placeholders alone decide whether a
// zero is shown: "0" prints one and "#" prints nothing.
std::string StripZeros(const std::string &digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// The value is rounded once to an integer that holds the wanted digits, and its text is split F
// digits from the right. With "#,##0.00", 1234.5 becomes 123450, split into "1234" and "50", and
// prints as 1,234.50. Placeholders then take digits by their distance from the point.
void PrintNumber(const Kstr_XLFormatSection *s, const Kstr_XLFormatCode *codes, double value, TString &out) {
  const int I = s->integerDigits, F = s->fractionDigits;
  std::string digits(20, '0');
  int exponent = 0;
  const bool negative = value < 0;
  if (value != 0) {
    const double a = std::fabs(value) * s->scale;
    double r;
    if (!s->exponent) {
      r = std::round(a * std::pow(10.0, F));
    } else {
      // The power of ten is chosen so that I + F digits stay before rounding. With "0.00E+00",
      // 12345 has e = 4 and becomes 123, printed as 1.23E+04. For 9999 the rounding gives 1000,
      // one digit too many, so e goes up to 4 and the value is rounded again to 100: 1.00E+04.
      int e = static_cast<int>(std::floor(std::log10(a)));
      r = std::round(a * std::pow(10.0, F + I - e - 1));
      if (r >= std::pow(10.0, I + F) && I + F > 0) {  // rounding carried into a new digit
        ++e;
        r = std::round(a * std::pow(10.0, F + I - e - 1));
      }
      // The exponent allows for several integer places: "000E+00" prints 12345 as 123E+02.
      exponent = e + 1 - I;
    }
    // The row has room for twenty digits. A larger number prints as twenty # signs in place of the
    // whole section, literals included.
    if (r >= 1e20) {
      Append(out, "####################");
      return;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%020.0f", r);
    digits = buffer;
  }
  const std::string integer = StripZeros(digits.substr(0, 20 - F));
  const std::string fraction = digits.substr(20 - F);
  const size_t lastSignificant = fraction.find_last_not_of('0');
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "%.4d", std::abs(exponent));  // four digits
  const std::string exponentDigits = StripZeros(exponentText);

  const int len = static_cast<int>(integer.size());
  // Writes the digit that is fromRight places left of the units, and a comma after it when a
  // multiple of three digits follows.
  auto integerDigit = [&](int fromRight) {
    out += static_cast<Ktxt_TChar>(integer[len - 1 - fromRight]);
    if (s->thousands && fromRight > 0 && fromRight % 3 == 0) out += Ktxt_TChar(',');
  };
  int integerIndex = 0, fractionIndex = 0, exponentIndex = 0;
  for (const Kstr_XLFormatCode *c = codes; c->code != kEnd; ++c) {
    switch (c->code) {
      case kLiteral: out += static_cast<Ktxt_TChar>(c->argument); break;
      case kDigitInteger: {
        // The first placeholder also writes the sign and all digits that have no placeholder of
        // their own, so "0" prints 1234 in full instead of cutting it.
        if (integerIndex == 0) {
          if (negative) out += Ktxt_TChar('-');
          for (int q = len - 1; q >= I; --q) integerDigit(q);  // digits beyond the placeholders
        }
        const int fromRight = I - 1 - integerIndex++;
        if (fromRight < len) {
          integerDigit(fromRight);
        } else {
          Suppressed(out, c->argument);
          // Padding zeros are grouped like real digits: "0,000" prints 5 as 0,005. The places of #
          // and ? get no comma.
          if (c->argument == '0' && s->thousands && fromRight > 0 && fromRight % 3 == 0) out += Ktxt_TChar(',');
        }
        break;
      }
      case kPoint:
        // Without integer placeholders nothing has written the sign and the integer digits yet, so
        // the point does it: ".00" prints 12.5 as 12.50 and 0.5 as .50.
        if (I == 0) {
          if (negative) out += Ktxt_TChar('-');
          for (int q = len - 1; q >= 0; --q) integerDigit(q);
        }
        out += Ktxt_TChar('.');
        break;
      case kDigitFraction: {
        const size_t j = static_cast<size_t>(fractionIndex++);
        // Zeros after the last nonzero decimal are left to the placeholder: 1.5 prints as 1.5 with
        // "0.0#" and as 1.50 with "0.00".
        if (lastSignificant != std::string::npos && j <= lastSignificant) out += static_cast<Ktxt_TChar>(fraction[j]);
        else Suppressed(out, c->argument);
        break;
      }
      case kExponentPlus:
      case kExponentMinus:
        out += static_cast<Ktxt_TChar>(c->argument);
        // A negative exponent shows its minus with either code; the two differ only in writing a
        // plus for the others.
        if (exponent < 0) out += Ktxt_TChar('-');
        else if (c->code == kExponentPlus) out += Ktxt_TChar('+');
        break;
      case kDigitExponent: {
        const int n = static_cast<int>(exponentDigits.size());
        if (exponentIndex == 0)
          for (int q = n - 1; q >= s->exponentDigits; --q) out += static_cast<Ktxt_TChar>(exponentDigits[n - 1 - q]);
        const int fromRight = s->exponentDigits - 1 - exponentIndex++;
        if (fromRight < n) out += static_cast<Ktxt_TChar>(exponentDigits[n - 1 - fromRight]);
        else Suppressed(out, c->argument);
        break;
      }
      case kPercent: out += Ktxt_TChar('%'); break;
      case kGeneral: AppendF(out, "%g", value); break;
      case kGedit: AppendF(out, "%.16g", value); break;
      default: break;
    }
  }
}

void PrintDate(const Kstr_XLFormatSection *s, const Kstr_XLFormatCode *codes, double value, TString &out) {
  static const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const char *const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  int year = 0, month = 0, day = 0, weekday = -1, hour = 0, minute = 0;
  double second = 0;
  // Outside this range, or when the conversion fails, the fields keep their starting values: year,
  // month and day print as zeros, and the month and weekday names print nothing.
  if (value >= -62167114800.0 && value <= 253433941199.0) {
    struct tm broken {};
    if (ktim_BigLocaltime(&value, &broken)) {
      year = broken.tm_year + 1900;
      month = broken.tm_mon + 1;
      day = broken.tm_mday;
      weekday = broken.tm_wday;
      hour = broken.tm_hour;
      minute = broken.tm_min;
      // Subtracting the floor gives a fraction from 0 up to 1 for negative times as well: -0.25
      // yields 0.75.
      second = broken.tm_sec + (value - std::floor(value));
    }
  }
  const bool pm = hour >= 12;
  // An AM/PM code anywhere in the section, even after the hour, switches to the twelve-hour clock:
  // 0 and 12 show as 12, and 13 as 1.
  const int clock = s->ampm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
  for (const Kstr_XLFormatCode *c = codes; c->code != kEnd; ++c) {
    const int a = c->argument;
    switch (c->code) {
      case kLiteral: out += static_cast<Ktxt_TChar>(a); break;
      case kYear: a == 2 ? AppendF(out, "%2.2d", year % 100) : AppendF(out, "%4.4d", year); break;
      case kMonth:
        if (a <= 2) AppendF(out, a == 1 ? "%d" : "%2.2d", month);
        else if (month >= 1) AppendF(out, a == 3 ? "%.3s" : "%s", kMonths[month - 1]);
        break;
      case kDay:
        if (a <= 2) AppendF(out, a == 1 ? "%d" : "%2.2d", day);
        else if (weekday >= 0) AppendF(out, a == 3 ? "%.3s" : "%s", kDays[weekday]);
        break;
      case kHour: AppendF(out, a == 1 ? "%d" : "%2.2d", clock); break;
      case kMinute: AppendF(out, a == 1 ? "%d" : "%2.2d", minute); break;
      case kSecond:
        if (a <= 2) AppendF(out, a == 1 ? "%d" : "%2.2d", static_cast<int>(second));
        else AppendF(out, "%0*.*f", a + 1, a - 2, second);
        break;
      case kAmPm: {
        static const char *const kTexts[4][2] = {{"AM", "PM"}, {"A", "P"}, {"am", "pm"}, {"a", "p"}};
        Append(out, kTexts[a & 3][pm ? 1 : 0]);
        break;
      }
      default: break;
    }
  }
}

void PrintAngle(const Kstr_XLFormatSection *s, const Kstr_XLFormatCode *codes, double value, TString &out) {
  const double a = std::fabs(value);
  int degrees = static_cast<int>(std::fmod(std::floor(a), 360.0));
  const double minutesExact = (a - std::floor(a)) * 60.0;
  int minutes = static_cast<int>(std::floor(minutesExact));
  // Rounding to eight decimals, the most that ten s's can print, removes binary noise before the
  // carries below. The stored 10.1 splits into 5 minutes and 59.9999999999987 seconds; rounded,
  // that is 60, which the carry turns into 6 minutes and 0 seconds.
  double seconds = std::round((minutesExact - minutes) * 60.0 * 1e8) / 1e8;
  if (seconds >= 60.0) {
    seconds -= 60.0;
    ++minutes;
  }
  if (minutes > 59) {
    minutes -= 60;
    ++degrees;
  }
  const bool negative = value < 0;
  for (const Kstr_XLFormatCode *c = codes; c->code != kEnd; ++c) {
    const int arg = c->argument;
    switch (c->code) {
      case kLiteral: out += static_cast<Ktxt_TChar>(arg); break;
      case kDegree:
        // The sign stands at the degrees, unless a hemisphere code shows it: "deg N/S" prints
        // -12.5 as "012 S". The hemisphere letters keep the case used in the format.
        if (negative && !s->hemisphere) out += Ktxt_TChar('-');
        AppendF(out, arg == 1 ? "%d" : "%3.3d", degrees);
        if (s->degreeMarks) AppendDegreeSign(out);
        break;
      case kMinute:
        AppendF(out, arg == 1 ? "%d" : "%2.2d", minutes);
        if (s->degreeMarks) out += Ktxt_TChar('\'');
        break;
      case kSecond:
        if (arg <= 2) AppendF(out, arg == 1 ? "%d" : "%2.2d", static_cast<int>(seconds));
        else AppendF(out, "%0*.*f", arg + 1, arg - 2, seconds);
        if (s->degreeMarks) out += Ktxt_TChar('"');
        break;
      case kHemisphereNS:
        out += static_cast<Ktxt_TChar>(arg == 'N' ? (negative ? 'S' : 'N') : (negative ? 's' : 'n'));
        break;
      case kHemisphereEW:
        out += static_cast<Ktxt_TChar>(arg == 'E' ? (negative ? 'W' : 'E') : (negative ? 'w' : 'e'));
        break;
      default: break;
    }
  }
}

// The only kind that uses two values, which together make one position, so it cannot print through
// kstr_XLFormatPrintNumber, which passes one.
void PrintGrid(const Kstr_XLFormatSection *s, const Kstr_XLFormatCode *codes, const double *values, int count,
               TString &out, KerrException &frame) {
  if (count != 2) frame.Throw(__LINE__, "Invalid number of arguments for MSGR format.");
  char reference[64] = {};
  const int precision = s->gridPrecision;
  if (Convert_Geodetic_To_MGRS(values[0], values[1], precision, reference) != 0)
    frame.Throw(__LINE__, "Invalid parameters for MSGRS.");
  const std::string text(reference);
  // The fields are cut from the right, because only the digits and the two square letters have a
  // known length. With precision 3, "31UDQ482115" gives zone "31U", square "DQ", easting "482" and
  // northing "115".
  const size_t tail = 2 * static_cast<size_t>(precision);
  if (text.size() < tail + 2) frame.Throw(__LINE__, "Invalid parameters for MSGRS.");
  const std::string zone = text.substr(0, text.size() - tail - 2);
  const std::string square = text.substr(text.size() - tail - 2, 2);
  const std::string easting = text.substr(text.size() - tail, precision);
  const std::string northing = text.substr(text.size() - precision);
  for (const Kstr_XLFormatCode *c = codes; c->code != kEnd; ++c) {
    switch (c->code) {
      case kLiteral: out += static_cast<Ktxt_TChar>(c->argument); break;
      case kGridZone: Append(out, zone.c_str()); break;
      case kGridSquare: Append(out, square.c_str()); break;
      // A shorter run keeps the leading digits, so the value is cut, not rounded.
      case kEasting: Append(out, easting.substr(0, c->argument).c_str()); break;
      case kNorthing: Append(out, northing.substr(0, c->argument).c_str()); break;
      default: break;
    }
  }
}

// The buffer needs room for size characters plus the terminator. A text that does not fit is
// replaced by size # signs rather than cut, so that a shortened number cannot be taken for a real
// one.
void WriteOut(const TString &text, Ktxt_TChar *buffer, int size) {
  if (!buffer || size < 0) return;
  const size_t n = static_cast<size_t>(size);
  if (text.size() <= n) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
  } else {
    std::fill(buffer, buffer + n, Ktxt_TChar('#'));
    buffer[n] = 0;
  }
}

void FreeSection(Kstr_XLFormatSection *s) {
  if (!s) return;
  kmsc_HeapFree(s->codes);
  kmsc_HeapFree(s);
}

}  // namespace

extern "C" {

// On success the caller owns the result and frees it with kstr_XLFormatFree. A null text counts as
// an empty one and gives a single section without codes. On failure the report goes to err or,
// without err, is deleted here.
_Kstr_XLFormat *kstr_XLFormatCreate(const Ktxt_TChar *text, int *errorPosition, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const TString source = text ? text : KTXT_T("");
  std::vector<Kstr_XLFormatSection> sections;
  std::vector<std::vector<Kstr_XLFormatCode>> codes;
  int position = 0;
  if (!Compiler(source).Run(sections, codes, &position)) {
    if (errorPosition) *errorPosition = position;
    Kerr_ErrorReport *r = kerr_CreateErrorReport(KTXT_T("kstr_XLFormatPrintNumber"), 1, 2, nullptr, KTXT_T("%s"),
                                                 KTXT_T("Invalid Format Item"));
    if (err) *err = r;
    else kerr_DeleteErrorReportEx(&r);
    return nullptr;
  }
  // The allocation is zero-filled, so unused section pointers are null. Both the search for a
  // section and kstr_XLFormatFree depend on that, the latter also for a format that is only partly
  // built.
  auto *format = static_cast<_Kstr_XLFormat *>(kmsc_HeapMalloc(sizeof(_Kstr_XLFormat)));
  bool ok = format != nullptr;
  for (size_t k = 0; ok && k < sections.size(); ++k) {
    auto *s = static_cast<Kstr_XLFormatSection *>(kmsc_HeapMalloc(sizeof(Kstr_XLFormatSection)));
    auto *c = static_cast<Kstr_XLFormatCode *>(kmsc_HeapMalloc((codes[k].size() + 1) * sizeof(Kstr_XLFormatCode)));
    if (!s || !c) {
      // This pair is not yet attached to the format, so the cleanup below would not reach it;
      // sections stored earlier are freed there.
      kmsc_HeapFree(s);
      kmsc_HeapFree(c);
      ok = false;
      break;
    }
    *s = sections[k];
    std::copy(codes[k].begin(), codes[k].end(), c);  // the zero-filled tail is the end code
    s->codes = c;
    format->sections[k] = s;
  }
  if (!ok) {
    kstr_XLFormatFree(format);
    Kerr_ErrorReport *r =
        kerr_CreateErrorReport(KTXT_T("kstr_XLFormatCreate"), 2, 2, nullptr, KTXT_T("%s"), KTXT_T("No memory"));
    if (err) *err = r;
    else kerr_DeleteErrorReportEx(&r);
    return nullptr;
  }
  return format;
}

void kstr_XLFormatFree(_Kstr_XLFormat *format) {
  if (!format) return;
  for (auto *s : format->sections) FreeSection(s);
  kmsc_HeapFree(format);
}

int kstr_XLFormatPrintNumber(double value, const _Kstr_XLFormat *format, Ktxt_TChar *buffer, int size, int *colour,
                             Kerr_ErrorReport **err) {
  return kstr_XLFormatPrintNumberGroup(&value, 1, format, buffer, size, colour, err);
}

int kstr_XLFormatPrintNumberGroup(const double *values, int count, const _Kstr_XLFormat *format, Ktxt_TChar *buffer,
                                  int size, int *colour, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("knfm_format.cpp", "kstr_XLFormatPrintNumberGroup");
  TString out;
  try {
    if (!format || !format->sections[0] || !values || count < 1) frame.Throw(__LINE__, "Invalid arguments");
    // The first section whose condition holds; the last one present when none does.
    const Kstr_XLFormatSection *chosen = nullptr;
    // Only the first value is tested against the conditions. A fourth section is taken without a
    // test.
    for (int k = 0; k < 4 && format->sections[k]; ++k) {
      chosen = format->sections[k];
      if (k == 3 || Holds(chosen, values[0])) break;
    }
    if (colour) *colour = chosen->colour;
    switch (chosen->kind) {
      case kDate: PrintDate(chosen, chosen->codes, values[0], out); break;
      case kAngle: PrintAngle(chosen, chosen->codes, values[0], out); break;
      case kGrid: PrintGrid(chosen, chosen->codes, values, count, out, frame); break;
      // Sections made only of literals arrive here as well.
      default: PrintNumber(chosen, chosen->codes, values[0], out); break;
    }
  }
  KERR_BOUNDARY_CATCH(frame)
  WriteOut(out, buffer, size);
  if (err) *err = frame.Release();
  else frame.Clear();
  return 0;
}

}  // extern "C"
