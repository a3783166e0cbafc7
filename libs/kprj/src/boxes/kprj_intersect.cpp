// Crossings of a constant-coordinate line of one projection with a frame
// polygon of another: the line is sampled in its own projection as densely
// as the frame's curvature there asks, converted into the frame's
// projection and intersected with the frame's straight edges.
#include "kprj/kprj_intersect.h"

#include "kprj/kprj_records.h"
#include "kprj_lanes.h"
#include "kprj_report.h"

#include "kmsc.h"
#include "kstr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

using T = Ktxt_TChar;
constexpr double kPi = 3.14159265358979323846;

// Frees its points on every return.
struct Points {
  Kprj_Point *p = nullptr;
  Points() = default;
  Points(const Points &) = delete;
  Points &operator=(const Points &) = delete;
  ~Points() { kprj_PointsFree(&p); }
};

bool IsRadians(const T *units) { return units && kstr_Eqnic(units, KTXT_T("rad"), 3); }

bool IsGeographic(const Kprj_ProParameters *p) { return p->proType == 0 && p->proNumber == 0; }

// Leaves in err the report of a failed conversion, with the callee's
// severity; true when the caller must stop (severity 2).
bool ConversionFailed(Kerr_ErrorReport **err, const T *fn, int32_t number, Slot &sub) {
  const int32_t severity = sub.get()->severity;
  Kerr_ErrorReport *cause = sub.release();
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
  } else {
    Kerr_ErrorReport *report =
        kerr_CreateErrorReport(fn, number, severity, cause, KTXT_T("Error reported by kprj_ProjectWithUnits"));
    if (!report) kerr_DeleteErrorReportEx(&cause);
    kerr_DeleteErrorReportEx(err);
    *err = report;
  }
  return severity >= 2;
}

// Segment intersection of a frame edge (e1, e2) with a sample segment
// (g1, g2); kind 1 for a line of constant x, 2 for constant y.
bool SegmentCrossing(const Kprj_Point &e1, const Kprj_Point &e2, const Kprj_Point &g1, const Kprj_Point &g2, double eps,
                     int kind, Kprj_IntersectEntry *out) {
  auto extent = [eps](double a, double b, double &lo, double &hi) {
    if (b < a - eps) {
      lo = b;
      hi = a;
    } else {
      lo = a;
      hi = b;
    }
  };
  double elo, ehi, glo, ghi;
  extent(e1.x, e2.x, elo, ehi);
  extent(g1.x, g2.x, glo, ghi);
  if (ehi < glo - eps || ghi < elo - eps) return false;
  extent(e1.y, e2.y, elo, ehi);
  extent(g1.y, g2.y, glo, ghi);
  if (ehi < glo - eps || ghi < elo - eps) return false;

  const double cy = e2.y - e1.y, dy = g2.y - g1.y, ex = e1.x - e2.x, gx = g1.x - g2.x;
  const double det = gx * cy - dy * ex;
  if (std::fabs(det) < 1e-30) return false;
  const double f = g2.x * g1.y - g1.x * g2.y;
  const double k = e2.x * e1.y - e1.x * e2.y;
  const double x = (f * ex - k * gx) / det;
  const double y = (k * dy - cy * f) / det;

  auto within = [eps](double v, double a, double b) {
    if (a == b) return true;
    return v >= std::min(a, b) - eps && v <= std::max(a, b) + eps;
  };
  if (!within(x, e1.x, e2.x) || !within(y, e1.y, e2.y) || !within(x, g1.x, g2.x) || !within(y, g1.y, g2.y))
    return false;

  const double ddx = g1.x - g2.x, ddy = g1.y - g2.y;
  double angle = kind == 1 ? std::atan2(ddy, ddx) : std::atan2(ddx, -ddy);
  if (angle < 0.0) angle += kPi;
  *out = Kprj_IntersectEntry{x, y, angle};
  return true;
}

