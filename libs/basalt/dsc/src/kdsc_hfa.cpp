// The built-in table format: tables as entries of container files, their
// columns as child entries pointing at data blocks, the per-thread
// placement of new table nodes, row-count changes and value I/O.
#include "kdsc_hfa_internal.h"

#include "kfnp.h"
#include "kstr.h"
#include "kthr.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <vector>

using namespace kdsc_hfa;

namespace {

// These two names are the node types in the file. ColumnNames, OpenColumn and kdsc_HFATableOpen
// compare stored types with them exactly, so a changed spelling would make existing tables and
// columns look absent.
const T kTableType[] = KTXT_T("Kdsc_Table");
const T kColumnType[] = KTXT_T("Kdsc_Column");

// Data blocks are copied and zero-filled in runs of at most this many bytes.
constexpr int32_t kRun = 4096;
// Values are read and written through a buffer of at most this many bytes.
constexpr int64_t kValueChunk = int64_t{1} << 20;

// An open table, made by kdsc_HFATableCreate or kdsc_HFATableOpen and deleted by
// kdsc_HFATableClose. The file is borrowed. rowCount is this handle's own copy: SetRowCount
// updates it after the table record is written, and OpenColumn measures columns against it.
struct TableHandle {
  Khfa_File *file;
  TString path;
  int32_t rowCount;
};

// An open column. It points at its TableHandle without owning it, so the table must stay open as
// long as the column is in use. It does own elementDesign, which CloseColumn destroys. dataOffset
// and numRows are refreshed by NodeRecord before each read or write, since a row-count change may
// move the block.
struct ColumnHandle {
  TableHandle *table;
  TString path;         // the column node's path
  uint32_t dataOffset;  // the block as last seen in the node
  int32_t numRows;      // the node's row count as last seen
  int32_t dataType;
  int32_t maxNumChars;
  KMIF_DESIGN *elementDesign;
};

// ---- Pending placement (per thread) ----

struct Pending {
  // False means there is no placement, and then the other fields carry no meaning.
  bool pending = false;
  Khfa_File *file = nullptr;
  TString fileName;  // with the handle, ties the placement to its file
  // Holds the base path given to kdsc_HFATableArgsSet. For placements 3 and 4 the new table goes
  // below it; for 0 to 2 the table's own path is this one with its last node set to the new name.
  TString parentPath;
  TString name;
  // Passed on unchanged as the placement argument of khfa_ObjectWrite when the table is created;
  // opening uses seekMethod instead.
  int32_t placement = 0;
  int32_t seekMethod = KHFA_SEEK_RECORDED;
};

// Carries a placement from kdsc_HFATableArgsSet to the next table create or open on the same
// thread. The create and open calls receive a single path, which has no room for a sibling
// position or a seek method.
thread_local Pending tPending;

// The thread's placement for this file, cleared in every case.
Pending TakePending(const Khfa_File *file) {
  // Moving out and then resetting consumes the placement before it is compared, so one meant for
  // another file is dropped too and can't surface in a later call. The name is compared as well as
  // the pointer because a closed file's address can be used again for a different file.
  Pending taken = std::move(tPending);
  tPending = Pending{};
  const TString name = file && file->fileName ? TString(file->fileName) : TString();
  if (!taken.pending || taken.file != file || taken.fileName != name) return Pending{};
  return taken;
}

// Row-count update mode: read and written only inside the thread-unsafe
// section.
bool gRowCountUpdate = false;

// Builds a report with cause chained below it. message is handed over as a format with no
// arguments, so it must hold no conversions. Callers write "return *err = Make(...), -1": the
// comma makes the result -1 even if no report could be created.
Kerr_ErrorReport *Make(const T *fn, int32_t number, Kerr_ErrorReport *cause, const T *message) {
  return kerr_CreateErrorReport(fn, number, 2, cause, message);
}

// Turns a heap string from the path functions into a TString and releases the original, so the
// pointer passed in must not be used afterwards. Null gives an empty string.
TString Own(T *heap) {
  TString s = heap ? TString(heap) : TString();
  kmsc_HeapFree(heap);
  return s;
}

// Fetches both record designs and adds them to the file's dictionary. A
// writer marks the dictionary changed, so that designs added unmarked by an
// earlier opening still reach the file with the records that use them.
int AddDesigns(Khfa_File *file, const T *fn, const int32_t (&numbers)[4], bool mark, KMIF_DESIGN **table,
               KMIF_DESIGN **column, Kerr_ErrorReport **err) {
  // The four numbers label the failures in order: fetching the table design, adding it (also used
  // for a missing dictionary), fetching the column design, adding that. Both designs are added
  // even when the caller wants just one, so either output pointer may be null.
  Kerr_ErrorReport *sub = nullptr;
  if (!file->dictionary) return *err = Make(fn, numbers[1], nullptr, KTXT_T("File has no dictionary")), -1;
  KMIF_DESIGN *designs[2] = {Kdsc_Table_Design(&sub), nullptr};
  if (!designs[0]) return *err = Make(fn, numbers[0], sub, KTXT_T("KMIF_DESIGN_FETCH failed")), -1;
  if (!kmif_AddDesignToDictionary(file->dictionary, designs[0], &sub))
    return *err = Make(fn, numbers[1], sub, KTXT_T("kmif_AddDesignToDictionary failed")), -1;
  designs[1] = Kdsc_Column_Design(&sub);
  if (!designs[1]) return *err = Make(fn, numbers[2], sub, KTXT_T("KMIF_DESIGN_FETCH failed")), -1;
  if (!kmif_AddDesignToDictionary(file->dictionary, designs[1], &sub))
    return *err = Make(fn, numbers[3], sub, KTXT_T("kmif_AddDesignToDictionary failed")), -1;
  // Reached only when both designs are in the dictionary; a failure above leaves the mark
  // untouched, though the first design may already have been added.
  if (mark) file->dictionary->changed = 1;
  if (table) *table = designs[0];
  if (column) *column = designs[1];
  return 0;
}

// Parent (root and leading nodes) and last node of a path.
int SplitPath(const T *path, TString *parent, TString *name, const T *fn, int32_t parentNumber, int32_t nameNumber,
              Kerr_ErrorReport **err) {
  // Both results are copied out of the heap strings at once. If the second lookup fails, *parent
  // has already been set, so callers must go by the return value.
  Kerr_ErrorReport *sub = nullptr;
  T *p = kfnp_NodePathGet(path, KFNP_NODE_ROOT | KFNP_NODES, -1, &sub);
  if (!p) return *err = Make(fn, parentNumber, sub, KTXT_T("kfnp_NodePathGet failed")), -1;
  *parent = Own(p);
  T *n = kfnp_NodePathGet(path, KFNP_LAST_NODE, -1, &sub);
  if (!n) return *err = Make(fn, nameNumber, sub, KTXT_T("kfnp_NodePathGet failed")), -1;
  *name = Own(n);
  // A path of one node has no leading part. The root stands in for it, so that callers can seek or
  // write below *parent without a special case.
  if (parent->empty()) *parent = kfnp_NodePathRoot();
  return 0;
}

// base with name added as a new last node.
T *ChildPath(const T *base, const T *name, const T *fn, int32_t lengthNumber, int32_t setNumber,
             Kerr_ErrorReport **err) {
  // The measured length of base is passed as the index for the new node, which puts name after the
  // existing nodes; kdsc_HFATableArgsSet passes -1 instead when it wants the last node set. The
  // result is a heap string that the caller must release or hand on.
  Kerr_ErrorReport *sub = nullptr;
  const int length = kfnp_NodePathLength(base, &sub);
  if (sub || length < 0) return *err = Make(fn, lengthNumber, sub, KTXT_T("kfnp_NodePathLength failed")), nullptr;
  T *path = kfnp_NodePathSet(base, name, KFNP_LAST_NODE, length, &sub);
  if (!path) *err = Make(fn, setNumber, sub, KTXT_T("kfnp_NodePathSet failed"));
  return path;
}

// Used after SplitsPath has refused a name. Such a name would turn into several nodes once it was
// joined to a path, and the later seek would address a different entry.
Kerr_ErrorReport *BadName(const T *fn, int32_t number, const T *name) {
  return kerr_CreateErrorReport(fn, number, 2, nullptr, KTXT_T("Name %s holds ':', which separates nodes"), name);
}

// The current time in whole seconds since the system clock's epoch, as a double because that is
// how the entry's modTime is held. Two writes within one second get the same stamp.
double Now() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Writes size zero bytes at position in runs.
int ZeroFill(Khfa_File *file, uint32_t position, int64_t size, Kerr_ErrorReport **err) {
  // A size of 10000 is written as 4096, 4096 and 1808 bytes. A size of zero or less writes nothing
  // and succeeds. A failure leaves the runs already written in place, so callers give up the whole
  // block.
  static const unsigned char zeros[kRun] = {};
  for (int64_t done = 0; done < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kRun, size - done));
    if (khfa_FileMIFDataWrite(file, static_cast<int64_t>(position) + done, n, zeros, err) != 0) return -1;
    done += n;
  }
  return 0;
}

