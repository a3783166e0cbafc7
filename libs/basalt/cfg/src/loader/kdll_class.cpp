// DLL classes: the class variable, the class's library list, one instance's
// library, and the process-wide table of instances opened by class.
//
// The open-instance table is a khsh table keyed "class|library|name" whose
// records hold {library, reference count, object, destroy function}. Table
// operations run inside the process-wide thread-unsafe section; loading a
// library and running a create or destroy function run outside it. One
// thread at a time opens a key: it marks the key as being opened, and other
// threads opening that key wait until it is stored (and then add a
// reference) or the open failed (and then try themselves), so the create
// function runs once per key.
#include "LegacyHelperTemplate.h"
#include "kdll.h"
#include "kdll_paths.h"
#include "kfio.h"
#include "khsh.h"
#include "kthr.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using T = Ktxt_TChar;
using cfg_internal::TString;
using HeapText = KtxtTextT<T>;  // a toolkit-heap text, freed when it ends
using SearchListKeeper = LegacyHelperTemplate<_kfio_SearchList>;

namespace {

#if BASALT_TEXT_WIDE
const T *const kVariablePrefix = u"TLX";
const T *const kDefaultClassFolder = u"$TLX_HOME/usr/lib/$TLX_ARCHM/%s";
#else
const T *const kVariablePrefix = "OSTRA";
const T *const kDefaultClassFolder = "$VISTERA_HOME/usr/lib/$ARCHM/%s";
#endif

constexpr size_t kNameBufferSize = 256;
constexpr int kLinkLineSize = 256;

struct Kdll_InstanceRecord {
  _kdll_Handle *library;
  int32_t count;
  void *object;
  Kdll_InstanceDestroyFunction destroy;
};

int32_t g_instanceTable = 0;  // guarded by the thread-unsafe section

// Keys being opened, with the thread opening each.
struct OpeningKeys {
  std::mutex mutex;
  std::condition_variable done;
  std::map<TString, std::thread::id> keys;
};

OpeningKeys &Opening() {
  static OpeningKeys *opening = new OpeningKeys;  // outlives every thread that opens
  return *opening;
}

// Holds the key as being opened by this thread until it ends.
class OpeningClaim {
 public:
  explicit OpeningClaim(const TString &key) : m_key(key) {}
  ~OpeningClaim() {
    if (!m_held) return;
    OpeningKeys &o = Opening();
    {
      std::lock_guard<std::mutex> lock(o.mutex);
      o.keys.erase(m_key);
    }
    o.done.notify_all();
  }
  OpeningClaim(const OpeningClaim &) = delete;
  OpeningClaim &operator=(const OpeningClaim &) = delete;

  // Waits while another thread opens the key, then claims it. False when
  // this thread is already opening it (a create function that opens its
  // own key).
  bool Claim() {
    OpeningKeys &o = Opening();
    std::unique_lock<std::mutex> lock(o.mutex);
    for (;;) {
      auto it = o.keys.find(m_key);
      if (it == o.keys.end()) break;
      if (it->second == std::this_thread::get_id()) return false;
      o.done.wait(lock);
    }
    o.keys.emplace(m_key, std::this_thread::get_id());
    m_held = true;
    return true;
  }

