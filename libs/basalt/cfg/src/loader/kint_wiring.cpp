// The wiring of the two text builds. One BasaltDll object per build,
// created on first use: it finds this library's own file (dladdr on a
// function of it), opens the sibling build from the same folder with
// RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, binds the sibling's entries with
// dlvsym and the sibling's version node (both builds export the same C
// names, so a plain lookup could bind to this build), and never unloads it.
//
// The functions installed into the sibling ("S" types below: the other
// text width) convert every text, string list, record and report chain
// and call the functions of this build that the host gave.
#include "kplg.h"

#include "KerrException.h"
#include "basalt_build.h"
#include "kcfg.h"
#include "kcore_hooks.h"
#include "kmsc.h"
#include "kpmg.h"
#include "kstr.h"
#include "prefs/kpmg_internal.h"

#include <dlfcn.h>
#include <cfenv>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The init record of the start-up layer above; only its address passes
// through here, but the sibling's kint_InitToolkit is called through its
// own type (a checked indirect call compares the whole function type).
struct KINT_INITTOOLKITDATA;

namespace {

#if BASALT_TEXT_WIDE
using SChar = char;
using SReport = _Kerr_ErrorReportA;
using SPreference = Kpmg_PreferenceA;
using SList = _kstr_StringListA;
using SMeter = Kmet_MeterInfoA;
using SMeterFuncs = Kmet_MeterFuncsA;
using SCallback = Kprf_PreferenceCallbackA;
// Makes the sibling text build use the host functions that were given to this build. A kplg_ entry
// keeps the host's function in the shared BasaltDll object and installs a wiring function of the
// sibling's text width in its place. When the sibling calls that function, it converts the
// arguments to this width, calls the kept host function and converts results and reports back.
// Temporary copies live for one call, and exceptions are caught at both borders. If the sibling or
// one of its entries is missing, the binding is null and the matching step is skipped.
const char *const kRasterFile = "Rastrel";
#else
using SChar = char16_t;
using SReport = _Kerr_ErrorReportU;
using SPreference = Kpmg_PreferenceU;
using SList = _kstr_StringListU;
using SMeter = Kmet_MeterInfoU;
using SMeterFuncs = Kmet_MeterFuncsU;
using SCallback = Kprf_PreferenceCallbackU;
const char *const kRasterFile = "Rastrelu";
#endif

// Text of the sibling's width -> this build's (a new heap string), and back.
Ktxt_TChar *ToThis(const SChar *s) {
  // Null stays null, so an omitted argument arrives as omitted and not as empty text.
  if (!s) return nullptr;
#if BASALT_TEXT_WIDE
  return ktxt_Text_Ascii2Unicode(nullptr, s, 0);
#else
  return ktxt_Text_Unicode2Ascii(nullptr, s, 0);
#endif
}
SChar *ToSibling(const Ktxt_TChar *s) {
  if (!s) return nullptr;
#if BASALT_TEXT_WIDE
  return ktxt_Text_Unicode2Ascii(nullptr, s, 0);
#else
  return ktxt_Text_Ascii2Unicode(nullptr, s, 0);
#endif
}
// The result is a new list made by this build. It is freed with FreeSiblingList or handed to the
// sibling; the source list stays with the caller.
SList *ListToSibling(const _kstr_StringList *list, Kerr_ErrorReport **err) {
#if BASALT_TEXT_WIDE
  return kstr_StringListU2A(list, err);
#else
  return kstr_StringListA2U(list, err);
#endif
}
// Frees a list converted to the sibling's text type (made by this build).
void FreeSiblingList(SList *list) {
#if BASALT_TEXT_WIDE
  kstr_StringListDeleteA(list);
#else
  kstr_StringListDeleteU(list);
#endif
}
struct Text {  // owns a heap string of either width
  explicit Text(void *p = nullptr) : p_(p) {}
  ~Text() { kmsc_HeapFree(p_); }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  void *p_;
};

// The sibling's entries.
using SVsprintf = SChar *(*)(SChar *, const SChar *, SReport **, va_list);
using SLogFunction = void (*)(int, SReport **, const SChar *, va_list);
using SQueryFunction = int (*)(const SChar *, unsigned int);
using SAltError = void (*)(void *, SReport *, Kerr_ErrorReportingMode, SReport **);
using SCfgMethodsSet = void (*)(SReport **, ...);
using SPrefMethodsSet = void (*)(int32_t, SReport **, ...);
using SHistory = int32_t (*)(SList *, int32_t, SChar **, const SChar *, SList *, SReport **);

// Filled once by Initialize. A pointer stays null when its library or symbol was not found, so
// callers test it before use.
struct Bindings {
  void *sibling = nullptr;
  void *raster = nullptr;
  SVsprintf vsprintf = nullptr;
  void (*setLogFunction)(SLogFunction) = nullptr;
  void (*setQueryFunction)(SQueryFunction) = nullptr;
  SReport *(*errorReportDuplicate)(const SReport *) = nullptr;
  void (*setAltErrorFunction)(SAltError, void *) = nullptr;
  void *(*errorHandlerRegister)(Kerr_ErrorHandlerFunction, void *) = nullptr;
  void (*setAltMeterFuncs)(const SMeterFuncs *, void *, SReport **) = nullptr;
  void (*instanceCloseAll)() = nullptr;
  KINT_INITTOOLKITDATA *(*initToolkit)(SReport **) = nullptr;
  void (*deInit)() = nullptr;
  SCfgMethodsSet cfgMethodsSet = nullptr;
  SPrefMethodsSet prefMethodsSet = nullptr;
  SHistory history = nullptr;
  void (*directorySetTemporary)(const SChar *, SReport **) = nullptr;
  void (*siblingFreeList)(SList *) = nullptr;
};

// What the host gave this build.
struct Kept {
  Kfio_LogFunction log = nullptr;
  Kfio_QueryFunction query = nullptr;
  Kerr_AltErrorFunction altError = nullptr;
  Kmet_MeterFuncs meter{};
  // Slot 0 stays unused, because the id 0 ends the argument list of the method setters.
  intptr_t cfg[11] = {};  // by configuration method id
  Kpmg_DatabaseInitialize prefInit = nullptr;
  Kpmg_DatabaseFlush prefFlush = nullptr;
  Kpmg_PreferenceAddCB prefAdd = nullptr;
  Kpmg_PreferenceRemCB prefRem = nullptr;
  Kpmg_PreferenceGetMethod prefGet = nullptr;
  Kpmg_PreferencePutMethod prefPut = nullptr;
  // Owned here. It is freed when a later implementation name has been accepted by the sibling.
  SChar *prefName = nullptr;  // the sibling-width copy of the implementation's name
};

struct BasaltDll {
  Bindings bind;
  Kept kept;
};

// Has no work to do; its address lies inside this library, which is what dladdr needs to find the
// library's file.
void OwnAnchor() {}

// Looks the name up under the sibling's version node and leaves null when the library or the
// symbol is missing. F must be the exact function type, as the cast checks nothing.
template <typename F>
void Bind(void *library, const char *name, F *out) {
  *out = library ? reinterpret_cast<F>(::dlvsym(library, name, BASALT_SIBLING_VERSION_NODE)) : nullptr;
}

std::string OwnFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void *>(&OwnAnchor), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // A bare file name gives a dot for the folder. The path built from it then contains a slash,
  // which keeps dlopen from searching the system's library folders.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Tries the names in order and returns the first that opens. error ends up with the message of the
// last failed attempt, so it has meaning when the result is null.
void *OpenBeside(const std::string &folder, const std::vector<std::string> &files, std::string *error) {
  for (const std::string &file : files) {
    std::string path = folder;
    path += '/';
    path += file;
    void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (h) return h;
    // dlerror also clears the pending message, so it is read right after the failed dlopen.
    const char *e = ::dlerror();
    if (error && e) *error = e;
  }
  return nullptr;
}

// A missing sibling is printed as a report and leaves the bindings null; the kplg_ entries still
// work but skip the calls to it. A missing raster library is not reported and just leaves history
// null.
void Initialize(BasaltDll &d) {
  KerrException frame("kint_wiring.cpp", "Initialize");
  const std::string folder = OwnFolder();
  std::string error;
  Bindings &b = d.bind;
  b.sibling = OpenBeside(folder, {BASALT_SIBLING_LIBRARY_FILE}, &error);
  if (!b.sibling) {
    const std::string file = folder + "/" + BASALT_SIBLING_LIBRARY_FILE;
    const std::basic_string<Ktxt_TChar> f(file.begin(), file.end()), e(error.begin(), error.end());
    Kerr_ErrorReport *open = kerr_CreateErrorReport(KTXT_T("kdll_Open"), 1, 2, nullptr,
                                                    KTXT_T("Could not load DLL %s: %s"), f.c_str(), e.c_str());
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("Initialize"), 1557, 2, open, KTXT_T("kdll_Open failed")), open);
    return;
  }
  Bind(b.sibling, "kstr_Vsprintf", &b.vsprintf);
  Bind(b.sibling, "kfio_SetLogFunction", &b.setLogFunction);
  Bind(b.sibling, "kfio_SetQueryFunction", &b.setQueryFunction);
  Bind(b.sibling, "kerr_ErrorReportDuplicate", &b.errorReportDuplicate);
  Bind(b.sibling, "kerr_SetAltErrorFunction", &b.setAltErrorFunction);
  Bind(b.sibling, "kerr_ErrorHandlerRegister", &b.errorHandlerRegister);
  Bind(b.sibling, "kmet_SetAltMeterFuncs", &b.setAltMeterFuncs);
  Bind(b.sibling, "kdll_InstanceCloseAll", &b.instanceCloseAll);
  Bind(b.sibling, "kint_InitToolkit", &b.initToolkit);
  Bind(b.sibling, "kint_DeInit", &b.deInit);
  Bind(b.sibling, "kcfg_ImplementationMethodsSet", &b.cfgMethodsSet);
  Bind(b.sibling, "kpmg_PreferenceImplementationMethodsSet", &b.prefMethodsSet);
  // Tries the name without and then with the lib prefix, for example Rastrel.so and then
  // libRastrel.so.
  b.raster = OpenBeside(folder, {std::string(kRasterFile) + ".so", "lib" + std::string(kRasterFile) + ".so"}, nullptr);
  // A plain lookup on the raster library's own handle, since the sibling's version node belongs to
  // another library. The store goes through a void pointer because dlsym returns an object pointer
  // and not a function pointer.
  if (b.raster) *reinterpret_cast<void **>(&b.history) = ::dlsym(b.raster, "khis_EventGenerateAndAppend");
  Bind(b.sibling, "kfio_DirectorySetTemporary", &b.directorySetTemporary);
