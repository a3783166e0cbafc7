// Helpers of the shift-surface kind tests: points in degrees and the lines
// a statistics block logs.
#pragma once

#include "kprj_test_support.h"

#include <shapekit/Points.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kprj_test {

// A point given in degrees, as surfaces take it (radians).
inline OstraGeometry::Point2D Deg(double lon, double lat) {
  return OstraGeometry::Point2D(lon * M_PI / 180.0, lat * M_PI / 180.0);
}

// The non-empty lines a recorder holds.
inline std::vector<std::string> NonEmpty(basalt_test::LogRecorder &log) {
  std::vector<std::string> lines;
  for (const auto &line : log.Lines())
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Expects exactly the lines given, in order, each holding its text.
inline void ExpectLines(basalt_test::LogRecorder &log, const std::vector<std::string> &expected) {
  const auto lines = NonEmpty(log);
  ASSERT_EQ(lines.size(), expected.size()) << log.Joined();
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
}

}  // namespace kprj_test
