// Helpers of the external projection tests: folders holding copies of the
// fixture program and libraries, enabling them through the environment,
// parameter records of the fixtures' projection, and what the fixture
// program recorded.
#pragma once

#include "kprj/kprj_xprojection.h"
#include "kprj_projection_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace kprj_xproj_test {

using basalt_test::EnvGuard;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using kprj_projection_test::Params;
using kprj_projection_test::RecordKeeper;

#if KPRJ_TEXT_WIDE
constexpr const char *kFoldersVariable = "TLX_EXTERNAL_PROJECTIONS_PATH";
constexpr const char *kTimeoutVariable = "TLX_EXTERNAL_PROJECTIONS_TIMEOUT";
#else
constexpr const char *kFoldersVariable = "OSTRA_EXTERNAL_PROJECTIONS_PATH";
constexpr const char *kTimeoutVariable = "OSTRA_EXTERNAL_PROJECTIONS_TIMEOUT";
#endif

inline std::string FixturePath(const std::string &file) {
  const char *dir = std::getenv("KPRJ_XPROJ_FIXTURES");
  return std::string(dir ? dir : ".") + "/" + file;
}

// A private folder (mode 0700) of fixture copies.
class FixtureFolder : public TempFolder {
 public:
  FixtureFolder() : TempFolder("kprj-xproj") {}
  // Copies a built fixture in under a name, with the given mode.
  std::string Install(const std::string &fixture, const std::string &as, mode_t mode = 0755) const {
    const std::string target = path() + "/" + as;
    std::filesystem::copy_file(FixturePath(fixture), target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), mode);
    return target;
  }
  std::string Program(const std::string &as) const { return Install("xfixture", as); }
};

// The fixture program's records: every start and every byte received.
class Recorder : public TempFolder {
 public:
  Recorder() : TempFolder("kprj-xproj-record"), m_guard("KPRJ_XFIXTURE_RECORD", path()) {}
  std::vector<pid_t> Started() const {
    std::vector<pid_t> pids;
    std::ifstream in(path() + "/started");
    long pid = 0;
    while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
    return pids;
  }
  std::string Received(pid_t pid) const {
    std::ifstream in(path() + "/received-" + std::to_string(pid), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  EnvGuard m_guard;
};

// Equirectangular parameters (number 17's layout) on the WGS 84 spheroid:
// central meridian, latitude of true scale, false easting and northing.
constexpr double kLon0 = 0.2, kLatTs = 0.5, kX0 = 1000, kY0 = -2000;

inline void External(Params &p, const std::string &name) {
  p.p->proType = KPRJ_EXTERNAL;
  p.ExeName(name);
}

inline std::vector<double> Values() { return {0, 0, 0, 0, kLon0, kLatTs, kX0, kY0}; }

// The record of an external projection, or NULL with the chain in err.
inline Kprj_MapProjection *Start(const std::string &name, ReportHolder &err, const std::string &proName = "outside") {
  Params p(KPRJ_INTERNAL, 17, Values());
  External(p, name);
  p.Name(proName);
  p.Spheroid("WGS 84");
  return kprj_ProjectionPre842Init(nullptr, p.p, &err);
}

// Geographic points (radians) spread over a small area.
inline std::vector<Kprj_Point> GeographicPoints(int n, double shift = 0) {
  std::vector<Kprj_Point> points(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) points[static_cast<size_t>(i)] = {0.1 + 0.001 * i + shift, 0.3 - 0.0005 * i};
  return points;
}

// True once the process has ended (a zombie counts: its pipes are shut).
inline bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return true;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

inline bool WaitEnded(pid_t pid, double seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (Ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Ended(pid);
}

// True when no process of that id exists (reaped, no zombie left).
inline bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace kprj_xproj_test
