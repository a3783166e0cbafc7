// Readings of the text tables kept in the user's cache folder (see
// kprj_tablecache.h).
//
// A read of a table file gives records decided by the file's bytes alone
// (with the scanner's default settings, and no file included with '@').
// A read that succeeded and printed nothing is kept in the folder
// "lumisca/tables" of the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), one file per table file: a header naming the library build
// that wrote it, the table's reader, the source's path, size, modification
// time and a digest of its bytes, then the records laid out field by field
// with a digest of their bytes. A read uses a cache file only when all of
// these agree and every count in it lies inside it; any other is left for
// the next read to replace. The records made from it are those the reader
// makes: the same fields, each record and text a block of the toolkit heap
// of the size the reader gives it, so they are freed as the reader's are.
#include "kprj_tablecache.h"

#include "kprj/kprj_records.h"
#include "kprj_diskcache.h"

#include "kfio.h"
#include "kfio_fs.h"
#include "klex.h"
#include "kmsc.h"
#include "kstr.h"

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

using T = Ktxt_TChar;

namespace kprj_tablecache {

using namespace kprj_diskcache;

namespace {

Counts g_counts;
thread_local int64_t t_printed = 0;

constexpr char kMagic[8] = {'L', 'M', 'S', 'C', 'T', 'A', 'B', '\n'};
constexpr uint32_t kCacheVersion = 1;
// A cache file larger than this is none of ours.
constexpr uint64_t kLargestCache = uint64_t(1) << 30;
// Condition branches hold entries that hold branches: deeper than this, a
// reading is not kept (and a cache file is refused).
constexpr int kDeepest = 32;

// The head of a cache file; the source's path and the records follow.
// Fixed-size fields only, none of them padded.
struct CacheHeader {
  char magic[8];
  uint32_t version;
  uint32_t headerSize;
  uint64_t fileSize;  // the cache file's own size
  uint32_t charSize;  // sizeof(T)
  uint32_t table;     // Table
  uint64_t build;     // the library build that wrote it
  uint64_t sourceSize;
  int64_t sourceTime;
  uint64_t sourceDigest;
  uint64_t pathCount;     // the source's path, in T units, after the header
  uint64_t recordsAt;     // the records, to the end of the file
  uint64_t bodyDigest;    // the bytes after the header
  uint64_t headerDigest;  // the header's bytes before this field
};
static_assert(sizeof(CacheHeader) == 96 && std::is_trivially_copyable_v<CacheHeader>);

// ---- Laying records out ----

class Out {
 public:
  explicit Out(std::string &bytes) : m_bytes(bytes) {}
  void Int(int32_t v) { Raw(&v, sizeof v); }
  void Real(double v) { Raw(&v, sizeof v); }
  // A text: its length (-1 for NULL), then its units without the end.
  void Text(const T *text) {
    if (!text) return Int(-1);
    const size_t length = ktxt_Text_strlen(text);
    if (length > INT32_MAX / sizeof(T)) {
      m_ok = false;
      return;
    }
    Int(static_cast<int32_t>(length));
    Raw(text, length * sizeof(T));
  }
  // The count of a list (-1 for none), false when it is too long.
  template <typename Entry>
  void Count(const Entry *list, bool noneIsNull) {
    if (!list && noneIsNull) return Int(-1);
    int64_t n = 0;
    for (const Entry *e = list; e; e = e->next) ++n;
    if (n > INT32_MAX) m_ok = false;
    Int(static_cast<int32_t>(n));
  }
  void Fail() { m_ok = false; }
  bool Ok() const { return m_ok; }

