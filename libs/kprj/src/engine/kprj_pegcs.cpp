// The geographic system code table: one row per predefined geographic
// system of the engine with the codes of its datum, prime meridian and
// unit, kept in the configuration database (class and category
// "GCSCodes"), built from the engine when the database has none, loaded
// once per process and searched by components. Also the dump of every
// predefined engine object to a text file.
#include "kprj/kprj_pebridge.h"

#include "kprj_pebridge_internal.h"
#include "kprj_report.h"

#include "kcfg.h"
#include "kfio.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt_string.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using kprj_report::Fail;
using kprj_report::ReportAndPrint;
using kprj_report::Slot;
using ktxt::TString;

namespace {

// Keeps four codes per predefined geographic system in two places, the configuration database and
// g_table. A lookup loads the table on first need: rows are read from the database or, when the
// category has no entries, taken from the engine, which fills both places in one pass. g_table is
// shared by the process, so code that touches it runs inside a Section, which nested calls enter
// again. This one text serves as class, category and database file prefix.
const Ktxt_TChar kCategory[] = KTXT_T("GCSCodes");
// The first mask lists the entry names of the category, the second the fields of one named entry.
// The assertion pins both numbers, so a changed flag stops the build instead of silently altering
// the queries.
constexpr int32_t kEntryNames = KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY;                       // 0x8004
constexpr int32_t kEntryFields = KCFG_ROWS_UNIQUE | KCFG_QUERY_VALUE | KCFG_QUERY_PARAMETER;  // 0x8090
static_assert(kEntryNames == 0x8004 && kEntryFields == 0x8090);

// A 0 in a column stands for a code that was not obtained: a missing field, a failed query or an
// engine object that could not be made.
struct Row {
  int32_t gcs = 0, datum = 0, primem = 0, unit = 0;
};

// The in-memory table: absent until loaded or built, then kept for the
// process. Read and replaced only inside the thread-unsafe section.
std::vector<Row> *g_table = nullptr;

// Owns one string list and deletes it at the end of the scope. Count answers 0 for a null list, so
// loops bounded by it skip a failed query. At checks nothing and needs a list and an index below
// Count.
struct List {
  _kstr_StringList *list = nullptr;
  ~List() { kstr_StringListDelete(list, nullptr); }
  int32_t Count() const { return list ? kstr_StringListCount(list) : 0; }
  const Ktxt_TChar *At(int32_t i) const { return list->strings[i]; }
};

// The entry names of the category; a failed query is printed as number.
void EntryNames(List &names, const Ktxt_TChar *function, int32_t number) {
  // The report ends here in print. Callers see just the list, and a null one looks to them like an
  // empty category.
  Slot sub;
  names.list = kcfg_QueryCreateAndExecute(kCategory, kCategory, nullptr, nullptr, kEntryNames, sub.slot());
  if (sub) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kcfg_QueryCreateAndExecute failed"));
}

// One entry's fields (alternating names and values) into a row; other
// fields are skipped, missing ones leave 0.
void FillRow(const List &fields, Row &row) {
  // Stops before a lone last name: of 5 strings the pairs at 0 and 2 are read and the string at 4
  // is left.
  for (int32_t i = 0; i + 1 < fields.Count(); i += 2) {
    const Ktxt_TChar *field = fields.At(i);
    const Ktxt_TChar *value = fields.At(i + 1);
    if (!field || !value) continue;
    int32_t *column = nullptr;
    if (kstr_Eqic(field, KTXT_T("gcscode"))) column = &row.gcs;
    else if (kstr_Eqic(field, KTXT_T("datumcode"))) column = &row.datum;
    else if (kstr_Eqic(field, KTXT_T("primemcode"))) column = &row.primem;
    else if (kstr_Eqic(field, KTXT_T("unitcode"))) column = &row.unit;
    if (column) *column = ktxt_Text_atoi(value);
  }
}

// The database name of a database file name ("GCSCodes.cfg" gives "",
// "GCSCodes.site.cfg" gives "site").
TString DatabaseName(const Ktxt_TChar *file) {
  // For "GCSCodes.cfg" the prefix with its dot goes first and leaves "cfg", which is too short to
  // hold ".cfg", so the last test clears it. "GCSCodes.site.cfg" becomes "site.cfg" and then
  // "site". A null file gives the empty name.
  TString name = file ? file : KTXT_T("");
  const TString prefix = TString(kCategory) + KTXT_T(".");
  const TString suffix = KTXT_T(".cfg");
  if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
  if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.erase(name.size() - suffix.size());
  if (name == KTXT_T("cfg")) name.clear();
  return name;
}

// Holds the thread-unsafe section for a scope and can give it up earlier. m_held makes the exit
// happen once, whether Leave is called by hand, by the destructor or by both. Lookup, load and
// build each create one while their caller may hold another on the same thread, so the underlying
// section has to allow nested entry.
class Section {
 public:
  Section() { kthr_ThreadUnsafeCodeEnter(); }
  ~Section() { Leave(); }
  void Leave() {
    if (m_held) kthr_ThreadUnsafeCodeExit();
    m_held = false;
  }

