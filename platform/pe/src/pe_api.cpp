// The engine's entries: every function of the toolkit's binding table for
// the projection engine, with the shapes the toolkit's wrappers call.
//
// Conventions: objects are words (0 is none); entries given 0 or an object
// of another kind answer 0, 0.0 or an empty buffer. Names go into buffers of
// 80 bytes and definitions into buffers of 3,072 bytes; a text that does
// not fit leaves the buffer empty. Constructors take over the parts they are
// given when they succeed and leave them to the caller when they fail; a
// part that already belongs to another object is refused. Deleting a part
// that belongs to another object does nothing.
//
// pe_entries.h, generated from the same table, declares every entry: a
// definition here whose shape differs from its row does not compile, and
// one without a row is reported (-Wmissing-declarations on this file).
#include "pe_entries.h"
#include "pe_internal.h"

#include <proj.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace pe;

namespace {

// Declared ahead because Mark and MarkParts call each other, each round going one level deeper
// into an object's parts.
void MarkParts(Object &o);

// Sets the owned flag on a part and on everything below it. From then on Delete ignores the part
// and Free and Take refuse it, so only the outermost object can be deleted or handed over.
void Mark(Object *part) {
  if (!part) return;
  part->owned = true;
  MarkParts(*part);
}

void MarkSlots(Slots &slots) {
  for (auto &p : slots) Mark(p.get());
}

// Finds the direct parts by kind and leaves the deeper levels to Mark: a projected system reaches
// its spheroid by way of the geographic system and the datum. Kinds without parts fall to the
// default. A new kind that holds parts needs a case here, or its parts would stay deletable on
// their own.
void MarkParts(Object &o) {
  switch (o.kind) {
    case Kind::Datum: Mark(static_cast<Datum &>(o).spheroid.get()); break;
    case Kind::GeogCS: {
      auto &g = static_cast<GeogCS &>(o);
      Mark(g.datum.get());
      Mark(g.primem.get());
      Mark(g.unit.get());
      // The meridian stores degrees, but its longitude is reported in the owning system's unit.
      // The factor is copied down here because pe_primem_longitude sees only the meridian.
      if (g.primem && g.unit) g.primem->ownerUnitFactor = g.unit->factor;
      break;
    }
    case Kind::ProjCS: {
      auto &p = static_cast<ProjCS &>(o);
      Mark(p.geogcs.get());
      Mark(p.projection.get());
      Mark(p.unit.get());
      MarkSlots(p.parameters);
      p.Adopt();
      break;
    }
    case Kind::GeogTran: {
      auto &t = static_cast<GeogTran &>(o);
      Mark(t.from.get());
      Mark(t.to.get());
      Mark(t.method.get());
      MarkSlots(t.parameters);
      break;
    }
    case Kind::VertCS: {
      auto &v = static_cast<VertCS &>(o);
      // This may be a horizontal or a vertical datum. Mark goes by the object's kind, so a
      // horizontal one has its spheroid marked too.
      Mark(v.datum.get());
      Mark(v.unit.get());
      MarkSlots(v.parameters);
      break;
    }
    case Kind::HVCoordSys: {
      auto &h = static_cast<HVCoordSys &>(o);
      Mark(h.horizontal.get());
      Mark(h.vertical.get());
      break;
    }
    default: break;
  }
}

// The last step for every object that leaves as a new word. The outermost object becomes free, its
// parts are marked as owned, and ownership passes to the caller, who must delete it. A null
// pointer becomes 0, so a failed parse or lookup can be passed straight in.
Word Hand(std::unique_ptr<Object> o) {
  if (!o) return 0;
  o->owned = false;
  MarkParts(*o);
  return reinterpret_cast<Word>(o.release());
}

// Accepts null, so the result of Live can be passed in unchecked; the same holds for IsHVDatum.
bool IsCoordSys(const Object *o) { return o && (o->kind == Kind::GeogCS || o->kind == Kind::ProjCS); }
bool IsHVDatum(const Object *o) { return o && (o->kind == Kind::Datum || o->kind == Kind::VDatum); }

Word Predicate(Word w, Kind k) { return As<Object>(w, k) ? 1 : 0; }

// The copy goes through Hand, so it is free even when the source is a part of another object.
Word CloneOf(const Object *o) { return o ? Hand(o->Clone()) : 0; }

// Does nothing for null or for an owned part. Destroying an owned part would leave its owner with
// a dangling pointer and a second deletion later.
void Delete(Object *o) {
  if (o && !o->owned) Destroy(o);
}

// A missing object equals nothing, not even another missing one: two zeros answer 0.
Word EqualWords(Object *a, Object *b) { return a && b && Equal(*a, *b) ? 1 : 0; }

// Without an object an empty name is copied, so the caller's buffer does not keep old content. A
// null buffer is left alone.
void NameOut(const Object *o, char *buffer) {
  if (!buffer) return;
  CopyOut(o ? o->name : std::string(), buffer, kNameSize);
}

// Works as NameOut does, with the full definition and the larger buffer limit.
void TextOut(const Object *o, char *buffer) {
  if (!buffer) return;
  CopyOut(o ? Text(*o) : std::string(), buffer, kTextSize);
}

// A free part of the wanted kind taken over by a new record (the caller's
// pointer stays valid: the record now owns it).
template <typename T>
std::unique_ptr<T> Take(Word w, Kind k) {
  T *o = As<T>(w, k);
  // Refuses an owned part, since a second unique_ptr to it would delete it twice.
  if (!o || o->owned) return nullptr;
  return std::unique_ptr<T>(o);
}

// Tests without changing anything. Constructors ask this about all their parts before the first
// Take, so a refusal leaves each part with the caller; taking first and failing later would
// destroy the parts already taken.
template <typename T>
bool Free(Word w, Kind k) {
  T *o = As<T>(w, k);
  return o && !o->owned;
}

// The parameters of a 16-slot array: each free and given once.
bool FreeSlots(const Word *slots) {
  // No array at all is allowed and means no parameters.
  if (!slots) return true;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots[i]) continue;
    if (!Free<Parameter>(slots[i], Kind::Parameter)) return false;
    // Compares with the earlier slots only, which covers every pair once. With the same word in
    // slots 0 and 2, the match is found at i = 2, j = 0. Both entries would pass the test for
    // being free, yet two slots would then own one parameter.
    for (int j = 0; j < i; ++j)
      if (slots[j] == slots[i]) return false;
  }
  return true;
}

