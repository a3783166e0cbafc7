// Grid files of grid datums: finding them on the datum search path, and the
// shared per-thread handles that grid datums hold. Whether a grid file is
// open is read from the process's descriptor table.
#include "kprj_grids.h"
#include "kprj_records.h"
#include "kprj_test_support.h"

#include "kfio.h"

#include <kthr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

struct DatumKeeper {
  Kprj_Datum *d = nullptr;
  ~DatumKeeper() { kprj_DatumFree(&d); }
};

// A grid datum that is not opened itself; its copies open the grid.
Kprj_Datum *GridDatumTemplate(const std::string &grid) {
  Kprj_Datum *d = kprj_DatumCreate(nullptr);
  d->type = KPRJ_DATUM_GRID;
  kprj_CharStrCreate(KTXT_T("NAD27"), &d->datumname, nullptr);
  kprj_CharStrCreate(T(grid).c_str(), &d->gridname, nullptr);
  return d;
}

class GridFilesTest : public ::testing::Test {
 protected:
  GridFilesTest() : m_folder("kprj-grids"), m_datums("OSTRA_DATUMS_PATH", m_folder.path()) {
    m_gridA = m_folder.Write("conus.las", "grid A bytes");
    m_gridB = m_folder.Write("sub/alaska.las", "grid B bytes");
    m_template.d = GridDatumTemplate("conus.las");
  }

  Kprj_Datum *Open() {
    ReportHolder err;
    Kprj_Datum *d = kprj_DatumDuplicate(m_template.d, &err);
    EXPECT_NE(d, nullptr) << err.Joined();
    return d;
  }

  TempFolder m_folder;
  EnvGuard m_datums;
  std::string m_gridA, m_gridB;
  DatumKeeper m_template;
};

}  // namespace

