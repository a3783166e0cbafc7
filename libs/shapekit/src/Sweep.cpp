#include "Sweep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <queue>
#include <utility>

namespace shapekit::detail {

namespace {

constexpr int kSubject = 1;  // parity bit of the subject polygon
constexpr int kClip = 2;     // parity bit of the clip polygon

// Positions (and slopes) this close are one: coincident edges and points on
// a scanline must agree exactly for the sweep to group them.
double Tol(double v) { return 4.0 * DBL_EPSILON * std::max(1.0, std::fabs(v)); }

struct Edge {
  double bx, by;  // lower end
  double tx, ty;  // upper end (ty > by)
  double dx;      // change of x per unit y
  Edge* link;     // next member of the same bundle
  Edge* succ;     // the edge continuing its contour upwards from the top, if any
  int mask;       // kSubject or kClip
  bool hasPred;   // some edge continues into this one from below
};

// A vertex of an output chain. A chain runs along `next` with the result's
// inside on its left; open ends are held by active edges or by the pending
// horizontal piece of the scanline being processed.
struct Node {
  double x, y;
  Node* next;
  int chain;
};

// One entry of the active edge table: a bundle of coincident edges.
struct Active {
  Edge* head;
  int mask;         // combined parity toggles of the members
  int count;        // number of members
  double xb;        // x at the bottom of the current beam
  double xt;        // x at its top
  Node* out;        // open chain end while this entry is a result boundary
  int lpar;         // parity bits of the region just left of it
  int ended;        // members ending at the current scanline
  int from;         // below entry all members came from, or -1
  double ytop;      // lowest top of the members
  double yref;      // the scanline where head became the entry's edge
  double xref;      // x there (as placed at that scanline)
  double xlo, xhi;  // x range of head
};

struct Cand {
  double x, dx;
  Edge* e;
  int from;
};

struct Crossing {
  double y, x;
  int a, b;  // pool indices of the left and right entry before the swap
  bool operator<(const Crossing& o) const { return y != o.y ? y > o.y : x > o.x; }
};

enum RayType { kRightH, kAbove, kLeftH, kBelow };

// Whether the slope dx = ddx / dy of an edge (dy > 0) and its height dy
// are finite. Mostly decided without waiting for the division: a quotient
// of at most 2^1000 in size is finite (the product is exact, or overflows
// only where dy is so large that any finite ddx gives a finite quotient).
[[gnu::always_inline]] inline bool FiniteSlope(double ddx, double dy, double dx) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double adx = std::fabs(ddx);
  if ((dy < inf) & (adx < inf) & (adx <= dy * 0x1p1000)) [[likely]]
    return true;
  return std::isfinite(dx) && std::isfinite(dy);
}

// x of an active edge at the top y of a beam, which lies above its lower
// end; its upper end is met exactly.
double XAt(const Edge* e, double y) {
  if (y == e->ty) return e->tx;
  return e->bx + (y - e->by) * e->dx;
}

class Sweeper {
 public:
  // Prepares one operation. A sweeper may serve call after call: its tables
  // are emptied here and keep their room.
  void Start(int op, bool strips, std::vector<Ring>* rings, std::vector<gpc_vertex>* traps, const char** step) {
    insideBits_ = InsideBits(op);
    strips_ = strips;
    rings_ = rings;
    traps_ = traps;
    step_ = step;
    edges_.clear();
    minima_.clear();
    next_ = 0;
    cur_.clear();
    order_.clear();
    tops_.clear();
    pos_.clear();
    while (!heap_.empty()) heap_.pop();
    topMin_ = 0.0;
    quietSurveyed_ = false;
    stale_ = false;
    close_ = 0;
    nodeBlock_ = 0;
    nodeNext_ = nullptr;
    nodeFree_ = 0;
    nodeCount_ = 0;
    parent_.clear();
    closed_.clear();
  }

  // Memory held by the larger tables, which decides whether the sweeper is
  // worth keeping for the next call.
  size_t HeldBytes() const {
    return edges_.capacity() * sizeof(Edge) + nodeBlocks_.size() * kNodeBlock * sizeof(Node) +
           scratchRoom_ * sizeof(gpc_vertex) + ring_.capacity() * sizeof(gpc_vertex) +
           minima_.capacity() * sizeof(Edge*);  // NOLINT(bugprone-sizeof-expression): a vector of pointers
  }

  // Edges are kept in contour order; each knows the edge continuing its
  // contour upwards, so only the lower ends of chains need sorting.
  // Room for every edge of both inputs, reserved before the first is added.
  void Reserve(const gpc_polygon* a, const gpc_polygon* b) {
    *step_ = "edge table creation";
    size_t n = 0;
    for (const gpc_polygon* p : {a, b})
      for (int c = 0; c < p->num_contours; ++c)
        if (p->contour[c].num_vertices > 0) n += static_cast<size_t>(p->contour[c].num_vertices);
    edges_.reserve(n);
  }

