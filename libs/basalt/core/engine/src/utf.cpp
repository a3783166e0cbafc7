#include "text_engine.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace basalt_engine {

std::u16string Utf8ToUtf16(const char *s, size_t n) {
  std::u16string out;
  if (!s || n == 0) return out;
  out.resize(n);  // UTF-16 never needs more units than UTF-8 has bytes
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s, static_cast<int32_t>(n), 0xFFFD,
                       nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string Utf16ToUtf8(const char16_t *s, size_t n) {
  std::string out;
  if (!s || n == 0) return out;
  out.resize(n * 3);  // one UTF-16 unit gives at most three bytes
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s, static_cast<int32_t>(n), '?', nullptr,
                     &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

}  // namespace basalt_engine
