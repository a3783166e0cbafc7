// The plain spline functions against the spline classes called directly,
// and their reports of exceptions that escape the classes.
#include "KerrException.h"
#include "kirf.h"
#include "test_support.h"

#include <spline/BiCubicSpline.h>
#include <spline/CubicSpline.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// ---- An allocation failure seam for the create functions ----
//
// The global allocation functions of this test program: an allocation of
// exactly t_failSize bytes on this thread throws std::bad_alloc once. The
// spline objects have sizes that nothing else allocated during a create
// shares, so only the object's own allocation fails.
namespace {
// Zero means disarmed. A test sets the size just before the call under test, and operator new puts
// it back to zero as it fails, so a zero afterwards tells the test that the failure really
// happened.
thread_local std::size_t t_failSize = 0;
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that the
// pair is consistent across the two functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  // The first condition keeps a zero-byte request from matching the disarmed value and failing.
  if (t_failSize != 0 && size == t_failSize) {
    // Disarm before throwing, so that later allocations of the same size, such as those made while
    // the failure is being reported, go through.
    t_failSize = 0;
    throw std::bad_alloc();
  }
  // malloc(0) may return NULL, which would be taken for exhaustion here, so an empty request asks
  // for one byte.
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms must hand it to free; the
// size passed to the second is not needed.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using basalt_test::ReportHolder;
using OstraSpline::BiCubicSpline;
using OstraSpline::BiCubicSplineConstInterval;
using OstraSpline::BiCubicSplineVariantInterval;
using OstraSpline::CubicSpline;
using OstraSpline::CubicSplineConstInterval;

// Owns a cubic spline handle and deletes it at scope end, also when a failed ASSERT returns early
// from the test. It may hold NULL, because the delete function accepts it. Copying is disabled
// since two keepers of one handle would delete it twice.
struct CubicKeeper {
  void *handle;
  explicit CubicKeeper(void *h) : handle(h) {}
  ~CubicKeeper() { kirf_CubicSplineDelete(handle); }
  CubicKeeper(const CubicKeeper &) = delete;
  CubicKeeper &operator=(const CubicKeeper &) = delete;
};
// The same ownership for two-dimensional splines. It is a separate type because the handle is a
// bare void pointer: nothing but the keeper's type selects the matching delete function.
struct BiCubicKeeper {
  void *handle;
  explicit BiCubicKeeper(void *h) : handle(h) {}
  ~BiCubicKeeper() { kirf_BiCubicSplineDelete(handle); }
  BiCubicKeeper(const BiCubicKeeper &) = delete;
  BiCubicKeeper &operator=(const BiCubicKeeper &) = delete;
};

// Compares representations, not values: 0.0 and -0.0 differ here, while two NaNs with the same
// bits are equal. With == both answers would be the other way round.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// ---- Results equal the classes' ----

TEST(KirfCubicSpline, CreateAndInterpolateEqualTheClass) {
  std::vector<double> y;
  y.reserve(9);
  for (int i = 0; i < 9; ++i) y.push_back(std::sin(0.7 * i) + 0.1 * i * i);
  // The nine samples start at 2.0 with step 0.5, so the last one lies at 2.0 + 0.5 * 8 = 6.0. The
  // points cover both ends, the inside, and places beyond either end such as -1.0 and 11.5, where
  // the class is also required to succeed.
  std::vector<double> xs = {-1.0, 2.0, 2.25, 3.6, 7.99, 8.0, 11.5, 2.0 + 0.5 * 8};
  // Kinds 0 and 9 fall outside the 1 to 4 used by the two-dimensional test; for them too the
  // created spline must end up with the boundary type that the class itself settles on.
  for (int kind : {1, 2, 3, 4, 0, 9}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    ReportHolder err;
    CubicKeeper spline(kirf_CubicSplineCreate(static_cast<int32_t>(y.size()), 2.0, 0.5, kind, y.data(), &err));
    ASSERT_NE(spline.handle, nullptr);
    EXPECT_FALSE(err);
    // The handle is read back as a pointer to the base class CubicSpline, which is the form the
    // tests with their own spline classes must pass in as well.
    EXPECT_EQ(static_cast<CubicSpline *>(spline.handle)->getBoundaryType(),
              CubicSplineConstInterval(static_cast<int>(y.size()), 2.0, 0.5, y.data(), kind).getBoundaryType());
    CubicSplineConstInterval direct(static_cast<int>(y.size()), 2.0, 0.5, y.data(), kind);
    for (double x : xs) {
      // The two start values differ, so a call that reports success without writing its output
      // cannot pass the comparison.
      double got = -1, want = -2;
      EXPECT_EQ(kirf_CubicSplineInterpPoint(spline.handle, x, &got, &err), 1);
      ASSERT_TRUE(direct.InterpPoint(x, &want));
      EXPECT_TRUE(SameBits(got, want)) << x << ": " << got << " vs " << want;
    }
    std::vector<double> got(xs.size()), want(xs.size());
    EXPECT_EQ(kirf_CubicSplineInterpPoints(spline.handle, static_cast<int32_t>(xs.size()), xs.data(), got.data(), &err),
              1);
    ASSERT_TRUE(direct.InterpPoints(static_cast<long>(xs.size()), xs.data(), want.data()));
    for (size_t k = 0; k < xs.size(); ++k) EXPECT_TRUE(SameBits(got[k], want[k])) << k;
    EXPECT_FALSE(err);
  }
}

TEST(KirfBiCubicSpline, CreateAndInterpolateEqualTheClasses) {
  const int32_t nx = 6, ny = 5;
  std::vector<double> z;
  // x runs fastest: sample (i, j) is element j * nx + i, so (1, 2) is element 2 * 6 + 1 = 13 of
  // the 30.
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) z.push_back(std::cos(0.4 * i) * std::sin(0.3 * j + 0.2) + 0.05 * i * j);
  // Unevenly spaced grid lines for the variant spline, one per column and one per row; their
  // lengths must stay equal to nx and ny.
  std::vector<double> gx = {0.0, 1.0, 2.5, 3.0, 4.5, 6.0}, gy = {-2.0, -1.0, 0.5, 1.0, 3.0};
  std::vector<double> px = {0.1, 1.7, 3.3, 5.9, -0.5, 7.0}, py = {-1.9, 0.0, 0.7, 2.2, -3.0, 3.5};
  for (int kind : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    ReportHolder err;
    BiCubicKeeper regular(kirf_BiCubicSplineCreate(nx, ny, 10.0, 20.0, 0.5, kind, z.data(), &err));
    BiCubicKeeper variant(kirf_BiCubicSplineCreateV(nx, ny, gx.data(), gy.data(), kind, z.data(), &err));
    ASSERT_NE(regular.handle, nullptr);
    ASSERT_NE(variant.handle, nullptr);
    EXPECT_FALSE(err);
    // The constructor takes the samples, then the step, then the two origins, while the create
    // function takes the origins before the step. Swapping them would still compile, as all three
    // are doubles.
    BiCubicSplineConstInterval directRegular(nx, ny, z.data(), 0.5, 10.0, 20.0, kind);
    BiCubicSplineVariantInterval directVariant(nx, ny, gx.data(), gy.data(), z.data(), kind);
    struct Pair {
      const char *name;
      void *handle;
      BiCubicSpline *direct;
      double dx, dy, scale;  // points mapped into the grid's frame
    };
    // The direct pointers refer to the two local splines above, so the table must not outlive this
    // pass of the loop.
    const Pair pairs[] = {{"regular", regular.handle, &directRegular, 10.0, 20.0, 0.5},
                          {"variant", variant.handle, &directVariant, 0.0, 0.0, 1.0}};
    for (const auto &p : pairs) {
      SCOPED_TRACE(p.name);
      std::vector<double> x, y;
      for (size_t k = 0; k < px.size(); ++k) {
        x.push_back(p.dx + p.scale * px[k]);
        // The shift by 2.0 brings the lowest grid value of gy to zero before scaling: -1.9 becomes
        // 20 + 0.5 * 0.1 = 20.05 for the regular grid and 0.1 for the variant one.
        y.push_back(p.dy + p.scale * (py[k] + 2.0));
      }
      for (size_t k = 0; k < x.size(); ++k) {
        double got = -1, want = -2;
        // The class decides whether a point is accepted, and the plain function must agree; the
        // values are compared only on success, as a refusal need not produce one.
        const bool ok = p.direct->InterpPoint(x[k], y[k], &want);
        EXPECT_EQ(kirf_BiCubicSplineInterpPoint(p.handle, x[k], y[k], &got, &err), ok ? 1 : 0);
        if (ok) {
          EXPECT_TRUE(SameBits(got, want)) << k;
        }
      }
      std::vector<double> got(x.size()), want(x.size());
      const bool ok = p.direct->InterpPoints(static_cast<long>(x.size()), x.data(), y.data(), want.data());
      EXPECT_TRUE(ok);
      EXPECT_EQ(kirf_BiCubicSplineInterpPoints(p.handle, static_cast<int32_t>(x.size()), x.data(), y.data(), got.data(),
                                               &err),
                ok ? 1 : 0);
      for (size_t k = 0; k < x.size(); ++k) EXPECT_TRUE(SameBits(got[k], want[k])) << k;
      EXPECT_FALSE(err);
    }
  }
}

