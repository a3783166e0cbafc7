// The file copy and the listing: a fragmented file copies into a compact
// one with an equal tree, the failure and cancel paths leave the
// destination alone, caller methods and progress, block caches of both
// forms survive the copy, and the listing's exact text.
#include "hfa_test_support.h"
#include "kfio_seam.h"
#include "khfa_blockcache.h"
#include "khfa_cache.h"
#include "khfa_copy.h"
#include "khfa_table.h"
#include "kmet.h"
#include "ktim.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hfa_test;

// Frees a design made outside any dictionary. In the tests below the smart pointer is declared
// after the file is opened, and the file is closed before the scope ends, so the design outlives
// its use with that file.
struct DesignDeleter {
  void operator()(KMIF_DESIGN *d) const { kmif_DesignDestroy(d); }
};
using DesignPtr = std::unique_ptr<KMIF_DESIGN, DesignDeleter>;

// Host form of the test object, in the field order of PairDesign. The design and this struct have
// to change together, because objects are read and written straight through a pointer to it.
struct Pair {
  double x;
  int32_t n;
};

DesignPtr PairDesign() {
  return DesignPtr(
      kmif_DesignCreate(nullptr, KTXT_T("Pair"), nullptr, KMIF_DOUBLE, KTXT_T("x"), KMIF_LONG, KTXT_T("n"), 0));
}

// The i / 251 term breaks the 256-byte period that i * 131 alone would have, so blocks that trade
// places are noticed. With seed 3, byte 0 is 21, byte 256 is 22 and byte 1024 is 25.
std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + size_t{seed} * 7 + i / 251) & 0xFF);
  return v;
}

// One entry of a tree walk: path, type, time and the object's bytes.
struct Node {
  std::string path, type;
  double modTime;
  std::string bytes;
  // Times are compared exactly, so a copy that stamps entries anew or rounds their times fails the
  // tree comparison.
  bool operator==(const Node &o) const {
    return path == o.path && type == o.type && modTime == o.modTime && bytes == o.bytes;
  }
};
// GoogleTest finds this by its name and argument, and uses it to print entries when two walks
// differ.
void PrintTo(const Node &n, std::ostream *os) { *os << n.path << " (" << n.type << ") " << n.bytes.size() << "B"; }

// Every entry after the root in pre-order; objects of designs the file
// knows are read through the design and written out again in file form,
// others by their raw bytes.
std::vector<Node> Walk(Khfa_File *f) {
  // Seeks to the root and then steps in pre-order until the seek returns null. It moves the file's
  // current entry, so a caller can't rely on its position afterwards. Read failures are recorded
  // as test failures and the walk goes on.
  std::vector<Node> nodes;
  Report r;
  khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r);
  while (khfa_EntrySeek(f, KHFA_SEEK_PREORDER, nullptr, &r)) {
    const Khfa_Entry e = *f->currentEntry;
    Node n{CurrentPath(f), Narrow(e.type), e.modTime, {}};
    if (e.data && e.dataSize > 0) {
      // A Pair whose design is missing from the dictionary gives null here and falls through to
      // the raw bytes, so a copy that lost the design still shows up as a difference.
      KMIF_DESIGN *d = kmif_DictionarySearchByName(f->dictionary, e.type, nullptr);
      std::string raw(static_cast<size_t>(e.dataSize), '\0');
      // The raw read runs for each entry with data, cache nodes included, so an entry whose data
      // can't be read fails the test even where its bytes aren't kept.
      EXPECT_EQ(khfa_FileMIFDataRead(f, e.data, e.dataSize, raw.data(), &r), 0) << r.Joined();
      if (d && n.type == "Pair") {
        Pair p{};
        EXPECT_EQ(khfa_FileHostDataRead(f, e.data, d, e.dataSize, &p, &r), 0) << r.Joined();
        // The values are turned into text, so padding after n in the struct can't enter the
        // comparison. The x values made below are multiples of one half, which six decimals show
        // exactly.
        n.bytes = std::to_string(p.x) + "/" + std::to_string(p.n);
      } else if (n.type != "Khfa_CacheNode" && n.type != "Khfa_Ptr64") {
        // Cache nodes and Khfa_Ptr64 entries keep empty bytes, because their records hold file
        // positions and a compact copy may move what they point to. Cache contents are compared by
        // the stream tests further down.
        n.bytes = raw;
      }
    }
    nodes.push_back(n);
  }
  return nodes;
}

