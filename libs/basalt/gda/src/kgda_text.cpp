// The text form of arrays and elements, and the value-preserving conversion
// of one element.
#include "KgdaBaseData.h"

#include "kconv.h"
#include "kgda_internal.h"
#include "kgda_pixel_traits.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <sstream>
#include <vector>

namespace {

// Throws E with the message and the caller's line. The __builtin_unreachable after Throw backs the
// noreturn promise: were Throw ever to come back, the behaviour would be undefined.
template <class E>
[[noreturn]] void Fail(long line, const char *message) {
  OstraLog::CPPException<E>("kgda", "kgda::BaseDataElementToString").Throw(line, message);
  __builtin_unreachable();
}

// Copies the bytes instead of dereferencing a cast pointer, so p needs no alignment; T must be
// trivially copyable.
template <class T>
T Load(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Makes one char16_t of each char, which is right only for ASCII such as the number texts and
// headings built here.
std::u16string Widen(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The element (row, column) in the record's storage order; a scalar's one
// element whatever the position.
const unsigned char *ElementAt(const Kgda_BaseData *b, uint32_t row, uint32_t column) {
  // Comes before the bounds check, so a scalar accepts positions that an array would refuse.
  if (b->objecttype == KGDA_SCALAR_OBJECT) return b->data;
  if (row >= static_cast<uint32_t>(b->numrows) || column >= static_cast<uint32_t>(b->numcolumns))
    Fail<std::out_of_range>(__LINE__, "Element position outside the array");
  // Widened before the products below, so offsets are not cut to 32 bits where ptrdiff_t has 64.
  const std::ptrdiff_t r = row, c = column;
  // A matrix keeps its columns pitch bytes apart, the other array types their rows. With 4-byte
  // elements and a pitch of 16, element (2, 1) lies at 2 * 4 + 1 * 16 = 24 in a matrix and at 2 *
  // 16 + 1 * 4 = 36 otherwise.
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->data + r * b->numbytes + c * b->pitch
                                             : b->data + r * b->pitch + c * b->numbytes;
}

std::u16string ElementText(const Kgda_BaseData *b, const unsigned char *p) {
  if (b->datatype == KGDA_TYPE_STRING) {
    const Ktxt_TChar *text = Load<const Ktxt_TChar *>(p);
    return basalt_impl::Convert<char16_t, Ktxt_TChar>(text);
  }
  std::ostringstream os;
  // Keeps the decimal point and leaves out digit grouping whatever the global locale is.
  os.imbue(std::locale::classic());
  switch (b->datatype) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    // Without the cast the stream would print the byte as a character.
    case KGDA_TYPE_U8: os << static_cast<unsigned>(*p); break;
    case KGDA_TYPE_S8: os << static_cast<long>(Load<int8_t>(p)); break;
    case KGDA_TYPE_U16: os << Load<uint16_t>(p); break;
    case KGDA_TYPE_S16: os << Load<int16_t>(p); break;
    case KGDA_TYPE_U32: os << static_cast<unsigned long>(Load<uint32_t>(p)); break;
    case KGDA_TYPE_S32: os << static_cast<long>(Load<int32_t>(p)); break;
    // The stream's default of six significant digits applies, so the text can lose digits: 1234567
    // gives 1.23457e+06.
    case KGDA_TYPE_F32: os << Load<float>(p); break;
    case KGDA_TYPE_F64: os << Load<double>(p); break;
    case KGDA_TYPE_C64: {
      const auto v = Load<kgda::C64>(p);
      os << v.re << ' ' << v.im << 'i';
      break;
    }
    case KGDA_TYPE_C128: {
      const auto v = Load<kgda::C128>(p);
      os << v.re << ' ' << v.im << 'i';
      break;
    }
    default: break;
  }
  return Widen(os.str());
}

bool Printable(const Kgda_BaseData *b) {
  return b && b->data && kgda_internal::IsPixelType(b->datatype) && kgda_internal::IsObjectType(b->objecttype);
}

}  // namespace

namespace kgda {
BASALT_NS_BEGIN

std::u16string BaseDataElementToString(const Kgda_BaseData *record, uint32_t row, uint32_t column) {
  if (!Printable(record)) Fail<std::invalid_argument>(__LINE__, "No array or an invalid pixel type");
  return ElementText(record, ElementAt(record, row, column));
}

std::u16string BaseDataToString(const Kgda_BaseData *record) {
  if (!Printable(record)) return u"invalid";
  std::ostringstream head;
  head.imbue(std::locale::classic());
  if (record->objecttype == KGDA_TABLE_OBJECT) head << "Size: " << record->numrows << " rows\n";
  else if (record->objecttype != KGDA_SCALAR_OBJECT)
    head << "Size: " << record->numcolumns << " X " << record->numrows << " (cols X rows)\n";
  std::u16string text = Widen(head.str());
  text += u"DataType: ";
  text += basalt_impl::Convert<char16_t, Ktxt_TChar>(kgda_PixelNameFromType(record->datatype));
  text += u'\n';

  const uint32_t rows = static_cast<uint32_t>(record->numrows), columns = static_cast<uint32_t>(record->numcolumns);
  if (columns == 1) {
    for (uint32_t r = 0; r < rows; ++r) (text += BaseDataElementToString(record, r, 0)) += u'\n';
    return text;
  }
  std::vector<std::u16string> cells;
  cells.reserve(static_cast<std::size_t>(rows) * columns);
  // The widest cell must be known before the first one is padded, hence one pass to collect the
  // texts and one to write them.
  std::size_t width = 0;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c) {
      cells.push_back(BaseDataElementToString(record, r, c));
      width = std::max(width, cells.back().size());
    }
  std::size_t i = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c, ++i) {
      if (c) text += u", ";
      // Pads on the left: at width 3 the text 7 gets two spaces, so the columns line up at their
      // right ends.
      text.append(width - cells[i].size(), u' ');
      text += cells[i];
    }
    text += u'\n';
  }
  return text;
}

