// The 8-bit build's bridge to the wide build: loading libkPrjU.so from this
// library's own folder, and carrying map projection objects and elevation
// infos across in their self-describing MIF forms. Built into kPrj only.
#include "kprj/kprj_bridge.h"

#if !KPRJ_TEXT_WIDE

#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include "kmsc.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

using WideReport = _Kerr_ErrorReportU;
using WideObject = Kprj_MapProjectionExU;
using WideInfo = Kprj_ElevationInfoU;

using WideFromMIF = WideObject *(*)(const char16_t *, const void *, int32_t, const char16_t *, const char16_t *,
                                    const void *, int32_t, const char16_t *, const char16_t *, WideReport **);
using WideToMIF = void (*)(const WideObject *, char16_t **, void **, int32_t *, char16_t **, char16_t **, void **,
                           int32_t *, char16_t **, char16_t **, WideReport **);
using WideInfoFromMIF = WideInfo *(*)(const void *, const char16_t *, const char16_t *, WideReport **);
using WideInfoToMIF = void (*)(const WideInfo *, void **, char16_t **, char16_t **, WideReport **);
using WideFree = void (*)(WideObject **);

// The loaded wide build and its entry points. The mutex guards the load. handle is set last and
// never cleared, so once Loaded has returned this record the function pointers no longer change
// and are read without the lock. A pointer is null when the library lacks that name.
struct Wide {
  std::mutex mutex;
  void *handle = nullptr;
  // Counts successful opens and is atomic because LoadCount reads it without the mutex. It goes
  // from 0 to 1 and stays there, as a kept handle stops further opens.
  std::atomic<int> loads{0};
  WideFromMIF fromMIF = nullptr;
  WideToMIF toMIF = nullptr;
  WideInfoFromMIF infoFromMIF = nullptr;
  WideInfoToMIF infoToMIF = nullptr;
  WideFree free = nullptr;
};

Wide &TheWide() {
  // The language runs this initialisation once even when several threads arrive together. As the
  // object is never deleted, its mutex can still be locked while other statics are being destroyed
  // at exit.
  static Wide *wide = new Wide;  // lives to the end of the process
  return *wide;
}

// Its address lies inside this library, which is what dladdr needs to name the file the library
// was loaded from.
void OwnAnchor() {}

// Cuts the file name off the path that dladdr reports: "/a/b/lib.so" gives "/a/b", and a path
// without a slash gives ".". A file in the root folder gives an empty text, which the slash added
// by Loaded turns into the root again.
std::string OwnFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void *>(&OwnAnchor), &info) || !info.dli_fname) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Looks a name up in the given library under the sibling's version node. A missing name does not
// fail the load: dlvsym returns null, and the functions below test a pointer before they call
// through it.
template <typename F>
void Bind(void *library, const char *name, F *out) {
  *out = reinterpret_cast<F>(::dlvsym(library, name, KPRJ_SIBLING_VERSION_NODE));
}

// The wide build, opened on first need. A failure leaves a chain (the
// open's report under the loader's 242) and nothing kept, so the next call
// tries again.
Wide *Loaded(Kerr_ErrorReport **err) {
  Wide &w = TheWide();
  // Held across the open and the binding, so a thread that arrives during the first load waits and
  // then finds the finished record.
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.handle) return &w;
  const std::string file = OwnFolder() + "/" + KPRJ_SIBLING_LIBRARY_FILE;
  // RTLD_NOW makes unresolved symbols fail here, where they can be reported, instead of at some
  // later call. RTLD_LOCAL keeps the wide build's names, several of which this library also calls
  // in its own build, out of the global scope. RTLD_NODELETE keeps the bound pointers valid to the
  // end of the process.
  void *handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // dlerror clears its message once read and may return null, so it is called a single time and
    // the result is tested before it is printed.
    const char *why = ::dlerror();
    Kerr_ErrorReport *open =
        kerr_CreateErrorReport(KTXT_T("kdll_Open"), 1, 2, nullptr, KTXT_T("Could not load DLL %s: %s"), file.c_str(),
                               why ? why : "unknown error");
    Fail(err, KTXT_T("kprj_WideLibraryLoad"), 242, open, KTXT_T("kdll_Open failed"));
    return nullptr;
  }
  w.loads.fetch_add(1);
  Bind(handle, "kprj_ProjectionConvertFromMIF", &w.fromMIF);
  Bind(handle, "kprj_ProjectionConvertToMIF", &w.toMIF);
  Bind(handle, "kprj_ElevationInfoConvertFromMIF", &w.infoFromMIF);
  Bind(handle, "kprj_ElevationInfoConvertToMIF", &w.infoToMIF);
  Bind(handle, "kprj_ProjectionFree", &w.free);
  // Set after the pointers are bound, because a non-null handle makes every later call skip the
  // binding.
  w.handle = handle;
  return &w;
}

