// Curves of the lookup tables (khst.h): ramp detection and ramps as
// breakpoints, histogram equalisation, clipping the breakpoint curve to the
// table's rectangle, approximating a table by breakpoints, and the u8 table
// of a standard-deviation stretch over a bin function's bins.
#include "khst.h"

#include "kbuf.h"
#include "kdsc_binfunction.h"
#include "kfga_lines.h"
#include "kgda.h"
#include "khst_internal.h"
#include "ksta.h"
#include "ksta_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using T = Ktxt_TChar;
using khst_internal::InsertionIndex;
using khst_internal::ToInt32;
using khst_internal::Truncate;
using ksta_internal::Leave;

// Makes points the LUT's breakpoints (count of them), reusing the array when
// the count is the same. False when no memory can be had (the LUT
// unchanged).
bool ReplacePoints(Khst_LUT *lut, const Khst_BreakPoint *points, int32_t count) {
  Khst_BreakPoint *array = lut->breakPoints;
  if (count != lut->numBreakPoints || !array) {
    array = static_cast<Khst_BreakPoint *>(kmsc_HeapMalloc(size_t(count) * sizeof(Khst_BreakPoint)));
    if (!array) return false;
    kmsc_HeapFree(lut->breakPoints);
    lut->breakPoints = array;
    lut->numBreakPoints = count;
  }
  std::copy(points, points + count, array);
  return true;
}

}  // namespace

extern "C" {

// ---- Ramps ----------------------------------------------------------------

Khst_Ramp *khst_SetRamp(const Khst_LUT *lut, Khst_Ramp *ramp, int32_t *isDefault) {
  if (!lut) return nullptr;
  if (!ramp && !(ramp = static_cast<Khst_Ramp *>(kmsc_HeapMalloc(sizeof(Khst_Ramp))))) return nullptr;
  const Khst_BreakPoint *p = lut->breakPoints;
  const int32_t count = p ? lut->numBreakPoints : 0;
  auto set = [ramp](const Khst_BreakPoint &a, const Khst_BreakPoint &b) {
    *ramp = {double(a.x), double(a.y), double(b.x), double(b.y)};
  };
  bool found = false;
  if (count == 2) {
    set(p[0], p[1]);
    found = true;
  } else if (count == 3) {
    if (p[0].y == p[1].y && p[1].y != p[2].y) {
      set(p[1], p[2]);
      found = true;
    } else if (p[0].y != p[1].y && p[1].y == p[2].y) {
      set(p[0], p[1]);
      found = true;
    }
  } else {
    for (int32_t i = 0; i + 1 < count && !found; ++i) {
      if (p[i].y <= 0 && p[i + 1].y >= lut->maxValue) {
        set(p[i], p[i + 1]);
        found = true;
      } else if (p[i].y >= lut->maxValue && p[i + 1].y <= 0) {
        // Listed low output first, so x0 > x1.
        set(p[i + 1], p[i]);
        found = true;
      }
    }
  }
  if (!found) *ramp = {0.0, 0.0, double(lut->size), double(lut->maxValue)};
  if (isDefault) *isDefault = found ? 0 : 1;
  return ramp;
}

Khst_LUT *khst_RampToBreakPoints(Khst_Ramp *ramp, Khst_LUT *lut) {
  if (!ramp || !lut) return nullptr;
  if (ramp->x0 > ramp->x1) {
    std::swap(ramp->x0, ramp->x1);
    std::swap(ramp->y0, ramp->y1);
  }
  const Khst_BreakPoint points[2] = {{ToInt32(ramp->x0), ToInt32(ramp->y0)}, {ToInt32(ramp->x1), ToInt32(ramp->y1)}};
  return ReplacePoints(lut, points, 2) ? lut : nullptr;
}

// ---- Equalisation ---------------------------------------------------------

void khst_HistogramEqualize(const Khst_Histogram *histogram, Khst_LUT *lut, int32_t numLevels) {
  if (!histogram || !histogram->counts || !lut || !lut->table || lut->size < 0) return;
  const int64_t bins = std::max<int64_t>(int64_t(histogram->last) - histogram->first + 1, 0);
  // Entry i belongs to value first + i; entries past the table are not
  // written.
  const int64_t n = std::min<int64_t>(bins, int64_t(lut->size) + 1);
  double total = 0;
  for (int64_t i = 0; i < bins; ++i) total += histogram->counts[i];
  if (numLevels < 2 || total == 0) {
    std::fill(lut->table, lut->table + n, 0);
    return;
  }
  const double levels = numLevels;
  const double perLevel = total / levels;
  double cumulative = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Each bin is placed by the midpoint of its cumulative range.
    cumulative += histogram->counts[i] / 2.0;
    const double level = std::trunc(std::min(std::trunc(cumulative) / perLevel, levels - 1));
    lut->table[i] = ToInt32(level * lut->maxValue / (levels - 1));
    cumulative += histogram->counts[i] / 2.0;
  }
}

