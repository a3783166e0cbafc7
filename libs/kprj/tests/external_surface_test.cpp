// External shift surfaces over the fixture plug-ins (tests/plugins): shared
// instances, the entries and the text bridge, components per dimension, the
// NaN rules, copies, failures with their one warning, where a plug-in may be
// loaded from, and concurrent initialisation.
#include "kprj/ExternalSurface.h"
#include "kprj_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using basalt_test::EnvGuard;
using basalt_test::LogRecorder;
using basalt_test::Narrow;
using basalt_test::TempFolder;
using kprj_test::ChainText;
using kprj_test::T;
using OstraDatum::ExternalSurface;
using OstraDatum::ShiftSurfaceInstance;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// The tests count how often this text appears in the recorded log, to show that one failed surface
// prints one warning however often it is used.
const char kWarning[] = "Datum file resolution error detected";

// An unset variable gives an empty string, because building a std::string from a null pointer is
// undefined.
std::string PluginFolder() {
  const char *folder = std::getenv("KPRJ_SURFACE_PLUGINS");
  return folder ? folder : "";
}

// The fixture plug-ins' folder as the datum search path.
class ExternalSurfaceTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so the search path is set before the body
  // creates its first surface.
  EnvGuard m_path{"OSTRA_DATUMS_PATH", PluginFolder()};
};

// The fixture's surface counter of a loaded plug-in file.
int LiveSurfaces(const std::string &file) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the probe never
  // loads the plug-in itself. It still takes a reference, which dlclose gives back. The result -1
  // means not loaded or no such entry, as distinct from a count of 0.
  void *handle = dlopen((PluginFolder() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return -1;
  auto live = reinterpret_cast<int (*)()>(dlsym(handle, "FixtureLiveSurfaces"));
  // The counter is read before dlclose, since the function pointer is valid only while the library
  // is held.
  const int n = live ? live() : -1;
  dlclose(handle);
  return n;
}

// The fixture's value of component k at (x, y).
double Component(int k, double x, double y) { return (k + 1) * 100 + 10 * x + y; }

// The search resumes one character after the last hit, so overlapping occurrences count too: "aa"
// is found twice in "aaa".
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Frees a list or string that a plug-in of the build's own width handed out
// as is; converted ones are toolkit-heap.
void FreeBlock(const ShiftSurfaceInstance &instance, void *block) {
  // A block must go back to the allocator it came from. The plug-in's own free is reached only for
  // a wide plug-in in a wide build; the other three pairings go to kmsc_HeapFree.
  const bool ownWidth = (instance.InstanceSupportsUnicode() != 0) == static_cast<bool>(KPRJ_TEXT_WIDE);
  if (ownWidth && instance.InstanceSupportsUnicode()) instance.InstanceMemoryFree(block);
  else kmsc_HeapFree(block);
}

}  // namespace

TEST_F(ExternalSurfaceTest, SurfacesOfOnePluginShareOneInstanceWhateverTheLetterCase) {
  ExternalSurface a(T("KprjTestWide.dll").c_str(), T("dim1").c_str());
  ExternalSurface b(T("KPRJTESTWIDE.DLL").c_str(), T("dim2").c_str());
  EXPECT_EQ(a.getInstance(), nullptr) << "nothing is loaded before the first use";
  // Asking for the dimension counts as a first use and loads the plug-in, which is why the null
  // check on the instance has to come before this line.
  EXPECT_EQ(a.GetSurfaceDimension(), 1);
  EXPECT_EQ(b.GetSurfaceDimension(), 2);
  // Stops here on null: two null pointers would also pass the equality check below, and the call
  // after it would dereference null.
  ASSERT_NE(a.getInstance(), nullptr);
  EXPECT_EQ(a.getInstance(), b.getInstance());
  EXPECT_TRUE(a.getInstance()->IsAllRequiredFunctionFound());
  EXPECT_EQ(a.GetSurfaceType(), SHIFT_SURFACE_EXTERNAL);
}

