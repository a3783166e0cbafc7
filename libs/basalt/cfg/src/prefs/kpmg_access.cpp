// Preference access by category and name through the process-wide,
// replaceable preference implementation (an opaque data word and seven
// methods). Every access is one "use": the use count keeps an installation
// waiting until no access runs, so a table is never swapped under a caller.
#include "kpmg.h"
#include "kpmg_internal.h"
#include "kprf_internal.h"

#include "LegacyHelperTemplate.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <vector>

using namespace kpmg_internal;

namespace {

// Routes preference reads, writes, callback changes and flushes to whichever method table is
// installed, starting with the kprf_internal one. A public call builds a record on the stack,
// opens a Use that pins the table and initialises it if needed, then calls one method with the
// table's data word. Typed gets and puts share TypedGet, TypedPut and TextGet, which check the
// returned type and turn method failures into numbered reports. The state shared between threads
// sits in one Implementation object. A new table goes in only when its use count is zero, after
// the old table's terminate has run.
struct Methods {
  Kpmg_DatabaseInitialize initialize;
  Kpmg_DatabaseTerminate terminate;
  Kpmg_DatabaseFlush flush;
  Kpmg_PreferenceAddCB addCallback;
  Kpmg_PreferenceRemCB removeCallback;
  Kpmg_PreferenceGetMethod get;
  Kpmg_PreferencePutMethod put;
};

// useMutex guards the count, the flags and each replacement of the table. The methods themselves
// are read without the lock, which works because a reader has already raised useCount and a
// replacement waits for zero.
struct Implementation {
  std::mutex useMutex;
  std::condition_variable change;
  int32_t useCount = 0;
  // Non-zero means the methods do their own locking. With 0, each Use runs inside the kthr
  // thread-unsafe section.
  int32_t threadSafe = 1;
  // Set to 1 after initialize returns without a report, and back to 0 when a table is replaced, so
  // that each installed table gets its own initialisation on first use.
  int32_t initialised = 0;
  // An empty or null owner leaves the table open to replacement by anyone. The pointer is stored
  // without a copy, so the text has to stay valid while its table is installed.
  const Ktxt_TChar *owner = KTXT_T("");
  void *data = &kprf_internal::g_database;
  Methods methods{kprf_internal::DatabaseInitialize, kprf_internal::DatabaseTerminate, kprf_internal::DatabaseFlush,
                  kprf_internal::PreferenceAddCB,    kprf_internal::PreferenceRemCB,   kprf_internal::PreferenceGet,
                  kprf_internal::PreferencePut};
};

Implementation &Impl() {
  static Implementation *impl = new Implementation;  // lives for the process
  return *impl;
}

// One use: counts the caller in, enters the thread-unsafe section for an
// implementation that does not lock for itself, initialises on first use.
class Use {
 public:
  // Counting in comes first: from then on an installation has to wait, so the data word and
  // methods read later belong together. With printFailure the initialisation report is printed,
  // otherwise it is handed to the caller through err. Neither case stops the caller from going on
  // to its method call.
  Use(Kerr_ErrorReport **err, bool printFailure) {
    Implementation &im = Impl();
    {
      std::lock_guard<std::mutex> lock(im.useMutex);
      ++im.useCount;
      // The flag is kept per use so that the destructor leaves the section exactly when this
      // constructor entered it, even if a replacement changes im.threadSafe after the count drops.
      threadSafe_ = im.threadSafe != 0;
      data_ = im.data;
    }
    // Entered with useMutex released. The thread inside the section needs that mutex to count
    // itself out, so waiting here while holding it could block both threads.
    if (!threadSafe_) kthr_ThreadUnsafeCodeEnter();
    bool initialised;
    {
      // Read only after entering the section, so a thread that waited there for another's first
      // use sees the finished initialisation and does not repeat it.
      std::lock_guard<std::mutex> lock(im.useMutex);
      initialised = im.initialised != 0;
    }
    if (initialised) return;
    LegacyHelperTemplate<Kerr_ErrorReport> report;
    // Runs without useMutex held. If it reports an error, initialised stays 0 and the next use
    // tries again; a null initialize counts as success.
    if (im.methods.initialize) im.methods.initialize(data_, report);
    if (!report) {
      std::lock_guard<std::mutex> lock(im.useMutex);
      im.initialised = 1;
      return;
    }
    if (printFailure) {
      Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(report.GetData());
      PrintAndFree(kerr_CreateErrorReport(KTXT_T("ImplementationUseBegin"), 3073, 0, copy,
                                          KTXT_T("ImplementationUseBeginEx failed")),
                   copy);
    } else if (err) *err = report.Release();
  }
  // Counts out before leaving the section and wakes a waiting installation when the last use ends.
  // The order matters for the copied flag: once the count is zero, im.threadSafe may already
  // describe another table.
  ~Use() {
    Implementation &im = Impl();
    bool last;
    {
      std::lock_guard<std::mutex> lock(im.useMutex);
      --im.useCount;
      last = im.useCount == 0;
    }
    if (!threadSafe_) kthr_ThreadUnsafeCodeExit();
    // The decision was taken under the lock, but the wake-up is sent after it is released, so the
    // woken thread can take the mutex at once. It tests the count again, so a use that began in
    // between does no harm.
    if (last) im.change.notify_all();
  }
  void *Data() const { return data_; }
  const Methods &M() const { return Impl().methods; }

