// Helpers of the operator-table tests: stacks and argument lists built on
// the spot around layers the test keeps, pixel values of any type, and the
// kernel of a table picked by the dispatch rule.
#pragma once

#include "../../gda/tests/gda_test_support.h"
#include "kgda_sao.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace sao_test {

using gda_test::BaseDataPtr;
using gda_test::Slot;

// A stack of borrowed layers (the test keeps them).
class Stack {
 public:
  Stack(std::initializer_list<Kgda_BaseData *> layers) : m_layers(layers) {
    m_stack.numlayers = static_cast<int32_t>(m_layers.size());
    m_stack.derived = 1;
    m_stack.layers = m_layers.empty() ? nullptr : m_layers.data();
  }
  Stack(const Stack &) = delete;
  Kgda_BaseDataStack *get() { return &m_stack; }

 private:
  std::vector<Kgda_BaseData *> m_layers;
  Kgda_BaseDataStack m_stack{};
};

// An argument list of borrowed stacks and an optional mask.
class Args {
 public:
  Args(std::initializer_list<Kgda_BaseDataStack *> stacks, Kgda_BaseData *mask = nullptr) : m_stacks(stacks) {
    m_list.count = static_cast<int32_t>(m_stacks.size());
    m_list.stacks = m_stacks.empty() ? nullptr : m_stacks.data();
    m_list.mask = mask;
  }
  Args(const Args &) = delete;
  Kgda_BaseDataStackArray *get() { return &m_list; }

 private:
  std::vector<Kgda_BaseDataStack *> m_stacks;
  Kgda_BaseDataStackArray m_list{};
};

// A pixel value of any numeric type: integers in re (exact up to 2^53),
// reals in re, complex values in re and im.
struct Value {
  double re = 0;
  double im = 0;
};

inline void Store(unsigned char *p, Kgda_PixelType type, Value v) {
  auto put = [p](auto x) { std::memcpy(p, &x, sizeof x); };
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: put(static_cast<uint8_t>(v.re)); break;
    case KGDA_TYPE_S8: put(static_cast<int8_t>(v.re)); break;
    case KGDA_TYPE_U16: put(static_cast<uint16_t>(v.re)); break;
    case KGDA_TYPE_S16: put(static_cast<int16_t>(v.re)); break;
    case KGDA_TYPE_U32: put(static_cast<uint32_t>(v.re)); break;
    case KGDA_TYPE_S32: put(static_cast<int32_t>(v.re)); break;
    case KGDA_TYPE_F32: put(static_cast<float>(v.re)); break;
    case KGDA_TYPE_F64: put(v.re); break;
    case KGDA_TYPE_C64: {
      float c[2] = {static_cast<float>(v.re), static_cast<float>(v.im)};
      std::memcpy(p, c, sizeof c);
      break;
    }
    case KGDA_TYPE_C128: {
      double c[2] = {v.re, v.im};
      std::memcpy(p, c, sizeof c);
      break;
    }
    default: break;
  }
}

inline Value Load(const unsigned char *p, Kgda_PixelType type) {
  auto get = [p](auto x) {
    std::memcpy(&x, p, sizeof x);
    return x;
  };
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: return {static_cast<double>(get(uint8_t{}))};
    case KGDA_TYPE_S8: return {static_cast<double>(get(int8_t{}))};
    case KGDA_TYPE_U16: return {static_cast<double>(get(uint16_t{}))};
    case KGDA_TYPE_S16: return {static_cast<double>(get(int16_t{}))};
    case KGDA_TYPE_U32: return {static_cast<double>(get(uint32_t{}))};
    case KGDA_TYPE_S32: return {static_cast<double>(get(int32_t{}))};
    case KGDA_TYPE_F32: return {static_cast<double>(get(float{}))};
    case KGDA_TYPE_F64: return {get(double{})};
    case KGDA_TYPE_C64: {
      float c[2];
      std::memcpy(c, p, sizeof c);
      return {c[0], c[1]};
    }
    case KGDA_TYPE_C128: {
      double c[2];
      std::memcpy(c, p, sizeof c);
      return {c[0], c[1]};
    }
    default: return {};
  }
}

