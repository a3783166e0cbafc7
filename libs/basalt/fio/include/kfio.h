/* The toolkit file layer: buffered file handles, formatted output and the log
 * channel, stream-named wrappers, character I/O, the question hook and the
 * file-name tests. The file-system services (search lists, scanning,
 * copying, temporary names, volumes) are declared in kfio_fs.h, mapped
 * files in kfio_mmap.h, the grammar of file names and node paths in kfnp.h.
 *
 * Handles. Every toolkit module does its file I/O through _kfio_FdRec, a
 * buffered handle over a POSIX file descriptor. kfio_Open returns an owned
 * handle that kfio_Close writes out and frees. A handle is used by one
 * thread at a time; the callers serialise. Files are opened shared for
 * reading and writing, without locks. Paths are the build's text type; they
 * are expanded (environment references, '\' turned into '/') before the
 * operating system sees them, as UTF-8.
 *
 * Network failures. When a transfer, seek or flush fails with a network
 * error, the file is reopened under the same handle and the operation goes
 * on where it stood; the retries are bounded and back off.
 *
 * Standard streams. KFIO_STDOUT and KFIO_STDERR (the C library's stdout and
 * stderr, recognised by identity) may be passed where a function says so:
 * text printed to them is not written to the console but cut into lines and
 * sent to the installed log function. Until a log function is installed the
 * latest 50 lines are held; installing one hands them over between
 * "---------- BEGIN BUFFERED LOG DUMP (%s: %d of %d maximum) ----------" and
 * "---------- END BUFFERED LOG DUMP ----------". A partial line stays pending
 * until a later write ends it or the stream is flushed. Text printed to a
 * toolkit handle is converted to 8-bit text (UTF-8) and written to the file.
 * The log-channel functions are thread-safe; the log function never runs in
 * two threads at once (it is called inside the global thread-unsafe
 * section).
 *
 * Reports. Functions with a trailing report slot follow kerr.h: the slot is
 * cleared on entry, a failure leaves one new report whose cause is the
 * callee's report. Reports name the kfio function and have severity 2. */
#ifndef BASALT_KFIO_H
#define BASALT_KFIO_H

#include "kerr.h"
#include "ktxt.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The handle record ---- */

#define KFIO_BUFFER_SIZE 16384    /* the buffer's capacity and its size at open */
#define KFIO_BUFFER_MIN_SIZE 2048 /* the smallest size random access shrinks it to */
#define KFIO_PUSHBACK_MAX 4

/* One open file. Allocated zero-filled from the toolkit heap by kfio_Open
 * (or kfio_FdRecCreate) and freed by kfio_Close. The buffer describes one
 * span of the file: none (start -1), a read span (the OS position stands at
 * start + validBytes) or a dirty write span (the OS position stands at
 * start). While a span exists, position == bufferStart + bufferOffset. */
typedef struct _kfio_FdRec {
  intptr_t validity;                         /* a copy of osHandle while live; 0 after close */
  intptr_t osHandle;                         /* the file descriptor */
  int32_t eof;                               /* set by a short read; cleared by seeks and ungetc */
  int32_t pushbackCount;                     /* bytes held in pushback (0 to 4) */
  unsigned char pushback[KFIO_PUSHBACK_MAX]; /* the last pushed is delivered first */
  Ktxt_TChar *path;                          /* owned: the path as opened, expanded */
  Ktxt_TChar *mode;                          /* owned: the mode string given to kfio_Open */
  int32_t reopenCount;                       /* how often a network failure replaced osHandle */
  int64_t position;                          /* the logical position the caller sees */
  int64_t osPosition;                        /* where the descriptor's transfers go next */
  int32_t readFlag;                          /* 1: opened for reading */
  int32_t writeFlag;                         /* 1: opened for writing (0 for the append modes) */
  unsigned char buffer[KFIO_BUFFER_SIZE];
  int32_t bufferOffset;    /* the logical position inside the span; -1 none */
  int32_t dirty;           /* 1: the span holds bytes not yet written */
  int64_t bufferStart;     /* file position of the first span byte; -1 none */
  int32_t validBytes;      /* meaningful bytes in the span */
  int32_t bufferSize;      /* the size in use, 2048 to 16384 */
  int32_t randomSeeks;     /* position-changing seeks (shrink the buffer) */
  int32_t sequentialReads; /* refills and direct reads (grow the buffer) */
  void *writeBehind;       /* owned: the write-behind store of a handle that
                              asked for one (kfio_WriteBehindSet); NULL */
} _kfio_FdRec;

