// The readers of the three text tables: the grammar actions of the
// projection query table, the State Plane zone table and the spheroid
// tables, and the parse functions over them.
//
// Ownership while parsing. A quoted text belongs to the parser until a
// reduction hands it to an action; from then on it is the action's. Every
// record, list, array or text an action leaves on the value stack is
// registered in the parse's pending set, and taken out again when a later
// action consumes it; whatever is still pending when the parse ends (after
// a syntax error or a failed action) is freed by the finish function, so a
// bad file leaks nothing.
#include "kprj/DatumManager.h"
#include "kprj/kprj_tables.h"
#include "kprj_report.h"
#include "kprj_tablecache.h"
#include "kprj_tables_internal.h"

#include "kfio_fs.h"
#include "klex.h"
#include "kmsc.h"
#include "kstr.h"

#include <cmath>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

// A const at namespace scope has internal linkage in C++ unless an extern declaration comes first.
// These declarations refer to the grammars by name, and TableOf below also tells them apart by
// their addresses.
extern const Klex_ParserTables kPrjQueryTables, kPrjSpTables, kPrjSpheroidTables;

namespace {

// ---- Shared pieces of the three readers ----

using Deleter = void (*)(void *);

// Used for plain heap blocks in general, not just strings: the nodata value and the seven or eight
// numbers of a datum are registered with it too.
void FreeText(void *p) { kmsc_HeapFree(p); }
void FreeSurface(void *p) { kprj_ShiftSurfaceFree(static_cast<Kprj_ShiftSurface *>(p), nullptr); }
// The list free functions want the address of a pointer, while Pending stores a plain void
// pointer. Each wrapper passes the address of its own local copy, so the deleters share one
// signature.
void FreeDatums(void *p) {
  auto *d = static_cast<Kprj_DatumTableEntry *>(p);
  kprj_DatumEntryFree(&d);
}
void FreeTerms(void *p) { kprj_MreTableEntryFree(static_cast<Kprj_MreTableEntry *>(p)); }
void FreeAliases(void *p) { kstr_StringListDelete(static_cast<_kstr_StringList *>(p), nullptr); }
void FreeQueryEntries(void *p) {
  auto *e = static_cast<Kprj_QueryEntry *>(p);
  kprj_QueryEntryListFree(&e);
}
void FreeBranches(void *p) {
  auto *c = static_cast<Kprj_CondQueryEntry *>(p);
  kprj_CondQueryEntryListFree(&c);
}
void FreeQueries(void *p) {
  auto *q = static_cast<Kprj_Query *>(p);
  kprj_QueryFree(&q);
}

// The records, lists and texts that actions left on the value stack.
class Pending {
 public:
  // Copying is ruled out because two sets holding the same pointers would free them twice.
  Pending() = default;
  Pending(const Pending &) = delete;
  Pending &operator=(const Pending &) = delete;
  // Each item is freed with the deleter it was registered with, in no particular order. A
  // registered item must therefore not be reachable from another registered one, or it would be
  // freed twice: a piece is taken out before it is linked into a larger record.
  ~Pending() {
    for (auto &[p, free] : m_items) free(p);
  }
  // Registers p (NULL is ignored) and returns it.
  template <typename P>
  P *Keep(P *p, Deleter free) {
    // The map is keyed by address, so registering an address again replaces its deleter and does
    // not add a second entry. A list that grows at its tail is registered again under the same
    // head.
    if (p) m_items[static_cast<void *>(p)] = free;
    return p;
  }
  // Takes p back (NULL is ignored) and returns it.
  template <typename P>
  P *Take(P *p) {
    // Taking a pointer that is not registered changes nothing and still returns it, so callers
    // need no lookup first.
    if (p) m_items.erase(static_cast<void *>(p));
    return p;
  }

 private:
  std::unordered_map<void *, Deleter> m_items;
};

// The text tokens a reduction hands over: freed unless taken.
class Texts {
 public:
  // A slot may be NULL, which lets a case shared by several rules build its Texts even when the
  // rule at hand has no text.
  Texts(std::initializer_list<T *> texts) : m_texts(texts) {}
  Texts(const Texts &) = delete;
  Texts &operator=(const Texts &) = delete;
  ~Texts() {
    for (T *t : m_texts) kmsc_HeapFree(t);
  }
  // Call this once the record that receives the text exists. Until then the text stays here, so an
  // early return with an error frees it. The emptied slot keeps the destructor from freeing it
  // again.
  T *Take(size_t i) {
    T *t = m_texts[i];
    m_texts[i] = nullptr;
    return t;
  }
  // Lends the text without giving it up. The usual pattern is Get for the call that creates a
  // record, then Take after that call has succeeded.
  T *Get(size_t i) const { return m_texts[i]; }

