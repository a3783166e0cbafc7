// The operating-system seam of the file layer: the system-call table, the
// classes of errno values the retry logic acts on, the per-thread last
// error and the back-off between retries.
#include "kfio_internal.h"

#include "kconv.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

namespace {

int SysOpen(const char *path, int flags, int permissions) { return ::open(path, flags, permissions); }
ssize_t SysPread(int fd, void *buffer, size_t count, int64_t offset) { return ::pread(fd, buffer, count, offset); }
ssize_t SysPwrite(int fd, const void *buffer, size_t count, int64_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int64_t SysLseek(int fd, int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
int SysFtruncate(int fd, int64_t length) { return ::ftruncate(fd, length); }
int64_t SysFileSystemType(const char *path) {
  struct statfs info;
  if (::statfs(path, &info) != 0) return -1;
  return static_cast<int64_t>(info.f_type);
}
void SysSleep(int milliseconds) {
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

const Kfio_SystemCalls kDefaultCalls = {SysOpen,      ::close, SysPread,          SysPwrite, SysLseek,
                                        SysFtruncate, ::fsync, SysFileSystemType, SysSleep};
Kfio_SystemCalls g_calls = kDefaultCalls;

thread_local int t_lastOsError = 0;

}  // namespace

namespace kfio_impl {

const Kfio_SystemCalls &Sys() { return g_calls; }

ErrorClass Classify(int error) {
  switch (error) {
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOTCONN:
    case ECOMM:
    case ENOLINK:
    case EREMOTEIO: return ErrorClass::Network;
    case ESTALE: return ErrorClass::NetworkNameGone;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF:  // a write through a descriptor opened for reading
      return ErrorClass::AccessDenied;
    case EFBIG:
    case ENOMEM:
    case ENOBUFS: return ErrorClass::NoResources;
    default: return ErrorClass::Other;
  }
}

int LastOsError() { return t_lastOsError; }
void SetLastOsError(int error) { t_lastOsError = error; }

bool BackOff(int &attempt) {
  if (attempt >= kMaxRetries) return false;
  // 20, 40, 80, ... ms: a share that drops for a moment gets time to come
  // back, and a dead one costs about a second and a quarter.
  Sys().sleepMilliseconds(20 << attempt);
  ++attempt;
  return true;
}

bool IsStandardStream(const _kfio_FdRec *fd) { return fd == KFIO_STDOUT || fd == KFIO_STDERR || fd == KFIO_STDIN; }

bool IsLive(const _kfio_FdRec *fd) { return fd && !IsStandardStream(fd) && fd->validity == fd->osHandle; }

bool HasSpan(const _kfio_FdRec *fd) { return fd->validBytes > 0 && fd->bufferOffset != -1 && fd->bufferStart != -1; }

void DropBuffer(_kfio_FdRec *fd) {
  fd->bufferOffset = -1;
  fd->bufferStart = -1;
  fd->validBytes = 0;
  fd->dirty = 0;
}

void FreeRecord(_kfio_FdRec *fd) {
  WriteBehindFree(fd);
  kmsc_HeapFree(fd->path);
  kmsc_HeapFree(fd->mode);
  kmsc_HeapFree(fd);
}

std::string OsPath(const Ktxt_TChar *path) {
  std::string s = basalt_impl::Convert<char>(path);
  for (char &c : s)
    if (c == '\\') c = '/';
  return s;
}

const Ktxt_TChar *PathText(const _kfio_FdRec *fd) { return fd && fd->path ? fd->path : KTXT_T("(null)"); }

}  // namespace kfio_impl

extern "C" {

void kfio_SystemCallsGet(Kfio_SystemCalls *calls) {
  if (calls) *calls = g_calls;
}

void kfio_SystemCallsSet(const Kfio_SystemCalls *calls) { g_calls = calls ? *calls : kDefaultCalls; }

}  // extern "C"
