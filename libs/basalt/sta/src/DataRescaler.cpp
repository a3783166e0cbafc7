// DataRescaler (DataRescaler.h).
#include "DataRescaler.h"

// Maps values linearly from an input range, taken from a layer's statistics, onto a chosen output
// range. Initialize stores the method and both ranges, which Rescale then reads on each call.
BASALT_NS_BEGIN

DataRescaler::~DataRescaler() = default;

DataRescaler &DataRescaler::operator=(const DataRescaler &other) {
  if (this == &other) return *this;
  m_inputMinimum = other.m_inputMinimum;
  m_inputMaximum = other.m_inputMaximum;
  m_outputMinimum = other.m_outputMinimum;
  m_outputMaximum = other.m_outputMaximum;
  m_method = other.m_method;
  return *this;
}

void DataRescaler::Initialize(DataRescaleMethod method, const Ksta_Statistics *statistics, double outputMinimum,
                              double outputMaximum, Kerr_ErrorReport **err) {
  kerr_Init(err);
  m_method = method;
  SetOutputRange(outputMinimum, outputMaximum);
  if (method == DATA_RESCALE_LINEAR) {
    // Without statistics the input range set earlier stays in force.
    if (statistics) {
      m_inputMinimum = statistics->minimum;
      m_inputMaximum = statistics->maximum;
    }
    return;
  }
  // The method is already stored at this point, so after this failure Rescale returns its argument
  // unchanged.
  Kerr_ErrorReport *r = kerr_CreateErrorReport(KTXT_T("DataRescaler::Initialize"), 40, 2, nullptr,
                                               KTXT_T("Unimplemented rescale method!"));
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
}

void DataRescaler::SetOutputRange(double outputMinimum, double outputMaximum) {
  m_outputMinimum = outputMinimum;
  m_outputMaximum = outputMaximum;
}

double DataRescaler::Rescale(double x) const {
  if (m_method != DATA_RESCALE_LINEAR) return x;
  // The result is not clamped: with input 0..200 and output 0..255, 50 gives 63.75 and 300 gives
  // 382.5.
  return m_outputMinimum +
         (m_outputMaximum - m_outputMinimum) * (x - m_inputMinimum) / (m_inputMaximum - m_inputMinimum);
}

BASALT_NS_END
