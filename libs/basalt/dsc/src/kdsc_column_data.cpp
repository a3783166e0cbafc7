// Column data: runs of rows between a column and a generic array (converted
// with kgda_Convert), and the older forms over a plain buffer.
#include "kdsc_table.h"
#include "kdsc_table_internal.h"

#include "kgda_convert.h"
#include "ktxt.h"

#include <algorithm>
#include <cstring>

using namespace kdsc_table;

namespace {

// The converter from one pixel type to another, or NULL where there is none
// (between strings and numbers, or outside the pixel types).
Kgda_ConvertFunction Converter(int from, int to) {
  if (from < 0 || from >= KGDA_NUM_PIXEL_TYPES || to < 0 || to >= KGDA_NUM_PIXEL_TYPES) return nullptr;
  return kmsc_AddressOf_kgda_Convert()[from][to];
}

const T *PixelName(int type) {
  const T *name = kgda_PixelNameFromType(static_cast<Kgda_PixelType>(type));
  return name ? name : KTXT_T("?");
}

// The range check of reading and writing; false with the report left.
bool CheckRange(Slot &out, int32_t number, const Kdsc_DescriptorColumn *column, int firstRow, int count) {
  const int64_t end = int64_t{firstRow} + count;
  if (firstRow < 0 || count < 0 || end > column->rowCount)
    return out.Fail(number, nullptr, KTXT_T("Invalid range of row numbers specified:  %d - %d"), firstRow,
                    static_cast<int>(std::clamp<int64_t>(end - 1, INT32_MIN, INT32_MAX)));
  return true;
}

// The converter between the column and an array's pixel type (read: column
// to array), or NULL with "No conversion from %s values to %s values".
Kgda_ConvertFunction CheckConversion(Slot &out, int32_t number, int from, int to) {
  Kgda_ConvertFunction convert = Converter(from, to);
  if (!convert)
    out.Fail(number, nullptr, KTXT_T("No conversion from %s values to %s values"), PixelName(from), PixelName(to));
  return convert;
}

// Length of the longest prefix of text with at most limit units that does
// not end inside a character.
size_t CutLength(const T *text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  if (n < limit || !text[n]) return n;
#if BASALT_TEXT_WIDE
  if (n > 0 && text[n] >= 0xDC00 && text[n] <= 0xDFFF && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
#else
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
#endif
  return n;
}

}  // namespace

extern "C" {

BASALT_API void kdsc_ColumnRead(Kdsc_DescriptorColumn *column, int firstRow, int count, Kgda_BaseData *destination,
                                Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_ColumnRead");
  Slot out(err, fn);
  if (!column || !destination || !column->table) return (void)out.Fail(6507, nullptr, KTXT_T("Args"));
  count = std::min(count, destination->numrows);
  if (!CheckRange(out, 6521, column, firstRow, count)) return;
  const int columnType = ColumnPixelType(column->dataType);
  Kgda_ConvertFunction convert = CheckConversion(out, 6524, columnType, destination->datatype);
  if (!convert || count == 0) return;
  Kgda_BaseData *temporary = NewColumnArray(count, columnType, out, 6530);
  if (!temporary) return;
  const bool isText = columnType == KGDA_TYPE_STRING;
  if (kdsc_TableMethodsCallColumnDataRead(column->table->methods, column->handle, isText ? 1 : 0, column->maxNumChars,
                                          firstRow, count, temporary->data) < 0) {
    out.Fail(6541, nullptr, KTXT_T("ColumnDataRead failed"));
  } else {
    if (destination->datatype == KGDA_TYPE_STRING) {
      auto **texts = reinterpret_cast<T **>(destination->data);
      for (int i = 0; i < count; ++i) kmsc_HeapFree(texts[i]), texts[i] = nullptr;
    }
    convert(temporary->data, destination->data, count);
  }
  DeleteQuietly(temporary, fn, 6563);
}

BASALT_API void kdsc_ColumnWrite(Kdsc_DescriptorColumn *column, int firstRow, int count, Kgda_BaseData *source,
                                 Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_ColumnWrite");
  Slot out(err, fn);
  if (!column || !source || !column->table) return (void)out.Fail(6782, nullptr, KTXT_T("Args"));
  if (source->numrows < count)
    return (void)out.Fail(6790, nullptr, KTXT_T("Not enough data in columnData to write %ld rows"),
                          static_cast<long>(count));
  if (!CheckRange(out, 6799, column, firstRow, count)) return;
  const int columnType = ColumnPixelType(column->dataType);
  Kgda_ConvertFunction convert = CheckConversion(out, 6802, source->datatype, columnType);
  if (!convert || count == 0) return;
  Kgda_BaseData *temporary = NewColumnArray(count, columnType, out, 6808);
  if (!temporary) return;
  Kdsc_TableMethods *m = column->table->methods;
  if (!m->ColumnDataWrite) {
    out.Fail(6815, nullptr, KTXT_T("%s table format does not support column data writing"), m->name);
  } else {
    convert(source->data, temporary->data, count);
    const bool isText = columnType == KGDA_TYPE_STRING;
    if (kdsc_TableMethodsCallColumnDataWrite(m, column->handle, isText ? 1 : 0, column->maxNumChars, firstRow, count,
                                             temporary->data) < 0)
      out.Fail(6831, nullptr, KTXT_T("ColumnDataWrite failed"));
  }
  DeleteQuietly(temporary, fn, 6834);
}

BASALT_API void kdsc_ColumnReadOld(Kdsc_DescriptorColumn *column, int firstRow, int count, void *buffer,
                                   Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_ColumnReadOld");
  Slot out(err, fn);
  if (!column || !buffer) return (void)out.Fail(6623, nullptr, KTXT_T("Args"));
  if (count <= 0) return (void)CheckRange(out, 6521, column, firstRow, count);
  const int columnType = ColumnPixelType(column->dataType);
  if (columnType < 0) return (void)out.Fail(6623, nullptr, KTXT_T("Args"));
  Kgda_BaseData *temporary = NewColumnArray(count, columnType, out, 6632);
  if (!temporary) return;
  Sub sub;
  kdsc_ColumnRead(column, firstRow, count, temporary, sub.slot());
  if (sub) {
    out.Fail(6640, sub.release(), KTXT_T("kdsc_ColumnRead failed"));
  } else if (columnType == KGDA_TYPE_STRING) {
    // Each row keeps a terminated text: a text as long as the row is cut
    // (at a character boundary) to leave room for the terminator.
    const size_t width = static_cast<size_t>(column->maxNumChars);
    auto **texts = reinterpret_cast<T **>(temporary->data);
    for (int i = 0; i < count; ++i) {
      T *row = static_cast<T *>(buffer) + static_cast<size_t>(i) * width;
      std::memset(row, 0, width * sizeof(T));
      if (texts[i] && width > 0) std::memcpy(row, texts[i], CutLength(texts[i], width - 1) * sizeof(T));
    }
  } else {
    std::memcpy(buffer, temporary->data, static_cast<size_t>(count) * static_cast<size_t>(temporary->numbytes));
  }
  DeleteQuietly(temporary, fn, 6660);
}

BASALT_API void kdsc_ColumnWriteOld(Kdsc_DescriptorColumn *column, int firstRow, int count, void *buffer,
                                    Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_ColumnWriteOld");
  Slot out(err, fn);
  if (!column || !buffer) return (void)out.Fail(6891, nullptr, KTXT_T("Args"));
  if (count <= 0) return (void)CheckRange(out, 6799, column, firstRow, count);
  const int columnType = ColumnPixelType(column->dataType);
  if (columnType < 0) return (void)out.Fail(6891, nullptr, KTXT_T("Args"));
  Kgda_BaseData *temporary = NewColumnArray(count, columnType, out, 6900);
  if (!temporary) return;
  bool ready = true;
  if (columnType == KGDA_TYPE_STRING) {
    // A full row has no terminator, so each row is copied up to its end
    // rather than pointed at.
    const size_t width = static_cast<size_t>(column->maxNumChars);
    auto **texts = reinterpret_cast<T **>(temporary->data);
    for (int i = 0; ready && i < count; ++i) {
      const T *row = static_cast<const T *>(buffer) + static_cast<size_t>(i) * width;
      size_t n = 0;
      while (n < width && row[n]) ++n;
      texts[i] = static_cast<T *>(kmsc_HeapMalloc((n + 1) * sizeof(T)));
      if (!texts[i]) {
        ready = out.Fail(6900, nullptr, KTXT_T("No memory"));
        break;
      }
      std::memcpy(texts[i], row, n * sizeof(T));
      texts[i][n] = 0;
    }
  } else {
    std::memcpy(temporary->data, buffer, static_cast<size_t>(count) * static_cast<size_t>(temporary->numbytes));
  }
  if (ready) {
    Sub sub;
    kdsc_ColumnWrite(column, firstRow, count, temporary, sub.slot());
    if (sub) out.Fail(6920, sub.release(), KTXT_T("kdsc_ColumnWrite failed"));
  }
  DeleteQuietly(temporary, fn, 6932);
}

}  // extern "C"
