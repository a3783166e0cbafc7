// Engine wrappers that do more than convert: definitions whose datum name
// or two projection parameters the engine would lose.
//
// The engine renames some datums and drops the parameters
// Sphere_Approximation and Calculation_Method from projected definitions.
// The datum wrapper rebuilds the datum under the definition's own name; the
// projected wrappers rebuild the object with the dropped parameters in its
// empty parameter slots. Entries are bound through the records of their own
// wrappers, so each is bound once whichever code reaches it first.
#include "kawp_entries_internal.h"
#include "ktxt_string.h"

#include "LegacyHelperTemplate.h"
#include "kfio.h"
#include "kstr.h"

#include <cstring>
#include <string>

namespace kawp_internal {

namespace {

using ktxt::TString;
constexpr int kNameSize = 80;
constexpr int kSlots = 16;
constexpr double kUnset = -100.1;

template <typename Fn>
Fn Bound(int index, const Ktxt_TChar *name) {
  return reinterpret_cast<Fn>(Resolve(PeBinding(), g_pe[index], name, nullptr));
}

// The quoted name after "DATUM[" (without regard to case), at most 79
// characters; empty when there is none.
TString DatumNameFromString(const Ktxt_TChar *definition) {
  const Ktxt_TChar *at = kstr_SubStringic(definition, KTXT_T("DATUM["));
  if (!at) return {};
  at += 6;
  const Ktxt_TChar *open = ktxt_Text_strchr(at, '"');
  if (!open) return {};
  const Ktxt_TChar *close = ktxt_Text_strchr(open + 1, '"');
  if (!close) return {};
  TString name(open + 1, close);
  if (name.size() > kNameSize - 1) name.resize(kNameSize - 1);
  return name;
}

struct ExtraParameter {
  TString name;
  double value;
};

// Sphere_Approximation and Calculation_Method as written in the definition
// (quoted names, the value in the next token); Calculation_Method first.
std::vector<ExtraParameter> ExtraProjcsParameters(const Ktxt_TChar *definition) {
  double sphere = kUnset, method = kUnset;
  TString copy(definition);
  Ktxt_TChar *context = nullptr;
  const Ktxt_TChar *delimiters = KTXT_T("[] ,\t\n");
  for (Ktxt_TChar *t = ktxt_Text_strtok_r(copy.data(), delimiters, &context); t;
       t = ktxt_Text_strtok_r(nullptr, delimiters, &context)) {
    double *target = nullptr;
    if (kstr_Eqic(t, KTXT_T("\"Sphere_Approximation\""))) target = &sphere;
    else if (kstr_Eqic(t, KTXT_T("\"Calculation_Method\""))) target = &method;
    if (!target) continue;
    Ktxt_TChar *value = ktxt_Text_strtok_r(nullptr, delimiters, &context);
    if (!value) break;
    *target = ktxt_Text_atof(value);
  }
  std::vector<ExtraParameter> out;
  if (method > -100.0) out.push_back({KTXT_T("Calculation_Method"), method});
  if (sphere > -100.0) out.push_back({KTXT_T("Sphere_Approximation"), sphere});
  return out;
}

// A new projected object with the engine object's parts and the records in
// its empty parameter slots, or 0.
Kawp_Word RebuildProjcs(Kawp_Word object, const std::vector<ExtraParameter> &records) {
  Ktxt_TChar name[kNameSize] = {0};
  kawp_PE_pe_projcs_name(object, name);
  const Kawp_Word geogcs = kawp_PE_pe_projcs_geogcs(object);
  const Kawp_Word projection = kawp_PE_pe_projcs_projection(object);
  const Kawp_Word unit = kawp_PE_pe_projcs_unit(object);
  Kawp_Word slots[kSlots] = {0};
  kawp_PE_pe_projcs_parameters(object, slots);

  Kawp_Word rebuilt[kSlots] = {0};
  size_t next = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i]) rebuilt[i] = kawp_PE_pe_parameter_clone(slots[i]);
    else if (next < records.size()) {
      rebuilt[i] = kawp_PE_pe_parameter_new(records[next].name.c_str(), records[next].value);
      ++next;
    }
  }
  using Clone = Kawp_Word (*)(Kawp_Word);
  auto geogClone = Bound<Clone>(k_pe_geogcs_clone, KTXT_T("pe_geogcs_clone"));
  auto projClone = Bound<Clone>(k_pe_projection_clone, KTXT_T("pe_projection_clone"));
  auto unitClone = Bound<Clone>(k_pe_unit_clone, KTXT_T("pe_unit_clone"));
  return kawp_PE_pe_projcs_new(name, geogClone ? geogClone(geogcs) : 0, projClone ? projClone(projection) : 0, rebuilt,
                               unitClone ? unitClone(unit) : 0);
}

