// Standard input and output of the interactive functions.
#include "kprj_interactive.h"

#include "kfio.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace kprj_interactive {

namespace {

// Reads answers from standard input one line at a time for ReadLine, ReadLong and ReadDouble. It
// takes single bytes straight from the descriptor, so nothing after the newline is consumed, and a
// last line without a newline still counts.
bool ReadBytes(std::string &line) {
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

}  // namespace

void Prompt(const Ktxt_TChar *text) { kfio_Fputs(text, KFIO_STDOUT); }

bool ReadLine(KprjString &line, size_t max) {
  std::string bytes;
  if (!ReadBytes(bytes)) return false;
  line = ktxt::twiden(bytes);
  // max counts a terminator, so 5 keeps 4 characters; 0 means no limit. The rest of the line is
  // dropped.
  if (max > 0 && line.size() > max - 1) line.resize(max - 1);
  return true;
}

bool ReadLong(int32_t &value) {
  std::string bytes;
  long v = 0;
  if (!ReadBytes(bytes) || std::sscanf(bytes.c_str(), "%ld", &v) != 1) return false;
  // long can be wider than 32 bits; value stays untouched on failure.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ReadDouble(double &value) {
  std::string bytes;
  return ReadBytes(bytes) && std::sscanf(bytes.c_str(), "%lg", &value) == 1;
}

}  // namespace kprj_interactive
