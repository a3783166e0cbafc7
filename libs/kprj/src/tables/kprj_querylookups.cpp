// Lookups over the projection query table, its printers, the interactive
// entry of projections and the creation of parameters by projection name.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_math.h"
#include "kprj_interactive.h"
#include "kprj_report.h"
#include "kprj_startup.h"
#include "kprj_tables_internal.h"

#include "kfio.h"
#include "kmsc.h"
#include "kstr.h"

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

// The highest parameter index of the entries, those of condition choices
// included (-1 for none), so a record sized by it holds every entry.
int32_t HighestIndex(const Kprj_QueryEntry *list) {
  int32_t highest = -1;
  for (const Kprj_QueryEntry *e = list; e; e = e->next) {
    if (e->index > highest) highest = e->index;
    // Each choice has an entry list of its own, which may hold further conditions, so the search
    // recurses. Entries 0 and 4 with a choice that holds entry 7 give 7.
    for (const Kprj_CondQueryEntry *c = e->conditions; c; c = c->next) {
      const int32_t inner = HighestIndex(c->entries);
      if (inner > highest) highest = inner;
    }
  }
  return highest;
}

// Formats the whole text on the heap first, then writes it in one call and frees it. When the
// formatter returns null, nothing is printed.
void Print(const T *format, ...) {
  va_list args;
  va_start(args, format);
  Ktxt_TChar *text = kstr_Vsprintf(nullptr, format, nullptr, args);
  va_end(args);
  if (text) kfio_Fputs(text, KFIO_STDOUT);
  kmsc_HeapFree(text);
}

// Lets a missing name or label be printed as nothing instead of handing a null pointer to a %s or
// to Prompt.
const T *Text(const T *s) { return s ? s : KTXT_T(""); }

// Declared ahead because the two printers call each other: an entry may hold choices, and a choice
// holds entries.
void PrintEntries(const Kprj_QueryEntry *list);

// Continues the line that PrintEntries began for a condition, so the opening brace follows the
// entry's own text. A null list prints nothing, not even the braces.
void PrintChoices(const Kprj_CondQueryEntry *list) {
  if (!list) return;
  Print(KTXT_T(" {\n"));
  for (const Kprj_CondQueryEntry *c = list; c; c = c->next) {
    Print(KTXT_T("\t\t%lg:\"%s\": {\n"), c->value, Text(c->label));
    PrintEntries(c->entries);
    Print(KTXT_T("\t\t}\n"));
  }
  Print(KTXT_T("\t}"));
}

void PrintEntries(const Kprj_QueryEntry *list) {
  for (const Kprj_QueryEntry *e = list; e; e = e->next) {
    Print(KTXT_T("\t\"%s\" <"), Text(e->label));
    // Widened to long because the formats below read it with %ld, while int32_t may be a narrower
    // type; an unconverted value would not match the variable argument.
    const long index = e->index;
    switch (e->type) {
      case KPRJ_QUERY_SPHEROID: Print(KTXT_T("spheroid>\n")); break;
      case KPRJ_QUERY_UTMZONE: Print(KTXT_T("utmzone>\n")); break;
      case KPRJ_QUERY_SPZONE: Print(KTXT_T("spzone>\n")); break;
      case KPRJ_QUERY_NUMBER: Print(KTXT_T("%ld:number>\n"), index); break;
      case KPRJ_QUERY_NADCODE: Print(KTXT_T("%ld:nadcode>\n"), index); break;
      case KPRJ_QUERY_INTEGER: Print(KTXT_T("%ld:integer>\n"), index); break;
      case KPRJ_QUERY_ANGLE:
        Print(KTXT_T("%ld:angle"), index);
        if (e->unit == KPRJ_QUERY_UNITS_DD) Print(KTXT_T(":dd>\n"));
        else if (e->unit == KPRJ_QUERY_UNITS_RADIANS) Print(KTXT_T(":radians>\n"));
        break;
      case KPRJ_QUERY_DISTANCE:
        Print(KTXT_T("%ld:distance"), index);
        if (e->unit == KPRJ_QUERY_UNITS_FEET) Print(KTXT_T(":feet>\n"));
        else if (e->unit == KPRJ_QUERY_UNITS_METERS) Print(KTXT_T(":meters>\n"));
        break;
      case KPRJ_QUERY_CONDITION:
        Print(KTXT_T("%ld:condition>"), index);
        PrintChoices(e->conditions);
        Print(KTXT_T("\n"));
        break;
      default: Print(KTXT_T("What??  Invalid data type\n")); break;
    }
  }
}

}  // namespace

