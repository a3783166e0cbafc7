// What the engine bridge's sources share: the entry of the engine's
// predefined-object arrays and the conversions of names to and from the
// engine's 8-bit text.
#pragma once

#include "kprj/kprj_records.h"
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

// The size of a library unit in metres (kind 6) or radians (kind 5) by
// the toolkit's unit list; 0 when the list does not know the name.
double LibraryUnitSize(const Ktxt_TChar *name, int32_t kind);

// The library name of the first row of the unit name table (both names
// set) whose library unit has the given size, or null. Engine units
// without a name the table holds are known by their size.
const Ktxt_TChar *LibraryUnitBySize(double size, int32_t kind);

}  // namespace kprj_pe_internal

// The rows of the "GCSCodes" category as the loader reads them: a new heap
// array (kmsc_HeapFree) of count x 4 codes (system, datum, prime
// meridian, unit), NULL when the category has no entries. Exported for
// the tests and the fuzz target; not a public entry.
extern "C" KPRJ_API int32_t *kprj_PEGCSTableRead(int32_t *count);
