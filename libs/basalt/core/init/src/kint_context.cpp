// The toolkit context: the once-only start-up, the per-process init record,
// the null device, the printers of reports and log lines, and the list
// conversions between the two text forms.
#include "kconv.h"
#include "kint.h"

#include "KerrException.h"
#include "kcfg.h"
#include "kplg.h"
#include "kpmg.h"
#include "kstr.h"

#include <kthr.h>
#include <ostralog/Log.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace {

const char *const kSource = "kint_context.cpp";

Kthr_Mutex g_initMutex = nullptr;  // guards the record pointer and the null device
KINT_INITTOOLKITDATA *g_initData = nullptr;
_kfio_FdRec *g_nullDevice = nullptr;
// Raised in the printer's catch block and taken down by exchange(false) on the next print, so a
// loss is announced once and not on each later chain. g_messagesLost works the same way for log
// lines.
std::atomic<bool> g_errorsLost{false};
std::atomic<bool> g_messagesLost{false};
// Starts true so that the first failed start-up logs the "not installed" line; the exchange(false)
// in InitToolkit keeps later failures from repeating it.
std::atomic<bool> g_notInstalled{true};
std::once_flag g_startOnce;

const char *const kLostWarning = "Warning: Some diagnostic messages may have been lost due to a previous error\n";

void HeapModeNoop(void) {}

// KintOstInit::get_InitToolkitData: two racing callers both allocate; the
// first to store wins and the other frees its copy.
KINT_INITTOOLKITDATA *GetInitToolkitData() {
  {
    // The block ends the lock before the allocation and the callback registration, so neither runs
    // while g_initMutex is held.
    KthrMutex lock(&g_initMutex);
    if (g_initData) return g_initData;
  }
  auto *record = static_cast<KINT_INITTOOLKITDATA *>(kmsc_HeapMalloc(sizeof(KINT_INITTOOLKITDATA)));
  if (!record)
    OstraLog::CPPException<std::out_of_range>(kSource, "KintOstInit::get_InitToolkitData")
        .Throw(189, "kmsc_New failed");
  // Both threads of a race get here, so the same pair of empty callbacks can be registered more
  // than once.
  kthr_RegisterThreadSafeModeCallbacks(HeapModeNoop, HeapModeNoop);
  KthrMutex lock(&g_initMutex);
  // The second look is needed because another thread may have stored its record while the mutex
  // was free. Without it the later store would replace a pointer that callers already hold.
  if (g_initData) {
    kmsc_HeapFree(record);
  } else {
    g_initData = record;
  }
  return g_initData;
}

void ErrorOccurred(int32_t code, void *) { kerr_MessageLog(0, KTXT_T("Error %ld occurred"), code); }

using basalt_impl::ToOs;

// Adapters that drop the implementation data and call this build's
// default preference database.
void PrefInitialize(void *, Kerr_ErrorReport **err) { kprf_DefaultDatabaseInitialize(err); }
void PrefTerminate(void *) { kprf_DefaultDatabaseTerminate(); }
void PrefFlush(void *, int32_t level, Kerr_ErrorReport **err) { kprf_DefaultDatabaseFlush(level, err); }
void PrefAddCB(void *, Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err) {
  kprf_DefaultPreferenceAddCB(record, callback, err);
}
void PrefRemCB(void *, Kpmg_Preference *record, Kprf_PreferenceCallback *callback, Kerr_ErrorReport **err) {
  kprf_DefaultPreferenceRemCB(record, callback, err);
}
void PrefGet(void *, Kpmg_Preference **record, Kerr_ErrorReport **err) { kprf_DefaultPreferenceGet(record, err); }
void PrefPut(void *, Kpmg_Preference *record, Kerr_ErrorReport **err) { kprf_DefaultPreferencePut(record, err); }

// The text of one printed chain in its 8-bit form, put together on the
// stack (a chain of a few reports fits) and moved to the heap only when it
// outgrows that.
class ChainText {
 public:
  ChainText() = default;
  // Not copyable because m_data may point into the object's own m_local; a copied pointer would
  // still refer to the source object.
  ChainText(const ChainText &) = delete;
  ChainText &operator=(const ChainText &) = delete;

  const char *data() const { return m_data; }
  size_t size() const { return m_size; }

