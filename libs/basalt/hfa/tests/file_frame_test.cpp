// The file frame: layout of a new file, files that are not container files,
// the open-file list, options, change announcements, record access and
// failures injected through the file layer's seam.
#include "hfa_test_support.h"
#include "kfio_seam.h"
#include "kmsc.h"

#include <kthr.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

namespace {

using namespace hfa_test;

// The dictionary text of the five base designs, as both builds write it.
std::string BaseDictionaryText(const std::string &bytes) {
  // The checker reads the dictionary's position and length from the file header, so the text is
  // cut out wherever it lies and not at an assumed offset.
  const auto im = hfa_check::Check(bytes);
  return bytes.substr(im.dictionaryPtr, im.dictionaryLength);
}

// The fixed offsets follow from each other: a 16-byte label and a 4-byte header pointer end at 20,
// zeros fill up to 64, the 18-byte header ends at 82, and the 128-byte root entry ends at 210,
// where the dictionary text starts and runs to the end of the file.
TEST(HfaFrame, NewFileHasTheFixedLayout) {
  Folder folder;
  const std::string bytes = NewFileBytes(folder, "new.img");
  const auto im = hfa_check::Check(bytes);
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
  // The length 16 is passed explicitly because the label's closing zero byte belongs to the
  // comparison; a plain C string would stop before it.
  EXPECT_EQ(bytes.substr(0, 16), std::string("KHFA_HEADER_TAG\0", 16));
  EXPECT_EQ(im.headerPtr, 64u);
  EXPECT_EQ(bytes.substr(20, 44), std::string(44, '\0'));
  EXPECT_EQ(im.version, 1);
  EXPECT_EQ(im.freeList, 0u);
  EXPECT_EQ(im.rootEntryPtr, 82u);
  EXPECT_EQ(im.entryHeaderLength, 128);
  EXPECT_EQ(im.dictionaryPtr, 210u);
  EXPECT_EQ(bytes.size(), 210u + im.dictionaryLength);
  const auto root = hfa_check::ReadEntry(im, 82);
  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.type, "root");
  // OR-ing the five links gives 0 only when each of them is 0, so one check covers them all.
  EXPECT_EQ(root.next | root.prev | root.parent | root.child | root.data, 0u);
  EXPECT_EQ(root.dataSize, 0);
  double modTime = 0;
  // The time field sits 120 bytes into the entry, at file offset 202. That is not a multiple of 8,
  // so the bytes are copied out instead of being read through a double pointer.
  std::memcpy(&modTime, bytes.data() + 82 + 120, 8);
  // The tolerance of 60 seconds absorbs the time between the creation of the file and this check.
  EXPECT_NEAR(modTime, static_cast<double>(std::time(nullptr)), 60.0);
  // The same text in both builds: the designs in the frame's order.
  EXPECT_EQ(BaseDictionaryText(bytes),
            "{1:lversion,1:LfreeList,1:LrootEntryPtr,1:sentryHeaderLength,1:LdictionaryPtr,}Khfa_File,"
            "{1:Lnext,1:Lprev,1:Lparent,1:Lchild,1:Ldata,1:ldataSize,64:cname,32:ctype,1:tmodTime,}Khfa_Entry,"
            "{16:clabel,1:LheaderPtr,}Khfa_HeaderTag,{1:LfreeList,1:lfreeSize,}Khfa_FreeListNode,"
            "{1:lsize,1:Lptr,}Khfa_Data,.");
  EXPECT_EQ(khfa_IsHFAFile(folder.Name("new.img").c_str(), nullptr), 1);
}

// Both text builds write the same bytes for the same calls (the root's
// modification time aside): one digest constant serves both test builds.
TEST(HfaFrame, BothBuildsWriteTheSameBytes) {
  // The calls cover allocation, freeing and a dictionary merge, so a change to how any of these
  // lays out bytes alters the size or the digest below. A deliberate format change needs both
  // constants renewed.
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "same.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t a = khfa_NextFreePos(f, 40, &r);
  const uint32_t b = khfa_NextFreePos(f, 3, &r);
  khfa_NextFreePos(f, 16, &r);
  khfa_FreeSpace(f, a, 40, &r);
  // This block was asked for with 3 bytes but goes back as 8, the size of a Khfa_FreeListNode
  // record with its two 4-byte fields, which a free block has to be able to hold.
  khfa_FreeSpace(f, b, 8, &r);
  KMIF_DICTIONARY *extra = kmif_DictionaryCreate(nullptr);
  // Fields are given as a type followed by a name, and the closing 0 ends the list. A fixed array
  // takes its element count after the name, spelled int32_t because a variadic call does not
  // convert it to the expected type.
  kmif_DesignCreate(extra, T("Pair").c_str(), &r, KMIF_LONG, T("a").c_str(), KMIF_CHAR | KMIF_FIXED_ARRAY,
                    T("label").c_str(), int32_t{12}, 0);
  khfa_DictionaryMergeWithFileDictionary(f, extra, 1, &r);
  // The close that writes the dictionary comes after this, so the file's own dictionary has to
  // hold the merged design by itself from here on.
  kmif_DictionaryDestroy(extra);
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  std::string bytes = folder.Read("same.img");
  // The fill below writes up to offset 210 through raw iterators, so a shorter file must end the
  // test here.
  ASSERT_GT(bytes.size(), 210u);
  // Offsets 202 to 209 hold the root's modification time (82 + 120, 8 bytes), which differs from
  // run to run and would change the digest.
  std::fill(bytes.begin() + 202, bytes.begin() + 210, '\0');
  uint64_t digest = 1469598103934665603ull;
  // Each byte is mixed in before the multiplication, so the result depends on the order of the
  // bytes as well as their values. Taking them as unsigned char avoids sign extension, and the
  // unsigned product wraps modulo 2 to the 64th.
  for (unsigned char c : bytes) digest = (digest ^ c) * 1099511628211ull;
  EXPECT_EQ(bytes.size(), 892u);
  EXPECT_EQ(digest, 7968042761297648454ull);
  const auto im = hfa_check::Check(bytes);
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
}