TEST_F(GridFilesTest, FindsAndOpensOnTheSearchPath) {
  ReportHolder err;
  _kfio_FdRec *handle = kprj_DatumGridFileOpen(KTXT_T("sub/alaska.las"), &err);
  ASSERT_NE(handle, nullptr) << err.Joined();
  char bytes[6] = {};
  EXPECT_EQ(kfio_ReadSeq(handle, bytes, 5, &err), 5) << err.Joined();
  EXPECT_EQ(std::string(bytes), "grid ");
  kfio_Close(handle, nullptr);

  EXPECT_EQ(kprj_DatumGridFileOpen(KTXT_T("absent.las"), &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_DatumGridFileOpen 1940 absent.las:  File not found");
}

TEST_F(GridFilesTest, TwoDatumsShareOneHandleUntilBothAreFreed) {
  DatumKeeper first, second;
  first.d = Open();
  second.d = Open();
  ASSERT_NE(first.d, nullptr);
  ASSERT_NE(second.d, nullptr);
  EXPECT_NE(first.d->gridFile, nullptr);
  EXPECT_EQ(first.d->gridFile, second.d->gridFile);
  EXPECT_EQ(OpenCount(m_gridA), 1);
  kprj_DatumFree(&first.d);
  EXPECT_EQ(OpenCount(m_gridA), 1) << "the other datum still holds it";
  kprj_DatumFree(&second.d);
  EXPECT_EQ(OpenCount(m_gridA), 0);
}

TEST_F(GridFilesTest, ANameWhoseCountFellToZeroReopens) {
  DatumKeeper keep, first;
  // A datum on another grid keeps the thread's table alive, so the entry of
  // conus.las stays with its count at 0.
  Kprj_Datum *other = GridDatumTemplate("sub/alaska.las");
  keep.d = kprj_DatumDuplicate(other, nullptr);
  kprj_DatumFree(&other);
  ASSERT_NE(keep.d, nullptr);
  first.d = Open();
  kprj_DatumFree(&first.d);
  EXPECT_EQ(OpenCount(m_gridA), 0);
  first.d = Open();
  ASSERT_NE(first.d, nullptr);
  EXPECT_NE(first.d->gridFile, nullptr);
  EXPECT_EQ(OpenCount(m_gridA), 1);
  EXPECT_EQ(OpenCount(m_gridB), 1);
}

TEST_F(GridFilesTest, InitAndSpheroidCopyGiveBackTheirReference) {
  DatumKeeper first;
  first.d = Open();
  kprj_DatumInit(&first.d);
  EXPECT_EQ(first.d->type, KPRJ_DATUM_NONE);
  EXPECT_EQ(first.d->gridFile, nullptr);
  EXPECT_EQ(OpenCount(m_gridA), 0);

  // A spheroid copy over a grid datum releases the old reference first.
  Kprj_Spheroid *source = kprj_SpheroidCreate(nullptr);
  Kprj_Spheroid *destination = kprj_SpheroidCreate(nullptr);
  kprj_DatumFree(&source->datum);
  source->datum = GridDatumTemplate("sub/alaska.las");
  kprj_DatumFree(&destination->datum);
  destination->datum = Open();
  EXPECT_EQ(OpenCount(m_gridA), 1);
  ReportHolder err;
  EXPECT_EQ(kprj_SpheroidCopy(source, destination, &err), destination) << err.Joined();
  EXPECT_EQ(OpenCount(m_gridA), 0);
  EXPECT_EQ(OpenCount(m_gridB), 1);
  kprj_SpheroidFree(&destination);
  kprj_SpheroidFree(&source);
  EXPECT_EQ(OpenCount(m_gridB), 0);
}

namespace {

struct ThreadWork {
  Kprj_Datum *templ = nullptr;
  Kprj_Datum *made = nullptr;     // opened on the thread
  Kprj_Datum *release = nullptr;  // freed on the thread
};

void OpenOnThread(void *arg) {
  auto *w = static_cast<ThreadWork *>(arg);
  w->made = kprj_DatumDuplicate(w->templ, nullptr);
}

void FreeOnThread(void *arg) {
  auto *w = static_cast<ThreadWork *>(arg);
  kprj_DatumFree(&w->release);
}

}  // namespace

TEST_F(GridFilesTest, AHandleOutlivesTheThreadThatOpenedIt) {
  ThreadWork work;
  work.templ = m_template.d;
  const int id = kthr_ThreadCreate(OpenOnThread, &work, 0);
  ASSERT_NE(id, 0);
  ASSERT_EQ(kthr_ThreadJoin(id), 0);
  DatumKeeper made;
  made.d = work.made;
  ASSERT_NE(made.d, nullptr);
  ASSERT_NE(made.d->gridFile, nullptr);
  EXPECT_EQ(OpenCount(m_gridA), 1) << "the thread's end must not close a referenced handle";
  char bytes[5] = {};
  EXPECT_EQ(kfio_ReadSeq(made.d->gridFile, bytes, 4, nullptr), 4);
  EXPECT_EQ(std::string(bytes), "grid");
  kprj_DatumFree(&made.d);
  EXPECT_EQ(OpenCount(m_gridA), 0);
}

TEST_F(GridFilesTest, AReleaseOnAnotherThreadIsNotLost) {
  DatumKeeper mine, kept;
  mine.d = Open();
  kept.d = Open();
  ThreadWork work;
  work.release = mine.d;
  mine.d = nullptr;
  const int id = kthr_ThreadCreate(FreeOnThread, &work, 0);
  ASSERT_NE(id, 0);
  ASSERT_EQ(kthr_ThreadJoin(id), 0);
  EXPECT_EQ(OpenCount(m_gridA), 1);
  kprj_DatumFree(&kept.d);
  EXPECT_EQ(OpenCount(m_gridA), 0) << "both references were given back";
  // The thread's table is usable again.
  kept.d = Open();
  EXPECT_EQ(OpenCount(m_gridA), 1);
}

TEST_F(GridFilesTest, NamesOutsideTheSearchPathAreRefused) {
  m_folder.Write("inside/ok.las", "x");
  const std::string outside = m_folder.Write("../kprj-outside-grid.las", "x");
  struct Case {
    const char *name;
    bool opens;
  } cases[] = {
      {"inside/ok.las", true},
      {"inside/../conus.las", false},
      {"../kprj-outside-grid.las", false},
      {"..\\kprj-outside-grid.las", false},
      {"C:/grids/conus.las", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DatumKeeper d;
    Kprj_Datum *templ = GridDatumTemplate(c.name);
    ReportHolder err;
    d.d = kprj_DatumDuplicate(templ, &err);
    kprj_DatumFree(&templ);
    EXPECT_EQ(d.d != nullptr, c.opens) << err.Joined();
    if (!c.opens) {
      EXPECT_NE(err.Joined().find("datafileOpen 3 "), std::string::npos) << err.Joined();
    }
  }
  // An absolute name, even of an existing file.
  Kprj_Datum *templ = GridDatumTemplate(m_gridA);
  ReportHolder err;
  EXPECT_EQ(kprj_DatumDuplicate(templ, &err), nullptr);
  EXPECT_NE(err.Joined().find("datafileOpen 3 "), std::string::npos);
  kprj_DatumFree(&templ);
  std::filesystem::remove(outside);
}

TEST_F(GridFilesTest, AFailedOpenLeavesNoReference) {
  Kprj_Datum *templ = GridDatumTemplate("missing.las");
  ReportHolder err;
  EXPECT_EQ(kprj_DatumDuplicate(templ, &err), nullptr);
  kprj_DatumFree(&templ);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{
                             "kprj_DatumDuplicate 18785 Error returned from datafileOpen",
                             "datafileOpen 2 Cannot open the data file",
                             "kprj_DatumGridFileOpen 1940 missing.las:  File not found",
                         }));
  // The grid appears later: the next open finds it.
  m_folder.Write("missing.las", "late");
  DatumKeeper d;
  templ = GridDatumTemplate("missing.las");
  d.d = kprj_DatumDuplicate(templ, &err);
  kprj_DatumFree(&templ);
  EXPECT_NE(d.d, nullptr) << err.Joined();
}