  void AddContours(const gpc_polygon* p, int mask, const std::vector<char>& skip) {
    *step_ = "edge table creation";
    for (int c = 0; c < p->num_contours; ++c) {
      if (!skip.empty() && skip[c]) continue;
      const gpc_vertex_list& vl = p->contour[c];
      if (vl.num_vertices < 2 || !vl.vertex) continue;
      // A contour without repeated points and without values that are not
      // finite is read in place; meeting either undoes what was added, and
      // the contour is read again from a copy without them (a repeated
      // point adds no edge).
      const size_t m = static_cast<size_t>(vl.num_vertices);
      const size_t edgesBefore = edges_.size(), minimaBefore = minima_.size();
      if (AddContour(vl.vertex, m, mask, true)) continue;
      edges_.resize(edgesBefore);
      minima_.resize(minimaBefore);
      ring_.clear();
      ring_.reserve(m);
      for (size_t i = 0; i < m; ++i) {
        const gpc_vertex& v = vl.vertex[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) continue;
        if (!ring_.empty() && ring_.back().x == v.x && ring_.back().y == v.y) continue;
        ring_.push_back(v);
      }
      while (ring_.size() > 1 && ring_.back().x == ring_.front().x && ring_.back().y == ring_.front().y)
        ring_.pop_back();
      if (ring_.size() >= 2) AddContour(ring_.data(), ring_.size(), mask, false);
    }
  }

  // Adds the edges of one contour of m >= 2 points. With check, answers
  // false (leaving what it added) as soon as a point is not finite or
  // repeats its predecessor, or the last point repeats the first.
  bool AddContour(const gpc_vertex* pts, size_t m, int mask, bool check) {
    // Consecutive edges running the same way chain up the contour: the
    // upper one continues the lower. The edge table never grows past its
    // reserve, so the links stay valid.
    auto link = [](Edge* first, Edge* second, bool up) {
      Edge* lower = up ? first : second;
      Edge* upper = up ? second : first;
      lower->succ = upper;
      upper->hasPred = true;
    };
    // Chains start at the edges nothing continues into. An edge is known
    // to be one once the edge after it has been made (or at the end, for
    // the first and last edge, which the closing link may join); minima
    // are noted in edge order.
    const size_t minimaBefore = minima_.size();
    auto note = [&](Edge* e) {
      if (!e->hasPred) minima_.push_back(e);
    };
    Edge* start = nullptr;    // edge leaving vertex 0
    Edge* prev = nullptr;     // edge arriving at vertex i
    Edge* pending = nullptr;  // last edge made, not yet noted
    bool startUp = false, prevUp = false;
    for (size_t i = 0; i < m; ++i) {
      const gpc_vertex& a = pts[i];
      const gpc_vertex& b = pts[i + 1 == m ? 0 : i + 1];
      if (check) {
        if (!std::isfinite(a.x) || !std::isfinite(a.y)) return false;
        if (i > 0 && a.x == pts[i - 1].x && a.y == pts[i - 1].y) return false;
      }
      Edge* made = nullptr;
      const bool up = a.y < b.y;
      if (a.y != b.y) {  // horizontal: separates nothing
        const gpc_vertex& lo = up ? a : b;
        const gpc_vertex& hi = up ? b : a;
        const double dx = (hi.x - lo.x) / (hi.y - lo.y);
        // A slope that overflows belongs to an edge of no measurable
        // height (or to coordinates near the double range): it is taken
        // as horizontal, which keeps every position computed later finite.
        if (FiniteSlope(hi.x - lo.x, hi.y - lo.y, dx)) {
          edges_.push_back(Edge{lo.x, lo.y, hi.x, hi.y, dx, nullptr, nullptr, mask, false});
          made = &edges_.back();
          if (prev && prevUp == up) link(prev, made, up);
          if (pending && pending != start) note(pending);
          pending = made;
        }
      }
      if (i == 0) {
        start = made;
        startUp = up;
      }
      prev = made;
      prevUp = up;
    }
    if (check && pts[m - 1].x == pts[0].x && pts[m - 1].y == pts[0].y) return false;
    // The last edge meets the first (a two-vertex contour has only the
    // one pair, already seen).
    if (m > 2 && prev && start && prevUp == startUp) link(prev, start, startUp);
    if (pending && pending != start) note(pending);
    if (start && !start->hasPred) minima_.insert(minima_.begin() + static_cast<std::ptrdiff_t>(minimaBefore), start);
    return true;
  }

  bool Empty() const { return edges_.empty(); }

  void Run() {
    *step_ = "LMT insertion";
    std::sort(minima_.begin(), minima_.end(), [](const Edge* a, const Edge* b) {
      if (a->by != b->by) return a->by < b->by;
      if (a->bx != b->bx) return a->bx < b->bx;
      return a->dx < b->dx;
    });
    *step_ = "polygon node creation";
    // Scanlines in increasing order: the next one is the lowest of the next
    // chain start and the tops of the active edges.
    const double inf = std::numeric_limits<double>::infinity();
    double y = minima_.front()->by;
    nextBy_ = y;
    for (;;) {
      if (!QuietLevel(y)) Level(y);
      const double next = std::min(nextBy_, topMin_);
      if (next == inf) break;
      Beam(y, next);
      y = next;
    }
    if (!strips_) CollectRings();
  }

