// Inputs of the benchmarks, made once and kept under the build folder.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace bench_data {

// Makes path once: when it does not exist, make(path) runs in a child
// process, so the libraries that write the input leave no caches or state
// behind in the process that is timed. make writes under a temporary name and
// renames, or exits non-zero. The folder `dir` is created first. Returns
// whether the file is there.
inline bool EnsureFile(const std::string &dir, const std::string &path, void (*make)(const std::string &)) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  ::mkdir(dir.c_str(), 0755);
  const pid_t pid = fork();
  if (pid == 0) {
    make(path);
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench_data
