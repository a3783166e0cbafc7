// The projection table and the translation of parameter arrays between the
// native layout and the engine's slots, through the engine stand-in.
#include "kprj/kprj_pebridge.h"
#include "kprj_test_support.h"

#include "ktxt_string.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using basalt_test::Narrow;
using kprj_test::T;
using ktxt::TString;

constexpr double kDegree = 0.0174532925199433;
constexpr double kUsFoot = 0.3048006096012192;
constexpr double kParis = 2.33722917;  // degrees east of Greenwich

// The conversion each engine slot's value gets: (factor, offset).
std::pair<double, double> Conversion(int slot, double angular, double linear, double offset) {
  switch (slot) {
    case 0:
    case 1:
    case 15: return {linear, 0.0};
    case 2:
    case 8:
    case 9:
    case 10: return {angular, offset};
    case 5:
    case 12:
    case 13: return {1.0, 0.0};
    default: return {angular, 0.0};
  }
}

struct EngineArray {
  std::array<Kawp_Word, KPRJ_PE_SLOTS> w{};
  ~EngineArray() { Clear(); }
  void Clear() {
    for (auto &p : w)
      if (p) kawp_PE_pe_parameter_del(p), p = 0;
  }
  std::string Name(int s) const {
    Ktxt_TChar name[80] = {};
    kawp_PE_pe_parameter_name(w[s], name);
    return Narrow(name);
  }
};

// The names the engine gives the default parameters of a projection.
std::array<std::string, KPRJ_PE_SLOTS> DefaultNames(const Ktxt_TChar *projection) {
  EngineArray defaults;
  const Kawp_Word p = kawp_PE_pe_projection_from_string(T("PROJECTION[\"" + Narrow(projection) + "\"]").c_str());
  kawp_PE_pe_parameter_projection_defaults(p, reinterpret_cast<Kawp_Word>(defaults.w.data()));
  if (p) kawp_PE_pe_projection_del(p);
  std::array<std::string, KPRJ_PE_SLOTS> names;
  for (int s = 0; s < KPRJ_PE_SLOTS; ++s)
    if (defaults.w[s]) names[s] = defaults.Name(s);
  return names;
}

TEST(PEProjectionTable, EveryRowBothWays) {
  int32_t count = 0;
  const Kprj_PEProjectionRow *rows = kprj_PEProjectionTable(&count);
  // The 51 rows of the engine bridge, then the two of the south-facing
  // Transverse Mercator and the natural-origin oblique Mercator with its
  // grid angle.
  ASSERT_EQ(count, 53);
  EXPECT_EQ(rows[0].number, 34);
  EXPECT_EQ(Narrow(rows[50].name), "Lambert_Conformal_Conic");
  EXPECT_EQ(Narrow(rows[51].name), "Transverse_Mercator_South_Orientated");
  EXPECT_EQ(Narrow(rows[52].name), "Rectified_Skew_Orthomorphic_Natural_Origin");
  for (int32_t r = 0; r < count; ++r) {
    const Kprj_PEProjectionRow &row = rows[r];
    SCOPED_TRACE(Narrow(row.name) + " " + std::to_string(row.number));
    double native[16];
    for (int j = 0; j < 16; ++j) native[j] = 0.01 * (j + 1) + 0.001 * r;
    int32_t number = row.number;
    // By name, except the second Lambert row, whose name finds the first:
    // it is reached by its number.
    const Ktxt_TChar *name = row.number == 67 ? nullptr : row.name;
    EngineArray engine;
    kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), kParis, kDegree, kUsFoot);
    EXPECT_EQ(name, row.name);
    const auto defaults = DefaultNames(row.name);
    for (int s = 0; s < KPRJ_PE_SLOTS; ++s) {
      int from = -1;
      for (int j = 0; j < 16; ++j)
        if (row.slots[j] == s) from = j;
      if (from < 0) {
        EXPECT_EQ(engine.w[s], 0) << "slot " << s;
        continue;
      }
      ASSERT_NE(engine.w[s], 0) << "slot " << s;
      const auto [factor, offset] = Conversion(s, kDegree, kUsFoot, kParis);
      EXPECT_NEAR(kawp_PE_pe_parameter_value(engine.w[s]), native[from] / factor - offset, 1e-9) << "slot " << s;
      EXPECT_EQ(engine.Name(s), defaults[s]) << "slot " << s;
    }
    if (row.number == 67) continue;  // back by its scale factor: below
    double back[16];
    for (double &v : back) v = 99.0;
    number = -1;
    kprj_PEParametersTranslate(&number, &name, back, engine.w.data(), kParis, kDegree, kUsFoot);
    EXPECT_EQ(number, row.number);
    for (int j = 0; j < 16; ++j) {
      if (row.slots[j] < 0) EXPECT_EQ(back[j], 99.0) << "native " << j;
      else EXPECT_NEAR(back[j], native[j], 1e-12) << "native " << j;
    }
  }
}

