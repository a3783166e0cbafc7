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
#include "kstr.h"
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
  int64_t freeList64; /* 64-bit free-list head: 0 not loaded, -1 loaded and empty */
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
#define KHFA_OPTION_SHARE 10 /* open only: 0 with mode "r" never shares */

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
BASALT_API Khfa_File *khfa_FileOpen(const Ktxt_TChar *name, const Ktxt_TChar *mode, void *init, Kerr_ErrorReport **err);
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
 * 8 file bytes also consumes the bytes up to 8. A positive size is the
 * length of the stored block: it is read whole and the record may not take
 * more of it. 0, or -1. */
BASALT_API int32_t khfa_FileHostDataRead(Khfa_File *file, int64_t position, const KMIF_DESIGN *design, int32_t size,
                                         void *host, Kerr_ErrorReport **err);
/* Writes host as one record of design at position. 0, or -1. */
BASALT_API int32_t khfa_FileHostDataWrite(Khfa_File *file, int64_t position, const KMIF_DESIGN *design, int32_t size,
                                          const void *host, Kerr_ErrorReport **err);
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

/* ---- Entry tree and navigation ----
 * Every handle has one current entry (the root after opening): the record
 * khfa_EntrySeek, khfa_EntryWrite and khfa_EntryDelete return is the
 * handle's own currentEntry, overwritten by the next move. Node paths: ":"
 * is the root, ":a:b" is absolute, "a:b" relative; a trailing ':' is
 * ignored and a backslash makes the next character part of a name. Names
 * and types are stored as UTF-8: a name may take at most 63 bytes, a type
 * at most 31.
 *
 * The handle keeps the path of the current entry, a table of the paths it
 * has recorded with their positions (so that an absolute path is found with
 * one look-up, and only the unrecorded tail of a path is searched), and a
 * cache of the entry records written through it.
 *
 * Links read from the file are checked before they are followed: a link
 * outside the file or into the tag or header, a sibling whose prev or
 * parent does not point back and a walk that comes back to an entry are
 * printed as "Corrupt ... entry" warnings and the move does not happen. */

/* Seek methods. */
#define KHFA_SEEK_ROOT 0
#define KHFA_SEEK_NEXT 1
#define KHFA_SEEK_PREV 2
#define KHFA_SEEK_FIRST_SIBLING 3
#define KHFA_SEEK_LAST_SIBLING 4
#define KHFA_SEEK_CHILD 5
#define KHFA_SEEK_PARENT 6
#define KHFA_SEEK_NAME 7     /* current or a following sibling by name */
#define KHFA_SEEK_PATH 8     /* node path */
#define KHFA_SEEK_PREORDER 9 /* next entry in depth-first pre-order */
#define KHFA_SEEK_PREORDER_TYPE 10
#define KHFA_SEEK_PREORDER_NAME 11
#define KHFA_SEEK_CHILD_NAME 12
#define KHFA_SEEK_SIBLING_NAME 13 /* through the path table */
#define KHFA_SEEK_CHILD_TYPE 14
#define KHFA_SEEK_SIBLING_TYPE 15
#define KHFA_SEEK_TYPE 16       /* current or a following sibling by type */
#define KHFA_SEEK_RECORDED 17   /* a path recorded earlier */
#define KHFA_SEEK_SEQUENTIAL 18 /* the entry at the file's read position */

/* A saved entry position: the node path of the entry (":" for the root)
 * and its file position. */
typedef struct Khfa_EntryPosition {
  Ktxt_TChar *path;
  uint32_t position;
} Khfa_EntryPosition;

/* Moves the current entry; the current entry's record, or NULL when the
 * target does not exist (no report) or on failure (a report). */
