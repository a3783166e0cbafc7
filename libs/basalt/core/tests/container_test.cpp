// Element buffers, stream buffers, index-based and intrusive lists, indexed
// lists.
#include "kbuf.h"
#include "test_support.h"

#include <cstring>
#include <vector>

namespace {

TEST(KbufBuffer, GrowthDoublesOrReachesThePosition) {
  // Five elements of four bytes each.
  Kbuf_Buffer *b = kbuf_BufferAllocate(5, 4);
  ASSERT_NE(b, nullptr);
  const int32_t one = 7;
  // The buffer's address is passed because growth may move the block. Position 5 needs 6 elements
  // and doubling 5 gives 10, so 10 is allocated while used stops at 6.
  EXPECT_EQ(kbuf_BufferCopyIn(&b, 5, 1, &one), 1);
  EXPECT_EQ(b->allocated, 10);
  EXPECT_EQ(b->used, 6);
  kbuf_BufferFree(reinterpret_cast<void **>(&b));
  EXPECT_EQ(b, nullptr);

  b = kbuf_BufferAllocate(5, 4);
  // Addresses are valid up to the allocated count, even before anything is copied in. The nines
  // make old elements differ from the zeros expected in the gap.
  for (int32_t i = 0; i < 5; ++i) *static_cast<int32_t *>(kbuf_BufferAddress(b, i)) = 9;
  // Doubling would give 10, too few for position 20, so the buffer grows to exactly 21.
  EXPECT_EQ(kbuf_BufferCopyIn(&b, 20, 1, &one), 1);
  EXPECT_EQ(b->allocated, 21);
  EXPECT_EQ(b->used, 21);
  // Positions skipped by the copy, 5 to 19, must read as zero and not as leftover heap contents.
  for (int32_t i = 5; i < 20; ++i) EXPECT_EQ(*static_cast<int32_t *>(kbuf_BufferAddress(b, i)), 0) << i;
  EXPECT_EQ(*static_cast<int32_t *>(kbuf_BufferAddress(b, 20)), 7);
  EXPECT_EQ(kbuf_BufferAddress(b, 21), nullptr);
  int32_t out[4] = {};
  // Four elements from position 18 would end at 22, but 21 are used, so the copy is cut to 18, 19
  // and 20. The 7 at position 20 therefore lands in out[2].
  EXPECT_EQ(kbuf_BufferCopyOut(b, 18, 4, out), 3);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(kbuf_BufferPosition(b, kbuf_BufferAddress(b, 3)), 3);
  // A pointer into the middle of an element has no position; it is not rounded down.
  EXPECT_EQ(kbuf_BufferPosition(b, static_cast<char *>(kbuf_BufferAddress(b, 3)) + 1), -1);
  EXPECT_EQ(kbuf_BufferSize(b), 21);
  EXPECT_EQ(kbuf_BufferElementSize(b), 4);
  EXPECT_EQ(kbuf_BufferCopyOut(nullptr, 0, 1, out), 0);
  kbuf_BufferFree(reinterpret_cast<void **>(&b));
}

TEST(StreamBufferTest, QueueOfBytes) {
  // The second argument is the size limit: a start size of 10 above a limit of 5 is refused.
  // Further down, a limit of 0 lets the buffer grow.
  EXPECT_EQ(NewBuffer(10, 5), nullptr);
  StreamBuffer *fixed = NewBuffer(4, 4);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(CopyToBuffer("abcd", fixed, 4), 0);
  EXPECT_EQ(CopyToBuffer("e", fixed, 1), -1);  // a fixed block never grows
  FreeBuffer(fixed);

  StreamBuffer *b = NewBuffer(2, 0);
  // Two bytes are there and five are asked for, so the size becomes 2 + 5 = 7, although 5 would
  // have been enough.
  EXPECT_EQ(CopyToBuffer("hello", b, 5), 0);
  EXPECT_EQ(b->size, 7);  // grown by the whole requested amount
  char out[8] = {};
  EXPECT_EQ(CopyFromBuffer(b, out, 2), 0);
  EXPECT_STREQ(out, "he");
  EXPECT_EQ(SearchBuffer(b, 'h'), -1);  // only before the read position
  // Positions count from the read position: after "he" is read, "llo" remains and 'o' is at 2.
  EXPECT_EQ(SearchBuffer(b, 'o'), 2);
  // Three bytes are left, so a request for nine fails as a whole. It consumes nothing, as the
  // transfer below still starts at "ll".
  EXPECT_EQ(CopyFromBuffer(b, out, 9), -1);
  StreamBuffer *other = NewBuffer(0, 0);
  EXPECT_EQ(TransferBuffer(b, other, 2), 0);
  EXPECT_EQ(other->write - other->read, 2);
  EXPECT_EQ(std::memcmp(other->read, "ll", 2), 0);
  // The transfer left "o" unread; truncating to 0 drops it, and an empty buffer can then give up
  // its block entirely.
  TruncateBuffer(b, 0);
  EXPECT_EQ(b->write, b->read);
  ShrinkBuffer(b);
  EXPECT_EQ(b->base, nullptr);
  EXPECT_EQ(b->size, 0);
  FreeBuffer(b);
  FreeBuffer(other);
}

// Lists the link indices of a chain in order; a null chain means the list's own. Zero is a valid
// index, so the end is marked by a negative one.
std::vector<int32_t> ChainOrder(Klnk_List *l, Klnk_Chain *c) {
  std::vector<int32_t> order;
  for (int32_t i = klnk_ListHead(l, c); i >= 0; i = klnk_ListNext(l, i)) order.push_back(i);
  return order;
}

TEST(KlnkList, FreedLinksAreReusedFirst) {
  // Both kinds of list must behave alike; kind 2 is refused at the end of the test.
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    Klnk_List *l = klnk_ListAllocate(2, kind);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(klnk_ListLinkAppend(l, nullptr), 0);
    EXPECT_EQ(klnk_ListLinkAppend(l, nullptr), 1);
    EXPECT_EQ(klnk_ListLinkAppend(l, nullptr), 2);
    // The arguments are the first link and the number of links to free. Chain 0, 1, 2 becomes 0,
    // 2; the next append takes index 1 again but puts it at the tail, giving 0, 2, 1.
    klnk_ListLinkFree(l, nullptr, 1, 1);
    EXPECT_EQ(klnk_ListLinkIsFree(l, 1), 1);
    EXPECT_EQ(klnk_ListLinkIsFree(l, 2), 0);
    EXPECT_EQ(klnk_ListLinkAppend(l, nullptr), 1);
    EXPECT_EQ(ChainOrder(l, nullptr), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(klnk_ListTail(l, nullptr), 1);

    // Chains of their own share the pool.
    Kbuf_Buffer *chains = klnk_LinkAllocate(2);
    auto *a = static_cast<Klnk_Chain *>(kbuf_BufferAddress(chains, 0));
    auto *b = static_cast<Klnk_Chain *>(kbuf_BufferAddress(chains, 1));
    EXPECT_EQ(a->head, -1);
    EXPECT_EQ(klnk_ListLinkAppend(l, a), 3);
    EXPECT_EQ(klnk_ListLinkAppend(l, b), 4);
    EXPECT_EQ(klnk_ListLinkAppend(l, a), 5);
    EXPECT_EQ(ChainOrder(l, a), (std::vector<int32_t>{3, 5}));
    // The run follows the chain's links, not neighbouring indices: two links from 3 are 3 and 5,
    // while 4 belongs to b and stays.
    klnk_ListLinkFree(l, a, 3, 2);  // the run 3, 5
    EXPECT_EQ(a->head, -1);
    EXPECT_EQ(klnk_ListLinkAppend(l, b), 3);
    EXPECT_EQ(ChainOrder(l, b), (std::vector<int32_t>{4, 3}));
    int visits = 0;
    // The callback returns 0 for link 4 and 7 for link 3, and that non-zero value is passed back.
    // For the empty chain a below, the result is -1.
    EXPECT_EQ(klnk_ListApplyFunction(
                  l, b, [](int32_t, void *n) { return ++*static_cast<int *>(n) == 2 ? 7 : 0; }, &visits),
              7);
    EXPECT_EQ(klnk_ListApplyFunction(
                  l, a, [](int32_t, void *) { return 1; }, nullptr),
              -1);
    kmsc_HeapFree(chains);
    klnk_ListFree(l);
  }
  EXPECT_EQ(klnk_ListAllocate(4, 2), nullptr);
  EXPECT_EQ(klnk_ListLinkAppend(nullptr, nullptr), -1);
}

// The list calls get a bare node pointer and no offset, so the two links must stay the first
// members, in this order.
struct Node {
  Node *next = nullptr, *previous = nullptr;
  char name = 0;
};

// Walks forward only, so a middle node yields just the rest of the list.
std::string Names(void *start) {
  std::string s;
  for (auto *n = static_cast<Node *>(start); n; n = n->next) s += n->name;
  return s;
}

TEST(KllmList, InsertionPlaces) {
  // The nodes live on the stack: the list links them and does not own them.
  Node a, b, c, x, y;
  a.name = 'a';
  b.name = 'b';
  c.name = 'c';
  x.name = 'x';
  y.name = 'y';
  void *list = kllm_AddToList(nullptr, KLLM_BACK, &a);
  list = kllm_AddToList(list, KLLM_BACK, &b);
  list = kllm_AddToList(list, KLLM_BACK, &c);
  EXPECT_EQ(Names(list), "abc");
  // Counts from the given node to the end: b and c, not a.
  EXPECT_EQ(kllm_Count(&b), 2);
  // Adding or deleting at the front changes the head, so the returned pointer has to replace the
  // old one.
  list = kllm_AddToList(&b, KLLM_FRONT, &x);  // at the front, from a middle node
  EXPECT_EQ(Names(list), "xabc");
  kllm_Add(&b, KLLM_AFTER, &y);
  EXPECT_EQ(Names(kllm_Start(&c)), "xabyc");
  EXPECT_EQ(kllm_End(&x), &c);
  // Replacing a node by null takes it out and returns the node removed.
  EXPECT_EQ(kllm_Replace(&y, nullptr), &y);
  EXPECT_EQ(Names(kllm_Start(&c)), "xabc");
  list = kllm_DeleteFromList(&x);
  EXPECT_EQ(Names(list), "abc");
  EXPECT_EQ(kllm_DeleteFromList(nullptr), nullptr);
}

TEST(KdlmList, WideElementsGetAnIndexListAndReuseStorage) {
  Kdlm_List *l = kdlm_InitList(8, 2, nullptr);
  ASSERT_NE(l, nullptr);
  const int64_t a = 1, b = 2, c = 3, d = 4;
  // Add returns the new element's index, while Delete and Insert below return the resulting number
  // of elements.
  EXPECT_EQ(kdlm_Add(l, &a, nullptr), 0);
  EXPECT_EQ(kdlm_Add(l, &b, nullptr), 1);
  EXPECT_EQ(kdlm_Add(l, &c, nullptr), 2);
  void *bStorage = kdlm_GetAddr(l, 1, nullptr);
  EXPECT_EQ(kdlm_Delete(l, 1, nullptr), 2);
  // Eight-byte elements are not shifted on deletion; an index list now maps positions to storage,
  // which leaves the removed slot free for d.
  EXPECT_EQ(kdlm_HasIndexList(l), 1);
  EXPECT_EQ(*static_cast<int64_t *>(kdlm_GetAddr(l, 1, nullptr)), 3);
  EXPECT_EQ(kdlm_Add(l, &d, nullptr), 2);
  EXPECT_EQ(kdlm_GetAddr(l, 2, nullptr), bStorage);  // the removed element's storage comes back
  EXPECT_EQ(kdlm_Insert(l, 0, &b, nullptr), 4);
  // The copy follows list order, not storage order, and belongs to the caller: b, a, c, d give 2,
  // 1, 3, 4.
  auto *array = static_cast<int64_t *>(kdlm_CopyToArray(l, nullptr));
  EXPECT_EQ(std::vector<int64_t>(array, array + 4), (std::vector<int64_t>{2, 1, 3, 4}));
  kmsc_HeapFree(array);
  kdlm_SortList(
      l,
      [](const void *x, const void *y) {
        // Narrowing the difference to int suits these small values; it would not order widely
        // separated 64-bit ones.
        return static_cast<int>(*static_cast<const int64_t *>(x) - *static_cast<const int64_t *>(y));
      },
      nullptr);
  Kdlm_List *copy = kdlm_CopyList(l, nullptr);
  array = static_cast<int64_t *>(kdlm_Consolidate(copy, nullptr));
  EXPECT_EQ(std::vector<int64_t>(array, array + 4), (std::vector<int64_t>{1, 2, 3, 4}));
  kmsc_HeapFree(array);
  // Unlike the sort callback, this one returns 1 for a match and 0 otherwise, with the key as its
  // first argument.
  auto equal = [](const void *key, const void *e) {
    return *static_cast<const int64_t *>(key) == *static_cast<const int64_t *>(e) ? 1 : 0;
  };
  EXPECT_EQ(kdlm_FindOnList(l, &c, equal, nullptr), 2);
  // The value 3 is already at index 2, so that index comes back and nothing is added; the pop that
  // follows still finds 4 last and leaves 3.
  EXPECT_EQ(kdlm_AddIfUnique(l, &c, equal, nullptr), 2);
  int64_t popped = 0;
  EXPECT_EQ(kdlm_Pop(l, &popped, nullptr), 3);
  EXPECT_EQ(popped, 4);
  EXPECT_EQ(kdlm_FreeList(l, nullptr), 0);
}

TEST(KdlmList, SmallElementsMoveAndErrorsAreReported) {
  Kdlm_List *l = kdlm_InitList(4, 3, nullptr);
  for (int32_t v : {10, 20, 30}) kdlm_Add(l, &v, nullptr);
  void *third = kdlm_GetAddr(l, 2, nullptr);
  // Small elements close the gap instead: 30 moves from slot 2 to slot 1, so an address taken
  // before a deletion may no longer belong to the same element.
  EXPECT_EQ(kdlm_Delete(l, 1, nullptr), 2);
  EXPECT_EQ(kdlm_HasIndexList(l), 0);
  EXPECT_EQ(*static_cast<int32_t *>(kdlm_GetAddr(l, 1, nullptr)), 30);  // moved down
  EXPECT_NE(kdlm_GetAddr(l, 1, nullptr), third);
  const int32_t v = 40;
  EXPECT_EQ(kdlm_Insert(l, 2, &v, nullptr), 3);  // at the end: no index list
  EXPECT_EQ(kdlm_HasIndexList(l), 0);

  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(kdlm_Delete(l, 5, &err), -1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(basalt_test::Narrow(err->message), "Attempt to delete item not on list");
  kerr_DeleteErrorReportEx(&err);
  kdlm_ResetList(l, nullptr);
  // The output pointer may be null. Popping an empty list is reported as a warning, severity 1.
  EXPECT_EQ(kdlm_Pop(l, nullptr, &err), -1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->severity, 1);
  EXPECT_EQ(basalt_test::Narrow(err->message), "Stack underflow");
  kerr_DeleteErrorReportEx(&err);
  // An empty list also gives a null array, but without a report; the report slot tells it from a
  // failure.
  EXPECT_EQ(kdlm_CopyToArray(l, &err), nullptr);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(kdlm_InitList(0, 4, &err), nullptr);
  EXPECT_EQ(err->number, 204);
  kerr_DeleteErrorReportEx(&err);
  kdlm_FreeList(l, nullptr);
}

}  // namespace