// Gives each test its own folder with the two path names. SetUp makes no file; a test builds
// src.img itself, mostly through MakeFragmented.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override { basalt_test::LogRecorder::DropHeldLines(); }
  std::string Src() const { return folder.Path("src.img"); }
  std::string Dst() const { return folder.Path("dst.img"); }

  // Makes src.img: groups of Pair objects with many deleted, an entry of
  // a type without a design (raw bytes) and an empty "Khfa_Data" entry.
  void MakeFragmented() {
    Report r;
    Khfa_File *f = khfa_FileCreate(T(Src()).c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    DesignPtr pair = PairDesign();
    KMIF_DESIGN *d = kmif_AddDesignToDictionary(f->dictionary, pair.get(), &r);
    ASSERT_NE(d, nullptr) << r.Joined();
    for (int g = 0; g < 4; ++g) {
      const TString group = T(":g" + std::to_string(g));
      // KHFA_WRITE_LAST_CHILD writes below the current entry, and the object writes of the
      // previous group have moved it. Without this seek the groups would not be siblings under the
      // root.
      khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r);
      ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "g" + std::to_string(g), "Group"));
      for (int i = 0; i < 60; ++i) {
        // The values depend on both indexes, so an object that ends up under the wrong name is
        // noticed: o2 of g1 gets x = 102.5 and n = 7.
        Pair p{g * 100.5 + i, i * 3 + g};
        khfa_ObjectWrite(f, group.c_str(), T("o" + std::to_string(i)).c_str(), KTXT_T("Pair"), KHFA_WRITE_LAST_CHILD,
                         &p, d, &r);
        ASSERT_FALSE(r) << r.Joined();
      }
    }
    // Even groups lose every third object (20 of 60) and odd groups every second (30 of 60), so
    // 140 of 240 remain with gaps between them. The objects o1 survive in all groups, which a
    // later test relies on.
    for (int g = 0; g < 4; ++g)
      for (int i = 0; i < 60; i += (g % 2 ? 2 : 3)) {
        khfa_ObjectDelete(f, T(":g" + std::to_string(g)).c_str(), T("o" + std::to_string(i)).c_str(),
                          KHFA_SEEK_CHILD_NAME, &r);
        ASSERT_FALSE(r) << r.Joined();
      }
    const std::string raw = "raw bytes of no design";
    khfa_ObjectDataWrite(f, KTXT_T(":"), KTXT_T("blob"), KTXT_T("NoSuchDesign"), KHFA_WRITE_LAST_CHILD, raw.data(),
                         static_cast<int32_t>(raw.size()), &r);
    ASSERT_FALSE(r) << r.Joined();
    khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r);
    // An entry of type Khfa_Data is copied only when it has no data, as here; CopyRefusal covers
    // the case with data.
    ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "marker", "Khfa_Data"));
    // Guards the premise of the tests: without free space in the source, a copy with none would
    // prove nothing.
    ASSERT_GT(khfa_FileFreeSpaceSize(f), 0);
    ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  }

  std::vector<Node> WalkFile(const std::string &path) {
    Report r;
    Khfa_File *f = khfa_FileOpen(T(path).c_str(), KTXT_T("r"), Init(), &r);
    EXPECT_NE(f, nullptr) << r.Joined();
    // ASSERT macros need a function returning void, so the failure is recorded above and an empty
    // walk is returned.
    if (!f) return {};
    std::vector<Node> nodes = Walk(f);
    khfa_FileClose(f, nullptr);
    return nodes;
  }

  // The files of the folder (temporaries show up here).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.Path("").c_str()), &closedir);
    // A folder that can't be opened yields an empty list, which then fails the comparison with the
    // expected names. Names that begin with a dot are skipped, and with them the folder's own two
    // entries.
    while (dirent *d = dir ? readdir(dir.get()) : nullptr)
      if (d->d_name[0] != '.') names.push_back(d->d_name);
    // readdir gives names in no fixed order, while the tests compare against a sorted list.
    std::sort(names.begin(), names.end());
    return names;
  }

  Folder folder;
};

TEST_F(CopyTest, FragmentedFileCopiesIntoACompactFileWithAnEqualTree) {
  MakeFragmented();
  const std::vector<Node> before = WalkFile(Src());
  // 4 groups, 140 objects, the blob and the marker make at least 146 entries. The check keeps two
  // empty walks from passing as equal trees.
  ASSERT_GT(before.size(), 100u);
  Report r;
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(WalkFile(Dst()), before);
  EXPECT_EQ(CheckFile(folder, "dst.img"), "");
  Khfa_File *f = khfa_FileOpen(T(Dst()).c_str(), KTXT_T("r"), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  EXPECT_EQ(khfa_FileFreeSpaceSize(f), 0);
  khfa_FileClose(f, nullptr);
  EXPECT_LT(folder.Read("dst.img").size(), folder.Read("src.img").size());
  // The copy has the source's modification time; no temporary is left.
  struct stat a {
  }, b{};
  ASSERT_EQ(stat(Src().c_str(), &a), 0);
  ASSERT_EQ(stat(Dst().c_str(), &b), 0);
  // st_mtime holds whole seconds, so a difference in the fraction is not looked at.
  EXPECT_EQ(a.st_mtime, b.st_mtime);
  EXPECT_EQ(Files(), (std::vector<std::string>{"dst.img", "src.img"}));
}

TEST_F(CopyTest, AnEntryWithoutADesignIsCopiedByteForByteAfterAWarning) {
  MakeFragmented();
  // The recorder starts after the source is built, so the warning looked for comes from the copy.
  basalt_test::LogRecorder log;
  Report r;
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_NE(log.Joined().find("Could not locate design for >NoSuchDesign<; attempting to copy data anyway"),
            std::string::npos)
      << log.Joined();
  Khfa_File *f = khfa_FileOpen(T(Dst()).c_str(), KTXT_T("r"), Init(), &r);
  ASSERT_NE(f, nullptr);
  void *data = nullptr;
  int32_t size = 0;
  Ktxt_TChar *name = nullptr;
  ASSERT_NE(khfa_ObjectDataReadIfPresent(f, nullptr, KTXT_T(":blob"), KHFA_SEEK_PATH, &data, &size, &name, &r),
            nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(data), static_cast<size_t>(size)), "raw bytes of no design");
  // Both the data and the name were allocated by the read and belong to the caller.
  kmsc_HeapFree(data);
  kmsc_HeapFree(name);
  khfa_FileClose(f, nullptr);
}