extern "C" {

// Returns the first table entry whose name equals the given one under ktxt_Text_strcmp. The result
// points into the query table and is not a copy, so a change made through it changes the table. A
// null name skips the search and ends in report 8035, like an unknown one.
Kprj_Query *kprj_QueryByName(KINT_INITTOOLKITDATA *context, const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_QueryByName");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 8022, 8030, KTXT_T("Toolkit has not been initialized"),
                                             KTXT_T("kprj_Init failed"));
  if (!data) return nullptr;
  for (Kprj_Query *q = data->queryTable; name && q; q = q->next)
    if (q->name && ktxt_Text_strcmp(q->name, name) == 0) return q;
  Fail(err, fn, 8035, nullptr, KTXT_T("Projection name not found in query list"));
  return nullptr;
}

// The type is tested before u.number is read, because an external entry uses u.program instead and
// has no number to compare. Like kprj_QueryByName, it returns the table's own entry.
Kprj_Query *kprj_QueryByNumber(KINT_INITTOOLKITDATA *context, int32_t number, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_QueryByNumber");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 1, 2);
  if (!data) return nullptr;
  for (Kprj_Query *q = data->queryTable; q; q = q->next)
    if (q->type == KPRJ_INTERNAL && q->u.number == number) return q;
  Fail(err, fn, 3, nullptr, KTXT_T("Projection number not found in query list"));
  return nullptr;
}

// Goes from the number to the table entry and copies its name into text. When the number is not
// found, text is left untouched and the report of kprj_QueryByNumber is passed on with report 1.
void kprj_ProjName(KINT_INITTOOLKITDATA *context, int32_t number, Kprj_CharStr *text, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ProjName");
  Slot r;
  Kprj_Query *q = kprj_QueryByNumber(context, number, r.slot());
  if (!q) {
    Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_QueryByNumber"));
    return;
  }
  kprj_CharStrCreate(q->name, text, r.slot());
  if (r) Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
}

// Internal projections 1 to 20 return their own number and number 0 returns 100. The answer 99
// stands for the rest: a null or unknown name, an external projection, or a number such as 21. An
// unknown name sets no report, so callers have to test for 99 and not only look at err.
int32_t kprj_Pro7xNumber(KINT_INITTOOLKITDATA *context, const Kprj_CharStr *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kprj_InitData *data = kprj_startup::Strict(context, err, KTXT_T("kprj_Pro7xNumber"), 8272, 8280,
                                             KTXT_T("Toolkit has not been initialized"), KTXT_T("kprj_Init failed"));
  if (!data || !name || !name->data) return 99;
  const Kprj_Query *q = data->queryTable;
  while (q && !(q->name && ktxt_Text_strcmp(q->name, name->data) == 0)) q = q->next;
  if (!q || q->type != KPRJ_INTERNAL) return 99;
  if (q->u.number > 20 || q->u.number < 0) return 99;
  if (q->u.number == 0) return 100;
  return q->u.number;
}

