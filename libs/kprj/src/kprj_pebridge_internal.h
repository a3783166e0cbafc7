// What the engine bridge's sources share: the entry of the engine's
// predefined-object arrays and the conversions of names to and from the
// engine's 8-bit text.
#pragma once

#include "ktxt.h"

#include <cstdint>
#include <string>

namespace kprj_pe_internal {

// One entry of an array a predefined-table function gives: a code and a
// name of at most 80 bytes, terminator included.
struct EngineEntry {
  int32_t code;
  char name[80];
};
static_assert(sizeof(EngineEntry) == 84);

std::string Narrow(const Ktxt_TChar *s);
std::basic_string<Ktxt_TChar> Widen(const char *s);

}  // namespace kprj_pe_internal
