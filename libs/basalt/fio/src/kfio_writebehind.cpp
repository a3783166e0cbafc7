// The write-behind store of a handle: one run of the file, [start, start +
// length), whose newest bytes are held in memory until the run moves.
//
// A writer that builds a file by many small writes close together (a new
// record, a link patched in the record before it, the record rewritten)
// makes one large write per run instead of one system call per piece.
//
// While a run is stored, the file's bytes from its start on are exactly
// what they were when the run began: every write there lands in the run or
// writes the run out first; only writes wholly before the run go straight
// to the file. So:
//   write inside the run or extending it (within capacity)  stored
//   write past the run's end when the run reaches the end   stored, the gap
//   of the file (within capacity)                           as zeros
//   write wholly before the run                             to the file
//   anything else (past the run's end, beyond capacity)     the run is
//                                                           written out and
//                                                           a new run starts
//   read inside the run                                     from the store
//   read from inside the run past its end                   the stored part,
//                                                           then the file
//   read across the run's start                             written out first
//   read before the run that comes up short                 written out, then
//                                                           the rest is read
// The end of the file is the size the handle found when the store was
// made, grown by what the handle wrote since: the store is for a handle
// that writes its file alone.
//
// A failed write-out keeps the run as it was for another attempt and is
// reported by the call that needed it.
#include "kfio_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

using T = Ktxt_TChar;

namespace {

struct Store {
  int64_t start = 0;
  int64_t length = 0;  // 0: no run stored
  int64_t capacity = 0;
  int64_t fileEnd = 0;  // the file's size as this handle made it
  unsigned char *bytes = nullptr;
  ~Store() { delete[] bytes; }
};

Store *Of(const _kfio_FdRec *fd) { return static_cast<Store *>(fd->writeBehind); }

void Pass(Kerr_ErrorReport *sub, Kerr_ErrorReport **err) {
  if (err) *err = sub;
  else kerr_DeleteErrorReportEx(&sub);
}

int64_t Keep(_kfio_FdRec *fd, Store &s, const unsigned char *bytes, int64_t count) {
  const int64_t at = fd->osPosition;
  if (s.length == 0) s.start = at;
  std::memcpy(s.bytes + (at - s.start), bytes, static_cast<size_t>(count));
  s.length = std::max(s.length, at + count - s.start);
  fd->osPosition = at + count;
  return count;
}

// A write straight to the file.
int64_t Through(_kfio_FdRec *fd, Store &s, unsigned char *bytes, int64_t count, Kerr_ErrorReport **err) {
  const int64_t at = fd->osPosition;
  const int64_t moved = kfio_impl::OsTransfer(fd, bytes, count, 1, err);
  s.fileEnd = std::max(s.fileEnd, at + moved);
  return moved;
}

int64_t Read(_kfio_FdRec *fd, Store &s, unsigned char *bytes, int64_t count, Kerr_ErrorReport **err) {
  const int64_t at = fd->osPosition, end = s.start + s.length;
  if (s.length > 0 && at >= s.start && at < end) {
    const int64_t n = std::min(count, end - at);
    std::memcpy(bytes, s.bytes + (at - s.start), static_cast<size_t>(n));
    fd->osPosition = at + n;
    if (n == count) return n;
    // Past the run the file holds the current bytes.
    return n + kfio_impl::OsTransfer(fd, bytes + n, count - n, 0, err);
  }
  if (s.length > 0 && at < s.start && at + count > s.start) {
    if (kfio_impl::WriteBehindFlush(fd, err) != 0) return 0;
    return kfio_impl::OsTransfer(fd, bytes, count, 0, err);
  }
  Kerr_ErrorReport *sub = nullptr;
  const int64_t got = kfio_impl::OsTransfer(fd, bytes, count, 0, &sub);
  if (sub || got == count || s.length == 0 || at >= end) {
    Pass(sub, err);
    return got;
  }
  // Short before the run: the file ends before the run begins, and the gap
  // reads as the zeros it will hold once the run is on the file.
  if (kfio_impl::WriteBehindFlush(fd, err) != 0) return got;
  return got + kfio_impl::OsTransfer(fd, bytes + got, count - got, 0, err);
}

}  // namespace

