// Clocks and time conversions. Calendar times are 64-bit; local and UTC
// conversions use the reentrant C library functions.
#include "ktim.h"
#include "ktxt_string.h"

#include "kconv.h"
#include "kcore_hooks.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "kthr.h"

#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// Each thread has its own pair of start times in whole seconds; -1 means the timer was not
// started.
thread_local int64_t t_totalStart = -1;
thread_local int64_t t_lapStart = -1;

// Fixed English names keep the text independent of the C locale.
const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Thu Jan 01 00:00:00 1970\n" (two-digit day).
std::string AscText(const struct tm &t) {
  char buffer[64];
  // The double modulo brings any index into the table, negative ones included: a weekday of -1
  // gives (-1 + 7) % 7 = 6, "Sat".
  std::snprintf(buffer, sizeof buffer, "%.3s %.3s %02d %02d:%02d:%02d %d\n", kDays[(t.tm_wday % 7 + 7) % 7],
                kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buffer;
}

// Hands previous to kstr_StringCopy and returns its result, so callers must go on with the
// returned pointer.
T *Store(T *previous, const std::string &text) {
  const TString t = basalt_impl::Convert<T, char>(text.c_str());
  return kstr_StringCopy(previous, t.c_str());
}

// A negative start means the timer was not started: message is reported under the given function
// and number, and nothing is printed. Otherwise the time is split up; 3725 seconds give 1 hr, 2
// min., 5 sec.
void PrintElapsed(const T *label, int64_t start, const T *function, int number, const T *message) {
  if (start < 0) {
    Kerr_ErrorReport *r = kerr_CreateErrorReport(function, number, 2, nullptr, KTXT_T("%s"), message);
    PrintAndFree(&r);
    return;
  }
  const double x = static_cast<double>(static_cast<int64_t>(time(nullptr)) - start);
  const int32_t hours = static_cast<int32_t>(x / 3600);
  const int32_t minutes = static_cast<int32_t>((x - 3600.0 * hours) / 60);
  const double seconds = x - 3600.0 * hours - 60.0 * minutes;
  basalt_impl::HandlePrintf(basalt_impl::StdoutHandle(), KTXT_T("%s %lg seconds (%ld hr, %ld min., %lg sec.).\n"),
                            label ? label : KTXT_T(""), x, hours, minutes, seconds);
}

using SteadyClock = std::chrono::steady_clock;
// The zero point of ktim_PreciseTime, fixed by the first call. Initialization of a local static is
// thread-safe, so all threads share the same base.
const SteadyClock::time_point &PreciseBase() {
  static const SteadyClock::time_point base = SteadyClock::now();
  return base;
}

int CurrentYear() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Starting values for a minimum and a maximum: the first ordinary lap is below the one and above
// the other and replaces both. Until then Min and Max return these values.
constexpr double kLargest = 1.7976931348623157e308;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

}  // namespace

extern "C" {

// Sets both starts to the same moment, for the calling thread only.
void ktim_TimerStart(void) { t_totalStart = t_lapStart = static_cast<int64_t>(time(nullptr)); }

void ktim_TimerLap(const T *label) {
  PrintElapsed(label, t_lapStart, KTXT_T("ktim_TimerLap"), 340, KTXT_T("Invalid Key or kthr_TimerStart() not called"));
  // Restarts the lap only if the timer was running; otherwise the -1 would be overwritten and
  // later calls would no longer report the missing start. The total is unaffected.
  if (t_lapStart >= 0) t_lapStart = static_cast<int64_t>(time(nullptr));
}

void ktim_TimerTotal(const T *label) {
  PrintElapsed(label, t_totalStart, KTXT_T("ktim_TimerTotal"), 426,
               KTXT_T("Invalid Key or kthr_StartTimer() not called"));
}

long ktim_Clock(void) { return static_cast<long>(clock()); }

int64_t ktim_Time(int64_t *t) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (t) *t = now;
  return now;
}

// Fills in seconds and microseconds, the pair that ktim_UCtime formats. The result is 0 in every
// case.
int ktim_UTime(uint32_t words[2]) {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  if (words) {
    words[0] = static_cast<uint32_t>(tv.tv_sec);
    words[1] = static_cast<uint32_t>(tv.tv_usec);
  }
  return 0;
}

// Subtracts as integers before converting, so the difference is exact up to the precision of a
// double.
double ktim_Difftime(int64_t later, int64_t earlier) { return static_cast<double>(later - earlier); }