#define KFIO_STDOUT ((_kfio_FdRec *)stdout)
#define KFIO_STDERR ((_kfio_FdRec *)stderr)
#define KFIO_STDIN ((_kfio_FdRec *)stdin)

/* ---- Opening and creating ---- */

/* Builds a record around an open descriptor; NULL for -1 or no memory. */
BASALT_API _kfio_FdRec *kfio_FdRecCreate(intptr_t osHandle);
/* Does nothing: open files are not counted. */
BASALT_API void kfio_CountOpenFiles(void);

/* Opens path with a stream-style mode, compared ignoring case:
 *   "w" "wb" "w+" "w+b" "wb+"  read and write; created or truncated
 *   "a" "ab" "a+" "a+b" "ab+"  read and append (write flag 0); created
 *   "r+" "r+b" "rb+"           read and write of an existing file, after a
 *                              write-access probe
 *   anything else              read only, existing file
 * Returns an owned handle (kfio_Close), or NULL with a report
 * ("Cannot gain write access to file %s\nError %d" or
 * "Error opening file %s\nError %d", number 1). Sets errno on every
 * return: EACCES when access was refused, 0 otherwise. */
BASALT_API _kfio_FdRec *kfio_Open(const Ktxt_TChar *path, const Ktxt_TChar *mode, Kerr_ErrorReport **err);
/* Creates or truncates path (flags bit 0x80: read-write, else read) and
 * closes it at once; failure is the report "CreateFile failed with %d
 * error." of "kfio_Creat". */
BASALT_API void kfio_Create(const Ktxt_TChar *path, int flags, Kerr_ErrorReport **err);
/* 1 when files on path's file system are opened write-through (a network
 * file system, or one whose type cannot be determined), else 0. */
BASALT_API int kfio_Win32WriteThroughRecommended(const Ktxt_TChar *path);

/* Drive types of kfio_Win32DriveType. */
#define KFIO_DRIVE_UNKNOWN 0
#define KFIO_DRIVE_NO_ROOT_DIR 1
#define KFIO_DRIVE_REMOVABLE 2
#define KFIO_DRIVE_FIXED 3
#define KFIO_DRIVE_REMOTE 4
#define KFIO_DRIVE_CDROM 5
#define KFIO_DRIVE_RAMDISK 6
/* The kind of file system that holds the absolute path (or its nearest
 * existing ancestor); KFIO_DRIVE_NO_ROOT_DIR when none can be examined. */
BASALT_API int kfio_Win32DriveType(const Ktxt_TChar *fullPath);

/* ---- The long-path layer ----
 * The thresholds at which a path takes the "\\?\" form are kept as pure
 * functions for the code that reasons about Windows-form names; on this
 * system the wrappers hand every path to the operating system unprefixed,
 * with '\' turned into '/'. */

/* The prefixed form, a new heap string: "\\server\share\x" gives
 * "\\?\UNC\server\share\x", any other path "\\?\" + path. NULL for NULL. */
BASALT_API Ktxt_TChar *kfio_LongPathPrefix(const Ktxt_TChar *path);
/* 1 when path would need the prefix: not explicitly relative, and at least
 * 260 characters long (247 when it names a directory to create). */
BASALT_API int kfio_LongPathNeedsPrefix(const Ktxt_TChar *path, int forDirectoryCreation);
/* The form a path takes on the long-path route: a new heap copy of path, or
 * its prefixed form when kfio_LongPathNeedsPrefix holds. */
BASALT_API Ktxt_TChar *kfio_LongPathForm(const Ktxt_TChar *path, int forDirectoryCreation);

/* Attributes returned by kfio_LongPathGetFileAttributes. */
#define KFIO_FILE_ATTRIBUTE_READONLY 0x1u
#define KFIO_FILE_ATTRIBUTE_HIDDEN 0x2u
#define KFIO_FILE_ATTRIBUTE_DIRECTORY 0x10u
#define KFIO_FILE_ATTRIBUTE_NORMAL 0x80u
#define KFIO_INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define KFIO_FIND_NAME_MAX 260
/* One directory entry found by kfio_LongPathFindFirstFile. */
typedef struct Kfio_FindData {
  uint32_t attributes;
  int64_t size;
  int64_t modificationTime; /* seconds since 1970 */
  Ktxt_TChar name[KFIO_FIND_NAME_MAX];
} Kfio_FindData;
typedef struct Kfio_FindState Kfio_FindState;

