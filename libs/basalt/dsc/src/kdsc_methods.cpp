// Table-format method sets: the build from a library's exports, the two
// process-wide instance managers and the call rule of every method.
#include "kdsc_methods.h"
#include "kdsc_own_exports.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "kdll_Instance.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

using T = Ktxt_TChar;
using ktxt::TString;
// The other text type: that of a format whose texts are not the build's.
#if BASALT_TEXT_WIDE
using O = char;
#else
using O = char16_t;
#endif

// The method shapes of a format whose texts are of the other kind. A method
// set keeps such a format's methods in its build-typed fields; each call
// casts the pointer back to its true type here before calling it.
namespace other {
using ColumnTypesGet = int (*)(int *, O ***);
using TableCreate = int (*)(void *, const O *, int, void **);
using TableOpen = int (*)(void *, const O *, int *, void **);
using TableDestroy = int (*)(void *, const O *);
using ColumnNamesGet = int (*)(void *, int *, O ***);
using ColumnNamesSet = int (*)(void *, int, O **, O **);
using ColumnCreate = int (*)(void *, const O *, int, int, void **);
using ColumnOpen = int (*)(void *, const O *, int *, int *, void **);
using ColumnDestroy = int (*)(void *, const O *);
}  // namespace other

namespace {

// The function name put into the reports made while a method set is built, both by Lookup and by
// kdsc_TableMethodsCreate.
const T *const kFn = KTXT_T("kdsc_TableMethodsCreate");

// ---- Own library --------------------------------------------------------

// The full path of this library, found through one of its own functions.
const TString &OwnLibraryPath() {
  // Worked out once and then kept, so a failed dladdr also stays for the life of the process, as
  // an empty path.
  static const TString path = [] {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&kdsc_TableMethodsOpen), &info) || !info.dli_fname) return TString();
    // Converted without the toolkit heap: a conversion that failed while
    // the heap ran short would be kept for the life of the process.
    return ktxt::twiden(std::string(info.dli_fname));
  }();
  return path;
}

// The module names that stand for this library.
bool IsOwnLibraryName(const T *library) {
  // The comparison is exact, case included. OpenThrough replaces either name by the path of this
  // loaded library before it asks the manager.
  if (!library) return false;
  const TString name(library);
  return name == KTXT_T("BasaltU.dll") || name == KTXT_T("Basalt.dll");
}

// ---- Export lookup ------------------------------------------------------

struct Lookup {
  _kdll_Handle *library;
  const link_map *map;
  const T *prefix;  // NULL once bare names are in use
  Kerr_ErrorReport **err;

  // prefix + method, or NULL. Only an export of the library itself counts:
  // a symbol lookup through a handle also searches its dependencies.
  template <typename F>
  F Find(const T *method, int number) {
    // The first failure sticks: once the shared error slot is filled, each later lookup gives NULL
    // without searching. That lets kdsc_TableMethodsCreate run through its whole list and test the
    // slot at the end.
    if (*err) return nullptr;
    Kerr_ErrorReport *cause = nullptr;
    // The false means that an address does not count when the library has no link map, since its
    // owner could not be checked.
    void *address = kdsc_own::FindOwnExport(library, map, false, method, prefix, &cause);
    if (cause) {
      *err = kerr_CreateErrorReport(kFn, number, 2, cause, KTXT_T("kdll_FindIfPresent failed"));
      return nullptr;
    }
    // NULL here with an empty error slot means only that the export is absent; the caller decides
    // whether that matters.
    return reinterpret_cast<F>(address);
  }
};

// Stands in for a format without TableRowCountGet. It reports success and leaves the count
// untouched, so the caller's variable must hold a sensible value before the call.
int DefaultRowCountGet(void *, int *) { return 0; }

// ---- Text conversions ---------------------------------------------------

// True when the format's texts are of the other kind than the build's.
bool Converts(const Kdsc_TableMethods *m) {
  // A format without InstanceSupportsUnicode counts as one with char texts: it is converted in a
  // wide build and called directly in a narrow one.
  const bool formatWide = m->InstanceSupportsUnicode && m->InstanceSupportsUnicode() != 0;
  return formatWide != (BASALT_TEXT_WIDE != 0);
}

// Length in code units of the longest prefix of s that has at most limit
// units and does not end inside a character.
size_t CutPoint(const char *s, size_t length, size_t limit) {
  // Backs up over UTF-8 continuation bytes. For the bytes 61 C3 A9 and limit 2, s[2] is A9, a
  // continuation, so n drops to 1, where C3 starts a character; the result is 1. Reading s[n]
  // stays in bounds because length is above limit here.
  if (length <= limit) return length;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}