// A null text stays null, so an absent dictionary or name reaches the other build as absent and
// not as an empty text. Otherwise the result is a block the caller must free, which the
// conversions do through Blocks.
char16_t *Wider(const char *s) { return s ? ktxt_Text_Ascii2Unicode(nullptr, s, 0) : nullptr; }
char *Narrower(const char16_t *s) { return s ? ktxt_Text_Unicode2Ascii(nullptr, s, 0) : nullptr; }

// Blocks freed at the end of a conversion.
struct Blocks {
  std::vector<void *> p;
  // Returns its argument, so a call can be wrapped around the expression that makes the block.
  // Null passes through unrecorded.
  void *Keep(void *b) {
    if (b) p.push_back(b);
    return b;
  }
  // Runs on every way out of a conversion, so a kept pointer must not be returned or stored in the
  // result.
  ~Blocks() {
    for (void *b : p) kmsc_HeapFree(b);
  }
};

// A wide report is the wide build's record; it is dropped here, as the
// conversions report their own failure.
void DropWide(WideReport *report) {
  if (report) kerr_DeleteErrorReportExU(&report);
}

// The end of a conversion: the chain goes to the caller's slot, or is
// printed when there is none.
void HandOut(Slot &chain, Kerr_ErrorReport **err) {
  if (err) *err = chain.release();
  else chain.Print();
}

}  // namespace

int kprj_bridge::LoadCount() { return TheWide().loads.load(); }

// Answers from what is already bound and never loads the library: before the first successful
// load, and for a name not listed here, the result is null.
void *kprj_bridge::BoundEntry(const char *name) {
  Wide &w = TheWide();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!w.handle || !name) return nullptr;
  if (!std::strcmp(name, "kprj_ProjectionConvertFromMIF")) return reinterpret_cast<void *>(w.fromMIF);
  if (!std::strcmp(name, "kprj_ProjectionConvertToMIF")) return reinterpret_cast<void *>(w.toMIF);
  if (!std::strcmp(name, "kprj_ElevationInfoConvertFromMIF")) return reinterpret_cast<void *>(w.infoFromMIF);
  if (!std::strcmp(name, "kprj_ElevationInfoConvertToMIF")) return reinterpret_cast<void *>(w.infoToMIF);
  if (!std::strcmp(name, "kprj_ProjectionFree")) return reinterpret_cast<void *>(w.free);
  return nullptr;
}

