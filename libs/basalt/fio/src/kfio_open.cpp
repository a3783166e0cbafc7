// Opening files: the handle record, the mode table, the write-through
// decision and the long-path layer.
//
// Mode table (modes compared ignoring case):
//   w wb w+ w+b wb+     O_RDWR | O_CREAT | O_TRUNC     read 1, write 1
//   a ab a+ a+b ab+     O_RDWR | O_CREAT | O_APPEND    read 1, write 0
//   r+ r+b rb+          O_RDWR, after an O_WRONLY probe read 1, write 1
//   anything else       O_RDONLY                       read 1, write 0
// Files are shared for reading and writing and never locked; a file on a
// network file system (or one whose file system cannot be told) is opened
// with O_DSYNC, the write-through of this system.
#include "kfio_internal.h"

#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <vector>

using T = Ktxt_TChar;
using kfio_impl::OsPath;
using kfio_impl::Sys;
using kfio_impl::TString;

namespace {

// Matters only when an open creates the file, and the process umask then narrows it: with umask
// 022 a new file gets 0644.
constexpr int kPermissions = 0666;

enum class ModeKind { Write, Append, Update, Read };

// The whole string must equal a listed spelling apart from case. "R+B" is Update, while an
// unlisted one such as "wt" falls through to Read and so neither creates nor truncates.
ModeKind ModeOf(const T *mode) {
  static const T *const kWrite[] = {KTXT_T("w"), KTXT_T("wb"), KTXT_T("w+"), KTXT_T("w+b"), KTXT_T("wb+")};
  static const T *const kAppend[] = {KTXT_T("a"), KTXT_T("ab"), KTXT_T("a+"), KTXT_T("a+b"), KTXT_T("ab+")};
  static const T *const kUpdate[] = {KTXT_T("r+"), KTXT_T("r+b"), KTXT_T("rb+")};
  if (!mode) return ModeKind::Read;
  for (const T *m : kWrite)
    if (kstr_Eqic(mode, m)) return ModeKind::Write;
  for (const T *m : kAppend)
    if (kstr_Eqic(mode, m)) return ModeKind::Append;
  for (const T *m : kUpdate)
    if (kstr_Eqic(mode, m)) return ModeKind::Update;
  return ModeKind::Read;
}

// The expanded path in internal form ('/' separators), as the record keeps it.
TString ExpandedPath(const T *path) {
  // The expansion is heap memory owned here, so it is copied before being released. A null result
  // becomes an empty path, which the later open rejects.
  T *expanded = kstr_PathExpand(path, nullptr, 0);
  TString s = expanded ? TString(expanded) : TString();
  kmsc_HeapFree(expanded);
  return s;
}

// Narrows errno for callers of an open to two values: EROFS becomes EACCES, ENOENT becomes 0. It
// overwrites errno, so the raw code has to be saved first.
void SetOpenErrno(int error) { errno = kfio_impl::Classify(error) == kfio_impl::ErrorClass::AccessDenied ? EACCES : 0; }

// The absolute form of path ("" when the current directory is unknown).
std::string FullPath(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(4096);
  if (!::getcwd(cwd.data(), cwd.size())) return std::string();
  std::string full = cwd.data();
  // At the root getcwd already ends in a slash: "/" and "a" give "/a", "/tmp" and "a" give
  // "/tmp/a". Nothing is normalised, so ".." stays for the system to resolve.
  if (full.empty() || full.back() != '/') full += '/';
  return full + path;
}

int DriveTypeOfMagic(int64_t magic) {
  // Only the low 32 bits are compared. Where f_type is a signed 32-bit field, a magic with its top
  // bit set arrives as a negative number and would match no label without the cast.
  switch (static_cast<uint32_t>(magic)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x564Cu:      // NCP
    case 0x73757245u:  // Coda
    case 0x5346414Fu:  // AFS
    case 0x01021997u:  // 9P
    case 0x00C36400u:  // Ceph
      return KFIO_DRIVE_REMOTE;
    case 0x65735546u:  // FUSE: may be local or remote
      return KFIO_DRIVE_UNKNOWN;
    case 0x9660u:      // ISO 9660
    case 0x15013346u:  // UDF
      return KFIO_DRIVE_CDROM;
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
      return KFIO_DRIVE_RAMDISK;
    // A type not listed counts as fixed, so its files are opened without O_DSYNC.
    default: return KFIO_DRIVE_FIXED;
  }
}

bool IsWildName(const std::string &name) { return name.find_first_of("*?") != std::string::npos; }

// The comparison is bytewise and case-sensitive. With "a*bc" on "abbc", the star first takes
// nothing and "b" matches, then "c" fails against the second "b". The star takes one character,
// and "bc" matches the rest.
bool WildMatch(const char *pattern, const char *name) {
  // Iterative '*' / '?' matching with one backtrack point.
  const char *star = nullptr;
  const char *resume = nullptr;
  while (*name) {
    if (*pattern == '?' || (*pattern && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      // A later star replaces the earlier one as the backtrack point, so one pair of pointers is
      // enough.
      star = pattern++;
      resume = name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so only stars may remain in the pattern: "a*" matches "a", "ab" does not.
  return *pattern == 0;
}

bool FillFindData(const std::string &full, const std::string &name, Kfio_FindData *data) {
  struct stat st;
  // lstat comes first so that a symbolic link describes itself: a link to a folder is not a
  // directory here, and a dangling link still counts as existing. On failure data is left
  // untouched.
  if (::lstat(full.c_str(), &st) != 0 && ::stat(full.c_str(), &st) != 0) return false;
  *data = Kfio_FindData{};
  const bool directory = S_ISDIR(st.st_mode);
  uint32_t attributes = 0;
  if (directory) attributes |= KFIO_FILE_ATTRIBUTE_DIRECTORY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= KFIO_FILE_ATTRIBUTE_HIDDEN;
  // Unlike lstat, access follows links. ENOENT is excluded so that a dangling link is not marked
  // read-only.
  if (::access(full.c_str(), W_OK) != 0 && errno != ENOENT) attributes |= KFIO_FILE_ATTRIBUTE_READONLY;
  // NORMAL stands alone: it is reported only when no other attribute was set.
  data->attributes = attributes ? attributes : KFIO_FILE_ATTRIBUTE_NORMAL;
  data->size = directory ? 0 : static_cast<int64_t>(st.st_size);
  data->modificationTime = static_cast<int64_t>(st.st_mtime);
  const std::basic_string<T> n = basalt_impl::Convert<T>(name.c_str());
  // A longer name is cut, leaving one element for the terminator.
  const size_t len = std::min(n.size(), static_cast<size_t>(KFIO_FIND_NAME_MAX - 1));
  std::copy(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(len), data->name);
  data->name[len] = 0;
  return true;
}

}  // namespace

// A search works on a snapshot of the names taken when it starts; next indexes the first one not
// yet tried. The caller owns the state until kfio_FindClose.
struct Kfio_FindState {
  std::string directory;
  std::vector<std::string> names;
  size_t next = 0;
};

extern "C" {

// On failure the descriptor still belongs to the caller, which must close it, as kfio_Open does.
_kfio_FdRec *kfio_FdRecCreate(intptr_t osHandle) {
  if (osHandle == -1) return nullptr;
  auto *fd = static_cast<_kfio_FdRec *>(kmsc_HeapMalloc(sizeof(_kfio_FdRec)));
  if (!fd) return nullptr;
  // IsLive accepts a record only while validity equals osHandle, so the two must change together,
  // as they do in the reopen.
  fd->validity = osHandle;
  fd->osHandle = osHandle;
  // -1 in both fields means the buffer holds no part of the file; HasSpan tests for it.
  fd->bufferOffset = -1;
  fd->bufferStart = -1;
  fd->bufferSize = KFIO_BUFFER_SIZE;
  return fd;
}

int kfio_Win32DriveType(const T *fullPath) {
  if (!fullPath) return KFIO_DRIVE_NO_ROOT_DIR;
  std::string path = FullPath(OsPath(fullPath));
  if (path.empty()) return KFIO_DRIVE_NO_ROOT_DIR;
  // A file about to be created does not exist yet: ask about the nearest
  // existing folder above it.
  for (;;) {
    const int64_t magic = Sys().fileSystemType(path.c_str());
    if (magic != -1) return DriveTypeOfMagic(magic);
    if (path == "/") return KFIO_DRIVE_NO_ROOT_DIR;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    // For a missing "/a/b/new.txt" the loop asks about "/a/b", then "/a", then "/". Each failed
    // pass shortens the path, and the root ends the search.
    path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
  }
}

int kfio_Win32WriteThroughRecommended(const T *path) {
  if (!path) return 1;
  // Tested before the drive type, which would report the same condition as NO_ROOT_DIR and so turn
  // the answer into 1.
  if (FullPath(OsPath(path)).empty()) {
    Kerr_ErrorReport *err = kerr_CreateErrorReport(KTXT_T("kfio_Win32WriteThroughRecommended"), 895, 2, nullptr,
                                                   KTXT_T("Error determining size of Full Path name"));
    PrintAndFree(&err);
    return 0;
  }
  const int type = kfio_Win32DriveType(path);
  // A type that cannot be determined is treated like a remote one.
  return type == KFIO_DRIVE_REMOTE || type == KFIO_DRIVE_UNKNOWN || type == KFIO_DRIVE_NO_ROOT_DIR ? 1 : 0;
}

// The caller owns the returned record. errno is 0 on success; on failure it is 0 or EACCES, while
// the system's own code goes to SetLastOsError and, if err is given, into the report.
_kfio_FdRec *kfio_Open(const T *path, const T *mode, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!path) {
    errno = 0;
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Open"), 1, 2, nullptr, KTXT_T("Error opening file %s\nError %d"),
                                    KTXT_T("(null)"), EINVAL);
    return nullptr;
  }
  const TString expanded = ExpandedPath(path);
  const std::string osPath = OsPath(expanded.c_str());
  const int syncFlag = kfio_Win32WriteThroughRecommended(expanded.c_str()) ? O_DSYNC : 0;

  int flags = O_RDONLY;
  int writeFlag = 0;
  switch (ModeOf(mode)) {
    case ModeKind::Write:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      writeFlag = 1;
      break;
    // writeFlag stays 0 although the descriptor can write. On Linux a pwrite through an O_APPEND
    // descriptor lands at the end of the file whatever offset it names.
    case ModeKind::Append: flags = O_RDWR | O_CREAT | O_APPEND; break;
    case ModeKind::Update: {
      flags = O_RDWR;
      writeFlag = 1;
      // The probe neither creates nor truncates, so a missing or unwritable file fails here, with
      // the message about write access.
      const int probe = Sys().open(osPath.c_str(), O_WRONLY | O_CLOEXEC | syncFlag, kPermissions);
      if (probe < 0) {
        // Saved at once, because the calls below may change errno.
        const int error = errno;
        kfio_impl::SetLastOsError(error);
        SetOpenErrno(error);
        if (err)
          *err =
              kerr_CreateErrorReport(KTXT_T("kfio_Open"), 1, 2, nullptr,
                                     KTXT_T("Cannot gain write access to file %s\nError %d"), expanded.c_str(), error);
        return nullptr;
      }
      Sys().close(probe);
      break;
    }
    case ModeKind::Read: break;
  }

  const int os = Sys().open(osPath.c_str(), flags | O_CLOEXEC | syncFlag, kPermissions);
  if (os < 0) {
    const int error = errno;
    kfio_impl::SetLastOsError(error);
    SetOpenErrno(error);
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Open"), 1, 2, nullptr, KTXT_T("Error opening file %s\nError %d"),
                                    expanded.c_str(), error);
    return nullptr;
  }
  _kfio_FdRec *fd = kfio_FdRecCreate(os);
  if (!fd) {
    // No record took over the descriptor, so it would leak without this close.
    Sys().close(os);
    errno = 0;
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Open"), 1, 2, nullptr, KTXT_T("Error opening file %s\nError %d"),
                                    expanded.c_str(), ENOMEM);
    return nullptr;
  }
  // Path and mode are kept because kfio_Win32Reopen passes them back to kfio_Open after a network
  // failure; it replaces a mode containing "w" by "r+" so that the file is not truncated again.
  fd->path = basalt_impl::HeapDup(expanded);
  fd->mode = kstr_Duplicate(mode ? mode : KTXT_T(""));
  fd->readFlag = 1;
  fd->writeFlag = writeFlag;
  errno = 0;
  return fd;
}

