// The projection table (native projection numbers, engine projection names
// and the map of native parameters onto engine slots), the translation of
// parameter arrays in both directions, and the projected-system
// concordance with its process-wide cache of the predefined systems'
// parameters.
#include "kprj/kprj_pebridge.h"

#include "kprj/kprj_pcsconcordance.h"

#include "kstr.h"
#include "kthr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace {

const Kprj_PEProjectionRow kProjections[] = {
    {34, KTXT_T("Plate_Carree"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {35, KTXT_T("Equidistant_Cylindrical"), {-1, -1, 3, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {18, KTXT_T("Miller_Cylindrical"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {5, KTXT_T("Mercator"), {-1, -1, -1, -1, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {36, KTXT_T("Gauss_Kruger"), {-1, -1, 5, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {9, KTXT_T("Transverse_Mercator"), {-1, -1, 5, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {3, KTXT_T("Albers"), {-1, -1, 3, 4, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {16, KTXT_T("Sinusoidal"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {28, KTXT_T("Mollweide"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {37, KTXT_T("Eckert_VI"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {38, KTXT_T("Eckert_V"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {39, KTXT_T("Eckert_IV"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {40, KTXT_T("Eckert_III"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {41, KTXT_T("Eckert_II"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {42, KTXT_T("Eckert_I"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {43, KTXT_T("Gall_Stereographic"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {44, KTXT_T("Behrmann"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {45, KTXT_T("Winkel_I"), {-1, -1, 3, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {46, KTXT_T("Winkel_II"), {-1, -1, 3, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {4, KTXT_T("Lambert_Conformal_Conic"), {-1, -1, 3, 4, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {7, KTXT_T("Polyconic"), {-1, -1, -1, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {47, KTXT_T("Quartic_Authalic"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {48, KTXT_T("Loximuthal"), {-1, -1, -1, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {49, KTXT_T("Bonne"), {-1, -1, 3, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {50, KTXT_T("Stereographic"), {-1, -1, 5, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {8, KTXT_T("Equidistant_Conic"), {-1, -1, 3, 4, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {51, KTXT_T("Cassini"), {-1, -1, 5, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {19, KTXT_T("Van_der_Grinten_I"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {24, KTXT_T("Robinson"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {52, KTXT_T("Two_Point_Equidistant"), {-1, -1, -1, -1, -1, -1, 0, 1, 8, 3, 9, 4, -1, -1, -1, -1}},
    {12, KTXT_T("Azimuthal_Equidistant"), {-1, -1, -1, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {11, KTXT_T("Lambert_Azimuthal_Equal_Area"), {-1, -1, -1, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {20,
     KTXT_T("Hotine_Oblique_Mercator_Azimuth_Natural_Origin"),
     {-1, -1, 5, 7, 10, 11, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {6, KTXT_T("Stereographic_North_Pole"), {-1, -1, -1, -1, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {6, KTXT_T("Stereographic_South_Pole"), {-1, -1, -1, -1, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {13, KTXT_T("Gnomonic"), {-1, -1, -1, -1, 10, 11, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {14, KTXT_T("Orthographic"), {-1, -1, -1, -1, 10, 11, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {54, KTXT_T("Krovak"), {-1, -1, 5, 7, 10, 11, 0, 1, 14, 3, 12, 13, -1, -1, -1, -1}},
    {55, KTXT_T("Double_Stereographic"), {-1, -1, 5, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {56, KTXT_T("Aitoff"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {57, KTXT_T("Craster_Parabolic"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {58, KTXT_T("Cylindrical_Equal_Area"), {-1, -1, 3, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {59, KTXT_T("Flat_Polar_Quartic"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {60, KTXT_T("Times"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {61, KTXT_T("Winkel_Tripel"), {-1, -1, 3, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {62, KTXT_T("Hammer_Aitoff"), {-1, -1, -1, -1, 2, -1, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {63, KTXT_T("Vertical_Near_Side_Perspective"), {-1, -1, 15, -1, 10, 11, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {64,
     KTXT_T("Hotine_Oblique_Mercator_Azimuth_Center"),
     {-1, -1, 5, 7, 10, 11, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {65, KTXT_T("Hotine_Oblique_Mercator_Two_Point_Center"), {-1, -1, 5, -1, -1, 11, 0, 1, 8, 3, 9, 4, -1, -1, -1, -1}},
    {66,
     KTXT_T("Hotine_Oblique_Mercator_Two_Point_Natural_Origin"),
     {-1, -1, 5, -1, -1, 11, 0, 1, 8, 3, 9, 4, -1, -1, -1, -1}},
    {67, KTXT_T("Lambert_Conformal_Conic"), {-1, -1, 6, 2, 5, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    // The natives whose engine projections PRJ files of EPSG systems name:
    // the south-facing Transverse Mercator and the Hotine oblique Mercator
    // of the natural origin with its angle from the rectified to the skew
    // grid.
    {71, KTXT_T("Transverse_Mercator_South_Orientated"), {-1, -1, 5, -1, 2, 6, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {70,
     KTXT_T("Rectified_Skew_Orthomorphic_Natural_Origin"),
     {-1, -1, 5, 7, 10, 11, 0, 1, 14, -1, -1, -1, -1, -1, -1, -1}},
};

constexpr int32_t kProjectionRows = static_cast<int32_t>(sizeof kProjections / sizeof kProjections[0]);
static_assert(kProjectionRows == 53);
constexpr int kSlots = KPRJ_PE_SLOTS;
constexpr int16_t kLambertScaleFactorRow = 67;

// The conversion of a value between the two arrays, by engine slot.
enum class SlotClass { Linear, Longitude, Angle, Plain };

SlotClass ClassOf(int slot) {
  switch (slot) {
    case 0:
    case 1:
    case 15: return SlotClass::Linear;
    case 2:
    case 8:
    case 9:
    case 10: return SlotClass::Longitude;
    case 5:
    case 12:
    case 13: return SlotClass::Plain;
    default: return SlotClass::Angle;
  }
}

double FactorOf(int slot, double angularFactor, double linearFactor) {
  switch (ClassOf(slot)) {
    case SlotClass::Linear: return linearFactor;
    case SlotClass::Plain: return 1.0;
    default: return angularFactor;
  }
}

double OffsetOf(int slot, double offset) { return ClassOf(slot) == SlotClass::Longitude ? offset : 0.0; }

// An angle that is not a longitude, kept within the poles where rounding
// left it a hair beyond: a file writes the degree's size rounded
// (0.0174532925199433), and -90 degrees by it is one step past the pole.
double WithinPoles(int slot, double radians) {
  constexpr double kHalfPi = 1.57079632679489661923;
  if (ClassOf(slot) != SlotClass::Angle || std::fabs(radians) <= kHalfPi || std::fabs(radians) > kHalfPi + 1e-9)
    return radians;
  return std::copysign(kHalfPi, radians);
}

const Kprj_PEProjectionRow *RowByName(const Ktxt_TChar *name) {
  for (const auto &row : kProjections)
    if (kstr_Eqic(row.name, name)) return &row;
  return nullptr;
}

const Kprj_PEProjectionRow *RowByNumber(int32_t number) {
  for (const auto &row : kProjections)
    if (row.number == number) return &row;
  return nullptr;
}

bool HasScaleFactor(const Kawp_Word *engine) {
  if (!engine) return false;
  for (int s = 0; s < kSlots; ++s) {
    if (!engine[s]) continue;
    Ktxt_TChar name[80] = {};
    kawp_PE_pe_parameter_name(engine[s], name);
    if (kstr_Eqic(name, KTXT_T("Scale_Factor"))) return true;
  }
  return false;
}

void NativeToEngine(int32_t *number, const Ktxt_TChar **name, const double *native, Kawp_Word *engine, double offset,
                    double angularFactor, double linearFactor) {
  const Kprj_PEProjectionRow *row = (*name && **name) ? RowByName(*name) : RowByNumber(*number);
  if (!row) {
    if (*name) *name = nullptr;
    return;
  }
  Kawp_Word defaults[kSlots] = {};
  const std::basic_string<Ktxt_TChar> text =
      std::basic_string<Ktxt_TChar>(KTXT_T("PROJECTION[\"")) + row->name + KTXT_T("\"]");
  const Kawp_Word projection = kawp_PE_pe_projection_from_string(text.c_str());
  kawp_PE_pe_parameter_projection_defaults(projection, reinterpret_cast<Kawp_Word>(defaults));
  if (projection) kawp_PE_pe_projection_del(projection);
  for (int j = 0; j < kSlots; ++j) {
    const int s = row->slots[j];  // NOLINT(bugprone-signed-char-misuse): a signed slot, -1 for none
    if (s < 0) continue;
    Ktxt_TChar parameterName[80] = {};
    if (defaults[s]) kawp_PE_pe_parameter_name(defaults[s], parameterName);
    const double value = native[j] / FactorOf(s, angularFactor, linearFactor) - OffsetOf(s, offset);
    engine[s] = kawp_PE_pe_parameter_new(parameterName, value);
  }
  for (Kawp_Word d : defaults)
    if (d) kawp_PE_pe_parameter_del(d);
  *name = row->name;
}

void EngineToNative(int32_t *number, const Ktxt_TChar **name, double *native, const Kawp_Word *engine, double offset,
                    double angularFactor, double linearFactor) {
  if (!*name) return;
  const Kprj_PEProjectionRow *row = RowByName(*name);
  if (!row) return;
  // The engine has one Lambert conformal conic; the native numbers 4 (two
  // standard parallels) and 67 (a scale factor) both become it.
  if (row->number == 4 && HasScaleFactor(engine)) {
    for (const auto &r : kProjections)
      if (r.number == kLambertScaleFactorRow) row = &r;
  }
  for (int i = 0; i < kSlots; ++i) {
    const int s = row->slots[i];  // NOLINT(bugprone-signed-char-misuse): as above
    if (s < 0) continue;
    const double value = engine && engine[s] ? kawp_PE_pe_parameter_value(engine[s]) : 0.0;
    native[i] = WithinPoles(s, (value + OffsetOf(s, offset)) * FactorOf(s, angularFactor, linearFactor));
  }
  *number = row->number;
}

// ---- concordance cache ---------------------------------------------------------------

struct Concordance {
  bool built = false;
  int32_t rows = 0;
  const Kprj_PCSConcordanceRow *table = nullptr;
  std::vector<Kawp_Word> parameters;  // rows x 16, 0 where absent
  std::vector<uint8_t> filled;        // whether a row's parameters were asked of the engine
  std::vector<int32_t> index;         // row numbers sorted by the three codes
};

// Created on first use and kept (with the engine parameters it holds) for
// the life of the process; never destroyed, so no exit-time destructor
// drops the parameters while other threads may still look up.
Concordance *g_concordance = nullptr;
std::atomic<int32_t> g_builds{0};

auto KeyOf(const Kprj_PCSConcordanceRow &r) {
  return std::make_tuple(static_cast<uint32_t>(r.geographic), static_cast<uint32_t>(r.projection),
                         static_cast<uint32_t>(r.unit));
}

// The parameters of one row's predefined system, cloned into its block.
void FillRow(const Kprj_PCSConcordanceRow &row, Kawp_Word *block) {
  const Kawp_Word system = kawp_PE_pe_factory_projcs(row.projected);
  if (!system) return;
  Kawp_Word parameters[kSlots] = {};
  kawp_PE_pe_projcs_parameters(system, parameters);
  for (int s = 0; s < kSlots; ++s)
    if (parameters[s]) block[s] = kawp_PE_pe_parameter_clone(parameters[s]);
  kawp_PE_pe_projcs_del(system);
}

// Builds the cache's index; runs inside the thread-unsafe section. The
// parameters of a row are asked of the engine only when a lookup with
// parameters first reaches the row's run (most of the thousands of rows
// are never compared in a process), and kept from then on.
bool Build(Concordance &c) {
  int32_t rows = 0;
  const Kprj_PCSConcordanceRow *table = kprj_PCSConcordance(&rows);
  std::vector<Kawp_Word> parameters;
  std::vector<uint8_t> filled;
  std::vector<int32_t> index;
  try {
    parameters.assign(static_cast<size_t>(rows) * kSlots, 0);
    filled.assign(static_cast<size_t>(rows), 0);
    index.resize(static_cast<size_t>(rows));
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (int32_t i = 0; i < rows; ++i) index[static_cast<size_t>(i)] = i;
  std::stable_sort(index.begin(), index.end(),
                   [table](int32_t a, int32_t b) { return KeyOf(table[a]) < KeyOf(table[b]); });
  c.rows = rows;
  c.table = table;
  c.parameters = std::move(parameters);
  c.filled = std::move(filled);
  c.index = std::move(index);
  c.built = true;
  g_builds.fetch_add(1);
  return true;
}

// Runs inside the thread-unsafe section, which guards the rows filled here.
int32_t Lookup(Concordance &c, int32_t geographic, int32_t projection, int32_t unit, const Kawp_Word *engine) {
  const auto key = std::make_tuple(static_cast<uint32_t>(geographic), static_cast<uint32_t>(projection),
                                   static_cast<uint32_t>(unit));
  bool compared = false;
  for (int s = 0; engine && s < kSlots && !compared; ++s) compared = engine[s] != 0;
  // The first row of the run with these codes, then forward through it.
  auto first = std::lower_bound(c.index.begin(), c.index.end(), key,
                                [&c](int32_t row, const auto &k) { return KeyOf(c.table[row]) < k; });
  for (auto it = first; it != c.index.end() && KeyOf(c.table[*it]) == key; ++it) {
    Kawp_Word *cached = &c.parameters[static_cast<size_t>(*it) * kSlots];
    if (!compared) return c.table[*it].projected;
    if (!c.filled[static_cast<size_t>(*it)]) {
      FillRow(c.table[*it], cached);
      c.filled[static_cast<size_t>(*it)] = 1;
    }
    bool match = true;
    for (int s = 0; s < kSlots && match; ++s)
      if (engine[s] && cached[s]) match = kawp_PE_pe_parameter_eq(engine[s], cached[s]) != 0;
    if (match) return c.table[*it].projected;
  }
  return 0;
}

}  // namespace

extern "C" {

const Kprj_PEProjectionRow *kprj_PEProjectionTable(int32_t *count) {
  if (count) *count = kProjectionRows;
  return kProjections;
}

void kprj_PEParametersTranslate(int32_t *number, const Ktxt_TChar **name, double *native, Kawp_Word *engine,
                                double offset, double angularFactor, double linearFactor) {
  if (!number || !name || !native || !engine) return;
  if (*number == -1) EngineToNative(number, name, native, engine, offset, angularFactor, linearFactor);
  else NativeToEngine(number, name, native, engine, offset, angularFactor, linearFactor);
}

int32_t kprj_PCSCodeFromComponents(int32_t geographic, int32_t projection, int32_t unit, const Kawp_Word *engine) {
  kthr_ThreadUnsafeCodeEnter();
  int32_t code = 0;
  if (!g_concordance) g_concordance = new (std::nothrow) Concordance;
  if (g_concordance && (g_concordance->built || Build(*g_concordance)))
    code = Lookup(*g_concordance, geographic, projection, unit, engine);
  kthr_ThreadUnsafeCodeExit();
  return code;
}

int32_t kprj_PCSConcordanceBuilds(void) { return g_builds.load(); }

}  // extern "C"
