/* The flat block cache: a growable byte stream kept inside one node of a
 * container file, with 32-bit positions.
 *
 * The node (type "Khfa_CacheNode") holds only the control record {blocksize,
 * blockcount, bytecount, rootptr}, four signed 32-bit numbers (16 bytes in
 * file form). The stream's bytes live in blocks taken anywhere in the file
 * from the 32-bit free space. An index block ("Khfa_CacheIndex") lists
 * n = blocksize / 4 block positions: a cache of at most n blocks has one
 * index block, the root; a larger one keeps its index blocks in an index
 * cache of the same block size, built by the same rule, so the levels
 * repeat until one index block suffices. Every level keeps a few buffers,
 * replaced round robin.
 *
 * The byte count is 0 for an empty stream and becomes e + 1 after a write
 * that ends at position e at or beyond it (ten bytes written from 0 give
 * 11); stored files rely on this rule. Reads stop at the byte count.
 *
 * Nothing reaches the node until khfa_CacheClose; blocks reach the file
 * when their buffer is replaced or flushed.
 *
 * Block operations are pluggable (Khfa_CacheOps) and every call of them is
 * made inside the process-wide thread-unsafe section. A cache record is
 * used by one thread at a time.
 *
 * Reports follow kerr.h: the slot is last and cleared on entry; a failure
 * leaves a report (severity 2) with the function's source and number on
 * top of the callee's report. Positions read from the file are checked
 * against the file's length before a block is read. */
#ifndef BASALT_KHFA_BLOCKCACHE_H
#define BASALT_KHFA_BLOCKCACHE_H

#include "khfa.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Khfa_Cache;

/* The block operations (NULL table: the default ones, which take blocks
 * with khfa_NextFreePos, give them back with khfa_FreeSpace and read and
 * write a block at its position, the root index and index blocks converted
 * by their designs, data blocks raw). allocate returns the file position of a new block
 * (0 with a report on failure); the others leave a report on failure. */
typedef struct Khfa_CacheOps {
  uint32_t (*allocate)(struct Khfa_Cache *cache, Kerr_ErrorReport **err);
  void (*release)(struct Khfa_Cache *cache, uint32_t position, Kerr_ErrorReport **err);
  void (*read)(struct Khfa_Cache *cache, uint32_t position, void *buffer, Kerr_ErrorReport **err);
  void (*write)(struct Khfa_Cache *cache, uint32_t position, const void *buffer, Kerr_ErrorReport **err);
} Khfa_CacheOps;

typedef struct Khfa_CacheBuffer {
  int32_t block;     /* -1: empty */
  uint32_t position; /* the block's file position */
  int32_t dirty;
  unsigned char *data; /* bufferSize bytes, allocated on first use */
} Khfa_CacheBuffer;

/* One level of a cache; callers hold the data level. */
typedef struct Khfa_Cache {
  Ktxt_TChar *parentPath; /* of the node (data level of an opened or created cache) */
  Ktxt_TChar *nodeName;
  Khfa_File *file;
  const Khfa_CacheOps *ops;
  int32_t blockSize;
  int32_t blockCount;
  int32_t byteCount;
  int32_t position; /* the stream position */
  int32_t bufferCount;
  Khfa_CacheBuffer *buffers;
  int32_t nextBuffer; /* the next buffer to replace */
  int32_t lastBuffer; /* the last buffer used */
  int32_t capacity;   /* blocks the index holds before it must grow */
  int32_t oneLevel;
  uint32_t rootPosition;         /* one level: the root index block */
  uint32_t *rootIndex;           /* one level: n positions */
  struct Khfa_Cache *indexCache; /* more levels: the cache of index blocks */
  int32_t bufferSize;            /* bytes per buffer: blockSize, n x 4 for an index cache */
  KMIF_DESIGN *rootDesign;       /* "Khfa_CacheIndex" with n entries (owned) */
  KMIF_DESIGN *blockDesign;      /* NULL: raw data blocks; index blocks use it (owned) */
} Khfa_Cache;

/* The 32-bit "Khfa_CacheNode" design, built once per process (the
 * library's). NULL with a report on failure. */
BASALT_API KMIF_DESIGN *khfa_CacheInit(Kerr_ErrorReport **err);
/* Opens the file for update when it exists, else creates it. NULL with a
 * report ("error opening %s" 1, "error creating %s" 2). */
BASALT_API Khfa_File *khfa_CacheFileOpen(const Ktxt_TChar *fileName, void *init, Kerr_ErrorReport **err);
/* Closes the file (NULL does nothing; the close's report is dropped). */
BASALT_API void khfa_CacheFileClose(Khfa_File *file, Kerr_ErrorReport **err);

