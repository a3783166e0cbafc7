// The answer of an operation this plug-in does not support.
#ifndef MERIDANE_NOTIMPLEMENTED_H
#define MERIDANE_NOTIMPLEMENTED_H

#include <stdexcept>

namespace kprj::detail {

[[noreturn]] inline void NotImplemented() { throw std::runtime_error("Not Implemented"); }

}  // namespace kprj::detail

#endif
