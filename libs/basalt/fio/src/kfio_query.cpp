// The question hook: the one replaceable function through which the file
// layer asks the user what to do. Without a host function every question is
// answered "cancel" at once, so batch programs never block on one.
#include "kfio_internal.h"

#include "kthr.h"

#include <atomic>

namespace {

int DefaultQuery(const Ktxt_TChar *, unsigned int) { return KFIO_ANSWER_CANCEL; }

// Written inside the thread-unsafe section; read by the raw transfer outside
// it, hence atomic.
std::atomic<Kfio_QueryFunction> g_query{&DefaultQuery};

}  // namespace

Kfio_QueryFunction kfio_QueryFunctionGet() { return g_query.load(); }

extern "C" void kfio_SetQueryFunction(Kfio_QueryFunction function) {
  KthrMTUnsafeCode unsafe;
  g_query.store(function ? function : &DefaultQuery);
}

namespace kfio {
BASALT_NS_BEGIN
int ExecuteQuery(const std::basic_string<Ktxt_TChar> &text, const unsigned int &flags) {
  KthrMTUnsafeCode unsafe;
  return g_query.load()(text.c_str(), flags);
}
BASALT_NS_END
}  // namespace kfio
