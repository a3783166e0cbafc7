// Projection libraries: direct use of a library of the build's width, the
// bridge for the other width with every text converted and the library's
// reports absorbed, a library lacking an entry, and one instance per
// library with a handle per projection.
#include "external/kprj_external.h"
#include "xproj_test_support.h"

#include "kmsc.h"
#include "kstr.h"

#include <dlfcn.h>
#include <cmath>

namespace {

using namespace kprj_xproj_test;
using kprj_test::T;

// Passing RTLD_NOLOAD yields a handle just when the library is already in the process, so a null
// result means the code under test did not load it. The dlclose gives back the reference taken
// here, and the returned address stays usable as long as another reference keeps the library
// mapped.
template <class F>
F Hook(const std::string &library, const char *name) {
  void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void *address = ::dlsym(handle, name);
  ::dlclose(handle);
  return reinterpret_cast<F>(address);
}

// T returns a temporary that dies at the end of the statement, so the parameter record needs a
// duplicate of the text.
Ktxt_TChar *Dup(const std::string &utf8) { return kstr_Duplicate(T(utf8).c_str()); }

// A parameter record whose every text is set, with a grid shift surface.
void FillTexts(Params &p) {
  p.Spheroid("Sph\xc3\xa9roide");
  p.Datum("Datum \xc3\xa9t\xc3\xa9", KPRJ_DATUM_SURFACE);
  // The datum is reached through proSpheroid, so the Spheroid and Datum calls above must come
  // first.
  Kprj_Datum *d = p.p->proSpheroid->datum;
  kprj_CharStrCreate(T("grid.bin").c_str(), &d->gridname, nullptr);
  d->extraText = Dup("extra \xe2\x82\xac");
  auto *s = static_cast<Kprj_ShiftSurface *>(kmsc_HeapMalloc(sizeof(Kprj_ShiftSurface)));
  // The kind tells which member of the union u is in use; a grid surface therefore fills u.grid
  // and nothing else.
  s->kind = KPRJ_SURFACE_GRID;
  s->name = Dup("base \xc3\xa9");
  s->u.grid.resample = Dup("bilinear");
  s->u.grid.latGrid = Dup("lat.gsb");
  s->u.grid.lonGrid = Dup("lon.gsb");
  s->u.grid.gridBaseDatum = Dup("NAD83");
  d->shiftSurface = s;
}

// Gives the library the same values and texts as Native, so their results can be compared. The
// local p is gone when the record is returned, so the record must stand without it. The caller
// frees the record.
Kprj_MapProjection *StartLibrary(const std::string &name, ReportHolder &err, const std::string &proName = "ok") {
  Params p(KPRJ_INTERNAL, 17, Values());
  External(p, name);
  p.Name(proName);
  FillTexts(p);
  return kprj_ProjectionPre842Init(nullptr, p.p, &err);
}

// Valid just for a record started from a library, since the parameters are read as an ExternalDll
// whatever they hold.
kprj_external::ExternalDll *State(const Kprj_MapProjection *r) {
  return kprj_external::StateOf<kprj_external::ExternalDll>(r->parameters);
}

// The reference for the library's results: type 17 computed in the process, with no external name
// set.
Kprj_MapProjection *Native(ReportHolder &err) {
  Params p(KPRJ_INTERNAL, 17, Values());
  FillTexts(p);
  return kprj_ProjectionPre842Init(nullptr, p.p, &err);
}

class LibraryTest : public ::testing::Test {
 protected:
  FixtureFolder folder;
  // Members are built in declaration order, so the folder exists before its path is put in the
  // environment, and they are destroyed in reverse.
  EnvGuard enable{kFoldersVariable, folder.path()};
};

TEST_F(LibraryTest, EachWidthIsUsedDirectlyOrThroughTheBridge) {
  struct Case {
    const char *fixture;  // built file
    const char *name;     // projection name
    int width;            // bytes per character of the library's text
  };
  // The second row shows that the file may carry a "lib" prefix which the projection name leaves
  // out.
  const Case cases[] = {
      {"xlibWide.so", "xlibWide", 2},
      {"libxlibNarrow.so", "xlibNarrow", 1},
      {"xlibNoWidth.so", "xlibNoWidth", 1},
  };
  ReportHolder err;
  RecordKeeper native;
  native.r = Native(err);
  ASSERT_TRUE(native.r) << err.Joined();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = folder.Install(c.fixture, c.fixture);
    RecordKeeper record;
    record.r = StartLibrary(c.name, err);
    ASSERT_TRUE(record.r) << err.Joined();
    EXPECT_EQ(record.r->toLL, &kprj_DLLToLL);
    EXPECT_EQ(record.r->quit, &kprj_DLLQuit);
    // With two-byte text xlibWide is used directly and the other two go through the bridge; with
    // one-byte text it is the reverse. Either build therefore covers both routes.
    const bool direct = c.width == static_cast<int>(sizeof(Ktxt_TChar));
    EXPECT_EQ(State(record.r)->instance->module != nullptr, direct) << "a bridge has no module of its own";
    ASSERT_TRUE(Hook<int (*)()>(path, "fixture_Width"));
    EXPECT_EQ(Hook<int (*)()>(path, "fixture_Width")(), c.width);
    // Every text arrives in the library's width, with its count.
    EXPECT_EQ(std::string(Hook<const char *(*)()>(path, "fixture_Observed")()),
              std::string(c.name) +
                  "|ok|Sph\xc3\xa9roide|Datum \xc3\xa9t\xc3\xa9|grid.bin|extra \xe2\x82\xac|no file|base "
                  "\xc3\xa9|bilinear|lat.gsb|lon.gsb|(null)|NAD83");

    const std::vector<Kprj_Point> geog = GeographicPoints(5);
    std::vector<Kprj_Point> out(5), expected(5), back(5);
    // The library's function is called through the build's entry point, and the native record
    // supplies the expected values for the same five points.
    kprj_DLLFromLL(geog.data(), record.r->parameters, out.data(), 5, &err);
    ASSERT_FALSE(err) << err.Joined();
    native.r->fromLL(geog.data(), native.r->parameters, expected.data(), 5, &err);
    kprj_DLLToLL(out.data(), record.r->parameters, back.data(), 5, &err);
    ASSERT_FALSE(err) << err.Joined();
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(out[i].x, expected[i].x, 1e-6);
      EXPECT_NEAR(out[i].y, expected[i].y, 1e-6);
      EXPECT_NEAR(back[i].x, geog[i].x, 1e-12);
    }
    // The library's reports reach the caller in the build's text.
    Kprj_Point refused{999, 0};
    // The first coordinate, 999, is what makes the fixture refuse the point. Comparing the full
    // list of lines also proves that no further report is wrapped around the library's own.
    kprj_DLLFromLL(&refused, record.r->parameters, out.data(), 1, &err);
    EXPECT_EQ(err.Lines(), std::vector<std::string>{"fixtureConvert 42 point refused (\xc3\xa9)"});
    RecordKeeper failing;
    failing.r = StartLibrary(c.name, err, "fail");
    EXPECT_FALSE(failing.r);
    const std::string chain = err.Joined();
    EXPECT_NE(chain.find("initializeDLL 1235 ProjectionInstanceInit failed\n"), std::string::npos) << chain;
    // Both library reports are searched for as one string, which fixes their order and shows that
    // nothing comes between them.
    EXPECT_NE(chain.find("fixtureInit 31 the projection is refused (\xc3\xa9)\nfixtureCheck 7 zone unknown\n"),
              std::string::npos)
        << chain;
  }
}

