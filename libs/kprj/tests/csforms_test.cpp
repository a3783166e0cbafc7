// Self-describing elevation infos and coordinate systems: wrapping,
// unwrapping and conversion into library objects.
#include "files/kprj_mifable_internal.h"
#include "kprj/kprj_mifable.h"
#include "kprj_projection_test_support.h"

#include "kstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kprj_projection_test;

namespace {

using Elevation = LegacyHelperTemplate<Kprj_ElevationInfo>;

// Owns a record and the design that describes it. Both start null and are filled through &r and &d
// by the library's conversion calls, so a test that stops early at an ASSERT still releases them.
struct Record {
  void *r = nullptr;
  KMIF_DESIGN *d = nullptr;
  Record() = default;
  // A copy would hold the same two pointers and release them a second time.
  Record(const Record &) = delete;
  ~Record() {
    // The record goes first because freeing it takes the design, which must still exist then. A
    // record without a design is left alone, as there is nothing to describe what it holds.
    if (r && d) kmif_ObjectFree(&r, d, nullptr);
    if (d) kmif_DesignDestroy(d);
  }
};

// A counted text with no data or a count of zero gives an empty string, so Narrow is not handed a
// null pointer.
std::string Text(const Kprj_CharStr &cs) { return cs.data && cs.count > 0 ? Narrow(cs.data) : std::string(); }
std::string DatumName(const Kprj_ElevationInfo *e) {
  return e && e->verticalDatum ? Text(e->verticalDatum->datumname) : "<none>";
}

// The caller owns the result and wraps it in an Elevation. A null spheroid is passed on as null,
// for a datum given without one.
Kprj_ElevationInfo *Info(const char *spheroid, const char *datum, const char *unit, int32_t type) {
  Kprj_ElevationInfo *e = kprj_ElevationInfoCreateByName(spheroid ? T(spheroid).c_str() : nullptr, T(datum).c_str(),
                                                         T(unit).c_str(), KTXT_T("height"), nullptr);
  // The type is written straight into the field after creation, which lets a test store a value
  // outside the named constants, such as 7.
  if (e) e->elevationType = type;
  return e;
}

// An elevation info's file form: the block, its dictionary and design name.
struct FileForm {
  // The block is a vector copy, so its exact size is known and a test can cut or alter it freely.
  std::vector<unsigned char> block;
  Ktxt_TChar *dict = nullptr, *name = nullptr;
  FileForm() = default;
  FileForm(const FileForm &) = delete;
  ~FileForm() {
    // The dictionary and the name are allocated by the library, so they go back through its own
    // heap call and not through delete or free.
    kmsc_HeapFree(dict);
    kmsc_HeapFree(name);
  }
};

// Fills form with the file form of info; false with the report in err.
bool ToFileForm(const Kprj_ElevationInfo *info, FileForm &form, ReportHolder &err) {
  // The conversion takes two steps: the info becomes a record with a design, then the pair becomes
  // bytes, a dictionary and a name. The record is needed only in between and is released on
  // return.
  Record record;
  kprj_ElevationInfoConvertToMIFable(info, &record.r, &record.d, &err);
  if (err) return false;
  void *bytes = nullptr;
  // The result is the block's size in bytes; zero or less means that there is no block to copy.
  const int32_t size = kmif_MIFableObjectConvertToMIF(record.r, record.d, &bytes, &form.dict, &form.name, &err);
  if (size <= 0) return false;
  form.block.assign(static_cast<unsigned char *>(bytes), static_cast<unsigned char *>(bytes) + size);
  kmsc_HeapFree(bytes);
  return true;
}

// Fills and frees blocks of many small sizes, so that the blocks the heap
// hands out next hold no zeros beyond what their users write: a read past
// the end of a name then shows without AddressSanitizer too.
void DirtyTheHeap() {
  std::vector<void *> blocks;
  // 32 sizes (8, 16, up to 256) with 64 blocks each make up to 2048 blocks. They are held until
  // the loops end, because a block freed at once could be handed out again and fewer would be
  // filled.
  for (size_t size = 8; size <= 256; size += 8)
    for (int i = 0; i < 64; ++i)
      if (void *b = std::malloc(size)) {
        // The fill byte must not be zero, or it would end a text that lacks its own terminator and
        // hide the overrun.
        std::memset(b, 0x5a, size);
        blocks.push_back(b);
      }
  for (void *b : blocks) std::free(b);
}

class CsFormsTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

// Each case goes there and back twice, once through the in-memory record and once through the byte
// form, and both must give the same names, unit and type.
TEST_F(CsFormsTest, ElevationInfosComeBackByName) {
  struct Case {
    const char *spheroid, *datum, *unit;
    // type is what the source holds and expectedType what must come back. They differ in the last
    // case, where the stored 7 is expected as KPRJ_ELEVATION_TYPE_UNKNOWN.
    int32_t type, expectedType;
  } cases[] = {
      {"WGS 84", "WGS 84", "meters", KPRJ_ELEVATION_TYPE_HEIGHT, KPRJ_ELEVATION_TYPE_HEIGHT},
      {"GRS 1980", "NAD83", "feet", KPRJ_ELEVATION_TYPE_DEPTH, KPRJ_ELEVATION_TYPE_DEPTH},
      {nullptr, "Undefined", "meters", 7, KPRJ_ELEVATION_TYPE_UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.datum);
    Elevation source(Info(c.spheroid, c.datum, c.unit, c.type));
    ASSERT_TRUE(source);
    ReportHolder err;
    Record form;
    kprj_ElevationInfoConvertToMIFable(source, &form.r, &form.d, &err);
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_EQ(Narrow(form.d->name), "Kprj_ElevationInfo");
    Elevation back(kprj_ElevationInfoConvertFromMIFable(form.r, form.d, &err));
    ASSERT_TRUE(back) << err.Joined();
    EXPECT_EQ(DatumName(back), c.datum);
    EXPECT_EQ(Text(back->elevationUnit), c.unit);
    EXPECT_EQ(back->elevationType, c.expectedType);

    void *bytes = nullptr;
    Ktxt_TChar *dict = nullptr, *name = nullptr;
    kprj_ElevationInfoConvertToMIF(source, &bytes, &dict, &name, &err);
    ASSERT_FALSE(err) << err.Joined();
    Elevation again(kprj_ElevationInfoConvertFromMIF(bytes, dict, name, &err));
    ASSERT_TRUE(again) << err.Joined();
    EXPECT_EQ(DatumName(again), c.datum);
    EXPECT_EQ(Text(again->elevationUnit), c.unit);
    EXPECT_EQ(again->elevationType, c.expectedType);
    // The caller owns the three buffers and frees them after the checks on the info decoded from
    // them.
    for (void *b : {bytes, static_cast<void *>(dict), static_cast<void *>(name)}) kmsc_HeapFree(b);
  }
}

TEST_F(CsFormsTest, StoredDatumValuesGiveWayToTheTable) {
  Elevation source(Info("WGS 84", "Shifted", "meters", 0));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->verticalDatum->params.count, 7);
  // The values are spoilt only in this copy and not in the table. Reading 99 back would show that
  // the stored numbers were used and not looked up again by the datum's name.
  for (int i = 0; i < 7; ++i) source->verticalDatum->params.data[i] = 99;
  ReportHolder err;
  Record form;
  kprj_ElevationInfoConvertToMIFable(source, &form.r, &form.d, &err);
  Elevation back(kprj_ElevationInfoConvertFromMIFable(form.r, form.d, &err));
  ASSERT_TRUE(back) << err.Joined();
  ASSERT_EQ(back->verticalDatum->params.count, 7);
  // The first and the last of the seven values are compared, 1.0 and 7e-6, both exactly.
  EXPECT_EQ(back->verticalDatum->params.data[0], 1.0);
  EXPECT_EQ(back->verticalDatum->params.data[6], 7e-6);
}

