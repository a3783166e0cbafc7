// The design printer: dictionaries, item kinds with and without objects,
// nested records, base data values, embedded self-describing objects,
// identifiers and the value limits.
#include "mif_test_support.h"

#include "kgda.h"

#include <cstring>
#include <regex>
#include <string>

namespace {

using namespace mif_test;

// Floating texts: the exponent width is the formatter's.
std::string Numbers(const std::string &s) {
  // The pattern takes one digit, a point, more digits and a signed exponent, then the spaces that
  // follow, so 5.000000e-01 and 5.0e-001 both become N. Integers have no exponent and stay as they
  // are, which keeps counts, indices and long values exact in the expected texts.
  static const std::regex number("-?[0-9]\\.[0-9]+e[-+][0-9]+ *");
  return std::regex_replace(s, number, "N");
}

// Fixture that prints into a temporary folder and hands the text back as a string. GoogleTest
// builds a new fixture for each TEST_F, so folder and err are fresh in every test.
class DesignPrint : public ::testing::Test {
 protected:
  // What the printer writes for the design (and object).
  std::string Print(const KMIF_DESIGN *design, void *object, const char *label = "", int32_t index = -1,
                    int32_t indent = 0) {
    // Opening with "w" truncates the file, so several prints in one test can reuse the name
    // without seeing older text.
    const std::string path = folder.path() + "/print.txt";
    _kfio_FdRec *fd = kfio_Open(T(path).c_str(), KTXT_T("w"), nullptr);
    // ASSERT macros need a function returning void, so a failed open is recorded with EXPECT and
    // the empty result then fails the caller's comparison too.
    EXPECT_TRUE(fd);
    if (!fd) return {};
    // The printer gets the address of this pointer and moves it past what it printed, so it works
    // on a copy. A null object gives a null address instead, which selects the form that lists the
    // items without values.
    const void *cursor = object;
    const TString l = T(label);
    // The default empty label still leaves the space after the closing brace, as in "} ". Index -1
    // prints no brackets, while label top with index 3 gives "} top[3]".
    EXPECT_EQ(
        kmif_FprintfDesign(fd, indent, design, label ? l.c_str() : nullptr, index, object ? &cursor : nullptr, &err), 0)
        << err.Joined();
    if (object) {
      // A full print leaves the cursor exactly one host record further on. Blocks behind pointers
      // do not count, since hostSize covers the pointers themselves.
      EXPECT_EQ(cursor, static_cast<unsigned char *>(object) + design->hostSize);
    }
    // The file is closed before it is read back, so that no text is left in a buffer.
    kfio_Close(fd, nullptr);
    return folder.Read("print.txt");
  }
  std::string PrintDictionary(const KMIF_DICTIONARY *dictionary) {
    const std::string path = folder.path() + "/dict.txt";
    _kfio_FdRec *fd = kfio_Open(T(path).c_str(), KTXT_T("w"), nullptr);
    EXPECT_EQ(kmif_FprintfDictionary(fd, dictionary, &err), 0) << err.Joined();
    kfio_Close(fd, nullptr);
    return folder.Read("dict.txt");
  }