// Drops every entry within eps in both coordinates of an earlier one.
void RemoveNearDuplicates(Kprj_Intersect *record, double eps) {
  const long n = record->count;
  std::vector<char> duplicate(static_cast<size_t>(n), 0);
  for (long i = 1; i < n; ++i)
    for (long j = 0; j < i; ++j)
      if (std::fabs(record->data[i].x - record->data[j].x) < eps &&
          std::fabs(record->data[i].y - record->data[j].y) < eps) {
        duplicate[static_cast<size_t>(i)] = 1;
        break;
      }
  long kept = 0;
  for (long i = 0; i < n; ++i)
    if (!duplicate[static_cast<size_t>(i)]) record->data[kept++] = record->data[i];
  if (kept == n) return;
  if (kept == 0) {
    kprj_IntersectFree(record);
    return;
  }
  // Shrinking keeps the block when the heap cannot supply a smaller one.
  void *smaller = kmsc_HeapRealloc(record->data, static_cast<size_t>(kept) * sizeof(Kprj_IntersectEntry));
  if (smaller) record->data = static_cast<Kprj_IntersectEntry *>(smaller);
  record->count = kept;
}

// The slot emptied of a report kept from an earlier, non-fatal step, so a
// later failure does not leak it.
Kerr_ErrorReport **Cleared(Kerr_ErrorReport **err) {
  if (err) kerr_DeleteErrorReportEx(err);
  return err;
}

// The frame's vertex i (x, y), read through the frame's pitch.
Kprj_Point Vertex(const Kgda_BaseData *frame, int32_t i) {
  const unsigned char *column = frame->data + static_cast<size_t>(i) * static_cast<size_t>(frame->pitch);
  const double *v = reinterpret_cast<const double *>(column);
  return Kprj_Point{v[0], v[1]};
}

// What the frame alone gives every line.
struct Derived {
  double tau = 0.0;           // tolerance in the line units
  double eps = 0.0;           // segment tolerance in the frame units
  double lo = 0.0, hi = 0.0;  // range of the line's running coordinate
  int32_t n = 0;              // samples between the two ends of the line
  bool p1Geographic = false, p2Geographic = false;
  bool reported = false;  // the frame's conversion left a report (below severity 2)
};

// The last frame a thread intersected, with what it derived from it, so the
// next line over the same frame skips the frame's conversion. It is served
// only when everything the derivation reads is equal: the kind of line, the
// frame's size and type and its vertex values bit for bit (never its
// address: a caller may change the data in place), both projections'
// descriptions, both unit names and the tolerance.
struct FrameWork {
  bool xLine = false;
  int32_t rows = 0, columns = 0;
  int32_t datatype = 0, objecttype = 0;
  std::vector<double> vertices;  // x, y of each vertex
  std::string projections;       // see Describe
  std::basic_string<T> units1, units2;
  double tolerance = 0.0;

  Derived derived;
  std::vector<Kprj_Point> line;    // the frame with its edge midpoints in the line projection
  std::vector<Kprj_Point> closed;  // the frame's vertices, the first repeated at the end
};

// Freed when its thread ends, whoever started the thread.
thread_local std::unique_ptr<FrameWork> t_lastFrame;

