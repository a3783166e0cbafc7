// The configuration store of the configuration pass over the toolkit's
// configuration database and preferences. It is the store in force while
// no other store is installed.
#include "kcfg.h"
#include "kdll_Instance.h"
#include "kpmg.h"

using T = Ktxt_TChar;

namespace kdll {
// Answers the configuration pass from the toolkit's configuration database: queries come back as
// plain text vectors and changes go in through one install call. A rebuild is a bracket:
// BeginRebuild remembers the current directory and database and switches to the first ones, the
// entries are written, and EndRebuild saves the class and switches back. The remembered state sits
// in the one shared store object, so rebuilds must not overlap and the two calls must pair up.
// Query and change errors go to the caller's slot, while errors in the bracket are printed and the
// work goes on.
BASALT_NS_BEGIN

namespace {

const T *const kFn = KTXT_T("ClassInstancesConfigFromDLLs");

// Wraps the cause in a report of this pass and prints it. The text goes through %s, so a percent
// sign in it is not read as a format.
void PrintFailure(int32_t number, Kerr_ErrorReport *cause, const T *message) {
  PrintAndFree(kerr_CreateErrorReport(kFn, number, 2, cause, KTXT_T("%s"), message), cause);
}

// Appends to out without clearing it, and rows that arrived before an error stay there, so the
// result decides whether they count. An empty template is passed as null and a null row becomes
// empty text.
bool Query(const TString &cls, const TString &tmpl, const T *category, const T *parameter, int32_t mask,
           std::vector<TString> &out, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *e = nullptr;
  _kstr_StringList *list =
      kcfg_QueryCreateAndExecute(cls.c_str(), tmpl.empty() ? nullptr : tmpl.c_str(), category, parameter, mask, &e);
  for (int32_t i = 0; list && i < list->count; ++i) out.push_back(list->strings[i] ? list->strings[i] : KTXT_T(""));
  kstr_StringListDelete(list, nullptr);
  if (e) {
    // The report moves to the caller, or is freed when there is no slot for it.
    if (err) *err = e;
    else kerr_DeleteErrorReportEx(&e);
    return false;
  }
  return true;
}

class DatabaseStore : public ConfigurationStore {
 public:
  // The scan is off by default, and a preference that cannot be read counts as off.
  bool RuntimeScan() override {
    Kerr_ErrorReport *e = nullptr;
    const int32_t on = kpmg_GetBooleanPreference(KTXT_T("ostra"), KTXT_T("dll_runtime_scan"), 0, &e);
    const bool failed = e != nullptr;
    kerr_DeleteErrorReportEx(&e);
    return !failed && on != 0;
  }
  bool InstanceNames(const TString &cls, const TString &tmpl, std::vector<TString> &names,
                     Kerr_ErrorReport **err) override {
    return Query(cls, tmpl, nullptr, KTXT_T("instance"), KCFG_ROWS_UNIQUE | KCFG_QUERY_VALUE, names, err);
  }
  bool HasClass(const TString &cls) override { return kcfg_GetClass(cls.c_str()) != nullptr; }

