/*
 * Turns text or files into tokens for recursive-descent readers, and supplies small text helpers,
 * two of which write values in a form the scanner reads back. A Lexer opens a scanner through the
 * klex table, Scan copies each result into a Token, and Peek holds at most one token back until
 * Next takes it. Each scanner call runs inside a Section, so lexers on different threads take
 * turns.
 */
#include "kpmg_lang.h"

#include "klex.h"
#include "kmsc.h"
#include "kthr.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kpmg_lang {

TString FromUtf8(const std::string &text) {
#if BASALT_TEXT_WIDE
  char16_t *u = ktxt_Text_Ascii2Unicode(nullptr, text.c_str(), 0);
  TString out = u ? u : u"";
  kmsc_HeapFree(u);
  return out;
#else
  return text;
#endif
}

bool ReadFile(const std::string &path, TString *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *text = FromUtf8(bytes);
  return true;
}

namespace {
bool IsAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
}  // namespace

bool IsValidName(const Ktxt_TChar *text) {
  if (!text || !IsAlpha(static_cast<char32_t>(text[0]))) return false;
  for (const Ktxt_TChar *p = text; *p; ++p) {
    // Where characters are signed, a byte above 127 widens to a huge code and fails both range
    // tests, so "a1" and "_x" pass while "1a" and accented letters do not.
    const char32_t c = static_cast<char32_t>(*p);
    if (!IsAlpha(c) && !IsDigit(c)) return false;
  }
  return true;
}

std::string Quote(const Ktxt_TChar *text) {
  std::string out = "\"";
  for (char c : basalt_impl::ToOs(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string FormatFixed(double value) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, which fits.
  char buffer[400];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buffer, r.ptr);
}

namespace {

// Token codes given to the scanner; single characters come back as their
// own codes, all below these.
enum { kNameToken = 258, kStringToken = 259, kFloatToken = 260, kIntegerToken = 261, kNumberToken = 262 };
const Klex_TokenDefs kDefs = {kIntegerToken, kFloatToken, kNameToken, kNumberToken, kStringToken, 0, nullptr};

struct Section {
  Section() { kthr_ThreadUnsafeCodeEnter(); }
  ~Section() { kthr_ThreadUnsafeCodeExit(); }
};

}  // namespace

// text_ is filled before the scanner opens and outlives it, so the characters handed over stay in
// place.
Lexer::Lexer(TString text) : text_(std::move(text)) {
  Section section;
  scanner_ = klex_ScannerGet()->open(&kDefs, KLEX_SOURCE_TEXT, text_.c_str(), nullptr, nullptr);
}

Lexer::Lexer(const Ktxt_TChar *file, const void *searchList) {
  Section section;
  scanner_ = klex_ScannerGet()->open(&kDefs, KLEX_SOURCE_FILE, file,
                                     static_cast<const struct _kfio_SearchList *>(searchList), nullptr);
}

Lexer::~Lexer() {
  Section section;
  if (scanner_) klex_ScannerGet()->close(scanner_);
}

const Token &Lexer::Peek() {
  if (!peeked_) {
    peek_ = Scan();
    peeked_ = true;
  }
  return peek_;
}

Token Lexer::Next() {
  if (peeked_) {
    peeked_ = false;
    return std::move(peek_);
  }
  return Scan();
}

Token Lexer::Scan() {
  Token t;
  if (!scanner_) return t;
  Klex_Value v{};
  int code;
  {
    Section section;
    code = klex_ScannerGet()->next(scanner_, &v);
    // The line query names no scanner, so it stays in the same section as the scan, before another
    // lexer can move on.
    klex_GetSourceInfo(nullptr, &t.line, nullptr);
  }
  if (code <= 0) return t;
  switch (code) {
    case kNameToken:
    case kStringToken:
      t.kind = code == kNameToken ? Tok::Name : Tok::String;
      if (v.text) t.text = v.text;
      // The scanner's text belongs to this call once returned, and the token keeps its own copy.
      kmsc_HeapFree(v.text);
      break;
    case kIntegerToken:
      t.kind = Tok::Integer;
      t.number = v.number;
      break;
    case kFloatToken:
      t.kind = Tok::Float;
      t.number = v.number;
      break;
    default:
      t.kind = Tok::Char;
      t.ch = static_cast<char32_t>(code);
      break;
  }
  return t;
}

Kerr_ErrorReport *Lexer::SyntaxError(const Token &at, const char *what) const {
  std::ostringstream s;
  s << what << " at line " << at.line;
  if (!source_.empty()) s << " of " << source_;
  if (at.kind == Tok::End) s << " (end of input)";
  const TString message = FromUtf8(s.str());
  // The message goes in as an argument, not as the format, so a percent sign in a file name is
  // harmless.
  return kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1155, 2, nullptr, KTXT_T("%s"), message.c_str());
}

}  // namespace kpmg_lang
