// World maps on the authalic sphere: Robinson (projection number 24, from
// Robinson's table of parallel lengths and distances with Stirling's
// interpolation), sinusoidal (16), Van der Grinten I (19), Wagner IV (31)
// and Wagner VII (32).
#include "kprj/kprj_math.h"
#include "kprj/kprj_worldprojections.h"
#include "kprj_worldmap_support.h"
#include "projections/kprj_contract.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using kprj_contract::Reports;
using kprj_contract::Step;
using kprj_report::Fail;
using kprj_worldmap::CentralBlock;
using kprj_worldmap::FillCentral;
using kprj_worldmap::MakeReports;

constexpr double kEps = 1e-10;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 0.017453292519943295;

// A longitude difference brought back by one turn at most.
inline double OneTurn(double lon) {
  if (lon > kPi) return lon - kTwoPi;
  if (lon < -kPi) return lon + kTwoPi;
  return lon;
}

// ---- Robinson ----

// Robinson's table at 5° steps from -5° to 90°: the parallel's length (X)
// and its distance from the equator (Y), both relative.
constexpr double kRobinsonX[20] = {0.9986, 1.0,    0.9986, 0.9954, 0.99,   0.9822, 0.973,  0.96,   0.9427, 0.9216,
                                   0.8962, 0.8679, 0.835,  0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr double kRobinsonY[20] = {-0.062, 0.0,    0.062,  0.124,  0.186,  0.248,  0.31,   0.372,  0.434,  0.4958,
                                   0.5571, 0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0};

struct RobinsonBlock {
  double r, x0, y0, lon0;
  double x[20], y[20];  // row k (-1 to 18) at index k + 1
  double xScale, yScale, indexTolerance;
};
static_assert(sizeof(RobinsonBlock) == 47 * sizeof(double));

// Stirling's interpolation at row k (0 to 17) and fraction f of a table
// held from row -1.
inline double Stirling(const double *table, int k, double f) {
  const double before = table[k], at = table[k + 1], after = table[k + 2];
  return at + f * (after - before) / 2.0 + f * f * (after - 2.0 * at + before) / 2.0;
}

struct Robinson {
  using Block = RobinsonBlock;
  static constexpr int32_t kNumber = 24;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  // Compared by the framework's generic rule.
  static constexpr bool kNoEqual = true;
  KPRJ_CONTRACT_NAMES(ROBIN)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.r = s.radius;
    b.x0 = v[6];
    b.y0 = v[7];
    b.lon0 = v[4];
    for (int k = 0; k < 20; ++k) {
      b.x[k] = kRobinsonX[k];
      b.y[k] = kRobinsonY[k];
    }
    b.xScale = 0.8487;
    b.yScale = 1.3523;
    b.indexTolerance = 1e-10;
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    if (lat > kHalfPi) lat = kHalfPi;
    if (lat < -kHalfPi) lat = -kHalfPi;
    const double dlon = OneTurn(lon - b.lon0);
    const double p = std::fabs(lat) * kToDegrees / 5.0;
    const int i = static_cast<int>(p - b.indexTolerance);
    const double f = p - i;
    const double xi = Stirling(b.x, i, f), yi = std::fabs(Stirling(b.y, i, f));
    out.x = b.x0 + b.r * b.xScale * xi * dlon;
    out.y = lat >= 0 ? b.y0 + b.r * b.yScale * yi : b.y0 - b.r * b.yScale * yi;
    return Step::Done;
  }

  // One point of the inverse, held so that several points can take their
  // steps side by side (their steps wait on divisions, not on each other).
  struct Lane {
    double x, dy, ry, latDeg, xk;
    int step;
    int32_t state;  // kRunning, kDone, or the number of the report that stops the call
  };
  static constexpr int32_t kRunning = 0, kDone = 1;

  // A first latitude from a search down the table.
  static void Start(const Block &b, double x, double y, Lane &l) {
    l.x = x;
    l.dy = y - b.y0;
    l.ry = b.r * b.yScale;
    l.step = 1;
    l.xk = 0.0;
    const double yy = l.dy / l.ry;
    const double first = std::isnan(yy) ? yy : std::fmin(std::fabs(90.0 * yy), 90.0);
    // A row that is no number (a sphere of radius 0) is no row of the table.
    const double row = std::trunc(first / 5.0 - b.indexTolerance);
    if (!(row < 18.0)) {
      l.state = 4;
      return;
    }
    int i = row == 0.0 ? 1 : static_cast<int>(row);
    double p;
    int last;
    do {
      const double *t = b.y + i + 1;
      const double u = t[1] - t[-1];
      const double tt = 2.0 * (std::fabs(yy) - t[0]) / u;
      const double c = (t[1] - 2.0 * t[0] + t[-1]) / u;
      p = tt * (1.0 - c * tt * (1.0 - 2.0 * c * tt));
      last = i--;
    } while (!(p >= 0.0) && i > 0);
    l.latDeg = (p + last) * 5.0;
    if (l.dy < 0) l.latDeg = -l.latDeg;
    l.state = kRunning;
  }

  // One of at most 100 correcting steps on the interpolated distance; the
  // parallel's length is wanted only at the last step's latitude.
  static void StepOnce(const Block &b, Lane &l) {
    const double q = std::fabs(l.latDeg / 5.0);
    const double kRow = std::trunc(q - b.indexTolerance);
    if (!(kRow <= 17.0)) {
      l.state = 5;
      return;
    }
    const int k = static_cast<int>(kRow);
    const double f = q - k;
    double y1 = l.ry * std::fabs(Stirling(b.y, k, f));
    if (l.dy < 0) y1 = -y1;
    l.latDeg -= kToDegrees * (y1 - l.dy) / b.r;
    if (std::fabs(y1 - l.dy) < 1e-7) {
      l.xk = Stirling(b.x, k, f);
      l.state = kDone;
    } else if (l.step == 100) {
      l.state = 5;
    } else {
      ++l.step;
    }
  }

  static Step Finish(const Block &b, const Lane &l, Kprj_Point &out, Kerr_ErrorReport **err) {
    if (l.state != kDone) return ComputationError(err, l.state);
    out.x = OneTurn(b.lon0 + (l.x - b.x0) / (b.r * b.xScale * l.xk));
    out.y = l.latDeg * kToRadians;
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    Lane l;
    Start(b, x, y, l);
    while (l.state == kRunning) StepOnce(b, l);
    return Finish(b, l, out, err);
  }

  static Step ComputationError(Kerr_ErrorReport **err, int32_t number) {
    Fail(err, kToLL, number, nullptr, KTXT_T("Computation error"));
    return Step::Stop;
  }
};

}  // namespace

