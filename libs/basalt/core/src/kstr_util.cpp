// General string functions of the kstr module: comparison, case, copies and
// edits, lines and arguments, conversions.
#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

size_t Len(const T *s) { return basalt_impl::Length(s); }

int Fold(T c) { return ktxt_Text_tolower(static_cast<std::make_unsigned_t<T>>(c)); }

T *NewString(const TString &s) { return basalt_impl::HeapDup(s); }

Kerr_ErrorReport *Report(const T *function, int number, int severity, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, severity, nullptr, format, args);
  va_end(args);
  return r;
}

// Takes ownership of report: it goes to the caller through err, or is deleted here when there is
// no err, so it must not be used afterwards.
void Deliver(Kerr_ErrorReport **err, Kerr_ErrorReport *report) {
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
}

struct ControlName {
  const T *name;
  int code;
};
// Every name includes its closing '>', so no entry is the beginning of another and the order of
// the table does not matter. Codes 9 and 10 have two names each.
const ControlName kControlNames[] = {
    {KTXT_T("<NUL>"), 0},  {KTXT_T("<SOH>"), 1},  {KTXT_T("<STX>"), 2},  {KTXT_T("<ETX>"), 3},  {KTXT_T("<EOT>"), 4},
    {KTXT_T("<ENQ>"), 5},  {KTXT_T("<ACK>"), 6},  {KTXT_T("<BEL>"), 7},  {KTXT_T("<BS>"), 8},   {KTXT_T("<HT>"), 9},
    {KTXT_T("<TAB>"), 9},  {KTXT_T("<LF>"), 10},  {KTXT_T("<NL>"), 10},  {KTXT_T("<VT>"), 11},  {KTXT_T("<FF>"), 12},
    {KTXT_T("<CR>"), 13},  {KTXT_T("<SO>"), 14},  {KTXT_T("<SI>"), 15},  {KTXT_T("<DLE>"), 16}, {KTXT_T("<DC1>"), 17},
    {KTXT_T("<DC2>"), 18}, {KTXT_T("<DC3>"), 19}, {KTXT_T("<DC4>"), 20}, {KTXT_T("<NAK>"), 21}, {KTXT_T("<SYN>"), 22},
    {KTXT_T("<ETB>"), 23}, {KTXT_T("<CAN>"), 24}, {KTXT_T("<EM>"), 25},  {KTXT_T("<SUB>"), 26}, {KTXT_T("<ESC>"), 27},
    {KTXT_T("<FS>"), 28},  {KTXT_T("<GS>"), 29},  {KTXT_T("<RS>"), 30},  {KTXT_T("<US>"), 31},  {KTXT_T("<DEL>"), 127},
};

// The control character whose "<NAME>" begins text (ignoring case); -1 when
// none does.
int ControlCode(const T *text, size_t *nameLength) {
  for (const auto &c : kControlNames) {
    const size_t n = Len(c.name);
    if (ktxt_Text__strnicmp(text, c.name, n) == 0) {
      if (nameLength) *nameLength = n;
      return c.code;
    }
  }
  return -1;
}

// Clamps instead of failing: a negative start becomes 0 and n is cut to what is left, so "abcdef"
// with start 4 and n 10 gives "ef". A start at or behind the end, null text or n below 1 gives an
// empty string.
TString Slice(const T *text, int start, int n) {
  if (!text || n <= 0) return {};
  const size_t len = Len(text);
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) >= len) return {};
  return TString(text + start, std::min(static_cast<size_t>(n), len - static_cast<size_t>(start)));
}

}  // namespace

