// The checked entry points kgda_ConvertPixels and kgda_FillPixels: the
// order of their checks, their reports and their results.
#include "kgda_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using basalt_test::Narrow;

// Holds a report chain and frees it, so a failed assertion leaks nothing.
struct ReportSlot {
  // Gets the address of the pointer whether or not a report was stored. In the table tests the
  // slot is declared inside the loop, so each row starts with a null report and frees its own.
  ~ReportSlot() { kerr_DeleteErrorReportEx(&report); }
  Kerr_ErrorReport *report = nullptr;
};

// Number 0 means the pointer must have stayed null. Otherwise every field is compared, and the
// null cause shows that one failure was recorded on its own, not a chain of them.
void ExpectReport(const Kerr_ErrorReport *report, const char *function, int number, const char *message) {
  if (number == 0) {
    EXPECT_EQ(report, nullptr) << (report ? Narrow(report->message) : std::string());
    return;
  }
  // A failed ASSERT leaves only this helper, before the dereferences below; the calling test goes
  // on to its element checks.
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(Narrow(report->function), function);
  EXPECT_EQ(report->number, number);
  EXPECT_EQ(report->severity, 2);
  EXPECT_EQ(report->cause, nullptr);
  EXPECT_EQ(Narrow(report->message), message);
}

// The pixel types run from 0 to 13, so 14 and -1 probe the range check just past both ends.
constexpr auto kBad = static_cast<Kgda_PixelType>(14);
constexpr auto kNegative = static_cast<Kgda_PixelType>(-1);

