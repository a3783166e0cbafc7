// Changing the entry tree: the five placements with the root rule and
// inherited names, the name-length limit in stored bytes, batch mode,
// rename, move with its errors, and deleting subtrees and the root with
// their space given back (the independent checker confirms every file).
#include "hfa_test_support.h"

namespace {

using namespace hfa_test;

// Checks changes to the entry tree by writing, renaming, moving and deleting entries, then
// comparing child lists, current paths and stored positions with what each step should leave.
// Every test works on one open handle, so a step starts from wherever the previous one left the
// current entry, and the tests navigate explicitly before a placement that depends on it.
// Reopening drops what the handle remembers, so the same expectations can be tested against the
// file alone. The independent checker runs at each reopening and once more at teardown.
class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    f = khfa_FileCreate(folder.Name("w.img").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
  }
  // The null test covers a handle that was never obtained. The file check comes after the close,
  // so it sees what the handle finally left on disk.
  void TearDown() override {
    if (f) {
      EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
    }
    EXPECT_EQ(CheckFile(folder, "w.img"), "");
  }
  // Closes and opens again: nothing recorded, nothing cached.
  void Reopen() {
    // The close must come first: the checker reads the file itself, and the new handle must start
    // from a finished file.
    ASSERT_EQ(khfa_FileClose(f, nullptr), 0);
    ASSERT_EQ(CheckFile(folder, "w.img"), "");
    Report r;
    f = khfa_FileOpen(folder.Name("w.img").c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
  }
  // Position 0 stands for "not found". The assertion leaves only this helper, so a failed Go marks
  // the test as failed but the caller still runs on, with whatever entry is current.
  void Go(const std::string &path) { ASSERT_NE(PositionOf(f, path), 0u) << path; }
  std::vector<std::string> Children(const std::string &path) {
    EXPECT_NE(PositionOf(f, path), 0u) << path;
    // ChildNames lists the children of the current entry, which PositionOf has just set. Calling
    // Children therefore moves the current entry, so anything to be checked about the earlier one
    // has to be checked before.
    return ChildNames(f);
  }
  using Names = std::vector<std::string>;
  Folder folder;
  Khfa_File *f = nullptr;
};

TEST_F(WriteTest, AtTheRootEveryPlacementButThreeAddsALastChild) {
  const struct {
    int32_t placement;
    const char *name;
  } steps[] = {{4, "a"}, {0, "b"}, {1, "c"}, {2, "d"}, {3, "first"}, {9, "e"}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.name);
    // Each write leaves the new child current, so the root has to be made current again for its
    // rule to apply to the next placement.
    Go(":");
    // At the root, placement 0 adds a child instead of rewriting the entry, 1 and 2 add no
    // siblings, and even the unlisted value 9 appends. Only 3 goes to the front, which is why
    // "first" precedes "a" although it is written fifth.
    ASSERT_TRUE(WriteEntry(f, s.placement, s.name, "T"));
    EXPECT_EQ(CurrentPath(f), std::string(":") + s.name);
  }
  EXPECT_EQ(Children(":"), (Names{"first", "a", "b", "c", "d", "e"}));
  Reopen();
  EXPECT_EQ(Children(":"), (Names{"first", "a", "b", "c", "d", "e"}));
  // Listing the children ends on the parent again, here the root.
  EXPECT_EQ(Narrow(f->currentEntry->name), "root");
}

