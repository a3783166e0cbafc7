// Timers, calendar conversions and year windows.
#include "ktim.h"
#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

using basalt_test::LogRecorder;
using basalt_test::Narrow;

namespace {

// Checks calendar conversions against fixed instants, two-digit years against window arithmetic,
// and stopwatches by what they log and count. The calendar tests run under UtcZone, because
// local-time text would otherwise change with the machine's zone. Readings of the precise timers
// are checked by bounds and relations, since elapsed time differs from run to run.
class UtcZone : public basalt_test::UtcZoneTest {};

TEST_F(UtcZone, CalendarTexts) {
  const double zero = 0;
  KtxtTextT<Ktxt_TChar> big(ktim_BigTimeConvert(&zero));
  EXPECT_EQ(Narrow(big), "Thu Jan 01 00:00:00 1970\n");
  const double later = 852199445.0;  // 1997-01-02 10:04:05 UTC
  KtxtTextT<Ktxt_TChar> text(ktim_BigTimeConvert(&later));
  EXPECT_EQ(Narrow(text), "Thu Jan 02 10:04:05 1997\n");
  // The first word holds whole seconds, the second microseconds, printed after the seconds as
  // 250000.
  const uint32_t words[2] = {852199445u, 250000u};
  KtxtTextT<Ktxt_TChar> uc(ktim_UCtime(nullptr, words));
  EXPECT_EQ(Narrow(uc), "Thu Jan 02 10:04:05:250000 1997\n");
  const int64_t t = 852199445;
  EXPECT_EQ(Narrow(ktim_TimeConvert(&t)), "Thu Jan 02 10:04:05 1997\n");
  // A time before the epoch gives a fixed text, not a date in 1969.
  const int64_t before = -5;
  EXPECT_EQ(Narrow(ktim_TimeConvert(&before)), "Pre Jan 01 00:00:00 1970\n");

  struct tm broken {};
  ktim_BigLocaltime(&later, &broken);
  // tm_year counts from 1900, so 1997 is 97.
  EXPECT_EQ(broken.tm_year, 97);
  EXPECT_EQ(broken.tm_mday, 2);
  EXPECT_EQ(ktim_BigMktime(&broken), later);
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(ktim_Mktime(&broken, &err), 852199445);
  Ktxt_TChar buffer[32];
  EXPECT_EQ(ktim_Strftime(buffer, 32, KTXT_T("%Y-%m-%d"), &broken), 10u);
  EXPECT_EQ(Narrow(buffer), "1997-01-02");
  // Ten characters and a terminator do not fit in 5 units, and the result is 0, not a partial
  // length.
  EXPECT_EQ(ktim_Strftime(buffer, 5, KTXT_T("%Y-%m-%d"), &broken), 0u);
  const double a = 1, b = 2;
  EXPECT_EQ(ktim_BigTimeCompare(&a, &b), -1);
  EXPECT_EQ(ktim_BigTimeCompare(&b, &a), 1);
}

// Times read from files may be anything: values beyond time_t leave the
// broken-down time as it was.
TEST_F(UtcZone, UnshowableBigTimesLeaveTheRecordAlone) {
  // NaN is in the list because every ordered comparison with it is false, so a check that only
  // looks for too large or too small would let it through.
  for (const double big : {2.3e89, -1.0e300, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(big);
    struct tm broken {};
    broken.tm_year = 42;
    ktim_BigLocaltime(&big, &broken);
    EXPECT_EQ(broken.tm_year, 42);
    KtxtTextT<Ktxt_TChar> text(ktim_BigTimeConvert(&big));
    EXPECT_TRUE(text);
  }
}

TEST(KtimYears, WindowsOfTwoDigitYears) {
  // A start of 1950 covers 1950 to 2049: 49 falls in 2049 and 50 in 1950. 100 is not a two-digit
  // year and gives -1.
  EXPECT_EQ(ktim_WindowedYear(5, 1950), 2005);
  EXPECT_EQ(ktim_WindowedYear(99, 1950), 1999);
  EXPECT_EQ(ktim_WindowedYear(49, 1950), 2049);
  EXPECT_EQ(ktim_WindowedYear(50, 1950), 1950);
  EXPECT_EQ(ktim_WindowedYear(100, 1950), -1);
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  const int start = year - 50;  // the relative window -50
  // In 2024 the window starts at 1974. 30 is below 74, so it belongs to the next century: 30 +
  // 1974 - 74 + 100 = 2030.
  const int expected = 30 + start - start % 100 + (30 < start % 100 ? 100 : 0);
  EXPECT_EQ(ktim_WindowedYear(30, -50), expected);
  EXPECT_EQ(ktim_UserYear(30), expected);
  const int historical = ktim_HistoricalYear(10);
  EXPECT_GT(historical, 1949);
  EXPECT_EQ(historical % 100, 10);
  EXPECT_EQ(ktim_HistoricalYear(-1), -1);
}

TEST(KtimStopwatch, LapWithoutStartReportsAndLapPrints) {
  std::string missing;
  // A new thread has no timer started, whatever this thread did before. Its recorder is gone once
  // join returns, which matters because only one recorder can be installed at a time.
  std::thread([&] {
    LogRecorder log;
    ktim_TimerLap(KTXT_T("x"));
    missing = log.Joined();
  }).join();
  EXPECT_NE(missing.find("Invalid Key or kthr_TimerStart() not called"), std::string::npos);
  LogRecorder log;
  ktim_TimerStart();
  ktim_TimerLap(KTXT_T("lap"));
  EXPECT_EQ(log.Lines().at(0).rfind("lap 0 seconds (0 hr, 0 min., 0 sec.).", 0), 0u) << log.Joined();
}

TEST(KtimPerfTimer, StatisticsOverlapAndSharedCopies) {
  KtimPrecisePerfTimer timer(KTXT_T("t"), 10);
  EXPECT_EQ(timer.Count(), 0u);
  // With no laps, Min is the largest finite double and Max the smallest positive normal one, so a
  // first lap of ordinary length replaces both.
  EXPECT_EQ(timer.Min(), 1.7976931348623157e308);
  EXPECT_EQ(timer.Max(), 2.2250738585072014e-308);
  {
    LogRecorder log;
    // A pause with no start before it is logged and adds no lap.
    timer.Pause();
    EXPECT_NE(log.Joined().find("Overlapping timer pause."), std::string::npos);
    EXPECT_EQ(timer.Count(), 0u);
    log.Clear();
    timer.Start();
    timer.Start();
    const std::string all = log.Joined();
    EXPECT_NE(all.find("KtimPrecisePerfTimer::Start (t) Overlapping timer start."), std::string::npos) << all;
  }
  KtimPrecisePerfTimer copy(timer);  // shares the laps and the statistics
  // Ends the lap that was started through timer, so the lap shows up in the original's count.
  copy.Pause();
  EXPECT_EQ(timer.Count(), 1u);
  EXPECT_GE(timer.Total(), 0.0);
  // With a single lap, average equals total and minimum equals maximum, whatever the clock
  // measured.
  EXPECT_EQ(timer.Average(), timer.Total());
  EXPECT_EQ(timer.Min(), timer.Max());
  { KtimLapHandle lap(copy); }
  // The handle counted a lap merely by living through its block.
  EXPECT_EQ(timer.Count(), 2u);
  timer.ClearStatistics();
  EXPECT_EQ(copy.Count(), 0u);
}

TEST(KtimPrecise, ClocksMoveForward) {
  Ktim_PreciseTimer *t = ktim_initPreciseTimer();
  ASSERT_NE(t, nullptr);
  // -1.0 marks that no lap was taken yet, which a measured lap of 0.0 could not be confused with.
  EXPECT_EQ(t->lastLap, -1.0);
  EXPECT_GE(ktim_lapPreciseTimer(t), 0.0);
  EXPECT_GE(t->lastLap, 0.0);
  ktim_resetPreciseTimer(t);
  EXPECT_EQ(t->lastLap, -1.0);
  kmsc_HeapFree(t);
  KtimPreciseTimer stopwatch;
  EXPECT_GE(stopwatch.Restart(), 0.0);
  EXPECT_GE(ktim_PreciseTime(), 0.0);
  uint32_t words[2];
  EXPECT_EQ(ktim_UTime(words), 0);
  EXPECT_LT(words[1], 1000000u);
  EXPECT_EQ(ktim_Difftime(10, 4), 6.0);
}

}  // namespace
