// Fuzz entry: a "v8preference" store text imported into a registry key. The
// preference path names a folder holding the input as its store text, then
// the user's registry key; the default store reads both (the definitions are
// a fixed file), the user save writes the values read into the key, and the
// key's hive must read back after the save.
#include "fuzz_input_file.h"
#include "kpmg.h"
#include "registry/Registry.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *kDefinitions =
    "label : \"plain\" \"Label\" maxlength 40;"
    "size : 10 \"Size\" min 0 max 100;"
    "ratio : 1 \"Ratio\";"
    "flag : \"off\" \"Flag\" boolean \"on\" \"off\";"
    "mode : \"fast\" \"Mode\" enums { \"fast\" \"F\" \"slow\" \"S\" };"
    "tint : 0,128,255 \"Tint\";";
constexpr const char *kKey = "SOFTWARE\\OSTRA\\Shared\\Preferences";

char g_paths[6][128];  // removed at exit, deepest first

void Remove() {
  for (int i = 5; i >= 0; --i)
    if (g_paths[i][0] && ::unlink(g_paths[i]) != 0) ::rmdir(g_paths[i]);
}

struct Setup {
  std::string store, hive;
  Setup() {
    const std::string root = fuzz_support::Folder("/tmp/prefs-import-fuzz-");
    const std::string pdf = root + "/pdf", folder = root + "/store";
    ::mkdir(pdf.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    fuzz_support::WriteInput(pdf + "/Drawing.pdf", reinterpret_cast<const uint8_t *>(kDefinitions),
                             std::char_traits<char>::length(kDefinitions));
    store = folder + "/v8preference";
    ::setenv("TLX_PDF_PATH", pdf.c_str(), 1);
    ::setenv("OSTRA_PDF_PATH", pdf.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
    ::setenv("TLX_GLOBAL_DATA", (root + "/machine").c_str(), 1);
    const std::string path = folder + ";HKEY_CURRENT_USER\\" + kKey;
    ::setenv("TLX_PREFERENCES_PATH", path.c_str(), 1);
    ::setenv("OSTRA_PREFERENCES_PATH", path.c_str(), 1);
    hive = ostra_registry::HivePath(ostra_registry::Root::CurrentUser);
    const std::string names[6] = {
        pdf, folder, root + "/xdg", root + "/xdg/Ostra", root + "/xdg/Ostra/registry", pdf + "/Drawing.pdf"};
    for (int i = 0; i < 6; ++i) std::snprintf(g_paths[i], sizeof g_paths[i], "%s", names[i].c_str());
    std::atexit(Remove);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Setup setup;
  if (!fuzz_support::WriteInput(setup.store, data, size)) return 0;
  ::unlink(setup.hive.c_str());
  kpmg_FreeCatList(nullptr);
  Kerr_ErrorReport *err = nullptr;
  kprf_DefaultDatabaseInitialize(&err);
  const bool loaded = err == nullptr;
  kerr_DeleteErrorReportEx(&err);
  if (loaded) {
    kpmg_SaveUserPreference(&err);
    const bool saved = err == nullptr;
    kerr_DeleteErrorReportEx(&err);
    std::string error;
    std::vector<ostra_registry::Value> values;
    if (saved && !ostra_registry::ReadKey(ostra_registry::Root::CurrentUser, kKey, &values, &error) &&
        error != "No such registry key") {
      std::fprintf(stderr, "the imported key does not read back: %s\n", error.c_str());
      std::abort();
    }
  }
  kpmg_FreeCatList(nullptr);
  ::unlink(setup.store.c_str());
  ::unlink(setup.hive.c_str());
  ::unlink((setup.hive + ".lock").c_str());
  return 0;
}
