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

/* A new heap buffer of count zeroed elements of elementSize bytes (count
 * elements used); the caller frees it with kbuf_BufferFree. NULL for a
 * negative count, an element size under 1 or no memory. */
BASALT_API Kbuf_Buffer *kbuf_BufferAllocate(int32_t count, int32_t elementSize);
/* Writes count elements at position (zeros for a NULL source), growing the
 * buffer (doubling, or to the end position when that is more); returns the
 * number written (0 when it cannot grow). */
BASALT_API int32_t kbuf_BufferCopyIn(Kbuf_Buffer **buffer, int32_t position, int32_t count, const void *source);
/* Copies up to count elements from position into destination (NULL: only
 * counts them); the number copied, 0 for a position outside the used part. */
BASALT_API int32_t kbuf_BufferCopyOut(const Kbuf_Buffer *buffer, int32_t position, int32_t count, void *destination);
/* The address of element index inside the buffer (valid until it grows),
 * NULL outside the used elements. */
BASALT_API void *kbuf_BufferAddress(const Kbuf_Buffer *buffer, int32_t index);
/* The index of the used element that starts at address, -1 when address is
 * not the start of one. */
BASALT_API int32_t kbuf_BufferPosition(const Kbuf_Buffer *buffer, const void *address);
/* The number of used elements (0 for NULL). */
BASALT_API int32_t kbuf_BufferSize(const Kbuf_Buffer *buffer);
/* The element size in bytes (0 for NULL). */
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

/* A new stream buffer with a block of size bytes (none for 0); fixed > 0
 * makes the block never grow (fixed must then be at least size). The
 * caller frees it with FreeBuffer; NULL for bad sizes or no memory. */
BASALT_API StreamBuffer *NewBuffer(int32_t size, int32_t fixed);
/* Frees the buffer and its block (NULL is allowed); always 0. */
BASALT_API int FreeBuffer(StreamBuffer *buffer);
/* 0 when n more bytes fit after the write position, growing the block by
 * n when they do not (the read and write offsets are kept); -1 for a fixed
 * or NULL buffer, a negative n or no memory. */
BASALT_API int ChkBuffer(StreamBuffer *buffer, int32_t n);
/* Appends n bytes of source (NULL: leaves them unwritten) at the write
 * position, growing as ChkBuffer does; 0, or -1 when they do not fit. */
BASALT_API int CopyToBuffer(const void *source, StreamBuffer *buffer, int32_t n);
/* Takes n bytes from the read position into destination (NULL: skips
 * them); 0, or -1 when fewer than n bytes are held. */
BASALT_API int CopyFromBuffer(StreamBuffer *buffer, void *destination, int32_t n);
/* Moves n bytes from source's read position to destination's write
 * position; 0, or -1 when source holds fewer or destination cannot grow. */
BASALT_API int TransferBuffer(StreamBuffer *source, StreamBuffer *destination, int32_t n);
/* The offset from the read position of the first held byte equal to byte,
 * -1 when there is none. */
BASALT_API int32_t SearchBuffer(const StreamBuffer *buffer, int byte);
/* Keeps at most n held bytes (drops the rest from the write end); returns
 * the buffer. */
BASALT_API StreamBuffer *TruncateBuffer(StreamBuffer *buffer, int32_t n);
/* Shrinks the block to end at the write position (frees it when nothing is
 * held); returns the buffer, unchanged when the block cannot be moved. */
BASALT_API StreamBuffer *ShrinkBuffer(StreamBuffer *buffer);

/* ---- klnk: links are indices into one pool shared by many chains ---- */
typedef struct _Klnk_Chain {
  int32_t head;
  int32_t tail;
} Klnk_Chain;
typedef struct _Klnk_List Klnk_List;
typedef int (*Klnk_ApplyFunction)(int32_t index, void *userData);

/* A new list with a pool of room links (at least 1, grown on demand); kind
 * 0: singly linked; 1: doubly linked. Freed with klnk_ListFree; NULL for
 * another kind or no memory. */
BASALT_API Klnk_List *klnk_ListAllocate(int32_t room, int kind);
/* Frees the list and its link pool (NULL is allowed); always 0. The
 * chains the caller keeps become meaningless. */
BASALT_API int klnk_ListFree(Klnk_List *list);
/* A kbuf buffer of n chains, each {-1, -1} (empty); the caller frees it
 * with kbuf_BufferFree. NULL for a negative n or no memory. */
