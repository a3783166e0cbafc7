// Serialised wrappers of the line-reading and time libraries, and the small
// layers that stand in for those libraries on this platform.
//
// Line reading: the scanf engine is the file layer's own, so sizes follow
// the toolkit's rules ('l' on an integer is 32 bits, 'll' 64; 'l' on a real
// is double). It reads the caller's source one byte at a time through the
// read callback and hands a look-ahead byte back through the unread
// callback at once, so no byte beyond what the format took stays consumed.
// Both run inside the process-wide thread-unsafe section, which is
// recursive, so callbacks may enter it again.
//
// Time: the two time functions share one lock (a mutex cell created on
// first use). Time zones other than the process's own are looked up in
// ICU's zone data, so the process's TZ variable is never changed.
#include "kawp.h"

#include "kfio_scan_engine.h"
#include "kthr.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace {

// ---- kfileio -----------------------------------------------------------

int kfio_ANSIfscanf(void *source, Kawp_ReadFunction read, Kawp_UnreadFunction unread, const char *format,
                    va_list args) {
  return kfio_ScanSource(source, read, unread, format, args);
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