extern "C" {

Kmsc_Boolean kstr_Eqic(const T *a, const T *b) {
  if (!a || !b) return a == b ? KMSC_TRUE : KMSC_FALSE;
  return ktxt_Text__stricmp(a, b) == 0 ? KMSC_TRUE : KMSC_FALSE;
}

Kmsc_Boolean kstr_Eqnic(const T *a, const T *b, int n) {
  if (n < 1 || !a || !b) return KMSC_FALSE;
  return ktxt_Text__strnicmp(a, b, static_cast<size_t>(n)) == 0 ? KMSC_TRUE : KMSC_FALSE;
}

int kstr_CompareString(const T *a, const T *b) { return ktxt_Text_strcmp(a, b); }

// word is a pattern whose '[' marks where it may be shortened. Against "SH[ow]", "SH" and "SHow"
// match, but "SHo" fails because the next pattern character is 'w'. The comparison is
// case-sensitive, and a space ends the word just as its terminator does.
Kmsc_Boolean kstr_AbbrevCompare(const T *abbrev, const T *word) {
  if (!abbrev || !word) return KMSC_FALSE;
  size_t i = 0, j = 0;
  while (abbrev[i]) {
    if (word[j] == '[') {
      ++j;
      continue;
    }
    if (!word[j] || word[j] != abbrev[i]) return KMSC_FALSE;
    ++i;
    ++j;
  }
  const T c = word[j];
  return c == '[' || c == ']' || c == ' ' || c == 0 ? KMSC_TRUE : KMSC_FALSE;
}

// Ignores case and spaces wherever they stand, so "A b" matches "ab "; tabs still count.
Kmsc_Boolean kstr_LooseMatch(const T *a, const T *b) {
  if (!a || !b) return a == b ? KMSC_TRUE : KMSC_FALSE;
  for (;;) {
    while (*a == ' ') ++a;
    while (*b == ' ') ++b;
    if (Fold(*a) != Fold(*b)) return KMSC_FALSE;
    if (!*a) return KMSC_TRUE;
    ++a;
    ++b;
  }
}

// Tests whether b begins with a, ignoring case; an empty a therefore matches every b that is not
// null.
Kmsc_Boolean kstr_MatchSequence(const T *a, const T *b) {
  if (!a || !b) return KMSC_FALSE;
  return ktxt_Text__strnicmp(a, b, Len(a)) == 0 ? KMSC_TRUE : KMSC_FALSE;
}

T *kstr_SubString(const T *text, const T *pattern) {
  if (!text || !pattern || !*pattern) return nullptr;
  return ktxt_Text_strstr(text, pattern);
}

T *kstr_SubStringic(const T *text, const T *pattern) {
  if (!text || !pattern || !*pattern) return nullptr;
  const size_t n = Len(pattern);
  for (const T *p = text; *p; ++p)
    if (ktxt_Text__strnicmp(p, pattern, n) == 0) return const_cast<T *>(p);
  return nullptr;
}

Kmsc_Boolean kstr_IsCharPresent(const T *text, const T *chars) {
  return text && chars && ktxt_Text_strpbrk(text, chars) ? KMSC_TRUE : KMSC_FALSE;
}

int kstr_CharCount(const T *text, T c) {
  int n = 0;
  for (; text && *text; ++text)
    if (*text == c) ++n;
  return n;
}

// Returns the 1-based position of the first candidate equal to text, or 0 when none is or err
// already holds an error. The candidates must end with a null pointer of type const T *, since
// va_arg reads on until it meets one.
int32_t kstr_StringEnum(const T *text, Kerr_ErrorReport **err, ...) {
  if (err && *err) return 0;
  va_list args;
  va_start(args, err);
  int32_t position = 0;
  for (int32_t i = 1;; ++i) {
    const T *candidate = va_arg(args, const T *);
    if (!candidate) break;
    if (text && ktxt_Text_strcmp(candidate, text) == 0) {
      position = i;
      break;
    }
  }
  va_end(args);
  return position;
}

void kstr_LowerCase(T *text) {
  for (; text && *text; ++text) *text = static_cast<T>(ktxt_Text_tolower(static_cast<std::make_unsigned_t<T>>(*text)));
}

void kstr_UpperCase(T *text) {
  for (; text && *text; ++text) *text = static_cast<T>(ktxt_Text_toupper(static_cast<std::make_unsigned_t<T>>(*text)));
}

T kstr_ToUpper(T c) { return static_cast<T>(ktxt_Text_toupper(static_cast<std::make_unsigned_t<T>>(c))); }

// Reuses old's block by resizing it, so the caller must continue with the returned pointer. A null
// src returns null without touching old, which then still belongs to the caller.
T *kstr_StringCopy(T *old, const T *src) {
  if (!src) return nullptr;
  const size_t n = Len(src);
  auto *p = static_cast<T *>(kmsc_HeapRealloc(old, (n + 1) * sizeof(T)));
  if (!p) return nullptr;
  std::memmove(p, src, n * sizeof(T));
  p[n] = 0;
  return p;
}

T *kstr_StringCat(T *old, const T *a, const T *b) {
  const size_t la = Len(a), lb = Len(b);
  auto *p = static_cast<T *>(kmsc_HeapRealloc(old, (la + lb + 1) * sizeof(T)));
  if (!p) return nullptr;
  if (la) std::memmove(p, a, la * sizeof(T));
  if (lb) std::memmove(p + la, b, lb * sizeof(T));
  p[la + lb] = 0;
  return p;
}

// Returns the full length of src, so a result above size - 2 tells the caller that text was cut.
// At most size - 2 characters are copied: size 5 turns "abcdef" into "abc" and returns 6. With
// size below 2 or a null dst nothing is written.
int kstr_StringCopyEx(T *dst, const T *src, int size) {
  if (!src) return -1;
  const int length = static_cast<int>(Len(src));
  if (size <= 1 || !dst) return size == 1 ? length + 1 : length;
  const int n = length <= size - 2 ? length : size - 2;
  std::memmove(dst, src, static_cast<size_t>(n) * sizeof(T));
  dst[n] = 0;
  return length;
}

int kstr_StringNCopyWithNull(T *dst, const T *src, int size, int count) {
  if (!src) return -1;
  const int length = static_cast<int>(Len(src));
  if (size <= 1 || !dst) return size == 1 ? length + 1 : length;
  if (count <= 0) return length;
  int n = std::min(count, length);
  // length + 1 counts the terminator as something to copy. With size 5, "abcd" and count 4 fit
  // exactly and all four characters are kept; count 10 makes min(10, 5) = 5, which is above 4, and
  // n drops to 3.
  if (std::min(count, length + 1) > size - 1) n = size - 2;
  std::memmove(dst, src, static_cast<size_t>(n) * sizeof(T));
  dst[n] = 0;
  return length;
}

// Writes no terminator, so the caller has to supply one if dst is to be read as a string.
int kstr_StringNCopy(T *dst, const T *src, int size, int count) {
  if (size < 0) return -1;
  const int length = static_cast<int>(Len(src));
  const int n = std::min({count, size, length});
  if (!dst || n <= 0) return length;
  std::memmove(dst, src, static_cast<size_t>(n) * sizeof(T));
  return length - 1;
}

int kstr_StringCatEx(T *dst, const T *src, int size) {
  if (!dst || !src || size < 0) return -1;
  return kstr_StringCopyEx(dst + Len(dst), src, size);
}

T *kstr_GetSubString(const T *text, int start, int n, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Kerr_ErrorReport *report = nullptr;
  if (!text) report = Report(KTXT_T("kstr_GetSubString"), 8003, 1, KTXT_T("Source string is NULL."));
  else if (!*text) report = Report(KTXT_T("kstr_GetSubString"), 8008, 1, KTXT_T("Source string is empty."));
  else if (start < 0)
    report = Report(KTXT_T("kstr_GetSubString"), 8014, 1, KTXT_T("Start position is negative: %d"), start);
  if (report) {
    Deliver(err, report);
    return nullptr;
  }
  return NewString(Slice(text, start, n));
}

// With a null buffer the result is a new string the caller owns. Otherwise buffer gets the text
// without a size check and must have room for n characters and the terminator; the copy in part
// lets it overlap text.
T *kstr_StringToA(const T *text, int start, int n, T *buffer) {
  if (!text) return buffer;
  const TString part = Slice(text, start, n);
  if (!buffer) return NewString(part);
  std::memcpy(buffer, part.c_str(), (part.size() + 1) * sizeof(T));
  return buffer;
}

T *kstr_QuotedDuplicate(const T *text) {
  if (!text) return nullptr;
  return NewString(TString(KTXT_T("\"")) + text + KTXT_T("\""));
}

T *kstr_QuoteString(const T *text, Kmsc_Boolean doubleQuotes, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!text || !*text) {
    Deliver(err, Report(KTXT_T("kstr_QuoteString"), 1, 2, KTXT_T("Invalid argument!")));
    return nullptr;
  }
  const T quote = doubleQuotes ? T('"') : T('\'');
  TString out(1, quote);
  for (const T *p = text; *p; ++p) {
    // Only the chosen quote is escaped: it's becomes 'it\'s' in single quotes and "it's" in double
    // quotes.
    if (*p == quote) out += T('\\');
    out += *p;
  }
  out += quote;
  T *result = NewString(out);
  if (!result) Deliver(err, Report(KTXT_T("kstr_QuoteString"), 2, 2, KTXT_T("Not enough memory!")));
  return result;
}