BASALT_API Kbuf_Buffer *klnk_LinkAllocate(int32_t n);
/* Takes the first free link (new links in increasing index order, freed
 * ones most recent first) and appends it to the chain (NULL: the list's own
 * chain); its index, -1 on failure. */
BASALT_API int32_t klnk_ListLinkAppend(Klnk_List *list, Klnk_Chain *chain);
/* Unlinks count links from index along its chain (NULL: the list's own)
 * and puts them, in order, at the front of the free list. Indices beyond
 * the pool are created as free links instead. */
BASALT_API void klnk_ListLinkFree(Klnk_List *list, Klnk_Chain *chain, int32_t index, int32_t count);
/* 1 when the link is free (or beyond the pool), 0 when it is in a chain,
 * -1 for a NULL list. */
BASALT_API int klnk_ListLinkIsFree(const Klnk_List *list, int32_t index);
/* The first and the last link of the chain (NULL: the list's own), -1 when
 * it is empty or the list is NULL. */
BASALT_API int32_t klnk_ListHead(const Klnk_List *list, const Klnk_Chain *chain);
/* See klnk_ListHead. */
BASALT_API int32_t klnk_ListTail(const Klnk_List *list, const Klnk_Chain *chain);
/* The link after index in its chain, -1 at the end. */
BASALT_API int32_t klnk_ListNext(const Klnk_List *list, int32_t index);
/* Calls function(index, userData) for each link of the chain in order and
 * stops at the first nonzero answer, which it returns; 0 after the whole
 * chain, -1 for an empty chain or a NULL list or function. */
BASALT_API int klnk_ListApplyFunction(const Klnk_List *list, const Klnk_Chain *chain, Klnk_ApplyFunction function,
                                      void *userData);

/* ---- kllm: caller records whose first two words are next and previous ---- */
typedef struct _Kllm_Node {
  struct _Kllm_Node *next;
  struct _Kllm_Node *previous;
} Kllm_Node;

/* where: 0 before the node, 1 after it, 2 at the front, 3 at the back. */
enum { KLLM_BEFORE = 0, KLLM_AFTER = 1, KLLM_FRONT = 2, KLLM_BACK = 3 };
/* The first node of node's list (following previous), NULL for NULL. */
BASALT_API void *kllm_Start(void *node);
/* The last node of node's list (following next), NULL for NULL. */
BASALT_API void *kllm_End(void *node);
/* The number of nodes from node to the end of its list. */
BASALT_API int32_t kllm_Count(void *node);
/* Links the chain (a list of one or more nodes) in where says relative to
 * position; returns the chain's first node (NULL for a NULL chain). Nodes
 * stay the caller's. */
BASALT_API void *kllm_Add(void *position, int where, void *chain);
/* kllm_Add of node relative to list; the first node of the result (node
 * alone when list is NULL). */
BASALT_API void *kllm_AddToList(void *list, int where, void *node);
/* Unlinks node from its neighbours (its own links are left as they were);
 * nothing is freed. */
BASALT_API void kllm_Delete(void *node);
/* kllm_Delete, then the first node of what remains (NULL when nothing). */
BASALT_API void *kllm_DeleteFromList(void *node);
/* Puts the chain where oldNode stood (a NULL chain just unlinks oldNode);
 * returns oldNode, which stays the caller's to free. */
BASALT_API void *kllm_Replace(void *oldNode, void *chain);

/* ---- kdlm: elements in blocks, with an index list once elements move ---- */
typedef struct _Kdlm_List Kdlm_List;
typedef int (*Kdlm_CompareFunction)(const void *key, const void *element);
typedef int (*Kdlm_SortFunction)(const void *a, const void *b);
typedef void (*Kdlm_FreeFunction)(void *element);
typedef void *(*Kdlm_CopyFunction)(const void *element, Kerr_ErrorReport **err);
typedef void (*Kdlm_PrintFunction)(const void *element);

/* Every kdlm function clears the slot on entry and, on failure, leaves a
 * report in it (severity 2, "Bad argument" and kin for NULL arguments).
 * A new empty list of elementSize-byte elements stored blockSize to a heap
 * block; freed with kdlm_FreeList. NULL for a size under 1 or no memory. */
