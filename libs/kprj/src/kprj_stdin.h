// One line of the process's standard input, read byte by byte from the
// descriptor so that nothing beyond the line is consumed (a caller that
// prompts again reads the next answer, not a buffered remainder).
#pragma once

#include <unistd.h>
#include <cerrno>
#include <string>

namespace kprj_stdin {

// The line without its end (a Windows-style "\r\n" loses both); false at the
// end of input before any byte.
inline bool ReadLine(std::string &line) {
  line.clear();
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.push_back(c);
  }
}

}  // namespace kprj_stdin
