// Projection and datum nodes of HFA files: both writer and reader pairs,
// rewriting in place, the State Plane rules, the sibling flag and the
// reports of bad files and bad set-ups.
#include "kprj/kprj_hfa.h"
#include "kprj/kprj_init.h"
#include "kprj_projection_test_support.h"

#include "kstr.h"
#include "test_support.h"

#include <functional>

using namespace kprj_projection_test;
using basalt_test::EnvGuard;
using basalt_test::TempFolder;

namespace {

// Null data and a count of zero or less both read as an empty string, so a name that was never set
// compares equal to an empty one.
std::string Text(const Kprj_CharStr &cs) { return cs.data && cs.count > 0 ? Narrow(cs.data) : std::string(); }

// Puts the test's own folder ahead of whatever the variable already lists, so the tables named
// there stay on the path. An unset variable gives just the folder and a trailing separator,
// because appending a null pointer to a std::string is undefined.
std::string SearchPath(const TempFolder &folder) {
  const char *tables = std::getenv("OSTRA_DATUMS_PATH");
  return folder.path() + std::string(";") + (tables ? tables : "");
}

// Owns one record and frees it on leaving scope. The deleted copy constructor also rules out an
// implicit move, so Read can return a holder by value only because C++17 builds it directly in the
// caller's variable.
struct ParamsHolder {
  Kprj_ProParameters *p = nullptr;
  ParamsHolder() = default;
  explicit ParamsHolder(Kprj_ProParameters *q) : p(q) {}
  ParamsHolder(const ParamsHolder &) = delete;
  ~ParamsHolder() { kprj_ProParametersFree(&p); }
};

class HfaProjectionTest : public ::testing::Test {
 protected:
  // The initialiser of m_datums reads m_folder, which works because members are built in
  // declaration order and m_folder is declared first. Moving m_datums above it would read a folder
  // that does not exist yet.
  HfaProjectionTest() : m_folder("kprj-hfa"), m_datums("OSTRA_DATUMS_PATH", SearchPath(m_folder).c_str()) {
    // The contents are plain text and not a grid. The "grid" case names this file, and reading
    // that case back must leave gridFile null.
    m_folder.Write("conus.las", "grid A bytes");
    m_name = T(m_folder.path() + "/p.img");
    ReportHolder err;
    f = khfa_FileCreate(m_name.c_str(), kint_GetInit(), &err);
    // ASSERT_NE returns from the enclosing function, which a constructor does not allow, so a
    // failed create is only recorded here and the body goes on.
    EXPECT_NE(f, nullptr) << err.Joined();
    AddNode(":", "layer");
    AddNode(":", "other");
  }
  // This body runs before any member is destroyed, so the file is closed while the folder object
  // still exists. f is null here if Reopen closed the file but could not open it again.
  ~HfaProjectionTest() override {
    if (f) khfa_FileClose(f, nullptr);
  }
  // The write has no parent argument: it adds the child under the current entry, so the seek must
  // come first. A failed assertion returns from this helper only and the caller carries on.
  void AddNode(const char *parent, const char *name) {
    ReportHolder err;
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, T(parent).c_str(), &err), nullptr) << err.Joined();
    ASSERT_NE(khfa_EntryWrite(f, KHFA_WRITE_LAST_CHILD, T(name).c_str(), KTXT_T("Eimg_Layer"), &err), nullptr)
        << err.Joined();
  }
  // Closes and reopens the file, so that what a test reads next comes from the stored file and not
  // from state held by the old handle. The handle in f is replaced, so neither it nor anything
  // obtained from it may be kept across this call. The mode allows writing, since later cases
  // write again.
  void Reopen() {
    ASSERT_EQ(khfa_FileClose(f, nullptr), 0);
    ReportHolder err;
    f = khfa_FileOpen(m_name.c_str(), KTXT_T("r+b"), kint_GetInit(), &err);
    ASSERT_NE(f, nullptr) << err.Joined();
  }
  // Gives -1 when no list comes back, so a failed listing cannot pass for an expected count of
  // zero. The listing reaches below direct children: Kprj_Datum is counted from ":layer" although
  // it sits under ":layer:Projection".
  int Count(const char *path, const char *type) {
    _kstr_StringList *list = khfa_ObjectList(f, T(path).c_str(), nullptr, T(type).c_str(), nullptr);
    const int n = list ? list->count : -1;
    kstr_StringListDelete(list, nullptr);
    return n;
  }
  // With sibling 0 the projection is looked for below the owner, with 1 beside it. A failed read
  // gives a holder whose p is null, so callers must check p before using it.
  ParamsHolder Read(const char *owner, int32_t sibling, ReportHolder &err) {
    return ParamsHolder(kprj_ProParametersRead(f, owner ? T(owner).c_str() : nullptr, nullptr, sibling, &err));
  }

  TempFolder m_folder;
  EnvGuard m_datums;
  KprjString m_name;
  Khfa_File *f = nullptr;
  PrintedReports printed;
};

