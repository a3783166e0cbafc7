// The clipper against GEOS as an oracle: every result region must match the
// region GEOS computes from the same inputs read under the even-odd rule.
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "shapekit/gpc.h"

namespace {

using Ring = std::vector<gpc_vertex>;
using Poly = std::vector<Ring>;

// Owns a gpc_polygon built from rings.
struct GpcPoly {
  gpc_polygon p{0, nullptr, nullptr};
  explicit GpcPoly(const Poly& rings = {}) {
    for (const Ring& r : rings) {
      // The list only borrows the ring's storage, and the destructor frees p while the vector
      // frees its own vertices, so this relies on gpc_add_contour copying them. The hole mark is 0
      // even for a nested ring: nesting alone makes it a hole under the even-odd rule.
      gpc_vertex_list l{static_cast<int>(r.size()), const_cast<gpc_vertex*>(r.data())};
      gpc_add_contour(&p, &l, 0);
    }
  }
  ~GpcPoly() { gpc_free_polygon(&p); }
  // A copy would hold the same contour pointers, and both destructors would free them.
  GpcPoly(const GpcPoly&) = delete;
  GpcPoly& operator=(const GpcPoly&) = delete;
};

// Shoelace sum, positive for counterclockwise contours and negative for clockwise ones: Rect(0, 0,
// 2, 2) adds up 0 + 4 + 4 + 0 and halves it to 4. The modulo closes the ring.
double SignedArea(const gpc_vertex_list& c) {
  double a = 0;
  for (int i = 0; i < c.num_vertices; ++i) {
    const gpc_vertex& p = c.vertex[i];
    const gpc_vertex& q = c.vertex[(i + 1) % c.num_vertices];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Clockwise holes subtract themselves, so a 4 by 4 square with a 2 by 2 hole gives 16 - 4 = 12.
// This equals the covered area only if holes are wound against the outer contours.
double NetArea(const gpc_polygon& p) {
  double a = 0;
  for (int c = 0; c < p.num_contours; ++c) a += SignedArea(p.contour[c]);
  return a;
}

// Three neighbouring vertices form one triangle, so n vertices give n - 2. Winding flips from
// triangle to triangle, hence the absolute value; overlapping triangles would count twice and push
// the sum too high.
double StripArea(const gpc_tristrip& t) {
  double a = 0;
  for (int s = 0; s < t.num_strips; ++s) {
    const gpc_vertex* v = t.strip[s].vertex;
    for (int j = 0; j + 2 < t.strip[s].num_vertices; ++j)
      a += 0.5 * std::fabs(v[j].x * (v[j + 1].y - v[j + 2].y) + v[j + 1].x * (v[j + 2].y - v[j].y) +
                           v[j + 2].x * (v[j].y - v[j + 1].y));
  }
  return a;
}

// Even-odd crossing test over all contours of a polygon.
bool EvenOddInside(const gpc_polygon& p, double x, double y) {
  bool in = false;
  for (int c = 0; c < p.num_contours; ++c) {
    const gpc_vertex_list& l = p.contour[c];
    for (int i = 0, j = l.num_vertices - 1; i < l.num_vertices; j = i++) {
      const gpc_vertex &a = l.vertex[i], &b = l.vertex[j];
      // The strict test on both ends counts a chain passing through a vertex at height y once and
      // skips horizontal edges, so the divisor is never zero. For the unit square and (0.5, 0.5)
      // only the edge at x = 1 lies to the right: one flip, inside.
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
  }
  return in;
}

// An op other than the three named ones means union, the same fallback as in Geos::Op.
bool Combine(int op, bool s, bool c) {
  switch (op) {
    case GPC_DIFF: return s && !c;
    case GPC_INT: return s && c;
    case GPC_XOR: return s != c;
    default: return s || c;
  }
}

// Low-discrepancy sample coordinate k over [-6, 14), covering every case.
double Sample(int k, double alpha) {
  const double f = k * alpha;
  // Stretches the fractional part, which lies in [0, 1): k = 1 with alpha 0.7549 gives 20 * 0.7549
  // - 6, about 9.1.
  return -6.0 + 20.0 * (f - std::floor(f));
}

// Holds the GEOS context for one test. Geometries returned by Region and Op belong to the caller,
// who destroys them through h() while this object still exists.
class Geos {
 public:
  Geos() : h_(GEOS_init_r()) {}
  ~Geos() { GEOS_finish_r(h_); }
  GEOSContextHandle_t h() const { return h_; }

  // The region a polygon covers under the even-odd rule. The parity of a
  // point's crossings with a closed contour equals the parity of the fan
  // triangles (first vertex, v[i], v[i+1]) holding it, so the region is the
  // exclusive-or of all those triangles over all contours.
  GEOSGeometry* Region(const gpc_polygon& p) const {
    // The empty polygon is neutral for symmetric difference, so a polygon without usable triangles
    // yields an empty region, not null.
    GEOSGeometry* region = GEOSGeom_createEmptyPolygon_r(h_);
    for (int c = 0; c < p.num_contours; ++c) {
      const gpc_vertex_list& l = p.contour[c];
      for (int i = 1; i + 1 < l.num_vertices; ++i) {
        const gpc_vertex &o = l.vertex[0], &a = l.vertex[i], &b = l.vertex[i + 1];
        // Collinear points enclose no area and cannot change a parity, so skipping them leaves the
        // region the same.
        if ((a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x) == 0) continue;
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h_, 4, 2);
        GEOSCoordSeq_setXY_r(h_, s, 0, o.x, o.y);
        GEOSCoordSeq_setXY_r(h_, s, 1, a.x, a.y);
        GEOSCoordSeq_setXY_r(h_, s, 2, b.x, b.y);
        GEOSCoordSeq_setXY_r(h_, s, 3, o.x, o.y);
        // The ring takes over the coordinate sequence and the polygon takes over the ring, so
        // destroying tri releases all three.
        GEOSGeometry* tri = GEOSGeom_createPolygon_r(h_, GEOSGeom_createLinearRing_r(h_, s), nullptr, 0);
        // The result is a new geometry and both inputs stay owned here, so they are destroyed
        // before region moves on. That leaves nothing to release if the null return is taken.
        GEOSGeometry* next = GEOSSymDifference_r(h_, region, tri);
        GEOSGeom_destroy_r(h_, tri);
        GEOSGeom_destroy_r(h_, region);
        region = next;
        if (!region) return nullptr;  // GEOS gave up on this input
      }
    }
    return region;
  }

  GEOSGeometry* Op(int op, const GEOSGeometry* a, const GEOSGeometry* b) const {
    switch (op) {
      case GPC_DIFF: return GEOSDifference_r(h_, a, b);
      case GPC_INT: return GEOSIntersection_r(h_, a, b);
      case GPC_XOR: return GEOSSymDifference_r(h_, a, b);
      default: return GEOSUnion_r(h_, a, b);
    }
  }

  std::string Wkt(const GEOSGeometry* g) const {
    GEOSWKTWriter* w = GEOSWKTWriter_create_r(h_);
    GEOSWKTWriter_setRoundingPrecision_r(h_, w, 6);
    char* text = GEOSWKTWriter_write_r(h_, w, g);
    std::string s = text ? text : "";
    GEOSFree_r(h_, text);
    GEOSWKTWriter_destroy_r(h_, w);
    return s;
  }

  double Area(const GEOSGeometry* g) const {
    double a = 0;
    GEOSArea_r(h_, g, &a);
    return a;
  }

 private:
  GEOSContextHandle_t h_;
};

// Indexed by the same number that is handed to the clipper, so the order must follow the values of
// the GPC_ operation constants.
const char* kOpNames[] = {"diff", "int", "xor", "union"};

// Clips with every operation and compares with GEOS. Returns how many
// operations GEOS itself could not compute (those are not compared).
int CheckAgainstGeos(const Geos& g, const Poly& subject, const Poly& clip, const std::string& name) {
  int skipped = 0;
  for (int op = 0; op < 4; ++op) {
    SCOPED_TRACE(name + "/" + kOpNames[op]);
    // Inputs are rebuilt for each operation so that one clip cannot influence the next; r starts
    // empty and frees its result at the end of the pass.
    GpcPoly s(subject), c(clip), r;
    gpc_polygon_clip(op, &s.p, &c.p, &r.p);

    // Structure: no tiny contours; hole marks follow orientation.
    for (int k = 0; k < r.p.num_contours; ++k) {
      EXPECT_GE(r.p.contour[k].num_vertices, 3);
      EXPECT_EQ(r.p.hole[k] == 1, SignedArea(r.p.contour[k]) < 0) << "contour " << k;
    }

    GEOSGeometry* gs = g.Region(s.p);
    GEOSGeometry* gc = g.Region(c.p);
    GEOSGeometry* expect = gs && gc ? g.Op(op, gs, gc) : nullptr;
    if (!expect) {
      ++skipped;
      // One region may exist when the other failed, and both do when only the operation failed, so
      // each is released on its own. Point samples and the tristrip check are skipped too.
      for (GEOSGeometry* x : {gs, gc})
        if (x) GEOSGeom_destroy_r(g.h(), x);
      continue;
    }
    // The tolerance grows with the inputs, with a floor of 1 for small or empty ones. In
    // hole_vs_square the areas are 12 and 18, so it is 3e-8.
    const double scale = std::max(1.0, g.Area(gs) + g.Area(gc));
    const double want = g.Area(expect);
    EXPECT_NEAR(NetArea(r.p), want, 1e-9 * scale);

    // Beyond the area: the result covers exactly the right points. Sample
    // positions avoid every vertex and grid line of the inputs.
    for (int k = 0; k < 400; ++k) {
      const double x = Sample(k, 0.7548776662466927), y = Sample(k, 0.5698402909980532);
      // Expected membership comes from the inputs alone, without GEOS, so a result with the right
      // area in the wrong place still fails.
      const bool in = Combine(op, EvenOddInside(s.p, x, y), EvenOddInside(c.p, x, y));
      if (EvenOddInside(r.p, x, y) != in) {
        ADD_FAILURE() << "result wrong at " << x << "," << y;
        break;
      }
    }

    gpc_tristrip t{0, nullptr};
    gpc_tristrip_clip(op, &s.p, &c.p, &t);
    EXPECT_NEAR(StripArea(t), want, 1e-9 * scale);
    gpc_free_tristrip(&t);

    for (GEOSGeometry* x : {gs, gc, expect}) GEOSGeom_destroy_r(g.h(), x);
  }
  return skipped;
}

// A closed outline whose radius varies with the angle: long monotone chains
// when smooth, a scanline crossing many edges when spiky.
Ring Outline(int n, double cx, double cy, unsigned seed, bool spiky) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> radius(0.6, 1.0), phase(0, 2 * M_PI);
  const double p1 = phase(rng), p2 = phase(rng);
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    // Spiky radii lie between 0.6 and 1, smooth ones between 0.85 and 1.15. A positive radius with
    // a steadily rising angle gives a counterclockwise outline that does not cross itself.
    const double rr = spiky ? radius(rng) : 1 + 0.1 * std::sin(3 * a + p1) + 0.05 * std::sin(7 * a + p2);
    r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
  }
  return r;
}

Ring Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Vertices alternate between r0 and r1, starting with r0 at the angle phase: n = 7 gives 14
// vertices, pi / 7 apart.
Ring Star(double cx, double cy, double r0, double r1, int n, double phase = 0) {
  Ring r;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = phase + M_PI * i / n;
    const double rr = i % 2 ? r1 : r0;
    r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
  }
  return r;
}

}  // namespace

