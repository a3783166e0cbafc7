// Record conversion between the host form of a record and its file form
// (MIF), through a memory cursor, a kfio handle, or neither (size only).
//
// The file form is written and read field by field with explicit
// little-endian encoding; runs of values whose file form equals their host
// form on a little-endian machine (codes 7, 9 to 16, 18, 19) move as one
// block. Text in one-byte fields is UTF-8 in both builds (kmif_utf8.h).
//
// Every count and shape read from the input is outside input: products are
// formed in 64 bits, and before anything is allocated or read the bytes it
// needs are checked against what the input holds (the rest of the file for
// a handle, the length given for memory).
#include "kmif_internal.h"
#include "kmif_utf8.h"

#include "kfio_fs.h"
#include "kgda.h"
#include "kle.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

using namespace kmif_internal;
using kle::GetU16;
using kle::GetU32;
using kle::PutU16;
using kle::PutU32;

namespace {

using C = Ktxt_TChar;
// When true, WriteLeafRun and WriteBaseData can hand a host block straight to the handle, and the
// readers can fill host memory directly; otherwise each scalar has its bytes reversed through
// CopyLittleEndian.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// Limit passed by the entry points that take no length. With a handle the Reader constructor
// lowers it to the rest of the file; with memory it stands as it is, so the caller must supply a
// complete record.
constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// ---- Per-thread state --------------------------------------------------

struct ThreadState {
  // Its contents last only until the next WorkBuffer call on the same thread, which may overwrite
  // or move them.
  unsigned char *buffer;  // the work buffer; grows, never shrinks
  size_t size;
  int32_t flush;  // immediate flushing after a conversion to a handle
};

// Guards only the creation of gKey; once gKeyMade reads true the mutex is no longer taken.
Kthr_Mutex gKeyMutex = nullptr;
Kthr_Key gKey = nullptr;
// Stored with release after gKey is filled in and loaded with acquire before gKey is used, so a
// thread that sees true also sees a finished key.
std::atomic<bool> gKeyMade{false};

// Runs as the key's callback and from StateCleaner. The buffer goes first because the state holds
// the only pointer to it.
void FreeState(void *value) {
  auto *state = static_cast<ThreadState *>(value);
  if (!state) return;
  kmsc_HeapFree(state->buffer);
  kmsc_HeapFree(state);
}

// kthr threads free their state through the key's callback; any other
// thread through this object's destructor at its exit.
struct StateCleaner {
  // If the key was never made, or the slot is already empty, there is nothing to free. Otherwise
  // the slot is cleared before the state is freed, so that nothing later finds the stale pointer
  // through the key.
  ~StateCleaner() {
    if (!gKeyMade.load(std::memory_order_acquire)) return;
    void *value = kthr_KeyGetSpecificValue(gKey);
    if (!value) return;
    kthr_KeySetSpecificValue(gKey, nullptr);
    FreeState(value);
  }
};
thread_local StateCleaner tCleaner;

// Gives the calling thread's state, creating the key on the first call in the process and the
// state on the first call in the thread. Returns null when the state cannot be allocated or
// stored, so callers test the result.
ThreadState *State() {
  if (!gKeyMade.load(std::memory_order_acquire)) {
    kthr_MutexLock(&gKeyMutex);
    // Checked again under the lock, because another thread may have made the key between the first
    // test and the lock. Relaxed order is enough here: the mutex already orders the two threads.
    if (!gKeyMade.load(std::memory_order_relaxed)) {
      kthr_KeyCreateWithCallback(&gKey, FreeState);
      gKeyMade.store(true, std::memory_order_release);
    }
    kthr_MutexUnlock(&gKeyMutex);
  }
  auto *state = static_cast<ThreadState *>(kthr_KeyGetSpecificValue(gKey));
  if (state) return state;
  // No field is set after this, so the code relies on the heap handing out zeroed memory: a null
  // buffer, size 0 and flush 0.
  state = static_cast<ThreadState *>(kmsc_HeapMalloc(sizeof(ThreadState)));
  if (!state) return nullptr;
  // A state that could not be stored under the key would be allocated again on the next call and
  // never be freed, so it is released at once.
  if (!kthr_KeySetSpecificValue(gKey, state)) {
    kmsc_HeapFree(state);
    return nullptr;
  }
  (void)&tCleaner;  // constructs the cleaner of this thread
  return state;
}

// The calling thread's work buffer of at least size bytes.
unsigned char *WorkBuffer(size_t size, Kerr_ErrorReport **err) {
  // Writer::Reserve and Reader::Take both hand out this one buffer, so a caller must finish with
  // the bytes of one request before it makes the next.
  ThreadState *state = State();
  if (state && state->size >= size && state->buffer) return state->buffer;
  if (state) {
    // Small requests are rounded up to spare repeated growth: 10 bytes allocate 4096, while 5000
    // bytes allocate exactly 5000.
    const size_t want = size < 4096 ? 4096 : size;
    auto *grown = static_cast<unsigned char *>(kmsc_HeapRealloc(state->buffer, want));
    if (grown) {
      // Buffer and size change together and only after the heap call succeeded, so the recorded
      // size never exceeds what the buffer holds.
      state->buffer = grown;
      state->size = want;
      return grown;
    }
  }
  Fail(err, KTXT_T("GetWorkBuffer"), 9407, nullptr, KTXT_T(" Not enough memory: allocation failure"));
  return nullptr;
}

// Copies n values of width bytes between host order and little-endian.
void CopyLittleEndian(unsigned char *dst, const unsigned char *src, size_t n, size_t width) {
  // n counts values, not bytes, and the two ranges must not overlap. The same routine serves both
  // directions, since reversing the bytes of a value twice restores it.
  if constexpr (kLittleEndian) {
    // An empty run may come with null pointers, which memcpy does not accept even for zero bytes.
    if (n) std::memcpy(dst, src, n * width);
  } else {
    // On a big-endian machine each value is reversed by itself: with width 4 the host bytes 12 34
    // 56 78 become 78 56 34 12.
    for (size_t i = 0; i < n; ++i)
      for (size_t b = 0; b < width; ++b) dst[i * width + b] = src[i * width + width - 1 - b];
  }
}

// ---- What each code is -------------------------------------------------

// The scalar width of a code whose values move as runs of fixed-width
// numbers (complex values as two of them), 0 otherwise.
constexpr size_t RawWidth(int32_t code) {
  // Callers use a nonzero result as the test for a raw run. Characters, enums, bit fields, nested
  // records and base data give 0 because their file form needs more than a byte swap.
  switch (code) {
    case KMIF_UCHAR: return 1;
    case KMIF_USHORT:
    case KMIF_SHORT: return 2;
    case KMIF_ULONG:
    case KMIF_LONG:
    case KMIF_INT:
    case KMIF_FLOAT:
    case KMIF_COMPLEX: return 4;
    case KMIF_DOUBLE:
    case KMIF_TIME:
    case KMIF_DCOMPLEX: return 8;
    default: return 0;
  }
}
// Differs from RawWidth only for complex values, whose two halves are swapped separately. Three
// KMIF_COMPLEX values take 3 * 8 = 24 bytes, which CopyLittleEndian sees as 24 / 4 = 6 scalars.
constexpr size_t RawElementBytes(int32_t code) {
  return code == KMIF_COMPLEX ? 8 : code == KMIF_DCOMPLEX ? 16 : RawWidth(code);
}
constexpr bool IsBits(int32_t code) { return code == KMIF_BIT1 || code == KMIF_BIT2 || code == KMIF_BIT4; }
// Every code other than the first two yields 4, so call it only for a code that IsBits accepts.
constexpr int BitsOf(int32_t code) { return code == KMIF_BIT1 ? 1 : code == KMIF_BIT2 ? 2 : 4; }

// Bytes of a packed run of n bit-field values (n >= 1).
constexpr uint64_t PackedBytes(int32_t code, uint64_t n) {
  // Rounds up to whole bytes. Ten KMIF_BIT2 values at four per byte give (10 + 3) / 4 = 3 bytes.
  const uint64_t per = 8 / static_cast<uint64_t>(BitsOf(code));
  return (n + per - 1) / per;
}

// Packs one host byte per value into bit fields, the first value in the lowest bits. The KMIF_BIT2
// values 1, 2, 3, 0 become 1 + (2 << 2) + (3 << 4) = 57. Each value must already fit its field,
// since it is shifted in without a mask.
void Pack(unsigned char *out, const unsigned char *values, uint64_t n, int32_t code) {
  const int bits = BitsOf(code);
  const uint64_t bytes = PackedBytes(code, n);
  // The loop only sets bits, and the work buffer still holds earlier data. Clearing first also
  // leaves the unused high bits of the last byte zero.
  std::memset(out, 0, bytes);
  const int per = 8 / bits;
  for (uint64_t i = 0; i < n; ++i)
    out[i / per] = static_cast<unsigned char>(out[i / per] | (values[i] << (bits * static_cast<int>(i % per))));
}

// The inverse of Pack, giving one host byte per value: the byte 57 read as KMIF_BIT2 yields 1, 2,
// 3, 0. The output is larger than the input, so the two ranges must be separate.
void Unpack(unsigned char *values, const unsigned char *in, uint64_t n, int32_t code) {
  const int bits = BitsOf(code);
  const int per = 8 / bits;
  const unsigned mask = (1u << bits) - 1u;
  for (uint64_t i = 0; i < n; ++i)
    values[i] = static_cast<unsigned char>((in[i / per] >> (bits * static_cast<int>(i % per))) & mask);
}

// Names of the element converters, for the reports.
const C *WriterName(int32_t code) {
  switch (code) {
    case KMIF_BIT1: return KTXT_T("kmif_U1ToMIF");
    case KMIF_BIT2: return KTXT_T("kmif_U2ToMIF");
    case KMIF_BIT4: return KTXT_T("kmif_U4ToMIF");
    case KMIF_UCHAR:
    case KMIF_CHAR: return KTXT_T("kmif_CharToMIF");
    case KMIF_USHORT:
    case KMIF_SHORT: return KTXT_T("kmif_ShortToMIF");
    case KMIF_ULONG:
    case KMIF_LONG: return KTXT_T("kmif_LongToMIF");
    case KMIF_INT: return KTXT_T("kmif_S32ToMIF");
    case KMIF_FLOAT: return KTXT_T("kmif_FloatToMIF");
    case KMIF_DOUBLE:
    case KMIF_TIME: return KTXT_T("kmif_DoubleToMIF");
    case KMIF_COMPLEX: return KTXT_T("kmif_ComplexToMIF");
    case KMIF_DCOMPLEX: return KTXT_T("kmif_DComplexToMIF");
    case KMIF_BASEDATA: return KTXT_T("kmif_BaseDataToMIF");
    case KMIF_ENUM: return KTXT_T("kmif_EnumToMIF");
    default: return KTXT_T("kmif_ObjectToMIF");
  }
}
// Number that WriteElements puts in its own report when a leaf run fails. Codes that share a
// converter share a number; the default matches the 15 used there for nested records.
int32_t WriterNumber(int32_t code) {
  switch (code) {
    case KMIF_BIT1: return 3;
    case KMIF_BIT2: return 4;
    case KMIF_BIT4: return 5;
    case KMIF_UCHAR:
    case KMIF_CHAR: return 6;
    case KMIF_USHORT:
    case KMIF_SHORT: return 7;
    case KMIF_ULONG:
    case KMIF_LONG:
    case KMIF_INT: return 8;
    case KMIF_FLOAT: return 9;
    case KMIF_DOUBLE:
    case KMIF_TIME: return 10;
    case KMIF_COMPLEX: return 11;
    case KMIF_DCOMPLEX: return 12;
    case KMIF_BASEDATA: return 13;
    case KMIF_ENUM: return 14;
    default: return 15;
  }
}
const C *ReaderName(int32_t code) {
  switch (code) {
    case KMIF_BIT1: return KTXT_T("kmif_MIFtoU1");
    case KMIF_BIT2: return KTXT_T("kmif_MIFtoU2");
    case KMIF_BIT4: return KTXT_T("kmif_MIFtoU4");
    case KMIF_UCHAR:
    case KMIF_CHAR: return KTXT_T("kmif_MIFtoChar");
    case KMIF_USHORT:
    case KMIF_SHORT: return KTXT_T("kmif_MIFtoShort");
    case KMIF_ULONG: return KTXT_T("kmif_MIFtoULong");
    case KMIF_LONG: return KTXT_T("kmif_MIFtoLong");
    case KMIF_INT: return KTXT_T("kmif_MIFtoS32");
    case KMIF_FLOAT: return KTXT_T("kmif_MIFtoFloat");
    case KMIF_DOUBLE:
    case KMIF_TIME: return KTXT_T("kmif_MIFtoDouble");
    case KMIF_COMPLEX: return KTXT_T("kmif_MIFtoComplex");
    case KMIF_DCOMPLEX: return KTXT_T("kmif_MIFtoDComplex");
    case KMIF_BASEDATA: return KTXT_T("kmif_MIFtoBaseData");
    case KMIF_ENUM: return KTXT_T("kmif_MIFtoEnum");
    default: return KTXT_T("kmif_MIFtoObject");
  }
}
// Counterpart of WriterNumber for ReadElements. Here KMIF_CHAR and KMIF_UCHAR, and likewise
// KMIF_LONG and KMIF_ULONG, have separate numbers.
int32_t ReaderNumber(int32_t code) {
  switch (code) {
    case KMIF_BIT1: return 6264;
    case KMIF_BIT2: return 6271;
    case KMIF_BIT4: return 6278;
    case KMIF_CHAR: return 6285;
    case KMIF_UCHAR: return 6292;
    case KMIF_USHORT:
    case KMIF_SHORT: return 6300;
    case KMIF_LONG: return 6307;
    case KMIF_ULONG: return 6314;
    case KMIF_INT: return 6321;
    case KMIF_FLOAT: return 6328;
    case KMIF_DOUBLE:
    case KMIF_TIME: return 6336;
    case KMIF_COMPLEX: return 6343;
    case KMIF_DCOMPLEX: return 6350;
    case KMIF_BASEDATA: return 6357;
    case KMIF_ENUM: return 6364;
    default: return 6376;
  }
}

// ---- The writer --------------------------------------------------------

class Writer {
 public:
  // At most one of the two may be given: Reserve looks at the memory first, while Commit looks at
  // the handle first. With both null the writer only counts.
  Writer(_kfio_FdRec *handle, unsigned char *memory) : m_handle(handle), m_memory(memory) {}
  // Counting runs through the same item walk as real output, so a computed size follows the same
  // rules as the bytes written later.
  bool SizeOnly() const { return !m_handle && !m_memory; }
  int64_t Total() const { return m_total; }

