// Pieces shared by the projection library reader, writer, records and the
// library class.
#pragma once

#include "kprj/kprj_projectionlibrary.h"
#include "kprj/kprj_tables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kprj_plb {

// Replaces a spheroid datum named "Undefined" (any case) by the datum named
// after the spheroid, when the spheroid has one; failures are ignored.
void FixUpDatum(Kprj_ProParameters *parameters);

// The "*.plb" files of the folders of OSTRA_PROJECTION_PATH: folder by
// folder, each folder's files in sorted name order. false when the
// variable is unset or empty (or gives no folder).
bool LibraryFiles(std::vector<std::basic_string<Ktxt_TChar>> &files);

// Appends the item at the end of the library's list.
void Append(Kprj_ProjectionLibraryRec *library, Kprj_ProjectionItem *item);

// kprj_SpheroidByName and kprj_DatumByName after their spheroid lookup:
// the spheroid (axes and name) of the table entry, and the datum of that
// name among the entry's datums (the datum left as kprj_DatumInit leaves
// it when there is none or e is NULL). Reports as those functions.
void SpheroidFromEntry(const Kprj_SpheroidTableEntry *e, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err);
// kprj_DatumByName before its lookup: empties the datum (kprj_DatumInit);
// true when the names call for a lookup (neither empty, the datum not
// "Undefined").
bool DatumToLookUp(const Ktxt_TChar *spheroidName, const Ktxt_TChar *datumName, Kprj_Datum *datum);
void DatumFromEntry(const Kprj_SpheroidTableEntry *e, const Ktxt_TChar *datumName, Kprj_Datum *datum,
                    Kerr_ErrorReport **err);

// A datum the tables mark as having no known transformation to WGS 84: a
// parametric entry described "No transformation to WGS 84 is known". Its
// zero parameters are no shift; a shift through it fails with a report.
bool WithoutTransformation(const Kprj_DatumTableEntry &d);
// Whether the current context's tables mark the datum of that name so
// (false when the toolkit is not started or the name is not listed).
bool WithoutTransformation(const Ktxt_TChar *datumName);

// ---- Reusing an earlier reading of the same file ----

struct DiskKey;

// What a read of a file depends on besides the thread's scanner settings.
struct ReadKey {
  std::basic_string<Ktxt_TChar> path;   // the file found
  uint64_t size = 0;                    // its size
  uint64_t digest = 0;                  // the digest of its bytes (kprj_diskcache::Digest)
  const void *data = nullptr;           // the projection data read with
  uint64_t tables = 0;                  // a hash of its query and spheroid tables and their addresses
  uint64_t tablesDigest = 0;            // a hash of those tables' content alone
  bool stated = false;                  // the file's modification time is known
  int64_t mtime = 0;                    // in ns
  std::shared_ptr<const DiskKey> disk;  // the cache file a parse of the key is kept in
};

// Names the library after the file it was read from (a copy of the name);
// false when memory is short, the library unchanged.
bool Named(Kprj_ProjectionLibraryRec *library, const Ktxt_TChar *fileName);

// The library held until its last holder lets it go, then freed.
std::shared_ptr<const Kprj_ProjectionLibraryRec> Owned(Kprj_ProjectionLibraryRec *library);

// Fills the key of the file found; false when its read may neither reuse
// nor be reused: the thread has scanner settings in effect, the file
// includes other files, or it cannot be read.
bool ReadKeyOf(const Ktxt_TChar *found, ReadKey &key);

// A copy of the library an earlier read of the same key gave, after
// printing again what that read printed; NULL when there is none. The
// earlier read may be one of this process or one kept in the user's cache
// folder by another; when neither serves, the key names the cache file
// that Keep writes.
Kprj_ProjectionLibraryRec *Reuse(ReadKey &key);
// As Reuse, but the one record of the earlier read that every reader of
// the file in the process shares, named as its first reader named the
// file; nobody may change it. NULL when there is no earlier read.
std::shared_ptr<const Kprj_ProjectionLibraryRec> ReuseShared(ReadKey &key, const Ktxt_TChar *fileName);

// The library of the file for readers that never change it: the record
// shared with every other such reader of the file while it holds the same
// bytes, or one of its own when no earlier read serves. NULL with the
// reports of kprj_ProjectionLibraryRead.
std::shared_ptr<const Kprj_ProjectionLibraryRec> ReadShared(const Ktxt_TChar *fileName, Kerr_ErrorReport **err);

// One read of a file. While one is alive on a thread, the reader hands it
// what it prints and the library's title and items as it makes them; one
// made with the read's key also lays them out for keeping (nested ones
// each keep their own).
struct Reading;
class ReadRecord {
 public:
  explicit ReadRecord(const ReadKey *keeping);
  ~ReadRecord();
  ReadRecord(const ReadRecord &) = delete;
  ReadRecord &operator=(const ReadRecord &) = delete;

 private:
  friend void Printed(Kerr_ErrorReport *report);
  friend void Titled(const Ktxt_TChar *title);
  friend void Made(const Kprj_ProjectionItem *item);
  friend std::shared_ptr<const Reading> Keep(ReadKey &&key, ReadRecord &record);
  ReadRecord *m_outer;
  std::vector<Kerr_ErrorReport *> m_reports;
  std::shared_ptr<Reading> m_reading;
};

// Takes a report the reader has printed: kept by the thread's ReadRecord,
// or deleted when there is none.
void Printed(Kerr_ErrorReport *report);
// The library's title, and an item the reader has completed (as it stays
// in the library).
void Titled(const Ktxt_TChar *title);
void Made(const Kprj_ProjectionItem *item);

// Keeps the read of the key (the library as the record saw it made, with
// the reports printed meanwhile) for later reads, and returns it (NULL when
// it could not be kept). Call it after a read that succeeded.
std::shared_ptr<const Reading> Keep(ReadKey &&key, ReadRecord &record);
// Makes the library just read the kept reading's shared record, unless a
// reader has made one meanwhile (then the library is freed); the reading's
// shared record.
std::shared_ptr<const Kprj_ProjectionLibraryRec> Share(const Reading &reading, Kprj_ProjectionLibraryRec *library);

}  // namespace kprj_plb

// The projection library files parsed, the readings taken from cache files
// and the cache files written, by this process. Exported for the tests;
// not a public entry.
extern "C" KPRJ_API void kprj_PlbCacheCounts(int64_t *parses, int64_t *loads, int64_t *writes);
// Makes the digests of a cache file's bytes fit the bytes as they are, so
// that a test can craft a file that only the checks of its offsets and
// sizes refuse. Exported for the tests; not a public entry.
extern "C" KPRJ_API void kprj_PlbCacheSeal(void *bytes, size_t size);
