// ASCII stack files: the writer, the reader into an existing stack and the
// reader that sizes the stack from the file. Elements go through the file
// layer's formatted output and scanning (kfio_Fprintf, kfio_Fscanf) and its
// line and byte readers (kfio_Fgets, kfio_Fgetc).
#include "kgda_ascii.h"

#include "kconv.h"
#include "kfio.h"
#include "kgda_internal.h"
#include "kgda_pixel_traits.h"
#include "kstr.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using T = Ktxt_TChar;
using kgda_internal::Clear;
using kgda_internal::Fail;
using kgda_internal::IsObjectType;
using kgda_internal::IsPixelType;

constexpr const T *kWrite = KTXT_T("kgda_BaseDataStackWriteAscii");
constexpr const T *kWriteElement = KTXT_T("kgda_WriteElementToAscii");
constexpr const T *kRead = KTXT_T("kgda_BaseDataStackReadAscii");
constexpr const T *kReadFile = KTXT_T("kgda_BaseDataStackReadAsciiFile");
constexpr const T *kReadElement = KTXT_T("kgda_ReadElementFromAscii");
constexpr const T *kCreate = KTXT_T("kgda_CreateBaseDataStackFromAscii");
constexpr const T *kCount = KTXT_T("kgda_CountElements");

constexpr const T *kOpenError = KTXT_T("Error opening file");
constexpr const T *kWriteError = KTXT_T("Write error");
constexpr const T *kReadError = KTXT_T("Error reading ASCII file");
constexpr const T *kInvalidStack = KTXT_T("Invalid stack");
constexpr const T *kShapeError = KTXT_T("Layer shape not supported in ASCII stack files");

// The longest string element: a line is read in pieces of this many bytes.
constexpr int kLineBuffer = 2048;

// Closes a handle when the function ends; a report of the close is dropped
// unless Finish asks for it.
class File {
 public:
  explicit File(_kfio_FdRec *fd) : m_fd(fd) {}
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  ~File() {
    if (m_fd) kfio_Close(m_fd, nullptr);
  }
  _kfio_FdRec *get() const { return m_fd; }
  // Closes now; the report of a failed close (flush included), or NULL.
  Kerr_ErrorReport *Finish() {
    Kerr_ErrorReport *report = nullptr;
    const int rc = kfio_Close(m_fd, &report);
    m_fd = nullptr;
    if (rc != 0 && !report) report = kerr_CreateErrorReport(KTXT_T("kfio_Close"), 1, 2, nullptr, nullptr);
    return report;
  }

 private:
  _kfio_FdRec *m_fd;
};

enum class StackCheck { Ok, Invalid, Unsupported };

// A layer stored row by row whose rows and columns both exceed one and
// differ has no place in the file's (matrix) order.
bool ShapeFits(int32_t numrows, int32_t numcolumns, Kgda_ObjectType objecttype) {
  return objecttype == KGDA_MATRIX_OBJECT || numcolumns <= 1 || numrows == numcolumns;
}

StackCheck CheckStack(const Kgda_BaseDataStack *stack) {
  if (!stack || stack->numlayers < 1 || !stack->layers || !stack->layers[0]) return StackCheck::Invalid;
  const Kgda_BaseData *first = stack->layers[0];
  for (int32_t i = 0; i < stack->numlayers; ++i) {
    const Kgda_BaseData *layer = stack->layers[i];
    if (!layer || !IsPixelType(layer->datatype) || !IsObjectType(layer->objecttype) || layer->numrows < 0 ||
        layer->numcolumns < 0 || layer->numrows != first->numrows || layer->numcolumns != first->numcolumns ||
        (!layer->data && layer->numrows > 0 && layer->numcolumns > 0))
      return StackCheck::Invalid;
    if (!ShapeFits(layer->numrows, layer->numcolumns, layer->objecttype)) return StackCheck::Unsupported;
  }
  return StackCheck::Ok;
}

