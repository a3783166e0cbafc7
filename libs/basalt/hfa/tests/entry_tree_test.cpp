// Navigation of the entry tree: every seek method on a tree the tests
// build, the name checks, the path table (only the unrecorded tail of a
// path is searched, method 13 starts at the last recorded child, method 17
// finds recorded paths only), broken links, saved positions among siblings
// of one name, and peek.
#include "hfa_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace hfa_test;

// root ── a (Ta) ── x (Tx), y (Ty), x (Tz)
//      ├─ b (Tb) ── c (Tc)
//      └─ d (Ta)
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    Khfa_File *f = khfa_FileCreate(Name().c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    WriteEntry(f, 4, "a", "Ta");
    WriteEntry(f, 3, "x", "Tx");
    WriteEntry(f, 1, "y", "Ty");
    WriteEntry(f, 1, "x", "Tz");
    ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr) << r.Joined();
    WriteEntry(f, 4, "b", "Tb");
    WriteEntry(f, 3, "c", "Tc");
    ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr) << r.Joined();
    WriteEntry(f, 4, "d", "Ta");
    ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
    ASSERT_EQ(CheckFile(folder, "t.img"), "");
  }
  void TearDown() override { EXPECT_EQ(CheckFile(folder, "t.img"), ""); }

  TString Name() const { return folder.Name("t.img"); }
  // A fresh handle: only the root is recorded.
  Khfa_File *Open(int32_t cache = 1) {
    Report r;
    Khfa_File *f = khfa_FileOpenWithOptions(Name().c_str(), T("r+b").c_str(), Init(), &r, 4, cache, 0);
    EXPECT_NE(f, nullptr) << r.Joined();
    return f;
  }
  Folder folder;
};

struct SeekCase {
  const char *start;  // reached with method 8 first
  int32_t method;
  const char *name;
  bool found;
  const char *path;    // current entry afterwards
  const char *type;    // its type
  const char *report;  // outermost report line, "" for none
};

