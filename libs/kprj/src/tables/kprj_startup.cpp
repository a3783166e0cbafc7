// Start-up of the projection data: the init record, the three table reads,
// kprj_Init / InternalInit and the lazy start-up of the entry points.
//
// The context's word is read with acquire and written with release under
// one process-wide mutex (per build), so a context is loaded once even when
// several threads reach its empty word together, and a reader never sees a
// half-stored record.
#include "kprj_startup.h"
#include "kprj_report.h"
#include "kprj_tables_internal.h"

#include "kmsc.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

// The context word that holds the library's projection data.
constexpr int kDataWord = 5;

std::mutex &StartupMutex() {
  static std::mutex m;
  return m;
}

std::atomic_ref<intptr_t> Word(KINT_INITTOOLKITDATA *context) {
  return std::atomic_ref<intptr_t>(context->words[kDataWord]);
}

Kprj_InitData *Held(KINT_INITTOOLKITDATA *context) {
  return reinterpret_cast<Kprj_InitData *>(Word(context).load(std::memory_order_acquire));
}

void Store(KINT_INITTOOLKITDATA *context, Kprj_InitData *data) {
  Word(context).store(reinterpret_cast<intptr_t>(data), std::memory_order_release);
}

// The spheroid table of every init record is the chain of the process-wide
// spheroid table map, so the records share its entries. Each record that
// took the chain holds one share; the entries are freed (and so leave the
// map) with the last share only, and freeing one context's data never frees
// entries another context still walks. Taking the chain and dropping a share
// are serialised, so a read never returns entries being freed.
std::mutex &SpheroidShareMutex() {
  static std::mutex m;
  return m;
}

int32_t &SpheroidShares() {
  static int32_t shares = 0;
  return shares;
}

void DropSpheroidShare(Kprj_SpheroidTableEntry **table) {
  std::lock_guard<std::mutex> lock(SpheroidShareMutex());
  Kprj_SpheroidTableEntry *mine = *table;
  *table = nullptr;
  if (!mine) return;  // the record never took the chain
  int32_t &shares = SpheroidShares();
  if (shares > 0 && --shares > 0) return;
  Kprj_SpheroidTableEntry *all = mine;
  try {
    all = kprj::KprjSpheroidTableMap::Instance().GetSpheroidTableEntryList();
  } catch (const std::logic_error &) {
    // The map is gone (process exit): the record's chain is all there is.
  }
  kprj_SpheroidTableEntryFree(&all);
}

// InternalInit, with the start-up mutex held.
void InternalInitLocked(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("InternalInit");
  if (!context) {
    Slot r;
    context = kint_InitToolkit(r.slot());
    if (r || !context) {
      Fail(err, fn, 751, r.release(), KTXT_T("Failed to initialize Toolkit"));
      return;
    }
  }
  if (Held(context)) return;
  Slot r;
  Kprj_InitData *data = kprj_InitProjectionData(nullptr, nullptr, nullptr, r.slot());
  if (r) {
    kprj_InitDataFree(&data);
    Fail(err, fn, 761, r.release(), KTXT_T("Error returned from kprj_InitProjectionData"));
    return;
  }
  Store(context, data);
}

void InitLocked(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (context) {
    Kprj_InitData *old = Held(context);
    if (old) {
      Store(context, nullptr);
      kprj_InitDataFree(&old);
    }
  }
  Slot r;
  InternalInitLocked(context, r.slot());
  if (r) Fail(err, KTXT_T("kprj_Init"), 832, r.release(), KTXT_T("Failed to initialize toolkit"));
}

}  // namespace

// ---- The init record ----

extern "C" Kprj_InitData *kprj_InitDataCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *init = static_cast<Kprj_InitData *>(kmsc_HeapMalloc(sizeof(Kprj_InitData)));
  if (!init) Fail(err, KTXT_T("kprj_InitDataCreate"), 1, nullptr, KTXT_T("Error allocating InitData"));
  return init;
}

extern "C" void kprj_InitDataFree(Kprj_InitData **init) {
  if (!init || !*init) return;
  Kprj_InitData *d = *init;
  kprj_QueryFree(&d->queryTable);
  DropSpheroidShare(&d->spheroidTable);
  kprj_SPTableEntryFree(&d->spTable);
  // The elevation info design is the record's own copy; the dictionary and
  // the other designs are shared and stay.
  kmif_DesignDestroy(d->elevationInfoDesign);
  kmsc_HeapFree(d);
  *init = nullptr;
}

// ---- The table reads ----

extern "C" Kprj_Query *kprj_QueryTableRead(Kprj_Query **list, const T *file, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot r;
  Kprj_Query *read = kprj_QueryTableParse(nullptr, file, r.slot());
  if (r) {
    kprj_QueryFree(&read);
    Fail(err, KTXT_T("kprj_QueryTableRead"), 1, r.release(), KTXT_T("Error returned from kprj_QueryTableParse"));
    return list ? *list : nullptr;
  }
  if (!list) {
    kprj_QueryFree(&read);
    return nullptr;
  }
  *list = kprj_QueryList(*list, read, nullptr);
  return *list;
}

