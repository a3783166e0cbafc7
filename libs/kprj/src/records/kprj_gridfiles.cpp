// Grid files of grid datums: finding one on the datum search path, and the
// per-thread tables of shared open grid files (see kprj_gridfiles.h).
#include "kprj_gridfiles.h"

#include "kprj/DatumManager.h"
#include "kprj/kprj_grids.h"
#include "kprj_report.h"

#include "kfio_fs.h"
#include "kmsc.h"
#include "kstr.h"

#include <kthr.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

// ---- Finding and opening a grid file ----

extern "C" _kfio_FdRec *kprj_DatumGridFileOpen(const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_DatumGridFileOpen");
  KprjString path;
  OstraDatum::DatumManager::GetConfigurationSearchPath(path);
  Slot sub;
  LegacyHelperTemplate<_kfio_SearchList> list(kfio_CreateSLFromString(nullptr, path.c_str(), sub.slot()));
  if (sub || !list) {
    Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kfio_CreateSLFromEnv"));
    return nullptr;
  }
  KprjText found(kfio_Which(list.GetData(), name, sub.slot()));
  if (sub) {
    Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kfio_Which"));
    return nullptr;
  }
  if (!found) {
    Slot missing;
    Fail(missing.slot(), fn, 1940, nullptr, KTXT_T("%s:  File not found"), name ? name : KTXT_T("<NULL>"));
    Kerr_ErrorReport *report = missing.release();
    if (err) *err = report;
    else kerr_DeleteErrorReportEx(&report);
    return nullptr;
  }
  _kfio_FdRec *handle = kfio_Open(found.GetData(), KTXT_T("rb"), sub.slot());
  if (!handle) Fail(err, fn, 3, sub.release(), KTXT_T("Cannot open the grid file"));
  return handle;
}

// ---- Shared open grid files ----