size_t CutPoint(const char16_t *s, size_t length, size_t limit) {
  // Only a cut between the two halves of a surrogate pair moves back, by one unit. For 0061 D83D
  // DE00 and limit 2, s[2] is a low half and s[1] a high one, so the result is 1. An unpaired
  // surrogate is left as it is.
  if (length <= limit) return length;
  size_t n = limit;
  if (n > 0 && s[n] >= 0xDC00 && s[n] <= 0xDFFF && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return n;
}

// The format's form of a build text (a new heap text), or NULL on failure.
O *ToFormat(const T *text) {
  // NULL comes back both for a NULL text and for a failed conversion, so callers test the input
  // first to tell the two apart. The same holds for FromFormat.
  if (!text) return nullptr;
#if BASALT_TEXT_WIDE
  return ktxt_Text_Unicode2Ascii(nullptr, text, 0);
#else
  return ktxt_Text_Ascii2Unicode(nullptr, text, 0);
#endif
}
// The build form of a format text (a new heap text), or NULL on failure.
T *FromFormat(const O *text) {
  if (!text) return nullptr;
#if BASALT_TEXT_WIDE
  return ktxt_Text_Ascii2Unicode(nullptr, text, 0);
#else
  return ktxt_Text_Unicode2Ascii(nullptr, text, 0);
#endif
}

// Counts code units, not characters, up to the terminator; s must not be NULL.
template <typename C>
size_t Length(const C *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A new heap buffer of limit + 1 units holding text cut to at most limit
// units at a character boundary, terminated; NULL without memory.
template <typename C>
C *CutCopy(const C *text, int limit) {
  // A negative limit is treated as 0, which gives a buffer with just the terminator.
  const size_t capacity = static_cast<size_t>(limit < 0 ? 0 : limit);
  auto *out = static_cast<C *>(kmsc_HeapMalloc((capacity + 1) * sizeof(C)));
  if (!out) return nullptr;
  // Clearing the whole buffer supplies the terminator and leaves no stale units behind a short
  // text. A NULL text thus becomes an empty one.
  std::memset(out, 0, (capacity + 1) * sizeof(C));
  if (text) {
    const size_t n = CutPoint(text, Length(text), capacity);
    std::memcpy(out, text, n * sizeof(C));
  }
  return out;
}

// Frees the first count entries and then the array itself. Arrays returned by a format pass
// through here too, so a format must take them and their texts from the kmsc heap. With a count of
// 0 only the array is freed.
template <typename C>
void FreeArray(C **array, int count) {
  if (!array) return;
  for (int i = 0; i < count; ++i) kmsc_HeapFree(array[i]);
  kmsc_HeapFree(array);
}

// Converts a name array that a format returned into build texts, freeing
// the format's array; -1 (and nothing left) when a conversion fails.
int NamesFromFormat(int result, int *count, O **formatNames, T ***names) {
  // The count is read only after a successful call that returned an array; in other cases it is
  // not used as a bound.
  const int n = (result >= 0 && formatNames) ? *count : 0;
  if (result < 0 || !formatNames) {
    FreeArray(formatNames, n);
    *names = nullptr;
    return result;
  }
  // At least one slot is requested even for no names, so that NULL can only mean a failed
  // allocation.
  auto **out = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *) * (n > 0 ? n : 1)));
  bool ok = out != nullptr;
  for (int i = 0; ok && i < n; ++i) {
    out[i] = nullptr;
    if (formatNames[i] && !(out[i] = FromFormat(formatNames[i]))) ok = false;
  }
  if (!ok) {
    if (out)
      for (int i = 0; i < n; ++i) kmsc_HeapFree(out[i]);
    kmsc_HeapFree(out);
    FreeArray(formatNames, n);
    *names = nullptr;
    *count = 0;
    return -1;
  }
  FreeArray(formatNames, n);
  *names = out;
  return result;
}

// A new array of the format forms of count texts (NULL entries stay NULL),
// or NULL when a conversion fails.
O **ArrayToFormat(T **texts, int count) {
  // A NULL texts gives an array of count NULL entries, not a failure.
  auto **out = static_cast<O **>(kmsc_HeapMalloc(sizeof(O *) * (count > 0 ? count : 1)));
  if (!out) return nullptr;
  for (int i = 0; i < count; ++i) {
    out[i] = nullptr;
    if (texts && texts[i] && !(out[i] = ToFormat(texts[i]))) {
      // Only the entries before i are freed: out[i] is NULL at this point and the ones after it
      // have not been set yet.
      FreeArray(out, i);
      return nullptr;
    }
  }
  return out;
}

