// The default preference store: one category list per process, built from
// the definition folders of the PDF search list, with values read from the
// store texts ("v8preference") of the preferences search list, saved back
// as a store text.
//
// Invariants:
//  1. The database mutex guards the record's list pointer and store file
//     name only; all work on the list runs inside the process-wide
//     thread-unsafe section, entered after the pointer was read.
//  2. A store text is written to a temporary file beside its target and
//     renamed into place; the parameters' states (commit of pending values,
//     3 -> 2) change only after the rename succeeded.
//  3. The writer escapes backslash, double quote, CR and LF and writes only
//     categories and parameters whose names read back as one name token,
//     so a value can never add entries to the store.
//  4. An entry of the search list that is no directory and begins with
//     "HKEY_" names a registry key (platform/registry): its values, named
//     category.parameter, are read as store text in the key's order, in
//     path order with the directory stores. A save to such an entry sets
//     the written values in the key and removes those of the list's
//     parameters that are no longer stored, in one change of the hive.
//     Numbers that are whole and fit 32 bits unsigned and colours (packed)
//     are DWORDs, read back unsigned (a colour's by its four parts); other
//     numbers, texts, booleans and enumerations are text values.
#include "kpmg.h"
#include "kpmg_internal.h"
#include "kpmg_lang.h"
#include "kprf_internal.h"

#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include "registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

using kpmg_lang::TString;
using namespace kpmg_internal;

// The store grammar's tables (generated from grammar/kprf_store.y).
extern const Klex_ParserTables kStoreTables;

