/* Hierarchical file container: the file frame, the open-file list, record
 * access and the 32-bit free space.
 *
 * A container file is one disk file holding a tag record at offset 0, a
 * header record, a tree of 128-byte entries and the dictionary text of
 * every design stored in it. Every number is little-endian and every record
 * is stored in its MIF file form (kmif.h). Positions are unsigned 32-bit
 * byte offsets; 0 in a link field means "none". A new file is laid out as
 *     0    tag {"KHFA_HEADER_TAG", headerPtr 64}       20 bytes
 *     64   header {1, freeList 0, root 82, 128, dictionary 210}  18 bytes
 *     82   root entry (name and type "root")           128 bytes
 *     210  dictionary text of the five base designs.
 *
 * Handles. Opens of one file in one thread share one reference-counted
 * handle (two names are one file when device and inode agree; a name not
 * on disk is compared by name). Each thread's open-file list is a shared
 * object kept alive by its handles. Handles are not locked: a handle is
 * used by the thread that opened it.
 *
 * Reports follow kerr.h: the slot is last (before an option list),
 * optional, cleared on entry. "Printed" means the report goes to
 * kerr_PrintErrorReport and is freed; the caller does not see it.
 *
 * File fields are outside input: positions are checked against the file's
 * length before use, free-list walks stop at a link that does not ascend,
 * and freeing a range that overlaps free space is refused. */
#ifndef BASALT_KHFA_H
#define BASALT_KHFA_H

#include "kerr.h"
#include "kfio.h"
#include "kfio_fs.h"
#include "kmif.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host forms of the five base designs ---- */

typedef struct Khfa_HeaderTag {
  Ktxt_TChar label[16]; /* "KHFA_HEADER_TAG" */
  uint32_t headerPtr;
} Khfa_HeaderTag;

typedef struct Khfa_Entry {
  uint32_t next;
  uint32_t prev;
  uint32_t parent;
  uint32_t child;
  uint32_t data;
  int32_t dataSize;
  Ktxt_TChar name[64];
  Ktxt_TChar type[32];
  double modTime; /* seconds since 1970 (UTC) */
} Khfa_Entry;

typedef struct Khfa_FreeListNode {
  uint32_t freeList; /* next free block, 0 at the end */
  int32_t freeSize;  /* bytes of this block, node included */
} Khfa_FreeListNode;

typedef struct Khfa_Data {
  int32_t size;
  uint32_t ptr;
} Khfa_Data;

/* The in-memory copy of the free list in deferred mode. */
typedef struct Khfa_FreeListItem {
  uint32_t position;
  struct Khfa_FreeListItem *next;
  int32_t size;
} Khfa_FreeListItem;

/* The open-file handle. It begins with the header items in host form (read
 * and written as the "Khfa_File" record itself). Callers read dictionary
 * and init directly; every other member is the library's. */
typedef struct Khfa_File {
  int32_t version;
  uint32_t freeList;
  uint32_t rootEntryPtr;
  int16_t entryHeaderLength;
  uint32_t dictionaryPtr;

  _kfio_FdRec *fileHandle;
  uint32_t currentPosition;
  Khfa_Entry *currentEntry; /* always &entryBuffer */
  int16_t pathDepth;
  KMIF_DICTIONARY *dictionary;
  uint32_t headerPosition;
  int32_t listIndex;
  int32_t referenceCount;
  void *init;
  Ktxt_TChar *fileName;
  int32_t readOnly;
  Khfa_Entry entryBuffer;
  void *entryCache; /* entry tree state, kept by the navigation layer */
  void *pathTable;
  void *pathBuffer;
  void *pathText;
  int32_t pathLength;
  int32_t dictionaryLength;
  int64_t endOfFile;
  int32_t mapRequested; /* mapping requests are recorded, never applied */
  int32_t mapSize;
  int32_t mapOffset;
  int32_t mapMode;
  int32_t entryCacheInUse;
  int32_t modeFlags; /* bit 0 batch writes, bit 1 deferred header/free list */
  uint32_t batchStart;
  int32_t positionByPath;
  int32_t localFileSystem;
  int32_t accessState; /* -1 re-read, 0 idle, 1 in a call, 2 modified */
  Khfa_FreeListItem *freeListCopy;
  int32_t ownerThread;
  int64_t freeList64;
  uint32_t reservedSpace;
  int32_t minimumBlock;
  unsigned char *paddingBuffer;
  void *listOwner; /* the library's reference to the thread's list */
  int32_t shareOpen;
  uint64_t device; /* identity of the file on disk (0, 0 when unknown) */
  uint64_t inode;
} Khfa_File;

