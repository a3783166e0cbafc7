// A file copy carries each descriptor-table column with its data block.
// The column's record points at a block outside the node, which only the
// table layer knows how to carry; that layer registers its block copy here
// while the library is loaded, as it does its listing rows.
#pragma once

#include "khfa.h"

namespace khfa_impl {

// Copies the data block of the column node that is the source's current
// entry to the destination, whose current entry is the node's copy, and
// points the copy's record at it. 0 on success; failures in the slot.
using ColumnDataCopier = int (*)(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);

// Called once by the table layer at load time.
void RegisterColumnDataCopier(ColumnDataCopier copier);

// True while a file copy runs on the calling thread, so that its progress
// may be advanced.
bool FileCopyRunning();

}  // namespace khfa_impl
