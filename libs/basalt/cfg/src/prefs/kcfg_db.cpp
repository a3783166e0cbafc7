// The configuration database: the method table and its facades, the
// default implementation's initialisation (device classes from the device
// folders, configuration files level by level), levels, queries and the
// preference functions over device classes.
//
// Queries walk classes by index, each class's database along its next
// links and each category's parameters. A row key joins the selected
// fields with a separator that names cannot hold, so that two different
// rows never share a key.
#include "kcfg.h"
#include "kcfg_internal.h"
#include "kpmg_internal.h"
#include "kpmg_lang.h"

#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <filesystem>

using namespace kcfg_internal;
using kpmg_internal::ClearSlot;

namespace {

// Scope guard: the destructor leaves the section on each return path, which the facades depend on
// because they return early from many places. Guards nest on one thread, since LazyInit holds one
// while the default init method opens another, so the enter and exit calls have to tolerate
// nesting.
struct Section {
  Section() { kthr_ThreadUnsafeCodeEnter(); }
  ~Section() { kthr_ThreadUnsafeCodeExit(); }
};

#if BASALT_TEXT_WIDE
// Takes both spellings of a variable name and keeps the one for the build's text width, so a wide
// and a narrow build read different environment variables. The arguments must be string literals,
// because KTXT_T is applied to them directly.
#define CFG_VAR(wide, narrow) KTXT_T(wide)
#else
#define CFG_VAR(wide, narrow) KTXT_T(narrow)
#endif

void DefaultDatabaseInitialize(Kerr_ErrorReport **err);
_kstr_StringList *DefaultQueryCreateAndExecute(const Ktxt_TChar *, const Ktxt_TChar *, const Ktxt_TChar *,
                                               const Ktxt_TChar *, int32_t, Kerr_ErrorReport **);
Kcfg_DeviceClass *DefaultGetClass(const Ktxt_TChar *name);
_kstr_StringList *DefaultGetDatabaseDirectories(Kcfg_DeviceClass *, int32_t *, Kerr_ErrorReport **);
_kstr_StringList *DefaultGetDatabases(Kcfg_DeviceClass *, int32_t *, Kerr_ErrorReport **);
void DefaultSetDatabaseLevel(Kcfg_DeviceClass *, const Ktxt_TChar *, const Ktxt_TChar *, Kerr_ErrorReport **);
void DefaultPreferenceGet(Kpmg_Preference **record, Kerr_ErrorReport **err);
void DefaultPreferencePut(Kpmg_Preference *record, Kerr_ErrorReport **err);

// The table the facades call through, filled by position, so the entries have to stay in the
// member order of Kcfg_ImplementationMethods. kcfg_ImplementationMethodsSetVaPtr can replace the
// function entries until the init has succeeded. A null function entry makes its facade do nothing
// or return an empty result without a report.
Kcfg_ImplementationMethods g_methods = {0,
                                        1,
                                        0,
                                        DefaultDatabaseInitialize,
                                        DefaultQueryCreateAndExecute,
                                        DefaultGetClass,
                                        DefaultGetDatabaseDirectories,
                                        DefaultGetDatabases,
                                        DefaultSetDatabaseLevel,
                                        kcfg_internal::DefaultInstallChangeImmediate,
                                        DefaultPreferenceGet,
                                        DefaultPreferencePut,
                                        kcfg_internal::DefaultWriteCategory};

// Cuts at semicolons and keeps empty pieces: "a;;b" gives "a", "" and "b", and an empty text gives
// one empty piece. The result therefore holds at least one entry, which keeps the level arithmetic
// away from a zero count.
std::vector<TString> Split(const TString &text) {
  std::vector<TString> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(static_cast<Ktxt_TChar>(';'), start);
    out.push_back(text.substr(start, end == TString::npos ? TString::npos : end - start));
    if (end == TString::npos) return out;
    start = end + 1;
  }
}

// The value from kstr_GetEnv is a heap copy that is freed here after being taken over into a
// TString. The fallback applies when the call returns null; a non-null but empty value stays
// empty.
TString EnvOr(const Ktxt_TChar *variable, const Ktxt_TChar *fallback) {
  Ktxt_TChar *v = kstr_GetEnv(variable);
  TString out = v ? TString(v) : (fallback ? TString(fallback) : TString());
  kmsc_HeapFree(v);
  return out;
}

// Works in a fixed order: read the search paths, create the classes and load their templates, then
// read the configuration files and rebuild. Loading needs the classes and the level count in
// place. Failures on the way are printed and skipped rather than put in err, so LazyInit sees this
// method succeed even when one device folder could not be loaded.
void DefaultDatabaseInitialize(Kerr_ErrorReport **err) {
  ClearSlot(err);
  Section section;
  Database &db = Db();
  if (db.built) return;
#if BASALT_TEXT_WIDE
  const Ktxt_TChar *home = KTXT_T("$TLX_HOME/devices");
#else
  const Ktxt_TChar *home = KTXT_T("$VISTERA_HOME/devices");
#endif
  std::vector<std::string> deviceFolders;
  // The device folders are expanded and their empty entries dropped, because they serve just this
  // scan and have no index that must stay stable.
  for (const TString &entry : Split(EnvOr(CFG_VAR("TLX_DEVICES_PATH", "OSTRA_DEVICES_PATH"), home))) {
    if (entry.empty()) continue;
    const std::string folder = ExpandedDirectory(entry);
    if (!folder.empty()) deviceFolders.push_back(folder);
  }
  // These entries stay unexpanded and empty ones are kept, because the position of an entry is
  // part of the level number. DefaultSetDatabaseLevel also compares a caller's directory with this
  // exact text.
  db.directories = Split(EnvOr(CFG_VAR("TLX_CFG_PATH", "OSTRA_CFG_PATH"), home));
  Ktxt_TChar *names = kstr_GetEnv(CFG_VAR("TLX_CFG_DATABASES", "OSTRA_CFG_DATABASES"));
  // Without the variable there is one database with an empty name, so a class has the single file
  // "name.cfg" in a directory and the divisor in the level arithmetic is 1.
  db.names = names ? Split(names) : std::vector<TString>{TString()};
  kmsc_HeapFree(names);
  // Set before the loading below, so that calls coming back during it, such as DefaultGetClass,
  // find the database marked as built and do not start over.
  db.built = true;
  for (const std::string &folder : deviceFolders) {
    std::vector<std::string> entries;
    std::error_code ec;
    // The error-code overloads turn a missing or unreadable folder into an empty listing instead
    // of an exception, so the remaining folders are still scanned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) entries.push_back(it->path().filename().string());
    // A directory iterator gives no defined order. Sorting fixes the order in which new classes
    // are appended to db.classes, and queries walk the classes by that index.
    std::sort(entries.begin(), entries.end());
    for (const std::string &entry : entries) {
      const TString name = kpmg_lang::FromUtf8(entry);
      // A device name found in two folders shares one class: the second folder finds the existing
      // class and loads its templates into the same list.
      Kcfg_DeviceClass *c = FindClass(name.c_str());
      if (!c) {
        // Just name, changeLists and level are assigned below. The template and device lists and
        // the change list slots are read later without having been set here, so this relies on
        // kmsc_HeapMalloc returning zeroed memory.
        c = static_cast<Kcfg_DeviceClass *>(kmsc_HeapMalloc(sizeof(Kcfg_DeviceClass)));
        // The count is final here, since directories and names were both stored before this loop.
        // With 2 directories and 3 names the class gets 6 slots, for levels 0 to 5.
        const int32_t levels = LevelCount();
        if (c) {
          c->name = kstr_Duplicate(name.c_str());
          // One list pointer per level (the lists are made on first use).
          c->changeLists = static_cast<Kcfg_ChangeList **>(
              kmsc_HeapMalloc(sizeof(Kcfg_ChangeList *) *  // NOLINT(bugprone-sizeof-expression): an array of pointers
                              static_cast<size_t>(levels > 0 ? levels : 1)));
          // A negative level means that no database has been selected yet; the directory and
          // database lists then report index 0.
          c->level = -1;
        }
        // One test covers the three allocations. What was obtained is released, the message is
        // printed, and the scan goes on with the next device, so running out of memory costs one
        // class and not the whole init.
        if (!c || !c->name || !c->changeLists) {
          if (c) {
            kmsc_HeapFree(c->name);
            kmsc_HeapFree(c->changeLists);
            kmsc_HeapFree(c);
          }
          PrintAndFree(Make(KTXT_T("DefaultDatabaseInitialize"), 5, 2, nullptr, KTXT_T("No memory")));
          continue;
        }
        db.classes.push_back(c);
      }
      std::string subFolder = folder;
      subFolder += '/';
      subFolder += entry;
      const TString sub = kpmg_lang::FromUtf8(subFolder);
      // A fresh report for each folder, printed at once, so a template folder that fails to load
      // does not stop the others.
      Kerr_ErrorReport *load = nullptr;
      kpmg_LoadPDFs(sub.c_str(), &c->templates, nullptr, &load);
      PrintAndFree(load);
    }
  }
  // Runs after the last class has been created, so that files can be matched to classes from
  // whichever device folder they came.
  for (size_t d = 0; d < db.directories.size(); ++d) LoadConfigFiles(d);
  Kerr_ErrorReport *rebuild = nullptr;
  // Levels count from 0, so the last one is LevelCount() - 1; with 2 directories and 3 names that
  // is level 5.
  RebuildAllDatabases(LevelCount() - 1, &rebuild);
  if (rebuild)
    PrintAndFree(Make(KTXT_T("DefaultDatabaseInitialize"), 7, 0, rebuild, KTXT_T("RebuildAllDatabases failed")),
                 rebuild);
}

