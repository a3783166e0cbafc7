#include "finder_test_support.h"

#include <ktxt.h>
#include <ostralog/Log.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace finder_test {

namespace fs = std::filesystem;

namespace {

void *Handle(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD); }

}  // namespace

void InChild(const std::function<void()> &body, bool exitNormally) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    body();
    const int code = ::testing::Test::HasFailure() ? 1 : 0;
    std::fflush(stdout);
    std::fflush(stderr);
    if (exitNormally) std::exit(code);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in the child (output above)";
  }
}

PluginHome::PluginHome(const std::string &archm) : m_home(m_temp.path()), m_archm(archm) {
  m_folder = m_home + "/usr/lib/" + archm + "/DatumlineSystems";
  fs::create_directories(m_folder);
  for (fs::path p = m_folder; p != fs::path(m_home); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
}

std::string PluginHome::Add(const std::string &kind, const std::string &name) {
  const char *source = std::getenv("DATUMLINE_TEST_PLUGINS");
  if (!source) throw std::runtime_error("DATUMLINE_TEST_PLUGINS is not set");
  const std::string target = m_folder + "/" + name;
  fs::copy_file(fs::path(source) / (kind + ".so"), target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::others_read);
  return target;
}

void PluginHome::Use() const {
  setenv("TLX_HOME", m_home.c_str(), 1);
  setenv("TLX_ARCHM", m_archm.c_str(), 1);
  unsetenv("APPDOMAIN");
}

bool IsLoaded(const std::string &path) {
  void *handle = Handle(path);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

int Creations(const std::string &path, const char *id) {
  void *handle = Handle(path);
  if (!handle) return 0;
  auto count = reinterpret_cast<int (*)(const char *)>(dlsym(handle, "TestPluginCreations"));
  const int n = count ? count(id) : -1;
  dlclose(handle);
  return n;
}

int LiveObjects(const std::string &path) {
  void *handle = Handle(path);
  if (!handle) return 0;
  auto live = reinterpret_cast<int (*)()>(dlsym(handle, "TestPluginLiveObjects"));
  const int n = live ? live() : -1;
  dlclose(handle);
  return n;
}

LogCapture::LogCapture(const std::string &datumlineLevel) : m_folder(m_temp.path()) {
  m_file = m_folder + "/log.txt";
  const std::string config = m_folder + "/Logging.cfg";
  std::ofstream(config) << "level = OFF\nlevel.Datumline = " << datumlineLevel << "\nsink = file log.txt\n";
  std::string error;
  if (!OstraLog::Log::Configure(config, error)) throw std::runtime_error("log configuration refused: " + error);
}

LogCapture::~LogCapture() { OstraLog::Log::ResetConfiguration(); }

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(m_file);
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');  // after the time stamp
    lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return lines;
}

std::string U8(const std::u16string &text) { return ktxt::narrow(text); }

}  // namespace finder_test
