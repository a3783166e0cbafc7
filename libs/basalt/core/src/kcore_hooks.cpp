// The core's registration points for the file layer (see kcore_hooks.h).
// Constant-initialised, so registering works before any static constructor.
#include "kcore_hooks.h"

#include <atomic>

namespace basalt_impl {
namespace {

// Each hook is null until the file layer registers, and the wrappers below test for that before
// calling.
std::atomic<int (*)(_kfio_FdRec *, const Ktxt_TChar *, va_list)> g_vfprintf{nullptr};
std::atomic<int (*)(_kfio_FdRec *, Kerr_ErrorReport **)> g_flush{nullptr};
std::atomic<void (*)(const Ktxt_TChar *, va_list)> g_logMessage{nullptr};
std::atomic<bool (*)(const Ktxt_TChar *)> g_parsesAsFileNodeList{nullptr};
ConfigLayerHooks g_config{};
// Points at g_config once that is filled, and is null before.
std::atomic<const ConfigLayerHooks *> g_configHooks{nullptr};

}  // namespace

// The pointers are copied one by one, so the caller's structure need not outlive the call.
void RegisterFileLayerHooks(const FileLayerHooks &hooks) {
  g_vfprintf.store(hooks.vfprintf, std::memory_order_release);
  g_flush.store(hooks.flush, std::memory_order_release);
  g_logMessage.store(hooks.logMessage, std::memory_order_release);
  g_parsesAsFileNodeList.store(hooks.parsesAsFileNodeList, std::memory_order_release);
}

void RegisterConfigLayerHooks(const ConfigLayerHooks &hooks) {
  g_config = hooks;
  // Published after the copy: a reader that acquires this pointer also sees the filled structure.
  g_configHooks.store(&g_config, std::memory_order_release);
}

const ConfigLayerHooks *ConfigHooks() { return g_configHooks.load(std::memory_order_acquire); }

int HandleVprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, va_list args) {
  auto print = g_vfprintf.load(std::memory_order_acquire);
  // With no printer registered nothing is written and the result is 0, as for an empty output.
  return print ? print(fd, format, args) : 0;
}

// Wraps its arguments in a va_list for HandleVprintf.
int HandlePrintf(_kfio_FdRec *fd, const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = HandleVprintf(fd, format, args);
  va_end(args);
  return n;
}

int HandleFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  auto flush = g_flush.load(std::memory_order_acquire);
  // An unregistered flush counts as success with 0 and leaves err untouched.
  return flush ? flush(fd, err) : 0;
}

void LogMessage(const Ktxt_TChar *format, va_list args) {
  auto log = g_logMessage.load(std::memory_order_acquire);
  // Messages logged before registration are dropped.
  if (log) log(format, args);
}

bool ParsesAsFileNodeList(const Ktxt_TChar *text) {
  auto parses = g_parsesAsFileNodeList.load(std::memory_order_acquire);
  // False until the parser is registered.
  return parses && parses(text);
}

}  // namespace basalt_impl