// One projection set-up and the number of Kprj_Datum nodes expected after writing it twice. A null
// datum function means that the spheroid has no datum record at all, which differs from one left
// undefined.
struct DatumCase {
  const char *label;
  int32_t proType, number;
  std::vector<double> values;
  const char *spheroid;
  std::function<void(Kprj_Datum *)> datum;
  int datumNodes;
};

// Sets only the name and type. Shift values and grid name stay as they were, so each case adds its
// own.
void SetDatum(Kprj_Datum *d, const char *name, int32_t type) {
  kprj_CharStrCreate(T(name).c_str(), &d->datumname, nullptr);
  d->type = type;
}

const DatumCase kDatumCases[] = {
    {"parametric",
     KPRJ_INTERNAL,
     5,
     {0, 0, 0, 0, 0.2, 0.3, 100, 200},
     "WGS 84",
     [](Kprj_Datum *d) {
       // Seven shift values, 0.5 to 6.5, are given together with a grid name that a parametric
       // datum has no use for. The test expects the writer to drop that name.
       SetDatum(d, "Shifted", KPRJ_DATUM_PARAMETRIC);
       kprj_DblArrayCreate(7, &d->params, nullptr);
       for (int i = 0; i < 7; ++i) d->params.data[i] = i + 0.5;
       kprj_CharStrCreate(KTXT_T("unused.las"), &d->gridname, nullptr);
     },
     1},
    {"grid",
     KPRJ_INTERNAL,
     3,
     {0, 0, 0.5, 0.5, 0, 0.4, 0, 0},
     "Clarke 1866",
     [](Kprj_Datum *d) {
       // The opposite mix: a grid datum that also carries seven values, which the writer is
       // expected to empty while the grid name survives.
       SetDatum(d, "NAD27", KPRJ_DATUM_GRID);
       kprj_CharStrCreate(KTXT_T("conus.las"), &d->gridname, nullptr);
       kprj_DblArrayCreate(7, &d->params, nullptr);
     },
     1},
    {"surface",
     KPRJ_INTERNAL,
     0,
     {},
     "GRS 1980",
     [](Kprj_Datum *d) { SetDatum(d, "Surface Datum", KPRJ_DATUM_SURFACE); },
     1},
    {"undefined", KPRJ_INTERNAL, 18, {0, 0, 0, 0, 0.1, 0, 0, 0}, "Sphere", [](Kprj_Datum *) {}, 1},
    {"external with datum",
     KPRJ_EXTERNAL,
     0,
     {1, 2, 3},
     "WGS 84",
     [](Kprj_Datum *d) { SetDatum(d, "WGS 84", KPRJ_DATUM_PARAMETRIC); },
     1},
    {"external without datum", KPRJ_EXTERNAL, 0, {1, 2, 3}, "WGS 84", nullptr, 0},
};

// Overloads the Build of the support header, and the argument types pick between them. The
// spheroid is looked up by name because Params has set only the WGS 84 axes, and the test compares
// both name and axis with what is read back.
void Build(const DatumCase &c, Params &p) {
  p.p->proType = c.proType;
  p.Name(std::string("proj ") + c.label);
  if (c.proType == KPRJ_EXTERNAL) p.ExeName("outside-program");
  kprj_SpheroidByName(nullptr, T(c.spheroid).c_str(), p.p->proSpheroid, nullptr);
  // A case without a datum function frees the datum instead, so the writer meets a null pointer
  // there.
  if (c.datum) c.datum(p.p->proSpheroid->datum);
  else kprj_DatumFree(&p.p->proSpheroid->datum);
}

}  // namespace