  // n bytes at the end, for the caller to fill.
  char *Room(size_t n) {
    // m_size never exceeds m_capacity, so the subtraction cannot wrap. With 1000 of 1024 bytes
    // used, a request for 30 exceeds the 24 left and grows the buffer first. The returned pointer
    // holds until the next Grow.
    if (n > m_capacity - m_size) Grow(n);
    char *at = m_data + m_size;
    m_size += n;
    return at;
  }
  void Put(const char *s, size_t n) { std::memcpy(Room(n), s, n); }
  template <size_t N>
  void Put(const char (&s)[N]) {
    // N counts the literal's terminating zero, which must not end up in the text: " >>>" has N = 5
    // and adds 4 bytes.
    Put(s, N - 1);
  }
  void PutNumber(int32_t number) {
    // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room
    // here. It writes no terminator, hence the length taken from done.ptr.
    char digits[16];
    const auto done = std::to_chars(digits, digits + sizeof digits, number);
    Put(digits, static_cast<size_t>(done.ptr - digits));
  }
  // The build's terminated text as ToOs gives it. The units are copied as
  // they are read (plain ASCII converts unit for unit); a text with any
  // other unit is taken back out and goes through the converter as a whole.
  void PutOs(const Ktxt_TChar *s) {
    // Kept so that the units copied below can be dropped again if the text turns out not to be
    // plain ASCII. The text must not be null; callers test for that first.
    const size_t start = m_size;
    using Unit = std::make_unsigned_t<Ktxt_TChar>;
    // The type is unsigned so that a unit with its high bit set compares as 0x80 or more and not
    // as a negative number. For example, 0x41 and 0xE9 or'ed together give 0xE9.
    Unit seen = 0;  // every unit or'ed together: >= 0x80 when one was
    size_t n = 0;
    // Each round fills the free room and ends the loop only when it meets the terminator before
    // the room is used up. A text of 10 units with 10 bytes free fills them, grows, and finds the
    // terminator in the next round with k = 0. The target pointer is taken anew each round because
    // Grow moves the buffer.
    for (;;) {
      char *at = m_data + m_size;
      const size_t room = m_capacity - m_size;
      size_t k = 0;
      for (; k < room; ++k) {
        const Unit c = static_cast<Unit>(s[n + k]);
        if (!c) break;
        seen |= c;
        at[k] = static_cast<char>(c);
      }
      m_size += k;
      n += k;
      if (k < room) break;
      Grow(1);
    }
    // With a char build the copied bytes are already the wanted form, so there is nothing to
    // convert.
    if constexpr (!std::is_same_v<Ktxt_TChar, char>) {
      if (seen >= 0x80) {
        // Going back to start discards the narrowed bytes, which are wrong for such a text: the
        // unit 0x00E9 was cut to one byte but needs two in UTF-8. The length n is known by now, so
        // the converter gets it without another scan.
        m_size = start;
        const std::string converted = basalt_impl::Convert<char, Ktxt_TChar>(s, n);
        Put(converted.data(), converted.size());
      }
    }
  }

 private:
  void Grow(size_t n) {
    // Doubling keeps repeated small appends cheap, and the second term covers one large request:
    // 1000 bytes used plus 5000 wanted gives 6000, not 2048.
    const size_t capacity = std::max(m_capacity * 2, m_size + n);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    // The copy must come before m_heap is replaced, since m_data may point into the block which
    // that assignment frees. If new throws, no member has changed yet.
    std::memcpy(bigger.get(), m_data, m_size);
    m_heap = std::move(bigger);
    m_data = m_heap.get();
    m_capacity = capacity;
  }

  char m_local[1024];
  std::unique_ptr<char[]> m_heap;
  char *m_data = m_local;
  size_t m_size = 0;
  size_t m_capacity = sizeof m_local;
};

// Turns a function pointer into an intptr_t, so that keys and values in the registration lists
// below all have one type.
template <class F>
intptr_t Word(F f) {
  return reinterpret_cast<intptr_t>(f);
}

}  // namespace

extern "C" {

KINT_INITTOOLKITDATA *kint_InitToolkit(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame(kSource, "kint_InitToolkit");
  KINT_INITTOOLKITDATA *record = nullptr;
  try {
    // On a throw record stays nullptr, and the report kept in frame goes to the caller's slot
    // through Release.
    record = GetInitToolkitData();
  } catch (...) {
    KerrBoundaryCatch(frame, 377);
  }
  if (err) *err = frame.Release();
  return record;
}

// Not a mere lookup: the first call creates the record. A failure gives nullptr with no report, as
// there is no slot to carry one.
KINT_INITTOOLKITDATA *kint_GetInit(void) {
  try {
    return GetInitToolkitData();
  } catch (...) {
    return nullptr;
  }
}

// kint_DeInit is the toolkit's shared empty body (kmsc_heap.cpp).

_kfio_FdRec **kmsc_AddressOf_KINT_NULLDEVICE(void) {
  KerrException frame(kSource, "KintNullDevice::get_AddressOfNullDevice");
  try {
    // Held across the open, so two threads cannot both open the device.
    KthrMutex lock(&g_initMutex);  // released on every path, also when the open throws
    if (!g_nullDevice) {
      g_nullDevice = kfio_Open(KTXT_T("/dev/null"), KTXT_T("w"), frame);
      frame.Check(308);
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 312);
  }
  // The address is returned even after a failed open, so a caller has to test what it points to.
  // As long as the handle is null, the next call tries the open again.
  return &g_nullDevice;
}

}  // extern "C"