  // Where the next n bytes are to be encoded: the memory cursor, or the
  // work buffer for a handle; NULL in size-only mode (nothing to encode) or
  // when the work buffer cannot grow (then *failed is set).
  unsigned char *Reserve(uint64_t n, bool *failed, Kerr_ErrorReport **err) {
    *failed = false;
    // The caller encodes directly at the cursor, and Commit then recognises the address and only
    // moves on.
    if (m_memory) return m_memory + m_total;
    if (!m_handle) return nullptr;
    // With a handle the bytes are staged here and reach the file in Commit. Because size-only mode
    // also returns null, callers must test the failed flag and not the pointer.
    unsigned char *buffer = WorkBuffer(n ? n : 1, err);
    if (!buffer) *failed = true;
    return buffer;
  }
  // Commits n bytes encoded at p (the Reserve result, or any host block).
  bool Commit(const unsigned char *p, uint64_t n, const C *fn, Kerr_ErrorReport **err) {
    // Sends the bytes to whichever target there is and then advances the total. In size-only mode
    // p is null and only the total moves.
    if (m_handle && n) {
      uint64_t done = 0;
      while (done < n) {
        // The kfio call takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB:
        // 2.5 GiB becomes pieces of 1, 1 and 0.5 GiB.
        const int32_t chunk = static_cast<int32_t>(std::min<uint64_t>(n - done, 1u << 30));
        ReportKeeper sub;
        // Anything but a full write counts as a failure. The total is then left unchanged,
        // although earlier pieces of the block may already have been written.
        if (kfio_FileWriteSequential(m_handle, p + done, chunk, 0, sub.slot()) != chunk)
          return Fail(err, fn, 1, sub.release(), KTXT_T("Error reported by function kfio_FileWriteSequential"));
        done += static_cast<uint64_t>(chunk);
      }
    } else if (m_memory && n && p && p != m_memory + m_total) {
      // Reached only for bytes built elsewhere, such as a header on the stack or an encoded text;
      // bytes encoded in place need no copy.
      std::memcpy(m_memory + m_total, p, n);
    }
    m_total += static_cast<int64_t>(n);
    return true;
  }
  // The file position the next byte goes to (memory and size-only: the
  // bytes produced so far).
  int64_t Position() const { return m_handle ? m_handle->position : m_total; }
  // Decides two things: whether a host block may be written without staging, and whether offset
  // words hold a file position.
  bool ToHandle() const { return m_handle != nullptr; }