// The independent checker sees two used ranges on the same bytes: two
// objects sharing their data, an object's data over an entry record or
// over the dictionary.
TEST(HfaFrame, TheCheckerSeesDoubleAllocations) {
  // The test builds a valid file with two 16-byte objects, proves that the checker accepts it, and
  // then redirects one data pointer per case. The accepted file is needed first, since otherwise a
  // reported overlap could have been there before the change.
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "d.img", r);
  ASSERT_NE(f, nullptr) << r.Joined();
  const std::string a(16, 'a'), b(16, 'b');
  khfa_ObjectDataWrite(f, T(":").c_str(), T("a").c_str(), T("Blob").c_str(), KHFA_WRITE_LAST_CHILD, a.data(), 16, &r);
  khfa_ObjectDataWrite(f, T(":").c_str(), T("b").c_str(), T("Blob").c_str(), KHFA_WRITE_LAST_CHILD, b.data(), 16, &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  const std::string good = folder.Read("d.img");
  const auto im = hfa_check::Check(good);
  ASSERT_TRUE(im.problems.empty()) << Problems(im);
  uint32_t entryA = 0, entryB = 0;
  // Entry positions are looked up by name, so the test does not depend on where the allocator
  // placed the two records.
  for (uint32_t at : im.entries) {
    const hfa_check::Entry e = hfa_check::ReadEntry(im, at);
    if (e.name == "a") entryA = at;
    if (e.name == "b") entryB = at;
  }
  ASSERT_NE(entryA, 0u);
  ASSERT_NE(entryB, 0u);
  // b's data position (entry field at 16) moved onto other used bytes.
  auto moved = [&](uint32_t to) {
    std::string bytes = good;
    // The position is stored low byte first, so 210 becomes D2 00 00 00. Offset 16 follows the
    // four 4-byte links next, prev, parent and child.
    for (int i = 0; i < 4; ++i) bytes[entryB + 16 + i] = static_cast<char>((to >> (8 * i)) & 0xFF);
    return bytes;
  };
  const struct {
    const char *name;
    uint32_t to;
  } cases[] = {
      {"two objects on the same bytes", hfa_check::ReadEntry(im, entryA).data},
      {"data over an entry record", entryA + 40},
      {"data over the dictionary", im.dictionaryPtr},
  };
  // Only the start of b's data moves and its length stays 16. With entryA + 40 the range covers
  // bytes 40 to 55 of a's 128-byte record, which lie inside the name field.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto broken = hfa_check::Check(moved(c.to));
    EXPECT_NE(Problems(broken).find("overlaps used range"), std::string::npos) << Problems(broken);
  }
}

