// The data rescaler: the linear stretch of the examples (no clamping), an
// unimplemented method, the default-constructed rescaler, copies and
// assignment, and equal input limits.
#include "DataRescaler.h"
#include "sta_test_support.h"

#include <cmath>
#include <type_traits>

namespace {

using namespace sta_test;

// Checks how DataRescaler maps an input range, taken from a statistics record's minimum and
// maximum, onto an output range. Each test calls Initialize (or relies on the constructor's
// state), then compares the getters and Rescale with values worked out by hand. Comparisons are
// exact, so the inputs are chosen to give exact doubles. The method decides between the linear
// formula and returning the value unchanged, and the ranges are kept in the object between calls.
static_assert(std::is_same_v<std::underlying_type_t<DataRescaleMethod>, int32_t>);
static_assert(std::has_virtual_destructor_v<DataRescaler>);

Ksta_Statistics Stats(double minimum, double maximum) { return Ksta_Statistics{minimum, maximum, 0, 0, 0, 0}; }

TEST(DataRescaler, LinearStretchWithoutClamping) {
  DataRescaler r;
  const Ksta_Statistics stats = Stats(10, 20);
  Slot err;
  r.Initialize(DATA_RESCALE_LINEAR, &stats, 0, 255, &err);
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(r.get_RescaleMethod(), DATA_RESCALE_LINEAR);
  EXPECT_EQ(r.get_InputMin(), 10);
  EXPECT_EQ(r.get_InputMax(), 20);
  EXPECT_EQ(r.get_OutputMin(), 0);
  EXPECT_EQ(r.get_OutputMax(), 255);
  struct Case {
    double x, y;
  };
  // With 10..20 onto 0..255 each input unit is worth 25.5: 15 gives 5 * 25.5 = 127.5. Inputs
  // outside the limits carry on along the same line, so 30 gives 510 and 0 gives -255.
  for (const Case &c : {Case{15, 127.5}, Case{10, 0}, Case{20, 255}, Case{30, 510}, Case{0, -255}}) {
    EXPECT_EQ(r.Rescale(c.x), c.y) << c.x;
  }
  // A new output range applies at once; a reversed one inverts.
  r.SetOutputRange(255, 0);
  // 12 lies 0.2 of the way along the input range, so the result is 255 - 0.2 * 255 = 204. The
  // input limits from Initialize stay in force.
  EXPECT_EQ(r.Rescale(12), 204);
  // A report slot is optional.
  r.Initialize(DATA_RESCALE_LINEAR, &stats, -1, 1, nullptr);
  EXPECT_EQ(r.Rescale(15), 0);
}

TEST(DataRescaler, UnimplementedMethodReportsAndPassesValuesThrough) {
  DataRescaler r;
  const Ksta_Statistics first = Stats(10, 20), second = Stats(-5, 5);
  r.Initialize(DATA_RESCALE_LINEAR, &first, 0, 255, nullptr);
  for (int32_t method : {1, 40, -1}) {
    SCOPED_TRACE(method);
    Slot err;
    r.Initialize(DataRescaleMethod(method), &second, 3, 4, &err);
    // The 40 belongs to the fixed text: the report is the same for all three methods tried.
    EXPECT_EQ(Describe(err), "DataRescaler::Initialize 40 Unimplemented rescale method!");
    EXPECT_EQ(err.get()->severity, 2);
    // The method and output range are stored even though the call reports; only the input limits
    // keep their values from the first Initialize.
    EXPECT_EQ(r.get_RescaleMethod(), method);
    EXPECT_EQ(r.get_OutputMin(), 3);
    EXPECT_EQ(r.get_OutputMax(), 4);
    EXPECT_EQ(r.get_InputMin(), 10);  // left as it was
    EXPECT_EQ(r.get_InputMax(), 20);
    EXPECT_EQ(r.Rescale(15), 15);
    EXPECT_EQ(r.Rescale(-1e300), -1e300);
  }
  DataRescaler quiet;
  quiet.Initialize(DataRescaleMethod(2), &first, 0, 1, nullptr);  // no slot: no report left anywhere
  EXPECT_EQ(quiet.get_RescaleMethod(), 2);
}

TEST(DataRescaler, DefaultConstructedPassesValuesThrough) {
  DataRescaler r;
  EXPECT_EQ(r.get_RescaleMethod(), -1);
  EXPECT_EQ(r.Rescale(42.5), 42.5);
  EXPECT_TRUE(std::isnan(r.Rescale(std::nan(""))));
}

TEST(DataRescaler, CopiesAndAssignmentCarryAllMembers) {
  DataRescaler a;
  const Ksta_Statistics stats = Stats(1, 3);
  a.Initialize(DATA_RESCALE_LINEAR, &stats, 10, 30, nullptr);
  DataRescaler b(a);
  // 2 is halfway between 1 and 3, so it lands halfway between 10 and 30.
  EXPECT_EQ(b.Rescale(2), 20);
  DataRescaler c;
  c = a;
  EXPECT_EQ(c.get_InputMin(), 1);
  EXPECT_EQ(c.get_InputMax(), 3);
  EXPECT_EQ(c.get_OutputMin(), 10);
  EXPECT_EQ(c.get_OutputMax(), 30);
  EXPECT_EQ(c.get_RescaleMethod(), DATA_RESCALE_LINEAR);
  // Through the base's virtual assignment, and onto itself.
  DataRescaler &viaReference = c;
  viaReference = DataRescaler();
  EXPECT_EQ(c.get_RescaleMethod(), -1);
  a = *&a;
  EXPECT_EQ(a.Rescale(3), 30);
  // The copy is independent.
  a.SetOutputRange(0, 1);
  EXPECT_EQ(b.Rescale(3), 30);
}

TEST(DataRescaler, EqualInputLimitsDivideByZero) {
  DataRescaler r;
  const Ksta_Statistics stats = Stats(7, 7);
  r.Initialize(DATA_RESCALE_LINEAR, &stats, 0, 255, nullptr);
  // The input width is 0, so 8 gives 1 / 0, 6 gives -1 / 0 and 7 gives 0 / 0, which is NaN.
  EXPECT_EQ(r.Rescale(8), std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.Rescale(6), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(r.Rescale(7)));
}

}  // namespace