// The built test avoids a second LazyInit once the paths are read, including for calls made while
// the init is still loading files. An unknown name gives null without a message. The class stays
// the property of the database and must not be freed by the caller.
Kcfg_DeviceClass *DefaultGetClass(const Ktxt_TChar *name) {
  if (!Db().built) {
    Kerr_ErrorReport *init = nullptr;
    if (!LazyInit(&init)) {
      PrintAndFree(Make(KTXT_T("kcfg_GetClass"), 10, 0, init, KTXT_T("kcfg_Init fail")), init);
      return nullptr;
    }
  }
  return FindClass(name);
}

// Returns a new list that the caller owns, and sets index to the position of the class's current
// directory in it.
_kstr_StringList *DefaultGetDatabaseDirectories(Kcfg_DeviceClass *c, int32_t *index, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!c || !index) {
    Give(err, Make(KTXT_T("kcfg_GetDatabaseDirectories"), 20, 2, nullptr, KTXT_T("Bad parms.")));
    return nullptr;
  }
  _kstr_StringList *list = kstr_StringListCreate(0, nullptr);
  for (const TString &d : Db().directories) list = kstr_StringListAppend(list, d.c_str(), nullptr);
  // The appends above take no report, so a failed one shows up here as a null list or a short
  // count.
  if (!list || kstr_StringListCount(list) != static_cast<int32_t>(Db().directories.size())) {
    kstr_StringListDelete(list, nullptr);
    Give(err, Make(KTXT_T("kcfg_GetDatabaseDirectories"), 21, 2, nullptr, KTXT_T("String list copy failure.")));
    return nullptr;
  }
  // A level is directory * n + database, with n the number of database names. For n = 3, level 5
  // is directory 1 and database 2; the division here gives the directory and the remainder in
  // DefaultGetDatabases the database.
  const int32_t n = static_cast<int32_t>(Db().names.size());
  *index = c->level >= 0 ? c->level / n : 0;
  return list;
}

// Class "disp" with database "site" gives "disp.site.cfg", and with the empty database "disp.cfg".
// DefaultSetDatabaseLevel accepts names of this form and strips the last extension again.
TString FileNameFor(const Ktxt_TChar *className, const TString &database) {
  TString name = className ? className : KTXT_T("");
  if (!database.empty()) name += KTXT_T(".") + database;
  return name + KTXT_T(".cfg");
}

// Builds the file names a class can have within one directory, as a new list owned by the caller.
// The order is that of the database names, so index is the remainder of the level by their number.
_kstr_StringList *DefaultGetDatabases(Kcfg_DeviceClass *c, int32_t *index, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!c || !index) {
    Give(err, Make(KTXT_T("kcfg_GetDatabases"), 30, 2, nullptr, KTXT_T("Bad parms.")));
    return nullptr;
  }
  if (Db().names.empty()) {
    Give(err, Make(KTXT_T("kcfg_GetDatabases"), 31, 2, nullptr, KTXT_T("Missing DB list")));
    return nullptr;
  }
  _kstr_StringList *list = kstr_StringListCreate(0, nullptr);
  for (const TString &n : Db().names) {
    // Names are cut to 255 characters, extension included, so a very long class or database name
    // loses its ending in the list.
    const TString file = FileNameFor(c->name, n).substr(0, 255);
    Kerr_ErrorReport *append = nullptr;
    list = kstr_StringListAppend(list, file.c_str(), &append);
    if (append) {
      kstr_StringListDelete(list, nullptr);
      Give(err, Make(KTXT_T("kcfg_GetDatabases"), 32, 2, append, KTXT_T("String list append failure.")));
      return nullptr;
    }
  }
  const int32_t n = static_cast<int32_t>(Db().names.size());
  *index = c->level >= 0 ? c->level % n : 0;
  return list;
}