// A refusal of the spline itself is a plain 0: the slot keeps what it held.
TEST(KirfSpline, RefusedInterpolationLeavesTheSlotAlone) {
  double one = 1.0;
  double z[4] = {1, 2, 3, 4};
  // One sample here, and a 2 x 2 grid with kind 4 below, are inputs for which creation still gives
  // a handle but interpolation is refused.
  CubicKeeper cubic(kirf_CubicSplineCreate(1, 0.0, 1.0, 1, &one, nullptr));
  BiCubicKeeper bicubic(kirf_BiCubicSplineCreate(2, 2, 0.0, 0.0, 1.0, 4, z, nullptr));
  ASSERT_NE(cubic.handle, nullptr);
  ASSERT_NE(bicubic.handle, nullptr);
  // A report already in the slot makes interference visible: replacing or clearing it would change
  // the pointer. The slot is only a second name for it; held stays the owner and is used for the
  // single delete at the end.
  Kerr_ErrorReport *held = kerr_CreateErrorReport(KTXT_T("earlier"), 5, 2, nullptr, nullptr);
  Kerr_ErrorReport *slot = held;
  double value = 42.0, x = 0.5, y = 0.5;
  EXPECT_EQ(kirf_CubicSplineInterpPoint(cubic.handle, 0.5, &value, &slot), 0);
  EXPECT_EQ(kirf_CubicSplineInterpPoints(cubic.handle, 1, &x, &value, &slot), 0);
  EXPECT_EQ(kirf_BiCubicSplineInterpPoint(bicubic.handle, 0.5, 0.5, &value, &slot), 0);
  EXPECT_EQ(kirf_BiCubicSplineInterpPoints(bicubic.handle, 1, &x, &y, &value, &slot), 0);
  EXPECT_EQ(slot, held);
  // A success leaves it alone too.
  double values[3] = {1, 2, 4};
  CubicKeeper good(kirf_CubicSplineCreate(3, 0.0, 1.0, 1, values, &slot));
  EXPECT_EQ(slot, held);
  EXPECT_EQ(kirf_CubicSplineInterpPoint(good.handle, 0.5, &value, &slot), 1);
  EXPECT_EQ(slot, held);
  kerr_DeleteErrorReportEx(&held);
}

