// The built-in scanner.
//
// Input comes from a stack of sources: the file, stream or text the parse
// was given, files included with '@' (only while reading a file or stream,
// or a file's text read whole: text handed in by a caller, such as a user's
// expression, never opens files), macro expansions and alias texts. The end of a source is no token
// boundary: reading moves on to the enclosing source. Every source has its
// own push-back stack of any depth, so a number such as 1/2 can give back
// everything after its first '/'.
//
// Reading one character strips comments ('#' to the end of the line, block
// comments) and reads "#define" lines in the first column; scanning one
// token then works on those characters. Names, numbers, macro arguments and
// the source nesting have fixed limits (klex_internal.h); passing one
// records a failure that ends the parse with a report.
#include "klex_internal.h"
#include "kthr.h"
#include "loader/kdll_paths.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

using T = Ktxt_TChar;

namespace klex_internal {

// The state lives on the heap behind a plain thread-local pointer, freed by
// a thread-local reaper when the thread ends. On the main thread the C
// library runs those destructors before the exit handlers, so a parse from
// an exit handler or a static destructor finds the pointer cleared and gets
// a fresh state (left to the ending process) instead of a destroyed one.
namespace {
thread_local ThreadState *t_state = nullptr;
thread_local bool t_reaped = false;
struct StateReaper {
  ~StateReaper() {
    delete t_state;
    t_state = nullptr;
    t_reaped = true;
  }
};
}  // namespace

ThreadState &State() {
  if (!t_state) {
    t_state = new ThreadState;
    if (!t_reaped) {
      thread_local StateReaper reaper;
      (void)reaper;
    }
  }
  return *t_state;
}

UnsafeSection::UnsafeSection() { kthr_ThreadUnsafeCodeEnter(); }
UnsafeSection::~UnsafeSection() { kthr_ThreadUnsafeCodeExit(); }

namespace {

const char *const kControlNames[] = {"SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                     "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4",
                                     "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS"};

enum : uint32_t {
  kNameBegin = 0x1,
  kNameContinue = 0x2,
  kBlank = 0x8,
  kOperator = 0x10,
  kUpper = 0x20,
  kDigit = 0x200,
  kDecimalPoint = 0x400
};

void DefaultClasses(uint32_t *classes) {
  std::memset(classes, 0, 128 * sizeof(uint32_t));
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= kNameBegin | kNameContinue | kUpper;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] |= kNameBegin | kNameContinue | 0x40;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kNameContinue | kDigit | 0x4;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= 0x4;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= 0x4;
  for (int c = '0'; c <= '7'; ++c) classes[c] |= 0x80;
  classes['0'] |= 0x100;
  classes['1'] |= 0x100;
  classes['_'] |= kNameContinue;
  for (const unsigned char c : {'\t', '\n', '\v', '\r', ' '}) classes[c] |= kBlank;
  for (const unsigned char c :
       {'!', '#', '$', '%', '&', '*', '+', ',', '-', '/', ':', '<', '=', '>', '@', '[', ']', '^', '~', '|'})
    classes[c] |= kOperator;
  classes['.'] |= kDecimalPoint;
}

TString Widen(const char *s) {
#if BASALT_TEXT_WIDE
  T *w = ktxt_Text_Ascii2Unicode(nullptr, s, 0);
  TString out = w ? TString(w) : TString();
  kmsc_HeapFree(w);
  return out;
#else
  return s ? TString(s) : TString();
#endif
}

// Names lower-cased character by character with the toolkit's case
// mapping. The 8-bit build holds UTF-8: each character (not each byte) is
// mapped, so that both builds give a name the same letters and the text
// stays valid UTF-8.
TString Lower(const T *s, size_t length) {
#if BASALT_TEXT_WIDE
  TString out(s, length);
  for (T &c : out) c = static_cast<T>(ktxt_Text_tolower(c));
  return out;
#else
  TString out;
  out.reserve(length);
  const auto *bytes = reinterpret_cast<const uint8_t *>(s);
  const int32_t n = static_cast<int32_t>(length);
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    if (c < 0) {  // not UTF-8: the bytes stay as they are
      out.append(s + start, static_cast<size_t>(i - start));
      continue;
    }
    if (c < 128) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // Characters the 16-bit mapping of the wide build reaches.
    const UChar32 lowered = c <= 0xFFFF ? u_tolower(c) : c;
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t k = 0;
    UBool failed = false;
    U8_APPEND(buffer, k, U8_MAX_LENGTH, lowered, failed);
    if (failed) out.append(s + start, static_cast<size_t>(i - start));
    else out.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(k));
  }
  return out;
#endif
}

TString Lower(const TString &s) { return Lower(s.data(), s.size()); }

class Reader {
 public:
  explicit Reader(Scanner &s) : m_s(s), m_ts(State()) {}

  // The class of a character is that of its code AND 127. In the 8-bit
  // build a byte of 128 or more is part of a UTF-8 character, which the
  // AND would split into unrelated classes: such bytes belong to names.
  uint32_t Class(int c) const {
    if (c < 0) return 0;
#if !BASALT_TEXT_WIDE
    if (c >= 128) return kNameBegin | kNameContinue;
#endif
    return m_s.classes[c & 127];
  }

  void Fail(const char *message) {
    if (m_s.failure.empty()) m_s.failure = message;
  }

  // ---- Sources ----

  bool PushSource(Source *src) {
    if (m_s.depth >= kMaxSources) {
      Fail("Input stack overflow: too many nested includes, macros or aliases");
      if (src->fd) kfio_Close(src->fd, nullptr);
      delete src;
      return false;
    }
    src->enclosing = m_s.source;
    m_s.source = src;
    ++m_s.depth;
    SetCurrentName(src->name);
    return true;
  }

  void SetCurrentName(const TString &name) {
    m_s.fileName = name;
    m_ts.sourceName = name;
  }

  void PopSource() {
    Source *src = m_s.source;
    if (!src) {
      kfio_Fprintf(KFIO_STDERR, KTXT_T("Input Stack Underflow!\n"));
      return;
    }
    if (src->fd) kfio_Close(src->fd, nullptr);
    m_s.source = src->enclosing;
    --m_s.depth;
    delete src;
    if (m_s.source) SetCurrentName(m_s.source->name);
  }

