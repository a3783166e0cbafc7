// Columns carried to a second file by either route, and the storage
// routines of bin functions: entry names, designs and the MIF-able round
// trip.
#include "kdsc_hfa.h"
#include "kmsc.h"

#include "../../hfa/tests/hfa_test_support.h"
#include "hfa_column_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using basalt_test::LogRecorder;
using dsc_test::ColumnRecord;
using hfa_test::Folder;
using hfa_test::Init;
using hfa_test::Report;
using hfa_test::T;
using hfa_test::TString;

namespace {

using TChar = Ktxt_TChar;

// Fixture with two open files. The source holds table ":t" with a five-row real column "c"; the
// destination holds a table of the same name but no column, so each test that needs a destination
// node writes one first. The source's record and raw bytes are captured once in SetUp and serve as
// the expected result for either route.
class HfaTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    m_src = hfa_test::NewOpenFile(m_folder, "src.img", r);
    ASSERT_NE(m_src, nullptr) << r.Joined();
    m_dst = hfa_test::NewOpenFile(m_folder, "dst.img", r);
    ASSERT_NE(m_dst, nullptr) << r.Joined();
    // Different layouts, so that a block position of one file means
    // nothing in the other.
    ASSERT_NE(khfa_NextFreePos(m_dst, 1000, &r), 0u) << r.Joined();
    void *table = nullptr;
    ASSERT_EQ(kdsc_HFATableCreate(m_src, T(":t").c_str(), 5, &table), 0);
    void *column = nullptr;
    ASSERT_EQ(kdsc_HFAColumnCreate(table, T("c").c_str(), KDSC_COLUMN_REAL, 0, &column), 0);
    // Five doubles take 5 * 8 = 40 bytes in the file, the size that the object tests check for.
    double values[5] = {1.25, -2, 3e10, 0.5, 42};
    ASSERT_EQ(kdsc_HFAColumnDataWrite(column, 0, 5, values), 0);
    kdsc_HFAColumnClose(column);
    kdsc_HFATableClose(table);
    // Read back only after the column and table are closed, so the snapshot comes from what the
    // file holds.
    m_source = ColumnRecord(m_src, ":t", "c");
    m_bytes = BlockBytes(m_src, m_source);
    table = nullptr;
    ASSERT_EQ(kdsc_HFATableCreate(m_dst, T(":t").c_str(), 5, &table), 0);
    kdsc_HFATableClose(table);
  }
  // One test closes the destination itself and sets m_dst to null, so this must cope with a null
  // handle.
  void TearDown() override {
    khfa_FileClose(m_src, nullptr);
    khfa_FileClose(m_dst, nullptr);
  }

  static std::string BlockBytes(Khfa_File *f, const Kdsc_Column &record) {
    // Assumes eight bytes per row, which fits the real column used here: 5 rows give a 40-byte
    // buffer.
    std::string bytes(static_cast<size_t>(record.numRows) * 8, '\0');
    Report r;
    // Reads straight from the block position in the record, bypassing the column calls, so a
    // record still pointing into the other file would give wrong bytes or an error.
    EXPECT_EQ(khfa_FileMIFDataRead(f, record.columnDataPtr, static_cast<int32_t>(bytes.size()), bytes.data(), &r), 0)
        << r.Joined();
    return bytes;
  }
  // The values of a column through the format.
  static std::vector<double> Values(Khfa_File *f, const std::string &table, const std::string &column) {
    void *t = nullptr;
    int rows = 0;
    EXPECT_EQ(kdsc_HFATableOpen(f, T(table).c_str(), &rows, &t), 0);
    void *c = nullptr;
    EXPECT_EQ(kdsc_HFAColumnOpen(t, T(column).c_str(), nullptr, nullptr, &c), 0);
    std::vector<double> v(static_cast<size_t>(rows));
    // If the open fails, c stays null and the read is skipped; the vector then keeps its zeros and
    // the failure is already recorded above.
    if (c) {
      EXPECT_EQ(kdsc_HFAColumnDataRead(c, 0, rows, v.data()), 0);
    }
    kdsc_HFAColumnClose(c);
    kdsc_HFATableClose(t);
    return v;
  }

  Folder m_folder;
  Khfa_File *m_src = nullptr;
  Khfa_File *m_dst = nullptr;
  Kdsc_Column m_source{};
  std::string m_bytes;
};

