// Lookups over the spheroid and datum table of a context, the derived
// spheroid values and the interactive choice of a spheroid and datum.
#include "kprj/kprj_lookups.h"
#include "kprj_interactive.h"
#include "kprj_report.h"
#include "kprj_startup.h"
#include "plb/kprj_plb_internal.h"
#include "records/kprj_gridfiles.h"

#include "kmsc.h"
#include "kstr.h"

#include <cmath>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

// Null counts as empty too, so callers need no null test of their own before using this.
bool Empty(const T *s) { return !s || !s[0]; }

}  // namespace

extern "C" {

// Returns the first entry with this number. It points into the spheroid table and is not a copy.
Kprj_SpheroidTableEntry *kprj_SpheroidEntryByNumber(KINT_INITTOOLKITDATA *context, int32_t number,
                                                    Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SpheroidEntryByNumber");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 1, 2);
  if (!data) return nullptr;
  for (Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next)
    if (e->number == number) return e;
  Fail(err, fn, 3, nullptr, KTXT_T("Spheroid number not found in Spheroid table"));
  return nullptr;
}

// Searches by name and by alias in one pass, and a real name wins over an alias wherever it
// stands. If the first entry has the name as an alias and the third has it as its name, the third
// is returned. The result points into the table.
Kprj_SpheroidTableEntry *kprj_SpheroidEntryByName(KINT_INITTOOLKITDATA *context, const T *name,
                                                  Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SpheroidEntryByName");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 9784, 9793);
  if (!data) return nullptr;
  if (!name) {
    Fail(err, fn, 9805, nullptr, KTXT_T("Invalid input spheroid name"));
    return nullptr;
  }
  Kprj_SpheroidTableEntry *byAlias = nullptr;
  for (Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next) {
    if (e->name && ktxt_Text_strcmp(e->name, name) == 0) return e;
    // Only the first alias match is kept, and the loop goes on because a later entry may still
    // carry the name itself.
    if (!byAlias && kstr_FindOnStringList(name, e->aliases, nullptr) >= 0) byAlias = e;
  }
  if (!byAlias) Fail(err, fn, 9873, nullptr, KTXT_T("Spheroid %s not found in Spheroid table"), name);
  return byAlias;
}

// Returns 0 on failure, but kprj_SpheroidByParms also accepts 0 as a spheroid number, so callers
// should test err and not the result.
int32_t kprj_SpheroidNumberByName(KINT_INITTOOLKITDATA *context, const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot r;
  Kprj_SpheroidTableEntry *e = kprj_SpheroidEntryByName(context, name, r.slot());
  if (!e) {
    Fail(err, KTXT_T("kprj_SpheroidNumberByName"), 1, r.release(),
         KTXT_T("Error returned from kprj_SpheroidEntryByName"));
    return 0;
  }
  return e->number;
}

// Derives the squared eccentricity and the radius of the sphere with the same surface area from
// the two axes. For a = 6378137 and b = 6356752.314 these are about 0.00669438 and 6371007.18. It
// expects a non-zero a and a b no longer than a, since the square root below needs e2 not to be
// negative. Name and datum are not touched.
void kprj_SpheroidByAxes(double a, double b, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!spheroid) return;
  spheroid->a = a;
  spheroid->b = b;
  const double e2 = (a * a - b * b) / (a * a);
  spheroid->eSquared = e2;
  // For a sphere e would be 0 and the formula below would divide 0 by 0, so the radius is set to
  // the axis directly.
  if (e2 == 0.0) {
    spheroid->radius = a;
    return;
  }
  const double e = std::sqrt(e2);
  spheroid->radius = a * std::sqrt(0.5 * (1.0 - e2) * (1.0 / (1.0 - e2) - std::log((1.0 - e) / (1.0 + e)) / (2.0 * e)));
}

// Looks the name up, aliases included, and fills in the axes, the derived values and the table's
// own name, so a search by alias still stores the main name. The datum is left as it was.
void kprj_SpheroidByName(KINT_INITTOOLKITDATA *context, const T *name, Kprj_Spheroid *spheroid,
                         Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SpheroidByName");
  if (Empty(name) || !spheroid) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid spheroid name"));
    return;
  }
  Slot r;
  Kprj_SpheroidTableEntry *e = kprj_SpheroidEntryByName(context, name, r.slot());
  if (!e) {
    Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_SpheroidEntryByName"));
    return;
  }
  // err can be handed over directly because SpheroidFromEntry reports under this function's name,
  // with number 3 following 1 and 2 above.
  kprj_plb::SpheroidFromEntry(e, spheroid, err);
}

