/* Containers of the flat interface: kbuf growable element buffers, stream
 * byte buffers, klnk index-based linked lists, kllm intrusive lists and kdlm
 * indexed lists. All storage comes from the toolkit heap (zero-filled). None
 * of them locks: the caller serialises access. */
#ifndef BASALT_KBUF_H
#define BASALT_KBUF_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- kbuf: one heap block, a header and allocated elements ---- */
typedef struct _Kbuf_Buffer {
  int32_t elementSize;
  int32_t used;
  int32_t allocated;
  int32_t reserved;
  /* allocated elements follow */
} Kbuf_Buffer;

BASALT_API Kbuf_Buffer *kbuf_BufferAllocate(int32_t count, int32_t elementSize);
/* Writes count elements at position (zeros for a NULL source), growing the
 * buffer (doubling, or to the end position when that is more); returns the
 * number written (0 when it cannot grow). */
BASALT_API int32_t kbuf_BufferCopyIn(Kbuf_Buffer **buffer, int32_t position, int32_t count, const void *source);
BASALT_API int32_t kbuf_BufferCopyOut(const Kbuf_Buffer *buffer, int32_t position, int32_t count, void *destination);
BASALT_API void *kbuf_BufferAddress(const Kbuf_Buffer *buffer, int32_t index);
BASALT_API int32_t kbuf_BufferPosition(const Kbuf_Buffer *buffer, const void *address);
BASALT_API int32_t kbuf_BufferSize(const Kbuf_Buffer *buffer);
BASALT_API int32_t kbuf_BufferElementSize(const Kbuf_Buffer *buffer);
/* kbuf_BufferFree is declared in kmsc.h. */

/* ---- Stream buffers: a byte queue between a read and a write position ---- */
typedef struct _StreamBuffer {
  unsigned char *base;
  unsigned char *read;
  unsigned char *write;
  int32_t size;
  int32_t fixed; /* nonzero: the block never grows */
} StreamBuffer;

BASALT_API StreamBuffer *NewBuffer(int32_t size, int32_t fixed);
BASALT_API int FreeBuffer(StreamBuffer *buffer);
BASALT_API int ChkBuffer(StreamBuffer *buffer, int32_t n);
BASALT_API int CopyToBuffer(const void *source, StreamBuffer *buffer, int32_t n);
BASALT_API int CopyFromBuffer(StreamBuffer *buffer, void *destination, int32_t n);
BASALT_API int TransferBuffer(StreamBuffer *source, StreamBuffer *destination, int32_t n);
BASALT_API int32_t SearchBuffer(const StreamBuffer *buffer, int byte);
BASALT_API StreamBuffer *TruncateBuffer(StreamBuffer *buffer, int32_t n);
BASALT_API StreamBuffer *ShrinkBuffer(StreamBuffer *buffer);

/* ---- klnk: links are indices into one pool shared by many chains ---- */
typedef struct _Klnk_Chain {
  int32_t head;
  int32_t tail;
} Klnk_Chain;
typedef struct _Klnk_List Klnk_List;
typedef int (*Klnk_ApplyFunction)(int32_t index, void *userData);

/* kind 0: singly linked; 1: doubly linked. */
BASALT_API Klnk_List *klnk_ListAllocate(int32_t room, int kind);
BASALT_API int klnk_ListFree(Klnk_List *list);
/* A kbuf buffer of n chains, each {-1, -1}. */
BASALT_API Kbuf_Buffer *klnk_LinkAllocate(int32_t n);
/* Takes the first free link (new links in increasing index order, freed
 * ones most recent first) and appends it to the chain (NULL: the list's own
 * chain); its index, -1 on failure. */
BASALT_API int32_t klnk_ListLinkAppend(Klnk_List *list, Klnk_Chain *chain);
BASALT_API void klnk_ListLinkFree(Klnk_List *list, Klnk_Chain *chain, int32_t index, int32_t count);
BASALT_API int klnk_ListLinkIsFree(const Klnk_List *list, int32_t index);
BASALT_API int32_t klnk_ListHead(const Klnk_List *list, const Klnk_Chain *chain);
BASALT_API int32_t klnk_ListTail(const Klnk_List *list, const Klnk_Chain *chain);
/* The link after index in its chain, -1 at the end. */
BASALT_API int32_t klnk_ListNext(const Klnk_List *list, int32_t index);
BASALT_API int klnk_ListApplyFunction(const Klnk_List *list, const Klnk_Chain *chain, Klnk_ApplyFunction function,
                                      void *userData);

