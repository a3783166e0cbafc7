/* Process-wide hash tables addressed by small integer ids. Keys are strings
 * of the build's text type (key size 0) or binary blocks of a fixed size;
 * each key has a fixed-size data record stored in the table. A table can
 * remember the order in which keys were last stored (FIFO removal). Every
 * call runs inside the process-wide thread-unsafe section. */
#ifndef BASALT_KHSH_H
#define BASALT_KHSH_H

#include "kstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Options of khsh_TableCreate: each code is followed by its value; the list
 * ends with 0. */
enum {
  KHSH_OPTION_KEY_SIZE = 1,      /* int: bytes of a binary key; 0 (default) string keys */
  KHSH_OPTION_HASH_FUNCTION = 2, /* Khsh_HashFunction, NULL: the built-in one */
  KHSH_OPTION_FIFO = 3,          /* int: nonzero keeps the storing order */
  KHSH_OPTION_MAX_LOAD = 4       /* double: keys per bucket before growing (1.0) */
};

/* Returns the bucket index (0 <= index < bucketCount). */
typedef int32_t (*Khsh_HashFunction)(const void *key, int32_t keySize, int32_t bucketCount);
typedef int (*Khsh_ApplyFunction)(const void *key, void *userData, Kerr_ErrorReport **err);

/* The new table id (> 0), 0 on failure. dataSize < 1: no data records. */
BASALT_API int32_t khsh_TableCreate(int32_t bucketCount, int32_t dataSize, Kerr_ErrorReport **err, ...);
BASALT_API void khsh_TableDelete(int32_t id, Kerr_ErrorReport **err);
/* Stores the key (a copy) and, when given, a copy of its data; returns the
 * address of the key's data record, valid until the next new key. */
BASALT_API void *khsh_KeyHash(int32_t id, const void *key, const void *data, Kerr_ErrorReport **err);
/* 1 when the key was found and removed (its data copied out first when
 * asked), 0 otherwise. */
BASALT_API int khsh_KeyUnHash(int32_t id, const void *key, void *data, Kerr_ErrorReport **err);
/* Removes the least recently stored key and returns the table's copy of it
 * (freed by the caller with kmsc_HeapFree). */
BASALT_API void *khsh_KeyUnHashFIFO(int32_t id, void *data, Kerr_ErrorReport **err);
BASALT_API void *khsh_KeyUnHashLIFO(void);
BASALT_API int32_t khsh_KeyCount(int32_t id);
/* Calls the function for every key in slot order until it answers nonzero
 * or leaves a report. */
BASALT_API int khsh_KeysApplyFunction(int32_t id, Khsh_ApplyFunction function, void *userData, Kerr_ErrorReport **err);
/* A new list with copies of all keys of a string-keyed table. */
BASALT_API _kstr_StringList *khsh_KeyList(int32_t id, Kerr_ErrorReport **err);
/* The table's bucket count (0 for an invalid id). */
BASALT_API int32_t khsh_BucketCount(int32_t id);

#ifdef __cplusplus
}
#endif

#endif
