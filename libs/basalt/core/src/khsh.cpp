// Hash tables over the index-based containers: bucket chains are klnk chains
// drawn from one pool of links, and the link index of an entry is also its
// key slot, its data slot and its order-list link.
#include "khsh.h"

#include "kbuf.h"
#include "kconv.h"
#include "kthr.h"

#include <cstdarg>
#include <cstring>
#include <vector>

using T = Ktxt_TChar;

namespace {

// Copying a Table copies only its pointers. The registry's copy is the owner, and FreeTable is
// what releases the buffers.
struct Table {
  int32_t buckets = 0;
  Kbuf_Buffer *heads = nullptr;
  Klnk_List *links = nullptr;
  // Zero means the keys are terminated strings; otherwise it is the number of bytes compared,
  // hashed and copied.
  int32_t keySize = 0;
  int32_t keyCount = 0;
  Kbuf_Buffer *keys = nullptr;
  // Present only with the FIFO option; oldest entry at the head.
  Klnk_List *order = nullptr;
  // Null when the table was created with a data size below 1.
  Kbuf_Buffer *data = nullptr;
  Khsh_HashFunction hash = nullptr;
  double maxLoad = 1.0;
  bool builtInHash = true;
  bool inUse = false;
};

// Allocated once and not deleted, so tables stay reachable from destructors that run at process
// exit.
std::vector<Table> &Registry() {
  static auto *r = [] {
    auto *v = new std::vector<Table>;
    v->reserve(5);
    return v;
  }();
  return *r;
}
// Holds zero-based registry indexes, one less than the table id.
std::vector<int32_t> &FreeSlots() {
  static auto *f = new std::vector<int32_t>;
  return *f;
}

// Multiplies by 33 and adds each unit, wrapping as unsigned. The final mask works only for a power
// of two: the string "ab" gives 97 * 33 + 98 = 3299, which is bucket 3 of 32.
int32_t BuiltInHash(const void *key, int32_t keySize, int32_t buckets) {
  uint32_t h = 0;
  if (keySize > 0) {
    const auto *b = static_cast<const signed char *>(key);
    for (int32_t i = 0; i < keySize; ++i) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(b[i]));
  } else {
    for (const T *s = static_cast<const T *>(key); *s; ++s) h = h * 33 + static_cast<std::make_unsigned_t<T>>(*s);
  }
  return static_cast<int32_t>(h & static_cast<uint32_t>(buckets - 1));
}

// Smallest power of two not below n: 20 gives 32, 64 stays 64.
int32_t PowerOfTwo(int64_t n) {
  int64_t p = 1;
  while (p < n) p <<= 1;
  return static_cast<int32_t>(p);
}

// Without err nothing is created. The value is passed even when the format has no place for it,
// which variadic formatting ignores.
void Report(Kerr_ErrorReport **err, const T *function, int number, const T *format, int32_t value = 0) {
  if (err) *err = kerr_CreateErrorReport(function, number, 2, nullptr, format, value);
}

// Ids start at 1. Returns null for an id out of range or a deleted table. The pointer goes stale
// when the registry grows.
Table *Get(int32_t id) {
  auto &r = Registry();
  if (id < 1 || id > static_cast<int32_t>(r.size()) || !r[size_t(id - 1)].inUse) return nullptr;
  return &r[size_t(id - 1)];
}

Klnk_Chain *Bucket(const Table &t, int32_t b) { return static_cast<Klnk_Chain *>(kbuf_BufferAddress(t.heads, b)); }
void **KeySlot(const Table &t, int32_t i) { return static_cast<void **>(kbuf_BufferAddress(t.keys, i)); }

bool SameKey(const Table &t, const void *a, const void *b) {
  // A null matches only another null, so an emptied slot does not match a real key.
  if (!a || !b) return a == b;
  if (t.keySize > 0) return std::memcmp(a, b, size_t(t.keySize)) == 0;
  return ktxt_Text_strcmp(static_cast<const T *>(a), static_cast<const T *>(b)) == 0;
}

