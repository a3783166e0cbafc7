// Whole columns as descriptor stacks, and the bin function of a table:
// attaching one, with or without adjusting the table's rows to its bins.
#include "kdsc_table.h"
#include "kdsc_table_internal.h"
#include "ktxt_string.h"

#include "kgda_convert.h"
#include "ktxt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using namespace kdsc_table;

namespace {

using ktxt::TString;

// The bytes of a text's UTF-8 form (what a container column stores).
size_t Utf8Length(const T *text) {
  size_t bytes = 0;
#if BASALT_TEXT_WIDE
  // Counts UTF-8 bytes from UTF-16 units: one below 0x80, two below 0x800, four for a surrogate
  // pair and three for the rest. A, é and € take 1, 2 and 3 bytes, 6 together.
  for (size_t i = 0; text[i]; ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (u >= 0xD800 && u <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      bytes += 4;
      // The second unit of the pair is used up here, or it would be counted again as three bytes.
      // A surrogate without its partner does take the three-byte case.
      ++i;
    } else {
      bytes += 3;
    }
  }
#else
  while (text[bytes]) ++bytes;
#endif
  return bytes;
}

// The first layer of a stack, or NULL.
Kgda_BaseData *FirstLayer(Kgda_BaseDataStack *stack) {
  return stack && stack->numlayers > 0 && stack->layers ? stack->layers[0] : nullptr;
}

// The low edge of a bin converted into element (numbytes bytes) of pixel
// type; false when the bin has no edge or there is no conversion.
bool LowEdge(Kdsc_BinFunction *bf, int bin, int pixelType, unsigned char *element, Kerr_ErrorReport **err) {
  // The bin function gives its edges as doubles, hence the F64 row of the converter table. A pixel
  // type out of range has no converter.
  const Kgda_ConvertFunction convert = pixelType >= 0 && pixelType < KGDA_NUM_PIXEL_TYPES
                                           ? kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][pixelType]
                                           : nullptr;
  if (!convert) return false;
  double low = 0.0, high = 0.0;
  kdsc_BinFunctionApplyInverse(bf, bin, &low, &high, err);
  // A failed lookup is seen only through err, so callers must pass a real pointer.
  if (err && *err) return false;
  convert(&low, element, 1);
  return true;
}