namespace kprf_internal {

DefaultPreferenceDatabase g_database;

namespace {

std::mutex g_typeMutex;
int32_t g_databaseType = 0;
_kstr_StringList *g_undeclared = nullptr;  // guarded by the thread-unsafe section

#if BASALT_TEXT_WIDE
#define PRF_VAR(wide, narrow) KTXT_T(wide)
#else
#define PRF_VAR(wide, narrow) KTXT_T(narrow)
#endif

struct Section {
  Section() { kthr_ThreadUnsafeCodeEnter(); }
  ~Section() { kthr_ThreadUnsafeCodeExit(); }
};

void Dispatcher(void *, void *) {}

// The ';'-separated entries of a variable, each expanded; empty ones dropped.
std::vector<TString> EnvList(const Ktxt_TChar *variable) {
  std::vector<TString> out;
  Ktxt_TChar *value = kstr_GetEnv(variable);
  if (!value) return out;
  TString all = value;
  kmsc_HeapFree(value);
  size_t start = 0;
  for (;;) {
    const size_t end = all.find(static_cast<Ktxt_TChar>(';'), start);
    TString part = all.substr(start, end == TString::npos ? TString::npos : end - start);
    if (!part.empty()) {
      Ktxt_TChar *expanded = kstr_PathExpand(part.c_str(), nullptr, 0);
      if (expanded) {
        if (*expanded) out.emplace_back(expanded);
        kmsc_HeapFree(expanded);
      }
    }
    if (end == TString::npos) break;
    start = end + 1;
  }
  return out;
}

// A search-list chain {next, path} over the entries, for the definition
// reader's included files.
struct SearchChain {
  struct Node {
    Node *next;
    Ktxt_TChar *path;
  };
  explicit SearchChain(std::vector<TString> &dirs) {
    nodes.resize(dirs.size());
    for (size_t i = 0; i < dirs.size(); ++i) {
      nodes[i].path = dirs[i].data();
      nodes[i].next = i + 1 < dirs.size() ? &nodes[i + 1] : nullptr;
    }
  }
  const struct _kfio_SearchList *Head() const {
    return nodes.empty() ? nullptr : reinterpret_cast<const struct _kfio_SearchList *>(&nodes[0]);
  }
  std::vector<Node> nodes;
};

bool StartsWithHkey(const TString &s) {
  static const char kPrefix[] = "HKEY_";
  if (s.size() < 5) return false;
  for (int i = 0; i < 5; ++i)
    if (static_cast<char32_t>(s[i]) != static_cast<char32_t>(kPrefix[i])) return false;
  return true;
}

bool IsDirectory(const TString &path) {
  std::error_code ec;
  return std::filesystem::is_directory(basalt_impl::ToOs(path.c_str()), ec);
}

TString StoreFileName(const DefaultPreferenceDatabase *db) {
  return db->fileName ? TString(db->fileName) : TString(KTXT_T("v8preference"));
}

// ---- Registry keys ----

// The root and key path of a registry entry ('/' taken as '\\'); false
// for a root name that is not known.
bool RegistryKey(const TString &entry, ostra_registry::Root *root, std::string *subKey) {
  std::string path = basalt_impl::ToOs(entry.c_str());
  std::replace(path.begin(), path.end(), '/', '\\');
  return ostra_registry::RootFromText(path, root, subKey);
}

// Whether a value name (category.parameter) names a colour parameter of
// the list.
bool NamesColour(Kpmg_Category *list, const std::string &name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  const TString category = basalt_impl::FromOs(name.substr(0, dot));
  const TString parameter = basalt_impl::FromOs(name.substr(dot + 1));
  const Kpmg_Parameter *p = kpmg_CategoryListFindParameterInCategory(list, category.c_str(), parameter.c_str());
  return p && p->type == KPMG_COLOR;
}

// The store text of a registry key: one entry per value with a name, in
// the key's order, "name : number ;" for a DWORD and "name : "text" ;" for
// text. A DWORD of a colour parameter is its packed colour, written as its
// four parts (a number would lose the low bits on its way through single
// precision). False (the entry is skipped) when the root is unknown or the
// key cannot be read.
bool RegistryStoreText(const TString &entry, Kpmg_Category *list, TString *text) {
  ostra_registry::Root root;
  std::string subKey;
  std::vector<ostra_registry::Value> values;
  if (!RegistryKey(entry, &root, &subKey) || !ostra_registry::ReadKey(root, subKey, &values)) return false;
  std::string out;
  for (const ostra_registry::Value &v : values) {
    if (v.name.empty()) continue;
    out += v.name + " : ";
    const uint32_t d = v.dword;
    if (v.type == ostra_registry::ValueType::Dword && NamesColour(list, v.name))
      out += std::to_string(d >> 24) + "," + std::to_string((d >> 16) & 0xFF) + "," + std::to_string((d >> 8) & 0xFF) +
             "," + std::to_string(d & 0xFF);
    else if (v.type == ostra_registry::ValueType::Dword) out += std::to_string(d);
    else out += kpmg_lang::Quote(basalt_impl::FromOs(v.text).c_str());
    out += " ;\n";
  }
  *text = basalt_impl::FromOs(out);
  return true;
}

// ---- The store text reader (grammar/kprf_store.y) ----

// Token codes of the store grammar.
enum { kStoreName = 258, kStoreString = 259, kStoreFloat = 260, kStoreInteger = 261, kStoreNumber = 262 };

// Rules of the store grammar, numbered in its order.
enum StoreRule {
  kStoreInputUnit = 1,
  kStoreEntryEnd = 3,
  kStoreEntryError = 6,
  kStoreCategoryName = 7,
  kStoreAssignment = 8,
  kStoreEntryName = 9,
  kStoreValueString = 10,
  kStoreValueNumber = 11,
  kStoreValueColour = 12,
  kStoreFloat_ = 13,
  kStoreMinusFloat = 14,
  kStoreInteger_ = 15,
  kStoreMinusInteger = 16,
  kStoreRgbTriple = 17,
  kStoreNoAlpha = 18,
  kStoreAlpha = 19
};

// The reading state of one store text: the reports collected for printing
// at its end, the list the entries go into, and the entry being read (its
// names and text value held here, so that an entry cut short by a syntax
// error leaves nothing behind). An entry is applied when its ';' is read:
// one cut short by the end of the text or a syntax error is not.
struct Kprf_LocalData {
  bool assignment = false;  // the entry read is an assignment
  std::vector<Kerr_ErrorReport *> collected;
  Kpmg_Category *list = nullptr;
  Ktxt_TChar *category = nullptr;
  Kpmg_Preference record{};
};

void ClearEntry(Kprf_LocalData *d) {
  kmsc_HeapFree(d->category);
  d->category = nullptr;
  kmsc_HeapFree(d->record.parameter);
  if (d->record.type == KPMG_STRING) kmsc_HeapFree(d->record.value.text);
  d->record = Kpmg_Preference{};
}

// Puts one entry into the list at level 2; an entry the list no longer
// accepts, and the first entry of each undeclared category, leave a report
// for the end of the text.
void ApplyEntry(Kprf_LocalData *d) {
  const Ktxt_TChar *category = d->category ? d->category : KTXT_T("");
  const Ktxt_TChar *parameter = d->record.parameter ? d->record.parameter : KTXT_T("");
  d->record.category = d->category;
  if (kpmg_MatchCategory(d->list, category, nullptr)) {
    d->record.level = KPMG_STATE_STORED;
    Kerr_ErrorReport *put = nullptr;
    kpmg_PutPreference(d->list, &d->record, &put);
    if (put)
      d->collected.push_back(kerr_CreateErrorReport(KTXT_T("kpmg_PrfParse"), 304, 0, put,
                                                    KTXT_T("Entry %s.%s is no longer valid!."), category, parameter));
  } else {
    Section section;
    const int32_t before = kstr_StringListCount(g_undeclared);
    g_undeclared = kstr_StringListAppendUniq(g_undeclared, category, nullptr);
    if (kstr_StringListCount(g_undeclared) > before)
      d->collected.push_back(kerr_CreateErrorReport(KTXT_T("kpmg_PrfParse"), 1, 1, nullptr,
                                                    KTXT_T("%s.%s: Preference category %s not found"), category,
                                                    parameter, category));
  }
  d->record.category = nullptr;
  ClearEntry(d);
}

// ---- The store text writer ----

// The value a save leaves in the main slot, and whether it is written.
struct Planned {
  Kpmg_Parameter *parameter;
  bool commitPending;
};

std::string ValueText(const Kpmg_Parameter *p, const Kpmg_Value &v) {
  switch (p->type) {
    case KPMG_STRING:
    case KPMG_ENUM: return kpmg_lang::Quote(v.text ? v.text : KTXT_T(""));
    case KPMG_NUMBER: return kpmg_lang::FormatFixed(v.number);
    case KPMG_BOOLEAN: return kpmg_lang::Quote(v.word ? p->boolean.trueWord : p->boolean.falseWord);
    case KPMG_COLOR: {
      const uint32_t c = v.color;
      std::string s = std::to_string((c >> 24) & 0xFF) + "," + std::to_string((c >> 16) & 0xFF) + "," +
                      std::to_string((c >> 8) & 0xFF);
      if ((c & 0xFF) != 255) s += "," + std::to_string(c & 0xFF);
      return s;
    }
    default: return {};
  }
}

}  // namespace

bool WriteFileReplacing(const std::string &target, const std::string &contents, std::string *error) {
  const std::filesystem::path path(target);
  const std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");
  std::random_device rd;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir + "/.cfg" + std::to_string(rd()) + ".tmp";
    // 0666 before the umask: the file gets the process's usual rights.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (!ok) *error = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

namespace {

// Walks the list as a save sees it: entry(category, parameter, value) for
// every parameter that gets written (its name checked), gone(category,
// parameter) for every other one with valid names, endCategory() after
// each category. Returns the plan that CommitSave applies.
template <class Entry, class Gone, class EndCategory>
std::vector<Planned> PlanSave(Kpmg_Category *list, bool commit, const Ktxt_TChar *function, Entry entry, Gone gone,
                              EndCategory endCategory) {
  std::vector<Planned> plan;
  for (Kpmg_Category *c = list; c; c = c->next) {
    const bool nameOk = kpmg_lang::IsValidName(c->name);
    for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next) {
      Kpmg_Parameter *p = n->parameter;
      if (!p) continue;
      const bool commitPending = commit && p->pendingState == KPMG_STATE_PENDING_COMMIT;
      plan.push_back({p, commitPending});
      const bool valid = nameOk && kpmg_lang::IsValidName(p->name);
      const int32_t state =
          commitPending ? KPMG_STATE_STORED : (p->valueState == KPMG_STATE_SET ? KPMG_STATE_STORED : p->valueState);
      if (state != KPMG_STATE_STORED) {
        if (valid) gone(c, p);
        continue;
      }
      if (!valid) {
        PrintAndFree(kerr_CreateErrorReport(function, 2, 1, nullptr,
                                            KTXT_T("%s.%s is no valid store entry name; not saved"),
                                            c->name ? c->name : KTXT_T(""), p->name ? p->name : KTXT_T("")));
        continue;
      }
      entry(c, p, commitPending ? p->pending : p->value);
    }
    endCategory();
  }
  return plan;
}

// After a successful write: pending values committed, 3 -> 2.
void CommitSave(const std::vector<Planned> &plan) {
  for (const Planned &pl : plan) {
    Kpmg_Parameter *p = pl.parameter;
    if (pl.commitPending) {
      if (p->type == KPMG_STRING || p->type == KPMG_ENUM) {
        kmsc_HeapFree(p->value.text);
        p->value.text = p->pending.text;
        p->pending.text = nullptr;
      } else {
        p->value = p->pending;
      }
      p->pendingState = 0;
      p->valueState = KPMG_STATE_STORED;
    }
    if (p->valueState == KPMG_STATE_SET) p->valueState = KPMG_STATE_STORED;
  }
}

std::string EntryName(const Kpmg_Category *c, const Kpmg_Parameter *p) {
  return basalt_impl::ToOs(c->name) + "." + basalt_impl::ToOs(p->name);
}

// The registry value that reads back as the parameter's value.
ostra_registry::Value RegistryValue(const Kpmg_Category *c, const Kpmg_Parameter *p, const Kpmg_Value &v) {
  ostra_registry::Value out;
  out.name = EntryName(c, p);
  switch (p->type) {
    case KPMG_NUMBER:
      if (v.number >= 0 && v.number <= 4294967295.0 && std::floor(v.number) == v.number) {
        out.type = ostra_registry::ValueType::Dword;
        out.dword = static_cast<uint32_t>(v.number);
      } else {
        out.text = kpmg_lang::FormatFixed(v.number);
      }
      break;
    case KPMG_COLOR:
      out.type = ostra_registry::ValueType::Dword;
      out.dword = v.color;
      break;
    case KPMG_BOOLEAN: {
      const Ktxt_TChar *word = v.word ? p->boolean.trueWord : p->boolean.falseWord;
      out.text = basalt_impl::ToOs(word ? word : KTXT_T(""));
      break;
    }
    default: out.text = basalt_impl::ToOs(v.text ? v.text : KTXT_T("")); break;
  }
  return out;
}

}  // namespace

bool WriteV8Preference(const TString &fileName, Kpmg_Category *list, bool commit, const TString &storeName,
                       Kerr_ErrorReport **err) {
  ClearSlot(err);
  std::string text =
      "/*\n" + std::string(54, '*') + "\n** " + basalt_impl::ToOs(storeName.c_str()) +
      " - This file is automatically created  \n**                 by the OSTRA Preferences Editor.   \n" +
      std::string(54, '*') + "\n*/\n\n\n";
  const std::vector<Planned> plan = PlanSave(
      list, commit, KTXT_T("WriteV8Preference"),
      [&](Kpmg_Category *c, Kpmg_Parameter *p, const Kpmg_Value &v) {
        text += EntryName(c, p) + " : " + ValueText(p, v) + ";\n";
      },
      [](Kpmg_Category *, Kpmg_Parameter *) {}, [&] { text += "\n"; });
  std::string error;
  if (!WriteFileReplacing(basalt_impl::ToOs(fileName.c_str()), text, &error)) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("WriteV8Preference"), 1, 2, nullptr,
                                    KTXT_T("Unable to Create/Open Global Preference file (%s)."), fileName.c_str());
    return false;
  }
  CommitSave(plan);
  return true;
}