// ---- Clipping -------------------------------------------------------------

void khst_LUTClip(Khst_LUT *lut) {
  if (!lut || !lut->breakPoints || lut->numBreakPoints < 2) return;
  const int32_t count = lut->numBreakPoints;
  const Khst_BreakPoint *p = lut->breakPoints;
  // The new curve is made whole before it replaces the old one, so that a
  // failure leaves the LUT as it was.
  std::vector<Khst_BreakPoint> out;
  try {
    // Both ends of every segment, the starting point and two extensions.
    out.reserve(size_t(count) * 2 + 3);
  } catch (...) {
    return;
  }
  out.push_back({0, 0});
  auto place = [&out](int32_t x, int32_t y) {
    if (out.back().x == x) out.back() = {x, y};
    else out.push_back({x, y});
  };
  bool visible = false;
  for (int32_t k = 0; k + 1 < count; ++k) {
    int32_t x0 = p[k].x, y0 = p[k].y, x1 = p[k + 1].x, y1 = p[k + 1].y;
    int32_t swaps = 0, clipped = 0;
    if (!kfga_ClipLine(&x0, &y0, &x1, &y1, 0, 0, lut->size, lut->maxValue, &swaps, &clipped)) continue;
    if (swaps % 2) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    if (k == 0) out.back() = {x0, y0};
    place(x0, y0);
    place(x1, y1);
    visible = true;
  }
  if (!visible) return;

  // Extend the curve flat to both ends of the table: move an end point out
  // along a flat end, else add one as khst_BreakPointInsert would.
  auto insert = [&out](int32_t x, int32_t y) {
    bool same = false;
    const int32_t at = InsertionIndex(out.data(), int32_t(out.size()), x, &same);
    if (same) out[size_t(at)].y = y;
    else out.insert(out.begin() + at, {x, y});
  };
  if (out.front().x > 0) {
    if (out.size() > 1 && out[0].y == out[1].y) out.front().x = 0;
    else insert(0, out.front().y);
  }
  const size_t last = out.size() - 1;
  if (out[last].x < lut->size) {
    if (last > 0 && out[last].y == out[last - 1].y) out[last].x = lut->size;
    else insert(lut->size, out[last].y);
  }
  ReplacePoints(lut, out.data(), int32_t(out.size()));
}

// ---- Table to breakpoints -------------------------------------------------

void khst_FindNearestPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void *list, const int32_t *table,
                           int32_t *count, double tolerance) {
  if (!list || !table) return;
  // The recursion of the search (left part, then right part) runs on a heap
  // stack: a table of tens of thousands of entries can nest that deep.
  struct Span {
    int32_t x0, y0, x1, y1;
  };
  std::vector<Span> pending;
  try {
    pending.push_back({x0, y0, x1, y1});
    while (!pending.empty()) {
      const Span s = pending.back();
      pending.pop_back();
      if (int64_t(s.x1) - s.x0 <= 0) continue;
      const double e = (double(s.y1) - s.y0) / (double(s.x1) - s.x0);
      const double b = s.y0 - s.x0 * e;
      double best = 0, bestH = 0, bestL = 0;
      int32_t bestX = 0;
      for (int32_t x = s.x0 + 1; x < s.x1; ++x) {
        const double t = table[x];
        const double l = std::fabs(t - (x * e + b));
        double h, m;
        if (e != 0) {
          h = std::fabs(x - (t - b) / e);
          m = h * h + l * l;
        } else {
          h = 1;
          m = l * l;
        }
        if (m > best) {
          best = m;
          bestH = h;
          bestL = l;
          bestX = x;
        }
      }
      if (!(best > 0)) continue;
      if (bestH * bestL / std::sqrt(best) < tolerance) continue;
      const Khst_BreakPoint point = {bestX, table[bestX]};
      if (kdlm_Add(static_cast<Kdlm_List *>(list), &point, nullptr) < 0) continue;
      if (count) ++*count;
      pending.push_back({point.x, point.y, s.x1, s.y1});
      pending.push_back({s.x0, s.y0, point.x, point.y});
    }
  } catch (...) {
    // No memory for the stack: the points found so far stand.
  }
}

