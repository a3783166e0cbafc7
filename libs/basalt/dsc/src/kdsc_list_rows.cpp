// The rows of descriptor-table columns in the listing of a container file
// (khfa_ListFile, in the container layer below): this layer registers its
// printer there while the library is loaded.
#include "kdsc_table.h"
#include "kfio.h"
#include "khfa_list_hook.h"
#include "ktxt_string.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using T = Ktxt_TChar;
using ktxt::TString;

// At most this many rows of a column are listed.
constexpr int kListedRows = 512;

// These deleters hand nullptr as the error slot, so a failure while closing is not reported. In
// PrintRows the column is declared after its table and is therefore closed before it on each
// return path.
struct TableCloser {
  void operator()(Kdsc_DescriptorTable *t) const { kdsc_TableClose(t, nullptr); }
};
struct ColumnCloser {
  void operator()(Kdsc_DescriptorColumn *c) const { kdsc_ColumnClose(c, nullptr); }
};
struct DataDeleter {
  void operator()(Kgda_BaseData *d) const { kgda_BaseDataDelete(d, nullptr); }
};

// Splits the path at its last colon, opens table and column, reads all listed rows at once and
// only then prints. A path, open or read that fails prints nothing and still gives kDone;
// kUnknownType is kept for a column type outside the known range.
khfa_impl::ColumnRowsResult PrintRows(Khfa_File *file, const T *columnPath, int32_t indent) {
  using khfa_impl::ColumnRowsResult;
  const TString path(columnPath);
  const size_t cut = path.rfind(T(':'));
  if (cut == TString::npos || cut + 1 >= path.size()) return ColumnRowsResult::kDone;
  // ":a:b:col" gives table ":a:b" and column "col"; ":col" has its only colon at 0 and gives the
  // table ":".
  const TString tablePath = cut == 0 ? TString(KTXT_T(":")) : path.substr(0, cut);
  const TString name = path.substr(cut + 1);

  std::unique_ptr<Kdsc_DescriptorTable, TableCloser> table(
      kdsc_TableOpen(file, nullptr, tablePath.c_str(), KHFA_SEEK_PATH, nullptr));
  if (!table) return ColumnRowsResult::kDone;
  std::unique_ptr<Kdsc_DescriptorColumn, ColumnCloser> column(kdsc_ColumnOpen(table.get(), name.c_str(), nullptr));
  if (!column) return ColumnRowsResult::kDone;
  static constexpr Kgda_PixelType kTypes[] = {KGDA_TYPE_S32, KGDA_TYPE_F64, KGDA_TYPE_C128, KGDA_TYPE_STRING};
  const int type = column->dataType;
  // The type indexes kTypes below, so this range test has to come first.
  if (type < KDSC_COLUMN_INTEGER || type > KDSC_COLUMN_STRING) return ColumnRowsResult::kUnknownType;
  const int rows = std::min(column->rowCount, kListedRows);
  if (rows <= 0) return ColumnRowsResult::kDone;

  std::unique_ptr<Kgda_BaseData, DataDeleter> values(
      kgda_BaseDataCreate(rows, 1, kTypes[type], KGDA_TABLE_OBJECT, nullptr, nullptr));
  if (!values) return ColumnRowsResult::kDone;
  Kerr_ErrorReport *failed = nullptr;
  kdsc_ColumnRead(column.get(), 0, rows, values.get(), &failed);
  if (failed) {
    kerr_DeleteErrorReportEx(&failed);
    return ColumnRowsResult::kDone;
  }

  const TString blanks(static_cast<size_t>(std::max(indent, 0)), T(' '));
  const T *label = column->name;
  for (int i = 0; i < rows; ++i) {
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s"), blanks.c_str());
    const long row = i;
    switch (type) {
      case KDSC_COLUMN_INTEGER:
        kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s[%ld] = %d\n"), label, row,
                     reinterpret_cast<const int32_t *>(values->data)[i]);
        break;
      case KDSC_COLUMN_REAL:
        kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s[%ld] = %f\n"), label, row,
                     reinterpret_cast<const double *>(values->data)[i]);
        break;
      case KDSC_COLUMN_COMPLEX: {
        // A complex row takes two doubles: row 3 has its parts at indexes 6 and 7.
        const double *parts = reinterpret_cast<const double *>(values->data) + 2 * ptrdiff_t{i};
        kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s[%ld] = (%f"), label, row, parts[0]);
        kfio_Fprintf(KFIO_STDOUT, KTXT_T(",%f)\n"), parts[1]);
        break;
      }
      default: {
        const T *text = reinterpret_cast<T *const *>(values->data)[i];
        TString shown = text ? TString(text) : TString();
        // A positive maxNumChars caps the text shown; a NULL entry is shown as an empty text.
        if (column->maxNumChars > 0 && shown.size() > static_cast<size_t>(column->maxNumChars))
          shown.resize(static_cast<size_t>(column->maxNumChars));
        kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s[%ld] = \"%s\"\n"), label, row, shown.c_str());
        break;
      }
    }
  }
  // With 600 rows, rows 0 to 511 are listed and three dot lines follow, four blanks deeper than
  // the rows.
  if (column->rowCount > kListedRows) {
    const TString deeper(static_cast<size_t>(std::max(indent, 0)) + 4, T(' '));
    for (int k = 0; k < 3; ++k) kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s.\n"), deeper.c_str());
  }
  return ColumnRowsResult::kDone;
}

// The initializer runs when the library is loaded and registers the printer through its comma
// expression; the value itself is not needed.
[[maybe_unused]] const bool gRegistered = (khfa_impl::RegisterColumnRowsPrinter(&PrintRows), true);

}  // namespace