 private:
  std::vector<T *> m_texts;
};

// A report for a failed action, naming the file and line being read.
int ActionError(Kerr_ErrorReport **report, Kerr_ErrorReport *cause, const T *message) {
  const T *file = nullptr;
  int32_t line = 0;
  klex_GetSourceInfo(&file, &line, nullptr);
  *report = kerr_CreateErrorReport(KTXT_T("klex_Parse"), 3, 2, cause, KTXT_T("%s(%d): %s"),
                                   file ? file : KTXT_T("<text>"), static_cast<int>(line), message);
  // No report was made to hold the cause, so it is released here.
  if (!*report) kerr_DeleteErrorReportEx(&cause);
  return KLEX_ERROR;
}

// A number of the file truncated to a long; false when it has no long value.
bool ToLong(double v, int32_t *out) {
  // The bounds are one past the 32-bit range and exclusive because the value is truncated
  // afterwards: 2147483647.9 passes and gives 2147483647, while 2147483648.0 is refused. Testing
  // for the good range and negating it also refuses NaN, for which both comparisons are false. On
  // failure the output is left untouched.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = static_cast<int32_t>(std::trunc(v));
  return true;
}

// The four number rules every grammar ends with: INTEGER, FLOAT, '-'
// INTEGER, '-' FLOAT.
void NumberRule(int offset, Klex_Value *top, Klex_Value *lhs) {
  if (offset >= 2) lhs->number = -top[0].number;
  else lhs->number = top[0].number;
}

// The variable that is read depends on the text width the library is built for, so the wide and
// the narrow build can be pointed at different folders.
const T *ProjectionsVariable() {
#if KPRJ_TEXT_WIDE
  return KTXT_T("TLX_PROJECTIONS_PATH");
#else
  return KTXT_T("OSTRA_PROJECTIONS_PATH");
#endif
}

// The grammar is recognised by address, and whatever is not one of the two tested here counts as
// the query table. A further grammar needs its own test, or its files would be keyed as query
// tables.
kprj_tablecache::Table TableOf(const Klex_ParserTables *tables) {
  if (tables == &kPrjSpTables) return kprj_tablecache::Table::kZones;
  if (tables == &kPrjSpheroidTables) return kprj_tablecache::Table::kSpheroids;
  return kprj_tablecache::Table::kQueries;
}

// Runs one grammar over the handle, or the named file found along the
// projections search list. A named file's records may come from the
// reading of it kept in the user's cache folder, and a read of it that
// succeeded and printed nothing is kept there.
void *ParseTable(const Klex_ParserTables *tables, const T *fn, _kfio_FdRec *file, const T *name, const T *defaultName,
                 const _kfio_SearchList *givenList, Kerr_ErrorReport **err) {
  // Collects the report of each step. Its release hands the report on as the cause of the one the
  // caller sees.
  Slot r;
  _kfio_SearchList *list = nullptr;
  kprj_tablecache::Key key;
  bool keyed = false;
  // A list is built only when the caller gave none. Otherwise the local pointer stays NULL, so the
  // kfio_FreeSL calls below do not touch the caller's list.
  if (!givenList) {
    list = kfio_CreateSLFromEnv(nullptr, ProjectionsVariable(), KTXT_T("."), r.slot());
    if (r) {
      kfio_FreeSL(list);
      Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kfio_CreateSLFromEnv"));
      return nullptr;
    }
  }
  // A stream skips this block: it has no file to look up or to key, so its records come from a
  // parse and are not kept.
  if (!file) {
    // The scanner reads a file it cannot find as an empty one: a missing
    // table is a failure, not an empty table.
    T *found = kfio_Which(givenList ? givenList : list, name ? name : defaultName, nullptr);
    if (!found) {
      kfio_FreeSL(list);
      // The inner report carries the name klex_Parse and becomes the cause of the outer one, so a
      // missing file reaches the caller in the same two-level shape as a failed parse.
      Slot missing;
      Fail(missing.slot(), KTXT_T("klex_Parse"), 4, nullptr, KTXT_T("Unable to find %s"), name ? name : defaultName);
      Fail(err, fn, 2, missing.release(), KTXT_T("Error returned from klex_Parse"));
      return nullptr;
    }
    // The key is made before the parse because it describes the file as it was at that moment;
    // Keep needs that state to notice a change made during the read.
    keyed = kprj_tablecache::KeyOf(TableOf(tables), found, key);
    kmsc_HeapFree(found);
    void *records = nullptr;
    // Success is the return value and not the pointer, since an empty table is a valid reading
    // whose records are NULL.
    if (keyed && kprj_tablecache::Load(key, &records)) {
      kfio_FreeSL(list);
      return records;
    }
  }
  // Taken before the parse and compared after it: an unchanged count means that the readers
  // printed nothing in between.
  const int64_t printed = kprj_tablecache::PrintCount();
  void *result;
  if (file)
    result = klex_Parse(tables, nullptr, klex_ScannerGet(), KLEX_SOURCE_STREAM, file, givenList ? givenList : list,
                        nullptr, r.slot());
  else
    result = klex_Parse(tables, nullptr, klex_ScannerGet(), KLEX_SOURCE_FILE, name ? name : defaultName,
                        givenList ? givenList : list, nullptr, r.slot());
  // The search list is passed to klex_Parse above, so it can be released only now.
  kfio_FreeSL(list);
  if (r) {
    Fail(err, fn, 2, r.release(), KTXT_T("Error returned from klex_Parse"));
    return result;  // the caller frees a result that came with a report
  }
  // Reached only after a parse without a report. The parse is counted even if it printed, but in
  // that case its records are not kept, because a later load could not repeat the message.
  if (keyed) {
    kprj_tablecache::Parsed();
    if (kprj_tablecache::PrintCount() == printed) kprj_tablecache::Keep(key, result);
  }
  return result;
}

}  // namespace

// ---- The projection query table ----

namespace {

// The codes count up from the first one, so a token inserted in the middle renumbers those after
// it, and the grammar's tables must agree with the new numbers.
enum QueryToken : int32_t {
  Q_NAME = 258,
  Q_STRING,
  Q_INTEGER,
  Q_FLOAT,
  Q_NUMBER,
  Q_DNUMBER,
  Q_ANGLE,
  Q_DISTANCE,
  Q_SPHEROID,
  Q_SPHEROIDNAME,
  Q_UTMZONE,
  Q_SPZONE,
  Q_NADCODE,
  Q_INUMBER,
  Q_CONDITION,
  Q_FEET,
  Q_METERS,
  Q_RADIANS,
  Q_DECIMALDEGREES,
  Q_INTERNAL,
  Q_EXTERNAL,
  Q_NS,
  Q_EW
};

// The number of rows is computed with sizeof where the token definitions are filled in, so a new
// row needs no count changed.
const Klex_Keyword kQueryKeywords[] = {
    {Q_DNUMBER, "number"},
    {Q_ANGLE, "angle"},
    {Q_DISTANCE, "distance"},
    {Q_SPHEROID, "spheroid"},
    {Q_SPHEROIDNAME, "spheroidname"},
    {Q_UTMZONE, "utmzone"},
    {Q_SPZONE, "spzone"},
    {Q_NADCODE, "nadcode"},
    {Q_INUMBER, "integer"},
    {Q_CONDITION, "condition"},
    {Q_FEET, "feet"},
    {Q_METERS, "meters"},
    {Q_RADIANS, "radians"},
    {Q_DECIMALDEGREES, "dd"},
    {Q_INTERNAL, "internal"},
    {Q_EXTERNAL, "external"},
    {Q_NS, "ns"},
    {Q_EW, "ew"},
};

// These are the rule numbers the parser passes to KprjQueryAction. They count up from 1 without
// gaps, so their order has to follow the rules of the grammar's tables exactly.
enum QueryRule {
  kQFileError = 1,
  kQFile,
  kQNone,
  kQMore,
  kQuery,
  kKindInternal,
  kKindExternal,
  kBodyEmpty,
  kBodyHeaders,
  kBodyBoth,
  kBodyParams,
  kHeadersOne,
  kHeadersMore,
  kHeaderUtm,
  kHeaderSp,
  kHeaderSpheroid,
  kHeaderNames,
  kParamsOne,
  kParamsMore,
  kParamValue,
  kParamMeasure,
  kParamCondition,
  kVNumber,
  kVNad,
  kVInteger,
  kAngle,
  kDistance,
  kDirNone,
  kDirNs,
  kDirEw,
  kFeet,
  kMeters,
  kRadians,
  kDd,
  kBranchesOne,
  kBranchesMore,
  kBranch,
  kBranchParamsNone,
  kBranchParams,
  // The four number rules must stay together and in this order, because NumberRule works from
  // their distance to this one: kQNegInteger lies 2 away and is negated.
  kQInteger,
  kQFloat,
  kQNegInteger,
  kQNegFloat
};

// Lives for one parse. The headers and parameters are borrowed: their lists remain registered in
// pending until kQuery takes them, so the destructor frees just the finished queries and leaves
// the rest to pending.
struct QueryState {
  Pending pending;
  Kprj_Query *list = nullptr;          // finished queries (owned until handed over)
  Kprj_QueryEntry *headers = nullptr;  // of the body just reduced (pending)
  Kprj_QueryEntry *parameters = nullptr;
  ~QueryState() { kprj_QueryFree(&list); }
};

}  // namespace