// Carries a projection across in three steps: this build writes it as texts and byte blocks, the
// texts are widened, and the wide build's reader makes its own object from them. The caller owns
// the result and releases it with kprj_ProjectionFreeU, which hands it back to the wide build. A
// failure returns null.
extern "C" Kprj_MapProjectionExU *kprj_MapProjectionToUNICODE(const Kprj_MapProjectionEx *projection,
                                                              Kerr_ErrorReport **err) {
  constexpr const char *fn = "kprj_MapProjectionToUNICODE";
  if (err) *err = nullptr;
  Slot chain;
  WideObject *result = nullptr;
  if (!projection) {
    Fail(chain.slot(), fn, 19486, nullptr, "Invalid ANSI MapProjection structure");
    HandOut(chain, err);
    return nullptr;
  }
  // sub collects the report of a called function, and Fail then makes it the cause of this
  // function's own report in chain.
  Slot sub;
  if (!kprj_startup::Direct(kint_GetInit(), sub.slot(), fn, 19493)) {
    Fail(chain.slot(), fn, 19493, sub.release(), "InternalInit failed");
    HandOut(chain, err);
    return nullptr;
  }
  char *kind = nullptr, *pDict = nullptr, *pName = nullptr, *eDict = nullptr, *eName = nullptr;
  void *pBytes = nullptr, *eBytes = nullptr;
  int32_t pCount = 0, eCount = 0;
  kprj_ProjectionConvertToMIF(projection, &kind, &pBytes, &pCount, &pDict, &pName, &eBytes, &eCount, &eDict, &eName,
                              sub.slot());
  // The outputs are taken over before the error test, so whatever a failed conversion had already
  // allocated is freed as well.
  Blocks blocks;
  for (void *b : {static_cast<void *>(kind), static_cast<void *>(pDict), static_cast<void *>(pName),
                  static_cast<void *>(eDict), static_cast<void *>(eName), pBytes, eBytes})
    blocks.Keep(b);
  if (sub) {
    Fail(chain.slot(), fn, 19502, sub.release(), "kprj_ProjectionConvertToMIF failed");
    HandOut(chain, err);
    return nullptr;
  }
  // Only the texts are converted. The two byte blocks go on unchanged with their counts.
  char16_t *wKind = static_cast<char16_t *>(blocks.Keep(Wider(kind)));
  char16_t *wpDict = static_cast<char16_t *>(blocks.Keep(Wider(pDict)));
  char16_t *wpName = static_cast<char16_t *>(blocks.Keep(Wider(pName)));
  char16_t *weDict = static_cast<char16_t *>(blocks.Keep(Wider(eDict)));
  char16_t *weName = static_cast<char16_t *>(blocks.Keep(Wider(eName)));
  Wide *w = Loaded(sub.slot());
  if (!w) {
    Fail(chain.slot(), fn, 19519, sub.release(), "Failed to load libkPrjU.so");
  } else if (!w->fromMIF) {
    Fail(chain.slot(), fn, 19522, nullptr, "Failed to retrieve kprj_ProjectionConvertFromMIF from libkPrjU.so");
  } else {
    WideReport *wideErr = nullptr;
    result = w->fromMIF(wKind, pBytes, pCount, wpDict, wpName, eBytes, eCount, weDict, weName, &wideErr);
    // A report counts as a failure even when an object came with it. That object was made by the
    // wide build, so it goes back to the wide build's free routine and not to this one's.
    if (wideErr || !result) {
      DropWide(wideErr);
      if (result && w->free) w->free(&result);
      result = nullptr;
      Fail(chain.slot(), fn, 19546, nullptr, "kprj_MapProjectionToUNICODE:ProjectionConvertFromMIFable failed");
    }
  }
  HandOut(chain, err);
  return result;
}

// The way back. The object belongs to the wide build, so that build's writer has to be loaded and
// called first, and this build only reads what it wrote.
extern "C" Kprj_MapProjectionEx *kprj_MapProjectionToASCII(const Kprj_MapProjectionExU *projection,
                                                           Kerr_ErrorReport **err) {
  constexpr const char *fn = "kprj_MapProjectionToASCII";
  if (err) *err = nullptr;
  Slot chain, sub;
  Kprj_MapProjectionEx *result = nullptr;
  // Every return below goes through done, which hands out the chain and returns whatever result
  // holds at that moment, so a failing branch has to leave result null.
  auto done = [&]() {
    HandOut(chain, err);
    return result;
  };
  if (!kprj_startup::Direct(kint_GetInit(), sub.slot(), fn, 19628)) {
    Fail(chain.slot(), fn, 19628, sub.release(), "InternalInit failed");
    return done();
  }
  if (!projection) {
    Fail(chain.slot(), fn, 19631, nullptr, "Invalid UNICODE MapProjection structure");
    return done();
  }
  Wide *w = Loaded(sub.slot());
  if (!w) {
    Fail(chain.slot(), fn, 19634, sub.release(), "kprj_MapProjectionToASCII: Failed to load libkPrjU.so");
    return done();
  }
  // The library can be loaded and still lack this entry, so the pointer is tested apart from the
  // result of Loaded.
  if (!w->toMIF) {
    Fail(chain.slot(), fn, 19644, nullptr,
         "Failed to find kprj_ProjectionConvertToMIF function pointer in libkPrjU.so");
    return done();
  }
  char16_t *kind = nullptr, *pDict = nullptr, *pName = nullptr, *eDict = nullptr, *eName = nullptr;
  void *pBytes = nullptr, *eBytes = nullptr;
  int32_t pCount = 0, eCount = 0;
  WideReport *wideErr = nullptr;
  w->toMIF(projection, &kind, &pBytes, &pCount, &pDict, &pName, &eBytes, &eCount, &eDict, &eName, &wideErr);
  // The wide build allocated these blocks, yet they are freed here with kmsc_HeapFree, so both
  // builds have to use the same heap.
  Blocks blocks;
  for (void *b : {static_cast<void *>(kind), static_cast<void *>(pDict), static_cast<void *>(pName),
                  static_cast<void *>(eDict), static_cast<void *>(eName), pBytes, eBytes})
    blocks.Keep(b);
  if (wideErr) {
    DropWide(wideErr);
    Fail(chain.slot(), fn, 19673, nullptr, "kprj_MapProjectionToASCII:kprj_ProjectionConvertToMIF failed");
    return done();
  }
  char *aKind = static_cast<char *>(blocks.Keep(Narrower(kind)));
  char *apDict = static_cast<char *>(blocks.Keep(Narrower(pDict)));
  char *apName = static_cast<char *>(blocks.Keep(Narrower(pName)));
  char *aeDict = static_cast<char *>(blocks.Keep(Narrower(eDict)));
  char *aeName = static_cast<char *>(blocks.Keep(Narrower(eName)));
  result =
      kprj_ProjectionConvertFromMIF(aKind, pBytes, pCount, apDict, apName, eBytes, eCount, aeDict, aeName, sub.slot());
  // The caller gets either an object or a chain, so an object that arrives together with a report
  // is given up.
  if (sub || !result) {
    kprj_ProjectionFree(&result);
    Fail(chain.slot(), fn, 19688, sub.release(), "kprj_ProjectionConvertFromMIF failed");
  }
  return done();
}