T *kstr_ReplaceInString(const T *text, const T *pattern, const T *replacement, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!text || !pattern || !replacement) {
    Deliver(err, Report(KTXT_T("kstr_ReplaceInString"), 8828, 2, KTXT_T("Invalid input parameters")));
    return nullptr;
  }
  TString out(text);
  const size_t n = Len(pattern);
  if (n == 0) return NewString(out);  // an empty pattern replaces nothing
  const size_t m = Len(replacement);
  // The search goes on behind the inserted text, so a replacement containing the pattern is not
  // expanded again: "a" to "aa" in "ba" matches at 1, continues at 3 and ends with "baa".
  for (size_t pos = out.find(pattern); pos != TString::npos; pos = out.find(pattern, pos + m))
    out.replace(pos, n, replacement);
  return NewString(out);
}

// Removes whole occurrences of pattern in place, ignoring case, rather than its single characters.
// A match formed by a removal is not found if it begins before the cut: taking "ab" from "aabb"
// leaves "ab".
void kstr_RemoveChars(T *text, const T *pattern) {
  if (!text || !pattern || !*pattern) return;  // an empty pattern removes nothing
  const size_t n = Len(pattern);
  size_t length = Len(text);
  for (size_t i = 0; i + n <= length;) {
    if (ktxt_Text__strnicmp(text + i, pattern, n) == 0) {
      std::memmove(text + i, text + i + n, (length - i - n + 1) * sizeof(T));
      length -= n;  // search again at the same position
    } else {
      ++i;
    }
  }
}