TEST_F(CsFormsTest, ElevationFormRefusals) {
  ReportHolder err;
  Record form;
  Elevation source(Info("WGS 84", "WGS 84", "meters", 0));
  kprj_ElevationInfoConvertToMIFable(source, &form.r, nullptr, &err);
  EXPECT_NE(err.Joined().find("18708 Args!"), std::string::npos);
  kprj_ElevationInfoConvertToMIFable(nullptr, &form.r, &form.d, &err);
  EXPECT_NE(err.Joined().find("kprj_ElevationInfoConvertToMIFable 18735"), std::string::npos) << err.Joined();
  EXPECT_EQ(form.d, nullptr);
  // The int only provides a non-null record. The refusal expected here names the design, so it
  // concerns the kind of object and not its contents.
  int dummy = 0;
  EXPECT_EQ(kprj_ElevationInfoConvertFromMIFable(&dummy, Kprj_MapProjection830_Design(nullptr), &err), nullptr);
  EXPECT_NE(err.Joined().find("18666 Can't create an Kprj_ElevationInfo from a Kprj_MapProjection830 object"),
            std::string::npos);
  // A null record with the right design is no failure: the result is null and err is empty,
  // although the call before left a report in it.
  EXPECT_EQ(kprj_ElevationInfoConvertFromMIFable(nullptr, Kprj_ElevationInfo_Design(nullptr), &err), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_ElevationInfoConvertFromMIF(nullptr, KTXT_T(""), KTXT_T("Kprj_ElevationInfo"), &err), nullptr);
  EXPECT_NE(err.Joined().find("18619 Invalid arguments to kprj_ElevationInfoConvertFromMIF"), std::string::npos);
  // An unknown datum name: the spheroid lookup fails.
  Elevation odd(Info(nullptr, "Undefined", "meters", 0));
  // The name is replaced after creation, so creation never sees it. Writing the info then
  // succeeds, and only reading it back, where the name is looked up, fails.
  kprj_CharStrCreate(KTXT_T("No Such Datum"), &odd->verticalDatum->datumname, nullptr);
  Record oddForm;
  kprj_ElevationInfoConvertToMIFable(odd, &oddForm.r, &oddForm.d, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(kprj_ElevationInfoConvertFromMIFable(oddForm.r, oddForm.d, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_ElevationInfoConvertFromMIFable 18676"), std::string::npos) << err.Joined();
}

// A caller holding a counted block: every block shorter than the record's
// file form is refused with a report, and so is a block whose counted text
// claims more characters than the block holds. Each block is an exact-size
// heap copy, so that a read past its end is caught under AddressSanitizer.
TEST_F(CsFormsTest, BoundedElevationDecodingRefusesShortAndCraftedBlocks) {
  Elevation source(Info("WGS 84", "WGS 84", "meters", KPRJ_ELEVATION_TYPE_DEPTH));
  ASSERT_TRUE(source);
  ReportHolder err;
  FileForm form;
  ASSERT_TRUE(ToFileForm(source, form, err)) << err.Joined();
  const std::vector<unsigned char> &whole = form.block;
  const Ktxt_TChar *dict = form.dict, *name = form.name;
  auto decode = [&](const std::vector<unsigned char> &block) {
    // An empty block still gets one byte, so the pointer is a real one while the length passed on
    // is 0.
    auto *copy = new unsigned char[block.size() ? block.size() : 1];
    if (!block.empty()) std::memcpy(copy, block.data(), block.size());
    Kprj_ElevationInfo *info = kprj_ElevationInfoConvertFromMIFBounded(copy, block.size(), dict, name, &err);
    // The copy is gone before the info is used, so an info that still pointed into the block would
    // be reading freed memory in the checks below.
    delete[] copy;
    return info;
  };

  // The uncut block must decode first; otherwise the refusals below could have another cause than
  // the length.
  Elevation full(decode(whole));
  ASSERT_TRUE(full) << err.Joined();
  EXPECT_EQ(DatumName(full), "WGS 84");
  EXPECT_EQ(Text(full->elevationUnit), "meters");
  EXPECT_EQ(full->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);

  // The lengths run from 0 to one byte less than the whole, so a block that lacks just its last
  // byte must be refused too.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Elevation cut(
        decode(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))));
    EXPECT_FALSE(cut);
    EXPECT_NE(err.Joined().find("kprj_ElevationInfoConvertFromMIF 18624 kmif_MIFableObjectConvertFromMIF failed"),
              std::string::npos)
        << err.Joined();
  }

  // A stored text's count of characters (with the terminator) is the 32-bit
  // word two words before its 8-bit characters: a count claiming more than
  // the block holds is refused.
  const std::string unit = "meters";
  // Zero means not found. The search starts at 8, so a match can never be at zero and the count 8
  // bytes before it lies inside the block.
  size_t at = 0;
  for (size_t i = 8; i + unit.size() <= whole.size() && !at; ++i)
    if (std::memcmp(whole.data() + i, unit.data(), unit.size()) == 0) at = i;
  ASSERT_NE(at, 0u) << "the unit text is not in the block";
  // This confirms the layout before it is altered: "meters" has 6 characters, so the count's low
  // byte must be 7.
  ASSERT_EQ(whole[at - 8], unit.size() + 1);
  // The claims are a moderate excess, the largest signed 32-bit value, and the pattern that reads
  // as -1 when signed.
  for (uint32_t claimed : {uint32_t{1000}, uint32_t{0x7fffffff}, uint32_t{0xffffffff}}) {
    SCOPED_TRACE(claimed);
    std::vector<unsigned char> crafted = whole;
    // The count is written low byte first: 1000 is 0x3e8, so the four bytes become e8 03 00 00.
    for (int b = 0; b < 4; ++b) crafted[at - 8 + b] = static_cast<unsigned char>(claimed >> (8 * b));
    Elevation refused(decode(crafted));
    EXPECT_FALSE(refused);
    EXPECT_NE(err.Joined().find("kprj_ElevationInfoConvertFromMIF 18624"), std::string::npos) << err.Joined();
  }
}