namespace kfio_impl {

int64_t WriteBehindTransfer(_kfio_FdRec *fd, unsigned char *bytes, int64_t count, int direction,
                            Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Store &s = *Of(fd);
  if (direction == 0) return Read(fd, s, bytes, count, err);
  const int64_t at = fd->osPosition;
  const int64_t end = s.start + s.length;
  if (s.length > 0 && at >= s.start && at + count - s.start <= s.capacity) {
    if (at <= end) return Keep(fd, s, bytes, count);
    if (end >= s.fileEnd) {
      // Past the end of the file: the gap holds zeros.
      std::memset(s.bytes + s.length, 0, static_cast<size_t>(at - end));
      s.length = at - s.start;
      return Keep(fd, s, bytes, count);
    }
  }
  if (s.length > 0 && at + count <= s.start) return Through(fd, s, bytes, count, err);
  if (WriteBehindFlush(fd, err) != 0) return 0;
  if (count >= s.capacity) return Through(fd, s, bytes, count, err);
  return Keep(fd, s, bytes, count);
}

int WriteBehindFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Store *s = fd ? Of(fd) : nullptr;
  if (!s || s->length == 0) return 0;
  const int64_t position = fd->position, osPosition = fd->osPosition;
  fd->osPosition = s->start;
  Kerr_ErrorReport *sub = nullptr;
  const int64_t moved = OsTransfer(fd, s->bytes, s->length, 1, &sub);
  // A reopen inside the transfer moved the positions; the caller's stand.
  fd->position = position;
  fd->osPosition = osPosition;
  if (sub || moved != s->length) {
    Pass(kerr_CreateErrorReport(KTXT_T("kfio_WriteBehindFlush"), 1, 2, sub,
                                KTXT_T("Unable to write %lld buffered bytes at %lld to %s"),
                                static_cast<long long>(s->length), static_cast<long long>(s->start), PathText(fd)),
         err);
    return -1;
  }
  s->fileEnd = std::max(s->fileEnd, s->start + s->length);
  s->length = 0;
  return 0;
}

int64_t WriteBehindEnd(const _kfio_FdRec *fd) {
  const Store *s = fd ? Of(fd) : nullptr;
  return s && s->length > 0 ? s->start + s->length : -1;
}

void WriteBehindFree(_kfio_FdRec *fd) {
  delete Of(fd);
  fd->writeBehind = nullptr;
}

}  // namespace kfio_impl

extern "C" int kfio_WriteBehindSet(_kfio_FdRec *fd, int32_t capacity, Kerr_ErrorReport **err) {
  const T *kName = KTXT_T("kfio_WriteBehindSet");
  if (err) *err = nullptr;
  if (!kfio_impl::IsLive(fd) || capacity < 0) {
    Pass(kerr_CreateErrorReport(kName, 1, 2, nullptr, KTXT_T("Invalid file handle")), err);
    return -1;
  }
  Kerr_ErrorReport *sub = nullptr;
  if (kfio_impl::WriteBehindFlush(fd, &sub) != 0) {
    Pass(kerr_CreateErrorReport(kName, 2, 2, sub, KTXT_T("Unable to write out the stored bytes of %s"),
                                kfio_impl::PathText(fd)),
         err);
    return -1;
  }
  kfio_impl::WriteBehindFree(fd);
  if (capacity == 0) return 0;
  auto *s = new (std::nothrow) Store;
  unsigned char *bytes = s ? new (std::nothrow) unsigned char[static_cast<size_t>(capacity)] : nullptr;
  if (!bytes) {
    delete s;
    Pass(kerr_CreateErrorReport(kName, 3, 2, nullptr, KTXT_T("No memory for %d bytes of write-behind store"), capacity),
         err);
    return -1;
  }
  struct stat st;
  if (::fstat(static_cast<int>(fd->osHandle), &st) != 0) {
    kfio_impl::SetLastOsError(errno);
    delete[] bytes;
    delete s;
    Pass(kerr_CreateErrorReport(kName, 4, 2, nullptr, KTXT_T("Cannot learn the size of %s"), kfio_impl::PathText(fd)),
         err);
    return -1;
  }
  s->fileEnd = static_cast<int64_t>(st.st_size);
  s->bytes = bytes;
  s->capacity = capacity;
  fd->writeBehind = s;
  return 0;
}