// Selects the level that belongs to a directory and file name, in the form in which
// kcfg_GetDatabaseDirectories and kcfg_GetDatabases list them. The checks run from cheap to
// costly, and the databases are rebuilt just when the level really changes.
void DefaultSetDatabaseLevel(Kcfg_DeviceClass *c, const Ktxt_TChar *directory, const Ktxt_TChar *fileName,
                             Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_SetDatabaseLevel");
  if (!c || !directory || !fileName) {
    Give(err, Make(fn, 40, 2, nullptr, KTXT_T("Bad parms")));
    return;
  }
  Database &db = Db();
  if (db.directories.empty()) {
    Give(err, Make(fn, 41, 2, nullptr, KTXT_T("Missing Config Databases Directories")));
    return;
  }
  const size_t n = ktxt_Text_strlen(c->name);
  // This compares a prefix and no more: for class "disp" the file "disp2.cfg" passes here as well.
  // The later test of found against c rejects a name that resolves to another class.
  if (ktxt_Text_strncmp(fileName, c->name, n) != 0) {
    Give(err, Make(fn, 42, 2, nullptr, KTXT_T("Current class %s doesn't match file %s"), c->name, fileName));
    return;
  }
  size_t dirIndex = db.directories.size();
  // Compares the stored, unexpanded text, so a directory given in expanded form does not match an
  // entry that holds a variable. If a directory is listed twice, the first position wins and the
  // lower levels are chosen.
  for (size_t i = 0; i < db.directories.size(); ++i)
    if (db.directories[i] == directory) {
      dirIndex = i;
      break;
    }
  if (dirIndex == db.directories.size()) {
    Give(err, Make(fn, 43, 2, nullptr, KTXT_T("Cant find dbdir index")));
    return;
  }
  TString base = fileName;
  const size_t slash = base.find_last_of(static_cast<Ktxt_TChar>('/'));
  if (slash != TString::npos) base = base.substr(slash + 1);
  // The last dot separates the extension, so "disp.site.cfg" becomes "disp.site" and keeps its
  // database part. A name without a dot, or with nothing before it, is rejected.
  const size_t dot = base.find_last_of(static_cast<Ktxt_TChar>('.'));
  if (dot == TString::npos || dot == 0) {
    Give(err, Make(fn, 44, 2, nullptr, KTXT_T("Cant parse file name")));
    return;
  }
  base = base.substr(0, dot);
  // SetClassDB moves c->level itself, so the previous value has to be saved before the call for
  // the comparison below.
  const int32_t old = c->level;
  Kcfg_DeviceClass *found = nullptr;
  Kerr_ErrorReport *set = nullptr;
  // SetClassDB can succeed and still settle on a different class. It gives no report in that case,
  // so one is made here to serve as the cause.
  if (!SetClassDB(base, dirIndex, &found, &set) || found != c) {
    if (!set)
      set = Make(KTXT_T("SetClassDB"), 45, 2, nullptr, KTXT_T("Current class %s doesn't match file %s"), c->name,
                 fileName);
    Give(err, Make(fn, 46, 2, set, KTXT_T("SetClassDB fail")));
    return;
  }
  if (c->level != old) {
    const int32_t level = c->level;
    // The old level is put back so that RebuildDatabases starts from the state the databases are
    // still in, and receives the target as an argument.
    c->level = old;
    RebuildDatabases(c, level, err);
  }
}

// ---- Queries ----

constexpr int32_t kRowBits = 0xFF00;
// Each bit of the row byte is one row type and stands for a choice in three ways. Types 0x100 to
// 0x800 also visit categories whose flags are set; 0x1000 to 0x8000 skip those.
constexpr int32_t kDeletedRows = 0x0F00;
// Types that return duplicates too: Row builds no key for them. The remaining types, such as 0x200
// or 0x2000, drop a row whose key has been seen.
constexpr int32_t kEveryRow = 0x100 | 0x400 | 0x1000 | 0x4000;
// Types for which one kcfg_Query call collects the rows to the end. The others stop after each new
// row, so 0x2000 gives unique rows one call at a time and 0x8000 gives unique rows in one go.
constexpr int32_t kAllRows = 0x400 | 0x800 | 0x4000 | 0x8000;
// Without it, the fields "ab" and "c" would give the same key "abc" as "a" and "bc".
constexpr Ktxt_TChar kKeySeparator = 0x1F;

// Text form of a parameter's value for results and keys. A pending value takes precedence over the
// stored one, so a query shows changes that are still waiting. An unknown type gives an empty
// text.
std::string ValueText(const Kpmg_Parameter *p) {
  Kpmg_Value v{};
  switch (p->type) {
    case KPMG_STRING:
    case KPMG_ENUM: return basalt_impl::ToOs(p->pendingState ? p->pending.text : p->value.text);
    case KPMG_NUMBER: return kpmg_lang::FormatFixed(p->pendingState ? p->pending.number : p->value.number);
    case KPMG_BOOLEAN:
      v = p->pendingState ? p->pending : p->value;
      // A boolean is shown with the parameter's own two words, not as 0 or 1.
      return basalt_impl::ToOs(v.word ? p->boolean.trueWord : p->boolean.falseWord);
    case KPMG_COLOR: {
      v = p->pendingState ? p->pending : p->value;
      // The longest possible text is 24 characters: sign, digit, point, 16 decimals and a five
      // character exponent. The conversion therefore cannot run out of buffer, and its error code
      // is not looked at.
      char buffer[64];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v.color),
                             std::chars_format::scientific, 16);
      std::string s(buffer, r.ptr);
      // Pads on the right to 25 characters. The value 255 becomes "2.5500000000000000e+02", which
      // is 22 characters, followed by 3 spaces.
      if (s.size() < 25) s.append(25 - s.size(), ' ');
      return s;
    }
    default: return {};
  }
}

// Puts the walk back to the first class and forgets both the results and the seen keys, so earlier
// rows count as new again. Selectors, mask and class count are kept. The lists are deleted before
// being cleared, so on a new query they must already be null.
bool QueryReset(Kcfg_Query *q) {
  kstr_StringListDelete(q->results, nullptr);
  kstr_StringListDelete(q->keys, nullptr);
  q->results = nullptr;
  q->keys = nullptr;
  q->classIndex = 0;
  q->className = nullptr;
  q->templateName = nullptr;
  q->category = nullptr;
  q->parameterNode = nullptr;
  q->parameter = nullptr;
  q->databaseOpen = 0;
  q->categoryEntered = 0;
  return true;
}

// A category without an origin is tested by its own name. One with an origin is tested by its
// ancestors alone: if a comes from b and b from c, then selecting b or c finds a, but selecting a
// does not.
bool TemplateMatches(Kcfg_Query *q, Kpmg_Category *c) {
  if (!q->templateSelector) return true;
  if (!c->origin) {
    if (kstr_Eqic(c->name, q->templateSelector)) {
      q->templateName = c->name;
      return true;
    }
    return false;
  }
  for (Kpmg_Category *o = c->origin; o; o = o->origin)
    if (kstr_Eqic(o->name, q->templateSelector)) {
      q->templateName = o->name;
      return true;
    }
  return false;
}

// The texts of one candidate row, in result order, with their mask bits.
std::vector<std::pair<int32_t, TString>> RowFields(Kcfg_Query *q, Kpmg_Parameter *p) {
  // The order of these entries is the order of the texts in the result list, so moving one changes
  // what callers read at each position. Null names become empty texts, because a string cannot be
  // built from a null pointer.
  std::vector<std::pair<int32_t, TString>> f;
  Kpmg_Category *c = q->category;
  // This is the direct origin, even when TemplateMatches accepted the category because of a more
  // distant ancestor.
  const Ktxt_TChar *origin = c->origin ? c->origin->name : c->name;
  f.emplace_back(KCFG_QUERY_CLASS, q->className ? q->className : KTXT_T(""));
  f.emplace_back(KCFG_QUERY_TEMPLATE, origin ? origin : KTXT_T(""));
  f.emplace_back(KCFG_QUERY_CATEGORY, c->name ? c->name : KTXT_T(""));
  f.emplace_back(KCFG_QUERY_DELETED, kpmg_lang::FromUtf8(std::to_string(c->flags)));
  f.emplace_back(KCFG_QUERY_PARAMETER, p->name ? p->name : KTXT_T(""));
  f.emplace_back(KCFG_QUERY_LABEL, p->label ? p->label : KTXT_T(""));
  // This entry carries two bits because the value can take part in the key without being returned;
  // Row tells the two apart.
  f.emplace_back(KCFG_QUERY_VALUE | KCFG_QUERY_VALUE_KEY, kpmg_lang::FromUtf8(ValueText(p)));
  return f;
}