// The keepers rely on this whenever a create returned NULL.
TEST(KirfSpline, NullDeletesReturnOne) {
  EXPECT_EQ(kirf_CubicSplineDelete(nullptr), 1);
  EXPECT_EQ(kirf_BiCubicSplineDelete(nullptr), 1);
}

// ---- Escaped exceptions ----

enum class Throw { Standard, LogLibrary, Other };

// Throws from its operations after switching the rounding mode, so that the
// test sees the environment reset.
void ThrowNow(Throw kind) {
  // Must come before the switch, since the throw leaves the function at once.
  std::fesetround(FE_DOWNWARD);
  // The three cases are an exception derived from std::exception, one of the log library's own,
  // and a plain int, which carries no message to report.
  switch (kind) {
    case Throw::Standard: throw std::runtime_error("the spline broke");
    case Throw::LogLibrary: {
      OstraLog::Exception e("spline_test.cpp", "ThrowingSpline::Interp");
      e.Throw(17, "log library complaint");
      break;
    }
    case Throw::Other: throw 42;
  }
}

// A spline without samples whose interpolation fails. Both virtual operations are overridden, so a
// call through a base class handle ends in ThrowNow and never reaches the base class's arithmetic.
class ThrowingCubic : public CubicSplineConstInterval {
 public:
  ThrowingCubic(Throw kind, bool *destroyed) : m_kind(kind), m_destroyed(destroyed) {}
  ~ThrowingCubic() override {
    // The flag is optional: tests that do not watch the destruction pass a null pointer.
    if (m_destroyed) *m_destroyed = true;
  }
  bool InterpPoint(double, double *) override {
    ThrowNow(m_kind);
    return true;
  }
  bool InterpPoints(long, double *, double *) override {
    ThrowNow(m_kind);
    return true;
  }