void kprj_SpheroidByNum(KINT_INITTOOLKITDATA *context, int32_t number, Kprj_Spheroid *spheroid,
                        Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SpheroidByNum");
  Slot r;
  Kprj_SpheroidTableEntry *e = kprj_SpheroidEntryByNumber(context, number, r.slot());
  // Report 1 also covers a null spheroid; in that case the number may have been found and there is
  // no inner report to pass on.
  if (!e || !spheroid) {
    Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_SpheroidEntryByNumber"));
    return;
  }
  kprj_SpheroidByAxes(e->a, e->b, spheroid, r.slot());
  if (r) Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_SpheroidByAxes"));
  kprj_CharStrCreate(e->name, &spheroid->sphereName, r.slot());
  if (r) Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
}

// Chooses the spheroid from a parameter array in one of three ways. A first value of 0 or more is
// a table number. With a negative one, values 13 and 14 are the two axes, or value 13 alone is a
// sphere's radius when value 14 is not positive. Fifteen values are required even for a table
// number, though only the negative case reads as far as index 14.
void kprj_SpheroidByParms(KINT_INITTOOLKITDATA *context, const Kprj_DblArray *parameters, Kprj_Spheroid *spheroid,
                          Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SpheroidByParms");
  if (!parameters || parameters->count < 15 || !parameters->data || !spheroid) {
    Fail(err, fn, 1, nullptr, KTXT_T("Insufficient projection parameters"));
    return;
  }
  const double *p = parameters->data;
  Slot r;
  if (p[0] >= 0) {
    // Casting a double beyond the range of int32_t is undefined, so large values are held at
    // 2147483647. Fractions are cut off: 7.9 looks up spheroid 7.
    int32_t number = p[0] < 2147483647.0 ? static_cast<int32_t>(p[0]) : 2147483647;
    kprj_SpheroidByNum(context, number, spheroid, r.slot());
    if (r) Fail(err, fn, 5, r.release(), KTXT_T("Error returned from kprj_SpheroidByNum"));
    kprj_DatumInit(&spheroid->datum);
    return;
  }
  if (p[14] > 0) {
    spheroid->a = p[13];
    spheroid->b = p[14];
    if (p[13] == p[14]) {
      spheroid->radius = p[13];
      spheroid->eSquared = 0;
    } else {
      const double a = p[13], b = p[14];
      kprj_SpheroidByAxes(a, b, spheroid, nullptr);
      // Replaces the value kprj_SpheroidByAxes has just stored. Both forms are equal in algebra
      // but may differ in the last digits; the radius still comes from the other form.
      spheroid->eSquared = 1.0 - (b / a) * (b / a);
    }
  } else {
    spheroid->a = spheroid->b = spheroid->radius = p[13];
    spheroid->eSquared = 0;
  }
  kprj_CharStrCreate(KTXT_T("Unknown"), &spheroid->sphereName, r.slot());
  if (r) Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
  if (!spheroid->datum) kprj_DatumInit(&spheroid->datum);
  if (!spheroid->datum) return;
  // DatumToLookUp refuses this name, so a datum set here is not searched for in the tables later.
  // The text must stay the same in both places.
  kprj_CharStrCreate(KTXT_T("Undefined"), &spheroid->datum->datumname, r.slot());
  if (r) Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
  // Seven values, the same length DatumFromEntry gives a parametric datum.
  kprj_DblArrayCreate(7, &spheroid->datum->params, r.slot());
  if (r) Fail(err, fn, 4, r.release(), KTXT_T("Error returned from kprj_DblArrayCreate"));
}