// Converts the element to datatype and back to its own type, and hands out the converted array
// only if the round trip restores the value. A source of 2.5 cannot come back from an integer
// datatype, so result becomes null.
void BaseDataValuePreservingTypeConversion(const KgdaBaseData &source, Kgda_PixelType datatype, KgdaBaseData &result) {
  const Kgda_BaseData *from = source;
  if (!from || from->numelements != 1 || !from->data)
    OstraLog::CPPException<std::runtime_error>("kgda", "Unspecified function")
        .Throw(1416, "This only works for single elements right now");

  KerrException frame("kgda", "kgda::BaseDataValuePreservingTypeConversion");
  KgdaBaseData converted(kgda_BaseDataCreate(1, 1, datatype, KGDA_RASTER_OBJECT, nullptr, frame));
  frame.Check(1421);
  kgda_BaseDataCopy(const_cast<Kgda_BaseData *>(from), converted, frame);
  frame.Check(1424);
  KgdaBaseData back(kgda_BaseDataCreate(1, 1, from->datatype, KGDA_RASTER_OBJECT, nullptr, frame));
  frame.Check(1430);
  kgda_BaseDataCopy(converted, back, frame);
  frame.Check(1430);

  bool same;
  if (from->datatype == KGDA_TYPE_STRING) {
    // A text element is a pointer to its own copy: compare the texts.
    const Ktxt_TChar *a = Load<const Ktxt_TChar *>(from->data), *b = Load<const Ktxt_TChar *>(back->data);
    // The lengths are compared first so that memcmp stays inside both texts; the last test tells a
    // null text from an empty one.
    same = basalt_impl::Length(a) == basalt_impl::Length(b) &&
           (!a || std::memcmp(a, b, basalt_impl::Length(a) * sizeof(Ktxt_TChar)) == 0) &&
           (a == nullptr) == (b == nullptr);
  } else {
    // Bytes are compared, not numbers: 0.0 and -0.0 count as different, a NaN with unchanged bits
    // as the same.
    same = std::memcmp(from->data, back->data, static_cast<std::size_t>(from->numbytes)) == 0;
  }
  if (same) result = converted.Release();
  else result = nullptr;
}

BASALT_NS_END
}  // namespace kgda