namespace {

// Robinson's inverse of many points runs their correcting steps side by side
// in lanes: a lane whose point is settled takes the next point of the
// batch. The lanes hold the one-point inverse's state (latitude, ordinate,
// step count) and take its steps with the same operations in the same
// order, so each point's result is the one-point inverse's bit for bit.
constexpr int kRobinsonLanes = 32;
static_assert(kRobinsonLanes <= 32, "a lane mask is 32 bits");

struct RobinsonLanes {
  alignas(64) double latDeg[kRobinsonLanes];
  alignas(64) double dy[kRobinsonLanes];
  alignas(64) double ry[kRobinsonLanes];
  alignas(64) double steps[kRobinsonLanes];
  // The row and fraction of the last step, for the parallel's length.
  alignas(64) double row[kRobinsonLanes];
  alignas(64) double fraction[kRobinsonLanes];
};

// The lanes whose step ended their point (bit j for lane j); of those, the
// ones that failed go to *failed. An idle lane steps too; its bits are not
// looked at.
using RobinsonSteps = uint32_t (*)(const RobinsonBlock &, RobinsonLanes &, uint32_t *failed);

// One correcting step of every lane: Robinson::StepOnce's arithmetic.
uint32_t RobinsonStepsPlain(const RobinsonBlock &b, RobinsonLanes &l, uint32_t *failed) {
  uint32_t ended = 0, bad = 0;
  for (int j = 0; j < kRobinsonLanes; ++j) {
    const uint32_t bit = 1u << j;
    const double q = std::fabs(l.latDeg[j] / 5.0);
    const double kRow = std::trunc(q - b.indexTolerance);
    if (!(kRow <= 17.0)) {
      ended |= bit;
      bad |= bit;
      continue;
    }
    const int k = static_cast<int>(kRow);
    const double f = q - k;
    double y1 = l.ry[j] * std::fabs(Stirling(b.y, k, f));
    if (l.dy[j] < 0) y1 = -y1;
    l.latDeg[j] -= kToDegrees * (y1 - l.dy[j]) / b.r;
    l.row[j] = kRow;
    l.fraction[j] = f;
    if (std::fabs(y1 - l.dy[j]) < 1e-7) {
      ended |= bit;
    } else if (l.steps[j] == 100.0) {
      ended |= bit;
      bad |= bit;
    } else {
      l.steps[j] += 1.0;
    }
  }
  *failed = bad;
  return ended;
}

// The first latitudes of count points (Robinson::Start of each).
void RobinsonStartsPlain(const RobinsonBlock &b, const Kprj_Point *in, int32_t count, Robinson::Lane *out) {
  for (int32_t i = 0; i < count; ++i) Robinson::Start(b, in[i].x, in[i].y, out[i]);
}

#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#define KPRJ_ROBINSON_AVX512 1

// Eight lanes at a time, with only operations that round as the scalar
// ones do: no fused multiply-add, /2 as *0.5 (exact). (The masked forms of
// the gathers and conversions, all lanes on, spare the plain forms'
// undefined first operand.)
struct Avx512 {
  __attribute__((target("avx512f"), always_inline)) static inline __m512d Abs(__m512d v) {
    return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFLL)));
  }
  // -v where the mask is on.
  __attribute__((target("avx512f"), always_inline)) static inline __m512d Negate(__mmask8 m, __m512d v) {
    const __m512i bits = _mm512_castpd_si512(v);
    return _mm512_castsi512_pd(_mm512_mask_xor_epi64(bits, m, bits, _mm512_set1_epi64(INT64_MIN)));
  }
  __attribute__((target("avx512f"), always_inline)) static inline __m512d Truncate(__m512d v) {
    return _mm512_mask_roundscale_pd(_mm512_setzero_pd(), 0xFF, v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  // Row indices of the table (rows outside 0 .. 17 read row 0).
  __attribute__((target("avx512f"), always_inline)) static inline __m256i Rows(__m512d rows) {
    const __m256i k = _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, rows);
    return _mm256_max_epi32(_mm256_setzero_si256(), _mm256_min_epi32(_mm256_set1_epi32(17), k));
  }
  __attribute__((target("avx512f"), always_inline)) static inline __m512d Gather(__m256i k, const double *table) {
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, k, table, 8);
  }
};

