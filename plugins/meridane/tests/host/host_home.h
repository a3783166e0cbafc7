// A home laid out as the install lays it out, for a program that starts the
// toolkit there and reaches the CRS plug-in: the built module under
// usr/lib/<archm>/DatumlineSystems beside the project libraries, the unit
// file, the generated spheroid, State Plane and query tables and epsg.plb,
// and one preference definition. No NADCON grid file: a system may ship
// none.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace meridane_host {

inline void LayOutHome(const std::filesystem::path &root, const std::filesystem::path &module,
                       const std::filesystem::path &libraries, const std::filesystem::path &unitsEtc,
                       const std::filesystem::path &tables, const std::string &archm) {
  namespace fs = std::filesystem;
  const fs::path lib = root / "usr" / "lib" / archm;
  fs::create_directories(lib / "DatumlineSystems");
  fs::create_directories(root / "etc" / "projections");
  fs::create_directories(root / "defaults");
  fs::copy_file(module, lib / "DatumlineSystems" / "Meridane.so");
  for (const auto &entry : fs::directory_iterator(libraries)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
      fs::create_symlink(entry.path(), lib / name);
  }
  fs::copy_file(unitsEtc / "units.dat", root / "etc" / "units.dat");
  for (const char *table : {"mapprojections.dat", "sptable.tab", "spheroid.tab"})
    fs::copy_file(tables / table, root / "etc" / table);
  fs::copy_file(tables / "epsg.plb", root / "etc" / "projections" / "epsg.plb");
  std::ofstream(root / "defaults" / "host.pdf") << "title \"Host\";\nzone : 31 \"UTM zone\" min 1 max 60;\n";
}

}  // namespace meridane_host
