// Grid files of grid datums: finding them on the datum search path, and
// opening them only for the shift that needs them (records are made and
// copied without their file). Whether a grid file is open is read from the
// process's descriptor table.
#include "kprj/kprj_grids.h"
#include "kprj/kprj_nadcon.h"
#include "kprj/kprj_records.h"
#include "kprj_test_support.h"
#include "nadcon_test_support.h"

#include "kfio.h"

#include <kthr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using basalt_test::EnvGuard;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using namespace kprj_test;

namespace {

// Descriptors of this process open on path.
int OpenCount(const std::string &path) {
  int n = 0;
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const auto link = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && link == target) ++n;
  }
  return n;
}

std::string Text(const Kprj_CharStr &cs) { return cs.data && cs.count > 0 ? basalt_test::Narrow(cs.data) : ""; }

struct DatumKeeper {
  Kprj_Datum *d = nullptr;
  ~DatumKeeper() { kprj_DatumFree(&d); }
};

// A grid datum record of that name on that grid file.
Kprj_Datum *GridDatum(const std::string &grid, const char *name = "NAD27") {
  Kprj_Datum *d = kprj_DatumCreate(nullptr);
  d->type = KPRJ_DATUM_GRID;
  kprj_CharStrCreate(T(name).c_str(), &d->datumname, nullptr);
  kprj_CharStrCreate(T(grid).c_str(), &d->gridname, nullptr);
  return d;
}

class GridFilesTest : public ::testing::Test {
 protected:
  GridFilesTest() : m_folder("kprj-grids"), m_datums("OSTRA_DATUMS_PATH", m_folder.path()) {
    m_grid = m_folder.Write("conus.las", NadconFile({ConusGrid()}));
  }

  // NAD27 to NAD83 at one point inside the grid through datums on grid;
  // the report chain in err.
  bool Shift(const std::string &grid, ReportHolder &err, Kprj_Point *out = nullptr) {
    DatumKeeper from, to;
    from.d = GridDatum(grid, "NAD27");
    to.d = GridDatum(grid, "NAD83");
    const double deg = 3.14159265358979323846 / 180;
    Kprj_Point in{-98.2 * deg, 31.4 * deg}, result{0, 0};
    kprj_DatumShiftGrid(&in, from.d, &result, to.d, 1, &err);
    if (out) *out = result;
    return !err;
  }

  TempFolder m_folder;
  EnvGuard m_datums;
  std::string m_grid;
};

}  // namespace