// Failures that must leave the destination as it was and no temporary.
class CopyRefusal : public CopyTest {
 protected:
  // This override replaces the base SetUp, so it has to call it first. The destination then gets
  // plain text that is no image at all, so that even a partly written header would change it.
  void SetUp() override {
    CopyTest::SetUp();
    MakeFragmented();
    folder.Write("dst.img", "previous contents");
  }
  void ExpectDestinationUntouched() {
    EXPECT_EQ(folder.Read("dst.img"), "previous contents");
    EXPECT_EQ(Files(), (std::vector<std::string>{"dst.img", "src.img"}));
  }
};

TEST_F(CopyRefusal, KhfaDataEntryWithDataFails) {
  Report r;
  Khfa_File *f = khfa_FileOpen(T(Src()).c_str(), KTXT_T("r+b"), Init(), &r);
  ASSERT_NE(f, nullptr);
  const std::string raw = "12345678";
  khfa_ObjectDataWrite(f, KTXT_T(":"), KTXT_T("holder"), KTXT_T("Khfa_Data"), KHFA_WRITE_LAST_CHILD, raw.data(), 8, &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_EQ(khfa_FileClose(f, &r), 0);
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  EXPECT_NE(r.Joined().find("CopyNoData 876 Cannot copy data for node of type Khfa_Data"), std::string::npos)
      << r.Joined();
  // The report has to carry the inner cause and also the line that khfa_FileCopy adds on its way
  // out.
  EXPECT_NE(r.Joined().find("khfa_FileCopy 377"), std::string::npos);
  ExpectDestinationUntouched();
}

// The data of an entry without a design is copied byte for byte: its size,
// read from the file, is checked against the file before the bytes are
// allocated (2 GB were asked for a file of a few kilobytes).
TEST_F(CopyRefusal, RawDataLongerThanTheFileIsRefusedBeforeAllocating) {
  Report r;
  Khfa_File *f = khfa_FileOpen(T(Src()).c_str(), KTXT_T("r+b"), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":blob"), &r), nullptr) << r.Joined();
  // The file position of the blob's entry record. The four bytes at offset 20 are patched directly
  // in the file, so the name, type and data position stay valid and only the size is wrong.
  const uint32_t entry = f->currentPosition;
  // Stored low byte first, this is 2147483632, still positive as a signed 32-bit number. A check
  // for negative sizes alone would let it through.
  const unsigned char huge[4] = {0xF0, 0xFF, 0xFF, 0x7F};  // dataSize 0x7FFFFFF0
  ASSERT_EQ(khfa_FileMIFDataWrite(f, entry + 20, 4, huge, &r), 0) << r.Joined();
  ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  EXPECT_NE(r.Joined().find("reaches past the file's end"), std::string::npos) << r.Joined();
  ExpectDestinationUntouched();
}

TEST_F(CopyRefusal, DestinationOpenInThisProcessIsRefused) {
  Report r;
  Khfa_File *open = khfa_FileCreate(T(Dst()).c_str(), Init(), &r);
  ASSERT_NE(open, nullptr);
  // Creating the open file has replaced the text from SetUp, so the bytes at this moment are the
  // reference instead of ExpectDestinationUntouched.
  const std::string was = folder.Read("dst.img");
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  EXPECT_NE(r.Joined().find("khfa_FileCopy 290 Cannot copy to >"), std::string::npos) << r.Joined();
  EXPECT_EQ(folder.Read("dst.img"), was);
  khfa_FileClose(open, nullptr);
}

// Records each percentage and asks for a stop from the fifth call on. Since a further call would
// make the list longer, a final length of 5 shows that the copy stopped at the first non-zero
// answer.
int CancelAt(void *cookie, double percent) {
  auto *calls = static_cast<std::vector<double> *>(cookie);
  calls->push_back(percent);
  return calls->size() >= 5 ? 1 : 0;
}

