// Directory scanning, change monitoring, status calls and socket
// descriptor sets.
//
// The scanner reads each directory once with readdir and takes the entry
// kind from the directory entry itself where the file system gives it, so
// a scan costs one system call per block of entries rather than one per
// entry. Entries come in sorted order within a directory; matching ignores
// case, and names keep their case in the result.
//
// The watcher sits on inotify. inotify watches one directory, so the
// watcher adds a watch for every directory of the tree and for each
// directory created later. Events are drained without waiting and sorted
// into two pending kinds (file names, directory names); each check reports
// and clears one kind, files first.
#include "kfio_fs_internal.h"

#include "KerrException.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace {

// Name that all reports built by the scan carry (numbers 1, 2, 3, 10 and 11), so a message from
// this code shows this text and not the name of the C++ function that failed.
const T *kScanFunction = KTXT_T("keml_BatchFindDirs");

// The name stays in the operating system's bytes here; ScanOne converts it with FromOs. The flag
// decides both the kind filter and whether the scan descends.
struct Entry {
  std::string name;
  bool directory;
};

// The entries of one directory (without "." and ".."), sorted; false when
// it cannot be read.
bool ReadEntries(const std::string &dir, std::vector<Entry> *entries) {
  // An empty path means the current directory. The prefix below stays empty in that case too, so
  // the stat call sees the plain entry name.
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  entries->clear();
  const std::string prefix = dir.empty() ? std::string() : (dir.back() == '/' ? dir : dir + "/");
  while (dirent *e = ::readdir(d)) {
    const char *n = e->d_name;
    // Skips exactly "." and "..", without which a recursive scan would never end. Other names with
    // a leading dot, such as ".cfg" or "..a", are kept.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    bool directory;
    if (e->d_type == DT_DIR) {
      directory = true;
    } else if (e->d_type == DT_REG || e->d_type == DT_FIFO || e->d_type == DT_SOCK || e->d_type == DT_CHR ||
               e->d_type == DT_BLK) {
      directory = false;
    } else {
      // A link or a file system that does not say: ask, following links as
      // the directory test does.
      struct stat st;
      // When stat fails, as on a link with no target, the entry counts as a non-directory: it is
      // listed among the files and not entered.
      directory = ::stat((prefix + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries->push_back(Entry{n, directory});
  }
  ::closedir(d);
  // Compares the raw bytes, so the order is case-sensitive: "B" comes before "a".
  std::sort(entries->begin(), entries->end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
  return true;
}

// Both patterns accept every name, so "*.*" also lists names without a dot.
bool MatchesAll(const TString &pattern) { return pattern == KTXT_T("*") || pattern == KTXT_T("*.*"); }

// Appends a string to the list, growing its slots geometrically.
bool Append(_kstr_StringList **list, const TString &s) {
  // The list is made on the first hit only, so a scan that finds nothing leaves a null list null.
  if (!*list) {
    *list = kstr_StringListCreate(0, nullptr);
    if (!*list) return false;
  }
  _kstr_StringList *l = *list;
  if (l->count >= l->allocated) {
    // A list with no slots grows to 16; with those full, the next append grows it to 32.
    const int32_t grown = std::max<int32_t>(16, l->allocated * 2);
    auto *slots = static_cast<T **>(kmsc_HeapRealloc(l->strings, sizeof(T *) * static_cast<size_t>(grown)));
    if (!slots) return false;
    // The new slots are cleared, so the ones past count hold null and not leftover memory.
    std::fill(slots + l->allocated, slots + grown, nullptr);
    l->strings = slots;
    l->allocated = grown;
  }
  T *copy = Dup(s);
  if (!copy) return false;
  // count moves on only once the copy exists, so a failed append leaves the list as it was, apart
  // from spare slots.
  l->strings[l->count++] = copy;
  return true;
}

// The settings of one call, passed unchanged through every level of the recursion.
struct Scan {
  TString pattern;  // as given (matching of the recursive form)
  TString lowered;  // lower case (matching while reading)
  bool readAll;     // read with "*" and apply pattern afterwards
  int kind;
  bool recurse;
  // Points at the caller's list variable and not at the list, because Append may have to create
  // it.
  _kstr_StringList **result;
};

// Adds the hits of one directory and, when recursing, of those below it. A folder is listed before
// its contents: scanning "src" with "*" gives "src/a.c", "src/sub", "src/sub/b.c". Paths are built
// on the directory text as given, and only the text used for reading is expanded. False means *err
// is set.
bool ScanOne(const Scan &scan, const TString &directory, Kerr_ErrorReport **err) {
  std::vector<Entry> entries;
  const std::string os = ToOs(Expand(directory.c_str()));
  if (!ReadEntries(os, &entries)) return true;  // an unreadable directory lists nothing
  TString base = directory;
  // Either slash counts as a separator already present. An empty directory gets none, so its
  // results are bare names.
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  const bool all = MatchesAll(scan.readAll ? TString(KTXT_T("*")) : scan.lowered);
  for (const Entry &e : entries) {
    const TString name = FromOs(e.name);
    // Dropping a name here also keeps the scan from entering it. That loses nothing: when
    // recursing, either readAll is set or the pattern is "*", and this test is then skipped.
    if (!scan.readAll && !all) {
      TString lower = name;
      kstr_LowerCase(lower.data());
      if (!kstr_WildCompare(scan.lowered.c_str(), lower.c_str())) continue;
    }
    const TString full = base + name;
    // A kind other than the three constants accepts no entry.
    const bool accepted = scan.kind == KFIO_SCAN_ALL || (scan.kind == KFIO_SCAN_FILES && !e.directory) ||
                          (scan.kind == KFIO_SCAN_DIRECTORIES && e.directory);
    bool matches = true;
    // In the readAll form the pattern decides only what is listed. With "*.c" a folder "sub" fails
    // here and is left out of the result, but the descent below still enters it.
    if (accepted && scan.readAll && !MatchesAll(scan.pattern)) {
      TString lower = name;
      kstr_LowerCase(lower.data());
      matches = kstr_WildCompare(scan.lowered.c_str(), lower.c_str()) != 0;
    }
    if (accepted && matches && !Append(scan.result, full)) {
      *err = Report(kScanFunction, 10, nullptr, KTXT_T("Error adding <%s> to list of results"), full.c_str());
      return false;
    }
    // Depends on neither accepted nor matches, so a files-only scan still reaches the files in
    // subfolders.
    if (e.directory && scan.recurse && !ScanOne(scan, full, err)) {
      *err = Report(kScanFunction, 11, *err, KTXT_T("Error searching subfolders of <%s>"), full.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

// Appends to the given list, or to a new one when it is null, and returns it; callers must go on
// with the returned pointer. It stays null when nothing matched. After an error the hits gathered
// so far are still returned.
_kstr_StringList *kfio_DirectoryScanRecursive(_kstr_StringList *list, const T *directory, const T *pattern, int kind,
                                              int recurse, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  Scan scan;
  scan.pattern = pattern ? pattern : KTXT_T("*");
  scan.lowered = scan.pattern;
  kstr_LowerCase(scan.lowered.data());
  // Recursing with "*.c" sets this, because subfolders that do not match must still be read.
  // Recursing with "*", or not recursing at all, lets ScanOne filter at once.
  scan.readAll = recurse && scan.pattern != KTXT_T("*");
  scan.kind = kind;
  scan.recurse = recurse != 0;
  scan.result = &list;

  std::vector<TString> directories;
  const TString dir = directory ? directory : KTXT_T("");
  // A wildcard in the directory is first resolved to real folders. "src/k*" is split into the
  // parent "src" and the target "k*", and each matching folder is then scanned with the caller's
  // pattern.
  if (kstr_IsWild(dir.c_str())) {
    LegacyHelperTemplate<T> parent = kfnp_FileNameGet(dir.c_str(), KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, &r);
    if (r) {
      r = Report(kScanFunction, 1, r, KTXT_T("Error getting directory name using kfnp_FileNameGet."));
    } else {
      TString p = parent.GetData();
      // Drops the separator that ends the parent, but keeps it after a colon, since "C:/" and "C:"
      // are different places.
      if (p.size() > 2 && (p.back() == '/' || p.back() == '\\') && p[p.size() - 2] != ':') p.pop_back();
      LegacyHelperTemplate<T> target = kfnp_FileNameGet(dir.c_str(), KFNP_BASE | KFNP_EXTENSION, -1, &r);
      if (r) {
        r = Report(kScanFunction, 2, r, KTXT_T("Error getting target file name using kfnp_FileNameGet."));
      } else {
        _kstr_StringList *found = kfio_DirectoryScanRecursive(nullptr, p.empty() ? KTXT_T(".") : p.c_str(), target,
                                                              KFIO_SCAN_DIRECTORIES, 0, &r);
        if (r) r = Report(kScanFunction, 3, r, KTXT_T("Error resolving <%s> into a list of directories."), dir.c_str());
        // The paths are copied into the vector, because the list that owns them is deleted next.
        for (int32_t i = 0; found && i < found->count; ++i) directories.push_back(found->strings[i]);
        kstr_StringListDelete(found, nullptr);
      }
    }
  } else {
    directories.push_back(dir);
  }
  // The result of ScanOne can be ignored: whenever it returns false it has set r, and that ends
  // the loop.
  for (size_t i = 0; !r && i < directories.size(); ++i) ScanOne(scan, directories[i], &r);
  if (r) GiveOrPrint(err, r);
  return list;
}

// Returns 0 or -1 and builds no report. When stat itself fails, its errno is left for the caller,
// which is where kfio_Stat takes its message from.
int kfio_StatIfPresent(const T *path, struct stat *status, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path || !status) return -1;
  return ::stat(OsTrimmed(Expand(path)).c_str(), status) == 0 ? 0 : -1;
}

// The reporting form: each failure gives -1 and a report, here with the errno text as its message.
int kfio_Stat(const T *path, struct stat *status, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  if (kfio_StatIfPresent(path, status, &r) == 0) return 0;
  if (r) Give(err, Report(KTXT_T("kfio_Stat"), 1, r, KTXT_T("kfio_StatIfPresent failed!")));
  else Give(err, Report(KTXT_T("kfio_Stat"), 2, nullptr, KTXT_T("%s"), kstr_ErrnoString()));
  return -1;
}

int kfio_LstatIfPresent(const T *, struct stat *, Kerr_ErrorReport **err) {
  Clear(err);
  errno = ENOENT;
  return -1;
}

int kfio_IsSymbolicLink(const T *, Kerr_ErrorReport **err) {
  Clear(err);
  return 0;
}

// Nothing here sets the count, so kfio_FD_ZERO must run before the first kfio_FD_SET. The result
// may be null when memory runs out.
Kfio_FdSet *kfio_NewFdSet(void) { return static_cast<Kfio_FdSet *>(kmsc_HeapMalloc(sizeof(Kfio_FdSet))); }

// Copies the whole structure. Without a source set the result is like that of kfio_NewFdSet and
// needs kfio_FD_ZERO.
Kfio_FdSet *kfio_CopyFdSet(Kfio_FdSet **set) {
  Kfio_FdSet *copy = kfio_NewFdSet();
  if (copy && set && *set) *copy = **set;
  return copy;
}

void kfio_FD_ZERO(Kfio_FdSet **set) {
  if (set && *set) (*set)->count = 0;
}

void kfio_FD_SET(intptr_t socket, Kfio_FdSet **set) {
  // A full set ignores the socket without a sign to the caller; kfio_FD_ISSET tells whether it
  // went in.
  if (!set || !*set || (*set)->count >= KFIO_FD_SETSIZE) return;
  (*set)->sockets[(*set)->count++] = socket;
}

void kfio_FD_CLR(intptr_t socket, Kfio_FdSet **set) {
  if (!set || !*set) return;
  Kfio_FdSet *s = *set;
  for (uint32_t i = 0; i < s->count; ++i) {
    if (s->sockets[i] != socket) continue;
    // Closes the gap and keeps the order. With 4 sockets and a hit at index 1, two entries move
    // down; for a hit on the last entry the length is 0.
    std::memmove(&s->sockets[i], &s->sockets[i + 1], (s->count - i - 1) * sizeof(intptr_t));
    --s->count;
    return;
  }
}

int kfio_FD_ISSET(intptr_t socket, Kfio_FdSet **set) {
  if (!set || !*set) return 0;
  for (uint32_t i = 0; i < (*set)->count; ++i)
    if ((*set)->sockets[i] == socket) return 1;
  return 0;
}

// Emulates select with poll. The first parameter is unused. On success each given set is
// overwritten with its ready sockets, so callers must refill the sets before the next call. After
// a timeout they are empty and the result is 0; on failure they are untouched and the result is
// -1.
int kfio_Select(int, Kfio_FdSet **readSet, Kfio_FdSet **writeSet, Kfio_FdSet **errorSet,
                const Kfio_TimeValue *timeout) {
  Kfio_FdSet *sets[3] = {readSet ? *readSet : nullptr, writeSet ? *writeSet : nullptr, errorSet ? *errorSet : nullptr};
  // Same order as sets; the index k ties a set to its event here and in the result loop.
  const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  std::vector<pollfd> fds;
  std::vector<std::pair<int, uint32_t>> origin;  // (set, index) of each poll entry
  for (int k = 0; k < 3; ++k)
    for (uint32_t i = 0; sets[k] && i < sets[k]->count; ++i) {
      fds.push_back(pollfd{static_cast<int>(sets[k]->sockets[i]), events[k], 0});
      origin.emplace_back(k, i);
    }
  // Without a timeout poll waits until something happens.
  int ms = -1;
  if (timeout) {
    // Rounds up to whole milliseconds: 1500 microseconds become 2, and 1 becomes 1. Rounding down
    // would turn a very short wait into none and make a waiting loop spin.
    const int64_t total = int64_t(timeout->seconds) * 1000 + (int64_t(timeout->microseconds) + 999) / 1000;
    // A negative time becomes 0, which polls without waiting; a very long one is held at the
    // largest int.
    ms = static_cast<int>(std::clamp<int64_t>(total, 0, INT32_MAX));
  }
  int rc;
  do {
    rc = ::poll(fds.data(), fds.size(), ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  // Collected apart from the caller's sets, because those are still read through origin until the
  // loop ends.
  Kfio_FdSet ready[3] = {};
  int total = 0;
  for (size_t p = 0; p < fds.size(); ++p) {
    const int k = origin[p].first;
    // A hang-up or an error counts as readable, and an error as writable too, so the caller goes
    // on to read or write and learns of it there.
    const auto hit = static_cast<short>(k == 0 ? (POLLIN | POLLHUP | POLLERR) : k == 1 ? (POLLOUT | POLLERR) : POLLPRI);
    // An invalid descriptor is reported as ready in its set, so the caller's next operation on it
    // fails visibly.
    if (fds[p].revents & (hit | POLLNVAL)) {
      ready[k].sockets[ready[k].count++] = sets[k]->sockets[origin[p].second];
      // A socket ready in two sets counts twice.
      ++total;
    }
  }
  for (int k = 0; k < 3; ++k)
    if (sets[k]) *sets[k] = ready[k];
  return total;
}

}  // extern "C"

// ---- The watcher ----

namespace kfio {
BASALT_NS_BEGIN

struct MonitorDirectory::Watch {
  TString directory;  // external form
  int inotify = -1;
  std::map<int, std::string> folders;  // watch descriptor -> folder
  // Pending marks, set by Drain and cleared by CheckForChanges. Several events of one kind leave a
  // single mark.
  bool fileNames = false;
  bool directoryNames = false;

  ~Watch() {
    // Closing the descriptor also ends all of its watches, so folders needs no clean-up of its
    // own.
    if (inotify >= 0) ::close(inotify);
  }

  // Names appearing, vanishing or moving count as changes; writing to a file does not. IN_ONLYDIR
  // and IN_DONT_FOLLOW make the call fail for files and symbolic links.
  static constexpr uint32_t kMask =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

  // Watches folder and every folder below it; false when the top cannot be
  // watched.
  bool AddTree(const std::string &folder) {
    // The watch comes before the listing, so a folder created in between shows up in the listing,
    // as an event, or in both. Adding one twice is harmless: inotify returns the same descriptor,
    // and the entry in folders just takes the current path.
    const int wd = ::inotify_add_watch(inotify, folder.c_str(), kMask);
    if (wd < 0) return false;
    folders[wd] = folder;
    DIR *d = ::opendir(folder.c_str());
    // The folder itself is watched even if its content cannot be listed, so this still counts as
    // success.
    if (!d) return true;
    // Subfolders are collected first, so that the directory is closed before the recursion and a
    // deep tree does not hold one open handle per level.
    std::vector<std::string> subs;
    while (dirent *e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string full = std::string(folder).append("/").append(n);
      struct stat st;
      // Links are not entered; for an unknown type lstat keeps to the same rule.
      if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        subs.push_back(full);
    }
    ::closedir(d);
    // The result is ignored on purpose: a subfolder that has just vanished or may not be watched
    // must not make the whole tree fail.
    for (const auto &s : subs) AddTree(s);
    return true;
  }

  // Reads every pending event without waiting; false on a read failure.
  bool Drain() {
    // The alignment is needed because the bytes are read in place as inotify_event.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(inotify, buffer, sizeof buffer);
      // EAGAIN means the queue is empty, the normal way out. After a signal the remaining events
      // stay queued for the next check.
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (n == 0) return true;
      for (ssize_t off = 0; off < n;) {
        const auto *ev = reinterpret_cast<const inotify_event *>(buffer + off);
        // Moves on before any continue can skip the rest of the loop. len counts the padded name,
        // so a 16-byte header with len 16 advances by 32.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          // The kernel has dropped events, so what changed is unknown and both kinds are marked.
          fileNames = directoryNames = true;
          continue;
        }
        if (ev->mask & IN_IGNORED) {
          // The kernel has ended this watch, for instance because the folder was deleted, and the
          // descriptor no longer stands for a folder.
          folders.erase(ev->wd);
          continue;
        }
        if (!(ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))) continue;
        if (ev->mask & IN_ISDIR) {
          directoryNames = true;
          if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
            auto it = folders.find(ev->wd);
            // The event carries only the bare name, so folders supplies the path. The whole tree
            // is added, since subfolders may have been made before this watch existed.
            if (it != folders.end() && ev->len) AddTree(it->second + "/" + ev->name);
          }
        } else {
          fileNames = true;
        }
      }
    }
  }
};

// Throws unless the top directory can be watched. m_watch is set as the last step, so a failure
// releases the half-built Watch with the local pointer.
MonitorDirectory::MonitorDirectory(const T *directory) {
  KerrException frame("kfio_dirscan.cpp", "kfio::MonitorDirectory::MonitorDirectory");
  auto watch = std::make_shared<Watch>();
  const TString expanded = Expand(directory);
  Kerr_ErrorReport *r = nullptr;
  T *external = kfnp_FileNameInternalToExternal(expanded.c_str(), &r);
  // A failed conversion is not an error here: its report is dropped and the expanded path is
  // stored instead.
  kerr_DeleteErrorReportEx(&r);
  watch->directory = external ? external : expanded;
  kmsc_HeapFree(external);
  // Non-blocking mode is what lets Drain read until the queue is empty without hanging.
  watch->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->inotify < 0 || !watch->AddTree(OsTrimmed(expanded)))
    frame.Throw(__LINE__, "kfio::MonitorDirectory::MonitorDirectory: FindFirstChangeNotification function failed.\n");
  m_watch = std::move(watch);
}

// Copies share one Watch and its pending marks, so a change reported through one copy is no longer
// reported through another.
MonitorDirectory::MonitorDirectory(const MonitorDirectory &other) = default;
MonitorDirectory &MonitorDirectory::operator=(const MonitorDirectory &other) = default;
MonitorDirectory::~MonitorDirectory() = default;

// Never waits. After a new file and a new folder, the first call returns true for the file, the
// second true for the folder, the third false.
bool MonitorDirectory::CheckForChanges() {
  KerrException frame("kfio_dirscan.cpp", "kfio::MonitorDirectory::CheckForChanges");
  if (!m_watch || m_watch->inotify < 0)
    frame.Throw(__LINE__, "kfio::MonitorDirectory::CheckForChanges: Unhandled dwWaitStatus.\n");
  if (!m_watch->Drain())
    frame.Throw(__LINE__, "kfio::MonitorDirectory::CheckForChanges: FindNextChangeNotification function failed.");
  if (m_watch->fileNames) {
    // Cleared before returning, so one change is reported once; the directory mark stays for the
    // next call.
    m_watch->fileNames = false;
    return true;
  }
  if (m_watch->directoryNames) {
    m_watch->directoryNames = false;
    return true;
  }
  return false;
}

BASALT_NS_END
}  // namespace kfio