// Each case is written twice, reopened and compared with the record in memory. One node after two
// writes shows that the second write replaced the first.
TEST_F(HfaProjectionTest, WrittenTwiceReadsBackWithOneNodeEach) {
  for (const DatumCase &c : kDatumCases) {
    SCOPED_TRACE(c.label);
    ReportHolder err;
    // Removes the node left by the previous case, so the first write below has to create one. For
    // the first case there is nothing to delete.
    khfa_ObjectDelete(f, KTXT_T(":layer"), KTXT_T("Kprj_ProParameters"), KHFA_SEEK_CHILD_TYPE, &err);
    Params p(KPRJ_INTERNAL, c.number, c.values);
    Build(c, p);
    kprj_ProParametersWrite(f, KTXT_T(":layer"), p.p, &err);
    ASSERT_FALSE(err) << err.Joined();
    // The second write changes a value, which must be the one read back.
    if (p.p->proParams.count > 0) p.p->proParams.data[0] += 1;
    kprj_ProParametersWrite(f, KTXT_T(":layer"), p.p, &err);
    ASSERT_FALSE(err) << err.Joined();
    // These checks look at the caller's own record, not at the file: writing trims the part that
    // the datum type does not use. The comparisons after reading therefore run against the trimmed
    // record.
    if (const Kprj_Datum *d = p.p->proSpheroid->datum) {
      if (d->type == KPRJ_DATUM_PARAMETRIC) {
        EXPECT_EQ(d->gridname.count, 0);
      }
      if (d->type == KPRJ_DATUM_GRID) {
        EXPECT_EQ(d->params.count, 0);
      }
    }
    EXPECT_EQ(Count(":layer", "Kprj_ProParameters"), 1);
    EXPECT_EQ(Count(":layer", "Kprj_Datum"), c.datumNodes);
    Reopen();
    ParamsHolder back = Read(":layer", 0, err);
    ASSERT_NE(back.p, nullptr) << err.Joined();
    EXPECT_EQ(back.p->proType, c.proType);
    EXPECT_EQ(back.p->proNumber, c.number);
    EXPECT_EQ(kprj_DblArraysEqual(&back.p->proParams, &p.p->proParams, nullptr), 1);
    EXPECT_EQ(Text(back.p->proName), Text(p.p->proName));
    EXPECT_EQ(Text(back.p->proExeName), Text(p.p->proExeName));
    EXPECT_EQ(Text(back.p->proSpheroid->sphereName), c.spheroid);
    EXPECT_DOUBLE_EQ(back.p->proSpheroid->a, p.p->proSpheroid->a);
    const Kprj_Datum *d = back.p->proSpheroid->datum;
    ASSERT_NE(d, nullptr);
    // The reader supplies a datum named "Undefined" even when no node was stored. The loop moves
    // on here because the written record has no datum to compare with.
    if (!c.datum) {
      EXPECT_EQ(Text(d->datumname), "Undefined");
      continue;
    }
    const Kprj_Datum *w = p.p->proSpheroid->datum;
    EXPECT_EQ(Text(d->datumname), Text(w->datumname));
    EXPECT_EQ(d->type, w->type);
    EXPECT_EQ(kprj_DblArraysEqual(&d->params, &w->params, nullptr), 1);
    EXPECT_EQ(Text(d->gridname), Text(w->gridname));
    // Reading keeps the grid name but opens no grid, whatever the datum type. A shift surface is
    // present for the surface type and for no other.
    EXPECT_EQ(d->gridFile, nullptr);
    EXPECT_EQ(d->shiftSurface != nullptr, d->type == KPRJ_DATUM_SURFACE);
  }
}

