// Whole-file operations: copying and appending with progress, directory
// copies, tagged values of small text files, granting rights, the
// writability of a directory, and creating a directory with its parents.
//
// Safety on this system:
//   - a stopped or failed copy deletes the target it created, so no
//     half-written file is left looking complete;
//   - a directory copy looks at entries with lstat and copies symbolic
//     links as links, never what they point to; it refuses a target inside
//     its source and a source inside its target (replacing the target would
//     delete the source);
//   - granted rights go to the owner and the group (within the umask),
//     never to every user.
#include "kfio_fs_internal.h"

#include "KerrException.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace {

// The chunk size also sets how often progress is asked. A 10000-byte file goes over as 4096, 4096
// and 1808 bytes, with progress asked at 0, 40 and 81 percent.
constexpr int32_t kChunk = 4096;

// Copies size bytes from in to out in chunks, asking progress before each;
// 0, 1 when progress stops it, -1 with the report in *r.
int CopyChunks(const T *fn, _kfio_FdRec *in, _kfio_FdRec *out, int64_t size, void *data, Kfio_ProgressFunction progress,
               Kerr_ErrorReport **r) {
  std::vector<char> chunk(kChunk);
  int64_t done = 0;
  while (done < size) {
    // The loop runs only for a size above 0, so the division is defined; an empty file skips it
    // altogether.
    const int64_t percent = done * 100 / size;  // whole percents
    if (progress && progress(data, static_cast<double>(percent))) return 1;
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, size - done));
    // kfio_ReadSeq reports a short read as an error, so a source that shrinks during the copy ends
    // it here. Bytes added after the size was taken are not copied.
    if (kfio_ReadSeq(in, chunk.data(), n, r) != n) {
      *r = Report(fn, 5, *r, KTXT_T("ReadSeq fail."));
      return -1;
    }
    // A full count can mean that the bytes are still in the handle's buffer; a later write or
    // kfio_Close sends them to the file.
    if (kfio_FileWriteSequential(out, chunk.data(), n, 0, r) != n) {
      *r = Report(fn, 6, *r, KTXT_T("WriteSeq fail."));
      return -1;
    }
    done += n;
  }
  return 0;
}

// Gives target the write time of source; 0, or -1 with the report in *r.
int CopyWriteTime(const T *fn, const T *source, const T *target, Kerr_ErrorReport **r) {
  Kfio_StatCacheHolder from{nullptr}, to{nullptr};
  int result = 0;
  kfio_StatCacheCreate(source, &from, r);
  // The second cache is created only when the first left no report, so one report at most is
  // pending and *r is not overwritten.
  if (!*r) kfio_StatCacheCreate(target, &to, r);
  if (*r) {
    *r = Report(fn, 8, *r, KTXT_T("kfio_StatCacheCreate failed"));
    result = -1;
  } else {
    int64_t modified = 0;
    kfio_StatCacheGet(from.cache, r, KFIO_SC_WRITE_TIME, &modified, 0);
    if (*r) {
      *r = Report(fn, 9, *r, KTXT_T("kfio_StatCacheGet failed"));
      result = -1;
    } else if (kfio_StatCacheSet(to.cache, r, KFIO_SC_WRITE_TIME, &modified, 0) != 0) {
      *r = Report(fn, 10, *r, KTXT_T("kfio_StatCacheSet failed"));
      result = -1;
    }
  }
  kfio_StatCacheFree(&from);
  kfio_StatCacheFree(&to);
  return result;
}