  // Opens a file along the search list on top of the stack.
  void OpenFile(const T *name) {
    if (m_ts.openCallback) m_ts.openCallback(name, m_ts.openCallbackArgument);
    Kerr_ErrorReport *e = nullptr;
    T *found = nullptr;
    _kfio_FdRec *fd = kfio_SearchListOpen(m_s.searchList, name, KTXT_T("r"), &found, &e);
    if (e) {
      PrintAndFree(&e);
    }
    if (!fd) {
      kfio_Fprintf(KFIO_STDERR, KTXT_T("Error opening file [%s] for input!\n"), name);
      return;
    }
    auto *src = new Source;
    src->kind = kFileSource;
    src->fd = fd;
    src->name = found;
    kmsc_HeapFree(found);
    PushSource(src);
  }

  void PushText(const T *text, const T *name, SourceKind kind, TString owned = TString(), size_t expansions = 0) {
    if (expansions > kMaxSources) {
      Fail("Input stack overflow: too many nested includes, macros or aliases");
      return;
    }
    auto *src = new Source;
    src->kind = kind;
    src->expansions = expansions;
    src->name = name;
    src->text = std::move(owned);
    src->cursor = kind == kMacroSource ? src->text.c_str() : text;
    src->begin = src->cursor;
    PushSource(src);
  }

  // The next byte of a file the scanner opened, -1 at its end; a read
  // failure counts as the end, as it does for a single byte. *fresh tells
  // whether it is read for the first time (not after a push-back).
  static int FileRead(Source *src, bool *fresh) {
    *fresh = src->blockAt >= src->fresh;
    if (src->blockAt == src->block.size()) {
      constexpr int32_t kBlock = 64 * 1024;
      src->block.resize(kBlock);
      Kerr_ErrorReport *e = nullptr;
      const int32_t n = kfio_ReadSeqX(src->fd, src->block.data(), kBlock, &e);
      kerr_DeleteErrorReportEx(&e);
      src->block.resize(n > 0 ? static_cast<size_t>(n) : 0);
      src->blockAt = 0;
      src->fresh = 0;
      *fresh = true;
      if (src->block.empty()) return -1;
    }
    return src->block[src->blockAt++];
  }

  // One character of one source, -1 at its end.
  int SourceRead(Source *src) {
    int c;
    if (!src->pushback.empty()) {
      c = src->pushback.back().c;
      src->pushback.pop_back();
    } else if (src->fd) {
      bool fresh = true;
      c = src->kind == kFileSource ? FileRead(src, &fresh) : kfio_Fgetc(src->fd, nullptr);
      if (c != -1 && fresh && Capturing()) m_ts.capture(c, m_ts.captureArgument);
    } else {
      if (!src->cursor || !*src->cursor) return -1;
      c = Unit(*src->cursor++);
    }
    if (c == -1) return -1;
    Advance(src, c);
    return c;
  }

  // The position after reading c from src; the one before stays for a
  // push-back of a newline.
  void Advance(Source *src, int c) {
    m_lastLine = src->line;
    m_lastColumn = src->column;
    if (c == '\n') {
      ++src->line;
      src->column = 1;
    } else {
      ++src->column;
    }
  }

  bool Capturing() const { return m_ts.capture && m_ts.captureSuspended == 0; }

  static int Unit(T c) {
#if BASALT_TEXT_WIDE
    return c;
#else
    return static_cast<unsigned char>(c);
#endif
  }
#if BASALT_TEXT_WIDE
  static int Unit(unsigned char c) { return c; }
#endif

  // A character given back to a source is read again before the rest of
  // it. When nothing else waits and the character is the one before the
  // block's or text's cursor, the cursor steps back over it instead (the
  // same character comes again, and a file's byte read before is not
  // captured again).
  void SourcePushBack(Source *src, int c) {
    if (c < 0 || !src) return;
    PushedBack p{c, src->line, src->column};
    if (c == '\n') {
      --src->line;
      src->column = m_lastColumn;
    } else if (src->column > 1) {
      --src->column;
    }
    if (src->pushback.empty()) {
      if (!src->fd) {
        if (src->cursor && src->cursor != src->begin && Unit(src->cursor[-1]) == c) {
          --src->cursor;
          return;
        }
      } else if (src->kind == kFileSource && src->blockAt > 0 && src->block[src->blockAt - 1] == c) {
        if (src->fresh < src->blockAt) src->fresh = src->blockAt;
        --src->blockAt;
        return;
      }
    }
    src->pushback.push_back(p);
  }

  // One character of the input, moving to the enclosing source at an end.
  int RawRead() {
    if (!m_s.orphans.empty()) {
      int c = m_s.orphans.back();
      m_s.orphans.pop_back();
      return c;
    }
    while (m_s.source) {
      int c = SourceRead(m_s.source);
      if (c != -1) return c;
      PopSource();
    }
    return -1;
  }

  void PushBack(int c) {
    if (c < 0) return;
    if (m_s.source) SourcePushBack(m_s.source, c);
    else m_s.orphans.push_back(c);
  }

  // ---- Characters without comments ----

  int ToEndOfLine() {
    int c;
    do c = RawRead();
    while (c != -1 && c != '\n');
    return c;
  }

  void SkipBlockComment() {
    Source *src = m_s.source;
    if (!src) return;
    for (;;) {
      int c = SourceRead(src);
      if (c == -1) {
        if (m_s.source == src) PopSource();
        return;
      }
      if (c == '\n' && m_ts.endCommentAtEol) return;
      if (c == '*') {
        int d = SourceRead(src);
        if (d == '/') return;
        SourcePushBack(src, d);
      }
    }
  }

  // One character without comments. Most characters are neither '#' nor
  // '/' and come from a block or text at hand with nothing pushed back and
  // no capture function to see them: those are taken here, with the same
  // position bookkeeping as a full read.
  [[gnu::always_inline]] int ReadChar() {
    Source *src = m_s.source;
    if (src && src->pushback.empty() && m_s.orphans.empty()) {
      int c = 0;
      if (!src->fd) {
        if (src->cursor) c = Unit(*src->cursor);
      } else if (src->kind == kFileSource && src->blockAt < src->block.size() && !Capturing()) {
        c = src->block[src->blockAt];
      }
      if (c > 0 && ((c != '#' && c != '/') || m_s.inString)) {
        if (src->fd) ++src->blockAt;
        else ++src->cursor;
        Advance(src, c);
        if (m_ts.debug) kfio_Fprintf(KFIO_STDOUT, KTXT_T("%c"), static_cast<T>(c));
        return c;
      }
    }
    return ReadCharFully();
  }

