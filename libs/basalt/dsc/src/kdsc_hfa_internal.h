// Shared helpers of the container table format and its transport routines.
#pragma once

#include "KerrException.h"
#include "kdsc_hfa.h"
#include "kerr.h"
#include "kerr_chain.h"
#include "kmsc.h"
#include "ktxt_string.h"

#include <cstdint>
#include <string>

namespace kdsc_hfa {

using T = Ktxt_TChar;
using ktxt::TString;

// Puts a chain into an optional slot, or prints it when there is none.
using basalt_impl::HandOrPrint;

// File bytes of one value of a column type; 0 for an unknown type.
inline int64_t ElementFileSize(int32_t dataType, int32_t maxNumChars) {
  switch (dataType) {
    case KDSC_COLUMN_INTEGER: return 4;
    case KDSC_COLUMN_REAL: return 8;
    case KDSC_COLUMN_COMPLEX: return 16;
    case KDSC_COLUMN_STRING: return maxNumChars;
    default: return 0;
  }
}

// True when a name would be split by the node-path grammar.
inline bool SplitsPath(const T *name) {
  for (; name && *name; ++name)
    if (*name == ':') return true;
  return false;
}

// The stored column record checked against the file: a known type, a
// text width within bounds, a row count of at least 0 and a data block
// inside the file past its tag and header. Returns a report, or NULL.
Kerr_ErrorReport *CheckColumnRecord(const Khfa_File *file, const Kdsc_Column &column, const T *function,
                                    int32_t number);

// Drops this thread's pending table placement (kdsc_HFATableArgsSet), so a
// placement that no creation took cannot move a later table.
void ClearPendingPlacement();

}  // namespace kdsc_hfa
