// Magic-number file typing. Lines are parsed into entries; matching reads
// each value from the data within its length, and descriptions are shown
// through the display function with one conversion rebuilt from validated
// pieces, so neither the description nor the file's bytes can make the
// display read an argument it was not given.
#include "kmgc.h"

#include "KerrException.h"
#include "kconv.h"
#include "kle.h"
#include "kthr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The kinds without a byte order in their name are read like the Le kinds; only the Be kinds have
// their own branches in Read.
enum Type : uint8_t {
  kByte = 1,
  kShort = 2,
  kLong = 4,
  kString = 5,
  kDate = 6,
  kBeShort = 7,
  kBeLong = 8,
  kBeDate = 9,
  kLeShort = 10,
  kLeLong = 11,
  kLeDate = 12
};

// One parsed line. Numeric kinds compare with number, kString with the first valueLength bytes of
// text. A mask of 0 means that no mask is applied. Level 0 starts a group, and the higher levels
// after it refine it.
struct Entry {
  uint16_t flag = 0;
  uint16_t level = 0;
  uint8_t indirectType = 4;
  int32_t indirectOffset = 0;
  int32_t offset = 0;
  char relation = '=';
  uint8_t type = 0;
  uint8_t valueLength = 0;
  int32_t number = 0;
  char text[32] = {};
  uint32_t mask = 0;
  uint8_t noSpace = 0;
  std::string description;
};

// Stands in when no display function is set, so Show can call through the pointer without a null
// check.
void Nothing(void *, const char *, va_list) {}

}  // namespace

// entries and data run in parallel: data[i] is the caller's tag for entries[i], so the two must
// grow together.
struct _Kmgc_Magic {
  int32_t maxBytes = 0;
  std::vector<Entry> entries;
  std::vector<int32_t> data;
  Kmgc_DisplayFunction display = &Nothing;
  void *client = nullptr;
};

