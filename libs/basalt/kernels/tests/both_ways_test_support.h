// One element case run both ways: through the dispatcher by operator code
// (with the operator's check) and through kgda_BaseDataStackFunction with
// the table, each into a fresh destination that must hold the expected value
// everywhere.
#pragma once

#include "kgda_operator.h"
#include "sao_test_support.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace sao_test {

// One argument stack per operand, each a rows x cols raster of `type`
// filled with its operand; no mask.
class FilledArgs {
 public:
  FilledArgs(const std::vector<Value> &operands, Kgda_PixelType type, int32_t rows, int32_t cols) {
    for (const Value &v : operands) {
      m_layers.push_back(gda_test::Make(rows, cols, type, KGDA_RASTER_OBJECT));
      FillAll(m_layers.back().get(), v);
      m_stacks.push_back(std::make_unique<Stack>(std::initializer_list<Kgda_BaseData *>{m_layers.back().get()}));
      m_pointers.push_back(m_stacks.back()->get());
    }
    m_list = Kgda_BaseDataStackArray{static_cast<int32_t>(m_pointers.size()), m_pointers.data(), nullptr};
  }
  FilledArgs(const FilledArgs &) = delete;
  Kgda_BaseDataStackArray *get() { return &m_list; }

 private:
  std::vector<BaseDataPtr> m_layers;
  std::vector<std::unique_ptr<Stack>> m_stacks;
  std::vector<Kgda_BaseDataStack *> m_pointers;
  Kgda_BaseDataStackArray m_list{};
};

// Runs the operands (rows x cols rasters of `type`) into a rows x cols
// raster of `output` through the dispatcher by `code` (skipped when code is
// negative) and through kgda_BaseDataStackFunction with `table`. Each way
// must report nothing and write `expected` to every element.
inline void ExpectBothWays(int code, const Kgda_KernelTable *table, const std::vector<Value> &operands,
                           Kgda_PixelType type, Kgda_PixelType output, int32_t rows, int32_t cols, Value expected) {
  FilledArgs args(operands, type, rows, cols);
  for (bool dispatched : {true, false}) {
    if (dispatched && code < 0) continue;
    SCOPED_TRACE(dispatched ? "through the dispatcher" : "through kgda_BaseDataStackFunction");
    BaseDataPtr out = gda_test::Make(rows, cols, output, KGDA_RASTER_OBJECT);
    Stack destination{out.get()};
    Slot err;
    if (dispatched) kgda_BaseDataStackOperation(code, destination.get(), args.get(), &err);
    else kgda_BaseDataStackFunction(table, destination.get(), args.get(), &err);
    EXPECT_FALSE(err) << gda_test::Chain(err.get());
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t col = 0; col < cols; ++col)
        EXPECT_TRUE(Same(Get(out.get(), r, col), expected))
            << Show(Get(out.get(), r, col)) << " instead of " << Show(expected);
  }
}

}  // namespace sao_test