TEST(GpcClipVersusGeos, HandMadeCases) {
  Geos g;
  struct Case {
    const char* name;
    Poly subject, clip;
  };
  // Several cases separate the even-odd region from plain signed area. The bow tie's signed area
  // is 0, yet it covers two triangles of area 1 that meet at (1, 1); the self-overlapping squares
  // cover 4 + 4 - 2 = 6, their common unit square being outside.
  const Case cases[] = {
      {"overlap", {Rect(0, 0, 2, 2)}, {Rect(1, 1, 3, 3)}},
      {"hole_vs_square", {Rect(0, 0, 4, 4), Rect(1, 1, 3, 3)}, {Rect(2, -1, 5, 5)}},
      {"clip_inside", {Rect(0, 0, 10, 10)}, {Rect(2, 2, 4, 4)}},
      {"identical", {Rect(0, 0, 1, 1)}, {Rect(0, 0, 1, 1)}},
      {"shared_edge", {Rect(0, 0, 1, 1)}, {Rect(1, 0, 2, 1)}},
      {"partial_shared_edge", {Rect(0, 0, 1, 2)}, {Rect(1, 1, 2, 3)}},
      {"shared_corner", {Rect(0, 0, 1, 1)}, {Rect(1, 1, 2, 2)}},
      {"slanted_shared_edge", {{{0, 0}, {3, 1}, {1, 4}}}, {{{3, 1}, {1, 4}, {5, 5}}}},
      {"bow_tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, {Rect(0.5, -1, 1.5, 3)}},
      {"self_overlapping_contours", {Rect(0, 0, 2, 2), Rect(1, 1, 3, 3)}, {Rect(0.5, 0.5, 2.5, 2.5)}},
      {"collinear_run", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}}}, {Rect(1, -1, 2, 4)}},
      {"degenerate_clip", {Rect(0, 0, 2, 2)}, {{{0, 0}, {1, 1}, {2, 2}}}},
      {"empty_clip", {Rect(0, 0, 2, 2)}, {}},
      {"empty_subject", {}, {Rect(0, 0, 2, 2)}},
      {"disjoint", {Rect(0, 0, 1, 1)}, {Rect(5, 5, 6, 6)}},
      {"stars", {Star(0, 0, 5, 2, 7)}, {Star(1, 0.5, 4, 1.5, 5, 0.3)}},
      {"touching_hole", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{2, 0}, {3, 2}, {1, 2}}}, {Rect(1, 1, 5, 3)}},
      {"vertex_on_edge", {{{0, 0}, {4, 0}, {2, 3}}}, {{{2, 0}, {5, -1}, {5, 2}}}},
      {"smooth_outlines", {Outline(120, 0, 0, 1, false)}, {Outline(120, 0.5, 0.3, 2, false)}},
      {"spiky_outlines", {Outline(60, 0, 0, 3, true)}, {Outline(60, 0.3, 0.2, 4, true)}},
  };
  // No skips are tolerated here, so each case is compared for all four operations.
  for (const auto& c : cases) EXPECT_EQ(CheckAgainstGeos(g, c.subject, c.clip, c.name), 0) << c.name;
}

