// The log channel of the file layer. Three process-wide pieces of state, each
// a toolkit singleton with its own mutex, never locked together:
//   pending   the partial line of standard-stream text (stdout and stderr
//             share it);
//   logFunc   the installed log function;
//   held      the latest kHeldLines lines sent before a function existed.
// The dispatcher and the log function are always called with none of these
// locks held, and the log function only inside the thread-unsafe section.
#include "kfio_internal.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "SingletonDataHolder.h"
#include "kconv.h"
#include "kcore_hooks.h"
#include "kfmt.h"
#include "kfnp.h"
#include "kstr.h"
#include "kthr.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

constexpr int kHeldLines = 50;
constexpr size_t kHeldLineSize = 16384;

template <class Data>
using Holder = ostra::Basalt::SingletonDataHolder<Data, ostra::Basalt::SimpleInitPolicy>;

// Made on first use and never released, so that printing from destructors
// at process exit still finds them.
template <class Data>
Holder<Data> &Singleton() {
  static auto *slot = new typename Holder<Data>::Slot;
  return Holder<Data>::Instance(*slot, [] { return new Data(); });
}

struct LogFunctionCell {
  Kfio_LogFunction function = nullptr;
};

using PendingAccess = Holder<TString>::Access;
using HeldAccess = Holder<std::deque<TString>>::Access;
using LogFunctionAccess = Holder<LogFunctionCell>::Access;

bool IsStandardStream(_kfio_FdRec *fd) { return fd == KFIO_STDOUT || fd == KFIO_STDERR; }

void DispatchText(const T *format, ...) {
  va_list args;
  va_start(args, format);
  KerrDispatcher::Dispatch(format, args);
  va_end(args);
}

void CallLog(Kfio_LogFunction function, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *err = nullptr;
  {
    KthrMTUnsafeCode unsafe;
    function(0, &err, format, args);
  }
  va_end(args);
  kerr_DeleteErrorReportEx(&err);
}

// Cuts at line feeds; a run of adjacent line feeds is one separator. A text
// ending in a line feed gives an empty last segment.
std::vector<TString> SplitLines(const TString &text) {
  std::vector<TString> segments;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find(T('\n'), start);
    if (lf == TString::npos) {
      segments.push_back(text.substr(start));
      return segments;
    }
    segments.push_back(text.substr(start, lf - start));
    start = lf;
    while (start < text.size() && text[start] == T('\n')) ++start;
  }
}

void BufferLogLine(const T *format, va_list args) {
  // Formatted into a buffer left uninitialised: the formatter writes what it
  // reports, and filling 32 KB for every line held is most of its cost.
  const std::unique_ptr<T[]> line(new T[kHeldLineSize]);
  int n = ktxt_Text_vsprintf_s(line.get(), kHeldLineSize, format, args);
  if (n <= 0) return;
  HeldAccess held(Singleton<std::deque<TString>>());
  if (held->size() >= static_cast<size_t>(kHeldLines)) held->pop_front();
  held->emplace_back(line.get(), static_cast<size_t>(n));
}

void DumpHeldLines(Kfio_LogFunction function) {
  std::deque<TString> lines;
  {
    HeldAccess held(Singleton<std::deque<TString>>());
    lines.swap(*held);
  }
  if (lines.empty()) return;
  CallLog(function, KTXT_T("---------- BEGIN BUFFERED LOG DUMP (%s: %d of %d maximum) ----------"),
          BASALT_TEXT_WIDE ? KTXT_T("UNICODE build") : KTXT_T("Non-UNICODE build"), static_cast<int>(lines.size()),
          kHeldLines);
  for (const TString &line : lines) CallLog(function, KTXT_T("%s"), line.c_str());
  CallLog(function, KTXT_T("---------- END BUFFERED LOG DUMP ----------"));
}

int FlushStandardStream() {
  TString text;
  {
    PendingAccess held(Singleton<TString>());
    text.swap(*held);
  }
  if (!text.empty()) DispatchText(KTXT_T("%s"), text.c_str());
  return 0;
}

int PrintToStandardStream(const T *format, va_list args) {
  Kerr_ErrorReport *err = nullptr;
  T *formatted = kstr_Vsprintf(nullptr, format, &err, args);
  if (!formatted || err) {
    if (err) {
      PrintAndFree(&err);
    }
    kmsc_HeapFree(formatted);
    return 0;
  }
  const TString text(formatted);
  kmsc_HeapFree(formatted);

  std::vector<TString> segments = SplitLines(text);
  TString pending;
  {
    PendingAccess held(Singleton<TString>());
    pending.swap(*held);
  }
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    DispatchText(KTXT_T("%s%s"), i == 0 ? pending.c_str() : KTXT_T(""), segments[i].c_str());
  }
  TString last = segments.size() == 1 ? pending + segments.back() : segments.back();
  {
    PendingAccess held(Singleton<TString>());
    last += *held;  // text another writer left pending meanwhile
    held->swap(last);
  }
  return static_cast<int>(text.size());
}

}  // namespace