// Gives a block back to the file's free space. Position 0 means no block, and a size of zero or
// less means nothing to free; SetRowCount relies on this when a column already has the right
// length. A failure is printed and not returned, because by then the caller's real work has been
// decided.
void FreeBlock(Khfa_File *file, uint32_t position, int64_t size, const T *fn, int32_t number) {
  if (size <= 0 || !position) return;
  Kerr_ErrorReport *sub = nullptr;
  khfa_FreeSpace(file, position, static_cast<int32_t>(size), &sub);
  if (sub) PrintAndFree(kerr_CreateErrorReport(fn, number, 0, sub, KTXT_T("khfa_FreeSpace failed")), sub);
}

// Wraps the exported design function for callers that hold loose values. *maxNumChars is both
// input and output: it comes back as 0 for any type but string. On success the caller owns
// *design; on failure both outputs stay as they were.
int ElementDesign(const T *name, int32_t dataType, int32_t *maxNumChars, KMIF_DESIGN **design, Kerr_ErrorReport **err) {
  Kdsc_HFAColumnElement element{name, dataType, *maxNumChars, nullptr};
  if (kdsc_HFAColumnElementDesignCreate(&element, err) != 0) return -1;
  *maxNumChars = element.maxNumChars;
  *design = element.elementDesign;
  return 0;
}

// Frees the handle and its design but not the table it points at. Null is accepted. The error
// paths of OpenColumn and kdsc_HFAColumnCreate also come here with a half-built handle, whose
// elementDesign is still null.
void CloseColumn(ColumnHandle *c) {
  if (!c) return;
  kmif_DesignDestroy(c->elementDesign);
  delete c;
}

// Opens a column of the table: -1 with a report, 0 with *out NULL when
// there is none, else 0 (normal mode) or the stored row count (update
// mode) with *out set.
int OpenColumn(TableHandle *table, const T *name, bool update, ColumnHandle **out, Kerr_ErrorReport **err) {
  // *out is cleared first because a result of 0 has two meanings: no such column, or a column
  // opened. Callers have to look at *out to tell them apart, also in update mode, where a column
  // of 0 rows returns 0 as well.
  const T *const fn = KTXT_T("kdsc_HFAColumnOpen");
  *out = nullptr;
  if (!table || !table->file || !name) return *err = Make(fn, 8990, nullptr, KTXT_T("Bad parms.")), -1;
  if (SplitsPath(name)) return *err = BadName(fn, 8992, name), -1;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Kdsc_Column_Design(&sub);
  if (!design) return *err = Make(fn, 8999, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), -1;
  void *data = nullptr;
  int32_t size = 0;
  // The lookup goes by child name below the table's path. It also leaves the found node as the
  // file's current entry, which khfa_CurrentEntryPath depends on further down, so no other seek
  // may be put between the two.
  const T *type = khfa_ObjectDataReadIfPresent(table->file, table->path.c_str(), name, KHFA_SEEK_CHILD_NAME, &data,
                                               &size, nullptr, &sub);
  if (!type) {
    if (sub) return *err = Make(fn, 9010, sub, KTXT_T("khfa_ObjectDataReadIfPresent failed")), -1;
    return 0;
  }
  // A child with the right name but another type, or with no data, counts as no column and is not
  // an error.
  if (!data || size <= 0 || TString(type) != kColumnType) {
    kmsc_HeapFree(data);
    return 0;
  }
  Kdsc_Column record{};
  const void *cursor = data;
  const int32_t consumed =
      kmif_ConvertToHostBounded(nullptr, &cursor, static_cast<size_t>(size), design, &record, &sub);
  // The stored bytes are released before the result is examined, so the success path and the
  // failure path both free them.
  kmsc_HeapFree(data);
  if (consumed < 0) return *err = Make(fn, 9022, sub, KTXT_T("kmif_ConvertToHost failed")), -1;
  // The width has no meaning for numbers. Clearing it here and in NodeRecord keeps a stray stored
  // value from making the two copies differ in NodeRecord's type check.
  if (record.dataType != KDSC_COLUMN_STRING) record.maxNumChars = 0;
  // A column must hold at least as many rows as its table. With a table of 10 rows, a column of 6
  // is refused in normal mode, while update mode opens it so that SetRowCount can bring it to the
  // new count.
  if (!update && record.numRows < table->rowCount)
    return *err = Make(fn, 9030, nullptr, KTXT_T("Column row count is less than table row count")), -1;
  if (record.dataType == KDSC_COLUMN_STRING && record.maxNumChars < 1)
    return *err = Make(fn, 9038, nullptr, KTXT_T("maxNumChars invalid for string type")), -1;
  if (Kerr_ErrorReport *bad = CheckColumnRecord(table->file, record, fn, 9040)) return *err = bad, -1;
  // The values follow the field order of ColumnHandle. path and elementDesign are filled in below,
  // and from here on each failure has to go through CloseColumn.
  auto *c = new (std::nothrow) ColumnHandle{
      table, TString(), record.columnDataPtr, record.numRows, record.dataType, record.maxNumChars, nullptr};
  if (!c) return *err = Make(fn, 9053, nullptr, KTXT_T("No memory")), -1;
  T *path = khfa_CurrentEntryPath(table->file, &sub);
  if (!path) {
    CloseColumn(c);
    return *err = Make(fn, 9058, sub, KTXT_T("khfa_CurrentEntryPath failed")), -1;
  }
  c->path = Own(path);
  if (ElementDesign(name, c->dataType, &c->maxNumChars, &c->elementDesign, &sub) != 0) {
    CloseColumn(c);
    return *err = Make(fn, 9050, sub, KTXT_T("kdsc_HFAColumnElementDesignCreate failed")), -1;
  }
  *out = c;
  // In update mode the caller learns how many rows the block really holds, which may differ from
  // the table's count.
  return update ? record.numRows : 0;
}

// The names of the table's children of type "Kdsc_Column", in child order.
int ColumnNames(TableHandle *table, std::vector<TString> *names, Kerr_ErrorReport **err) {
  // Names are appended to the vector, and a failure part way leaves those found so far in it. The
  // walk moves the file's current entry, so callers must seek again before using it.
  const T *const fn = KTXT_T("kdsc_HFATableColumnNamesGet");
  Kerr_ErrorReport *sub = nullptr;
  Khfa_File *file = table->file;
  // A null entry without a report means that the path was not found, which is a different message
  // from a failed seek.
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, table->path.c_str(), &sub)) {
    if (sub) return *err = Make(fn, 8785, sub, KTXT_T("khfa_ObjectList failed")), -1;
    return *err = kerr_CreateErrorReport(fn, 8785, 2, nullptr, KTXT_T("Can't find table %s"), table->path.c_str()), -1;
  }
  // Positions already visited. If the sibling chain leads back to one of them, the walk ends there
  // with the names gathered so far instead of circling forever.
  std::set<uint32_t> seen;
  for (Khfa_Entry *e = khfa_EntrySeek(file, KHFA_SEEK_CHILD, nullptr, &sub); e;
       e = khfa_EntrySeek(file, KHFA_SEEK_NEXT, nullptr, &sub)) {
    if (!seen.insert(file->currentPosition).second) break;
    if (TString(e->type) == kColumnType) names->push_back(e->name);
  }
  if (sub) return *err = Make(fn, 8785, sub, KTXT_T("khfa_ObjectList failed")), -1;
  return 0;
}

