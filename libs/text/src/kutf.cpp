// The kutf_ converters: thin wrappers over ICU's u_strFromUTF8, u_strToUTF8,
// u_strFromUTF32 and u_strToUTF32 that fix three things ICU leaves to the
// caller:
//   - a length query (null dest, capacity 0) answers success, not overflow;
//   - a caller who asks for termination sees a result without room for the
//     terminator as an overflow, not as a warning;
//   - on ill-formed input ICU reports U_INVALID_CHAR_FOUND but neither the
//     length of what it wrote nor a terminator. Here the well-formed part in
//     front of the first ill-formed sequence is found with ICU's own
//     iteration macros and converted again, so dest holds exactly that part,
//     terminated when room is left, and *destLength tells its length.
#include "ostratext/kutf.h"

#include <cstring>
#include <memory>
#include <new>

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

static_assert(sizeof(char32_t) == sizeof(UChar32));

int32_t LengthOf(const char* s, int32_t n) { return n >= 0 ? n : static_cast<int32_t>(std::strlen(s)); }
int32_t LengthOf(const char16_t* s, int32_t n) { return n >= 0 ? n : u_strlen(s); }
int32_t LengthOf(const char32_t* s, int32_t n) {
  if (n >= 0) return n;
  int32_t i = 0;
  while (s[i] != 0) ++i;
  return i;
}

// Number of source units in front of the first ill-formed sequence (n when
// the whole source is well-formed), by the same rules the ICU conversion
// functions apply.
int32_t WellFormedPrefix(const char* s, int32_t n) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s);
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    if (c < 0) return start;
  }
  return n;
}

int32_t WellFormedPrefix(const char16_t* s, int32_t n) {
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(s, i, n, c);
    if (U_IS_SURROGATE(c)) return start;
  }
  return n;
}

int32_t WellFormedPrefix(const char32_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] > 0x10FFFF || U_IS_SURROGATE(s[i])) return i;
  }
  return n;
}

// ICU's functions, with the project's unit types.
void FromUTF8(char16_t* d, int32_t cap, int32_t* len, const char* s, int32_t n, UErrorCode* st) {
  u_strFromUTF8(d, cap, len, s, n, st);
}
void ToUTF8(char* d, int32_t cap, int32_t* len, const char16_t* s, int32_t n, UErrorCode* st) {
  u_strToUTF8(d, cap, len, s, n, st);
}
void FromUTF32(char16_t* d, int32_t cap, int32_t* len, const char32_t* s, int32_t n, UErrorCode* st) {
  u_strFromUTF32(d, cap, len, reinterpret_cast<const UChar32*>(s), n, st);
}
void ToUTF32(char32_t* d, int32_t cap, int32_t* len, const char16_t* s, int32_t n, UErrorCode* st) {
  u_strToUTF32(reinterpret_cast<UChar32*>(d), cap, len, s, n, st);
}

// The status mappings every converter applies last.
UErrorCode FinalStatus(const void* dest, int32_t capacity, int terminate, UErrorCode st) {
  if (dest == nullptr && capacity == 0 && (st == U_BUFFER_OVERFLOW_ERROR || st == U_STRING_NOT_TERMINATED_WARNING)) {
    return U_ZERO_ERROR;  // a length query
  }
  if (terminate != 0 && st == U_STRING_NOT_TERMINATED_WARNING) return U_BUFFER_OVERFLOW_ERROR;
  return st;
}

// The checks every conversion starts with; false when the call ends here:
// no status slot, an earlier error in it, or a NULL source of length 0
// (nothing written, success).
template <class S>
bool StartConversion(int32_t* destLength, const S* src, int32_t srcLength, int* status) {
  if (status == nullptr) return false;
  if (src == nullptr && srcLength == 0) {
    if (destLength) *destLength = 0;
    *status = U_ZERO_ERROR;
    return false;
  }
  return *status <= U_ZERO_ERROR;
}