TEST_F(ExternalSurfaceTest, ComponentsByDimension) {
  for (const char *plugin : {"KprjTestWide.dll", "KprjTestNarrow.dll"}) {
    for (int dimension = 1; dimension <= 3; ++dimension) {
      SCOPED_TRACE(std::string(plugin) + " dimension " + std::to_string(dimension));
      const std::string name = "dim" + std::to_string(dimension);
      ExternalSurface s(T(plugin).c_str(), T(name).c_str());
      const Point2D p(0.1, 0.2);
      // The shift starts at 9 in each component, so the zeros expected below for components the
      // surface lacks must have been written by the call. With dimension 1, Y and Z go from 9 to
      // 0.
      Point3D shift(9, 9, 9);
      ASSERT_TRUE(s.GetShiftValueEx(p, shift));
      EXPECT_DOUBLE_EQ(shift.get_X(), Component(0, 0.1, 0.2));
      EXPECT_DOUBLE_EQ(shift.get_Y(), dimension >= 2 ? Component(1, 0.1, 0.2) : 0);
      EXPECT_DOUBLE_EQ(shift.get_Z(), dimension >= 3 ? Component(2, 0.1, 0.2) : 0);
      // The count is per component and not per point: one point through a three-dimensional
      // surface counts 3.
      EXPECT_EQ(s.getValidPointCount(), dimension) << "each given component enters the statistics";
      double value = 0;
      ASSERT_TRUE(s.GetShiftValue(p, value));
      // The single-value call gives component 0 whatever the dimension, here 100 + 1 + 0.2 =
      // 101.2.
      EXPECT_DOUBLE_EQ(value, Component(0, 0.1, 0.2));
      EXPECT_EQ(s.GetSurfaceDimension(), dimension);
    }
  }
}

TEST_F(ExternalSurfaceTest, NaNPointsAreInvalidOnlyWhenThePluginComputesFewerThanAll) {
  // The middle point is the one for which both surfaces below deliver NaN; its neighbours show
  // that the values around a hole stay in their places.
  Point2D points[] = {Point2D(0.1, 0.1), Point2D(0.2, -0.1), Point2D(0.3, 0.2)};
  // The plug-in's own count decides what a NaN means. "holes" reports 3 of 3 points computed, so
  // the NaN is a valid result and is passed on. "holes-short" reports 2 of 3, so the NaN marks the
  // point as invalid and its value becomes 0.
  struct Case {
    const char *surface;
    int32_t result;
    bool middleValid;
  } cases[] = {{"holes", 3, true}, {"holes-short", 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.surface);
    ExternalSurface s(T("KprjTestWide.dll").c_str(), T(c.surface).c_str());
    // Starting at 7 shows that the 0 expected for an invalid point is really written.
    double values[3] = {7, 7, 7};
    bool valid[3] = {false, false, false};
    EXPECT_EQ(s.GetShiftValues(3, points, values, valid), c.result);
    EXPECT_TRUE(valid[0]);
    EXPECT_TRUE(valid[2]);
    EXPECT_EQ(valid[1], c.middleValid);
    EXPECT_DOUBLE_EQ(values[2], Component(0, 0.3, 0.2));
    if (c.middleValid) {
      EXPECT_TRUE(std::isnan(values[1])) << "the NaN is passed on";
    } else {
      EXPECT_EQ(values[1], 0);
    }
    EXPECT_EQ(s.getInvalidPointCount(), c.middleValid ? 0 : 1);

    // The same rule through the three-component call and the narrow plug-in. These surfaces have
    // two components, so Y holds component 1, here 200 + 1 + 0.1 = 201.1, and Z stays 0.
    ExternalSurface e(T("KprjTestNarrow.dll").c_str(), T(c.surface).c_str());
    Point3D shifts[3];
    EXPECT_EQ(e.GetShiftValuesEx(3, points, shifts, valid), c.result);
    EXPECT_TRUE(valid[0] && valid[2]);
    EXPECT_EQ(valid[1], c.middleValid);
    EXPECT_DOUBLE_EQ(shifts[0].get_Y(), Component(1, 0.1, 0.1));
    EXPECT_EQ(shifts[0].get_Z(), 0);
    if (!c.middleValid) {
      EXPECT_TRUE(shifts[1].get_X() == 0 && shifts[1].get_Y() == 0 && shifts[1].get_Z() == 0);
      EXPECT_EQ(e.getInvalidPointCount(), 1);
    }

    // The statistics block shows only after an invalid point.
    LogRecorder log;
    // The recorder starts after the shift calls, so the text holds what was logged from here on
    // and not earlier output.
    s.PrintStatistics(T("holes").c_str());
    const std::string text = log.Joined();
    EXPECT_EQ(text.find("ExternalSurface Statistics for holes: ") != std::string::npos, !c.middleValid) << text;
  }
}

