// The error frame. Site numbers 1067, 1121, 1147, 1162 and 1255 tag the
// reports this file makes on its own behalf.
#include "KerrException.h"
#include "ktxt_string.h"

#include "kconv.h"
#include "kerr_chain.h"

#include <string>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// A null pointer becomes empty text, so callers may pass get_FuncName() or a null message straight
// in.
TString FromNarrow(const char *s) { return basalt_impl::Convert<T, char>(s ? s : ""); }

}  // namespace

BASALT_NS_BEGIN

KerrException::KerrException() : OstraLog::UnthrownException() {}

KerrException::KerrException(const char *file, const char *function) : OstraLog::UnthrownException(file, function) {}

KerrException::KerrException(const char *text) : OstraLog::UnthrownException(text) {}

// Takes over chain without copying it; the destructor deletes it.
KerrException::KerrException(const char *file, const char *function, Kerr_ErrorReport *chain)
    : OstraLog::UnthrownException(file, function), m_chain(chain) {}

// The chain is duplicated, so each copy deletes its own. m_otherChain is not carried over.
KerrException::KerrException(const KerrException &other)
    : OstraLog::UnthrownException(other), m_chain(kerr_ErrorReportDuplicate(other.m_chain)) {}

// A chain still held here is an error nobody took, so it is dispatched before it is deleted.
// Exceptions from the dispatch are swallowed because one leaving a destructor would end the
// process.
KerrException::~KerrException() {
  try {
    Log();
  } catch (...) {
  }
  basalt_impl::DeleteChain(&m_chain);
  basalt_impl::DeleteChain(&m_otherChain);
}

KerrException &KerrException::operator=(const KerrException &other) {
  // Without this test the next line would delete the very chain that is to be duplicated.
  if (this == &other) return *this;
  basalt_impl::DeleteChain(&m_chain);
  OstraLog::UnthrownException::operator=(other);
  m_chain = kerr_ErrorReportDuplicate(other.m_chain);
  return *this;
}

// Puts a new report on top of the held chain, which becomes its cause; with nothing held, the new
// report stands alone.
void KerrException::Wrap(long line, const T *message) {
  // Converted before Release: if the conversion throws, m_chain still owns the chain.
  const TString function = FromNarrow(get_FuncName());
  Kerr_ErrorReport *cause = Release();
  // The message goes in through "%s", so percent signs inside it are not read as format codes.
  Kerr_ErrorReport *r =
      kerr_CreateErrorReport(function.c_str(), static_cast<int32_t>(line), 2, cause, KTXT_T("%s"), message);
  // No report was made to own the cause, so it is deleted here.
  if (!r) basalt_impl::DeleteChain(&cause);
  m_chain = r;
  set_LineNum(line);
}

namespace {
TString HeadFunction(const Kerr_ErrorReport *chain) {
  return chain && chain->function ? TString(chain->function) : TString(KTXT_T("Unknown function"));
}
}  // namespace

// Does nothing without a chain. A chain whose top report names Open is wrapped in "Open failed",
// then either thrown or dispatched and dropped.
void KerrException::Check(long line, bool doThrow) {
  if (!m_chain) return;
  Wrap(line, (HeadFunction(m_chain) + KTXT_T(" failed")).c_str());
  if (!m_chain) return;
  if (doThrow) {
    Throw();
  } else {
    Log();
    // Log keeps the chain, so without this the destructor would dispatch it a second time.
    Clear();
  }
}

void KerrException::Check(long line) { Check(line, true); }

void KerrException::Log() {
  if (m_chain) KerrDispatcher::Dispatch(KerrErrorReport(m_chain), KERR_REPORT_ALL);
}

// Only wraps; the report goes out with a later Log() or with the destructor.
void KerrException::Log(long line) {
  try {
    Wrap(line, (HeadFunction(m_chain) + KTXT_T(":  unknown exception thrown")).c_str());
  } catch (...) {
  }
}

void KerrException::Log(long line, const char *text) {
  try {
    // Dispatches a chain that is already held, which the Clear below would otherwise drop
    // unreported.
    Check(1147, false);
    const TString function = FromNarrow(get_FuncName());
    const TString message = FromNarrow(text);
    Clear();
    m_chain =
        kerr_CreateErrorReport(function.c_str(), static_cast<int32_t>(line), 2, nullptr, KTXT_T("%s"), message.c_str());
    set_LineNum(line);
  } catch (...) {
  }
}

