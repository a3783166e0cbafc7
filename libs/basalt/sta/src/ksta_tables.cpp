// Colour, contrast and class-name tables and their columns in a layer's
// descriptor table.
#include "ksta_tables.h"
#include "ksta_internal.h"

#include "kmsc.h"
#include "ktxt.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

using T = Ktxt_TChar;
using ksta_internal::Sub;

// The index is the component number taken by the colour functions and also the layer index in a
// colour stack, so the order ties layers to columns: layer 2 is read from and written to "Blue".
const T *const kComponents[4] = {KTXT_T("Red"), KTXT_T("Green"), KTXT_T("Blue"), KTXT_T("Opacity")};
// Second name for component 3. It is used when the table has no "Opacity" column but does have
// this one; a new column is still created as "Opacity".
const T *const kOverlay = KTXT_T("Overlay");
const T *const kContrast = KTXT_T("Contrast");
const T *const kClassNames = KTXT_T("Class_Names");
// Passed as the size argument when the string column is created; the real columns pass 0 there.
constexpr int kClassNameChars = 128;
// Report number that links two functions: ksta_ColorTableStackReadCanFail sets it when a layer
// can't be read, and ksta_ColorTableStackRead recognises it and drops the report. Both must go on
// using this constant.
constexpr int32_t kColorReadFailed = 124578;

// The caller's slot during one call.
class Out {
 public:
  // function goes into the reports as their origin. Just the pointer is kept, so the text must
  // outlive this object; the callers here pass literals.
  Out(Kerr_ErrorReport **err, const T *function) : err_(err), function_(function) { kerr_Init(err); }
  // Leaves a severity-2 report (or a note: printed and dropped); false.
  bool Fail(int32_t number, Kerr_ErrorReport *cause, const T *format, ...) {
    // Builds the new report around cause and puts it in the caller's slot, deleting what the slot
    // held. A second Fail therefore replaces the first, which is why callers test failed() before
    // reporting a later close or delete error. The constant false result lets callers write
    // "return out.Fail(...)" or "ok = out.Fail(...)".
    va_list args;
    va_start(args, format);
    Kerr_ErrorReport *r = kerr_CreateErrorReportV(function_, number, 2, cause, format, args);
    va_end(args);
    // Without a new report nothing has taken over cause, so it is freed here.
    if (!r) kerr_DeleteErrorReportEx(&cause);
    if (err_) kerr_DeleteErrorReportEx(err_);
    // A caller that passed no slot gets no report, so the new one is freed instead of being
    // leaked.
    if (err_) *err_ = r;
    else kerr_DeleteErrorReportEx(&r);
    // Set even when err_ is null or the report could not be created. Code that must know whether
    // something went wrong can thus ask failed() without looking at the caller's slot.
    failed_ = true;
    return false;
  }
  // For trouble that must not change the outcome, such as a close error after a good read. It
  // leaves both the caller's slot and failed_ alone. The message goes through "%s", so a percent
  // sign in it is not taken as a format.
  void Note(int32_t number, Kerr_ErrorReport *cause, const T *message) {
    Kerr_ErrorReport *r = kerr_CreateErrorReport(function_, number, 0, cause, KTXT_T("%s"), message);
    if (!r) return kerr_DeleteErrorReportEx(&cause);
    PrintAndFree(&r);
  }
  bool failed() const { return failed_; }

 private:
  // May be null, when the caller wants no report.
  Kerr_ErrorReport **err_;
  const T *function_;
  bool failed_ = false;
};

// The messages of one kind of real-column table (colour or contrast).
struct RealTable {
  // The number beside each field is the report number that CheckRange and WriteRealColumn use with
  // that text. The values are set by position, so the order of the fields matters to both tables
  // below.
  const T *badStart;      // 1
  const T *badCount;      // 2
  const T *openFailed;    // 3 (with the column name for colours)
  const T *createFailed;  // 4
  const T *writeFailed;   // 5
  const T *closeFailed;   // 6
};

// The open and create texts hold a %s for the column name; the start and count texts hold a %d for
// the rejected value.
const RealTable kColorMessages{KTXT_T("Invalid starting bin for color table:  %d"),
                               KTXT_T("Negative number of bins requested from color table:  %d"),
                               KTXT_T("Could not open color table column \"%s\" of table"),
                               KTXT_T("Could not create color table column \"%s\" of table"),
                               KTXT_T("Could not write color table data to table"),
                               KTXT_T("Could not close color table column of table")};