// The thread-unsafe section around one call, unless the format declares
// itself thread-safe (asked on every call).
class CallGuard {
 public:
  // The section lasts as long as the guard object, so in the call functions below it also covers
  // the text conversions around the method. InstanceIsThreadsafe itself is asked before the
  // section is entered, and a format that does not export it is treated as not thread-safe.
  explicit CallGuard(const Kdsc_TableMethods *m) {
    if (!(m->InstanceIsThreadsafe && m->InstanceIsThreadsafe() != 0)) guard_.emplace();
  }

 private:
  std::optional<KthrMTUnsafeCode> guard_;
};

// Calls call(method, text) with the method at its true type and the
// format form of its one text argument; Other is the method's shape with
// the other text type.
template <typename Other, typename F, typename Call>
int WithText(const Kdsc_TableMethods *m, F method, const T *text, Call call) {
  // The call argument is a generic lambda, built once for each text type. On this path the
  // method's field type is its true type and the text goes through unconverted.
  if (!Converts(m)) return call(method, text);
  O *converted = nullptr;
  // A NULL text is handed on as NULL; only a failed conversion of a real text gives -1, and then
  // the method is not called.
  if (text && !(converted = ToFormat(text))) return -1;
  // The field holds the pointer under the build's signature. Calling it without this cast back
  // would use the wrong function type.
  const int result = call(reinterpret_cast<Other>(method), static_cast<const O *>(converted));
  // The converted text lives only for the call, so a format has to copy a name that it wants to
  // keep.
  kmsc_HeapFree(converted);
  return result;
}

// ---- Instance managers --------------------------------------------------

// A process-wide manager made on first use and destroyed at exit; a use
// after that raises "Dead Reference Detected".
class ManagerSingleton {
 public:
  // Only the pointer is stored, so the title must outlive the singleton; both users below pass
  // literals.
  explicit ManagerSingleton(const T *title) : title_(title) {}
  // The manager for opens with (bare) or without the bare-name fallback:
  // a library refused without it stays open to a later open that allows it.
  kdll::InstanceManager &Get(bool bare) {
    // The lock covers creation, the destroyed test and Destroy, so two first uses on different
    // threads cannot both create managers. It does not cover later work with the returned manager.
    std::lock_guard<std::mutex> lock(mutex_);
    if (destroyed_) throw std::logic_error("Dead Reference Detected");
    if (!managers_[0]) {
      managers_[0] = new kdll::InstanceManager(title_);
      managers_[1] = new kdll::InstanceManager(title_);
      Register();
    }
    return *managers_[bare ? 1 : 0];
  }
  void Destroy() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each pointer is reset after its delete, and destroyed_ then stops Get from building new
    // managers while the process exits.
    for (auto *&m : managers_) delete m, m = nullptr;
    destroyed_ = true;
  }

 private:
  void Register();
  const T *title_;
  std::mutex mutex_;
  kdll::InstanceManager *managers_[2] = {nullptr, nullptr};
  bool destroyed_ = false;
};

// The two managers are never destroyed themselves (their exit hooks may run
// after static destructors of this library's users).
ManagerSingleton &Tables() {
  static auto *singleton = new ManagerSingleton(KTXT_T("DescriptorTables"));
  return *singleton;
}
ManagerSingleton &BinFunctions() {
  static auto *singleton = new ManagerSingleton(KTXT_T("BinFunctions"));
  return *singleton;
}

void ManagerSingleton::Register() {
  // atexit takes a plain function without an argument, so the hook cannot capture this and the
  // singleton is picked by address instead. The call happens inside Get, when the singleton
  // already exists. On the first use of BinFunctions the comparison also creates the Tables
  // object, but not its managers.
  if (this == &Tables()) std::atexit([] { Tables().Destroy(); });
  else std::atexit([] { BinFunctions().Destroy(); });
}

// Fits kdsc_TableMethodsCreate to the manager's callback shape. The key given here becomes the
// name of the set, which later appears in its error texts.
void *CreateTableMethods(const T *key, _kdll_Handle *library, const T *prefix, long flag, Kerr_ErrorReport **err) {
  return kdsc_TableMethodsCreate(key, library, prefix, static_cast<int>(flag), err);
}
void DestroyTableMethods(void *methods) { kdsc_TableMethodsDestroy(static_cast<Kdsc_TableMethods *>(methods)); }

