// The design printer: a design, optionally with the values of one object,
// as C-like text on a kfio handle; nested records, base data values and
// embedded self-describing objects are printed recursively.
#include "kmif_internal.h"

#include "kgda.h"
#include "kgda_convert.h"
#include "ktim.h"

#include <cstring>
#include <string>

using namespace kmif_internal;

namespace {

using C = Ktxt_TChar;

// Caps the elements shown per item, for simple values and nested structs alike. An item of 600
// values prints 512 and then a sign that the rest was cut.
constexpr uint64_t kMaxValues = 512;
constexpr uint64_t kMaxCharacters = 4096;
// Caps both the lines of a base data block and the values on one line. It also sizes the stack
// buffer in PrintBaseDataValues, so a line can't overrun that buffer.
constexpr int32_t kMaxBaseDataLines = 20;

// Writes n blanks. Zero or a negative n writes nothing, which also keeps the cast to size_t from
// turning a negative indent into a huge length.
void Blanks(_kfio_FdRec *fd, int32_t n) {
  if (n <= 0) return;
  const std::basic_string<C> blanks(static_cast<size_t>(n), C(' '));
  kfio_Fprintf(fd, KTXT_T("%s"), blanks.c_str());
}

// The nested and base data codes return from PrintItem before this is called, so the default
// answers for codes that the list doesn't name.
const C *TypeWord(int32_t code) {
  switch (code) {
    case KMIF_ENUM: return KTXT_T("enum");
    case KMIF_BIT1: return KTXT_T("unsigned 1 bit");
    case KMIF_BIT2: return KTXT_T("unsigned 2 bit");
    case KMIF_BIT4: return KTXT_T("unsigned 4 bit");
    case KMIF_UCHAR: return KTXT_T("uchar");
    case KMIF_CHAR: return KTXT_T("char");
    case KMIF_USHORT: return KTXT_T("ushort");
    case KMIF_SHORT: return KTXT_T("short");
    case KMIF_ULONG: return KTXT_T("ulong");
    case KMIF_LONG: return KTXT_T("long");
    case KMIF_FLOAT: return KTXT_T("float");
    case KMIF_DOUBLE: return KTXT_T("double");
    case KMIF_COMPLEX: return KTXT_T("complex");
    case KMIF_DCOMPLEX: return KTXT_T("double complex");
    case KMIF_TIME: return KTXT_T("calendar_time");
    case KMIF_INT: return KTXT_T("int");
    default: return KTXT_T("(nested struct)");
  }
}

// Compares a Ktxt_TChar name with a plain literal. A name that is too short fails in the loop,
// where its ending zero meets a character; a name that is too long fails in the last test. A null
// name matches nothing.
bool NameIs(const C *name, const char *ascii) {
  if (!name) return false;
  size_t i = 0;
  for (; ascii[i]; ++i)
    if (name[i] != static_cast<C>(ascii[i])) return false;
  return name[i] == 0;
}

// The block and element count an item's values come from.
struct Values {
  // Points into the printed object or a block it refers to, and is never freed here. For pointer
  // items it is null when nothing is attached, and count is then 0.
  const unsigned char *data;
  uint64_t count;
};
// Finds the values in one of three layouts: inline in the slot, with the count from the design;
// behind a Kmif_PTR in the slot, which carries its own count; or behind a bare address in the
// slot, again with the design's count. A null address gives count 0, so loops over the result read
// nothing. The slot itself must not be null for pointer items.
Values ValuesOf(const unsigned char *slot, const KMIF_ITEM *item) {
  if (!item->pointer) return {slot, static_cast<uint64_t>(item->count)};
  if (item->countedPointer) {
    const auto *ptr = reinterpret_cast<const Kmif_PTR *>(slot);
    return {static_cast<const unsigned char *>(ptr->pointer), ptr->pointer ? ptr->count : 0u};
  }
  const void *block;
  std::memcpy(&block, slot, sizeof block);
  return {static_cast<const unsigned char *>(block), block ? static_cast<uint64_t>(item->count) : 0u};
}

// Copies the bytes instead of casting the pointer, so p needs no particular alignment. T must be
// trivially copyable.
template <class T>
T Load(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The values of a simple item after its declaration.
void PrintValues(_kfio_FdRec *fd, const KMIF_ITEM *item, const Values &v) {
  const int32_t code = item->type;
  const uint64_t shown = v.count < kMaxValues ? v.count : kMaxValues;
  const bool cut = v.count > kMaxValues;
  switch (code) {
    case KMIF_ENUM:
      kfio_Fprintf(fd, KTXT_T(" ="));
      for (uint64_t i = 0; i < shown; ++i) {
        // Read as unsigned so that one comparison catches both ends: -1 becomes 4294967295, lies
        // beyond the names, and is printed as the signed number -1 by the other branch.
        const uint32_t value = Load<uint32_t>(v.data + 4 * i);
        if (value < static_cast<uint32_t>(item->numEnumNames > 0 ? item->numEnumNames : 0))
          kfio_Fprintf(fd, KTXT_T(" %s"), item->enumNames[value]);
        else kfio_Fprintf(fd, KTXT_T(" %ld"), static_cast<long>(static_cast<int32_t>(value)));
      }
      if (cut) kfio_Fprintf(fd, KTXT_T("..."));
      return;
    case KMIF_UCHAR:
    case KMIF_CHAR: {
      const uint64_t most = v.count < kMaxCharacters ? v.count : kMaxCharacters;
      kfio_Fprintf(fd, KTXT_T(" = \""));
      for (uint64_t i = 0; i < most; ++i) {
        if (code == KMIF_UCHAR) {
          // Unsigned characters are counted bytes, so a zero among them doesn't end the output as
          // it does for KMIF_CHAR.
          kfio_Fprintf(fd, KTXT_T("%c"), static_cast<int>(v.data[i]));
        } else {
          // KMIF_CHAR elements are as wide as Ktxt_TChar, so the offset is scaled by that size and
          // not by one byte.
          const C c = Load<C>(v.data + i * sizeof(C));
          if (!c) break;  // a text ends at its first zero
          kfio_Fprintf(fd, KTXT_T("%c"), static_cast<int>(c));
        }
      }
      if (v.count > kMaxCharacters) kfio_Fprintf(fd, KTXT_T("..."));
      kfio_Fprintf(fd, KTXT_T("\""));
      return;
    }
    case KMIF_COMPLEX:
    case KMIF_DCOMPLEX:
    case KMIF_TIME:
      kfio_Fprintf(fd, KTXT_T(" ="));
      for (uint64_t i = 0; i < shown; ++i) {
        if (code == KMIF_COMPLEX) {
          const auto c = Load<Kmif_Complex>(v.data + 8 * i);
          kfio_Fprintf(fd, KTXT_T(" (%-17.8le,%-17.8le)"), static_cast<double>(c.real),
                       static_cast<double>(c.imaginary));
        } else if (code == KMIF_DCOMPLEX) {
          const auto c = Load<Kmif_DComplex>(v.data + 16 * i);
          kfio_Fprintf(fd, KTXT_T(" (%-25.16le,%-25.16le)"), c.real, c.imaginary);
        } else {
          const double t = Load<double>(v.data + 8 * i);
          // The returned text belongs to this loop and is freed after printing. Line ends are cut
          // off in place first, since several times may share one line. A null result prints as an
          // empty string.
          C *text = ktim_BigTimeConvert(&t);
          if (text) {
            size_t n = Length(text);
            while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
          }
          kfio_Fprintf(fd, KTXT_T(" %s"), text ? text : KTXT_T(""));
          kmsc_HeapFree(text);
        }
      }
      if (cut) kfio_Fprintf(fd, KTXT_T("..."));
      return;
    default: break;
  }
  kfio_Fprintf(fd, KTXT_T(" = "));
  for (uint64_t i = 0; i < shown; ++i) {
    if (i) kfio_Fprintf(fd, KTXT_T(", "));
    switch (code) {
      // In the host object each bit value takes a whole byte, so there is no unpacking: value i is
      // byte i.
      case KMIF_BIT1:
      case KMIF_BIT2:
      case KMIF_BIT4: kfio_Fprintf(fd, KTXT_T("%hd"), static_cast<int>(v.data[i])); break;
      case KMIF_USHORT: kfio_Fprintf(fd, KTXT_T("%hu"), static_cast<unsigned>(Load<uint16_t>(v.data + 2 * i))); break;
      case KMIF_SHORT: kfio_Fprintf(fd, KTXT_T("%hd"), static_cast<int>(Load<int16_t>(v.data + 2 * i))); break;
      case KMIF_ULONG:
        // The stored long types are 32 bits wide whatever the platform's own long is. They are
        // loaded at that width and widened only to suit the format.
        kfio_Fprintf(fd, KTXT_T("%lu"), static_cast<unsigned long>(Load<uint32_t>(v.data + 4 * i)));
        break;
      case KMIF_LONG:
      case KMIF_INT: kfio_Fprintf(fd, KTXT_T("%ld"), static_cast<long>(Load<int32_t>(v.data + 4 * i))); break;
      case KMIF_FLOAT: kfio_Fprintf(fd, KTXT_T("%-17.8le"), static_cast<double>(Load<float>(v.data + 4 * i))); break;
      case KMIF_DOUBLE: kfio_Fprintf(fd, KTXT_T("%-25.16le"), Load<double>(v.data + 8 * i)); break;
      default: break;
    }
  }
  if (cut) kfio_Fprintf(fd, KTXT_T(", ..."));
}

void PrintBaseDataValues(_kfio_FdRec *fd, int32_t indent, const Kgda_BaseData *b) {
  const int32_t in = indent + 4;
  kfio_Fprintf(fd, KTXT_T("\n"));
  const uint32_t type = static_cast<uint32_t>(b->datatype);
  // The unsigned type makes a negative datatype look large, so this test rejects it before it is
  // used as a table index. Empty or unsupported blocks end here with just the line break.
  if (b->numrows <= 0 || b->numcolumns <= 0 || !b->data || type >= KGDA_TYPE_C64) return;
  const bool matrix = b->objecttype == KGDA_MATRIX_OBJECT;
  // A matrix is printed column by column, other objects row by row. A matrix of 3 rows and 30
  // columns therefore has 30 lines of 3 values, of which 20 lines are shown.
  const int32_t lines = matrix ? b->numcolumns : b->numrows;
  const int32_t perLine = matrix ? b->numrows : b->numcolumns;
  const int32_t shownLines = lines < kMaxBaseDataLines ? lines : kMaxBaseDataLines;
  const int32_t shownValues = perLine < kMaxBaseDataLines ? perLine : kMaxBaseDataLines;
  const int32_t bytes = kmsc_AddressOf_kgda_NumBytesPerPixel()[type];
  Blanks(fd, in);
  kfio_Fprintf(fd, KTXT_T("BaseData Values:\n"));
  Blanks(fd, in);
  kfio_Fprintf(fd, KTXT_T("{"));
  double values[kMaxBaseDataLines];
  for (int32_t k = 0; k < shownLines; ++k) {
    if (k) Blanks(fd, in + 1);
    if (matrix) kfio_Fprintf(fd, KTXT_T("{"));
    // The pitch is the byte distance between printed lines, so between columns for a matrix.
    // Widening before the product keeps large offsets from overflowing 32 bits.
    const unsigned char *line = b->data + static_cast<int64_t>(b->pitch) * k;
    Kerr_ErrorReport *err = nullptr;
    // A line that can't be converted in full is printed as zeros, and its error report is dropped,
    // so one bad line doesn't stop the printout.
    if (kgda_ConvertPixels(values, KGDA_TYPE_F64, line, b->datatype, shownValues, &err) != shownValues)
      for (int32_t j = 0; j < shownValues; ++j) values[j] = 0;
    kerr_DeleteErrorReportEx(&err);
    (void)bytes;
    for (int32_t j = 0; j < shownValues; ++j) {
      if (j) kfio_Fprintf(fd, KTXT_T(", "));
      kfio_Fprintf(fd, KTXT_T("%-25.16le"), values[j]);
    }
    if (perLine > shownValues) kfio_Fprintf(fd, KTXT_T(", ... "));
    if (matrix) kfio_Fprintf(fd, KTXT_T("}"));
    if (k != lines - 1) kfio_Fprintf(fd, KTXT_T(",\n"));
  }
  if (lines > shownLines) {
    for (int i = 0; i < 3; ++i) {
      Blanks(fd, in + 4);
      kfio_Fprintf(fd, KTXT_T(".\n"));
    }
    Blanks(fd, in);
  }
  kfio_Fprintf(fd, KTXT_T("}\n"));
}

// Declared ahead because the printing is mutually recursive: PrintDesign calls PrintItem, which
// comes back here for nested structs, directly or through PrintEmbedded.
bool PrintDesign(_kfio_FdRec *fd, int32_t indent, const KMIF_DESIGN *design, const C *label, long index,
                 const unsigned char **cursor, Kerr_ErrorReport **err);

// The embedded object of a Kmif_MIFObject record.
bool PrintEmbedded(_kfio_FdRec *fd, int32_t indent, const Kmif_MIFObject *record, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_FprintfDesign");
  if (!record || !record->MIFObject.count || !record->MIFObject.pointer) {
    Blanks(fd, indent);
    kfio_Fprintf(fd, KTXT_T("<NULL>\n"));
    return true;
  }
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  ReportKeeper sub;
  if (kmif_MIFableObjectConvertFromMIFObject(&object, &design, record, sub.slot()) < 0)
    return Fail(err, fn, 5565, sub.release(), KTXT_T("kmif_MIFableObjectConvertFromMIF failed"));
  // A separate cursor, because PrintDesign moves it past the object, while kmif_ObjectFree below
  // still needs the original address.
  const unsigned char *cursor = static_cast<const unsigned char *>(object);
  const bool printed = PrintDesign(fd, indent, design, design->name, -1, &cursor, sub.slot());
  Kerr_ErrorReport *cause = printed ? nullptr : sub.release();
  ReportKeeper freeErr;
  // The object goes before its design, since the design is needed to free it. A failure here is
  // only printed; the function's result depends on the printing alone.
  kmif_ObjectFree(&object, design, freeErr.slot());
  if (freeErr.get()) {
    Kerr_ErrorReport *freed = freeErr.release();
    PrintAndFree(kerr_CreateErrorReport(fn, 5578, 0, freed, KTXT_T("kmif_ObjectFree fail")), freed);
  }
  kmif_DesignDestroy(design);
  if (!printed) return Fail(err, fn, 5570, cause, KTXT_T("kmif_FprintfDesign failed"));
  return true;
}

// Prints one member of a design. With a null object only the declaration is written; with an
// object its values follow.
bool PrintItem(_kfio_FdRec *fd, int32_t indent, const KMIF_DESIGN *design, const KMIF_ITEM *item,
               const unsigned char *object, Kerr_ErrorReport **err) {
  const int32_t code = item->type;
  const unsigned char *slot = object ? object + item->hostOffset : nullptr;
  if (code == KMIF_NESTED || code == KMIF_NESTED_BY_NAME || code == KMIF_BASEDATA) {
    // Without an object, nested items leave no line at all.
    if (!object || !item->design) return true;
    const Values v = ValuesOf(slot, item);
    const uint64_t stride = static_cast<uint64_t>(item->hostBytesPerElement);
    // A bare pointer is printed as a single struct without an index. A null address reaches
    // PrintDesign as a cursor to null and comes out as <NULL>.
    if (item->pointer && !item->countedPointer) {
      const unsigned char *cursor = v.data;
      return PrintDesign(fd, indent + 4, item->design, item->name, -1, &cursor, err);
    }
    if (v.count <= 1) {
      const unsigned char *cursor = v.count ? v.data : nullptr;
      return PrintDesign(fd, indent + 4, item->design, item->name, -1, &cursor, err);
    }
    const uint64_t shown = v.count < kMaxValues ? v.count : kMaxValues;
    for (uint64_t i = 0; i < shown; ++i) {
      // Each element gets its own cursor, placed by the item's stride, so the amount PrintDesign
      // advances it has no effect on the next one. Indexes appear only here, with two or more
      // elements.
      const unsigned char *cursor = v.data + i * stride;
      if (!PrintDesign(fd, indent + 4, item->design, item->name, static_cast<long>(i), &cursor, err)) return false;
    }
    if (v.count > kMaxValues)
      for (int i = 0; i < 3; ++i) {
        Blanks(fd, indent + 8);
        kfio_Fprintf(fd, KTXT_T(".\n"));
      }
    return true;
  }
  Blanks(fd, indent + 4);
  kfio_Fprintf(fd, KTXT_T("%s %s%s"), TypeWord(code), item->pointer ? KTXT_T("*") : KTXT_T(""),
               item->name ? item->name : KTXT_T(""));
  // The real count of a counted pointer is known only from the object. Without one, the design's
  // count is used, and a count below 2 gets no brackets.
  if (item->countedPointer && object) kfio_Fprintf(fd, KTXT_T("[%ld]"), static_cast<long>(ValuesOf(slot, item).count));
  else if (item->count >= 2) kfio_Fprintf(fd, KTXT_T("[%ld]"), static_cast<long>(item->count));
  // These bytes are an encoded object, so they are decoded and printed as a struct instead of as
  // characters. The test is on the owning design's name, and the whole record is passed on, not
  // just this slot.
  if (code == KMIF_UCHAR && NameIs(design->name, "Kmif_MIFObject")) {
    kfio_Fprintf(fd, KTXT_T(" = \n"));
    return PrintEmbedded(fd, indent + 8, object ? reinterpret_cast<const Kmif_MIFObject *>(object) : nullptr, err);
  }
  if (object) {
    PrintValues(fd, item, ValuesOf(slot, item));
  } else if (code == KMIF_ENUM) {
    // With no value to show, the enum lists its possible names, as in = {A,B}.
    kfio_Fprintf(fd, KTXT_T(" = {"));
    for (int16_t i = 0; i < item->numEnumNames; ++i)
      kfio_Fprintf(fd, KTXT_T("%s%s"), i ? KTXT_T(",") : KTXT_T(""), item->enumNames[i]);
    kfio_Fprintf(fd, KTXT_T("}"));
  }
  kfio_Fprintf(fd, KTXT_T("\n"));
  return true;
}

// The cursor has three states. A null cursor prints the layout only, a cursor to null prints
// <NULL> as the body, and a cursor to an object prints its values and is then moved on.
bool PrintDesign(_kfio_FdRec *fd, int32_t indent, const KMIF_DESIGN *design, const C *label, long index,
                 const unsigned char **cursor, Kerr_ErrorReport **err) {
  const unsigned char *object = cursor ? *cursor : nullptr;
  Blanks(fd, indent);
  kfio_Fprintf(fd, KTXT_T("struct %s {\n"), design->name ? design->name : KTXT_T(""));
  const bool isMIFObject = NameIs(design->name, "Kmif_MIFObject");
  if (cursor && (!object || (isMIFObject && reinterpret_cast<const Kmif_MIFObject *>(object)->MIFObject.count == 0))) {
    Blanks(fd, indent + 4);
    kfio_Fprintf(fd, KTXT_T("<NULL>\n"));
  } else {
    for (const KMIF_ITEM *item = design->items; item; item = item->next)
      if (!PrintItem(fd, indent, design, item, object, err)) return false;
    // Moves the caller to the byte after this object, and only once every item has printed. The
    // local object pointer stays put for the name checks below.
    if (object) *cursor = object + design->hostSize;
  }
  if (object && NameIs(design->name, "Kgda_BaseData"))
    PrintBaseDataValues(fd, indent, reinterpret_cast<const Kgda_BaseData *>(object));
  Blanks(fd, indent);
  kfio_Fprintf(fd, KTXT_T("} "));
  if (label) kfio_Fprintf(fd, KTXT_T("%s"), label);
  // The identifier takes 16 bytes: one 4-byte number, two 2-byte numbers and 8 single bytes. The
  // size test covers all these reads. The output has groups of 8, 4, 4, 4 and 12 hex digits.
  if (object && NameIs(design->name, "Kmif_CLSID") && design->hostSize >= 16) {
    kfio_Fprintf(fd, KTXT_T(" (%0.8lX-%0.4X-%0.4X-%0.2X%0.2X-"), static_cast<unsigned long>(Load<uint32_t>(object)),
                 static_cast<unsigned>(Load<uint16_t>(object + 4)), static_cast<unsigned>(Load<uint16_t>(object + 6)),
                 static_cast<unsigned>(object[8]), static_cast<unsigned>(object[9]));
    for (int i = 10; i < 16; ++i) kfio_Fprintf(fd, KTXT_T("%0.2X"), static_cast<unsigned>(object[i]));
    kfio_Fprintf(fd, KTXT_T(")"));
  }
  // A negative index marks a struct that isn't an array element.
  if (index >= 0) kfio_Fprintf(fd, KTXT_T("[%ld]"), index);
  kfio_Fprintf(fd, KTXT_T("\n"));
  return true;
}

}  // namespace

extern "C" {

// Returns 0 or -1. A null objectAddress prints just the layout. Otherwise the address behind it is
// advanced by the design's hostSize after printing, so repeated calls can walk through records
// stored back to back.
BASALT_API int32_t kmif_FprintfDesign(_kfio_FdRec *handle, int32_t indent, const KMIF_DESIGN *design,
                                      const Ktxt_TChar *label, int32_t index, const void **objectAddress,
                                      Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!handle || !design) return Fail(err, KTXT_T("kmif_FprintfDesign"), 5500, nullptr, KTXT_T("Args")), -1;
  auto **cursor = reinterpret_cast<const unsigned char **>(objectAddress);
  return PrintDesign(handle, indent, design, label, index, cursor, err) ? 0 : -1;
}

BASALT_API int32_t kmif_FprintfDictionary(_kfio_FdRec *handle, const KMIF_DICTIONARY *dictionary,
                                          Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!handle || !dictionary) return Fail(err, KTXT_T("kmif_FprintfDictionary"), 5600, nullptr, KTXT_T("Args")), -1;
  // Prints the layout of each named design in list order; the null cursor means no values. The
  // first failure ends the walk, and what was already written stays in the output.
  for (const KMIF_DESIGN *design = dictionary->first; design; design = design->next) {
    if (!design->name) continue;
    ReportKeeper sub;
    if (!PrintDesign(handle, 0, design, KTXT_T(""), -1, nullptr, sub.slot()))
      return Fail(err, KTXT_T("kmif_FprintfDictionary"), 5601, sub.release(), KTXT_T("kmif_FprintfDesign failed")), -1;
  }
  return 0;
}

}  // extern "C"