template <class V>
void Put(std::string &key, const V &value) {
  key.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void PutText(std::string &key, const T *text) {
  const size_t length = text ? std::char_traits<T>::length(text) : 0;
  Put(key, static_cast<uint64_t>(text ? length + 1 : 0));
  if (text) key.append(reinterpret_cast<const char *>(text), length * sizeof(T));
}

void PutDoubles(std::string &key, const Kprj_DblArray &a) {
  const int32_t count = a.data ? a.count : 0;
  Put(key, count);
  if (count > 0) key.append(reinterpret_cast<const char *>(a.data), static_cast<size_t>(count) * sizeof(double));
}

// Appends every field of a native projection description that its
// conversions read. False when a conversion may depend on more than the
// description (an outside projection program, a datum shifted by a grid
// file or a shift surface): such frames are not kept.
bool Describe(std::string &key, const Kprj_ProParameters *p) {
  if (p->proType != KPRJ_INTERNAL) return false;
  Put(key, p->proType);
  Put(key, p->proNumber);
  PutText(key, p->proExeName.data);
  PutText(key, p->proName.data);
  Put(key, p->proZone);
  PutDoubles(key, p->proParams);
  const Kprj_Spheroid *sph = p->proSpheroid;
  Put(key, static_cast<char>(sph != nullptr));
  if (!sph) return true;
  PutText(key, sph->sphereName.data);
  Put(key, sph->a);
  Put(key, sph->b);
  Put(key, sph->eSquared);
  Put(key, sph->radius);
  const Kprj_Datum *d = sph->datum;
  Put(key, static_cast<char>(d != nullptr));
  if (!d) return true;
  if (d->type == KPRJ_DATUM_GRID || d->type == KPRJ_DATUM_SURFACE || d->gridFile || d->shiftSurface) return false;
  PutText(key, d->datumname.data);
  Put(key, d->type);
  PutDoubles(key, d->params);
  PutText(key, d->gridname.data);
  PutText(key, d->extraText);
  return true;
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The thread's last frame when it was derived from the same inputs.
const FrameWork *LastFrame(bool xLine, const Kgda_BaseData *frame, const T *U1, const T *U2,
                           const std::string &projections, double tolerance) {
  const FrameWork *w = t_lastFrame.get();
  if (!w || w->xLine != xLine || w->rows != frame->numrows || w->columns != frame->numcolumns ||
      w->datatype != static_cast<int32_t>(frame->datatype) ||
      w->objecttype != static_cast<int32_t>(frame->objecttype) || !SameBits(w->tolerance, tolerance) ||
      w->units1 != U1 || w->units2 != U2 || w->projections != projections)
    return nullptr;
  // A frame of adjacent vertices (x, y of each next to the other) compares
  // as one block.
  const size_t bytes = 2 * sizeof(double) * static_cast<size_t>(frame->numcolumns);
  if (static_cast<size_t>(frame->pitch) == 2 * sizeof(double) && w->vertices.size() * sizeof(double) == bytes)
    return std::memcmp(frame->data, w->vertices.data(), bytes) == 0 ? w : nullptr;
  for (int32_t i = 0; i < frame->numcolumns; ++i) {
    const Kprj_Point v = Vertex(frame, i);
    if (!SameBits(v.x, w->vertices[2 * static_cast<size_t>(i)]) ||
        !SameBits(v.y, w->vertices[2 * static_cast<size_t>(i) + 1]))
      return nullptr;
  }
  return w;
}

// Keeps the frame and what was derived from it as the thread's last frame;
// without the memory for it the thread keeps none.
void RememberFrame(bool xLine, const Kgda_BaseData *frame, const T *U1, const T *U2, std::string &&projections,
                   double tolerance, const Derived &derived, const Kprj_Point *line) {
  t_lastFrame.reset();
  try {
    auto w = std::make_unique<FrameWork>();
    const int32_t N = frame->numcolumns;
    w->xLine = xLine;
    w->rows = frame->numrows;
    w->columns = N;
    w->datatype = static_cast<int32_t>(frame->datatype);
    w->objecttype = static_cast<int32_t>(frame->objecttype);
    w->vertices.reserve(2 * static_cast<size_t>(N));
    w->closed.reserve(static_cast<size_t>(N) + 1);
    for (int32_t i = 0; i < N; ++i) {
      const Kprj_Point v = Vertex(frame, i);
      w->vertices.push_back(v.x);
      w->vertices.push_back(v.y);
      w->closed.push_back(v);
    }
    w->closed.push_back(Vertex(frame, 0));
    w->projections = std::move(projections);
    w->units1 = U1;
    w->units2 = U2;
    w->tolerance = tolerance;
    w->derived = derived;
    w->line.assign(line, line + 2 * static_cast<size_t>(N) + 1);
    t_lastFrame = std::move(w);
  } catch (const std::bad_alloc &) {
  }
}

// Steps 2 to 7 and the sample count of step 8: everything that follows from
// the frame, the projections, the units and the tolerance. B receives the
// frame with its edge midpoints in the line projection. False after a
// failure, with its report in err.
bool DeriveFromFrame(bool xLine, const T *fn, const T *U1, const Kprj_MapProjectionEx *P1,
                     const Kprj_ProParameters *pp1, const Kgda_BaseData *frame, const T *U2,
                     const Kprj_MapProjectionEx *P2, const Kprj_ProParameters *pp2, double tolerance, Points &A,
                     Points &B, Derived &d, Kerr_ErrorReport **err) {
  // 2. Tolerance in the line units.
  d.tau = tolerance;
  if (tolerance < 1e-30) {
    const bool metres = pp2->proNumber != 0;
    Kprj_Point one{metres ? 1.0 : 1.5e-7, metres ? 1.0 : 1.5e-7}, converted{};
    Slot sub;
    kprj_PointsConvertByUnitName(&one, metres ? KTXT_T("meters") : KTXT_T("radians"), &converted, U2, 1, sub.slot());
    if (sub) {
      Fail(Cleared(err), fn, 2, sub.release(), KTXT_T("Error converting default tolerance"));
      return false;
    }
    d.tau = converted.x;
  }
  const double tau = d.tau;
  // 3. Segment tolerance in the frame units.
  d.eps = pp1->proNumber != 0 ? 1e-5 : 1e-10;

  // 4. The frame with its edge midpoints, in the line projection.
  const int32_t N = frame->numcolumns;
  {
    Slot sub;
    A.p = kprj_PointsCreate(2 * N + 1, sub.slot());
    if (!A.p) {
      Fail(Cleared(err), fn, 3, sub.release(), KTXT_T("Error reported by kprj_PointsCreate"));
      return false;
    }
    B.p = kprj_PointsCreate(2 * N + 1, sub.slot());
    if (!B.p) {
      Fail(Cleared(err), fn, 4, sub.release(), KTXT_T("Error reported by kprj_PointsCreate"));
      return false;
    }
  }
  for (int32_t i = 0; i < N; ++i) {
    const Kprj_Point a = Vertex(frame, i), b = Vertex(frame, i + 1 == N ? 0 : i + 1);
    A.p[2 * ptrdiff_t{i}] = a;
    A.p[2 * i + 1] = Kprj_Point{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
  }
  A.p[2 * ptrdiff_t{N}] = Vertex(frame, 0);
  {
    Slot sub;
    kprj_ProjectWithUnits(A.p, U1, P1, B.p, U2, P2, 2 * N + 1, sub.slot());
    if (sub) {
      d.reported = true;
      if (ConversionFailed(err, fn, 5, sub)) return false;
    }
  }

  const bool p2Geographic = IsGeographic(pp2);
  const bool p1Projected = pp1->proType == 1 || (pp1->proType == 0 && pp1->proNumber != 0);
  d.p2Geographic = p2Geographic;

  // 5. Longitudes of the frame in a geographic line projection made
  // continuous across the antimeridian, judged on a three times denser copy.
  if (p2Geographic && p1Projected) {
    bool positive = false, negative = false;
    for (int32_t k = 0; k < 2 * N; ++k) {
      positive = positive || B.p[k].x > 0.0;
      negative = negative || B.p[k].x < 0.0;
    }
    if (positive && negative) {
      const int32_t m = 6 * N + 1;
      Points C, D;
      Slot sub;
      C.p = kprj_PointsCreate(m, sub.slot());
      if (C.p) D.p = kprj_PointsCreate(m, sub.slot());
      if (!C.p || !D.p) {
        Fail(Cleared(err), fn, 13, sub.release(), KTXT_T("Error reported by kprj_PointsCreate"));
        return false;
      }
      for (int32_t k = 0; k < 2 * N; ++k) {
        const Kprj_Point a = A.p[k], b = A.p[k + 1];
        C.p[3 * ptrdiff_t{k}] = a;
        C.p[3 * k + 1] = Kprj_Point{(2.0 * a.x + b.x) / 3.0, (2.0 * a.y + b.y) / 3.0};
        C.p[3 * k + 2] = Kprj_Point{(a.x + 2.0 * b.x) / 3.0, (a.y + 2.0 * b.y) / 3.0};
      }
      C.p[m - 1] = A.p[2 * ptrdiff_t{N}];
      kprj_ProjectWithUnits(C.p, U1, P1, D.p, U2, P2, m, sub.slot());
      if (sub) {
        Fail(Cleared(err), fn, 14, sub.release(), KTXT_T("Error reported by kprj_ProjectWithUnits"));
        return false;
      }
      const double h = IsRadians(U2) ? kPi : 180.0;
      int32_t jump = 0;
      for (int32_t i = 1; i < m && !jump; ++i)
        if (std::fabs(D.p[i].x - D.p[i - 1].x) > h) jump = i;
      if (jump) {
        if (D.p[jump].x - D.p[jump - 1].x < -h) {
          for (int32_t k = jump; k < m; ++k)
            if (D.p[k].x - D.p[k - 1].x < -h) D.p[k].x += 2.0 * h;
        } else {
          for (int32_t k = jump - 1; k >= 0; --k)
            if (D.p[k + 1].x - D.p[k].x > h) D.p[k].x += 2.0 * h;
          D.p[m - 1].x = D.p[0].x;
          for (int32_t k = m - 2; k >= jump; --k)
            if (D.p[k + 1].x - D.p[k].x > h) D.p[k].x += 2.0 * h;
        }
        for (int32_t k = 0; k <= 2 * N; ++k) B.p[k].x = D.p[3 * ptrdiff_t{k}].x;
      }
    }
  }

  // 6. Sampling density from the largest sagitta of the frame's edges.
  double s = 0.0;
  int32_t widest = 0;
  for (int32_t i = 0; i < N; ++i) {
    const Kprj_Point &a = B.p[2 * ptrdiff_t{i}], &mid = B.p[2 * i + 1], &b = B.p[2 * i + 2];
    const double si = std::hypot((a.x + b.x) / 2.0 - mid.x, (a.y + b.y) / 2.0 - mid.y);
    if (si > s) {
      s = si;
      widest = i;
    }
  }
  int32_t n = 0;
  if (tau <= s) {
    const Kprj_Point &a = B.p[2 * ptrdiff_t{widest}], &b = B.p[2 * widest + 2];
    const double c2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    const double kappa = 8.0 * s / (4.0 * s * s + c2);
    const double alpha = std::acos(1.0 - kappa * s);
    const double theta = std::acos(1.0 - kappa * tau);
    const double ratio = alpha / theta;
    n = (theta == 0.0 || !(ratio < 256.0)) ? 256 : static_cast<int32_t>(ratio);
  }

  // 7. The range of the line's running coordinate.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (int32_t k = 0; k < 2 * N; ++k) {
    const double c = xLine ? B.p[k].y : B.p[k].x;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  if (!(hi - lo >= tau)) {
    Fail(Cleared(err), fn, 6, nullptr, KTXT_T("Data range too small"));
    return false;
  }
  if (xLine) {
    lo -= 2.0 * s;
    hi += 2.0 * s;
    if (p2Geographic) {
      const double pole = IsRadians(U2) ? kPi / 2.0 : 90.0;
      lo = std::max(lo, -pole);
      hi = std::min(hi, pole);
    }
  } else if (!p2Geographic) {
    lo -= 2.0 * s;
    hi += 2.0 * s;
  } else {
    const double turn = IsRadians(U2) ? 2.0 * kPi : 360.0;
    if (hi - lo < turn) {
      lo -= 2.0 * s;
      hi += 2.0 * s;
    }
    if (hi - lo > turn) {
      const double half = (hi - lo - turn) / 2.0;
      lo += half;
      hi -= half;
    }
  }

  // 8, the sample count.
  d.p1Geographic = pp1->proNumber == 0;
  // Step 10 tells a wrap of the longitude from a step along the line by a
  // jump of more than half a turn, so between geographic systems no sample
  // step of a parallel may reach half a turn (over a wide frame in one
  // geographic system the line has no curvature to ask for samples).
  if (d.p1Geographic && p2Geographic && !xLine) {
    const double halfTurn = IsRadians(U2) ? kPi : 180.0;
    while (n < 256 && (hi - lo) / (n + 1) >= halfTurn) ++n;
  }
  d.lo = lo;
  d.hi = hi;
  d.n = n;
  return true;
}

// Whether the edge p[k] .. p[k + 1] lies beside the box [left, right] x
// [bottom, top]: the larger and the smaller end of each coordinate (the
// second operand for a NaN) compared with the box's sides.
inline bool Beside(const Kprj_Point &a, const Kprj_Point &b, double left, double right, double bottom, double top) {
  const double maxX = a.x > b.x ? a.x : b.x, minX = a.x < b.x ? a.x : b.x;
  const double maxY = a.y > b.y ? a.y : b.y, minY = a.y < b.y ? a.y : b.y;
  return (maxX < left) | (minX > right) | (maxY < bottom) | (minY > top);
}

// Bit k for each edge k (below count, at most 64) that lies beside the box.
uint64_t BesidePlain(const Kprj_Point *p, int32_t count, double left, double right, double bottom, double top) {
  uint64_t bits = 0;
  for (int32_t k = 0; k < count; ++k)
    bits |= static_cast<uint64_t>(Beside(p[k], p[k + 1], left, right, bottom, top)) << k;
  return bits;
}

#if defined(KPRJ_LANES_AVX512)
// BesidePlain, four edges at a time, with the same comparisons.
__attribute__((target("avx512f,bmi2"))) uint64_t BesideAvx512(const Kprj_Point *p, int32_t count, double left,
                                                              double right, double bottom, double top) {
  static_assert(sizeof(Kprj_Point) == 2 * sizeof(double));
  const __m512d low = _mm512_setr_pd(left, bottom, left, bottom, left, bottom, left, bottom);
  const __m512d high = _mm512_setr_pd(right, top, right, top, right, top, right, top);
  const double *v = &p[0].x;
  uint64_t bits = 0;
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m512d a = _mm512_loadu_pd(v + 2 * k), b = _mm512_loadu_pd(v + 2 * k + 2);
    // a > b ? a : b and a < b ? a : b, as the scalar test has them.
    const __m512d larger = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ), b, a);
    const __m512d smaller = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ), b, a);
    const unsigned out = static_cast<unsigned>(_mm512_cmp_pd_mask(larger, low, _CMP_LT_OQ) |
                                               _mm512_cmp_pd_mask(smaller, high, _CMP_GT_OQ));
    // Either coordinate of an edge puts it beside.
    bits |= static_cast<uint64_t>(_pext_u32(out | out >> 1, 0x55u)) << k;
  }
  for (; k < count; ++k) bits |= static_cast<uint64_t>(Beside(p[k], p[k + 1], left, right, bottom, top)) << k;
  return bits;
}
#endif

