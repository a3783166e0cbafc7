// The readers of the program protocol on crafted byte streams: numeric
// fields, the error-report chain, and the replies with their bounds.
#include "external/kprj_xwire.h"
#include "kprj_tables_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using basalt_test::Narrow;
using namespace kprj_xwire;

// Runs the protocol readers on in-memory streams and checks the outcome, the chain of error
// reports and the broken flag they give back. Header and Report build well-formed pieces of a
// stream, which the cases join, cut short or replace with malformed text, and Bytes plays the
// result to a reader as its Source. A chain that comes back is the test's to free: Lines copies
// its text for comparison before kerr_DeleteErrorReportEx releases it.
class Bytes : public Source {
 public:
  explicit Bytes(std::string data, ReadStatus atEnd = ReadStatus::End) : m_data(std::move(data)), m_atEnd(atEnd) {}
  // A read that takes exactly the remaining bytes keeps the default status; the end shows only
  // when more is asked for than is left. With 3 bytes left, a read of 5 gives got 3 and the status
  // m_atEnd. m_at never passes the size, so the subtraction cannot wrap.
  ReadResult Read(void *buffer, size_t n) override {
    ReadResult r;
    const size_t take = std::min(n, m_data.size() - m_at);
    std::memcpy(buffer, m_data.data() + m_at, take);
    m_at += take;
    r.got = take;
    if (take < n) r.status = m_atEnd;
    return r;
  }
  size_t Left() const { return m_data.size() - m_at; }

 private:
  std::string m_data;
  size_t m_at = 0;
  ReadStatus m_atEnd;
};

std::string Header(int32_t a, int32_t b) {
  unsigned char h[kHeaderBytes];
  EncodeHeader(a, b, h);
  return std::string(reinterpret_cast<char *>(h), sizeof h);
}

// Number and severity come in as ready five-character text, so a case can choose them freely,
// while both lengths are counted in bytes: "first \xc3\xa9" has length 8, since its last letter
// takes two.
std::string Report(const std::string &number, const std::string &function, const std::string &severity,
                   const std::string &message) {
  char length[8];
  std::string out = number;
  std::snprintf(length, sizeof length, "%5zu", function.size());
  out += length + function + severity;
  std::snprintf(length, sizeof length, "%5zu", message.size());
  return out + length + message;
}

std::vector<std::string> Lines(const Kerr_ErrorReport *chain) {
  std::vector<std::string> lines;
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
    lines.push_back(Narrow(r->function) + " " + std::to_string(r->number) + " " + std::to_string(r->severity) + " " +
                    Narrow(r->message));
  return lines;
}

TEST(XprojWire, HeadersAreLittleEndian) {
  // The length 8 is spelled out because a plain C string would end at the first zero byte.
  EXPECT_EQ(Header(2, 0x01020304), std::string("\x02\0\0\0\x04\x03\x02\x01", 8));
  int32_t a = 0, b = 0;
  const unsigned char h[8] = {0xff, 0xff, 0xff, 0xff, 0x10, 0, 0, 0};
  DecodeHeader(h, a, b);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 16);
}