 private:
  bool Inside(int p) const { return (insideBits_ >> (p & 3)) & 1; }

  // Bit p set when parity bits p lie inside the result.
  static unsigned InsideBits(int op) {
    unsigned bits = 0;
    for (int p = 0; p < 4; ++p) {
      const bool s = p & kSubject, c = p & kClip;
      bool in;
      switch (op) {
        case GPC_DIFF: in = s && !c; break;
        case GPC_INT: in = s && c; break;
        case GPC_XOR: in = s != c; break;
        default: in = s || c; break;
      }
      bits |= static_cast<unsigned>(in) << p;
    }
    return bits;
  }

  int NewChain() {
    parent_.push_back(static_cast<int>(parent_.size()));
    return parent_.back();
  }
  int Find(int c) {
    while (parent_[c] != c) c = parent_[c] = parent_[parent_[c]];
    return c;
  }
  // Nodes live in blocks that never move, handed out in sweep order. Blocks
  // stay below the allocator's direct-mapping size, so that they come from
  // (and go back to) the heap.
  Node* NewNode(double x, double y, int chain) {
    if (nodeFree_ == 0) NewNodeBlock();
    --nodeFree_;
    ++nodeCount_;
    Node* p = nodeNext_++;
    *p = Node{x, y, nullptr, chain};
    return p;
  }
  [[gnu::noinline]] void NewNodeBlock() {
    if (nodeBlock_ == nodeBlocks_.size()) nodeBlocks_.push_back(std::make_unique_for_overwrite<Node[]>(kNodeBlock));
    nodeNext_ = nodeBlocks_[nodeBlock_++].get();
    nodeFree_ = kNodeBlock;
  }
  static bool At(const Node* n, double x, double y) { return n->x == x && n->y == y; }

  // Continues head h (a chain arriving at the point) to (x, y).
  Node* Extend(Node* h, double x, double y) {
    if (At(h, x, y)) return h;
    Node* p = NewNode(x, y, Find(h->chain));
    h->next = p;
    return p;
  }
  // Prepends (x, y) to tail t (a chain leaving the point).
  Node* Prepend(Node* t, double x, double y) {
    if (At(t, x, y)) return t;
    Node* p = NewNode(x, y, Find(t->chain));
    p->next = t;
    return p;
  }

  // Handles one point of the sweep; see the file comment of Sweep.h.
  // below/above: the entries meeting at the point, left to right, just below
  // and just above the scanline. pb/pa: parity just left of the point below
  // and above. pending: the open end of the horizontal piece arriving from
  // the left (null when there is none). Returns the end handed on to the
  // right, and sets the out ends of the entries above.
  Node* Point(double x, double y, Active* const* below, int nb, Active* const* above, int na, int pb, int pa,
              Node* pending) {
    const int T = 2 + na + nb;
    rs_.assign(T, 0);
    rt_.assign(T, 0);
    ra_.assign(T, nullptr);
    re_.assign(T, nullptr);
    std::vector<char>& S = rs_;
    // Sectors counter-clockwise from the positive x direction: each ray is
    // followed by the sector on its counter-clockwise side.
    int acc = pa;
    for (int k = 0; k < na; ++k) acc ^= above[k]->mask;
    rt_[0] = kRightH;
    S[0] = static_cast<char>(Inside(acc));
    for (int r = 1; r <= na; ++r) {
      Active* a = above[na - r];
      acc ^= a->mask;
      rt_[r] = kAbove;
      ra_[r] = a;
      S[r] = static_cast<char>(Inside(acc));
    }
    rt_[na + 1] = kLeftH;
    re_[na + 1] = pending;
    acc = pb;
    S[na + 1] = static_cast<char>(Inside(acc));
    for (int k = 0; k < nb; ++k) {
      const int r = na + 2 + k;
      acc ^= below[k]->mask;
      rt_[r] = kBelow;
      ra_[r] = below[k];
      re_[r] = below[k]->out;
      S[r] = static_cast<char>(Inside(acc));
    }
    auto boundary = [&](int r) { return S[r] != S[(r + T - 1) % T]; };
    auto existing = [&](int r) { return rt_[r] == kLeftH || rt_[r] == kBelow; };
    for (int r = 0; r < T; ++r) {
      if (!boundary(r) || !S[r]) continue;  // not an outgoing ray
      int r2 = (r + 1) % T;
      while (!boundary(r2)) r2 = (r2 + 1) % T;
      Pair(r2, r, x, y, existing);
    }
    for (int r = 1; r <= na; ++r) ra_[r]->out = boundary(r) ? re_[r] : nullptr;
    return boundary(0) ? re_[0] : nullptr;
  }