// Both axes must lie closer than the tolerance, and the first such entry in table order wins, not
// the closest one. As the test is strict, a tolerance of 0 matches nothing. The caller receives a
// duplicate of the name and not the table's text.
T *kprj_GetSpheroidNameByAxesWithTolerance(KINT_INITTOOLKITDATA *context, double a, double b, double tolerance,
                                           Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_GetSpheroidNameByAxesWithTolerance");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 1, 2);
  if (!data) return nullptr;
  for (const Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next)
    if (std::fabs(e->a - a) < tolerance && std::fabs(e->b - b) < tolerance) return kstr_Duplicate(e->name);
  Fail(err, fn, 3, nullptr, KTXT_T("Spheroid name not found in Spheroid table"));
  return nullptr;
}

T *kprj_GetSpheroidNameByAxes(KINT_INITTOOLKITDATA *context, double a, double b, Kerr_ErrorReport **err) {
  // With 1e-5 an axis of 6378137.000009 still matches 6378137, while 6378137.00002 does not.
  return kprj_GetSpheroidNameByAxesWithTolerance(context, a, b, 1e-5, err);
}

// Searches the datums of all spheroids and returns a duplicate of the first owner's name. When
// several spheroids list a datum of the same name, table order decides.
T *kprj_GetSpheroidNameByDatumName(KINT_INITTOOLKITDATA *context, const T *datumName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_GetSpheroidNameByDatumName");
  if (Empty(datumName)) {
    Fail(err, fn, 1, nullptr, KTXT_T("The input datum name is not valid"));
    return nullptr;
  }
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 2, 3);
  if (!data) return nullptr;
  for (const Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next)
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next)
      if (d->name && ktxt_Text_strcmp(d->name, datumName) == 0) return kstr_Duplicate(e->name);
  Fail(err, fn, 4, nullptr, KTXT_T("Spheroid name not found based on the given datum name"));
  return nullptr;
}

// An unknown spheroid or datum is not reported: the datum then stays as DatumToLookUp prepared it.
// Callers that need to know whether the name was found must look at the datum itself.
void kprj_DatumByName(KINT_INITTOOLKITDATA *context, const T *spheroidName, const T *datumName, Kprj_Datum *datum,
                      Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!datum || !kprj_plb::DatumToLookUp(spheroidName, datumName, datum)) return;
  // The lookup's report is not asked for, and its null result is passed straight on because
  // DatumFromEntry accepts a null entry.
  kprj_plb::DatumFromEntry(kprj_SpheroidEntryByName(context, spheroidName, nullptr), datumName, datum, err);
}

}  // extern "C"

// Prepares the datum first and only then decides whether the names are worth a search, so the
// datum is initialised even when the answer is false. It needs a non-null datum pointer.
// kprj_DatumInit gets the address of the local pointer, so the caller's own pointer cannot change.
bool kprj_plb::DatumToLookUp(const T *spheroidName, const T *datumName, Kprj_Datum *datum) {
  kprj_DatumInit(&datum);
  return !Empty(spheroidName) && !Empty(datumName) && !kstr_Eqic(datumName, KTXT_T("Undefined"));
}

// The entry must not be null; kprj_SpheroidByName tests that before calling. Passing no slot for
// the axes loses nothing, as kprj_SpheroidByAxes sets no report.
void kprj_plb::SpheroidFromEntry(const Kprj_SpheroidTableEntry *e, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot r;
  kprj_SpheroidByAxes(e->a, e->b, spheroid, nullptr);
  kprj_CharStrCreate(e->name, &spheroid->sphereName, r.slot());
  if (r) Fail(err, KTXT_T("kprj_SpheroidByName"), 3, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
}

// The mark is the description text itself, compared as a whole, so the wording in the tables and
// here must stay identical. Only parametric datums can carry it.
bool kprj_plb::WithoutTransformation(const Kprj_DatumTableEntry &d) {
  return d.type == KPRJ_DATUM_PARAMETRIC && d.description &&
         ktxt_Text_strcmp(d.description, KTXT_T("No transformation to WGS 84 is known")) == 0;
}

// Answers for a name alone: the first datum of that name under any spheroid decides. An empty
// name, an unknown name or absent initialisation data gives false.
bool kprj_plb::WithoutTransformation(const T *datumName) {
  if (Empty(datumName)) return false;
  Kprj_InitData *data = kprj_startup::Lenient(nullptr, false);
  if (!data) return false;
  for (const Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next)
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next)
      if (d->name && ktxt_Text_strcmp(d->name, datumName) == 0) return WithoutTransformation(*d);
  return false;
}

