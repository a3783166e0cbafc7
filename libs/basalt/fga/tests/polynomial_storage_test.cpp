// The stored form of a polynomial: its MIF design, a round trip through an
// HFA file, and the checks that a read private form must pass.
#include "poly_test_support.h"

#include "kfga_store.h"
#include "khfa.h"
#include "kmif.h"
#include "kmsc.h"

#include <functional>
#include <vector>

namespace {

using namespace poly_test;
using basalt_test::TString;

// Each char becomes one element of the TString with no decoding, so the helper suits plain ASCII
// text.
TString T(const std::string &s) { return TString(s.begin(), s.end()); }

// Lets a unique_ptr release the dictionary even when a failed ASSERT leaves the test early.
struct DictionaryDeleter {
  void operator()(KMIF_DICTIONARY *d) const { kmif_DictionaryDestroy(d); }
};

// Compares the design with the layout the compiler gives Kfga_PolynomialPrivate. A field added,
// moved or retyped in that record has to be changed in the design as well, or the storage code
// would read and write the wrong bytes.
TEST(KfgaPolynomialDesign, ItemsAndHostLayoutMatchThePrivateRecord) {
  Slot err;
  std::unique_ptr<KMIF_DICTIONARY, DictionaryDeleter> dictionary(kmif_DictionaryCreate(&err));
  KMIF_DESIGN *design = kfga_PolynomialDesignDefine(dictionary.get(), &err);
  ASSERT_TRUE(design) << Chain(err);
  EXPECT_EQ(Narrow(design->name), "Kfga_Polynomial");
  EXPECT_EQ(design->hostSize, static_cast<int32_t>(sizeof(Kfga_PolynomialPrivate)));
  // Codes 12, 12 | 0x200 (524) and 17 | 0x400 (1041): the code with the
  // pointer marks.
  struct Item {
    // The offsets come from offsetof and not from literal numbers, so padding and pointer size
    // follow the build. The rows stand in the order of the design's item list, which the loop
    // below relies on.
    const char *name;
    int32_t type, countedPointer, pointer;
    size_t offset;
  } expected[] = {{"order", 12, 0, 0, offsetof(Kfga_PolynomialPrivate, order)},
                  {"numdimtransform", 12, 0, 0, offsetof(Kfga_PolynomialPrivate, numdimtransform)},
                  {"numdimpolynomial", 12, 0, 0, offsetof(Kfga_PolynomialPrivate, numdimpolynomial)},
                  {"termcount", 12, 0, 0, offsetof(Kfga_PolynomialPrivate, termcount)},
                  {"exponentlist", 12, 1, 1, offsetof(Kfga_PolynomialPrivate, exponentlist)},
                  {"polycoefmtx", 17, 0, 1, offsetof(Kfga_PolynomialPrivate, polycoefmtx)},
                  {"polycoefvector", 17, 0, 1, offsetof(Kfga_PolynomialPrivate, polycoefvector)}};
  const KMIF_ITEM *item = design->items;
  for (const Item &e : expected) {
    SCOPED_TRACE(e.name);
    // A list shorter than the table has to stop the test here, because the next lines read through
    // item.
    ASSERT_TRUE(item);
    EXPECT_EQ(Narrow(item->name), e.name);
    EXPECT_EQ(item->type, e.type);
    EXPECT_EQ(item->countedPointer, e.countedPointer);
    EXPECT_EQ(item->pointer, e.pointer);
    EXPECT_EQ(static_cast<size_t>(item->hostOffset), e.offset);
    item = item->next;
  }
  // The loop ends after seven rows, so this is what catches a surplus item at the end of the
  // design.
  EXPECT_EQ(item, nullptr);
  Ktxt_TChar *text = kmif_DictionaryEncodeToString(dictionary.get(), &err);
  ASSERT_TRUE(text) << Chain(err);
  const std::string encoded = Narrow(text);
  // The text comes from the kmsc heap and goes back to it. The std::string copy is taken first
  // because the check below searches and prints it.
  kmsc_HeapFree(text);
  // The stored form other files rely on, as the dictionary text gives it.
  EXPECT_NE(encoded.find("{1:lorder,1:lnumdimtransform,1:lnumdimpolynomial,1:ltermcount,0:plexponentlist,"
                         "1:*bpolycoefmtx,1:*bpolycoefvector,}Kfga_Polynomial,"),
            std::string::npos)
      << encoded;
  // The dictionary keeps one design of the name.
  EXPECT_EQ(kfga_PolynomialDesignDefine(dictionary.get(), &err), design);
  // Without a dictionary the caller owns a new one.
  KMIF_DESIGN *own = kfga_PolynomialDesignDefine(nullptr, &err);
  ASSERT_TRUE(own) << Chain(err);
  kmif_DesignDestroy(own);
}

// The polynomial goes through its private form into the file and returns the same way. The writing
// half leaves only the file name, the position and the size for the reading half.
TEST(KfgaPolynomialStorage, WrittenToAndReadBackFromAnHfaFile) {
  basalt_test::TempFolder folder("fga-poly");
  const TString name = T(folder.path() + "/poly.img");
  static intptr_t init[7] = {};
  PolyPtr p(kfga_BasePolynomialCreate(3, 2, 2, KGDA_TYPE_F64, nullptr));
  ASSERT_TRUE(p);
  for (int i = 0; i < 2; ++i) {
    // The vector becomes 0.5 and -0.5. The matrix rows run from 1/3 to 1/11 and from 1/13 to 1/21,
    // all different and mostly without an exact binary form, so swapped elements or a detour
    // through lower precision would show in the exact comparison at the end.
    Put<double>(p->polycoefvector, i, 0, 0.5 - i);
    for (int c = 0; c < 9; ++c) Put<double>(p->polycoefmtx, i, c, 1.0 / (3 + c + 10 * i));
  }
  Slot err;
  // Declared outside the writing block because the read needs the same position and size after the
  // first file handle is gone.
  int32_t size = 0;
  uint32_t position = 0;
  {
    Khfa_File *file = khfa_FileCreate(name.c_str(), init, &err);
    ASSERT_TRUE(file) << Chain(err);
    // The design has to be defined in the file's own dictionary: the reading half looks it up by
    // name there and defines nothing itself.
    KMIF_DESIGN *design = kfga_PolynomialDesignDefine(file->dictionary, &err);
    ASSERT_TRUE(design) << Chain(err);
    PrivatePtr priv(kfga_PolynomialCopyToPrivate(p.get(), &err));
    ASSERT_TRUE(priv);
    // The size depends on the object and not on the design alone, since the exponent run and the
    // two arrays vary in length. It is needed before a place in the file can be requested.
    size = kmif_ObjectSize(priv.get(), design, &err);
    ASSERT_GT(size, 0) << Chain(err);
    // Position 0 signals failure, so it must be ruled out before anything is written there.
    position = khfa_NextFreePos(file, size, &err);
    ASSERT_NE(position, 0u) << Chain(err);
    EXPECT_EQ(khfa_FileHostDataWrite(file, position, design, size, priv.get(), &err), 0) << Chain(err);
    // The file is closed before it is opened again by name, so the read below works from what was
    // stored and not from the first handle.
    EXPECT_EQ(khfa_FileClose(file, &err), 0) << Chain(err);
  }
  Khfa_File *file = khfa_FileOpen(name.c_str(), T("rb").c_str(), init, &err);
  ASSERT_TRUE(file) << Chain(err);
  // The design comes back from the file's own dictionary.
  KMIF_DESIGN *design = kmif_DictionarySearchByName(file->dictionary, T("Kfga_Polynomial").c_str(), &err);
  ASSERT_TRUE(design) << Chain(err);
  // Allocated from the design that was found, so the object has the host size recorded there. The
  // read then fills it in.
  void *object = kmif_ObjectAllocate(design, &err);
  ASSERT_TRUE(object);
  EXPECT_EQ(khfa_FileHostDataRead(file, position, design, size, object, &err), 0) << Chain(err);
  // The design belongs to the file's dictionary, so its last use comes before this close. The
  // object is used afterwards and must therefore stand on its own.
  EXPECT_EQ(khfa_FileClose(file, &err), 0);
  auto *priv = static_cast<Kfga_PolynomialPrivate *>(object);
  PolyPtr back(kfga_PolynomialCopyFromPrivate(priv, &err));
  ASSERT_TRUE(back) << Chain(err);
  // The new polynomial has taken over the array pointers, so deleting the private form must leave
  // the arrays alone. They are compared on the next line.
  kfga_PolynomialPrivateDelete(priv, nullptr);
  EXPECT_EQ(kfga_PolynomialEqual(back.get(), p.get(), nullptr), 1);
  // Order 3 with 2 inputs gives C(5, 2) = 10 terms. Terms 0 to 5 cover degrees 0 to 2, term 6 is
  // (3, 0), and term 7 is therefore (2, 1).
  EXPECT_EQ(back->termcount, 10);
  EXPECT_EQ(back->exponentlist[7][0], 2);
  EXPECT_EQ(back->exponentlist[7][1], 1);
}

// A sound private form of an order-2, 2-input, 2-output polynomial whose
// parts a case may spoil; it owns what it holds.
class KfgaPrivateChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    // This shape has 6 terms, hence 12 exponents, a 2 x 5 matrix and a 2 x 1 vector. The cases
    // below are built around these numbers and need changing with them.
    m_poly.reset(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
    ASSERT_TRUE(m_poly);
  }
  // A private form over the polynomial's arrays, spoiled by change.
  std::string Check(const std::function<void(Kfga_PolynomialPrivate &)> &change) {
    // A fresh private form for each call keeps one case's damage out of the next. The coefficient
    // arrays are still those of m_poly, so a change may replace the pointers but must not free
    // what they point to.
    PrivatePtr priv(kfga_PolynomialCopyToPrivate(m_poly.get(), nullptr));
    change(*priv);
    Slot err;
    Kfga_Polynomial *back = kfga_PolynomialCopyFromPrivate(priv.get(), &err);
    if (back) {
      // An accepted copy holds borrowed arrays. Clearing both pointers first keeps the delete from
      // freeing arrays that m_poly or the calling test still owns.
      back->polycoefmtx = back->polycoefvector = nullptr;
      kfga_PolynomialDelete(back, nullptr);
      return "accepted";
    }
    return Chain(err);
  }
  PolyPtr m_poly;
};

