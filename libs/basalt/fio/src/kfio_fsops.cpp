// File-system operations: existence and access, directory creation and
// removal, deleting with the user's retry, renaming, times and sizes,
// iterating a directory by wildcard, temporary names, the temporary
// directory.
//
// Safety on this system:
//   - renaming is one rename(2) (renameat2 with RENAME_NOREPLACE when the
//     target must not exist), so a failed rename leaves the target alone,
//     and a directory is never removed to make room for a rename;
//   - files made to probe or hold temporary data are created with O_EXCL;
//   - recursive removal looks at entries with lstat and unlinks symbolic
//     links instead of descending into what they point to;
//   - the temporary directory's texts are kept for the life of the process,
//     so a pointer handed out never dangles when the host sets another.
#include "kfio_fs_internal.h"

#include "kconv.h"
#include "kerr_chain.h"
#include "kloc.h"
#include "kstr.h"
#include "kthr.h"
#include "ktim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace kfio_fs {

// A null path and a failed expansion both give "", so a caller that must treat null on its own
// tests the pointer itself, as kfio_Access does. The expanded heap text is copied and freed here.
TString Expand(const T *path) {
  if (!path) return TString();
  T *e = kstr_PathExpand(path, nullptr, 0);
  TString s = e ? TString(e) : TString();
  kmsc_HeapFree(e);
  return s;
}

// "/tmp//" becomes "/tmp", while "/" stays. LinkKind depends on this: lstat on "link/" would look
// at the target and not at the link.
std::string OsTrimmed(const TString &path) {
  std::string s = kfio_impl::OsPath(path.c_str());
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

Kerr_ErrorReport *Report(const T *function, int32_t number, Kerr_ErrorReport *cause, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, 2, cause, format, args);
  va_end(args);
  return r;
}

Kerr_ErrorReport *ReportSeverity(const T *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                                 const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, severity, cause, format, args);
  va_end(args);
  return r;
}

int Kind(const TString &expanded) {
  struct stat st;
  // Any failure of stat counts as missing, also a link without a target or a parent folder that
  // may not be searched.
  if (::stat(OsTrimmed(expanded).c_str(), &st) != 0) return KFIO_PATH_MISSING;
  return S_ISDIR(st.st_mode) ? KFIO_PATH_DIRECTORY : KFIO_PATH_FILE;
}

int LinkKind(const std::string &osPath) {
  struct stat st;
  if (::lstat(osPath.c_str(), &st) != 0) return KFIO_PATH_MISSING;
  // Tested before the directory case, so a link to a directory gives 3 and is never taken for a
  // real directory.
  if (S_ISLNK(st.st_mode)) return 3;
  return S_ISDIR(st.st_mode) ? KFIO_PATH_DIRECTORY : KFIO_PATH_FILE;
}

// kstr_ErrnoString reads errno, so the value is put there for the call and the caller's own errno
// is restored afterwards.
TString ErrnoText(int error) {
  const int saved = errno;
  errno = error;
  TString text = kstr_ErrnoString();
  errno = saved;
  return text;
}

// The process-wide locale's name ("en-US"), so that localised folders and
// resource libraries follow one locale.
TString LocaleName() { return OstraLocalization::KLocale::Instance().Name(); }

// The caller owns the copy and releases it with kmsc_HeapFree.
T *Dup(const TString &s) { return basalt_impl::HeapDup(s); }

}  // namespace kfio_fs

// State of one kfio_NextFilename loop. It owns both the search and the pattern text; kfio_FindFree
// releases them together with the structure.
struct Kfio_DirIterator {
  Kfio_FindState *find;
  T *pattern;  // lower case
};