 private:
  bool threadSafe_ = true;
  void *data_ = nullptr;
};

// Builds a zeroed record that borrows the caller's strings. Such a record must not go to
// kpmg_PreferenceFree, which would free text the caller still owns. The process id lets callback
// entries be matched later.
Kpmg_Preference Record(const Ktxt_TChar *category, const Ktxt_TChar *name) {
  Kpmg_Preference r{};
  r.text = const_cast<Ktxt_TChar *>(KTXT_T(""));
  r.category = const_cast<Ktxt_TChar *>(category);
  r.parameter = const_cast<Ktxt_TChar *>(name);
  r.processId = ProcessId();
  return r;
}

using kprf_internal::Wrap;

// Report numbers that tell the public getters apart: no get method, get reported an error, and
// wrong type. kpmg_GetStringPreference, for example, passes 4257, 4272 and 4278.
struct GetNumbers {
  int32_t missing, failed, mismatch;
};

// Runs PREFERENCE_GET; true with the record filled when the preference
// exists and carries an accepted type. A text the record carries and the
// caller does not take is freed here unless keepText.
bool TypedGet(const Ktxt_TChar *fn, GetNumbers n, const Ktxt_TChar *category, const Ktxt_TChar *name,
              bool (*accepts)(int32_t), Kpmg_Preference *out, Kerr_ErrorReport **err) {
  Use use(nullptr, true);
  if (!use.M().get) {
    if (err) *err = kerr_CreateErrorReport(fn, n.missing, 2, nullptr, KTXT_T("Missing prefGet"));
    return false;
  }
  *out = Record(category, name);
  // The method receives the address of this pointer and sets it to null to say that the preference
  // does not exist. That is why the pointer is tested after the call, not the record.
  Kpmg_Preference *pointer = out;
  Kerr_ErrorReport *report = nullptr;
  use.M().get(use.Data(), &pointer, &report);
  const bool text = out->type == KPMG_STRING || out->type == KPMG_ENUM;
  if (report) {
    // The record may already carry a text when the method reports an error. Nobody above will see
    // the record, so the text is released here.
    if (pointer && text) kmsc_HeapFree(out->value.text);
    Wrap(err, fn, n.failed, report, KTXT_T("ImplementationMethods.prefGet failed"));
    return false;
  }
  // A preference that does not exist gives false without a report. Callers then return their
  // default and leave err empty, which separates this case from a failure.
  if (!pointer) return false;
  if (!accepts(out->type)) {
    if (text) kmsc_HeapFree(out->value.text);
    if (err) *err = kerr_CreateErrorReport(fn, n.mismatch, 2, nullptr, KTXT_T("Type mismatch"));
    return false;
  }
  return true;
}

// The record's text is only borrowed for the call, so nothing is freed here, whatever the outcome.
void TypedPut(const Ktxt_TChar *fn, int32_t missing, int32_t failed, Kpmg_Preference *record, Kerr_ErrorReport **err) {
  Use use(nullptr, true);
  if (!use.M().put) {
    if (err) *err = kerr_CreateErrorReport(fn, missing, 2, nullptr, KTXT_T("Missing prefPut"));
    return;
  }
  // Level 3 is neither 4 nor 5, the two levels that ParameterValuePut sends to the pending slot,
  // so the put is meant for the main value.
  record->level = 3;
  Kerr_ErrorReport *report = nullptr;
  use.M().put(use.Data(), record, &report);
  if (report) Wrap(err, fn, failed, report, KTXT_T("ImplementationMethods.prefPut failed"));
}

// Returns a heap text that the caller must free, whether it came from the preference or from the
// default. A null default is treated as an empty text.
Ktxt_TChar *TextGet(const Ktxt_TChar *fn, GetNumbers n, const Ktxt_TChar *category, const Ktxt_TChar *name,
                    const Ktxt_TChar *defaultValue, bool (*accepts)(int32_t), Kerr_ErrorReport **err) {
  ClearSlot(err);
  // The default is copied before the lookup, so a failed, missing or mistyped preference still
  // leaves something to return.
  Ktxt_TChar *result = kstr_Duplicate(defaultValue ? defaultValue : KTXT_T(""));
  if (!result) {
    if (defaultValue && err) *err = kerr_CreateErrorReport(fn, 4297, 2, nullptr, KTXT_T("kstr_Duplicate failed"));
    return nullptr;
  }
  Kpmg_Preference r;
  if (TypedGet(fn, n, category, name, accepts, &r, err)) {
    // The preference's text replaces the default copy, and its ownership moves from the record to
    // the result.
    kmsc_HeapFree(result);
    result = r.value.text;
  }
  // Reached when the preference was found but its text is null; the default is then copied a
  // second time.
  if (!result) {
    result = kstr_Duplicate(defaultValue ? defaultValue : KTXT_T(""));
    // An earlier report in err is kept and not overwritten by this one.
    if (!result && defaultValue && err && !*err)
      *err = kerr_CreateErrorReport(fn, 4297, 2, nullptr, KTXT_T("kstr_Duplicate failed"));
  }
  return result;
}

}  // namespace

