// File-layer entries that other toolkit modules call inside the library.
#pragma once

#include "kfio.h"

#include <cstddef>
#include <cstdint>

// The receiver of the dispatcher's text signal: hands the line to the log
// function, or holds it until one is installed.
void kfio_LogMessage(const Ktxt_TChar *format, va_list args);

// Writes 8-bit bytes to a toolkit file handle and returns the count written
// (-1 on failure). The file layer's handle module defines it; until then
// this weak default writes nothing and fails.
int64_t kfio_HandleWriteBytes(_kfio_FdRec *fd, const char *bytes, size_t count);
