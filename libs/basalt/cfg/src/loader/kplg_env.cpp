// Environment defaults for the sibling text build.
//
// Each build applies the table of the *other* naming: the wide build writes
// the older names (20 entries), the 8-bit build the current ones (23). A
// variable's counterpart is named by the pair table, or by swapping the
// prefix (OSTRA <-> TLX); an excluded variable has none. The tables are
// ordered maps walked in ordinal order; no entry reads what another
// writes, so the order does not change the outcome.
//
// Linux forms: folders are written with '/', the architecture defaults are
// "linux64", and PATH joins its folders with ':'. Nothing is appended after
// the two new folders when PATH was unset: an empty PATH element would mean
// the current directory. A variable without counterpart (TMPDIR in the
// 8-bit build) gets its default only when it is unset: TMPDIR is the
// system's own temporary folder, which other code of the process uses.
#include "kplg_env.h"
#include "KerrException.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <map>
#include <string>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// Holds both default tables, filled in either build, plus the rules for finding the counterpart of
// a name in the applied table. The applied table, pairs, exclusions and prefixes have to match the
// same build, because kplg_SetEnvironment combines them without checking that they fit together.
struct EnvironmentDefaults {
  std::map<TString, TString> current;  // table 1
  std::map<TString, TString> older;    // table 2
  // Keyed by the name being written, with the counterpart to read as the value. An entry here
  // takes precedence over the prefix swap.
  std::map<TString, TString> pairs;
  // Only the keys are consulted: a name found here gets no counterpart lookup at all.
  std::map<TString, TString> exclusions;
  TString counterpartPrefix;
  TString appliedPrefix;
  // Points at one of the two maps inside this same object. A copied or moved object would still
  // point into its source, so the object has to stay where it was built.
  const std::map<TString, TString> *applied = nullptr;