 private:
  bool m_held = true;
};

}  // namespace

extern "C" {

// Reads the stored table into one heap block of four integers per entry: system, datum, prime
// meridian, unit. Entry i starts at 4 * i, so the datum of the third entry is at index 9. The
// caller frees the block with kmsc_HeapFree. Null with a count of 0 means an empty category or
// failed memory.
int32_t *kprj_PEGCSTableRead(int32_t *count) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEGCSTableLoad");
  if (count) *count = 0;
  List names;
  EntryNames(names, fn, 4731);
  if (names.Count() == 0) return nullptr;
  auto *rows = static_cast<int32_t *>(kmsc_HeapMalloc(sizeof(int32_t) * 4 * static_cast<size_t>(names.Count())));
  if (!rows) return nullptr;
  for (int32_t i = 0; i < names.Count(); ++i) {
    Row row;
    Slot sub;
    List fields;
    fields.list = kcfg_QueryCreateAndExecute(kCategory, kCategory, names.At(i), nullptr, kEntryFields, sub.slot());
    // A failed query still yields a row, of zeros, because the block and the count handed back are
    // sized by the number of names.
    if (sub) ReportAndPrint(fn, 4756, 0, sub.release(), KTXT_T("kcfg_QueryCreateAndExecute failed"));
    else FillRow(fields, row);
    int32_t *out = rows + 4 * ptrdiff_t{i};
    out[0] = row.gcs;
    out[1] = row.datum;
    out[2] = row.primem;
    out[3] = row.unit;
  }
  if (count) *count = names.Count();
  return rows;
}

// Fills g_table unless it is already there. The section is held from the test to the assignment,
// so two threads cannot both load. Failures are printed and err is merely cleared, so the outcome
// shows in g_table alone.
void kprj_PEGCSTableLoad(Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEGCSTableLoad");
  if (err) *err = nullptr;
  Section section;
  if (g_table) return;
  int32_t count = 0;
  int32_t *rows = kprj_PEGCSTableRead(&count);
  // The build sets g_table itself, so nothing is left to copy here. If the rows were null for lack
  // of memory while the database has entries, the build returns 0 at its first check, the table
  // stays absent and the next call tries again.
  if (!rows) {
    Slot sub;
    if (kprj_PEConfigureGCSTable(nullptr, sub.slot()) != 0 || sub)
      ReportAndPrint(fn, 4736, 0, sub.release(), KTXT_T("Error loading GCS codes!"));
    return;
  }
  // No exception may leave an extern "C" function, hence the nothrow form and the catch. The table
  // is published after the copy is complete; if a step fails, g_table stays null.
  auto *table = new (std::nothrow) std::vector<Row>();
  if (table) {
    try {
      table->resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i)
        (*table)[static_cast<size_t>(i)] = {rows[4 * ptrdiff_t{i}], rows[4 * ptrdiff_t{i} + 1],
                                            rows[4 * ptrdiff_t{i} + 2], rows[4 * ptrdiff_t{i} + 3]};
      g_table = table;
    } catch (...) {
      delete table;
    }
  }
  kmsc_HeapFree(rows);
}

