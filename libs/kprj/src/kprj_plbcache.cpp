// Earlier readings of projection library files, reused by later reads of
// the same text (see kprj_plb_internal.h).
//
// A reading is kept with everything that decides its result besides the
// thread's scanner settings: the file's bytes, the projection data it was
// read with (its address and a hash of the query and spheroid tables,
// which the reader consults for every item). Grid files do not take part:
// a read opens none (a grid datum's file is opened by the shift that needs
// it). A later read reuses it only when all of these are the same, so the copy it gets is the library a new read
// would give; the reports the first read printed are printed again in the
// same order.
#include "kprj_gridfiles.h"
#include "kprj_grids.h"
#include "kprj_plb_internal.h"
#include "kprj_startup.h"
#include "kprj_tables.h"

#include "kfio.h"
#include "klex.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>

using T = Ktxt_TChar;
using TString = std::basic_string<T>;

namespace kprj_plb {

namespace {

// FNV-1a over the bytes of values and texts.
class Hash {
 public:
  template <typename V>
  void Value(const V &v) {
    Bytes(&v, sizeof v);
  }
  void Text(const T *text) {
    if (text) Bytes(text, (ktxt_Text_strlen(text) + 1) * sizeof(T));
    else Value(0);
  }
  uint64_t Result() const { return m_h; }

 private:
  void Bytes(const void *data, size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) m_h = (m_h ^ p[i]) * 1099511628211ull;
  }
  uint64_t m_h = 14695981039346656037ull;
};

uint64_t TablesHash(const Kprj_InitData *data) {
  Hash h;
  if (!data) return h.Result();
  for (const Kprj_Query *q = data->queryTable; q; q = q->next) {
    h.Value(q);
    h.Text(q->name);
    h.Value(q->type);
    if (q->type == KPRJ_EXTERNAL) h.Text(q->u.program);
    else h.Value(q->u.number);
  }
  for (const Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next) {
    h.Value(e);
    h.Text(e->name);
    h.Value(e->number);
    h.Value(e->a);
    h.Value(e->b);
    if (e->aliases)
      for (int32_t i = 0; i < e->aliases->count; ++i) h.Text(e->aliases->strings[i]);
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      h.Value(d);
      h.Text(d->name);
      h.Value(d->type);
      if (d->params)
        for (int i = 0; i < 7; ++i) h.Value(d->params[i]);
      h.Text(d->gridname);
      h.Value(d->surface);
    }
  }
  return h.Result();
}

