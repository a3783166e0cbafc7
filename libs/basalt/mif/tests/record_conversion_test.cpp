// Record conversion: the byte-exact file form of every item code through
// memory and a file handle, the size-only mode, reading back, text in
// UTF-8, and truncated or corrupt input.
#include "mif_test_support.h"

#include "kgda.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mif_test;
using Bytes = std::vector<uint8_t>;

// Little-endian byte builder.
struct B {
  Bytes v;
  // The cast keeps the low 8 bits, so the wider builders can pass shifted values without masking.
  // u16(0xBEEF) appends EF, then BE.
  B &u8(uint32_t x) { return v.push_back(static_cast<uint8_t>(x)), *this; }
  B &u16(uint32_t x) { return u8(x).u8(x >> 8); }
  B &u32(uint32_t x) { return u16(x).u16(x >> 16); }
  // The bit pattern goes through an integer, so the bytes come out lowest first whatever the host
  // order. 1.5f is 0x3FC00000 and appends 00 00 C0 3F.
  B &f32(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    return u32(x);
  }
  B &f64(double d) {
    uint64_t x;
    std::memcpy(&x, &d, 8);
    return u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(x >> 32));
  }
  // Adds no terminating zero. A case that expects one in the file appends u8(0) or zeros(n)
  // itself.
  B &str(const std::string &s) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  B &zeros(size_t n) {
    for (size_t i = 0; i < n; ++i) u8(0);
    return *this;
  }
  // Lets a finished chain stand wherever Bytes is expected, such as Case::expected or an argument
  // of FromMemory. The bytes are copied out, so a temporary builder may die at the end of the
  // statement.
  operator Bytes() const { return v; }
};

// Byte strings are compared in this form so that a failed expectation prints readable bytes. 0x8D
// becomes "8D" and a space.
std::string Hex(const Bytes &b) {
  static const char *d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
    s += ' ';
  }
  return s;
}

// Owner of an object and its design.
struct Record {
  // Must still be alive when the object is freed, because kmif_ObjectFree walks the object by its
  // design. The destructor body runs before the members are destroyed, which gives that order.
  DesignPtr design;
  void *object = nullptr;
  Record() = default;
  // Clearing the source leaves one owner of the object; otherwise both destructors would free it.
  // Declaring this constructor also removes copying and assignment, so a Record can only be handed
  // on by move construction.
  Record(Record &&o) noexcept : design(std::move(o.design)), object(o.object) { o.object = nullptr; }
  ~Record() {
    if (object) kmif_ObjectFree(&object, design.get(), nullptr);
  }
  // Gives typed access to an item of the object by its name in the design. The caller chooses T,
  // and nothing here compares it with the item's code, so it must be the host type of that item:
  // Kmif_PTR for a counted pointer, T * for a plain one.
  template <class T>
  T *at(const char *name) {
    return At<T>(object, design.get(), name);
  }
};

// Takes over the design and allocates one object for it. Cases that set no fields, such as the
// empty base data, expect zeros in the file and so rely on the new object starting out zeroed.
Record Make(DesignPtr design) {
  Record r;
  r.design = std::move(design);
  EXPECT_TRUE(r.design);
  r.object = kmif_ObjectAllocate(r.design.get(), nullptr);
  return r;
}

// Builds a heap block that a record can own: it comes from kmsc_HeapMalloc, and the record's
// destructor releases it with the object. The count is in Ktxt_TChar units and includes the
// terminating zero, which is copied along from c_str().
Ktxt_TChar *TextBlock(const std::string &utf8, size_t *count) {
  const TString t = T(utf8);
  *count = t.size() + 1;
  auto *p = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc(*count * sizeof(Ktxt_TChar)));
  std::memcpy(p, t.c_str(), *count * sizeof(Ktxt_TChar));
  return p;
}
// Copies the text without a terminator, so the rest of the field has to be zero already, and a
// text may fill the field completely. The function returns void because ASSERT_LE leaves by a
// plain return; a text that is too long then leaves the field untouched.
void SetText(Ktxt_TChar *field, size_t capacity, const std::string &utf8) {
  const TString t = T(utf8);
  ASSERT_LE(t.size(), capacity);
  std::copy(t.begin(), t.end(), field);
}

// The text of a fixed field of n characters, up to its first zero.
TString FieldText(const Ktxt_TChar *field, size_t n) {
  // The bound is tested before the character, so a completely filled field with no zero in it is
  // not read past its end.
  size_t used = 0;
  while (used < n && field[used]) ++used;
  return TString(field, used);
}

Kgda_BaseData *NewBaseData(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object) {
  return kgda_BaseDataCreate(rows, columns, type, object, nullptr, nullptr);
}

// Asks for the size first, converts into a buffer of that size plus 16 guard bytes, and returns
// just the sized part. The byte count of the conversion must equal the size-only result, which
// ties the two modes together for each record that passes through here.
Bytes ToMemory(const Record &r, Report &err) {
  const int32_t size = kmif_ObjectSize(r.object, r.design.get(), &err);
  // The guard bytes hold 0xAB rather than zero, since a stray zero written past the end would not
  // show up in a zeroed buffer.
  Bytes out(static_cast<size_t>(size) + 16, 0xAB);
  const int32_t written = kmif_ConvertToMIF(nullptr, r.object, r.design.get(), out.data(), &err);
  EXPECT_EQ(written, size) << err.Joined();
  for (size_t i = static_cast<size_t>(size); i < out.size(); ++i) EXPECT_EQ(out[i], 0xAB) << "wrote past the size";
  out.resize(static_cast<size_t>(size));
  return out;
}