// count must be the one the list was made with, as the list does not store its length. The pointer
// is cleared at the end, so a second call on it does nothing.
void U8StringListFree(char ***list, int32_t count) {
  if (!list || !*list) return;
  for (int32_t i = count - 1; i >= 0; --i) kmsc_HeapFree((*list)[i]);
  kmsc_HeapFree(*list);
  *list = nullptr;
}

// Gives 0 on success and -1 on failure. The out pointer is cleared before the other checks and set
// only once the whole list is made, so a caller never sees a partial list.
template <class To, class From, class Convert>
static int DupList(From **list, int32_t count, To ***out, Convert convert) {
  if (!out) return -1;
  *out = nullptr;
  if (count < 0) return -1;
  // An empty list still gets one slot, so count 0 yields a non-null list that has to be freed like
  // any other.
  auto **made = static_cast<To **>(kmsc_HeapMalloc(sizeof(To *) * static_cast<size_t>(count > 0 ? count : 1)));
  if (!made) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // A null entry keeps its place as a null entry, and a null list with count 3 gives three of
    // them. Nothing is stored for these, so this relies on kmsc_HeapMalloc returning zeroed
    // memory.
    if (!list || !list[i]) continue;
    const std::basic_string<To> text = convert(list[i]);
    made[i] = static_cast<To *>(kmsc_HeapMalloc((text.size() + 1) * sizeof(To)));
    if (!made[i]) {
      // Entry i is the one that failed, so the unwinding starts at i - 1 and then frees the array
      // itself.
      for (int32_t k = i - 1; k >= 0; --k) kmsc_HeapFree(made[k]);
      kmsc_HeapFree(made);
      return -1;
    }
    // Copies the units without a terminator; the extra unit allocated above has to be zero
    // already.
    std::copy(text.begin(), text.end(), made[i]);
  }
  *out = made;
  return 0;
}

int U16StringListDupToU8(char16_t **list, int32_t count, char ***out) {
  return DupList<char>(list, count, out, [](const char16_t *s) { return ktxt::narrow(std::u16string(s)); });
}

int U8StringListDupToU16(char **list, int32_t count, char16_t ***out) {
  return DupList<char16_t>(list, count, out, [](const char *s) { return ktxt::widen(std::string(s)); });
}

BASALT_NS_BEGIN

void DefaultToolkitContextUtil::ConfigureLoggingSystem() {
  const KintString path = kstr_PathExpand(KintString(KTXT_T("$VISTERA_HOME/etc/Logging/Logging.cfg")));
  OstraLog::Log::Configure(ktxt::widen(path));
}

// Walks from the outermost report along its causes and does not free the chain. Number 5 in
// function f with the message "bad" prints " ***ERROR NUMBER 5 IN FUNCTION f***" and then "
// >>>bad<<".
void DefaultToolkitContextUtil::Errors2ostream(void *stream, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode mode,
                                               Kerr_ErrorReport **) {
  auto *out = static_cast<std::ostream *>(stream);
  if (!out) return;
  try {
    // The chain's text is put together first and written at once.
    ChainText text;
    if (g_errorsLost.exchange(false)) text.Put(kLostWarning, std::strlen(kLostWarning));
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause) {
      // These severities print their message alone, without a number line. They are handled before
      // the mode test, so they appear in innermost mode too.
      if (r->severity == -1 || r->severity == 0) {
        if (r->message) {
          text.Put(" >>>");
          text.PutOs(r->message);
          text.Put("<<\n");
        }
        continue;
      }
      // Skips a numbered report that has a cause. If the last report of the chain has severity 0,
      // only message lines come out and no number line.
      if (mode == KERR_REPORT_INNERMOST && r->cause) continue;
      text.Put(" ***");
      if (r->severity == 1) text.Put("WARNING");
      else text.Put("ERROR");
      text.Put(" NUMBER ");
      text.PutNumber(r->number);
      if (r->function && *r->function) {
        text.Put(" IN FUNCTION ");
        text.PutOs(r->function);
      }
      text.Put("***\n");
      if (r->message) {
        text.Put(" >>>");
        text.PutOs(r->message);
        text.Put("<<\n");
      } else if (r->cause && r->cause->function) {
        // Without a message of its own, the report names the function of its cause: a cause in
        // kfio_Open prints " >>>kfio_Open failed<<".
        text.Put(" >>>");
        text.PutOs(r->cause->function);
        text.Put(" failed<<\n");
      }
    }
    // Written for an empty chain as well, which then prints as a single blank line.
    text.Put("\n");
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    out->flush();
  } catch (...) {
    g_errorsLost = true;
  }
}

