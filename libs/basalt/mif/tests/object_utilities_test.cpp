// Object utilities: allocate, free, deep copy, item get and set; counted
// pointers, Kmif_String and Kmif_MIFObject records; the self-describing
// form both ways.
#include "mif_test_support.h"

#include "kgda.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mif_test;

// Builds objects laid out by runtime designs and checks how they are copied, read, changed, freed
// and turned into bytes. Most tests share the Rich fixture: SetUp fills one object with several
// kinds of owned block, each test works on it, and TearDown frees it. Objects are compared by
// their file form, because their host bytes hold addresses that differ between equal objects. An
// object can be freed only with its design, so the owning pointer carries the design, which must
// outlive the object.
struct ObjectDeleter {
  const KMIF_DESIGN *design;
  // The free call gets the address of this local parameter, so it is only the local copy that it
  // can reset.
  void operator()(void *object) const { kmif_ObjectFree(&object, design, nullptr); }
};
using ObjectPtr = std::unique_ptr<void, ObjectDeleter>;

// The file form of an object (empty on failure).
std::string FileForm(const void *object, const KMIF_DESIGN *design) {
  Report err;
  const int32_t size = kmif_ObjectSize(object, design, &err);
  std::string bytes(static_cast<size_t>(size), '\0');
  // The number of bytes written must equal the size computed beforehand; a mismatch counts as
  // failure.
  if (size <= 0 || kmif_ConvertToMIF(nullptr, object, design, bytes.data(), &err) != size) return {};
  return bytes;
}

// A design with every kind of owned data: a counted pointer, a plain
// pointer, a nested record holding a counted pointer, a Kmif_String, an int
// and a base data record.
class Rich : public ::testing::Test {
 protected:
  void SetUp() override {
    // Inner comes first because two items of the Rich design, "pair" and "more", refer to it.
    inner = DESIGN("Inner", KMIF_LONG, KTXT_T("n"), KMIF_DOUBLE | KMIF_COUNTED_POINTER, KTXT_T("v"));
    // After the type code and name, a row carries the extras its flags call for: "three" has the
    // length 3, "pair" has the nested design and then the length 2.
    design =
        DESIGN("Rich", KMIF_SHORT | KMIF_COUNTED_POINTER, KTXT_T("shorts"), KMIF_LONG | KMIF_POINTER | KMIF_FIXED_ARRAY,
               KTXT_T("three"), 3, KMIF_NESTED | KMIF_FIXED_ARRAY, KTXT_T("pair"), inner.get(), 2, KMIF_NESTED,
               KTXT_T("name"), Kmif_String_Design(nullptr), KMIF_INT, KTXT_T("i"), KMIF_BASEDATA, KTXT_T("b"),
               KMIF_NESTED | KMIF_COUNTED_POINTER, KTXT_T("more"), inner.get());
    ASSERT_TRUE(design);
    // The blocks assigned below become the object's property; the free in TearDown releases them.
    object = kmif_ObjectAllocate(design.get(), nullptr);
    ASSERT_TRUE(object);
    *at<Kmif_PTR>("shorts") = {2, Block<int16_t>({3, -4})};
    *at<int32_t *>("three") = Block<int32_t>({1, 2, 3});
    // The two Inner records lie in place, one hostSize apart. "v" is set in the second record and
    // "n" in the first, so a walk that uses a wrong stride shows up in the file form.
    auto *pair = at<unsigned char>("pair");
    *At<Kmif_PTR>(pair + inner->hostSize, inner.get(), "v") = {2, Block<double>({0.5, 1.5})};
    *At<int32_t>(pair, inner.get(), "n") = 77;
    kmif_KmifStringFromString(at<Kmif_String>("name"), T("na\xC3\xAFve").c_str());
    *at<int32_t>("i") = -19;
    // A 2 by 2 float matrix; index 3 is its last element.
    Kgda_BaseData *made = kgda_BaseDataCreate(2, 2, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT, nullptr, nullptr);
    ASSERT_TRUE(made);
    reinterpret_cast<float *>(made->data)[3] = 9.0f;
    *at<Kgda_BaseData>("b") = *made;
    // The struct was copied by value, so its data block now belongs to item "b". Only the outer
    // record is released here; deleting the contents too would leave "b" pointing at freed memory.
    kmsc_HeapFree(made);
    // The count stored with this block is 1 because it counts records, not bytes, just as "shorts"
    // has count 2 for two int16 values.
    auto *more = static_cast<unsigned char *>(kmsc_HeapMalloc(static_cast<size_t>(inner->hostSize)));
    *At<int32_t>(more, inner.get(), "n") = 5;
    *at<Kmif_PTR>("more") = {1, more};
  }
  // Also runs after tests that have already freed the object. That works because kmif_ObjectFree
  // sets the variable to null and accepts a null object.
  void TearDown() override { kmif_ObjectFree(&object, design.get(), nullptr); }
  template <class T>
  T *at(const char *name) {
    // The result points into the object itself, so it must not be used once the object is freed.
    return At<T>(object, design.get(), name);
  }

