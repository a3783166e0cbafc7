// The parameter block of the world maps on the authalic sphere that read
// no more than the radius, the central meridian and the false origin.
#ifndef KPRJ_CENTRAL_BLOCK_H
#define KPRJ_CENTRAL_BLOCK_H

#include "kprj_records.h"

namespace kprj_central_block {

struct CentralBlock {
  double r, lon0, x0, y0;
};
static_assert(sizeof(CentralBlock) == 4 * sizeof(double));

// R, λ0 = P[4], FE = P[6], FN = P[7].
inline void FillCentral(const Kprj_ProParameters &p, const Kprj_Spheroid &s, CentralBlock &b) {
  b.r = s.radius;
  b.lon0 = p.proParams.data[4];
  b.x0 = p.proParams.data[6];
  b.y0 = p.proParams.data[7];
}

}  // namespace kprj_central_block

#endif