// Reads the column node's record (the node becomes current) and checks it.
Khfa_Entry *NodeRecord(ColumnHandle *c, Kdsc_Column *record, const T *fn, int32_t seekNumber, const T *missingMessage,
                       int32_t missingNumber, Kerr_ErrorReport **err) {
  // The node is found again by path for each read or write, so a block moved by SetRowCount
  // through another handle is picked up. missingMessage must contain one %s, which receives the
  // path.
  Khfa_File *file = c->table->file;
  Kerr_ErrorReport *sub = nullptr;
  Khfa_Entry *e = khfa_EntrySeek(file, KHFA_SEEK_PATH, c->path.c_str(), &sub);
  if (!e) {
    *err = sub ? Make(fn, seekNumber, sub, KTXT_T("khfa_EntrySeek failed"))
               : kerr_CreateErrorReport(fn, missingNumber, 2, nullptr, missingMessage, c->path.c_str());
    return nullptr;
  }
  KMIF_DESIGN *design = Kdsc_Column_Design(&sub);
  if (!design) return *err = Make(fn, seekNumber, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), nullptr;
  *record = Kdsc_Column{};
  if (e->dataSize <= 0 || khfa_FileHostDataRead(file, e->data, design, e->dataSize, record, &sub) != 0)
    return *err = Make(fn, seekNumber, sub, KTXT_T("khfa_FileHostDataRead failed")), nullptr;
  // Cleared as in OpenColumn, so that the comparison below sees 0 on both sides for a number
  // column.
  if (record->dataType != KDSC_COLUMN_STRING) record->maxNumChars = 0;
  // The handle's elementDesign and the caller's value array were made for one type and width. If
  // the node now says otherwise, converting with them would misread the block, so the access is
  // refused.
  if (record->dataType != c->dataType || record->maxNumChars != c->maxNumChars)
    return *err = kerr_CreateErrorReport(fn, seekNumber, 2, nullptr, KTXT_T("Column node %s changed its type"),
                                         c->path.c_str()),
           nullptr;
  if (Kerr_ErrorReport *bad = CheckColumnRecord(file, *record, fn, seekNumber)) return *err = bad, nullptr;
  // Updated only after the record has passed its checks, so a bad record leaves the handle's last
  // good values alone.
  c->dataOffset = record->columnDataPtr;
  c->numRows = record->numRows;
  // The node is still current here. WriteValues needs that, as it changes this entry and writes it
  // back without another seek.
  return file->currentEntry;
}

// Returns null when the range fits. The sum is made in 64 bits so that it can't wrap. For 10 rows,
// firstRow 8 with count 2 ends at 10 and passes, while count 3 ends at 11 and is refused; count 0
// at row 10 is accepted.
Kerr_ErrorReport *RangeCheck(const T *fn, int32_t number, int firstRow, int count, int32_t numRows) {
  if (firstRow < 0 || count < 0 || int64_t{firstRow} + count > numRows)
    return kerr_CreateErrorReport(fn, number, 2, nullptr, KTXT_T("Rows %d to %d lie outside the column's %d rows"),
                                  firstRow, firstRow + count - 1, numRows);
  return nullptr;
}

// Little-endian words to and from host numbers.
template <typename W>
W Swap(W v) {
  // On a little-endian host the value is returned as it is. Otherwise the lowest byte is taken
  // first and pushed up by the later ones: 0x01020304 becomes 0x04030201. W should be unsigned,
  // since the shifts work on plain bits.
  if constexpr (std::endian::native == std::endian::little) return v;
  W out = 0;
  for (size_t i = 0; i < sizeof(W); ++i) out = (out << 8) | ((v >> (8 * i)) & 0xFF);
  return out;
}

// Converts n values between the file form (bytes) and host form (values).
void NumbersToHost(int32_t type, const unsigned char *bytes, void *values, int64_t n) {
  // Integers are one 4-byte word each. The words go through memcpy because neither buffer is
  // assumed to be aligned for them.
  if (type == KDSC_COLUMN_INTEGER) {
    auto *out = static_cast<int32_t *>(values);
    for (int64_t i = 0; i < n; ++i) {
      uint32_t w;
      std::memcpy(&w, bytes + 4 * i, 4);
      w = Swap(w);
      std::memcpy(out + i, &w, 4);
    }
    return;
  }
  auto *out = static_cast<unsigned char *>(values);
  // Reals and complex values are both runs of 8-byte words. A complex value is two of them, each
  // exchanged separately: 3 complex values are 6 words, or 48 bytes.
  const int64_t words = n * (type == KDSC_COLUMN_COMPLEX ? 2 : 1);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, bytes, static_cast<size_t>(words * 8));
  } else {
    for (int64_t i = 0; i < words; ++i) {
      uint64_t w;
      std::memcpy(&w, bytes + 8 * i, 8);
      w = Swap(w);
      std::memcpy(out + 8 * i, &w, 8);
    }
  }
}

void NumbersToFile(int32_t type, const void *values, unsigned char *bytes, int64_t n) {
  // The two directions are the same byte exchange.
  NumbersToHost(type, static_cast<const unsigned char *>(values), bytes, n);
}

// Bytes per number in the caller's array, used to step through it chunk by chunk. Any type that is
// neither integer nor real gets 16, so it must not be asked about strings, whose array holds
// pointers.
size_t HostSize(int32_t type) { return type == KDSC_COLUMN_INTEGER ? 4 : type == KDSC_COLUMN_REAL ? 8 : 16; }

// Changes the row count of the table and its columns, one column after another. The order of
// writes keeps the table's count from exceeding that of a column already handled, because
// OpenColumn refuses a column shorter than its table. There is no rollback: after a failure,
// columns done earlier keep their new length.
int SetRowCount(TableHandle *t, int n, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFATableRowCountSet");
  if (n < 0) return *err = kerr_CreateErrorReport(fn, 8580, 2, nullptr, KTXT_T("Row count %d is invalid"), n), -1;
  Khfa_File *file = t->file;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *tableDesign = nullptr, *columnDesign = nullptr;
  if (AddDesigns(file, fn, {8586, 8586, 8594, 8594}, true, &tableDesign, &columnDesign, err) != 0) return -1;
  const int m = t->rowCount;
  const Kdsc_Table newRecord{n};
  // When shrinking, the table record goes first. Going from 10 rows to 4, a stop half way leaves a
  // table of 4 with columns of 4 or 10, and all of those can still be opened. Equal counts take
  // this path too, so the columns are still brought into line.
  if (n <= m) {
    khfa_ObjectWrite(file, t->path.c_str(), nullptr, nullptr, 0, &newRecord, tableDesign, &sub);
    if (sub) return *err = Make(fn, 8612, sub, KTXT_T("khfa_ObjectWrite failed")), -1;
    t->rowCount = n;
  }
  // The names are collected before any column changes, because opening and rewriting columns moves
  // the file's current entry and would upset a walk in progress.
  std::vector<TString> names;
  if (ColumnNames(t, &names, &sub) != 0)
    return *err = Make(fn, 8618, sub, KTXT_T("kdsc_HFATableColumnNamesGet failed")), -1;
  std::vector<unsigned char> run(kRun);
  for (const TString &name : names) {
    ColumnHandle *c = nullptr;
    int d;
    {
      // The section covers just the open, the time during which the shared flag is set. The flag
      // must be cleared again before the section ends.
      KthrMTUnsafeCode section;
      gRowCountUpdate = true;
      d = OpenColumn(t, name.c_str(), true, &c, &sub);
      gRowCountUpdate = false;
    }
    // A column that can't be opened is reported and skipped, and the others are still changed. It
    // keeps its old length.
    if (d < 0 || !c) {
      PrintAndFree(
          kerr_CreateErrorReport(fn, 8643, 1, sub, KTXT_T("Cannot open column KTXT_LCHAR('%s') for row count update"),
                                 name.c_str()),
          sub);
      sub = nullptr;
      continue;
    }
    const int64_t es = ElementFileSize(c->dataType, c->maxNumChars);
    // block is the position that the column record will name in the end: the old block when
    // trimming, the new one when growing.
    uint32_t block = c->dataOffset;
    // Stays 0 unless space was really taken, which is how the failure path knows whether there is
    // a block to return.
    uint32_t newBlock = 0;
    uint32_t freePosition = 0;
    int64_t freeSize = 0;
    Kerr_ErrorReport *failure = nullptr;
    // The test uses the column's own count d, not the table's. If the table grows from 5 to 8 but
    // a column already holds 10 rows, that column is trimmed to 8.
    if (d < n) {
      // Calculated in 64 bits, since the free-space calls take a 32-bit size. 300,000,000 rows of
      // 8 bytes would be 2,400,000,000 bytes, above the limit of 2,147,483,647.
      const int64_t size = int64_t{n} * es;
      if (size > INT32_MAX) {
        failure = kerr_CreateErrorReport(fn, 8658, 2, nullptr, KTXT_T("Column block of %lld bytes is too large"),
                                         static_cast<long long>(size));
      } else if (!(newBlock = khfa_NextFreePos(file, static_cast<int32_t>(size), &sub))) {
        failure = Make(fn, 8658, sub, KTXT_T("khfa_NextFreePos failed"));
      } else {
        // Only the rows that the column already has are copied. With d = 4, n = 10 and 8-byte
        // elements, 32 bytes are copied and the remaining 48 are zero-filled.
        const int64_t old = int64_t{d} * es;
        for (int64_t done = 0; !failure && done < old;) {
          const int32_t k = static_cast<int32_t>(std::min<int64_t>(kRun, old - done));
          if (kfio_ReadDirect(file->fileHandle, static_cast<int32_t>(block + done), run.data(), k, &sub) != k || sub)
            failure = Make(fn, 8677, sub, KTXT_T("kfio_ReadDirect failed"));
          else if (khfa_FileMIFDataWrite(file, int64_t{newBlock} + done, k, run.data(), &sub) != 0)
            failure = Make(fn, 8684, sub, KTXT_T("kfio_WriteDirect failed"));
          done += k;
        }
        // The added rows start as zeros, never as stale file bytes.
        if (!failure && ZeroFill(file, static_cast<uint32_t>(newBlock + old), size - old, &sub) != 0)
          failure = Make(fn, 8684, sub, KTXT_T("kfio_WriteDirect failed"));
        // Just noted here. The old block must survive until the column record names the new one,
        // and a failure returns before anything is freed.
        freePosition = block;
        freeSize = old;
        block = newBlock;
      }
    } else {
      // Trimming keeps the block where it is and gives back its tail. With d = 10, n = 4 and
      // 8-byte elements, 48 bytes starting at block + 32 are freed. When d equals n the size is 0
      // and FreeBlock does nothing.
      freePosition = static_cast<uint32_t>(block + int64_t{n} * es);
      freeSize = int64_t{d - n} * es;
    }
    if (!failure) {
      // This write switches the column over to its new length and position. It comes before
      // FreeBlock so that the stored record doesn't refer to space that has been handed back.
      const Kdsc_Column record{n, block, c->dataType, c->maxNumChars};
      khfa_ObjectWrite(file, c->path.c_str(), nullptr, nullptr, 0, &record, columnDesign, &sub);
      if (sub) failure = Make(fn, 8707, sub, KTXT_T("khfa_ObjectWrite failed"));
    }
    if (failure) {
      // The stored record was not replaced, so the new block is given up and the old one stays in
      // use.
      if (newBlock) FreeBlock(file, newBlock, int64_t{n} * es, fn, 8756);
      CloseColumn(c);
      return *err = failure, -1;
    }
    FreeBlock(file, freePosition, freeSize, fn, 8716);
    CloseColumn(c);
  }
  // When growing, the table record is written last. Going from 4 rows to 10, a stop half way
  // leaves the table at 4 with columns of 4 or 10, so the columns can still be opened.
  if (n > m) {
    khfa_ObjectWrite(file, t->path.c_str(), nullptr, nullptr, 0, &newRecord, tableDesign, &sub);
    if (sub) return *err = Make(fn, 8740, sub, KTXT_T("khfa_ObjectWrite failed")), -1;
    t->rowCount = n;
  }
  return 0;
}

