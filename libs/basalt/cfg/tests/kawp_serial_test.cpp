// The serialised wrappers of the line-reading and time libraries.
#include "kawp.h"

#include "cfg_test_support.h"
#include "engine_cases.h"
#include "kthr.h"

#include <cstdint>
#include <cstring>
#include <thread>

namespace cfg_test {
namespace {

// A byte source over a string, as the file layer's text scanning uses.
struct TextSource {
  std::string text;
  size_t position = 0;
  bool enterSection = false;  // the read callback enters the section itself
  static int Read(void *p) {
    auto *s = static_cast<TextSource *>(p);
    if (s->enterSection) kthr_ThreadUnsafeCodeEnter();
    const int c = s->position < s->text.size() ? static_cast<unsigned char>(s->text[s->position++]) : -1;
    if (s->enterSection) kthr_ThreadUnsafeCodeExit();
    return c;
  }
  static void Unread(int, void *p) {
    auto *s = static_cast<TextSource *>(p);
    if (s->position > 0) --s->position;
  }
};

int Scan(TextSource &source, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = kawp_KFIO_kfio_ANSIfscanf(&source, TextSource::Read, TextSource::Unread, format, args);
  va_end(args);
  return n;
}

int ScanWithoutUnread(TextSource &source, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = kawp_KFIO_kfio_ANSIfscanf(&source, TextSource::Read, nullptr, format, args);
  va_end(args);
  return n;
}

// The one table of scanning cases through the line-reading wrapper, with
// and without a put-back callback.
TEST(KawpKfio, EngineCasesThroughTheSourceScanner) {
  {
    SCOPED_TRACE("with unread");
    engine_cases::RunScanCases<char>([](const char *text, const char *format, void *a, void *b, void *c) {
      TextSource s{text};
      return Scan(s, format, a, b, c);
    });
  }
  {
    SCOPED_TRACE("without unread");
    engine_cases::RunScanCases<char>([](const char *text, const char *format, void *a, void *b, void *c) {
      TextSource s{text};
      return ScanWithoutUnread(s, format, a, b, c);
    });
  }
}

TEST(KawpKfio, ScanReadsOnlyWhatTheFormatTakes) {
  TextSource s{"12 abc 3.5rest"};
  int i = 0;
  char word[8] = {0};
  double d = 0;
  EXPECT_EQ(Scan(s, "%d %7s %lf", &i, word, &d), 3);
  EXPECT_EQ(i, 12);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(d, 3.5);
  // The look-ahead byte went back: the rest is still in the source.
  EXPECT_EQ(s.text.substr(s.position), "rest");

  TextSource empty{""};
  EXPECT_EQ(Scan(empty, "%d", &i), -1);
  TextSource letters{"x1"};
  EXPECT_EQ(Scan(letters, "%d", &i), 0);
  EXPECT_EQ(letters.position, 0u);

  // Without an unread callback the look-ahead byte is simply not given back.
  TextSource noUnread{"42;"};
  EXPECT_EQ(ScanWithoutUnread(noUnread, "%d", &i), 1);
  EXPECT_EQ(i, 42);
}

TEST(KawpKfio, SizesFollowTheToolkitRules) {
  // 'l' on an integer is 32 bits: the word after the target stays untouched.
  struct {
    int32_t value;
    int32_t after;
  } l32{0, 0x5a5a5a5a};
  TextSource s{"-2147483648"};
  EXPECT_EQ(Scan(s, "%ld", &l32.value), 1);
  EXPECT_EQ(l32.value, INT32_MIN);
  EXPECT_EQ(l32.after, 0x5a5a5a5a);

  struct {
    uint32_t value;
    uint32_t after;
  } lx{0, 0xa5a5a5a5u};
  TextSource hex{"ffffffff"};
  EXPECT_EQ(Scan(hex, "%lx", &lx.value), 1);
  EXPECT_EQ(lx.value, 0xffffffffu);
  EXPECT_EQ(lx.after, 0xa5a5a5a5u);

  // 'll' is 64 bits; a real without a size is a float, with 'l' a double.
  int64_t big = 0;
  float f = 0;
  double d = 0;
  TextSource mixed{"-9000000000 1.5 2.25"};
  EXPECT_EQ(Scan(mixed, "%lld %f %lf", &big, &f, &d), 3);
  EXPECT_EQ(big, -9000000000LL);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 2.25);
}

TEST(KawpKfio, CallbacksMayEnterTheSectionAgain) {
  TextSource s{"7 8", 0, true};
  int a = 0, b = 0;
  kthr_ThreadUnsafeCodeEnter();  // held by this thread around the call, too
  EXPECT_EQ(Scan(s, "%d %d", &a, &b), 2);
  kthr_ThreadUnsafeCodeExit();
  EXPECT_EQ(a + b, 15);

  // Another thread waits for the section while this one holds it.
  std::atomic<bool> done{false};
  kthr_ThreadUnsafeCodeEnter();
  std::thread other([&] {
    TextSource t{"1"};
    int v;
    Scan(t, "%d", &v);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load());
  kthr_ThreadUnsafeCodeExit();
  other.join();
  EXPECT_TRUE(done.load());
}

TEST(KawpKfio, FgetsStopsAfterTheLineFeedOrTheCount) {
  TextSource s{"first line\nsecond"};
  char buffer[32];
  EXPECT_STREQ(kawp_KFIO_kfio_ANSIfgets(buffer, sizeof buffer, &s, TextSource::Read), "first line\n");
  EXPECT_STREQ(kawp_KFIO_kfio_ANSIfgets(buffer, 4, &s, TextSource::Read), "sec");
  EXPECT_STREQ(kawp_KFIO_kfio_ANSIfgets(buffer, sizeof buffer, &s, TextSource::Read), "ond");
  EXPECT_EQ(kawp_KFIO_kfio_ANSIfgets(buffer, sizeof buffer, &s, TextSource::Read), nullptr);
}

TEST(KawpGtim, ZonesAndRoundTrips) {
  struct Case {
    const char *zone;
    double seconds;
    int hour, gmtoff;
    bool ok;
  } cases[] = {
      {"UTC", 0, 0, 0, true},
      {"Asia/Tokyo", 0, 9, 9 * 3600, true},
      {"America/New_York", 1720000000, 5, -4 * 3600, true},  // summer: daylight time
      {"No/Such_Zone", 0, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    struct tm t;
    std::memset(&t, 0, sizeof t);
    ASSERT_EQ(kawp_GTIM_gnu_tz_convert(&c.seconds, c.zone, &t), c.ok ? 0 : -1);
    if (!c.ok) continue;
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_gmtoff, c.gmtoff);
  }
  const double now = 1700000000;
  struct tm local;
  ASSERT_EQ(kawp_GTIM_gnu_tz_convert(&now, nullptr, &local), 0);
  EXPECT_EQ(kawp_GTIM_gnu_mktime(&local), now);
}

}  // namespace
}  // namespace cfg_test
