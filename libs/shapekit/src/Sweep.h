// Scanbeam sweep behind the polygon clipper.
//
// The plane is cut at every vertex height into scanbeams. Within a beam the
// active edges (those crossing it) keep their left-to-right order except
// where two of them cross; crossings are found by comparing the order at the
// beam's bottom and top and are handled one by one, lowest first, as swaps
// of neighbouring edges. Horizontal input edges play no part: they separate
// nothing between two scanlines, and the result's horizontal boundary pieces
// come out of comparing coverage just below and just above each scanline.
//
// Coverage follows the even-odd rule per input polygon: each active edge
// toggles the parity of its polygon. Coincident edges (same position and
// direction) are bundled into one active entry whose toggles are combined,
// so shared edges neither leave slivers nor split a region.
//
// Output is built at "points": a vertex, a crossing, or the end of a
// horizontal boundary run. Around a point the boundary rays (edges below,
// edges above, the horizontal pieces to the left and right) separate
// sectors inside and outside the result. Walking round counter-clockwise,
// each inside run of sectors is entered by one ray and left by the next;
// the chain arriving on the one continues on the other, so the result's
// boundary keeps the inside on its left: external contours come out
// counter-clockwise and holes clockwise, and contours that only touch at a
// point stay separate.
#ifndef SHAPEKIT_SWEEP_H
#define SHAPEKIT_SWEEP_H

#include <cstdlib>
#include <memory>
#include <vector>

#include "shapekit/gpc.h"

namespace shapekit::detail {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// One closed result contour; v is a block of malloc() of n vertices, ready
// to be handed to the caller's polygon.
struct Ring {
  std::unique_ptr<gpc_vertex[], FreeDeleter> v;
  size_t n = 0;
  bool hole = false;
};

// Runs one boolean operation. With strips false, fills rings; with strips
// true, fills traps with trapezoids (four vertices each: bottom-left,
// bottom-right, top-left, top-right) covering the result.
// Throws std::bad_alloc when memory runs out; *step names the stage.
void RunSweep(int op, const gpc_polygon* subject, const gpc_polygon* clip, bool strips, std::vector<Ring>* rings,
              std::vector<gpc_vertex>* traps, const char** step);

}  // namespace shapekit::detail

#endif
