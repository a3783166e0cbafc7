// An in-memory table format with 8-bit texts that the table tests load at
// run time under the prefix "mem_". It offers every method except
// TableRowsAdjustToBinFunction (built with MEM_ADJUST it offers that too:
// the rows become the count given by mem_SetAdjustRows), lists its column
// types in its own order ("string", "integer", "real", "complex") and can
// be told to fail any method by name. The host installs its heap functions
// through mem_Hooks before any method runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Serves tables held in one process-wide map through C functions that return 0 for success and -1
// for failure. A table handle points straight at the map's entry, while a column handle holds the
// table and a name that is looked up again on each data call. Numbers are stored as raw bytes and
// strings as separate texts with a has-text flag. Tables outlive their handles until they are
// destroyed or mem_Reset runs, so tests that share the library also share its tables, failure name
// and time stamp.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Texts and name arrays given to the host come from this allocator, so the host can free them with
// its own heap. Column handles come from new instead and must go back through mem_ColumnClose.
void *(*g_alloc)(size_t) = nullptr;
// Holds one method name at a time; a new one replaces the last, and the empty string matches no
// method.
std::string g_fail;
int64_t g_now = 0;

// A type index is a position in this array, so the cases in ElementSize and the tests for index 0
// (string) depend on this order.
const char *const kTypes[4] = {"string", "integer", "real", "complex"};

bool Fails(const char *method) { return g_fail == method; }

char *Copy(const std::string &s) {
  auto *out = static_cast<char *>(g_alloc(s.size() + 1));
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// Strings give 0, which keeps the byte store of a string column empty.
size_t ElementSize(int typeIndex) {
  switch (typeIndex) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 16;
    default: return 0;
  }
}

struct Column {
  int typeIndex = 0;
  int maxNumChars = 0;
  int64_t time = 0;
  std::vector<unsigned char> bytes;  // numbers: rows x element size
  std::vector<std::string> texts;
  std::vector<bool> hasText;
  // Needs typeIndex set first, since it decides the byte count: 3 rows of "real" take 24 bytes.
  // Surviving rows keep their values; added rows are zero or without text.
  void Resize(int rows) {
    bytes.resize(static_cast<size_t>(rows) * ElementSize(typeIndex));
    texts.resize(rows);
    hasText.resize(rows);
  }
};

struct Table {
  int rows = 0;
  std::vector<std::pair<std::string, Column>> columns;
  Column *Find(const std::string &name) {
    for (auto &c : columns)
      if (c.first == name) return &c.second;
    return nullptr;
  }
};

// Map entries do not move when others are added, so table handles stay valid until their own entry
// is erased.
std::map<std::string, Table> &Tables() {
  static std::map<std::string, Table> tables;
  return tables;
}

// Keeps the name rather than a Column pointer, because adding or erasing columns can move the
// vector's elements.
struct ColumnHandle {
  Table *table;
  std::string name;
};

}  // namespace

EXPORT void mem_Hooks(void *(*alloc)(size_t)) { g_alloc = alloc; }
// The method that fails from now on (NULL or "": none).
EXPORT void mem_Fail(const char *method) { g_fail = method ? method : ""; }
// Forgets every table.
EXPORT void mem_Reset(void) { Tables().clear(); }
// The time stamp that writes give their column from now on.
EXPORT void mem_SetNow(int64_t now) { g_now = now; }

#ifdef MEM_ADJUST
int g_adjustRows = 0;
// -1 until the first adjustment.
int g_lastValueType = -1;
// The row count the next adjustment gives the table.
EXPORT void mem_SetAdjustRows(int rows) { g_adjustRows = rows; }
// The value pixel type of the last adjustment.
EXPORT int mem_LastValueType(void) { return g_lastValueType; }
#endif

EXPORT int mem_InstanceColumnTypesGet(int *count, char ***names) {
  if (Fails("InstanceColumnTypesGet")) return -1;
  *count = 4;
  *names = static_cast<char **>(g_alloc(sizeof(char *) * 4));
  for (int i = 0; i < 4; ++i) (*names)[i] = Copy(kTypes[i]);
  return 0;
}

EXPORT int mem_TableCreate(void *, const char *name, int rowCount, void **handle) {
  if (Fails("TableCreate")) return -1;
  Table &t = Tables()[name];
  // Creating a table under an existing name empties it in place; a handle opened earlier then sees
  // the new table.
  t = Table();
  t.rows = rowCount;
  *handle = &t;
  return 0;
}

EXPORT int mem_TableOpen(void *, const char *name, int *rowCount, void **handle) {
  if (Fails("TableOpen")) return -1;
  // An unknown name still returns 0 and leaves both outputs untouched, so the caller has to preset
  // the handle to null to notice it.
  auto it = Tables().find(name);
  if (it != Tables().end()) {
    *rowCount = it->second.rows;
    *handle = &it->second;
  }
  return 0;
}

EXPORT int mem_TableClose(void *) { return Fails("TableClose") ? -1 : 0; }

EXPORT int mem_TableDestroy(void *, const char *name) {
  if (Fails("TableDestroy")) return -1;
  Tables().erase(name);
  return 0;
}

EXPORT int mem_TableRowCountGet(void *handle, int *count) {
  if (Fails("TableRowCountGet")) return -1;
  *count = static_cast<Table *>(handle)->rows;
  return 0;
}

EXPORT int mem_TableRowCountSet(void *handle, int count) {
  if (Fails("TableRowCountSet") || count < 0) return -1;
  auto *t = static_cast<Table *>(handle);
  t->rows = count;
  // Each column must hold exactly the table's row count, because reads and writes check their
  // range against the table alone.
  for (auto &c : t->columns) c.second.Resize(count);
  return 0;
}

