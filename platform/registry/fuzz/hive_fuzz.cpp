// Fuzz entry: the input as the current user's hive file. Every key named in
// it is read; then a value is written under a key named by the input's last
// line when that is a comment (";name", with \n and \r standing for a line
// feed and a carriage return; "k" otherwise). A name that cannot be stored
// is refused; a hive that read before the change must still read after it,
// with the new value in it.
#include "registry/Registry.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumisca_test.h"

namespace {

using namespace ostra_registry;

// The hive's path, in a private folder made once per process and removed
// with everything in it (the hive, its lock, its folders) at the end.
const char *Hive() {
  static const std::string hive = [] {
    try {
      static const lumisca_test::TempFolder root("registry-fuzz");
      ::setenv("XDG_CONFIG_HOME", root.path().c_str(), 1);
      std::filesystem::create_directories(root.File("Ostra/registry"));
      return HivePath(Root::CurrentUser);
    } catch (const std::exception &) {
      return std::string();
    }
  }();
  return hive.empty() ? nullptr : hive.c_str();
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
