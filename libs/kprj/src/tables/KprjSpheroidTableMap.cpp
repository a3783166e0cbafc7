// The process-wide spheroid table map and the merging reader of the
// spheroid tables (kprj_SpheroidTableParse, ParseAndAddToMap).
//
// The map is a pair of concurrent hash maps made once, under a mutex, on
// first use. At process exit it is torn down: both maps are emptied
// without freeing the entries still held, and any later use throws
// std::logic_error("Dead Reference Detected").
#include "KerrException.h"
#include "kprj/DatumManager.h"
#include "kprj/kprj_tables.h"
#include "kprj_report.h"
#include "kprj_tables_internal.h"

#include "kfio_fs.h"
#include "kmsc.h"
#include "kstr.h"

#include <oneapi/tbb/concurrent_hash_map.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

using View = std::basic_string_view<T>;

View ViewOf(const T *name) { return name ? View(name) : View(); }

// Hashes and compares the texts a key views, as the maps of whole strings
// do.
struct ViewHashCompare {
  static size_t hash(const View &v) { return std::hash<View>()(v); }
  static bool equal(const View &a, const View &b) { return a == b; }
};

// Both maps are keyed by views of texts the held entries own, so that
// neither a lookup nor an insertion copies a name: a spheroid's key is the
// name of its held entry, a datum's the name of that datum in the list of
// the held entry it is associated with (held lists only grow, and the
// associations of an entry go before the entry is freed). An association's
// value is the held entry, whose name is the associated spheroid's name.
// Both are made with room for the shipped tables (about 70 spheroids and
// 800 datums), so reading them grows neither, and take their memory from
// the process heap (the scalable allocator would be loaded and started for
// these few small blocks alone).
template <typename Value>
using ViewMap = tbb::concurrent_hash_map<View, Value, ViewHashCompare, std::allocator<std::pair<const View, Value>>>;
struct TheMap {
  ViewMap<Kprj_SpheroidTableEntry *> spheroids{128};
  ViewMap<const Kprj_SpheroidTableEntry *> datums{1024};
  // The entries chained through their next fields in the order they were
  // added, so a head handed out earlier still reaches every entry and the
  // chain never loops. An entry whose name equals a chained one's ignoring
  // case stays off the chain; the chained entries with the lengths of
  // their names serve that check (names equal ignoring case are of one
  // length, as case is folded unit by unit).
  std::mutex chainMutex;
  Kprj_SpheroidTableEntry *head = nullptr;
  Kprj_SpheroidTableEntry *tail = nullptr;
  std::vector<std::pair<size_t, const Kprj_SpheroidTableEntry *>> chained;
};

void Chain(TheMap &m, Kprj_SpheroidTableEntry *e) {
  std::lock_guard<std::mutex> lock(m.chainMutex);
  const size_t length = ViewOf(e->name).size();
  for (const auto &[chainedLength, x] : m.chained)
    if (chainedLength == length && kstr_Eqic(x->name, e->name)) return;
  e->next = nullptr;
  if (m.tail) m.tail->next = e;
  else m.head = e;
  m.tail = e;
  m.chained.emplace_back(length, e);
}

void Unchain(TheMap &m, Kprj_SpheroidTableEntry *e) {
  std::lock_guard<std::mutex> lock(m.chainMutex);
  Kprj_SpheroidTableEntry *before = nullptr;
  Kprj_SpheroidTableEntry *x = m.head;
  while (x && x != e) {
    before = x;
    x = x->next;
  }
  if (!x) return;
  if (before) before->next = e->next;
  else m.head = e->next;
  if (m.tail == e) m.tail = before;
  e->next = nullptr;
  for (auto it = m.chained.begin(); it != m.chained.end(); ++it) {
    if (it->second == e) {
      m.chained.erase(it);
      break;
    }
  }
}

std::atomic<TheMap *> g_map{nullptr};
std::atomic<bool> g_dead{false};
std::mutex g_create;

// Tears the map down at process exit.
struct Lifetime {
  ~Lifetime() {
    g_dead = true;
    TheMap *m = g_map.exchange(nullptr);
    if (!m) return;
    m->spheroids.clear();
    m->datums.clear();
    delete m;
  }
};

TheMap &Map() {
  if (g_dead) throw std::logic_error("Dead Reference Detected");
  TheMap *m = g_map.load(std::memory_order_acquire);
  if (m) return *m;
  std::lock_guard<std::mutex> lock(g_create);
  if (g_dead) throw std::logic_error("Dead Reference Detected");
  m = g_map.load(std::memory_order_acquire);
  if (!m) {
    static Lifetime lifetime;
    m = new TheMap;
    g_map.store(m, std::memory_order_release);
  }
  return *m;
}