bool WriteRegistryStore(const TString &entry, Kpmg_Category *list, bool commit, Kerr_ErrorReport **err) {
  ClearSlot(err);
  ostra_registry::Root root;
  std::string subKey;
  if (!RegistryKey(entry, &root, &subKey)) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("HKEYFromText"), 3930, 2, nullptr,
                                    KTXT_T("Error getting HKEY handle from text"));
    return false;
  }
  std::vector<ostra_registry::Value> set;
  std::vector<std::string> remove;
  const std::vector<Planned> plan = PlanSave(
      list, commit, KTXT_T("WriteRegistryStore"),
      [&](Kpmg_Category *c, Kpmg_Parameter *p, const Kpmg_Value &v) { set.push_back(RegistryValue(c, p, v)); },
      [&](Kpmg_Category *c, Kpmg_Parameter *p) { remove.push_back(EntryName(c, p)); }, [] {});
  std::string error;
  if (!ostra_registry::UpdateValues(root, subKey, set, remove, &error)) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("WriteRegistryStore"), 1, 2, nullptr, KTXT_T("%s"),
                                    basalt_impl::FromOs(error).c_str());
    return false;
  }
  CommitSave(plan);
  return true;
}

Kpmg_Category *ReadStoreText(int sourceKind, const void *source, Kpmg_Category *list, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *failure = nullptr;
  kpmg_lang::Parse(&kStoreTables, list, sourceKind, source, nullptr, true, &failure);
  if (failure) Wrap(err, KTXT_T("kpmg_PrfParse"), 1, failure, KTXT_T("KPMG: Error return from klex_Parse !"));
  return list;
}

