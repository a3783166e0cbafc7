// Fuzz entry: toolkit command lines. The input is the arguments separated
// by zero bytes (each byte one character); its first byte chooses the
// command table: options with optional parts and groups, repeated groups of
// every type, or (3) a main function whose prototype is the first argument.
// The handlers only look at what they are given.
#include "karg.h"
#include "ktxt_string.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace {

using ktxt::TString;

size_t g_seen = 0;

void Handler(int count, Ktxt_TChar **arguments) {
  for (int i = 0; i < count; ++i)
    for (const Ktxt_TChar *c = arguments[i]; c && *c; ++c) ++g_seen;
}

const Karg_Command kOptions[] = {{&Handler, KTXT_T("-s[ize] %d [%d]"), nullptr, nullptr},
                                 {&Handler, KTXT_T("-sc[ale] %f"), nullptr, nullptr},
                                 {&Handler, KTXT_T("-h[ex] %x {%o}"), nullptr, nullptr},
                                 {&Handler, KTXT_T("-l[ong] %ld %hd %Lf"), nullptr, nullptr},
                                 {&Handler, KTXT_T("prog {%w}"), nullptr, nullptr},
                                 {}};
const Karg_Command kGroups[] = {{&Handler, KTXT_T("-m[ode] %s"), nullptr, nullptr},
                                {&Handler, KTXT_T("prog %w [%d [%f]] {%d %s} [%x]"), nullptr, nullptr},
                                {}};
const Karg_Command kEmptyMain[] = {
    {&Handler, KTXT_T("-v[erbose]"), nullptr, nullptr}, {&Handler, KTXT_T("prog"), nullptr, nullptr}, {}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::vector<TString> args(1, KTXT_T("prog"));
  args.emplace_back();
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      if (args.size() >= 64) break;
      args.emplace_back();
    } else {
      args.back() += static_cast<Ktxt_TChar>(data[i]);
    }
  }
  const Karg_Command *table = nullptr;
  TString prototype;
  Karg_Command own[3] = {{&Handler, KTXT_T("-o[ption] %s"), nullptr, nullptr}, {}, {}};
  switch (data[0] % 4) {
    case 0: table = kOptions; break;
    case 1: table = kGroups; break;
    case 2: table = kEmptyMain; break;
    default:
      prototype = KTXT_T("prog ") + args[1];
      args.erase(args.begin() + 1);
      own[1] = {&Handler, prototype.c_str(), nullptr, nullptr};
      table = own;
      break;
  }
  std::vector<Ktxt_TChar *> pointers;
  pointers.reserve(args.size());
  for (TString &a : args) pointers.push_back(a.data());
  Kerr_ErrorReport *err = nullptr;
  karg_DoArgsEx(table, static_cast<int>(pointers.size()), pointers.data(), data[0] & 4, &err);
  kerr_DeleteErrorReportEx(&err);
  return 0;
}