// Without this declaration the definition below would have internal linkage and could not be named
// from another source file.
extern const Klex_TokenDefs kPrjQueryTokenDefs;
const Klex_TokenDefs kPrjQueryTokenDefs = {
    Q_INTEGER,     Q_FLOAT,  Q_NAME,
    Q_NUMBER,      Q_STRING, static_cast<int32_t>(sizeof kQueryKeywords / sizeof kQueryKeywords[0]),
    kQueryKeywords};
extern const Klex_ParserTables kPrjQueryTables;

void *KprjQueryInit(void *) { return new QueryState; }
// Deleting the state is what releases the leftovers of a failed parse: its destructor frees the
// finished queries that were not handed over, then the pending set frees the rest.
void KprjQueryFinish(void *user) { delete static_cast<QueryState *>(user); }

// Runs once per reduction. top[0] is the value of the rule's last symbol and top[-1] that of the
// one before it, so an offset counts back from the end of the rule. The value of the reduced
// symbol goes to lhs, and the file rules alone write to result.
int KprjQueryAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                    Kerr_ErrorReport **report) {
  auto &s = *static_cast<QueryState *>(user);
  auto &pending = s.pending;
  Kerr_ErrorReport *r = nullptr;
  switch (rule) {
    case kQFileError: {
      // A file rule reduced before the error handed its list over already.
      auto *handed = static_cast<Kprj_Query *>(*result);
      kprj_QueryFree(&handed);
      kprj_QueryFree(&s.list);
      *result = nullptr;
      break;
    }
    case kQFile:
      *result = s.list;
      // The caller owns the list from here on; clearing the field keeps the state's destructor
      // from freeing it as well.
      s.list = nullptr;
      break;
    // The kind rule has already made the record, which still lacks its name and lists. The body's
    // two lists come through the state and not through top[0], since one stack value cannot carry
    // both.
    case kQuery: {
      Texts texts{top[-4].text};
      auto *q = pending.Take(static_cast<Kprj_Query *>(top[-2].pointer));
      q->name = texts.Take(0);
      q->headers = pending.Take(s.headers);
      q->parameters = pending.Take(s.parameters);
      // Both lists now belong to the query, so the borrowed pointers are dropped before the next
      // body is read.
      s.headers = s.parameters = nullptr;
      s.list = kprj_QueryList(s.list, q, nullptr);
      break;
    }
    case kKindInternal:
    case kKindExternal: {
      // For an internal projection top[0] holds a number and not a text, so the slot is NULL and
      // there is nothing to free.
      Texts texts{rule == kKindExternal ? top[0].text : nullptr};
      int32_t number = 0;
      // The number is truncated, so 3.7 in the file selects projection 3.
      if (rule == kKindInternal && !ToLong(top[0].number, &number))
        return ActionError(report, nullptr, KTXT_T("Projection number out of range"));
      Kprj_Query *q = rule == kKindInternal ? kprj_QueryCreate(KPRJ_INTERNAL, &number, &r)
                                            : kprj_QueryCreate(KPRJ_EXTERNAL, texts.Get(0), &r);
      if (!q) return ActionError(report, r, KTXT_T("Error returned from kprj_QueryCreate"));
      if (rule == kKindExternal) texts.Take(0);  // the query took it over
      lhs->pointer = pending.Keep(q, FreeQueries);
      break;
    }
    // Each of the four body rules sets both fields, so a body without headers or without
    // parameters cannot pick up a list from an earlier one.
    case kBodyEmpty: s.headers = s.parameters = nullptr; break;
    case kBodyHeaders:
      s.headers = static_cast<Kprj_QueryEntry *>(top[0].pointer);
      s.parameters = nullptr;
      break;
    case kBodyBoth:
      s.headers = static_cast<Kprj_QueryEntry *>(top[-1].pointer);
      s.parameters = static_cast<Kprj_QueryEntry *>(top[0].pointer);
      break;
    case kBodyParams:
      s.headers = nullptr;
      s.parameters = static_cast<Kprj_QueryEntry *>(top[0].pointer);
      break;
    case kHeadersMore:
    case kParamsMore: {
      // Both parts leave the pending set before they are joined, and the result goes back as a
      // single item. If the entry stayed registered, a failure later in the file would free it
      // once by itself and once through the list.
      auto *list = pending.Take(static_cast<Kprj_QueryEntry *>(top[-1].pointer));
      auto *entry = pending.Take(static_cast<Kprj_QueryEntry *>(top[0].pointer));
      lhs->pointer = pending.Keep(kprj_QueryEntryList(list, entry, nullptr), FreeQueryEntries);
      break;
    }
    // The three rules have the same shape and differ only in the type they store. These entries
    // have index 0, no units and no branches.
    case kHeaderUtm:
    case kHeaderSp:
    case kHeaderSpheroid: {
      Texts texts{top[-3].text};
      const int32_t type = rule == kHeaderUtm  ? KPRJ_QUERY_UTMZONE
                           : rule == kHeaderSp ? KPRJ_QUERY_SPZONE
                                               : KPRJ_QUERY_SPHEROID;
      Kprj_QueryEntry *e = kprj_QueryEntryCreate(texts.Get(0), 0, type, KPRJ_QUERY_UNITS_NONE, nullptr, &r);
      if (!e) return ActionError(report, r, KTXT_T("Error returned from kprj_QueryEntryCreate"));
      texts.Take(0);
      lhs->pointer = pending.Keep(e, FreeQueryEntries);
      break;
    }
    case kHeaderNames: {
      // Each of the three texts is given to Texts, but only the second and third are taken below.
      // The first is therefore freed when the case ends, on success too.
      Texts texts{top[-5].text, top[-3].text, top[-1].text};  // the prompt is not kept
      Kprj_QueryEntry *e = kprj_QueryEntryCreateSpheroidByName(
          nullptr, texts.Get(1), texts.Get(2), 0, KPRJ_QUERY_SPHEROID_BY_NAME, KPRJ_QUERY_UNITS_NONE, nullptr, &r);
      if (!e) return ActionError(report, r, KTXT_T("Error returned from kprj_QueryEntryCreateSpheroidByName"));
      texts.Take(1);
      texts.Take(2);
      lhs->pointer = pending.Keep(e, FreeQueryEntries);
      break;
    }
    case kParamValue:
    case kParamMeasure:
    case kParamCondition: {
      // Counting from the first symbol gives the three rules common positions: the text is
      // first[0] and the index first[2]. With six symbols first is top - 5, so the type first[4]
      // is top[-1]; with nine it is top - 8, so the same type is top[-4], the direction first[5]
      // is top[-3] and the units first[7] are top[-1].
      const int length = rule == kParamValue ? 6 : 9;  // a measure and a condition both take nine
      Klex_Value *first = top - (length - 1);
      Texts texts{first[0].text};
      // The branches leave the pending set here, before the entry exists, so each failure exit
      // below has to free them itself. Once the entry is created they belong to it.
      Kprj_CondQueryEntry *branches =
          rule == kParamCondition ? pending.Take(static_cast<Kprj_CondQueryEntry *>(top[-1].pointer)) : nullptr;
      int32_t index = 0;
      if (!ToLong(first[2].number, &index)) {
        kprj_CondQueryEntryListFree(&branches);
        return ActionError(report, nullptr, KTXT_T("Parameter index out of range"));
      }
      // The starting values are those of a condition, which has no type, direction or units of its
      // own on the stack. The other two rules overwrite what they supply.
      int32_t type = KPRJ_QUERY_CONDITION, units = KPRJ_QUERY_UNITS_NONE, direction = KPRJ_QUERY_DIRECTION_NONE;
      if (rule == kParamValue) {
        type = first[4].code;
      } else if (rule == kParamMeasure) {
        type = first[4].code;
        direction = first[5].code;
        units = first[7].code;
      }
      Kprj_QueryEntry *e = kprj_QueryEntryCreate(texts.Get(0), index, type, units, branches, &r);
      if (!e) {
        kprj_CondQueryEntryListFree(&branches);
        return ActionError(report, r, KTXT_T("Error returned from kprj_QueryEntryCreate"));
      }
      texts.Take(0);
      // The direction is not among the arguments of kprj_QueryEntryCreate, so it is stored
      // afterwards.
      e->direction = direction;
      lhs->pointer = pending.Keep(e, FreeQueryEntries);
      break;
    }
    // This rule and the ones down to the units leave a plain code in lhs. It owns nothing, so it
    // is not registered; the parameter rules read it back from first[4], first[5] and first[7].
    case kVNumber: lhs->code = KPRJ_QUERY_NUMBER; break;
    case kVNad: lhs->code = KPRJ_QUERY_NADCODE; break;
    case kVInteger: lhs->code = KPRJ_QUERY_INTEGER; break;
    case kAngle: lhs->code = KPRJ_QUERY_ANGLE; break;
    case kDistance: lhs->code = KPRJ_QUERY_DISTANCE; break;
    case kDirNone: lhs->code = KPRJ_QUERY_DIRECTION_NONE; break;
    case kDirNs: lhs->code = KPRJ_QUERY_DIRECTION_NS; break;
    // NOLINTNEXTLINE(bugprone-branch-clone): a direction and a unit code that share a number
    case kDirEw: lhs->code = KPRJ_QUERY_DIRECTION_EW; break;
    case kFeet: lhs->code = KPRJ_QUERY_UNITS_FEET; break;
    case kMeters: lhs->code = KPRJ_QUERY_UNITS_METERS; break;
    case kRadians: lhs->code = KPRJ_QUERY_UNITS_RADIANS; break;
    case kDd: lhs->code = KPRJ_QUERY_UNITS_DD; break;
    // Joined in the same way as the entry lists above: both parts are taken out, and the grown
    // list is registered once.
    case kBranchesMore: {
      auto *list = pending.Take(static_cast<Kprj_CondQueryEntry *>(top[-1].pointer));
      auto *branch = pending.Take(static_cast<Kprj_CondQueryEntry *>(top[0].pointer));
      lhs->pointer = pending.Keep(kprj_CondQueryEntryList(list, branch, nullptr), FreeBranches);
      break;
    }
    case kBranch: {
      Texts texts{top[-4].text};
      // May be NULL, for a branch without parameters. The entries leave the pending set here, so
      // the failure path below frees them.
      auto *entries = pending.Take(static_cast<Kprj_QueryEntry *>(top[-1].pointer));
      Kprj_CondQueryEntry *c = kprj_CondQueryEntryCreate(top[-6].number, texts.Get(0), entries, &r);
      if (!c) {
        kprj_QueryEntryListFree(&entries);
        return ActionError(report, r, KTXT_T("Error returned from kprj_CondQueryEntryCreate"));
      }
      texts.Take(0);
      lhs->pointer = pending.Keep(c, FreeBranches);
      break;
    }
    // The empty alternative has to store NULL explicitly, because kBranch reads this value as a
    // list pointer.
    case kBranchParamsNone: lhs->pointer = nullptr; break;
    case kQInteger:
    case kQFloat:
    case kQNegInteger:
    case kQNegFloat: NumberRule(rule - kQInteger, top, lhs); break;
    default: break;  // the value passes through
  }
  return KLEX_CONTINUE;
}