TEST(GpcClipVersusGeos, RandomPolygonsFromFixedSeed) {
  Geos g;
  // All cases share this generator, so changing how many numbers one case draws changes every
  // later case.
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> count(3, 9);
  std::uniform_int_distribution<int> grid(0, 12);
  std::uniform_real_distribution<double> real(-5.0, 5.0);
  auto randomRing = [&](bool onGrid) {
    Ring r;
    const int n = count(rng);
    // Vertices come in random order, so a ring may cross itself. Braces evaluate left to right,
    // which fixes x as the first number drawn.
    for (int i = 0; i < n; ++i)
      r.push_back(onGrid ? gpc_vertex{double(grid(rng)), double(grid(rng))} : gpc_vertex{real(rng), real(rng)});
    return r;
  };
  // Counts operations, not cases: 300 cases make 1200 operations, and the final bound is 300 * 4 /
  // 50 = 24, so fewer than 2 percent may go uncompared.
  int skipped = 0;
  const int kCases = 300;
  for (int k = 0; k < kCases; ++k) {
    // Small integer grids force shared vertices, collinear and overlapping
    // edges; real coordinates give general crossings.
    const bool onGrid = k % 2 == 0;
    Poly s = {randomRing(onGrid)}, c = {randomRing(onGrid)};
    // A second subject contour may overlap or nest in the first, which exercises the even-odd rule
    // between contours.
    if (k % 5 == 0) s.push_back(randomRing(onGrid));
    skipped += CheckAgainstGeos(g, s, c, "random " + std::to_string(k));
    if (HasFailure()) {  // one reported case is enough to debug: print it
      GpcPoly gs(s), gc(c);
      gpc_write_polygon(stdout, 0, &gs.p);
      gpc_write_polygon(stdout, 0, &gc.p);
      break;
    }
  }
  // GEOS fails on a few of the self-intersecting inputs; nearly all compare.
  EXPECT_LT(skipped, kCases * 4 / 50);
}