// Associates every datum of the held entry's list with it.
void UpdateDatumToSpheroidMap(TheMap &m, const Kprj_SpheroidTableEntry *held) {
  for (const Kprj_DatumTableEntry *d = held->datums; d; d = d->next) {
    decltype(m.datums)::accessor a;
    if (m.datums.insert(a, ViewOf(d->name))) {
      a->second = held;
    } else if (a->second != held) {
      kerr_MessageLog(1, KTXT_T("The datum %s is already associated with %s; association with %s failed"),
                      d->name ? d->name : KTXT_T(""), a->second->name, held->name);
    }
  }
}

// Moves the given entry's datums that no spheroid owns yet to the held
// entry; the refused ones stay with the given entry. Adds missing aliases.
void UpdateUsingSpheroid(TheMap &m, Kprj_SpheroidTableEntry *held, Kprj_SpheroidTableEntry *given) {
  KerrException frame("KprjSpheroidTableMap", "SpheroidTableMap::UpdateUsingSpheroid");
  if (!held) frame.Throw(198, "Invalid input mapped spheroid entry");
  if (!given) frame.Throw(201, "Invalid input spheroid entry");
  Kprj_DatumTableEntry *tail = held->datums;
  while (tail && tail->next) tail = tail->next;
  Kprj_DatumTableEntry *rejected = nullptr, *rejectedTail = nullptr;
  Kprj_DatumTableEntry *d = given->datums;
  given->datums = nullptr;
  while (d) {
    Kprj_DatumTableEntry *next = d->next;
    d->next = nullptr;
    decltype(m.datums)::const_accessor a;
    if (!m.datums.find(a, ViewOf(d->name))) {
      if (tail) tail->next = d;
      else held->datums = d;
      tail = d;
    } else {
      if (rejectedTail) rejectedTail->next = d;
      else rejected = d;
      rejectedTail = d;
    }
    d = next;
  }
  given->datums = rejected;
  for (int32_t i = 0; given->aliases && i < given->aliases->count; ++i) {
    held->aliases = kstr_StringListAppendUniq(held->aliases, given->aliases->strings[i], frame);
    frame.Check(__LINE__);
  }
}

// Throws (KerrException::Throw never returns).
void NoMemory() {
  KerrException frame("KprjSpheroidTableMap", "SpheroidTableMap::Add");
  frame.Throw(__LINE__, "Error allocating Spheroid Table Entry");
}

// Merges the entry into the map. Adopted, a new name's entry becomes the
// held entry itself; otherwise the held entry is a new one holding the
// given entry's name, number, axes, datums and aliases. Returns whether
// the entry was adopted (else the caller keeps it, with whatever datums
// were refused).
bool Merge(Kprj_SpheroidTableEntry *entry, bool adopt) {
  TheMap &m = Map();
  if (adopt && !entry->name) {
    entry->name = kstr_Duplicate(KTXT_T(""));
    if (!entry->name) NoMemory();
  }
  decltype(m.spheroids)::accessor a;
  Kprj_SpheroidTableEntry *made = nullptr;
  bool added = false;
  // A name another thread adds between the two steps is found the next
  // time round.
  while (!m.spheroids.find(a, ViewOf(entry->name))) {
    if (!made) {
      made = adopt ? entry : static_cast<Kprj_SpheroidTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_SpheroidTableEntry)));
      T *name = made && !adopt ? kstr_Duplicate(entry->name ? entry->name : KTXT_T("")) : nullptr;
      if (!made || (!adopt && !name)) {
        kmsc_HeapFree(made);
        NoMemory();
      }
      if (!adopt) {
        made->name = name;
        made->number = entry->number;
        made->a = entry->a;
        made->b = entry->b;
      }
    }
    if (m.spheroids.insert(a, ViewOf(made->name))) {
      added = true;
      break;
    }
  }
  if (added) {
    if (!adopt) {
      made->datums = entry->datums;
      made->aliases = entry->aliases;
      entry->datums = nullptr;
      entry->aliases = nullptr;
    }
    a->second = made;
    Chain(m, made);
  } else {
    if (made && !adopt) {
      kmsc_HeapFree(made->name);
      kmsc_HeapFree(made);
    }
    UpdateUsingSpheroid(m, a->second, entry);
  }
  UpdateDatumToSpheroidMap(m, a->second);
  return added && adopt;
}

// Merges a parsed list into the map, entry by entry, and frees what the
// map did not take.
void AddParsed(Kprj_SpheroidTableEntry *list) {
  while (list) {
    Kprj_SpheroidTableEntry *next = list->next;
    list->next = nullptr;
    if (!Merge(list, true)) kprj_SpheroidTableEntryFreeOne(list);  // with whatever datums were refused
    list = next;
  }
}

void FreeHeld(Kprj_SpheroidTableEntry *e) { kprj_SpheroidTableEntryFreeOne(e); }

}  // namespace

