// Fixtures of the file-layer tests: a scratch folder, raw file helpers that
// bypass the toolkit, a handle keeper, report text, and a system-call seam
// that fails chosen calls on purpose.
#pragma once

#include "kfio.h"
#include "kfio_seam.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fio_test {

using basalt_test::Narrow;
using basalt_test::TString;

inline TString T(const std::string &s) { return ktxt::twiden(s); }

// A fresh folder per test, removed with its files.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<basalt_test::TempFolder>("kfio_test");
    ASSERT_FALSE(folder_->path().empty());
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }

  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  TString TPath(const std::string &name) const { return T(Path(name)); }

  static void WriteRaw(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string ReadRaw(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<basalt_test::TempFolder> folder_;
  std::string dir_;
};

// Deterministic bytes that differ at every position of a small period.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// Closes the handle when the test ends, whatever ASSERT stopped it.
struct Handle {
  explicit Handle(_kfio_FdRec *h = nullptr) : fd(h) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { Close(); }
  int Close() {
    Kerr_ErrorReport *err = nullptr;
    const int r = kfio_Close(fd, &err);
    kerr_DeleteErrorReportEx(&err);
    fd = nullptr;
    return r;
  }
  _kfio_FdRec *get() const { return fd; }
  _kfio_FdRec *operator->() const { return fd; }
  _kfio_FdRec *fd;
};

// Owns a report chain.
struct Report {
  ~Report() { kerr_DeleteErrorReportEx(&head); }
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&head);
    return &head;
  }
  explicit operator bool() const { return head != nullptr; }
  // "function/number: message" for each report, outermost first.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Kerr_ErrorReport *r = head; r; r = r->cause)
      out.push_back(Narrow(r->function) + "/" + std::to_string(r->number) + ": " +
                    (r->message ? Narrow(r->message) : std::string("-")));
    return out;
  }
  std::string Text() const {
    std::string all;
    for (const auto &l : Lines()) all += l + "\n";
    return all;
  }
  Kerr_ErrorReport *head = nullptr;
};

enum class Op { Open, Close, Pread, Pwrite, Lseek, Ftruncate, Fsync };

// Replaces the system calls while it lives. Calls are counted per kind from
// the seam's creation; a planned fault hits the nth call of a kind (counted
// from 1), either failing it with an errno or letting it move only some
// bytes. Pauses are recorded instead of slept.
class FaultSeam {
 public:
  FaultSeam() {
    kfio_SystemCallsGet(&real_);
    Kfio_SystemCalls calls = real_;
    calls.open = &OpenHook;
    calls.close = &CloseHook;
    calls.pread = &PreadHook;
    calls.pwrite = &PwriteHook;
    calls.lseek = &LseekHook;
    calls.ftruncate = &FtruncateHook;
    calls.fsync = &FsyncHook;
    calls.fileSystemType = &TypeHook;
    calls.sleepMilliseconds = &SleepHook;
    kfio_SystemCallsSet(&calls);
    Current() = this;
  }
  ~FaultSeam() {
    kfio_SystemCallsSet(nullptr);
    Current() = nullptr;
  }
  FaultSeam(const FaultSeam &) = delete;
  FaultSeam &operator=(const FaultSeam &) = delete;

  // The nth call of op from now fails with error.
  void Fail(Op op, int nth, int error) { plan_[{op, calls_[op] + nth}] = {error, -1}; }
  // The nth call of op from now moves at most bytes bytes.
  void Short(Op op, int nth, ssize_t bytes) { plan_[{op, calls_[op] + nth}] = {0, bytes}; }
  // Every call of op fails with error (0 ends that).
  void FailAlways(Op op, int error) { always_[op] = error; }
  // Open calls whose flags hold all of mask fail with error.
  void FailOpenWith(int mask, int error) {
    openMask_ = mask;
    openError_ = error;
  }
  int Calls(Op op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

  int64_t fileSystemType = -2;  // -2: ask the system
  std::vector<int> sleeps;
  std::vector<int> openFlags;

 private:
  struct Fault {
    int error;
    ssize_t bytes;
  };
  static FaultSeam *&Current() {
    static FaultSeam *current = nullptr;
    return current;
  }
  // Counts the call; true with errno set when it must fail; limit shortens.
  bool Hit(Op op, size_t *limit = nullptr) {
    const int n = ++calls_[op];
    auto a = always_.find(op);
    if (a != always_.end() && a->second) {
      errno = a->second;
      return true;
    }
    auto it = plan_.find({op, n});
    if (it == plan_.end()) return false;
    if (it->second.error) {
      errno = it->second.error;
      return true;
    }
    if (limit && it->second.bytes >= 0 && static_cast<size_t>(it->second.bytes) < *limit)
      *limit = static_cast<size_t>(it->second.bytes);
    return false;
  }
  static int OpenHook(const char *path, int flags, int permissions) {
    FaultSeam *s = Current();
    s->openFlags.push_back(flags);
    if (s->openMask_ && (flags & s->openMask_) == s->openMask_) {
      ++s->calls_[Op::Open];
      errno = s->openError_;
      return -1;
    }
    if (s->Hit(Op::Open)) return -1;
    return s->real_.open(path, flags, permissions);
  }
  static int CloseHook(int fd) {
    FaultSeam *s = Current();
    if (s->Hit(Op::Close)) {
      s->real_.close(fd);  // the descriptor is gone either way
      return -1;
    }
    return s->real_.close(fd);
  }
  static ssize_t PreadHook(int fd, void *buffer, size_t count, int64_t offset) {
    if (Current()->Hit(Op::Pread, &count)) return -1;
    return Current()->real_.pread(fd, buffer, count, offset);
  }
  static ssize_t PwriteHook(int fd, const void *buffer, size_t count, int64_t offset) {
    if (Current()->Hit(Op::Pwrite, &count)) return -1;
    return Current()->real_.pwrite(fd, buffer, count, offset);
  }
  static int64_t LseekHook(int fd, int64_t offset, int whence) {
    if (Current()->Hit(Op::Lseek)) return -1;
    return Current()->real_.lseek(fd, offset, whence);
  }
  static int FtruncateHook(int fd, int64_t length) {
    if (Current()->Hit(Op::Ftruncate)) return -1;
    return Current()->real_.ftruncate(fd, length);
  }
  static int FsyncHook(int fd) {
    if (Current()->Hit(Op::Fsync)) return -1;
    return Current()->real_.fsync(fd);
  }
  static int64_t TypeHook(const char *path) {
    FaultSeam *s = Current();
    return s->fileSystemType == -2 ? s->real_.fileSystemType(path) : s->fileSystemType;
  }
  static void SleepHook(int milliseconds) { Current()->sleeps.push_back(milliseconds); }

  Kfio_SystemCalls real_{};
  std::map<Op, int> calls_;
  std::map<std::pair<Op, int>, Fault> plan_;
  std::map<Op, int> always_;
  int openMask_ = 0;
  int openError_ = 0;
};

}  // namespace fio_test