TEST(GpcClip, EdgeTouchingSquaresAndUnionMerges) {
  GpcPoly a({Rect(0, 0, 1, 1)}), b({Rect(1, 0, 2, 1)}), r;
  gpc_polygon_clip(GPC_INT, &a.p, &b.p, &r.p);
  // The squares share only the edge x = 1, which has no area, so the result must be fully empty,
  // null pointers included.
  EXPECT_EQ(r.p.num_contours, 0);
  EXPECT_EQ(r.p.contour, nullptr);
  EXPECT_EQ(r.p.hole, nullptr);
  gpc_polygon_clip(GPC_UNION, &a.p, &b.p, &r.p);
  ASSERT_EQ(r.p.num_contours, 1);
  EXPECT_DOUBLE_EQ(SignedArea(r.p.contour[0]), 2.0);
}

TEST(GpcClip, EmptyInputsAndResultAliasingTheSubject) {
  GpcPoly a({Rect(0, 0, 2, 2)}), none, r;
  gpc_polygon_clip(GPC_INT, &a.p, &none.p, &r.p);
  EXPECT_EQ(r.p.num_contours, 0);
  gpc_polygon_clip(GPC_DIFF, &none.p, &a.p, &r.p);
  EXPECT_EQ(r.p.num_contours, 0);
  gpc_polygon_clip(GPC_UNION, &a.p, &none.p, &r.p);
  ASSERT_EQ(r.p.num_contours, 1);
  EXPECT_DOUBLE_EQ(NetArea(r.p), 4.0);
  // The destructor of r frees it once more, which works because gpc_free_polygon resets the
  // polygon.
  gpc_free_polygon(&r.p);

  GpcPoly b({Rect(1, 1, 3, 3)});
  // The overlap is the unit square from (1, 1) to (2, 2). The destructor of a then frees the
  // result, not the old contours.
  gpc_polygon_clip(GPC_INT, &a.p, &b.p, &a.p);  // the subject takes the outcome
  ASSERT_EQ(a.p.num_contours, 1);
  EXPECT_DOUBLE_EQ(NetArea(a.p), 1.0);
}

