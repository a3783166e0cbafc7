// The byte side of the projection program protocol (kprj_xprojection.h):
// headers, point payloads, and the readers of replies and of the error
// reports a program sends. Everything read here is outside input: each
// reader is bounded by what the protocol allows and by the caller's array,
// and a stream that breaks the protocol is declared out of sync instead of
// being read further. The readers take a Source, so the same code serves
// the program's pipe and the fuzz target's bytes.
#pragma once

#include "kprj/kprj_records.h"

#include "kerr.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kprj_xwire {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kPointBytes = 16;
constexpr int32_t kMaxFieldValue = 99999;

enum class ReadStatus { Ok, End, TimedOut, Failed };

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  size_t got = 0;  // bytes read before the status
  int error = 0;   // errno of Failed
};

// A stream of reply bytes. Read fills buffer with exactly n bytes and
// reports Ok, or stops early with End, TimedOut or Failed.
class Source {
 public:
  virtual ~Source() = default;
  virtual ReadResult Read(void *buffer, size_t n) = 0;
};

// Headers: two little-endian int32 values.
void EncodeHeader(int32_t first, int32_t second, unsigned char out[kHeaderBytes]);
void DecodeHeader(const unsigned char in[kHeaderBytes], int32_t &first, int32_t &second);
// n points as 16n bytes, and back.
void EncodePoints(const Kprj_Point *points, int32_t n, unsigned char *out);
void DecodePointsInPlace(Kprj_Point *points, int32_t n);

// A five-character numeric field: blanks, an optional '-', at least one
// digit, nothing else.
bool ParseField(const char field[5], int32_t &value);

// The text of a failed read or write: "end of data", "no answer within N
// seconds" or the system's error text (8-bit).
std::string FailureText(const ReadResult &result, double timeoutSeconds);

// The program's error reports (getErrorReport): the chain, outermost
// first; NULL when none could be read. A broken report is reported under
// "getErrorReport" ("Out of sync" and kin), printed and deleted; the chain
// read so far is returned. The chain ends only where the stream ends or
// breaks, so broken is always set: the caller closes the reply stream.
Kerr_ErrorReport *ReadErrorReports(Source &source, bool &broken);

// The reply to a command that returns no data (INIT, QUIT).
enum class StatusOutcome { Ok, ReadFailed, ErrorStatus, UnexpectedData };
struct StatusReply {
  StatusOutcome outcome = StatusOutcome::Ok;
  ReadResult read;
  Kerr_ErrorReport *chain = nullptr;  // ErrorStatus: the program's reports (owned by the caller)
  bool broken = false;                // the reply stream must be closed
};
StatusReply ReadStatusReply(Source &source);

// The reply to a TOLL or FROMLL of count points, read into out (room for
// count points). Only a byte count of exactly 16 * count is read; any
// other count is CountMismatch and nothing is written to out.
enum class PointsOutcome { Ok, HeaderReadFailed, ErrorStatus, NoData, CountMismatch, DataReadFailed };
struct PointsReply {
  PointsOutcome outcome = PointsOutcome::Ok;
  ReadResult read;
  Kerr_ErrorReport *chain = nullptr;
  bool broken = false;
};
PointsReply ReadPointsReply(Source &source, int32_t count, Kprj_Point *out);

}  // namespace kprj_xwire