/* Builds the levels of a cache of blocks blocks in memory: with a root
 * position the root index block is read, without one (0) a root block is
 * allocated. ops NULL takes the default operations. Returns the record
 * (released by khfa_CacheFree), NULL with a report. */
BASALT_API Khfa_Cache *khfa_CacheNew(Khfa_File *file, const Khfa_CacheOps *ops, int32_t blockSize, int32_t bufferCount,
                                     int32_t blockCount, uint32_t root, Kerr_ErrorReport **err);
/* Creates a cache node named by the file-node text ("file(:a:b)" makes node
 * b under :a). Without a file the file named by the text's file part is
 * opened or created. Block size 1024. NULL with a report. */
BASALT_API Khfa_Cache *khfa_CacheCreate(Khfa_File *file, const Ktxt_TChar *spec, void *init, Kerr_ErrorReport **err);
/* Opens an existing cache node; NULL without a report for a NULL file, with
 * one otherwise. mode is not used. */
BASALT_API Khfa_Cache *khfa_CacheOpen(Khfa_File *file, const Ktxt_TChar *spec, int32_t mode, Kerr_ErrorReport **err);
/* Flushes, writes the control record into the node and frees the record.
 * A failed close leaves the record allocated (still the caller's). */
BASALT_API void khfa_CacheClose(Khfa_Cache *cache, Kerr_ErrorReport **err);
/* Returns every block of the cache to the free space (data blocks, index
 * blocks, the root) and deletes its node. */
BASALT_API void khfa_CacheDelete(Khfa_File *file, const Ktxt_TChar *spec, int32_t mode, Kerr_ErrorReport **err);
/* Frees the record with all its levels; nothing is written. NULL does
 * nothing. */
BASALT_API void khfa_CacheFree(Khfa_Cache *cache, Kerr_ErrorReport **err);
/* Writes every dirty buffer (they stay dirty) and the index. */
BASALT_API void khfa_CacheFlush(Khfa_Cache *cache, Kerr_ErrorReport **err);

/* The buffer holding block k (0 <= k < blockCount); mode 1 marks it for
 * writing. The buffer is the cache's, valid until the cache moves on. */
BASALT_API void *khfa_CacheGetBlock(Khfa_Cache *cache, int32_t k, int32_t mode, Kerr_ErrorReport **err);
/* The same after extending the cache until block k exists. */
BASALT_API void *khfa_CacheGetBlockExtendIfNecessary(Khfa_Cache *cache, int32_t k, int32_t mode,
                                                     Kerr_ErrorReport **err);
/* The address of block k's index entry (0 <= k <= blockCount); mode
 * applies to the index block fetched. */
BASALT_API uint32_t *khfa_CacheGetBlockPtrAddr(Khfa_Cache *cache, int32_t k, int32_t mode, Kerr_ErrorReport **err);
BASALT_API uint32_t *khfa_CacheGetBlockPtrAddrExtendIfNecessary(Khfa_Cache *cache, int32_t k, int32_t mode,
                                                                Kerr_ErrorReport **err);
/* Adds one data block at the end (a level on top when the index is full). */
BASALT_API void khfa_CacheExtend(Khfa_Cache *cache, Kerr_ErrorReport **err);

/* whence 0 from the start, 1 from the current position, 2 from the end
 * (offset + byteCount - 1). Allocates the blocks up to the new position.
 * The buffer of the block there; NULL on failure, for another whence or a
 * position outside 0..2^31-1, with nothing in the slot. */
BASALT_API void *khfa_CacheSeek(Khfa_Cache *cache, int32_t offset, int32_t whence, Kerr_ErrorReport **err);
/* Copies up to count bytes from the current position, cut at the byte
 * count and at the end of the last block (the byte count runs one past the
 * last byte written); the bytes copied. A block that cannot be fetched ends the read
 * with the fetch's report. */
BASALT_API int32_t khfa_CacheRead(Khfa_Cache *cache, void *bytes, int32_t count, Kerr_ErrorReport **err);
/* Copies count bytes to the current position, growing the cache; the bytes
 * written (fewer with a report on failure). */
BASALT_API int32_t khfa_CacheWrite(Khfa_Cache *cache, const void *bytes, int32_t count, Kerr_ErrorReport **err);
/* The root index position of the top level; 0 with a report when none. */
BASALT_API uint32_t khfa_CacheRootPtr(Khfa_Cache *cache, Kerr_ErrorReport **err);
BASALT_API int32_t khfa_CacheGetCurrPos(const Khfa_Cache *cache, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