 private:
  Throw m_kind;
  // Not owned; the flag must outlive the spline, since the destructor writes to it.
  bool *m_destroyed;
};

// The two-dimensional counterpart, with the extra y argument in each signature. An override that
// no longer matched the base would be refused by the compiler.
class ThrowingBiCubic : public BiCubicSplineConstInterval {
 public:
  ThrowingBiCubic(Throw kind, bool *destroyed) : m_kind(kind), m_destroyed(destroyed) {}
  ~ThrowingBiCubic() override {
    if (m_destroyed) *m_destroyed = true;
  }
  bool InterpPoint(double, double, double *) override {
    ThrowNow(m_kind);
    return true;
  }
  bool InterpPoints(long, double *, double *, double *) override {
    ThrowNow(m_kind);
    return true;
  }

 private:
  Throw m_kind;
  bool *m_destroyed;
};

struct ThrowCase {
  const char *name;
  Throw kind;
  std::vector<std::string> tail;  // the chain after the entry point's "<function> <line>"
};

// The log library case expects two reports. The outer one has lost its head, while its cause keeps
// its own function and number, hence the 17 in the second line only.
const ThrowCase kThrowCases[] = {
    {"standard", Throw::Standard, {"the spline broke"}},
    {"log_library",
     Throw::LogLibrary,
     {"ThrowingSpline::Interp failed", "ThrowingSpline::Interp 17 log library complaint"}},
    {"other", Throw::Other, {"Unknown function:  unknown exception thrown"}},
};

// The chain as lines with the head's "function number " prefix required and
// cut off.
std::vector<std::string> Tail(const ReportHolder &err, const std::string &head) {
  // With no report the result is empty, which then fails the caller's comparison instead of
  // indexing a missing line.
  std::vector<std::string> lines = err.Lines();
  if (lines.empty()) return lines;
  EXPECT_EQ(lines[0].rfind(head + " ", 0), 0u) << lines[0];
  // For the head "kirf_CubicSplineInterpPoint 170", the line "kirf_CubicSplineInterpPoint 170 the
  // spline broke" becomes "the spline broke". The clamp keeps substr from throwing when the line
  // is shorter than the head.
  lines[0] = lines[0].substr(std::min(lines[0].size(), head.size() + 1));
  return lines;
}

