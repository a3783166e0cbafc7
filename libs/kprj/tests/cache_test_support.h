// Helpers of the tests of readings kept in the user's cache folder: files
// as bytes, a file's identity, fields poked into a cache file's bytes, and
// this test program started again as the process that reads.
#pragma once

#include "kprj_diskcache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace kprj_cache_test {

inline std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files in a folder, sorted (none when it is missing).
inline std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A file's inode and modification time: the same file, not replaced.
struct Identity {
  ino_t inode = 0;
  int64_t mtime = 0;
  bool operator==(const Identity &o) const { return inode == o.inode && mtime == o.mtime; }
};
inline Identity IdentityOf(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Runs change, then gives the file back its access and modification times.
inline void KeepTime(const std::string &path, const std::function<void()> &change) {
  struct stat st {};
  stat(path.c_str(), &st);
  change();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

template <typename V>
void Poke(std::string &bytes, size_t at, V value) {
  if (at + sizeof value <= bytes.size()) std::memcpy(bytes.data() + at, &value, sizeof value);
}
template <typename V>
V Peek(const std::string &bytes, size_t at) {
  V value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// What a reading process did: parsed its source, took the reading from a
// cache file, wrote a cache file; and the cache files of any kind it took
// by mapping them and by reading them (-1: not known).
struct Done {
  int64_t parses = -1, loads = -1, writes = -1;
  int64_t mapped = -1, read = -1;
};

// Set in a reading process's environment: it reads cache files instead of
// mapping them.
constexpr char kReadCacheFiles[] = "KPRJ_CACHE_CHILD_READ_FILES=1";
// The reading process's part: before its read, reads cache files if its
// environment asks; after it, the cache files it took (" mapped read").
inline void ReadCacheFilesIfAsked() {
  const char *read = std::getenv("KPRJ_CACHE_CHILD_READ_FILES");
  if (read && std::strcmp(read, "1") == 0) kprj_CacheFilesTaken(0, nullptr, nullptr);
}
inline std::string Taken() {
  int64_t mapped = 0, read = 0;
  kprj_CacheFilesTaken(-1, &mapped, &read);
  return " " + std::to_string(mapped) + " " + std::to_string(read);
}
inline void ExpectParsedAndWritten(const Done &c) {
  EXPECT_EQ(c.parses, 1);
  EXPECT_EQ(c.loads, 0);
  EXPECT_EQ(c.writes, 1);
}
inline void ExpectLoaded(const Done &c) {
  EXPECT_EQ(c.parses, 0);
  EXPECT_EQ(c.loads, 1);
  EXPECT_EQ(c.writes, 0);
}

// A change to a cache file's bytes or to its source that a read must
// notice; a sealed one has the file's digests made to fit again, so that
// only the checks of its sizes, offsets and counts stand in the way.
struct Spoil {
  const char *name;
  std::function<void(std::string &cacheBytes, const std::string &source)> spoil;
  bool seal;
};

// The spoils every cache file must survive whatever its layout: the source
// changed at the first text changed of it but for its size and time, the
// source touched, the file cut short (below a header of headerSize bytes
// too) or emptied, and random bytes.
inline std::vector<Spoil> CommonSpoils(const std::string &changed, size_t headerSize) {
  return {
      {"source changed, same size and time",
       [changed](std::string &, const std::string &source) {
         KeepTime(source, [&] {
           std::string text = FileText(source);
           text[text.find(changed)] = 'J';
           std::ofstream(source, std::ios::binary) << text;
         });
       },
       false},
      {"source touched",
       [](std::string &, const std::string &source) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
         utimensat(AT_FDCWD, source.c_str(), times, 0);
       },
       false},
      {"truncated to half", [](std::string &b, const std::string &) { b.resize(b.size() / 2); }, false},
      {"truncated by a byte", [](std::string &b, const std::string &) { b.pop_back(); }, false},
      {"shorter than its header", [headerSize](std::string &b, const std::string &) { b.resize(headerSize - 1); },
       false},
      {"empty", [](std::string &b, const std::string &) { b.clear(); }, false},
      {"random bytes",
       [](std::string &b, const std::string &) {
         uint32_t x = 106;
         for (char &c : b) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
       },
       false},
  };
}

// Starts this program again with the environment changed as given
// ("NAME=value" each; XDG_CACHE_HOME replaced), its standard output to
// out and its standard error to err (each /dev/null when empty); the
// process id, -1 when it could not start.
inline pid_t StartSelf(const std::vector<std::string> &settings, const std::string &out = "",
                       const std::string &err = "") {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.emplace_back(*e);
  env.insert(env.end(), settings.begin(), settings.end());
  std::vector<char *> envp;
  envp.reserve(env.size() + 1);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::filesystem::canonical("/proc/self/exe").string();
  char *argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace kprj_cache_test
