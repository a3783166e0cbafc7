// Earlier readings of projection library files, reused by later reads of
// the same text (see kprj_plb_internal.h).
//
// A reading is kept with everything that decides its result besides the
// thread's scanner settings: the file's bytes, the projection data it was
// read with (its address and a hash of the query and spheroid tables,
// which the reader consults for every item) and, for each grid datum,
// whether its grid file could be opened. A later read reuses it only when
// all of these are the same, so the copy it gets is the library a new read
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

bool ReadAll(const T *path, std::string &bytes) {
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *fd = kfio_Open(path, KTXT_T("rb"), &r);
  kerr_DeleteErrorReportEx(&r);
  if (!fd) return false;
  bytes.clear();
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
    bytes.append(block, static_cast<size_t>(n));
  }
  kfio_Close(fd, &r);
  kerr_DeleteErrorReportEx(&r);
  return ok;
}

const Kprj_Datum *DatumOf(const Kprj_ProjectionItem *item) {
  const Kprj_ProParameters *p = item->parameters;
  return p && p->proSpheroid ? p->proSpheroid->datum : nullptr;
}

bool IsGridDatum(const Kprj_Datum *datum) { return datum && datum->type == KPRJ_DATUM_GRID; }

struct Reading {
  ReadKey key;
  Kprj_ProjectionLibraryRec *library = nullptr;  // no grid file open
  std::vector<bool> gridOpened;                  // of each grid datum, in item order
  std::vector<TString> missingGrids;             // the grids not opened, each once
  std::vector<Kerr_ErrorReport *> printed;
  ~Reading() {
    kprj_ProjectionLibraryFree(&library);
    for (Kerr_ErrorReport *&r : printed) kerr_DeleteErrorReportEx(&r);
  }
};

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
      if (k.path == key.path && k.data == key.data && k.tables == key.tables && k.bytes == key.bytes) {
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

thread_local std::vector<Kerr_ErrorReport *> *t_printed = nullptr;

// A copy of the library. With opened (one flag per grid datum, in item
// order) the grid datums flagged open their grid file on this thread and
// the others stay without; without it none is opened. NULL when memory is
// short or a flagged grid file cannot be opened.
Kprj_ProjectionLibraryRec *CopyLibrary(const Kprj_ProjectionLibraryRec *from, const std::vector<bool> *opened) {
  Kprj_ProjectionLibraryRec *copy = kprj_ProjectionLibraryCreate(nullptr);
  if (!copy) return nullptr;
  kmsc_HeapFree(copy->title);
  copy->title = from->title ? kstr_Duplicate(from->title) : nullptr;
  bool ok = !from->title || copy->title;
  size_t grids = 0;
  Kprj_ProjectionItem *last = nullptr;
  for (const Kprj_ProjectionItem *i = from->items; ok && i; i = i->next) {
    Kprj_ProParameters *parameters = nullptr;
    if (i->parameters) {
      Kerr_ErrorReport *r = nullptr;
      parameters = CopyWithoutGridFile(i->parameters, &r);
      kerr_DeleteErrorReportEx(&r);
      if (!parameters) break;
      Kprj_Datum *datum = parameters->proSpheroid ? parameters->proSpheroid->datum : nullptr;
      if (IsGridDatum(datum) && opened && grids < opened->size() && (*opened)[grids++]) {
        datum->gridFile = datafileOpen(datum->gridname.data, &r);
        kerr_DeleteErrorReportEx(&r);
        if (!datum->gridFile) {
          kprj_ProParametersFree(&parameters);
          break;
        }
      }
    }
    Kprj_ProjectionItem *item =
        kprj_ProjectionItemCreateWithUnitsAndCategory(i->name, i->title, parameters, i->units, i->category);
    if (!item) break;
    if (last) last->next = item;
    else copy->items = item;
    last = item;
  }
  // Every item copied, or the copy goes.
  for (const Kprj_ProjectionItem *i = from->items, *c = copy->items; ok; i = i->next, c = c->next) {
    if (!i || !c) {
      ok = !i && !c;
      break;
    }
  }
  if (!ok) kprj_ProjectionLibraryFree(&copy);
  return copy;
}

}  // namespace

bool ReadKeyOf(const T *found, ReadKey &key) {
  if (!found || klex_ThreadSettingsInEffect()) return false;
  if (!ReadAll(found, key.bytes)) return false;
  // A file that includes others ('@') reads them too: its result is not
  // decided by its own bytes.
  if (key.bytes.find('@') != std::string::npos) return false;
  key.path = found;
  const Kprj_InitData *data = kprj_startup::Lenient(nullptr, false);
  key.data = data;
  key.tables = TablesHash(data);
  return true;
}

Kprj_ProjectionLibraryRec *Reuse(const ReadKey &key) {
  Store &store = Store::Get();
  const std::shared_ptr<const Reading> reading = store.Find(key);
  if (!reading) return nullptr;
  // A grid that has come since would be opened by a new read.
  for (const TString &name : reading->missingGrids) {
    Kerr_ErrorReport *r = nullptr;
    _kfio_FdRec *handle = kprj_DatumGridFileOpen(name.c_str(), &r);
    kerr_DeleteErrorReportEx(&r);
    if (handle) {
      kfio_Close(handle, &r);
      kerr_DeleteErrorReportEx(&r);
      store.Drop(reading.get());
      return nullptr;
    }
  }
  // A grid that has gone since, or short memory: read anew.
  Kprj_ProjectionLibraryRec *copy = CopyLibrary(reading->library, &reading->gridOpened);
  if (!copy) {
    store.Drop(reading.get());
    return nullptr;
  }
  for (Kerr_ErrorReport *r : reading->printed) kerr_PrintErrorReport(r, KERR_REPORT_ALL, nullptr);
  return copy;
}

PrintedReports::PrintedReports() : m_outer(t_printed) { t_printed = &m_reports; }

PrintedReports::~PrintedReports() {
  t_printed = m_outer;
  for (Kerr_ErrorReport *&r : m_reports) kerr_DeleteErrorReportEx(&r);
}

void Printed(Kerr_ErrorReport *report) {
  if (!report) return;
  if (t_printed) t_printed->push_back(report);
  else kerr_DeleteErrorReportEx(&report);
}

void Keep(ReadKey &&key, const Kprj_ProjectionLibraryRec *library, PrintedReports &printed) {
  auto reading = std::make_shared<Reading>();
  reading->key = std::move(key);
  reading->library = CopyLibrary(library, nullptr);
  if (!reading->library) return;
  for (const Kprj_ProjectionItem *i = library->items; i; i = i->next) {
    const Kprj_Datum *datum = DatumOf(i);
    if (!IsGridDatum(datum)) continue;
    reading->gridOpened.push_back(datum->gridFile != nullptr);
    if (datum->gridFile) continue;
    const TString name = datum->gridname.data ? TString(datum->gridname.data) : TString();
    auto &missing = reading->missingGrids;
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
  }
  reading->printed.swap(printed.m_reports);
  Store::Get().Keep(std::move(reading));
}

}  // namespace kprj_plb