TEST(KirfSpline, EscapedExceptionsBecomeReportsWithTheHandlerLine) {
  for (const auto &c : kThrowCases) {
    SCOPED_TRACE(c.name);
    ThrowingCubic cubic(c.kind, nullptr);
    ThrowingBiCubic bicubic(c.kind, nullptr);
    // Converted to the base class before becoming a void pointer, because the address must be
    // turned back into exactly the type it was made from. The splines live on the stack, so these
    // handles must never go to the delete functions.
    void *h1 = static_cast<CubicSpline *>(&cubic);
    void *h2 = static_cast<BiCubicSpline *>(&bicubic);
    double x = 1, y = 2, z = 3;
    ReportHolder err;

    struct Call {
      const char *head;
      std::function<int32_t(Kerr_ErrorReport **)> run;
    };
    // The numbers are compared exactly and belong to the handlers in the tested source, so an edit
    // that moves those lines needs new numbers here and in the tests below.
    const Call calls[] = {
        {"kirf_CubicSplineInterpPoint 170",
         [&](Kerr_ErrorReport **e) { return kirf_CubicSplineInterpPoint(h1, x, &y, e); }},
        {"kirf_CubicSplineInterpPoints 191",
         [&](Kerr_ErrorReport **e) { return kirf_CubicSplineInterpPoints(h1, 1, &x, &y, e); }},
        {"kirf_BiCubicSplineInterpPoint 88",
         [&](Kerr_ErrorReport **e) { return kirf_BiCubicSplineInterpPoint(h2, x, y, &z, e); }},
        {"kirf_BiCubicSplineInterpPoints 110",
         [&](Kerr_ErrorReport **e) { return kirf_BiCubicSplineInterpPoints(h2, 1, &x, &y, &z, e); }},
    };
    for (const auto &call : calls) {
      SCOPED_TRACE(call.head);
      // One holder takes the reports of all four calls in turn, and each check expects only the
      // latest.
      EXPECT_EQ(call.run(&err), 0);
      std::vector<std::string> want = c.tail;
      EXPECT_EQ(Tail(err, call.head), want) << err.Joined();
      // The floating-point environment is back to its default.
      EXPECT_EQ(std::fegetround(), FE_TONEAREST);
      // Restored by hand as well, so that one failed check does not leave downward rounding to the
      // calls that follow.
      std::fesetround(FE_TONEAREST);
    }
  }
}

TEST(KirfSpline, NullHandleIsReportedNotCalled) {
  ReportHolder err;
  double x = 1, y = 2, z = 3;
  EXPECT_EQ(kirf_CubicSplineInterpPoint(nullptr, x, &y, &err), 0);
  // The function and number are the same as for an escaped exception; only the message tells the
  // two apart.
  EXPECT_EQ(err.Joined(), "kirf_CubicSplineInterpPoint 170 the spline handle is NULL\n");
  EXPECT_EQ(kirf_BiCubicSplineInterpPoints(nullptr, 1, &x, &y, &z, &err), 0);
  EXPECT_EQ(err.Joined(), "kirf_BiCubicSplineInterpPoints 110 the spline handle is NULL\n");
}

