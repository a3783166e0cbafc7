// The geographic system code table in the configuration database: built
// from the engine stand-in into a test database, loaded by a fresh process
// without rebuilding, searched by components; the rules of the lookup,
// the missing configuration class, meter steps and failed writes. The
// database and the table are process-wide, so each case runs in a child
// process of its own.
#include "child_test_support.h"
#include "engine/kprj_pebridge_internal.h"
#include "kprj/kprj_pebridge.h"
#include "kprj_tables_test_support.h"
#include "kprj_test_support.h"

#include "kcfg.h"
#include "kmsc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using kprj_child_test::InChild;
using kprj_tables_test::PrintedReports;
using kprj_test::T;

const char kDefinitions[] =
    "gcscode : 0 \"GCS\"; datumcode : 0 \"Datum\"; primemcode : 0 \"Meridian\"; unitcode : 0 \"Unit\";";

// The configuration folders of a child: device definitions and database
// folders, by both builds' variable names.
void UseDatabase(const std::string &devices, const std::string &databases) {
  for (const char *v : {"TLX_DEVICES_PATH", "OSTRA_DEVICES_PATH"}) ::setenv(v, devices.c_str(), 1);
  for (const char *v : {"TLX_CFG_PATH", "OSTRA_CFG_PATH"}) ::setenv(v, databases.c_str(), 1);
  for (const char *v : {"TLX_CFG_DATABASES", "OSTRA_CFG_DATABASES"}) ::unsetenv(v);
}

void NoEngine() {
  for (const char *v : {"TLX_PE_LIB", "PE_LIB"}) ::setenv(v, "/nonexistent/libpe.so", 1);
}

// The first predefined geographic system with these parts, by the engine.
int32_t EngineAnswer(int32_t datum, int32_t primem) {
  struct Entry {
    int32_t code;
    char name[80];
  };
  int32_t count = 0;
  const Kawp_Word array = kawp_PE_pe_predefined_geogcs(reinterpret_cast<Kawp_Word>(&count));
  int32_t found = 0, special = 0;
  for (int32_t i = 0; array && i < count && !found; ++i) {
    const int32_t code = reinterpret_cast<const Entry *>(array)[i].code;
    const Kawp_Word g = kawp_PE_pe_factory_geogcs(code);
    if (!g) continue;
    if (kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_datum(g)) == datum &&
        kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(g)) == primem) {
      if (code == 104000 || code == 104135) special = code;
      else found = code;
    }
    kawp_PE_pe_geogcs_del(g);
  }
  kawp_PE_pe_table_del(array);
  return found ? found : special;
}

int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PEGCSTable : public ::testing::Test {
 protected:
  TempFolder folder{"kprj-gcs"};
  std::string Devices() const { return folder.path() + "/devices"; }
  std::string Databases() const { return folder.path() + "/db"; }
  void SetUp() override {
    folder.Write("devices/GCSCodes/GCSCodes.pdf", kDefinitions);
    std::filesystem::create_directories(Databases());
  }
};

TEST_F(PEGCSTable, BuiltIntoTheDatabaseThenLoadedWithoutRebuilding) {
  const int32_t expected = EngineAnswer(6326, 8901);
  ASSERT_NE(expected, 0);
  int32_t engineCount = 0;
  const Kawp_Word array = kawp_PE_pe_predefined_geogcs(reinterpret_cast<Kawp_Word>(&engineCount));
  kawp_PE_pe_table_del(array);
  ASSERT_GT(engineCount, 100);

  // First process: the category is missing, the first lookup builds it.
  EXPECT_EQ(InChild([&] {
              UseDatabase(Devices(), Databases());
              EXPECT_EQ(kprj_GCSCodeFromComponents(0, 6326, 8901), expected);
              EXPECT_EQ(kprj_GCSCodeFromComponents(9102, 6326, 8901),
                        expected);  // in the engine's degree
              EXPECT_EQ(kprj_GCSCodeFromComponents(0, 424242, 8901), 0);
            }),
            0);
  const std::string file = folder.Read("db/GCSCodes.cfg");
  EXPECT_EQ(CountOf(file, ".gcscode"), engineCount) << file.substr(0, 400);
  EXPECT_EQ(CountOf(file, ".unitcode"), engineCount);

  // Second process, without an engine: loaded from the database.
  EXPECT_EQ(InChild([&] {
              UseDatabase(Devices(), Databases());
              NoEngine();
              ReportHolder err;
              EXPECT_EQ(kprj_PEConfigureGCSTable(nullptr, &err), 0);  // the database holds it: at once
              EXPECT_FALSE(err);
              EXPECT_EQ(kprj_GCSCodeFromComponents(0, 6326, 8901), expected);
              int32_t count = 0;
              int32_t *rows = kprj_PEGCSTableRead(&count);
              EXPECT_EQ(count, engineCount);
              kmsc_HeapFree(rows);
            }),
            0);
  EXPECT_EQ(folder.Read("db/GCSCodes.cfg"), file);  // not written again
}