#if BASALT_TEXT_WIDE
  Bind(b.sibling, "kstr_StringListDeleteA", &b.siblingFreeList);
#else
  Bind(b.sibling, "kstr_StringListDeleteU", &b.siblingFreeList);
#endif
}

std::once_flag g_once;
BasaltDll *g_dll = nullptr;

// The object; it lives for the life of the process (the sibling is never
// unloaded, so the wiring functions stay callable until exit).
BasaltDll &Dll() {
  // Threads that arrive during the first call wait until the bindings are filled, so none of them
  // sees a half-bound object.
  std::call_once(g_once, [] {
    g_dll = new BasaltDll;
    Initialize(*g_dll);
  });
  return *g_dll;
}

// Hands the frame's chain to an entry's slot (or prints it).
void Out(KerrException &frame, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *chain = frame.Release();
  if (err) *err = chain;
  else PrintAndFree(chain);
}

// Converts a report of this build into the sibling's slot (or frees it).
void ToSiblingSlot(Kerr_ErrorReport *report, SReport **slot) {
  // No report means the slot is left as it is.
  if (!report) return;
  KerrException carrier("kint_wiring.cpp", "Wiring", report);
  // A report already in the slot is the earlier one and is kept; the new report is then freed, as
  // it is when there is no slot.
  if (slot && !*slot) carrier.Assign(slot);
  else carrier.Clear();
}