// The element of file row r, column c: data + c * pitch + r * numbytes. A
// layer of one column stored row by row keeps its rows a pitch apart (a
// window's pitch is its source's), so its row r is data + r * pitch.
unsigned char *FileElement(const Kgda_BaseData *layer, int32_t r, int32_t c) {
  if (layer->objecttype != KGDA_MATRIX_OBJECT && layer->numcolumns == 1)
    return layer->data + static_cast<std::ptrdiff_t>(r) * layer->pitch;
  return layer->data + static_cast<std::ptrdiff_t>(c) * layer->pitch + static_cast<std::ptrdiff_t>(r) * layer->numbytes;
}

template <class V>
V Load(const unsigned char *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// ---- Writing ----

// The conversion for a real element: "%.16g", or "%.17g" for the doubles
// whose 16-digit text reads back as another double (0.1 + 0.2, the largest
// doubles, which would come back infinite): the file keeps every value. A
// float's 16 digits always read back as the same float.
const T *RealConversion(double v, bool single) {
  if (single || !std::isfinite(v)) return KTXT_T("%.16g");
  char text[64];
  const auto printed = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 16);
  double back = 0;
  const auto read = std::from_chars(text, printed.ptr, back);
  return read.ec == std::errc() && std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(v) ? KTXT_T("%.16g")
                                                                                               : KTXT_T("%.17g");
}

bool WriteReal(_kfio_FdRec *fd, double v, bool single) { return kfio_Fprintf(fd, RealConversion(v, single), v) > 0; }

bool WriteComplex(_kfio_FdRec *fd, double re, double im, bool single) {
  std::basic_string<T> format = KTXT_T("(");
  (((format += RealConversion(re, single)) += KTXT_T(", ")) += RealConversion(im, single)) += KTXT_T(")");
  return kfio_Fprintf(fd, format.c_str(), re, im) > 0;
}

// Writes one element; false when it could not be written (formatted output
// gives 0 bytes then, and every number has at least one).
bool WriteElement(_kfio_FdRec *fd, const Kgda_BaseData *layer, const unsigned char *p) {
  switch (layer->datatype) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: return kfio_Fprintf(fd, KTXT_T("%d"), static_cast<int>(*p)) > 0;
    case KGDA_TYPE_S8: return kfio_Fprintf(fd, KTXT_T("%d"), static_cast<int>(Load<int8_t>(p))) > 0;
    case KGDA_TYPE_U16: return kfio_Fprintf(fd, KTXT_T("%d"), static_cast<int>(Load<uint16_t>(p))) > 0;
    case KGDA_TYPE_S16: return kfio_Fprintf(fd, KTXT_T("%d"), static_cast<int>(Load<int16_t>(p))) > 0;
    // u32 values from 2^31 on come out negative, as the format has always
    // written them; the reader's %u takes them back.
    case KGDA_TYPE_U32:
    case KGDA_TYPE_S32: return kfio_Fprintf(fd, KTXT_T("%d"), Load<int32_t>(p)) > 0;
    case KGDA_TYPE_F32: return WriteReal(fd, static_cast<double>(Load<float>(p)), true);
    case KGDA_TYPE_F64: return WriteReal(fd, Load<double>(p), false);
    case KGDA_TYPE_C64: {
      const auto v = Load<kgda::C64>(p);
      return WriteComplex(fd, static_cast<double>(v.re), static_cast<double>(v.im), true);
    }
    case KGDA_TYPE_C128: {
      const auto v = Load<kgda::C128>(p);
      return WriteComplex(fd, v.re, v.im, false);
    }
    case KGDA_TYPE_STRING: {
      const T *text = Load<const T *>(p);
      if (!text || !*text) return true;  // nothing to write
      return kfio_Fprintf(fd, KTXT_T("%s"), text) > 0;
    }
    default: return false;
  }
}

// ---- Reading ----

// One element as read, in the layer's storage form (a string element is a
// new heap text owned by whoever receives it).
struct Value {
  unsigned char bytes[16];
};

