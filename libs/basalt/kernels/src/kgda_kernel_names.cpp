// The bounded copy of kernel names.
#include "kgda_kernel_names.h"

#include <cstring>

void kgda_StringCopyBounded(const char *text, std::size_t length, char *buffer) {
  if (length == 0 || !buffer) return;
  const std::size_t size = std::strlen(text) + 1;  // with its zero
  if (size > length) {
    std::memcpy(buffer, text, length - 1);
    buffer[length - 1] = '\0';
  } else {
    std::memcpy(buffer, text, size);
  }
}
