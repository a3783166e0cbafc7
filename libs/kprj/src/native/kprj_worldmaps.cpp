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

// Robinson's inverse takes eight points at a time, their steps side by side;
// each point's steps and result are the one-point inverse's, and the call
// stops at the first point (in order) that fails, after writing those
// before it and leaving those after it as they were.
template <>
void kprj_contract::ToLL<Robinson>(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!CheckConversion<Robinson, false>(block, in, out, err)) return;
  const Robinson::Block &b = *static_cast<const Robinson::Block *>(block);
  constexpr int32_t kLanes = 8;
  for (int32_t i = 0; i < count; i += kLanes) {
    const int32_t n = std::min(kLanes, count - i);
    Robinson::Lane lanes[kLanes];
    bool missing[kLanes];
    for (int32_t j = 0; j < n; ++j) {
      const double u = in[i + j].x, v = in[i + j].y;
      missing[j] = std::isnan(u) || std::isnan(v);
      if (missing[j]) lanes[j].state = Robinson::kDone;
      else Robinson::Start(b, u, v, lanes[j]);
    }
    for (bool running = true; running;) {
      running = false;
      for (int32_t j = 0; j < n; ++j)
        if (lanes[j].state == Robinson::kRunning) {
          Robinson::StepOnce(b, lanes[j]);
          running |= lanes[j].state == Robinson::kRunning;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
      if (missing[j]) {
        out[i + j].x = out[i + j].y = kNaN;
      } else if (Robinson::Finish(b, lanes[j], out[i + j], err) == Step::Stop) {
        return;
      }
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
  const double d = y2 / c3 + (2.0 * c2 * c2 * c2 / (c3 * c3 * c3) - 9.0 * c1 * c2 / (c3 * c3)) / 27.0;
  const double a1 = (c1 - c2 * c2 / (3.0 * c3)) / c3;
  const double m1 = 2.0 * std::sqrt(-a1 / 3.0);
  const double t = std::fmax(-1.0, std::fmin(1.0, 3.0 * d / (a1 * m1)));
  const double theta1 = std::acos(t) / 3.0;
  return kPi * (-m1 * std::cos(theta1 + kPi / 3.0) - c2 / (3.0 * c3));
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
  // the call; the latitude comes from one of two iterative functions, by
  // how far the point lies from the equator.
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
    // The iterations start from the closed form's latitude where it has
    // one (from ψ = 2 atan q where it has none): from there a step or two settle what
    // ψ takes five to ten for. Either iteration may fail well inside the
    // outline: the first's Newton steps leave the map for some points with
    // q near 0.7, the second's steps overshoot the pole near it and settle
    // on a "latitude" beyond ±π/2. The closed form then gives the latitude,
    // and only a point that has none there either stops the call.
    const double closed = VanDerGrintenClosedForm(dx / piR, dy / piR);
    const double start = std::isnan(closed) ? 2.0 * std::atan(q) : closed;
    kprj_report::Slot sub;
    const bool first = q <= 0.7;
    double lat = first ? kprj_Phi5(start, q, q * q, r * r, sub.slot())
                       : kprj_Phi6(start, kprj_Adjl(lon - b.lon0, nullptr), b.r, dy, sub.slot());
    if (sub || !(std::fabs(lat) <= kHalfPi)) {
      if (std::isnan(closed)) {
        out.y = lat;
        if (first)
          Fail(err, kToLL, 5, sub.release(), KTXT_T("Error returned from kprj_Phi5, point # %ld:  %lf, %lf"), index, x,
               y);
        else
          Fail(err, kToLL, 6, sub.release(), KTXT_T("Error returned from kprj_Phi6, point # %ld:  %lf, %lf"), index, x,
               y);
        return Step::Stop;
      }
      lat = closed;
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
