/*
 * Encodes headers and point arrays for the projection program and reads its replies from a Source.
 * A reply reader takes the eight header bytes, decodes them into a status and a byte count, and
 * then follows one of two paths: a nonzero status leads to the error reports, built from
 * five-character fields and the texts they announce, while a zero status leads to a check of the
 * byte count. No state is kept between calls, so the broken flag in the result is what tells the
 * caller that the stream cannot carry another reply.
 */
#include "kprj_xwire.h"

#include "kprj/kprj_text.h"
#include "kprj_report.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kprj_xwire {

namespace {

// EncodePoints and DecodePointsInPlace treat whole arrays as raw bytes, so padding or an extra
// member in the point would shift every value after it.
static_assert(sizeof(Kprj_Point) == kPointBytes, "a point travels as two doubles");

constexpr bool kLittle = std::endian::native == std::endian::little;

uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

constexpr const Ktxt_TChar *kReportFunction = KTXT_T("getErrorReport");

// Reports a broken error-report stream: made, printed and deleted, as the
// reader's own failure never reaches the caller's chain.
void OwnFailure(int32_t number, const Ktxt_TChar *message) {
  kprj_report::ReportAndPrint(kReportFunction, number, 2, nullptr, KTXT_T("%s"), message);
}

// One five-character field; false when it cannot be read whole or is not a
// number (a short read leaves the stream end in *ended).
bool ReadField(Source &source, int32_t &value, bool *ended) {
  // There is no terminating zero here, so the buffer may only go to code that stops after five
  // characters, as ParseField does.
  char field[5];
  const ReadResult r = source.Read(field, sizeof field);
  if (ended) *ended = r.status != ReadStatus::Ok;
  if (r.status != ReadStatus::Ok) return false;
  return ParseField(field, value);
}

// A length field and the text it announces (8-bit).
enum class TextRead { Ok, BadLength, NoMemory, Short };
TextRead ReadText(Source &source, std::string &text) {
  int32_t length = 0;
  // Five digits cannot exceed 99999, but a field such as "  -12" parses to a negative length,
  // which the cast below would turn into a huge size.
  if (!ReadField(source, length, nullptr) || length < 0 || length > kMaxFieldValue) return TextRead::BadLength;
  try {
    text.assign(static_cast<size_t>(length), '\0');
  } catch (const std::bad_alloc &) {
    // The announced characters are still unread at this point, so running out of memory also
    // leaves the stream out of step.
    return TextRead::NoMemory;
  }
  if (length > 0 && source.Read(text.data(), text.size()).status != ReadStatus::Ok) return TextRead::Short;
  return TextRead::Ok;
}

}  // namespace

void EncodeHeader(int32_t first, int32_t second, unsigned char out[kHeaderBytes]) {
  const uint32_t values[2] = {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
  // Shifting sends the lowest byte first whatever the host's byte order: 258 goes out as 2, 1, 0,
  // 0.
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<unsigned char>(values[i] >> (8 * b));
}

void DecodeHeader(const unsigned char in[kHeaderBytes], int32_t &first, int32_t &second) {
  uint32_t values[2] = {0, 0};
  // Each byte is widened to unsigned before the shift, since a top byte of 128 or more moved up by
  // 24 bits would not fit a signed int.
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) values[i] |= static_cast<uint32_t>(in[i * 4 + b]) << (8 * b);
  first = static_cast<int32_t>(values[0]);
  second = static_cast<int32_t>(values[1]);
}

void EncodePoints(const Kprj_Point *points, int32_t n, unsigned char *out) {
  // A negative n would become an enormous size in the copy below; zero or less writes nothing.
  if (n <= 0) return;
  std::memcpy(out, points, static_cast<size_t>(n) * kPointBytes);
  if constexpr (!kLittle) {
    for (size_t i = 0; i < static_cast<size_t>(n) * 2; ++i) {
      uint64_t v;
      std::memcpy(&v, out + i * 8, 8);
      v = Swap64(v);
      std::memcpy(out + i * 8, &v, 8);
    }
  }
}

// Swaps each double in place on a big-endian host and does nothing on a little-endian one. n must
// not be negative, which ReadPointsReply ensures by refusing a count below 1.
void DecodePointsInPlace(Kprj_Point *points, int32_t n) {
  if constexpr (!kLittle) {
    auto *bytes = reinterpret_cast<unsigned char *>(points);
    for (size_t i = 0; i < static_cast<size_t>(n) * 2; ++i) {
      uint64_t v;
      std::memcpy(&v, bytes + i * 8, 8);
      v = Swap64(v);
      std::memcpy(bytes + i * 8, &v, 8);
    }
  } else {
    (void)points;
    (void)n;
  }
}

