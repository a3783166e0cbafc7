// Integer histograms, lookup tables and their breakpoint lists (khst.h):
// records, copies, breakpoints to table, and mapping a histogram through a
// table.
//
// The table is a curve sampled at 0 .. size; the breakpoints are the same
// curve as a polyline. Between two breakpoints the output is the line
// through them, computed as y(k) + dy * (x - x(k)) / dx rather than from a
// stored slope and intercept: the slope 2.55 of (0, 0) .. (100, 255) is not
// exact in binary, and slope * 50 then falls just short of the half that
// rounds 127.5 up to 128; the quotient of the exact product 255 * 50 lands
// on it.
#include "khst.h"

#include "khst_internal.h"
#include "ksta_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using T = Ktxt_TChar;
using khst_internal::InsertionIndex;
using khst_internal::ToInt32;
using ksta_internal::Leave;

// The bins a histogram covers, 0 when last is below first; computed in 64
// bits since last - first + 1 overflows int for the widest ranges.
int64_t Bins(const Khst_Histogram *h) { return std::max<int64_t>(int64_t(h->last) - h->first + 1, 0); }

// The count is widened to size_t before the multiplication, so the byte size is not computed in
// int32_t. The result can be null, and each caller checks it before use.
template <class E>
E *NewArray(int64_t n) {
  return static_cast<E *>(kmsc_HeapMalloc(size_t(n) * sizeof(E)));
}

// Checks the table alone; functions that read the breakpoints test those separately. A size of 0
// is valid, because size is the last index and such a table still has one entry.
bool ValidLut(const Khst_LUT *lut) { return lut && lut->table && lut->size >= 0; }

}  // namespace