void kfio_FlushStandardStream() { FlushStandardStream(); }

void kfio_LogMessage(const T *format, va_list args) {
  Kfio_LogFunction function;
  {
    LogFunctionAccess cell(Singleton<LogFunctionCell>());
    function = cell->function;
  }
  if (!function) {
    BufferLogLine(format, args);
    return;
  }
  va_list copy;
  va_copy(copy, args);
  Kerr_ErrorReport *err = nullptr;
  {
    KthrMTUnsafeCode unsafe;
    function(0, &err, format, copy);
  }
  va_end(copy);
  kerr_DeleteErrorReportEx(&err);
}

extern "C" {

int kfio_Vfprintf(_kfio_FdRec *fd, const T *format, va_list args) {
  if (IsStandardStream(fd)) return format ? PrintToStandardStream(format, args) : FlushStandardStream();
  if (!fd || !format) return 0;
  T *formatted = kstr_Vsprintf(nullptr, format, nullptr, args);
  if (!formatted) return 0;
  const std::string bytes = basalt_impl::Convert<char>(formatted);
  kmsc_HeapFree(formatted);
  const int64_t written = kfio_HandleWriteBytes(fd, bytes.data(), bytes.size());
  return written < 0 ? 0 : static_cast<int>(written);
}

int kfio_Fprintf(_kfio_FdRec *fd, const T *format, ...) {
  va_list args;
  va_start(args, format);
  int n = kfio_Vfprintf(fd, format, args);
  va_end(args);
  return n;
}

int kfio_Printf(const T *format, ...) {
  va_list args;
  va_start(args, format);
  int n = kfio_Vfprintf(KFIO_STDOUT, format, args);
  va_end(args);
  return n;
}

int kfio_Puts(const T *text) { return kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s\n"), text); }

int kfio_Fputs(const T *text, _kfio_FdRec *fd) {
  if (IsStandardStream(fd)) {
    int n = kfio_Fprintf(fd, KTXT_T("%s"), text);
    return n > 0 ? n : -1;
  }
  if (!text) return -1;
  // Written whole: no formatting, so no cut at the formatter's limit.
  const std::string bytes = basalt_impl::Convert<char>(text);
  const int64_t written = kfio_HandleWriteBytes(fd, bytes.data(), bytes.size());
  return written > 0 ? static_cast<int>(written) : -1;
}

int kfio_FileWriteFormatted(_kfio_FdRec *fd, const T *format, Kerr_ErrorReport **err, ...) {
  if (err) *err = nullptr;
  va_list args;
  va_start(args, err);
  int n = kfio_Vfprintf(fd, format, args);
  va_end(args);
  return n;
}

int kfio_Sprintf(T *buffer, const T *format, ...) {
  if (!buffer || !format) return 0;
  va_list args;
  va_start(args, format);
  int n = ktxt_Text_vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

void kfio_SetLogFunction(Kfio_LogFunction function) {
  {
    LogFunctionAccess cell(Singleton<LogFunctionCell>());
    cell->function = function;
  }
  if (function) DumpHeldLines(function);
}

Kfio_LogFunction kfio_GetLogFunction(void) {
  LogFunctionAccess cell(Singleton<LogFunctionCell>());
  return cell->function;
}

}  // extern "C"

namespace {

// The core, below this layer, prints and logs through these. Registered with
// a constructor priority, so before any static object of the library is
// built; it only stores three pointers in constant-initialised slots.
bool ParsesAsFileNodeList(const Ktxt_TChar *text) {
  if (!text) return false;
  Kerr_ErrorReport *err = nullptr;
  Kfnp_FileNodeList *list = kfnp_FileNodeListParse(text, &err);
  kerr_DeleteErrorReportEx(&err);
  if (!list) return false;
  kfnp_FreeNodeList(list, nullptr);
  return true;
}

__attribute__((constructor(110))) void RegisterWithCore() {
  basalt_impl::RegisterFileLayerHooks({&kfio_Vfprintf, &kfio_FileFlush, &kfio_LogMessage, &ParsesAsFileNodeList});
}

}  // namespace
