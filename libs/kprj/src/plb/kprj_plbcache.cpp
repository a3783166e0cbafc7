// Earlier readings of projection library files, reused by later reads of
// the same text (see kprj_plb_internal.h).
//
// A reading is kept with everything that decides its result besides the
// thread's scanner settings: the file's bytes, the projection data it was
// read with (its address and a hash of the query and spheroid tables,
// which the reader consults for every item). Grid files do not take part:
// a read opens none (a grid datum's file is opened by the shift that needs
// it). A later read reuses it only when all of these are the same, so the
// copy it gets is the library a new read would give; the reports the first
// read printed are printed again in the same order.
//
// The bytes are not kept: they are told by the file's size, modification
// time and the 64-bit digest of kprj_diskcache (Digest), streamed through
// as the file is read a block at a time. That is enough: an edit that kept
// the size and the time as well would slip through only when the digest
// happens to fall the same, about once in 2^64; and the digest needs no
// strength against a file made on purpose to fall the same, since whoever
// can write the file can make the reader read anything they like, while a
// match only gives them the reading of bytes that same file held before.
// The cache files rest on the same three for the same reason.
//
// A reading that printed nothing is also kept on disk, in the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache, under "lumisca/plb"), as one file
// of the same flat arrays behind a header: the next process maps it (reads
// it in one piece where it cannot be mapped) and uses its arrays as they
// are instead of parsing; a kept reading keeps the mapping, checks that the
// file was not changed in place before each copy, and lets the pages go
// after it (see FileBytes). The file names the source's path,
// size, modification time and a digest of its bytes, a digest of the tables
// (their contents, not their addresses), the library build that wrote it and
// a digest of its own arrays; a read uses it only when all of these agree
// with what it has, and every offset and count in it lies inside the file.
// The shift surface of a surface datum is not in the file: it is the
// tables' surface for the item's names, duplicated when the file is used.
// Any other cache file is left for the next reading to replace. It is
// written to a temporary file of the folder and renamed into place, so a
// reader sees either the whole old file or the whole new one, and readers
// that make it at once each succeed. A folder that cannot be made or
// written leaves the read as it would be without the cache.
#include "kprj/kprj_grids.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_tables.h"
#include "kprj_diskcache.h"
#include "kprj_plb_internal.h"
#include "records/kprj_gridfiles.h"
#include "tables/kprj_startup.h"

#include "kfio.h"
#include "kfio_fs.h"
#include "klex.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>

using T = Ktxt_TChar;
using ktxt::TString;

namespace kprj_plb {

using namespace kprj_diskcache;

namespace {

// FNV-1a over the bytes of values and texts, eight bytes a step (each
// step mixed down, so that every bit of a word reaches the low ones).
class Hash {
 public:
  template <typename V>
  void Value(const V &v) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a record's address is hashed on purpose (see TablesHash)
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
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      m_h = (m_h ^ w) * 1099511628211ull;
      m_h ^= m_h >> 32;
    }
    for (; i < size; ++i) m_h = (m_h ^ p[i]) * 1099511628211ull;
  }
  uint64_t m_h = 14695981039346656037ull;
};

// The hashes of the query and spheroid tables, from one walk: of their
// content alone, for a reading kept on disk, and of their content and the
// records' addresses, for a reading of this process.
struct TablesHashes {
  uint64_t content;
  uint64_t withAddresses;
};

TablesHashes HashTables(const Kprj_InitData *data) {
  Hash h, at;  // the content; the addresses
  if (data) {
    for (const Kprj_Query *q = data->queryTable; q; q = q->next) {
      at.Value(q);
      h.Text(q->name);
      h.Value(q->type);
      if (q->type == KPRJ_EXTERNAL) h.Text(q->u.program);
      else h.Value(q->u.number);
    }
    for (const Kprj_SpheroidTableEntry *e = data->spheroidTable; e; e = e->next) {
      at.Value(e);
      h.Text(e->name);
      h.Value(e->number);
      h.Value(e->a);
      h.Value(e->b);
      if (e->aliases)
        for (int32_t i = 0; i < e->aliases->count; ++i) h.Text(e->aliases->strings[i]);
      for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
        at.Value(d);
        h.Text(d->name);
        h.Value(d->type);
        if (d->params)
          for (int i = 0; i < 7; ++i) h.Value(d->params[i]);
        h.Text(d->gridname);
        h.Text(d->description);
        // A surface is taken from the tables when a kept reading is used
        // (see TableSurface): on disk, only whether there is one counts.
        h.Value(d->surface != nullptr);
        at.Value(d->surface);
      }
    }
  }
  Hash both;
  both.Value(h.Result());
  both.Value(at.Result());
  return TablesHashes{h.Result(), both.Result()};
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

