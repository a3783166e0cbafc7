/*
 * Keeps a string as UTF-16 in text_ and caches two figures beside it, the unit count in length_
 * and the character count in characters_. UTF-8 and UTF-32 input is decoded on the way in, and the
 * To functions convert on the way out. Code that edits text_ has to call Changed afterwards,
 * because searches, index checks and conversions rely on the cached length. Indexes and lengths
 * count UTF-16 units, not characters. Compare and FindCharacter also obey the case and direction
 * settings stored in the object.
 */
#include "ostratext/Text.h"

#include "text_engine.h"

#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <unicode/utypes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format.h"
#include "ostralog/Exception.h"
#include "ostratext/kutf.h"

namespace OstraText {

namespace {

// The source name the raised exceptions carry.
constexpr const char* kSourceFile = "Text.cpp";

[[noreturn]] void InvalidIndex(const char* function, int line, const char* message = "Invalid index") {
  OstraLog::CPPException<std::out_of_range> raiser(kSourceFile, function);
  raiser.Throw(line, message);
}

// The status becomes its ICU name as the message; with no function name given, the line is what
// tells the conversions apart.
[[noreturn]] void ConversionFailed(int line, int status) {
  OstraLog::CPPException<std::runtime_error> raiser(kSourceFile, "Unspecified function");
  raiser.Throw(line, u_errorName(static_cast<UErrorCode>(status)));
}

bool IsHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool IsLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }

// The character count by its definition: a walk from the start.
int CountCharactersByWalk(std::u16string_view s) {
  // Answers -1 when a low surrogate stands where a character should start. A high surrogate
  // without its low one is skipped together with the unit after it, uncounted, and one at the very
  // end stops the walk.
  int count = 0;
  size_t i = 0;
  while (i < s.size()) {
    const char16_t u = s[i];
    if (IsLowSurrogate(u)) return -1;
    if (IsHighSurrogate(u)) {
      if (i + 1 >= s.size()) break;
      if (IsLowSurrogate(s[i + 1])) ++count;
      i += 2;
      continue;
    }
    // NULs count only once something else has been counted: NUL NUL a NUL b gives 3.
    if (u != 0 || count != 0) ++count;
    ++i;
  }
  return count;
}

// The count is recomputed after every change, so it must cost little next
// to the conversions. In well-formed UTF-16 (every low surrogate right after
// a high one, every high one followed by a low one) the walk reduces to
// "units, minus low surrogates, minus leading NULs", which is checked and
// counted eight units at a time; anything else takes the walk.
int CountCharacters(std::u16string_view s) {
  const size_t n = s.size();
  if (n == 0) return 0;
  const char16_t* p = s.data();
  // The loops below compare each unit with the one before it, so the two ends need their own test:
  // nothing precedes the first unit and nothing follows the last.
  bool illFormed = IsLowSurrogate(p[0]) || IsHighSurrogate(p[n - 1]);
  size_t lows = 0;
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i kMask = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i kHigh = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i kLow = _mm_set1_epi16(static_cast<short>(0xDC00));
  __m128i mismatch = _mm_setzero_si128();
  while (i + 8 <= n) {
    // Per-lane low-surrogate counts in 16 bits, summed up before they can
    // overflow (at most 65535 blocks of 8 units per round).
    __m128i lanes = _mm_setzero_si128();
    const size_t blocks = std::min<size_t>((n - i) / 8, 65535);
    for (size_t b = 0; b < blocks; ++b, i += 8) {
      const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // The same eight lanes shifted back by one unit, so each lane faces its predecessor.
      // Starting at i = 1 keeps this load inside the text.
      const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i isLow = _mm_cmpeq_epi16(_mm_and_si128(cur, kMask), kLow);
      const __m128i afterHigh = _mm_cmpeq_epi16(_mm_and_si128(prev, kMask), kHigh);
      // A lane differs when a low surrogate does not follow a high one, or when a high one is
      // followed by something else. Either makes the text ill-formed.
      mismatch = _mm_or_si128(mismatch, _mm_xor_si128(isLow, afterHigh));
      lanes = _mm_sub_epi16(lanes, isLow);  // a match is -1
    }
    alignas(16) uint16_t counts[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), lanes);
    for (uint16_t c : counts) lows += c;
  }
  illFormed |= _mm_movemask_epi8(mismatch) != 0;
#endif
  // Takes the units left over from the blocks, or the whole text when there is no SSE2.
  for (; i < n; ++i) {
    const bool isLow = IsLowSurrogate(p[i]);
    illFormed |= isLow != IsHighSurrogate(p[i - 1]);
    lows += isLow;
  }
  if (illFormed) return CountCharactersByWalk(s);
  size_t leadingNuls = 0;
  while (leadingNuls < n && p[leadingNuls] == 0) ++leadingNuls;
  // For the units a, D83D, DE00 this is 3 - 1 - 0 = 2 characters.
  return static_cast<int>(n - lows - leadingNuls);
}

