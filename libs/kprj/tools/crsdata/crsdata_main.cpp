// kprj_crsdata: writes the library's CRS data files from PROJ's database,
// proj-data's State Plane zone files and the projection engine stand-in's
// predefined projected systems.
//
//   kprj_crsdata --out FOLDER [--proj-data FOLDER] [--database FILE]
//                [--proj-data-version VERSION]
//
// The output depends only on the sources: the same sources give the same
// bytes. Each file is written whole or not at all; the report of what was
// written and what could not be expressed goes to FOLDER/crsdata-report.txt
// and to standard output.
#include "crsdata.h"

#include <proj.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

int main(int argc, char **argv) {
  using namespace crsdata;
  std::string out, projData = "/usr/share/proj", database, projDataVersion;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "kprj_crsdata: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--out") out = next();
    else if (arg == "--proj-data") projData = next();
    else if (arg == "--database") database = next();
    else if (arg == "--proj-data-version") projDataVersion = next();
    else {
      std::cerr << "kprj_crsdata: unknown argument " << arg
                << "\nusage: kprj_crsdata --out FOLDER [--proj-data FOLDER] [--database FILE]"
                   " [--proj-data-version VERSION]\n";
      return 2;
    }
  }
  if (out.empty()) {
    std::cerr << "kprj_crsdata: --out FOLDER is required\n";
    return 2;
  }
  // The files take a minute or more to make: a missing output folder is
  // found before that, not when the first file is written.
  std::error_code folderError;
  if (!std::filesystem::is_directory(out, folderError)) {
    std::cerr << "kprj_crsdata: the output folder " << out << " is not there\n";
    return 1;
  }
  try {
    if (database.empty()) {
      PJ_CONTEXT *context = proj_context_create();
      const char *path = proj_context_get_database_path(context);
      database = path ? path : "";
      proj_context_destroy(context);
      if (database.empty()) throw Failure("PROJ names no database");
    }
    Database db(database);
    Sources sources;
    sources.projData = projData;
    sources.database = database;
    sources.projDataVersion = projDataVersion.empty() ? PackageVersion("proj-data") : projDataVersion;
    if (sources.projDataVersion.empty()) throw Failure("the proj-data version is unknown: give --proj-data-version");
    sources.projVersion = db.Metadata("PROJ.VERSION");
    sources.epsgVersion = db.Metadata("EPSG.VERSION");
    sources.epsgDate = db.Metadata("EPSG.DATE");
    if (sources.projVersion.empty() || sources.epsgVersion.empty())
      throw Failure(database + " records no PROJ or EPSG version");

    // Every file is made before any is written, so that a failure leaves
    // the output folder as it was.
    Report report;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"sptable.tab", StatePlaneTable(sources, db, report)},
        {"spheroid.tab", SpheroidTable(sources, db, report)},
        {"kprj_datumnametable.cpp", DatumNameTable(sources, db, report)},
        {"kprj_pcsconcordance.cpp", Concordance(sources, report)},
        {"mapprojections.dat", QueryTable(report)},
        {"epsg.plb", EpsgLibrary(sources, db, report)},
    };
    const std::string text =
        Header(sources, "# ", "kprj_crsdata report: what each file holds, and what it could not express.",
               {"nad27", "nad83"}) +
        report.Text();
    for (const auto &[name, contents] : files) WriteFile(out, name, contents);
    WriteFile(out, "crsdata-report.txt", text);
    std::cout << report.Text();
    return 0;
  } catch (const std::exception &e) {
    std::cerr << "kprj_crsdata: " << e.what() << '\n';
    return 1;
  }
}