/* Option codes of the option lists (32-bit words: code, values..., 0). */
#define KHFA_OPTION_MAP 1            /* on, size: recorded only */
#define KHFA_OPTION_FLUSH_ON_WRITE 2 /* 1 leaves deferred mode, else enters it */
#define KHFA_OPTION_CACHE_WRITES 3   /* 1 leaves batch mode, else enters it */
#define KHFA_OPTION_ENTRY_CACHE 4    /* 1 uses the entry cache */
#define KHFA_OPTION_RENAME 5         /* new name (a pointer, two words) */
#define KHFA_OPTION_MAP_REGION 6     /* offset, size, on, size2, mode: recorded */
#define KHFA_OPTION_REPORT_NOT_HFA 7 /* open only: 0 returns NULL silently */
#define KHFA_OPTION_POSITION_BY_PATH 8
#define KHFA_OPTION_SHARE 10         /* open only: 0 with mode "r" never shares */

/* ---- Base designs (process-wide, owned by the library) ---- */

/* Each returns the design, or NULL with "Protected design create failed". */
BASALT_API KMIF_DESIGN *Khfa_File_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Khfa_Entry_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Khfa_HeaderTag_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Khfa_FreeListNode_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Khfa_Data_Design(Kerr_ErrorReport **err);

/* ---- Files ---- */

/* Makes sure the calling thread's open-file list exists. init is the
 * toolkit init record (its fifth word is the container's slot, filled with
 * the first caller's list). 1, or 0 with "Toolkit has not been
 * initialized" for a NULL init. */
BASALT_API int32_t khfa_Init(void *init, Kerr_ErrorReport **err);
/* A new file, or the handle of the file when this thread has it open
 * (reference raised, contents left alone). A failed create deletes the
 * file it began. Options follow the slot, ended by 0. */
BASALT_API Khfa_File *khfa_FileCreate(const Ktxt_TChar *name, void *init, Kerr_ErrorReport **err);
BASALT_API Khfa_File *khfa_FileCreateWithOptions(const Ktxt_TChar *name, void *init, Kerr_ErrorReport **err, ...);
/* Opens with a kfio mode ("r", "rb", "r+", "r+b"...). NULL with a report
 * ("File %s is not an KHFA file" for a file that is not one, unless option
 * 7 is 0). errno holds the failed kfio open's error, else 0. */
BASALT_API Khfa_File *khfa_FileOpen(const Ktxt_TChar *name, const Ktxt_TChar *mode, void *init,
                                    Kerr_ErrorReport **err);
BASALT_API Khfa_File *khfa_FileOpenWithOptions(const Ktxt_TChar *name, const Ktxt_TChar *mode, void *init,
                                               Kerr_ErrorReport **err, ...);
/* kfio_Which on the list, then khfa_FileOpen. */
BASALT_API Khfa_File *khfa_SearchListFileOpen(const _kfio_SearchList *searchList, const Ktxt_TChar *name,
                                              const Ktxt_TChar *mode, void *init, Kerr_ErrorReport **err);
/* Drops one reference; the last one flushes, frees the handle and closes
 * the file. 0, or -1 with a report (number 2871) when the last flush or
 * the close failed. NULL does nothing. */
BASALT_API int32_t khfa_FileClose(Khfa_File *file, Kerr_ErrorReport **err);
/* Writes the dictionary (when changed) and the header, and syncs the file;
 * in deferred mode only syncs. Failure is the report; the handle stays
 * usable. */
BASALT_API void khfa_FileFlush(Khfa_File *file, Kerr_ErrorReport **err);
/* Applies an option list to an open file. */
BASALT_API void khfa_FileChange(Khfa_File *file, Kerr_ErrorReport **err, ...);
/* 1 when open in this thread; else the header's version when the file has
 * a valid tag and a dictionary; else 0. */