// Walks one bucket and returns the entry's index, or -1 when the key is absent.
int32_t Find(const Table &t, const Klnk_Chain *chain, const void *key) {
  for (int32_t i = chain->head; i >= 0; i = klnk_ListNext(t.links, i)) {
    void **slot = KeySlot(t, i);
    if (slot && SameKey(t, *slot, key)) return i;
  }
  return -1;
}

// Also serves a half-built table from khsh_TableCreate. The reset at the end clears inUse, which
// makes the id invalid for Get.
void FreeTable(Table &t) {
  if (t.keys)
    for (int32_t i = 0; i < kbuf_BufferSize(t.keys); ++i) kmsc_HeapFree(*KeySlot(t, i));
  kmsc_HeapFree(t.heads);
  klnk_ListFree(t.links);
  kmsc_HeapFree(t.keys);
  klnk_ListFree(t.order);
  kmsc_HeapFree(t.data);
  t = Table{};
}

// Doubles the buckets and rehashes every key. The new heads are allocated first, so a failure
// leaves the table as it was.
bool Grow(Table &t) {
  int64_t count = int64_t(t.buckets) * 2;
  if (count > (1 << 30)) return false;
  // A caller's hash function gets exactly twice the old count; the built-in one needs a power of
  // two for its mask.
  const int32_t buckets = t.builtInHash ? PowerOfTwo(count) : static_cast<int32_t>(count);
  Kbuf_Buffer *heads = klnk_LinkAllocate(buckets);
  if (!heads) return false;
  Kbuf_Buffer *oldHeads = t.heads;
  const int32_t oldBuckets = t.buckets;
  // Every key, in slot order, leaves its old chain and joins its new one;
  // freeing and appending at once gives it back the same index.
  for (int32_t i = 0; i < kbuf_BufferSize(t.keys); ++i) {
    void *key = *KeySlot(t, i);
    if (!key) continue;
    // The old chain can be found only with the old bucket count. The index must survive the move
    // because the key, data and order slots are all addressed by it.
    auto *oldChain = static_cast<Klnk_Chain *>(kbuf_BufferAddress(oldHeads, t.hash(key, t.keySize, oldBuckets)));
    klnk_ListLinkFree(t.links, oldChain, i, 1);
    auto *newChain = static_cast<Klnk_Chain *>(kbuf_BufferAddress(heads, t.hash(key, t.keySize, buckets)));
    klnk_ListLinkAppend(t.links, newChain);
  }
  kmsc_HeapFree(oldHeads);
  t.heads = heads;
  t.buckets = buckets;
  return true;
}

// Removes entry i (present in chain) and returns its key copy.
void *RemoveEntry(Table &t, Klnk_Chain *chain, int32_t i, void *dataOut, Kerr_ErrorReport **err) {
  // The data is copied out while the entry still exists.
  if (dataOut && t.data) {
    void *d = kbuf_BufferAddress(t.data, i);
    if (d) std::memcpy(dataOut, d, size_t(kbuf_BufferElementSize(t.data)));
    else Report(err, KTXT_T("KeyDelete"), 941, KTXT_T("Can't find data in hash table"));
  }
  klnk_ListLinkFree(t.links, chain, i, 1);
  // The slot is cleared but the key is not freed: it passes to the caller.
  void *key = *KeySlot(t, i);
  *KeySlot(t, i) = nullptr;
  // The same index is freed in both lists, since khsh_KeyHash relies on them handing out matching
  // indexes.
  if (t.order) klnk_ListLinkFree(t.order, nullptr, i, 1);
  --t.keyCount;
  return key;
}

}  // namespace

