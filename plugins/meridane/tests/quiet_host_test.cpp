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

TEST(QuietHost, FirstPointThroughThePluginPrintsNothing) {
  basalt_test::TempFolder home("meridane-quiet-host");
  basalt_test::TempFolder output("meridane-quiet-output");
  LayOutHome(home.path());
  const std::string out = output.path() + "/stdout", err = output.path() + "/stderr";
  std::string program = QUIET_HOST, root = home.path();
  char *argv[] = {program.data(), root.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << program;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the host failed (2-6: which step, see quiet_host.cpp)";
  const std::string printed = ReadAll(out), reported = ReadAll(err);
  EXPECT_EQ(printed, "") << printed.substr(0, 2000);
  EXPECT_EQ(reported, "") << reported.substr(0, 2000);
}

}  // namespace
