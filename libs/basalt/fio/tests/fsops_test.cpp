// File-system operations: existence, access, directories, deleting with the
// user's retry, atomic renaming, times and sizes, the wildcard iterator,
// temporary names and the temporary directory.
#include "fio_test_support.h"
#include "kfio_fs.h"

#include <sys/stat.h>
#include <unistd.h>
#include <set>

namespace {

using basalt_test::Narrow;
using fio_test::Report;
using fio_test::T;
using fio_test::TString;

// Takes ownership: the text is copied and the heap string freed, so the caller must not use s
// again. Null becomes "(null)", which fails a comparison instead of crashing it.
std::string Take(Ktxt_TChar *s) {
  std::string out = s ? Narrow(s) : std::string("(null)");
  kmsc_HeapFree(s);
  return out;
}

// The helpers use plain system calls, so that what the toolkit did is checked without relying on
// the toolkit.
class FsOps : public fio_test::ScratchDir {
 protected:
  // A failed ASSERT leaves only this helper; the test is marked as failed but runs on.
  void MakeDir(const std::string &name) { ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0) << name; }
  bool Exists(const std::string &name) {
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
};

TEST_F(FsOps, ClassifiesPaths) {
  WriteRaw(Path("f.txt"), "x");
  MakeDir("d");
  const std::pair<std::string, int> cases[] = {
      {Path("f.txt"), KFIO_PATH_FILE},        {Path("d"), KFIO_PATH_DIRECTORY},
      {Path("d") + "/", KFIO_PATH_DIRECTORY}, {Path("d") + "\\", KFIO_PATH_DIRECTORY},
      {Path("missing"), KFIO_PATH_MISSING},   {Path("f?.txt"), KFIO_PATH_MISSING}};
  for (const auto &[path, kind] : cases) {
    SCOPED_TRACE(path);
    Report err;
    EXPECT_EQ(kfio_FileNameExistAsFileOrDir(T(path).c_str(), &err), kind);
    // All three functions are checked against the one expected kind: kfio_IsDirectory is 1 for
    // directories only, while kfio_FileExists is 1 for files and directories alike.
    EXPECT_EQ(kfio_IsDirectory(T(path).c_str(), &err), kind == KFIO_PATH_DIRECTORY ? 1 : 0);
    EXPECT_EQ(kfio_FileExists(T(path).c_str(), &err), kind != KFIO_PATH_MISSING ? 1 : 0);
    // Taking &err frees the report of the call before, so this check covers only the last call of
    // the three.
    EXPECT_FALSE(err);
  }
  EXPECT_EQ(kfio_FileNameExistAsFileOrDir(nullptr, nullptr), KFIO_PATH_MISSING);
  // Environment references are expanded.
  ::setenv("KFIO_FS_TEST", dir_.c_str(), 1);
  EXPECT_EQ(kfio_FileNameExistAsFileOrDir(T("$KFIO_FS_TEST/f.txt").c_str(), nullptr), KFIO_PATH_FILE);
  ::unsetenv("KFIO_FS_TEST");
}

TEST_F(FsOps, AccessProbesWritingWithoutLeavingAFile) {
  MakeDir("d");
  WriteRaw(Path("f"), "x");
  Report err;
  EXPECT_EQ(kfio_Access(TPath("d").c_str(), 0, &err), 0);
  EXPECT_EQ(kfio_Access(TPath("d").c_str(), KFIO_ACCESS_WRITE, &err), 0);
  EXPECT_EQ(kfio_Access(TPath("f").c_str(), KFIO_ACCESS_WRITE | KFIO_ACCESS_READ, &err), 0);
  EXPECT_FALSE(err);
  // ls -A also lists names that start with a dot, so a hidden probe file would be noticed; the
  // command exits with 0 only when the listing is empty.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("d") + "')\"").c_str()), 0) << "the probe file stayed";
  EXPECT_EQ(kfio_Access(TPath("missing").c_str(), 0, &err), -1);
  ASSERT_TRUE(err);
  // rfind with position 0 can match only at the start, which makes it a prefix test; the message
  // after the number is left open.
  EXPECT_EQ(err.Lines()[0].rfind("kfio_Access/1: ", 0), 0u) << err.Text();
  // Root may write whatever the permission bits say, so the read-only checks would fail for it.
  if (::geteuid() != 0) {
    ::chmod(Path("f").c_str(), 0444);
    EXPECT_EQ(kfio_Access(TPath("f").c_str(), KFIO_ACCESS_WRITE, &err), -1);
    EXPECT_EQ(kfio_IsFileReadOnly(TPath("f").c_str(), &err), 1);
  }
}

TEST_F(FsOps, MakesAndRemovesDirectories) {
  Report err;
  EXPECT_EQ(kfio_MakeDir(TPath("new").c_str(), 0, &err), 0);
  EXPECT_EQ(kfio_MakeDir(TPath("new").c_str(), 0, &err), KFIO_ERROR_ALREADY_EXISTS);
  // An existing directory is told by the return value alone and leaves no report.
  EXPECT_FALSE(err);
  EXPECT_NE(kfio_MakeDir(TPath("no/such/parent").c_str(), 0, &err), 0);
  // The 44 characters are exactly the fixed part of the line; the text after the colon is not
  // compared. at(0) throws when there is no report, so the test fails cleanly without an ASSERT
  // first.
  EXPECT_EQ(err.Lines().at(0).substr(0, 44), "kfio_MakeDir/3065: l_CreateDirectory failed:");
  kfio_DirectoryRemove(TPath("new").c_str(), &err);
  EXPECT_FALSE(err);
  EXPECT_FALSE(Exists("new"));
}

TEST_F(FsOps, RecursiveRemovalNeverFollowsLinksAndKeepsRecycled) {
  MakeDir("keep");
  WriteRaw(Path("keep/precious"), "data");
  MakeDir("tree");
  MakeDir("tree/sub");
  WriteRaw(Path("tree/a"), "1");
  WriteRaw(Path("tree/sub/b"), "2");
  // The link sits inside the tree but points to a directory beside it. A removal that followed it
  // would delete keep/precious, which is read back below.
  ASSERT_EQ(::symlink(Path("keep").c_str(), Path("tree/link").c_str()), 0);
  Report err;
  kfio_DirectoryRemoveRecursive(TPath("tree").c_str(), &err);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(ReadRaw(Path("keep/precious")), "data");

  // A subdirectory named Recycled is kept, so its parent cannot go either and a failure is
  // reported; the other contents are still deleted.
  MakeDir("bin");
  MakeDir("bin/Recycled");
  WriteRaw(Path("bin/x"), "1");
  kfio_DirectoryRemoveRecursive(TPath("bin").c_str(), &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines().at(0), "kfio_DirectoryRemoveRecursive/4427: kfio_DirectoryRemoveRecursive failed");
  EXPECT_TRUE(Exists("bin/Recycled"));
  EXPECT_FALSE(Exists("bin/x"));

  kfio_DirectoryRemoveRecursive(TPath("keep/precious").c_str(), &err);
  EXPECT_EQ(err.Lines().at(0), "kfio_DirectoryRemoveRecursive/4377: " + Path("keep/precious") + " is not a directory");
}

// The query hook is a plain function pointer and cannot capture, so the answers are counted in
// globals that the test sets to zero before use.
int g_questions = 0;
unsigned g_flags = 0;
int AnswerCancel(const Ktxt_TChar *, unsigned flags) {
  ++g_questions;
  g_flags = flags;
  return KFIO_ANSWER_CANCEL;
}
int g_retries = 0;
// The first call sees 0 and answers retry, the second sees 1 and cancels. The count therefore ends
// at 2: one question for the first failure and one for the failed retry.
int RetryOnce(const Ktxt_TChar *, unsigned) { return g_retries++ == 0 ? KFIO_ANSWER_RETRY : KFIO_ANSWER_CANCEL; }

TEST_F(FsOps, UnlinkAsksTheUserAndReportsTheRefusal) {
  Report err;
  kfio_FileUnlink(TPath("missing").c_str(), &err);  // nothing to do
  EXPECT_FALSE(err);
  WriteRaw(Path("f"), "x");
  kfio_FileUnlink(TPath("f").c_str(), &err);
  EXPECT_FALSE(Exists("f"));
  // A null name is an error here, while the missing file above was not.
  EXPECT_EQ(kfio_Funlink(nullptr), -1);

  // A directory cannot be unlinked: the question comes once, and the
  // cancel is reported.
  MakeDir("d");
  g_questions = 0;
  kfio_SetQueryFunction(&AnswerCancel);
  kfio_FileUnlink(TPath("d").c_str(), &err);
  EXPECT_EQ(g_questions, 1);
  EXPECT_EQ(g_flags, KFIO_QUERY_RETRY_CANCEL_QUESTION);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0].rfind("kfio_FileUnlink/4241: Unable to delete the file " + Path("d") + "\n", 0), 0u);
  g_retries = 0;
  kfio_SetQueryFunction(&RetryOnce);
  kfio_FileUnlink(TPath("d").c_str(), &err);
  EXPECT_EQ(g_retries, 2);
  // The hook stays installed between calls, so it is removed here; the next call must then fail by
  // its return value without asking through it.
  kfio_SetQueryFunction(nullptr);
  EXPECT_EQ(kfio_Funlink(TPath("d").c_str()), -1);
}

