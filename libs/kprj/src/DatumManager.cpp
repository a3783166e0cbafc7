// The datum search path and datum file resolution.
#include "DatumManager.h"

#include "KerrException.h"
#include "kfnp.h"
#include "kmsc.h"
#include "kstr.h"

#include <registry/Registry.h>

#include <vector>

namespace OstraDatum {
// Builds a semicolon-separated folder list from environment variables, a built-in default and the
// registered install folder, and turns a datum file name into a path. A rooted name must exist as
// a file and is expanded; any other name is looked up along the list. Nothing is cached here, so
// the list is rebuilt for each lookup. Inside the namespace failures leave as exceptions; the
// resolving C function converts them to a report and a NULL result.
KPRJ_NS_BEGIN

namespace {

#if KPRJ_TEXT_WIDE
const Ktxt_TChar kProjectionsVariable[] = KTXT_T("TLX_PROJECTIONS_PATH");
const Ktxt_TChar kDefaultPath[] = KTXT_T("$PERSONAL;$TLX_HOME/fixes;$TLX_HOME/etc;$TLX_HOME/bin/$TLX_ARCHM");
#else
const Ktxt_TChar kProjectionsVariable[] = KTXT_T("OSTRA_PROJECTIONS_PATH");
const Ktxt_TChar kDefaultPath[] = KTXT_T("$PERSONAL;$VISTERA_HOME/fixes;$VISTERA_HOME/etc;$VISTERA_HOME/bin/$ARCHM");
#endif

// A variable's value, empty when unset.
KprjString Env(const Ktxt_TChar *name) {
  KprjText value(kstr_GetEnv(name));
  return value ? KprjString(value.GetData()) : KprjString();
}

// "InstallDir" of the machine key, empty when the key, the value or its
// text is missing.
std::string InstallDir() {
  std::vector<ostra_registry::Value> values;
  if (!ostra_registry::ReadKey(ostra_registry::Root::LocalMachine, "SOFTWARE\\OSTRA\\Shared\\GeodeticDatums",
                               &values))
    return {};
  for (const auto &v : values) {
    // The value's name is lower-cased first, so its spelling in the registry may use any case; a
    // value of another type is passed over.
    if (v.type == ostra_registry::ValueType::String && ktxt::tolower(v.name) == "installdir") return v.text;
  }
  return {};
}

// "/x", "\x" and "C:x" count as rooted; "etc/x" and "./x" do not and go through the search path.
bool Rooted(const KprjString &name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

}  // namespace

// OSTRA_DATUMS_PATH, when set, is the whole answer. Otherwise the install folder comes last:
// "/a;/b" with an internal install name of "/k" gives "/a;/b;/k/etc".
void DatumManager::GetConfigurationSearchPath(KprjString &path) {
  path = Env(KTXT_T("OSTRA_DATUMS_PATH"));
  if (!path.empty()) return;
  path = Env(kProjectionsVariable);
  if (path.empty()) path = kDefaultPath;
  const std::string installDir = InstallDir();
  if (installDir.empty()) return;
  const KprjString external = ktxt::twiden(installDir);
  Kerr_ErrorReport *err = nullptr;
  KprjText internal(kfnp_FileNameExternalToInternal(external.c_str(), &err));
  if (err) {
    // A failed conversion is not fatal: its report is printed and freed, and the path stays
    // without the install folder.
    kerr_PrintErrorReport(err, KERR_REPORT_ALL, nullptr);
    kerr_DeleteErrorReportEx(&err);
  }
  if (internal) {
    path += KTXT_T(";");
    path += internal.GetData();
    path += KTXT_T("/etc");
  }
}

// A name not found on the path raises nothing and leaves resolved untouched, so callers pass an
// empty string and test it afterwards.
void DatumManager::ResolveDatumFileName(const KprjString &name, KprjString &resolved) {
  KerrException frame("DatumManager", "OstraDatum::DatumManager::ResolveDatumFileName");
  if (name.empty()) frame.Throw(__LINE__, "Datum file name is an empty string");
  if (!Rooted(name)) {
    KprjString searchPath;
    GetConfigurationSearchPath(searchPath);
    LegacyHelperTemplate<_kfio_SearchList> list(kfio_CreateSLFromString(nullptr, searchPath.c_str(), frame));
    frame.Check(__LINE__);
    KprjText found(kfio_Which(list.GetData(), name.c_str(), frame));
    frame.Check(__LINE__);
    if (found) resolved = found.GetData();
    return;
  }
  const int kind = kfio_FileNameExistAsFileOrDir(name.c_str(), frame);
  frame.Check(__LINE__);
  // A folder is refused here just like a missing name.
  if (kind != KFIO_PATH_FILE) frame.Throw(__LINE__, "Cannot resolve absolote datum file name");
  resolved = kstr_PathExpand(name);
}

KPRJ_NS_END
}  // namespace OstraDatum

// On success the caller owns the returned heap string.
extern "C" Ktxt_TChar *DatumManagerResolveDatumFileName(const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("DatumManager", "DatumManagerResolveDatumFileName");
  Ktxt_TChar *result = nullptr;
  try {
    if (!name) frame.Throw(__LINE__, "Datum file name is NULL");
    KprjString resolved;
    OstraDatum::DatumManager::ResolveDatumFileName(name, resolved);
    if (resolved.empty()) frame.Throw(__LINE__, "DatumManager::ResolveDatumName failed to resolve");
    result = kstr_Duplicate(resolved.c_str());
    if (!result) frame.Throw(__LINE__, "kstr_Duplicate failed");
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!frame) return result;
  kmsc_HeapFree(result);
  // The cause now belongs to this function: it is either nested in the new report or deleted.
  Kerr_ErrorReport *cause = frame.Release();
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return nullptr;
  }
  *err = kerr_CreateErrorReport(
      KTXT_T("DatumManagerResolveDatumFileName"), __LINE__, 2, cause,
      KTXT_T("%s: Cannot resolve datum file name; repairing the Ostra Keystone installation may correct this problem."),
      name ? name : KTXT_T("<NULL>"));
  // Without an outer report nothing owns the cause, so it is freed here.
  if (!*err) kerr_DeleteErrorReportEx(&cause);
  return nullptr;
}

// Parses the same string the resolver searches, so both use the same folder order.
extern "C" _kfio_SearchList *DatumManagerGetConfigurationSearchList(Kerr_ErrorReport **err) {
  KprjString path;
  OstraDatum::DatumManager::GetConfigurationSearchPath(path);
  return kfio_CreateSLFromString(nullptr, path.c_str(), err);
}