template <class V>
void Put(Value *out, V v) {
  std::memcpy(out->bytes, &v, sizeof v);
}

// The rest of the current line (at most kLineBuffer - 1 bytes) as a new heap
// text of the build's type; the file's bytes are UTF-8.
bool ReadStringElement(_kfio_FdRec *fd, Value *out, Kerr_ErrorReport **err) {
  T buffer[kLineBuffer];
  Kerr_ErrorReport *cause = nullptr;
  if (!kfio_Fgets(buffer, kLineBuffer, fd, &cause)) {
    if (cause) Fail(err, kReadElement, 1, cause, KTXT_T("kfio_Fgets failed"));
    else Fail(err, kReadElement, 2, nullptr, kReadError);
    return false;
  }
  // kfio_Fgets stores each byte as one character; gather the bytes up to the
  // line feed and decode them.
  std::string bytes;
  for (const T *c = buffer; *c && *c != '\n'; ++c) bytes.push_back(static_cast<char>(*c));
  const std::basic_string<T> text = basalt_impl::FromOs(bytes);
  T *copy = kstr_StringCopy(nullptr, text.c_str());
  if (!copy) {
    Fail(err, kReadElement, 4, nullptr, KTXT_T("No memory"));
    return false;
  }
  Put(out, copy);
  return true;
}

// Reads one element of the pixel type (kgda_ReadElementFromAscii).
bool ReadElement(_kfio_FdRec *fd, Kgda_PixelType type, Value *out, Kerr_ErrorReport **err) {
  using kgda::Rounding;
  bool ok = false;
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: {
      unsigned short v = 0;
      if ((ok = kfio_Fscanf(fd, "%hu", &v) == 1)) {
        // Larger numbers are limited to the type's range; u1 is 1 for any
        // nonzero number.
        uint8_t stored = type == KGDA_TYPE_U1   ? uint8_t(v != 0)
                         : type == KGDA_TYPE_U2 ? kgda::ConvertTo<KGDA_TYPE_U2, Rounding::Truncate>(v)
                         : type == KGDA_TYPE_U4 ? kgda::ConvertTo<KGDA_TYPE_U4, Rounding::Truncate>(v)
                                                : kgda::ConvertTo<KGDA_TYPE_U8, Rounding::Truncate>(v);
        Put(out, stored);
      }
      break;
    }
    case KGDA_TYPE_S8: {
      int v = 0;
      if ((ok = kfio_Fscanf(fd, "%d", &v) == 1)) Put(out, kgda::ConvertTo<KGDA_TYPE_S8, Rounding::Truncate>(v));
      break;
    }
    case KGDA_TYPE_U16: {
      unsigned short v = 0;
      if ((ok = kfio_Fscanf(fd, "%hu", &v) == 1)) Put(out, uint16_t(v));
      break;
    }
    case KGDA_TYPE_S16: {
      short v = 0;
      if ((ok = kfio_Fscanf(fd, "%hd", &v) == 1)) Put(out, int16_t(v));
      break;
    }
    case KGDA_TYPE_U32: {
      unsigned v = 0;
      if ((ok = kfio_Fscanf(fd, "%u", &v) == 1)) Put(out, uint32_t(v));
      break;
    }
    case KGDA_TYPE_S32: {
      int v = 0;
      if ((ok = kfio_Fscanf(fd, "%d", &v) == 1)) Put(out, int32_t(v));
      break;
    }
    case KGDA_TYPE_F32: {
      float v = 0;
      if ((ok = kfio_Fscanf(fd, "%g", &v) == 1)) Put(out, v);
      break;
    }
    case KGDA_TYPE_F64: {
      double v = 0;
      if ((ok = kfio_Fscanf(fd, "%lg", &v) == 1)) Put(out, v);
      break;
    }
    case KGDA_TYPE_C64: {
      float re = 0, im = 0;
      if (kfio_Fscanf(fd, " (%g, %g)", &re, &im) != 2) {
        Fail(err, kReadElement, 1, nullptr, kReadError);
        return false;
      }
      Put(out, kgda::C64{re, im});
      return true;
    }
    case KGDA_TYPE_C128: {
      double re = 0, im = 0;
      if (kfio_Fscanf(fd, " (%lg, %lg)", &re, &im) != 2) {
        Fail(err, kReadElement, 1, nullptr, kReadError);
        return false;
      }
      Put(out, kgda::C128{re, im});
      return true;
    }
    case KGDA_TYPE_STRING: return ReadStringElement(fd, out, err);
    default: break;
  }
  if (!ok) Fail(err, kReadElement, 3, nullptr, kReadError);
  return ok;
}

