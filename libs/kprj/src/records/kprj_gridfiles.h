// The shared open grid files of grid datums (internal to the library).
//
// Each thread has a table of the grid files its datums opened: one entry per
// grid name, holding one open handle and a reference count. Every grid
// datum holds one reference; datums on one thread naming the same grid
// share the handle. A count that falls to 0 closes the file but keeps the
// entry, so a later open reopens it; when the thread's total falls to 0 the
// table goes.
//
// A handle stays valid while any datum holds it:
//   - a release made on another thread finds the entry by its handle (or,
//     by name, any referenced entry) and is not lost;
//   - when a thread ends, its unreferenced entries are closed and freed,
//     its referenced ones live on, unowned, until their last release.
// All tables sit behind one process-wide lock.
#pragma once

#include "kerr.h"
#include "kfio.h"

// The calling thread's shared handle of the grid file name (one more
// reference), or NULL: without a report for a NULL or empty name, else
// "datafileOpen" 1 / 2 "Cannot open the data file" (cause: the opener's
// report) or 3 for a name that is rooted or climbs out with "..". A failed
// open leaves no reference.
_kfio_FdRec *datafileOpen(const Ktxt_TChar *name, Kerr_ErrorReport **err);
// Gives back one reference to the grid name: the calling thread's entry
// first, else any referenced entry of that name.
void datafileClose(const Ktxt_TChar *name);
// Gives back the reference that handle stands for (found on any thread);
// falls back to datafileClose(name) when no entry holds the handle.
void kprj_GridFileRelease(const Ktxt_TChar *name, _kfio_FdRec *handle);