// Opens (library, prefix) through a manager inside an error frame; the
// frame's chain goes to the caller's slot.
void *OpenThrough(ManagerSingleton &singleton, const char *function, long number, const T *library, const T *prefix,
                  int flag, Kdll_InstanceCreateFunction create, Kdll_InstanceDestroyFunction destroy,
                  Kerr_ErrorReport **err) {
  kerr_Init(err);
  KerrException frame("kdsc_methods.cpp", function);
  void *object = nullptr;
  try {
    // A NULL library or prefix is passed on as an empty text, because TString cannot be built from
    // NULL.
    const TString lib = IsOwnLibraryName(library) ? OwnLibraryPath() : TString(library ? library : KTXT_T(""));
    object = singleton.Get(flag != 0).InstanceOpen(lib, TString(prefix ? prefix : KTXT_T("")), flag, create, destroy);
  } catch (...) {
    // Exceptions must not leave the extern "C" functions that call this. That includes the
    // logic_error thrown by Get once the managers are destroyed.
    KerrBoundaryCatch(frame, number);
  }
  Kerr_ErrorReport *chain = frame.Release();
  // A chain means failure, so the result is NULL even if object was set. Without a caller's slot
  // the chain has no other owner and is deleted here.
  if (chain) {
    if (err) *err = chain;
    else kerr_DeleteErrorReportEx(&chain);
    return nullptr;
  }
  return object;
}

}  // namespace