/* Drop-ins for the POSIX calls they stand for (0 or a descriptor on
 * success, -1 with errno on failure). */
BASALT_API int kfio_LongPathCreateFile(const Ktxt_TChar *path, int openFlags, int permissions);
BASALT_API int kfio_LongPathCreateDirectory(const Ktxt_TChar *path, int permissions);
BASALT_API int kfio_LongPathRemoveDirectory(const Ktxt_TChar *path);
BASALT_API int kfio_LongPathDeleteFile(const Ktxt_TChar *path);
/* READONLY (no write permission for this process), HIDDEN (name begins with
 * '.'), DIRECTORY, NORMAL (none of those); KFIO_INVALID_FILE_ATTRIBUTES
 * when the entry does not exist. */
BASALT_API uint32_t kfio_LongPathGetFileAttributes(const Ktxt_TChar *path);
/* The entries of a directory whose names match the last part of path ('*'
 * and '?'; "*" and "*.*" match every name), in sorted order. Without
 * wildcards, the one entry named. Returns a search state with the first
 * entry in *data (continue with kfio_FindNextFile, end with kfio_FindClose),
 * or NULL when nothing matches (errno set). */
BASALT_API Kfio_FindState *kfio_LongPathFindFirstFile(const Ktxt_TChar *path, Kfio_FindData *data);
/* 1 and the next entry in *data, or 0 at the end. */
BASALT_API int kfio_FindNextFile(Kfio_FindState *state, Kfio_FindData *data);
/* Frees the state; NULL does nothing. */
BASALT_API void kfio_FindClose(Kfio_FindState *state);
/* The 64-bit size of the file, -1 for a directory or a missing entry. */
BASALT_API int64_t kfio_LongPathFileSize(const Ktxt_TChar *path);
/* The entry's name (borrowed from data). */
BASALT_API const Ktxt_TChar *kfio_FindDataName(const Kfio_FindData *data);

/* ---- Buffered reading, writing and seeking ----
 * Positions of kfio_Seek, kfio_Tell, kfio_ReadDirect and kfio_FileWriteDirect
 * are 32-bit; past 2 GiB use kfio_fseeko, kfio_ftello and the 64-bit
 * functions below. Counts are bytes. */

/* Moves the logical position (whence 0 start, 1 current, 2 end) and returns
 * its low 32 bits; a failure leaves a report and returns 0 (or -1). */