// An item of a frozen library. It has 32-bit fields only, so it has no
// padding and goes into a cache file as it is.
struct Item {
  Span name, title, units, category;
  int32_t parameters = 0, spheroid = 0, datum = 0;  // 0 or 1: the record is there
  int32_t proType = 0, proNumber = 0, proZone = 0, datumType = 0;
  CountedSpan proExeName, proName, sphereName, datumName, gridName;
  Span proParams, datumParams;
  int32_t axes = 0;  // the spheroid's a, b, eSquared and radius in the numbers
  Span extraText;
  // The shift surface: an index into the reading's own surfaces; on disk,
  // kTableSurface for the surface of the datum that the tables give for
  // the item's spheroid and datum names (none else is kept on disk).
  int32_t surface = -1;
};
constexpr int32_t kTableSurface = -2;
static_assert(sizeof(Item) % alignof(int32_t) == 0 && std::is_trivially_copyable_v<Item>);

// The arrays of a frozen library, in memory of its own or in the bytes of a
// cache file.
struct Arrays {
  const T *texts = nullptr;
  size_t textCount = 0;
  const double *numbers = nullptr;
  size_t numberCount = 0;
  const Item *items = nullptr;
  size_t itemCount = 0;
  Span title;
};

// The group bytes that a copy's blocks take, but the library record's.
size_t RoomOf(const Arrays &a) {
  auto room = [](size_t bytes) { return kmsc_HeapGroupRoom(bytes); };
  auto text = [&](const Span &s) { return s.at < 0 ? 0 : room(sizeof(T) * static_cast<size_t>(s.count)); };
  auto numbers = [&](const Span &s) { return s.at < 0 ? 0 : room(sizeof(double) * static_cast<size_t>(s.count)); };
  size_t total = text(a.title);
  for (size_t k = 0; k < a.itemCount; ++k) {
    const Item &i = a.items[k];
    total += room(sizeof(Kprj_ProjectionItem)) + text(i.name) + text(i.title) + text(i.units) + text(i.category);
    if (!i.parameters) continue;
    total += room(sizeof(Kprj_ProParameters)) + text(i.proExeName.text) + text(i.proName.text) + numbers(i.proParams);
    if (!i.spheroid) continue;
    total += room(sizeof(Kprj_Spheroid)) + text(i.sphereName.text);
    if (!i.datum) continue;
    total += room(sizeof(Kprj_Datum)) + text(i.datumName.text) + numbers(i.datumParams) + text(i.gridName.text) +
             text(i.extraText);
  }
  return total;
}

// Whether every run of the arrays' items and title lies inside its array,
// every text ends in its terminator, every counted text is as long as its
// count, and every flag is 0 or 1: what a copy of the arrays relies on.
// An item's shift surface is none or the tables' (kTableSurface).
bool Sound(const Arrays &a) {
  auto inside = [](const Span &s, size_t size) {
    if (s.at < 0) return s.at == -1 && s.count == 0;
    return s.count > 0 && static_cast<uint64_t>(s.at) + static_cast<uint64_t>(s.count) <= size;
  };
  auto text = [&](const Span &s) { return inside(s, a.textCount) && (s.at < 0 || a.texts[s.at + s.count - 1] == 0); };
  auto counted = [&](const CountedSpan &c) {
    return c.text.at < 0 ? inside(c.text, a.textCount) && c.count <= 0
                         : inside(c.text, a.textCount) && c.text.count == c.count;
  };
  auto flag = [](int32_t f) { return f == 0 || f == 1; };
  if (!text(a.title)) return false;
  for (size_t k = 0; k < a.itemCount; ++k) {
    const Item &i = a.items[k];
    if (!text(i.name) || !text(i.title) || !text(i.units) || !text(i.category)) return false;
    if (!flag(i.parameters) || !flag(i.spheroid) || !flag(i.datum)) return false;
    if (i.surface != -1 && !(i.surface == kTableSurface && i.datum && i.datumType == KPRJ_DATUM_SURFACE)) return false;
    if ((i.spheroid && !i.parameters) || (i.datum && !i.spheroid)) return false;
    if (!i.parameters) continue;
    if (!counted(i.proExeName) || !counted(i.proName) || !inside(i.proParams, a.numberCount)) return false;
    if (!i.spheroid) continue;
    if (!counted(i.sphereName) || i.axes < 0 || static_cast<uint64_t>(i.axes) + 4 > a.numberCount) return false;
    if (!i.datum) continue;
    if (!counted(i.datumName) || !inside(i.datumParams, a.numberCount) || !counted(i.gridName) || !text(i.extraText))
      return false;
  }
  return true;
}

