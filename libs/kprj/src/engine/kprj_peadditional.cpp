// Native projection numbers served by the projection engine: the record's
// parameter block is an engine projected system on a geographic system in
// radians, and its conversions call the engine.
#include "kprj/kprj_peadditional.h"

#include "kprj/kprj_pebridge.h"
#include "kprj/kprj_pecoordsys.h"
#include "kprj_report.h"

#include "kawp.h"
#include "kmsc.h"

#include <array>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

constexpr int kSlots = 16;
// Counts characters including the terminator, so a system name keeps at most 79 of them.
constexpr size_t kNameSize = 80;

// Owns one engine handle and deletes it on scope exit, which lets the early returns in
// kprj_PEAdditionalInit go without cleanup code. Engine calls fill w directly through its address,
// and nothing deletes a previous value then, so pass it only while it is zero. Copying is disabled
// because two holders would delete the same handle.
template <void (*Delete)(Kawp_Word)>
struct Held {
  Kawp_Word w = 0;
  Held() = default;
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  ~Held() {
    if (w) Delete(w);
  }
  // Gives up ownership: w becomes zero, so the destructor skips the handle and the caller must see
  // that it is deleted.
  Kawp_Word release() {
    const Kawp_Word v = w;
    w = 0;
    return v;
  }
};

// Owns the engine parameters of a projection. The array starts zeroed, and slots still zero at
// destruction are skipped, so a partly filled array is released correctly.
struct HeldSlots {
  std::array<Kawp_Word, kSlots> w{};
  HeldSlots() = default;
  HeldSlots(const HeldSlots &) = delete;
  HeldSlots &operator=(const HeldSlots &) = delete;
  ~HeldSlots() {
    for (Kawp_Word &s : w)
      if (s) kawp_PE_pe_parameter_del(s), s = 0;
  }
};

Kawp_Word Block(const void *block) { return reinterpret_cast<Kawp_Word>(block); }

// Shared body of FromLL and ToLL; toLL selects the engine call, the function name and the report
// numbers. Null arguments are reported even when count is zero, while a zero or negative count
// with valid pointers returns without an error and leaves out untouched.
void Convert(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err, bool toLL) {
  const Ktxt_TChar *fn = toLL ? KTXT_T("kprj_PEAdditionalToLL") : KTXT_T("kprj_PEAdditionalFromLL");
  if (err) *err = nullptr;
  if (!block) return (void)Fail(err, fn, toLL ? 276 : 221, nullptr, KTXT_T("Invalid input parameters"));
  if (!in)
    return (void)Fail(err, fn, toLL ? 279 : 224, nullptr,
                      toLL ? KTXT_T("Invalid input projected points") : KTXT_T("Invalid input geog points"));
  if (!out)
    return (void)Fail(err, fn, toLL ? 282 : 227, nullptr,
                      toLL ? KTXT_T("Invalid input geog points") : KTXT_T("Invalid input projected points"));
  if (count <= 0) return;
  // The engine converts in place, so the points go through a scratch array. This keeps the const
  // input unchanged and lets in and out be the same or overlapping arrays, as out is written only
  // after all of in has been read.
  auto *work = static_cast<Kprj_Point *>(kmsc_HeapMalloc(sizeof(Kprj_Point) * static_cast<size_t>(count)));
  if (!work) return (void)Fail(err, fn, toLL ? 287 : 232, nullptr, KTXT_T("No Memory"));
  for (int32_t i = 0; i < count; ++i) work[i] = in[i];
  if (toLL) kawp_PE_pe_proj_to_geog(Block(block), count, reinterpret_cast<Kawp_Word>(work));
  else kawp_PE_pe_geog_to_proj(Block(block), count, reinterpret_cast<Kawp_Word>(work));
  for (int32_t i = 0; i < count; ++i) out[i] = work[i];
  kmsc_HeapFree(work);
}

void FromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  Convert(in, block, out, count, err, false);
}
void ToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  Convert(in, block, out, count, err, true);
}

// Deletes the projected system behind the block; a null block is accepted, which CopyBlock relies
// on when there is no target yet.
void FreeBlock(void *block) {
  if (block) kawp_PE_pe_coordsys_del(Block(block));
}

