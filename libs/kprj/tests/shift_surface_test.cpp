// The shift-surface contract: extent, statistics, the statistics block,
// equality across kinds and the one-time resolution warning.
#include "kprj/BinGridSurface.h"
#include "kprj/ShiftSurface.h"
#include "kprj_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kprj_test;
using basalt_test::EnvGuard;
using basalt_test::LogRecorder;
using basalt_test::TempFolder;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// A raster kind whose statistics a test drives directly.
class ProbeSurface : public OstraDatum::RasterSurface {
 public:
  using RasterSurface::operator==;
  // The copy constructor does the work, so a clone starts with zero statistics. The caller owns
  // the result.
  ShiftSurface *Clone() const override { return new ProbeSurface(*this); }
  // The lookups are stubs that only make the class concrete. They touch no counters, so the
  // statistics change through Enter and Fail alone.
  bool GetShiftValue(const Point2D &, double &) override { return false; }
  int32_t GetShiftValues(int32_t, Point2D *, double *, bool *) override { return 0; }
  int GetSurfaceDimension() const override { return 1; }
  bool GetShiftValueEx(const Point2D &, Point3D &) override { return false; }
  int32_t GetShiftValuesEx(int32_t, Point2D *, Point3D *, bool *) override { return 0; }
  DatumGridType GetDatumGridType() const override { return DATUM_GRID_NADCON; }
  // Goes through the base class's own update, which moves the valid count, maximum, minimum and
  // mean together.
  void Enter(double v) { UpdateStatistics(v); }
  // Adds to the two failure counters directly and leaves the valid count and the shift values
  // alone, so a test can combine errors and invalid points freely.
  void Fail(int errors, int invalid) {
    m_errorCount += errors;
    m_invalidPointCount += invalid;
  }
};

// A kind that is not a raster surface.
class ConstantProbe : public OstraDatum::ShiftSurface {
 public:
  // Equal only to itself, so even its own clone compares unequal.
  bool operator==(const ShiftSurface &o) const override { return this == &o; }
  ShiftSurface *Clone() const override { return new ConstantProbe(*this); }
  // A type other than raster, which lets the equality test compare across kinds.
  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_CONSTANT; }
  bool GetShiftValue(const Point2D &, double &) override { return false; }
  int32_t GetShiftValues(int32_t, Point2D *, double *, bool *) override { return 0; }
  void PrintStatistics(const Ktxt_TChar *) const override {}
  int GetSurfaceDimension() const override { return 1; }
  bool GetShiftValueEx(const Point2D &, Point3D &) override { return false; }
  int32_t GetShiftValuesEx(int32_t, Point2D *, Point3D *, bool *) override { return 0; }
};

// Pins the defaults that other code may count on: world extent, bilinear resampling, grid based on
// the source datum and no no-data value, which is reported as a null pointer.
TEST(ShiftSurface, FreshSurfaceHasTheWholeWorldAndNoStatistics) {
  ProbeSurface s;
  EXPECT_EQ(s.getExtent(), OstraGeometry::BoundingBox(-180, 90, 180, -90));
  EXPECT_DOUBLE_EQ(s.getExtent().getXMin(), -180);
  EXPECT_DOUBLE_EQ(s.getExtent().getYMax(), 90);
  EXPECT_EQ(s.getValidPointCount(), 0);
  EXPECT_EQ(s.getErrorCount(), 0);
  EXPECT_EQ(s.getInvalidPointCount(), 0);
  EXPECT_EQ(s.GetSurfaceType(), SHIFT_SURFACE_RASTER);
  EXPECT_EQ(s.getResampleMethod(), RESAMPLE_BILINEAR);
  EXPECT_TRUE(s.getGridBasedOnFromDatum());
  EXPECT_EQ(s.getNoDataValue(), nullptr);
  LogRecorder log;
  s.PrintStatistics(T("fresh").c_str());
  EXPECT_TRUE(log.Lines().empty());
}