TEST(HfaFrame, ReopenedFileReadsBackItsFrame) {
  Folder folder;
  const std::string created = NewFileBytes(folder, "a.img");
  Report r;
  Khfa_File *f = khfa_FileOpen(folder.Name("a.img").c_str(), T("r").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  EXPECT_EQ(f->rootEntryPtr, 82u);
  EXPECT_EQ(f->headerPosition, 64u);
  EXPECT_EQ(f->readOnly, 1);
  EXPECT_EQ(Narrow(f->currentEntry->name), "root");
  EXPECT_EQ(f->currentPosition, 82u);
  ASSERT_NE(f->dictionary, nullptr);
  EXPECT_NE(kmif_DictionarySearchByName(f->dictionary, T("Khfa_Entry").c_str(), nullptr), nullptr);
  // A dictionary just read from the file must not count as changed, because that mark stands for
  // text still to be written.
  EXPECT_EQ(f->dictionary->changed, 0);
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  // A read-only opening and its close leave the bytes as created.
  EXPECT_EQ(folder.Read("a.img"), created);
}

// Files that are not container files, and files whose positions lie
// outside them: a clear report, nothing left open.
TEST(HfaFrame, CraftedFilesGiveClearReports) {
  Folder folder;
  const std::string good = NewFileBytes(folder, "good.img");
  // Patches a 32-bit value, low byte first, into a copy of the good file, so each case breaks
  // exactly one field. The offsets used are 16 for the header pointer, 64 for the version, 68 for
  // the free list, 72 for the root entry and 78 for the dictionary.
  auto with = [&](size_t at, uint32_t value) {
    std::string b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return b;
  };
  // Positions are judged with the record's length in mind: cut to 150 bytes, the file still
  // contains offset 82, but the root entry needs bytes up to 210 and so counts as outside. Cut to
  // 230, the frame is whole and only 20 bytes of dictionary text remain, so the failure comes from
  // the decoder instead.
  const struct {
    const char *name;
    std::string bytes;
    const char *message;  // in the report chain
    bool notHfa;          // option 7 = 0 silences it
    int32_t isHfa;        // khfa_IsHFAFile: the version of a good tag and header with a dictionary
  } cases[] = {
      {"short", good.substr(0, 37), "is not an KHFA file", true, 0},
      {"label", "X" + good.substr(1), "is not an KHFA file", true, 0},
      {"version0", with(64, 0), "is not an KHFA file", true, 0},
      {"headerOutside", with(16, 0x7FFFFF00), "is not an KHFA file", true, 0},
      {"rootOutside", with(72, 0x00100000), "root entry position 1048576 lies outside the file", false, 1},
      {"dictionaryOutside", with(78, 0x00100000), "dictionary position", false, 1},
      {"noDictionary", with(78, 0), "does not contain an KMIF dictionary", false, 0},
      {"freeListOutside", with(68, 0x00100000), "free list position", false, 1},
      {"truncated", good.substr(0, 150), "root entry position 82 lies outside the file", false, 1},
      {"dictionaryCut", good.substr(0, 230), "kmif_DecodeDictionary failed", false, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write(c.name, c.bytes);
    const TString name = folder.Name(c.name);
    Report r;
    // The file is opened for writing on purpose: that makes the byte comparison at the end of the
    // loop meaningful, since a failed open would have been able to change the file.
    EXPECT_EQ(khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r), nullptr);
    EXPECT_NE(r.Joined().find(c.message), std::string::npos) << r.Joined();
    EXPECT_EQ(khfa_FileIsOpen(name.c_str(), Init(), nullptr), 0);
    // A good tag and header with a dictionary position count as a container
    // file even when the later positions are broken.
    EXPECT_EQ(khfa_IsHFAFile(name.c_str(), &r), c.isHfa);
    if (c.notHfa) {
      // Options come as a code followed by its value, and a final 0 ends the list, so this call
      // sets option 7 to 0. The open still fails, but it leaves the report empty.
      EXPECT_EQ(khfa_FileOpenWithOptions(name.c_str(), T("r").c_str(), Init(), &r, 7, 0, 0), nullptr);
      EXPECT_FALSE(r) << r.Joined();
    }
    EXPECT_EQ(folder.Read(c.name), c.bytes);  // nothing written
  }
  Report r;
  // Clearing errno first ensures that the ENOENT checked below comes from this open and not from
  // an earlier call.
  errno = 0;
  EXPECT_EQ(khfa_FileOpen(folder.Name("missing.img").c_str(), T("r").c_str(), Init(), &r), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(r.Joined().find("Error on opening file"), std::string::npos) << r.Joined();
}

TEST(HfaOpenList, TwoOpensShareOneHandleUntilTheLastClose) {
  Folder folder;
  NewFileBytes(folder, "s.img");
  std::filesystem::create_symlink(folder.Path("s.img"), folder.Path("link.img"));
  const TString name = folder.Name("s.img");
  Report r;
  Khfa_File *a = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r);
  ASSERT_NE(a, nullptr) << r.Joined();
  // Another name of the same file (device and inode agree) shares it.
  Khfa_File *b = khfa_FileOpen(folder.Name("link.img").c_str(), T("r+b").c_str(), Init(), &r);
  EXPECT_EQ(a, b);
  // Both opens returned the same handle, so each needs its own close. The first close only lowers
  // the count, and the file still shows as open until the second.
  EXPECT_EQ(a->referenceCount, 2);
  EXPECT_EQ(khfa_FileClose(b, &r), 0);
  EXPECT_EQ(khfa_FileIsOpen(name.c_str(), Init(), nullptr), 1);
  EXPECT_EQ(khfa_IsHFAFile(name.c_str(), nullptr), 1);
  EXPECT_EQ(khfa_FileClose(a, &r), 0);
  EXPECT_EQ(khfa_FileIsOpen(name.c_str(), Init(), nullptr), 0);

  // Mode "r" with option 10 = 0 makes an independent handle.
  a = khfa_FileOpen(name.c_str(), T("r").c_str(), Init(), &r);
  // The mode is given in upper case here and has to work like "r".
  b = khfa_FileOpenWithOptions(name.c_str(), T("R").c_str(), Init(), &r, 10, 0, 0);
  ASSERT_NE(b, nullptr) << r.Joined();
  EXPECT_NE(a, b);
  EXPECT_EQ(b->shareOpen, 0);
  EXPECT_EQ(khfa_FileClose(a, nullptr), 0);
  EXPECT_EQ(khfa_FileClose(b, nullptr), 0);

  // Creating a file open in this thread returns the handle, contents kept.
  a = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(khfa_NextFreePos(a, 100, &r), 0u) << r.Joined();
  // The allocation must reach the disk before the bytes are read through the folder, or the
  // comparison after the create would be against an older state.
  khfa_FileFlush(a, &r);
  const std::string before = folder.Read("s.img");
  EXPECT_EQ(khfa_FileCreate(name.c_str(), Init(), &r), a);
  EXPECT_EQ(folder.Read("s.img"), before);
  // The create added a reference to the handle it returned, so two closes are needed, as after two
  // opens.
  EXPECT_EQ(khfa_FileClose(a, nullptr), 0);
  EXPECT_EQ(khfa_FileClose(a, nullptr), 0);
}

TEST(HfaOpenList, ReadWriteOpenUpgradesAReadOnlyHandle) {
  Folder folder;
  NewFileBytes(folder, "u.img");
  const TString name = folder.Name("u.img");
  Report r;
  Khfa_File *a = khfa_FileOpen(name.c_str(), T("rb").c_str(), Init(), &r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->readOnly, 1);
  Khfa_File *b = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r);
  EXPECT_EQ(a, b);
  // The upgrade happens on the shared handle itself, so the holder of a can write from now on as
  // well, which the allocation through a below relies on.
  EXPECT_EQ(a->readOnly, 0);
  const uint32_t at = khfa_NextFreePos(a, 16, &r);
  EXPECT_NE(at, 0u) << r.Joined();
  khfa_FreeSpace(a, at, 16, &r);
  EXPECT_FALSE(r) << r.Joined();
  // This drops one of the two references. The close of b is the last one, so the file is read from
  // disk only after it.
  khfa_FileClose(a, nullptr);
  EXPECT_EQ(khfa_FileClose(b, &r), 0) << r.Joined();
  const auto im = hfa_check::Check(folder.Read("u.img"));
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
  ASSERT_EQ(im.freeBlocks.size(), 1u);
  EXPECT_EQ(im.freeBlocks[0].position, at);
}

