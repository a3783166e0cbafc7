// Heap, configuration, clock and machine queries of the imaging SDK stand-in.
#ifndef TVQ_MEMORY_H
#define TVQ_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tvqkrv_export.h"

// Allocates size bytes (zero-filled when zero is true). Returns null when
// memory runs out or size is 0; the block is released with TVQFree.
TVQKRV_API void* TVQMalloc(size_t size, bool zero = false);
// Releases a block of TVQMalloc, TVQStrDup or TVQStrDupT; null does nothing.
TVQKRV_API void TVQFree(void* p);
// Copies a zero-terminated 8-bit text into a TVQMalloc block (null for null).
TVQKRV_API char* TVQStrDup(const char* text);
// Copies a zero-terminated wide text into a TVQMalloc block (null for null).
TVQKRV_API char16_t* TVQStrDupT(const char16_t* text);

// Process-wide configuration values by numeric id. Ids are the callers'
// choice; a value set last wins. Thread-safe.
TVQKRV_API void TVQSetConfig(int32_t id, int64_t value);
TVQKRV_API void TVQSetConfig(int32_t id, const char* text);
// Reads a value back; false when the id was never set with that kind.
TVQKRV_API bool TVQGetConfig(int32_t id, int64_t& value);
TVQKRV_API bool TVQGetConfig(int32_t id, std::string& text);

// Physical memory of the machine in bytes (sysinfo); 0 when unknown.
TVQKRV_API uint64_t TVQPhysicalMemorySize64();
// Milliseconds on a monotonic clock; only differences are meaningful.
TVQKRV_API uint64_t TVQGetTimeStampMs();

#endif