// The steps build on each other, so their order matters. Writing "mm" after m when n already
// follows gives m, mm, n, which shows an insertion between two linked siblings; writing "k" before
// mm does the same from the other side. Placement 7 away from the root succeeds without adding
// anything and leaves :p current, unlike 9 at the root, which appends.
TEST_F(WriteTest, PlacementsAroundAnEntry) {
  ASSERT_TRUE(WriteEntry(f, 4, "p", "T"));
  ASSERT_TRUE(WriteEntry(f, 3, "m", "T"));
  const struct {
    const char *at;
    int32_t placement;
    const char *name;
    Names after;  // children of :p afterwards
    const char *current;
  } steps[] = {
      {":p:m", 1, "n", {"m", "n"}, ":p:n"},
      {":p:m", 1, "mm", {"m", "mm", "n"}, ":p:mm"},
      {":p:m", 2, "l", {"l", "m", "mm", "n"}, ":p:l"},
      {":p:mm", 2, "k", {"l", "m", "k", "mm", "n"}, ":p:k"},
      {":p", 3, "f", {"f", "l", "m", "k", "mm", "n"}, ":p:f"},
      {":p", 4, "z", {"f", "l", "m", "k", "mm", "n", "z"}, ":p:z"},
      {":p", 7, "ignored", {"f", "l", "m", "k", "mm", "n", "z"}, ":p"},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(std::string(s.at) + " " + std::to_string(s.placement) + " " + s.name);
    Go(s.at);
    ASSERT_TRUE(WriteEntry(f, s.placement, s.name, "T"));
    // This has to precede the Children call below, which makes :p current.
    EXPECT_EQ(CurrentPath(f), s.current);
    EXPECT_EQ(Children(":p"), s.after);
  }
  // Every new entry is found by its path in a fresh handle too.
  Reopen();
  for (const char *n : {"f", "l", "m", "k", "mm", "n", "z"}) EXPECT_NE(PositionOf(f, std::string(":p:") + n), 0u) << n;
  // The unlisted placement left no entry in the file either, not just none in the first handle.
  EXPECT_EQ(PositionOf(f, ":p:ignored"), 0u);
}