namespace kpmg_internal {

// Collects id and value pairs up to and including the closing 0, so the result is never empty. The
// arguments 1, d, 2, f, 0 give five words. Each argument must be passed with the width of
// intptr_t, the closing 0 included, because va_arg reads them at that width.
std::vector<intptr_t> MethodWords(va_list args) {
  std::vector<intptr_t> words;
  for (;;) {
    const intptr_t id = va_arg(args, intptr_t);
    words.push_back(id);
    if (id == 0) break;
    words.push_back(va_arg(args, intptr_t));
  }
  return words;
}

}  // namespace kpmg_internal

extern "C" {

// Takes id and value pairs ended by id 0: id 1 is the data word, 2 to 8 are the methods and 9 is
// the optional owner. Ids 1 to 8 must all be present, though their values may be null. The call
// blocks until no use is running, so it must not be made from inside a preference method, whose
// own use would keep the count above zero.
void kpmg_PreferenceImplementationMethodsSetVaPtr(int32_t threadSafe, Kerr_ErrorReport **err, const intptr_t *pairs) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kpmg_PreferenceImplementationMethodsSet");
  // Presence is tracked apart from the value, because a null method is a valid entry while a
  // left-out id is an error. Slot 0 stays unused so that ids index directly.
  bool given[9] = {};
  intptr_t values[9] = {};
  const Ktxt_TChar *owner = KTXT_T("");
  // An unknown id is skipped together with its value, so that a value can
  // never be taken for the next id.
  for (const intptr_t *p = pairs; p && p[0] != 0; p += 2) {
    const intptr_t id = p[0];
    if (id >= 1 && id <= 8) {
      given[id] = true;
      values[id] = p[1];
    } else if (id == 9) {
      owner = reinterpret_cast<const Ktxt_TChar *>(p[1]);
    } else {
      PrintAndFree(
          kerr_CreateErrorReport(fn, 3279, 1, nullptr, KTXT_T("Unknown method: %ld"), static_cast<int32_t>(id)));
    }
  }
  static const struct {
    int32_t number;
    const Ktxt_TChar *message;
  } kMissing[] = {{0, nullptr},
                  {3285, KTXT_T("Missing DATA")},
                  {3287, KTXT_T("Missing DATABASE_INITIALIZE")},
                  {3289, KTXT_T("Missing DATABASE_TERMINATE")},
                  {3291, KTXT_T("Missing DATABASE_FLUSH")},
                  {3293, KTXT_T("Missing PREFERENCE_ADD_CB")},
                  {3296, KTXT_T("Missing PREFERENCE_REM_CB")},
                  {3298, KTXT_T("Missing PREFERENCE_GET")},
                  {3300, KTXT_T("Missing PREFERENCE_PUT")}};
  // Checked before the wait and before anything is changed, so an incomplete list leaves the
  // current table running. If several ids are absent, the lowest is reported: without 3 and 7, the
  // caller gets 3289.
  for (int id = 1; id <= 8; ++id) {
    if (!given[id]) {
      if (err) *err = kerr_CreateErrorReport(fn, kMissing[id].number, 2, nullptr, kMissing[id].message);
      return;
    }
  }
  Methods m{reinterpret_cast<Kpmg_DatabaseInitialize>(values[2]), reinterpret_cast<Kpmg_DatabaseTerminate>(values[3]),
            reinterpret_cast<Kpmg_DatabaseFlush>(values[4]),      reinterpret_cast<Kpmg_PreferenceAddCB>(values[5]),
            reinterpret_cast<Kpmg_PreferenceRemCB>(values[6]),    reinterpret_cast<Kpmg_PreferenceGetMethod>(values[7]),
            reinterpret_cast<Kpmg_PreferencePutMethod>(values[8])};
  Implementation &im = Impl();
  const Ktxt_TChar *refusedBy = nullptr;
  bool refused = false;
  {
    std::unique_lock<std::mutex> lock(im.useMutex);
    // The wait gives up the mutex so that running uses can count out, and holds it again when the
    // count is zero. New uses then block at their first lock until the whole table has been
    // replaced.
    im.change.wait(lock, [&im] { return im.useCount == 0; });
    // A named owner locks the table. After an install by "A", one by "B" is refused and another by
    // "A" is accepted. The refusal is only printed and does not appear in err.
    const bool ownerFree = !im.owner || !*im.owner;
    const bool sameOwner = (!im.owner && !owner) || (im.owner && owner && ktxt_Text_strcmp(im.owner, owner) == 0);
    if (!ownerFree && !sameOwner) {
      refused = true;
      refusedBy = im.owner;
    } else {
      // The old table is terminated with its own data word, before either is overwritten. useMutex
      // is held during the call, so a terminate method must not start a preference access, which
      // would need the same mutex.
      if (im.methods.terminate) im.methods.terminate(im.data);
      im.initialised = 0;
      im.threadSafe = threadSafe;
      im.data = reinterpret_cast<void *>(values[1]);
      im.methods = m;
      // Installing seven null methods also clears the owner, whatever id 9 said, so the owner can
      // give up its claim and let anyone install next.
      const bool allNull =
          !m.initialize && !m.terminate && !m.flush && !m.addCallback && !m.removeCallback && !m.get && !m.put;
      im.owner = allNull ? KTXT_T("") : owner;
    }
  }
  // Printed after the lock is released, so that reporting does not hold up other uses.
  if (refused)
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("kpmg::ImplementationChange"), 3170, 1, nullptr,
                                        KTXT_T("Changing the preference implementation has been disabled by %s"),
                                        refusedBy ? refusedBy : KTXT_T("<NULL>")));
}