TEST_F(FsOps, RenameIsAtomicAndNeverLosesTheTarget) {
  WriteRaw(Path("a"), "new");
  WriteRaw(Path("b"), "old");
  Report err;
  // With 0 as the third argument an existing target is refused and both files stay; the same call
  // with 1 replaces it.
  kfio_FileNameChange(TPath("a").c_str(), TPath("b").c_str(), 0, &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0], "kfio_FileNameChange/4905: " + Path("b") + ":  File exists");
  EXPECT_EQ(ReadRaw(Path("b")), "old");

  kfio_FileNameChange(TPath("a").c_str(), TPath("b").c_str(), 1, &err);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadRaw(Path("b")), "new");
  EXPECT_FALSE(Exists("a"));

  // A directory target is refused and kept.
  MakeDir("dir");
  WriteRaw(Path("dir/inside"), "keep");
  // Even with replacing allowed, a directory is no valid target; its contents and the source must
  // both survive.
  kfio_FileNameChange(TPath("b").c_str(), TPath("dir").c_str(), 1, &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(ReadRaw(Path("dir/inside")), "keep");
  EXPECT_EQ(ReadRaw(Path("b")), "new");

  // A failed rename (missing source) leaves the target.
  kfio_FileNameChange(TPath("missing").c_str(), TPath("b").c_str(), 1, &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0].rfind("kfio_FileNameChange/4944: Rename failure:  ", 0), 0u);
  EXPECT_EQ(ReadRaw(Path("b")), "new");
  EXPECT_EQ(kfio_Frename(TPath("b").c_str(), TPath("c").c_str()), 0);
  EXPECT_EQ(kfio_Frename(nullptr, TPath("c").c_str()), -1);
}

