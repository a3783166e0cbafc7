// Plain function interface of the polygon clipper: polygon bookkeeping, the
// text form, and the entry points that hand work to the sweep (Sweep.h).
#include "shapekit/gpc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Sweep.h"

namespace {

// Keeps polygons and tristrips as malloc blocks and passes boolean operations to the sweep. The
// clip calls first settle operand pairs whose result must be empty, then let the sweep fill
// vectors, and only afterwards build the caller's arrays. Failed allocations are reported on
// stderr through the step name and leave the clip result empty. Everything handed out this way is
// released by the matching free function, which also resets the structure.
void Report(const char* step) { fprintf(stderr, "gpc malloc failure: %s\n", step); }

// malloc that reports the step on failure; null for a size of 0.
template <typename T>
T* Alloc(size_t count, const char* step, bool* failed) {
  // Null is a valid answer for a count of 0, so callers must test the failed flag and not the
  // pointer.
  if (count == 0) return nullptr;
  T* p = static_cast<T*>(std::malloc(sizeof(T) * count));
  if (!p) {
    Report(step);
    *failed = true;
  }
  return p;
}

void SetEmpty(gpc_polygon* p) {
  p->num_contours = 0;
  p->hole = nullptr;
  p->contour = nullptr;
}

bool HasContours(const gpc_polygon* p) { return p && p->num_contours > 0; }

// Builds the polygon result from the sweep's rings; false when an
// allocation failed (the result is then left empty).
bool StoreRings(std::vector<shapekit::detail::Ring>& rings, gpc_polygon* result) {
  bool failed = false;
  SetEmpty(result);
  const size_t n = rings.size();
  if (n == 0) return true;
  int* hole = Alloc<int>(n, "hole flag table creation", &failed);
  gpc_vertex_list* contour = failed ? nullptr : Alloc<gpc_vertex_list>(n, "contour creation", &failed);
  // The rings still own their vertex blocks here, so only the hole table needs freeing.
  if (failed) {
    std::free(hole);
    return false;
  }
  // The rings' vertex blocks pass to the result as they are.
  for (size_t i = 0; i < n; ++i) {
    auto& r = rings[i];
    hole[i] = r.hole ? 1 : 0;
    contour[i].num_vertices = static_cast<int>(r.n);
    // After release() the ring's destructor no longer frees the block. Nothing below can fail, so
    // each block always has exactly one owner.
    contour[i].vertex = r.v.release();
  }
  result->num_contours = static_cast<int>(n);
  result->hole = hole;
  result->contour = contour;
  return true;
}

}  // namespace

