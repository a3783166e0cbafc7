// The MIF designs of the projection records: their dictionary text, the
// record layouts they describe, the library's dictionary and the protected
// designs.
#include "kprj/kprj_designs.h"
#include "kprj_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;

namespace {

// Checks that the MIF designs describing the projection records have the expected dictionary text,
// item offsets and sizes, and that start-up collects them into one dictionary in a fixed order.
// Most tests define or fetch a design, put it in a short-lived dictionary and compare the encoded
// text or the linked list of items with tables written out here. Protected designs are shared by
// the whole process, so a test can find them already made by an earlier one. The two checks that
// depend on a first fetch therefore run in a child process and report through its exit code.
struct DictionaryKeeper {
  KMIF_DICTIONARY *d = kmif_DictionaryCreate(nullptr);
  ~DictionaryKeeper() { kmif_DictionaryDestroy(d); }
};

// The encoded text is owned by the KprjText and copied out before it is released. A failed
// encoding becomes "<failed>", so a comparison reports a readable mismatch instead of reading a
// null pointer.
std::string Encode(KMIF_DICTIONARY *d) {
  KprjText text(kmif_DictionaryEncodeToString(d, nullptr));
  return text ? Narrow(text.GetData()) : std::string("<failed>");
}

// Follows the next pointers from the dictionary's first design, so the result keeps the
// dictionary's own order. A null dictionary gives an empty list.
std::vector<std::string> Names(const KMIF_DICTIONARY *d) {
  std::vector<std::string> names;
  for (const KMIF_DESIGN *x = d ? d->first : nullptr; x; x = x->next) names.push_back(Narrow(x->name));
  return names;
}

// Each text constant ends with the comma after the design's name and leaves out the closing
// period, which belongs to the whole dictionary. The constants can so be joined in any number,
// with one "." added at the end, or searched for inside a longer text.
const char kSpheroidText[] = "{0:pcsphereName,1:da,1:db,1:deSquared,1:dradius,}Kprj_Spheroid,";
const char kDatumText[] =
    "{0:pcdatumname,1:e4:KPRJ_DATUM_PARAMETRIC,KPRJ_DATUM_GRID,KPRJ_DATUM_REGRESSION,KPRJ_DATUM_SURFACE,type,"
    "0:pdparams,0:pcgridname,}Kprj_Datum,";
// The spheroid appears here only by name, after "*o", so a dictionary with this design also has to
// hold Kprj_Spheroid, and its text comes first.
const char kProParametersText[] =
    "{1:e2:KPRJ_INTERNAL,KPRJ_EXTERNAL,proType,1:lproNumber,0:pcproExeName,0:pcproName,1:lproZone,0:pdproParams,"
    "1:*oKprj_Spheroid,proSpheroid,}Kprj_ProParameters,";
const char kMapInfoText[] =
    "{0:pcproName,1:*oKprj_Coordinate,upperLeftCenter,1:*oKprj_Coordinate,lowerRightCenter,1:*oKprj_Size,"
    "pixelSize,0:pcunits,}Kprj_MapInfo,";
// Unlike the by-name references above, the string and object designs are written out inside this
// one, in nested "x{...}" groups.
const char kMapProjection842Text[] =
    "{1:x{1:x{0:pcstring,}Kmif_String,type,0:pcMIFDictionary,0:pCMIFObject,}Kmif_MIFObject,projection,"
    "1:x{0:pcstring,}Kmif_String,title,}Kprj_MapProjection842,";

// Each design stands after those it refers to: Kprj_ProParameters after Kprj_Spheroid,
// Kprj_MapInfo after Kprj_Coordinate and Kprj_Size. PE_COORDSYS and Kprj_CoordinateSystem are not
// part of the start-up set; they join only when fetched.
const std::vector<std::string> kLibraryOrder = {"Kprj_Datum",
                                                "Kprj_Spheroid",
                                                "Kprj_ProParameters",
                                                "Kprj_ElevationInfo",
                                                "Kprj_ProjectionObject830",
                                                "Kprj_EarthModel830",
                                                "Kprj_MapProjection830",
                                                "Kmif_String",
                                                "Kmif_MIFObject",
                                                "Kprj_MapProjection842",
                                                "Kprj_Coordinate",
                                                "Kprj_Size",
                                                "Kprj_MapInfo"};

// Builds the library's dictionary as a start-up does; the dictionary lives
// for the process, the elevation design copy is the record's.
struct StartUp {
  Kprj_InitData init{};
  KMIF_DICTIONARY *dictionary = nullptr;
  ReportHolder err;
  // The call fills the design pointers of init and hands the dictionary back as its result, which
  // is then stored both in the record and in the shorter member the tests read.
  StartUp() { dictionary = init.dictionary = kprj_InitDictionaryCreate(&init, &err); }
  // Only the elevation design is released. The datum, parameter and map info pointers of init
  // point at designs inside the dictionary and must not be destroyed here.
  ~StartUp() { kmif_DesignDestroy(init.elevationInfoDesign); }
};

}  // namespace