  // Reads characters as ReadChar does for as long as take(c) accepts them
  // (take keeps what it accepts; the first character it refuses stays
  // unread), but only those at hand in the current source's block or text:
  // it stops, leaving the rest to ReadChar, where a full read would do more
  // (a push-back, a capture function, the debug echo, a comment or macro
  // line, the end of the block or text).
  template <class Take>
  [[gnu::always_inline]] void Run(Take take) {
    Source *src = m_s.source;
    if (!src || !src->pushback.empty() || !m_s.orphans.empty() || m_ts.debug) return;
    if (!src->fd) {
      if (src->cursor) src->cursor = RunOver(src, src->cursor, static_cast<const T *>(nullptr), take);
    } else if (src->kind == kFileSource && !Capturing()) {
      const unsigned char *at = src->block.data() + src->blockAt;
      src->blockAt += static_cast<size_t>(RunOver(src, at, at + (src->block.size() - src->blockAt), take) - at);
    }
  }

  // The run over [p, end), or up to a NUL when end is null.
  template <class Unit_, class Take>
  [[gnu::always_inline]] const Unit_ *RunOver(Source *src, const Unit_ *p, const Unit_ *end, Take take) {
    const bool inString = m_s.inString != 0;
    int32_t line = src->line, column = src->column;
    int32_t lastLine = m_lastLine, lastColumn = m_lastColumn;
    for (; p != end; ++p) {
      const int c = Unit(*p);
      if (c == 0 || (!inString && (c == '#' || c == '/')) || !take(c)) break;
      lastLine = line;
      lastColumn = column;
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    src->line = line;
    src->column = column;
    m_lastLine = lastLine;
    m_lastColumn = lastColumn;
    return p;
  }

  // The plain part of a string literal at hand (see Run): the characters
  // before a quote, a backslash, a newline or a NUL go to text at once.
  void StringRun(TString &text) {
    Source *src = m_s.source;
    if (!src || !src->pushback.empty() || !m_s.orphans.empty() || m_ts.debug) return;
    // The characters that end a run: NUL, newline, quote and backslash.
    static constexpr auto kStop = [] {
      std::array<bool, 256> stop{};
      for (unsigned char c : {'\0', '\n', '"', '\\'}) stop[c] = true;
      return stop;
    }();
    auto stops = [](unsigned u) { return u < 256 && kStop[u]; };
    size_t n = 0;
    if (!src->fd) {
      if (!src->cursor) return;
      const T *p = src->cursor, *q = p;
      while (!stops(static_cast<std::make_unsigned_t<T>>(*q))) ++q;
      n = static_cast<size_t>(q - p);
      text.append(p, n);
      src->cursor = q;
    } else if (src->kind == kFileSource && !Capturing()) {
      const unsigned char *p = src->block.data() + src->blockAt, *end = src->block.data() + src->block.size(), *q = p;
      while (q != end && !stops(*q)) ++q;
      n = static_cast<size_t>(q - p);
      const size_t at = text.size();
      text.resize(at + n);
      for (size_t k = 0; k < n; ++k) text[at + k] = static_cast<T>(p[k]);
      src->blockAt += n;
    }
    if (n == 0) return;
    m_lastLine = src->line;
    m_lastColumn = src->column + static_cast<int32_t>(n) - 1;
    src->column += static_cast<int32_t>(n);
  }

  // A number without dates, exponent or comment after it, scanned whole
  // from what is at hand (see Run) after its first character c: false,
  // with nothing read, when any of that does not hold. The character after
  // the number stays unread, as after reading and giving it back.
  bool NumberAtHand(int c, char *text, size_t &length, int &digits, bool &isFloat) {
    Source *src = m_s.source;
    if (m_s.dateToken || !src || !src->pushback.empty() || !m_s.orphans.empty() || m_ts.debug) return false;
    if (!src->fd) {
      if (!src->cursor) return false;
      const T *p = src->cursor;
      const size_t n = NumberSpan(c, p, static_cast<const T *>(nullptr), text, length, digits, isFloat);
      if (n == kNoSpan) return false;
      Advanced(src, p, n);
      src->cursor = p + n;
    } else if (src->kind == kFileSource && !Capturing()) {
      const unsigned char *p = src->block.data() + src->blockAt;
      const size_t n = NumberSpan(c, p, src->block.data() + src->block.size(), text, length, digits, isFloat);
      if (n == kNoSpan) return false;
      Advanced(src, p, n);
      src->blockAt += n;
      // The character after the number counts as read once.
      if (src->fresh < src->blockAt + 1) src->fresh = src->blockAt + 1;
    } else {
      return false;
    }
    return true;
  }

  static constexpr size_t kNoSpan = static_cast<size_t>(-1);

  // The characters of a number after c in [p, end) (end null: up to a
  // NUL) that Number would gather, with the character after them at hand;
  // kNoSpan when the number needs the full reading.
  template <class Unit_>
  size_t NumberSpan(int c, const Unit_ *p, const Unit_ *end, char *text, size_t &length, int &digits, bool &isFloat) {
    size_t i = 0;
    // The next character, -1 when it is not at hand or needs a full read.
    auto next = [&]() -> int {
      if (end && p + i == end) return -1;
      const int u = Unit(p[i]);
      if (u == 0 || u == '#' || u == '/') return -1;
      ++i;
      return u;
    };
    int d = c;
    while (Class(d) & kDigit) {
      if (length >= kMaxNumber) return kNoSpan;
      text[length++] = static_cast<char>(d);
      ++digits;
      if ((d = next()) < 0) return kNoSpan;
    }
    if (Class(d) & kDecimalPoint) {
      if (length >= kMaxNumber) return kNoSpan;
      text[length++] = '.';
      int count = 0;
      if ((d = next()) < 0) return kNoSpan;
      while (Class(d) & kDigit) {
        if (length >= kMaxNumber) return kNoSpan;
        text[length++] = static_cast<char>(d);
        ++count;
        ++digits;
        if ((d = next()) < 0) return kNoSpan;
      }
      m_ts.lastDecimalCount = count;
      isFloat = true;
    }
    if (d == 'e' || d == 'E') {
      if (digits == 0 || length >= kMaxNumber) return kNoSpan;
      text[length++] = 'e';
      if ((d = next()) < 0) return kNoSpan;
      for (const unsigned char sign : {'+', '-'}) {
        if (d != sign) continue;
        if (length >= kMaxNumber) return kNoSpan;
        text[length++] = static_cast<char>(d);
        if ((d = next()) < 0) return kNoSpan;
      }
      while (Class(d) & kDigit) {
        if (length >= kMaxNumber) return kNoSpan;
        text[length++] = static_cast<char>(d);
        if ((d = next()) < 0) return kNoSpan;
      }
      if (text[length - 1] == 'e') --length;
      isFloat = true;
    }
    if (digits == 0) return kNoSpan;
    return i - 1;  // d, read last, stays
  }

  // The position after reading the n characters of a number at p from
  // src. Unless the character classes make a newline part of a number, the
  // number holds none, and the n steps of Advance are taken at once.
  template <class Unit_>
  void Advanced(Source *src, const Unit_ *p, size_t n) {
    if (Class('\n') & (kDigit | kDecimalPoint)) {
      for (size_t k = 0; k < n; ++k) Advance(src, Unit(p[k]));
      return;
    }
    if (n == 0) return;
    m_lastLine = src->line;
    m_lastColumn = src->column + static_cast<int32_t>(n) - 1;
    src->column += static_cast<int32_t>(n);
  }

  [[gnu::noinline]] int ReadCharFully() {
    int c = RawRead();
    if (c != -1 && !m_s.inString) {
      if (c == '#') {
        const bool firstColumn = m_s.source && m_s.source->column == 2;
        if (firstColumn) {
          int d = RawRead();
          while (d == ' ' || d == '\t') d = RawRead();
          std::string word;
          while (d >= 'a' && d <= 'z' && word.size() < 8) {
            word += static_cast<char>(d);
            d = RawRead();
          }
          if (word == "define") {
            PushBack(d);
            c = ReadMacroDefinition();
          } else {
            c = d == '\n' || d == -1 ? d : ToEndOfLine();
          }
        } else {
          c = ToEndOfLine();
        }
      } else if (c == '/') {
        int d = RawRead();
        if (d == '*') {
          SkipBlockComment();
          c = ' ';
        } else {
          PushBack(d);
        }
      }
    }
    if (m_ts.debug && c != -1) kfio_Fprintf(KFIO_STDOUT, KTXT_T("%c"), static_cast<T>(c));
    return c;
  }

  // ---- Macros ----

  // Reads the rest of a "#define" line; returns the newline that ends it, or -1.
  int ReadMacroDefinition() {
    int c = RawRead();
    while (c == ' ' || c == '\t') c = RawRead();
    TString name;
    while (c != -1 && (name.empty() ? (Class(c) & kNameBegin) : (Class(c) & kNameContinue))) {
      if (name.size() >= kMaxName) {
        Fail("Macro name longer than 255 characters");
        return ToEndOfLine();
      }
      name += static_cast<T>(c);
      c = RawRead();
    }
    if (name.empty()) return c == '\n' || c == -1 ? c : ToEndOfLine();
    Macro m;
    m.name = Lower(name);
    m.parameterCount = -1;
    std::vector<TString> params;
    if (c == '(') {
      TString word;
      for (c = RawRead(); c != -1 && c != ')'; c = RawRead()) {
        if (Class(c) & kNameContinue) {
          if (word.size() >= kMaxName) {
            Fail("Macro parameter longer than 255 characters");
            return ToEndOfLine();
          }
          word += static_cast<T>(c);
        } else if (!word.empty()) {
          params.push_back(word);
          word.clear();
        }
      }
      if (!word.empty()) params.push_back(word);
      m.parameterCount = 1 + static_cast<int>(params.size());
      c = c == -1 ? -1 : RawRead();
    }
    while (c != -1 && c != '\n') {
      if (c == '\r') {
        c = RawRead();
        continue;
      }
      if (c == '\\') {
        int d = RawRead();
        if (d == '\n') {
          m.body.push_back('\n');
          c = RawRead();
          continue;
        }
        m.body.push_back('\\');
        c = d;
        continue;
      }
      if (c == '"') {
        m.body.push_back(c);
        for (c = RawRead(); c != -1 && c != '"'; c = RawRead()) m.body.push_back(c);
        if (c == '"') m.body.push_back(c);
        c = c == -1 ? -1 : RawRead();
        continue;
      }
      if (Class(c) & kNameBegin) {
        TString word;
        while (c != -1 && (Class(c) & kNameContinue)) {
          word += static_cast<T>(c);
          c = RawRead();
        }
        int ref = 0;
        for (size_t i = 0; i < params.size() && !ref; ++i)
          if (params[i] == word) ref = -static_cast<int>(i + 1);
        if (ref) m.body.push_back(ref);
        else
          for (T w : word) m.body.push_back(w);
        continue;
      }
      m.body.push_back(c);
      c = RawRead();
    }
    bool known = false;
    for (const auto &existing : m_s.macros) known = known || existing.name == m.name;
    if (!known) m_s.macros.push_back(std::move(m));
    return c;
  }

  const Macro *FindMacro(const T *name, size_t length) const {
    if (m_s.macros.empty()) return nullptr;
    const TString lowered = Lower(TString(name, length));
    for (const auto &m : m_s.macros)
      if (m.name == lowered) return &m;
    return nullptr;
  }

  // Takes the macro by value: reading its arguments may meet a "#define" line,
  // which grows the macro table and would move a referenced entry.
  // nesting counts the expansions the macro's name came out of.
  void ExpandMacro(Macro m, size_t nesting) {  // NOLINT(performance-unnecessary-value-param): see above
    std::vector<TString> args;
    if (m.parameterCount >= 0) {
      int c = ReadChar();
      while (c != -1 && c != '(') c = ReadChar();
      if (c == '(') {
        TString arg;
        for (;;) {
          c = ReadChar();
          if (c == -1) break;
          if (c == ',' || c == ')') {
            args.push_back(arg);
            arg.clear();
            if (args.size() > kMaxMacroArguments) {
              Fail("More than 127 macro arguments");
              return;
            }
            if (c == ')') break;
            continue;
          }
          if (c == '"') {
            m_s.inString = 1;
            arg += static_cast<T>(c);
            for (c = ReadChar(); c != -1 && c != '"'; c = ReadChar()) arg += static_cast<T>(c);
            if (c == '"') arg += static_cast<T>(c);
            m_s.inString = 0;
          } else {
            arg += static_cast<T>(c);
          }
          if (arg.size() > kMaxMacroArgument) {
            Fail("Macro argument longer than 255 characters");
            return;
          }
        }
      }
    }
    TString text;
    for (int c : m.body) {
      if (c < 0) {
        const size_t k = static_cast<size_t>(-c);
        if (k <= args.size()) text += args[k - 1];
      } else {
        text += static_cast<T>(c);
      }
    }
    PushText(nullptr, KTXT_T("<Macro Expansion>"), kMacroSource, std::move(text), nesting + 1);
  }

  // ---- Keywords ----

  // word ends at its first NUL, as the keyword texts do.
  int32_t Keyword(const T *word) const {
    if (!word[0] || m_s.keywords.empty()) return 0;
    const uint32_t first = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(word[0]));
    if (first > 255) return 0;
    for (const auto &entry : m_s.keywords[first]) {
      const int cmp = Compare(entry.first.c_str(), word);
      if (cmp > 0) break;
      if (cmp == 0) return entry.second;
    }
    return 0;
  }

