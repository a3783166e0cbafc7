// Environment variables under the application-domain rule, and the texts
// of errno values. The process environment is read and changed only under
// one lock: the C library's setenv is not safe against concurrent readers.
#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt_string.h"

#include <cerrno>
#include <cstdlib>
#include <string>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// Taken by RawGet and kstr_PutEnv. Code that calls getenv or setenv directly is not held off by
// it.
Kthr_Mutex g_envMutex = nullptr;

using basalt_impl::ToOs;

// The value of the variable as it stands, without the domain rule; empty
// counts as unset.
bool RawGet(const std::string &name, std::string *value) {
  // The value is copied before the lock is released, because a later setenv or unsetenv may
  // invalidate the pointer that getenv returned.
  KthrMutex lock(&g_envMutex);
  const char *v = std::getenv(name.c_str());
  if (!v || !*v) return false;
  *value = v;
  return true;
}

// Gives the name that is really looked up. With APPDOMAIN set to "dev", "TLXROOT" becomes
// "dev_TLXROOT"; other names, and all names while APPDOMAIN is unset or empty, stay as they are.
// The prefix test ignores case, but the name keeps its own spelling. There is no second try under
// the plain name when the prefixed variable is unset.
std::string DomainName(const T *name) {
  std::string plain = ToOs(name);
  if (plain.size() >= 3 && ktxt_Text__strnicmp(name, KTXT_T("TLX"), 3) == 0) {
    std::string domain;
    // RawGet takes and releases the lock by itself, so DomainName must be called without holding
    // g_envMutex. The lookup of the value that follows locks a second time.
    if (RawGet("APPDOMAIN", &domain)) return domain + "_" + plain;
  }
  return plain;
}

// The texts are literals, so kstr_ErrnoString can hand them out without copying and callers must
// not free them.
struct ErrnoText {
  int code;
  const T *text;
};

// Keyed by the error names: the numbers differ between systems.
const ErrnoText kErrnoTexts[] = {
    {EPERM, KTXT_T("An attempt was made to perform an operation limited to processes with appropriate privileges or to "
                   "the owner of a file or other resource.")},
    {ENOENT, KTXT_T("A component of a specified pathname did not exist, or the path name was an empty string.")},
    {ESRCH, KTXT_T("No process could be found corresponding to that specified by the given process ID.")},
    {EINTR, KTXT_T("An asynchronous signal (such as SIGINT or SIGQUIT was caught during the execution of an "
                   "interruptible function.")},
    {EIO, KTXT_T("Physical input/output error occurred.")},
    {ENXIO, KTXT_T("Input or output on a special file referred to a device that did not exist, or made a request "
                   "beyond the limits of the device.")},
    {E2BIG, KTXT_T("The sum of the number of bytes used by the new process image's argument list and environment list "
                   "was greater than the system-imposed limit of {ARG_MAX} bytes.")},
    {ENOEXEC, KTXT_T("A request was made to execute a file that, although it had appropriate permissions, was not in "
                     "the format required by the implementation for executables.")},
    {EBADF, KTXT_T("File descriptor argument is out of range, referred to no open file, or a read(write) request was "
                   "made to a file that was only open for writing (reading)")},
    {ECHILD, KTXT_T("No existing or unwaited-for child processes.")},
    {EAGAIN, KTXT_T("Resource temporarily unavailable")},
    {ENOMEM, KTXT_T("The new process image required more memory than was allowed by the hardware or by the "
                    "system-imposed memory management constraints.")},
    {EACCES, KTXT_T("An attempt was made to access a file in a way forbidden by its file access permissions.")},
    {EFAULT, KTXT_T("The system detected an invalid address in attempting to use an argument of a call.")},
    {EBUSY,
     KTXT_T("Attempted to use a system resource that is unavailable at this time (ie: may be used by other process)")},
    {EEXIST, KTXT_T("An existing file was specified in an inappropriate context, for instance, as the new link name in "
                    "a link() function")},
    {EXDEV, KTXT_T("Improper link. A link to a file on another file system was attempted.")},
    {ENODEV, KTXT_T("An attempt was made to apply an inappropriate function to a device; for example, trying to read a "
                    "write-only device such as a printer.")},
    {ENOTDIR, KTXT_T("A component of the specified pathname exists, but it is not a directory.")},
    {EISDIR, KTXT_T("An attempt was made to open a directory with write mode specified.")},
    {EINVAL, KTXT_T("Invalid argument was supplied. (for instance, specifying an undefined signal to a signal() or "
                    "kill() function.")},
    {EMFILE, KTXT_T("An attempt was made to open more than the maximum number of {OPEN_MAX} file descriptors allowed "
                    "in this process.")},
    {ENOTTY,
     KTXT_T("A control function was attempted for a file or special file for which the operation was inappropriate.")},
    {EFBIG, KTXT_T("The size of the file exceeds the implementation-defined maximum file size.")},
    {ENOSPC, KTXT_T("No free disk space left on the system.")},
    {ESPIPE, KTXT_T("Invalid seek. An lseek() function was issued on a pipe or FIFO.")},
    {EROFS, KTXT_T("An attempt was made to modify a file or directory on a file system that was read-only.")},
    {EMLINK, KTXT_T("An attempt was made to have the link count of a single file exceed {LINK_MAX}.")},
    {EPIPE, KTXT_T("A write was attempted on a pipe or FIFO for which there was no process to read the data.")},
    {EDOM, KTXT_T("The input argument was outside the defined domain of the mathematical function.")},
    {ERANGE,
     KTXT_T("Defined in the C Standard; the result of the function was too large to fit in the available space.")},
    {EDEADLK,
     KTXT_T("An attempt was made to lock a system resource that would have resulted in a deadlock situation.")},
    {ENAMETOOLONG, KTXT_T("The size of a pathname string exceeded {PATH_MAX}, or a pathname component was longer than "
                          "{NAME_MAX} and {_POSIX_NO_TRUNC} was in effect for the file.")},
    {ENOLCK, KTXT_T("A system-imposed limit on the number of simultaneous file and record locks is reached and no more "
                    "available at this time.")},
    {ENOSYS, KTXT_T("An attempt was made to use a function that is not available in this implimentation.")},
    {ENOTEMPTY,
     KTXT_T("A directory with entries other than dot and dot-dot was supplied when an empty directory was expected.")},
    {EDQUOT, KTXT_T("There is not enough space on the disk.")},
    {ELIBACC, KTXT_T("The module was not found.")},
    {ENOMEDIUM, KTXT_T("There is no media in the drive.")},
    {EREMOTEIO, KTXT_T("I/O Device Error")},
};

