// Binding records of the projection engine and the spatial database
// client, and the argument converters of the generated wrappers.
#include "kawp_binding.h"
#include "ktxt_string.h"

#include "KerrException.h"
#include "kerr.h"
#include "kstr.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kawp_internal {

using ktxt::TString;

// One client library loaded at run time: PeBinding and SdeBinding each hold one for the life of
// the process. Resolve asks LoadFunc for an address, LoadFunc asks LoadLibrary for the handle, and
// LoadLibrary opens the library on first need. The mutex covers only reads and writes of the
// guarded fields, not the opening itself, so threads may open at the same time and settle
// afterwards whose handle stays.
struct Binding {
  bool client;  // the spatial database client, else the engine
  Kthr_Mutex libraryCell = nullptr;
  _kdll_Handle *handle = nullptr;  // guarded by libraryCell
  int32_t openFailed = 0;          // guarded by libraryCell
  bool pathPrefixed = false;       // guarded by libraryCell
  // One for all entries; exchanged atomically so concurrent first failures
  // print once.
  std::atomic<int32_t> lookupFailed{0};
  std::atomic<int32_t> missingReported{0};
};

Binding &PeBinding() {
  static Binding b{false};
  return b;
}
Binding &SdeBinding() {
  static Binding b{true};
  return b;
}

namespace {

#if BASALT_TEXT_WIDE
// The variable names differ with the text type: a wide build reads TLX_PE_LIB and ignores PE_LIB,
// and the library folder is built from different variables too.
constexpr const Ktxt_TChar *kPeVariable = u"TLX_PE_LIB";
constexpr const Ktxt_TChar *kLibraryFolder = u"$TLX_HOME/archome/$TLX_ARCHM/bin";
#else
constexpr const Ktxt_TChar *kPeVariable = "PE_LIB";
constexpr const Ktxt_TChar *kLibraryFolder = "$VISTERA_HOME/archome/$ARCHM/bin";
#endif

// The files of the library folder named base + ".so" or "lib" + base +
// ".so" (without regard to case), sorted, as full names.
std::vector<std::string> FindLibraries(const std::string &base) {
  // An unset or unreadable folder gives an empty list, the same as a folder without a match. For
  // base "pe" both "libpe.so" and "PE.SO" match, but "libpe.so.1" does not, since the whole name
  // is compared.
  std::vector<std::string> found;
  Ktxt_TChar *folder = kstr_PathExpand(kLibraryFolder, nullptr, 0);
  if (!folder) return found;
  const std::string dir = ktxt::narrow(TString(folder));
  kmsc_HeapFree(folder);
  DIR *d = ::opendir(dir.c_str());
  if (!d) return found;
  const std::string a = base + ".so", b = "lib" + base + ".so";
  while (dirent *e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, a.c_str()) == 0 || ::strcasecmp(e->d_name, b.c_str()) == 0)
      found.push_back(dir + "/" + e->d_name);
  }
  ::closedir(d);
  // readdir returns names in no fixed order; sorting makes the callers' choice of the first match
  // repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

Ktxt_TChar *Heap(const std::string &utf8) { return kstr_Duplicate(ktxt::twiden(utf8).c_str()); }

// A missing library's report is printed once per binding.
void ReportMissing(Binding &b, const Ktxt_TChar *function, int32_t number) {
  if (b.missingReported.exchange(1)) return;
  PrintAndFree(kerr_CreateErrorReport(function, number, 2, nullptr, KTXT_T("DLL does not exist")));
}

Ktxt_TChar *PeLibraryName(Binding &b) {
  // A set variable wins over the folder search and is not checked here; a wrong value shows up
  // only when LoadLibrary opens it. Either way LoadLibrary frees the returned text with
  // kmsc_HeapFree.
  if (Ktxt_TChar *named = kstr_GetEnv(kPeVariable)) return named;
  const auto found = FindLibraries("pe");
  if (found.empty()) {
    ReportMissing(b, KTXT_T("getPELibraryName"), 208);
    return nullptr;
  }
  return Heap(found.front());
}

Ktxt_TChar *SdeLibraryName(Binding &b) {
  const auto found = FindLibraries("sde");
  if (found.empty()) {
    ReportMissing(b, KTXT_T("getSDELibraryName"), 161);
    return nullptr;
  }
  // Takes the first path in sorted order that passes the filter. When every match is filtered out
  // the result is NULL without the report made for an empty list.
  for (const auto &f : found) {
    TString t = ktxt::twiden(f);
    if (!kstr_SubStringic(t.c_str(), KTXT_T("sdeutil"))) return Heap(f);
  }
  return nullptr;
}