// Appends one name for each table entry, in table order, and hands the finished list to the
// caller. An empty table gives null without a report, so null alone does not mean failure.
_kstr_StringList *kprj_ProjectionNamesGet(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ProjectionNamesGet");
  Kprj_InitData *data =
      kprj_startup::Strict(nullptr, err, fn, 1, 2, KTXT_T("Vistera Toolkit has not been initialized"));
  if (!data) return nullptr;
  _kstr_StringList *names = nullptr;
  for (const Kprj_Query *q = data->queryTable; q; q = q->next) {
    Slot r;
    _kstr_StringList *grown = kstr_StringListAppend(names, q->name, r.slot());
    if (r || !grown) {
      // If the append returned a list along with its report, that list is the one to delete; if it
      // returned null, names still holds what was gathered before. Either way no partial list is
      // returned.
      kstr_StringListDelete(grown ? grown : names, nullptr);
      Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kstr_StringListAppend"));
      return nullptr;
    }
    names = grown;
  }
  return names;
}

// Builds a record for a projection without asking for values: names, type, a default spheroid and
// datum, and a parameter array of the right size. The name is compared with kstr_Eqic here, not
// with ktxt_Text_strcmp as in kprj_QueryByName.
Kprj_ProParameters *kprj_ProParametersCreateByName(const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ProParametersCreateByName");
  // No report slot is passed on here, so when there is no initialisation data the caller sees the
  // same report 1 as for an unknown name.
  Kprj_InitData *data = kprj_startup::Lenient(nullptr, false);
  const Kprj_Query *q = data ? data->queryTable : nullptr;
  while (q && !(name && kstr_Eqic(q->name, name))) q = q->next;
  if (!q) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid Projection Name"));
    return nullptr;
  }
  Kprj_ProParameters *p = kprj_ProParametersCreate(err);
  if (!p) return nullptr;
  // The names, the spheroid and the datum are best effort: each call gets a
  // slot of its own (a callee clears its slot on entry), freed here.
  {
    Slot name, program, spheroid, datum;
    kprj_CharStrCreate(q->name, &p->proName, name.slot());
    p->proType = q->type;
    if (q->type == KPRJ_INTERNAL) p->proNumber = q->u.number;
    if (q->type == KPRJ_EXTERNAL) kprj_CharStrCreate(q->u.program, &p->proExeName, program.slot());
    kprj_SpheroidByName(nullptr, KTXT_T("Clarke 1866"), p->proSpheroid, spheroid.slot());
    // kprj_DatumByName does nothing when its datum is null, so one has to exist before the call.
    if (!p->proSpheroid->datum) kprj_DatumInit(&p->proSpheroid->datum);
    kprj_DatumByName(nullptr, KTXT_T("Clarke 1866"), KTXT_T("Clarke 1866"), p->proSpheroid->datum, datum.slot());
  }
  Slot r;
  // Adding one turns the highest index into a count: a highest index of 4 needs 5 values, and a
  // projection without entries gives -1 + 1 = 0.
  const int32_t count = HighestIndex(q->parameters) + 1;
  kprj_DblArrayCreate(count, &p->proParams, r.slot());
  // The record is returned even when this report is set, so a caller has to look at err as well as
  // at the result.
  if (r) Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_DblArrayCreate"));
  return p;
}

// Prints the projections one after another as braced blocks. Inside a block the headers and
// parameters follow each other directly, and nothing in the output marks where one list ends and
// the other begins.
void kprj_QueryListPrint(const Kprj_Query *list) {
  for (const Kprj_Query *q = list; q; q = q->next) {
    Print(KTXT_T("\"%s\" {\n"), Text(q->name));
    if (q->type == KPRJ_INTERNAL) Print(KTXT_T("\tInternal %ld\n"), static_cast<long>(q->u.number));
    else if (q->type == KPRJ_EXTERNAL) Print(KTXT_T("\tExternal \"%s\"\n"), Text(q->u.program));
    else Print(KTXT_T("What??  Invalid projection type\n"));
    PrintEntries(q->headers);
    PrintEntries(q->parameters);
    Print(KTXT_T("}\n"));
  }
}

void kprj_QueryEntryListPrint(const Kprj_QueryEntry *list) { PrintEntries(list); }

void kprj_CondQueryEntryListPrint(const Kprj_CondQueryEntry *list) { PrintChoices(list); }

// ---- Interactive entry ----