// ---- LogWiring ----

void CallLog(Kfio_LogFunction f, int type, Kerr_ErrorReport **slot, const Ktxt_TChar *format, ...) {
  // The host's log function takes a va_list, which can only be made from variadic arguments; this
  // function exists to make one.
  va_list args;
  va_start(args, format);
  f(type, slot, format, args);
  va_end(args);
}

// The sibling hands over its own format and arguments, so its own formatter must expand them. The
// finished text is then converted and passed on as one string.
void LogFunc(int type, SReport **slot, const SChar *format, va_list args) {
  if (!format) return;
  KerrException frame("kint_wiring.cpp", "LogWiring::LogFunc");
  try {
    BasaltDll &d = Dll();
    if (!d.bind.vsprintf || !d.kept.log) return;
    // Formatting uses up an argument list, so it works on a copy and the caller's list stays
    // usable.
    va_list copy;
    va_copy(copy, args);
    SChar *text = d.bind.vsprintf(nullptr, format, slot, copy);
    va_end(copy);
    Text owner(text);
    // A formatting error already sits in the sibling's slot, so there is nothing left to log.
    if ((slot && *slot) || !text) return;
    Text converted(ToThis(text));
    Kerr_ErrorReport *report = nullptr;
    // The text is passed as an argument of %s. A message such as 50% done would otherwise be read
    // as a format a second time.
    CallLog(d.kept.log, type, &report, KTXT_T("%s"), static_cast<Ktxt_TChar *>(converted.p_));
    ToSiblingSlot(report, slot);
  } catch (...) {
    KerrBoundaryCatch(frame, 1922);
  }
  // The frame holds a chain here when an exception was caught above; the sibling receives it in
  // its own width.
  if (!frame.operator!()) ToSiblingSlot(frame.Release(), slot);
}

// Answers -1 when the host gave no query function or when the call failed. There is no report
// slot, so that value is what the sibling learns of a failure.
int QueryFunc(const SChar *text, unsigned int flags) {
  KerrException frame("kint_wiring.cpp", "LogWiring::QueryFunc");
  try {
    BasaltDll &d = Dll();
    if (!d.kept.query) return -1;
    Text converted(ToThis(text));
    return d.kept.query(static_cast<Ktxt_TChar *>(converted.p_), flags);
  } catch (...) {
    KerrBoundaryCatch(frame, 1939);
  }
  return -1;
}

// Shows the host a converted copy of the sibling's chain. The copy is deleted after the call, so
// the host's function must not keep it.
void AltErrorFunc(void *data, SReport *chain, Kerr_ErrorReportingMode mode, SReport **slot) {
  KerrException frame("kint_wiring.cpp", "LogWiring::AltErrorFunc");
  try {
    BasaltDll &d = Dll();
    if (!d.kept.altError || !d.bind.errorReportDuplicate) return;
    // Absorb takes over the chain it is given, so it gets a duplicate and the sibling keeps its
    // own.
    SReport *copy = d.bind.errorReportDuplicate(chain);
    KerrException converted("kint_wiring.cpp", "LogWiring::AltErrorFunc");
    converted.Absorb(&copy);
    Kerr_ErrorReport *wide = converted.Release();
    Kerr_ErrorReport *report = nullptr;
    // An exception from the host's function is dropped here so that the converted chain below is
    // still deleted.
    try {
      d.kept.altError(data, wide, mode, &report);
    } catch (...) {
    }
    kerr_DeleteErrorReportEx(&wide);
    ToSiblingSlot(report, slot);
  } catch (...) {
    KerrBoundaryCatch(frame, 1955);
  }
  if (!frame.operator!()) ToSiblingSlot(frame.Release(), slot);
}

// ---- MeterWiring ----

struct TempMeter {
  // Copies the sibling's meter for one call. The converted strings belong to the Text members and
  // go with this object, so the host must not keep pointers into it. A null meter gives a zeroed
  // record.
  explicit TempMeter(const SMeter *m) {
    if (!m) return;
    meter.start = m->start;
    meter.end = m->end;
    meter.lastPercent = m->lastPercent;
    task.p_ = ToThis(m->taskName);
    title.p_ = ToThis(m->title);
    meter.taskName = static_cast<Ktxt_TChar *>(task.p_);
    meter.title = static_cast<Ktxt_TChar *>(title.p_);
    meter.owner = m->owner;
    meter.doneButton = m->doneButton;
  }
  Kmet_MeterInfo meter{};
  Text task, title;
};

// Shared frame of the meter functions: it hands the host's table and a report pointer to the given
// call and sends the outcome to the sibling's slot. name and number mark the report made when an
// exception is caught.
template <typename Call>
void MeterCall(const char *name, long number, SReport **slot, Call call) {
  KerrException frame("kint_wiring.cpp", name);
  try {
    Kerr_ErrorReport *report = nullptr;
    call(Dll().kept.meter, &report);
    ToSiblingSlot(report, slot);
  } catch (...) {
    KerrBoundaryCatch(frame, number);
  }
  if (!frame.operator!()) ToSiblingSlot(frame.Release(), slot);
}