TEST_F(HfaTransport, BlockCopyGivesTheCopiedNodeItsOwnBlock) {
  // A host's copy of the node still points into the source file.
  Report r;
  // The record is written as it stands, so its columnDataPtr is a position in the source file
  // until a copy replaces it.
  khfa_ObjectWrite(m_dst, T(":t").c_str(), T("c").c_str(), T("Kdsc_Column").c_str(), KHFA_WRITE_LAST_CHILD, &m_source,
                   Kdsc_Column_Design(nullptr), &r);
  ASSERT_FALSE(r) << r.Joined();
  // Both entry points share a signature and must pass the same checks. The second pass starts from
  // the node the first one left, which already has a block in the destination.
  for (auto copy : {&kdsc_HFAColumnDataCopy, &kdsc_CopyColumnData}) {
    // The copy takes no entry names: it works on the current entry of each file, so both files
    // must be positioned before every call.
    ASSERT_NE(khfa_EntrySeek(m_src, KHFA_SEEK_PATH, T(":t:c").c_str(), nullptr), nullptr);
    ASSERT_NE(khfa_EntrySeek(m_dst, KHFA_SEEK_PATH, T(":t:c").c_str(), nullptr), nullptr);
    ASSERT_EQ(copy(m_src, m_dst, &r), 0) << r.Joined();
    const Kdsc_Column copied = ColumnRecord(m_dst, ":t", "c");
    // This inequality relies on the 1000 bytes that SetUp reserved in the destination; with
    // identical layouts, a correct copy could land on the same position.
    EXPECT_NE(copied.columnDataPtr, m_source.columnDataPtr);
    EXPECT_EQ(copied.numRows, 5);
    EXPECT_EQ(BlockBytes(m_dst, copied), m_bytes);
    EXPECT_EQ(Values(m_dst, ":t", "c"), Values(m_src, ":t", "c"));
  }
}

TEST_F(HfaTransport, BlockCopyOfAnEmptyColumnWritesNothing) {
  const Kdsc_Column empty{0, 0, KDSC_COLUMN_INTEGER, 0};
  Report r;
  khfa_ObjectWrite(m_src, T(":t").c_str(), T("e").c_str(), T("Kdsc_Column").c_str(), KHFA_WRITE_LAST_CHILD, &empty,
                   Kdsc_Column_Design(nullptr), &r);
  khfa_ObjectWrite(m_dst, T(":t").c_str(), T("e").c_str(), T("Kdsc_Column").c_str(), KHFA_WRITE_LAST_CHILD, &empty,
                   Kdsc_Column_Design(nullptr), &r);
  ASSERT_FALSE(r) << r.Joined();
  // Taken after both nodes are written, so any later growth could only come from the copy itself.
  const int32_t size = khfa_FileSize(m_dst);
  ASSERT_NE(khfa_EntrySeek(m_src, KHFA_SEEK_PATH, T(":t:e").c_str(), nullptr), nullptr);
  ASSERT_NE(khfa_EntrySeek(m_dst, KHFA_SEEK_PATH, T(":t:e").c_str(), nullptr), nullptr);
  EXPECT_EQ(kdsc_HFAColumnDataCopy(m_src, m_dst, &r), 0) << r.Joined();
  EXPECT_EQ(khfa_FileSize(m_dst), size);
}

