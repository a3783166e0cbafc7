/*
 * Reads doubles from text in two ways. The C functions replace the caller's separators with the
 * current locale's decimal point and then let sscanf read a leading number. The kdbl functions
 * need the whole text to be a number, after first comparing it with the spellings of NaN and
 * infinity.
 */
#include "kdbl.h"

#include "KerrException.h"
#include "kconv.h"
#include "kstr.h"

#include <boost/lexical_cast.hpp>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

int ScanInLocale(const std::u16string &text, double *result) {
  // One fixed conversion, read in the process's current locale.
  const std::string narrow = basalt_impl::Utf16ToUtf8(text);
  // Returns sscanf's count: 1 for a number, 0 for no match, EOF for empty or blank text. The
  // result is written only on 1, and text after the number is ignored.
  double value = 0;
  const int n = std::sscanf(narrow.c_str(), "%lf", &value);
  if (n == 1 && result) *result = value;
  return n;
}

char16_t DecimalPoint() {
  const struct lconv *lc = std::localeconv();
  if (!lc || !lc->decimal_point || !*lc->decimal_point) {
    Kerr_ErrorReport *r = kerr_CreateErrorReport(KTXT_T("localeIndependentDoubleScan"), 72, 1, nullptr,
                                                 KTXT_T("localeconv returned NULL"));
    PrintAndFree(&r);
    // After reporting the missing locale data, scanning goes on with a plain dot.
    return u'.';
  }
  return static_cast<char16_t>(static_cast<unsigned char>(lc->decimal_point[0]));
}

struct Special {
  std::u16string text;
  double value;
};

// Built once, on first use, from the spellings lexical_cast itself produces. Search order matters:
// when entries share a spelling, the earlier one supplies the value.
const std::vector<Special> &Specials() {
  static const std::vector<Special> specials = [] {
    auto text = [](auto v) { return basalt_impl::Utf8ToUtf16(boost::lexical_cast<std::string>(v)); };
    const double qnan = std::numeric_limits<double>::quiet_NaN();
    const double snan = std::numeric_limits<double>::signaling_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float fqnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    return std::vector<Special>{
        {text(qnan), qnan},   {text(fqnan), qnan},   {text(snan), snan},   {text(inf), inf},   {text(finf), inf},
        {text(-qnan), -qnan}, {text(-fqnan), -qnan}, {text(-snan), -snan}, {text(-inf), -inf}, {text(-finf), -inf},
    };
  }();
  return specials;
}

}  // namespace

extern "C" {

// Changes text in place. With separators ",." and a dot locale, "1,5" becomes "1.5" and scans as
// 1.5; null separators leave the text as it is.
int localeIndependentDoubleScan(char16_t *text, const char16_t *separators, double *result) {
  if (!text) return 0;
  const char16_t point = DecimalPoint();
  if (separators)
    for (char16_t *p = text; *p; ++p)
      for (const char16_t *s = separators; *s; ++s)
        if (*p == *s) *p = point;
  return ScanInLocale(text, result);
}

int localeIndependentDoubleScanA(const char *text, const char *separators, double *result) {
  if (!text) return 0;
  std::u16string wide = basalt_impl::Utf8ToUtf16(text, basalt_impl::Length(text));
  std::u16string seps = separators ? basalt_impl::Utf8ToUtf16(separators, basalt_impl::Length(separators)) : u"";
  // The wide copy takes the in-place changes, so the caller's text stays intact.
  return localeIndependentDoubleScan(wide.data(), separators ? seps.c_str() : nullptr, result);
}

}  // extern "C"

namespace kdbl {
BASALT_NS_BEGIN

double StringToDouble(const std::u16string &text) {
  for (const Special &s : Specials()) {
    const std::u16string &t = s.text;
    // Case is ignored, and the size test avoids lowercasing texts that cannot match.
    if (t.size() == text.size() && ktxt::tolower(t) == ktxt::tolower(text)) return s.value;
  }
  return boost::lexical_cast<double>(basalt_impl::Utf16ToUtf8(text));
}

// On failure result keeps its old value, because the assignment happens only after a successful
// conversion. Exceptions other than bad_lexical_cast pass through.
bool TryStringToDouble(double &result, const std::u16string &text) {
  try {
    result = StringToDouble(text);
    return true;
  } catch (const boost::bad_lexical_cast &) {
    return false;
  }
}

BASALT_NS_END
}  // namespace kdbl
