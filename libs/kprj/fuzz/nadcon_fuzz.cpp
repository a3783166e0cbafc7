// Crafted NADCON grid files: the directory is checked against the file;
// whatever list it gives answers lookups at every grid's corners, edges and
// inside, forward and inverse shifts and the extent without reading outside
// its grids' nodes.
#include "fuzz_support.h"
#include "kprj/kprj_nadcon.h"

#include "kmsc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = kprj_fuzz::WriteInput("input.las", data, size);
  Kerr_ErrorReport *err = nullptr;
  _kfio_FdRec *file = kfio_Open(ktxt::twiden(path).c_str(), KTXT_T("rb"), &err);
  kerr_DeleteErrorReportEx(&err);
  if (!file) return 0;
  Kprj_GridInfo *head = kprj_GridHeaderRead(file, &err);
  kerr_DeleteErrorReportEx(&err);
  if (head) {
    double west = 0, south = 0, east = 0, north = 0;
    kprj_GetDatumGridExtent(head->next, &west, &south, &east, &north, &err);
    kerr_DeleteErrorReportEx(&err);
    int grids = 0;
    for (const Kprj_GridInfo *g = head->next; g && grids < 64; g = g->next, ++grids)
      for (double fx : {0.0, 0.3, 0.5, 1.0})
        for (double fy : {0.0, 0.7, 1.0}) {
          double lon = 0, lat = 0;
          kprj_GetShifts(head->next, file, g->minLongitude + fx * (g->maxLongitude - g->minLongitude),
                         g->minLatitude + fy * (g->maxLatitude - g->minLatitude), &lon, &lat, &err);
          kerr_DeleteErrorReportEx(&err);
        }
    Kprj_Point points[3] = {{west / 57.29577951308232, south / 57.29577951308232},
                            {(west + east) / 114.59155902616464, (south + north) / 114.59155902616464},
                            {east / 57.29577951308232, north / 57.29577951308232}};
    Kprj_Point out[3];
    kprj_ShiftForward(head->next, file, points, out, 3, &err);
    kerr_DeleteErrorReportEx(&err);
    kprj_ShiftInverse(head->next, file, points, out, 3, &err);
    kerr_DeleteErrorReportEx(&err);
    kprj_GridInfoFree(head);
    kmsc_HeapFree(head);
  }
  kfio_Close(file, &err);
  kerr_DeleteErrorReportEx(&err);
  return 0;
}