// The open and create texts have no %s here. WriteRealColumn passes the column name for both kinds
// of table, and for this kind it goes unused.
const RealTable kContrastMessages{KTXT_T("Invalid starting bin for contrast table:  %d"),
                                  KTXT_T("Negative number of bins requested from contrast table:  %d"),
                                  KTXT_T("Could not open contrast table column"),
                                  KTXT_T("Could not create contrast table column "),
                                  KTXT_T("Could not write contrast table data to table"),
                                  KTXT_T("Could not close contrast table column of table")};

// The checks of start and count; -1 becomes the rows from start on.
bool CheckRange(Out &out, const RealTable &m, Kdsc_DescriptorTable *table, int start, int *count) {
  // Arguments are checked before the table is touched. A count must be at least 1 or exactly -1,
  // so 0 is refused with report 2.
  if (start < 0) return out.Fail(1, nullptr, m.badStart, start);
  if (*count < 1 && *count != -1) return out.Fail(2, nullptr, m.badCount, *count);
  // With 256 rows and start 56, -1 becomes 200. A null table counts as 0 rows here and is not
  // reported, so callers have to deal with it themselves.
  if (*count == -1) *count = (table ? table->rowCount : 0) - start;
  return true;
}

// Writes data into the real column name (alternative: a column used
// instead when name is absent), creating it when neither exists.
void WriteRealColumn(Out &out, const RealTable &m, Kdsc_DescriptorTable *table, const T *name, const T *alternative,
                     Kgda_BaseData *data, int start, int count) {
  Sub sub;
  const T *use = name;
  // The preferred name is looked up first, so when both columns exist the alternative is left
  // untouched.
  bool exists = kdsc_ColumnExist(table, name, sub.slot()) == KMSC_TRUE;
  // The slot has to be tested as well as the result: a failed lookup also gives false, and going
  // on would try to create a column that may already be there.
  if (sub) return (void)out.Fail(3, sub.release(), m.openFailed, name);
  if (!exists && alternative) {
    exists = kdsc_ColumnExist(table, alternative, sub.slot()) == KMSC_TRUE;
    if (sub) return (void)out.Fail(3, sub.release(), m.openFailed, name);
    if (exists) use = alternative;
  }
  // Opens whichever column was found, but creates under name and not under alternative. For
  // component 3 this means that "Overlay" is updated if it exists and "Opacity" is created if
  // neither does.
  Kdsc_DescriptorColumn *column = exists ? kdsc_ColumnOpen(table, use, sub.slot())
                                         : kdsc_ColumnCreate(table, name, KDSC_COLUMN_REAL, 0, sub.slot());
  // The report tells the two cases apart: 3 when an existing column would not open, 4 when a new
  // one could not be created. The text shows name even if the alternative was the column in use.
  if (!column) return (void)out.Fail(exists ? 3 : 4, sub.release(), exists ? m.openFailed : m.createFailed, name);
  kdsc_ColumnWrite(column, start, count, data, sub.slot());
  if (sub) out.Fail(5, sub.release(), m.writeFailed);
  // The column is closed after a failed write too. The test of failed() keeps a close error from
  // replacing report 5, the write error.
  kdsc_ColumnClose(column, sub.slot());
  if (sub && !out.failed()) out.Fail(6, sub.release(), m.closeFailed);
}

// Sets entries from..to-1 of an f64 table to 0.
void ZeroFrom(Kgda_BaseData *data, int from, int to) {
  // The data is addressed as doubles, so the table must be of type f64. A negative from is raised
  // to 0 to stay inside the array.
  for (int i = std::max(from, 0); i < to; ++i) reinterpret_cast<double *>(data->data)[i] = 0.0;
}

// The rows of count from start that the table has.
int RowsThere(Kdsc_DescriptorTable *table, int start, int count) {
  // With 256 rows, start 200 and count 100 give min(100, 56) = 56. With start 300 the difference
  // is -44, which becomes 0, so a range wholly past the end reads no rows.
  return std::max(0, std::min(count, table->rowCount - start));
}

// Makes an n by 1 table of f64 values. The report carries the name held by out, so it points to
// the public function that was called. The result is null on failure.
Kgda_BaseData *NewRealTable(int n, Out &out) {
  Sub sub;
  Kgda_BaseData *t = kgda_BaseDataCreate(n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, sub.slot());
  if (!t) out.Fail(1, sub.release(), KTXT_T("Error reported by function kgda_TableCreate"));
  return t;
}

