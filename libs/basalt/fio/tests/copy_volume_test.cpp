// Copying and appending with progress and stops, directory copies, tagged
// data, rights, directory creation with roll-back, disk-space records,
// volume queries, the current directory and sizes by handle.
#include "fio_test_support.h"
#include "kfio_fs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using basalt_test::Narrow;
using fio_test::Handle;
using fio_test::Report;
using fio_test::T;

// Runs the whole-file and volume calls against real files in a scratch directory and checks
// results, reports and what is left on disk. Copies and appends pass their percentages to Record,
// which stores them in a Progress and can ask for a stop at a chosen call; the tests then look at
// which target files survive. The remaining tests cover tagged text, permissions, directory
// creation, disk-space records and the current directory. Strings the library returns are the
// caller's to free, so they go through Take, which copies and then releases them and turns null
// into "(null)".
std::string Take(Ktxt_TChar *s) {
  std::string out = s ? Narrow(s) : std::string("(null)");
  kmsc_HeapFree(s);
  return out;
}

// Needs to outlive the call it is passed to, since Record writes through the pointer.
struct Progress {
  std::vector<double> calls;
  int stopAt = 0;  // the call (from 1) that answers "stop"; 0 never
};
// The percentage is stored before the stop is decided, so the stopping call is in the list too.
// With stopAt 3 the answers are 0, 0, 1.
int Record(void *data, double percent) {
  auto *p = static_cast<Progress *>(data);
  p->calls.push_back(percent);
  return p->stopAt && static_cast<int>(p->calls.size()) == p->stopAt ? 1 : 0;
}

class Copy : public fio_test::ScratchDir {
 protected:
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  bool Exists(const std::string &name) {
    struct stat st;
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
  // Returns void so that ASSERT can be used; a failure leaves this helper, not the calling test.
  void MakeDir(const std::string &name) { ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0) << name; }
};

