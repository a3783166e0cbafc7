// ASCIITable: a small reader of whitespace-separated numeric columns, as in
// colour table files. The first line of a table either names the columns
// or is already a row of numbers; every later line is a row.
//
// The constructor reads the first line from a stream that holds that line
// only. When its first token reads as a number (a token that begins like
// one, such as 1st, does), the line is the first row: the leading number is
// the first column's value and each further token, read as the C library's
// atof reads it in the C locale (its leading number, 0 when there is none),
// is the next column's. Otherwise the tokens are the column names. After
// the last token one more column is always made; it has an empty name and
// takes part in the rows that ReadRemaining reads. A line ending in white
// space yields one more empty token (an empty name, or a value 0).
//
// ReadRemaining reads every further line of a stream as a row, except lines
// of fewer than 2 characters and lines whose first character is
// punctuation (so # ; - + and . begin comments, and so does a number with a
// leading sign or point). Each column, first to last, receives the line's
// next number, or 0 once the line has no further number; a token that is
// not a number gives 0 to its column and every later one. Numbers beyond
// the last column are ignored.
//
// A table owns its column list and is move-only.
#ifndef BASALT_ASCIITABLE_H
#define BASALT_ASCIITABLE_H

#include "ktxt.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

BASALT_NS_BEGIN

struct BASALT_API ASCIITableColumn {
  ASCIITableColumn *next = nullptr;
  std::string name;            // empty when the table has no names
  std::vector<double> values;  // one per row the column took part in
};

class BASALT_API ASCIITable {
 public:
  // Reads the first line (above). A stream already failed gives an empty
  // table (no columns).
  explicit ASCIITable(std::istream &firstLine);
  ASCIITable(ASCIITable &&other) noexcept;
  ASCIITable &operator=(ASCIITable &&other) noexcept;
  ASCIITable(const ASCIITable &) = delete;
  ASCIITable &operator=(const ASCIITable &) = delete;
  ~ASCIITable();

  // Reads the rest of a stream as rows (above).
  void ReadRemaining(std::istream &in);
  // Sets value to 0 and reads a number from in: true on success; otherwise
  // clears in's error state and returns false (value 0).
  bool NumericLeader(std::istream &in, double &value);
  // True when the text's first character is punctuation; false for "".
  static bool CommentSignal(const std::string &text);

  ASCIITableColumn *columns = nullptr;  // the first column; NULL when empty
  int32_t rowCount = 0;                 // rows read
  bool hasNames = true;                 // the first line named the columns

 private:
  void Free();
};

BASALT_NS_END

#endif
