// Running a test body in a forked child, for cases that change process-wide
// state (configuration, preferences, loaded tables) the other cases must
// not see.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace kprj_child_test {

// Runs body in a forked child; its exit status (0 when it had no failure,
// 128 + the signal when a signal ended it).
inline int InChild(const std::function<void()> &body) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kprj_child_test
