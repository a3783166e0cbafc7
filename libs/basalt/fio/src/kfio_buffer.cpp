// The engine of the toolkit file handle: one buffer per handle whose size
// adapts to the access pattern, reads and writes through it, seeks that stay
// inside it when they can, writing out and closing.
//
// Buffer states (see _kfio_FdRec):
//   no buffer    start -1, offset -1, valid 0; logical == OS position
//   read span    not dirty; the OS position stands at start + valid
//   write span   dirty; the OS position stands at start; valid is the
//                highest offset written
// While a span exists, position == start + offset.
//
// Adaptive size: every third position-changing seek halves the buffer (not
// below 2048) so scattered small reads move less data; more than three
// refills or direct reads in a row double it again (not above 16384).
//
// A failed write-out keeps the span exactly as it was (positions included),
// so the data is not lost and a later flush tries again.
#include "kfio_internal.h"

#include "KerrException.h"
#include "kstr.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

using T = Ktxt_TChar;
using kfio_impl::DropBuffer;
using kfio_impl::HasSpan;
using kfio_impl::IsLive;
using kfio_impl::PathText;

namespace {

// The report for a NULL, closed or standard-stream handle.
bool CheckHandle(_kfio_FdRec *fd, const T *function, Kerr_ErrorReport **err) {
  if (IsLive(fd)) return true;
  if (err) *err = kerr_CreateErrorReport(function, 1, 2, nullptr, KTXT_T("Invalid file handle"));
  return false;
}

void GrowBuffer(_kfio_FdRec *fd) {
  if (fd->bufferSize < KFIO_BUFFER_SIZE) {
    fd->bufferSize = std::min(fd->bufferSize * 2, KFIO_BUFFER_SIZE);
    fd->randomSeeks = 0;
    fd->sequentialReads = 0;
  }
}

void CountSequential(_kfio_FdRec *fd) {
  if (++fd->sequentialReads > 3) GrowBuffer(fd);
}

bool SeekInBuffer(_kfio_FdRec *fd, int whence, int64_t offset) {
  if ((whence != 0 && whence != 1) || !HasSpan(fd)) return false;
  const int64_t target = whence == 0 ? offset : fd->position + offset;
  // The last buffered byte counts as outside the span.
  if (target < fd->bufferStart || target >= fd->bufferStart + fd->validBytes - 1) return false;
  fd->position = target;
  fd->bufferOffset = static_cast<int32_t>(target - fd->bufferStart);
  return true;
}

int32_t ReadFromBuffer(_kfio_FdRec *fd, unsigned char *memory, int32_t count) {
  if (!HasSpan(fd) || fd->bufferStart + fd->bufferOffset != fd->position) {
    DropBuffer(fd);
    return 0;
  }
  if (fd->bufferOffset >= fd->validBytes) {
    kfio_Win32SeekHelper(fd, 0, fd->position);
    DropBuffer(fd);
    return 0;
  }
  const int32_t n = std::min(count, fd->validBytes - fd->bufferOffset);
  std::memcpy(memory, fd->buffer + fd->bufferOffset, static_cast<size_t>(n));
  fd->bufferOffset += n;
  fd->position += n;
  if (fd->bufferOffset >= fd->validBytes) DropBuffer(fd);
  return n;
}

struct SpanState {
  int64_t position, osPosition, start;
  int32_t offset, valid, dirty;
};
SpanState SaveSpan(const _kfio_FdRec *fd) {
  return {fd->position, fd->osPosition, fd->bufferStart, fd->bufferOffset, fd->validBytes, fd->dirty};
}
void RestoreSpan(_kfio_FdRec *fd, const SpanState &s) {
  fd->position = s.position;
  fd->osPosition = s.osPosition;
  fd->bufferStart = s.start;
  fd->bufferOffset = s.offset;
  fd->validBytes = s.valid;
  fd->dirty = s.dirty;
}

}  // namespace