  // Joins the chain arriving on ray `in` to the one leaving on ray `out`.
  template <typename F>
  void Pair(int in, int out, double x, double y, const F& existing) {
    const bool inHas = existing(in), outHas = existing(out);
    for (int r : {in, out})
      if (existing(r) && !re_[r]) re_[r] = NewNode(x, y, NewChain());  // never expected; keeps going
    // A straight continuation (the horizontal piece, or one edge passing
    // the point) hands its end on without a vertex.
    const bool straight = (rt_[in] == kLeftH && rt_[out] == kRightH) || (rt_[in] == kRightH && rt_[out] == kLeftH) ||
                          (inHas != outHas && ra_[in] && ra_[out] && ra_[in]->head == ra_[out]->head);
    if (straight) {
      if (inHas) re_[out] = re_[in];
      else re_[in] = re_[out];
      return;
    }
    if (inHas && outHas) {
      Node* h = re_[in];
      Node* t = re_[out];
      const int ch = Find(h->chain), ct = Find(t->chain);
      Node* p = Extend(h, x, y);
      if (p != t) p->next = t;
      if (ch == ct) closed_.push_back(p);
      else parent_[ch] = ct;
    } else if (inHas) {
      re_[out] = Extend(re_[in], x, y);
    } else if (outHas) {
      re_[in] = Prepend(re_[out], x, y);
    } else {
      Node* p = NewNode(x, y, NewChain());
      re_[in] = re_[out] = p;
    }
  }

  // The common scanline along a contour: one edge ends where the next edge
  // of its chain starts, well apart from every other active edge, which all
  // pass straight on. The entry is updated in place; at most one vertex is
  // added. Returns false (nothing changed) for any other scanline.
  // The survey of the entries a quiet scanline needs is made by the beam
  // below it (see Beam) when that beam swapped nothing; otherwise here.
  [[gnu::always_inline]] bool QuietLevel(double y) {
    const size_t n = order_.size();
    const bool surveyed = quietSurveyed_;
    quietSurveyed_ = false;
    if (n == 0 || nextBy_ == y) return false;
    int at = -1;
    double top = std::numeric_limits<double>::infinity();  // of the entries passing on
    Active* const cur = cur_.data();
    const int* const order = order_.data();
    if (surveyed) {
      if (!quietOk_) return false;
      at = quietAt_;
      top = quietTop_;
    } else {
      if (stale_) Refresh(y);
      double prev = 0.0;
      for (size_t k = 0; k < n; ++k) {
        Active& a = cur[order[k]];
        if (k > 0 && !(a.xt - prev > Tol(prev))) return false;  // would need snapping
        prev = a.xt;
        if (a.ytop <= y) {
          if (at >= 0 || a.count != 1) return false;
          at = static_cast<int>(k);
        } else {
          top = std::min(top, a.ytop);
        }
      }
    }
    if (at < 0) return false;
    Active& a = cur[order[at]];
    if (stale_) a.xt = XAt(a.head, y);  // its top: the others pass on
    Edge* e = a.head->succ;
    if (!e || a.xt != e->bx || a.mask != e->mask) return false;
    if (strips_ == false && a.out) {
      const bool insideLeft = Inside(a.lpar);
      if (insideLeft && !Inside(a.lpar ^ a.mask))
        a.out = Extend(a.out, e->bx, y);      // arriving from below, inside on its left
      else a.out = Prepend(a.out, e->bx, y);  // leaving downwards
    }
    e->link = nullptr;
    a.head = e;
    a.xb = a.xt = e->bx;
    a.ytop = e->ty;
    tops_[at] = e->ty;
    a.from = -1;
    a.yref = y;
    a.xref = e->bx;
    a.xlo = std::min(e->bx, e->tx);
    a.xhi = std::max(e->bx, e->tx);
    topMin_ = std::min(top, a.ytop);
    // Only the pairs with this entry have a new edge.
    if (!strips_) {
      if (at > 0) SetApart(at - 1);
      if (at + 1 < static_cast<int>(n)) SetApart(at);
    }
    return true;
  }

  // Whether two neighbouring single-edge entries (left, right) stay apart
  // for as long as both keep their edges: the x ranges of the edges are
  // separated by far more than the snapping tolerance plus rounding, so
  // positions computed anywhere on them neither cross nor come close.
  static bool Apart(const Active& l, const Active& r) {
    if (l.count != 1 || r.count != 1) return false;
    const double right = l.xhi, left = r.xlo;
    const double scale = std::max(1.0, std::max(std::fabs(right), std::fabs(left)));
    return left - right > 64.0 * DBL_EPSILON * scale;
  }

  // Notes whether the pair at order positions k, k + 1 is apart.
  void SetApart(int k) {
    const bool now = Apart(cur_[order_[k]], cur_[order_[k + 1]]);
    if (now != static_cast<bool>(apart_[k])) {
      close_ += now ? -1 : 1;
      apart_[k] = static_cast<char>(now);
    }
  }

  void SetAllApart() {
    const int n = static_cast<int>(order_.size());
    apart_.assign(n > 0 ? n - 1 : 0, 0);
    close_ = n > 0 ? n - 1 : 0;
    for (int k = 0; k + 1 < n; ++k) SetApart(k);
  }

  // Brings every entry's top position up to scanline y after beams that
  // were passed over (see Beam): what the beams would have computed.
  void Refresh(double y) {
    for (Active& a : cur_) {
      if (a.yref == y) {
        a.xt = a.xref;
        continue;
      }
      a.xt = XAt(a.head, y);
      for (Edge* e = a.head->link; e; e = e->link)
        if (e->ty == y) a.xt = e->tx;
    }
    stale_ = false;
  }