  // Code-unit order of two NUL-terminated texts.
  static int Compare(const T *a, const T *b) {
    using U = std::make_unsigned_t<T>;
    for (;; ++a, ++b) {
      const U x = static_cast<U>(*a), y = static_cast<U>(*b);
      if (x != y) return x < y ? -1 : 1;
      if (!x) return 0;
    }
  }

  // ---- Tokens ----

  int Token(int code, Klex_Value *v) {
    v->code = code;
    m_s.lastToken = code;
    return code;
  }

  // text holds length characters and a NUL after them; the value is a
  // heap copy up to its first NUL.
  // A character read as a token is its own code, as a grammar's character
  // literals are. Codes from 256 up belong to the grammar (256 the error
  // token, 257 the invalid token, then the declared tokens): a wider
  // character would be taken for one of them, U+0102 for the first declared
  // token with the character for its value. Such a character is the invalid
  // token, which no rule accepts.
  int CharToken(int c, Klex_Value *v) { return Token(c < 256 ? c : kInvalidToken, v); }

  int TextToken(int code, const T *text, size_t length, Klex_Value *v) {
    v->text = kstr_Duplicate(text);
    m_s.lastText.assign(text, length);
    m_s.lastToken = code;
    return code;
  }

  int NumberToken(int code, double value, Klex_Value *v) {
    v->number = value;
    m_s.lastNumber = value;
    m_s.lastToken = code;
    return code;
  }

