// Owning classes of the data-array records and the text form of arrays.
//
// KgdaBaseData (and its matrix flavour KgdaMatrix), KgdaWindow and
// KgdaBaseDataStack each hold one record of kgda.h and free it when they end,
// when a new record is assigned and when the address of the held pointer is
// handed out for a C function to fill (operator& and the conversion to a
// pointer to the held pointer). The holders are move-only: a record has one
// owner, so two holders never free it twice.
//
// Failures of the C functions turn into exceptions: a member that creates a
// record runs the call inside a KerrException frame (file "kgda") and throws
// that frame, with the C report as cause, when the call reported. Destructors
// and the freeing operators never throw; what goes wrong while freeing is
// logged.
//
// Text form. Element texts are written in the classic locale with the
// stream's default settings (integers in decimal, reals as %g chooses with
// six significant digits, complex values as "re imi", strings as they are);
// all texts are UTF-16 in both builds.
//
// Positions. kgda::BaseDataElementToString and the ToString members take
// (row, column) for every object type. Element and FromString take (a, b)
// as an offset of a elements and b lines (data + a * numbytes + b * pitch):
// for a matrix that is row a, column b; for a raster or table column a, row
// b.
#ifndef BASALT_KGDABASEDATA_H
#define BASALT_KGDABASEDATA_H

#include "KerrException.h"
#include "LegacyHelperTemplate.h"
#include "kgda.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

BASALT_NS_BEGIN
// Frees a stack for its holder: kgda_BaseDataStackDelete inside a frame of
// "LegacyHelperTemplate < Kgda_BaseDataStack >::Free"; never throws, logs
// what goes wrong.
BASALT_API void kgda_StackHolderFree(_Kgda_BaseDataStack *stack) noexcept;
BASALT_NS_END

// The holder template's release of a stack.
template <>
struct LegacyHelperFree<_Kgda_BaseDataStack> {
  static void Free(_Kgda_BaseDataStack *p) noexcept { kgda_StackHolderFree(p); }
};

BASALT_NS_BEGIN

// Holds one Kgda_BaseData record (or none).
class BASALT_API KgdaBaseData {
 public:
  KgdaBaseData() noexcept = default;
  // Takes the record over.
  KgdaBaseData(Kgda_BaseData *record) noexcept : m_record(record) {}
  // A new record as kgda_BaseDataCreate makes it; throws the KerrException
  // of the failed creation (line 7563), holding nothing.
  KgdaBaseData(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype, Kgda_ObjectType objecttype,
               unsigned char *data = nullptr);
  KgdaBaseData(const KgdaBaseData &) = delete;
  KgdaBaseData &operator=(const KgdaBaseData &) = delete;
  KgdaBaseData(KgdaBaseData &&other) noexcept : m_record(other.Release()) {}
  KgdaBaseData &operator=(KgdaBaseData &&other) noexcept;

  // Frees the held record (contents, then the record); never throws.
  virtual ~KgdaBaseData();
  virtual operator Kgda_BaseData *() { return m_record; }
  virtual operator const Kgda_BaseData *() const { return m_record; }
  // Frees the held record and hands out the address of the (now NULL)
  // pointer, for a C function to store a new record into.
  virtual operator Kgda_BaseData **();
  virtual Kgda_BaseData *operator->() { return m_record; }
  virtual const Kgda_BaseData *operator->() const { return m_record; }
  // As the conversion to Kgda_BaseData **.
  virtual Kgda_BaseData **operator&();

  // Frees the held record and takes record over.
  KgdaBaseData &operator=(Kgda_BaseData *record) noexcept;
  explicit operator bool() const { return m_record != nullptr; }
  explicit operator bool() { return m_record != nullptr; }
  // Hands the record to the caller, who owns it from now on.
  Kgda_BaseData *Release() noexcept {
    Kgda_BaseData *p = m_record;
    m_record = nullptr;
    return p;
  }

  // data + a * numbytes + b * pitch of the held record (no range check;
  // NULL when nothing is held).
  unsigned char *Element(uint32_t a, uint32_t b) const;
  // kgda::BaseDataToString of the held record.
  std::u16string ToString() const;
  // kgda::BaseDataElementToString (held record, row, column).
  std::u16string ToString(uint32_t row, uint32_t column) const;

 protected:
  void FreeHeld(const char *function, long line) noexcept;

  Kgda_BaseData *m_record = nullptr;
};

// A KgdaBaseData whose records are matrices.
class BASALT_API KgdaMatrix : public KgdaBaseData {
 public:
  KgdaMatrix() noexcept = default;
  KgdaMatrix(Kgda_BaseData *record) noexcept : KgdaBaseData(record) {}
  // kgda_BaseDataCreate of a matrix object; throws as KgdaBaseData's.
  KgdaMatrix(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype, unsigned char *data = nullptr)
      : KgdaBaseData(numrows, numcolumns, datatype, KGDA_MATRIX_OBJECT, data) {}
  KgdaMatrix(KgdaMatrix &&other) noexcept = default;
  KgdaMatrix &operator=(KgdaMatrix &&other) noexcept = default;
  ~KgdaMatrix() override;
  KgdaMatrix &operator=(Kgda_BaseData *record) noexcept {
    KgdaBaseData::operator=(record);
    return *this;
  }
};

