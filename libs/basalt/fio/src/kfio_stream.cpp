// Stream-named functions over toolkit handles (no report slot: reports are
// printed and freed), 64-bit positioning and truncation, the halves of
// 64-bit offsets, unsigned 64-bit arithmetic on little-endian bytes, and
// the text of the last error.
#include "kfio_internal.h"

#include "kconv.h"
#include "kerr_chain.h"
#include "kle.h"
#include "kstr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

using T = Ktxt_TChar;
using basalt_impl::PrintAndFree;
using kfio_impl::HasSpan;
using kfio_impl::IsLive;
using kle::GetU32;
using kle::PutU32;

namespace {

constexpr size_t kErrorTextSize = 256;
// One text per thread, so a pointer returned by kstr_LastError is not overwritten by other
// threads. The next call on the same thread replaces it, and callers must not free it.
thread_local T t_errorText[kErrorTextSize];

// Longer text is cut at 255 characters, which leaves the last slot for the terminator.
void SetErrorText(const char *text) {
  const std::basic_string<T> t = basalt_impl::Convert<T>(text);
  const size_t n = std::min(t.size(), kErrorTextSize - 1);
  std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), t_errorText);
  t_errorText[n] = 0;
}

}  // namespace

extern "C" {

_kfio_FdRec *kfio_fopen(const T *path, const T *mode) {
  Kerr_ErrorReport *err = nullptr;
  _kfio_FdRec *fd = kfio_Open(path, mode, &err);
  // Printing and freeing the report may change errno, so the value left by the open is put back
  // for callers that read it as after fopen.
  const int saved = errno;
  PrintAndFree(&err);
  errno = saved;
  return fd;
}

// The old handle is flushed and closed before the new open, and failures there are printed without
// stopping it. If the open then fails, the old stream is gone too, so callers must go on with the
// returned handle.
_kfio_FdRec *kfio_freopen(const T *path, const T *mode, _kfio_FdRec *fd) {
  Kerr_ErrorReport *err = nullptr;
  if (IsLive(fd)) {
    kfio_Flush(fd, &err);
    PrintAndFree(&err);
    kfio_Close(fd, &err);
    PrintAndFree(&err);
  }
  return kfio_fopen(path, mode);
}

int kfio_fclose(_kfio_FdRec *fd) {
  Kerr_ErrorReport *err = nullptr;
  const int result = kfio_Close(fd, &err);
  PrintAndFree(&err);
  return result == 0 ? 0 : EOF;
}

int kfio_fflush(_kfio_FdRec *fd) {
  Kerr_ErrorReport *err = nullptr;
  const int result = kfio_Flush(fd, &err);
  PrintAndFree(&err);
  return result;
}

int kfio_feof(_kfio_FdRec *fd) { return IsLive(fd) ? fd->eof : 0; }

int64_t kfio_ftello(_kfio_FdRec *fd) { return IsLive(fd) ? fd->position : -1; }

int kfio_fgetpos(_kfio_FdRec *fd, int64_t *position) {
  if (!IsLive(fd) || !position) return -1;
  *position = fd->position;
  return 0;
}

int kfio_fsetpos(_kfio_FdRec *fd, const int64_t *position) {
  if (!IsLive(fd) || !position) return -1;
  return kfio_fseeko(fd, *position, 0);
}

int kfio_fseeko(_kfio_FdRec *fd, int64_t offset, int whence) {
  if (!IsLive(fd) || whence < 0 || whence > 2) return -1;
  Kerr_ErrorReport *err = nullptr;
  // The end of the file depends on bytes still in the buffer, so they are written out first, and a
  // seek from the end skips the in-buffer shortcut below.
  if (whence == 2) {
    kfio_BufferFlush(fd, &err);
    if (err) {
      // The buffer could not be written out: moving on would strand it.
      PrintAndFree(&err);
      return -1;
    }
    return kfio_Win32SeekHelper(fd, 2, offset);
  }
  const int64_t target = whence == 0 ? offset : fd->position + offset;
  // A target inside the buffered span needs no system call. With bufferStart 1000, 100 valid bytes
  // and target 1040, bufferOffset becomes 40 and the OS position is left alone.
  if (HasSpan(fd) && target >= fd->bufferStart && target < fd->bufferStart + fd->validBytes - 1) {
    fd->position = target;
    fd->bufferOffset = static_cast<int32_t>(target - fd->bufferStart);
    // Pushed-back characters belong to the position being left, and the end-of-file mark no longer
    // holds after a move.
    fd->pushbackCount = 0;
    fd->eof = 0;
    return 0;
  }
  kfio_BufferFlush(fd, &err);
  if (err) {
    PrintAndFree(&err);
    return -1;
  }
  // After the write-out the OS position is the logical position, so a
  // relative move lands on the target.
  return kfio_Win32SeekHelper(fd, whence, offset);
}

int kfio_ftruncate(_kfio_FdRec *fd, int64_t length) {
  if (!IsLive(fd) || length < 0) return -1;
  // The position is restored after the cut, but not beyond the new end: position 500 with length
  // 200 ends at 200, while position 100 stays 100.
  int64_t remembered = fd->position;
  int result = 0;
  Kerr_ErrorReport *err = nullptr;
  kfio_BufferFlush(fd, &err);
  // Both layers must be empty before the cut: bytes written out later could extend the file past
  // length again. The buffer goes first because its flush may hand bytes to the write-behind
  // store.
  if (!err) kfio_impl::WriteBehindFlush(fd, &err);
  if (err) {
    PrintAndFree(&err);
    return -1;
  }
  if (kfio_Win32SeekHelper(fd, 0, length) != 0) {
    result = -1;
  } else if (kfio_impl::Sys().ftruncate(static_cast<int>(fd->osHandle), length) != 0) {
    kfio_impl::SetLastOsError(errno);
    result = -1;
  } else if (remembered > length) {
    remembered = length;
  }
  if (remembered >= 0 && kfio_fseeko(fd, remembered, 0) != 0 && result == 0) result = -1;
  return result;
}

size_t kfio_fread(void *buffer, size_t size, size_t count, _kfio_FdRec *fd) {
  // The division tests the product without overflowing: with size 4 the largest count is
  // 536870911. A larger request returns 0 and reads nothing.
  if (size == 0 || count == 0 || size > INT32_MAX || count > INT32_MAX / size) return 0;
  const int32_t bytes = kfio_Fread(buffer, 1, static_cast<int32_t>(size * count), fd);
  // Whole items are counted: 10 bytes at size 4 give 2.
  return static_cast<size_t>(bytes) / size;
}

size_t kfio_fwrite(const void *data, size_t size, size_t count, _kfio_FdRec *fd) {
  if (size == 0 || count == 0 || size > INT32_MAX || count > INT32_MAX / size) return 0;
  const int32_t bytes = kfio_Fwrite(data, 1, static_cast<int32_t>(size * count), fd);
  return static_cast<size_t>(bytes) / size;
}

// Standard streams go straight to kfio_Vfprintf. Other handles get the text formatted on the heap,
// converted to char and written in one call, so the size checks apply to converted bytes, not
// characters.
int kfio_fprintf(_kfio_FdRec *fd, const T *format, ...) {
  va_list args;
  va_start(args, format);
  if (kfio_impl::IsStandardStream(fd)) {
    const int n = kfio_Vfprintf(fd, format, args);
    va_end(args);
    return n;
  }
  T *text = kstr_Vsprintf(nullptr, format, nullptr, args);
  va_end(args);
  if (!text) return -1;
  const std::string bytes = basalt_impl::Convert<char>(text);
  kmsc_HeapFree(text);
  if (bytes.empty()) return 0;
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return -1;
  return kfio_Fwrite(bytes.data(), static_cast<int32_t>(bytes.size()), 1, fd);
}

// Success is judged by the report alone; the return value of kfio_Seek is not looked at.
int kfio_CompatibleFseek(_kfio_FdRec *fd, int32_t offset, int whence) {
  Kerr_ErrorReport *err = nullptr;
  kfio_Seek(fd, offset, whence, &err);
  if (err) {
    PrintAndFree(&err);
    return -1;
  }
  return 0;
}

// Replaces the upper half and keeps the lower: 0x0000000100000002 with the value 5 becomes
// 0x0000000500000002. The work is done unsigned, so the sign bit needs no special case.
void kfio_off_tHODWSet(int64_t *offset, const void *bytes) {
  if (!offset || !bytes) return;
  const uint64_t v = static_cast<uint64_t>(*offset);
  *offset = static_cast<int64_t>((v & 0xFFFFFFFFull) | uint64_t(GetU32(bytes)) << 32);
}

// The shift is unsigned, so a negative offset yields its raw upper half: -1 gives 0xFFFFFFFF.
void kfio_off_tHODWGet(const int64_t *offset, void *bytes) {
  if (offset && bytes) PutU32(bytes, static_cast<uint32_t>(static_cast<uint64_t>(*offset) >> 32));
}

void kfio_off_tLODWSet(int64_t *offset, const void *bytes) {
  if (!offset || !bytes) return;
  const uint64_t v = static_cast<uint64_t>(*offset);
  *offset = static_cast<int64_t>((v & 0xFFFFFFFF00000000ull) | GetU32(bytes));
}

void kfio_off_tLODWGet(const int64_t *offset, void *bytes) {
  if (offset && bytes) PutU32(bytes, static_cast<uint32_t>(static_cast<uint64_t>(*offset)));
}

// Returns the carry out of bit 63. Both operands are read in full before anything is stored, so
// sum may be the same memory as a or b.
int kfio_UInt64Add(const void *a, const void *b, void *sum) {
  const auto *pa = static_cast<const unsigned char *>(a);
  const auto *pb = static_cast<const unsigned char *>(b);
  // Bit 32 of low is the carry: 0xFFFFFFFF + 1 gives 0x100000000, which stores 0 and adds 1 to the
  // high half.
  const uint64_t low = uint64_t(GetU32(pa)) + GetU32(pb);
  const uint64_t high = uint64_t(GetU32(pa + 4)) + GetU32(pb + 4) + (low >> 32);
  auto *out = static_cast<unsigned char *>(sum);
  PutU32(out, static_cast<uint32_t>(low));
  PutU32(out + 4, static_cast<uint32_t>(high));
  return static_cast<int>(high >> 32);
}

int kfio_UInt64Sub(const void *a, const void *b, void *difference) {
  const auto *pa = static_cast<const unsigned char *>(a);
  const auto *pb = static_cast<const unsigned char *>(b);
  const uint32_t aLow = GetU32(pa), bLow = GetU32(pb), aHigh = GetU32(pa + 4), bHigh = GetU32(pb + 4);
  // For 0x100000000 - 1 the low half borrows: low wraps to 0xFFFFFFFF, high is 1 - 0 - 1 = 0, and
  // the returned borrow is 0.
  const uint32_t borrowLow = aLow < bLow ? 1 : 0;
  const uint32_t low = aLow - bLow;
  const uint32_t high = aHigh - bHigh - borrowLow;
  // The sum is formed in 64 bits because bHigh 0xFFFFFFFF plus a borrow would wrap to 0 in 32 bits
  // and hide the outgoing borrow.
  const int borrow = (uint64_t(bHigh) + borrowLow > aHigh) ? 1 : 0;
  auto *out = static_cast<unsigned char *>(difference);
  PutU32(out, low);
  PutU32(out + 4, high);
  return borrow;
}

void kfio_UInt64MultiplyFromUInt32(uint32_t a, uint32_t b, void *product) {
  // Shift and add over the bits of b, least significant first, in two
  // 32-bit halves.
  uint32_t low = 0, high = 0;
  uint32_t addLow = a, addHigh = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (b & (1u << bit)) {
      const uint32_t before = low;
      low += addLow;
      // An unsigned sum smaller than its old value has wrapped, which is the carry into the high
      // half.
      high += addHigh + (low < before ? 1 : 0);
    }
    // The top bit of addLow must move up before addLow is shifted. With a = 0x80000000 and b = 2,
    // the pair becomes 1:0 after bit 0, and the product is 0x100000000.
    addHigh = (addHigh << 1) | (addLow >> 31);
    addLow <<= 1;
  }
  auto *out = static_cast<unsigned char *>(product);
  PutU32(out, low);
  PutU32(out + 4, high);
}

// A recorded OS error comes before errno and is not cleared here. The errno branch clears what it
// reported, so a second call does not repeat it.
const T *kstr_LastError(void) {
  const int os = kfio_impl::LastOsError();
  char text[kErrorTextSize];
  if (os != 0) {
    // This form of strerror_r may return a fixed string and leave the array unused, so the
    // returned pointer is what counts.
    const char *message = strerror_r(os, text, sizeof text);
    SetErrorText(message && *message ? message : "Could not get last error message.");
    return t_errorText;
  }
  const char *message = strerror_r(errno, text, sizeof text);
  SetErrorText(message ? message : "");
  errno = 0;
  return t_errorText;
}

}  // extern "C"