// Turns a caught exception into this frame's chain: its own chain, or a report built from its
// text, becomes the cause of "<function> failed". The result stays pending in m_chain.
void KerrException::Log(long line, OstraLog::Exception &caught) {
  try {
    Kerr_ErrorReport *inner = nullptr;
    KerrException *frame = nullptr;
    {
      // Lives only in this block, so a failure of the cast is dispatched by its destructor at the
      // closing brace.
      KerrException castFrame("kerr_exception.cpp", "dynamic_cast<KerrException*>");
      try {
        frame = dynamic_cast<KerrException *>(&caught);
      } catch (...) {
        castFrame.Log(1067);
      }
    }
    if (frame) {
      if (!frame->m_chain && frame->m_otherChain) {
        KerrException converted;
        converted.Absorb(&frame->m_otherChain);
        inner = converted.Release();
      } else {
        // Taking the chain leaves the caught exception nothing to dispatch when it is destroyed.
        inner = frame->Release();
      }
    }
    const TString caughtFunction = FromNarrow(caught.get_FuncName());
    if (!inner) {
      const char *what = caught.get_What();
      inner = kerr_CreateErrorReport(caughtFunction.c_str(), static_cast<int32_t>(caught.get_LineNum()), 2, nullptr,
                                     KTXT_T("%s"), FromNarrow(what).c_str());
    }
    const TString function = FromNarrow(get_FuncName());
    Kerr_ErrorReport *outer = kerr_CreateErrorReport(function.c_str(), static_cast<int32_t>(line), 2, inner,
                                                     KTXT_T("%s failed"), caughtFunction.c_str());
    if (!outer) basalt_impl::DeleteChain(&inner);
    Check(1121, false);
    Clear();
    m_chain = outer;
    set_LineNum(line);
  } catch (...) {
  }
}

void KerrException::Log(long line, const char16_t *message) {
#if BASALT_TEXT_WIDE
  (void)line;
  Clear();
  const TString function = FromNarrow(get_FuncName());
  m_chain = kerr_CreateErrorReport(function.c_str(), 1162, 2, nullptr, KTXT_T("%s"), message ? message : u"");
  Log();
#else
  const std::string text = basalt_impl::Convert<char, char16_t>(message ? message : u"");
  Log(line, text.c_str());
#endif
}

// Moves the chain into the thrown object, so this frame's destructor finds none during unwinding.
void KerrException::Throw() {
  Kerr_ErrorReport *chain = Release();
  throw KerrException(get_FileName(), get_FuncName(), chain);
}

void KerrException::Throw(long, unsigned int) {}

void KerrException::Throw(long line, const char *message) {
  Wrap(line, FromNarrow(message).c_str());
  Throw();
}

void KerrException::Throw(long line, const char16_t *message) {
#if BASALT_TEXT_WIDE
  (void)line;
  Clear();
  const TString function = FromNarrow(get_FuncName());
  m_chain = kerr_CreateErrorReport(function.c_str(), 1255, 2, nullptr, KTXT_T("%s"), message ? message : u"");
  Throw();
#else
  const std::string text = basalt_impl::Convert<char, char16_t>(message ? message : u"");
  Throw(line, text.c_str());
#endif
}

// Lends the slot to a call that reports through a Kerr_ErrorReport **. An older chain is
// dispatched and cleared first, since the callee would overwrite the pointer.
KerrException::operator Kerr_ErrorReport **() {
  if (m_chain) Check(1147, false);
  return &m_chain;
}

KerrException::operator Kerr_ErrorReport *() { return m_chain; }

KerrException::operator bool() const { return m_chain != nullptr; }

bool KerrException::operator!() const { return m_chain == nullptr; }

// The caller owns the result and must delete it or hand it on.
Kerr_ErrorReport *KerrException::Release() {
  Kerr_ErrorReport *chain = m_chain;
  m_chain = nullptr;
  return chain;
}

void KerrException::Clear() { basalt_impl::DeleteChain(&m_chain); }

// Takes the chain over and nulls the caller's slot, so it has one owner.
void KerrException::Absorb(Kerr_ErrorReport **slot) {
  Clear();
  if (!slot) return;
  m_chain = *slot;
  *slot = nullptr;
}

void KerrException::Absorb(Kerr_OtherErrorReport **slot) {
  Clear();
  if (!slot) return;
  // Conversion builds a separate chain, so the source is deleted afterwards.
  m_chain = basalt_impl::ConvertChain<Kerr_ErrorReport>(*slot);
  basalt_impl::DeleteChain(slot);
}

// With a null out the chain stays in the frame and is still reported later.
void KerrException::Assign(Kerr_ErrorReport **out) {
  if (!out) return;
  *out = nullptr;
  *out = Release();
}

void KerrException::Assign(Kerr_OtherErrorReport **out) {
  if (!out) return;
  *out = nullptr;
  if (!m_chain) return;
  *out = basalt_impl::ConvertChain<Kerr_OtherErrorReport>(m_chain);
  Clear();
}

// Joins the messages from the outermost report to the root cause, one per line: "Open failed" over
// "disk full" gives "Open failed", a newline, "disk full". Returns null without a chain.
const char *KerrException::get_What() const {
  if (!m_chain) return nullptr;
  TString joined;
  for (const Kerr_ErrorReport *r = m_chain; r; r = r->cause) {
    if (!r->message) continue;
    if (r != m_chain) joined += T('\n');
    joined += r->message;
  }
  const std::string narrow = basalt_impl::Convert<char>(joined.c_str(), joined.size());
  // The returned text lives in m_what, so the next call replaces it.
  m_what = narrow.c_str();
  return m_what.GetData();
}

KerrExceptionASCII::~KerrExceptionASCII() {
  // Converts a waiting chain of the other type into m_exception's main chain, the one that Log
  // dispatches.
  if (*m_exception.OtherSlot()) m_exception.Absorb(m_exception.OtherSlot());
}

BASALT_NS_END
