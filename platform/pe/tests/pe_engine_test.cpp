// The projection engine stand-in over PROJ, reached through the toolkit's
// wrappers: the wrappers bind the built library at run time (PE_LIB in the
// 8-bit toolkit this test links).
// PROJ itself is the oracle for definitions and conversions.
#include "kawp.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <proj.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the wrappers at the library under test. GoogleTest runs SetUp before the first test, and
// so before a test body makes a wrapper bind the library.
struct Binding : ::testing::Environment {
  // The last argument, 1, overwrites a value already in the environment, so that a developer's own
  // setting cannot lead the tests to another library.
  void SetUp() override {
    ::setenv("TLX_PE_LIB", PE_LIBRARY, 1);
    ::setenv("PE_LIB", PE_LIBRARY, 1);
  }
};
// Registration happens while the program's static objects are initialised, before main runs the
// tests. GoogleTest takes ownership of the new object, so it is not deleted here; the variable
// exists just to have the call made.
[[maybe_unused]] const auto *g_binding = ::testing::AddGlobalTestEnvironment(new Binding);

using W = Kawp_Word;

// An engine object deleted at the end of the scope.
struct Held {
  // Takes over the handle together with the delete function of its kind. The two must match, since
  // the destructor calls del without looking at the kind.
  Held(W w, void (*del)(W)) : w(w), del(del) {}
  // A copy would delete the same object a second time.
  Held(const Held &) = delete;
  ~Held() {
    // A failed constructor or factory gives 0, and release() leaves 0 behind; neither is passed to
    // del.
    if (w) del(w);
  }
  // Gives the handle away, for a call that takes over the object, such as geogcs_new. Afterwards
  // the destructor does nothing, so the object is not deleted both here and with its new whole.
  W release() {
    const W r = w;
    w = 0;
    return r;
  }
  W w;
  void (*del)(W);
};

