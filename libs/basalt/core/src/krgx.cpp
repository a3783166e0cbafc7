/*
 * Compiles patterns with ICU and searches texts with them. Both inputs are first converted to
 * UTF-16; the compiled pattern stays in a heap handle that the caller must destroy, while a new
 * matcher is made for each search.
 */
#include "krgx.h"

#include "kconv.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

struct Krgx_RE {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {
// NULL is taken as an empty text.
icu::UnicodeString ToUnicode(const Ktxt_TChar *s) {
  const std::u16string u = basalt_impl::Convert<char16_t>(s ? s : KTXT_T(""));
  return icu::UnicodeString(u.data(), static_cast<int32_t>(u.size()));
}
}  // namespace

Krgx_RE *krgx_RECreate(const Ktxt_TChar *pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(ToUnicode(pattern), 0, parse, status));
  if (U_FAILURE(status) || !compiled) return nullptr;
  auto *re = new Krgx_RE;
  re->pattern = std::move(compiled);
  return re;
}

int krgx_REMatch(Krgx_RE *re, const Ktxt_TChar *text) {
  if (!re) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = ToUnicode(text);
  std::unique_ptr<icu::RegexMatcher> matcher(re->pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return 0;
  // find() looks for a match at any position, so a whole-text match needs anchors in the pattern.
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found ? 1 : 0;
}

void krgx_REDestroy(Krgx_RE *re) { delete re; }
