// The projection library file: the grammar actions of its reader and its
// writer.
//
// The reader acts as the parts of an item are reduced: the item name makes
// a new parameter record, the projection kind sets its type and takes the
// projection's name from the query table, the spheroid and datum names are
// checked against the spheroid tables, the parameter pairs fill a buffer of
// 100 values, and the closing brace makes the item. Every record or text
// the reader holds while a file is read lives in its state, so a bad file
// leaks nothing.
#include "kprj/kprj_lookups.h"
#include "kprj_plb_internal.h"
#include "kprj_report.h"
#include "records/kprj_gridfiles.h"
#include "tables/kprj_startup.h"

#include "kfio_fs.h"
#include "klex.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;
using ktxt::TString;

namespace {

constexpr const T *kWarningSource = KTXT_T("kprj_plbio");
constexpr int32_t kBufferSize = 100;

enum PlbToken : int32_t {
  P_NAME = 258,
  P_STRING,
  P_INTEGER,
  P_FLOAT,
  P_NUMBER,
  P_NAMEKEY,
  P_INTERNAL,
  P_EXTERNAL,
  P_DLL
};

const Klex_Keyword kPlbKeywords[] = {
    {P_NAMEKEY, "name"}, {P_INTERNAL, "internal"}, {P_EXTERNAL, "external"}, {P_DLL, "dll"}};

enum PlbRule {
  kFileError = 1,
  kFile,
  kTitle,
  kItemsNone,
  kItemsMore,
  kItem,
  kItemName,
  kKindInternal,
  kKindExternal,
  kKindDll,
  kNames,
  kPairsNone,
  kPairsMore,
  kPair,
  kUnitsNone,
  kUnits,
  kInteger,
  kFloat,
  kNegInteger,
  kNegFloat
};

// Hashes a text and a view of one alike, so that a lookup by a view makes
// no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::basic_string_view<T> text) const { return std::hash<std::basic_string_view<T>>()(text); }
};

struct PlbState {
  Kprj_InitData *data = nullptr;  // the projection data of the current context
  bool dataFetched = false;
  Kprj_ProjectionLibraryRec *library = nullptr;
  bool handedOver = false;  // the library is the parse's result
  Kprj_ProjectionItem *last = nullptr;
  // The item being read.
  Kprj_ProParameters *parameters = nullptr;
  T *itemName = nullptr;
  T *units = nullptr;
  double buffer[kBufferSize] = {};
  int32_t largest = 0;
  // The warning to give when the item is made: 0 none, 315 or 329.
  int32_t warning = 0;
  TString warnDatum, warnSpheroid, warnCorrected;
  // Datum name -> the name of the first spheroid (in table order) listing
  // it, built from the tables on first need: the tables stay as they are
  // while a file is read, and a library names the same datums many times.
  std::unordered_map<TString, const T *, TextHash, std::equal_to<>> datumOwners;
  bool datumOwnersBuilt = false;
  // Spheroid name -> its table entry (kprj_SpheroidEntryByName), or NULL.
  std::unordered_map<TString, const Kprj_SpheroidTableEntry *, TextHash, std::equal_to<>> entries;
  // Native projection number -> the first query of that number, or NULL.
  std::unordered_map<int32_t, const Kprj_Query *> internalQueries;

  const Kprj_SpheroidTableEntry *Entry(const T *name) {
    auto found = entries.find(std::basic_string_view<T>(name));
    if (found == entries.end()) found = entries.emplace(name, kprj_SpheroidEntryByName(nullptr, name, nullptr)).first;
    return found->second;
  }

  ~PlbState() {
    kprj_ProParametersFree(&parameters);
    kmsc_HeapFree(itemName);
    kmsc_HeapFree(units);
    if (!handedOver) kprj_ProjectionLibraryFree(library);
  }
  Kprj_InitData *Data() {
    if (!dataFetched) {
      data = kprj_startup::Lenient(nullptr, false);
      dataFetched = true;
    }
    return data;
  }
};