// Where the elements read go: straight into the layers of a new stack, or
// first into a copy of each layer's elements, stored only when the whole
// file has been read.
class Target {
 public:
  Target(Kgda_BaseDataStack *stack, bool staged) : m_stack(stack), m_staged(staged) {
    const Kgda_BaseData *first = stack->layers[0];
    m_rows = first->numrows;
    m_columns = first->numcolumns;
    if (staged) {
      m_copies.resize(std::size_t(stack->numlayers));
      for (int32_t i = 0; i < stack->numlayers; ++i)
        m_copies[i].resize(std::size_t(m_rows) * std::size_t(m_columns) * std::size_t(stack->layers[i]->numbytes));
    }
  }
  Target(const Target &) = delete;
  Target &operator=(const Target &) = delete;
  // Texts read but never stored are freed.
  ~Target() {
    if (m_staged && !m_committed) ForEachStagedText([](T *text) { kmsc_HeapFree(text); });
  }

  int32_t rows() const { return m_rows; }
  int32_t columns() const { return m_columns; }

  void Store(int32_t layer, int32_t r, int32_t c, const Value &v) {
    const Kgda_BaseData *record = m_stack->layers[layer];
    const std::size_t n = std::size_t(record->numbytes);
    if (m_staged)
      std::memcpy(m_copies[layer].data() + (std::size_t(r) * std::size_t(m_columns) + std::size_t(c)) * n, v.bytes, n);
    else std::memcpy(FileElement(record, r, c), v.bytes, n);  // a new stack: string elements are still NULL
    ++m_stored;
  }

  // Stores the staged elements, those read so far when the reading stopped
  // part-way (elements come row by row, column by column, layer by layer);
  // a text element replaces (and frees) the layer's old text.
  void Commit() {
    if (!m_staged) return;
    int64_t left = m_stored;
    for (int32_t r = 0; r < m_rows && left > 0; ++r)
      for (int32_t c = 0; c < m_columns && left > 0; ++c)
        for (int32_t layer = 0; layer < m_stack->numlayers && left > 0; ++layer, --left) {
          const Kgda_BaseData *record = m_stack->layers[layer];
          const std::size_t n = std::size_t(record->numbytes);
          const unsigned char *from =
              m_copies[layer].data() + (std::size_t(r) * std::size_t(m_columns) + std::size_t(c)) * n;
          unsigned char *to = FileElement(record, r, c);
          if (record->datatype == KGDA_TYPE_STRING) kmsc_HeapFree(Load<T *>(to));
          std::memcpy(to, from, n);
        }
    m_committed = true;
  }

 private:
  template <class F>
  void ForEachStagedText(F &&f) {
    for (int32_t layer = 0; layer < m_stack->numlayers; ++layer) {
      if (m_stack->layers[layer]->datatype != KGDA_TYPE_STRING) continue;
      const auto &copy = m_copies[layer];
      for (std::size_t i = 0; i + sizeof(T *) <= copy.size(); i += sizeof(T *)) f(Load<T *>(copy.data() + i));
    }
  }