 private:
  void Raw(const void *data, size_t size) { m_bytes.append(static_cast<const char *>(data), size); }
  std::string &m_bytes;
  bool m_ok = true;
};

void PutEntries(Out &out, const Kprj_QueryEntry *list, int depth);

void PutBranches(Out &out, const Kprj_CondQueryEntry *list, int depth) {
  out.Count(list, true);
  for (const Kprj_CondQueryEntry *c = list; c; c = c->next) {
    out.Real(c->value);
    out.Text(c->label);
    PutEntries(out, c->entries, depth + 1);
  }
}

void PutEntries(Out &out, const Kprj_QueryEntry *list, int depth) {
  if (depth > kDeepest) return out.Fail();
  out.Count(list, true);
  for (const Kprj_QueryEntry *e = list; e; e = e->next) {
    out.Text(e->label);
    out.Int(e->index);
    out.Int(e->type);
    out.Int(e->unit);
    PutBranches(out, e->conditions, depth);
    out.Int(e->direction);
    out.Int(e->zero);
    out.Text(e->spheroidName);
    out.Text(e->datumName);
  }
}

void PutQueries(Out &out, const Kprj_Query *list) {
  out.Count(list, false);
  for (const Kprj_Query *q = list; q; q = q->next) {
    out.Text(q->name);
    out.Int(q->type);
    if (q->type == KPRJ_EXTERNAL) out.Text(q->u.program);
    else if (q->type == KPRJ_INTERNAL) out.Int(q->u.number);
    else out.Fail();
    PutEntries(out, q->headers, 0);
    PutEntries(out, q->parameters, 0);
  }
}

void PutZones(Out &out, const Kprj_SPTableEntry *list) {
  out.Count(list, false);
  for (const Kprj_SPTableEntry *e = list; e; e = e->next) {
    out.Text(e->stateName);
    out.Text(e->zoneName);
    out.Int(e->proNumber);
    out.Int(e->nadCode);
    out.Int(e->zoneCode);
    out.Int(e->fipsZone);
    if (e->params.count < 0 || (e->params.count > 0 && !e->params.data)) return out.Fail();
    out.Int(e->params.count);
    for (int32_t i = 0; i < e->params.count; ++i) out.Real(e->params.data[i]);
  }
}

// A datum's parameters: the reader's block of eight values.
constexpr int kDatumParameters = 8;

void PutTerms(Out &out, const Kprj_MreTableEntry *list) {
  out.Count(list, true);
  for (const Kprj_MreTableEntry *t = list; t; t = t->next) {
    out.Int(t->firstPower);
    out.Int(t->secondPower);
    out.Real(t->coefficient);
  }
}

void PutSurface(Out &out, const Kprj_ShiftSurface *s) {
  if (!s) return out.Int(-1);
  out.Int(s->kind);
  out.Text(s->name);
  switch (s->kind) {
    case KPRJ_SURFACE_CONSTANT: {
      const auto &c = s->u.constant;
      for (double v : c.extent) out.Real(v);
      out.Real(c.latShift);
      out.Real(c.lonShift);
      out.Real(c.heightShift);
      break;
    }
    case KPRJ_SURFACE_REGRESSION: {
      const auto &r = s->u.regression;
      for (double v : r.extent) out.Real(v);
      for (double v : r.normalisation) out.Real(v);
      PutTerms(out, r.latTable);
      PutTerms(out, r.lonTable);
      PutTerms(out, r.heightTable);
      break;
    }
    case KPRJ_SURFACE_GRID: {
      const auto &g = s->u.grid;
      out.Text(g.resample);
      out.Int(g.noData ? 1 : 0);
      if (g.noData) out.Real(*g.noData);
      out.Text(g.latGrid);
      out.Text(g.lonGrid);
      out.Text(g.heightGrid);
      out.Text(g.gridBaseDatum);
      break;
    }
    case KPRJ_SURFACE_VECTOR: {
      const auto &v = s->u.vector;
      out.Text(v.interpolation);
      out.Text(v.latFile);
      out.Text(v.lonFile);
      out.Text(v.heightFile);
      break;
    }
    case KPRJ_SURFACE_EXTERNAL: {
      const auto &x = s->u.external;
      out.Text(x.surfaceName);
      out.Text(x.latDll);
      out.Text(x.lonDll);
      out.Text(x.heightDll);
      out.Text(x.gridBaseDatum);
      break;
    }
    default: out.Fail();
  }
}

void PutSpheroids(Out &out, const Kprj_SpheroidTableEntry *list) {
  out.Count(list, false);
  for (const Kprj_SpheroidTableEntry *e = list; e; e = e->next) {
    out.Text(e->name);
    out.Int(e->number);
    out.Real(e->a);
    out.Real(e->b);
    if (!e->aliases) {
      out.Int(-1);
    } else {
      out.Int(e->aliases->count);
      for (int32_t i = 0; i < e->aliases->count; ++i) {
        if (!e->aliases->strings[i]) return out.Fail();  // the reader makes no empty slot
        out.Text(e->aliases->strings[i]);
      }
    }
    out.Count(e->datums, false);
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      out.Text(d->name);
      out.Int(d->type);
      out.Int(d->params ? 1 : 0);
      if (d->params)
        for (int i = 0; i < kDatumParameters; ++i) out.Real(d->params[i]);
      out.Text(d->gridname);
      out.Text(d->description);
      PutSurface(out, d->surface);
    }
  }
}

// ---- Making records from a layout ----

// Reads a layout, every value checked against its end; once a value does
// not fit, every later one fails too.
class In {
 public:
  In(const unsigned char *at, const unsigned char *end) : m_at(at), m_end(end) {}
  bool Int(int32_t &v) { return Raw(&v, sizeof v); }
  bool Real(double &v) { return Raw(&v, sizeof v); }
  // A count of at least least (-1 allowed when none is): false beyond the
  // values left, each taking at least four bytes.
  bool Count(int32_t &n, bool none) {
    if (!Int(n)) return false;
    if (n == -1 && none) return true;
    if (n < 0 || static_cast<size_t>(n) > Left() / 4) return Fail();
    return true;
  }
  // A heap text of the toolkit (NULL for -1); false when it does not fit
  // or memory is short.
  bool Text(T *&text) {
    text = nullptr;
    int32_t length = 0;
    if (!Int(length)) return false;
    if (length == -1) return true;
    if (length < 0 || static_cast<size_t>(length) > Left() / sizeof(T)) return Fail();
    text = static_cast<T *>(kmsc_HeapMalloc((static_cast<size_t>(length) + 1) * sizeof(T)));
    if (!text) return Fail();
    return Raw(text, static_cast<size_t>(length) * sizeof(T));
  }
  bool Fail() {
    m_at = m_end = nullptr;
    m_ok = false;
    return false;
  }
  bool Ok() const { return m_ok; }
  bool AtEnd() const { return m_ok && m_at == m_end; }