  // Declared before design, so it is destroyed after the design that was built from it.
  DesignPtr inner;
  DesignPtr design;
  void *object = nullptr;
};

TEST_F(Rich, CopyIsDeepAndEqual) {
  Report err;
  ObjectPtr copy(kmif_ObjectCopy(object, design.get(), &err), {design.get()});
  ASSERT_TRUE(copy) << err.Joined();
  EXPECT_EQ(FileForm(copy.get(), design.get()), FileForm(object, design.get()));
  // Two failed conversions would both give an empty string and compare equal, so the comparison
  // above needs this check.
  EXPECT_FALSE(FileForm(object, design.get()).empty());
  // Every owned block is a new one.
  EXPECT_NE(At<Kmif_PTR>(copy.get(), design.get(), "shorts")->pointer, at<Kmif_PTR>("shorts")->pointer);
  EXPECT_NE(*At<int32_t *>(copy.get(), design.get(), "three"), *at<int32_t *>("three"));
  EXPECT_NE(At<Kgda_BaseData>(copy.get(), design.get(), "b")->data, at<Kgda_BaseData>("b")->data);
  // Zero marks the blocks as the copy's own; BorrowedBaseDataBlocksAreNotFreed shows the effect of
  // 1.
  EXPECT_EQ(At<Kgda_BaseData>(copy.get(), design.get(), "b")->derivedFlag, 0);
  EXPECT_EQ(*At<int32_t>(copy.get(), design.get(), "i"), -19);  // code 19 copies like code 12
  // A null source gives null without a report, as the next check confirms.
  EXPECT_EQ(kmif_ObjectCopy(nullptr, design.get(), &err), nullptr);
  EXPECT_FALSE(err);
}

TEST_F(Rich, ItemValueGetGivesTheCallerItsOwnBlocks) {
  Report err;
  // The junk start values show that the getter overwrites the buffer without first freeing what it
  // holds; address 1 could not be freed.
  Kmif_PTR buffer{99, reinterpret_cast<void *>(1)};
  ASSERT_EQ(kmif_ObjectItemValueGet(object, design.get(), KTXT_T("shorts"), &buffer, &err), &buffer) << err.Joined();
  EXPECT_EQ(buffer.count, 2u);
  EXPECT_NE(buffer.pointer, at<Kmif_PTR>("shorts")->pointer);
  // The source goes first, so the read of -4 below works only if the buffer has its own block.
  kmif_ObjectFree(&object, design.get(), &err);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(static_cast<int16_t *>(buffer.pointer)[1], -4);  // still valid
  kmif_PTRFreeContents(&buffer);
  kmif_ObjectFree(&object, design.get(), &err);  // a second free is harmless
  EXPECT_FALSE(err);
}