  // Writes go to the first directory and database; the current ones are
  // put back afterwards.
  void BeginRebuild(const TString &cls) override {
    // The class is kept for EndRebuild. When it is unknown the method stops before switching, and
    // EndRebuild then has nothing to write or restore.
    m_class = kcfg_GetClass(cls.c_str());
    m_switched = false;
    kstr_StringListDelete(m_directories, nullptr);
    kstr_StringListDelete(m_databases, nullptr);
    m_directories = m_databases = nullptr;
    if (!m_class) return;
    Kerr_ErrorReport *e = nullptr;
    m_directories = kcfg_GetDatabaseDirectories(m_class, &m_directoryIndex, &e);
    if (e) PrintFailure(301, e, KTXT_T("kcfg_GetDatabaseDirectories failed"));
    e = nullptr;
    m_databases = kcfg_GetDatabases(m_class, &m_databaseIndex, &e);
    if (e) PrintFailure(302, e, KTXT_T("kcfg_GetDatabases failed"));
    // Both lists need an entry because the first of each is used as the target.
    if (kstr_StringListCount(m_directories) > 0 && kstr_StringListCount(m_databases) > 0) {
      e = nullptr;
      kcfg_SetDatabaseLevel(m_class, m_directories->strings[0], m_databases->strings[0], &e);
      if (e) PrintFailure(303, e, KTXT_T("kcfg_SetDatabaseLevel failed"));
      m_switched = true;
    }
  }
  void EndRebuild(const TString &cls) override {
    if (m_switched) {
      Kerr_ErrorReport *e = nullptr;
      // Written while the first directory and database are still in force; the switch back
      // follows.
      kcfg_WriteCategory(cls.c_str(), nullptr, m_directories->strings[0], m_databases->strings[0], &e);
      if (e) PrintFailure(304, e, KTXT_T("kcfg_WriteCategory failed"));
      e = nullptr;
      // Falls back to the first entry when the remembered index is outside the list: with three
      // entries, index 1 gives the second, and -1 or 3 gives the first. The list is not empty
      // here, since m_switched required that.
      auto at = [](_kstr_StringList *l, int32_t i) { return i >= 0 && i < l->count ? l->strings[i] : l->strings[0]; };
      kcfg_SetDatabaseLevel(m_class, at(m_directories, m_directoryIndex), at(m_databases, m_databaseIndex), &e);
      if (e) PrintFailure(305, e, KTXT_T("kcfg_SetDatabaseLevel failed"));
    }
    kstr_StringListDelete(m_directories, nullptr);
    kstr_StringListDelete(m_databases, nullptr);
    m_directories = m_databases = nullptr;
    m_switched = false;
  }
  bool CreateEntry(const TString &cls, const TString &tmpl, const TString &entry, Kerr_ErrorReport **err) override {
    Kcfg_DeviceClass *c = kcfg_GetClass(cls.c_str());
    Kerr_ErrorReport *e = nullptr;
    kcfg_InstallChangeImmediate(c, KCFG_CHANGE_CREATE, KCFG_STATE_NEW, tmpl.c_str(), entry.c_str(), 0, nullptr, &e);
    return Done(e, err);
  }
  bool SetParameter(const TString &cls, const TString &entry, const TString &parameter, const Kdll_ConfigValue &value,
                    bool isText, Kerr_ErrorReport **err) override {
    Kcfg_DeviceClass *c = kcfg_GetClass(cls.c_str());
    Kerr_ErrorReport *e = nullptr;
    // The install call takes the address of the value: for text the address of the string pointer,
    // for a number the address of the number. isText tells it which one to read.
    const void *data = isText ? static_cast<const void *>(&value.text) : static_cast<const void *>(&value.number);
    kcfg_InstallChangeImmediate(c, KCFG_CHANGE_SET, KCFG_STATE_NEW, entry.c_str(), parameter.c_str(), isText ? 1 : 0,
                                data, &e);
    return Done(e, err);
  }
  bool EntryNames(const TString &cls, const TString &tmpl, std::vector<TString> &names,
                  Kerr_ErrorReport **err) override {
    // Asks for the category column, since an entry is stored as a category; EntryParameters passes
    // the entry name back in that place.
    return Query(cls, tmpl, nullptr, nullptr, KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY, names, err);
  }
  bool EntryParameters(const TString &cls, const TString &tmpl, const TString &entry, std::vector<TString> &nameValues,
                       Kerr_ErrorReport **err) override {
    return Query(cls, tmpl, entry.c_str(), nullptr, KCFG_ROWS_UNIQUE | KCFG_QUERY_PARAMETER | KCFG_QUERY_VALUE,
                 nameValues, err);
  }

 private:
  // Turns a report into a bool result. The report changes hands to err, or is freed if the caller
  // gave no slot.
  static bool Done(Kerr_ErrorReport *e, Kerr_ErrorReport **err) {
    if (!e) return true;
    if (err) *err = e;
    else kerr_DeleteErrorReportEx(&e);
    return false;
  }
  Kcfg_DeviceClass *m_class = nullptr;
  _kstr_StringList *m_directories = nullptr, *m_databases = nullptr;
  int32_t m_directoryIndex = 0, m_databaseIndex = 0;
  bool m_switched = false;
};

}  // namespace

std::shared_ptr<ConfigurationStore> DatabaseConfigurationStore() {
  // One store for the whole process, made on the first call; callers share its rebuild state.
  static std::shared_ptr<ConfigurationStore> store = std::make_shared<DatabaseStore>();
  return store;
}

BASALT_NS_END
}  // namespace kdll