namespace {

// ParseType takes the first name that the text begins with. No name here is the beginning of
// another, so the order is free; a new name that extends an existing one would have to stand
// before it.
const struct {
  const char *name;
  Type type;
} kTypes[] = {{"byte", kByte},       {"short", kShort},     {"long", kLong},     {"string", kString},
              {"date", kDate},       {"beshort", kBeShort}, {"belong", kBeLong}, {"bedate", kBeDate},
              {"leshort", kLeShort}, {"lelong", kLeLong},   {"ledate", kLeDate}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Base 0 accepts C notation: 0x10 is 16 and 010 is 8. Where no number is found the result is 0 and
// p does not move, which ParseNumberValue uses to tell a missing value from a zero.
long Number(const char *&p) {
  char *end = nullptr;
  const unsigned long v = std::strtoul(p, &end, 0);
  if (end == p) {
    // A sign is allowed in front ("-1").
    const long s = std::strtol(p, &end, 0);
    p = end;
    return s;
  }
  p = end;
  return static_cast<long>(v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The offset of a line: its '>' levels, then a plain offset or, below the
// first level, an indirect one "(offset[.b|.s|.l][+n|-n])".
bool ParseOffset(const char *&p, Entry &e) {
  // Each '>' adds one level: ">>4" has level 2 and offset 4.
  while (*p == '>') {
    ++e.level;
    ++p;
  }
  if (e.level > 0 && *p == '(') {
    ++p;
    e.flag |= 1;
    e.offset = static_cast<int32_t>(Number(p));
    if (*p == '.') {
      ++p;
      if (*p == 'b') e.indirectType = 1;
      else if (*p == 's') e.indirectType = 2;
      else if (*p == 'l') e.indirectType = 4;
      else return false;
      ++p;
    }
    if (*p == '+' || *p == '-') {
      const bool minus = *p == '-';
      ++p;
      const long v = Number(p);
      e.indirectOffset = static_cast<int32_t>(minus ? -v : v);
    }
    if (*p != ')') return false;
    ++p;
  } else {
    // A digit is required, so a signed or missing offset makes the line fail instead of being read
    // as 0.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    e.offset = static_cast<int32_t>(Number(p));
  }
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return true;
}

// The type name with an optional "&mask"; false for an unknown type.
bool ParseType(const char *&p, Entry &e) {
  for (const auto &t : kTypes) {
    const size_t n = std::strlen(t.name);
    if (std::strncmp(p, t.name, n) == 0) {
      e.type = t.type;
      p += n;
      // The mask must follow the name without a blank: "belong&0xff00" gives mask 65280. Test
      // applies it to the value read, before the comparison.
      if (*p == '&') {
        ++p;
        e.mask = static_cast<uint32_t>(Number(p));
      }
      return true;
    }
  }
  return false;
}

// The relation: '!' (not for strings), one of & < = > ^, or a lone 'x'
// (any value); none leaves the default.
void ParseRelation(const char *&p, Entry &e) {
  // For a string the '!' is not an operator and stays as the first character of the value.
  if (*p == '!' && e.type != kString) {
    e.relation = '!';
    ++p;
  } else if (*p == '&' || *p == '<' || *p == '=' || *p == '>' || *p == '^') {
    e.relation = *p++;
  } else if (*p == 'x' && (IsBlank(p[1]) || p[1] == 0)) {
    // Reached only if a blank or the end follows, so a string value such as "xyz" keeps its first
    // letter.
    e.relation = 'x';
    ++p;
  }
}

// A string value up to the next blank, with C escapes (\b \f \n \r \t \v,
// \x and up to three hex digits, up to three octal digits); at most 31
// characters are kept.
void ParseStringValue(const char *&p, Entry &e) {
  std::string value;
  while (*p && !IsBlank(*p)) {
    char c = *p++;
    // The character after a backslash is taken here and not by the loop condition, so an escaped
    // blank becomes part of the value instead of ending it. A backslash at the very end stands for
    // itself.
    if (c == '\\' && *p) {
      c = *p++;
      switch (c) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'v': c = '\v'; break;
        case 'x': {
          int v = 0, digits = 0;
          while (digits < 3 && HexDigit(*p) >= 0) v = v * 16 + HexDigit(*p++), ++digits;
          // "\x41" gives 65, the letter A. Three digits can exceed a byte and keep the low eight
          // bits: "\x412" gives 0x12. With no hex digit after it, the x stands for itself.
          c = digits ? static_cast<char>(v & 0xFF) : 'x';
          break;
        }
        default:
          if (c >= '0' && c <= '7') {
            // The first digit is already in c, so two more may follow: "\101" runs 1, 8, 65.
            int v = c - '0', digits = 1;
            while (digits < 3 && *p >= '0' && *p <= '7') v = v * 8 + (*p++ - '0'), ++digits;
            c = static_cast<char>(v & 0xFF);
          }
          break;
      }
    }
    // Characters beyond the 31st are still consumed, so that p ends at the blank and the rest of
    // the value is not taken for the description.
    if (value.size() < 31) value.push_back(c);
  }
  std::memcpy(e.text, value.data(), value.size());
  e.valueLength = static_cast<uint8_t>(value.size());
}

// A number value, cut to the type's width; false when there is none.
bool ParseNumberValue(const char *&p, Entry &e) {
  if (!*p) return false;
  const char *start = p;
  long v = Number(p);
  if (p == start) return false;
  // The cut must match how Read widens the data. A byte value of 0xff becomes -1 here, and a data
  // byte 0xff is also read as -1, so the two compare equal.
  if (e.type == kByte) v = static_cast<int8_t>(v);  // NOLINT(bugprone-signed-char-misuse): a signed byte
  else if (e.type == kShort || e.type == kBeShort || e.type == kLeShort) v = static_cast<int16_t>(v);
  e.number = static_cast<int32_t>(v);
  return true;
}

// One line of a magic file: offset, type, relation, value, description.
bool ParseLine(const std::string &line, Entry &e) {
  // The parts are consumed from left to right through p. In "0 byte >5 version %d" they are offset
  // 0, type byte, relation '>', number 5 and the description "version %d".
  const char *p = line.c_str();
  if (!ParseOffset(p, e)) return false;
  while (IsBlank(*p)) ++p;
  if (!ParseType(p, e)) return false;
  while (IsBlank(*p)) ++p;
  ParseRelation(p, e);
  while (IsBlank(*p)) ++p;
  // With 'x' there is no value in the line; what follows is already the description.
  if (e.relation != 'x') {
    if (e.type == kString) ParseStringValue(p, e);
    else if (!ParseNumberValue(p, e)) return false;
  }
  while (IsBlank(*p)) ++p;
  // The mark may be a real backspace character or the two characters backslash and b. Either one
  // is removed and tells kmgc_MagicMatch to put no blank in front.
  if (*p == '\b') {
    e.noSpace = 1;
    ++p;
  } else if (p[0] == '\\' && p[1] == 'b') {
    e.noSpace = 1;
    p += 2;
  }
  // Descriptions are cut to 50 characters, which may cut a conversion short; SafeFormat then shows
  // the text literally.
  e.description.assign(p, std::min<size_t>(std::strlen(p), 50));
  return true;
}

// The width in the data for numeric kinds. Strings also fall to the default, but Read handles them
// before asking.
int ValueSize(uint8_t type) {
  switch (type) {
    case kByte: return 1;
    case kShort:
    case kBeShort:
    case kLeShort: return 2;
    default: return 4;
  }
}

// Reads the entry's value; false when it lies outside the data.
bool Read(const Entry &e, const unsigned char *data, int32_t length, int32_t *value) {
  if (e.offset < 0) return false;
  if (e.type == kString) {
    // The sum is taken in 64 bits because an offset near the top of int32_t plus the length would
    // overflow and could pass the check.
    if (int64_t(e.offset) + e.valueLength > length) return false;
    int32_t v = 0;
    for (int i = 0; i < e.valueLength; ++i) {
      // The result is the difference at the first unequal byte, or 0 if all match. Data 'B'
      // against text 'A' gives 66 - 65 = 1, so '>' holds. The bytes are compared unsigned, so
      // those above 127 sort last.
      const int d = int(data[e.offset + i]) - int(static_cast<unsigned char>(e.text[i]));
      if (d != 0) {
        v = d;
        break;
      }
    }
    *value = v;
    return true;
  }
  const int size = ValueSize(e.type);
  if (int64_t(e.offset) + size > length) return false;
  const unsigned char *p = data + e.offset;
  switch (e.type) {
    case kByte: *value = static_cast<int8_t>(p[0]); break;  // NOLINT(bugprone-signed-char-misuse): a signed byte
    case kShort:
    case kLeShort: *value = kle::GetI16(p); break;
    // Bytes 0x12 0x34 give 0x1234; the cast then makes values from 0x8000 up negative, as
    // ParseNumberValue does.
    case kBeShort: *value = static_cast<int16_t>(p[0] << 8 | p[1]); break;
    case kBeLong:
    case kBeDate:
      *value = static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
      break;
    default: *value = kle::GetI32(p); break;
  }
  return true;
}

// Data too short for the entry fails whatever the relation, '!' and 'x' included.
bool Test(const Entry &e, const unsigned char *data, int32_t length) {
  int32_t v = 0;
  if (!Read(e, data, length, &v)) return false;
  if (e.mask) v = static_cast<int32_t>(static_cast<uint32_t>(v) & e.mask);
  // For strings Read has already done the comparison, so its result is held against 0.
  const int32_t l = e.type == kString ? 0 : e.number;
  switch (e.relation) {
    case '=': return v == l;
    case '!': return v != l;
    case '<': return v < l;
    case '>': return v > l;
    // '&' wants all bits of the number set, '^' wants at least one of them clear. With number 6, a
    // value of 7 passes '&', while 5 has only bit 4 in common and passes '^'.
    case '&': return (static_cast<uint32_t>(v) & static_cast<uint32_t>(l)) == static_cast<uint32_t>(l);
    case '^': return (static_cast<uint32_t>(v) & static_cast<uint32_t>(l)) != static_cast<uint32_t>(l);
    case 'x': return true;
    default: return false;
  }
}

// Rebuilds the description with its single conversion checked against the
// kind of value (a number or a text); literal text otherwise.
std::string SafeFormat(const std::string &description, bool text, bool *hasConversion) {
  // Copies plain text and "%%" as they are and puts the conversion together from flags, width and
  // precision. Size letters are dropped, so "%ld" comes out as "%d" and matches the int that
  // Display passes. A '*' is not accepted, as it would read an extra argument.
  std::string out;
  int conversions = 0;
  bool ok = true;
  for (size_t i = 0; i < description.size(); ++i) {
    const char c = description[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < description.size() && description[i + 1] == '%') {
      out += "%%";
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string spec = "%";
    while (j < description.size() && std::strchr("-+ #0", description[j])) spec += description[j++];
    while (j < description.size() && std::isdigit(static_cast<unsigned char>(description[j]))) spec += description[j++];
    if (j < description.size() && description[j] == '.') {
      spec += description[j++];
      while (j < description.size() && std::isdigit(static_cast<unsigned char>(description[j])))
        spec += description[j++];
    }
    while (j < description.size() && std::strchr("hlLqjzt", description[j])) ++j;  // sizes are ours to choose
    const char conv = j < description.size() ? description[j] : '\0';
    // conv is tested for zero first because strchr also finds the terminating zero of its list,
    // and a description ending in a bare '%' would otherwise be accepted.
    const bool fits = text ? conv == 's' : (conv && std::strchr("diouxXc", conv) != nullptr);
    // A second conversion or a spec of more than 12 characters, the '%' included, rejects the
    // whole description and not just that piece.
    if (!fits || ++conversions > 1 || spec.size() > 12) {
      ok = false;
      break;
    }
    out += spec + conv;
    i = j;
  }
  *hasConversion = ok && conversions == 1;
  if (ok) return out;
  // Here all percent signs are doubled, so the display prints the description exactly as written:
  // "50%" is passed as "50%%".
  std::string literal;
  for (char c : description) literal += c == '%' ? std::string("%%") : std::string(1, c);
  return literal;
}

// The format must be a constant or come from SafeFormat, and the arguments must fit it; nothing is
// checked here.
void Show(Kmgc_Magic *set, const char *format, ...) {
  va_list args;
  va_start(args, format);
  set->display(set->client, format, args);
  va_end(args);
}

// Called after Test has accepted the entry. The kind of value picks which conversions SafeFormat
// allows, and the argument passed below must agree with that choice.
void Display(Kmgc_Magic *set, const Entry &e, const unsigned char *data, int32_t length) {
  const bool text = e.type == kString || e.type == kDate || e.type == kBeDate || e.type == kLeDate;
  bool conversion = false;
  const std::string format = SafeFormat(e.description, text, &conversion);
  if (!conversion) {
    Show(set, format.c_str());
    return;
  }
  if (e.type == kString) {
    std::string s;
    // Shows the data from the offset up to a zero byte, a newline or the end, not just the part
    // that matched, so "%s" can print the rest of a line.
    for (int64_t i = e.offset; i >= 0 && i < length && data[i] && data[i] != '\n'; ++i) s += static_cast<char>(data[i]);
    Show(set, format.c_str(), s.c_str());
  } else if (text) {
    std::string s;
    if (e.offset >= 0 && int64_t(e.offset) + 4 <= length) {
      int32_t v;
      std::memcpy(&v, data + e.offset, 4);
      const time_t t = v;
      struct tm local {};
      char buffer[64];
      // If the time cannot be converted, s stays empty and the conversion prints nothing in its
      // place.
      if (localtime_r(&t, &local) && std::strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S %Y", &local)) s = buffer;
    }
    Show(set, format.c_str(), s.c_str());
  } else {
    int value = 0;
    const int size = ValueSize(e.type);
    if (e.offset >= 0 && int64_t(e.offset) + size <= length) {
      if (size == 1) value = static_cast<int8_t>(data[e.offset]);  // NOLINT(bugprone-signed-char-misuse): a signed byte
      else if (size == 2) {
        int16_t v;
        // Copied with memcpy because the offset need not be aligned for the type.
        std::memcpy(&v, data + e.offset, 2);
        value = v;
      } else {
        int32_t v;
        std::memcpy(&v, data + e.offset, 4);
        value = v;
      }
    }
    Show(set, format.c_str(), value);
  }
}

}  // namespace

extern "C" {

// Returns null when memory runs out instead of throwing through the C interface. The set is
// released with kmgc_MagicFree.
Kmgc_Magic *kmgc_MagicAllocate(void) { return new (std::nothrow) Kmgc_Magic; }

void kmgc_MagicFree(Kmgc_Magic **set) {
  // The caller's pointer is cleared after the delete, so a second call with the same variable does
  // nothing.
  if (!set) return;
  delete *set;
  *set = nullptr;
}

int kmgc_MagicAppend(Kmgc_Magic *set, const Ktxt_TChar *text, int32_t tag) {
  KthrMTUnsafeCode unsafe;
  if (!set || !text) return -1;
  const std::string all = basalt_impl::Convert<char>(text);
  // Lines are collected here first and moved into the set only once all have parsed, so a bad line
  // leaves the set unchanged.
  std::vector<Entry> parsed;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    // Drops the carriage return of a CRLF line end, which would otherwise become part of the
    // description.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Entry e;
    if (!ParseLine(line, e)) {
      Kerr_ErrorReport *r = kerr_CreateErrorReport(KTXT_T("kmgc_MagicAppend"), 368, 2, nullptr, KTXT_T("parse failed"));
      PrintAndFree(&r);
      return -1;
    }
    parsed.push_back(std::move(e));
  }
  // A text of nothing but comments and empty lines counts as a failure, though without a printed
  // report.
  if (parsed.empty()) return -1;
  for (Entry &e : parsed) {
    // maxBytes grows to the largest offset plus 256: an entry at offset 1000 asks for 1256 bytes.
    // The 64-bit sum is capped at INT32_MAX so it cannot wrap to a negative size.
    if (int64_t(e.offset) + 256 > set->maxBytes)
      set->maxBytes = static_cast<int32_t>(std::min<int64_t>(int64_t(e.offset) + 256, INT32_MAX));
    set->entries.push_back(std::move(e));
    set->data.push_back(tag);
  }
  return 0;
}

// Finds the first level-0 entry from first on that matches, shows it and walks the deeper lines
// after it. The result is the index of the last line of that group, so passing result + 1
// continues with the next group; -1 means no match.
int32_t kmgc_MagicMatch(Kmgc_Magic *set, const void *dataPointer, int32_t length, int32_t first) {
  KthrMTUnsafeCode unsafe;
  if (!set || !dataPointer || first < 0) return -1;
  const auto *data = static_cast<const unsigned char *>(dataPointer);
  const int32_t count = static_cast<int32_t>(set->entries.size());
  for (int32_t i = first; i < count; ++i) {
    const Entry &main = set->entries[size_t(i)];
    if (main.level != 0 || !Test(main, data, length)) continue;
    Display(set, main, data, length);
    bool blankDue = !main.description.empty();
    // The deepest level that may be tested now. It rises by one when a line matches, so a level-2
    // line is tried only after a matching level-1 line above it.
    int current = 1;
    int32_t last = i;
    for (int32_t j = i + 1; j < count && set->entries[size_t(j)].level > 0; ++j) {
      last = j;
      const Entry &e = set->entries[size_t(j)];
      if (e.level > current) continue;
      // Returning to a shallower line closes the deeper ones. For levels 1, 2, 1, 2 where the
      // first line fails and the third matches, the first level-2 line is skipped and the second
      // is tested.
      current = e.level;
      if (!Test(e, data, length)) continue;
      // One blank separates two descriptions. It is held back until a further text really follows,
      // so the output does not end in a stray blank.
      if (!e.description.empty() && !e.noSpace && blankDue) {
        Show(set, "%c", ' ');
        blankDue = false;
      }
      Display(set, e, data, length);
      if (!e.description.empty()) blankDue = true;
      ++current;
    }
    return last;
  }
  return -1;
}

int32_t kmgc_MagicMaxBytes(const Kmgc_Magic *set) { return set ? set->maxBytes : 0; }

int32_t kmgc_MagicEntryData(const Kmgc_Magic *set, int32_t index) {
  // An index out of range, such as the -1 of a failed match, gives 0, which cannot be told from a
  // tag of 0.
  if (!set || index < 0 || index >= static_cast<int32_t>(set->data.size())) return 0;
  return set->data[size_t(index)];
}

int32_t kmgc_MagicEntryCount(const Kmgc_Magic *set) { return set ? static_cast<int32_t>(set->entries.size()) : 0; }

Kmgc_Magic *kmgc_MagicDisplayFuncSet(Kmgc_Magic *set, Kmgc_DisplayFunction function, void *clientData) {
  if (set) {
    // A null function restores the silent default, so display stays callable.
    set->display = function ? function : &Nothing;
    set->client = clientData;
  }
  return set;
}

}  // extern "C"