// Reads a name through the engine's calling convention, in which the callee fills a buffer of the
// caller. A name has at most 79 characters and its terminator, hence 80 bytes.
std::string Name(void (*f)(W, char *), W w) {
  char buffer[80];
  // Filling with 'x' makes a missing terminator visible: if f wrote nothing, the result would be
  // 80 times 'x' and not an empty string that might pass as a name.
  std::memset(buffer, 'x', sizeof buffer);
  f(w, buffer);
  // strnlen stops at the end of the buffer, so an unterminated result gives a wrong string and a
  // failed comparison, not a read past the array.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// The same as Name for definitions, with room for 3072 bytes. The buffer is filled with 'x' for
// the same reason.
std::string Def(void (*f)(W, char *), W w) {
  std::vector<char> buffer(3072, 'x');
  f(w, buffer.data());
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// Deletes an object of any kind through its kind's own delete.
void DeleteAny(W object) {
  // The kind is found by asking the predicates in turn. Geographic and projected systems have no
  // branch of their own and go through coordsys, as datums of both sorts go through hvdatum. An
  // object that no predicate accepts is left undeleted.
  if (kawp_PE_pe_coordsys_p(object)) kawp_PE_pe_coordsys_del(object);
  else if (kawp_PE_pe_hvdatum_p(object)) kawp_PE_pe_hvdatum_del(object);
  else if (kawp_PE_pe_unit_p(object)) kawp_PE_pe_unit_del(object);
  else if (kawp_PE_pe_spheroid_p(object)) kawp_PE_pe_spheroid_del(object);
  else if (kawp_PE_pe_primem_p(object)) kawp_PE_pe_primem_del(object);
  else if (kawp_PE_pe_method_p(object)) kawp_PE_pe_method_del(object);
  else if (kawp_PE_pe_parameter_p(object)) kawp_PE_pe_parameter_del(object);
  else if (kawp_PE_pe_projection_p(object)) kawp_PE_pe_projection_del(object);
  else if (kawp_PE_pe_vertcs_p(object)) kawp_PE_pe_vertcs_del(object);
  else if (kawp_PE_pe_geogtran_p(object)) kawp_PE_pe_geogtran_del(object);
}

// A PROJ context of the test's own, with logging off because failed lookups are an expected
// outcome here. PROJ objects must be destroyed before their context, so a test declares its Proj
// first: locals are destroyed in reverse order.
struct Proj {
  Proj() : ctx(proj_context_create()) { proj_log_level(ctx, PJ_LOG_NONE); }
  ~Proj() { proj_context_destroy(ctx); }
  PJ_CONTEXT *ctx;
};

// Destroys a PROJ object at the end of the scope. The pointer may be null after a failed creation,
// which proj_destroy accepts; a test has to check p before it uses it.
struct PjHolder {
  explicit PjHolder(PJ *p) : p(p) {}
  ~PjHolder() { proj_destroy(p); }
  PJ *p;
};

// The engine projection names of the projection table and of the natively
// served numbers.
const char *const kEngineProjections[] = {"Plate_Carree",
                                          "Equidistant_Cylindrical",
                                          "Miller_Cylindrical",
                                          "Mercator",
                                          "Gauss_Kruger",
                                          "Transverse_Mercator",
                                          "Albers",
                                          "Sinusoidal",
                                          "Mollweide",
                                          "Eckert_VI",
                                          "Eckert_V",
                                          "Eckert_IV",
                                          "Eckert_III",
                                          "Eckert_II",
                                          "Eckert_I",
                                          "Gall_Stereographic",
                                          "Behrmann",
                                          "Winkel_I",
                                          "Winkel_II",
                                          "Lambert_Conformal_Conic",
                                          "Polyconic",
                                          "Quartic_Authalic",
                                          "Loximuthal",
                                          "Bonne",
                                          "Stereographic",
                                          "Equidistant_Conic",
                                          "Cassini",
                                          "Van_der_Grinten_I",
                                          "Robinson",
                                          "Two_Point_Equidistant",
                                          "Azimuthal_Equidistant",
                                          "Lambert_Azimuthal_Equal_Area",
                                          "Hotine_Oblique_Mercator_Azimuth_Natural_Origin",
                                          "Stereographic_North_Pole",
                                          "Stereographic_South_Pole",
                                          "Gnomonic",
                                          "Orthographic",
                                          "Krovak",
                                          "Double_Stereographic",
                                          "Aitoff",
                                          "Craster_Parabolic",
                                          "Cylindrical_Equal_Area",
                                          "Flat_Polar_Quartic",
                                          "Times",
                                          "Winkel_Tripel",
                                          "Hammer_Aitoff",
                                          "Vertical_Near_Side_Perspective",
                                          "Hotine_Oblique_Mercator_Azimuth_Center",
                                          "Hotine_Oblique_Mercator_Two_Point_Center",
                                          "Hotine_Oblique_Mercator_Two_Point_Natural_Origin"};

// Reads the function names from the [pe] section of the wrapper table. The second word of a line
// is the name: "A B C" gives "B". A file that cannot be opened gives an empty list, which the
// caller has to catch.
std::vector<std::string> TableEntries() {
  std::ifstream in(KAWP_TABLE);
  std::vector<std::string> names;
  std::string line;
  bool inPe = false;
  while (std::getline(in, line)) {
    // A section lasts until the next line that starts with '['. The header must be exactly "[pe]";
    // with a trailing space it would count as another section.
    if (!line.empty() && line[0] == '[') inPe = line == "[pe]";
    if (!inPe || line.empty() || line[0] == '#' || line[0] == '[') continue;
    std::istringstream words(line);
    std::string result, name;
    words >> result >> name;
    names.push_back(name);
  }
  return names;
}

// Checks both directions: each name of the table can be found in the library, and the library's
// dynamic symbols are exactly those names, so a helper exported by accident fails the test.
TEST(PeBinding, ExportsEveryEntryOfTheTableAndNothingElse) {
  const auto entries = TableEntries();
  // Without this bound an empty list, from a wrong path or a renamed section, would let the loop
  // below pass without checking anything.
  ASSERT_GT(entries.size(), 200u);
  // RTLD_NOW resolves the library's own undefined symbols at once, so a missing dependency shows
  // here and not in a later call.
  void *handle = ::dlopen(PE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  for (const auto &name : entries) EXPECT_NE(::dlsym(handle, name.c_str()), nullptr) << name;
  ::dlclose(handle);

  // nm -D reads the dynamic symbol table, and --defined-only leaves out what the library merely
  // imports, such as PROJ's functions.
  const std::string command = std::string("nm -D --defined-only ") + PE_LIBRARY;
  FILE *pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    // A line of nm reads "address type name". A line with fewer words leaves name empty and is
    // skipped.
    std::istringstream words(line);
    std::string address, type, name;
    words >> address >> type >> name;
    if (!name.empty()) exported.insert(name);
  }
  ::pclose(pipe);
  // Both sides are sets, so the order of the table and a name listed twice do not matter. On
  // failure GoogleTest prints both, which shows the names that differ.
  EXPECT_EQ(exported, std::set<std::string>(entries.begin(), entries.end()));
}

TEST(PeBinding, WrappersReachTheStandIn) {
  Ktxt_TChar *version = kawp_PE_pe_version();
  // This has to be an ASSERT: the next line builds a std::string from the pointer, which is
  // undefined for null.
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::string(version).find("PROJ"), std::string::npos);
}

// ---- objects and their text ------------------------------------------------------

struct RoundTrip {
  const char *kind;
  // Gives a new object that the test deletes through del.
  std::function<W()> make;
  void (*toString)(W, Ktxt_TChar *);
  std::function<W(const char *)> fromString;
  std::function<W(W, W)> equal;  // null: equal text is the test
  void (*del)(W);
  const char *text;  // the expected definition, or null
};

// Builds a compound system from a geographic and a vertical one. Both parts go straight into the
// constructor, and just the compound is returned for deletion.
W MakeCompound() {
  const W h = kawp_PE_pe_factory_geogcs(4326), v = kawp_PE_pe_factory_vertcs(5703);
  return kawp_PE_pe_hvcoordsys_new(h, v);
}

// One row for each kind of object, built on the first call. The lambdas bind the factory's code,
// so that each kind can be made without arguments. The text is written out where it is short and
// null where the round trip alone is checked. In the row for 4807 the Grad unit is pi / 200 =
// 0.0157079632679489, while the Paris meridian stays in degrees, 2.33722917.
const std::vector<RoundTrip> &RoundTrips() {
  static const std::vector<RoundTrip> cases{
      {"unit", [] { return kawp_PE_pe_factory_unit(9003); }, kawp_PE_pe_unit_to_string, kawp_PE_pe_unit_from_string,
       kawp_PE_pe_unit_eq, kawp_PE_pe_unit_del, "UNIT[\"US survey foot\",0.304800609601219]"},
      {"spheroid", [] { return kawp_PE_pe_factory_spheroid(7030); }, kawp_PE_pe_spheroid_to_string,
       kawp_PE_pe_spheroid_from_string, kawp_PE_pe_spheroid_eq, kawp_PE_pe_spheroid_del,
       "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]"},
      {"datum", [] { return kawp_PE_pe_factory_datum(6326); }, kawp_PE_pe_datum_to_string, kawp_PE_pe_datum_from_string,
       kawp_PE_pe_datum_eq, kawp_PE_pe_datum_del,
       "DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]"},
      {"prime meridian", [] { return kawp_PE_pe_factory_primem(8903); }, kawp_PE_pe_primem_to_string,
       kawp_PE_pe_primem_from_string, kawp_PE_pe_primem_eq, kawp_PE_pe_primem_del, "PRIMEM[\"Paris\",2.33722917]"},
      {"geographic", [] { return kawp_PE_pe_factory_geogcs(4807); }, kawp_PE_pe_geogcs_to_string,
       kawp_PE_pe_geogcs_from_string, kawp_PE_pe_geogcs_eq, kawp_PE_pe_geogcs_del,
       "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,293.466021293627]],"
       "PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]"},
      {"projected", [] { return kawp_PE_pe_factory_projcs(27572); }, kawp_PE_pe_projcs_to_string,
       kawp_PE_pe_projcs_from_string, kawp_PE_pe_projcs_eq, kawp_PE_pe_projcs_del, nullptr},
      {"coordinate system", [] { return kawp_PE_pe_factory_projcs(32631); }, kawp_PE_pe_coordsys_to_string,
       kawp_PE_pe_coordsys_from_string, kawp_PE_pe_coordsys_eq, kawp_PE_pe_coordsys_del, nullptr},
      {"projection", [] { return kawp_PE_pe_factory_projection(43006); }, kawp_PE_pe_projection_to_string,
       kawp_PE_pe_projection_from_string, kawp_PE_pe_projection_eq, kawp_PE_pe_projection_del,
       "PROJECTION[\"Transverse_Mercator\"]"},
      {"parameter", [] { return kawp_PE_pe_parameter_new("Scale_Factor", 0.9996); }, kawp_PE_pe_parameter_to_string,
       kawp_PE_pe_parameter_from_string, kawp_PE_pe_parameter_eq, kawp_PE_pe_parameter_del,
       "PARAMETER[\"Scale_Factor\",0.9996]"},
      {"method", [] { return kawp_PE_pe_factory_method(9603); }, kawp_PE_pe_method_to_string,
       kawp_PE_pe_method_from_string, kawp_PE_pe_method_eq, kawp_PE_pe_method_del,
       "METHOD[\"Geocentric_Translation\"]"},
      {"geographic transformation", [] { return kawp_PE_pe_factory_geogtran(1173); }, kawp_PE_pe_geogtran_to_string,
       kawp_PE_pe_geogtran_from_string, kawp_PE_pe_geogtran_eq, kawp_PE_pe_geogtran_del, nullptr},
      {"vertical datum", [] { return kawp_PE_pe_factory_vdatum(5103); }, kawp_PE_pe_vdatum_to_string,
       kawp_PE_pe_vdatum_from_string, kawp_PE_pe_vdatum_eq, kawp_PE_pe_vdatum_del,
       "VDATUM[\"North_American_Vertical_Datum_1988\"]"},
      {"vertical", [] { return kawp_PE_pe_factory_vertcs(5703); }, kawp_PE_pe_vertcs_to_string,
       kawp_PE_pe_vertcs_from_string, kawp_PE_pe_vertcs_eq, kawp_PE_pe_vertcs_del,
       "VERTCS[\"NAVD_1988\",VDATUM[\"North_American_Vertical_Datum_1988\"],PARAMETER[\"Vertical_Shift\",0.0],"
       "PARAMETER[\"Direction\",1.0],UNIT[\"Meter\",1.0]]"},
      {"compound", MakeCompound, kawp_PE_pe_hvcoordsys_to_string, kawp_PE_pe_hvcoordsys_from_string,
       kawp_PE_pe_hvcoordsys_eq, kawp_PE_pe_hvcoordsys_del, nullptr},
  };
  return cases;
}

// Goes from object to text to object to text for each kind. The new object must equal the first,
// and the second text must match the first one character for character.
TEST(PeText, EveryKindReadsBackEqual) {
  for (const auto &c : RoundTrips()) {
    SCOPED_TRACE(c.kind);
    Held object(c.make(), c.del);
    // An ASSERT leaves the whole test, not just this turn of the loop, so after a failure here the
    // later kinds are not reported.
    ASSERT_NE(object.w, 0);
    const std::string text = Def(c.toString, object.w);
    ASSERT_FALSE(text.empty());
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    Held back(c.fromString(text.c_str()), c.del);
    ASSERT_NE(back.w, 0) << text;
    EXPECT_EQ(c.equal(object.w, back.w), 1);
    // Equality of objects may allow for rounding; equality of the texts does not. This catches a
    // number that loses digits on the way through the parser.
    EXPECT_EQ(Def(c.toString, back.w), text);
  }
}

TEST(PeText, ReadsOtherDialectsThroughProj) {
  // The OGC dialect with authorities: PROJ's rendering in the engine's
  // dialect gives the names.
  const char *ogc =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
      "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
      "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";
  // The input says "WGS 84" and lower-case "degree"; the expectations below want the engine's own
  // name and the code of the predefined system.
  Held g(kawp_PE_pe_coordsys_from_string(ogc), kawp_PE_pe_coordsys_del);
  ASSERT_NE(g.w, 0);
  EXPECT_EQ(kawp_PE_pe_geogcs_p(g.w), 1);
  EXPECT_EQ(Name(kawp_PE_pe_geogcs_name, g.w), "GCS_WGS_1984");
  EXPECT_EQ(kawp_PE_pe_factory_code(g.w), 4326);
  // The prime meridian is a part of g, so its handle is used directly and not held for deletion.
  EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(g.w)), 8901);
}

TEST(PeText, ReadsProjectedSystemsInWkt2) {
  Proj proj;
  PjHolder crs(proj_create_from_database(proj.ctx, "EPSG", "32631", PJ_CATEGORY_CRS, 0, nullptr));
  // The string belongs to the crs object and is valid while that lives, so crs must stay in scope
  // until the text has been parsed.
  const char *wkt2 = proj_as_wkt(proj.ctx, crs.p, PJ_WKT2_2019, nullptr);
  ASSERT_NE(wkt2, nullptr);
  Held parsed(kawp_PE_pe_coordsys_from_string(wkt2), kawp_PE_pe_coordsys_del);
  ASSERT_NE(parsed.w, 0);
  EXPECT_EQ(Name(kawp_PE_pe_projcs_name, parsed.w), "WGS_1984_UTM_Zone_31N");
  Held predefined(kawp_PE_pe_factory_projcs(32631), kawp_PE_pe_projcs_del);
  // Equality with the factory's object checks the whole system read from WKT2, with its parameters
  // and units, where the name above could be right by itself.
  EXPECT_EQ(kawp_PE_pe_projcs_eq(parsed.w, predefined.w), 1);
  EXPECT_EQ(kawp_PE_pe_factory_code(parsed.w), 32631);
}

