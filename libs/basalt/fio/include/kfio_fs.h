/* The toolkit's file-system services: existence and access tests, directory
 * creation and removal, deleting and renaming, times and sizes, temporary
 * names and the temporary directory, search lists, file-name verification
 * and data-set detection, directory scanning and monitoring, the
 * file-information cache, socket descriptor sets, whole-file copying, and
 * volume and current-directory queries.
 *
 * Paths are the build's text type and may hold environment references;
 * each function expands them (kstr_PathExpand) before the operating system
 * sees them. Functions with a trailing report slot clear it on entry (NULL
 * allowed; the report is then dropped) and leave one new report on failure.
 * Strings returned are new heap strings the caller frees with
 * kmsc_HeapFree unless a comment says otherwise.
 *
 * Linux notes. Renaming is one atomic rename(2); temporary files are made
 * with O_EXCL; recursive removal and copying never follow symbolic links;
 * new files and folders keep the process's umask, and the rights granted
 * by kfio_AddAllUserPermissions go to the owner and the group, never to
 * every user. */
#ifndef BASALT_KFIO_FS_H
#define BASALT_KFIO_FS_H

#include "kfio.h"
#include "kfnp.h"

#include <stdint.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Existence, access, directories, deleting and renaming ---- */

#define KFIO_PATH_MISSING 0
#define KFIO_PATH_DIRECTORY 1
#define KFIO_PATH_FILE 2
#define KFIO_ACCESS_READ 4
#define KFIO_ACCESS_WRITE 2
#define KFIO_ACCESS_EXECUTE 1
/* Returned by kfio_MakeDir for an existing directory. */
#define KFIO_ERROR_ALREADY_EXISTS 183

/* 0 missing (or NULL, or a name with characters outside the file-name
 * grammar), 1 directory, 2 file. One trailing separator is ignored. */
