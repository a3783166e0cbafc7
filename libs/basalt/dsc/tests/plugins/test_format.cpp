// A small in-memory table format that the method-set tests load at run
// time. Built several times; the FORMAT_* definitions choose which methods
// it exports and its text type:
//   FORMAT_READONLY      only the seven required methods
//   FORMAT_BARE          the seven required methods under their bare names
//   FORMAT_FULL          every method (minus the FORMAT_NO_* ones)
//   FORMAT_WIDE          declares wide (UTF-16) text, else 8-bit text
//   FORMAT_THREADSAFE    declares itself thread-safe
// Every format knows the table "seed" of 3 rows with the "string" column
// "label" (4 units wide): "abcdef", "a" U+00F1 "b", and no text.
// The host installs its heap functions and a probe (called with each
// method's name) through fmt_Hooks before any method runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Implements one small table format over a process-wide map, compiled several times with different
// text types, export names and sets of methods. The host first passes its allocator and probe
// through fmt_Hooks; most methods then report their name to the probe before doing their work,
// which lets tests see the order and locking of calls. Table handles point at map entries, and
// column handles carry a table and a name that reads and writes look up again. Tables persist
// between calls, so what one test writes is visible to the next.
#define EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FORMAT_WIDE
using C = char16_t;
// Gives literals the element type of C, so the same source text serves both builds.
#define TX(s) u##s
#else
using C = char;
#define TX(s) s
#endif
using Str = std::basic_string<C>;

#ifdef FORMAT_BARE
#define M(name) name
#else
// M(TableOpen) becomes tfmt_TableOpen, where "tfmt_" is the prefix a host has to ask for.
#define M(name) tfmt_##name
#endif

namespace {

// Whatever the host is to free, names and texts alike, is taken from this allocator; fmt_Hooks
// must have set it before Copy runs.
void *(*g_alloc)(size_t) = nullptr;
void (*g_release)(void *) = nullptr;
void (*g_probe)(const char *) = nullptr;

void Probe(const char *method) {
  // Without a probe the methods work the same, only unrecorded.
  if (g_probe) g_probe(method);
}

// Sizes count bytes, not units: "ab" with its terminator takes 3 bytes in the 8-bit build and 6 in
// the wide one.
C *Copy(const Str &s) {
  auto *out = static_cast<C *>(g_alloc((s.size() + 1) * sizeof(C)));
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(C));
  return out;
}

// Type 3 uses texts and hasText; other types use ints.
struct Column {
  int type = 0;
  int maxNumChars = 0;
  std::vector<int32_t> ints;
  std::vector<Str> texts;
  std::vector<bool> hasText;
};

struct Table {
  int rows = 0;
  std::vector<std::pair<Str, Column>> columns;
  // The pointer holds only until the columns vector changes, so callers use it within one call.
  Column *Find(const Str &name) {
    for (auto &c : columns)
      if (c.first == name) return &c.second;
    return nullptr;
  }
};

std::map<Str, Table> &Tables() {
  // The seed is built once, on first use. Later changes to it stay, and destroying it does not
  // bring it back.
  static std::map<Str, Table> tables = [] {
    std::map<Str, Table> t;
    Table seed;
    seed.rows = 3;
    Column label;
    // Index 3 is "string" in the order that InstanceColumnTypesGet lists.
    label.type = 3;
    label.maxNumChars = 4;
    // "abcdef" is stored whole although the declared width is 4: the format never cuts texts, so
    // any cutting seen by a caller happened outside it.
    label.texts = {TX("abcdef"), TX("a\u00f1b"), Str()};
    label.hasText = {true, true, false};
    seed.columns.push_back({TX("label"), label});
    t[TX("seed")] = seed;
    return t;
  }();
  return tables;
}

// Made by ColumnOpen or ColumnCreate and freed by ColumnClose; the table must outlive it.
struct ColumnHandle {
  Table *table;
  Str name;
};

}  // namespace

EXPORT void fmt_Hooks(void *(*alloc)(size_t), void (*release)(void *), void (*probe)(const char *)) {
  g_alloc = alloc;
  g_release = release;
  g_probe = probe;
}

