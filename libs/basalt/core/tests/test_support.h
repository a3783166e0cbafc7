// Helpers shared by the toolkit tests: build text literals, conversions for
// messages, and a recorder of the lines that reach the log function.
#pragma once

#include "KerrException.h"
#include "kfio.h"
#include "kstr.h"
#include "ktxt_string.h"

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

// A fresh folder under the system's temporary folder (TMPDIR or /tmp),
// removed with everything in it at the end. path() is empty when the folder
// could not be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "basalt-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &path() const { return m_path; }
  // Writes bytes to a file below the folder, making its folders; the full
  // path.
  std::string Write(const std::string &relative, const std::string &bytes) const {
    const std::filesystem::path p = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The bytes of a file below the folder (empty when it cannot be read).
  std::string Read(const std::string &relative) const {
    std::ifstream in(std::filesystem::path(m_path) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_path;
};

// Sets (or with nullptr removes) an environment variable and restores it
// on exit.
class EnvGuard {
 public:
  EnvGuard(const std::string &name, const char *value) : m_name(name) {
    const char *old = std::getenv(name.c_str());
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }
  EnvGuard(const std::string &name, const std::string &value) : EnvGuard(name, value.c_str()) {}
  ~EnvGuard() {
    if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
    else unsetenv(m_name.c_str());
  }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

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