__attribute__((target("avx512f"))) uint32_t RobinsonSteps512(const RobinsonBlock &b, RobinsonLanes &l,
                                                             uint32_t *failed) {
  const __m512d five = _mm512_set1_pd(5.0), tolerance = _mm512_set1_pd(b.indexTolerance);
  const __m512d last = _mm512_set1_pd(17.0), half = _mm512_set1_pd(0.5), two = _mm512_set1_pd(2.0);
  const __m512d toDegrees = _mm512_set1_pd(kToDegrees), radius = _mm512_set1_pd(b.r);
  const __m512d close = _mm512_set1_pd(1e-7), limit = _mm512_set1_pd(100.0), one = _mm512_set1_pd(1.0);
  const __m512d zero = _mm512_setzero_pd();
  uint32_t ended = 0, bad = 0;
  for (int j = 0; j < kRobinsonLanes; j += 8) {
    const __m512d lat = _mm512_load_pd(l.latDeg + j), dy = _mm512_load_pd(l.dy + j);
    const __m512d q = Avx512::Abs(_mm512_div_pd(lat, five));
    const __m512d kRow = Avx512::Truncate(_mm512_sub_pd(q, tolerance));
    const __mmask8 inTable = _mm512_cmp_pd_mask(kRow, last, _CMP_LE_OQ);
    const __m256i k = Avx512::Rows(kRow);
    const __m512d f = _mm512_sub_pd(q, kRow);
    const __m512d before = Avx512::Gather(k, b.y), at = Avx512::Gather(k, b.y + 1);
    const __m512d after = Avx512::Gather(k, b.y + 2);
    const __m512d slope = _mm512_mul_pd(_mm512_mul_pd(f, _mm512_sub_pd(after, before)), half);
    const __m512d bend = _mm512_add_pd(_mm512_sub_pd(after, _mm512_mul_pd(two, at)), before);
    const __m512d curve = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(f, f), bend), half);
    const __m512d stirling = _mm512_add_pd(_mm512_add_pd(at, slope), curve);
    // The ordinate's size, its sign flipped south of the equator.
    const __mmask8 south = _mm512_cmp_pd_mask(dy, zero, _CMP_LT_OQ);
    const __m512d y1 = Avx512::Negate(south, _mm512_mul_pd(_mm512_load_pd(l.ry + j), Avx512::Abs(stirling)));
    const __m512d miss = _mm512_sub_pd(y1, dy);
    const __m512d next = _mm512_sub_pd(lat, _mm512_div_pd(_mm512_mul_pd(toDegrees, miss), radius));
    _mm512_store_pd(l.latDeg + j, _mm512_mask_blend_pd(inTable, lat, next));
    _mm512_store_pd(l.row + j, kRow);
    _mm512_store_pd(l.fraction + j, f);
    const __mmask8 settled = inTable & _mm512_cmp_pd_mask(Avx512::Abs(miss), close, _CMP_LT_OQ);
    const __m512d steps = _mm512_load_pd(l.steps + j);
    const __mmask8 spent = inTable & ~settled & _mm512_cmp_pd_mask(steps, limit, _CMP_EQ_OQ);
    const __mmask8 running = inTable & ~settled & ~spent;
    _mm512_store_pd(l.steps + j, _mm512_mask_add_pd(steps, running, steps, one));
    ended |= static_cast<uint32_t>(static_cast<uint8_t>(~running)) << j;
    bad |= static_cast<uint32_t>(static_cast<uint8_t>(~inTable | spent)) << j;
  }
  *failed = bad;
  return ended;
}

