// Fuzz entry: preference definitions read as files. The input is up to
// three files separated by zero bytes: the definition file itself and two
// include files, "common.inc" in the first folder of the search list and
// "local.inc" in the second (an @"name" clause finds either). The first
// byte chooses how the definition file starts: when its low bit is set, the
// text is preceded by blanks so that it begins just before the end of the
// scanner's first 64 KiB block, and tokens (with their push-back) straddle
// the block edge.
#include "fuzz_input_file.h"
#include "kfio_fs.h"
#include "kpmg.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::basic_string<Ktxt_TChar> Name(const std::string &path) {
  return std::basic_string<Ktxt_TChar>(path.begin(), path.end());
}

char g_first[96], g_second[96];

void RemoveSubFolders() {
  ::rmdir(g_first);
  ::rmdir(g_second);
}

struct Folders {
  std::string root, first, second;
  _kfio_SearchList *list = nullptr;
  Folders() {
    root = fuzz_support::Folder("/tmp/pdf-fuzz-");
    first = root + "/first";
    second = root + "/second";
    ::mkdir(first.c_str(), 0700);
    ::mkdir(second.c_str(), 0700);
    std::snprintf(g_first, sizeof g_first, "%s", first.c_str());
    std::snprintf(g_second, sizeof g_second, "%s", second.c_str());
    std::atexit(RemoveSubFolders);  // runs before the root's own removal
    list = kfio_CreateSLFromString(nullptr, Name(first + ";" + second).c_str(), nullptr);
  }
};

Folders &Setup() {
  static Folders folders;
  return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Folders &f = Setup();
  const bool atEdge = data[0] & 1;
  const size_t shift = data[0] >> 1;  // 0..127 bytes before the edge
  std::vector<std::string> parts = fuzz_support::SplitAtZeros(data + 1, size - 1, 3);
  parts.resize(3);
  if (atEdge) parts[0] = std::string(65536 - shift, ' ') + parts[0];
  const std::string main = f.root + "/main.pdf";
  const std::string common = f.first + "/common.inc", local = f.second + "/local.inc";
  const auto write = [](const std::string &path, const std::string &bytes) {
    return fuzz_support::WriteInput(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  };
  if (!write(main, parts[0]) || !write(common, parts[1]) || !write(local, parts[2])) return 0;
  Kerr_ErrorReport *err = nullptr;
  const std::basic_string<Ktxt_TChar> name = Name(main);
  Kpmg_Category *category = kpmg_Parse(0, name.c_str(), f.list, &err);
  kerr_DeleteErrorReportEx(&err);
  kpmg_FreeCategoryList(&category, nullptr);
  ::unlink(main.c_str());
  ::unlink(common.c_str());
  ::unlink(local.c_str());
  return 0;
}
