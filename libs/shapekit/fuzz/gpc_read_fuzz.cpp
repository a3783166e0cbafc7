// Crafted polygon text: the reader must reject or accept it without reading
// out of bounds, and whatever it accepts must clip against itself and a
// fixed square with every operation.
#include <cstdint>
#include <cstdio>
#include <string>

#include "shapekit/gpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int holes = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* f = fmemopen(text.data(), text.size(), "r");
  if (!f) return 0;
  gpc_polygon p;
  const int ok = gpc_read_polygon(f, holes, &p);
  fclose(f);
  if (!ok) return 0;
  long vertices = 0;
  for (int c = 0; c < p.num_contours; ++c) vertices += p.contour[c].num_vertices;
  if (vertices <= 2000) {
    gpc_vertex sq[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    gpc_vertex_list l{4, sq};
    int hole = 0;
    gpc_polygon square{1, &hole, &l};
    for (int op = 0; op < 4; ++op) {
      gpc_polygon r;
      gpc_polygon_clip(op, &p, &square, &r);
      gpc_free_polygon(&r);
      gpc_polygon_clip(op, &p, &p, &r);
      gpc_free_polygon(&r);
      gpc_tristrip t;
      gpc_tristrip_clip(op, &square, &p, &t);
      gpc_free_tristrip(&t);
    }
  }
  gpc_free_polygon(&p);
  return 0;
}