// Decodes well-formed UTF-8 of n bytes into d (room for n units); answers
// the number of units written, or -1 at the first ill-formed sequence. The
// rules are the strict ones of the converter (no overlong forms, no
// surrogates, nothing above U+10FFFF), so wherever this answers, the
// converter gives the same units.
long DecodeWellFormedUtf8(const uint8_t* s, size_t n, char16_t* d) {
  // i counts bytes read and k units written. No sequence gives more units than it has bytes, so k
  // never passes i and n units of room are enough.
  size_t i = 0, k = 0;
  while (i < n) {
#if defined(__SSE2__)
    // ASCII 16 bytes at a time (k <= i, so 16 units fit too); a block with
    // other bytes keeps its ASCII front, and the rest is written again.
    while (i + 16 <= n) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k + 8), _mm_unpackhi_epi8(bytes, zero));
      const int high = _mm_movemask_epi8(bytes);
      if (high != 0) {
        // Each mask bit stands for one byte with its top bit set, so the number of trailing zeros
        // is the length of the ASCII front: a mask of 0b1000 keeps three units.
        const int ascii = __builtin_ctz(static_cast<unsigned>(high));
        i += ascii;
        k += ascii;
        break;
      }
      i += 16;
      k += 16;
    }
    // The block loop may end exactly at n, as with 16 ASCII bytes. Going on would read past the
    // counted input and write a unit too many.
    if (i == n) break;
#endif
    const uint8_t c = s[i];
    if (c < 0x80) {
      d[k++] = c;
      ++i;
      continue;
    }
    // The bound is tested before the byte is read, so a sequence cut off at the end fails instead
    // of reading beyond n.
    auto cont = [&](size_t at, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return at < n && s[at] >= lo && s[at] <= hi; };
    // C0 and C1 are left out because they could only start overlong forms. C2 A9 gives (2 << 6) |
    // 0x29 = U+00A9.
    if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return -1;
      d[k++] = static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
      // be a surrogate.
      const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (!cont(i + 1, lo, hi) || !cont(i + 2)) return -1;
      d[k++] = static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would exceed
      // U+10FFFF.
      const uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return -1;
      const uint32_t cp =
          ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves a separate subtraction. U+1F600 gives
      // D7C0 + 7D = D83D and then DE00.
      d[k++] = static_cast<char16_t>(0xD7C0 + (cp >> 10));
      d[k++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      i += 4;
    } else {
      return -1;
    }
  }
  return static_cast<long>(k);
}