TEST_F(HfaTransport, BlockCopyRefusesWhatIsNotAColumn) {
  Report r;
  // Both files are positioned on the table node, which exists but has another type, so the refusal
  // comes from the type check and not from a failed seek.
  ASSERT_NE(khfa_EntrySeek(m_src, KHFA_SEEK_PATH, T(":t").c_str(), nullptr), nullptr);
  ASSERT_NE(khfa_EntrySeek(m_dst, KHFA_SEEK_PATH, T(":t").c_str(), nullptr), nullptr);
  EXPECT_EQ(kdsc_HFAColumnDataCopy(m_src, m_dst, &r), -1);
  EXPECT_TRUE(r.Has("kdsc_HFAColumnDataCopy 9647 Node type is not Kdsc_Column")) << r.Joined();
}

TEST_F(HfaTransport, ColumnObjectCarriesTheNodeWithItsBytes) {
  ASSERT_NE(khfa_EntrySeek(m_src, KHFA_SEEK_PATH, T(":t:c").c_str(), nullptr), nullptr);
  Report r;
  KMIF_DESIGN *design = nullptr;
  // The caller owns both the object and the design. The object has to be freed first, because
  // freeing it needs the design.
  Kdsc_HFA_Column *object = kdsc_HFAColumnAndMIFDataRead(m_src, &design, &r);
  ASSERT_NE(object, nullptr) << r.Joined();
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(hfa_test::Narrow(design->name), "Kdsc_HFA_Column");
  ASSERT_EQ(object->data.count, 40u);
  EXPECT_EQ(std::string(static_cast<const char *>(object->data.pointer), 40), m_bytes);
  EXPECT_EQ(object->column->numRows, 5);

  // The object survives its own MIF form unchanged.
  const int32_t size = kmif_ObjectSize(object, design, &r);
  // The MIF form carries the 40 data bytes and the column record as well, so its size must exceed
  // 40.
  ASSERT_GT(size, 40) << r.Joined();

  // Written over a node of the second file.
  khfa_EntrySeek(m_dst, KHFA_SEEK_PATH, T(":t").c_str(), nullptr);
  // The node starts with a different type, so reading it back as a column below depends on the
  // write replacing both type and contents.
  ASSERT_TRUE(hfa_test::WriteEntry(m_dst, 4, "c", "Placeholder"));
  ASSERT_EQ(kdsc_HFAColumnAndMIFDataWrite(m_dst, object, design, &r), 0) << r.Joined();
  const Kdsc_Column written = ColumnRecord(m_dst, ":t", "c");
  EXPECT_NE(written.columnDataPtr, m_source.columnDataPtr);
  EXPECT_EQ(BlockBytes(m_dst, written), m_bytes);
  EXPECT_EQ(Values(m_dst, ":t", "c"), Values(m_src, ":t", "c"));
  // kmif_ObjectFree takes the address of a void pointer, and a Kdsc_HFA_Column ** does not convert
  // to that, hence the extra variable.
  void *raw = object;
  kmif_ObjectFree(&raw, design, nullptr);
  kmif_DesignDestroy(design);
  Report closing;
  // Closed here so that the check below sees the finished file; m_dst is then cleared to keep
  // TearDown from closing it twice.
  EXPECT_EQ(khfa_FileClose(m_dst, &closing), 0);
  m_dst = nullptr;
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "dst.img"), "");
}

