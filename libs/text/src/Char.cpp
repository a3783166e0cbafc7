/*
 * Holds one character as one or two UTF-16 units with a zero unit behind them, so it can be read
 * as a terminated string. The constructors decide which form a value takes, and IsSingle, which
 * looks at the first unit alone, then steers the class tests, case mappings and comparisons. A
 * value the constructors refuse is stored as two 0xFFFF units, which are no surrogates, so it
 * counts as a single unit. Surrogate pairs fail the class tests and pass through the case mappings
 * unchanged.
 */
#include "ostratext/Char.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace OstraText {

namespace {

constexpr char16_t kInvalid = 0xFFFF;

bool InSurrogateRange(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

Char::Char() : units_{0, 0, 0} {}

Char::Char(char32_t value) : units_{0, 0, 0} {
  if (value <= 0xFFFF) {
    units_[0] = static_cast<char16_t>(value);
  } else if (value <= 0x10FFFF) {
    // U+1F600 becomes the pair D83D DE00.
    units_[0] = U16_LEAD(value);
    units_[1] = U16_TRAIL(value);
  } else {
    units_[0] = units_[1] = kInvalid;
  }
}

Char::Char(char byte) : units_{0, 0, 0} {
  // Where plain char is signed, a byte such as 0xE9 is negative and would pass the range test
  // without this cast.
  const auto value = static_cast<unsigned char>(byte);
  if (value <= 0x7F) {
    units_[0] = value;
  } else {
    units_[0] = units_[1] = kInvalid;
  }
}

Char::Char(char16_t unit) : units_{0, 0, 0} {
  if (InSurrogateRange(unit)) {
    units_[0] = units_[1] = kInvalid;
  } else {
    units_[0] = unit;
  }
}

Char::Char(const Char& other) : units_{other.units_[0], other.units_[1], 0} {}
Char::~Char() = default;

// Copying the units onto themselves is harmless.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
Char& Char::operator=(const Char& other) {
  units_[0] = other.units_[0];
  units_[1] = other.units_[1];
  units_[2] = other.units_[2];
  return *this;
}

bool Char::IsSingle() const { return !InSurrogateRange(units_[0]); }
bool Char::IsSurrogate() const { return !IsSingle(); }

bool Char::IsAlpha() const { return IsSingle() && u_hasBinaryProperty(units_[0], UCHAR_ALPHABETIC); }
bool Char::IsAlphaNum() const { return IsSingle() && u_hasBinaryProperty(units_[0], UCHAR_POSIX_ALNUM); }
bool Char::IsAscii() const { return IsSingle() && units_[0] < 0x80; }
bool Char::IsControl() const { return IsSingle() && u_charType(units_[0]) == U_CONTROL_CHAR; }
bool Char::IsDigit() const { return IsSingle() && u_isdigit(units_[0]); }
bool Char::IsGraph() const { return IsSingle() && u_hasBinaryProperty(units_[0], UCHAR_POSIX_GRAPH); }
bool Char::IsLower() const { return IsSingle() && u_isULowercase(units_[0]); }
bool Char::IsPrint() const { return IsSingle() && u_hasBinaryProperty(units_[0], UCHAR_POSIX_PRINT); }
// Symbols such as + and $ count as well, since they are graphic and not alphanumeric.
bool Char::IsPunct() const { return IsGraph() && !IsAlphaNum(); }
// Takes space and tab but not a line break, which IsWhiteSpace accepts.
bool Char::IsSpace() const { return IsSingle() && u_isblank(units_[0]); }
bool Char::IsUpper() const { return IsSingle() && u_isUUppercase(units_[0]); }
bool Char::IsWhiteSpace() const { return IsSingle() && u_isUWhiteSpace(units_[0]); }

// A simple case mapping of a BMP character stays in the BMP; the check
// only guards the 16-bit store.
Char& Char::ToLower() {
  if (IsSingle()) {
    const UChar32 mapped = u_tolower(units_[0]);
    if (mapped <= 0xFFFF) units_[0] = static_cast<char16_t>(mapped);
  }
  return *this;
}

Char& Char::ToUpper() {
  if (IsSingle()) {
    const UChar32 mapped = u_toupper(units_[0]);
    if (mapped <= 0xFFFF) units_[0] = static_cast<char16_t>(mapped);
  }
  return *this;
}

char32_t Char::CodePoint() const {
  // Meaningful only for a surrogate pair. D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000, which is
  // 0x1F600.
  return static_cast<char32_t>((units_[0] - 0xD800) * 0x400 + (units_[1] - 0xDC00) + 0x10000);
}

bool Char::operator==(const Char& other) const {
  if (IsSingle() != other.IsSingle()) return false;
  return IsSingle() ? units_[0] == other.units_[0] : CodePoint() == other.CodePoint();
}

bool Char::operator!=(const Char& other) const { return !(*this == other); }

// A single unit and a pair are unordered: <, <=, > and >= answer false for them, so a false a < b
// does not imply a >= b.
bool Char::operator<(const Char& other) const {
  if (IsSingle() != other.IsSingle()) return false;
  return IsSingle() ? units_[0] < other.units_[0] : CodePoint() < other.CodePoint();
}

bool Char::operator<=(const Char& other) const {
  if (IsSingle() != other.IsSingle()) return false;
  return *this < other || *this == other;
}

bool Char::operator>(const Char& other) const {
  if (IsSingle() != other.IsSingle()) return false;
  return other < *this;
}

bool Char::operator>=(const Char& other) const {
  if (IsSingle() != other.IsSingle()) return false;
  return other < *this || *this == other;
}

}  // namespace OstraText