TEST(HfaOpenList, EachThreadHasItsOwnList) {
  Folder folder;
  NewFileBytes(folder, "t.img");
  const TString name = folder.Name("t.img");
  Khfa_File *mine = khfa_FileOpen(name.c_str(), T("r").c_str(), Init(), nullptr);
  ASSERT_NE(mine, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> distinct{0};
  threads.reserve(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      EXPECT_EQ(khfa_FileIsOpen(name.c_str(), Init(), nullptr), 0);
      Khfa_File *f = khfa_FileOpen(name.c_str(), T("r").c_str(), Init(), nullptr);
      Khfa_File *g = khfa_FileOpen(name.c_str(), T("r").c_str(), Init(), nullptr);
      // The null check comes first because two failed opens would also compare equal. A thread
      // counts only if its two opens share one handle and that handle is not the main thread's.
      if (f && f != mine && f == g) ++distinct;
      khfa_FileClose(g, nullptr);
      khfa_FileClose(f, nullptr);
    });
  // The main thread's handle stays open until the workers are done. Closed earlier, its address
  // could be reused for a worker's handle and the comparison with mine would mean nothing.
  for (auto &t : threads) t.join();
  EXPECT_EQ(distinct.load(), 4);
  EXPECT_EQ(khfa_FileClose(mine, nullptr), 0);
}