// Unlike kprj_ProParametersWrite, this writer does not look for an existing node: two calls leave
// two projection nodes, each with a datum of its own.
TEST_F(HfaProjectionTest, SimpleWriterAlwaysAddsNodes) {
  Params p(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  p.Datum("WGS 84");
  ReportHolder err;
  kprj_ProParametersWriteSimple(f, KTXT_T(":layer"), p.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  kprj_ProParametersWriteSimple(f, KTXT_T(":layer"), p.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Count(":layer", "Kprj_ProParameters"), 2);
  EXPECT_EQ(Count(":layer", "Kprj_Datum"), 2);
  // An external projection gets no Datum node, whatever its spheroid holds.
  Params e(KPRJ_EXTERNAL, 0, {1});
  e.Datum("WGS 84");
  kprj_ProParametersWriteSimple(f, KTXT_T(":other"), e.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Count(":other", "Kprj_ProParameters"), 1);
  EXPECT_EQ(Count(":other", "Kprj_Datum"), 0);
}

TEST_F(HfaProjectionTest, SimpleReaderReadsAtTheFilePosition) {
  Params p(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  p.Datum("Shifted");
  ReportHolder err;
  kprj_ProParametersWriteSimple(f, KTXT_T(":other"), p.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  Reopen();
  // Reading the layer's own entry leaves the file at the entry written
  // right after it: the Projection node.
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":other"), &err), nullptr);
  // No path is passed, so the result depends entirely on the seek just before it.
  ParamsHolder back(kprj_ProParametersReadSimple(f, nullptr, &err));
  ASSERT_NE(back.p, nullptr) << err.Joined();
  EXPECT_EQ(back.p->proNumber, 5);
  EXPECT_EQ(Text(back.p->proSpheroid->datum->datumname), "Shifted");
  // An entry of another type is refused and the current entry stays.
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &err), nullptr);
  ParamsHolder none(kprj_ProParametersReadSimple(f, nullptr, &err));
  EXPECT_EQ(none.p, nullptr);
  EXPECT_NE(err.Joined().find("kprj_ProParametersReadSimple 3 Error returned from khfa_EntryPeek"), std::string::npos)
      << err.Joined();
}