// As with mktime, out-of-range fields of broken are normalized in place. A null structure takes
// the same path as a failed conversion: -1, plus a report if err is given.
int64_t ktim_Mktime(struct tm *broken, Kerr_ErrorReport **err) {
  kerr_Init(err);
  time_t t = broken ? mktime(broken) : static_cast<time_t>(-1);
  if (t == static_cast<time_t>(-1)) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("Ktim_Mktime"), 646, 2, nullptr, KTXT_T("Error representing calendar time"));
    return -1;
  }
  return static_cast<int64_t>(t);
}

// A null time leaves previous as it is and returns it, so the caller's pointer remains usable.
T *ktim_Asctime(T *previous, const struct tm *broken) {
  if (!broken) return previous;
  return Store(previous, AscText(*broken));
}

// Formats in local time. If the value is null or cannot be converted, previous is returned
// unchanged.
T *ktim_Ctime(T *previous, const int64_t *t) {
  if (!t) return previous;
  const time_t value = static_cast<time_t>(*t);
  struct tm local {};
  if (!localtime_r(&value, &local)) return previous;
  return Store(previous, AscText(local));
}

// Without a structure from the caller one is allocated with kmsc_HeapMalloc, and it then belongs
// to the caller.
struct tm *ktim_Gmtime(struct tm *broken, const int64_t *t) {
  if (!t) return nullptr;
  if (!broken) broken = static_cast<struct tm *>(kmsc_HeapMalloc(sizeof(struct tm)));
  const time_t value = static_cast<time_t>(*t);
  return broken && gmtime_r(&value, broken) ? broken : nullptr;
}

struct tm *ktim_Localtime(struct tm *broken, const int64_t *t) {
  if (!t) return nullptr;
  if (!broken) broken = static_cast<struct tm *>(kmsc_HeapMalloc(sizeof(struct tm)));
  const time_t value = static_cast<time_t>(*t);
  return broken && localtime_r(&value, broken) ? broken : nullptr;
}

// All or nothing: if the text and its terminator do not fit, the buffer becomes empty and 0 is
// returned. Otherwise the result is the length in characters without the terminator.
size_t ktim_Strftime(T *buffer, size_t size, const T *format, const struct tm *broken) {
  if (!buffer || size == 0 || !format || !broken) return 0;
  const std::string f = basalt_impl::Convert<char>(format);
  // strftime writes 8-bit text, where one character can take several bytes, so the work buffer is
  // larger than size. The real limit is checked after converting back.
  std::vector<char> out(size * 4 + 64);
  const size_t n = std::strftime(out.data(), out.size(), f.c_str(), broken);
  const TString t = basalt_impl::Convert<T, char>(out.data(), n);
  if (t.size() + 1 > size) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, t.c_str(), (t.size() + 1) * sizeof(T));
  return t.size();
}

// The caller must not free the result. It is either a constant or a buffer of the calling thread,
// which that thread's next call overwrites. Null, negative and unconvertible times give the
// constant.
const T *ktim_TimeConvert(const int64_t *t) {
  static const T kPre[] = KTXT_T("Pre Jan 01 00:00:00 1970\n");
  thread_local TString text;
  if (!t || *t < 0) return kPre;
  const time_t value = static_cast<time_t>(*t);
  struct tm local {};
  if (!localtime_r(&value, &local)) return kPre;
  text = basalt_impl::Convert<T, char>(AscText(local).c_str());
  return text.c_str();
}

T *ktim_UCtime(T *previous, const uint32_t words[2]) {
  // Freed before any check, so previous is gone even when null is returned; the result has to
  // replace it.
  kmsc_HeapFree(previous);
  if (!words) return nullptr;
  const time_t value = static_cast<time_t>(words[0]);
  struct tm local {};
  if (!localtime_r(&value, &local)) return nullptr;
  std::string asc = AscText(local);
  // The last blank stands before the year, so the microseconds go in after the clock time. For 250
  // the text becomes "Thu Jan 01 00:00:00:250 1970"; the number is not padded with zeros.
  const size_t blank = asc.rfind(' ');
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s:%u %s", asc.substr(0, blank).c_str(), words[1],
                asc.substr(blank + 1).c_str());
  const TString t = basalt_impl::Convert<T, char>(buffer);
  return kstr_Duplicate(t.c_str());
}

