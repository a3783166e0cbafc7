// Helpers of the text-table tests: table files written for a test, texts of
// records, and a collector of the reports printed through the dispatcher.
#pragma once

#include "kprj/kprj_tables.h"
#include "kprj_test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kprj_tables_test {

using basalt_test::Narrow;
using kprj_test::T;

inline std::string S(const Ktxt_TChar *s) { return s ? Narrow(s) : std::string("<null>"); }

// The reports printed while it lives, as "severity message".
class PrintedReports {
 public:
  PrintedReports() {
    kerr_GetAltErrorFunction(&m_oldFunction, &m_oldData);
    kerr_SetAltErrorFunction(&PrintedReports::Receive, this);
  }
  ~PrintedReports() { kerr_SetAltErrorFunction(m_oldFunction, m_oldData); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  std::string Joined() {
    std::string all;
    for (const auto &l : Lines()) all += l + "\n";
    return all;
  }

 private:
  static void Receive(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
    auto *self = static_cast<PrintedReports *>(data);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
      self->m_lines.push_back(std::to_string(r->severity) + " " + S(r->message));
  }
  Kerr_AltErrorFunction m_oldFunction = nullptr;
  void *m_oldData = nullptr;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A report slot freed at the end of the test; handing it to another call
// frees what the previous call left.
struct Report {
  Kerr_ErrorReport *r = nullptr;
  ~Report() { kerr_DeleteErrorReportEx(&r); }
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&r);
    return &r;
  }
  std::string Text() const { return kprj_test::ChainText(r); }
};

inline std::string TableData(const std::string &name) {
  const char *dir = std::getenv("KPRJ_TABLE_DATA");
  return std::string(dir ? dir : ".") + "/" + name;
}

}  // namespace kprj_tables_test