  // The name of an include ends with the file that holds the '@', as an
  // unclosed block comment does: the file is left for the next read to
  // finish. Read on into the enclosing file, an unclosed name ate that
  // file's text and the include was opened one level down, so that a file
  // ending in an unclosed include of itself opened itself for ever.
  void Include() {
    ++m_ts.captureSuspended;
    Source *const here = m_s.source;
    const auto read = [this, here]() -> int {
      if (!m_s.orphans.empty() || !here) return RawRead();
      return SourceRead(here);
    };
    TString name;
    int c = read();
    if (c == '"') {
      for (c = read(); c != -1 && c != '"'; c = read()) {
        if (c == '\\') {
          c = read();
          if (c == -1) break;
        }
        name += static_cast<T>(c);
        if (name.size() > kMaxName) break;
      }
    } else {
      while (c != -1 && (Class(c) & kNameBegin) && name.size() <= kMaxName) {
        name += static_cast<T>(c);
        c = read();
      }
      PushBack(c);
    }
    if (name.size() > kMaxName) Fail("Include file name longer than 255 characters");
    else OpenFile(name.c_str());
    if (m_s.source) SetCurrentName(m_s.source->name);
    --m_ts.captureSuspended;
  }

  int Number(int c, Klex_Value *v) {
    m_ts.lastDecimalCount = 0;
    char text[kMaxNumber];
    size_t length = 0;
    int digits = 0, slashes = 0;
    size_t firstSlash = 0;
    bool isFloat = false;
    if (NumberAtHand(c, text, length, digits, isFloat)) return NumberOf(text, length, isFloat, v);
    length = 0;
    digits = 0;
    isFloat = false;
    m_ts.lastDecimalCount = 0;
    auto gather = [&](int ch) {
      if (length >= kMaxNumber) {
        Fail("Number longer than 255 characters");
        return false;
      }
      text[length++] = static_cast<char>(ch);
      return true;
    };
    int d = c;
    while (d != -1 && ((Class(d) & kDigit) || (m_s.dateToken && d == '/'))) {
      if (d == '/') {
        if (slashes++ == 0) firstSlash = length;
      } else {
        ++digits;
      }
      if (!gather(d)) return Token(0, v);
      Run([&](int r) {
        if (!(Class(r) & kDigit) || length >= kMaxNumber) return false;
        ++digits;
        text[length++] = static_cast<char>(r);
        return true;
      });
      d = ReadChar();
    }
    const bool pointOrExponent = d != -1 && ((Class(d) & kDecimalPoint) || d == 'e' || d == 'E');
    if (slashes == 2 && !pointOrExponent) {
      PushBack(d);
      int part[3] = {0, 0, 0};
      size_t at = 0;
      for (int i = 0; i < 3 && at <= length; ++i) {
        size_t end = at;
        while (end < length && text[end] != '/') ++end;
        std::from_chars(text + at, text + end, part[i]);
        at = end + 1;
      }
      const double value = ((part[2] / 10000.0 + part[1]) / 100.0 + part[0]) / 100.0;
      return NumberToken(m_s.dateToken, value, v);
    }
    bool ended = false;
    if (slashes > 0) {
      PushBack(d);
      for (size_t i = length; i > firstSlash; --i) PushBack(static_cast<unsigned char>(text[i - 1]));
      length = firstSlash;
      digits = firstSlash > 0 ? 1 : 0;
      ended = true;
    }
    if (!ended && d != -1 && (Class(d) & kDecimalPoint)) {
      if (!gather('.')) return Token(0, v);
      int count = 0;
      auto fraction = [&](int r) {
        if (!(Class(r) & kDigit) || length >= kMaxNumber) return false;
        ++count;
        ++digits;
        text[length++] = static_cast<char>(r);
        return true;
      };
      for (d = (Run(fraction), ReadChar()); d != -1 && (Class(d) & kDigit); d = (Run(fraction), ReadChar())) {
        if (!gather(d)) return Token(0, v);
        ++count;
        ++digits;
      }
      m_ts.lastDecimalCount = count;
      isFloat = true;
    }
    if (!ended && (d == 'e' || d == 'E')) {
      if (digits == 0) {
        PushBack(d);
        ended = true;
      } else {
        if (!gather('e')) return Token(0, v);
        d = ReadChar();
        if (d == '+') {
          if (!gather(d)) return Token(0, v);
          d = ReadChar();
        }
        if (d == '-') {
          if (!gather(d)) return Token(0, v);
          d = ReadChar();
        }
        while (d != -1 && (Class(d) & kDigit)) {
          if (!gather(d)) return Token(0, v);
          d = ReadChar();
        }
        if (text[length - 1] == 'e') --length;
        isFloat = true;
      }
    }
    if (!ended) PushBack(d);
    if (digits == 0) return Token('.', v);
    return NumberOf(text, length, isFloat, v);
  }