  // Moves from the beam below scanline y to the beam above it.
  [[gnu::noinline]] void Level(double y) {
    if (stale_) Refresh(y);
    TakeBeamBelow();
    GatherCandidates(y);
    OrderCandidates();
    BundleCandidates();
    WalkScanline(y);
    AdoptBeamAbove(y);
  }

  // The beam below in order, with its top positions snapped together
  // where they agree within tolerance.
  void TakeBeamBelow() {
    const int nb = static_cast<int>(order_.size());
    below_.resize(nb);
    bx_.resize(nb);
    for (int k = 0; k < nb; ++k) {
      below_[k] = &cur_[order_[k]];
      bx_[k] = below_[k]->xt;
      if (k > 0 && bx_[k] - bx_[k - 1] <= Tol(bx_[k - 1])) bx_[k] = bx_[k - 1];
    }
  }

  // Candidates above y: continuing members (or their successors), then
  // edges starting here, merged by position.
  void GatherCandidates(double y) {
    const int nb = static_cast<int>(below_.size());
    cands_.clear();
    for (int k = 0; k < nb; ++k) {
      Active* a = below_[k];
      a->ended = 0;
      if (a->ytop > y) {  // every member continues
        for (Edge* e = a->head; e; e = e->link) cands_.push_back(Cand{bx_[k], e->dx, e, k});
        continue;
      }
      for (Edge* e = a->head; e; e = e->link) {
        if (e->ty > y) {
          cands_.push_back(Cand{bx_[k], e->dx, e, k});
        } else {
          ++a->ended;
          if (e->succ) cands_.push_back(Cand{bx_[k], e->succ->dx, e->succ, -1});
        }
      }
    }
    const size_t cont = cands_.size();
    while (next_ < minima_.size() && minima_[next_]->by == y) {
      Edge* e = minima_[next_++];
      cands_.push_back(Cand{e->bx, e->dx, e, -1});
    }
    nextBy_ = next_ < minima_.size() ? minima_[next_]->by : std::numeric_limits<double>::infinity();
    if (cont > 0 && cont < cands_.size()) {
      merged_.clear();
      const auto split = cands_.begin() + static_cast<std::ptrdiff_t>(cont);
      std::merge(cands_.begin(), split, split, cands_.end(), std::back_inserter(merged_),
                 [](const Cand& a, const Cand& b) { return a.x < b.x; });
      cands_.swap(merged_);
    }
  }

  // Snaps candidate positions together within tolerance and orders those
  // at one position by slope (insertion sort: nearly sorted).
  void OrderCandidates() {
    for (size_t k = 1; k < cands_.size(); ++k)
      if (cands_[k].x - cands_[k - 1].x <= Tol(cands_[k - 1].x)) cands_[k].x = cands_[k - 1].x;
    for (size_t k = 1; k < cands_.size(); ++k) {
      Cand c = cands_[k];
      size_t j = k;
      while (j > 0 && cands_[j - 1].x == c.x && cands_[j - 1].dx > c.dx) {
        cands_[j] = cands_[j - 1];
        --j;
      }
      cands_[j] = c;
    }
  }

  // Bundles coincident candidates (same position and slope) into the
  // entries of the beam above.
  void BundleCandidates() {
    next_cur_.clear();
    for (size_t k = 0; k < cands_.size();) {
      size_t m = k + 1;
      while (m < cands_.size() && cands_[m].x == cands_[k].x &&
             std::fabs(cands_[m].dx - cands_[k].dx) <= Tol(cands_[k].dx))
        ++m;
      Active a{cands_[k].e,     0,   0,   cands_[k].x, cands_[k].x, nullptr, 0, 0, cands_[k].from,
               cands_[k].e->ty, 0.0, 0.0, 0.0,         0.0};
      Edge* last = nullptr;
      for (size_t q = k; q < m; ++q) {
        Edge* e = cands_[q].e;
        e->link = nullptr;
        if (last) last->link = e;
        last = e;
        a.mask ^= e->mask;
        a.ytop = std::min(a.ytop, e->ty);
        ++a.count;
        if (cands_[q].from != a.from) a.from = -1;
      }
      next_cur_.push_back(a);
      k = m;
    }
  }

