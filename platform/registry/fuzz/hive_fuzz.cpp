// Fuzz entry: the input as the current user's hive file. Every key named in
// it is read; then a value is written under a key named by the input's last
// line when that is a comment (";name", with \n and \r standing for a line
// feed and a carriage return; "k" otherwise). A name that cannot be stored
// is refused; a hive that read before the change must still read after it,
// with the new value in it.
#include "registry/Registry.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ostra_registry;

char g_root[64], g_hive[160], g_lock[170], g_folders[2][120];

void Remove() {
  ::unlink(g_hive);
  ::unlink(g_lock);
  ::rmdir(g_folders[1]);
  ::rmdir(g_folders[0]);
  ::rmdir(g_root);
}

// The hive's path, in a private folder made once per process.
const char *Hive() {
  static const bool made = [] {
    std::snprintf(g_root, sizeof g_root, "/tmp/registry-fuzz-XXXXXX");
    if (!::mkdtemp(g_root)) return false;
    ::setenv("XDG_CONFIG_HOME", g_root, 1);
    std::snprintf(g_folders[0], sizeof g_folders[0], "%s/Ostra", g_root);
    std::snprintf(g_folders[1], sizeof g_folders[1], "%s/Ostra/registry", g_root);
    for (const char *f : g_folders) ::mkdir(f, 0700);
    std::snprintf(g_hive, sizeof g_hive, "%s", HivePath(Root::CurrentUser).c_str());
    std::snprintf(g_lock, sizeof g_lock, "%s.lock", g_hive);
    std::atexit(Remove);
    return true;
  }();
  return made ? g_hive : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *hive = Hive();
  if (!hive) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  {
    std::ofstream out(hive, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The keys the text names, and the name for the change: its last line.
  std::vector<std::string> keys;
  size_t start = 0;
  std::string last;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']' && keys.size() < 16)
      keys.push_back(line.substr(1, line.size() - 2));
    last = line;
    start = end + 1;
  }
  std::string error;
  std::vector<Value> values;
  const bool readable =
      ReadKey(Root::CurrentUser, "probe\\none", &values, &error) || error.rfind("Malformed registry hive line", 0) != 0;
  for (const std::string &k : keys) ReadKey(Root::CurrentUser, k, &values, &error);
  std::string key = "k";
  if (!last.empty() && last[0] == ';') {
    key.clear();
    for (size_t i = 1; i < last.size() && key.size() < 64; ++i) {
      if (last[i] == '\\' && i + 1 < last.size() && (last[i + 1] == 'n' || last[i + 1] == 'r'))
        key += last[++i] == 'n' ? '\n' : '\r';
      else key += last[i];
    }
  }
  const Value value{"v\n\"x\\", ValueType::String, 0, "t\r\n\"\\"};
  const bool written = WriteValue(Root::CurrentUser, key, value, &error);
  if (readable && written) {
    values.clear();
    if (!ReadKey(Root::CurrentUser, key, &values, &error)) {
      std::fprintf(stderr, "the hive does not read back after a change: %s\n", error.c_str());
      std::abort();
    }
    bool found = false;
    for (const Value &v : values) found = found || (v.name == value.name && v.text == value.text);
    if (!found) {
      std::fprintf(stderr, "the value written is not read back\n");
      std::abort();
    }
  }
  ::unlink(hive);
  return 0;
}