TEST_F(CopyRefusal, CallbackReturningNonZeroAborts) {
  std::vector<double> calls;
  Report r;
  // Options are a code followed by its arguments, and a final 0 ends the list. The callback option
  // takes the cookie first and then the function.
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, KHFA_COPY_CALLBACK, &calls, &CancelAt, 0);
  EXPECT_NE(r.Joined().find("Aborted"), std::string::npos) << r.Joined();
  EXPECT_EQ(calls.size(), 5u);
  ExpectDestinationUntouched();
}

// Fails every write of the file layer after a number of them.
struct WriteFailure {
  // The replacement for pwrite is a plain function without a client pointer, so its counter has to
  // be static.
  static int &Left() {
    static int left = 0;
    return left;
  }
  static ssize_t PWrite(int fd, const void *b, size_t n, int64_t o) {
    // With 2 left, two writes go through and the third and all later ones fail. The counter keeps
    // falling below zero, so failed calls are counted too.
    if (--Left() < 0) {
      errno = EIO;
      return -1;
    }
    return ::pwrite(fd, b, n, o);
  }
};

// Copies src.img to name with every write of the file layer after the first
// left ones failing; returns the writes the copy asked for.
int CopyWithWritesLeft(const std::string &from, const std::string &to, int left, Report &r) {
  // Starts from the current table and changes two entries, so all other system calls stay real.
  // The sleep becomes a no-op, so waits in the file layer cost the test no time.
  Kfio_SystemCalls saved{}, calls{};
  kfio_SystemCallsGet(&saved);
  calls = saved;
  calls.pwrite = &WriteFailure::PWrite;
  calls.sleepMilliseconds = [](int) {};
  WriteFailure::Left() = left;
  kfio_SystemCallsSet(&calls);
  khfa_FileCopy(T(from).c_str(), T(to).c_str(), Init(), &r, 0);
  kfio_SystemCallsSet(nullptr);
  // Starting at 1 << 30 and ending 3 lower gives 3 writes. Failed attempts are included, because
  // the counter drops before it is tested.
  return left - WriteFailure::Left();
}

TEST_F(CopyRefusal, WriteFailureInTheMiddleIsReportedAndCleanedUp) {
  // The copy gathers its small writes, so a clean copy counts them first;
  // then each one fails in turn, the last (at the final flush) included.
  Report clean;
  // The limit is far above what this copy needs, so nothing fails and the result is the true
  // number of writes.
  const int writes = CopyWithWritesLeft(Src(), folder.Path("count.img"), 1 << 30, clean);
  ASSERT_FALSE(clean) << clean.Joined();
  // The counting copy has to go, since ExpectDestinationUntouched accepts just dst.img and src.img
  // in the folder.
  ASSERT_EQ(unlink(folder.Path("count.img").c_str()), 0);
  ASSERT_GT(writes, 1);
  // Runs from the first write failing (0 left) to the last one failing (writes - 1 left). With all
  // writes left the copy would succeed. Each round must leave the destination intact for the next.
  for (int left = 0; left < writes; ++left) {
    SCOPED_TRACE(left);
    Report r;
    CopyWithWritesLeft(Src(), Dst(), left, r);
    ASSERT_TRUE(r);
    EXPECT_NE(r.Joined().find("khfa_FileCopy"), std::string::npos) << r.Joined();
    ExpectDestinationUntouched();
  }
}

TEST_F(CopyTest, UnknownOptionCodesWarnAndTheCopyGoesOn) {
  MakeFragmented();
  basalt_test::LogRecorder log;
  Report r;
  // The unknown code is followed directly by the 0 that ends the list, with no argument of its
  // own.
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 99, 0);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_NE(log.Joined().find("Unrecognized copy option 99 - ignored."), std::string::npos) << log.Joined();
  EXPECT_EQ(WalkFile(Dst()), WalkFile(Src()));
}

// Caller methods: an entry method that renames groups and skips their
// children, a data method that doubles each Pair's n.
std::vector<std::string> &Seen() {
  // Entry methods get no client pointer, so their calls are recorded in a static list. A test has
  // to clear it before use.
  static std::vector<std::string> seen;
  return seen;
}
void RenameGroup(Khfa_File *s, Khfa_File *d, Kerr_ErrorReport **err) {
  Seen().push_back("entry " + Narrow(s->currentEntry->name));
  const std::string name = "renamed-" + Narrow(s->currentEntry->name);
  khfa_EntryWrite(d, KHFA_WRITE_LAST_CHILD, T(name).c_str(), s->currentEntry->type, err);
}
void DoubleN(Khfa_File *s, Khfa_File *d, Kerr_ErrorReport **err) {
  KMIF_DESIGN *design = kmif_DictionarySearchByName(s->dictionary, KTXT_T("Pair"), nullptr);
  Pair p{};
  // On a failed read nothing is written; the caller learns of it through err.
  if (khfa_FileHostDataRead(s, s->currentEntry->data, design, s->currentEntry->dataSize, &p, err) != 0) return;
  p.n *= 2;
  // The object is written through a design from the destination's dictionary, so that dictionary
  // must know Pair before the lookup below.
  kmif_AddDesignToDictionary(d->dictionary, design, nullptr);
  // No path and no name together with KHFA_WRITE_REWRITE address the destination's current entry,
  // so the data goes to the entry already made for this object instead of a new one.
  khfa_ObjectWrite(d, nullptr, nullptr, KTXT_T("Pair"), KHFA_WRITE_REWRITE, &p,
                   kmif_DictionarySearchByName(d->dictionary, KTXT_T("Pair"), nullptr), err);
  // A data method replaces the built-in copying of the bytes, so it reports their number itself to
  // keep the progress moving.
  khfa_FileCopyProgressUpdate(s->currentEntry->dataSize, err);
}