// Writes prefix zero bytes, then the record, through a handle; the file.
Bytes ToHandle(const Record &r, const std::string &path, size_t prefix) {
  Report err;
  _kfio_FdRec *fd = kfio_Open(T(path).c_str(), KTXT_T("w+"), &err);
  EXPECT_TRUE(fd) << err.Joined();
  if (!fd) return {};
  const Bytes zeros(prefix + 1, 0);
  if (prefix) kfio_WriteSeq(fd, zeros.data(), static_cast<int32_t>(prefix), nullptr);
  // With a handle given, the memory target is null; ToMemory does the opposite.
  const int32_t written = kmif_ConvertToMIF(fd, r.object, r.design.get(), nullptr, &err);
  EXPECT_GE(written, 0) << err.Joined();
  // The handle is closed before the file is opened again through a stream, so that all written
  // bytes are in the file when it is read.
  kfio_Close(fd, nullptr);
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a record of the design from bytes (bounded by their length).
Record FromMemory(const KMIF_DESIGN *design, const Bytes &bytes, Report &err, int32_t *consumed = nullptr) {
  // The record gets its own copy of the design because it frees its design with itself, while the
  // caller goes on using the one passed in.
  Record r = Make(DesignPtr(kmif_DesignCopy(design, nullptr)));
  // data() of an empty vector may be null. The truncation test passes a prefix of length 0, and
  // this byte gives that call a real address, so that it tests the length bound and not a null
  // pointer.
  static const uint8_t kNothing = 0;
  const uint8_t *start = bytes.empty() ? &kNothing : bytes.data();
  const void *cursor = start;
  const int32_t n = kmif_ConvertToHostBounded(nullptr, &cursor, bytes.size(), r.design.get(), r.object, &err);
  if (consumed) *consumed = n;
  // On success the cursor must have advanced by exactly the returned count. After a failure its
  // position is left unchecked.
  if (n >= 0) {
    EXPECT_EQ(static_cast<const uint8_t *>(cursor), start + n);
  }
  return r;
}

// Reads a record from the file at position.
Record FromHandle(const KMIF_DESIGN *design, const std::string &path, int32_t position, Report &err,
                  int32_t *consumed = nullptr) {
  Record r = Make(DesignPtr(kmif_DesignCopy(design, nullptr)));
  _kfio_FdRec *fd = kfio_Open(T(path).c_str(), KTXT_T("r"), nullptr);
  EXPECT_TRUE(fd);
  if (!fd) return r;
  kfio_Seek(fd, position, 0, nullptr);
  const int32_t n = kmif_ConvertToHost(fd, nullptr, r.design.get(), r.object, &err);
  if (consumed) *consumed = n;
  if (n >= 0) {
    // The returned count covers the record alone, not the bytes before it, so the handle must end
    // at the start position plus that count.
    EXPECT_EQ(kfio_Tell(fd, nullptr), position + n);
  }
  kfio_Close(fd, nullptr);
  return r;
}

// ---- The table of records ----------------------------------------------

struct Case {
  const char *name;
  // A function rather than a finished record, because a Record cannot be copied and each test
  // needs a fresh one.
  std::function<Record()> make;
  Bytes expected;                       // the file form in memory
  std::vector<size_t> offsetWords;      // where pointer offset words stand
  // May be null. The round-trip test then relies on writing the record again and comparing bytes,
  // which it does for each case anyway.
  std::function<void(Record &)> check;  // host values read back
};

// Builds the table afresh on each call. Both the round-trip and the truncation test run over it,
// so a new entry is covered by both. The expected bytes are written by hand, not taken from the
// converter. A pointer item stands in the file as a count word, an offset word and then its
// elements; in memory the offset is 8, the distance from the count word to the elements.
std::vector<Case> Cases() {
  std::vector<Case> cases;

  cases.push_back({"header tag",
                   [] {
                     Record r = Make(DESIGN("Khfa_HeaderTag", KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("label"), 16,
                                            KMIF_ULONG, KTXT_T("headerPtr")));
                     // The text has 15 characters, which leaves the 16th as the zero that the
                     // check needs to read the field as a terminated string.
                     SetText(r.at<Ktxt_TChar>("label"), 16, "KHFA_HEADER_TAG");
                     *r.at<uint32_t>("headerPtr") = 64;
                     return r;
                   },
                   B().str("KHFA_HEADER_TAG").u8(0).u32(64),
                   {},
                   [](Record &r) {
                     EXPECT_EQ(TString(r.at<Ktxt_TChar>("label")), T("KHFA_HEADER_TAG"));
                     EXPECT_EQ(*r.at<uint32_t>("headerPtr"), 64u);
                   }});

  // The file form has no alignment padding: the text starts at offset 1, directly after the byte,
  // and the record takes 4 bytes even if host characters are wider.
  cases.push_back({"characters right after a byte",
                   [] {
                     Record r = Make(
                         DESIGN("Odd", KMIF_UCHAR, KTXT_T("flag"), KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("text"), 3));
                     *r.at<uint8_t>("flag") = 7;
                     SetText(r.at<Ktxt_TChar>("text"), 3, "ab");
                     return r;
                   },
                   B().u8(7).str("ab").u8(0),
                   {},
                   nullptr});

  // 65538 is 0x10002, so 2 is written and 2 is read back; the upper half is lost. 0xFFFF matches
  // neither position in the list of names but passes through unchanged, so values are not checked
  // against the names.
  cases.push_back({"enumeration keeps its low 16 bits",
                   [] {
                     // The list of names ends with a null pointer, and for an array the element
                     // count follows that null.
                     Record r = Make(DESIGN("E", KMIF_ENUM, KTXT_T("e"), KTXT_T("a"), KTXT_T("b"), KTXT_T("c"), nullptr,
                                            KMIF_ENUM | KMIF_FIXED_ARRAY, KTXT_T("f"), KTXT_T("x"), nullptr, 2));
                     *r.at<uint32_t>("e") = 65538;
                     r.at<uint32_t>("f")[0] = 1;
                     r.at<uint32_t>("f")[1] = 0xFFFF;
                     return r;
                   },
                   B().u16(2).u16(1).u16(0xFFFF),
                   {},
                   [](Record &r) {
                     EXPECT_EQ(*r.at<uint32_t>("e"), 2u);
                     EXPECT_EQ(r.at<uint32_t>("f")[1], 0xFFFFu);
                   }});

  // The host keeps one value per byte, the file packs them. The first eight values of "one" set
  // bits 0, 2, 3 and 7, giving 0x8D, and the last two give 0x01. For "two", 3 + (2 << 2) + (1 <<
  // 4) is 0x1B. Each item starts on a new byte, so the unused high bits of the one before stay
  // zero.
  cases.push_back({"bit fields pack from the lowest bits",
                   [] {
                     Record r = Make(DESIGN("Bits", KMIF_BIT1 | KMIF_FIXED_ARRAY, KTXT_T("one"), 10,
                                            KMIF_BIT2 | KMIF_FIXED_ARRAY, KTXT_T("two"), 5,
                                            KMIF_BIT4 | KMIF_FIXED_ARRAY, KTXT_T("four"), 3));
                     const uint8_t one[] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0};
                     const uint8_t two[] = {3, 2, 1, 0, 3};
                     const uint8_t four[] = {0xF, 0x5, 0xA};
                     std::memcpy(r.at<uint8_t>("one"), one, 10);
                     std::memcpy(r.at<uint8_t>("two"), two, 5);
                     std::memcpy(r.at<uint8_t>("four"), four, 3);
                     return r;
                   },
                   B().u8(0x8D).u8(0x01).u8(0x1B).u8(0x03).u8(0x5F).u8(0x0A),
                   {},
                   [](Record &r) {
                     EXPECT_EQ(r.at<uint8_t>("one")[7], 1);
                     EXPECT_EQ(r.at<uint8_t>("two")[4], 3);
                     EXPECT_EQ(r.at<uint8_t>("four")[2], 0xA);
                   }});

  // The items follow each other without gaps, 61 bytes in all. Negative integers are stored in
  // two's complement, a time as a double, and a complex number as its real part followed by its
  // imaginary part.
  cases.push_back({"every fixed-width code",
                   [] {
                     Record r = Make(DESIGN("Scalars", KMIF_UCHAR, KTXT_T("uc"), KMIF_USHORT, KTXT_T("us"), KMIF_SHORT,
                                            KTXT_T("s"), KMIF_ULONG, KTXT_T("ul"), KMIF_LONG, KTXT_T("l"), KMIF_FLOAT,
                                            KTXT_T("f"), KMIF_DOUBLE, KTXT_T("d"), KMIF_COMPLEX, KTXT_T("m"),
                                            KMIF_DCOMPLEX, KTXT_T("M"), KMIF_TIME, KTXT_T("t"), KMIF_INT, KTXT_T("i")));
                     *r.at<uint8_t>("uc") = 0xFE;
                     *r.at<uint16_t>("us") = 0xBEEF;
                     *r.at<int16_t>("s") = -2;
                     *r.at<uint32_t>("ul") = 0xDEADBEEF;
                     *r.at<int32_t>("l") = -3;
                     *r.at<float>("f") = 1.5f;
                     *r.at<double>("d") = -0.25;
                     *r.at<Kmif_Complex>("m") = {2.0f, -4.0f};
                     *r.at<Kmif_DComplex>("M") = {8.0, 0.5};
                     *r.at<double>("t") = 1.7e9;
                     *r.at<int32_t>("i") = -7;
                     return r;
                   },
                   B().u8(0xFE)
                       .u16(0xBEEF)
                       .u16(0xFFFE)
                       .u32(0xDEADBEEF)
                       .u32(0xFFFFFFFD)
                       .f32(1.5f)
                       .f64(-0.25)
                       .f32(2.0f)
                       .f32(-4.0f)
                       .f64(8.0)
                       .f64(0.5)
                       .f64(1.7e9)
                       .u32(0xFFFFFFF9),
                   {},
                   [](Record &r) {
                     EXPECT_EQ(*r.at<int16_t>("s"), -2);
                     EXPECT_EQ(r.at<Kmif_DComplex>("M")->imaginary, 0.5);
                     EXPECT_EQ(*r.at<int32_t>("i"), -7);
                   }});

  // The count is at 0, the offset word at 4 and the elements at 8, so the record takes 14 bytes.
  // The count travels with the data and is restored into the Kmif_PTR on reading.
  cases.push_back({"counted pointer of three shorts",
                   [] {
                     Record r = Make(DESIGN("P", KMIF_SHORT | KMIF_COUNTED_POINTER, KTXT_T("p")));
                     *r.at<Kmif_PTR>("p") = {3, Block<int16_t>({1, -1, 0x1234})};
                     return r;
                   },
                   B().u32(3).u32(8).u16(1).u16(0xFFFF).u16(0x1234),
                   {4},
                   [](Record &r) {
                     EXPECT_EQ(r.at<Kmif_PTR>("p")->count, 3u);
                     EXPECT_EQ(static_cast<int16_t *>(r.at<Kmif_PTR>("p")->pointer)[2], 0x1234);
                   }});

  // A null pointer still writes both words, with count 0 and the usual offset 8, and the next item
  // follows at once. The zero count is what makes it null again on reading.
  cases.push_back({"null plain pointer",
                   [] { return Make(DESIGN("N", KMIF_LONG | KMIF_POINTER, KTXT_T("p"), KMIF_UCHAR, KTXT_T("z"))); },
                   B().u32(0).u32(8).u8(0),
                   {4},
                   [](Record &r) { EXPECT_EQ(*r.at<void *>("p"), nullptr); }});

  // The host holds a bare pointer for "p", so its count of 3 comes from the design. That item ends
  // at byte 20, which puts the second count at 20 and its offset word at 24. An empty bit run
  // still takes one zero byte, so the record has 29 bytes.
  cases.push_back({"plain pointer of three longs, then an empty bit run",
                   [] {
                     Record r = Make(DESIGN("Q", KMIF_LONG | KMIF_POINTER | KMIF_FIXED_ARRAY, KTXT_T("p"), 3,
                                            KMIF_BIT1 | KMIF_COUNTED_POINTER, KTXT_T("bits")));
                     *r.at<int32_t *>("p") = Block<int32_t>({5, -6, 7});
                     return r;
                   },
                   B().u32(3).u32(8).u32(5).u32(0xFFFFFFFA).u32(7).u32(0).u32(8).u8(0),
                   {4, 24},
                   [](Record &r) { EXPECT_EQ((*r.at<int32_t *>("p"))[1], -6); }});

  cases.push_back(
      {"nested records inline, in an array and behind pointers",
       [] {
         // Freed when this function returns, while the outer design lives on in the record, so the
         // outer design must not need it after creation.
         DesignPtr inner(DESIGN("Inner", KMIF_SHORT, KTXT_T("a"), KMIF_DOUBLE | KMIF_COUNTED_POINTER, KTXT_T("v")));
         Record r = Make(DESIGN("Outer", KMIF_UCHAR, KTXT_T("tag"), KMIF_NESTED | KMIF_FIXED_ARRAY, KTXT_T("two"),
                                inner.get(), 2, KMIF_NESTED | KMIF_COUNTED_POINTER, KTXT_T("many"), inner.get()));
         // Host elements are hostSize apart, which includes any padding. The file form of the same
         // elements is packed, and its length varies with the data behind each one.
         const int32_t size = inner->hostSize;
         auto *two = r.at<unsigned char>("two");
         *reinterpret_cast<int16_t *>(two) = 10;
         *reinterpret_cast<int16_t *>(two + size) = 11;
         *reinterpret_cast<Kmif_PTR *>(two + size + ItemNamed(inner.get(), "v")->hostOffset) = {1,
                                                                                                Block<double>({2.5})};
         // Just the short is filled in below. The expected count 0 for the item "v" of this
         // element relies on the rest of the block being zero.
         auto *block = static_cast<unsigned char *>(kmsc_HeapMalloc(static_cast<size_t>(size)));
         *reinterpret_cast<int16_t *>(block) = 12;
         *r.at<Kmif_PTR>("many") = {1, block};
         *r.at<uint8_t>("tag") = 9;
         return r;
       },
       B().u8(9).u16(10).u32(0).u32(8).u16(11).u32(1).u32(8).f64(2.5).u32(1).u32(8).u16(12).u32(0).u32(8),
       {7, 17, 33, 43},
       [](Record &r) {
         auto *many = r.at<Kmif_PTR>("many");
         ASSERT_EQ(many->count, 1u);
         EXPECT_EQ(*static_cast<int16_t *>(many->pointer), 12);
       }});

  cases.push_back({"design found by name",
                   [] {
                     // The dictionary dies when this function returns, so the record takes a copy
                     // of the design. "Line" refers to "Point" by name, which is why both are
                     // created in the same dictionary and "Point" comes first.
                     DictionaryPtr dictionary(kmif_DictionaryCreate(nullptr));
                     kmif_DesignCreate(dictionary.get(), KTXT_T("Point"), nullptr, KMIF_FLOAT, KTXT_T("x"), KMIF_FLOAT,
                                       KTXT_T("y"), 0);
                     DesignPtr d(kmif_DesignCopy(kmif_DesignCreate(dictionary.get(), KTXT_T("Line"), nullptr,
                                                                   KMIF_NESTED_BY_NAME | KMIF_FIXED_ARRAY,
                                                                   KTXT_T("ends"), KTXT_T("Point"), 2, 0),
                                                 nullptr));
                     Record r = Make(std::move(d));
                     float *f = r.at<float>("ends");
                     f[0] = 1, f[1] = 2, f[2] = 3, f[3] = 4;
                     return r;
                   },
                   B().f32(1).f32(2).f32(3).f32(4),
                   {},
                   [](Record &r) { EXPECT_EQ(r.at<float>("ends")[3], 4.0f); }});

  // Returns a maker for a base data record. The values are listed row by row whatever the object
  // type, so the same list can show the different file orders. The returned function captures by
  // value because it runs after this call and its temporary vector are gone.
  const auto baseData = [](const char *name, Kgda_PixelType type, Kgda_ObjectType object, int32_t rows, int32_t columns,
                           const std::vector<int32_t> &values) {
    return [=] {
      Record r = Make(DesignPtr(kmif_DesignCreate(nullptr, T(name).c_str(), nullptr, KMIF_BASEDATA, KTXT_T("b"), 0)));
      Kgda_BaseData *made = NewBaseData(rows, columns, type, object);
      EXPECT_TRUE(made);
      const int32_t bytes = made->numbytes;
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
          const int32_t v = values[static_cast<size_t>(i) * columns + j];
          // A matrix is stored by columns, the other object types by rows, and the pitch is the
          // step between columns or rows. In the 2 x 3 matrix of shorts the pitch is 4, so row 1,
          // column 2 is at 2 * 4 + 1 * 2 = 10. In the table the pitch is 6, and the same element
          // is at 1 * 6 + 2 * 2 = 10, but row 1, column 0 moves from 2 to 6.
          unsigned char *cell = object == KGDA_MATRIX_OBJECT
                                    ? made->data + ptrdiff_t{j} * made->pitch + ptrdiff_t{i} * bytes
                                    : made->data + ptrdiff_t{i} * made->pitch + ptrdiff_t{j} * bytes;
          std::memcpy(cell, &v, static_cast<size_t>(bytes));  // little-endian host
        }
      *r.at<Kgda_BaseData>("b") = *made;
      // The structure was copied into the record, so this frees the outer structure alone. The
      // data block now belongs to the record and must not be freed here.
      kmsc_HeapFree(made);
      return r;
    };
  };
  // The 2 x 3 values 1 2 3 / 4 5 6.
  cases.push_back(
      {"matrix base data by columns",
       baseData("BM", KGDA_TYPE_S16, KGDA_MATRIX_OBJECT, 2, 3, {1, 2, 3, 4, 5, -6}),
       B().u32(2).u32(3).u16(KGDA_TYPE_S16).u16(KGDA_MATRIX_OBJECT).u16(1).u16(4).u16(2).u16(5).u16(3).u16(0xFFFA),
       {},
       [](Record &r) {
         // The pitch is not in the file; it is rebuilt as 2 rows of 2 bytes. Element 5 is the last
         // in column order, row 1 of column 2.
         auto *b = r.at<Kgda_BaseData>("b");
         EXPECT_EQ(b->pitch, 4);
         EXPECT_EQ(b->numelements, 6);
         EXPECT_EQ(b->derivedFlag, 0);
         EXPECT_EQ(reinterpret_cast<int16_t *>(b->data)[5], -6);
       }});
  // The same values as the matrix, now in listed order, with the pitch rebuilt as 3 columns of 2
  // bytes.
  cases.push_back(
      {"table base data by rows",
       baseData("BT", KGDA_TYPE_S16, KGDA_TABLE_OBJECT, 2, 3, {1, 2, 3, 4, 5, -6}),
       B().u32(2).u32(3).u16(KGDA_TYPE_S16).u16(KGDA_TABLE_OBJECT).u16(1).u16(2).u16(3).u16(4).u16(5).u16(0xFFFA),
       {},
       [](Record &r) { EXPECT_EQ(r.at<Kgda_BaseData>("b")->pitch, 6); }});
  // Row 1 0 1 sets bits 0 and 2, giving 0x05; row 0 1 1 sets bits 1 and 2, giving 0x06. The six
  // bits would fit one byte, but each row starts a new one.
  cases.push_back({"u1 raster packs each row from a new byte",
                   baseData("BU", KGDA_TYPE_U1, KGDA_RASTER_OBJECT, 2, 3, {1, 0, 1, 0, 1, 1}),
                   B().u32(2).u32(3).u16(KGDA_TYPE_U1).u16(KGDA_RASTER_OBJECT).u8(0x05).u8(0x06),
                   {},
                   nullptr});
  cases.push_back({"s8 values are plain bytes",
                   baseData("BS", KGDA_TYPE_S8, KGDA_TABLE_OBJECT, 1, 2, {-1, 0x7F}),
                   B().u32(1).u32(2).u16(KGDA_TYPE_S8).u16(KGDA_TABLE_OBJECT).u8(0xFF).u8(0x7F),
                   {},
                   nullptr});
  // The 12-byte header of rows, columns, pixel type and object type is written even with no data,
  // and all of it is zero.
  cases.push_back({"empty base data",
                   [] { return Make(DESIGN("BE", KMIF_BASEDATA, KTXT_T("b"))); },
                   B().u32(0).u32(0).u16(0).u16(0),
                   {},
                   nullptr});

  // Counts in the file are UTF-8 bytes: the characters take 1, 2, 3 and 4 bytes, which with the
  // zero makes 11. The fixed field always takes its 8 bytes, 5 of text and 3 of zeros. It ends at
  // 27, so the last item has its count there and its offset word at 31.
  cases.push_back({"non-ASCII text, counted and fixed",
                   [] {
                     Record r = Make(DESIGN("Texts", KMIF_NESTED, KTXT_T("s"), Kmif_String_Design(nullptr),
                                            KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("f"), 8,
                                            KMIF_CHAR | KMIF_POINTER | KMIF_FIXED_ARRAY, KTXT_T("p"), 4));
                     size_t count;
                     r.at<Kmif_String>("s")->string = TextBlock("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", &count);
                     // The host count is in characters of the build's text type, so it can differ
                     // from the 11 bytes in the file.
                     r.at<Kmif_String>("s")->count = static_cast<uint32_t>(count);
                     SetText(r.at<Ktxt_TChar>("f"), 8, "\xC3\xA9t\xC3\xA9");
                     // Two of the four characters are set; the two zeros expected after "ok" rely
                     // on the block starting out zeroed.
                     auto *p = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc(4 * sizeof(Ktxt_TChar)));
                     p[0] = 'o', p[1] = 'k';
                     *r.at<Ktxt_TChar *>("p") = p;
                     return r;
                   },
                   B().u32(11)
                       .u32(8)
                       .str("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
                       .u8(0)
                       .str("\xC3\xA9t\xC3\xA9")
                       .zeros(3)
                       .u32(4)
                       .u32(8)
                       .str("ok")
                       .zeros(2),
                   {4, 31},
                   [](Record &r) {
                     // The returned string is the caller's to free, apart from the one the record
                     // still holds.
                     Ktxt_TChar *s = kmif_KmifStringToString(r.at<Kmif_String>("s"));
                     EXPECT_EQ(TString(s), T("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
                     kmsc_HeapFree(s);
                     EXPECT_EQ(FieldText(r.at<Ktxt_TChar>("f"), 8), T("\xC3\xA9t\xC3\xA9"));
                   }});
  return cases;
}

class RecordConversion : public ::testing::Test {
 protected:
  basalt_test::TempFolder folder{"mif-convert"};
};

// Takes each case through size, memory write, file write, memory read and file read. Each record
// read back is written again and must give the expected bytes, which also covers the cases without
// a check of their own.
TEST_F(RecordConversion, FileFormsRoundTripThroughMemoryAndHandle) {
  for (Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    Record r = c.make();
    ASSERT_TRUE(r.object);
    Report err;
    EXPECT_EQ(kmif_ObjectSize(r.object, r.design.get(), &err), static_cast<int32_t>(c.expected.size())) << err.Joined();
    const Bytes memory = ToMemory(r, err);
    EXPECT_EQ(Hex(memory), Hex(c.expected));

    // Through a handle at position 100: offset words hold file positions.
    Bytes expectedFile(100, 0);
    expectedFile.insert(expectedFile.end(), c.expected.begin(), c.expected.end());
    for (size_t at : c.offsetWords) {
      // In a file the offset word holds the absolute position of the elements, which start right
      // after the word. For a word at 4 in a record at 100 that is 108, stored as 6C 00 00 00.
      const uint32_t position = static_cast<uint32_t>(100 + at + 4);
      for (int k = 0; k < 4; ++k)
        expectedFile[100 + at + static_cast<size_t>(k)] = static_cast<uint8_t>(position >> (8 * k));
    }
    const std::string path = folder.path() + "/record.bin";
    // Leaves the file that FromHandle reads below, so it has to run first. The prefix of 100 puts
    // the record away from position 0, where file positions and record offsets would look alike.
    EXPECT_EQ(Hex(ToHandle(r, path, 100)), Hex(expectedFile));

    int32_t consumed = -1;
    // Reads the handwritten bytes, not the ones just written, so the reader is tested
    // independently of the writer.
    Record fromMemory = FromMemory(r.design.get(), c.expected, err, &consumed);
    EXPECT_EQ(consumed, static_cast<int32_t>(c.expected.size())) << err.Joined();
    EXPECT_EQ(Hex(ToMemory(fromMemory, err)), Hex(c.expected));
    if (c.check) c.check(fromMemory);

    Record fromFile = FromHandle(r.design.get(), path, 100, err, &consumed);
    EXPECT_EQ(consumed, static_cast<int32_t>(c.expected.size())) << err.Joined();
    EXPECT_EQ(Hex(ToMemory(fromFile, err)), Hex(c.expected));
    if (c.check) c.check(fromFile);
  }
}

// Every prefix of every record is refused with a report, from memory and
// from a file, and what was read so far is freed with the object.
TEST_F(RecordConversion, TruncatedInputIsRefused) {
  for (Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    Record r = c.make();
    const std::string path = folder.path() + "/short.bin";
    // Starts at length 0 and stops one byte short of the full record, so each length must fail,
    // even when just the last byte is missing.
    for (size_t length = 0; length < c.expected.size(); ++length) {
      SCOPED_TRACE(length);
      const Bytes prefix(c.expected.begin(), c.expected.begin() + static_cast<long>(length));
      Report err;
      int32_t consumed = 0;
      Record m = FromMemory(r.design.get(), prefix, err, &consumed);
      EXPECT_EQ(consumed, -1);
      EXPECT_TRUE(err.Has("kmif_ConvertToHostBounded 6076 kmif_MIFtoObject failed")) << err.Joined();
      folder.Write("short.bin", std::string(prefix.begin(), prefix.end()));
      Record f = FromHandle(r.design.get(), path, 0, err, &consumed);
      EXPECT_EQ(consumed, -1);
      EXPECT_TRUE(err.Has("kmif_ConvertToHost 6053 kmif_MIFtoObject failed")) << err.Joined();
    }
  }
}

// Reads into an object that already owns blocks. A block is kept when the count matches; otherwise
// a counted pointer gets a new block, while a plain pointer, which has no place to keep another
// count, accepts its design count or 0.
TEST_F(RecordConversion, ReadingIntoHeldBlocks) {
  DesignPtr d(DESIGN("H", KMIF_SHORT | KMIF_COUNTED_POINTER, KTXT_T("c"), KMIF_SHORT | KMIF_POINTER | KMIF_FIXED_ARRAY,
                     KTXT_T("p"), 2));
  const Bytes bytes = B().u32(2).u32(8).u16(7).u16(8).u32(2).u32(8).u16(9).u16(10);
  Record r = Make(DesignPtr(kmif_DesignCopy(d.get(), nullptr)));
  int16_t *counted = Block<int16_t>({0, 0});
  int16_t *plain = Block<int16_t>({0, 0});
  *r.at<Kmif_PTR>("c") = {2, counted};
  *r.at<int16_t *>("p") = plain;
  Report err;
  // This call gets no input length, so the bytes must hold the whole record: 12 for each of the
  // two items.
  ASSERT_EQ(kmif_ConvertToHost(nullptr, bytes.data(), r.design.get(), r.object, &err), 24) << err.Joined();
  EXPECT_EQ(r.at<Kmif_PTR>("c")->pointer, counted);  // same count: read in place
  EXPECT_EQ(counted[1], 8);
  EXPECT_EQ(*r.at<int16_t *>("p"), plain);
  EXPECT_EQ(plain[1], 10);

  // Another count replaces the counted block; a plain pointer takes only
  // its design count (or 0, which frees its block).
  const Bytes other = B().u32(1).u32(8).u16(5).u32(0).u32(8);
  // 10 bytes for the single short and 8 for the empty item. From here on "counted" and "plain" are
  // stale, so the checks go through the object.
  ASSERT_EQ(kmif_ConvertToHost(nullptr, other.data(), r.design.get(), r.object, &err), 18) << err.Joined();
  EXPECT_EQ(r.at<Kmif_PTR>("c")->count, 1u);
  EXPECT_EQ(*static_cast<int16_t *>(r.at<Kmif_PTR>("c")->pointer), 5);
  EXPECT_EQ(*r.at<int16_t *>("p"), nullptr);

  *r.at<int16_t *>("p") = Block<int16_t>({0, 0});
  // The first item is valid and empty, so the reader gets as far as "p", which has to hold a block
  // again to test the mismatch of 3 against 2.
  const Bytes wrong = B().u32(0).u32(8).u32(3).u32(8).u16(1).u16(2).u16(3);
  EXPECT_LT(kmif_ConvertToHost(nullptr, wrong.data(), r.design.get(), r.object, &err), 0);
  EXPECT_TRUE(err.Has("kmif_MIFtoObject 6184 Item p holds 3 elements where its design has 2")) << err.Joined();
}

// An input that must fail, with the start of the report line that tells which check refused it.
struct CorruptCase {
  const char *name;
  Bytes bytes;
  std::string line;  // a line of the report chain
};

TEST_F(RecordConversion, CorruptCountsAndShapesAreRefusedBeforeAllocating) {
  DesignPtr d(DESIGN("C", KMIF_DOUBLE | KMIF_COUNTED_POINTER, KTXT_T("v"), KMIF_BASEDATA, KTXT_T("b")));
  // Apart from the huge count, each input opens with count 0 and offset 8 for "v" so that the
  // reader reaches the base data. The checks are staged: types, then the sign of the shape, then
  // its total size, then the remaining input. The 1000 x 1000 shape is small enough to pass the
  // size check and fails because just 8 bytes of data follow.
  const CorruptCase cases[] = {
      {"huge count", B().u32(0xFFFFFFFF).u32(8).f64(1), "kmif_MIFtoObject 6183 The input ends"},
      {"string pixel type", B().u32(0).u32(8).u32(1).u32(1).u16(13).u16(1),
       "kmif_MIFtoBaseData 9091 Invalid KMIF BaseData type!"},
      {"object type beyond the table", B().u32(0).u32(8).u32(1).u32(1).u16(3).u16(4),
       "kmif_MIFtoBaseData 9091 Invalid KMIF BaseData type!"},
      {"negative rows", B().u32(0).u32(8).u32(0xFFFFFFFF).u32(1).u16(3).u16(1),
       "kmif_MIFtoBaseData 9092 Invalid KMIF BaseData shape -1 x 1"},
      {"shape beyond 32 bits", B().u32(0).u32(8).u32(0x7FFFFFFF).u32(0x7FFFFFFF).u16(10).u16(1),
       "kmif_MIFtoBaseData 9093 BaseData of 2147483647 x 2147483647 is too large"},
      {"shape beyond the input", B().u32(0).u32(8).u32(1000).u32(1000).u16(10).u16(1).f64(1),
       "kmif_MIFtoBaseData 9094 The input ends"},
  };
  for (const CorruptCase &c : cases) {
    SCOPED_TRACE(c.name);
    Report err;
    Record r = FromMemory(d.get(), c.bytes, err);
    bool found = false;
    // rfind with position 0 tries the start of the line alone, so this is a prefix test. It looks
    // at the whole report chain, since the callers add lines of their own.
    for (const std::string &l : err.Lines()) found |= l.rfind(c.line, 0) == 0;
    EXPECT_TRUE(found) << err.Joined();
  }
}

// Base data that already has a block is filled in place when the stored shape matches. A different
// shape is refused, not reallocated as a counted pointer would be.
TEST_F(RecordConversion, BaseDataWithDataIsReadInPlaceOnlyForItsShape) {
  DesignPtr d(DESIGN("In", KMIF_BASEDATA, KTXT_T("b")));
  const Bytes bytes = B().u32(1).u32(2).u16(KGDA_TYPE_U8).u16(KGDA_TABLE_OBJECT).u8(7).u8(8);
  Record r = Make(DesignPtr(kmif_DesignCopy(d.get(), nullptr)));
  Kgda_BaseData *made = NewBaseData(1, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
  // Kept to show afterwards that the reader filled this very block and did not swap in another.
  unsigned char *block = made->data;
  *r.at<Kgda_BaseData>("b") = *made;
  kmsc_HeapFree(made);
  Report err;
  ASSERT_EQ(kmif_ConvertToHost(nullptr, bytes.data(), r.design.get(), r.object, &err), 14) << err.Joined();
  EXPECT_EQ(r.at<Kgda_BaseData>("b")->data, block);
  EXPECT_EQ(block[1], 8);

  // 2 x 1 has the same element count and byte size as the held 1 x 2, so a comparison of sizes
  // alone would let it through.
  const Bytes other = B().u32(2).u32(1).u16(KGDA_TYPE_U8).u16(KGDA_TABLE_OBJECT).u8(7).u8(8);
  EXPECT_LT(kmif_ConvertToHost(nullptr, other.data(), r.design.get(), r.object, &err), 0);
  EXPECT_EQ(err.Root().rfind("kmif_MIFtoBaseData 9095 The stored BaseData (2 x 1", 0), 0u) << err.Joined();
}

TEST_F(RecordConversion, TextEdges) {
  DesignPtr fixed(DESIGN("F", KMIF_CHAR | KMIF_FIXED_ARRAY, KTXT_T("f"), 3));
  DesignPtr counted(DESIGN("S", KMIF_CHAR | KMIF_COUNTED_POINTER, KTXT_T("s")));
  Report err;
  {
    SCOPED_TRACE("a Latin-1 byte reads as its character");
    // 0xE9 followed by a zero is not valid UTF-8, so it is taken as the Latin-1 character. In a
    // narrow build that character becomes two bytes and fills the field of 3 with no room for a
    // zero, hence FieldText in the next check.
    Record f = FromMemory(fixed.get(), B().u8('a').u8(0xE9).u8(0), err);
    EXPECT_EQ(FieldText(f.at<Ktxt_TChar>("f"), 3), T("a\xC3\xA9")) << err.Joined();
    Record s = FromMemory(counted.get(), B().u32(2).u32(8).u8(0xE9).u8(0), err);
    ASSERT_TRUE(s.at<Kmif_PTR>("s")->pointer) << err.Joined();
    EXPECT_EQ(TString(static_cast<Ktxt_TChar *>(s.at<Kmif_PTR>("s")->pointer)), T("\xC3\xA9"));
    // The count is that of the host text with its zero: one wide character plus zero makes 2, two
    // UTF-8 bytes plus zero make 3. The count of 2 from the file is therefore not kept in a narrow
    // build.
    EXPECT_EQ(s.at<Kmif_PTR>("s")->count, BASALT_TEXT_WIDE ? 2u : 3u);
    // Written back it is UTF-8 in both builds.
    EXPECT_EQ(Hex(ToMemory(s, err)), Hex(B().u32(3).u32(8).u8(0xC3).u8(0xA9).u8(0)));
  }
  {
    SCOPED_TRACE("a text longer than its field in UTF-8 is refused");
    Record r = Make(DesignPtr(kmif_DesignCopy(fixed.get(), nullptr)));
    // Two wide characters fit the field of 3, but take 4 bytes in UTF-8. In a narrow build the
    // same text is already 4 characters long and could not be put into the field at all.
    if (BASALT_TEXT_WIDE) {
      SetText(r.at<Ktxt_TChar>("f"), 3, "\xC3\xA9\xC3\xA9");
      // The size-only mode reports failure as 0, whereas the conversions return a negative number.
      EXPECT_EQ(kmif_ObjectSize(r.object, r.design.get(), &err), 0);
      EXPECT_EQ(err.Root(),
                "kmif_TcharToMIF 7220 The text of item f takes 4 bytes in UTF-8, more than the 3 of its field");
    }
  }
#if !BASALT_TEXT_WIDE
  {
    SCOPED_TRACE("a fallback character without room ends the text");
    // Set up before the read, because the shortened text is reported through the log and the read
    // itself goes on.
    basalt_test::LogRecorder log;
    Record f = FromMemory(fixed.get(), B().u8('a').u8('b').u8(0xE9), err);
    // The length is given explicitly so that the third byte takes part in the comparison. The
    // converted character needs two bytes where one is left, so neither is written and the byte
    // stays zero.
    EXPECT_EQ(std::string(f.at<char>("f"), 3), std::string("ab\0", 3)) << err.Joined();
    EXPECT_NE(log.Joined().find("does not fit its 3 characters"), std::string::npos) << log.Joined();
  }
#endif
}

// A design without items is refused in all three directions: writing, sizing and reading. The
// design with one long serves for the null object, so that the design cannot be the reason for
// that refusal.
TEST_F(RecordConversion, DesignWithoutItemsAndMissingArgumentsAreRefused) {
  DesignPtr empty(DESIGN("Empty", 0, nullptr));
  DesignPtr d(DESIGN("D", KMIF_LONG, KTXT_T("x")));
  int32_t value = 0;
  uint8_t buffer[8] = {};
  Report err;
  EXPECT_LT(kmif_ConvertToMIF(nullptr, &value, empty.get(), buffer, &err), 0);
  EXPECT_TRUE(err.Has("kmif_ObjectToMIF 1 Invalid object or design!")) << err.Joined();
  EXPECT_LT(kmif_ConvertToMIF(nullptr, nullptr, d.get(), buffer, &err), 0);
  EXPECT_EQ(err.Root(), "kmif_ConvertToMIF 5661 Invalid object");
  EXPECT_EQ(kmif_ObjectSize(&value, empty.get(), &err), 0);
  EXPECT_TRUE(err.Has("kmif_ObjectSize 1 Error reported by function kmif_ObjectToMIF"));
  EXPECT_LT(kmif_ConvertToHost(nullptr, buffer, empty.get(), &value, &err), 0);
  EXPECT_TRUE(err.Has("kmif_MIFtoObject 6112 Invalid object or design!"));
}

TEST_F(RecordConversion, FlushSwitchesAreHarmless) {
  Report err;
  kmif_StreamImmediateFlushEnable(0, &err);
  EXPECT_FALSE(err);
  kmif_StreamImmediateFlushDisable(0, &err);
  EXPECT_FALSE(err);
}

// Bit fields pass through each thread's own work buffer.
TEST_F(RecordConversion, ThreadsConvertThroughTheirOwnWorkBuffers) {
  DesignPtr d(DESIGN("Bits", KMIF_BIT4 | KMIF_COUNTED_POINTER, KTXT_T("v")));
  std::vector<std::thread> threads;
  threads.reserve(4);
  // One slot per thread, and the vector is not resized while they run, so the counters need no
  // lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string path = folder.path() + "/thread" + std::to_string(t) + ".bin";
      Record r = Make(DesignPtr(kmif_DesignCopy(d.get(), nullptr)));
      // The counts are 1000, 1037, 1074 and 1111, so both even and odd lengths occur. An odd one
      // leaves the last packed byte half used.
      const uint32_t n = 1000 + static_cast<uint32_t>(t) * 37;
      auto *values = static_cast<uint8_t *>(kmsc_HeapMalloc(n));
      // Values stay within 4 bits, or packing would lose part of them. Adding the thread number
      // makes the patterns differ, so data from another thread's buffer would show up as a
      // mismatch.
      for (uint32_t i = 0; i < n; ++i) values[i] = static_cast<uint8_t>((i * 7 + static_cast<uint32_t>(t)) & 15);
      *r.at<Kmif_PTR>("v") = {n, values};
      for (int round = 0; round < 50; ++round) {
        const Bytes file = ToHandle(r, path, 0);
        Report err;
        Record back = FromHandle(r.design.get(), path, 0, err);
        const auto *got = back.at<Kmif_PTR>("v");
        // Two values share a byte after the 8 bytes of count and offset: 1037 values take 8 + 519
        // = 527 bytes. The count is compared before memcmp so that a shorter block is not read
        // past its end.
        if (file.size() != 8 + (n + 1) / 2 || got->count != n || std::memcmp(got->pointer, values, n) != 0)
          ++failures[static_cast<size_t>(t)];
      }
    });
  }
  // The threads use the design, the folder and the counters by reference, so they must all have
  // finished before the counters are read and those objects go away.
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Entry i must be i + 4, from 4 at index 0 to 16 at index 12. The table comes as a bare pointer
// without a length, so the loop bound has to match the expected list.
TEST(KmifTypeTable, MapsEveryNumericPixelType) {
  const int32_t *table = kmsc_AddressOf_kmif_Type();
  const int32_t expected[13] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(table[i], expected[i]) << i;
}

}  // namespace