  // Walks scanline y point by point, below and above together, and makes
  // the output nodes where the inside changes.
  void WalkScanline(double y) {
    const int nb = static_cast<int>(below_.size());
    const int na = static_cast<int>(next_cur_.size());
    int i = 0, j = 0, pb = 0, pa = 0;
    Node* pending = nullptr;
    const double inf = std::numeric_limits<double>::infinity();
    while (i < nb || j < na) {
      const double x = std::min(i < nb ? bx_[i] : inf, j < na ? next_cur_[j].xb : inf);
      int i1 = i, j1 = j;
      while (i1 < nb && bx_[i1] == x) ++i1;
      while (j1 < na && next_cur_[j1].xb == x) ++j1;
      int pa1 = pa;
      for (int q = j; q < j1; ++q) {
        next_cur_[q].lpar = pa1;
        pa1 ^= next_cur_[q].mask;
      }
      int pb1 = pb;
      for (int q = i; q < i1; ++q) pb1 ^= below_[q]->mask;
      if (!strips_) {
        if (i1 - i == 1 && j1 - j == 1 && below_[i]->ended == 0 && next_cur_[j].from == i &&
            next_cur_[j].count == below_[i]->count && Inside(pb) == Inside(pa) && Inside(pb1) == Inside(pa1)) {
          next_cur_[j].out = below_[i]->out;  // one entry passing straight on
        } else if (i1 > i || j1 > j) {
          above_.clear();
          for (int q = j; q < j1; ++q) above_.push_back(&next_cur_[q]);
          pending = Point(x, y, below_.data() + i, i1 - i, above_.data(), j1 - j, pb, pa, pending);
        }
      }
      pb = pb1;
      pa = pa1;
      i = i1;
      j = j1;
    }
  }

  // The beam above becomes the current beam, in its own order.
  void AdoptBeamAbove(double y) {
    cur_.swap(next_cur_);
    order_.resize(cur_.size());
    pos_.resize(cur_.size());
    tops_.resize(cur_.size());
    topMin_ = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < cur_.size(); ++k) {
      order_[k] = pos_[k] = static_cast<int>(k);
      tops_[k] = cur_[k].ytop;
      topMin_ = std::min(topMin_, cur_[k].ytop);
      Active& a = cur_[k];
      a.yref = y;
      a.xref = a.xt;
      a.xlo = std::min(a.head->bx, a.head->tx);
      a.xhi = std::max(a.head->bx, a.head->tx);
    }
    if (!strips_) SetAllApart();
  }

  void Check(int pl, double ymin, double yb, double yt) {
    if (pl < 0 || pl + 1 >= static_cast<int>(order_.size())) return;
    const int a = order_[pl], b = order_[pl + 1];
    const Active& A = cur_[a];
    const Active& B = cur_[b];
    if (!(A.xt > B.xt)) return;
    const double gap = B.xb - A.xb;  // >= 0
    const double f = gap / (gap - (B.xt - A.xt));
    double yi = yb + f * (yt - yb);
    if (!(yi >= ymin)) yi = ymin;
    if (yi > yt) yi = yt;
    const double xi = A.xb + f * (A.xt - A.xb);
    *step_ = "IT insertion";
    heap_.push(Crossing{yi, xi, a, b});
  }

  double XBeam(const Active& a, double y) const {
    if (beamTop_ == beamBot_) return a.xb;
    return a.xb + (a.xt - a.xb) * ((y - beamBot_) / (beamTop_ - beamBot_));
  }

  void EmitTraps(double y0, double y1) {
    if (!(y1 > y0)) return;
    *step_ = "tristrip vertex creation";
    int par = 0;
    const Active* left = nullptr;
    for (int k : order_) {
      const Active& a = cur_[k];
      const bool was = Inside(par);
      par ^= a.mask;
      const bool now = Inside(par);
      if (!was && now) {
        left = &a;
      } else if (was && !now && left) {
        traps_->push_back(gpc_vertex{XBeam(*left, y0), y0});
        traps_->push_back(gpc_vertex{XBeam(a, y0), y0});
        traps_->push_back(gpc_vertex{XBeam(*left, y1), y1});
        traps_->push_back(gpc_vertex{XBeam(a, y1), y1});
        left = nullptr;
      }
    }
  }