// Robinson::Start, eight points at a time: the search down the table runs
// until every lane has its row.
__attribute__((target("avx512f"))) void RobinsonStarts512(const RobinsonBlock &b, const Kprj_Point *in, int32_t count,
                                                          Robinson::Lane *out) {
  int32_t i = 0;
  const __m512d y0 = _mm512_set1_pd(b.y0), ry = _mm512_set1_pd(b.r * b.yScale);
  const __m512d ninety = _mm512_set1_pd(90.0), five = _mm512_set1_pd(5.0), one = _mm512_set1_pd(1.0);
  const __m512d two = _mm512_set1_pd(2.0), tolerance = _mm512_set1_pd(b.indexTolerance);
  const __m512d zero = _mm512_setzero_pd(), rows = _mm512_set1_pd(18.0);
  const __m512i pairs = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
  for (; i + 8 <= count; i += 8) {
    const double *xy = &in[i].x;
    const __m512d lo = _mm512_loadu_pd(xy), hi = _mm512_loadu_pd(xy + 8);
    const __m512d x = _mm512_permutex2var_pd(lo, pairs, hi);
    const __m512d y = _mm512_permutex2var_pd(lo, _mm512_add_epi64(pairs, _mm512_set1_epi64(1)), hi);
    const __m512d dy = _mm512_sub_pd(y, y0);
    const __m512d yy = _mm512_div_pd(dy, ry);
    const __mmask8 number = _mm512_cmp_pd_mask(yy, yy, _CMP_ORD_Q);
    const __m512d first = _mm512_mask_blend_pd(
        number, yy, _mm512_mask_min_pd(zero, 0xFF, Avx512::Abs(_mm512_mul_pd(ninety, yy)), ninety));
    const __m512d row = Avx512::Truncate(_mm512_sub_pd(_mm512_div_pd(first, five), tolerance));
    const __mmask8 inTable = _mm512_cmp_pd_mask(row, rows, _CMP_LT_OQ);
    // Row 0 starts at row 1; rows outside the table are not searched.
    __m512d at = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(row, zero, _CMP_EQ_OQ), row, one);
    at = _mm512_mask_blend_pd(inTable, one, at);
    const __m512d size = Avx512::Abs(yy);
    __m512d p = zero, lastRow = zero;
    for (__mmask8 searching = inTable; searching;) {
      const __m256i k = Avx512::Rows(at);
      const __m512d below = Avx512::Gather(k, b.y), here = Avx512::Gather(k, b.y + 1);
      const __m512d above = Avx512::Gather(k, b.y + 2);
      const __m512d u = _mm512_sub_pd(above, below);
      const __m512d tt = _mm512_div_pd(_mm512_mul_pd(two, _mm512_sub_pd(size, here)), u);
      const __m512d c = _mm512_div_pd(_mm512_add_pd(_mm512_sub_pd(above, _mm512_mul_pd(two, here)), below), u);
      const __m512d inner = _mm512_sub_pd(one, _mm512_mul_pd(_mm512_mul_pd(two, c), tt));
      const __m512d step = _mm512_mul_pd(tt, _mm512_sub_pd(one, _mm512_mul_pd(_mm512_mul_pd(c, tt), inner)));
      p = _mm512_mask_blend_pd(searching, p, step);
      lastRow = _mm512_mask_blend_pd(searching, lastRow, at);
      at = _mm512_mask_sub_pd(at, searching, at, one);
      searching &= ~_mm512_cmp_pd_mask(step, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(at, zero, _CMP_GT_OQ);
    }
    const __mmask8 south = _mm512_cmp_pd_mask(dy, zero, _CMP_LT_OQ);
    const __m512d latDeg = Avx512::Negate(south, _mm512_mul_pd(_mm512_add_pd(p, lastRow), five));
    alignas(64) double xs[8], dys[8], lats[8];
    _mm512_store_pd(xs, x);
    _mm512_store_pd(dys, dy);
    _mm512_store_pd(lats, latDeg);
    for (int j = 0; j < 8; ++j) {
      Robinson::Lane &l = out[i + j];
      l.x = xs[j];
      l.dy = dys[j];
      l.ry = b.r * b.yScale;
      l.step = 1;
      l.xk = 0.0;
      l.latDeg = lats[j];
      l.state = (inTable >> j) & 1 ? Robinson::kRunning : 4;
    }
  }
  RobinsonStartsPlain(b, in + i, count - i, out + i);
}
#endif

}  // namespace

