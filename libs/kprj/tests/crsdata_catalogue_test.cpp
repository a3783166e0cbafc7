// The generated spheroid table in the datum catalogue: loaded as the only
// spheroid table of the datum search path, every parametric datum of the
// file becomes an ellipsoid datum on its spheroid, every datum over an
// NTv2 grid of proj-data a surface datum; the catalogue leaves out the
// NADCON grid datums, whose grid files are not installed, and the datums
// marked as having no known transformation to WGS 84 (their zero
// parameters are no shift), and no others.
#include "catalogue_test_support.h"
#include "kprj/DatumManager.h"
#include "kprj/EllipsoidDatum.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using namespace catalogue_test;
using kprj_test::T;
using OstraDatum::DatumManager;
using OstraDatum::EllipsoidDatum;

struct FileDatum {
  std::string spheroid, name, kind;
  bool withoutTransformation;  // described "No transformation to WGS 84 is known"
};

// The datums of the file as its lines state them (one datum a line).
std::vector<FileDatum> DatumsOfTheFile(const std::string &text) {
  std::vector<FileDatum> datums;
  std::istringstream lines(text);
  std::string line, spheroid;
  while (std::getline(lines, line)) {
    if (line.size() > 1 && line[0] == '"' && line.back() == '{') {
      spheroid = line.substr(1, line.find('"', 1) - 1);
    } else if (line.rfind("    \"", 0) == 0) {
      const size_t end = line.find('"', 5);
      const std::string name = line.substr(5, end - 5);
      std::istringstream rest(line.substr(end + 1));
      std::string kind;
      rest >> kind;
      datums.push_back({spheroid, name, kind,
                        line.find("description = \"No transformation to WGS 84 is known\"") != std::string::npos});
    }
  }
  return datums;
}

}  // namespace

TEST(GeneratedCatalogue, EveryParametricDatumLoadsOnItsSpheroid) {
  const std::string text = ReadAll(std::string(KPRJ_CRSDATA_FILES) + "/spheroid.tab");
  const std::vector<FileDatum> datums = DatumsOfTheFile(text);
  ASSERT_GT(datums.size(), 100u);
  TableFolder folder(text);
  // proj-data's folder after the table's, as the install links its grids
  // into the default datum folder.
  InChild(folder.path(), folder.path() + ";" + KPRJ_PROJ_DATA, [&] {
    DatumManager &m = DatumManager::GetInstance();
    size_t parametric = 0, without = 0;
    for (const FileDatum &d : datums) {
      SCOPED_TRACE(d.name);
      if (d.withoutTransformation) {
        // Served by the point datum shift of its record, which refuses it.
        EXPECT_EQ(d.kind, "parametric");
        EXPECT_EQ(m.GetDatumType(T(d.name).c_str()), DATUM_UNKNOWN);
        EXPECT_EQ(std::unique_ptr<OstraDatum::Datum>(m.GetDatum(T(d.name).c_str())), nullptr);
        ++without;
        continue;
      }
      if (d.kind == "grid") {
        // No grid file on the path: the catalogue has no such datum.
        EXPECT_EQ(m.GetDatumType(T(d.name).c_str()), DATUM_UNKNOWN);
        continue;
      }
      if (d.kind == "surface") {
        EXPECT_EQ(m.GetDatumType(T(d.name).c_str()), DATUM_SURFACE);
        continue;
      }
      ++parametric;
      ASSERT_EQ(m.GetDatumType(T(d.name).c_str()), DATUM_ELLIPSOID);
      std::unique_ptr<OstraDatum::Datum> datum(m.GetDatum(T(d.name).c_str()));
      const auto *e = dynamic_cast<const EllipsoidDatum *>(datum.get());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(S(e->getBaseSpheroid().getSrInfo().getName()), d.spheroid);
    }
    const OstraDatum::DatumPtrList *ellipsoids = m.GetDatumList(DATUM_ELLIPSOID);
    ASSERT_NE(ellipsoids, nullptr);
    EXPECT_EQ(static_cast<size_t>(ellipsoids->get_Count()), parametric);
    // The generated tables mark EPSG's Greek datum so, among others.
    EXPECT_EQ(m.GetDatumType(T("Greek").c_str()), DATUM_UNKNOWN);
    EXPECT_GT(without, 0u);
  });
}