int32_t khst_TableToBreakPoints(Khst_LUT *lut, double tolerance, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("khst_TableToBreakPoints");
  kerr_Init(err);
  if (!lut || !lut->table || lut->size < 0) return Leave(err, function, 5, nullptr, KTXT_T("Invalid lookup table")), 5;
  Kerr_ErrorReport *cause = nullptr;
  Kdlm_List *list = kdlm_InitList(sizeof(Khst_BreakPoint), 256, &cause);
  if (!list) return Leave(err, function, 1, cause, KTXT_T("Error reported by kdlm_InitList")), 1;
  const int32_t size = lut->size;
  const Khst_BreakPoint ends[2] = {{0, lut->table[0]}, {size, lut->table[size]}};
  for (int32_t i = 0; i < 2; ++i) {
    if (kdlm_Add(list, &ends[i], &cause) < 0) {
      kdlm_FreeList(list, nullptr);
      return Leave(err, function, 2, cause, KTXT_T("Error reported by kdlm_Add")), 2;
    }
  }
  int32_t count = 2;
  khst_FindNearestPoint(0, lut->table[0], size, lut->table[size], list, lut->table, &count, tolerance);
  // The old points go only once the new array exists, so that a failure
  // leaves the LUT as usable as before.
  auto *points = static_cast<Khst_BreakPoint *>(kdlm_Consolidate(list, &cause));
  if (!points) return Leave(err, function, 4, cause, KTXT_T("Error reported by kdlm_Consolidate")), 4;
  kmsc_HeapFree(lut->breakPoints);
  lut->breakPoints = points;
  lut->numBreakPoints = count;
  khst_BreakPointSort(lut);
  return 0;
}

// ---- Standard-deviation stretch -------------------------------------------

Kgda_BaseData *ksta_LUTCreateForNStdDevStretch(const Ksta_Statistics *statistics, Kdsc_BinFunction *binFunction,
                                               double numStdDevs, double *scale, double *offset,
                                               Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_LUTCreateForNStdDevStretch");
  kerr_Init(err);
  auto fail = [&](int32_t number, Kerr_ErrorReport *cause, const T *message) -> Kgda_BaseData * {
    if (scale) *scale = 1;
    if (offset) *offset = 0;
    Leave(err, function, number, cause, message);
    return nullptr;
  };
  const int32_t n = binFunction ? kdsc_BinFunctionBinCount(binFunction) : 0;
  if (n < 1) {
    Kerr_ErrorReport *r =
        kerr_CreateErrorReport(function, 1, 2, nullptr, KTXT_T("No bin function supplied to %s"), function);
    if (scale) *scale = 1;
    if (offset) *offset = 0;
    if (err) *err = r;
    else kerr_DeleteErrorReportEx(&r);
    return nullptr;
  }
  const double minimum = kdsc_BinFunctionMinLimit(binFunction);
  const double maximum = kdsc_BinFunctionMaxLimit(binFunction);
  Kerr_ErrorReport *cause = nullptr;

  if (n == 1) {
    Kgda_BaseData *table = kgda_BaseDataCreate(1, 1, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, nullptr, &cause);
    if (!table) return fail(7380, cause, KTXT_T("kgda_TableCreate failed"));
    table->dataStart[0] = (maximum >= 0 && maximum <= 255) ? uint8_t(maximum) : 255;
    if (scale) *scale = 1;
    if (offset) *offset = -maximum;
    return table;
  }

  const double width = (maximum - minimum) / (n - 1);
  if (width == 0) return fail(2, nullptr, KTXT_T("Bin function has equal lowest and highest values"));
  if (!std::isfinite(width)) return fail(3, nullptr, KTXT_T("Bin function limits are not finite"));

  double low = 0, high = n - 1;
  if (statistics) {
    low = std::max(statistics->mean - numStdDevs * statistics->stddev, statistics->minimum);
    high = std::min(statistics->mean + numStdDevs * statistics->stddev, statistics->maximum);
    low = std::floor((low - minimum) / width) * width + minimum;
    high = std::ceil((high - minimum) / width) * width + minimum;
  }
  const double step = 255 / ((high - low) / width);

  Kgda_BaseData *table = kgda_BaseDataCreate(n, 1, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, nullptr, &cause);
  if (!table) return fail(7347, cause, KTXT_T("kgda_TableCreate failed"));
  auto out = [table](int32_t i) -> uint8_t & { return table->dataStart[int64_t(i) * table->pitch]; };
  auto value = [&](int32_t i) { return minimum + i * width; };
  int32_t i = 0;
  // The new table is zero-filled: the bins below the ramp keep their 0.
  while (i < n && value(i) < low && value(i) < high) ++i;
  for (double t = 0; i < n && value(i) < high; ++i) {
    t = std::min(t, 255.0);
    out(i) = Truncate<uint8_t>(t);
    t += step;
  }
  for (; i < n; ++i) out(i) = 255;
  if (scale) *scale = 1 / width;
  if (offset) *offset = -minimum / width;
  return table;
}

}  // extern "C"
