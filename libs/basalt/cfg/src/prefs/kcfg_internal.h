// The configuration database's default implementation: global state and
// the steps shared between the database and its file functions.
#ifndef BASALT_KCFG_INTERNAL_H
#define BASALT_KCFG_INTERNAL_H

#include "kcfg.h"
#include "kcfg_change_list.h"
#include "kerr_chain.h"
#include "ktxt_string.h"

#include <string>
#include <vector>

namespace kcfg_internal {

using ktxt::TString;

struct Database {
  bool built = false;  // the class list exists
  std::vector<Kcfg_DeviceClass *> classes;
  std::vector<TString> directories;  // as given, expanded when used
  std::vector<TString> names;        // database names; at least one
};

// A new report from a printf-style message.
Kerr_ErrorReport *Make(const Ktxt_TChar *fn, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                       const Ktxt_TChar *format, ...);
// The report-slot helper (kerr_chain.h).
using basalt_impl::Give;

Database &Db();
int32_t LevelCount();
std::string ExpandedDirectory(const TString &directory);

// Runs the lazy initialisation; false with a report in *err.
bool LazyInit(Kerr_ErrorReport **err);
Kcfg_DeviceClass *FindClass(const Ktxt_TChar *name);

// Steps of the files part.
void LoadConfigFiles(size_t directoryIndex);
bool SetClassDB(const TString &baseName, size_t directoryIndex, Kcfg_DeviceClass **found, Kerr_ErrorReport **err);
void RebuildDatabases(Kcfg_DeviceClass *deviceClass, int32_t level, Kerr_ErrorReport **err);
void RebuildAllDatabases(int32_t level, Kerr_ErrorReport **err);
bool CategoryWrite(const Ktxt_TChar *fileName, const Ktxt_TChar *directory, Kcfg_DeviceClass *deviceClass,
                   const Ktxt_TChar *device, Kerr_ErrorReport **err);
void DefaultWriteCategory(const Ktxt_TChar *className, const Ktxt_TChar *device, const Ktxt_TChar *directory,
                          const Ktxt_TChar *database, Kerr_ErrorReport **err);
void DefaultInstallChangeImmediate(Kcfg_DeviceClass *deviceClass, int32_t type, int32_t state, const Ktxt_TChar *first,
                                   const Ktxt_TChar *second, int32_t valueIsText, const void *value,
                                   Kerr_ErrorReport **err);
void FreeChange(Kcfg_Change *change);

}  // namespace kcfg_internal

#endif