// True when the candidate is a new row; appends its results.
bool Row(Kcfg_Query *q, Kpmg_Parameter *p, Kerr_ErrorReport **err) {
  // Returns false both for a duplicate and for a failure, so the caller has to look at the report
  // before the result. Results are appended to what earlier calls left in the query.
  const auto fields = RowFields(q, p);
  if (!(q->mask & kEveryRow)) {
    TString key;
    for (const auto &[bits, text] : fields)
      if (q->mask & bits) {
        key += text;
        key += kKeySeparator;
      }
    // A key that is already listed marks a duplicate, and nothing is added to the results. The
    // test has to come before the append below, or each row would find its own key.
    if (kstr_FindOnStringList(key.c_str(), q->keys, nullptr) >= 0) return false;
    Kerr_ErrorReport *add = nullptr;
    q->keys = kstr_StringListAppend(q->keys, key.c_str(), &add);
    if (add) {
      Give(err, Make(KTXT_T("QueryResultKey"), 60, 2, add, KTXT_T("String add failure")));
      return false;
    }
  }
  for (const auto &[bits, text] : fields) {
    // The value is returned for KCFG_QUERY_VALUE alone. A mask with the class bit and
    // KCFG_QUERY_VALUE_KEY yields one row for each distinct pair of class and value, but lists
    // just the class name.
    const int32_t returned = bits == (KCFG_QUERY_VALUE | KCFG_QUERY_VALUE_KEY) ? KCFG_QUERY_VALUE : bits;
    if (!(q->mask & returned)) continue;
    Kerr_ErrorReport *add = nullptr;
    q->results = kstr_StringListAppend(q->results, text.c_str(), &add);
    if (add) {
      Give(err, Make(KTXT_T("QueryResult"), 61, 2, add, KTXT_T("String add failure")));
      return false;
    }
  }
  return true;
}

_kstr_StringList *DefaultQueryCreateAndExecute(const Ktxt_TChar *cls, const Ktxt_TChar *tpl, const Ktxt_TChar *cat,
                                               const Ktxt_TChar *par, int32_t mask, Kerr_ErrorReport **err) {
  // Creates, runs and frees a query in one step. The query is run once, so a row type that stops
  // at each row yields the texts of the first row and no more. A null result without a report
  // means that nothing matched.
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_QueryCreateAndExecute");
  Kerr_ErrorReport *inner = nullptr;
  // A rejected mask gives a report together with a query that still has to be freed, so the
  // failure path also runs on to kcfg_QueryFree, which accepts null.
  Kcfg_Query *q = kcfg_QueryCreate(cls, tpl, cat, par, mask, &inner);
  if (!inner) kcfg_Query(q, &inner);
  _kstr_StringList *out = nullptr;
  if (inner) {
    Give(err, Make(fn, 70, 2, inner, KTXT_T("Query failure.")));
  } else if (kstr_StringListCount(q->results) > 0) {
    // The copy is needed because freeing the query below deletes its own result list.
    out = kstr_StringListCopy(q->results, nullptr, &inner);
    if (!out) Give(err, Make(fn, 71, 2, inner, KTXT_T("String list copy failure.")));
  }
  Kerr_ErrorReport *freeReport = nullptr;
  kcfg_QueryFree(q, &freeReport);
  if (freeReport) PrintAndFree(Make(fn, 72, 0, freeReport, KTXT_T("Query free failure.")), freeReport);
  return out;
}

// ---- Preferences ----

void DefaultPreferenceGet(Kpmg_Preference **record, Kerr_ErrorReport **err) {
  // The record names class, category and parameter, and receives type and value. A missing
  // preference is signalled by setting the caller's pointer to null, without a report, so that
  // callers can tell it from a failure.
  ClearSlot(err);
  if (!record || !*record) return;
  Kpmg_Preference *r = *record;
  Kpmg_Category *templates, *devices;
  if (!r->text || !*r->text) {
    // A null or empty class name means the global preferences. Both variables then name the same
    // list, so the second search below adds nothing.
    templates = devices = kpmg_GetGlobalPreferenceHandle();
  } else {
    Kcfg_DeviceClass *c = FindClass(r->text);
    templates = c ? c->templates : nullptr;
    devices = c ? c->devices : nullptr;
  }
  // Templates are searched before devices, so a parameter present in both is read from the
  // template.
  Kpmg_Parameter *p = kpmg_CategoryListFindParameterInCategory(templates, r->category, r->parameter);
  if (!p) p = kpmg_CategoryListFindParameterInCategory(devices, r->category, r->parameter);
  if (!p) {
    *record = nullptr;
    return;
  }
  // The value is copied into the record, so a text in it belongs to whoever holds the record and
  // is released with kmsc_HeapFree. Type 0 marks a failed copy.
  r->type = kpmg_ParameterValueCopy(p, &r->value);
  if (r->type == 0)
    Give(err, Make(KTXT_T("DefaultPreferenceGet"), 80, 2, nullptr, KTXT_T("ParameterValueCopy failed")));
}

// Writes twice: first into the category list in memory, then as a change through
// kcfg_InstallChange. If the first step fails, no change is installed.
void DefaultPreferencePut(Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("DefaultPreferencePut");
  if (!r) return;
  Kcfg_DeviceClass *c = (r->text && *r->text) ? FindClass(r->text) : nullptr;
  Kpmg_Category *templates = c ? c->templates : nullptr;
  Kpmg_Category *devices = c ? c->devices : nullptr;
  if (!r->text || !*r->text) templates = devices = kpmg_GetGlobalPreferenceHandle();
  Kerr_ErrorReport *inner = nullptr;
  // Decides the target list: when the category is found among the templates the value goes there,
  // otherwise into the device list.
  Kpmg_Category *isTemplate = kpmg_MatchCategory(templates, r->category, &inner);
  if (inner) {
    Give(err, Make(fn, 90, 2, inner, KTXT_T("kpmg_MatchCategory failed")));
    return;
  }
  kpmg_PutPreference(isTemplate ? templates : devices, r, &inner);
  if (inner) {
    Give(err, Make(fn, 91, 2, inner, nullptr));
    return;
  }
  const bool text = r->type == KPMG_STRING || r->type == KPMG_ENUM;
  // A change carries either a text or a double, so the other types are converted: a true boolean
  // becomes 1.0, a false one 0.0, and a colour its numeric value.
  double number = 0;
  if (r->type == KPMG_NUMBER) number = r->value.number;
  else if (r->type == KPMG_BOOLEAN) number = r->value.word ? 1.0 : 0.0;
  else if (r->type == KPMG_COLOR) number = static_cast<double>(r->value.color);
  // For a text this is the address of the text pointer, not the text itself; for the rest it is
  // the address of the local double. The flag 1 or 0 in the call below tells the receiver which
  // one it gets.
  const void *value = text ? static_cast<const void *>(&r->value.text) : static_cast<const void *>(&number);
  if (!kcfg_InstallChange(c, KCFG_CHANGE_SET, KCFG_STATE_NEW, r->category, r->parameter, text ? 1 : 0, value, &inner))
    Give(err, Make(fn, 92, 2, inner, KTXT_T("kcfg_InstallChange fail")));
}

