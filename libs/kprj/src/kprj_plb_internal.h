// Pieces shared by the projection library reader, writer, records and the
// library class.
#pragma once

#include "kprj_projectionlibrary.h"

#include <string>
#include <vector>

namespace kprj_plb {

// Replaces a spheroid datum named "Undefined" (any case) by the datum named
// after the spheroid, when the spheroid has one; failures are ignored.
void FixUpDatum(Kprj_ProParameters *parameters);

// The "*.plb" files of the folders of OSTRA_PROJECTION_PATH: folder by
// folder, each folder's files in sorted name order. false when the
// variable is unset or empty (or gives no folder).
bool LibraryFiles(std::vector<std::basic_string<Ktxt_TChar>> &files);

// Appends the item at the end of the library's list.
void Append(Kprj_ProjectionLibraryRec *library, Kprj_ProjectionItem *item);

}  // namespace kprj_plb
