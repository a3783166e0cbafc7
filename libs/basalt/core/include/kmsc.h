/* The toolkit heap, small memory utilities and the toolkit's boolean.
 *
 * Every block that a plain toolkit function hands out comes from
 * kmsc_HeapMalloc and goes back through kmsc_HeapFree. Blocks are always
 * zero-filled, and so is the growth of a block resized by kmsc_HeapRealloc:
 * a freshly allocated record needs no initialisation of its fields.
 * Blocks are not interchangeable with malloc/free. Both text builds have this
 * module unchanged. All functions are thread-safe. */
#ifndef BASALT_KMSC_H
#define BASALT_KMSC_H

#include "basalt_build.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The toolkit's boolean, returned by value: 0 false, 1 true. */
typedef enum { KMSC_FALSE = 0, KMSC_TRUE = 1 } Kmsc_Boolean;

/* ---- Heap ---- */

/* A new zero-filled block of count bytes; NULL for 0 or when no heap can
 * supply it. Large blocks go to the big heap once kmsc_HeapBigInit made one. */
BASALT_API void *kmsc_HeapMalloc(size_t count);
/* Frees a block of kmsc_HeapMalloc/kmsc_HeapRealloc. 0 for NULL, else nonzero. */
BASALT_API int kmsc_HeapFree(void *block);
/* Frees *block and sets it to NULL; 0 for a NULL address. Also exported as
 * kbuf_BufferFree. */
BASALT_API int kmsc_HeapFreeEx(void **block);
/* Frees a non-NULL block with kmsc_HeapFree; NULL is left alone. Made to be
 * a destructor callback (a thread-local key's, for example). */
BASALT_API void kmsc_FreeFunc(void *block);
BASALT_API int kbuf_BufferFree(void **block);
/* Resizes a block: NULL allocates, a count of 0 frees and returns NULL;
 * growth is zero-filled. On failure returns NULL and the old block stays. */
BASALT_API void *kmsc_HeapRealloc(void *block, size_t count);
/* Creates the private big heap of "heap_size" megabytes from the category
 * "memory" of the preferences (none below 1 MB). Call once, early. */
BASALT_API void kmsc_HeapBigInit(void);
/* A failure switch for tests: after `after` more successful allocations of
 * the calling thread (kmsc_HeapMalloc, kmsc_HeapRealloc growing or making a
 * block, kmsc_MemDup), the next one fails as if no heap could supply it, and
 * the switch turns itself off. A negative value turns it off at once. Other
 * threads are not affected. */
BASALT_API void kmsc_HeapFailAfter(int32_t after);

/* A group: zero-filled blocks carved in order from one allocation, for a
 * caller that makes many blocks at once and knows about how many bytes they
 * take. A block of a group is a block like any other: it is freed with
 * kmsc_HeapFree (from any thread), resized with kmsc_HeapRealloc (it then
 * moves out of the group) and may outlive the group's end. The allocation
 * goes back when the group is ended and its last block freed. One thread at
 * a time carves from a group. */
typedef struct Kmsc_HeapGroup Kmsc_HeapGroup;
/* The bytes of a group that a block of count bytes takes; 0 for 0. */
BASALT_API size_t kmsc_HeapGroupRoom(size_t count);
/* A group with room for blocks taking `bytes` in all (see
 * kmsc_HeapGroupRoom); NULL for 0 or when memory is short. */
BASALT_API Kmsc_HeapGroup *kmsc_HeapGroupCreate(size_t bytes);
/* Like kmsc_HeapMalloc, from the group while it has room (a NULL group, or
 * one without room, gives a block of kmsc_HeapMalloc). Counts as one
 * allocation for kmsc_HeapFailAfter. */
BASALT_API void *kmsc_HeapGroupMalloc(Kmsc_HeapGroup *group, size_t count);
/* No more blocks from the group; NULL is left alone. */
BASALT_API void kmsc_HeapGroupEnd(Kmsc_HeapGroup *group);

/* ---- Memory utilities ---- */

/* memcpy/memmove unless either pointer is NULL; return dst. */
BASALT_API void *kmsc_MemCpy(void *dst, const void *src, size_t count);
BASALT_API void *kmsc_MemMove(void *dst, const void *src, size_t count);
/* A new heap block holding a copy of count bytes; NULL for 0 or no memory. */
BASALT_API void *kmsc_MemDup(const void *src, size_t count);
/* Reverses the bytes of each of count elements of size bytes, in place. */
BASALT_API void kmsc_MemSwab(void *data, size_t count, size_t size);
/* Converts count packed units between unit sizes of 1, 2, 4 and 8 bits in
 * 8-bit packages (units stored from the top bits down). 0 on success; on
 * failure prints a report of "kmsc_MemRepack" and returns 1. */
BASALT_API int kmsc_MemRepack(void *dst, int dstUnitBits, int dstPackageBits, const void *src, int srcUnitBits,
                              int srcPackageBits, long count);
/* The toolkit's page size (allocation granularity), asked once and cached. */
BASALT_API long kmsc_MemPageSizeGet(void);

/* Asks the wiring of the two text builds to shut the other build's toolkit
 * down (when the wiring is part of the library). */
BASALT_API void rastrelFreeGlobalPointers(void);

/* Exports that accept their arguments and do nothing: heap printing,
 * statistics and the thread-safe heap modes are not available. */
BASALT_API void kmsc_HeapPrint(void);
BASALT_API void kmsc_HeapBigExit(void);
BASALT_API void kmsc_HeapInitThreadSafeMode(void);
BASALT_API void kmsc_HeapEndThreadSafeMode(void);
/* A place for a debugger's break point; does nothing. */
BASALT_API void kdeb_BreakPoint(void);
BASALT_API void *kmsc_HeapInfo(void);

#ifdef __cplusplus
}
#endif

#endif