// Has three outcomes: false with a report for a failure, true with the pointer kept for a hit, and
// true with the pointer set to null for a preference that was not found or when no method is
// installed.
bool PreferenceGetStep(Kpmg_Preference **record, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(KTXT_T("PreferenceGet"), 100, 2, init, KTXT_T("PreferenceGet - kcfg_Init failed")));
    return false;
  }
  Section section;
  if (!g_methods.preferenceGet) {
    *record = nullptr;
    return true;
  }
  Kerr_ErrorReport *inner = nullptr;
  g_methods.preferenceGet(record, &inner);
  if (inner) {
    Give(err, Make(KTXT_T("PreferenceGet"), 101, 2, inner, KTXT_T("ImplementationMethods.preferenceGet failed")));
    return false;
  }
  return true;
}

bool GetPreference(Kpmg_Preference *record, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("GetPreference");
  if (!record) {
    Give(err, Make(fn, 110, 2, nullptr, KTXT_T("Invalid preference argument")));
    return false;
  }
  // A local pointer is passed on, because the method reports a miss by clearing it. The caller's
  // record stays reachable and still supplies the names for the message.
  Kpmg_Preference *pointer = record;
  Kerr_ErrorReport *inner = nullptr;
  if (!PreferenceGetStep(&pointer, &inner)) {
    Give(err, Make(fn, 111, 2, inner, KTXT_T("GetPreference - PreferenceGet failed")));
    return false;
  }
  if (!pointer) {
    // The names may be null, and the report format prints them as strings, so null is replaced by
    // a visible word.
    auto n = [](const Ktxt_TChar *t) { return t ? t : KTXT_T("<NULL>"); };
    Give(err, Make(fn, 112, 2, nullptr, KTXT_T("%s.%s.%s: Preference not found"), n(record->text), n(record->category),
                   n(record->parameter)));
    return false;
  }
  return true;
}

// Without an installed method the put counts as done and nothing is stored. A report from the
// method is handed on unwrapped, since the callers add their own layer.
bool PutPreference(Kpmg_Preference *record, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(KTXT_T("PutPreference"), 120, 2, init, nullptr));
    return false;
  }
  Section section;
  if (!g_methods.preferencePut) return true;
  Kerr_ErrorReport *inner = nullptr;
  g_methods.preferencePut(record, &inner);
  if (inner) {
    Give(err, inner);
    return false;
  }
  return true;
}

// The record borrows the three texts, and the casts are there because its members are not const.
// It must not outlive the arguments it was made from. Type and value start as zero.
Kpmg_Preference MakeRecord(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par) {
  Kpmg_Preference r{};
  r.text = const_cast<Ktxt_TChar *>(cls);
  r.category = const_cast<Ktxt_TChar *>(cat);
  r.parameter = const_cast<Ktxt_TChar *>(par);
  return r;
}

// Runs GetPreference for a typed getter; true with the record filled.
bool TypedGet(const Ktxt_TChar *fn, int32_t type, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *inner = nullptr;
  if (!GetPreference(r, &inner)) {
    Give(err, Make(fn, 130, 2, inner, KTXT_T("GetPreference failed")));
    return false;
  }
  // The type must match exactly: asking for a string when the parameter is an enum is a mismatch,
  // although both hold text.
  if (r->type != type) {
    // The text was copied for this record and the caller will not see it after a mismatch, so it
    // has to be released here.
    if (r->type == KPMG_STRING || r->type == KPMG_ENUM) kmsc_HeapFree(r->value.text);
    Give(err, Make(fn, 131, 2, nullptr, KTXT_T("Parameter type mismatch")));
    return false;
  }
  return true;
}

// Both paths return heap memory: the copied value, or a duplicate of the default. The caller can
// free the result in the same way either way, but needs err to learn whether the default was used.
Ktxt_TChar *TextGet(const Ktxt_TChar *fn, int32_t type, const Ktxt_TChar *cls, const Ktxt_TChar *cat,
                    const Ktxt_TChar *par, const Ktxt_TChar *dflt, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  if (TypedGet(fn, type, &r, err)) return r.value.text;
  return kstr_Duplicate(dflt);
}

void TypedPut(const Ktxt_TChar *fn, Kpmg_Preference *r, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  if (!PutPreference(r, &inner)) Give(err, Make(fn, 140, 2, inner, KTXT_T("PutPreference failed")));
}

}  // namespace

namespace kcfg_internal {

// Builds a report with printf-style arguments. The cause becomes the inner report, which is how
// the layers above record the path of a failure; a null cause starts a new chain. Some callers
// pass a null format when the cause says enough.
Kerr_ErrorReport *Make(const Ktxt_TChar *fn, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                       const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(fn, number, severity, cause, format, args);
  va_end(args);
  return r;
}

// Created on the first call, so use during static initialisation does not depend on the order of
// source files. It is not destroyed, so references and class pointers taken from it stay usable
// during process exit.
Database &Db() {
  static Database *db = new Database;  // lives for the process
  return *db;
}

// Each directory holds one database for each name, so 2 directories and 3 names make 6 levels.
// Empty directory entries count too.
int32_t LevelCount() { return static_cast<int32_t>(Db().directories.size() * Db().names.size()); }

std::string ExpandedDirectory(const TString &directory) {
  Ktxt_TChar *e = kstr_PathExpand(directory.c_str(), nullptr, 0);
  // When expansion yields null the text is used as given, and the release below then receives
  // null.
  std::string out = basalt_impl::ToOs(e ? e : directory.c_str());
  kmsc_HeapFree(e);
  return out;
}

// Entry gate of the facades. It returns true when the init has succeeded, when no init method is
// installed, and when called from within a running init.
bool LazyInit(Kerr_ErrorReport **err) {
  ClearSlot(err);
  // The section covers the test and the init together, so two threads cannot both find the flags
  // clear and start the init.
  Section section;
  // The init method itself reads configuration files, whose changes come
  // back here: a nested call during the init runs nothing.
  static bool running = false;
  if (!g_methods.init || g_methods.initialised || running) return true;
  Kerr_ErrorReport *report = nullptr;
  running = true;
  g_methods.init(&report);
  running = false;
  // Success is the absence of a report. After a failure the initialised flag stays clear, so the
  // next facade call runs the init again and the method table can still be changed.
  if (!report) {
    g_methods.initialised = 1;
    return true;
  }
  Give(err, report);
  return false;
}

// Exact, case-sensitive comparison over the class list; null finds nothing. It does not start the
// init, so code that may run first has to call LazyInit before it.
Kcfg_DeviceClass *FindClass(const Ktxt_TChar *name) {
  if (!name) return nullptr;
  for (Kcfg_DeviceClass *c : Db().classes)
    if (ktxt_Text_strcmp(c->name, name) == 0) return c;
  return nullptr;
}

}  // namespace kcfg_internal