namespace kprj {
KPRJ_NS_BEGIN

KprjSpheroidTableMap &KprjSpheroidTableMap::Instance() {
  static KprjSpheroidTableMap facade;
  return facade;
}

Kprj_SpheroidTableEntry *KprjSpheroidTableMap::Find(const KprjString &name) {
  TheMap &m = Map();
  decltype(m.spheroids)::const_accessor a;
  return m.spheroids.find(a, View(name)) ? a->second : nullptr;
}

Kprj_SpheroidTableEntry *KprjSpheroidTableMap::Find(KprjString &name) {
  return Find(static_cast<const KprjString &>(name));
}

void KprjSpheroidTableMap::Add(Kprj_SpheroidTableEntry *entry) {
  if (!entry) {
    KerrException frame("KprjSpheroidTableMap", "SpheroidTableMap::Add");
    frame.Throw(150, "NULL input spheroid entry");
  }
  Merge(entry, false);
}

Kprj_SpheroidTableEntry *KprjSpheroidTableMap::GetSpheroidTableEntryList() {
  TheMap &m = Map();
  std::lock_guard<std::mutex> lock(m.chainMutex);
  return m.head;
}

bool KprjSpheroidTableMap::Remove(Kprj_SpheroidTableEntry *entry) {
  if (!entry) return false;
  TheMap &m = Map();
  decltype(m.spheroids)::accessor a;
  if (!m.spheroids.find(a, ViewOf(entry->name)) || a->second != entry) return false;
  // Unlinked from the chain, so no later walk follows a freed link.
  Unchain(m, entry);
  for (const Kprj_DatumTableEntry *d = entry->datums; d; d = d->next) {
    decltype(m.datums)::accessor da;
    if (m.datums.find(da, ViewOf(d->name)) && da->second == entry) m.datums.erase(da);
  }
  m.spheroids.erase(a);
  FreeHeld(entry);
  return true;
}

size_t KprjSpheroidTableMap::size() { return Map().spheroids.size(); }

Kprj_SpheroidTableEntry *KprjSpheroidTableMap::Item(size_t index) {
  TheMap &m = Map();
  size_t i = 0;
  for (auto &item : m.spheroids)
    if (i++ == index) return item.second;
  return nullptr;
}

KPRJ_NS_END
}  // namespace kprj

// ---- Reading the spheroid tables into the map ----

extern "C" int32_t ParseAndAddToMap(Kerr_ErrorReport **err, const T *fileName) {
  if (err) *err = nullptr;
  Slot r;
  Kprj_SpheroidTableEntry *list = kprj_SpheroidTableFileParse(nullptr, fileName, r.slot());
  if (r) {
    Fail(err, KTXT_T("ParseAndAddToMap"), 819, r.release(), KTXT_T("Failed to parse %s"),
         fileName ? fileName : KTXT_T("<NULL>"));
    return 0;
  }
  AddParsed(list);
  return 1;
}

namespace {

// The table files of one folder in sorted name order: "[sS]pheroid*.tab".
std::vector<KprjString> TableFiles(const T *folder) {
  std::vector<KprjString> names;
  _kstr_StringList *found = kfio_FindFilesInPath(folder, KTXT_T("spheroid*.tab"));
  const KprjString prefix = KTXT_T("pheroid"), suffix = KTXT_T(".tab");
  for (int32_t i = 0; found && i < found->count; ++i) {
    const KprjString full = found->strings[i] ? found->strings[i] : KTXT_T("");
    const size_t slash = full.find_last_of(KTXT_T('/'));
    const KprjString base = slash == KprjString::npos ? full : full.substr(slash + 1);
    if (base.size() < 12 || (base[0] != KTXT_T('s') && base[0] != KTXT_T('S')) ||
        base.compare(1, prefix.size(), prefix) != 0 || base.compare(base.size() - 4, 4, suffix) != 0)
      continue;
    names.push_back(full);
  }
  kstr_StringListDelete(found, nullptr);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" Kprj_SpheroidTableEntry *kprj_SpheroidTableParse(_kfio_FdRec *file, const T *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto &map = kprj::KprjSpheroidTableMap::Instance();
  if (file) {
    Slot r;
    Kprj_SpheroidTableEntry *list = kprj_SpheroidTableFileParse(file, nullptr, r.slot());
    if (r) {
      Slot failed;
      Fail(failed.slot(), KTXT_T("ParseAndAddToMap"), 819, r.release(), KTXT_T("Failed to parse %s"),
           KTXT_T("<file handle>"));
      failed.Print();
    }
    AddParsed(list);
  } else if (name) {
    Slot r;
    if (!ParseAndAddToMap(r.slot(), name)) r.Print();
  } else {
    Slot r;
    _kfio_SearchList *folders = DatumManagerGetConfigurationSearchList(r.slot());
    if (r) {
      kfio_FreeSL(folders);
      Fail(err, KTXT_T("kprj_SpheroidTableParse"), 890, r.release(),
           KTXT_T("DatumManagerGetConfigurationSearchList failed"));
      return nullptr;
    }
    for (const _kfio_SearchList *f = folders; f; f = f->next) {
      for (const KprjString &table : TableFiles(f->path)) {
        Slot one;
        if (!ParseAndAddToMap(one.slot(), table.c_str())) one.Print();
      }
    }
    kfio_FreeSL(folders);
  }
  return map.GetSpheroidTableEntryList();
}