// Shared by the colour and contrast copies. create is the matching public create function, so the
// cause inside a report names the right kind of table. Returns destination, or a new table that
// the caller then owns.
Kgda_BaseData *CopyRealTable(Kgda_BaseData *source, Kgda_BaseData *destination, Out &out,
                             Kgda_BaseData *(*create)(int, Kerr_ErrorReport **), const T *createFailed) {
  if (!source) return out.Fail(1, nullptr, KTXT_T("Args")), nullptr;
  if (!destination) {
    Sub sub;
    destination = create(source->numelements, sub.slot());
    if (!destination) return out.Fail(1, sub.release(), createFailed), nullptr;
  }
  // The smaller size wins, so neither array is overrun: copying 256 entries into a table of 100
  // copies the first 100. In a larger destination the entries past the source keep their old
  // values. Both tables must hold f64, since the byte count uses sizeof(double).
  const int n = std::min(source->numelements, destination->numelements);
  std::memcpy(destination->data, source->data, static_cast<size_t>(std::max(n, 0)) * sizeof(double));
  return destination;
}

void DeleteTable(Kgda_BaseData *table, Out &out) {
  Sub sub;
  kgda_BaseDataDelete(table, sub.slot());
  if (sub) out.Fail(1, sub.release(), KTXT_T("Error reported by function kgda_BaseDataDelete"));
}

}  // namespace

