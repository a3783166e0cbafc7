// Opening, binding and closing libraries through the dynamic loader.
//
// A module name "X.dll" is tried as "X.so", then "libX.so" in the same
// folder; any other name is handed to the loader as it is. The outside
// raster library is reached only when the host has loaded it: it is looked
// up with RTLD_NOLOAD and the reference that lookup adds is dropped at once,
// so this module never changes its load count.
#include "KdllHandle.h"
#include "LegacyHelperTemplate.h"
#include "kdll.h"
#include "kdll_paths.h"
#include "kloc.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

using T = Ktxt_TChar;
using cfg_internal::TString;

namespace {

#if BASALT_TEXT_WIDE
const char *const kRasterModule = "rastrelu.dll";
#else
const char *const kRasterModule = "Rastrel.dll";
#endif

constexpr size_t kPathBufferSize = 256;
constexpr size_t kEntryBufferSize = 128;

// The shared-object names that stand for a module name, in the order tried.
std::vector<std::string> Candidates(const std::string &name) {
  const size_t n = name.size();
  if (n > 4 && (name.compare(n - 4, 4, ".dll") == 0 || name.compare(n - 4, 4, ".DLL") == 0 ||
                name.compare(n - 4, 4, ".Dll") == 0)) {
    const std::string stem = name.substr(0, n - 4);
    const size_t slash = stem.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
    return {stem + ".so", folder + "lib" + base + ".so"};
  }
  return {name};
}

void *LoadedRasterModule() {
  for (const auto &c : Candidates(kRasterModule)) {
    if (void *m = ::dlopen(c.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      ::dlclose(m);  // drop the reference RTLD_NOLOAD added; the host keeps its own
      return m;
    }
  }
  return nullptr;
}

bool Exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void *LoadModule(const std::string &path) {
  const std::vector<std::string> candidates = Candidates(path);
  bool anyExists = false;
  for (const auto &c : candidates) {
    if (void *m = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
    if (c.find('/') != std::string::npos && Exists(c)) anyExists = true;
  }
  const bool pathed = path.find('/') != std::string::npos;
  errno = (pathed && !anyExists) ? ENOENT : ENOEXEC;
  return nullptr;
}

}  // namespace

extern "C" {

BASALT_API _kdll_Handle *kdll_Open(const T *name, Kerr_ErrorReport **err) {
  kerr_Init(err);
  KtxtTextT<T> owned(name ? kstr_PathExpand(name, nullptr, 0) : nullptr);
  const T *expanded = owned.GetData();
  if (expanded && ktxt_Text_strlen(expanded) >= kPathBufferSize) {
    // A cut path would name another file: refuse it rather than load that one.
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kdll_Open"), 101, 2, nullptr, KTXT_T("Could not load DLL %s: %s"), expanded,
                                    KTXT_T("File name too long"));
    return nullptr;
  }
  auto *handle = static_cast<_kdll_Handle *>(kmsc_HeapMalloc(sizeof(_kdll_Handle)));
  if (!handle) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kdll_Open"), 102, 2, nullptr, KTXT_T("Could not load DLL %s: %s"),
                                    expanded ? expanded : KTXT_T("<NULL>"), KTXT_T("Not enough memory"));
    return nullptr;
  }
  void *module = nullptr;
  if (expanded && expanded[0]) {
    module = LoadModule(cfg_internal::ToOs(expanded));
  } else {
    module = LoadedRasterModule();
    if (!module) errno = ENOENT;
  }
  if (module) {
    handle->module = module;
    return handle;
  }
  if (err)
    *err = kerr_CreateErrorReport(KTXT_T("kdll_Open"), 103, 2, nullptr, KTXT_T("Could not load DLL %s: %s"),
                                  expanded ? expanded : KTXT_T("<NULL>"), kstr_ErrnoString());
  kmsc_HeapFree(handle);
  return nullptr;
}

BASALT_API void *kdll_FindIfPresent(_kdll_Handle *handle, const T *name, const T *prefix, Kerr_ErrorReport **err) {
  kerr_Init(err);
  auto fail = [&](int32_t number, const T *message) -> void * {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("kdll_FindIfPresent"), number, 2, nullptr, KTXT_T("%s"), message);
    return nullptr;
  };
  if (!handle || !name) return fail(111, KTXT_T("Args"));
  // A record without a library must not fall back to the global symbol
  // scope, where some other library's entry of that name would answer.
  if (!handle->module) return fail(112, KTXT_T("No library is open through this handle"));
  // The usual entry name is plain ASCII: it is narrowed into a buffer here,
  // without the text conversion's copies.
  char plain[kEntryBufferSize];
  size_t length = 0;
  bool ascii = true;
  for (const T *part : {prefix, name})
    for (const T *p = part; p && *p; ++p) {
      if (length == kEntryBufferSize - 1) return fail(113, KTXT_T("Temp buffer size exceeded"));
      const auto c = static_cast<std::make_unsigned_t<T>>(*p);
      ascii = ascii && c < 0x80;
      plain[length++] = static_cast<char>(c);
    }
  if (ascii) {
    plain[length] = '\0';
    return ::dlsym(handle->module, plain);
  }
  TString joined = prefix ? TString(prefix) : TString();
  joined += name;