 private:
  _kfio_FdRec *m_handle;
  unsigned char *m_memory;
  // Both the running size and the memory cursor, since the next byte goes to m_memory + m_total.
  // It is kept in 64 bits and narrowed only in Produced.
  int64_t m_total = 0;
};

// Declared early because the walk is recursive: WriteItems calls WriteElements, which calls
// WriteItems again for nested records.
bool WriteItems(Writer &w, const unsigned char *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err);

// A scratch text of this thread for one conversion step, cleared on entry:
// the character fields of every record are converted without allocating.
// A scratch grown past 64 KiB by a long text is given back after its use.
// No step that holds a scratch enters another step holding the same one.
template <class S>
class Scratch {
 public:
  // Clearing keeps the capacity, which is what saves the allocation for the next field.
  explicit Scratch(S &text) : m_text(text) { m_text.clear(); }
  ~Scratch() {
    // Capacity is counted in characters, so it is scaled to bytes. Swapping with an empty string
    // releases the memory, which clear would not do.
    if (m_text.capacity() * sizeof(typename S::value_type) > 65536) S().swap(m_text);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  S &operator*() const { return m_text; }

 private:
  S &m_text;
};
thread_local std::string tEncoded;           // a text's file bytes (WriteCharacters)
// Kept apart from tEncoded because WriteItems still holds this text while WriteCharacters encodes
// it into the other one.
thread_local std::basic_string<C> tField;    // a fixed field copied out (WriteItems)
thread_local std::basic_string<C> tDecoded;  // a fixed field decoded (ReadItems)

// Text of a character run in its file form: fixed fields (a fixed array or
// a plain pointer, fixedBytes >= 0) carry the text up to its first zero and
// zeros after it; counted runs carry every character.
bool EncodeText(const C *text, uint64_t n, int64_t fixedBytes, const KMIF_ITEM *item, std::string &out,
                Kerr_ErrorReport **err) {
  out.clear();
  // Without a fixed size every character counts, zeros included. With one, the loop below stops at
  // the first zero, or at n when the text fills the field and has no terminator.
  uint64_t used = n;
  if (fixedBytes >= 0) {
    used = 0;
    while (used < n && text[used]) ++used;
  }
  kmif_utf8::Encode(text, used, out);
  if (fixedBytes >= 0) {
    // The field counts host characters on one side and file bytes on the other. Four characters of
    // two UTF-8 bytes each need 8 bytes and do not fit a field of 4, so the conversion fails
    // instead of cutting the text.
    if (out.size() > static_cast<uint64_t>(fixedBytes))
      return Fail(err, KTXT_T("kmif_TcharToMIF"), 7220, nullptr,
                  KTXT_T("The text of item %s takes %ld bytes in UTF-8, more than the %ld of its field"), item->name,
                  static_cast<long>(out.size()), static_cast<long>(fixedBytes));
    // Pads to the exact field width, so the next item starts at its expected place: "abc" in a
    // field of 8 becomes 3 bytes of text and 5 zeros.
    out.resize(static_cast<size_t>(fixedBytes), '\0');
  }
  return true;
}

// Writes a run of n simple values (no pointer pair) of a leaf code.
bool WriteLeafRun(Writer &w, const unsigned char *host, uint64_t n, const KMIF_ITEM *item, bool behindPointer,
                  Kerr_ErrorReport **err) {
  // Tries the kinds in turn: raw numbers, enums, then bit fields. Characters, nested records and
  // base data must have been routed elsewhere by the caller; they would end in the error at the
  // bottom.
  const int32_t code = item->type;
  const C *fn = WriterName(code);
  bool failed = false;
  if (const size_t width = RawWidth(code)) {
    const uint64_t bytes = n * RawElementBytes(code);
    if (w.SizeOnly()) return w.Commit(nullptr, bytes, fn, err);
    // Host and file form are identical here, so the block goes to the file without passing through
    // the work buffer. For a memory target the copy below does the same job.
    if (kLittleEndian && w.ToHandle()) return w.Commit(host, bytes, fn, err);
    unsigned char *out = w.Reserve(bytes, &failed, err);
    if (failed) return false;
    // The count is in scalars: three KMIF_DCOMPLEX values are 48 bytes, or 6 scalars of width 8.
    CopyLittleEndian(out, host, bytes / width, width);
    return w.Commit(out, bytes, fn, err);
  }
  if (code == KMIF_ENUM) {
    // An enum takes 4 bytes in the host record and 2 in the file.
    const uint64_t bytes = 2 * n;
    if (w.SizeOnly()) return w.Commit(nullptr, bytes, fn, err);
    unsigned char *out = w.Reserve(bytes, &failed, err);
    if (failed) return false;
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t v;
      // The value is copied out so that the host address need not be aligned. Only its low 16 bits
      // are stored, so values from 0 to 65535 come back unchanged.
      std::memcpy(&v, host + 4 * i, 4);
      PutU16(out + 2 * i, static_cast<uint16_t>(v));
    }
    return w.Commit(out, bytes, fn, err);
  }
  if (IsBits(code)) {
    // An empty run behind a pointer still takes one (zero) byte.
    const uint64_t bytes = n ? PackedBytes(code, n) : (behindPointer ? 1 : 0);
    // A zero-length run in a plain field writes nothing and needs no buffer.
    if (w.SizeOnly() || bytes == 0) return w.Commit(nullptr, bytes, fn, err);
    unsigned char *out = w.Reserve(bytes, &failed, err);
    if (failed) return false;
    if (n) Pack(out, host, n, code);
    else out[0] = 0;
    return w.Commit(out, bytes, fn, err);
  }
  return Fail(err, KTXT_T("kmif_ObjectToMIF"), 16, nullptr, KTXT_T("Invalid Kmif_Type %ld"), code);
}

// One base data record: the 12-byte head and its lines of values.
bool WriteBaseData(Writer &w, const Kgda_BaseData *record, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_BaseDataToMIF");
  // The unsigned casts turn a negative type into a huge number, so one comparison rejects both
  // ends of the range before the type is used as a table index.
  const uint32_t type = static_cast<uint32_t>(record->datatype);
  if (type >= 13 || static_cast<uint32_t>(record->objecttype) > KGDA_RASTER_OBJECT)
    return Fail(err, fn, 8862, nullptr, KTXT_T("Invalid KMIF BaseData type!"));
  if (record->numrows < 0 || record->numcolumns < 0)
    return Fail(err, fn, 8863, nullptr, KTXT_T("Invalid KMIF BaseData shape %ld x %ld"),
                static_cast<long>(record->numrows), static_cast<long>(record->numcolumns));
  // Matrices are stored column by column, other objects row by row. With 3 rows and 5 columns a
  // matrix has 5 lines of 3 values, any other object 3 lines of 5.
  const bool matrix = record->objecttype == KGDA_MATRIX_OBJECT;
  const uint64_t lines = static_cast<uint64_t>(matrix ? record->numcolumns : record->numrows);
  const uint64_t perLine = static_cast<uint64_t>(matrix ? record->numrows : record->numcolumns);
  // Missing data is accepted only for an empty shape, where no line is ever read.
  if (lines && perLine && !record->data)
    return Fail(err, fn, 8864, nullptr, KTXT_T("BaseData of %ld x %ld has no data"), static_cast<long>(record->numrows),
                static_cast<long>(record->numcolumns));
  bool failed = false;
  // Layout of the head: rows in bytes 0 to 3, columns in 4 to 7, data type in 8 and 9, object type
  // in 10 and 11. ReadBaseData takes it apart in the same way.
  unsigned char head[12];
  PutU32(head, static_cast<uint32_t>(record->numrows));
  PutU32(head + 4, static_cast<uint32_t>(record->numcolumns));
  PutU16(head + 8, static_cast<uint16_t>(type));
  PutU16(head + 10, static_cast<uint16_t>(record->objecttype));
  if (!w.Commit(w.SizeOnly() ? nullptr : head, 12, KTXT_T("kmif_LongToMIF"), err)) return false;
  // An empty shape consists of the head alone.
  if (!lines || !perLine) return true;
  // Translates the pixel type into the MIF code that selects the conversion. Both tables are
  // indexed by the type checked above.
  const int32_t code = kmsc_AddressOf_kmif_Type()[type];
  const int64_t valueBytes = kmsc_AddressOf_kgda_NumBytesPerPixel()[type];
  for (uint64_t k = 0; k < lines; ++k) {
    // Pitch is the distance in bytes between line starts in host memory. Any padding between lines
    // is skipped and does not reach the file, and the product is formed in 64 bits.
    const unsigned char *line = record->data + static_cast<int64_t>(record->pitch) * static_cast<int64_t>(k);
    if (IsBits(code)) {
      // Each line is packed separately and starts on a new byte: 3 lines of 5 KMIF_BIT1 values
      // take 3 bytes, although 15 bits would fit in 2.
      const uint64_t bytes = PackedBytes(code, perLine);
      if (w.SizeOnly()) {
        // The result can be ignored because Commit has nothing that can fail when there is no
        // handle and no memory.
        w.Commit(nullptr, bytes, fn, err);
        continue;
      }
      unsigned char *out = w.Reserve(bytes, &failed, err);
      if (failed) return false;
      Pack(out, line, perLine, code);
      if (!w.Commit(out, bytes, WriterName(code), err)) return false;
      continue;
    }
    // Code 8 here is one plain byte per value (s8), not a character.
    const size_t width = code == KMIF_CHAR ? 1 : RawWidth(code);
    const uint64_t bytes = perLine * static_cast<uint64_t>(valueBytes);
    if (w.SizeOnly()) {
      w.Commit(nullptr, bytes, fn, err);
      continue;
    }
    // Written line by line even without conversion, since host lines may have padding between
    // them.
    if (kLittleEndian && w.ToHandle()) {
      if (!w.Commit(line, bytes, WriterName(code), err)) return false;
      continue;
    }
    unsigned char *out = w.Reserve(bytes, &failed, err);
    if (failed) return false;
    CopyLittleEndian(out, line, bytes / width, width);
    if (!w.Commit(out, bytes, WriterName(code), err)) return false;
  }
  return true;
}

// The elements of one item (count n) taken from host.
bool WriteElements(Writer &w, const unsigned char *host, uint64_t n, const KMIF_ITEM *item, bool behindPointer,
                   Kerr_ErrorReport **err) {
  // Dispatches on the item's code. The behindPointer flag only matters for bit fields, where an
  // empty run behind a pointer still has a byte in the file.
  const int32_t code = item->type;
  switch (code) {
    case KMIF_NESTED:
    case KMIF_NESTED_BY_NAME:
      // Nested records follow each other without a separator. The host side steps by the nested
      // design's hostSize, and a count of 0 writes nothing.
      for (uint64_t i = 0; i < n; ++i) {
        // Collects the inner report, which is then released into the outer one, so a failure deep
        // in a nested record arrives as a chain of reports.
        ReportKeeper sub;
        if (!WriteItems(w, host + i * static_cast<uint64_t>(item->design->hostSize), item->design, sub.slot()))
          return Fail(err, KTXT_T("kmif_ObjectToMIF"), 15, sub.release(),
                      KTXT_T("Error reported by function kmif_ObjectToMIF"));
      }
      return true;
    case KMIF_BASEDATA:
      for (uint64_t i = 0; i < n; ++i) {
        ReportKeeper sub;
        if (!WriteBaseData(w, reinterpret_cast<const Kgda_BaseData *>(host) + i, sub.slot()))
          return Fail(err, KTXT_T("kmif_ObjectToMIF"), 13, sub.release(),
                      KTXT_T("Error reported by function kmif_BaseDataToMIF"));
      }
      return true;
    default: {
      ReportKeeper sub;
      if (!WriteLeafRun(w, host, n, item, behindPointer, sub.slot()))
        return Fail(err, KTXT_T("kmif_ObjectToMIF"), WriterNumber(code), sub.release(),
                    KTXT_T("Error reported by function %s"), WriterName(code));
      return true;
    }
  }
}

bool WriteCharacters(Writer &w, const C *text, uint64_t n, int64_t fixedBytes, const KMIF_ITEM *item, bool pair,
                     Kerr_ErrorReport **err) {
  // Held until the function returns, because bytes refers to the thread's text and is used by the
  // last Commit.
  const Scratch<std::string> scratch(tEncoded);
  std::string &bytes = *scratch;
  ReportKeeper sub;
  if (!EncodeText(text, n, fixedBytes, item, bytes, sub.slot()))
    return Fail(err, KTXT_T("kmif_ObjectToMIF"), 6, sub.release(), KTXT_T("Error reported by function kmif_CharToMIF"));
  if (pair) {
    // The count word in front of the text has 32 bits, so a longer text cannot be described.
    if (bytes.size() > UINT32_MAX)
      return Fail(err, KTXT_T("kmif_ObjectToMIF"), 1, nullptr, KTXT_T("Error converting long to MIF!"));
    unsigned char words[8];
    // The count is the encoded length in bytes, not the number of host characters, which is why
    // the text is encoded before this pair is written.
    PutU32(words, static_cast<uint32_t>(bytes.size()));
    // The block follows directly after the 8-byte pair. In a file at position 100 the word is 108;
    // for memory and size-only it is always 8. The reader ignores this word.
    PutU32(words + 4, static_cast<uint32_t>(w.ToHandle() ? w.Position() + 8 : 8));
    if (!w.Commit(w.SizeOnly() ? nullptr : words, 8, KTXT_T("kmif_LongToMIF"), sub.slot()))
      return Fail(err, KTXT_T("kmif_ObjectToMIF"), 1, sub.release(), KTXT_T("Error converting long to MIF!"));
  }
  if (!w.Commit(w.SizeOnly() ? nullptr : reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                KTXT_T("kmif_TcharToMIF"), sub.slot()))
    return Fail(err, KTXT_T("kmif_ObjectToMIF"), 6, sub.release(), KTXT_T("Error reported by function kmif_CharToMIF"));
  return true;
}

bool WriteItems(Writer &w, const unsigned char *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_ObjectToMIF");
  if (!object || !design || !design->items) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid object or design!"));
  // The order of the list is the order in the file, and ReadItems walks the same list. Items, and
  // the blocks their pointers lead to, are written in place one after another.
  for (const KMIF_ITEM *item = design->items; item; item = item->next) {
    const unsigned char *slot = object + item->hostOffset;
    if (item->pointer) {
      const unsigned char *block;
      uint64_t count;
      // A counted pointer brings its own count in the record, while a plain pointer takes its
      // count from the design.
      if (item->countedPointer) {
        const auto *ptr = reinterpret_cast<const Kmif_PTR *>(slot);
        block = static_cast<const unsigned char *>(ptr->pointer);
        // A null pointer is written as count 0 whatever count the record holds, so the block is
        // never touched.
        count = block ? ptr->count : 0;
      } else {
        // The pointer is copied out of the slot, so the slot need not be aligned for one.
        std::memcpy(&block, slot, sizeof block);
        count = block ? static_cast<uint64_t>(item->count) : 0;
      }
      if (item->type == KMIF_CHAR) {
        // Passing -1 marks a counted run, written whole. A plain pointer passes its count as the
        // fixed width, which is 0 for a null pointer, so no character is read.
        const int64_t fixed = item->countedPointer ? -1 : static_cast<int64_t>(count);
        if (!WriteCharacters(w, reinterpret_cast<const C *>(block), count, fixed, item, true, err)) return false;
        continue;
      }
      unsigned char words[8];
      // Here the count is in elements, unlike the character case, where WriteCharacters stores
      // encoded bytes.
      PutU32(words, static_cast<uint32_t>(count));
      PutU32(words + 4, static_cast<uint32_t>(w.ToHandle() ? w.Position() + 8 : 8));
      ReportKeeper sub;
      if (!w.Commit(w.SizeOnly() ? nullptr : words, 8, KTXT_T("kmif_LongToMIF"), sub.slot()))
        return Fail(err, fn, 1, sub.release(), KTXT_T("Error converting long to MIF!"));
      if (!WriteElements(w, block, count, item, true, err)) return false;
      continue;
    }
    const uint64_t count = static_cast<uint64_t>(item->count);
    if (item->type == KMIF_CHAR) {
      // A character field may stand at any offset: copied out, not cast.
      const Scratch<std::basic_string<C>> scratch(tField);
      std::basic_string<C> &field = *scratch;
      // One Ktxt_TChar per character of the field is copied, after which the text has an aligned
      // address for the encoder.
      field.resize(static_cast<size_t>(count), C(0));
      if (count) std::memcpy(field.data(), slot, static_cast<size_t>(count) * sizeof(C));
      if (!WriteCharacters(w, field.data(), count, static_cast<int64_t>(count), item, false, err)) return false;
      continue;
    }
    if (!WriteElements(w, slot, count, item, false, err)) return false;
  }
  return true;
}

// ---- The reader --------------------------------------------------------

class Reader {
 public:
  // The limit is the most the record may use. For memory it is taken as given; for a handle it can
  // only be lowered here.
  Reader(_kfio_FdRec *handle, const unsigned char *memory, uint64_t limit)
      : m_handle(handle), m_memory(memory), m_remaining(limit) {
    if (handle) {
      // What the file holds after the position, unwritten buffer included.
      const int64_t size = kfio_FileSizeExtendedGetByHandle(handle);
      int64_t end = size;
      // Buffered bytes can reach past the size reported for the file. With size 1000, a buffer
      // starting at 900 and 300 valid bytes, the end is 1200, and a position of 1100 leaves 100
      // bytes.
      if (handle->bufferStart >= 0 && handle->bufferStart + handle->validBytes > end)
        end = handle->bufferStart + handle->validBytes;
      // If the size cannot be had, the given limit stays, and an early end of the file shows up as
      // a short read in ReadInto.
      if (size >= 0) {
        const int64_t left = end > handle->position ? end - handle->position : 0;
        if (static_cast<uint64_t>(left) < m_remaining) m_remaining = static_cast<uint64_t>(left);
      }
    }
  }
  uint64_t Remaining() const { return m_remaining; }
  // Used by ConvertToHost to move the caller's cursor and to report the number of bytes read.
  uint64_t Consumed() const { return m_consumed; }
  bool ToHandle() const { return m_handle != nullptr; }

