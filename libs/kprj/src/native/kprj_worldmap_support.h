// What the world maps on the authalic sphere share: the parameter block of
// those that read no more than the radius, the central meridian and the
// false origin, and the table of a projection's own report numbers.
#ifndef KPRJ_WORLDMAP_SUPPORT_H
#define KPRJ_WORLDMAP_SUPPORT_H

#include "kprj/kprj_records.h"
#include "projections/kprj_contract.h"

namespace kprj_worldmap {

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

// The report numbers of a projection's init, conversions (three checks
// apart), copy and comparison; the texts are the framework's.
constexpr kprj_contract::Reports MakeReports(int32_t init, int32_t count, int32_t block, int32_t copy, int32_t record,
                                             int32_t forward, int32_t inverse, int32_t copyNull, int32_t copyBlock,
                                             int32_t equalNull, int32_t equalCount, int32_t equalSpheroid) {
  kprj_contract::Reports r;
  r.initNull = init;
  r.initCount = count;
  r.initBlock = block;
  r.initCopy = copy;
  r.initRecord = record;
  r.forwardFirst = forward;
  r.inverseFirst = inverse;
  r.checkStep = 3;
  r.copyNull = copyNull;
  r.copyBlock = copyBlock;
  r.equalNull = equalNull;
  r.equalCount = equalCount;
  r.equalSpheroid = equalSpheroid;
  return r;
}

}  // namespace kprj_worldmap

#endif