// A report for a failed action, naming the file and line being read.
int ActionError(Kerr_ErrorReport **report, Kerr_ErrorReport *cause, const T *format, ...) {
  const T *file = nullptr;
  int32_t line = 0;
  klex_GetSourceInfo(&file, &line, nullptr);
  va_list args;
  va_start(args, format);
  T *message = kstr_Vsprintf(nullptr, format, nullptr, args);
  va_end(args);
  *report =
      kerr_CreateErrorReport(KTXT_T("klex_Parse"), 3, 2, cause, KTXT_T("%s(%d): %s"), file ? file : KTXT_T("<text>"),
                             static_cast<int>(line), message ? message : KTXT_T("Not enough memory"));
  kmsc_HeapFree(message);
  if (!*report) kerr_DeleteErrorReportEx(&cause);
  return KLEX_ERROR;
}

bool ToLong(double v, int32_t *out) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = static_cast<int32_t>(std::trunc(v));
  return true;
}

bool Empty(const T *text) { return !text || !*text; }
bool Same(const T *a, const T *b) { return a && b && ktxt_Text_strcmp(a, b) == 0; }
const T *Or(const T *text) { return text ? text : KTXT_T(""); }

void Warn(int32_t number, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(kWarningSource, number, 1, nullptr, format, args);
  va_end(args);
  if (!r) return;
  kerr_PrintErrorReport(r, KERR_REPORT_ALL, nullptr);
  kprj_plb::Printed(r);
}

// Prints the report held and hands it on (see kprj_plb::Printed).
void Print(Slot &r) {
  if (!r) return;
  Kerr_ErrorReport *report = r.release();
  kerr_PrintErrorReport(report, KERR_REPORT_ALL, nullptr);
  kprj_plb::Printed(report);
}

// Sets proName to the name of the first query of the same kind and number
// or program name (left empty when none matches).
void NameFromQueries(PlbState &s, Kprj_ProParameters *p) {
  const Kprj_Query *q = nullptr;
  if (p->proType == KPRJ_INTERNAL) {
    // A library names few projection numbers many times.
    auto found = s.internalQueries.find(p->proNumber);
    if (found == s.internalQueries.end()) {
      Kprj_InitData *data = s.Data();
      for (q = data ? data->queryTable : nullptr; q; q = q->next)
        if (q->type == KPRJ_INTERNAL && q->u.number == p->proNumber) break;
      found = s.internalQueries.emplace(p->proNumber, q).first;
    }
    q = found->second;
  } else {
    Kprj_InitData *data = s.Data();
    for (q = data ? data->queryTable : nullptr; q; q = q->next)
      if (q->type == KPRJ_EXTERNAL && Same(q->u.program, p->proExeName.data)) break;
  }
  if (q) kprj_CharStrCreate(q->name, &p->proName, nullptr);
}

// The name of the first spheroid whose datums include this one (compared
// exactly), as kprj_GetSpheroidNameByDatumName finds it; NULL when none
// does or the tables are missing.
const T *DatumOwner(PlbState &s, const T *datumName) {
  if (!s.datumOwnersBuilt) {
    s.datumOwnersBuilt = true;
    Kprj_InitData *data = s.Data();
    for (const Kprj_SpheroidTableEntry *e = data ? data->spheroidTable : nullptr; e; e = e->next)
      for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next)
        if (d->name) s.datumOwners.emplace(d->name, e->name);
  }
  const auto found = s.datumOwners.find(std::basic_string_view<T>(datumName));
  return found == s.datumOwners.end() ? nullptr : found->second;
}

// kprj_DatumByName with the spheroid entries the read has looked up.
void DatumByName(PlbState &s, const T *spheroidName, const T *datumName, Kprj_Datum *datum, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (kprj_plb::DatumToLookUp(spheroidName, datumName, datum))
    kprj_plb::DatumFromEntry(s.Entry(spheroidName), datumName, datum, err);
}