namespace {

struct GridTable;

struct GridEntry {
  GridTable *table = nullptr;     // owning thread's table; NULL once that thread ended
  Ktxt_TChar *name = nullptr;     // owned copy
  _kfio_FdRec *handle = nullptr;  // NULL while closed
  int32_t count = 0;
};

struct GridTable {
  int32_t total = 0;                 // sum of the entries' counts
  std::vector<GridEntry *> entries;  // in the order first opened
};

// Everything below is guarded by g_lock.
Kthr_Mutex g_lock = nullptr;
Kthr_Mutex g_keyCell = nullptr;  // guards the one-time creation of g_key
Kthr_Key g_key = nullptr;
std::atomic<bool> g_keyMade{false};
// Every live table (so a release on another thread finds its entry) and
// the entries whose thread ended while they were still referenced. Never
// destroyed: thread-end callbacks may run during process exit.
std::vector<GridTable *> &Tables() {
  static auto *tables = new std::vector<GridTable *>;
  return *tables;
}
std::vector<GridEntry *> &Orphans() {
  static auto *orphans = new std::vector<GridEntry *>;
  return *orphans;
}

bool SameName(const GridEntry *e, const Ktxt_TChar *name) {
  return e->name == name || ktxt_Text_strcmp(e->name, name) == 0;
}

// A grid name must stay on the datum search path: names come from data
// files, so a rooted name or a ".." element is refused.
bool SafeGridName(const Ktxt_TChar *name) {
  if (name[0] == '/' || name[0] == '\\') return false;
  if (((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':') return false;
  const Ktxt_TChar *element = name;
  for (const Ktxt_TChar *p = name;; ++p) {
    if (*p == 0 || *p == '/' || *p == '\\') {
      if (p - element == 2 && element[0] == '.' && element[1] == '.') return false;
      if (*p == 0) break;
      element = p + 1;
    }
  }
  return true;
}

void CloseHandle(GridEntry *e) {
  if (!e->handle) return;
  Slot sub;
  kfio_Close(e->handle, sub.slot());
  e->handle = nullptr;
  sub.Print();
}

void FreeEntry(GridEntry *e) {
  CloseHandle(e);
  kmsc_HeapFree(e->name);
  delete e;
}

void UnlistTable(GridTable *t) {
  auto &tables = Tables();
  tables.erase(std::remove(tables.begin(), tables.end(), t), tables.end());
}

// Thread end: unreferenced entries go; referenced ones live on unowned, so
// a datum that another thread still uses keeps a valid handle.
void ThreadEnded(void *value) {
  auto *table = static_cast<GridTable *>(value);
  KthrMutex lock(&g_lock);
  for (auto it = table->entries.rbegin(); it != table->entries.rend(); ++it) {
    GridEntry *e = *it;
    if (e->count > 0) {
      e->table = nullptr;
      Orphans().push_back(e);
    } else {
      FreeEntry(e);
    }
  }
  UnlistTable(table);
  delete table;
}

bool EnsureKey() {
  KthrMutex lock(&g_keyCell);
  if (!g_keyMade) g_keyMade = kthr_KeyCreateWithCallback(&g_key, ThreadEnded) != KTHR_KEY_OUT_OF_INDEXES;
  return g_keyMade.load();
}

GridTable *OwnTable() { return static_cast<GridTable *>(kthr_KeyGetSpecificValue(g_key)); }

// Gives back one reference of e; a table whose total falls to 0 is emptied
// (and freed when it is the calling thread's own).
void Release(GridEntry *e) {
  if (e->count > 0) {
    --e->count;
    if (e->table) --e->table->total;
  }
  if (e->count >= 1) return;
  CloseHandle(e);
  GridTable *table = e->table;
  if (!table) {
    auto &orphans = Orphans();
    orphans.erase(std::remove(orphans.begin(), orphans.end(), e), orphans.end());
    FreeEntry(e);
    return;
  }
  if (table->total >= 1) return;
  for (auto it = table->entries.rbegin(); it != table->entries.rend(); ++it) FreeEntry(*it);
  table->entries.clear();
  table->total = 0;
  if (OwnTable() == table) {
    kthr_KeySetSpecificValue(g_key, nullptr);
    UnlistTable(table);
    delete table;
  }
}

GridEntry *FindByName(GridTable *table, const Ktxt_TChar *name) {
  if (!table) return nullptr;
  for (GridEntry *e : table->entries)
    if (SameName(e, name)) return e;
  return nullptr;
}

// Any referenced entry, on any thread or unowned, that satisfies match.
template <typename Match>
GridEntry *FindReferenced(Match match) {
  for (GridTable *t : Tables())
    for (GridEntry *e : t->entries)
      if (e->count > 0 && match(e)) return e;
  for (GridEntry *e : Orphans())
    if (e->count > 0 && match(e)) return e;
  return nullptr;
}

void CloseByName(const Ktxt_TChar *name) {
  GridEntry *e = nullptr;
  if (g_keyMade) {
    e = FindByName(OwnTable(), name);
    if (e && e->count < 1) e = nullptr;
  }
  if (!e) e = FindReferenced([name](const GridEntry *x) { return SameName(x, name); });
  if (e) Release(e);
}

}  // namespace

_kfio_FdRec *datafileOpen(const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!name || !name[0]) return nullptr;
  const Ktxt_TChar *fn = KTXT_T("datafileOpen");
  if (!SafeGridName(name)) {
    Fail(err, fn, 3, nullptr, KTXT_T("%s:  Grid file names must lie on the datum search path"), name);
    return nullptr;
  }
  if (!EnsureKey()) {
    Fail(err, fn, 2, nullptr, KTXT_T("Cannot open the data file"));
    return nullptr;
  }
  KthrMutex lock(&g_lock);
  GridTable *table = OwnTable();
  if (GridEntry *e = FindByName(table, name)) {
    if (e->count < 1) {
      Slot sub;
      e->handle = kprj_DatumGridFileOpen(name, sub.slot());
      if (!e->handle) {
        Fail(err, fn, 1, sub.release(), KTXT_T("Cannot open the data file"));
        return nullptr;
      }
    }
    ++e->count;
    ++table->total;
    return e->handle;
  }
  Slot sub;
  _kfio_FdRec *handle = kprj_DatumGridFileOpen(name, sub.slot());
  if (!handle) {
    Fail(err, fn, 2, sub.release(), KTXT_T("Cannot open the data file"));
    return nullptr;
  }
  auto *entry = new (std::nothrow) GridEntry;
  Ktxt_TChar *copy = entry ? kstr_Duplicate(name) : nullptr;
  const bool newTable = !table;
  if (newTable && copy) table = new (std::nothrow) GridTable;
  if (!copy || !table || (newTable && !kthr_KeySetSpecificValue(g_key, table))) {
    if (newTable) delete table;
    kmsc_HeapFree(copy);
    delete entry;
    kfio_Close(handle, sub.slot());
    Fail(err, fn, 2, sub.release(), KTXT_T("Cannot open the data file"));
    return nullptr;
  }
  if (newTable) Tables().push_back(table);
  entry->table = table;
  entry->name = copy;
  entry->handle = handle;
  entry->count = 1;
  table->entries.push_back(entry);
  ++table->total;
  return handle;
}

void datafileClose(const Ktxt_TChar *name) {
  if (!name || !name[0] || !g_keyMade) return;
  KthrMutex lock(&g_lock);
  CloseByName(name);
}

void kprj_GridFileRelease(const Ktxt_TChar *name, _kfio_FdRec *handle) {
  if (!g_keyMade) return;
  KthrMutex lock(&g_lock);
  GridEntry *e = nullptr;
  if (handle) {
    auto byHandle = [handle](const GridEntry *x) { return x->handle == handle; };
    if (GridTable *own = OwnTable()) {
      for (GridEntry *x : own->entries)
        if (x->count > 0 && byHandle(x)) e = x;
    }
    if (!e) e = FindReferenced(byHandle);
  }
  if (e) {
    Release(e);
    return;
  }
  if (name && name[0]) CloseByName(name);
}
