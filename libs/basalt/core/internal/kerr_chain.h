// Chain helpers shared by the report functions and the exception frame,
// for either record kind (_Kerr_ErrorReportU or _Kerr_ErrorReportA).
#pragma once

#include "KerrException.h"
#include "kconv.h"
#include "kerr.h"
#include "kmsc.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace basalt_impl {

template <class R>
using ReportChar = std::remove_pointer_t<decltype(R::message)>;

template <class C>
C *HeapDup(const C *s) {
  if (!s) return nullptr;
  const size_t n = Length(s);
  auto *p = static_cast<C *>(kmsc_HeapMalloc((n + 1) * sizeof(C)));
  if (p && n) std::memcpy(p, s, n * sizeof(C));
  return p;
}

template <class C>
C *HeapDup(const std::basic_string<C> &s) {
  auto *p = static_cast<C *>(kmsc_HeapMalloc((s.size() + 1) * sizeof(C)));
  if (p && !s.empty()) std::memcpy(p, s.data(), s.size() * sizeof(C));
  return p;
}

template <class R>
void DeleteChain(R **head) {
  if (!head) return;
  R *r = *head;
  *head = nullptr;
  while (r) {
    R *next = r->cause;
    kmsc_HeapFree(r->function);
    kmsc_HeapFree(r->message);
    kmsc_HeapFree(r);
    r = next;
  }
}

// The report-slot helpers of every plain function (the convention in
// kerr.h). Clear empties the caller's slot on entry (a NULL slot is
// allowed). Give hands report to the slot; a report the slot still held is
// freed unless it is part of report's chain (its cause); without a slot the
// report is freed.
inline void Clear(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
}

inline void Give(Kerr_ErrorReport **err, Kerr_ErrorReport *report) {
  if (!err) {
    kerr_DeleteErrorReportEx(&report);
    return;
  }
  bool inChain = false;
  for (const Kerr_ErrorReport *r = report; r && !inChain; r = r->cause) inChain = r == *err;
  if (*err && !inChain) kerr_DeleteErrorReportEx(err);
  *err = report;
}

// Print-and-free of a chain the caller owns: the one in KerrException.h.
using ::PrintAndFree;

// Reports made on the spot: the ones in KerrException.h.
using kerr_report::Fail;
using kerr_report::ReportAndPrint;

// Hands report to the slot, or prints and frees it when there is no slot.
// A chain the slot held before is not freed (see Give for that).
inline void HandOrPrint(Kerr_ErrorReport **err, Kerr_ErrorReport *report) {
  if (err) *err = report;
  else PrintAndFree(report);
}

// Gives report to the slot (Give), or prints and frees it when there is
// no slot.
inline void GiveOrPrint(Kerr_ErrorReport **err, Kerr_ErrorReport *report) {
  if (err) Give(err, report);
  else PrintAndFree(report);
}

// Hands report to the slot; without one, a report that must be seen is
// printed (HandOrPrint), another is dropped.
inline void Deliver(Kerr_ErrorReport **err, Kerr_ErrorReport *report, bool printWithoutSlot) {
  if (err || printWithoutSlot) HandOrPrint(err, report);
  else kerr_DeleteErrorReportEx(&report);
}

// Owns the report chain a callee leaves in its slot: slot() frees what an
// earlier call left and hands out the slot, release() passes the chain on
// (as the cause of a report, say), the destructor frees what is left.
class Sub {
 public:
  Sub() = default;
  Sub(const Sub &) = delete;
  Sub &operator=(const Sub &) = delete;
  ~Sub() { kerr_DeleteErrorReportEx(&chain_); }
  Kerr_ErrorReport **slot() {
    kerr_DeleteErrorReportEx(&chain_);
    return &chain_;
  }
  Kerr_ErrorReport *get() const { return chain_; }
  explicit operator bool() const { return chain_ != nullptr; }
  Kerr_ErrorReport *release() {
    Kerr_ErrorReport *c = chain_;
    chain_ = nullptr;
    return c;
  }

 private:
  Kerr_ErrorReport *chain_ = nullptr;
};

// A new record with texts already in the record's type; the cause is taken.
template <class R>
R *NewReport(const ReportChar<R> *function, int32_t number, int32_t severity, R *cause, const ReportChar<R> *message) {
  auto *r = static_cast<R *>(kmsc_HeapMalloc(sizeof(R)));
  if (!r) return nullptr;
  r->cause = cause;
  r->function = HeapDup(function);
  r->number = number;
  r->severity = severity;
  r->message = HeapDup(message);
  return r;
}

// Copies a chain into the other (or the same) record kind, converting the
// texts. Stops with what was copied when an allocation fails.
template <class To, class From>
To *ConvertChain(const From *head) {
  using CT = ReportChar<To>;
  To *first = nullptr;
  To **tail = &first;
  for (const From *r = head; r; r = r->cause) {
    auto *n = static_cast<To *>(kmsc_HeapMalloc(sizeof(To)));
    if (!n) break;
    if (r->function) n->function = HeapDup(Convert<CT>(r->function));
    if (r->message) n->message = HeapDup(Convert<CT>(r->message));
    n->number = r->number;
    n->severity = r->severity;
    *tail = n;
    tail = &n->cause;
  }
  return first;
}

}  // namespace basalt_impl