  int NumberOf(const char *text, size_t length, bool isFloat, Klex_Value *v) {
    const double value = NumberValue(text, length);
    if (!isFloat && value >= -2147483647.0 && value <= 2147483647.0)
      return NumberToken(m_s.defs ? m_s.defs->integerToken : 0, std::floor(value), v);
    return NumberToken(m_s.defs ? m_s.defs->floatToken : 0, value, v);
  }

  // The value of a number's text. Digits with at most one point and an
  // exponent whose digits make an integer below 2^53 and whose power of
  // ten lies within 10^-22 to 10^22 are one exact product or quotient (of
  // two exact values, rounded once, as a full conversion rounds it); any
  // other text goes through the full conversion.
  static double NumberValue(const char *text, size_t length) {
    static constexpr double kTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t kExact = uint64_t{1} << 53;
    uint64_t mantissa = 0;
    size_t digitsEnd = 0, point = length;
    bool simple = true;
    for (; digitsEnd < length && simple; ++digitsEnd) {
      const char ch = text[digitsEnd];
      if (ch >= '0' && ch <= '9') {
        mantissa = mantissa * 10 + static_cast<uint64_t>(ch - '0');
        simple = mantissa < kExact;
      } else if (ch == '.' && point == length) {
        point = digitsEnd;
      } else {
        break;
      }
    }
    if (point == length) point = digitsEnd;
    simple = simple && digitsEnd > 0 && (digitsEnd == length || text[digitsEnd] == 'e');
    int exponent = 0;
    if (simple && digitsEnd < length) {
      size_t i = digitsEnd + 1;
      bool negative = false;
      if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
      simple = i < length && length - i <= 3;
      for (; i < length && simple; ++i) {
        simple = text[i] >= '0' && text[i] <= '9';
        exponent = exponent * 10 + (text[i] - '0');
      }
      if (negative) exponent = -exponent;
    }
    const int decimals = point == digitsEnd ? 0 : static_cast<int>(digitsEnd - point - 1);
    const int power = exponent - decimals;
    if (simple && power >= -22 && power <= 22)
      return power < 0 ? static_cast<double>(mantissa) / kTen[-power] : static_cast<double>(mantissa) * kTen[power];
    double value = 0;
    std::from_chars(text, text + length, value);
    return value;
  }

  int Next(Klex_Value *v) {
    for (;;) {
      if (!m_s.failure.empty()) return Token(0, v);
      int c;
      Run([this](int b) { return (Class(b) & kBlank) && !(b == '\n' && m_s.newlineTokens); });
      do c = ReadChar();
      while (c != -1 && (Class(c) & kBlank) && !(c == '\n' && m_s.newlineTokens));
      if (m_s.source) {
        m_s.line = m_s.source->line;
        m_s.column = m_s.source->column;
        m_ts.line = m_s.line;
        m_ts.column = m_s.column;
      }
      if (c == -1) {
        if (m_s.newlineTokens && !m_s.finalNewlineSent) {
          m_s.finalNewlineSent = 1;
          return Token('\n', v);
        }
        return Token(0, v);
      }
      if (c == '\n') return Token('\n', v);
      const uint32_t cls = Class(c);
      if (c == '@' && m_s.source &&
          (m_s.source->kind == kFileSource || m_s.source->kind == kStreamSource || m_s.source->standsForFile)) {
        Include();
        continue;
      }
      if ((cls & kNameBegin) || (!m_s.numbersOn && (cls & kNameContinue))) {
        int token = 0;
        if (NameOrExpansion(c, v, &token)) return token;
        continue;
      }
      if (c == '-') return DashToken(v);
      if (c == '"') return StringToken(v);
      if (m_s.numbersOn && (cls & (kDigit | kDecimalPoint))) return Number(c, v);
      if (cls & kOperator) return OperatorToken(c, v);
      return CharToken(c, v);
    }
  }

 private:
  // A name beginning with c: a macro or an alias is expanded (false: read
  // on), else the keyword or name token is in *token.
  bool NameOrExpansion(int c, Klex_Value *v, int *token) {
    T name[kMaxName + 1];
    size_t length = 0;
    name[length++] = static_cast<T>(c);
    // A name that ends an expansion is read after that expansion's source
    // has ended, so nesting is counted from where the name began: a macro
    // or an alias whose text ends in its own name fails like any other
    // recursion instead of expanding forever.
    const size_t nesting = m_s.source ? m_s.source->expansions : 0;
    auto inName = [this](int d) { return (Class(d) & kNameContinue) || (m_s.dashInNames && d == '-'); };
    int d;
    for (;;) {
      Run([&](int r) {
        if (length >= kMaxName || !inName(r)) return false;
        name[length++] = static_cast<T>(r);
        return true;
      });
      d = ReadChar();
      if (d == -1 || !inName(d)) break;
      if (length >= kMaxName) {
        Fail("Name longer than 255 characters");
        *token = Token(0, v);
        return true;
      }
      name[length++] = static_cast<T>(d);
    }
    PushBack(d);
    name[length] = 0;
    m_ts.csName.assign(name, length);
    TString lowered;
    const T *text = name;
    if (m_s.lowerCaseNames) {
      lowered = Lower(name, length);
      text = lowered.c_str();
      length = lowered.size();
    }
    if (const Macro *m = FindMacro(text, length)) {
      ExpandMacro(*m, nesting);
      return false;
    }
    if (m_s.keywordsOn) {
      if (int32_t code = Keyword(text)) {
        *token = Token(code, v);
        return true;
      }
    }
    if (const Klex_AliasList *a = m_s.aliases) {
      for (int32_t i = 0; i < a->count; ++i) {
        if (a->names && a->texts && a->names[i] && a->texts[i] && ktxt_Text_strcmp(a->names[i], text) == 0) {
          PushText(a->texts[i], KTXT_T("<input buffer>"), kTextSource, TString(), nesting + 1);
          return false;
        }
      }
    }
    *token = TextToken(m_s.defs ? m_s.defs->nameToken : 0, text, length, v);
    return true;
  }