// Replaces target with a clone of source and returns the clone, which the caller must store
// because the old target is deleted. Source and target must be different blocks, since the
// deletion comes before the cloning. On a null source the error is reported and target comes back
// untouched.
void *CopyBlock(const void *source, void *target, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!source)
    return Fail(err, KTXT_T("kprj_PEAdditionalCopyParameters"), 331, nullptr, KTXT_T("Invalid input parameters")),
           target;
  FreeBlock(target);
  return reinterpret_cast<void *>(kawp_PE_pe_coordsys_clone(Block(source)));
}

// Compares the listed entries exactly, with no tolerance. It does not check the count, so callers
// must first make sure that both arrays reach the highest index.
bool Differ(const Kprj_ProParameters *a, const Kprj_ProParameters *b, std::initializer_list<int> entries) {
  for (int i : entries)
    if (a->proParams.data[i] != b->proParams.data[i]) return true;
  return false;
}

// Returns 1 only when the numbers, the entries relevant to that number and the spheroids all
// match. A 0 can mean either different or failed, so callers tell them apart through err.
int32_t Equal(const Kprj_ProParameters *a, const Kprj_ProParameters *b, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEAdditionalProParametersEqual");
  if (err) *err = nullptr;
  if (!a || !b) return Fail(err, fn, 371, nullptr, KTXT_T("Invalid input parmArray")), 0;
  if (a->proType != KPRJ_INTERNAL || b->proType != KPRJ_INTERNAL || a->proNumber != b->proNumber) return 0;
  if (a->proParams.count < 8 || b->proParams.count < 8)
    return Fail(err, fn, 389, nullptr, KTXT_T("Too few parameters in input parmArray")), 0;
  // Entries 6 and 7 count for every number, which is why at least 8 entries are required above.
  if (Differ(a, b, {6, 7})) return 0;
  const int32_t n = a->proNumber;
  // Numbers outside 34 to 66, and 53, are never reported equal, even for identical parameters.
  if (n < 34 || n > 66 || n == 53) return 0;
  // Guards the cases that read entries 8 to 11. With number 52 and a count of 8, for example,
  // report 481 is raised and the result is 0.
  auto twelve = [&](int32_t number) {
    if (a->proParams.count >= 12 && b->proParams.count >= 12) return true;
    Fail(err, fn, number, nullptr, KTXT_T("Too few parameters in input parmArray"));
    return false;
  };
  bool differ;
  switch (n) {
    case 35:
    case 45:
    case 46:
    case 49:
    case 58:
    case 61: differ = Differ(a, b, {2, 4}); break;
    case 36:
    case 50:
    case 51:
    case 55:
    case 63: differ = Differ(a, b, {2, 4, 5}); break;
    case 48: differ = Differ(a, b, {4, 5}); break;
    case 64: differ = Differ(a, b, {2, 3, 4, 5}); break;
    case 52:
      if (!twelve(481)) return 0;
      differ = Differ(a, b, {8, 9, 10, 11});
      break;
    case 54:
      if (!twelve(502)) return 0;
      differ = Differ(a, b, {2, 3, 4, 5, 8, 9, 10, 11});
      break;
    case 65:
    case 66:
      if (!twelve(562)) return 0;
      differ = Differ(a, b, {2, 5, 8, 9, 10, 11});
      break;
    default: differ = Differ(a, b, {4});
  }
  if (differ) return 0;
  Slot sub;
  const int32_t same = kprj_SpheroidsEqual(a->proSpheroid, b->proSpheroid, sub.slot());
  if (sub) return Fail(err, fn, 593, sub.release(), KTXT_T("Error returned from kprj_SpheroidsEqual")), 0;
  return same ? 1 : 0;
}

}  // namespace

