// The generated datum name table: the library names in table order, the
// rows fixed as given, and the engine cells that the database gives the
// others (a bracketed transformation number, the area of use, the datum of
// a spheroid alone).
#include "kprj/kprj_datumnametable.h"
#include "kprj_tables_test_support.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <set>
#include <string>

using kprj_tables_test::S;

namespace {

struct Row {
  std::string library, datum, transformation;
};

std::vector<Row> Rows() {
  int32_t count = 0;
  const Kprj_DatumNameRow *rows = kprj_DatumNameTable(&count);
  std::vector<Row> out;
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    out.push_back({S(rows[i].library), S(rows[i].engineDatum), S(rows[i].engineTransformation)});
  return out;
}

// The first row whose engine datum and transformation match, an empty
// transformation matching any row, as the engine-to-library lookup reads it.
std::string LibraryNameOf(const std::vector<Row> &rows, const std::string &datum, const std::string &transformation) {
  for (const Row &r : rows)
    if (r.datum == datum && (transformation.empty() || r.transformation == transformation)) return r.library;
  return "<none>";
}

}  // namespace

TEST(GeneratedDatumNames, TableOrderAndRowsAsGiven) {
  const std::vector<Row> rows = Rows();
  // The library's 838 names, then the datums the spheroid table adds for
  // EPSG's systems, each once (with the engine's name of its EPSG datum
  // where the engine has one).
  ASSERT_GT(rows.size(), 838u);
  std::set<std::string> added;
  for (size_t i = 838; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].library);
    EXPECT_NE(rows[i].library, "");
    EXPECT_TRUE(added.insert(rows[i].library).second);
    for (size_t j = 0; j < 838; ++j) EXPECT_NE(rows[j].library, rows[i].library);
  }
  const struct {
    size_t index;
    Row row;
  } cases[] = {
      {0, {"Abidjan 1987", "D_Abidjan_1987", "Abidjan_1987_To_WGS_1984"}},
      {2, {"Adindan", "D_Adindan", "Adindan_To_WGS_1984_1"}},
      {3, {"Adindan (Burkina Faso)", "D_Adindan", "Adindan_To_WGS_1984_2"}},
      {4, {"Adindan (Cameroon)", "D_Adindan", "Adindan_To_WGS_1984_3"}},
      {5, {"Adindan (Ethiopia)", "D_Adindan", "Adindan_To_WGS_1984_4"}},
      {6, {"Adindan (Mali)", "D_Adindan", "Adindan_To_WGS_1984_5"}},
      {7, {"Adindan (Senegal)", "D_Adindan", "Adindan_To_WGS_1984_6"}},
      {8, {"Adindan (Sudan)", "D_Adindan", "Adindan_To_WGS_1984_7"}},
      {10, {"Clarke 1880 IGN", "D_Agadez", ""}},
      {13, {"Airy", "D_Airy_1830", ""}},
      {15, {"", "", ""}},
      {20, {"Antigua Island Astro 1943", "", ""}},
      {836, {"WGS 1984 Major Auxiliary Sphere", "D_WGS_1984_Major_Auxiliary_Sphere", ""}},
      {837, {"China 2000", "D_China_2000", ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row.library);
    EXPECT_EQ(rows.at(c.index).library, c.row.library);
    EXPECT_EQ(rows.at(c.index).datum, c.row.datum);
    EXPECT_EQ(rows.at(c.index).transformation, c.row.transformation);
  }
  const auto beijing =
      std::find_if(rows.begin(), rows.end(), [](const Row &r) { return r.library == "Beijing 1954 [To WGS 84 6]"; });
  ASSERT_NE(beijing, rows.end());
  EXPECT_EQ(beijing->datum, "D_Beijing_1954");
  EXPECT_EQ(beijing->transformation, "Beijing_1954_To_WGS_1984_6");
}

// The engine-to-library direction lands on the rows the Adindan family
// needs: the datum alone gives its first row, the transformation its area.
TEST(GeneratedDatumNames, EngineNamesFindTheirRows) {
  const std::vector<Row> rows = Rows();
  const struct {
    const char *datum, *transformation, *library;
  } cases[] = {
      {"D_Adindan", "", "Adindan"},
      {"D_Adindan", "Adindan_To_WGS_1984_3", "Adindan (Cameroon)"},
      {"D_Adindan", "Adindan_To_WGS_1984_7", "Adindan (Sudan)"},
      {"D_Agadez", "", "Clarke 1880 IGN"},
      {"D_Beijing_1954", "Beijing_1954_To_WGS_1984_6", "Beijing 1954 [To WGS 84 6]"},
  };
  for (const auto &c : cases) EXPECT_EQ(LibraryNameOf(rows, c.datum, c.transformation), c.library) << c.transformation;
}

// The EPSG name of the transformation PROJ's database knows under an
// engine-style name, or empty.
std::string EpsgNameOf(PJ_CONTEXT *c, const std::string &engineName) {
  const PJ_TYPE types[] = {PJ_TYPE_TRANSFORMATION};
  PJ_OBJ_LIST *found = proj_create_from_name(c, "EPSG", engineName.c_str(), types, 1, 0, 0, nullptr);
  std::string name;
  if (found && proj_list_get_count(found) > 0) {
    PJ *op = proj_list_get(c, found, 0);
    if (op && proj_get_name(op)) name = proj_get_name(op);
    proj_destroy(op);
  }
  proj_list_destroy(found);
  return name;
}

// Cells the database fills: every bracketed number picks the EPSG
// transformation of that number (under its engine-style name, which
// numbers the engine's own way); a transformation never stands without its
// datum; the datum of a spheroid alone has no transformation.
TEST(GeneratedDatumNames, DerivedCells) {
  const std::vector<Row> rows = Rows();
  PJ_CONTEXT *c = proj_context_create();
  proj_context_set_enable_network(c, 0);
  int bracketed = 0;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.library);
    if (!r.transformation.empty()) {
      EXPECT_FALSE(r.datum.empty());
    }
    const size_t open = r.library.find("[To WGS 84 ");
    if (open != std::string::npos && !r.transformation.empty() && r.library != "Beijing 1954 [To WGS 84 6]") {
      const std::string number = r.library.substr(open + 11, r.library.find(']') - open - 11);
      const std::string epsg = EpsgNameOf(c, r.transformation);
      EXPECT_NE(epsg.find(" to WGS 84 (" + number + ")"), std::string::npos) << r.transformation << ": " << epsg;
      ++bracketed;
    }
  }
  proj_context_destroy(c);
  EXPECT_GE(bracketed, 5);  // the other Beijing 1954 rows at least
  const struct {
    const char *library, *datum;
  } spheroids[] = {{"Airy Modified 1849", "D_Airy_Modified"}, {"Bessel", "D_Bessel_1841"}};
  for (const auto &s : spheroids) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.library == s.library; });
    ASSERT_NE(row, rows.end()) << s.library;
    EXPECT_EQ(row->datum, s.datum);
    EXPECT_EQ(row->transformation, "");
  }
}
