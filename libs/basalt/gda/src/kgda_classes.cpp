// The owning classes of base data, windows and stacks. Line numbers given to
// Check, Throw and Log tag the reports of each site.
#include "KgdaBaseData.h"

#include "kconv.h"
#include "kgda_convert.h"
#include "kgda_internal.h"
#include "kgda_pixel_traits.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// Runs free inside a frame named function and logs whatever it throws under
// line; never throws itself.
template <class F>
void FreeInFrame(const char *function, long line, F &&free) noexcept {
  // The inner handler needs the frame still alive to log against, so the frame is built outside
  // the inner try but inside the outer one. The function is noexcept and runs from destructors,
  // where an escaping exception would end the process.
  try {
    KerrException frame("kgda", function);
    try {
      free();
    } catch (...) {
      KerrBoundaryCatch(frame, line);
    }
  } catch (...) {
    // Only the frame itself can get here (no memory for its names).
  }
}

// Callers use this as a guard and go on to dereference the pointer they have just tested, so
// control must not come back from here.
[[noreturn]] void ThrowOutOfRange(const char *function, long line, const char *message) {
  OstraLog::CPPException<std::out_of_range>("kgda", function).Throw(line, message);
  __builtin_unreachable();
}

// A layer of a held stack, or NULL.
Kgda_BaseData *LayerOf(const _Kgda_BaseDataStack *stack, uint32_t layer) {
  // Two cases give NULL: a layer number at or past numlayers, and an entry of the layer table that
  // is itself NULL. Callers therefore test only the result.
  if (!stack || !stack->layers || layer >= static_cast<uint32_t>(stack->numlayers)) return nullptr;
  return stack->layers[layer];
}

// a steps by element and c by line, so with numbytes 4 and pitch 40 the position a = 3, c = 2 lies
// 3 * 4 + 2 * 40 = 92 bytes into the data. The factors are widened before multiplying, so a large
// array does not overflow 32 bits. Positions are not checked against the shape; that is left to
// the caller.
unsigned char *Address(const Kgda_BaseData *b, uint32_t a, uint32_t c) {
  if (!b || !b->data) return nullptr;
  return b->data + static_cast<std::ptrdiff_t>(a) * b->numbytes + static_cast<std::ptrdiff_t>(c) * b->pitch;
}

}  // namespace

BASALT_NS_BEGIN

void kgda_StackHolderFree(_Kgda_BaseDataStack *stack) noexcept {
  if (!stack) return;
  FreeInFrame("LegacyHelperTemplate < Kgda_BaseDataStack >::Free", __LINE__,
              [&] { kgda_BaseDataStackDelete(stack, nullptr); });
}

// ---- KgdaBaseData ----

KgdaBaseData::KgdaBaseData(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype, Kgda_ObjectType objecttype,
                           unsigned char *data) {
  KerrException frame("kgda", "KgdaBaseData::KgdaBaseData");
  // The frame doubles as the error slot of the C call, and the Check after it turns a report left
  // there into an exception, so a failed creation does not yield a constructed object.
  m_record = kgda_BaseDataCreate(numrows, numcolumns, datatype, objecttype, data, frame);
  frame.Check(7563);
}

KgdaBaseData::~KgdaBaseData() { FreeHeld("KgdaBaseData::~KgdaBaseData", 7572); }

void KgdaBaseData::FreeHeld(const char *function, long line) noexcept {
  // The record is detached before it is deleted, so the object no longer refers to it while the
  // delete runs or if the delete fails.
  Kgda_BaseData *record = Release();
  if (record) FreeInFrame(function, line, [&] { kgda_BaseDataDelete(record, nullptr); });
}

KgdaBaseData &KgdaBaseData::operator=(KgdaBaseData &&other) noexcept {
  // std::addressof is required: the class overloads operator&, which would free the record of
  // other just to compare addresses. The released pointer then goes through the raw-pointer
  // assignment, which frees the old record.
  if (this != std::addressof(other)) *this = other.Release();
  return *this;
}