  // After a '-': a dash word (lower-cased) when they are on, else '-'.
  int DashToken(Klex_Value *v) {
    int d = ReadChar();
    if (m_s.dashWords && (Class(d) & kNameBegin)) {
      T word[kMaxName + 1];
      size_t length = 0;
      word[length++] = static_cast<T>('-');
      for (; d != -1 && (Class(d) & kNameContinue); d = ReadChar()) {
        if (length >= kMaxName) {
          Fail("Name longer than 255 characters");
          return Token(0, v);
        }
        word[length++] = static_cast<T>((Class(d) & kUpper) ? ktxt_Text_tolower(d) : d);
      }
      PushBack(d);
      word[length] = 0;
      return TextToken(m_s.defs ? m_s.defs->stringToken : 0, word, length, v);
    }
    PushBack(d);
    return Token('-', v);
  }

  // After a '"': the string up to the closing quote (\n and \t escapes).
  int StringToken(Klex_Value *v) {
    // The parse loop holds the section around its scanner calls already.
    struct Section {
      const bool enter;
      explicit Section(bool e) : enter(e) {
        if (enter) kthr_ThreadUnsafeCodeEnter();
      }
      ~Section() {
        if (enter) kthr_ThreadUnsafeCodeExit();
      }
    } section(!m_s.sectionHeld);
    m_s.inString = 1;
    TString &text = m_s.stringText;
    text.clear();
    for (int d = (StringRun(text), ReadChar()); d != -1 && d != '"'; d = (StringRun(text), ReadChar())) {
      if (d == '\\') {
        d = ReadChar();
        if (d == -1) break;
        if (d == 'n') d = '\n';
        else if (d == 't') d = '\t';
      }
      text += static_cast<T>(d);
    }
    m_s.inString = 0;
    return TextToken(m_s.defs ? m_s.defs->stringToken : 0, text.c_str(), text.size(), v);
  }

  // An operator character: a two-character keyword, a one-character
  // keyword, or the character itself.
  int OperatorToken(int c, Klex_Value *v) {
    int d = ReadChar();
    if (d != -1 && (Class(d) & kOperator) && m_s.keywordsOn) {
      const T two[] = {static_cast<T>(c), static_cast<T>(d), 0};
      if (int32_t code = Keyword(two)) return Token(code, v);
    }
    PushBack(d);
    if (m_s.keywordsOn) {
      const T one[] = {static_cast<T>(c), 0};
      if (int32_t code = Keyword(one)) return Token(code, v);
    }
    return CharToken(c, v);
  }

  Scanner &m_s;
  ThreadState &m_ts;
  int32_t m_lastLine = 0, m_lastColumn = 1;
};

// ---- The scanner operations ----

void BuildKeywords(Scanner &s) {
  s.keywords.assign(256, {});
  if (!s.defs || !s.defs->keywords) return;
  for (int32_t i = 0; i < s.defs->keywordCount; ++i) {
    const Klex_Keyword &k = s.defs->keywords[i];
    if (!k.text || !k.code) continue;
    TString text = Widen(k.text);
    if (text.empty()) continue;
    const uint32_t first = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(text[0]));
    if (first > 255) continue;
    auto &bucket = s.keywords[first];
    auto at = bucket.begin();
    while (at != bucket.end() && ktxt_Text_strcmp(at->first.c_str(), text.c_str()) < 0) ++at;
    bucket.insert(at, {text, k.code});  // before equal texts
  }
}

void *Open(const Klex_TokenDefs *defs, int kind, const void *source, const _kfio_SearchList *searchList,
           const Klex_AliasList *aliases) {
  auto *s = new Scanner;
  s->defs = defs;
  s->searchList = searchList;
  s->aliases = aliases;
  BuildKeywords(*s);
  DefaultClasses(s->classes);
  ThreadState &ts = State();
  s->savedCapture = ts.capture;
  s->savedCaptureArgument = ts.captureArgument;
  ts.capture = nullptr;
  ts.captureArgument = nullptr;
  ts.sourceName.clear();
  ts.line = 0;
  ts.column = 0;
  Reader r(*s);
  switch (kind) {
    case KLEX_SOURCE_FILE:
      if (source) r.OpenFile(static_cast<const T *>(source));
      break;
    case KLEX_SOURCE_STREAM:
      if (source) {
        auto *src = new Source;
        src->kind = kStreamSource;
        src->fd = const_cast<_kfio_FdRec *>(static_cast<const _kfio_FdRec *>(source));
        src->name = KTXT_T("<unknown stream>");
        r.PushSource(src);
      }
      break;
    case KLEX_SOURCE_TEXT: r.PushText(static_cast<const T *>(source), KTXT_T("<input buffer>"), kTextSource); break;
    default: break;
  }
  return s;
}

int Next(void *scanner, Klex_Value *value) {
  auto *s = static_cast<Scanner *>(scanner);
  Klex_Value dummy;
  if (!value) value = &dummy;
  value->pointer = nullptr;
  if (!s) return 0;
  return Reader(*s).Next(value);
}

void SetSpare(void *scanner, intptr_t value) {
  if (scanner) static_cast<Scanner *>(scanner)->spare = value;
}

TString Format(const T *format, ...) {
  va_list args;
  va_start(args, format);
  T *text = kstr_Vsprintf(nullptr, format, nullptr, args);
  va_end(args);
  TString out = text ? TString(text) : TString();
  kmsc_HeapFree(text);
  return out;
}

TString PositionText(const Scanner &s) {
  auto one = [](const TString &name, int32_t line) {
    if (name == KTXT_T("<input buffer>")) return Format(KTXT_T("on line %d "), line);
    return Format(KTXT_T("on line %d in file \"%s\" "), line, name.empty() ? KTXT_T("UNKNOWN") : name.c_str());
  };
  if (!s.source) {
    if (s.fileName.empty()) return KTXT_T("Error processing unknown file");
    return one(s.fileName, s.line);
  }
  TString text = one(s.source->name, s.source->line);
  for (const Source *e = s.source->enclosing; e; e = e->enclosing)
    text = Format(KTXT_T("%s\nWhich was loaded by file %s, line %d"), text.c_str(), e->name.c_str(), e->line);
  return text;
}