// Creates the file, or empties an existing one, and closes it again. No handle comes back, so the
// report is the direct sign of failure.
void kfio_Create(const T *path, int flags, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const std::string osPath = OsPath(ExpandedPath(path ? path : KTXT_T("")).c_str());
  const int access = (flags & 0x80) ? O_RDWR : O_RDONLY;
  const int os = Sys().open(osPath.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC, kPermissions);
  if (os < 0) {
    const int error = errno;
    kfio_impl::SetLastOsError(error);
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kfio_Creat"), 1, 2, nullptr, KTXT_T("CreateFile failed with %d error."),
                                    error);
    return;
  }
  Sys().close(os);
}

T *kfio_LongPathPrefix(const T *path) {
  if (!path) return nullptr;
  TString out;
  // The two leading backslashes are dropped before the UNC prefix: \\server\share becomes
  // \\?\UNC\server\share, while C:\x becomes \\?\C:\x. Only backslashes select this form.
  if (path[0] == '\\' && path[1] == '\\') out = TString(KTXT_T("\\\\?\\UNC\\")) + (path + 2);
  else out = TString(KTXT_T("\\\\?\\")) + path;
  return basalt_impl::HeapDup(out);
}

// Only explicitly relative names such as ".\x" are exempt. A path of 250 characters needs the
// prefix for creating a directory but not for a file.
int kfio_LongPathNeedsPrefix(const T *path, int forDirectoryCreation) {
  if (!path || kfio_PathNameIsRelative(path)) return 0;
  const size_t threshold = forDirectoryCreation ? 247 : 260;
  return basalt_impl::Length(path) >= threshold ? 1 : 0;
}