extern "C" {

// Builds a set in a fixed order: the two InstanceXxx queries, TableOpen with its bare-name
// fallback, the column types, the remaining methods, and last the capability levels. The caller
// owns the result and gives it back to kdsc_TableMethodsDestroy.
BASALT_API Kdsc_TableMethods *kdsc_TableMethodsCreate(const T *instanceKey, _kdll_Handle *library, const T *prefix,
                                                      int flag, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *local = nullptr;
  // From here on failures go through slot, whether or not the caller passed err; local is used
  // only without it and must then be disposed of on each failing return.
  Kerr_ErrorReport **slot = err ? kerr_Init(err) : &local;
  auto *m = static_cast<Kdsc_TableMethods *>(kmsc_HeapMalloc(sizeof(Kdsc_TableMethods)));
  if (!m) {
    *slot = kerr_CreateErrorReport(kFn, 7499, 2, nullptr, KTXT_T("No memory"));
    kerr_DeleteErrorReportEx(&local);
    return nullptr;
  }
  // The zeros let kdsc_TableMethodsDestroy run on a half-built set: the count is 0 and the
  // pointers are NULL until they are filled.
  std::memset(m, 0, sizeof(*m));
  m->name = kstr_Duplicate(instanceKey ? instanceKey : KTXT_T(""));
  if (!m->name) {
    *slot = kerr_CreateErrorReport(kFn, 7503, 2, nullptr, KTXT_T("No memory"));
    kdsc_TableMethodsDestroy(m);
    kerr_DeleteErrorReportEx(&local);
    return nullptr;
  }
  Lookup look{library, library ? kdsc_own::MapOf(library->module) : nullptr, prefix, slot};
  // These two must be looked up before the column types: the call further down asks them whether
  // to lock and whether to convert.
  m->InstanceIsThreadsafe = look.Find<Kdsc_InstanceIsThreadsafeFunc>(KTXT_T("InstanceIsThreadsafe"), 7505);
  m->InstanceSupportsUnicode = look.Find<Kdsc_InstanceSupportsUnicodeFunc>(KTXT_T("InstanceSupportsUnicode"), 7506);
  m->TableOpen = look.Find<Kdsc_TableOpenFunc>(KTXT_T("TableOpen"), 7511);
  // TableOpen decides the naming. With the prefix "Foo", a missing "FooTableOpen" and a nonzero
  // flag switch the lookup to plain "TableOpen". The two queries are repeated so that they follow
  // the same naming, and clearing look.prefix makes the later lookups bare as well. A lookup that
  // failed, rather than finding nothing, does not trigger the fallback.
  if (!m->TableOpen && flag && !*slot) {
    look.prefix = nullptr;
    m->InstanceIsThreadsafe = look.Find<Kdsc_InstanceIsThreadsafeFunc>(KTXT_T("InstanceIsThreadsafe"), 7516);
    m->InstanceSupportsUnicode = look.Find<Kdsc_InstanceSupportsUnicodeFunc>(KTXT_T("InstanceSupportsUnicode"), 7516);
    m->TableOpen = look.Find<Kdsc_TableOpenFunc>(KTXT_T("TableOpen"), 7516);
  }
  // An absent TableOpen gives NULL without adding a report; the slot is filled only if a lookup
  // itself failed.
  if (!m->TableOpen) {
    kdsc_TableMethodsDestroy(m);
    if (!err) {
      PrintAndFree(&local);
    }
    return nullptr;
  }
  // Keeps the first error. When a lookup has already failed, the methods after it come back NULL
  // too, and reporting those as missing would hide the cause.
  auto notFound = [&](const T *method, int number) {
    if (!*slot)
      *slot = kerr_CreateErrorReport(kFn, number, 2, nullptr, KTXT_T("Function %s not found in %s"), method, m->name);
  };
  m->InstanceColumnTypesGet = look.Find<Kdsc_InstanceColumnTypesGetFunc>(KTXT_T("InstanceColumnTypesGet"), 7528);
  if (!*slot) {
    // A format that does not list its column types is taken to support just "integer".
    if (!m->InstanceColumnTypesGet) {
      m->columnTypes = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *)));
      if (!m->columnTypes) {
        *slot = kerr_CreateErrorReport(kFn, 7543, 2, nullptr, KTXT_T("No memory"));
      } else if (!(m->columnTypes[0] = kstr_Duplicate(KTXT_T("integer")))) {
        *slot = kerr_CreateErrorReport(kFn, 7547, 2, nullptr, KTXT_T("No memory"));
      } else {
        // Set only once the entry exists, so that an earlier failure leaves a count of 0 and the
        // destroy call frees just the array.
        m->columnTypeCount = 1;
      }
    } else if (kdsc_TableMethodsCallColumnTypesGet(m, &m->columnTypeCount, &m->columnTypes) < 0) {
      // After a failed call the set must not keep what the format wrote there, since
      // kdsc_TableMethodsDestroy would free it.
      m->columnTypeCount = 0;
      m->columnTypes = nullptr;
      *slot = kerr_CreateErrorReport(kFn, 7537, 2, nullptr,
                                     KTXT_T("InstanceColumnTypesGet returning garbage from %s:  DLL ignored"), m->name);
    }
  }
  m->TableCreate = look.Find<Kdsc_TableCreateFunc>(KTXT_T("TableCreate"), 7553);
  m->TableOpen = look.Find<Kdsc_TableOpenFunc>(KTXT_T("TableOpen"), 7555);
  if (!m->TableOpen) notFound(KTXT_T("TableOpen"), 7556);
  m->TableClose = look.Find<Kdsc_TableCloseFunc>(KTXT_T("TableClose"), 7557);
  if (!m->TableClose) notFound(KTXT_T("TableClose"), 7558);
  m->TableDestroy = look.Find<Kdsc_TableDestroyFunc>(KTXT_T("TableDestroy"), 7559);
  m->TableRowCountGet = look.Find<Kdsc_TableRowCountGetFunc>(KTXT_T("TableRowCountGet"), 7560);
  // After this the field is set for every finished set, so the row count call does not fail for
  // want of a method.
  if (!m->TableRowCountGet) m->TableRowCountGet = DefaultRowCountGet;
  m->TableRowCountSet = look.Find<Kdsc_TableRowCountSetFunc>(KTXT_T("TableRowCountSet"), 7563);
  m->TableRowsAdjustToBinFunction =
      look.Find<Kdsc_TableRowsAdjustToBinFunctionFunc>(KTXT_T("TableRowsAdjustToBinFunction"), 7565);
  m->TableColumnNamesGet = look.Find<Kdsc_TableColumnNamesGetFunc>(KTXT_T("TableColumnNamesGet"), 7566);
  if (!m->TableColumnNamesGet) notFound(KTXT_T("TableColumnNamesGet"), 7567);
  m->TableColumnNamesSet = look.Find<Kdsc_TableColumnNamesSetFunc>(KTXT_T("TableColumnNamesSet"), 7569);
  m->ColumnCreate = look.Find<Kdsc_ColumnCreateFunc>(KTXT_T("ColumnCreate"), 7573);
  m->ColumnOpen = look.Find<Kdsc_ColumnOpenFunc>(KTXT_T("ColumnOpen"), 7576);
  if (!m->ColumnOpen) notFound(KTXT_T("ColumnOpen"), 7577);
  m->ColumnClose = look.Find<Kdsc_ColumnCloseFunc>(KTXT_T("ColumnClose"), 7578);
  if (!m->ColumnClose) notFound(KTXT_T("ColumnClose"), 7579);
  m->ColumnDestroy = look.Find<Kdsc_ColumnDestroyFunc>(KTXT_T("ColumnDestroy"), 7580);
  m->ColumnModTimeGet = look.Find<Kdsc_ColumnModTimeGetFunc>(KTXT_T("ColumnModTimeGet"), 7581);
  if (!m->ColumnModTimeGet) notFound(KTXT_T("ColumnModTimeGet"), 7582);
  m->ColumnDataRead = look.Find<Kdsc_ColumnDataReadFunc>(KTXT_T("ColumnDataRead"), 7584);
  if (!m->ColumnDataRead) notFound(KTXT_T("ColumnDataRead"), 7585);
  m->ColumnDataWrite = look.Find<Kdsc_ColumnDataWriteFunc>(KTXT_T("ColumnDataWrite"), 7587);

  // Capability levels: a missing level clears itself and every level above.
  bool level = m->ColumnDataWrite && m->ColumnDestroy;
  // Both methods or neither: a format with ColumnDataWrite but no ColumnDestroy counts as
  // read-only. The level then stays false and clears the column creation, table update and table
  // creation methods below, even where the library exports them.
  if (!level) m->ColumnDataWrite = nullptr, m->ColumnDestroy = nullptr;
  level = level && m->ColumnCreate;
  if (!level) m->ColumnCreate = nullptr;
  level = level && m->TableRowCountSet && m->TableColumnNamesSet && m->TableDestroy;
  if (!level) m->TableRowCountSet = nullptr, m->TableColumnNamesSet = nullptr, m->TableDestroy = nullptr;
  level = level && m->TableCreate;
  if (!level) m->TableCreate = nullptr;

  // One report from anywhere above discards the whole set; callers do not get a partial one.
  if (*slot) {
    kdsc_TableMethodsDestroy(m);
    if (!err) {
      PrintAndFree(&local);
    }
    return nullptr;
  }
  return m;
}

