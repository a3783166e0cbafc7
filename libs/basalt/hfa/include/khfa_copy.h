/* Whole-file services over the entry tree of a container file: the copy of
 * a file into a new, compact one, re-encoding each entry's object through
 * its design, and the listing of a file's tree on standard output.
 *
 * The copy works entry by entry with copy methods chosen by the entry's
 * type or name. Each method is called as f(source, destination, slot) on
 * the current entry of each file; a report left in the slot is a failure.
 * The built-in methods, by type (first match wins, "," is any other type):
 *     "root"             nothing (the new file has its root), no data
 *     "Khfa_Data"        generic entry, no data (data fails the copy)
 *     "Khfa_FreeListNode" generic entry, no data
 *     "Khfa_CacheNode"   block cache node of either form: the cache is
 *                        made again in the destination and its blocks are
 *                        copied byte for byte
 *     "Khfa_Ptr64"       named "FreeList64": not copied (the copy starts
 *                        its own 64-bit free list when it needs one)
 *     ","                generic entry, generic data
 * Positions stored in an object are only carried over by methods that
 * know what they point at; the generic data method copies the object as
 * its design describes it.
 *
 * Caller tables (options 1 and 2) are arrays of rows ended by a row whose
 * name is empty or ","; a row's name is matched against the entry's type
 * or name, and a caller's row takes precedence over the built-in one.
 * Caller methods run inside the process-wide thread-unsafe section.
 *
 * Reports follow kerr.h: the slot is last (before an option list). */
#ifndef BASALT_KHFA_COPY_H
#define BASALT_KHFA_COPY_H

#include "khfa.h"
#include "kmet.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*Khfa_CopyMethod)(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);
/* Called with the cookie and the percentage done; non-zero cancels. */
typedef int (*Khfa_CopyProgressCallback)(void *cookie, double percent);

/* A row of a caller's entry-method table. reset 1: afterwards the
 * destination entry takes the source entry's modification time; children
 * 1: afterwards the children are copied. */
typedef struct Khfa_CopyEntryMethodRow {
  Ktxt_TChar name[32];
  Khfa_CopyMethod entryMethod;
  Khfa_CopyMethod dataMethod;
  int32_t reset;
  int32_t children;
} Khfa_CopyEntryMethodRow;

/* A row of a caller's data-method table. */
typedef struct Khfa_CopyDataMethodRow {
  Ktxt_TChar name[32];
  Khfa_CopyMethod dataMethod;
} Khfa_CopyDataMethodRow;

/* Option codes of khfa_FileCopy (each followed by its values). */
#define KHFA_COPY_DATA_METHODS 1  /* const Khfa_CopyDataMethodRow * */
#define KHFA_COPY_ENTRY_METHODS 2 /* const Khfa_CopyEntryMethodRow * */
#define KHFA_COPY_METER 3         /* Kmet_MeterInfo * */
#define KHFA_COPY_CALLBACK 4      /* void *cookie, Khfa_CopyProgressCallback */

/* Copies the file source into destination: the copy is built under a
 * temporary name beside the destination (created exclusively), renamed
 * onto the destination in one step and given the source's modification
 * time. A failed or cancelled copy removes the temporary and leaves the
 * destination as it was. Options follow the slot, ended by 0; an unknown
 * code is warned about and skipped. */
BASALT_API void khfa_FileCopy(const Ktxt_TChar *source, const Ktxt_TChar *destination, void *init,
                              Kerr_ErrorReport **err, ...);
/* Adds bytes to the running copy's progress; "Aborted" when the copy is to
 * stop. For data methods supplied by callers. */
BASALT_API void khfa_FileCopyProgressUpdate(int32_t bytes, Kerr_ErrorReport **err);
/* The generic entry method: a new last child of the destination's current
 * entry with the source entry's name and type, current afterwards. */
BASALT_API void khfa_CopyGenericEntry(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);
/* The generic data method: the object re-encoded through its design, or
 * (no design, after a printed warning) its bytes. */
BASALT_API void khfa_CopyGenericData(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);

/* Prints the tree (every entry after the root, in pre-order) with each
 * entry's time and object to standard output; nameOnly prints names
 * instead of full paths. */
BASALT_API void khfa_ListFile(Khfa_File *file, int32_t nameOnly, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