// The call stops at the first point (in order) that fails, after writing
// those before it and leaving those after it as they were: a batch's
// results are written in order once all its points are settled.
template <>
void kprj_contract::ToLL<Robinson>(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!CheckConversion<Robinson, false>(block, in, out, err)) return;
  const Robinson::Block &b = *static_cast<const Robinson::Block *>(block);
  RobinsonSteps steps = RobinsonStepsPlain;
  void (*starts)(const RobinsonBlock &, const Kprj_Point *, int32_t, Robinson::Lane *) = RobinsonStartsPlain;
#if defined(KPRJ_ROBINSON_AVX512)
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) {
    steps = RobinsonSteps512;
    starts = RobinsonStarts512;
  }
#endif
  constexpr int32_t kBatch = 512;
  Robinson::Lane settled[kBatch];
  RobinsonLanes lanes{};
  int32_t point[kRobinsonLanes];  // the batch's point in each lane
  for (int32_t start = 0; start < count; start += kBatch) {
    const int32_t n = std::min(kBatch, count - start);
    // Missing points start like any other (a NaN start); they are taken
    // out here, before any step.
    starts(b, in + start, n, settled);
    for (int32_t i = 0; i < n; ++i)
      if (std::isnan(in[start + i].x) || std::isnan(in[start + i].y)) settled[i].state = -1;
    int32_t next = 0;
    uint32_t busy = 0;
    // Gives a lane the batch's next point that needs steps.
    auto fill = [&](int lane) {
      while (next < n) {
        const int32_t i = next++;
        const Robinson::Lane &l = settled[i];
        if (l.state != Robinson::kRunning) continue;
        lanes.latDeg[lane] = l.latDeg;
        lanes.dy[lane] = l.dy;
        lanes.ry[lane] = l.ry;
        lanes.steps[lane] = l.step;
        point[lane] = i;
        busy |= 1u << lane;
        return;
      }
    };
    for (int j = 0; j < kRobinsonLanes; ++j) fill(j);
    while (busy) {
      uint32_t failed = 0;
      for (uint32_t ended = steps(b, lanes, &failed) & busy; ended; ended &= ended - 1) {
        const int j = __builtin_ctz(ended);
        Robinson::Lane &l = settled[point[j]];
        l.latDeg = lanes.latDeg[j];
        if (failed >> j & 1) {
          l.state = 5;
        } else {
          l.xk = Stirling(b.x, static_cast<int>(lanes.row[j]), lanes.fraction[j]);
          l.state = Robinson::kDone;
        }
        busy &= ~(1u << j);
        fill(j);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      Kprj_Point &o = out[start + i];
      if (settled[i].state == -1) o.x = o.y = kNaN;
      else if (Robinson::Finish(b, settled[i], o, err) == Step::Stop) return;
    }
  }
}

