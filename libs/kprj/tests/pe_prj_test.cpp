// PRJ files and strings: reading the engine string of a file, native
// parameters and compound objects from files and to files, and files of
// predefined codes.
#include "pe_coordsys_test_support.h"

#include "kprj/kprj_peprj.h"
#include "kprj/kprj_pestrings.h"

#include "kfio_seam.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace pe_coordsys_test;
using kprj_projection_test::Object;
using kprj_projection_test::TextKeeper;

namespace {

// Runs during static initialisation, so the environment is registered before the tests start.
// googletest takes ownership of the object and deletes it itself; the constant exists only so that
// the call can stand at namespace scope.
const ::testing::Environment *const g_database = ::testing::AddGlobalTestEnvironment(new CodeTableDatabase);

// Owns one Kprj_MapInfo for a scope. Hand out p, not copies of the struct: a copy would hold the
// same pointer and free it a second time.
struct MapInfo {
  Kprj_MapInfo *p = kprj_MapInfoCreate(nullptr);
  ~MapInfo() { kprj_MapInfoFree(&p); }
  // A text that was not set reads as "", so a check on it fails with a message instead of
  // following a null pointer.
  std::string Units() const { return p->units.data ? Narrow(p->units.data) : ""; }
  std::string Name() const { return p->proName.data ? Narrow(p->proName.data) : ""; }
};

// Counts direct entries of every kind without descending into subfolders, so a temporary file left
// beside the PRJ files raises the number.
size_t Entries(const std::string &folder) {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator(folder)) (void)e, ++n;
  return n;
}

TEST(PEPrj, StringsOfFilesByTheReadingRules) {
  TempFolder folder("kprj-prj");
  // 29 bytes over the cap of 3,071, so the cap case below shows a cut and not merely a full read.
  const std::string long3100(3100, 'x');
  struct Case {
    const char *what;
    std::string bytes, want;  // want "<null>": no string
  };
  // Line ends vanish without a blank in their place. The NUL case needs the explicit length 4,
  // because a plain literal would end at "AB". The 0xFF literal is split because a hex escape
  // takes in all hex digits that follow, and C and D are such digits.
  const std::vector<Case> cases = {
      {"one line", "GEOGCS[\"a\"]", "GEOGCS[\"a\"]"},
      {"split over CRLF lines", "GEOGCS[\r\n\"a\",\r\nX]\r\n", "GEOGCS[\"a\",X]"},
      {"NUL bytes dropped", std::string("AB\0C", 4), "ABC"},
      {"trailing blanks cut", "GEOGCS[\"a\"]   \n  ", "GEOGCS[\"a\"]"},
      {"blanks and line ends only", "   \r\n  \n", "<null>"},
      {"empty", "", "<null>"},
      {"the 3,071-byte cap", long3100, std::string(3071, 'x')},
      {"a byte 0xFF ends the read",
       "AB\xff"
       "CD",
       "AB"},
      {"UTF-8 text", "GEOGCS[\"\xc3\xa9t\xc3\xa9\"]", "GEOGCS[\"\xc3\xa9t\xc3\xa9\"]"},
  };
  // Each case overwrites the same a.prj but gets its own err and text, so no result carries over.
  // Input that holds nothing but blanks gives no string and also no error.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.Write("a.prj", c.bytes);
    ReportHolder err;
    TextKeeper text;
    kprj_PEPrjStringGet(T(path).c_str(), &text.t, &err);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(text.Get(), c.want);
  }
  ReportHolder err;
  TextKeeper text;
  // A folder is reported like a missing file, and text stays null.
  kprj_PEPrjStringGet(T(folder.path()).c_str(), &text.t, &err);
  EXPECT_NE(err.Joined().find("3847 PRJ file does not exist"), std::string::npos) << err.Joined();
  EXPECT_EQ(text.t, nullptr);
  kprj_PEPrjStringGet(T(folder.path() + "/missing.prj").c_str(), &text.t, &err);
  EXPECT_NE(err.Joined().find("3847 PRJ file does not exist"), std::string::npos) << err.Joined();
  // The path is again the folder, yet the missing destination is what must be reported.
  kprj_PEPrjStringGet(T(folder.path()).c_str(), nullptr, &err);
  EXPECT_NE(err.Joined().find("3838 Invalid location to return the PRJ String"), std::string::npos) << err.Joined();
}

