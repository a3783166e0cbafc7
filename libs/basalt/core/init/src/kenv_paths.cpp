// Environment and search paths of the toolkit's start-up.
//
// Homes are ordered [installation, global data, ..., personal]. Every
// search variable lists its subfolders under every home; all but
// TLX_CFG_PATH take the homes from the last to the first, so the user's
// files override the machine's, which override the installation's.
// Values are written through kstr_PutEnv and read through kstr_GetEnv, so
// with APPDOMAIN set a read looks up the domain's name; a read-back that
// finds nothing then keeps the value just written.
#include "kconv.h"
#include "kint.h"

#include "KerrException.h"
#include "kfio_fs.h"
#include "kfnp.h"
#include "kplg_env.h"
#include "kstr.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

BASALT_NS_BEGIN

namespace {

struct SearchVariable {
  const Ktxt_TChar *name;
  std::vector<KintString> subfolders;  // "<archm>" stands for the archm text
  bool lastFirst;                      // homes from the last to the first
};

const Ktxt_TChar *const kArchmMark = KTXT_T("<archm>");

const std::vector<SearchVariable> &SearchVariables() {
  static const std::vector<SearchVariable> table = {
      {KTXT_T("OSTRA_BIN_PATH"), {KTXT_T("/bin/<archm>")}, true},
      {KTXT_T("TLX_ETC_PATH"), {KTXT_T("/etc")}, true},
      {KTXT_T("TLX_FONT_PATH"), {KTXT_T("/etc/fonts")}, true},
      {KTXT_T("TLX_SYMBOL_PATH"), {KTXT_T("/etc/symbols"), KTXT_T("/etc")}, true},
      {KTXT_T("TLX_RASTER_FORMATS_PATH"), {KTXT_T("/usr/lib/<archm>/RasterFormats")}, true},
      {KTXT_T("OSTRA_VECTOR_FORMATS_PATH"), {KTXT_T("/usr/lib/<archm>/VectorFormats")}, true},
      {KTXT_T("TLX_PDF_PATH"), {KTXT_T("/defaults/<archm>"), KTXT_T("/defaults")}, true},
      {KTXT_T("TLX_DEVICES_PATH"), {KTXT_T("/devices")}, true},
      {KTXT_T("TLX_PREFERENCES_PATH"), {KTXT_T("/defaults")}, true},
      {KTXT_T("TLX_CFG_PATH"), {KTXT_T("/devices/<archm>")}, false},
      {KTXT_T("TLX_GEOMETRIC_MODELS_PATH"), {KTXT_T("/usr/lib/<archm>/GeometricModels")}, true},
      {KTXT_T("TLX_RESAMPLE_METHODS_PATH"), {KTXT_T("/usr/lib/<archm>/ResampleMethods")}, true},
      {KTXT_T("TLX_PROJECTIONS_PATH"), {KTXT_T("/etc"), KTXT_T("/bin/<archm>")}, true},
      {KTXT_T("TLX_FONT_SERVERS_PATH"), {KTXT_T("/usr/lib/<archm>/FontServers")}, true},
      {KTXT_T("TLX_FILE_FILTERS_PATH"), {KTXT_T("/usr/lib/<archm>/FileFilters")}, true},
  };
  return table;
}

// The machine's application-data folder.
const char *const kCommonAppData = "/var/lib";

using basalt_impl::FromOs;
using basalt_impl::ToOs;

KintString GetEnv(const Ktxt_TChar *name) {
  Ktxt_TChar *value = kstr_GetEnv(name);
  KintString out = value ? KintString(value) : KintString();
  kmsc_HeapFree(value);
  return out;
}

KintString Join(const std::vector<KintString> &items, Ktxt_TChar separator) {
  KintString out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The directories of a search value: ';'-separated through the file layer's
// search list (each entry expanded); PATH is split at ':' as it stands.
std::vector<KintString> SearchPathToList(const KintString &text, Ktxt_TChar separator) {
  std::vector<KintString> out;
  if (separator != Ktxt_TChar(';')) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(separator, start);
      if (end == KintString::npos) end = text.size();
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  KerrException frame("kenv_paths.cpp", "SearchPathToList");
  LegacyHelperTemplate<_kfio_SearchList> list(kfio_CreateSLFromString(nullptr, text.c_str(), frame));
  frame.Check(402);
  for (const _kfio_SearchList *node = list; node; node = node->next)
    if (node->path) out.push_back(node->path);
  return out;
}

// The folder in the toolkit's internal form, made when it is missing.
KintString InternalFolder(const std::string &folder, long site) {
  ::mkdir(folder.c_str(), 0755);  // an existing folder is fine
  KerrException frame("kenv_paths.cpp", "kfnp_FileNameExternalToInternal");
  KtxtTextT<Ktxt_TChar> internal(kfnp_FileNameExternalToInternal(FromOs(folder).c_str(), frame));
  frame.Check(site);
  return internal.GetData() ? KintString(internal.GetData()) : KintString();
}

// The name of a toolkit variable in this build: the 8-bit build keeps its
// settings under the older names (VISTERA_HOME, ARCH, ARCH_MODE, ARCHM and
// OSTRA_ for TLX_), which its modules read; the sibling's environment
// defaults then give the current names their values. The global data and
// personal folders have no older name: both builds read TLX_GLOBAL_DATA and
// TLX_PERSONAL (the older configuration path names $TLX_GLOBAL_DATA too), so
// that a start-up of either build stays in the folders they name.
KintString V(const Ktxt_TChar *name) {
  KintString n(name);
#if !BASALT_TEXT_WIDE
  static const std::pair<const char *, const char *> kPairs[] = {
      {"TLX_HOME", "VISTERA_HOME"}, {"TLX_ARCH", "ARCH"}, {"TLX_ARCH_MODE", "ARCH_MODE"}, {"TLX_ARCHM", "ARCHM"}};
  for (const auto &[current, older] : kPairs)
    if (n == current) return older;
  if (n == "TLX_GLOBAL_DATA" || n == "TLX_PERSONAL") return n;
  if (n.compare(0, 4, "TLX_") == 0) return "OSTRA_" + n.substr(4);
#endif
  return n;
}

// Reads a variable back after a set; keeps the written value when the read
// finds nothing (APPDOMAIN redirects reads).
KintString ReadBack(const Ktxt_TChar *name, const KintString &fallback) {
  KintString value = GetEnv(name);
  return value.empty() ? fallback : value;
}

}  // namespace

bool DefaultToolkitContextUtil::ConditionalSetEnv(const Ktxt_TChar *name, const Ktxt_TChar *value, bool force) {
  if (!force && kstr_CheckEnv(name)) return false;
  const KintString expanded = kstr_PathExpand(KintString(value ? value : KTXT_T("")));
  kstr_PutEnv(name, expanded.c_str());
  return true;
}

void DefaultToolkitContextUtil::PrependSearchPath(const Ktxt_TChar *name, const Ktxt_TChar *directory) {
  const KintString text(directory ? directory : KTXT_T(""));
  const bool isPath = KintString(name) == KTXT_T("PATH");
  const Ktxt_TChar separator = isPath ? Ktxt_TChar(':') : Ktxt_TChar(';');
  std::vector<KintString> old;
  if (kstr_CheckEnv(name)) {
    old = SearchPathToList(GetEnv(name), separator);
    for (const auto &entry : old)
      if (entry == text) return;
  }
  const KintString expanded = kstr_PathExpand(text);
  std::vector<KintString> list{expanded};
  for (const auto &entry : old)
    if (entry != text && entry != expanded) list.push_back(entry);
  kstr_PutEnv(name, Join(list, separator).c_str());
}

void DefaultToolkitContextUtil::get_DefaultArchValue(KintString &out) { out = KTXT_T("linux64"); }
void DefaultToolkitContextUtil::get_DefaultArchModeValue(KintString &out) { out = KTXT_T("Release"); }

void DefaultToolkitContextUtil::get_DefaultHomeValue(KintString &out) {
  std::string home;
  if (const char *h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty())
    throw std::runtime_error("SHGetKnownFolderPath failed for FOLDERID_Profile and FOLDERID_UserProfiles");
  out = InternalFolder(home, 1081);
}

void DefaultToolkitContextUtil::get_DefaultGlobalAppStoreValue(const KintString &subfolder, KintString &out) {
  struct stat st {};
  if (::stat(kCommonAppData, &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("SHGetKnownFolderPath failed for FOLDERID_ProgramData");
  out = InternalFolder(kCommonAppData, 1153) + Ktxt_TChar('/') + subfolder;
}

void DefaultToolkitContextUtil::get_DefaultPersonalValue(const KintString &home, const KintString &product,
                                                         KintString &out) {
  out = home + KTXT_T("/.") + product + KTXT_T("14") + KTXT_T("0") + KTXT_T("0");
}

void DefaultToolkitContextUtil::InitOSTRAToolkitPaths(bool force) {
  InitOSTRAToolkitPaths({}, nullptr, nullptr, force);
}

void DefaultToolkitContextUtil::InitOSTRAToolkitPaths(const std::vector<KintString> &givenHomes,
                                                      const Ktxt_TChar *architecture, const Ktxt_TChar *mode,
                                                      bool force) {
  KintString arch, archMode;
  get_DefaultArchValue(arch);
  get_DefaultArchModeValue(archMode);
  ConditionalSetEnv(V(KTXT_T("TLX_ARCH")).c_str(), architecture ? architecture : arch.c_str(), force);
  ConditionalSetEnv(V(KTXT_T("TLX_ARCH_MODE")).c_str(), mode ? mode : archMode.c_str(), force);
  ConditionalSetEnv(V(KTXT_T("TLX_ARCHM")).c_str(),
                    (KTXT_T("$") + V(KTXT_T("TLX_ARCH")) + KTXT_T("$") + V(KTXT_T("TLX_ARCH_MODE"))).c_str(), force);
  const KintString archm = ReadBack(V(KTXT_T("TLX_ARCHM")).c_str(), (architecture ? architecture : arch.c_str()) +
                                                                        KintString(mode ? mode : archMode.c_str()));

  std::vector<KintString> homes = givenHomes;
  if (homes.empty() && kstr_CheckEnv(V(KTXT_T("VISTERA_HOME_PATH")).c_str()))
    homes = SearchPathToList(GetEnv(V(KTXT_T("VISTERA_HOME_PATH")).c_str()), Ktxt_TChar(';'));
  if (homes.empty() && kstr_CheckEnv(V(KTXT_T("TLX_HOME")).c_str()))
    homes.push_back(GetEnv(V(KTXT_T("TLX_HOME")).c_str()));
  if (homes.empty()) {
    // The installation the running program belongs to: <home>/bin/<archm>/<program>.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = 0;
      KtxtTextT<Ktxt_TChar> home, programArchm;
      TLXHomeFromCmdLine(FromOs(self).c_str(), home, programArchm);
      if (home.GetData()) {
        KintString h(home.GetData());
        while (h.size() > 1 && h.back() == Ktxt_TChar('/')) h.pop_back();
        homes.push_back(h);
      }
    }
  }
  if (homes.empty()) throw std::runtime_error("TLX_HOME not set");

  ConditionalSetEnv(V(KTXT_T("TLX_HOME")).c_str(), homes[0].c_str(), force);
  // A global data or personal folder that the homes do not give comes from
  // its variable when the caller set it, even in a forced set-up: a start-up
  // never puts (and so never writes to) folders other than those its
  // variables name. Only an unset variable gets the default folder.
  if (homes.size() >= 2) {
    ConditionalSetEnv(V(KTXT_T("TLX_GLOBAL_DATA")).c_str(), homes[1].c_str(), force);
  } else if (const KintString set = GetEnv(V(KTXT_T("TLX_GLOBAL_DATA")).c_str()); !set.empty()) {
    homes.push_back(set);
  } else {
    KintString global;
    get_DefaultGlobalAppStoreValue(KintString(KTXT_T("Ostra/")) + KTXT_T("Ostra Vistera 2014"), global);
    ConditionalSetEnv(V(KTXT_T("TLX_GLOBAL_DATA")).c_str(), global.c_str(), force);
    homes.push_back(ReadBack(V(KTXT_T("TLX_GLOBAL_DATA")).c_str(), global));
  }
  if (homes.size() >= 3) {
    ConditionalSetEnv(V(KTXT_T("TLX_PERSONAL")).c_str(), homes.back().c_str(), force);
  } else {
    KintString profile;
    get_DefaultHomeValue(profile);
    ConditionalSetEnv(V(KTXT_T("HOME")).c_str(), profile.c_str(), force);
    if (const KintString set = GetEnv(V(KTXT_T("TLX_PERSONAL")).c_str()); !set.empty()) {
      homes.push_back(set);
    } else {
      KintString personal;
      get_DefaultPersonalValue(profile, KTXT_T("vistera"), personal);
      ConditionalSetEnv(V(KTXT_T("TLX_PERSONAL")).c_str(), personal.c_str(), force);
      homes.push_back(ReadBack(V(KTXT_T("TLX_PERSONAL")).c_str(), personal));
    }
  }
  ConditionalSetEnv(V(KTXT_T("VISTERA_HOME_PATH")).c_str(), Join(homes, Ktxt_TChar(';')).c_str(), force);

  for (const auto &variable : SearchVariables()) {
    std::vector<KintString> folders;
    for (KintString sub : variable.subfolders) {
      const size_t mark = sub.find(kArchmMark);
      if (mark != KintString::npos) sub.replace(mark, 7, archm);
      if (variable.lastFirst) {
        for (auto h = homes.rbegin(); h != homes.rend(); ++h) folders.push_back(*h + sub);
      } else {
        for (size_t k = 1; k < homes.size(); ++k) folders.push_back(homes[k] + sub);
      }
    }
    ConditionalSetEnv(V(variable.name).c_str(), Join(folders, Ktxt_TChar(';')).c_str(), force);
  }

  ConditionalSetEnv(V(KTXT_T("ARCHOME")).c_str(), (homes[0] + KTXT_T("/archome/") + archm).c_str(), force);
  PrependSearchPath(KTXT_T("PATH"), KTXT_T("$ARCHOME"));
  kplg_SetEnvironment();
}

Kmsc_Boolean DefaultToolkitContextUtil::IsDirectoryWriteable(const Ktxt_TChar *directory) {
  if (!directory) return KMSC_FALSE;
  KtxtTextT<Ktxt_TChar> name(kfio_TempName(directory, KTXT_T("tmp")));
  if (!name) return KMSC_FALSE;
  const std::string path = ToOs(KintString(name.GetData()));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return KMSC_FALSE;
  ::close(fd);
  ::unlink(path.c_str());
  return KMSC_TRUE;
}

Kmsc_Boolean DefaultToolkitContextUtil::ComputeGlobalAppStore(Ktxt_TChar **out) {
  if (!out) return KMSC_FALSE;
  *out = nullptr;
  if (kstr_CheckEnv(V(KTXT_T("TLX_GLOBAL_DATA")).c_str())) {
    *out = kstr_GetEnv(V(KTXT_T("TLX_GLOBAL_DATA")).c_str());
    return KMSC_TRUE;
  }
  struct stat st {};
  if (::stat(kCommonAppData, &st) != 0 || !S_ISDIR(st.st_mode)) return KMSC_FALSE;
  const KintString store = FromOs(kCommonAppData) + KTXT_T("/Ostra/Arvelle 14.0/");
  if (store.size() > 256) return KMSC_FALSE;
  *out = kstr_Duplicate(store.c_str());
  return IsDirectoryWriteable(*out);
}

void DefaultToolkitContextUtil::TLXHomeFromCmdLine(const Ktxt_TChar *commandLine, KtxtTextT<Ktxt_TChar> &home,
                                                   KtxtTextT<Ktxt_TChar> &archm) {
  if (!commandLine) return;
  const KintString line(commandLine);
  KintString program;
  const size_t q1 = line.find(Ktxt_TChar('"'));
  if (q1 == KintString::npos) {
    program = line;
  } else {
    const size_t q2 = line.find(Ktxt_TChar('"'), q1 + 1);
    if (q2 == KintString::npos) return;  // one quote: nothing to go by
    program = line.substr(q1 + 1, q2 - q1 - 1);
  }
  auto isSeparator = [](Ktxt_TChar c) { return c == Ktxt_TChar('/') || c == Ktxt_TChar('\\'); };
  // Back from the end to the last separator, then to the start of its run.
  size_t end = program.size();
  while (end > 0 && !isSeparator(program[end - 1])) --end;
  if (end == 0) return;
  size_t runStart = end - 1;
  while (runStart > 0 && isSeparator(program[runStart - 1])) --runStart;
  // <archm> lies between the previous separator and that run.
  size_t archStart = runStart;
  while (archStart > 0 && !isSeparator(program[archStart - 1])) --archStart;
  if (archStart == 0) return;
  const KintString arch = program.substr(archStart, runStart - archStart);
  size_t binEnd = archStart - 1;
  while (binEnd > 0 && isSeparator(program[binEnd - 1])) --binEnd;
  if (binEnd < 3 || program.compare(binEnd - 3, 3, KTXT_T("bin")) != 0) return;
  if (binEnd >= 255 || arch.size() >= 255) return;
  home = program.substr(0, binEnd - 3).c_str();
  archm = arch.c_str();
}

BASALT_NS_END