// ---- The seven methods ----

void DatabaseInitialize(void *data, Kerr_ErrorReport **err) {
  ClearSlot(err);
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  const Ktxt_TChar *fn = KTXT_T("DefaultDatabaseInitialize");
  TString storeName;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    if (db->list) return;
    storeName = StoreFileName(db);
  }
  std::vector<TString> pdfDirs = EnvList(PRF_VAR("TLX_PDF_PATH", "OSTRA_PDF_PATH"));
  if (pdfDirs.empty()) {
    if (err)
      *err = kerr_CreateErrorReport(fn, 2060, 2, nullptr,
                                    KTXT_T("Environment variable OSTRA_PDF_PATH yields invalid search list"));
    return;
  }
  Kpmg_Category *list = nullptr;
  SearchChain chain(pdfDirs);
  for (const TString &dir : pdfDirs) {
    Kerr_ErrorReport *load = nullptr;
    kpmg_LoadPDFs(dir.c_str(), &list, chain.Head(), &load);
    if (load) PrintAndFree(kerr_CreateErrorReport(fn, 2068, 0, load, KTXT_T("kpmg_LoadPDFs failed")), load);
  }
  if (!list) {
    if (err) *err = kerr_CreateErrorReport(fn, 2070, 2, nullptr, KTXT_T("Preference database is empty"));
    return;
  }
  for (Kpmg_Category *c = list; c; c = c->next) {
    c->changeLogging = 0;
    for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next)
      if (n->parameter && n->parameter->valueState > KPMG_STATE_STORED) n->parameter->valueState = KPMG_STATE_STORED;
  }
  std::vector<TString> stores = EnvList(PRF_VAR("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"));
  if (stores.empty()) {
    kpmg_FreeCategoryList(&list, nullptr);
    if (err)
      *err = kerr_CreateErrorReport(fn, 2085, 2, nullptr,
                                    KTXT_T("Environment variable OSTRA_PREFERENCES_PATH yields invalid search list"));
    return;
  }
  for (const TString &entry : stores) {
    Kerr_ErrorReport *parse = nullptr;
    if (!IsDirectory(entry) && StartsWithHkey(entry)) {
      // A registry key (invariant 4); an unknown root or a missing key is skipped.
      TString text;
      if (!RegistryStoreText(entry, list, &text)) continue;
      ReadStoreText(3, text.c_str(), list, &parse);
    } else {
      TString file = entry;
      file += KTXT_T("/");
      file += storeName;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(basalt_impl::ToOs(file.c_str()), ec)) continue;
      ReadStoreText(0, file.c_str(), list, &parse);
    }
    if (parse) PrintAndFree(kerr_CreateErrorReport(fn, 2160, 0, parse, KTXT_T("kpmg_PrfParse failed")), parse);
  }
  std::lock_guard<std::mutex> lock(db->mutex);
  if (!db->list) db->list = list;
  else kpmg_FreeCategoryList(&list, nullptr);
}