TEST_F(TreeTest, EveryMethodFoundAndNotFound) {
  const SeekCase cases[] = {
      {":a:y", 0, nullptr, true, ":", "root", ""},
      {":a:x", 1, nullptr, true, ":a:y", "Ty", ""},
      {":b", 1, nullptr, true, ":d", "Ta", ""},
      {":d", 1, nullptr, false, ":d", "Ta", ""},
      {":", 1, nullptr, false, ":", "root", ""},
      {":a:y", 2, nullptr, true, ":a:x", "Tx", ""},
      {":a", 2, nullptr, false, ":a", "Ta", ""},
      {":d", 3, nullptr, true, ":a", "Ta", ""},
      {":a", 3, nullptr, true, ":a", "Ta", ""},
      {":a", 4, nullptr, true, ":d", "Ta", ""},
      {":d", 4, nullptr, true, ":d", "Ta", ""},
      {":a", 5, nullptr, true, ":a:x", "Tx", ""},
      {":d", 5, nullptr, false, ":d", "Ta", ""},
      {":b:c", 6, nullptr, true, ":b", "Tb", ""},
      {":", 6, nullptr, false, ":", "root", ""},
      {":a", 7, "b", true, ":b", "Tb", ""},
      {":a", 7, "a", true, ":a", "Ta", ""},
      {":a", 7, "zz", false, ":d", "Ta", ""},
      {":", 7, "a", true, ":a", "Ta", ""},
      {":a:x", 7, "x", true, ":a:x", "Tx", ""},
      {":", 8, ":b:c", true, ":b:c", "Tc", ""},
      {":", 8, ":a:y:", true, ":a:y", "Ty", ""},
      {":a:y", 8, ":", true, ":", "root", ""},
      {":a", 8, "b", true, ":b", "Tb", ""},
      {":a", 8, "y", false, ":d", "Ta", ""},
      {":a:x", 8, "y", true, ":a:y", "Ty", ""},
      {":", 8, ":b:q", false, ":b:c", "Tc", ""},
      {":a:x", 9, nullptr, true, ":a:y", "Ty", ""},
      {":a", 9, nullptr, true, ":a:x", "Tx", ""},
      {":b:c", 9, nullptr, true, ":d", "Ta", ""},
      {":d", 9, nullptr, false, ":", "root", ""},
      {":", 10, "Tc", true, ":b:c", "Tc", ""},
      {":a:y", 10, "Ta", true, ":d", "Ta", ""},
      {":b", 10, "Tq", false, ":", "root", ""},
      {":", 11, "y", true, ":a:y", "Ty", ""},
      {":a:y", 11, "x", true, ":a:x", "Tz", ""},
      {":", 11, "q", false, ":", "root", ""},
      {":", 12, "b", true, ":b", "Tb", ""},
      {":a", 12, "y", true, ":a:y", "Ty", ""},
      {":a", 12, "q", false, ":a:x", "Tz", ""},
      {":d", 12, "q", false, ":d", "Ta", ""},
      {":a:x", 13, "y", true, ":a:y", "Ty", ""},
      {":a", 13, "d", true, ":d", "Ta", ""},
      {":a", 13, "q", false, ":d", "Ta", ""},
      {":", 14, "Tb", true, ":b", "Tb", ""},
      {":a", 14, "Tz", true, ":a:x", "Tz", ""},
      {":a", 14, "Tq", false, ":a:x", "Tz", ""},
      {":d", 14, "Tq", false, ":d", "Ta", ""},
      {":d", 15, "Ta", true, ":a", "Ta", ""},
      {":d", 15, "Tq", false, ":d", "Ta", ""},
      {":b", 16, "Ta", true, ":d", "Ta", ""},
      {":b", 16, "Tb", true, ":b", "Tb", ""},
      {":b", 16, "Tx", false, ":d", "Ta", ""},
      {":", 16, "Tb", true, ":b", "Tb", ""},
      {":a:y", 17, nullptr, true, ":a:y", "Ty", ""},
      {":b:c", 17, ":b", true, ":b", "Tb", ""},
      {":", 17, ":b:c", false, ":", "root", "khfa_EntrySeek 4424 Couldn't set current entry"},
      {":a", 19, nullptr, false, ":a", "Ta", "khfa_EntrySeek 3925 Invalid seek method"},
      {":a", -1, nullptr, false, ":a", "Ta", "khfa_EntrySeek 3925 Invalid seek method"},
      {":a", 7, nullptr, false, ":a", "Ta",
       "khfa_EntrySeek 3907 Name parameter must not be null for requested seek type"},
      {":a", 8, "", false, ":a", "Ta", "khfa_EntrySeek 3911 Name parameter must not be null string"},
      {":a", 17, "", false, ":a", "Ta", "khfa_EntrySeek 3917 Name parameter must not be null string"},
  };
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(std::string(c.start) + " method " + std::to_string(c.method) + " " + (c.name ? c.name : "(null)"));
    Khfa_File *f = Open();
    ASSERT_NE(f, nullptr);
    Report r;
    ASSERT_NE(khfa_EntrySeek(f, 8, T(c.start).c_str(), &r), nullptr) << r.Joined();
    const TString name = c.name ? T(c.name) : TString();
    Khfa_Entry *e = khfa_EntrySeek(f, c.method, c.name ? name.c_str() : nullptr, &r);
    EXPECT_EQ(e != nullptr, c.found) << r.Joined();
    if (e) {
      EXPECT_EQ(e, f->currentEntry);
    }
    EXPECT_EQ(CurrentPath(f), c.path);
    EXPECT_EQ(Narrow(f->currentEntry->type), c.type);
    EXPECT_EQ(r.Lines().empty() ? std::string() : r.Lines().front(), c.report) << r.Joined();
    EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  }
}