extern "C" Kprj_Query *kprj_QueryTableParse(_kfio_FdRec *file, const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // No search list is passed, so ParseTable builds one from the environment variable.
  auto *list = static_cast<Kprj_Query *>(ParseTable(&kPrjQueryTables, KTXT_T("kprj_QueryTableParse"), file, name,
                                                    KTXT_T("mapprojections.dat"), nullptr, err));
  // A result can come back together with a report. It is freed here so that the caller gets either
  // records or an error; NULL without a report means an empty table.
  if (err && *err) kprj_QueryFree(&list);
  return list;
}

// ---- The State Plane zone table ----

namespace {

enum SpToken : int32_t { S_NAME = 258, S_STRING, S_INTEGER, S_FLOAT, S_NUMBER, S_NAD27, S_NAD83 };

// The length of this array is written out as 2 in the token definitions below, so a keyword added
// here needs that number changed too.
const Klex_Keyword kSpKeywords[] = {{S_NAD27, "nad27"}, {S_NAD83, "nad83"}};

// Only the first number rule is named. The other three follow it as kSpInteger + 1 to kSpInteger +
// 3, that is 9 to 11, so a new rule has to go before kSpInteger and in the grammar's order.
enum SpRule { kSpError = 1, kSpFile, kZonesNone, kZonesMore, kZone, kNad27, kNad83, kSpInteger };

// This grammar needs no pending set: a zone is created, filled and linked within one reduction, so
// the list is the only thing owned between two actions.
struct SpState {
  Kprj_SPTableEntry *list = nullptr;
  ~SpState() { kprj_SPTableEntryFree(&list); }
};

}  // namespace

extern const Klex_TokenDefs kPrjSpTokenDefs;
const Klex_TokenDefs kPrjSpTokenDefs = {S_INTEGER, S_FLOAT, S_NAME, S_NUMBER, S_STRING, 2, kSpKeywords};
extern const Klex_ParserTables kPrjSpTables;

void *KprjSpInit(void *) { return new SpState; }
void KprjSpFinish(void *user) { delete static_cast<SpState *>(user); }

int KprjSpAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                 Kerr_ErrorReport **report) {
  auto &s = *static_cast<SpState *>(user);
  switch (rule) {
    case kSpError: {
      // A file rule reduced before the error handed its list over already.
      auto *handed = static_cast<Kprj_SPTableEntry *>(*result);
      kprj_SPTableEntryFree(&handed);
      kprj_SPTableEntryFree(&s.list);
      *result = nullptr;
      break;
    }
    case kSpFile:
      *result = s.list;
      s.list = nullptr;
      break;
    case kZone: {
      // Counted from the first symbol: texts at 0 and 2, the projection number at 3, the datum
      // code at 4, the two zone numbers at 5 and 6, the nine parameters at 7 to 15, and the last
      // symbol of the rule at 16, which is top[0].
      Klex_Value *first = top - 16;  // seventeen symbols
      Texts texts{first[0].text, first[2].text};
      int32_t kind = 0, zone = 0, alternative = 0;
      // The conversions come before the record is created, so a number out of range leaves nothing
      // to release but the two texts, which Texts frees.
      if (!ToLong(first[3].number, &kind) || !ToLong(first[5].number, &zone) || !ToLong(first[6].number, &alternative))
        return ActionError(report, nullptr, KTXT_T("Zone number out of range"));
      Kerr_ErrorReport *r = nullptr;
      Kprj_SPTableEntry *e = kprj_SPTableEntryCreate(&r);
      if (!e) return ActionError(report, r, KTXT_T("Error returned from kprj_SPTableEntryCreate"));
      e->stateName = texts.Take(0);
      e->zoneName = texts.Take(1);
      e->proNumber = kind;
      e->nadCode = first[4].code;
      e->zoneCode = zone;
      e->fipsZone = alternative;
      kprj_DblArrayCreate(9, &e->params, &r);
      // The count is checked as well as the report, because the loop below writes nine elements.
      // The record already holds both names by now, so it is the record that has to be freed.
      if (r || e->params.count != 9) {
        kprj_SPTableEntryFree(&e);
        return ActionError(report, r, KTXT_T("Error returned from kprj_DblArrayCreate"));
      }
      for (int i = 0; i < 9; ++i) e->params.data[i] = first[7 + i].number;
      // Appends at the tail, which keeps the zones in file order, and yields the head: the new
      // zone itself if the list was empty, otherwise the old head. Zones with equal names are kept
      // side by side.
      s.list = [&] {
        if (!s.list) return e;
        Kprj_SPTableEntry *last = s.list;
        while (last->next) last = last->next;
        last->next = e;
        return s.list;
      }();
      break;
    }
    // Stored as a code and read back by kZone from first[4].
    case kNad27: lhs->code = KPRJ_NAD27; break;
    case kNad83: lhs->code = KPRJ_NAD83; break;
    default:
      // The range covers the three number rules that have no name of their own. The remaining
      // rules that arrive here need no work, since kZone has already linked each zone into the
      // state.
      if (rule >= kSpInteger && rule < kSpInteger + 4) NumberRule(rule - kSpInteger, top, lhs);
      break;
  }
  return KLEX_CONTINUE;
}

extern "C" Kprj_SPTableEntry *kprj_SPTableParse(_kfio_FdRec *file, const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *list = static_cast<Kprj_SPTableEntry *>(
      ParseTable(&kPrjSpTables, KTXT_T("kprj_SPTableParse"), file, name, KTXT_T("sptable.tab"), nullptr, err));
  // As with the query table, records that came with a report are dropped, and NULL without a
  // report means a table with no zones.
  if (err && *err) kprj_SPTableEntryFree(&list);
  return list;
}

// ---- The spheroid tables ----

namespace {

// As for the query tokens, the values depend on the order, so a new token shifts the codes of
// those that follow it.
enum SpheroidToken : int32_t {
  H_NAME = 258,
  H_STRING,
  H_INTEGER,
  H_FLOAT,
  H_NUMBER,
  H_PARAMETRIC,
  H_REGRESSION,
  H_GRID,
  H_SURFACE,
  H_CONSTANT,
  H_RASTER,
  H_VECTOR,
  H_EXTERNAL,
  H_RESAMPLE,
  H_INTERPOLATION,
  H_LATITUDE,
  H_LONGITUDE,
  H_HEIGHT,
  H_NODATA,
  H_DESCRIPTION,
  H_BASEDATUM,
  H_GRIDBASEDATUM,
  H_ALIAS,
  H_NOTHING
};

const Klex_Keyword kSpheroidKeywords[] = {
    {H_PARAMETRIC, "parametric"},
    {H_REGRESSION, "regression"},
    {H_GRID, "grid"},
    {H_SURFACE, "surface"},
    {H_CONSTANT, "constant"},
    {H_RASTER, "raster"},
    {H_VECTOR, "vector"},
    {H_EXTERNAL, "external"},
    {H_RESAMPLE, "resample"},
    {H_INTERPOLATION, "interpolation"},
    {H_LATITUDE, "latitude"},
    {H_LONGITUDE, "longitude"},
    {H_HEIGHT, "height"},
    {H_NODATA, "nodata"},
    {H_DESCRIPTION, "description"},
    {H_BASEDATUM, "basedatum"},
    {H_GRIDBASEDATUM, "gridbasedatum"},
    {H_ALIAS, "alias"},
    {H_NOTHING, "nothing"},
};

// Numbered from 1 in the order of the grammar's rules. kHInteger must remain last, because the
// other three number rules are addressed as offsets from it.
enum SpheroidRule {
  kHFileError = 1,
  kHFile,
  kHNone,
  kHMore,
  kSpheroid,
  kAliasesNone,
  kAliasesSome,
  kAliasKeyword,
  kAliasFirst,
  kAliasMore,
  kDatumsNone,
  kDatumsMore,
  kDatum,
  kBodyParametric,
  kBodySeven,
  kBodyGrid,
  kBodySurface,
  kDescNone,
  kDesc,
  kBaseNone,
  kBase,
  kSurfConstant,
  kSurfRegression,
  kSurfRaster,
  kSurfVector,
  kSurfExternal,
  kLatTermsNone,
  kLatTerms,
  kLonTermsNone,
  kLonTerms,
  kHeightTermsNone,
  kHeightTerms,
  kTermsNone,
  kTermsMore,
  kResampleNone,
  kResample,
  kNodataNone,
  kNodata,
  kLatNone,
  kLat,
  kLonNone,
  kLon,
  kHeightNone,
  kHeight,
  kGridBaseNone,
  kGridBase,
  kInterpNone,
  kInterp,
  kSeven,
  kEight,
  kHInteger
};

// The names of a list being built (a spheroid's datums, or the spheroids),
// folded as kstr_Eqic folds them, so that a repeated name is found without
// comparing against every entry.
template <typename Entry>
class ListNames {
 public:
  // Follows list (the list a reduction continues): the names are
  // gathered again whenever it is not the list last grown here.
  void Follow(Entry *list) {
    // When the same list is continued, the set is still right and the walk is saved. An empty list
    // resets the set, so the first datum of a spheroid is not compared with the datums of the
    // spheroid before it.
    if (list && list == m_head) return;
    m_names.clear();
    m_head = list;
    m_last = nullptr;
    // The walk also finds the tail, which Append needs for linking without a walk of its own.
    for (Entry *e = list; e; e = e->next) {
      m_names.insert(Key(e->name));
      m_last = e;
    }
  }
  // Answers for the list last passed to Follow, so Follow has to be called first.
  bool Has(const T *name) const { return m_names.count(Key(name)) != 0; }
  // Appends entry (of a name not yet there) and returns the list's head.
  Entry *Append(Entry *entry) {
    // The caller has made sure with Has that the name is new. With no tail the list was empty and
    // the entry becomes its head; otherwise the head stays the same, which is what lets the next
    // Follow return at once.
    m_names.insert(Key(entry->name));
    if (m_last) m_last->next = entry;
    else m_head = entry;
    m_last = entry;
    return m_head;
  }