  // Checks that n more bytes are there.
  bool Need(uint64_t n, const C *fn, int32_t number, Kerr_ErrorReport **err) const {
    // Only compares and consumes nothing, so a whole block can be checked before memory is
    // allocated for it.
    if (n <= m_remaining) return true;
    return Fail(err, fn, number, nullptr, KTXT_T("The input ends %llu bytes before the record does"),
                static_cast<unsigned long long>(n - m_remaining));
  }
  // The next n bytes: in place for memory, in the work buffer for a handle.
  const unsigned char *Take(uint64_t n, const C *fn, int32_t number, Kerr_ErrorReport **err) {
    // Checked before any byte is touched. For a handle the returned bytes last only until the next
    // Take, so callers decode them before asking for more; for memory they point into the input.
    if (!Need(n, fn, number, err)) return nullptr;
    if (!m_handle) {
      const unsigned char *p = m_memory + m_consumed;
      Advance(n);
      return p;
    }
    unsigned char *buffer = WorkBuffer(n ? n : 1, err);
    if (!buffer) return nullptr;
    if (!ReadInto(buffer, n, fn, err)) return nullptr;
    return buffer;
  }
  // Reads n bytes into dst.
  bool Read(unsigned char *dst, uint64_t n, const C *fn, int32_t number, Kerr_ErrorReport **err) {
    // Goes straight to the destination without the work buffer, for data that needs no conversion.
    if (!Need(n, fn, number, err)) return false;
    if (!m_handle) {
      if (n) std::memcpy(dst, m_memory + m_consumed, n);
      Advance(n);
      return true;
    }
    return ReadInto(dst, n, fn, err);
  }