void kpmg_PreferenceImplementationMethodsSet(int32_t threadSafe, Kerr_ErrorReport **err, ...) {
  ClearSlot(err);
  va_list args;
  va_start(args, err);
  std::vector<intptr_t> words = MethodWords(args);
  va_end(args);
  Kerr_ErrorReport *inner = nullptr;
  // The report goes to a local slot first, so that it can be passed on to the caller as the cause
  // of one that names this function.
  kpmg_PreferenceImplementationMethodsSetVaPtr(threadSafe, &inner, words.data());
  if (inner)
    Wrap(err, KTXT_T("kpmg_PreferenceImplementationMethodsSet"), 3192, inner,
         KTXT_T("kpmg_PreferenceImplementationMethodsSetVaPtr failed"));
}

// Opening and closing one Use is enough to trigger the first-use initialisation. The inner braces
// end that use before the report is handled. The returned list is the one kprf_internal keeps,
// whichever table is installed, and it is returned even after a failure.
Kpmg_Category *kpmg_Init(Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kerr_ErrorReport *report = nullptr;
  { Use use(&report, false); }
  if (report) Wrap(err, KTXT_T("kpmg_Init"), 3383, report, KTXT_T("ImplementationMethods.dbInitialize failed"));
  return kprf_internal::DatabaseList();
}

