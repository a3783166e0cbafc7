// Numeric text tables (ASCIITable) and colour table files beside images.
#include "ASCIITable.h"
#include "kclr.h"

#include "KerrException.h"
#include "kerr.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using T = Ktxt_TChar;

namespace {

// atof in the C locale, whatever locale the process set.
double CAtof(const std::string &token) {
  // The locale object is made on the first call and kept for the life of the process; if it cannot
  // be made, strtod follows the current locale. Text that is not a number gives 0.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c ? strtod_l(token.c_str(), nullptr, c) : strtod(token.c_str(), nullptr);
}

// The cast keeps bytes from 0x80 up from turning negative, so they are not punctuation. Neither is
// a space, so an indented row still counts as data.
bool IsPunctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && !((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
}

// A line that holds table data: at least 2 characters, not a comment.
bool TableLine(const std::string &line) { return line.size() >= 2 && !IsPunctuation(line[0]); }

}  // namespace

BASALT_NS_BEGIN

ASCIITable::ASCIITable(std::istream &firstLine) {
  // The first line decides the layout. A leading number makes it row 1 of a table without names;
  // otherwise its words name the columns. Each stored token is followed by a fresh empty column,
  // so the list ends with one spare: "0 255 0 0" gives four filled columns and an empty fifth.
  if (firstLine.fail()) return;
  ASCIITableColumn *current = columns = new ASCIITableColumn;
  double leading = 0;
  if (NumericLeader(firstLine, leading)) {
    hasNames = false;
    current->values.push_back(leading);
    rowCount = 1;
    current = current->next = new ASCIITableColumn;
  }
  while (!firstLine.eof()) {
    std::string token;
    firstLine >> token;
    if (hasNames) current->name = token;
    else current->values.push_back(CAtof(token));
    current = current->next = new ASCIITableColumn;
    if (firstLine.fail() && !firstLine.eof()) break;  // a stream that fails without ending
  }
}

// The source is left with no columns and no rows, so its destructor has nothing to free.
ASCIITable::ASCIITable(ASCIITable &&other) noexcept
    : columns(std::exchange(other.columns, nullptr)),
      rowCount(std::exchange(other.rowCount, 0)),
      hasNames(other.hasNames) {}

ASCIITable &ASCIITable::operator=(ASCIITable &&other) noexcept {
  // Without this test a self-move would free the very columns it is about to take.
  if (this != &other) {
    Free();
    columns = std::exchange(other.columns, nullptr);
    rowCount = std::exchange(other.rowCount, 0);
    hasNames = other.hasNames;
  }
  return *this;
}

ASCIITable::~ASCIITable() { Free(); }

void ASCIITable::Free() {
  while (columns) {
    ASCIITableColumn *next = columns->next;
    delete columns;
    columns = next;
  }
}

// Every kept line adds one value to each column, which keeps the columns in step. A short line is
// padded with zeros, since reads past its end keep failing.
void ASCIITable::ReadRemaining(std::istream &in) {
  std::string line;
  while (!in.eof() && std::getline(in, line)) {
    if (line.size() < 2 || CommentSignal(line)) continue;
    ++rowCount;
    std::istringstream numbers(line);
    numbers.imbue(std::locale::classic());
    for (ASCIITableColumn *c = columns; c; c = c->next) {
      double v = 0;
      c->values.push_back(NumericLeader(numbers, v) ? v : 0.0);
    }
  }
}

bool ASCIITable::NumericLeader(std::istream &in, double &value) {
  value = 0;
  if (in >> value) return true;
  // A number too large for a double leaves a huge value behind, so the zero is set again. Clearing
  // the state lets the caller read on from the same stream.
  value = 0;
  in.clear();
  return false;
}

bool ASCIITable::CommentSignal(const std::string &text) { return !text.empty() && IsPunctuation(text[0]); }

BASALT_NS_END

namespace {

// Column k of a row, 0 where the column has no value for it (a missing
// column, or the extra column on the first row).
double ValueAt(const ASCIITableColumn *column, int32_t row) {
  if (!column || row < 0 || static_cast<size_t>(row) >= column->values.size()) return 0.0;
  return column->values[static_cast<size_t>(row)];
}

// The source of the reader's printed reports.
const T *const kReader = KTXT_T("kclr_ReadColorTableFromClrFile");

// Only the last extension is replaced: "scene.tif.img" becomes "scene.tif.clr".
std::string ColourFileName(const T *imageName) {
  std::string name = ktxt::narrow(std::basic_string<T>(imageName));
  const size_t point = name.rfind('.');
  if (point != std::string::npos) name.erase(point);
  return name + ".clr";
}

}  // namespace

// The outputs stay untouched on every early return. On success the caller owns the arrays, which
// come from kmsc_HeapMalloc, and count is the highest class value plus one, not the number of
// rows.
extern "C" void kclr_ReadColorTableFromClrFile(const T *imageName, double **red, double **green, double **blue,
                                               double **values, int32_t *count) {
  if (!imageName) return;
  std::ifstream file(ColourFileName(imageName));
  if (!file) return;
  file.imbue(std::locale::classic());
  std::string line;
  bool found = false;
  while (std::getline(file, line))
    if (TableLine(line)) {
      found = true;
      break;
    }
  if (!found) return;
  std::istringstream first(line);
  first.imbue(std::locale::classic());
  ASCIITable table(first);
  table.ReadRemaining(file);

  const ASCIITableColumn *valueColumn = nullptr, *colour[3] = {nullptr, nullptr, nullptr};
  if (table.hasNames) {
    for (const ASCIITableColumn *c = table.columns; c; c = c->next) {
      if (c->name == "value") valueColumn = c;
      else if (c->name == "red") colour[0] = c;
      else if (c->name == "green") colour[1] = c;
      else if (c->name == "blue") colour[2] = c;
    }
  } else {
    // Without names the order decides: value, red, green, blue. A colour whose column is absent
    // stays null and reads as 0.
    const ASCIITableColumn *c = table.columns;
    valueColumn = c;
    for (int k = 0; k < 3 && c; ++k) colour[k] = c = c->next;
  }

  // The entry of each row, or -1 for a row skipped for its class value.
  std::vector<int32_t> entry(static_cast<size_t>(table.rowCount), -1);
  int64_t n = 0;
  for (int32_t k = 0; k < table.rowCount; ++k) {
    if (!valueColumn) {
      entry[static_cast<size_t>(k)] = k;
      n = k + 1;
      continue;
    }
    const double v = std::trunc(ValueAt(valueColumn, k));
    // Written as a negation so that NaN, which fails every comparison, is skipped too.
    if (!(v >= 0.0 && v < KCLR_CLASS_VALUE_LIMIT)) {
      PrintAndFree(kerr_CreateErrorReport(kReader, 150, 1, nullptr,
                                          KTXT_T("Row %d: class value %.0f lies outside 0 to %d; the row is skipped"),
                                          k + 1, v, KCLR_CLASS_VALUE_LIMIT - 1));
      continue;
    }
    entry[static_cast<size_t>(k)] = static_cast<int32_t>(v);
    // Rows with class values 3, 7 and 5 give n = 8, whatever their order.
    n = std::max(n, static_cast<int64_t>(v) + 1);
  }
  if (n == 0) return;

  double *arrays[4] = {nullptr, nullptr, nullptr, nullptr};
  static const int32_t kNumbers[4] = {134, 136, 138, 140};
  for (int a = 0; a < 4; ++a) {
    arrays[a] = static_cast<double *>(kmsc_HeapMalloc(static_cast<size_t>(n) * sizeof(double)));
    if (!arrays[a]) {
      PrintAndFree(kerr_CreateErrorReport(kReader, kNumbers[a], 2, nullptr, KTXT_T("No Memory!!")));
      for (double *p : arrays) kmsc_HeapFree(p);
      return;
    }
  }
  // When two rows share a class value, the later one overwrites the earlier.
  for (int32_t k = 0; k < table.rowCount; ++k) {
    const int32_t i = entry[static_cast<size_t>(k)];
    if (i < 0) continue;
    for (int c = 0; c < 3; ++c) arrays[c][i] = ValueAt(colour[c], k) / 255.0;
    arrays[3][i] = i;
  }
  // Each array is either handed to the caller or freed here, so any output may be null.
  if (red) *red = arrays[0];
  else kmsc_HeapFree(arrays[0]);
  if (green) *green = arrays[1];
  else kmsc_HeapFree(arrays[1]);
  if (blue) *blue = arrays[2];
  else kmsc_HeapFree(arrays[2]);
  if (values) *values = arrays[3];
  else kmsc_HeapFree(arrays[3]);
  if (count) *count = static_cast<int32_t>(n);
}