extern "C" {

void gpc_polygon_clip(int op, gpc_polygon* subject, gpc_polygon* clip, gpc_polygon* result) {
  if (!subject || !clip || !result) return;
  const bool s = HasContours(subject), c = HasContours(clip);
  // An empty clip with GPC_DIFF passes this test when the subject has contours, and
  // gpc_polygon_to_tristrip relies on that.
  if ((!s && !c) || (!s && (op == GPC_INT || op == GPC_DIFF)) || (!c && op == GPC_INT)) {
    // A result that is also an input gives up its old contours before its pointers are reset. Any
    // other result is overwritten without being freed, so the caller must release old contents
    // first.
    if (result == subject || result == clip) gpc_free_polygon(result);
    SetEmpty(result);
    return;
  }
  std::vector<shapekit::detail::Ring> rings;
  const char* step = "edge table creation";
  try {
    shapekit::detail::RunSweep(op, subject, clip, false, &rings, nullptr, &step);
  } catch (const std::bad_alloc&) {
    Report(step);
    // Rings finished before memory ran out are dropped, so a failed clip yields an empty polygon
    // and not a partial one.
    rings.clear();
  }
  // This has to wait until the sweep is done, because the sweep reads the inputs that result may
  // alias.
  if (result == subject || result == clip) gpc_free_polygon(result);
  StoreRings(rings, result);
}

void gpc_tristrip_clip(int op, gpc_polygon* subject, gpc_polygon* clip, gpc_tristrip* result) {
  if (!subject || !clip || !result) return;
  // Emptied before the first early return that follows, so each of those leaves a result that can
  // be freed.
  result->num_strips = 0;
  result->strip = nullptr;
  const bool s = HasContours(subject), c = HasContours(clip);
  if ((!s && !c) || (!s && (op == GPC_INT || op == GPC_DIFF)) || (!c && op == GPC_INT)) return;
  std::vector<gpc_vertex> traps;
  const char* step = "edge table creation";
  try {
    shapekit::detail::RunSweep(op, subject, clip, true, nullptr, &traps, &step);
  } catch (const std::bad_alloc&) {
    Report(step);
    return;
  }
  // Four vertices make one trapezoid and one strip: 8 vertices give 2 strips, the second copied
  // from traps[4] onwards.
  const size_t n = traps.size() / 4;
  if (n == 0) return;
  bool failed = false;
  gpc_vertex_list* strips = Alloc<gpc_vertex_list>(n, "tristrip list creation", &failed);
  if (failed) return;
  for (size_t i = 0; i < n; ++i) {
    strips[i].num_vertices = 4;
    strips[i].vertex = Alloc<gpc_vertex>(4, "tristrip creation", &failed);
    if (failed) {
      // Only the strips before i hold a block, since the allocation for i is the one that failed.
      for (size_t k = 0; k < i; ++k) std::free(strips[k].vertex);
      std::free(strips);
      return;
    }
    // Left and right chains taken alternately, left first.
    std::memcpy(strips[i].vertex, &traps[4 * i], sizeof(gpc_vertex) * 4);
  }
  result->num_strips = static_cast<int>(n);
  result->strip = strips;
}

void gpc_polygon_to_tristrip(gpc_polygon* polygon, gpc_tristrip* result) {
  gpc_polygon none;
  SetEmpty(&none);
  gpc_tristrip_clip(GPC_DIFF, polygon, &none, result);
}

// Builds the enlarged tables completely before touching p, so a failed allocation leaves the
// polygon as it was. The new contour's vertices are copied and the caller keeps its own block.
void gpc_add_contour(gpc_polygon* p, gpc_vertex_list* contour, int hole) {
  if (!p || !contour) return;
  bool failed = false;
  const int n = p->num_contours;
  int* holes = Alloc<int>(n + 1, "contour hole addition", &failed);
  if (failed) return;
  gpc_vertex_list* lists = Alloc<gpc_vertex_list>(n + 1, "contour addition", &failed);
  if (failed) {
    std::free(holes);
    return;
  }
  const int nv = contour->num_vertices > 0 ? contour->num_vertices : 0;
  gpc_vertex* v = Alloc<gpc_vertex>(nv, "contour addition", &failed);
  if (failed) {
    std::free(holes);
    std::free(lists);
    return;
  }
  for (int c = 0; c < n; ++c) {
    holes[c] = p->hole[c];
    // Copies the vertex pointer, not the vertices. That is why only the two old tables are freed
    // below.
    lists[c] = p->contour[c];
  }
  if (nv > 0) std::memcpy(v, contour->vertex, sizeof(gpc_vertex) * nv);
  holes[n] = hole;
  lists[n].num_vertices = nv;
  lists[n].vertex = v;
  std::free(p->hole);
  std::free(p->contour);
  p->hole = holes;
  p->contour = lists;
  p->num_contours = n + 1;
}

// Vertex blocks go before the table that holds their pointers. The polygon ends up empty, so
// calling this again is harmless.
void gpc_free_polygon(gpc_polygon* p) {
  if (!p) return;
  if (p->contour)
    for (int c = 0; c < p->num_contours; ++c) std::free(p->contour[c].vertex);
  std::free(p->hole);
  std::free(p->contour);
  SetEmpty(p);
}

void gpc_free_tristrip(gpc_tristrip* t) {
  if (!t) return;
  if (t->strip)
    for (int s = 0; s < t->num_strips; ++s) std::free(t->strip[s].vertex);
  std::free(t->strip);
  t->strip = nullptr;
  t->num_strips = 0;
}

// Makes a polygon of one non-hole contour with n vertices at the origin; a negative n counts as 0.
// Previous contents of p are not freed.
void gpc_create_polygon(gpc_polygon* p, int n) {
  if (!p) return;
  bool failed = false;
  SetEmpty(p);
  if (n < 0) n = 0;
  int* hole = Alloc<int>(1, "hole flag array creation", &failed);
  if (failed) return;
  gpc_vertex_list* contour = Alloc<gpc_vertex_list>(1, "contour creation", &failed);
  if (failed) {
    std::free(hole);
    return;
  }
  gpc_vertex* v = Alloc<gpc_vertex>(n, "vertex creation", &failed);
  if (failed) {
    std::free(hole);
    std::free(contour);
    return;
  }
  hole[0] = 0;
  contour[0].num_vertices = n;
  contour[0].vertex = v;
  p->num_contours = 1;
  p->hole = hole;
  p->contour = contour;
  // Must follow the assignments above, because gpc_set_vertex checks its indices against p's
  // counts and ignores anything out of range.
  for (int i = 0; i < n; ++i) gpc_set_vertex(p, 0, i, 0.0, 0.0);
}

void gpc_set_vertex(gpc_polygon* p, int c, int v, double x, double y) {
  // The order of the tests matters: contour[c] is read only once c is known to be in range.
  if (!p || c < 0 || c >= p->num_contours || v < 0 || v >= p->contour[c].num_vertices) return;
  p->contour[c].vertex[v].x = x;
  p->contour[c].vertex[v].y = y;
}

void gpc_get_vertex(gpc_polygon* p, int c, int v, double* x, double* y) {
  // Zeroed first, so a bad index yields 0, 0. Either output pointer may be null.
  if (x) *x = 0.0;
  if (y) *y = 0.0;
  if (!p || c < 0 || c >= p->num_contours || v < 0 || v >= p->contour[c].num_vertices) return;
  if (x) *x = p->contour[c].vertex[v].x;
  if (y) *y = p->contour[c].vertex[v].y;
}

// Returns 1 on success, including a contour count of 0, and 0 otherwise with p left empty.
// Previous contents of p are not freed.
int gpc_read_polygon(FILE* in, int read_hole_flags, gpc_polygon* p) {
  if (!p) return 0;
  SetEmpty(p);
  if (!in) return 0;
  int nc = 0;
  if (fscanf(in, "%d", &nc) != 1 || nc < 0) return 0;
  // Contours are appended one by one, so a count larger than the text
  // behind it fails at the first missing contour, not in a huge block.
  for (int c = 0; c < nc; ++c) {
    int nv = 0, hole = 0;
    bool ok = fscanf(in, "%d", &nv) == 1 && nv >= 0;
    if (ok && read_hole_flags) ok = fscanf(in, "%d", &hole) == 1;
    std::vector<gpc_vertex> v;
    for (int i = 0; ok && i < nv; ++i) {
      gpc_vertex q;
      // "%lf" also accepts "inf" and "nan", hence the separate finiteness test.
      ok = fscanf(in, "%lf %lf", &q.x, &q.y) == 2 && std::isfinite(q.x) && std::isfinite(q.y);
      if (ok) v.push_back(q);
    }
    if (!ok) {
      gpc_free_polygon(p);
      return 0;
    }
    gpc_vertex_list list{nv, v.empty() ? nullptr : v.data()};
    const int before = p->num_contours;
    gpc_add_contour(p, &list, hole);
    // gpc_add_contour returns nothing, so an unchanged count is the only sign of failure.
    if (p->num_contours != before + 1) {  // allocation failed, already reported
      gpc_free_polygon(p);
      return 0;
    }
  }
  return 1;
}

// Writes the layout gpc_read_polygon expects. Both calls need the same hole flag setting;
// otherwise a written hole value would be read as the first x coordinate.
void gpc_write_polygon(FILE* out, int write_hole_flags, gpc_polygon* p) {
  if (!out || !p) return;
  fprintf(out, "%d\n", p->num_contours);
  for (int c = 0; c < p->num_contours; ++c) {
    fprintf(out, "%d\n", p->contour[c].num_vertices);
    if (write_hole_flags) fprintf(out, "%d\n", p->hole[c]);
    for (int v = 0; v < p->contour[c].num_vertices; ++v)
      fprintf(out, "% .*lf % .*lf\n", 15, p->contour[c].vertex[v].x, 15, p->contour[c].vertex[v].y);
  }
}

}  // extern "C"