TEST_F(Copy, CopiesInChunksWithProgressAndTheWriteTime) {
  const std::string data = fio_test::Pattern(10000);
  WriteRaw(Path("src"), data);
  // Access and write time differ, so the check for 5000 shows that the write time was carried
  // over.
  const timespec times[2] = {{1000, 0}, {5000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("src").c_str(), times, 0), 0);
  Progress progress;
  Report err;
  EXPECT_EQ(kfio_FileCopy(TPath("src").c_str(), TPath("dst").c_str(), &progress, &Record, &err), 0);
  EXPECT_FALSE(err) << err.Text();
  // The figures fit chunks of 4096 bytes with the fraction cut off: 4096 of 10000 is 40.96 and
  // gives 40, 8192 is 81.92 and gives 81. One call at 0 opens the copy, another comes with the
  // first chunk, and 100 closes it.
  EXPECT_EQ(progress.calls, (std::vector<double>{0, 0, 40, 81, 100}));
  EXPECT_EQ(ReadRaw(Path("dst")), data);
  struct stat st;
  ASSERT_EQ(::stat(Path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 5000);

  WriteRaw(Path("empty"), "");
  Progress empty;
  EXPECT_EQ(kfio_FileCopy(TPath("empty").c_str(), TPath("empty2").c_str(), &empty, &Record, &err), 0);
  // With no data there are no chunk calls, just the opening and the closing one.
  EXPECT_EQ(empty.calls, (std::vector<double>{0, 100}));
  EXPECT_EQ(ReadRaw(Path("empty2")), "");
}

TEST_F(Copy, AStopOrAFailureLeavesNoTarget) {
  WriteRaw(Path("src"), fio_test::Pattern(10000));
  Progress stop;
  // The third call is the one at 40 percent, with part of the target already written.
  stop.stopAt = 3;
  Report err;
  EXPECT_EQ(kfio_FileCopy(TPath("src").c_str(), TPath("dst").c_str(), &stop, &Record, &err), 1);
  EXPECT_FALSE(Exists("dst"));
  Progress last;
  // All the data has been copied by then, yet a stop at 100 percent still removes the target and
  // returns 1.
  last.stopAt = 5;  // the final call
  EXPECT_EQ(kfio_FileCopy(TPath("src").c_str(), TPath("dst").c_str(), &last, &Record, &err), 1);
  EXPECT_FALSE(Exists("dst"));
  // A failure is -1, apart from the 1 of a stop. The number in the report tells a source that will
  // not open (1) from a target that cannot be made (3).
  EXPECT_EQ(kfio_FileCopy(TPath("missing").c_str(), TPath("dst").c_str(), nullptr, nullptr, &err), -1);
  EXPECT_EQ(err.Lines().at(0), "kfio_FileCopy/1: Cannot open " + Path("missing"));
  EXPECT_EQ(kfio_FileCopy(TPath("src").c_str(), TPath("nodir/dst").c_str(), nullptr, nullptr, &err), -1);
  EXPECT_EQ(err.Lines().at(0), "kfio_FileCopy/3: Cannot create " + Path("nodir/dst"));
}

TEST_F(Copy, AppendsAndKeepsWhatWasAppendedBeforeAStop) {
  WriteRaw(Path("a"), "head-");
  WriteRaw(Path("b"), "tail");
  Report err;
  EXPECT_EQ(kfio_FileAppend(TPath("b").c_str(), TPath("a").c_str(), nullptr, nullptr, &err), 0);
  EXPECT_EQ(ReadRaw(Path("a")), "head-tail");
  Progress stop;
  // Four bytes make a single chunk, so the calls are the opening, the chunk and the final one.
  // Unlike a copy, a stopped append leaves the added bytes: the file grows from "head-tail" to
  // "head-tailtail" although the result is 1.
  stop.stopAt = 3;  // after the only chunk, at the final call
  EXPECT_EQ(kfio_FileAppend(TPath("b").c_str(), TPath("a").c_str(), &stop, &Record, &err), 1);
  EXPECT_EQ(ReadRaw(Path("a")), "head-tailtail");
  EXPECT_EQ(kfio64_FileAppend(TPath("b").c_str(), TPath("a").c_str()), 0);
  EXPECT_EQ(ReadRaw(Path("a")), "head-tailtailtail");
  // This form takes no report slot and answers 1 on failure, not -1.
  EXPECT_EQ(kfio64_FileAppend(TPath("missing").c_str(), TPath("a").c_str()), 1);
}

// A global because CountFiles ignores its data pointer; a test has to reset it before counting.
int g_files = 0;
int CountFiles(void *, const Ktxt_TChar *) {
  ++g_files;
  return 0;
}

TEST_F(Copy, DirectoryCopyReplacesTheTargetAndCopiesLinksAsLinks) {
  for (const char *d : {"src", "src/sub", "src/RECYCLED", "dst", "outside"}) MakeDir(d);
  WriteRaw(Path("src/a"), "A");
  WriteRaw(Path("src/sub/b"), "B");
  WriteRaw(Path("src/RECYCLED/junk"), "J");
  // Present beforehand, so its absence afterwards shows that the target is replaced, not merged
  // into.
  WriteRaw(Path("dst/old"), "old");
  WriteRaw(Path("outside/secret"), "S");
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("src/link").c_str()), 0);
  g_files = 0;
  Progress progress;
  Report err;
  // The options form a list that ends with 0; 5 is not a known one and is skipped with a report of
  // severity 1.
  EXPECT_EQ(kfio_DirectoryCopy(TPath("src").c_str(), TPath("dst").c_str(), &progress, &Record, &CountFiles, &err, 5, 0),
            0);
  ASSERT_TRUE(err);  // the unknown option is reported, the copy goes on
  EXPECT_EQ(err.Lines()[0], "kfio_DirectoryCopy/2: Unrecognized option 5 to kfio_DirectoryCopy");
  EXPECT_EQ(err.head->severity, 1);
  EXPECT_EQ(ReadRaw(Path("dst/a")), "A");
  EXPECT_EQ(ReadRaw(Path("dst/sub/b")), "B");
  EXPECT_FALSE(Exists("dst/old"));
  EXPECT_FALSE(Exists("dst/RECYCLED"));
  // readlink adds no terminator; the zeroed array and the size less one make sure there is one.
  char target[512] = {};
  ASSERT_GT(::readlink(Path("dst/link").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), Path("outside"));
  // Just a and sub/b are counted: the link is not followed into outside, and RECYCLED is left out.
  EXPECT_EQ(g_files, 2);

  // A target inside the source would have the copy feed on its own output, so it is refused before
  // anything is made.
  EXPECT_EQ(
      kfio_DirectoryCopy(TPath("src").c_str(), TPath("src/sub/inner").c_str(), nullptr, nullptr, nullptr, &err, 0), -1);
  EXPECT_FALSE(Exists("src/sub/inner"));
  // The reverse nesting is just as dangerous: replacing the target would delete the source within
  // it.
  EXPECT_EQ(kfio_DirectoryCopy(TPath("src/sub").c_str(), TPath("src").c_str(), nullptr, nullptr, nullptr, &err, 0), -1);
  EXPECT_EQ(ReadRaw(Path("src/a")), "A") << "the source inside the target survives";
  EXPECT_EQ(kfio_DirectoryCopy(nullptr, TPath("x").c_str(), nullptr, nullptr, nullptr, &err, 0), -1);
  EXPECT_EQ(err.Lines().at(0), "kfio_DirectoryCopy/1: NULL parameters passed to kfio_DirectoryCopy");

  Progress stop;
  stop.stopAt = 1;
  EXPECT_EQ(kfio_DirectoryCopy(TPath("src").c_str(), TPath("dst2").c_str(), &stop, &Record, nullptr, &err, 0), 1);
}

