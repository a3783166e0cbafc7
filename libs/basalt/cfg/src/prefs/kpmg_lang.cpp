/*
 * Feeds preference and configuration texts to the table-driven parser and formats values for
 * writing them back. Parse rejects bad sources first, then either loads a file whole through
 * ReadFile and FromUtf8 or leaves the opening to the scanner. Quote and FormatFixed work the other
 * way. The functions share no state, so they can be called in any order.
 */
#include "kpmg_lang.h"

#include "kmsc.h"
#include "scanner/klex_internal.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kpmg_lang {

TString FromUtf8(const std::string &text) {
#if BASALT_TEXT_WIDE
  // The conversion allocates its result, so it is copied and freed here; a null result becomes an
  // empty text.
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

// An empty text fails on its terminator, which is no letter; "a1" passes and "1a" does not.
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
  for (char c : basalt_impl::ToOs(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The character follows its own backslash, so a"b is written as "a\"b".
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
  // The longest finite double takes 309 digits, a sign, a point and six decimals, 317 characters
  // in all, so 400 is enough.
  char buffer[400];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buffer, r.ptr);
}

void *Parse(const Klex_ParserTables *tables, void *userArgument, int sourceKind, const void *source,
            const struct _kfio_SearchList *searchList, bool fileAsText, Kerr_ErrorReport **failure) {
  *failure = nullptr;
  const auto *name = static_cast<const Ktxt_TChar *>(source);
  if (!source ||
      (sourceKind != KLEX_SOURCE_FILE && sourceKind != KLEX_SOURCE_STREAM && sourceKind != KLEX_SOURCE_TEXT)) {
    *failure = kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1101, 2, nullptr, KTXT_T("Unsupported source kind %d"),
                                      sourceKind);
    return nullptr;
  }
  if (sourceKind == KLEX_SOURCE_FILE) {
    // A file that cannot be read is an error of its own (the scanner would
    // only say so on standard error and read nothing).
    TString text;
    const std::string path = basalt_impl::ToOs(name);
    // Without fileAsText this opens the file only as a test; the stream closes at once and the
    // parser opens the file again.
    if (fileAsText ? !ReadFile(path, &text) : !std::ifstream(path, std::ios::binary)) {
      *failure = kerr_CreateErrorReport(KTXT_T("klex_Parse"), 1100, 2, nullptr, KTXT_T("Could not open %s"), name);
      return nullptr;
    }
    if (fileAsText) {
      const klex_internal::NamedText named{text.c_str(), name};
      return klex_Parse(tables, userArgument, klex_internal::NamedTextScanner(), KLEX_SOURCE_TEXT, &named, searchList,
                        nullptr, failure);
    }
  }
  return klex_Parse(tables, userArgument, klex_ScannerGet(), sourceKind, source, searchList, nullptr, failure);
}

}  // namespace kpmg_lang