// The steps build on each other: p, written.prj and its contents in text serve as the reference
// for the failing writes further down, so keep their order.
TEST(PEPrj, ReadWriteAndFailuresThatKeepTheOldFile) {
  TempFolder folder("kprj-prj");
  ReportHolder err;
  MapInfo info;
  const std::string utm = folder.Write("utm.prj", Predefined(32632));
  Kprj_ProParameters *p = kprj_PEPrjRead(T(utm).c_str(), info.p, &err);
  ASSERT_NE(p, nullptr) << err.Joined();
  EXPECT_EQ(p->proNumber, 1);
  EXPECT_EQ(p->proZone, 32);
  EXPECT_EQ(info.Units(), "meters");
  EXPECT_EQ(info.Name(), Str(p->proName.data));

  // Written, read back: equal parameters.
  const std::string written = folder.path() + "/written.prj";
  kprj_PEPrjWrite(T(written).c_str(), p, info.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  const std::string text = folder.Read("written.prj");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The text must match the predefined string exactly, not just describe an equal system.
  EXPECT_EQ(text, Predefined(32632));
  MapInfo again;
  Kprj_ProParameters *back = kprj_PEPrjRead(T(written).c_str(), again.p, &err);
  ASSERT_NE(back, nullptr) << err.Joined();
  EXPECT_EQ(again.Units(), "meters");
  EXPECT_EQ(kprj_ProParametersEqual(p, back, &err), 1);
  kprj_ProParametersFree(&back);
  // The two are utm.prj and written.prj; a successful write leaves nothing else.
  EXPECT_EQ(Entries(folder.path()), 2u);

  // A record without an engine form: the old file stays, none is made.
  kprj_projection_test::Params anchored(KPRJ_INTERNAL, 53, kprj_projection_test::Anchor(10, 50, 100, 0.1));
  anchored.Spheroid("WGS 84").Datum("WGS 84");
  kprj_PEPrjWrite(T(written).c_str(), anchored.p, info.p, &err);
  // Compared as a whole, so the spelling here has to follow the library's message letter by
  // letter.
  EXPECT_EQ(err.Root(), "kprj_PEPrjWrite 4035 Faled to translate ostra map projection to PE coordsys.");
  EXPECT_EQ(folder.Read("written.prj"), text);
  // Same failure with no old file present: the target must not appear, not even empty.
  kprj_PEPrjWrite(T(folder.path() + "/new.prj").c_str(), anchored.p, info.p, &err);
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/new.prj"));

  // A write that fails in the file layer: the old file byte for byte.
  Kfio_SystemCalls saved, failing;
  kfio_SystemCallsGet(&saved);
  // Starts from a copy of the real calls, so only pwrite fails and opening, closing and removing
  // files still work.
  failing = saved;
  failing.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  kfio_SystemCallsSet(&failing);
  kprj_PEPrjWrite(T(written).c_str(), p, info.p, &err);
  // Put back before any check, since a check that left the test early would leave the failing
  // pwrite in place for later writes.
  kfio_SystemCallsSet(&saved);
  EXPECT_TRUE(err);
  EXPECT_EQ(err.get() ? err.get()->number : 0, 4055) << err.Joined();
  EXPECT_EQ(folder.Read("written.prj"), text);
  EXPECT_EQ(Entries(folder.path()), 2u) << "a temporary file was left behind";
  // Freed only here because the failing write above still needed it.
  kprj_ProParametersFree(&p);

  // Off Greenwich: no native form.
  const std::string paris = folder.Write("paris.prj", Predefined(27572));
  EXPECT_EQ(kprj_PEPrjRead(T(paris).c_str(), info.p, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_PEPrjRead 3960 Failed to translate PE coordsys to Ostra map projection.");
  const std::string junk = folder.Write("junk.prj", "PROJCS[nonsense");
  EXPECT_EQ(kprj_PEPrjRead(T(junk).c_str(), info.p, &err), nullptr);
  // The whole joined text is compared, so the report of the read before must be gone from the
  // reused err.
  EXPECT_EQ(err.Joined(), "kprj_PEPrjRead 3946 Fail to convert string to coordsys obj.\n");
  EXPECT_EQ(kprj_PEPrjRead(T(folder.path() + "/none.prj").c_str(), info.p, &err), nullptr);
  // Falls back to 0 when there is no report, which fails the check instead of crashing.
  EXPECT_EQ(err.get() ? err.get()->number : 0, 3939);
}

TEST(PEPrj, FilesAndStringsOfPredefinedCodes) {
  TempFolder folder("kprj-prj");
  PrintedReports printed;
  const std::string g = folder.path() + "/g.prj", p = folder.path() + "/p.prj", none = folder.path() + "/n.prj";
  EXPECT_EQ(kprj_CreatePEPrjFromEPSGCode(T(g).c_str(), 4326), 1);
  EXPECT_EQ(folder.Read("g.prj"), Predefined(4326));
  // rfind with position 0 can match only at the start, so this is a "begins with" test.
  EXPECT_EQ(folder.Read("g.prj").rfind("GEOGCS[", 0), 0u);
  EXPECT_EQ(kprj_CreatePEPrjFromEPSGCode(T(p).c_str(), 32632), 1);
  EXPECT_EQ(folder.Read("p.prj"), Predefined(32632));
  EXPECT_EQ(kprj_CreatePEPrjFromEPSGCode(T(none).c_str(), 1), 0);
  EXPECT_FALSE(std::filesystem::exists(none));
  // Only g.prj and p.prj; the refused code 1 added nothing.
  EXPECT_EQ(Entries(folder.path()), 2u);

  KprjText text;
  EXPECT_TRUE(ostra::kprj::CreatePEStringFromEPSGCode(text, 32632));
  EXPECT_EQ(Str(text), Predefined(32632));
  // Reuses text on purpose: the second string must replace the first, not be appended to it.
  EXPECT_TRUE(ostra::kprj::CreatePEStringFromEPSGCode(text, 4267));
  EXPECT_EQ(Str(text), Predefined(4267));
  EXPECT_FALSE(ostra::kprj::CreatePEStringFromEPSGCode(text, 1));
}

TEST(PEPrj, CompoundFilesBothWays) {
  TempFolder folder("kprj-prj");
  PrintedReports printed;
  const Kawp_Word h = FromText(Predefined(32632));
  // The Direction of -1.0 is what makes the elevation type below come out as depth.
  const Kawp_Word v = kawp_PE_pe_vertcs_from_string(
      T("VERTCS[\"Test_Vertical\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
        "PARAMETER[\"Vertical_Shift\",0.0],PARAMETER[\"Direction\",-1.0],UNIT[\"Meter\",1.0]]")
          .c_str());
  Engine compound(kawp_PE_pe_hvcoordsys_new(h, v));
  ASSERT_NE(compound.w, 0);
  const std::string path = folder.Write("c.prj", compound.Text());
  KerrException frame(__FILE__, "CompoundFilesBothWays");
  LegacyHelperTemplate<Kprj_MapProjectionEx> projection;
  LegacyHelperTemplate<Kprj_ElevationInfo> info;
  KprjText units;
  kprj_PEPrjReadEx(T(path).c_str(), projection, info, units, frame);
  // The calls report into frame, which converts to a null report pointer while nothing has failed.
  // ASSERT is needed because the lines below dereference info.
  ASSERT_EQ(static_cast<Kerr_ErrorReport *>(frame), nullptr);
  ASSERT_TRUE(projection);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);
  EXPECT_EQ(Str(units), "meters");

  const std::string out = folder.path() + "/out.prj";
  kprj_PEPrjWriteEx(T(out).c_str(), projection, KTXT_T("meters"), info, frame);
  ASSERT_EQ(static_cast<Kerr_ErrorReport *>(frame), nullptr);
  // Fresh holders, so the comparison sets the reread file against the first read and not against
  // itself.
  LegacyHelperTemplate<Kprj_MapProjectionEx> projection2;
  LegacyHelperTemplate<Kprj_ElevationInfo> info2;
  KprjText units2;
  kprj_PEPrjReadEx(T(out).c_str(), projection2, info2, units2, frame);
  ASSERT_EQ(static_cast<Kerr_ErrorReport *>(frame), nullptr);
  ASSERT_TRUE(projection2 && info2);
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(kprj_MapProjectionEqual(projection, projection2, &err), 1);
  EXPECT_EQ(info2->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);

  // A file with a plain (not compound) system: the stand-in reads it as a
  // compound system without a vertical part.
  const std::string plain = folder.Write("plain.prj", Predefined(32632));
  // Starts empty, unlike info2, so finding it empty afterwards shows that the plain file yielded
  // no elevation info.
  LegacyHelperTemplate<Kprj_ElevationInfo> none;
  kprj_PEPrjReadEx(T(plain).c_str(), projection2, none, units2, frame);
  ASSERT_EQ(static_cast<Kerr_ErrorReport *>(frame), nullptr);
  EXPECT_FALSE(none);
  // Bad arguments report into the caller's frame.
  LegacyHelperTemplate<Kprj_MapProjectionEx> empty;
  kprj_PEPrjWriteEx(T(out).c_str(), empty, KTXT_T("meters"), info, frame);
  EXPECT_NE(static_cast<Kerr_ErrorReport *>(frame), nullptr);
  // Drops the expected report, so that frame goes out of scope empty.
  frame.Clear();
}

// PROJ's files of EPSG systems over the shipped tables: pe_prj_files_test.cpp.

// Writing then reading gives equal projections, for a set of natives.
TEST(PEPrj, WrittenThenReadGivesEqualProjections) {
  TempFolder folder("kprj-prj");
  PrintedReports printed;
  struct Case {
    const char *what;
    int32_t number, zone;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"UTM", 1, 33, {0, 0, 0, 1}},
      {"Lambert", 4, 0, {0, 0, 33 * kDeg, 45 * kDeg, -97 * kDeg, 40 * kDeg, 100, 200}},
      {"transverse Mercator", 9, 0, {0, 0, 0.9999, 0, 10 * kDeg, 5 * kDeg, 100000, 200000}},
      {"geographic", 0, 0, {}},
  };
  // Every case writes the same w.prj anew. A failed ASSERT leaves the whole test, so later cases
  // then do not run.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> values = c.values;
    // Pads with zeros to 15 values: Lambert lists 8 and gets 7 more, geographic lists none and
    // gets all 15.
    values.resize(15, 0.0);
    kprj_projection_test::Params params(KPRJ_INTERNAL, c.number, values);
    params.Spheroid("WGS 84").Datum("WGS 84").Zone(c.zone);
    MapInfo info;
    // Units travel in the map info, not in the parameters, so they are set before the write: "dd"
    // for number 0, "meters" for the others.
    kprj_CharStrCreate(c.number ? KTXT_T("meters") : KTXT_T("dd"), &info.p->units, nullptr);
    ReportHolder err;
    const std::string path = folder.path() + "/w.prj";
    kprj_PEPrjWrite(T(path).c_str(), params.p, info.p, &err);
    ASSERT_FALSE(err) << err.Joined();
    MapInfo back;
    Kprj_ProParameters *p = kprj_PEPrjRead(T(path).c_str(), back.p, &err);
    ASSERT_NE(p, nullptr) << err.Joined();
    Object a(kprj_ProjectionInit(nullptr, params.p, &err)), b(kprj_ProjectionInit(nullptr, p, &err));
    // Freed before the ASSERT so that a failure there does not leak it. The comparison below
    // therefore relies on b not reaching back into p.
    kprj_ProParametersFree(&p);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(kprj_MapProjectionEqual(a, b, &err), 1) << folder.Read("w.prj");
  }
}

}  // namespace
