// Helpers of the build-pair tests: the folder of a loaded library and the
// output of a command.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace basalt_test {

// The folder (with its trailing '/') of the library that holds symbol.
inline std::string LibraryDirOf(const void *symbol) {
  Dl_info info{};
  EXPECT_NE(dladdr(symbol, &info), 0);
  if (!info.dli_fname) return std::string();
  const std::string path = info.dli_fname;
  return path.substr(0, path.rfind('/') + 1);
}

// Everything a shell command writes to its standard output.
inline std::string RunCommand(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

}  // namespace basalt_test