// Decodes NUL-terminated UTF-8. Ill-formed input ends the text before the
// first ill-formed sequence; any other failure raises. Well-formed input
// is decoded here directly; the converter (which finds the well-formed part
// of ill-formed input) runs only when that fails.
std::u16string DecodeUtf8(const char* utf8, int line) {
  if (utf8 == nullptr) return {};
  const size_t n = std::strlen(utf8);
  // The converter takes 32-bit lengths, and n + 1 for the terminator has to fit as well.
  if (n >= static_cast<size_t>(INT32_MAX)) throw std::length_error("Text: UTF-8 input too long");
  // UTF-8 never gives more UTF-16 units than it has bytes; the string keeps
  // room for the terminator the converter writes at [n].
  std::u16string out(n, u'\0');
  const long direct = DecodeWellFormedUtf8(reinterpret_cast<const uint8_t*>(utf8), n, out.data());
  if (direct >= 0) {
    out.resize(static_cast<size_t>(direct));
    return out;
  }
  int status = 0;
  int32_t length = 0;
  kutf_ConvertUTF8TextToUTF16Text(out.data(), static_cast<int32_t>(n) + 1, &length, utf8, static_cast<int32_t>(n), 1,
                                  &status);
  // Ill-formed input is accepted here because length then covers the well-formed part, which is
  // what the text keeps.
  if (status != U_ZERO_ERROR && status != U_INVALID_CHAR_FOUND) ConversionFailed(line, status);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::u16string_view Units(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Skips white space, takes at most one sign and reads digits up to the first other unit. "
// -42abc" gives -42, and a text without digits in that place gives 0.
template <class T>
T ParseInteger(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && Char(s[i]).IsWhiteSpace()) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  // Accumulate towards the sign so that the minimum fits; saturate beyond.
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  T value = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    const int digit = s[i] - u'0';
    if (negative) {
      // Tests before multiplying, since signed overflow is undefined. With a 32-bit T and value
      // -214748364, the digit 8 passes and gives the minimum, while 9 makes the bound -214748363
      // and saturates.
      if (value < (kMin + digit) / 10) return kMin;
      value = static_cast<T>(value * 10 - digit);
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = static_cast<T>(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace

Text::Text() = default;

Text::Text(const char* utf8) : text_(DecodeUtf8(utf8, __LINE__)) { Changed(); }

Text::Text(const char16_t* utf16) : text_(Units(utf16)) { Changed(); }

Text::Text(const char32_t* utf32) {
  if (utf32 == nullptr) return;
  size_t n = 0;
  while (utf32[n] != 0) ++n;
  // Keeps 2 * n + 1, the capacity passed to the converter, within 32 bits.
  if (n >= static_cast<size_t>(INT32_MAX / 2)) throw std::length_error("Text: UTF-32 input too long");
  // One code point needs at most two units, so the output cannot overflow.
  std::u16string out(2 * n, u'\0');
  int status = 0;
  int32_t length = 0;
  kutf_ConvertUTF32TextToUTF16Text(out.data(), static_cast<int32_t>(2 * n) + 1, &length, utf32, static_cast<int32_t>(n),
                                   1, &status);
  // Stricter than the UTF-8 path: ill-formed UTF-32 raises instead of being cut short. text_ is
  // assigned only after this test.
  if (status != U_ZERO_ERROR) ConversionFailed(__LINE__, status);
  out.resize(static_cast<size_t>(length));
  text_ = std::move(out);
  Changed();
}

Text::Text(const std::u16string& text) : text_(text) { Changed(); }

// Building from a pointer reads up to the first zero unit, which is why Char keeps one behind its
// units.
Text::Text(const Char& ch) : text_(static_cast<const char16_t*>(ch)) { Changed(); }

Text::Text(HINSTANCE module, unsigned int id) { Load(module, id); }

// With formatIt zero the format is taken literally, so percent signs stay as they are. A null or
// empty format leaves the current text alone.
void Text::Format(int formatIt, const char16_t* format, ...) {
  if (format == nullptr || format[0] == 0) return;
  if (!formatIt) {
    text_ = format;
  } else {
    va_list args;
    va_start(args, format);
    // va_end has to run on both ways out. The result is assigned only when complete, so a
    // formatter that throws leaves the old text in place.
    try {
      text_ = detail::FormatWide(format, args);
    } catch (...) {
      va_end(args);
      throw;
    }
    va_end(args);
  }
  Changed();
}

Text::Text(const Text& other) = default;
Text::~Text() = default;

void Text::Load(HINSTANCE module, unsigned int id) {
  // A null module or an empty table simply ends the search, and the first entry wins if an id
  // occurs twice.
  for (std::size_t i = 0; module && module->entries && i < module->count; ++i) {
    const ModuleString& entry = module->entries[i];
    if (entry.id != id) continue;
    // The whole string, however long: the table holds it complete.
    std::u16string loaded(entry.text ? entry.text : u"");
    text_ = std::move(loaded);
    Changed();
    return;
  }
  // Reached only when no entry matched; the text still has its former content.
  OstraLog::CPPException<std::runtime_error> raiser(kSourceFile, "Text::Load");
  const std::string message = "String resource " + std::to_string(id) + " not found";
  raiser.Throw(__LINE__, message.c_str());
}

// The cached counts are copied along with the units, so no recount is needed. The case and
// direction settings come over too.
Text& Text::operator=(const Text& other) {
  if (this != &other) {
    text_ = other.text_;
    length_ = other.length_;
    characters_ = other.characters_;
    caseSensitive_ = other.caseSensitive_;
    searchForward_ = other.searchForward_;
  }
  return *this;
}

Text& Text::operator+=(const Text& other) {
  text_ += other.text_;
  Changed();
  return *this;
}

Text& Text::operator+=(const Char& ch) {
  text_ += static_cast<const char16_t*>(ch);
  Changed();
  return *this;
}

Text& Text::operator+=(const char16_t* utf16) {
  if (utf16 != nullptr) {
    text_ += utf16;
    Changed();
  }
  return *this;
}

Text& Text::operator+=(const char* utf8) {
  if (utf8 != nullptr) {
    // Ill-formed UTF-8 contributes only the part in front of its first bad sequence.
    text_ += DecodeUtf8(utf8, __LINE__);
    Changed();
  }
  return *this;
}

Text Text::operator+(const Char& ch) const {
  // Built from the units alone, so the settings of this object are not carried into the result.
  Text result(text_);
  result += ch;
  return result;
}

// Reports failure as false instead of raising. A negative count takes the rest of other, and start
// may equal its length, which appends nothing.
bool Text::Concatenate(const Text& other, int start, int count) {
  try {
    if (start < 0 || start > other.length_) return false;
    const size_t n = count < 0 ? std::u16string::npos : static_cast<size_t>(count);
    text_.append(other.text_, static_cast<size_t>(start), n);
    Changed();
    return true;
  } catch (...) {
    return false;
  }
}

Char Text::get_CharacterAt(int index) const {
  // index may equal the length, which reads the terminating zero. Half of a surrogate pair comes
  // back as Char's invalid value, because Char refuses a lone surrogate.
  if (index < 0 || index > length_) InvalidIndex("Text::get_CharacterAt", __LINE__);
  return Char(text_.c_str()[index]);
}

Char Text::operator[](int index) const {
  if (index < 0 || index > length_) InvalidIndex("Text::operator[]", __LINE__);
  return Char(text_.c_str()[index]);
}

// Inserts ch in front of the unit at index and moves the rest up. Unlike the getter, it refuses an
// index equal to the length.
void Text::set_CharacterAt(int index, const Char& ch) {
  if (index < 0 || index >= length_) InvalidIndex("Text::set_CharacterAt", __LINE__);
  text_.insert(static_cast<size_t>(index), static_cast<const char16_t*>(ch));
  Changed();
}

void Text::Empty() {
  text_.clear();
  Changed();
}

// A unit of 0x80 or more leaves a bit at position 7 or higher in the OR, so one comparison at the
// end settles the whole text. An empty text counts as ASCII.
bool Text::IsAscii() const {
  char16_t all = 0;
  for (char16_t u : text_) all |= u;
  return all < 0x80;
}

Text& Text::RemoveAt(int index) {
  if (index < 0 || index >= length_) InvalidIndex("Text::RemoveAt", __LINE__, "Invalid Index");
  text_.erase(static_cast<size_t>(index), 1);
  Changed();
  return *this;
}

Text& Text::Remove(const Char& ch) {
  const size_t units = ch.IsSurrogate() ? 2 : 1;
  // Searches afresh after each removal. Changed has to run in between, because FindCharacter walks
  // up to the cached length; each round shortens the text, so the loop ends.
  for (int at = FindCharacter(ch); at >= 0; at = FindCharacter(ch)) {
    text_.erase(static_cast<size_t>(at), units);
    Changed();
  }
  return *this;
}

// A negative count replaces up to the end and a count of 0 only inserts. An index beyond the end,
// or a negative one turned huge by the cast, makes the string raise std::out_of_range.
Text& Text::Replace(const Text& text, int index, int count) {
  const size_t n = count < 0 ? std::u16string::npos : static_cast<size_t>(count);
  text_.replace(static_cast<size_t>(index), n, text.text_);
  Changed();
  return *this;
}

// A start equal to the length gives an empty text; one beyond it raises std::out_of_range.
Text Text::SubString(int start, int count) const {
  const size_t n = count < 0 ? std::u16string::npos : static_cast<size_t>(count);
  return Text(text_.substr(static_cast<size_t>(start), n));
}

// Works on pure ASCII only. A single unit from 0x80 up leaves the whole text as it is, so café
// stays in lower case throughout.
Text& Text::ToUpper() {
  if (IsAscii()) {
    for (char16_t& u : text_) {
      Char c(u);
      if (c.IsLower()) u = c.ToUpper().get_First();
    }
    Changed();
  }
  return *this;
}

Text& Text::ToLower() {
  if (IsAscii()) {
    for (char16_t& u : text_) {
      Char c(u);
      if (c.IsUpper()) u = c.ToLower().get_First();
    }
    Changed();
  }
  return *this;
}

// Answers -1, 0 or 1. The case-sensitive branch orders by unit value; the other lowers both sides
// one unit at a time, so abc against ABD gives -1.
int Text::Compare(const Text& other, int count) const {
  if (caseSensitive_) {
    std::u16string_view a(text_), b(other.text_);
    if (count >= 0) {
      a = a.substr(0, static_cast<size_t>(count));
      b = b.substr(0, static_cast<size_t>(count));
    }
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  // Running to the longer length lets the end tests in the loop order a prefix first: ab comes
  // before abc. A count can only shorten the run.
  int n = length_ > other.length_ ? length_ : other.length_;
  if (count != -1 && count < n) n = count;
  for (int i = 0; i < n; ++i) {
    if (i >= length_) return -1;
    if (i >= other.length_) return 1;
    Char mine(text_[i]);
    Char theirs(other.text_[i]);
    mine.ToLower();
    theirs.ToLower();
    if (mine < theirs) return -1;
    if (mine > theirs) return 1;
  }
  return 0;
}

int Text::FindString(const Text& other) const { return FindString(other, 0); }

int Text::FindString(const Text& other, int start) const {
  // Cast to size_t, a negative start would become a huge position. A start beyond the end also
  // gives -1, while an empty search text is found at start itself.
  if (start < 0) return -1;
  const size_t at = text_.find(other.text_, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int Text::FindFromCharacterSet(const Text& set, int start) const {
  if (start < 0) return -1;
  const size_t at = text_.find_first_of(set.text_, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int Text::FindNotFromCharacterSet(const Text& set, int start) const {
  if (start < 0) return -1;
  const size_t at = text_.find_first_not_of(set.text_, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

// Returns the unit index of a match, or -1. Both directions walk from the front, because only
// there is it certain where characters start; backward search keeps the latest match instead of
// returning the first.
int Text::FindCharacter(const Char& ch) const {
  const int n = length_;
  const char16_t* s = text_.data();
  const bool pair = ch.IsSurrogate();
  // Character starts, walked in text order; a high surrogate followed by a
  // low one is one character of two units.
  auto matches = [&](int i, int& units) {
    if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      units = 2;
      return pair && Char(static_cast<char32_t>(0x10000 + ((s[i] - 0xD800) << 10) + (s[i + 1] - 0xDC00))) == ch;
    }
    // A lone surrogate lands here and turns into Char's invalid value, so it cannot match a pair.
    units = 1;
    return !pair && Char(s[i]) == ch;
  };
  int found = -1;
  for (int i = 0; i < n;) {
    int units = 1;
    if (matches(i, units)) {
      if (searchForward_) return i;
      found = i;  // backward: the last match wins
    }
    // Stepping over both units of a pair keeps its low half from being tested as a character of
    // its own.
    i += units;
  }
  return found;
}

// Call repeatedly with the same position to walk the tokens. For "a,,b" and "," the first call
// gives a and sets position to 1, the second skips both commas, gives b and sets it to 4, and the
// third gives an empty text. A null position yields the first token.
Text Text::FindToken(const Text& delimiters, int* position) const {
  const int from = position != nullptr ? *position : 0;
  const int start = FindNotFromCharacterSet(delimiters, from);
  if (start < 0) {
    // Only delimiters (or nothing) remain: no further token.
    if (position != nullptr) *position = length_;
    return Text();
  }
  int end = start;
  while (end < length_ && delimiters.FindCharacter(Char(text_[end])) < 0) ++end;
  if (position != nullptr) *position = end;
  return SubString(start, end - start);
}

// Viewing through the pointer ends the number at an embedded NUL.
int Text::ToInteger() const { return ParseInteger<int>(std::u16string_view(text_.c_str())); }

long Text::ToLong() const { return ParseInteger<long>(std::u16string_view(text_.c_str())); }

double Text::ToDouble() const {
  // This value marks a non-ASCII text. An ASCII text without a number gives 0 from strtod instead.
  if (!IsAscii()) return -9999999999.0;
  std::string narrow(text_.begin(), text_.end());
  const locale_t c = basalt_engine::CLocale();
  // An explicit locale keeps the decimal point independent of the program's current one; plain
  // strtod, which follows it, serves only when no locale is available.
  return c != static_cast<locale_t>(nullptr) ? strtod_l(narrow.c_str(), nullptr, c)
                                             : std::strtod(narrow.c_str(), nullptr);
}

int Text::get_EncodingSize(UTFEncodingType type, bool withTerminator) const {
  switch (type) {
    case UTF8: {
      int size = withTerminator ? 1 : 0;
      // é and € count 2 + 3 = 5 bytes. Each surrogate counts 3, so a pair adds 6 and the sum is an
      // upper bound for its four-byte form.
      for (char16_t u : text_) size += u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
      return size;
    }
    case UTF16: return 2 * length_ + (withTerminator ? 2 : 0);
    case UTF32: return 4 * characters_ + (withTerminator ? 4 : 0);
  }
  return 0;
}

void Text::ToUTF8(char* buffer, int capacity, bool terminate) const {
  int status = 0;
  int32_t length = 0;
  kutf_ConvertUTF16TextToUTF8Text(buffer, capacity, &length, text_.data(), length_, terminate ? 1 : 0, &status);
  // ICU warnings are negative and pass, so an exact fit without a terminator is accepted. When
  // termination is asked for, the converter reports that case as an overflow, which raises.
  if (status > U_ZERO_ERROR) ConversionFailed(__LINE__, status);
}

// capacity counts char32_t elements here, not bytes.
void Text::ToUTF32(char32_t* buffer, int capacity, bool terminate) const {
  int status = 0;
  int32_t length = 0;
  kutf_ConvertUTF16TextToUTF32Text(buffer, capacity, &length, text_.data(), length_, terminate ? 1 : 0, &status);
  if (status > U_ZERO_ERROR) ConversionFailed(__LINE__, status);
}

// The result of ToUnicode is dropped, so a buffer that is too small is zeroed without an
// exception.
void Text::ToUTF16(char16_t* buffer, int capacity, bool terminate) const { ToUnicode(buffer, capacity, terminate); }

bool Text::ToUnicode(char16_t* buffer, int capacity, bool terminate) const {
  // Compared in bytes, two for each unit: three units with a terminator need a capacity of 8. The
  // wider type keeps the doubling from overflowing.
  const long long needed = 2LL * length_ + (terminate ? 2 : 0);
  if (buffer == nullptr || capacity < needed) {
    if (buffer != nullptr && capacity > 0) std::memset(buffer, 0, static_cast<size_t>(capacity));
    return false;
  }
  std::memcpy(buffer, text_.data(), 2 * static_cast<size_t>(length_));
  if (terminate) buffer[length_] = 0;
  return true;
}

// An ASCII text needs one byte for each unit plus the terminator. Other text zeroes the buffer,
// and a failed conversion becomes false instead of an exception.
bool Text::ToAscii(char* buffer, int capacity, bool terminate) const {
  if (!IsAscii()) {
    if (buffer != nullptr && capacity > 0) std::memset(buffer, 0, static_cast<size_t>(capacity));
    return false;
  }
  try {
    ToUTF8(buffer, capacity, terminate);
    return true;
  } catch (...) {
    return false;
  }
}

void Text::Changed() {
  length_ = static_cast<int>(text_.size());
  // May be -1, the answer of the walk for a misplaced low surrogate.
  characters_ = CountCharacters(text_);
}

Text operator+(const Text& a, const Text& b) {
  // Passing the length keeps embedded NULs, which building from the pointer alone would cut off.
  Text result(std::u16string(a.c_str(), static_cast<size_t>(a.get_Length())));
  result += b;
  return result;
}

namespace {
std::u16string_view View(const Text& t) { return {t.c_str(), static_cast<size_t>(t.get_Length())}; }
}  // namespace

// These operators compare unit values over the full length and ignore the case setting that
// Compare obeys.
bool operator==(const Text& a, const Text& b) { return View(a) == View(b); }
bool operator!=(const Text& a, const Text& b) { return View(a) != View(b); }
bool operator<(const Text& a, const Text& b) { return View(a) < View(b); }
bool operator<=(const Text& a, const Text& b) { return View(a) <= View(b); }
bool operator>(const Text& a, const Text& b) { return View(a) > View(b); }
bool operator>=(const Text& a, const Text& b) { return View(a) >= View(b); }

}  // namespace OstraText
