// Directory scans, the directory watcher's event sequence, the
// file-information cache, status calls and descriptor sets.
#include "fio_test_support.h"
#include "kfio_fs.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using basalt_test::Narrow;
using fio_test::Report;
using fio_test::T;

// Checks calls that look at the file system without changing contents, together with the socket
// sets. Scans return a string list, which Names turns into a vector and frees, so a list must not
// be used after it; a null list gives an empty vector. The watcher is polled, and a poll uses up
// what it reports, so the order of changes and polls matters. The cache tests share a holder that
// kfio_StatCacheCreate fills, and then ask for options as pairs of number and pointer.
std::vector<std::string> Names(_kstr_StringList *list) {
  std::vector<std::string> out;
  for (int32_t i = 0; list && i < list->count; ++i) out.push_back(Narrow(list->strings[i]));
  kstr_StringListDelete(list, nullptr);
  return out;
}

class Scan : public fio_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Parents come before children because mkdir makes one level at a time. sub.img is a folder
    // whose name matches the file pattern, so a scan for files must leave it out.
    for (const char *d : {"data", "data/2001", "data/2002", "data/1999", "data/2001/sub.img", "data/2001/deep"})
      ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0);
    for (const char *f : {"data/top.img", "data/2001/a.IMG", "data/2001/deep/b.img", "data/2002/c.img",
                          "data/1999/d.img", "data/2002/notes.txt"})
      WriteRaw(Path(f), "x");
  }
};

TEST_F(Scan, RecursiveScanOfFilesByPattern) {
  Report err;
  // a.IMG matches "*.img", so case is ignored. Names come in sorted order, and a folder's contents
  // stand where the folder itself would.
  EXPECT_EQ(
      Names(kfio_DirectoryScanRecursive(nullptr, TPath("data").c_str(), T("*.img").c_str(), KFIO_SCAN_FILES, 1, &err)),
      (std::vector<std::string>{Path("data/1999/d.img"), Path("data/2001/a.IMG"), Path("data/2001/deep/b.img"),
                                Path("data/2002/c.img"), Path("data/top.img")}));
  EXPECT_FALSE(err);
}

TEST_F(Scan, KindsAndDepthFirstOrder) {
  Report err;
  // A null pattern lets everything through. The folder deep comes before its own contents, and
  // those come before its sibling sub.img.
  EXPECT_EQ(Names(kfio_DirectoryScanRecursive(nullptr, TPath("data/2001").c_str(), nullptr, KFIO_SCAN_ALL, 1, &err)),
            (std::vector<std::string>{Path("data/2001/a.IMG"), Path("data/2001/deep"), Path("data/2001/deep/b.img"),
                                      Path("data/2001/sub.img")}));
  EXPECT_EQ(Names(kfio_DirectoryScanRecursive(nullptr, TPath("data").c_str(), T("*").c_str(), KFIO_SCAN_DIRECTORIES, 0,
                                              &err)),
            (std::vector<std::string>{Path("data/1999"), Path("data/2001"), Path("data/2002")}));
  EXPECT_TRUE(Names(kfio_DirectoryScanRecursive(nullptr, TPath("data").c_str(), nullptr, 7, 0, &err)).empty());
  // Appends to the list given.
  _kstr_StringList *list = kstr_StringListAppend(nullptr, T("first").c_str(), nullptr);
  // The list passed in is continued, and the returned pointer takes its place; "first" stays in
  // front.
  list = kfio_DirectoryScanRecursive(list, TPath("data/2002").c_str(), T("*.txt").c_str(), KFIO_SCAN_FILES, 0, &err);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"first", Path("data/2002/notes.txt")}));
  EXPECT_FALSE(err);
}

TEST_F(Scan, WildcardDirectoriesAreResolvedFirst) {
  Report err;
  // "2*" selects 2001 and 2002 but not 1999. The scan does not recurse, so deep/b.img is missing.
  EXPECT_EQ(Names(kfio_DirectoryScanRecursive(nullptr, TPath("data/2*").c_str(), T("*.img").c_str(), KFIO_SCAN_FILES, 0,
                                              &err)),
            (std::vector<std::string>{Path("data/2001/a.IMG"), Path("data/2002/c.img")}));
  EXPECT_FALSE(err);
}