/* ---- kllm: caller records whose first two words are next and previous ---- */
typedef struct _Kllm_Node {
  struct _Kllm_Node *next;
  struct _Kllm_Node *previous;
} Kllm_Node;

/* where: 0 before the node, 1 after it, 2 at the front, 3 at the back. */
enum { KLLM_BEFORE = 0, KLLM_AFTER = 1, KLLM_FRONT = 2, KLLM_BACK = 3 };
BASALT_API void *kllm_Start(void *node);
BASALT_API void *kllm_End(void *node);
BASALT_API int32_t kllm_Count(void *node);
BASALT_API void *kllm_Add(void *position, int where, void *chain);
BASALT_API void *kllm_AddToList(void *list, int where, void *node);
BASALT_API void kllm_Delete(void *node);
BASALT_API void *kllm_DeleteFromList(void *node);
BASALT_API void *kllm_Replace(void *oldNode, void *chain);

/* ---- kdlm: elements in blocks, with an index list once elements move ---- */
typedef struct _Kdlm_List Kdlm_List;
typedef int (*Kdlm_CompareFunction)(const void *key, const void *element);
typedef int (*Kdlm_SortFunction)(const void *a, const void *b);
typedef void (*Kdlm_FreeFunction)(void *element);
typedef void *(*Kdlm_CopyFunction)(const void *element, Kerr_ErrorReport **err);
typedef void (*Kdlm_PrintFunction)(const void *element);

BASALT_API Kdlm_List *kdlm_InitList(int32_t elementSize, int32_t blockSize, Kerr_ErrorReport **err);
BASALT_API int kdlm_ResetList(Kdlm_List *list, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_CountList(const Kdlm_List *list, Kerr_ErrorReport **err);
BASALT_API int kdlm_FreeList(Kdlm_List *list, Kerr_ErrorReport **err);
BASALT_API int kdlm_FreeListAndContents(Kdlm_List *list, Kdlm_FreeFunction function, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_Add(Kdlm_List *list, const void *element, Kerr_ErrorReport **err);
BASALT_API void *kdlm_GetAddr(const Kdlm_List *list, int32_t index, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_Insert(Kdlm_List *list, int32_t index, const void *element, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_Delete(Kdlm_List *list, int32_t index, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_Replace(Kdlm_List *list, int32_t index, const void *element, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_Pop(Kdlm_List *list, void *destination, Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_FindOnList(const Kdlm_List *list, const void *key, Kdlm_CompareFunction compare,
                                   Kerr_ErrorReport **err);
BASALT_API int32_t kdlm_AddIfUnique(Kdlm_List *list, const void *element, Kdlm_CompareFunction compare,
                                    Kerr_ErrorReport **err);
BASALT_API int kdlm_SortList(Kdlm_List *list, Kdlm_SortFunction compare, Kerr_ErrorReport **err);
BASALT_API Kdlm_List *kdlm_CopyList(const Kdlm_List *list, Kerr_ErrorReport **err);
BASALT_API Kdlm_List *kdlm_CopyListEx(const Kdlm_List *list, Kdlm_CopyFunction copy, Kdlm_FreeFunction free,
                                      Kerr_ErrorReport **err);
BASALT_API void *kdlm_CopyToArray(const Kdlm_List *list, Kerr_ErrorReport **err);
BASALT_API void *kdlm_Consolidate(Kdlm_List *list, Kerr_ErrorReport **err);
BASALT_API int kdlm_PrintList(const Kdlm_List *list, Kdlm_PrintFunction print, Kerr_ErrorReport **err);
/* 1 when the list has made its index list (diagnostics and tests). */
BASALT_API int kdlm_HasIndexList(const Kdlm_List *list);

#ifdef __cplusplus
}
#endif

#endif