TEST_F(ExternalSurfaceTest, CopyMakesASecondPluginSurfaceInTheSameInstance) {
  ExternalSurface a(T("KprjTestWide.dll").c_str(), T("dim2").c_str());
  // This first use also creates the plug-in's surface, so the count taken next already includes
  // the one that belongs to a.
  ASSERT_EQ(a.GetSurfaceDimension(), 2);
  // Surfaces are requested by the .dll name but the file on disk ends in .so. The probe passes its
  // name straight to dlopen and so needs the real one. Later counts are relative to this value, so
  // surfaces left by other tests would not disturb them.
  const int before = LiveSurfaces("KprjTestWide.so");
  ASSERT_GE(before, 1);
  {
    ExternalSurface copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(copy.getInstance(), nullptr);
    EXPECT_EQ(LiveSurfaces("KprjTestWide.so"), before) << "the copy makes its surface on first use";
    double value;
    ASSERT_TRUE(copy.GetShiftValue(Point2D(0, 0), value));
    EXPECT_EQ(LiveSurfaces("KprjTestWide.so"), before + 1);
    EXPECT_EQ(copy.getInstance(), a.getInstance());

    ExternalSurface assigned(T("KprjTestWide.dll").c_str(), T("dim3").c_str());
    // The surface has to be used before the assignment, otherwise it would hold nothing that the
    // assignment could give back.
    ASSERT_EQ(assigned.GetSurfaceDimension(), 3);
    EXPECT_EQ(LiveSurfaces("KprjTestWide.so"), before + 2);
    assigned = a;
    EXPECT_EQ(LiveSurfaces("KprjTestWide.so"), before + 1) << "assignment gives back the surface held before";
    // The assigned object creates its new surface only with this call. The count runs: copy is
    // before + 1, this one before + 2, and the clone, once asked for its dimension, before + 3.
    EXPECT_EQ(assigned.GetSurfaceDimension(), 2);
    std::unique_ptr<OstraDatum::ShiftSurface> clone(a.Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetSurfaceDimension(), 2);
    EXPECT_EQ(LiveSurfaces("KprjTestWide.so"), before + 3);
  }
  // Leaving the block destroys the copy, the assigned object and the clone, and each gives back
  // its own plug-in surface; the one held by a remains.
  EXPECT_EQ(LiveSurfaces("KprjTestWide.so"), before);
}

TEST_F(ExternalSurfaceTest, EqualityComparesNamesIgnoringCaseAndTheFlag) {
  ExternalSurface a(T("KprjTestWide.dll").c_str(), T("dim1").c_str());
  ExternalSurface b(T("kprjtestwide.DLL").c_str(), T("DIM1").c_str());
  // Both names differ in case here, the plug-in's and the surface's, so neither comparison may be
  // case-sensitive.
  EXPECT_TRUE(a == b);
  b.setGridBasedOnFromDatum(false);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  ExternalSurface c(T("KprjTestWide.dll").c_str(), T("dim2").c_str());
  EXPECT_FALSE(a == c);
  // Surfaces without names are equal to each other but not to a named one.
  ExternalSurface empty, empty2;
  EXPECT_TRUE(empty == empty2);
  EXPECT_FALSE(empty == a);
}