// The text of the named table's column row, as stored (for checking writes).
EXPORT const void *fmt_StoredText(const void *table, const void *column, int row) {
  // Both names must already be in this build's text type, as the void pointers carry no hint of
  // it.
  auto it = Tables().find(static_cast<const C *>(table));
  if (it == Tables().end()) return nullptr;
  Column *c = it->second.Find(static_cast<const C *>(column));
  // The bounds are tested before hasText is indexed. The returned pointer refers to the stored
  // text and lasts only until that row or its column changes.
  if (!c || row < 0 || row >= static_cast<int>(c->texts.size()) || !c->hasText[row]) return nullptr;
  return c->texts[row].c_str();
}

#ifdef FORMAT_THREADSAFE
EXPORT int M(InstanceIsThreadsafe)(void) { return 1; }
#endif
#ifdef FORMAT_WIDE
// The 8-bit build leaves this symbol out instead of returning 0, so its presence alone can tell
// the text type.
EXPORT int M(InstanceSupportsUnicode)(void) { return 1; }
#endif

EXPORT int M(TableOpen)(void *, const C *name, int *rowCount, void **handle) {
  Probe("TableOpen");
  // A missing table is not an error: the result is 0 with the outputs unchanged, so callers preset
  // the handle to null.
  auto it = Tables().find(name);
  if (it != Tables().end()) {
    *rowCount = it->second.rows;
    *handle = &it->second;
  }
  return 0;
}

#ifndef FORMAT_NO_TABLE_CLOSE
// Nothing is freed, because the handle points into the map and the table lives on.
EXPORT int M(TableClose)(void *) {
  Probe("TableClose");
  return 0;
}
#endif

EXPORT int M(TableColumnNamesGet)(void *handle, int *count, C ***names) {
  Probe("TableColumnNamesGet");
  auto *t = static_cast<Table *>(handle);
  *count = static_cast<int>(t->columns.size());
  *names = static_cast<C **>(g_alloc(sizeof(C *) * (t->columns.size() + 1)));
  // Names come in creation order, each a separate copy that the caller frees along with the array.
  for (size_t i = 0; i < t->columns.size(); ++i) (*names)[i] = Copy(t->columns[i].first);
  return 0;
}

EXPORT int M(ColumnOpen)(void *table, const C *name, int *typeIndex, int *maxNumChars, void **handle) {
  Probe("ColumnOpen");
  auto *t = static_cast<Table *>(table);
  if (Column *c = t->Find(name)) {
    *typeIndex = c->type;
    *maxNumChars = c->maxNumChars;
    *handle = new ColumnHandle{t, name};
  }
  return 0;
}

EXPORT int M(ColumnClose)(void *handle) {
  Probe("ColumnClose");
  delete static_cast<ColumnHandle *>(handle);
  return 0;
}

// Ignores its handle, so it can be called with null, and gives a fixed time that tests can
// compare.
EXPORT int M(ColumnModTimeGet)(void *, int64_t *time) {
  Probe("ColumnModTimeGet");
  *time = 1234567890;
  return 0;
}

#ifndef FORMAT_NO_COLUMN_READ
EXPORT int M(ColumnDataRead)(void *handle, int firstRow, int count, void *values) {
  Probe("ColumnDataRead");
  auto *h = static_cast<ColumnHandle *>(handle);
  Column *c = h->table->Find(h->name);
  // The end may equal the row count: rows 1 and 2 of 3 pass, since 1 + 2 is not above 3.
  if (!c || firstRow < 0 || firstRow + count > h->table->rows) return -1;
  for (int i = 0; i < count; ++i) {
    const int r = firstRow + i;
    // A row without text gives a null pointer, not an empty copy.
    if (c->type == 3) static_cast<C **>(values)[i] = c->hasText[r] ? Copy(c->texts[r]) : nullptr;
    else static_cast<int32_t *>(values)[i] = c->ints[r];
  }
  return 0;
}
#endif