// Leaves broken untouched when the time cannot be shown, so callers should fill it beforehand. On
// success tm_yday and tm_isdst still keep their old values.
struct tm *ktim_BigLocaltime(const double *big, struct tm *broken) {
  if (!big || !broken) return broken;
  // Stored times are outside input: NaN or a value beyond the range of
  // time_t (well past any calendar localtime shows) is unshowable.
  if (!std::isfinite(*big) || std::fabs(*big) >= 9.0e15) return broken;
  // The range test has to come first, because converting a double that does not fit the integer
  // type is undefined. Fractions are cut toward zero: -1.5 becomes -1.
  const time_t value = static_cast<time_t>(std::trunc(*big));
  struct tm local {};
  if (!localtime_r(&value, &local)) return broken;
  broken->tm_sec = local.tm_sec;
  broken->tm_min = local.tm_min;
  broken->tm_hour = local.tm_hour;
  broken->tm_mday = local.tm_mday;
  broken->tm_mon = local.tm_mon;
  broken->tm_year = local.tm_year;
  broken->tm_wday = local.tm_wday;
  return broken;
}

double ktim_BigMktime(const struct tm *broken) {
  if (!broken) return 0;
  // mktime normalizes its argument, so it gets a copy and the caller's structure stays as it was.
  struct tm copy = *broken;
  // Lets mktime work out daylight saving itself; ktim_BigLocaltime does not set that field, so its
  // old value cannot be relied on.
  copy.tm_isdst = -1;
  const time_t t = mktime(&copy);
  return static_cast<double>(t);
}

T *ktim_BigTimeConvert(const double *big) {
  if (!big) return nullptr;
  // Zeroed because ktim_BigLocaltime may leave it untouched; such a time then shows as "Sun Jan 00
  // 00:00:00 1900".
  struct tm local {};
  ktim_BigLocaltime(big, &local);
  const int year = local.tm_year + 1900;
  std::string asc = AscText(local);
  char yearText[16];
  std::snprintf(yearText, sizeof yearText, "%.4d\n", year);
  // The first 20 characters are weekday, month, day and clock time with the blank after it. The
  // year is written anew with at least four digits, so year 50 appears as "0050".
  asc = asc.substr(0, 20) + yearText;
  const TString t = basalt_impl::Convert<T, char>(asc.c_str());
  return kstr_Duplicate(t.c_str());
}

// Goes through local fields and back, which makes the value comparable with others from
// ktim_BigMktime.
double ktim_BigTime(double *big) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const double value = ktim_BigMktime(&local);
  if (big) *big = value;
  return value;
}

// Returns 0 for equal values, but also if either pointer is null or either value is NaN, since
// neither comparison holds then.
int ktim_BigTimeCompare(const double *a, const double *b) {
  if (!a || !b) return 0;
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// Places a two-digit year in the hundred years beginning at start. With start 1950, 70 gives 1970,
// while 49 first gives 1949 and then moves to 2049. A start below 100 is an offset from the
// current year, so -50 begins the window fifty years ago. Years outside 0 to 99 give -1.
int ktim_WindowedYear(int y, int start) {
  if (start < 100) start += CurrentYear();
  if (y < 0 || y > 99) return -1;
  int c = y + start - (start % 100);
  if (y < start % 100) c += 100;
  return c;
}

// The window begins fifty years ago unless the configuration layer has registered a preference
// getter, whose value then decides.
int ktim_UserYear(int y) {
  double start = -50;
  // The preference manager, registered by the configuration layer.
  const basalt_impl::ConfigLayerHooks *config = basalt_impl::ConfigHooks();
  if (config && config->getNumberPreference) {
    Kerr_ErrorReport *err = nullptr;
    start = config->getNumberPreference(KTXT_T("zml"), KTXT_T("window_year_start"), -50, &err);
    // The report is dropped on purpose: whatever the getter returned is used.
    kerr_DeleteErrorReportEx(&err);
  }
  return ktim_WindowedYear(y, static_cast<int>(start));
}

int ktim_HistoricalYear(int y) {
  // Checked here as well, because the -1 from ktim_WindowedYear would pass the test below and come
  // out as 99.
  if (y < 0 || y > 99) return -1;
  int year = ktim_WindowedYear(y, -90);
  // Moves results up to 1949 into the next century. If the window begins in 1934, 40 gives 1940
  // and then 2040, while 50 stays 1950.
  if (year <= 1949) year += 100;
  return year;
}

double ktim_PreciseTime(void) {
  // The base must be fetched before the clock is read; in the first call the difference would
  // otherwise be negative.
  const auto &base = PreciseBase();
  return std::chrono::duration<double>(SteadyClock::now() - base).count();
}

Ktim_PreciseTimer *ktim_initPreciseTimer(void) {
  auto *t = static_cast<Ktim_PreciseTimer *>(kmsc_HeapMalloc(sizeof(Ktim_PreciseTimer)));
  if (!t) return nullptr;
  t->start = t->lapStart = ktim_PreciseTime();
  // Negative means that no lap has been taken since the start or the last reset.
  t->lastLap = -1.0;
  return t;
}

// Does not move lapStart, so successive laps all count from the last reset or, without one, from
// creation.
double ktim_lapPreciseTimer(Ktim_PreciseTimer *t) {
  if (!t) return -1.0;
  t->lastLap = ktim_PreciseTime() - t->lapStart;
  return t->lastLap;
}

// Leaves start alone and restarts only the lap. With a null timer it still returns the current
// time.
double ktim_resetPreciseTimer(Ktim_PreciseTimer *t) {
  const double now = ktim_PreciseTime();
  if (t) {
    t->lapStart = now;
    t->lastLap = -1.0;
  }
  return now;
}

}  // extern "C"