// Either way the result is a fresh heap string for the caller to release.
T *kfio_LongPathForm(const T *path, int forDirectoryCreation) {
  if (!path) return nullptr;
  return kfio_LongPathNeedsPrefix(path, forDirectoryCreation) ? kfio_LongPathPrefix(path) : kstr_Duplicate(path);
}

// Returns a bare descriptor, not a record. The flags go through unchanged, with no O_CLOEXEC or
// O_DSYNC added, and errno keeps the system's value.
int kfio_LongPathCreateFile(const T *path, int openFlags, int permissions) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return Sys().open(OsPath(path).c_str(), openFlags, permissions);
}

int kfio_LongPathCreateDirectory(const T *path, int permissions) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::mkdir(OsPath(path).c_str(), static_cast<mode_t>(permissions));
}

// rmdir removes only an empty directory.
int kfio_LongPathRemoveDirectory(const T *path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::rmdir(OsPath(path).c_str());
}

int kfio_LongPathDeleteFile(const T *path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::unlink(OsPath(path).c_str());
}

uint32_t kfio_LongPathGetFileAttributes(const T *path) {
  if (!path) return KFIO_INVALID_FILE_ATTRIBUTES;
  std::string os = OsPath(path);
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  // The last component is needed for the hidden test. With trailing slashes removed first,
  // "/home/.x/" yields ".x" and not an empty name.
  const size_t slash = os.rfind('/');
  Kfio_FindData data;
  if (!FillFindData(os, slash == std::string::npos ? os : os.substr(slash + 1), &data))
    return KFIO_INVALID_FILE_ATTRIBUTES;
  return data.attributes;
}