TEST(PeText, RejectsWhatIsNoDefinition) {
  // The entries break off, lack required parts, go on after the end, or are no definition at all.
  // The GEOGCS with a datum lacks its closing bracket as well as its prime meridian and unit.
  const char *bad[] = {"",
                       "GEOGCS",
                       "GEOGCS[\"x\"]",
                       "GEOGCS[\"x\",DATUM[\"d\",SPHEROID[\"s\",1,0]]",
                       "PROJCS[\"x\",PROJECTION[\"Transverse_Mercator\"]]",
                       "UNIT[\"u\",1],",
                       "garbage[[[",
                       "VERTCS[\"v\",VDATUM[\"d\"],UNIT[\"Meter\",1.0]]"};
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(kawp_PE_pe_coordsys_from_string(text), 0);
  }
  EXPECT_EQ(kawp_PE_pe_projection_from_string("PROJECTION[\"No_Such_Projection\"]"), 0);
  // A unit factor of 0 has no inverse, so nothing could be converted back from such a unit.
  EXPECT_EQ(kawp_PE_pe_unit_from_string("UNIT[\"u\",0]"), 0);
  // 1e999 is beyond the range of a double, so reading it overflows; it must not become a unit of
  // infinite size.
  EXPECT_EQ(kawp_PE_pe_unit_from_string("UNIT[\"u\",1e999]"), 0);
  // An inverse flattening of 0.5 means a flattening of 2, and a polar axis of a * (1 - 2), which
  // is negative.
  EXPECT_EQ(kawp_PE_pe_spheroid_from_string("SPHEROID[\"s\",6378137,0.5]"), 0);
  EXPECT_EQ(kawp_PE_pe_parameter_from_string("PARAMETER[\"p\",1,2]"), 0);
  // A projected system whose projection PROJ cannot carry out.
  EXPECT_EQ(kawp_PE_pe_coordsys_from_string(
                "PROJCS[\"x\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
                "PROJECTION[\"No_Such_Projection\"],PARAMETER[\"False_Easting\",0.0],UNIT[\"Meter\",1.0]]"),
            0);
}

TEST(PeText, NamesKeepTheirBound) {
  // 79 characters and the terminator fill the 80 bytes of a name exactly. One more must be
  // refused, by the constructor as well as by the parser, and not cut short.
  const std::string longest(79, 'n'), tooLong(80, 'n');
  Held unit(kawp_PE_pe_unit_new(longest.c_str(), 2.0), kawp_PE_pe_unit_del);
  ASSERT_NE(unit.w, 0);
  EXPECT_EQ(Name(kawp_PE_pe_unit_name, unit.w), longest);
  EXPECT_EQ(kawp_PE_pe_unit_new(tooLong.c_str(), 2.0), 0);
  EXPECT_EQ(kawp_PE_pe_unit_from_string(("UNIT[\"" + tooLong + "\",2.0]").c_str()), 0);
  // A quote in a name survives the text.
  Held quoted(kawp_PE_pe_unit_new("a\"b", 3.0), kawp_PE_pe_unit_del);
  // Written as it is, the quote would end the name early. The test does not prescribe how the
  // writer marks it, just that the parser gets the same name back.
  const std::string text = Def(kawp_PE_pe_unit_to_string, quoted.w);
  Held back(kawp_PE_pe_unit_from_string(text.c_str()), kawp_PE_pe_unit_del);
  ASSERT_NE(back.w, 0) << text;
  EXPECT_EQ(Name(kawp_PE_pe_unit_name, back.w), "a\"b");
}

// Pins down the ownership rules: a part is reached through its whole and is not deleted by itself,
// a constructor refuses a part that already has an owner, and after a refusal the caller still
// owns the other arguments.
TEST(PeObjects, PartsBelongToTheirWholeAndAreNotTakenTwice) {
  Held g(kawp_PE_pe_factory_geogcs(4326), kawp_PE_pe_geogcs_del);
  // This handle is borrowed from g and becomes invalid with it, so it is not put into a Held.
  const W datum = kawp_PE_pe_geogcs_datum(g.w);
  ASSERT_NE(datum, 0);
  Held primem(kawp_PE_pe_factory_primem(8901), kawp_PE_pe_primem_del);
  Held unit(kawp_PE_pe_factory_unit(9102), kawp_PE_pe_unit_del);
  // The datum belongs to the system: refused, and the caller keeps the others.
  EXPECT_EQ(kawp_PE_pe_geogcs_new("x", datum, primem.w, unit.w), 0);
  kawp_PE_pe_datum_del(datum);  // a part: not deleted
  // Asks g for its datum again, to show that the delete above left the part in place.
  EXPECT_EQ(Name(kawp_PE_pe_datum_name, kawp_PE_pe_geogcs_datum(g.w)), "D_WGS_1984");
  // The clone has no owner, so the constructor accepts it. primem and unit can be passed now
  // because the refused call left them with the caller; release() keeps their holders from
  // deleting them afterwards.
  Held made(kawp_PE_pe_geogcs_new("x", kawp_PE_pe_datum_clone(datum), primem.release(), unit.release()),
            kawp_PE_pe_geogcs_del);
  ASSERT_NE(made.w, 0);
  // The systems are named "x" and "GCS_WGS_1984", so this also shows that names do not count in
  // the equality of geographic systems.
  EXPECT_EQ(kawp_PE_pe_geogcs_eq(made.w, g.w), 1);
  // Deleting nothing is allowed.
  kawp_PE_pe_geogcs_del(0);
  kawp_PE_pe_unit_del(0);
  kawp_PE_pe_hvcoordsys_del(0);
}

TEST(PeObjects, ParameterArrays) {
  Held pcs(kawp_PE_pe_factory_projcs(32631), kawp_PE_pe_projcs_del);
  // Starts at zero, so that a slot the call leaves alone reads as an absent parameter. The handles
  // filled in belong to pcs.
  W slots[16] = {};
  kawp_PE_pe_projcs_parameters(pcs.w, slots);
  const std::vector<std::pair<int, std::string>> expected{{0, "False_Easting"},
                                                          {1, "False_Northing"},
                                                          {2, "Central_Meridian"},
                                                          {5, "Scale_Factor"},
                                                          {6, "Latitude_Of_Origin"}};
  int present = 0;
  // Counting the filled slots catches a surplus parameter, which the check of the expected names
  // would not notice.
  for (int i = 0; i < 16; ++i) present += slots[i] != 0;
  EXPECT_EQ(present, 5);
  for (const auto &[slot, name] : expected) EXPECT_EQ(Name(kawp_PE_pe_parameter_name, slots[slot]), name);
  // The central meridian of a UTM zone is 6 * zone - 183 degrees; for zone 31 that is 186 - 183 =
  // 3.
  EXPECT_DOUBLE_EQ(kawp_PE_pe_parameter_value(slots[2]), 3.0);

  Held vertical(kawp_PE_pe_factory_vertcs(5703), kawp_PE_pe_vertcs_del);
  W v[16] = {};
  // A vertical system uses the same 16-slot array with another meaning: slots 0 and 1 are its
  // shift and direction, not a false easting and northing.
  kawp_PE_pe_vertcs_parameters(vertical.w, v);
  EXPECT_EQ(Name(kawp_PE_pe_parameter_name, v[0]), "Vertical_Shift");
  EXPECT_EQ(Name(kawp_PE_pe_parameter_name, v[1]), "Direction");
  EXPECT_EQ(kawp_PE_pe_factory_code(v[0]), 100006);
  EXPECT_EQ(kawp_PE_pe_factory_code(v[1]), 100007);
  EXPECT_DOUBLE_EQ(kawp_PE_pe_parameter_value(v[1]), 1.0);
}

// ---- a projected system for every engine projection ------------------------------------