// The minimum after 1, 3, 2 must be 1, so it has to start from the first value and not from 0.
TEST(ShiftSurface, StatisticsKeepMaximumMinimumAndRunningMean) {
  ProbeSurface s;
  for (double v : {1.0, 3.0, 2.0}) s.Enter(v);
  EXPECT_EQ(s.getValidPointCount(), 3);
  EXPECT_DOUBLE_EQ(s.getMaxShift(), 3);
  EXPECT_DOUBLE_EQ(s.getMinShift(), 1);
  EXPECT_DOUBLE_EQ(s.getMeanShift(), 2);
  s.Enter(-4);
  EXPECT_DOUBLE_EQ(s.getMinShift(), -4);
  // The mean is updated over all four values: (1 + 3 + 2 - 4) / 4 = 0.5.
  EXPECT_DOUBLE_EQ(s.getMeanShift(), 0.5);
  LogRecorder log;
  s.PrintStatistics(T("valid only").c_str());
  // For a raster surface valid points alone print nothing; an error or an invalid point is needed
  // to bring the block out.
  EXPECT_TRUE(log.Lines().empty()) << log.Joined();
}

// Copying and assigning differ on purpose here: the copy keeps the extent but drops the counts,
// while assignment takes the counts and the maximum along. A multi-regression surface resets its
// statistics in both cases.
TEST(ShiftSurface, CopiesStartWithZeroStatisticsAssignmentCopiesThem) {
  ProbeSurface s;
  s.Enter(5);
  s.Fail(1, 2);
  s.setExtent(OstraGeometry::BoundingBox(0, 10, 20, 0));
  ProbeSurface copy(s);
  EXPECT_EQ(copy.getValidPointCount(), 0);
  EXPECT_EQ(copy.getErrorCount(), 0);
  EXPECT_EQ(copy.getExtent(), s.getExtent());
  ProbeSurface assigned;
  assigned = s;
  EXPECT_EQ(assigned.getValidPointCount(), 1);
  EXPECT_EQ(assigned.getErrorCount(), 1);
  EXPECT_EQ(assigned.getInvalidPointCount(), 2);
  EXPECT_DOUBLE_EQ(assigned.getMaxShift(), 5);
}