TEST_F(Rich, ItemValueSetReplacesWhatTheItemOwns) {
  Report err;
  const int32_t values[3] = {10, 20, 30};
  const int32_t *block = values;
  // For a pointer item the value argument is the address of the pointer, and success returns that
  // same address. The in-place array further down is passed as the array itself.
  EXPECT_EQ(kmif_ObjectItemValueSet(object, design.get(), KTXT_T("three"), &block, &err), &block) << err.Joined();
  EXPECT_NE(*at<int32_t *>("three"), values);  // a copy, the value stays the caller's
  EXPECT_EQ((*at<int32_t *>("three"))[2], 30);

  // "c" takes one byte at offset 0 and the longs are aligned to 4, so "l" covers bytes 4 to 15:
  // three values of 4 bytes, the 12 compared below.
  DesignPtr longs(DESIGN("L", KMIF_UCHAR, KTXT_T("c"), KMIF_LONG | KMIF_FIXED_ARRAY, KTXT_T("l"), 3));
  ObjectPtr small(kmif_ObjectAllocate(longs.get(), nullptr), {longs.get()});
  EXPECT_TRUE(kmif_ObjectItemValueSet(small.get(), longs.get(), KTXT_T("l"), values, &err));
  EXPECT_EQ(std::memcmp(static_cast<unsigned char *>(small.get()) + 4, values, 12), 0);

  // An unknown item name gives null silently, whereas a null name gives null and a report.
  EXPECT_EQ(kmif_ObjectItemValueSet(object, design.get(), KTXT_T("nothing"), values, &err), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(kmif_ObjectItemValueSet(object, design.get(), nullptr, values, &err), nullptr);
  EXPECT_EQ(err.Root(), "kmif_ObjectItemValueSet 4548 Args!");
  EXPECT_EQ(kmif_ObjectItemValueGet(object, design.get(), KTXT_T("i"), nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kmif_ObjectItemValueGet 4506 Args!");
}

TEST_F(Rich, ItemsFreeClearsPointersAndReturnsTheCursorPastTheObject) {
  Report err;
  // A second variable receives the address, so the test can see that the call leaves both the
  // variable and the object in place.
  void *cursor = object;
  EXPECT_EQ(kmif_ObjectItemsFree(&cursor, design.get(), &err), static_cast<unsigned char *>(object) + design->hostSize);
  EXPECT_EQ(cursor, object);
  // Cleared pointers and counts matter because TearDown frees the same object again and would
  // otherwise release these blocks twice.
  EXPECT_EQ(at<Kmif_PTR>("shorts")->pointer, nullptr);
  EXPECT_EQ(at<Kmif_PTR>("shorts")->count, 0u);
  EXPECT_EQ(*at<int32_t *>("three"), nullptr);
  EXPECT_EQ(at<Kgda_BaseData>("b")->data, nullptr);
  // The address of a null object is accepted silently; a null address is an error.
  void *none = nullptr;
  EXPECT_EQ(kmif_ObjectItemsFree(&none, design.get(), &err), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(kmif_ObjectItemsFree(nullptr, design.get(), &err), nullptr);
  EXPECT_EQ(err.Root(), "kmif_ObjectItemsFree 4721 Bad objectPP.");
  kmif_ObjectFree(nullptr, design.get(), &err);
  EXPECT_EQ(err.Root(), "kmif_ObjectFree 4644 Bad objectPP.");
}

TEST_F(Rich, BorrowedBaseDataBlocksAreNotFreed) {
  float values[4] = {1, 2, 3, 4};
  Kgda_BaseData *b = at<Kgda_BaseData>("b");
  // Releases the block made in SetUp, which would leak once the pointers are redirected to the
  // local array.
  kgda_BaseDataDeleteContents(b, nullptr);
  b->data = b->dataStart = reinterpret_cast<unsigned char *>(values);
  // Marks the blocks as borrowed, so freeing the items must leave them alone.
  b->derivedFlag = 1;
  void *cursor = object;
  Report err;
  kmif_ObjectItemsFree(&cursor, design.get(), &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(b->data, reinterpret_cast<unsigned char *>(values));  // untouched (and not freed)
  // The array lives on the stack and ends with this test, so no pointer to it may remain for
  // TearDown.
  b->data = b->dataStart = nullptr;
}

TEST_F(Rich, SelfDescribingFormRoundTrips) {
  Report err;
  Kmif_MIFObject *record = nullptr;
  ASSERT_EQ(kmif_MIFableObjectConvertToMIFObject(object, design.get(), &record, &err), 0) << err.Joined();
  EXPECT_EQ(Narrow(record->type.string), "Rich");
  // Four letters plus the terminator.
  EXPECT_EQ(record->type.count, 5u);
  EXPECT_EQ(record->MIFObject.count, static_cast<uint32_t>(kmif_ObjectSize(object, design.get(), nullptr)));

  void *back = nullptr;
  KMIF_DESIGN *backDesign = nullptr;
  ASSERT_EQ(kmif_MIFableObjectConvertFromMIFObject(&back, &backDesign, record, &err), 0) << err.Joined();
  // Declared before the object's owner: locals are destroyed in reverse order, and freeing the
  // object still needs the design.
  DesignPtr ownedDesign(backDesign);
  ObjectPtr owned(back, {backDesign});
  EXPECT_EQ(Rows(backDesign), Rows(design.get()));
  EXPECT_EQ(FileForm(back, backDesign), FileForm(object, design.get()));
  EXPECT_NE(At<Kmif_PTR>(back, backDesign, "shorts")->pointer, at<Kmif_PTR>("shorts")->pointer);
  EXPECT_EQ(At<Kgda_BaseData>(back, backDesign, "b")->numelements, 4);

  // A copy of the record compares equal and converts the same way.
  Kmif_MIFObject copy{};
  ASSERT_EQ(kmif_MIFObjectCopyContents(&copy, record, &err), 0) << err.Joined();
  EXPECT_EQ(kmif_MIFObjectIsSame(&copy, record), 1);
  // Flipping one bit in the copy must not reach the record. It also shows that the comparison
  // looks at the bytes, not just at counts.
  static_cast<unsigned char *>(copy.MIFObject.pointer)[0] ^= 1;
  EXPECT_EQ(kmif_MIFObjectIsSame(&copy, record), 0);
  kmif_MIFObjectFreeContents(&copy);
  kmif_MIFObjectFree(&record);
  EXPECT_EQ(record, nullptr);
}

TEST_F(Rich, SelfDescribingRawFormGivesItsThreeParts) {
  Report err;
  void *bytes = nullptr;
  Ktxt_TChar *text = nullptr;
  Ktxt_TChar *name = nullptr;
  const int32_t size = kmif_MIFableObjectConvertToMIF(object, design.get(), &bytes, &text, &name, &err);
  ASSERT_GT(size, 0) << err.Joined();
  EXPECT_EQ(Narrow(name), "Rich");
  // The nested design comes before its user; Kmif_String is built in.
  EXPECT_NE(Narrow(text).find("}Inner,"), std::string::npos) << Narrow(text);
  void *back = nullptr;
  KMIF_DESIGN *backDesign = nullptr;
  ASSERT_EQ(kmif_MIFableObjectConvertFromMIF(&back, &backDesign, bytes, text, name, &err), 0) << err.Joined();
  // The raw bytes carry no length of their own, so the returned size delimits them.
  EXPECT_EQ(FileForm(back, backDesign), std::string(static_cast<char *>(bytes), static_cast<size_t>(size)));
  // The object goes before the design, which describes what has to be freed.
  kmif_ObjectFree(&back, backDesign, nullptr);
  kmif_DesignDestroy(backDesign);

  EXPECT_EQ(kmif_MIFableObjectConvertFromMIF(&back, &backDesign, bytes, text, KTXT_T("Other"), &err), -1);
  EXPECT_EQ(err.Root(), "kmif_MIFableObjectConvertFromMIF 9649 Other:  Missing design");
  EXPECT_EQ(back, nullptr);
  // Destroying the design above left its old address in this variable, so the null comes from the
  // failed call.
  EXPECT_EQ(backDesign, nullptr);
  kmsc_HeapFree(bytes);
  kmsc_HeapFree(text);
  kmsc_HeapFree(name);
}

TEST_F(Rich, TruncatedRecordBytesAreRefusedWithoutLeaks) {
  Report err;
  Kmif_MIFObject *record = nullptr;
  ASSERT_EQ(kmif_MIFableObjectConvertToMIFObject(object, design.get(), &record, &err), 0) << err.Joined();
  const uint32_t full = record->MIFObject.count;
  for (uint32_t length = 0; length < full; ++length) {
    SCOPED_TRACE(length);
    // Only the count shrinks while the buffer stays whole. A reader that trusted the design
    // instead of the count would succeed here and fail the test.
    record->MIFObject.count = length;
    void *back = nullptr;
    KMIF_DESIGN *backDesign = nullptr;
    EXPECT_EQ(kmif_MIFableObjectConvertFromMIFObject(&back, &backDesign, record, &err), -1);
    EXPECT_TRUE(err.Has("kmif_MIFableObjectConvertFromMIFObject 9944 (null)")) << err.Joined();
    EXPECT_EQ(back, nullptr);
  }
  // Puts the true count back before the record is freed.
  record->MIFObject.count = full;
  kmif_MIFObjectFree(&record);
}

TEST(MifObjects, AllocateRefusesEmptyDesigns) {
  // A zero type code ends the row list, so this design has a name but no items.
  DesignPtr empty(DESIGN("Empty", 0, nullptr));
  Report err;
  EXPECT_EQ(kmif_ObjectAllocate(empty.get(), &err), nullptr);
  EXPECT_EQ(kmif_ObjectAllocate(nullptr, &err), nullptr);
  EXPECT_FALSE(err);
}

TEST(MifStrings, FromAndToText) {
  Kmif_String s{};
  // The count includes the terminator: three letters give 4.
  EXPECT_EQ(kmif_KmifStringFromString(&s, KTXT_T("abc")), 4u);
  EXPECT_EQ(s.count, 4u);
  Kmif_String t{};
  EXPECT_EQ(kmif_KmifStringFromKmifString(&t, &s), 4u);
  EXPECT_NE(t.string, s.string);
  kmsc_HeapFree(s.string);
  kmsc_HeapFree(t.string);
  for (const Ktxt_TChar *empty : {static_cast<const Ktxt_TChar *>(nullptr), KTXT_T("")}) {
    // On the first pass s still holds the address freed above, so the call must overwrite the pair
    // without freeing its old text. Null and empty input both leave count 0 and a null pointer.
    EXPECT_EQ(kmif_KmifStringFromString(&s, empty), 0u);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.string, nullptr);
    Ktxt_TChar *text = kmif_KmifStringToString(&s);
    ASSERT_TRUE(text);
    // An empty pair still converts to a new string holding just the terminator, which the caller
    // frees. A null pair gives null instead.
    EXPECT_EQ(text[0], 0);
    kmsc_HeapFree(text);
  }
  EXPECT_EQ(kmif_KmifStringToString(nullptr), nullptr);
  // A count that stops short of the text limits it.
  Ktxt_TChar raw[] = {'x', 'y', 'z'};
  // The array has no terminator, so only the count of 2 stops the read.
  const Kmif_String shortened{2, raw};
  Ktxt_TChar *text = kmif_KmifStringToString(&shortened);
  EXPECT_EQ(Narrow(text), "xy");
  kmsc_HeapFree(text);
}

TEST(MifPTR, CopyTransferCompareFree) {
  Report err;
  Kmif_PTR a{3, Block<uint8_t>({1, 2, 3})};
  Kmif_PTR b{};
  ASSERT_EQ(kmif_PTRCopyContents(&b, &a, &err), 0) << err.Joined();
  EXPECT_EQ(kmif_PTRIsSame(&a, &b), 1);
  static_cast<uint8_t *>(b.pointer)[2] = 9;
  EXPECT_EQ(kmif_PTRIsSame(&a, &b), 0);
  // The blocks are {1, 2, 3} and {1, 2, 9}; with 2 passed, the differing third byte is not
  // compared.
  EXPECT_EQ(kmif_PTRIsSameX(&a, &b, 2), 1);
  Kmif_PTR c{};
  ASSERT_EQ(kmif_PTRCopyContentsX(&c, &a, 2, &err), 0);
  // The count is copied from the source and stays 3 although 2 was passed.
  EXPECT_EQ(c.count, 3u);
  kmif_PTRTransferContents(&c, &b);  // c's block freed, b's moved
  EXPECT_EQ(b.pointer, nullptr);
  EXPECT_EQ(b.count, 0u);
  EXPECT_EQ(static_cast<uint8_t *>(c.pointer)[2], 9);
  const Kmif_PTR empty{};
  EXPECT_EQ(kmif_PTRCopyContents(&b, &empty, &err), 0);
  EXPECT_EQ(b.pointer, nullptr);
  // A count of 4 with no block contradicts itself and is refused, unlike the empty pair above.
  const Kmif_PTR broken{4, nullptr};
  EXPECT_EQ(kmif_PTRCopyContents(&b, &broken, &err), -1);
  EXPECT_EQ(err.Root(), "kmif_PTRCopyContents 9819 Trouble");
  kmif_PTRFreeContents(&a);
  kmif_PTRFreeContentsX(&c);
  EXPECT_EQ(a.pointer, nullptr);
  EXPECT_EQ(c.count, 0u);
}

}  // namespace