  EnvironmentDefaults() {
#if BASALT_TEXT_WIDE
// These macros must expand to plain string literals of the same character kind as KTXT_T, since
// the table joins them to their neighbours by literal concatenation.
#define HOME u"$TLX_HOME"
#define PDF_ARCH u"$TLX_ARCH"
#else
// For example, KTXT_T("/fixes;") HOME KTXT_T("/etc") becomes "/fixes;$VISTERA_HOME/etc" in the
// 8-bit build. The dollar reference stays in the stored text; nothing in this file expands it.
#define HOME "$VISTERA_HOME"
#define PDF_ARCH "$ARCH"
#endif
    // Names must be unique, because a map built from a list keeps just one entry per key. The
    // folder lists inside the values are separated by ';', unlike PATH further down, which uses
    // ':'. A new name that does not start with TLX needs an entry in pairs or exclusions as well.
    current = {
        {KTXT_T("TLX_HOME"), KTXT_T("")},
        {KTXT_T("TLX_ARCH_MODE"), KTXT_T("")},
        {KTXT_T("TLX_ARCH"), KTXT_T("linux64")},
        {KTXT_T("TLX_ARCHM"), KTXT_T("linux64")},
        {KTXT_T("TLX_ETC_PATH"),
         KTXT_T("$PERSONAL;") HOME KTXT_T("/fixes;") HOME KTXT_T("/fixes/etc;") HOME KTXT_T("/etc")},
        {KTXT_T("TLX_PDF_PATH"), KTXT_T("$PERSONAL;") HOME KTXT_T("/fixes;") HOME KTXT_T("/defaults;")
                                     PDF_ARCH KTXT_T(";") HOME KTXT_T("/defaults")},
        {KTXT_T("TLX_FONT_PATH"),
         KTXT_T("$PERSONAL/fonts;") HOME KTXT_T("/fixes/etc/fonts;") HOME KTXT_T("/etc/fonts")},
        {KTXT_T("TLX_FONT_SERVERS_PATH"),
         KTXT_T("$PERSONAL/FontServers;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/FontServers;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/FontServers")},
        {KTXT_T("TLX_DEVICES_PATH"), HOME KTXT_T("/fixes/devices;${TLX_ARCHM};") HOME KTXT_T("/devices;")
                                         HOME KTXT_T("/fixes/devices;") HOME KTXT_T("/devices")},
        {KTXT_T("TLX_PROJECTIONS_PATH"), KTXT_T("$PERSONAL;") HOME KTXT_T("/fixes;") HOME KTXT_T("/bin;")
                                             HOME KTXT_T("/etc;") HOME KTXT_T("/bin/${TLX_ARCHM}")},
        {KTXT_T("TLX_PREFERENCES_PATH"), KTXT_T("HKEY_LOCAL_MACHINE\\SOFTWARE\\OSTRA\\Shared\\Preferences;HKEY_CURRENT_"
                                                "USER\\SOFTWARE\\OSTRA\\Shared\\Preferences")},
        {KTXT_T("TLX_CFG_PATH"), KTXT_T("$TLX_GLOBAL_DATA/devices/${TLX_ARCHM};$PERSONAL")},
        {KTXT_T("TLX_BLOCKMODEL_INTERFACES_PATH"),
         KTXT_T("$PERSONAL/BlockmodelInterfaces;") HOME KTXT_T("/fixes/usr/lib/$ARCHM_PATH/BlockmodelInterfaces;")
             HOME KTXT_T("/usr/lib/$ARCHM_PATH/BlockmodelInterfaces")},
        {KTXT_T("TLX_BLOCKMODEL_INTERFACES_U_PATH"),
         KTXT_T("$PERSONAL/BlockmodelInterfacesU;") HOME KTXT_T("/fixes/usr/lib/$ARCHM_PATH/BlockmodelInterfacesU;")
             HOME KTXT_T("/usr/lib/$ARCHM_PATH/BlockmodelInterfacesU")},
        {KTXT_T("TLX_GEOMETRIC_MODELS_PATH"),
         KTXT_T("$PERSONAL/GeometricModels;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/geometricmodels;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/geometricmodels")},
        {KTXT_T("TLX_RESAMPLE_METHODS_PATH"),
         KTXT_T("$PERSONAL/ResampleMethods;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/resamplemethods;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/resamplemethods")},
        {KTXT_T("TLX_RASTER_FORMATS_PATH"),
         KTXT_T("$PERSONAL/RasterFormats;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/rasterformats;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/rasterformats")},
        {KTXT_T("TLX_TERRAIN_FORMATS_PATH"),
         KTXT_T("$PERSONAL/TerrainFormats;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/terrainformats;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/terrainformats")},
        {KTXT_T("TLX_PUSHBROOM_SENSORINFO_PATH"),
         KTXT_T("$PERSONAL/Pushbroom_SI;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/pushbroom_si;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/pushbroom_si")},
        {KTXT_T("TLX_PE_LIB"), KTXT_T("")},
        {KTXT_T("TLX_SYMBOL_PATH"),
         KTXT_T("$PERSONAL/Symbols;") HOME KTXT_T("/fixes;") HOME KTXT_T("/etc/Symbols;") HOME KTXT_T("/etc")},
        {KTXT_T("TLX_FILE_FILTERS_PATH"),
         KTXT_T("$PERSONAL/FileFilters;") HOME KTXT_T("/fixes/usr/lib/${TLX_ARCHM}/filefilters;")
             HOME KTXT_T("/usr/lib/${TLX_ARCHM}/filefilters")},
        {KTXT_T("TMPDIR"), KTXT_T("")},
    };
#undef HOME
#undef PDF_ARCH
    older = {
        {KTXT_T("VISTERA_HOME"), KTXT_T("")},
        {KTXT_T("ARCH_MODE"), KTXT_T("")},
        {KTXT_T("ARCH"), KTXT_T("linux64")},
        {KTXT_T("ARCHM"), KTXT_T("linux64")},
        {KTXT_T("OSTRA_ETC_PATH"), KTXT_T("$PERSONAL;$VISTERA_HOME/fixes;$VISTERA_HOME_PATH/etc")},
        {KTXT_T("OSTRA_PDF_PATH"),
         KTXT_T("$PERSONAL;$VISTERA_HOME/fixes;$VISTERA_HOME/defaults/$ARCH;$VISTERA_HOME_PATH/defaults")},
        {KTXT_T("OSTRA_FONT_PATH"), KTXT_T("$PERSONAL/fonts;$VISTERA_HOME_PATH/etc/fonts")},
        {KTXT_T("OSTRA_FONT_SERVERS_PATH"),
         KTXT_T("$PERSONAL/FontServers;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/FontServers")},
        {KTXT_T("OSTRA_DEVICES_PATH"), KTXT_T("$VISTERA_HOME_PATH/devices/$ARCHM_PATH;$VISTERA_HOME_PATH/devices")},
        {KTXT_T("OSTRA_PROJECTIONS_PATH"), KTXT_T("$PERSONAL;$VISTERA_HOME_PATH/etc;$VISTERA_HOME/bin/$ARCHM_PATH")},
        {KTXT_T("OSTRA_PREFERENCES_PATH"), KTXT_T("$VISTERA_HOME_PATH/defaults;$PERSONAL")},
        {KTXT_T("OSTRA_CFG_PATH"), KTXT_T("$TLX_GLOBAL_DATA/devices/$ARCHM_PATH;$TLX_GLOBAL_DATA/etc;$PERSONAL")},
        {KTXT_T("OSTRA_BLOCKMODEL_INTERFACES_PATH"),
         KTXT_T("$PERSONAL/BlockmodelInterfaces;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/BlockmodelInterfaces")},
        {KTXT_T("OSTRA_BLOCKMODEL_INTERFACES_U_PATH"),
         KTXT_T("$PERSONAL/BlockmodelInterfacesU;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/BlockmodelInterfacesU")},
        {KTXT_T("OSTRA_GEOMETRIC_MODELS_PATH"),
         KTXT_T("$PERSONAL/GeometricModels;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/GeometricModels")},
        {KTXT_T("OSTRA_PUSHBROOM_SENSORINFO_PATH"),
         KTXT_T("$PERSONAL/Pushbroom_SI;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/Pushbroom_SI")},
        {KTXT_T("OSTRA_RESAMPLE_METHODS_PATH"),
         KTXT_T("$PERSONAL/ResampleMethods;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/ResampleMethods")},
        {KTXT_T("OSTRA_RASTER_FORMATS_PATH"),
         KTXT_T("$PERSONAL/RasterFormats;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/RasterFormats")},
        {KTXT_T("OSTRA_SYMBOL_PATH"),
         KTXT_T(
             "$PERSONAL/Symbols;$VISTERA_HOME/fixes;$VISTERA_HOME_PATH/etc/Symbols;$PERSONAL;$VISTERA_HOME_PATH/etc")},
        {KTXT_T("OSTRA_FILE_FILTERS_PATH"),
         KTXT_T("$PERSONAL/FileFilters;$VISTERA_HOME_PATH/usr/lib/$ARCHM_PATH/FileFilters")},
    };
#if BASALT_TEXT_WIDE
    // These names do not start with OSTRA, so the prefix swap would give nonsense: cutting five
    // characters from "ARCHM" leaves nothing and would look up "TLX", and "VISTERA_HOME" would
    // turn into "TLXRA_HOME".
    pairs = {{KTXT_T("VISTERA_HOME"), KTXT_T("TLX_HOME")},
             {KTXT_T("ARCH"), KTXT_T("TLX_ARCH")},
             {KTXT_T("ARCH_MODE"), KTXT_T("TLX_ARCH_MODE")},
             {KTXT_T("ARCHM"), KTXT_T("TLX_ARCHM")}};
    exclusions = {{KTXT_T("OSTRA_TMPDIR"), KTXT_T("TMPDIR")}};
    counterpartPrefix = KTXT_T("TLX");
    appliedPrefix = KTXT_T("OSTRA");
    applied = &older;
#else
    // These names do carry the TLX prefix, but their counterparts do not follow the swap: without
    // this table TLX_ARCH would be looked up as OSTRA_ARCH instead of ARCH.
    pairs = {{KTXT_T("TLX_HOME"), KTXT_T("VISTERA_HOME")},
             {KTXT_T("TLX_ARCH"), KTXT_T("ARCH")},
             {KTXT_T("TLX_ARCH_MODE"), KTXT_T("ARCH_MODE")},
             {KTXT_T("TLX_ARCHM"), KTXT_T("ARCHM")}};
    // TMPDIR has no TLX prefix, so without this entry the swap would cut its first three
    // characters and look up "OSTRADIR".
    exclusions = {{KTXT_T("TMPDIR"), KTXT_T("OSTRA_TMPDIR")}};
    counterpartPrefix = KTXT_T("OSTRA");
    appliedPrefix = KTXT_T("TLX");
    applied = &current;
#endif
  }
};