// Lines depend on the counts: the error pair appears only with errors, and maximum, minimum and
// mean only with valid points. The second case has neither, yet its invalid points still make the
// block print.
TEST(ShiftSurface, StatisticsBlockLinesInOrder) {
  struct Case {
    const char *name;
    int errors, invalid;
    std::vector<double> values;
    std::vector<std::string> lines;
  } cases[] = {
      {"errors and values",
       2,
       1,
       {1.5, 2.5},
       {"RasterSurface Statistics for grid A: ", "> Error Count: 2", "> Some part of the conversion is not valid",
        "> Invalid Point Count: 1", "> Valid Point Count: 2", "> Maximum Shift Value: 2.500000",
        "> Minimum Shift Value: 1.500000", "> Mean Shift Value: 2.000000",
        "> Validity of the result is affected by your Raster Surface definition",
        "> Do not use this datum outside the intended area."}},
      {"invalid points only",
       0,
       3,
       {},
       {"RasterSurface Statistics for grid A: ", "> Invalid Point Count: 3", "> Valid Point Count: 0",
        "> Validity of the result is affected by your Raster Surface definition",
        "> Do not use this datum outside the intended area."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeSurface s;
    for (double v : c.values) s.Enter(v);
    s.Fail(c.errors, c.invalid);
    LogRecorder log;
    s.PrintStatistics(T("grid A").c_str());
    std::vector<std::string> lines;
    // Blank lines are dropped, so spacing in the block is not part of the check.
    for (const auto &line : log.Lines())
      if (!line.empty()) lines.push_back(line);
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(lines.size(), c.lines.size()) << log.Joined();
    // A substring match, so a line may carry other text around the expected part.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
  }
}

TEST(ShiftSurface, EqualityAcrossKinds) {
  TempFolder dir("kprj-eq");
  // Points the datum search at a temporary folder in which the test creates no files. The grids
  // stay unloaded, and the comparisons rest on names and settings.
  EnvGuard path("OSTRA_DATUMS_PATH", dir.path());
  OstraDatum::BinGridSurface a(T("a.bin").c_str()), b(T("b.bin").c_str()), a2(T("A.BIN").c_str());
  ConstantProbe constant;
  // The static type picks the comparison: through these references the virtual one runs, while a
  // == b uses the one that BinGridSurface declares.
  const OstraDatum::ShiftSurface &va = a, &vb = b;
  EXPECT_FALSE(va == constant);
  EXPECT_TRUE(va != constant);
  EXPECT_TRUE(va == vb);  // the virtual comparison looks at method and flag only
  EXPECT_FALSE(a == b);   // the kind's own comparison looks at the names
  EXPECT_TRUE(a == a2);   // ignoring case
  b.setResampleMethod(RESAMPLE_BICUBIC);
  EXPECT_FALSE(va == vb);
  // Restored first, so that the flag changed next is the only difference left.
  b.setResampleMethod(RESAMPLE_BILINEAR);
  b.setGridBasedOnFromDatum(false);
  EXPECT_TRUE(va != vb);
  ProbeSurface probe;
  const OstraDatum::RasterSurface &ra = a;
  EXPECT_FALSE(a == static_cast<const OstraDatum::RasterSurface &>(probe));  // another grid kind
  EXPECT_TRUE(a == ra);
}

TEST(ShiftSurface, NoDataValueIsOwnedByEachCopy) {
  ProbeSurface s;
  double v = -999;
  s.setNoDataValue(&v);
  // Changing the caller's variable after the call shows that the surface stored the value and not
  // the pointer.
  v = 1;
  ASSERT_NE(s.getNoDataValue(), nullptr);
  EXPECT_EQ(*s.getNoDataValue(), -999);
  ProbeSurface copy(s);
  ASSERT_NE(copy.getNoDataValue(), nullptr);
  // The pointers must differ, or the write through the copy below would change the original and
  // both would own the same memory.
  EXPECT_NE(copy.getNoDataValue(), s.getNoDataValue());
  *copy.getNoDataValue() = 7;
  EXPECT_EQ(*s.getNoDataValue(), -999);
  ProbeSurface assigned;
  assigned = s;
  // Assignment has to allocate as well; sharing the pointer would leave two owners.
  EXPECT_NE(assigned.getNoDataValue(), s.getNoDataValue());
  EXPECT_EQ(*assigned.getNoDataValue(), -999);
}

TEST(ShiftSurface, ResolutionWarningIsPrintedOnceAndNeverByACopy) {
  TempFolder dir("kprj-warn");
  EnvGuard path("OSTRA_DATUMS_PATH", dir.path());
  const std::string warning =
      "Datum file resolution error detected; datum transformation may not always be "
      "performed when required";
  OstraDatum::BinGridSurface surface(T("missing.bin").c_str());
  // A file that can't be found doesn't make construction fail. The surface keeps the resolution
  // error and reports it at the first lookup.
  EXPECT_FALSE(surface.IsHeaderLoaded());
  ASSERT_NE(surface.getDatumFileResolutionError(), nullptr);
  EXPECT_NE(ChainText(surface.getDatumFileResolutionError()).find("Cannot resolve datum file name"), std::string::npos);
  // Taken before any lookup, so it copies a surface that has not warned yet; the clone named late
  // is taken afterwards.
  std::unique_ptr<OstraDatum::ShiftSurface> early(surface.Clone());
  LogRecorder log;
  Point2D p(0.1, 0.1);
  double value = 5;
  EXPECT_FALSE(surface.GetShiftValue(p, value));
  // A failed lookup on this kind overwrites the caller's 5 with 0.
  EXPECT_EQ(value, 0);
  std::string first = log.Joined();
  EXPECT_NE(first.find(warning), std::string::npos) << first;
  EXPECT_NE(first.find("missing.bin"), std::string::npos) << first;
  // From here the log must stay empty: the array and 3D forms share the warned state with the
  // single form, and a clone made now inherits it.
  log.Clear();
  double values[2];
  bool valid[2];
  Point2D points[2] = {p, p};
  EXPECT_EQ(surface.GetShiftValues(2, points, values, valid), 0);
  Point3D shift;
  EXPECT_FALSE(surface.GetShiftValueEx(p, shift));
  std::unique_ptr<OstraDatum::ShiftSurface> late(surface.Clone());
  EXPECT_FALSE(late->GetShiftValue(p, value));
  EXPECT_EQ(log.Joined(), "");
  // A copy made before the first warning warns for itself, once.
  EXPECT_FALSE(early->GetShiftValue(p, value));
  EXPECT_FALSE(early->GetShiftValue(p, value));
  const std::string earlyText = log.Joined();
  // Equal first and last positions mean at most one occurrence. Both would also be npos if the
  // text were missing, which the next check rules out.
  EXPECT_EQ(earlyText.find(warning), earlyText.rfind(warning));
  EXPECT_NE(earlyText.find(warning), std::string::npos);
}

}  // namespace