// Drops existing '\r' characters and puts one ahead of each '\n', so text that already has both is
// not doubled. Null or empty text returns null without a report, while an allocation failure
// delivers one, which is how a caller tells them apart.
T *kstr_AddCR(const T *text, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!text || !*text) return nullptr;
  TString out;
  for (const T *p = text; *p; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') out += T('\r');
    out += *p;
  }
  T *result = NewString(out);
  if (!result)
    Deliver(err, Report(KTXT_T("kstr_AddCR"), 7148, 2, KTXT_T("Could not allocate memory for return value.")));
  return result;
}

// Reads on to the line feed even when buffer is full, so the excess of a long line is discarded
// and the next call starts on the next line.
const T *kstr_GetLine(const T *text, T *buffer, int n) {
  if (!buffer) return nullptr;
  if (!text || n < 1) {
    if (n >= 1) buffer[0] = 0;
    return nullptr;
  }
  int kept = 0;
  const T *p = text;
  for (; *p && *p != '\n'; ++p) {
    if (*p == '\r') continue;
    if (kept < n - 1) buffer[kept++] = *p;
  }
  buffer[kept] = 0;
  // After the line feed; a line that ends the text leaves the position at
  // its terminator, so a loop over the lines stops there.
  return *p ? p + 1 : p;
}

const T *kstr_GetQuotedString(const T *text, T *buffer, int n) {
  if (!buffer || n < 1) return text;
  buffer[0] = 0;
  if (!text) return nullptr;
  const T *open = ktxt_Text_strchr(text, '"');
  // The position does not advance when there is no quote, so a loop over the text must check for
  // that itself.
  if (!open) return text;
  const T *p = open + 1;
  int kept = 0;
  for (; *p && *p != '"'; ++p)
    if (kept < n - 1) buffer[kept++] = *p;
  buffer[kept] = 0;
  return *p ? p + 1 : p;
}

