// Volume queries (free space by statvfs), disk-space records and their
// text, removable devices, sizes and names by handle, the remembered
// current directory and permission modes.
//
// On this system there are no drive letters: a volume is the file system
// that holds a path (or its nearest existing ancestor, for a file about to
// be written), and an absolute path takes the place of a drive-qualified
// name.
#include "kfio_fs_internal.h"

#include "kerr_chain.h"
#include "kstr.h"
#include "kthr.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <vector>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace {

// statvfs of path or of its nearest existing ancestor.
bool VolumeOf(std::string path, struct statvfs *info) {
  // An empty path stands for the current directory.
  if (path.empty()) path = ".";
  for (;;) {
    if (::statvfs(path.c_str(), info) == 0) return true;
    // A missing path sends the search one level up. Other errors end it with errno untouched,
    // since callers put errno in their reports.
    if (errno != ENOENT && errno != ENOTDIR) return false;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      // A relative path falls back to "." once, and this test stops the loop if that fails too.
      if (path == ".") return false;
      path = ".";
    } else {
      // /data/new/x.img is tried as /data/new, then /data, then "/". The slash == 0 case keeps the
      // root from turning into an empty string.
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
}

uint64_t FreeBytes(const struct statvfs &info) {
  // f_bavail counts blocks open to ordinary users, in units of f_frsize. Both are widened first so
  // that the product is formed in 64 bits.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

// Remembered current directory; guarded by the global thread-unsafe section.
TString g_currentDirectory;

TString SystemCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  // A failure gives an empty string, which kfio_CurrentDirName takes as not yet known and asks
  // again.
  if (!::getcwd(buffer.data(), buffer.size())) return TString();
  return FromOs(buffer.data());
}

}  // namespace