 private:
  // Call it only after Need has accepted n: the subtraction is unsigned and would wrap to a huge
  // remainder.
  void Advance(uint64_t n) {
    m_remaining -= n;
    m_consumed += n;
  }
  bool ReadInto(unsigned char *dst, uint64_t n, const C *fn, Kerr_ErrorReport **err) {
    uint64_t done = 0;
    while (done < n) {
      // Same 1 GiB pieces as in Writer::Commit, because the count passed to kfio is 32 bits wide.
      const int32_t chunk = static_cast<int32_t>(std::min<uint64_t>(n - done, 1u << 30));
      ReportKeeper sub;
      if (kfio_ReadSeq(m_handle, dst + done, chunk, sub.slot()) != chunk)
        return Fail(err, fn, 1, sub.release(), KTXT_T("Error reported by function kfio_ReadSeq"));
      done += static_cast<uint64_t>(chunk);
    }
    // The counters move once, after the whole block has arrived; a failed read leaves them as they
    // were.
    Advance(n);
    return true;
  }

  _kfio_FdRec *m_handle;
  const unsigned char *m_memory;
  uint64_t m_remaining;
  // Also the read position in memory: the next byte is m_memory + m_consumed.
  uint64_t m_consumed = 0;
};

bool ReadItems(Reader &r, unsigned char *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err);

// The fewest file bytes n elements of an item take (a nested element at
// least one, so that a count never outgrows the input).
uint64_t MinFileBytes(const KMIF_ITEM *item, uint64_t n) {
  // A lower bound used by Reallocate to refuse a count the input cannot hold. A count of 1000
  // nested records with a fileSize of 20 needs at least 20000 bytes left before anything is
  // allocated.
  switch (item->type) {
    case KMIF_NESTED:
    case KMIF_NESTED_BY_NAME: return n * static_cast<uint64_t>(item->design->fileSize > 0 ? item->design->fileSize : 1);
    case KMIF_BASEDATA: return n * 12;
    case KMIF_BIT1:
    case KMIF_BIT2:
    case KMIF_BIT4: return n ? PackedBytes(item->type, n) : 0;
    case KMIF_ENUM: return 2 * n;
    case KMIF_CHAR: return n;
    default: return n * RawElementBytes(item->type);
  }
}

bool ReadLeafRun(Reader &r, unsigned char *host, uint64_t n, const KMIF_ITEM *item, bool behindPointer,
                 Kerr_ErrorReport **err) {
  // Mirrors WriteLeafRun case by case, and the two must change together, since the file carries no
  // type marks that would reveal a difference.
  const int32_t code = item->type;
  const C *fn = ReaderName(code);
  if (const size_t width = RawWidth(code)) {
    const uint64_t bytes = n * RawElementBytes(code);
    if (kLittleEndian) return r.Read(host, bytes, fn, 2, err);
    const unsigned char *in = r.Take(bytes, fn, 2, err);
    if (!in) return false;
    CopyLittleEndian(host, in, bytes / width, width);
    return true;
  }
  if (code == KMIF_ENUM) {
    const unsigned char *in = r.Take(2 * n, fn, 2, err);
    if (!in) return false;
    for (uint64_t i = 0; i < n; ++i) {
      // The upper half of the host value is set to zero, so the result lies between 0 and 65535.
      const uint32_t v = GetU16(in + 2 * i);
      std::memcpy(host + 4 * i, &v, 4);
    }
    return true;
  }
  if (IsBits(code)) {
    // The writer puts one zero byte for an empty run behind a pointer. It must be consumed here,
    // or every following item would be read one byte early. In that case host may be null, since
    // nothing is unpacked.
    const uint64_t bytes = n ? PackedBytes(code, n) : (behindPointer ? 1 : 0);
    const unsigned char *in = r.Take(bytes, fn, 2, err);
    if (!in) return false;
    if (n) Unpack(host, in, n, code);
    return true;
  }
  return Fail(err, KTXT_T("kmif_MIFtoObject"), 6377, nullptr, KTXT_T("Invalid Kmif_Type %ld"), code);
}

bool ReadBaseData(Reader &r, Kgda_BaseData *record, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_MIFtoBaseData");
  ReportKeeper sub;
  // For a handle these bytes lie in the work buffer, so all four fields are extracted before the
  // next Take overwrites them.
  const unsigned char *head = r.Take(12, KTXT_T("kmif_MIFtoLong"), 2, sub.slot());
  if (!head) return Fail(err, fn, 8895, sub.release(), KTXT_T("kmif_MIFtoLong failed"));
  const int32_t numrows = static_cast<int32_t>(GetU32(head));
  const int32_t numcolumns = static_cast<int32_t>(GetU32(head + 4));
  const uint32_t datatype = GetU16(head + 8);
  const uint32_t objecttype = GetU16(head + 10);
  // Must come before the two table lookups below, which use datatype as their index.
  if (datatype >= 13 || objecttype > KGDA_RASTER_OBJECT)
    return Fail(err, fn, 9091, nullptr, KTXT_T("Invalid KMIF BaseData type!"));
  if (numrows < 0 || numcolumns < 0)
    return Fail(err, fn, 9092, nullptr, KTXT_T("Invalid KMIF BaseData shape %ld x %ld"), static_cast<long>(numrows),
                static_cast<long>(numcolumns));
  const int32_t code = kmsc_AddressOf_kmif_Type()[datatype];
  const int64_t valueBytes = kmsc_AddressOf_kgda_NumBytesPerPixel()[datatype];
  const bool matrix = objecttype == KGDA_MATRIX_OBJECT;
  const uint64_t lines = static_cast<uint64_t>(matrix ? numcolumns : numrows);
  const uint64_t perLine = static_cast<uint64_t>(matrix ? numrows : numcolumns);
  // Both factors are below 2^31, so the product stays below 2^62 and cannot overflow.
  const uint64_t elements = lines * perLine;
  // Size of one line in the file, where bit fields are packed: 10 KMIF_BIT1 values take 2 bytes,
  // while the host line holds one entry per value.
  const uint64_t lineFileBytes = perLine == 0   ? 0
                                 : IsBits(code) ? PackedBytes(code, perLine)
                                                : perLine * static_cast<uint64_t>(valueBytes);
  const uint64_t hostBytes = elements * static_cast<uint64_t>(valueBytes);
  // The element count is tested first, so a hostBytes product that wrapped for a huge shape is
  // still refused. The line test matters for shapes without lines, such as 0 rows of very many
  // columns, because pitch is a 32-bit field.
  if (elements > INT32_MAX || hostBytes > INT32_MAX || perLine * static_cast<uint64_t>(valueBytes) > INT32_MAX)
    return Fail(err, fn, 9093, nullptr, KTXT_T("BaseData of %ld x %ld is too large"), static_cast<long>(numrows),
                static_cast<long>(numcolumns));
  // All lines are checked at once, so a truncated input is refused before the record is changed or
  // memory is allocated.
  if (!r.Need(lines * lineFileBytes, fn, 9094, err)) return false;
  // A record that already has data is filled in place, using its own pitch. Shape and types must
  // match exactly, since the existing block was sized for them.
  if (record->data) {
    if (record->numrows != numrows || record->numcolumns != numcolumns ||
        static_cast<uint32_t>(record->datatype) != datatype || static_cast<uint32_t>(record->objecttype) != objecttype)
      return Fail(err, fn, 9095, nullptr,
                  KTXT_T("The stored BaseData (%ld x %ld, type %ld, object %ld) does not match the record's data "
                         "(%ld x %ld, type %ld, object %ld)"),
                  static_cast<long>(numrows), static_cast<long>(numcolumns), static_cast<long>(datatype),
                  static_cast<long>(objecttype), static_cast<long>(record->numrows),
                  static_cast<long>(record->numcolumns), static_cast<long>(record->datatype),
                  static_cast<long>(record->objecttype));
  } else {
    record->numrows = numrows;
    record->numcolumns = numcolumns;
    record->datatype = static_cast<Kgda_PixelType>(datatype);
    record->objecttype = static_cast<Kgda_ObjectType>(objecttype);
    record->derivedFlag = 0;
    record->numelements = static_cast<int32_t>(elements);
    record->numbytes = static_cast<int32_t>(valueBytes);
    // A new block has no padding: one line follows the other, perLine * valueBytes apart.
    record->pitch = static_cast<int32_t>(perLine * static_cast<uint64_t>(valueBytes));
    record->data = nullptr;
    record->dataStart = nullptr;
    if (hostBytes) {
      record->data = static_cast<unsigned char *>(kmsc_HeapMalloc(hostBytes));
      if (!record->data) return Fail(err, fn, 8917, nullptr, KTXT_T("No memory"));
      // A fresh block starts with its first line, so both pointers are the same. It belongs to the
      // record from here on and stays there if reading a line fails later.
      record->dataStart = record->data;
    }
  }
  if (!elements) return true;
  for (uint64_t k = 0; k < lines; ++k) {
    unsigned char *line = record->data + static_cast<int64_t>(record->pitch) * static_cast<int64_t>(k);
    ReportKeeper lineErr;
    bool ok;
    if (IsBits(code)) {
      const unsigned char *in = r.Take(lineFileBytes, ReaderName(code), 2, lineErr.slot());
      ok = in != nullptr;
      if (ok) Unpack(line, in, perLine, code);
    } else if (kLittleEndian) {
      ok = r.Read(line, lineFileBytes, ReaderName(code), 2, lineErr.slot());
    } else {
      // As in WriteBaseData, code 8 stands for plain single bytes here and is not decoded as text.
      const size_t width = code == KMIF_CHAR ? 1 : RawWidth(code);
      const unsigned char *in = r.Take(lineFileBytes, ReaderName(code), 2, lineErr.slot());
      ok = in != nullptr;
      if (ok) CopyLittleEndian(line, in, lineFileBytes / width, width);
    }
    if (!ok) {
      // Indexed by datatype, with one entry for each of the 13 values the check above lets
      // through.
      static const int32_t kNumbers[] = {8944, 8957, 8970, 8984, 8998, 9013, 9013, 9028, 9028, 9042, 9057, 9071, 9085};
      return Fail(err, fn, kNumbers[datatype], lineErr.release(), KTXT_T("%s failed"), ReaderName(code));
    }
  }
  return true;
}

bool ReadElements(Reader &r, unsigned char *host, uint64_t n, const KMIF_ITEM *item, bool behindPointer,
                  Kerr_ErrorReport **err) {
  // Counterpart of WriteElements. host must have room for n elements, and nested records in it
  // must hold valid or null pointers, because ReadItems may reuse the blocks it finds there.
  const int32_t code = item->type;
  switch (code) {
    case KMIF_NESTED:
    case KMIF_NESTED_BY_NAME:
      for (uint64_t i = 0; i < n; ++i) {
        ReportKeeper sub;
        if (!ReadItems(r, host + i * static_cast<uint64_t>(item->design->hostSize), item->design, sub.slot()))
          return Fail(err, KTXT_T("kmif_MIFtoObject"), 6376, sub.release(), KTXT_T("kmif_MIFtoObject failed"));
      }
      return true;
    case KMIF_BASEDATA:
      for (uint64_t i = 0; i < n; ++i) {
        ReportKeeper sub;
        if (!ReadBaseData(r, reinterpret_cast<Kgda_BaseData *>(host) + i, sub.slot()))
          return Fail(err, KTXT_T("kmif_MIFtoObject"), 6357, sub.release(), KTXT_T("kmif_MIFtoBaseData failed"));
      }
      return true;
    default: {
      ReportKeeper sub;
      if (!ReadLeafRun(r, host, n, item, behindPointer, sub.slot()))
        return Fail(err, KTXT_T("kmif_MIFtoObject"), ReaderNumber(code), sub.release(), KTXT_T("%s failed"),
                    ReaderName(code));
      return true;
    }
  }
}

// Stores a decoded fixed text of n host characters: the text, then zeros.
// In the 8-bit build a re-encoded fallback character that does not fit
// ends the text before it, with a printed warning.
void StoreFixedText(void *host, uint64_t n, const std::basic_string<C> &text, const KMIF_ITEM *item) {
  uint64_t used = text.size();
  if (used > n) {
    // Too long a text does not fail the conversion: it is shortened, a warning is printed and
    // reading goes on.
    used = kmif_utf8::FittingPrefix(text, n);
    Kerr_ErrorReport *warning =
        kerr_CreateErrorReport(KTXT_T("kmif_MIFtoChar"), 7301, 1, nullptr,
                               KTXT_T("The text of item %s does not fit its %ld characters; it ends after %ld"),
                               item->name, static_cast<long>(n), static_cast<long>(used));
    PrintAndFree(&warning);
  }
  // The field may stand at any offset: filled bytewise.
  if (used) std::memcpy(host, text.data(), used * sizeof(C));
  // The rest of the field is cleared so that no characters of an earlier value remain after the
  // text.
  if (n > used) std::memset(static_cast<unsigned char *>(host) + used * sizeof(C), 0, (n - used) * sizeof(C));
}

// Decodes n file bytes of characters: a fixed field up to its first zero
// byte, a counted run whole.
bool DecodeText(Reader &r, uint64_t n, bool fixed, std::basic_string<C> &text, Kerr_ErrorReport **err) {
  ReportKeeper sub;
  // The whole field is consumed even if the text ends earlier, so the next item starts in the
  // right place.
  const unsigned char *in = r.Take(n, KTXT_T("kmif_MIFtoChar"), 7300, sub.slot());
  if (!in) return Fail(err, KTXT_T("kmif_MIFtoObject"), 6285, sub.release(), KTXT_T("kmif_MIFtoChar failed"));
  uint64_t used = n;
  // When there is no zero byte, find returns the end and the full n bytes are decoded.
  if (fixed) used = static_cast<uint64_t>(std::find(in, in + n, 0) - in);
  text.clear();
  kmif_utf8::Decode(in, used, text);
  return true;
}

// Frees *block and stores a new zero-filled block of n elements (NULL for
// n = 0) after checking that the input holds them.
bool Reallocate(Reader &r, void **block, uint64_t n, const KMIF_ITEM *item, int32_t number, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_MIFtoObject");
  // Runs before the old block is freed, so a count that the input cannot satisfy leaves the
  // record's block as it was.
  if (!r.Need(MinFileBytes(item, n), fn, 6183, err)) return false;
  const uint64_t bytes = n * static_cast<uint64_t>(item->hostBytesPerElement);
  // The pointer is set to null right after the free. If the allocation then fails, the record does
  // not keep an address that is no longer valid.
  kmsc_HeapFree(*block);
  *block = nullptr;
  // The new block must be zero-filled because reading nested records or base data into it looks at
  // the pointers there: a leftover value would be taken for an existing block.
  if (!bytes) return true;
  *block = kmsc_HeapMalloc(bytes);
  if (!*block) return Fail(err, fn, number, nullptr, KTXT_T("No memory"));
  return true;
}

bool ReadPointerItem(Reader &r, unsigned char *slot, const KMIF_ITEM *item, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_MIFtoObject");
  ReportKeeper sub;
  const unsigned char *words = r.Take(8, KTXT_T("kmif_MIFtoLong"), 2, sub.slot());
  if (!words) return Fail(err, fn, 6150, sub.release(), KTXT_T("kmif_MIFtoLong failed"));
  // Both words may lie in the work buffer, so the count is taken out before anything else is read.
  const uint64_t fileCount = GetU32(words);  // the offset word is not used
  if (item->countedPointer) {
    auto *ptr = reinterpret_cast<Kmif_PTR *>(slot);
    uint64_t count = fileCount;
    std::basic_string<C> text;
    if (item->type == KMIF_CHAR) {
      // Decoded before any allocation, since the host count is the number of decoded characters
      // and not the file's byte count: one character may take several UTF-8 bytes.
      if (!DecodeText(r, fileCount, false, text, err)) return false;
      count = text.size();
    }
    // A block of exactly the right count is kept and overwritten, so its address stays valid for
    // whoever holds it. Any other count replaces the block.
    if (!(ptr->pointer && ptr->count == count)) {
      if (item->type == KMIF_CHAR) {
        kmsc_HeapFree(ptr->pointer);
        ptr->pointer = count ? kmsc_HeapMalloc(count * sizeof(C)) : nullptr;
        // The count is zeroed before the new block is secured and set again only on success, so it
        // never claims elements that are not there.
        ptr->count = 0;
        if (count && !ptr->pointer) return Fail(err, fn, 6218, nullptr, KTXT_T("No memory"));
      } else {
        ptr->count = 0;
        if (!Reallocate(r, &ptr->pointer, count, item, 6218, err)) return false;
      }
      ptr->count = static_cast<uint32_t>(count);
    }
    if (item->type == KMIF_CHAR) {
      if (count) std::memcpy(ptr->pointer, text.data(), count * sizeof(C));
      return true;
    }
    // For count 0 the pointer is null and nothing is stored, but a bit-field run still consumes
    // its single byte.
    return ReadElements(r, static_cast<unsigned char *>(ptr->pointer), count, item, true, err);
  }
  void *block;
  std::memcpy(&block, slot, sizeof block);
  const uint64_t designCount = static_cast<uint64_t>(item->count);
  // A plain pointer has no count of its own in the host record, so the file must hold either the
  // design's count or 0, which stands for a null pointer.
  if (fileCount != 0 && fileCount != designCount)
    return Fail(err, fn, 6184, nullptr, KTXT_T("Item %s holds %llu elements where its design has %llu"), item->name,
                static_cast<unsigned long long>(fileCount), static_cast<unsigned long long>(designCount));
  // The writer stores 0 for a null pointer, so an existing block is released and the slot becomes
  // null again.
  if (fileCount == 0) {
    kmsc_HeapFree(block);
    block = nullptr;
    std::memcpy(slot, &block, sizeof block);
    return IsBits(item->type) ? ReadLeafRun(r, nullptr, 0, item, true, err) : true;
  }
  // An existing block is reused and must have room for the design's count of elements.
  if (!block) {
    if (!Reallocate(r, &block, fileCount, item, 6182, err)) return false;
    // Stored before the elements are read, so that the record owns the block even if reading them
    // fails.
    std::memcpy(slot, &block, sizeof block);
  }
  if (item->type == KMIF_CHAR) {
    std::basic_string<C> text;
    if (!DecodeText(r, fileCount, true, text, err)) return false;
    StoreFixedText(block, fileCount, text, item);
    return true;
  }
  return ReadElements(r, static_cast<unsigned char *>(block), fileCount, item, true, err);
}

bool ReadItems(Reader &r, unsigned char *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  if (!object || !design || !design->items)
    return Fail(err, KTXT_T("kmif_MIFtoObject"), 6112, nullptr, KTXT_T("Invalid object or design!"));
  // Items are read strictly in list order, since only the bytes consumed so far say where the next
  // one begins. After a failure the items already read keep their new values.
  for (const KMIF_ITEM *item = design->items; item; item = item->next) {
    unsigned char *slot = object + item->hostOffset;
    if (item->pointer) {
      if (!ReadPointerItem(r, slot, item, err)) return false;
      continue;
    }
    const uint64_t count = static_cast<uint64_t>(item->count);
    if (item->type == KMIF_CHAR) {
      // Held across decoding and storing; neither of those helpers uses this scratch itself.
      const Scratch<std::basic_string<C>> scratch(tDecoded);
      if (!DecodeText(r, count, true, *scratch, err)) return false;
      StoreFixedText(slot, count, *scratch, item);
      continue;
    }
    if (!ReadElements(r, slot, count, item, false, err)) return false;
  }
  return true;
}

int32_t Produced(int64_t total, const C *fn, int32_t number, Kerr_ErrorReport **err) {
  // The entry points return 32-bit counts. For a conversion this check comes after the walk, so
  // the output has already been produced when the error is reported.
  if (total > INT32_MAX) {
    Fail(err, fn, number, nullptr, KTXT_T("The file form takes more than 2 GiB"));
    return -1;
  }
  return static_cast<int32_t>(total);
}

// Common body of the three reading entry points. It returns the bytes consumed, or -1 with the
// inner report attached to one carrying the caller's name and number.
int32_t ConvertToHost(_kfio_FdRec *handle, const void **cursor, uint64_t limit, const KMIF_DESIGN *design, void *object,
                      const C *fn, int32_t number, Kerr_ErrorReport **err) {
  const unsigned char *memory = cursor ? static_cast<const unsigned char *>(*cursor) : nullptr;
  if (!handle && !memory) {
    Fail(err, fn, number, nullptr, KTXT_T("Neither a file handle nor bytes"));
    return -1;
  }
  Reader r(handle, handle ? nullptr : memory, limit);
  ReportKeeper sub;
  if (!ReadItems(r, static_cast<unsigned char *>(object), design, sub.slot())) {
    Fail(err, fn, number, sub.release(), KTXT_T("kmif_MIFtoObject failed"));
    return -1;
  }
  // The cursor moves only after the whole record was read; on failure the caller's pointer is
  // unchanged.
  if (!handle) *cursor = memory + r.Consumed();
  // A count too large for the return type is capped at INT32_MAX, because the object is already
  // complete. The cursor still moves by the full amount.
  return static_cast<int32_t>(std::min<uint64_t>(r.Consumed(), INT32_MAX));
}

}  // namespace

