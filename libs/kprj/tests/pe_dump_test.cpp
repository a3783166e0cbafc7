// The dump of every predefined object of the engine stand-in: the file's
// head, each section's heading, dash line and entries in the stand-in's
// order, with the engine's definition of each object or "NULL".
#include "kprj/kprj_pebridge.h"
#include "kprj_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using basalt_test::Narrow;
using basalt_test::TempFolder;

// One section of the dump. The heading is a printf format taking the count as its one int; table
// returns the entry array and writes the count through the address it is given; factory turns an
// entry's code into an object or 0; text writes that object's definition and remove releases it.
struct Kind {
  const char *heading;
  Kawp_Word (*table)(Kawp_Word);
  Kawp_Word (*factory)(Kawp_Word);
  void (*text)(Kawp_Word, Ktxt_TChar *);
  void (*remove)(Kawp_Word);
};

// The order is part of the test: the expected lines of these kinds are joined in this sequence and
// compared with the file line by line. Angular and linear units differ in heading and table only
// and share the unit functions.
const Kind kKinds[] = {
    {"ESRI SDE PE Predefined Angular Units (%5d items found)", &kawp_PE_pe_predefined_angular_unit,
     &kawp_PE_pe_factory_unit, &kawp_PE_pe_unit_to_string, &kawp_PE_pe_unit_del},
    {"ESRI SDE PE Predefined Datums (%5d items found)", &kawp_PE_pe_predefined_datum, &kawp_PE_pe_factory_datum,
     &kawp_PE_pe_datum_to_string, &kawp_PE_pe_datum_del},
    {"ESRI SDE PE Predefined Geographic Coordinate Systems (%5d items found)", &kawp_PE_pe_predefined_geogcs,
     &kawp_PE_pe_factory_geogcs, &kawp_PE_pe_geogcs_to_string, &kawp_PE_pe_geogcs_del},
    {"ESRI SDE PE Predefined Geographic Transformations (%5d items found)", &kawp_PE_pe_predefined_geogtran,
     &kawp_PE_pe_factory_geogtran, &kawp_PE_pe_geogtran_to_string, &kawp_PE_pe_geogtran_del},
    {"ESRI SDE PE Predefined Linear Units (%5d items found)", &kawp_PE_pe_predefined_linear_unit,
     &kawp_PE_pe_factory_unit, &kawp_PE_pe_unit_to_string, &kawp_PE_pe_unit_del},
    {"ESRI SDE PE Predefined Geographic (Datum) Transformation Methods (%5d items found)",
     &kawp_PE_pe_predefined_method, &kawp_PE_pe_factory_method, &kawp_PE_pe_method_to_string, &kawp_PE_pe_method_del},
    {"ESRI SDE PE Predefined Parameters (%5d items found)", &kawp_PE_pe_predefined_parameter,
     &kawp_PE_pe_factory_parameter, &kawp_PE_pe_parameter_to_string, &kawp_PE_pe_parameter_del},
    {"ESRI SDE PE Predefined Prime Meridians (%5d items found)", &kawp_PE_pe_predefined_primem,
     &kawp_PE_pe_factory_primem, &kawp_PE_pe_primem_to_string, &kawp_PE_pe_primem_del},
    {"ESRI SDE PE Predefined Projected Coordinate Systems (%5d items found)", &kawp_PE_pe_predefined_projcs,
     &kawp_PE_pe_factory_projcs, &kawp_PE_pe_projcs_to_string, &kawp_PE_pe_projcs_del},
    {"ESRI SDE PE Predefined Projections (%5d items found)", &kawp_PE_pe_predefined_projection,
     &kawp_PE_pe_factory_projection, &kawp_PE_pe_projection_to_string, &kawp_PE_pe_projection_del},
    {"ESRI SDE PE Predefined Spheroids (%5d items found)", &kawp_PE_pe_predefined_spheroid,
     &kawp_PE_pe_factory_spheroid, &kawp_PE_pe_spheroid_to_string, &kawp_PE_pe_spheroid_del},
};