// Reads the file a block at a time, handing each block to take (false from
// take stops the reading); false when the file cannot be opened or read,
// or take stopped it.
template <class Take>
bool ReadBlocks(const T *path, Take take) {
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *fd = kfio_Open(path, KTXT_T("rb"), &r);
  kerr_DeleteErrorReportEx(&r);
  if (!fd) return false;
  char block[64 * 1024];
  bool ok = true;
  for (;;) {
    const int32_t n = kfio_ReadSeqX(fd, block, sizeof block, &r);
    if (r) {
      kerr_DeleteErrorReportEx(&r);
      ok = false;
      break;
    }
    if (n <= 0) break;
    if (!take(block, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  kfio_Close(fd, &r);
  kerr_DeleteErrorReportEx(&r);
  return ok;
}

bool ReadAll(const T *path, std::string &bytes) {
  bytes.clear();
  // Room for the file as it is now, so the contents are not moved as they grow.
  const int64_t size = kfio_LongPathFileSize(path);
  if (size > 0 && static_cast<uint64_t>(size) < bytes.max_size()) bytes.reserve(static_cast<size_t>(size));
  return ReadBlocks(path, [&](const char *block, size_t n) {
    bytes.append(block, n);
    return true;
  });
}

// Whether the file holds exactly these bytes, compared block by block as it
// is read, without a copy of its contents.
bool HoldsBytes(const T *path, const std::string &bytes) {
  size_t at = 0;
  const bool read = ReadBlocks(path, [&](const char *block, size_t n) {
    if (n > bytes.size() - at || std::memcmp(block, bytes.data() + at, n) != 0) return false;
    at += n;
    return true;
  });
  return read && at == bytes.size();
}

// A run of characters or numbers in a frozen library's arrays.
struct Span {
  int32_t at = -1;  // -1: NULL
  int32_t count = 0;
};
// A counted text: its count, and its data (count characters).
struct CountedSpan {
  int32_t count = 0;
  Span text;
};

// Storage of a flat library's arrays: an array of megabytes is a block of
// a toolkit heap group of its own, which the heap maps on huge pages, so
// filling it costs a few page faults instead of one per small page; a
// smaller one is plain storage of the C++ heap.
template <typename V>
struct FlatStorage {
  using value_type = V;
  FlatStorage() = default;
  template <typename U>
  FlatStorage(const FlatStorage<U> &) {}
  V *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(V)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(V);
    if (bytes >= kOwnGroupFrom) {
      Kmsc_HeapGroup *g = kmsc_HeapGroupCreate(kmsc_HeapGroupRoom(bytes));
      void *p = kmsc_HeapGroupMalloc(g, bytes);  // an ordinary block when the group could not be made
      kmsc_HeapGroupEnd(g);
      if (!p) throw std::bad_alloc();
      return static_cast<V *>(p);
    }
    return static_cast<V *>(::operator new(bytes));  // a vector needs no zero fill
  }
  void deallocate(V *p, size_t n) {
    if (n * sizeof(V) >= kOwnGroupFrom) kmsc_HeapFree(p);
    else ::operator delete(p);
  }
  template <typename U>
  bool operator==(const FlatStorage<U> &) const {
    return true;
  }
  static constexpr size_t kOwnGroupFrom = size_t(2) << 20;
};

// A library laid out flat: every text and number of every record in two
// arrays, so that keeping a reading costs no allocation per record and
// copying it reads memory in order. Texts and counted texts keep their
// exact contents and counts.
class FrozenLibrary {
 public:
  // Room for a library of about this file size.
  void Reserve(size_t fileSize) {
    m_texts.reserve(fileSize + fileSize / 2);
    m_numbers.reserve(fileSize / 8);
    m_items.reserve(fileSize / 128);
  }
  void Title(const T *title) { m_title = Text(title); }
  // Appends the item; false when memory is short (a shift surface cannot be
  // duplicated).
  bool Add(const Kprj_ProjectionItem *i) {
    Need(sizeof(Kprj_ProjectionItem));
    Item item;
    item.name = Text(i->name);
    item.title = Text(i->title);
    item.units = Text(i->units);
    item.category = Text(i->category);
    if (const Kprj_ProParameters *p = i->parameters) {
      Need(sizeof(Kprj_ProParameters));
      item.parameters = true;
      item.proType = p->proType;
      item.proNumber = p->proNumber;
      item.proZone = p->proZone;
      item.proExeName = Counted(p->proExeName);
      item.proName = Counted(p->proName);
      item.proParams = Numbers(p->proParams);
      if (const Kprj_Spheroid *sp = p->proSpheroid) {
        Need(sizeof(Kprj_Spheroid));
        item.spheroid = true;
        item.sphereName = Counted(sp->sphereName);
        item.axes = static_cast<int32_t>(m_numbers.size());
        m_numbers.insert(m_numbers.end(), {sp->a, sp->b, sp->eSquared, sp->radius});
        if (const Kprj_Datum *d = sp->datum) {
          Need(sizeof(Kprj_Datum));
          item.datum = true;
          item.datumName = Counted(d->datumname);
          item.datumType = d->type;
          item.datumParams = Numbers(d->params);
          item.gridName = Counted(d->gridname);
          item.extraText = Text(d->extraText);
          if (d->shiftSurface) {
            Kerr_ErrorReport *r = nullptr;
            Kprj_ShiftSurface *surface = kprj_ShiftSurfaceDuplicate(d->shiftSurface, &r);
            kerr_DeleteErrorReportEx(&r);
            if (!surface) return false;
            item.surface = static_cast<int32_t>(m_surfaces.size());
            m_surfaces.push_back(surface);
          }
        }
      }
    }
    m_items.push_back(item);
    return true;
  }

  ~FrozenLibrary() {
    for (Kprj_ShiftSurface *surface : m_surfaces) kprj_ShiftSurfaceFree(surface, nullptr);
  }

  // A new library, its grid datums without an open grid file as a read
  // leaves them. NULL when memory is short.
  Kprj_ProjectionLibraryRec *Thaw() const {
    // The copy's blocks are carved from one group: one allocation instead
    // of one per text and record, and one release when the copy is freed.
    Kmsc_HeapGroup *g = kmsc_HeapGroupCreate(m_room + kmsc_HeapGroupRoom(sizeof(Kprj_ProjectionLibraryRec)));
    struct EndGroup {
      Kmsc_HeapGroup *g;
      ~EndGroup() { kmsc_HeapGroupEnd(g); }
    } endGroup{g};
    auto *library = New<Kprj_ProjectionLibraryRec>(g);
    if (!library) return nullptr;
    bool ok = Put(g, m_title, &library->title);
    Kprj_ProjectionItem **next = &library->items;
    for (const Item &item : m_items) {
      if (!ok) break;
      Kprj_ProjectionItem *i = New<Kprj_ProjectionItem>(g);
      if (!i) {
        ok = false;
        break;
      }
      *next = i;
      next = &i->next;
      ok = Put(g, item.name, &i->name) && Put(g, item.title, &i->title) && Put(g, item.units, &i->units) &&
           Put(g, item.category, &i->category) && (!item.parameters || ThawParameters(g, item, &i->parameters));
    }
    if (ok) return library;
    kprj_ProjectionLibraryFree(library);
    return nullptr;
  }

 private:
  struct Item {
    Span name, title, units, category;
    bool parameters = false, spheroid = false, datum = false;
    int32_t proType = 0, proNumber = 0, proZone = 0, datumType = 0;
    CountedSpan proExeName, proName, sphereName, datumName, gridName;
    Span proParams, datumParams;
    int32_t axes = 0;
    Span extraText;
    int32_t surface = -1;
  };

  template <typename R>
  static R *New(Kmsc_HeapGroup *g) {
    return static_cast<R *>(kmsc_HeapGroupMalloc(g, sizeof(R)));
  }
  // A block of this many bytes goes into a copy.
  void Need(size_t bytes) { m_room += kmsc_HeapGroupRoom(bytes); }

  Span Text(const T *text) {
    Span span;
    if (!text) return span;
    span.at = static_cast<int32_t>(m_texts.size());
    span.count = static_cast<int32_t>(ktxt_Text_strlen(text) + 1);
    m_texts.insert(m_texts.end(), text, text + span.count);
    Need(sizeof(T) * static_cast<size_t>(span.count));
    return span;
  }
  // count values appended to the array (none for no data).
  template <typename V>
  Span Run(std::vector<V, FlatStorage<V>> &into, const V *data, int32_t count) {
    Span span;
    if (data && count > 0) {
      span.at = static_cast<int32_t>(into.size());
      span.count = count;
      into.insert(into.end(), data, data + count);
      Need(sizeof(V) * static_cast<size_t>(count));
    }
    return span;
  }
  CountedSpan Counted(const Kprj_CharStr &cs) { return {cs.count, Run(m_texts, cs.data, cs.count)}; }
  Span Numbers(const Kprj_DblArray &array) { return Run(m_numbers, array.data, array.count); }

  bool Put(Kmsc_HeapGroup *g, const Span &span, T **text) const {
    if (span.at < 0) return true;
    *text = static_cast<T *>(kmsc_HeapGroupMalloc(g, sizeof(T) * static_cast<size_t>(span.count)));
    if (!*text) return false;
    std::memcpy(*text, m_texts.data() + span.at, sizeof(T) * static_cast<size_t>(span.count));
    return true;
  }
  bool Put(Kmsc_HeapGroup *g, const CountedSpan &counted, Kprj_CharStr *cs) const {
    if (counted.text.at < 0) {
      cs->count = counted.count;
      return true;
    }
    if (!Put(g, counted.text, &cs->data)) return false;
    cs->count = counted.count;
    return true;
  }
  bool Put(Kmsc_HeapGroup *g, const Span &span, Kprj_DblArray *array) const {
    if (span.at < 0) return true;
    array->data = static_cast<double *>(kmsc_HeapGroupMalloc(g, sizeof(double) * static_cast<size_t>(span.count)));
    if (!array->data) return false;
    std::memcpy(array->data, m_numbers.data() + span.at, sizeof(double) * static_cast<size_t>(span.count));
    array->count = span.count;
    return true;
  }

  bool ThawParameters(Kmsc_HeapGroup *g, const Item &item, Kprj_ProParameters **out) const {
    auto *p = New<Kprj_ProParameters>(g);
    if (!p) return false;
    *out = p;
    p->proType = item.proType;
    p->proNumber = item.proNumber;
    p->proZone = item.proZone;
    if (!Put(g, item.proExeName, &p->proExeName) || !Put(g, item.proName, &p->proName) ||
        !Put(g, item.proParams, &p->proParams))
      return false;
    if (!item.spheroid) return true;
    auto *sp = New<Kprj_Spheroid>(g);
    if (!sp) return false;
    p->proSpheroid = sp;
    if (!Put(g, item.sphereName, &sp->sphereName)) return false;
    const double *axes = m_numbers.data() + item.axes;
    sp->a = axes[0];
    sp->b = axes[1];
    sp->eSquared = axes[2];
    sp->radius = axes[3];
    if (!item.datum) return true;
    auto *d = New<Kprj_Datum>(g);
    if (!d) return false;
    sp->datum = d;
    d->type = item.datumType;
    if (!Put(g, item.datumName, &d->datumname) || !Put(g, item.datumParams, &d->params) ||
        !Put(g, item.gridName, &d->gridname) || !Put(g, item.extraText, &d->extraText))
      return false;
    if (item.surface >= 0) {
      Kerr_ErrorReport *r = nullptr;
      d->shiftSurface = kprj_ShiftSurfaceDuplicate(m_surfaces[static_cast<size_t>(item.surface)], &r);
      kerr_DeleteErrorReportEx(&r);
      if (!d->shiftSurface) return false;
    }
    return true;
  }

  Span m_title;
  size_t m_room = 0;  // the group bytes of a copy's blocks, but the library record's
  std::vector<T, FlatStorage<T>> m_texts;
  std::vector<double, FlatStorage<double>> m_numbers;
  std::vector<Item, FlatStorage<Item>> m_items;
  std::vector<Kprj_ShiftSurface *> m_surfaces;
};

}  // namespace

struct Reading {
  ReadKey key;
  FrozenLibrary library;
  std::vector<Kerr_ErrorReport *> printed;
  bool complete = true;               // false when an item could not be kept
  ~Reading() {
    for (Kerr_ErrorReport *&r : printed) kerr_DeleteErrorReportEx(&r);
  }
  void Add(const Kprj_ProjectionItem *item) {
    if (!complete) return;
    if (!library.Add(item)) complete = false;
  }
};

namespace {

// A few readings, the most recently used first. Readings never change once
// kept, so a reader copies one without the lock.
class Store {
 public:
  static Store &Get() {
    // Never destroyed: a read from an exit handler still finds it.
    static Store *store = new Store;
    return *store;
  }
  std::shared_ptr<const Reading> Find(const ReadKey &key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_readings.begin(); it != m_readings.end(); ++it) {
      const ReadKey &k = (*it)->key;
      if (k.path == key.path && k.data == key.data && k.tables == key.tables &&
          (k.bytes == key.bytes || *k.bytes == *key.bytes)) {
        m_readings.splice(m_readings.begin(), m_readings, it);
        return m_readings.front();
      }
    }
    return nullptr;
  }
  // The bytes of the kept reading of this path (there is one at most);
  // NULL when there is none.
  std::shared_ptr<const std::string> BytesOf(const TString &path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &reading : m_readings)
      if (reading->key.path == path) return reading->key.bytes;
    return nullptr;
  }
  void Keep(std::shared_ptr<const Reading> reading) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_readings.begin(); it != m_readings.end();)
      it = (*it)->key.path == reading->key.path ? m_readings.erase(it) : std::next(it);
    m_readings.push_front(std::move(reading));
    if (m_readings.size() > kKept) m_readings.pop_back();
  }
  void Drop(const Reading *reading) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readings.remove_if([&](const std::shared_ptr<const Reading> &r) { return r.get() == reading; });
  }

 private:
  static constexpr size_t kKept = 8;
  std::mutex m_mutex;
  std::list<std::shared_ptr<const Reading>> m_readings;
};