  Kgda_BaseDataStack *m_stack;
  bool m_staged;
  bool m_committed = false;
  int32_t m_rows = 0, m_columns = 0;
  int64_t m_stored = 0;  // elements stored, in reading order
  std::vector<std::vector<unsigned char>> m_copies;
};

// The f64 elements of a file in plain decimal form, read in large blocks
// and converted with std::from_chars instead of one kfio_Fscanf call each.
// It takes only the texts on which "%lg" and std::from_chars agree to the
// bit: an optional sign, digits, an optional fraction and exponent, ended by
// white space or the end of the file, whose value is in range. At any other
// text it puts the handle back at that text and gives up; the caller then
// goes on with kfio_Fscanf, which reads exactly as if it had read from the
// start.
class DecimalReader {
 public:
  explicit DecimalReader(_kfio_FdRec *fd) : m_fd(fd), m_base(kfio_ftello(fd)) { m_ok = m_base >= 0; }

  // true with *value set, or false once the reader has given up (for good).
  bool Next(double *value) {
    if (!m_ok) return false;
    for (;;) {
      while (m_pos < m_len && IsSpace(m_buf[m_pos])) ++m_pos;
      if (m_pos == m_len) {
        if (m_eof || !Fill()) return GiveUp();
        continue;
      }
      std::size_t end = m_pos;
      while (end < m_len && !IsSpace(m_buf[end])) ++end;
      if (end == m_len && !m_eof) {                                // the text may go on in the next block
        if (m_pos == 0 && m_len == m_buf.size()) return GiveUp();  // longer than a block
        if (!Fill()) return GiveUp();
        continue;
      }
      const char *first = m_buf.data() + m_pos, *last = m_buf.data() + end;
      if (!PlainDecimal(first, last)) return GiveUp();
      const char *digits = *first == '+' ? first + 1 : first;
      const auto result = std::from_chars(digits, last, *value);
      if (result.ec != std::errc() || result.ptr != last) return GiveUp();
      m_pos = end;
      return true;
    }
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // [+-]? digits (. digits*)? ([eE] [+-]? digits)?
  static bool PlainDecimal(const char *p, const char *end) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char *start = p;
    while (p < end && IsDigit(*p)) ++p;
    if (p == start) return false;
    if (p < end && *p == '.')
      for (++p; p < end && IsDigit(*p);) ++p;
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      const char *exponent = p;
      while (p < end && IsDigit(*p)) ++p;
      if (p == exponent) return false;
    }
    return p == end;
  }

  // Keeps the unread bytes and appends the next block; false on a read
  // failure.
  bool Fill() {
    if (m_buf.empty()) m_buf.resize(kBlock);
    std::memmove(m_buf.data(), m_buf.data() + m_pos, m_len - m_pos);
    m_base += static_cast<int64_t>(m_pos);
    m_len -= m_pos;
    m_pos = 0;
    Kerr_ErrorReport *report = nullptr;
    const int32_t n = kfio_ReadSeqX(m_fd, m_buf.data() + m_len, static_cast<int32_t>(m_buf.size() - m_len), &report);
    if (report) {
      kerr_DeleteErrorReportEx(&report);
      return false;
    }
    if (n <= 0) m_eof = true;
    m_len += static_cast<std::size_t>(std::max<int32_t>(n, 0));
    return true;
  }

  // Puts the handle at the first byte not taken.
  bool GiveUp() {
    if (m_ok) {
      m_ok = false;
      kfio_fseeko(m_fd, m_base + static_cast<int64_t>(m_pos), SEEK_SET);
    }
    return false;
  }

  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  _kfio_FdRec *m_fd;
  std::vector<char> m_buf;
  std::size_t m_pos = 0, m_len = 0;
  int64_t m_base;
  bool m_eof = false, m_ok = true;
};

bool AllLayersOfType(const Kgda_BaseDataStack *stack, Kgda_PixelType type) {
  for (int32_t i = 0; i < stack->numlayers; ++i)
    if (stack->layers[i]->datatype != type) return false;
  return true;
}

