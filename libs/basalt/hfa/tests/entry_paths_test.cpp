// The entry tree's bookkeeping where every writer and reader of a container
// passes: recorded paths given in each written form (escaped names, empty
// names, odd escapes) and saved positions restored anywhere in a tree; paths
// of deleted, renamed and moved entries forgotten; the entry cache agreeing
// with the file through rewrites, insertions and deletions in any order;
// names of every length written and read back exactly; and entry records
// in the file byte for byte as their design encodes them.
#include "hfa_test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace hfa_test;

// The number of names in an entry path (escaped ':' and '\\' inside names).
int ChildDepth(const std::string &path) {
  if (path == ":") return 0;
  int names = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') ++i;
    else if (path[i] == ':') ++names;
  }
  return names;
}

// root ── "a:b" (Tab) ── x (Tx)
//      ├─ "c\d" (Tcd)
//      └─ p (Tp) ── q (Tq), r (Tr)
class PathFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    Khfa_File *f = khfa_FileCreate(Name().c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    WriteEntry(f, KHFA_WRITE_LAST_CHILD, "a:b", "Tab");
    WriteEntry(f, KHFA_WRITE_LAST_CHILD, "x", "Tx");
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r), nullptr) << r.Joined();
    WriteEntry(f, KHFA_WRITE_LAST_CHILD, "c\\d", "Tcd");
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r), nullptr) << r.Joined();
    WriteEntry(f, KHFA_WRITE_LAST_CHILD, "p", "Tp");
    WriteEntry(f, KHFA_WRITE_LAST_CHILD, "q", "Tq");
    WriteEntry(f, KHFA_WRITE_AFTER, "r", "Tr");
    ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  }
  void TearDown() override { EXPECT_EQ(CheckFile(folder, "t.img"), ""); }

  TString Name() const { return folder.Name("t.img"); }
  Khfa_File *Open() {
    Report r;
    Khfa_File *f = khfa_FileOpen(Name().c_str(), T("r+b").c_str(), Init(), &r);
    EXPECT_NE(f, nullptr) << r.Joined();
    return f;
  }
  // Every entry's path in pre-order, reached (and so recorded) on the way.
  static std::vector<std::string> Walk(Khfa_File *f) {
    std::vector<std::string> paths;
    Report r;
    EXPECT_NE(khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r), nullptr);
    while (khfa_EntrySeek(f, KHFA_SEEK_PREORDER, nullptr, &r)) paths.push_back(CurrentPath(f));
    EXPECT_TRUE(r.Joined().empty()) << r.Joined();
    return paths;
  }
  Folder folder;
};

