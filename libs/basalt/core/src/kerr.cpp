// Error reports: creation, copy, deletion, the default printer, the
// alternate error function and the error-handler list.
#include "kerr.h"

#include "KerrException.h"
#include "kcore_hooks.h"
#include "kerr_chain.h"
#include "kfmt.h"
#include "kthr.h"

#include <cstdio>

using T = Ktxt_TChar;

namespace {

// Guarded by their mutex cells (created on first use, never freed).
Kthr_Mutex g_altMutex = nullptr;
Kthr_Mutex g_handlerMutex = nullptr;
// Null selects the default printer.
Kerr_AltErrorFunction g_altFunction = nullptr;
void *g_altData = nullptr;
// While 0, calls to the alternate function are wrapped in KthrMTUnsafeCode.
int g_altThreadSafe = 0;
// Head of a doubly linked list, newest handler first.
Kerr_ErrorHandler *g_handlers = nullptr;

constexpr size_t kMessageLimit = 16000;  // a message holds at most 15999 characters

}  // namespace

extern "C" {

Kerr_ErrorReport **kerr_Init(Kerr_ErrorReport **err) {
  // Only clears the pointer; a report it still held is not freed, so callers must have dealt with
  // that before.
  if (err) *err = nullptr;
  return err;
}

Kerr_ErrorReport *kerr_CreateErrorReportV(const T *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                                          const T *format, va_list args) {
  auto *r = static_cast<Kerr_ErrorReport *>(kmsc_HeapMalloc(sizeof(Kerr_ErrorReport)));
  if (!r) return nullptr;
  // The cause is linked, not copied, so it becomes part of the new report's chain and goes with it
  // when the chain is deleted.
  r->cause = cause;
  r->function = basalt_impl::HeapDup(function);
  r->number = number;
  r->severity = severity;
  if (format) {
    std::basic_string<T> text;
    basalt_impl::FormatV(text, format, args);
    // Cuts a longer text to its first 15999 characters.
    if (text.size() >= kMessageLimit) text.resize(kMessageLimit - 1);
    r->message = basalt_impl::HeapDup(text);
  }
  return r;
}

Kerr_ErrorReport *kerr_CreateErrorReport(const T *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                                         const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, severity, cause, format, args);
  va_end(args);
  return r;
}

void kerr_DeleteErrorReportEx(Kerr_ErrorReport **head) { basalt_impl::DeleteChain(head); }
void kerr_DeleteErrorReportExU(_Kerr_ErrorReportU **head) { basalt_impl::DeleteChain(head); }
void kerr_DeleteErrorReportExA(_Kerr_ErrorReportA **head) { basalt_impl::DeleteChain(head); }

Kerr_ErrorReport *kerr_ErrorReportDuplicate(const Kerr_ErrorReport *head) {
  return basalt_impl::ConvertChain<Kerr_ErrorReport>(head);
}

// Sends the chain through the dispatcher, so whatever is connected there decides how it is shown;
// kerr_PrintErrorReportNoZML writes directly.
void kerr_PrintErrorReport(Kerr_ErrorReport *head, Kerr_ErrorReportingMode mode, void *) {
  KerrDispatcher::Dispatch(KerrErrorReport(head), mode);
}

void kerr_PrintErrorReportNoZML(Kerr_ErrorReport *head, Kerr_ErrorReportingMode mode, void *) {
  _kfio_FdRec *out = basalt_impl::StderrHandle();
  // Walks from the outermost report to its innermost cause.
  for (const Kerr_ErrorReport *r = head; r; r = r->cause) {
    if (r->severity != KERR_SEVERITY_PLAIN && r->severity != KERR_SEVERITY_MESSAGE) {
      // Unless all reports are wanted, warnings and errors that have a cause are skipped. For A
      // caused by B, both errors, only B is printed; plain and message reports are shown in either
      // mode.
      if (mode != KERR_REPORT_ALL && r->cause) continue;
      basalt_impl::HandlePrintf(out, KTXT_T(" ***%s NUMBER %ld IN FUNCTION %s***\n"),
                                r->severity == KERR_SEVERITY_WARNING ? KTXT_T("WARNING") : KTXT_T("ERROR"), r->number,
                                r->function);
    }
    if (r->message) basalt_impl::HandlePrintf(out, KTXT_T(" >>>%s<<<\n"), r->message);
    else if (r->cause && r->cause->function)
      basalt_impl::HandlePrintf(out, KTXT_T(" >>>%s failed.<<<\n"), r->cause->function);
  }
  basalt_impl::HandlePrintf(out, KTXT_T("\n"));
}