// The names of a block are counted texts that need not end in a zero: a
// block whose unit or datum name has its terminator replaced by a
// character is read within the name's count (the unit "meter" then reads
// as "meters"). The reader took the names up to a zero, past the end of
// their copies. The fuzz corpus holds such a block
// (elevation-corpus/unit-unterminated.bin).
TEST_F(CsFormsTest, ElevationNamesAreBoundedByTheirCounts) {
  struct Case {
    const char *datum, *unit, *spoilt;  // spoilt: the name whose zero is replaced
    char replacement;
    // With its zero replaced, "Shifted" reads as "ShiftedX". The test expects no datum of that
    // name, so the outcome is a refusal and not a changed text.
    const char *expectedUnit;  // nullptr: refused
  } cases[] = {
      {"WGS 84", "meter", "meter", 's', "meters"},
      {"Shifted", "meters", "Shifted", 'X', nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spoilt);
    Elevation source(Info("WGS 84", c.datum, c.unit, KPRJ_ELEVATION_TYPE_HEIGHT));
    ASSERT_TRUE(source);
    ReportHolder err;
    FileForm form;
    ASSERT_TRUE(ToFileForm(source, form, err)) << err.Joined();
    std::vector<unsigned char> &block = form.block;
    // The length takes in the terminator, so the search matches the zero as well: "meter" is
    // sought as 6 bytes, and the byte at offset 5 is the one replaced.
    const std::string spoilt(c.spoilt, std::strlen(c.spoilt) + 1);
    const auto at = std::search(block.begin(), block.end(), spoilt.begin(), spoilt.end());
    ASSERT_NE(at, block.end()) << "the name is not in the block";
    *(at + static_cast<std::ptrdiff_t>(spoilt.size() - 1)) = static_cast<unsigned char>(c.replacement);

    // This comes right before the decoding, so that the copies made there are likely to land in
    // the filled blocks.
    DirtyTheHeap();
    Elevation back(kprj_ElevationInfoConvertFromMIFBounded(block.data(), block.size(), form.dict, form.name, &err));
    if (c.expectedUnit) {
      ASSERT_TRUE(back) << err.Joined();
      EXPECT_EQ(Text(back->elevationUnit), c.expectedUnit);
      EXPECT_EQ(DatumName(back), c.datum);
    } else {
      EXPECT_FALSE(back);
      EXPECT_NE(err.Joined().find("kprj_ElevationInfoConvertFromMIFable 18676"), std::string::npos) << err.Joined();
    }
  }
}