// A change through one handle makes the other handle of the file re-read.
TEST(HfaOpenList, AChangeMakesTheOtherHandleReread) {
  Folder folder;
  NewFileBytes(folder, "c.img");
  const TString name = folder.Name("c.img");
  Report r;
  // Option 10 set to 0 keeps this handle apart from the writer's. It is opened first because the
  // lookup by name further down returns the earliest handle.
  Khfa_File *reader = khfa_FileOpenWithOptions(name.c_str(), T("r").c_str(), Init(), &r, 10, 0, 0);
  Khfa_File *writer = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, writer);
  const uint32_t at = khfa_NextFreePos(writer, 64, &r);
  khfa_FreeSpace(writer, at, 64, &r);
  // An accessState of -1 marks the cached frame as out of date. This must be checked before the
  // free space query, because the query re-reads the file and sets the state back to 0.
  EXPECT_EQ(reader->accessState, -1);
  EXPECT_EQ(khfa_FileFreeSpaceSize(reader), 64);
  EXPECT_EQ(reader->freeList, at);
  EXPECT_EQ(reader->accessState, 0);
  // The first handle of the name in slot order is marked.
  EXPECT_EQ(khfa_FileReinitialize(name.c_str(), nullptr, nullptr, nullptr), reader);
  EXPECT_EQ(reader->accessState, -1);
  EXPECT_EQ(khfa_FileFreeSpaceSize(reader), 64);
  // A name with no open handle gives null and marks nothing.
  EXPECT_EQ(khfa_FileReinitialize(folder.Name("none.img").c_str(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(khfa_FileClose(writer, &r), 0) << r.Joined();
  EXPECT_EQ(khfa_FileClose(reader, &r), 0) << r.Joined();
}

// The callback is a plain function pointer without a user argument, so its counts live in globals.
// Tests that use them reset them first, since values carry over from one test to the next.
std::atomic<int> gCalls{0};
std::atomic<int> gInsideSection{0};
void Changed(Khfa_File *) {
  ++gCalls;
  // Records whether the global mutex was held during the call, which shows if the library wrapped
  // the callback in its thread-unsafe section.
  if (kthr_GlobalRecursiveMutexIsLocked()) ++gInsideSection;
}

// A handle from khfa_FileCreate announces its changes as one from
// khfa_FileOpen does: the callback is called and the other handle of the
// file reads the change.
TEST(HfaOpenList, CreatedAndOpenedHandlesAnnounceTheirChanges) {
  // The two rounds differ in order as well: a created writer exists before the reader opens, while
  // an opened writer joins after it. Announcements have to reach the reader either way.
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "opened");
    Folder folder;
    const TString name = folder.Name("n.img");
    Report r;
    Khfa_File *writer = nullptr;
    if (created) {
      writer = khfa_FileCreate(name.c_str(), Init(), &r);
      ASSERT_NE(writer, nullptr) << r.Joined();
      khfa_FileFlush(writer, &r);  // the other handle reads the new file
      ASSERT_FALSE(r) << r.Joined();
    } else {
      NewFileBytes(folder, "n.img");
    }
    Khfa_File *reader = khfa_FileOpenWithOptions(name.c_str(), T("r").c_str(), Init(), &r, 10, 0, 0);
    ASSERT_NE(reader, nullptr) << r.Joined();
    if (!created) writer = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(writer, nullptr) << r.Joined();
    ASSERT_NE(reader, writer);
    EXPECT_EQ(writer->accessState, 0);
    // This makes the reader load the empty free list before the change, so that the 64 seen later
    // proves a second read and not a late first one.
    EXPECT_EQ(khfa_FileFreeSpaceSize(reader), 0);
    gCalls = 0;
    // The callback is set only after both handles are open, so the counts of 1 and 2 below come
    // from the allocation and the free alone.
    khfa_SetFileChangedCallback(&Changed, 1);
    const uint32_t at = khfa_NextFreePos(writer, 64, &r);
    ASSERT_NE(at, 0u) << r.Joined();
    EXPECT_EQ(gCalls.load(), 1);
    khfa_FreeSpace(writer, at, 64, &r);
    EXPECT_EQ(gCalls.load(), 2);
    // The setting is not tied to a handle, so it is removed here to keep the following calls and
    // tests from reaching Changed.
    khfa_SetFileChangedCallback(nullptr, 0);
    EXPECT_EQ(reader->accessState, -1);
    EXPECT_EQ(khfa_FileFreeSpaceSize(reader), 64);  // re-read: not the stale contents
    EXPECT_EQ(reader->freeList, at);
    EXPECT_EQ(khfa_FileClose(writer, &r), 0) << r.Joined();
    EXPECT_EQ(khfa_FileClose(reader, &r), 0) << r.Joined();
    EXPECT_EQ(CheckFile(folder, "n.img"), "");
  }
}

