// Below the buffer: raw transfers at the OS position, the OS seeks, and the
// reopen that survives a dropped network connection.
//
// Transfers use pread/pwrite at the record's OS position, so "moving the OS
// pointer" only changes that field; only a move from the end asks the
// system (lseek), which is where a seek can meet a network failure.
//
// Retry rules:
//   - a network failure reopens the file under the same record and retries;
//     at most kMaxRetries times per operation, with a growing pause before
//     each reopen;
//   - a transfer resumes where it stood: its start plus the bytes already
//     moved, which is not the logical position when the buffer is being
//     written out or a direct read is half done;
//   - the reopen inside a retry positions the fresh descriptor without
//     retrying itself, so failures cannot nest.
#include "kfio_internal.h"

#include "kstr.h"

#include <unistd.h>
#include <cerrno>

using T = Ktxt_TChar;
using kfio_impl::ErrorClass;
using kfio_impl::PathText;
using kfio_impl::Sys;

namespace kfio_impl {

int OsSeek(_kfio_FdRec *fd, int method, int64_t distance) {
  int64_t target;
  int whence = SEEK_SET;
  switch (method) {
    case 0: target = distance; break;
    case 1: target = fd->osPosition + distance; break;
    case 2:
      // The end is the file's once the stored run is on it.
      if (WriteBehindFlush(fd, nullptr) != 0) return -1;
      target = distance;
      whence = SEEK_END;
      break;
    default: errno = EINVAL; return -1;
  }
  int64_t result;
  if (whence == SEEK_SET) {
    // Transfers name their position, so a move from the start or the
    // current place needs no system call, only a valid target.
    if (target < 0) {
      errno = EINVAL;
      SetLastOsError(EINVAL);
      return -1;
    }
    result = target;
  } else {
    result = Sys().lseek(static_cast<int>(fd->osHandle), target, whence);
    if (result < 0) {
      SetLastOsError(errno);
      return -1;
    }
  }
  fd->position = result;
  fd->osPosition = result;
  fd->pushbackCount = 0;
  fd->eof = 0;
  return 0;
}

}  // namespace kfio_impl

namespace {

bool IsRetried(ErrorClass c, bool includeNameGone) {
  return c == ErrorClass::Network || (includeNameGone && c == ErrorClass::NetworkNameGone);
}

}  // namespace

extern "C" {

int kfio_Win32Reopen(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!kfio_impl::IsLive(fd)) return -1;
  const bool truncating = fd->mode && (kstr_SubStringic(fd->mode, KTXT_T("w")) != nullptr);
  Kerr_ErrorReport *sub = nullptr;
  _kfio_FdRec *fresh = kfio_Open(fd->path, truncating ? KTXT_T("r+") : fd->mode, &sub);
  if (!fresh) {
    const int saved = errno;
    if (err)
      *err =
          kerr_CreateErrorReport(KTXT_T("kfio_Win32Reopen"), 8297, 2, sub, KTXT_T("Unable to reopen %s"), PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
    errno = saved;
    return -1;
  }
  if (kfio_impl::OsSeek(fresh, 0, fd->position) != 0) {
    const int saved = errno;
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Win32Reopen"), 8306, 2, nullptr,
                                    KTXT_T("Unable to position %s to %d after reopenning."), PathText(fresh),
                                    static_cast<int32_t>(fd->position));
    Sys().close(static_cast<int>(fresh->osHandle));
    kfio_impl::FreeRecord(fresh);
    errno = saved;
    return -1;
  }
  Sys().close(static_cast<int>(fd->osHandle));
  fd->validity = fresh->validity;
  fd->osHandle = fresh->osHandle;
  fd->eof = fresh->eof;
  fd->pushbackCount = fresh->pushbackCount;
  fd->position = fresh->position;
  fd->osPosition = fresh->position;
  ++fd->reopenCount;
  // Not written out: the retrying transfer still holds the bytes it moves.
  kfio_impl::DropBuffer(fd);
  kfio_impl::FreeRecord(fresh);
  return 0;
}

int64_t kfio_Win32FileIO(_kfio_FdRec *fd, void *memory, int64_t count, int direction, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (count < 1) return 0;
  if (!kfio_impl::IsLive(fd) || !memory) {
    if (err)
      *err =
          kerr_CreateErrorReport(KTXT_T("kfio_Win32FileIO"), 8015, 2, nullptr, KTXT_T("Invalid file handle or buffer"));
    return 0;
  }
  auto *bytes = static_cast<unsigned char *>(memory);
  if (fd->writeBehind) return kfio_impl::WriteBehindTransfer(fd, bytes, count, direction, err);
  return kfio_impl::OsTransfer(fd, bytes, count, direction, err);
}

}  // extern "C"

