// A UTF-16 text for hosts, with a cached length and character count.
//
// Positions and lengths are in UTF-16 units, counted from 0, also where the
// text holds surrogate pairs. Characters go in and out as OstraText::Char.
// UTF conversions go through the kutf_ converters (ICU).
//
// Failures raise the Log library's exceptions (OstraLog::CPPException over a
// standard exception; catch either face): index checks raise
// std::out_of_range ("Invalid index"), conversions std::runtime_error with
// ICU's name of the status. The standard string's own std::out_of_range and
// std::length_error pass through. After any exception the text is unchanged.
//
// A text is a value: copies are deep. Distinct texts may be used on different
// threads at once; one text shared between threads needs the caller's lock.
#ifndef OSTRATEXT_TEXT_H
#define OSTRATEXT_TEXT_H

#include <string>

#include <cstddef>
#include <cstdint>

#include "ostratext/Char.h"
#include "text_export.h"

namespace OstraText {

// The encoding argument of get_EncodingSize.
enum UTFEncodingType { UTF8 = 0, UTF16 = 1, UTF32 = 2 };

// A module's string resources: the string table compiled into it, laid out
// as the toolkit's resource tables are (kres.h: id/text entries and their
// count), so a module passes its table as its HINSTANCE.
struct ModuleString {
  std::uint32_t id;
  const char16_t* text;  // NUL-terminated UTF-16
};
struct Module {
  const ModuleString* entries;
  std::size_t count;
};
using HINSTANCE = const Module*;

class TEXT_API Text {
 public:
  Text();
  // NUL-terminated UTF-8; null gives an empty text. Ill-formed UTF-8 is not
  // an error: the text holds what came before the first ill-formed sequence.
  Text(const char* utf8);
  // NUL-terminated UTF-16, copied unchanged; null gives an empty text.
  Text(const char16_t* utf16);
  // NUL-terminated UTF-32; null gives an empty text. A value above U+10FFFF
  // or in the surrogate range raises the runtime error U_INVALID_CHAR_FOUND.
  Text(const char32_t* utf32);
  // The whole string, embedded NUL units included.
  Text(const std::u16string& text);
  // The character's one or two units (nothing for U+0000).
  Text(const Char& ch);
  // The string resource id of the module, as Load.
  Text(HINSTANCE module, unsigned int id);
  // printf-style: with formatIt the format is applied to the further
  // arguments, else the text is the format unchanged; a null or empty format
  // gives an empty text. In the format, %s and %c take UTF-16 text and
  // characters (char16_t), %hs/%S and %hc/%C 8-bit (UTF-8) ones, %ls/%lc
  // UTF-16 again; %d, %i, %u, %x, %X, %o take int, with l 32 bits
  // (int32_t), ll or I64 64 bits, h short, hh char, z size_t; %e, %f, %g, %a
  // take double (L long double); %p a pointer; %% a percent sign; %n is not
  // supported and writes nothing. The result is not cut at any size.
  // (A template only so that the arguments reach a C variadic function
  // whose last named parameter is not promoted; arguments are passed as to
  // printf.)
  template <class... Args>
  Text(const char16_t* format, bool formatIt, Args... args) {
    Format(formatIt ? 1 : 0, format, args...);
  }
  Text(const Text& other);
  ~Text();

  // Replaces the text with the whole string resource id of the module's
  // table; the flags stay. An id the table does not hold (or no table)
  // raises the runtime error "String resource <id> not found" and leaves the
  // text unchanged.
  void Load(HINSTANCE module, unsigned int id);

  // Copies text, flags, length and character count.
  Text& operator=(const Text& other);
  Text& operator+=(const Text& other);
  Text& operator+=(const Char& ch);
  Text& operator+=(const char16_t* utf16);  // null appends nothing
  Text& operator+=(const char* utf8);       // decoded as Text(const char*); null appends nothing
  // A new text of this text and ch, with default flags.
  Text operator+(const Char& ch) const;
  // Appends at most count units of other from start (a negative count: all
  // up to the end). False, with this text unchanged, when start lies outside
  // other or anything else fails.
  bool Concatenate(const Text& other, int start, int count);

  int get_Length() const { return length_; }
  // Characters counted from the start: a pair counts once; a high surrogate
  // followed by anything but a low one takes that unit with it and counts
  // nothing, as does a final high surrogate; NUL units before the first
  // counted character are not counted; a lone low surrogate makes it -1.
  int get_NumberOfCharacters() const { return characters_; }
  bool IsEmpty() const { return length_ == 0; }
  // NUL-terminated; valid until the text changes.
  const char16_t* c_str() const { return text_.c_str(); }

  // The Char of the unit at index (a surrogate unit gives the invalid
  // character); index may be 0 to length, where the answer is U+0000.
  Char get_CharacterAt(int index) const;
  Char operator[](int index) const;
  // Inserts the character's units before the unit at index (0 to length-1).
  void set_CharacterAt(int index, const Char& ch);

