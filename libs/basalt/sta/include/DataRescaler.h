// DataRescaler: maps data values from the range that a layer's statistics
// give (minimum to maximum) onto an output range, for instance to stretch
// values for display. A small value class; copies are independent.
//
// Only the linear stretch (method 0) is implemented: Rescale(x) is
// outMin + (outMax - outMin) * (x - inMin) / (inMax - inMin), not clamped to
// the output range; equal input limits give what the division by zero gives
// (an infinity or NaN). Under any other method, and before Initialize,
// Rescale returns its argument unchanged.
#ifndef BASALT_DATARESCALER_H
#define BASALT_DATARESCALER_H

#include "kerr.h"
#include "ksta.h"

#include <cstdint>

BASALT_NS_BEGIN

// The rescale methods; -1 stands for "not set" (a default-constructed
// rescaler).
enum DataRescaleMethod : int32_t {
  DATA_RESCALE_NONE = -1,
  DATA_RESCALE_LINEAR = 0,  // the linear stretch from the input range to the output range
};

class BASALT_API DataRescaler {
 public:
  // Method -1; the ranges are not set (0).
  DataRescaler() = default;
  DataRescaler(const DataRescaler &other) = default;
  virtual ~DataRescaler();
  // Copies all five members; assigning a rescaler to itself does nothing.
  virtual DataRescaler &operator=(const DataRescaler &other);

  // Clears *err (err may be NULL), stores method and the output range. The
  // linear method takes the input range from the statistics' minimum and
  // maximum (a NULL statistics record leaves it as it was); any other
  // method leaves the input range as it was and reports
  // "DataRescaler::Initialize" 40 "Unimplemented rescale method!".
  void Initialize(DataRescaleMethod method, const Ksta_Statistics *statistics, double outputMinimum,
                  double outputMaximum, Kerr_ErrorReport **err);
  void SetOutputRange(double outputMinimum, double outputMaximum);
  double Rescale(double x) const;

  double get_InputMin() const { return m_inputMinimum; }
  double get_InputMax() const { return m_inputMaximum; }
  double get_OutputMin() const { return m_outputMinimum; }
  double get_OutputMax() const { return m_outputMaximum; }
  DataRescaleMethod get_RescaleMethod() const { return m_method; }

 private:
  double m_inputMinimum = 0;
  double m_inputMaximum = 0;
  double m_outputMinimum = 0;
  double m_outputMaximum = 0;
  DataRescaleMethod m_method = DATA_RESCALE_NONE;
};

BASALT_NS_END

#endif