EXPORT int mem_TableColumnNamesGet(void *handle, int *count, char ***names) {
  if (Fails("TableColumnNamesGet")) return -1;
  auto *t = static_cast<Table *>(handle);
  *count = static_cast<int>(t->columns.size());
  *names = static_cast<char **>(g_alloc(sizeof(char *) * (t->columns.size() + 1)));
  // The array has one spare, unfilled slot, so a table without columns does not ask for zero
  // bytes.
  for (size_t i = 0; i < t->columns.size(); ++i) (*names)[i] = Copy(t->columns[i].first);
  return 0;
}

EXPORT int mem_TableColumnNamesSet(void *handle, int count, char **oldNames, char **newNames) {
  if (Fails("TableColumnNamesSet")) return -1;
  auto *t = static_cast<Table *>(handle);
  // Pairs apply in turn to the live names: "a" to "b" followed by "b" to "c" leaves the column as
  // "c". Pairs with a null name are skipped.
  for (int i = 0; i < count; ++i)
    for (auto &c : t->columns)
      if (oldNames[i] && newNames[i] && c.first == oldNames[i]) c.first = newNames[i];
  return 0;
}

EXPORT int mem_ColumnCreate(void *table, const char *name, int typeIndex, int maxNumChars, void **handle) {
  if (Fails("ColumnCreate") || typeIndex < 0 || typeIndex > 3) return -1;
  auto *t = static_cast<Table *>(table);
  Column c;
  c.typeIndex = typeIndex;
  // The width is only reported back by mem_ColumnOpen; writes store the whole text whatever its
  // length.
  c.maxNumChars = typeIndex == 0 ? maxNumChars : 0;
  c.time = g_now;
  c.Resize(t->rows);
  t->columns.push_back({name, c});
  *handle = new ColumnHandle{t, name};
  return 0;
}

EXPORT int mem_ColumnOpen(void *table, const char *name, int *typeIndex, int *maxNumChars, void **handle) {
  if (Fails("ColumnOpen")) return -1;
  auto *t = static_cast<Table *>(table);
  if (Column *c = t->Find(name)) {
    *typeIndex = c->typeIndex;
    *maxNumChars = c->maxNumChars;
    *handle = new ColumnHandle{t, name};
  }
  return 0;
}

EXPORT int mem_ColumnClose(void *handle) {
  // The handle is freed even when the method is told to fail, so a caller must not close it again
  // after -1.
  delete static_cast<ColumnHandle *>(handle);
  return Fails("ColumnClose") ? -1 : 0;
}

EXPORT int mem_ColumnDestroy(void *table, const char *name) {
  if (Fails("ColumnDestroy")) return -1;
  auto *t = static_cast<Table *>(table);
  for (auto it = t->columns.begin(); it != t->columns.end(); ++it)
    if (it->first == name) {
      t->columns.erase(it);
      // Erasing invalidates the iterator, so the loop has to end here.
      break;
    }
  return 0;
}

EXPORT int mem_ColumnModTimeGet(void *handle, int64_t *time) {
  if (Fails("ColumnModTimeGet")) return -1;
  auto *h = static_cast<ColumnHandle *>(handle);
  Column *c = h->table->Find(h->name);
  if (!c) return -1;
  *time = c->time;
  return 0;
}

EXPORT int mem_ColumnDataRead(void *handle, int firstRow, int count, void *values) {
  if (Fails("ColumnDataRead")) return -1;
  auto *h = static_cast<ColumnHandle *>(handle);
  Column *c = h->table->Find(h->name);
  // With 3 rows, first row 1 and count 2 pass, while count 3 gives 4 and fails. A column destroyed
  // since it was opened fails here too.
  if (!c || firstRow < 0 || count < 0 || firstRow + count > h->table->rows) return -1;
  if (c->typeIndex == 0) {
    for (int i = 0; i < count; ++i)
      static_cast<char **>(values)[i] = c->hasText[firstRow + i] ? Copy(c->texts[firstRow + i]) : nullptr;
  } else {
    const size_t size = ElementSize(c->typeIndex);
    // Offsets are in bytes: row 2 of a "real" column starts at byte 16.
    std::memcpy(values, c->bytes.data() + firstRow * size, count * size);
  }
  return 0;
}

EXPORT int mem_ColumnDataWrite(void *handle, int firstRow, int count, void *values) {
  if (Fails("ColumnDataWrite")) return -1;
  auto *h = static_cast<ColumnHandle *>(handle);
  Column *c = h->table->Find(h->name);
  if (!c || firstRow < 0 || count < 0 || firstRow + count > h->table->rows) return -1;
  if (c->typeIndex == 0) {
    for (int i = 0; i < count; ++i) {
      const char *text = static_cast<char **>(values)[i];
      // The flag keeps a null text apart from an empty one, so a later read gives null back.
      c->hasText[firstRow + i] = text != nullptr;
      c->texts[firstRow + i] = text ? std::string(text) : std::string();
    }
  } else {
    const size_t size = ElementSize(c->typeIndex);
    std::memcpy(c->bytes.data() + firstRow * size, values, count * size);
  }
  // Reached on success alone; a refused write keeps the old time.
  c->time = g_now;
  return 0;
}

#ifdef MEM_ADJUST
EXPORT int mem_TableRowsAdjustToBinFunction(void *handle, void *binFunction, int valuePixelType) {
  if (Fails("TableRowsAdjustToBinFunction") || !binFunction) return -1;
  g_lastValueType = valuePixelType;
  // Sharing this path means that failing "TableRowCountSet" by name, or a negative row count,
  // makes the adjustment fail as well.
  return mem_TableRowCountSet(handle, g_adjustRows);
}
#endif