void DatabaseTerminate(void *data) {
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  Kpmg_Category *list;
  Ktxt_TChar *name;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    list = db->list;
    name = db->fileName;
    db->list = nullptr;
    db->fileName = nullptr;
  }
  for (Kpmg_Category *c = list; c; c = c->next)
    for (Kpmg_ParameterNode *n = c->parameters; n; n = n->next)
      for (Kpmg_CallbackNode *cb = n->parameter ? n->parameter->callbacks : nullptr; cb; cb = cb->next)
        if (cb->function == Dispatcher && cb->data) {
          auto *stored = static_cast<Kprf_PreferenceCallback *>(cb->data);
          if (stored->release) stored->release(stored->data);
          kmsc_HeapFree(stored);
          cb->data = nullptr;
        }
  kpmg_FreeCategoryList(&list, nullptr);
  kmsc_HeapFree(name);
}

void DatabaseFlush(void *data, int32_t level, Kerr_ErrorReport **err) {
  ClearSlot(err);
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  const Ktxt_TChar *fn = KTXT_T("DefaultDatabaseFlush");
  std::vector<TString> stores = EnvList(PRF_VAR("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"));
  if (stores.empty()) {
    if (err)
      *err = kerr_CreateErrorReport(fn, 2296, 2, nullptr,
                                    KTXT_T("Environment variable OSTRA_PREFERENCES_PATH yields invalid search list"));
    return;
  }
  TString global, user;
  if (stores.size() >= 2) {
    global = stores[stores.size() - 2];
    user = stores.back();
  } else {
    global = stores[0];
    Ktxt_TChar *personal = kstr_GetEnv(PRF_VAR("TLX_PERSONAL", "PERSONAL"));
    user = personal ? TString(personal) : stores[0];
    kmsc_HeapFree(personal);
  }
  if (level < 1 || level > 4) return;
  const TString target = (level == 1 || level == 3) ? user : global;
  const bool commit = level == 1 || level == 2;
  Kpmg_Category *list;
  TString storeName;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    list = db->list;
    storeName = StoreFileName(db);
  }
  if (!list) return;
  Section section;
  if (!commit) {
    bool any = false;
    for (Kpmg_Category *c = list; c && !any; c = c->next)
      for (Kpmg_ParameterNode *n = c->parameters; n && !any; n = n->next)
        if (n->parameter &&
            (n->parameter->valueState == KPMG_STATE_SET || n->parameter->pendingState == KPMG_STATE_SET))
          any = true;
    if (!any) return;
  }
  if (!IsDirectory(target) && StartsWithHkey(target)) {
    Kerr_ErrorReport *write = nullptr;
    if (!WriteRegistryStore(target, list, commit, &write))
      Wrap(err, fn, 2434, write, KTXT_T("ReadV8PreferenceToRegistry failed"));
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(basalt_impl::ToOs(target.c_str()), ec);
  if (ec && !IsDirectory(target)) {
    if (err) *err = kerr_CreateErrorReport(fn, 2390, 2, nullptr, KTXT_T("kfio_MaybeMakeDir failed"));
    return;
  }
  Kerr_ErrorReport *write = nullptr;
  if (!WriteV8Preference(target + KTXT_T("/") + storeName, list, commit, storeName, &write))
    Wrap(err, fn, 2403, write, KTXT_T("WriteV8Preferencefailed"));
}

