// Opening files: the mode table, the write probe, write-through, the
// long-path thresholds and the directory search.
#include "fio_test_support.h"

#include <fcntl.h>

namespace fio_test {
namespace {

// Checks opening and creating files, the long form of Windows-style paths, and the directory
// search, mostly against real files in a scratch directory. A FaultSeam records the flags of the
// system opens made while it lives, and can make an open fail or replace the reported file-system
// type. The tests can therefore compare what the library asked of the system with the fields of
// the handle it returned. The long-path threshold test works on strings alone and needs no
// fixture.
class KfioOpen : public ScratchDir {};

struct ModeCase {
  const char *mode;
  bool creates;    // opens a missing file
  bool truncates;  // empties an existing file
  int writeFlag;
  int accessFlags;  // O_ACCMODE of the open
  bool append;
};
// Letter case and a b in the mode change nothing, and the unlisted forms rw and x fall back to
// plain reading. The append rows expect writeFlag 0 although the descriptor is O_RDWR and takes
// writes, so writeFlag alone does not tell whether a handle can write.
const ModeCase kModes[] = {
    {"w", true, true, 1, O_RDWR, false},      {"WB", true, true, 1, O_RDWR, false},
    {"w+b", true, true, 1, O_RDWR, false},    {"a", true, false, 0, O_RDWR, true},
    {"Ab+", true, false, 0, O_RDWR, true},    {"r+", false, false, 1, O_RDWR, false},
    {"RB+", false, false, 1, O_RDWR, false},  {"r", false, false, 0, O_RDONLY, false},
    {"rw", false, false, 0, O_RDONLY, false}, {"x", false, false, 0, O_RDONLY, false},
};

TEST_F(KfioOpen, ModeTableGivesAccessDispositionAndFlags) {
  for (const ModeCase &c : kModes) {
    SCOPED_TRACE(c.mode);
    const std::string existing = Path("existing");
    WriteRaw(existing, "0123456789");
    {
      FaultSeam seam;
      Report err;
      Handle h(kfio_Open(T(existing).c_str(), T(c.mode).c_str(), &err));
      ASSERT_NE(h.get(), nullptr) << err.Text();
      EXPECT_EQ(errno, 0);
      EXPECT_EQ(h->readFlag, 1);
      EXPECT_EQ(h->writeFlag, c.writeFlag);
      EXPECT_EQ(Narrow(h->mode), c.mode);
      EXPECT_EQ(Narrow(h->path), existing);
      EXPECT_EQ(h->bufferSize, KFIO_BUFFER_SIZE);
      EXPECT_EQ(h->bufferStart, -1);
      ASSERT_FALSE(seam.openFlags.empty());
      // An update mode may open the file twice, first as a write probe, so the last recorded flags
      // are those of the descriptor that is kept.
      const int flags = seam.openFlags.back();
      EXPECT_EQ(flags & O_ACCMODE, c.accessFlags);
      EXPECT_EQ((flags & O_APPEND) != 0, c.append);
      EXPECT_NE(flags & O_CLOEXEC, 0);
    }
    EXPECT_EQ(ReadRaw(existing).size(), c.truncates ? 0u : 10u);

    const std::string missing = Path(std::string("missing_") + c.mode);
    Report err;
    Handle h(kfio_Open(T(missing).c_str(), T(c.mode).c_str(), &err));
    // Saved at once, because later calls may change errno before it is compared.
    const int openErrno = errno;
    EXPECT_EQ(h.get() != nullptr, c.creates);
    if (!c.creates) {
      ASSERT_TRUE(err);
      // A missing file stops r+ and RB+ at the write probe, which has its own message; r, rw and x
      // fail at the ordinary open.
      const bool update = std::string(c.mode).find('+') != std::string::npos;
      EXPECT_EQ(err.Lines()[0], std::string("kfio_Open/1: ") +
                                    (update ? "Cannot gain write access to file " : "Error opening file ") + missing +
                                    "\nError " + std::to_string(ENOENT));
      EXPECT_EQ(openErrno, 0);  // not an access refusal
    }
  }
}

TEST_F(KfioOpen, UpdateModeOnReadOnlyFileFailsAtTheProbe) {
  const std::string path = Path("readonly");
  WriteRaw(path, "data");
  FaultSeam seam;
  seam.FailOpenWith(O_WRONLY, EACCES);  // the probe's open
  Report err;
  _kfio_FdRec *fd = kfio_Open(T(path).c_str(), KTXT_T("r+"), &err);
  EXPECT_EQ(fd, nullptr);
  EXPECT_EQ(errno, EACCES);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0],
            "kfio_Open/1: Cannot gain write access to file " + path + "\nError " + std::to_string(EACCES));
  // No second open was tried.
  EXPECT_EQ(seam.openFlags.size(), 1u);
}

