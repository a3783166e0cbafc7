#include "text_engine.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <type_traits>

namespace basalt_engine {

// Plain ASCII converts unit for unit; only other texts need the converter.
template <typename Unit>
bool IsAscii(const Unit *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(s[i])) >= 0x80) return false;
  return true;
}

std::u16string Utf8ToUtf16(const char *s, size_t n) {
  std::u16string out;
  if (!s || n == 0) return out;
  if (IsAscii(s, n)) return std::u16string(s, s + n);
  out.resize(n);  // UTF-16 never needs more units than UTF-8 has bytes
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s, static_cast<int32_t>(n), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string Utf16ToUtf8(const char16_t *s, size_t n) {
  std::string out;
  if (!s || n == 0) return out;
  if (IsAscii(s, n)) return std::string(s, s + n);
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