TString TokenText(const Scanner &s) {
  const int code = s.lastToken;
  const Klex_TokenDefs *d = s.defs;
  if (code == 0) return KTXT_T("<Local Data Initialization>");
  if (code >= 1 && code <= 30) return Widen(kControlNames[code - 1]);
  if (d && (code == d->nameToken || code == d->stringToken)) return s.lastText.substr(0, 127);
  if ((d && code == d->floatToken) || (s.dateToken && code == s.dateToken)) return Format(KTXT_T("%f"), s.lastNumber);
  if (d && code == d->integerToken) return Format(KTXT_T("%d"), static_cast<int>(s.lastNumber));
  if (code < 127) return KTXT_T("Unexpected End");
  if (d && d->keywords)
    for (int32_t i = 0; i < d->keywordCount; ++i)
      if (d->keywords[i].code == code && d->keywords[i].text) return Widen(d->keywords[i].text);
  return KTXT_T("Unknown");
}

void Error(void *scanner, const T *message, const Klex_Value *, Kerr_ErrorReport **err) {
  if (!scanner || !err) return;
  const Scanner &s = *static_cast<Scanner *>(scanner);
  const TString position = PositionText(s);
  const TString token = TokenText(s);
  const T *m = message ? message : KTXT_T("");
  Kerr_ErrorReport *cause = *err;
  Kerr_ErrorReport *r =
      token.empty() ? kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1160, 2, cause, KTXT_T("%s %s"), m, position.c_str())
                    : kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1155, 2, cause, KTXT_T("%s %s at or near \"%s\""), m,
                                             position.c_str(), token.c_str());
  if (r) *err = r;
}

void Close(void *scanner) {
  auto *s = static_cast<Scanner *>(scanner);
  if (!s) return;
  while (s->source) {
    Source *src = s->source;
    s->source = src->enclosing;
    if (src->fd) kfio_Close(src->fd, nullptr);
    delete src;
  }
  ThreadState &ts = State();
  ts.capture = s->savedCapture;
  ts.captureArgument = s->savedCaptureArgument;
  delete s;
}

void SetKeywords(void *scanner, int flag) {
  if (scanner) static_cast<Scanner *>(scanner)->keywordsOn = flag ? 1 : 0;
}

const Klex_ScannerOps kBuiltIn = {Open, Next, SetSpare, Error, Close, SetKeywords};

// The built-in scanner over a text that stands for a named file: the
// source is a NamedText, whose name the positions of reports show.
void *OpenNamedText(const Klex_TokenDefs *defs, int kind, const void *source, const _kfio_SearchList *searchList,
                    const Klex_AliasList *aliases) {
  const auto *named = kind == KLEX_SOURCE_TEXT ? static_cast<const NamedText *>(source) : nullptr;
  void *scanner = Open(defs, kind, named ? named->text : nullptr, searchList, aliases);
  auto *s = static_cast<Scanner *>(scanner);
  if (s && s->source && named && named->name && *named->name) {
    s->source->name = named->name;
    s->source->standsForFile = true;
    s->fileName = named->name;
    State().sourceName = named->name;
  }
  return scanner;
}

const Klex_ScannerOps kNamedText = {OpenNamedText, Next, SetSpare, Error, Close, SetKeywords};

}  // namespace

bool IsBuiltIn(const Klex_ScannerOps *ops) {
  return ops && (ops->open == kBuiltIn.open || ops->open == kNamedText.open);
}

const Klex_ScannerOps *NamedTextScanner() { return &kNamedText; }

}  // namespace klex_internal

using namespace klex_internal;

extern "C" {

BASALT_API const Klex_ScannerOps *klex_ScannerGet(void) { return &kBuiltIn; }
BASALT_API const Klex_ScannerOps *kmsc_AddressOf_klex_Scanner(void) { return &kBuiltIn; }

BASALT_API Klex_AliasList *klex_AliasCreate(int32_t count, Kerr_ErrorReport **err) {
  auto fail = [&](int32_t number) -> Klex_AliasList * {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("klex_AliasCreate"), number, 2, nullptr,
                                    KTXT_T("Out of memory on alias list creation"));
    return nullptr;
  };
  auto *list = static_cast<Klex_AliasList *>(kmsc_HeapMalloc(sizeof(Klex_AliasList)));
  if (!list) return fail(1);
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  list->names = static_cast<T **>(kmsc_HeapMalloc(n * sizeof(T *)));
  list->texts = static_cast<T **>(kmsc_HeapMalloc(n * sizeof(T *)));
  if (!list->names || !list->texts) {
    kmsc_HeapFree(list->names);
    kmsc_HeapFree(list->texts);
    kmsc_HeapFree(list);
    return fail(2);
  }
  list->count = count > 0 ? count : 0;
  return list;
}

BASALT_API void klex_AliasFree(Klex_AliasList *list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    kmsc_HeapFree(list->names[i]);
    kmsc_HeapFree(list->texts[i]);
  }
  kmsc_HeapFree(list->names);
  kmsc_HeapFree(list->texts);
  kmsc_HeapFree(list);
}

BASALT_API void klex_AddOpenCallback(Klex_OpenCallback callback, void *argument) {
  State().openCallback = callback;
  State().openCallbackArgument = argument;
}

BASALT_API void klex_SetCaptureFunc(Klex_CaptureFunction function, void *argument) {
  State().capture = function;
  State().captureArgument = argument;
}

BASALT_API void klex_SetDebug(int flag) { State().debug = flag; }
BASALT_API void klex_ScanEndCommentAtEol(int flag) { State().endCommentAtEol = flag; }

BASALT_API int klex_ThreadSettingsInEffect(void) {
  const ThreadState &ts = State();
  return ts.openCallback || ts.capture || ts.debug || ts.endCommentAtEol ? 1 : 0;
}

BASALT_API void klex_GetSourceInfo(const T **fileName, int32_t *line, int32_t *column) {
  ThreadState &ts = State();
  if (fileName) *fileName = ts.sourceName.c_str();
  if (line) *line = ts.line;
  if (column) *column = ts.column;
}

BASALT_API const T *klex_GetCSName(void) { return State().csName.c_str(); }
BASALT_API int32_t klex_GetLastDecimalCount(void) { return State().lastDecimalCount; }

}  // extern "C"