// The text of a counted text of the arrays (its terminator dropped).
TString CountedText(const Arrays &a, const CountedSpan &c) {
  if (c.text.at < 0) return {};
  TString text(a.texts + c.text.at, static_cast<size_t>(c.text.count));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

// The shift surface that a read gives a surface datum of these names: the
// surface of the datum of that name among those of the spheroid's table
// entry; NULL when the tables give none.
const Kprj_ShiftSurface *TableSurface(const TString &spheroid, const TString &datum) {
  const Kprj_SpheroidTableEntry *e = kprj_SpheroidEntryByName(nullptr, spheroid.c_str(), nullptr);
  for (const Kprj_DatumTableEntry *d = e ? e->datums : nullptr; d; d = d->next)
    if (d->name && datum == d->name)
      return d->type == KPRJ_DATUM_SURFACE && !WithoutTransformation(*d) ? d->surface : nullptr;
  return nullptr;
}

// The room of a heap group of more than a huge page (2 MB) rounded up to
// whole huge pages, less the group's own bookkeeping (a page's worth at
// most); a smaller room as it is.
size_t WholeHugePages(size_t room) {
  constexpr size_t kHuge = size_t(2) << 20, kBookkeeping = 4096;
  if (room <= kHuge || room > SIZE_MAX - kHuge) return room;
  const size_t whole = (room + kBookkeeping + kHuge - 1) / kHuge * kHuge;
  return whole - kBookkeeping;
}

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
// exact contents and counts. The arrays are the library's own while it is
// made; a library taken from a cache file uses the file's arrays as read.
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
    Item item;
    item.name = Text(i->name);
    item.title = Text(i->title);
    item.units = Text(i->units);
    item.category = Text(i->category);
    if (const Kprj_ProParameters *p = i->parameters) {
      item.parameters = 1;
      item.proType = p->proType;
      item.proNumber = p->proNumber;
      item.proZone = p->proZone;
      item.proExeName = Counted(p->proExeName);
      item.proName = Counted(p->proName);
      item.proParams = Numbers(p->proParams);
      if (const Kprj_Spheroid *sp = p->proSpheroid) {
        item.spheroid = 1;
        item.sphereName = Counted(sp->sphereName);
        item.axes = static_cast<int32_t>(m_numbers.size());
        m_numbers.insert(m_numbers.end(), {sp->a, sp->b, sp->eSquared, sp->radius});
        if (const Kprj_Datum *d = sp->datum) {
          item.datum = 1;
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
  // No more items: the arrays are the library's own from now on.
  void Seal() {
    m_textRuns.clear();
    m_numberRuns.clear();
    m_arrays = {m_texts.data(), m_texts.size(), m_numbers.data(), m_numbers.size(),
                m_items.data(), m_items.size(), m_title};
    m_room = RoomOf(m_arrays);
  }
  // The library of arrays held by storage (Sound ones), its shift surfaces
  // taken from the tables; false when the tables give one of them none or
  // memory is short.
  bool Use(std::shared_ptr<const FileBytes> storage, const Arrays &arrays) {
    m_storage = std::move(storage);
    m_arrays = arrays;
    m_room = RoomOf(m_arrays);
    for (size_t k = 0; k < m_arrays.itemCount; ++k) {
      const Item &item = m_arrays.items[k];
      if (item.surface != kTableSurface) continue;
      const Kprj_ShiftSurface *table =
          TableSurface(CountedText(m_arrays, item.sphereName), CountedText(m_arrays, item.datumName));
      Kerr_ErrorReport *r = nullptr;
      Kprj_ShiftSurface *surface = table ? kprj_ShiftSurfaceDuplicate(table, &r) : nullptr;
      kerr_DeleteErrorReportEx(&r);
      if (!surface) return false;
      if (m_surfaceOf.empty()) m_surfaceOf.assign(m_arrays.itemCount, -1);
      m_surfaceOf[k] = static_cast<int32_t>(m_surfaces.size());
      m_surfaces.push_back(surface);
    }
    return true;
  }
  const Arrays &Flat() const { return m_arrays; }
  // The items as a cache file holds them: each shift surface is the tables'
  // (false when one is not).
  bool ItemsOnDisk(std::vector<Item> &items) const {
    items.assign(m_arrays.items, m_arrays.items + m_arrays.itemCount);
    for (Item &item : items) {
      if (item.surface < 0) continue;
      const Kprj_ShiftSurface *own = m_surfaces[static_cast<size_t>(item.surface)];
      const Kprj_ShiftSurface *table =
          TableSurface(CountedText(m_arrays, item.sphereName), CountedText(m_arrays, item.datumName));
      if (!table || table->kind != own->kind || !table->name != !own->name ||
          (own->name && ktxt_Text_strcmp(table->name, own->name) != 0))
        return false;
      item.surface = kTableSurface;
    }
    return true;
  }

  ~FrozenLibrary() {
    for (Kprj_ShiftSurface *surface : m_surfaces) kprj_ShiftSurfaceFree(surface, nullptr);
  }

  // A new library, its grid datums without an open grid file as a read
  // leaves them. NULL when memory is short, or the cache file the arrays
  // are in was changed in place since it was taken (see FileBytes).
  Kprj_ProjectionLibraryRec *Thaw() const {
    if (m_storage && !m_storage->Unchanged()) return nullptr;
    // The file's pages stay resident only while a copy is made of them.
    struct Release {
      const FileBytes *bytes;
      ~Release() {
        if (bytes) bytes->Release();
      }
    } release{m_storage.get()};
    // The copy's blocks are carved from one group: one allocation instead
    // of one per text and record, and one release when the copy is freed.
    // A group of megabytes is a mapping on huge pages: asked for whole
    // ones, its end is not left to small pages, each a fault of its own.
    Kmsc_HeapGroup *g =
        kmsc_HeapGroupCreate(WholeHugePages(m_room + kmsc_HeapGroupRoom(sizeof(Kprj_ProjectionLibraryRec))));
    struct EndGroup {
      Kmsc_HeapGroup *g;
      ~EndGroup() { kmsc_HeapGroupEnd(g); }
    } endGroup{g};
    auto *library = New<Kprj_ProjectionLibraryRec>(g);
    if (!library) return nullptr;
    bool ok = Put(g, m_arrays.title, &library->title);
    Kprj_ProjectionItem **next = &library->items;
    for (size_t k = 0; k < m_arrays.itemCount; ++k) {
      if (!ok) break;
      const Item &item = m_arrays.items[k];
      Kprj_ProjectionItem *i = New<Kprj_ProjectionItem>(g);
      if (!i) {
        ok = false;
        break;
      }
      *next = i;
      next = &i->next;
      const int32_t surface = item.surface >= 0 ? item.surface : m_surfaceOf.empty() ? -1 : m_surfaceOf[k];
      ok = Put(g, item.name, &i->name) && Put(g, item.title, &i->title) && Put(g, item.units, &i->units) &&
           Put(g, item.category, &i->category) &&
           (!item.parameters || ThawParameters(g, item, surface, &i->parameters));
    }
    if (ok) return library;
    kprj_ProjectionLibraryFree(library);
    return nullptr;
  }

 private:
  template <typename R>
  static R *New(Kmsc_HeapGroup *g) {
    return static_cast<R *>(kmsc_HeapGroupMalloc(g, sizeof(R)));
  }

  Span Text(const T *text) {
    if (!text) return {};
    return Run(m_texts, m_textRuns, text, static_cast<int32_t>(ktxt_Text_strlen(text) + 1));
  }
  // count values in the array (none for no data): a run the array holds
  // already is shared (libraries repeat their projection, spheroid, datum
  // and unit names, their title and their datums' parameters).
  template <typename V, typename Runs>
  Span Run(std::vector<V, FlatStorage<V>> &into, Runs &runs, const V *data, int32_t count) {
    Span span;
    if (data && count > 0) {
      // Compared by their bytes (so 0 and -0, or two NaNs, are told apart
      // as the copies keep them).
      const size_t bytes = sizeof(V) * static_cast<size_t>(count);
      const uint64_t hash = Digest(data, bytes);
      for (auto [it, end] = runs.equal_range(hash); it != end; ++it)
        if (it->second.count == count && std::memcmp(into.data() + it->second.at, data, bytes) == 0) return it->second;
      span.at = static_cast<int32_t>(into.size());
      span.count = count;
      into.insert(into.end(), data, data + count);
      runs.emplace(hash, span);
    }
    return span;
  }
  CountedSpan Counted(const Kprj_CharStr &cs) { return {cs.count, Run(m_texts, m_textRuns, cs.data, cs.count)}; }
  Span Numbers(const Kprj_DblArray &array) { return Run(m_numbers, m_numberRuns, array.data, array.count); }

  bool Put(Kmsc_HeapGroup *g, const Span &span, T **text) const {
    if (span.at < 0) return true;
    *text = static_cast<T *>(kmsc_HeapGroupMalloc(g, sizeof(T) * static_cast<size_t>(span.count)));
    if (!*text) return false;
    std::memcpy(*text, m_arrays.texts + span.at, sizeof(T) * static_cast<size_t>(span.count));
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
    std::memcpy(array->data, m_arrays.numbers + span.at, sizeof(double) * static_cast<size_t>(span.count));
    array->count = span.count;
    return true;
  }

  bool ThawParameters(Kmsc_HeapGroup *g, const Item &item, int32_t surface, Kprj_ProParameters **out) const {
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
    const double *axes = m_arrays.numbers + item.axes;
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
    if (surface >= 0) {
      Kerr_ErrorReport *r = nullptr;
      d->shiftSurface = kprj_ShiftSurfaceDuplicate(m_surfaces[static_cast<size_t>(surface)], &r);
      kerr_DeleteErrorReportEx(&r);
      if (!d->shiftSurface) return false;
    }
    return true;
  }

  Span m_title;
  Arrays m_arrays;
  size_t m_room = 0;                           // the group bytes of a copy's blocks, but the library record's
  std::shared_ptr<const FileBytes> m_storage;  // the cache file's bytes the arrays are in
  std::vector<T, FlatStorage<T>> m_texts;
  std::vector<double, FlatStorage<double>> m_numbers;
  std::vector<Item, FlatStorage<Item>> m_items;
  // The runs in the arrays by the digest of their bytes (while items are added).
  std::unordered_multimap<uint64_t, Span> m_textRuns, m_numberRuns;
  std::vector<Kprj_ShiftSurface *> m_surfaces;
  std::vector<int32_t> m_surfaceOf;  // a cached library's: each item's index into m_surfaces, or -1
};

}  // namespace

struct Reading {
  ReadKey key;
  FrozenLibrary library;
  std::vector<Kerr_ErrorReport *> printed;
  bool complete = true;  // false when an item could not be kept
  // The record every reader that never changes it shares, made on first
  // need; it carries the name its first reader gave.
  mutable std::mutex sharedMutex;
  mutable std::shared_ptr<const Kprj_ProjectionLibraryRec> shared;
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
      if (k.path == key.path && k.data == key.data && k.tables == key.tables && k.size == key.size &&
          k.digest == key.digest && k.stated == key.stated && k.mtime == key.mtime) {
        m_readings.splice(m_readings.begin(), m_readings, it);
        return m_readings.front();
      }
    }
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

// ---- Readings kept on disk ----

Counts g_counts;

constexpr char kMagic[8] = {'L', 'M', 'S', 'C', 'P', 'L', 'B', '\n'};
constexpr uint32_t kCacheVersion = 1;
// A cache file larger than this is none of ours.
constexpr uint64_t kLargestCache = uint64_t(1) << 31;

// The head of a cache file; its arrays follow, each at a multiple of 8.
// Fixed-size fields only, none of them padded.
struct CacheHeader {
  char magic[8];
  uint32_t version;
  uint32_t headerSize;
  uint64_t fileSize;  // the cache file's own size
  uint32_t charSize;  // sizeof(T)
  uint32_t itemSize;  // sizeof(Item)
  uint64_t build;     // the library build that wrote it
  uint64_t sourceSize;
  int64_t sourceTime;  // modification time, ns
  uint64_t sourceDigest;
  uint64_t tablesDigest;
  uint64_t pathAt, pathCount;  // the source's path, in T units
  uint64_t textsAt, textCount;
  uint64_t numbersAt, numberCount;
  uint64_t itemsAt, itemCount;
  int32_t titleAt, titleCount;
  uint64_t arraysDigest;  // the bytes after the header
  uint64_t headerDigest;  // the header's bytes before this field
};
static_assert(sizeof(CacheHeader) == size_t{8} * 20 && std::is_trivially_copyable_v<CacheHeader>);

}  // namespace

// What a cache file must hold to serve a reading of the key.
struct DiskKey {
  std::string file;  // the cache file
  uint64_t build = 0, sourceSize = 0, sourceDigest = 0, tablesDigest = 0;
  int64_t sourceTime = 0;
};

namespace {

bool DiskKeyOf(const ReadKey &key, DiskKey &disk) {
  if (!key.stated) return false;
  disk.build = BuildIdentity();
  const std::string folder = Folder("plb");
  if (!disk.build || folder.empty()) return false;
  char name[40];
  std::snprintf(name, sizeof name, "/%016llx-%c.plbc",
                static_cast<unsigned long long>(Digest(key.path.data(), key.path.size() * sizeof(T))),
                sizeof(T) == 1 ? 'a' : 'w');
  disk.file = folder + name;
  disk.sourceSize = key.size;
  disk.sourceTime = key.mtime;
  disk.sourceDigest = key.digest;
  disk.tablesDigest = key.tablesDigest;
  return true;
}

// The reading held by the key's cache file, NULL unless the file is one of
// this build for exactly this source and tables, whole and sound.
std::shared_ptr<Reading> LoadCached(const ReadKey &key, const DiskKey &disk) {
  auto file = std::make_shared<FileBytes>();
  if (!OpenWhole(disk.file, sizeof(CacheHeader), kLargestCache, *file)) return nullptr;
  const auto *bytes = file->data();
  const size_t size = file->size();
  CacheHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kCacheVersion ||
      h.headerSize != sizeof(CacheHeader) || h.fileSize != size || h.charSize != sizeof(T) ||
      h.itemSize != sizeof(Item) || h.headerDigest != Digest(&h, offsetof(CacheHeader, headerDigest)))
    return nullptr;
  if (h.build != disk.build || h.sourceSize != disk.sourceSize || h.sourceTime != disk.sourceTime ||
      h.sourceDigest != disk.sourceDigest || h.tablesDigest != disk.tablesDigest)
    return nullptr;
  // Each array inside the file, after the header, aligned for its values.
  auto array = [&](uint64_t at, uint64_t count, size_t unit, size_t align) -> const void * {
    if (at < sizeof(CacheHeader) || at % align != 0 || at > h.fileSize) return nullptr;
    if (count > (h.fileSize - at) / unit) return nullptr;
    return bytes + at;
  };
  const auto *path = static_cast<const T *>(array(h.pathAt, h.pathCount, sizeof(T), alignof(T)));
  Arrays a;
  a.texts = static_cast<const T *>(array(h.textsAt, h.textCount, sizeof(T), alignof(T)));
  a.numbers = static_cast<const double *>(array(h.numbersAt, h.numberCount, sizeof(double), alignof(double)));
  a.items = static_cast<const Item *>(array(h.itemsAt, h.itemCount, sizeof(Item), alignof(Item)));
  if (!path || !a.texts || !a.numbers || !a.items) return nullptr;
  a.textCount = static_cast<size_t>(h.textCount);
  a.numberCount = static_cast<size_t>(h.numberCount);
  a.itemCount = static_cast<size_t>(h.itemCount);
  a.title = {h.titleAt, h.titleCount};
  if (h.pathCount != key.path.size() || !std::equal(path, path + h.pathCount, key.path.begin())) return nullptr;
  if (h.arraysDigest != Digest(bytes + sizeof h, size - sizeof h) || !Sound(a)) return nullptr;
  auto reading = std::make_shared<Reading>();
  if (!reading->library.Use(std::move(file), a)) return nullptr;
  ++g_counts.loads;
  return reading;
}

// Writes the library's arrays as the key's cache file: into a new file of
// the folder, renamed over the old one when complete. Nothing is left when
// any step fails.
void WriteCached(const ReadKey &key, const DiskKey &disk, const FrozenLibrary &library) {
  const Arrays &a = library.Flat();
  std::vector<Item> items;
  if (!library.ItemsOnDisk(items)) return;
  std::string out(sizeof(CacheHeader), '\0');
  out.reserve(sizeof(CacheHeader) + 4 * sizeof(uint64_t) + key.path.size() * sizeof(T) + a.textCount * sizeof(T) +
              a.numberCount * sizeof(double) + items.size() * sizeof(Item));
  auto append = [&](const void *data, size_t size) {
    out.resize((out.size() + 7) & ~size_t(7), '\0');
    const uint64_t at = out.size();
    out.append(static_cast<const char *>(data), size);
    return at;
  };
  CacheHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kCacheVersion;
  h.headerSize = sizeof(CacheHeader);
  h.charSize = sizeof(T);
  h.itemSize = sizeof(Item);
  h.build = disk.build;
  h.sourceSize = disk.sourceSize;
  h.sourceTime = disk.sourceTime;
  h.sourceDigest = disk.sourceDigest;
  h.tablesDigest = disk.tablesDigest;
  h.pathCount = key.path.size();
  h.pathAt = append(key.path.data(), key.path.size() * sizeof(T));
  h.textCount = a.textCount;
  h.textsAt = append(a.texts, a.textCount * sizeof(T));
  h.numberCount = a.numberCount;
  h.numbersAt = append(a.numbers, a.numberCount * sizeof(double));
  h.itemCount = a.itemCount;
  h.itemsAt = append(items.data(), items.size() * sizeof(Item));
  h.titleAt = a.title.at;
  h.titleCount = a.title.count;
  h.fileSize = out.size();
  h.arraysDigest = Digest(out.data() + sizeof h, out.size() - sizeof h);
  h.headerDigest = Digest(&h, offsetof(CacheHeader, headerDigest));
  std::memcpy(out.data(), &h, sizeof h);

  if (WriteWhole(disk.file, out)) ++g_counts.writes;
}

thread_local ReadRecord *t_record = nullptr;

}  // namespace