// Reads rows into values: an array of numbers, or for strings an array of T pointers. Each string
// is allocated here and passes to the caller on success; pointers already in the array are
// overwritten without being freed. A numeric read that fails may have filled part of the array.
int ReadValues(ColumnHandle *c, int firstRow, int count, void *values, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnDataRead");
  if (!c || (!values && count > 0)) return *err = Make(fn, 9200, nullptr, KTXT_T("Bad parms.")), -1;
  Kdsc_Column record;
  if (!NodeRecord(c, &record, fn, 9205, KTXT_T("Can't find column node %s"), 9205, err)) return -1;
  if ((*err = RangeCheck(fn, 9207, firstRow, count, record.numRows))) return -1;
  if (count == 0) return 0;
  Khfa_File *file = c->table->file;
  const int64_t es = ElementFileSize(c->dataType, c->maxNumChars);
  Kerr_ErrorReport *sub = nullptr;
  const bool text = c->dataType == KDSC_COLUMN_STRING;
  T **texts = static_cast<T **>(values);
  // Frees the strings in slots 0 up to made and nulls those slots, so that after a failure the
  // caller owns none of them. Each call site must pass the exact number of slots filled so far.
  auto fail = [&](int64_t made, Kerr_ErrorReport *report) {
    if (text)
      for (int64_t i = 0; i < made; ++i) kmsc_HeapFree(texts[i]), texts[i] = nullptr;
    *err = report;
    return -1;
  };
  if (!text && std::endian::native == std::endian::little) {
    // The host form of the numbers is their file form: read straight in.
    const int32_t length = static_cast<int32_t>(count * es);
    const int64_t position = int64_t{c->dataOffset} + firstRow * es;
    if (kfio_ReadDirect(file->fileHandle, static_cast<int32_t>(position), values, length, &sub) != length || sub)
      return fail(0, Make(fn, 9205, sub, KTXT_T("kfio_Seek failed")));
    return 0;
  }
  // At least one row per chunk, or an element larger than the buffer would give 0 rows and the
  // loop would not advance. With 8-byte elements a chunk is 131072 rows, so 300000 rows take
  // chunks of 131072, 131072 and 37856.
  const int64_t rowsPerChunk = std::max<int64_t>(1, kValueChunk / es);
  std::vector<unsigned char> bytes(static_cast<size_t>(std::min<int64_t>(count, rowsPerChunk) * es));
  for (int64_t row = 0; row < count;) {
    const int64_t k = std::min<int64_t>(count - row, rowsPerChunk);
    // row counts from the start of the request, so firstRow is added for the file position but not
    // for the index into values.
    const int64_t position = int64_t{c->dataOffset} + (firstRow + row) * es;
    const int32_t length = static_cast<int32_t>(k * es);
    if (kfio_ReadDirect(file->fileHandle, static_cast<int32_t>(position), bytes.data(), length, &sub) != length || sub)
      return fail(row, Make(fn, 9205, sub, KTXT_T("kfio_Seek failed")));
    if (!text) {
      NumbersToHost(c->dataType, bytes.data(), static_cast<unsigned char *>(values) + row * HostSize(c->dataType), k);
    } else {
      for (int64_t i = 0; i < k; ++i) {
        // One unit more than the field holds. A text that fills its field has no terminator in the
        // file, and the zeroed extra unit supplies it.
        const size_t hostBytes = (static_cast<size_t>(c->maxNumChars) + 1) * sizeof(T);
        auto *value = static_cast<T *>(kmsc_HeapMalloc(hostBytes));
        // The slot for this row is not filled yet, so only the row + i earlier ones are released.
        if (!value) return fail(row + i, Make(fn, 9218, nullptr, KTXT_T("No memory")));
        std::memset(value, 0, hostBytes);
        // Stored before the conversion, so that if the conversion fails, fail can release this
        // string as well; that is why the count there is row + i + 1.
        texts[row + i] = value;
        const void *cursor = bytes.data() + i * es;
        if (kmif_ConvertToHostBounded(nullptr, &cursor, static_cast<size_t>(es), c->elementDesign, value, &sub) < 0)
          return fail(row + i + 1, Make(fn, 9228, sub, KTXT_T("kmif_ConvertToHost failed")));
      }
    }
    row += k;
  }
  return 0;
}

