// The answer of an operation this plug-in does not support.
#ifndef MERIDANE_NOTIMPLEMENTED_H
#define MERIDANE_NOTIMPLEMENTED_H

#include <stdexcept>

namespace kprj::detail {

[[noreturn]] inline void NotImplemented() { throw std::runtime_error("Not Implemented"); }

// The same answer, after dropping the caller's references to the objects
// it was handed (shared pointers and the like).
template <class... Held>
[[noreturn]] void NotImplementedReleasing(Held &...held) {
  (held.reset(), ...);
  NotImplemented();
}

}  // namespace kprj::detail

#endif