// Works like kprj_MapProjectionToUNICODE, but an elevation info travels as one byte block, a
// dictionary and a design name, and the block goes without a count.
extern "C" Kprj_ElevationInfoU *kprj_ElevationInfoToUNICODE(const Kprj_ElevationInfo *info, Kerr_ErrorReport **err) {
  constexpr const char *fn = "kprj_ElevationInfoToUNICODE";
  if (err) *err = nullptr;
  Slot chain, sub;
  WideInfo *result = nullptr;
  auto done = [&]() {
    HandOut(chain, err);
    return result;
  };
  if (!kprj_startup::Direct(kint_GetInit(), sub.slot(), fn, 19751)) {
    Fail(chain.slot(), fn, 19751, sub.release(), "InternalInit failed");
    return done();
  }
  if (!info) {
    Fail(chain.slot(), fn, 19754, nullptr, "Empty input Kprj_ElevationInfoA parameter");
    return done();
  }
  void *bytes = nullptr;
  char *dict = nullptr, *name = nullptr;
  kprj_ElevationInfoConvertToMIF(info, &bytes, &dict, &name, sub.slot());
  Blocks blocks;
  blocks.Keep(bytes);
  blocks.Keep(dict);
  blocks.Keep(name);
  if (sub) {
    Fail(chain.slot(), fn, 19761, sub.release(), "kprj_ElevationInfoConvertToMIF failed");
    return done();
  }
  char16_t *wDict = static_cast<char16_t *>(blocks.Keep(Wider(dict)));
  char16_t *wName = static_cast<char16_t *>(blocks.Keep(Wider(name)));
  // Loaded only once this build's writer has succeeded, so an unusable input does not open the
  // library.
  Wide *w = Loaded(sub.slot());
  if (!w) {
    Fail(chain.slot(), fn, 19768, sub.release(), "Failed to load libkPrjU.so");
    return done();
  }
  if (!w->infoFromMIF) {
    Fail(chain.slot(), fn, 19771, nullptr,
         "Failed to find kprj_ElevationInfoConvertFromMIF function pointer in libkPrjU.so");
    return done();
  }
  WideReport *wideErr = nullptr;
  result = w->infoFromMIF(bytes, wDict, wName, &wideErr);
  if (wideErr || !result) {
    DropWide(wideErr);
    // No elevation free routine is bound from the wide build, so this build's routine is used
    // through a cast. That requires both builds' infos to have the same layout in whatever the
    // routine visits; kprj_ElevationInfoFreeU depends on the same rule.
    kprj_ElevationInfoFree(reinterpret_cast<Kprj_ElevationInfo **>(&result));
    Fail(chain.slot(), fn, 19784, nullptr, "kprj_ElevationInfoToUNICODE:kprj_ElevationInfoConvertFromMIF failed");
  }
  return done();
}