Kprj_Intersect *IntersectWithFrame(bool xLine, const T *U1, const Kprj_MapProjectionEx *P1, const Kgda_BaseData *frame,
                                   const T *U2, const Kprj_MapProjectionEx *P2, double value, double tolerance,
                                   Kerr_ErrorReport **err) {
  const T *fn = xLine ? KTXT_T("kprj_IntersectXcoordWithFrame") : KTXT_T("kprj_IntersectYcoordWithFrame");
  if (err) *err = nullptr;

  // 1. Checks. Only a matrix of doubles is read as one.
  if (!P1 || !frame || !P2 || frame->numrows < 2 || frame->numcolumns < 3 || frame->objecttype != KGDA_MATRIX_OBJECT ||
      frame->datatype != KGDA_TYPE_F64 || !frame->data) {
    Fail(Cleared(err), fn, 1, nullptr, KTXT_T("Invalid input(s)."));
    return nullptr;
  }
  const auto *pp2 = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(P2, kprj_KindNameNative));
  if (!pp2) {
    Fail(Cleared(err), fn, xLine ? 148 : 636, nullptr, KTXT_T("KPRJ_PROPARAMETERS_GET failed"));
    return nullptr;
  }
  const auto *pp1 = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(P1, kprj_KindNameNative));
  if (!pp1) {
    Fail(Cleared(err), fn, xLine ? 152 : 640, nullptr, KTXT_T("KPRJ_PROPARAMETERS_GET failed"));
    return nullptr;
  }
  // Missing units are the library's own: metres, or radians when geographic.
  if (!U1) U1 = IsGeographic(pp1) ? KTXT_T("radians") : KTXT_T("meters");
  if (!U2) U2 = IsGeographic(pp2) ? KTXT_T("radians") : KTXT_T("meters");

  // Steps 2 to 7 come from the thread's last frame when it is this one.
  std::string projections;
  bool keepable = false;
  try {
    keepable = Describe(projections, pp1) && Describe(projections, pp2);
  } catch (const std::bad_alloc &) {
  }
  const FrameWork *kept = keepable ? LastFrame(xLine, frame, U1, U2, projections, tolerance) : nullptr;
  Points A, B;
  Derived fresh;
  if (!kept && !DeriveFromFrame(xLine, fn, U1, P1, pp1, frame, U2, P2, pp2, tolerance, A, B, fresh, err))
    return nullptr;
  const Derived &d = kept ? kept->derived : fresh;
  const Kprj_Point *frameInLine = kept ? kept->line.data() : B.p;
  const int32_t N = frame->numcolumns;
  const int32_t n = d.n;
  const double eps = d.eps;

  // 8. The sampled line, with a tail walking to the first frame vertex
  // when the frame is geographic (it anchors the longitudes of step 10).
  const bool p1Geographic = d.p1Geographic;
  const int32_t samples = n + 2;
  const int32_t total = samples + (p1Geographic ? 10 : 0);
  Points L, Lf;
  {
    Slot sub;
    L.p = kprj_PointsCreate(total, sub.slot());
    if (!L.p) {
      Fail(Cleared(err), fn, 7, sub.release(), KTXT_T("Error reported by kprj_PointsCreate"));
      return nullptr;
    }
    Lf.p = kprj_PointsCreate(total, sub.slot());
    if (!Lf.p) {
      Fail(Cleared(err), fn, 8, sub.release(), KTXT_T("Error reported by kprj_PointsCreate"));
      return nullptr;
    }
  }
  const double step = (d.hi - d.lo) / (n + 1);
  double run = d.lo;
  for (int32_t k = 0; k < samples; ++k) {
    L.p[k] = xLine ? Kprj_Point{value, run} : Kprj_Point{run, value};
    run += step;
  }
  if (p1Geographic) {
    const Kprj_Point last = L.p[samples - 1], target = frameInLine[0];
    for (int32_t k = 1; k <= 10; ++k)
      L.p[samples - 1 + k] =
          k == 10 ? target
                  : Kprj_Point{last.x + (target.x - last.x) * k / 10.0, last.y + (target.y - last.y) * k / 10.0};
  }

  // 9. Into the frame projection.
  {
    Slot sub;
    kprj_ProjectWithUnits(L.p, U2, P2, Lf.p, U1, P1, total, sub.slot());
    if (sub && ConversionFailed(err, fn, 9, sub)) return nullptr;
  }

  // 10. Longitudes continuous, anchored at the first frame vertex.
  if (p1Geographic) {
    const double h = IsRadians(U1) ? kPi : 180.0;
    Lf.p[total - 1].x = Vertex(frame, 0).x;
    for (int32_t k = total - 2; k >= 0; --k) {
      if (Lf.p[k + 1].x - Lf.p[k].x > h) Lf.p[k].x += 2.0 * h;
      else if (Lf.p[k + 1].x - Lf.p[k].x < -h) Lf.p[k].x -= 2.0 * h;
    }
  }

  // 11. The closed frame and the result.
  Points F;
  if (!kept) {
    Slot sub;
    F.p = kprj_PointsCreate(N + 1, sub.slot());
    if (!F.p) {
      Fail(Cleared(err), fn, 10, sub.release(), KTXT_T("Error reported by kprj_PointsCreate"));
      return nullptr;
    }
    for (int32_t i = 0; i < N; ++i) F.p[i] = Vertex(frame, i);
    F.p[N] = Vertex(frame, 0);
  }
  const Kprj_Point *closed = kept ? kept->closed.data() : F.p;
  Kprj_Intersect *record = nullptr;
  {
    Slot sub;
    record = kprj_IntersectPtrCreate(sub.slot());
    if (!record) {
      Fail(Cleared(err), fn, 11, sub.release(), KTXT_T("Error creating intersectPtr"));
      return nullptr;
    }
  }

  // 12. Crossings, by frame edge and within an edge along the line. An
  // edge lying wholly more than 3 eps beside the line's box (both finite)
  // is one SegmentCrossing refuses for every line segment (its extents
  // never reach past a segment's ends), so it is passed over.
  double lineLo[2] = {HUGE_VAL, HUGE_VAL}, lineHi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (int32_t j = 0; j <= n + 1; ++j) {
    const double c[2] = {Lf.p[j].x, Lf.p[j].y};
    for (int a = 0; a < 2; ++a) {
      lineLo[a] = c[a] < lineLo[a] ? c[a] : lineLo[a];
      lineHi[a] = c[a] > lineHi[a] ? c[a] : lineHi[a];
    }
  }
  const bool boxed = std::isfinite(eps) && eps >= 0 && std::isfinite(lineLo[0]) && std::isfinite(lineHi[0]) &&
                     std::isfinite(lineLo[1]) && std::isfinite(lineHi[1]);
  const double margin = 3 * eps;
  const double left = lineLo[0] - margin, right = lineHi[0] + margin;
  const double bottom = lineLo[1] - margin, top = lineHi[1] + margin;
  // The edges beside the box, 64 at a time as bits, without branches;
  // only the others are tried, in order.
  static const Kprj_Lanes widest = kprj_lanes::Widest(true);
  for (int32_t base = 0; base < N; base += 64) {
    const int32_t count = std::min<int32_t>(64, N - base);
    uint64_t tried = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    if (boxed) tried &= ~kprj_BesideWith(widest, closed + base, count, left, right, bottom, top);
    for (; tried; tried &= tried - 1) {
      const int32_t i = base + __builtin_ctzll(tried);
      for (int32_t j = 0; j <= n; ++j) {
        Kprj_IntersectEntry entry;
        if (!SegmentCrossing(closed[i], closed[i + 1], Lf.p[j], Lf.p[j + 1], eps, xLine ? 1 : 2, &entry)) continue;
        Slot sub;
        kprj_IntersectCreate(record->count + 1, record, sub.slot());
        if (sub) {
          kprj_IntersectPtrFree(&record);
          Fail(Cleared(err), fn, 12, sub.release(), KTXT_T("Error allocating space"));
          return nullptr;
        }
        record->data[record->count - 1] = entry;
      }
    }
  }

  // 13.
  RemoveNearDuplicates(record, eps);

  // A frame whose conversion reported nothing is kept for the next line.
  if (keepable && !kept && !d.reported) RememberFrame(xLine, frame, U1, U2, std::move(projections), tolerance, d, B.p);
  return record;
}

}  // namespace