bool ReadKeyOf(const T *found, ReadKey &key) {
  if (!found || klex_ThreadSettingsInEffect()) return false;
  key.path = found;
  struct stat st {};
  Kerr_ErrorReport *r = nullptr;
  key.stated = kfio_Stat(found, &st, &r) == 0;
  kerr_DeleteErrorReportEx(&r);
  if (key.stated) key.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The file is keyed by streaming its bytes through the digest: it is read
  // whole only by a parse, when no earlier reading serves.
  SourceSum sum;
  // A file that includes others ('@') reads them too: its result is not
  // decided by its own bytes.
  if (!SumOf(found, sum) || sum.includes) return false;
  key.size = sum.size;
  key.digest = sum.digest;
  const Kprj_InitData *data = kprj_startup::Lenient(nullptr, false);
  key.data = data;
  const TablesHashes tables = HashTables(data);
  key.tables = tables.withAddresses;
  key.tablesDigest = tables.content;
  return true;
}

namespace {

// The earlier reading of the key: of this process, else the one its cache
// file holds (then kept for this process); NULL when neither serves.
std::shared_ptr<const Reading> FindReading(ReadKey &key) {
  Store &store = Store::Get();
  std::shared_ptr<const Reading> reading = store.Find(key);
  if (reading) return reading;
  auto disk = std::make_shared<DiskKey>();
  if (!DiskKeyOf(key, *disk)) return nullptr;
  std::shared_ptr<Reading> cached = LoadCached(key, *disk);
  if (!cached) {
    key.disk = std::move(disk);  // the parse that follows writes it
    return nullptr;
  }
  cached->key = key;
  store.Keep(cached);
  return cached;
}

// A kept reading that could not be copied is let go; the parse that
// follows writes the key's cache file anew, as the one the reading was
// taken from may be the cause.
void Unusable(const Reading &reading, ReadKey &key) {
  Store::Get().Drop(&reading);
  auto disk = std::make_shared<DiskKey>();
  if (DiskKeyOf(key, *disk)) key.disk = std::move(disk);
}

void PrintAgain(const Reading &reading) {
  for (Kerr_ErrorReport *r : reading.printed) kerr_PrintErrorReport(r, KERR_REPORT_ALL, nullptr);
}

}  // namespace