TEST_F(Scan, WatcherReportsEachKindOnce) {
  kfio::MonitorDirectory watcher(TPath("data").c_str());
  EXPECT_FALSE(watcher.CheckForChanges());
  // Two folders below the watched one, so the watch has to cover the whole tree.
  WriteRaw(Path("data/2001/deep/new.img"), "x");
  EXPECT_TRUE(watcher.CheckForChanges());
  EXPECT_FALSE(watcher.CheckForChanges());
  WriteRaw(Path("data/another"), "x");
  ASSERT_EQ(::mkdir(Path("data/newdir").c_str(), 0755), 0);
  // A new file and a new folder are different kinds of change: one poll reports each, and the
  // third finds nothing.
  EXPECT_TRUE(watcher.CheckForChanges());
  EXPECT_TRUE(watcher.CheckForChanges());
  EXPECT_FALSE(watcher.CheckForChanges());
  // A folder made after the watch started is watched too; content changes
  // are no name changes.
  WriteRaw(Path("data/newdir/inner"), "x");
  kfio::MonitorDirectory copy = watcher;  // copies share the watch
  // The copy takes the event, so the original watcher has none left to report.
  EXPECT_TRUE(copy.CheckForChanges());
  EXPECT_FALSE(watcher.CheckForChanges());
  // Rewrites an existing file; no name appears or goes away.
  WriteRaw(Path("data/newdir/inner"), "changed");
  EXPECT_FALSE(watcher.CheckForChanges());
  ASSERT_EQ(::rename(Path("data/top.img").c_str(), Path("data/top2.img").c_str()), 0);
  EXPECT_TRUE(watcher.CheckForChanges());

  EXPECT_THROW(kfio::MonitorDirectory(TPath("missing").c_str()), KerrException);
}

class StatCache : public fio_test::ScratchDir {
 protected:
  void TearDown() override {
    // Released before the base class clears up the scratch directory, and also when a test stops
    // early.
    kfio_StatCacheFree(&holder_);
    ScratchDir::TearDown();
  }
  Kfio_StatCacheHolder holder_{nullptr};
};

TEST_F(StatCache, MissingPathAnswersExistenceAndCreatability) {
  Report err;
  kfio_StatCacheCreate(TPath("missing").c_str(), &holder_, &err);
  ASSERT_FALSE(err);
  // -1 is not a valid answer, so a value the call failed to write would show.
  int32_t exists = -1, dir = -1, creatable = -1;
  int64_t written = -1;
  // Pairs of option and pointer, closed by a 0. Without that 0 the call would read on past its
  // arguments.
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_EXISTS, &exists, KFIO_SC_IS_DIRECTORY, &dir, KFIO_SC_CREATABLE,
                    &creatable, 0);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(creatable, 1);
  // Asking for existence in the same call makes a missing file an ordinary answer: the write time
  // comes back as 0 with no report. Asked alone, as below, the same option is an error.
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_EXISTS, &exists, KFIO_SC_WRITE_TIME, &written, 0);
  EXPECT_FALSE(err) << "the absence is told by option 5";
  EXPECT_EQ(written, 0);
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_WRITE_TIME, &written, 0);
  const auto lines = err.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The outer report comes first and the cause after it.
  EXPECT_EQ(lines[0], "kfio_StatCacheGet/3: Could not get requested file information");
  EXPECT_EQ(lines[1], "kfio_StatCacheGet/1: Option 14 can not be determined for this file.");
  kfio_StatCacheGet(holder_.cache, &err, 19, &written, 0);
  EXPECT_EQ(err.Lines().at(0), "kfio_StatCacheGet/2: Unknown option 19 to kfio_StatCacheGet");
  const int64_t when = 1000;
  EXPECT_NE(kfio_StatCacheSet(holder_.cache, &err, KFIO_SC_WRITE_TIME, &when, 0), 0);
  EXPECT_EQ(err.Lines().at(0), "kfio_StatCacheSet/2: Option 14 is invalid!");
  // A missing path under a missing folder is creatable when an existing
  // ancestor is writable.
  kfio_StatCacheCreate(TPath("a/b/c").c_str(), &holder_, &err);
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_CREATABLE, &creatable, 0);
  EXPECT_EQ(creatable, 1);
}