extern "C" {

void kcfg_Init(Kerr_ErrorReport **err) { LazyInit(err); }

_kstr_StringList *kcfg_QueryCreateAndExecute(const Ktxt_TChar *cls, const Ktxt_TChar *tpl, const Ktxt_TChar *cat,
                                             const Ktxt_TChar *par, int32_t mask, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_QueryCreateAndExecute");
  Kerr_ErrorReport *init = nullptr;
  // The facades follow one pattern: initialise on demand, enter the section, then call the method
  // from the table. The init has to come first because it fills the database that the method
  // reads.
  if (!LazyInit(&init)) {
    Give(err, Make(fn, 200, 2, init, KTXT_T("kcfg_Init failed")));
    return nullptr;
  }
  Section section;
  if (!g_methods.queryCreateAndExecute) return nullptr;
  Kerr_ErrorReport *inner = nullptr;
  _kstr_StringList *out = g_methods.queryCreateAndExecute(cls, tpl, cat, par, mask, &inner);
  if (inner) Give(err, Make(fn, 201, 2, inner, KTXT_T("ImplementationMethods.queryCreateAndExecute failed")));
  return out;
}

// There is no report parameter here, so an init failure is printed and the caller sees the same
// null as for an unknown class.
Kcfg_DeviceClass *kcfg_GetClass(const Ktxt_TChar *name) {
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    PrintAndFree(Make(KTXT_T("kcfg_GetClass"), 210, 2, init, KTXT_T("Could not get get class %s, init failed"),
                      name ? name : KTXT_T("")),
                 init);
    return nullptr;
  }
  Section section;
  return g_methods.getClass ? g_methods.getClass(name) : nullptr;
}

_kstr_StringList *kcfg_GetDatabaseDirectories(Kcfg_DeviceClass *c, int32_t *index, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(KTXT_T("kcfg_GetDatabaseDirectories"), 220, 2, init,
                   KTXT_T("Could not get database directories, init failed.")));
    return nullptr;
  }
  Section section;
  // The method writes straight into the caller's report slot, without an extra layer as in
  // kcfg_QueryCreateAndExecute.
  return g_methods.getDatabaseDirectories ? g_methods.getDatabaseDirectories(c, index, err) : nullptr;
}

_kstr_StringList *kcfg_GetDatabases(Kcfg_DeviceClass *c, int32_t *index, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(KTXT_T("kcfg_GetDatabases"), 230, 2, init, KTXT_T("Could not get databases, init failed.")));
    return nullptr;
  }
  Section section;
  return g_methods.getDatabases ? g_methods.getDatabases(c, index, err) : nullptr;
}

void kcfg_SetDatabaseLevel(Kcfg_DeviceClass *c, const Ktxt_TChar *directory, const Ktxt_TChar *fileName,
                           Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err,
         Make(KTXT_T("kcfg_SetDatabaseLevel"), 240, 2, init, KTXT_T("Could not set database level, init failed.")));
    return;
  }
  Section section;
  if (g_methods.setDatabaseLevel) g_methods.setDatabaseLevel(c, directory, fileName, err);
}

void kcfg_InstallChangeImmediate(Kcfg_DeviceClass *c, int32_t type, int32_t state, const Ktxt_TChar *first,
                                 const Ktxt_TChar *second, int32_t valueIsText, const void *value,
                                 Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err,
         Make(KTXT_T("kcfg_InstallChangeImmediate"), 250, 2, init, KTXT_T("Could not change database, init failed.")));
    return;
  }
  Section section;
  if (g_methods.installChangeImmediate)
    g_methods.installChangeImmediate(c, type, state, first, second, valueIsText, value, err);
}

void kcfg_WriteCategory(const Ktxt_TChar *className, const Ktxt_TChar *device, const Ktxt_TChar *directory,
                        const Ktxt_TChar *database, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_WriteCategory");
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(fn, 260, 2, init, nullptr));
    return;
  }
  Section section;
  if (!g_methods.writeCategory) return;
  Kerr_ErrorReport *inner = nullptr;
  g_methods.writeCategory(className, device, directory, database, &inner);
  if (inner) Give(err, Make(fn, 261, 2, inner, nullptr));
}

// Reads pairs of a method id and a function address up to an id of 0, for example 1, f, 2, g, 0. A
// null pointer changes nothing, and a function address of 0 switches that method off.
void kcfg_ImplementationMethodsSetVaPtr(Kerr_ErrorReport **err, const intptr_t *pairs) {
  ClearSlot(err);
  Section section;
  // Once the init has succeeded the call has no effect and gives no report, so replacements must
  // be installed before the first facade call that initialises.
  if (g_methods.initialised) return;
  // An unknown id is skipped together with its function, so that a
  // function address is never read as the next id.
  for (const intptr_t *p = pairs; p && p[0] != 0; p += 2) {
    const intptr_t f = p[1];
    switch (p[0]) {
      case 1: g_methods.queryCreateAndExecute = reinterpret_cast<Kcfg_QueryMethod>(f); break;
      case 2: g_methods.getClass = reinterpret_cast<Kcfg_GetClassMethod>(f); break;
      case 3: g_methods.getDatabaseDirectories = reinterpret_cast<Kcfg_ListMethod>(f); break;
      case 4: g_methods.getDatabases = reinterpret_cast<Kcfg_ListMethod>(f); break;
      case 5: g_methods.setDatabaseLevel = reinterpret_cast<Kcfg_SetLevelMethod>(f); break;
      case 6: g_methods.installChangeImmediate = reinterpret_cast<Kcfg_InstallMethod>(f); break;
      case 7: g_methods.init = reinterpret_cast<Kcfg_InitMethod>(f); break;
      case 8: g_methods.preferenceGet = reinterpret_cast<Kcfg_PreferenceGetMethod>(f); break;
      case 9: g_methods.preferencePut = reinterpret_cast<Kcfg_PreferencePutMethod>(f); break;
      case 10: g_methods.writeCategory = reinterpret_cast<Kcfg_WriteCategoryMethod>(f); break;
      default: {
        Kerr_ErrorReport *warning = Make(KTXT_T("kcfg_ImplementationMethodsSet"), 300, 1, nullptr,
                                         KTXT_T("Unknown method: %d"), static_cast<int32_t>(p[0]));
        // The first unknown id is returned to the caller if there is a free slot; later ones are
        // printed, because a slot holds one report.
        if (err && !*err) *err = warning;
        else PrintAndFree(warning);
        // Goes on to the next pair and passes over the line below, so a list made up of unknown
        // ids leaves the table marked as default.
        continue;
      }
    }
    g_methods.defaults = 0;
  }
}

// Takes the same pairs as separate arguments. They are collected into an array first, and the
// closing 0 has to be among the words, because the loop that reads them stops there.
void kcfg_ImplementationMethodsSet(Kerr_ErrorReport **err, ...) {
  va_list args;
  va_start(args, err);
  std::vector<intptr_t> words = kpmg_internal::MethodWords(args);
  va_end(args);
  kcfg_ImplementationMethodsSetVaPtr(err, words.data());
}