TEST(PEProjectionTable, RowsByNumberAndUnknownNames) {
  struct Case {
    int32_t number;
    const char *expected;
  };
  const Case cases[] = {
      {6, "Stereographic_North_Pole"},  // the first of the two rows with 6
      {4, "Lambert_Conformal_Conic"},
      {20, "Hotine_Oblique_Mercator_Azimuth_Natural_Origin"},
      {67, "Lambert_Conformal_Conic"},
  };
  for (const auto &c : cases) {
    double native[16] = {0, 0, 0.5, 0.6, 0.7, 0.8, 1000, 2000};
    int32_t number = c.number;
    const Ktxt_TChar *name = nullptr;
    EngineArray engine;
    kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
    ASSERT_NE(name, nullptr) << c.number;
    EXPECT_EQ(Narrow(name), c.expected);
    if (c.number == 4) {  // native index 2 on slot 3
      ASSERT_NE(engine.w[3], 0);
      EXPECT_NEAR(kawp_PE_pe_parameter_value(engine.w[3]), 0.5 / kDegree, 1e-9);
    }
  }
  // An empty name chooses by number; a name chooses by name whatever the
  // number (the second Lambert row is reached only by its number).
  {
    double native[16] = {0, 0, 0.5, 0.6, 0.7, 0.8, 1000, 2000};
    const TString empty, lambert = T("Lambert_Conformal_Conic");
    int32_t number = 20;
    const Ktxt_TChar *name = empty.c_str();
    EngineArray engine;
    kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(Narrow(name), "Hotine_Oblique_Mercator_Azimuth_Natural_Origin");
    engine.Clear();
    number = 67;
    name = lambert.c_str();
    kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
    EXPECT_NE(engine.w[3], 0);  // the first Lambert row: native 2 on slot 3
    EXPECT_EQ(engine.w[5], 0);
  }
  // No row: the name is dropped, nothing else changes.
  const TString unknown = T("No_Such_Projection");
  double native[16] = {1, 2, 3};
  int32_t number = 9;
  const Ktxt_TChar *name = unknown.c_str();
  EngineArray engine;
  kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
  EXPECT_EQ(name, nullptr);
  for (Kawp_Word w : engine.w) EXPECT_EQ(w, 0);
  number = 999;
  kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
  EXPECT_EQ(name, nullptr);
  for (Kawp_Word w : engine.w) EXPECT_EQ(w, 0);
  // Engine to native: an unknown name or none leaves everything.
  number = -1;
  name = unknown.c_str();
  kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
  EXPECT_EQ(number, -1);
  EXPECT_EQ(native[0], 1.0);
  EXPECT_EQ(native[2], 3.0);
  name = nullptr;
  kprj_PEParametersTranslate(&number, &name, native, engine.w.data(), 0.0, kDegree, 1.0);
  EXPECT_EQ(number, -1);
}

Kawp_Word Parameter(const char *name, double value) { return kawp_PE_pe_parameter_new(T(name).c_str(), value); }

TEST(PEProjectionTable, LambertChosenByScaleFactor) {
  const TString lambert = T("lambert_conformal_conic");
  // Two standard parallels: number 4, slots 3 and 4 in native 2 and 3.
  EngineArray two;
  two.w[0] = Parameter("False_Easting", 100.0);
  two.w[1] = Parameter("False_Northing", 200.0);
  two.w[2] = Parameter("Central_Meridian", 3.0);
  two.w[3] = Parameter("Standard_Parallel_1", 30.0);
  two.w[4] = Parameter("Standard_Parallel_2", 60.0);
  two.w[6] = Parameter("Latitude_Of_Origin", 45.0);
  double native[16];
  for (double &v : native) v = -7.0;
  int32_t number = -1;
  const Ktxt_TChar *name = lambert.c_str();
  kprj_PEParametersTranslate(&number, &name, native, two.w.data(), 0.0, kDegree, 1.0);
  EXPECT_EQ(number, 4);
  EXPECT_NEAR(native[2], 30.0 * kDegree, 1e-15);
  EXPECT_NEAR(native[3], 60.0 * kDegree, 1e-15);
  // A longitude of 3 degrees, no prime meridian offset.
  EXPECT_NEAR(native[4], 0.0523598775598299, 1e-16);
  EXPECT_NEAR(native[5], 45.0 * kDegree, 1e-15);
  EXPECT_EQ(native[6], 100.0);
  EXPECT_EQ(native[7], 200.0);
  EXPECT_EQ(native[8], -7.0);

  // With a parameter named "Scale_Factor" (any case): number 67, slot 5 in
  // native 4 and slot 6 in native 2.
  EngineArray one;
  one.w[0] = Parameter("False_Easting", 100.0);
  one.w[1] = Parameter("False_Northing", 200.0);
  one.w[2] = Parameter("Central_Meridian", 3.0);
  one.w[5] = Parameter("SCALE_FACTOR", 0.9996);
  one.w[6] = Parameter("Latitude_Of_Origin", 45.0);
  for (double &v : native) v = -7.0;
  number = -1;
  kprj_PEParametersTranslate(&number, &name, native, one.w.data(), kParis, kDegree, kUsFoot);
  EXPECT_EQ(number, 67);
  EXPECT_EQ(native[4], 0.9996);
  EXPECT_NEAR(native[2], 45.0 * kDegree, 1e-15);
  EXPECT_NEAR(native[3], (3.0 + kParis) * kDegree, 1e-15);
  EXPECT_NEAR(native[5], 100.0 * kUsFoot, 1e-12);
  EXPECT_NEAR(native[6], 200.0 * kUsFoot, 1e-12);
  EXPECT_EQ(native[7], -7.0);
}

}  // namespace