// For projection number 2 the first parameter and the datum name have to agree. A stored datum
// name sets the code: "nad83" turns 0 into 2 and "HARN" turns 0 into 3, while a code already set
// to 1 stays. Without a Datum node the code picks the datum, so 3 gives HARN on GRS 1980, and an
// empty parameter list gives NAD27 on Clarke 1866.
TEST_F(HfaProjectionTest, StatePlaneNadRulesOnReading) {
  struct Case {
    const char *label;
    int32_t number;
    std::vector<double> values;
    const char *storedDatum;  // nullptr: the Datum node is removed
    // The first parameter expected after reading. A negative value skips the check, for the row
    // that has no parameters.
    double first;
    // A null spheroid means that its name is not checked in that row.
    const char *spheroid, *datum;
  } cases[] = {
      {"stored nad83", 2, {0, 1}, "nad83", 2, nullptr, "nad83"},
      {"stored harn", 2, {0}, "HARN", 3, nullptr, "HARN"},
      {"stored Undefined", 2, {0}, "Undefined", 0, nullptr, "Undefined"},
      {"code kept", 2, {1}, "NAD83", 1, nullptr, "NAD83"},
      {"no node, code 3", 2, {3}, nullptr, 3, "GRS 1980", "HARN"},
      {"no node, code 2", 2, {2}, nullptr, 2, "GRS 1980", "NAD83"},
      {"no node, no values", 2, {}, nullptr, -1, "Clarke 1866", "NAD27"},
      {"no node, not State Plane", 5, {0, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0, "WGS 84", "Undefined"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Params p(KPRJ_INTERNAL, c.number, c.values);
    // Every row stores "WGS 84", so a "GRS 1980" or "Clarke 1866" read back can only have been put
    // there by the reader.
    p.Spheroid("WGS 84");
    p.Datum(c.storedDatum ? c.storedDatum : "WGS 84");
    ReportHolder err;
    kprj_ProParametersWrite(f, KTXT_T(":layer"), p.p, &err);
    ASSERT_FALSE(err) << err.Joined();
    if (!c.storedDatum) {
      // The Datum node hangs below the Projection node that the writer made, not directly below
      // ":layer". The count that follows proves that it is gone, since a leftover node would test
      // the wrong rule.
      khfa_ObjectDelete(f, KTXT_T(":layer:Projection"), KTXT_T("Kprj_Datum"), KHFA_SEEK_CHILD_TYPE, &err);
      ASSERT_FALSE(err) << err.Joined();
      ASSERT_EQ(Count(":layer", "Kprj_Datum"), 0);
    }
    ParamsHolder back = Read(":layer", 0, err);
    ASSERT_NE(back.p, nullptr) << err.Joined();
    if (c.first >= 0) {
      ASSERT_GT(back.p->proParams.count, 0);
      EXPECT_EQ(back.p->proParams.data[0], c.first);
    }
    if (c.spheroid) {
      EXPECT_EQ(Text(back.p->proSpheroid->sphereName), c.spheroid);
    }
    EXPECT_EQ(Text(back.p->proSpheroid->datum->datumname), c.datum);
    // Outside State Plane no datum is derived, so the name is "Undefined" and the type must say
    // that there is none.
    if (!c.storedDatum && c.number != 2) {
      EXPECT_EQ(back.p->proSpheroid->datum->type, KPRJ_DATUM_NONE);
    }
  }
}

// The only projection lies directly under the root, beside ":layer". Sibling 1 finds it and
// sibling 0 does not.
TEST_F(HfaProjectionTest, SiblingFlagLooksBesideTheOwner) {
  Params p(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  ReportHolder err;
  kprj_ProParametersWrite(f, KTXT_T(":"), p.p, &err);  // beside ":layer"
  ASSERT_FALSE(err) << err.Joined();
  ParamsHolder found = Read(":layer", 1, err);
  ASSERT_NE(found.p, nullptr) << err.Joined();
  EXPECT_EQ(found.p->proNumber, 5);
  ParamsHolder missing = Read(":layer", 0, err);
  EXPECT_EQ(missing.p, nullptr);
  EXPECT_NE(err.Joined().find("kprj_ProParametersRead 5 Error returned from khfa_ObjectRead for child"),
            std::string::npos);
  // ":other:band" has no projection beside it. The one under the root is a level higher, and the
  // search must not climb to it.
  AddNode(":other", "band");
  ParamsHolder nowhere = Read(":other:band", 1, err);
  EXPECT_EQ(nowhere.p, nullptr);
  EXPECT_NE(err.Joined().find("kprj_ProParametersRead 4 Error returned from khfa_ObjectRead for sibling"),
            std::string::npos);
}

// With a null path the writer works below the current entry. The projection stored under the root
// beforehand must not be mistaken for the layer's own.
TEST_F(HfaProjectionTest, WithoutOwnerPathTheProbedNodeIsRewritten) {
  Params atRoot(KPRJ_INTERNAL, 18, {0, 0, 0, 0, 0.1, 0, 0, 0});
  ReportHolder err;
  kprj_ProParametersWrite(f, KTXT_T(":"), atRoot.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  Params p(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  // The first pass has to create the layer's node with 100 and the second has to find it and store
  // 300, so one node holding 300 is left. The seek is repeated because the owner is whatever entry
  // is current at the call.
  for (double v : {100.0, 300.0}) {
    p.Set(6, v);
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":layer"), &err), nullptr);
    kprj_ProParametersWrite(f, nullptr, p.p, &err);
    ASSERT_FALSE(err) << err.Joined();
  }
  EXPECT_EQ(Count(":layer", "Kprj_ProParameters"), 1);
  ParamsHolder layer = Read(":layer", 0, err);
  ASSERT_NE(layer.p, nullptr) << err.Joined();
  EXPECT_EQ(layer.p->proParams.data[6], 300.0);
  ParamsHolder root(kprj_ProParametersRead(f, KTXT_T(":"), nullptr, 0, &err));
  ASSERT_NE(root.p, nullptr) << err.Joined();
  EXPECT_EQ(root.p->proNumber, 18);
}

TEST_F(HfaProjectionTest, ReportsOfBadFilesAndSetUps) {
  Params p(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  p.Datum("WGS 84");
  ReportHolder err;
  // No toolkit context on the file.
  void *context = f->init;
  f->init = nullptr;
  kprj_ProParametersWrite(f, KTXT_T(":layer"), p.p, &err);
  EXPECT_NE(err.Joined().find("kprj_ProParametersWrite 1 Toolkit has not been initialized"), std::string::npos);
  ParamsHolder none = Read(":layer", 0, err);
  EXPECT_NE(err.Joined().find("kprj_ProParametersRead 1 Toolkit has not been initialized"), std::string::npos);
  f->init = context;
  // A library dictionary without the designs (a crafted context).
  struct Crafted {
    const char *lacks;
    int32_t number;
    bool withDatum, withSpheroid;
  } crafted[] = {
      {"Kprj_Datum", 4, false, false}, {"Kprj_Spheroid", 6, true, false}, {"Kprj_ProParameters", 8, true, true}};
  // Each row defines one design more than the row before, so the writer gets one step further:
  // code 4 with no designs, 6 once the datum is there, 8 once the spheroid is there too.
  for (const Crafted &c : crafted) {
    SCOPED_TRACE(c.lacks);
    ReportHolder inner;
    // A separate file is used, so the handle of the fixture never carries the crafted context. It
    // is created with the real one, which is swapped out only for the write.
    Khfa_File *g = khfa_FileCreate(T(m_folder.path() + "/crafted.img").c_str(), kint_GetInit(), &inner);
    ASSERT_NE(g, nullptr) << inner.Joined();
    KINT_INITTOOLKITDATA fake{};
    Kprj_InitData data{};
    data.dictionary = kmif_DictionaryCreate(nullptr);
    if (c.withDatum) kprj_DatumDesignDefine(data.dictionary, nullptr);
    if (c.withSpheroid) kprj_SpheroidDesignDefine(data.dictionary, nullptr);
    fake.words[5] = reinterpret_cast<intptr_t>(&data);
    g->init = &fake;
    kprj_ProParametersWrite(g, KTXT_T(":"), p.p, &inner);
    // The space after the number keeps code 4 from matching a longer number that begins with 4.
    EXPECT_NE(inner.Joined().find("kprj_ProParametersWrite " + std::to_string(c.number) + " "), std::string::npos)
        << inner.Joined();
    // The real context goes back before the close, so closing does not work with the crafted one.
    // The dictionary is destroyed only after the file has been closed.
    g->init = kint_GetInit();
    khfa_FileClose(g, nullptr);
    kmif_DictionaryDestroy(data.dictionary);
    std::remove((m_folder.path() + "/crafted.img").c_str());
  }
  // Null parameters; a missing owner node.
  kprj_ProParametersWrite(f, KTXT_T(":layer"), nullptr, &err);
  EXPECT_NE(err.Joined().find("kprj_ProParametersWrite 3 Invalid input proParameters"), std::string::npos);
  kprj_ProParametersWriteSimple(f, KTXT_T(":layer"), nullptr, &err);
  EXPECT_NE(err.Joined().find("kprj_ProParametersWriteSimple 3 Invalid input proParameters"), std::string::npos);
  kprj_ProParametersWrite(f, KTXT_T(":nowhere"), p.p, &err);
  EXPECT_NE(err.Joined().find("kprj_ProParametersWrite 11 Error returned from khfa_ObjectWrite"), std::string::npos)
      << err.Joined();
  kprj_ProParametersWriteSimple(f, KTXT_T(":nowhere"), p.p, &err);
  EXPECT_NE(err.Joined().find("kprj_ProParametersWriteSimple 9 Error returned from khfa_ObjectWrite"),
            std::string::npos);
  // A grid datum whose grid is missing reads (the grid is opened by the
  // shift that needs it).
  Params g(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  SetDatum(g.p->proSpheroid->datum, "NAD27", KPRJ_DATUM_GRID);
  kprj_CharStrCreate(KTXT_T("missing.las"), &g.p->proSpheroid->datum->gridname, nullptr);
  kprj_ProParametersWrite(f, KTXT_T(":other"), g.p, &err);
  ASSERT_FALSE(err) << err.Joined();
  ParamsHolder noGrid = Read(":other", 0, err);
  ASSERT_NE(noGrid.p, nullptr) << err.Joined();
  // Besides returning a record, the read must leave no report about the missing grid.
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(noGrid.p->proSpheroid->datum->type, KPRJ_DATUM_GRID);
  EXPECT_EQ(Text(noGrid.p->proSpheroid->datum->gridname), "missing.las");
  EXPECT_EQ(noGrid.p->proSpheroid->datum->gridFile, nullptr);
  // A Datum node that does not hold a datum.
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":other:Projection"), &err), nullptr);
  khfa_ObjectDataWrite(f, nullptr, KTXT_T("Datum"), KTXT_T("Kprj_Datum"), KHFA_WRITE_FIRST_CHILD, "\xff\xff\xff\x7f", 4,
                       &err);
  ASSERT_FALSE(err) << err.Joined();
  ParamsHolder badDatum = Read(":other", 0, err);
  // A datum that cannot be read fails the whole read: no record comes back, not one with the datum
  // left out.
  EXPECT_EQ(badDatum.p, nullptr);
  EXPECT_NE(err.Joined().find("kprj_ProParametersRead 7 Error returned from khfa_ObjectRead"), std::string::npos)
      << err.Joined();
}
