// Descriptor tables and columns over any table format: create, open, close
// and destroy tables (and the container-file front ends), row counts,
// listing, creating, opening, renaming and removing columns, time stamps.
#include "kdsc_table.h"
#include "kdsc_hfa.h"
#include "kdsc_hfa_internal.h"
#include "kdsc_table_internal.h"

#include "ktxt.h"

#include <algorithm>
#include <cstring>

namespace kdsc_table {

namespace {

// Indexed by column type number: 0 integer, 1 real, 2 complex, 3 string. Formats list their types
// in an order of their own, so a type is matched with a format by these names, not by number. The
// order must agree with the two conversion tables further down.
const T *const kTypeNames[4] = {KTXT_T("integer"), KTXT_T("real"), KTXT_T("complex"), KTXT_T("string")};

// The library and prefix of the built-in container format.
const T *const kOwnLibrary = KTXT_T("BasaltU.dll");
const T *const kHfaPrefix = KTXT_T("kdsc_HFA");

}  // namespace

// Pixel types 0 to 6 and 8 become integer, 7, 9 and 10 real, 11 and 12 complex, 13 string; a
// number out of range gives -1. kmsc_AddressOf_Kdsc_BdToColConvertTbl is stricter: pixel type 7
// gives -1 there and 1 here.
int ValueColumnType(int pixelType) {
  static const int kTypes[KGDA_NUM_PIXEL_TYPES] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 2, 2, 3};
  return pixelType >= 0 && pixelType < KGDA_NUM_PIXEL_TYPES ? kTypes[pixelType] : -1;
}

// Settles the report gathered during a call. With a caller's pointer the chain is handed over,
// null included, so a successful call clears that pointer. Without one the report is printed or
// dropped here. As this runs at the end of the function's scope, the caller's pointer is written
// only after objects declared later than the Slot are gone.
Slot::~Slot() {
  if (err_) {
    *err_ = chain_;
    return;
  }
  if (print_) PrintAndFree(&chain_);
  else kerr_DeleteErrorReportEx(&chain_);
}

// Wraps cause in a new report, which then owns it; if no report could be made, cause is freed here
// instead. The earlier chain is deleted, so a second call replaces the first report rather than
// adding to it. The result is always false, which lets bool functions return it directly.
bool Slot::Put(int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *format, va_list args) {
  Kerr_ErrorReport *report = kerr_CreateErrorReportV(function_, number, severity, cause, format, args);
  if (!report) kerr_DeleteErrorReportEx(&cause);
  kerr_DeleteErrorReportEx(&chain_);
  chain_ = report;
  return false;
}

// Puts a report of severity 2. Functions that return a pointer or a number use the call in a comma
// expression, so that filing the report and leaving stay one statement.
bool Slot::Fail(int32_t number, Kerr_ErrorReport *cause, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Put(number, 2, cause, format, args);
  va_end(args);
  return false;
}

// Differs from Fail in that the caller picks the severity. Severity 1 is used for remarks on a
// call that otherwise did its work, such as columns left out of an adjustment.
bool Slot::Leave(int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Put(number, severity, cause, format, args);
  va_end(args);
  return false;
}

// For clean-up paths: a failed close is printed under the caller's function name and number and
// goes no further, so it cannot replace the report the caller is about to return. A null column
// does no harm, since kdsc_ColumnClose returns at once on it.
void CloseQuietly(Kdsc_DescriptorColumn *column, const T *function, int32_t number) {
  Sub sub;
  kdsc_ColumnClose(column, sub.slot());
  if (sub) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kdsc_ColumnClose failed"));
}

// Treats a failed deletion as CloseQuietly treats a failed close: it is printed and kept out of
// the caller's report.
void DeleteQuietly(Kgda_BaseData *data, const T *function, int32_t number) {
  Sub sub;
  kgda_BaseDataDelete(data, sub.slot());
  if (sub) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kgda_BaseDataDelete failed"));
}

// Makes a count by 1 array that the caller owns and must delete, for instance through
// DeleteQuietly. On failure the result is null and the report is already in out under number, so
// the caller has only to leave.
Kgda_BaseData *NewColumnArray(int count, int pixelType, Slot &out, int32_t number) {
  Sub sub;
  Kgda_BaseData *data =
      kgda_BaseDataCreate(count, 1, static_cast<Kgda_PixelType>(pixelType), KGDA_TABLE_OBJECT, nullptr, sub.slot());
  if (!data) out.Fail(number, sub.release(), KTXT_T("kgda_TableCreate failed"));
  return data;
}