 private:
  size_t Left() const { return static_cast<size_t>(m_end - m_at); }
  bool Raw(void *into, size_t size) {
    if (!m_ok || size > Left()) return Fail();
    if (size) std::memcpy(into, m_at, size);
    m_at += size;
    return true;
  }
  const unsigned char *m_at, *m_end;
  bool m_ok = true;
};

template <typename R>
R *New() {
  return static_cast<R *>(kmsc_HeapMalloc(sizeof(R)));
}

// Each list is linked as it is made, so that freeing its head frees all
// that was made when a later value does not fit.
bool TakeEntries(In &in, Kprj_QueryEntry **list, int depth);

bool TakeBranches(In &in, Kprj_CondQueryEntry **list, int depth) {
  int32_t n = 0;
  if (!in.Count(n, true)) return false;
  for (int32_t k = 0; k < n; ++k) {
    auto *c = New<Kprj_CondQueryEntry>();
    if (!c) return in.Fail();
    *list = c;
    list = &c->next;
    if (!in.Real(c->value) || !in.Text(c->label) || !TakeEntries(in, &c->entries, depth + 1)) return false;
  }
  return true;
}

bool TakeEntries(In &in, Kprj_QueryEntry **list, int depth) {
  if (depth > kDeepest) return in.Fail();
  int32_t n = 0;
  if (!in.Count(n, true)) return false;
  for (int32_t k = 0; k < n; ++k) {
    auto *e = New<Kprj_QueryEntry>();
    if (!e) return in.Fail();
    *list = e;
    list = &e->next;
    if (!in.Text(e->label) || !in.Int(e->index) || !in.Int(e->type) || !in.Int(e->unit) ||
        !TakeBranches(in, &e->conditions, depth) || !in.Int(e->direction) || !in.Int(e->zero) ||
        !in.Text(e->spheroidName) || !in.Text(e->datumName))
      return false;
  }
  return true;
}

bool TakeQueries(In &in, Kprj_Query **list) {
  int32_t n = 0;
  if (!in.Count(n, false)) return false;
  for (int32_t k = 0; k < n; ++k) {
    auto *q = New<Kprj_Query>();
    if (!q) return in.Fail();
    *list = q;
    list = &q->next;
    int32_t type = 0;
    if (!in.Text(q->name) || !in.Int(type)) return false;
    if (type == KPRJ_EXTERNAL) {
      q->type = type;
      if (!in.Text(q->u.program)) return false;
    } else if (type == KPRJ_INTERNAL) {
      q->type = type;
      if (!in.Int(q->u.number)) return false;
    } else {
      return in.Fail();
    }
    if (!TakeEntries(in, &q->headers, 0) || !TakeEntries(in, &q->parameters, 0)) return false;
  }
  return true;
}

bool TakeZones(In &in, Kprj_SPTableEntry **list) {
  int32_t n = 0;
  if (!in.Count(n, false)) return false;
  for (int32_t k = 0; k < n; ++k) {
    auto *e = New<Kprj_SPTableEntry>();
    if (!e) return in.Fail();
    *list = e;
    list = &e->next;
    int32_t count = 0;
    if (!in.Text(e->stateName) || !in.Text(e->zoneName) || !in.Int(e->proNumber) || !in.Int(e->nadCode) ||
        !in.Int(e->zoneCode) || !in.Int(e->fipsZone) || !in.Count(count, false))
      return false;
    if (count == 0) continue;
    Kerr_ErrorReport *r = nullptr;
    kprj_DblArrayCreate(count, &e->params, &r);
    const bool made = !r && e->params.count == count && e->params.data;
    kerr_DeleteErrorReportEx(&r);
    if (!made) return in.Fail();
    for (int32_t i = 0; i < count; ++i)
      if (!in.Real(e->params.data[i])) return false;
  }
  return true;
}

bool TakeTerms(In &in, Kprj_MreTableEntry **list) {
  int32_t n = 0;
  if (!in.Count(n, true)) return false;
  for (int32_t k = 0; k < n; ++k) {
    auto *t = New<Kprj_MreTableEntry>();
    if (!t) return in.Fail();
    *list = t;
    list = &t->next;
    if (!in.Int(t->firstPower) || !in.Int(t->secondPower) || !in.Real(t->coefficient)) return false;
  }
  return true;
}

bool TakeSurface(In &in, Kprj_ShiftSurface **into) {
  int32_t kind = 0;
  if (!in.Int(kind)) return false;
  if (kind == -1) return true;
  if (kind < KPRJ_SURFACE_CONSTANT || kind > KPRJ_SURFACE_EXTERNAL) return in.Fail();
  auto *s = New<Kprj_ShiftSurface>();
  if (!s) return in.Fail();
  s->kind = kind;
  *into = s;
  if (!in.Text(s->name)) return false;
  switch (kind) {
    case KPRJ_SURFACE_CONSTANT: {
      auto &c = s->u.constant;
      for (double &v : c.extent)
        if (!in.Real(v)) return false;
      return in.Real(c.latShift) && in.Real(c.lonShift) && in.Real(c.heightShift);
    }
    case KPRJ_SURFACE_REGRESSION: {
      auto &r = s->u.regression;
      for (double &v : r.extent)
        if (!in.Real(v)) return false;
      for (double &v : r.normalisation)
        if (!in.Real(v)) return false;
      return TakeTerms(in, &r.latTable) && TakeTerms(in, &r.lonTable) && TakeTerms(in, &r.heightTable);
    }
    case KPRJ_SURFACE_GRID: {
      auto &g = s->u.grid;
      int32_t noData = 0;
      if (!in.Text(g.resample) || !in.Int(noData)) return false;
      if (noData != 0 && noData != 1) return in.Fail();
      if (noData) {
        g.noData = New<double>();
        if (!g.noData) return in.Fail();
        if (!in.Real(*g.noData)) return false;
      }
      return in.Text(g.latGrid) && in.Text(g.lonGrid) && in.Text(g.heightGrid) && in.Text(g.gridBaseDatum);
    }
    case KPRJ_SURFACE_VECTOR: {
      auto &v = s->u.vector;
      return in.Text(v.interpolation) && in.Text(v.latFile) && in.Text(v.lonFile) && in.Text(v.heightFile);
    }
    default: {
      auto &x = s->u.external;
      return in.Text(x.surfaceName) && in.Text(x.latDll) && in.Text(x.lonDll) && in.Text(x.heightDll) &&
             in.Text(x.gridBaseDatum);
    }
  }
}

bool TakeSpheroids(In &in, Kprj_SpheroidTableEntry **list) {
  int32_t n = 0;
  if (!in.Count(n, false)) return false;
  for (int32_t k = 0; k < n; ++k) {
    auto *e = New<Kprj_SpheroidTableEntry>();
    if (!e) return in.Fail();
    *list = e;
    list = &e->next;
    int32_t aliases = 0;
    if (!in.Text(e->name) || !in.Int(e->number) || !in.Real(e->a) || !in.Real(e->b) || !in.Count(aliases, true))
      return false;
    for (int32_t i = 0; i < aliases; ++i) {
      T *alias = nullptr;
      if (!in.Text(alias) || !alias) {
        kmsc_HeapFree(alias);
        return in.Fail();
      }
      // As the reader grows the list, so it has the reader's room.
      Kerr_ErrorReport *r = nullptr;
      _kstr_StringList *grown = kstr_StringListAppendUniq(e->aliases, alias, &r);
      kmsc_HeapFree(alias);
      const bool appended = !r && grown;
      kerr_DeleteErrorReportEx(&r);
      if (!appended) return in.Fail();
      e->aliases = grown;
    }
    if (aliases >= 0 && (!e->aliases || e->aliases->count != aliases)) return in.Fail();
    int32_t datums = 0;
    if (!in.Count(datums, false)) return false;
    Kprj_DatumTableEntry **next = &e->datums;
    for (int32_t j = 0; j < datums; ++j) {
      auto *d = New<Kprj_DatumTableEntry>();
      if (!d) return in.Fail();
      *next = d;
      next = &d->next;
      int32_t params = 0;
      if (!in.Text(d->name) || !in.Int(d->type) || !in.Int(params)) return false;
      if (params != 0 && params != 1) return in.Fail();
      if (params) {
        d->params = static_cast<double *>(kmsc_HeapMalloc(sizeof(double) * kDatumParameters));
        if (!d->params) return in.Fail();
        for (int i = 0; i < kDatumParameters; ++i)
          if (!in.Real(d->params[i])) return false;
      }
      if (!in.Text(d->gridname) || !in.Text(d->description) || !TakeSurface(in, &d->surface)) return false;
    }
  }
  return true;
}

void FreeRecords(Table table, void *records) {
  switch (table) {
    case Table::kQueries: {
      auto *q = static_cast<Kprj_Query *>(records);
      kprj_QueryFree(&q);
      break;
    }
    case Table::kZones: {
      auto *z = static_cast<Kprj_SPTableEntry *>(records);
      kprj_SPTableEntryFree(&z);
      break;
    }
    case Table::kSpheroids: {
      auto *s = static_cast<Kprj_SpheroidTableEntry *>(records);
      kprj_SpheroidTableEntryFree(&s);
      break;
    }
  }
}

}  // namespace