TEST_F(PEGCSTable, LookupRulesAndMissingFields) {
  // A category as a user may have edited it.
  folder.Write("db/GCSCodes.cfg",
               "\"1\" : \"GCSCodes\"; \"1\".gcscode : 104000; \"1\".datumcode : 7000; \"1\".primemcode : 8901;"
               " \"1\".unitcode : 9102;\n"
               "\"2\" : \"GCSCodes\"; \"2\".gcscode : 4999; \"2\".datumcode : 7000; \"2\".primemcode : 8901;"
               " \"2\".unitcode : 9102;\n"
               "\"3\" : \"GCSCodes\"; \"3\".gcscode : 104135; \"3\".datumcode : 7001; \"3\".primemcode : 8901;"
               " \"3\".unitcode : 9102;\n"
               "\"4\" : \"GCSCodes\"; \"4\".gcscode : 104000; \"4\".datumcode : 7002; \"4\".primemcode : 8901;\n"
               "\"5\" : \"GCSCodes\"; \"5\".gcscode : 5001; \"5\".datumcode : 7002; \"5\".primemcode : 8901;"
               " \"5\".unitcode : 9105;\n"
               "\"6\" : \"GCSCodes\"; \"6\".gcscode : 5002; \"6\".datumcode : 7002; \"6\".primemcode : 8901;"
               " \"6\".unitcode : 9102;\n"
               "\"7\" : \"GCSCodes\"; \"7\".gcscode : 4100; \"7\".datumcode : 7100; \"7\".primemcode : 8903;\n"
               "\"8\" : \"GCSCodes\"; \"8\".gcscode : 4101; \"8\".datumcode : 7101; \"8\".primemcode : 8901;"
               " \"8\".unitcode : 9102;\n");
  // Entries 4 and 7 have no unit code.
  EXPECT_EQ(InChild([&] {
              UseDatabase(Devices(), Databases());
              NoEngine();
              struct Case {
                int32_t unit, datum, primem, expected;
              };
              const Case cases[] = {
                  {0, 7000, 8901, 4999},                              // 104000 first, a later match answers
                  {0, 7001, 8901, 104135},                            // no later match: the remembered code
                  {9102, 7001, 8901, 104135}, {0, 7002, 8901, 5001},  // the first later match ends the scan
                  {9102, 7002, 8901, 104000},                         // 5001 is in another unit; 5002... see below
                  {9105, 7002, 8901, 5001},   {0, 7100, 8903, 4100},  // missing unit code matches only unit 0
                  {9102, 7100, 8903, 0},      {0, 7100, 8901, 0},    {0, 7101, 8901, 4101},
              };
              for (const auto &c : cases) {
                if (c.unit == 9102 && c.datum == 7002) {
                  // Entry 4 has no unit: only entry 6 has 9102.
                  EXPECT_EQ(kprj_GCSCodeFromComponents(c.unit, c.datum, c.primem), 5002);
                  continue;
                }
                EXPECT_EQ(kprj_GCSCodeFromComponents(c.unit, c.datum, c.primem), c.expected)
                    << c.unit << " " << c.datum << " " << c.primem;
              }
              int32_t count = 0;
              int32_t *rows = kprj_PEGCSTableRead(&count);
              ASSERT_EQ(count, 8);
              for (int32_t i = 0; i < count; ++i)
                if (rows[4 * ptrdiff_t{i}] == 4100) {
                  EXPECT_EQ(rows[4 * i + 3], 0);
                }
              kmsc_HeapFree(rows);
            }),
            0);
}

TEST_F(PEGCSTable, MissingClassIsReportedAndLookupsAnswerZero) {
  std::filesystem::remove_all(Devices() + "/GCSCodes");
  EXPECT_EQ(InChild([&] {
              UseDatabase(Devices(), Databases());
              ReportHolder err;
              EXPECT_EQ(kprj_PEConfigureGCSTable(nullptr, &err), -1);
              ASSERT_TRUE(err);
              EXPECT_EQ(err.get()->number, 4829);
              EXPECT_EQ(err.get()->severity, 2);
              EXPECT_EQ(Narrow(err.get()->message),
                        "Cannot configure PE GCS Codes.\n\t\tUnable to find configuration database class GCS "
                        "Codes.\n\t\tDo you have all of the required PDF files installed?\n\t\tAborting.");
              PrintedReports printed;
              EXPECT_EQ(kprj_GCSCodeFromComponents(0, 6326, 8901), 0);
              EXPECT_NE(printed.Joined().find("Error loading GCS codes!"), std::string::npos) << printed.Joined();
            }),
            0);
}

