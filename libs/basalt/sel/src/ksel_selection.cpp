// Row selections: a bit per row in a list of bytes, the queries that walk
// them, the edits, and the selection file.
#include "ksel.h"

#include "kerr.h"
#include "kfio.h"
#include "kfio_fs.h"
#include "kle.h"
#include "kmsc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using T = Ktxt_TChar;

namespace {

constexpr int32_t kBlock = 1024;

// Masks of a bit position and every position above it, and of a position
// and every position below it.
constexpr uint8_t kFromBit[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
// Indexed by the last position to keep, so a caller holding a number of bits passes that number
// minus 1.
constexpr uint8_t kUpToBit[8] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// Yields a pointer into the list's own storage, so a write through it changes the selection.
// Callers check it for null before use.
uint8_t *Byte(const Ksel_Selection *s, int32_t index) {
  return static_cast<uint8_t *>(kdlm_GetAddr(s->bytes, index, nullptr));
}

// The null test comes first, so the row functions can pass their argument on unchecked. With no
// rows, every row is outside.
bool InRange(const Ksel_Selection *s, int32_t row) { return s && row >= 0 && row < s->rowCount; }

// Appends zero bytes until the list holds count bytes; false when memory
// runs out.
bool GrowTo(Ksel_Selection *s, int32_t count) {
  const uint8_t zero = 0;
  // byteCount goes up only after an add succeeds, so it still matches the list when memory runs
  // out halfway. A list that is already long enough is left alone.
  while (s->byteCount < count) {
    if (kdlm_Add(s->bytes, &zero, nullptr) < 0) return false;
    ++s->byteCount;
  }
  return true;
}

// Works on whole bytes, so bits at or beyond rowCount change too. Queries and edits have to allow
// for stray bits there.
void ForEachByte(Ksel_Selection *s, uint8_t (*change)(uint8_t)) {
  if (!s) return;
  for (int32_t i = 0; i < s->byteCount; ++i)
    if (uint8_t *b = Byte(s, i)) *b = change(*b);
}

// Prints a failed write's report and frees it.
int32_t WriteFailed(Kerr_ErrorReport *cause, const T *path) {
  PrintAndFree(kerr_CreateErrorReport(KTXT_T("ksel_SelectionWrite"), 1, 2, cause,
                                      KTXT_T("Cannot write the selection file %s"), path),
               cause);
  return 0;
}

}  // namespace

extern "C" {

Ksel_Selection *ksel_SelectionCreate(int32_t rowCount) {
  if (rowCount < 0) return nullptr;
  auto *s = static_cast<Ksel_Selection *>(kmsc_HeapMalloc(sizeof(Ksel_Selection)));
  if (!s) return nullptr;
  s->rowCount = rowCount;
  // GrowTo counts up from byteCount, so it must be 0 before the first call.
  s->byteCount = 0;
  s->bytes = kdlm_InitList(1, kBlock, nullptr);
  // The byte count is one more than the full bytes: 5 rows take 1 byte, 8 rows take 2, and 0 rows
  // still take 1.
  if (!s->bytes || !GrowTo(s, rowCount / 8 + 1)) {
    ksel_SelectionDestroy(s);
    return nullptr;
  }
  return s;
}

void ksel_SelectionDestroy(Ksel_Selection *selection) {
  if (!selection) return;
  kdlm_FreeList(selection->bytes, nullptr);
  kmsc_HeapFree(selection);
}

int32_t ksel_SelectionIsSet(const Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return 0;
  const uint8_t *b = Byte(selection, row / 8);
  return b && (*b & (1u << (row % 8))) ? 1 : 0;
}

int32_t ksel_SelectionCount(const Ksel_Selection *selection) {
  if (!selection) return 0;
  int32_t count = 0;
  // Full bytes are counted whole and the last partial byte is masked, which drops stray bits past
  // the end. With 13 rows, byte 0 counts whole and byte 1 is masked with kUpToBit[4], 0x1F.
  const int32_t full = selection->rowCount / 8;
  for (int32_t i = 0; i < full && i < selection->byteCount; ++i)
    if (const uint8_t *b = Byte(selection, i)) count += std::popcount(static_cast<unsigned>(*b));
  const int32_t rest = selection->rowCount % 8;
  if (rest > 0 && full < selection->byteCount)
    if (const uint8_t *b = Byte(selection, full))
      count += std::popcount(static_cast<unsigned>(*b & kUpToBit[rest - 1]));
  return count;
}

int32_t ksel_SelectionNext(const Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return -1;
  for (int32_t i = row / 8; i < selection->byteCount; ++i) {
    const uint8_t *b = Byte(selection, i);
    if (!b) return -1;
    // Only the first byte is masked, to drop rows before the start. From row 10, byte 1 is masked
    // with 0xFC; if it holds 0x12, 0x10 remains, bit 4, and the result is row 12.
    const unsigned v = i == row / 8 ? (*b & kFromBit[row % 8]) : *b;
    if (v) {
      const int32_t found = i * 8 + std::countr_zero(v);
      // Bits are met in rising order, so if the first one found lies past the end, no selected row
      // is left and the search can stop.
      return found < selection->rowCount ? found : -1;
    }
  }
  return -1;
}

// Walks down from a row already known to be in range, so stray bits past the end are never met and
// the result needs no check against rowCount.
int32_t ksel_SelectionPrevious(const Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return -1;
  for (int32_t i = row / 8; i >= 0; --i) {
    const uint8_t *b = Byte(selection, i);
    if (!b) return -1;
    const unsigned v = i == row / 8 ? (*b & kUpToBit[row % 8]) : *b;
    // The value is widened to unsigned, so the extra leading zeros are subtracted first. For 0x12,
    // 3 of the 8 bits lead, giving bit 7 - 3 = 4.
    if (v) return i * 8 + 7 - (std::countl_zero(v) - (std::numeric_limits<unsigned>::digits - 8));
  }
  return -1;
}

int32_t ksel_SelectionFirst(const Ksel_Selection *selection) { return ksel_SelectionNext(selection, 0); }

int32_t ksel_SelectionLast(const Ksel_Selection *selection) {
  // With no rows this passes -1, which the range check turns into -1.
  return selection ? ksel_SelectionPrevious(selection, selection->rowCount - 1) : -1;
}

void ksel_SelectionSet(Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return;
  if (uint8_t *b = Byte(selection, row / 8)) *b = static_cast<uint8_t>(*b | (1u << (row % 8)));
}

void ksel_SelectionClear(Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return;
  if (uint8_t *b = Byte(selection, row / 8)) *b = static_cast<uint8_t>(*b & ~(1u << (row % 8)));
}

void ksel_SelectionInvert(Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return;
  if (uint8_t *b = Byte(selection, row / 8)) *b = static_cast<uint8_t>(*b ^ (1u << (row % 8)));
}

void ksel_SelectionSetAll(Ksel_Selection *selection) {
  ForEachByte(selection, [](uint8_t) -> uint8_t { return 0xFF; });
}

void ksel_SelectionClearAll(Ksel_Selection *selection) {
  ForEachByte(selection, [](uint8_t) -> uint8_t { return 0; });
}

void ksel_SelectionInvertAll(Ksel_Selection *selection) {
  ForEachByte(selection, [](uint8_t b) -> uint8_t { return static_cast<uint8_t>(~b); });
}

int32_t ksel_SelectionAppend(Ksel_Selection *selection, int32_t value) {
  if (!selection || selection->rowCount == INT32_MAX) return value;
  const int32_t row = selection->rowCount;
  // Keeps the size rule used at creation for the new row count: going from 7 to 8 rows asks for a
  // second byte. If growth fails, the row count stays as it was.
  if (!GrowTo(selection, (row + 1) / 8 + 1)) return value;
  // Raised before the bit is written, because set and clear ignore rows outside the count.
  selection->rowCount = row + 1;
  // An unselected row is cleared explicitly, since its bit may be left over from a set-all, an
  // invert-all or a deleted row.
  if (value) ksel_SelectionSet(selection, row);
  else ksel_SelectionClear(selection, row);
  return value;
}

int32_t ksel_SelectionDeleteEntry(Ksel_Selection *selection, int32_t row) {
  if (!InRange(selection, row)) return 0;
  // Read before the loop, which overwrites this bit with the next row's.
  const int32_t removed = ksel_SelectionIsSet(selection, row);
  // Moves one bit at a time, so the cost grows with the number of rows after the deleted one. The
  // old last bit stays behind, now outside the count, and the byte list does not shrink.
  for (int32_t r = row; r + 1 < selection->rowCount; ++r) {
    if (ksel_SelectionIsSet(selection, r + 1)) ksel_SelectionSet(selection, r);
    else ksel_SelectionClear(selection, r);
  }
  --selection->rowCount;
  return removed;
}

int32_t ksel_SelectionDeleteSelection(Ksel_Selection *selection) {
  if (!selection) return 0;
  // Counted before the row count drops, as the count looks only at rows inside it. The remaining
  // rows were all unselected, so clearing every byte gives the right result without moving any
  // bits.
  const int32_t removed = ksel_SelectionCount(selection);
  selection->rowCount -= removed;
  ksel_SelectionClearAll(selection);
  return removed;
}

void ksel_SelectionCopy(const Ksel_Selection *source, Ksel_Selection **destination) {
  if (!destination) return;
  ksel_SelectionDestroy(*destination);
  *destination = nullptr;
  if (!source) return;
  Ksel_Selection *copy = ksel_SelectionCreate(source->rowCount);
  if (!copy) return;
  // After deletions the source can hold more bytes than its row count needs, so the copy is grown
  // to the same length before the byte loop.
  if (!GrowTo(copy, source->byteCount)) {
    ksel_SelectionDestroy(copy);
    return;
  }
  for (int32_t i = 0; i < source->byteCount; ++i) {
    const uint8_t *from = Byte(source, i);
    uint8_t *to = Byte(copy, i);
    if (from && to) *to = *from;
  }
  *destination = copy;
}

int32_t ksel_SelectionWrite(const T *path, const Ksel_Selection *selection) {
  if (!path || !*path || !selection) {
    return WriteFailed(kerr_CreateErrorReport(KTXT_T("ksel_SelectionWrite"), 2, 2, nullptr, KTXT_T("Bad argument")),
                       path ? path : KTXT_T(""));
  }
  // The bytes first, so that nothing is created when memory runs out.
  std::vector<uint8_t> bytes;
  try {
    // 8 bytes for the count plus 2 per row: 5 rows make 18 bytes. The cast to size_t keeps the
    // doubling out of 32-bit signed arithmetic.
    bytes.resize(8 + 2 * static_cast<size_t>(selection->rowCount));
  } catch (const std::bad_alloc &) {
    return WriteFailed(kerr_CreateErrorReport(KTXT_T("ksel_SelectionWrite"), 3, 2, nullptr, KTXT_T("Out of memory")),
                       path);
  }
  kle::PutDouble(bytes.data(), selection->rowCount);
  for (int32_t r = 0; r < selection->rowCount; ++r)
    kle::PutU16(&bytes[8 + 2 * static_cast<size_t>(r)], static_cast<uint16_t>(ksel_SelectionIsSet(selection, r)));

  // Written beside the file, then renamed into place.
  std::basic_string<T> tempName = std::basic_string<T>(path) + KTXT_T(".XXXXXX");
  T *temp = kfio_MakeTemp(tempName.data());
  if (!temp)
    return WriteFailed(kerr_CreateErrorReport(KTXT_T("ksel_SelectionWrite"), 4, 2, nullptr,
                                              KTXT_T("No temporary name beside %s"), path),
                       path);
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *fd = kfio_Open(temp, KTXT_T("w"), &r);
  if (fd) {
    // The file layer takes at most 2^31 - 1 bytes per call.
    size_t done = 0;
    while (!r && done < bytes.size()) {
      // Parts of at most 2^30 bytes fit the int32_t length. The largest selection, 2^32 + 6 bytes,
      // goes out in four full parts and one of 6 bytes.
      const size_t part = std::min<size_t>(bytes.size() - done, 1u << 30);
      // A short count without a report gets one here, because the later steps judge success by r
      // alone.
      if (kfio_WriteSeq(fd, bytes.data() + done, static_cast<int32_t>(part), &r) != static_cast<int32_t>(part) && !r)
        r = kerr_CreateErrorReport(KTXT_T("ksel_SelectionWrite"), 5, 2, nullptr, KTXT_T("Short write on %s"), temp);
      done += part;
    }
    // A separate slot keeps an earlier write error from being replaced. A failed close counts as a
    // failed write only when there was no earlier error.
    Kerr_ErrorReport *closing = nullptr;
    if (kfio_Close(fd, &closing) != 0 && !r) r = closing;
    else kerr_DeleteErrorReportEx(&closing);
  }
  if (!r) kfio_FileNameChange(temp, path, 1, &r);
  // On failure the temporary file is removed; r passes to WriteFailed as the cause.
  if (r) {
    kfio_Funlink(temp);
    return WriteFailed(r, path);
  }
  return 1;
}

Ksel_Selection *ksel_SelectionRead(const T *path) {
  if (!path) return nullptr;
  _kfio_FdRec *fd = kfio_Open(path, KTXT_T("r"), nullptr);
  if (!fd) return nullptr;
  uint8_t head[8];
  Ksel_Selection *s = nullptr;
  if (kfio_ReadSeqX(fd, head, 8, nullptr) == 8) {
    // The range test comes before the conversion to int32_t and also rejects NaN, which fails
    // every comparison.
    const double count = kle::GetDouble(head);
    // Only a whole count that an s32 holds makes a selection.
    if (count >= 0.0 && count <= 2147483647.0 && std::trunc(count) == count)
      s = ksel_SelectionCreate(static_cast<int32_t>(count));
  }
  if (s) {
    // Read in pieces: a short file ends the rows early, the rest stay clear.
    std::vector<uint8_t> rows(size_t{2} * 4096);
    // 10000 rows are read as 4096, 4096 and 1808.
    for (int32_t row = 0; row < s->rowCount;) {
      const int32_t want = std::min<int32_t>(s->rowCount - row, 4096);
      // Halving turns bytes into whole rows, so an odd last byte is dropped.
      const int32_t got = kfio_ReadSeqX(fd, rows.data(), 2 * want, nullptr) / 2;
      for (int32_t i = 0; i < got; ++i)
        if (kle::GetU16(&rows[2 * static_cast<size_t>(i)]) == 1) ksel_SelectionSet(s, row + i);
      // Also ends the loop when nothing was read, where row would otherwise stop advancing.
      if (got < want) break;
      row += got;
    }
  }
  kfio_Close(fd, nullptr);
  return s;
}

}  // extern "C"
