// A recorder of the report chains printed through the error dispatcher, for
// tests of warnings and notes that a function prints and drops.
#pragma once

#include "../../gda/tests/gda_test_support.h"
#include "kerr.h"

#include <string>
#include <vector>

namespace sta_test {

// Collects the chains printed through the error dispatcher while it lives.
class PrintedReports {
 public:
  PrintedReports() {
    kerr_GetAltErrorFunction(&m_oldFunction, &m_oldData);
    kerr_SetAltErrorFunction(&PrintedReports::Receive, this);
  }
  ~PrintedReports() { kerr_SetAltErrorFunction(m_oldFunction, m_oldData); }
  PrintedReports(const PrintedReports &) = delete;
  PrintedReports &operator=(const PrintedReports &) = delete;
  const std::vector<std::string> &Lines() const { return m_lines; }

 private:
  static void Receive(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
    auto *self = static_cast<PrintedReports *>(data);
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
      self->m_lines.push_back(gda_test::Describe(r) + " severity " + std::to_string(r->severity));
  }
  Kerr_AltErrorFunction m_oldFunction = nullptr;
  void *m_oldData = nullptr;
  std::vector<std::string> m_lines;
};

}  // namespace sta_test