 private:
  // A name folded unit by unit; NULL (equal only to NULL) is the empty key.
  static std::basic_string<T> Key(const T *name) {
    if (!name) return {};
    // The leading sign separates an empty name from a missing one: NULL gives an empty key, an
    // empty string gives "=", and "Abc" gives "=abc".
    std::basic_string<T> key(1, T('='));
    key += name;
    bool ascii = true;
    for (size_t i = 1; i < key.size(); ++i) {
      // Where the character type is signed, a unit of 0x80 or above would be negative and would
      // pass for ASCII; the unsigned type prevents that.
      const auto c = static_cast<std::make_unsigned_t<T>>(key[i]);
      if (c >= 0x80) ascii = false;
      else if (c >= 'A' && c <= 'Z') key[i] = static_cast<T>(c - 'A' + 'a');
    }
    // Plain names are already folded by the loop, so the library call is needed only when a unit
    // outside ASCII was seen. It starts after the leading sign.
    if (!ascii) kstr_LowerCase(key.data() + 1);  // ASCII folds as it folds
    return key;
  }
  std::unordered_set<std::basic_string<T>> m_names;
  // Both pointers are borrowed. The entries belong to the pending set or to the state's list.
  Entry *m_head = nullptr, *m_last = nullptr;
};

// The two name sets are separate because they follow different lists: the datums start afresh with
// each spheroid, while the spheroids form one list for the whole file.
struct SpheroidState {
  Pending pending;
  ListNames<Kprj_DatumTableEntry> datumNames;
  ListNames<Kprj_SpheroidTableEntry> spheroidNames;
  Kprj_SpheroidTableEntry *list = nullptr;
  ~SpheroidState() {
    while (list) {
      // The next pointer is read before the entry that holds it is freed.
      Kprj_SpheroidTableEntry *next = list->next;
      kprj_SpheroidTableEntryFreeOne(list);
      list = next;
    }
  }
};

// Gives back an owned text in either case: the given one itself, or a heap copy of the default, so
// a surface can free the field without knowing where it came from. The flag is set on failure and
// not cleared, so one flag can serve several calls in a row.
T *DuplicateOrDefault(T *given, const T *fallback, bool *failed) {
  if (given) return given;
  T *copy = kstr_Duplicate(fallback);
  if (!copy) *failed = true;
  return copy;
}

}  // namespace

extern const Klex_TokenDefs kPrjSpheroidTokenDefs;
const Klex_TokenDefs kPrjSpheroidTokenDefs = {
    H_INTEGER,        H_FLOAT,  H_NAME,
    H_NUMBER,         H_STRING, static_cast<int32_t>(sizeof kSpheroidKeywords / sizeof kSpheroidKeywords[0]),
    kSpheroidKeywords};
extern const Klex_ParserTables kPrjSpheroidTables;

void *KprjSpheroidInit(void *) { return new SpheroidState; }
void KprjSpheroidFinish(void *user) { delete static_cast<SpheroidState *>(user); }