extern "C" {

// ---- Histograms -----------------------------------------------------------

Khst_Histogram *khst_HistogramCreate(int32_t n, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("khst_HistogramCreate");
  kerr_Init(err);
  // At least one bin is required, so a record made here has a counts array of at least one
  // element.
  if (n < 1) {
    Leave(err, function, 2, nullptr, KTXT_T("Bad size"));
    return nullptr;
  }
  // Both blocks are requested before either is tested, so a single branch covers the failure of
  // one or both and releases whichever was obtained.
  auto *h = NewArray<Khst_Histogram>(1);
  uint32_t *counts = NewArray<uint32_t>(n);
  if (!h || !counts) {
    kmsc_HeapFree(h);
    kmsc_HeapFree(counts);
    Leave(err, function, 1, nullptr, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  h->counts = counts;
  return h;
}

void khst_HistogramDelete(Khst_Histogram *histogram, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!histogram) return;
  // The counts go first, since their pointer is read from the record that is freed next.
  kmsc_HeapFree(histogram->counts);
  kmsc_HeapFree(histogram);
}

// Copies into the given destination, or into a new histogram when destination is null, and returns
// the one that was filled. The checks come before the first write, so a null return leaves a given
// destination unchanged. An existing destination must cover exactly the same first and last; an
// equal number of bins is not enough, so 0..9 cannot be copied into 1..10.
Khst_Histogram *khst_HistogramCopy(const Khst_Histogram *source, Khst_Histogram *destination, Kerr_ErrorReport **err) {
  // The report's source is spelt as the interface gives it.
  const T *function = KTXT_T("Khst_HsitogramCopy");
  kerr_Init(err);
  if (!source || !source->counts || source->last < source->first) {
    Leave(err, function, 3, nullptr, KTXT_T("Invalid source histogram"));
    return nullptr;
  }
  // The check above ensures last >= first, so n is at least 1; for first -2 and last 5 it is 8.
  const int64_t n = Bins(source);
  if (destination) {
    if (destination->first != source->first || destination->last != source->last || !destination->counts) {
      Leave(err, function, 1, nullptr, KTXT_T("Source and destination histograms do not have the same range"));
      return nullptr;
    }
  } else {
    // The range test must stay to the left of the creation, because n can exceed int32_t and the
    // cast would then change it. The creation gets no report pointer; its failure is reported here
    // as number 2.
    if (n > INT32_MAX || !(destination = khst_HistogramCreate(int32_t(n), nullptr))) {
      Leave(err, function, 2, nullptr, KTXT_T("Insufficient memory"));
      return nullptr;
    }
  }
  // These two change nothing in a destination given by the caller, whose range was found equal; a
  // new histogram needs them, since its creation sets no range.
  destination->first = source->first;
  destination->last = source->last;
  std::memcpy(destination->counts, source->counts, size_t(n) * sizeof(uint32_t));
  destination->extra1 = source->extra1;
  destination->extra2 = source->extra2;
  return destination;
}

// Returns 0 for a null histogram, one without counts and one with an empty range, in each case
// without a report.
uint32_t khst_GetHistogramMaxCount(const Khst_Histogram *histogram, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!histogram || !histogram->counts) return 0;
  const int64_t n = Bins(histogram);
  // The test on n is needed because max_element of an empty range returns its end, which must not
  // be dereferenced.
  return n ? *std::max_element(histogram->counts, histogram->counts + n) : 0;
}

// ---- Lookup tables --------------------------------------------------------

Khst_LUT *khst_LUTCreate(int32_t size, int32_t maxValue, int32_t numBreakPoints, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("khst_LUTCreate");
  kerr_Init(err);
  // The table holds size + 1 entries, one for each x from 0 to size, so size 255 means 256
  // entries. INT32_MAX is refused because the number of entries would no longer fit int32_t.
  if (size < 0 || size == INT32_MAX || numBreakPoints < 0) {
    Leave(err, function, 2, nullptr, KTXT_T("Bad size"));
    return nullptr;
  }
  auto *lut = NewArray<Khst_LUT>(1);
  int32_t *table = NewArray<int32_t>(int64_t(size) + 1);
  // Without breakpoints the pointer stays null, which is why the test below treats a null here as
  // a failure only when points were asked for.
  Khst_BreakPoint *points = numBreakPoints ? NewArray<Khst_BreakPoint>(numBreakPoints) : nullptr;
  if (!lut || !table || (numBreakPoints && !points)) {
    kmsc_HeapFree(lut);
    kmsc_HeapFree(table);
    kmsc_HeapFree(points);
    Leave(err, function, 1, nullptr, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  lut->numBreakPoints = numBreakPoints;
  lut->breakPoints = points;
  lut->table = table;
  lut->size = size;
  lut->maxValue = maxValue;
  return lut;
}

void khst_LUTDelete(Khst_LUT *lut, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!lut) return;
  kmsc_HeapFree(lut->breakPoints);
  kmsc_HeapFree(lut->table);
  kmsc_HeapFree(lut);
}

// Returns the LUT the caller must use from then on. If the destination's size or number of
// breakpoints differs from the source's, it is deleted and a new one is returned, so the old
// pointer must be dropped. A null return means an invalid source or a failed allocation, and the
// destination then still exists unchanged.
Khst_LUT *khst_LUTCopy(const Khst_LUT *source, Khst_LUT *destination) {
  if (!source || source->size < 0 || source->numBreakPoints < 0 || (source->numBreakPoints && !source->breakPoints))
    return nullptr;
  if (!destination || destination->numBreakPoints != source->numBreakPoints || destination->size != source->size) {
    // The replacement is made before the old LUT goes, so that a failure
    // leaves the caller's LUT as it was.
    Khst_LUT *made = khst_LUTCreate(source->size, source->maxValue, source->numBreakPoints, nullptr);
    if (!made) return nullptr;
    // destination can be null here, which khst_LUTDelete accepts.
    khst_LUTDelete(destination, nullptr);
    destination = made;
  }
  destination->numBreakPoints = source->numBreakPoints;
  destination->size = source->size;
  // With no breakpoints either pointer may be null, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (source->numBreakPoints)
    std::memcpy(destination->breakPoints, source->breakPoints,
                size_t(source->numBreakPoints) * sizeof(Khst_BreakPoint));
  // A source without a table leaves the destination's entries as they are.
  if (source->table) std::memcpy(destination->table, source->table, (size_t(source->size) + 1) * sizeof(int32_t));
  return destination;
}

// Fills the table in three parts: a flat run before the first breakpoint, the segments between
// neighbours, and a flat run from the last breakpoint on. The breakpoints must be in ascending x.
// With (10, 0) and (20, 100), entries 0..9 become 0, entry 15 becomes 50, and entries from 20 on
// become 100. Editing breakpoints does not update the table; this call does.
void khst_BreakPointsToTable(Khst_LUT *lut, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!ValidLut(lut) || lut->numBreakPoints < 0 || (lut->numBreakPoints && !lut->breakPoints))
    return Leave(err, KTXT_T("khst_BreakPointsToTable"), 1, nullptr, KTXT_T("Invalid lookup table"));
  const int32_t count = lut->numBreakPoints;
  // An empty list leaves the table untouched; the code below reads p[0] and p[count - 1] and so
  // needs at least one point.
  if (count == 0) return;
  const Khst_BreakPoint *p = lut->breakPoints;
  int32_t *table = lut->table;
  // Held in 64 bits so that size + 1 and the loop counters cannot overflow.
  const int64_t size = lut->size;
  const double maxValue = lut->maxValue;
  // In double, so that no intermediate overflows; the clamped value is an
  // integer in 0 .. maxValue (or maxValue itself), exact in double.
  auto clamp = [maxValue](double v) -> int32_t {
    if (v < 0) return 0;
    if (v >= maxValue) return int32_t(maxValue);
    return ToInt32(v);
  };
  // Breakpoints may lie outside the table. With size 255 a point at x = 300 sets no entry of its
  // own, yet its segment still shapes the entries up to 255.
  auto put = [&](int64_t x, int32_t value) {
    if (x >= 0 && x <= size) table[x] = value;
  };

  const int32_t first = clamp(p[0].y);
  // A first point at or below 0 gives no run here, and one beyond the table fills all of it.
  for (int64_t x = 0; x < std::min<int64_t>(p[0].x, size + 1); ++x) table[x] = first;

  for (int32_t k = 0; k + 1 < count; ++k) {
    const Khst_BreakPoint a = p[k], b = p[k + 1];
    // Equal x would make dx zero. Such a pair is a vertical step, and the later y wins: for (100,
    // 50), (100, 200) entry 100 is first set to 50 as the end of the segment before, then to 200
    // by the segment that follows or by the final run.
    if (a.x == b.x) continue;
    put(a.x, clamp(a.y));
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    // The segment's inner entries are clipped to the table, so a segment starting at x = -10
    // begins at entry 0 while the line is still measured from -10.
    const int64_t from = std::max<int64_t>(int64_t(a.x) + 1, 0);
    const int64_t to = std::min<int64_t>(int64_t(b.x) - 1, size);
    // Halves round up on rising and falling lines alike: (0, 0) to (4, 10) gives 2.5 at x = 1 and
    // stores 3, while (0, 10) to (4, 0) gives 7.5 there and stores 8.
    for (int64_t x = from; x <= to; ++x) table[x] = clamp(std::floor(a.y + dy * double(x - a.x) / dx + 0.5));
    put(b.x, clamp(b.y));
  }

  const int32_t last = clamp(p[count - 1].y);
  // Runs down to the last point itself, so it also settles the entry at that x. It does nothing
  // when the last point lies beyond the table.
  for (int64_t x = size; x >= std::max<int64_t>(p[count - 1].x, 0); --x) table[x] = last;
}

// Returns the largest output count, or 1 to 4 on failure. A count can have those values too, so
// only the report tells the cases apart. Input and output must not share their counts, because the
// output is cleared before the input is read.
uint32_t khst_MapHistogramThruLUT(const Khst_Histogram *input, Khst_Histogram *output, const Khst_LUT *lut,
                                  Kerr_ErrorReport **err) {
  const T *function = KTXT_T("khst_MapHistogramThruLUT");
  kerr_Init(err);
  if (!input || !input->counts) return Leave(err, function, 1, nullptr, KTXT_T("Invalid input histogram")), 1;
  if (!output) return Leave(err, function, 2, nullptr, KTXT_T("Invalid output histogram")), 2;
  if (!ValidLut(lut) || lut->maxValue < 0 || lut->maxValue == INT32_MAX)
    return Leave(err, function, 3, nullptr, KTXT_T("Invalid lookup table")), 3;

  // The output holds 0 .. maxValue; an array that is missing or smaller is
  // reallocated, so no count is ever written past it.
  const int32_t maxValue = lut->maxValue;
  const int64_t outBins = int64_t(maxValue) + 1;
  // The room in the output is judged by its first and last, so these must describe its array
  // truthfully on entry. A larger array is kept and merely given the narrower range.
  if (!output->counts || Bins(output) < outBins) {
    // The result goes to a local first, so that a failed reallocation leaves the output with its
    // old array.
    auto *counts = static_cast<uint32_t *>(kmsc_HeapRealloc(output->counts, size_t(outBins) * sizeof(uint32_t)));
    if (!counts) return Leave(err, function, 4, nullptr, KTXT_T("Insufficient memory")), 4;
    output->counts = counts;
  }
  output->first = 0;
  output->last = maxValue;
  std::fill(output->counts, output->counts + outBins, 0u);

  int64_t n = Bins(input);
  const int64_t tableBins = int64_t(lut->size) + 1;
  // A mismatch gives a warning, and the common part is still mapped. With 256 bins and 128 entries
  // the counts of bins 128 to 255 are left out of the result.
  if (n != tableBins) {
    Kerr_ErrorReport *warning = kerr_CreateErrorReport(
        function, 577, 1, nullptr,
        KTXT_T("Number of histogram bins (%d) is incompatible with number of lookup table bins (%d).  The resulting ")
            KTXT_T("image may not look right."),
        int(n), int(tableBins));
    PrintAndFree(&warning);
    n = std::min(n, tableBins);
  }
  uint32_t largest = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Entry i belongs to bin i counted from the start of the array, whatever the histogram's first
    // is: with first = -128, table[0] maps the count of -128.
    int32_t d = lut->table[i];
    // Clamping the entry to 0 .. maxValue keeps the index inside the output array, whatever the
    // table holds.
    if (d < 1) d = 0;
    else if (d >= maxValue) d = maxValue;
    // Several entries may lead to the same bin, so counts are added: if entries 4 and 5 both hold
    // 2, output bin 2 gets the sum of input bins 4 and 5.
    output->counts[d] += input->counts[i];
    largest = std::max(largest, output->counts[d]);
  }
  return largest;
}