BASALT_API void kdsc_TableMethodsDestroy(Kdsc_TableMethods *m) {
  if (!m) return;
  FreeArray(m->columnTypes, m->columnTypeCount);
  kmsc_HeapFree(m->name);
  kmsc_HeapFree(m);
}

BASALT_API Kdsc_TableMethods *kdsc_TableMethodsOpen(const T *library, const T *prefix, int flag,
                                                    Kerr_ErrorReport **err) {
  // The flag is used twice: OpenThrough picks the manager by it, and CreateTableMethods receives
  // it as permission for bare names.
  return static_cast<Kdsc_TableMethods *>(OpenThrough(Tables(), "kdsc_TableMethodsOpen", 7719, library, prefix, flag,
                                                      CreateTableMethods, DestroyTableMethods, err));
}

BASALT_API void *kdsc_BinFunctionMethodsOpenWith(const T *library, const T *prefix, int flag,
                                                 Kdsc_BinFunctionMethodsCreateFunc create,
                                                 Kdsc_BinFunctionMethodsDestroyFunc destroy, Kerr_ErrorReport **err) {
  return OpenThrough(BinFunctions(), "kdsc_BinFunctionMethodsOpen", 4427, library, prefix, flag, create, destroy, err);
}

// One pointer is enough to test: the levels in kdsc_TableMethodsCreate keep TableCreate only if
// all the lower levels are complete. A NULL set supports nothing.
BASALT_API int kdsc_TableMethodsSupportTableCreation(const Kdsc_TableMethods *m) { return m && m->TableCreate ? 1 : 0; }
BASALT_API int kdsc_TableMethodsSupportTableUpdate(const Kdsc_TableMethods *m) {
  return m && m->TableRowCountSet && m->TableColumnNamesSet && m->TableDestroy ? 1 : 0;
}
BASALT_API int kdsc_TableMethodsSupportColumnCreation(const Kdsc_TableMethods *m) {
  return m && m->ColumnCreate ? 1 : 0;
}
BASALT_API int kdsc_TableMethodsSupportColumnUpdate(const Kdsc_TableMethods *m) {
  return m && m->ColumnDataWrite && m->ColumnDestroy ? 1 : 0;
}
// Looks for an exact, case-sensitive match among the names gathered at creation. Equal pointers
// match without a comparison of the texts, and NULL entries are skipped.
BASALT_API int kdsc_TableMethodsSupportColumnType(const Kdsc_TableMethods *m, const T *typeName) {
  if (!m || !typeName) return 0;
  for (int i = 0; i < m->columnTypeCount; ++i) {
    const T *t = m->columnTypes[i];
    if (t == typeName || (t && TString(t) == typeName)) return 1;
  }
  return 0;
}

// ---- Calls --------------------------------------------------------------

BASALT_API int kdsc_TableMethodsCallColumnTypesGet(const Kdsc_TableMethods *m, int *count, T ***names) {
  if (!m || !m->InstanceColumnTypesGet || !count || !names) return -1;
  CallGuard guard(m);
  *count = 0;
  *names = nullptr;
  // Without conversion the caller receives the format's own array, otherwise a new one from
  // NamesFromFormat. Either way the caller has to free it.
  if (!Converts(m)) return m->InstanceColumnTypesGet(count, names);
  O **raw = nullptr;
  const int result = reinterpret_cast<other::ColumnTypesGet>(m->InstanceColumnTypesGet)(count, &raw);
  return NamesFromFormat(result, count, raw, names);
}