// Builds the table from the engine into database and memory together, but returns 0 and touches
// neither when the category already has entries. It selects the first directory and database as
// level, writes entry by entry, saves the category file and goes back to the earlier level. A
// missing class or a failed meter ends it with -1, while a failed database write is printed and
// the build goes on.
int32_t kprj_PEConfigureGCSTable(Kmet_MeterInfo *meter, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PEConfigureGCSTable");
  if (err) *err = nullptr;
  {
    List names;
    EntryNames(names, fn, 4798);
    if (names.Count() > 0) return 0;
  }
  if (meter) {
    Slot sub;
    kmet_MeterInfoChangeTaskName(meter, KTXT_T("Configuring GCSCodes..."), sub.slot());
    // The comma drops the result of Fail and returns -1. A meter failure at this stage comes
    // before any change to the database or g_table.
    if (sub) return Fail(err, fn, 4808, sub.release(), KTXT_T("Unable to set meter task name!")), -1;
    kmet_MeterInfoSet(meter, 0.0, 90.0, sub.slot());
    if (sub) return Fail(err, fn, 4811, sub.release(), KTXT_T("Unable to set meter parameters!")), -1;
    kmet_MeterInfoPrint(meter, 0.0, sub.slot());
    if (sub) return Fail(err, fn, 4814, sub.release(), KTXT_T("Unable to set meter parameters!")), -1;
  }
  kerr_MessageLog(-1, KTXT_T("Building new list of PE GCS Codes."));
  Kcfg_DeviceClass *deviceClass = kcfg_GetClass(kCategory);
  if (!deviceClass) {
    Fail(err, fn, 4829, nullptr,
         KTXT_T("Cannot configure PE GCS Codes.\n\t\tUnable to find configuration database class GCS Codes.\n\t\t"
                "Do you have all of the required PDF files installed?\n\t\tAborting."));
    return -1;
  }
  List directories, databases;
  int32_t currentDirectory = 0, currentDatabase = 0;
  {
    Slot sub;
    directories.list = kcfg_GetDatabaseDirectories(deviceClass, &currentDirectory, sub.slot());
    if (sub) ReportAndPrint(fn, 4832, 0, sub.release(), KTXT_T("kcfg_GetDatabaseDirectories failed"));
    databases.list = kcfg_GetDatabases(deviceClass, &currentDatabase, sub.slot());
    if (sub) ReportAndPrint(fn, 4835, 0, sub.release(), KTXT_T("kcfg_GetDatabases failed"));
  }
  // Without both lists there is no level to choose: the entries are then created at whatever level
  // is current, and the saving and restoring at the end are skipped too.
  const bool levels = directories.Count() > 0 && databases.Count() > 0;
  if (levels) {
    Slot sub;
    kcfg_SetDatabaseLevel(deviceClass, directories.At(0), databases.At(0), sub.slot());
    if (sub) ReportAndPrint(fn, 4841, 0, sub.release(), KTXT_T("kcfg_SetDatabaseLevel failed"));
  }

  // Held over the whole fill, because the new table becomes visible before its rows have their
  // values; a lookup on another thread has to wait.
  Section section;
  int32_t count = 0;
  const Kawp_Word array = kawp_PE_pe_predefined_geogcs(reinterpret_cast<Kawp_Word>(&count));
  const auto *entries = reinterpret_cast<const kprj_pe_internal::EngineEntry *>(array);
  if (!array) count = 0;
  // Percent per entry, guarded against division by zero: 400 entries give 0.25 each.
  const double step = count > 0 ? 100.0 / count : 0.0;
  // The database is written even without memory for the table: table is then null and the old
  // g_table is kept.
  auto *table = new (std::nothrow) std::vector<Row>();
  if (table) {
    try {
      table->resize(static_cast<size_t>(count));
    } catch (...) {
      delete table;
      table = nullptr;
    }
  }
  if (table) {
    // The old table (if any) stays reachable by nobody else: lookups read
    // it only inside this section.
    delete g_table;
    g_table = table;
  }
  double progress = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    Row row;
    row.gcs = entries[i].code;
    // The engine object is made just to ask its datum, prime meridian and unit for their codes.
    // The three parts are not deleted separately. If no object can be made, the columns stay 0 and
    // the row is still stored.
    if (const Kawp_Word system = kawp_PE_pe_factory_geogcs(entries[i].code)) {
      row.datum = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_datum(system)));
      row.primem = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(system)));
      row.unit = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_unit(system)));
      kawp_PE_pe_geogcs_del(system);
    }
    if (table) (*table)[static_cast<size_t>(i)] = row;
    Ktxt_TChar name[32];
    ktxt_Text_sprintf(name, KTXT_T("%d"), row.gcs);
    Slot sub;
    // The entry has to exist before its fields can be set, so the four SET changes follow only a
    // successful CREATE. On failure the row in memory is unaffected.
    kcfg_InstallChangeImmediate(deviceClass, KCFG_CHANGE_CREATE, 1, kCategory, name, 0, nullptr, sub.slot());
    if (sub) {
      ReportAndPrint(fn, 4888, 0, sub.release(), KTXT_T("Unable to write code KTXT_LCHAR('%s') to database"), name);
    } else {
      const struct {
        const Ktxt_TChar *field;
        int32_t value;
        int32_t number;
      } fields[] = {{KTXT_T("gcscode"), row.gcs, 4899},
                    {KTXT_T("datumcode"), row.datum, 4905},
                    {KTXT_T("primemcode"), row.primem, 4911},
                    {KTXT_T("unitcode"), row.unit, 4917}};
      for (const auto &f : fields) {
        const double value = f.value;
        kcfg_InstallChangeImmediate(deviceClass, KCFG_CHANGE_SET, 1, name, f.field, 0, &value, sub.slot());
        if (sub) ReportAndPrint(fn, f.number, 0, sub.release(), KTXT_T("kcfg_ModifyImmediate failed"));
      }
    }
    progress += step;
    if (meter) {
      kmet_MeterInfoPrint(meter, progress, sub.slot());
      if (sub) {
        kawp_PE_pe_table_del(array);
        Fail(err, fn, 4922, sub.release(), KTXT_T("Unable to set meter parameters!"));
        return -1;
      }
    }
  }
  if (array) kawp_PE_pe_table_del(array);
  // Saving needs neither g_table nor the engine's array, so the section is given up first. When
  // kprj_PEGCSTableLoad is the caller, its own Section still lasts until that function returns.
  section.Leave();

  if (levels) {
    // The configuration layer writes a temporary file and renames it into
    // place: a failed write leaves the old file as it was.
    Slot sub;
    const TString database = DatabaseName(databases.At(0));
    kcfg_WriteCategory(kCategory, nullptr, directories.At(0), database.empty() ? nullptr : database.c_str(),
                       sub.slot());
    if (sub) ReportAndPrint(fn, 4936, 0, sub.release(), KTXT_T("kcfg_WriteCategory failed"));
    // The remembered positions are checked against the lists before use; if one is out of range,
    // the level stays at the first pair.
    if (currentDirectory >= 0 && currentDirectory < directories.Count() && currentDatabase >= 0 &&
        currentDatabase < databases.Count()) {
      kcfg_SetDatabaseLevel(deviceClass, directories.At(currentDirectory), databases.At(currentDatabase), sub.slot());
      if (sub) ReportAndPrint(fn, 4940, 0, sub.release(), KTXT_T("kcfg_SetDatabaseLevel failed"));
    }
  }
  if (meter) {
    Slot sub;
    kmet_MeterInfoPrint(meter, 100.0, sub.slot());
    if (sub) Fail(err, fn, 4945, sub.release(), KTXT_T("Unable to set meter parameters!"));
  }
  return err && *err ? -1 : 0;
}