// Reads every element in file order (kgda_BaseDataStackReadAsciiFile); the
// first failure ends the reading.
bool ReadElements(_kfio_FdRec *fd, Kgda_BaseDataStack *stack, Target *target, Kerr_ErrorReport **err) {
  std::unique_ptr<DecimalReader> decimal;
  if (AllLayersOfType(stack, KGDA_TYPE_F64)) decimal = std::make_unique<DecimalReader>(fd);
  for (int32_t r = 0; r < target->rows(); ++r)
    for (int32_t c = 0; c < target->columns(); ++c)
      for (int32_t layer = 0; layer < stack->numlayers; ++layer) {
        Value v{};
        double d;
        if (decimal && decimal->Next(&d)) {
          Put(&v, d);
        } else {
          decimal.reset();
          Kerr_ErrorReport *cause = nullptr;
          if (!ReadElement(fd, stack->layers[layer]->datatype, &v, &cause)) {
            Fail(err, kReadFile, 2, cause, KTXT_T("Read error"));
            return false;
          }
        }
        target->Store(layer, r, c, v);
      }
  return true;
}

// ---- Sizing from the file ----

// The number of elements of the pixel type at the start of text (8-bit).
int64_t CountElements(const char *text, Kgda_PixelType type, Kerr_ErrorReport **err) {
  if (err && *err) return 0;
  if (type == KGDA_TYPE_STRING) return 1;
  const bool integer = type <= KGDA_TYPE_S32, complex = type == KGDA_TYPE_C64 || type == KGDA_TYPE_C128;
  int64_t count = 0;
  for (const char *p = text;;) {
    int consumed = 0;
    if (integer) {
      int32_t v;
      if (kfio_Sscanf(p, "%ld%n", &v, &consumed) != 1) break;
    } else if (!complex) {
      double v;
      if (kfio_Sscanf(p, "%lg%n", &v, &consumed) != 1) break;
    } else {
      double re, im;
      const int n = kfio_Sscanf(p, " (%lg, %lg)%n", &re, &im, &consumed);
      if (n == 1) {
        Fail(err, kCount, 1, nullptr, KTXT_T("Error reading complex"));
        return 0;
      }
      if (n != 2) break;
    }
    if (consumed <= 0) break;  // cannot happen after a conversion; guards the loop
    ++count;
    p += consumed;
  }
  return count;
}

bool Rewind(_kfio_FdRec *fd) { return kfio_fseeko(fd, 0, SEEK_SET) == 0; }

}  // namespace