// ---- KtimPrecisePerfTimer ----

BASALT_NS_BEGIN

struct KtimPrecisePerfTimer::Private {
  // One interval per thread, so several threads can use the same timer at once without disturbing
  // each other's start.
  struct Lap {
    bool running = false;
    double start = 0;
    double pause = 0;
  };
  TString name;
  double total = 0, minimum = kLargest, maximum = kSmallestNormal, average = 0, olympic = 0;
  uint32_t count = 0;
  // The latest durations, used only for the olympic average. The slots begin as zeros, which count
  // until they are overwritten.
  std::vector<double> ring;
  size_t position = 0;
  // Both on the ktim_PreciseTime scale; they limit how often Pause reports and clears.
  double lastReport = 0, lastClearing = 0;
  // Guards the statistics and the laps while Start, Pause and ClearStatistics work on them.
  Kthr_Mutex mutex = KTHR_MUTEX_NOT_CREATED;
  std::map<std::thread::id, Lap> laps;

  // A ring size of 0 becomes 1, because Pause takes a remainder by the size.
  Private(const T *n, unsigned ringSize) : name(n ? n : KTXT_T("")), ring(ringSize ? ringSize : 1, 0.0) {
    kthr_MutexCreate(&mutex);
  }
  ~Private() { kthr_MutexDestroy(&mutex); }
  // Takes no lock itself, so the caller must hold the mutex; Pause calls it while already holding
  // it. The ring and running laps survive.
  void Clear() {
    total = 0;
    minimum = kLargest;
    maximum = kSmallestNormal;
    average = 0;
    olympic = 0;
    count = 0;
  }
};

KtimPrecisePerfTimer::KtimPrecisePerfTimer(const T *name, unsigned int ringSize)
    : m_private(std::make_shared<Private>(name, ringSize)) {}
// Copies share one Private, so a lap measured through any of them goes into common statistics.
KtimPrecisePerfTimer::KtimPrecisePerfTimer(const KtimPrecisePerfTimer &other) = default;
KtimPrecisePerfTimer &KtimPrecisePerfTimer::operator=(const KtimPrecisePerfTimer &other) = default;
KtimPrecisePerfTimer::~KtimPrecisePerfTimer() = default;

void KtimPrecisePerfTimer::Start() {
  Private &p = *m_private;
  // The findings are noted under the lock and logged after it is released, so other threads do not
  // wait for the message output.
  bool overlapping = false, backwards = false;
  {
    KthrMutex lock(&p.mutex);
    // The first use by a thread creates its entry, which is not running.
    Private::Lap &lap = p.laps[std::this_thread::get_id()];
    if (lap.running) {
      // A second start without a pause keeps the original start time.
      overlapping = true;
    } else {
      const double now = ktim_PreciseTime();
      lap.running = true;
      backwards = now < lap.start;
      lap.start = now;
    }
  }
  if (overlapping)
    kerr_MessageLog(2, KTXT_T("%s (%s) Overlapping timer start."), KTXT_T("KtimPrecisePerfTimer::Start"),
                    p.name.c_str());
  if (backwards)
    kerr_MessageLog(2, KTXT_T("%s (%s) Time running backwards."), KTXT_T("KtimPrecisePerfTimer::Start"),
                    p.name.c_str());
}