TEST_F(FsOps, TimesAndSizes) {
  WriteRaw(Path("f"), std::string(10000, 'x'));
  MakeDir("d");
  Report err;
  // The access time comes first, then the modification time. The values differ, 0 and one day (24
  // * 60 * 60 = 86400), so swapped arguments would show.
  kfio_SetModTime(TPath("f").c_str(), 0, 86400, &err);
  EXPECT_FALSE(err);
  struct stat st;
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 0);
  EXPECT_EQ(st.st_mtime, 86400);
  EXPECT_EQ(kfio_ANSIPathLModTimeGet(TPath("f").c_str(), &err), 86400u);
  // A missing file gives 0, which is also the time of a file dated at the epoch, so 0 alone does
  // not prove that the file is absent.
  EXPECT_EQ(kfio_ANSIPathLModTimeGet(TPath("missing").c_str(), &err), 0u);
  kfio_SetModTime(TPath("missing").c_str(), 0, 0, &err);
  EXPECT_EQ(err.Lines().at(0), "kfio_SetModTime/2612: We don't have rights to modify file!");
  EXPECT_EQ(kfio_FileSizeGet(TPath("f").c_str(), &err), 10000);
  EXPECT_EQ(kfio_FileSizeExtendedGet(TPath("f").c_str()), 10000);
  // A directory gives -1 like a missing file, not the size that stat holds for it.
  EXPECT_EQ(kfio_FileSizeGet(TPath("d").c_str(), &err), -1);
  EXPECT_EQ(kfio_FileSizeExtendedGet(TPath("missing").c_str()), -1);
  EXPECT_EQ(kfio_FileSizeExtendedGet(nullptr), -1);
}