// A failed allocation in a create arrives as std::bad_alloc: NULL with its
// report.
TEST(KirfSpline, AllocationFailureInACreateGivesNullAndItsReport) {
  // The four values serve as a row of four samples for the cubic spline and as a 2 x 2 grid for
  // the other two.
  double y[4] = {1, 2, 3, 4};
  double gx[2] = {0, 1}, gy[2] = {0, 1};
  // The text of what() is up to the standard library, so it is asked for instead of being written
  // out.
  const std::string badAlloc = std::bad_alloc().what();
  struct Case {
    const char *head;
    std::size_t size;
    std::function<void *(Kerr_ErrorReport **)> create;
  };
  // Each size must be that of the class the create function allocates; with another class the seam
  // would not fire and the test would say so.
  const Case cases[] = {
      {"kirf_CubicSplineCreate 133", sizeof(CubicSplineConstInterval),
       [&](Kerr_ErrorReport **e) { return kirf_CubicSplineCreate(4, 0.0, 1.0, 1, y, e); }},
      {"kirf_BiCubicSplineCreate 25", sizeof(BiCubicSplineConstInterval),
       [&](Kerr_ErrorReport **e) { return kirf_BiCubicSplineCreate(2, 2, 0.0, 0.0, 1.0, 1, y, e); }},
      {"kirf_BiCubicSplineCreateV 66", sizeof(BiCubicSplineVariantInterval),
       [&](Kerr_ErrorReport **e) { return kirf_BiCubicSplineCreateV(2, 2, gx, gy, 1, y, e); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.head);
    ReportHolder err;
    // Armed right before the call, after the case table and its function objects have been built,
    // so their allocations cannot trigger it.
    t_failSize = c.size;
    void *handle = c.create(&err);
    // Read before the reset below, which would otherwise make it true in every case. The reset
    // itself keeps an unfired seam from hitting a later allocation.
    const bool fired = t_failSize == 0;
    t_failSize = 0;
    // Only the spline kinds' own deletes know the handle's class.
    if (handle && c.size == sizeof(CubicSplineConstInterval)) kirf_CubicSplineDelete(handle);
    else if (handle) kirf_BiCubicSplineDelete(handle);
    // Placed after the deletes because a failed ASSERT returns from the test and would leak an
    // unexpected handle.
    ASSERT_TRUE(fired) << "the allocation seam did not take effect";
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(err.Joined(), std::string(c.head) + " " + badAlloc + "\n");
  }
}

// Without a slot the report is dispatched when the frame closes.
TEST(KirfSpline, WithoutASlotTheReportIsDispatched) {
  // The callback writes here by reference. Being declared before the connection, the list is also
  // destroyed after it.
  std::vector<std::string> seen;
  auto connection =
      KerrDispatcher::Connect(KerrDispatcher::ReportSlot([&](const KerrErrorReport &report, Kerr_ErrorReportingMode) {
        for (const Kerr_ErrorReport *r = report.get(); r; r = r->cause)
          seen.push_back(basalt_test::Narrow(r->function) + " " + std::to_string(r->number) + " " +
                         basalt_test::Narrow(r->message));
      }));
  ThrowingCubic cubic(Throw::Standard, nullptr);
  double y = 0;
  EXPECT_EQ(kirf_CubicSplineInterpPoint(static_cast<CubicSpline *>(&cubic), 1.0, &y, nullptr), 0);
  // This test does not examine the rounding mode; it only makes sure that the change made by
  // ThrowNow ends here.
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(seen, std::vector<std::string>{"kirf_CubicSplineInterpPoint 170 the spline broke"});
  // Emptied so that the last check sees the report of the create alone.
  seen.clear();
  t_failSize = sizeof(CubicSplineConstInterval);
  CubicKeeper none(kirf_CubicSplineCreate(4, 0.0, 1.0, 1, &y, nullptr));
  t_failSize = 0;
  EXPECT_EQ(none.handle, nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"kirf_CubicSplineCreate 133 " + std::string(std::bad_alloc().what())});
}

// The deletes release a spline of any derived class through the virtual
// destructor.
TEST(KirfSpline, DeletesRunTheDerivedDestructor) {
  // The flags live in the test's frame, so they can still be read once the splines are gone.
  bool cubicGone = false, bicubicGone = false;
  // Made with new because the delete function takes ownership, and held as a base pointer so that
  // the handle has the expected type.
  CubicSpline *cubic = new ThrowingCubic(Throw::Standard, &cubicGone);
  BiCubicSpline *bicubic = new ThrowingBiCubic(Throw::Standard, &bicubicGone);
  EXPECT_EQ(kirf_CubicSplineDelete(cubic), 1);
  EXPECT_EQ(kirf_BiCubicSplineDelete(bicubic), 1);
  EXPECT_TRUE(cubicGone);
  EXPECT_TRUE(bicubicGone);
}

}  // namespace