namespace kmif_internal {
// Runs the writer with neither target, so no bytes are stored and only the total is kept. Returns
// -1 on failure, which no valid total can be.
int64_t ObjectFileSize(const void *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  Writer w(nullptr, nullptr);
  if (!WriteItems(w, static_cast<const unsigned char *>(object), design, err)) return -1;
  return w.Total();
}
}  // namespace kmif_internal

extern "C" {

BASALT_API int32_t kmif_ConvertToMIF(_kfio_FdRec *handle, const void *object, const KMIF_DESIGN *design, void *buffer,
                                     Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ConvertToMIF");
  if (!object) {
    Fail(err, fn, 5661, nullptr, KTXT_T("Invalid object"));
    return -1;
  }
  if (!handle && !buffer) {
    Fail(err, fn, 5662, nullptr, KTXT_T("Neither a file handle nor a buffer"));
    return -1;
  }
  // When both are given the handle wins and the buffer is ignored. A buffer must be large enough
  // for the whole file form, since its size is not known here; kmif_ObjectSize gives the number of
  // bytes needed.
  Writer w(handle, handle ? nullptr : static_cast<unsigned char *>(buffer));
  ReportKeeper sub;
  if (!WriteItems(w, static_cast<const unsigned char *>(object), design, sub.slot())) {
    Fail(err, fn, 5671, sub.release(), KTXT_T("kmif_ObjectToMIF failed"));
    return -1;
  }
  if (handle) {
    ThreadState *state = State();
    if (state && state->flush) kfio_Flush(handle, nullptr);
  }
  return Produced(w.Total(), fn, 5672, err);
}

BASALT_API int32_t kmif_ConvertToHost(_kfio_FdRec *handle, const void *bytes, const KMIF_DESIGN *design, void *object,
                                      Kerr_ErrorReport **err) {
  ClearSlot(err);
  // A local copy of the pointer absorbs the advance, so this variant does not tell the caller
  // where the record ended except through the returned count.
  const void *cursor = bytes;
  return ConvertToHost(handle, handle ? nullptr : &cursor, kUnbounded, design, object, KTXT_T("kmif_ConvertToHost"),
                       6053, err);
}

BASALT_API int32_t kmif_ConvertToHostX(_kfio_FdRec *handle, const void **cursor, const KMIF_DESIGN *design,
                                       void *object, Kerr_ErrorReport **err) {
  ClearSlot(err);
  // Moves the caller's own cursor past the record, so records stored one after another can be read
  // by repeated calls.
  return ConvertToHost(handle, handle ? nullptr : cursor, kUnbounded, design, object, KTXT_T("kmif_ConvertToHostX"),
                       6075, err);
}

BASALT_API int32_t kmif_ConvertToHostBounded(_kfio_FdRec *handle, const void **cursor, size_t length,
                                             const KMIF_DESIGN *design, void *object, Kerr_ErrorReport **err) {
  ClearSlot(err);
  // With memory, length is the number of bytes at the cursor. With a handle, the smaller of length
  // and the rest of the file applies.
  return ConvertToHost(handle, handle ? nullptr : cursor, length, design, object, KTXT_T("kmif_ConvertToHostBounded"),
                       6076, err);
}

BASALT_API int32_t kmif_ObjectSize(const void *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ObjectSize");
  ReportKeeper sub;
  const int64_t total = ObjectFileSize(object, design, sub.slot());
  if (total < 0) {
    Fail(err, fn, 1, sub.release(), KTXT_T("Error reported by function kmif_ObjectToMIF"));
    // Failure is reported as 0 and not as -1, so callers tell it from a real size by the error
    // report.
    return 0;
  }
  const int32_t size = Produced(total, fn, 2, err);
  return size < 0 ? 0 : size;
}

BASALT_API void kmif_StreamImmediateFlushDisable(int32_t, Kerr_ErrorReport **err) {
  ClearSlot(err);
  // The flag belongs to the calling thread only, and nothing happens if its state cannot be
  // created.
  if (ThreadState *state = State()) state->flush = 0;
}

// Clears the flag as well: a conversion never flushes its handle on its
// own; callers flush when they need to.
BASALT_API void kmif_StreamImmediateFlushEnable(int32_t, Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (ThreadState *state = State()) state->flush = 0;
}

}  // extern "C"
