// The host layout rule: offsets, paddings, sizes and alignments for every
// item code and flag, nesting and pointers, in both text builds (a
// character takes sizeof(Ktxt_TChar) host bytes); design construction
// errors; copies; the UTF-16 and UTF-8 forms.
#include "mif_test_support.h"

#include <cstddef>

namespace {

using namespace mif_test;

// Host bytes of one character: 2 in the UTF-16 build, 1 in the UTF-8 build. Expected values are
// written as multiples of it so that one table serves both; the cast keeps the brace initializers
// free of narrowing from size_t.
constexpr int32_t CB = static_cast<int32_t>(sizeof(Ktxt_TChar));
// Taken from the compiler rather than written as a number, because an embedded Kgda_BaseData has
// to take the room of the real struct.
constexpr int32_t BD = static_cast<int32_t>(sizeof(Kgda_BaseData));

// One design with its expected layout. A row reads: item name, host offset, host bytes, padding
// after the item, file bytes, element count. Offset plus host bytes plus padding gives the next
// item's offset, or hostSize for the last item. The case owns its design.
struct LayoutCase {
  const char *name;
  DesignPtr design;
  std::vector<ItemRow> rows;
  int32_t hostSize, alignment, fileSize;
};

// Builds the table of designs with hand-computed layouts. fileSize is the plain sum of the rows'
// file bytes, since padding exists on the host only. The nesting case relies on inner being the
// design "In" (16 host bytes, 9 file bytes, alignment 8) and on the dictionary holding it under
// that name; empty must have no items.
std::vector<LayoutCase> Cases(KMIF_DICTIONARY *dictionary, const KMIF_DESIGN *inner, const KMIF_DESIGN *empty) {
  std::vector<LayoutCase> c;
  // A character array takes 16 file bytes in both builds but 16 or 32 host bytes. Either is a
  // multiple of 4, so the ULONG follows without padding.
  c.push_back({"header tag",
               DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Khfa_HeaderTag"), nullptr, KMIF_CHAR | KMIF_FIXED_ARRAY,
                                           KTXT_T("label"), 16, KMIF_ULONG, KTXT_T("headerPtr"), 0)),
               {{"label", 0, 16 * CB, 0, 16, 16}, {"headerPtr", 16 * CB, 4, 0, 4, 1}},
               16 * CB + 4,
               4,
               20});
  // A character is placed without rounding but aligns the design to its size.
  c.push_back({"byte then character",
               DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("FlagCh"), nullptr, KMIF_UCHAR, KTXT_T("flag"), KMIF_CHAR,
                                           KTXT_T("ch"), 0)),
               {{"flag", 0, 1, 0, 1, 1}, {"ch", 1, CB, CB == 2 ? 1 : 0, 1, 1}},
               CB == 2 ? 4 : 2,
               CB,
               2});
  // Three characters end at 6 in the UTF-16 build, already even, but at 3 in the UTF-8 build,
  // where one padding byte moves the short to 4. The file has no such gap: 3 + 2 = 5 bytes.
  c.push_back({"characters then short",
               DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Chars"), nullptr, KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("c"),
                                           3, KMIF_USHORT, KTXT_T("s"), 0)),
               {{"c", 0, 3 * CB, CB == 2 ? 0 : 1, 3, 3}, {"s", CB == 2 ? 6 : 4, 2, 0, 2, 1}},
               CB == 2 ? 8 : 6,
               2,
               5});
  // Ten 1-bit values: 10 host bytes, 2 file bytes.
  c.push_back({"bit fields and enumeration",
               DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Bits"), nullptr, KMIF_BIT1 | KMIF_FIXED_ARRAY, KTXT_T("b1"),
                                           10, KMIF_BIT2 | KMIF_FIXED_ARRAY, KTXT_T("b2"), 5,
                                           KMIF_BIT4 | KMIF_FIXED_ARRAY, KTXT_T("b4"), 3, KMIF_ENUM, KTXT_T("e"),
                                           KTXT_T("A"), KTXT_T("B"), static_cast<const Ktxt_TChar *>(nullptr), 0)),
               {{"b1", 0, 10, 0, 2, 10}, {"b2", 10, 5, 0, 2, 5}, {"b4", 15, 3, 2, 2, 3}, {"e", 20, 4, 0, 2, 1}},
               24,
               4,
               8});
  // Padding goes where the next item needs more alignment: L ends at 12 and f at 20, so f gets 4
  // bytes to bring d to 24. The 16-byte DCOMPLEX starts at 40, which shows that it aligns to 8,
  // not 16. The final int gets 4 bytes so that the total, 72, is a multiple of 8.
  c.push_back({"numbers",
               DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Numbers"), nullptr, KMIF_UCHAR, KTXT_T("C"), KMIF_USHORT,
                                           KTXT_T("S"), KMIF_SHORT, KTXT_T("s"), KMIF_ULONG, KTXT_T("L"), KMIF_LONG,
                                           KTXT_T("l"), KMIF_FLOAT, KTXT_T("f"), KMIF_DOUBLE, KTXT_T("d"), KMIF_COMPLEX,
                                           KTXT_T("m"), KMIF_DCOMPLEX, KTXT_T("M"), KMIF_TIME, KTXT_T("t"), KMIF_INT,
                                           KTXT_T("i"), 0)),
               {{"C", 0, 1, 1, 1, 1},
                {"S", 2, 2, 0, 2, 1},
                {"s", 4, 2, 2, 2, 1},
                {"L", 8, 4, 0, 4, 1},
                {"l", 12, 4, 0, 4, 1},
                {"f", 16, 4, 4, 4, 1},
                {"d", 24, 8, 0, 8, 1},
                {"m", 32, 8, 0, 8, 1},
                {"M", 40, 16, 0, 16, 1},
                {"t", 56, 8, 0, 8, 1},
                {"i", 64, 4, 4, 4, 1}},
               72,
               8,
               61});
  // Pointer-sized slots: 8 bytes for a plain pointer, 16 for {count, pad,
  // pointer}; 8 file bytes each. Counts: 1 plain, 0 counted, or the given.
  c.push_back(
      {"pointers",
       DesignPtr(kmif_DesignCreate(
           nullptr, KTXT_T("Pointers"), nullptr, KMIF_UCHAR, KTXT_T("a"), KMIF_LONG | KMIF_POINTER, KTXT_T("p1"),
           KMIF_CHAR | KMIF_COUNTED_POINTER, KTXT_T("p2"), KMIF_DOUBLE | KMIF_POINTER | KMIF_FIXED_ARRAY, KTXT_T("p3"),
           3, KMIF_LONG | KMIF_COUNTED_POINTER | KMIF_FIXED_ARRAY, KTXT_T("p4"), 5,
           KMIF_SHORT | KMIF_POINTER | KMIF_COUNTED_POINTER, KTXT_T("p5"), KMIF_UCHAR, KTXT_T("z"), 0)),
       {{"a", 0, 1, 7, 1, 1},
        {"p1", 8, 8, 0, 8, 1},
        {"p2", 16, 16, 0, 8, 0},
        {"p3", 32, 8, 0, 8, 3},
        {"p4", 40, 16, 0, 8, 5},
        {"p5", 56, 16, 0, 8, 0},
        {"z", 72, 1, 7, 1, 1}},
       80,
       8,
       42});
  // Nested records: inline, by pointer, by name, arrays of them, and a
  // nested design without items, which takes no room.
  c.push_back(
      {"nesting",
       DesignPtr(kmif_DesignCreate(
           dictionary, KTXT_T("Outer"), nullptr, KMIF_UCHAR, KTXT_T("a"), KMIF_NESTED, KTXT_T("n"), inner,
           KMIF_NESTED | KMIF_POINTER, KTXT_T("pn"), inner, KMIF_NESTED_BY_NAME | KMIF_FIXED_ARRAY, KTXT_T("byName"),
           KTXT_T("In"), 2, KMIF_UCHAR | KMIF_FIXED_ARRAY, KTXT_T("arr"), 3, KMIF_NESTED, KTXT_T("e"), empty, 0)),
       {{"a", 0, 1, 7, 1, 1},
        {"n", 8, 16, 0, 9, 1},
        {"pn", 24, 8, 0, 8, 1},
        {"byName", 32, 32, 0, 18, 2},
        {"arr", 64, 3, 0, 3, 3},
        {"e", 67, 0, 5, 0, 1}},
       72,
       8,
       39});
  // The inline base data takes its struct's size on the host but 12 bytes in the file. The row for
  // pb expects no padding before it, so alignment plus size must be a multiple of 8. With
  // alignment 8 and size 24, for example, bd is at 8, pb at 32, z at 40 and the total is 48.
  c.push_back({"base data",
               DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("WithBase"), nullptr, KMIF_UCHAR, KTXT_T("a"), KMIF_BASEDATA,
                                           KTXT_T("bd"), KMIF_BASEDATA | KMIF_POINTER, KTXT_T("pb"), KMIF_UCHAR,
                                           KTXT_T("z"), 0)),
               {{"a", 0, 1, static_cast<int32_t>(alignof(Kgda_BaseData)) - 1, 1, 1},
                {"bd", static_cast<int32_t>(alignof(Kgda_BaseData)), BD, 0, 12, 1},
                {"pb", static_cast<int32_t>(alignof(Kgda_BaseData)) + BD, 8, 0, 8, 1},
                {"z", static_cast<int32_t>(alignof(Kgda_BaseData)) + BD + 8, 1, 7, 1, 1}},
               static_cast<int32_t>(alignof(Kgda_BaseData)) + BD + 16,
               8,
               22});
  // A design without items is valid and has alignment 0, not 1, so code that divides by the
  // alignment must allow for zero.
  c.push_back({"no items", DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Nothing"), nullptr, 0)), {}, 0, 0, 0});
  return c;
}

// Gives each test a fresh dictionary holding "In", plus a design without items outside it. inner
// is valid only while the dictionary lives and must not be freed by a test.
class DesignLayout : public ::testing::Test {
 protected:
  // "In" is a double and one byte: 8 + 1 host bytes rounded up to 16, and 9 file bytes. A failed
  // assertion here keeps the test body from running with null designs.
  void SetUp() override {
    dictionary.reset(kmif_DictionaryCreate(nullptr));
    inner = kmif_DesignCreate(dictionary.get(), KTXT_T("In"), nullptr, KMIF_DOUBLE, KTXT_T("x"), KMIF_UCHAR,
                              KTXT_T("y"), 0);
    empty.reset(kmif_DesignCreate(nullptr, KTXT_T("Empty"), nullptr, 0));
    ASSERT_TRUE(inner && empty);
  }
  DictionaryPtr dictionary;
  KMIF_DESIGN *inner = nullptr;  // owned by the dictionary
  DesignPtr empty;
};

// Checks "In" first because the nesting case's numbers are derived from it, then compares each
// case's rows and totals.
TEST_F(DesignLayout, RuleGivesOffsetsPaddingsSizesAndAlignments) {
  EXPECT_EQ(inner->hostSize, 16);
  EXPECT_EQ(inner->alignment, 8);
  EXPECT_EQ(inner->fileSize, 9);
  // The returned vector lives until the loop ends, so the designs stay valid while c refers to
  // them.
  for (auto &c : Cases(dictionary.get(), inner, empty.get())) {
    SCOPED_TRACE(c.name);
    // Ends the whole test, not just this case, because the checks below dereference the design.
    ASSERT_TRUE(c.design);
    EXPECT_EQ(Rows(c.design.get()), c.rows);
    EXPECT_EQ(c.design->hostSize, c.hostSize);
    EXPECT_EQ(c.design->alignment, c.alignment);
    EXPECT_EQ(c.design->fileSize, c.fileSize);
    // A size that is a multiple of the alignment keeps consecutive records in an array aligned.
    // The design without items has alignment 0, so 1 stands in to avoid a division by zero.
    EXPECT_EQ(c.design->hostSize % (c.alignment ? c.alignment : 1), 0);
  }
}

// The built-in designs describe the host structs exactly.
TEST_F(DesignLayout, BuiltInDesignsMatchTheirStructs) {
  Report err;
  KMIF_DESIGN *string = Kmif_String_Design(&err);
  ASSERT_TRUE(string) << err.Joined();
  EXPECT_EQ(string->hostSize, static_cast<int32_t>(sizeof(Kmif_String)));
  EXPECT_EQ(string->alignment, static_cast<int32_t>(alignof(Kmif_String)));
  // The element count is 0 because the length is known only at run time. The slot begins at the
  // struct's count member and covers count, padding and pointer, 16 bytes whatever the character
  // width.
  EXPECT_EQ(Rows(string),
            (std::vector<ItemRow>{{"string", static_cast<int32_t>(offsetof(Kmif_String, count)), 16, 0, 8, 0}}));
  EXPECT_EQ(string->items->type, KMIF_CHAR);
  EXPECT_EQ(string->items->countedPointer, 1);
  EXPECT_EQ(string->items->hostBytesPerElement, CB);

  // Held as a raw pointer and not freed here: later calls return this same design, so freeing it
  // would leave them with a dangling pointer.
  KMIF_DESIGN *base = Kgda_BaseData_Design(&err);
  ASSERT_TRUE(base) << err.Joined();
  // Offsets come from offsetof, so the rows follow the compiler's struct. The two enumerations
  // take 4 host bytes but 2 in the file, hence 16 host bytes against 4 + 4 + 2 + 2 = 12 file
  // bytes.
  EXPECT_EQ(Rows(base), (std::vector<ItemRow>{
                            {"numrows", static_cast<int32_t>(offsetof(Kgda_BaseData, numrows)), 4, 0, 4, 1},
                            {"numcolumns", static_cast<int32_t>(offsetof(Kgda_BaseData, numcolumns)), 4, 0, 4, 1},
                            {"datatype", static_cast<int32_t>(offsetof(Kgda_BaseData, datatype)), 4, 0, 2, 1},
                            {"objecttype", static_cast<int32_t>(offsetof(Kgda_BaseData, objecttype)), 4, 0, 2, 1}}));
  EXPECT_EQ(base->hostSize, 16);
  EXPECT_EQ(base->fileSize, 12);
  EXPECT_EQ(base->alignment, 4);
  const KMIF_ITEM *datatype = base->items->next->next;
  // Must stop the test on a mismatch, since the next line reads name 12, the last of the 13.
  ASSERT_EQ(datatype->numEnumNames, 13);
  EXPECT_EQ(Narrow(datatype->enumNames[12]), "KGDA_TYPE_C128");
  EXPECT_EQ(datatype->next->numEnumNames, 4);
  EXPECT_EQ(Narrow(datatype->next->enumNames[3]), "KGDA_RASTER_OBJECT");
  EXPECT_EQ(Kgda_BaseData_Design(nullptr), base);  // once per process

  // Kmif_MIFObject: decoding its name yields the package's design.
  DictionaryPtr d(kmif_DictionaryDecodeFromString(KTXT_T("{}Kmif_MIFObject,."), &err));
  ASSERT_TRUE(d) << err.Joined();
  EXPECT_EQ(d->last->hostSize, static_cast<int32_t>(sizeof(Kmif_MIFObject)));
  // The first two members have count 1, one nested value each, while MIFObject has count 0 as a
  // run-time counted pointer. All three take 16 host and 8 file bytes.
  EXPECT_EQ(Rows(d->last),
            (std::vector<ItemRow>{
                {"type", static_cast<int32_t>(offsetof(Kmif_MIFObject, type)), 16, 0, 8, 1},
                {"MIFDictionary", static_cast<int32_t>(offsetof(Kmif_MIFObject, MIFDictionary)), 16, 0, 8, 1},
                {"MIFObject", static_cast<int32_t>(offsetof(Kmif_MIFObject, MIFObject)), 16, 0, 8, 0}}));
}

// Builds a design from an array of rows instead of variable arguments. The offsets 999 and -5
// leave no trace in the result: a is at 0 and "in" at 8, as the layout rule gives.
TEST_F(DesignLayout, TableBuildIgnoresOffsetsAndResolvesNames) {
  // The null entry ends the list; the row passes no number of names.
  const Ktxt_TChar *names[] = {KTXT_T("ONE"), KTXT_T("TWO"), nullptr};
  // The last member depends on the item code: null for a plain number, a design name for a by-name
  // item, the name list for an enumeration, a design for a nested pointer.
  const Kmif_ItemRow rows[] = {
      {KMIF_UCHAR, KTXT_T("a"), 1, 999, nullptr},
      {KMIF_NESTED_BY_NAME, KTXT_T("in"), 1, -5, KTXT_T("In")},
      {KMIF_ENUM, KTXT_T("e"), 1, 0, names},
      {KMIF_NESTED | KMIF_POINTER, KTXT_T("p"), 4, 0, inner},
  };
  Report err;
  DesignPtr d(kmif_DesignCreateFromTable(dictionary.get(), KTXT_T("FromTable"), rows, 4, &err));
  // With a dictionary the dictionary's design comes back; keep a copy.
  ASSERT_TRUE(d) << err.Joined();
  // The dictionary owns the design, so the DesignPtr has to let go of it without freeing;
  // otherwise the lookups below would use freed memory.
  KMIF_DESIGN *inDictionary = d.release();
  EXPECT_EQ(kmif_DictionarySearchByName(dictionary.get(), KTXT_T("FromTable"), nullptr), inDictionary);
  // The count of 4 on p describes the elements behind the pointer, so the slot stays 8 host and 8
  // file bytes, at 32 after the enumeration's 4 bytes and 4 of padding.
  EXPECT_EQ(Rows(inDictionary),
            (std::vector<ItemRow>{
                {"a", 0, 1, 7, 1, 1}, {"in", 8, 16, 0, 9, 1}, {"e", 24, 4, 4, 2, 1}, {"p", 32, 8, 0, 8, 4}}));
  const KMIF_ITEM *e = inDictionary->items->next->next;
  ASSERT_EQ(e->numEnumNames, 2);
  EXPECT_EQ(Narrow(e->enumNames[1]), "TWO");
  // Different addresses mean that the design does not depend on the caller's name array staying
  // alive.
  EXPECT_NE(e->enumNames[0], names[0]);  // copies
}

// One construction that must fail. make is a plain function pointer, so the lambdas cannot capture
// and get the dictionary and the report as arguments. The expected lines are looked up one by one,
// so their order is not checked and further lines in the chain are allowed.
struct ErrorCase {
  const char *name;
  DesignPtr (*make)(KMIF_DICTIONARY *, Kerr_ErrorReport **);
  std::vector<std::string> expected;  // lines that the chain holds
};

TEST_F(DesignLayout, ConstructionErrorsReportTheirSite) {
  const ErrorCase cases[] = {
      {"invalid code",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         // The only case that lists the chain through all the layers, from the variable-argument
         // entry point down to SetSizes, where the code is rejected. The other cases check just
         // the innermost part.
         return DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Bad"), err, 20, KTXT_T("x"), 0));
       },
       {"kmif_DesignCreate 1396 kmif_DesignCreateVAPtr failed",
        "kmif_DesignCreateVAPtr 10318 kmif_DesignCreateFromTable failed",
        "kmif_DesignCreateFromTable 1648 SetSizes failed", "SetSizes 1907 Invalid Kmif_Type 20"}},
      {"by name without dictionary",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         return DesignPtr(
             kmif_DesignCreate(nullptr, KTXT_T("Bad"), err, KMIF_NESTED_BY_NAME, KTXT_T("x"), KTXT_T("In"), 0));
       },
       {"SetSizes 1885 kmif_DictionarySearchByName failure",
        "kmif_DictionarySearchByName 2417 NULL dictionary pointer"}},
      {"by name not in the dictionary",
       [](KMIF_DICTIONARY *d, Kerr_ErrorReport **err) {
         // With a dictionary, a missing name is no error of the search itself; it yields no
         // design, and the copy of that null design is what fails. Hence a different SetSizes line
         // than in the case without a dictionary.
         return DesignPtr(
             kmif_DesignCreate(d, KTXT_T("Bad"), err, KMIF_NESTED_BY_NAME, KTXT_T("x"), KTXT_T("Missing"), 0));
       },
       {"SetSizes 1892 kmifDesignCopy failure", "kmif_DesignCopy 1 Invalid source design"}},
      {"inline without design",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         // The cast makes the variable argument a pointer; a bare 0 would be passed as an int and
         // misread.
         return DesignPtr(kmif_DesignCreate(nullptr, KTXT_T("Bad"), err, KMIF_NESTED, KTXT_T("x"),
                                            static_cast<KMIF_DESIGN *>(nullptr), 0));
       },
       {"SetSizes 1810 kmifDesignCopy failure", "kmif_DesignCopy 1 Invalid source design"}},
      {"negative count",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         return DesignPtr(
             kmif_DesignCreate(nullptr, KTXT_T("Bad"), err, KMIF_LONG | KMIF_FIXED_ARRAY, KTXT_T("x"), -1, 0));
       },
       {"SetSizes 1915 Invalid count -1"}},
      {"size beyond 32 bits",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         // 2147483647 doubles of 8 bytes need 17179869176 bytes, far beyond what the int32_t sizes
         // of a design can hold.
         return DesignPtr(
             kmif_DesignCreate(nullptr, KTXT_T("Bad"), err, KMIF_DOUBLE | KMIF_FIXED_ARRAY, KTXT_T("x"), INT32_MAX, 0));
       },
       {"SetSizes 1920 Design too large"}},
      {"no design name",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         return DesignPtr(kmif_DesignCreate(nullptr, nullptr, err, KMIF_LONG, KTXT_T("x"), 0));
       },
       {"kmif_DesignCreateFromTable 1555 Args"}},
      {"no item name",
       [](KMIF_DICTIONARY *, Kerr_ErrorReport **err) {
         // A null item name gives the same argument error as a null design name, so the report
         // does not tell which of the two was missing.
         return DesignPtr(
             kmif_DesignCreate(nullptr, KTXT_T("Bad"), err, KMIF_LONG, static_cast<const Ktxt_TChar *>(nullptr), 0));
       },
       {"kmif_DesignCreateFromTable 1555 Args"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new report for each case, so that a line left by an earlier failure cannot satisfy this
    // one.
    Report err;
    DesignPtr d = c.make(dictionary.get(), &err);
    EXPECT_FALSE(d);
    for (const auto &line : c.expected) EXPECT_TRUE(err.Has(line)) << line << "\nin\n" << err.Joined();
  }
  // The failed by-name construction was given this dictionary, so finding only "In" shows that a
  // failure leaves no half-built design behind.
  EXPECT_EQ(DesignNames(dictionary.get()), (std::vector<std::string>{"In"}));
}