void MeterCreate(SMeter *m, void *data, SReport **slot) {
  MeterCall("MeterWiring::MeterCreate", 1974, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    if (k.create) k.create(&t.meter, data, r);
  });
}
// The new name comes as a separate argument and is converted on its own; the meter copy still
// carries the name the sibling's record has at this moment.
void MeterTaskName(SMeter *m, void *data, const SChar *name, SReport **slot) {
  MeterCall("MeterWiring::MeterTaskName", 1990, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    Text converted(ToThis(name));
    if (k.changeTaskName) k.changeTaskName(&t.meter, data, static_cast<Ktxt_TChar *>(converted.p_), r);
  });
}
int MeterCancel(SMeter *m, void *data, SReport **slot) {
  // MeterCall returns nothing, so the answer leaves through this captured variable. It stays 0
  // when the host has no cancel function or the call throws.
  int answer = 0;
  MeterCall("MeterWiring::MeterCancel", 2007, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    if (k.cancelQuery) answer = k.cancelQuery(&t.meter, data, r);
  });
  return answer;
}
// The value is a plain double and passes through as it is; this function feeds the progress entry
// of the host's table.
void MeterInfo(SMeter *m, void *data, double value, SReport **slot) {
  MeterCall("MeterWiring::MeterInfo", 2023, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    if (k.progress) k.progress(&t.meter, data, value, r);
  });
}
void MeterSync(SMeter *m, void *data, SReport **slot) {
  MeterCall("MeterWiring::MeterSync", 2038, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    if (k.sync) k.sync(&t.meter, data, r);
  });
}
void MeterDelete(SMeter *m, void *data, SReport **slot) {
  MeterCall("MeterWiring::MeterDelete", 2053, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    if (k.deleteMeter) k.deleteMeter(&t.meter, data, r);
  });
}
void MeterResetCancel(SMeter *m, void *data, SReport **slot) {
  MeterCall("MeterWiring::MeterResetCancel", 2068, slot, [&](Kmet_MeterFuncs &k, Kerr_ErrorReport **r) {
    TempMeter t(m);
    if (k.resetCancel) k.resetCancel(&t.meter, data, r);
  });
}

// ---- Preference records ----

struct ThisRecord {
  // A temporary record of this build for one call; with value for a put.
  ThisRecord(const SPreference *s, bool withValue) {
    // The converted strings are owned by the Text members while r merely points at them, so r is
    // valid as long as this object lives.
    text.p_ = ToThis(s->text);
    category.p_ = ToThis(s->category);
    parameter.p_ = ToThis(s->parameter);
    r.text = static_cast<Ktxt_TChar *>(text.p_);
    r.category = static_cast<Ktxt_TChar *>(category.p_);
    r.parameter = static_cast<Ktxt_TChar *>(parameter.p_);
    // A get skips this, so its value starts out zeroed and is the host's to fill. For a put the
    // type picks the union member to copy, and text needs a conversion where the other kinds do
    // not.
    if (withValue) {
      if (s->type == KPMG_STRING || s->type == KPMG_ENUM) {
        value.p_ = ToThis(s->value.text);
        r.value.text = static_cast<Ktxt_TChar *>(value.p_);
      } else if (s->type == KPMG_NUMBER) {
        r.value.number = s->value.number;
      } else if (s->type == KPMG_BOOLEAN || s->type == KPMG_COLOR) {
        r.value.word = s->value.word;
      }
    }
    r.type = s->type;
    r.callback = s->callback;
    r.callbackData = s->callbackData;
    r.processId = s->processId;
    r.level = s->level;
  }
  // Writes a get's answer back into the sibling's record.
  void Back(Kpmg_Preference *answer, SPreference **sibling) {
    // A null answer is passed on by nulling the sibling's pointer; its record is left untouched.
    if (!answer) {
      *sibling = nullptr;
      return;
    }
    SPreference *s = *sibling;
    // Goes by the type the host left in r. The text is taken to be a heap string handed over by
    // the host: it is converted, freed and nulled so that no dead pointer stays in r.
    if (r.type == KPMG_STRING || r.type == KPMG_ENUM) {
      s->value.text = ToSibling(r.value.text);
      kmsc_HeapFree(r.value.text);
      r.value.text = nullptr;
    } else if (r.type == KPMG_NUMBER) {
      s->value.number = r.value.number;
    } else if (r.type == KPMG_BOOLEAN || r.type == KPMG_COLOR) {
      s->value.word = r.value.word;
    }
    // The host may have settled the type and the level, so both go back along with the value.
    s->type = r.type;
    s->level = r.level;
  }
  Kpmg_Preference r{};
  Text text, category, parameter, value;
};

// Does for preferences and configuration what MeterCall does for meters, but hands the call the
// whole Kept object. A null slot is allowed; reports are then freed.
template <typename Call>
void Forward(const char *name, long number, SReport **slot, Call call) {
  KerrException frame("kint_wiring.cpp", name);
  try {
    Kerr_ErrorReport *report = nullptr;
    call(Dll().kept, &report);
    ToSiblingSlot(report, slot);
  } catch (...) {
    KerrBoundaryCatch(frame, number);
  }
  if (!frame.operator!()) ToSiblingSlot(frame.Release(), slot);
}

// ---- PreferenceWiring ----

void PrefInitialize(void *data, SReport **slot) {
  Forward("PreferenceWiring::DatabaseInitialize", 2086, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    if (k.prefInit) k.prefInit(data, r);
  });
}
void PrefFlush(void *data, int32_t level, SReport **slot) {
  Forward("PreferenceWiring::DatabaseFlush", 2100, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    if (k.prefFlush) k.prefFlush(data, level, r);
  });
}
// Callbacks of the sibling are not registered here: the sibling's callers
// cannot be called with this build's records.
void PrefAddCallback(void *, SPreference *, SCallback *, SReport **slot) {
  if (slot) *slot = nullptr;
}
void PrefRemoveCallback(void *, SPreference *, SCallback *, SReport **slot) {
  if (slot) *slot = nullptr;
}
void PrefGet(void *data, SPreference **record, SReport **slot) {
  if (slot) *slot = nullptr;
  // Without a record there is nothing to fill, so the host is not asked.
  if (!record || !*record) return;
  Forward("PreferenceWiring::PreferenceGet", 2145, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    if (!k.prefGet) return;
    ThisRecord t(*record, false);
    // The host gets the address of this pointer and can null it, which Back then passes on.
    Kpmg_Preference *pointer = &t.r;
    k.prefGet(data, &pointer, r);
    t.Back(pointer, record);
  });
}
void PrefPut(void *data, SPreference *record, SReport **slot) {
  if (slot) *slot = nullptr;
  if (!record) return;
  Forward("PreferenceWiring::PreferencePut", 2160, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    if (!k.prefPut) return;
    // The value is converted for this call and freed afterwards, so the host has to copy text it
    // wants to keep.
    ThisRecord t(record, true);
    k.prefPut(data, &t.r, r);
  });
}