// Equal as pixel values: NaN equals NaN, and +0 differs from -0.
inline bool SameNumber(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}
inline bool Same(Value a, Value b) { return SameNumber(a.re, b.re) && SameNumber(a.im, b.im); }
inline std::string Show(Value v) { return "(" + std::to_string(v.re) + ", " + std::to_string(v.im) + ")"; }

// Element (r, c) of a layer, by its storage order.
inline Value Get(const Kgda_BaseData *b, int32_t r, int32_t c) { return Load(gda_test::At(b, r, c), b->datatype); }
inline void Put(Kgda_BaseData *b, int32_t r, int32_t c, Value v) { Store(gda_test::At(b, r, c), b->datatype, v); }
inline void FillAll(Kgda_BaseData *b, Value v) {
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c) Put(b, r, c, v);
}

// The kernel the dispatch would pick from a table: the destination's
// layer-0 object type, the last argument stack's layer-0 pixel type.
inline Kgda_KernelFunction KernelFor(const Kgda_KernelTable *table, Kgda_BaseDataStack *destination,
                                     Kgda_BaseDataStackArray *arguments) {
  const Kgda_BaseDataStack *last = arguments->stacks[arguments->count - 1];
  return table->rows[destination->layers[0]->objecttype][last->layers[0]->datatype].kernel;
}

// The shapes a case runs on: every object type, with more than one line
// where the type has lines.
struct ShapeCase {
  const char *name;
  Kgda_ObjectType object;
  int32_t rows, columns;
};
inline constexpr ShapeCase kShapes[] = {{"scalar", KGDA_SCALAR_OBJECT, 1, 1},
                                        {"table", KGDA_TABLE_OBJECT, 3, 2},
                                        {"matrix", KGDA_MATRIX_OBJECT, 3, 2},
                                        {"raster", KGDA_RASTER_OBJECT, 2, 3}};

// A marker value of a type: re, with im for the complex types.
inline Value Marker(Kgda_PixelType type, double re, double im) {
  return type == KGDA_TYPE_C64 || type == KGDA_TYPE_C128 ? Value{re, im} : Value{re};
}

// Whether the checkerboard mask of ShapedRun selects element (r, c).
inline bool Selected(bool masked, int32_t r, int32_t c) { return !masked || (r + c) % 2 == 0; }

// One single-argument run on a shape: a destination filled with `before`,
// a source filled with `in` (the destination itself when in place), and a
// checkerboard mask (elements with r + c even selected), attached to the
// arguments when masked.
struct ShapedRun {
  ShapedRun(const ShapeCase &s, Kgda_PixelType destinationType, Value before, Kgda_PixelType sourceType, Value in,
            bool masked, bool inPlace = false)
      : out(gda_test::Make(s.rows, s.columns, destinationType, s.object)),
        source(inPlace ? nullptr : gda_test::Make(s.rows, s.columns, sourceType, s.object)),
        mask(gda_test::Make(s.rows, s.columns, KGDA_TYPE_U8, s.object)),
        destination{out.get()},
        argument{inPlace ? out.get() : source.get()},
        args{argument.get()} {
    FillAll(out.get(), before);
    FillAll(inPlace ? out.get() : source.get(), in);
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.columns; ++c) Put(mask.get(), r, c, {static_cast<double>((r + c) % 2 == 0)});
    if (masked) args.get()->mask = mask.get();
  }
  BaseDataPtr out, source, mask;
  Stack destination;
  Stack argument;
  Args args;
};

// Expects `written` at every element the checkerboard selects and `before`
// at every other one.
inline void ExpectWrittenWhereSelected(const Kgda_BaseData *out, bool masked, Value written, Value before) {
  for (int32_t r = 0; r < out->numrows; ++r)
    for (int32_t col = 0; col < out->numcolumns; ++col) {
      const Value expected = Selected(masked, r, col) ? written : before;
      EXPECT_TRUE(Same(Get(out, r, col), expected))
          << "(" << r << ", " << col << ") is " << Show(Get(out, r, col)) << ", expected " << Show(expected);
    }
}

}  // namespace sao_test
