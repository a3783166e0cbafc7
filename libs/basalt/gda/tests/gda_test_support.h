// Keepers and report helpers for the data-array tests.
#pragma once

#include "kgda.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gda_test {

struct BaseDataDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
struct StackDeleter {
  void operator()(Kgda_BaseDataStack *s) const { kgda_BaseDataStackDelete(s, nullptr); }
};
struct StackArrayDeleter {
  void operator()(Kgda_BaseDataStackArray *a) const { kgda_BaseDataStackArrayDelete(a, nullptr); }
};
struct ArgumentListDeleter {
  void operator()(Kgda_BaseDataStackArray *a) const { kgda_ArgumentListDelete(a, nullptr); }
};
struct ReportDeleter {
  void operator()(Kerr_ErrorReport *r) const { kerr_DeleteErrorReportEx(&r); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, BaseDataDeleter>;
using StackPtr = std::unique_ptr<Kgda_BaseDataStack, StackDeleter>;
using StackArrayPtr = std::unique_ptr<Kgda_BaseDataStackArray, StackArrayDeleter>;
using ArgumentListPtr = std::unique_ptr<Kgda_BaseDataStackArray, ArgumentListDeleter>;
using ReportPtr = std::unique_ptr<Kerr_ErrorReport, ReportDeleter>;

// A report slot that frees what it holds.
class Slot {
 public:
  Slot() = default;
  Slot(const Slot &) = delete;
  ~Slot() { kerr_DeleteErrorReportEx(&m_report); }
  // The slot for the next call: a report still held is freed first, since a
  // callee clears the slot without freeing it.
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&m_report);
    return &m_report;
  }
  Kerr_ErrorReport *get() const { return m_report; }
  explicit operator bool() const { return m_report != nullptr; }

 private:
  Kerr_ErrorReport *m_report = nullptr;
};

// "function number message" of one report of a chain, "(none)" past its end.
inline std::string Describe(const Kerr_ErrorReport *r) {
  if (!r) return "(none)";
  std::string s = basalt_test::Narrow(r->function) + " " + std::to_string(r->number);
  if (r->message) s += " " + basalt_test::Narrow(r->message);
  return s;
}
inline std::string Describe(const Slot &slot) { return Describe(slot.get()); }
// The whole chain, outermost first, joined by " <- ".
inline std::string Chain(const Kerr_ErrorReport *r) {
  std::string s;
  for (; r; r = r->cause) s += (s.empty() ? "" : " <- ") + Describe(r);
  return s.empty() ? "(none)" : s;
}
inline std::string Chain(const Slot &slot) { return Chain(slot.get()); }

inline BaseDataPtr Make(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object,
                        void *data = nullptr) {
  Slot err;
  BaseDataPtr b(kgda_BaseDataCreate(rows, columns, type, object, data, &err));
  EXPECT_TRUE(b) << Describe(err);
  return b;
}

// Element (r, c) of a record by its storage order.
inline unsigned char *At(const Kgda_BaseData *b, int32_t r, int32_t c) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->dataStart + c * b->pitch + r * b->numbytes
                                             : b->dataStart + r * b->pitch + c * b->numbytes;
}
template <typename T>
T Get(const Kgda_BaseData *b, int32_t r, int32_t c) {
  T v;
  std::memcpy(&v, At(b, r, c), sizeof v);
  return v;
}
template <typename T>
void Put(Kgda_BaseData *b, int32_t r, int32_t c, T v) {
  std::memcpy(At(b, r, c), &v, sizeof v);
}

// A heap text of the build's text type from ASCII.
inline Ktxt_TChar *HeapText(const char *ascii) {
  basalt_test::TString t(ascii, ascii + std::strlen(ascii));
  return kstr_StringCopy(nullptr, t.c_str());
}
inline std::string TextAt(const Kgda_BaseData *b, int32_t r, int32_t c) {
  Ktxt_TChar *t = Get<Ktxt_TChar *>(b, r, c);
  return t ? basalt_test::Narrow(t) : "(null)";
}

}  // namespace gda_test