// ---- ConfigurationWiring ----

template <typename F>
F CfgMethod(Kept &k, int id) {
  // The stored number is cast to the type named by the caller, so id and type must belong
  // together: 1 goes with the query method, 3 and 4 with the list methods. An id the host did not
  // give yields null.
  return reinterpret_cast<F>(k.cfg[id]);
}

void CfgInitialize(SReport **slot) {
  if (slot) *slot = nullptr;
  Forward("ConfigurationWiring::DatabaseInitialize", 2178, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    if (auto f = CfgMethod<Kcfg_InitMethod>(k, 7)) f(r);
  });
}

// Uses up the host's list: it is freed here once converted. The returned list then belongs to the
// sibling.
SList *ListBack(_kstr_StringList *list) {
  KerrException frame("kint_wiring.cpp", "ConfigurationWiring");
  SList *out = ListToSibling(list, frame);
  frame.Check(399, false);
  kstr_StringListDelete(list, nullptr);
  return out;
}

SList *CfgQuery(const SChar *cls, const SChar *tpl, const SChar *cat, const SChar *par, int32_t mask, SReport **slot) {
  if (slot) *slot = nullptr;
  SList *out = nullptr;
  Forward("ConfigurationWiring::QueryCreateAndExecute", 2195, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    auto f = CfgMethod<Kcfg_QueryMethod>(k, 1);
    if (!f) return;
    // An omitted template, category or parameter is null and stays null through the conversion, so
    // the host can tell it from an empty one.
    Text c(ToThis(cls)), t(ToThis(tpl)), g(ToThis(cat)), p(ToThis(par));
    _kstr_StringList *list = f(static_cast<Ktxt_TChar *>(c.p_), static_cast<Ktxt_TChar *>(t.p_),
                               static_cast<Ktxt_TChar *>(g.p_), static_cast<Ktxt_TChar *>(p.p_), mask, r);
    out = ListBack(list);
  });
  return out;
}

Kcfg_DeviceClass *CfgGetClass(const SChar *name) {
  Kcfg_DeviceClass *out = nullptr;
  // This method has no report slot, so a report is freed by ToSiblingSlot and a failure shows as a
  // null class.
  Forward("ConfigurationWiring::GetClass", 2211, nullptr, [&](Kept &k, Kerr_ErrorReport **) {
    auto f = CfgMethod<Kcfg_GetClassMethod>(k, 2);
    Text n(ToThis(name));
    // The class pointer is not converted. The sibling gets the host's pointer and gives the same
    // one back in later calls such as CfgSetLevel and CfgInstall.
    if (f) out = f(static_cast<Ktxt_TChar *>(n.p_));
  });
  return out;
}

SList *CfgDirectories(Kcfg_DeviceClass *c, int32_t *index, SReport **slot) {
  if (slot) *slot = nullptr;
  SList *out = nullptr;
  Forward("ConfigurationWiring::GetDatabaseDirectories", 2245, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    // index is a plain number that the host writes directly into the sibling's variable; the list
    // is the part that needs converting.
    if (auto f = CfgMethod<Kcfg_ListMethod>(k, 3)) out = ListBack(f(c, index, r));
  });
  return out;
}

SList *CfgDatabases(Kcfg_DeviceClass *c, int32_t *index, SReport **slot) {
  if (slot) *slot = nullptr;
  SList *out = nullptr;
  Forward("ConfigurationWiring::GetDatabase", 2227, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    if (auto f = CfgMethod<Kcfg_ListMethod>(k, 4)) out = ListBack(f(c, index, r));
  });
  return out;
}

void CfgSetLevel(Kcfg_DeviceClass *c, const SChar *dir, const SChar *file, SReport **slot) {
  if (slot) *slot = nullptr;
  Forward("ConfigurationWiring::SetDatabaseLevel", 2261, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    Text d(ToThis(dir)), f(ToThis(file));
    if (auto m = CfgMethod<Kcfg_SetLevelMethod>(k, 5))
      m(c, static_cast<Ktxt_TChar *>(d.p_), static_cast<Ktxt_TChar *>(f.p_), r);
  });
}

// Forwards one change to the host. The meaning of value depends on isText: it is the address of a
// string pointer for text and the address of a double otherwise.
void CfgInstall(Kcfg_DeviceClass *c, int32_t type, int32_t state, const SChar *first, const SChar *second,
                int32_t isText, const void *value, SReport **slot) {
  if (slot) *slot = nullptr;
  Forward("ConfigurationWiring::InstallChangeImmediate", 2280, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    auto m = CfgMethod<Kcfg_InstallMethod>(k, 6);
    if (!m) return;
    Text a(ToThis(first)), b(ToThis(second)), v;
    // Holds the converted value so that the host again receives an address, as the sibling passed
    // one. It must last until the call below has returned.
    union {
      Ktxt_TChar *text;
      double number;
    } temp{};
    if (value) {
      if (isText) {
        v.p_ = ToThis(*static_cast<const SChar *const *>(value));
        temp.text = static_cast<Ktxt_TChar *>(v.p_);
      } else {
        temp.number = *static_cast<const double *>(value);
      }
    }
    // A null value stays null, so the host can tell a change without a value, such as creating an
    // entry, from one that sets zero or empty text.
    m(c, type, state, static_cast<Ktxt_TChar *>(a.p_), static_cast<Ktxt_TChar *>(b.p_), isText, value ? &temp : nullptr,
      r);
  });
}