  // Handles the crossings inside the beam from yb to yt, lowest first.
  void Beam(double yb, double yt) {
    if (strips_) {  // only the trapezoids use them
      beamBot_ = yb;
      beamTop_ = yt;
    }
    // Positions at the top, left to right; a pair whose order flips
    // crosses inside the beam.
    // The same walk surveys the entries for QuietLevel at yt: positions
    // well apart, and exactly one single-edge entry ending there.
    const int n = static_cast<int>(order_.size());
    Active* const cur = cur_.data();
    const int* const order = order_.data();
    bool ok = true;
    int at = -1;
    double top = std::numeric_limits<double>::infinity();
    if (!strips_ && close_ == 0) {
      // Every pair of neighbours is apart for as long as its edges last, and
      // every entry is a single edge: nothing crosses in this beam and the
      // positions are not needed at its top. They are computed when next
      // needed (Refresh); the survey needs only the tops.
      const double* const tops = tops_.data();
      for (int k = 0; k < n; ++k) {
        const double t = tops[k];
        if (t <= yt) {
          if (at >= 0) ok = false;
          at = k;
        } else {
          top = std::min(top, t);
        }
      }
      stale_ = true;
      quietSurveyed_ = true;
      quietOk_ = ok;
      quietAt_ = at;
      quietTop_ = top;
      return;
    }
    if (stale_) Refresh(yb);
    double left = 0.0;
    for (int k = 0; k < n; ++k) {
      Active& a = cur[order[k]];
      a.xb = a.xt;
      a.xt = XAt(a.head, yt);
      for (Edge* e = a.head->link; e; e = e->link)
        if (e->ty == yt) a.xt = e->tx;
      if (k > 0) {
        if (left > a.xt) Check(k - 1, yb, yb, yt);
        if (!(a.xt - left > Tol(left))) ok = false;
      }
      left = a.xt;
      if (a.ytop <= yt) {
        if (at >= 0 || a.count != 1) ok = false;
        at = k;
      } else {
        top = std::min(top, a.ytop);
      }
    }
    // Any crossing reorders the entries: QuietLevel then looks for itself.
    quietSurveyed_ = heap_.empty();
    quietOk_ = ok;
    quietAt_ = at;
    quietTop_ = top;
    double ylast = yb;
    while (!heap_.empty()) {
      const Crossing c = heap_.top();
      heap_.pop();
      const int pa = pos_[c.a], pb = pos_[c.b];
      if (pb != pa + 1) continue;  // no longer neighbours
      Active& A = cur_[c.a];
      Active& B = cur_[c.b];
      if (strips_) {
        EmitTraps(ylast, c.y);
        ylast = c.y;
      } else {
        Active* below[2] = {&A, &B};
        Active* above[2] = {&B, &A};
        Point(c.x, c.y, below, 2, above, 2, A.lpar, A.lpar, nullptr);
      }
      const int lp = A.lpar;
      B.lpar = lp;
      A.lpar = lp ^ B.mask;
      std::swap(order_[pa], order_[pb]);
      std::swap(tops_[pa], tops_[pb]);
      pos_[c.a] = pb;
      pos_[c.b] = pa;
      Check(pa - 1, c.y, yb, yt);
      Check(pb, c.y, yb, yt);
      if (!strips_) {
        if (pa > 0) SetApart(pa - 1);
        SetApart(pa);
        if (pb + 1 < n) SetApart(pb);
      }
    }
    if (strips_) EmitTraps(ylast, yt);
  }

  static constexpr std::intptr_t kWalkAhead = 16;

  void CollectRings() {
    *step_ = "vertex creation";
    const size_t limit = nodeCount_ + 1;
    for (Node* start : closed_) {
      if (limit > scratchRoom_) {  // no ring is longer
        scratch_.reset();
        scratchRoom_ = 0;
        scratch_.reset(static_cast<gpc_vertex*>(std::malloc(sizeof(gpc_vertex) * limit)));
        if (!scratch_) throw std::bad_alloc();
        scratchRoom_ = limit;
      }
      gpc_vertex* const v = scratch_.get();
      gpc_vertex* w = v;  // where the next point goes
      Node* n = start;
      size_t steps = 0;
      // Twice the signed area, summed pair by pair as the points come; a
      // repeated point adds nothing.
      double area = 0.0;
      double px = n->x, py = n->y;
      *w++ = gpc_vertex{px, py};
      std::intptr_t from = reinterpret_cast<std::intptr_t>(n);
      n = n->next;
      while (n && n != start && ++steps < limit) {
        // Along a chain the steps mostly keep one distance in memory (the
        // nodes made for the other active edges lie between), so the node
        // that many steps further on is fetched early; the walk is
        // otherwise one cache miss after another on long rings.
        const std::intptr_t at = reinterpret_cast<std::intptr_t>(n);
        __builtin_prefetch(reinterpret_cast<const void*>(at + kWalkAhead * (at - from)));
        from = at;
        const double x = n->x, y = n->y;
        if (x != px || y != py) {
          area += px * y - x * py;
          *w++ = gpc_vertex{x, y};
          px = x;
          py = y;
        }
        n = n->next;
      }
      if (n != start) continue;  // broken chain: never expected
      // A last point back on the first is dropped; the pair that reached
      // it already summed the closing pair. (Neighbours differ, so it
      // cannot happen twice.)
      const size_t m0 = static_cast<size_t>(w - v);
      const bool closedOnFirst = m0 > 1 && v[m0 - 1].x == v[0].x && v[m0 - 1].y == v[0].y;
      const size_t m = closedOnFirst ? m0 - 1 : m0;
      if (m < 3) continue;
      if (!closedOnFirst) area += v[m - 1].x * v[0].y - v[0].x * v[m - 1].y;
      if (area == 0.0) continue;
      Ring ring;
      if (m >= kHandOver) {
        // A long ring keeps the block it was collected in, cut to size
        // (which moves nothing); the next ring gets a new one.
        gpc_vertex* block = scratch_.release();
        scratchRoom_ = 0;
        void* cut = std::realloc(block, sizeof(gpc_vertex) * m);
        ring.v.reset(cut ? static_cast<gpc_vertex*>(cut) : block);
      } else {
        ring.v.reset(static_cast<gpc_vertex*>(std::malloc(sizeof(gpc_vertex) * m)));
        if (!ring.v) throw std::bad_alloc();
        std::memcpy(ring.v.get(), v, sizeof(gpc_vertex) * m);
      }
      ring.n = m;
      ring.hole = area < 0.0;
      rings_->push_back(std::move(ring));
    }
  }

  unsigned insideBits_ = 0;
  bool strips_ = false;
  std::vector<Ring>* rings_ = nullptr;
  std::vector<gpc_vertex>* traps_ = nullptr;
  const char** step_ = nullptr;

