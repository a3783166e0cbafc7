// Objects: rewriting in place or moving, raw writes, reads that only probe,
// empty objects, listing, copying with its options, corrupt data links, and
// the patterns the coordinate reference system library relies on end to
// end (a projection with its datum read by type, re-read by its recorded
// path, probed, and read sequentially with method 18 and peek).
#include "hfa_test_support.h"

namespace {

using namespace hfa_test;

// Host image of SixDesign: six doubles with no count, so a record takes 6 * 8 = 48 bytes in the
// file.
struct Six {
  double v[6];
};
// Host side of a counted array. The file stores 8 bytes ahead of the values, so four doubles give
// a dataSize of 8 + 32 = 40.
struct Values {
  uint32_t count;
  double *values;
};
// Member order and types have to match ProDesign, because reads and writes go through this struct
// by way of that design.
struct ProParameters {
  int32_t number;
  double params[4];
};
// Serves two designs, DatumDesign and MapInfoDesign, which differ in their type name but not in
// their fields.
struct Datum {
  double a, b;
};

// Lets unique_ptr release a design with the library's own destroy call instead of delete.
struct DesignDeleter {
  void operator()(KMIF_DESIGN *d) const { kmif_DesignDestroy(d); }
};
using DesignPtr = std::unique_ptr<KMIF_DESIGN, DesignDeleter>;

// The argument list is variadic: a fixed array takes its length after the field name, and a 0 ends
// the list. The int32_t{6} keeps the length's type exact, since no conversion to a parameter type
// happens there.
DesignPtr SixDesign() {
  return DesignPtr(
      kmif_DesignCreate(nullptr, KTXT_T("Six"), nullptr, KMIF_DOUBLE | KMIF_FIXED_ARRAY, KTXT_T("v"), int32_t{6}, 0));
}
// No length follows the field name here, unlike the fixed array: the count is part of the record
// itself.
DesignPtr ValuesDesign() {
  return DesignPtr(
      kmif_DesignCreate(nullptr, KTXT_T("Values"), nullptr, KMIF_DOUBLE | KMIF_COUNTED_POINTER, KTXT_T("v"), 0));
}
DesignPtr ProDesign() {
  return DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Kprj_ProParameters"), nullptr, KMIF_LONG, KTXT_T("number"),
                                     KMIF_DOUBLE | KMIF_FIXED_ARRAY, KTXT_T("params"), int32_t{4}, 0));
}
DesignPtr DatumDesign() {
  return DesignPtr(
      kmif_DesignCreate(nullptr, KTXT_T("Kprj_Datum"), nullptr, KMIF_DOUBLE, KTXT_T("a"), KMIF_DOUBLE, KTXT_T("b"), 0));
}
// Same two doubles as DatumDesign under another type name, so that a search by type can tell a
// Map_Info entry from a datum.
DesignPtr MapInfoDesign() {
  return DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Kprj_MapInfo"), nullptr, KMIF_DOUBLE, KTXT_T("a"), KMIF_DOUBLE,
                                     KTXT_T("b"), 0));
}