extern "C" {

// ---- Records ----------------------------------------------------------------

BASALT_API Kgda_BaseData *ksta_ColorTableCreate(int n, Kerr_ErrorReport **err) {
  // The name given to Out is what the shared helper's report shows as its origin, so each public
  // wrapper sets its own.
  Out out(err, KTXT_T("ksta_ColorTableCreate"));
  return NewRealTable(n, out);
}

BASALT_API Kgda_BaseData *ksta_ContrastTableCreate(int n, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ContrastTableCreate"));
  return NewRealTable(n, out);
}

BASALT_API Kgda_BaseData *ksta_ColorTableCopy(Kgda_BaseData *source, Kgda_BaseData *destination,
                                              Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableCopy"));
  return CopyRealTable(source, destination, out, ksta_ColorTableCreate,
                       KTXT_T("Error reported by function ksta_ColorTableCreate"));
}

BASALT_API Kgda_BaseData *ksta_ContrastTableCopy(Kgda_BaseData *source, Kgda_BaseData *destination,
                                                 Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ContrastTableCopy"));
  return CopyRealTable(source, destination, out, ksta_ContrastTableCreate,
                       KTXT_T("Error reported by function ksta_ContrastTableCreate"));
}

BASALT_API void ksta_ColorTableDelete(Kgda_BaseData *table, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableDelete"));
  DeleteTable(table, out);
}

BASALT_API void ksta_ContrastTableDelete(Kgda_BaseData *table, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ContrastTableDelete"));
  DeleteTable(table, out);
}

BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackCreate(int numComponents, int numBins, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableStackCreate"));
  Sub sub;
  // One layer for each component, each numBins by 1 of f64, which is the same shape that
  // NewRealTable gives a single table.
  Kgda_BaseDataStack *s =
      kgda_BaseDataStackCreate(numComponents, numBins, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, sub.slot());
  // The report has no text of its own; the detail is in the cause.
  if (!s) out.Fail(1, sub.release(), nullptr);
  return s;
}

BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackCopy(Kgda_BaseDataStack *source, Kgda_BaseDataStack *destination,
                                                        Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableStackCopy"));
  Sub sub;
  Kgda_BaseDataStack *s = kgda_BaseDataStackCopy(source, destination, sub.slot());
  if (!s) out.Fail(1, sub.release(), nullptr);
  return s;
}

BASALT_API void ksta_ColorTableStackDelete(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // Passing null for the report means that a failed delete is not passed on to the caller. The
  // caller's slot is just initialised.
  kgda_BaseDataStackDelete(stack, nullptr);
}

BASALT_API Ksta_ClassNames *ksta_ClassNamesCreate(int n, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ClassNamesCreate"));
  Sub sub;
  // Class names are a plain string list, so creating, copying and deleting them is left to the
  // list functions, and their reports become the cause here.
  Ksta_ClassNames *names = kstr_StringListCreate(n, sub.slot());
  if (!names) out.Fail(1, sub.release(), KTXT_T("Unable to create new Ksta_ClassNames structure"));
  return names;
}

BASALT_API Ksta_ClassNames *ksta_ClassNamesCopy(const Ksta_ClassNames *source, Ksta_ClassNames *destination,
                                                Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ClassNamesCopy"));
  Sub sub;
  Ksta_ClassNames *names = kstr_StringListCopy(source, destination, sub.slot());
  if (!names) out.Fail(1, sub.release(), KTXT_T("Unable to copy Ksta_ClassNames structure"));
  return names;
}

BASALT_API void ksta_ClassNamesDelete(Ksta_ClassNames *names, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ClassNamesDelete"));
  Sub sub;
  kstr_StringListDelete(names, sub.slot());
  if (sub) out.Fail(1, sub.release(), KTXT_T("Unable to delete Ksta_ClassNames structure"));
}

// ---- Colour tables in the table -----------------------------------------------

BASALT_API void ksta_ColorTableWrite(Kdsc_DescriptorTable *table, Kgda_BaseData *colorTable, int component, int start,
                                     int count, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableWrite"));
  // Range errors are reported before a bad component: with start -1 and component 9 the caller
  // gets report 1, not 7.
  if (!CheckRange(out, kColorMessages, table, start, &count)) return;
  if (component < 0 || component > 3)
    return (void)out.Fail(7, nullptr, KTXT_T("Invalid color table component:  %d"), component);
  // Only component 3 has an alternative column. For 0 to 2 the null alternative makes
  // WriteRealColumn create the column when its own name is missing.
  WriteRealColumn(out, kColorMessages, table, kComponents[component], component == 3 ? kOverlay : nullptr, colorTable,
                  start, count);
}

BASALT_API void ksta_ColorTableStackWrite(Kdsc_DescriptorTable *table, Kgda_BaseDataStack *stack, int start, int count,
                                          Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableStackWrite"));
  // The layer index is used as the component number, and there are four components, so a fifth
  // layer would have no column.
  if (!stack || stack->numlayers > 4) return (void)out.Fail(1, nullptr, nullptr);
  for (int i = 0; i < stack->numlayers; ++i) {
    Sub sub;
    // Layers are written one after another, and the first error ends the loop. Columns written
    // before it keep their new values, as nothing is rolled back. A count of -1 is passed on and
    // worked out in each call.
    ksta_ColorTableWrite(table, stack->layers[i], i, start, count, sub.slot());
    if (sub) return (void)out.Fail(1, sub.release(), nullptr);
  }
}

// There are three outcomes: the filled table; null with a report, for an error; and null without a
// report, when the column isn't there. Callers must look at the slot to tell the last two apart,
// as ksta_ColorTableRead does.
BASALT_API Kgda_BaseData *ksta_ColorTableReadIfPresent(Kdsc_DescriptorTable *table, Kgda_BaseData *colorTable,
                                                       int component, int start, int count, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_ColorTableReadIfPresent");
  Out out(err, fn);
  // The limits on start and count are those of CheckRange, but with this function's own report
  // numbers, and the table is required.
  if (!table) return out.Fail(5467, nullptr, KTXT_T("Args")), nullptr;
  if (start < 0) return out.Fail(5467, nullptr, kColorMessages.badStart, start), nullptr;
  if (count < 1 && count != -1) return out.Fail(5471, nullptr, kColorMessages.badCount, count), nullptr;
  if (count == -1) count = table->rowCount - start;
  if (component < 0 || component > 3)
    return out.Fail(5471, nullptr, KTXT_T("Invalid color table component:  %d"), component), nullptr;
  Sub sub;
  Kgda_BaseData *made = nullptr;
  if (!colorTable) {
    // made remembers that the table was created here. It is what later decides whether a failure
    // may delete it.
    made = colorTable = ksta_ColorTableCreate(count, sub.slot());
    if (!made) return out.Fail(5483, sub.release(), KTXT_T("ksta_ColorTableCreate failed")), nullptr;
  } else if (colorTable->numelements < count) {
    // Room is needed for count entries and not just for the rows present, because the entries past
    // the table's end are filled with zeros.
    return out.Fail(5491, nullptr,
                    KTXT_T("Color table structure can store only %d bins, but %d bins were requested to be read"),
                    colorTable->numelements, count),
           nullptr;
  }
  // If the range runs past the last row, only the rows that exist are read. For 256 rows, start
  // 200 and count 100, entries 0 to 55 come from the column and 56 to 99 become 0.
  const int rows = RowsThere(table, start, count);
  Kdsc_DescriptorColumn *column = kdsc_ColumnOpenIfPresent(table, kComponents[component], sub.slot(), nullptr);
  if (sub) out.Fail(5501, sub.release(), KTXT_T("kdsc_ColumnOpenIfPresent failed"));
  // "Overlay" is tried only if "Opacity" is absent, not if opening it failed; otherwise a real
  // error could be hidden by data from the other column.
  if (!column && !out.failed() && component == 3) {
    column = kdsc_ColumnOpenIfPresent(table, kOverlay, sub.slot(), nullptr);
    if (sub) out.Fail(5518, sub.release(), KTXT_T("kdsc_ColumnOpenIfPresent failed"));
  }
  // Still false without any failure when no column was found, which leads to the null result
  // without a report.
  bool ok = column != nullptr;
  if (column) {
    kdsc_ColumnRead(column, start, rows, colorTable, sub.slot());
    if (sub) ok = out.Fail(5530, sub.release(), KTXT_T("kdsc_ColumnRead failed"));
    else ZeroFrom(colorTable, rows, count);
    // Closed whether or not the read worked. A close error is only noted, since the outcome is
    // already settled by then.
    kdsc_ColumnClose(column, sub.slot());
    if (sub) out.Note(5547, sub.release(), KTXT_T("kdsc_ColumnClose failed"));
  }
  if (!ok) {
    // A table that the caller passed in stays the caller's and is not deleted, even though null is
    // returned.
    if (made) {
      ksta_ColorTableDelete(made, sub.slot());
      if (sub) out.Note(5550, sub.release(), KTXT_T("ksta_ColorTableDelete failed"));
    }
    return nullptr;
  }
  return colorTable;
}

BASALT_API Kgda_BaseData *ksta_ColorTableRead(Kdsc_DescriptorTable *table, Kgda_BaseData *colorTable, int component,
                                              int start, int count, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableRead"));
  Sub sub;
  Kgda_BaseData *got = ksta_ColorTableReadIfPresent(table, colorTable, component, start, count, sub.slot());
  if (sub) return out.Fail(5439, sub.release(), KTXT_T("ksta_ColorTableReadIfPresent failed")), nullptr;
  // Null without a report means that the column is absent. Here, where the column is required,
  // that becomes an error. For component 3 the text names "Opacity" although "Overlay" was looked
  // for too.
  if (!got)
    return out.Fail(5442, nullptr, KTXT_T("Column %s does not exist"),
                    component >= 0 && component < 4 ? kComponents[component] : KTXT_T("")),
           nullptr;
  return got;
}

BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackReadCanFail(Kdsc_DescriptorTable *table, Kgda_BaseDataStack *stack,
                                                               int start, int count, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ColorTableStackReadCanFail"));
  if (!table) return out.Fail(6536, nullptr, KTXT_T("Args")), nullptr;
  // Worked out here because a new stack needs a real size; the layer reads below then get the same
  // number.
  if (count == -1) count = table->rowCount - start;
  Kgda_BaseDataStack *made = nullptr;
  Sub sub;
  if (!stack) {
    // The number of layers is the highest component present plus one, not the number of columns
    // found. With "Red" and "Blue" alone it is 3, and the read of layer 1 then fails because
    // "Green" is missing.
    int components = 0;
    for (int i = 0; i < 4; ++i) {
      const bool there = kdsc_ColumnExist(table, kComponents[i], sub.slot()) == KMSC_TRUE;
      if (sub) return out.Fail(6536, sub.release(), KTXT_T("Problem determining existence of color columns.")), nullptr;
      if (there) components = i + 1;
    }
    const bool overlay = kdsc_ColumnExist(table, kOverlay, sub.slot()) == KMSC_TRUE;
    if (sub) return out.Fail(6536, sub.release(), KTXT_T("Problem determining existence of color columns.")), nullptr;
    // "Overlay" stands in for component 3, so its presence calls for all four layers.
    if (overlay) components = 4;
    made = stack = ksta_ColorTableStackCreate(components, count, sub.slot());
    if (!made) return out.Fail(6540, sub.release(), KTXT_T("Error creating output stack.")), nullptr;
  }
  for (int i = 0; i < stack->numlayers; ++i) {
    // The returned pointer isn't needed, as the layer is filled in place; an error shows in sub.
    ksta_ColorTableRead(table, stack->layers[i], i, start, count, sub.slot());
    if (sub) {
      // Given this number whatever stopped the layer read, be it a missing column or a refused
      // argument. The precise reason is in the cause.
      out.Fail(kColorReadFailed, sub.release(), KTXT_T("Error reading color table %d from the image."), i);
      break;
    }
  }
  // A stack made here is dropped on failure. A stack passed in is returned together with the
  // report, and the layers before the failing one already hold new values.
  if (out.failed() && made) {
    kgda_BaseDataStackDelete(made, nullptr);
    return nullptr;
  }
  return stack;
}

BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackRead(Kdsc_DescriptorTable *table, Kgda_BaseDataStack *stack,
                                                        int start, int count, Kerr_ErrorReport **err) {
  // A report already waiting in the slot stops the call before anything is read, and that report
  // is left in place.
  if (err && *err) return nullptr;
  Kerr_ErrorReport *local = nullptr;
  Kgda_BaseDataStack *got = ksta_ColorTableStackReadCanFail(table, stack, start, count, &local);
  // Layer read errors are forgiven, while others, such as a null table or a stack that could not
  // be created, still reach the caller. After a forgiven error the result is the caller's own
  // stack, perhaps partly filled, or null if none was passed in. Null can therefore come back
  // without a report.
  if (local && local->number == kColorReadFailed) kerr_DeleteErrorReportEx(&local);
  if (err) *err = local;
  else kerr_DeleteErrorReportEx(&local);
  return got;
}

// ---- Contrast tables in the table -----------------------------------------------

BASALT_API void ksta_ContrastTableWrite(Kdsc_DescriptorTable *table, Kgda_BaseData *contrastTable, int start, int count,
                                        Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ContrastTableWrite"));
  if (!CheckRange(out, kContrastMessages, table, start, &count)) return;
  // Contrast has a single column name, so there is no alternative to look for.
  WriteRealColumn(out, kContrastMessages, table, kContrast, nullptr, contrastTable, start, count);
}

BASALT_API Kgda_BaseData *ksta_ContrastTableRead(Kdsc_DescriptorTable *table, Kgda_BaseData *contrastTable, int start,
                                                 int count, Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ContrastTableRead"));
  if (!CheckRange(out, kContrastMessages, table, start, &count)) return nullptr;
  // Needed because CheckRange accepts a null table, while the code below reads its row count.
  if (!table) return out.Fail(5, nullptr, KTXT_T("Could not open contrast table column ")), nullptr;
  Sub sub;
  Kgda_BaseData *made = nullptr;
  if (!contrastTable) {
    made = contrastTable = ksta_ContrastTableCreate(count, sub.slot());
    if (!made)
      return out.Fail(3, sub.release(), KTXT_T("Error reported by function ksta_ContrastTableCreate")), nullptr;
  } else if (contrastTable->numelements < count) {
    return out.Fail(4, nullptr,
                    KTXT_T("Contrast table structure can store only %d bins, but %d bins were requested to be read"),
                    contrastTable->numelements, count),
           nullptr;
  }
  const int rows = RowsThere(table, start, count);
  Kdsc_DescriptorColumn *column = kdsc_ColumnOpen(table, kContrast, sub.slot());
  if (!column) {
    out.Fail(5, sub.release(), KTXT_T("Could not open contrast table column "));
  } else {
    kdsc_ColumnRead(column, start, rows, contrastTable, sub.slot());
    if (sub) out.Fail(6, sub.release(), KTXT_T("Could not read contrast table data from contrast table"));
    else ZeroFrom(contrastTable, rows, count);
    // Taken before the close, so that a close error can be told from a failed read.
    const bool readOk = !out.failed();
    kdsc_ColumnClose(column, sub.slot());
    if (sub && readOk) {
      out.Fail(7, sub.release(), KTXT_T("Could not close contrast table column of table"));
      // Here the caller gets both a table and report 7, so a report in the slot does not by itself
      // mean that there are no values. A table made here passes to the caller as usual.
      return contrastTable;  // the values were read
    }
  }
  if (out.failed()) {
    // The delete gets no slot, so the report that explains the failure stays the one the caller
    // sees.
    if (made) kgda_BaseDataDelete(made, nullptr);
    return nullptr;
  }
  return contrastTable;
}

// ---- Class names in the table -----------------------------------------------------

BASALT_API void ksta_ClassNamesWrite(Kdsc_DescriptorTable *table, Ksta_ClassNames *classNames, int start, int count,
                                     Kerr_ErrorReport **err) {
  Out out(err, KTXT_T("ksta_ClassNamesWrite"));
  if (start < 0) return (void)out.Fail(1, nullptr, KTXT_T("Invalid starting bin for class names table:  %d"), start);
  if (count < 1 && count != -1)
    return (void)out.Fail(2, nullptr, KTXT_T("Negative number of bins requested from class names table:  %d"), count);
  // With 256 rows and start 0, -1 asks for 256 names. A list of 10 is then refused with report 9
  // and not written in part; to write just those 10, the caller passes count 10.
  if (count == -1) count = (table ? table->rowCount : 0) - start;
  // The names come from the list: never more than it holds.
  if (!classNames || count > classNames->count)
    return (void)out.Fail(9, nullptr, KTXT_T("Class names structure holds only %d names, but %d were requested"),
                          classNames ? classNames->count : 0, count);
  Sub sub;
  const bool exists = kdsc_ColumnExist(table, kClassNames, sub.slot()) == KMSC_TRUE;
  if (sub) return (void)out.Fail(3, sub.release(), KTXT_T("Could not open class names column of table"));
  Kdsc_DescriptorColumn *column = nullptr;
  if (exists) {
    column = kdsc_ColumnOpen(table, kClassNames, sub.slot());
    if (!column) return (void)out.Fail(3, sub.release(), KTXT_T("Could not open class names column of table"));
    // A column of this name may exist with another type. It is refused before a string cell is
    // written to it.
    if (column->dataType != KDSC_COLUMN_STRING) {
      out.Fail(6144, nullptr, KTXT_T("Class column, '%s', has the wrong data type!"), kClassNames);
      kdsc_ColumnClose(column, sub.slot());
      // Only noted, so that the wrong-type report stays in the caller's slot.
      if (sub) out.Note(6147, sub.release(), KTXT_T("kdsc_ColumnClose failed"));
      return;
    }
  } else {
    column = kdsc_ColumnCreate(table, kClassNames, KDSC_COLUMN_STRING, kClassNameChars, sub.slot());
    if (!column) return (void)out.Fail(4, sub.release(), KTXT_T("Could not create class names column of table"));
  }
  // A table with a single string cell, used again for each row, so the names can be written one at
  // a time without building a second array of them.
  Kgda_BaseData *cell = kgda_BaseDataCreate(1, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT, nullptr, sub.slot());
  if (!cell) {
    out.Fail(5, sub.release(), KTXT_T("Error reported by function kgda_TableCreate"));
  } else {
    auto **slot = reinterpret_cast<T **>(cell->data);
    for (int i = 0; i < count; ++i) {
      *slot = classNames->strings[i];  // borrowed
      // Name i goes to row start + i: with start 5, the first name lands in row 5. An error stops
      // the loop, and the rows written before it stay written.
      kdsc_ColumnWrite(column, start + i, 1, cell, sub.slot());
      if (sub) {
        out.Fail(6, sub.release(), KTXT_T("Could not write class names data to table"));
        break;
      }
    }
    *slot = nullptr;  // the names stay the list's
    kgda_BaseDataDelete(cell, sub.slot());
    if (sub && !out.failed()) out.Fail(7, sub.release(), KTXT_T("Error reported by function kgda_BaseDataDelete"));
  }
  // Reached after a failed cell creation or write as well, so an opened column is closed on these
  // paths too. The first error keeps its place in the slot.
  kdsc_ColumnClose(column, sub.slot());
  if (sub && !out.failed()) out.Fail(8, sub.release(), KTXT_T("Could not close class names column of table"));
}

BASALT_API Ksta_ClassNames *ksta_ClassNamesRead(Kdsc_DescriptorTable *table, Ksta_ClassNames *classNames, int start,
                                                int count, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_ClassNamesRead");
  Out out(err, fn);
  if (start < 0) return out.Fail(1, nullptr, KTXT_T("Invalid starting bin for class names table:  %d"), start), nullptr;
  if (count < 1 && count != -1)
    return out.Fail(2, nullptr, KTXT_T("Negative number of bins requested from class names table:  %d"), count),
           nullptr;
  if (!table) return out.Fail(5, nullptr, KTXT_T("Could not open class names column of table")), nullptr;
  if (count == -1) count = table->rowCount - start;
  Sub sub;
  Ksta_ClassNames *made = nullptr;
  if (!classNames) {
    made = classNames = ksta_ClassNamesCreate(count, sub.slot());
    if (!made) return out.Fail(3, sub.release(), KTXT_T("Error reported by function ksta_ClassNamesCreate")), nullptr;
  } else if (classNames->count < count) {
    // The list must have a place for count names, because the places past the table's last row are
    // cleared as well.
    return out.Fail(4, nullptr,
                    KTXT_T("Class names structure can store only %d bins, but %d bins were requested to be read"),
                    classNames->count, count),
           nullptr;
  }
  // Frees the list only if it was made here; a list passed in stays with the caller. A failed
  // delete is noted and leaves the earlier report in place.
  auto dropMade = [&] {
    if (!made) return;
    ksta_ClassNamesDelete(made, sub.slot());
    if (sub) out.Note(5983, sub.release(), KTXT_T("ksta_ClassNamesDelete failed"));
  };
  const int rows = RowsThere(table, start, count);
  Kdsc_DescriptorColumn *column = kdsc_ColumnOpen(table, kClassNames, sub.slot());
  if (!column) {
    out.Fail(5, sub.release(), KTXT_T("Could not open class names column of table"));
    dropMade();
    return nullptr;
  }
  if (column->dataType != KDSC_COLUMN_STRING) {
    // This report is printed and freed and does not go into the caller's slot. A column of the
    // wrong type therefore gives a null result without a report there, unlike a column that can't
    // be opened, which gives report 5.
    Kerr_ErrorReport *r = kerr_CreateErrorReport(fn, 5977, 2, nullptr,
                                                 KTXT_T("Class column, '%s', has the wrong data type!"), kClassNames);
    PrintAndFree(&r);
    dropMade();
    kdsc_ColumnClose(column, sub.slot());
    if (sub) out.Note(5988, sub.release(), KTXT_T("kdsc_ColumnClose failed"));
    return nullptr;
  }
  Kgda_BaseData *cell = kgda_BaseDataCreate(1, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT, nullptr, sub.slot());
  if (!cell) {
    out.Fail(6, sub.release(), KTXT_T("Error reported by function kgda_TableCreate"));
  } else {
    auto **slot = reinterpret_cast<T **>(cell->data);
    for (int i = 0; i < rows; ++i) {
      // The old name is freed and its place cleared before the read, so a failed read leaves null
      // there and not a pointer to freed memory.
      kmsc_HeapFree(classNames->strings[i]);
      classNames->strings[i] = nullptr;
      kdsc_ColumnRead(column, start + i, 1, cell, sub.slot());
      if (sub) {
        out.Fail(7, sub.release(), KTXT_T("Could not read class names data from class names table"));
        break;
      }
      // The list gets its own copy, and a null or empty cell is stored as null, so users of the
      // list must expect null entries.
      if (*slot && **slot) classNames->strings[i] = kstr_Duplicate(*slot);
      // The string in the cell is released after copying and the cell is cleared, so neither the
      // next row nor the deletion of the cell meets a freed pointer.
      kmsc_HeapFree(*slot);
      *slot = nullptr;
    }
    kgda_BaseDataDelete(cell, sub.slot());
    if (sub && !out.failed()) out.Fail(8, sub.release(), KTXT_T("Error reported by function kgda_BaseDataDelete"));
  }
  // Names past the table's last row are cleared so that a reused list shows no old entries. With
  // 10 rows, start 0 and count 16, places 10 to 15 become null. After an error this is skipped.
  if (!out.failed())
    for (int i = rows; i < count; ++i) {
      kmsc_HeapFree(classNames->strings[i]);
      classNames->strings[i] = nullptr;
    }
  kdsc_ColumnClose(column, sub.slot());
  // Taken before a close error is reported, so such an error gives report 9 but still returns the
  // names. An earlier failure returns null and drops a list made here; a list passed in may by
  // then have lost some of its old names.
  const bool readOk = !out.failed();
  if (sub && readOk) out.Fail(9, sub.release(), KTXT_T("Could not close class names column of table"));
  if (!readOk) {
    dropMade();
    return nullptr;
  }
  return classNames;
}

}  // extern "C"