BASALT_API int32_t kfio_Seek(_kfio_FdRec *fd, int32_t offset, int whence, Kerr_ErrorReport **err);
BASALT_API int32_t kfio_Tell(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Bytes delivered; fewer than count sets the end-of-file flag and is
 * reported ("Read %d bytes from %s, %d were requested."). */
BASALT_API int32_t kfio_ReadSeq(_kfio_FdRec *fd, void *buffer, int32_t count, Kerr_ErrorReport **err);
/* As kfio_ReadSeq, but a short read only sets the end-of-file flag. */
BASALT_API int32_t kfio_ReadSeqX(_kfio_FdRec *fd, void *buffer, int32_t count, Kerr_ErrorReport **err);
/* kfio_Seek to position, then kfio_ReadSeq. */
BASALT_API int32_t kfio_ReadDirect(_kfio_FdRec *fd, int32_t position, void *buffer, int32_t count,
                                   Kerr_ErrorReport **err);
/* Bytes delivered (size * count at most); no report. 0 for NULL arguments. */
BASALT_API int32_t kfio_Fread(void *buffer, int32_t size, int32_t count, _kfio_FdRec *fd);
/* Bytes accepted. flags are not consulted. */
BASALT_API int32_t kfio_FileWriteSequential(_kfio_FdRec *fd, const void *data, int32_t count, int flags,
                                            Kerr_ErrorReport **err);
BASALT_API int32_t kfio_WriteSeq(_kfio_FdRec *fd, const void *data, int32_t count, Kerr_ErrorReport **err);
BASALT_API int32_t kfio_FileWriteDirect(_kfio_FdRec *fd, int32_t position, const void *data, int32_t count, int flags,
                                        Kerr_ErrorReport **err);
BASALT_API int32_t kfio_WriteDirect(_kfio_FdRec *fd, int32_t position, const void *data, int32_t count,
                                    Kerr_ErrorReport **err);
/* Bytes accepted (size * count at most); no report. 0 for NULL arguments. */
BASALT_API int32_t kfio_Fwrite(const void *data, int32_t size, int32_t count, _kfio_FdRec *fd);
/* Writes out and drops the buffer. Returns 0; failure is the report, and
 * the buffer is kept so that a later flush tries again. */
BASALT_API int kfio_BufferFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Writes out the buffer and syncs the file to its storage: 0 success, 1
 * failure. Given a standard stream, pushes out its pending partial line. */
BASALT_API int kfio_FileFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* kfio_FileFlush with an outer report "Flush failed on %s". */
BASALT_API int kfio_Flush(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Writes out, closes and frees the handle; NULL or a closed handle does
 * nothing and returns 0. The handle is gone even on failure. When the
 * final flush or the close fails the data may not be on the file: returns
 * -1 and leaves "Could not flush %s before closing." (or "Could not close
 * %s") in *err, or prints it when err is NULL. */
BASALT_API int kfio_Close(_kfio_FdRec *fd, Kerr_ErrorReport **err);

/* ---- Raw transfers and OS seeks (below the buffer) ---- */

/* Replaces the handle's descriptor by a fresh open of its file (a "w" mode
 * reopens as "r+") positioned at the logical position; drops the buffer
 * without writing it. Returns 0, or -1 with a report. */
BASALT_API int kfio_Win32Reopen(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Gives the handle a write-behind store of capacity bytes (0: writes the
 * store out and removes it). Transfers to the file then gather in the store
 * while they extend one run of the file, and go out as one large write when
 * the run moves elsewhere, before a sync, a move from the end, a
 * truncation, a mapping and at close; reads see the stored bytes. A failed
 * write-out is reported by the call that caused it (at the latest the
 * flush or close) and keeps the bytes for another attempt. Returns 0, or -1
 * with a report (no memory, a handle that is not live, a failed write-out). */
BASALT_API int kfio_WriteBehindSet(_kfio_FdRec *fd, int32_t capacity, Kerr_ErrorReport **err);
/* Moves count bytes between memory and the file at the OS position
 * (direction 0 read, 1 write) and returns the bytes moved; a network
 * failure reopens the file and resumes where the transfer stood. */
BASALT_API int64_t kfio_Win32FileIO(_kfio_FdRec *fd, void *memory, int64_t count, int direction,
                                    Kerr_ErrorReport **err);
/* Moves the OS position (method 0 start, 1 current, 2 end): 0, or -1 with
 * errno set. Sets the logical position too and clears the pushback and the
 * end-of-file flag. */
BASALT_API int kfio_Win32SeekHelper(_kfio_FdRec *fd, int method, int64_t distance);
/* The 32-bit OS seek behind kfio_Seek. */
BASALT_API int32_t kfio_Win32Seek(_kfio_FdRec *fd, int whence, int32_t offset, Kerr_ErrorReport **err);

/* ---- Formatted output and scanning ---- */

/* The host's log function: (0, report slot, format, argument list). A report
 * it leaves in the slot is freed by the caller. */
typedef void (*Kfio_LogFunction)(int code, Kerr_ErrorReport **err, const Ktxt_TChar *format, va_list args);

/* To a standard stream: the number of characters formatted (0 for a flush
 * with a NULL format). To a handle: the bytes written. */
BASALT_API int kfio_Vfprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, va_list args);
BASALT_API int kfio_Fprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, ...);
/* kfio_Vfprintf on standard output. */
BASALT_API int kfio_Printf(const Ktxt_TChar *format, ...);
/* kfio_Fprintf(standard output, "%s\n", text). */
BASALT_API int kfio_Puts(const Ktxt_TChar *text);
/* Clears the slot, then kfio_Vfprintf with the arguments after it. */
BASALT_API int kfio_FileWriteFormatted(_kfio_FdRec *fd, const Ktxt_TChar *format, Kerr_ErrorReport **err, ...);
/* Writes text as kfio_Fprintf(fd, "%s", text) does; the bytes or characters
 * written, or -1 when that is 0 (also for an empty text). */
BASALT_API int kfio_Fputs(const Ktxt_TChar *text, _kfio_FdRec *fd);
/* Formats into the caller's buffer, which must hold the text. */
BASALT_API int kfio_Sprintf(Ktxt_TChar *buffer, const Ktxt_TChar *format, ...);

/* Scanning of 8-bit text with scanf conversions (d i u x X o, with hh h l
 * ll z; e f g a, with l for double; s c [set], with l for UTF-16 targets;
 * n; %% and '*'). Each returns the number of assigned conversions, or -1
 * when the input ended before the first conversion. */
BASALT_API int kfio_Sscanf(const char *text, const char *format, ...);
BASALT_API int kfio_Vsscanf(const char *text, const char *format, va_list args);
/* Scans a toolkit handle through kfio_Fgetc and kfio_Ungetc; 0 for
 * standard input. */
BASALT_API int kfio_Fscanf(_kfio_FdRec *fd, const char *format, ...);

/* Installs the log function (NULL goes back to holding lines) and hands the
 * held lines to it. */
BASALT_API void kfio_SetLogFunction(Kfio_LogFunction function);
BASALT_API Kfio_LogFunction kfio_GetLogFunction(void);

/* ---- Stream-named functions ----
 * Standard stream semantics on toolkit handles. They have no report slot:
 * each report is printed (kerr_PrintErrorReport) and freed. */

/* kfio_Open: the new handle (closed with kfio_fclose), NULL on failure
 * (errno kept). */
BASALT_API _kfio_FdRec *kfio_fopen(const Ktxt_TChar *path, const Ktxt_TChar *mode);
/* Flushes and closes fd (gone even when the open fails), opens path. */
BASALT_API _kfio_FdRec *kfio_freopen(const Ktxt_TChar *path, const Ktxt_TChar *mode, _kfio_FdRec *fd);
/* 0, or -1 (EOF) when the final flush or the close failed. */
BASALT_API int kfio_fclose(_kfio_FdRec *fd);
/* 0 success, 1 failure. */
BASALT_API int kfio_fflush(_kfio_FdRec *fd);
BASALT_API int kfio_feof(_kfio_FdRec *fd);
/* The 64-bit logical position, -1 for NULL. */
BASALT_API int64_t kfio_ftello(_kfio_FdRec *fd);
BASALT_API int kfio_fgetpos(_kfio_FdRec *fd, int64_t *position);
BASALT_API int kfio_fsetpos(_kfio_FdRec *fd, const int64_t *position);
/* 0 or -1; whence 0, 1 or 2. */
BASALT_API int kfio_fseeko(_kfio_FdRec *fd, int64_t offset, int whence);
/* Cuts or extends the file to length; a position past it becomes the
 * length. 0 or -1. */
BASALT_API int kfio_ftruncate(_kfio_FdRec *fd, int64_t length);
/* Whole elements read or written. */
BASALT_API size_t kfio_fread(void *buffer, size_t size, size_t count, _kfio_FdRec *fd);
BASALT_API size_t kfio_fwrite(const void *data, size_t size, size_t count, _kfio_FdRec *fd);
/* Formats, converts to 8-bit text and writes: the bytes written, or -1. */
BASALT_API int kfio_fprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, ...);
/* kfio_Seek; 0, or -1 when it reported. */
BASALT_API int kfio_CompatibleFseek(_kfio_FdRec *fd, int32_t offset, int whence);

/* The halves of a 64-bit offset, as 4 little-endian bytes each. */
BASALT_API void kfio_off_tHODWSet(int64_t *offset, const void *bytes);
BASALT_API void kfio_off_tHODWGet(const int64_t *offset, void *bytes);
BASALT_API void kfio_off_tLODWSet(int64_t *offset, const void *bytes);
BASALT_API void kfio_off_tLODWGet(const int64_t *offset, void *bytes);
/* Unsigned 64-bit numbers held as 8 little-endian bytes (no alignment
 * needed; the output may be an input). Add and Sub return the carry or
 * borrow out of bit 63. */
BASALT_API int kfio_UInt64Add(const void *a, const void *b, void *sum);
BASALT_API int kfio_UInt64Sub(const void *a, const void *b, void *difference);
BASALT_API void kfio_UInt64MultiplyFromUInt32(uint32_t a, uint32_t b, void *product);

/* The text of the calling thread's last operating-system error from the
 * file layer; when there is none, the text of errno (and errno is set to
 * 0). The text lives in a per-thread buffer, valid until the thread's next
 * call. */
BASALT_API const Ktxt_TChar *kstr_LastError(void);

/* ---- Character input and output ---- */

/* The next byte (0 to 255), or -1 at end of file or on failure. */
BASALT_API int kfio_Fgetc(_kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Pushes c back (at most four held; the last pushed comes first) and
 * returns it; -1 returns -1. */
BASALT_API int kfio_Ungetc(int c, _kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Writes the low 8 bits; the byte, or -1 on failure. */
BASALT_API int kfio_Fputc(int c, _kfio_FdRec *fd);
/* Reads one line (carriage returns dropped, the line feed kept, at most
 * count - 1 characters, each byte stored as one character); the buffer, or
 * NULL at end of file with nothing read or on failure. */
BASALT_API Ktxt_TChar *kfio_Fgets(Ktxt_TChar *buffer, int count, _kfio_FdRec *fd, Kerr_ErrorReport **err);
/* Skips white space, "#" line comments and block comments; the first
 * significant byte (consumed), or -1. */
BASALT_API int kfio_SkipWhiteSpace(_kfio_FdRec *fd);
/* Reads from the current position to the end: 1 when every byte is text
 * (9 to 13, 32 to 126, or 0); else 0 with the bytes before the first other
 * byte in *count and that byte in *byte. Leaves the handle at position 0. */
BASALT_API int kfio_IsFileAscii(_kfio_FdRec *fd, int32_t *count, int *byte);
BASALT_API int kfio_Feof(_kfio_FdRec *fd);

/* ---- The question hook ---- */

/* Answer codes and flags of the message-box kind. */
#define KFIO_ANSWER_OK 1
#define KFIO_ANSWER_CANCEL 2
#define KFIO_ANSWER_RETRY 4
#define KFIO_QUERY_OK_CANCEL_STOP 17u
#define KFIO_QUERY_RETRY_CANCEL_QUESTION 37u

/* (text, flags) -> the answer. */
typedef int (*Kfio_QueryFunction)(const Ktxt_TChar *text, unsigned int flags);
/* Installs the host's question function; NULL restores the built-in one,
 * which answers KFIO_ANSWER_CANCEL at once. */
BASALT_API void kfio_SetQueryFunction(Kfio_QueryFunction function);

/* ---- File-name tests ---- */

#define KFIO_NAME_EXTENSION 0x2
#define KFIO_NAME_BASE 0x4
#define KFIO_NAME_DIRECTORY 0x8
#define KFIO_NAME_PREFIX 0x20
/* Splits an internal-form name ('/' separators) into parts: after err come
 * pairs (int flags, Ktxt_TChar *buffer) ended by a 0 flag; each buffer gets
 * the selected parts in the order prefix (always empty), directory, base
 * name, extension. The buffers must hold what is selected. */
BASALT_API void kfio_FileNameParse(const Ktxt_TChar *name, Kerr_ErrorReport **err, ...);
/* 1 when equal ignoring case (two NULLs are equal), else 0. */
BASALT_API int kfio_FileNameEq(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* 1 for a name beginning "./", ".\", "../" or "..\", else 0. */
BASALT_API int kfio_PathNameIsRelative(const Ktxt_TChar *name);
/* 1 when every character is a letter, digit, '.', '-' or '_' (the empty
 * name too), 0 otherwise and for NULL. */
BASALT_API int kfio_FileNameIsPortable(const Ktxt_TChar *name);
/* Turns '/' into '\' and drops one trailing '\' in place; 1 when what is
 * left names a logical drive ("c:"). This system has no drive letters, so
 * the answer is always 0. */
BASALT_API int kfio_FileNameExistsAsLogicalDrive(Ktxt_TChar *name, Kerr_ErrorReport **err);

#ifdef __cplusplus
}

#include <string>

namespace kfio {
BASALT_NS_BEGIN
/* Puts a question through the installed question function, inside the
 * global thread-unsafe section, and returns its answer. */
BASALT_API int ExecuteQuery(const std::basic_string<Ktxt_TChar> &text, const unsigned int &flags);
BASALT_NS_END
}  // namespace kfio
#endif

#endif
