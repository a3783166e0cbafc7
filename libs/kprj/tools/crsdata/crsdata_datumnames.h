// The library datum names of the datum name table, in table order.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace crsdata {

class Database;
struct Sources;

constexpr int kLibraryDatumNameCount = 838;
extern const char *const kLibraryDatumNames[kLibraryDatumNameCount];

// A row of the datum name table: library datum, engine datum, engine
// transformation.
using DatumNameRow = std::array<std::string, 3>;

// The engine datum name that PROJ writes in the PRJ files of an EPSG
// datum's systems; empty when no system of the datum is there.
std::string EngineDatumName(const Sources &sources, const Database &db, const std::string &datumCode);

// The rows to add after `rows` so that every EPSG datum the spheroid
// table holds (datumOf: EPSG datum code to the library datum carrying it)
// is found from the engine datum name of PROJ's files: one row for each
// such name that no row leads from to a datum of the spheroid table
// (`spheroidTable`, the table's text).
std::vector<DatumNameRow> ReachingRows(const Sources &sources, const Database &db, const std::string &spheroidTable,
                                       const std::map<std::string, std::string> &datumOf,
                                       const std::vector<DatumNameRow> &rows);

}  // namespace crsdata
