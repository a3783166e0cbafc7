// Helpers of the plug-in tests: the report chain of a caught frame, owned
// CRS-library records built in one call, and the CRS factory double.
#ifndef MERIDANE_TEST_SUPPORT_H
#define MERIDANE_TEST_SUPPORT_H

#include "fake_crs_factory.h"
#include "test_support.h"

#include <meridane/CoordinateReferenceSystem.h>

#include <KerrException.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace meridane_test {

using basalt_test::Narrow;
using ProjectionHolder = LegacyHelperTemplate<Kprj_MapProjectionEx>;
using ElevationHolder = LegacyHelperTemplate<Kprj_ElevationInfo>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

inline std::string Narrow16(const std::u16string &s) { return Narrow(s.c_str()); }

// The chain of a frame as "function number message" lines, outermost
// first; the chain is freed.
inline std::vector<std::string> ChainOf(KerrException &e) {
  Kerr_ErrorReport *chain = e.Release();
  std::vector<std::string> lines;
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
    lines.push_back((r->function ? Narrow(r->function) : std::string()) + " " + std::to_string(r->number) + " " +
                    (r->message ? Narrow(r->message) : std::string()));
  kerr_DeleteErrorReportEx(&chain);
  return lines;
}

// The chain of the KerrException the call throws; {"<nothing thrown>"} or
// {"<other: what>"} otherwise.
template <class F>
std::vector<std::string> ThrownChain(F &&f) {
  try {
    f();
  } catch (KerrException &e) {
    return ChainOf(e);
  } catch (const std::exception &e) {
    return {std::string("<other: ") + e.what() + ">"};
  }
  return {"<nothing thrown>"};
}

// Whether some line of the chain starts with the function and number.
inline bool HasReport(const std::vector<std::string> &chain, const std::string &functionAndNumber) {
  for (const auto &line : chain)
    if (line.compare(0, functionAndNumber.size() + 1, functionAndNumber + " ") == 0) return true;
  return false;
}

// Reports printed while it lives: "function number severity message".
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

 private:
  static void Receive(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
    auto *self = static_cast<PrintedReports *>(data);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
      self->m_lines.push_back((r->function ? Narrow(r->function) : std::string()) + " " + std::to_string(r->number) +
                              " " + std::to_string(r->severity) + " " + (r->message ? Narrow(r->message) : ""));
  }
  Kerr_AltErrorFunction m_oldFunction = nullptr;
  void *m_oldData = nullptr;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The parts an object hands out, read back.
struct Parts {
  ProjectionHolder projection;
  KtxtTextU units;
  ElevationHolder elevation;
  kprj::CoordinateReferenceSystem::Points points;
  int count = -1;
  explicit Parts(const kprj::CoordinateReferenceSystem &crs) {
    crs.getKPRJParts(projection, units, elevation, points, count);
  }
};

// A new native map projection: an anchored local frame at the given
// longitude and latitude (degrees) on WGS 84, or, for number 0, geographic.
ProjectionHolder AnchoredFrame(double lonDeg, double latDeg);
ProjectionHolder Geographic();
// A new elevation info: heights in the given unit over WGS 84.
ElevationHolder Heights(const char16_t *unit);

}  // namespace meridane_test

#endif
