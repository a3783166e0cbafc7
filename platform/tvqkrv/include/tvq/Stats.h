// Value classes of the imaging SDK stand-in whose bodies live in this header.
#ifndef TVQ_STATS_H
#define TVQ_STATS_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace TVQ::SDK {

// Running statistics of one band: count, minimum, maximum, mean, deviation.
class CStats {
 public:
  void Add(double v) {
    ++m_count;
    if (v < m_min) m_min = v;
    if (v > m_max) m_max = v;
    const double d = v - m_mean;
    m_mean += d / static_cast<double>(m_count);
    m_m2 += d * (v - m_mean);
  }
  uint64_t Count() const { return m_count; }
  double Min() const { return m_min; }
  double Max() const { return m_max; }
  double Mean() const { return m_mean; }
  double StdDev() const {
    return m_count > 1 ? std::sqrt(m_m2 / static_cast<double>(m_count - 1)) : 0.0;
  }

 private:
  uint64_t m_count = 0;
  double m_min = std::numeric_limits<double>::infinity();
  double m_max = -std::numeric_limits<double>::infinity();
  double m_mean = 0.0;
  double m_m2 = 0.0;
};

// A numeric configuration entry: id and value.
struct CConfig {
  int32_t id = 0;
  int64_t value = 0;
};

// Process facts a caller may report: the SDK's version and memory size.
struct CGlobalInfo {
  uint32_t versionMajor = 1;
  uint32_t versionMinor = 0;
  uint64_t physicalMemory = 0;
};

}  // namespace TVQ::SDK

#endif