// The default adjustment of a table's rows to a new bin function. Columns
// it could not rewrite are named in skipped. False with a report in out
// when it could not run at all.
bool DefaultAdjust(Slot &out, Kdsc_DescriptorTable *table, Kdsc_BinFunction *next, Kgda_PixelType valuePixelType,
                   TString *skipped) {
  // Works in three steps: grow the table if the new function has more bins, rewrite each column in
  // the new layout, then shrink the table if there are fewer bins. Trouble with one column is
  // printed and adds its name to skipped; only a failed listing or translation ends the whole run.
  const T *const fn = KTXT_T("defaultTableRowsAdjustToBinFunction");
  const int n = next ? kdsc_BinFunctionBinCount(next) : 0;
  // The rows the old bins describe: the table's rows before it grows.
  const int oldRows = table->rowCount;
  Sub sub;
  if (table->rowCount < n) {
    kdsc_TableRowCountSet(table, n, sub.slot());
    if (sub) ReportAndPrint(fn, 1476, 1, sub.release(), KTXT_T("kdsc_TableRowCountSet failed"));
  }
  _kstr_StringList *names = kdsc_TableListColumns(table, sub.slot());
  if (!names) return out.Fail(1483, sub.release(), KTXT_T("kdsc_TableListColumns failed"));
  int *map = kdsc_BinFunctionTranslate(n, next, table->binFunction, valuePixelType, sub.slot());
  if (sub) {
    kstr_StringListDelete(names, nullptr);
    return out.Fail(1490, sub.release(), KTXT_T("kdsc_BinFunctionTranslate failed"));
  }
  // Without a map no new bin has an old one.
  auto skip = [&](const T *name) {
    if (!skipped->empty()) *skipped += KTXT_T(", ");
    *skipped += name;
  };
  for (int32_t k = 0; k < names->count; ++k) {
    const T *name = names->strings[k];
    Kdsc_DescriptorColumn *column = kdsc_ColumnOpen(table, name, sub.slot());
    if (!column) {
      ReportAndPrint(fn, 1499, 1, sub.release(), KTXT_T("kdsc_ColumnOpen failed for %s"), name);
      skip(name);
      continue;
    }
    const int pixelType = ColumnPixelType(column->dataType);
    Kgda_BaseData *old = oldRows > 0 ? kgda_BaseDataCreate(oldRows, 1, static_cast<Kgda_PixelType>(pixelType),
                                                           KGDA_TABLE_OBJECT, nullptr, sub.slot())
                                     : nullptr;
    if (!old && oldRows > 0) ReportAndPrint(fn, 1510, 1, sub.release(), KTXT_T("kgda_TableCreate failed"));
    Kgda_BaseData *fresh = n > 0 ? kgda_BaseDataCreate(n, 1, static_cast<Kgda_PixelType>(pixelType), KGDA_TABLE_OBJECT,
                                                       nullptr, sub.slot())
                                 : nullptr;
    if (!fresh && n > 0) ReportAndPrint(fn, 1520, 1, sub.release(), KTXT_T("kgda_TableCreate failed"));
    // An array counts as missing only where one is needed: no old rows or no new bins call for
    // none.
    bool ok = (old || oldRows == 0) && (fresh || n == 0);
    if (old) {
      kdsc_ColumnRead(column, 0, oldRows, old, sub.slot());
      if (sub) {
        ReportAndPrint(fn, 1528, 1, sub.release(), KTXT_T("kdsc_ColumnRead failed"));
        ok = false;
      }
    }
    bool shared = false;  // fresh holds text pointers of old
    if (ok && fresh) {
      const size_t size = static_cast<size_t>(fresh->numbytes);
      // A Value column that just repeats the low edges of the old bins is computed anew instead of
      // copied. With old edges 0, 10, 20 in the column and new edges 0, 5, 10, 15, it becomes 0,
      // 5, 10, 15. Copying through the map could only carry old edges over.
      if (kstr_Eqic(name, KTXT_T("Value")) &&
          kdsc_ColumnDataMatchesBinFunction(old, table->binFunction, valuePixelType) == 1) {
        for (int i = 0; i < n; ++i) {
          if (!LowEdge(next, i, pixelType, fresh->data + i * size, sub.slot())) {
            ReportAndPrint(fn, 1556, 1, sub.release(), KTXT_T("kdsc_BinFunctionApplyInverse failed"));
            ok = false;
            break;
          }
        }
      } else if (old && map) {
        // map[i] names the old row for new row i. With two old rows and a map of 0, 0, 1, -1, new
        // rows 0 and 1 both take old row 0, row 2 takes old row 1, and row 3 keeps what the new
        // array was created with.
        for (int i = 0; i < n; ++i)
          if (map[i] >= 0 && map[i] < oldRows) std::memcpy(fresh->data + i * size, old->data + map[i] * size, size);
        // For strings the copy took the pointers, not the texts, so both arrays, and perhaps
        // several rows of fresh, now point to the same text.
        shared = pixelType == KGDA_TYPE_STRING;
      }
    }
    if (ok && fresh) {
      kdsc_ColumnWrite(column, 0, n, fresh, sub.slot());
      if (sub) {
        ReportAndPrint(fn, 1591, 1, sub.release(), KTXT_T("kdsc_ColumnWrite failed"));
        ok = false;
      }
    }
    if (!ok) skip(name);
    DeleteQuietly(old, fn, 1598);
    // The shared texts belong to old, which is already deleted. Clearing the pointers keeps the
    // deletion of fresh from touching them again.
    if (fresh && shared) std::memset(fresh->data, 0, static_cast<size_t>(n) * sizeof(T *));
    DeleteQuietly(fresh, fn, 1612);
    CloseQuietly(column, fn, 1617);
  }
  // Must come last. Cutting the rows earlier would lose values still to be read, and
  // kdsc_TableRowCountSet also narrows table->binFunction, which the Value test in the loop
  // compares against.
  if (n < table->rowCount) {
    kdsc_TableRowCountSet(table, n, sub.slot());
    if (sub) ReportAndPrint(fn, 1628, 1, sub.release(), KTXT_T("kdsc_TableRowCountSet failed"));
  }
  kstr_StringListDelete(names, sub.slot());
  if (sub) ReportAndPrint(fn, 1636, 0, sub.release(), KTXT_T("kstr_StringListDelete failed"));
  kmsc_HeapFree(map);
  // True even when columns were skipped; the caller learns of those from the list.
  return true;
}

}  // namespace

