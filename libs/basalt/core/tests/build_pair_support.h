// Helpers of the build-pair tests: the folder of a loaded library and the
// output of a command.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// A symbol a library defines and exports, as readelf --dyn-syms lists it.
struct ExportedSymbol {
  std::string type;  // FUNC, OBJECT, IFUNC, ...
  std::string name;  // with its version ("name@@NODE")
};

// The defined, non-local symbols of a readelf --dyn-syms -W listing.
inline std::vector<ExportedSymbol> ExportedSymbols(const std::string &table) {
  std::vector<ExportedSymbol> symbols;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(start, end - start);
    start = end + 1;
    // Num: Value Size Type Bind Vis Ndx Name
    char type[32] = "", bind[32] = "", ndx[32] = "", name[4096] = "";
    if (std::sscanf(line.c_str(), "%*s %*s %*s %31s %31s %*s %31s %4095s", type, bind, ndx, name) != 4) continue;
    if (std::string(ndx) == "UND" || std::string(bind) == "LOCAL") continue;
    symbols.push_back({type, name});
  }
  return symbols;
}

}  // namespace basalt_test
