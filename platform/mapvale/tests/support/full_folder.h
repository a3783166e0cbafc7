// Test support: a folder on a file system that is full or refuses new
// files, for saves that must fail without harming the files they replace.
#ifndef MAPVALE_TESTS_SUPPORT_FULL_FOLDER_H
#define MAPVALE_TESTS_SUPPORT_FULL_FOLDER_H

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace full_disk {

// A folder whose file system is (nearly) full. As root it is a tmpfs of its
// own, filled with a filler file up to `room` bytes; otherwise the process
// may not write files beyond `room` bytes (RLIMIT_FSIZE), which fails the
// same writes with "File too large".
class FullFolder {
 public:
  // `path` is an existing, empty folder that the test owns.
  explicit FullFolder(std::string path) : path_(std::move(path)) {
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") == 0;
  }
  ~FullFolder() {
    if (read_only_ && !mounted_) ::chmod(path_.c_str(), 0755);
    if (limited_) {
      ::setrlimit(RLIMIT_FSIZE, &old_limit_);
      ::signal(SIGXFSZ, old_handler_);
    }
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // What the system says when a write fails here.
  const char* Reason() const {
    if (read_only_) return mounted_ ? "Read-only file system" : "Permission denied";
    return mounted_ ? "No space left on device" : "File too large";
  }

  // Refuses every new file: the tmpfs mounted again read-only, or the
  // folder's write permission taken away.
  void MakeReadOnly() {
    read_only_ = true;
    if (mounted_)
      ASSERT_EQ(::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    else ASSERT_EQ(::chmod(path_.c_str(), 0555), 0);
  }

  // Takes all room but `room` bytes.
  void Fill(size_t room) {
    if (!mounted_) {
      ::getrlimit(RLIMIT_FSIZE, &old_limit_);
      old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = old_limit_;
      limit.rlim_cur = room;
      limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
      ASSERT_TRUE(limited_) << std::strerror(errno);
      return;
    }
    const std::string filler = File("filler");
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'x');
    off_t size = 0;
    while (true) {
      ssize_t w = ::write(fd, block.data(), block.size());
      if (w <= 0) break;
      size += w;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(
        ::ftruncate(fd, size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0), 0);
    ::close(fd);
  }

 private:
  std::string path_;
  bool mounted_ = false;
  bool limited_ = false;
  bool read_only_ = false;
  rlimit old_limit_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// Every regular file of a folder but the filler, by name, with its bytes.
inline std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "filler" || !e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

// Expects a folder's files (FilesOf) as they were: each old file with its
// bytes, and nothing new left behind.
inline void ExpectSameFiles(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << name << " is gone";
      continue;
    }
    EXPECT_TRUE(it->second == bytes) << name << " changed";
  }
  for (const auto& entry : after)
    EXPECT_TRUE(before.count(entry.first)) << entry.first << " left behind";
}

}  // namespace full_disk

#endif  // MAPVALE_TESTS_SUPPORT_FULL_FOLDER_H