// Copy or append; append keeps what was written before a stop.
int CopyOrAppend(const T *source, const T *target, void *data, Kfio_ProgressFunction progress, bool append,
                 Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = append ? KTXT_T("kfio_FileAppend") : KTXT_T("kfio_FileCopy");
  // The one pending report of the whole operation: each failing step wraps it as the cause of its
  // own report, and the last lines hand it to the caller. A stop by progress leaves it NULL.
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *in = kfio_Open(source, KTXT_T("rb"), &r);
  if (!in) {
    Give(err, Report(fn, 1, r, KTXT_T("Cannot open %s"), source ? source : KTXT_T("(null)")));
    return -1;
  }
  const TString targetText = target ? TString(target) : TString(KTXT_T("(null)"));
  const TString expandedTarget = Expand(target);
  int result = 0;
  bool created = false;
  _kfio_FdRec *out = nullptr;
  // The size is taken once, after the source is known to open, and fixes how many bytes CopyChunks
  // moves and what the percentages refer to.
  const int64_t size = kfio_LongPathFileSize(Expand(source).c_str());
  // A block that runs once: each break goes to the shared cleanup below, with result and r already
  // set.
  do {
    if (size < 0) {
      r = Report(fn, 2, nullptr, KTXT_T("Cannot create %s"), targetText.c_str());
      result = -1;
      break;
    }
    out = kfio_Open(target, append ? KTXT_T("a+b") : KTXT_T("w+b"), &r);
    if (!out) {
      r = Report(fn, 3, r, KTXT_T("Cannot create %s"), targetText.c_str());
      result = -1;
      break;
    }
    // Set only after the open succeeded, so a target that could not be opened is not deleted by
    // the cleanup. A target that was there before the call counts as created too.
    created = true;
    if (append && kfio_fseeko(out, 0, SEEK_END) != 0) {
      r = Report(fn, 4, nullptr, KTXT_T("Cannot go to the end of %s"), targetText.c_str());
      result = -1;
      break;
    }
    // Asked before any byte moves. For an empty source CopyChunks makes no call, so progress sees
    // just 0 and 100.
    if (progress && progress(data, 0.0)) {
      result = 1;
      break;
    }
    result = CopyChunks(fn, in, out, size, data, progress, &r);
    if (result) break;
    const int closed = kfio_Close(out, &r);
    // kfio_Close frees the record even when it fails, so the handle must be forgotten here or the
    // cleanup would close it a second time.
    out = nullptr;
    if (closed != 0) {
      Kerr_ErrorReport *copy = r ? kerr_ErrorReportDuplicate(r) : nullptr;
      PrintAndFree(ReportSeverity(fn, 7, 0, copy, KTXT_T("kfio_Close fail for target")), copy);
      kerr_DeleteErrorReportEx(&r);
    }
    if (append) {
      if (progress && progress(data, 100.0)) result = 1;
      break;
    }
    // This has to follow the close: kfio_Close writes out what is still buffered, and that write
    // would set the target's write time to the present again.
    result = CopyWriteTime(fn, source, target, &r);
    if (result) break;
    // A nonzero answer at 100 percent still counts as a stop: the finished target is deleted below
    // and 1 is returned. An append stopped at that point keeps its data.
    if (progress && progress(data, 100.0)) result = 1;
  } while (false);

  // A separate report keeps r intact. The source was only read, so trouble closing it is printed
  // and does not change the result.
  Kerr_ErrorReport *closeReport = nullptr;
  if (kfio_Close(in, &closeReport) != 0)
    PrintAndFree(ReportSeverity(fn, 11, 0, closeReport, KTXT_T("kfio_Close fail for source")), closeReport);
  else kerr_DeleteErrorReportEx(&closeReport);
  // The target is still open here only after a stop or a failure, which result already tells, so a
  // report from this close is dropped. Closing comes before the delete.
  if (out) {
    kfio_Close(out, &closeReport);
    kerr_DeleteErrorReportEx(&closeReport);
  }
  if (!append && created && result != 0) kfio_LongPathDeleteFile(expandedTarget.c_str());
  if (r) Give(err, r);
  return result;
}

// The canonical form of an existing path, or of its parent joined with its
// last element; "" when neither exists.
std::string Canonical(const std::string &path) {
  // realpath resolves links and ".." so that Inside can compare real locations as plain text. If
  // /data links to /mnt/d and "new" does not exist, "/data/new" gives "/mnt/d/new". Only the last
  // element may be missing.
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer)) return buffer;
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (!::realpath(parent.c_str(), buffer)) return std::string();
  std::string out = buffer;
  // A parent of "/" already ends in a slash; a second one would spoil the text comparison.
  if (out != "/") out += '/';
  return out + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// Both paths must be canonical, and equal paths count as inside. The slash test keeps siblings
