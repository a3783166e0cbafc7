// The token reader shared by the preference definition, preference store
// and configuration file readers: the toolkit's built-in scanner with its
// default settings (names lower-cased, comments and macros, '@' includes
// in files, strings with backslash escapes, integer and float tokens as
// doubles). The three small grammars are read by recursive descent over
// these tokens.
#ifndef BASALT_KPMG_LANG_H
#define BASALT_KPMG_LANG_H

#include "kerr.h"
#include "kconv.h"
#include "ktxt.h"

#include <cstdint>
#include <string>

namespace kpmg_lang {

using TString = std::basic_string<Ktxt_TChar>;

enum class Tok { End, Name, String, Integer, Float, Char, Bad };

struct Token {
  Tok kind = Tok::End;
  TString text;   // Name (lower case) and String
  double number = 0;
  char32_t ch = 0; // Char
  int32_t line = 0;
};

// Reads the whole file at path (8-bit file-system name) as UTF-8 into text.
bool ReadFile(const std::string &path, TString *text);

// UTF-8 as the build's text, stopping at an embedded NUL (the other way is
// basalt_impl::ToOs in kconv.h).
TString FromUtf8(const std::string &text);

class Lexer {
 public:
  // A text source.
  explicit Lexer(TString text);
  // A file source; included files are found along the search list.
  Lexer(const Ktxt_TChar *file, const void *searchList);
  ~Lexer();
  Lexer(const Lexer &) = delete;
  Lexer &operator=(const Lexer &) = delete;
  Token Next();
  const Token &Peek();
  // A report "<message> at line N" for a syntax error at the token.
  Kerr_ErrorReport *SyntaxError(const Token &at, const char *what) const;
  void SetSource(std::string name) { source_ = std::move(name); }

 private:
  Token Scan();
  TString text_;
  void *scanner_ = nullptr;
  bool peeked_ = false;
  Token peek_;
  std::string source_;
};

inline bool IsChar(const Token &t, char c) { return t.kind == Tok::Char && t.ch == static_cast<char32_t>(c); }
inline bool IsNumber(const Token &t) { return t.kind == Tok::Integer || t.kind == Tok::Float; }
// A text that the scanner reads back as one name token.
bool IsValidName(const Ktxt_TChar *text);
// Writes text between double quotes with backslash, quote and LF escaped
// (a CR stays as it is inside the quotes), so that the reader gives the
// same text back.
std::string Quote(const Ktxt_TChar *text);
// "%f" with '.' as the decimal point whatever the locale.
std::string FormatFixed(double value);

}  // namespace kpmg_lang

#endif