std::shared_ptr<const Kprj_ProjectionLibraryRec> Owned(Kprj_ProjectionLibraryRec *record) {
  return std::shared_ptr<const Kprj_ProjectionLibraryRec>(record, [](const Kprj_ProjectionLibraryRec *r) {
    kprj_ProjectionLibraryFree(const_cast<Kprj_ProjectionLibraryRec *>(r));
  });
}

Kprj_ProjectionLibraryRec *Reuse(ReadKey &key) {
  std::shared_ptr<const Reading> reading = FindReading(key);
  if (!reading) return nullptr;
  // Short memory, or the cache file changed in place: read anew.
  Kprj_ProjectionLibraryRec *copy = reading->library.Thaw();
  if (!copy) {
    Unusable(*reading, key);
    return nullptr;
  }
  PrintAgain(*reading);
  return copy;
}

std::shared_ptr<const Kprj_ProjectionLibraryRec> ReuseShared(ReadKey &key, const T *fileName) {
  std::shared_ptr<const Reading> reading = FindReading(key);
  if (!reading || !fileName) return nullptr;
  std::shared_ptr<const Kprj_ProjectionLibraryRec> record;
  {
    std::lock_guard<std::mutex> lock(reading->sharedMutex);
    if (!reading->shared) {
      Kprj_ProjectionLibraryRec *copy = reading->library.Thaw();
      if (copy && Named(copy, fileName)) reading->shared = Owned(copy);
      else kprj_ProjectionLibraryFree(copy);
    }
    record = reading->shared;
  }
  if (!record) {  // short memory, or the cache file changed in place: read anew
    Unusable(*reading, key);
    return nullptr;
  }
  PrintAgain(*reading);
  return record;
}