KgdaBaseData &KgdaBaseData::operator=(Kgda_BaseData *record) noexcept {
  // Takes ownership of record. Assigning the pointer already held must do nothing, otherwise the
  // record would be freed and then kept as a dangling pointer.
  if (record != m_record) {
    FreeHeld("KgdaBaseData::operator=", __LINE__);
    m_record = record;
  }
  return *this;
}

KgdaBaseData::operator Kgda_BaseData **() {
  // The returned slot is meant to be overwritten by a C function, so the held record is freed
  // first or it would leak. Even a caller that only wants to read through the slot loses the
  // record.
  FreeHeld("KgdaBaseData::operator _Kgda_BaseData **", __LINE__);
  return &m_record;
}

Kgda_BaseData **KgdaBaseData::operator&() {
  // Has the same effect as the conversion above: taking the address with & empties the object. Use
  // std::addressof for the address of the object itself.
  FreeHeld("KgdaBaseData::operator &", __LINE__);
  return &m_record;
}

unsigned char *KgdaBaseData::Element(uint32_t a, uint32_t b) const { return Address(m_record, a, b); }

std::u16string KgdaBaseData::ToString() const { return kgda::BaseDataToString(m_record); }

std::u16string KgdaBaseData::ToString(uint32_t row, uint32_t column) const {
  return kgda::BaseDataElementToString(m_record, row, column);
}

KgdaMatrix::~KgdaMatrix() = default;

// ---- KgdaWindow ----

KgdaWindow::KgdaWindow(int32_t first, int32_t second, int32_t third, int32_t fourth) {
  KerrException frame("kgda", "KgdaWindow::KgdaWindow");
  m_window = kgda_WindowCreate(first, second, third, fourth, frame);
  frame.Check(1662);
  // The C function has no report for a failed allocation.
  if (!m_window) frame.Throw(1662, "kgda_WindowCreate failed");
}

KgdaWindow::~KgdaWindow() { FreeHeld("KgdaWindow::~KgdaWindow", 1671); }

void KgdaWindow::FreeHeld(const char *function, long line) noexcept {
  _Kgda_Window *window = Release();
  if (window) FreeInFrame(function, line, [&] { kgda_WindowDelete(window, nullptr); });
}

KgdaWindow &KgdaWindow::operator=(KgdaWindow &&other) noexcept {
  // As for the base data, plain & on other would free its window, hence std::addressof.
  if (this != std::addressof(other)) *this = other.Release();
  return *this;
}

KgdaWindow &KgdaWindow::operator=(_Kgda_Window *window) noexcept {
  // Reassigning the held window is a no-op, which keeps it from being freed while still in use.
  if (window != m_window) {
    FreeHeld("KgdaWindow::operator=", __LINE__);
    m_window = window;
  }
  return *this;
}

KgdaWindow::operator _Kgda_Window **() {
  // Frees the held window before exposing the slot, since whatever is written there replaces the
  // pointer unseen.
  FreeHeld("KgdaWindow::operator _Kgda_Window **", __LINE__);
  return &m_window;
}

_Kgda_Window **KgdaWindow::operator&() {
  FreeHeld("KgdaWindow::operator &", __LINE__);
  return &m_window;
}

// ---- KgdaBaseDataStack ----

KgdaBaseDataStack::KgdaBaseDataStack(int32_t numlayers, int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
                                     Kgda_ObjectType objecttype, unsigned char *block) {
  KerrException frame("kgda", "KgdaBaseDataStack::KgdaBaseDataStack");
  data = kgda_BaseDataStackCreateContiguous(numlayers, numrows, numcolumns, datatype, objecttype, block, frame);
  frame.Check(1762);
}

KgdaBaseDataStack::~KgdaBaseDataStack() = default;

int32_t KgdaBaseDataStack::GetNumLayers() { return data ? data->numlayers : 0; }

int32_t KgdaBaseDataStack::GetNumRows() const {
  // Layer 0 stands for the whole stack in the shape and type getters; a missing stack or layer
  // reads as 0.
  const Kgda_BaseData *layer = LayerOf(data, 0);
  return layer ? layer->numrows : 0;
}