// Many rows break several rules at once, and the number tells which check ran first: "string to
// number" also has count -1, yet must report 5 and not 6.
TEST(ConvertPixels, ChecksInOrderAndReportsTheFirstFailure) {
  struct Case {
    const char *name;
    bool destination, source;
    Kgda_PixelType destinationType, sourceType;
    int count;
    // 0 is the result both for a valid count of 0 and for a failure; only the report tells the two
    // apart.
    int result;  // also the number of converted elements
    int number;  // 0: no report
    const char *message;
  };
  const Case kCases[] = {
      {"valid", true, true, KGDA_TYPE_F64, KGDA_TYPE_U8, 3, 3, 0, ""},
      {"count 0", true, true, KGDA_TYPE_F64, KGDA_TYPE_U8, 0, 0, 0, ""},
      {"everything wrong", false, false, kBad, kBad, -1, 0, 1, "Invalid source pointer"},
      {"no destination, bad types", false, true, kBad, kBad, -1, 0, 2, "Invalid destination"},
      {"source type 14", true, true, kBad, kBad, -1, 0, 3, "Invalid source pixel type"},
      {"source type -1", true, true, KGDA_TYPE_U8, kNegative, 3, 0, 3, "Invalid source pixel type"},
      {"destination type 14", true, true, kBad, KGDA_TYPE_U8, -1, 0, 4, "Invalid destination pixel type"},
      {"destination type -1", true, true, kNegative, KGDA_TYPE_U8, 3, 0, 4, "Invalid destination pixel type"},
      {"string to number", true, true, KGDA_TYPE_U8, KGDA_TYPE_STRING, -1, 0, 5, "Invalid conversion"},
      {"number to string", true, true, KGDA_TYPE_STRING, KGDA_TYPE_F64, 3, 0, 5, "Invalid conversion"},
      {"negative count", true, true, KGDA_TYPE_F64, KGDA_TYPE_U8, -1, 0, 6, "Invalid count"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const uint8_t source[3] = {1, 2, 255};
    // One element more than any row converts, so a write past the count of 3 shows up. No u8
    // source could produce -7.
    std::array<double, 4> destination = {-7, -7, -7, -7};
    ReportSlot slot;
    const int result = kgda_ConvertPixels(c.destination ? destination.data() : nullptr, c.destinationType,
                                          c.source ? source : nullptr, c.sourceType, c.count, &slot.report);
    EXPECT_EQ(result, c.result);
    ExpectReport(slot.report, "kdga_ConvertPixels", c.number, c.message);
    const std::array<double, 4> converted = {1, 2, 255, -7};
    // A failing row has result 0, so all four elements must still be -7: the checks come before
    // any write.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(destination[i], i < c.result ? converted[i] : -7) << "element " << i;
  }
}

// A null report slot makes even a valid request return 0, unlike kgda_FillPixels, which does its
// work without one.
TEST(ConvertPixels, WithoutReportSlotConvertsNothing) {
  const float source[2] = {1.5f, 2.5f};
  int16_t destination[2] = {9, 9};
  // A conversion would have stored 2 and 3 here, so the 9s below show that nothing was written.
  EXPECT_EQ(kgda_ConvertPixels(destination, KGDA_TYPE_S16, source, KGDA_TYPE_F32, 2, nullptr), 0);
  EXPECT_EQ(destination[0], 9);
  EXPECT_EQ(destination[1], 9);
  EXPECT_EQ(kgda_ConvertPixels(nullptr, kBad, nullptr, kBad, -1, nullptr), 0);
}

// Halves go away from zero, so 2.5 gives 3 and -0.5 gives -1, and 1e9 is clamped to the s8 maximum
// of 127.
TEST(ConvertPixels, RoundsThroughTheConverterTable) {
  const double source[4] = {0.5, -0.5, 2.5, 1e9};
  int8_t destination[4] = {};
  ReportSlot slot;
  EXPECT_EQ(kgda_ConvertPixels(destination, KGDA_TYPE_S8, source, KGDA_TYPE_F64, 4, &slot.report), 4);
  EXPECT_EQ(slot.report, nullptr);
  EXPECT_EQ(destination[0], 1);
  EXPECT_EQ(destination[1], -1);
  EXPECT_EQ(destination[2], 3);
  EXPECT_EQ(destination[3], 127);
}

// The type is checked before the value pointer here: "type 14" also lacks a value and has count
// -1, yet must report 2.
TEST(FillPixels, ChecksInOrderAndReportsTheFirstFailure) {
  struct Case {
    const char *name;
    bool destination, value;
    Kgda_PixelType type;
    int count;
    int filled;
    int number;
    const char *message;
  };
  const Case kCases[] = {
      {"valid", true, true, KGDA_TYPE_U16, 3, 3, 0, ""},
      {"count 0", true, true, KGDA_TYPE_U16, 0, 0, 0, ""},
      {"everything wrong", false, false, kBad, -1, 0, 1, "Invalid pointer"},
      {"type 14", true, false, kBad, -1, 0, 2, "Invalid pixel type"},
      {"type -1", true, true, kNegative, 3, 0, 2, "Invalid pixel type"},
      {"no value", true, false, KGDA_TYPE_U16, -1, 0, 3, "Invalid value pointer"},
      {"count -1", true, true, KGDA_TYPE_U16, -1, 0, 4, "Invalid count"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // The two bytes differ, so a fill that repeated a single byte or swapped them would not pass.
    const uint16_t value = 0x1234;
    std::array<uint16_t, 4> destination = {7, 7, 7, 7};
    ReportSlot slot;
    // The return value is 0 for success and failure alike, so the report and the destination carry
    // the outcome.
    EXPECT_EQ(kgda_FillPixels(c.destination ? destination.data() : nullptr, c.type, c.value ? &value : nullptr, c.count,
                              &slot.report),
              0);
    ExpectReport(slot.report, "kgda_FillPixels", c.number, c.message);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(destination[i], i < c.filled ? 0x1234 : 7) << "element " << i;
  }
}

TEST(FillPixels, WithoutReportSlotFillsValidRequestsAndSurvivesBadOnes) {
  const double value = -2.25;
  double destination[3] = {0, 0, 0};
  EXPECT_EQ(kgda_FillPixels(destination, KGDA_TYPE_F64, &value, 2, nullptr), 0);
  EXPECT_EQ(destination[0], -2.25);
  EXPECT_EQ(destination[1], -2.25);
  EXPECT_EQ(destination[2], 0);
  // Count 3 would reach destination[2], which the valid call above left at 0, so the last check
  // catches a fill that ignored the bad type.
  EXPECT_EQ(kgda_FillPixels(destination, kBad, &value, 3, nullptr), 0);
  EXPECT_EQ(kgda_FillPixels(destination, KGDA_TYPE_F64, &value, -1, nullptr), 0);
  EXPECT_EQ(destination[2], 0);
}

}  // namespace