void PreferenceGet(void *data, Kpmg_Preference **record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  if (!record || !*record) return;
  Kpmg_Category *list;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    list = db->list;
  }
  Section section;
  Kpmg_Parameter *p =
      list ? kpmg_CategoryListFindParameterInCategory(list, (*record)->category, (*record)->parameter) : nullptr;
  if (!p) {
    *record = nullptr;
    return;
  }
  const int32_t type = kpmg_ParameterValueCopy(p, &(*record)->value);
  (*record)->type = type;
  if (type == 0 && err)
    *err =
        kerr_CreateErrorReport(KTXT_T("DefaultPreferenceGet"), 2644, 2, nullptr, KTXT_T("ParameterValueCopy failed"));
}

void PreferencePut(void *data, Kpmg_Preference *record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  const Ktxt_TChar *fn = KTXT_T("DefaultPreferencePut");
  Kpmg_Category *list;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    list = db->list;
  }
  Section section;
  if (!list) {
    if (err) *err = kerr_CreateErrorReport(fn, 2699, 2, nullptr, KTXT_T("Preference database is empty"));
    return;
  }
  Kpmg_Parameter *p =
      record ? kpmg_CategoryListFindParameterInCategory(list, record->category, record->parameter) : nullptr;
  if (!p) {
    if (err)
      *err =
          kerr_CreateErrorReport(fn, 2707, 2, nullptr, KTXT_T("CategoryListFindParameterInCategory failed for %s.%s"),
                                 record && record->category ? record->category : KTXT_T("<Null>"),
                                 record && record->parameter ? record->parameter : KTXT_T("<Null>"));
    return;
  }
  Kerr_ErrorReport *put = nullptr;
  ParameterValuePut(p, record->type, &record->value, record->level, &put);
  if (put) {
    if (err)
      *err = kerr_CreateErrorReport(fn, 2712, 2, put, KTXT_T("ParameterValuePut failed for %s"),
                                    record->category ? record->category : KTXT_T("<Null>"));
    else kerr_DeleteErrorReportEx(&put);
    return;
  }
  for (Kpmg_CallbackNode *n = p->callbacks; n; n = n->next) {
    if (n->id != record->processId) continue;
    if (n->function == Dispatcher) {
      auto *cb = static_cast<Kprf_PreferenceCallback *>(n->data);
      if (!cb) continue;
      if (record->callback && reinterpret_cast<void *>(record->callback) != reinterpret_cast<void *>(cb->function))
        continue;
      if (record->callbackData && record->callbackData != cb->data) continue;
      if (cb->function) cb->function(cb->data, record);
    } else {
      if (record->callback && record->callback != n->function) continue;
      if (record->callbackData && record->callbackData != n->data) continue;
      kerr_MessageLog(-1, KTXT_T("Default preference implementation has changed; preference callbacks should no longer "
                                 "be added directly via kpmg_AddCallback"));
    }
  }
}