BASALT_API int kfio_FileNameExistAsFileOrDir(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_IsDirectory(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_FileExists(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* 0 when all asked rights (4 read, 2 write, 1 execute; 0 existence) are
 * there, else -1 with a report. Write on a directory is tested by creating
 * (O_EXCL) and deleting a file named from "ZZQR" in it. */
BASALT_API int kfio_Access(const Ktxt_TChar *path, int mode, Kerr_ErrorReport **err);
/* 1 when this process may not write the file. */
BASALT_API int kfio_IsFileReadOnly(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* 0, KFIO_ERROR_ALREADY_EXISTS without a report, or the errno with a
 * report. mode is not consulted: the folder gets the umask's rights. */
BASALT_API int32_t kfio_MakeDir(const Ktxt_TChar *path, int mode, Kerr_ErrorReport **err);
/* Removes an empty directory; a path that is no directory is left alone. */
BASALT_API void kfio_DirectoryRemove(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* Removes a tree. Symbolic links are removed, never followed; a
 * subdirectory named RECYCLED (any case) is kept, and so is the tree
 * holding it (which is reported). */
BASALT_API void kfio_DirectoryRemoveRecursive(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* Deletes a file; a missing file is no error. A failure asks the question
 * function (Retry/Cancel) and retries while it answers Retry. */
BASALT_API void kfio_FileUnlink(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* 0, or -1 on failure or for NULL (the report is dropped). */
BASALT_API int kfio_Funlink(const Ktxt_TChar *path);
/* 0, or -1 on failure (the report is printed). */
BASALT_API int kfio_CompatibleRemove(const Ktxt_TChar *path);
/* Renames in one atomic step. flags bit 0 clear: an existing target is
 * refused ("%s:  File exists"); set: a target file is replaced. A target
 * that is a directory is always refused; a failed rename leaves the target
 * as it was. */
BASALT_API void kfio_FileNameChange(const Ktxt_TChar *oldPath, const Ktxt_TChar *newPath, int flags,
                                    Kerr_ErrorReport **err);
/* kfio_FileNameChange with flags 1: 0, or -1. */
BASALT_API int kfio_Frename(const Ktxt_TChar *oldPath, const Ktxt_TChar *newPath);
/* Sets access and modification times (seconds since 1970, UTC). */
BASALT_API void kfio_SetModTime(const Ktxt_TChar *path, int64_t accessTime, int64_t modificationTime,
                                Kerr_ErrorReport **err);
/* The modification time in seconds since 1970; 0 when missing. */
BASALT_API uint64_t kfio_ANSIPathLModTimeGet(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* The size's low 32 bits; -1 for a missing path or a directory. */
BASALT_API int32_t kfio_FileSizeGet(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int64_t kfio_FileSizeExtendedGet(const Ktxt_TChar *path);

/* ---- Iterating a directory by wildcard ---- */

#define KFIO_NAME_BUFFER 256
typedef struct Kfio_DirIterator Kfio_DirIterator;
/* First call with it NULL: starts a scan of the pattern's directory and
 * returns an iterator (NULL when the directory cannot be read); later calls
 * pass it back. Each call writes the next name matching the pattern
 * (compared ignoring case; the name keeps its case) into
 * name (KFIO_NAME_BUFFER characters) and returns the iterator; at the end
 * the iterator is freed and NULL returned. */
BASALT_API Kfio_DirIterator *kfio_NextFilename(const Ktxt_TChar *pattern, Ktxt_TChar *name, Kfio_DirIterator *it,
                                               Kerr_ErrorReport **err);
/* Frees an iterator before its end; NULL does nothing. */
BASALT_API void kfio_FindFree(Kfio_DirIterator *it, Kerr_ErrorReport **err);

/* ---- Temporary names and the temporary directory ---- */

/* Replaces the trailing run of 'X' with digits of the process id and
 * varies it until the name is not in use; returns template, or NULL. The
 * name is only a name: create it with O_EXCL. */
BASALT_API Ktxt_TChar *kfio_MakeTemp(Ktxt_TChar *templ);
/* "<directory>/<prefix>XXXXXX" made unique (prefix "tmp." by default, the
 * directory the temporary directory by default); NULL when the template is
 * longer than 255 characters or no name is free. */
BASALT_API Ktxt_TChar *kfio_TempName(const Ktxt_TChar *directory, const Ktxt_TChar *prefix);
BASALT_API Ktxt_TChar *kfio_TempNameInTmpdir(const Ktxt_TChar *prefix);
/* "<directory>/<prefix><seconds><counter>". */
BASALT_API Ktxt_TChar *kfio_TempNameFromTime(const Ktxt_TChar *directory, const Ktxt_TChar *prefix);
/* A handle on a new file of the system's temporary folder (TEMP, TMP,
 * TMPDIR, /tmp), created with O_EXCL and gone when the handle is closed. */
BASALT_API _kfio_FdRec *kfio_TmpFile(void);
/* The toolkit's temporary directory: the one set, else TLX_TMPDIR
 * (OSTRA_TMPDIR in the 8-bit build), TEMP, TMP, TMPDIR, "/tmp". The text
 * belongs to the toolkit and stays valid for the life of the process. */
BASALT_API const Ktxt_TChar *kfio_DirectoryGetTemporary(Kerr_ErrorReport **err);
/* Sets it (NULL or "": from the environment); it must exist and be
 * writable and searchable. */
BASALT_API void kfio_DirectorySetTemporary(const Ktxt_TChar *path, Kerr_ErrorReport **err);

/* ---- Search lists ---- */

/* One directory of a search list; a list is its head, in search order.
 * Nodes and paths are toolkit-heap blocks; kfio_FreeSL frees a list. */
typedef struct _kfio_SearchList {
  struct _kfio_SearchList *next;
  Ktxt_TChar *path;
} _kfio_SearchList;

/* Appends one node per ';'-separated directory of text (variables
 * expanded first; empty elements dropped); returns the head. */
BASALT_API _kfio_SearchList *kfio_CreateSLFromString(_kfio_SearchList *list, const Ktxt_TChar *text,
                                                     Kerr_ErrorReport **err);
/* The same from a variable, or from defaultText when it is unset or empty. */
BASALT_API _kfio_SearchList *kfio_CreateSLFromEnv(_kfio_SearchList *list, const Ktxt_TChar *variable,
                                                  const Ktxt_TChar *defaultText, Kerr_ErrorReport **err);
BASALT_API _kfio_SearchList *kfio_CreateSLFromSL(_kfio_SearchList *list, const _kfio_SearchList *source,
                                                 Kerr_ErrorReport **err);
BASALT_API void kfio_FreeSL(_kfio_SearchList *list);
BASALT_API int kfio_SLGetCount(const _kfio_SearchList *list);
/* Every path becomes "<path>\<sub>". */
BASALT_API void kfio_AppendDirectoryToSL(_kfio_SearchList *list, const Ktxt_TChar *sub, Kerr_ErrorReport **err);
/* Removes the nodes equal to path ignoring case; returns the new head. */
BASALT_API _kfio_SearchList *kfio_SLRemovePath(_kfio_SearchList *list, const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* A new list with every occurrence of find replaced in each path. */
BASALT_API _kfio_SearchList *kfio_SearchListReplaceString(const _kfio_SearchList *list, const Ktxt_TChar *find,
                                                          const Ktxt_TChar *replacement, Kerr_ErrorReport **err);
/* The first "<dir>/<name>" that exists (a rooted name: itself when it is a
 * file); NULL when none, without a report. */
BASALT_API Ktxt_TChar *kfio_Which(const _kfio_SearchList *list, const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kfio_WhichRelative(const _kfio_SearchList *list, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Tries name + ".exe", name, ".com", ".bat", ".sh". */
BASALT_API Ktxt_TChar *kfio_WhichExecutable(const _kfio_SearchList *list, const Ktxt_TChar *name,
                                            Kerr_ErrorReport **err);
/* kfio_Which, then kfio_Open; *found (optional) receives the name. */
BASALT_API _kfio_FdRec *kfio_SearchListOpen(const _kfio_SearchList *list, const Ktxt_TChar *name,
                                            const Ktxt_TChar *mode, Ktxt_TChar **found, Kerr_ErrorReport **err);
/* "<directory>/<entry>" for every entry (also "." and "..") whose
 * lower-cased name matches the pattern; NULL when none or unreadable. */
BASALT_API _kstr_StringList *kfio_FindFilesInPath(const Ktxt_TChar *directory, const Ktxt_TChar *pattern);
/* The matches of every directory of the list, an entry name found in an
 * earlier directory shadowing later ones. */
BASALT_API _kstr_StringList *kfio_SearchListIdentifyFiles(const _kfio_SearchList *list, const Ktxt_TChar *pattern);
BASALT_API _kstr_StringList *kfio_SearchListGenerateAndIdentifyFiles(const Ktxt_TChar *text, const Ktxt_TChar *pattern);

/* ---- File-name verification and data-set detection ---- */

/* (expanded name asked for, candidate, report slot): nonzero accepts. */
typedef int (*Kfio_VerifyFunction)(const Ktxt_TChar *name, const Ktxt_TChar *candidate, Kerr_ErrorReport **err);
/* (verification search list, name without node part, caller's value,
 * report slot): a new heap string, KFNP_FILE_SKIPPED, or NULL. */
typedef Ktxt_TChar *(*Kfio_LocateFunction)(const _kfio_SearchList *list, const Ktxt_TChar *name, void *data,
                                           Kerr_ErrorReport **err);

/* Turns a stored name into one that exists (beside the base file, by an
 * earlier answer, along the directories where names were found, or by the
 * locate function). NULL name resets the service. */
BASALT_API Ktxt_TChar *kfio_FileNameVerify(const Ktxt_TChar *name, Kfio_VerifyFunction verify,
                                           Kfio_LocateFunction locate, void *data, Kerr_ErrorReport **err);
/* Verifies *name in place: 1 when it was replaced by a different name. */
BASALT_API int kfio_FileNameCorrect(Ktxt_TChar **name, Kfio_VerifyFunction verify, Kfio_LocateFunction locate,
                                    void *data, Kerr_ErrorReport **err);
BASALT_API void kfio_FileNameVerifyAddDefaultPath(const Ktxt_TChar *text, Kerr_ErrorReport **err);
BASALT_API void kfio_FileNameVerifySetBaseFileName(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* 1 when "<path><suffix>" exists for one suffix as a file (kind 0) or a
 * directory (kind 1). */
BASALT_API int kfio_VectInfoFileExist(const Ktxt_TChar *path, int kind, int count, const Ktxt_TChar *const *suffixes,
                                      Kerr_ErrorReport **err);
BASALT_API int kfio_FileIsArcCover(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_FileIsArcGrid(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_FileIsArcWorkSpace(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_FileIsVpfCoverage(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_FileIsInfoDataBase(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API int kfio_FileIsGridStack7x(const Ktxt_TChar *path, Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kfio_CDFileExists(const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API _kstr_StringList *kfio_CDFileNamesCreate(const Ktxt_TChar *name, Kerr_ErrorReport **err);

/* ---- Directory scanning ---- */

#define KFIO_SCAN_ALL 0
#define KFIO_SCAN_FILES 1
#define KFIO_SCAN_DIRECTORIES 2
/* Appends to list (created when NULL) the full names of the entries of
 * directory (which may hold wildcards) that match pattern (NULL: "*") and
 * kind; with recurse, depth-first through subdirectories. Matching ignores
 * case; names keep theirs. Returns the list. */
BASALT_API _kstr_StringList *kfio_DirectoryScanRecursive(_kstr_StringList *list, const Ktxt_TChar *directory,
                                                         const Ktxt_TChar *pattern, int kind, int recurse,
                                                         Kerr_ErrorReport **err);

/* ---- The file-information cache ---- */

typedef struct Kfio_StatCache Kfio_StatCache;
/* The caller's holder: NULL before creation and after freeing. */
typedef struct Kfio_StatCacheHolder {
  Kfio_StatCache *cache;
} Kfio_StatCacheHolder;
/* Options of kfio_StatCacheGet and the output type each takes. */
#define KFIO_SC_PATH 1           /* Ktxt_TChar **, a new copy */
#define KFIO_SC_MODE 4           /* uint16_t *: 0x140 readable, +0x80 writable, +0x4000 directory */
#define KFIO_SC_EXISTS 5         /* int32_t * */
#define KFIO_SC_READABLE 6       /* int32_t * (8 the same) */
#define KFIO_SC_WRITABLE 7       /* int32_t * (9 the same) */
#define KFIO_SC_CREATABLE 10     /* int32_t * */
#define KFIO_SC_ACCESS_TIME 13   /* int64_t * */
#define KFIO_SC_WRITE_TIME 14    /* int64_t * */
#define KFIO_SC_CREATION_TIME 15 /* int64_t * */
#define KFIO_SC_SIZE 16          /* int32_t *, at most 2147483647 */
#define KFIO_SC_BLOCK_SIZE 17    /* int32_t * */
#define KFIO_SC_BLOCKS 18        /* int32_t * */
#define KFIO_SC_IS_DIRECTORY 21  /* int32_t * */
#define KFIO_SC_IS_FILE 23       /* int32_t * */
#define KFIO_SC_SIZE64 26        /* int64_t * */
/* (Options 2, 3 and 12 are 16-bit zeros, 11 a 32-bit zero.) */

/* Frees what the holder held and gives it a new cache of the expanded
 * path's information (existence, access, times, sizes), freed with
 * kfio_StatCacheFree; a report for NULL arguments or no memory. */
BASALT_API void kfio_StatCacheCreate(const Ktxt_TChar *path, Kfio_StatCacheHolder *holder, Kerr_ErrorReport **err);
/* Frees what the holder held and gives it an empty cache; a report for a
 * NULL holder or no memory. */
BASALT_API void kfio_StatCacheAllocate(Kfio_StatCacheHolder *holder, Kerr_ErrorReport **err);
/* After err: pairs (int option, output address) ended by a 0 option. */
BASALT_API void kfio_StatCacheGet(Kfio_StatCache *cache, Kerr_ErrorReport **err, ...);
/* After err: pairs (int option, const int64_t *value); only option 14
 * (modification time, written to the file at once). 0 on success. */
BASALT_API int kfio_StatCacheSet(Kfio_StatCache *cache, Kerr_ErrorReport **err, ...);
/* Frees the holder's cache and sets it to NULL (NULL is allowed). */
BASALT_API void kfio_StatCacheFree(Kfio_StatCacheHolder *holder);

/* ---- Status calls ---- */

/* stat of the expanded path (trailing '/' dropped): 0, or -1 with a report
 * of the error text (IfPresent: -1 without a report, errno set). */
BASALT_API int kfio_Stat(const Ktxt_TChar *path, struct stat *status, Kerr_ErrorReport **err);
BASALT_API int kfio_StatIfPresent(const Ktxt_TChar *path, struct stat *status, Kerr_ErrorReport **err);
/* Always -1 with errno ENOENT. */
BASALT_API int kfio_LstatIfPresent(const Ktxt_TChar *path, struct stat *status, Kerr_ErrorReport **err);
/* Always 0. */
BASALT_API int kfio_IsSymbolicLink(const Ktxt_TChar *path, Kerr_ErrorReport **err);

/* ---- Socket descriptor sets ---- */

#define KFIO_FD_SETSIZE 64
/* A count followed by up to 64 sockets, in the order they were set. */
typedef struct Kfio_FdSet {
  uint32_t count;
  intptr_t sockets[KFIO_FD_SETSIZE];
} Kfio_FdSet;
typedef struct Kfio_TimeValue {
  int32_t seconds;
  int32_t microseconds;
} Kfio_TimeValue;
/* A new empty set, freed with kmsc_HeapFree. */
BASALT_API Kfio_FdSet *kfio_NewFdSet(void);
BASALT_API Kfio_FdSet *kfio_CopyFdSet(Kfio_FdSet **set);
BASALT_API void kfio_FD_ZERO(Kfio_FdSet **set);
/* Appends the socket while the set holds fewer than 64. */
BASALT_API void kfio_FD_SET(intptr_t socket, Kfio_FdSet **set);
/* Removes the first occurrence. */
BASALT_API void kfio_FD_CLR(intptr_t socket, Kfio_FdSet **set);
BASALT_API int kfio_FD_ISSET(intptr_t socket, Kfio_FdSet **set);
/* Waits until a socket of a set is ready or the time-out (NULL: forever)
 * passes; each given set keeps only its ready sockets. The number of ready
 * entries, 0 on time-out, -1 on failure. count is not consulted. */
BASALT_API int kfio_Select(int count, Kfio_FdSet **readSet, Kfio_FdSet **writeSet, Kfio_FdSet **errorSet,
                           const Kfio_TimeValue *timeout);

/* ---- Copying, appending, permissions, directory creation ---- */

/* (caller's value, percentage 0..100): nonzero stops. */
typedef int (*Kfio_ProgressFunction)(void *data, double percent);
/* (caller's value, full source name): nonzero stops. */
typedef int (*Kfio_PerFileFunction)(void *data, const Ktxt_TChar *source);

/* 0 done, 1 stopped (no target left behind), -1 failed. */
BASALT_API int kfio_FileCopy(const Ktxt_TChar *source, const Ktxt_TChar *target, void *data,
                             Kfio_ProgressFunction progress, Kerr_ErrorReport **err);
/* As kfio_FileCopy, appending; a stop keeps what was appended. */
BASALT_API int kfio_FileAppend(const Ktxt_TChar *source, const Ktxt_TChar *target, void *data,
                               Kfio_ProgressFunction progress, Kerr_ErrorReport **err);
/* 0, or 1 on failure (printed on standard error). */
BASALT_API int kfio64_FileAppend(const Ktxt_TChar *source, const Ktxt_TChar *target);
/* Copies a tree; an existing target is replaced. Symbolic links are copied
 * as links. A target inside the source (or the source inside the target)
 * is refused. After err: int options ended by 0 (none is known). */
BASALT_API int kfio_DirectoryCopy(const Ktxt_TChar *source, const Ktxt_TChar *target, void *data,
                                  Kfio_ProgressFunction progress, Kfio_PerFileFunction perFile, Kerr_ErrorReport **err,
                                  ...);
/* The value of "tag: value" in a small text file (tag compared ignoring
 * case), or a copy of the default. Never reports. */
BASALT_API Ktxt_TChar *kfio_GetTaggedData(const Ktxt_TChar *file, const Ktxt_TChar *tag, const Ktxt_TChar *defaultValue,
                                          Kerr_ErrorReport **err);
#define KFIO_RIGHTS_READ 1
#define KFIO_RIGHTS_WRITE 2
#define KFIO_RIGHTS_EXECUTE 4
#define KFIO_RIGHTS_ALL 8
/* Grants the rights to the file's owner and group (never to others, and
 * the group only as far as the umask allows). */
BASALT_API void kfio_AddAllUserPermissions(const Ktxt_TChar *file, int rights, Kerr_ErrorReport **err);
/* 1 when the directory part of name can be written. */
BASALT_API int kfio_DirectoryIsWritable(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Creates a directory with its missing parents; on failure removes what
 * this call created. */
BASALT_API void kfio_MaybeMakeDir(const Ktxt_TChar *directory, Kerr_ErrorReport **err);

/* ---- Volumes, sizes by handle, the current directory ---- */

/* 1024-based units; every field but terabytes stays below 1024. */
typedef struct Kfio_DiskSpace {
  uint32_t bytes;
  uint32_t kilobytes;
  uint32_t megabytes;
  uint32_t gigabytes;
  uint32_t terabytes;
} Kfio_DiskSpace;

/* Fills record (allocated when NULL) from a byte count. */
BASALT_API Kfio_DiskSpace *kfio_DiskSpaceFromBytes(Kfio_DiskSpace *record, double bytes, Kerr_ErrorReport **err);
/* "3 Terabytes, 1 Megabyte, 1 Kilobyte"; "0 Bytes" for nothing. */
BASALT_API Ktxt_TChar *kfio_DiskSpaceToString(const Kfio_DiskSpace *record, int unused, Kerr_ErrorReport **err);
/* The free space available to this process on path's file system. */
BASALT_API Kfio_DiskSpace *kfio_SpaceAvailable(Kfio_DiskSpace *record, const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* Free bytes; -1 with a report when they exceed 2147483647. */
BASALT_API int32_t kfio_BytesAvailable(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* Free blocks of an absolute path's file system; 0 (block size 0) for a
 * relative name. */
BASALT_API uint32_t kfio_BlocksAvailable(_kfio_FdRec *fd, const Ktxt_TChar *path, int32_t *blockSize,
                                         Kerr_ErrorReport **err);
/* 1 when count bytes fit; else 0 with a printed warning. */
BASALT_API int kfio_CheckBytesAvailable(int64_t count, _kfio_FdRec *fd, const Ktxt_TChar *path);
/* Always 0 with a report: open handles are not supported. */
BASALT_API int32_t kfio_FbytesAvailable(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* 1 when the device holding the path is removable. */
BASALT_API int kfio_IsDriveRemovable(const Ktxt_TChar *root, Kerr_ErrorReport **err);
/* Program files carry no version resources here: NULL with a report. */
BASALT_API Ktxt_TChar *kfio_GetFileVersionInfoField(const Ktxt_TChar *file, const Ktxt_TChar *field,
                                                    Kerr_ErrorReport **err);
/* 0, or the errno; the new directory is remembered (keeping its case). */
BASALT_API int kfio_ChangeDir(const Ktxt_TChar *directory, Kerr_ErrorReport **err);
BASALT_API int kfio_UpDir(Kerr_ErrorReport **err);
/* The remembered current directory: into buffer (at most length
 * characters with the terminator) or a new string. */
BASALT_API Ktxt_TChar *kfio_CurrentDirName(Ktxt_TChar *buffer, int length);
/* Owner-write (0x80) or other-write (0x02) bits make the file writable by
 * its owner; otherwise every write bit is cleared. */
BASALT_API void kfio_Chmod(const Ktxt_TChar *path, int mode, Kerr_ErrorReport **err);
BASALT_API int kfio_Fchmod(const Ktxt_TChar *path, int mode);
BASALT_API int32_t kfio_FileSizeGetByHandle(_kfio_FdRec *fd, void *unused);
BASALT_API int64_t kfio_FileSizeExtendedGetByHandle(_kfio_FdRec *fd);
BASALT_API Ktxt_TChar *kfio_FileNameGetByHandle(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Creates (O_EXCL) an empty file "tmp..." in the system's temporary folder
 * and writes its full name into buffer (at least 260 characters). */
BASALT_API Ktxt_TChar *kfio_TmpName(Ktxt_TChar *buffer);

#ifdef __cplusplus
}

#include "KerrException.h"
#include "kstr.h"

#include <memory>

/* The owning holder of a search list. */
template <>
struct LegacyHelperFree<_kfio_SearchList> {
  static void Free(_kfio_SearchList *p) { kfio_FreeSL(p); }
};

/* Localised search lists: for "A;B" in the locale en-US the search order is
 * A/en-US, B/en-US, A, B. The given list is taken over (freed); a failure is
 * thrown as KerrException and leaves the holder unchanged. */
BASALT_API void kfio_CreateLocalizedSLFromString(_kfio_SearchList *list, const Ktxt_TChar *text,
                                                 LegacyHelperTemplate<_kfio_SearchList> &holder);
BASALT_API void kfio_CreateLocalizedSLFromEnv(_kfio_SearchList *list, const Ktxt_TChar *variable,
                                              const Ktxt_TChar *defaultText,
                                              LegacyHelperTemplate<_kfio_SearchList> &holder);
/* The files of a localised list built from text; result replaces the
 * contents of names. */
BASALT_API void kfio_SearchListLocalizedGenerateAndIdentifyFiles(const Ktxt_TChar *text, const Ktxt_TChar *pattern,
                                                                 KstrStringList &names);

namespace kfio {
BASALT_NS_BEGIN
/* Watches a directory tree for files and folders being created, deleted or
 * renamed. Copies share one watch, released when the last copy goes. A
 * watcher is used by one thread at a time. */
class BASALT_API MonitorDirectory {
 public:
  /* Throws KerrException when the directory cannot be watched. */
  explicit MonitorDirectory(const Ktxt_TChar *directory);
  MonitorDirectory(const MonitorDirectory &other);
  MonitorDirectory &operator=(const MonitorDirectory &other);
  virtual ~MonitorDirectory();
  /* Polls without waiting: true when a file-name change (or else a
   * directory-name change) was seen since the last call. One call reports
   * one of the two kinds. */
  bool CheckForChanges();

  struct Watch;

 private:
  std::shared_ptr<Watch> m_watch;
};
BASALT_NS_END
}  // namespace kfio
#endif

#endif