// Drops any initialisation report, so callers who need to know about a failure should call
// kpmg_Init instead.
Kpmg_Category *kpmg_GetGlobalPreferenceHandle(void) {
  Kerr_ErrorReport *report = nullptr;
  Kpmg_Category *list = kpmg_Init(&report);
  kerr_DeleteErrorReportEx(&report);
  return list;
}

// Shared by close and both save functions, which differ in level: 1 for the user save, 2 for the
// global save, and the caller's own value for kpmg_Close. Unlike get and put, a null flush method
// is no error.
static void Flush(const Ktxt_TChar *fn, int32_t number, int32_t level, Kerr_ErrorReport **err) {
  ClearSlot(err);
  Use use(nullptr, true);
  if (!use.M().flush) return;
  Kerr_ErrorReport *report = nullptr;
  use.M().flush(use.Data(), level, &report);
  if (report) Wrap(err, fn, number, report, KTXT_T("ImplementationMethods.dbFlush failed"));
}

void kpmg_Close(void *, int32_t level, Kerr_ErrorReport **err) { Flush(KTXT_T("kpmg_Close"), 3444, level, err); }
void kpmg_SaveUserPreference(Kerr_ErrorReport **err) { Flush(KTXT_T("kpmg_SaveUserPreference"), 5225, 1, err); }
void kpmg_SaveGlobalPreference(Kerr_ErrorReport **err) { Flush(KTXT_T("kpmg_SaveGlobalPreference"), 5246, 2, err); }

// Accepts enum preferences too, since both types carry their value as text. The caller frees the
// result.
Ktxt_TChar *kpmg_GetStringPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Ktxt_TChar *defaultValue,
                                     Kerr_ErrorReport **err) {
  return TextGet(
      KTXT_T("kpmg_GetStringPreference"), {4257, 4272, 4278}, category, name, defaultValue,
      [](int32_t t) { return t == KPMG_STRING || t == KPMG_ENUM; }, err);
}

// Stricter than kpmg_GetStringPreference: a plain string preference gives a type mismatch report
// and a copy of the default.
Ktxt_TChar *kpmg_GetEnumPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Ktxt_TChar *defaultValue,
                                   Kerr_ErrorReport **err) {
  return TextGet(
      KTXT_T("kpmg_GetEnumPreference"), {4561, 4576, 4580}, category, name, defaultValue,
      [](int32_t t) { return t == KPMG_ENUM; }, err);
}

// The default comes back for a missing preference and for every error, so only err tells the two
// apart.
double kpmg_GetNumberPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, double defaultValue,
                                Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r;
  if (TypedGet(
          KTXT_T("kpmg_GetNumberPreference"), {4361, 4376, 4380}, category, name,
          [](int32_t t) { return t == KPMG_NUMBER; }, &r, err))
    return r.value.number;
  return defaultValue;
}