// Placement 4 remembers the last child it wrote; every change of the
// siblings in between (deletes whose space is taken again, moves, writes
// after the last child, writes under other parents) must still put the
// new entry at the end.
TEST_F(WriteTest, LastChildWritesFollowEveryChangeOfTheSiblings) {
  ASSERT_TRUE(WriteEntry(f, 4, "p", "T"));
  Go(":");
  ASSERT_TRUE(WriteEntry(f, 4, "q", "T"));
  // The kind decides how the two strings of a step are read: a parent or entry path with a plain
  // name, or two full paths for a move.
  enum Kind { kLast, kAfter, kFirst, kDelete, kMove };
  const struct {
    Kind kind;
    const char *at;    // the parent (kLast, kFirst), the entry (kAfter, kDelete), from (kMove)
    const char *name;  // the new entry (to for kMove)
    Names p, q;        // children of :p and :q afterwards
  } steps[] = {
      {kLast, ":p", "a", {"a"}, {}},
      {kLast, ":p", "b", {"a", "b"}, {}},
      {kLast, ":p", "c", {"a", "b", "c"}, {}},
      {kDelete, ":p:c", "", {"a", "b"}, {}},
      {kLast, ":q", "x", {"a", "b"}, {"x"}},  // may take c's space
      {kLast, ":p", "d", {"a", "b", "d"}, {"x"}},
      {kAfter, ":p:d", "e", {"a", "b", "d", "e"}, {"x"}},
      {kLast, ":p", "f", {"a", "b", "d", "e", "f"}, {"x"}},
      {kLast, ":p:f", "f1", {"a", "b", "d", "e", "f"}, {"x"}},
      {kLast, ":p", "g", {"a", "b", "d", "e", "f", "g"}, {"x"}},
      // A moved entry becomes the first child of its new parent.
      {kMove, ":p:g", ":q:g", {"a", "b", "d", "e", "f"}, {"g", "x"}},
      {kLast, ":p", "h", {"a", "b", "d", "e", "f", "h"}, {"g", "x"}},
      {kDelete, ":p:h", "", {"a", "b", "d", "e", "f"}, {"g", "x"}},
      {kDelete, ":p:f", "", {"a", "b", "d", "e"}, {"g", "x"}},
      {kLast, ":q", "y", {"a", "b", "d", "e"}, {"g", "x", "y"}},
      {kLast, ":q", "z", {"a", "b", "d", "e"}, {"g", "x", "y", "z"}},
      {kLast, ":p", "i", {"a", "b", "d", "e", "i"}, {"g", "x", "y", "z"}},
      {kMove, ":q:z", ":p:z", {"z", "a", "b", "d", "e", "i"}, {"g", "x", "y"}},
      {kLast, ":p", "j", {"z", "a", "b", "d", "e", "i", "j"}, {"g", "x", "y"}},
      {kFirst, ":p", "o", {"o", "z", "a", "b", "d", "e", "i", "j"}, {"g", "x", "y"}},
      {kLast, ":p", "k", {"o", "z", "a", "b", "d", "e", "i", "j", "k"}, {"g", "x", "y"}},
      {kDelete, ":q:y", "", {"o", "z", "a", "b", "d", "e", "i", "j", "k"}, {"g", "x"}},
      {kDelete, ":q:x", "", {"o", "z", "a", "b", "d", "e", "i", "j", "k"}, {"g"}},
      {kDelete, ":q:g", "", {"o", "z", "a", "b", "d", "e", "i", "j", "k"}, {}},
      {kLast, ":q", "w", {"o", "z", "a", "b", "d", "e", "i", "j", "k"}, {"w"}},
      {kLast, ":q", "v", {"o", "z", "a", "b", "d", "e", "i", "j", "k"}, {"w", "v"}},
  };
  // An example of what the table guards: after c is deleted, x may be written under :q into the
  // same space. If the handle still took that position for the last child of :p, the next write,
  // d, would be linked behind x. The expected lists a, b, d and x rule that out.
  for (const auto &s : steps) {
    SCOPED_TRACE(std::string(s.at) + " " + s.name);
    Report r;
    // The checks at the end of each step leave :q current, so every step has to navigate anew. For
    // a move this only confirms that the source exists, since both its paths are absolute.
    Go(s.at);
    switch (s.kind) {
      case kLast:
      case kFirst:
        ASSERT_TRUE(WriteEntry(f, s.kind == kLast ? 4 : 3, s.name, "T"));
        EXPECT_EQ(CurrentPath(f), std::string(s.at) + ":" + s.name);
        break;
      case kAfter: ASSERT_TRUE(WriteEntry(f, 1, s.name, "T")); break;
      case kDelete:
        // Success is judged by the report, not by the returned entry.
        khfa_EntryDelete(f, &r);
        ASSERT_FALSE(r) << r.Joined();
        break;
      case kMove:
        khfa_EntryMove(f, T(s.at).c_str(), T(s.name).c_str(), &r);
        ASSERT_FALSE(r) << r.Joined();
        break;
    }
    // Both parents are compared after every step, so an entry linked into the wrong list shows up
    // at the step that caused it.
    EXPECT_EQ(Children(":p"), s.p);
    EXPECT_EQ(Children(":q"), s.q);
  }
  EXPECT_EQ(PositionOf(f, ":p:f:f1"), 0u);  // went with f
  Reopen();
  EXPECT_EQ(Children(":p"), (Names{"o", "z", "a", "b", "d", "e", "i", "j", "k"}));
  EXPECT_EQ(Children(":q"), (Names{"w", "v"}));
  // A fresh handle remembers nothing and still appends at the end.
  Go(":p");
  ASSERT_TRUE(WriteEntry(f, 4, "l", "T"));
  EXPECT_EQ(Children(":p"), (Names{"o", "z", "a", "b", "d", "e", "i", "j", "k", "l"}));
}

TEST_F(WriteTest, NullNameAndTypeAreInherited) {
  ASSERT_TRUE(WriteEntry(f, 4, "a", "Ta"));
  Report r;
  // With a current, placement 1 and two nulls make a sibling that takes both name and type from
  // it. Two siblings may thus share a name.
  Khfa_Entry *e = khfa_EntryWrite(f, 1, nullptr, nullptr, &r);
  ASSERT_NE(e, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(e->name), "a");
  EXPECT_EQ(Narrow(e->type), "Ta");
  // The type comes from the entry that was current before the write, here the second a. That entry
  // becomes the parent, so c does not appear among the children of the root.
  e = khfa_EntryWrite(f, 3, T("c").c_str(), nullptr, &r);
  ASSERT_NE(e, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(e->type), "Ta");
  // Name and type are inherited, data is not: the new entry starts without a block.
  EXPECT_EQ(e->data, 0u);
  EXPECT_EQ(e->dataSize, 0);
  EXPECT_EQ(Children(":"), (Names{"a", "a"}));
  // A rewrite with a new type only keeps the name and the path.
  ASSERT_NE(khfa_EntryWrite(f, 0, nullptr, T("Tb").c_str(), &r), nullptr);
  EXPECT_EQ(Narrow(f->currentEntry->type), "Tb");
}