// The spheroid and datum of the item from their names.
void SpheroidAndDatum(PlbState &s, const T *spheroidName, const T *datumName) {
  Kprj_ProParameters *p = s.parameters;
  s.warning = 0;
  s.warnDatum.clear();
  s.warnSpheroid.clear();
  s.warnCorrected.clear();
  if (Empty(spheroidName)) return;
  TString inUse = spheroidName;
  if (!Empty(datumName)) {
    const T *owner = DatumOwner(s, datumName);
    if (owner && !Same(owner, spheroidName)) {
      // A spheroid named by one of its aliases keeps its datum.
      const Kprj_SpheroidTableEntry *given = s.Entry(spheroidName);
      if (!(given && Same(given->name, owner))) {
        inUse = owner;
        s.warning = 315;
        s.warnDatum = datumName;
        s.warnSpheroid = spheroidName;
        s.warnCorrected = owner;
      }
    }
  }
  Kprj_Spheroid *spheroid = p->proSpheroid;
  Slot r;
  if (const Kprj_SpheroidTableEntry *entry = s.Entry(inUse.c_str()))
    kprj_plb::SpheroidFromEntry(entry, spheroid, r.slot());
  else kprj_SpheroidByName(nullptr, inUse.c_str(), spheroid, r.slot());  // its report says why
  if (r) {
    Print(r);
    // The name stays with the item, so that writing it back keeps it.
    if (Empty(spheroid->sphereName.data)) kprj_CharStrCreate(inUse.c_str(), &spheroid->sphereName, nullptr);
  }
  if (!spheroid->datum) kprj_DatumInit(&spheroid->datum);
  if (!spheroid->datum) return;
  if (Empty(datumName)) {
    const T *own = Empty(spheroid->sphereName.data) ? inUse.c_str() : spheroid->sphereName.data;
    DatumByName(s, own, own, spheroid->datum, r.slot());
  } else {
    DatumByName(s, inUse.c_str(), datumName, spheroid->datum, r.slot());
  }
  Print(r);
  const T *result = spheroid->datum->datumname.data;
  if (!Empty(datumName) && !kstr_Eqic(datumName, KTXT_T("Undefined")) && result &&
      kstr_Eqic(result, KTXT_T("Undefined"))) {
    s.warning = 329;
    s.warnDatum = datumName;
    s.warnSpheroid = spheroidName;
    s.warnCorrected.clear();
  }
  if (p->proName.data && kstr_Eqic(p->proName.data, KTXT_T("State Plane"))) {
    s.buffer[0] = Same(result, KTXT_T("HARN")) ? 3.0 : Same(result, KTXT_T("NAD83")) ? 2.0 : 1.0;
  }
}

void GiveWarning(const PlbState &s) {
  const T *title = s.library ? Or(s.library->title) : KTXT_T("");
  if (s.warning == 315)
    Warn(315, KTXT_T("%s(%s): Datum (%s) does not use specified spheroid (%s). Spheroid has been corrected to \"%s\"."),
         Or(s.itemName), title, s.warnDatum.c_str(), s.warnSpheroid.c_str(), s.warnCorrected.c_str());
  else if (s.warning == 329)
    Warn(329,
         KTXT_T("%s(%s): Datum (%s) undefined! Either the incorrect spheroid (%s) has been specified or this datum "
                "definition is not available. Using \"Undefined\" so this coordinate reference system definition may "
                "not function as expected."),
         Or(s.itemName), title, s.warnDatum.c_str(), s.warnSpheroid.c_str());
}

}  // namespace

extern const Klex_TokenDefs kPrjPlbTokenDefs;
const Klex_TokenDefs kPrjPlbTokenDefs = {
    P_INTEGER,   P_FLOAT,  P_NAME,
    P_NUMBER,    P_STRING, static_cast<int32_t>(sizeof kPlbKeywords / sizeof kPlbKeywords[0]),
    kPlbKeywords};
extern const Klex_ParserTables kPrjPlbTables;

void *KprjPlbInit(void *) { return new PlbState; }
void KprjPlbFinish(void *user) { delete static_cast<PlbState *>(user); }

int KprjPlbAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                  Kerr_ErrorReport **report) {
  auto &s = *static_cast<PlbState *>(user);
  Slot r;
  switch (rule) {
    case kFileError:
      // The parser may have reduced the whole file before it met the error.
      kprj_ProjectionLibraryFree(s.library);
      s.library = nullptr;
      s.last = nullptr;
      s.handedOver = false;
      *result = nullptr;
      break;
    case kFile:
      *result = s.library;
      s.handedOver = true;
      break;
    case kTitle: {
      T *title = top[0].text;
      s.library = kprj_ProjectionLibraryCreate(r.slot());
      if (!s.library) {
        kmsc_HeapFree(title);
        return ActionError(report, r.release(), KTXT_T("Error returned from kprj_ProjectionLibraryCreate"));
      }
      kmsc_HeapFree(s.library->title);
      s.library->title = title;
      kprj_plb::Titled(title);
      break;
    }
    case kItemName: {
      kmsc_HeapFree(s.itemName);
      s.itemName = top[0].text;
      kprj_ProParametersFree(&s.parameters);
      s.parameters = kprj_ProParametersCreate(r.slot());
      if (!s.parameters)
        return ActionError(report, r.release(), KTXT_T("Error returned from kprj_ProParametersCreate"));
      std::fill(std::begin(s.buffer), std::end(s.buffer), 0.0);
      s.largest = 0;
      s.warning = 0;
      break;
    }
    case kKindInternal: {
      int32_t number = 0;
      if (!ToLong(top[0].number, &number))
        return ActionError(report, nullptr, KTXT_T("Projection number out of range"));
      s.parameters->proType = KPRJ_INTERNAL;
      s.parameters->proNumber = number;
      NameFromQueries(s, s.parameters);
      break;
    }
    case kKindExternal:
    case kKindDll: {
      T *program = top[0].text;
      s.parameters->proType = KPRJ_EXTERNAL;
      kprj_CharStrCreate(program, &s.parameters->proExeName, r.slot());
      kmsc_HeapFree(program);
      if (r) return ActionError(report, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
      NameFromQueries(s, s.parameters);
      break;
    }
    case kNames: {
      T *spheroid = top[-1].text, *datum = top[0].text;
      SpheroidAndDatum(s, spheroid, datum);
      kmsc_HeapFree(spheroid);
      kmsc_HeapFree(datum);
      break;
    }
    case kPair: {
      int32_t index = 0;
      if (!ToLong(top[-2].number, &index) || index >= kBufferSize)
        return ActionError(report, nullptr, KTXT_T("Parameter index %.0f out of range (0 to %d)"), top[-2].number,
                           static_cast<int>(kBufferSize - 1));
      s.buffer[index] = top[0].number;
      s.largest = std::max(s.largest, index);
      break;
    }
    case kUnitsNone: lhs->pointer = nullptr; break;
    case kUnits:
      kmsc_HeapFree(s.units);
      s.units = top[0].text;
      lhs->pointer = nullptr;
      break;
    case kItem: {
      int32_t zone = 0;
      if (!ToLong(top[-3].number, &zone)) return ActionError(report, nullptr, KTXT_T("Zone out of range"));
      Kprj_ProParameters *p = s.parameters;
      if (!p || !s.library) return ActionError(report, nullptr, KTXT_T("Item outside a library"));
      p->proZone = zone;
      kprj_DblArrayCreate(s.largest + 1, &p->proParams, r.slot());
      if (r || p->proParams.count != s.largest + 1)
        return ActionError(report, r.release(), KTXT_T("Error returned from kprj_DblArrayCreate"));
      for (int32_t i = 0; i <= s.largest; ++i) p->proParams.data[i] = s.buffer[i];
      GiveWarning(s);
      s.warning = 0;
      s.parameters = nullptr;  // the item owns them from here on, or frees them
      Kprj_ProjectionItem *item =
          kprj_ProjectionItemCreateWithUnitsAndCategory(s.itemName, s.itemName, p, s.units, s.library->title);
      kmsc_HeapFree(s.units);
      s.units = nullptr;
      if (!item) return ActionError(report, nullptr, KTXT_T("Error allocating ProjectionItem"));
      kprj_plb::FixUpDatum(item->parameters);
      if (s.last) s.last->next = item;
      else s.library->items = item;
      s.last = item;
      kprj_plb::Made(item);
      break;
    }
    case kInteger:
    case kFloat: lhs->number = top[0].number; break;
    case kNegInteger:
    case kNegFloat: lhs->number = -top[0].number; break;
    default: break;
  }
  return KLEX_CONTINUE;
}

namespace {

// The file a library name reads: taken from the current folder when it has
// no folder, never from a search list. NULL with the report of a missing
// library (the scanner would read a file it cannot open as an empty one).
T *FoundLibrary(const T *fileName, _kfio_SearchList *here, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kprj_ProjectionLibraryRead");
  T *found = kfio_Which(here, fileName, nullptr);
  if (found && kfio_IsDirectory(found, nullptr) != 1) return found;
  kmsc_HeapFree(found);
  Slot missing;
  Fail(missing.slot(), KTXT_T("klex_Parse"), 4, nullptr, KTXT_T("Unable to find %s"), fileName);
  Fail(err, fn, 2, missing.release(), KTXT_T("Error returned from klex_Parse"));
  return nullptr;
}

struct SearchList {
  _kfio_SearchList *list = kfio_CreateSLFromString(nullptr, KTXT_T("."), nullptr);
  SearchList() = default;
  SearchList(const SearchList &) = delete;
  SearchList &operator=(const SearchList &) = delete;
  ~SearchList() { kfio_FreeSL(list); }
};

// Parses the file into a new library and keeps the reading under the key
// when reusable (into *kept when given); NULL with the parser's report.
Kprj_ProjectionLibraryRec *Parse(const T *fileName, _kfio_SearchList *here, kprj_plb::ReadKey *key,
                                 Kerr_ErrorReport **err, std::shared_ptr<const kprj_plb::Reading> *kept = nullptr) {
  kprj_plb::ReadRecord record(key);
  Slot r;
  auto *library = static_cast<Kprj_ProjectionLibraryRec *>(
      klex_Parse(&kPrjPlbTables, nullptr, klex_ScannerGet(), KLEX_SOURCE_FILE, fileName, here, nullptr, r.slot()));
  if (r || !library) {
    kprj_ProjectionLibraryFree(library);
    if (!r) Fail(r.slot(), KTXT_T("klex_Parse"), 5, nullptr, KTXT_T("%s holds no projection library"), fileName);
    Fail(err, KTXT_T("kprj_ProjectionLibraryRead"), 2, r.release(), KTXT_T("Error returned from klex_Parse"));
    return nullptr;
  }
  if (key) {
    std::shared_ptr<const kprj_plb::Reading> reading = kprj_plb::Keep(std::move(*key), record);
    if (kept) *kept = std::move(reading);
  }
  return library;
}

}  // namespace

namespace kprj_plb {

bool Named(Kprj_ProjectionLibraryRec *library, const T *fileName) {
  T *name = kstr_Duplicate(fileName);
  if (!name) return false;
  kmsc_HeapFree(library->fileName);
  library->fileName = name;
  return true;
}

std::shared_ptr<const Kprj_ProjectionLibraryRec> ReadShared(const T *fileName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (fileName) {
    SearchList here;
    T *found = FoundLibrary(fileName, here.list, err);
    if (!found) return nullptr;
    ReadKey key;
    const bool reusable = ReadKeyOf(found, key);
    kmsc_HeapFree(found);
    if (reusable)
      if (auto shared = ReuseShared(key, fileName)) return shared;
    // No earlier read serves: the library parsed is the shared record of
    // the reading kept for the next readers (one of this reader's own when
    // the reading is not kept).
    std::shared_ptr<const Reading> kept;
    Kprj_ProjectionLibraryRec *library = Parse(fileName, here.list, reusable ? &key : nullptr, err, &kept);
    if (library && !Named(library, fileName)) {
      kprj_ProjectionLibraryFree(library);
      library = nullptr;
      Fail(err, KTXT_T("kprj_ProjectionLibraryRead"), 3, nullptr, KTXT_T("Not enough memory"));
    }
    if (!library) return nullptr;
    return kept ? Share(*kept, library) : Owned(library);
  }
  Fail(err, KTXT_T("kprj_ProjectionLibraryRead"), 1, nullptr, KTXT_T("Invalid argument"));
  return nullptr;
}

}  // namespace kprj_plb

extern "C" Kprj_ProjectionLibraryRec *kprj_ProjectionLibraryRead(const T *fileName, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kprj_ProjectionLibraryRead");
  if (err) *err = nullptr;
  if (!fileName) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid argument")), nullptr;
  SearchList here;
  T *found = FoundLibrary(fileName, here.list, err);
  if (!found) return nullptr;
  // The same bytes read with the same tables give the same library: an
  // earlier reading is copied instead of parsing again.
  kprj_plb::ReadKey key;
  const bool reusable = kprj_plb::ReadKeyOf(found, key);
  kmsc_HeapFree(found);
  Kprj_ProjectionLibraryRec *library = reusable ? kprj_plb::Reuse(key) : nullptr;
  if (!library) library = Parse(fileName, here.list, reusable ? &key : nullptr, err);
  if (!library) return nullptr;
  if (!kprj_plb::Named(library, fileName)) {
    kprj_ProjectionLibraryFree(library);
    return Fail(err, fn, 3, nullptr, KTXT_T("Not enough memory")), nullptr;
  }
  return library;
}

// ---- Writing ----

namespace {

// A quoted name: a backslash goes before a double quote or a backslash,
// and a line end is written as backslash-n, so the reader gets the name back.
void Quoted(std::string &out, const T *text) {
  const std::string bytes = text ? ktxt::narrow(TString(text)) : std::string();
  out += '"';
  for (char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

// printf's "%23.16E", independent of the locale.
std::string Scientific(double value) {
  char digits[64];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 16);
  std::string text = ec == std::errc() ? std::string(digits, end) : std::string("NAN");
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text.size() < 23) text.insert(0, 23 - text.size(), ' ');
  return text;
}

// The parameter part of an item's line: the values the query describes,
// each " <index>:<value>"; the first starts a new line, and a value that
// would carry its line past 80 characters starts the next one.
class ParameterWriter {
 public:
  ParameterWriter(std::string &out, const Kprj_DblArray &values) : m_out(out), m_values(values) {}
  bool Entries(const Kprj_QueryEntry *entry) {
    for (; entry; entry = entry->next) {
      switch (entry->type) {
        case KPRJ_QUERY_NUMBER:
        case KPRJ_QUERY_ANGLE:
        case KPRJ_QUERY_DISTANCE:
        case KPRJ_QUERY_NADCODE:
        case KPRJ_QUERY_INTEGER:
          if (!One(entry->index)) return false;
          break;
        case KPRJ_QUERY_CONDITION: {
          if (!One(entry->index)) return false;
          if (!Has(entry->index)) break;
          const double taken = std::trunc(m_values.data[entry->index]);
          for (const Kprj_CondQueryEntry *c = entry->conditions; c; c = c->next) {
            if (c->value != taken) continue;
            if (!Entries(c->entries)) return false;
            break;
          }
          break;
        }
        default: break;  // spheroid and zone entries are not parameters
      }
    }
    return true;
  }
  // Without a query that describes the projection: every value the reader
  // would not give back by itself, that is each one that is not 0 and the
  // last one (which sets the array's length on reading); the reader's array
  // of one 0 writes nothing.
  bool Held() {
    const int32_t count = m_values.data ? m_values.count : 0;
    for (int32_t i = 0; i < count; ++i) {
      const double v = m_values.data[i];
      if ((v != 0.0 || std::signbit(v) || (i == count - 1 && i > 0)) && !One(i)) return false;
    }
    return true;
  }
  int32_t badIndex = 0;

 private:
  bool Has(int32_t index) const { return index >= 0 && index < m_values.count && m_values.data; }
  // A value the item does not hold is not written (reading gives it as 0).
  bool One(int32_t index) {
    if (!Has(index)) return true;
    if (index >= kBufferSize) {
      badIndex = index;
      return false;
    }
    char head[16];
    std::snprintf(head, sizeof head, " %2d:", static_cast<int>(index));
    const std::string text = head + Scientific(m_values.data[index]);
    if (m_first || m_line + text.size() > 80) {
      m_out += '\n';
      m_line = 0;
      m_first = false;
    }
    m_out += text;
    m_line += text.size();
    return true;
  }
  std::string &m_out;
  const Kprj_DblArray &m_values;
  bool m_first = true;
  size_t m_line = 0;
};

const Kprj_Query *QueryNamed(const T *name) {
  if (Empty(name)) return nullptr;
  Kprj_InitData *data = kprj_startup::Lenient(nullptr, false);
  for (const Kprj_Query *q = data ? data->queryTable : nullptr; q; q = q->next)
    if (Same(q->name, name)) return q;
  return nullptr;
}

// The item's text; false with badIndex set for an index the reader refuses.
bool ItemText(const Kprj_ProjectionItem *item, std::string &out, int32_t &badIndex) {
  const Kprj_ProParameters *p = item->parameters;
  Quoted(out, item->name);
  out += " {\n ";
  if (p->proType == KPRJ_INTERNAL) {
    out += "INTERNAL " + std::to_string(p->proNumber);
  } else {
    out += "EXTERNAL ";
    Quoted(out, p->proExeName.data);
  }
  const Kprj_Spheroid *spheroid = p->proSpheroid;
  const bool hasSpheroid = spheroid && !Empty(spheroid->sphereName.data);
  out += ' ';
  Quoted(out, hasSpheroid ? spheroid->sphereName.data : nullptr);
  out += ' ';
  Quoted(out, hasSpheroid && spheroid->datum ? spheroid->datum->datumname.data : nullptr);
  out += ' ' + std::to_string(p->proZone);
  // An item whose projection has no query keeps its values all the same,
  // so that a write and read gives back the record it held.
  const Kprj_Query *query = QueryNamed(p->proName.data);
  ParameterWriter writer(out, p->proParams);
  if (!(query ? writer.Entries(query->parameters) : writer.Held())) {
    badIndex = writer.badIndex;
    return false;
  }
  if (item->units) {
    out += ' ';
    Quoted(out, item->units);
  }
  out += "\n}\n";
  return true;
}

bool WriteBytes(_kfio_FdRec *file, const std::string &bytes, Kerr_ErrorReport **err) {
  if (bytes.size() > 0x7fffffffu) return false;
  const int32_t n = static_cast<int32_t>(bytes.size());
  const int32_t written = kfio_WriteSeq(file, bytes.data(), n, err);
  return written == n && !(err && *err);
}

}  // namespace

extern "C" int32_t kprj_ProjectionItemWrite(const Kprj_ProjectionItem *item, _kfio_FdRec *file,
                                            Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kprj_ProjectionItemWrite");
  if (err) *err = nullptr;
  if (!item || !item->parameters) return Fail(err, fn, 1455, nullptr, KTXT_T("Invalid input ProjectionItem")), 0;
  std::string text;
  int32_t badIndex = 0;
  if (!ItemText(item, text, badIndex))
    return Fail(err, fn, 1458, nullptr, KTXT_T("Parameter index %d out of range (0 to %d)"), static_cast<int>(badIndex),
                static_cast<int>(kBufferSize - 1)),
           0;
  Slot r;
  if (!file || !WriteBytes(file, text, r.slot()))
    return Fail(err, fn, 1460, r.release(), KTXT_T("Failed to write the item")), 0;
  return 1;
}

extern "C" int32_t kprj_ProjectionLibraryWrite(const Kprj_ProjectionLibraryRec *library, const T *fileName,
                                               Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kprj_ProjectionLibraryWrite");
  if (err) *err = nullptr;
  if (!library || Empty(fileName)) return Fail(err, fn, 964, nullptr, KTXT_T("Invalid argument")), 0;
  // Written beside the file, then renamed into place: a failure leaves the
  // previous file as it was.
  TString tempName = TString(fileName) + KTXT_T(".XXXXXX");
  T *temp = kfio_MakeTemp(tempName.data());
  Slot r;
  _kfio_FdRec *file = temp ? kfio_Open(temp, KTXT_T("w"), r.slot()) : nullptr;
  if (!file) return Fail(err, fn, 968, r.release(), KTXT_T("kfio_Open failed; Failed to open %s"), fileName), 0;
  auto failed = [&](int32_t number, const T *message) {
    kfio_Funlink(temp);
    return Fail(err, fn, number, r.release(), message, fileName), 0;
  };
  std::string head = "NAME ";
  Quoted(head, library->title);
  head += '\n';
  if (!WriteBytes(file, head, r.slot())) {
    kprj_report::CloseQuietly(file);
    return failed(982, KTXT_T("kprj_ProjectionItemWrite failed"));
  }
  for (const Kprj_ProjectionItem *item = library->items; item; item = item->next) {
    if (!kprj_ProjectionItemWrite(item, file, r.slot())) {
      kprj_report::CloseQuietly(file);
      return failed(982, KTXT_T("kprj_ProjectionItemWrite failed"));
    }
  }
  if (kfio_Close(file, r.slot()) != 0 || r) return failed(991, KTXT_T("kfio_Close failed"));
  kfio_FileNameChange(temp, fileName, 1, r.slot());
  if (r) return failed(997, KTXT_T("Failed to replace %s"));
  return 1;
}
