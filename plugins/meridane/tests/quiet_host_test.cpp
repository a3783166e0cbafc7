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

struct HostRun {
  int status = -1;
  std::string printed, reported;
};

// The host on the home, with XDG_CACHE_HOME set to cacheHome.
HostRun RunHost(const std::string &root, const std::string &cacheHome, const std::string &outputs, bool print) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.emplace_back(*e);
  env.push_back("XDG_CACHE_HOME=" + cacheHome);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = outputs + "/stdout", err = outputs + "/stderr";
  std::string program = QUIET_HOST, home = root, flag = "--print";
  char *argv[] = {program.data(), home.data(), print ? flag.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  HostRun run;
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.printed = ReadAll(out);
  run.reported = ReadAll(err);
  return run;
}

TEST(QuietHost, WhatTheHostPrintsIsTheSameWithAndWithoutTheCache) {
  basalt_test::TempFolder home("meridane-cache-host");
  basalt_test::TempFolder cache("meridane-cache-home");
  basalt_test::TempFolder output("meridane-cache-output");
  LayOutHome(home.path());
  // /proc takes no cache folder: the run reads without a cache.
  const HostRun without = RunHost(home.path(), "/proc", output.path(), true);
  ASSERT_EQ(without.status, 0) << without.reported.substr(0, 2000);
  EXPECT_NE(without.printed, "");
  EXPECT_EQ(without.reported, "");
  const HostRun making = RunHost(home.path(), cache.path(), output.path(), true);
  const fs::path folder = fs::path(cache.path()) / "lumisca" / "plb";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u) << "epsg.plb's reading is one cache file";
  struct stat made {};
  ASSERT_EQ(stat(files[0].c_str(), &made), 0);
  for (const HostRun &run : {making, RunHost(home.path(), cache.path(), output.path(), true),
                         RunHost(home.path(), cache.path(), output.path(), true)}) {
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