// The missing entry is found while the instance is created, and the chain must hold both that
// cause and the report of the failed start above it.
TEST_F(LibraryTest, ALibraryLackingAnEntryIsIgnored) {
  const std::string path = folder.Install("xlibNoQuit.so", "xlibNoQuit.so");
  ReportHolder err;
  EXPECT_FALSE(StartLibrary("xlibNoQuit", err));
  EXPECT_NE(err.Joined().find("ProjectionInstance::ProjectionInstanceCreate 171 kprj_XProjectionQuit missing from " +
                              path + ":  DLL ignored"),
            std::string::npos)
      << err.Joined();
  EXPECT_NE(err.Joined().find("kprj_ExternalInit 318 Initialization of projection " + path + " failed"),
            std::string::npos);
}

TEST_F(LibraryTest, OneInstancePerLibraryAndAHandlePerProjection) {
  const std::string path = folder.Install("xlibWide.so", "xlibWide.so");
  ReportHolder err;
  RecordKeeper a, b, copy;
  a.r = StartLibrary("xlibWide", err);
  b.r = StartLibrary("xlibWide", err);
  ASSERT_TRUE(a.r && b.r) << err.Joined();
  EXPECT_EQ(State(a.r)->instance, State(b.r)->instance);
  // Opening the same path again must give the instance already in use, not a second one.
  EXPECT_EQ(State(a.r)->instance, ProjectionInstanceOpen(T(path).c_str(), &err));
  EXPECT_NE(State(a.r)->handle, State(b.r)->handle);
  const auto live = Hook<int (*)()>(path, "fixture_Live");
  ASSERT_TRUE(live);
  // The count follows projections and not records: two starts give 2, the copy shares a's state
  // and leaves it at 2, freeing a changes nothing, freeing the copy gives 1, and freeing b gives
  // 0.
  EXPECT_EQ(live(), 2);
  copy.r = kprj_ProjectionPre842Copy(a.r, &err);
  ASSERT_TRUE(copy.r) << err.Joined();
  EXPECT_EQ(State(copy.r), State(a.r));
  kprj_ProjectionPre842Free(&a.r);
  EXPECT_EQ(live(), 2) << "the copy keeps the projection";
  kprj_ProjectionPre842Free(&copy.r);
  EXPECT_EQ(live(), 1);
  kprj_ProjectionPre842Free(&b.r);
  // This calls into the library after its last projection has ended, so it relies on the library
  // still being mapped.
  EXPECT_EQ(live(), 0);
  int target = 0;
  // The address of a plain int is no library state. The call must report that and hand back the
  // target it was given.
  EXPECT_EQ(kprj_DLLCopyParameters(&target, &target, &err), &target);
  EXPECT_EQ(err.Lines().at(0), "kprj_DLLCopyParameters 1466 Bad interface alert; fix kprj");
}

}  // namespace