extern "C" {

// With a null record a new one is allocated, which the caller then owns. Negative and NaN counts
// are reported; a failed allocation returns null without a report.
Kfio_DiskSpace *kfio_DiskSpaceFromBytes(Kfio_DiskSpace *record, double bytes, Kerr_ErrorReport **err) {
  Clear(err);
  if (bytes < 0 || std::isnan(bytes)) {
    Give(err, Report(KTXT_T("kfio_DiskSpaceFromBytes"), 1, nullptr, KTXT_T("Unable to convert bytes to Disk Space")));
    return nullptr;
  }
  if (!record) record = static_cast<Kfio_DiskSpace *>(kmsc_HeapMalloc(sizeof(Kfio_DiskSpace)));
  if (!record) return nullptr;
  double rest = bytes;
  // Takes the whole units out of rest and leaves the remainder, so the calls must run from the
  // largest unit down. 1536 gives 0 for the units above, then 1 kilobyte with 512 left for bytes.
  auto take = [&](double unit) {
    const double whole = std::floor(rest / unit);
    rest -= whole * unit;
    return static_cast<uint32_t>(whole);
  };
  record->terabytes = take(1099511627776.0);
  record->gigabytes = take(1073741824.0);
  record->megabytes = take(1048576.0);
  record->kilobytes = take(1024.0);
  // A fraction of a byte counts as a whole one: 10.2 becomes 11.
  record->bytes = static_cast<uint32_t>(std::ceil(rest));
  return record;
}

T *kfio_DiskSpaceToString(const Kfio_DiskSpace *record, int, Kerr_ErrorReport **err) {
  Clear(err);
  if (!record) {
    Give(err, Report(KTXT_T("kfio_DiskSpaceToString"), 1, nullptr, KTXT_T("Invalid Disk Space parameter")));
    return nullptr;
  }
  TString text;
  // Zero amounts are left out and the unit gets an "s" unless the amount is 1: 2 gigabytes and 1
  // megabyte read "2 Gigabytes, 1 Megabyte".
  auto add = [&](uint32_t n, const T *unit) {
    if (!n) return;
    if (!text.empty()) text += KTXT_T(", ");
    text += FromOs(std::to_string(n)) + unit;
    if (n != 1) text += 's';
  };
  add(record->terabytes, KTXT_T(" Terabyte"));
  add(record->gigabytes, KTXT_T(" Gigabyte"));
  add(record->megabytes, KTXT_T(" Megabyte"));
  // Bytes are not shown but round the kilobytes up: 1 kilobyte and 512 bytes read "2 Kilobytes".
  // The cap at 1023 keeps the rounding from showing a full megabyte as 1024 Kilobytes.
  if (record->kilobytes || record->bytes)
    add(std::min<uint32_t>(record->kilobytes + (record->bytes ? 1 : 0), 1023), KTXT_T(" Kilobyte"));
  if (text.empty()) text = KTXT_T("0 Bytes");
  return Dup(text);
}

// The record is zeroed before the query and returned even when it fails, so callers must look at
// err to tell a full volume from an error.
Kfio_DiskSpace *kfio_SpaceAvailable(Kfio_DiskSpace *record, const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_SpaceAvailable");
  if (!record) return nullptr;
  *record = Kfio_DiskSpace{};
  Kerr_ErrorReport *r = nullptr;
  LegacyHelperTemplate<T> dir =
      kfnp_FileNameGet(Expand(path).c_str(), KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, &r);
  if (r) {
    Give(err, Report(fn, 1, r, KTXT_T("kfnp_FileNameGet failed!")));
    return record;
  }
  struct statvfs info;
  if (!VolumeOf(OsTrimmed(dir.GetData()), &info)) {
    Give(err, Report(fn, 3, nullptr, KTXT_T("GetDiskFreeSpace() error: %d\n"), errno));
    return record;
  }
  const uint64_t free = FreeBytes(info);
  // Each unit is ten bits of the byte count, and terabytes take everything from bit 40 up. 5
  // gigabytes plus 3 kilobytes fill exactly those two fields.
  record->bytes = static_cast<uint32_t>(free & 0x3FF);
  record->kilobytes = static_cast<uint32_t>((free >> 10) & 0x3FF);
  record->megabytes = static_cast<uint32_t>((free >> 20) & 0x3FF);
  record->gigabytes = static_cast<uint32_t>((free >> 30) & 0x3FF);
  record->terabytes = static_cast<uint32_t>(free >> 40);
  return record;
}

int32_t kfio_BytesAvailable(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_BytesAvailable");
  struct statvfs info;
  if (!VolumeOf(OsTrimmed(Expand(path)), &info)) {
    Give(err, Report(fn, 1, nullptr, KTXT_T("GetDiskFreeSpace() error: %d\n"), errno));
    return 0;
  }
  const uint64_t free = FreeBytes(info);
  // The result is a signed 32-bit number, so 2147483647 is the largest count returned. Above that
  // the answer is -1 with a report, while a failed query gives 0.
  if (free > 0x7FFFFFFFu) {
    Give(err, Report(fn, 2, nullptr,
                     KTXT_T("Number of bytes available has overflowed to a negative number, as it is larger than 2 ")
                         KTXT_T("Gigabytes")));
    return -1;
  }
  return static_cast<int32_t>(free);
}

uint32_t kfio_BlocksAvailable(_kfio_FdRec *, const T *path, int32_t *blockSize, Kerr_ErrorReport **err) {
  Clear(err);
  // Cleared first, so a block size of 0 tells the caller that no volume was examined. Of the
  // failures, just the missing path makes a report.
  if (blockSize) *blockSize = 0;
  if (!path) {
    Give(err, Report(KTXT_T("kfio_BlocksAvailable"), 1, nullptr,
                     KTXT_T("A file name must be supplied to determine available blocks")));
    return 0;
  }
  const TString expanded = Expand(path);
  if (expanded.empty() || expanded[0] != '/') return 0;  // no volume can be told from a relative name
  struct statvfs info;
  if (!VolumeOf(OsTrimmed(expanded), &info) || info.f_frsize == 0) return 0;
  if (blockSize) *blockSize = static_cast<int32_t>(info.f_frsize);
  const uint64_t blocks = static_cast<uint64_t>(info.f_bavail);
  // Held at the maximum, because cutting off the upper bits could make a huge volume look nearly
  // full.
  return blocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(blocks);
}

// The volume is found from path; a handle without a path ends in the printed report from
// kfio_BlocksAvailable and the answer 0.
int kfio_CheckBytesAvailable(int64_t count, _kfio_FdRec *fd, const T *path) {
  const T *fn = KTXT_T("kfio_CheckBytesAvailable");
  if (!fd && !path) {
    PrintAndFree(ReportSeverity(fn, 1, 1, nullptr, KTXT_T("Cannot determine if disk space is available")));
    return 0;
  }
  Kerr_ErrorReport *r = nullptr;
  int32_t blockSize = 0;
  const uint32_t free = kfio_BlocksAvailable(fd, path, &blockSize, &r);
  if (r) {
    PrintAndFree(ReportSeverity(fn, 2, 0, r, KTXT_T("Cannot determine if disk space is available")), r);
    return 0;
  }
  // Rounds up to whole blocks: 5000 bytes at block size 4096 need (5000 + 4095) / 4096 = 2.
  const int64_t needed = blockSize > 0 ? (count + blockSize - 1) / blockSize : 0;
  if (static_cast<int64_t>(free) >= needed) return 1;
  PrintAndFree(ReportSeverity(fn, 3, 1, nullptr,
                              KTXT_T("There may be insufficient space in the filesystem containing %s for %ld ")
                                  KTXT_T("additional bytes"),
                              path ? path : KTXT_T("<unknown>"), static_cast<int32_t>(count)));
  return 0;
}

int32_t kfio_FbytesAvailable(_kfio_FdRec *, Kerr_ErrorReport **err) {
  Clear(err);
  Give(err, Report(KTXT_T("kfio_BlocksAvailable"), 1, nullptr,
                   KTXT_T("A file name must be supplied to determine available blocks")));
  return 0;
}

int kfio_IsDriveRemovable(const T *root, Kerr_ErrorReport **err) {
  Clear(err);
  if (!root || !*root) {
    Kerr_ErrorReport *r = Report(KTXT_T("kfio_IsDriveRemovable"), 1, nullptr, KTXT_T("No drive letter specified!"));
    GiveOrPrint(err, r);
    return 0;
  }
  struct stat st;
  if (::stat(OsTrimmed(Expand(root)).c_str(), &st) != 0) return 0;
  // The block device behind the file system, or the whole disk of a
  // partition, says whether its medium can be removed.
  const std::string device =
      "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // A whole disk has its own "removable" entry. A partition has none, but its directory lies
  // inside that of its disk, so the second path reads the disk's entry. If neither can be read, as
  // for file systems without a block device, the answer is 0.
  for (const char *candidate : {"/removable", "/../removable"}) {
    std::ifstream in(device + candidate);
    int flag = 0;
    if (in >> flag) return flag ? 1 : 0;
  }
  return 0;
}

T *kfio_GetFileVersionInfoField(const T *file, const T *, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_GetFileVersionInfoField");
  // Both outcomes return null; report 1 means there is no such file, report 2 that it has no
  // version information.
  if (!file || Kind(Expand(file)) != KFIO_PATH_FILE) {
    Give(err, Report(fn, 1, nullptr, KTXT_T("File does not exist!")));
    return nullptr;
  }
  // Program files of this system carry no version resource.
  Give(err, Report(fn, 2, nullptr, KTXT_T("No Version Info available!")));
  return nullptr;
}

// Returns 0 or an errno value, not -1, and makes no report of its own. The change applies to the
// whole process.
int kfio_ChangeDir(const T *directory, Kerr_ErrorReport **err) {
  Clear(err);
  if (!directory) return EINVAL;
  if (::chdir(OsTrimmed(Expand(directory)).c_str()) != 0) return errno;
  KthrMTUnsafeCode unsafe;
  // Read back from the system instead of storing the argument, which may be relative, such as the
  // ".." of kfio_UpDir.
  g_currentDirectory = SystemCurrentDirectory();
  return 0;
}

int kfio_UpDir(Kerr_ErrorReport **err) { return kfio_ChangeDir(KTXT_T(".."), err); }

// With a null buffer the caller gets a new string. Otherwise length includes the terminator:
// length 5 turns "/home/u" into "/hom". A length of 0 or less leaves the buffer untouched.
T *kfio_CurrentDirName(T *buffer, int length) {
  KthrMTUnsafeCode unsafe;
  // The remembered directory is asked for once and then refreshed by kfio_ChangeDir; a direct
  // chdir elsewhere does not show here.
  if (g_currentDirectory.empty()) g_currentDirectory = SystemCurrentDirectory();
  if (!buffer) return Dup(g_currentDirectory);
  if (length <= 0) return buffer;
  const size_t n = std::min(g_currentDirectory.size(), static_cast<size_t>(length - 1));
  std::copy(g_currentDirectory.begin(), g_currentDirectory.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return buffer;
}

void kfio_Chmod(const T *path, int mode, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path) return;
  const std::string os = OsTrimmed(Expand(path));
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) return;
  mode_t m = st.st_mode & 07777;
  // Either bit of 0x82 gives the owner write permission; with neither, write permission goes for
  // owner, group and others. So 0644 with mode 0 becomes 0444, and 0444 with mode 0x80 becomes
  // 0644. Other permission bits are kept.
  if (mode & 0x82) m |= S_IWUSR;
  else m &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  ::chmod(os.c_str(), m);
}