// A projection and an elevation info are wrapped into one coordinate system, taken through bytes
// and back, and then read both as separate records and as library objects.
TEST_F(CsFormsTest, CoordinateSystemsWrapUnwrapAndConvert) {
  Params params(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  params.Name("Mercator");
  Object projection(kprj_ProjectionInit(nullptr, params.p, nullptr));
  ASSERT_TRUE(projection);
  ReportHolder err;
  Record p830, elevation;
  kprj_ProjectionConvertToMIFable(projection, &p830.r, &p830.d, &err);
  ASSERT_FALSE(err) << err.Joined();
  Elevation info(Info("GRS 1980", "NAD83", "feet", KPRJ_ELEVATION_TYPE_DEPTH));
  kprj_ElevationInfoConvertToMIFable(info, &elevation.r, &elevation.d, &err);
  ASSERT_FALSE(err) << err.Joined();

  Record cs;
  kprj_MIFableCoordinateSystemWrap(&cs.r, &cs.d, p830.r, p830.d, KTXT_T("meters"), elevation.r, elevation.d, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Narrow(cs.d->name), "Kprj_CoordinateSystem");
  const auto *record = static_cast<const Kprj_CoordinateSystem *>(cs.r);
  // The count includes the terminator: 6 characters and the zero make 7.
  EXPECT_EQ(record->horizontalUnits.count, 7);
  EXPECT_NE(record->projectionObject, p830.r);  // deep copies

  // Through the MIF form and back, then unwrapped.
  void *bytes = nullptr;
  Ktxt_TChar *dict = nullptr, *name = nullptr;
  ASSERT_GT(kmif_MIFableObjectConvertToMIF(cs.r, cs.d, &bytes, &dict, &name, &err), 0) << err.Joined();
  Record stored;
  // The two directions report success differently: writing returns a size above zero, reading
  // returns 0.
  ASSERT_EQ(kmif_MIFableObjectConvertFromMIF(&stored.r, &stored.d, bytes, dict, name, &err), 0) << err.Joined();
  // The buffers go before the stored record is used, so it has to stand on its own from here on.
  for (void *b : {bytes, static_cast<void *>(dict), static_cast<void *>(name)}) kmsc_HeapFree(b);

  Record up, ue;
  Ktxt_TChar *units = nullptr;
  kprj_MIFableCoordinateSystemUnwrap(stored.r, stored.d, &up.r, &up.d, &units, &ue.r, &ue.d, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Narrow(units), "meters");
  // units is filled again by the conversion below, so the first text must be freed here or its
  // pointer would be lost.
  kmsc_HeapFree(units);
  EXPECT_EQ(Narrow(up.d->name), "Kprj_MapProjection830");
  EXPECT_EQ(Narrow(ue.d->name), "Kprj_ElevationInfo");

  Kprj_MapProjectionEx *object = nullptr;
  Kprj_ElevationInfo *elev = nullptr;
  kprj_MIFableCoordinateSystemToKPRJ(stored.r, stored.d, &object, &units, &elev, &err);
  ASSERT_FALSE(err) << err.Joined();
  // The holders take over the two raw pointers before the checks, so the objects are released
  // whatever the outcome.
  Object objectHolder(object);
  Elevation elevHolder(elev);
  // The comparison is with the projection the test began with, so it covers the whole chain of
  // wrapping, bytes and conversion.
  EXPECT_EQ(kprj_MapProjectionEqual(projection, object, nullptr), 1);
  EXPECT_EQ(DatumName(elev), "NAD83");
  EXPECT_EQ(Text(elev->elevationUnit), "feet");
  EXPECT_EQ(elev->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);
  EXPECT_EQ(Narrow(units), "meters");
  kmsc_HeapFree(units);
}

TEST_F(CsFormsTest, CoordinateSystemEdges) {
  ReportHolder err;
  // Units alone.
  Record onlyUnits;
  kprj_MIFableCoordinateSystemWrap(&onlyUnits.r, &onlyUnits.d, nullptr, nullptr, KTXT_T("feet"), nullptr, nullptr,
                                   &err);
  ASSERT_FALSE(err) << err.Joined();
  const auto *r = static_cast<const Kprj_CoordinateSystem *>(onlyUnits.r);
  EXPECT_EQ(r->projectionObject, nullptr);
  EXPECT_EQ(r->verticalCSObject, nullptr);
  EXPECT_EQ(Text(r->horizontalUnits), "feet");
  // The outputs start as non-null junk, so finding null afterwards proves that the call wrote it.
  // They must not be dereferenced or freed before that.
  Kprj_MapProjectionEx *object = reinterpret_cast<Kprj_MapProjectionEx *>(1);
  Ktxt_TChar *units = nullptr;
  Kprj_ElevationInfo *elev = reinterpret_cast<Kprj_ElevationInfo *>(1);
  kprj_MIFableCoordinateSystemToKPRJ(onlyUnits.r, onlyUnits.d, &object, &units, &elev, &err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(elev, nullptr);
  EXPECT_EQ(Narrow(units), "feet");
  kmsc_HeapFree(units);

  // Without units: an empty counted text.
  Record empty;
  kprj_MIFableCoordinateSystemWrap(&empty.r, &empty.d, nullptr, nullptr, nullptr, nullptr, nullptr, &err);
  ASSERT_FALSE(err) << err.Joined();
  // Null units give a count of 0, unlike a stored text, whose count includes its terminator.
  EXPECT_EQ(static_cast<const Kprj_CoordinateSystem *>(empty.r)->horizontalUnits.count, 0);

  // Wrong designs.
  int dummy = 0;
  Record refused;
  // The 842 design is refused as the projection part, while the test above wraps an 830 record.
  kprj_MIFableCoordinateSystemWrap(&refused.r, &refused.d, &dummy, Kprj_MapProjection842_Design(nullptr),
                                   KTXT_T("feet"), nullptr, nullptr, &err);
  EXPECT_NE(err.Joined().find("19215 Unrecognized projection design"), std::string::npos) << err.Joined();
  EXPECT_EQ(refused.r, nullptr);
  // An 830 design is accepted as a projection but not in the elevation place, so each part is
  // checked against its own kind.
  kprj_MIFableCoordinateSystemWrap(&refused.r, &refused.d, nullptr, nullptr, nullptr, &dummy,
                                   Kprj_MapProjection830_Design(nullptr), &err);
  EXPECT_NE(err.Joined().find("19222 Unrecognized elevation info design"), std::string::npos) << err.Joined();
  kprj_MIFableCoordinateSystemUnwrap(&dummy, Kprj_MapProjection830_Design(nullptr), nullptr, nullptr, &units, nullptr,
                                     nullptr, &err);
  EXPECT_NE(err.Joined().find("19133 Unrecognized coordinate system design"), std::string::npos) << err.Joined();
  // A null record is no failure here either, even with a valid design beside it: no report is
  // made.
  kprj_MIFableCoordinateSystemToKPRJ(nullptr, onlyUnits.d, &object, &units, &elev, &err);
  EXPECT_FALSE(err);
}