// Copies the table inside the section, so the copy cannot mix entries from before and after a
// change in progress. It does not start the init, so the methods can be read before they are
// replaced.
Kcfg_ImplementationMethods *kcfg_PreferenceImplementationMethodsGet(Kcfg_ImplementationMethods *destination) {
  if (destination) {
    Section section;
    *destination = g_methods;
  }
  return destination;
}

// Returns the live device list of the class, not a copy, so the caller must not free it. Null
// means either a failed init or an unknown class, without telling which.
Kpmg_Category *kcfg_GetClassDB(const Ktxt_TChar *className) {
  if (!LazyInit(nullptr)) return nullptr;
  if (!className || !*className) return kpmg_GetGlobalPreferenceHandle();
  Kcfg_DeviceClass *c = FindClass(className);
  return c ? c->devices : nullptr;
}

// Counterpart of kcfg_GetClassDB for the template list. For a null or empty class name both return
// the same global list.
Kpmg_Category *kcfg_GetTemplateDB(const Ktxt_TChar *className) {
  if (!LazyInit(nullptr)) return nullptr;
  if (!className || !*className) return kpmg_GetGlobalPreferenceHandle();
  Kcfg_DeviceClass *c = FindClass(className);
  return c ? c->templates : nullptr;
}

// A rejected mask returns a report and a query that is not ready to run. The caller has to check
// err before using it and still pass it to kcfg_QueryFree.
Kcfg_Query *kcfg_QueryCreate(const Ktxt_TChar *cls, const Ktxt_TChar *tpl, const Ktxt_TChar *cat, const Ktxt_TChar *par,
                             int32_t mask, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kcfg_QueryCreate");
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(fn, 400, 2, init, KTXT_T("Could not create query, init failed.")));
    return nullptr;
  }
  auto *q = static_cast<Kcfg_Query *>(kmsc_HeapMalloc(sizeof(Kcfg_Query)));
  if (!q) {
    Give(err, Make(fn, 401, 2, nullptr, KTXT_T("Out of memory")));
    return nullptr;
  }
  // kcfg_Query takes a null selector as no restriction, while an empty class selector asks for the
  // global preferences, so the two must stay distinct here.
  q->classSelector = kstr_Duplicate(cls);
  q->templateSelector = kstr_Duplicate(tpl);
  q->categorySelector = kstr_Duplicate(cat);
  q->parameterSelector = kstr_Duplicate(par);
  const int32_t rows = mask & kRowBits;
  // The low byte of the mask names the fields to return, and a query without one would have
  // nothing to put in its rows.
  if (!(mask & 0xFF)) {
    Give(err, Make(fn, 402, 2, nullptr, KTXT_T("No return value specified in option mask")));
    return q;
  }
  // Clearing the lowest set bit leaves something over when two or more are set: 0x1800 & 0x17FF is
  // 0x1000 and is rejected, 0x0800 & 0x07FF is 0 and passes. No row type at all passes too and
  // gets its default below.
  if (rows & (rows - 1)) {
    Give(err, Make(fn, 403, 2, nullptr, KTXT_T("Multiple row types specified in option mask")));
    return q;
  }
  if ((mask & KCFG_QUERY_CLASS_DB) && (mask & KCFG_QUERY_TEMPLATE_DB)) {
    Give(err, Make(fn, 404, 2, nullptr, KTXT_T("Multiple database types specified in option mask")));
    return q;
  }
  // Counted once at creation, so classes added later are not part of this query. kcfg_Query checks
  // the index against the current list as well.
  q->classCount = static_cast<int32_t>(Db().classes.size());
  // Defaults are added after the checks: device lists when no database is named, unique rows when
  // no row type is. kcfg_QueryGetMask returns the mask with these additions.
  if (!(mask & (KCFG_QUERY_CLASS_DB | KCFG_QUERY_TEMPLATE_DB))) mask |= KCFG_QUERY_CLASS_DB;
  if (!rows) mask |= KCFG_ROW_UNIQUE;
  q->mask = mask;
  QueryReset(q);
  return q;
}

// A walk that can be resumed: its position is kept in the query as class index, category and next
// parameter node, and two flags tell which loops are already under way. For the types that stop at
// each row, a call continues after the previous one; for the others it starts anew and runs to the
// end.
void kcfg_Query(Kcfg_Query *q, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!q) {
    Give(err, Make(KTXT_T("kcfg_Query"), 410, 2, nullptr, KTXT_T("NULL query")));
    return;
  }
  const bool all = (q->mask & kAllRows) != 0;
  if (all) QueryReset(q);
  // Stays null unless a row is returned below, which is how a caller stepping through rows
  // recognises the end.
  q->parameter = nullptr;
  Database &db = Db();
  while (q->classIndex < q->classCount) {
    if (!q->databaseOpen) {
      if (q->classSelector && !*q->classSelector) {
        q->className = KTXT_T("Preference Database");
        q->category = kpmg_GetGlobalPreferenceHandle();
      } else {
        if (q->classIndex >= static_cast<int32_t>(db.classes.size())) {
          Give(err, Make(KTXT_T("QueryClass"), 411, 2, nullptr,
                         KTXT_T("Could not locate device class #%d in configuration database"), q->classIndex));
          return;
        }
        Kcfg_DeviceClass *c = db.classes[q->classIndex];
        if (q->classSelector && ktxt_Text_strcmp(q->classSelector, c->name) != 0) {
          ++q->classIndex;
          continue;
        }
        q->className = c->name;
        q->category = (q->mask & KCFG_QUERY_TEMPLATE_DB) ? c->templates : c->devices;
      }
      // From here on a resumed call skips the class selection above, which would otherwise start
      // again at the first category.
      q->databaseOpen = 1;
      q->categoryEntered = 0;
    }
    while (q->category) {
      Kpmg_Category *c = q->category;
      // Runs once on entering a category. On a resumed call it is passed over, so that
      // parameterNode is not set back to the first parameter.
      if (!q->categoryEntered) {
        // The template test stands last, so it records templateName just for categories that pass
        // the other two.
        const bool skip = ((c->flags != 0) && !(q->mask & kDeletedRows)) ||
                          (q->categorySelector && !kstr_Eqic(q->categorySelector, c->name)) || !TemplateMatches(q, c);
        if (skip) {
          q->category = c->next;
          continue;
        }
        q->categoryEntered = 1;
        q->parameterNode = c->parameters;
      }
      while (q->parameterNode) {
        Kpmg_ParameterNode *node = q->parameterNode;
        // Moved on before the tests, because both the continue and the return below rely on the
        // next pass starting at the following node.
        q->parameterNode = node->next;
        if (!node->parameter) {
          Give(err, Make(KTXT_T("QueryParameter"), 412, 2, nullptr, KTXT_T("NULL parameter")));
          return;
        }
        if (q->parameterSelector && ktxt_Text_strcmp(q->parameterSelector, node->parameter->name) != 0) continue;
        Kerr_ErrorReport *rowReport = nullptr;
        const bool isRow = Row(q, node->parameter, &rowReport);
        // Checked before isRow, since Row also returns false when adding a text failed, and that
        // would look like a duplicate.
        if (rowReport) {
          Give(err, rowReport);
          return;
        }
        if (isRow && !all) {
          q->parameter = node->parameter;
          return;
        }
      }
      // Cleared together with the move to the next category, so that its selectors are tested and
      // its parameters loaded.
      q->categoryEntered = 0;
      q->category = c->next;
    }
    // The next class has to be opened anew; its category list is not linked to the one just
    // finished.
    q->databaseOpen = 0;
    ++q->classIndex;
  }
}