void PreferenceAddCB(void *data, Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err) {
  ClearSlot(err);
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  const Ktxt_TChar *fn = KTXT_T("DefaultPreferenceAddCB");
  auto *copy = static_cast<Kprf_PreferenceCallback *>(kmsc_HeapMalloc(sizeof(Kprf_PreferenceCallback)));
  if (!copy || !callback || !record) {
    kmsc_HeapFree(copy);
    if (err) *err = kerr_CreateErrorReport(fn, 2509, 2, nullptr, KTXT_T("PreferenceCallbackDup failed"));
    return;
  }
  *copy = *callback;
  Kpmg_Category *list;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    list = db->list;
  }
  Section section;
  Kerr_ErrorReport *report = nullptr;
  Kpmg_Parameter *p = nullptr;
  if (!list) {
    report = kerr_CreateErrorReport(fn, 2517, 2, nullptr, KTXT_T("Preference database is empty"));
  } else if (!(p = kpmg_CategoryListFindParameterInCategory(list, record->category, record->parameter))) {
    report =
        kerr_CreateErrorReport(fn, 2525, 2, nullptr, KTXT_T("CategoryListFindParameterInCategory failed for %s.%s"),
                               record->category ? record->category : KTXT_T("<Null>"),
                               record->parameter ? record->parameter : KTXT_T("<Null>"));
  } else if (!CallbackListInsert(&p->callbacks, record->processId, Dispatcher, copy)) {
    report = kerr_CreateErrorReport(fn, 2532, 2, nullptr, KTXT_T("CallbackListInsert failed"));
  } else {
    copy = nullptr;
  }
  kmsc_HeapFree(copy);
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
}

void PreferenceRemCB(void *data, Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err) {
  ClearSlot(err);
  auto *db = static_cast<DefaultPreferenceDatabase *>(data ? data : &g_database);
  if (!record) return;
  Kpmg_Category *list;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    list = db->list;
  }
  Section section;
  Kpmg_Parameter *p =
      list ? kpmg_CategoryListFindParameterInCategory(list, record->category, record->parameter) : nullptr;
  if (!p) return;
  for (Kpmg_CallbackNode *n = p->callbacks; n; n = n->next) {
    if (n->id != record->processId || n->function != Dispatcher || !n->data) continue;
    auto *stored = static_cast<Kprf_PreferenceCallback *>(n->data);
    if (callback && callback->function && callback->function != stored->function) continue;
    if (callback && callback->data && callback->data != stored->data) continue;
    if (stored->release) stored->release(stored->data);
    kmsc_HeapFree(stored);
    n->data = nullptr;
  }
  for (Kpmg_CallbackNode **at = &p->callbacks; *at;) {
    Kpmg_CallbackNode *n = *at;
    if (n->id == record->processId && n->function == Dispatcher && !n->data) {
      *at = n->next;
      kmsc_HeapFree(n);
    } else {
      at = &n->next;
    }
  }
}

Kpmg_Category *DatabaseList() {
  std::lock_guard<std::mutex> lock(g_database.mutex);
  return g_database.list;
}

}  // namespace kprf_internal

using namespace kprf_internal;

// The store grammar's init and finish functions and its action (named by
// the generated tables kStoreTables).
void *kprf_LocalDataAlloc(void *list) {
  auto *d = new (std::nothrow) Kprf_LocalData;
  if (d) d->list = static_cast<Kpmg_Category *>(list);
  return d;
}

void kprf_LocalDataFree(void *data) {
  auto *d = static_cast<Kprf_LocalData *>(data);
  if (!d) return;
  ClearEntry(d);
  for (Kerr_ErrorReport *r : d->collected) kerr_DeleteErrorReportEx(&r);
  delete d;
}

int KprfStoreAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **,
                    Kerr_ErrorReport **) {
  auto *d = static_cast<Kprf_LocalData *>(user);
  if (!d) return KLEX_ABORT;
  Kpmg_Preference &r = d->record;
  switch (rule) {
    case kStoreInputUnit:
      for (Kerr_ErrorReport *&c : d->collected) {
        kerr_PrintErrorReport(c, KERR_REPORT_INNERMOST, nullptr);
        kerr_DeleteErrorReportEx(&c);
      }
      d->collected.clear();
      // The parse accepts at the end of the text: anything after the last
      // entry is a syntax error rather than ignored.
      break;
    case kStoreEntryError:  // the rest of the text is not read; the report stays
      return KLEX_ACCEPT;
    case kStoreCategoryName:
      kmsc_HeapFree(d->category);
      d->category = top[0].text;
      break;
    case kStoreEntryName:
      kmsc_HeapFree(r.parameter);
      r.parameter = top[0].text;
      break;
    case kStoreAssignment: d->assignment = true; break;
    case kStoreEntryEnd:
      if (d->assignment) ApplyEntry(d);
      d->assignment = false;
      ClearEntry(d);
      break;
    case kStoreValueString:
      if (r.type == KPMG_STRING) kmsc_HeapFree(r.value.text);
      r.type = KPMG_STRING;
      r.value.text = top[0].text;
      break;
    case kStoreValueNumber:
      if (r.type == KPMG_STRING) kmsc_HeapFree(r.value.text);
      r.type = KPMG_NUMBER;
      // Numbers are kept in single precision.
      r.value.number = static_cast<double>(static_cast<float>(top[0].number));
      break;
    case kStoreValueColour:
      if (r.type == KPMG_STRING) kmsc_HeapFree(r.value.text);
      r.type = KPMG_COLOR;
      r.value.color = WithAlpha(static_cast<uint32_t>(top[-1].number), top[0].number);
      break;
    case kStoreFloat_:
    case kStoreInteger_: lhs->number = top[0].number; break;
    case kStoreMinusFloat:
    case kStoreMinusInteger: lhs->number = -top[0].number; break;
    case kStoreRgbTriple:
      lhs->number = static_cast<double>(PackRgb(top[-4].number, top[-2].number, top[0].number));
      break;
    case kStoreNoAlpha: lhs->number = 255; break;
    case kStoreAlpha: lhs->number = top[0].number; break;
    default: break;
  }
  return KLEX_CONTINUE;
}