// Puts SDE_HOME in front of PATH, once per process and only when it is set,
// so that the client finds its own companion libraries.
void PrefixPath(Binding &b) {
  kthr_MutexLock(&b.libraryCell);
  const bool done = b.pathPrefixed;
  // Claimed under the lock before the work, so only one thread edits PATH. It is claimed even when
  // SDE_HOME is unset, so setting that variable later has no effect. With SDE_HOME=/opt/sde and
  // PATH=/usr/bin the result is /opt/sde:/usr/bin.
  b.pathPrefixed = true;
  kthr_MutexUnlock(&b.libraryCell);
  if (done) return;
  Ktxt_TChar *home = kstr_GetEnv(KTXT_T("SDE_HOME"));
  if (!home) return;
  Ktxt_TChar *path = kstr_GetEnv(KTXT_T("PATH"));
  Ktxt_TChar *joined = path ? kstr_Sprintf(nullptr, KTXT_T("%s:%s"), nullptr, home, path) : kstr_Duplicate(home);
  if (joined) kstr_PutEnv(KTXT_T("PATH"), joined);
  kmsc_HeapFree(joined);
  kmsc_HeapFree(path);
  kmsc_HeapFree(home);
}

// Returns the stored handle, or opens the library and stores it. A failed open is not remembered
// as final: the handle stays NULL and the next call searches and opens again, while openFailed
// only silences further reports.
_kdll_Handle *LoadLibrary(Binding &b) {
  kthr_MutexLock(&b.libraryCell);
  _kdll_Handle *stored = b.handle;
  const int32_t failedBefore = b.openFailed;
  kthr_MutexUnlock(&b.libraryCell);
  if (stored) return stored;

  if (b.client) PrefixPath(b);
  Ktxt_TChar *path = b.client ? nullptr : PeLibraryName(b);
  InitComEnvironment();
  if (b.client) path = SdeLibraryName(b);

  Kerr_ErrorReport *err = nullptr;
  _kdll_Handle *mine = kdll_Open(path, &err);
  bool printed = false;
  if (err && !failedBefore) {
    Kerr_ErrorReport *r =
        b.client ? kerr_CreateErrorReport(KTXT_T("loadLibrary"), 252, 0, err,
                                          KTXT_T("kdll_Open failed. Explicitly loading libsde## from kwap_sde in "
                                                 "rastrellib, SDE_LIB is invalid."))
                 : kerr_CreateErrorReport(KTXT_T("loadLibrary"), 260, 0, err,
                                          KTXT_T("kdll_Open failed while loading %s"), path ? path : KTXT_T("(null)"));
    if (r) {
      // The new report has taken err over as its cause, so it must not be deleted again below. If
      // no report could be created, err is still owned here and is freed.
      err = nullptr;
      PrintAndFree(r);
      printed = true;
    }
  }
  kerr_DeleteErrorReportEx(&err);

  _kdll_Handle *extra = nullptr;
  kthr_MutexLock(&b.libraryCell);
  // Another thread may have stored its handle during the open. The first one stored wins, because
  // addresses may already have been resolved from it; the surplus handle is closed after the lock
  // is released.
  if (!b.handle) b.handle = mine;
  else extra = mine;
  if (printed) b.openFailed = 1;
  stored = b.handle;
  kthr_MutexUnlock(&b.libraryCell);
  if (extra) kdll_Close(extra);
  kmsc_HeapFree(path);
  return stored;
}

void *LoadFunc(Binding &b, const Ktxt_TChar *name) {
  _kdll_Handle *h = LoadLibrary(b);
  Kerr_ErrorReport *err = nullptr;
  void *address = kdll_Find(h, name, &err);
  if (err) {
    if (!b.lookupFailed.exchange(1)) {
      Kerr_ErrorReport *r =
          kerr_CreateErrorReport(KTXT_T("loadFunc"), b.client ? 295 : 302, 0, err, KTXT_T("kdll_Find failed"));
      if (r) {
        err = nullptr;
        PrintAndFree(r);
      }
    }
    kerr_DeleteErrorReportEx(&err);
  }
  return address;
}

}  // namespace

void InitComEnvironment() {
  thread_local int outcome = 0;
  if (outcome == 0) outcome = -1;
}

// Returns the cached address, or looks up name and then olderName. The entry's lock is not held
// during the lookup, so it is never nested with the library lock. A NULL result is not cached in
// effect: the next call tries again.
void *Resolve(Binding &binding, Entry &entry, const Ktxt_TChar *name, const Ktxt_TChar *olderName) {
  kthr_MutexLock(&entry.cell);
  void *address = entry.address;
  kthr_MutexUnlock(&entry.cell);
  if (address) return address;
  address = LoadFunc(binding, name);
  if (!address && olderName) address = LoadFunc(binding, olderName);
  kthr_MutexLock(&entry.cell);
  if (!entry.address) entry.address = address;
  address = entry.address;
  kthr_MutexUnlock(&entry.cell);
  return address;
}

