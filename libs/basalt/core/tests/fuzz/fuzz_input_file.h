// Fuzz targets that read their input from a file: a private folder made
// once per process (a lumisca_test::TempFolder) and removed at exit, and
// the input written into it.
#pragma once

#include "lumisca_test.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace fuzz_support {

// The private folder, named stem + six random characters (stem such as
// "/tmp/hfa-fuzz-"), or "/tmp" when it cannot be made. The first call's
// stem names it for the whole process. A stem in /tmp is moved to the
// memory file system /dev/shm when there is one: readers that write and
// flush their files then wait for no disk, which on a busy machine was
// most of the time of an input.
inline std::string Folder(const char *stem) {
  static const std::string folder = [stem] {
    std::string where = stem;
    const size_t slash = where.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : where.substr(0, slash);
    std::string prefix = slash == std::string::npos ? where : where.substr(slash + 1);
    if (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
    if (parent == "/tmp" && ::access("/dev/shm", W_OK | X_OK) == 0) parent = "/dev/shm";
    try {
      // Removed with everything in it when the process exits.
      static const lumisca_test::TempFolder made(prefix, parent);
      return made.path();
    } catch (const std::exception &) {
      return std::string("/tmp");
    }
  }();
  return folder;
}

// Writes the input bytes to path; false when the file cannot be made.
inline bool WriteInput(const std::string &path, const uint8_t *data, size_t size) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);
  return true;
}

// The input cut at its zero bytes into at most most parts (the last part
// keeps any further zeros); always at least one part.
inline std::vector<std::string> SplitAtZeros(const uint8_t *data, size_t size, size_t most) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < most) parts.emplace_back();
    else parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

}  // namespace fuzz_support
