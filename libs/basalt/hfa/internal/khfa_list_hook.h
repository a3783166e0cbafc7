// The listing of a container file prints the first rows of each
// descriptor-table column it meets. Descriptor tables live in a layer
// above the container; that layer registers its row printer here while the
// library is loaded.
#pragma once

#include "khfa.h"

namespace khfa_impl {

enum class ColumnRowsResult {
  kDone,         // rows printed, or the table or column could not be opened
  kUnknownType,  // the column has a type the listing cannot print
};

// Prints the rows of the column whose entry path is columnPath, each line
// after `indent` blanks, the trailing "." lines after indent + 4 blanks.
// May move the file's current entry.
using ColumnRowsPrinter = ColumnRowsResult (*)(Khfa_File *file, const Ktxt_TChar *columnPath, int32_t indent);

// Called once by the table layer at load time.
void RegisterColumnRowsPrinter(ColumnRowsPrinter printer);

// The registered printer, NULL when the table layer is not loaded.
ColumnRowsPrinter RegisteredColumnRowsPrinter();

}  // namespace khfa_impl