// apart: "/a/bc" starts with "/a/b", but the character after it is 'c'. Root is a case of its own
// because its slash is part of the prefix.
bool Inside(const std::string &inner, const std::string &outer) {
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            (outer == "/" || inner[outer.size()] == '/'));
}

// The umask, read without changing it (umask(2) would race other threads).
mode_t ProcessUmask() {
  // The kernel prints the mask in octal, so "Umask: 0022" is parsed in base 8 to 022.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  // Without that line a common mask is assumed, which withholds group write.
  return 022;
}

TString SystemText(int error) { return FromOs(std::strerror(error)); }

// The recursive step; -1 with *message on failure, 1 when stopped.
int CopyTree(const TString &source, const TString &target, void *data, Kfio_ProgressFunction progress,
             Kfio_PerFileFunction perFile, TString *message) {
  // The target is replaced, not merged, and it is removed before the source is read. The caller
  // must therefore have ruled out any overlap of the two trees, as kfio_DirectoryCopy does with
  // Inside.
  const std::string src = OsTrimmed(source), dst = OsTrimmed(target);
  const int existing = LinkKind(dst);
  if (existing == KFIO_PATH_DIRECTORY) {
    Kerr_ErrorReport *r = nullptr;
    kfio_DirectoryRemoveRecursive(FromOs(dst).c_str(), &r);
    if (r) {
      *message = TString(KTXT_T(" Failed when trying to delete the destination directory: ")) + FromOs(dst) +
                 KTXT_T(" With Message: ") + (r->message ? r->message : KTXT_T(""));
      kerr_DeleteErrorReportEx(&r);
      return -1;
    }
  } else if (existing != KFIO_PATH_MISSING && ::unlink(dst.c_str()) != 0) {
    *message = TString(KTXT_T(" Failed when trying to delete the destination directory: ")) + FromOs(dst) +
               KTXT_T(" With Message: ") + SystemText(errno);
    return -1;
  }
  int error = 0;
  // Any mkdir error is retried, with waits of 1, 2, 4 and so on up to 128 ms after the failures,
  // 255 ms in all. The parent of the target must already exist.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::mkdir(dst.c_str(), 0775) == 0) {
      error = 0;
      break;
    }
    // Saved at once, because the sleep may change errno before the message is built.
    error = errno;
    kfio_impl::Sys().sleepMilliseconds(1 << attempt);
  }
  if (error) {
    *message = TString(KTXT_T(" Failed when trying to create the destination directory: ")) + FromOs(dst) +
               KTXT_T(" With Message: ") + SystemText(error);
    return -1;
  }
  DIR *d = ::opendir(src.c_str());
  if (!d) return 0;
  // The names are collected and the directory closed before any entry is handled, so the recursion
  // holds no directory open, however deep the tree is.
  std::vector<std::string> names;
  while (dirent *e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  // readdir gives no particular order; sorting makes the order of copies and callbacks repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    if (name == "." || name == "..") continue;
    const std::string from = std::string(src).append("/").append(name), to = std::string(dst).append("/").append(name);
    const int kind = LinkKind(from);
    if (kind == KFIO_PATH_DIRECTORY) {
      // Skipped at every level and in any letter case, but only as a directory: a file of this
      // name is copied.
      if (::strcasecmp(name.c_str(), "RECYCLED") == 0) continue;
      const int rc = CopyTree(FromOs(from), FromOs(to), data, progress, perFile, message);
      // Both a failure and a stop travel up unchanged. Entries copied before that stay in the
      // target.
      if (rc != 0) return rc;
    } else if (kind == 3) {
      std::vector<char> link(PATH_MAX + 1);
      // readlink does not terminate the text, so the string is built from n. The link text is
      // copied as it stands, which means a relative link is resolved from its new place.
      const ssize_t n = ::readlink(from.c_str(), link.data(), PATH_MAX);
      if (n < 0 || ::symlink(std::string(link.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0) {
        *message = TString(KTXT_T(" Failed when trying to copy sourece file : ")) + FromOs(from) +
                   KTXT_T(" To target: ") + SystemText(errno);
        return -1;
      }
    } else if (kind == KFIO_PATH_FILE) {
      const TString fromText = FromOs(from);
      // perFile is called only when data is set. progress is still handed to kfio_FileCopy, which
      // calls it with NULL data as well.
      if (data) {
        if (perFile && perFile(data, fromText.c_str())) return 1;
        if (progress && progress(data, 0.0)) return 1;
      }
      Kerr_ErrorReport *r = nullptr;
      const int rc = kfio_FileCopy(fromText.c_str(), FromOs(to).c_str(), data, progress, &r);
      if (r) {
        // The caller takes one plain text, so the messages of the report and its causes are joined
        // by line feeds, outermost first.
        TString chain;
        for (const Kerr_ErrorReport *p = r; p; p = p->cause) {
          if (!chain.empty()) chain += KTXT_T("\n");
          chain += p->message ? p->message : KTXT_T("");
        }
        kerr_DeleteErrorReportEx(&r);
        *message = TString(KTXT_T(" Failed when trying to copy sourece file : "))
                       .append(fromText)
                       .append(KTXT_T(" To target: "))
                       .append(chain);
        return -1;
      }
      if (rc == 1) return 1;  // the file's own stop ends the whole copy
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// Returns 0, 1 when progress stopped the copy, or -1 with a report. On success the target also
// carries the source's write time.
int kfio_FileCopy(const T *source, const T *target, void *data, Kfio_ProgressFunction progress,
                  Kerr_ErrorReport **err) {
  return CopyOrAppend(source, target, data, progress, false, err);
}

// Same results as kfio_FileCopy, but the target keeps its own write time and is not deleted on a
// stop or failure. Percentages refer to the source alone.
int kfio_FileAppend(const T *source, const T *target, void *data, Kfio_ProgressFunction progress,
                    Kerr_ErrorReport **err) {
  return CopyOrAppend(source, target, data, progress, true, err);
}

// A stream version without progress or reports: each failure is thrown to the handler below, which
// prints it to standard error and returns 1, not -1.
int kfio64_FileAppend(const T *source, const T *target) {
  try {
    std::ifstream in(ToOs(Expand(source)), std::ios::binary);
    if (!in) throw std::runtime_error("Error open the input file");
    std::ofstream out(ToOs(Expand(target)), std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("Error open the output file");
    // Inserting an empty stream buffer sets the fail bit of out, so without the peek an empty
    // source would be taken for a write error.
    if (in.peek() != std::char_traits<char>::eof()) out << in.rdbuf();
    // Closing before the test makes a failed final flush count as a write error.
    out.close();
    if (!out) throw std::runtime_error("Error writing the output file");
    return 0;
  } catch (const std::exception &e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

int kfio_DirectoryCopy(const T *source, const T *target, void *data, Kfio_ProgressFunction progress,
                       Kfio_PerFileFunction perFile, Kerr_ErrorReport **err, ...) {
  Clear(err);
  const T *fn = KTXT_T("kfio_DirectoryCopy");
  auto warn = [&](Kerr_ErrorReport *r) { GiveOrPrint(err, r); };
  if (!source || !target) {
    warn(ReportSeverity(fn, 1, 1, nullptr, KTXT_T("NULL parameters passed to kfio_DirectoryCopy")));
    return -1;
  }
  va_list args;
  va_start(args, err);
  // The list must end with 0, or va_arg reads past the arguments. No option is known here, so each
  // one gives a warning and the copy goes on.
  for (int option = va_arg(args, int); option != 0; option = va_arg(args, int))
    warn(ReportSeverity(fn, 2, 1, nullptr, KTXT_T("Unrecognized option %d to kfio_DirectoryCopy"), option));
  va_end(args);
  const TString from = Expand(source), to = Expand(target);
  TString message;
  // The canonical forms serve only the checks; CopyTree works on the expanded paths.
  const std::string src = Canonical(OsTrimmed(from)), dst = Canonical(OsTrimmed(to));
  int rc;
  if (src.empty() || LinkKind(OsTrimmed(from)) != KFIO_PATH_DIRECTORY) {
    message = TString(KTXT_T(" Source is not a directory: ")) + from;
    // dst is empty when neither the target nor its parent exists, since CopyTree creates just the
    // last element.
    rc = -1;
  } else if (dst.empty() || Inside(dst, src) || Inside(src, dst)) {
    message = TString(KTXT_T(" Target lies inside the source or holds it: ")) + to;
    rc = -1;
  } else {
    rc = CopyTree(from, to, data, progress, perFile, &message);
  }
  // A stop returns 1 without a report.
  if (rc == -1) Give(err, Report(fn, 3, nullptr, KTXT_T("kfio_DirectoryCopy failed: %s"), message.c_str()));
  return rc;
}

// Scans "tag: value" entries ended by a line end or ';', and the first match wins. In "host :
// db1;port:80" followed by a line feed, the tag "port" gives "80". A file that cannot be opened
// gives a copy of the default and no report.
T *kfio_GetTaggedData(const T *file, const T *tag, const T *defaultValue, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *fd = kfio_Open(file, KTXT_T("r"), &r);
  kerr_DeleteErrorReportEx(&r);
  if (!fd) return kstr_Duplicate(defaultValue);
  auto next = [&] { return kfio_Fgetc(fd, nullptr); };
  auto isSpace = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  T *answer = nullptr;
  int c = next();
  while (c != -1 && !answer) {
    while (c != -1 && isSpace(c)) c = next();
    if (c == -1) break;
    std::string name;
    // Characters past 256 are read but not stored. A name ends at white space and the rest up to
    // ':' is ignored, even across lines: "title", then "host: x" on the next line, is the tag
    // "title" with the value "x".
    while (c != -1 && c != ':' && !isSpace(c)) {
      if (name.size() < 256) name.push_back(static_cast<char>(c));
      c = next();
    }
    while (c != -1 && c != ':') c = next();  // a tag ended by white space: skip to ':'
    if (c == -1) break;
    c = next();
    while (c != -1 && (c == ' ' || c == '\t')) c = next();
    std::string value;
    while (c != -1 && c != '\n' && c != '\r' && c != ';') {
      if (value.size() < 256) value.push_back(static_cast<char>(c));
      c = next();
    }
    if (c == -1) break;  // a value running into the end is not compared
    // With a NULL tag nothing matches, so the file is read to its end and the default is returned.
    if (tag && kstr_Eqic(FromOs(name).c_str(), tag)) answer = Dup(FromOs(value));
    c = next();
  }
  kfio_Close(fd, nullptr);
  return answer ? answer : kstr_Duplicate(defaultValue);
}

void kfio_AddAllUserPermissions(const T *file, int rights, Kerr_ErrorReport **err) {
  Clear(err);
  // The frame collects the error: Throw leaves the block for the boundary catch, and the report is
  // released to err afterwards.
  KerrException frame("kfio_copy.cpp", "kfio_AddAllUserPermissions");
  try {
    const std::string os = OsTrimmed(Expand(file));
    struct stat st;
    if (!file || ::stat(os.c_str(), &st) != 0) frame.Throw(__LINE__, "Error getting security information");
    mode_t want = 0;
    if (rights & (KFIO_RIGHTS_READ | KFIO_RIGHTS_ALL)) want |= S_IRUSR | S_IRGRP;
    if (rights & (KFIO_RIGHTS_WRITE | KFIO_RIGHTS_ALL)) want |= S_IWUSR | S_IWGRP;
    if (rights & (KFIO_RIGHTS_EXECUTE | KFIO_RIGHTS_ALL)) want |= S_IXUSR | S_IXGRP;
    // Execute alone thus adds owner write as well: with umask 022, mode 0444 becomes 0754.
    if (rights & (KFIO_RIGHTS_WRITE | KFIO_RIGHTS_EXECUTE | KFIO_RIGHTS_ALL)) want |= S_IWUSR;  // no longer read-only
    // The group gets only what the umask lets it have.
    const mode_t mask = ProcessUmask();
    // Only the group bits of the umask count; the owner gets what was asked. With umask 027 a
    // wanted 0660 becomes 0640.
    want &= ~(mask & static_cast<mode_t>(S_IRWXG));
    const mode_t current = st.st_mode & 07777;
    // Rights are only added, never taken away. When all are present chmod is not called, so a file
    // owned by someone else is then no error.
    if ((current & want) != want) {
      if (::chmod(os.c_str(), current | want) != 0) {
        const std::string text = std::string("Error setting named security (") + std::to_string(errno) + ")";
        frame.Throw(__LINE__, text.c_str());
      }
    }
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!!frame) Give(err, frame.Release());
}

int kfio_DirectoryIsWritable(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_DirectoryIsWritable");
  Kerr_ErrorReport *r = nullptr;
  LegacyHelperTemplate<T> dir = kfnp_FileNameGet(name, KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, &r);
  if (r) {
    Give(err, Report(fn, 1, r, KTXT_T("kfnp_FileNameGet failed")));
    return 0;
  }
  // A bare file name has no directory part and stands for the current directory.
  const T *path = *dir.GetData() ? dir.GetData() : KTXT_T("./");
  Kfio_StatCacheHolder holder{nullptr};
  kfio_StatCacheCreate(path, &holder, &r);
  if (r) {
    Give(err, Report(fn, 2, r, KTXT_T("kfio_StatCacheCreate failed")));
    return 0;
  }
  int32_t writable = 0, exists = 0;
  kfio_StatCacheGet(holder.cache, &r, KFIO_SC_EXISTS, &exists, KFIO_SC_WRITABLE, &writable, 0);
  kfio_StatCacheFree(&holder);
  if (r) {
    Give(err, Report(fn, 3, r, KTXT_T("kfio_StatCacheGet failed")));
    return 0;
  }
  // 0 means missing, not writable or failed; only a report in err marks the failure.
  return exists && writable ? 1 : 0;
}

void kfio_MaybeMakeDir(const T *directory, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_MaybeMakeDir");
  if (!directory) {
    Give(err, Report(fn, 1, nullptr, KTXT_T("kstr_PathExpand failed")));
    return;
  }
  TString name = Expand(directory);
  std::vector<TString> missing;  // deepest first
  Kerr_ErrorReport *r = nullptr;
  // Climbs until something exists. For "/a/b/c" with only "/a" present, missing becomes "/a/b/c",
  // "/a/b". Trailing slashes go first, so that asking for the directory part really moves up a
  // level.
  for (;;) {
    while (name.size() > 1 && name.back() == '/' && !(name.size() == 3 && name[1] == ':')) name.pop_back();
    if (name.empty()) break;
    const int kind = kfio_FileNameExistAsFileOrDir(name.c_str(), &r);
    if (r) {
      Give(err, Report(fn, 3, r, KTXT_T("kfio_FileNameExistAsFileOrDir failed")));
      return;
    }
    // Anything that exists ends the climb, a plain file too; creating a directory below that file
    // then fails and is reported.
    if (kind != KFIO_PATH_MISSING) break;
    missing.push_back(name);
    T *parent = kfnp_FileNameGet(name.c_str(), KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, &r);
    if (r) {
      Give(err, Report(fn, 2, r, KTXT_T("kfnp_FileNameGet fail")));
      return;
    }
    const TString next = parent ? TString(parent) : TString();
    kmsc_HeapFree(parent);
    // A name without a parent, or one that is its own parent, ends the climb; otherwise the loop
    // would not finish.
    if (next.empty() || next == name) break;
    name = next;
  }
  // Runs from the last entry to the first, so each parent is created before its child.
  for (size_t k = missing.size(); k-- > 0;) {
    const int32_t rc = kfio_MakeDir(missing[k].c_str(), 511, &r);
    // Another process may have created the directory since the climb looked, so finding it there
    // is as good as making it.
    if (rc == 0 || rc == KFIO_ERROR_ALREADY_EXISTS) {
      kerr_DeleteErrorReportEx(&r);
      continue;
    }
    Give(err, Report(fn, 4, r, KTXT_T("kfio_MakeDir fail")));
    // When the topmost directory itself failed, nothing was made and there is nothing to undo.
    if (k + 1 < missing.size()) {
      // Undo: the topmost directory this call made, with what is in it.
      Kerr_ErrorReport *undo = nullptr;
      kfio_DirectoryRemoveRecursive(missing.back().c_str(), &undo);
      PrintAndFree(undo);
    }
    return;
  }
}

}  // extern "C"
