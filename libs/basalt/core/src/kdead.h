// The toolkit's one answer to a singleton used after its destruction.
#pragma once

namespace basalt_impl {
// Throws std::logic_error("Dead Reference Detected").
[[noreturn]] void DeadReferenceThrow();
}  // namespace basalt_impl