namespace {

// ---- Sinusoidal ----

struct Sinusoidal {
  using Block = CentralBlock;
  static constexpr int32_t kNumber = 16;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 6, 7};
  KPRJ_CONTRACT_NAMES(Sinusoidal)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    FillCentral(p, s, b);
    b.lon0 = kprj_Adjl(b.lon0, nullptr);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    out.x = b.x0 + b.r * kprj_Adjl(lon - b.lon0, nullptr) * std::cos(lat);
    out.y = b.y0 + b.r * lat;
    return Step::Done;
  }

  // A latitude beyond the poles stops the call, written.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double lat = (y - b.y0) / b.r;
    out.y = lat;
    if (std::fabs(lat) > kHalfPi) {
      Fail(err, kToLL, 4, nullptr, KTXT_T("Improper parameter"));
      return Step::Stop;
    }
    if (std::fabs(std::fabs(lat) - kHalfPi) < kEps) out.x = b.lon0;
    else out.x = kprj_Adjl(b.lon0 + (x - b.x0) / (b.r * std::cos(lat)), nullptr);
    return Step::Done;
  }
};

// ---- Van der Grinten I ----

// The latitude's size by the closed form of the inverse (the roots of a
// cubic), from the point over π·R: off the central meridian and the
// equator it always has a value inside the outline.
double VanDerGrintenClosedForm(double x, double y) {
  const double x2 = x * x, y2 = y * y, s = x2 + y2;
  const double c1 = -std::fabs(y) * (1.0 + s);
  const double c2 = c1 - 2.0 * y2 + x2;
  const double c3 = -2.0 * c1 + 1.0 + 2.0 * y2 + s * s;
  // The cubic made monic by one division: θ³ + b θ² + e θ + g.
  const double inverse = 1.0 / c3;
  const double b = c2 * inverse, e = c1 * inverse, g = y2 * inverse;
  const double d = g + (2.0 * b * b * b - 9.0 * e * b) * (1.0 / 27.0);
  const double a1 = e - b * b * (1.0 / 3.0);
  const double m1 = 2.0 * std::sqrt(-a1 * (1.0 / 3.0));
  const double t = std::fmax(-1.0, std::fmin(1.0, 3.0 * d / (a1 * m1)));
  const double theta1 = std::acos(t) * (1.0 / 3.0);
  return kPi * (-m1 * std::cos(theta1 + kPi / 3.0) - b * (1.0 / 3.0));
}

