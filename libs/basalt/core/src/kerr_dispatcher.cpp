// The process-wide dispatcher: made on first use under a lock, destroyed at
// process exit, and made again (and then kept for good) when something
// prints after that, such as a destructor of another library's static.
#include "KerrException.h"
#include "kcore_hooks.h"
#include "kdead.h"

// Connecting to a signal without a group makes GCC's sanitizer builds warn
// about the library's unused optional group key.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

using T = Ktxt_TChar;

namespace basalt_impl {
void DefaultReportSlot(const KerrErrorReport &report, Kerr_ErrorReportingMode mode);

[[noreturn]] void DeadReferenceThrow() { throw std::logic_error("Dead Reference Detected"); }
}  // namespace basalt_impl

namespace {

using ReportSignal = boost::signals2::signal<void(const KerrErrorReport &, Kerr_ErrorReportingMode)>;
using TextSignal = boost::signals2::signal<void(const T *, va_list)>;

struct Dispatcher {
  ReportSignal reports;
  TextSignal text;
};

std::mutex g_createLock;  // trivially destructible: usable during exit
std::atomic<Dispatcher *> g_dispatcher{nullptr};
bool g_destroyed = false;

void DestroyAtExit() {
  std::lock_guard<std::mutex> lock(g_createLock);
  delete g_dispatcher.exchange(nullptr);
  g_destroyed = true;
}

void TextWithOwnCopy(const KerrDispatcher::TextSlot &slot, const T *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  slot(format, copy);
  va_end(copy);
}

Dispatcher &Get() {
  Dispatcher *d = g_dispatcher.load(std::memory_order_acquire);
  if (d) return *d;
  std::lock_guard<std::mutex> lock(g_createLock);
  d = g_dispatcher.load(std::memory_order_relaxed);
  if (d) return *d;
  d = new Dispatcher;
  d->reports.connect(&basalt_impl::DefaultReportSlot);
  // The default text output is the file layer's log channel, registered
  // by the file layer (the core lies below it).
  d->text.connect([](const T *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    basalt_impl::LogMessage(format, copy);
    va_end(copy);
  });
  if (!g_destroyed) std::atexit(&DestroyAtExit);
  g_dispatcher.store(d, std::memory_order_release);
  return *d;
}

}  // namespace

BASALT_NS_BEGIN

class KerrDispatcher::ConnectionImpl {
 public:
  explicit ConnectionImpl(boost::signals2::connection c) : m_connection(std::move(c)) {}
  ~ConnectionImpl() { m_connection.disconnect(); }

 private:
  boost::signals2::connection m_connection;
};

KerrDispatcher::Connection KerrDispatcher::Connect(const ReportSlot &slot) {
  return std::make_shared<ConnectionImpl>(Get().reports.connect(slot));
}

KerrDispatcher::Connection KerrDispatcher::Connect(const TextSlot &slot) {
  return std::make_shared<ConnectionImpl>(
      Get().text.connect([slot](const T *format, va_list args) { TextWithOwnCopy(slot, format, args); }));
}

void KerrDispatcher::Dispatch(const KerrErrorReport &report, Kerr_ErrorReportingMode mode) {
  Get().reports(report, mode);
}

void KerrDispatcher::Dispatch(const T *format, va_list args) { Get().text(format, args); }

void KerrDispatcher::Touch() { Get(); }

BASALT_NS_END

#pragma GCC diagnostic pop