// Errors2ostream casts this pointer back to std::ostream *, which is the exact type of std::cout.
// A stream of a derived type would have to be converted to std::ostream * before it becomes void
// *.
void *DefaultToolkitContextUtil::Errors2ostreamCoutArgs() { return &std::cout; }

void DefaultToolkitContextUtil::Messages2ostream(int, Kerr_ErrorReport **, const Ktxt_TChar *format, va_list args) {
  try {
    // Formatting reads from a copy, so the caller's argument list is not advanced.
    va_list copy;
    va_copy(copy, args);
    KtxtTextT<Ktxt_TChar> text(kstr_Vsprintf(nullptr, format, nullptr, copy));
    va_end(copy);
    if (g_messagesLost.exchange(false)) std::cout << kLostWarning;
    std::cout << ToOs(text.GetData()) << "\n";
    std::cout.flush();
  } catch (...) {
    g_messagesLost = true;
  }
}

KINT_INITTOOLKITDATA *DefaultToolkitContextUtil::InitToolkit(bool force, bool lock) {
  return InitToolkit({}, nullptr, nullptr, force, lock);
}

KINT_INITTOOLKITDATA *DefaultToolkitContextUtil::InitToolkit(const std::vector<KintString> &homes,
                                                             const Ktxt_TChar *architecture, const Ktxt_TChar *mode,
                                                             bool force, bool lock) {
  KerrException frame("kint_context.cpp", "Kint_InitToolkitData");
  KINT_INITTOOLKITDATA *record = nullptr;
  try {
    InitOSTRAToolkitPaths(homes, architecture, mode, force);
    // Registered ahead of the init calls, which are the first steps here that report into frame.
    kerr_ErrorHandlerRegister(ErrorOccurred, nullptr);
    kpmg_Init(frame);
    frame.Check(920);
    kcfg_Init(frame);
    frame.Check(923);
    record = kint_InitToolkit(frame);
    // This failure returns directly instead of throwing, so it does not pass through
    // KerrBoundaryCatch.
    if (!record && static_cast<Kerr_ErrorReport *>(frame)) {
      if (g_notInstalled.exchange(false)) kerr_MessageLog(1, KTXT_T("Vistera ToolKit is not installed"));
      return nullptr;  // the frame prints its chain
    }
    kplg_InitToolkit(frame);
    frame.Check(__LINE__);
    ConfigureLoggingSystem();
    kplg_ErrorHandlerRegister(ErrorOccurred, nullptr);
    {
      // The two branches differ only in the KPMG_IMPL_NAME pair, which is registered when lock is
      // set. A change to the other pairs has to be made in both lists.
      if (lock) {
        // The arguments are key and value pairs closed by a single zero key, so a new pair goes
        // before that zero. The zero after KPMG_IMPL_DATA is a value and not the end; the adapters
        // ignore their data argument, so none is needed.
        kplg_PreferenceImplementationMethodsSet(
            1, frame, intptr_t{KPMG_IMPL_DATABASE_INITIALIZE}, Word(PrefInitialize),
            intptr_t{KPMG_IMPL_DATABASE_TERMINATE}, Word(PrefTerminate), intptr_t{KPMG_IMPL_DATABASE_FLUSH},
            Word(PrefFlush), intptr_t{KPMG_IMPL_PREFERENCE_ADD_CB}, Word(PrefAddCB),
            intptr_t{KPMG_IMPL_PREFERENCE_REM_CB}, Word(PrefRemCB), intptr_t{KPMG_IMPL_PREFERENCE_GET}, Word(PrefGet),
            intptr_t{KPMG_IMPL_PREFERENCE_PUT}, Word(PrefPut), intptr_t{KPMG_IMPL_DATA}, intptr_t{0},
            intptr_t{KPMG_IMPL_NAME}, reinterpret_cast<intptr_t>(KTXT_T("DefaultToolkitContextUtil")), intptr_t{0});
      } else {
        kplg_PreferenceImplementationMethodsSet(
            1, frame, intptr_t{KPMG_IMPL_DATABASE_INITIALIZE}, Word(PrefInitialize),
            intptr_t{KPMG_IMPL_DATABASE_TERMINATE}, Word(PrefTerminate), intptr_t{KPMG_IMPL_DATABASE_FLUSH},
            Word(PrefFlush), intptr_t{KPMG_IMPL_PREFERENCE_ADD_CB}, Word(PrefAddCB),
            intptr_t{KPMG_IMPL_PREFERENCE_REM_CB}, Word(PrefRemCB), intptr_t{KPMG_IMPL_PREFERENCE_GET}, Word(PrefGet),
            intptr_t{KPMG_IMPL_PREFERENCE_PUT}, Word(PrefPut), intptr_t{KPMG_IMPL_DATA}, intptr_t{0}, intptr_t{0});
      }
      frame.Check(980);
    }
    {
      // Cleared first, so a method that the call does not fill in is passed on as zero. Below,
      // each number is the key of the function next to it, and the two must stay together.
      Kcfg_ImplementationMethods methods{};
      kcfg_PreferenceImplementationMethodsGet(&methods);
      kplg_ConfigurationImplementationMethodsSet(
          frame, intptr_t{1}, Word(methods.queryCreateAndExecute), intptr_t{2}, Word(methods.getClass), intptr_t{3},
          Word(methods.getDatabaseDirectories), intptr_t{4}, Word(methods.getDatabases), intptr_t{5},
          Word(methods.setDatabaseLevel), intptr_t{6}, Word(methods.installChangeImmediate), intptr_t{7},
          Word(methods.init), intptr_t{8}, Word(methods.preferenceGet), intptr_t{9}, Word(methods.preferencePut),
          intptr_t{10}, Word(methods.writeCategory), intptr_t{0});
      frame.Check(998);
    }
  } catch (...) {
    // The result is nullptr even if the record was already obtained. Handlers and methods
    // registered before the failure stay registered, and so does the record.
    KerrBoundaryCatch(frame, 1002);
    return nullptr;
  }
  return record;
}