extern "C" {

uint64_t kprj_BesideWith(Kprj_Lanes lanes, const Kprj_Point *p, int32_t count, double left, double right, double bottom,
                         double top) {
#if defined(KPRJ_LANES_AVX512)
  if (lanes == kKprjLanesAvx512) return BesideAvx512(p, count, left, right, bottom, top);
#else
  (void)lanes;
#endif
  return BesidePlain(p, count, left, right, bottom, top);
}

bool kprj_BesideOne(Kprj_Point a, Kprj_Point b, double left, double right, double bottom, double top) {
  return Beside(a, b, left, right, bottom, top);
}

Kprj_Intersect *kprj_IntersectPtrCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *record = static_cast<Kprj_Intersect *>(kmsc_HeapMalloc(sizeof(Kprj_Intersect)));
  if (!record) {
    Fail(err, KTXT_T("kprj_IntersectPtrCreate"), 1, nullptr, KTXT_T("Error allocating intersectPtr"));
    return nullptr;
  }
  record->count = 0;
  record->data = nullptr;
  return record;
}

void kprj_IntersectCreate(long count, Kprj_Intersect *record, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!record) return;
  if (count <= 0) {
    kprj_IntersectFree(record);
    return;
  }
  const size_t bytes = static_cast<size_t>(count) * sizeof(Kprj_IntersectEntry);
  void *block = record->count > 0 && record->data ? kmsc_HeapRealloc(record->data, bytes) : kmsc_HeapMalloc(bytes);
  if (!block) {
    kprj_IntersectFree(record);
    Fail(err, KTXT_T("kprj_IntersectCreate"), 1, nullptr, KTXT_T("Error allocating intersectPtr->data"));
    return;
  }
  record->data = static_cast<Kprj_IntersectEntry *>(block);
  record->count = count;
}