void KtimPrecisePerfTimer::Pause() {
  Private &p = *m_private;
  bool overlapping = false, backwards = false, report = false, cleared = false;
  double avg = 0, mn = 0, mx = 0, ol = 0;
  {
    KthrMutex lock(&p.mutex);
    Private::Lap &lap = p.laps[std::this_thread::get_id()];
    // A pause without a start adds nothing to the statistics.
    if (!lap.running) {
      overlapping = true;
    } else {
      lap.running = false;
      lap.pause = ktim_PreciseTime();
      backwards = lap.pause < lap.start;
      const double d = lap.pause - lap.start;
      // Laps from all threads are added up, so the total can exceed the time that really passed.
      p.total += d;
      if (d < p.minimum) p.minimum = d;
      if (d > p.maximum) p.maximum = d;
      ++p.count;
      p.average = p.total / p.count;
      p.position = (p.position + 1) % p.ring.size();
      p.ring[p.position] = d;
      double sum = 0, largest = kSmallestNormal, smallest = kLargest;
      for (double v : p.ring) {
        sum += v;
        if (v > largest) largest = v;
        if (v < smallest) smallest = v;
      }
      // The mean without one largest and one smallest value: a ring of 1, 2, 3 and 10 gives (16 -
      // 10 - 1) / 2 = 2.5. With two slots or fewer nothing would be left to divide by, hence the
      // 0.
      p.olympic = p.ring.size() > 2 ? (sum - largest - smallest) / double(p.ring.size() - 2) : 0;
      if (lap.pause - p.lastReport > 1.0) {
        p.lastReport = lap.pause;
        report = true;
        // Copied before the clearing below can reset them, and because the message is built after
        // the lock is released.
        avg = p.average;
        mn = p.minimum;
        mx = p.maximum;
        ol = p.olympic;
      }
      if (lap.pause - p.lastClearing > 30.0) {
        p.Clear();
        p.lastClearing = lap.pause;
        cleared = true;
      }
    }
  }
  if (overlapping)
    kerr_MessageLog(2, KTXT_T("%s (%s) Overlapping timer pause."), KTXT_T("KtimPrecisePerfTimer::Pause"),
                    p.name.c_str());
  if (backwards)
    kerr_MessageLog(2, KTXT_T("%s (%s) Time running backwards."), KTXT_T("KtimPrecisePerfTimer::Pause"),
                    p.name.c_str());
  if (report) {
    std::ostringstream line;
    line << ": avg = " << avg << ", min = " << mn << ", max = " << mx << ", olympic = " << ol;
    const TString numbers = basalt_impl::Convert<T, char>(line.str().c_str());
    kerr_MessageLog(0, KTXT_T("%s%s"), p.name.c_str(), numbers.c_str());
  }
  if (cleared) kerr_MessageLog(0, KTXT_T("%s: Clearing timer statistics."), p.name.c_str());
}

void KtimPrecisePerfTimer::ClearStatistics() {
  KthrMutex lock(&m_private->mutex);
  m_private->Clear();
}

double KtimPrecisePerfTimer::Total() const { return m_private->total; }
double KtimPrecisePerfTimer::Average() const { return m_private->average; }
double KtimPrecisePerfTimer::Min() const { return m_private->minimum; }
double KtimPrecisePerfTimer::Max() const { return m_private->maximum; }
double KtimPrecisePerfTimer::Olympic() const { return m_private->olympic; }
uint32_t KtimPrecisePerfTimer::Count() const { return m_private->count; }

namespace {
// Reads the system clock, not the steady clock behind ktim_PreciseTime, so the two kinds of value
// must not be mixed.
int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

KtimPreciseTimer::KtimPreciseTimer() : m_startMicroseconds(NowMicroseconds()) {}

double KtimPreciseTimer::Elapsed() const { return double(NowMicroseconds() - m_startMicroseconds) / 1e6; }

double KtimPreciseTimer::Restart() {
  // Has to be read before the start time is overwritten.
  const double e = Elapsed();
  m_startMicroseconds = NowMicroseconds();
  return e;
}

BASALT_NS_END

extern "C" {
// With ten slots the olympic average covers eight laps, the largest and the smallest being left
// out.
KtimPrecisePerfTimer *ktim_PerformanceTimerCreate(const T *name) { return new KtimPrecisePerfTimer(name, 10); }
void ktim_PerformanceTimerStart(KtimPrecisePerfTimer *timer) {
  if (timer) timer->Start();
}
void ktim_PerformanceTimerPause(KtimPrecisePerfTimer *timer) {
  if (timer) timer->Pause();
}
}