TEST(PeProjections, EveryEngineProjectionWritesTextProjAndTheEngineRead) {
  // For each projection a system is made from the default parameters and written as text. PROJ has
  // to accept that text as a projected system, and the engine has to read it back as an equal
  // system with the same text.
  Proj proj;
  for (const char *name : kEngineProjections) {
    SCOPED_TRACE(name);
    const std::string definition = std::string("PROJECTION[\"") + name + "\"]";
    const W projection = kawp_PE_pe_projection_from_string(definition.c_str());
    ASSERT_NE(projection, 0);
    W slots[16] = {};
    // Fills the array with parameters at their default values. The address goes through the
    // wrapper as a word, hence the cast.
    kawp_PE_pe_parameter_projection_defaults(projection, reinterpret_cast<W>(slots));
    // Every row of the projection table has a false easting and a false northing, so slots 0 and 1
    // are filled whatever the projection.
    EXPECT_NE(slots[0], 0);
    EXPECT_NE(slots[1], 0);
    Held pcs(kawp_PE_pe_projcs_new((std::string("Test_") + name).c_str(), kawp_PE_pe_factory_geogcs(4326), projection,
                                   slots, kawp_PE_pe_factory_unit(9001)),
             kawp_PE_pe_projcs_del);
    ASSERT_NE(pcs.w, 0);
    const std::string text = Def(kawp_PE_pe_projcs_to_string, pcs.w);
    ASSERT_FALSE(text.empty());
    // PROJ reads the text independently of the engine's own parser, so a mistake that the engine's
    // writer and parser share does not go unnoticed.
    PjHolder crs(proj_create_from_wkt(proj.ctx, text.c_str(), nullptr, nullptr, nullptr));
    ASSERT_NE(crs.p, nullptr) << text;
    EXPECT_EQ(proj_get_type(crs.p), PJ_TYPE_PROJECTED_CRS);
    Held back(kawp_PE_pe_coordsys_from_string(text.c_str()), kawp_PE_pe_coordsys_del);
    ASSERT_NE(back.w, 0) << text;
    EXPECT_EQ(kawp_PE_pe_coordsys_eq(pcs.w, back.w), 1);
    EXPECT_EQ(Def(kawp_PE_pe_coordsys_to_string, back.w), text);
  }
}

// PROJ 9.1 has no conversion under the engine's name "Hammer_Aitoff"; the
// stand-in carries it out with PROJ's own "hammer" operation, in the
// system's units, with the false origin in the linear unit.
TEST(PeProjections, HammerAitoffConvertsAsProjsHammer) {
  Proj proj;
  // Crosses degrees and grads with metres and feet, so that a factor left out or applied twice
  // shows in at least one combination.
  for (int32_t angularCode : {9102, 9105})
    for (int32_t linearCode : {9001, 9002}) {
      SCOPED_TRACE(std::to_string(angularCode) + "/" + std::to_string(linearCode));
      const W angular = kawp_PE_pe_factory_unit(angularCode), linear = kawp_PE_pe_factory_unit(linearCode);
      // The factors are read while the units are still free objects; below, the units are passed
      // on into the systems.
      const double angle = kawp_PE_pe_unit_factor(angular), length = kawp_PE_pe_unit_factor(linear);
      // Units per degree: 1 for degrees, and (pi / 180) / (pi / 200) = 1.111 for grads, so the
      // central meridian of 10 degrees is given as 11.111 grads.
      const double toAngle = (M_PI / 180.0) / angle;
      W slots[16] = {};
      slots[0] = kawp_PE_pe_parameter_new("False_Easting", 1000.0);
      slots[1] = kawp_PE_pe_parameter_new("False_Northing", -2000.0);
      slots[2] = kawp_PE_pe_parameter_new("Central_Meridian", 10.0 * toAngle);
      const W geogcs =
          kawp_PE_pe_geogcs_new("GCS_Test", kawp_PE_pe_factory_datum(6326), kawp_PE_pe_factory_primem(8901), angular);
      Held system(kawp_PE_pe_projcs_new("Test_Hammer", geogcs, kawp_PE_pe_factory_projection(43046), slots, linear),
                  kawp_PE_pe_projcs_del);
      ASSERT_NE(system.w, 0);
      // PROJ takes the false origin in metres, so 1000 feet become x_0 = 304.8. std::to_string
      // writes six decimals, which is enough for these values.
      const std::string definition = "+proj=hammer +lon_0=10 +ellps=WGS84 +x_0=" + std::to_string(1000.0 * length) +
                                     " +y_0=" + std::to_string(-2000.0 * length);
      PjHolder peer(proj_create(proj.ctx, definition.c_str()));
      ASSERT_NE(peer.p, nullptr);
      // Besides the centre itself, the points reach 160 degrees to both sides of it and to both
      // hemispheres, where a wrong sign or a wrong wrap of the longitude would show.
      for (const auto &lonLat : {std::array<double, 2>{10.0, 0.0}, {-150.0, 60.0}, {170.0, -75.0}, {33.5, 12.25}}) {
        // A bare "+proj=hammer" operation takes radians, while the engine gets the same point in
        // the system's angular unit.
        PJ_COORD c = proj_coord(lonLat[0] * M_PI / 180.0, lonLat[1] * M_PI / 180.0, 0, 0);
        c = proj_trans(peer.p, PJ_FWD, c);
        double point[2] = {lonLat[0] * toAngle, lonLat[1] * toAngle};
        // The conversion overwrites the array: the longitude and latitude become easting and
        // northing, which the inverse below then takes as its input.
        ASSERT_EQ(kawp_PE_pe_geog_to_proj(system.w, 1, reinterpret_cast<W>(point)), 1);
        EXPECT_NEAR(point[0] * length, c.xy.x, 1e-6);
        EXPECT_NEAR(point[1] * length, c.xy.y, 1e-6);
        ASSERT_EQ(kawp_PE_pe_proj_to_geog(system.w, 1, reinterpret_cast<W>(point)), 1);
        EXPECT_NEAR(point[0] * angle, lonLat[0] * M_PI / 180.0, 1e-12);
        EXPECT_NEAR(point[1] * angle, lonLat[1] * M_PI / 180.0, 1e-12);
      }
    }
}

// ---- factories and predefined tables -----------------------------------------------------

struct FactoryCase {
  W (*factory)(W);
  int32_t code;
  // Tells whether an object is of the expected kind, so that a factory giving the right name on
  // the wrong kind fails.
  W (*predicate)(W);
  void (*name)(W, Ktxt_TChar *);
  const char *expected;
};

