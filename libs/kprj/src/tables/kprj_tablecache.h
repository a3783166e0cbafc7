// Readings of the text tables kept in the user's cache folder: the records
// a read of a query, State Plane or spheroid table file gave, kept so that
// the next process makes the same records from the cache file instead of
// parsing the table again.
#pragma once

#include "kprj/kprj_tables.h"

#include <cstdint>
#include <string>

namespace kprj_tablecache {

// Which reader made the records: the grammar decides their kind.
enum class Table : uint32_t { kQueries = 1, kZones = 2, kSpheroids = 3 };

// What a cache file must hold to serve a read of a table file.
struct Key {
  Table table = Table::kQueries;
  std::basic_string<Ktxt_TChar> path;  // the file, as the system names it
  std::string file;                    // the cache file
  uint64_t build = 0, sourceSize = 0, sourceDigest = 0;
  int64_t sourceTime = 0;  // modification time, ns
};

// Fills the key of the table file found; false when its read may not use
// the cache: the thread has scanner settings in effect, the file includes
// other files, it cannot be read, or there is no cache folder.
bool KeyOf(Table table, const Ktxt_TChar *found, Key &key);

// The records of a cache file that serves the key, made anew on the
// toolkit heap as the reader makes them (NULL for an empty table); false
// when no cache file serves.
bool Load(const Key &key, void **records);

// Keeps the records read from the key's file (after a read that succeeded
// and printed nothing) for the next process, unless the file changed while
// it was read.
void Keep(const Key &key, const void *records);

// Counts a parse of a table file that a cache file could have served.
void Parsed();

// Counts what the readers printed on this thread while reading a table, so
// that a read that printed is never kept (its output would be lost).
void Printed();
int64_t PrintCount();

}  // namespace kprj_tablecache

// The table files parsed that the cache could have served, the readings
// taken from cache files and the cache files written, by this process.
// Exported for the tests; not a public entry.
extern "C" KPRJ_API void kprj_TableCacheCounts(int64_t *parses, int64_t *loads, int64_t *writes);
// Makes the digests of a table cache file's bytes fit the bytes as they
// are, so that a test can craft a file that only the checks of its sizes
// refuse. Exported for the tests; not a public entry.
extern "C" KPRJ_API void kprj_TableCacheSeal(void *bytes, size_t size);