BASALT_API int32_t khfa_IsHFAFile(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* 1 when this thread has a handle for the file, else 0. */
BASALT_API int32_t khfa_FileIsOpen(const Ktxt_TChar *name, void *init, Kerr_ErrorReport **err);
/* Marks this thread's handle of the file for re-reading and returns it
 * (NULL when none). The two middle arguments are not used. */
BASALT_API Khfa_File *khfa_FileReinitialize(const Ktxt_TChar *name, void *unused1, void *unused2,
                                            Kerr_ErrorReport **err);
/* The process-wide callback run when a call that changed a file ends; not
 * thread-safe callbacks run inside the thread-unsafe section. NULL
 * unregisters. */
typedef void (*Khfa_FileChangedCallback)(Khfa_File *file);
BASALT_API void khfa_SetFileChangedCallback(Khfa_FileChangedCallback callback, int32_t threadSafe);
/* 1 in deferred mode, else 0 (0 for NULL). */
BASALT_API int32_t khfa_FileIsNotFlushedOnWrite(const Khfa_File *file);

/* ---- Dictionary ---- */

/* Decodes the text at position into *dictionary (merging into an existing
 * one) and stores its length. 0, or -1 with a report. */
BASALT_API int32_t khfa_DictionaryRead(Khfa_File *file, KMIF_DICTIONARY **dictionary, uint32_t position,
                                       int32_t *length, Kerr_ErrorReport **err);
/* Writes the text, in place when it fits, else at new space; updates
 * position and length. 0, or -1 with a report. */
BASALT_API int32_t khfa_DictionaryWrite(Khfa_File *file, KMIF_DICTIONARY *dictionary, uint32_t *position,
                                        int32_t *length, int32_t unused, Kerr_ErrorReport **err);
/* Returns a dictionary block to the free list (failure printed). */
BASALT_API void khfa_DictionaryDelete(Khfa_File *file, uint32_t position, int32_t length);
/* Replaces the file's dictionary by its designs followed by the given
 * one's; markChanged 0 keeps the old changed mark. 0, or -1 with a report
 * and the file's dictionary unchanged. */
BASALT_API int32_t khfa_DictionaryMergeWithFileDictionary(Khfa_File *file, const KMIF_DICTIONARY *dictionary,
                                                          int32_t markChanged, Kerr_ErrorReport **err);

/* ---- Record access (position -1: the handle's current position) ---- */

/* Reads one record of design at position into host; a record shorter than
 * 8 file bytes also consumes the bytes up to 8. 0, or -1. */
BASALT_API int32_t khfa_FileHostDataRead(Khfa_File *file, int64_t position, const KMIF_DESIGN *design,
                                         int32_t size, void *host, Kerr_ErrorReport **err);
/* Writes host as one record of design at position. 0, or -1. */
BASALT_API int32_t khfa_FileHostDataWrite(Khfa_File *file, int64_t position, const KMIF_DESIGN *design,
                                          int32_t size, const void *host, Kerr_ErrorReport **err);
/* Reads length raw bytes (padded to 8 as above); length 0 does nothing, a
 * NULL buffer only moves to position. 0, or -1. */
BASALT_API int32_t khfa_FileMIFDataRead(Khfa_File *file, int64_t position, int32_t length, void *buffer,
                                        Kerr_ErrorReport **err);
/* Writes length raw bytes at position. 0, or -1. */
BASALT_API int32_t khfa_FileMIFDataWrite(Khfa_File *file, int64_t position, int32_t length, const void *bytes,
                                         Kerr_ErrorReport **err);

/* ---- Free space (positions below 2^31) ---- */

/* First fit of at least size bytes (at least 8), else growth at the end of
 * the file; 0 with a report on failure. */
BASALT_API uint32_t khfa_NextFreePos(Khfa_File *file, int32_t size, Kerr_ErrorReport **err);
/* Gives size bytes back, merging with touching free blocks; fewer than 8
 * bytes are not recorded. A range overlapping free space is refused with a
 * report and the list left as it was. */
BASALT_API void khfa_FreeSpace(Khfa_File *file, uint32_t position, int32_t size, Kerr_ErrorReport **err);
/* Total bytes of the free blocks (failures printed). */
BASALT_API int32_t khfa_FileFreeSpaceSize(Khfa_File *file);
/* Prints the list to standard error. */
BASALT_API void khfa_ShowFreeSpace(Khfa_File *file, Kerr_ErrorReport **err);
/* The end of the file, capped at 2147483647 (also for NULL). */
BASALT_API int32_t khfa_FileSize(const Khfa_File *file);

/* Does nothing (one shared empty body). */
BASALT_API void khfa_CacheReduce(void);

#ifdef __cplusplus
}
#endif

#endif
