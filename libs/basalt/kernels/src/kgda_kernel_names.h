// Kernel names for messages: the bounded copy that the name lookups of the
// kernel families (kgda_FindNameFor_Mao, kgda_FindNameFor_Convert, ...) write
// their names with. Internal to the kernels.
#ifndef BASALT_KGDA_KERNEL_NAMES_H
#define BASALT_KGDA_KERNEL_NAMES_H

#include <cstddef>

// Copies the terminated 8-bit text into buffer, a block of length bytes
// counting the terminating zero: the whole text and its zero when they fit,
// else its first length - 1 bytes and a zero at buffer[length - 1]. A
// length of 0 writes nothing.
void kgda_StringCopyBounded(const char *text, std::size_t length, char *buffer);

#endif
