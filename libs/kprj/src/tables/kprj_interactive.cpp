// Standard input and output of the interactive functions.
#include "kprj_interactive.h"

#include "kfio.h"

#include "kprj_stdin.h"

#include <cstdio>

namespace kprj_interactive {

void Prompt(const Ktxt_TChar *text) { kfio_Fputs(text, KFIO_STDOUT); }

bool ReadLine(KprjString &line, size_t max) {
  std::string bytes;
  if (!kprj_stdin::ReadLine(bytes)) return false;
  line = ktxt::twiden(bytes);
  // With max 81 a line of 100 characters is cut to 80. A max of 0 means no limit, and testing for
  // it first keeps max - 1 from wrapping round.
  if (max > 0 && line.size() > max - 1) line.resize(max - 1);
  return true;
}

bool ReadLong(int32_t &value) {
  std::string bytes;
  long v = 0;
  if (!kprj_stdin::ReadLine(bytes) || std::sscanf(bytes.c_str(), "%ld", &v) != 1) return false;
  // Where long has 64 bits, 3000000000 parses but does not fit, so it is refused and value keeps
  // what it held.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ReadDouble(double &value) {
  std::string bytes;
  return kprj_stdin::ReadLine(bytes) && std::sscanf(bytes.c_str(), "%lg", &value) == 1;
}

}  // namespace kprj_interactive