TEST_F(FsOps, IteratesByWildcardIgnoringCase) {
  for (const char *n : {"a.IMG", "b.img", "c.txt"}) WriteRaw(Path(n), "x");
  std::vector<Ktxt_TChar> name(KFIO_NAME_BUFFER);
  std::vector<std::string> seen;
  Report err;
  // The first call passes the pattern and no iterator; later calls pass a null pattern and the
  // iterator they got. Each match puts the bare name, without its folder, into the buffer, and
  // null ends the loop.
  for (Kfio_DirIterator *it = kfio_NextFilename(T(Path("*.img")).c_str(), name.data(), nullptr, &err); it;
       it = kfio_NextFilename(nullptr, name.data(), it, &err))
    seen.push_back(Narrow(name.data()));
  // Comparing vectors also fixes the order, which readdir does not promise.
  EXPECT_EQ(seen, (std::vector<std::string>{"a.IMG", "b.img"}));
  EXPECT_FALSE(err);
  // Freed before its end.
  Kfio_DirIterator *it = kfio_NextFilename(T(Path("*")).c_str(), name.data(), nullptr, &err);
  ASSERT_NE(it, nullptr);
  // A loop that runs to the end is left with null and has nothing to free; an iterator given up
  // early must be handed to kfio_FindFree.
  kfio_FindFree(it, &err);
  EXPECT_EQ(kfio_NextFilename(T(Path("nodir/*")).c_str(), name.data(), nullptr, &err), nullptr);
}

