// The parametric datum pair of the datum-shift benchmarks: Clarke 1866 to
// International 1924 with three parameters (NAD 27 to ED 50) or seven,
// and the PROJ definition that does the same shift (molodensky for the
// three, the cart → helmert → inverse cart pipeline for the seven).
#pragma once

#include <cstdio>
#include <string>

namespace kprj_bench {

inline constexpr double kParametricPi = 3.141592653589793;
inline constexpr double kArcSecond = kParametricPi / (180.0 * 3600.0);
// Clarke 1866 to International 1924.
inline constexpr double kA1 = 6378206.4, kB1 = 6356583.8, kA2 = 6378388.0, kB2 = 6356911.946127946;
inline constexpr double kNad27[7] = {-8, 160, 176, 0, 0, 0, 0};
inline constexpr double kEd50[7] = {-87, -98, -121, 0, 0, 0, 0};
inline constexpr double kSevenSource[7] = {582,   105, 414, 1.04 * kArcSecond, 0.35 * kArcSecond, -3.08 * kArcSecond,
                                           8.3e-6};

inline std::string PeerDefinition(bool seven) {
  char text[600];
  const double *s = seven ? kSevenSource : kNad27;
  const double *t = kEd50;
  if (!seven) {
    const double f1 = (kA1 - kB1) / kA1, f2 = (kA2 - kB2) / kA2;
    std::snprintf(text, sizeof text,
                  "+proj=molodensky +a=%.17g +b=%.17g +dx=%.17g +dy=%.17g +dz=%.17g +da=%.17g +df=%.17g", kA1, kB1,
                  s[0] - t[0], s[1] - t[1], s[2] - t[2], kA2 - kA1, f2 - f1);
  } else {
    std::snprintf(text, sizeof text,
                  "+proj=pipeline +step +proj=cart +a=%.17g +b=%.17g +step +proj=helmert +x=%.17g +y=%.17g "
                  "+z=%.17g +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +step +inv "
                  "+proj=cart +a=%.17g +b=%.17g",
                  kA1, kB1, s[0] - t[0], s[1] - t[1], s[2] - t[2], s[3] / kArcSecond, s[4] / kArcSecond,
                  s[5] / kArcSecond, s[6] * 1e6, kA2, kB2);
  }
  return text;
}

}  // namespace kprj_bench