extern "C" {

void kgda_BaseDataStackWriteAscii(Kgda_BaseDataStack *stack, const Ktxt_TChar *path, Kerr_ErrorReport **err) {
  if (err && *err) return;
  switch (CheckStack(stack)) {
    case StackCheck::Invalid: Fail(err, kWrite, 6, nullptr, kInvalidStack); return;
    case StackCheck::Unsupported: Fail(err, kWrite, 7, nullptr, kShapeError); return;
    case StackCheck::Ok: break;
  }
  Kerr_ErrorReport *cause = nullptr;
  File file(kfio_Open(path, KTXT_T("w"), &cause));
  if (!file.get()) {
    Fail(err, kWrite, 1, cause, kOpenError);
    return;
  }
  kerr_DeleteErrorReportEx(&cause);
  _kfio_FdRec *fd = file.get();
  const int32_t rows = stack->layers[0]->numrows, columns = stack->layers[0]->numcolumns;
  const int32_t layers = stack->numlayers;
  int32_t failed = 0;
  for (int32_t r = 0; r < rows && !failed; ++r) {
    for (int32_t c = 0; c < columns && !failed; ++c) {
      for (int32_t k = 0; k < layers && !failed; ++k) {
        const Kgda_BaseData *layer = stack->layers[k];
        if (!WriteElement(fd, layer, FileElement(layer, r, c))) {
          failed = 2;
          cause = kerr_CreateErrorReport(kWriteElement, 1, 2, nullptr, KTXT_T("%s"),
                                         KTXT_T("Write error writing to ASCII file"));
        } else if (k < layers - 1 && kfio_Fprintf(fd, KTXT_T(" ")) != 1) {
          failed = 3;
        }
      }
      if (!failed && c < columns - 1 && kfio_Fprintf(fd, KTXT_T(" ")) != 1) failed = 4;
    }
    if (!failed && kfio_Fprintf(fd, KTXT_T("\n")) != 1) failed = 5;
  }
  Kerr_ErrorReport *closeReport = file.Finish();
  if (failed) {
    kerr_DeleteErrorReportEx(&closeReport);
    Fail(err, kWrite, failed, cause, kWriteError);
  } else if (closeReport) {
    // The buffered text could not be written out: the file is not complete.
    Fail(err, kWrite, 8, closeReport, kWriteError);
  }
}

void kgda_BaseDataStackReadAscii(Kgda_BaseDataStack *stack, const Ktxt_TChar *path, Kerr_ErrorReport **err) {
  if (err && *err) return;
  switch (CheckStack(stack)) {
    case StackCheck::Invalid: Fail(err, kRead, 3, nullptr, kInvalidStack); return;
    case StackCheck::Unsupported: Fail(err, kRead, 4, nullptr, kShapeError); return;
    case StackCheck::Ok: break;
  }
  Kerr_ErrorReport *cause = nullptr;
  File file(kfio_Open(path, KTXT_T("r"), &cause));
  if (!file.get()) {
    Fail(err, kRead, 1, cause, kOpenError);
    return;
  }
  kerr_DeleteErrorReportEx(&cause);
  try {
    Target target(stack, true);
    if (!ReadElements(file.get(), stack, &target, &cause)) {
      target.Commit();  // the elements read before the failure stay
      Fail(err, kRead, 2, cause, kReadError);
      return;
    }
    target.Commit();
  } catch (const std::bad_alloc &) {
    Fail(err, kRead, 5, nullptr, KTXT_T("No Memory"));
  }
}

Kgda_BaseDataStack *kgda_CreateBaseDataStackFromAscii(Kgda_ObjectType objecttype, Kgda_PixelType datatype,
                                                      int32_t numrows, int32_t numcolumns, int32_t numlayers,
                                                      const Ktxt_TChar *path, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  File file(kfio_Open(path, KTXT_T("r"), &cause));
  if (!file.get()) {
    Fail(err, kCreate, 1, cause, kOpenError);
    return nullptr;
  }
  kerr_DeleteErrorReportEx(&cause);
  _kfio_FdRec *fd = file.get();
  constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

  int64_t fileBytes = -1;
  if (numrows == 0) {
    // Rows are line feeds; a last line without one does not count.
    int64_t lines = 0, bytes = 0;
    for (;;) {
      const int c = kfio_Fgetc(fd, &cause);
      if (cause) {
        Fail(err, kCreate, 1, cause, KTXT_T("kfio_Fgetc failed"));
        return nullptr;
      }
      if (c == -1) break;
      ++bytes;
      if (c == '\n') ++lines;
    }
    if (lines > kMax32) {
      Fail(err, kCreate, 4, nullptr, KTXT_T("ASCII file too large"));
      return nullptr;
    }
    numrows = static_cast<int32_t>(lines);
    fileBytes = bytes;
    Rewind(fd);
  }
  if (objecttype == KGDA_SCALAR_OBJECT || objecttype == KGDA_TABLE_OBJECT) numcolumns = 1;

  if (numlayers == 0 || numcolumns == 0) {
    // Count the elements of the first line.
    int64_t length = 0;
    for (;;) {
      const int c = kfio_Fgetc(fd, &cause);
      if (cause) {
        Fail(err, kCreate, 1, cause, KTXT_T("kfio_Fgetc failed"));
        return nullptr;
      }
      if (c == -1 || c == '\n') break;
      ++length;
    }
    Rewind(fd);
    if (length >= kMax32) {
      Fail(err, kCreate, 4, nullptr, KTXT_T("ASCII file too large"));
      return nullptr;
    }
    std::vector<T> line;
    try {
      line.resize(std::size_t(length) + 2);
    } catch (const std::bad_alloc &) {
      Fail(err, kCreate, 1, nullptr, KTXT_T("No Memory"));
      return nullptr;
    }
    if (!kfio_Fgets(line.data(), static_cast<int>(length) + 1, fd, &cause) && cause) {
      Fail(err, kCreate, 1, cause, KTXT_T("kfio_Fgets failed"));
      return nullptr;
    }
    Rewind(fd);
    // Each character holds one byte of the file.
    std::string narrow;
    for (const T *c = line.data(); *c; ++c) narrow.push_back(static_cast<char>(*c));
    const int64_t n = CountElements(narrow.c_str(), datatype, &cause);
    if (cause) {
      Fail(err, kCreate, 2, cause, KTXT_T("Error reading ASCII record"));
      return nullptr;
    }
    if (n > kMax32) {
      Fail(err, kCreate, 4, nullptr, KTXT_T("ASCII file too large"));
      return nullptr;
    }
    if (numlayers == 0 && numcolumns == 0) {
      numlayers = 1;
      numcolumns = static_cast<int32_t>(n);
    } else {
      const int32_t given = numlayers == 0 ? numcolumns : numlayers;
      if (given > 0 && n % given != 0) {
        Fail(err, kCreate, 1, nullptr, KTXT_T("ASCII file column count mismatch"));
        return nullptr;
      }
      const int32_t other = given > 0 ? static_cast<int32_t>(n / given) : 0;
      (numlayers == 0 ? numlayers : numcolumns) = other;
    }
  }

  if (numrows > 0 && numcolumns > 0 && IsObjectType(objecttype) && !ShapeFits(numrows, numcolumns, objecttype)) {
    Fail(err, kCreate, 3, nullptr, kShapeError);
    return nullptr;
  }
  if (numlayers < 1) {  // a first line without elements
    Fail(err, kCreate, 1, nullptr, KTXT_T("Unable to create base data stack"));
    return nullptr;
  }

  // Every element takes at least one byte of the file: a stack larger than
  // the file is never allocated, as its reading would fail anyway.
  if (numrows > 0 && numcolumns > 0) {
    if (fileBytes < 0) {
      kfio_fseeko(fd, 0, SEEK_END);
      fileBytes = kfio_ftello(fd);
      Rewind(fd);
    }
    int64_t elements = 0;
    if (__builtin_mul_overflow(int64_t(numrows) * numcolumns, int64_t(numlayers), &elements) || elements > fileBytes) {
      Kerr_ErrorReport *shortFile =
          kerr_CreateErrorReport(kReadFile, 3, 2, nullptr, KTXT_T("%s"), KTXT_T("File too short for the stack"));
      Fail(err, kCreate, 2, shortFile, kReadError);
      return nullptr;
    }
  }

  Kgda_BaseDataStack *stack = kgda_BaseDataStackCreate(numlayers, numrows, numcolumns, datatype, objecttype, &cause);
  if (!stack) {
    Fail(err, kCreate, 1, cause, KTXT_T("Unable to create base data stack"));
    return nullptr;
  }
  if (CheckStack(stack) != StackCheck::Ok) {  // e.g. no rows or columns
    kgda_BaseDataStackDelete(stack, nullptr);
    Fail(err, kCreate, 1, nullptr, KTXT_T("Unable to create base data stack"));
    return nullptr;
  }
  Target target(stack, false);
  if (!ReadElements(fd, stack, &target, &cause)) {
    kgda_BaseDataStackDelete(stack, nullptr);
    Fail(err, kCreate, 2, cause, kReadError);
    return nullptr;
  }
  return stack;
}

}  // extern "C"