TEST(GpcClip, RepeatedAndNonFinitePointsAreDropped) {
  // A contour with repeated points or points that are not finite clips as
  // the same contour without them, wherever they sit (the first point, the
  // middle, a last point repeating the first, in either input).
  // A saw-toothed lower side, so that several chains start before the
  // point that is dropped.
  const Ring clean = {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}, {5, 2}, {6, 0}, {6, 5}, {0, 5}};
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Inserts v before index at, so clean.size() appends it. with(7, clean[6]) places a second (6,
  // 0) directly after the first.
  auto with = [&](size_t at, gpc_vertex v) {
    Ring r = clean;
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(at), v);
    return r;
  };
  const struct {
    const char* name;
    Ring ring;
  } cases[] = {
      {"repeat_first", with(0, clean[0])},
      {"repeat_late", with(7, clean[6])},
      {"last_repeats_first", with(clean.size(), clean[0])},
      {"nan_point", with(7, {nan, 2})},
      {"infinite_first", with(0, {inf, 0})},
      {"infinite_last", with(clean.size(), {1, -inf})},
  };
  const Ring other = Rect(1, 1, 7, 4);
  // Flattens each contour to its hole mark followed by x, y pairs. Comparing these demands
  // identical doubles, vertex order and starting vertex, not merely the same region.
  auto vertices = [](const gpc_polygon& p) {
    std::vector<std::vector<double>> out;
    for (int c = 0; c < p.num_contours; ++c) {
      std::vector<double> v{static_cast<double>(p.hole[c])};
      for (int i = 0; i < p.contour[c].num_vertices; ++i) {
        v.push_back(p.contour[c].vertex[i].x);
        v.push_back(p.contour[c].vertex[i].y);
      }
      out.push_back(v);
    }
    return out;
  };
  for (const auto& c : cases) {
    for (int op : {GPC_DIFF, GPC_INT, GPC_XOR, GPC_UNION}) {
      for (bool asClip : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " op " << op << (asClip ? " as clip" : " as subject"));
        GpcPoly dirty({c.ring}), tidy({clean}), o({other}), want, got;
        gpc_polygon_clip(op, asClip ? &o.p : &tidy.p, asClip ? &tidy.p : &o.p, &want.p);
        gpc_polygon_clip(op, asClip ? &o.p : &dirty.p, asClip ? &dirty.p : &o.p, &got.p);
        // Without this, two empty results would compare equal and the check would prove nothing.
        ASSERT_GT(want.p.num_contours, 0);
        EXPECT_EQ(vertices(got.p), vertices(want.p));
      }
    }
  }
}