// Splits text with a state machine that takes one character per pass, the terminator included, so
// an argument still open at the end is finished too. A quote opens an argument only at its
// beginning and closing it ends the argument at once: a"b stays one word, while "a"b gives a and
// b.
void kstr_ArgsGet(const T *text, int *count, T ***array) {
  if (!count || !array) return;
  enum State { First, FirstQuoted, FirstWord, Between, Quoted, Word, Single, SingleDouble, Done };
  std::vector<TString> args;
  TString current;
  auto end = [&] {
    // An empty argument is dropped as long as nothing precedes it and kept later: "" x gives x
    // alone, but a "" gives a and an empty string.
    if (!current.empty() || !args.empty()) args.push_back(current);
    current.clear();
  };
  auto append = [&](T c) {
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(c)) != 0xFFu) current += c;  // never U+00FF
  };
  State state = First;
  const T *p = text ? text : KTXT_T("");
  for (;; ++p) {
    const T c = *p;
    const bool blank = c == ' ' || c == '\t';
    switch (state) {
      // An apostrophe is an ordinary character at the very start of the text, so 'a b' there gives
      // the two arguments 'a and b'. After a leading blank the general states apply, and it
      // quotes.
      case First:
        if (c == '"') state = FirstQuoted;
        else if (blank) state = Between;
        else if (!c) state = Done;
        else {
          append(c);
          state = FirstWord;
        }
        break;
      case FirstQuoted:
        if (c == '"' || !c) {
          end();
          state = Between;
        } else append(c);
        break;
      case FirstWord:
        if (blank || !c) {
          end();
          state = Between;
        } else append(c);
        break;
      case Between:
        if (c == '"') state = Quoted;
        else if (c == '\'') state = Single;
        else if (blank) {
        } else if (!c) state = Done;
        else {
          append(c);
          state = Word;
        }
        break;
      case Quoted:
        if (c == '"' || !c) {
          end();
          state = Between;
        } else append(c);
        break;
      case Word:
        if (blank || !c) {
          end();
          state = Between;
        } else append(c);
        break;
      case Single:
        if (c == '\'' || !c) {
          end();
          state = Between;
        } else if (c == '"') {
          append(c);
          state = SingleDouble;
        } else append(c);
        break;
      case SingleDouble:
        // An apostrophe also closes the argument here: 'd"e' gives d"e.
        if (c == '"') {
          append(c);
          state = Single;
        } else if (!c || c == '\'') {
          end();
          state = Between;
        } else append(c);
        break;
      case Done: break;
    }
    if (state == Done || !c) break;
  }
  auto **out = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *) * (args.size() + 1)));
  if (!out) {
    *count = 0;
    *array = nullptr;
    return;
  }
  for (size_t i = 0; i < args.size(); ++i) out[i] = NewString(args[i]);
  *count = static_cast<int>(args.size());
  *array = out;
}

// Reads comma-separated numbers and ranges: "1,3:5" gives 1, 3, 4, 5 and returns 4. A value that
// atoi reads as 0 is a parse error, so 0 itself, empty text and a trailing comma are all refused.
// On failure the result is -1 and the pointer in *array is not replaced.
int kstr_StringToIntList(const T *text, int **array, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!array) return -1;
  std::vector<int> values;
  const TString work(text ? text : KTXT_T(""));
  size_t pos = 0;
  auto fail = [&](int number, const T *message) {
    Deliver(err, Report(KTXT_T("kstr_StringToIntList"), number, 2, KTXT_T("%s"), message));
    return -1;
  };
  while (pos <= work.size()) {
    size_t comma = work.find(T(','), pos);
    if (comma == TString::npos) comma = work.size();
    const TString element = work.substr(pos, comma - pos);
    const size_t colon = element.find(T(':'));
    if (colon == TString::npos) {
      const int v = ktxt_Text_atoi(element.c_str());
      if (v == 0) return fail(4996, KTXT_T("List parse error"));
      values.push_back(v);
    } else {
      const int a = ktxt_Text_atoi(element.substr(0, colon).c_str());
      const int b = ktxt_Text_atoi(element.substr(colon + 1).c_str());
      if (a == 0 || b == 0) return fail(4996, KTXT_T("List parse error"));
      // The difference is taken in long long because it can exceed int, and the loop below counts
      // in long long so that it ends even at the largest int. A descending range such as 5:3 adds
      // nothing.
      if (b >= a && static_cast<long long>(b) - a >= 100000000) return fail(5015, KTXT_T("Memory allocation error"));
      for (long long v = a; v <= b; ++v) values.push_back(static_cast<int>(v));
    }
    pos = comma + 1;
  }
  auto *out = static_cast<int *>(kmsc_HeapRealloc(*array, sizeof(int) * (values.size() ? values.size() : 1)));
  if (!out) return fail(5015, KTXT_T("Memory allocation error"));
  if (!values.empty()) std::memcpy(out, values.data(), sizeof(int) * values.size());
  *array = out;
  return static_cast<int>(values.size());
}

