// Geographic with an engine coordinate system in its parameters: a system
// on a meridian other than Greenwich shifts longitudes by the meridian's
// longitude, whatever angular unit the system uses; a Greenwich system
// shifts nothing. The engine is the stand-in over PROJ.
#include "kawp.h"
#include "kprj_projection_test_support.h"

using namespace kprj_projection_test;

namespace {

// The datum ends without a comma, so each system text that splices it in supplies the comma before
// PRIMEM. The Paris systems share it and differ in name and unit alone.
const char kNtf[] = "DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,293.466021293627]]";

struct MeridianCase {
  const char *what;
  std::string system;
  // Expected shift in degrees, also for the system in grads, since PRIMEM states 2.33722917 in
  // both Paris texts. Zero also selects the expectation that the record has no parameters.
  double shiftDegrees;
};

TEST(GeographicEngine, ShiftsLongitudesByThePrimeMeridian) {
  PrintedReports printed;
  const MeridianCase cases[] = {
      {"Paris, degrees",
       std::string("GEOGCS[\"GCS_NTF_Paris_Degree\",") + kNtf +
           ",PRIMEM[\"Paris\",2.33722917],UNIT[\"Degree\",0.0174532925199433]]",
       2.33722917},
      {"Paris, grads",
       std::string("GEOGCS[\"GCS_NTF_Paris\",") + kNtf +
           ",PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]",
       2.33722917},
      {"Greenwich",
       "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
       "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
       0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, 0);
    params.ExeName(c.system);
    ReportHolder err;
    RecordKeeper record{kprj_GeographicInit(nullptr, params.p, &err)};
    ASSERT_NE(record.r, nullptr);
    EXPECT_FALSE(err);
    // A system on Greenwich is marked by null parameters, and the calls below then pass that null
    // on to toLL and fromLL.
    if (c.shiftDegrees == 0.0) {
      EXPECT_EQ(record.r->parameters, nullptr);
    } else {
      ASSERT_NE(record.r->parameters, nullptr);
    }
    std::vector<Kprj_Point> in{{0.1, 0.7}, {-0.2, -0.3}}, out(2), back(2);
    record.r->toLL(in.data(), record.r->parameters, out.data(), 2, nullptr);
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_NEAR(out[i].x, in[i].x + c.shiftDegrees * kDeg, 1e-12);
      // The latitude must come through bit for bit, because a prime meridian moves longitudes
      // alone.
      EXPECT_EQ(out[i].y, in[i].y);
    }
    record.r->fromLL(out.data(), record.r->parameters, back.data(), 2, nullptr);
    // Adding the shift and taking it off again may round in the last bits, hence a tiny tolerance
    // instead of equality.
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(back[i].x, in[i].x, 1e-15);
  }
}

TEST(GeographicEngine, MovesAnEngineSystemToGreenwich) {
  PrintedReports printed;
  const std::string paris = std::string("GEOGCS[\"GCS_NTF_Paris\",") + kNtf +
                            ",PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]";
  const Kawp_Word parsed = kawp_PE_pe_coordsys_from_string(T(paris).c_str());
  ASSERT_NE(parsed, 0);
  Kawp_Word greenwich = 0;
  double longitude = 0.0;
  ReportHolder err;
  kprj_GEOGCSToGreenwich(parsed, &greenwich, &longitude, &err);
  EXPECT_FALSE(err);
  ASSERT_NE(greenwich, 0);
  // PRIMEM gives the longitude in degrees, and one grad is 0.9 degrees, so 2.33722917 / 0.9 =
  // 2.5969213.
  EXPECT_NEAR(longitude, 2.5969213, 1e-9);  // in the system's grads
  EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(greenwich)), 8901);
  Ktxt_TChar name[80] = {};
  kawp_PE_pe_geogcs_name(greenwich, name);
  EXPECT_EQ(Narrow(name), "PM_GREENWICH_GCS_NTF_Paris");
  // The Greenwich system is a second handle beside the parsed one, and the test deletes both.
  kawp_PE_pe_geogcs_del(greenwich);
  kawp_PE_pe_coordsys_del(parsed);
}

}  // namespace
