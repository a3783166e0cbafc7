// The colour ramps: the IHS and the RGB ramp's colours, the counts that
// write nothing, the refusals of arguments and destinations that do not
// hold n colours, and the RGB ramp's report of a failed conversion.
#include "colour_test_support.h"

#include <cmath>
#include <limits>

namespace {

using namespace colour_test;

struct Colour {
  double a, b, c;
};

// A ramp call: argument 0 an s32 count, the two end colours as three f64
// layers each, a destination of three f64 layers of `room` elements filled
// with -7.
struct RampCall {
  Builder b;
  std::vector<Kgda_BaseData *> out;
  Kgda_BaseDataStackArray *args;
  RampCall(int32_t n, Colour from, Colour to, int32_t room) {
    for (int k = 0; k < 3; ++k) out.push_back(b.Layer(1, room, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {-7}));
    args =
        b.Args({b.Stack({b.Number(n, KGDA_TYPE_S32)}), b.Stack({b.Number(from.a), b.Number(from.b), b.Number(from.c)}),
                b.Stack({b.Number(to.a), b.Number(to.b), b.Number(to.c)})});
  }
  Colour At(int32_t i) const { return {Get(out[0], 0, i).re, Get(out[1], 0, i).re, Get(out[2], 0, i).re}; }
};

void ExpectColours(const RampCall &call, const std::vector<Colour> &want, int32_t room) {
  for (int32_t i = 0; i < room; ++i) {
    const Colour got = call.At(i);
    const Colour w = i < static_cast<int32_t>(want.size()) ? want[i] : Colour{-7, -7, -7};
    EXPECT_TRUE(Near(got.a, w.a, 1e-14) && Near(got.b, w.b, 1e-14) && Near(got.c, w.c, 1e-14))
        << "colour " << i << ": (" << got.a << ", " << got.b << ", " << got.c << ") expected (" << w.a << ", " << w.b
        << ", " << w.c << ")";
  }
}

TEST(ColourRamp, RampsFromIhsAndFromRgb) {
  struct Case {
    const char *name;
    bool fromRgb;
    int32_t n;
    Colour from, to;
    std::vector<Colour> colours;
  };
  const Case cases[] = {
      {"IHS once around, the hue raised from -30",
       false,
       5,
       {0.5, -30, 1},
       {0.5, 330, 1},
       {{0, 0.5, 1}, {1, 0, 1}, {1, 0.5, 0}, {0, 1, 0}, {0, 0.5, 1}}},
      {"IHS one colour is the start", false, 1, {0.5, 120, 1}, {0.5, 240, 1}, {{1, 0, 0}}},
      {"IHS no colours", false, 0, {0.5, 120, 1}, {0.5, 240, 1}, {}},
      {"IHS a negative count", false, -3, {0.5, 120, 1}, {0.5, 240, 1}, {}},
      {"RGB red to blue in five",
       true,
       5,
       {1, 0, 0},
       {0, 0, 1},
       {{1, 0, 0}, {1, 0, 0.5}, {1, 0, 1}, {0.5, 0, 1}, {0, 0, 1}}},
      {"RGB red to blue through magenta", true, 3, {1, 0, 0}, {0, 0, 1}, {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
      {"RGB red to green through yellow", true, 3, {1, 0, 0}, {0, 1, 0}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"RGB equal ends",
       true,
       3,
       {0.2, 0.4, 0.6},
       {0.2, 0.4, 0.6},
       {{0.2, 0.4, 0.6}, {0.2, 0.4, 0.6}, {0.2, 0.4, 0.6}}},
      {"RGB red to grey", true, 3, {1, 0, 0}, {0.5, 0.5, 0.5}, {{1, 0, 0}, {0.75, 0.25, 0.75}, {0.5, 0.5, 0.5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RampCall call(c.n, c.from, c.to, 6);
    Slot err;
    const Kgda_KernelTable *table =
        c.fromRgb ? kmsc_AddressOf_kgda_GpfColorElementsByRGB() : kmsc_AddressOf_kgda_GpfColorElementsByIHS();
    kgda_BaseDataStackFunction(table, call.b.Stack(call.out), call.args, &err);
    EXPECT_FALSE(err) << Chain(err.get());
    ExpectColours(call, c.colours, 6);
  }
}

// A hue far below 0 is raised by whole turns, or by the remainder when
// stepping turn by turn would take millions of steps or never end.
TEST(ColourRamp, HuesFarBelowZeroAreRaisedIntoTheFirstTurn) {
  for (double hue : {-3840.0, -360.0 * 65536.0 * 2.0 - 240.0, -1e300}) {
    SCOPED_TRACE(hue);
    RampCall call(1, {0.5, hue, 1}, {0.5, 0, 1}, 1);
    Slot err;
    kgda_GpfColorElementsByIHSFunc(call.b.Stack(call.out), call.args, &err);
    ASSERT_FALSE(err) << Chain(err.get());
    const Colour c = call.At(0);
    if (hue > -1e100) {
      EXPECT_TRUE(Near(c.a, 1) && Near(c.b, 0) && Near(c.c, 0)) << c.a << " " << c.b << " " << c.c;  // 120: red
    } else {
      EXPECT_TRUE(c.a >= 0 && c.a <= 1 && c.b >= 0 && c.b <= 1 && c.c >= 0 && c.c <= 1);
    }
  }
}

TEST(ColourRamp, RefusalsBeforeWriting) {
  struct Case {
    const char *name;
    int number;
    void (*spoil)(RampCall &);
  };
  const Case cases[] = {
      {"two argument stacks", 1, [](RampCall &c) { c.args->count = 2; }},
      {"an f64 count", 3, [](RampCall &c) { c.args->stacks[0] = c.b.Stack({c.b.Number(3)}); }},
      {"a count without element", 4, [](RampCall &c) { c.args->stacks[0]->layers[0]->numrows = 0; }},
      {"a start colour of two layers", 1, [](RampCall &c) { c.args->stacks[1]->numlayers = 2; }},
      {"an f32 end colour layer", 3, [](RampCall &c) { c.args->stacks[2]->layers[1] = c.b.Number(0, KGDA_TYPE_F32); }},
      {"a destination of two layers", 4, [](RampCall &c) { c.out.pop_back(); }},
      {"an f32 destination layer", 3,
       [](RampCall &c) { c.out[2] = c.b.Layer(1, 5, KGDA_TYPE_F32, KGDA_TABLE_OBJECT, {-7}); }},
      {"a destination layer of n - 1 elements", 4,
       [](RampCall &c) { c.out[1] = c.b.Layer(1, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {-7}); }},
  };
  for (bool fromRgb : {false, true}) {
    for (const Case &c : cases) {
      const std::string name = fromRgb ? "kgda_GpfColorElementsByRGB" : "kgda_GpfColorElementsByIHS";
      SCOPED_TRACE(name + ": " + c.name);
      RampCall call(3, {1, 0, 0}, {0, 0, 1}, 5);
      c.spoil(call);
      Slot err;
      (fromRgb ? kgda_GpfColorElementsByRGBFunc : kgda_GpfColorElementsByIHSFunc)(call.b.Stack(call.out), call.args,
                                                                                  &err);
      const std::string refusal = "kgda_GpfColorElementsByIHS " + std::to_string(c.number) + " " +
                                  (c.number == 1   ? kCount
                                   : c.number == 3 ? kType
                                                   : kSize);
      // The RGB ramp checks its arguments itself; a destination is refused
      // by the IHS ramp and passed on as the cause.
      const bool destination = std::string(c.name).find("destination") != std::string::npos;
      std::string expected = refusal;
      if (fromRgb)
        expected = destination ? "kgda_GpfColorElementsByRGB 1 <- " + refusal
                               : "kgda_GpfColorElementsByRGB" +
                                     refusal.substr(std::string("kgda_GpfColorElementsByIHS").size());
      EXPECT_EQ(Chain(err.get()), expected);
      for (Kgda_BaseData *o : call.out)
        for (int32_t i = 0; i < o->numcolumns; ++i) EXPECT_EQ(Get(o, 0, i).re, -7);
    }
  }
}

// The conversion of an end colour cannot get its memory: the RGB ramp
// reports it with the conversion's report as cause and writes nothing.
TEST(ColourRamp, AFailedConversionReachesTheCaller) {
  for (int32_t after : {0, 1}) {
    SCOPED_TRACE(after);
    RampCall call(3, {1, 0, 0}, {0, 0, 1}, 3);
    Slot err;
    kmsc_HeapFailAfter(after);
    kgda_GpfColorElementsByRGBFunc(call.b.Stack(call.out), call.args, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(Chain(err.get()), "kgda_GpfColorElementsByRGB 1 <- kgda_GpfRgbToIhs 5 Out of memory");
    ExpectColours(call, {}, 3);
  }
}

}  // namespace