TEST(PeFactory, GivesObjectsOfTheirKindAndName) {
  // The last two rows go through the general factory, which gets a code without a kind and has to
  // find the kind itself.
  const FactoryCase cases[] = {
      {kawp_PE_pe_factory_geogcs, 4326, kawp_PE_pe_geogcs_p, kawp_PE_pe_geogcs_name, "GCS_WGS_1984"},
      {kawp_PE_pe_factory_geogcs, 4807, kawp_PE_pe_geogcs_p, kawp_PE_pe_geogcs_name, "GCS_NTF_Paris"},
      {kawp_PE_pe_factory_projcs, 32631, kawp_PE_pe_projcs_p, kawp_PE_pe_projcs_name, "WGS_1984_UTM_Zone_31N"},
      {kawp_PE_pe_factory_projcs, 102100, kawp_PE_pe_projcs_p, kawp_PE_pe_projcs_name,
       "WGS_1984_Web_Mercator_Auxiliary_Sphere"},
      {kawp_PE_pe_factory_datum, 6326, kawp_PE_pe_datum_p, kawp_PE_pe_datum_name, "D_WGS_1984"},
      {kawp_PE_pe_factory_spheroid, 7030, kawp_PE_pe_spheroid_p, kawp_PE_pe_spheroid_name, "WGS_1984"},
      {kawp_PE_pe_factory_primem, 8901, kawp_PE_pe_primem_p, kawp_PE_pe_primem_name, "Greenwich"},
      {kawp_PE_pe_factory_primem, 8903, kawp_PE_pe_primem_p, kawp_PE_pe_primem_name, "Paris"},
      {kawp_PE_pe_factory_unit, 9001, kawp_PE_pe_unit_p, kawp_PE_pe_unit_name, "Meter"},
      {kawp_PE_pe_factory_unit, 9002, kawp_PE_pe_unit_p, kawp_PE_pe_unit_name, "foot"},
      {kawp_PE_pe_factory_unit, 9003, kawp_PE_pe_unit_p, kawp_PE_pe_unit_name, "US survey foot"},
      {kawp_PE_pe_factory_unit, 9101, kawp_PE_pe_unit_p, kawp_PE_pe_unit_name, "radian"},
      {kawp_PE_pe_factory_unit, 9102, kawp_PE_pe_unit_p, kawp_PE_pe_unit_name, "Degree"},
      {kawp_PE_pe_factory_unit, 9105, kawp_PE_pe_unit_p, kawp_PE_pe_unit_name, "Grad"},
      {kawp_PE_pe_factory_method, 9603, kawp_PE_pe_method_p, kawp_PE_pe_method_name, "Geocentric_Translation"},
      {kawp_PE_pe_factory_parameter, 100006, kawp_PE_pe_parameter_p, kawp_PE_pe_parameter_name, "Vertical_Shift"},
      {kawp_PE_pe_factory_parameter, 100007, kawp_PE_pe_parameter_p, kawp_PE_pe_parameter_name, "Direction"},
      {kawp_PE_pe_factory_projection, 43006, kawp_PE_pe_projection_p, kawp_PE_pe_projection_name,
       "Transverse_Mercator"},
      {kawp_PE_pe_factory_geogtran, 1173, kawp_PE_pe_geogtran_p, kawp_PE_pe_geogtran_name,
       "North_American_1927_To_WGS_1984_4"},
      {kawp_PE_pe_factory_vdatum, 5103, kawp_PE_pe_vdatum_p, kawp_PE_pe_vdatum_name,
       "North_American_Vertical_Datum_1988"},
      {kawp_PE_pe_factory_vertcs, 5703, kawp_PE_pe_vertcs_p, kawp_PE_pe_vertcs_name, "NAVD_1988"},
      {kawp_PE_pe_factory, 4326, kawp_PE_pe_geogcs_p, kawp_PE_pe_geogcs_name, "GCS_WGS_1984"},
      {kawp_PE_pe_factory, 100006, kawp_PE_pe_parameter_p, kawp_PE_pe_parameter_name, "Vertical_Shift"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    const W object = c.factory(c.code);
    ASSERT_NE(object, 0);
    EXPECT_EQ(c.predicate(object), 1);
    EXPECT_EQ(Name(c.name, object), c.expected);
    // The object must report the code it was asked for. For 102100 that rules out an answer with
    // 3857, another code for Web Mercator.
    EXPECT_EQ(kawp_PE_pe_factory_code(object), c.code);
    DeleteAny(object);
  }
}

// A factory must answer 0 both for an unknown code and for a code that belongs to another kind,
// and must not give an object of the wrong kind.
TEST(PeFactory, UnknownCodesAndOtherKindsGiveNull) {
  EXPECT_EQ(kawp_PE_pe_factory_geogcs(32631), 0);  // a projected code
  EXPECT_EQ(kawp_PE_pe_factory_projcs(4326), 0);   // a geographic code
  EXPECT_EQ(kawp_PE_pe_factory_datum(5103), 0);    // a vertical datum
  EXPECT_EQ(kawp_PE_pe_factory_vdatum(6326), 0);   // a horizontal datum
  EXPECT_EQ(kawp_PE_pe_factory_unit(7030), 0);     // a spheroid
  // Table codes have 32 bits. W{1} << 40 lies beyond them, and its low 32 bits are 0.
  for (W code : {W{0}, W{-4326}, W{99999}, W{987654321}, W{1} << 40}) {
    EXPECT_EQ(kawp_PE_pe_factory(code), 0) << code;
    EXPECT_EQ(kawp_PE_pe_factory_geogcs(code), 0) << code;
    EXPECT_EQ(kawp_PE_pe_factory_parameter(code), 0) << code;
  }
}

TEST(PeFactory, ObjectsFromTextFindTheirPredefinedCode) {
  Held greenwich(kawp_PE_pe_primem_from_string("PRIMEM[\"Greenwich\",0.0]"), kawp_PE_pe_primem_del);
  EXPECT_EQ(kawp_PE_pe_factory_code(greenwich.w), 8901);
  // Same name, other definition: no code.
  Held moved(kawp_PE_pe_primem_from_string("PRIMEM[\"Greenwich\",1.0]"), kawp_PE_pe_primem_del);
  EXPECT_EQ(kawp_PE_pe_factory_code(moved.w), 0);
  // The longitude is that of Greenwich but the name is not, so no code is found. With the case
  // above this shows that both name and value have to fit.
  Held made(kawp_PE_pe_primem_new("My_Meridian", 0.0), kawp_PE_pe_primem_del);
  EXPECT_EQ(kawp_PE_pe_factory_code(made.w), 0);
  // The factor is pi / 180 written with 15 significant digits, and that must be close enough to
  // find the code of the degree.
  Held unit(kawp_PE_pe_unit_from_string("UNIT[\"Degree\",0.0174532925199433]"), kawp_PE_pe_unit_del);
  EXPECT_EQ(kawp_PE_pe_factory_code(unit.w), 9102);
  Held pcs(kawp_PE_pe_factory_projcs(27572), kawp_PE_pe_projcs_del);
  const std::string text = Def(kawp_PE_pe_projcs_to_string, pcs.w);
  Held back(kawp_PE_pe_coordsys_from_string(text.c_str()), kawp_PE_pe_coordsys_del);
  EXPECT_EQ(kawp_PE_pe_factory_code(back.w), 27572);
  // A part has a code of its own: the projection inside the system is the predefined
  // Lambert_Conformal_Conic.
  EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(back.w)), 43020);
}

// A predefined object of one kind: its factory, text writer and table.
struct MadeCase {
  W (*factory)(W);
  void (*text)(W, Ktxt_TChar *);
  // Builds the table of the kind. The argument is the address for the count, or 0 if the count is
  // not wanted.
  W (*table)(W);
  int32_t code;
};

// Once a kind's table is built the factory answers with copies of the
// objects the build made: each must be the object PROJ makes, and a record
// of its own that a caller may change. Run in a fresh process (the tables
// are built once per process), where the first texts are PROJ's. Answers
// the number of faults found, each printed.
int CopyFaults() {
  // The first row must stay 32631: the check of a later copy further down compares with before[0].
  const MadeCase cases[] = {
      {kawp_PE_pe_factory_projcs, kawp_PE_pe_projcs_to_string, kawp_PE_pe_predefined_projcs, 32631},
      {kawp_PE_pe_factory_projcs, kawp_PE_pe_projcs_to_string, kawp_PE_pe_predefined_projcs, 27572},
      {kawp_PE_pe_factory_projcs, kawp_PE_pe_projcs_to_string, kawp_PE_pe_predefined_projcs, 102100},
      {kawp_PE_pe_factory_geogcs, kawp_PE_pe_geogcs_to_string, kawp_PE_pe_predefined_geogcs, 4807},
      {kawp_PE_pe_factory_geogtran, kawp_PE_pe_geogtran_to_string, kawp_PE_pe_predefined_geogtran, 1173},
      {kawp_PE_pe_factory_datum, kawp_PE_pe_datum_to_string, kawp_PE_pe_predefined_datum, 6326},
      {kawp_PE_pe_factory_spheroid, kawp_PE_pe_spheroid_to_string, kawp_PE_pe_predefined_spheroid, 7030},
      {kawp_PE_pe_factory_primem, kawp_PE_pe_primem_to_string, kawp_PE_pe_predefined_primem, 8903},
      {kawp_PE_pe_factory_vdatum, kawp_PE_pe_vdatum_to_string, kawp_PE_pe_predefined_vdatum, 5103},
      {kawp_PE_pe_factory_vertcs, kawp_PE_pe_vertcs_to_string, kawp_PE_pe_predefined_vertcs, 5703},
  };
  int faults = 0;
  // Reports to stderr and counts, instead of using GoogleTest's checks, because this function runs
  // in a child process whose failed expectations would not reach the parent.
  auto fault = [&faults](const char *what, int32_t code) {
    std::fprintf(stderr, "%s: %d\n", what, code);
    ++faults;
  };
  std::vector<std::string> before;
  for (const auto &c : cases) {
    // These objects are made before the tables exist, so their texts can serve as the reference
    // for the copies.
    Held o(c.factory(c.code), DeleteAny);
    before.push_back(o.w ? Def(c.text, o.w) : "");
    if (before.back().empty()) fault("no object before the table", c.code);
  }
  // The tables themselves are not looked at and are freed at once; what matters is that building
  // them switches the factories to copies.
  for (const auto &c : cases) kawp_PE_pe_table_del(c.table(0));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    // Two copies alive at the same time must have different handles. With one alone, a shared
    // object could not be told from a copy.
    Held a(c.factory(c.code), DeleteAny), b(c.factory(c.code), DeleteAny);
    if (!a.w || !b.w || a.w == b.w) fault("no copy of its own", c.code);
    if (a.w && Def(c.text, a.w) != before[i]) fault("copy differs from PROJ's object", c.code);
    if (a.w && kawp_PE_pe_factory_code(a.w) != c.code) fault("copy without its code", c.code);
  }
  // A changed copy leaves the kept object and later copies alone.
  Held changed(kawp_PE_pe_factory_projcs(32631), kawp_PE_pe_projcs_del);
  W slots[16] = {};
  kawp_PE_pe_projcs_parameters(changed.w, slots);
  // Setting a value answers 0 on success, so a result other than 0 is a fault here.
  if (!slots[0] || kawp_PE_pe_parameter_value_set(slots[0], 0.0) != 0) fault("parameter not set", 32631);
  double moved[2] = {3.0, 45.0};
  // Converting with the changed copy first gives a conversion shared by mistake the chance to show
  // up in the unchanged copy below.
  kawp_PE_pe_geog_to_proj(changed.w, 1, reinterpret_cast<W>(moved));
  Held again(kawp_PE_pe_factory_projcs(32631), kawp_PE_pe_projcs_del);
  if (Def(kawp_PE_pe_projcs_to_string, again.w) != before[0]) fault("later copy changed", 32631);
  double point[2] = {3.0, 45.0};
  kawp_PE_pe_geog_to_proj(again.w, 1, reinterpret_cast<W>(point));
  // The point lies on the central meridian of 3 degrees, where the easting is just the false
  // easting: 500000 for the untouched copy and 0 for the one whose slot 0 was set to 0.
  if (std::fabs(point[0] - 500000.0) > 1e-6 || std::fabs(moved[0]) > 1e-6) fault("conversions mixed", 32631);
  return faults;
}