void CfgPrefGet(SPreference **record, SReport **slot) {
  if (slot) *slot = nullptr;
  if (!record || !*record) return;
  Forward("ConfigurationWiring::PreferenceGet", 2296, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    auto m = CfgMethod<Kcfg_PreferenceGetMethod>(k, 8);
    if (!m) return;
    ThisRecord t(*record, false);
    Kpmg_Preference *pointer = &t.r;
    // Unlike PrefGet, the configuration form of this call has no data argument; the record
    // handling is the same.
    m(&pointer, r);
    t.Back(pointer, record);
  });
}

void CfgPrefPut(SPreference *record, SReport **slot) {
  if (slot) *slot = nullptr;
  if (!record) return;
  Forward("ConfigurationWiring::PreferencePut", 2311, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    auto m = CfgMethod<Kcfg_PreferencePutMethod>(k, 9);
    if (!m) return;
    ThisRecord t(record, true);
    m(&t.r, r);
  });
}

void CfgWriteCategory(const SChar *cls, const SChar *device, const SChar *dir, const SChar *db, SReport **slot) {
  if (slot) *slot = nullptr;
  Forward("ConfigurationWiring::WriteCategory", 2327, slot, [&](Kept &k, Kerr_ErrorReport **r) {
    auto m = CfgMethod<Kcfg_WriteCategoryMethod>(k, 10);
    if (!m) return;
    Text a(ToThis(cls)), b(ToThis(device)), c(ToThis(dir)), d(ToThis(db));
    m(static_cast<Ktxt_TChar *>(a.p_), static_cast<Ktxt_TChar *>(b.p_), static_cast<Ktxt_TChar *>(c.p_),
      static_cast<Ktxt_TChar *>(d.p_), r);
  });
}

// Wiring functions by method id, in the same numbering as Kept::cfg. An entry moved here must move
// in the CfgMethod calls too, or the sibling would reach a function of another type.
const intptr_t kCfgWiring[11] = {0,
                                 reinterpret_cast<intptr_t>(&CfgQuery),
                                 reinterpret_cast<intptr_t>(&CfgGetClass),
                                 reinterpret_cast<intptr_t>(&CfgDirectories),
                                 reinterpret_cast<intptr_t>(&CfgDatabases),
                                 reinterpret_cast<intptr_t>(&CfgSetLevel),
                                 reinterpret_cast<intptr_t>(&CfgInstall),
                                 reinterpret_cast<intptr_t>(&CfgInitialize),
                                 reinterpret_cast<intptr_t>(&CfgPrefGet),
                                 reinterpret_cast<intptr_t>(&CfgPrefPut),
                                 reinterpret_cast<intptr_t>(&CfgWriteCategory)};

// Reads (id, value) pairs up to the id 0. An unknown id is skipped with its
// value (a value is never read as an id).
std::vector<std::pair<intptr_t, intptr_t>> ReadPairs(va_list args, const Ktxt_TChar *fn, int32_t number,
                                                     intptr_t lastId) {
  // The pairs (1, f), (42, x), (2, g) and the closing 0 give the list (1, f), (2, g) and one
  // printed message about 42.
  std::vector<std::pair<intptr_t, intptr_t>> pairs;
  for (;;) {
    // Ids and values are read as intptr_t, so callers have to pass them at pointer width,
    // including the closing 0.
    const intptr_t id = va_arg(args, intptr_t);
    if (id == 0) break;
    const intptr_t value = va_arg(args, intptr_t);
    // This range check is what lets the callers use the ids as indexes into fixed arrays.
    if (id < 1 || id > lastId) {
      PrintAndFree(
          kerr_CreateErrorReport(fn, number, 1, nullptr, KTXT_T("Unknown method: %ld"), static_cast<int32_t>(id)));
      continue;
    }
    pairs.emplace_back(id, value);
  }
  return pairs;
}

}  // namespace