int32_t kpmg_GetBooleanPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, int32_t defaultValue,
                                  Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r;
  if (TypedGet(
          KTXT_T("kpmg_GetBooleanPreference"), {4458, 4473, 4477}, category, name,
          [](int32_t t) { return t == KPMG_BOOLEAN; }, &r, err))
    return r.value.word;
  return defaultValue;
}

// The defaults are integers on a 0 to 255 scale, while the result holds fractions: a default red
// of 51 becomes 0.2. If the get method is null or reports an error, the function returns before
// writing to color.
void kpmg_GetColorPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, int32_t red, int32_t green,
                             int32_t blue, Kpmg_Color *color, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kpmg_GetColorPreference");
  if (!color) {
    if (err) *err = kerr_CreateErrorReport(fn, 4937, 2, nullptr, KTXT_T("Args"));
    return;
  }
  Use use(nullptr, true);
  if (!use.M().get) {
    if (err) *err = kerr_CreateErrorReport(fn, 4940, 2, nullptr, KTXT_T("Missing prefGet"));
    return;
  }
  Kpmg_Preference r = Record(category, name);
  Kpmg_Preference *pointer = &r;
  Kerr_ErrorReport *report = nullptr;
  use.M().get(use.Data(), &pointer, &report);
  if (report) {
    if (pointer && (r.type == KPMG_STRING || r.type == KPMG_ENUM)) kmsc_HeapFree(r.value.text);
    Wrap(err, fn, 4955, report, KTXT_T("ImplementationMethods.prefGet failed"));
    return;
  }
  color->valid = 1;
  bool set = true;
  // No such preference: the defaults apply and alpha is fully opaque, as there is no parameter for
  // a default alpha.
  if (!pointer) {
    color->red = red / 255.0;
    color->green = green / 255.0;
    color->blue = blue / 255.0;
    color->alpha = 1.0;
  } else if (r.type == KPMG_COLOR) {
    // Red is in the top byte and alpha in the lowest. 0xFF3300FF gives red 1.0, green 51 / 255 =
    // 0.2, blue 0 and alpha 1.0, so alphaUsed becomes 0.
    const uint32_t c = r.value.color;
    color->red = ((c >> 24) & 0xFF) / 255.0;
    color->green = ((c >> 16) & 0xFF) / 255.0;
    color->blue = ((c >> 8) & 0xFF) / 255.0;
    color->alpha = (c & 0xFF) / 255.0;
  } else {
    if (r.type == KPMG_STRING || r.type == KPMG_ENUM) kmsc_HeapFree(r.value.text);
    if (err) *err = kerr_CreateErrorReport(fn, 4968, 2, nullptr, KTXT_T("Type mismatch"));
    set = false;
  }
  if (set) color->alphaUsed = color->alpha != 1.0 ? 1 : 0;
}

void kpmg_PutStringPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Ktxt_TChar *value,
                              Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = Record(category, name);
  r.type = KPMG_STRING;
  r.value.text = const_cast<Ktxt_TChar *>(value);
  TypedPut(KTXT_T("kpmg_PutStringPreference"), 4646, 4660, &r, err);
}

void kpmg_PutEnumPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Ktxt_TChar *value,
                            Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = Record(category, name);
  r.type = KPMG_ENUM;
  r.value.text = const_cast<Ktxt_TChar *>(value);
  TypedPut(KTXT_T("kpmg_PutEnumPreference"), 4851, 4865, &r, err);
}

void kpmg_PutNumberPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, double value,
                              Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = Record(category, name);
  r.type = KPMG_NUMBER;
  r.value.number = value;
  TypedPut(KTXT_T("kpmg_PutNumberPreference"), 4715, 4729, &r, err);
}

void kpmg_PutBooleanPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, int32_t value,
                               Kerr_ErrorReport **err) {
  ClearSlot(err);
  Kpmg_Preference r = Record(category, name);
  r.type = KPMG_BOOLEAN;
  r.value.word = value;
  TypedPut(KTXT_T("kpmg_PutBooleanPreference"), 4783, 4797, &r, err);
}