// Holds the text for a code that is not in the table, one per thread, so that threads do not
// overwrite each other's result.
thread_local TString t_unknownErrno;

// Picks one of two names by the build kind found in ARCHM. The result is a heap copy for the
// caller to free, or NULL when ARCHM is unset or names neither kind.
Ktxt_TChar *ArchM(const T *release, const T *debug) {
  T *archm = kstr_GetEnv(KTXT_T("ARCHM"));
  if (!archm) return nullptr;
  const T *result = nullptr;
  // Release is tested first, so a value that contains both words counts as a release build.
  if (kstr_SubStringic(archm, KTXT_T("Release"))) result = release;
  else if (kstr_SubStringic(archm, KTXT_T("Debug"))) result = debug;
  kmsc_HeapFree(archm);
  return result ? kstr_Duplicate(result) : nullptr;
}

}  // namespace

extern "C" {

// Returns a heap copy that the caller frees with kmsc_HeapFree, as ArchM does. NULL stands for a
// missing name as well as for an unset or empty variable, so callers cannot tell these apart.
T *kstr_GetEnv(const T *name) {
  if (!name || !*name) return nullptr;
  std::string value;
  if (!RawGet(DomainName(name), &value)) return nullptr;
  return basalt_impl::HeapDup(basalt_impl::Convert<T, char>(value.c_str(), value.size()));
}

// Follows the same rules as kstr_GetEnv, domain prefix included, but makes no copy for the caller;
// an empty variable gives false.
Kmsc_Boolean kstr_CheckEnv(const T *name) {
  if (!name || !*name) return KMSC_FALSE;
  std::string value;
  return RawGet(DomainName(name), &value) ? KMSC_TRUE : KMSC_FALSE;
}

// Returns 1 on success and 0 on failure. The name is used as given, without the domain prefix that
// kstr_GetEnv applies to TLX names. A NULL value removes the variable; an empty one is stored, but
// kstr_GetEnv and kstr_CheckEnv then treat it as unset.
int kstr_PutEnv(const T *name, const T *value) {
  if (!name || !*name) return 0;
  const std::string n = ToOs(name);
  // '=' separates name and value in the environment, so it cannot be part of a name.
  if (n.find('=') != std::string::npos) return 0;
  KthrMutex lock(&g_envMutex);
  if (!value) return unsetenv(n.c_str()) == 0 ? 1 : 0;
  // The last argument lets the new value replace an existing one.
  return setenv(n.c_str(), ToOs(value).c_str(), 1) == 0 ? 1 : 0;
}

// For example, an ARCHM value containing "Debug" gives "x64UDebug" here and "Win32Debug" from the
// 32-bit variant, whichever of the two platforms ARCHM itself names.
T *kstr_Get64BitARCHM(void) { return ArchM(KTXT_T("x64URelease"), KTXT_T("x64UDebug")); }
T *kstr_Get32BitARCHM(void) { return ArchM(KTXT_T("Win32Release"), KTXT_T("Win32Debug")); }

// The caller must not free the result. A table text stays valid for good; the text for an unknown
// code lasts until the same thread asks about another unknown code or ends.
const T *kstr_ErrnoString(void) {
  // Read before anything else, since the calls further down may change errno.
  const int code = errno;
  for (const auto &e : kErrnoTexts)
    if (e.code == code) return e.text;
  T *text = kstr_Sprintf(nullptr, KTXT_T("Unknown error code - %d"), nullptr, code);
  t_unknownErrno = text ? text : KTXT_T("");
  kmsc_HeapFree(text);
  // Formatting and freeing may have changed errno, so the caller gets back the value it came with.
  errno = code;
  return t_unknownErrno.c_str();
}

}  // extern "C"