TEST(HfaOpenList, CallbackRunsInTheThreadUnsafeSectionUnlessThreadSafe) {
  Folder folder;
  NewFileBytes(folder, "cb.img");
  const TString name = folder.Name("cb.img");
  Khfa_File *f = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), nullptr);
  ASSERT_NE(f, nullptr);
  const struct {
    int32_t threadSafe;
    int inside;
  } cases[] = {{0, 1}, {1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.threadSafe);
    gCalls = 0;
    gInsideSection = 0;
    // With the flag at 0 the library holds the global mutex around the call, so inside is expected
    // to be 1; with the flag at 1 it calls without the mutex, and inside stays 0.
    khfa_SetFileChangedCallback(&Changed, c.threadSafe);
    ASSERT_NE(khfa_NextFreePos(f, 8, nullptr), 0u);
    EXPECT_EQ(gCalls.load(), 1);
    EXPECT_EQ(gInsideSection.load(), c.inside);
    EXPECT_EQ(khfa_FileFreeSpaceSize(f), 0);  // a read announces nothing
    EXPECT_EQ(gCalls.load(), 1);
  }
  khfa_SetFileChangedCallback(nullptr, 0);
  gCalls = 0;
  ASSERT_NE(khfa_NextFreePos(f, 8, nullptr), 0u);
  EXPECT_EQ(gCalls.load(), 0);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST(HfaOptions, IllegalCodesWarnAndTheRestApplies) {
  Folder folder;
  NewFileBytes(folder, "o.img");
  basalt_test::LogRecorder log;
  Report r;
  Khfa_File *f =
      khfa_FileOpenWithOptions(folder.Name("o.img").c_str(), T("r+b").c_str(), Init(), &r, 9, 127, 8, 5, -1, 4, 0, 0);
  ASSERT_NE(f, nullptr) << r.Joined();
  // The list in the call above is read as 9 (illegal), 127 (illegal), 8 with value 5, -1
  // (illegal), 4 with value 0, then the end. An illegal code is skipped alone, without a value; if
  // it took one, the codes after it would be misread.
  EXPECT_EQ(f->positionByPath, 5);
  EXPECT_EQ(f->entryCacheInUse, 0);
  const std::string text = log.Joined();
  for (const char *code : {"Illegal option 9", "Illegal option 127", "Illegal option -1"})
    EXPECT_NE(text.find(code), std::string::npos) << text;
  log.Clear();
  // Option 6 takes the five values 0, 64, 1, 0 and 3, which is why the 9 after them is read as a
  // code and reported. Then 3 with value 0 sets the lowest mode flag, and the next call clears it
  // with value 1.
  khfa_FileChange(f, &r, 8, 2, 6, 0, 64, 1, 0, 3, 9, 3, 0, 0);
  EXPECT_EQ(f->positionByPath, 2);
  EXPECT_EQ(f->mapRequested, 1);
  EXPECT_EQ(f->modeFlags & 1, 1);
  EXPECT_NE(log.Joined().find("Illegal option 9"), std::string::npos);
  khfa_FileChange(f, &r, 3, 1, 0);
  EXPECT_EQ(f->modeFlags & 1, 0);
  EXPECT_EQ(f->batchStart, 0u);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST(HfaOptions, RenameMovesTheOpenFile) {
  Folder folder;
  NewFileBytes(folder, "old.img");
  Khfa_File *f = khfa_FileOpen(folder.Name("old.img").c_str(), T("r+b").c_str(), Init(), nullptr);
  ASSERT_NE(f, nullptr);
  const TString to = folder.Name("new.img");
  Report r;
  khfa_FileChange(f, &r, 5, to.c_str(), 0);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(Narrow(f->fileName), folder.Path("new.img"));
  // Allocating after the rename shows that the handle still writes, and the check of new.img below
  // shows that the writes land under the new name.
  EXPECT_NE(khfa_NextFreePos(f, 8, &r), 0u);
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  EXPECT_FALSE(std::filesystem::exists(folder.Path("old.img")));
  const auto im = hfa_check::Check(folder.Read("new.img"));
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
}

// Deferred mode writes neither the header nor the list until it is left.
TEST(HfaOptions, DeferredModeWritesNothingUntilLeft) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "d.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t a = khfa_NextFreePos(f, 32, &r);
  const uint32_t b = khfa_NextFreePos(f, 32, &r);
  // This third block stays in use, so a and b are the only free space in the test.
  khfa_NextFreePos(f, 8, &r);
  khfa_FileFlush(f, &r);
  // The 18 header bytes from offset 64 include the free list position at 68, so an unchanged copy
  // also proves that no list start was written.
  const std::string header = folder.Read("d.img").substr(64, 18);
  khfa_FileChange(f, &r, 2, 0, 0);
  EXPECT_EQ(khfa_FileIsNotFlushedOnWrite(f), 1);
  khfa_FreeSpace(f, a, 32, &r);
  khfa_FreeSpace(f, b, 32, &r);
  EXPECT_FALSE(r) << r.Joined();
  // The handle answers from memory here: it already counts 64 free bytes while the file on disk
  // still shows no free block.
  EXPECT_EQ(khfa_FileFreeSpaceSize(f), 64);
  // Even an explicit flush must hold the header and the list back while the mode is on.
  khfa_FileFlush(f, &r);
  EXPECT_FALSE(r) << r.Joined();
  std::string bytes = folder.Read("d.img");
  EXPECT_EQ(bytes.substr(64, 18), header);
  EXPECT_TRUE(hfa_check::Check(bytes).freeBlocks.empty());
  khfa_FileChange(f, &r, 2, 1, 0);
  EXPECT_EQ(khfa_FileIsNotFlushedOnWrite(f), 0);
  khfa_FileFlush(f, &r);
  const auto im = hfa_check::Check(folder.Read("d.img"));
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
  ASSERT_EQ(im.freeBlocks.size(), 1u);
  // The two neighbouring 32-byte blocks were joined into one of 64 starting at a, so leaving the
  // mode writes a single merged block.
  EXPECT_EQ(im.freeBlocks[0], (hfa_check::FreeBlock{a, 64}));
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST(HfaRecords, ReadsPadShortRecordsAndRawReadsFollowTheRules) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "r.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t at = khfa_NextFreePos(f, 16, &r);
  const unsigned char raw[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  ASSERT_EQ(khfa_FileMIFDataWrite(f, at, 16, raw, &r), 0) << r.Joined();
  KMIF_DESIGN *one = kmif_DesignCreate(nullptr, T("One").c_str(), &r, KMIF_ULONG, T("v").c_str(), 0);
  ASSERT_NE(one, nullptr);
  // Through the design, at a position and then at the current position.
  uint32_t value = 0;
  ASSERT_EQ(khfa_FileHostDataRead(f, at, one, 4, &value, &r), 0) << r.Joined();
  EXPECT_EQ(value, 1u);
  // The record has one 4-byte field but takes up at least 8 bytes in the file, so the read leaves
  // the position at at + 8. The next read, given -1 for the current position, therefore finds the
  // third word and not the second.
  EXPECT_EQ(kfio_Tell(f->fileHandle, nullptr), static_cast<int32_t>(at + 8));
  ASSERT_EQ(khfa_FileHostDataRead(f, -1, one, 4, &value, &r), 0);
  EXPECT_EQ(value, 3u);
  // Raw bytes: 0 bytes do nothing, no buffer only moves, short reads pad.
  EXPECT_EQ(khfa_FileMIFDataRead(f, at + 4, 0, nullptr, &r), 0);
  // A length of 0 returns before any seek: the position is still at + 16, where the previous read
  // ended, and not the at + 4 passed in.
  EXPECT_EQ(kfio_Tell(f->fileHandle, nullptr), static_cast<int32_t>(at + 16));
  EXPECT_EQ(khfa_FileMIFDataRead(f, at + 4, 4, nullptr, &r), 0);
  EXPECT_EQ(kfio_Tell(f->fileHandle, nullptr), static_cast<int32_t>(at + 4));
  unsigned char got[4] = {};
  EXPECT_EQ(khfa_FileMIFDataRead(f, -1, 4, got, &r), 0);
  EXPECT_EQ(got[0], 2);
  // Four bytes were asked for from at + 4, but the read is padded to 8, so it ends at at + 12.
  EXPECT_EQ(kfio_Tell(f->fileHandle, nullptr), static_cast<int32_t>(at + 12));
  // Writes through the design round-trip.
  value = 0xA1B2C3D4;
  ASSERT_EQ(khfa_FileHostDataWrite(f, at + 8, one, 4, &value, &r), 0);
  ASSERT_EQ(khfa_FileMIFDataRead(f, at + 8, 4, got, &r), 0);
  // The value is stored low byte first, so D4 comes first and A1 last.
  EXPECT_EQ(got[0], 0xD4);
  EXPECT_EQ(got[3], 0xA1);
  // A read past the end of the file is a report, never garbage.
  EXPECT_EQ(khfa_FileMIFDataRead(f, khfa_FileSize(f) - 2, 4, got, &r), -1);
  EXPECT_NE(r.Joined().find("kfio_ReadSeq failed"), std::string::npos) << r.Joined();
  kmif_DesignDestroy(one);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

TEST(HfaDictionary, MergeAddsDesignsAndTheFlushWritesThem) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "m.img", r);
  ASSERT_NE(f, nullptr);
  KMIF_DICTIONARY *extra = kmif_DictionaryCreate(nullptr);
  ASSERT_NE(kmif_DesignCreate(extra, T("Extra").c_str(), &r, KMIF_DOUBLE, T("x").c_str(), 0), nullptr);
  ASSERT_EQ(khfa_DictionaryMergeWithFileDictionary(f, extra, 1, &r), 0) << r.Joined();
  kmif_DictionaryDestroy(extra);
  // The merge only changes the dictionary in memory and sets this mark; the text goes to the file
  // at the close below.
  EXPECT_EQ(f->dictionary->changed, 1);
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  const std::string bytes = folder.Read("m.img");
  const auto im = hfa_check::Check(bytes);
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
  EXPECT_NE(im.dictionaryPtr, 210u);    // a longer text moved to new space
  ASSERT_EQ(im.freeBlocks.size(), 1u);  // the old text's block is free
  EXPECT_EQ(im.freeBlocks[0].position, 210u);
  const std::string text = bytes.substr(im.dictionaryPtr, im.dictionaryLength);
  // The new design is appended after the five base designs and before the full stop that ends the
  // text.
  EXPECT_NE(text.find("Khfa_Data,{1:dx,}Extra,."), std::string::npos) << text;
  f = khfa_FileOpen(folder.Name("m.img").c_str(), T("r").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  EXPECT_NE(kmif_DictionarySearchByName(f->dictionary, T("Extra").c_str(), nullptr), nullptr);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

// Write and sync failures injected below the file layer come back as
// reports, never as success.
class HfaSeam : public ::testing::Test {
 protected:
  // The replacements keep the contract of the system calls, returning -1 with errno set, so the
  // file layer sees them as real failures.
  static int FailingSync(int) {
    errno = EIO;
    return -1;
  }
  static ssize_t FailingWrite(int, const void *, size_t, int64_t) {
    errno = ENOSPC;
    return -1;
  }
  void SetUp() override { kfio_SystemCallsGet(&m_saved); }
  // Restoring the calls here also covers tests that stop early at a failed assertion, which would
  // otherwise leave the failures installed for later tests.
  void TearDown() override { kfio_SystemCallsSet(nullptr); }
  // Starts from the saved calls and replaces only the requested ones, so opens and reads keep
  // working. The sleep is emptied so that pauses taken through it cost the test no time.
  void Install(bool sync, bool write) {
    Kfio_SystemCalls calls = m_saved;
    if (sync) calls.fsync = &FailingSync;
    if (write) calls.pwrite = &FailingWrite;
    calls.sleepMilliseconds = [](int) {};
    kfio_SystemCallsSet(&calls);
  }
  Kfio_SystemCalls m_saved{};
  Folder m_folder;
};

// Closing a handle that could not write syncs nothing (it would only wait
// on pages other writers left); a handle that could write is flushed and
// synced once more than the descriptor's own close.
TEST_F(HfaSeam, OnlyAWritableHandleIsFlushedAtClose) {
  NewFileBytes(m_folder, "f.img");
  const TString name = m_folder.Name("f.img");
  // A lambda can be turned into a plain function pointer only if it captures nothing, so the
  // counter has to be static. It is reset for each case.
  static int syncs;
  const struct {
    const char *mode;
    int syncs;
  } cases[] = {{"rb", 0}, {"r+b", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    Report r;
    Khfa_File *f = khfa_FileOpen(name.c_str(), T(c.mode).c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    Kfio_SystemCalls calls = m_saved;
    calls.fsync = [](int fd) {
      ++syncs;
      return ::fsync(fd);
    };
    // Installed after the open, so only syncs made by the close are counted. The real fsync still
    // runs, which keeps the close behaving as usual.
    kfio_SystemCallsSet(&calls);
    syncs = 0;
    EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
    kfio_SystemCallsSet(nullptr);
    EXPECT_EQ(syncs, c.syncs);
  }
}

TEST_F(HfaSeam, FlushAndCloseFailuresAreReported) {
  NewFileBytes(m_folder, "f.img");
  const TString name = m_folder.Name("f.img");
  const struct {
    const char *name;
    bool sync, write, close;
    const char *message;
  } cases[] = {{"sync at flush", true, false, false, "khfa_FileFlush 2750 File flush failed"},
               {"write at flush", false, true, false, "khfa_FileFlush 2750 File flush failed"},
               {"write at close", false, true, true, "khfa_FileClose 2871"},
               {"sync at close", true, false, true, "khfa_FileClose 2871"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    Khfa_File *f = khfa_FileOpen(name.c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    // The allocation comes before the failures are installed, so it succeeds and the error falls
    // on the flush or close under test.
    ASSERT_NE(khfa_NextFreePos(f, 24, &r), 0u);
    Install(c.sync, c.write);
    if (c.close) {
      EXPECT_EQ(khfa_FileClose(f, &r), -1);
      EXPECT_NE(r.Joined().find(c.message), std::string::npos) << r.Joined();
      // The handle is not touched after the failed close. The real calls return at once because
      // the next case has to open the file again.
      kfio_SystemCallsSet(nullptr);
    } else {
      khfa_FileFlush(f, &r);
      EXPECT_NE(r.Joined().find(c.message), std::string::npos) << r.Joined();
      kfio_SystemCallsSet(nullptr);
      // With the real calls back, the same handle must flush without a report, so a failed flush
      // may not leave a lasting error state behind.
      khfa_FileFlush(f, &r);  // the handle stays usable
      EXPECT_FALSE(r) << r.Joined();
      EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
    }
  }
  // A create whose writes fail leaves no file behind.
  Install(false, true);
  Report r;
  EXPECT_EQ(khfa_FileCreate(m_folder.Name("never.img").c_str(), Init(), &r), nullptr);
  kfio_SystemCallsSet(nullptr);
  EXPECT_TRUE(r);
  EXPECT_FALSE(std::filesystem::exists(m_folder.Path("never.img")));
}

TEST(HfaEmptyExports, CacheReduceIsTheSharedEmptyBody) {
  // Both exported names must resolve to one address, so giving either function a body of its own
  // breaks this check.
  EXPECT_EQ(reinterpret_cast<void *>(&khfa_CacheReduce), reinterpret_cast<void *>(&kmsc_HeapPrint));
  khfa_CacheReduce();
}

TEST(HfaInit, NullInitIsRefusedAndTheSlotKeepsTheFirstList) {
  Report r;
  EXPECT_EQ(khfa_Init(nullptr, &r), 0);
  EXPECT_NE(r.Joined().find("Toolkit has not been initialized"), std::string::npos);
  // A successful khfa_Init stores its list in word 4 of this array, which starts at zero so that
  // the stored value can be told apart.
  intptr_t words[7] = {};
  EXPECT_EQ(khfa_Init(words, &r), 1);
  const intptr_t first = words[4];
  EXPECT_NE(first, 0);
  // A second khfa_Init on the same words from another thread must not replace the stored list. The
  // thread is joined at once, so the array is not read while it may still be written.
  std::thread([&] { khfa_Init(words, nullptr); }).join();
  EXPECT_EQ(words[4], first);
}

}  // namespace
