// Serialised wrappers of the line-reading and time libraries, and the small
// layers that stand in for those libraries on this platform.
//
// Line reading: the scanf engine is the C library's vfscanf over a stream
// whose reads come from the caller's read callback, one byte at a time
// (the stream is unbuffered), so no byte is taken from the source beyond
// the one look-ahead byte that scanf itself puts back; that byte is handed
// to the unread callback when the scan ends. Both run inside the
// process-wide thread-unsafe section, which is recursive, so callbacks may
// enter it again.
//
// Time: the two time functions share one lock (a mutex cell created on
// first use). Time zones other than the process's own are looked up in
// ICU's zone data, so the process's TZ variable is never changed.
#include "kawp.h"

#include "kthr.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// ---- kfileio -----------------------------------------------------------

struct CookieSource {
  void *source;
  Kawp_ReadFunction read;
  bool drained;  // after the scan: report the end so only put-back bytes remain
};

ssize_t CookieRead(void *cookie, char *buffer, size_t size) {
  auto *c = static_cast<CookieSource *>(cookie);
  if (c->drained || size == 0) return 0;
  const int byte = c->read(c->source);
  if (byte < 0) return 0;
  buffer[0] = static_cast<char>(byte);
  return 1;
}

int kfio_ANSIfscanf(void *source, Kawp_ReadFunction read, Kawp_UnreadFunction unread, const char *format,
                    va_list args) {
  if (!read || !format) return -1;
  CookieSource cookie{source, read, false};
  cookie_io_functions_t io{CookieRead, nullptr, nullptr, nullptr};
  FILE *stream = ::fopencookie(&cookie, "r", io);
  if (!stream) return -1;
  ::setvbuf(stream, nullptr, _IONBF, 0);
  va_list copy;
  va_copy(copy, args);
  const int result = std::vfscanf(stream, format, copy);
  va_end(copy);
  cookie.drained = true;
  const int pending = std::fgetc(stream);
  if (pending != EOF && unread) unread(pending, source);
  std::fclose(stream);
  return result;
}

char *kfio_ANSIfgets(char *buffer, int count, void *source, Kawp_ReadFunction read) {
  if (!buffer || count <= 0 || !read) return nullptr;
  int n = 0;
  while (n < count - 1) {
    const int c = read(source);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0 ? buffer : nullptr;
}

// ---- gnutimlib ---------------------------------------------------------

double gnu_mktime(struct tm *time) {
  if (!time) return -1;
  errno = 0;
  const time_t t = std::mktime(time);
  if (t == static_cast<time_t>(-1) && errno != 0) return -1;
  return static_cast<double>(t);
}

int gnu_tz_convert(const double *seconds, const char *zone, struct tm *result) {
  if (!seconds || !result) return -1;
  const time_t t = static_cast<time_t>(*seconds);
  if (!zone) return ::localtime_r(&t, result) ? 0 : -1;
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  icu::UnicodeString id;
  if (!tz || tz->getID(id) == icu::UnicodeString(u"Etc/Unknown")) return -1;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  tz->getOffset(static_cast<UDate>(*seconds) * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return -1;
  const time_t shifted = t + (raw + dst) / 1000;
  if (!::gmtime_r(&shifted, result)) return -1;
  result->tm_isdst = dst != 0;
  result->tm_gmtoff = (raw + dst) / 1000;
  result->tm_zone = nullptr;
  return 0;
}

Kthr_Mutex g_timeCell = nullptr;

}  // namespace

extern "C" {

int kawp_KFIO_kfio_ANSIfscanf(void *source, Kawp_ReadFunction read, Kawp_UnreadFunction unread, const char *format,
                              va_list args) {
  kthr_ThreadUnsafeCodeEnter();
  const int result = kfio_ANSIfscanf(source, read, unread, format, args);
  kthr_ThreadUnsafeCodeExit();
  return result;
}

char *kawp_KFIO_kfio_ANSIfgets(char *buffer, int count, void *source, Kawp_ReadFunction read) {
  kthr_ThreadUnsafeCodeEnter();
  char *result = kfio_ANSIfgets(buffer, count, source, read);
  kthr_ThreadUnsafeCodeExit();
  return result;
}

double kawp_GTIM_gnu_mktime(struct tm *time) {
  kthr_MutexLock(&g_timeCell);
  const double result = gnu_mktime(time);
  kthr_MutexUnlock(&g_timeCell);
  return result;
}

int kawp_GTIM_gnu_tz_convert(const double *seconds, const char *zone, struct tm *result) {
  kthr_MutexLock(&g_timeCell);
  const int r = gnu_tz_convert(seconds, zone, result);
  kthr_MutexUnlock(&g_timeCell);
  return r;
}

}  // extern "C"
