/* The file layer's operating-system calls, as one replaceable table.
 *
 * Every descriptor-level call of the file layer goes through this table, so
 * that a test can make a read, write, seek, sync or open fail on purpose
 * (or move fewer bytes than asked) and watch the retry and error paths
 * work. Each entry behaves like the POSIX call it names: -1 with errno set
 * on failure. sleepMilliseconds is the pause between retries. The table is
 * process-wide; replace it only while no other thread uses the file layer. */
#ifndef BASALT_KFIO_SEAM_H
#define BASALT_KFIO_SEAM_H

#include "kmsc.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Kfio_SystemCalls {
  int (*open)(const char *path, int flags, int permissions);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void *buffer, size_t count, int64_t offset);
  ssize_t (*pwrite)(int fd, const void *buffer, size_t count, int64_t offset);
  int64_t (*lseek)(int fd, int64_t offset, int whence);
  int (*ftruncate)(int fd, int64_t length);
  int (*fsync)(int fd);
  /* The file-system magic number of the file system that holds path (the
   * f_type of statfs), or -1 with errno set. */
  int64_t (*fileSystemType)(const char *path);
  void (*sleepMilliseconds)(int milliseconds);
} Kfio_SystemCalls;

/* Copies the table in use into *calls. */
BASALT_API void kfio_SystemCallsGet(Kfio_SystemCalls *calls);
/* Installs a copy of *calls; NULL restores the operating system's calls. */
BASALT_API void kfio_SystemCallsSet(const Kfio_SystemCalls *calls);

#ifdef __cplusplus
}
#endif

#endif