#ifdef FORMAT_FULL
EXPORT int M(InstanceColumnTypesGet)(int *count, C ***names) {
  Probe("InstanceColumnTypesGet");
  // The order fixes the type indexes from 0 to 3 that ColumnCreate receives and ColumnOpen
  // returns.
  const Str types[] = {TX("integer"), TX("real"), TX("complex"), TX("string")};
  *count = 4;
  *names = static_cast<C **>(g_alloc(sizeof(C *) * 4));
  for (int i = 0; i < 4; ++i) (*names)[i] = Copy(types[i]);
  return 0;
}

EXPORT int M(TableCreate)(void *, const C *name, int rowCount, void **handle) {
  Probe("TableCreate");
  Table &t = Tables()[name];
  // Reusing a name drops the old columns but keeps the entry's address.
  t = Table();
  t.rows = rowCount;
  *handle = &t;
  return 0;
}

#ifndef FORMAT_NO_TABLE_DESTROY
EXPORT int M(TableDestroy)(void *, const C *name) {
  Probe("TableDestroy");
  // erase returns the number of entries removed, so an unknown name gives -1.
  return Tables().erase(name) ? 0 : -1;
}
#endif

EXPORT int M(TableRowCountSet)(void *handle, int count) {
  Probe("TableRowCountSet");
  auto *t = static_cast<Table *>(handle);
  t->rows = count;
  // All three stores follow the row count whatever the type, so a row index within the table fits
  // each of them.
  for (auto &c : t->columns) {
    c.second.ints.resize(count);
    c.second.texts.resize(count);
    c.second.hasText.resize(count);
  }
  return 0;
}

EXPORT int M(TableColumnNamesSet)(void *handle, int count, C **oldNames, C **newNames) {
  Probe("TableColumnNamesSet");
  auto *t = static_cast<Table *>(handle);
  for (int i = 0; i < count; ++i)
    for (auto &c : t->columns)
      if (oldNames[i] && newNames[i] && c.first == oldNames[i]) c.first = newNames[i];
  return 0;
}

#ifndef FORMAT_NO_COLUMN_CREATE
EXPORT int M(ColumnCreate)(void *table, const C *name, int typeIndex, int maxNumChars, void **handle) {
  Probe("ColumnCreate");
  auto *t = static_cast<Table *>(table);
  Column c;
  c.type = typeIndex;
  // Only strings have a width; the other types report 0.
  c.maxNumChars = typeIndex == 3 ? maxNumChars : 0;
  // Sized from the table now, so rows can be read before anything is written: numbers give 0 and
  // strings give null.
  c.ints.resize(t->rows);
  c.texts.resize(t->rows);
  c.hasText.resize(t->rows);
  t->columns.push_back({name, c});
  *handle = new ColumnHandle{t, name};
  return 0;
}
#endif

#ifndef FORMAT_NO_COLUMN_DESTROY
EXPORT int M(ColumnDestroy)(void *table, const C *name) {
  Probe("ColumnDestroy");
  auto *t = static_cast<Table *>(table);
  for (auto it = t->columns.begin(); it != t->columns.end(); ++it)
    if (it->first == name) {
      t->columns.erase(it);
      // Returns at once because the erase has invalidated the iterator. A name that is not found
      // also ends in 0, unlike in TableDestroy.
      return 0;
    }
  return 0;
}
#endif

EXPORT int M(ColumnDataWrite)(void *handle, int firstRow, int count, void *values) {
  Probe("ColumnDataWrite");
  auto *h = static_cast<ColumnHandle *>(handle);
  Column *c = h->table->Find(h->name);
  if (!c || firstRow < 0 || firstRow + count > h->table->rows) return -1;
  for (int i = 0; i < count; ++i) {
    const int r = firstRow + i;
    if (c->type == 3) {
      const C *text = static_cast<C **>(values)[i];
      // Null and empty texts both store an empty string; this flag alone tells them apart on
      // reading.
      c->hasText[r] = text != nullptr;
      c->texts[r] = text ? Str(text) : Str();
    } else {
      c->ints[r] = static_cast<int32_t *>(values)[i];
    }
  }
  return 0;
}
#endif
