// Helpers shared by the toolkit tests: build text literals, conversions for
// messages, and a recorder of the lines that reach the log function.
#pragma once

#include "KerrException.h"
#include "kfio.h"
#include "kstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace basalt_test {

using TString = std::basic_string<Ktxt_TChar>;

inline std::string Narrow(const Ktxt_TChar *s) {
  if (!s) return "(null)";
#if BASALT_TEXT_WIDE
  return ktxt::narrow(std::u16string(s));
#else
  return s;
#endif
}
inline std::string Narrow(const TString &s) { return Narrow(s.c_str()); }

// A fixture that runs each test with the local time zone set to UTC and puts
// back the caller's TZ afterwards.
class UtcZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    m_had = tz != nullptr;
    if (tz) m_old = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (m_had) setenv("TZ", m_old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
 private:
  bool m_had = false;
  std::string m_old;
};

// Collects every line handed to the log function while it lives, as UTF-8.
class LogRecorder {
 public:
  // Lines held from before belong to earlier tests: they are dropped, so a
  // recorder sees only what its own test prints, in any test order.
  LogRecorder() {
    DropHeldLines();
    Instance() = this;
    kfio_SetLogFunction(&LogRecorder::Receive);
  }
  // Drops the lines held while no log function was installed.
  static void DropHeldLines() {
    kfio_SetLogFunction(&LogRecorder::Discard);
    kfio_SetLogFunction(nullptr);
  }
  ~LogRecorder() {
    kfio_Fprintf(KFIO_STDERR, nullptr);  // nothing left pending for the next test
    kfio_SetLogFunction(nullptr);
    Instance() = nullptr;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  std::string Joined() {
    std::string all;
    for (const auto &l : Lines()) all += l + "\n";
    return all;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  static LogRecorder *&Instance() {
    static LogRecorder *instance = nullptr;
    return instance;
  }
  static void Discard(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}
  static void Receive(int, Kerr_ErrorReport **, const Ktxt_TChar *format, va_list args) {
    Ktxt_TChar *text = kstr_Vsprintf(nullptr, format, nullptr, args);
    if (LogRecorder *r = Instance()) {
      std::lock_guard<std::mutex> lock(r->m_mutex);
      r->m_lines.push_back(Narrow(text));
    }
    kmsc_HeapFree(text);
  }
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace basalt_test
