// The toolkit's error frame and the error dispatcher.
//
// An exported class-based function builds a KerrException frame named after
// its source file and itself, passes the frame as the report slot of every
// toolkit call and calls Check(__LINE__) after it, catches everything at its
// boundary and turns it into reports on the frame:
//
//   KerrException frame("kxyz.cpp", "kxyz_Do");
//   try {
//     kxyz_Step(..., frame);  frame.Check(__LINE__);
//   } KERR_BOUNDARY_CATCH(frame)
//   if (err) *err = frame.Release();
//
// KerrBoundaryCatch is the boundary catch, written once: called from a
// catch (...) handler, it puts the floating-point environment back to its
// default (fesetenv(FE_DFL_ENV)) and records the exception being handled on
// the frame under the site number, by its kind: a Log-library exception
// (a thrown frame among them) through Log(site, caught), a standard
// exception through Log(site, what()), anything else through Log(site).
// A boundary with a number of its own writes
//
//   } catch (...) {
//     KerrBoundaryCatch(frame, 1002);
//   }
//
// and KERR_BOUNDARY_CATCH(frame) is that handler numbered with its own line.
//
// A chain still held when the frame ends is printed (dispatched in mode 0).
// Frames are per-thread stack objects.
//
// The frame's chain is the build's record (Kerr_ErrorReport); the second
// slot holds a chain of the other build's record kind for calls into the
// sibling build through KerrExceptionASCII.
//
// KerrDispatcher is the process-wide pair of signals through which reports
// and log text are printed. The report signal's first (default) slot calls
// the alternate error function or the default printer; the text signal's
// first slot is the file layer's log sink. Slots run on the dispatching
// thread in the order of connection; connect, disconnect and dispatch are
// thread-safe. A connection lasts as long as a copy of its handle exists.
#ifndef BASALT_KERREXCEPTION_H
#define BASALT_KERREXCEPTION_H

#include "LegacyHelperTemplate.h"
#include "kerr.h"

#include <ostralog/Exception.h>

#include <cfenv>
#include <cstdarg>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#if BASALT_TEXT_WIDE
typedef _Kerr_ErrorReportA Kerr_OtherErrorReport;
#else
typedef _Kerr_ErrorReportU Kerr_OtherErrorReport;
#endif

BASALT_NS_BEGIN

// A one-word handle that carries the head of a chain to the report signal;
// it owns nothing.
class KerrErrorReport {
 public:
  explicit KerrErrorReport(Kerr_ErrorReport *head = nullptr) : m_head(head) {}
  Kerr_ErrorReport *get() const { return m_head; }

 private:
  Kerr_ErrorReport *m_head;
};

class BASALT_API KerrException : public virtual OstraLog::UnthrownException {
 public:
  KerrException();
  KerrException(const char *file, const char *function);
  explicit KerrException(const char *text);
  // Adopts the chain.
  KerrException(const char *file, const char *function, Kerr_ErrorReport *chain);
  // Copies the base part and deep-copies the chain.
  KerrException(const KerrException &other);
  ~KerrException() override;

  // Wraps a held chain in a report of this frame ("<callee> failed"); then
  // throws it (doThrow) or prints and clears it.
  virtual void Check(long line, bool doThrow);
  // Replaces the chain by one report with the message and prints it at once.
  virtual void Log(long line, const char16_t *message);
  // Dispatches the held chain in mode 0 and keeps it.
  virtual void Log();
  // Throws a new frame with this frame's names that owns the chain.
  virtual void Throw();
  // Does nothing.
  virtual void Throw(long line, unsigned int number);
  // Replaces the chain by one report with the message, then Throw().
  virtual void Throw(long line, const char16_t *message);
  virtual KerrException &operator=(const KerrException &other);
  // Prints and clears a held chain (as Check(1147, false)) and hands out
  // the address of the empty chain field, for a callee's report slot.
  virtual operator Kerr_ErrorReport **();
  // The chain, still owned by the frame.
  virtual operator Kerr_ErrorReport *();
  virtual explicit operator bool() const;
  virtual bool operator!() const;
  // Gives the chain to the caller without freeing it.
  virtual Kerr_ErrorReport *Release();
  // Frees the held chain, then takes over the chain in *slot (if any).
  virtual void Absorb(Kerr_ErrorReport **slot);
  // Frees the held chain, then converts the other kind's chain in *slot,
  // frees that and clears the slot.
  virtual void Absorb(Kerr_OtherErrorReport **slot);

  // The Log library's frame operations.
  // Catch form for a std::exception: one report with the text.
  void Log(long line, const char *text) override;
  // Catch form for anything else: "<head function>:  unknown exception thrown".
  void Log(long line) override;
  // Catch form for a Log-library exception (a frame's chain is taken over).
  void Log(long line, OstraLog::Exception &caught) override;
  // Wraps the chain in a report with the message, then Throw().
  void Throw(long line, const char *message) override;
  // Check(line, true).
  void Check(long line) override;
  // Frees the chain.
  void Clear() override;
  // The held messages joined by line feeds, as 8-bit text; NULL when empty.
  const char *get_What() const override;