// ---- Breakpoints ----------------------------------------------------------

int32_t khst_BreakPointInsert(Khst_LUT *lut, int32_t x, int32_t y) {
  // Returns the index of the inserted or changed point, or -1 when the LUT is invalid or memory
  // runs out. The list must already be in ascending x, since the search stops at the first x that
  // is not smaller.
  if (!lut || lut->numBreakPoints < 0 || (lut->numBreakPoints && !lut->breakPoints)) return -1;
  const int32_t count = lut->numBreakPoints;
  Khst_BreakPoint *p = lut->breakPoints;
  bool same = false;
  const int32_t at = InsertionIndex(p, count, x, &same);
  if (same) {
    p[at].y = y;
    return at;
  }
  // The array may move, so p must not be used after a success. The LUT is updated only once the
  // new point is in place; on failure it still holds its old array and count.
  auto *grown = static_cast<Khst_BreakPoint *>(kmsc_HeapRealloc(p, (size_t(count) + 1) * sizeof(Khst_BreakPoint)));
  if (!grown) return -1;
  // Opens a gap at the index. With x at 0, 100 and 200, inserting 150 gives index 2 and moves one
  // point. The ranges overlap, hence memmove.
  std::memmove(grown + at + 1, grown + at, size_t(count - at) * sizeof(Khst_BreakPoint));
  grown[at] = {x, y};
  lut->breakPoints = grown;
  lut->numBreakPoints = count + 1;
  return at;
}

