// One Unicode character in UTF-16 form.
#ifndef OSTRATEXT_CHAR_H
#define OSTRATEXT_CHAR_H

#include "text_export.h"

namespace OstraText {

// Three 16-bit units: first, second, and a terminator that is always 0, so
// a character is also a NUL-terminated UTF-16 string of its units.
//   single character: first = the character, second = 0;
//   surrogate pair:   first = high, second = low surrogate (above U+FFFF);
//   invalid:          both 0xFFFF, for input that is no character (a lone
//                     surrogate unit, a byte above 0x7F, a value above
//                     U+10FFFF).
// Classification and case mapping follow ICU's character properties, never
// the C library's locale. A plain value; any thread may use its own copy.
class TEXT_API Char {
 public:
  // U+0000: an empty string.
  Char();
  // A UTF-32 value. Up to 0xFFFF a single character (a value in the
  // surrogate range is stored unchanged); up to U+10FFFF a surrogate pair;
  // above that the invalid character.
  Char(char32_t value);
  // A byte: up to 0x7F that character, above it the invalid character.
  Char(char byte);
  // A UTF-16 unit: a surrogate unit gives the invalid character.
  Char(char16_t unit);
  // Copies both units; the terminator stays 0.
  Char(const Char& other);
  ~Char();  // NOLINT(performance-trivially-destructible): exported
  Char& operator=(const Char& other);

  // The character's units as a NUL-terminated string, valid while the
  // character lives ("" for U+0000).
  operator const char16_t*() const { return units_; }

  // First unit outside 0xD800-0xDFFF (the invalid character is single).
  bool IsSingle() const;
  bool IsSurrogate() const;

  // Each true only for a single character of the class; a surrogate pair
  // belongs to none.
  bool IsAlpha() const;       // Alphabetic
  bool IsAlphaNum() const;    // Alphabetic or decimal digit
  bool IsAscii() const;       // below 0x80
  bool IsControl() const;     // general category Cc
  bool IsDigit() const;       // decimal digit (Nd)
  bool IsGraph() const;       // visible: not space, control, unassigned or surrogate
  bool IsLower() const;       // Lowercase
  bool IsPrint() const;       // graph or blank
  bool IsPunct() const;       // graph but not alphanumeric, as in C (symbols count)
  bool IsSpace() const;       // horizontal blank: space, tab, other space separators
  bool IsUpper() const;       // Uppercase
  bool IsWhiteSpace() const;  // White_Space: blanks and line breaks (LF, CR, VT, FF, ...)

  // Simple case mapping of a single character; a pair stays unchanged.
  Char& ToLower();
  Char& ToUpper();

  // Two single characters compare by their units, two pairs by their code
  // points. A single character and a pair are unequal and unordered: ==
  // is false, != true, and <, <=, >, >= are all false.
  bool operator==(const Char& other) const;
  bool operator!=(const Char& other) const;
  bool operator<(const Char& other) const;
  bool operator<=(const Char& other) const;
  bool operator>(const Char& other) const;
  bool operator>=(const Char& other) const;

  char16_t get_First() const { return units_[0]; }
  char16_t get_Second() const { return units_[1]; }

 private:
  char32_t CodePoint() const;

  char16_t units_[3];
};

}  // namespace OstraText

#endif  // OSTRATEXT_CHAR_H
