#include "kpmg_lang.h"

#include "kmsc.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kpmg_lang {

std::string ToUtf8(const Ktxt_TChar *text) {
  if (!text) return {};
#if BASALT_TEXT_WIDE
  char *a = ktxt_Text_Unicode2Ascii(nullptr, text, 0);
  std::string out = a ? a : "";
  kmsc_HeapFree(a);
  return out;
#else
  return text;
#endif
}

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
    const char32_t c = static_cast<char32_t>(*p);
    if (!IsAlpha(c) && !IsDigit(c)) return false;
  }
  return true;
}

std::string Quote(const Ktxt_TChar *text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string FormatFixed(double value) {
  char buffer[400];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buffer, r.ptr);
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
  const size_t n = text_.size();
  for (;;) {
    while (pos_ < n && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n' ||
                        text_[pos_] == '\f' || text_[pos_] == '\v')) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ < n && text_[pos_] == '#') {
      while (pos_ < n && text_[pos_] != '\n') ++pos_;
      continue;
    }
    if (pos_ + 1 < n && text_[pos_] == '/' && text_[pos_ + 1] == '*') {
      pos_ += 2;
      while (pos_ + 1 < n && !(text_[pos_] == '*' && text_[pos_ + 1] == '/')) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      pos_ = pos_ + 1 < n ? pos_ + 2 : n;
      continue;
    }
    break;
  }
  t.line = line_;
  if (pos_ >= n) return t;
  const char32_t c = static_cast<char32_t>(text_[pos_]);
  if (IsAlpha(c)) {
    t.kind = Tok::Name;
    while (pos_ < n && (IsAlpha(static_cast<char32_t>(text_[pos_])) || IsDigit(static_cast<char32_t>(text_[pos_])))) {
      Ktxt_TChar ch = text_[pos_++];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<Ktxt_TChar>(ch - 'A' + 'a');
      t.text += ch;
    }
    return t;
  }
  if (IsDigit(c) || (c == '.' && pos_ + 1 < n && IsDigit(static_cast<char32_t>(text_[pos_ + 1])))) {
    std::string digits;
    bool isFloat = false;
    while (pos_ < n && IsDigit(static_cast<char32_t>(text_[pos_]))) digits += static_cast<char>(text_[pos_++]);
    if (pos_ < n && text_[pos_] == '.' && pos_ + 1 < n && IsDigit(static_cast<char32_t>(text_[pos_ + 1]))) {
      isFloat = true;
      digits += static_cast<char>(text_[pos_++]);
      while (pos_ < n && IsDigit(static_cast<char32_t>(text_[pos_]))) digits += static_cast<char>(text_[pos_++]);
    }
    if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      size_t q = pos_ + 1;
      if (q < n && (text_[q] == '+' || text_[q] == '-')) ++q;
      if (q < n && IsDigit(static_cast<char32_t>(text_[q]))) {
        isFloat = true;
        while (pos_ < q) digits += static_cast<char>(text_[pos_++]);
        while (pos_ < n && IsDigit(static_cast<char32_t>(text_[pos_]))) digits += static_cast<char>(text_[pos_++]);
      }
    }
    t.kind = isFloat ? Tok::Float : Tok::Integer;
    std::from_chars(digits.data(), digits.data() + digits.size(), t.number);
    return t;
  }
  if (c == '"') {
    ++pos_;
    t.kind = Tok::String;
    while (pos_ < n && text_[pos_] != '"') {
      Ktxt_TChar ch = text_[pos_++];
      if (ch == '\n') ++line_;
      if (ch == '\\' && pos_ < n) {
        ch = text_[pos_++];
        if (ch == 'n') ch = '\n';
        else if (ch == 't') ch = '\t';
        else if (ch == 'r') ch = '\r';
      }
      t.text += ch;
    }
    if (pos_ >= n) {
      t.kind = Tok::Bad;
      return t;
    }
    ++pos_;
    return t;
  }
  t.kind = Tok::Char;
  t.ch = c;
  ++pos_;
  return t;
}

Kerr_ErrorReport *Lexer::SyntaxError(const Token &at, const char *what) const {
  std::ostringstream s;
  s << what << " at line " << at.line;
  if (!source_.empty()) s << " of " << source_;
  if (at.kind == Tok::End) s << " (end of input)";
  const TString message = FromUtf8(s.str());
  return kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1155, 2, nullptr, KTXT_T("%s"), message.c_str());
}

}  // namespace kpmg_lang