thread_local ReadRecord *t_record = nullptr;

}  // namespace

bool ReadKeyOf(const T *found, ReadKey &key) {
  if (!found || klex_ThreadSettingsInEffect()) return false;
  key.path = found;
  // A file that still holds the bytes of a kept reading shares them (a kept
  // reading's bytes name no other file); any other is read whole.
  std::shared_ptr<const std::string> kept = Store::Get().BytesOf(key.path);
  if (kept && HoldsBytes(found, *kept)) {
    key.bytes = std::move(kept);
  } else {
    auto bytes = std::make_shared<std::string>();
    if (!ReadAll(found, *bytes)) return false;
    // A file that includes others ('@') reads them too: its result is not
    // decided by its own bytes.
    if (bytes->find('@') != std::string::npos) return false;
    key.bytes = std::move(bytes);
  }
  const Kprj_InitData *data = kprj_startup::Lenient(nullptr, false);
  key.data = data;
  key.tables = TablesHash(data);
  return true;
}

Kprj_ProjectionLibraryRec *Reuse(const ReadKey &key) {
  Store &store = Store::Get();
  const std::shared_ptr<const Reading> reading = store.Find(key);
  if (!reading) return nullptr;
  // Short memory: read anew.
  Kprj_ProjectionLibraryRec *copy = reading->library.Thaw();
  if (!copy) {
    store.Drop(reading.get());
    return nullptr;
  }
  for (Kerr_ErrorReport *r : reading->printed) kerr_PrintErrorReport(r, KERR_REPORT_ALL, nullptr);
  return copy;
}

ReadRecord::ReadRecord(const ReadKey *keeping) : m_outer(t_record) {
  t_record = this;
  if (keeping) {
    m_reading = std::make_shared<Reading>();
    m_reading->library.Reserve(keeping->bytes ? keeping->bytes->size() : 0);
  }
}

ReadRecord::~ReadRecord() {
  t_record = m_outer;
  for (Kerr_ErrorReport *&r : m_reports) kerr_DeleteErrorReportEx(&r);
}

void Printed(Kerr_ErrorReport *report) {
  if (!report) return;
  if (t_record) t_record->m_reports.push_back(report);
  else kerr_DeleteErrorReportEx(&report);
}

void Titled(const T *title) {
  if (t_record && t_record->m_reading) t_record->m_reading->library.Title(title);
}

void Made(const Kprj_ProjectionItem *item) {
  if (t_record && t_record->m_reading) t_record->m_reading->Add(item);
}

void Keep(ReadKey &&key, ReadRecord &record) {
  std::shared_ptr<Reading> reading = std::move(record.m_reading);
  if (!reading || !reading->complete) return;
  reading->key = std::move(key);
  reading->printed.swap(record.m_reports);
  Store::Get().Keep(std::move(reading));
}

}  // namespace kprj_plb