// Each block gives up its handle before the next step, since three bytes can sit in the buffer
// until a flush or close. The second open must neither truncate nor start at 0, or the result
// would not be onetwo.
TEST_F(KfioOpen, AppendModeCreatesAndAppends) {
  const std::string path = Path("log");
  {
    Handle h(kfio_Open(T(path).c_str(), KTXT_T("a"), nullptr));
    ASSERT_NE(h.get(), nullptr);
    EXPECT_EQ(h->writeFlag, 0);
    EXPECT_EQ(kfio_WriteSeq(h.get(), "one", 3, nullptr), 3);
  }
  {
    Handle h(kfio_Open(T(path).c_str(), KTXT_T("ab"), nullptr));
    ASSERT_NE(h.get(), nullptr);
    EXPECT_EQ(kfio_WriteSeq(h.get(), "two", 3, nullptr), 3);
  }
  EXPECT_EQ(ReadRaw(path), "onetwo");
}

TEST_F(KfioOpen, PathIsExpandedBeforeTheSystemSeesIt) {
  setenv("KFIO_TEST_DIR", dir_.c_str(), 1);
  Handle h(kfio_Open(KTXT_T("$KFIO_TEST_DIR\\sub.txt"), KTXT_T("w"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  // The handle keeps the expanded path: the variable is replaced and the backslash has become a
  // slash.
  EXPECT_EQ(Narrow(h->path), Path("sub.txt"));
  h.Close();
  EXPECT_EQ(::access(Path("sub.txt").c_str(), F_OK), 0);
  unsetenv("KFIO_TEST_DIR");
}

TEST_F(KfioOpen, NetworkFileSystemsAreOpenedWriteThrough) {
  struct Case {
    const char *name;
    int64_t magic;
    int driveType;
    bool writeThrough;
  };
  // Remote, unknown and rootless drive types ask for write-through, so a file system that cannot
  // be classified is treated like a network one. Fixed, RAM and CD-ROM types do without it.
  const Case cases[] = {
      {"nfs", 0x6969, KFIO_DRIVE_REMOTE, true},     {"cifs", 0xFF534D42, KFIO_DRIVE_REMOTE, true},
      {"ext4", 0xEF53, KFIO_DRIVE_FIXED, false},    {"tmpfs", 0x01021994, KFIO_DRIVE_RAMDISK, false},
      {"iso9660", 0x9660, KFIO_DRIVE_CDROM, false}, {"fuse", 0x65735546, KFIO_DRIVE_UNKNOWN, true},
      {"none", -1, KFIO_DRIVE_NO_ROOT_DIR, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FaultSeam seam;
    seam.fileSystemType = c.magic;
    const TString path = TPath("wt");
    EXPECT_EQ(kfio_Win32DriveType(path.c_str()), c.driveType);
    EXPECT_EQ(kfio_Win32WriteThroughRecommended(path.c_str()), c.writeThrough ? 1 : 0);
    Handle h(kfio_Open(path.c_str(), KTXT_T("w"), nullptr));
    ASSERT_NE(h.get(), nullptr);
    // Comparing with the whole mask counts the flag as set only if all its bits are present.
    EXPECT_EQ((seam.openFlags.back() & O_DSYNC) == O_DSYNC, c.writeThrough);
  }
}

TEST_F(KfioOpen, CreateTruncatesAndReportsFailure) {
  const std::string path = Path("created");
  WriteRaw(path, "old contents");
  Report err;
  kfio_Create(T(path).c_str(), 0x80, &err);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadRaw(path), "");
  // The parent directories do not exist, so creation fails with ENOENT instead of making them.
  kfio_Create(T(Path("no/such/dir/f")).c_str(), 0, &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0], "kfio_Creat/1: CreateFile failed with " + std::to_string(ENOENT) + " error.");
}

TEST(KfioLongPath, ThresholdsAndPrefixes) {
  auto form = [](const std::string &path, int directory) {
    Ktxt_TChar *f = kfio_LongPathForm(T(path).c_str(), directory);
    // The text is copied before the returned heap string is freed, which is the caller's duty.
    std::string s = Narrow(f);
    kmsc_HeapFree(f);
    return s;
  };
  // 3 characters of drive and 256 of name make 259, the longest file path left alone; one more
  // brings the prefix.
  const std::string p259 = "C:\\" + std::string(256, 'a');
  const std::string p260 = p259 + "b";
  EXPECT_EQ(form(p259, 0), p259);
  EXPECT_EQ(form(p260, 0), "\\\\?\\" + p260);
  // Directories have a lower limit: 246 characters stay as they are and 247 get the prefix, while
  // the same 247 characters as a file path do not.
  const std::string d247 = "C:\\" + std::string(244, 'd');
  EXPECT_EQ(form(d247.substr(0, 246), 1), d247.substr(0, 246));
  EXPECT_EQ(form(d247, 1), "\\\\?\\" + d247);
  EXPECT_EQ(form(d247, 0), d247);
  // 15 characters of server and share plus 250 make 265. The two leading backslashes give way to
  // the UNC prefix rather than following it.
  const std::string unc = "\\\\server\\share\\" + std::string(250, 'u');
  EXPECT_EQ(form(unc, 0), "\\\\?\\UNC\\server\\share\\" + std::string(250, 'u'));
  // 300 characters is over the limit, yet a path without a drive or share root is returned
  // unchanged.
  const std::string relative = "..\\" + std::string(297, 'r');
  EXPECT_EQ(form(relative, 0), relative);
  EXPECT_EQ(kfio_LongPathPrefix(nullptr), nullptr);
}

TEST_F(KfioOpen, FindFirstFileListsMatchesInOrder) {
  WriteRaw(Path("b.txt"), "12345");
  WriteRaw(Path("a.txt"), "1");
  WriteRaw(Path("c.dat"), "");
  ASSERT_EQ(kfio_LongPathCreateDirectory(TPath("d.txt").c_str(), 0755), 0);

  Kfio_FindData data;
  Kfio_FindState *state = kfio_LongPathFindFirstFile(TPath("*.txt").c_str(), &data);
  ASSERT_NE(state, nullptr);
  // The first call already fills data, so its name is taken before the loop asks for the next. The
  // names come back sorted although b.txt was made before a.txt, and the directory d.txt matches
  // like a file.
  std::vector<std::string> names{Narrow(kfio_FindDataName(&data))};
  while (kfio_FindNextFile(state, &data)) names.push_back(Narrow(kfio_FindDataName(&data)));
  kfio_FindClose(state);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));

  EXPECT_EQ(kfio_LongPathFileSize(TPath("b.txt").c_str()), 5);
  // A directory and a missing path both give -1, so the size alone cannot tell them apart.
  EXPECT_EQ(kfio_LongPathFileSize(TPath("d.txt").c_str()), -1);
  EXPECT_EQ(kfio_LongPathFileSize(TPath("missing").c_str()), -1);
  EXPECT_EQ(kfio_LongPathGetFileAttributes(TPath("d.txt").c_str()), KFIO_FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(kfio_LongPathGetFileAttributes(TPath("a.txt").c_str()), KFIO_FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(kfio_LongPathGetFileAttributes(TPath("missing").c_str()), KFIO_INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(kfio_LongPathFindFirstFile(TPath("*.none").c_str(), &data), nullptr);

  EXPECT_EQ(kfio_LongPathRemoveDirectory(TPath("d.txt").c_str()), 0);
  EXPECT_EQ(kfio_LongPathDeleteFile(TPath("a.txt").c_str()), 0);
  EXPECT_EQ(kfio_LongPathDeleteFile(TPath("a.txt").c_str()), -1);
}

}  // namespace
}  // namespace fio_test