BASALT_API Khfa_Entry *khfa_EntrySeek(Khfa_File *file, int32_t method, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* A new saved position of the current entry (khfa_EntryPositionFree). */
BASALT_API Khfa_EntryPosition *khfa_EntryPositionGet(Khfa_File *file, Kerr_ErrorReport **err);
BASALT_API Khfa_EntryPosition *khfa_EntryGetCurrentPosition(Khfa_File *file, Kerr_ErrorReport **err);
/* Makes a saved entry current again (by path, then among the siblings of
 * that name; option 8 non-zero: by path and position alone). */
BASALT_API void khfa_EntryPositionSet(Khfa_File *file, const Khfa_EntryPosition *position, Kerr_ErrorReport **err);
BASALT_API void khfa_EntrySetCurrentPosition(Khfa_File *file, const Khfa_EntryPosition *position,
                                             Kerr_ErrorReport **err);
/* Frees a saved position and clears the variable (NULL is ignored). */
BASALT_API void khfa_EntryPositionFree(Khfa_EntryPosition **position, Kerr_ErrorReport **err);
/* Seeks, copies the record found and makes the previous entry current
 * again. The copy belongs to the calling thread and stays valid until its
 * next peek; NULL when nothing was found. */
BASALT_API const Khfa_Entry *khfa_EntryPeek(Khfa_File *file, int32_t method, const Ktxt_TChar *name,
                                            Kerr_ErrorReport **err);
/* The node path of the current entry (":" for the root), a new heap
 * string. */
BASALT_API Ktxt_TChar *khfa_CurrentEntryPath(Khfa_File *file, Kerr_ErrorReport **err);
/* 1 when the current entry has a next sibling, a previous one, a child. */
BASALT_API int32_t khfa_EntryCurrentHasNext(Khfa_File *file, Kerr_ErrorReport **err);
BASALT_API int32_t khfa_EntryCurrentHasPrev(Khfa_File *file, Kerr_ErrorReport **err);
BASALT_API int32_t khfa_EntryCurrentHasChild(Khfa_File *file, Kerr_ErrorReport **err);

/* ---- Entry write, move and delete ---- */

/* Placements of khfa_EntryWrite. At the root every code but 3 is 4. */
#define KHFA_WRITE_REWRITE 0
#define KHFA_WRITE_AFTER 1
#define KHFA_WRITE_BEFORE 2
#define KHFA_WRITE_FIRST_CHILD 3
#define KHFA_WRITE_LAST_CHILD 4

/* Rewrites the current entry (0) or creates one next to or under it; a
 * NULL name or type keeps the current entry's. Returns the entry written
 * (current afterwards), or NULL with a report. */
BASALT_API Khfa_Entry *khfa_EntryWrite(Khfa_File *file, int32_t placement, const Ktxt_TChar *name,
                                       const Ktxt_TChar *type, Kerr_ErrorReport **err);
/* Moves or renames the entry at fromPath (with its data and subtree) so
 * that its path is toPath; relative paths start below the current entry. */
BASALT_API void khfa_EntryMove(Khfa_File *file, const Ktxt_TChar *fromPath, const Ktxt_TChar *toPath,
                               Kerr_ErrorReport **err);
/* Deletes the current entry with its subtree and frees their space; the
 * entry current afterwards (next sibling, else previous, else parent).
 * Deleting the root deletes everything below it and returns NULL without
 * a report. */
BASALT_API Khfa_Entry *khfa_EntryDelete(Khfa_File *file, Kerr_ErrorReport **err);

/* ---- Objects ----
 * An object is an entry with one record of the design named by its type,
 * stored in MIF file form in the block at data (dataSize bytes). path (may
 * be NULL: the current entry) is sought with method 8, then method with
 * name. Callers that store objects add their designs to the file's
 * dictionary. */

/* Reads the object into host (NULL host: only checks that it exists).
 * "Object read failure!" when it does not exist. */
BASALT_API void khfa_ObjectRead(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name, int32_t method,
                                void *host, const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* host when the object was found (and read), NULL without a report when
 * it was not. */
BASALT_API void *khfa_ObjectReadIfPresent(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                          int32_t method, void *host, const KMIF_DESIGN *design,
                                          Kerr_ErrorReport **err);
/* The raw bytes of an object: a new heap block in *data (when data is not
 * NULL), its size, a heap copy of its name; returns its type (a buffer of
 * the calling thread, valid until its next call), NULL when missing. */
BASALT_API const Ktxt_TChar *khfa_ObjectDataReadIfPresent(Khfa_File *file, const Ktxt_TChar *path,
                                                          const Ktxt_TChar *name, int32_t method, void **data,
                                                          int32_t *size, Ktxt_TChar **nameOut, Kerr_ErrorReport **err);
/* Writes an object: placement 0 rewrites the entry at path (its block is
 * reused when the record fits), 1 to 4 create a new entry (khfa_EntryWrite). */
BASALT_API void khfa_ObjectWrite(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                 const Ktxt_TChar *type, int32_t placement, const void *host, const KMIF_DESIGN *design,
                                 Kerr_ErrorReport **err);
/* The same from raw file-form bytes (placement 0 reuses the block only for
 * the same size). */
BASALT_API void khfa_ObjectDataWrite(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                     const Ktxt_TChar *type, int32_t placement, const void *bytes, int32_t size,
                                     Kerr_ErrorReport **err);
/* Deletes the object with its subtree; a missing one is no error. */
BASALT_API void khfa_ObjectDelete(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name, int32_t method,
                                  Kerr_ErrorReport **err);
/* The paths of the descendants of path (or of the current entry) with that
 * name and type (NULL matches all), in pre-order; NULL on failure. */
BASALT_API _kstr_StringList *khfa_ObjectList(Khfa_File *file, const Ktxt_TChar *path, const Ktxt_TChar *name,
                                             const Ktxt_TChar *type, Kerr_ErrorReport **err);
/* Copies one object within the file. Options (codes, ended by 0): 4 only;
 * 1, 3 and 5 are refused ("khfa_ObjectCopy does not yet support options"),
 * other codes warned about and ignored. */
BASALT_API void khfa_ObjectCopy(Khfa_File *file, const Ktxt_TChar *srcPath, const Ktxt_TChar *srcName,
                                int32_t srcMethod, const Ktxt_TChar *dstPath, int32_t placement, Kerr_ErrorReport **err,
                                ...);

/* Does nothing (one shared empty body). */
BASALT_API void khfa_CacheReduce(void);

#ifdef __cplusplus
}
#endif

#endif