TEST_F(KfgaPrivateChecks, DisagreementsAreRefusedBeforeUse) {
  // Each spare array differs in one respect from the sound 2 x 5 f64 matrix or 2 x 1 f64 table:
  // pixel type, object type or size. The test owns them, and the private form only borrows their
  // pointers.
  BaseDataPtr f32Matrix = Make(2, 5, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT);
  BaseDataPtr tableMatrix = Make(2, 5, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  BaseDataPtr narrowMatrix = Make(2, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8Matrix = Make(2, 5, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr longVector = Make(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  BaseDataPtr matrixVector = Make(2, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  const std::string prefix = "kfga_PolynomialCopyFromPrivate 1 ";
  // Each case spoils one thing, so the message shows which check caught it. An f32 matrix passes
  // the matrix check and is reported through the f64 vector that no longer matches it. Swapping
  // flat exponents 2 and 4 turns terms (1, 0) and (0, 1) into (0, 0) and (1, 1), and index 11 is
  // the second exponent of the last term, (0, 2).
  struct Case {
    const char *name;
    std::function<void(Kfga_PolynomialPrivate &)> change;
    std::string expected;
  } cases[] = {
      {"sound", [](auto &) {}, "accepted"},
      {"order 0", [](auto &p) { p.order = 0; }, prefix + "order and dimensions must be at least 1"},
      {"no inputs", [](auto &p) { p.numdimpolynomial = 0; }, prefix + "order and dimensions must be at least 1"},
      {"no outputs", [](auto &p) { p.numdimtransform = -1; }, prefix + "order and dimensions must be at least 1"},
      {"termcount", [](auto &p) { p.termcount = 7; }, prefix + "termcount does not match order and dimensions"},
      {"order", [](auto &p) { p.order = 3; }, prefix + "termcount does not match order and dimensions"},
      {"huge order", [](auto &p) { p.order = INT32_MAX; }, prefix + "termcount does not match order and dimensions"},
      {"exponent count", [](auto &p) { p.exponentlist.count = 11; },
       prefix + "exponentlist does not hold termcount x numdimpolynomial exponents"},
      {"no exponents",
       [](auto &p) {
         // The run is freed before its pointer is cleared, as nothing else would release it. The
         // count stays at 12, so the refusal has to come from the null pointer.
         kmsc_HeapFree(p.exponentlist.pointer);
         p.exponentlist.pointer = nullptr;
       },
       prefix + "exponentlist does not hold termcount x numdimpolynomial exponents"},
      {"no matrix", [](auto &p) { p.polycoefmtx = nullptr; },
       prefix + "polycoefmtx is not a numdimtransform x (termcount - 1) f32 or f64 matrix"},
      {"matrix columns", [&](auto &p) { p.polycoefmtx = narrowMatrix.get(); },
       prefix + "polycoefmtx is not a numdimtransform x (termcount - 1) f32 or f64 matrix"},
      {"matrix object type", [&](auto &p) { p.polycoefmtx = tableMatrix.get(); },
       prefix + "polycoefmtx is not a numdimtransform x (termcount - 1) f32 or f64 matrix"},
      {"matrix pixel type", [&](auto &p) { p.polycoefmtx = u8Matrix.get(); },
       prefix + "polycoefmtx is not a numdimtransform x (termcount - 1) f32 or f64 matrix"},
      {"vector type differs", [&](auto &p) { p.polycoefmtx = f32Matrix.get(); },
       prefix + "polycoefvector is not a numdimtransform x 1 table of the matrix's pixel type"},
      {"vector rows", [&](auto &p) { p.polycoefvector = longVector.get(); },
       prefix + "polycoefvector is not a numdimtransform x 1 table of the matrix's pixel type"},
      {"vector object type", [&](auto &p) { p.polycoefvector = matrixVector.get(); },
       prefix + "polycoefvector is not a numdimtransform x 1 table of the matrix's pixel type"},
      {"exponent out of order", [](auto &p) { std::swap(p.exponentlist.pointer[2], p.exponentlist.pointer[4]); },
       prefix + "exponentlist is not in the term order"},
      {"negative exponent", [](auto &p) { p.exponentlist.pointer[11] = -1; },
       prefix + "exponentlist is not in the term order"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.change), c.expected);
  }
}

}  // namespace

namespace {

using namespace poly_test;

// The file form of a small polynomial, byte for byte: four counts, the
// counted exponent run, then each array behind its pointer.
TEST(KfgaPolynomialStorage, FileFormOfASmallPolynomial) {
  // The smallest polynomial there is: order 1 with one input and one output has two terms, leaving
  // a 1 x 1 matrix and a 1 x 1 vector.
  PolyPtr p(kfga_BasePolynomialCreate(1, 1, 1, KGDA_TYPE_F64, nullptr));
  ASSERT_TRUE(p);
  Put<double>(p->polycoefmtx, 0, 0, 2.0);
  Put<double>(p->polycoefvector, 0, 0, 0.5);
  Slot err;
  KMIF_DESIGN *design = kfga_PolynomialDesignDefine(nullptr, &err);
  ASSERT_TRUE(design) << Chain(err);
  PrivatePtr priv(kfga_PolynomialCopyToPrivate(p.get(), &err));
  const int32_t size = kmif_ObjectSize(priv.get(), design, &err);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  // The conversion returns the number of bytes it wrote, which has to agree with the size computed
  // beforehand, since the buffer was made exactly that long.
  EXPECT_EQ(kmif_ConvertToMIF(nullptr, priv.get(), design, bytes.data(), &err), size) << Chain(err);
  kmif_DesignDestroy(design);
  // Hex text makes a mismatch readable in the test output. The high half of each byte comes first,
  // so 0x3f is written as 3f.
  std::string hex;
  for (unsigned char b : bytes) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  // The listing is 88 bytes long: 16 for the counts, 16 for the exponent run with its 8-byte head,
  // and 28 for each array, made up of a 20-byte head and one double. Numbers are little-endian, so
  // 2.0, which is 0x4000000000000000, ends in 40.
  EXPECT_EQ(hex,
            "01000000"
            "01000000"
            "01000000"
            "02000000"  // order, outputs, inputs, terms
            "02000000"
            "08000000"
            "00000000"
            "01000000"  // 2 exponents: (0), (1)
            "01000000"
            "08000000"
            "01000000"
            "01000000"
            "0a00"
            "0200"              // 1 x 1 f64 matrix
            "0000000000000040"  // 2.0
            "01000000"
            "08000000"
            "01000000"
            "01000000"
            "0a00"
            "0100"                // 1 x 1 f64 table
            "000000000000e03f");  // 0.5
}

}  // namespace