extern const Klex_TokenDefs kStoreTokenDefs = {kStoreInteger, kStoreFloat, kStoreName, kStoreNumber,
                                               kStoreString,  0,           nullptr};

extern "C" {

Kpmg_Category *kpmg_PrfParse(int sourceKind, const void *source, Kpmg_Category *list, Kerr_ErrorReport **err) {
  ClearSlot(err);
  return ReadStoreText(sourceKind, source, list, err);
}

void kpmg_InitPreferenceFileName(const Ktxt_TChar *name) {
  std::lock_guard<std::mutex> lock(g_database.mutex);
  if (!g_database.fileName && name) g_database.fileName = kstr_Duplicate(name);
}

Ktxt_TChar *kpmg_GetPreferenceFileName(void) {
  std::lock_guard<std::mutex> lock(g_database.mutex);
  return kstr_Duplicate(g_database.fileName ? g_database.fileName : KTXT_T("v8preference"));
}

void kpmg_InitPreferenceChangeLogging(void) {
  std::lock_guard<std::mutex> lock(g_database.mutex);
  for (Kpmg_Category *c = g_database.list; c; c = c->next) c->changeLogging = 1;
}

int32_t kpmg_GetDataBaseType(void) {
  std::lock_guard<std::mutex> lock(g_typeMutex);
  if (g_databaseType == 0) {
    Ktxt_TChar *v = kstr_GetEnv(PRF_VAR("TLX_PREFERENCE_DATABASE_TYPE", "OSTRA_PREFERENCE_DATABASE_TYPE"));
    g_databaseType = v && kstr_Eqic(v, KTXT_T("local")) ? 1 : 2;
    kmsc_HeapFree(v);
  }
  return g_databaseType;
}

void kpmg_FreeCatList(Kerr_ErrorReport **err) {
  ClearSlot(err);
  DatabaseTerminate(&g_database);
}

void kprf_DefaultDatabaseInitialize(Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  DatabaseInitialize(&g_database, &inner);
  if (inner)
    Wrap(err, KTXT_T("kprf_DefaultDatabaseInitialize"), 2747, inner, KTXT_T("DefaultDatabaseInitialize failed"));
}

void kprf_DefaultDatabaseTerminate(void) { DatabaseTerminate(&g_database); }

void kprf_DefaultDatabaseFlush(int32_t level, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  DatabaseFlush(&g_database, level, &inner);
  if (inner) Wrap(err, KTXT_T("kprf_DefaultDatabaseFlush"), 2765, inner, KTXT_T("DefaultDatabaseFlush failed"));
}

void kprf_DefaultPreferenceAddCB(Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  PreferenceAddCB(&g_database, record, callback, &inner);
  if (inner) Wrap(err, KTXT_T("kprf_DefaultPreferenceAddCB"), 2778, inner, KTXT_T("DefaultPreferenceAddCB failed"));
}

void kprf_DefaultPreferenceRemCB(Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  PreferenceRemCB(&g_database, record, callback, &inner);
  if (inner) Wrap(err, KTXT_T("kprf_DefaultPreferenceRemCB"), 2791, inner, KTXT_T("DefaultPreferenceRemCB failed"));
}

void kprf_DefaultPreferenceGet(Kpmg_Preference **record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  PreferenceGet(&g_database, record, &inner);
  if (inner) Wrap(err, KTXT_T("kprf_DefaultPreferenceGet"), 2802, inner, KTXT_T("DefaultPreferenceGet failed"));
}

void kprf_DefaultPreferencePut(Kpmg_Preference *record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *inner = nullptr;
  PreferencePut(&g_database, record, &inner);
  if (inner) Wrap(err, KTXT_T("kprf_DefaultPreferencePut"), 2813, inner, KTXT_T("DefaultPreferencePut failed"));
}

}  // extern "C"