 private:
  TString m_key;
  bool m_held = false;
};

struct UnsafeSection {
  UnsafeSection() { kthr_ThreadUnsafeCodeEnter(); }
  ~UnsafeSection() { kthr_ThreadUnsafeCodeExit(); }
  UnsafeSection(const UnsafeSection &) = delete;
  UnsafeSection &operator=(const UnsafeSection &) = delete;
};

bool IsBlank(T c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

TString FolderOf(const T *path) {
  TString p(path);
  size_t slash = p.rfind(Ktxt_TChar('/'));
  return slash == TString::npos ? TString() : p.substr(0, slash + 1);
}

}  // namespace

extern "C" {

BASALT_API T *kdll_ClassPathNameGet(const T *className) {
  if (!className || !className[0]) return nullptr;
  TString name(kVariablePrefix);
  for (const T *p = className; *p; ++p) {
    const T upper = kstr_ToUpper(*p);
    if (upper == *p) name += Ktxt_TChar('_');
    name += upper;
  }
  name += KTXT_T("_PATH");
  if (name.size() >= kNameBufferSize) return nullptr;
  return kstr_Duplicate(name.c_str());
}

BASALT_API _kfio_SearchList *kdll_ClassPathGet(const T *className) {
  HeapText variable(kdll_ClassPathNameGet(className));
  if (!variable) return nullptr;
  return cfg_internal::SearchListKeepAbsolute(kfio_CreateSLFromEnv(nullptr, variable.GetData(), nullptr, nullptr));
}

BASALT_API _kstr_StringList *kdll_SearchListGenerateAndIdentifyFiles(const T *searchPath) {
  const T *fn = KTXT_T("kdll_SearchListGenerateAndIdentifyFiles");
  SearchListKeeper list(cfg_internal::SearchListKeepAbsolute(kfio_CreateSLFromString(nullptr, searchPath, nullptr)));
  _kstr_StringList *result = nullptr;
  for (const auto &name : cfg_internal::SearchListFiles(list.GetData(), KTXT_T("*.so"))) {
    Kerr_ErrorReport *e = nullptr;
    result = kstr_StringListAppend(result, name.c_str(), &e);
    if (e) {
      PrintAndFree(&e);
      break;
    }
  }
  for (const auto &link : cfg_internal::SearchListFiles(list.GetData(), KTXT_T("*.dlk"))) {
    Kerr_ErrorReport *e = nullptr;
    _kfio_FdRec *fd = kfio_Open(link.c_str(), KTXT_T("r"), &e);
    if (!fd) {
      kerr_DeleteErrorReportEx(&e);
      PrintAndFree(kerr_CreateErrorReport(fn, 131, 0, nullptr, KTXT_T("kfio_Open failed")));
      continue;
    }
    T line[kLinkLineSize + 1] = {};
    T *got = kfio_Fgets(line, kLinkLineSize, fd, &e);
    kfio_Close(fd, nullptr);
    if (e) {
      kerr_DeleteErrorReportEx(&e);
      PrintAndFree(kerr_CreateErrorReport(fn, 132, 2, nullptr, KTXT_T("kfio_Fgets failed")));
      break;
    }
    if (!got) continue;  // an empty link file names nothing
    T *begin = line;
    while (*begin && IsBlank(*begin)) ++begin;
    size_t len = ktxt_Text_strlen(begin);
    while (len > 0 && IsBlank(begin[len - 1])) begin[--len] = 0;
    if (!len) continue;
    HeapText expanded(kstr_PathExpand(begin, nullptr, 0));
    const T *path = expanded.GetData();
    if (path && path[0]) {
      // A relative line names a library beside the link file, never one
      // in the current directory.
      TString target = path[0] == '/' ? TString(path) : FolderOf(link.c_str()) + path;
      result = kstr_StringListAppend(result, target.c_str(), &e);
    }
    if (e) {
      kerr_DeleteErrorReportEx(&e);
      PrintAndFree(kerr_CreateErrorReport(fn, 133, 2, nullptr, KTXT_T("kstr_StringListAppend failed")));
      break;
    }
  }
  return result;
}

BASALT_API _kstr_StringList *kdll_ClassInstancesGet(const T *className) {
  HeapText variable(kdll_ClassPathNameGet(className));
  if (!variable) return nullptr;
  HeapText value(kstr_GetEnv(variable.GetData()));
  if (!value) {
    Kerr_ErrorReport *e = nullptr;
    HeapText defaultValue(kstr_Sprintf(nullptr, kDefaultClassFolder, &e, className));
    PrintAndFree(&e);
    if (defaultValue.GetData()) {
      kerr_MessageLog(-1, KTXT_T("Environment not set for DLL class %s; supplying default %s=%s"), className,
                      variable.GetData(), defaultValue.GetData());
      kstr_PutEnv(variable.GetData(), defaultValue.GetData());
    }
    value = kstr_GetEnv(variable.GetData());
  }
  if (!value) return nullptr;
  return kdll_SearchListGenerateAndIdentifyFiles(value.GetData());
}

BASALT_API T *kdll_InstanceFind(const T *className, const T *instanceName, Kerr_ErrorReport **err) {
  kerr_Init(err);
  const T *fn = KTXT_T("kdll_InstanceFind");
  SearchListKeeper list(kdll_ClassPathGet(className));
  T *found = nullptr;
  // An instance is a file of the class folders: a name that reaches into
  // another folder is not one.
  const bool plain = instanceName && instanceName[0] && !ktxt_Text_strchr(instanceName, Ktxt_TChar('/')) &&
                     !ktxt_Text_strchr(instanceName, Ktxt_TChar('\\'));
  if (plain && ktxt_Text_strlen(instanceName) + 4 < kNameBufferSize) {
    const TString base(instanceName);
    for (const TString &candidate : {base + KTXT_T(".so"), KTXT_T("lib") + base + KTXT_T(".so")}) {
      found = kfio_Which(list.GetData(), candidate.c_str(), nullptr);
      if (found) break;
    }
  }
  if (!found && err)
    *err = kerr_CreateErrorReport(fn, 141, 2, nullptr, KTXT_T("Could not find instance %s of class %s"),
                                  instanceName ? instanceName : KTXT_T(""), className ? className : KTXT_T(""));
  return found;
}

BASALT_API void *kdll_InstanceOpenByClassName(const T *className, const T *library, const T *instanceName,
                                              long argument, Kdll_InstanceCreateFunction create,
                                              Kdll_InstanceDestroyFunction destroy, Kerr_ErrorReport **err) {
  kerr_Init(err);
  const T *fn = KTXT_T("kdll_InstanceOpenByClassName");
  auto fail = [&](int32_t number, Kerr_ErrorReport *cause, const T *format, const T *arg = nullptr) -> void * {
    if (err) *err = kerr_CreateErrorReport(fn, number, 2, cause, format, arg);
    else kerr_DeleteErrorReportEx(&cause);
    return nullptr;
  };
  if (!create || !destroy) return fail(151, nullptr, KTXT_T("Invalid Create and Destroy Function Pointers"));
  {
    UnsafeSection section;
    if (!g_instanceTable) {
      Kerr_ErrorReport *e = nullptr;
      g_instanceTable =
          khsh_TableCreate(50, static_cast<int32_t>(sizeof(Kdll_InstanceRecord)), &e, KHSH_OPTION_MAX_LOAD, 2.0, 0);
      if (!g_instanceTable) return fail(152, e, KTXT_T("khsh_TableCreate failed"));
    }
  }
  Kerr_ErrorReport *e = nullptr;
  HeapText key(kstr_Sprintf(nullptr, KTXT_T("%s|%s|%s"), &e, className ? className : KTXT_T(""),
                            library ? library : KTXT_T(""), instanceName ? instanceName : KTXT_T("")));
  if (!key) return fail(153, e, KTXT_T("kstr_Sprintf failed"));
  // Claimed before the table is looked at: a thread that waited finds the
  // object the other one stored.
  OpeningClaim claim{TString(key.GetData())};
  if (!claim.Claim()) return fail(157, nullptr, KTXT_T("Instance %s is already being opened"), key.GetData());
  void *result = nullptr;
  {
    UnsafeSection section;
    auto *rec = static_cast<Kdll_InstanceRecord *>(khsh_KeyHash(g_instanceTable, key.GetData(), nullptr, &e));
    if (rec && rec->count > 0) {
      rec->count++;
      result = rec->object;
    }
    kerr_DeleteErrorReportEx(&e);
  }
  if (result) return result;
  _kdll_Handle *handle = kdll_Open(library, &e);
  if (!handle) {
    return fail(154, e, KTXT_T("DLL Open failed for %s"), library ? library : KTXT_T("<NULL>"));
  }
  void *object = create(key.GetData(), handle, instanceName, argument, &e);
  if (e) {
    if (object) destroy(object);
    kdll_Close(handle);
    return fail(155, e, KTXT_T("createFunc failed"));
  }
  {
    UnsafeSection section;
    // The table may have been deleted (kdll_InstanceCloseAll) meanwhile.
    auto *rec = g_instanceTable
                    ? static_cast<Kdll_InstanceRecord *>(khsh_KeyHash(g_instanceTable, key.GetData(), nullptr, &e))
                    : nullptr;
    if (rec) {
      *rec = {handle, 1, object, destroy};
      result = object;
    }
  }
  if (!result) {
    destroy(object);
    kdll_Close(handle);
  }
  if (!result) return fail(156, e, KTXT_T("khsh_KeyHash failed"));
  kerr_DeleteErrorReportEx(&e);
  return result;
}

BASALT_API int kdll_InstanceClose(const T *key) {
  const T *fn = KTXT_T("kdll_InstanceClose");
  Kdll_InstanceRecord taken = {};
  Kerr_ErrorReport *e = nullptr;
  const T *failure = nullptr;
  {
    UnsafeSection section;
    if (!g_instanceTable || !key) return 0;
    auto *rec = static_cast<Kdll_InstanceRecord *>(khsh_KeyHash(g_instanceTable, key, nullptr, &e));
    if (!rec) {
      failure = KTXT_T("khsh_KeyHash failed");
    } else if (rec->count <= 0) {
      // Looking the key up inserted an empty record: take it out again so
      // that the table holds open instances only.
      khsh_KeyUnHash(g_instanceTable, key, nullptr, nullptr);
    } else if (--rec->count == 0) {
      taken = *rec;
      if (!khsh_KeyUnHash(g_instanceTable, key, nullptr, &e)) failure = KTXT_T("khsh_KeyUnHash failed");
    }
  }
  if (failure) {
    PrintAndFree(kerr_CreateErrorReport(fn, 161, 2, e, KTXT_T("%s"), failure), e);
  } else {
    kerr_DeleteErrorReportEx(&e);
  }
  if (taken.object && taken.destroy) taken.destroy(taken.object);
  if (taken.library) return kdll_Close(taken.library);
  return 0;
}

BASALT_API void kdll_InstanceCloseAll(void) {
  const T *fn = KTXT_T("kdll_InstanceCloseAll");
  int32_t table;
  {
    UnsafeSection section;
    table = g_instanceTable;
  }
  if (!table) return;
  Kerr_ErrorReport *e = nullptr;
  _kstr_StringList *keys = khsh_KeyList(table, &e);
  if (!keys) {
    PrintAndFree(kerr_CreateErrorReport(fn, 171, 2, e, KTXT_T("khsh_KeyList failed!")), e);
  } else {
    for (int32_t i = 0; i < keys->count; ++i) {
      Kdll_InstanceRecord rec = {};
      if (!khsh_KeyUnHash(table, keys->strings[i], &rec, nullptr)) continue;
      if (rec.object && rec.destroy) rec.destroy(rec.object);
      if (rec.library) kdll_Close(rec.library);
    }
    kstr_StringListDelete(keys, nullptr);
  }
  khsh_TableDelete(table, &e);
  if (e) {
    PrintAndFree(kerr_CreateErrorReport(fn, 172, 2, e, KTXT_T("khsh_TableDelete failed!")), e);
    return;
  }
  UnsafeSection section;
  if (g_instanceTable == table) g_instanceTable = 0;
}

BASALT_API T *kdll_InstanceConfigParameterValueFind(const T *name, const _kstr_StringList *list) {
  if (!list) return nullptr;
  for (int32_t i = 0; i + 1 < list->count; i += 2) {
    const T *s = list->strings[i];
    if (s == name || (s && name && ktxt_Text_strcmp(s, name) == 0)) return list->strings[i + 1];
  }
  return nullptr;
}

}  // extern "C"
