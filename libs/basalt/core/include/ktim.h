/* Clocks and time conversions: per-thread stopwatches, calendar functions
 * in the build's text type with 64-bit times, big time (seconds since 1970
 * as a double), two-digit-year windows, a precise process clock, and two
 * timer classes. Dates print in the form "Thu Jan 01 00:00:00 1970\n". */
#ifndef BASALT_KTIM_H
#define BASALT_KTIM_H

#include "kerr.h"

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Per-thread stopwatch: lap and total print "<label> x seconds (h hr, m
 * min., s sec.)." to standard output. */
BASALT_API void ktim_TimerStart(void);
BASALT_API void ktim_TimerLap(const Ktxt_TChar *label);
BASALT_API void ktim_TimerTotal(const Ktxt_TChar *label);

/* The processor time used, as clock() gives it. */
BASALT_API long ktim_Clock(void);
/* Seconds since 1970 (UTC), also stored in *t when t is not NULL. */
BASALT_API int64_t ktim_Time(int64_t *t);
/* words[0]: seconds since 1970 (UTC), words[1]: microseconds. Returns 0. */
BASALT_API int ktim_UTime(uint32_t words[2]);
BASALT_API double ktim_Difftime(int64_t later, int64_t earlier);
/* -1 with a report when the time cannot be represented. */
BASALT_API int64_t ktim_Mktime(struct tm *broken, Kerr_ErrorReport **err);
/* Heap strings: previous (may be NULL) is resized and reused. */
BASALT_API Ktxt_TChar *ktim_Asctime(Ktxt_TChar *previous, const struct tm *broken);
BASALT_API Ktxt_TChar *ktim_Ctime(Ktxt_TChar *previous, const int64_t *t);
/* Fill (or, for NULL, allocate with kmsc_HeapMalloc) the broken-down time. */
BASALT_API struct tm *ktim_Gmtime(struct tm *broken, const int64_t *t);
BASALT_API struct tm *ktim_Localtime(struct tm *broken, const int64_t *t);
/* strftime into buffer of size characters; the number written. */
BASALT_API size_t ktim_Strftime(Ktxt_TChar *buffer, size_t size, const Ktxt_TChar *format, const struct tm *broken);
/* The local-time text of the time in a per-thread buffer, or
 * "Pre Jan 01 00:00:00 1970\n" when it cannot be shown. */
BASALT_API const Ktxt_TChar *ktim_TimeConvert(const int64_t *t);
/* "Thu Jan 02 10:04:05:250000 1997\n" from ktim_UTime's words; the previous
 * string is freed. */
BASALT_API Ktxt_TChar *ktim_UCtime(Ktxt_TChar *previous, const uint32_t words[2]);

/* Times held in a double (whole seconds since 1970). BigLocaltime fills
 * broken with the local time and returns it (unchanged for NULL or an
 * unshowable time); BigMktime is mktime of broken (0 for NULL); BigTime is
 * the current time (also stored in *big); BigTimeConvert a new heap
 * ctime-style text (NULL for NULL), the caller's; BigTimeCompare -1, 0 or
 * 1 (0 for NULL). */
BASALT_API struct tm *ktim_BigLocaltime(const double *big, struct tm *broken);
BASALT_API double ktim_BigMktime(const struct tm *broken);
BASALT_API Ktxt_TChar *ktim_BigTimeConvert(const double *big);
BASALT_API double ktim_BigTime(double *big);
BASALT_API int ktim_BigTimeCompare(const double *a, const double *b);

/* The year from start to start + 99 that ends in y (a start below 100 is
 * relative to the current year); -1 for y outside 0..99. */
BASALT_API int ktim_WindowedYear(int y, int start);
/* The user's window (preference "window_year_start", default -50). */
BASALT_API int ktim_UserYear(int y);
BASALT_API int ktim_HistoricalYear(int y);

/* Seconds since the first use of the precise clock in the process. */
BASALT_API double ktim_PreciseTime(void);

typedef struct _Ktim_PreciseTimer {
  double start;
  double lapStart;
  double lastLap; /* -1.0 until measured */
  double reserved[4];
} Ktim_PreciseTimer;

/* Caller-owned (kmsc_HeapFree). */
BASALT_API Ktim_PreciseTimer *ktim_initPreciseTimer(void);
BASALT_API double ktim_lapPreciseTimer(Ktim_PreciseTimer *timer);
BASALT_API double ktim_resetPreciseTimer(Ktim_PreciseTimer *timer);

#ifdef __cplusplus
}

#include <memory>
#include <string>

BASALT_NS_BEGIN

/* Duration statistics of one named timer, collected across threads (each
 * thread has its own lap) and logged at most once a second; cleared every
 * 30 seconds. Copies share the statistics' private part. */
class BASALT_API KtimPrecisePerfTimer {
 public:
  KtimPrecisePerfTimer(const Ktxt_TChar *name, unsigned int ringSize);
  KtimPrecisePerfTimer(const KtimPrecisePerfTimer &other);
  KtimPrecisePerfTimer &operator=(const KtimPrecisePerfTimer &other);
  virtual ~KtimPrecisePerfTimer();

  void Start();
  void Pause();
  void ClearStatistics();
  double Total() const;
  double Average() const;
  double Min() const;
  double Max() const;
  double Olympic() const;
  uint32_t Count() const;

  struct Private;

 private:
  std::shared_ptr<Private> m_private;
};

/* Starts the timer when made and pauses it when it ends. */
class BASALT_API KtimLapHandle {
 public:
  explicit KtimLapHandle(KtimPrecisePerfTimer &timer) : m_timer(timer) { m_timer.Start(); }
  KtimLapHandle(const KtimLapHandle &) = delete;
  KtimLapHandle &operator=(const KtimLapHandle &) = delete;
  ~KtimLapHandle() { m_timer.Pause(); }

 private:
  KtimPrecisePerfTimer &m_timer;
};

/* A wall-clock stopwatch. */
class BASALT_API KtimPreciseTimer {
 public:
  KtimPreciseTimer();
  virtual ~KtimPreciseTimer() = default;
  double Elapsed() const;
  double Restart();

 private:
  int64_t m_startMicroseconds;
};

BASALT_NS_END

extern "C" {
/* A new named timer keeping 10 laps (made with new: the caller deletes
 * it); Start and Pause act on it as the methods do (NULL is allowed). */
BASALT_API KtimPrecisePerfTimer *ktim_PerformanceTimerCreate(const Ktxt_TChar *name);
BASALT_API void ktim_PerformanceTimerStart(KtimPrecisePerfTimer *timer);
BASALT_API void ktim_PerformanceTimerPause(KtimPrecisePerfTimer *timer);
}
#endif

#endif