TEST_F(PathFormTest, RecordedPathsInEveryWrittenForm) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> paths = Walk(f);
  ASSERT_EQ(paths, (std::vector<std::string>{":a\\:b", ":a\\:b:x", ":c\\\\d", ":p", ":p:q", ":p:r"}));
  struct Case {
    const char *path;   // given to method 17
    const char *found;  // the current path afterwards; nullptr: not found
    const char *type;
  };
  const Case cases[] = {
      {":", ":", "root"},
      {":a\\:b", ":a\\:b", "Tab"},
      {":a\\:b:x", ":a\\:b:x", "Tx"},
      {":c\\\\d", ":c\\\\d", "Tcd"},
      {":p:q", ":p:q", "Tq"},
      // Forms that name the same entries once split into names.
      {":p::q", ":p:q", "Tq"},
      {"::p:r", ":p:r", "Tr"},
      {":p:q:", ":p:q", "Tq"},
      {":\\p:r", ":p:r", "Tr"},
      {":p\\:", nullptr, nullptr},   // the name "p:"
      {":p:q\\", nullptr, nullptr},  // the name "q\"
      {":p:zz", nullptr, nullptr},
      {":a:b", nullptr, nullptr},  // two names, a and b
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Report r;
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, T(":p:r").c_str(), &r), nullptr) << r.Joined();
    Khfa_Entry *e = khfa_EntrySeek(f, KHFA_SEEK_RECORDED, T(c.path).c_str(), &r);
    if (!c.found) {
      EXPECT_EQ(e, nullptr);
      EXPECT_TRUE(r.Has("khfa_EntrySeek 4424 Couldn't set current entry")) << r.Joined();
      EXPECT_EQ(CurrentPath(f), ":");
      continue;
    }
    ASSERT_NE(e, nullptr) << r.Joined();
    EXPECT_EQ(CurrentPath(f), c.found);
    EXPECT_EQ(Narrow(e->type), c.type);
    const uint32_t at = f->currentPosition;
    EXPECT_EQ(PositionOf(f, c.found), at);
  }
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(PathFormTest, SavedPositionsComeBackFromAnywhere) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> paths = Walk(f);
  for (const std::string &path : paths) {
    for (const std::string &elsewhere : paths) {
      SCOPED_TRACE(std::string(path).append(" from ").append(elsewhere));
      Report r;
      ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, T(path).c_str(), &r), nullptr) << r.Joined();
      const uint32_t at = f->currentPosition;
      const Khfa_Entry entry = *f->currentEntry;
      Khfa_EntryPosition *saved = khfa_EntryPositionGet(f, &r);
      ASSERT_NE(saved, nullptr) << r.Joined();
      ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, T(elsewhere).c_str(), &r), nullptr) << r.Joined();
      khfa_EntryPositionSet(f, saved, &r);
      khfa_EntryPositionFree(&saved, nullptr);
      EXPECT_TRUE(r.Joined().empty()) << r.Joined();
      EXPECT_EQ(f->currentPosition, at);
      EXPECT_EQ(CurrentPath(f), path);
      EXPECT_EQ(f->pathDepth, static_cast<int16_t>(ChildDepth(path)));
      EXPECT_EQ(Narrow(f->currentEntry->name), Narrow(entry.name));
      EXPECT_EQ(f->currentEntry->child, entry.child);
      EXPECT_EQ(f->currentEntry->next, entry.next);
      // The path text stays usable for relative moves.
      if (entry.child) {
        ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_CHILD, nullptr, &r), nullptr) << r.Joined();
        EXPECT_EQ(CurrentPath(f).rfind(path + ":", 0), 0u) << CurrentPath(f);
      }
    }
  }
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST_F(PathFormTest, RemovedAndRenamedPathsAreForgotten) {
  Khfa_File *f = Open();
  ASSERT_NE(f, nullptr);
  Walk(f);
  Report r;
  auto recorded = [&](const char *path) {
    Report q;
    return khfa_EntrySeek(f, KHFA_SEEK_RECORDED, T(path).c_str(), &q) ? f->currentPosition : 0u;
  };
  const uint32_t q = recorded(":p:q");
  ASSERT_NE(q, 0u);
  // Deleted: its path is gone, also right after it was looked up.
  ASSERT_NE(khfa_EntryDelete(f, &r), nullptr) << r.Joined();
  EXPECT_EQ(recorded(":p:q"), 0u);
  // Renamed: the old path is gone, the new one names the same entry.
  const uint32_t rAt = recorded(":p:r");
  ASSERT_NE(rAt, 0u);
  ASSERT_NE(khfa_EntryWrite(f, KHFA_WRITE_REWRITE, T("s").c_str(), nullptr, &r), nullptr) << r.Joined();
  EXPECT_EQ(recorded(":p:r"), 0u);
  EXPECT_EQ(recorded(":p:s"), rAt);
  // A new entry of the deleted name is found where it was written.
  ASSERT_NE(recorded(":p"), 0u);
  ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "q", "Tq2"));
  const uint32_t newQ = f->currentPosition;
  EXPECT_EQ(recorded(":p:q"), newQ);
  EXPECT_EQ(Narrow(f->currentEntry->type), "Tq2");
  // Appending after a deleted last child puts the entry last again.
  ASSERT_NE(recorded(":p"), 0u);
  ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "t", "Tt"));
  ASSERT_NE(khfa_EntryDelete(f, &r), nullptr) << r.Joined();
  ASSERT_NE(recorded(":p"), 0u);
  ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "u", "Tu"));
  ASSERT_NE(recorded(":p"), 0u);
  EXPECT_EQ(ChildNames(f), (std::vector<std::string>{"s", "q", "u"}));
  // Moved with its subtree: the paths below the old place are gone.
  ASSERT_NE(recorded(":a\\:b:x"), 0u);
  khfa_EntryMove(f, T(":a\\:b").c_str(), T(":p:ab").c_str(), &r);
  ASSERT_TRUE(r.Joined().empty()) << r.Joined();
  EXPECT_EQ(recorded(":a\\:b"), 0u);
  EXPECT_EQ(recorded(":a\\:b:x"), 0u);
  EXPECT_NE(PositionOf(f, ":p:ab:x"), 0u);
  // Deleting the root's children forgets every path.
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &r), nullptr);
  khfa_EntryDelete(f, &r);
  EXPECT_EQ(recorded(":p"), 0u);
  EXPECT_EQ(recorded(":p:u"), 0u);
  EXPECT_EQ(recorded(":"), f->rootEntryPtr);
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
}