void khst_BreakPointDelete(Khst_LUT *lut, int32_t index) {
  // A list of one point is left alone, so deletion cannot empty it.
  if (!lut || !lut->breakPoints || lut->numBreakPoints < 2 || index < 0 || index >= lut->numBreakPoints) return;
  Khst_BreakPoint *p = lut->breakPoints;
  // Deleting index 1 of 4 moves two points down. The array keeps its allocated size, and only the
  // count shrinks.
  std::memmove(p + index, p + index + 1, size_t(lut->numBreakPoints - index - 1) * sizeof(Khst_BreakPoint));
  --lut->numBreakPoints;
}

// Orders by x alone, so points with equal x compare as equal whatever their y. The difference is
// taken in 64 bits and cut to a plain sign where int cannot hold it, as for INT32_MAX against
// INT32_MIN.
int khst_BreakPointCompare(const void *a, const void *b) {
  const int64_t d = int64_t(static_cast<const Khst_BreakPoint *>(a)->x) - static_cast<const Khst_BreakPoint *>(b)->x;
  if (d > INT32_MAX) return 1;
  if (d < INT32_MIN) return -1;
  return int(d);
}

void khst_BreakPointSort(Khst_LUT *lut) {
  if (!lut || !lut->breakPoints || lut->numBreakPoints < 2) return;
  // std::sort is not stable, so points sharing an x may end up in either order, which decides the
  // y that wins at that x in the table.
  std::sort(lut->breakPoints, lut->breakPoints + lut->numBreakPoints,
            [](const Khst_BreakPoint &a, const Khst_BreakPoint &b) { return khst_BreakPointCompare(&a, &b) < 0; });
}

// Returns a new array that the caller must free, and leaves the LUT unchanged. Of neighbours with
// equal x the first is kept, so the list must be sorted for every repeat to go: x of 0, 50, 50,
// 100 gives three points. An empty list or a failed allocation gives null and a count of 0.
Khst_BreakPoint *khst_BreakPointDeleteRedundants(const Khst_LUT *lut, int32_t *count) {
  int32_t kept = 0;
  Khst_BreakPoint *out = nullptr;
  if (lut && lut->numBreakPoints > 0 && lut->breakPoints && (out = NewArray<Khst_BreakPoint>(lut->numBreakPoints))) {
    const Khst_BreakPoint *p = lut->breakPoints;
    out[kept++] = p[0];
    for (int32_t i = 1; i < lut->numBreakPoints; ++i)
      if (p[i].x != p[i - 1].x) out[kept++] = p[i];
  }
  if (count) *count = kept;
  return out;
}

}  // extern "C"