namespace kfio_impl {

int32_t BufferedRead(_kfio_FdRec *fd, void *memory, int32_t count, bool reportShort, Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("ReadSeq");
  if (err) *err = nullptr;
  if (!CheckHandle(fd, kName, err)) return 0;
  if (count <= 0) return 0;
  if (!memory) {
    if (err)
      *err = kerr_CreateErrorReport(kName, 8164, 2, nullptr, KTXT_T("Invalid attempt to read into NULL buffer."));
    return 0;
  }
  auto *out = static_cast<unsigned char *>(memory);
  Kerr_ErrorReport *sub = nullptr;
  if (fd->dirty && HasSpan(fd)) {
    kfio_BufferFlush(fd, &sub);
    if (sub) {
      if (err) *err = kerr_CreateErrorReport(kName, 8094, 2, sub, nullptr);
      else kerr_DeleteErrorReportEx(&sub);
      return 0;
    }
  }
  int32_t delivered = 0;
  while (delivered < count && fd->pushbackCount > 0) {
    out[delivered++] = fd->pushback[--fd->pushbackCount];
    ++fd->position;
  }
  delivered += ReadFromBuffer(fd, out + delivered, count - delivered);
  if (delivered == count) return count;

  kfio_BufferFlush(fd, &sub);
  if (sub) {
    if (err)
      *err = kerr_CreateErrorReport(kName, 8148, 2, sub, KTXT_T("Unable to flush %s before reading."), PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
    return delivered;
  }
  const int32_t rest = count - delivered;
  if (rest >= fd->bufferSize) {
    // Large reads bypass the buffer and land in the caller's memory.
    const int64_t got = kfio_Win32FileIO(fd, out + delivered, rest, 0, &sub);
    fd->position += got;
    delivered += static_cast<int32_t>(got);
    if (sub) {
      if (err)
        *err = kerr_CreateErrorReport(kName, 8164, 2, sub, KTXT_T("Error trying to read %d bytes from %s\n"), rest,
                                      PathText(fd));
      else kerr_DeleteErrorReportEx(&sub);
      return delivered;
    }
    CountSequential(fd);
  } else {
    CountSequential(fd);
    const int64_t got = kfio_Win32FileIO(fd, fd->buffer, fd->bufferSize, 0, &sub);
    if (got > 0) {
      // The span describes what was read even when the read then failed, so
      // the positions stay consistent.
      ++fd->sequentialReads;
      fd->bufferStart = fd->position;
      fd->bufferOffset = 0;
      fd->validBytes = static_cast<int32_t>(got);
      fd->dirty = 0;
    } else {
      DropBuffer(fd);
    }
    if (sub) {
      if (err)
        *err = kerr_CreateErrorReport(kName, 8190, 2, sub, KTXT_T("Error trying to read %d bytes into buffer for %s"),
                                      fd->bufferSize, PathText(fd));
      else kerr_DeleteErrorReportEx(&sub);
      return delivered;
    }
    if (got > 0) delivered += ReadFromBuffer(fd, out + delivered, count - delivered);
  }
  if (delivered < count) {
    fd->eof = 1;
    if (reportShort) {
      kfio_BufferFlush(fd, nullptr);
      if (err)
        *err = kerr_CreateErrorReport(kName, 8255, 2, nullptr, KTXT_T("Read %d bytes from %s, %d were requested."),
                                      delivered, PathText(fd), count);
    }
  }
  return delivered;
}

}  // namespace kfio_impl

int64_t kfio_HandleWriteBytes(_kfio_FdRec *fd, const char *bytes, size_t count) {
  if (count > static_cast<size_t>(INT32_MAX)) return -1;
  return kfio_FileWriteSequential(fd, bytes, static_cast<int32_t>(count), 0, nullptr);
}

extern "C" {

int32_t kfio_Seek(_kfio_FdRec *fd, int32_t offset, int whence, Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("kfio_Seek");
  if (err) *err = nullptr;
  if (!CheckHandle(fd, kName, err)) return 0;
  if (SeekInBuffer(fd, whence, offset)) {
    fd->pushbackCount = 0;
    fd->eof = 0;
    return static_cast<int32_t>(fd->position);
  }
  Kerr_ErrorReport *sub = nullptr;
  kfio_BufferFlush(fd, &sub);
  if (sub) {
    if (err)
      *err = kerr_CreateErrorReport(kName, 7806, 2, sub, KTXT_T("Unable to flush %s before seeking."), PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
    return 0;
  }
  const int64_t before = fd->osPosition;
  const int32_t result = kfio_Win32Seek(fd, whence, offset, &sub);
  if (sub) {
    if (err) *err = kerr_CreateErrorReport(kName, 7813, 2, sub, KTXT_T("Unable to perform seek on %s"), PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
    return result;
  }
  if (fd->position != before) {
    ++fd->randomSeeks;
    fd->sequentialReads = 0;
    if (fd->randomSeeks > 2 && fd->bufferSize > KFIO_BUFFER_MIN_SIZE) {
      fd->bufferSize = std::max(fd->bufferSize / 2, KFIO_BUFFER_MIN_SIZE);
      fd->randomSeeks = 0;
    }
  }
  fd->pushbackCount = 0;
  fd->eof = 0;
  return result;
}

int32_t kfio_Tell(_kfio_FdRec *fd, Kerr_ErrorReport **err) { return kfio_Seek(fd, 0, 1, err); }

int32_t kfio_ReadSeq(_kfio_FdRec *fd, void *buffer, int32_t count, Kerr_ErrorReport **err) {
  return kfio_impl::BufferedRead(fd, buffer, count, true, err);
}

int32_t kfio_ReadSeqX(_kfio_FdRec *fd, void *buffer, int32_t count, Kerr_ErrorReport **err) {
  return kfio_impl::BufferedRead(fd, buffer, count, false, err);
}

int32_t kfio_ReadDirect(_kfio_FdRec *fd, int32_t position, void *buffer, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kerr_ErrorReport *sub = nullptr;
  kfio_Seek(fd, position, 0, &sub);
  if (sub) {
    if (err) *err = sub;
    else kerr_DeleteErrorReportEx(&sub);
    return 0;
  }
  return kfio_impl::BufferedRead(fd, buffer, count, true, err);
}

int32_t kfio_Fread(void *buffer, int32_t size, int32_t count, _kfio_FdRec *fd) {
  if (!buffer || !fd || size <= 0 || count <= 0) return 0;
  const int64_t bytes = static_cast<int64_t>(size) * count;
  if (bytes > INT32_MAX) return 0;
  Kerr_ErrorReport *err = nullptr;
  const int32_t n = kfio_impl::BufferedRead(fd, buffer, static_cast<int32_t>(bytes), true, &err);
  kerr_DeleteErrorReportEx(&err);
  return n;
}

int32_t kfio_FileWriteSequential(_kfio_FdRec *fd, const void *data, int32_t count, int, Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("kfio_FileWriteSequential");
  if (err) *err = nullptr;
  if (!data && count >= 1) {
    if (err) *err = kerr_CreateErrorReport(kName, 8390, 2, nullptr, KTXT_T("Invalid attempt to write NULL buffer."));
    return 0;
  }
  if (!CheckHandle(fd, kName, err)) return 0;
  if (count <= 0) return 0;

  int32_t room = 0;
  if (fd->dirty && HasSpan(fd)) {
    if (fd->bufferOffset <= fd->validBytes && fd->bufferOffset < fd->bufferSize)
      room = fd->bufferSize - fd->bufferOffset;
  } else if (HasSpan(fd)) {
    room = 0;  // a read span is written out first
  } else if (count < fd->bufferSize) {
    fd->bufferStart = fd->position;
    fd->bufferOffset = 0;
    fd->validBytes = 0;
    room = fd->bufferSize;
  }
  if (count <= room) {
    std::memcpy(fd->buffer + fd->bufferOffset, data, static_cast<size_t>(count));
    fd->bufferOffset += count;
    if (fd->bufferOffset > fd->validBytes) fd->validBytes = std::min(fd->bufferOffset, fd->bufferSize);
    fd->position += count;
    fd->dirty = 1;
    return count;
  }
  // A write never fills part of the buffer and sends the rest to the file.
  Kerr_ErrorReport *sub = nullptr;
  kfio_BufferFlush(fd, &sub);
  if (sub) {
    if (err)
      *err = kerr_CreateErrorReport(kName, 8499, 2, sub,
                                    KTXT_T("Could not flush buffer for %s before writing more data."), PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
    return 0;
  }
  const int64_t moved = kfio_Win32FileIO(fd, const_cast<void *>(data), count, 1, &sub);
  fd->position += moved;
  if (sub || moved < count) {
    if (err)
      *err = kerr_CreateErrorReport(kName, 8506, 2, sub, KTXT_T("Could not write %d bytes to %s"), count, PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
  }
  return static_cast<int32_t>(moved);
}

int32_t kfio_WriteSeq(_kfio_FdRec *fd, const void *data, int32_t count, Kerr_ErrorReport **err) {
  return kfio_FileWriteSequential(fd, data, count, 0, err);
}

int32_t kfio_FileWriteDirect(_kfio_FdRec *fd, int32_t position, const void *data, int32_t count, int flags,
                             Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("kfio_FileWriteDirect");
  if (err) *err = nullptr;
  Kerr_ErrorReport *sub = nullptr;
  kfio_Seek(fd, position, 0, &sub);
  if (sub) {
    if (err) *err = kerr_CreateErrorReport(kName, 1349, 2, sub, KTXT_T("kfio_Seek failed"));
    else kerr_DeleteErrorReportEx(&sub);
    return 0;
  }
  const int32_t n = kfio_FileWriteSequential(fd, data, count, flags, &sub);
  if (sub) {
    if (err) *err = kerr_CreateErrorReport(kName, 1354, 2, sub, KTXT_T("kfio_FileWriteSequential failed"));
    else kerr_DeleteErrorReportEx(&sub);
  }
  return n;
}

int32_t kfio_WriteDirect(_kfio_FdRec *fd, int32_t position, const void *data, int32_t count, Kerr_ErrorReport **err) {
  return kfio_FileWriteDirect(fd, position, data, count, 1, err);
}

int32_t kfio_Fwrite(const void *data, int32_t size, int32_t count, _kfio_FdRec *fd) {
  if (!data || !fd || size <= 0 || count <= 0) return 0;
  const int64_t bytes = static_cast<int64_t>(size) * count;
  if (bytes > INT32_MAX) return 0;
  return kfio_FileWriteSequential(fd, data, static_cast<int32_t>(bytes), 0, nullptr);
}

int kfio_BufferFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("kfio_BufferFlush");
  if (err) *err = nullptr;
  if (!IsLive(fd)) return 0;
  if (fd->dirty && HasSpan(fd)) {
    const SpanState saved = SaveSpan(fd);
    if (kfio_Win32SeekHelper(fd, 0, fd->bufferStart) != 0) {
      RestoreSpan(fd, saved);
      if (err)
        *err =
            kerr_CreateErrorReport(kName, 8766, 2, nullptr, KTXT_T("Unable to position %s for flush."), PathText(fd));
      return 0;
    }
    Kerr_ErrorReport *sub = nullptr;
    const int64_t moved = kfio_Win32FileIO(fd, fd->buffer, saved.valid, 1, &sub);
    if (sub || moved != saved.valid) {
      // A reopen inside the transfer dropped the span; the bytes are still
      // in the buffer, so put the span back for the next attempt.
      RestoreSpan(fd, saved);
      if (err)
        *err = kerr_CreateErrorReport(kName, 8773, 2, sub, KTXT_T("Unable to write buffer to %s for flush."),
                                      PathText(fd));
      else kerr_DeleteErrorReportEx(&sub);
      return 0;
    }
    kfio_Win32SeekHelper(fd, 0, saved.position);
    fd->position = saved.position;
  } else if (HasSpan(fd)) {
    kfio_Win32SeekHelper(fd, 0, fd->position);
  }
  DropBuffer(fd);
  return 0;
}

int kfio_FileFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("kfio_FileFlush");
  if (err) *err = nullptr;
  if (fd == KFIO_STDOUT || fd == KFIO_STDERR) {
    kfio_FlushStandardStream();
    return 0;
  }
  if (!IsLive(fd)) return 1;
  Kerr_ErrorReport *sub = nullptr;
  int error = 0;  // the sync's failure; a failed write-out is never excused
  kfio_BufferFlush(fd, &sub);
  if (!sub) kfio_impl::WriteBehindFlush(fd, &sub);
  if (sub) {
    if (err)
      *err = kerr_CreateErrorReport(kName, 8611, 2, sub, KTXT_T("Unable to flush buffer for %s before flushing file."),
                                    PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
  } else {
    DropBuffer(fd);
    // A descriptor opened only for reading put nothing on the file: a sync
    // through it would only wait on the storage for other writers' pages.
    const int access = ::fcntl(static_cast<int>(fd->osHandle), F_GETFL);
    if (access != -1 && (access & O_ACCMODE) == O_RDONLY) return 0;
    int attempt = 0;
    for (;;) {
      if (kfio_impl::Sys().fsync(static_cast<int>(fd->osHandle)) == 0) return 0;
      error = errno;
      if (error == EINTR) continue;
      kfio_impl::SetLastOsError(error);
      const kfio_impl::ErrorClass kind = kfio_impl::Classify(error);
      const bool network = kind == kfio_impl::ErrorClass::Network || kind == kfio_impl::ErrorClass::NetworkNameGone;
      if (!network || !kfio_impl::BackOff(attempt)) {
        if (err)
          *err = kerr_CreateErrorReport(kName, 8660, 2, nullptr, KTXT_T("Unable to sync %s to its storage\n%s"),
                                        PathText(fd), kstr_ErrnoString());
        break;
      }
      // Sync again through a fresh descriptor: the file's written pages
      // belong to the file, not to the descriptor that failed.
      if (kfio_Win32Reopen(fd, &sub) != 0) {
        errno = error;
        if (err)
          *err = kerr_CreateErrorReport(kName, 8649, 2, sub, KTXT_T("Unable to reopen file to flush in %s\n%s"),
                                        PathText(fd), kstr_ErrnoString());
        else kerr_DeleteErrorReportEx(&sub);
        break;
      }
    }
  }
  // Syncing a handle that was opened only for reading is not a failure.
  if (error != 0 && kfio_impl::Classify(error) == kfio_impl::ErrorClass::AccessDenied && fd->readFlag &&
      !fd->writeFlag) {
    if (err) kerr_DeleteErrorReportEx(err);
    return 0;
  }
  return 1;
}

int kfio_Flush(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kerr_ErrorReport *sub = nullptr;
  const int result = kfio_FileFlush(fd, &sub);
  if (sub) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Flush"), 8739, 2, sub, KTXT_T("Flush failed on %s"),
                                    kfio_impl::IsStandardStream(fd) ? KTXT_T("(standard stream)") : PathText(fd));
    else kerr_DeleteErrorReportEx(&sub);
  }
  return result;
}

int kfio_Close(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!IsLive(fd)) return 0;
  Kerr_ErrorReport *sub = nullptr;
  Kerr_ErrorReport *report = nullptr;
  kfio_Flush(fd, &sub);
  if (sub)
    report = kerr_CreateErrorReport(KTXT_T("kfio_Close"), 7534, 2, sub, KTXT_T("Could not flush %s before closing."),
                                    PathText(fd));
  if (kfio_impl::Sys().close(static_cast<int>(fd->osHandle)) != 0 && !report) {
    const int error = errno;
    kfio_impl::SetLastOsError(error);
    if (error != EINTR)
      report = kerr_CreateErrorReport(KTXT_T("kfio_Close"), 7540, 2, nullptr, KTXT_T("Could not close %s\n%s"),
                                      PathText(fd), kstr_ErrnoString());
  }
  fd->validity = 0;
  kfio_impl::FreeRecord(fd);
  if (!report) return 0;
  // Data may be missing from the file: the caller learns of it.
  if (err) {
    *err = report;
  } else {
    PrintAndFree(&report);
  }
  return -1;
}

}  // extern "C"
