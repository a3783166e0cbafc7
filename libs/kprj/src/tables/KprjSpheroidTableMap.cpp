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
#include <mutex>
#include <stdexcept>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

struct TheMap {
  tbb::concurrent_hash_map<KprjString, Kprj_SpheroidTableEntry *> spheroids;
  tbb::concurrent_hash_map<KprjString, KprjString> datums;
  // The entries chained through their next fields in the order they were
  // added, so a head handed out earlier still reaches every entry and the
  // chain never loops. An entry whose name equals a chained one's ignoring
  // case stays off the chain.
  std::mutex chainMutex;
  Kprj_SpheroidTableEntry *head = nullptr;
  Kprj_SpheroidTableEntry *tail = nullptr;
};

void Chain(TheMap &m, Kprj_SpheroidTableEntry *e) {
  std::lock_guard<std::mutex> lock(m.chainMutex);
  for (const Kprj_SpheroidTableEntry *x = m.head; x; x = x->next)
    if (kstr_Eqic(x->name, e->name)) return;
  e->next = nullptr;
  if (m.tail) m.tail->next = e;
  else m.head = e;
  m.tail = e;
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

KprjString Key(const T *name) { return name ? KprjString(name) : KprjString(); }

// Records (datum name -> spheroid name) for every datum of the list.
void UpdateDatumToSpheroidMap(TheMap &m, const Kprj_DatumTableEntry *datums, const T *spheroid) {
  const KprjString owner = Key(spheroid);
  for (const Kprj_DatumTableEntry *d = datums; d; d = d->next) {
    decltype(m.datums)::accessor a;
    if (m.datums.insert(a, Key(d->name))) {
      a->second = owner;
    } else if (a->second != owner) {
      kerr_MessageLog(1, KTXT_T("The datum %s is already associated with %s; association with %s failed"),
                      d->name ? d->name : KTXT_T(""), a->second.c_str(), owner.c_str());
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
    if (!m.datums.find(a, Key(d->name))) {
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
  return m.spheroids.find(a, name) ? a->second : nullptr;
}

Kprj_SpheroidTableEntry *KprjSpheroidTableMap::Find(KprjString &name) {
  return Find(static_cast<const KprjString &>(name));
}

void KprjSpheroidTableMap::Add(Kprj_SpheroidTableEntry *entry) {
  KerrException frame("KprjSpheroidTableMap", "SpheroidTableMap::Add");
  if (!entry) frame.Throw(150, "NULL input spheroid entry");
  TheMap &m = Map();
  decltype(m.spheroids)::accessor a;
  if (m.spheroids.insert(a, Key(entry->name))) {
    auto *held = static_cast<Kprj_SpheroidTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_SpheroidTableEntry)));
    T *name = held ? kstr_Duplicate(entry->name ? entry->name : KTXT_T("")) : nullptr;
    if (!name) {
      kmsc_HeapFree(held);
      m.spheroids.erase(a);
      frame.Throw(__LINE__, "Error allocating Spheroid Table Entry");
    }
    held->name = name;
    held->number = entry->number;
    held->a = entry->a;
    held->b = entry->b;
    held->datums = entry->datums;
    held->aliases = entry->aliases;
    entry->datums = nullptr;
    entry->aliases = nullptr;
    a->second = held;
    Chain(m, held);
  } else {
    UpdateUsingSpheroid(m, a->second, entry);
  }
  UpdateDatumToSpheroidMap(m, a->second->datums, a->second->name);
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
  if (!m.spheroids.find(a, Key(entry->name)) || a->second != entry) return false;
  // Unlinked from the chain, so no later walk follows a freed link.
  Unchain(m, entry);
  for (const Kprj_DatumTableEntry *d = entry->datums; d; d = d->next) {
    decltype(m.datums)::accessor da;
    if (m.datums.find(da, Key(d->name)) && da->second == Key(entry->name)) m.datums.erase(da);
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
  auto &map = kprj::KprjSpheroidTableMap::Instance();
  while (list) {
    Kprj_SpheroidTableEntry *next = list->next;
    list->next = nullptr;
    map.Add(list);
    kprj_SpheroidTableEntryFreeOne(list);  // with whatever datums were refused
    list = next;
  }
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
    while (list) {
      Kprj_SpheroidTableEntry *next = list->next;
      list->next = nullptr;
      map.Add(list);
      kprj_SpheroidTableEntryFreeOne(list);
      list = next;
    }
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
