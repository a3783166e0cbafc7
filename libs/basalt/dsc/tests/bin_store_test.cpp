// Stored bin functions: the entry each form is stored as, the bytes of the
// older form, the older entry preferred when both exist, the round trip of
// every kind, and stored nodes that lie about their window, their count,
// their limits or their kind's layout.
#include "bin_test_support.h"

#include "khfa.h"

#include <cmath>
#include <limits>

using namespace bin_test;

namespace {

// Every call hands back the same static block of seven zeroed words, so all files made by the
// fixture share one block that lives until the program ends.
void *Init() {
  static intptr_t words[7] = {};
  return words;
}

struct FileDeleter {
  // unique_ptr skips the deleter for a null pointer, so a failed create leaves nothing to close. A
  // report from closing is dropped, since nobody is left to read it.
  void operator()(Khfa_File *f) const { khfa_FileClose(f, nullptr); }
};
using File = std::unique_ptr<Khfa_File, FileDeleter>;

// A new container file with one table node ":table".
class StoreFile : public ::testing::Test {
 protected:
  // gtest runs this before each test, and the tests also call it themselves to swap in an empty
  // file halfway through. The counter gives each file its own name, bins1.img, then bins2.img, so
  // nothing stored earlier can be found again.
  void SetUp() override {
    // Closes the previous file before the next is created. Without this line the reset below would
    // create the new file first and close the old one afterwards.
    file.reset();
    const TString name = T(folder.path() + "/bins" + std::to_string(++files) + ".img");
    file.reset(khfa_FileCreate(name.c_str(), Init(), &r));
    ASSERT_NE(file, nullptr) << r.Joined();
    ASSERT_NE(khfa_EntryWrite(file.get(), KHFA_WRITE_LAST_CHILD, T("table").c_str(), T("Kdsc_Table").c_str(), &r),
              nullptr)
        << r.Joined();
  }
  // The type of the entry name under the table, or "" when absent.
  std::string EntryType(const char *entry, std::vector<unsigned char> *bytes = nullptr) {
    // The read hands over a heap block that is released here, so bytes receives its own copy. When
    // there is no data, bytes is left as the caller passed it. The type name is copied into t
    // before the block is freed.
    void *data = nullptr;
    int32_t size = 0;
    const Ktxt_TChar *type = khfa_ObjectDataReadIfPresent(file.get(), path.c_str(), T(entry).c_str(),
                                                          KHFA_SEEK_CHILD_NAME, &data, &size, nullptr, &r);
    std::string t = type ? Narrow(type) : "";
    if (bytes && data) bytes->assign(static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + size);
    kmsc_HeapFree(data);
    return t;
  }
  // bf starts as null, so a read that stores nothing gives an empty Record. On success the Record
  // owns the result and deletes it; the reason for a failure is left in r.
  Record Read() {
    Kdsc_BinFunction *bf = nullptr;
    kdsc_HFABinFunctionRead(file.get(), path.c_str(), &bf, &r);
    return Record(bf);
  }
  // Writes a host object of the design as the entry under the table.
  void WriteObject(const void *object, KMIF_DESIGN *design) {
    // The design goes into the file's dictionary before the object is written under that design's
    // name. EntryName picks the entry from the same name, so the entry and the type of the stored
    // object always agree.
    ASSERT_NE(kmif_AddDesignToDictionary(file->dictionary, design, &r), nullptr);
    khfa_ObjectWrite(file.get(), path.c_str(), EntryName(design).c_str(), design->name, KHFA_WRITE_FIRST_CHILD, object,
                     design, &r);
    ASSERT_FALSE(r) << r.Joined();
  }

