// The default preference store's record and methods (not exported; the
// kprf_Default* entries bind them to the process's database).
#ifndef BASALT_KPRF_INTERNAL_H
#define BASALT_KPRF_INTERNAL_H

#include "kpmg.h"

#include <mutex>
#include <string>

namespace kprf_internal {

struct DefaultPreferenceDatabase {
  std::mutex mutex;
  Kpmg_Category *list = nullptr;
  Ktxt_TChar *fileName = nullptr;  // null: "v8preference"
};

extern DefaultPreferenceDatabase g_database;

void DatabaseInitialize(void *data, Kerr_ErrorReport **err);
void DatabaseTerminate(void *data);
void DatabaseFlush(void *data, int32_t level, Kerr_ErrorReport **err);
void PreferenceAddCB(void *data, Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err);
void PreferenceRemCB(void *data, Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err);
void PreferenceGet(void *data, Kpmg_Preference **record, Kerr_ErrorReport **err);
void PreferencePut(void *data, Kpmg_Preference *record, Kerr_ErrorReport **err);

// Hands the caller a new report (fn, number, message) chained on cause, or
// frees cause when the caller has no slot.
inline void Wrap(Kerr_ErrorReport **err, const Ktxt_TChar *fn, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *message) {
  if (err) *err = kerr_CreateErrorReport(fn, number, 2, cause, message);
  else kerr_DeleteErrorReportEx(&cause);
}

// The default store's list, read under its mutex.
Kpmg_Category *DatabaseList();

// Writes contents to a new file beside target and renames it over target;
// the file gets the rights 0666 less the umask. False with the system's
// error text; the target is then untouched and no temporary file remains.
bool WriteFileReplacing(const std::string &target, const std::string &contents, std::string *error);

}  // namespace kprf_internal

#endif