TEST_F(StatCache, ExistingFileAndDirectory) {
  WriteRaw(Path("f"), std::string(1300, 'x'));
  ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
  Report err;
  kfio_StatCacheCreate(TPath("f").c_str(), &holder_, &err);
  Ktxt_TChar *path = nullptr;
  // Every option writes through a pointer of its own width: 16 bits for the mode and option 2, 32
  // for the sizes and flags, 64 for the wide size. A narrower variable would be overrun. zero
  // starts at 7 so that a written 0 can be seen.
  uint16_t mode = 0, zero = 7;
  int32_t size = 0, blockSize = 0, blocks = 0, isFile = 0;
  int64_t size64 = 0;
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_PATH, &path, KFIO_SC_MODE, &mode, 2, &zero, KFIO_SC_SIZE, &size,
                    KFIO_SC_BLOCK_SIZE, &blockSize, KFIO_SC_BLOCKS, &blocks, KFIO_SC_IS_FILE, &isFile, KFIO_SC_SIZE64,
                    &size64, 0);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(Narrow(path), Path("f"));
  // The path is a copy made for the caller, who has to free it.
  kmsc_HeapFree(path);
  // 0x1C0 is octal 0700, read, write and execute for the owner.
  EXPECT_EQ(mode, 0x1C0);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(size, 1300);
  EXPECT_EQ(size64, 1300);
  EXPECT_EQ(blockSize, 512);
  // 1300 / 512 is 2.54, and the part block is cut off, not rounded up.
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(isFile, 1);

  // 86400 * 365 is 31536000 seconds, one year after the epoch and far from the time the file was
  // written.
  const int64_t when = int64_t{86400} * 365;
  EXPECT_EQ(kfio_StatCacheSet(holder_.cache, &err, KFIO_SC_WRITE_TIME, &when, 0), 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, when);
  EXPECT_NE(kfio_StatCacheSet(holder_.cache, &err, KFIO_SC_SIZE, &when, 0), 0);
  EXPECT_EQ(err.Lines().at(0), "kfio_StatCacheSet/1: Unsupported option 16");

  kfio_StatCacheCreate(TPath("d").c_str(), &holder_, &err);
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_MODE, &mode, 0);
  // The directory bit 0x4000 on top of the same 0x1C0.
  EXPECT_EQ(mode, 0x41C0);
  // Root may write to a read-only file, so the checks below would not hold for it.
  if (::geteuid() != 0) {
    ::chmod(Path("f").c_str(), 0444);
    int32_t writable = -1, creatable = -1;
    kfio_StatCacheCreate(TPath("f").c_str(), &holder_, &err);
    kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_MODE, &mode, KFIO_SC_WRITABLE, &writable, KFIO_SC_CREATABLE,
                      &creatable, 0);
    // Octal 0500: the owner's write bit is gone, the read and execute bits remain.
    EXPECT_EQ(mode, 0x140);
    EXPECT_EQ(writable, 0);
    EXPECT_EQ(creatable, 0);
  }
  Kfio_StatCacheHolder none{nullptr};
  kfio_StatCacheCreate(nullptr, &none, &err);
  EXPECT_EQ(err.Lines().at(0), "kfio_StatCacheCreate/1: Null parameter passed to kfio_StatCacheCreate.");
}

// Stands in for the normal error output and keeps just the first message of a chain; a missing one
// is stored as an empty string so that the call is still counted.
void Collect(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
  static_cast<std::vector<std::string> *>(data)->push_back(chain && chain->message ? Narrow(chain->message) : "");
}

