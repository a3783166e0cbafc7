// Engine vertical systems and elevation infos both ways, and the split of
// compound systems, through the engine stand-in.
#include "pe_coordsys_test_support.h"

#include <cstdio>

using namespace pe_coordsys_test;

namespace {

// The datum is passed as a whole clause, so the same text can be built on a DATUM or a VDATUM. A
// direction of 1 points up and -1 points down.
std::string Vertcs(const char *datum, double shift, double direction, const char *unit = "UNIT[\"Meter\",1.0]") {
  char text[512];
  std::snprintf(text, sizeof text,
                "VERTCS[\"Test_Vertical\",%s,PARAMETER[\"Vertical_Shift\",%.17g],PARAMETER[\"Direction\",%.17g],%s]",
                datum, shift, direction, unit);
  return text;
}

const char kWgs84Datum[] = "DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]";
// A vertical datum has just a name, where the DATUM above carries a spheroid. The name is one that
// the datum name table lacks, which leaves the system without an elevation info.
const char kUnknownVdatum[] = "VDATUM[\"Test_Vertical_Datum\"]";

// Frees the info at the end of the scope, and is also used with a null pointer when a conversion
// gives nothing. It must not be copied, as both copies would free the same object.
struct Info {
  Kprj_ElevationInfo *p = nullptr;
  ~Info() { kprj_ElevationInfoFree(&p); }
};

TEST(PEVertical, VerticalSystemsToElevationInfos) {
  PrintedReports printed;
  struct Case {
    const char *what;
    std::string text;
    bool result;
    int32_t type;
    const char *unit;
    const char *report;  // the first line, or empty
  };
  // The direction decides the type: 1 gives a height and -1 a depth. The two rows without a result
  // differ in kind: a shift is refused with a report, while an unknown datum gives null silently.
  const Case cases[] = {
      {"up", Vertcs(kWgs84Datum, 0, 1), true, KPRJ_ELEVATION_TYPE_HEIGHT, "meters", ""},
      {"down", Vertcs(kWgs84Datum, 0, -1), true, KPRJ_ELEVATION_TYPE_DEPTH, "meters", ""},
      {"in feet", Vertcs(kWgs84Datum, 0, 1, "UNIT[\"Foot\",0.3048]"), true, KPRJ_ELEVATION_TYPE_HEIGHT, "", ""},
      {"a shift", Vertcs(kWgs84Datum, 5, 1), false, 0, "",
       "kprj_VERTCSToElevationInfo 4616 Cannot translate Vertical CS with a Vertical Shift"},
      {"a datum the datum name table lacks", Vertcs(kUnknownVdatum, 0, 1), false, 0, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Engine vertcs(kawp_PE_pe_vertcs_from_string(T(c.text).c_str()));
    ASSERT_NE(vertcs.w, 0) << c.text;
    ReportHolder err;
    Info info{kprj_VERTCSToElevationInfo(vertcs.w, &err)};
    // An empty report text demands that nothing was reported, and that holds for the unknown datum
    // too, although its result is null.
    if (!*c.report) EXPECT_FALSE(err) << err.Joined();
    else {
      ASSERT_TRUE(err);
      // The frame's report, with the refusal as its cause.
      EXPECT_EQ(err.Lines().at(0), "kprj_VERTCSToElevationInfo 4623 kprj_VERTCSToElevationInfo failed");
      EXPECT_NE(err.Joined().find(c.report), std::string::npos) << err.Joined();
    }
    // Compared as a yes or no, so that a result where none is expected fails as well as a missing
    // one.
    ASSERT_EQ(info.p != nullptr, c.result);
    if (!info.p) continue;
    EXPECT_EQ(info.p->elevationType, c.type);
    ASSERT_NE(info.p->verticalDatum, nullptr);
    EXPECT_EQ(Str(info.p->verticalDatum->datumname.data), "WGS 84");
    // The row in feet leaves its unit empty: the exact name is not pinned down there, just that
    // the unit has one.
    if (*c.unit) EXPECT_EQ(Str(info.p->elevationUnit.data), c.unit);
    else EXPECT_NE(Str(info.p->elevationUnit.data), "<null>");
  }
  ReportHolder err;
  EXPECT_EQ(kprj_VERTCSToElevationInfo(0, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_VERTCSToElevationInfo 4487 Invalid vertcs parameter; vertcs cannot be NULL"),
            std::string::npos)
      << err.Joined();
  // A valid handle of another kind, here a geographic system, must be refused by its type, with a
  // message different from the one for a null handle.
  Engine geographic(kawp_PE_pe_factory_geogcs(4326));
  EXPECT_EQ(kprj_VERTCSToElevationInfo(geographic.w, &err), nullptr);
  EXPECT_NE(
      err.Joined().find("kprj_VERTCSToElevationInfo 4495 Invalid argument; passed in pe object is not a vertical CS"),
      std::string::npos);
}

// Builds an elevation info for the caller to free. A null datum removes the vertical datum, which
// the conversion must then meet as null.
Kprj_ElevationInfo *NewInfo(const char *spheroid, const char *datum, int32_t type, const char *unit) {
  Kprj_ElevationInfo *info = kprj_ElevationInfoCreate(nullptr);
  if (!info) return nullptr;
  if (datum) {
    Kprj_Datum *d = kprj_DatumCreate(nullptr);
    kprj_DatumByName(nullptr, T(spheroid).c_str(), T(datum).c_str(), d, nullptr);
    // When the lookup does not yield the requested name, the name is written over the result. That
    // is how "Test Shift", which the table lacks, still gets into the info.
    if (!spheroid || std::string(Str(d->datumname.data)) != datum)
      kprj_CharStrCreate(T(datum).c_str(), &d->datumname, nullptr);
    kprj_ElevationInfoDatumSet(info, d, nullptr);
    kprj_DatumFree(&d);
  } else {
    kprj_DatumFree(&info->verticalDatum);
  }
  kprj_CharStrCreate(T(unit).c_str(), &info->elevationUnit, nullptr);
  info->elevationType = type;
  return info;
}

// Slot 0 holds the vertical shift and slot 1 the direction. An empty slot gives NaN, so a
// comparison with any expected value fails.
double Parameter(Kawp_Word vertcs, int slot) {
  Kawp_Word slots[KPRJ_PE_SLOTS] = {};
  kawp_PE_pe_vertcs_parameters(vertcs, slots);
  return slots[slot] ? kawp_PE_pe_parameter_value(slots[slot]) : NAN;
}

// The datum of a vertical system can be of either kind, and each kind has its own name function,
// so the kind is asked first.
std::string DatumName(Kawp_Word vertcs) {
  const Kawp_Word datum = kawp_PE_pe_vertcs_hvdatum(vertcs);
  Ktxt_TChar name[80] = {};
  if (kawp_PE_pe_datum_p(datum)) kawp_PE_pe_datum_name(datum, name);
  else kawp_PE_pe_vdatum_name(datum, name);
  return Narrow(name);
}

TEST(PEVertical, ElevationInfosToVerticalSystems) {
  PrintedReports printed;
  struct Case {
    const char *what, *spheroid, *datum;
    int32_t type;
    double direction;
    const char *engineDatum;
  };
  // An unknown type is treated as up, like a height. The last row shows what happens to a datum
  // name without an engine counterpart: the system is still made, but on D_Clarke_1866, even
  // though the info was built with the WGS 84 spheroid.
  const Case cases[] = {
      {"height", "WGS 84", "WGS 84", KPRJ_ELEVATION_TYPE_HEIGHT, 1.0, "D_WGS_1984"},
      {"depth", "WGS 84", "WGS 84", KPRJ_ELEVATION_TYPE_DEPTH, -1.0, "D_WGS_1984"},
      {"unknown type", "WGS 84", "WGS 84", KPRJ_ELEVATION_TYPE_UNKNOWN, 1.0, "D_WGS_1984"},
      {"a datum the datum name table lacks", "WGS 84", "Test Shift", KPRJ_ELEVATION_TYPE_HEIGHT, 1.0, "D_Clarke_1866"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LegacyHelperTemplate<Kprj_ElevationInfo> info(NewInfo(c.spheroid, c.datum, c.type, "feet"));
    Kawp_Word made = 0;
    KerrException frame;
    kprj_ElevationInfoToVERTCS(info, &made, frame);
    Engine vertcs(made);
    EXPECT_EQ(static_cast<Kerr_ErrorReport *>(frame), nullptr) << kprj_test::Take(frame);
    ASSERT_NE(vertcs.w, 0);
    EXPECT_EQ(Parameter(vertcs.w, 0), 0.0);
    EXPECT_EQ(Parameter(vertcs.w, 1), c.direction);
    EXPECT_EQ(DatumName(vertcs.w), c.engineDatum);
    // The tolerance separates the international foot from the US survey foot, whose factor
    // 0.3048006 is larger by about 6e-7.
    EXPECT_NEAR(kawp_PE_pe_unit_factor(kawp_PE_pe_vertcs_unit(vertcs.w)), 0.3048, 1e-12);
    // And back: the direction gives the type (unknown becomes height).
    ReportHolder err;
    Info back{kprj_VERTCSToElevationInfo(vertcs.w, &err)};
    ASSERT_NE(back.p, nullptr) << err.Joined();
    EXPECT_EQ(back.p->elevationType,
              c.type == KPRJ_ELEVATION_TYPE_DEPTH ? KPRJ_ELEVATION_TYPE_DEPTH : KPRJ_ELEVATION_TYPE_HEIGHT);
  }
  {
    SCOPED_TRACE("no vertical datum: no system, no report");
    LegacyHelperTemplate<Kprj_ElevationInfo> info(NewInfo("WGS 84", nullptr, 0, "meters"));
    // Starting from 1 shows that the call itself sets the handle to 0 when there is no vertical
    // datum.
    Kawp_Word made = 1;
    KerrException frame;
    kprj_ElevationInfoToVERTCS(info, &made, frame);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(static_cast<Kerr_ErrorReport *>(frame), nullptr);
  }
  {
    SCOPED_TRACE("refusals");
    LegacyHelperTemplate<Kprj_ElevationInfo> empty;
    Kawp_Word made = 0;
    KerrException frame;
    kprj_ElevationInfoToVERTCS(empty, &made, frame);
    EXPECT_NE(kprj_test::Take(frame).find("Invalid input ElevationInfo"), std::string::npos);
    // Both arguments are wrong here, and the missing return pointer must be reported although the
    // info is empty too.
    kprj_ElevationInfoToVERTCS(empty, nullptr, frame);
    EXPECT_NE(kprj_test::Take(frame).find("Invalid PE_VERTCS return pointer"), std::string::npos);
  }
}

TEST(PEVertical, CompoundSystemsSplit) {
  PrintedReports printed;
  const std::string horizontal =
      "PROJCS[\"WGS_1984_UTM_Zone_32N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
      "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_"
      "Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_"
      "Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
  struct Case {
    const char *what;
    bool vertical;
    double direction;
  };
  for (const Case &c : {Case{"with a vertical part, down", true, -1.0}, Case{"without a vertical part", false, 0}}) {
    SCOPED_TRACE(c.what);
    const Kawp_Word h = FromText(horizontal);
    const Kawp_Word v = c.vertical ? kawp_PE_pe_vertcs_from_string(T(Vertcs(kWgs84Datum, 0, c.direction)).c_str()) : 0;
    // A vertical handle of 0 makes a compound without a vertical part. The two parts are handed to
    // the compound and not freed here; only the compound goes into a holder.
    Engine compound(kawp_PE_pe_hvcoordsys_new(h, v));
    ASSERT_NE(compound.w, 0);
    // The holders start with something to replace.
    LegacyHelperTemplate<Kprj_MapProjectionEx> projection;
    // Without a vertical part this info must be gone after the call. Had the holder started empty,
    // the check could not tell clearing from doing nothing.
    LegacyHelperTemplate<Kprj_ElevationInfo> info(NewInfo("WGS 84", "WGS 84", 0, "meters"));
    KprjText units;
    KerrErrorReport report;
    kprj_HVCOORDSYSToMapProjectionElevationInfo(compound.w, projection, info, units, report);
    Kerr_ErrorReport *chain = report.get();
    EXPECT_EQ(chain, nullptr) << kprj_test::ChainText(chain);
    kerr_DeleteErrorReportEx(&chain);
    ASSERT_TRUE(projection);
    const auto *p = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
    ASSERT_NE(p, nullptr);
    // The horizontal part is recognised as UTM just as a system on its own would be: central
    // meridian 9 is zone 32, since 32 * 6 - 183 = 9.
    EXPECT_EQ(p->proNumber, 1);
    EXPECT_EQ(p->proZone, 32);
    EXPECT_EQ(Str(units), "meters");
    if (c.vertical) {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);
    } else {
      EXPECT_FALSE(info);
    }
  }
  LegacyHelperTemplate<Kprj_MapProjectionEx> projection;
  LegacyHelperTemplate<Kprj_ElevationInfo> info;
  KprjText units;
  KerrErrorReport report;
  Engine geographic(kawp_PE_pe_factory_geogcs(4326));
  kprj_HVCOORDSYSToMapProjectionElevationInfo(geographic.w, projection, info, units, report);
  Kerr_ErrorReport *chain = report.get();
  // The chain is turned into text before it is deleted on the next line, so the order of the two
  // matters.
  EXPECT_NE(kprj_test::ChainText(chain).find("Input COORDSYS object is not a HVCOORDSYS object"), std::string::npos);
  kerr_DeleteErrorReportEx(&chain);
}

}  // namespace