bool KeyOf(Table table, const T *found, Key &key) {
  if (!found || klex_ThreadSettingsInEffect()) return false;
  key.table = table;
  key.build = BuildIdentity();
  const std::string folder = Folder("tables");
  if (!key.build || folder.empty()) return false;
  struct stat st {};
  Kerr_ErrorReport *r = nullptr;
  const bool stated = kfio_Stat(found, &st, &r) == 0;
  kerr_DeleteErrorReportEx(&r);
  if (!stated) return false;
  // Keyed by streaming the file: its bytes are read whole only by a parse.
  // A file that includes others ('@') reads them too: its records are not
  // decided by its own bytes.
  SourceSum sum;
  if (!SumOf(found, sum) || sum.includes) return false;
  key.path = found;
  key.sourceSize = sum.size;
  key.sourceTime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  key.sourceDigest = sum.digest;
  char name[48];
  std::snprintf(name, sizeof name, "/%016llx-%c%u.tabc",
                static_cast<unsigned long long>(Digest(key.path.data(), key.path.size() * sizeof(T))),
                sizeof(T) == 1 ? 'a' : 'w', static_cast<unsigned>(table));
  key.file = folder + name;
  return true;
}

bool Load(const Key &key, void **records) {
  *records = nullptr;
  // Mapped while the records are made from it, then let go.
  FileBytes file;
  if (!OpenWhole(key.file, sizeof(CacheHeader), kLargestCache, file)) return false;
  const unsigned char *bytes = file.data();
  CacheHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kCacheVersion ||
      h.headerSize != sizeof(CacheHeader) || h.fileSize != file.size() || h.charSize != sizeof(T) ||
      h.headerDigest != Digest(&h, offsetof(CacheHeader, headerDigest)))
    return false;
  if (h.table != static_cast<uint32_t>(key.table) || h.build != key.build || h.sourceSize != key.sourceSize ||
      h.sourceTime != key.sourceTime || h.sourceDigest != key.sourceDigest)
    return false;
  if (h.pathCount != key.path.size() || h.recordsAt != sizeof h + h.pathCount * sizeof(T) ||
      h.recordsAt > file.size() || std::memcmp(bytes + sizeof h, key.path.data(), key.path.size() * sizeof(T)) != 0)
    return false;
  if (h.bodyDigest != Digest(bytes + sizeof h, file.size() - sizeof h)) return false;
  In in(bytes + h.recordsAt, bytes + file.size());
  void *made = nullptr;
  bool ok = false;
  switch (key.table) {
    case Table::kQueries: ok = TakeQueries(in, reinterpret_cast<Kprj_Query **>(&made)); break;
    case Table::kZones: ok = TakeZones(in, reinterpret_cast<Kprj_SPTableEntry **>(&made)); break;
    case Table::kSpheroids: ok = TakeSpheroids(in, reinterpret_cast<Kprj_SpheroidTableEntry **>(&made)); break;
  }
  if (!ok || !in.AtEnd()) {
    FreeRecords(key.table, made);
    return false;
  }
  ++g_counts.loads;
  *records = made;
  return true;
}