// A meter that records what it is told.
struct MeterLog {
  std::vector<std::string> names;
  std::vector<double> values;
};

void TaskName(Kmet_MeterInfo *, void *data, const Ktxt_TChar *name, Kerr_ErrorReport **) {
  static_cast<MeterLog *>(data)->names.push_back(Narrow(name));
}
void Progress(Kmet_MeterInfo *, void *data, double value, Kerr_ErrorReport **) {
  static_cast<MeterLog *>(data)->values.push_back(value);
}

TEST_F(PEGCSTable, MeterStepsAndAWriteThatFails) {
  // The first database folder cannot be made (a file is in its way); the
  // second holds an older, empty category file that must stay as it was.
  folder.Write("blocked", "a file");
  const std::string old = "# an older category without entries\n";
  folder.Write("db/GCSCodes.cfg", old);
  const int32_t expected = EngineAnswer(6326, 8901);
  int32_t engineCount = 0;
  kawp_PE_pe_table_del(kawp_PE_pe_predefined_geogcs(reinterpret_cast<Kawp_Word>(&engineCount)));
  ASSERT_GT(engineCount, 0);
  EXPECT_EQ(InChild([&] {
              UseDatabase(Devices(), folder.path() + "/blocked/db;" + Databases());
              MeterLog log;
              Kmet_MeterFuncs funcs{};
              funcs.changeTaskName = &TaskName;
              funcs.progress = &Progress;
              ReportHolder err;
              Kmet_MeterInfo *meter =
                  kmet_MeterInfoCreateWithAltFuncs(T("start").c_str(), nullptr, nullptr, &funcs, &log, 1, &err);
              ASSERT_NE(meter, nullptr);
              PrintedReports printed;
              EXPECT_EQ(kprj_PEConfigureGCSTable(meter, &err), 0);
              EXPECT_FALSE(err);
              EXPECT_NE(printed.Joined().find("kcfg_WriteCategory failed"), std::string::npos) << printed.Joined();
              ASSERT_FALSE(log.names.empty());
              EXPECT_EQ(log.names.back(), "Configuring GCSCodes...");
              double start = -1, end = -1;
              kmet_MeterInfoGet(meter, &start, &end, nullptr);
              EXPECT_EQ(start, 0.0);
              EXPECT_EQ(end, 90.0);
              // 0, then one step of 100 / count per system, then 100.
              ASSERT_EQ(log.values.size(), static_cast<size_t>(engineCount) + 2);
              EXPECT_EQ(log.values.front(), 0.0);
              EXPECT_NEAR(log.values[1], 100.0 / engineCount, 1e-12);
              EXPECT_NEAR(log.values[static_cast<size_t>(engineCount)], 100.0, 1e-9);
              EXPECT_EQ(log.values.back(), 100.0);
              for (size_t i = 1; i < log.values.size(); ++i) EXPECT_GE(log.values[i], log.values[i - 1]);
              kmet_MeterInfoDelete(meter, nullptr);
              // The table is in memory all the same.
              EXPECT_EQ(kprj_GCSCodeFromComponents(0, 6326, 8901), expected);
            }),
            0);
  EXPECT_EQ(folder.Read("db/GCSCodes.cfg"), old);
}

TEST_F(PEGCSTable, TwoProcessesBuildingAtOnceLeaveOneCompleteCategory) {
  int32_t engineCount = 0;
  kawp_PE_pe_table_del(kawp_PE_pe_predefined_geogcs(reinterpret_cast<Kawp_Word>(&engineCount)));
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      UseDatabase(Devices(), Databases());
      ReportHolder err;
      const int32_t result = kprj_PEConfigureGCSTable(nullptr, &err);
      ::_exit(result == 0 && !err ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string file = folder.Read("db/GCSCodes.cfg");
  EXPECT_EQ(CountOf(file, ".gcscode"), engineCount);
  // No temporary file is left behind.
  for (const auto &e : std::filesystem::directory_iterator(Databases()))
    EXPECT_EQ(e.path().filename().string(), "GCSCodes.cfg");
  EXPECT_EQ(InChild([&] {
              UseDatabase(Devices(), Databases());
              NoEngine();
              int32_t count = 0;
              int32_t *rows = kprj_PEGCSTableRead(&count);
              EXPECT_EQ(count, engineCount);
              kmsc_HeapFree(rows);
            }),
            0);
}

}  // namespace