TEST_F(Copy, TaggedData) {
  // An entry ends at a newline or a semicolon, blanks around the colon do not count, and the case
  // of the tag is ignored.
  WriteRaw(Path("v"), "Name: tool\nVersion: 2.1\nother : x; Build:7\n");
  // Without an ending mark the value is not accepted, so the default comes back, as it does for an
  // unknown tag or a missing file. None of these is an error.
  WriteRaw(Path("open"), "Version: 3.0");
  const std::tuple<std::string, const char *, const char *> cases[] = {
      {"v", "version", "2.1"}, {"v", "other", "x"},        {"v", "build", "7"},
      {"v", "none", "def"},    {"open", "Version", "def"}, {"missing", "Version", "def"}};
  for (const auto &[file, tag, expected] : cases) {
    SCOPED_TRACE(file + " " + tag);
    Report err;
    EXPECT_EQ(Take(kfio_GetTaggedData(TPath(file).c_str(), T(tag).c_str(), T("def").c_str(), &err)), expected);
    EXPECT_FALSE(err);
  }
}

TEST_F(Copy, RightsGoToOwnerAndGroupOnly) {
  WriteRaw(Path("f"), "x");
  // Starts with read for the owner alone, so that any bit gained by other users would show in the
  // 0007 mask.
  ASSERT_EQ(::chmod(Path("f").c_str(), 0400), 0);
  Report err;
  kfio_AddAllUserPermissions(TPath("f").c_str(), KFIO_RIGHTS_READ, &err);
  EXPECT_FALSE(err);
  struct stat st;
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);
  EXPECT_NE(st.st_mode & S_IRUSR, 0u);
  kfio_AddAllUserPermissions(TPath("f").c_str(), KFIO_RIGHTS_ALL, &err);
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  EXPECT_EQ(st.st_mode & 0007, 0u) << "never rights for every user";
  kfio_AddAllUserPermissions(TPath("missing").c_str(), KFIO_RIGHTS_READ, &err);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("Error getting security information"), std::string::npos);
}