extern "C" {

// Finds a function of the sibling by name. The result is null for an unknown name, a null name or
// a missing sibling.
void *kplg_FindAltFunction(const Ktxt_TChar *name) {
  KerrException frame("kint_wiring.cpp", "kplg_FindAltFunction");
  try {
    BasaltDll &d = Dll();
    if (!d.bind.sibling || !name) return nullptr;
    Text n(ToSibling(name));
#if BASALT_TEXT_WIDE
    const char *narrow = static_cast<char *>(n.p_);
#else
    // In this build the name is already in the narrow form dlvsym takes.
    const char *narrow = name;
#endif
    return ::dlvsym(d.bind.sibling, narrow, BASALT_SIBLING_VERSION_NODE);
  } catch (...) {
    KerrBoundaryCatch(frame, 1751);
  }
  return nullptr;
}

void kplg_SetLogFunction(Kfio_LogFunction function) {
  KerrException frame("kint_wiring.cpp", "kplg_SetLogFunction");
  try {
    BasaltDll &d = Dll();
    // Kept before the wiring function is installed, so the sibling's first log call already finds
    // the host's function. A null function uninstalls the wiring instead.
    d.kept.log = function;
    if (d.bind.setLogFunction) d.bind.setLogFunction(function ? &LogFunc : nullptr);
  } catch (...) {
    KerrBoundaryCatch(frame, 1763);
  }
}

void kplg_SetQueryFunction(Kfio_QueryFunction function) {
  KerrException frame("kint_wiring.cpp", "kplg_SetQueryFunction");
  try {
    BasaltDll &d = Dll();
    d.kept.query = function;
    // Works like the log setter: null from the host becomes null in the sibling, so its own
    // default applies and not a wiring function without a target.
    if (d.bind.setQueryFunction) d.bind.setQueryFunction(function ? &QueryFunc : nullptr);
  } catch (...) {
    KerrBoundaryCatch(frame, 1775);
  }
}

void kplg_SetAltErrorFunction(Kerr_AltErrorFunction function, void *data) {
  KerrException frame("kint_wiring.cpp", "kplg_SetAltErrorFunction");
  try {
    BasaltDll &d = Dll();
    d.kept.altError = function;
    // data goes to the sibling, which hands it to AltErrorFunc with each chain; it reaches the
    // host's function from there and is not kept here.
    if (d.bind.setAltErrorFunction) d.bind.setAltErrorFunction(function ? &AltErrorFunc : nullptr, data);
  } catch (...) {
    KerrBoundaryCatch(frame, 1786);
  }
}

void kplg_ErrorHandlerRegister(Kerr_ErrorHandlerFunction function, void *data) {
  KerrException frame("kint_wiring.cpp", "kplg_ErrorHandlerRegister");
  try {
    BasaltDll &d = Dll();
    // The handler is registered directly, without a wiring function, because both builds use the
    // same handler type.
    if (d.bind.errorHandlerRegister) d.bind.errorHandlerRegister(function, data);
  } catch (...) {
    KerrBoundaryCatch(frame, 1796);
  }
}

void kplg_InstanceCloseAll(void) {
  KerrException frame("kint_wiring.cpp", "kplg_InstanceCloseAll");
  try {
    BasaltDll &d = Dll();
    // Closes the sibling's instances; the library itself stays open, so later calls through the
    // bindings remain possible.
    if (d.bind.instanceCloseAll) d.bind.instanceCloseAll();
  } catch (...) {
    KerrBoundaryCatch(frame, 1806);
  }
}

void kplg_InitToolkit(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kint_wiring.cpp", "kplg_InitToolkit");
  try {
    BasaltDll &d = Dll();
    // The sibling's start-up entry is called with no start-up result kept. When there is no
    // sibling the call is skipped and err stays null.
    if (d.bind.initToolkit) d.bind.initToolkit(nullptr);
  } catch (...) {
    KerrBoundaryCatch(frame, 1817);
  }
  Out(frame, err);
}

void kplg_DeInitToolkit(void) {
  KerrException frame("kint_wiring.cpp", "kplg_DeInitToolkit");
  try {
    BasaltDll &d = Dll();
    if (d.bind.deInit) d.bind.deInit();
  } catch (...) {
    KerrBoundaryCatch(frame, 1829);
  }
}

// The sibling gets a wiring function just for the entries the host's table has, so an absent entry
// looks absent there too. A null table removes the meter functions from the sibling.
void kplg_SetAltMeterFuncs(const Kmet_MeterFuncs *table, void *clientData, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kint_wiring.cpp", "kplg_SetAltMeterFuncs");
  try {
    BasaltDll &d = Dll();
    SMeterFuncs wiring{};
    if (table) {
      if (table->create) wiring.create = &MeterCreate;
      if (table->changeTaskName) wiring.changeTaskName = &MeterTaskName;
      if (table->cancelQuery) wiring.cancelQuery = &MeterCancel;
      if (table->progress) wiring.progress = &MeterInfo;
      if (table->sync) wiring.sync = &MeterSync;
      if (table->deleteMeter) wiring.deleteMeter = &MeterDelete;
      if (table->resetCancel) wiring.resetCancel = &MeterResetCancel;
      // The table is copied, so the host may discard its own after the call.
      d.kept.meter = *table;
    }
    if (d.bind.setAltMeterFuncs) {
      // The sibling writes its report in its own width into OtherSlot; Absorb then converts it
      // into the frame, and Out hands it to the caller.
      d.bind.setAltMeterFuncs(table ? &wiring : nullptr, clientData, frame.OtherSlot());
      frame.Absorb(frame.OtherSlot());
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 1841);
  }
  Out(frame, err);
}

void kplg_ConfigurationImplementationMethodsSet(Kerr_ErrorReport **err, ...) {
  if (err) *err = nullptr;
  KerrException frame("kint_wiring.cpp", "kplg_ConfigurationImplementationMethodsSet");
  try {
    va_list args;
    va_start(args, err);
    const auto pairs = ReadPairs(args, KTXT_T("BasaltDll::ConfigurationImplementationMethodsSetVaPtr"), 1219, 10);
    va_end(args);
    // The ids were limited to 1 to 10 by ReadPairs. When an id is given twice, the later value
    // wins.
    intptr_t given[11] = {};
    for (const auto &[id, f] : pairs) given[id] = f;
    BasaltDll &d = Dll();
    bool failed = false;
    if (d.bind.cfgMethodsSet) {
      // Initialisation, id 7, is installed ahead of the others. The methods go in one by one, and
      // the first refusal ends the loop.
      for (int id : {7, 1, 2, 3, 4, 5, 6, 8, 9, 10}) {
        bool present = false;
        // Looks for the id among the pairs and not for a value in given, so an id passed with a
        // null function counts as present.
        for (const auto &p : pairs) present = present || p.first == id;
        if (!present) continue;
        d.bind.cfgMethodsSet(frame.OtherSlot(), static_cast<intptr_t>(id), kCfgWiring[id], intptr_t{0});
        if (*frame.OtherSlot()) {
          failed = true;
          frame.Absorb(frame.OtherSlot());
          break;
        }
      }
    }
    if (!failed)
      for (int id = 1; id <= 10; ++id) d.kept.cfg[id] = given[id];
  } catch (...) {
    KerrBoundaryCatch(frame, 1858);
  }
  Out(frame, err);
}

void kplg_PreferenceImplementationMethodsSet(int32_t threadSafe, Kerr_ErrorReport **err, ...) {
  if (err) *err = nullptr;
  KerrException frame("kint_wiring.cpp", "kplg_PreferenceImplementationMethodsSet");
  try {
    va_list args;
    va_start(args, err);
    const auto pairs = ReadPairs(args, KTXT_T("BasaltDll::PreferenceImplementationMethodsSetVaPtr"), 1046, 9);
    va_end(args);
    intptr_t given[10] = {};
    bool has[10] = {};
    for (const auto &[id, v] : pairs) {
      given[id] = v;
      has[id] = true;
    }
    // Id 9 carries the implementation's name as a pointer to text, not a function; without it the
    // name is empty.
    const Ktxt_TChar *name = has[9] ? reinterpret_cast<const Ktxt_TChar *>(given[9]) : KTXT_T("");
    Text converted(ToSibling(name));
    BasaltDll &d = Dll();
    if (d.bind.prefMethodsSet) {
      // Yields the wiring function for an id the host filled and 0 otherwise, so the sibling does
      // not get a wiring function without a host function behind it.
      auto w = [&](int id, auto f) { return has[id] && given[id] ? reinterpret_cast<intptr_t>(f) : intptr_t{0}; };
      // Ids 1 and 3 hold values that are passed on as they are. The casts to intptr_t matter
      // because the sibling reads a variable argument list at that width.
      d.bind.prefMethodsSet(threadSafe, frame.OtherSlot(), intptr_t{1}, given[1], intptr_t{2}, w(2, &PrefInitialize),
                            intptr_t{3}, given[3], intptr_t{4}, w(4, &PrefFlush), intptr_t{5}, w(5, &PrefAddCallback),
                            intptr_t{6}, w(6, &PrefRemoveCallback), intptr_t{7}, w(7, &PrefGet), intptr_t{8},
                            w(8, &PrefPut), intptr_t{9}, reinterpret_cast<intptr_t>(converted.p_), intptr_t{0});
      if (*frame.OtherSlot()) {
        frame.Absorb(frame.OtherSlot());
      } else {
        // The sibling keeps the name by reference: it lives in the object.
        kmsc_HeapFree(d.kept.prefName);
        d.kept.prefName = static_cast<SChar *>(converted.p_);
        // The name now belongs to the BasaltDll object; clearing the pointer keeps converted from
        // freeing it at the end of the block.
        converted.p_ = nullptr;
        d.kept.prefInit = reinterpret_cast<Kpmg_DatabaseInitialize>(given[2]);
        d.kept.prefFlush = reinterpret_cast<Kpmg_DatabaseFlush>(given[4]);
        d.kept.prefAdd = reinterpret_cast<Kpmg_PreferenceAddCB>(given[5]);
        d.kept.prefRem = reinterpret_cast<Kpmg_PreferenceRemCB>(given[6]);
        d.kept.prefGet = reinterpret_cast<Kpmg_PreferenceGetMethod>(given[7]);
        d.kept.prefPut = reinterpret_cast<Kpmg_PreferencePutMethod>(given[8]);
      }
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 1875);
  }
  Out(frame, err);
}

// Records a history event through the raster library and returns its result. Without that library
// the result is 0 and no error is reported.
int32_t kplg_HistoryEventGenerateAndAppend(_kstr_StringList *outputs, int32_t count, Ktxt_TChar **arguments,
                                           const Ktxt_TChar *text, _kstr_StringList *inputs, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  int32_t result = 0;
  KerrException frame("kint_wiring.cpp", "kplg_HistoryEventGenerateAndAppend");
  try {
    BasaltDll &d = Dll();
    // Checked before the conversion to size_t below, where -1 would become a huge length. The
    // exception turns into a report at the boundary.
    if (count < 0) throw std::bad_alloc();
    if (d.bind.history) {
      // Every converted copy is this build's own and freed here, whatever
      // the outcome: the raster library only reads them.
      Text x(ToSibling(text));
      std::unique_ptr<SList, void (*)(SList *)> o(nullptr, &FreeSiblingList), i(nullptr, &FreeSiblingList);
      o.reset(ListToSibling(outputs, frame));
      frame.Check(399);
      i.reset(ListToSibling(inputs, frame));
      frame.Check(399);
      std::vector<SChar *> array(static_cast<size_t>(count));
      // Without an argument array the raster library gets count null pointers; a null within the
      // array stays null as well.
      for (int32_t n = 0; n < count; ++n) array[n] = arguments ? ToSibling(arguments[n]) : nullptr;
      result = d.bind.history(o.get(), count, array.data(), static_cast<SChar *>(x.p_), i.get(), frame.OtherSlot());
      // Freed once the call has returned, since the raster library was reading these strings until
      // then.
      for (SChar *a : array) kmsc_HeapFree(a);
      frame.Absorb(frame.OtherSlot());
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 1888);
  }
  Out(frame, err);
  return result;
}

void kplg_DirectorySetTemporary(const Ktxt_TChar *folder, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kint_wiring.cpp", "kplg_DirectorySetTemporary");
  try {
    BasaltDll &d = Dll();
    if (d.bind.directorySetTemporary) {
      // A null folder stays null in the conversion and reaches the sibling as null.
      Text f(ToSibling(folder));
      d.bind.directorySetTemporary(static_cast<SChar *>(f.p_), frame.OtherSlot());
      frame.Absorb(frame.OtherSlot());
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 1900);
  }
  Out(frame, err);
}

}  // extern "C"

namespace {

// The core, below this layer, reads the heap size and the year window from
// the preference manager and writes the argument history through the
// wiring. Registered before any static object of the library is built; it
// only stores three pointers.
__attribute__((constructor(110))) void RegisterWithCore() {
  // The order of the pointers must match the fields of the hook record: number preference,
  // history, shutdown. Nothing is called here; the sibling is opened when one of the kplg_
  // functions first runs.
  basalt_impl::RegisterConfigLayerHooks(
      {&kpmg_GetNumberPreference, &kplg_HistoryEventGenerateAndAppend, &kplg_DeInitToolkit});
}

}  // namespace