TEST_F(StatCache, SizesBeyondTwoGigabytesAreCappedInTheNarrowOption) {
  const int fd = ::open(Path("big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 5 * 2^30 is 5368709120 bytes, past the 2147483647 that 32 signed bits hold.
  const int grown = ::ftruncate(fd, int64_t(5) << 30);  // sparse: no blocks are written
  ::close(fd);
  if (grown != 0) GTEST_SKIP() << "the file system cannot hold a 5 GiB sparse file";
  Report err;
  kfio_StatCacheCreate(TPath("big").c_str(), &holder_, &err);
  std::vector<std::string> messages;
  // The notes about the size go to this function and not to the slot, so err stays empty.
  kerr_SetAltErrorFunction(&Collect, &messages);
  int32_t size = 0, blockSize = 0, blocks = 0;
  int64_t size64 = 0;
  kfio_StatCacheGet(holder_.cache, &err, KFIO_SC_SIZE, &size, KFIO_SC_SIZE64, &size64, KFIO_SC_BLOCK_SIZE, &blockSize,
                    KFIO_SC_BLOCKS, &blocks, 0);
  // Must be undone before messages goes out of scope, since the library holds a pointer to it.
  kerr_SetAltErrorFunction(nullptr, nullptr);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(size, 2147483647);
  EXPECT_EQ(size64, 5368709120);
  EXPECT_EQ(blockSize, 512);
  // 5368709120 / 512 still fits in 32 bits, so the block count is exact where the narrow size is
  // capped.
  EXPECT_EQ(blocks, 10485760);
  EXPECT_EQ(messages, (std::vector<std::string>{"File is larger than 2G.  ", "Size will be reported as 2G."}));
}

TEST_F(StatCache, StatusCalls) {
  WriteRaw(Path("f"), "abc");
  struct stat st;
  Report err;
  EXPECT_EQ(kfio_Stat(TPath("f").c_str(), &st, &err), 0);
  EXPECT_EQ(st.st_size, 3);
  // A missing file is an expected answer here: -1 and no report, where kfio_Stat reports it.
  EXPECT_EQ(kfio_StatIfPresent(TPath("missing").c_str(), &st, &err), -1);
  EXPECT_FALSE(err);
  EXPECT_NE(kfio_Stat(TPath("missing").c_str(), &st, &err), 0);
  EXPECT_TRUE(err);
  // Cleared so that the ENOENT below cannot be left over from the calls above.
  errno = 0;
  // The file exists but is no symbolic link, and that counts as not present for this call.
  EXPECT_EQ(kfio_LstatIfPresent(TPath("f").c_str(), &st, &err), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(kfio_IsSymbolicLink(TPath("f").c_str(), &err), 0);
}

TEST(KfioFdSet, SetsKeepOrderAndLimit) {
  Kfio_FdSet *set = kfio_NewFdSet();
  // 100 to 163 are 64 sockets, which fills the set.
  for (int s = 100; s < 164; ++s) kfio_FD_SET(s, &set);
  kfio_FD_SET(999, &set);  // a 65th socket is ignored
  EXPECT_EQ(set->count, 64u);
  EXPECT_FALSE(kfio_FD_ISSET(999, &set));
  kfio_FD_ZERO(&set);
  kfio_FD_SET(5, &set);
  kfio_FD_SET(6, &set);
  // Duplicates are kept, so the set holds 5, 6, 5. Clearing 5 removes just the first one and moves
  // the rest up: 6 is now in front and 5 is still found.
  kfio_FD_SET(5, &set);
  EXPECT_EQ(set->count, 3u);
  kfio_FD_CLR(5, &set);
  EXPECT_EQ(set->count, 2u);
  EXPECT_EQ(set->sockets[0], 6);
  EXPECT_TRUE(kfio_FD_ISSET(5, &set));
  // The copy has memory of its own, so both have to be freed.
  Kfio_FdSet *copy = kfio_CopyFdSet(&set);
  EXPECT_EQ(copy->count, 2u);
  kmsc_HeapFree(copy);
  kmsc_HeapFree(set);
}

TEST(KfioFdSet, SelectKeepsTheReadySockets) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Kfio_FdSet *readSet = kfio_NewFdSet();
  Kfio_FdSet *writeSet = kfio_NewFdSet();
  kfio_FD_SET(pair[0], &readSet);
  kfio_FD_SET(pair[1], &readSet);
  kfio_FD_SET(pair[1], &writeSet);
  // A zero wait makes the call a poll that returns at once.
  const Kfio_TimeValue none{0, 0};
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  // The byte written to pair[1] makes pair[0] readable, and pair[1] can take more data: two ready
  // entries. pair[1] has nothing to read and is dropped from readSet.
  EXPECT_EQ(kfio_Select(0, &readSet, &writeSet, nullptr, &none), 2);
  EXPECT_EQ(readSet->count, 1u);
  EXPECT_TRUE(kfio_FD_ISSET(pair[0], &readSet));
  EXPECT_TRUE(kfio_FD_ISSET(pair[1], &writeSet));
  // The call above rewrote the set, so it has to be filled again before the next one.
  kfio_FD_ZERO(&readSet);
  kfio_FD_SET(pair[1], &readSet);
  EXPECT_EQ(kfio_Select(0, &readSet, nullptr, nullptr, &none), 0);
  kmsc_HeapFree(readSet);
  kmsc_HeapFree(writeSet);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