template <class D, class S, class Icu>
D* Direct(D* dest, int32_t capacity, int32_t* destLength, const S* src, int32_t srcLength, int terminate, int* status,
          Icu icu) {
  if (!StartConversion(destLength, src, srcLength, status)) return dest;
  UErrorCode st = static_cast<UErrorCode>(*status);
  int32_t length = 0;
  icu(dest, capacity, &length, src, srcLength, &st);
  if (st == U_INVALID_CHAR_FOUND) {
    UErrorCode again = U_ZERO_ERROR;
    icu(dest, capacity, &length, src, WellFormedPrefix(src, LengthOf(src, srcLength)), &again);
  } else {
    st = FinalStatus(dest, capacity, terminate, st);
  }
  if (destLength) *destLength = length;
  *status = st;
  return dest;
}

template <class D, class S, class ToUTF16, class FromUTF16>
D* ViaUTF16(D* dest, int32_t capacity, int32_t* destLength, const S* src, int32_t srcLength, int terminate, int* status,
            ToUTF16 toUTF16, FromUTF16 fromUTF16) {
  if (!StartConversion(destLength, src, srcLength, status)) return dest;
  UErrorCode st = static_cast<UErrorCode>(*status);
  if (destLength) *destLength = 0;

  int32_t wideLength = 0;
  toUTF16(nullptr, 0, &wideLength, src, srcLength, &st);
  const bool illFormed = st == U_INVALID_CHAR_FOUND;
  if (illFormed) {
    // Go on with the well-formed part only; the status says ill-formed.
    srcLength = WellFormedPrefix(src, LengthOf(src, srcLength));
    st = U_ZERO_ERROR;
    toUTF16(nullptr, 0, &wideLength, src, srcLength, &st);
  }
  if (st == U_BUFFER_OVERFLOW_ERROR || st == U_STRING_NOT_TERMINATED_WARNING) st = U_ZERO_ERROR;
  if (U_FAILURE(st)) {
    *status = st;
    return dest;
  }
  std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[static_cast<size_t>(wideLength) + 1]);
  if (!wide) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return dest;
  }
  toUTF16(wide.get(), wideLength + 1, &wideLength, src, srcLength, &st);
  int32_t length = 0;
  fromUTF16(dest, capacity, &length, wide.get(), wideLength, &st);
  st = illFormed && !(U_FAILURE(st) && st != U_BUFFER_OVERFLOW_ERROR) ? U_INVALID_CHAR_FOUND
                                                                      : FinalStatus(dest, capacity, terminate, st);
  if (destLength) *destLength = length;
  *status = st;
  return dest;
}

}  // namespace

extern "C" {

char16_t* kutf_ConvertUTF8TextToUTF16Text(char16_t* dest, int32_t destCapacity, int32_t* destLength, const char* src,
                                          int32_t srcLength, int terminate, int* status) {
  return Direct(dest, destCapacity, destLength, src, srcLength, terminate, status, FromUTF8);
}

char* kutf_ConvertUTF16TextToUTF8Text(char* dest, int32_t destCapacity, int32_t* destLength, const char16_t* src,
                                      int32_t srcLength, int terminate, int* status) {
  return Direct(dest, destCapacity, destLength, src, srcLength, terminate, status, ToUTF8);
}

char16_t* kutf_ConvertUTF32TextToUTF16Text(char16_t* dest, int32_t destCapacity, int32_t* destLength,
                                           const char32_t* src, int32_t srcLength, int terminate, int* status) {
  return Direct(dest, destCapacity, destLength, src, srcLength, terminate, status, FromUTF32);
}

char32_t* kutf_ConvertUTF16TextToUTF32Text(char32_t* dest, int32_t destCapacity, int32_t* destLength,
                                           const char16_t* src, int32_t srcLength, int terminate, int* status) {
  return Direct(dest, destCapacity, destLength, src, srcLength, terminate, status, ToUTF32);
}

char32_t* kutf_ConvertUTF8TextToUTF32Text(char32_t* dest, int32_t destCapacity, int32_t* destLength, const char* src,
                                          int32_t srcLength, int terminate, int* status) {
  return ViaUTF16(dest, destCapacity, destLength, src, srcLength, terminate, status, FromUTF8, ToUTF32);
}

char* kutf_ConvertUTF32TextToUTF8Text(char* dest, int32_t destCapacity, int32_t* destLength, const char32_t* src,
                                      int32_t srcLength, int terminate, int* status) {
  return ViaUTF16(dest, destCapacity, destLength, src, srcLength, terminate, status, FromUTF32, ToUTF8);
}

}  // extern "C"