// Takes over the parameters at the positions they were given, gaps included: one in slot 3 stays
// in slot 3. It does not test for ownership or duplicates, so FreeSlots must have accepted the
// array first.
Slots TakeSlots(const Word *slots) {
  Slots out;
  if (slots)
    for (int i = 0; i < kSlots; ++i)
      if (slots[i]) out[i].reset(As<Parameter>(slots[i], Kind::Parameter));
  return out;
}

// Fills all 16 slots, with 0 where there is no parameter or no object, so the output array must
// have room for 16 words. The words still belong to the object and must not be deleted by the
// caller.
void SlotsOut(const Slots *slots, Word *out) {
  if (!out) return;
  for (int i = 0; i < kSlots; ++i) out[i] = slots && (*slots)[i] ? ToWord((*slots)[i].get()) : 0;
}

// A name a new object can take: given and shorter than a name buffer.
bool GoodName(const char *name) { return name && NameFits(name); }

// Builds one block of code and name records for the caller, who frees it with pe_table_del. The
// count address may be 0; otherwise it receives the number of records, and it holds 0 if the
// allocation fails.
Word Table(TableKind kind, Word countAddress) {
  auto *count = reinterpret_cast<int32_t *>(countAddress);
  if (count) *count = 0;
  const auto &entries = Predefined(kind);
  // This is the record layout callers walk through: a 4-byte code followed by an 80-byte name, 84
  // bytes without padding. The assertion stops the build if a change would shift the records.
  struct Entry {
    int32_t code;
    char name[kNameSize];
  };
  static_assert(sizeof(Entry) == 84);
  // At least one record is allocated, so an empty table still gives an address that can be freed,
  // and 0 is left to mean that memory ran out.
  auto *table = static_cast<Entry *>(std::calloc(entries.empty() ? 1 : entries.size(), sizeof(Entry)));
  if (!table) return 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    table[i].code = entries[i].code;
    // The extra byte is the closing zero, so a name may have at most 79 characters to fit its
    // field.
    std::memcpy(table[i].name, entries[i].name.c_str(), entries[i].name.size() + 1);
  }
  if (count) *count = static_cast<int32_t>(entries.size());
  return reinterpret_cast<Word>(table);
}

// The same as Table with the codes alone, four bytes each. The caller frees the block with
// pe_factory_codelist_del.
Word CodeList(TableKind kind, Word countAddress) {
  auto *count = reinterpret_cast<int32_t *>(countAddress);
  if (count) *count = 0;
  const auto &entries = Predefined(kind);
  // As in Table, an empty list still gets an allocation so that it differs from a failure.
  auto *codes = static_cast<int32_t *>(std::calloc(entries.empty() ? 1 : entries.size(), sizeof(int32_t)));
  if (!codes) return 0;
  for (size_t i = 0; i < entries.size(); ++i) codes[i] = entries[i].code;
  if (count) *count = static_cast<int32_t>(entries.size());
  return reinterpret_cast<Word>(codes);
}

// The range is checked before the word is narrowed to 32 bits. Otherwise 4294971622, which is 2^32
// + 4326, would be taken for code 4326.
Word FactoryOf(TableKind kind, Word code) {
  if (code <= 0 || code > INT32_MAX) return 0;
  return Hand(Factory(kind, static_cast<int32_t>(code)));
}

// A null text and a text that does not parse as the wanted kind both answer 0. An object that is
// returned is new and belongs to the caller.
Word FromString(const char *text, Kind kind) { return text ? Hand(PartFromText(text, kind)) : 0; }

// Shared by both directions. The points are overwritten in place and count is the number of pairs,
// so a count of 2 needs four doubles. A null address is accepted only with a count of 0, and in
// that case the answer is 0 whether or not the system can be converted.
Word Convert(Word system, Word count, Word points, bool forward) {
  const ProjCS *p = As<ProjCS>(system, Kind::ProjCS);
  if (!p || count < 0 || (count > 0 && !points)) return 0;
  if (!Transform(*p, forward, count, reinterpret_cast<double *>(points))) return 0;
  return count;
}

std::string g_dataHome;

}  // namespace