TEST_F(TreeTest, IgnoredNameIsWarnedAboutAndTheMoveStillHappens) {
  Khfa_File *f = Open();
  basalt_test::LogRecorder log;
  Report r;
  ASSERT_NE(khfa_EntrySeek(f, 8, T(":a").c_str(), &r), nullptr);
  Khfa_Entry *e = khfa_EntrySeek(f, 5, T("zz").c_str(), &r);
  ASSERT_NE(e, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(e->name), "x");
  EXPECT_NE(log.Joined().find("Name parameter 'zz' will be ignored"), std::string::npos) << log.Joined();
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(TreeTest, MethodSevenAtARootWithoutChildrenLeavesTheRoot) {
  Report r;
  Khfa_File *f = khfa_FileCreate(folder.Name("empty.img").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(khfa_EntrySeek(f, 7, T("a").c_str(), &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":");
  EXPECT_EQ(khfa_EntrySeek(f, 9, nullptr, &r), nullptr);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  EXPECT_EQ(CheckFile(folder, "empty.img"), "");
}

TEST_F(TreeTest, NeighbourTestsAndThePathText) {
  Khfa_File *f = Open();
  Report r;
  ASSERT_NE(khfa_EntrySeek(f, 8, T(":a:y").c_str(), &r), nullptr);
  EXPECT_EQ(khfa_EntryCurrentHasNext(f, &r), 1);
  EXPECT_EQ(khfa_EntryCurrentHasPrev(f, &r), 1);
  EXPECT_EQ(khfa_EntryCurrentHasChild(f, &r), 0);
  EXPECT_EQ(Narrow(static_cast<const Ktxt_TChar *>(f->pathText)), ":a:y:");
  EXPECT_EQ(f->pathDepth, 2);
  EXPECT_EQ(f->pathLength, 5);
  ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr);
  EXPECT_EQ(khfa_EntryCurrentHasChild(f, &r), 1);
  EXPECT_EQ(khfa_EntryCurrentHasNext(f, &r), 0);
  EXPECT_EQ(f->pathDepth, 0);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

// Writes four bytes into the file through the handle (its buffer stays
// coherent).
void Poke(Khfa_File *f, uint32_t position, uint32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  Report r;
  ASSERT_EQ(khfa_FileMIFDataWrite(f, position, 4, bytes, &r), 0) << r.Joined();
}

class PathTableTest : public ::testing::Test {
 protected:
  // :p with children c1 .. c5.
  void SetUp() override {
    Report r;
    Khfa_File *f = khfa_FileCreate(folder.Name("p.img").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    WriteEntry(f, 4, "p", "T");
    WriteEntry(f, 4, "c1", "T");
    for (const char *n : {"c2", "c3", "c4", "c5"}) WriteEntry(f, 1, n, "T");
    ASSERT_EQ(khfa_FileClose(f, &r), 0);
  }
  // Without the entry cache every read goes to the file.
  Khfa_File *Open() {
    Report r;
    Khfa_File *f = khfa_FileOpenWithOptions(folder.Name("p.img").c_str(), T("r+b").c_str(), Init(), &r, 4, 0, 0);
    EXPECT_NE(f, nullptr) << r.Joined();
    return f;
  }
  Folder folder;
};

TEST_F(PathTableTest, OnlyTheUnrecordedTailIsSearched) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  const uint32_t c1 = PositionOf(f, ":p:c1");
  ASSERT_NE(PositionOf(f, ":p:c3"), 0u);  // records c1 .. c3
  Poke(f, c1, 0x7FFFFF00);                // c1's next now points outside the file
  basalt_test::LogRecorder log;
  EXPECT_NE(PositionOf(f, ":p:c5"), 0u);  // from c3 on
  EXPECT_NE(PositionOf(f, ":p:c2"), 0u);  // from the table
  EXPECT_EQ(log.Joined().find("Corrupt"), std::string::npos) << log.Joined();
  // The broken link is real: walking from c1 meets it.
  ASSERT_NE(PositionOf(f, ":p:c1"), 0u);
  Report r;
  EXPECT_EQ(khfa_EntrySeek(f, 1, nullptr, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_NE(log.Joined().find("Corrupt sibling entry"), std::string::npos) << log.Joined();
  Poke(f, c1, PositionOf(f, ":p:c2"));
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  EXPECT_EQ(CheckFile(folder, "p.img"), "");
}

TEST_F(PathTableTest, MethodThirteenStartsAtTheLastRecordedChild) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  const uint32_t c2 = PositionOf(f, ":p:c2");
  ASSERT_NE(PositionOf(f, ":p:c1"), 0u);  // c1 and c2 recorded, last child c2
  Poke(f, c2 + 24, 'z');                  // c2 is renamed "z2" on disk behind the table's back
  Report r;
  // From c1: c2 comes from the table; c4 is searched from c2 on.
  ASSERT_NE(khfa_EntrySeek(f, 13, T("c4").c_str(), &r), nullptr) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":p:c4");
  ASSERT_NE(khfa_EntrySeek(f, 13, T("c2").c_str(), &r), nullptr) << r.Joined();
  EXPECT_EQ(f->currentPosition, c2);
  // A name that only an unrecorded entry before the last recorded child
  // carries is not found.
  EXPECT_EQ(khfa_EntrySeek(f, 13, T("z2").c_str(), &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  Poke(f, c2 + 24, 'c');
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(PathTableTest, MethodSeventeenFindsOnlyRecordedPaths) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  Report r;
  EXPECT_EQ(khfa_EntrySeek(f, 17, T(":p:c3").c_str(), &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_EntrySeek 4424 Couldn't set current entry")) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":");
  ASSERT_NE(PositionOf(f, ":p:c3"), 0u);
  ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr);
  ASSERT_NE(khfa_EntrySeek(f, 17, T(":p:c3").c_str(), &r), nullptr) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":p:c3");
  // A relative path names a descendant of the current entry.
  ASSERT_NE(khfa_EntrySeek(f, 17, T(":p").c_str(), &r), nullptr) << r.Joined();
  ASSERT_NE(khfa_EntrySeek(f, 17, T("c2").c_str(), &r), nullptr) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":p:c2");
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

// A file whose links the test breaks on disk before opening it.
class BrokenLinkTest : public PathTableTest {
 protected:
  void Break(const std::string &path, uint32_t offset, uint32_t value) {
    Khfa_File *f = Open();
    ASSERT_NE(f, nullptr);
    const uint32_t at = PositionOf(f, path);
    ASSERT_NE(at, 0u);
    Poke(f, at + offset, value);
    ASSERT_EQ(khfa_FileClose(f, nullptr), 0);
  }
};

TEST_F(BrokenLinkTest, SiblingAndChildLinksWarnAndClearTheCachedLink) {
  struct Case {
    const char *what;
    const char *path;  // entry whose field is broken
    uint32_t offset;
    bool outside;      // the value points outside the file (else at c5)
    const char *from;  // where the broken move starts
    int32_t method;
    const char *warning;
  };
  const Case cases[] = {
      {"sibling prev does not point back", ":p:c3", 4, false, ":p:c2", 1,
       "Corrupt sibling entry (c3) of :p:c2: detected"},
      {"next outside the file", ":p:c2", 0, true, ":p:c2", 1, "Corrupt sibling entry (position"},
      {"child's prev not 0", ":p:c1", 4, false, ":p", 5, "Corrupt child entry (c1) of :p: detected"},
      {"child inside the header", ":p", 12, true, ":p", 5, "Corrupt child entry (position"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Khfa_File *probe = Open();
    const uint32_t c5 = PositionOf(probe, ":p:c5");
    khfa_FileClose(probe, nullptr);
    Break(c.path, c.offset, c.outside ? (c.offset == 12 ? 66u : 0x7FFFFF00u) : c5);
    Khfa_File *f = Open();
    ASSERT_NE(f, nullptr);
    basalt_test::LogRecorder log;
    Report r;
    // Walking there the long way: seek each step so the broken move is
    // the last one.
    if (std::string(c.from) == ":p:c2") {
      ASSERT_NE(PositionOf(f, ":p:c1"), 0u);
      ASSERT_NE(khfa_EntrySeek(f, 1, nullptr, &r), nullptr);
    } else {
      ASSERT_NE(PositionOf(f, ":p"), 0u);
    }
    const uint32_t before = f->currentPosition;
    log.Clear();
    EXPECT_EQ(khfa_EntrySeek(f, c.method, nullptr, &r), nullptr);
    EXPECT_FALSE(r) << r.Joined();
    EXPECT_EQ(f->currentPosition, before);
    EXPECT_NE(log.Joined().find(c.warning), std::string::npos) << log.Joined();
    EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  }
}

TEST_F(BrokenLinkTest, AParentOutsideTheFileIsNotFollowed) {
  Khfa_File *f = Open();
  const uint32_t c4 = PositionOf(f, ":p:c4");
  const uint32_t c5 = PositionOf(f, ":p:c5");
  ASSERT_NE(c4, 0u);
  ASSERT_NE(c5, 0u);
  Poke(f, c4 + 8, 0x7FFFFF00);
  Report r;
  ASSERT_NE(khfa_EntrySeek(f, 17, T(":p:c4").c_str(), &r), nullptr) << r.Joined();  // re-read from the file
  basalt_test::LogRecorder log;
  EXPECT_EQ(khfa_EntrySeek(f, 6, nullptr, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(f->currentPosition, c4);
  EXPECT_NE(log.Joined().find("Corrupt parent entry (position"), std::string::npos) << log.Joined();
  // Nor by a pre-order walk climbing out of c5.
  Poke(f, c5 + 8, 0x7FFFFF00);
  ASSERT_NE(khfa_EntrySeek(f, 17, T(":p:c5").c_str(), &r), nullptr);
  EXPECT_EQ(khfa_EntrySeek(f, 9, nullptr, &r), nullptr);
  EXPECT_EQ(CurrentPath(f), ":");
  khfa_FileClose(f, nullptr);
}

TEST_F(BrokenLinkTest, TheCachedCopyDropsTheBrokenLink) {
  // The handle writes :p:c2 (so its copy is cached with a time), then the
  // link it holds to c3 is found broken.
  Report r;
  Khfa_File *f = khfa_FileOpen(folder.Name("p.img").c_str(), T("r+b").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr);
  const uint32_t c3 = PositionOf(f, ":p:c3");
  ASSERT_NE(PositionOf(f, ":p:c2"), 0u);
  f->currentEntry->modTime = 5;
  ASSERT_NE(khfa_EntryWrite(f, 0, nullptr, nullptr, &r), nullptr) << r.Joined();
  Poke(f, c3 + 4, 0);  // c3's prev no longer points back
  basalt_test::LogRecorder log;
  EXPECT_EQ(khfa_EntrySeek(f, 1, nullptr, &r), nullptr);
  EXPECT_NE(log.Joined().find("Corrupt sibling entry (c3) of :p:c2: detected"), std::string::npos);
  // The cached copy now has no next: a fresh read of c2 from the cache
  // treats the damaged link as absent.
  ASSERT_NE(khfa_EntrySeek(f, 17, nullptr, &r), nullptr) << r.Joined();
  EXPECT_EQ(f->currentEntry->next, 0u);
  EXPECT_EQ(khfa_EntryCurrentHasNext(f, &r), 0);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(BrokenLinkTest, ALoopOfSiblingsEndsTheWalk) {
  // c2 and c3 point at each other both ways; a walk that starts at c2 by
  // its recorded path must stop.
  Khfa_File *f = Open();
  const uint32_t c2 = PositionOf(f, ":p:c2");
  const uint32_t c3 = PositionOf(f, ":p:c3");
  Poke(f, c3, c2);      // c3.next = c2
  Poke(f, c2 + 4, c3);  // c2.prev = c3
  basalt_test::LogRecorder log;
  Report r;
  ASSERT_NE(khfa_EntrySeek(f, 17, T(":p:c2").c_str(), &r), nullptr) << r.Joined();
  EXPECT_NE(khfa_EntrySeek(f, 4, nullptr, &r), nullptr) << r.Joined();
  EXPECT_NE(khfa_EntrySeek(f, 3, nullptr, &r), nullptr) << r.Joined();
  EXPECT_EQ(khfa_EntrySeek(f, 7, T("none").c_str(), &r), nullptr);
  EXPECT_NE(log.Joined().find("Corrupt sibling entry"), std::string::npos) << log.Joined();
  khfa_FileClose(f, nullptr);
}

TEST_F(PathTableTest, SavedPositionsAmongSiblingsOfOneName) {
  // Rename c2 .. c4 to "s": three siblings of one name.
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  Report r;
  std::vector<uint32_t> s;
  for (const char *n : {":p:c2", ":p:c3", ":p:c4"}) {
    ASSERT_NE(PositionOf(f, n), 0u);
    s.push_back(f->currentPosition);
    ASSERT_NE(khfa_EntryWrite(f, 0, T("s").c_str(), nullptr, &r), nullptr) << r.Joined();
  }
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  f = Open();
  // The path :p:s is recorded for the first of them.
  ASSERT_EQ(PositionOf(f, ":p:s"), s[0]);
  ASSERT_NE(khfa_EntrySeek(f, 1, nullptr, &r), nullptr);
  ASSERT_NE(khfa_EntrySeek(f, 1, nullptr, &r), nullptr);
  ASSERT_EQ(f->currentPosition, s[2]);
  Khfa_EntryPosition *third = khfa_EntryPositionGet(f, &r);
  ASSERT_NE(third, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(third->path), ":p:s");
  EXPECT_EQ(third->position, s[2]);
  ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr);
  khfa_EntryPositionSet(f, third, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(f->currentPosition, s[2]);
  EXPECT_EQ(CurrentPath(f), ":p:s");
  // By path and position alone (option 8).
  khfa_FileChange(f, &r, 8, 1, 0);
  ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr);
  khfa_EntryPositionSet(f, third, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(f->currentPosition, s[2]);
  khfa_FileChange(f, &r, 8, 0, 0);
  // A saved position before the recorded sibling cannot be reached.
  TString earlyPath = T(":p:s");
  Khfa_EntryPosition early{earlyPath.data(), PositionOf(f, ":p:c1")};
  khfa_EntryPositionSet(f, &early, &r);
  EXPECT_TRUE(r.Has("khfa_EntryPositionSet 5307 Cannot find entry position")) << r.Joined();
  TString never = T(":p:nothing");
  Khfa_EntryPosition missing{never.data(), 0};
  khfa_EntryPositionSet(f, &missing, &r);
  EXPECT_TRUE(r.Has("khfa_EntryPositionSet 5294 Couldn't find entry :p:nothing")) << r.Joined();
  khfa_EntryPositionSet(f, nullptr, &r);
  EXPECT_TRUE(r.Has("khfa_EntryPositionSet 5286 Null position parameter"));
  khfa_EntryPositionFree(&third, &r);
  EXPECT_EQ(third, nullptr);
  khfa_EntryPositionFree(&third, &r);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(PathTableTest, PeekLeavesTheCurrentEntry) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  Report r;
  ASSERT_NE(PositionOf(f, ":p:c2"), 0u);
  const Khfa_Entry *peeked = khfa_EntryPeek(f, 1, nullptr, &r);
  ASSERT_NE(peeked, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(peeked->name), "c3");
  EXPECT_EQ(CurrentPath(f), ":p:c2");
  EXPECT_EQ(Narrow(f->currentEntry->name), "c2");
  EXPECT_EQ(khfa_EntryPeek(f, 7, T("none").c_str(), &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":p:c2");
  // A failed seek (which leaves the root current) is undone as well.
  EXPECT_EQ(khfa_EntryPeek(f, 17, T(":p:zz").c_str(), &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_EntryPeek 5666 khfa_EntrySeek failed")) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":p:c2");
  // Each thread has its own copy.
  const Khfa_Entry *mine = khfa_EntryPeek(f, 2, nullptr, &r);
  ASSERT_NE(mine, nullptr);
  std::thread([&] {
    Khfa_File *g = Open();
    ASSERT_NE(PositionOf(g, ":p:c5"), 0u);
    const Khfa_Entry *theirs = khfa_EntryPeek(g, 6, nullptr, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(Narrow(theirs->name), "p");
    khfa_FileClose(g, nullptr);
  }).join();
  EXPECT_EQ(Narrow(mine->name), "c1");
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(PathTableTest, PeekWithMethodEighteenReadsTheSameRecordAgain) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  Report r;
  // The entries were written one after another: c1 is followed by c2.
  const uint32_t c1 = PositionOf(f, ":p:c1");
  const uint32_t c2 = PositionOf(f, ":p:c2");
  ASSERT_EQ(c2, c1 + 128);
  ASSERT_NE(PositionOf(f, ":p:c1"), 0u);
  ASSERT_EQ(kfio_Seek(f->fileHandle, static_cast<int32_t>(c2), 0, nullptr), static_cast<int32_t>(c2));
  const Khfa_Entry *peeked = khfa_EntryPeek(f, 18, nullptr, &r);
  ASSERT_NE(peeked, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(peeked->name), "c2");
  EXPECT_EQ(Narrow(f->currentEntry->name), "c1");
  Khfa_Entry *e = khfa_EntrySeek(f, 18, nullptr, &r);
  ASSERT_NE(e, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(e->name), "c2");
  EXPECT_EQ(f->currentPosition, c1);  // method 18 moves neither position nor path
  EXPECT_EQ(CurrentPath(f), ":p:c1");
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

}  // namespace
