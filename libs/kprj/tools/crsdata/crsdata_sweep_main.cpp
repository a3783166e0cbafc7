// kprj_crsdata_sweep: prints the datum sweep's table of the generated CRS
// data by datum family (agree / near / disagree / refused, with the largest
// differences), PROJ as the oracle, and the items that disagree or are
// refused with their reasons.
//
//   kprj_crsdata_sweep [--data FOLDER] [--proj-data FOLDER] [--projected N] [--seed S]
//
// FOLDER is the generated data folder (libs/kprj/data by default, as
// built); the library's datum path becomes FOLDER and proj-data's folder,
// for the NTv2 grids the datums name.
#include "crsdata_sweep.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char **argv) {
  std::string data = KPRJ_CRSDATA_FILES, projData = "/usr/share/proj";
  size_t projected = 300;
  unsigned seed = 104;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "usage: kprj_crsdata_sweep [--data FOLDER] [--proj-data FOLDER] [--projected N] [--seed S]\n";
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--data") data = value;
    else if (arg == "--proj-data") projData = value;
    else if (arg == "--projected") projected = std::strtoul(value.c_str(), nullptr, 10);
    else if (arg == "--seed") seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    else {
      std::cerr << "kprj_crsdata_sweep: unknown argument " << arg << '\n';
      return 2;
    }
  }
  const std::string datums = data + ";" + projData;
  setenv("OSTRA_DATUMS_PATH", datums.c_str(), 1);
  setenv("TLX_PROJECTIONS_PATH", data.c_str(), 0);
  setenv("OSTRA_PROJECTIONS_PATH", data.c_str(), 0);
  setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 0);
  setenv("OSTRA_ETC_PATH", KPRJ_UNITS_ETC, 0);
  // The projection engine serves some of the items' numbers.
  if (*KPRJ_PE_LIB) {
    setenv("TLX_PE_LIB", KPRJ_PE_LIB, 0);
    setenv("PE_LIB", KPRJ_PE_LIB, 0);
  }
  crsdata_sweep::Sweep sweep(data + "/epsg.plb");
  if (!sweep.failure().empty()) {
    std::cerr << "kprj_crsdata_sweep: " << sweep.failure() << '\n';
    return 1;
  }
  std::vector<crsdata_sweep::ItemResult> results;
  for (long code : sweep.Codes(projected, seed)) {
    crsdata_sweep::ItemResult r;
    std::string why;
    if (sweep.Run(code, r, why)) results.push_back(r);
  }
  std::cout << crsdata_sweep::Table(results) << '\n';
  for (const auto &r : results) {
    if (r.verdict == "refused") std::cout << "refused   " << r.name << " [" << r.datum << "]: " << r.refused << '\n';
    else if (r.verdict == "disagree")
      std::cout << "disagree  " << r.name << " [" << r.datum << ", " << r.description << "]: " << r.vsChoice
                << " m from PROJ's choice " << r.choice << " (accuracy " << r.accuracy << " m)\n";
  }
  return 0;
}