// Writes count rows from values, which holds numbers or, for strings, T pointers that remain the
// caller's. If a file write fails part way, the chunks already written stay, as does the new
// modification time.
int WriteValues(ColumnHandle *c, int firstRow, int count, void *values, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnDataWrite");
  if (!c || (!values && count > 0)) return *err = Make(fn, 9270, nullptr, KTXT_T("Bad parms.")), -1;
  Kdsc_Column record;
  Khfa_Entry *node = NodeRecord(c, &record, fn, 9273, KTXT_T("Can't find column node %s"), 9277, err);
  if (!node) return -1;
  if ((*err = RangeCheck(fn, 9279, firstRow, count, record.numRows))) return -1;
  Khfa_File *file = c->table->file;
  const int64_t es = ElementFileSize(c->dataType, c->maxNumChars);
  const bool text = c->dataType == KDSC_COLUMN_STRING;
  Kerr_ErrorReport *sub = nullptr;
  // Texts are converted first, all of them: a value too long for its field
  // refuses the write before any row changes.
  std::vector<unsigned char> converted;
  if (text && count > 0) {
    // The whole request is held in memory in file form, zero-filled. A null text is skipped below,
    // so its row is stored as zero bytes.
    converted.assign(static_cast<size_t>(int64_t{count} * es), 0);
    // As wide as the field, with no room for a terminator: a text of exactly maxNumChars units is
    // allowed, and one unit more is refused.
    std::vector<T> scratch(static_cast<size_t>(c->maxNumChars));
    T **texts = static_cast<T **>(values);
    for (int i = 0; i < count; ++i) {
      const T *value = texts[i];
      if (!value) continue;
      size_t length = 0;
      while (value[length]) ++length;
      if (length > scratch.size())
        return *err = kerr_CreateErrorReport(fn, 9300, 2, nullptr, KTXT_T("Value of row %d is longer than %d bytes"),
                                             firstRow + i, c->maxNumChars),
               -1;
      // Clears what the previous row left behind. Without it, "xy" after "abcdefgh" in a field of
      // 8 would be stored as "xycdefgh".
      std::fill(scratch.begin(), scratch.end(), T(0));
      std::copy(value, value + length, scratch.begin());
      // The conversion must produce exactly one element's worth of bytes. Any other result would
      // not fit the row's place in the block, so it is refused like a text that is too long.
      if (kmif_ConvertToMIF(nullptr, scratch.data(), c->elementDesign, converted.data() + i * es, &sub) != es)
        return *err = kerr_CreateErrorReport(fn, 9300, 2, sub, KTXT_T("Value of row %d is longer than %d bytes"),
                                             firstRow + i, c->maxNumChars),
               -1;
    }
  }
  // The time is set on the current entry that NodeRecord returned and written back with it, so
  // nothing may seek between the two. It happens after all the checks, and a write of 0 rows still
  // updates the time.
  node->modTime = Now();
  if (!khfa_EntryWrite(file, 0, nullptr, nullptr, &sub))
    return *err = Make(fn, 9285, sub, KTXT_T("khfa_EntryWrite failed")), -1;
  if (count == 0) return 0;
  if (text) {
    // The converted texts are written as one run of bytes, so a chunk may end in the middle of a
    // row.
    for (int64_t done = 0, total = int64_t{count} * es; done < total;) {
      const int32_t k = static_cast<int32_t>(std::min<int64_t>(kValueChunk, total - done));
      if (khfa_FileMIFDataWrite(file, int64_t{c->dataOffset} + firstRow * es + done, k, converted.data() + done,
                                &sub) != 0)
        return *err = Make(fn, 9335, sub, KTXT_T("kmif_ConvertToMIF failed")), -1;
      done += k;
    }
    return 0;
  }
  if (std::endian::native == std::endian::little) {
    // The host form of the numbers is their file form: written as they are.
    if (khfa_FileMIFDataWrite(file, int64_t{c->dataOffset} + firstRow * es, static_cast<int32_t>(count * es), values,
                              &sub) != 0)
      return *err = Make(fn, 9335, sub, KTXT_T("kmif_ConvertToMIF failed")), -1;
    return 0;
  }
  // Reached for numbers on hosts that are not little-endian. Each chunk is exchanged into the
  // buffer, which leaves the caller's values unchanged.
  const int64_t rowsPerChunk = std::max<int64_t>(1, kValueChunk / es);
  std::vector<unsigned char> bytes(static_cast<size_t>(std::min<int64_t>(count, rowsPerChunk) * es));
  for (int64_t row = 0; row < count;) {
    const int64_t k = std::min<int64_t>(count - row, rowsPerChunk);
    NumbersToFile(c->dataType, static_cast<const unsigned char *>(values) + row * HostSize(c->dataType), bytes.data(),
                  k);
    if (khfa_FileMIFDataWrite(file, int64_t{c->dataOffset} + (firstRow + row) * es, static_cast<int32_t>(k * es),
                              bytes.data(), &sub) != 0)
      return *err = Make(fn, 9335, sub, KTXT_T("kmif_ConvertToMIF failed")), -1;
    row += k;
  }
  return 0;
}

// Runs a method body that leaves its report in a slot, printing it.
template <typename F>
int Printed(F body) {
  // The exported methods used as callbacks have no error parameter, so their reports end up here.
  // The body's result is returned as it is; a failure still shows as -1 when its report could not
  // be created.
  Kerr_ErrorReport *report = nullptr;
  const int result = body(&report);
  PrintAndFree(report);
  return result;
}

}  // namespace

// Drops the calling thread's placement; those of other threads are out of its reach.
void kdsc_hfa::ClearPendingPlacement() { tPending = Pending{}; }

extern "C" {

BASALT_API int kdsc_HFAInstanceSupportsUnicode(void) { return BASALT_TEXT_WIDE ? 1 : 0; }

// Returns the type names in one fixed order. If memory runs out the result is still 0: *count then
// says how many names were filled in, and *names is null if the array itself could not be made.
BASALT_API int kdsc_HFAInstanceColumnTypesGet(int *count, T ***names) {
  static const T *const kTypes[] = {KTXT_T("integer"), KTXT_T("real"), KTXT_T("complex"), KTXT_T("string")};
  if (!count || !names) return -1;
  *count = 0;
  *names = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *) * 4));
  if (!*names) return 0;
  for (const T *type : kTypes) {
    T *copy = kstr_Duplicate(type);
    if (!copy) break;
    (*names)[(*count)++] = copy;
  }
  return 0;
}

// Works out a table's path and, for codes 0 to 4, remembers where the next create or open on this
// thread should place or find it. Code -1 looks up an existing table instead. The path is returned
// as a heap string, and kdsc_HFATableCreate or kdsc_HFATableOpen should be called with it.
BASALT_API Ktxt_TChar *kdsc_HFATableArgsSet(Khfa_File *file, const T *nodePath, const T *name, int code, int seekMethod,
                                            Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFATableArgsSet");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  // These cases return null without leaving a report, so a caller can't rely on *err alone to
  // detect failure.
  if (code < -1 || code > 4 || (code == 0 && !name)) return nullptr;
  if (!file) return HandOrPrint(err, Make(fn, 7940, nullptr, KTXT_T("Bad parms."))), nullptr;
  if (code == -1) {
    khfa_ObjectRead(file, nodePath, name, seekMethod, nullptr, nullptr, &sub);
    if (sub) return HandOrPrint(err, Make(fn, 7945, sub, KTXT_T("khfa_ObjectRead failed"))), nullptr;
    // khfa_ObjectRead has made the node it found the current entry, whose type and path are used
    // from here on.
    if (TString(file->currentEntry->type) != kTableType)
      return HandOrPrint(err, kerr_CreateErrorReport(fn, 7949, 2, nullptr, KTXT_T("%s is not a descriptor table"),
                                                     file->currentEntry->name)),
             nullptr;
    // An existing table is reached by its path alone, so a placement kept from an earlier call
    // must not steer the next open.
    tPending = Pending{};
    T *path = khfa_CurrentEntryPath(file, &sub);
    if (!path) HandOrPrint(err, Make(fn, 7958, sub, KTXT_T("khfa_CurrentEntryPath failed")));
    return path;
  }
  if (!name) return HandOrPrint(err, Make(fn, 7940, nullptr, KTXT_T("Bad parms."))), nullptr;
  // The name becomes one node of the table's path.
  if (SplitsPath(name)) return HandOrPrint(err, BadName(fn, 7942, name)), nullptr;
  TString base;
  if (nodePath) {
    base = nodePath;
  } else {
    // Without nodePath, the file's current entry serves as the base.
    T *current = khfa_CurrentEntryPath(file, &sub);
    if (!current) return HandOrPrint(err, Make(fn, 7977, sub, KTXT_T("khfa_CurrentEntryPath failed"))), nullptr;
    base = Own(current);
  }
  T *path = nullptr;
  // Codes 0 to 2 set name as the last node of the base path, which puts the table beside the base.
  // Codes 3 and 4 add name after it, which puts the table below the base.
  if (code <= 2) {
    path = kfnp_NodePathSet(base.c_str(), name, KFNP_LAST_NODE, -1, &sub);
    if (!path)
      return HandOrPrint(err, Make(fn, code == 0 ? 7990 : 8000, sub, KTXT_T("kfnp_NodePathSet failed"))), nullptr;
  } else {
    path = ChildPath(base.c_str(), name, fn, 8010, 8017, &sub);
    // ChildPath has already built a full report under this method's name, so it is passed on
    // without another one around it.
    if (!path) return HandOrPrint(err, sub), nullptr;
  }
  // Filled in only once the path exists, so a failure above leaves any earlier placement as it
  // was.
  Pending p;
  p.pending = true;
  p.file = file;
  p.fileName = file->fileName ? TString(file->fileName) : TString();
  p.parentPath = base;
  p.name = name;
  p.placement = code;
  p.seekMethod = seekMethod;
  tPending = std::move(p);
  return path;
}

