// Pieces shared by the projection library reader, writer, records and the
// library class.
#pragma once

#include "kprj_projectionlibrary.h"
#include "kprj_tables.h"

#include <cstdint>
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

// A copy as kprj_ProParametersCopy makes it, except that a grid datum is
// copied without opening its grid file (gridFile NULL).
Kprj_ProParameters *CopyWithoutGridFile(const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);

// kprj_SpheroidByName and kprj_DatumByName after their spheroid lookup:
// the spheroid (axes and name) of the table entry, and the datum of that
// name among the entry's datums (the datum left as kprj_DatumInit leaves
// it when there is none or e is NULL). Reports as those functions.
void SpheroidFromEntry(const Kprj_SpheroidTableEntry *e, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err);
void DatumFromEntry(const Kprj_SpheroidTableEntry *e, const Ktxt_TChar *datumName, Kprj_Datum *datum,
                    Kerr_ErrorReport **err);

// ---- Reusing an earlier reading of the same file ----

// What a read of a file depends on besides the thread's scanner settings.
struct ReadKey {
  std::basic_string<Ktxt_TChar> path;  // the file found
  std::string bytes;                   // its contents
  const void *data = nullptr;          // the projection data read with
  uint64_t tables = 0;                 // a hash of its query and spheroid tables
};

// Fills the key of the file found; false when its read may neither reuse
// nor be reused: the thread has scanner settings in effect, the file
// includes other files, or it cannot be read.
bool ReadKeyOf(const Ktxt_TChar *found, ReadKey &key);

// A copy of the library an earlier read of the same key gave, after
// printing again what that read printed; NULL when there is none or a grid
// file has come or gone since. Call it with a GridSearchMemo alive.
Kprj_ProjectionLibraryRec *Reuse(const ReadKey &key);

// While one is alive on a thread, the reports the reader prints are kept
// in it (nested ones each keep their own).
class PrintedReports {
 public:
  PrintedReports();
  ~PrintedReports();
  PrintedReports(const PrintedReports &) = delete;
  PrintedReports &operator=(const PrintedReports &) = delete;

 private:
  friend void Keep(ReadKey &&key, const Kprj_ProjectionLibraryRec *library, PrintedReports &printed);
  std::vector<Kerr_ErrorReport *> *m_outer;
  std::vector<Kerr_ErrorReport *> m_reports;
};

// Takes a report the reader has printed: kept by the thread's
// PrintedReports, or deleted when there is none.
void Printed(Kerr_ErrorReport *report);

// Keeps the reading of the key (library as read, with the reports printed
// meanwhile) for later reads. Call it with the read's GridSearchMemo alive.
void Keep(ReadKey &&key, const Kprj_ProjectionLibraryRec *library, PrintedReports &printed);

}  // namespace kprj_plb