#if BASALT_TEXT_WIDE

Text8::Text8(const Ktxt_TChar *text, bool secret) : m_owned(true), m_secret(secret) {
  if (text) m_text = ktxt_Text_Unicode2Ascii(nullptr, text, 0);
}
Text8::~Text8() {
  // explicit_bzero is used because a plain memset just before a free may be optimised away.
  if (m_text && m_secret) ::explicit_bzero(m_text, std::strlen(m_text));
  kmsc_HeapFree(m_text);
}

OutText::OutText(Ktxt_TChar *caller, size_t size) : m_caller(caller), m_size(size) {
  if (caller) m_buffer = static_cast<char *>(kmsc_HeapMalloc(size));
}
OutText::~OutText() { kmsc_HeapFree(m_buffer); }
// Needs a non-null caller buffer, a successful allocation and a size of at least 1. The size
// counts bytes in m_buffer but characters in the caller's buffer: with 8, byte 7 is forced to 0
// and at most 7 characters plus the terminator are copied.
void OutText::Deliver() {
  m_buffer[m_size - 1] = 0;
  // Cut at a whole character so the conversion never fails on a split one.
  TString wide = ktxt::twiden(std::string(m_buffer));
  if (wide.size() > m_size - 1) wide.resize(m_size - 1);
  std::memcpy(m_caller, wide.c_str(), (wide.size() + 1) * sizeof(Ktxt_TChar));
}
void OutText::Empty() {
  if (m_caller) m_caller[0] = 0;
}

TextArray::TextArray(const Ktxt_TChar *const *array, Kawp_Word count) : m_owned(true) {
  // Only the low 16 bits count, read as signed: 0x10003 gives 3, while 0xffff gives -1 and so no
  // array.
  const int n = static_cast<int16_t>(count & 0xffff);
  if (n <= 0) return;
  m_array = static_cast<char **>(kmsc_HeapMalloc(sizeof(char *) * n));
  if (!m_array) return;
  m_count = n;
  if (!array) return;
  for (int i = 0; i < n; ++i) {
    // A slot not written here, or after the break, is still passed to kmsc_HeapFree by the
    // destructor, so it must come out of the allocation as null.
    if (!array[i]) continue;
    m_array[i] = ktxt_Text_Unicode2Ascii(nullptr, array[i], 0);
    if (!m_array[i]) break;
  }
}
TextArray::~TextArray() {
  for (int i = 0; i < m_count; ++i) kmsc_HeapFree(m_array[i]);
  kmsc_HeapFree(m_array);
}

// Converts the client's list into a new toolkit-heap array in reverse order: of 3 entries, the
// last becomes wide[0]. The client's list is released with free in any case, even when caller is
// NULL, the count is 0 or the allocation fails; *caller is then left untouched.
void ListToCaller(char **clientList, const int32_t *count, Ktxt_TChar ***caller) {
  if (!clientList) return;
  const int32_t n = count ? *count : 0;
  if (caller && n > 0) {
    auto **wide = static_cast<Ktxt_TChar **>(kmsc_HeapMalloc(sizeof(Ktxt_TChar *) * n));
    if (wide) {
      for (int32_t i = 0; i < n; ++i) wide[i] = ktxt_Text_Ascii2Unicode(nullptr, clientList[n - 1 - i], 0);
      *caller = wide;
    }
  }
  for (int32_t i = 0; i < n; ++i) std::free(clientList[i]);
  std::free(clientList);
}

Ktxt_TChar *VersionText(const char *text) { return text ? ktxt_Text_Ascii2Unicode(nullptr, text, 0) : nullptr; }

#else

// The 8-bit build borrows the caller's text instead of copying it, so the secret flag is ignored
// and nothing is wiped or freed.
Text8::Text8(const Ktxt_TChar *text, bool) : m_text(const_cast<char *>(text)) {}
Text8::~Text8() = default;

// The client writes straight into the caller's buffer, which leaves Deliver nothing to do.
OutText::OutText(Ktxt_TChar *caller, size_t size) : m_caller(caller), m_size(size), m_buffer(caller) {}
OutText::~OutText() = default;
void OutText::Deliver() {}
void OutText::Empty() {
  if (m_caller) m_caller[0] = 0;
}

TextArray::TextArray(const Ktxt_TChar *const *array, Kawp_Word) : m_array(const_cast<char **>(array)) {}
TextArray::~TextArray() = default;

// Neither converts nor frees: in this build the client's list is left exactly as it is.
void ListToCaller(char **, const int32_t *, Ktxt_TChar ***) {}

// Returns the client's own text, not a copy as in the wide build.
Ktxt_TChar *VersionText(const char *text) { return const_cast<char *>(text); }

#endif

}  // namespace kawp_internal
