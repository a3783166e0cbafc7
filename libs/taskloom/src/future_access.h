// Lets the pools put a work item that threw into the failed state.
#ifndef LUMISCA_TASKLOOM_FUTURE_ACCESS_H
#define LUMISCA_TASKLOOM_FUTURE_ACCESS_H

#include <exception>
#include <string>

#include "taskloom/Future.h"

namespace ostra {
namespace taskloom_ns {

struct FutureAccess {
  static void Fail(FutureBase &item, const std::string &message) { item.MarkAsFailed(message); }
};

// Runs a work item; when it throws, the item becomes ready in the failed
// state (unless it already is ready) and the exception is dropped.
inline void RunWorkItem(FutureBase &item) {
  try {
    item();
  } catch (const std::exception &e) {
    FutureAccess::Fail(item, e.what());
  } catch (...) {
    FutureAccess::Fail(item, std::string());
  }
}

}  // namespace taskloom_ns
}  // namespace ostra

#endif
