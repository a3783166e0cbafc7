// Runs one benchmark helper program on an input, in a process of its own.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char **environ;

namespace bench_data {

// Starts `program input`; the program writes its own time (ns) on standard
// output. Gives that time, the whole-process wall time and the child's peak
// resident memory; false with a message when it cannot start or fails.
inline bool RunChild(const std::string &program, const std::string &input, double *seconds, double *wall_seconds,
                     double *peak_rss_mb, std::string *error) {
  int fds[2];
  if (pipe(fds) != 0) return *error = "pipe", false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(input.c_str()), nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return *error = "cannot start " + program, false;
  }
  std::string out;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return *error = program + " failed", false;
  *seconds = std::strtod(out.c_str(), nullptr) * 1e-9;
  *wall_seconds = std::chrono::duration<double>(t1 - t0).count();
  *peak_rss_mb = ru.ru_maxrss / 1024.0;
  return true;
}

}  // namespace bench_data