  // Moves the chain into *out (which is set to NULL first).
  void Assign(Kerr_ErrorReport **out);
  // Writes a converted copy to *out and frees the held chain.
  void Assign(Kerr_OtherErrorReport **out);

  // The slot for a chain of the other record kind (see KerrExceptionASCII).
  Kerr_OtherErrorReport **OtherSlot() { return &m_otherChain; }

 private:
  void Wrap(long line, const Ktxt_TChar *message);

  Kerr_OtherErrorReport *m_otherChain = nullptr;
  Kerr_ErrorReport *m_chain = nullptr;
  mutable KtxtTextA m_what;
};

// Lets wide code call a function of the other build: pass the adapter as
// that function's report slot; when the adapter ends, a chain left there
// replaces the frame's chain (converted).
class BASALT_API KerrExceptionASCII {
 public:
  explicit KerrExceptionASCII(KerrException &exception) : m_exception(exception) {}
  KerrExceptionASCII(const KerrExceptionASCII &) = delete;
  KerrExceptionASCII &operator=(const KerrExceptionASCII &) = delete;
  virtual operator Kerr_OtherErrorReport **() { return m_exception.OtherSlot(); }
  virtual ~KerrExceptionASCII();

 private:
  KerrException &m_exception;
};

class BASALT_API KerrDispatcher {
 public:
  class ConnectionImpl;
  // Keeps one slot connected while a copy exists.
  using Connection = std::shared_ptr<ConnectionImpl>;
  using ReportSlot = std::function<void(const KerrErrorReport &, Kerr_ErrorReportingMode)>;
  // Each text slot receives its own copy of the argument list.
  using TextSlot = std::function<void(const Ktxt_TChar *format, va_list args)>;

  static Connection Connect(const ReportSlot &slot);
  static Connection Connect(const TextSlot &slot);
  static void Dispatch(const KerrErrorReport &report, Kerr_ErrorReportingMode mode);
  static void Dispatch(const Ktxt_TChar *format, va_list args);
  // Makes sure the dispatcher exists.
  static void Touch();
};

// The boundary catch (see the top of this file). Only valid while an
// exception is being handled: it rethrows that exception to tell its kind.
// All three kinds get the same site number.
inline void KerrBoundaryCatch(KerrException &frame, long site) {
  std::fesetenv(FE_DFL_ENV);
  try {
    throw;
  } catch (OstraLog::Exception &caught) {
    frame.Log(site, caught);
  } catch (std::exception &caught) {
    frame.Log(site, caught.what());
  } catch (...) {
    frame.Log(site);
  }
}

// Prints a chain the caller owns (kerr_PrintErrorReport, every report with
// its header) and frees it; NULL prints nothing. The slot form also leaves
// the slot NULL. The one print-and-free of the toolkit and the libraries
// above it.
inline void PrintAndFree(Kerr_ErrorReport *report) {
  if (!report) return;
  kerr_PrintErrorReport(report, KERR_REPORT_ALL, nullptr);
  kerr_DeleteErrorReportEx(&report);
}

inline void PrintAndFree(Kerr_ErrorReport **slot) {
  if (!slot) return;
  PrintAndFree(*slot);
  *slot = nullptr;
}

// The form for a report just made over cause (kerr_CreateErrorReport, or a
// helper that calls it, straight as the argument): when the report could
// not be made, kerr_CreateErrorReport keeps the cause, and this prints and
// frees the cause instead, so the failure beneath is neither lost nor
// leaked. Only for a maker that leaves the cause to its caller.
inline void PrintAndFree(Kerr_ErrorReport *report, Kerr_ErrorReport *cause) { PrintAndFree(report ? report : cause); }

// Reports made on the spot from kerr_CreateErrorReport's arguments, taking
// over cause: when the report cannot be made, Fail frees the cause and
// ReportAndPrint prints and frees it.
namespace kerr_report {

// Leaves a new severity-2 report in *err whose cause is cause; without a
// slot, or when the report cannot be made, the cause is freed. Always
// false, for `return Fail(...)`.
inline bool Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *format, ...) {
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return false;
  }
  va_list args;
  va_start(args, format);
  *err = kerr_CreateErrorReportV(function, number, 2, cause, format, args);
  va_end(args);
  if (!*err) kerr_DeleteErrorReportEx(&cause);
  return false;
}

// Makes a report of the given severity, prints it and frees it at once:
// for failures that reach no caller, such as those of clean-up or of a
// method without a report slot.
inline void ReportAndPrint(const Ktxt_TChar *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                           const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *report = kerr_CreateErrorReportV(function, number, severity, cause, format, args);
  va_end(args);
  PrintAndFree(report, cause);
}

}  // namespace kerr_report

BASALT_NS_END

#define KERR_BOUNDARY_CATCH(frame)        \
  catch (...) {                           \
    KerrBoundaryCatch((frame), __LINE__); \
  }

#endif