int64_t kfio_impl::OsTransfer(_kfio_FdRec *fd, unsigned char *bytes, int64_t count, int direction,
                              Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const int64_t start = fd->osPosition;
  int64_t total = 0;
  int attempt = 0;
  while (total < count) {
    const size_t chunk = static_cast<size_t>(count - total);
    const ssize_t n = direction == 0
                          ? Sys().pread(static_cast<int>(fd->osHandle), bytes + total, chunk, start + total)
                          : Sys().pwrite(static_cast<int>(fd->osHandle), bytes + total, chunk, start + total);
    if (n > 0) {
      total += n;
      fd->osPosition = start + total;
      continue;
    }
    if (n == 0) break;  // end of file
    const int error = errno;
    if (error == EINTR) continue;
    kfio_impl::SetLastOsError(error);
    const ErrorClass kind = kfio_impl::Classify(error);
    if (IsRetried(kind, true) && kfio_impl::BackOff(attempt)) {
      Kerr_ErrorReport *sub = nullptr;
      if (kfio_Win32Reopen(fd, &sub) != 0) {
        if (err)
          *err = kerr_CreateErrorReport(
              KTXT_T("kfio_Win32FileIO"), 7998, 2, sub,
              KTXT_T("Unable to reopen file %s to retry %s after failure %d:  only %d of %d bytes processed."),
              PathText(fd), direction == 0 ? KTXT_T("Read") : KTXT_T("Write"), error, static_cast<int32_t>(total),
              static_cast<int32_t>(count));
        else kerr_DeleteErrorReportEx(&sub);
        break;
      }
      // The reopen put the descriptor at the logical position; the transfer
      // goes on where it stood.
      fd->osPosition = start + total;
      continue;
    }
    if (kind == ErrorClass::AccessDenied) {
      if (err)
        *err = kerr_CreateErrorReport(KTXT_T("kfio_Win32FileIO"), 7971, 2, nullptr,
                                      KTXT_T("File I/O operation failed: Unable to write to Read-Only file:\n %s"),
                                      PathText(fd));
      break;
    }
    if (kind == ErrorClass::NoResources) {
      T *text = kstr_Sprintf(nullptr,
                             KTXT_T("Insufficient system resources for extending %s\n. The file may be too large for "
                                    "the current system context.\nThis error in unrelated to available disk space."),
                             nullptr, PathText(fd));
      if (text) {
        kfio_QueryFunctionGet()(text, KFIO_QUERY_OK_CANCEL_STOP);
        kmsc_HeapFree(text);
      }
    }
    errno = error;
    if (err)
      *err =
          kerr_CreateErrorReport(KTXT_T("kfio_Win32FileIO"), 8015, 2, nullptr,
                                 KTXT_T("File I/O operation failed: only %d of %d bytes processed.\n Error no. %d: %s"),
                                 static_cast<int32_t>(total), static_cast<int32_t>(count), error, kstr_ErrnoString());
    break;
  }
  return total;
}

extern "C" {

int kfio_Win32SeekHelper(_kfio_FdRec *fd, int method, int64_t distance) {
  if (!kfio_impl::IsLive(fd)) {
    errno = EBADF;
    return -1;
  }
  int attempt = 0;
  for (;;) {
    if (kfio_impl::OsSeek(fd, method, distance) == 0) return 0;
    const int error = errno;
    if (error == EINTR) continue;
    // The stale-name class is not retried by this seek.
    if (!IsRetried(kfio_impl::Classify(error), false) || !kfio_impl::BackOff(attempt)) break;
    if (kfio_Win32Reopen(fd, nullptr) != 0) break;
    errno = error;
  }
  return -1;
}

int32_t kfio_Win32Seek(_kfio_FdRec *fd, int whence, int32_t offset, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!kfio_impl::IsLive(fd)) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Win32Seek"), 7669, 2, nullptr,
                                    KTXT_T("Unable to seek to byte offset %d in %s\n%s"), offset, KTXT_T("(null)"),
                                    KTXT_T("Invalid file handle"));
    return 0;
  }
  const int method = whence == 1 ? 1 : whence == 2 ? 2 : 0;
  if (whence == 0 || whence == 1) {
    const int64_t target = whence == 0 ? offset : fd->position + offset;
    if (target == fd->osPosition) {
      fd->position = target;
      return static_cast<int32_t>(target);
    }
  }
  int attempt = 0;
  for (;;) {
    if (kfio_impl::OsSeek(fd, method, offset) == 0) return static_cast<int32_t>(fd->position);
    const int error = errno;
    if (error == EINTR) continue;
    if (IsRetried(kfio_impl::Classify(error), true) && kfio_impl::BackOff(attempt)) {
      Kerr_ErrorReport *sub = nullptr;
      if (kfio_Win32Reopen(fd, &sub) == 0) continue;
      errno = error;
      if (err)
        *err = kerr_CreateErrorReport(KTXT_T("kfio_Win32Seek"), 7653, 2, sub,
                                      KTXT_T("Unable to reopen file to retry seek to byte offset %d in %s\n%s"), offset,
                                      PathText(fd), kstr_ErrnoString());
      else kerr_DeleteErrorReportEx(&sub);
      return -1;
    }
    errno = error;
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Win32Seek"), 7669, 2, nullptr,
                                    KTXT_T("Unable to seek to byte offset %d in %s\n%s"), offset, PathText(fd),
                                    kstr_ErrnoString());
    return 0;
  }
}

}  // extern "C"
