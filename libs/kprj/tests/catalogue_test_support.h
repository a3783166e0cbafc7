// Helpers of the datum catalogue and surface datum tests.
//
// The catalogue is built once per process, so every scenario that reaches
// it runs in a forked child: the test writes its spheroid table (and grid
// files) into a folder of its own, and the child points the datum search
// path and the table folders at it, loads the projection data afresh and
// runs the checks. A failed check fails the child and so the test.
#pragma once

#include "kprj/Datum.h"
#include "kprj/ShiftSurface.h"
#include "kprj/kprj_init.h"
#include "kprj_tables_test_support.h"

#include "KerrException.h"
#include "kint.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace catalogue_test {

using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

constexpr double kDeg = M_PI / 180.0;
constexpr double kArcSecond = 4.84813681109536e-06;

inline std::string Startup(const std::string &file) {
  const char *dir = std::getenv("KPRJ_STARTUP_DATA");
  return std::string(dir ? dir : ".") + "/" + file;
}

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder with the start-up tables of tests/data/startup except the
// spheroid table, which the test writes.
class TableFolder {
 public:
  explicit TableFolder(const std::string &spheroids) : m_dir("kprj-catalogue") {
    m_dir.Write("mapprojections.dat", ReadAll(Startup("mapprojections.dat")));
    m_dir.Write("sptable.tab", ReadAll(Startup("sptable.tab")));
    if (!spheroids.empty()) m_dir.Write("spheroid.tab", spheroids);
  }
  void Write(const std::string &name, const std::string &bytes) { m_dir.Write(name, bytes); }
  std::string path() const { return m_dir.path(); }

 private:
  basalt_test::TempFolder m_dir;
};

// Runs body in a forked child whose datum search path is searchPath (the
// table folder first) and whose projection data are loaded from folder.
// The child ends through exit, so the catalogue is torn down as at any
// process end (and checked for leaks in sanitizer builds).
inline void InChild(const std::string &folder, const std::string &searchPath, const std::function<void()> &body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    setenv("OSTRA_DATUMS_PATH", searchPath.c_str(), 1);
    setenv("TLX_PROJECTIONS_PATH", folder.c_str(), 1);
    setenv("OSTRA_PROJECTIONS_PATH", folder.c_str(), 1);
    Kerr_ErrorReport *err = nullptr;
    kprj_Init(kint_GetInit(), &err);
    kerr_DeleteErrorReportEx(&err);
    body();
    const int code = ::testing::Test::HasFailure() ? 1 : 0;
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in the child (output above)";
}

inline void InChild(const TableFolder &folder, const std::function<void()> &body) {
  InChild(folder.path(), folder.path(), body);
}

// The chain of a caught frame as "number message" lines, outermost first.
inline std::string Chain(KerrException &e) {
  Kerr_ErrorReport *chain = e.Release();
  std::string text;
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
    text += std::to_string(r->number) + " " + (r->message ? basalt_test::Narrow(r->message) : "") + "\n";
  kerr_DeleteErrorReportEx(&chain);
  return text;
}

// What f throws as a frame, or "<nothing thrown>".
template <class F>
std::string Thrown(F &&f) {
  try {
    f();
  } catch (KerrException &e) {
    return Chain(e);
  }
  return "<nothing thrown>";
}

inline bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

inline std::string S(const Ktxt_TChar *s) { return s ? basalt_test::Narrow(s) : std::string("<null>"); }

// A toolkit-heap text, freed here.
inline std::string Take(Ktxt_TChar *s) {
  std::string text = S(s);
  kmsc_HeapFree(s);
  return text;
}

inline std::vector<std::string> Names(_kstr_StringList *list) {
  std::vector<std::string> names;
  if (!list) return names;
  for (int32_t i = 0; i < list->count; ++i) names.push_back(S(list->strings[i]));
  kstr_StringListDelete(list, nullptr);
  return names;
}

// Counts the toolkit error codes raised while it lives.
class ErrorCodes {
 public:
  ErrorCodes() : m_handler(kerr_ErrorHandlerRegister(&ErrorCodes::Receive, this)) {}
  ~ErrorCodes() { kerr_ErrorHandlerRemove(m_handler); }
  ErrorCodes(const ErrorCodes &) = delete;
  ErrorCodes &operator=(const ErrorCodes &) = delete;
  const std::vector<int32_t> &codes() const { return m_codes; }

 private:
  static void Receive(int32_t code, void *data) { static_cast<ErrorCodes *>(data)->m_codes.push_back(code); }
  Kerr_ErrorHandler *m_handler;
  std::vector<int32_t> m_codes;
};

// A shift surface of the tests: linear in degrees, one value (x) or two
// (x, y) per point, no value south of a latitude. It records the titles it
// is asked to log its statistics under.
struct Plane {
  double c = 0, perLon = 0, perLat = 0;
  double At(double lonDeg, double latDeg) const { return c + perLon * lonDeg + perLat * latDeg; }
};

class LinearSurface : public OstraDatum::ShiftSurface {
 public:
  using Plane = catalogue_test::Plane;

  LinearSurface(int dimension, Plane x, Plane y = {}, double noValueSouthOf = -1000,
                std::shared_ptr<std::vector<std::string>> titles = std::make_shared<std::vector<std::string>>())
      : m_dimension(dimension), m_x(x), m_y(y), m_south(noValueSouthOf), m_titles(std::move(titles)) {}
  LinearSurface(const LinearSurface &other) = default;

  bool operator==(const ShiftSurface &other) const override {
    const auto *o = dynamic_cast<const LinearSurface *>(&other);
    return o && o->m_dimension == m_dimension && o->m_x.c == m_x.c && o->m_x.perLon == m_x.perLon &&
           o->m_x.perLat == m_x.perLat && o->m_y.c == m_y.c && o->m_south == m_south;
  }
  ShiftSurface *Clone() const override { return new LinearSurface(*this); }
  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_CONSTANT; }
  bool GetShiftValue(const Point2D &p, double &value) override {
    ++m_calls;
    if (!Has(p)) {
      value = 0;
      return false;
    }
    value = m_x.At(p.get_X() / kDeg, p.get_Y() / kDeg);
    return true;
  }
  int32_t GetShiftValues(int32_t n, Point2D *p, double *values, bool *valid) override {
    ++m_calls;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      valid[i] = Has(p[i]);
      values[i] = valid[i] ? m_x.At(p[i].get_X() / kDeg, p[i].get_Y() / kDeg) : 0;
      count += valid[i];
    }
    return count;
  }
  void PrintStatistics(const Ktxt_TChar *title) const override { m_titles->push_back(S(title)); }
  int GetSurfaceDimension() const override { return m_dimension; }
  bool GetShiftValueEx(const Point2D &p, Point3D &shift) override {
    ++m_calls;
    if (!Has(p)) {
      shift = Point3D(0, 0, 0);
      return false;
    }
    shift = Point3D(m_x.At(p.get_X() / kDeg, p.get_Y() / kDeg), m_y.At(p.get_X() / kDeg, p.get_Y() / kDeg), 0);
    return true;
  }
  int32_t GetShiftValuesEx(int32_t n, Point2D *p, Point3D *shifts, bool *valid) override {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      valid[i] = GetShiftValueEx(p[i], shifts[i]);
      count += valid[i];
    }
    return count;
  }
  int calls() const { return m_calls; }

 private:
  bool Has(const Point2D &p) const { return p.get_Y() / kDeg >= m_south; }

  int m_dimension;
  Plane m_x, m_y;
  double m_south;
  std::shared_ptr<std::vector<std::string>> m_titles;
  int m_calls = 0;
};

}  // namespace catalogue_test