// Compares addresses to show that nested designs and enumeration names are duplicated, and rows to
// show that the layout is kept. It then frees the source and reads the copy.
TEST_F(DesignLayout, CopyIsDeepAndDestroyUnlinks) {
  DesignPtr outer(kmif_DesignCreate(nullptr, KTXT_T("Outer"), nullptr, KMIF_NESTED, KTXT_T("n"), inner, KMIF_ENUM,
                                    KTXT_T("e"), KTXT_T("A"), static_cast<const Ktxt_TChar *>(nullptr), 0));
  ASSERT_TRUE(outer);
  Report err;
  DesignPtr copy(kmif_DesignCopy(outer.get(), &err));
  ASSERT_TRUE(copy) << err.Joined();
  EXPECT_EQ(Rows(copy.get()), Rows(outer.get()));
  EXPECT_NE(copy->items->design, outer->items->design);
  EXPECT_NE(copy->items->next->enumNames[0], outer->items->next->enumNames[0]);
  EXPECT_EQ(Rows(copy->items->design), Rows(inner));
  // The copy stands alone: it does not take over a link to a following design.
  EXPECT_EQ(copy->next, nullptr);
  // Freed before the next read on purpose, so a name shared with the source would be a dangling
  // pointer there.
  outer.reset();
  EXPECT_EQ(Narrow(copy->items->next->enumNames[0]), "A");

  EXPECT_FALSE(kmif_DesignCopy(nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DesignCopy 1 Invalid source design");
  kmif_DesignDestroy(nullptr);
  kmif_DesignDelete(nullptr, &err);
  // The failed copy above filled this report, so it must be empty again after the delete of a null
  // design, which counts as success.
  EXPECT_FALSE(err);
}

// The other record kind lays the design out again: characters take 1 host
// byte in the UTF-8 form and 2 in the UTF-16 form; converting back gives
// the original layout.
TEST_F(DesignLayout, OtherTextFormIsLaidOutAgain) {
  // Mixes items whose host size depends on the text form (label) with ones that keep theirs: a
  // nested record, an enumeration, a counted pointer and base data.
  DesignPtr tag(kmif_DesignCreate(nullptr, KTXT_T("Tag"), nullptr, KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("label"), 16,
                                  KMIF_NESTED, KTXT_T("n"), inner, KMIF_ENUM, KTXT_T("e"), KTXT_T("A"),
                                  static_cast<const Ktxt_TChar *>(nullptr), KMIF_CHAR | KMIF_COUNTED_POINTER,
                                  KTXT_T("s"), KMIF_BASEDATA, KTXT_T("b"), 0));
  ASSERT_TRUE(tag);
  Report err;
#if BASALT_TEXT_WIDE
  KMIF_DESIGNKtxt_TextA *other = kmif_DesignU2A(tag.get(), &err);
  const int32_t otherChar = 1;
#else
  KMIF_DESIGNKtxt_TextU *other = kmif_DesignA2U(tag.get(), &err);
  const int32_t otherChar = 2;
#endif
  ASSERT_TRUE(other) << err.Joined();
  // Only the label changes size, and 16 or 32 bytes both end on a multiple of 8, so the later
  // items shift together. In the UTF-8 form they start at 16, 32, 40 and 56; in the UTF-16 form at
  // 32, 48, 56 and 72.
  EXPECT_EQ(Rows(other), (std::vector<ItemRow>{{"label", 0, 16 * otherChar, 0, 16, 16},
                                               {"n", 16 * otherChar, 16, 0, 9, 1},
                                               {"e", 16 * otherChar + 16, 4, 4, 2, 1},
                                               {"s", 16 * otherChar + 24, 16, 0, 8, 0},
                                               {"b", 16 * otherChar + 40, BD, 0, 12, 1}}));
  EXPECT_EQ(other->items->hostBytesPerElement, otherChar);
  EXPECT_EQ(other->items->next->next->numEnumNames, 1);
  EXPECT_EQ(other->items->next->design->hostSize, 16);
#if BASALT_TEXT_WIDE
  KMIF_DESIGNKtxt_TextU *back = kmif_DesignA2U(other, &err);
  // The intermediate design is destroyed, by the function for its own form, before back is
  // examined; back may therefore share nothing with it.
  kmif_DesignDestroyA(other);
#else
  KMIF_DESIGNKtxt_TextA *back = kmif_DesignU2A(other, &err);
  kmif_DesignDestroyU(other);
#endif
  ASSERT_TRUE(back) << err.Joined();
  EXPECT_EQ(Rows(back), Rows(tag.get()));
  EXPECT_EQ(back->hostSize, tag->hostSize);
  EXPECT_EQ(Narrow(back->name), "Tag");
  // back has this build's form again, so the ordinary destroy function fits. It is a raw pointer
  // and has to be freed by hand.
  kmif_DesignDestroy(back);

  EXPECT_FALSE(kmif_DesignU2A(nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DesignU2A 1137 Empty input source design");
  EXPECT_FALSE(kmif_DesignA2U(nullptr, &err));
  EXPECT_EQ(err.Root(), "kmif_DesignA2U 993 Empty input source design");
}

// Entry i of the table must be i + 4, so pixel type 0 gives item code 4 and type 12 gives 16. The
// table comes as a bare pointer without a length; 13 matches the number of datatype names in the
// base data design.
TEST(KmifType, PixelTypesMapToItemCodes) {
  const int32_t *table = kmsc_AddressOf_kmif_Type();
  const int32_t expected[13] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(table[i], expected[i]) << i;
}

}  // namespace