TEST_F(CopyTest, CallerMethodTablesTakePrecedence) {
  MakeFragmented();
  Seen().clear();
  Khfa_CopyEntryMethodRow entries[2] = {};
  // Copies two characters and the terminator. The length is counted in Ktxt_TChar, so it holds for
  // narrow and wide builds.
  std::memcpy(entries[0].name, KTXT_T("g1"), 3 * sizeof(Ktxt_TChar));
  entries[0].entryMethod = &RenameGroup;
  entries[0].reset = 1;
  // Keeps the copy from descending into g1, which is why renamed-g1 has no children below.
  entries[0].children = 0;
  Khfa_CopyDataMethodRow data[2] = {};
  std::memcpy(data[0].name, KTXT_T("Pair"), 5 * sizeof(Ktxt_TChar));
  data[0].dataMethod = &DoubleN;
  std::memcpy(data[1].name, KTXT_T(","), 2 * sizeof(Ktxt_TChar));
  Report r;
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, KHFA_COPY_ENTRY_METHODS, entries,
                KHFA_COPY_DATA_METHODS, data, 0);
  ASSERT_FALSE(r) << r.Joined();
  // One call only: g0, g2 and g3 match no row and are copied in the normal way.
  EXPECT_EQ(Seen(), std::vector<std::string>{"entry g1"});
  Khfa_File *f = khfa_FileOpen(T(Dst()).c_str(), KTXT_T("r"), Init(), &r);
  ASSERT_NE(f, nullptr);
  // The renamed group keeps its place among its siblings, because the method writes it as the last
  // child at the moment its turn comes.
  EXPECT_EQ(ChildNames(f), (std::vector<std::string>{"g0", "renamed-g1", "g2", "g3", "blob", "marker"}));
  khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":renamed-g1"), &r);
  EXPECT_TRUE(ChildNames(f).empty());
  Pair p{};
  KMIF_DESIGN *d = kmif_DictionarySearchByName(f->dictionary, KTXT_T("Pair"), nullptr);
  khfa_ObjectRead(f, nullptr, KTXT_T(":g0:o1"), KHFA_SEEK_PATH, &p, d, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(p.n, 2 * 3);  // n was 1 * 3 + 0
  khfa_FileClose(f, nullptr);
  // The options are the copy's: the next copy has no caller methods.
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  ASSERT_FALSE(r) << r.Joined();
  // Equality with the source shows that neither the renaming nor the doubled n carried over.
  EXPECT_EQ(WalkFile(Dst()), WalkFile(Src()));
}

// A meter whose calls are recorded.
struct MeterLog {
  std::vector<std::string> tasks;
  std::vector<double> values;
};
// The client pointer is the MeterLog handed over when the meter was created; OnProgress uses the
// same one.
void OnTask(Kmet_MeterInfo *, void *client, const Ktxt_TChar *name, Kerr_ErrorReport **) {
  static_cast<MeterLog *>(client)->tasks.push_back(Narrow(name));
}
void OnProgress(Kmet_MeterInfo *, void *client, double value, Kerr_ErrorReport **) {
  static_cast<MeterLog *>(client)->values.push_back(value);
}

TEST_F(CopyTest, TheMeterReceivesTaskNamesAndPercentages) {
  MakeFragmented();
  MeterLog log;
  Kmet_MeterFuncs funcs{};
  funcs.changeTaskName = &OnTask;
  funcs.progress = &OnProgress;
  Report r;
  Kmet_MeterInfo *meter =
      kmet_MeterInfoCreateWithAltFuncs(KTXT_T("copy"), KTXT_T("Copy"), nullptr, &funcs, &log, 1, &r);
  ASSERT_NE(meter, nullptr) << r.Joined();
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, KHFA_COPY_METER, meter, 0);
  ASSERT_FALSE(r) << r.Joined();
  kmet_MeterInfoDelete(meter, nullptr);
  ASSERT_GE(log.tasks.size(), 3u);
  EXPECT_EQ(log.tasks[0], "Initializing...");
  // Tasks are named after entries in pre-order, so the first entry after the start is g0 and the
  // last is marker.
  EXPECT_EQ(log.tasks[1], "g0");
  EXPECT_EQ(log.tasks.back(), "marker");
  ASSERT_GE(log.values.size(), 3u);
  EXPECT_EQ(log.values.front(), 0.0);
  EXPECT_EQ(log.values.back(), 100.0);
  // The values in between may repeat but not fall. The last one is left out here because it is
  // pinned to 100 above.
  for (size_t i = 1; i + 1 < log.values.size(); ++i) {
    EXPECT_GE(log.values[i], log.values[i - 1]);
    EXPECT_LE(log.values[i], 100.0);
  }
}