// Builds a temporary report with no function or cause, dispatches it and deletes it, so receivers
// must not keep the pointer.
void kerr_MessageLog(int32_t severity, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(nullptr, 0, severity, nullptr, format, args);
  va_end(args);
  KerrDispatcher::Dispatch(KerrErrorReport(r), KERR_REPORT_INNERMOST);
  kerr_DeleteErrorReportEx(&r);
}

void kerr_SetAltErrorFunction(Kerr_AltErrorFunction function, void *data) {
  {
    KthrMutex lock(&g_altMutex);
    g_altFunction = function;
    g_altData = data;
    g_altThreadSafe = 0;
  }
  // Runs after the inner scope has released g_altMutex.
  KerrDispatcher::Touch();
}

void kerr_GetAltErrorFunction(Kerr_AltErrorFunction *function, void **data) {
  if (function) *function = g_altFunction;
  if (data) *data = g_altData;
}

// Returns the entry that kerr_ErrorHandlerRemove later needs, or null if the function is null or
// memory runs out. The list owns the entry.
Kerr_ErrorHandler *kerr_ErrorHandlerRegister(Kerr_ErrorHandlerFunction function, void *data) {
  if (!function) return nullptr;
  auto *h = static_cast<Kerr_ErrorHandler *>(kmsc_HeapMalloc(sizeof(Kerr_ErrorHandler)));
  if (!h) return nullptr;
  h->function = function;
  h->threadSafe = 0;
  h->data = data;
  KthrMutex lock(&g_handlerMutex);
  // New handlers go to the front and are therefore called first. The previous field is not set
  // here, so it relies on the allocation being zeroed.
  h->next = g_handlers;
  if (g_handlers) g_handlers->previous = h;
  g_handlers = h;
  return h;
}

void kerr_ErrorHandlerRemove(Kerr_ErrorHandler *handler) {
  if (!handler) return;
  KthrMutex lock(&g_handlerMutex);
  // The pointer is only compared until it is found, so one that is not on the list is ignored
  // without being read.
  for (Kerr_ErrorHandler *h = g_handlers; h; h = h->next) {
    if (h != handler) continue;
    // An entry without a predecessor is the head, so the head moves on instead.
    if (h->previous) h->previous->next = h->next;
    else g_handlers = h->next;
    if (h->next) h->next->previous = h->previous;
    kmsc_HeapFree(h);
    return;
  }
}

void kerr_ErrorOccurred(int32_t code) {
  // Held for the whole walk, so other threads can neither add nor remove handlers while these run,
  // and a slow handler delays them.
  KthrMutex lock(&g_handlerMutex);
  for (Kerr_ErrorHandler *h = g_handlers; h; h = h->next) {
    if (h->threadSafe) {
      h->function(code, h->data);
    } else {
      // Lives just for this one call, so handlers marked thread-safe run without it.
      KthrMTUnsafeCode unsafe;
      h->function(code, h->data);
    }
  }
}

}  // extern "C"

namespace basalt_impl {

// The report signal's default slot: the alternate error function when one is
// stored, else the default printer. The dispatched chain stays untouched.
void DefaultReportSlot(const KerrErrorReport &report, Kerr_ErrorReportingMode mode) {
  Kerr_AltErrorFunction function = g_altFunction;
  void *data = g_altData;
  if (!function) {
    kerr_PrintErrorReportNoZML(report.get(), mode, nullptr);
    return;
  }
  // The alternate function may hand back a report of its own here. It is then printed by the
  // default printer and deleted, so ownership passes to this function; leaving it null prints
  // nothing more.
  Kerr_ErrorReport *own = nullptr;
  if (!g_altThreadSafe) {
    KthrMTUnsafeCode unsafe;
    function(data, report.get(), mode, &own);
  } else {
    function(data, report.get(), mode, &own);
  }
  if (own) {
    kerr_PrintErrorReportNoZML(own, mode, nullptr);
    kerr_DeleteErrorReportEx(&own);
  }
}

}  // namespace basalt_impl
