// PROJ's side of the main-road benchmark, a program linked with PROJ alone:
// from a fresh start to the first transformed point of the same EPSG pair.
// The argument (the home of our side) is not used. Exits 0 when the point
// is right.
#include <proj.h>

#include <cmath>

int main() {
  PJ_CONTEXT *context = proj_context_create();
  PJ *pj = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:32631", nullptr);
  if (!pj) return 2;
  const PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(50.0, 3.0, 0, 0));  // EPSG:4326 is latitude first
  const int result = std::fabs(c.xy.x - 500000.0) < 1.0 && c.xy.y > 5.5e6 ? 0 : 3;
  proj_destroy(pj);
  proj_context_destroy(context);
  return result;
}