// The children (name and type) of :g, walked through a handle.
std::vector<std::pair<std::string, std::string>> Children(Khfa_File *f) {
  std::vector<std::pair<std::string, std::string>> all;
  Report r;
  if (!khfa_EntrySeek(f, KHFA_SEEK_PATH, T(":g").c_str(), &r)) return all;
  for (Khfa_Entry *e = khfa_EntrySeek(f, KHFA_SEEK_CHILD, nullptr, &r); e;
       e = khfa_EntrySeek(f, KHFA_SEEK_NEXT, nullptr, &r))
    all.emplace_back(Narrow(e->name), Narrow(e->type));
  EXPECT_TRUE(r.Joined().empty()) << r.Joined();
  return all;
}

TEST(EntryCacheTest, RecordsAgreeWithTheFileThroughChangesInAnyOrder) {
  Folder folder;
  const TString name = folder.Name("c.img");
  Report r;
  Khfa_File *f = khfa_FileCreate(name.c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  std::vector<std::pair<std::string, std::string>> model;
  ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, "g", "Group"));
  for (int i = 0; i < 40; ++i) {
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, T(":g").c_str(), &r), nullptr) << r.Joined();
    const std::string n = "e" + std::to_string(i);
    ASSERT_TRUE(WriteEntry(f, KHFA_WRITE_LAST_CHILD, n, "T"));
    model.emplace_back(n, "T");
  }
  // Each step changes one entry, picked from the newest, the oldest and
  // the middle, through every kind of write.
  struct Step {
    const char *at;
    int32_t placement;  // -1: delete
    const char *name;
    const char *type;
  };
  const Step steps[] = {
      {"e39", KHFA_WRITE_REWRITE, nullptr, "Last"},
      {"e38", KHFA_WRITE_REWRITE, nullptr, "SecondLast"},
      {"e0", KHFA_WRITE_REWRITE, nullptr, "First"},
      {"e20", KHFA_WRITE_REWRITE, "m20", "Middle"},
      {"e39", KHFA_WRITE_AFTER, "n1", "New"},
      {"n1", KHFA_WRITE_AFTER, "n2", "New"},
      {"n1", -1, nullptr, nullptr},
      {"n2", KHFA_WRITE_REWRITE, nullptr, "Newest"},
      {"e10", KHFA_WRITE_BEFORE, "b10", "Before"},
      {"e38", -1, nullptr, nullptr},
      {"e39", KHFA_WRITE_REWRITE, nullptr, "LastAgain"},
      {"e0", -1, nullptr, nullptr},
      {"e1", KHFA_WRITE_BEFORE, "b1", "Front"},
      {"n2", KHFA_WRITE_AFTER, "n3", "New"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.at);
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, T(std::string(":g:") + s.at).c_str(), &r), nullptr) << r.Joined();
    auto it = model.begin();
    while (it != model.end() && it->first != s.at) ++it;
    ASSERT_NE(it, model.end());
    if (s.placement < 0) {
      ASSERT_NE(khfa_EntryDelete(f, &r), nullptr) << r.Joined();
      model.erase(it);
    } else if (s.placement == KHFA_WRITE_REWRITE) {
      const TString n = s.name ? T(s.name) : TString(), t = T(s.type);
      ASSERT_NE(khfa_EntryWrite(f, s.placement, s.name ? n.c_str() : nullptr, t.c_str(), &r), nullptr) << r.Joined();
      if (s.name) it->first = s.name;
      it->second = s.type;
    } else {
      ASSERT_TRUE(WriteEntry(f, s.placement, s.name, s.type));
      model.insert(s.placement == KHFA_WRITE_AFTER ? it + 1 : it, {s.name, s.type});
    }
    ASSERT_EQ(Children(f), model);
  }
  ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  EXPECT_EQ(CheckFile(folder, "c.img"), "");
  // A handle without the entry cache reads the file itself.
  f = khfa_FileOpenWithOptions(name.c_str(), T("rb").c_str(), Init(), &r, 4, 0, 0);
  ASSERT_NE(f, nullptr) << r.Joined();
  EXPECT_EQ(Children(f), model);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST(EntryNameTest, NamesAndTypesOfEveryLengthComeBackExactly) {
  Folder folder;
  const TString file = folder.Name("n.img");
  Report r;
  Khfa_File *f = khfa_FileCreate(file.c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  // Long and short in turn, so that a text left over from the record
  // before would show; the last ones are at the limits of the fields.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {std::string(60, 'n'), std::string(30, 't')}, {"a", "b"},   {"\xC3\xA9t\xC3\xA9", "\xC3\xA9"}, {"e", ""},
      {std::string(63, 'z'), std::string(31, 'y')}, {"mid", "x"},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_TRUE(WriteEntry(f, i ? KHFA_WRITE_AFTER : KHFA_WRITE_LAST_CHILD, "k" + std::to_string(i), "K"));
    // The name and type set by a rewrite, as the copy does.
    const TString n = T(entries[i].first), t = T(entries[i].second);
    ASSERT_NE(khfa_EntryWrite(f, KHFA_WRITE_REWRITE, n.c_str(), t.c_str(), &r), nullptr) << r.Joined();
  }
  ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  f = khfa_FileOpenWithOptions(file.c_str(), T("rb").c_str(), Init(), &r, 4, 0, 0);
  ASSERT_NE(f, nullptr) << r.Joined();
  size_t i = 0;
  for (Khfa_Entry *e = khfa_EntrySeek(f, KHFA_SEEK_CHILD, nullptr, &r); e;
       e = khfa_EntrySeek(f, KHFA_SEEK_NEXT, nullptr, &r), ++i) {
    ASSERT_LT(i, entries.size());
    EXPECT_EQ(Narrow(e->name), entries[i].first) << i;
    EXPECT_EQ(Narrow(e->type), entries[i].second) << i;
  }
  EXPECT_EQ(i, entries.size());
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  EXPECT_EQ(CheckFile(folder, "n.img"), "");
}