extern "C" {

// Options follow err as pairs of code and value and end with a 0 code. Returns the new table's id,
// or 0 on failure.
int32_t khsh_TableCreate(int32_t bucketCount, int32_t dataSize, Kerr_ErrorReport **err, ...) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Table t;
  bool fifo = false;
  va_list args;
  va_start(args, err);
  for (int code = va_arg(args, int); code != 0; code = va_arg(args, int)) {
    switch (code) {
      case KHSH_OPTION_KEY_SIZE:
        t.keySize = va_arg(args, int);
        if (t.keySize < 0) t.keySize = 0;
        break;
      case KHSH_OPTION_HASH_FUNCTION: {
        auto f = va_arg(args, Khsh_HashFunction);
        if (f) {
          t.hash = f;
          t.builtInHash = false;
        }
        break;
      }
      case KHSH_OPTION_FIFO: fifo = va_arg(args, int) != 0; break;
      // Must be passed as a double: reading an int argument this way is undefined.
      case KHSH_OPTION_MAX_LOAD: t.maxLoad = va_arg(args, double); break;
      // No value is read for an unknown code, so the argument after it is taken as the next code.
      default: break;
    }
  }
  va_end(args);
  if (!t.hash) t.hash = &BuiltInHash;
  // At least 20 buckets. A request for 5 gives 32 with the built-in hash, which rounds up, and 20
  // with the caller's own.
  t.buckets = bucketCount < 20 ? 20 : bucketCount;
  if (t.builtInHash) t.buckets = PowerOfTwo(t.buckets);
  const int32_t half = t.buckets / 2;
  // Remembers which allocation failed, as the site number for the report; FreeTable then releases
  // the earlier ones.
  int failed = 0;
  if (!(t.heads = klnk_LinkAllocate(t.buckets))) failed = 249;
  else if (!(t.links = klnk_ListAllocate(half, 0))) failed = 256;
  else if (!(t.keys = kbuf_BufferAllocate(half, sizeof(void *)))) failed = 263;
  else if (fifo && !(t.order = klnk_ListAllocate(half, 1))) failed = 272;
  else if (dataSize >= 1 && !(t.data = kbuf_BufferAllocate(half, dataSize))) failed = 279;
  if (failed) {
    FreeTable(t);
    Report(err, KTXT_T("TableCreate"), failed, KTXT_T("No memory"));
    return 0;
  }
  t.keys->used = 0;
  if (t.data) t.data->used = 0;
  t.inUse = true;
  auto &r = Registry();
  auto &freeSlots = FreeSlots();
  // Deleted slots are reused, latest first, so an old id can come to name a new table: after
  // deleting table 2, the next create returns 2.
  if (!freeSlots.empty()) {
    const int32_t slot = freeSlots.back();
    freeSlots.pop_back();
    r[size_t(slot)] = t;
    return slot + 1;
  }
  r.push_back(t);
  return static_cast<int32_t>(r.size());
}

void khsh_TableDelete(int32_t id, Kerr_ErrorReport **err) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Table *t = Get(id);
  if (!t) return Report(err, KTXT_T("TableDelete"), 391, KTXT_T("Invalid table id %d"), id);
  FreeTable(*t);
  FreeSlots().push_back(id - 1);
}