namespace {

void StartUp(const std::vector<KintString> &homes, const Ktxt_TChar *architecture, const Ktxt_TChar *mode, bool force,
             bool lock) {
  // The arguments of the first context win: a later one with other homes, force or lock changes
  // nothing, and one built at the same time waits here. The result of InitToolkit is not looked
  // at, so after a nullptr the printers are still installed and start-up is not tried again.
  std::call_once(g_startOnce, [&] {
    DefaultToolkitContextUtil::InitToolkit(homes, architecture, mode, force, lock);
    void *cout = DefaultToolkitContextUtil::Errors2ostreamCoutArgs();
    kerr_SetAltErrorFunction(DefaultToolkitContextUtil::Errors2ostream, cout);
    kplg_SetAltErrorFunction(DefaultToolkitContextUtil::Errors2ostream, cout);
    // Installed after InitToolkit has returned, so lines logged during start-up are issued before
    // this function is in place.
    kfio_SetLogFunction(DefaultToolkitContextUtil::Messages2ostream);
    kplg_SetLogFunction(DefaultToolkitContextUtil::Messages2ostream);
  });
}

// A null home becomes an empty list, the same as giving no home, and KintString is never built
// from a null pointer.
std::vector<KintString> One(const Ktxt_TChar *home) {
  return home ? std::vector<KintString>{KintString(home)} : std::vector<KintString>{};
}

}  // namespace

// Uses true for both flags, so the preference methods are registered with their name.
DefaultToolkitContext::DefaultToolkitContext() { StartUp({}, nullptr, nullptr, true, true); }

DefaultToolkitContext::DefaultToolkitContext(const std::vector<KintString> &homes, const Ktxt_TChar *architecture,
                                             const Ktxt_TChar *mode, bool force, bool lock) {
  StartUp(homes, architecture, mode, force, lock);
}

DefaultToolkitContext::DefaultToolkitContext(const Ktxt_TChar *home, bool force, bool lock) {
  StartUp(One(home), nullptr, nullptr, force, lock);
}

DefaultToolkitContext::DefaultToolkitContext(const Ktxt_TChar *home, const Ktxt_TChar *architecture,
                                             const Ktxt_TChar *mode, bool force, bool lock) {
  StartUp(One(home), architecture, mode, force, lock);
}

DefaultToolkitContext::DefaultToolkitContext(const KintString &home, bool force, bool lock) {
  // A KintString cannot be null, so the list has one entry here even when the text is empty.
  StartUp({home}, nullptr, nullptr, force, lock);
}

BASALT_NS_END