// Must match the record layout of the engine's tables, because the array is indexed with this
// struct's size.
struct Entry {
  int32_t code;
  char name[80];
};

// The lines the dump must hold for one kind, by the engine itself.
std::vector<std::string> Expected(const Kind &kind, int *nulls) {
  // Starting at zero keeps the loop below from running if the table function writes no count.
  int32_t count = 0;
  const Kawp_Word array = kind.table(reinterpret_cast<Kawp_Word>(&count));
  std::vector<std::string> lines;
  char heading[256];
  std::snprintf(heading, sizeof heading, kind.heading, count);
  lines.push_back("");
  lines.push_back(heading);
  // The dashes are as many as the characters of the finished heading, not of its format. With a
  // count of 12 the linear heading is 55 characters long, so 55 dashes follow.
  lines.push_back(std::string(std::string(heading).size(), '-'));
  for (int32_t i = 0; i < count; ++i) {
    const Entry &e = reinterpret_cast<const Entry *>(array)[i];
    char line[256];
    std::snprintf(line, sizeof line, "Name = \"%s\", Code = %6d", e.name, e.code);
    lines.push_back(line);
    const Kawp_Word object = kind.factory(e.code);
    std::string text = "NULL";
    if (object) {
      // The text function is given no size, so the buffer must be large enough for the longest
      // definition. The zero fill leaves an empty string if nothing is written.
      std::vector<Ktxt_TChar> buffer(3072, 0);
      kind.text(object, buffer.data());
      text = Narrow(buffer.data());
      kind.remove(object);
    } else {
      // Added to, never reset here, so the caller gets the total over all kinds.
      ++*nulls;
    }
    // Quotes inside the definition are not escaped: a unit reads String = "UNIT["Unit_9001",1]".
    lines.push_back("     String = \"" + text + "\"");
    // This empty line and the one before each heading make two empty lines between a section with
    // entries and the next.
    lines.push_back("");
  }
  kawp_PE_pe_table_del(array);
  return lines;
}