TEST(PeFactory, CopiesAfterATableBuildAreTheObjectsProjMakes) {
  // In this style the child runs the test program anew and so starts without tables. A plain fork
  // would inherit those that earlier tests had built, and the "before" texts would already come
  // from copies.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The number of faults becomes the exit code. The few cases keep it far below 256, where an exit
  // status would wrap round to 0.
  EXPECT_EXIT(std::exit(CopyFaults()), ::testing::ExitedWithCode(0), "");
}

// Mirrors the memory layout of a table entry: a 32-bit code followed by 80 bytes of name, 84 bytes
// without padding. CheckTable lays it over the returned memory, so a change of a field here would
// shift every entry after the first.
struct Entry {
  int32_t code;
  char name[80];
};

struct TableCase {
  const char *kind;
  W (*table)(W);
  W (*factory)(W);
  void (*name)(W, Ktxt_TChar *);
  // A lower bound and not an exact size, so that a PROJ database with more entries still passes.
  size_t atLeast;
};

// Checks one predefined table. Uniqueness of codes and termination of names are checked for each
// entry; the comparison with the factory takes entries 0, every, 2 * every and so on, because
// making an object costs much more. A step of 1 compares them all; 0 is not allowed, as it would
// divide by zero.
void CheckTable(const TableCase &c, size_t every) {
  SCOPED_TRACE(c.kind);
  // -1 is no possible count, so a call that leaves the count unwritten is caught below.
  int32_t count = -1;
  const W table = c.table(reinterpret_cast<W>(&count));
  ASSERT_NE(table, 0);
  ASSERT_GE(count, 0);
  EXPECT_GE(static_cast<size_t>(count), c.atLeast);
  const auto *entries = reinterpret_cast<const Entry *>(table);
  std::set<int32_t> codes;
  for (int32_t i = 0; i < count; ++i) {
    // insert() reports in second whether the code was new, so a duplicate fails with its code.
    EXPECT_TRUE(codes.insert(entries[i].code).second) << entries[i].code;
    // Shows that the name ends within its 80 bytes. This has to come before the comparison below,
    // which reads it as a C string.
    ASSERT_LT(strnlen(entries[i].name, 80), 80u);
    if (i % every) continue;
    const W object = c.factory(entries[i].code);
    ASSERT_NE(object, 0) << entries[i].code;
    EXPECT_EQ(Name(c.name, object), entries[i].name) << entries[i].code;
    EXPECT_EQ(kawp_PE_pe_factory_code(object), entries[i].code);
    DeleteAny(object);
  }
  // entries points into this memory, so the table is freed after the last use.
  kawp_PE_pe_table_del(table);
}

TEST(PeTables, UniqueCodesAndTheFactorysNames) {
  const TableCase cases[] = {
      {"angular units", kawp_PE_pe_predefined_angular_unit, kawp_PE_pe_factory_unit, kawp_PE_pe_unit_name, 5},
      {"linear units", kawp_PE_pe_predefined_linear_unit, kawp_PE_pe_factory_unit, kawp_PE_pe_unit_name, 20},
      {"spheroids", kawp_PE_pe_predefined_spheroid, kawp_PE_pe_factory_spheroid, kawp_PE_pe_spheroid_name, 40},
      {"datums", kawp_PE_pe_predefined_datum, kawp_PE_pe_factory_datum, kawp_PE_pe_datum_name, 300},
      {"prime meridians", kawp_PE_pe_predefined_primem, kawp_PE_pe_factory_primem, kawp_PE_pe_primem_name, 10},
      {"parameters", kawp_PE_pe_predefined_parameter, kawp_PE_pe_factory_parameter, kawp_PE_pe_parameter_name, 20},
      {"projections", kawp_PE_pe_predefined_projection, kawp_PE_pe_factory_projection, kawp_PE_pe_projection_name, 49},
      {"methods", kawp_PE_pe_predefined_method, kawp_PE_pe_factory_method, kawp_PE_pe_method_name, 5},
      {"geographic systems", kawp_PE_pe_predefined_geogcs, kawp_PE_pe_factory_geogcs, kawp_PE_pe_geogcs_name, 500},
      {"vertical datums", kawp_PE_pe_predefined_vdatum, kawp_PE_pe_factory_vdatum, kawp_PE_pe_vdatum_name, 50},
      {"vertical systems", kawp_PE_pe_predefined_vertcs, kawp_PE_pe_factory_vertcs, kawp_PE_pe_vertcs_name, 50},
  };
  // A step of 1 compares each entry of these shorter tables with its factory.
  for (const auto &c : cases) CheckTable(c, 1);
}

// The long tables: every code unique, a sample of names against the factory.
TEST(PeTables, ProjectedSystemsAndTransformations) {
  // With at least 4000 entries a step of 97 still makes 42 objects or more.
  CheckTable(
      {"projected systems", kawp_PE_pe_predefined_projcs, kawp_PE_pe_factory_projcs, kawp_PE_pe_projcs_name, 4000}, 97);
  CheckTable(
      {"transformations", kawp_PE_pe_predefined_geogtran, kawp_PE_pe_factory_geogtran, kawp_PE_pe_geogtran_name, 300},
      23);
  // The code list is a bare array of 32-bit numbers, without names, and has a delete function of
  // its own.
  int32_t count = 0;
  const W codes = kawp_PE_pe_factory_projection_codelist(reinterpret_cast<W>(&count));
  // An ASSERT, because index 51 is read below and would lie outside a shorter list.
  ASSERT_EQ(count, 52);
  EXPECT_EQ(reinterpret_cast<const int32_t *>(codes)[5], 43006);
  EXPECT_EQ(reinterpret_cast<const int32_t *>(codes)[51], 43052);
  kawp_PE_pe_factory_codelist_del(codes);
}

// ---- conversions -------------------------------------------------------------------------