BASALT_API int kdsc_TableMethodsCallTableCreate(const Kdsc_TableMethods *m, void *formatArgs, const T *tableName,
                                                int rowCount, void **handle) {
  if (!m || !m->TableCreate) return -1;
  CallGuard guard(m);
  // Only the table name depends on the text kind; the other arguments are captured and reach both
  // instantiations unchanged.
  return WithText<other::TableCreate>(m, m->TableCreate, tableName,
                                      [&](auto f, auto t) { return f(formatArgs, t, rowCount, handle); });
}

BASALT_API int kdsc_TableMethodsCallTableOpen(const Kdsc_TableMethods *m, void *formatArgs, const T *tableName,
                                              int *rowCount, void **handle) {
  if (!m || !m->TableOpen) return -1;
  CallGuard guard(m);
  return WithText<other::TableOpen>(m, m->TableOpen, tableName,
                                    [&](auto f, auto t) { return f(formatArgs, t, rowCount, handle); });
}

// The calls without texts need no conversion and just run the method inside the guard. Here, as in
// the other calls, -1 may come from the format or mean that the set or the method is missing.
BASALT_API int kdsc_TableMethodsCallTableClose(const Kdsc_TableMethods *m, void *handle) {
  if (!m || !m->TableClose) return -1;
  CallGuard guard(m);
  return m->TableClose(handle);
}

BASALT_API int kdsc_TableMethodsCallTableDestroy(const Kdsc_TableMethods *m, void *formatArgs, const T *tableName) {
  if (!m || !m->TableDestroy) return -1;
  CallGuard guard(m);
  return WithText<other::TableDestroy>(m, m->TableDestroy, tableName, [&](auto f, auto t) { return f(formatArgs, t); });
}

BASALT_API int kdsc_TableMethodsCallTableRowCountGet(const Kdsc_TableMethods *m, void *handle, int *count) {
  if (!m || !m->TableRowCountGet) return -1;
  CallGuard guard(m);
  return m->TableRowCountGet(handle, count);
}

BASALT_API int kdsc_TableMethodsCallTableRowCountSet(const Kdsc_TableMethods *m, void *handle, int count) {
  if (!m || !m->TableRowCountSet) return -1;
  CallGuard guard(m);
  return m->TableRowCountSet(handle, count);
}

BASALT_API int kdsc_TableMethodsCallTableRowsAdjust(const Kdsc_TableMethods *m, void *handle, void *binFunction,
                                                    int valuePixelType) {
  if (!m || !m->TableRowsAdjustToBinFunction) return -1;
  CallGuard guard(m);
  return m->TableRowsAdjustToBinFunction(handle, binFunction, valuePixelType);
}

BASALT_API int kdsc_TableMethodsCallColumnNamesGet(const Kdsc_TableMethods *m, void *handle, int *count, T ***names) {
  if (!m || !m->TableColumnNamesGet || !count || !names) return -1;
  CallGuard guard(m);
  *count = 0;
  *names = nullptr;
  // As with the column types, the resulting array belongs to the caller in both cases.
  if (!Converts(m)) return m->TableColumnNamesGet(handle, count, names);
  O **raw = nullptr;
  const int result = reinterpret_cast<other::ColumnNamesGet>(m->TableColumnNamesGet)(handle, count, &raw);
  return NamesFromFormat(result, count, raw, names);
}

BASALT_API int kdsc_TableMethodsCallColumnNamesSet(const Kdsc_TableMethods *m, void *handle, int count, T **oldNames,
                                                   T **newNames) {
  if (!m || !m->TableColumnNamesSet) return -1;
  CallGuard guard(m);
  if (!Converts(m)) return m->TableColumnNamesSet(handle, count, oldNames, newNames);
  O **oldF = ArrayToFormat(oldNames, count);
  // The new names are converted only if the old ones were, so a failure leaves at most oldF to
  // free.
  O **newF = oldF ? ArrayToFormat(newNames, count) : nullptr;
  if (!oldF || !newF) {
    FreeArray(oldF, count);
    return -1;
  }
  const int result = reinterpret_cast<other::ColumnNamesSet>(m->TableColumnNamesSet)(handle, count, oldF, newF);
  FreeArray(oldF, count);
  FreeArray(newF, count);
  return result;
}

BASALT_API int kdsc_TableMethodsCallColumnCreate(const Kdsc_TableMethods *m, void *table, const T *name, int typeIndex,
                                                 int maxNumChars, void **handle) {
  if (!m || !m->ColumnCreate) return -1;
  CallGuard guard(m);
  return WithText<other::ColumnCreate>(m, m->ColumnCreate, name,
                                       [&](auto f, auto t) { return f(table, t, typeIndex, maxNumChars, handle); });
}