// The dump of the engine this process binds, read back as lines.
std::vector<std::string> DumpLines(const std::string &folder) {
  char previous[4096];
  // The dump function takes no path and the file is looked for in the folder, so the process has
  // to stand there during the call. The working directory belongs to the whole process and is put
  // back before the file is read. A failed change of directory or a file that cannot be opened
  // gives an empty list, which the callers' checks then reject.
  if (!::getcwd(previous, sizeof previous) || ::chdir(folder.c_str()) != 0) return {};
  kprj_pe_DumpPETables();
  if (::chdir(previous) != 0) return {};
  std::ifstream in(folder + "/kprj_pe_DumpPETablesOutput.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PEDump, EverySectionInTheEnginesOrder) {
  // The variable decides which of the two content tests runs: this one without it,
  // PaddedCountsDashesAndNull with it.
  if (std::getenv("KPRJ_DUMP_ENGINE")) GTEST_SKIP() << "the small engine's run";
  TempFolder folder("kprj-dump");
  const std::vector<std::string> lines = DumpLines(folder.path());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ESRI SDE PE Predefined Objects");
  // asctime's form: "Sat Dec 19 13:47:00 2026".
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("Compilation Date:  [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d "
                                                    "\\d\\d:\\d\\d:\\d\\d \\d{4}")))
      << lines[1];
  // As long as the line above it: 19 characters of "Compilation Date:" and two spaces, then 24 of
  // asctime's form.
  EXPECT_EQ(lines[2], std::string(43, '-'));
  EXPECT_EQ(lines[3], "");

  std::vector<std::string> expected;
  int nulls = 0;
  for (const Kind &kind : kKinds) {
    auto part = Expected(kind, &nulls);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // Compared before the loop so that lines[4 + i] stays in range. The 4 is the file's head,
  // checked above.
  ASSERT_EQ(lines.size(), 4 + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(lines[4 + i], expected[i]) << "line " << 5 + i;
  // The stand-in's linear units: the count padded to five places.
  int32_t linear = 0;
  // Called for the count alone; the array is released at once.
  kawp_PE_pe_table_del(kawp_PE_pe_predefined_linear_unit(reinterpret_cast<Kawp_Word>(&linear)));
  char padded[16];
  std::snprintf(padded, sizeof padded, "(%5d items", linear);
  bool found = false;
  // rfind from position 0 matches only at the start of a line, so the heading is found by its
  // prefix whatever its count.
  for (const auto &l : lines)
    if (l.rfind("ESRI SDE PE Predefined Linear Units ", 0) == 0) found = l.find(padded) != std::string::npos;
  EXPECT_TRUE(found) << padded;
  // Kept in the test's report without a check, as the number depends on the engine bound.
  RecordProperty("null_entries", nulls);
}

// The small engine (tests/pe_dump_engine.cpp): twelve linear units, one of
// which its factory does not make.
TEST(PEDump, PaddedCountsDashesAndNull) {
  if (!std::getenv("KPRJ_DUMP_ENGINE")) GTEST_SKIP() << "run with the small engine";
  TempFolder folder("kprj-dump");
  const std::vector<std::string> lines = DumpLines(folder.path());
  std::string text;
  // Joined again with newlines so that a run of consecutive lines can be searched for as one
  // string.
  for (const auto &l : lines) text += l + "\n";
  const std::string linear = "\nESRI SDE PE Predefined Linear Units (   12 items found)\n" + std::string(55, '-') +
                             "\n"
                             "Name = \"Linear_1\", Code =   9001\n     String = \"UNIT[\"Unit_9001\",1]\"\n\n"
                             "Name = \"Linear_2\", Code =   9002\n     String = \"UNIT[\"Unit_9002\",2]\"\n\n";
  EXPECT_NE(text.find(linear), std::string::npos) << text;
  EXPECT_NE(text.find("Name = \"Linear_5\", Code =   9005\n     String = \"NULL\"\n\n"), std::string::npos);
  EXPECT_NE(text.find("Name = \"Linear_12\", Code =   9012\n     String = \"UNIT[\"Unit_9012\",12]\"\n\n"),
            std::string::npos);
  // The small engine has a datum table but no datum factory, so its one entry is listed with
  // "NULL". The heading's 49 characters give the 49 dashes.
  const std::string datums = "\nESRI SDE PE Predefined Datums (    1 items found)\n" + std::string(49, '-') +
                             "\nName = \"D_Datum_1\", Code =   6001\n     String = \"NULL\"\n\n";
  EXPECT_NE(text.find(datums), std::string::npos) << text;
  // Eleven sections in their order.
  const char *order[] = {"Angular Units",
                         "Datums",
                         "Geographic Coordinate Systems",
                         "Geographic Transformations",
                         "Linear Units",
                         "Geographic (Datum) Transformation Methods",
                         "Parameters",
                         "Prime Meridians",
                         "Projected Coordinate Systems",
                         "Projections",
                         "Spheroids"};
  // Each search starts one character past the last hit, so a section standing before its
  // predecessor is not found and the test fails.
  size_t at = 0;
  for (const char *section : order) {
    const size_t found = text.find(std::string("ESRI SDE PE Predefined ") + section + " (", at);
    ASSERT_NE(found, std::string::npos) << section;
    at = found + 1;
  }
}

TEST(PEDump, NothingWrittenWhereTheFileCannotBeMade) {
  TempFolder folder("kprj-dump");
  // A folder in the file's place.
  ASSERT_EQ(::mkdir((folder.path() + "/kprj_pe_DumpPETablesOutput.txt").c_str(), 0755), 0);
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  // The call has no result to check; it has to return normally although the file's name is taken
  // by a folder.
  kprj_pe_DumpPETables();
  ASSERT_EQ(::chdir(previous), 0);
  // Reading a folder as a stream yields no text, so content stays empty.
  std::ifstream in(folder.path() + "/kprj_pe_DumpPETablesOutput.txt");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "");
}

}  // namespace
