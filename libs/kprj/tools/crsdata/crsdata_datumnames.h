// The library datum names of the datum name table, in table order.
#pragma once

namespace crsdata {

constexpr int kLibraryDatumNameCount = 838;
extern const char *const kLibraryDatumNames[kLibraryDatumNameCount];

}  // namespace crsdata