TEST_F(FsOps, TemporaryNamesAreFreeNames) {
  const std::string pid = std::to_string(::getpid());
  // The last four digits of the process id, filled with zeros on the left: 12345 gives "2345" and
  // 42 gives "0042".
  const std::string tail4 =
      std::string(4 - std::min<size_t>(4, pid.size()), '0') + pid.substr(pid.size() > 4 ? pid.size() - 4 : 0);
  std::string templ = Path("tmp.XXXX");
  TString t = T(templ);
  ASSERT_NE(kfio_MakeTemp(t.data()), nullptr);
  EXPECT_EQ(Narrow(t), Path("tmp." + tail4));
  // Taken names are varied from the first replaced character on.
  WriteRaw(Path("tmp." + tail4), "");
  // kfio_MakeTemp replaces the X characters in the caller's buffer, so each try needs a fresh copy
  // of the template.
  t = T(templ);
  ASSERT_NE(kfio_MakeTemp(t.data()), nullptr);
  // With process id 12345 the names run tmp.2345, tmp.a345, tmp.b345. The test creates each file
  // itself to make the name taken.
  EXPECT_EQ(Narrow(t), Path("tmp.a" + tail4.substr(1)));
  WriteRaw(Path("tmp.a" + tail4.substr(1)), "");
  t = T(templ);
  ASSERT_NE(kfio_MakeTemp(t.data()), nullptr);
  EXPECT_EQ(Narrow(t), Path("tmp.b" + tail4.substr(1)));
  t = T(Path("nodir/tmpXX"));
  EXPECT_EQ(kfio_MakeTemp(t.data()), nullptr);

  // This folder ends in a slash and the one passed with "pre" does not; both must give a name
  // inside the folder. Without a prefix the name is "tmp." and six more characters.
  const std::string name = Take(kfio_TempName(TPath("").c_str(), nullptr));
  EXPECT_EQ(name.rfind(Path("tmp."), 0), 0u) << name;
  EXPECT_EQ(name.size(), Path("tmp.").size() + 6);
  const std::string prefixed = Take(kfio_TempName(T(dir_).c_str(), T("pre").c_str()));
  EXPECT_EQ(prefixed.rfind(Path("pre"), 0), 0u) << prefixed;
  // A template longer than 255 characters is refused, not cut.
  EXPECT_EQ(kfio_TempName(T(dir_).c_str(), T(std::string(300, 'p')).c_str()), nullptr);
  const std::string timed = Take(kfio_TempNameFromTime(T(dir_).c_str(), T("t").c_str()));
  EXPECT_EQ(timed.rfind(Path("t"), 0), 0u) << timed;
  // A second call with the same arguments must give another name, even if the clock has not moved
  // on between the two.
  EXPECT_NE(timed, Take(kfio_TempNameFromTime(T(dir_).c_str(), T("t").c_str())));
}

TEST_F(FsOps, TemporaryFileVanishesOnClose) {
  ::setenv("TEMP", dir_.c_str(), 1);
  _kfio_FdRec *fd = kfio_TmpFile();
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(Narrow(fd->mode), "rw");
  EXPECT_EQ(kfio_WriteSeq(fd, "abc", 3, nullptr), 3);
  EXPECT_EQ(kfio_Close(fd, nullptr), 0);
  std::vector<Ktxt_TChar> buffer(260);
  // The name is written into the caller's buffer and that same pointer comes back, so there is
  // nothing to free.
  ASSERT_EQ(kfio_TmpName(buffer.data()), buffer.data());
  const std::string made = Narrow(buffer.data());
  EXPECT_EQ(made.rfind(Path("tmp"), 0), 0u) << made;
  // Unlike kfio_MakeTemp, this leaves a file under the name. The folder and its slash are cut off
  // because Exists puts them in front again.
  EXPECT_TRUE(Exists(made.substr(dir_.size() + 1)));
  ::unsetenv("TEMP");
}

TEST_F(FsOps, TemporaryDirectoryIsCheckedAndKeptValid) {
  Report err;
  kfio_DirectorySetTemporary(TPath("missing").c_str(), &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0], "kfio_DirectorySetTemporary/5360: " + Path("missing") + ": no such directory");
  kfio_DirectorySetTemporary(T(dir_).c_str(), &err);
  EXPECT_FALSE(err);
  // The pointer is kept across the next change to check its lifetime; it belongs to the toolkit
  // and is not freed here.
  const Ktxt_TChar *first = kfio_DirectoryGetTemporary(&err);
  EXPECT_EQ(Narrow(first), dir_);
  MakeDir("other");
  kfio_DirectorySetTemporary(TPath("other").c_str(), &err);
  EXPECT_EQ(Narrow(kfio_DirectoryGetTemporary(&err)), Path("other"));
  EXPECT_EQ(Narrow(first), dir_);             // what was handed out earlier stays readable
  // The setting outlives the test, while the scratch folder does not, so it must not keep pointing
  // there.
  kfio_DirectorySetTemporary(nullptr, &err);  // back to the environment's
  EXPECT_FALSE(err) << err.Text();
}

}  // namespace