namespace {

constexpr mode_t kDirectoryMode = 0775;  // the umask takes away the rest

// The file-unlink question texts, by the kind of failure.
TString UnlinkQuestion(int error, const TString &path) {
  T *q = nullptr;
  if (error == EACCES || error == EPERM || error == EROFS) {
    q = kstr_Sprintf(nullptr,
                     KTXT_T("The file %s cannot be deleted\nbecause the read-only attribute is set.\n\n") KTXT_T(
                         "Change the access permissions and then press 'Retry' to continue,\nor press 'Cancel'."),
                     nullptr, path.c_str());
  } else if (error == EBUSY || error == ETXTBSY) {
    q = kstr_Sprintf(nullptr,
                     KTXT_T("The file %s cannot be deleted\nbecause it is in use by another application.\n\n")
                         KTXT_T("Close the file and then press 'Retry' to continue,\nor press 'Cancel'."),
                     nullptr, path.c_str());
  } else {
    q = kstr_Sprintf(nullptr,
                     KTXT_T("File %s cannot be deleted.\nThe file is open, is displayed on a viewer, or is in ")
                         KTXT_T("read-only mode\nYou may close the file, clear the viewer, or change the read-only ")
                             KTXT_T("atribute\nand retry the operation.\n"),
                     nullptr, path.c_str());
  }
  // If the text could not be built, the question is empty rather than a null pointer.
  TString text = q ? TString(q) : TString();
  kmsc_HeapFree(q);
  // The question is limited to 255 characters; longer text loses its end.
  if (text.size() > 255) text.resize(255);
  return text;
}

// Ignores case, so "Recycled" matches as well. RemoveTree leaves a directory of this name, with
// its content, in place.
bool IsRecycled(const std::string &name) { return ::strcasecmp(name.c_str(), "RECYCLED") == 0; }

// Removes one tree without following links; false with *err on a failure.
bool RemoveTree(const TString &dir, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kfio_DirectoryRemoveRecursive");
  const std::string os = OsTrimmed(dir);
  // Uses LinkKind, so a symbolic link to a directory is refused even as the starting point.
  if (LinkKind(os) != KFIO_PATH_DIRECTORY) {
    *err = Report(fn, 4377, nullptr, KTXT_T("%s is not a directory"), dir.c_str());
    return false;
  }
  DIR *d = ::opendir(os.c_str());
  if (!d) return true;  // the enumeration cannot start: nothing removed, nothing reported
  // All names are read before anything is deleted, so the removals cannot disturb the enumeration,
  // and no directory stays open during the recursion.
  std::vector<std::string> names;
  while (dirent *e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string &name : names) {
    if (name == "." || name == "..") continue;
    // For the root the prefix is empty, which gives "/name" and not "//name".
    const std::string full = (os == "/" ? std::string() : os) + "/" + name;
    const int kind = LinkKind(full);
    if (kind == KFIO_PATH_DIRECTORY) {
      if (IsRecycled(name)) continue;
      if (!RemoveTree(FromOs(full), err)) {
        *err = Report(fn, 4427, *err, KTXT_T("kfio_DirectoryRemoveRecursive failed"));
        return false;
      }
    } else if (kind != KFIO_PATH_MISSING) {
      if (::unlink(full.c_str()) != 0) {
        // Saved first, since converting the path and building the report may change errno.
        const int error = errno;
        *err = Report(fn, 1, nullptr, KTXT_T("Failed to delete %s!  Error = %d"), FromOs(full).c_str(), error);
        return false;
      }
    }
  }
  Kerr_ErrorReport *r = nullptr;
  // The directory itself goes last, because only an empty one can be removed.
  kfio_DirectoryRemove(dir.c_str(), &r);
  if (r) {
    *err = Report(fn, 4427, r, KTXT_T("kfio_DirectoryRemoveRecursive failed"));
    return false;
  }
  return true;
}

// Creates path with O_EXCL; true when it was made (and is closed).
bool CreateExclusive(const std::string &path, bool keep) {
  // With O_EXCL the call fails when the name exists in any form, even as a link without a target,
  // so nothing present is opened or overwritten.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  // Without keep this is only a probe for write access and leaves nothing behind.
  if (!keep) ::unlink(path.c_str());
  return true;
}

// The system's temporary folder: TEMP, TMP, TMPDIR, then /tmp.
std::string SystemTempFolder() {
  for (const char *v : {"TEMP", "TMP", "TMPDIR"}) {
    const char *value = ::getenv(v);
    // A variable that is set but empty is passed over like a missing one.
    if (value && *value) {
      std::string s = value;
      while (s.size() > 1 && s.back() == '/') s.pop_back();
      return s;
    }
  }
  return "/tmp";
}

// A new file "tmpXXXX" in the system's temporary folder, made with O_EXCL;
// its descriptor (or -1) and name.
int CreateSystemTemp(std::string *name) {
  // Shared by all threads, so two calls in the same second still start from different values.
  static std::atomic<uint32_t> counter{0};
  const std::string folder = SystemTempFolder();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Process, call and time are mixed so that concurrent programs rarely try the same name. The
    // counter also moves with every attempt, which gives a retry a new name.
    const uint32_t unique = (static_cast<uint32_t>(::getpid()) * 2654435761u) ^ (counter.fetch_add(1) * 40503u) ^
                            static_cast<uint32_t>(::time(nullptr));
    char part[16];
    // Only the low 16 bits are used, always as four digits: 0x2F gives "tmp002F.tmp".
    std::snprintf(part, sizeof part, "%04X", unique & 0xFFFFu);
    *name = folder + "/tmp" + part + ".tmp";
    const int fd = ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a name already taken is worth another attempt. Other errors, such as a missing folder,
    // would repeat, so -1 goes back at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// ---- The temporary-directory store ----

std::shared_mutex g_tempMutex;
// Null until a directory has passed CheckTemp. Guarded by g_tempMutex.
const TString *g_tempDir = nullptr;  // points into g_tempTexts
// Every text ever handed out; never erased, so pointers stay valid.
std::set<TString> g_tempTexts;
// Guards the set alone. Where both locks are needed, g_tempMutex is taken first; keep that order,
// or two threads can block each other.
std::mutex g_tempTextsMutex;

const T *Keep(const TString &s) {
  std::lock_guard<std::mutex> lock(g_tempTextsMutex);
  // Inserting a text that is already there returns the existing one, so the store grows only with
  // distinct directories. Elements of a std::set do not move when others are added.
  return g_tempTexts.insert(s).first->c_str();
}

TString TempFromEnvironment() {
#if BASALT_TEXT_WIDE
  const T *first = KTXT_T("TLX_TMPDIR");
#else
  const T *first = KTXT_T("OSTRA_TMPDIR");
#endif
  for (const T *name : {first, KTXT_T("TEMP"), KTXT_T("TMP"), KTXT_T("TMPDIR")}) {
    T *v = kstr_GetEnv(name);
    // An empty value does not end the search. Its text is freed below before the next name is
    // tried.
    if (v && *v) {
      TString s(v);
      kmsc_HeapFree(v);
      return s;
    }
    kmsc_HeapFree(v);
  }
  return KTXT_T("/tmp");
}

// Checks a candidate temporary directory; false with *err.
bool CheckTemp(const TString &dir, const T *fn, int32_t missing, int32_t noAccess, Kerr_ErrorReport **err) {
  // The caller supplies both report numbers, so the same check can be told apart between getting
  // and setting the directory.
  if (Kind(dir) != KFIO_PATH_DIRECTORY) {
    *err = Report(fn, missing, nullptr, KTXT_T("%s: no such directory"), dir.c_str());
    return false;
  }
  Kerr_ErrorReport *r = nullptr;
  // The write test creates a probe file in dir. It passes dir explicitly, so kfio_TempName does
  // not ask for the temporary directory again and the check cannot call itself.
  if (kfio_Access(dir.c_str(), KFIO_ACCESS_WRITE | KFIO_ACCESS_EXECUTE, &r) != 0) {
    *err = Report(fn, noAccess, r, KTXT_T("Cannot access %s"), dir.c_str());
    return false;
  }
  return true;
}

// Tells apart the names that kfio_TempNameFromTime makes within one second.
std::atomic<uint32_t> g_timeCounter{0};

}  // namespace

extern "C" {

// Links are followed, so a link without a target counts as missing. A null path and a path with
// invalid characters are missing too, without a report.
int kfio_FileNameExistAsFileOrDir(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path) return KFIO_PATH_MISSING;
  const TString expanded = Expand(path);
  if (!kfnp_FileNameHasValidCharacters(expanded.c_str())) return KFIO_PATH_MISSING;
  return Kind(expanded);
}

int kfio_IsDirectory(const T *path, Kerr_ErrorReport **err) {
  return kfio_FileNameExistAsFileOrDir(path, err) == KFIO_PATH_DIRECTORY ? 1 : 0;
}

int kfio_FileExists(const T *path, Kerr_ErrorReport **err) {
  return kfio_FileNameExistAsFileOrDir(path, err) != KFIO_PATH_MISSING ? 1 : 0;
}

// Returns 0 or, with a report and errno set, -1. Existence is tested for every mode; beyond that
// only the write bit leads to a test, done by really trying to write.
int kfio_Access(const T *path, int mode, Kerr_ErrorReport **err) {
  Clear(err);
  const TString expanded = Expand(path);
  const int kind = path ? Kind(expanded) : KFIO_PATH_MISSING;
  int error = 0;
  if (kind == KFIO_PATH_MISSING) {
    error = ENOENT;
  } else if (mode & KFIO_ACCESS_WRITE) {
    const std::string os = OsTrimmed(expanded);
    if (kind == KFIO_PATH_DIRECTORY) {
      // A directory is probed by creating a file in it and removing it again, which also notices a
      // read-only file system, where the permission bits alone would not tell.
      T *name = kfio_TempName(expanded.c_str(), KTXT_T("ZZQR"));
      // The name may be refused without errno being set; EACCES then makes sure that the failure
      // is not taken for success.
      if (!name || !CreateExclusive(ToOs(name), false)) error = errno ? errno : EACCES;
      kmsc_HeapFree(name);
    } else {
      // Opened for writing without O_CREAT or O_TRUNC, so the test neither makes a file nor
      // changes its content.
      const int fd = ::open(os.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) error = errno;
      else ::close(fd);
    }
  }
  if (!error) return 0;
  // Set again because the message is taken from errno and later calls may have changed it; it also
  // covers the missing path, where no call failed.
  errno = error;
  Give(err, Report(KTXT_T("kfio_Access"), 1, nullptr, KTXT_T("%s"), kstr_ErrnoString()));
  return -1;
}

// 0 stands for both "writable" and "could not be determined"; only the report tells them apart.
int kfio_IsFileReadOnly(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const uint32_t attributes = kfio_LongPathGetFileAttributes(Expand(path).c_str());
  if (!path || attributes == KFIO_INVALID_FILE_ATTRIBUTES) {
    Give(err, Report(KTXT_T("kfio_IsFileReadOnly"), 1, nullptr, KTXT_T("kfio_IsFileReadOnly failed!")));
    return 0;
  }
  return (attributes & KFIO_FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

// The second parameter is unused. Returns 0 when the directory was made, KFIO_ERROR_ALREADY_EXISTS
// without a report when the name is taken, and otherwise the errno value together with a report.
int32_t kfio_MakeDir(const T *path, int, Kerr_ErrorReport **err) {
  Clear(err);
  const TString expanded = Expand(path);
  if (kfio_LongPathCreateDirectory(expanded.c_str(), kDirectoryMode) == 0) return 0;
  const int error = errno;
  if (error == EEXIST) return KFIO_ERROR_ALREADY_EXISTS;
  Give(err, Report(KTXT_T("kfio_MakeDir"), 3065, nullptr, KTXT_T("l_CreateDirectory failed: %ld"),
                   static_cast<int32_t>(error)));
  return error;
}

void kfio_DirectoryRemove(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const TString expanded = Expand(path);
  // A missing path, or one that is no directory, is not an error: the call returns with nothing
  // done and no report.
  if (!path || Kind(expanded) != KFIO_PATH_DIRECTORY) return;
  if (kfio_LongPathRemoveDirectory(expanded.c_str()) != 0) {
    const int error = errno;
    Give(err, Report(KTXT_T("kfio_DirectoryRemove"), 1, nullptr, KTXT_T("Unable to remove directory %s! \nError = %d"),
                     expanded.c_str(), error));
  }
}

void kfio_DirectoryRemoveRecursive(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  if (!RemoveTree(Expand(path), &r)) Give(err, r);
}

void kfio_FileUnlink(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path) return;
  const TString expanded = Expand(path);
  const std::string os = OsTrimmed(expanded);
  // LinkKind does not follow links, so a link without a target is still found and deleted. A file
  // that is already gone counts as done.
  if (LinkKind(os) == KFIO_PATH_MISSING) return;
  // Runs until the file is gone or the user gives up; each failed attempt asks again, so the call
  // can wait for an answer.
  for (;;) {
    if (::unlink(os.c_str()) == 0) return;
    // Kept because the dialogue may change errno; it is put back before kstr_ErrnoString reads it.
    const int error = errno;
    // Someone else removed the file between the check and this attempt, which is the result
    // wanted.
    if (error == ENOENT) return;
    const int answer = kfio::ExecuteQuery(UnlinkQuestion(error, expanded), KFIO_QUERY_RETRY_CANCEL_QUESTION);
    if (answer == KFIO_ANSWER_RETRY) continue;
    errno = error;
    Give(err, Report(KTXT_T("kfio_FileUnlink"), 4241, nullptr, KTXT_T("Unable to delete the file %s\n%s"),
                     expanded.c_str(), kstr_ErrnoString()));
    return;
  }
}

// Drops the report, so the caller learns only 0 or -1. A file that does not exist gives 0, but a
// null path gives -1. The user may still be asked to retry.
int kfio_Funlink(const T *path) {
  if (!path) return -1;
  Kerr_ErrorReport *r = nullptr;
  kfio_FileUnlink(path, &r);
  if (!r) return 0;
  kerr_DeleteErrorReportEx(&r);
  return -1;
}

// Like kfio_Funlink, but prints the report of a failure instead of dropping it.
int kfio_CompatibleRemove(const T *path) {
  Kerr_ErrorReport *r = nullptr;
  kfio_FileUnlink(path, &r);
  if (!r) return path ? 0 : -1;
  PrintAndFree(r);
  return -1;
}

// Bit 0 of flags allows an existing target file to be replaced. Without it any existing target,
// even a link without a target, is refused with report 4905.
void kfio_FileNameChange(const T *oldPath, const T *newPath, int flags, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_FileNameChange");
  const TString from = Expand(oldPath), to = Expand(newPath);
  const std::string osFrom = OsTrimmed(from), osTo = OsTrimmed(to);
  const int kind = LinkKind(osTo);
  // This early test gives the plain cases a clear message. It cannot cover a target that appears
  // afterwards; RENAME_NOREPLACE does that below.
  if (!(flags & 1) && kind != KFIO_PATH_MISSING) {
    Give(err, Report(fn, 4905, nullptr, KTXT_T("%s:  File exists"), to.c_str()));
    return;
  }
  if (kind == KFIO_PATH_DIRECTORY) {
    // A directory is never removed to make room: rename(2) could still fail
    // afterwards and the directory would be lost.
    Give(err, Report(fn, 4924, nullptr, KTXT_T("Error deleting existing directory %s"), to.c_str()));
    return;
  }
  int rc;
  if (flags & 1) {
    // rename replaces an existing file in one step, so other programs see either the old target or
    // the new one.
    rc = ::rename(osFrom.c_str(), osTo.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, osFrom.c_str(), AT_FDCWD, osTo.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // A file system without the no-replace form: link and unlink keep the
      // refusal atomic for files.
      rc = ::link(osFrom.c_str(), osTo.c_str());
      if (rc == 0) {
        ::unlink(osFrom.c_str());
      } else if (errno == EPERM) {
        // Directories and some file systems do not allow hard links and answer EPERM. A plain
        // rename then does the work, relying on the existence test made above.
        rc = ::rename(osFrom.c_str(), osTo.c_str());
      }
    }
    // The target appeared after the first test; it gets the same report as if it had been there
    // from the start.
    if (rc != 0 && errno == EEXIST) {
      Give(err, Report(fn, 4905, nullptr, KTXT_T("%s:  File exists"), to.c_str()));
      return;
    }
  }
  if (rc != 0) {
    Give(err, Report(fn, 4944, nullptr, KTXT_T("Rename failure:  %s"), kstr_ErrnoString()));
  }
}

// Always replaces an existing file, since it passes flag 1. The report is dropped, and the caller
// gets only 0 or -1.
int kfio_Frename(const T *oldPath, const T *newPath) {
  if (!oldPath || !newPath) return -1;
  Kerr_ErrorReport *r = nullptr;
  kfio_FileNameChange(oldPath, newPath, 1, &r);
  if (!r) return 0;
  kerr_DeleteErrorReportEx(&r);
  return -1;
}

void kfio_SetModTime(const T *path, int64_t accessTime, int64_t modificationTime, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_SetModTime");
  if (!path) {
    Give(err, Report(fn, 2587, nullptr, KTXT_T("Could not Expand path!")));
    return;
  }
  const std::string os = OsTrimmed(Expand(path));
  // Opening for writing makes write permission a condition. A directory cannot be opened this way
  // and ends in report 2612.
  const int fd = ::open(os.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    Give(err, Report(fn, 2612, nullptr, KTXT_T("We don't have rights to modify file!")));
    return;
  }
  // The order is fixed by futimens: access time first, then modification time. Both are whole
  // seconds.
  const timespec times[2] = {{static_cast<time_t>(accessTime), 0}, {static_cast<time_t>(modificationTime), 0}};
  if (::futimens(fd, times) != 0) Give(err, Report(fn, 2609, nullptr, KTXT_T("SetFileTime failed!")));
  ::close(fd);
}

// Returns 0, without a report, for a null, invalid or missing path, so 0 cannot be told from a
// file dated at the start of 1970.
uint64_t kfio_ANSIPathLModTimeGet(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path) return 0;
  const TString expanded = Expand(path);
  if (!kfnp_FileNameContainsValidCharacters(expanded.c_str())) return 0;
  struct stat st;
  if (::stat(OsTrimmed(expanded).c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_mtime);
}

int64_t kfio_FileSizeExtendedGet(const T *path) {
  if (!path) return -1;
  const TString expanded = Expand(path);
  if (!kfnp_FileNameContainsValidCharacters(expanded.c_str())) return -1;
  struct stat st;
  // Directories give -1 like missing files, so a result of 0 means an existing empty file.
  if (::stat(OsTrimmed(expanded).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int32_t kfio_FileSizeGet(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const int64_t size = kfio_FileSizeExtendedGet(path);
  // Keeps the low 32 bits: a file of 5368709120 bytes gives 1073741824. For sizes from 2 GiB up
  // use kfio_FileSizeExtendedGet.
  return size < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(size & 0xFFFFFFFF));
}

// Start with a null iterator, then pass the returned one back for each further name; pattern is
// ignored from then on. At the end the iterator is freed and null returned, so callers must not
// use or free it again. To stop early, call kfio_FindFree. name needs room for KFIO_NAME_BUFFER
// characters.
Kfio_DirIterator *kfio_NextFilename(const T *pattern, T *name, Kfio_DirIterator *it, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_NextFilename");
  Kfio_FindData data;
  // True while data holds an entry not yet looked at. The first search call delivers one itself,
  // and asking for the next at once would lose it.
  bool have = false;
  if (!it) {
    if (!pattern || !name) return nullptr;
    const TString expanded = Expand(pattern);
    Kerr_ErrorReport *r = nullptr;
    LegacyHelperTemplate<T> dir = kfnp_FileNameGet(expanded.c_str(), KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, &r);
    if (r) {
      Give(err, Report(fn, 3720, r, KTXT_T("Error extracting the directory")));
      return nullptr;
    }
    // An empty directory part is the current directory.
    const TString base = *dir.GetData() ? TString(dir.GetData()) : TString(KTXT_T("./"));
    // Every entry is enumerated and the caller's pattern is applied in the loop below, which lets
    // the match ignore case.
    LegacyHelperTemplate<T> wild = kfnp_FileNameAddName(base.c_str(), KTXT_T("*.*"), &r);
    if (r) {
      Give(err, Report(fn, 3725, r, KTXT_T("Error building wildcard")));
      return nullptr;
    }
    Kfio_FindState *find = kfio_LongPathFindFirstFile(wild, &data);
    // A search that yields nothing ends like a finished loop: null and no report.
    if (!find) return nullptr;
    it = static_cast<Kfio_DirIterator *>(kmsc_HeapMalloc(sizeof(Kfio_DirIterator)));
    if (!it) {
      kfio_FindClose(find);
      Give(err, Report(fn, 3733, nullptr, KTXT_T("Out of memory")));
      return nullptr;
    }
    it->find = find;
    // Only the last part of the path serves as pattern. It is lowered once here, and each name is
    // lowered before it is compared.
    it->pattern = kfnp_FileNameGet(expanded.c_str(), KFNP_BASE | KFNP_EXTENSION, -1, &r);
    if (r || !it->pattern) {
      kfio_FindFree(it, nullptr);
      Give(err, Report(fn, 3739, r, KTXT_T("Error extracting the wildcard")));
      return nullptr;
    }
    kstr_LowerCase(it->pattern);
    have = true;
  }
  for (;;) {
    // End of the directory. name still holds the last entry looked at, whether it matched or not.
    if (!have && !kfio_FindNextFile(it->find, &data)) {
      kfio_FindFree(it, nullptr);
      return nullptr;
    }
    have = false;
    size_t n = 0;
    // Copies at most KFIO_NAME_BUFFER - 1 characters, which leaves room for the closing zero.
    for (; data.name[n] && n + 1 < KFIO_NAME_BUFFER; ++n) name[n] = data.name[n];
    name[n] = 0;
    // The name keeps its case (names are case-sensitive here); the match
    // ignores it.
    TString lower(name);
    kstr_LowerCase(lower.data());
    if (kstr_WildCompare(it->pattern, lower.c_str())) return it;
  }
}

void kfio_FindFree(Kfio_DirIterator *it, Kerr_ErrorReport **err) {
  Clear(err);
  if (!it) return;
  kmsc_HeapFree(it->pattern);
  kfio_FindClose(it->find);
  kmsc_HeapFree(it);
}

// Replaces the trailing X characters in place and returns templ, or null when no free name is
// left. The file is not created, so another program can still take the name; callers should open
// it with O_EXCL, as kfio_Access does through CreateExclusive. After a failure the text may
// already be changed.
T *kfio_MakeTemp(T *templ) {
  if (!templ) return nullptr;
  const size_t len = ktxt_Text_strlen(templ);
  size_t start = len;
  while (start > 0 && (templ[start - 1] == 'X' || templ[start - 1] == 'x')) --start;
  long long pid = ::getpid();
  if (pid < 0) pid = -pid;
  // Fills from the right with the process number: 1234 turns "XXXXXX" into "001234". If the number
  // is longer than the run, its leading digits are dropped.
  for (size_t k = len; k > start; --k) {
    templ[k - 1] = static_cast<T>('0' + pid % 10);
    pid /= 10;
  }
  // The directory before the name must exist.
  const TString head(templ, start);
  const size_t slash = head.rfind('/');
  // A slash at position 0 is the root, which needs no test. Without this check a missing folder
  // would make any name look free.
  if (slash != TString::npos && slash > 0 && Kind(head.substr(0, slash)) != KFIO_PATH_DIRECTORY) return nullptr;
  size_t pos = start;
  // LinkKind, so a link without a target counts as taken too.
  while (LinkKind(ToOs(templ)) != KFIO_PATH_MISSING) {
    // Counts through the letters from the left. If "001234" is taken, it tries "a01234" to
    // "z01234", then carries on with "aa1234".
    for (;;) {
      // All places have been carried over, or the template had no X at all and its one name is
      // taken.
      if (pos >= len) return nullptr;
      T &c = templ[pos];
      if (c == 'z') {
        c = 'a';
        ++pos;  // carry to the next character
        continue;
      }
      if (c >= '0' && c <= '9') c = 'a';
      else c = static_cast<T>(c + 1);
      break;
    }
    // The next attempt starts again at the first place, as the leftmost character changes fastest.
    pos = start;
  }
  return templ;
}

// Returns a heap text that the caller frees, or null. With a null directory it uses the temporary
// directory; with "/tmp", no prefix and process 1234 the first candidate is "/tmp/tmp.001234". No
// file is created.
T *kfio_TempName(const T *directory, const T *prefix) {
  const TString pre = prefix && *prefix ? TString(prefix) : TString(KTXT_T("tmp."));
  TString dir;
  if (directory) {
    dir = directory;
  } else {
    Kerr_ErrorReport *r = nullptr;
    const T *tmp = kfio_DirectoryGetTemporary(&r);
    PrintAndFree(r);
    if (!tmp) return nullptr;
    dir = tmp;
  }
  for (T &c : dir)
    if (c == '\\') c = '/';
  dir = Expand(dir.c_str());
  // Avoids a doubled slash when the directory ends with one or the prefix starts with one.
  const bool joined = (!dir.empty() && dir.back() == '/') || (!pre.empty() && pre[0] == '/');
  TString templ = dir + (joined ? TString() : TString(KTXT_T("/"))) + pre + KTXT_T("XXXXXX");
  if (templ.size() > 255) return nullptr;  // refused, never cut into another name
  T *out = Dup(templ);
  if (out && !kfio_MakeTemp(out)) {
    kmsc_HeapFree(out);
    return nullptr;
  }
  return out;
}

T *kfio_TempNameInTmpdir(const T *prefix) { return kfio_TempName(nullptr, prefix); }

// Builds a name from the time and a counter without testing whether it exists and without creating
// it. The caller frees the result; null means failure.
T *kfio_TempNameFromTime(const T *directory, const T *prefix) {
  KerrException frame("kfio_win32", "kfio_TempNameFromTime");
  T *result = nullptr;
  try {
    const TString pre = prefix && *prefix ? TString(prefix) : TString(KTXT_T("tmp."));
    TString dir;
    if (directory) {
      dir = directory;
    } else {
      const T *tmp = kfio_DirectoryGetTemporary(frame);
      frame.Check(__LINE__);
      dir = tmp ? tmp : KTXT_T("");
    }
    for (T &c : dir)
      if (c == '\\') c = '/';
    // The increment is atomic, so threads get different numbers, starting with 1. At time 1000 the
    // first name in "/tmp" is "/tmp/tmp.10001".
    const uint32_t counter = ++g_timeCounter;
    result = kstr_Sprintf(nullptr, KTXT_T("%s/%s%ld%d"), frame, dir.c_str(), pre.c_str(),
                          static_cast<int32_t>(ktim_BigTime(nullptr)), static_cast<int>(counter));
    frame.Check(__LINE__);
  } catch (...) {
    // This function has C linkage, so exceptions are caught here and kept in the frame instead of
    // passing through a C caller.
    KerrBoundaryCatch(frame, 4093);
  }
  // The frame holds an error, so a text that was already built is released before null is
  // returned.
  if (!!frame) {
    kmsc_HeapFree(result);
    return nullptr;
  }
  return result;
}

// Opens a temporary file that never has to be deleted by the caller. Null means that the file or
// its record could not be made.
_kfio_FdRec *kfio_TmpFile(void) {
  std::string name;
  const int os = CreateSystemTemp(&name);
  if (os < 0) return nullptr;
  // Gone when the handle is closed: the name goes now, the data with the
  // last descriptor.
  ::unlink(name.c_str());
  _kfio_FdRec *fd = kfio_FdRecCreate(os);
  if (!fd) {
    ::close(os);
    return nullptr;
  }
  // Kept as information only: the name has already been removed, so opening this path again does
  // not reach the file.
  fd->path = Dup(FromOs(name));
  fd->mode = kstr_Duplicate(KTXT_T("rw"));
  fd->readFlag = 1;
  fd->writeFlag = 1;
  return fd;
}

// The first successful call settles the directory for the process. The returned text belongs to
// the store and must not be freed.
const T *kfio_DirectoryGetTemporary(Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_DirectoryGetTemporary");
  {
    // The usual path, where readers do not block one another. The block ends the lock before the
    // slow work below, since the same thread must not still hold it when asking for the unique
    // lock.
    std::shared_lock<std::shared_mutex> lock(g_tempMutex);
    if (g_tempDir) return g_tempDir->c_str();
  }
  Kerr_ErrorReport *r = nullptr;
  const TString raw = TempFromEnvironment();
  T *internal = kfnp_FileNameExternalToInternal(raw.c_str(), &r);
  // A failed conversion is only printed; the unconverted text is then used.
  PrintAndFree(r);
  r = nullptr;
  const TString dir = Expand(internal ? internal : raw.c_str());
  kmsc_HeapFree(internal);
  // Stored before the check, because this pointer is returned even when the check fails.
  const T *kept = Keep(dir);
  if (!CheckTemp(dir, fn, 5285, 5288, &r)) {
    Give(err, r);
    // The caller gets both a text and a report. g_tempDir stays null, so the next call looks at
    // the environment again.
    return kept;
  }
  std::unique_lock<std::shared_mutex> lock(g_tempMutex);
  // Another thread may have settled the directory while no lock was held; its choice then stands
  // and is returned.
  if (!g_tempDir) {
    // Needed because other threads may be adding texts. find cannot miss, since Keep has inserted
    // dir and nothing is erased.
    std::lock_guard<std::mutex> textLock(g_tempTextsMutex);
    g_tempDir = &*g_tempTexts.find(dir);
  }
  return g_tempDir->c_str();
}

void kfio_DirectorySetTemporary(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  // A null or empty path returns to the environment's choice. The temporary strings live until
  // Expand has returned, so their c_str pointers hold that long.
  const TString dir = Expand(path && *path ? TString(path).c_str() : TempFromEnvironment().c_str());
  Kerr_ErrorReport *r = nullptr;
  // A directory that fails the check changes nothing: the one set before stays in use.
  if (!CheckTemp(dir, KTXT_T("kfio_DirectorySetTemporary"), 5360, 5363, &r)) {
    Give(err, r);
    return;
  }
  Keep(dir);
  std::unique_lock<std::shared_mutex> lock(g_tempMutex);
  std::lock_guard<std::mutex> textLock(g_tempTextsMutex);
  // Replaces the current choice without a condition, unlike the getter. Texts handed out earlier
  // stay valid, as they remain in the set.
  g_tempDir = &*g_tempTexts.find(dir);
}

// buffer must hold 260 characters. The empty file stays on disk, which reserves the name; the
// caller deletes it. On failure buffer holds an empty text.
T *kfio_TmpName(T *buffer) {
  if (!buffer) return nullptr;
  std::string name;
  const int os = CreateSystemTemp(&name);
  if (os < 0) {
    buffer[0] = 0;
    return buffer;
  }
  ::close(os);
  const TString t = FromOs(name);
  // At most 259 characters are copied, which leaves the last place for the closing zero.
  const size_t n = std::min<size_t>(t.size(), 259);
  std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return buffer;
}

}  // extern "C"
