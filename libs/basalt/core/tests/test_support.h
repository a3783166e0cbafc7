// Helpers shared by the toolkit tests: build text literals, conversions for
// messages, and a recorder of the lines that reach the log function.
#pragma once

#include "KerrException.h"
#include "kfio.h"
#include "kstr.h"
#include "ktxt_string.h"
#include "lumisca_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace basalt_test {

using ktxt::TString;

inline std::string Narrow(const Ktxt_TChar *s) {
  if (!s) return "(null)";
#if BASALT_TEXT_WIDE
  return ktxt::narrow(std::u16string(s));
#else
  return s;
#endif
}
inline std::string Narrow(const TString &s) { return Narrow(s.c_str()); }

// Owns the report chain a call leaves in its slot: pass &holder as the
// report argument, then read the chain back.
class ReportHolder {
 public:
  ReportHolder() = default;
  ReportHolder(const ReportHolder &) = delete;
  ReportHolder &operator=(const ReportHolder &) = delete;
  ~ReportHolder() { kerr_DeleteErrorReportEx(&m_report); }
  // The slot for the next call; a chain left by an earlier call is freed
  // first, since the callee clears the slot without freeing it.
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&m_report);
    return &m_report;
  }
  Kerr_ErrorReport *get() const { return m_report; }
  explicit operator bool() const { return m_report != nullptr; }

  // The chain as "function number message" lines, outermost first.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Kerr_ErrorReport *r = m_report; r; r = r->cause)
      lines.push_back(Narrow(r->function) + " " + std::to_string(r->number) + " " + Narrow(r->message));
    return lines;
  }
  std::string Joined() const {
    std::string all;
    for (const auto &l : Lines()) all += l + "\n";
    return all;
  }
  // The innermost report's line.
  std::string Root() const {
    const auto lines = Lines();
    return lines.empty() ? std::string() : lines.back();
  }
  bool Has(const std::string &line) const {
    for (const auto &l : Lines())
      if (l == line) return true;
    return false;
  }

 private:
  Kerr_ErrorReport *m_report = nullptr;
};

// The tree's temporary folder and environment guard.
using lumisca_test::EnvGuard;
using lumisca_test::TempFolder;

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
