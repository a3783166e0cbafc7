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

// How many report slots besides the default one may be connected: counted
// up before a slot is connected and down after it is disconnected, so it is
// never below the true number. While it is zero the report signal would
// call the default slot alone, and a dispatch calls that slot directly.
std::atomic<long> g_otherReportSlots{0};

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
  // count: the slot counter to count down after the disconnection (NULL:
  // none).
  ConnectionImpl(boost::signals2::connection c, std::atomic<long> *count)
      : m_connection(std::move(c)), m_count(count) {}
  ~ConnectionImpl() {
    m_connection.disconnect();
    if (m_count) m_count->fetch_sub(1, std::memory_order_release);
  }

 private:
  boost::signals2::connection m_connection;
  std::atomic<long> *m_count;
};

KerrDispatcher::Connection KerrDispatcher::Connect(const ReportSlot &slot) {
  g_otherReportSlots.fetch_add(1);
  boost::signals2::connection connection;
  try {
    connection = Get().reports.connect(slot);
  } catch (...) {
    g_otherReportSlots.fetch_sub(1);  // nothing was connected
    throw;
  }
  // Should the handle fail to be made, the slot stays connected for good,
  // and so does its count.
  return std::make_shared<ConnectionImpl>(std::move(connection), &g_otherReportSlots);
}

KerrDispatcher::Connection KerrDispatcher::Connect(const TextSlot &slot) {
  return std::make_shared<ConnectionImpl>(
      Get().text.connect([slot](const T *format, va_list args) { TextWithOwnCopy(slot, format, args); }), nullptr);
}

void KerrDispatcher::Dispatch(const KerrErrorReport &report, Kerr_ErrorReportingMode mode) {
  Dispatcher &d = Get();
  // The default slot alone: what the signal would do, without its per-call
  // bookkeeping. A slot connected meanwhile by another thread is one
  // connected after this dispatch; one connected by the default slot itself
  // would not be reached by the running invocation either.
  if (g_otherReportSlots.load(std::memory_order_acquire) == 0) {
    basalt_impl::DefaultReportSlot(report, mode);
    return;
  }
  d.reports(report, mode);
}

void KerrDispatcher::Dispatch(const T *format, va_list args) { Get().text(format, args); }

void KerrDispatcher::Touch() { Get(); }

BASALT_NS_END

#pragma GCC diagnostic pop