// The current entry's record in the file equals its design's encoding of
// the record in memory.
void ExpectRecordAsDesigned(Khfa_File *f) {
  Report r;
  KMIF_DESIGN *design = Khfa_Entry_Design(&r);
  ASSERT_NE(design, nullptr) << r.Joined();
  std::vector<unsigned char> expected(static_cast<size_t>(design->fileSize)), stored(expected.size());
  ASSERT_EQ(kmif_ConvertToMIF(nullptr, f->currentEntry, design, expected.data(), &r), design->fileSize) << r.Joined();
  ASSERT_EQ(khfa_FileMIFDataRead(f, f->currentPosition, design->fileSize, stored.data(), &r), 0) << r.Joined();
  EXPECT_EQ(stored, expected);
}

TEST(EntryRecordTest, RecordsInTheFileAreTheirDesignsEncoding) {
  Folder folder;
  Report r;
  Khfa_File *f = khfa_FileCreate(folder.Name("r.img").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  struct Case {
    std::string name, type;
    double modTime;
  };
  const Case cases[] = {
      {"plain", "Type", 1.5e9},
      {std::string(63, 'n'), std::string(31, 't'), -2.25},
      {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", 0.0},  // not ASCII: through the design in the wide build
      {"mixed\xC3\xA9", "ascii", std::numeric_limits<double>::quiet_NaN()},
      {"x", "\x7F", std::numeric_limits<double>::infinity()},
  };
  bool first = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteEntry(f, first ? KHFA_WRITE_LAST_CHILD : KHFA_WRITE_AFTER, c.name, c.type));
    first = false;
    ExpectRecordAsDesigned(f);
    f->currentEntry->modTime = c.modTime;
    f->currentEntry->dataSize = -7;
    ASSERT_NE(khfa_EntryWrite(f, KHFA_WRITE_REWRITE, nullptr, nullptr, &r), nullptr) << r.Joined();
    ExpectRecordAsDesigned(f);
    // An entry written together with its object, as a child.
    const unsigned char bytes[40] = {1, 2, 3};
    const TString n = T(c.name), t = T(c.type);
    khfa_ObjectDataWrite(f, nullptr, n.c_str(), t.c_str(), KHFA_WRITE_LAST_CHILD, bytes, sizeof bytes, &r);
    ASSERT_TRUE(r.Joined().empty()) << r.Joined();
    EXPECT_EQ(Narrow(f->currentEntry->name), c.name);
    ExpectRecordAsDesigned(f);
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PARENT, nullptr, &r), nullptr) << r.Joined();
    // The previous sibling after its link was written.
    if (f->currentEntry->prev) {
      ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PREV, nullptr, &r), nullptr) << r.Joined();
      ExpectRecordAsDesigned(f);
      ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_NEXT, nullptr, &r), nullptr) << r.Joined();
    }
  }
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  EXPECT_EQ(CheckFile(folder, "r.img"), "");
}

}  // namespace