extern "C" {

BASALT_API Kgda_BaseDataStack *kdsc_DescriptorStackRead(Kdsc_DescriptorTable *table, const T *columnName,
                                                        Kgda_BaseDataStack *stack, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_DescriptorStackRead");
  Slot out(err, fn);
  if (!table) return out.Fail(1, nullptr, KTXT_T("Table pointer is NULL")), nullptr;
  Sub sub;
  Kdsc_DescriptorColumn *column = kdsc_ColumnOpen(table, columnName, sub.slot());
  if (!column) return out.Fail(2, sub.release(), KTXT_T("Could not open column of table")), nullptr;
  Kgda_BaseDataStack *made = nullptr;
  Kgda_BaseData *layer = nullptr;
  // A caller's stack is filled in place and nothing is converted, so its first layer must have the
  // column's type. On a mismatch layer is cleared, which skips the read but not the closing of the
  // column.
  if (stack) {
    layer = FirstLayer(stack);
    const int layerType = layer ? PixelColumnType(layer->datatype) : -1;
    if (!layer || layerType != column->dataType) {
      out.Fail(4, nullptr, KTXT_T("The data type of the descriptor stack does not match that of the column"));
      layer = nullptr;
    }
  } else {
    made =
        kgda_BaseDataStackCreate(1, column->rowCount, 1, static_cast<Kgda_PixelType>(ColumnPixelType(column->dataType)),
                                 KGDA_TABLE_OBJECT, sub.slot());
    if (!made) out.Fail(3, sub.release(), KTXT_T("Can not create descriptor stack!"));
    else layer = FirstLayer(made);
  }
  if (layer) {
    // The shorter length decides: a column of 256 rows gives a layer of 100 its first 100 values,
    // and a column of 50 rows fills only the first 50 elements of that layer.
    kdsc_ColumnRead(column, 0, std::min(column->rowCount, layer->numelements), layer, sub.slot());
    if (sub) {
      out.Fail(5, sub.release(), KTXT_T("Could not read data from this column"));
    } else if (table->binFunction) {
      // The layer carries its own copy; the stack's owner deletes it.
      Kdsc_BinFunction *copy = kdsc_BinFunctionCopy(table->binFunction, nullptr, sub.slot());
      if (!copy) out.Fail(6, sub.release(), KTXT_T("error from kdsc_BinFunctionCopy!"));
      else layer->binFunction = copy;
    }
  }
  kdsc_ColumnClose(column, sub.slot());
  // A failed close is reported only if nothing failed earlier, so the first cause is the one
  // returned.
  if (sub && !out.failed()) out.Fail(7, sub.release(), KTXT_T("Could not close column of table"));
  if (out.failed()) {
    // Only a stack made here is deleted; a caller's stack stays with the caller. The layer's bin
    // function is deleted by a call of its own before the stack goes.
    if (made) {
      Kgda_BaseData *first = FirstLayer(made);
      if (first && first->binFunction) kdsc_BinFunctionDelete(first->binFunction, nullptr);
      kgda_BaseDataStackDelete(made, nullptr);
    }
    return nullptr;
  }
  return made ? made : stack;
}

BASALT_API void kdsc_DescriptorStackWrite(Kdsc_DescriptorTable *table, const T *columnName, Kgda_BaseDataStack *stack,
                                          Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_DescriptorStackWrite");
  Slot out(err, fn);
  if (!table) return (void)out.Fail(1, nullptr, KTXT_T("Table pointer is NULL"));
  Kgda_BaseData *layer = FirstLayer(stack);
  if (!layer) return (void)out.Fail(1, nullptr, KTXT_T("Descriptor stack pointer is NULL"));
  const int columnType = PixelColumnType(layer->datatype);
  Sub sub;
  const bool exists = kdsc_ColumnExist(table, columnName, sub.slot()) == KMSC_TRUE;
  Kdsc_DescriptorColumn *column = nullptr;
  if (exists) {
    column = kdsc_ColumnOpen(table, columnName, sub.slot());
    if (!column) return (void)out.Fail(2, sub.release(), KTXT_T("Could not open column of table"));
    // A mismatch does not return at once, because the open column must still be closed at the end.
    if (column->dataType != columnType)
      out.Fail(3, nullptr, KTXT_T("The data type of the descriptor stack does not match that of the column"));
  } else {
    // A new string column is as wide as the longest text's stored form.
    int maxNumChars = 0;
    // With wide text, ab takes 2 bytes and € takes 3, so the two give a width of 3 although ab has
    // more characters. The cap at INT32_MAX keeps the width within an int.
    if (layer->datatype == KGDA_TYPE_STRING) {
      auto **texts = reinterpret_cast<T **>(layer->data);
      for (int32_t i = 0; i < layer->numelements; ++i)
        if (texts[i])
          maxNumChars =
              static_cast<int>(std::min<size_t>(std::max<size_t>(maxNumChars, Utf8Length(texts[i])), INT32_MAX));
    }
    column = kdsc_ColumnCreate(table, columnName, columnType, maxNumChars, sub.slot());
    if (!column) return (void)out.Fail(4, sub.release(), KTXT_T("Could not create column of table"));
  }
  if (!out.failed()) {
    // Rows or elements beyond the shorter length are left out of the write.
    kdsc_ColumnWrite(column, 0, std::min(column->rowCount, layer->numelements), layer, sub.slot());
    if (sub) out.Fail(5, sub.release(), KTXT_T("Could not write descStack to the column"));
  }
  kdsc_ColumnClose(column, sub.slot());
  if (sub && !out.failed()) out.Fail(7, sub.release(), KTXT_T("Could not close column of table"));
}

BASALT_API void kdsc_TableBinFunctionSet(Kdsc_DescriptorTable *table, Kdsc_BinFunction *binFunction,
                                         Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableBinFunctionSet"));
  if (!table) return (void)out.Fail(1380, nullptr, KTXT_T("Table pointer is NULL"));
  if (!binFunction) return (void)out.Fail(1383, nullptr, KTXT_T("Bin function pointer is NULL"));
  // Each bin needs a row, while spare rows are allowed. Unlike kdsc_TableBinFunctionSetAndAdjust,
  // this function changes neither rows nor column data to make a function fit.
  if (table->rowCount < kdsc_BinFunctionBinCount(binFunction))
    return (void)out.Fail(1387, nullptr, KTXT_T("Number of bins exceeds number of rows in table"));
  Sub sub;
  // Copied before the old one is deleted, so a failed copy leaves the table as it was, and passing
  // the table's own bin function works too.
  Kdsc_BinFunction *copy = kdsc_BinFunctionCopy(binFunction, nullptr, sub.slot());
  if (!copy) return (void)out.Fail(1392, sub.release(), KTXT_T("kdsc_BinFunctionCopy failed"));
  kdsc_BinFunctionDelete(table->binFunction, sub.slot());
  if (sub) ReportAndPrint(out.function(), 1396, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete failed"));
  table->binFunction = copy;
}

BASALT_API void kdsc_TableBinFunctionSetAndAdjust(Kdsc_DescriptorTable *table, Kdsc_BinFunction *binFunction,
                                                  Kgda_PixelType valuePixelType, Kerr_ErrorReport **err) {
  Slot out(err, KTXT_T("kdsc_TableBinFunctionSetAndAdjust"));
  if (!table) return (void)out.Fail(1688, nullptr, KTXT_T("Table pointer is NULL"));
  if (!binFunction) return (void)out.Fail(1691, nullptr, KTXT_T("Bin function pointer is NULL"));
  Sub sub;
  Kdsc_BinFunction *copy = kdsc_BinFunctionCopy(binFunction, nullptr, sub.slot());
  if (!copy) return (void)out.Fail(1696, sub.release(), KTXT_T("kdsc_BinFunctionCopy failed"));
  TString skipped;
  Kdsc_TableMethods *m = table->methods;
  // A format's own adjustment takes precedence. The cached row count must then be set here,
  // whereas the default way updates it through kdsc_TableRowCountSet.
  if (m->TableRowsAdjustToBinFunction) {
    if (kdsc_TableMethodsCallTableRowsAdjust(m, table->handle, copy, valuePixelType) < 0)
      out.Fail(1718, nullptr, KTXT_T("TableRowsAdjustToBinFunction failed"));
    else table->rowCount = kdsc_BinFunctionBinCount(copy);
  } else {
    // inner hands its report to sub when this block ends, which is why sub is tested only after
    // the block.
    Slot inner(sub.slot(), KTXT_T("defaultTableRowsAdjustToBinFunction"));
    DefaultAdjust(inner, table, copy, valuePixelType, &skipped);
  }
  if (sub) out.Fail(1703, sub.release(), KTXT_T("defaultTableRowsAdjustToBinFunction failed"));
  // On failure the new copy is given up and the table keeps its old bin function.
  if (out.failed()) {
    kdsc_BinFunctionDelete(copy, sub.slot());
    if (sub) ReportAndPrint(out.function(), 1734, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete failed"));
    return;
  }
  kdsc_BinFunctionDelete(table->binFunction, sub.slot());
  if (sub) ReportAndPrint(out.function(), 1730, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete failed"));
  // Attached before the remark on skipped columns is filed, so a severity 1 report from this call
  // comes with the new function in place.
  table->binFunction = copy;
  // A partly adjusted table is not a clean success.
  if (!skipped.empty())
    out.Leave(1740, 1, nullptr, KTXT_T("Columns not adjusted to the new bin function: %s"), skipped.c_str());
}

BASALT_API int kdsc_ColumnDataMatchesBinFunction(Kgda_BaseData *data, Kdsc_BinFunction *binFunction,
                                                 Kgda_PixelType valuePixelType) {
  if (!data) return 0;
  // The data must already have the pixel type that a column uses for such values. Pixel type 7,
  // for instance, leads to a real column, so F64 data is expected.
  const int valueType = ValueColumnType(valuePixelType);
  if (valueType < 0 || data->datatype != ColumnPixelType(valueType)) return 0;
  const int bins = binFunction ? kdsc_BinFunctionBinCount(binFunction) : 0;
  // Exactly one row per bin is required, so data with spare rows does not match. Without a bin
  // function, data of no rows matches.
  if (data->numrows != bins) return 0;
  // Room for the widest numeric element, a complex number of two doubles.
  unsigned char edge[16];
  for (int i = 0; i < bins; ++i) {
    // A bin without a usable edge is an answer of 0 here, not an error, so its report is dropped.
    Kerr_ErrorReport *report = nullptr;
    const bool ok = LowEdge(binFunction, i, data->datatype, edge, &report);
    kerr_DeleteErrorReportEx(&report);
    if (!ok) return 0;
    // Compares bytes, so a value must equal the edge bit for bit; 0.0 and -0.0 already differ.
    if (std::memcmp(edge, data->data + static_cast<size_t>(i) * data->numbytes, data->numbytes) != 0) return 0;
  }
  return 1;
}

}  // extern "C"