// The engine's object, or the rebuilt one when the definition carries
// either dropped parameter and the rebuild succeeds.
Kawp_Word ApplyExtraParameters(Kawp_Word object, const Ktxt_TChar *definition) {
  if (!object || !definition) return object;
  const auto records = ExtraProjcsParameters(definition);
  if (records.empty()) return object;
  const Kawp_Word rebuilt = RebuildProjcs(object, records);
  if (!rebuilt) return object;
  kawp_PE_pe_projcs_del(object);
  return rebuilt;
}

Kawp_Word FromString(int index, const Ktxt_TChar *name, const Ktxt_TChar *definition) {
  Text8 text(definition);
  if (!text.ok()) return 0;
  auto fn = Bound<Kawp_Word (*)(char *)>(index, name);
  if (!fn) return 0;
  return ApplyExtraParameters(fn(text.get()), definition);
}

}  // namespace

}  // namespace kawp_internal

using namespace kawp_internal;

extern "C" {

Kawp_Word kawp_PE_pe_datum_from_string(const Ktxt_TChar *a0) {
  Text8 text(a0);
  if (!text.ok()) return 0;
  const TString wanted = DatumNameFromString(a0);
  auto fn = Bound<Kawp_Word (*)(char *)>(k_pe_datum_from_string, KTXT_T("pe_datum_from_string"));
  if (!fn) return 0;
  const Kawp_Word datum = fn(text.get());
  if (!datum) return 0;
  Ktxt_TChar engineName[kNameSize] = {0};
  kawp_PE_pe_datum_name(datum, engineName);
  // A definition without a quoted datum name keeps the engine's datum: an
  // empty name is no name to preserve.
  if (wanted.empty() || kstr_Eqic(wanted.c_str(), engineName)) return datum;
  const Kawp_Word renamed =
      kawp_PE_pe_datum_new(wanted.c_str(), kawp_PE_pe_spheroid_clone(kawp_PE_pe_datum_spheroid(datum)));
  kawp_PE_pe_datum_del(datum);
  return renamed;
}

Kawp_Word kawp_PE_pe_projcs_from_string(const Ktxt_TChar *a0) {
  return FromString(k_pe_projcs_from_string, KTXT_T("pe_projcs_from_string"), a0);
}

Kawp_Word kawp_PE_pe_coordsys_from_string(const Ktxt_TChar *a0) {
  return FromString(k_pe_coordsys_from_string, KTXT_T("pe_coordsys_from_string"), a0);
}

Kawp_Word kawp_PE_pe_coordsys_from_prjstring(const Ktxt_TChar *a0, Kawp_Word a1) {
  Text8 text(a0);
  if (!text.ok()) return 0;
  auto fn = Bound<Kawp_Word (*)(char *, Kawp_Word)>(k_pe_coordsys_from_prjstring, KTXT_T("pe_coordsys_from_prjstring"));
  if (!fn) return 0;
  return ApplyExtraParameters(fn(text.get(), a1), a0);
}

Kawp_Word kawp_PE_pe_coordsys_from_prjfile(const Ktxt_TChar *a0, Kawp_Word a1) {
  Text8 path(a0);
  if (!path.ok()) return 0;
  auto fn = Bound<Kawp_Word (*)(char *, Kawp_Word)>(k_pe_coordsys_from_prjfile, KTXT_T("pe_coordsys_from_prjfile"));
  if (!fn) return 0;
  const Kawp_Word object = fn(path.get(), a1);
  if (!object) return 0;
  // The first line of the file, read by its own path (at most 4094
  // characters), decides which dropped parameters come back.
  // Reports of the read are not wanted: each call's is freed by the next
  // use of the slot or at the end.
  LegacyHelperTemplate<Kerr_ErrorReport> ignored;
  _kfio_FdRec *fd = kfio_Open(a0, KTXT_T("ra"), ignored);
  if (!fd) return object;
  Ktxt_TChar line[4096] = {0};
  Ktxt_TChar *got = kfio_Fgets(line, 4095, fd, ignored);
  kfio_Close(fd, ignored);
  if (!got) return object;
  return ApplyExtraParameters(object, line);
}

}  // extern "C"