// Uses the same stack convention as the query action. Optional parts arrive as NULL pointers, and
// Take lets NULL through, so the cases below read them without a test.
int KprjSpheroidAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                       Kerr_ErrorReport **report) {
  auto &s = *static_cast<SpheroidState *>(user);
  auto &pending = s.pending;
  Kerr_ErrorReport *r = nullptr;
  // An optional "key = STRING": the text stays pending on the stack.
  auto keepText = [&](Klex_Value &v) { lhs->pointer = pending.Keep(v.text, FreeText); };
  // Sets the kind alone; the case that calls it fills the matching member of the union. The
  // surface is not registered yet, so the caller has to register or free it.
  auto newSurface = [&](int32_t kind) {
    auto *surface = static_cast<Kprj_ShiftSurface *>(kmsc_HeapMalloc(sizeof(Kprj_ShiftSurface)));
    if (surface) surface->kind = kind;
    return surface;
  };
  auto noMemory = [&] { return ActionError(report, nullptr, KTXT_T("Not enough memory")); };
  switch (rule) {
    case kHFileError: {
      // A file rule reduced before the error handed its list over already.
      auto freeAll = [](Kprj_SpheroidTableEntry *l) {
        while (l) {
          Kprj_SpheroidTableEntry *next = l->next;
          kprj_SpheroidTableEntryFreeOne(l);
          l = next;
        }
      };
      freeAll(static_cast<Kprj_SpheroidTableEntry *>(*result));
      freeAll(s.list);
      // Cleared because the state's destructor walks this list again when the parse ends.
      s.list = nullptr;
      *result = nullptr;
      break;
    }
    case kHFile:
      *result = s.list;
      s.list = nullptr;
      break;
    case kSpheroid: {
      Texts texts{top[-7].text};
      // Aliases and datums leave the pending set before the record exists, so the failure branch
      // below has to free both.
      auto *aliases = pending.Take(static_cast<_kstr_StringList *>(top[-6].pointer));
      auto *datums = pending.Take(static_cast<Kprj_DatumTableEntry *>(top[-1].pointer));
      int32_t number = 0;
      Kprj_SpheroidTableEntry *e = nullptr;
      // The record is created only if the number fits. A missing record without a report therefore
      // means a number out of range, and the message below is chosen by that.
      if (ToLong(top[-4].number, &number)) e = kprj_SpheroidTableEntryCreate(&r);
      if (!e) {
        kstr_StringListDelete(aliases, nullptr);
        kprj_DatumEntryFree(&datums);
        return ActionError(
            report, r,
            r ? KTXT_T("Error returned from kprj_SpheroidTableEntryCreate") : KTXT_T("Spheroid number out of range"));
      }
      e->name = texts.Take(0);
      e->number = number;
      e->a = top[-3].number;
      e->b = top[-2].number;
      e->datums = datums;
      e->aliases = aliases;
      // Has to come before Has. Once a spheroid has been appended, the state's list is the head
      // remembered there, so this costs nothing for the later ones.
      s.spheroidNames.Follow(s.list);
      // The first spheroid of a name wins. The later one is dropped without a message, so unlike a
      // repeated datum it does not stop the records from being kept in the cache.
      if (s.spheroidNames.Has(e->name))
        kprj_SpheroidTableEntryFreeOne(e);  // a spheroid of that name came earlier in the file
      else s.list = s.spheroidNames.Append(e);
      break;
    }
    case kAliasesNone: lhs->pointer = nullptr; break;
    case kAliasKeyword:
    case kAliasFirst:
    case kAliasMore: {
      // The alias text is not taken, so it is freed when this case ends, whether or not the append
      // succeeded.
      Texts texts{top[0].text};
      // Only kAliasMore has a list to its left. The other two rules begin a new one, and the
      // append is then given NULL.
      _kstr_StringList *list =
          rule == kAliasMore ? pending.Take(static_cast<_kstr_StringList *>(top[-1].pointer)) : nullptr;
      _kstr_StringList *grown = kstr_StringListAppendUniq(list, texts.Get(0), &r);
      if (r || !grown) {
        // After a failure either the grown list or the old one is freed, not both, because they
        // stand for the same list.
        kstr_StringListDelete(grown ? grown : list, nullptr);
        return ActionError(report, r, KTXT_T("Error returned from kstr_StringListAppendUniq"));
      }
      lhs->pointer = pending.Keep(grown, FreeAliases);
      break;
    }
    case kDatumsNone: lhs->pointer = nullptr; break;
    case kDatumsMore: {
      auto *list = pending.Take(static_cast<Kprj_DatumTableEntry *>(top[-1].pointer));
      auto *datum = pending.Take(static_cast<Kprj_DatumTableEntry *>(top[0].pointer));
      // Called with the list as it is before this datum, which is NULL for the first datum of a
      // spheroid.
      s.datumNames.Follow(list);
      if (s.datumNames.Has(datum->name)) {
        kerr_MessageLog(-1, KTXT_T("%s is not loaded because the datum with same name already exists"), datum->name);
        // Makes the print count differ from the one ParseTable took before the parse, so this
        // reading is not kept and the message appears again the next time the file is read.
        kprj_tablecache::Printed();
        kprj_DatumEntryFree(&datum);
      } else {
        list = s.datumNames.Append(datum);
      }
      // The list was taken out above, so it has to be registered again even when the datum was
      // dropped and the list did not grow.
      lhs->pointer = pending.Keep(list, FreeDatums);
      break;
    }
    case kDatum: {
      Texts texts{top[-2].text};
      // The body rule has already made the record with its type and contents; this rule adds the
      // name and the optional description.
      auto *datum = pending.Take(static_cast<Kprj_DatumTableEntry *>(top[-1].pointer));
      datum->name = texts.Take(0);
      datum->description = pending.Take(static_cast<T *>(top[0].pointer));
      lhs->pointer = pending.Keep(datum, FreeDatums);
      break;
    }
    case kBodyParametric:
    case kBodySeven:
    case kBodyGrid:
    case kBodySurface: {
      Texts texts{rule == kBodyGrid ? top[0].text : nullptr};
      auto *d = static_cast<Kprj_DatumTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_DatumTableEntry)));
      // Nothing has been taken from the pending set yet, which is why returning here is enough; a
      // grid name is freed by Texts.
      if (!d) return noMemory();  // the pending values are freed at the end
      if (rule == kBodyGrid) {
        d->type = KPRJ_DATUM_GRID;
        d->gridname = texts.Take(0);
      } else if (rule == kBodySurface) {
        d->type = KPRJ_DATUM_SURFACE;
        d->surface = pending.Take(static_cast<Kprj_ShiftSurface *>(top[-1].pointer));
        // The optional text before the surface is stored in the surface's name. It stays NULL if
        // the table gives none.
        d->surface->name = pending.Take(static_cast<T *>(top[-3].pointer));
      } else {
        d->type = KPRJ_DATUM_PARAMETRIC;
        // Both remaining rules leave an array of numbers at top[0] and yield the same datum type,
        // so the record does not tell which of the two made it.
        d->params = pending.Take(static_cast<double *>(top[0].pointer));
      }
      lhs->pointer = pending.Keep(d, FreeDatums);
      break;
    }
    case kDescNone:
    case kBaseNone:
    case kResampleNone:
    case kLatNone:
    case kLonNone:
    case kHeightNone:
    case kGridBaseNone:
    case kInterpNone:
    case kNodataNone:
    case kLatTermsNone:
    case kLonTermsNone:
    case kHeightTermsNone:
    // Each optional part that is missing leaves NULL, which the consuming rule stores as it is or
    // replaces with a default.
    case kTermsNone: lhs->pointer = nullptr; break;
    case kDesc:
    case kBase:
    case kResample:
    case kLat:
    case kLon:
    case kHeight:
    case kGridBase:
    case kInterp: keepText(top[0]); break;
    case kNodata: {
      // The value goes into a heap block of its own so that a missing nodata, a NULL pointer, can
      // be told from a nodata of 0.
      auto *value = static_cast<double *>(kmsc_HeapMalloc(sizeof(double)));
      if (!value) return noMemory();
      *value = top[0].number;
      lhs->pointer = pending.Keep(value, FreeText);
      break;
    }
    // The list is the symbol before the last one. Only its pointer moves up the stack; the surface
    // rule takes it out of the pending set.
    case kLatTerms:
    case kLonTerms:
    case kHeightTerms: lhs->pointer = top[-1].pointer; break;  // still pending
    case kTermsMore: {
      auto *list = pending.Take(static_cast<Kprj_MreTableEntry *>(top[-3].pointer));
      auto *term = static_cast<Kprj_MreTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_MreTableEntry)));
      int32_t first = 0, second = 0;
      // The allocation is tested first, so the exponents are converted only when there is a term
      // to hold them. The list was taken out above and has to be freed on each of these failures.
      if (!term || !ToLong(top[-2].number, &first) || !ToLong(top[-1].number, &second)) {
        kmsc_HeapFree(term);
        kprj_MreTableEntryFree(list);
        return term ? ActionError(report, nullptr, KTXT_T("Exponent out of range")) : noMemory();
      }
      term->firstPower = first;
      term->secondPower = second;
      term->coefficient = top[0].number;
      if (list) {
        // Walks to the tail so that the terms keep the order of the file.
        Kprj_MreTableEntry *last = list;
        while (last->next) last = last->next;
        last->next = term;
      } else {
        list = term;
      }
      lhs->pointer = pending.Keep(list, FreeTerms);
      break;
    }
    case kSurfConstant: {
      Kprj_ShiftSurface *surface = newSurface(KPRJ_SURFACE_CONSTANT);
      if (!surface) return noMemory();
      // Seven numbers: 0 to 3 are the extent, 4, 5 and 6 the shifts in latitude, longitude and
      // height. The surface is allocated first, so that a failure there leaves the array pending.
      const double *v = pending.Take(static_cast<double *>(top[0].pointer));
      for (int i = 0; i < 4; ++i) surface->u.constant.extent[i] = v[i];
      surface->u.constant.latShift = v[4];
      surface->u.constant.lonShift = v[5];
      surface->u.constant.heightShift = v[6];
      kmsc_HeapFree(const_cast<double *>(v));
      lhs->pointer = pending.Keep(surface, FreeSurface);
      break;
    }
    case kSurfRegression: {
      Kprj_ShiftSurface *surface = newSurface(KPRJ_SURFACE_REGRESSION);
      if (!surface) return noMemory();
      const double *v = pending.Take(static_cast<double *>(top[-3].pointer));
      for (int i = 0; i < 4; ++i) {
        surface->u.regression.extent[i] = v[i];
        // The eight numbers are two groups of four: v[0] to v[3] give the extent and v[4] to v[7]
        // the normalisation, so v[5] becomes normalisation[1].
        surface->u.regression.normalisation[i] = v[4 + i];
      }
      kmsc_HeapFree(const_cast<double *>(v));
      // Each of the three term lists may be NULL, when the table leaves that part out.
      surface->u.regression.latTable = pending.Take(static_cast<Kprj_MreTableEntry *>(top[-2].pointer));
      surface->u.regression.lonTable = pending.Take(static_cast<Kprj_MreTableEntry *>(top[-1].pointer));
      surface->u.regression.heightTable = pending.Take(static_cast<Kprj_MreTableEntry *>(top[0].pointer));
      lhs->pointer = pending.Keep(surface, FreeSurface);
      break;
    }
    case kSurfRaster: {
      Kprj_ShiftSurface *surface = newSurface(KPRJ_SURFACE_GRID);
      if (!surface) return noMemory();
      auto &g = surface->u.grid;
      bool failed = false;
      g.resample = DuplicateOrDefault(pending.Take(static_cast<T *>(top[-5].pointer)), KTXT_T("bilinear"), &failed);
      g.noData = pending.Take(static_cast<double *>(top[-4].pointer));
      g.latGrid = pending.Take(static_cast<T *>(top[-3].pointer));
      g.lonGrid = pending.Take(static_cast<T *>(top[-2].pointer));
      g.heightGrid = pending.Take(static_cast<T *>(top[-1].pointer));
      g.gridBaseDatum =
          DuplicateOrDefault(pending.Take(static_cast<T *>(top[0].pointer)), KTXT_T("fromdatum"), &failed);
      // Tested once, after the last field is filled. The surface owns every text and value by
      // then, so freeing it releases them together.
      if (failed) {
        kprj_ShiftSurfaceFree(surface, nullptr);
        return noMemory();
      }
      lhs->pointer = pending.Keep(surface, FreeSurface);
      break;
    }
    case kSurfVector: {
      Kprj_ShiftSurface *surface = newSurface(KPRJ_SURFACE_VECTOR);
      if (!surface) return noMemory();
      auto &v = surface->u.vector;
      bool failed = false;
      // A missing interpolation becomes IDW here, so later code sees a method name in either case.
      v.interpolation = DuplicateOrDefault(pending.Take(static_cast<T *>(top[-3].pointer)), KTXT_T("IDW"), &failed);
      v.latFile = pending.Take(static_cast<T *>(top[-2].pointer));
      v.lonFile = pending.Take(static_cast<T *>(top[-1].pointer));
      v.heightFile = pending.Take(static_cast<T *>(top[0].pointer));
      if (failed) {
        kprj_ShiftSurfaceFree(surface, nullptr);
        return noMemory();
      }
      lhs->pointer = pending.Keep(surface, FreeSurface);
      break;
    }
    case kSurfExternal: {
      Texts texts{top[-4].text};
      // Allocated before the pending values are taken, so if this fails they are still registered
      // and the surface name is still with Texts.
      Kprj_ShiftSurface *surface = newSurface(KPRJ_SURFACE_EXTERNAL);
      if (!surface) return noMemory();
      auto &x = surface->u.external;
      bool failed = false;
      x.surfaceName = texts.Take(0);
      x.latDll = pending.Take(static_cast<T *>(top[-3].pointer));
      x.lonDll = pending.Take(static_cast<T *>(top[-2].pointer));
      x.heightDll = pending.Take(static_cast<T *>(top[-1].pointer));
      x.gridBaseDatum =
          DuplicateOrDefault(pending.Take(static_cast<T *>(top[0].pointer)), KTXT_T("fromdatum"), &failed);
      if (failed) {
        kprj_ShiftSurfaceFree(surface, nullptr);
        return noMemory();
      }
      lhs->pointer = pending.Keep(surface, FreeSurface);
      break;
    }
    case kSeven:
    case kEight: {
      const int n = rule == kSeven ? 7 : 8;
      // Room for eight numbers is reserved for both rules, but kSeven fills just the first seven.
      auto *v = static_cast<double *>(kmsc_HeapMalloc(sizeof(double) * 8));
      if (!v) return noMemory();
      // Copies from left to right. For seven numbers the index runs from top[-6] to top[0], for
      // eight from top[-7] to top[0].
      for (int i = 0; i < n; ++i) v[i] = top[i - (n - 1)].number;
      lhs->pointer = pending.Keep(v, FreeText);
      break;
    }
    default:
      // Covers kHInteger and the three unnamed number rules after it. The other rules that arrive
      // here need no action of their own.
      if (rule >= kHInteger && rule < kHInteger + 4) NumberRule(rule - kHInteger, top, lhs);
      break;
  }
  return KLEX_CONTINUE;
}