namespace {

// The number of a column type name (exact comparison), or -1.
int TypeFromName(const T *name) {
  // A null entry in a format's type list counts as an unknown type.
  if (!name) return -1;
  for (int i = 0; i < 4; ++i)
    if (ktxt_Text_strcmp(name, kTypeNames[i]) == 0) return i;
  return -1;
}

// The zeroing is needed by the clean-up: kdsc_TableClose and kdsc_ColumnClose also run on
// half-built records and tell by null fields what there is to close. Without it they would act on
// stray pointers.
void *ZeroBlock(size_t bytes) {
  void *p = kmsc_HeapMalloc(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

// Deletes a bin function on a clean-up path.
void DeleteBinQuietly(Kdsc_BinFunction *bf, const T *function, int32_t number) {
  // The bin function may not have been attached yet when a half-built table is closed.
  if (!bf) return;
  Sub sub;
  kdsc_BinFunctionDelete(bf, sub.slot());
  if (sub) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete failed"));
}

// Deletes a name list on a clean-up path.
void DeleteListQuietly(_kstr_StringList *list, const T *function, int32_t number) {
  Sub sub;
  kstr_StringListDelete(list, sub.slot());
  if (sub) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kstr_StringListDelete failed"));
}

// The report numbers of one table-making function.
struct MakeNumbers {
  // Filled by position in kCreateNumbers and kOpenNumbers, so a field moved or added here must
  // move there too. For example, copy is the seventh field: 740 when creating, 1077 when opening.
  int32_t options, noName, noMemory, noNameMemory, methodsFailed, nullMethods;
  int32_t copy, fewerRows, narrow, direct, close;
};

// A table record being made: closed again unless released.
class TableUnderway {
 public:
  explicit TableUnderway(const T *function, int32_t closeNumber) : function_(function), number_(closeNumber) {}
  // A copy would hold the same record and close it a second time.
  TableUnderway(const TableUnderway &) = delete;
  TableUnderway &operator=(const TableUnderway &) = delete;
  // Runs on every early return before release. The record may still lack methods, a handle or a
  // bin function; the closing code tests for each of these.
  ~TableUnderway() {
    if (!table_) return;
    Sub sub;
    kdsc_TableClose(table_, sub.slot());
    if (sub) ReportAndPrint(function_, number_, 0, sub.release(), KTXT_T("kdsc_TableClose failed"));
  }
  // Returns a reference, so that BeginTable can store the new record through it.
  Kdsc_DescriptorTable *&get() { return table_; }
  Kdsc_DescriptorTable *release() {
    Kdsc_DescriptorTable *t = table_;
    table_ = nullptr;
    return t;
  }

 private:
  const T *function_;
  int32_t number_;
  Kdsc_DescriptorTable *table_ = nullptr;
};

// Steps shared by creating and opening: the options warning, the name, the
// record and the method set. False with a report in out.
bool BeginTable(Slot &out, const MakeNumbers &n, void *formatArgs, const T *library, const T *prefix, int flag,
                const T *tableName, int rowCount, void *options, TableUnderway &made) {
  // Options are not acted on. The warning is only printed, and the table is still made.
  if (options) ReportAndPrint(out.function(), n.options, 0, nullptr, KTXT_T("Warning:  Non-null options list ignored"));
  if (!tableName || !*tableName) return out.Fail(n.noName, nullptr, KTXT_T("NULL table name"));
  auto *t = static_cast<Kdsc_DescriptorTable *>(ZeroBlock(sizeof(Kdsc_DescriptorTable)));
  if (!t) return out.Fail(n.noMemory, nullptr, KTXT_T("No memory"));
  // Handed over before anything else can fail, so that each later return of false frees the record
  // through the destructor of made.
  made.get() = t;
  t->rowCount = rowCount;
  if (!(t->name = kstr_Duplicate(tableName))) return out.Fail(n.noNameMemory, nullptr, KTXT_T("No memory"));
  Sub sub;
  t->methods = kdsc_TableMethodsOpen(library, prefix, flag, sub.slot());
  // A report counts as failure even if methods came back with it. A null result without a report
  // is caught by the next test under its own number.
  if (sub) return out.Fail(n.methodsFailed, sub.release(), KTXT_T("kdsc_TableMethodsOpen failed"));
  if (!t->methods) return out.Fail(n.nullMethods, nullptr, KTXT_T("Null methods"));
  t->formatArgs = formatArgs;
  t->handle = nullptr;
  return true;
}

// The table's own bin function: a copy of the given one narrowed to the
// row count (with a printed warning), or a Direct one of one bin per row.
bool AttachBinFunction(Slot &out, const MakeNumbers &n, Kdsc_DescriptorTable *t, Kdsc_BinFunction *given) {
  Sub sub;
  // The table always gets a bin function of its own, and a given one stays with the caller. With
  // none given, a table of 100 rows gets 100 bins counted from 0.0.
  if (!given) {
    t->binFunction = kdsc_BinFunctionCreateDirect(0.0, t->rowCount, sub.slot());
    if (!t->binFunction) return out.Fail(n.direct, sub.release(), KTXT_T("kdsc_BinFunctionCreateDirect failed"));
    return true;
  }
  t->binFunction = kdsc_BinFunctionCopy(given, nullptr, sub.slot());
  if (!t->binFunction) return out.Fail(n.copy, sub.release(), KTXT_T("kdsc_BinFunctionCopy failed"));
  const int bins = kdsc_BinFunctionBinCount(t->binFunction);
  // Bins may not outnumber rows: 256 bins on a table of 100 rows are cut to the first 100. Fewer
  // bins than rows are accepted as they are.
  if (t->rowCount < bins) {
    Kerr_ErrorReport *warning = kerr_CreateErrorReport(
        out.function(), n.fewerRows, 1, nullptr,
        KTXT_T("Number of rows in table (%d) is less than number of bins in bin function (%d)\nBin function adjusted"),
        t->rowCount, bins);
    // Printed rather than put into out, because a report there would make kdsc_TableCreate give up
    // a table that is usable.
    if (warning) kerr_PrintErrorReportNoZML(warning, KERR_REPORT_ALL, nullptr);
    kerr_DeleteErrorReportEx(&warning);
    kdsc_BinFunctionBinCountModify(t->binFunction, 0, t->rowCount, sub.slot());
    if (sub)
      ReportAndPrint(out.function(), n.narrow, 0, sub.release(), KTXT_T("kdsc_BinFunctionBinCountModify failed"));
  }
  return true;
}

const MakeNumbers kCreateNumbers{700, 706, 712, 720, 725, 727, 740, 748, 754, 764, 787};
const MakeNumbers kOpenNumbers{1024, 1030, 1036, 1044, 1049, 1051, 1077, 1086, 1092, 1104, 1116};

}  // namespace

}  // namespace kdsc_table

using namespace kdsc_table;

extern "C" {

// Indexed by column type number in the order of kTypeNames, so that each column type has exactly
// one pixel type in memory.
BASALT_API const int *kmsc_AddressOf_Kdsc_ColToBdConvertTbl(void) {
  static const int kTable[4] = {KGDA_TYPE_S32, KGDA_TYPE_F64, KGDA_TYPE_C128, KGDA_TYPE_STRING};
  return kTable;
}

// Only four pixel types have an exact column type: 8 is integer, 10 real, 12 complex and 13
// string. The others give -1. Callers index the table themselves and must keep the index below
// KGDA_NUM_PIXEL_TYPES.
BASALT_API const int *kmsc_AddressOf_Kdsc_BdToColConvertTbl(void) {
  static const int kTable[KGDA_NUM_PIXEL_TYPES] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 1, -1, 2, 3};
  return kTable;
}

// ---- Tables ---------------------------------------------------------------

BASALT_API Kdsc_DescriptorTable *kdsc_TableCreateWithMethods(void *formatArgs, const T *library, const T *prefix,
                                                             int flag, const T *tableName, int rowCount,
                                                             Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err,
                                                             void *options) {
  Slot out(err, KTXT_T("kdsc_TableCreateWithMethods"));
  const MakeNumbers &n = kCreateNumbers;
  // Declared after out, so on an early return the half-made table is closed first and the report
  // is delivered after that. The close prints its own failure and does not disturb the report.
  TableUnderway made(out.function(), n.close);
  if (!BeginTable(out, n, formatArgs, library, prefix, flag, tableName, rowCount, options, made)) return nullptr;
  Kdsc_DescriptorTable *t = made.get();
  // Done before the format is asked to create anything, so a bin function that cannot be copied
  // leaves no table behind in the format's storage.
  if (!AttachBinFunction(out, n, t, binFunction)) return nullptr;
  if (!t->methods->TableCreate)
    return out.Fail(770, nullptr, KTXT_T("%s table format does not support table creation"), t->methods->name), nullptr;
  if (kdsc_TableMethodsCallTableCreate(t->methods, formatArgs, t->name, rowCount, &t->handle) < 0) {
    // Drops whatever the failed call left here, so that closing the record does not pass it to the
    // format's TableClose.
    t->handle = nullptr;
    return out.Fail(776, nullptr, KTXT_T("TableCreate failed")), nullptr;
  }
  // From here the caller owns the table and must end it with kdsc_TableClose.
  return made.release();
}

BASALT_API Kdsc_DescriptorTable *kdsc_TableOpenWithMethods(void *formatArgs, const T *library, const T *prefix,
                                                           int flag, const T *tableName, Kdsc_BinFunction *binFunction,
                                                           Kerr_ErrorReport **err, void *options) {
  Slot out(err, KTXT_T("kdsc_TableOpenWithMethods"));
  const MakeNumbers &n = kOpenNumbers;
  TableUnderway made(out.function(), n.close);
  // The row count is not known yet; the record starts with 0 until the format has answered.
  if (!BeginTable(out, n, formatArgs, library, prefix, flag, tableName, 0, options, made)) return nullptr;
  Kdsc_DescriptorTable *t = made.get();
  int rowCount = 0;
  if (kdsc_TableMethodsCallTableOpen(t->methods, formatArgs, t->name, &rowCount, &t->handle) < 0) {
    t->handle = nullptr;
    return out.Fail(1061, nullptr, KTXT_T("TableOpen failed")), nullptr;
  }
  // The call succeeded but gave no handle. The report stays empty, which is how callers tell a
  // missing table from a failed open. The record itself is still freed by made.
  if (!t->handle) return nullptr;  // no such table: no report
  // Must come before AttachBinFunction, which sizes a Direct function and narrows a copy by this
  // count. With the count still at 0, a given bin function would be cut down to no bins.
  t->rowCount = rowCount;
  if (!AttachBinFunction(out, n, t, binFunction)) return nullptr;
  return made.release();
}

BASALT_API void kdsc_TableDestroyWithMethods(void *formatArgs, const T *library, const T *prefix, int flag,
                                             const T *tableName) {
  // There is no error parameter, so a failure can only be printed when the Slot goes out of scope.
  Slot out(nullptr, KTXT_T("kdsc_TableDestroyWithMethods"), true);
  if (!tableName || !*tableName) return (void)out.Fail(2074, nullptr, KTXT_T("NULL table name"));
  Sub sub;
  Kdsc_TableMethods *m = kdsc_TableMethodsOpen(library, prefix, flag, sub.slot());
  if (sub) return (void)out.Fail(2078, sub.release(), KTXT_T("kdsc_TableMethodsOpen failed"));
  if (!m) return (void)out.Fail(2080, nullptr, KTXT_T("Null methods"));
  if (!m->TableDestroy)
    return (void)out.Fail(2085, nullptr, KTXT_T("%s table format does not support table destruction"), m->name);
  if (kdsc_TableMethodsCallTableDestroy(m, formatArgs, tableName) < 0)
    out.Fail(2089, nullptr, KTXT_T("TableDestroy failed"));
}

BASALT_API void kdsc_TableClose(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableClose"), true);
  if (!table) return;
  // The format is called only with a handle from a successful create or open. A failure is
  // recorded but does not stop the freeing below, so the table pointer is dead after this call
  // whatever err says.
  if (table->methods && table->methods->TableClose && table->handle &&
      kdsc_TableMethodsCallTableClose(table->methods, table->handle) < 0)
    out.Fail(2014, nullptr, KTXT_T("TableClose failed"));
  kmsc_HeapFree(table->name);
  DeleteBinQuietly(table->binFunction, out.function(), 2023);
  kmsc_HeapFree(table);
}

BASALT_API Kdsc_DescriptorTable *kdsc_TableCreate(Khfa_File *file, const T *nodePath, const T *name, int placement,
                                                  int rowCount, Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableCreate"));
  if (!file) return out.Fail(891, nullptr, KTXT_T("File pointer is NULL")), nullptr;
  // The name becomes the table node's name: it cannot be empty.
  if (!name || !*name) return out.Fail(893, nullptr, KTXT_T("NULL table name")), nullptr;
  Sub sub;
  // This path, not name, is the table name that the format sees. It is owned here and serves the
  // bin function, the messages and the removal as well, so it is freed last.
  T *path = kdsc_HFATableArgsSet(file, nodePath, name, placement, 0, sub.slot());
  if (!path) return out.Fail(900, sub.release(), KTXT_T("kdsc_HFATableArgsSet failed")), nullptr;
  Kdsc_DescriptorTable *t =
      kdsc_TableCreateWithMethods(file, kOwnLibrary, kHfaPrefix, 0, path, rowCount, binFunction, sub.slot(), nullptr);
  // There are two ways to end up without a table, a report or a null result without one, and each
  // gets its own number.
  if (sub) {
    out.Fail(911, sub.release(), KTXT_T("kdsc_TableCreateWithMethods failed"));
  } else if (!t) {
    out.Fail(915, nullptr, KTXT_T("Table %s does not exist"), path);
  } else {
    t->file = file;
    // Stores the table's own copy, already narrowed to the row count, and not the caller's
    // function. kdsc_TableOpen reads the stored one back by path.
    kdsc_HFABinFunctionWrite(file, path, t->binFunction, sub.slot());
    if (sub) out.Fail(921, sub.release(), KTXT_T("kdsc_HFABinFunctionWrite failed"));
  }
  // A placement the format never took must not move a later table.
  kdsc_hfa::ClearPendingPlacement();
  // A table whose bin function could not be stored is given up: its removal from the file is asked
  // for by path, then the record is closed and null is returned with the first report.
  if (out.failed() && t) {
    kdsc_TableRemove(file, path, sub.slot());
    if (sub) ReportAndPrint(out.function(), 935, 0, sub.release(), KTXT_T("kdsc_TableRemove failed"));
    Sub closing;
    kdsc_TableClose(t, closing.slot());
    t = nullptr;
  }
  kmsc_HeapFree(path);
  return t;
}

BASALT_API Kdsc_DescriptorTable *kdsc_TableOpen(Khfa_File *file, const T *nodePath, const T *name, int seekMethod,
                                                Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableOpen"));
  if (!file) return out.Fail(1219, nullptr, KTXT_T("File pointer is NULL")), nullptr;
  Sub sub;
  T *path = kdsc_HFATableArgsSet(file, nodePath, name, -1, seekMethod, sub.slot());
  if (!path) return out.Fail(1228, sub.release(), KTXT_T("kdsc_HFATableArgsSet failed")), nullptr;
  Kdsc_BinFunction *stored = nullptr;
  Kdsc_DescriptorTable *t = nullptr;
  // Read before the table is opened, because kdsc_TableOpenWithMethods takes it as an argument. If
  // stored stays null, the table gets a Direct function with one bin per row.
  kdsc_HFABinFunctionRead(file, path, &stored, sub.slot());
  if (sub) {
    out.Fail(1232, sub.release(), KTXT_T("kdsc_HFATableArgsSet failed"));
  } else {
    t = kdsc_TableOpenWithMethods(file, kOwnLibrary, kHfaPrefix, 0, path, stored, sub.slot(), nullptr);
    // No table and no report means that the table does not exist. This is passed on as null with
    // an empty report, unlike kdsc_ColumnOpen, which turns absence into a failure.
    if (sub) out.Fail(1242, sub.release(), KTXT_T("kdsc_TableOpenWithMethods failed"));
    if (t) t->file = file;
  }
  kmsc_HeapFree(path);
  // The table works with its own copy, so the one read from the file is finished with whether or
  // not the open succeeded.
  DeleteBinQuietly(stored, out.function(), 1254);
  return t;
}

BASALT_API void kdsc_TableRemove(Khfa_File *file, const T *tablePath, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableRemove"));
  if (!file) return (void)out.Fail(2141, nullptr, KTXT_T("File pointer is NULL"));
  // The call has no error parameter and prints its failures itself, so err carries only the file
  // check above.
  kdsc_TableDestroyWithMethods(file, kOwnLibrary, kHfaPrefix, 0, tablePath);
}

BASALT_API void kdsc_TableRowCountGet(Kdsc_DescriptorTable *table, int *count, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableRowCountGet"));
  // Tested before the table, so that the count can be set to 0 ahead of the failures that follow.
  if (!count) return (void)out.Fail(1303, nullptr, KTXT_T("Count pointer is NULL"));
  *count = 0;
  if (!table) return (void)out.Fail(1308, nullptr, KTXT_T("Table pointer is NULL"));
  // Starting from the cached count makes that the answer if the format succeeds without setting a
  // value. The cached count itself is not refreshed here.
  int value = table->rowCount;
  if (kdsc_TableMethodsCallTableRowCountGet(table->methods, table->handle, &value) < 0)
    return (void)out.Fail(1315, nullptr, KTXT_T("TableRowCountGet failed"));
  *count = value;
}

BASALT_API void kdsc_TableRowCountSet(Kdsc_DescriptorTable *table, int count, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableRowCountSet"));
  if (!table) return (void)out.Fail(1789, nullptr, KTXT_T("Table pointer is NULL"));
  if (!table->methods->TableRowCountSet)
    return (void)out.Fail(1794, nullptr, KTXT_T("%s table format does not support row count modification"),
                          table->methods->name);
  if (kdsc_TableMethodsCallTableRowCountSet(table->methods, table->handle, count) < 0)
    return (void)out.Fail(1799, nullptr, KTXT_T("TableRowCountSet failed"));
  // Follows the format's success, so a refused change leaves the record as it was. Columns already
  // open keep the row count they copied when opened and must be reopened to see the new one.
  table->rowCount = count;
  // Keeps bins from outnumbering rows: going from 256 rows to 100 cuts a function of 256 bins to
  // 100. Growing back to 256 rows does not restore them; the table then has 100 bins for 256 rows.
  if (table->binFunction && kdsc_BinFunctionBinCount(table->binFunction) > count) {
    Sub sub;
    kdsc_BinFunctionBinCountModify(table->binFunction, 0, count, sub.slot());
    if (sub) ReportAndPrint(out.function(), 1806, 0, sub.release(), KTXT_T("kdsc_BinFunctionBinCountModify failed"));
  }
}

BASALT_API _kstr_StringList *kdsc_TableListColumns(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableListColumns"));
  if (!table) return out.Fail(1855, nullptr, KTXT_T("Table pointer is NULL")), nullptr;
  int count = 0;
  T **names = nullptr;
  if (kdsc_TableMethodsCallColumnNamesGet(table->methods, table->handle, &count, &names) < 0)
    return out.Fail(1861, nullptr, KTXT_T("TableColumnNamesGet failed")), nullptr;
  // A negative count, or a count without an array, is taken as an empty list, so the loop below
  // cannot run over a missing array.
  if (count < 0 || (count > 0 && !names)) count = 0;
  Sub sub;
  _kstr_StringList *list = kstr_StringToStringListX(static_cast<uint32_t>(count), names, sub.slot());
  if (!list) out.Fail(1866, sub.release(), KTXT_T("kstr_StringToStringListX failed"));
  // The format hands over the array and each string in it, which must therefore come from the kmsc
  // heap. They are freed whether or not the list was made, so the list has to hold texts of its
  // own.
  if (names)
    for (int i = 0; i < count; ++i) kmsc_HeapFree(names[i]);
  kmsc_HeapFree(names);
  return list;
}

BASALT_API int kdsc_TableSupportsColumnType(Kdsc_DescriptorTable *table, int columnType) {
  if (!table || columnType < 0 || columnType > 3) return 0;
  // The format is asked by name, because its own type numbers may differ from these.
  return kdsc_TableMethodsSupportColumnType(table->methods, kTypeNames[columnType]);
}

BASALT_API double kdsc_TableModTimeGet(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableModTimeGet"));
  if (!table) return out.Fail(1927, nullptr, KTXT_T("Args")), 0.0;
  Sub sub;
  _kstr_StringList *names = kdsc_TableListColumns(table, sub.slot());
  if (!names) return out.Fail(1931, sub.release(), KTXT_T("kdsc_TableListColumns failed")), 0.0;
  double latest = 0.0;
  // Takes the newest of the column stamps: 500, 900 and 700 give 900, and a table without columns
  // gives 0.0. A column that cannot be opened is printed and passed over, so the result may rest
  // on the remaining ones.
  for (int32_t i = 0; i < names->count; ++i) {
    Kdsc_DescriptorColumn *column = kdsc_ColumnOpen(table, names->strings[i], sub.slot());
    if (!column) {
      ReportAndPrint(out.function(), 1940, 1, sub.release(), KTXT_T("Cannot open column %s for time stamp"),
                     names->strings[i]);
      continue;
    }
    // A failed query returns 0.0, which cannot raise latest, so it needs no branch of its own.
    const double time = kdsc_ColumnGetTimeStamp(column, sub.slot());
    if (sub) ReportAndPrint(out.function(), 1947, 0, sub.release(), KTXT_T("kdsc_ColumnGetTimeStamp failed"));
    latest = std::max(latest, time);
    CloseQuietly(column, out.function(), 1953);
  }
  DeleteListQuietly(names, out.function(), 1959);
  return latest;
}

// ---- Columns --------------------------------------------------------------

BASALT_API Kmsc_Boolean kdsc_ColumnExist(Kdsc_DescriptorTable *table, const T *name, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_ColumnExist"));
  Sub sub;
  // Presence is found by listing the columns, so each call costs a full listing. A null table is
  // reported from there.
  _kstr_StringList *names = kdsc_TableListColumns(table, sub.slot());
  // False with a report means that the answer is unknown, not that the column is absent. Callers
  // must look at the report first.
  if (!names) return out.Fail(6433, sub.release(), KTXT_T("kdsc_TableListColumns failed")), KMSC_FALSE;
  bool found = false;
  // The comparison is exact, so Red and red are two names. A null name matches nothing.
  for (int32_t i = 0; name && !found && i < names->count; ++i)
    found = names->strings[i] && ktxt_Text_strcmp(names->strings[i], name) == 0;
  DeleteListQuietly(names, out.function(), 6444);
  return found ? KMSC_TRUE : KMSC_FALSE;
}

BASALT_API Kdsc_DescriptorColumn *kdsc_ColumnOpenIfPresent(Kdsc_DescriptorTable *table, const T *name,
                                                           Kerr_ErrorReport **err, void *arguments) {
  const T *const fn = KTXT_T("kdsc_ColumnOpenIfPresent");
  Slot out(err, fn);
  if (arguments) {
    if (out.hasCallerSlot()) out.Leave(6229, 1, nullptr, KTXT_T("Non-null argument list ignored"));
    else ReportAndPrint(fn, 6229, 1, nullptr, KTXT_T("Non-null argument list ignored"));
  }
  if (!table || !name || !*name) return out.Fail(6236, nullptr, KTXT_T("Args")), nullptr;
  auto *c = static_cast<Kdsc_DescriptorColumn *>(ZeroBlock(sizeof(Kdsc_DescriptorColumn)));
  if (!c) return out.Fail(6242, nullptr, KTXT_T("No memory")), nullptr;
  c->rowCount = table->rowCount;
  c->dataType = -1;
  c->maxNumChars = 0;
  c->table = table;
  bool ok = false;
  if (!(c->name = kstr_Duplicate(name))) {
    out.Fail(6253, nullptr, KTXT_T("No memory"));
  } else {
    int typeIndex = 0;
    int maxNumChars = 0;
    Kdsc_TableMethods *m = table->methods;
    // There are three outcomes: a negative result is a failure, success with a handle is a column,
    // and success with a null handle means there is no such column. In the last case ok stays
    // false and nothing is filed, so null is returned without a failure report.
    if (kdsc_TableMethodsCallColumnOpen(m, table->handle, name, &typeIndex, &maxNumChars, &c->handle) < 0) {
      c->handle = nullptr;
      out.Fail(6260, nullptr, KTXT_T("ColumnOpen failed"));
    } else if (c->handle) {
      // The unsigned comparison rejects negative indexes too: -1 becomes the largest unsigned
      // value and fails like an index past the end.
      if (static_cast<unsigned>(typeIndex) >= static_cast<unsigned>(m->columnTypeCount)) {
        out.Fail(6270, nullptr, KTXT_T("Bad column type (%ld) returned from ColumnOpen"), static_cast<long>(typeIndex));
      } else {
        // The index counts in the format's own list. Going through the name turns it into the
        // library's number: if entry 0 of a format is real, the column gets type 1.
        c->dataType = TypeFromName(m->columnTypes[typeIndex]);
        Kdsc_HFAColumnElement element{c->name, c->dataType, maxNumChars, nullptr};
        Sub sub;
        if (kdsc_HFAColumnElementDesignCreate(&element, sub.slot()) != 0) {
          out.Fail(6281, sub.release(), KTXT_T("kdsc_HFAColumnElementDesignCreate failed"));
        } else {
          // The width is read back from the element, not taken from the format's answer. The
          // design set below it belongs to the column from then on, and kdsc_ColumnClose deletes
          // it.
          c->maxNumChars = element.maxNumChars;
          c->elementDesign = element.elementDesign;
          ok = true;
        }
      }
    }
  }
  // Failure and absence share one exit. The close gives an opened handle back to the format and
  // frees name, design and record.
  if (!ok || out.failed()) {
    CloseQuietly(c, fn, 6295);
    return nullptr;
  }
  return c;
}

BASALT_API Kdsc_DescriptorColumn *kdsc_ColumnOpen(Kdsc_DescriptorTable *table, const T *name, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_ColumnOpen"));
  Sub sub;
  Kdsc_DescriptorColumn *c = kdsc_ColumnOpenIfPresent(table, name, sub.slot(), nullptr);
  // The report must be tested first: only a null column without a report means absence, which
  // becomes a failure here.
  if (sub) return out.Fail(6377, sub.release(), KTXT_T("kdsc_ColumnOpenIfPresent failed")), nullptr;
  if (!c) return out.Fail(6381, nullptr, KTXT_T("Column %s does not exist"), name), nullptr;
  return c;
}

BASALT_API Kdsc_DescriptorColumn *kdsc_ColumnCreate(Kdsc_DescriptorTable *table, const T *name, int columnType,
                                                    int maxNumChars, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_ColumnCreate");
  Slot out(err, fn);
  if (!table || !name || !*name) return out.Fail(6034, nullptr, KTXT_T("Args")), nullptr;
  Kdsc_TableMethods *m = table->methods;
  if (!m->ColumnCreate)
    return out.Fail(6039, nullptr, KTXT_T("%s table format does not support column creation"), m->name), nullptr;
  Sub sub;
  const Kmsc_Boolean exists = kdsc_ColumnExist(table, name, sub.slot());
  if (sub) return out.Fail(6046, sub.release(), KTXT_T("kdsc_ColumnExist fail")), nullptr;
  if (exists)
    return out.Fail(6051, nullptr, KTXT_T("A column with name %s already exists in table %s"), name, table->name),
           nullptr;
  // The width counts only for strings. One given for another type is dropped, while a string
  // column needs at least 1.
  if (columnType != KDSC_COLUMN_STRING) maxNumChars = 0;
  else if (maxNumChars < 1) return out.Fail(6057, nullptr, KTXT_T("maxNumChars invalid for string type")), nullptr;
  auto *c = static_cast<Kdsc_DescriptorColumn *>(ZeroBlock(sizeof(Kdsc_DescriptorColumn)));
  if (!c) return out.Fail(6065, nullptr, KTXT_T("No memory")), nullptr;
  c->rowCount = table->rowCount;
  c->dataType = columnType;
  c->maxNumChars = maxNumChars;
  c->table = table;
  // The steps run in a lambda so that each can stop with a plain return and still reach the single
  // clean-up behind it. Whether they succeeded is judged by out alone.
  [&] {
    if (!(c->name = kstr_Duplicate(name))) return (void)out.Fail(6076, nullptr, KTXT_T("No memory"));
    // Must come before the first use of kTypeNames[columnType], which has just four entries.
    if (columnType < 0 || columnType > 3) return (void)out.Fail(6080, nullptr, KTXT_T("Invalid column type"));
    int typeIndex = -1;
    // Finds the format's own index for the type by name. If a format lists real and then integer,
    // columnType 0 becomes index 1. Null entries are passed over, and a type the format lacks
    // leaves -1.
    for (int i = 0; typeIndex < 0 && i < m->columnTypeCount; ++i)
      if (m->columnTypes[i] && ktxt_Text_strcmp(m->columnTypes[i], kTypeNames[columnType]) == 0) typeIndex = i;
    if (typeIndex < 0)
      return (void)out.Fail(6087, nullptr, KTXT_T("%s:  Invalid column type for %s table format"),
                            kTypeNames[columnType], m->name);
    Kdsc_HFAColumnElement element{c->name, columnType, maxNumChars, nullptr};
    if (kdsc_HFAColumnElementDesignCreate(&element, sub.slot()) != 0)
      return (void)out.Fail(6095, sub.release(), KTXT_T("kdsc_HFAColumnElementDesignCreate failed"));
    c->maxNumChars = element.maxNumChars;
    // Owned by the column from here, so a later failure frees it together with the column.
    c->elementDesign = element.elementDesign;
    if (kdsc_TableMethodsCallColumnCreate(m, table->handle, name, typeIndex, maxNumChars, &c->handle) < 0) {
      c->handle = nullptr;
      return (void)out.Fail(6104, nullptr, KTXT_T("ColumnCreate failed"));
    }
    // Every row starts at zero or without text. A table without rows has
    // nothing to fill.
    if (c->rowCount <= 0) return;
    Kgda_BaseData *zeros = NewColumnArray(c->rowCount, ColumnPixelType(columnType), out, 6119);
    if (!zeros) return;
    // The elements of a string array are text pointers, so the numeric fill is left out for them.
    if (columnType != KDSC_COLUMN_STRING) {
      kgda_BaseDataSetScalar(zeros, 0.0, 0, 0, sub.slot());
      if (sub) out.Fail(6131, sub.release(), KTXT_T("kgda_BaseDataSetZero failed"));
    }
    if (!out.failed()) {
      kdsc_ColumnWrite(c, 0, c->rowCount, zeros, sub.slot());
      if (sub) out.Fail(6139, sub.release(), KTXT_T("kdsc_ColumnWrite failed"));
    }
    DeleteQuietly(zeros, fn, 6144);
  }();
  if (out.failed()) {
    CloseQuietly(c, fn, 6152);
    return nullptr;
  }
  return c;
}

BASALT_API void kdsc_ColumnClose(Kdsc_DescriptorColumn *column, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_ColumnClose"), true);
  if (!column) return;
  Kdsc_TableMethods *m = column->table ? column->table->methods : nullptr;
  // Only a handle that the format gave is passed back to it. The methods are read through the
  // column's table, so columns must be closed before their table. A failure is kept in out while
  // name, design and record are freed all the same; the pointer must not be used again.
  if (m && m->ColumnClose && column->handle && kdsc_TableMethodsCallColumnClose(m, column->handle) < 0)
    out.Fail(7091, nullptr, KTXT_T("ColumnClose failed"));
  kmsc_HeapFree(column->name);
  if (column->elementDesign) {
    Sub sub;
    kmif_DesignDelete(column->elementDesign, sub.slot());
    if (sub) ReportAndPrint(out.function(), 7098, 0, sub.release(), KTXT_T("kmif_DesignDelete failed"));
  }
  kmsc_HeapFree(column);
}

BASALT_API void kdsc_ColumnChangeName(Kdsc_DescriptorColumn *column, const T *newName, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_ColumnChangeName"));
  if (!column || !newName || !*newName) return (void)out.Fail(6978, nullptr, KTXT_T("Args"));
  Kdsc_DescriptorTable *table = column->table;
  if (!table) return (void)out.Fail(6983, nullptr, KTXT_T("Missing column table pointer"));
  Kdsc_TableMethods *m = table->methods;
  if (!m->TableColumnNamesSet)
    return (void)out.Fail(6988, nullptr, KTXT_T("%s table format does not support table column renaming"), m->name);
  T *oldNames[1] = {column->name};
  T *newNames[1] = {const_cast<T *>(newName)};
  if (kdsc_TableMethodsCallColumnNamesSet(m, table->handle, 1, oldNames, newNames) < 0)
    return (void)out.Fail(6993, nullptr, KTXT_T("TableColumnNamesSet failed"));
  Sub sub;
  // Opened anew under the new name before the old state is given up. If this fails, the caller's
  // record still has its handle, name and design.
  Kdsc_DescriptorColumn *renamed = kdsc_ColumnOpen(table, newName, sub.slot());
  if (!renamed) return (void)out.Fail(7015, sub.release(), KTXT_T("kdsc_ColumnOpen failed"));
  // The record is replaced even if the old handle does not close; that failure is only reported.
  if (m->ColumnClose && column->handle && kdsc_TableMethodsCallColumnClose(m, column->handle) < 0) {
    if (out.hasCallerSlot()) out.Fail(7025, nullptr, KTXT_T("ColumnClose failed"));
    else ReportAndPrint(out.function(), 7025, 2, nullptr, KTXT_T("ColumnClose failed"));
  }
  kmsc_HeapFree(column->name);
  if (column->elementDesign) {
    kmif_DesignDelete(column->elementDesign, sub.slot());
    if (sub) ReportAndPrint(out.function(), 7031, 0, sub.release(), KTXT_T("kmif_DesignDelete failed"));
  }
  *column = *renamed;
  // The members were just copied into *column, which now owns them, so only the outer block is
  // freed. kdsc_ColumnClose would also free the name and design still in use. The caller's column
  // pointer stays valid through the rename.
  kmsc_HeapFree(renamed);
}

BASALT_API void kdsc_ColumnRemove(Kdsc_DescriptorTable *table, const T *name, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_ColumnRemove"), true);
  if (!table) return (void)out.Fail(7150, nullptr, KTXT_T("NULL table"));
  if (!name || !*name) return (void)out.Fail(7153, nullptr, KTXT_T("NULL column name"));
  Kdsc_TableMethods *m = table->methods;
  if (!m->ColumnDestroy)
    return (void)out.Fail(7158, nullptr, KTXT_T("%s table format does not support column destruction"), m->name);
  Sub sub;
  const Kmsc_Boolean exists = kdsc_ColumnExist(table, name, sub.slot());
  if (sub) return (void)out.Fail(7162, sub.release(), KTXT_T("kdsc_ColumnExist failed"));
  // Removing a column that does not exist succeeds without effect.
  if (!exists) return;
  if (kdsc_TableMethodsCallColumnDestroy(m, table->handle, name) < 0)
    out.Fail(7169, nullptr, KTXT_T("ColumnDestroy failed"));
}

BASALT_API double kdsc_ColumnGetTimeStamp(Kdsc_DescriptorColumn *column, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_ColumnGetTimeStamp"));
  if (!column || !column->table) return out.Fail(6712, nullptr, KTXT_T("Args")), 0.0;
  int64_t time = 0;
  if (kdsc_TableMethodsCallColumnModTimeGet(column->table->methods, column->handle, &time) < 0)
    return out.Fail(6722, nullptr, KTXT_T("ColumnModTimeGet failed")), 0.0;
  // A double holds whole numbers exactly up to 2 to the 53rd; larger stamps would be rounded. As
  // 0.0 is also the result of a failure, only the report tells the two apart.
  return static_cast<double>(time);
}

}  // extern "C"

KdscColumn::~KdscColumn() {
  if (!column) return;
  // A destructor has nobody to report to. Collecting the report here and deleting it keeps the
  // close silent.
  Kerr_ErrorReport *report = nullptr;
  kdsc_ColumnClose(column, &report);
  kerr_DeleteErrorReportEx(&report);
}
