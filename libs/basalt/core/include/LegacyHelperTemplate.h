// Owning holders of one toolkit-heap string or record.
//
// LegacyHelperTemplate<T> holds a T* and frees it with T's free function
// when it ends: kmsc_HeapFree for strings, the whole chain for error reports.
// Modules with records of their own add a LegacyHelperFree specialisation
// next to the record. Passing a holder where a T** is expected frees what it
// holds and hands out the address of its (now NULL) pointer, so a callee can
// fill it as an out-parameter.
//
// KtxtTextU (UTF-16) and KtxtTextA (8-bit) hold one heap string; constness
// decides between adoption and copying: a T* is adopted (no copy), a
// const T* is copied, and so are other holders.
#ifndef BASALT_LEGACYHELPERTEMPLATE_H
#define BASALT_LEGACYHELPERTEMPLATE_H

#include "kerr.h"
#include "kmsc.h"
#include "ktxt.h"

#include <ostralog/Exception.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>

template <class T>
struct LegacyHelperFree;  // specialised per held type

template <>
struct LegacyHelperFree<char> {
  static void Free(char *p) { kmsc_HeapFree(p); }
};
template <>
struct LegacyHelperFree<char16_t> {
  static void Free(char16_t *p) { kmsc_HeapFree(p); }
};
template <>
struct LegacyHelperFree<_Kerr_ErrorReportU> {
  static void Free(_Kerr_ErrorReportU *p) { kerr_DeleteErrorReportExU(&p); }
};
template <>
struct LegacyHelperFree<_Kerr_ErrorReportA> {
  static void Free(_Kerr_ErrorReportA *p) { kerr_DeleteErrorReportExA(&p); }
};

template <class T>
class LegacyHelperTemplate {
 public:
  LegacyHelperTemplate() = default;
  LegacyHelperTemplate(T *data) : data(data) {}  // adopts
  virtual ~LegacyHelperTemplate() { Free(); }

  LegacyHelperTemplate &operator=(T *other) {
    if (other != data) {
      Free();
      data = other;
    }
    return *this;
  }

  void Free() {
    if (data) LegacyHelperFree<T>::Free(data);
    data = nullptr;
  }
  T *Release() {
    T *p = data;
    data = nullptr;
    return p;
  }
  T *GetData() const { return data; }
  operator T *() const { return data; }
  T *operator->() const { return data; }
  explicit operator bool() const { return data != nullptr; }
  bool operator!() const { return data == nullptr; }
  // Frees the held pointer and hands out its address for a callee to fill.
  // Only a T** target takes this conversion: a holder tested as a condition
  // or passed where a const void* is wanted reads the held pointer instead
  // (an unrestricted T** conversion would win there and free it).
  template <class U, std::enable_if_t<std::is_same_v<U, T **>, int> = 0>
  operator U() {
    Free();
    return &data;
  }

 protected:
  // Sets up an empty holder; derived classes copy the contents themselves.
  LegacyHelperTemplate(const LegacyHelperTemplate &) : data(nullptr) {}
  LegacyHelperTemplate &operator=(const LegacyHelperTemplate &) = delete;

  T *data = nullptr;
};

namespace basalt_detail {
template <class C>
C *HeapStringCopy(const C *s) {
  if (!s) return nullptr;
  size_t n = 0;
  while (s[n]) ++n;
  auto *p = static_cast<C *>(kmsc_HeapMalloc((n + 1) * sizeof(C)));
  if (!p)
    OstraLog::CPPException<std::runtime_error>("LegacyHelperTemplate.h", "KtxtText")
        .Throw(__LINE__, "Failed to allocate string");
  std::memcpy(p, s, n * sizeof(C));
  return p;
}
[[noreturn]] inline void NonNullInteger() {
  OstraLog::CPPException<std::invalid_argument>("LegacyHelperTemplate.h", "KtxtText")
      .Throw(__LINE__, "Non-null integer not allowed");
  __builtin_unreachable();  // Throw always throws
}
}  // namespace basalt_detail

template <class C>
class KtxtTextT : public LegacyHelperTemplate<C> {
  using Base = LegacyHelperTemplate<C>;

 public:
  KtxtTextT() = default;
  KtxtTextT(C *s) : Base(s) {}  // adopts
  KtxtTextT(const C *s) : Base() { this->data = basalt_detail::HeapStringCopy(s); }
  KtxtTextT(const KtxtTextT &other) : Base(other) { this->data = basalt_detail::HeapStringCopy(other.data); }
  KtxtTextT(std::nullptr_t) : Base() {}
  // Only 0 (empty) is accepted.
  KtxtTextT(int zero) : Base() {
    if (zero != 0) basalt_detail::NonNullInteger();
  }

  KtxtTextT &operator=(C *s) {
    Base::operator=(s);
    return *this;
  }
  KtxtTextT &operator=(const C *s) {
    if (s != this->data) {
      C *copy = basalt_detail::HeapStringCopy(s);  // throws before anything changes
      this->Free();
      this->data = copy;
    }
    return *this;
  }
  KtxtTextT &operator=(const KtxtTextT &other) {
    if (this != &other) *this = static_cast<const C *>(other.data);
    return *this;
  }
  KtxtTextT &operator=(int zero) {
    if (zero != 0) basalt_detail::NonNullInteger();
    this->Free();
    return *this;
  }
};

using KtxtTextU = KtxtTextT<char16_t>;
using KtxtTextA = KtxtTextT<char>;

#endif