void Keep(const Key &key, const void *records) {
  // The file as it was when the key was made: a change since may be in
  // the records, not in the key.
  struct stat st {};
  Kerr_ErrorReport *r = nullptr;
  const bool stated = kfio_Stat(key.path.c_str(), &st, &r) == 0;
  kerr_DeleteErrorReportEx(&r);
  if (!stated || static_cast<uint64_t>(st.st_size) != key.sourceSize ||
      int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != key.sourceTime)
    return;
  std::string bytes(sizeof(CacheHeader), '\0');
  bytes.append(reinterpret_cast<const char *>(key.path.data()), key.path.size() * sizeof(T));
  const size_t recordsAt = bytes.size();
  Out out(bytes);
  switch (key.table) {
    case Table::kQueries: PutQueries(out, static_cast<const Kprj_Query *>(records)); break;
    case Table::kZones: PutZones(out, static_cast<const Kprj_SPTableEntry *>(records)); break;
    case Table::kSpheroids: PutSpheroids(out, static_cast<const Kprj_SpheroidTableEntry *>(records)); break;
  }
  if (!out.Ok() || bytes.size() > kLargestCache) return;
  CacheHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kCacheVersion;
  h.headerSize = sizeof(CacheHeader);
  h.fileSize = bytes.size();
  h.charSize = sizeof(T);
  h.table = static_cast<uint32_t>(key.table);
  h.build = key.build;
  h.sourceSize = key.sourceSize;
  h.sourceTime = key.sourceTime;
  h.sourceDigest = key.sourceDigest;
  h.pathCount = key.path.size();
  h.recordsAt = recordsAt;
  h.bodyDigest = Digest(bytes.data() + sizeof h, bytes.size() - sizeof h);
  h.headerDigest = Digest(&h, offsetof(CacheHeader, headerDigest));
  std::memcpy(bytes.data(), &h, sizeof h);
  if (WriteWhole(key.file, bytes)) ++g_counts.writes;
}

void Parsed() { ++g_counts.parses; }
void Printed() { ++t_printed; }
int64_t PrintCount() { return t_printed; }

}  // namespace kprj_tablecache

extern "C" void kprj_TableCacheCounts(int64_t *parses, int64_t *loads, int64_t *writes) {
  kprj_tablecache::g_counts.Get(parses, loads, writes);
}

extern "C" void kprj_TableCacheSeal(void *bytes, size_t size) {
  kprj_diskcache::Seal(bytes, size, &kprj_tablecache::CacheHeader::bodyDigest);
}