TEST_F(WriteTest, NameLimitCountsStoredBytes) {
  const std::string e = "\xc3\xa9";  // é: two UTF-8 bytes
  // The two strings differ by one é but straddle the limit: e31 takes 62 bytes and e32 takes 64.
  std::string e31, e32;
  for (int i = 0; i < 31; ++i) e31 += e;
  e32 = e31 + e;
  const struct {
    std::string name;
    // The mixed names show that characters are not what counts: 62 n's and an é are 63 characters
    // but 64 bytes and are refused, while 61 n's and an é make 63 bytes and pass.
    bool accepted;
  } cases[] = {{std::string(63, 'n'), true},      {std::string(64, 'n'), false},   {e31, true}, {e32, false},
               {std::string(62, 'n') + e, false}, {std::string(61, 'n') + e, true}};
  ASSERT_TRUE(WriteEntry(f, 4, "p", "T"));
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
    // An accepted write leaves the new child current, so without this the next name would go one
    // level deeper.
    Go(":p");
    Report r;
    const TString name = T(c.name);
    Khfa_Entry *written = khfa_EntryWrite(f, 4, name.c_str(), T("T").c_str(), &r);
    EXPECT_EQ(written != nullptr, c.accepted) << r.Joined();
    if (!c.accepted) {
      // The message quotes the refused name in full and says "character" although the limit is
      // applied to bytes.
      EXPECT_EQ(r.Lines().front(),
                "khfa_EntryWrite 3187 The length of KHFA entry name '" + c.name + "' exceeds the 63 character maximum");
    }
  }
  Report r;
  // One byte more than the 31 a type may have.
  std::string longType(32, 't');
  EXPECT_EQ(khfa_EntryWrite(f, 1, T("q").c_str(), T(longType).c_str(), &r), nullptr);
  EXPECT_TRUE(
      r.Has("khfa_EntryWrite 3188 The length of KHFA entry type '" + longType + "' exceeds the 31 character maximum"))
      << r.Joined();
  Reopen();
  // The three accepted names are read back from the file, so a name cut short on disk would fail
  // here even though the write had succeeded.
  for (const std::string &name : {std::string(63, 'n'), e31, std::string(61, 'n') + e}) {
    ASSERT_NE(PositionOf(f, ":p:" + name), 0u);
    EXPECT_EQ(Narrow(f->currentEntry->name), name);
    EXPECT_EQ(CurrentPath(f), ":p:" + name);
  }
}

TEST_F(WriteTest, NamesWithColonsAndBackslashesRoundTripThroughPaths) {
  ASSERT_TRUE(WriteEntry(f, 4, "a:b", "T"));
  ASSERT_TRUE(WriteEntry(f, 3, "c\\d", "T"));
  // The stored names hold a bare colon and a bare backslash; only the path text escapes them. The
  // path reads :a\:b:c\\d, with the backslashes doubled once more by the C++ literal.
  EXPECT_EQ(CurrentPath(f), ":a\\:b:c\\\\d");
  Reopen();
  ASSERT_NE(PositionOf(f, ":a\\:b:c\\\\d"), 0u);
  EXPECT_EQ(Narrow(f->currentEntry->name), "c\\d");
  // Without the escape the colon separates two components, so this asks for b below a, and there
  // is no entry a.
  EXPECT_EQ(PositionOf(f, ":a:b"), 0u);
}

