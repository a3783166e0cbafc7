// File typing by magic numbers.
#include "kmgc.h"
#include "test_support.h"

#include <cstdio>
#include <string>

namespace {

struct Shown {
  std::string text;
};

void Collect(void *client, const char *format, va_list args) {
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  static_cast<Shown *>(client)->text += buffer;
}

struct SetKeeper {
  Kmgc_Magic *set = kmgc_MagicAllocate();
  ~SetKeeper() { kmgc_MagicFree(&set); }
};

TEST(KmgcMagic, MainLineWithContinuationDisplaysBoth) {
  SetKeeper k;
  Shown shown;
  kmgc_MagicDisplayFuncSet(k.set, &Collect, &shown);
  ASSERT_EQ(kmgc_MagicAppend(k.set, KTXT_T("0 belong 0x4d4d002a TIFF image\n>8 byte x version %d\n"), 7), 0);
  const unsigned char data[16] = {0x4d, 0x4d, 0x00, 0x2a, 0, 0, 0, 0, 42};
  EXPECT_EQ(kmgc_MagicMatch(k.set, data, sizeof data, 0), 1);
  EXPECT_EQ(shown.text, "TIFF image version 42");
  EXPECT_EQ(kmgc_MagicEntryData(k.set, 1), 7);
  EXPECT_EQ(kmgc_MagicEntryData(k.set, 2), 0);
  EXPECT_EQ(kmgc_MagicMatch(k.set, data, sizeof data, 2), -1);
  const unsigned char other[16] = {1, 2, 3, 4};
  EXPECT_EQ(kmgc_MagicMatch(k.set, other, sizeof other, 0), -1);
}

TEST(KmgcMagic, ValuesMasksEscapesAndLevels) {
  SetKeeper k;
  const Ktxt_TChar *text = KTXT_T(
      "# comment lines are skipped\n"
      "0 string \\x89PNG PNG\n"
      "0 short&0xff00 =0x0100 masked short\n"
      ">2 byte 9 level one\n"
      ">>3 byte x level two %d\n"
      ">3 byte 5 \\bsuffix\n");
  ASSERT_EQ(kmgc_MagicAppend(k.set, text, 1), 0);
  EXPECT_EQ(kmgc_MagicEntryCount(k.set), 5);
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  EXPECT_EQ(kmgc_MagicMatch(k.set, png, sizeof png, 0), 0);

  Shown shown;
  kmgc_MagicDisplayFuncSet(k.set, &Collect, &shown);
  const unsigned char shortData[8] = {0x77, 0x01, 8, 5};  // little-endian 0x0177, masked 0x0100
  EXPECT_EQ(kmgc_MagicMatch(k.set, shortData, sizeof shortData, 0), 4);
  // The level-1 line fails, so its level-2 line is not tested; the next
  // level-1 line has no blank before it.
  EXPECT_EQ(shown.text, "masked shortsuffix");
  EXPECT_GE(kmgc_MagicMaxBytes(k.set), 259);
}

TEST(KmgcMagic, BadLinesAppendNothing) {
  SetKeeper k;
  basalt_test::LogRecorder log;
  EXPECT_EQ(kmgc_MagicAppend(k.set, KTXT_T("0 byte 1 ok\n4 ulong 3 bad\n"), 1), -1);
  EXPECT_EQ(kmgc_MagicEntryCount(k.set), 0);
  EXPECT_NE(log.Joined().find(">>>parse failed<<<"), std::string::npos);
  EXPECT_EQ(kmgc_MagicAppend(k.set, KTXT_T("# only a comment\n\n"), 1), -1);
  ASSERT_EQ(kmgc_MagicAppend(k.set, KTXT_T("1000 byte 1 far\n"), 2), 0);
  EXPECT_GE(kmgc_MagicMaxBytes(k.set), 1256);
  EXPECT_EQ(kmgc_MagicMaxBytes(nullptr), 0);
}

TEST(KmgcMagic, DescriptionsAndDataCannotOverreach) {
  SetKeeper k;
  Shown shown;
  kmgc_MagicDisplayFuncSet(k.set, &Collect, &shown);
  // A description with conversions that do not fit its value is shown as
  // plain text; a string description stops at the end of the data.
  ASSERT_EQ(kmgc_MagicAppend(k.set, KTXT_T("0 byte 65 A %s %n %p\n>1 string B name=%.20s\n"), 3), 0);
  const unsigned char data[3] = {'A', 'B', 'C'};
  EXPECT_EQ(kmgc_MagicMatch(k.set, data, sizeof data, 0), 1);
  EXPECT_EQ(shown.text, "A %s %n %p name=BC");
  // A value beyond the given length does not match.
  SetKeeper far;
  kmgc_MagicAppend(far.set, KTXT_T("10 long 0 zero\n"), 1);
  const unsigned char zeros[64] = {};
  EXPECT_EQ(kmgc_MagicMatch(far.set, zeros, 12, 0), -1);
  EXPECT_EQ(kmgc_MagicMatch(far.set, zeros, 14, 0), 0);
}

}  // namespace