TEST_F(HfaTransport, ColumnObjectRefusesTableNodesAndMismatchedObjects) {
  ASSERT_NE(khfa_EntrySeek(m_src, KHFA_SEEK_PATH, T(":t").c_str(), nullptr), nullptr);
  Report r;
  KMIF_DESIGN *design = nullptr;
  EXPECT_EQ(kdsc_HFAColumnAndMIFDataRead(m_src, &design, &r), nullptr);
  EXPECT_EQ(design, nullptr);
  EXPECT_TRUE(r.Has("kdsc_HFAColumnAndMIFDataRead 9969 Node type is not Kdsc_Column")) << r.Joined();
  EXPECT_EQ(kdsc_HFAColumnAndMIFDataRead(nullptr, &design, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_HFAColumnAndMIFDataRead 9944 !Args in kdsc_HFAColumnAndMIFDataRead"));

  // An object whose bytes do not match its rows is refused before any
  // space is taken.
  Kdsc_Column record{6, 0, KDSC_COLUMN_REAL, 0};
  unsigned char bytes[40] = {};
  Kdsc_HFA_Column object{&record, {40, bytes}};
  KMIF_DESIGN *objectDesign = Kdsc_HFA_Column_Design(nullptr);
  khfa_EntrySeek(m_dst, KHFA_SEEK_PATH, T(":t").c_str(), nullptr);
  ASSERT_TRUE(hfa_test::WriteEntry(m_dst, 4, "c", "Placeholder"));
  // Measured after the placeholder is written, so an equal size later shows that the refused write
  // took no space.
  const int32_t size = khfa_FileSize(m_dst);
  EXPECT_EQ(kdsc_HFAColumnAndMIFDataWrite(m_dst, &object, objectDesign, &r), -1);
  EXPECT_NE(r.Joined().find("does not match its record"), std::string::npos) << r.Joined();
  EXPECT_EQ(khfa_FileSize(m_dst), size);
  // The same object is now passed with the design of the bare record, which must be refused on the
  // design's type.
  EXPECT_EQ(kdsc_HFAColumnAndMIFDataWrite(m_dst, &object, Kdsc_Column_Design(nullptr), &r), -1);
  EXPECT_TRUE(r.Has("kdsc_HFAColumnAndMIFDataWrite 10100 Node type is not Kdsc_Column")) << r.Joined();
}

// ---- Bin-function storage routines ----

TEST(HfaBinFunctionStore, EntryNamesFollowTheDesignName) {
  EXPECT_EQ(hfa_test::Narrow(kdsc_HFABinFunctionNameFetch()), "#Bin_Function#");
  EXPECT_EQ(hfa_test::Narrow(kdsc_HFABinFunction840NameFetch()), "#Bin_Function840#");
  KMIF_DESIGN *old = kdsc_HFABinFunctionDesignFetch();
  KMIF_DESIGN *windowed = kdsc_HFABinFunction840DesignFetch();
  ASSERT_NE(old, nullptr);
  ASSERT_NE(windowed, nullptr);
  // These compare addresses, not text: the lookup must return the very pointer that the name fetch
  // returns.
  EXPECT_EQ(kdsc_HFABinFunctionNameFromDesignFetch(old), kdsc_HFABinFunctionNameFetch());
  EXPECT_EQ(kdsc_HFABinFunctionNameFromDesignFetch(windowed), kdsc_HFABinFunction840NameFetch());
  // A copied design has a different address, so this passes only if the lookup goes by the
  // design's content rather than its identity.
  KMIF_DESIGN *copy = kmif_DesignCopy(windowed, nullptr);
  EXPECT_EQ(kdsc_HFABinFunctionNameFromDesignFetch(copy), kdsc_HFABinFunction840NameFetch());
  kmif_DesignDestroy(copy);
  EXPECT_EQ(kdsc_HFABinFunctionNameFromDesignFetch(Kdsc_Column_Design(nullptr)), nullptr);
  EXPECT_EQ(kdsc_HFABinFunctionNameFromDesignFetch(nullptr), nullptr);
}

// The fields must keep the order and types given to kmif_DesignCreate in the round-trip test,
// since the library reaches them only through that design.
struct Probe {
  int32_t count;
  double value;
  Kmif_String label;
};

// The object's MIF bytes by its design.
std::string MifBytes(const void *object, const KMIF_DESIGN *design) {
  // A size of zero or less gives an empty string and skips the conversion.
  const int32_t n = kmif_ObjectSize(object, design, nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    EXPECT_EQ(kmif_ConvertToMIF(nullptr, object, design, bytes.data(), nullptr), n);
  }
  return bytes;
}

// A design's dictionary text (its description, nested designs included).
std::string DesignText(const KMIF_DESIGN *design) {
  // Two designs built separately never share an address, so they are compared through the text of
  // a dictionary that holds just the one design.
  KMIF_DICTIONARY *d = kmif_DictionaryCreate(nullptr);
  kmif_AddDesignToDictionary(d, design, nullptr);
  TChar *text = kmif_DictionaryEncodeToString(d, nullptr);
  std::string out = hfa_test::Narrow(text);
  kmsc_HeapFree(text);
  kmif_DictionaryDestroy(d);
  return out;
}

TEST(HfaBinFunctionStore, MifableRoundTripGivesAnEqualObjectAndDesign) {
  // The variable part is a list of type and name pairs ended by 0.
  KMIF_DESIGN *probe = kmif_DesignCreate(nullptr, KTXT_T("Probe"), nullptr, KMIF_LONG, KTXT_T("count"), KMIF_DOUBLE,
                                         KTXT_T("value"), KMIF_CHAR | KMIF_COUNTED_POINTER, KTXT_T("label"), 0);
  ASSERT_NE(probe, nullptr);
  Probe object{7, -1.5, {}};
  // The label includes a non-ASCII character, two bytes in UTF-8, so the round trip covers more
  // than plain letters. Its string is allocated separately and is released by hand at the end, as
  // object itself is on the stack.
  kmif_KmifStringFromString(&object.label, T("Linear \xC3\xA9").c_str());
  KMIF_DESIGN *windowed = kdsc_HFABinFunction840DesignFetch();
  void *zeroed = kmif_ObjectAllocate(windowed, nullptr);
  const struct {
    const char *what;
    const KMIF_DESIGN *design;
    const void *object;
  } kCases[] = {{"own design", probe, &object}, {"windowed bin function", windowed, zeroed}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    void *bytes = nullptr;
    TChar *text = nullptr, *name = nullptr;
    // The result is the byte count; bytes, text and name are separate heap blocks that the caller
    // releases with kmsc_HeapFree.
    const int n = kdsc_HFABinFunctionMIFableToMIF(c.design, c.object, &bytes, &text, &name);
    ASSERT_GT(n, 0);
    EXPECT_EQ(TString(name), TString(c.design->name));
    void *back = nullptr;
    KMIF_DESIGN *design = nullptr;
    // Only the bytes, the dictionary text and the design name go in, so the object and its design
    // are rebuilt without the originals.
    ASSERT_EQ(kdsc_HFABinFunctionMIFableFromMIF(&back, &design, bytes, n, text, name), 0);
    EXPECT_EQ(DesignText(design), DesignText(c.design));
    EXPECT_EQ(MifBytes(back, design), MifBytes(c.object, c.design));
    // The object goes before its design, which is needed to release it, and back is reset to null.
    kdsc_HFABinFunctionMIFableFree(design, &back);
    EXPECT_EQ(back, nullptr);
    kmif_DesignDestroy(design);
    // A name the dictionary does not hold.
    {
      LogRecorder log;
      // design still holds the address of the destroyed design here, so the null check below shows
      // that a failing call clears its outputs.
      EXPECT_EQ(kdsc_HFABinFunctionMIFableFromMIF(&back, &design, bytes, n, text, KTXT_T("Nope")), -1);
      EXPECT_EQ(back, nullptr);
      EXPECT_EQ(design, nullptr);
      EXPECT_NE(log.Joined().find("Design Nope not found in dictionary returned by imagery file"), std::string::npos)
          << log.Joined();
    }
    // Bytes cut short are refused, never read past.
    {
      LogRecorder log;
      // Everything but the length is valid, so a single missing byte must be enough for refusal.
      EXPECT_EQ(kdsc_HFABinFunctionMIFableFromMIF(&back, &design, bytes, n - 1, text, name), -1);
      EXPECT_EQ(back, nullptr);
    }
    kmsc_HeapFree(bytes);
    kmsc_HeapFree(text);
    kmsc_HeapFree(name);
  }
  // Needs the windowed design, which is only borrowed from the fetch call and is not destroyed
  // here, unlike probe.
  kmif_ObjectFree(&zeroed, windowed, nullptr);
  kmsc_HeapFree(object.label.string);
  kmif_DesignDestroy(probe);
}

}  // namespace