#if BASALT_TEXT_WIDE
  char *entry = ktxt_Text_Unicode2Ascii(nullptr, joined.c_str(), 0);
#else
  char *entry = kstr_DuplicateA(joined.c_str());
#endif
  if (!entry) return fail(114, KTXT_T("ktxt_Text_Unicode2Ascii failed!!"));
  void *address = ::dlsym(handle->module, entry);
  kmsc_HeapFree(entry);
  return address;
}

BASALT_API void *kdll_Find(_kdll_Handle *handle, const T *name, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!handle) return nullptr;
  Kerr_ErrorReport *inner = nullptr;
  void *address = kdll_FindIfPresent(handle, name, nullptr, &inner);
  if (inner) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("kdll_Find"), 121, 2, inner, KTXT_T("kdll_FindIfPresent failed"));
    else kerr_DeleteErrorReportEx(&inner);
  } else if (!address && err) {
    *err = kerr_CreateErrorReport(KTXT_T("kdll_Find"), 122, 2, nullptr, KTXT_T("Cannot locate symbol %s"), name);
  }
  return address;
}

BASALT_API int kdll_Close(_kdll_Handle *handle) {
  if (!handle) return 0;
  int result = 0;
  if (handle->module && handle->module != LoadedRasterModule()) result = ::dlclose(handle->module);
  kmsc_HeapFree(handle);
  return result;
}

BASALT_API void *kdll_ReleaseWindowHandle(_kdll_Handle *handle) {
  if (!handle) return nullptr;
  void *module = handle->module;
  handle->module = nullptr;
  return module;
}

}  // extern "C"

BASALT_NS_BEGIN

KdllHandle::~KdllHandle() { reset(); }

void KdllHandle::reset(_kdll_Handle *handle) {
  if (m_handle) kdll_Close(m_handle);
  m_handle = handle;
}

_kdll_Handle *KdllHandle::release() {
  _kdll_Handle *h = m_handle;
  m_handle = nullptr;
  return h;
}

void KdllHandle::Open(const T *name) {
  reset();
  KerrException frame("kdll_library.cpp", "KdllHandle::Open");
  _kdll_Handle *h = kdll_Open(name, frame);
  if (!h) frame.Check(__LINE__);
  m_handle = h;
}

BASALT_NS_END

BASALT_API void kdll_OpenResourceLibrary(const T *baseName, const T *folder, KdllHandle &holder,
                                         Kerr_ErrorReport **err) {
  kerr_Init(err);
  KerrException frame("kdll_library.cpp", "kdll_OpenResourceLibrary");
  auto *record = static_cast<_kdll_Handle *>(kmsc_HeapMalloc(sizeof(_kdll_Handle)));
  try {
    if (!record) frame.Throw(__LINE__, "Could not load DLL");
    const TString base = baseName ? TString(baseName) : TString();
    const TString locale = OstraLocalization::KLocale::Instance().Name();
    if (folder) {
      Ktxt_TChar *expanded = kstr_PathExpand(folder, nullptr, 0);
      TString dir = expanded ? TString(expanded) : TString();
      kmsc_HeapFree(expanded);
      if (!dir.empty() && dir.back() != '/') dir += Ktxt_TChar('/');
      const TString path = dir + locale + KTXT_T("/res") + base + KTXT_T(".dll");
      record->module = LoadModule(cfg_internal::ToOs(path.c_str()));
    }
    if (!record->module) {
      const TString path = KTXT_T("Res") + base + KTXT_T(".dll");
      record->module = LoadModule(cfg_internal::ToOs(path.c_str()));
      if (!record->module) frame.Throw(__LINE__, "Could not load DLL");
    }
    holder.reset(record);
    record = nullptr;
  }
  KERR_BOUNDARY_CATCH(frame)
  if (record) kdll_Close(record);
  Kerr_ErrorReport *chain = frame.Release();
  if (err) *err = chain;
  else kerr_DeleteErrorReportEx(&chain);
}
