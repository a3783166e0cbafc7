// The one table of formatting and scanning cases (engine_cases.h) through
// every front end of the core module, in the build's text type.
#include "engine_cases.h"
#include "test_support.h"

namespace {

using engine_cases::kFailed;
using engine_cases::ToUtf8;
using T = Ktxt_TChar;

// Collects the arguments into a va_list for the front end. Each wrapper in this file returns UTF-8
// text or a marker, so one table of expected strings fits them all.
std::string ViaKstrVsprintf(const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *err = nullptr;
  // With a null buffer the function allocates the text, which is why it is freed below.
  T *text = kstr_Vsprintf(nullptr, format, &err, args);
  va_end(args);
  // Noted before the report is deleted, which clears err.
  const bool reported = err != nullptr;
  std::string r = text ? ToUtf8(text) : kFailed;
  kmsc_HeapFree(text);
  kerr_DeleteErrorReportEx(&err);
  // A null result without a report gets a text of its own, different from kFailed, so that a
  // silent failure does not pass as an expected one.
  return text || reported ? r : "<failed without a report>";
}

std::string ViaTextVsprintf(const T *format, ...) {
  va_list args;
  va_start(args, format);
  // No size is passed on, so the table's results have to fit 255 characters and the terminator.
  T buffer[256];
  const int n = ktxt_Text_vsprintf(buffer, format, args);
  va_end(args);
  if (n < 0) return kFailed;
  // The returned count must equal the length written, without the terminator. A mismatch is
  // returned as text and fails the comparison, showing which case it was.
  return n == static_cast<int>(ktxt_Text_strlen(buffer)) ? ToUtf8(buffer) : "<wrong count>";
}

std::string ViaTextVsprintfS(const T *format, ...) {
  va_list args;
  va_start(args, format);
  T buffer[256];
  // The size counts characters, not bytes; the two differ when T is wider than char.
  const int n = ktxt_Text_vsprintf_s(buffer, 256, format, args);
  va_end(args);
  if (n < 0) return kFailed;
  return n == static_cast<int>(ktxt_Text_strlen(buffer)) ? ToUtf8(buffer) : "<wrong count>";
}

// The formatted text is read from the report's message. There is no kFailed result here, and the
// test of bad conversions leaves this front end out.
std::string ViaErrorReport(const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *err = kerr_CreateErrorReportV(KTXT_T("f"), 1, 1, nullptr, format, args);
  va_end(args);
  std::string r = err ? ToUtf8(err->message) : "<no report>";
  kerr_DeleteErrorReportEx(&err);
  return r;
}

// Passes the arguments straight to the variadic call. Taking them by value turns arrays into
// pointers, as a C variadic call expects.
const auto kKstrSprintf = [](const T *format, auto... args) -> std::string {
  Kerr_ErrorReport *err = nullptr;
  T *text = kstr_Sprintf(nullptr, format, &err, args...);
  std::string r = text ? ToUtf8(text) : kFailed;
  kmsc_HeapFree(text);
  kerr_DeleteErrorReportEx(&err);
  return r;
};

const auto kKstrSprintfIntoBuffer = [](const T *format, auto... args) -> std::string {
  T buffer[256];
  T *text = kstr_Sprintf(buffer, format, nullptr, args...);
  // Success returns the caller's own buffer, so nothing is freed. The null error slot shows that a
  // report is optional.
  return text == buffer ? ToUtf8(buffer) : kFailed;
};

const auto kTextSprintf = [](const T *format, auto... args) -> std::string {
  T buffer[256];
  // Checks only the sign of the count; the va_list wrappers above also compare it with the length.
  const int n = ktxt_Text_sprintf(buffer, format, args...);
  return n < 0 ? kFailed : ToUtf8(buffer);
};

// Each front end has its own block so that its trace ends with it and a failure names the right
// function.
TEST(EngineCases, EveryFormattingFrontEnd) {
  {
    SCOPED_TRACE("kstr_Sprintf");
    engine_cases::RunFormatCases<T>(kKstrSprintf);
  }
  {
    SCOPED_TRACE("kstr_Sprintf into a buffer");
    engine_cases::RunFormatCases<T>(kKstrSprintfIntoBuffer);
  }
  {
    SCOPED_TRACE("kstr_Vsprintf");
    engine_cases::RunFormatCases<T>([](const T *f, auto... a) { return ViaKstrVsprintf(f, a...); });
  }
  {
    SCOPED_TRACE("ktxt_Text_sprintf");
    engine_cases::RunFormatCases<T>(kTextSprintf);
  }
  {
    SCOPED_TRACE("ktxt_Text_vsprintf");
    engine_cases::RunFormatCases<T>([](const T *f, auto... a) { return ViaTextVsprintf(f, a...); });
  }
  {
    SCOPED_TRACE("ktxt_Text_vsprintf_s");
    engine_cases::RunFormatCases<T>([](const T *f, auto... a) { return ViaTextVsprintfS(f, a...); });
  }
  {
    SCOPED_TRACE("kerr_CreateErrorReport");
    engine_cases::RunFormatCases<T>([](const T *f, auto... a) { return ViaErrorReport(f, a...); });
  }
}

TEST(EngineCases, EveryFormattingFrontEndReportsBadConversions) {
  {
    SCOPED_TRACE("kstr_Sprintf");
    engine_cases::RunBadFormatCases<T>(kKstrSprintf, false);
  }
  {
    SCOPED_TRACE("kstr_Vsprintf");
    engine_cases::RunBadFormatCases<T>([](const T *f, auto... a) { return ViaKstrVsprintf(f, a...); }, false);
  }
  {
    SCOPED_TRACE("ktxt_Text_sprintf");
    engine_cases::RunBadFormatCases<T>(kTextSprintf, false);
  }
  {
    SCOPED_TRACE("ktxt_Text_vsprintf");
    engine_cases::RunBadFormatCases<T>([](const T *f, auto... a) { return ViaTextVsprintf(f, a...); }, false);
  }
  {
    SCOPED_TRACE("ktxt_Text_vsprintf_s");
    engine_cases::RunBadFormatCases<T>([](const T *f, auto... a) { return ViaTextVsprintfS(f, a...); }, false);
  }
}

// Hands back the raw result, so a negative return reaches the table unchanged.
int ViaTextVsscanf(const T *text, const T *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = ktxt_Text_vsscanf(text, format, args);
  va_end(args);
  return n;
}

TEST(EngineCases, EveryScanningFrontEnd) {
  {
    SCOPED_TRACE("ktxt_Text_sscanf");
    // Three pointers are passed whatever the format needs; C ignores surplus variadic arguments,
    // so a case with fewer conversions leaves the others untouched.
    engine_cases::RunScanCases<T>([](const T *text, const T *format, void *a, void *b, void *c) {
      return ktxt_Text_sscanf(text, format, a, b, c);
    });
  }
  {
    SCOPED_TRACE("ktxt_Text_vsscanf");
    engine_cases::RunScanCases<T>([](const T *text, const T *format, void *a, void *b, void *c) {
      return ViaTextVsscanf(text, format, a, b, c);
    });
  }
}

}  // namespace