TEST_F(ExternalSurfaceTest, UnusableSurfacesGiveNothingAndWarnOnce) {
  // Each case fails at a later stage: no file is found, the file lacks required entries, or the
  // plug-in loads but makes no surface of that name.
  struct Case {
    const char *plugin, *surface, *cause;
  } cases[] = {
      {"NoSuchPlugin.dll", "dim1", "Cannot resolve the shift surface DLL"},
      {"KprjTestIncomplete.dll", "dim1", "Not all required functions found"},
      {"KprjTestWide.dll", "no such surface", "no such surface: The plug-in made no surface of this name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    LogRecorder log;
    ExternalSurface s(T(c.plugin).c_str(), T(c.surface).c_str());
    EXPECT_EQ(s.GetSurfaceDimension(), 0);
    // A failed call leaves the caller's value alone, so 5 must survive. The valid flags further
    // down behave differently: they start true and must be set to false.
    double value = 5;
    EXPECT_FALSE(s.GetShiftValue(Point2D(0, 0), value));
    EXPECT_EQ(value, 5);
    Point2D points[2];
    Point3D shifts[2];
    bool valid[2] = {true, true};
    EXPECT_EQ(s.GetShiftValuesEx(2, points, shifts, valid), 0);
    EXPECT_FALSE(valid[0] || valid[1]);
    EXPECT_EQ(s.GetSurfaceDimension(), 0);
    ASSERT_NE(s.getDLLResolutionError(), nullptr);
    const std::string chain = ChainText(s.getDLLResolutionError());
    EXPECT_NE(chain.find(c.cause), std::string::npos) << chain;
    EXPECT_NE(chain.find("Cannot initialize the external shift surface"), std::string::npos) << chain;
    // A copy keeps the reason and that it was printed.
    ExternalSurface copy(s);
    EXPECT_EQ(copy.GetSurfaceDimension(), 0);
    ASSERT_NE(copy.getDLLResolutionError(), nullptr);
    const std::string text = log.Joined();
    // Counted after five calls on the surface and one on its copy, so a warning repeated by any of
    // them would raise the number.
    EXPECT_EQ(Count(text, kWarning), 1u) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
  }
  // The refused plug-in is not listed: a later surface tries again and is
  // refused again.
  ExternalSurface again(T("KprjTestIncomplete.dll").c_str(), T("dim1").c_str());
  LogRecorder log;
  // Construction loads nothing, so a recorder created after the surface still sees the warning,
  // which comes with this first use.
  EXPECT_EQ(again.GetSurfaceDimension(), 0);
  EXPECT_EQ(Count(log.Joined(), kWarning), 1u);
}

TEST_F(ExternalSurfaceTest, InstanceEntriesAndTextOfEitherWidth) {
  struct Case {
    const char *plugin;
    bool unicode, datumNames;
  } cases[] = {{"KprjTestWide.dll", true, true}, {"KprjTestNarrow.dll", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    ShiftSurfaceInstance instance(T(c.plugin).c_str());
    EXPECT_TRUE(instance.IsAllRequiredFunctionFound()) << "the datum-name entries are optional";
    EXPECT_EQ(instance.InstanceSupportsUnicode() != 0, c.unicode);
    EXPECT_EQ(instance.InstanceIsThreadSafe(), 1);
    EXPECT_EQ(Narrow(instance.getName()), c.plugin);

    KprjPlugULong count = 0;
    Ktxt_TChar **titles = nullptr;
    ASSERT_EQ(instance.InstanceTitleListGet(&count, &titles), 1);
    ASSERT_EQ(count, 6u);
    ASSERT_NE(titles, nullptr);
    EXPECT_EQ(Narrow(titles[0]), "dim1");
    // The bytes c3 bc are UTF-8 for ü, so the title shows whether text beyond ASCII survives from
    // a plug-in of either width. The letter after a hex escape must not itself be a hex digit, or
    // the escape would take it in.
    EXPECT_EQ(Narrow(titles[5]), "Z\xc3\xbcrich Ost");
    // The strings go first, because the list that holds their pointers is freed right after.
    for (KprjPlugULong i = 0; i < count; ++i) FreeBlock(instance, titles[i]);
    FreeBlock(instance, titles);

    void *surface = nullptr;
    // The surface is a bare handle with no owner object here, so the test itself must hand it to
    // ShiftSurfaceDestroy at the end.
    ASSERT_EQ(instance.ShiftSurfaceCreate(T("dim3").c_str(), &surface), 1);
    ASSERT_NE(surface, nullptr);
    KprjPlugLong dimension = 0;
    EXPECT_EQ(instance.ShiftSurfaceDimensionGet(surface, &dimension), 1);
    EXPECT_EQ(dimension, 3);
    double extent[4] = {};
    EXPECT_EQ(instance.ShiftSurfaceExtentGet(surface, &extent[0], &extent[1], &extent[2], &extent[3]), 1);
    EXPECT_EQ(extent[0], -180);
    EXPECT_EQ(extent[3], -90);
    Ktxt_TChar *from = nullptr, *to = nullptr;
    // The narrow plug-in has no datum-name entries: the call then returns 0 and the pointer keeps
    // its null.
    EXPECT_EQ(instance.ShiftSurfaceFromDatumNameGet(surface, &from), c.datumNames ? 1 : 0);
    EXPECT_EQ(instance.ShiftSurfaceToDatumNameGet(surface, &to), c.datumNames ? 1 : 0);
    if (c.datumNames) {
      ASSERT_TRUE(from && to);
      EXPECT_EQ(Narrow(from), "\xc3\x85lborg 1934");
      EXPECT_EQ(Narrow(to), "WGS 84");
      FreeBlock(instance, from);
      FreeBlock(instance, to);
    } else {
      EXPECT_EQ(from, nullptr);
      EXPECT_EQ(to, nullptr);
    }
    EXPECT_EQ(instance.ShiftSurfaceDestroy(surface), 1);
  }
}

TEST(ShiftSurfaceInstanceList, ItemsDeleteAndFindIgnoringCase) {
  ShiftSurfaceInstance a, b;
  OstraDatum::ShiftSurfaceInstanceList list;
  EXPECT_EQ(list.get_Count(), 0);
  EXPECT_EQ(list.Item(0), nullptr);
  list.Add(&a);
  list.Add(&b);
  EXPECT_EQ(list.get_Count(), 2);
  EXPECT_EQ(list.Item(1), &b);
  EXPECT_EQ(list.Item(-1), nullptr);
  EXPECT_EQ(list.Item(2), nullptr);
  // An index out of range is ignored. Deleting index 0 afterwards moves the later items down, so b
  // is found at 0.
  list.Delete(5);
  EXPECT_EQ(list.get_Count(), 2);
  list.Delete(0);
  EXPECT_EQ(list.Item(0), &b);
  // The list still holds b, which was created without a plug-in, so the search must cope with such
  // an item.
  EXPECT_EQ(list.FindByName(T("x.dll").c_str()), nullptr);
  EXPECT_EQ(list.FindByName(nullptr), nullptr);
  EXPECT_FALSE(a.IsAllRequiredFunctionFound());
  EXPECT_EQ(a.InstanceSupportsUnicode(), 0);
  void *surface = &a;
  EXPECT_EQ(a.ShiftSurfaceCreate(T("dim1").c_str(), &surface), 0) << "an absent entry is not called";

  // This test does not use the fixture, so it sets the search path itself before the instance
  // below is loaded.
  EnvGuard path("OSTRA_DATUMS_PATH", PluginFolder());
  ShiftSurfaceInstance loaded(T("KprjTestWide.dll").c_str());
  list.Add(&loaded);
  EXPECT_EQ(list.FindByName(T("kprjtestwide.DLL").c_str()), &loaded);
}

TEST(ExternalSurfaceLoading, OnlyFromAnAbsolutePathInAFolderNotEveryUserMayWrite) {
  namespace fs = std::filesystem;
  TempFolder dir("kprj-plugin");
  ASSERT_FALSE(dir.path().empty());
  const fs::path open = fs::path(dir.path()) / "open";
  const fs::path relative = fs::path(dir.path()) / "rel";
  fs::create_directories(open);
  fs::create_directories(relative);
  // The copies get names no other test uses. Instances are shared by plug-in name, so a name
  // already loaded could be answered without looking at the folder.
  fs::copy_file(fs::path(PluginFolder()) / "KprjTestWide.so", open / "KprjOpenFolder.so");
  fs::copy_file(fs::path(PluginFolder()) / "KprjTestWide.so", relative / "KprjRelativeFolder.so");
  // The mode is set explicitly because folders are created under the process umask, which normally
  // removes write access for others.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);

  {
    EnvGuard path("OSTRA_DATUMS_PATH", open.string());
    LogRecorder log;
    ExternalSurface s(T("KprjOpenFolder.dll").c_str(), T("dim1").c_str());
    EXPECT_EQ(s.GetSurfaceDimension(), 0);
    ASSERT_NE(s.getDLLResolutionError(), nullptr);
    const std::string chain = ChainText(s.getDLLResolutionError());
    EXPECT_NE(chain.find("not loaded from a folder that every user may write to"), std::string::npos) << chain;
  }
  {
    const fs::path cwd = fs::current_path();
    // From this directory "rel" really leads to the plug-in, so the refusal is due to the relative
    // path and not to a missing file.
    fs::current_path(dir.path());
    EnvGuard path("OSTRA_DATUMS_PATH", "rel");
    LogRecorder log;
    ExternalSurface s(T("KprjRelativeFolder.dll").c_str(), T("dim1").c_str());
    const int dimension = s.GetSurfaceDimension();
    // The directory is restored before any check, since a failing ASSERT returns at once and would
    // leave later tests in the wrong place.
    fs::current_path(cwd);
    EXPECT_EQ(dimension, 0);
    ASSERT_NE(s.getDLLResolutionError(), nullptr);
    const std::string chain = ChainText(s.getDLLResolutionError());
    EXPECT_NE(chain.find("only from an absolute path"), std::string::npos) << chain;
  }
  ::chmod(open.c_str(), 0700);
}

TEST(ExternalSurfaceThreads, SurfacesOfOnePluginInitialisedFromSeveralThreads) {
  namespace fs = std::filesystem;
  // A plug-in name never loaded before, so that the threads race to load it.
  static std::atomic<int> run{0};
  // The process id and the run counter keep the name new, even when the test is repeated within
  // one process.
  const std::string name = "KprjThreads" + std::to_string(::getpid()) + "x" + std::to_string(run++);
  TempFolder dir("kprj-threads");
  ASSERT_FALSE(dir.path().empty());
  fs::copy_file(fs::path(PluginFolder()) / "KprjTestWide.so", fs::path(dir.path()) / (name + ".so"));
  EnvGuard path("OSTRA_DATUMS_PATH", dir.path());

  constexpr int kThreads = 6;
  constexpr int kSurfaces = 20;
  std::atomic<int> ready{0};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  const KprjString dll = T(name + ".dll");
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while threads run; the
    // rest is shared by reference and lives until the joins.
    threads.emplace_back([&, t] {
      // Each thread reports in and then waits until all six have, so that their first loads
      // overlap as far as possible.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kSurfaces; ++i) {
        ExternalSurface s(dll.c_str(), T(i % 2 ? "dim2" : "dim3").c_str());
        const Point2D p(0.01 * t, 0.01 * i);
        Point3D shift;
        // Y is component 1, which both dim2 and dim3 deliver, so one formula checks either
        // surface. Threads only raise an atomic counter; the expectation is made once after the
        // joins, for 6 * 20 = 120 good results.
        if (s.GetShiftValueEx(p, shift) && shift.get_Y() == Component(1, 0.01 * t, 0.01 * i) &&
            s.GetSurfaceDimension() == (i % 2 ? 2 : 3))
          ++good;
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kSurfaces);
}