// Returns the code of the first row, in table order, with this datum and prime meridian; a unit of
// 0 matches any unit. The result 0 means no match or no table.
int32_t kprj_GCSCodeFromComponents(int32_t unit, int32_t datum, int32_t primem) {
  Section section;
  // Loads under the section already held, so the table cannot be replaced between this test and
  // the loop.
  if (!g_table) kprj_PEGCSTableLoad(nullptr);
  if (!g_table) return 0;
  int32_t remembered = 0;
  for (const Row &row : *g_table) {
    if (row.datum != datum || row.primem != primem || (unit != 0 && row.unit != unit)) continue;
    // The two catch-all systems answer only when nothing else matches.
    if (row.gcs == 104000 || row.gcs == 104135) {
      // If 104000 matches first and 4326 matches later, 104000 is kept here and 4326 is returned;
      // with no other match 104000 comes back after the loop. If both catch-all codes match, the
      // later row counts.
      remembered = row.gcs;
      continue;
    }
    return row.gcs;
  }
  return remembered;
}

// ---- dump ----------------------------------------------------------------------------

void kprj_pe_DumpPETables(void) {
  Slot sub;
  _kfio_FdRec *file = kfio_Open(KTXT_T("kprj_pe_DumpPETablesOutput.txt"), KTXT_T("w"), sub.slot());
  if (!file) return;
  sub.Print();
  kfio_Fprintf(file, KTXT_T("ESRI SDE PE Predefined Objects\n"));
  // The time written is that of this call. The text from asctime_r ends with its own newline,
  // which is why the formats below add none.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64] = {};
  asctime_r(&local, stamp);
#if KPRJ_TEXT_WIDE
  Ktxt_TChar wide[64] = {};
  if (!ktxt_Text_Ascii2Unicode(wide, stamp, 64)) {
    Fail(sub.slot(), KTXT_T("kprj_pe_DumpPETables"), 317, nullptr, KTXT_T("ktxt_Text_Ascii2Unicode failed"));
    sub.Print();
    kprj_report::CloseQuietly(file);
    return;
  }
  kfio_Fprintf(file, KTXT_T("Compilation Date:  %s"), wide);
#else
  kfio_Fprintf(file, KTXT_T("Compilation Date:  %s"), stamp);
#endif
  kfio_Fprintf(file, KTXT_T("-------------------------------------------\n\n"));

  // The four functions work as a set: table lists the codes, factory makes an object from a code,
  // text writes its definition and remove frees it. Their handles are plain words, so the compiler
  // cannot notice functions of different kinds mixed in one row.
  struct SectionKind {
    const Ktxt_TChar *heading;
    Kawp_Word (*table)(Kawp_Word);
    Kawp_Word (*factory)(Kawp_Word);
    void (*text)(Kawp_Word, Ktxt_TChar *);
    void (*remove)(Kawp_Word);
  };
  const SectionKind kinds[] = {
      {KTXT_T("\nESRI SDE PE Predefined Angular Units (%5d items found)\n"), &kawp_PE_pe_predefined_angular_unit,
       &kawp_PE_pe_factory_unit, &kawp_PE_pe_unit_to_string, &kawp_PE_pe_unit_del},
      {KTXT_T("\nESRI SDE PE Predefined Datums (%5d items found)\n"), &kawp_PE_pe_predefined_datum,
       &kawp_PE_pe_factory_datum, &kawp_PE_pe_datum_to_string, &kawp_PE_pe_datum_del},
      {KTXT_T("\nESRI SDE PE Predefined Geographic Coordinate Systems (%5d items found)\n"),
       &kawp_PE_pe_predefined_geogcs, &kawp_PE_pe_factory_geogcs, &kawp_PE_pe_geogcs_to_string, &kawp_PE_pe_geogcs_del},
      {KTXT_T("\nESRI SDE PE Predefined Geographic Transformations (%5d items found)\n"),
       &kawp_PE_pe_predefined_geogtran, &kawp_PE_pe_factory_geogtran, &kawp_PE_pe_geogtran_to_string,
       &kawp_PE_pe_geogtran_del},
      {KTXT_T("\nESRI SDE PE Predefined Linear Units (%5d items found)\n"), &kawp_PE_pe_predefined_linear_unit,
       &kawp_PE_pe_factory_unit, &kawp_PE_pe_unit_to_string, &kawp_PE_pe_unit_del},
      {KTXT_T("\nESRI SDE PE Predefined Geographic (Datum) Transformation Methods (%5d items found)\n"),
       &kawp_PE_pe_predefined_method, &kawp_PE_pe_factory_method, &kawp_PE_pe_method_to_string, &kawp_PE_pe_method_del},
      {KTXT_T("\nESRI SDE PE Predefined Parameters (%5d items found)\n"), &kawp_PE_pe_predefined_parameter,
       &kawp_PE_pe_factory_parameter, &kawp_PE_pe_parameter_to_string, &kawp_PE_pe_parameter_del},
      {KTXT_T("\nESRI SDE PE Predefined Prime Meridians (%5d items found)\n"), &kawp_PE_pe_predefined_primem,
       &kawp_PE_pe_factory_primem, &kawp_PE_pe_primem_to_string, &kawp_PE_pe_primem_del},
      {KTXT_T("\nESRI SDE PE Predefined Projected Coordinate Systems (%5d items found)\n"),
       &kawp_PE_pe_predefined_projcs, &kawp_PE_pe_factory_projcs, &kawp_PE_pe_projcs_to_string, &kawp_PE_pe_projcs_del},
      {KTXT_T("\nESRI SDE PE Predefined Projections (%5d items found)\n"), &kawp_PE_pe_predefined_projection,
       &kawp_PE_pe_factory_projection, &kawp_PE_pe_projection_to_string, &kawp_PE_pe_projection_del},
      {KTXT_T("\nESRI SDE PE Predefined Spheroids (%5d items found)\n"), &kawp_PE_pe_predefined_spheroid,
       &kawp_PE_pe_factory_spheroid, &kawp_PE_pe_spheroid_to_string, &kawp_PE_pe_spheroid_del},
  };
  for (const SectionKind &kind : kinds) {
    int32_t count = 0;
    const Kawp_Word array = kind.table(reinterpret_cast<Kawp_Word>(&count));
    if (!array) count = 0;
    Ktxt_TChar heading[256] = {};
    ktxt_Text_sprintf(heading, kind.heading, count);
    kfio_Fprintf(file, KTXT_T("%s"), heading);
    // The dash line is as long as the heading between its two newlines.
    const size_t length = ktxt_Text_strlen(heading);
    // A heading "\nABC\n" has length 5 and gets 3 dashes. The test keeps a shorter text from
    // wrapping the unsigned subtraction.
    const TString dashes(length >= 2 ? length - 2 : 0, static_cast<Ktxt_TChar>('-'));
    kfio_Fprintf(file, KTXT_T("%s\n"), dashes.c_str());
    const auto *entries = reinterpret_cast<const kprj_pe_internal::EngineEntry *>(array);
    for (int32_t i = 0; i < count; ++i) {
      // One byte longer than the engine's name field and zeroed, so a name that fills the field
      // still ends.
      char name[sizeof entries[i].name + 1] = {};
      std::memcpy(name, entries[i].name, sizeof entries[i].name);
      const TString entryName = kprj_pe_internal::Widen(name);
      kfio_Fprintf(file, KTXT_T("Name = \"%s\", Code = %6d\n"), entryName.c_str(), entries[i].code);
      const Kawp_Word object = kind.factory(entries[i].code);
      // A code the factory cannot turn into an object stays in the list with NULL as its string,
      // and there is nothing to remove.
      if (!object) {
        kfio_Fprintf(file, KTXT_T("     String = \"%s\"\n\n"), KTXT_T("NULL"));
        continue;
      }
      // The text function is passed no size, so this buffer has to hold the longest definition of
      // the kind.
      std::vector<Ktxt_TChar> text(3072, 0);
      kind.text(object, text.data());
      kfio_Fprintf(file, KTXT_T("     String = \"%s\"\n\n"), text.data());
      kind.remove(object);
    }
    if (array) kawp_PE_pe_table_del(array);
  }
  kfio_Close(file, sub.slot());
  sub.Print();
}

}  // extern "C"