Kfio_FindState *kfio_LongPathFindFirstFile(const T *path, Kfio_FindData *data) {
  if (!path || !data) {
    errno = EINVAL;
    return nullptr;
  }
  std::string os = OsPath(path);
  const size_t slash = os.rfind('/');
  std::string directory = slash == std::string::npos ? std::string(".") : os.substr(0, slash);
  if (directory.empty()) directory.push_back('/');  // a name right under the root
  const std::string pattern = slash == std::string::npos ? os : os.substr(slash + 1);

  auto *state = new (std::nothrow) Kfio_FindState;
  if (!state) {
    errno = ENOMEM;
    return nullptr;
  }
  state->directory = directory;
  // A plain name is not looked up by scanning, so the folder need not be readable; whether it
  // exists is settled by the first kfio_FindNextFile below.
  if (!IsWildName(pattern)) {
    state->names.push_back(pattern);
  } else {
    DIR *dir = ::opendir(directory.c_str());
    if (!dir) {
      delete state;
      return nullptr;
    }
    // "*.*" must be handled here because WildMatch would demand a dot and miss a name like
    // "Makefile".
    const bool all = pattern == "*" || pattern == "*.*";
    while (dirent *entry = ::readdir(dir))
      if (all || WildMatch(pattern.c_str(), entry->d_name)) state->names.push_back(entry->d_name);
    ::closedir(dir);
    // readdir promises no order; sorting makes the results repeatable.
    std::sort(state->names.begin(), state->names.end());
  }
  // The first result takes the same path as later ones, so no match at all and matches that have
  // all vanished both end as ENOENT.
  if (!kfio_FindNextFile(state, data)) {
    delete state;
    errno = ENOENT;
    return nullptr;
  }
  return state;
}

int kfio_FindNextFile(Kfio_FindState *state, Kfio_FindData *data) {
  if (!state || !data) return 0;
  while (state->next < state->names.size()) {
    // The index moves on before the entry is examined, so one that fails is not tried again.
    const std::string &name = state->names[state->next++];
    std::string full = state->directory;
    if (full != "/") full += '/';
    full += name;
    if (FillFindData(full, name, data)) return 1;  // an entry removed meanwhile is skipped
  }
  return 0;
}

void kfio_FindClose(Kfio_FindState *state) { delete state; }

// A null path, a missing file and a directory all give -1. A wildcard path gives the size of its
// first match in sorted order, and a symbolic link gives its own size, not its target's.
int64_t kfio_LongPathFileSize(const T *path) {
  Kfio_FindData data;
  Kfio_FindState *state = kfio_LongPathFindFirstFile(path, &data);
  if (!state) return -1;
  kfio_FindClose(state);
  return (data.attributes & KFIO_FILE_ATTRIBUTE_DIRECTORY) ? -1 : data.size;
}

// The pointer refers into data itself, so it lives as long as data, and the next find into the
// same structure overwrites the text.
const T *kfio_FindDataName(const Kfio_FindData *data) { return data ? data->name : nullptr; }

}  // extern "C"