TEST(GpcClip, CollinearHorizontalVerticesDisappear) {
  // The clip encloses the whole subject, so only (1, 0) and (2, 0), which lie inside the bottom
  // edge, may vanish: six vertices become four.
  GpcPoly a({{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}}}), b({Rect(-1, -1, 5, 5)}), r;
  gpc_polygon_clip(GPC_INT, &a.p, &b.p, &r.p);
  ASSERT_EQ(r.p.num_contours, 1);
  EXPECT_EQ(r.p.contour[0].num_vertices, 4);
}

TEST(GpcPolygonText, WriteReadRoundTripAndFormat) {
  GpcPoly a({{{1, 2}, {3, 4}, {-5, 6.25}}});
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  gpc_write_polygon(f, 1, &a.p);
  // open_memstream guarantees buf and len only after a flush or close, so the stream is closed
  // before they are read.
  fclose(f);
  EXPECT_EQ(std::string(buf),
            "1\n3\n0\n 1.000000000000000  2.000000000000000\n 3.000000000000000  4.000000000000000\n"
            "-5.000000000000000  6.250000000000000\n");
  f = fmemopen(buf, len, "r");
  GpcPoly b;
  EXPECT_EQ(gpc_read_polygon(f, 1, &b.p), 1);
  fclose(f);
  // The stream reads straight from buf, so it must be closed before this.
  free(buf);
  ASSERT_EQ(b.p.num_contours, 1);
  ASSERT_EQ(b.p.contour[0].num_vertices, 3);
  EXPECT_EQ(b.p.contour[0].vertex[2].x, -5);
  EXPECT_EQ(b.p.contour[0].vertex[2].y, 6.25);
  EXPECT_EQ(b.p.hole[0], 0);
}