  void Empty();
  void set_CaseSensitivity(bool caseSensitive) { caseSensitive_ = caseSensitive; }
  bool IsCaseSensitive() const { return caseSensitive_; }
  void set_SearchForward(bool forward) { searchForward_ = forward; }
  bool IsSearchForward() const { return searchForward_; }
  // Every unit below 0x80 (an empty text is ASCII).
  bool IsAscii() const;

  // Removes the one unit at index (0 to length-1).
  Text& RemoveAt(int index);
  // Removes every occurrence of ch as FindCharacter finds them; a surrogate
  // pair goes with both its units.
  Text& Remove(const Char& ch);
  // Replaces at most count units from index (negative: up to the end) with
  // the whole of text.
  Text& Replace(const Text& text, int index, int count);
  // The units from start, at most count of them (negative: up to the end);
  // default flags.
  Text SubString(int start, int count) const;
  // Only for an ASCII text: letters change case; other texts stay unchanged.
  Text& ToUpper();
  Text& ToLower();

  // -1, 0 or 1. count -1 (or any negative count) compares the whole texts,
  // else the first count units. Without case sensitivity the units are
  // compared as lowered characters.
  int Compare(const Text& other, int count = -1) const;
  // Position of other at or after start, or -1; an empty other is found at
  // start when start is at most the length.
  int FindString(const Text& other) const;
  int FindString(const Text& other, int start) const;
  // First position at or after start whose unit is (is not) in set, or -1.
  int FindFromCharacterSet(const Text& set, int start) const;
  int FindNotFromCharacterSet(const Text& set, int start) const;
  // Position of the first unit of the first (search forward) or last
  // (backward) character equal to ch, or -1. A single ch is compared with
  // single characters only, a pair with pairs only.
  int FindCharacter(const Char& ch) const;
  // The next token delimited by the units of delimiters, starting at
  // *position (0 when position is null): delimiters in front are skipped,
  // the token runs up to the next delimiter, and *position is left on that
  // delimiter (or the length). When only delimiters remain the answer is an
  // empty text and *position the length.
  Text FindToken(const Text& delimiters, int* position) const;

  // Leading white space, an optional sign and decimal digits; 0 without
  // digits. Values beyond the type's range saturate.
  int ToInteger() const;
  long ToLong() const;
  // -9999999999.0 for a text that is not ASCII; otherwise the C library's
  // decimal conversion (in the "C" locale, whatever the process locale).
  double ToDouble() const;

  // Bytes the output operations need: UTF8 counts 1, 2 or 3 per unit (a
  // surrogate unit 3), UTF16 2 per unit, UTF32 4 per character, each plus
  // one terminator with withTerminator; other types 0.
  int get_EncodingSize(UTFEncodingType type, bool withTerminator) const;
  // Converts into buffer (capacity in bytes / 32-bit units). Raises the
  // runtime error with ICU's status name when buffer is too small (also when
  // only the terminator does not fit with terminate set: U_BUFFER_OVERFLOW_ERROR)
  // or the text holds an unpaired surrogate (U_INVALID_CHAR_FOUND). With
  // terminate clear a result that exactly fills the buffer is fine.
  void ToUTF8(char* buffer, int capacity, bool terminate) const;
  void ToUTF32(char32_t* buffer, int capacity, bool terminate) const;
  // Copies the units (capacity in bytes: 2 per unit, 2 more with terminate);
  // when the buffer is too small all capacity bytes are zeroed instead.
  void ToUTF16(char16_t* buffer, int capacity, bool terminate) const;
  // ToUTF16, answering true when the text was copied and false when the
  // buffer was too small and zeroed.
  bool ToUnicode(char16_t* buffer, int capacity, bool terminate) const;
  // For an ASCII text ToUTF8, answering false instead of raising; for any
  // other text the buffer is zeroed and the answer is false.
  bool ToAscii(char* buffer, int capacity, bool terminate) const;

 private:
  // The formatting constructor's work, on an empty text.
  void Format(int formatIt, const char16_t* format, ...);
  void Changed();

  std::u16string text_;
  int length_ = 0;
  int characters_ = 0;
  bool caseSensitive_ = true;
  bool searchForward_ = true;
};

// A new text of a followed by b, with default flags.
TEXT_API Text operator+(const Text& a, const Text& b);
// Ordinal comparison unit by unit, whatever the flags.
TEXT_API bool operator==(const Text& a, const Text& b);
TEXT_API bool operator!=(const Text& a, const Text& b);
TEXT_API bool operator<(const Text& a, const Text& b);
TEXT_API bool operator<=(const Text& a, const Text& b);
TEXT_API bool operator>(const Text& a, const Text& b);
TEXT_API bool operator>=(const Text& a, const Text& b);

}  // namespace OstraText

#endif  // OSTRATEXT_TEXT_H