bool ParseField(const char field[5], int32_t &value) {
  int i = 0;
  while (i < 5 && field[i] == ' ') ++i;
  bool negative = false;
  if (i < 5 && field[i] == '-') {
    negative = true;
    ++i;
  }
  // The whole field was blanks, or blanks and a final minus as in "    -", so there is no digit to
  // read.
  if (i == 5) return false;
  int32_t v = 0;
  for (; i < 5; ++i) {
    // Blanks may only lead: "  -12" gives -12, while "12   " is refused at its first trailing
    // blank. value is untouched on refusal.
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

std::string FailureText(const ReadResult &result, double timeoutSeconds) {
  switch (result.status) {
    case ReadStatus::Ok: return "no failure";
    case ReadStatus::End: return "end of data";
    case ReadStatus::TimedOut: {
      char text[64];
      std::snprintf(text, sizeof text, "no answer within %g seconds", timeoutSeconds);
      return text;
    }
    case ReadStatus::Failed: break;
  }
  return std::strerror(result.error);
}

Kerr_ErrorReport *ReadErrorReports(Source &source, bool &broken) {
  broken = false;
  Kerr_ErrorReport *head = nullptr;
  // tail points at the empty link where the next report belongs, first head and then the cause of
  // the last report, so the chain keeps the order of the stream.
  Kerr_ErrorReport **tail = &head;
  for (;;) {
    int32_t number = 0;
    bool ended = false;
    if (!ReadField(source, number, &ended)) {
      // Fewer than five characters end the chain. Five characters that are
      // no number mean the stream is not where the protocol says.
      if (!ended) OwnFailure(1092, KTXT_T("Out of sync"));
      broken = true;
      return head;
    }
    std::string name, message;
    int32_t severity = 0;
    const TextRead nameRead = ReadText(source, name);
    if (nameRead != TextRead::Ok) {
      OwnFailure(nameRead == TextRead::NoMemory ? 1104
                 : nameRead == TextRead::Short  ? 1110
                                                : 1097,
                 nameRead == TextRead::NoMemory ? KTXT_T("No memory; out of sync") : KTXT_T("Out of sync"));
      broken = true;
      return head;
    }
    if (!ReadField(source, severity, nullptr)) {
      OwnFailure(1116, KTXT_T("Out of sync"));
      broken = true;
      return head;
    }
    const TextRead messageRead = ReadText(source, message);
    if (messageRead != TextRead::Ok) {
      OwnFailure(messageRead == TextRead::NoMemory ? 1131
                 : messageRead == TextRead::Short  ? 1137
                                                   : 1124,
                 messageRead == TextRead::NoMemory ? KTXT_T("No memory; out of sync") : KTXT_T("Out of sync"));
      broken = true;
      return head;
    }
    // An embedded zero would end the text early: the report keeps what
    // precedes it, as any C text would.
    const KprjString function = ktxt::twiden(name);
    const KprjString text = ktxt::twiden(message);
    Kerr_ErrorReport *report =
        kerr_CreateErrorReport(function.c_str(), number, severity, nullptr, KTXT_T("%s"), text.c_str());
    if (!report) {
      OwnFailure(1158, KTXT_T("Out of sync"));
      broken = true;
      return head;
    }
    *tail = report;
    tail = &report->cause;
  }
}

StatusReply ReadStatusReply(Source &source) {
  StatusReply reply;
  unsigned char header[kHeaderBytes];
  reply.read = source.Read(header, sizeof header);
  if (reply.read.status != ReadStatus::Ok) {
    reply.outcome = StatusOutcome::ReadFailed;
    reply.broken = true;
    return reply;
  }
  int32_t status = 0, bytes = 0;
  DecodeHeader(header, status, bytes);
  // The byte count is ignored for a nonzero status, because the reports carry their own lengths
  // and run to the end of the stream.
  if (status != 0) {
    reply.outcome = StatusOutcome::ErrorStatus;
    reply.chain = ReadErrorReports(source, reply.broken);
    return reply;
  }
  if (bytes != 0) {
    // The data that follows is not read: the stream is out of step.
    reply.outcome = StatusOutcome::UnexpectedData;
    reply.broken = true;
  }
  return reply;
}

PointsReply ReadPointsReply(Source &source, int32_t count, Kprj_Point *out) {
  PointsReply reply;
  unsigned char header[kHeaderBytes];
  reply.read = source.Read(header, sizeof header);
  if (reply.read.status != ReadStatus::Ok) {
    reply.outcome = PointsOutcome::HeaderReadFailed;
    reply.broken = true;
    return reply;
  }
  int32_t status = 0, bytes = 0;
  DecodeHeader(header, status, bytes);
  if (status != 0) {
    reply.outcome = PointsOutcome::ErrorStatus;
    reply.chain = ReadErrorReports(source, reply.broken);
    return reply;
  }
  if (bytes < 1) {
    reply.outcome = PointsOutcome::NoData;
    return reply;
  }
  // The product is formed in 64 bits so that a large count cannot wrap round to a matching value.
  // Three points need exactly 48 bytes, and a count above 134217727 can never match, as 16 times
  // that exceeds an int32.
  if (count < 1 || static_cast<uint64_t>(bytes) != static_cast<uint64_t>(count) * kPointBytes) {
    reply.outcome = PointsOutcome::CountMismatch;
    reply.broken = true;
    return reply;
  }
  // When this read stops early, out may already hold some of the points, still in the byte order
  // of the wire.
  reply.read = source.Read(out, static_cast<size_t>(bytes));
  if (reply.read.status != ReadStatus::Ok) {
    reply.outcome = PointsOutcome::DataReadFailed;
    reply.broken = true;
    return reply;
  }
  DecodePointsInPlace(out, count);
  return reply;
}

}  // namespace kprj_xwire