TEST_F(GridFilesTest, FindsAndOpensOnTheSearchPath) {
  ReportHolder err;
  _kfio_FdRec *handle = kprj_DatumGridFileOpen(KTXT_T("conus.las"), &err);
  ASSERT_NE(handle, nullptr) << err.Joined();
  EXPECT_EQ(OpenCount(m_grid), 1);
  kfio_Close(handle, nullptr);
  EXPECT_EQ(kprj_DatumGridFileOpen(KTXT_T("absent.las"), &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_DatumGridFileOpen 1940 absent.las:  File not found");
}

TEST_F(GridFilesTest, RecordsAreMadeAndCopiedWithoutTheirFile) {
  for (const char *grid : {"conus.las", "missing.las"}) {
    SCOPED_TRACE(grid);
    DatumKeeper templ, copy;
    templ.d = GridDatum(grid);
    ReportHolder err;
    copy.d = kprj_DatumDuplicate(templ.d, &err);
    ASSERT_NE(copy.d, nullptr) << err.Joined();
    EXPECT_EQ(err.Joined(), "");
    EXPECT_EQ(copy.d->gridFile, nullptr);
    EXPECT_EQ(Text(copy.d->gridname), grid);
    Kprj_Spheroid *source = kprj_SpheroidCreate(nullptr);
    kprj_DatumFree(&source->datum);
    source->datum = kprj_DatumDuplicate(templ.d, nullptr);
    Kprj_Spheroid *copied = kprj_SpheroidCopy(source, nullptr, &err);
    ASSERT_NE(copied, nullptr) << err.Joined();
    EXPECT_EQ(err.Joined(), "");
    EXPECT_EQ(copied->datum->type, KPRJ_DATUM_GRID);
    EXPECT_EQ(copied->datum->gridFile, nullptr);
    // A copy over a spheroid keeps nothing of its old grid datum.
    EXPECT_EQ(kprj_SpheroidCopy(source, copied, &err), copied);
    EXPECT_EQ(err.Joined(), "");
    kprj_SpheroidFree(&copied);
    kprj_SpheroidFree(&source);
    EXPECT_EQ(OpenCount(m_grid), 0);
  }
}

TEST_F(GridFilesTest, AShiftOpensTheGridForItsCallAlone) {
  ReportHolder err;
  Kprj_Point out{0, 0};
  ASSERT_TRUE(Shift("conus.las", err, &out)) << err.Joined();
  EXPECT_EQ(OpenCount(m_grid), 0) << "the shift gives its handle back";
  // The same shift through the grid functions on a handle of our own.
  _kfio_FdRec *handle = kprj_DatumGridFileOpen(KTXT_T("conus.las"), nullptr);
  ASSERT_NE(handle, nullptr);
  Kprj_GridInfo *grids = kprj_GridHeaderRead(handle, nullptr);
  ASSERT_NE(grids, nullptr);
  const double deg = 3.14159265358979323846 / 180;
  Kprj_Point in{-98.2 * deg, 31.4 * deg}, expected{0, 0};
  kprj_ShiftForward(grids->next, handle, &in, &expected, 1, nullptr);
  GridListFree()(grids);
  kfio_Close(handle, nullptr);
  EXPECT_EQ(out.x, expected.x);
  EXPECT_EQ(out.y, expected.y);
  EXPECT_NE(out.x, in.x);
  // From several threads at once: each call opens its own.
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        ReportHolder mine;
        Kprj_Point p{0, 0};
        if (Shift("conus.las", mine, &p) && p.x == expected.x && p.y == expected.y) good.fetch_add(1);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(good.load(), 8 * 20);
  EXPECT_EQ(OpenCount(m_grid), 0);
}

TEST_F(GridFilesTest, AMissingGridFailsTheShiftWithOneReportNamingFileAndPath) {
  ReportHolder err;
  EXPECT_FALSE(Shift("missing.las", err));
  const std::vector<std::string> lines = err.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "kprj_DatumShiftGrid 9 Cannot open the grid file missing.las of datum NAD27 on the "
            "datum search path " +
                m_folder.path());
  EXPECT_EQ(err.Root(), "kprj_DatumGridFileOpen 1940 missing.las:  File not found");
  // The grid appears later: the next shift finds it.
  m_folder.Write("missing.las", NadconFile({ConusGrid()}));
  EXPECT_TRUE(Shift("missing.las", err)) << err.Joined();
}

TEST_F(GridFilesTest, NamesOutsideTheSearchPathAreRefused) {
  const std::string grid = NadconFile({ConusGrid()});
  m_folder.Write("inside/ok.las", grid);
  const std::string outside = m_folder.Write("../kprj-outside-grid.las", grid);
  struct Case {
    std::string name;
    bool opens;
  } cases[] = {
      {"inside/ok.las", true},
      {"inside/../conus.las", false},
      {"../kprj-outside-grid.las", false},
      {"..\\kprj-outside-grid.las", false},
      {"C:/grids/conus.las", false},
      {m_grid, false},  // an absolute name, even of an existing file
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    EXPECT_EQ(Shift(c.name, err), c.opens) << err.Joined();
    if (!c.opens) {
      EXPECT_NE(err.Joined().find("datafileOpen 3 "), std::string::npos) << err.Joined();
    }
  }
  std::filesystem::remove(outside);
}