// Copies one datum of the given spheroid into a prepared record: name, type and then what the type
// needs. A null entry or an unknown name leaves the record unchanged and sets no report. Reports
// carry the name kprj_DatumByName, the public function that leads here.
void kprj_plb::DatumFromEntry(const Kprj_SpheroidTableEntry *e, const T *datumName, Kprj_Datum *datum,
                              Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_DatumByName");
  if (!e) return;
  const Kprj_DatumTableEntry *d = e->datums;
  while (d && !(d->name && ktxt_Text_strcmp(d->name, datumName) == 0)) d = d->next;
  if (!d) return;
  Slot r;
  kprj_CharStrCreate(d->name, &datum->datumname, r.slot());
  if (r) {
    Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
    return;
  }
  datum->type = d->type;
  // A datum the tables mark as having no known transformation to WGS 84
  // carries no parameters to shift by: it is a datum of the regression
  // kind, whose shift fails with a report naming it (no equations are
  // known for its name), never a shift by nothing.
  if (WithoutTransformation(*d)) {
    datum->type = KPRJ_DATUM_REGRESSION;
    return;
  }
  switch (d->type) {
    case KPRJ_DATUM_PARAMETRIC:
      kprj_DblArrayCreate(7, &datum->params, r.slot());
      // The loop below writes seven values, so the length is checked along with the report.
      if (r || datum->params.count != 7) {
        Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_DblArrayCreate"));
        return;
      }
      // A parametric datum without values in the table gets seven zeros.
      for (int i = 0; i < 7; ++i) datum->params.data[i] = d->params ? d->params[i] : 0.0;
      break;
    case KPRJ_DATUM_GRID:
      kprj_CharStrCreate(d->gridname, &datum->gridname, r.slot());
      if (r) {
        Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
        return;
      }
      // The grid file is opened by the shift that needs it.
      break;
    case KPRJ_DATUM_SURFACE:
      // The record gets a surface of its own, so freeing the datum leaves the one in the table
      // alone.
      datum->shiftSurface = kprj_ShiftSurfaceDuplicate(d->surface, r.slot());
      if (r || !datum->shiftSurface)
        Fail(err, fn, 4, r.release(), KTXT_T("Error returned from kprj_ShiftSurfaceDuplicate"));
      break;
    default: break;
  }
}

extern "C" {

// Returns 1 when any spheroid lists the datum. That is no promise that kprj_DatumByName will find
// it, since that function looks under a single spheroid and compares names with ktxt_Text_strcmp.
int32_t kprj_DatumExist(const T *datumName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kprj_InitData *data = kprj_startup::Strict(nullptr, err, KTXT_T("kprj_DatumExist"), 1, 2,
                                             KTXT_T("Vistera Toolkit has not been initialized"));
  if (!data || !datumName) return 0;
  for (const Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next)
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next)
      if (kstr_Eqic(d->name, datumName)) return 1;
  return 0;
}

// Lists the parametric datums of one spheroid whose seven values all lie within the tolerance;
// parameters must point to at least seven doubles. Null without a report means no match or an
// unknown spheroid.
_kstr_StringList *kprj_DatumNamesGetBySpheroidNameAndSevenParameters(const T *spheroidName, const double *parameters,
                                                                     double tolerance, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_DatumNamesGetBySpheroidNameAndSevenParameters");
  Kprj_InitData *data =
      kprj_startup::Strict(nullptr, err, fn, 1, 2, KTXT_T("Vistera Toolkit has not been initialized"));
  if (!data || !parameters) return nullptr;
  tolerance = std::fabs(tolerance);
  // The comparison below is strict, so a tolerance of 0 would refuse even equal values. The sign
  // is dropped and the floor of 1e-11 keeps exact matches possible.
  if (tolerance < 1e-11) tolerance = 1e-11;
  Kprj_SpheroidTableEntry *e = kprj_SpheroidEntryByName(nullptr, spheroidName, nullptr);
  if (!e) return nullptr;
  _kstr_StringList *names = nullptr;
  for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
    if (d->type != KPRJ_DATUM_PARAMETRIC || !d->params) continue;
    bool close = true;
    for (int i = 0; i < 7 && close; ++i) close = std::fabs(d->params[i] - parameters[i]) < tolerance;
    if (!close) continue;
    Slot r;
    _kstr_StringList *grown = kstr_StringListAppend(names, d->name, r.slot());
    if (r || !grown) {
      kstr_StringListDelete(grown ? grown : names, nullptr);
      Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kstr_StringListAppend"));
      return nullptr;
    }
    names = grown;
  }
  return names;
}

