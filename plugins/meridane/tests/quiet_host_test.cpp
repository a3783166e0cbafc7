// A host's first point through the plug-in prints nothing: the test lays out
// a home as the install does (the built module under
// usr/lib/<archm>/DatumlineSystems beside the project libraries, the unit
// file, the generated spheroid, State Plane and query tables and epsg.plb,
// a preference definition), without any NADCON grid file, as on a system
// that ships none, and runs the host program tests/host/quiet_host.cpp on
// it in a process of its own. The host must succeed and leave standard
// output and standard error empty.
#include "host/host_home.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void LayOutHome(const fs::path &root) {
  meridane_host::LayOutHome(root, MERIDANE_MODULE, PROJECT_LIBRARY_DIR, UNITS_ETC, TABLES_DIR, "linux64Release");
}

// Runs a host program with its standard streams into files; its exit status
// or -1.
struct HostRun {
  int status = -1;
  std::string printed, reported;
};
HostRun RunHost(const std::string &folder, std::vector<std::string> arguments) {
  HostRun run;
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  std::vector<char *> argv;
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.printed = ReadAll(out);
  run.reported = ReadAll(err);
  return run;
}

TEST(QuietHost, FirstPointThroughThePluginPrintsNothing) {
  basalt_test::TempFolder home("meridane-quiet-host");
  basalt_test::TempFolder output("meridane-quiet-output");
  LayOutHome(home.path());
  const HostRun run = RunHost(output.path(), {QUIET_HOST, home.path()});
  EXPECT_EQ(run.status, 0) << "the host failed (2-6: which step, see quiet_host.cpp)";
  EXPECT_EQ(run.printed, "") << run.printed.substr(0, 2000);
  EXPECT_EQ(run.reported, "") << run.reported.substr(0, 2000);
}

// The answers a refusing host gave, one line per code asked.
std::vector<std::string> Answers(const std::string &path) {
  std::istringstream in(ReadAll(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kNotRecognised = "Failed to recognize Authority Code";

// Codes the catalogue cannot serve are refused with the fixed texts, and
// the refusals print nothing. The home has the projection engine where the
// install puts it.
TEST(QuietHost, CodesTheCatalogueCannotServeAreRefusedSilently) {
  basalt_test::TempFolder home("meridane-refusing-host");
  basalt_test::TempFolder output("meridane-refusing-output");
  LayOutHome(home.path());
  const fs::path engine = fs::path(home.path()) / "archome" / "linux64Release" / "bin";
  fs::create_directories(engine);
  fs::copy_file(PE_LIBRARY, engine / "libpe.so");
  struct Case {
    const char *code;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"EPSG:4326", "<created>"},             // the host works
      {"EPSG:9001", kNotRecognised},          // a unit, no CRS
      {"EPSG:5714", kNotRecognised},          // a vertical system
      {"EPSG:4979", kNotRecognised},          // a geographic 3D system
      {"EPSG:1", kNotRecognised},             // no EPSG object
      {"EPSG:99999999999", kNotRecognised},   // beyond any code
      // Not a number: the cast's own exception.
      {"EPSG:abc", "bad lexical cast: source type value could not be interpreted as target"},
      {"VISTERA/Predefined/No Such/Thing", kNotRecognised},
      // The library's folder with no such item: the CRS part's own text.
      {"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems/EPSG/No Such (1)",
       "Item does not exist in PLB"},
      {"VISTERA/Predefined/Linear Units/meters", "Authority Code is not for a Coordinate Reference System"},
  };
  std::vector<std::string> arguments = {REFUSING_HOST, home.path(), output.path() + "/answers"};
  for (const Case &c : cases) arguments.push_back(c.code);
  const HostRun run = RunHost(output.path(), arguments);
  ASSERT_EQ(run.status, 0) << run.reported.substr(0, 2000);
  const std::vector<std::string> answers = Answers(output.path() + "/answers");
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], std::string(cases[i].code) + "\t" + cases[i].answer);
  EXPECT_EQ(run.printed, "") << run.printed.substr(0, 2000);
  EXPECT_EQ(run.reported, "") << run.reported.substr(0, 2000);
}

// An item the library holds but cannot make: an engine projection in a home
// without the engine. It is refused with the fixed text like any code the
// catalogue cannot serve, and the translator's report chain is not printed.
// What is printed is the engine binding's own note, once per process, that
// the engine library is missing.
TEST(QuietHost, AnItemWithoutItsEngineIsRefusedWithTheFixedText) {
  basalt_test::TempFolder home("meridane-refusing-host");
  basalt_test::TempFolder output("meridane-refusing-output");
  LayOutHome(home.path());
  // EPSG:2954 and EPSG:3381 are carried out by the engine (numbers 55 and 57).
  const std::string item =
      "VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems/EPSG/GDM2000 \\/ Terengganu "
      "Grid (3381)";
  const HostRun run = RunHost(output.path(), {REFUSING_HOST, home.path(), output.path() + "/answers", "EPSG:2954",
                                              "EPSG:3381", item, "EPSG:4326"});
  ASSERT_EQ(run.status, 0) << run.reported.substr(0, 2000);
  const std::vector<std::string> answers = Answers(output.path() + "/answers");
  const std::vector<std::string> expected = {"EPSG:2954\t" + kNotRecognised, "EPSG:3381\t" + kNotRecognised,
                                             item + "\t" + kNotRecognised, "EPSG:4326\t<created>"};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(run.printed.find("exportToKPRJ"), std::string::npos) << run.printed;
  EXPECT_EQ(run.printed.find("kprj_"), std::string::npos) << run.printed;
  EXPECT_NE(run.printed.find("getPELibraryName"), std::string::npos) << run.printed;
  EXPECT_EQ(run.reported, "") << run.reported.substr(0, 2000);
}

}  // namespace