TEST_F(WriteTest, BatchModeRules) {
  ASSERT_TRUE(WriteEntry(f, 4, "s", "T"));
  // This gives the start entry a next sibling, needed for the first refusal below and for checking
  // at the end that the batch left that link intact.
  ASSERT_TRUE(WriteEntry(f, 1, "after", "T"));
  Go(":s");
  Report r;
  // Option 3 with value 0 turns batch mode on, and value 1 turns it off again. The entry current
  // at this moment becomes the start entry, so the Go above must come first.
  khfa_FileChange(f, &r, 3, 0, 0);
  ASSERT_EQ(f->modeFlags & 1, 1);
  EXPECT_EQ(f->batchStart, f->currentPosition);
  const struct {
    int32_t placement;
    const char *name;
    const char *report;
  } refused[] = {{1, "x", "khfa_EntryWrite 3222 Cannot write before an existing node in batch mode"},
                 {2, "x", "khfa_EntryWrite 3299 Invalid write position for batch write mode"},
                 {4, "x", "khfa_EntryWrite 3299 Invalid write position for batch write mode"},
                 {0, "x", "khfa_EntryWrite 3205 Cannot change the name of the noCache start node in batch mode"}};
  for (const auto &c : refused) {
    SCOPED_TRACE(c.report);
    // A refused write leaves the batch usable: the real writes further down still start from s.
    EXPECT_EQ(khfa_EntryWrite(f, c.placement, T(c.name).c_str(), T("T").c_str(), &r), nullptr);
    EXPECT_TRUE(r.Has(c.report)) << r.Joined();
  }
  EXPECT_EQ(khfa_EntrySeek(f, 1, nullptr, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_EntrySeek 3945 Invalid seek method for writing w/o caching")) << r.Joined();
  EXPECT_EQ(khfa_EntryDelete(f, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_EntryDelete 4546 Deletion not allowed while cache is not in use")) << r.Joined();
  // A child, its sibling, a grandchild; back up with method 6.
  ASSERT_TRUE(WriteEntry(f, 3, "c1", "T"));
  ASSERT_TRUE(WriteEntry(f, 1, "c2", "T"));
  ASSERT_TRUE(WriteEntry(f, 3, "g", "T"));
  // Placement 0 may change name and type here because g is not the start entry.
  ASSERT_TRUE(WriteEntry(f, 0, "g2", "T2"));
  ASSERT_NE(khfa_EntrySeek(f, 6, nullptr, &r), nullptr) << r.Joined();
  EXPECT_EQ(Narrow(f->currentEntry->name), "c2");
  // c2 already has g2 below it. A batch entry gets its first child once; further ones have to be
  // added as siblings while the batch is still on that level.
  EXPECT_EQ(khfa_EntryWrite(f, 3, T("x").c_str(), nullptr, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_EntryWrite 3259 Cannot write additional offspring to a node in batch mode"));
  ASSERT_NE(khfa_EntrySeek(f, 6, nullptr, &r), nullptr);
  EXPECT_EQ(Narrow(f->currentEntry->name), "s");
  // The climb ends at the start entry. The seek returns null without a report, so this is an
  // ordinary end and not an error.
  EXPECT_EQ(khfa_EntrySeek(f, 6, nullptr, &r), nullptr);  // the start entry
  EXPECT_FALSE(r) << r.Joined();
  khfa_FileChange(f, &r, 3, 1, 0);
  EXPECT_EQ(f->modeFlags & 1, 0);
  EXPECT_EQ(CurrentPath(f), ":s");
  EXPECT_EQ(Children(":s"), (Names{"c1", "c2"}));
  EXPECT_EQ(Children(":s:c2"), (Names{"g2"}));
  Reopen();
  EXPECT_EQ(Children(":"), (Names{"s", "after"}));
  ASSERT_NE(PositionOf(f, ":s:c2:g2"), 0u);
  EXPECT_EQ(Narrow(f->currentEntry->type), "T2");
}

TEST_F(WriteTest, RenameKeepsItsPlace) {
  ASSERT_TRUE(WriteEntry(f, 4, "a", "T"));
  for (const char *n : {"b", "c"}) ASSERT_TRUE(WriteEntry(f, 1, n, "T"));
  ASSERT_TRUE(WriteEntry(f, 3, "kid", "T"));
  const uint32_t b = PositionOf(f, ":b");
  Report r;
  ASSERT_NE(khfa_EntryWrite(f, 0, T("bee").c_str(), nullptr, &r), nullptr) << r.Joined();
  // The renamed entry keeps its record position, so links from its siblings stay valid.
  EXPECT_EQ(f->currentPosition, b);
  EXPECT_EQ(CurrentPath(f), ":bee");
  EXPECT_EQ(Children(":"), (Names{"a", "bee", "c"}));
  // PositionOf recorded :b before the rename, so this would still find the entry if the old path
  // stayed in the table of the handle.
  EXPECT_EQ(PositionOf(f, ":b"), 0u);
  EXPECT_EQ(PositionOf(f, ":bee"), b);
  // The same through a move to the same parent.
  khfa_EntryMove(f, T(":c").c_str(), T(":sea").c_str(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // A move within one parent only renames: sea stays third, where a move to another parent would
  // have made it the first child.
  EXPECT_EQ(Children(":"), (Names{"a", "bee", "sea"}));
  // The path of a descendant must follow the new name of its parent.
  EXPECT_NE(PositionOf(f, ":sea:kid"), 0u);
  EXPECT_EQ(PositionOf(f, ":c"), 0u);
  khfa_EntryMove(f, T(":a").c_str(), T(":ay").c_str(), &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":ay");
  EXPECT_EQ(Children(":"), (Names{"ay", "bee", "sea"}));
  Reopen();
  EXPECT_EQ(Children(":"), (Names{"ay", "bee", "sea"}));
}

// :a with x (with data and children) between w and y, :b with k.
class MoveTest : public WriteTest {
 protected:
  // The order of the writes matters, as each starts from the entry the last one left current. The
  // data goes to x before x1 is written, and x is made current again for y, which otherwise would
  // become a sibling of x21.
  void SetUp() override {
    WriteTest::SetUp();
    ASSERT_TRUE(WriteEntry(f, 4, "a", "T"));
    ASSERT_TRUE(WriteEntry(f, 3, "w", "T"));
    ASSERT_TRUE(WriteEntry(f, 1, "x", "T"));
    const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Report r;
    khfa_ObjectDataWrite(f, nullptr, nullptr, nullptr, 0, bytes, 16, &r);
    ASSERT_FALSE(r) << r.Joined();
    ASSERT_TRUE(WriteEntry(f, 3, "x1", "T"));
    ASSERT_TRUE(WriteEntry(f, 1, "x2", "T"));
    ASSERT_TRUE(WriteEntry(f, 3, "x21", "T"));
    Go(":a:x");
    ASSERT_TRUE(WriteEntry(f, 1, "y", "T"));
    Go(":");
    ASSERT_TRUE(WriteEntry(f, 4, "b", "T"));
    ASSERT_TRUE(WriteEntry(f, 3, "k", "T"));
    x = PositionOf(f, ":a:x");
    // PositionOf has just made x current, so this is the position of its data block. The tests
    // compare against it after moves and deletes.
    data = f->currentEntry->data;
  }
  uint32_t x = 0, data = 0;
};

TEST_F(MoveTest, AMoveRelinksAndKeepsDataAndChildren) {
  Report r;
  khfa_EntryMove(f, T(":a:x").c_str(), T(":b:x").c_str(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // A move changes links, not places: x keeps its record position and, as checked below, its data
  // position.
  EXPECT_EQ(f->currentPosition, x);
  EXPECT_EQ(CurrentPath(f), ":b:x");
  // The first pass checks what the handle remembers, the second what the file holds after
  // reopening.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "reopened" : "same handle");
    EXPECT_EQ(Children(":a"), (Names{"w", "y"}));
    // A moved entry becomes the first child of its new parent, so x precedes k.
    EXPECT_EQ(Children(":b"), (Names{"x", "k"}));
    EXPECT_EQ(Children(":b:x"), (Names{"x1", "x2"}));
    EXPECT_NE(PositionOf(f, ":b:x:x2:x21"), 0u);
    EXPECT_EQ(PositionOf(f, ":a:x"), 0u);
    ASSERT_EQ(PositionOf(f, ":b:x"), x);
    EXPECT_EQ(f->currentEntry->data, data);
    void *bytes = nullptr;
    int32_t size = 0;
    ASSERT_NE(khfa_ObjectDataReadIfPresent(f, T(":b:x").c_str(), nullptr, 17, &bytes, &size, nullptr, &r), nullptr)
        << r.Joined();
    ASSERT_EQ(size, 16);
    EXPECT_EQ(static_cast<unsigned char *>(bytes)[15], 16);
    // The buffer handed out by the read belongs to the caller.
    kmsc_HeapFree(bytes);
    if (pass == 0) Reopen();
  }
  // Back again, now as a relative move below :b, then the first of :a.
  Go(":b");
  // Only the source is relative: "x" is looked up below the current :b, while the destination is a
  // full path.
  khfa_EntryMove(f, T("x").c_str(), T(":a:x").c_str(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // The move back does not restore the old order: x was between w and y and is now first.
  EXPECT_EQ(Children(":a"), (Names{"x", "w", "y"}));
  EXPECT_EQ(Children(":b"), (Names{"k"}));
  // Into an entry without children, and the last child away.
  khfa_EntryMove(f, T(":a:y").c_str(), T(":b:k:y").c_str(), &r);
  ASSERT_FALSE(r) << r.Joined();
  khfa_EntryMove(f, T(":b:k:y").c_str(), T(":why").c_str(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // k gained its first child and lost its only one, so its child link must be empty again.
  EXPECT_EQ(Children(":b:k"), Names{});
  EXPECT_EQ(Children(":"), (Names{"why", "a", "b"}));
  EXPECT_EQ(Children(":a"), (Names{"x", "w"}));
}

// The last component of the destination is the new name and the rest must be an existing parent.
// An entry cannot move below itself, which would cut the subtree off in a loop, and the root
// cannot move at all.
TEST_F(MoveTest, MoveErrors) {
  const std::string fileName = folder.Path("w.img");
  const struct {
    const char *from, *to, *report;
  } cases[] = {
      {":a", ":a:b", "khfa_EntryMove 5823 Invalid 'move to' path"},
      {":a", ":a:x:q", "khfa_EntryMove 5823 Invalid 'move to' path"},
      {":", ":q", "khfa_EntryMove 5823 Invalid 'move to' path"},
      {":a:x", ":b:k", nullptr},
      {":a:x", ":nowhere:x", "khfa_EntryMove 5867 :nowhere|Node not found"},
      {":a:nothing", ":b:q", "khfa_EntryMove 5878 :a:nothing|Node not found"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    Report r;
    khfa_EntryMove(f, T(c.from).c_str(), T(c.to).c_str(), &r);
    // A null report marks the one case whose message contains the name of the test file, which is
    // known only at run time.
    const std::string expected =
        c.report ? c.report : "khfa_EntryMove 5834 :b:k|Node already exists for file " + fileName;
    EXPECT_EQ(r.Lines().empty() ? "" : r.Lines().front(), expected) << r.Joined();
  }
  Report r;
  khfa_EntryMove(f, nullptr, T(":b").c_str(), &r);
  EXPECT_TRUE(r.Has("khfa_EntryMove 5794 Args"));
  // The name is 64 bytes, one over the limit that applies to writes too.
  khfa_EntryMove(f, T(":a:x").c_str(), T(":b:" + std::string(64, 'n')).c_str(), &r);
  EXPECT_TRUE(r.Has("khfa_EntryMove 5853 " + std::string(64, 'n') + ":  Name too long")) << r.Joined();
  // Nothing moved.
  EXPECT_EQ(Children(":a"), (Names{"w", "x", "y"}));
  EXPECT_EQ(Children(":b"), (Names{"k"}));
}

TEST_F(MoveTest, DeletingASubtreeFreesEveryEntryAndBlock) {
  // x has three descendants in two levels and a data block; the checker
  // sees every entry space and block covered by free space afterwards.
  Reopen();
  // The handle was just reopened, so the file on disk is complete when the checker reads it.
  hfa_check::Image before = hfa_check::Check(folder.Read("w.img"));
  ASSERT_EQ(Problems(before), "");
  Go(":a:x");
  std::vector<uint32_t> gone;
  // The positions must be collected before the delete, because the paths lead nowhere afterwards.
  // The loop ends with x21 current, hence the second Go to x; without it only x21 would be
  // deleted.
  for (const char *p : {":a:x", ":a:x:x1", ":a:x:x2", ":a:x:x2:x21"}) gone.push_back(PositionOf(f, p));
  Go(":a:x");
  Report r;
  Khfa_Entry *now = khfa_EntryDelete(f, &r);
  ASSERT_NE(now, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(now->name), "y");  // the next sibling
  EXPECT_EQ(CurrentPath(f), ":a:y");
  EXPECT_EQ(Children(":a"), (Names{"w", "y"}));
  EXPECT_EQ(PositionOf(f, ":a:x:x1"), 0u);
  Reopen();
  const hfa_check::Image after = hfa_check::Check(folder.Read("w.img"));
  ASSERT_EQ(Problems(after), "");
  // The four are x, x1, x2 and x21.
  EXPECT_EQ(after.entries.size() + 4, before.entries.size());
  // Each entry occupies 128 bytes, and the whole of that must be covered by free space.
  for (uint32_t at : gone) EXPECT_TRUE(after.Free(at, 128)) << at;
  EXPECT_TRUE(after.Free(data, 16));
  // The last of its siblings leaves the previous one current; an only
  // child the parent.
  Go(":a:y");
  now = khfa_EntryDelete(f, &r);
  ASSERT_NE(now, nullptr) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":a:w");
  Go(":b:k");
  now = khfa_EntryDelete(f, &r);
  ASSERT_NE(now, nullptr) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":b");
  EXPECT_EQ(khfa_EntryCurrentHasChild(f, &r), 0);
  // New entries take the freed space.
  const int64_t end = f->endOfFile;
  ASSERT_TRUE(WriteEntry(f, 4, "again", "T"));
  // An unchanged end of file shows that the entry was placed in freed space and not appended.
  EXPECT_EQ(f->endOfFile, end);
}

TEST_F(MoveTest, DeletingTheRootEmptiesTheFile) {
  Reopen();
  const hfa_check::Image before = hfa_check::Check(folder.Read("w.img"));
  Go(":");
  Report r;
  // Null is the regular result here, since the root itself stays and no report is made. Callers
  // have to look at the report to tell this from a failure.
  EXPECT_EQ(khfa_EntryDelete(f, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(CurrentPath(f), ":");
  EXPECT_EQ(khfa_EntryCurrentHasChild(f, &r), 0);
  EXPECT_EQ(PositionOf(f, ":a"), 0u);
  EXPECT_EQ(PositionOf(f, ":b:k"), 0u);
  Reopen();
  const hfa_check::Image im = hfa_check::Check(folder.Read("w.img"));
  EXPECT_EQ(im.entries.size(), 1u);
  // Every other entry and every data block is free space now.
  for (uint32_t at : before.entries) {
    // The root is the one entry that survives, so its space must not be expected to be free.
    if (at != im.rootEntryPtr) {
      EXPECT_TRUE(im.Free(at, 128)) << at;
    }
  }
  for (const auto &block : before.dataBlocks) EXPECT_TRUE(im.Free(block.first, block.second));
  // The root, a, w, x, x1, x2, x21, y, b and k. The count makes sure the loops above did not pass
  // on an empty list.
  EXPECT_EQ(before.entries.size(), 10u);
  // The emptied file must still take entries; the reopened handle stands at the root.
  ASSERT_TRUE(WriteEntry(f, 4, "new", "T"));
  EXPECT_EQ(Children(":"), (Names{"new"}));
}

}  // namespace