TEST_F(CopyTest, FlatCacheStreamSurvivesTheCopy) {
  Report r;
  Khfa_File *f = khfa_FileCreate(T(Src()).c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "tables", "Group"));
  // More blocks than one index block holds: two index levels.
  const std::vector<unsigned char> bytes = Pattern(300 * 1024 + 77, 3);
  // A cache is named by the file's path with the node's path in parentheses after it.
  Khfa_Cache *c = khfa_CacheCreate(f, T(Src() + "(:tables:records)").c_str(), Init(), &r);
  ASSERT_NE(c, nullptr) << r.Joined();
  ASSERT_EQ(khfa_CacheWrite(c, bytes.data(), static_cast<int32_t>(bytes.size()), &r),
            static_cast<int32_t>(bytes.size()));
  khfa_CacheClose(c, &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_EQ(khfa_FileClose(f, &r), 0);

  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(CheckFile(folder, "dst.img"), "");
  f = khfa_FileOpen(T(Dst()).c_str(), KTXT_T("r"), Init(), &r);
  ASSERT_NE(f, nullptr);
  c = khfa_CacheOpen(f, T(Dst() + "(:tables:records)").c_str(), 0, &r);
  ASSERT_NE(c, nullptr) << r.Joined();
  // The stream's byte count is one more than the bytes written: 307277 bytes give 307278. The copy
  // has to keep that number too.
  EXPECT_EQ(c->byteCount, static_cast<int32_t>(bytes.size()) + 1);
  std::vector<unsigned char> back(bytes.size());
  khfa_CacheSeek(c, 0, 0, &r);
  EXPECT_EQ(khfa_CacheRead(c, back.data(), static_cast<int32_t>(back.size()), &r), static_cast<int32_t>(back.size()));
  EXPECT_TRUE(back == bytes);
  khfa_CacheFree(c, nullptr);
  EXPECT_EQ(khfa_FileFreeSpaceSize(f), 0);
  khfa_FileClose(f, nullptr);
}

// The stream bytes of every flat cache node of a file, by path.
std::vector<std::pair<std::string, std::string>> FlatStreams(const std::string &path) {
  std::vector<std::pair<std::string, std::string>> out;
  Report r;
  Khfa_File *f = khfa_FileOpen(T(path).c_str(), KTXT_T("r"), Init(), &r);
  EXPECT_NE(f, nullptr) << r.Joined();
  if (!f) return out;
  // The list holds node paths and belongs to this function. A null list, as when nothing is found,
  // gives an empty result.
  _kstr_StringList *list = khfa_ObjectList(f, KTXT_T(":"), nullptr, KTXT_T("Khfa_CacheNode"), &r);
  for (int32_t i = 0; list && i < list->count; ++i) {
    const std::string node = Narrow(list->strings[i]);
    Khfa_Cache *c = khfa_CacheOpen(f, T(std::string(path).append("(").append(node).append(")")).c_str(), 0, &r);
    EXPECT_NE(c, nullptr) << node << ": " << r.Joined();
    // The failure is already recorded, so the remaining nodes are still collected.
    if (!c) continue;
    std::string bytes(static_cast<size_t>(c->byteCount), '\0');
    khfa_CacheSeek(c, 0, 0, &r);
    // The buffer is cut to the number of bytes read, so a short read shows as a shorter stream and
    // not as trailing zeros.
    bytes.resize(static_cast<size_t>(khfa_CacheRead(c, bytes.data(), static_cast<int32_t>(bytes.size()), &r)));
    out.emplace_back(node, bytes);
    khfa_CacheFree(c, nullptr);
  }
  if (list) kstr_StringListDelete(list, nullptr);
  khfa_FileClose(f, nullptr);
  return out;
}