int32_t KgdaBaseDataStack::GetNumColumns() const {
  const Kgda_BaseData *layer = LayerOf(data, 0);
  return layer ? layer->numcolumns : 0;
}

Kgda_PixelType KgdaBaseDataStack::DataType() const {
  const Kgda_BaseData *layer = LayerOf(data, 0);
  // There is no type to report without a layer. The value -1 fails IsPixelType, which compares as
  // unsigned and so sees it as too large.
  return layer ? layer->datatype : static_cast<Kgda_PixelType>(-1);
}

Kgda_ObjectType KgdaBaseDataStack::ObjectType() const {
  const Kgda_BaseData *layer = LayerOf(data, 0);
  return layer ? layer->objecttype : static_cast<Kgda_ObjectType>(-1);
}

unsigned char *KgdaBaseDataStack::Data() {
  const Kgda_BaseData *layer = LayerOf(data, 0);
  return layer ? layer->data : nullptr;
}

unsigned char *KgdaBaseDataStack::Element(uint32_t layer, uint32_t a, uint32_t b) const {
  return Address(LayerOf(data, layer), a, b);
}

std::u16string KgdaBaseDataStack::ToString(uint32_t layer, uint32_t row, uint32_t column) const {
  const Kgda_BaseData *record = LayerOf(data, layer);
  // A missing layer throws here, whereas Element answers it with NULL.
  if (!record) ThrowOutOfRange("KgdaBaseDataStack::ToString", __LINE__, "No such layer");
  return kgda::BaseDataElementToString(record, row, column);
}

std::u16string KgdaBaseDataStack::ToString() const {
  if (!data || data->numlayers < 1 || !data->layers) return u"invalid";
  std::u16string text;
  // The layer texts are joined with nothing added between them.
  for (int32_t i = 0; i < data->numlayers; ++i) text += kgda::BaseDataToString(data->layers[i]);
  return text;
}

namespace {

// Stores the low bits of an integer conversion of text: U is the type the
// text converts to (unsigned int or int), E the element's storage.
template <class U, class E>
void StoreInteger(unsigned char *element, const std::string &text) {
  // Text that is not wholly a number makes lexical_cast throw bad_lexical_cast before the element
  // is touched. A number that parses but exceeds the storage wraps: "300" stored as uint8_t leaves
  // 300 - 256 = 44.
  const U value = boost::lexical_cast<U>(text);
  const E stored = static_cast<E>(value);
  // memcpy avoids any demand on the alignment of the element address.
  std::memcpy(element, &stored, sizeof stored);
}

template <class F>
void StoreReal(unsigned char *element, const std::string &text) {
  const F value = boost::lexical_cast<F>(text);
  std::memcpy(element, &value, sizeof value);
}

}  // namespace

