/*
 * Converts between UTF-8 and UTF-16 with ICU and throws on ill-formed text instead of replacing
 * it. Both functions make two passes over the same input: the first measures the output, the
 * second fills a string of exactly that length. The status code ICU reports ends the exception
 * text.
 */
#include "kconv.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <stdexcept>
#include <string>

namespace basalt_impl {

std::u16string Utf8ToUtf16Strict(const std::string &s) {
  if (s.empty()) return {};
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  // Measuring into a null buffer of capacity 0 reports overflow even for good input, so that
  // status alone is let through.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw std::runtime_error("MultiByteToWideChar failed at line 297 with code " + std::to_string(status));
  std::u16string out(static_cast<size_t>(len), u'\0');
  // ICU calls return at once on a status that already holds a failure, so the overflow must be
  // cleared.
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