void kprj_IntersectFree(Kprj_Intersect *record) {
  if (!record) return;
  kmsc_HeapFree(record->data);
  record->data = nullptr;
  record->count = 0;
}

void kprj_IntersectPtrFree(Kprj_Intersect **record) {
  if (!record || !*record) return;
  kprj_IntersectFree(*record);
  kmsc_HeapFree(*record);
}

Kprj_Intersect *kprj_IntersectXcoordWithFrame(const T *frameUnits, const Kprj_MapProjectionEx *frameProjection,
                                              const Kgda_BaseData *frame, const T *lineUnits,
                                              const Kprj_MapProjectionEx *lineProjection, double value,
                                              double tolerance, Kerr_ErrorReport **err) {
  return IntersectWithFrame(true, frameUnits, frameProjection, frame, lineUnits, lineProjection, value, tolerance, err);
}

Kprj_Intersect *kprj_IntersectYcoordWithFrame(const T *frameUnits, const Kprj_MapProjectionEx *frameProjection,
                                              const Kgda_BaseData *frame, const T *lineUnits,
                                              const Kprj_MapProjectionEx *lineProjection, double value,
                                              double tolerance, Kerr_ErrorReport **err) {
  return IntersectWithFrame(false, frameUnits, frameProjection, frame, lineUnits, lineProjection, value, tolerance,
                            err);
}

}  // extern "C"
