#include "kconv.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <stdexcept>
#include <string>

namespace basalt_impl {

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

std::u16string Utf8ToUtf16Strict(const std::string &s) {
  if (s.empty()) return {};
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw std::runtime_error("MultiByteToWideChar failed at line 297 with code " + std::to_string(status));
  std::u16string out(static_cast<size_t>(len), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), len, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status))
    throw std::runtime_error("MultiByteToWideChar failed at line 310 with code " + std::to_string(status));
  return out;
}

std::string Utf16ToUtf8Strict(const std::u16string &s) {
  if (s.empty()) return {};
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw std::runtime_error("WideCharToMultiByte failed at line 228 with code " + std::to_string(status));
  std::string out(static_cast<size_t>(len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status))
    throw std::runtime_error("WideCharToMultiByte failed at line 242 with code " + std::to_string(status));
  return out;
}

}  // namespace basalt_impl