extern "C" Kprj_ElevationInfo *kprj_ElevationInfoToASCII(const Kprj_ElevationInfoU *info, Kerr_ErrorReport **err) {
  constexpr const char *fn = "kprj_ElevationInfoToASCII";
  if (err) *err = nullptr;
  Slot chain, sub;
  Kprj_ElevationInfo *result = nullptr;
  auto done = [&]() {
    HandOut(chain, err);
    return result;
  };
  if (!kprj_startup::Direct(kint_GetInit(), sub.slot(), fn, 19844)) {
    Fail(chain.slot(), fn, 19844, sub.release(), "InternalInit failed");
    return done();
  }
  if (!info) {
    Fail(chain.slot(), fn, 19847, nullptr, "Empty input Kprj_ElevationInfoU parameter");
    return done();
  }
  // Here the load cannot wait until after the writing step, because the writer itself comes from
  // the wide build.
  Wide *w = Loaded(sub.slot());
  if (!w) {
    Fail(chain.slot(), fn, 19851, sub.release(), "Failed to load libkPrjU.so");
    return done();
  }
  if (!w->infoToMIF) {
    Fail(chain.slot(), fn, 19854, nullptr,
         "Failed to find kprj_ElevationInfoConvertToMIF function pointer in libkPrjU.so");
    return done();
  }
  void *bytes = nullptr;
  char16_t *dict = nullptr, *name = nullptr;
  WideReport *wideErr = nullptr;
  w->infoToMIF(info, &bytes, &dict, &name, &wideErr);
  Blocks blocks;
  blocks.Keep(bytes);
  blocks.Keep(dict);
  blocks.Keep(name);
  if (wideErr) {
    DropWide(wideErr);
    Fail(chain.slot(), fn, 19870, nullptr, "kprj_ElevationInfoToASCII:kprj_ElevationInfoConvertToMIF failed");
    return done();
  }
  // Both narrowed texts stay in blocks until the function returns, so they outlive the reader that
  // builds result from them.
  char *aDict = static_cast<char *>(blocks.Keep(Narrower(dict)));
  char *aName = static_cast<char *>(blocks.Keep(Narrower(name)));
  result = kprj_ElevationInfoConvertFromMIF(bytes, aDict, aName, sub.slot());
  if (sub || !result) {
    kprj_ElevationInfoFree(&result);
    Fail(chain.slot(), fn, 19880, sub.release(), "kprj_ElevationInfoConvertFromMIF failed");
  }
  return done();
}

// Frees a projection with the build that made it. A null argument or an empty slot returns before
// Loaded, so freeing nothing never opens the library. If the library or its entry is missing the
// object is left as it is, and the report is printed because there is no argument to return it
// through.
extern "C" void kprj_ProjectionFreeU(Kprj_MapProjectionExU **projection) {
  constexpr const char *fn = "kprj_ProjectionFreeU";
  if (!projection || !*projection) return;
  Slot chain, sub;
  Wide *w = Loaded(sub.slot());
  if (!w) {
    Fail(chain.slot(), fn, 19385, sub.release(), "Failed to load libkPrjU.so");
  } else if (!w->free) {
    Fail(chain.slot(), fn, 19388, nullptr, "Failed to retrieve kprj_ProjectionFree from libkPrjU.so");
  } else {
    w->free(projection);
  }
  chain.Print();
}

// This and the next four take record types that have no separate wide form in these signatures, so
// this build's routines free them directly and the wide library is not needed.
extern "C" void kprj_ProParametersFreeU(Kprj_ProParameters **parameters) { kprj_ProParametersFree(parameters); }
extern "C" void kprj_DatumFreeU(Kprj_Datum **datum) { kprj_DatumFree(datum); }
extern "C" void kprj_MapInfoFreeU(Kprj_MapInfo **mapInfo) { kprj_MapInfoFree(mapInfo); }
extern "C" void kprj_ProjectionPairFreeU(Kprj_ProjectionPair **pair) { kprj_ProjectionPairFree(pair); }
extern "C" void kprj_SpheroidFreeU(Kprj_Spheroid **spheroid) { kprj_SpheroidFree(spheroid); }
extern "C" void kprj_ElevationInfoFreeU(Kprj_ElevationInfoU **info) {
  kprj_ElevationInfoFree(reinterpret_cast<Kprj_ElevationInfo **>(info));
}

#endif /* !KPRJ_TEXT_WIDE */