int32_t kcfg_QueryGetMask(Kcfg_Query *q, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(KTXT_T("kcfg_QueryGetMask"), 420, 2, init, KTXT_T("Coult not get query mask, init failed.")));
    return 0;
  }
  if (!q) {
    Give(err, Make(KTXT_T("kcfg_QueryGetMask"), 421, 2, nullptr, KTXT_T("NULL query")));
    return 0;
  }
  return q->mask;
}

// The parameter belongs to the category list, not to the query. It is null before the first row,
// after the last one, and for the row types that collect everything in one call.
Kpmg_Parameter *kcfg_QueryGetResult(Kcfg_Query *q, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *init = nullptr;
  if (!LazyInit(&init)) {
    Give(err, Make(KTXT_T("kcfg_QueryGetResult"), 430, 2, init, KTXT_T("Could not get query result, init failed.")));
    return nullptr;
  }
  if (!q) {
    Give(err, Make(KTXT_T("kcfg_QueryGetResult"), 431, 2, nullptr, KTXT_T("NULL query")));
    return nullptr;
  }
  return q->parameter;
}

// Lends the query's own list, which the caller must not delete. It goes away with kcfg_QueryFree
// and, for the types that collect everything at once, with the next kcfg_Query. When stepping, the
// list keeps growing, so the newest row is at its end.
_kstr_StringList *kcfg_QueryGetResultSL(Kcfg_Query *q, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!q) {
    Give(err, Make(KTXT_T("kcfg_QueryGetResultSL"), 440, 2, nullptr, KTXT_T("NULL query")));
    return nullptr;
  }
  return q->results;
}

// Releases the lists and the duplicated selectors. Class name, template name and parameter are
// borrowed from the database and are left alone.
void kcfg_QueryFree(Kcfg_Query *q, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!q) return;
  kstr_StringListDelete(q->results, nullptr);
  kstr_StringListDelete(q->keys, nullptr);
  kmsc_HeapFree(q->classSelector);
  kmsc_HeapFree(q->templateSelector);
  kmsc_HeapFree(q->categorySelector);
  kmsc_HeapFree(q->parameterSelector);
  kmsc_HeapFree(q);
}

Ktxt_TChar *kcfg_GetStringPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par,
                                     const Ktxt_TChar *dflt, Kerr_ErrorReport **err) {
  return TextGet(KTXT_T("kcfg_GetStringPreference"), KPMG_STRING, cls, cat, par, dflt, err);
}

Ktxt_TChar *kcfg_GetEnumPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par,
                                   const Ktxt_TChar *dflt, Kerr_ErrorReport **err) {
  return TextGet(KTXT_T("kcfg_GetEnumPreference"), KPMG_ENUM, cls, cat, par, dflt, err);
}

// Gives back the stored word, which need not be 1 for true. On a failure the default is returned
// and err is set as well.
int32_t kcfg_GetBooleanPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par, int32_t dflt,
                                  Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  return TypedGet(KTXT_T("kcfg_GetBooleanPreference"), KPMG_BOOLEAN, &r, err) ? r.value.word : dflt;
}

double kcfg_GetNumberPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par, double dflt,
                                Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  return TypedGet(KTXT_T("kcfg_GetNumberPreference"), KPMG_NUMBER, &r, err) ? r.value.number : dflt;
}

// The caller fills in the three names and gets type and value back in the same record. If the type
// is a string or an enum, the text is a copy that the caller has to free.
void kcfg_GetPreference(Kpmg_Preference *record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!record) {
    Give(err, Make(KTXT_T("kcfg_GetPreference"), 450, 2, nullptr, KTXT_T("Args")));
    return;
  }
  Kerr_ErrorReport *inner = nullptr;
  if (!GetPreference(record, &inner))
    Give(err, Make(KTXT_T("kcfg_GetPreference"), 451, 2, inner, KTXT_T("GetPreference failed")));
}

// Unlike kcfg_GetPreference, a missing preference is no error here: the caller's pointer becomes
// null and err stays empty. A caller that allocated the record must keep a second pointer to it.
void kcfg_PreferenceGet(Kpmg_Preference **record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!record || !*record) {
    Give(err,
         Make(KTXT_T("kcfg_PreferenceGet"), 460, 2, nullptr, KTXT_T("kcfg_PreferenceGet: Invalid input arguments")));
    return;
  }
  Kerr_ErrorReport *inner = nullptr;
  if (!PreferenceGetStep(record, &inner))
    Give(err, Make(KTXT_T("kcfg_PreferenceGet"), 461, 2, inner, KTXT_T("GetPreference failed")));
}

// The record and its texts are needed just for the duration of the call, which is why the cast to
// a non-const pointer is enough here.
void kcfg_PutStringPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par,
                              const Ktxt_TChar *value, Kerr_ErrorReport **err) {
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  r.type = KPMG_STRING;
  r.value.text = const_cast<Ktxt_TChar *>(value);
  TypedPut(KTXT_T("kcfg_PutStringPreference"), &r, err);
}

void kcfg_PutEnumPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par,
                            const Ktxt_TChar *value, Kerr_ErrorReport **err) {
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  r.type = KPMG_ENUM;
  r.value.text = const_cast<Ktxt_TChar *>(value);
  TypedPut(KTXT_T("kcfg_PutEnumPreference"), &r, err);
}

void kcfg_PutBooleanPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par, int32_t value,
                               Kerr_ErrorReport **err) {
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  r.type = KPMG_BOOLEAN;
  // The record keeps the word as given, while the installed change reduces it to 1.0 or 0.0.
  r.value.word = value;
  TypedPut(KTXT_T("kcfg_PutBooleanPreference"), &r, err);
}

void kcfg_PutNumberPreference(const Ktxt_TChar *cls, const Ktxt_TChar *cat, const Ktxt_TChar *par, double value,
                              Kerr_ErrorReport **err) {
  Kpmg_Preference r = MakeRecord(cls, cat, par);
  r.type = KPMG_NUMBER;
  r.value.number = value;
  TypedPut(KTXT_T("kcfg_PutNumberPreference"), &r, err);
}

// The caller must set the type along with the value, because DefaultPreferencePut uses it to
// choose which member of the value to read.
void kcfg_PutPreference(Kpmg_Preference *record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!record) {
    Give(err, Make(KTXT_T("kcfg_PutPreference"), 470, 2, nullptr, KTXT_T("Args")));
    return;
  }
  Kerr_ErrorReport *inner = nullptr;
  if (!PutPreference(record, &inner))
    Give(err, Make(KTXT_T("kcfg_PutPreference"), 471, 2, inner, KTXT_T("PutPreference failed")));
}

}  // extern "C"