BASALT_API int kdsc_TableMethodsCallColumnOpen(const Kdsc_TableMethods *m, void *table, const T *name, int *typeIndex,
                                               int *maxNumChars, void **handle) {
  if (!m || !m->ColumnOpen) return -1;
  CallGuard guard(m);
  return WithText<other::ColumnOpen>(m, m->ColumnOpen, name,
                                     [&](auto f, auto t) { return f(table, t, typeIndex, maxNumChars, handle); });
}

BASALT_API int kdsc_TableMethodsCallColumnClose(const Kdsc_TableMethods *m, void *handle) {
  if (!m || !m->ColumnClose) return -1;
  CallGuard guard(m);
  return m->ColumnClose(handle);
}

BASALT_API int kdsc_TableMethodsCallColumnDestroy(const Kdsc_TableMethods *m, void *table, const T *name) {
  if (!m || !m->ColumnDestroy) return -1;
  CallGuard guard(m);
  return WithText<other::ColumnDestroy>(m, m->ColumnDestroy, name, [&](auto f, auto t) { return f(table, t); });
}

BASALT_API int kdsc_TableMethodsCallColumnModTimeGet(const Kdsc_TableMethods *m, void *handle, int64_t *time) {
  if (!m || !m->ColumnModTimeGet) return -1;
  CallGuard guard(m);
  return m->ColumnModTimeGet(handle, time);
}

BASALT_API int kdsc_TableMethodsCallColumnDataRead(const Kdsc_TableMethods *m, void *handle, int isText,
                                                   int maxNumChars, int firstRow, int count, void *values) {
  if (!m || !m->ColumnDataRead || count < 0) return -1;
  CallGuard guard(m);
  // Numbers, and texts of the build's own kind, go straight into the caller's buffer; maxNumChars
  // plays no part then.
  if (!isText || !Converts(m)) return m->ColumnDataRead(handle, firstRow, count, values);
  auto **raw = static_cast<O **>(kmsc_HeapMalloc(sizeof(O *) * (count > 0 ? count : 1)));
  if (!raw) return -1;
  // Entries that the format leaves unset must read as NULL, both for the loop below and for
  // FreeArray, which walks all count entries even after a failed read.
  std::memset(raw, 0, sizeof(O *) * (count > 0 ? count : 1));
  const int result = m->ColumnDataRead(handle, firstRow, count, raw);
  T **out = static_cast<T **>(values);
  bool ok = true;
  if (result >= 0) {
    for (int i = 0; i < count; ++i) {
      T *converted = nullptr;
      if (raw[i] && !(converted = FromFormat(raw[i]))) {
        ok = false;
      } else {
        // Each row gets its own buffer of maxNumChars + 1 units, however short the text: with a
        // limit of 5, "ab" still takes 6 units. A NULL from the format becomes an empty text. The
        // buffers pass to the caller.
        out[i] = CutCopy<T>(converted, maxNumChars);
        if (!out[i]) ok = false;
      }
      kmsc_HeapFree(converted);
      if (!ok) {
        // A failed row undoes the rows before it, so the caller has no converted texts to free
        // when -1 is returned.
        for (int j = 0; j < i; ++j) kmsc_HeapFree(out[j]), out[j] = nullptr;
        break;
      }
    }
  }
  FreeArray(raw, count);
  return ok ? result : -1;
}

BASALT_API int kdsc_TableMethodsCallColumnDataWrite(const Kdsc_TableMethods *m, void *handle, int isText,
                                                    int maxNumChars, int firstRow, int count, void *values) {
  if (!m || !m->ColumnDataWrite || count < 0) return -1;
  CallGuard guard(m);
  // As in the read, nothing is converted or cut on this path.
  if (!isText || !Converts(m)) return m->ColumnDataWrite(handle, firstRow, count, values);
  auto **rows = static_cast<O **>(kmsc_HeapMalloc(sizeof(O *) * (count > 0 ? count : 1)));
  if (!rows) return -1;
  T **in = static_cast<T **>(values);
  for (int i = 0; i < count; ++i) {
    rows[i] = nullptr;
    // A NULL row stays NULL for the format, unlike in the read, where it turns into an empty text.
    if (!in[i]) continue;
    O *converted = ToFormat(in[i]);
    // The cut comes after the conversion because the limit counts the format's units. A
    // two-character text that converts to the three bytes 61 C3 A9 does not fit a limit of 2 and
    // is cut to the single byte 61.
    rows[i] = converted ? CutCopy<O>(converted, maxNumChars) : nullptr;
    kmsc_HeapFree(converted);
    if (!rows[i]) {
      // Frees the rows finished so far; nothing has been written to the format yet.
      FreeArray(rows, i);
      return -1;
    }
  }
  const int result = m->ColumnDataWrite(handle, firstRow, count, rows);
  // The row texts are released right after the write, so the format must have copied what it
  // stores.
  FreeArray(rows, count);
  return result;
}

}  // extern "C"