struct VanDerGrinten {
  using Block = CentralBlock;
  static constexpr int32_t kNumber = 19;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 6, 7};
  KPRJ_CONTRACT_NAMES(VanderGrintenI)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    FillCentral(p, s, b);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr), piR = kPi * b.r;
    if (std::fabs(lat) < kEps) {
      out.x = b.x0 + b.r * dlon;
      out.y = b.y0;
      return Step::Done;
    }
    const double theta = kprj_Asin(std::fabs(lat / kHalfPi), nullptr);
    if (std::fabs(dlon) <= kEps || std::fabs(std::fabs(lat) - kHalfPi) <= kEps) {
      const double y = piR * std::fabs(std::tan(theta / 2.0));
      out.x = b.x0;
      out.y = lat >= 0 ? b.y0 + y : b.y0 - y;
      return Step::Done;
    }
    const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
    const double a = std::fabs(kPi / dlon - dlon / kPi) / 2.0, a2 = a * a;
    const double g = cosTheta / (sinTheta + cosTheta - 1.0);
    const double p = g * (2.0 / sinTheta - 1.0), p2 = p * p;
    double con = piR * (a * (g - p2) + std::sqrt(a2 * (g - p2) * (g - p2) - (p2 + a2) * (g * g - p2))) / (p2 + a2);
    if (dlon < 0) con = -con;
    out.x = b.x0 + con;
    const double c = std::fabs(con / piR);
    const double y = piR * std::sqrt(1.0 - c * c - 2.0 * a * c);
    out.y = lat >= 0 ? b.y0 + y : b.y0 - y;
    return Step::Done;
  }

  // Points farther than π·R from the false origin have no point and stop
  // the call; the latitude comes from the closed form, or where that has
  // none from one of two iterative functions, by how far the point lies
  // from the equator.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err, long index) {
    const double piR = kPi * b.r;
    const double dx = x - b.x0, dy = y - b.y0;
    const double q = std::fabs(dy / piR);
    if (std::fabs(dx) <= kEps) {
      const double lat = std::fabs(std::sin(2.0 * std::atan(q))) * kHalfPi;
      out.x = b.lon0;
      out.y = dy < 0 ? -lat : lat;
      return Step::Done;
    }
    if (std::fabs(dy) <= kEps) {
      out.x = kprj_Adjl(b.lon0 + dx / b.r, nullptr);
      out.y = 0.0;
      return Step::Done;
    }
    if (std::sqrt(dx * dx + dy * dy) > piR) {
      Fail(err, kToLL, 4, nullptr, KTXT_T("Improper parameter"));
      return Step::Stop;
    }
    const double r = std::fabs(dx / piR);
    const double f = (1.0 - r * r - q * q) / (2.0 * r);
    const double swing = kPi * std::fabs(std::sqrt(f * f + 1.0) - f);
    const double lon = kprj_Adjl(dx < 0 ? b.lon0 - swing : b.lon0 + swing, nullptr);
    // The latitude is the closed form's (the roots of a cubic) wherever it
    // has one, which inside the outline it always has; only where it has
    // none does one of the iterations look for it, from psi = 2 atan q. Either iteration may fail
    // there: the first's Newton steps leave the map for some points with q
    // near 0.7, the second's overshoot the pole and settle on a "latitude"
    // beyond +-pi/2; such a point stops the call.
    double lat = VanDerGrintenClosedForm(dx / piR, dy / piR);
    if (std::isnan(lat)) {
      const double start = 2.0 * std::atan(q);
      kprj_report::Slot sub;
      const bool first = q <= 0.7;
      lat = first ? kprj_Phi5(start, q, q * q, r * r, sub.slot())
                  : kprj_Phi6(start, kprj_Adjl(lon - b.lon0, nullptr), b.r, dy, sub.slot());
      if (sub || !(std::fabs(lat) <= kHalfPi)) {
        out.y = lat;
        if (first)
          Fail(err, kToLL, 5, sub.release(), KTXT_T("Error returned from kprj_Phi5, point # %ld:  %lf, %lf"), index, x,
               y);
        else
          Fail(err, kToLL, 6, sub.release(), KTXT_T("Error returned from kprj_Phi6, point # %ld:  %lf, %lf"), index, x,
               y);
        return Step::Stop;
      }
    }
    out.x = lon;
    out.y = dy < 0 ? -std::fabs(lat) : std::fabs(lat);
    return Step::Done;
  }
};

// ---- Wagner IV and VII ----

// Wagner IV and VII share their init numbers and the distances between
// their copy and comparison numbers.
constexpr Reports WagnerReports(int32_t forward, int32_t inverse, int32_t copyNull, int32_t equalNull) {
  return MakeReports(102, 106, 111, 121, 125, forward, inverse, copyNull, copyNull + 17, equalNull, equalNull + 17,
                     equalNull + 37);
}