const Kprj_CondQueryEntry *kprj_CondQueryEntryQuery(const Kprj_CondQueryEntry *list, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_CondQueryEntryQuery");
  for (const Kprj_CondQueryEntry *c = list; c; c = c->next) Print(KTXT_T("\t%lg: %s\n"), c->value, Text(c->label));
  for (;;) {
    Print(KTXT_T("Enter value: "));
    double value = 0;
    KprjString line;
    // The line is read apart from the number so that the end of input, which must end the loop,
    // differs from text that is no number, which asks again. ReadDouble returns false for both.
    if (!kprj_interactive::ReadLine(line, 0)) {
      Fail(err, fn, 2, nullptr, KTXT_T("No answer on standard input"));
      return nullptr;
    }
    const std::string bytes = ktxt::narrow(line);
    if (std::sscanf(bytes.c_str(), "%lg", &value) != 1) continue;
    // The comparison is exact: the answers "1" and "1.0" both pick the choice with value 1, while
    // "1.01" picks none and the prompt comes back.
    for (const Kprj_CondQueryEntry *c = list; c; c = c->next)
      if (c->value == value) return c;
  }
}

// Asks for the entries in list order and stops at the first failure, leaving earlier answers in p.
// Spheroid and zone answers go to fields of their own; the others go to p->proParams by index, so
// that array must be sized before a list with such entries is passed in.
void kprj_QueryEntryQuery(KINT_INITTOOLKITDATA *context, const Kprj_QueryEntry *list, Kprj_ProParameters *p,
                          Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_QueryEntryQuery");
  // ReadLong and ReadDouble do not tell the end of input from a line without a number, so report 9
  // covers both.
  auto noAnswer = [&] { Fail(err, fn, 9, nullptr, KTXT_T("No answer on standard input")); };
  auto prompt = [&](const Kprj_QueryEntry *e) {
    kprj_interactive::Prompt(Text(e->label));
    kprj_interactive::Prompt(KTXT_T(": "));
  };
  // The value slot of an entry, NULL when the record has no such index.
  auto slot = [&](const Kprj_QueryEntry *e) -> double * {
    // With a count of 5 the indexes 0 to 4 pass. The report is set here, so the cases below only
    // have to return when they get null.
    if (e->index < 0 || e->index >= p->proParams.count || !p->proParams.data) {
      Fail(err, fn, 10, nullptr, KTXT_T("Parameter index %ld out of range"), static_cast<long>(e->index));
      return nullptr;
    }
    return &p->proParams.data[e->index];
  };
  // A null record ends the call without a report and before the first question is printed.
  if (!p) return;
  for (const Kprj_QueryEntry *e = list; e; e = e->next) {
    Slot r;
    switch (e->type) {
      case KPRJ_QUERY_SPHEROID:
        kprj_SpheroidSelect(context, p->proSpheroid, r.slot());
        if (r) return (void)Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_SpheroidSelect"));
        break;
      case KPRJ_QUERY_UTMZONE:
      case KPRJ_QUERY_SPZONE: {
        prompt(e);
        int32_t zone = 0;
        if (!kprj_interactive::ReadLong(zone)) return noAnswer();
        p->proZone = zone;
        // Only UTM zones have a range here, 1 to 60; for the other kind any number ReadLong
        // accepts will do. The zone is already stored when the test fails, so p then holds the
        // refused number.
        if (e->type == KPRJ_QUERY_UTMZONE && (zone < 1 || zone > 60))
          return (void)Fail(err, fn, 2, nullptr, KTXT_T("Invalid UTM zone number"));
        break;
      }
      case KPRJ_QUERY_NUMBER: {
        prompt(e);
        double value = 0;
        // The answer goes into a local first, so a line that is no number leaves the old value in
        // the record.
        if (!kprj_interactive::ReadDouble(value)) return noAnswer();
        double *v = slot(e);
        if (!v) return;
        *v = value;
        break;
      }
      case KPRJ_QUERY_ANGLE:
      case KPRJ_QUERY_DISTANCE: {
        prompt(e);
        const bool angle = e->type == KPRJ_QUERY_ANGLE;
        const double value = angle ? kprj_GetDouble(1, KTXT_T("radians"), e->unit, r.slot())
                                   : kprj_GetDouble(3, KTXT_T("meters"), e->unit, r.slot());
        // A plain double cannot show that reading failed, so the report slot is tested before the
        // value is stored.
        if (r)
          return (void)Fail(err, fn, angle ? 4 : 5, r.release(),
                            angle ? KTXT_T("Error returned from kprj_GetDouble for an angle")
                                  : KTXT_T("Error returned from kprj_GetDouble for a distance"));
        double *v = slot(e);
        if (!v) return;
        *v = value;
        break;
      }
      case KPRJ_QUERY_NADCODE: {
        kprj_interactive::Prompt(KTXT_T("NAD 27 or 83 or 86? "));
        int32_t nad = 0;
        if (!kprj_interactive::ReadLong(nad)) return noAnswer();
        // The year typed is stored as a small code: 27 becomes 1, 83 becomes 2 and 86 becomes 3.
        // Another answer, 84 for instance, gives 0 and ends in report 3 with nothing stored.
        // kprj_ProParametersQuery tests for the codes 2 and 3, so both places must change
        // together.
        const double code = nad == 27 ? 1 : nad == 83 ? 2 : nad == 86 ? 3 : 0;
        if (code == 0) return (void)Fail(err, fn, 3, nullptr, KTXT_T("Invalid NAD"));
        double *v = slot(e);
        if (!v) return;
        *v = code;
        break;
      }
      case KPRJ_QUERY_CONDITION: {
        kprj_interactive::Prompt(Text(e->label));
        kprj_interactive::Prompt(KTXT_T("\n"));
        if (!e->conditions) return (void)Fail(err, fn, 6, nullptr, KTXT_T("No conditions for conditional query entry"));
        const Kprj_CondQueryEntry *choice = kprj_CondQueryEntryQuery(e->conditions, r.slot());
        if (!choice) return (void)Fail(err, fn, 7, r.release(), KTXT_T("Error returned from kprj_CondQueryEntryQuery"));
        double *v = slot(e);
        if (!v) return;
        *v = choice->value;
        // Only the entries of the chosen branch are asked for, and they write into the same
        // record. Their indexes fit an array sized by HighestIndex, because that function looks
        // into the branches of every choice.
        kprj_QueryEntryQuery(context, choice->entries, p, r.slot());
        if (r) return (void)Fail(err, fn, 8, r.release(), KTXT_T("Error returned from kprj_QueryEntryQuery"));
        break;
      }
      // Integers share the array of doubles with the other parameters; a double holds each int32_t
      // exactly, so nothing is rounded.
      case KPRJ_QUERY_INTEGER: {
        prompt(e);
        int32_t value = 0;
        if (!kprj_interactive::ReadLong(value)) return noAnswer();
        double *v = slot(e);
        if (!v) return;
        *v = value;
        break;
      }
      default: kprj_interactive::Prompt(KTXT_T("What??? Invalid data type")); break;
    }
  }
}