// Packs fractions into the byte order that kpmg_GetColorPreference unpacks. Each channel should
// lie between 0 and 1, because the bytes are joined without masking.
void kpmg_PutColorPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Kpmg_Color *color,
                             Kerr_ErrorReport **err) {
  ClearSlot(err);
  if (!color) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("kpmg_PutColorPreference"), 5035, 2, nullptr, KTXT_T("Args"));
    return;
  }
  // The cast drops the fraction instead of rounding: 0.5 * 255 = 127.5 becomes 127. Red 1.0, green
  // 0.5, blue 0 and alpha 1.0 are therefore stored as 0xFF7F00FF.
  const uint32_t r8 = static_cast<uint32_t>(static_cast<int32_t>(color->red * 255));
  const uint32_t g8 = static_cast<uint32_t>(static_cast<int32_t>(color->green * 255));
  const uint32_t b8 = static_cast<uint32_t>(static_cast<int32_t>(color->blue * 255));
  const uint32_t a8 = static_cast<uint32_t>(static_cast<int32_t>(color->alpha * 255));
  Kpmg_Preference r = Record(category, name);
  r.type = KPMG_COLOR;
  r.value.color = ((r8 * 256u | g8) * 256u | b8) * 256u | a8;
  TypedPut(KTXT_T("kpmg_PutColorPreference"), 5037, 5054, &r, err);
}

void kpmg_AddPreferenceCallback(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                void (*function)(void *data, Kpmg_Preference *record), void *data,
                                Kerr_ErrorReport **err) {
  ClearSlot(err);
  const Ktxt_TChar *fn = KTXT_T("kpmg_AddPreferenceCallback");
  Use use(nullptr, true);
  if (!use.M().addCallback) {
    if (err) *err = kerr_CreateErrorReport(fn, 4028, 2, nullptr, KTXT_T("Missing prefAddCB"));
    return;
  }
  Kpmg_Preference r = Record(category, name);
  // Both the record and this callback entry live on the stack, so an add method has to copy
  // whatever it wants to keep after the call.
  Kprf_PreferenceCallback cb{0, data, function, nullptr};
  Kerr_ErrorReport *report = nullptr;
  use.M().addCallback(use.Data(), &r, &cb, &report);
  if (report) Wrap(err, fn, 4031, report, KTXT_T("ImplementationMethods.prefAddCB failed"));
}

// Function and data are placed both in the record and in the callback entry, so that a remove
// method can take them from either.
static void RemoveCallbacks(const Ktxt_TChar *fn, int32_t missing, int32_t failed, const Ktxt_TChar *category,
                            const Ktxt_TChar *name, void (*function)(void *, Kpmg_Preference *), void *data,
                            Kerr_ErrorReport **err) {
  ClearSlot(err);
  Use use(nullptr, true);
  if (!use.M().removeCallback) {
    if (err) *err = kerr_CreateErrorReport(fn, missing, 2, nullptr, KTXT_T("Missing prefRemCB"));
    return;
  }
  Kpmg_Preference r = Record(category, name);
  r.callback = reinterpret_cast<Kpmg_CallbackFunction>(function);
  r.callbackData = data;
  Kprf_PreferenceCallback cb{0, data, function, nullptr};
  Kerr_ErrorReport *report = nullptr;
  use.M().removeCallback(use.Data(), &r, &cb, &report);
  if (report) Wrap(err, fn, failed, report, KTXT_T("ImplementationMethods.prefRemCB failed"));
}

// Passes a null function and null data, which leaves the choice of what to remove to the installed
// method. The Ex form names one function and data pair.
void kpmg_RemovePreferenceCallback(const Ktxt_TChar *category, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  RemoveCallbacks(KTXT_T("kpmg_RemovePreferenceCallback"), 4102, 4105, category, name, nullptr, nullptr, err);
}

void kpmg_RemovePreferenceCallbackEx(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                     void (*function)(void *data, Kpmg_Preference *record), void *data,
                                     Kerr_ErrorReport **err) {
  RemoveCallbacks(KTXT_T("kpmg_RemovePreferenceCallbackEx"), 4178, 4181, category, name, function, data, err);
}

}  // extern "C"
