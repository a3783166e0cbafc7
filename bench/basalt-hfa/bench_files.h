// Scratch files of the container benchmarks: one file for our side and one
// for the peer, in TMPDIR (or /tmp), named by the benchmark and the process,
// removed when the program ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace hfa_bench {

class ScratchFiles {
 public:
  explicit ScratchFiles(const std::string &stem) {
    const char *dir = std::getenv("TMPDIR");
    const std::string base = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "_" + std::to_string(::getpid());
    ours_ = base + ".img";
    peer_ = base + ".raw";
  }
  ~ScratchFiles() {
    ::unlink(ours_.c_str());
    ::unlink(peer_.c_str());
  }
  ScratchFiles(const ScratchFiles &) = delete;
  ScratchFiles &operator=(const ScratchFiles &) = delete;

  const std::string &Ours() const { return ours_; }
  const std::string &Peer() const { return peer_; }

 private:
  std::string ours_, peer_;
};

}  // namespace hfa_bench