// Built once and never destroyed, so no call can meet a dead table.
const EnvironmentDefaults &Defaults() {
  // The static initialisation runs once even when several threads make the first call together. If
  // building the tables throws, the pointer stays unset and the next call tries again.
  static const EnvironmentDefaults *defaults = new EnvironmentDefaults;
  return *defaults;
}

// Tests for presence only, by fetching the value and looking for null. The fetched string belongs
// to the caller, so it is released here before returning.
bool IsSet(const T *name) {
  T *value = kstr_GetEnv(name);
  const bool set = value != nullptr;
  kmsc_HeapFree(value);
  return set;
}

}  // namespace

// Returns how many table entries were written; the PATH change is not counted. The upper limit is
// therefore the size of the applied table, 23 in the 8-bit build.
extern "C" BASALT_API int32_t kplg_SetEnvironment(void) {
  KerrException frame("kplg_env.cpp", "kplg_SetEnvironment");
  // Declared outside the try block so that the return after the handler can still read it.
  int32_t count = 0;
  try {
    const EnvironmentDefaults &d = Defaults();
    int32_t written = 0;
    for (const auto &[name, value] : *d.applied) {
      const bool excluded = d.exclusions.count(name) != 0;
      T *counterpartValue = nullptr;
      if (!excluded) {
        auto pair = d.pairs.find(name);
        // Only the length of the applied prefix is used; the name is not checked to start with it.
        // In the 8-bit build TLX_ETC_PATH loses three characters and becomes OSTRA_ETC_PATH. The
        // min keeps substr from throwing on a name shorter than the prefix.
        const TString counterpart =
            pair != d.pairs.end() ? pair->second
                                  : d.counterpartPrefix + name.substr(std::min(name.size(), d.appliedPrefix.size()));
        counterpartValue = kstr_GetEnv(counterpart.c_str());
      }
      // Leaves an excluded variable that already has a value untouched and uncounted. An unset one
      // falls through with a null counterpart value and so receives its default below.
      if (excluded && IsSet(name.c_str())) continue;
      if (counterpartValue) {
        // The variable's own value wins over its counterpart. With OSTRA_ETC_PATH set and
        // TLX_ETC_PATH unset, the 8-bit build copies the former's value to the latter; with both
        // set, neither changes and nothing is counted.
        if (!IsSet(name.c_str())) {
          kstr_PutEnv(name.c_str(), counterpartValue);
          ++written;
        }
        kmsc_HeapFree(counterpartValue);
      } else {
        // Reached when the counterpart is unset, or for an excluded name that is itself unset. In
        // the first case there is no IsSet test, so the default also replaces a value the variable
        // already had.
        kstr_PutEnv(name.c_str(), value.c_str());
        ++written;
      }
    }
    // Stored only once the loop has finished. If an exception ends the loop early, count is still
    // 0 although entries written before it remain in the environment; a later failure in the PATH
    // step keeps the full count.
    count = written;
    // Read after the loop on purpose of order: in the 8-bit build the loop may just have written
    // both variables. The wide build writes only the older names, so there these two must already
    // be in the environment, otherwise PATH is left alone.
    T *home = kstr_GetEnv(KTXT_T("TLX_HOME"));
    T *archm = kstr_GetEnv(KTXT_T("TLX_ARCHM"));
    if (home && archm) {
      // With home /opt/x and archm linux64 this gives
      // /opt/x/ArcHome/linux64/bin/:/opt/x/OraHome/linux64/bin/ and the previous PATH follows, so
      // the new folders are searched first. The leading TString makes each + a string
      // concatenation rather than pointer arithmetic.
      TString path = TString(home) + KTXT_T("/ArcHome/") + archm + KTXT_T("/bin/:") + home + KTXT_T("/OraHome/") +
                     archm + KTXT_T("/bin/");
      if (T *old = kstr_GetEnv(KTXT_T("PATH"))) {
        path += KTXT_T(":");
        path += old;
        kmsc_HeapFree(old);
      }
      kstr_PutEnv(KTXT_T("PATH"), path.c_str());
    }
    // Outside the if, because one of the two may have been found while the other was not.
    kmsc_HeapFree(home);
    kmsc_HeapFree(archm);
  } catch (...) {
    KerrBoundaryCatch(frame, 308);
  }
  return count;
}

#if !BASALT_TEXT_WIDE
// Second exported name for the same operation, present only in the 8-bit build; it passes the
// count through unchanged.
extern "C" BASALT_API int32_t kplg_SetTLXEnvironment(void) { return kplg_SetEnvironment(); }
#endif