  basalt_test::TempFolder folder{"mif-print"};
  Report err;
};

TEST_F(DesignPrint, HeaderTagDictionaryGivesFourLines) {
  DictionaryPtr dictionary(kmif_DictionaryCreate(nullptr));
  // The design goes into the dictionary, which owns it, so the returned pointer is not kept. Each
  // type is followed by the item name and then by what its flags ask for: 16 is the length that
  // KMIF_FIXED_ARRAY needs. The 0 ends the list.
  kmif_DesignCreate(dictionary.get(), KTXT_T("Khfa_HeaderTag"), nullptr, KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("label"),
                    16, KMIF_ULONG, KTXT_T("headerPtr"), 0);
  EXPECT_EQ(PrintDictionary(dictionary.get()),
            "struct Khfa_HeaderTag {\n"
            "    char label[16]\n"
            "    ulong headerPtr\n"
            "} \n");
}

// One row of the table below. The design is built first and passed to fill, because At finds an
// item's place in the object by looking up its name in the finished design.
struct KindCase {
  const char *name;
  std::function<DesignPtr()> design;
  std::function<void(void *, const KMIF_DESIGN *)> fill;
  std::string withoutObject;  // floating values shown as N
  std::string withObject;
};

TEST_F(DesignPrint, ItemKindsWithAndWithoutObjects) {
  const KindCase cases[] = {
      {"enumeration",
       [] {
         // The enumeration names follow the item name and end with a null pointer; the array
         // length 2 comes after them.
         return DESIGN("E", KMIF_ENUM | KMIF_FIXED_ARRAY, KTXT_T("e"), KTXT_T("a"), KTXT_T("b"), KTXT_T("c"),
                       KTXT_T("d"), nullptr, 2);
       },
       [](void *o, const KMIF_DESIGN *d) {
         // Value 1 counts from zero and prints as b. Value 7 lies beyond the four names, so the
         // printer falls back to the number.
         At<uint32_t>(o, d, "e")[0] = 1;
         At<uint32_t>(o, d, "e")[1] = 7;
       },
       "struct E {\n    enum e[2] = {a,b,c,d}\n} \n", "struct E {\n    enum e[2] = b 7\n} \n"},
      {"bit fields and integers",
       [] {
         return DESIGN("I", KMIF_BIT2 | KMIF_FIXED_ARRAY, KTXT_T("b"), 3, KMIF_USHORT, KTXT_T("us"), KMIF_SHORT,
                       KTXT_T("s"), KMIF_ULONG, KTXT_T("ul"), KMIF_LONG | KMIF_COUNTED_POINTER, KTXT_T("l"), KMIF_INT,
                       KTXT_T("i"));
       },
       [](void *o, const KMIF_DESIGN *d) {
         // In memory a 2-bit element takes a whole byte, so three bytes fill b. The integers after
         // it would expose a wrong signedness: 65535 would print as -1 and 4000000000 as
         // -294967296.
         const uint8_t bits[] = {1, 2, 3};
         std::memcpy(At<uint8_t>(o, d, "b"), bits, 3);
         *At<uint16_t>(o, d, "us") = 65535;
         *At<int16_t>(o, d, "s") = -5;
         *At<uint32_t>(o, d, "ul") = 4000000000u;
         // The block comes from kmsc_HeapMalloc because kmif_ObjectFree releases it along with the
         // object. In {1, l} the 1 is the element count, which the printer shows as l[1].
         auto *l = static_cast<int32_t *>(kmsc_HeapMalloc(4));
         *l = -9;
         *At<Kmif_PTR>(o, d, "l") = {1, l};
         *At<int32_t>(o, d, "i") = 3;
       },
       "struct I {\n    unsigned 2 bit b[3]\n    ushort us\n    short s\n    ulong ul\n    long *l\n    int i\n} \n",
       "struct I {\n    unsigned 2 bit b[3] = 1, 2, 3\n    ushort us = 65535\n    short s = -5\n"
       "    ulong ul = 4000000000\n    long *l[1] = -9\n    int i = 3\n} \n"},
      {"characters and floating values",
       [] {
         // The fill below leaves d alone, so its row shows how a null pointer prints: the name,
         // the equals sign and nothing more.
         return DESIGN("F", KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("label"), 16, KMIF_UCHAR | KMIF_COUNTED_POINTER,
                       KTXT_T("u"), KMIF_FLOAT, KTXT_T("f"), KMIF_DOUBLE | KMIF_POINTER, KTXT_T("d"), KMIF_COMPLEX,
                       KTXT_T("m"), KMIF_DCOMPLEX, KTXT_T("M"));
       },
       [](void *o, const KMIF_DESIGN *d) {
         // Four characters go into an item of 16 without a terminator. The print ends after KHFA,
         // so the test relies on kmif_ObjectAllocate returning zeroed memory. KMIF_CHAR elements
         // are Ktxt_TChar units, hence the multiplication.
         const TString label = T("KHFA");
         std::memcpy(At<Ktxt_TChar>(o, d, "label"), label.data(), label.size() * sizeof(Ktxt_TChar));
         // KMIF_UCHAR elements are plain bytes, unlike the label above, and the count 3 alone
         // tells the printer where the text ends.
         auto *u = static_cast<char *>(kmsc_HeapMalloc(3));
         std::memcpy(u, "xyz", 3);  // NOLINT(bugprone-not-null-terminated-result): counted bytes
         *At<Kmif_PTR>(o, d, "u") = {3, u};
         *At<float>(o, d, "f") = 0.5f;
         *At<Kmif_Complex>(o, d, "m") = {1, 2};
         *At<Kmif_DComplex>(o, d, "M") = {3, 4};
       },
       "struct F {\n    char label[16]\n    uchar *u\n    float f\n    double *d\n    complex m\n"
       "    double complex M\n} \n",
       "struct F {\n    char label[16] = \"KHFA\"\n    uchar *u[3] = \"xyz\"\n    float f = N\n    double *d = \n"
       "    complex m = (N,N)\n    double complex M = (N,N)\n} \n"},
  };
  for (const KindCase &c : cases) {
    SCOPED_TRACE(c.name);
    DesignPtr design = c.design();
    ASSERT_TRUE(design);
    EXPECT_EQ(Numbers(Print(design.get(), nullptr)), c.withoutObject);
    // The same design is now printed with values. kmif_ObjectFree needs the design as well as the
    // object, because the design says which items hold a heap block.
    void *object = kmif_ObjectAllocate(design.get(), nullptr);
    c.fill(object, design.get());
    EXPECT_EQ(Numbers(Print(design.get(), object)), c.withObject);
    kmif_ObjectFree(&object, design.get(), nullptr);
  }
}

TEST_F(DesignPrint, NestedRecordsAndBaseDataValues) {
  DesignPtr inner(DESIGN("P", KMIF_SHORT, KTXT_T("x")));
  // Both nested items use one inner design. points is a counted array of records; one is a single
  // record behind a pointer that stays null, so it prints <NULL>.
  DesignPtr design(DESIGN("N", KMIF_NESTED | KMIF_COUNTED_POINTER, KTXT_T("points"), inner.get(),
                          KMIF_NESTED | KMIF_POINTER, KTXT_T("one"), inner.get(), KMIF_BASEDATA, KTXT_T("b")));
  void *object = kmif_ObjectAllocate(design.get(), nullptr);
  // P holds a single short and is 2 bytes long, so two int16_t values serve as two P records: 4 is
  // points[0].x and 5 is points[1].x.
  auto *points = static_cast<int16_t *>(kmsc_HeapMalloc(2 * sizeof(int16_t)));
  points[0] = 4, points[1] = 5;
  *At<Kmif_PTR>(object, design.get(), "points") = {2, points};
  // The S16 values print in exponent form and are masked to N, so the test checks the grid and the
  // names of the two enumerations, not the numbers.
  Kgda_BaseData *b = kgda_BaseDataCreate(2, 2, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT, nullptr, nullptr);
  reinterpret_cast<int16_t *>(b->data)[0] = 1;
  *At<Kgda_BaseData>(object, design.get(), "b") = *b;
  // The assignment above copied the structure with its data pointer. Just the outer block of b is
  // freed here, as the record now holds the data and kmif_ObjectFree releases it.
  kmsc_HeapFree(b);
  // Without an object nested items print nothing.
  EXPECT_EQ(Print(design.get(), nullptr), "struct N {\n} \n");
  EXPECT_EQ(Numbers(Print(design.get(), object, "top", 3)),
            "struct N {\n"
            "    struct P {\n        short x = 4\n    } points[0]\n"
            "    struct P {\n        short x = 5\n    } points[1]\n"
            "    struct P {\n        <NULL>\n    } one\n"
            "    struct Kgda_BaseData {\n"
            "        long numrows = 2\n        long numcolumns = 2\n"
            "        enum datatype = KGDA_TYPE_S16\n        enum objecttype = KGDA_MATRIX_OBJECT\n"
            "\n"
            "        BaseData Values:\n"
            "        {{N, N},\n"
            "         {N, N}}\n"
            "    } b\n"
            "} top[3]\n");
  kmif_ObjectFree(&object, design.get(), nullptr);
}

TEST_F(DesignPrint, EmbeddedSelfDescribingObject) {
  DesignPtr small(DESIGN("Small", KMIF_LONG, KTXT_T("x")));
  int32_t value = 5;
  Kmif_MIFObject *record = nullptr;
  // A Small record is one 4-byte long, so value can stand for a whole record. The result carries
  // the type name, the dictionary text and the encoded bytes, from which the printer can decode it
  // without small.
  ASSERT_EQ(kmif_MIFableObjectConvertToMIFObject(&value, small.get(), &record, &err), 0) << err.Joined();
  // The one-long body in this text has no effect: a design named like a built-in one is replaced
  // by the built-in. Decoding the name is a short way to get the full Kmif_MIFObject design.
  DictionaryPtr dictionary(kmif_DictionaryDecodeFromString(T("{1:lx,}Kmif_MIFObject,.").c_str(), &err));
  ASSERT_TRUE(dictionary) << err.Joined();
  const KMIF_DESIGN *design = kmif_DictionarySearchByName(dictionary.get(), KTXT_T("Kmif_MIFObject"), nullptr);
  ASSERT_TRUE(design);
  const std::string printed = Print(design, record);
  EXPECT_NE(printed.find("    uchar *MIFObject[4] = \n"
                         "        struct Small {\n"
                         "            long x = 5\n"
                         "        } Small\n"
                         "} \n"),
            std::string::npos)
      << printed;
  // The count 6 covers the five letters of Small and the terminating zero.
  EXPECT_NE(printed.find("        char *string[6] = \"Small\"\n    } type\n"), std::string::npos) << printed;
  // With no object the nested items type and MIFDictionary print nothing, and the embedded object
  // is left with its <NULL> line.
  EXPECT_EQ(Print(design, nullptr), "struct Kmif_MIFObject {\n    uchar *MIFObject = \n        <NULL>\n} \n");

  // Bytes that do not decode fail the print with a report.
  static_cast<unsigned char *>(record->MIFObject.pointer)[0] = 0;
  // Small needs 4 bytes, so a count of 2 leaves too few to decode.
  record->MIFObject.count = 2;
  const std::string path = folder.path() + "/bad.txt";
  _kfio_FdRec *fd = kfio_Open(T(path).c_str(), KTXT_T("w"), nullptr);
  const void *cursor = record;
  // Called directly, because Print expects a result of 0.
  EXPECT_EQ(kmif_FprintfDesign(fd, 0, design, nullptr, -1, &cursor, &err), -1);
  EXPECT_TRUE(err.Has("kmif_FprintfDesign 5565 kmif_MIFableObjectConvertFromMIF failed")) << err.Joined();
  kfio_Close(fd, nullptr);
  // The true length is put back before the record is freed.
  record->MIFObject.count = 4;
  kmif_MIFObjectFree(&record);
}

TEST_F(DesignPrint, IdentifierAndValueLimits) {
  // The items take 4 + 2 + 2 + 8 = 16 bytes without gaps, so the raw bytes below can be copied
  // over the whole object.
  DesignPtr clsid(DESIGN("Kmif_CLSID", KMIF_ULONG, KTXT_T("data1"), KMIF_USHORT, KTXT_T("data2"), KMIF_USHORT,
                         KTXT_T("data3"), KMIF_UCHAR | KMIF_FIXED_ARRAY, KTXT_T("data4"), 8));
  // On a little-endian host 67 45 23 01 is the ulong 0x01234567, AB 89 is 0x89AB and EF CD is
  // 0xCDEF. data4 prints byte by byte in memory order, its first two bytes before the last dash.
  const unsigned char id[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  void *object = kmif_ObjectAllocate(clsid.get(), nullptr);
  std::memcpy(object, id, 16);
  const std::string printed = Print(clsid.get(), object, "id");
  EXPECT_NE(printed.find("} id (01234567-89AB-CDEF-0123-456789ABCDEF)\n"), std::string::npos) << printed;
  kmif_ObjectFree(&object, clsid.get(), nullptr);

  DesignPtr many(DESIGN("Many", KMIF_DOUBLE | KMIF_COUNTED_POINTER, KTXT_T("v")));
  object = kmif_ObjectAllocate(many.get(), nullptr);
  *At<Kmif_PTR>(object, many.get(), "v") = {600, kmsc_HeapMalloc(600 * sizeof(double))};
  const std::string values = Numbers(Print(many.get(), object));
  // Of 600 values 512 are shown: one N here and 511 from the loop. The dots stand for the other
  // 88, while the brackets keep the full count.
  std::string expected = "struct Many {\n    double *v[600] = N";
  for (int i = 1; i < 512; ++i) expected += ", N";
  expected += ", ...\n} \n";
  EXPECT_EQ(values, expected);
  kmif_ObjectFree(&object, many.get(), nullptr);
}

TEST_F(DesignPrint, CapsOnCharactersNestedRecordsAndBaseData) {
  DesignPtr bytes(DESIGN("Bytes", KMIF_UCHAR | KMIF_COUNTED_POINTER, KTXT_T("u")));
  void *object = kmif_ObjectAllocate(bytes.get(), nullptr);
  // Characters have a higher limit than numbers: 4096 of these 5000 are shown, and the dots come
  // inside the quotes.
  void *block = kmsc_HeapMalloc(5000);
  std::memset(block, 'a', 5000);
  *At<Kmif_PTR>(object, bytes.get(), "u") = {5000, block};
  EXPECT_EQ(Print(bytes.get(), object),
            "struct Bytes {\n    uchar *u[5000] = \"" + std::string(4096, 'a') + "...\"\n} \n");
  kmif_ObjectFree(&object, bytes.get(), nullptr);

  DesignPtr inner(DESIGN("P", KMIF_SHORT, KTXT_T("x")));
  DesignPtr many(DESIGN("Many", KMIF_NESTED | KMIF_COUNTED_POINTER, KTXT_T("v"), inner.get()));
  object = kmif_ObjectAllocate(many.get(), nullptr);
  *At<Kmif_PTR>(object, many.get(), "v") = {600, kmsc_HeapMalloc(600 * sizeof(int16_t))};
  const std::string nested = Print(many.get(), object);
  size_t structs = 0;
  // Each search starts one character after the last hit, so a record is counted once.
  for (size_t at = nested.find("struct P {"); at != std::string::npos; at = nested.find("struct P {", at + 1))
    ++structs;
  EXPECT_EQ(structs, 512u);
  // Indices start at zero, so the 512th record is v[511]. Three lines with a dot stand for the
  // remaining 88.
  EXPECT_NE(nested.find("    } v[511]\n        .\n        .\n        .\n} \n"), std::string::npos);
  kmif_ObjectFree(&object, many.get(), nullptr);

  // 25 x 25 values show as 20 lines of 20.
  Kgda_BaseData *b = kgda_BaseDataCreate(25, 25, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, nullptr);
  ASSERT_TRUE(b);
  // One row is N, 19 times ", N" and the dots, thus 20 of 25 columns.
  const std::string line = "N" + [] {
    std::string rest;
    for (int i = 1; i < 20; ++i) rest += ", N";
    return rest;
  }() + ", ... ";
  // A table has one pair of braces around its rows, where the matrix in the nested test has a pair
  // for each row as well.
  std::string expected =
      "struct Kgda_BaseData {\n    long numrows = 25\n    long numcolumns = 25\n"
      "    enum datatype = KGDA_TYPE_F64\n    enum objecttype = KGDA_TABLE_OBJECT\n\n"
      "    BaseData Values:\n    {" +
      line + ",\n";
  // The first row follows the opening brace; the other 19 are indented by five spaces to line up
  // with it.
  for (int k = 1; k < 20; ++k) expected += "     " + line + ",\n";
  expected += "        .\n        .\n        .\n    }\n} \n";
  // b is itself a record of the built-in base data design, so it can be passed as the object. The
  // design is not the test's to free and goes into no DesignPtr.
  EXPECT_EQ(Numbers(Print(Kgda_BaseData_Design(nullptr), b)), expected);
  kgda_BaseDataDelete(b, nullptr);
}

TEST_F(DesignPrint, CalendarTimeIsOneLine) {
  DesignPtr design(DESIGN("T", KMIF_TIME, KTXT_T("t")));
  // The value stored below is 400 days after the start of 1970, which is 5 February 1971, far
  // enough from New Year that the time zone cannot change the year.
  void *object = kmif_ObjectAllocate(design.get(), nullptr);
  *static_cast<double *>(object) = 86400.0 * 400;
  const std::string printed = Print(design.get(), object);
  EXPECT_EQ(printed.rfind("struct T {\n    calendar_time t = ", 0), 0u) << printed;
  EXPECT_NE(printed.find("1971"), std::string::npos) << printed;
  // Three line ends belong to the opening line, the value and the closing brace. A date text that
  // kept its own newline, as ctime's does, would make a fourth.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
  kmif_ObjectFree(&object, design.get(), nullptr);
}

}  // namespace