// Builds the engine objects in dependency order, joins them into one projected system and wraps
// that in a record. The caller's parameters are not modified; the adjustments go into a private
// copy that the record keeps.
extern "C" Kprj_MapProjection *kprj_PEAdditionalInit(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *parameters,
                                                     Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEAdditionalInit");
  if (err) *err = nullptr;
  if (!parameters) return Fail(err, fn, 91, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  if (parameters->proParams.count < 8)
    return Fail(err, fn, 95, nullptr, KTXT_T("Insufficient projection parameters")), nullptr;
  Slot sub;
  Held<kawp_PE_pe_geogcs_del> geogcs;
  Held<kawp_PE_pe_geogtran_del> transform;
  const Kprj_Spheroid *spheroid = parameters->proSpheroid;
  kprj_GEOGCSFromSpheroidDatum(spheroid, spheroid ? spheroid->datum : nullptr, KTXT_T("radians"), &geogcs.w,
                               &transform.w, sub.slot());
  if (sub) return Fail(err, fn, 104, sub.release(), KTXT_T("kprj_GEOGCSFromSpheroidDatum failed")), nullptr;
  if (!geogcs.w) return Fail(err, fn, 113, nullptr, KTXT_T("No translation for spheroid/datum")), nullptr;
  const double angular = kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(geogcs.w));
  Held<kawp_PE_pe_unit_del> unit;
  unit.w = kprj_UNITFromUnit(KTXT_T("meters"), KPRJ_PE_UNIT_LINEAR);
  if (!unit.w) return Fail(err, fn, 153, nullptr, KTXT_T("kprj_PROJECTIONFromProNumber failed")), nullptr;
  const double linear = kawp_PE_pe_unit_factor(unit.w);
  Kprj_ProParameters *copy = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!copy) return Fail(err, fn, 125, sub.release(), KTXT_T("kprj_ProParametersCopy failed")), nullptr;
  // From here until the record takes it, copy has no holder, so failures must leave through this
  // helper, which frees it and passes on any nested report.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapProjection * {
    kprj_ProParametersFree(&copy);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  // A zero entry 2 of number 36 is stored as 1, so Equal treats records built from 0 and from 1 as
  // having the same entry 2.
  if (copy->proNumber == 36 && copy->proParams.data[2] == 0.0) copy->proParams.data[2] = 1.0;
  // The zone is kept only for numbers 1 and 2; a leftover value elsewhere is cleared before it
  // reaches the translation.
  if (copy->proNumber != 1 && copy->proNumber != 2) copy->proZone = 0;
  Held<kawp_PE_pe_projection_del> projection;
  HeldSlots slots;
  kprj_PROJECTIONFromProNumber(copy->proNumber, &copy->proParams, copy->proZone, &projection.w, slots.w.data(), angular,
                               linear, sub.slot());
  if (sub) return failed(153, KTXT_T("kprj_PROJECTIONFromProNumber failed"));
  if (!projection.w) return failed(154, KTXT_T("Missing PE translation"));
  Ktxt_TChar *name = kprj_CharStrToString(&copy->proName);
  Ktxt_TChar cut[kNameSize] = {};
  // The bound leaves the last element zero, so a name of 80 or more characters is cut to 79 and
  // stays terminated.
  if (name)
    for (size_t i = 0; i + 1 < kNameSize && name[i]; ++i) cut[i] = name[i];
  kmsc_HeapFree(name);
  const Kawp_Word pcs = kprj_PCSFromComponents(cut[0] ? cut : KTXT_T("Unknown"), geogcs.w, projection.w, slots.w.data(),
                                               unit.w, sub.slot());
  if (!pcs) return failed(160, KTXT_T("kprj_PCSFromComponents failed"));
  // The projected system has taken over these three handles; without the releases the holders
  // would delete them while it still uses them. The transform is not part of it and is deleted on
  // return.
  geogcs.release();
  projection.release();
  unit.release();
  Kprj_MapProjection *record = kprj_ProjectionCreate(sub.slot());
  if (!record) {
    // The holders are already empty here, so the system must be deleted explicitly.
    kawp_PE_pe_coordsys_del(pcs);
    return failed(164, KTXT_T("kprj_ProjectionCreate failed"));
  }
  // The record now owns both copy and the projected system, and freeParameters deletes the latter.
  record->proParameters = copy;
  record->parameters = reinterpret_cast<void *>(pcs);
  record->toLL = &ToLL;
  record->fromLL = &FromLL;
  record->copyParameters = &CopyBlock;
  record->proParametersEqual = &Equal;
  record->freeParameters = &FreeBlock;
  return record;
}