extern "C" Kprj_SpheroidTableEntry *kprj_SpheroidTableRead(Kprj_InitData *init, const T *file, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  std::lock_guard<std::mutex> lock(SpheroidShareMutex());
  Slot r;
  Kprj_SpheroidTableEntry *read = kprj_SpheroidTableParse(nullptr, file, r.slot());
  if (r) {
    Fail(err, KTXT_T("kprj_SpheroidTableRead"), 1, r.release(), KTXT_T("Error returned from kprj_SpheroidTableParse"));
    return init ? init->spheroidTable : nullptr;
  }
  if (!init) return read;
  // The map's chain is the table: appending it to itself changes nothing.
  const bool took = !init->spheroidTable;
  init->spheroidTable = kprj_SpheroidTableEntryList(init->spheroidTable, read, r.slot());
  if (took && init->spheroidTable) ++SpheroidShares();
  if (r) {
    Fail(err, KTXT_T("kprj_SpheroidTableRead"), 2, r.release(),
         KTXT_T("Error returned from kprj_SpheroidTableEntryList"));
  }
  return init->spheroidTable;
}

extern "C" Kprj_SPTableEntry *kprj_SPTableRead(Kprj_InitData *init, const T *file, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot r;
  Kprj_SPTableEntry *read = kprj_SPTableParse(nullptr, file, r.slot());
  if (r) {
    kprj_SPTableEntryFree(&read);
    Fail(err, KTXT_T("kprj_SPTableRead"), 1, r.release(), KTXT_T("Error returned from kprj_SPTableParse"));
    return init ? init->spTable : nullptr;
  }
  if (!init) {
    kprj_SPTableEntryFree(&read);
    return nullptr;
  }
  init->spTable = kprj_SPTableEntryList(init->spTable, read, nullptr);
  return init->spTable;
}

// ---- Loading ----

extern "C" Kprj_InitData *kprj_InitProjectionData(const T *queryFile, const T *spheroidFile, const T *spFile,
                                                  Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_InitProjectionData");
  Slot r;
  Kprj_InitData *init = kprj_InitDataCreate(r.slot());
  if (!init) {
    Fail(err, fn, 1, r.release(), KTXT_T("Error returned from kprj_InitDataCreate"));
    return nullptr;
  }
  // Only the last failure reaches the caller; an earlier one is printed.
  Slot last;
  auto step = [&](int32_t number, const T *message) {
    if (!r) return;
    last.Print();
    Fail(last.slot(), fn, number, r.release(), message);
  };
  kprj_QueryTableRead(&init->queryTable, queryFile, r.slot());
  step(2, KTXT_T("Error returned from kprj_QueryTableRead"));
  kprj_SpheroidTableRead(init, spheroidFile, r.slot());
  step(3, KTXT_T("Error returned from kprj_SpheroidTableRead"));
  kprj_SPTableRead(init, spFile, r.slot());
  step(4, KTXT_T("Error returned from kprj_SPTableRead"));
  init->dictionary = kprj_InitDictionaryCreate(init, r.slot());
  step(5, KTXT_T("Error returned from kprj_InitDictionaryCreate"));
  if (last) {
    if (err) *err = last.release();
  }
  return init;
}

extern "C" void kprj_Init(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err) {
  std::lock_guard<std::mutex> lock(StartupMutex());
  InitLocked(context, err);
}

// ---- The lazy start-up of the entry points ----

namespace kprj_startup {

Kprj_InitData *Load(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!context) return nullptr;
  if (Kprj_InitData *data = Held(context)) return data;
  std::lock_guard<std::mutex> lock(StartupMutex());
  if (Kprj_InitData *data = Held(context)) return data;  // another thread loaded it
  InitLocked(context, err);
  return Held(context);
}

Kprj_InitData *Strict(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err, const T *function, int32_t noContext,
                      int32_t initFailed, const T *noContextMessage, const T *initMessage) {
  if (!context) context = kint_GetInit();
  if (!context) {
    Fail(err, function, noContext, nullptr, noContextMessage);
    return nullptr;
  }
  Slot r;
  Kprj_InitData *data = Load(context, r.slot());
  if (!data) Fail(err, function, initFailed, r.release(), initMessage);
  return data;
}

Kprj_InitData *Lenient(KINT_INITTOOLKITDATA *context, bool print) {
  if (!context) context = kint_GetInit();
  if (!context) return nullptr;
  Slot r;
  Kprj_InitData *data = Load(context, r.slot());
  if (print) r.Print();
  return data;
}

Kprj_InitData *Direct(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err, const T *function, int32_t number) {
  if (!context) context = kint_GetInit();
  Slot r;
  Kprj_InitData *data = nullptr;
  if (context) {
    data = Load(context, r.slot());
  } else {
    std::lock_guard<std::mutex> lock(StartupMutex());
    InternalInitLocked(nullptr, r.slot());
    context = kint_GetInit();
    data = context ? Held(context) : nullptr;
  }
  if (!data)
    Fail(err, function, number, r.release(), KTXT_T("InternalInit failed; Failed to initialize kprj package."));
  return data;
}

Kprj_InitData *ClassBased(KINT_INITTOOLKITDATA *context, KerrException &frame) {
  if (!context) context = kint_GetInit();
  if (!context) frame.Throw(__LINE__, "Toolkit has not been initialized");
  Kprj_InitData *data = Load(context, frame);
  if (!data) frame.Throw();
  return data;
}

}  // namespace kprj_startup

Kprj_InitData *ProjectionDataGet() { return kprj_startup::Lenient(nullptr, true); }