// Fills a temporary datum through kprj_DatumByName and returns a copy of its surface, which the
// caller owns. A datum that is unknown or of another type gives null without a report.
Kprj_ShiftSurface *kprj_ShiftSurfaceGetByName(const T *spheroidName, const T *datumName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ShiftSurfaceGetByName");
  if (!spheroidName || !datumName) {
    Fail(err, fn, 17691, nullptr, KTXT_T("Spheroid Name and Datum Name should not be NULL"));
    return nullptr;
  }
  Kprj_Datum *datum = nullptr;
  kprj_DatumInit(&datum);
  if (!datum) {
    Fail(err, fn, 17696, nullptr, KTXT_T("Not enough memory for Kprj_Datum"));
    return nullptr;
  }
  Slot r;
  Kprj_ShiftSurface *copy = nullptr;
  kprj_DatumByName(nullptr, spheroidName, datumName, datum, r.slot());
  if (r) {
    Fail(err, fn, 17701, r.release(), KTXT_T("Error from kprj_DatumByName"));
  } else if (datum->type == KPRJ_DATUM_SURFACE) {
    // Copied because the temporary datum is freed below and holds its own surface; returning that
    // pointer directly would leave the caller with freed memory.
    copy = kprj_ShiftSurfaceDuplicate(datum->shiftSurface, r.slot());
    if (r || !copy) Fail(err, fn, 17707, r.release(), KTXT_T("Error from kprj_ShiftSurfaceDuplicate"));
  }
  kprj_DatumFree(&datum);
  return copy;
}

Kprj_ShiftSurface *kprj_ShiftSurfaceGetByProParams(const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ShiftSurfaceGetByProParams");
  if (!parameters) {
    Fail(err, fn, 17670, nullptr, KTXT_T("Kprj_ProParameters should not be NULL"));
    return nullptr;
  }
  const Kprj_Spheroid *s = parameters->proSpheroid;
  Slot r;
  Kprj_ShiftSurface *surface = kprj_ShiftSurfaceGetByName(s ? s->sphereName.data : nullptr,
                                                          s && s->datum ? s->datum->datumname.data : nullptr, r.slot());
  // Each null result becomes report 17675 here, even when the lookup set no report because the
  // datum is simply not of the surface type.
  if (!surface) Fail(err, fn, 17675, r.release(), KTXT_T("Error from prj_ShiftSurfaceGetByName"));
  return surface;
}

// Asks for both names before looking either up, so a misspelt spheroid is reported only after the
// datum has been typed too. The limits of 50 and 60 keep at most 49 and 59 characters.
void kprj_SpheroidSelect(KINT_INITTOOLKITDATA *context, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SpheroidSelect");
  KprjString spheroidName, datumName;
  kprj_interactive::Prompt(KTXT_T("Enter name of spheroid: "));
  if (!kprj_interactive::ReadLine(spheroidName, 50)) {
    Fail(err, fn, 3, nullptr, KTXT_T("No answer on standard input"));
    return;
  }
  kprj_interactive::Prompt(KTXT_T("Enter name of datum: "));
  if (!kprj_interactive::ReadLine(datumName, 60)) {
    Fail(err, fn, 3, nullptr, KTXT_T("No answer on standard input"));
    return;
  }
  Slot r;
  kprj_SpheroidByName(context, spheroidName.c_str(), spheroid, r.slot());
  if (r) {
    Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_SpheroidByName"));
    return;
  }
  if (!spheroid->datum) kprj_DatumInit(&spheroid->datum);
  // A mistyped datum name sets no report here: the new spheroid stays and its datum is left as
  // initialised.
  kprj_DatumByName(context, spheroidName.c_str(), datumName.c_str(), spheroid->datum, r.slot());
  if (r) Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_DatumByName"));
}

}  // extern "C"