Kprj_SpheroidTableEntry *kprj_SpheroidTableFileParse(_kfio_FdRec *file, const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot r;
  // The spheroid tables are searched along the datum manager's list, not the projections variable
  // that serves the other two tables.
  _kfio_SearchList *list = DatumManagerGetConfigurationSearchList(r.slot());
  if (r) {
    kfio_FreeSL(list);
    Fail(err, KTXT_T("kprj_SpheroidTableParse"), 1, r.release(), KTXT_T("Error returned from kfio_CreateSLFromEnv"));
    return nullptr;
  }
  // A name with a folder part is opened as given.
  _kfio_SearchList *here = kfio_CreateSLFromString(nullptr, KTXT_T("."), nullptr);
  auto *entries =
      static_cast<Kprj_SpheroidTableEntry *>(ParseTable(&kPrjSpheroidTables, KTXT_T("kprj_SpheroidTableParse"), file,
                                                        name, KTXT_T("spheroid.tab"), list ? list : here, err));
  // ParseTable frees only a list it built itself, so both lists made here are released here, after
  // the parse has finished with them.
  kfio_FreeSL(list);
  kfio_FreeSL(here);
  // Records that came with a report are freed one by one, so the caller does not receive a partial
  // table next to an error.
  if (err && *err) {
    while (entries) {
      Kprj_SpheroidTableEntry *next = entries->next;
      kprj_SpheroidTableEntryFreeOne(entries);
      entries = next;
    }
  }
  return entries;
}