// Reports -1 for a null path alone; 0 does not prove that the permissions changed.
int kfio_Fchmod(const T *path, int mode) {
  if (!path) return -1;
  kfio_Chmod(path, mode, nullptr);
  return 0;
}

int64_t kfio_FileSizeExtendedGetByHandle(_kfio_FdRec *fd) {
  if (!kfio_impl::IsLive(fd)) return -1;
  struct stat st;
  if (::fstat(static_cast<int>(fd->osHandle), &st) != 0) return -1;
  // Bytes still held by the write-behind store may reach past the file.
  return std::max(static_cast<int64_t>(st.st_size), kfio_impl::WriteBehindEnd(fd));
}

// Keeps the low 32 bits, so files of 2 gigabytes or more need the extended call: 3221225472 bytes
// come back as -1073741824.
int32_t kfio_FileSizeGetByHandle(_kfio_FdRec *fd, void *) {
  const int64_t size = kfio_FileSizeExtendedGetByHandle(fd);
  return size < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(size & 0xFFFFFFFF));
}

T *kfio_FileNameGetByHandle(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  Clear(err);
  if (!kfio_impl::IsLive(fd)) {
    Give(err, Report(KTXT_T("kfio_FileNameByHandle"), 1, nullptr, KTXT_T("Invalid input FileHandle")));
    return nullptr;
  }
  return kstr_Duplicate(fd->path);
}

}  // extern "C"
