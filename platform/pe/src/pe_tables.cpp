// The stand-in's own tables: the engine projections with their PROJ methods
// and default parameters, the predefined parameters and the transformation
// methods.
//
// Slots of a projection's 16-parameter array follow one layout for every
// projection, so that a value keeps its class (length, longitude, angle,
// plain number) whatever the projection:
//   0 False_Easting, 1 False_Northing, 15 Height            (lengths)
//   2 Central_Meridian, 8 and 9 the points' longitudes,
//     10 Longitude_Of_Center                                 (longitudes)
//   3 Standard_Parallel_1 (also the first point's latitude and the pseudo
//     standard parallel), 4 Standard_Parallel_2 (the second point's
//     latitude), 6 Latitude_Of_Origin, 7 Azimuth, 11 Latitude_Of_Center,
//     14 XY_Plane_Rotation                                   (angles)
//   5 Scale_Factor, 12 X_Scale, 13 Y_Scale                   (plain numbers)
// Writing the slots in order gives the parameter order of the engine's
// definitions.
#include "pe_internal.h"

#include <cstring>

namespace pe {

namespace {

// The shared defaults are written once here and copied into the lists of MakeProjections: slot,
// engine parameter name, default value. A projection that needs another name or value in the same
// slot writes its own entry instead, as Loximuthal does with Central_Parallel in slot 6.
constexpr ParameterDefault FE{0, "False_Easting", 0.0};
constexpr ParameterDefault FN{1, "False_Northing", 0.0};
constexpr ParameterDefault CM{2, "Central_Meridian", 0.0};
constexpr ParameterDefault SP1{3, "Standard_Parallel_1", 0.0};
// The default is 1.0 because the value multiplies: a system made from the defaults keeps its
// scale, where 0.0 would shrink the map to a point.
constexpr ParameterDefault K{5, "Scale_Factor", 1.0};
constexpr ParameterDefault LatO{6, "Latitude_Of_Origin", 0.0};
constexpr ParameterDefault LonC{10, "Longitude_Of_Center", 0.0};
constexpr ParameterDefault LatC{11, "Latitude_Of_Center", 0.0};

// Builds the shared parameter lists first, then the rows of engine name, code, PROJ method name
// and defaults. The codes run without a gap from 43001 to 43052 in row order, so code 43001 + n
// stands at index n; Transverse_Mercator, 43006, is at index 5. The engine test expects the same
// order in the list of projection codes, so a new row belongs at the end.
std::vector<ProjectionEntry> MakeProjections() {
  const std::vector<ParameterDefault> plain{FE, FN, CM};
  const std::vector<ParameterDefault> parallel{FE, FN, CM, SP1};
  const std::vector<ParameterDefault> transverse{FE, FN, CM, K, LatO};
  const std::vector<ParameterDefault> origin{FE, FN, CM, LatO};
  // The conics bring their own parallels instead of SP1's 0.0. Two parallels at 0, or at opposite
  // latitudes, give a cone constant of 0 and so no cone; for Albers, 30 and 60 give (0.5 + 0.866)
  // / 2 = 0.683.
  const std::vector<ParameterDefault> conic{
      FE, FN, CM, {3, "Standard_Parallel_1", 30.0}, {4, "Standard_Parallel_2", 60.0}, LatO};
  // The centre goes into slots 10 and 11, not into 2 and 6. Code that looks for a central meridian
  // in slot 2 finds no default there for Gnomonic and Orthographic.
  const std::vector<ParameterDefault> centre{FE, FN, LonC, LatC};
  // The two default points differ, (0, 30) and (30, 60) in longitude and latitude, because two
  // equal points would not fix a line. Slots 3 and 4 hold their latitudes under other names than
  // the conics use, which is why SlotOf looks at a projection's own names first.
  const std::vector<ParameterDefault> twoPoints{FE,
                                                FN,
                                                {3, "Latitude_Of_1st_Point", 30.0},
                                                {4, "Latitude_Of_2nd_Point", 60.0},
                                                K,
                                                {8, "Longitude_Of_1st_Point", 0.0},
                                                {9, "Longitude_Of_2nd_Point", 30.0},
                                                {11, "Latitude_Of_Center", 45.0}};
  // With an azimuth of 45 the default line is truly oblique; an azimuth of 0 would lay it along
  // the meridian.
  const std::vector<ParameterDefault> hotine{FE, FN, K, {7, "Azimuth", 45.0}, LonC, {11, "Latitude_Of_Center", 45.0}};
  // A PROJ method name does not identify a row. Gauss_Kruger and Transverse_Mercator share one,
  // and the two polar rows differ just in name, code and the sign of their default parallel, 90 or
  // -90. Going from a method back to an engine projection therefore needs more than the method.
  return {
      {"Plate_Carree", 43001, "Equidistant Cylindrical", plain},
      {"Equidistant_Cylindrical", 43002, "Equidistant Cylindrical", parallel},
      {"Miller_Cylindrical", 43003, "Miller Cylindrical", plain},
      {"Mercator", 43004, "Mercator (variant B)", parallel},
      {"Gauss_Kruger", 43005, "Transverse Mercator", transverse},
      {"Transverse_Mercator", 43006, "Transverse Mercator", transverse},
      {"Albers", 43007, "Albers Equal Area", conic},
      {"Sinusoidal", 43008, "Sinusoidal", plain},
      {"Mollweide", 43009, "Mollweide", plain},
      {"Eckert_VI", 43010, "Eckert VI", plain},
      {"Eckert_V", 43011, "Eckert V", plain},
      {"Eckert_IV", 43012, "Eckert IV", plain},
      {"Eckert_III", 43013, "Eckert III", plain},
      {"Eckert_II", 43014, "Eckert II", plain},
      {"Eckert_I", 43015, "Eckert I", plain},
      {"Gall_Stereographic", 43016, "Gall Stereographic", plain},
      {"Behrmann", 43017, "Lambert Cylindrical Equal Area (Spherical)", plain},
      {"Winkel_I", 43018, "Winkel I", parallel},
      {"Winkel_II", 43019, "Winkel II", parallel},
      {"Lambert_Conformal_Conic", 43020, "Lambert Conic Conformal (2SP)", conic},
      {"Polyconic", 43021, "American Polyconic", origin},
      {"Quartic_Authalic", 43022, "Quartic Authalic", plain},
      {"Loximuthal", 43023, "Loximuthal", {FE, FN, CM, {6, "Central_Parallel", 0.0}}},
      {"Bonne", 43024, "Bonne", {FE, FN, CM, {3, "Standard_Parallel_1", 45.0}}},
      {"Stereographic", 43025, "Stereographic", transverse},
      {"Equidistant_Conic", 43026, "Equidistant Conic", conic},
      {"Cassini", 43027, "Cassini-Soldner", transverse},
      {"Van_der_Grinten_I", 43028, "Van Der Grinten", plain},
      {"Robinson", 43029, "Robinson", plain},
      {"Two_Point_Equidistant",
       43030,
       "Two Point Equidistant",
       {FE,
        FN,
        {3, "Latitude_Of_1st_Point", 30.0},
        {4, "Latitude_Of_2nd_Point", 60.0},
        {8, "Longitude_Of_1st_Point", 0.0},
        {9, "Longitude_Of_2nd_Point", 30.0}}},
      {"Azimuthal_Equidistant", 43031, "Modified Azimuthal Equidistant", origin},
      {"Lambert_Azimuthal_Equal_Area", 43032, "Lambert Azimuthal Equal Area", origin},
      {"Hotine_Oblique_Mercator_Azimuth_Natural_Origin", 43033, "Hotine Oblique Mercator (variant A)", hotine},
      {"Stereographic_North_Pole",
       43034,
       "Polar Stereographic (variant B)",
       {FE, FN, CM, {3, "Standard_Parallel_1", 90.0}}},
      {"Stereographic_South_Pole",
       43035,
       "Polar Stereographic (variant B)",
       {FE, FN, CM, {3, "Standard_Parallel_1", -90.0}}},
      {"Gnomonic", 43036, "Gnomonic", centre},
      {"Orthographic", 43037, "Orthographic", centre},
      {"Krovak",
       43038,
       "Krovak",
       {FE,
        FN,
        {3, "Pseudo_Standard_Parallel_1", 78.5},
        {5, "Scale_Factor", 0.9999},
        {7, "Azimuth", 30.28813975277778},
        {10, "Longitude_Of_Center", 24.83333333333333},
        {11, "Latitude_Of_Center", 49.5},
        {12, "X_Scale", -1.0},
        {13, "Y_Scale", 1.0},
        {14, "XY_Plane_Rotation", 90.0}}},
      {"Double_Stereographic", 43039, "Oblique Stereographic", transverse},
      {"Aitoff", 43040, "Aitoff", plain},
      {"Craster_Parabolic", 43041, "Craster Parabolic", plain},
      {"Cylindrical_Equal_Area", 43042, "Lambert Cylindrical Equal Area", parallel},
      {"Flat_Polar_Quartic", 43043, "McBryde-Thomas Flat-Polar Quartic", plain},
      {"Times", 43044, "Times", plain},
      {"Winkel_Tripel", 43045, "Winkel Tripel", parallel},
      // PROJ 9.1 reads the name but has no conversion under it; its own
      // "hammer" operation carries it out (BuildOperation).
      {"Hammer_Aitoff", 43046, "Hammer_Aitoff", plain},
      {"Vertical_Near_Side_Perspective",
       43047,
       "Vertical Perspective",
       {FE, FN, LonC, LatC, {15, "Height", 35800000.0}}},
      {"Hotine_Oblique_Mercator_Azimuth_Center", 43048, "Hotine Oblique Mercator (variant B)", hotine},
      {"Hotine_Oblique_Mercator_Two_Point_Center", 43049, "Hotine Oblique Mercator Two Point", twoPoints},
      {"Hotine_Oblique_Mercator_Two_Point_Natural_Origin", 43050, "Hotine Oblique Mercator Two Point", twoPoints},
      // The two projections PROJ's files of EPSG systems name beyond the
      // list above.
      {"Transverse_Mercator_South_Orientated", 43051, "Transverse Mercator (South Orientated)", transverse},
      {"Rectified_Skew_Orthomorphic_Natural_Origin",
       43052,
       "Hotine Oblique Mercator (variant A)",
       {FE, FN, K, {7, "Azimuth", 45.0}, LonC, {11, "Latitude_Of_Center", 45.0}, {14, "XY_Plane_Rotation", 0.0}}},
  };
}

// Slots of parameter names that a projection's defaults do not hold.
const CodeName kCommonSlots[] = {
    {0, "False_Easting"},
    {1, "False_Northing"},
    {2, "Central_Meridian"},
    {2, "Longitude_Of_Origin"},
    {3, "Standard_Parallel_1"},
    {3, "Latitude_Of_1st_Point"},
    {3, "Pseudo_Standard_Parallel_1"},
    {4, "Standard_Parallel_2"},
    {4, "Latitude_Of_2nd_Point"},
    {5, "Scale_Factor"},
    {6, "Latitude_Of_Origin"},
    {6, "Central_Parallel"},
    {7, "Azimuth"},
    {8, "Longitude_Of_1st_Point"},
    {9, "Longitude_Of_2nd_Point"},
    {10, "Longitude_Of_Center"},
    {11, "Latitude_Of_Center"},
    {12, "X_Scale"},
    {13, "Y_Scale"},
    {14, "XY_Plane_Rotation"},
    {15, "Height"},
};

}  // namespace

// Builds the table on the first call; C++ makes this initialisation happen once even when several
// threads arrive together. The table is const and lives until the process ends, so pointers to its
// rows, such as those FindProjection returns, can be kept.
const std::vector<ProjectionEntry> &Projections() {
  static const std::vector<ProjectionEntry> table = MakeProjections();
  return table;
}

// Scans the rows in order, comparing names without regard to case, so "MERCATOR" finds Mercator. A
// row without a method counts as unknown. The result points into the shared table and must not be
// freed; it is null when no row fits.
const ProjectionEntry *FindProjection(std::string_view name) {
  for (const auto &p : Projections())
    if (p.method && EqualNoCase(p.name, name)) return &p;
  return nullptr;
}

// Works as the lookup by name does, with the same treatment of rows without a method. A code
// outside the table, such as 0, gives null, which the caller has to check.
const ProjectionEntry *FindProjection(int32_t code) {
  for (const auto &p : Projections())
    if (p.method && p.code == code) return &p;
  return nullptr;
}

// Finds the slot of a parameter name, first among the projection's own defaults, then among the
// common names; the projection may be null. A common name is answered even if the projection does
// not take it: "Azimuth" gives 7 for Plate_Carree too, so a slot is no proof that the parameter
// belongs there.
int SlotOf(const ProjectionEntry *projection, std::string_view parameter) {
  if (projection)
    for (const auto &d : projection->defaults)
      if (EqualNoCase(d.name, parameter)) return d.slot;
  // Here the code field of CodeName holds a slot from 0 to 15, not a parameter code. Several names
  // may lead to one slot: Central_Meridian and Longitude_Of_Origin both give 2.
  for (const auto &c : kCommonSlots)
    if (EqualNoCase(c.name, parameter)) return c.code;
  // -1 is not an index: a caller must test for it before using the result on the 16-parameter
  // array.
  return -1;
}

// These codes identify names, not slots: Central_Meridian is 100005 and Longitude_Of_Origin
// 100010, though both go into slot 2. Vertical_Shift and Direction have codes here but no
// projection slot, so SlotOf answers -1 for them.
const std::vector<CodeName> &ParameterTable() {
  static const std::vector<CodeName> table{
      {100001, "False_Easting"},
      {100002, "False_Northing"},
      {100003, "Scale_Factor"},
      {100004, "Azimuth"},
      {100005, "Central_Meridian"},
      {100006, "Vertical_Shift"},
      {100007, "Direction"},
      {100010, "Longitude_Of_Origin"},
      {100011, "Longitude_Of_Center"},
      {100012, "Longitude_Of_1st_Point"},
      {100013, "Longitude_Of_2nd_Point"},
      {100020, "Latitude_Of_Origin"},
      {100021, "Latitude_Of_Center"},
      {100022, "Latitude_Of_1st_Point"},
      {100023, "Latitude_Of_2nd_Point"},
      {100024, "Standard_Parallel_1"},
      {100025, "Standard_Parallel_2"},
      {100026, "Pseudo_Standard_Parallel_1"},
      {100027, "Central_Parallel"},
      {100030, "Height"},
      {100031, "X_Scale"},
      {100032, "Y_Scale"},
      {100033, "XY_Plane_Rotation"},
      {100034, "Auxiliary_Sphere_Type"},
      {100035, "Sphere_Approximation"},
      {100036, "Calculation_Method"},
      {100040, "X_Axis_Translation"},
      {100041, "Y_Axis_Translation"},
      {100042, "Z_Axis_Translation"},
      {100043, "X_Axis_Rotation"},
      {100044, "Y_Axis_Rotation"},
      {100045, "Z_Axis_Rotation"},
      {100046, "Scale_Difference"},
      {100047, "Longitude_Offset"},
      {100048, "Latitude_Offset"},
  };
  return table;
}

// Position_Vector and Coordinate_Frame describe the same seven-parameter transformation with
// opposite signs for the rotations. Exchanging their codes would turn the rotations the wrong way
// without an error.
const std::vector<CodeName> &MethodTable() {
  static const std::vector<CodeName> table{
      {9601, "Longitude_Rotation"},
      {9603, "Geocentric_Translation"},
      {9604, "Molodensky"},
      {9605, "Molodensky_Abridged"},
      {9606, "Position_Vector"},
      {9607, "Coordinate_Frame"},
      {9613, "NADCON"},
      {9615, "NTv2"},
      {9619, "Geographic_2D_Offset"},
      {9636, "Molodensky_Badekas"},
  };
  return table;
}

// Returns the first entry with this code, or null. The pointer leads into the vector passed in, so
// that vector must outlive it; the tables above do, being static.
const CodeName *FindCode(const std::vector<CodeName> &table, int32_t code) {
  for (const auto &e : table)
    if (e.code == code) return &e;
  return nullptr;
}

// The counterpart of FindCode for names, ignoring case. If a name stood in a table twice, the
// earlier entry would win.
const CodeName *FindName(const std::vector<CodeName> &table, std::string_view name) {
  for (const auto &e : table)
    if (EqualNoCase(e.name, name)) return &e;
  return nullptr;
}

}  // namespace pe