// Finds or adds the key and returns its data record. A table without data returns null on success
// too, so only err tells failure apart. Null data leaves an existing record unchanged for the
// caller to fill through the pointer, which a later insertion may invalidate.
void *khsh_KeyHash(int32_t id, const void *key, const void *data, Kerr_ErrorReport **err) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Table *t = Get(id);
  if (!t) {
    Report(err, KTXT_T("KeyHash"), 444, KTXT_T("Invalid table id %d"), id);
    return nullptr;
  }
  if (!key) {
    Report(err, KTXT_T("KeyHash"), 449, KTXT_T("Invalid search key"));
    return nullptr;
  }
  Klnk_Chain *chain = Bucket(*t, t->hash(key, t->keySize, t->buckets));
  if (!chain) {
    Report(err, KTXT_T("KeyHash"), 464, KTXT_T("Can't find bucket"));
    return nullptr;
  }
  int32_t i = Find(*t, chain, key);
  if (i < 0) {
    // Grows before inserting. With 32 buckets and a load of 1.0, the 32nd key still fits (32/32)
    // and the 33rd (33/32) doubles the table.
    if (double(t->keyCount + 1) / double(t->buckets) > t->maxLoad) {
      if (!Grow(*t)) {
        Report(err, KTXT_T("KeyHash"), 486, KTXT_T("Couldn't increase table size"));
        return nullptr;
      }
      // Grow freed the old heads and changed the count, so the earlier chain pointer is dead.
      chain = Bucket(*t, t->hash(key, t->keySize, t->buckets));
    }
    i = klnk_ListLinkAppend(t->links, chain);
    if (i < 0) {
      Report(err, KTXT_T("KeyHash"), 520, KTXT_T("No memory"));
      return nullptr;
    }
    // The table keeps its own copy, so the caller's key need not outlive the call.
    void *copy = t->keySize > 0 ? kmsc_MemDup(key, size_t(t->keySize)) : kstr_Duplicate(static_cast<const T *>(key));
    const bool slots = kbuf_BufferCopyIn(&t->keys, i, 1, nullptr) == 1 &&
                       (!t->data || kbuf_BufferCopyIn(&t->data, i, 1, nullptr) == 1);
    // Undoes the insertion before the count and the order list are touched. Site 530 means a slot
    // failed, 565 the key copy.
    if (!copy || !slots) {
      kmsc_HeapFree(copy);
      klnk_ListLinkFree(t->links, chain, i, 1);
      Report(err, KTXT_T("KeyHash"), copy ? 530 : 565, KTXT_T("No memory"));
      return nullptr;
    }
    *KeySlot(*t, i) = copy;
    // Done only once nothing further in the insertion can fail, so both lists stay in step.
    if (t->order) klnk_ListLinkAppend(t->order, nullptr);
    ++t->keyCount;
  } else if (t->order) {
    // Stored again: now the most recent key.
    klnk_ListLinkFree(t->order, nullptr, i, 1);
    // The link just freed is handed out again, so the entry keeps index i and moves to the end.
    klnk_ListLinkAppend(t->order, nullptr);
  }
  if (!t->data) return nullptr;
  void *record = kbuf_BufferAddress(t->data, i);
  if (!record) {
    Report(err, KTXT_T("KeyHash"), 612, KTXT_T("Can't find data"));
    return nullptr;
  }
  if (data) std::memcpy(record, data, size_t(kbuf_BufferElementSize(t->data)));
  return record;
}

// Returns 1 when the key was removed. 0 means either absent or failed, and only err tells which.
int khsh_KeyUnHash(int32_t id, const void *key, void *data, Kerr_ErrorReport **err) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Table *t = Get(id);
  if (!t) {
    Report(err, KTXT_T("KeyUnHash"), 826, KTXT_T("Invalid table id %d"), id);
    return 0;
  }
  if (!key) {
    Report(err, KTXT_T("KeyUnHash"), 831, KTXT_T("Invalid search key"));
    return 0;
  }
  Klnk_Chain *chain = Bucket(*t, t->hash(key, t->keySize, t->buckets));
  if (!chain) {
    Report(err, KTXT_T("KeyUnHash"), 842, KTXT_T("Can't find bucket"));
    return 0;
  }
  const int32_t i = Find(*t, chain, key);
  if (i < 0) return 0;
  kmsc_HeapFree(RemoveEntry(*t, chain, i, data, err));
  return 1;
}

