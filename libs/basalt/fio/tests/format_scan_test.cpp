// Formatted output into toolkit handles and the scanning front ends.
#include "engine_cases.h"
#include "fio_test_support.h"

namespace fio_test {
namespace {

// The tests that go through a handle use this fixture; its folder is made anew for each test, so
// the fixed names "in" and "out" do not clash between tests.
class KfioFormat : public ScratchDir {};

TEST_F(KfioFormat, TextToAHandleIsWrittenAsEightBitBytes) {
  Handle h(kfio_Open(TPath("out").c_str(), KTXT_T("w"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  // Characters outside ASCII are written in their 8-bit (UTF-8) form.
  EXPECT_EQ(kfio_Fprintf(h.get(), KTXT_T("%s=%d\n"), KTXT_T("\u00e5\u20ac"), -7), 9);
  EXPECT_EQ(kfio_Fputs(KTXT_T("plain"), h.get()), 5);
  // Writing an empty string is expected to give -1, not 0.
  EXPECT_EQ(kfio_Fputs(KTXT_T(""), h.get()), -1);
  Report err;
  // 3.25 is exact in binary, so one decimal is a tie that goes to the even digit, 3.2; zeros fill
  // it to five characters and the brackets make 7.
  EXPECT_EQ(kfio_FileWriteFormatted(h.get(), KTXT_T("[%05.1f]"), &err, 3.25), 7);
  EXPECT_FALSE(err);
  // Closed before the file is read back, so that no byte still held by the handle is missing from
  // the comparison.
  ASSERT_EQ(h.Close(), 0);
  EXPECT_EQ(ReadRaw(Path("out")), "\xc3\xa5\xe2\x82\xac=-7\nplain[003.2]");

  Ktxt_TChar buf[32];
  EXPECT_EQ(kfio_Sprintf(buf, KTXT_T("%x|%-3s|"), 255u, KTXT_T("a")), 7);
  EXPECT_EQ(TString(buf), T("ff|a  |"));
}

TEST(KfioScan, SscanfConversions) {
  int i = 0;
  unsigned u = 0;
  int32_t l = 0;
  long long ll = 0;
  double d = 0;
  float f = 0;
  char word[16] = {}, set[16] = {};
  // %ld stores 32 bits here, hence the int32_t target; a 64-bit long would be filled only in part.
  // %lld takes 9000000000, which does not fit 32 bits. The set %[a-c] stops at the digit 1,
  // leaving "abc".
  EXPECT_EQ(kfio_Sscanf(" 12 0x1F -5 9000000000 2.5e1 0.5 name abc123", "%i %x %ld %lld %lf %f %15s %[a-c]", &i, &u, &l,
                        &ll, &d, &f, word, set),
            8);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(u, 31u);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(ll, 9000000000LL);
  EXPECT_EQ(d, 25.0);
  EXPECT_EQ(f, 0.5f);
  EXPECT_STREQ(word, "name");
  EXPECT_STREQ(set, "abc");

  int a = 0, b = 0, n = 0;
  EXPECT_EQ(kfio_Sscanf("7,x", "%d,%d", &a, &b), 1);       // a matching failure stops the scan
  EXPECT_EQ(kfio_Sscanf("", "%d", &a), -1);                // input ends before the first conversion
  // Neither the suppressed 10 nor %n counts towards the result, so it is 1, while n gets the five
  // characters consumed.
  EXPECT_EQ(kfio_Sscanf("10 20", "%*d %d%n", &b, &n), 1);  // suppression and %n
  EXPECT_EQ(b, 20);
  EXPECT_EQ(n, 5);
  char16_t wide[8] = {};
  // Five UTF-8 bytes become three 16-bit units; the target is char16_t because wchar_t is wider on
  // some platforms.
  EXPECT_EQ(kfio_Sscanf("\xc3\xa9t\xc3\xa9", "%ls", wide), 1);
  EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");
}

TEST(KfioScan, TheByte255IsNotTheEndOfTheText) {
  unsigned char c = 0;
  char rest[4] = {};
  // The literal is split because a hex escape takes every hex digit that follows: "\xffab" would
  // be read as one oversized character. Kept in a signed char, the byte would be -1, the usual end
  // mark.
  EXPECT_EQ(kfio_Sscanf("\xff"
                        "ab",
                        "%c%3s", &c, rest),
            2);
  EXPECT_EQ(c, 255);
  EXPECT_STREQ(rest, "ab");
}

TEST_F(KfioFormat, FscanfReadsThroughTheHandle) {
  WriteRaw(Path("in"), "width 640 height 480\nnext");
  Handle h(kfio_Open(TPath("in").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  char key1[16], key2[16];
  int w = 0, hgt = 0;
  EXPECT_EQ(kfio_Fscanf(h.get(), "%15s %d %15s %d", key1, &w, key2, &hgt), 4);
  EXPECT_STREQ(key1, "width");
  EXPECT_EQ(w, 640);
  EXPECT_EQ(hgt, 480);
  // The byte that ended the number was put back.
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), '\n');
  EXPECT_EQ(kfio_Fscanf(KFIO_STDIN, "%d", &w), 0);
}

// ---- The one table of cases through every front end of the file layer ----

int ViaVsscanf(const char *text, const char *format, ...) {
  va_list args;
  // Packs the arguments into a va_list, so that kfio_Vsscanf can be run with the same call shape
  // as kfio_Sscanf.
  va_start(args, format);
  const int n = kfio_Vsscanf(text, format, args);
  va_end(args);
  return n;
}

TEST(KfioScan, EngineCasesThroughTheTextFrontEnds) {
  {
    SCOPED_TRACE("kfio_Sscanf");
    engine_cases::RunScanCases<char>([](const char *text, const char *format, void *a, void *b, void *c) {
      return kfio_Sscanf(text, format, a, b, c);
    });
  }
  {
    SCOPED_TRACE("kfio_Vsscanf");
    engine_cases::RunScanCases<char>([](const char *text, const char *format, void *a, void *b, void *c) {
      return ViaVsscanf(text, format, a, b, c);
    });
  }
}

TEST_F(KfioFormat, EngineCasesThroughTheHandleScanner) {
  // Each input is read from a file through kfio_Fscanf.
  engine_cases::RunScanCases<char>([this](const char *text, const char *format, void *a, void *b, void *c) {
    // Each case overwrites the same file, and the handle closes when the lambda returns, so the
    // next case starts at the beginning of its own text.
    WriteRaw(Path("in"), text);
    Handle h(kfio_Open(TPath("in").c_str(), KTXT_T("r"), nullptr));
    // ASSERT cannot be used in a lambda that returns a value; -100 is neither a conversion count
    // nor the -1 for ended input, so a failed open stands out.
    if (!h.get()) return -100;
    return kfio_Fscanf(h.get(), format, a, b, c);
  });
}

TEST_F(KfioFormat, EngineCasesThroughEveryFormattingFrontEnd) {
  using engine_cases::kFailed;
  using engine_cases::ToUtf8;
  // Handles get the text as 8-bit (UTF-8) bytes; nothing written is a
  // reported bad format for them.
  auto toFile = [this](auto write) -> std::string {
    std::string bytes;
    {
      Handle h(kfio_Open(TPath("out").c_str(), KTXT_T("w"), nullptr));
      if (!h.get()) return "<no handle>";
      const int n = write(h.get());
      if (h.Close() != 0) return "<close failed>";
      bytes = ReadRaw(Path("out"));
      // An empty file with a count of 0 or less is taken as a refused format. If bytes were
      // written but the call returned an error, the next check gives "<wrong count>" instead.
      if (n <= 0 && bytes.empty()) return kFailed;
      if (n != static_cast<int>(bytes.size())) return "<wrong count>";
    }
    return bytes;
  };
  const auto fprintf1 = [&](const Ktxt_TChar *f, auto... a) {
    return toFile([&](_kfio_FdRec *fd) { return kfio_Fprintf(fd, f, a...); });
  };
  const auto fprintf2 = [&](const Ktxt_TChar *f, auto... a) {
    return toFile([&](_kfio_FdRec *fd) { return kfio_fprintf(fd, f, a...); });
  };
  const auto writeFormatted = [&](const Ktxt_TChar *f, auto... a) {
    return toFile([&](_kfio_FdRec *fd) {
      // The report is only collected and freed; the outcome is judged from the count and the bytes
      // in the file.
      Report err;
      return kfio_FileWriteFormatted(fd, f, &err, a...);
    });
  };
  const auto sprintf1 = [](const Ktxt_TChar *f, auto... a) -> std::string {
    Ktxt_TChar buffer[256];
    const int n = kfio_Sprintf(buffer, f, a...);
    // Here only a negative count is a failure, so an empty result with count 0 passes as an empty
    // string, unlike in toFile.
    return n < 0 ? kFailed : ToUtf8(buffer);
  };
  {
    SCOPED_TRACE("kfio_Fprintf");
    engine_cases::RunFormatCases<Ktxt_TChar>(fprintf1);
    engine_cases::RunBadFormatCases<Ktxt_TChar>(fprintf1, false);
  }
  {
    SCOPED_TRACE("kfio_fprintf");
    engine_cases::RunFormatCases<Ktxt_TChar>(fprintf2);
    engine_cases::RunBadFormatCases<Ktxt_TChar>(fprintf2, false);
  }
  {
    SCOPED_TRACE("kfio_FileWriteFormatted");
    engine_cases::RunFormatCases<Ktxt_TChar>(writeFormatted);
    engine_cases::RunBadFormatCases<Ktxt_TChar>(writeFormatted, false);
  }
  {
    SCOPED_TRACE("kfio_Sprintf");
    engine_cases::RunFormatCases<Ktxt_TChar>(sprintf1);
    engine_cases::RunBadFormatCases<Ktxt_TChar>(sprintf1, false);
  }
}

}  // namespace
}  // namespace fio_test