TEST(XprojWire, FieldsAreFiveCharacterNumbers) {
  struct Case {
    const char *text;
    bool ok;
    int32_t value;
  };
  // Padding is allowed on the left only, a minus must stand directly before the digits, and a plus
  // sign or an all-blank field is refused.
  const Case cases[] = {
      {"   12", true, 12}, {"99999", true, 99999}, {"  -17", true, -17}, {"00000", true, 0},
      {"     ", false, 0}, {" 12 3", false, 0},    {"  +12", false, 0},  {"-----", false, 0},
      {"  1x2", false, 0}, {"   - ", false, 0},    {"12   ", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -999, so a parser that accepts a text without storing its value fails.
    int32_t value = -999;
    EXPECT_EQ(ParseField(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(XprojWire, ErrorReportsBecomeAChainOutermostFirst) {
  kprj_tables_test::PrintedReports printed;
  struct Case {
    const char *label;
    std::string stream;
    std::vector<std::string> chain;
    bool reportsItself;  // the reader reports a broken stream
  };
  const std::string two = Report("   17", "outer", "    2", "first \xc3\xa9") + Report("    5", "inner", "    1", "");
  // A stream that ends before or inside a number field has ended normally; one that stops or turns
  // unreadable in a later field is broken, as is a full number field that is not numeric. Reports
  // completed before the break stay in the chain, and the unfinished one is dropped.
  const Case cases[] = {
      {"two then end", two, {"outer 17 2 first \xc3\xa9", "inner 5 1 "}, false},
      {"short number ends the chain", two + "  1", {"outer 17 2 first \xc3\xa9", "inner 5 1 "}, false},
      {"nothing", "", {}, false},
      {"number not numeric", two + "abcde", {"outer 17 2 first \xc3\xa9", "inner 5 1 "}, true},
      {"negative length", "    1-0001", {}, true},
      {"name cut short", "    1   10short", {}, true},
      {"severity missing", "    1    3abc", {}, true},
      {"message length garbage", "    1    3abc    2 zz  ", {}, true},
      {"message cut short", "    1    3abc    2   20only", {}, true},
      {"empty texts", Report("    0", "", "    0", ""), {" 0 0 "}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = printed.Lines().size();
    Bytes source(c.stream);
    bool broken = false;
    Kerr_ErrorReport *chain = ReadErrorReports(source, broken);
    EXPECT_EQ(Lines(chain), c.chain);
    // The flag is expected even after a normal end, so only the printed report tells the two kinds
    // of ending apart.
    EXPECT_TRUE(broken);
    kerr_DeleteErrorReportEx(&chain);
    EXPECT_EQ(printed.Lines().size() > before, c.reportsItself) << printed.Joined();
  }
  EXPECT_NE(printed.Joined().find("Out of sync"), std::string::npos);
}

TEST(XprojWire, PointRepliesMustCarrySixteenBytesPerPoint) {
  struct Case {
    const char *label;
    std::string stream;
    int32_t count;
    PointsOutcome outcome;
  };
  std::string points(48, '\0');
  const double values[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(points.data(), values, sizeof values);
  // The second header number is a byte count: 3 points need 3 * 16 = 48. Another positive count is
  // a mismatch, zero or less means no data, and with status 3 an error report follows the header
  // although the count says 48.
  const Case cases[] = {
      {"exact", Header(0, 48) + points, 3, PointsOutcome::Ok},
      {"one point more", Header(0, 64) + points + std::string(16, 'x'), 3, PointsOutcome::CountMismatch},
      {"one point fewer", Header(0, 32) + points.substr(0, 32), 3, PointsOutcome::CountMismatch},
      {"odd bytes", Header(0, 47) + points, 3, PointsOutcome::CountMismatch},
      {"huge count", Header(0, 0x7fffffff), 3, PointsOutcome::CountMismatch},
      {"negative count", Header(0, -16), 3, PointsOutcome::NoData},
      {"no data", Header(0, 0), 3, PointsOutcome::NoData},
      {"data cut short", Header(0, 48) + points.substr(0, 40), 3, PointsOutcome::DataReadFailed},
      {"header cut short", Header(0, 48).substr(0, 5), 3, PointsOutcome::HeaderReadFailed},
      {"error status", Header(3, 48) + Report("    1", "f", "    2", "m"), 3, PointsOutcome::ErrorStatus},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Bytes source(c.stream);
    // Exactly count points: the sanitizer catches any write past them.
    std::vector<Kprj_Point> out(static_cast<size_t>(c.count), Kprj_Point{-7, -7});
    PointsReply reply = ReadPointsReply(source, c.count, out.data());
    EXPECT_EQ(reply.outcome, c.outcome);
    if (c.outcome == PointsOutcome::Ok) {
      EXPECT_EQ(out[2].x, 5);
      EXPECT_EQ(out[2].y, 6);
      EXPECT_FALSE(reply.broken);
    }
    if (c.outcome == PointsOutcome::CountMismatch) {
      for (const Kprj_Point &p : out) EXPECT_EQ(p.x, -7) << "nothing is read on a count mismatch";
      EXPECT_TRUE(reply.broken);
    }
    if (c.outcome == PointsOutcome::ErrorStatus) {
      EXPECT_EQ(Lines(reply.chain), std::vector<std::string>{"f 1 2 m"});
    }
    kerr_DeleteErrorReportEx(&reply.chain);
  }
}

TEST(XprojWire, StatusRepliesCarryNoData) {
  Bytes ok(Header(0, 0));
  EXPECT_EQ(ReadStatusReply(ok).outcome, StatusOutcome::Ok);
  Bytes data(Header(0, 8) + "12345678");
  const StatusReply withData = ReadStatusReply(data);
  EXPECT_EQ(withData.outcome, StatusOutcome::UnexpectedData);
  EXPECT_TRUE(withData.broken);
  // Three of the header's eight bytes arrive before the source times out, and that status must
  // survive into late.read. The 2.5 below only supplies the number in the message; nothing waits
  // here.
  Bytes timedOut(Header(0, 0).substr(0, 3), ReadStatus::TimedOut);
  const StatusReply late = ReadStatusReply(timedOut);
  EXPECT_EQ(late.outcome, StatusOutcome::ReadFailed);
  EXPECT_EQ(late.read.status, ReadStatus::TimedOut);
  EXPECT_EQ(FailureText(late.read, 2.5), "no answer within 2.5 seconds");
}

}  // namespace