// Gives a test an open file o.img whose dictionary knows the five designs. In the calls below,
// method 17 takes the entry at the path (the current one if the path is null), 12 a named child of
// the path, 8 an absolute path passed as the name, 14 a child by type and 15 a sibling by type.
// Placements 3 and 4 create a child, 1 and 2 a sibling, and 0 rewrites the entry that is there.
class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(six && values && pro && datum && mapInfo);
    Report r;
    f = khfa_FileCreate(folder.Name("o.img").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    // The dictionary belongs to the file, so the designs have to be added again for a new file;
    // after Reopen they come from the file itself.
    for (const KMIF_DESIGN *d : {six.get(), values.get(), pro.get(), datum.get(), mapInfo.get()})
      ASSERT_NE(kmif_AddDesignToDictionary(f->dictionary, d, &r), nullptr) << r.Joined();
  }
  void TearDown() override {
    // f is null when creating or reopening the file failed, and then there is nothing to close.
    if (f) {
      EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
    }
    // Runs after the close, so the checker sees the file as the close left it. A test that damages
    // the file must therefore repair it before it ends.
    EXPECT_EQ(CheckFile(folder, "o.img"), "");
  }
  // Closes, checks and opens again, so that what follows is read from disk. Pointers taken from
  // the old f, such as currentEntry, are invalid afterwards; file positions kept as numbers still
  // apply. A failing ASSERT leaves this helper but not the calling test.
  void Reopen() {
    ASSERT_EQ(khfa_FileClose(f, nullptr), 0);
    ASSERT_EQ(CheckFile(folder, "o.img"), "");
    Report r;
    f = khfa_FileOpen(folder.Name("o.img").c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
  }
  // Takes v by value because the record needs a pointer to doubles that are not const. A null path
  // addresses the current entry, a null name goes with rewriting an existing one.
  void WriteValues(const char *path, const char *name, int32_t placement, std::vector<double> v) {
    Values rec{static_cast<uint32_t>(v.size()), v.data()};
    Report r;
    // The temporary strings behind the c_str() calls live until the end of this full expression,
    // so they can't be moved into pointers set up beforehand.
    khfa_ObjectWrite(f, path ? T(path).c_str() : nullptr, name ? T(name).c_str() : nullptr, T("Values").c_str(),
                     placement, &rec, values.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  std::vector<double> ReadValues(const char *path) {
    Values rec{0, nullptr};
    Report r;
    // The read allocates the array for the counted pointer and stores it in rec.values, which
    // starts out null; the caller owns it and frees it with kmsc_HeapFree.
    khfa_ObjectRead(f, T(path).c_str(), nullptr, 17, &rec, values.get(), &r);
    EXPECT_FALSE(r) << r.Joined();
    // If the read left rec untouched, the count is 0 and both iterators are null, which gives an
    // empty vector.
    std::vector<double> out(rec.values, rec.values + rec.count);
    kmsc_HeapFree(rec.values);
    return out;
  }
  std::vector<std::string> List(const char *path, const char *name, const char *type, Report &r) {
    _kstr_StringList *list = khfa_ObjectList(f, path ? T(path).c_str() : nullptr, name ? T(name).c_str() : nullptr,
                                             type ? T(type).c_str() : nullptr, &r);
    std::vector<std::string> out;
    // Marks a failed call, so that a test can tell it from a valid list with no entries.
    if (!list) return {"(null)"};
    out.reserve(static_cast<size_t>(list->count));
    for (int32_t i = 0; i < list->count; ++i) out.push_back(Narrow(list->strings[i]));
    // The texts were copied into out first, because the list and its strings belong to the caller
    // and go here.
    kstr_StringListDelete(list, nullptr);
    return out;
  }
  // The fixture owns the designs, and they outlive f, which TearDown closes before the members are
  // destroyed.
  DesignPtr six = SixDesign(), values = ValuesDesign(), pro = ProDesign(), datum = DatumDesign(),
            mapInfo = MapInfoDesign();
  Folder folder;
  Khfa_File *f = nullptr;
};

TEST_F(ObjectTest, ASmallerRecordStaysALargerOneMovesAndFreesTheOld) {
  WriteValues(":", "v", 4, {1, 2, 3, 4});
  ASSERT_NE(PositionOf(f, ":v"), 0u);
  // Remembers where the 40-byte record starts; the later steps compare the entry's data position
  // with it.
  const uint32_t first = f->currentEntry->data;
  EXPECT_EQ(f->currentEntry->dataSize, 8 + 32);
  EXPECT_GT(f->currentEntry->modTime, 1.6e9);
  // Two values need 8 + 16 = 24 bytes and fit in the 40-byte block, so the position stays and just
  // dataSize shrinks.
  WriteValues(":v", nullptr, 0, {5, 6});
  ASSERT_NE(PositionOf(f, ":v"), 0u);
  EXPECT_EQ(f->currentEntry->data, first);
  EXPECT_EQ(f->currentEntry->dataSize, 8 + 16);
  EXPECT_EQ(ReadValues(":v"), (std::vector<double>{5, 6}));
  // Seven values need 8 + 56 = 64 bytes, more than the block ever held, so the record has to go
  // elsewhere.
  WriteValues(":v", nullptr, 0, {7, 8, 9, 10, 11, 12, 13});
  ASSERT_NE(PositionOf(f, ":v"), 0u);
  const uint32_t moved = f->currentEntry->data;
  EXPECT_NE(moved, first);
  EXPECT_EQ(ReadValues(":v"), (std::vector<double>{7, 8, 9, 10, 11, 12, 13}));
  Reopen();
  EXPECT_EQ(ReadValues(":v"), (std::vector<double>{7, 8, 9, 10, 11, 12, 13}));
  // Asks about 24 bytes, the size the entry recorded before the move, and not the 40 of the first
  // write.
  EXPECT_TRUE(hfa_check::Check(folder.Read("o.img")).Free(first, 24));
}

TEST_F(ObjectTest, RawWritesReuseTheBlockOnlyForTheSameSize) {
  std::vector<unsigned char> bytes(16, 7);
  Report r;
  khfa_ObjectDataWrite(f, T(":").c_str(), T("raw").c_str(), T("Bytes").c_str(), 4, bytes.data(), 16, &r);
  ASSERT_FALSE(r) << r.Joined();
  const uint32_t first = f->currentEntry->data;
  ASSERT_TRUE(WriteEntry(f, 1, "after", "T"));  // the block no longer ends the file
  // 16 bytes over 16 bytes: the block is kept even though another entry now lies behind it.
  khfa_ObjectDataWrite(f, T(":raw").c_str(), nullptr, nullptr, 0, bytes.data(), 16, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(f->currentEntry->data, first);
  // 15 bytes would fit in the old 16, yet a raw write moves. khfa_ObjectWrite differs here: it
  // keeps the block for a smaller record.
  khfa_ObjectDataWrite(f, T(":raw").c_str(), nullptr, nullptr, 0, bytes.data(), 15, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_NE(f->currentEntry->data, first);
  EXPECT_EQ(f->currentEntry->dataSize, 15);
  khfa_ObjectDataWrite(f, T(":nothing").c_str(), nullptr, nullptr, 0, bytes.data(), 15, &r);
  EXPECT_TRUE(r.Has("khfa_ObjectDataWrite 7485 nodePath :nothing not found")) << r.Joined();
  khfa_ObjectDataWrite(f, nullptr, nullptr, nullptr, 0, nullptr, 15, &r);
  EXPECT_TRUE(r.Has("khfa_ObjectDataWrite 7471 Args")) << r.Joined();
  void *back = nullptr;
  int32_t size = 0;
  Ktxt_TChar *name = nullptr;
  // Returns the type text, which is not freed here, while the bytes and the name come back as heap
  // blocks that the caller frees.
  const Ktxt_TChar *type =
      khfa_ObjectDataReadIfPresent(f, T(":").c_str(), T("raw").c_str(), 12, &back, &size, &name, &r);
  ASSERT_NE(type, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(type), "Bytes");
  EXPECT_EQ(Narrow(name), "raw");
  EXPECT_EQ(size, 15);
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char *>(back), static_cast<unsigned char *>(back) + 15),
            std::vector<unsigned char>(15, 7));
  kmsc_HeapFree(back);
  kmsc_HeapFree(name);
  // A missing object gives null and no error chain. back still holds the freed pointer at this
  // point, so the check for null below proves that the call resets it.
  EXPECT_EQ(khfa_ObjectDataReadIfPresent(f, T(":").c_str(), T("none").c_str(), 12, &back, &size, &name, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(back, nullptr);
  Reopen();
  // The 16-byte block given up by the 15-byte write must be free space in the reopened file.
  EXPECT_TRUE(hfa_check::Check(folder.Read("o.img")).Free(first, 16));
}

TEST_F(ObjectTest, ProbingReadsAndEmptyObjects) {
  Six s{{1, 2, 3, 4, 5, 6}};
  Report r;
  khfa_ObjectWrite(f, T(":").c_str(), T("six").c_str(), T("Six").c_str(), 4, &s, six.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // An entry written this way has a name and a type but no data.
  ASSERT_TRUE(WriteEntry(f, 1, "empty", "Six"));
  // A null host only checks that the object exists.
  khfa_ObjectRead(f, T(":six").c_str(), nullptr, 17, nullptr, six.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  khfa_ObjectRead(f, T(":").c_str(), T("nothing").c_str(), 12, nullptr, six.get(), &r);
  // The read's own message comes first in the chain, so front() is enough to recognise it.
  EXPECT_EQ(r.Lines().front(), "khfa_ObjectRead 7213 Object read failure!");
  // An object without data is read and leaves the host alone.
  Six back{{9, 9, 9, 9, 9, 9}};
  khfa_ObjectRead(f, T(":empty").c_str(), nullptr, 17, &back, six.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(back.v[0], 9);
  // A non-null result means that the object exists, not that the host was filled: the empty entry
  // returns &back too. The next read, of :six, does fill it.
  EXPECT_EQ(khfa_ObjectReadIfPresent(f, T(":empty").c_str(), nullptr, 17, &back, six.get(), &r), &back);
  EXPECT_EQ(khfa_ObjectReadIfPresent(f, T(":").c_str(), T("six").c_str(), 12, &back, six.get(), &r), &back);
  EXPECT_EQ(back.v[5], 6);
  EXPECT_EQ(khfa_ObjectReadIfPresent(f, T(":").c_str(), T("none").c_str(), 12, &back, six.get(), &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  // Here a null host is an error, whereas khfa_ObjectRead takes it as a probe; a null result could
  // not be told from a missing object.
  EXPECT_EQ(khfa_ObjectReadIfPresent(f, T(":").c_str(), T("six").c_str(), 12, nullptr, six.get(), &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_ObjectReadIfPresent 7312 NULL kmifobjectin parameter"));
  // A missing object is no error for a delete; an existing one goes.
  khfa_ObjectDelete(f, T(":").c_str(), T("none").c_str(), 12, &r);
  EXPECT_FALSE(r) << r.Joined();
  khfa_ObjectDelete(f, T(":").c_str(), T("six").c_str(), 12, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(PositionOf(f, ":six"), 0u);
  khfa_ObjectRead(nullptr, nullptr, nullptr, 0, nullptr, nullptr, &r);
  EXPECT_TRUE(r.Has("khfa_ObjectRead 7199 Invalid KHFA file handle"));
}

TEST_F(ObjectTest, ACorruptDataLinkIsReportedNotFollowed) {
  Six s{{1, 2, 3, 4, 5, 6}};
  Report r;
  khfa_ObjectWrite(f, T(":").c_str(), T("six").c_str(), T("Six").c_str(), 4, &s, six.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // The write leaves the new object's entry current, so this is the file position of its entry
  // record.
  const uint32_t entry = f->currentPosition;
  // Each case overwrites one 32-bit field of the entry record: the data position at offset 16 or
  // the size at offset 20. 0xFFFFFFF0 is -16 when read as signed. In the last case the 8 bytes do
  // lie inside the file but are too few for the 48-byte record, so just the read through the
  // design is expected to fail.
  const struct {
    const char *what;
    uint32_t offset, value;
    bool rawFails;
  } cases[] = {{"size past the end", 20, 0x7FFFFFF0u, true},
               {"negative size", 20, 0xFFFFFFF0u, true},
               {"data in the header", 16, 60, true},
               {"data outside", 16, 0x7FFFFF00u, true},
               {"size shorter than the record", 20, 8, false}};
  // Reopen without the checker, which would report the damage made on purpose. The fresh handle
  // has to load the entry from the patched bytes.
  auto reopenUnchecked = [&] {
    ASSERT_EQ(khfa_FileClose(f, nullptr), 0);
    f = khfa_FileOpen(folder.Name("o.img").c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Besides giving a fresh handle, this checks that the previous case restored its field; for
    // the last case TearDown does so.
    Reopen();
    unsigned char saved[4];
    ASSERT_EQ(khfa_FileMIFDataRead(f, entry + c.offset, 4, saved, &r), 0);
    // Splits the value lowest byte first, the order in the file: 60 becomes 3C 00 00 00.
    unsigned char bytes[4] = {static_cast<unsigned char>(c.value), static_cast<unsigned char>(c.value >> 8),
                              static_cast<unsigned char>(c.value >> 16), static_cast<unsigned char>(c.value >> 24)};
    ASSERT_EQ(khfa_FileMIFDataWrite(f, entry + c.offset, 4, bytes, &r), 0);
    reopenUnchecked();
    Six back{};
    khfa_ObjectRead(f, T(":six").c_str(), nullptr, 17, &back, six.get(), &r);
    EXPECT_TRUE(r.Has("khfa_ObjectRead 7232 khfa_FileHostDataRead failed")) << r.Joined();
    // The raw read knows no design, so it can judge the link against the file but not the size
    // against a record.
    if (c.rawFails) {
      EXPECT_EQ(khfa_ObjectDataReadIfPresent(f, T(":six").c_str(), nullptr, 17, nullptr, nullptr, nullptr, &r),
                nullptr);
      EXPECT_TRUE(r) << "raw read of a corrupt link";
    }
    // Puts the four original bytes back; without this the next Reopen, or TearDown, would fail in
    // the checker.
    ASSERT_EQ(khfa_FileMIFDataWrite(f, entry + c.offset, 4, saved, &r), 0);
  }
}

// A record length read from a file is checked against the file before room
// is made for it: a few hundred bytes claiming 2 GB were allocated first.
TEST_F(ObjectTest, ARecordLongerThanTheFileIsRefusedBeforeAllocating) {
  Six s{{1, 2, 3, 4, 5, 6}};
  Report r;
  khfa_ObjectWrite(f, T(":").c_str(), T("six").c_str(), T("Six").c_str(), 4, &s, six.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_NE(PositionOf(f, ":six"), 0u);
  const int64_t data = f->currentEntry->data;
  const int64_t end = f->endOfFile;
  // Shows the limit from both sides: 48 bytes at end - 47 stop at end + 1, one too many, and even
  // a single byte at end is refused.
  const struct {
    const char *what;
    int64_t position;
    int32_t size;
    bool ok;
  } cases[] = {{"the record itself", data, 48, true},
               {"2 GB at the record", data, 0x7FFFFFF0, false},
               {"one byte past the end", end - 47, 48, false},
               {"at the end", end, 1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Six back{};
    // Calls the lower-level read directly, with position and length as arguments, so the file need
    // not be damaged; it returns 0 or -1.
    const int32_t got = khfa_FileHostDataRead(f, c.position, six.get(), c.size, &back, &r);
    if (c.ok) {
      EXPECT_EQ(got, 0) << r.Joined();
      EXPECT_EQ(back.v[5], 6);
    } else {
      EXPECT_EQ(got, -1);
      EXPECT_NE(r.Joined().find("reaches past the file's end"), std::string::npos) << r.Joined();
    }
  }
}

TEST_F(ObjectTest, ListingInPreOrderWithFilters) {
  Report r;
  Six s{};
  khfa_ObjectWrite(f, T(":").c_str(), T("a").c_str(), T("Six").c_str(), 4, &s, six.get(), &r);
  // The null path means the current entry, which is :a after the write above, so b becomes its
  // child.
  khfa_ObjectWrite(f, nullptr, T("b").c_str(), T("Six").c_str(), 3, &s, six.get(), &r);
  ASSERT_TRUE(WriteEntry(f, 3, "c", "Other"));
  // Steps from c back up to b, so that the second b becomes a sibling of the first and follows its
  // subtree in the listing.
  ASSERT_NE(khfa_EntrySeek(f, 6, nullptr, &r), nullptr);
  ASSERT_TRUE(WriteEntry(f, 1, "b", "Other"));
  ASSERT_NE(PositionOf(f, ":a"), 0u);
  ASSERT_TRUE(WriteEntry(f, 1, "d", "Six"));
  ASSERT_FALSE(r) << r.Joined();
  // The starting entry is not part of its own listing, and two entries with equal paths are both
  // listed.
  EXPECT_EQ(List(":", nullptr, nullptr, r), (std::vector<std::string>{":a", ":a:b", ":a:b:c", ":a:b", ":d"}));
  EXPECT_EQ(CurrentPath(f), ":");
  // :a is a Six too but is left out as the start, and the second b has type Other, so one path
  // remains.
  EXPECT_EQ(List(":a", nullptr, "Six", r), (std::vector<std::string>{":a:b"}));
  EXPECT_EQ(List(":", "b", nullptr, r), (std::vector<std::string>{":a:b", ":a:b"}));
  EXPECT_EQ(List(":", "b", "Other", r), (std::vector<std::string>{":a:b"}));
  // An entry without children gives an empty list, not null, and becomes the current entry.
  EXPECT_EQ(List(":d", nullptr, nullptr, r), std::vector<std::string>{});
  EXPECT_EQ(CurrentPath(f), ":d");
  ASSERT_NE(PositionOf(f, ":a"), 0u);
  ASSERT_NE(khfa_EntrySeek(f, 5, nullptr, &r), nullptr);
  // With a null path the listing starts at the current entry, here the first b.
  EXPECT_EQ(List(nullptr, nullptr, nullptr, r), (std::vector<std::string>{":a:b:c"}));
  EXPECT_EQ(List(":q", nullptr, nullptr, r), (std::vector<std::string>{"(null)"}));
  EXPECT_TRUE(r.Has("khfa_ObjectList 6889 Could not find starting node \":q\"")) << r.Joined();
}

TEST_F(ObjectTest, CopyWithItsOptions) {
  Six s{{1, 2, 3, 4, 5, 6}};
  Report r;
  khfa_ObjectWrite(f, T(":").c_str(), T("src").c_str(), T("Six").c_str(), 4, &s, six.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_NE(PositionOf(f, ":"), 0u);
  ASSERT_TRUE(WriteEntry(f, 4, "dst", "T"));
  // The options follow the report as a list that ends with 0; this one holds the single option 4.
  khfa_ObjectCopy(f, T(":").c_str(), T("src").c_str(), 12, T(":dst").c_str(), 3, &r, 4, 0);
  ASSERT_FALSE(r) << r.Joined();
  Six back{};
  khfa_ObjectRead(f, T(":dst:src").c_str(), nullptr, 17, &back, six.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(back.v[5], 6);
  // These options make the copy fail with an error, unlike an unknown number such as 7, which is
  // logged and skipped.
  for (int32_t refused : {1, 3, 5}) {
    khfa_ObjectCopy(f, T(":").c_str(), T("src").c_str(), 12, T(":dst").c_str(), 3, &r, refused, 0);
    EXPECT_TRUE(r.Has("khfa_ObjectCopy 7899 khfa_ObjectCopy does not yet support options")) << refused;
  }
  // Has to exist before the copy, because the message goes to the log and not into the report.
  basalt_test::LogRecorder log;
  khfa_ObjectCopy(f, T(":").c_str(), T("src").c_str(), 12, T(":dst:src").c_str(), 1, &r, 7, 0);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_NE(log.Joined().find("Unrecognized copy option 7 - ignored."), std::string::npos) << log.Joined();
  EXPECT_EQ(ChildNames(f), std::vector<std::string>{});  // the new copy is current, it has no children
  ASSERT_NE(PositionOf(f, ":dst"), 0u);
  // Copying next to :dst:src did not replace it: siblings may share a name.
  EXPECT_EQ(ChildNames(f), (std::vector<std::string>{"src", "src"}));
  khfa_ObjectCopy(f, T(":").c_str(), T("none").c_str(), 12, T(":dst").c_str(), 3, &r, 0);
  EXPECT_TRUE(r.Has("ObjectCopy 7986 Source object not found!")) << r.Joined();
  ASSERT_TRUE(WriteEntry(f, 4, "unknown", "NoSuchDesign"));
  khfa_ObjectCopy(f, T(":dst").c_str(), T("unknown").c_str(), 12, T(":").c_str(), 3, &r, 0);
  EXPECT_TRUE(r.Has("khfa_ObjectCopy 7947 ObjectCopy failed")) << r.Joined();
}

TEST_F(ObjectTest, NewObjectsReuseFreedSpaceAndBatchModeWritesThemToo) {
  Report r;
  for (int i = 0; i < 10; ++i) {
    Six s{{double(i), 0, 0, 0, 0, 0}};
    // The first object goes below the root; each later one uses the null path and placement 1,
    // which puts it right after the one just written.
    khfa_ObjectWrite(f, i ? nullptr : T(":").c_str(), T("o" + std::to_string(i)).c_str(), T("Six").c_str(), i ? 1 : 4,
                     &s, six.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  for (int i : {2, 5, 6}) khfa_ObjectDelete(f, nullptr, T(":o" + std::to_string(i)).c_str(), 8, &r);
  // Taken after the deletes, so the three new objects of the same type must fit in the space of
  // o2, o5 and o6 for the end to stay put.
  const int64_t end = f->endOfFile;
  // The writes below pass a null path and place relative to the current entry, so a known one is
  // set after the deletes.
  ASSERT_NE(PositionOf(f, ":o9"), 0u);
  for (int i = 10; i < 13; ++i) {
    Six s{{double(i), 0, 0, 0, 0, 0}};
    khfa_ObjectWrite(f, nullptr, T("o" + std::to_string(i)).c_str(), T("Six").c_str(), i % 2 ? 1 : 2, &s, six.get(),
                     &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  EXPECT_EQ(f->endOfFile, end);  // the freed entries and blocks were taken again
  // In batch mode the entry is written first and its data after it.
  ASSERT_NE(PositionOf(f, ":o9"), 0u);  // the last one
  khfa_FileChange(f, &r, 3, 0, 0);
  Six s{{13, 0, 0, 0, 0, 0}};
  khfa_ObjectWrite(f, nullptr, T("o13").c_str(), T("Six").c_str(), 1, &s, six.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // Ends the batch mode begun with the value 0 above, before the file is closed and checked.
  khfa_FileChange(f, &r, 3, 1, 0);
  Reopen();
  for (int i : {0, 1, 3, 4, 7, 8, 9, 10, 11, 12, 13}) {
    Six back{};
    khfa_ObjectRead(f, nullptr, T(":o" + std::to_string(i)).c_str(), 8, &back, six.get(), &r);
    ASSERT_FALSE(r) << i << ": " << r.Joined();
    // v[0] holds the object's number, so a name that led to another object's data would show up
    // here.
    EXPECT_EQ(back.v[0], i);
  }
  EXPECT_EQ(PositionOf(f, ":o5"), 0u);
}

// Writes :layer with Projection (and its Datum) and Map_Info, as the
// coordinate reference system library does.
class CrsTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    ASSERT_TRUE(WriteEntry(f, 4, "layer", "Layer"));
    Report r;
    Datum mi{10, 20};
    khfa_ObjectWrite(f, T(":layer").c_str(), T("Map_Info").c_str(), T("Kprj_MapInfo").c_str(), 3, &mi, mapInfo.get(),
                     &r);
    ASSERT_FALSE(r) << r.Joined();
    ProParameters p{7, {1.5, 2.5, 3.5, 4.5}};
    // Placement 3 makes it the first child, ahead of Map_Info, although it is written later.
    khfa_ObjectWrite(f, T(":layer").c_str(), T("Projection").c_str(), T("Kprj_ProParameters").c_str(), 3, &p, pro.get(),
                     &r);
    ASSERT_FALSE(r) << r.Joined();
    Datum d{6378137, 6356752.3};
    // Goes below Projection, which the previous write left current. It must stay the very next
    // write, since the test of method 18 needs the datum's entry directly behind the projection's
    // data.
    khfa_ObjectWrite(f, nullptr, T("Datum").c_str(), T("Kprj_Datum").c_str(), 3, &d, datum.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    Reopen();
  }

  // Reads the projection below node by type (14, then 15 from a sibling),
  // its datum by 14 and 17, and goes back with 6; restores the position.
  void ReadProjection(const char *node, ProParameters &p, Datum &d) {
    Report r;
    // The reads below move the current entry, so the position is saved here and put back at the
    // end.
    Khfa_EntryPosition *saved = khfa_EntryPositionGet(f, &r);
    ASSERT_NE(saved, nullptr) << r.Joined();
    khfa_ObjectRead(f, T(node).c_str(), T("Kprj_ProParameters").c_str(), 14, &p, pro.get(), &r);
    // With :layer:Map_Info as the node there is no such child, so 14 fails, and 15 finds
    // Projection beside it. With :layer the first read succeeds.
    if (r.Has("khfa_ObjectRead 7213 Object read failure!"))
      khfa_ObjectRead(f, T(node).c_str(), T("Kprj_ProParameters").c_str(), 15, &p, pro.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    ASSERT_NE(khfa_EntrySeek(f, 14, T("Kprj_Datum").c_str(), &r), nullptr) << r.Joined();
    khfa_ObjectRead(f, nullptr, nullptr, 17, &d, datum.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    // Method 6 goes from the datum to its parent, which has to be the projection just read.
    ASSERT_NE(khfa_EntrySeek(f, 6, nullptr, &r), nullptr) << r.Joined();
    EXPECT_EQ(Narrow(f->currentEntry->name), "Projection");
    khfa_EntryPositionSet(f, saved, &r);
    EXPECT_FALSE(r) << r.Joined();
    khfa_EntryPositionFree(&saved, &r);
  }
};

TEST_F(CrsTest, ProjectionWithItsDatumByTypeThenBySibling) {
  for (const char *node : {":layer", ":layer:Map_Info"}) {
    SCOPED_TRACE(node);
    // Sets a known current entry, against which the last check of the loop tests that
    // ReadProjection restored the position.
    ASSERT_NE(PositionOf(f, ":layer"), 0u);
    ProParameters p{};
    Datum d{};
    ReadProjection(node, p, d);
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(p.params[3], 4.5);
    EXPECT_EQ(d.a, 6378137);
    EXPECT_EQ(d.b, 6356752.3);
    EXPECT_EQ(CurrentPath(f), ":layer");
  }
  // Probing for what is not there.
  Report r;
  // The value 1 is a marker: it must survive the probe for a type that does not exist.
  Datum none{1, 1};
  EXPECT_EQ(khfa_ObjectReadIfPresent(f, T(":layer").c_str(), T("Kprj_Nothing").c_str(), 14, &none, datum.get(), &r),
            nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(none.a, 1);
  Datum mi{};
  EXPECT_EQ(khfa_ObjectReadIfPresent(f, T(":layer").c_str(), T("Kprj_MapInfo").c_str(), 14, &mi, mapInfo.get(), &r),
            &mi);
  EXPECT_EQ(mi.b, 20);
}

TEST_F(CrsTest, RewritingInPlaceAndCreatingAsFirstChild) {
  Report r;
  ProParameters p{8, {9, 9, 9, 9}};
  // The path already names the projection, and placement 0 rewrites it there instead of adding a
  // child.
  khfa_ObjectWrite(f, T(":layer:Projection").c_str(), T("Projection").c_str(), T("Kprj_ProParameters").c_str(), 0, &p,
                   pro.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  Datum d{1, 2};
  // The write left Projection current, so the search by type starts below it, and the next write
  // can use a null path.
  ASSERT_NE(khfa_EntrySeek(f, 14, T("Kprj_Datum").c_str(), &r), nullptr) << r.Joined();
  khfa_ObjectWrite(f, nullptr, T("Datum").c_str(), T("Kprj_Datum").c_str(), 0, &d, datum.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_NE(PositionOf(f, ":layer"), 0u);
  // Still two children, so the rewrite added none; their order comes from SetUp, where placement 3
  // put Projection first.
  EXPECT_EQ(ChildNames(f), (std::vector<std::string>{"Projection", "Map_Info"}));
  Reopen();
  ProParameters back{};
  Datum dback{};
  ReadProjection(":layer", back, dback);
  EXPECT_EQ(back.number, 8);
  EXPECT_EQ(dback.b, 2);
}

TEST_F(CrsTest, SequentialReadingWithMethodEighteenAndPeek) {
  // Entry and data were written one after the other: reading the
  // projection leaves the file at its datum's entry record.
  Report r;
  ProParameters p{};
  khfa_ObjectRead(f, T(":layer").c_str(), T("Kprj_ProParameters").c_str(), 14, &p, pro.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // Depends on where the read above left the file, so no other seek or read may come between them.
  // Peeking returns the next entry without making it current.
  const Khfa_Entry *next = khfa_EntryPeek(f, 18, nullptr, &r);
  ASSERT_NE(next, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(next->type), "Kprj_Datum");
  EXPECT_EQ(Narrow(f->currentEntry->name), "Projection");
  Datum d{};
  // Method 18 now does move: it reads the same entry that the peek showed, and Datum becomes
  // current.
  khfa_ObjectRead(f, nullptr, T("Kprj_Datum").c_str(), 18, &d, datum.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(Narrow(f->currentEntry->name), "Datum");
  EXPECT_EQ(d.a, 6378137);
}

TEST_F(ObjectTest, EveryObjectReadsBackByItsDictionaryDesign) {
  Report r;
  for (int i = 0; i < 50; ++i) {
    Six s{{double(i), 1, 2, 3, 4, 5}};
    const TString name = T("o" + std::to_string(i));
    khfa_ObjectWrite(f, i ? nullptr : T(":").c_str(), name.c_str(), T("Six").c_str(), i ? 1 : 4, &s, six.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  Reopen();
  int count = 0;
  ASSERT_NE(khfa_EntrySeek(f, 0, nullptr, &r), nullptr);
  // Starting from the root, method 9 steps from entry to entry and ends with null and an empty
  // report after the last one.
  while (khfa_EntrySeek(f, 9, nullptr, &r)) {
    // Uses the design stored in the reopened file, found by the entry's type text, and not the
    // test's own six.
    KMIF_DESIGN *d = kmif_FindDesignByName(f->dictionary, f->currentEntry->type, &r);
    ASSERT_NE(d, nullptr) << Narrow(f->currentEntry->type);
    void *object = kmif_NewObject(d, &r);
    khfa_ObjectRead(f, nullptr, nullptr, 17, object, d, &r);
    ASSERT_FALSE(r) << r.Joined();
    // The cast holds because the objects here are of type Six, and the walk meets them in the
    // order written, so v[0] equals the running count.
    EXPECT_EQ(static_cast<Six *>(object)->v[0], count);
    // The object was built from the design, so it is released through the same design.
    kmif_FreeObject(&object, d, &r);
    ++count;
  }
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(count, 50);
  for (int i = 0; i < 50; i += 7) {
    Six back{};
    khfa_ObjectRead(f, nullptr, T(":o" + std::to_string(i)).c_str(), 8, &back, six.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    EXPECT_EQ(back.v[0], i);
  }
}

// A record shorter than the minimum block, written with its new entry as
// the last thing in the file, reads back at once by every placement.
TEST(HfaShortObject, ShortRecordAtTheEndOfTheFileReadsBack) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "short.img", r);
  ASSERT_NE(f, nullptr) << r.Joined();
  // A single 32-bit integer, so a record is 4 bytes long.
  DesignPtr four(kmif_DesignCreate(nullptr, KTXT_T("Four"), nullptr, KMIF_LONG, KTXT_T("v"), 0));
  ASSERT_NE(kmif_AddDesignToDictionary(f->dictionary, four.get(), &r), nullptr) << r.Joined();
  ASSERT_TRUE(WriteEntry(f, 4, "base", "Node"));
  for (int32_t placement : {1, 2, 3, 4}) {
    SCOPED_TRACE(placement);
    const int32_t value = 40 + placement;
    const TString name = T("v" + std::to_string(placement));
    // Naming :base as the anchor makes placements 1 and 2 create entries beside it at the top
    // level, and 3 and 4 entries below it.
    khfa_ObjectWrite(f, T(":base").c_str(), name.c_str(), T("Four").c_str(), placement, &value, four.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    void *bytes = nullptr;
    int32_t size = 0;
    // Follows from the placement: 2 gives :v2 and 4 gives :base:v4.
    const TString path = placement >= 3 ? T(":base:") + name : T(":") + name;
    // Both reads happen before the file is closed or anything else is written, while the record
    // may still be the last thing in the file.
    EXPECT_NE(khfa_ObjectDataReadIfPresent(f, nullptr, path.c_str(), 8, &bytes, &size, nullptr, &r), nullptr)
        << r.Joined();
    EXPECT_EQ(size, 4);
    kmsc_HeapFree(bytes);
    int32_t back = 0;
    khfa_ObjectRead(f, nullptr, path.c_str(), 8, &back, four.get(), &r);
    EXPECT_FALSE(r) << r.Joined();
    EXPECT_EQ(back, value);
  }
  EXPECT_EQ(khfa_FileClose(f, &r), 0);
  // This test has no fixture, so it closes the file and runs the checker itself.
  EXPECT_EQ(CheckFile(folder, "short.img"), "");
}

}  // namespace