BASALT_API Kdlm_List *kdlm_InitList(int32_t elementSize, int32_t blockSize, Kerr_ErrorReport **err);
/* Empties the list, keeping its storage for reuse; 0, or -1 for NULL. */
BASALT_API int kdlm_ResetList(Kdlm_List *list, Kerr_ErrorReport **err);
/* The number of elements, -1 for NULL. */
BASALT_API int32_t kdlm_CountList(const Kdlm_List *list, Kerr_ErrorReport **err);
/* Frees the list and its storage (not what elements point to); 0, or -1
 * for NULL. */
BASALT_API int kdlm_FreeList(Kdlm_List *list, Kerr_ErrorReport **err);
/* Calls function on each element's address, then kdlm_FreeList. */
BASALT_API int kdlm_FreeListAndContents(Kdlm_List *list, Kdlm_FreeFunction function, Kerr_ErrorReport **err);
/* Appends a copy of element; its index, -1 for NULL arguments or no
 * memory. */
BASALT_API int32_t kdlm_Add(Kdlm_List *list, const void *element, Kerr_ErrorReport **err);
/* The address of element index inside the list (the list's storage; valid
 * until the element is deleted or moved); NULL out of range. */
BASALT_API void *kdlm_GetAddr(const Kdlm_List *list, int32_t index, Kerr_ErrorReport **err);
/* Inserts a copy of element before index (index == count appends); the
 * new count, -1 for a bad index or no memory. */
BASALT_API int32_t kdlm_Insert(Kdlm_List *list, int32_t index, const void *element, Kerr_ErrorReport **err);
/* Removes element index (its storage is kept for reuse); the new count,
 * -1 for a bad index or an empty list. */
BASALT_API int32_t kdlm_Delete(Kdlm_List *list, int32_t index, Kerr_ErrorReport **err);
/* Overwrites element index with a copy of element; the count, -1 for a
 * bad index. */
BASALT_API int32_t kdlm_Replace(Kdlm_List *list, int32_t index, const void *element, Kerr_ErrorReport **err);
/* Copies the last element to destination (NULL: drops it) and deletes it;
 * the new count, -1 for an empty list (a severity 1 report). */
BASALT_API int32_t kdlm_Pop(Kdlm_List *list, void *destination, Kerr_ErrorReport **err);
/* The first index whose element compare(key, element) calls equal
 * (nonzero), -1 when none or for NULL arguments. */
BASALT_API int32_t kdlm_FindOnList(const Kdlm_List *list, const void *key, Kdlm_CompareFunction compare,
                                   Kerr_ErrorReport **err);
/* The index of an element equal to element by compare, else kdlm_Add's. */
BASALT_API int32_t kdlm_AddIfUnique(Kdlm_List *list, const void *element, Kdlm_CompareFunction compare,
                                    Kerr_ErrorReport **err);
/* Sorts the elements with qsort and compare; 0, or -1 for NULL arguments
 * (a severity 1 report). */
BASALT_API int kdlm_SortList(Kdlm_List *list, Kdlm_SortFunction compare, Kerr_ErrorReport **err);
/* A new list holding byte copies of the elements; the caller frees it.
 * NULL for NULL or no memory. */
BASALT_API Kdlm_List *kdlm_CopyList(const Kdlm_List *list, Kerr_ErrorReport **err);
/* A new list of the elements made by copy (each result is copied into the
 * list and then freed with kmsc_HeapFree); on a failed copy what was made
 * is released with free and NULL returned. NULL for an empty list too. */
BASALT_API Kdlm_List *kdlm_CopyListEx(const Kdlm_List *list, Kdlm_CopyFunction copy, Kdlm_FreeFunction free,
                                      Kerr_ErrorReport **err);
/* A new heap array of the elements in order, the caller's to free with
 * kmsc_HeapFree; NULL for an empty list (no report) or no memory. */
BASALT_API void *kdlm_CopyToArray(const Kdlm_List *list, Kerr_ErrorReport **err);
/* kdlm_CopyToArray, then frees the list (even when the copy failed). */
BASALT_API void *kdlm_Consolidate(Kdlm_List *list, Kerr_ErrorReport **err);
/* Prints the list and its storage map to standard output, print showing
 * each element; 0, or -1 for NULL arguments. */
BASALT_API int kdlm_PrintList(const Kdlm_List *list, Kdlm_PrintFunction print, Kerr_ErrorReport **err);
/* 1 when the list has made its index list (diagnostics and tests). */
BASALT_API int kdlm_HasIndexList(const Kdlm_List *list);

#ifdef __cplusplus
}
#endif

#endif