BASALT_API int kdsc_HFATableCreate(void *fileArg, const T *tablePath, int rowCount, void **handle) {
  auto *file = static_cast<Khfa_File *>(fileArg);
  // Taken before the arguments are checked, so even a refused call uses up the placement.
  const Pending pending = TakePending(file);
  return Printed([&](Kerr_ErrorReport **err) {
    const T *const fn = KTXT_T("kdsc_HFATableCreate");
    if (handle) *handle = nullptr;
    if (!file || !file->dictionary || !tablePath || !handle)
      return *err = Make(fn, 8050, nullptr, KTXT_T("Bad parms.")), -1;
    if (rowCount < 0)
      return *err = kerr_CreateErrorReport(fn, 8052, 2, nullptr, KTXT_T("Row count %d is invalid"), rowCount), -1;
    auto *t = new (std::nothrow) TableHandle{file, TString(), rowCount};
    if (!t) return *err = Make(fn, 8057, nullptr, KTXT_T("No memory")), -1;
    t->path = tablePath;
    KMIF_DESIGN *design = nullptr;
    Kerr_ErrorReport *sub = nullptr;
    if (AddDesigns(file, fn, {8071, 8076, 8084, 8089}, true, &design, nullptr, err) != 0) {
      delete t;
      return -1;
    }
    const Kdsc_Table record{rowCount};
    // With a placement, the node goes where kdsc_HFATableArgsSet said and tablePath merely becomes
    // the handle's path. The two must agree, or later seeks through the handle will not find the
    // table.
    if (pending.pending) {
      khfa_ObjectWrite(file, pending.parentPath.c_str(), pending.name.c_str(), kTableType, pending.placement, &record,
                       design, &sub);
    } else {
      // Without a placement, the table becomes the first child of the node that tablePath names as
      // its parent.
      TString parent, name;
      if (SplitPath(tablePath, &parent, &name, fn, 8107, 8112, err) != 0) {
        delete t;
        return -1;
      }
      if (name.empty() || SplitsPath(name.c_str())) {
        delete t;
        return *err = kerr_CreateErrorReport(fn, 8112, 2, nullptr, KTXT_T("Invalid table path %s"), tablePath), -1;
      }
      khfa_ObjectWrite(file, parent.c_str(), name.c_str(), kTableType, KHFA_WRITE_FIRST_CHILD, &record, design, &sub);
    }
    if (sub) {
      delete t;
      return *err = Make(fn, 8125, sub, KTXT_T("khfa_ObjectWrite failed")), -1;
    }
    *handle = t;
    return 0;
  });
}

// Opens a table by path or by the thread's placement. A result of 0 with *handle null means that
// there is no such table, or that the node is of another type; -1 is kept for real failures.
BASALT_API int kdsc_HFATableOpen(void *fileArg, const T *tablePath, int *rowCount, void **handle) {
  auto *file = static_cast<Khfa_File *>(fileArg);
  const Pending pending = TakePending(file);
  return Printed([&](Kerr_ErrorReport **err) {
    const T *const fn = KTXT_T("kdsc_HFATableOpen");
    if (handle) *handle = nullptr;
    if (!file || !file->dictionary || !tablePath || !handle)
      return *err = Make(fn, 8235, nullptr, KTXT_T("Bad parms.")), -1;
    // Opening leaves the dictionary's changed mark as it found it.
    const int32_t changed = file->dictionary->changed;
    // Cleared and then restored around AddDesigns, also when it fails. Otherwise merely opening a
    // table could cause the dictionary to be written.
    file->dictionary->changed = 0;
    KMIF_DESIGN *design = nullptr;
    const int added = AddDesigns(file, fn, {8241, 8246, 8254, 8259}, false, &design, nullptr, err);
    file->dictionary->changed = changed;
    if (added != 0) return -1;
    Kerr_ErrorReport *sub = nullptr;
    void *data = nullptr;
    int32_t size = 0;
    const T *type = nullptr;
    if (pending.pending) {
      type = khfa_ObjectDataReadIfPresent(file, pending.parentPath.c_str(), pending.name.c_str(), pending.seekMethod,
                                          &data, &size, nullptr, &sub);
    } else {
      // Without a placement, the table is looked up by its name among the children of its parent.
      TString parent, name;
      if (SplitPath(tablePath, &parent, &name, fn, 8284, 8289, err) != 0) return -1;
      type = khfa_ObjectDataReadIfPresent(file, parent.c_str(), name.c_str(), KHFA_SEEK_CHILD_NAME, &data, &size,
                                          nullptr, &sub);
    }
    if (!type) {
      if (sub) return *err = Make(fn, 8299, sub, KTXT_T("khfa_ObjectDataReadIfPresent failed")), -1;
      return 0;
    }
    if (!data || size <= 0 || TString(type) != kTableType) {
      kmsc_HeapFree(data);
      return 0;
    }
    Kdsc_Table record{};
    const void *cursor = data;
    const int32_t consumed =
        kmif_ConvertToHostBounded(nullptr, &cursor, static_cast<size_t>(size), design, &record, &sub);
    kmsc_HeapFree(data);
    if (consumed < 0) return *err = Make(fn, 8311, sub, KTXT_T("kmif_ConvertToHost failed")), -1;
    // A negative count would pass OpenColumn's comparison for any column, so it is stopped here.
    if (record.numrows < 0)
      return *err =
                 kerr_CreateErrorReport(fn, 8312, 2, nullptr, KTXT_T("Table row count %d is invalid"), record.numrows),
             -1;
    auto *t = new (std::nothrow) TableHandle{file, TString(), record.numrows};
    if (!t) return *err = Make(fn, 8314, nullptr, KTXT_T("No memory")), -1;
    t->path = tablePath;
    if (rowCount) *rowCount = record.numrows;
    *handle = t;
    return 0;
  });
}

// Column handles keep a pointer to this table, so they should be closed first.
BASALT_API int kdsc_HFATableClose(void *handle) {
  delete static_cast<TableHandle *>(handle);
  return 0;
}

// Deletes a table and gives back its columns' blocks. Their positions are gathered while the
// columns can still be opened, then the node is deleted, then the space is freed. A table that
// doesn't exist counts as success.
BASALT_API int kdsc_HFATableDestroy(void *fileArg, const T *tablePath) {
  auto *file = static_cast<Khfa_File *>(fileArg);
  const T *const fn = KTXT_T("kdsc_HFATableDestroy");
  if (!file || !tablePath) {
    PrintAndFree(Make(fn, 8470, nullptr, KTXT_T("Bad parms.")));
    return -1;
  }
  void *handle = nullptr;
  int rows = 0;
  // The open prints its own report, and this one adds that it happened during a deletion.
  if (kdsc_HFATableOpen(file, tablePath, &rows, &handle) != 0) {
    PrintAndFree(Make(fn, 8479, nullptr, KTXT_T("kdsc_HFATableOpen failed")));
    return -1;
  }
  if (!handle) return 0;
  auto *t = static_cast<TableHandle *>(handle);
  Kerr_ErrorReport *sub = nullptr;
  std::vector<TString> names;
  // Not being able to list the columns doesn't stop the deletion. Their blocks just can't be given
  // back, and the partial list is dropped.
  if (ColumnNames(t, &names, &sub) != 0) {
    PrintAndFree(
        kerr_CreateErrorReport(fn, 8488, 1, sub,
                               KTXT_T("Cannot get column names of table KTXT_LCHAR('%s') for deletion"), tablePath),
        sub);
    sub = nullptr;
    names.clear();
  }
  struct Block {
    uint32_t position;
    int64_t size;
  };
  std::vector<Block> blocks;
  for (const TString &name : names) {
    ColumnHandle *c = nullptr;
    // Opened in normal mode, so a column shorter than its table is refused here. It is reported
    // and its block is left out of the list.
    if (OpenColumn(t, name.c_str(), false, &c, &sub) < 0 || !c) {
      PrintAndFree(kerr_CreateErrorReport(fn, 8505, 1, sub, KTXT_T("Cannot open column KTXT_LCHAR('%s') for deletion"),
                                          name.c_str()),
                   sub);
      sub = nullptr;
      continue;
    }
    // Sized by the column's own row count, which may be larger than the table's.
    blocks.push_back({c->dataOffset, int64_t{c->numRows} * ElementFileSize(c->dataType, c->maxNumChars)});
    CloseColumn(c);
  }
  // From here on just tablePath and the gathered blocks are used, because t is gone.
  kdsc_HFATableClose(t);
  // The node goes first: its blocks are given back only once nothing
  // points at them.
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, tablePath, &sub)) {
    PrintAndFree(Make(fn, 8525, sub, KTXT_T("khfa_EntrySeek failed")), sub);
    return -1;
  }
  khfa_EntryDelete(file, &sub);
  if (sub) {
    PrintAndFree(Make(fn, 8529, sub, KTXT_T("khfa_EntryDelete failed")), sub);
    return -1;
  }
  for (const Block &b : blocks) FreeBlock(file, b.position, b.size, fn, 8515);
  return 0;
}