TEST_F(Copy, MakesParentsAndRollsBackOnFailure) {
  MakeDir("a");
  Report err;
  kfio_MaybeMakeDir(TPath("a/b/c").c_str(), &err);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(Exists("a/b/c"));
  // A last component the file system cannot take: b2 is removed again.
  kfio_MaybeMakeDir(T(Path("a/b2/") + std::string(300, 'c')).c_str(), &err);
  ASSERT_TRUE(err);
  // The 300-character name is too long for common file systems, which stop at 255, so the failure
  // comes after b2 has been made.
  EXPECT_EQ(err.Lines()[0], "kfio_MaybeMakeDir/4: kfio_MakeDir fail");
  EXPECT_FALSE(Exists("a/b2"));
  // The path names a file that need not exist; the directory it would go into is what gets tested.
  EXPECT_EQ(kfio_DirectoryIsWritable(T(Path("a/b/c") + "/file.txt").c_str(), &err), 1);
  EXPECT_EQ(kfio_DirectoryIsWritable(T(Path("nodir") + "/file.txt").c_str(), &err), 0);
}

TEST(KfioDiskSpace, RecordsAndTheirText) {
  // The record lists bytes first and terabytes last. In the text, leftover bytes add one kilobyte:
  // 1536 is 1 KB and 512 bytes and reads "2 Kilobytes", and even 12 bytes read "1 Kilobyte". At
  // 1023 kilobytes nothing is added, so the figure never reads 1024. A fraction of a byte is
  // rounded first, 1.5 to 2.
  const std::tuple<double, Kfio_DiskSpace, const char *> cases[] = {
      {1536, {512, 1, 0, 0, 0}, "2 Kilobytes"},
      {1.5, {2, 0, 0, 0, 0}, "1 Kilobyte"},
      {0, {0, 0, 0, 0, 0}, "0 Bytes"},
      {1073741824.0, {0, 0, 0, 1, 0}, "1 Gigabyte"},
      {3.0 * 1099511627776.0 + 1048576 + 12, {12, 0, 1, 0, 3}, "3 Terabytes, 1 Megabyte, 1 Kilobyte"},
      {1073741824.0 + 1023 * 1024 + 5, {5, 1023, 0, 1, 0}, "1 Gigabyte, 1023 Kilobytes"},
  };
  for (const auto &[bytes, record, text] : cases) {
    SCOPED_TRACE(text);
    Report err;
    // A null record makes the call allocate one, which has to be freed below.
    Kfio_DiskSpace *r = kfio_DiskSpaceFromBytes(nullptr, bytes, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bytes, record.bytes);
    EXPECT_EQ(r->kilobytes, record.kilobytes);
    EXPECT_EQ(r->megabytes, record.megabytes);
    EXPECT_EQ(r->gigabytes, record.gigabytes);
    EXPECT_EQ(r->terabytes, record.terabytes);
    EXPECT_EQ(Take(kfio_DiskSpaceToString(r, 0, &err)), text);
    kmsc_HeapFree(r);
  }
  Report err;
  EXPECT_EQ(kfio_DiskSpaceFromBytes(nullptr, -1, &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kfio_DiskSpaceFromBytes/1: Unable to convert bytes to Disk Space");
  EXPECT_EQ(kfio_DiskSpaceToString(nullptr, 0, &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kfio_DiskSpaceToString/1: Invalid Disk Space parameter");
}

class Volume : public fio_test::ScratchDir {};

TEST_F(Volume, FreeSpaceQueries) {
  Report err;
  Kfio_DiskSpace record;
  // Given a record, the call fills it and returns that same pointer, so there is nothing to free.
  ASSERT_EQ(kfio_SpaceAvailable(&record, T(dir_ + "/file").c_str(), &err), &record);
  EXPECT_FALSE(err);
  // The amount depends on the machine, so the check is just that some unit is not zero.
  EXPECT_TRUE(record.bytes || record.kilobytes || record.megabytes || record.gigabytes || record.terabytes);
  int32_t blockSize = -1;
  // Neither the file nor its folders exist; the answer comes from the volume that would hold them.
  EXPECT_GT(kfio_BlocksAvailable(nullptr, T(dir_ + "/not/yet/file").c_str(), &blockSize, &err), 0u);
  EXPECT_GT(blockSize, 0);
  // A relative path quietly gives 0 blocks and sets the block size to 0, while a null path below
  // is reported.
  EXPECT_EQ(kfio_BlocksAvailable(nullptr, T("relative/file").c_str(), &blockSize, &err), 0u);
  EXPECT_EQ(blockSize, 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(kfio_BlocksAvailable(nullptr, nullptr, &blockSize, &err), 0u);
  EXPECT_EQ(err.Lines().at(0), "kfio_BlocksAvailable/1: A file name must be supplied to determine available blocks");
  EXPECT_EQ(kfio_FbytesAvailable(nullptr, &err), 0);
  EXPECT_TRUE(err);
  EXPECT_EQ(kfio_CheckBytesAvailable(1, nullptr, T(dir_).c_str()), 1);
  // 2 to the power 62 bytes is 4 EiB, more than the volume has free.
  EXPECT_EQ(kfio_CheckBytesAvailable(int64_t(1) << 62, nullptr, T(dir_).c_str()), 0);
  EXPECT_EQ(kfio_CheckBytesAvailable(1, nullptr, nullptr), 0);
  EXPECT_EQ(kfio_IsDriveRemovable(nullptr, &err), 0);
  EXPECT_EQ(err.Lines().at(0), "kfio_IsDriveRemovable/1: No drive letter specified!");
  EXPECT_EQ(kfio_IsDriveRemovable(T("E").c_str(), &err), 0);
  EXPECT_EQ(kfio_GetFileVersionInfoField(TPath("none").c_str(), T("FileVersion").c_str(), &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kfio_GetFileVersionInfoField/1: File does not exist!");
}

TEST_F(Volume, CurrentDirectoryIsRememberedWithItsCase) {
  ASSERT_EQ(::mkdir(Path("Sub").c_str(), 0755), 0);
  // The current directory belongs to the whole process, so it is saved here and restored on the
  // last line for the tests that follow.
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  Report err;
  EXPECT_EQ(kfio_ChangeDir(TPath("Sub").c_str(), &err), 0);
  EXPECT_EQ(kfio_UpDir(&err), 0);
  char real[4096];
  // The scratch path may run through links, while the current directory is compared in resolved
  // form.
  ASSERT_NE(::realpath(dir_.c_str(), real), nullptr);
  EXPECT_EQ(Take(kfio_CurrentDirName(nullptr, 0)), real);
  ASSERT_EQ(kfio_ChangeDir(TPath("Sub").c_str(), &err), 0);
  // Room for 8 characters gives 7 and the terminator; a longer name is cut, not refused.
  std::vector<Ktxt_TChar> buffer(8);
  kfio_CurrentDirName(buffer.data(), 8);
  EXPECT_EQ(Narrow(buffer.data()), std::string(real).substr(0, 7));
  EXPECT_NE(kfio_ChangeDir(TPath("missing").c_str(), &err), 0);
  ASSERT_EQ(kfio_ChangeDir(T(saved).c_str(), &err), 0);
}

TEST_F(Volume, ModesAndHandles) {
  WriteRaw(Path("f"), "12345");
  Report err;
  kfio_Chmod(TPath("f").c_str(), 0444, &err);
  struct stat st;
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Takes a path, not a descriptor, and returns a status where kfio_Chmod above uses the report
  // slot.
  EXPECT_EQ(kfio_Fchmod(TPath("f").c_str(), 0644), 0);
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(kfio_Fchmod(nullptr, 0644), -1);

  Handle fd(kfio_Open(TPath("f").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(fd.get(), nullptr);
  EXPECT_EQ(kfio_FileSizeGetByHandle(fd.get(), nullptr), 5);
  EXPECT_EQ(kfio_FileSizeExtendedGetByHandle(fd.get()), 5);
  EXPECT_EQ(Take(kfio_FileNameGetByHandle(fd.get(), &err)), Path("f"));
  EXPECT_EQ(kfio_FileNameGetByHandle(nullptr, &err), nullptr);
  // The report spells the name kfio_FileNameByHandle, unlike the call itself.
  EXPECT_EQ(err.Lines().at(0), "kfio_FileNameByHandle/1: Invalid input FileHandle");
  EXPECT_EQ(kfio_FileSizeExtendedGetByHandle(nullptr), -1);
}

}  // namespace