// Fills a new record in a fixed order: names and type, header answers, the sized parameter array,
// then the parameter answers. The caller owns the result. Unlike kprj_ProParametersCreateByName, a
// failure after creation frees the record and returns null.
Kprj_ProParameters *kprj_ProParametersQuery(KINT_INITTOOLKITDATA *context, const Kprj_Query *query,
                                            Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ProParametersQuery");
  if (!query) {
    Fail(err, fn, 4, nullptr, KTXT_T("Invalid projection type in the query"));
    return nullptr;
  }
  Slot r;
  Kprj_ProParameters *p = kprj_ProParametersCreate(r.slot());
  if (!p) {
    Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_ProParametersCreate"));
    return nullptr;
  }
  // Passes the pending report on and frees the partly filled record. It returns null so that each
  // check below can report, clean up and leave in one statement.
  auto fail = [&](int32_t number, const T *message) {
    Fail(err, fn, number, r.release(), message);
    kprj_ProParametersFree(&p);
    return nullptr;
  };
  kprj_CharStrCreate(query->name, &p->proName, r.slot());
  if (r) return fail(2, KTXT_T("Error returned from kprj_CharStrCreate for proName"));
  p->proType = query->type;
  if (query->type == KPRJ_INTERNAL) {
    p->proNumber = query->u.number;
  } else if (query->type == KPRJ_EXTERNAL) {
    kprj_CharStrCreate(query->u.program, &p->proExeName, r.slot());
    if (r) return fail(3, KTXT_T("Error returned from kprj_CharStrCreate for proExeName"));
  } else {
    return fail(4, KTXT_T("Invalid projection type in the query"));
  }
  kprj_QueryEntryQuery(context, query->headers, p, r.slot());
  if (r) return fail(5, KTXT_T("Error returned from kprj_QueryEntryQuery for paramsQuerylist"));
  // The array must exist before the parameter list is asked for, since kprj_QueryEntryQuery
  // refuses an index outside it with report 10.
  kprj_DblArrayCreate(HighestIndex(query->parameters) + 1, &p->proParams, r.slot());
  if (r) return fail(6, KTXT_T("Error returned from kprj_DblArrayCreate"));
  kprj_QueryEntryQuery(context, query->parameters, p, r.slot());
  if (r) return fail(7, KTXT_T("Error returned from kprj_QueryEntryQuery for proParamsQuerylist"));
  // For internal projection 2 the first parameter is read as the code stored for a NAD answer.
  // Code 3 gives GRS 1980 with HARN, code 2 gives GRS 1980 with NAD83, and other values, or an
  // empty array, give Clarke 1866 with NAD27. This runs last and so replaces a spheroid chosen in
  // the headers.
  if (query->type == KPRJ_INTERNAL && query->u.number == 2) {
    const double code = p->proParams.count > 0 ? p->proParams.data[0] : 0;
    const T *spheroid = code == 3 || code == 2 ? KTXT_T("GRS 1980") : KTXT_T("Clarke 1866");
    const T *datum = code == 3 ? KTXT_T("HARN") : code == 2 ? KTXT_T("NAD83") : KTXT_T("NAD27");
    kprj_SpheroidByName(context, spheroid, p->proSpheroid, r.slot());
    // A failed spheroid lookup does not end the query. Its report is deleted before the slot is
    // used again, because kprj_DatumByName clears the slot on entry and the report would be lost
    // unfreed.
    kerr_DeleteErrorReportEx(r.slot());
    if (!p->proSpheroid->datum) kprj_DatumInit(&p->proSpheroid->datum);
    kprj_DatumByName(context, spheroid, datum, p->proSpheroid->datum, r.slot());
    if (r) return fail(8, KTXT_T("Error returned from kprj_DatumByName."));
  }
  return p;
}

// Gives the user four tries to type a known name and returns the table's own entry. The end of
// input stops it at once with report 2.
Kprj_Query *kprj_QuerySelect(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_QuerySelect");
  Slot last;
  for (int attempt = 0; attempt < 4; ++attempt) {
    kprj_interactive::Prompt(KTXT_T("Enter name of projection: "));
    KprjString name;
    // The limit of 81 keeps at most 80 characters of the name.
    if (!kprj_interactive::ReadLine(name, 81)) {
      Fail(err, fn, 2, nullptr, KTXT_T("No answer on standard input"));
      return nullptr;
    }
    // The report of the previous try is deleted first, since kprj_QueryByName overwrites the slot
    // with null on entry. After the fourth try the last report is still there to be passed on
    // below.
    kerr_DeleteErrorReportEx(last.slot());
    Kprj_Query *q = kprj_QueryByName(context, name.c_str(), last.slot());
    if (q) return q;
    kprj_interactive::Prompt(KTXT_T("Invalid name. Enter again!\n"));
  }
  Fail(err, fn, 1, last.release(), KTXT_T("Error returned by kprj_QueryByName"));
  return nullptr;
}

}  // extern "C"