ReadRecord::ReadRecord(const ReadKey *keeping) : m_outer(t_record) {
  t_record = this;
  ++g_counts.parses;
  if (keeping) {
    m_reading = std::make_shared<Reading>();
    m_reading->library.Reserve(static_cast<size_t>(keeping->size));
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

std::shared_ptr<const Kprj_ProjectionLibraryRec> Share(const Reading &reading, Kprj_ProjectionLibraryRec *library) {
  std::lock_guard<std::mutex> lock(reading.sharedMutex);
  if (reading.shared) kprj_ProjectionLibraryFree(library);
  else reading.shared = Owned(library);
  return reading.shared;
}

std::shared_ptr<const Reading> Keep(ReadKey &&key, ReadRecord &record) {
  std::shared_ptr<Reading> reading = std::move(record.m_reading);
  if (!reading || !reading->complete) return nullptr;
  reading->library.Seal();
  reading->key = std::move(key);
  reading->printed.swap(record.m_reports);
  // A reading that printed something is kept for this process only.
  if (reading->key.disk && reading->printed.empty()) WriteCached(reading->key, *reading->key.disk, reading->library);
  Store::Get().Keep(reading);
  return reading;
}

}  // namespace kprj_plb

extern "C" void kprj_PlbCacheCounts(int64_t *parses, int64_t *loads, int64_t *writes) {
  kprj_plb::g_counts.Get(parses, loads, writes);
}

extern "C" void kprj_PlbCacheSeal(void *bytes, size_t size) {
  kprj_diskcache::Seal(bytes, size, &kprj_plb::CacheHeader::arraysDigest);
}