  // Writes a host object of the design as the entry, frees both and reads
  // the entry back.
  Record WriteFreeAndRead(void **object, KMIF_DESIGN *design) {
    // Takes over both the object and the design, so never pass the shared pointers from
    // OlderDesign() or WindowedDesign(). The object is freed first because freeing it needs the
    // design. Both are gone before the read, so the result has to come from the file.
    WriteObject(*object, design);
    kmif_ObjectFree(object, design, nullptr);
    kmif_DesignDestroy(design);
    return Read();
  }
  // The host object (and its design) of bf after its window is set to bins
  // 1 and 2; NULL when the conversion fails.
  Kdsc_BinFunction840 *WindowedHost(Kdsc_BinFunction *bf, void **object, KMIF_DESIGN **design) {
    // The narrowing matters for the cast below: a Direct function with its full window converts to
    // the older form, which is not a Kdsc_BinFunction840. bf needs at least three bins for this
    // window. The caller owns the object and design that come back.
    kdsc_BinFunctionBinCountModify(bf, 1, 2, &r);
    kdsc_BinFunctionConvertToMIFable(bf, object, design, &r);
    return static_cast<Kdsc_BinFunction840 *>(*object);
  }

  // Members are destroyed in reverse order, so file, declared further down, is closed while the
  // folder and the report still exist.
  basalt_test::TempFolder folder{"dsc-bins"};
  int files = 0;
  ReportHolder r;
  File file;
  const TString path = T(":table");
};

// Ten direct bins from 0 give a maxLimit of 0 + 10 - 1 = 9, which as a little-endian double ends
// in the bytes 0x22 0x40. The stored fields are packed, 4 + 2 + 8 + 8 + 4 = 26 bytes, with no
// padding after the two-byte type as a host struct would have.
TEST_F(StoreFile, AFullWindowIsStoredInTheOlderForm) {
  Record bf(kdsc_BinFunctionCreateDirect(0.0, 10, &r));
  kdsc_HFABinFunctionWrite(file.get(), path.c_str(), bf.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  std::vector<unsigned char> bytes;
  EXPECT_EQ(EntryType("#Bin_Function#", &bytes), "Kdsc_BinFunction");
  EXPECT_EQ(EntryType("#Bin_Function840#"), "");
  // numBins 10, binFunctionType direct (0), minLimit 0, maxLimit 9, no table.
  // numBins (4 bytes), the type (2), minLimit, maxLimit, the table's count word.
  const std::vector<unsigned char> expected = {10, 0, 0, 0, 0, 0,              //
                                               0,  0, 0, 0, 0, 0, 0,    0,     //
                                               0,  0, 0, 0, 0, 0, 0x22, 0x40,  //
                                               0,  0, 0, 0};
  // The min keeps the copy inside a short entry, which then fails the comparison by its length.
  // Bytes after the first 26 are not compared.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 26)), expected);
  Record back = Read();
  ASSERT_NE(back, nullptr) << r.Joined();
  EXPECT_EQ(kdsc_BinFunctionIsSame(back.get(), bf.get()), 1);
}

TEST_F(StoreFile, EachFormGoesToItsEntryAndReadsBack) {
  Data limits = Table({0, 1, 4, 9, 16});
  struct Case {
    const char *name;
    Record bf;
    // These are handed to kdsc_BinFunctionBinCountModify as they stand: {2, 5} keeps five bins
    // starting at bin 2, and {4, 1} keeps just the last of five values.
    int first, count;  // a narrowing, or count 0
    const char *entry;
  };
  // The entry depends on the kind as well as the window. Direct and Explicit move to the 840 entry
  // once narrowed, while Unique Value goes there even with its full window. The explicit cases
  // pass five limits for four bins, one more limit than bins.
  Case cases[] = {
      {"linear", Record(kdsc_BinFunctionCreateLinear(-1, 1, 8, &r)), 0, 0, "#Bin_Function#"},
      {"logarithmic", Record(kdsc_BinFunctionCreateLogarithm(1, 1000, 5, &r)), 0, 0, "#Bin_Function#"},
      {"explicit", Record(kdsc_BinFunctionCreateExplicit(limits.get(), 4, &r)), 0, 0, "#Bin_Function#"},
      {"narrowed direct", Record(kdsc_BinFunctionCreateDirect(3, 10, &r)), 2, 5, "#Bin_Function840#"},
      {"narrowed explicit", Record(kdsc_BinFunctionCreateExplicit(limits.get(), 4, &r)), 1, 2, "#Bin_Function840#"},
      {"unique value", Unique({2, 3, 5, 7, 11}), 0, 0, "#Bin_Function840#"},
      {"narrowed unique value", Unique({2, 3, 5, 7, 11}), 4, 1, "#Bin_Function840#"},
  };
  // The loop variable must be a reference, because Record is a unique_ptr and a Case cannot be
  // copied.
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.bf, nullptr);
    if (c.count) kdsc_BinFunctionBinCountModify(c.bf.get(), c.first, c.count, &r);
    // Needed because the reader prefers the older entry: in a shared file, "narrowed direct" would
    // read back the "#Bin_Function#" left by "explicit".
    SetUp();  // a fresh file for each case
    kdsc_HFABinFunctionWrite(file.get(), path.c_str(), c.bf.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    EXPECT_NE(EntryType(c.entry), "");
    Record back = Read();
    ASSERT_NE(back, nullptr) << r.Joined();
    EXPECT_EQ(kdsc_BinFunctionIsSame(back.get(), c.bf.get()), 1);
    EXPECT_EQ(back->startBin, c.bf->startBin);
    EXPECT_EQ(back->binCount, c.bf->binCount);
    EXPECT_EQ(back->binFunctionType, c.bf->binFunctionType);
    // Edges are compared as exact doubles, without a tolerance, so storing must keep every bit
    // that affects the value. Bins are numbered from 0 to binCount - 1 here, also for a narrowed
    // function.
    for (int i = 0; i < c.bf->binCount; ++i) EXPECT_EQ(Edges(back.get(), i), Edges(c.bf.get(), i)) << i;
  }
}

// The narrowed Direct function goes to the 840 entry and the full Linear one to the older entry of
// the same table. The title then tells which of the two was read.
TEST_F(StoreFile, TheOlderEntryIsReadWhenBothExist) {
  Record narrowed(kdsc_BinFunctionCreateDirect(0, 10, &r)), full(kdsc_BinFunctionCreateLinear(0, 1, 4, &r));
  kdsc_BinFunctionBinCountModify(narrowed.get(), 1, 2, &r);
  kdsc_HFABinFunctionWrite(file.get(), path.c_str(), narrowed.get(), &r);
  kdsc_HFABinFunctionWrite(file.get(), path.c_str(), full.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  Record back = Read();
  ASSERT_NE(back, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(back->title), "Linear");
}

// First the table has no entry at all, then it has one under the right name but with a foreign
// type. The second case shows that the reader goes by the stored type and not by the entry name
// alone.
TEST_F(StoreFile, MissingEntriesAndUnknownTypes) {
  Record none = Read();
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(r.Root(),
            "kdsc_HFABinFunctionRead 8395 Unable to locate either #Bin_Function# or #Bin_Function840# of :table");
  const char raw[8] = {};
  khfa_ObjectDataWrite(file.get(), path.c_str(), T("#Bin_Function#").c_str(), T("Kdsc_Table").c_str(),
                       KHFA_WRITE_FIRST_CHILD, raw, 8, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(Read(), nullptr);
  EXPECT_EQ(r.Root(), "kdsc_HFABinFunctionRead 8411 Cannot convert bin function from type Kdsc_Table");
}

// Stored windowed records made from a real one and then falsified.
TEST_F(StoreFile, StoredWindowsAndCountsThatLieAreRefused) {
  struct Case {
    const char *name;
    int32_t startBin;
    uint32_t binCount, origBinCount;
    const char *root;
  };
  const Case cases[] = {
      {"negative start", -1, 2, 10,
       "kdsc_BinFunctionConvertFromMIFable 4005 Window of the stored bin function is out of range"},
      {"empty window", 0, 0, 10,
       "kdsc_BinFunctionConvertFromMIFable 4005 Window of the stored bin function is out of range"},
      {"window past the end", 5, 6, 10,
       "kdsc_BinFunctionConvertFromMIFable 4005 Window of the stored bin function is out of range"},
      {"count beyond 2^31", 0, 1, 0x80000000u,
       "kdsc_BinFunctionConvertFromMIFable 4005 Window of the stored bin function is out of range"},
      {"more bins than the kind", 0, 20, 20,
       "kdsc_BinFunctionConvertFromMIFable 4015 Bin count of the stored bin function does not match its kind"},
      {"fewer bins than the kind", 0, 4, 4,
       "kdsc_BinFunctionConvertFromMIFable 4015 Bin count of the stored bin function does not match its kind"},
      {"true", 3, 7, 10, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both kinds have ten bins, so one table of cases and expected messages serves for both.
    for (bool unique : {false, true}) {
      SetUp();
      Record bf = unique ? Unique({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) : Record(kdsc_BinFunctionCreateDirect(0, 10, &r));
      void *object = nullptr;
      KMIF_DESIGN *design = nullptr;
      auto *host = WindowedHost(bf.get(), &object, &design);
      ASSERT_NE(host, nullptr) << r.Joined();
      // Just the three window fields are overwritten; the kind object inside the host still
      // describes ten bins, which is what the count check is measured against.
      host->startBin = c.startBin, host->binCount = c.binCount, host->origBinCount = c.origBinCount;
      Record back = WriteFreeAndRead(&object, design);
      // A null root marks the case that must be accepted. Reading 3 rather than the 1 set by
      // WindowedHost shows that the altered value went through the file.
      if (!c.root) {
        ASSERT_NE(back, nullptr) << r.Joined();
        EXPECT_EQ(back->startBin, 3);
        continue;
      }
      EXPECT_EQ(back, nullptr);
      EXPECT_EQ(r.Root(), c.root);
    }
  }
}

TEST_F(StoreFile, StoredKindObjectsThatLieAreRefused) {
  // This design is shared by the whole test program, so the objects below are stored with
  // WriteObject, which leaves it alive, and not with WriteFreeAndRead.
  KMIF_DESIGN *older = OlderDesign();
  ASSERT_NE(older, nullptr);
  // An Explicit table with a NaN, a repeated limit, or too few rows.
  const std::vector<std::vector<double>> tables = {{0, std::nan(""), 2, 3}, {0, 1, 1, 3}, {0, 1, 2}};
  // Three bins need four limits. The first two tables have the right length and one bad value
  // each, while {0, 1, 2} is a row short. All three end in the same message.
  for (const auto &limits : tables) {
    SetUp();
    Record host = Older(3, KDSC_BIN_EXPLICIT, 0, 3, limits);
    WriteObject(host.get(), older);
    EXPECT_EQ(Read(), nullptr);
    EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 3992 BinFunctionConvertFromMIF failed");
  }
  // An older-form count below 1.
  SetUp();
  // A count of 0 is refused by a range check with its own message, unlike the tables above, which
  // fail when the kind is built.
  Record empty = Older(0, KDSC_BIN_LINEAR, 0, 3);
  WriteObject(empty.get(), older);
  EXPECT_EQ(Read(), nullptr);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 3975 Bin count of the stored bin function is out of range");

  // A windowed record whose kind object comes with a design text that
  // gives "Kdsc_BinFunction" another layout.
  Record bf(kdsc_BinFunctionCreateDirect(0, 10, &r));
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  auto *host = WindowedHost(bf.get(), &object, &design);
  ASSERT_NE(host, nullptr) << r.Joined();
  // The design takes pairs of a type and a name, closed by a 0. It reuses the real name, but
  // binLimits, a table pointer in the real record, is a plain double here.
  KMIF_DESIGN *fake =
      kmif_DesignCreate(nullptr, T("Kdsc_BinFunction").c_str(), &r, static_cast<int32_t>(KMIF_DOUBLE),
                        T("numBins").c_str(), static_cast<int32_t>(KMIF_DOUBLE), T("binLimits").c_str(), 0);
  ASSERT_NE(fake, nullptr) << r.Joined();
  const double fakeValues[2] = {10, 1e300};
  void *bytes = nullptr;
  Ktxt_TChar *text = nullptr, *name = nullptr;
  // Returns the number of encoded bytes and hands over three heap results: the bytes, the design
  // text and the type name. The bytes end up owned by the host object, while the two strings are
  // freed below.
  const int32_t n = kmif_MIFableObjectConvertToMIF(fakeValues, fake, &bytes, &text, &name, &r);
  ASSERT_GT(n, 0) << r.Joined();
  // The real kind object has to be released before its fields are overwritten, or its memory would
  // be lost.
  kmif_MIFObjectFreeContents(&host->binFunction);
  kmif_KmifStringFromString(&host->binFunction.type, name);
  kmif_KmifStringFromString(&host->binFunction.MIFDictionary, text);
  host->binFunction.MIFObject.count = static_cast<uint32_t>(n);
  // Ownership of bytes passes to the host here, so it is not freed in this test; WriteFreeAndRead
  // releases it with the object.
  host->binFunction.MIFObject.pointer = bytes;
  kmsc_HeapFree(text);
  kmsc_HeapFree(name);
  kmif_DesignDestroy(fake);
  // The file still holds the empty Linear record under the older entry, which the reader would
  // prefer, giving message 3975 again instead of the one expected here.
  SetUp();
  EXPECT_EQ(WriteFreeAndRead(&object, design), nullptr);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 4011 BinFunctionConvertFromMIF failed");

  // The kind object's bytes cut short: decoding stops at the stored count.
  Record unique = Unique({1, 2, 3, 4});
  // No narrowing is needed, because Unique Value converts to the 840 form with its full window.
  // object and design can be reused, as WriteFreeAndRead has already freed what they pointed to.
  kdsc_BinFunctionConvertToMIFable(unique.get(), &object, &design, &r);
  ASSERT_NE(object, nullptr) << r.Joined();
  host = static_cast<Kdsc_BinFunction840 *>(object);
  // Drops the last eight bytes, the size of one double. The pointer and count are replaced
  // together so that the object stays consistent for the write and for kmif_ObjectFree.
  const uint32_t shorter = host->binFunction.MIFObject.count - 8;
  void *cut = kmsc_MemDup(host->binFunction.MIFObject.pointer, shorter);
  kmsc_HeapFree(host->binFunction.MIFObject.pointer);
  host->binFunction.MIFObject.pointer = cut;
  host->binFunction.MIFObject.count = shorter;
  SetUp();
  EXPECT_EQ(WriteFreeAndRead(&object, design), nullptr);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 4011 BinFunctionConvertFromMIF failed");
}

TEST(DscBinStorage, DesignLayoutsAreTheRecords) {
  KMIF_DESIGN *older = OlderDesign(), *windowed = WindowedDesign();
  ASSERT_TRUE(older && windowed);
  EXPECT_EQ(Narrow(older->name), "Kdsc_BinFunction");
  EXPECT_EQ(Narrow(windowed->name), "Kdsc_BinFunction840");
  // The host layouts the MIF layer computes are the records'.
  const std::vector<std::pair<KMIF_DESIGN *, std::vector<size_t>>> layouts = {
      {older,
       {offsetof(Kdsc_BinFunction, numBins), offsetof(Kdsc_BinFunction, binFunctionType),
        offsetof(Kdsc_BinFunction, minLimit), offsetof(Kdsc_BinFunction, maxLimit),
        offsetof(Kdsc_BinFunction, binLimits)}},
      {windowed,
       {offsetof(Kdsc_BinFunction840, startBin), offsetof(Kdsc_BinFunction840, binCount),
        offsetof(Kdsc_BinFunction840, origBinCount), offsetof(Kdsc_BinFunction840, binFunction),
        offsetof(Kdsc_BinFunction840, title)}},
  };
  for (const auto &[design, offsets] : layouts) {
    SCOPED_TRACE(Narrow(design->name));
    std::vector<size_t> got;
    // Collects the offsets in list order, so the comparison also fails for a missing, extra or
    // reordered item.
    for (const KMIF_ITEM *item = design->items; item; item = item->next) got.push_back(item->hostOffset);
    EXPECT_EQ(got, offsets);
  }
  // This is less than sizeof(Kdsc_BinFunction), because the record also carries members such as
  // title, startBin and binCount that the older design does not describe.
  EXPECT_EQ(older->hostSize, 32);
  EXPECT_EQ(windowed->hostSize, static_cast<int32_t>(sizeof(Kdsc_BinFunction840)));
  // Unique Value's kind object: its stored design "BFUnique" is the kind's
  // record {numBins, binLimits} at offsets 0 and 8.
  Record unique = Unique({1, 2});
  kdsc_BinFunctionBinCountModify(unique.get(), 0, 1, nullptr);
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  kdsc_BinFunctionConvertToMIFable(unique.get(), &object, &design, nullptr);
  ASSERT_NE(object, nullptr);
  auto *host = static_cast<Kdsc_BinFunction840 *>(object);
  // The kind's design travels as text inside the object, so it is decoded into a dictionary of its
  // own before it can be examined.
  Ktxt_TChar *text = kmif_KmifStringToString(&host->binFunction.MIFDictionary);
  KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(text, nullptr);
  ASSERT_NE(dictionary, nullptr);
  KMIF_DESIGN *bfUnique = kmif_DictionarySearchByName(dictionary, T("BFUnique").c_str(), nullptr);
  ASSERT_NE(bfUnique, nullptr);
  std::vector<size_t> got;
  for (const KMIF_ITEM *item = bfUnique->items; item; item = item->next) got.push_back(item->hostOffset);
  EXPECT_EQ(got, (std::vector<size_t>{0, 8}));
  EXPECT_EQ(bfUnique->hostSize, 16);
  // bfUnique was found inside this dictionary, so it is not destroyed separately and must not be
  // used after this point.
  kmif_DictionaryDestroy(dictionary);
  kmsc_HeapFree(text);
  kmif_ObjectFree(&object, design, nullptr);
  kmif_DesignDestroy(design);
}

TEST(DscBinStorage, ConvertFromMIFableArguments) {
  ReportHolder r;
  // The non-null start value proves that the call itself sets out to NULL. A missing object counts
  // as an empty result and not as an error, whereas a missing output pointer is refused.
  Kdsc_BinFunction *out = reinterpret_cast<Kdsc_BinFunction *>(1);
  kdsc_BinFunctionConvertFromMIFable(&out, nullptr, OlderDesign(), &r);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(r);
  kdsc_BinFunctionConvertFromMIFable(nullptr, nullptr, OlderDesign(), &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 3933 Args!");
  KMIF_DESIGN *other =
      kmif_DesignCreate(nullptr, T("Other").c_str(), &r, static_cast<int32_t>(KMIF_LONG), T("x").c_str(), 0);
  int32_t value = 1;
  kdsc_BinFunctionConvertFromMIFable(&out, &value, other, &r);
  EXPECT_EQ(r.Root(),
            "kdsc_BinFunctionConvertFromMIFable 3943 Don't know how to create a bin function from a Other object");
  kmif_DesignDestroy(other);
  // No record: the older design and no object.
  void *object = &value;
  KMIF_DESIGN *design = nullptr;
  kdsc_BinFunctionConvertToMIFable(nullptr, &object, &design, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(object, nullptr);
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(Narrow(design->name), "Kdsc_BinFunction");
  // The design is handed out to the caller even when there is no record, so it has to be destroyed
  // here.
  kmif_DesignDestroy(design);
  kdsc_BinFunctionConvertToMIFable(nullptr, nullptr, &design, &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertToMIFable 4061 Args!");
}

}  // namespace