// Holds one Kgda_Window (or none).
class BASALT_API KgdaWindow {
 public:
  KgdaWindow() noexcept = default;
  KgdaWindow(_Kgda_Window *window) noexcept : m_window(window) {}
  // A new window of the four values; throws a KerrException (line 1662)
  // when it cannot be made.
  KgdaWindow(int32_t first, int32_t second, int32_t third, int32_t fourth);
  KgdaWindow(const KgdaWindow &) = delete;
  KgdaWindow &operator=(const KgdaWindow &) = delete;
  KgdaWindow(KgdaWindow &&other) noexcept : m_window(other.Release()) {}
  KgdaWindow &operator=(KgdaWindow &&other) noexcept;

  virtual ~KgdaWindow();
  virtual operator _Kgda_Window *() { return m_window; }
  // Frees the held window and hands out the address of the NULL pointer.
  virtual operator _Kgda_Window **();
  virtual _Kgda_Window *operator->() { return m_window; }
  virtual _Kgda_Window **operator&();

  KgdaWindow &operator=(_Kgda_Window *window) noexcept;
  explicit operator bool() const { return m_window != nullptr; }
  explicit operator bool() { return m_window != nullptr; }
  _Kgda_Window *Release() noexcept {
    _Kgda_Window *p = m_window;
    m_window = nullptr;
    return p;
  }

 private:
  void FreeHeld(const char *function, long line) noexcept;

  _Kgda_Window *m_window = nullptr;
};

// Holds one stack (or none) through the holder template.
class BASALT_API KgdaBaseDataStack : public LegacyHelperTemplate<_Kgda_BaseDataStack> {
  using Base = LegacyHelperTemplate<_Kgda_BaseDataStack>;

 public:
  KgdaBaseDataStack() noexcept = default;
  KgdaBaseDataStack(_Kgda_BaseDataStack *stack) noexcept : Base(stack) {}
  // kgda_BaseDataStackCreateContiguous; throws the KerrException of the
  // failed creation (line 1762).
  KgdaBaseDataStack(int32_t numlayers, int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
                    Kgda_ObjectType objecttype, unsigned char *data = nullptr);
  KgdaBaseDataStack(const KgdaBaseDataStack &) = delete;
  KgdaBaseDataStack &operator=(const KgdaBaseDataStack &) = delete;
  KgdaBaseDataStack(KgdaBaseDataStack &&other) noexcept : Base() { data = other.Release(); }
  KgdaBaseDataStack &operator=(KgdaBaseDataStack &&other) noexcept {
    if (this != &other) Base::operator=(other.Release());
    return *this;
  }
  ~KgdaBaseDataStack() override;

  KgdaBaseDataStack &operator=(_Kgda_BaseDataStack *stack) noexcept {
    Base::operator=(stack);
    return *this;
  }

  // The layer count; 0 when nothing is held.
  int32_t GetNumLayers();
  // Fields of layer 0 (0, -1 or NULL when there is no layer 0).
  int32_t GetNumRows() const;
  int32_t GetNumColumns() const;
  Kgda_PixelType DataType() const;
  Kgda_ObjectType ObjectType() const;
  unsigned char *Data();

  // data + a * numbytes + b * pitch of the layer (no range check on a and b;
  // NULL without such a layer).
  unsigned char *Element(uint32_t layer, uint32_t a, uint32_t b) const;
  // The text of element (row, column) of the layer; throws
  // std::out_of_range (as the Log library's exception) outside the stack.
  std::u16string ToString(uint32_t layer, uint32_t row, uint32_t column) const;
  // Every layer's kgda::BaseDataToString, joined; "invalid" without layers.
  std::u16string ToString() const;
  // Parses text into the element Element(layer, a, b) addresses:
  // integer types through boost::lexical_cast (to unsigned int for the
  // unsigned types, int for the signed ones), keeping the low bits the
  // element holds (u1: 1 for any nonzero number); reals through
  // lexical_cast to float or double; complex texts "re imi". A malformed
  // number throws boost::bad_lexical_cast; a malformed complex text and a
  // string layer give false, storing nothing. A position outside the layer
  // throws std::out_of_range (as the Log library's exception).
  bool FromString(uint32_t layer, uint32_t a, uint32_t b, std::u16string text);
  // A new contiguous stack of the layer count, layer 0's size and object
  // type and the given pixel type, each layer converted from the matching
  // layer through the pixel converters. Throws the KerrException of the
  // first failed layer (line 7721).
  boost::shared_ptr<KgdaBaseDataStack> ConvertTo(Kgda_PixelType datatype) const;
};

BASALT_NS_END

namespace kgda {
BASALT_NS_BEGIN

// The text of element (row, column) of record (a scalar: its one element).
// Throws std::out_of_range outside the array and std::invalid_argument for
// a NULL record or an invalid pixel type (as the Log library's exceptions).
// A NULL string element gives an empty text.
BASALT_API std::u16string BaseDataElementToString(const Kgda_BaseData *record, uint32_t row, uint32_t column);
// The text of a whole array: a size line (not for scalars), "DataType: "
// and the short type name, then one line per row, the elements right-aligned
// to the longest element text and separated by ", " when there is more than
// one column. "invalid" for a NULL record or an invalid pixel type.
BASALT_API std::u16string BaseDataToString(const Kgda_BaseData *record);
// Converts the one element of source to datatype and back: when the value
// comes back unchanged, result holds the converted 1 x 1 raster, else
// nothing (its old record is freed either way). A source of more (or fewer)
// than one element throws std::runtime_error (as the Log library's
// exception, line 1416); a failed copy (a source that is not a raster, a
// string and a number) throws the KerrException of the frame.
BASALT_API void BaseDataValuePreservingTypeConversion(const KgdaBaseData &source, Kgda_PixelType datatype,
                                                      KgdaBaseData &result);

BASALT_NS_END
}  // namespace kgda

#endif