extern "C" {

// ---- predicates ----------------------------------------------------------------
PE_API Word pe_unit_p(Word w) { return Predicate(w, Kind::Unit); }
PE_API Word pe_spheroid_p(Word w) { return Predicate(w, Kind::Spheroid); }
PE_API Word pe_datum_p(Word w) { return Predicate(w, Kind::Datum); }
PE_API Word pe_primem_p(Word w) { return Predicate(w, Kind::PrimeM); }
PE_API Word pe_geogcs_p(Word w) { return Predicate(w, Kind::GeogCS); }
PE_API Word pe_projection_p(Word w) { return Predicate(w, Kind::Projection); }
PE_API Word pe_method_p(Word w) { return Predicate(w, Kind::Method); }
PE_API Word pe_parameter_p(Word w) { return Predicate(w, Kind::Parameter); }
PE_API Word pe_projcs_p(Word w) { return Predicate(w, Kind::ProjCS); }
// Two kinds qualify, so this looks the object up without naming a kind and tests it afterwards.
// The other entries for coordinate systems and for datums of either sort do the same.
PE_API Word pe_coordsys_p(Word w) { return IsCoordSys(Live(w)) ? 1 : 0; }
PE_API Word pe_geogtran_p(Word w) { return Predicate(w, Kind::GeogTran); }
PE_API Word pe_vertcs_p(Word w) { return Predicate(w, Kind::VertCS); }
PE_API Word pe_vdatum_p(Word w) { return Predicate(w, Kind::VDatum); }
// True for a horizontal or a vertical datum, the two kinds a vertical system can be built on.
PE_API Word pe_hvdatum_p(Word w) { return IsHVDatum(Live(w)) ? 1 : 0; }
PE_API Word pe_hvcoordsys_p(Word w) { return Predicate(w, Kind::HVCoordSys); }

// ---- copies ----------------------------------------------------------------------
PE_API Word pe_unit_clone(Word w) { return CloneOf(As<Unit>(w, Kind::Unit)); }
PE_API Word pe_spheroid_clone(Word w) { return CloneOf(As<Spheroid>(w, Kind::Spheroid)); }
PE_API Word pe_datum_clone(Word w) { return CloneOf(As<Datum>(w, Kind::Datum)); }
PE_API Word pe_primem_clone(Word w) { return CloneOf(As<PrimeM>(w, Kind::PrimeM)); }
PE_API Word pe_geogcs_clone(Word w) { return CloneOf(As<GeogCS>(w, Kind::GeogCS)); }
PE_API Word pe_projection_clone(Word w) { return CloneOf(As<Projection>(w, Kind::Projection)); }
PE_API Word pe_method_clone(Word w) { return CloneOf(As<Method>(w, Kind::Method)); }
PE_API Word pe_parameter_clone(Word w) { return CloneOf(As<Parameter>(w, Kind::Parameter)); }
PE_API Word pe_projcs_clone(Word w) { return CloneOf(As<ProjCS>(w, Kind::ProjCS)); }
// Copies through the base class, so a geographic system stays geographic and a projected one stays
// projected.
PE_API Word pe_coordsys_clone(Word w) {
  Object *o = Live(w);
  return IsCoordSys(o) ? CloneOf(o) : 0;
}
PE_API Word pe_geogtran_clone(Word w) { return CloneOf(As<GeogTran>(w, Kind::GeogTran)); }
PE_API Word pe_vertcs_clone(Word w) { return CloneOf(As<VertCS>(w, Kind::VertCS)); }
PE_API Word pe_vdatum_clone(Word w) { return CloneOf(As<VDatum>(w, Kind::VDatum)); }
PE_API Word pe_hvcoordsys_clone(Word w) { return CloneOf(As<HVCoordSys>(w, Kind::HVCoordSys)); }

// ---- parts -------------------------------------------------------------------------
PE_API Word pe_datum_spheroid(Word w) {
  // The word that comes back is still a part of the datum. It lives only as long as its owner and
  // pe_spheroid_del ignores it; a caller who needs it for longer clones it. The other entries that
  // answer a part follow the same rule.
  auto *d = As<Datum>(w, Kind::Datum);
  return d ? ToWord(d->spheroid.get()) : 0;
}
PE_API Word pe_geogcs_datum(Word w) {
  auto *g = As<GeogCS>(w, Kind::GeogCS);
  return g ? ToWord(g->datum.get()) : 0;
}
PE_API Word pe_geogcs_primem(Word w) {
  auto *g = As<GeogCS>(w, Kind::GeogCS);
  return g ? ToWord(g->primem.get()) : 0;
}
PE_API Word pe_geogcs_unit(Word w) {
  auto *g = As<GeogCS>(w, Kind::GeogCS);
  return g ? ToWord(g->unit.get()) : 0;
}
PE_API Word pe_projcs_geogcs(Word w) {
  auto *p = As<ProjCS>(w, Kind::ProjCS);
  return p ? ToWord(p->geogcs.get()) : 0;
}
PE_API Word pe_projcs_projection(Word w) {
  auto *p = As<ProjCS>(w, Kind::ProjCS);
  return p ? ToWord(p->projection.get()) : 0;
}
PE_API Word pe_projcs_unit(Word w) {
  auto *p = As<ProjCS>(w, Kind::ProjCS);
  return p ? ToWord(p->unit.get()) : 0;
}
PE_API Word pe_geogtran_geogcs1(Word w) {
  auto *t = As<GeogTran>(w, Kind::GeogTran);
  return t ? ToWord(t->from.get()) : 0;
}
PE_API Word pe_geogtran_geogcs2(Word w) {
  auto *t = As<GeogTran>(w, Kind::GeogTran);
  return t ? ToWord(t->to.get()) : 0;
}
PE_API Word pe_geogtran_method(Word w) {
  auto *t = As<GeogTran>(w, Kind::GeogTran);
  return t ? ToWord(t->method.get()) : 0;
}
// The part may be of either datum kind, so a caller has to ask pe_datum_p or pe_vdatum_p before
// using an entry for one of them.
PE_API Word pe_vertcs_hvdatum(Word w) {
  auto *v = As<VertCS>(w, Kind::VertCS);
  return v ? ToWord(v->datum.get()) : 0;
}
PE_API Word pe_vertcs_unit(Word w) {
  auto *v = As<VertCS>(w, Kind::VertCS);
  return v ? ToWord(v->unit.get()) : 0;
}
PE_API Word pe_hvcoordsys_coordsys(Word w) {
  auto *h = As<HVCoordSys>(w, Kind::HVCoordSys);
  return h ? ToWord(h->horizontal.get()) : 0;
}
PE_API Word pe_hvcoordsys_vertcs(Word w) {
  auto *h = As<HVCoordSys>(w, Kind::HVCoordSys);
  return h ? ToWord(h->vertical.get()) : 0;
}
// The output needs room for 16 words. A word that is not a projected system fills it with zeros,
// so the caller need not clear it beforehand.
PE_API void pe_projcs_parameters(Word w, Word *out) {
  auto *p = As<ProjCS>(w, Kind::ProjCS);
  SlotsOut(p ? &p->parameters : nullptr, out);
}
PE_API void pe_geogtran_parameters(Word w, Word *out) {
  auto *t = As<GeogTran>(w, Kind::GeogTran);
  SlotsOut(t ? &t->parameters : nullptr, out);
}
PE_API void pe_vertcs_parameters(Word w, Word *out) {
  auto *v = As<VertCS>(w, Kind::VertCS);
  SlotsOut(v ? &v->parameters : nullptr, out);
}

// Functions of projections, methods and horizons are the engine's own
// internals: the stand-in offers none.
PE_API Word pe_projection_forward(Word) { return 0; }
PE_API Word pe_projection_inverse(Word) { return 0; }
PE_API Word pe_projection_horizon(Word) { return 0; }
PE_API Word pe_method_forward(Word) { return 0; }
PE_API Word pe_method_inverse(Word) { return 0; }
PE_API Word pe_generate_horizon(Word) { return 0; }
PE_API Word pe_horizon_pcs_generate(Word) { return 0; }
PE_API void pe_horizon_del(Word) {}

// ---- values ------------------------------------------------------------------------
PE_API double pe_unit_factor(Word w) {
  auto *u = As<Unit>(w, Kind::Unit);
  return u ? u->factor : 0.0;
}
PE_API double pe_spheroid_axis(Word w) {
  auto *s = As<Spheroid>(w, Kind::Spheroid);
  return s ? s->axis : 0.0;
}
PE_API double pe_spheroid_flattening(Word w) {
  auto *s = As<Spheroid>(w, Kind::Spheroid);
  return s ? s->flattening : 0.0;
}
// In the owning geographic system's angular unit; a free meridian's in
// degrees.
PE_API double pe_primem_longitude(Word w) {
  auto *p = As<PrimeM>(w, Kind::PrimeM);
  if (!p) return 0.0;
  // A unit's factor is its size in radians, so the stored degrees become radians first and are
  // then divided by the factor. For a meridian at 9 degrees in a system that uses grads (factor
  // pi/200), 9 * (pi/180) / (pi/200) gives 10.
  if (p->ownerUnitFactor > 0.0) return p->degrees * (M_PI / 180.0) / p->ownerUnitFactor;
  return p->degrees;
}
PE_API double pe_parameter_value(Word w) {
  auto *p = As<Parameter>(w, Kind::Parameter);
  return p ? p->value : 0.0;
}
// Here 0 means success and -1 failure, unlike the entries that answer a word. This works on an
// owned parameter too, which is how a value inside a projected system is changed.
PE_API Word pe_parameter_value_set(Word w, double value) {
  auto *p = As<Parameter>(w, Kind::Parameter);
  if (!p || !std::isfinite(value)) return -1;
  p->value = value;
  // Advances the owner's version so that a change made through the parameter can be noticed at the
  // owner. A free parameter has no owner to tell.
  if (p->owner) ++p->owner->version;
  return 0;
}
// Refuses an empty or overlong name with -1 and leaves the parameter as it was. The null test has
// to come first because the later ones read the text.
PE_API Word pe_parameter_name_set(Word w, char *name) {
  auto *p = As<Parameter>(w, Kind::Parameter);
  if (!p || !name || !NameFits(name) || !*name) return -1;
  p->name = name;
  // The old code belonged to the old name, so it is dropped rather than left to describe the
  // renamed parameter.
  p->code = kUnknownCode;
  if (p->owner) ++p->owner->version;
  return 0;
}

// ---- deletion ----------------------------------------------------------------------
PE_API void pe_unit_del(Word w) { Delete(As<Unit>(w, Kind::Unit)); }
PE_API void pe_spheroid_del(Word w) { Delete(As<Spheroid>(w, Kind::Spheroid)); }
PE_API void pe_datum_del(Word w) { Delete(As<Datum>(w, Kind::Datum)); }
PE_API void pe_primem_del(Word w) { Delete(As<PrimeM>(w, Kind::PrimeM)); }
PE_API void pe_geogcs_del(Word w) { Delete(As<GeogCS>(w, Kind::GeogCS)); }
PE_API void pe_projection_del(Word w) { Delete(As<Projection>(w, Kind::Projection)); }
PE_API void pe_method_del(Word w) { Delete(As<Method>(w, Kind::Method)); }
PE_API void pe_parameter_del(Word w) { Delete(As<Parameter>(w, Kind::Parameter)); }
PE_API void pe_projcs_del(Word w) { Delete(As<ProjCS>(w, Kind::ProjCS)); }
// Accepts either kind of coordinate system. Any other word is ignored, and Delete still leaves an
// owned system alone.
PE_API void pe_coordsys_del(Word w) {
  Object *o = Live(w);
  if (IsCoordSys(o)) Delete(o);
}
PE_API void pe_geogtran_del(Word w) { Delete(As<GeogTran>(w, Kind::GeogTran)); }
PE_API void pe_vertcs_del(Word w) { Delete(As<VertCS>(w, Kind::VertCS)); }
PE_API void pe_vdatum_del(Word w) { Delete(As<VDatum>(w, Kind::VDatum)); }
PE_API void pe_hvdatum_del(Word w) {
  Object *o = Live(w);
  if (IsHVDatum(o)) Delete(o);
}
PE_API void pe_hvcoordsys_del(Word w) { Delete(As<HVCoordSys>(w, Kind::HVCoordSys)); }
// The names lie inside the records, so a single free releases the whole table. This is for blocks
// from the pe_predefined entries, not for object words; 0 does no harm, as free accepts null.
PE_API void pe_table_del(Word w) { std::free(reinterpret_cast<void *>(w)); }
PE_API void pe_factory_codelist_del(Word w) { std::free(reinterpret_cast<void *>(w)); }
// Predefined objects come from PROJ's database, found through PROJ's own
// search path; a data-home callback is kept but not needed.
PE_API void pe_datahome_setfunc(Word w) { g_dataHome = w ? "set" : ""; }

// ---- equality ------------------------------------------------------------------------
PE_API Word pe_unit_eq(Word a, Word b) { return EqualWords(As<Unit>(a, Kind::Unit), As<Unit>(b, Kind::Unit)); }
PE_API Word pe_spheroid_eq(Word a, Word b) {
  return EqualWords(As<Spheroid>(a, Kind::Spheroid), As<Spheroid>(b, Kind::Spheroid));
}
PE_API Word pe_datum_eq(Word a, Word b) { return EqualWords(As<Datum>(a, Kind::Datum), As<Datum>(b, Kind::Datum)); }
PE_API Word pe_primem_eq(Word a, Word b) {
  return EqualWords(As<PrimeM>(a, Kind::PrimeM), As<PrimeM>(b, Kind::PrimeM));
}
PE_API Word pe_geogcs_eq(Word a, Word b) {
  return EqualWords(As<GeogCS>(a, Kind::GeogCS), As<GeogCS>(b, Kind::GeogCS));
}
PE_API Word pe_projection_eq(Word a, Word b) {
  return EqualWords(As<Projection>(a, Kind::Projection), As<Projection>(b, Kind::Projection));
}
PE_API Word pe_method_eq(Word a, Word b) {
  return EqualWords(As<Method>(a, Kind::Method), As<Method>(b, Kind::Method));
}
PE_API Word pe_parameter_eq(Word a, Word b) {
  return EqualWords(As<Parameter>(a, Kind::Parameter), As<Parameter>(b, Kind::Parameter));
}
PE_API Word pe_projcs_eq(Word a, Word b) {
  return EqualWords(As<ProjCS>(a, Kind::ProjCS), As<ProjCS>(b, Kind::ProjCS));
}
// Equality of definitions: system names are never compared.
PE_API Word pe_projcs_eqnn(Word a, Word b) { return pe_projcs_eq(a, b); }
// The two systems need not be of the same kind to be compared; that case is left to Equal. If
// either word is not a coordinate system the answer is 0.
PE_API Word pe_coordsys_eq(Word a, Word b) {
  Object *x = Live(a), *y = Live(b);
  return IsCoordSys(x) && IsCoordSys(y) ? EqualWords(x, y) : 0;
}
PE_API Word pe_geogtran_eq(Word a, Word b) {
  return EqualWords(As<GeogTran>(a, Kind::GeogTran), As<GeogTran>(b, Kind::GeogTran));
}
PE_API Word pe_vertcs_eq(Word a, Word b) {
  return EqualWords(As<VertCS>(a, Kind::VertCS), As<VertCS>(b, Kind::VertCS));
}
PE_API Word pe_vdatum_eq(Word a, Word b) {
  return EqualWords(As<VDatum>(a, Kind::VDatum), As<VDatum>(b, Kind::VDatum));
}
// Each side may be a horizontal or a vertical datum; any other word on either side answers 0.
PE_API Word pe_hvdatum_eq(Word a, Word b) {
  Object *x = Live(a), *y = Live(b);
  return IsHVDatum(x) && IsHVDatum(y) ? EqualWords(x, y) : 0;
}
PE_API Word pe_hvcoordsys_eq(Word a, Word b) {
  return EqualWords(As<HVCoordSys>(a, Kind::HVCoordSys), As<HVCoordSys>(b, Kind::HVCoordSys));
}

// ---- predefined objects ----------------------------------------------------------
PE_API Word pe_predefined_angular_unit(Word count) { return Table(TableKind::AngularUnit, count); }
// The pe_predefined entries differ only in the table they name. Their argument is the address of a
// 32-bit count, passed as a word.
PE_API Word pe_predefined_linear_unit(Word count) { return Table(TableKind::LinearUnit, count); }
PE_API Word pe_predefined_spheroid(Word count) { return Table(TableKind::Spheroid, count); }
PE_API Word pe_predefined_datum(Word count) { return Table(TableKind::Datum, count); }
PE_API Word pe_predefined_primem(Word count) { return Table(TableKind::PrimeM, count); }
PE_API Word pe_predefined_parameter(Word count) { return Table(TableKind::Parameter, count); }
PE_API Word pe_predefined_projection(Word count) { return Table(TableKind::Projection, count); }
PE_API Word pe_predefined_method(Word count) { return Table(TableKind::Method, count); }
PE_API Word pe_predefined_geogcs(Word count) { return Table(TableKind::GeogCS, count); }
PE_API Word pe_predefined_projcs(Word count) { return Table(TableKind::ProjCS, count); }
PE_API Word pe_predefined_geogtran(Word count) { return Table(TableKind::GeogTran, count); }
PE_API Word pe_predefined_vdatum(Word count) { return Table(TableKind::VDatum, count); }
PE_API Word pe_predefined_vertcs(Word count) { return Table(TableKind::VertCS, count); }

// The codes in these lists are the ones the pe_factory entry of the same kind takes. Each call
// builds a new list that the caller has to free.
PE_API Word pe_factory_angular_unit_codelist(Word count) { return CodeList(TableKind::AngularUnit, count); }
PE_API Word pe_factory_linear_unit_codelist(Word count) { return CodeList(TableKind::LinearUnit, count); }
PE_API Word pe_factory_spheroid_codelist(Word count) { return CodeList(TableKind::Spheroid, count); }
PE_API Word pe_factory_datum_codelist(Word count) { return CodeList(TableKind::Datum, count); }
PE_API Word pe_factory_primem_codelist(Word count) { return CodeList(TableKind::PrimeM, count); }
PE_API Word pe_factory_geogcs_codelist(Word count) { return CodeList(TableKind::GeogCS, count); }
PE_API Word pe_factory_parameter_codelist(Word count) { return CodeList(TableKind::Parameter, count); }
PE_API Word pe_factory_projection_codelist(Word count) { return CodeList(TableKind::Projection, count); }
PE_API Word pe_factory_projcs_codelist(Word count) { return CodeList(TableKind::ProjCS, count); }
PE_API Word pe_factory_method_codelist(Word count) { return CodeList(TableKind::Method, count); }
PE_API Word pe_factory_geogtran_codelist(Word count) { return CodeList(TableKind::GeogTran, count); }
PE_API Word pe_factory_vdatum_codelist(Word count) { return CodeList(TableKind::VDatum, count); }
PE_API Word pe_factory_vertcs_codelist(Word count) { return CodeList(TableKind::VertCS, count); }

// Angular and linear units have separate tables but one entry. Angular units are tried first, so
// they win if a code is in both.
PE_API Word pe_factory_unit(Word code) {
  const Word angular = FactoryOf(TableKind::AngularUnit, code);
  return angular ? angular : FactoryOf(TableKind::LinearUnit, code);
}
PE_API Word pe_factory_spheroid(Word code) { return FactoryOf(TableKind::Spheroid, code); }
PE_API Word pe_factory_datum(Word code) { return FactoryOf(TableKind::Datum, code); }
PE_API Word pe_factory_primem(Word code) { return FactoryOf(TableKind::PrimeM, code); }
PE_API Word pe_factory_geogcs(Word code) { return FactoryOf(TableKind::GeogCS, code); }
PE_API Word pe_factory_parameter(Word code) { return FactoryOf(TableKind::Parameter, code); }
PE_API Word pe_factory_projection(Word code) { return FactoryOf(TableKind::Projection, code); }
PE_API Word pe_factory_projcs(Word code) { return FactoryOf(TableKind::ProjCS, code); }
PE_API Word pe_factory_method(Word code) { return FactoryOf(TableKind::Method, code); }
PE_API Word pe_factory_geogtran(Word code) { return FactoryOf(TableKind::GeogTran, code); }
PE_API Word pe_factory_vdatum(Word code) { return FactoryOf(TableKind::VDatum, code); }
PE_API Word pe_factory_vertcs(Word code) { return FactoryOf(TableKind::VertCS, code); }
// Any kind: systems first, then their parts, then the engine's own tables.
PE_API Word pe_factory(Word code) {
  // The order decides the result when several tables know the same code: the first one that yields
  // an object wins. A caller who needs a certain kind should use that kind's own entry.
  for (TableKind kind : {TableKind::ProjCS, TableKind::GeogCS, TableKind::VertCS, TableKind::GeogTran, TableKind::Datum,
                         TableKind::VDatum, TableKind::Spheroid, TableKind::PrimeM, TableKind::AngularUnit,
                         TableKind::LinearUnit, TableKind::Projection, TableKind::Parameter, TableKind::Method})
    if (Word w = FactoryOf(kind, code)) return w;
  return 0;
}
// Works for any kind of object, so no kind has to be named. A word without an object answers 0.
PE_API Word pe_factory_code(Word w) {
  Object *o = Live(w);
  return o ? CodeFor(*o) : 0;
}

// ---- definitions ---------------------------------------------------------------------
PE_API Word pe_unit_from_string(char *s) { return FromString(s, Kind::Unit); }
PE_API Word pe_spheroid_from_string(char *s) { return FromString(s, Kind::Spheroid); }
PE_API Word pe_primem_from_string(char *s) { return FromString(s, Kind::PrimeM); }
PE_API Word pe_geogcs_from_string(char *s) { return FromString(s, Kind::GeogCS); }
PE_API Word pe_projection_from_string(char *s) { return FromString(s, Kind::Projection); }
PE_API Word pe_method_from_string(char *s) { return FromString(s, Kind::Method); }
PE_API Word pe_parameter_from_string(char *s) { return FromString(s, Kind::Parameter); }
PE_API Word pe_geogtran_from_string(char *s) { return FromString(s, Kind::GeogTran); }
PE_API Word pe_vertcs_from_string(char *s) { return FromString(s, Kind::VertCS); }
PE_API Word pe_vdatum_from_string(char *s) { return FromString(s, Kind::VDatum); }
PE_API Word pe_datum_from_string(char *s) { return FromString(s, Kind::Datum); }
PE_API Word pe_projcs_from_string(char *s) { return FromString(s, Kind::ProjCS); }
// Accepts a geographic or a projected definition, so the caller tells them apart afterwards with
// pe_geogcs_p or pe_projcs_p.
PE_API Word pe_coordsys_from_string(char *s) { return s ? Hand(CoordSysFromText(s, false)) : 0; }
// A horizontal system followed by an optional vertical one.
PE_API Word pe_hvcoordsys_from_string(char *s) {
  if (!s) return 0;
  auto nodes = ReadNodes(s);
  // One node is a horizontal system alone and two are horizontal and vertical. An empty text or a
  // third node is refused.
  if (!nodes || nodes->empty() || nodes->size() > 2) return 0;
  std::string text(s);
  std::unique_ptr<Object> vertical;
  if (nodes->size() == 2) {
    // The split falls at the last top-level comma: both parts are whole nodes.
    int depth = 0;
    // Stays at this value when no comma at the top level is found, which ends in a refusal below.
    size_t split = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // Brackets and commas inside a quoted name do not count. In PROJCS["A, B",...],VERTCS[...]
      // the comma after A is skipped as quoted, the ones inside the brackets have a depth of 1,
      // and the one before VERTCS is at depth 0.
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == '[' || c == '(') ++depth;
      if (c == ']' || c == ')') --depth;
      if (c == ',' && depth == 0) split = i;
    }
    if (split == std::string::npos) return 0;
    // Has to be read before the text is cut below, because the cut removes this part.
    vertical = VertCSFromText(text.substr(split + 1));
    if (!vertical) return 0;
    text.resize(split);
  }
  // With a single node this is the whole text; with two it is what stood before the comma. If it
  // fails, the vertical system already read is freed with its pointer.
  auto horizontal = CoordSysFromText(text, false);
  if (!horizontal) return 0;
  auto hv = std::make_unique<HVCoordSys>();
  hv->horizontal = std::move(horizontal);
  // The reader hands back a base pointer, so ownership moves over through a cast. With a single
  // node the pointer is null and the vertical part stays empty.
  hv->vertical.reset(static_cast<VertCS *>(vertical.release()));
  return Hand(std::move(hv));
}
// The second argument has no effect: the text alone decides the result.
PE_API Word pe_coordsys_from_prjstring(char *s, Word) { return pe_coordsys_from_string(s); }
// The whole file (at most 64 KiB) is the definition.
PE_API Word pe_coordsys_from_prjfile(char *path, Word) {
  if (!path) return 0;
  // Opened as binary so that the byte count matches the file and no line ends are translated.
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::string text(65536, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = in.gcount();
  // A full buffer alone does not mean the file is too long, so one more byte is looked for: 65,536
  // bytes are accepted and 65,537 are refused. An empty file is refused as well, and an overlong
  // one is not cut short, since part of a definition would be misleading.
  if (got <= 0 || (got == static_cast<std::streamsize>(text.size()) && in.peek() != EOF)) return 0;
  // Drops the unused zeros of the buffer first; otherwise the trimming of line ends and spaces
  // below would see zeros at the end and stop at once.
  text.resize(static_cast<size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return pe_coordsys_from_string(text.data());
}
// Writes the system's definition (followed by the vertical system's when
// one is given) to a new file that replaces the path.
PE_API void pe_coordsys_to_prjfile(Word system, Word vertical, char *path, Word) {
  // The system must be a geographic or a projected one. Nothing is reported back, so a caller who
  // has to know whether the file was written must check for it.
  Object *o = Live(system);
  if (!IsCoordSys(o) || !path) return;
  std::string text = Text(*o);
  // Joined with a comma at the top level, which is the form pe_hvcoordsys_from_string splits
  // again. A vertical word of 0 or of another kind adds nothing. The text goes to the file
  // directly, so the 3,072-byte buffer limit does not apply.
  if (auto *v = As<VertCS>(vertical, Kind::VertCS)) text += "," + Text(*v);
  // The temporary file is placed next to the target because a rename replaces a file in one step
  // only within the same file system. A reader of the path sees either the old or the new
  // definition.
  const std::string temporary = std::string(path) + ".XXXXXX";
  std::string name = temporary;
  // mkstemp writes the chosen name over the X characters, so it needs a string it may change, and
  // this string then holds the real file name.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::close(fd) == 0;
  if (!written || std::rename(name.c_str(), path) != 0) std::remove(name.c_str());
}
// The definition string reaches the engine as a copy of the caller's
// text: nothing can be written back through it.
PE_API void pe_coordsys_to_prjstring(Word, Word, char *, Word) {}

// ---- constructors ----------------------------------------------------------------------
PE_API Word pe_unit_new(char *name, double factor) {
  // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
  // false, so factor <= 0.0 would let it through. Infinity passes the comparison and needs its own
  // test.
  if (!GoodName(name) || !(factor > 0.0) || !std::isfinite(factor)) return 0;
  auto u = std::make_unique<Unit>();
  u->name = name;
  u->factor = factor;
  return Hand(std::move(u));
}
// The longitude is in degrees whatever unit the meridian's later owner uses; it is converted only
// when it is read from an owned meridian.
PE_API Word pe_primem_new(char *name, double longitude) {
  if (!GoodName(name) || !std::isfinite(longitude)) return 0;
  auto p = std::make_unique<PrimeM>();
  p->name = name;
  p->degrees = longitude;
  return Hand(std::move(p));
}
PE_API Word pe_parameter_new(char *name, double value) {
  if (!GoodName(name) || !std::isfinite(value)) return 0;
  auto p = std::make_unique<Parameter>();
  p->name = name;
  p->value = value;
  return Hand(std::move(p));
}
// The flattening is the fraction itself, not its inverse, and must be at least 0 and below 1. The
// negated comparisons refuse NaN here as well.
PE_API Word pe_spheroid_new(char *name, double axis, double flattening) {
  if (!GoodName(name) || !(axis > 0.0) || !std::isfinite(axis) || !(flattening >= 0.0) || flattening >= 1.0) return 0;
  auto s = std::make_unique<Spheroid>();
  s->name = name;
  s->axis = axis;
  s->flattening = flattening;
  // A sphere has a flattening of 0, where the division would give infinity, so 0 stands for it.
  // Otherwise 0.0025, for example, gives 400.
  s->inverseFlattening = flattening == 0.0 ? 0.0 : 1.0 / flattening;
  return Hand(std::move(s));
}
PE_API Word pe_datum_new(char *name, Word spheroid) {
  // The name and the spheroid are both checked before anything is built, so after an answer of 0
  // the caller still owns the spheroid and has to delete it.
  if (!GoodName(name) || !Free<Spheroid>(spheroid, Kind::Spheroid)) return 0;
  auto d = std::make_unique<Datum>();
  d->name = name;
  d->spheroid = Take<Spheroid>(spheroid, Kind::Spheroid);
  return Hand(std::move(d));
}
PE_API Word pe_method_new(char *name, Word, Word) {
  // The test of the name does not itself look for an empty one, so a method, which is known by its
  // name alone, adds that check.
  if (!GoodName(name) || !*name) return 0;
  auto m = std::make_unique<Method>();
  m->name = name;
  return Hand(std::move(m));
}
// Only projections the engine has an entry for can be made. The three further arguments are
// ignored.
PE_API Word pe_projection_new(char *name, Word, Word, Word) {
  const ProjectionEntry *e = name ? FindProjection(name) : nullptr;
  if (!e) return 0;
  auto p = std::make_unique<Projection>();
  // Name and code are both taken from the entry that was found, so they agree with each other and
  // with later lookups by name.
  p->name = e->name;
  p->code = e->code;
  return Hand(std::move(p));
}
PE_API Word pe_geogcs_new(char *name, Word datum, Word primem, Word unit) {
  // All three parts are tested before the first is taken below; one bad part leaves the other two
  // with the caller.
  if (!GoodName(name) || !Free<Datum>(datum, Kind::Datum) || !Free<PrimeM>(primem, Kind::PrimeM) ||
      !Free<Unit>(unit, Kind::Unit))
    return 0;
  auto g = std::make_unique<GeogCS>();
  g->name = name;
  g->datum = Take<Datum>(datum, Kind::Datum);
  g->primem = Take<PrimeM>(primem, Kind::PrimeM);
  g->unit = Take<Unit>(unit, Kind::Unit);
  // Hand marks the three parts as owned and passes the unit's factor to the meridian, so from here
  // on the meridian reports its longitude in this unit.
  return Hand(std::move(g));
}
// The parameters argument is an array of 16 words with 0 for unused slots, or null for none. After
// success the caller's words stay usable for reading and for setting values, but the parts go away
// with the system.
PE_API Word pe_projcs_new(char *name, Word geogcs, Word projection, Word *parameters, Word unit) {
  if (!GoodName(name) || !Free<GeogCS>(geogcs, Kind::GeogCS) || !Free<Projection>(projection, Kind::Projection) ||
      !Free<Unit>(unit, Kind::Unit) || !FreeSlots(parameters))
    return 0;
  auto p = std::make_unique<ProjCS>();
  p->name = name;
  p->geogcs = Take<GeogCS>(geogcs, Kind::GeogCS);
  p->projection = Take<Projection>(projection, Kind::Projection);
  p->unit = Take<Unit>(unit, Kind::Unit);
  p->parameters = TakeSlots(parameters);
  return Hand(std::move(p));
}
PE_API Word pe_geogtran_new(char *name, Word from, Word to, Word method, Word parameters) {
  auto *slots = reinterpret_cast<Word *>(parameters);
  // Both systems are of the same kind, so one object could be given twice and pass each test for
  // being free. The comparison prevents it from getting two owners; a clone can be used to have
  // the same system on both sides.
  if (!GoodName(name) || from == to || !Free<GeogCS>(from, Kind::GeogCS) || !Free<GeogCS>(to, Kind::GeogCS) ||
      !Free<Method>(method, Kind::Method) || !FreeSlots(slots))
    return 0;
  auto t = std::make_unique<GeogTran>();
  t->name = name;
  t->from = Take<GeogCS>(from, Kind::GeogCS);
  t->to = Take<GeogCS>(to, Kind::GeogCS);
  t->method = Take<Method>(method, Kind::Method);
  // FreeSlots accepted the array in the check above, which TakeSlots relies on.
  t->parameters = TakeSlots(slots);
  return Hand(std::move(t));
}
PE_API Word pe_vertcs_new(char *name, Word datum, Word parameters, Word unit) {
  auto *slots = reinterpret_cast<Word *>(parameters);
  Object *d = Live(datum);
  // The datum may be of two kinds, so Free, which asks for one kind, does not fit and the same
  // test is spelled out. IsHVDatum comes first and also covers a missing object, so reading the
  // owned flag after it is valid.
  if (!GoodName(name) || !IsHVDatum(d) || d->owned || !Free<Unit>(unit, Kind::Unit) || !FreeSlots(slots)) return 0;
  auto v = std::make_unique<VertCS>();
  v->name = name;
  // Takes ownership directly, as Take would, since the datum was found free above.
  v->datum.reset(d);
  v->unit = Take<Unit>(unit, Kind::Unit);
  v->parameters = TakeSlots(slots);
  return Hand(std::move(v));
}
PE_API Word pe_hvcoordsys_new(Word horizontal, Word vertical) {
  Object *h = Live(horizontal);
  // The vertical system is optional: 0 is accepted, while any other word must be a free vertical
  // system. A wrong word is refused rather than treated as missing.
  if (!IsCoordSys(h) || h->owned || (vertical && !Free<VertCS>(vertical, Kind::VertCS))) return 0;
  auto hv = std::make_unique<HVCoordSys>();
  hv->horizontal.reset(h);
  hv->vertical = vertical ? Take<VertCS>(vertical, Kind::VertCS) : nullptr;
  return Hand(std::move(hv));
}
// New parameters in the projection's slots (null elsewhere).
PE_API Word pe_parameter_projection_defaults(Word projection, Word out) {
  auto *slots = reinterpret_cast<Word *>(out);
  if (!slots) return 0;
  // All 16 slots are cleared before the projection is looked at, so the caller finds zeros, not
  // old words, when the lookup fails. Any parameters the array held before are not deleted.
  for (int i = 0; i < kSlots; ++i) slots[i] = 0;
  auto *p = As<Projection>(projection, Kind::Projection);
  const ProjectionEntry *e = p ? FindProjection(p->name) : nullptr;
  if (!e) return 0;
  for (const auto &d : e->defaults) {
    auto parameter = std::make_unique<Parameter>();
    parameter->name = d.name;
    parameter->value = d.value;
    // Each parameter is free and belongs to the caller, who can change its value, pass the array
    // on to pe_projcs_new or delete them one by one.
    slots[d.slot] = Hand(std::move(parameter));
  }
  // This is the number of parameters made, not the last slot used. The slots may have gaps, so a
  // caller should go through all 16 and skip the zeros.
  return static_cast<Word>(e->defaults.size());
}

// ---- names and definitions ------------------------------------------------------------
PE_API void pe_unit_name(Word w, char *b) { NameOut(As<Unit>(w, Kind::Unit), b); }
// The buffer needs 80 bytes. Asking for the name of an object of another kind clears the buffer
// instead of giving that object's name.
PE_API void pe_spheroid_name(Word w, char *b) { NameOut(As<Spheroid>(w, Kind::Spheroid), b); }
PE_API void pe_datum_name(Word w, char *b) { NameOut(As<Datum>(w, Kind::Datum), b); }
PE_API void pe_primem_name(Word w, char *b) { NameOut(As<PrimeM>(w, Kind::PrimeM), b); }
PE_API void pe_geogcs_name(Word w, char *b) { NameOut(As<GeogCS>(w, Kind::GeogCS), b); }
PE_API void pe_projection_name(Word w, char *b) { NameOut(As<Projection>(w, Kind::Projection), b); }
PE_API void pe_method_name(Word w, char *b) { NameOut(As<Method>(w, Kind::Method), b); }
PE_API void pe_parameter_name(Word w, char *b) { NameOut(As<Parameter>(w, Kind::Parameter), b); }
PE_API void pe_projcs_name(Word w, char *b) { NameOut(As<ProjCS>(w, Kind::ProjCS), b); }
PE_API void pe_geogtran_name(Word w, char *b) { NameOut(As<GeogTran>(w, Kind::GeogTran), b); }
PE_API void pe_vertcs_name(Word w, char *b) { NameOut(As<VertCS>(w, Kind::VertCS), b); }
PE_API void pe_vdatum_name(Word w, char *b) { NameOut(As<VDatum>(w, Kind::VDatum), b); }

PE_API void pe_unit_to_string(Word w, char *b) { TextOut(As<Unit>(w, Kind::Unit), b); }
PE_API void pe_spheroid_to_string(Word w, char *b) { TextOut(As<Spheroid>(w, Kind::Spheroid), b); }
PE_API void pe_datum_to_string(Word w, char *b) { TextOut(As<Datum>(w, Kind::Datum), b); }
PE_API void pe_primem_to_string(Word w, char *b) { TextOut(As<PrimeM>(w, Kind::PrimeM), b); }
PE_API void pe_geogcs_to_string(Word w, char *b) { TextOut(As<GeogCS>(w, Kind::GeogCS), b); }
PE_API void pe_projection_to_string(Word w, char *b) { TextOut(As<Projection>(w, Kind::Projection), b); }
PE_API void pe_method_to_string(Word w, char *b) { TextOut(As<Method>(w, Kind::Method), b); }
PE_API void pe_parameter_to_string(Word w, char *b) { TextOut(As<Parameter>(w, Kind::Parameter), b); }
PE_API void pe_projcs_to_string(Word w, char *b) { TextOut(As<ProjCS>(w, Kind::ProjCS), b); }
// A word that is not a coordinate system is passed on as null, so the buffer is emptied instead of
// left unchanged.
PE_API void pe_coordsys_to_string(Word w, char *b) {
  Object *o = Live(w);
  TextOut(IsCoordSys(o) ? o : nullptr, b);
}
PE_API void pe_geogtran_to_string(Word w, char *b) { TextOut(As<GeogTran>(w, Kind::GeogTran), b); }
PE_API void pe_vertcs_to_string(Word w, char *b) { TextOut(As<VertCS>(w, Kind::VertCS), b); }
PE_API void pe_vdatum_to_string(Word w, char *b) { TextOut(As<VDatum>(w, Kind::VDatum), b); }
// Writes a datum of either kind; the buffer needs 3,072 bytes, as it does for the other
// definitions.
PE_API void pe_hvdatum_to_string(Word w, char *b) {
  Object *o = Live(w);
  TextOut(IsHVDatum(o) ? o : nullptr, b);
}
PE_API void pe_hvcoordsys_to_string(Word w, char *b) { TextOut(As<HVCoordSys>(w, Kind::HVCoordSys), b); }

// ---- conversion -------------------------------------------------------------------------
// count (x, y) pairs in place, in the system's own units; the count when
// done, 0 when the system has no conversion.
PE_API Word pe_geog_to_proj(Word system, Word count, Word points) { return Convert(system, count, points, true); }
// The reverse of pe_geog_to_proj, with the same arguments and answers; the pairs are overwritten
// here too, so a caller who still needs the projected values must copy them first.
PE_API Word pe_proj_to_geog(Word system, Word count, Word points) { return Convert(system, count, points, false); }
// Geographic transformations are carried, never carried out: datum shifts
// are the projection library's own work.
PE_API Word pe_geog1_to_geog2(Word, Word, Word, Word) { return 0; }
PE_API Word pe_geog2_to_geog1(Word, Word, Word, Word) { return 0; }

PE_API const char *pe_version(void) {
  // Built once, on the first call, and kept until the program ends, so the pointer that is
  // returned stays valid and must not be freed.
  static const std::string version = std::string("pe stand-in over PROJ ") + proj_info().version;
  return version.c_str();
}

}  // extern "C"
