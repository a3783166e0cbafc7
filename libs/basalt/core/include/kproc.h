/* Process information and the toolkit's stand-ins for POSIX functions.
 *
 * The stand-ins carry toolkit names: a shared library that exported sleep,
 * fcntl or sigaction would replace the C library's for the whole process.
 * kmsc_Sleep sleeps milliseconds; the other POSIX names (alarm, sigaction,
 * sigemptyset, fcntl, setsid, sigaddset, sigsuspend, sysconf) are the real
 * C library functions on this system. */
#ifndef BASALT_KPROC_H
#define BASALT_KPROC_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Suspends the calling thread for the given number of milliseconds. */
BASALT_API unsigned int kmsc_Sleep(unsigned int milliseconds);

/* Records a call of a function the toolkit does not support: appends
 * "ERROR ** This function is not part of MSC library:\nfunc: <name>,\n" to
 * klib_calls.log in the user's state folder ($XDG_STATE_HOME/lumisca, by
 * default ~/.local/state/lumisca, made with mode 0700; the log is opened
 * without following a symbolic link). When it cannot be written the line
 * goes to standard error with the reason. Returns 0. */
BASALT_API int kmsc_UnsupportedFunctionLog(const Ktxt_TChar *name);

#ifdef __cplusplus
}

#include <cstdint>

BASALT_NS_BEGIN
/* Measures the process's address space from /proc/self/maps. */
class BASALT_API ProcessInfo {
 public:
  ProcessInfo() = default;
  ProcessInfo(const ProcessInfo &) {}
  ProcessInfo &operator=(const ProcessInfo &) { return *this; }
  /* Bytes of all mapped (committed or reserved) regions. */
  static uint64_t CurrentMemoryUsage();
  /* Bytes of the unmapped gaps of the user address space. */
  static uint64_t AvailableMemory();
};
BASALT_NS_END
#endif

#endif