Kmsc_Boolean kstr_StringToBoolean(const T *text) {
  // Compared exactly, so other mixes of case such as "yEs", and words with spaces around them, are
  // false.
  static const T *const kTrue[] = {KTXT_T("yes"),  KTXT_T("Yes"), KTXT_T("YES"), KTXT_T("true"), KTXT_T("True"),
                                   KTXT_T("TRUE"), KTXT_T("on"),  KTXT_T("On"),  KTXT_T("ON"),   KTXT_T("1")};
  if (!text) return KMSC_FALSE;
  for (const T *t : kTrue)
    if (ktxt_Text_strcmp(text, t) == 0) return KMSC_TRUE;
  return KMSC_FALSE;
}

int32_t kstr_StringToL(const T *text, int start, int n) {
  if (!text) return 0;
  TString part = Slice(text, start, n);
  for (auto &c : part)
    if (c == 'D') c = 'E';
  return ktxt_Text_atol(part.c_str());
}

double kstr_StringToD(const T *text, int start, int n) {
  if (!text) return std::numeric_limits<double>::quiet_NaN();
  TString part = Slice(text, start, n);
  // Changes exponents written with 'D' to the 'E' that atof reads: "1.5D3" becomes "1.5E3", which
  // is 1500. A lower-case 'd' is left alone.
  for (auto &c : part)
    if (c == 'D') c = 'E';
  return ktxt_Text_atof(part.c_str());
}

T kstr_StringToChar(const T *text) {
  if (!text) return 0;
  if (text[0] && !text[1]) return text[0];
  // The first name the text begins with wins, so "<lf>x" gives a line feed.
  const int code = ControlCode(text, nullptr);
  return static_cast<T>(code >= 0 ? code : 0);
}

// Replaces control names by their character and copies the rest: "a<TAB>b" becomes a, 9, b. A '<'
// without a later '>' is copied as it is. An unknown name writes 0, which ends the result early
// for code reading it as a string. Output beyond size - 1 characters is dropped, and the return
// value does not show it.
int kstr_MetaStringToString(T *out, const T *text, size_t size) {
  if (!out || size == 0) return 0;
  size_t o = 0;
  for (const T *p = text; p && *p && o + 1 < size;) {
    if (*p == '<') {
      const T *close = ktxt_Text_strchr(p, '>');
      if (close) {
        // The name runs from '<' to the next '>': unknown names give 0.
        const TString name(p, static_cast<size_t>(close - p + 1));
        size_t matched = 0;
        int code = ControlCode(name.c_str(), &matched);
        out[o++] = static_cast<T>(code >= 0 && matched == name.size() ? code : 0);
        p = close + 1;
        continue;
      }
    }
    out[o++] = *p++;
  }
  out[o] = 0;
  return 0;
}

#if !BASALT_TEXT_WIDE
// Compiled only in builds with narrow text, where T is char and these can share the functions
// above.
char *kstr_StringAToDText(const char *text, int start, int n) { return NewString(Slice(text, start, n)); }
int32_t kstr_StringAToL(const char *text, int start, int n) { return kstr_StringToL(text, start, n); }
double kstr_StringAToD(const char *text, int start, int n) { return kstr_StringToD(text, start, n); }
#endif

}  // extern "C"