// Wagner IV keeps its rounded constants: 0.8631 and 1.56548 for the axes,
// 2.9604205062 for the auxiliary angle (2θ + sin 2θ at θ = π/3).
constexpr double kWagnerIVX = 0.8631, kWagnerIVY = 1.56548, kWagnerIVP = 2.9604205062;

struct WagnerIV {
  using Block = CentralBlock;
  static constexpr int32_t kNumber = 31;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 6, 7};
  static constexpr Reports kReports = WagnerReports(179, 264, 328, 379);
  KPRJ_CONTRACT_NAMES(WagnerIV)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    FillCentral(p, s, b);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err, long index) {
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr);
    const double c = kWagnerIVP * std::sin(lat);
    double theta = lat;
    for (int step = 1;; ++step) {
      const double delta = (theta + std::sin(theta) - c) / (1.0 + std::cos(theta));
      theta -= delta;
      if (std::fabs(delta) < kEps) break;
      if (step == 31) {
        Fail(err, kFromLL, 221, nullptr,
             KTXT_T("Iteration failed to converge for Wagner IV forward transformation, point # %ld:  %lf, %lf"), index,
             lon, lat);
        return Step::Stop;
      }
    }
    theta /= 2.0;
    out.x = b.x0 + kWagnerIVX * b.r * dlon * std::cos(theta);
    out.y = b.y0 + kWagnerIVY * b.r * std::sin(theta);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    const double theta = std::asin((y - b.y0) / (kWagnerIVY * b.r));
    out.x = kprj_Adjl((x - b.x0) / (kWagnerIVX * b.r * std::cos(theta)) + b.lon0, nullptr);
    out.y = std::asin((2.0 * theta + std::sin(2.0 * theta)) / kWagnerIVP);
    return Step::Done;
  }
};

struct WagnerVII {
  using Block = CentralBlock;
  static constexpr int32_t kNumber = 32;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 6, 7};
  static constexpr Reports kReports = WagnerReports(176, 246, 315, 366);
  KPRJ_CONTRACT_NAMES(WagnerVII)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    FillCentral(p, s, b);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr) / 3.0;
    const double s = 0.90631 * std::sin(lat);
    const double c0 = std::sqrt(1.0 - s * s);
    const double c1 = std::sqrt(2.0 / (1.0 + c0 * std::cos(dlon)));
    out.x = b.x0 + 2.66723 * b.r * c0 * c1 * std::sin(dlon);
    out.y = b.y0 + 1.24104 * b.r * s * c1;
    return Step::Done;
  }

  // The false origin itself, where the latitude's quotient is 0/0, is on
  // the equator.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dx = x - b.x0, dy = y - b.y0;
    const double u = dx / 2.66723, v = dy / 1.24104;
    const double rho = std::sqrt(u * u + v * v);
    const double c = 2.0 * kprj_Asin(rho / (2.0 * b.r), nullptr);
    out.y = rho == 0.0 ? 0.0 : kprj_Asin(dy * std::sin(c) / (1.1247669623999998 * rho), nullptr);
    out.x = kprj_Adjl(b.lon0 + 3.0 * std::atan2(dx * std::tan(c), 2.66723 * rho), nullptr);
    return Step::Done;
  }
};

}  // namespace

// Robinson has no comparison of its own: the generic rule compares its
// records.
extern "C" Kprj_MapProjection *kprj_ROBINInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                              Kerr_ErrorReport **err) {
  return kprj_contract::Init<Robinson>(context, parameters, err);
}
extern "C" void kprj_ROBINFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                 Kerr_ErrorReport **err) {
  kprj_contract::FromLL<Robinson>(in, block, out, count, err);
}
extern "C" void kprj_ROBINToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                               Kerr_ErrorReport **err) {
  kprj_contract::ToLL<Robinson>(in, block, out, count, err);
}
extern "C" void *kprj_ROBINCopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  return kprj_contract::CopyParameters<Robinson>(source, target, err);
}

KPRJ_CONTRACT_OPERATIONS(Sinusoidal, Sinusoidal)
KPRJ_CONTRACT_OPERATIONS(VanderGrintenI, VanDerGrinten)
KPRJ_CONTRACT_OPERATIONS(WagnerIV, WagnerIV)
KPRJ_CONTRACT_OPERATIONS(WagnerVII, WagnerVII)
