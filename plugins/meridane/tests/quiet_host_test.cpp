// A host's first point through the plug-in prints nothing: the test lays out
// a home as the install does (the built module under
// usr/lib/<archm>/DatumlineSystems beside the project libraries, the unit
// file, the generated spheroid, State Plane and query tables and epsg.plb,
// a preference definition), without any NADCON grid file, as on a system
// that ships none, and runs the host program tests/host/quiet_host.cpp on
// it in a process of its own. The host must succeed and leave standard
// output and standard error empty. Its reading of epsg.plb kept in the
// cache folder changes nothing it prints: a run without a cache folder, the
// run that makes the cache and the runs that use it print the same bytes.
#include "host/host_home.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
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

// Runs a host program with its standard streams into files in folder; its
// exit status or -1. A cacheHome that is not empty replaces XDG_CACHE_HOME.
struct HostRun {
  int status = -1;
  std::string printed, reported;
};
HostRun RunHost(const std::string &folder, std::vector<std::string> arguments, const std::string &cacheHome = "") {
  HostRun run;
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  std::vector<char *> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (cacheHome.empty() || std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.emplace_back(*e);
  if (!cacheHome.empty()) env.push_back("XDG_CACHE_HOME=" + cacheHome);
  std::vector<char *> envp;
  envp.reserve(env.size() + 1);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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

TEST(QuietHost, WhatTheHostPrintsIsTheSameWithAndWithoutTheCache) {
  basalt_test::TempFolder home("meridane-cache-host");
  basalt_test::TempFolder cache("meridane-cache-home");
  basalt_test::TempFolder output("meridane-cache-output");
  LayOutHome(home.path());
  // /proc takes no cache folder: the run reads without a cache.
  const HostRun without = RunHost(output.path(), {QUIET_HOST, home.path(), "--print"}, "/proc");
  ASSERT_EQ(without.status, 0) << without.reported.substr(0, 2000);
  EXPECT_NE(without.printed, "");
  EXPECT_EQ(without.reported, "");
  const HostRun making = RunHost(output.path(), {QUIET_HOST, home.path(), "--print"}, cache.path());
  const fs::path folder = fs::path(cache.path()) / "lumisca" / "plb";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u) << "epsg.plb's reading is one cache file";
  struct stat made {};
  ASSERT_EQ(stat(files[0].c_str(), &made), 0);
  // The three tables' readings are kept beside it.
  const fs::path tables = fs::path(cache.path()) / "lumisca" / "tables";
  std::vector<std::pair<fs::path, struct stat>> tableFiles;
  for (const auto &e : fs::directory_iterator(tables)) {
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    tableFiles.emplace_back(e.path(), st);
  }
  EXPECT_EQ(tableFiles.size(), 3u) << "the query, State Plane and spheroid tables";
  for (const HostRun &run : {making, RunHost(output.path(), {QUIET_HOST, home.path(), "--print"}, cache.path()),
                             RunHost(output.path(), {QUIET_HOST, home.path(), "--print"}, cache.path())}) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed, without.printed);
    EXPECT_EQ(run.reported, without.reported);
  }
  // The later runs used the file the first one made, and made no other.
  struct stat used {};
  ASSERT_EQ(stat(files[0].c_str(), &used), 0);
  EXPECT_EQ(used.st_ino, made.st_ino);
  EXPECT_EQ(used.st_mtim.tv_sec, made.st_mtim.tv_sec);
  EXPECT_EQ(used.st_mtim.tv_nsec, made.st_mtim.tv_nsec);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  for (const auto &[path, st] : tableFiles) {
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0) << path;
    EXPECT_EQ(now.st_ino, st.st_ino) << path;
    EXPECT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec) << path;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tables), fs::directory_iterator()), 3);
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
      {"EPSG:4326", "<created>"},            // the host works
      {"EPSG:9001", kNotRecognised},         // a unit, no CRS
      {"EPSG:5714", kNotRecognised},         // a vertical system
      {"EPSG:4979", kNotRecognised},         // a geographic 3D system
      {"EPSG:1", kNotRecognised},            // no EPSG object
      {"EPSG:99999999999", kNotRecognised},  // beyond any code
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
