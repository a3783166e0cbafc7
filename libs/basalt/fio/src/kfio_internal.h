// File-layer entries that other toolkit modules and the layer's own files
// call inside the library.
#pragma once

#include "kfio.h"
#include "kfio_seam.h"
#include "ktxt_string.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The receiver of the dispatcher's text signal (registered with the core):
// hands the line to the log function, or holds it until one is installed.
void kfio_LogMessage(const Ktxt_TChar *format, va_list args);

// Writes 8-bit bytes to a toolkit file handle and returns the count written
// (-1 on failure).
int64_t kfio_HandleWriteBytes(_kfio_FdRec *fd, const char *bytes, size_t count);

// Pushes out the pending partial line of the standard streams.
void kfio_FlushStandardStream();

// The question function in use (never NULL).
Kfio_QueryFunction kfio_QueryFunctionGet();

namespace kfio_impl {

using ktxt::TString;

// The system-call table in use.
const Kfio_SystemCalls &Sys();

// What the retry logic makes of an errno value.
enum class ErrorClass {
  Network,          // the connection behind the file broke: reopen and retry
  NetworkNameGone,  // the server lost the file's name (stale handle): as
                    // Network, except for the 64-bit OS seek
  AccessDenied,     // no right for the operation (a write on a read-only file)
  NoResources,      // the system cannot extend the file
  Other,
};
ErrorClass Classify(int error);

// The calling thread's last failing system call's errno (0 when none).
int LastOsError();
void SetLastOsError(int error);

// Bounded, growing pause before the next reopen-and-retry: false when
// attempt (counted from 0) has used up the retries.
constexpr int kMaxRetries = 6;
bool BackOff(int &attempt);

bool IsStandardStream(const _kfio_FdRec *fd);
// A live toolkit handle (not NULL, not a standard stream, not closed).
bool IsLive(const _kfio_FdRec *fd);
bool HasSpan(const _kfio_FdRec *fd);
void DropBuffer(_kfio_FdRec *fd);
// Frees a handle record with its path and mode; its OS handle is left alone.
void FreeRecord(_kfio_FdRec *fd);

// The transfer at the OS position with the reopen-and-retry, straight to
// the descriptor (what kfio_Win32FileIO does for a handle without a
// write-behind store).
int64_t OsTransfer(_kfio_FdRec *fd, unsigned char *bytes, int64_t count, int direction, Kerr_ErrorReport **err);

// The write-behind store (kfio_writebehind.cpp). The transfer goes through
// the store of a handle that has one; the flush writes the store out (0, or
// -1 with a report, the bytes kept); the end is where the stored run ends
// (-1 when nothing is stored); the free drops the store unwritten.
int64_t WriteBehindTransfer(_kfio_FdRec *fd, unsigned char *bytes, int64_t count, int direction,
                            Kerr_ErrorReport **err);
int WriteBehindFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err);
int64_t WriteBehindEnd(const _kfio_FdRec *fd);
void WriteBehindFree(_kfio_FdRec *fd);

// The 64-bit OS seek without the reopen-and-retry (used inside a reopen).
int OsSeek(_kfio_FdRec *fd, int method, int64_t distance);

// The read behind every read call; reportShort makes a short read an error.
int32_t BufferedRead(_kfio_FdRec *fd, void *memory, int32_t count, bool reportShort, Kerr_ErrorReport **err);

// The path for the operating system: the build's text as UTF-8 with '\'
// turned into '/'.
std::string OsPath(const Ktxt_TChar *path);

// The path's display text for reports ("(null)" for NULL).
const Ktxt_TChar *PathText(const _kfio_FdRec *fd);

}  // namespace kfio_impl