TEST_F(CopyTest, RecordTablesSurviveTheCopy) {
  Report r;
  Khfa_Table *master = khfa_TableCreate(T(Src()).c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr, &r);
  ASSERT_NE(master, nullptr) << r.Joined();
  Khfa_TableRecordStructure *s = khfa_TableRecordStructureCreate(&r);
  s->fields = kdlm_InitList(sizeof(Khfa_TableField), 8, nullptr);
  Khfa_TableField name{kstr_Duplicate(KTXT_T("Name")), KHFA_FIELD_CHAR, 12},
      area{kstr_Duplicate(KTXT_T("Area")), KHFA_FIELD_INT, 8};
  kdlm_Add(s->fields, &name, nullptr);
  kdlm_Add(s->fields, &area, nullptr);
  s->count = 2;
  Khfa_Table *t = khfa_TableCreate(T(Src()).c_str(), master, KTXT_T("parcels"), s, 7, 1, nullptr, &r);
  ASSERT_NE(t, nullptr) << r.Joined();
  // Taken from the table just created instead of adding up field widths, so records match whatever
  // layout the library chose.
  const int32_t length = t->structure.length;
  for (int i = 0; i < 50; ++i) {
    std::string text = "parcel" + std::to_string(i);
    text.resize(12, ' ');
    // The name fills 12 characters, then comes a comma and the number; record 5 is parcel5 padded
    // to 12, a comma and 35, padded again to the record length.
    text += "," + std::to_string(i * 7);
    text.resize(static_cast<size_t>(length), ' ');
    TString record = T(text);
    // The size is passed in bytes, not characters, so it grows with the width of Ktxt_TChar.
    int32_t io = length * static_cast<int32_t>(sizeof(Ktxt_TChar));
    khfa_TableRecordWrite(t, -1, record.data(), io, &io, &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  khfa_TableClose(t, &r);
  kmsc_HeapFree(t);
  khfa_TableClose(master, &r);
  // Closing a table leaves its structure allocated, so the file pointer is fetched after the close
  // and before the structure is freed. The file is closed last, once both tables are done with it.
  Khfa_File *file = master->file;
  kmsc_HeapFree(master);
  khfa_TableRecordStructureFree(s, nullptr);
  khfa_CacheFileClose(file, nullptr);

  const auto before = FlatStreams(Src());
  // The master table and parcels each have a stream, so fewer than two would mean the comparison
  // misses one.
  ASSERT_GE(before.size(), 2u);
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(FlatStreams(Dst()), before);
  EXPECT_EQ(CheckFile(folder, "dst.img"), "");
  // The copy's master table opens and names the table created.
  file = khfa_FileOpen(T(Dst()).c_str(), KTXT_T("r"), Init(), &r);
  ASSERT_NE(file, nullptr);
  t = khfa_TableOpen(file, T(Dst() + "(:master)").c_str(), 0, &r);
  ASSERT_NE(t, nullptr) << r.Joined();
  // A master record is 256 bytes in both builds.
  TString back(256 / sizeof(Ktxt_TChar) + 1, 0);
  EXPECT_GT(khfa_TableRecordRead(t, 1, back.data(), 256, &r), 0) << r.Joined();
  std::unique_ptr<Ktxt_TChar, int (*)(void *)> field(khfa_GetRecordFieldByName(t, KTXT_T("Name"), back.c_str(), &r),
                                                     &kmsc_HeapFree);
  ASSERT_NE(field, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(field.get()), "parcels");
  khfa_TableClose(t, nullptr);
  kmsc_HeapFree(t);
  khfa_FileClose(file, nullptr);
}

TEST_F(CopyTest, SixtyFourBitCacheStreamSurvivesTheCopy) {
  Report r;
  Khfa_File *f = khfa_FileCreate(T(Src()).c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  // 2565 bytes fill 41 blocks of 64. An index block holds 8 positions, so 6 index blocks under a
  // root are needed, and the copy has to rebuild more than one level. The last block is only
  // partly filled.
  const std::vector<unsigned char> bytes = Pattern(64 * 40 + 5, 9);
  {
    KmifDesignT none;
    std::unique_ptr<khfa::Cache> c(khfa::Cache::Create(f, KTXT_T(":big"), 64, 2, 0, none));
    // The cache is destroyed at the closing brace, before the file is closed, as it works through
    // the open file.
    c->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  ASSERT_EQ(khfa_FileClose(f, &r), 0);

  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(hfa_test::Problems(hfa_check::CheckSparse(Dst())), "");
  // Opened for writing because a second cache is created in the copy below.
  f = khfa_FileOpen(T(Dst()).c_str(), KTXT_T("r+b"), Init(), &r);
  ASSERT_NE(f, nullptr);
  {
    KmifDesignT none;
    khfa::Cache c(f, KTXT_T(":big"), khfa::CacheReadOnly, none);
    std::vector<unsigned char> back(bytes.size() + 10);
    c.Seek(0, 0);
    // Asking for 10 bytes too many returns 2566, up to the stream's byte count, which is one past
    // the data.
    EXPECT_EQ(c.Read(back.data(), static_cast<uint32_t>(back.size())), bytes.size() + 1);
    back.resize(bytes.size());
    EXPECT_TRUE(back == bytes);
    // The copy's own 64-bit list works: a new cache takes fresh space.
    std::unique_ptr<khfa::Cache> more(khfa::Cache::Create(f, KTXT_T(":more"), 64, 2, 0, none));
    more->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  {
    KmifDesignT none;
    // A new cache object starts with fresh buffers, so this read shows that the blocks of :more
    // did not land on those of :big in the file.
    khfa::Cache c(f, KTXT_T(":big"), khfa::CacheReadOnly, none);
    std::vector<unsigned char> back(bytes.size());
    c.Seek(0, 0);
    c.Read(back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_TRUE(back == bytes);
  }
  khfa_FileClose(f, nullptr);
  EXPECT_EQ(hfa_test::Problems(hfa_check::CheckSparse(Dst())), "");
}

// A source whose dictionary describes "Khfa_Ptr64" larger than the
// library's head: the copy does not write its empty head through that
// design; it is refused, leaves the destination as it was and no
// temporary behind.
TEST_F(CopyRefusal, ACraftedHeadDesignIsRefused) {
  Report r;
  Khfa_File *f = NewOpenFile(folder, "src.img", r);
  ASSERT_NE(f, nullptr) << r.Joined();
  KMIF_DICTIONARY *crafted = kmif_DictionaryCreate(nullptr);
  // Eight 32-bit words make a record of 32 bytes.
  KMIF_DESIGN *ptr = kmif_DesignCreate(crafted, KTXT_T("Khfa_Ptr64"), &r, KMIF_ULONG | KMIF_FIXED_ARRAY,
                                       KTXT_T("doubleWords"), int32_t{8}, 0);
  kmif_DesignCreate(crafted, KTXT_T("Khfa_FreeListNode64"), &r, KMIF_ULONG | KMIF_FIXED_ARRAY, KTXT_T("words"),
                    int32_t{4}, 0);
  ASSERT_NE(ptr, nullptr) << r.Joined();
  khfa_DictionaryMergeWithFileDictionary(f, crafted, 1, &r);
  kmif_DictionaryDestroy(crafted);
  ASSERT_FALSE(r) << r.Joined();
  const uint32_t head[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The separate dictionary is gone by now, so the design comes from the file's own dictionary.
  // The array passed has eight words because the write reads as much as that design describes.
  khfa_ObjectWrite(f, KTXT_T(":"), KTXT_T("FreeList64"), KTXT_T("Khfa_Ptr64"), KHFA_WRITE_LAST_CHILD, head,
                   kmif_DictionarySearchByName(f->dictionary, KTXT_T("Khfa_Ptr64"), nullptr), &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  khfa_FileCopy(T(Src()).c_str(), T(Dst()).c_str(), Init(), &r, 0);
  EXPECT_TRUE(r.Has("CopyFreeListHead 3 The source's Khfa_Ptr64 design is not the library's")) << r.Joined();
  ExpectDestinationUntouched();
  EXPECT_EQ(Files(), (std::vector<std::string>{"dst.img", "src.img"}));
}

TEST_F(CopyTest, ListingOfASmallFile) {
  Report r;
  Khfa_File *f = khfa_FileCreate(T(Src()).c_str(), Init(), &r);
  ASSERT_NE(f, nullptr);
  DesignPtr pair = PairDesign();
  KMIF_DESIGN *d = kmif_AddDesignToDictionary(f->dictionary, pair.get(), &r);
  ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "a", "Group"));
  Pair p{1.5, 7};
  khfa_ObjectWrite(f, KTXT_T(":a"), KTXT_T("p"), KTXT_T("Pair"), KHFA_WRITE_LAST_CHILD, &p, d, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Fixed times, so that the text is known.
  for (const char *path : {":a", ":a:p"}) {
    khfa_EntrySeek(f, KHFA_SEEK_PATH, T(path).c_str(), &r);
    // The fraction is there to show that the listing prints whole seconds: the expected text is
    // made from 86400.
    f->currentEntry->modTime = 86400.4;
    khfa_EntryWrite(f, KHFA_WRITE_REWRITE, nullptr, nullptr, &r);
  }
  int64_t t = 86400;
  // The expected text comes from the library's own conversion, so it holds in any time zone.
  std::string when = Narrow(ktim_TimeConvert(&t));
  while (!when.empty() && when.back() == '\n') when.pop_back();
  basalt_test::LogRecorder log;
  khfa_ListFile(f, 0, &r);
  // Each entry: a blank line, the path indented by depth, the time, then
  // the object through its design (or its type without one).
  EXPECT_EQ(log.Joined(), "\n:a (last modified " + when + ")\n" + "(Group Object)\n" + "\n    :a:p (last modified " +
                              when + ")\n" + "    struct Pair {\n" + "        double x = 1.5000000000000000e+00   \n" +
                              "        long n = 7\n" + "    } \n");
  log.Clear();
  // With 1 as the second argument the listing shows the entry's name alone, p, where 0 gave the
  // full path :a:p; the indentation by depth stays.
  khfa_ListFile(f, 1, &r);
  EXPECT_NE(log.Joined().find("    p (last modified"), std::string::npos) << log.Joined();
  khfa_FileClose(f, nullptr);
}

}  // namespace