// PROJ's own conversion between a predefined system and its geographic
// system, from the database.
struct Oracle {
  // Prepares PROJ's conversion for one system and a projected point to try it on. Each step that
  // fails returns early and leaves ok false, so a caller looks at ok before it uses the other
  // members.
  Oracle(PJ_CONTEXT *ctx, const char *code) {
    PjHolder crs(proj_create_from_database(ctx, "EPSG", code, PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs.p) return;
    // The source is the system's own geographic system, so the operation is the bare projection
    // without a change of datum.
    PjHolder geographic(proj_crs_get_geodetic_crs(ctx, crs.p));
    PjHolder op(proj_create_crs_to_crs_from_pj(ctx, geographic.p, crs.p, nullptr, nullptr));
    // Puts both sides into the order longitude, latitude and easting, northing, which the engine
    // uses, whatever order the database gives. The result is a new object, so op can be destroyed.
    if (op.p) forward = proj_normalize_for_visualization(ctx, op.p);
    // A point of the system's area, as PROJ places it.
    double west, south, east, north;
    if (!proj_get_area_of_use(ctx, crs.p, &west, &south, &east, &north, nullptr)) return;
    PjHolder fromLonLat(proj_create_crs_to_crs(ctx, "OGC:CRS84", (std::string("EPSG:") + code).c_str(), nullptr));
    if (!fromLonLat.p || !forward) return;
    PjHolder normal(proj_normalize_for_visualization(ctx, fromLonLat.p));
    // An area across the 180 degree meridian has its east below its west. From 170 to -170 the
    // east becomes 190, the middle 180 and the point 180.1, which is brought back to -179.9 below.
    if (east < west) east += 360.0;
    // The extra 0.1 degrees move the point off the exact middle, which may lie on the central
    // meridian, where the easting says nothing about the scale.
    PJ_COORD c = proj_coord(0.5 * (west + east) + 0.1, 0.5 * (south + north) + 0.1, 0, 0);
    if (c.xy.x > 180.0) c.xy.x -= 360.0;
    projected = proj_trans(normal.p, PJ_FWD, c);
    // PROJ reports a failed conversion by infinite coordinates.
    ok = std::isfinite(projected.xy.x) && std::isfinite(projected.xy.y);
  }
  ~Oracle() { proj_destroy(forward); }
  // Must start as null, because the constructor may return before setting it and the destructor
  // still passes it to proj_destroy.
  PJ *forward = nullptr;
  PJ_COORD projected{};
  bool ok = false;
};

// Compares the engine with PROJ on 200 predefined systems, in both directions.
TEST(PeConversion, PredefinedSystemsAgreeWithProj) {
  Proj proj;
  PROJ_STRING_LIST codes = proj_get_codes_from_database(proj.ctx, "EPSG", PJ_TYPE_PROJECTED_CRS, 0);
  std::vector<std::string> all;
  // The list ends with a null pointer. The strings are copied because the list is destroyed on the
  // next line.
  for (PROJ_STRING_LIST s = codes; s && *s; ++s) all.push_back(*s);
  proj_string_list_destroy(codes);
  ASSERT_GT(all.size(), 2000u);
  std::set<std::string> projections;
  int checked = 0;
  // Spread over the whole list, so that many methods and units come in.
  for (size_t i = 0; i < all.size() && checked < 200; i += 13) {
    const W pcs = kawp_PE_pe_factory_projcs(std::atoi(all[i].c_str()));
    if (!pcs) continue;
    Held held(pcs, kawp_PE_pe_projcs_del);
    // The factory also gives systems whose projection is not in the engine's table; these have the
    // code 0 and are left out.
    if (kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(pcs)) == 0) continue;  // not an engine projection
    Oracle oracle(proj.ctx, all[i].c_str());
    if (!oracle.ok) continue;
    SCOPED_TRACE(all[i]);
    projections.insert(Name(kawp_PE_pe_projection_name, kawp_PE_pe_projcs_projection(pcs)));
    // Projected to geographic: ours against PROJ's inverse.
    double point[2] = {oracle.projected.xy.x, oracle.projected.xy.y};
    // The engine converts in place, so the point was copied from the oracle, whose own value is
    // needed again for PROJ's inverse.
    ASSERT_EQ(kawp_PE_pe_proj_to_geog(pcs, 1, reinterpret_cast<W>(point)), 1);
    const PJ_COORD geographic = proj_trans(oracle.forward, PJ_INV, oracle.projected);
    EXPECT_NEAR(point[0], geographic.xy.x, 1e-9);
    EXPECT_NEAR(point[1], geographic.xy.y, 1e-9);
    // And back.
    double again[2] = {geographic.xy.x, geographic.xy.y};
    // Starts from PROJ's geographic point and not from the engine's result, so an error of the
    // inverse cannot cancel one of the forward conversion.
    ASSERT_EQ(kawp_PE_pe_geog_to_proj(pcs, 1, reinterpret_cast<W>(again)), 1);
    const PJ_COORD forward = proj_trans(oracle.forward, PJ_FWD, geographic);
    EXPECT_NEAR(again[0], forward.xy.x, 1e-6);
    EXPECT_NEAR(again[1], forward.xy.y, 1e-6);
    ++checked;
  }
  // Systems are skipped for several reasons above; this makes sure that the skipping did not
  // hollow out the test.
  EXPECT_EQ(checked, 200);
  EXPECT_GE(projections.size(), 5u);
}

// A Transverse Mercator system on the WGS 1984 datum in the given units,
// its parameters given in those units.
W TransverseMercator(int32_t angularCode, int32_t linearCode) {
  // The units are created first because their factors are needed for the parameters; then they are
  // handed on to the systems. The caller deletes the projected system that is returned.
  const W angular = kawp_PE_pe_factory_unit(angularCode), linear = kawp_PE_pe_factory_unit(linearCode);
  const double toAngle = (M_PI / 180.0) / kawp_PE_pe_unit_factor(angular);
  // Units per metre: with a foot of 0.3048 m the false easting of 500000 m is given as about
  // 1640419.95 feet, so the origin is the same place in each unit.
  const double toLength = 1.0 / kawp_PE_pe_unit_factor(linear);
  const W geogcs =
      kawp_PE_pe_geogcs_new("GCS_Test", kawp_PE_pe_factory_datum(6326), kawp_PE_pe_factory_primem(8901), angular);
  // The indices are the slots that Transverse_Mercator takes: 0, 1, 2, 5 and 6. The others stay 0,
  // which means absent.
  W slots[16] = {};
  slots[0] = kawp_PE_pe_parameter_new("False_Easting", 500000.0 * toLength);
  slots[1] = kawp_PE_pe_parameter_new("False_Northing", 0.0);
  slots[2] = kawp_PE_pe_parameter_new("Central_Meridian", 0.0 * toAngle);
  slots[5] = kawp_PE_pe_parameter_new("Scale_Factor", 0.9996);
  slots[6] = kawp_PE_pe_parameter_new("Latitude_Of_Origin", 0.0);
  return kawp_PE_pe_projcs_new("Test_Transverse_Mercator", geogcs, kawp_PE_pe_factory_projection(43006), slots, linear);
}

// The same place is converted in nine combinations of units, and the results, brought to metres,
// must agree with the system in degrees and metres.
TEST(PeConversion, UnitsAreScaledAsTheSystemSays) {
  Held reference(TransverseMercator(9102, 9001), kawp_PE_pe_projcs_del);
  // Near the origin, so that a rounding of the input stays far below the bounds.
  const double lonLat[2] = {0.5, 0.25};
  double metres[2] = {lonLat[0], lonLat[1]};
  ASSERT_EQ(kawp_PE_pe_geog_to_proj(reference.w, 1, reinterpret_cast<W>(metres)), 1);
  for (int32_t angular : {9102, 9105, 9101})
    for (int32_t linear : {9001, 9002, 9003}) {
      SCOPED_TRACE(std::to_string(angular) + "/" + std::to_string(linear));
      Held system(TransverseMercator(angular, linear), kawp_PE_pe_projcs_del);
      ASSERT_NE(system.w, 0);
      // The factors are read back from the finished system, not from the units that went in, so
      // this also checks that the system kept them.
      const double angleFactor = kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(kawp_PE_pe_projcs_geogcs(system.w)));
      const double lengthFactor = kawp_PE_pe_unit_factor(kawp_PE_pe_projcs_unit(system.w));
      // From degrees to radians and then to the system's unit: 0.5 degrees stay 0.5 in degrees,
      // become 0.5556 in grads and 0.0087266 in radians.
      double point[2] = {lonLat[0] * M_PI / 180.0 / angleFactor, lonLat[1] * M_PI / 180.0 / angleFactor};
      ASSERT_EQ(kawp_PE_pe_geog_to_proj(system.w, 1, reinterpret_cast<W>(point)), 1);
      EXPECT_NEAR(point[0] * lengthFactor, metres[0], 1e-9);
      EXPECT_NEAR(point[1] * lengthFactor, metres[1], 1e-9);
      ASSERT_EQ(kawp_PE_pe_proj_to_geog(system.w, 1, reinterpret_cast<W>(point)), 1);
      EXPECT_NEAR(point[0] * angleFactor, lonLat[0] * M_PI / 180.0, 1e-12);
      EXPECT_NEAR(point[1] * angleFactor, lonLat[1] * M_PI / 180.0, 1e-12);
    }
}

// Changing a parameter through its handle must take effect even after the system has been used for
// a conversion.
TEST(PeConversion, AChangedParameterChangesTheConversion) {
  Held system(TransverseMercator(9102, 9001), kawp_PE_pe_projcs_del);
  double before[2] = {0.0, 45.0};
  // This first conversion is part of the test: whatever the system prepares for converting must
  // not outlive the change below.
  kawp_PE_pe_geog_to_proj(system.w, 1, reinterpret_cast<W>(before));
  EXPECT_NEAR(before[0], 500000.0, 1e-6);
  W slots[16] = {};
  kawp_PE_pe_projcs_parameters(system.w, slots);
  // The handle in slots[0] is the system's own parameter and not a copy, so setting it changes the
  // system.
  ASSERT_EQ(kawp_PE_pe_parameter_value_set(slots[0], 0.0), 0);
  double after[2] = {0.0, 45.0};
  kawp_PE_pe_geog_to_proj(system.w, 1, reinterpret_cast<W>(after));
  EXPECT_NEAR(after[0], 0.0, 1e-6);
  // No system, no points or a count of 0 must give 0 converted points.
  EXPECT_EQ(kawp_PE_pe_geog_to_proj(0, 1, reinterpret_cast<W>(after)), 0);
  EXPECT_EQ(kawp_PE_pe_geog_to_proj(system.w, 1, 0), 0);
  EXPECT_EQ(kawp_PE_pe_geog_to_proj(system.w, 0, 0), 0);
}