BASALT_API int kdsc_HFATableRowCountSet(void *handle, int count) {
  return Printed([&](Kerr_ErrorReport **err) {
    if (!handle) return *err = Make(KTXT_T("kdsc_HFATableRowCountSet"), 8580, nullptr, KTXT_T("Bad parms.")), -1;
    return SetRowCount(static_cast<TableHandle *>(handle), count, err);
  });
}

// Returns the names all or nothing: both outputs are set once each copy has been made. A table
// without columns gives 0 with *count 0 and *names null.
BASALT_API int kdsc_HFATableColumnNamesGet(void *handle, int *count, T ***names) {
  return Printed([&](Kerr_ErrorReport **err) {
    const T *const fn = KTXT_T("kdsc_HFATableColumnNamesGet");
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!handle || !count || !names) return *err = Make(fn, 8780, nullptr, KTXT_T("Bad parms.")), -1;
    std::vector<TString> list;
    if (ColumnNames(static_cast<TableHandle *>(handle), &list, err) != 0) return -1;
    if (list.empty()) return 0;
    auto **out = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *) * list.size()));
    if (!out) return *err = Make(fn, 8791, nullptr, KTXT_T("No memory")), -1;
    for (size_t i = 0; i < list.size(); ++i) {
      // On failure the i copies already made are freed along with the array.
      if (!(out[i] = kstr_Duplicate(list[i].c_str()))) {
        for (size_t j = 0; j < i; ++j) kmsc_HeapFree(out[j]);
        kmsc_HeapFree(out);
        return *err = Make(fn, 8805, nullptr, KTXT_T("No memory")), -1;
      }
    }
    *names = out;
    *count = static_cast<int>(list.size());
    return 0;
  });
}

// Renames columns pair by pair, each taking effect before the next. With the pairs a to b and b to
// c, the column that started as a ends up as c. A failure leaves the earlier renames in place.
// Open column handles keep the old path, so they must be reopened after a rename.
BASALT_API int kdsc_HFATableColumnNamesSet(void *handle, int count, T **oldNames, T **newNames) {
  return Printed([&](Kerr_ErrorReport **err) {
    const T *const fn = KTXT_T("kdsc_HFATableColumnNamesSet");
    if (count == 0) return 0;
    if (!handle || count < 0 || !oldNames || !newNames) return *err = Make(fn, 8850, nullptr, KTXT_T("Bad parms.")), -1;
    auto *t = static_cast<TableHandle *>(handle);
    Kerr_ErrorReport *sub = nullptr;
    for (int i = 0; i < count; ++i) {
      if (!oldNames[i] || !newNames[i]) return *err = Make(fn, 8850, nullptr, KTXT_T("Bad parms.")), -1;
      if (SplitsPath(oldNames[i])) return *err = BadName(fn, 8852, oldNames[i]), -1;
      if (SplitsPath(newNames[i])) return *err = BadName(fn, 8852, newNames[i]), -1;
      // Repeated in every round, because khfa_EntryMove works from the current entry, and that has
      // to be the table again.
      if (!khfa_EntrySeek(t->file, KHFA_SEEK_PATH, t->path.c_str(), &sub)) {
        if (sub) return *err = Make(fn, 8855, sub, KTXT_T("khfa_EntrySeek failed")), -1;
        return *err = kerr_CreateErrorReport(fn, 8859, 2, nullptr, KTXT_T("Can't find table %s"), t->path.c_str()), -1;
      }
      khfa_EntryMove(t->file, oldNames[i], newNames[i], &sub);
      if (sub) return *err = Make(fn, 8867, sub, KTXT_T("khfa_EntryMove failed")), -1;
    }
    return 0;
  });
}

// Creates a column with one zeroed row for each row of the table. Names, types and designs are
// dealt with first, so most failures occur before any file space is taken.
BASALT_API int kdsc_HFAColumnCreate(void *table, const T *name, int typeIndex, int maxNumChars, void **handle) {
  return Printed([&](Kerr_ErrorReport **err) {
    const T *const fn = KTXT_T("kdsc_HFAColumnCreate");
    if (handle) *handle = nullptr;
    auto *t = static_cast<TableHandle *>(table);
    if (!t || !name || !*name || !handle) return *err = Make(fn, 8890, nullptr, KTXT_T("Bad parms.")), -1;
    if (SplitsPath(name)) return *err = BadName(fn, 8892, name), -1;
    if (typeIndex < KDSC_COLUMN_INTEGER || typeIndex > KDSC_COLUMN_STRING)
      return *err = kerr_CreateErrorReport(fn, 8920, 2, nullptr, KTXT_T("Unknown column type %d."), typeIndex), -1;
    if (typeIndex == KDSC_COLUMN_STRING && (maxNumChars < 1 || maxNumChars > KDSC_HFA_MAX_CHARS))
      return *err = Make(fn, 8922, nullptr, KTXT_T("maxNumChars invalid for string type")), -1;
    Khfa_File *file = t->file;
    Kerr_ErrorReport *sub = nullptr;
    // dataOffset is 0 until the column is fully written. The row count comes from the table's
    // handle, so the new column satisfies OpenColumn's length check.
    auto *c = new (std::nothrow) ColumnHandle{t, TString(), 0, t->rowCount, typeIndex, maxNumChars, nullptr};
    if (!c) return *err = Make(fn, 8896, nullptr, KTXT_T("No memory")), -1;
    T *path = ChildPath(t->path.c_str(), name, fn, 8905, 8911, err);
    if (!path) {
      CloseColumn(c);
      return -1;
    }
    c->path = Own(path);
    KMIF_DESIGN *design = nullptr;
    if (AddDesigns(file, fn, {8915, 8915, 8915, 8915}, true, nullptr, &design, err) != 0) {
      CloseColumn(c);
      return -1;
    }
    // Also sets maxNumChars to 0 for number columns, whatever the caller passed, so the record
    // written below carries the corrected value.
    if (ElementDesign(name, c->dataType, &c->maxNumChars, &c->elementDesign, &sub) != 0) {
      CloseColumn(c);
      return *err = Make(fn, 8928, sub, KTXT_T("kdsc_HFAColumnElementDesignCreate failed")), -1;
    }
    const int64_t size = int64_t{t->rowCount} * ElementFileSize(c->dataType, c->maxNumChars);
    if (size > INT32_MAX) {
      CloseColumn(c);
      return *err = kerr_CreateErrorReport(fn, 8940, 2, nullptr, KTXT_T("Column block of %lld bytes is too large"),
                                           static_cast<long long>(size)),
             -1;
    }
    // A 0-row table has no room for a column: the free space refuses an
    // empty block.
    const uint32_t block = khfa_NextFreePos(file, static_cast<int32_t>(size), &sub);
    if (!block) {
      CloseColumn(c);
      return *err = Make(fn, 8940, sub, KTXT_T("khfa_NextFreePos failed")), -1;
    }
    Kerr_ErrorReport *failure = nullptr;
    // Zeroed before the node is written, so that a column which can be found holds defined values
    // instead of whatever the space contained before.
    if (ZeroFill(file, block, size, &sub) != 0) {
      failure = Make(fn, 8940, sub, KTXT_T("khfa_FileMIFDataWrite failed"));
    } else {
      const Kdsc_Column record{t->rowCount, block, c->dataType, c->maxNumChars};
      khfa_ObjectWrite(file, t->path.c_str(), name, kColumnType, KHFA_WRITE_LAST_CHILD, &record, design, &sub);
      if (sub) failure = Make(fn, 8947, sub, KTXT_T("khfa_ObjectWrite failed"));
    }
    // No usable column node came of it, so the block is returned to the free space.
    if (failure) {
      FreeBlock(file, block, size, fn, 8965);
      CloseColumn(c);
      return *err = failure, -1;
    }
    c->dataOffset = block;
    *handle = c;
    return 0;
  });
}

