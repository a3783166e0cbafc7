// Fuzz entry: ".dlk" link files. The input is up to four link files
// separated by zero bytes, written as a.dlk ... d.dlk into a private folder
// beside one empty library; the folder's libraries are listed (the link
// files' first lines, with variables expanded, name more) and the list is
// freed. Nothing is loaded.
#include "fuzz_input_file.h"
#include "kdll.h"

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string folder = fuzz_support::Folder("/tmp/dlk-fuzz-");
  static const std::string library = [] {
    std::string path = folder + "/liba.so";
    fuzz_support::WriteInput(path, nullptr, 0);
    std::atexit([] { ::unlink((folder + "/liba.so").c_str()); });
    return path;
  }();
  (void)library;
  const std::vector<std::string> files = fuzz_support::SplitAtZeros(data, size, 4);
  std::vector<std::string> paths;
  for (size_t i = 0; i < files.size(); ++i) {
    paths.push_back(folder + "/" + static_cast<char>('a' + i) + ".dlk");
    fuzz_support::WriteInput(paths.back(), reinterpret_cast<const uint8_t *>(files[i].data()), files[i].size());
  }
  const std::basic_string<Ktxt_TChar> search(folder.begin(), folder.end());
  _kstr_StringList *list = kdll_SearchListGenerateAndIdentifyFiles(search.c_str());
  kstr_StringListDelete(list, nullptr);
  for (const std::string &p : paths) ::unlink(p.c_str());
  return 0;
}