// Removes the key stored longest ago; storing a key again makes it the newest. The returned key
// copy belongs to the caller, who must free it.
void *khsh_KeyUnHashFIFO(int32_t id, void *data, Kerr_ErrorReport **err) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Table *t = Get(id);
  if (!t) {
    Report(err, KTXT_T("KeyUnHashFIFO"), 875, KTXT_T("Invalid table id %d"), id);
    return nullptr;
  }
  if (!t->order) {
    Report(err, KTXT_T("KeyUnHashFIFO"), 881, KTXT_T("Invalid hash table for FIFO deletes"));
    return nullptr;
  }
  const int32_t i = klnk_ListHead(t->order, nullptr);
  // With no valid head, as in an empty table, this falls through to report 891.
  void **slot = i >= 0 ? KeySlot(*t, i) : nullptr;
  if (!slot || !*slot) {
    Report(err, KTXT_T("KeyUnHashFIFO"), 891, KTXT_T("Key at hash head is invalid"));
    return nullptr;
  }
  Klnk_Chain *chain = Bucket(*t, t->hash(*slot, t->keySize, t->buckets));
  if (!chain) {
    Report(err, KTXT_T("KeyUnHashFIFO"), 901, KTXT_T("Can't find bucket"));
    return nullptr;
  }
  return RemoveEntry(*t, chain, i, data, err);
}

void *khsh_KeyUnHashLIFO(void) { return nullptr; }

// An invalid id gives 0, just like an empty table.
int32_t khsh_KeyCount(int32_t id) {
  KthrMTUnsafeCode unsafe;
  Table *t = Get(id);
  return t ? t->keyCount : 0;
}

int32_t khsh_BucketCount(int32_t id) {
  KthrMTUnsafeCode unsafe;
  Table *t = Get(id);
  return t ? t->buckets : 0;
}

// Calls function for each key in slot order, not insertion order. The first nonzero result stops
// the walk and is returned; -1 also stands for a bad argument or an error left in err.
int khsh_KeysApplyFunction(int32_t id, Khsh_ApplyFunction function, void *userData, Kerr_ErrorReport **err) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Table *t = Get(id);
  if (!t) {
    Report(err, KTXT_T("KeysApplyFunction"), 1048, KTXT_T("Invalid table id %d"), id);
    return -1;
  }
  if (!function) {
    Report(err, KTXT_T("KeysApplyFunction"), 1054, KTXT_T("Invalid function"));
    return -1;
  }
  for (int32_t i = 0; i < kbuf_BufferSize(t->keys); ++i) {
    void *key = *KeySlot(*t, i);
    // Removed entries leave a null slot until their index is used again.
    if (!key) continue;
    if (int r = function(key, userData, err)) return r;
    if (err && *err) return -1;
  }
  return 0;
}

// Usable only for tables with string keys, since each key is appended as text. The caller owns the
// list.
_kstr_StringList *khsh_KeyList(int32_t id, Kerr_ErrorReport **err) {
  KthrMTUnsafeCode unsafe;
  kerr_Init(err);
  Kerr_ErrorReport *inner = nullptr;
  _kstr_StringList *list = kstr_StringListCreate(0, &inner);
  if (!list) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("KeyList"), 1004, 2, inner, KTXT_T("kstr_StringListCreate failed"));
    else kerr_DeleteErrorReportEx(&inner);
    return nullptr;
  }
  auto append = [](const void *key, void *user, Kerr_ErrorReport **e) -> int {
    // The list is passed by address because each append may return a different list pointer.
    auto **l = static_cast<_kstr_StringList **>(user);
    Kerr_ErrorReport *r = nullptr;
    *l = kstr_StringListAppend(*l, static_cast<const T *>(key), &r);
    if (r) {
      if (e) *e = kerr_CreateErrorReport(KTXT_T("KeyAppend"), 988, 2, r, KTXT_T("Trouble unhashing entry"));
      else kerr_DeleteErrorReportEx(&r);
      return 1;
    }
    return 0;
  };
  // A partial list is not returned: it is deleted, and the inner error becomes the cause of the
  // report.
  if (khsh_KeysApplyFunction(id, append, &list, &inner) != 0 || inner) {
    kstr_StringListDelete(list, nullptr);
    if (err) *err = kerr_CreateErrorReport(KTXT_T("KeyList"), 1009, 2, inner, KTXT_T("KeysApplyFunction failed"));
    else kerr_DeleteErrorReportEx(&inner);
    return nullptr;
  }
  return list;
}

}  // extern "C"
