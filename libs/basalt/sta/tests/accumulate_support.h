// Block stacks and accumulator stacks for the accumulation tests.
#pragma once

#include "ksta_accumulate.h"
#include "sta_test_support.h"

#include <vector>

namespace sta_test {

// A block stack over borrowed layers and masks (none, one shared, or one
// per layer); the records stay the caller's.
class Blocks {
 public:
  Blocks(std::vector<Kgda_BaseData *> layers, std::vector<Kgda_BaseData *> masks = {})
      : m_layers(std::move(layers)), m_masks(std::move(masks)) {
    m_maskStack.numlayers = int32_t(m_masks.size());
    m_maskStack.derived = 1;
    m_maskStack.layers = m_masks.data();
    m_stack.numlayers = int32_t(m_layers.size());
    m_stack.derived = 1;
    m_stack.layers = m_layers.data();
    m_stack.mask = m_masks.empty() ? nullptr : &m_maskStack;
  }
  Blocks(const Blocks &) = delete;
  Blocks &operator=(const Blocks &) = delete;
  Kgda_BaseDataStack *get() { return &m_stack; }

 private:
  std::vector<Kgda_BaseData *> m_layers, m_masks;
  Kgda_BaseDataStack m_maskStack{}, m_stack{};
};

// An initialised accumulator stack of n layers, each with statistics and a
// histogram over a copy of bf when bf is given (none otherwise); with or
// without the covariance matrix.
inline AllStatsStackPtr Accumulators(int32_t n, Kdsc_BinFunction *bf, bool covariance) {
  Slot err;
  AllStatsStackPtr s(ksta_AllStatsStackCreate(n, bf ? kdsc_BinFunctionBinCount(bf) : 0, bf, &err));
  EXPECT_TRUE(s) << Describe(err);
  if (!s) return s;
  if (!covariance) {
    ksta_CovarianceDelete(s->covariance, nullptr);
    s->covariance = nullptr;
  }
  ksta_AllStatsStackInit(s.get(), nullptr);
  return s;
}

// The count of histogram bin b.
inline double CountOf(const Ksta_Histogram *h, int32_t b) { return gda_test::Get<double>(h, b, 0); }

}  // namespace sta_test