TEST(GpcPolygonText, MalformedTextIsRejectedAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* text;
    int holes;
    int ok;
    int contours;
  };
  // The holes column is the flag passed to the reader and tells it whether a hole mark follows
  // each vertex count. 2000000000 still fits a 32-bit int, so that case has to fail for lack of
  // text, not on overflow.
  const Case cases[] = {
      {"good_no_holes", "2\n1\n0 0\n2\n1 1\n2 2\n", 0, 1, 2},
      {"good_hole_mark", "1\n1\n1\n0 0\n", 1, 1, 1},
      {"empty_text", "", 0, 0, 0},
      {"negative_contours", "-1\n", 0, 0, 0},
      {"negative_vertices", "1\n-3\n", 0, 0, 0},
      {"truncated_vertices", "1\n3\n0 0\n1 1\n", 0, 0, 0},
      {"huge_count_short_text", "2000000000\n1\n0 0\n", 0, 0, 0},
      {"junk_number", "1\n1\nx 0\n", 0, 0, 0},
      {"not_finite", "1\n1\nnan 0\n", 0, 0, 0},
      {"missing_hole_mark", "1\n1\n", 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // Counting the terminating zero keeps the size above 0 for empty_text; fmemopen may refuse a
    // zero size.
    FILE* f = fmemopen(text.data(), text.size() + 1, "r");
    ASSERT_NE(f, nullptr);
    GpcPoly p;
    EXPECT_EQ(gpc_read_polygon(f, c.holes, &p.p), c.ok);
    fclose(f);
    EXPECT_EQ(p.p.num_contours, c.contours);
    if (!c.ok) {
      EXPECT_EQ(p.p.contour, nullptr);
      EXPECT_EQ(p.p.hole, nullptr);
    }
  }
}

TEST(GpcPolygon, CreateSetGetAndAddContour) {
  gpc_polygon p;
  gpc_create_polygon(&p, 3);
  ASSERT_EQ(p.num_contours, 1);
  EXPECT_EQ(p.hole[0], 0);
  gpc_set_vertex(&p, 0, 1, 5, 6);
  gpc_set_vertex(&p, 0, 3, 7, 7);  // out of range: nothing
  gpc_set_vertex(&p, 1, 0, 7, 7);
  // Starting at -1 shows that the getter really writes, including the zeros it stores for an index
  // out of range.
  double x = -1, y = -1;
  gpc_get_vertex(&p, 0, 1, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  gpc_get_vertex(&p, 0, 3, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  gpc_get_vertex(&p, -1, 0, &x, &y);
  EXPECT_EQ(x, 0);
  gpc_vertex v[] = {{1, 1}};
  // v lives on the stack, so the polygon must take its own copy for gpc_free_polygon to work.
  gpc_vertex_list l{1, v};
  gpc_add_contour(&p, &l, 1);
  ASSERT_EQ(p.num_contours, 2);
  EXPECT_EQ(p.hole[1], 1);
  EXPECT_EQ(p.contour[0].vertex[1].x, 5);  // old contours moved over
  gpc_free_polygon(&p);
  EXPECT_EQ(p.num_contours, 0);
  EXPECT_EQ(p.contour, nullptr);
  gpc_free_polygon(&p);  // twice is harmless

  // Zero vertices still make one contour, with a null vertex array.
  gpc_create_polygon(&p, 0);
  ASSERT_EQ(p.num_contours, 1);
  EXPECT_EQ(p.contour[0].num_vertices, 0);
  EXPECT_EQ(p.contour[0].vertex, nullptr);
  gpc_free_polygon(&p);
}

TEST(GpcTristrip, PolygonWithHoleCoversOuterLessHole) {
  // The outer square has area 16 and the hole 1 * 2 = 2, so strips that leave the hole open add up
  // to 14.
  GpcPoly a({Rect(0, 0, 4, 4), Rect(1, 1, 2, 3)});
  gpc_tristrip t{0, nullptr};
  gpc_polygon_to_tristrip(&a.p, &t);
  EXPECT_GT(t.num_strips, 0);
  EXPECT_NEAR(StripArea(t), 14.0, 1e-12);
  gpc_free_tristrip(&t);
  EXPECT_EQ(t.strip, nullptr);
}