  std::vector<Edge> edges_;
  std::vector<Edge*> minima_;  // lower ends of chains, sorted
  size_t next_ = 0;            // next entry of minima_
  double nextBy_ = 0.0;        // its lower y (infinity after the last)
  std::vector<gpc_vertex> ring_;
  std::vector<Active> cur_, next_cur_;
  std::vector<int> order_, pos_;
  std::vector<double> tops_;  // tops_[k]: ytop of the entry at order position k
  std::vector<Active*> below_, above_;
  std::vector<double> bx_;
  std::vector<Cand> cands_, merged_;
  std::priority_queue<Crossing> heap_;
  double beamBot_ = 0.0, beamTop_ = 0.0;
  double topMin_ = 0.0;  // lowest top of the active entries
  // QuietLevel's survey made by the last beam (valid when quietSurveyed_).
  bool quietSurveyed_ = false;
  bool quietOk_ = false;
  // Beams passed over leave the entries' positions behind (see Beam).
  bool stale_ = false;
  // apart_[k]: the entries at order positions k and k + 1 are Apart;
  // close_ counts the pairs that are not.
  std::vector<char> apart_;
  int close_ = 0;
  int quietAt_ = -1;
  double quietTop_ = 0.0;

  static constexpr size_t kNodeBlock = 2048;
  std::vector<std::unique_ptr<Node[]>> nodeBlocks_;
  size_t nodeBlock_ = 0;  // next block to hand out
  Node* nodeNext_ = nullptr;
  size_t nodeFree_ = 0;
  size_t nodeCount_ = 0;
  std::unique_ptr<gpc_vertex[], FreeDeleter> scratch_;  // one ring while it is collected
  static constexpr size_t kHandOver = 4096;
  size_t scratchRoom_ = 0;
  std::vector<int> parent_;
  std::vector<Node*> closed_;
  std::vector<char> rs_;
  std::vector<int> rt_;
  std::vector<Active*> ra_;
  std::vector<Node*> re_;
};

// Bounding boxes of each contour, for the overlap pre-test.
struct Box {
  double x0, y0, x1, y1;
  bool valid;
};

std::vector<Box> ContourBoxes(const gpc_polygon* p) {
  std::vector<Box> boxes(p->num_contours, Box{0, 0, 0, 0, false});
  for (int c = 0; c < p->num_contours; ++c) {
    const gpc_vertex_list& vl = p->contour[c];
    for (int i = 0; i < vl.num_vertices; ++i) {
      const gpc_vertex& v = vl.vertex[i];
      Box& b = boxes[c];
      if (!b.valid) {
        b = Box{v.x, v.y, v.x, v.y, true};
      } else {
        b.x0 = std::min(b.x0, v.x);
        b.y0 = std::min(b.y0, v.y);
        b.x1 = std::max(b.x1, v.x);
        b.y1 = std::max(b.y1, v.y);
      }
    }
  }
  return boxes;
}

// Marks the contours of `mark` whose box meets no box of `other`.
std::vector<char> NonOverlapping(const std::vector<Box>& mark, const std::vector<Box>& other) {
  std::vector<char> skip(mark.size(), 1);
  for (size_t i = 0; i < mark.size(); ++i) {
    if (!mark[i].valid) continue;
    for (const Box& o : other) {
      if (!o.valid) continue;
      if (mark[i].x1 < o.x0 || mark[i].x0 > o.x1 || mark[i].y1 < o.y0 || mark[i].y0 > o.y1) continue;
      skip[i] = 0;
      break;
    }
  }
  return skip;
}

}  // namespace

void RunSweep(int op, const gpc_polygon* subject, const gpc_polygon* clip, bool strips, std::vector<Ring>* rings,
              std::vector<gpc_vertex>* traps, const char** step) {
  std::vector<char> skipSubject, skipClip;
  if ((op == GPC_INT || op == GPC_DIFF) && subject->num_contours > 0 && clip->num_contours > 0) {
    // Contours whose boxes cannot meet the other polygon add nothing to an
    // intersection, nor clip contours to a difference.
    *step = "Bounding box creation";
    const std::vector<Box> sb = ContourBoxes(subject), cb = ContourBoxes(clip);
    *step = "overlap table creation";
    skipClip = NonOverlapping(cb, sb);
    if (op == GPC_INT) skipSubject = NonOverlapping(sb, cb);
  }
  // Each thread keeps the sweeper of its last call, unless that call left it
  // holding much memory: freeing and faulting in the tables again would
  // otherwise cost small operations as much as the sweep itself.
  constexpr size_t kKeepBytes = size_t(8) << 20;
  thread_local std::unique_ptr<Sweeper> kept;
  std::unique_ptr<Sweeper> s = std::move(kept);
  if (!s) s = std::make_unique<Sweeper>();
  s->Start(op, strips, rings, traps, step);
  s->Reserve(subject, clip);
  s->AddContours(subject, kSubject, skipSubject);
  s->AddContours(clip, kClip, skipClip);
  if (!s->Empty()) s->Run();
  if (s->HeldBytes() <= kKeepBytes) kept = std::move(s);
}

}  // namespace shapekit::detail