// Computes the results on one thread first, then has 16 threads convert through the same four
// systems at once and expects the same numbers.
TEST(PeConversion, ThreadsSharingSystemsGetSingleThreadedResults) {
  const int32_t codes[] = {32631, 27572, 3857, 2264};
  std::vector<W> systems;
  for (int32_t code : codes) systems.push_back(kawp_PE_pe_factory_projcs(code));
  for (W s : systems) ASSERT_NE(s, 0);
  constexpr int kThreads = 16, kPoints = 2000;
  // Each thread gets points shifted by its number, so results that land with the wrong thread are
  // noticed. System 1 is 27572, which counts in grads from Paris: its 50 grads are 45 degrees.
  auto input = [](int thread, int system) {
    std::vector<double> points(size_t{2} * kPoints);
    for (int i = 0; i < kPoints; ++i) {
      points[2 * size_t(i)] = (system == 1 ? -1.0 : 1.0) + 0.0001 * (i + thread);
      points[2 * i + 1] = (system == 1 ? 50.0 : 40.0) + 0.00007 * (i - thread);
    }
    return points;
  };
  // Filled thread by thread and, within a thread, system by system, so thread t and system s stand
  // at t * systems.size() + s, the index the threads use below.
  std::vector<std::vector<double>> expected;
  for (int t = 0; t < kThreads; ++t)
    for (size_t s = 0; s < systems.size(); ++s) {
      auto points = input(t, static_cast<int>(s));
      kawp_PE_pe_geog_to_proj(systems[s], kPoints, reinterpret_cast<W>(points.data()));
      expected.push_back(points);
    }
  // Sized before the threads start: each thread writes to elements of its own and the vector does
  // not grow, so no lock is needed.
  std::vector<std::vector<double>> got(expected.size());
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  // t is captured by value, because the loop goes on changing it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The repetitions make overlapping calls more likely; the result of the last round is the
      // one that is compared.
      for (int round = 0; round < 3; ++round)
        for (size_t s = 0; s < systems.size(); ++s) {
          auto points = input(t, static_cast<int>(s));
          kawp_PE_pe_geog_to_proj(systems[s], kPoints, reinterpret_cast<W>(points.data()));
          got[t * systems.size() + s] = points;
        }
    });
  for (auto &t : threads) t.join();
  // Compared for exact equality, without a tolerance: the same system and input must give the same
  // doubles on whatever thread they are computed.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
  // The systems are shared, so they are deleted after all threads have been joined.
  for (W s : systems) kawp_PE_pe_projcs_del(s);
}

// The same meridian reads differently inside a system and alone: in the grads of 4807 it is
// 2.33722917 / 0.9 = 2.5969213, as a free object it stays in degrees.
TEST(PeConversion, PrimeMeridianLongitudeIsInTheSystemsUnit) {
  Held paris(kawp_PE_pe_factory_geogcs(4807), kawp_PE_pe_geogcs_del);
  EXPECT_NEAR(kawp_PE_pe_primem_longitude(kawp_PE_pe_geogcs_primem(paris.w)), 2.5969213, 1e-9);  // grads
  Held free(kawp_PE_pe_factory_primem(8903), kawp_PE_pe_primem_del);
  EXPECT_NEAR(kawp_PE_pe_primem_longitude(free.w), 2.33722917, 1e-12);  // degrees
}

}  // namespace

namespace {

// ---- geodetic helpers ---------------------------------------------------------------------

constexpr double kA = 6378137.0;
// The square of the first eccentricity, f * (2 - f) with f = 1 / 298.257223563. The functions
// below take this square and not the eccentricity itself.
constexpr double kE2 = 0.0066943799901413165;  // WGS 1984

TEST(PeMath, RadiiArcsAndLatitudes) {
  // At the equator the radius of curvature in the prime vertical is the semi-major axis itself.
  EXPECT_DOUBLE_EQ(kawp_PE_pe_n(kA, kE2, 0.0), kA);
  EXPECT_NEAR(kawp_PE_pe_m(kA, kE2, M_PI / 2), 10001965.7293, 1e-3);  // quarter meridian
  EXPECT_NEAR(kawp_PE_pe_auth_r(kA, kE2), 6371007.1809, 1e-3);
  // The comparison has a tolerance that lies between these two cases: a difference of 1e-15 counts
  // as equal, one of 1e-9 does not.
  EXPECT_EQ(kawp_PE_pe_eq(1.0, 1.0 + 1e-15), 1);
  EXPECT_EQ(kawp_PE_pe_eq(1.0, 1.0 + 1e-9), 0);
  // Angles are brought into the range around zero: 3 * pi / 2 - 2 * pi = -pi / 2.
  EXPECT_NEAR(kawp_PE_pe_delta(3 * M_PI / 2), -M_PI / 2, 1e-15);
  // Both hemispheres, the equator and, with 1.5, a latitude of about 86 degrees, near the pole.
  // For each, a conversion followed by its inverse must give the latitude back.
  for (double phi : {-1.2, -0.3, 0.0, 0.7, 1.5}) {
    SCOPED_TRACE(phi);
    EXPECT_NEAR(kawp_PE_pe_chi_to_phi(kE2, kawp_PE_pe_phi_to_chi(kE2, phi)), phi, 1e-12);
    EXPECT_NEAR(kawp_PE_pe_beta_to_phi(kE2, kawp_PE_pe_phi_to_beta(kE2, phi)), phi, 1e-12);
    EXPECT_NEAR(kawp_PE_pe_mu_to_phi(kE2, kawp_PE_pe_phi_to_mu(kE2, phi)), phi, 1e-12);
    EXPECT_NEAR(kawp_PE_pe_eta_to_phi(kE2, kawp_PE_pe_phi_to_eta(kE2, phi)), phi, 1e-12);
    // Conformal and authalic latitudes lie between the geocentric latitude and the geodetic one.
    EXPECT_LE(std::fabs(kawp_PE_pe_phi_to_chi(kE2, phi)), std::fabs(phi));
  }
}

// Goes to Cartesian coordinates and back, then solves a geodesic in both directions. Results come
// back through addresses passed as words.
TEST(PeMath, CartesianAndGeodesics) {
  double x, y, z, lambda, phi, h;
  kawp_PE_pe_curv_to_cart(kA, kE2, 0.3, 0.8, 120.0, reinterpret_cast<W>(&x), reinterpret_cast<W>(&y),
                          reinterpret_cast<W>(&z));
  kawp_PE_pe_cart_to_curv(kA, kE2, x, y, z, reinterpret_cast<W>(&lambda), reinterpret_cast<W>(&phi),
                          reinterpret_cast<W>(&h));
  EXPECT_NEAR(lambda, 0.3, 1e-12);
  EXPECT_NEAR(phi, 0.8, 1e-12);
  EXPECT_NEAR(h, 120.0, 1e-6);
  double distance, az12, az21;
  kawp_PE_pe_geodesic_distance(kA, kE2, 0.0, 0.0, M_PI / 180, 0.0, reinterpret_cast<W>(&distance),
                               reinterpret_cast<W>(&az12), reinterpret_cast<W>(&az21));
  // On the equator the geodesic is an arc of the semi-major axis: 6378137 * pi / 180 =
  // 111319.4908.
  EXPECT_NEAR(distance, 111319.4908, 1e-3);  // one degree along the equator
  EXPECT_NEAR(az12, M_PI / 2, 1e-12);
  // The line runs due east; the azimuth at the far end is compared without its sign, so that both
  // ways of counting it, pi / 2 and -pi / 2, pass.
  EXPECT_NEAR(std::fabs(az21), M_PI / 2, 1e-12);
  double lambda2, phi2;
  // Feeds the distance and azimuth just found into the opposite problem, which must arrive at the
  // end point they were computed from.
  kawp_PE_pe_geodesic_coordinate(kA, kE2, 0.0, 0.0, distance, az12, reinterpret_cast<W>(&lambda2),
                                 reinterpret_cast<W>(&phi2));
  EXPECT_NEAR(lambda2, M_PI / 180, 1e-12);
  EXPECT_NEAR(phi2, 0.0, 1e-12);
}

}  // namespace