TEST(Designs, DefinedDesignTextsAreCharacterExact) {
  struct Case {
    const char *name;
    KMIF_DESIGN *(*define)(KMIF_DICTIONARY *, Kerr_ErrorReport **);
    std::string text;  // the whole dictionary: referenced designs first
  } cases[] = {
      {"Kprj_Spheroid", kprj_SpheroidDesignDefine, std::string(kSpheroidText) + "."},
      {"Kprj_Datum", kprj_DatumDesignDefine, std::string(kDatumText) + "."},
      {"Kprj_ProParameters", kprj_ProParametersDesignDefine, std::string(kSpheroidText) + kProParametersText + "."},
      {"Kprj_Coordinate", kprj_CoordinateDesignDefine, "{1:dx,1:dy,}Kprj_Coordinate,."},
      {"Kprj_Size", kprj_SizeDesignDefine, "{1:dwidth,1:dheight,}Kprj_Size,."},
      {"Kprj_MapInfo", kprj_MapInfoDesignDefine,
       std::string("{1:dx,1:dy,}Kprj_Coordinate,{1:dwidth,1:dheight,}Kprj_Size,") + kMapInfoText + "."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new dictionary for each case keeps designs of earlier rows out of the encoded text, which
    // is compared as a whole.
    DictionaryKeeper dictionary;
    ReportHolder err;
    KMIF_DESIGN *design = c.define(dictionary.d, &err);
    ASSERT_NE(design, nullptr) << err.Joined();
    EXPECT_EQ(Narrow(design->name), c.name);
    // Full equality also shows that nothing besides the referenced designs was added: defining
    // Kprj_ProParameters gives the spheroid text, its own text and the period.
    EXPECT_EQ(Encode(dictionary.d), c.text);
    // Defining again returns the dictionary's design and adds nothing.
    EXPECT_EQ(c.define(dictionary.d, &err), design);
  }
}

// The designs are fetched while the table is built and are never destroyed here, because they are
// shared. The last two checks compare pointers after the dictionaries of the loop are gone.
TEST(Designs, ProtectedDesignTexts) {
  struct Case {
    const char *name;
    KMIF_DESIGN *design;
    std::string text;
  } cases[] = {
      {"Kprj_MapProjection842", Kprj_MapProjection842_Design(nullptr), kMapProjection842Text},
      {"Kprj_ProjectionObject830", Kprj_ProjectionObject830_Design(nullptr),
       "{1:e2:KPRJ_INTERNAL,KPRJ_EXTERNAL,proType,1:lproNumber,0:pcproExeName,0:pcproName,1:lproZone,"
       "0:pdproParams,}Kprj_ProjectionObject830,"},
      {"Kprj_EarthModel830", Kprj_EarthModel830_Design(nullptr),
       "{1:*oKprj_Spheroid,proSpheroid,1:*oKprj_Datum,datum,}Kprj_EarthModel830,"},
      {"Kprj_MapProjection830", Kprj_MapProjection830_Design(nullptr),
       "{1:*oKprj_ProjectionObject830,projectionObject,1:*oKprj_EarthModel830,earthModel,}Kprj_MapProjection830,"},
      {"PE_COORDSYS", PE_COORDSYS_Design(nullptr), "{1:x{0:pcstring,}Kmif_String,coordSys,}PE_COORDSYS,"},
      {"Kprj_ElevationInfo", Kprj_ElevationInfo_Design(nullptr),
       "{1:*oKprj_Datum,verticalDatum,0:pcelevationUnit,1:e3:KPRJ_ELEVATION_TYPE_HEIGHT,KPRJ_ELEVATION_TYPE_DEPTH,"
       "KPRJ_ELEVATION_TYPE_UNKNOWN,elevationType,}Kprj_ElevationInfo,"},
      {"Kprj_CoordinateSystem", Kprj_CoordinateSystem_Design(),
       "{1:*oKprj_MapProjection830,projectionObject,0:pchorizontalUnits,1:*oKprj_ElevationInfo,verticalCSObject,}"
       "Kprj_CoordinateSystem,"},
      {"Kmif_MIFObject", kprj_design::Kmif_MIFObject_Design(),
       "{1:x{0:pcstring,}Kmif_String,type,0:pcMIFDictionary,0:pCMIFObject,}Kmif_MIFObject,"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.design, nullptr);
    EXPECT_EQ(Narrow(c.design->name), c.name);
    DictionaryKeeper dictionary;
    ASSERT_NE(kmif_DictionaryAddDesign(dictionary.d, c.design, nullptr), nullptr);
    const std::string text = Encode(dictionary.d);
    // Only containment is asked, since the dictionary may hold further designs around the one
    // added.
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  // Fetching again gives the same shared design.
  EXPECT_EQ(Kprj_MapProjection842_Design(nullptr), cases[0].design);
  // Index 6 is the Kprj_CoordinateSystem row and index 0 above the Kprj_MapProjection842 row; both
  // must follow if rows are moved or inserted before them.
  EXPECT_EQ(Kprj_CoordinateSystem_Design(), cases[6].design);
}

TEST(Designs, RecordLayoutsMatchTheirDesigns) {
  struct Field {
    const char *item;
    size_t offset;
  };
  struct Case {
    const char *name;
    KMIF_DESIGN *(*define)(KMIF_DICTIONARY *, Kerr_ErrorReport **);
    std::vector<Field> fields;
    // Kprj_Datum and Kprj_Spheroid have members the design does not cover, so their size is the
    // offset of the first such member, gridFile or datum. The other rows use the full sizeof.
    size_t hostSize;  // the record's size, or the size of its designed head
  } cases[] = {
      {"Kprj_Datum",
       kprj_DatumDesignDefine,
       {{"datumname", offsetof(Kprj_Datum, datumname)},
        {"type", offsetof(Kprj_Datum, type)},
        {"params", offsetof(Kprj_Datum, params)},
        {"gridname", offsetof(Kprj_Datum, gridname)}},
       offsetof(Kprj_Datum, gridFile)},
      {"Kprj_Spheroid",
       kprj_SpheroidDesignDefine,
       {{"sphereName", offsetof(Kprj_Spheroid, sphereName)},
        {"a", offsetof(Kprj_Spheroid, a)},
        {"b", offsetof(Kprj_Spheroid, b)},
        {"eSquared", offsetof(Kprj_Spheroid, eSquared)},
        {"radius", offsetof(Kprj_Spheroid, radius)}},
       offsetof(Kprj_Spheroid, datum)},
      {"Kprj_ProParameters",
       kprj_ProParametersDesignDefine,
       {{"proType", offsetof(Kprj_ProParameters, proType)},
        {"proNumber", offsetof(Kprj_ProParameters, proNumber)},
        {"proExeName", offsetof(Kprj_ProParameters, proExeName)},
        {"proName", offsetof(Kprj_ProParameters, proName)},
        {"proZone", offsetof(Kprj_ProParameters, proZone)},
        {"proParams", offsetof(Kprj_ProParameters, proParams)},
        {"proSpheroid", offsetof(Kprj_ProParameters, proSpheroid)}},
       sizeof(Kprj_ProParameters)},
      {"Kprj_Coordinate",
       kprj_CoordinateDesignDefine,
       {{"x", offsetof(Kprj_Coordinate, x)}, {"y", offsetof(Kprj_Coordinate, y)}},
       sizeof(Kprj_Coordinate)},
      {"Kprj_Size",
       kprj_SizeDesignDefine,
       {{"width", offsetof(Kprj_Size, width)}, {"height", offsetof(Kprj_Size, height)}},
       sizeof(Kprj_Size)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryKeeper dictionary;
    KMIF_DESIGN *design = c.define(dictionary.d, nullptr);
    ASSERT_NE(design, nullptr);
    size_t i = 0;
    for (const KMIF_ITEM *item = design->items; item; item = item->next, ++i) {
      // Stops before the index runs past the table when a design has more items than expected; the
      // count after the loop catches a design with fewer.
      ASSERT_LT(i, c.fields.size());
      EXPECT_EQ(Narrow(item->name), c.fields[i].item);
      EXPECT_EQ(static_cast<size_t>(item->hostOffset), c.fields[i].offset) << c.fields[i].item;
    }
    EXPECT_EQ(i, c.fields.size());
    EXPECT_EQ(static_cast<size_t>(design->hostSize), c.hostSize);
  }
  // The 830 projection object lies over the head of a parameter record.
  KMIF_DESIGN *object830 = Kprj_ProjectionObject830_Design(nullptr);
  ASSERT_NE(object830, nullptr);
  // The object ends exactly where proSpheroid begins, so its items can be laid over a full
  // parameter record without touching the spheroid pointer.
  EXPECT_EQ(static_cast<size_t>(object830->hostSize), offsetof(Kprj_ProParameters, proSpheroid));
  size_t n = 0;
  for (const KMIF_ITEM *item = object830->items; item; item = item->next) {
    ++n;
    // The item without a successor is the last one and has to be proParams, the sixth; the earlier
    // items are only counted here.
    if (!item->next) {
      EXPECT_EQ(static_cast<size_t>(item->hostOffset), offsetof(Kprj_ProParameters, proParams));
    }
  }
  EXPECT_EQ(n, 6u);
}

TEST(Designs, StartUpBuildsTheLibraryDictionaryInOrder) {
  StartUp s;
  ASSERT_NE(s.dictionary, nullptr) << s.err.Joined();
  EXPECT_FALSE(s.err) << s.err.Joined();
  // Earlier tests in this process may already have made some protected designs, and the order must
  // come out the same regardless.
  EXPECT_EQ(Names(s.dictionary), kLibraryOrder);
  EXPECT_EQ(s.init.datumDesign, kmif_DictionarySearchByName(s.dictionary, KTXT_T("Kprj_Datum"), nullptr));
  EXPECT_EQ(s.init.proParametersDesign,
            kmif_DictionarySearchByName(s.dictionary, KTXT_T("Kprj_ProParameters"), nullptr));
  EXPECT_EQ(s.init.mapInfoDesign, kmif_DictionarySearchByName(s.dictionary, KTXT_T("Kprj_MapInfo"), nullptr));
  ASSERT_NE(s.init.elevationInfoDesign, nullptr);
  // The order check above shows that the dictionary does hold this name, so a difference here
  // means two separate designs and not a failed search.
  EXPECT_NE(s.init.elevationInfoDesign,
            kmif_DictionarySearchByName(s.dictionary, KTXT_T("Kprj_ElevationInfo"), nullptr))
      << "word 8 holds a copy";
  const std::string text = Encode(s.dictionary);
  for (const char *design : {kDatumText, kSpheroidText, kProParametersText, kMapProjection842Text, kMapInfoText})
    EXPECT_NE(text.find(design), std::string::npos) << design;

  // A reload builds a new dictionary with the same order; the shared
  // designs stay those made first.
  KMIF_DESIGN *shared = Kprj_MapProjection842_Design(nullptr);
  // Runs while the first start-up is still in scope, so both dictionaries exist side by side and
  // can be compared.
  StartUp again;
  ASSERT_NE(again.dictionary, nullptr);
  EXPECT_NE(again.dictionary, s.dictionary);
  EXPECT_EQ(Names(again.dictionary), kLibraryOrder);
  EXPECT_EQ(Kprj_MapProjection842_Design(nullptr), shared);
  EXPECT_EQ(Names(s.dictionary).size(), kLibraryOrder.size()) << "the earlier dictionary stays alive";
}

TEST(Designs, ElevationInfoDefineWithAndWithoutDictionary) {
  ReportHolder err;
  // With no dictionary the caller still gets a design of its own, distinct from the shared one,
  // and has to destroy it.
  KMIF_DESIGN *copy = kprj_ElevationInfoDesignDefine(nullptr, &err);
  ASSERT_NE(copy, nullptr) << err.Joined();
  EXPECT_NE(copy, Kprj_ElevationInfo_Design(nullptr));
  kmif_DesignDestroy(copy);

  DictionaryKeeper dictionary;
  copy = kprj_ElevationInfoDesignDefine(dictionary.d, &err);
  ASSERT_NE(copy, nullptr);
  // The datum design is brought in first because the elevation design refers to it. The returned
  // copy is destroyed separately from the dictionary, as in the case without one.
  EXPECT_EQ(Names(dictionary.d), (std::vector<std::string>{"Kprj_Datum", "Kprj_ElevationInfo"}));
  kmif_DesignDestroy(copy);
}

TEST(Designs, DatumTypesRoundTripThroughTheDatumDesign) {
  DictionaryKeeper dictionary;
  KMIF_DESIGN *design = kprj_DatumDesignDefine(dictionary.d, nullptr);
  ASSERT_NE(design, nullptr);
  // KPRJ_DATUM_NONE is not among the names listed in kDatumText, yet its number must survive the
  // conversion like the others.
  for (int32_t type : {KPRJ_DATUM_PARAMETRIC, KPRJ_DATUM_GRID, KPRJ_DATUM_NONE, KPRJ_DATUM_SURFACE}) {
    SCOPED_TRACE(type);
    Kprj_Datum *datum = kprj_DatumCreate(nullptr);
    datum->type = type;
    kprj_CharStrCreate(KTXT_T("Surface Datum"), &datum->datumname, nullptr);
    kprj_DblArrayCreate(7, &datum->params, nullptr);
    // Index 6 is the last of the seven parameters, so a shortened array would show. The value is
    // compared exactly on return.
    datum->params.data[6] = 2.5e-6;
    kprj_CharStrCreate(KTXT_T("grid.las"), &datum->gridname, nullptr);
    ReportHolder err;
    const int32_t size = kmif_ObjectSize(datum, design, &err);
    // A size of zero or less must stop the test here, because the next line turns it into an
    // unsigned buffer length.
    ASSERT_GT(size, 0) << err.Joined();
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    // Both conversions return the number of bytes handled, which must equal the size computed
    // beforehand.
    ASSERT_EQ(kmif_ConvertToMIF(nullptr, datum, design, bytes.data(), &err), size) << err.Joined();

    Kprj_Datum *back = kprj_DatumCreate(nullptr);
    ASSERT_EQ(kmif_ConvertToHost(nullptr, bytes.data(), design, back, &err), size) << err.Joined();
    EXPECT_EQ(back->type, type);
    EXPECT_EQ(Narrow(back->datumname.data), "Surface Datum");
    EXPECT_EQ(back->params.count, 7);
    EXPECT_EQ(back->params.data[6], 2.5e-6);
    EXPECT_EQ(Narrow(back->gridname.data), "grid.las");
    // gridFile lies behind the designed part of the record, so the conversion leaves it as
    // kprj_DatumCreate set it.
    EXPECT_EQ(back->gridFile, nullptr);
    kprj_DatumFree(&back);
    kprj_DatumFree(&datum);
  }
}

// Runs a check in a fresh process, where no protected design exists yet.
#define IN_FRESH_PROCESS(body)                                                     \
  do {                                                                             \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                \
    EXPECT_EXIT({ std::exit((body) ? 0 : 1); }, ::testing::ExitedWithCode(0), ""); \
  } while (0)

namespace {

// Returns a bool instead of using expectations, since the child process passes back only its exit
// code.
bool ConcurrentFirstFetchesGetOneDesign() {
  constexpr int kThreads = 8;
  // The vector has its full size before any thread starts and each thread writes only its own
  // slot, so no lock is needed. The slots are read after all joins.
  std::vector<KMIF_DESIGN *> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&got, i] { got[i] = Kprj_MapProjection842_Design(nullptr); });
  for (auto &t : threads) t.join();
  for (KMIF_DESIGN *d : got)
    if (!d || d != got[0]) return false;
  return true;
}

bool FirstStartUpOrderAndLateJoiners() {
  StartUp s;
  if (!s.dictionary || Names(s.dictionary) != kLibraryOrder) return false;
  if (kmif_DictionarySearchByName(s.dictionary, KTXT_T("PE_COORDSYS"), nullptr)) return false;
  // The operands run left to right, so PE_COORDSYS is made before Kprj_CoordinateSystem, matching
  // the order of the two names appended to expected.
  if (!PE_COORDSYS_Design(nullptr) || !Kprj_CoordinateSystem_Design()) return false;
  std::vector<std::string> expected = kLibraryOrder;
  expected.push_back("PE_COORDSYS");
  expected.push_back("Kprj_CoordinateSystem");
  // Designs first fetched after start-up are appended to the dictionary that already exists, 13
  // names growing to 15.
  return Names(s.dictionary) == expected;
}

}  // namespace

// In the shared test process the design may exist already, and the threads would then not compete
// to create it.
TEST(DesignsFreshProcess, ConcurrentFirstFetchesGetOneDesign) {
  IN_FRESH_PROCESS(ConcurrentFirstFetchesGetOneDesign());
}

// Needs a process where neither late design was fetched before, or neither would join the
// dictionary after start-up.
TEST(DesignsFreshProcess, FirstStartUpOrderAndLateJoiners) { IN_FRESH_PROCESS(FirstStartUpOrderAndLateJoiners()); }