// Opens a column through the shared row-count mode. In that mode a positive result is the stored
// row count and not an error. A missing column leaves *typeIndex and *maxNumChars untouched and
// *handle null.
BASALT_API int kdsc_HFAColumnOpen(void *table, const T *name, int *typeIndex, int *maxNumChars, void **handle) {
  return Printed([&](Kerr_ErrorReport **err) {
    if (handle) *handle = nullptr;
    ColumnHandle *c = nullptr;
    const int result = OpenColumn(static_cast<TableHandle *>(table), name, gRowCountUpdate, &c, err);
    if (result < 0 || !c) return result;
    if (typeIndex) *typeIndex = c->dataType;
    if (maxNumChars) *maxNumChars = c->maxNumChars;
    // A caller that passes no handle is just asking for the type and width, so the column is
    // closed again here to avoid a leak.
    if (handle) *handle = c;
    else CloseColumn(c);
    return result;
  });
}

BASALT_API int kdsc_HFAColumnClose(void *handle) {
  CloseColumn(static_cast<ColumnHandle *>(handle));
  return 0;
}

// Deletes one column: position and size are noted, the node is deleted, and then the block is
// freed. A column that doesn't exist gives 0. OpenColumn also catches a null table or name, so t
// is not used before it has been checked.
BASALT_API int kdsc_HFAColumnDestroy(void *table, const T *name) {
  const T *const fn = KTXT_T("kdsc_HFAColumnDestroy");
  auto *t = static_cast<TableHandle *>(table);
  Kerr_ErrorReport *sub = nullptr;
  ColumnHandle *c = nullptr;
  if (OpenColumn(t, name, false, &c, &sub) < 0) {
    PrintAndFree(kerr_CreateErrorReport(fn, 9135, 1, sub, KTXT_T("Cannot open column KTXT_LCHAR('%s') for deletion"),
                                        name ? name : KTXT_T("")),
                 sub);
    return -1;
  }
  if (!c) return 0;
  // Copied now because the handle is closed before the node is deleted.
  const uint32_t block = c->dataOffset;
  const int64_t size = int64_t{c->numRows} * ElementFileSize(c->dataType, c->maxNumChars);
  CloseColumn(c);
  Khfa_File *file = t->file;
  Kerr_ErrorReport *failure = nullptr;
  // Set apart from the report: a report that could not be made is still a
  // failure.
  bool failed = true;
  // The second seek looks among the children of the entry that the first made current, and the
  // deletion acts on the entry that the second found. The three steps must stay in this order.
  if (!khfa_EntrySeek(file, KHFA_SEEK_PATH, t->path.c_str(), &sub))
    failure = sub ? Make(fn, 9152, sub, KTXT_T("khfa_EntrySeek failed"))
                  : Make(fn, 9155, nullptr, KTXT_T("Can't find table node"));
  else if (!khfa_EntrySeek(file, KHFA_SEEK_CHILD_NAME, name, &sub))
    failure = sub ? Make(fn, 9160, sub, KTXT_T("khfa_EntrySeek failed"))
                  : Make(fn, 9163, nullptr, KTXT_T("Can't find column"));
  else if (khfa_EntryDelete(file, &sub), sub) failure = Make(fn, 9167, sub, KTXT_T("khfa_EntryDelete failed"));
  else failed = false;
  if (failed) {
    // The block stays taken: the node still points at it.
    PrintAndFree(failure, sub);
    return -1;
  }
  FreeBlock(file, block, size, fn, 9145);
  return 0;
}

// Gives the time of the last write in whole seconds, dropping any fraction: 12.9 becomes 12. It is
// read from the node, so writes made through other handles show up too. *time is 0 after a
// failure.
BASALT_API int kdsc_HFAColumnModTimeGet(void *handle, int64_t *time) {
  return Printed([&](Kerr_ErrorReport **err) {
    const T *const fn = KTXT_T("kdsc_HFAColumnModTimeGet");
    if (time) *time = 0;
    auto *c = static_cast<ColumnHandle *>(handle);
    if (!c || !time) return *err = Make(fn, 9355, nullptr, KTXT_T("Bad parms.")), -1;
    Kerr_ErrorReport *sub = nullptr;
    Khfa_Entry *e = khfa_EntrySeek(c->table->file, KHFA_SEEK_PATH, c->path.c_str(), &sub);
    if (!e) {
      *err = sub ? Make(fn, 9361, sub, KTXT_T("khfa_EntrySeek failed"))
                 : kerr_CreateErrorReport(fn, 9365, 2, nullptr, KTXT_T("Cannot find column node %s"), c->path.c_str());
      return -1;
    }
    // A stored time that no 64-bit count can hold (crafted or damaged
    // files) counts as no time.
    const double stored = e->modTime;
    *time = stored >= -0x1p63 && stored < 0x1p63 ? static_cast<int64_t>(stored) : 0;
    return 0;
  });
}

BASALT_API int kdsc_HFAColumnDataRead(void *handle, int firstRow, int count, void *values) {
  return Printed([&](Kerr_ErrorReport **err) {
    return ReadValues(static_cast<ColumnHandle *>(handle), firstRow, count, values, err);
  });
}

BASALT_API int kdsc_HFAColumnDataWrite(void *handle, int firstRow, int count, void *values) {
  return Printed([&](Kerr_ErrorReport **err) {
    return WriteValues(static_cast<ColumnHandle *>(handle), firstRow, count, values, err);
  });
}

// Builds the design that converts one element of a column, and normalizes maxNumChars. Afterwards
// the caller owns column->elementDesign; after a failure that field is null.
BASALT_API int kdsc_HFAColumnElementDesignCreate(Kdsc_HFAColumnElement *column, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnElementDesignCreate");
  kerr_Init(err);
  if (!column) return HandOrPrint(err, Make(fn, 9789, nullptr, KTXT_T("Bad parms."))), -1;
  column->elementDesign = nullptr;
  // The design needs a name, so a column without one gets a general one.
  const T *name = column->name && *column->name ? column->name : KTXT_T("element");
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = nullptr;
  // Set along with each design, so that the single check after the switch can report which kind
  // failed.
  int32_t number = 0;
  switch (column->dataType) {
    case KDSC_COLUMN_INTEGER:
      design = kmif_DesignCreate(nullptr, name, &sub, KMIF_INT, KTXT_T("element"), 0);
      number = 9799;
      break;
    case KDSC_COLUMN_REAL:
      design = kmif_DesignCreate(nullptr, name, &sub, KMIF_DOUBLE, KTXT_T("element"), 0);
      number = 9808;
      break;
    case KDSC_COLUMN_COMPLEX:
      design = kmif_DesignCreate(nullptr, name, &sub, KMIF_DCOMPLEX, KTXT_T("element"), 0);
      number = 9817;
      break;
    case KDSC_COLUMN_STRING:
      // Checked before the design is made, because the width becomes the fixed length of its
      // character array.
      if (column->maxNumChars < 1 || column->maxNumChars > KDSC_HFA_MAX_CHARS)
        return HandOrPrint(err, Make(fn, 9828, nullptr, KTXT_T("maxNumChars invalid for string type"))), -1;
      // The array length goes in as an extra argument ahead of the closing 0, which ends the field
      // list. The explicit int32_t fixes the size of what is passed through the variable
      // arguments.
      design = kmif_DesignCreate(nullptr, name, &sub, KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("element"),
                                 int32_t{column->maxNumChars}, 0);
      number = 9828;
      break;
    default:
      return HandOrPrint(err, kerr_CreateErrorReport(fn, 9833, 2, nullptr, KTXT_T("Unknown column type %d."),
                                                     column->dataType)),
             -1;
  }
  if (!design) return HandOrPrint(err, Make(fn, number, sub, KTXT_T("DesignCreate fail."))), -1;
  // Done only on success, so a refused element keeps the caller's value.
  if (column->dataType != KDSC_COLUMN_STRING) column->maxNumChars = 0;
  column->elementDesign = design;
  return 0;
}

}  // extern "C"