// Failure shows in two ways: a bad position or malformed number throws, while an unsupported type
// or unreadable complex text returns false. The positions follow storage order: in a matrix a is
// the row and b the column, in other objects a is the column and b the row.
bool KgdaBaseDataStack::FromString(uint32_t layer, uint32_t a, uint32_t b, std::u16string text) {
  const Kgda_BaseData *record = LayerOf(data, layer);
  if (!record || !record->data) ThrowOutOfRange("KgdaBaseDataStack::FromString", __LINE__, "No such layer");
  // a counts elements along a line and b lines of the storage order.
  if (a >= static_cast<uint32_t>(kgda_internal::LineLength(record)) ||
      b >= static_cast<uint32_t>(kgda_internal::LineCount(record)))
    ThrowOutOfRange("KgdaBaseDataStack::FromString", __LINE__, "Element position outside the layer");
  unsigned char *element = Address(record, a, b);
  const std::string utf8 = basalt_engine::Utf16ToUtf8(text.data(), text.size());
  switch (record->datatype) {
    // Any nonzero number is stored as 1, so "7" sets the element to 1.
    case KGDA_TYPE_U1: *element = boost::lexical_cast<unsigned int>(utf8) != 0 ? 1 : 0; return true;
    // U2 and U4 elements are written as one whole byte, just like U8.
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: StoreInteger<unsigned int, uint8_t>(element, utf8); return true;
    case KGDA_TYPE_S8: StoreInteger<int, int8_t>(element, utf8); return true;
    case KGDA_TYPE_U16: StoreInteger<unsigned int, uint16_t>(element, utf8); return true;
    case KGDA_TYPE_S16: StoreInteger<int, int16_t>(element, utf8); return true;
    case KGDA_TYPE_U32: StoreInteger<unsigned int, uint32_t>(element, utf8); return true;
    case KGDA_TYPE_S32: StoreInteger<int, int32_t>(element, utf8); return true;
    case KGDA_TYPE_F32: StoreReal<float>(element, utf8); return true;
    case KGDA_TYPE_F64: StoreReal<double>(element, utf8); return true;
    case KGDA_TYPE_C64:
    case KGDA_TYPE_C128: {
      double re = 0, im = 0;
      // Both parts are required: "1.5 -2i" gives re 1.5 and im -2, but "3" fills only re and
      // returns false with the element unchanged. The trailing i does not affect the count, so
      // "1.5 -2" is accepted too.
      if (std::sscanf(utf8.c_str(), "%lf %lfi", &re, &im) != 2) return false;
      if (record->datatype == KGDA_TYPE_C64) {
        const kgda::C64 value{static_cast<float>(re), static_cast<float>(im)};
        std::memcpy(element, &value, sizeof value);
      } else {
        const kgda::C128 value{re, im};
        std::memcpy(element, &value, sizeof value);
      }
      return true;
    }
    default: return false;  // strings and invalid types
  }
}

boost::shared_ptr<KgdaBaseDataStack> KgdaBaseDataStack::ConvertTo(Kgda_PixelType datatype) const {
  KerrException frame("kgda", "KgdaBaseDataStack::ConvertTo");
  // Layer 0 sets the shape and object type of the result, and the loop below holds every other
  // layer to them.
  const Kgda_BaseData *first = LayerOf(data, 0);
  if (!first) frame.Throw(7707, "No stack to convert");
  const int32_t numlayers = data->numlayers;
  // String layers each own their texts, which a contiguous block cannot
  // free layer by layer; they get a stack of separate layers.
  _Kgda_BaseDataStack *made =
      datatype == KGDA_TYPE_STRING
          ? kgda_BaseDataStackCreate(numlayers, first->numrows, first->numcolumns, datatype, first->objecttype, frame)
          : kgda_BaseDataStackCreateContiguous(numlayers, first->numrows, first->numcolumns, datatype,
                                               first->objecttype, nullptr, frame);
  // The new stack gets its owner before the first check, so a throw here or in the loop releases
  // it together with any layers already converted. made stays usable as a plain alias while result
  // lives.
  auto result = boost::shared_ptr<KgdaBaseDataStack>(new KgdaBaseDataStack(made));
  frame.Check(7715);
  for (int32_t i = 0; i < numlayers; ++i) {
    const Kgda_BaseData *source = data->layers[i];
    Kgda_BaseData *destination = made->layers[i];
    // The destination was created with the shape of layer 0, so this match is what lets one line
    // count and line length serve both sides.
    if (!source || !source->data || source->numrows != first->numrows || source->numcolumns != first->numcolumns ||
        source->objecttype != first->objecttype)
      frame.Throw(7718, "Layer does not match layer 0");
    // Line by line through each side's pitch, so that window layers convert
    // their own elements.
    const int32_t lines = kgda_internal::LineCount(source), perLine = kgda_internal::LineLength(source);
    for (int32_t line = 0; line < lines; ++line) {
      kgda_ConvertPixels(kgda_internal::LineAt(destination, line), datatype, kgda_internal::LineAt(source, line),
                         source->datatype, perLine, frame);
      // Checking after each line stops at the first failure, and the partly filled result is
      // dropped instead of returned.
      frame.Check(7721);
    }
  }
  return result;
}

BASALT_NS_END
