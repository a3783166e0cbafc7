// Records, their definitions in the engine's bracketed dialect, the reader
// of that dialect and equality of definitions.
#include "pe_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pe {

// Deep-copies the engine's records, writes them as bracketed text, reads that text back and
// compares two records by definition. Reading goes in two stages: Reader turns text into a tree of
// generic nodes, then the Read specialisations check each node's shape and build typed records
// from the leaves up, so one bad part makes the whole result null. Text is the inverse and walks
// the same parts in the order the readers expect; a change to one side needs the same change to
// the other. Projected systems also draw a serial from a counter shared by all threads, and their
// parameters point back to them.
Object::~Object() { magic = 0; }

// Positions are kept: a parameter in slot 3 lands in slot 3 of the copy, and empty slots stay
// empty. Equality and the vertical systems depend on the position, so the array must not be
// compacted here.
Slots CopySlots(const Slots &from) {
  Slots to;
  for (int i = 0; i < kSlots; ++i)
    if (from[i]) {
      to[i] = std::make_unique<Parameter>(*from[i]);
      // The copied pointer still names the source's system. It is cleared so that the copy is not
      // tied to a record it does not belong to; a ProjCS sets it again through Adopt, while other
      // holders leave it null.
      to[i]->owner = nullptr;
    }
  return to;
}

// The prime meridian goes through its copy constructor rather than Clone. Clone zeroes
// ownerUnitFactor for a free-standing record, but here the copy sits beside a copy of the same
// unit, so the factor has to survive.
GeogCS::GeogCS(const GeogCS &o)
    : Object(o),
      datum(o.datum ? std::make_unique<Datum>(*o.datum) : nullptr),
      primem(o.primem ? std::make_unique<PrimeM>(*o.primem) : nullptr),
      unit(o.unit ? std::make_unique<Unit>(*o.unit) : nullptr) {}

namespace {
// Counts from 1, so 0 is not given to the first system. The atomic increment gives systems built
// at the same time on different threads different serials.
std::atomic<uint64_t> g_serial{1};
}

ProjCS::ProjCS() : Object(Kind::ProjCS), serial(g_serial.fetch_add(1)) {}

// The copy takes a fresh serial and its version starts again at 0, since neither is taken from the
// source. Sharing the serial would let a transformation cached for one system be taken for the
// other once their parameters differ.
ProjCS::ProjCS(const ProjCS &o)
    : Object(o),
      geogcs(o.geogcs ? std::make_unique<GeogCS>(*o.geogcs) : nullptr),
      projection(o.projection ? std::make_unique<Projection>(*o.projection) : nullptr),
      parameters(CopySlots(o.parameters)),
      unit(o.unit ? std::make_unique<Unit>(*o.unit) : nullptr),
      serial(g_serial.fetch_add(1)) {
  // CopySlots left the owners null, so the new parameters must be claimed here, after the array is
  // filled.
  Adopt();
}

// Stores a raw back pointer in each filled slot. It has to run after the slots are filled, because
// a parameter put in later keeps a null owner. The pointer stays valid as long as the parameter
// remains in this system, which owns it.
void ProjCS::Adopt() {
  for (auto &p : parameters)
    if (p) p->owner = this;
}

GeogTran::GeogTran(const GeogTran &o)
    : Object(o),
      from(o.from ? std::make_unique<GeogCS>(*o.from) : nullptr),
      to(o.to ? std::make_unique<GeogCS>(*o.to) : nullptr),
      method(o.method ? std::make_unique<Method>(*o.method) : nullptr),
      parameters(CopySlots(o.parameters)) {}

// The datum may be a VDatum or a Datum, and only the virtual Clone copies the right type through
// the base pointer. The same holds for the horizontal part of an HVCoordSys, a GeogCS or a ProjCS.
VertCS::VertCS(const VertCS &o)
    : Object(o),
      datum(o.datum ? o.datum->Clone() : nullptr),
      parameters(CopySlots(o.parameters)),
      unit(o.unit ? std::make_unique<Unit>(*o.unit) : nullptr) {}

HVCoordSys::HVCoordSys(const HVCoordSys &o)
    : Object(o),
      horizontal(o.horizontal ? o.horizontal->Clone() : nullptr),
      vertical(o.vertical ? std::make_unique<VertCS>(*o.vertical) : nullptr) {}

Object *Live(Word w) {
  if (!w) return nullptr;
  auto *o = reinterpret_cast<Object *>(w);
  return o->magic == Object::kLive ? o : nullptr;
}

// The virtual destructor runs for the real type and its unique_ptr members delete the parts. A
// part still held by another record must not be passed here, as its holder would delete it a
// second time.
void Destroy(Object *o) { delete o; }

// ---- names -----------------------------------------------------------------

bool NameFits(std::string_view name) { return name.size() < kNameSize && name.find('\0') == std::string_view::npos; }

// Folds ASCII letters only and ignores the locale, so the result is the same on every machine.
// Bytes outside A to Z, including those of UTF-8 sequences, must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool SameValue(double a, double b) {
  // Settles equal infinities, whose difference below would be NaN and compare false.
  if (a == b) return true;
  // The tolerance is relative above 1 and absolute below it. For an axis of 6378137 it is about
  // 6.4e-6, while for a flattening near 0.003 it stays 1e-12. A NaN equals nothing, itself
  // included.
  return std::fabs(a - b) <= 1e-12 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

void CopyOut(const std::string &text, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  // The terminator needs a byte too: a buffer of 80 takes 79 characters, and a text of 80 leaves
  // it empty. Text is not cut short, since half a definition could not be read back.
  if (text.size() >= size) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// ---- writer ----------------------------------------------------------------

// The shortest text that reads back as the same double, with ".0" on whole
// numbers as the engine writes them.
std::string Number(double v) {
  if (v == 0.0) v = 0.0;  // no "-0"
  char buffer[400];
  const double magnitude = std::fabs(v);
  // Values in the everyday range are written without an exponent, and the upper limit keeps the
  // fixed form short. So 0.00001 stays fixed, while 1e17 takes the general form and comes out as
  // 1e+17.
  const bool fixed = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e17);
  auto r = fixed ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed)
                 : std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string s(buffer, r.ptr);
  // 6378137 becomes 6378137.0, while 298.25 and 1e+17 already hold a point or an exponent. The
  // finite check keeps the suffix off inf and nan.
  if (std::isfinite(v) && s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

namespace {

// A quote inside the name is doubled, so a"b is written as "a""b". The reader folds the pair back
// into one, which lets such names survive a round trip.
std::string Quoted(const std::string &name) {
  std::string s = "\"";
  for (char c : name) {
    s += c;
    if (c == '"') s += '"';
  }
  return s + "\"";
}

// Empty slots are left out and slot numbers are not written; the reader works out the slots again
// from the parameter names and their order.
void Append(std::string &s, const Slots &slots) {
  for (const auto &p : slots)
    if (p) s += "," + Text(*p);
}

}  // namespace

// Builds the text recursively, with the parts in the fixed order the Read functions require. Parts
// are dereferenced without a check, so a record must be complete before it is written; only the
// vertical part of an HVCoordSys may be null.
std::string Text(const Object &o) {
  switch (o.kind) {
    case Kind::Unit: return "UNIT[" + Quoted(o.name) + "," + Number(static_cast<const Unit &>(o).factor) + "]";
    case Kind::Spheroid: {
      const auto &s = static_cast<const Spheroid &>(o);
      return "SPHEROID[" + Quoted(o.name) + "," + Number(s.axis) + "," + Number(s.inverseFlattening) + "]";
    }
    case Kind::Datum: {
      const auto &d = static_cast<const Datum &>(o);
      return "DATUM[" + Quoted(o.name) + "," + Text(*d.spheroid) + "]";
    }
    case Kind::PrimeM: return "PRIMEM[" + Quoted(o.name) + "," + Number(static_cast<const PrimeM &>(o).degrees) + "]";
    case Kind::GeogCS: {
      const auto &g = static_cast<const GeogCS &>(o);
      return "GEOGCS[" + Quoted(o.name) + "," + Text(*g.datum) + "," + Text(*g.primem) + "," + Text(*g.unit) + "]";
    }
    case Kind::Projection: return "PROJECTION[" + Quoted(o.name) + "]";
    case Kind::Method: return "METHOD[" + Quoted(o.name) + "]";
    case Kind::Parameter:
      return "PARAMETER[" + Quoted(o.name) + "," + Number(static_cast<const Parameter &>(o).value) + "]";
    case Kind::ProjCS: {
      const auto &p = static_cast<const ProjCS &>(o);
      std::string s = "PROJCS[" + Quoted(o.name) + "," + Text(*p.geogcs) + "," + Text(*p.projection);
      Append(s, p.parameters);
      // The unit follows the parameters because the reader finds it as the last item, whatever the
      // number of parameters.
      return s + "," + Text(*p.unit) + "]";
    }
    case Kind::GeogTran: {
      const auto &t = static_cast<const GeogTran &>(o);
      std::string s = "GEOGTRAN[" + Quoted(o.name) + "," + Text(*t.from) + "," + Text(*t.to) + "," + Text(*t.method);
      Append(s, t.parameters);
      return s + "]";
    }
    case Kind::VDatum: return "VDATUM[" + Quoted(o.name) + "]";
    case Kind::VertCS: {
      const auto &v = static_cast<const VertCS &>(o);
      std::string s = "VERTCS[" + Quoted(o.name) + "," + Text(*v.datum);
      Append(s, v.parameters);
      return s + "," + Text(*v.unit) + "]";
    }
    case Kind::HVCoordSys: {
      const auto &h = static_cast<const HVCoordSys &>(o);
      // A combined system has no keyword of its own: it is written as two top-level definitions
      // joined by a comma, and its own name does not appear. FromText puts the pair together
      // again.
      std::string s = Text(*h.horizontal);
      if (h.vertical) s += "," + Text(*h.vertical);
      return s;
    }
  }
  return {};
}

// ---- reader ----------------------------------------------------------------

namespace {

// Bounds the recursion of ReadNode, so deeply nested input fails instead of exhausting the stack.
// The top level is depth 0, which allows 16 levels in all.
constexpr int kMaxDepth = 16;

// A recursive-descent parser with one cursor, at_, that only moves forward. It knows nothing of
// the keywords' meaning. After a failure the cursor and the nodes are left half done, so the whole
// result is dropped.
class Reader {
 public:
  explicit Reader(std::string_view t) : text_(t) {}

  // On success there is at least one node. Empty text and a trailing comma both fail, because a
  // keyword must follow, and so does anything but a comma between two nodes.
  std::optional<std::vector<Node>> All() {
    std::vector<Node> nodes;
    for (;;) {
      Node n;
      if (!ReadNode(n, 0)) return std::nullopt;
      nodes.push_back(std::move(n));
      Skip();
      if (at_ == text_.size()) return nodes;
      if (text_[at_] != ',') return std::nullopt;
      ++at_;
    }
  }

 private:
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool ReadNode(Node &n, int depth) {
    if (depth >= kMaxDepth) return false;
    Skip();
    const size_t start = at_;
    while (at_ < text_.size() &&
           ((text_[at_] >= 'A' && text_[at_] <= 'Z') || (text_[at_] >= 'a' && text_[at_] <= 'z') ||
            (text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '_'))
      ++at_;
    if (at_ == start) return false;
    n.keyword.assign(text_.substr(start, at_ - start));
    for (char &c : n.keyword)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    Skip();
    if (at_ >= text_.size() || (text_[at_] != '[' && text_[at_] != '(')) return false;
    // Either bracket style is accepted, but a node must close with the kind it opened with. Nested
    // nodes may each use their own.
    const char close = text_[at_] == '[' ? ']' : ')';
    ++at_;
    // Each pass reads one item and then needs a comma or the closing bracket. An empty list such
    // as UNIT[] fails, as does a comma before the bracket, because the bracket is then taken for
    // the start of a child node.
    for (;;) {
      Skip();
      if (at_ >= text_.size()) return false;
      Node::Item item;
      const char c = text_[at_];
      if (c == '"') {
        item.type = Node::Item::String;
        ++at_;
        for (;;) {
          if (at_ >= text_.size()) return false;
          if (text_[at_] == '"') {
            // Two quotes in a row stand for one quote in the text; a single one ends the string.
            if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
              item.text += '"';
              at_ += 2;
              continue;
            }
            ++at_;
            break;
          }
          item.text += text_[at_++];
        }
      } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
        item.type = Node::Item::Number;
        // from_chars takes a minus sign but not a plus sign, so the plus is stepped over first.
        const char *first = text_.data() + at_ + (c == '+' ? 1 : 0);
        auto r = std::from_chars(first, text_.data() + text_.size(), item.number);
        // A number too large for a double is reported through ec, and the finite check turns away
        // spellings such as -inf that from_chars accepts. The typed readers can therefore count on
        // finite values.
        if (r.ec != std::errc() || !std::isfinite(item.number)) return false;
        at_ = static_cast<size_t>(r.ptr - text_.data());
      } else {
        item.type = Node::Item::Child;
        item.child = std::make_unique<Node>();
        if (!ReadNode(*item.child, depth + 1)) return false;
      }
      n.items.push_back(std::move(item));
      Skip();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (text_[at_] == close) {
        ++at_;
        return true;
      }
      return false;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

using Item = Node::Item;

bool IsString(const Node &n, size_t i) { return i < n.items.size() && n.items[i].type == Item::String; }
bool IsNumber(const Node &n, size_t i) { return i < n.items.size() && n.items[i].type == Item::Number; }
// Gives null when the item is absent, is not a node or has another keyword. The Read functions
// accept that null and return null themselves, so callers can nest the two calls and test only the
// final result.
const Node *ChildAt(const Node &n, size_t i, const char *keyword) {
  if (i >= n.items.size() || n.items[i].type != Item::Child) return nullptr;
  return n.items[i].child->keyword == keyword ? n.items[i].child.get() : nullptr;
}

// The quoted name every node starts with.
bool Named(const Node &n, Object &o) {
  if (!IsString(n, 0) || !NameFits(n.items[0].text)) return false;
  o.name = n.items[0].text;
  return true;
}

// Each specialisation returns a complete record or null, and also takes a null node. The number of
// items is checked exactly, or as a minimum where parameters may follow, so surplus items are
// refused rather than ignored.
template <typename T>
std::unique_ptr<T> Read(const Node *n);

template <>
std::unique_ptr<Unit> Read(const Node *n) {
  auto u = std::make_unique<Unit>();
  if (!n || n->items.size() != 2 || !Named(*n, *u) || !IsNumber(*n, 1)) return nullptr;
  u->factor = n->items[1].number;
  if (!(u->factor > 0.0)) return nullptr;
  return u;
}

template <>
std::unique_ptr<Spheroid> Read(const Node *n) {
  auto s = std::make_unique<Spheroid>();
  if (!n || n->items.size() != 3 || !Named(*n, *s) || !IsNumber(*n, 1) || !IsNumber(*n, 2)) return nullptr;
  s->axis = n->items[1].number;
  s->inverseFlattening = n->items[2].number;
  // An inverse flattening of 0 marks a sphere. Values above 0 up to 1 are refused because they
  // give a flattening of 1 or more: 0.5 would give 2, and with it a negative minor axis.
  // 298.257223563 gives about 0.00335281.
  if (!(s->axis > 0.0) || s->inverseFlattening < 0.0 || (s->inverseFlattening > 0.0 && s->inverseFlattening <= 1.0))
    return nullptr;
  s->flattening = s->inverseFlattening == 0.0 ? 0.0 : 1.0 / s->inverseFlattening;
  return s;
}

template <>
std::unique_ptr<Datum> Read(const Node *n) {
  auto d = std::make_unique<Datum>();
  if (!n || n->items.size() != 2 || !Named(*n, *d)) return nullptr;
  d->spheroid = Read<Spheroid>(ChildAt(*n, 1, "SPHEROID"));
  return d->spheroid ? std::move(d) : nullptr;
}

template <>
std::unique_ptr<PrimeM> Read(const Node *n) {
  auto p = std::make_unique<PrimeM>();
  if (!n || n->items.size() != 2 || !Named(*n, *p) || !IsNumber(*n, 1)) return nullptr;
  p->degrees = n->items[1].number;
  return p;
}

template <>
std::unique_ptr<GeogCS> Read(const Node *n) {
  auto g = std::make_unique<GeogCS>();
  if (!n || n->items.size() != 4 || !Named(*n, *g)) return nullptr;
  g->datum = Read<Datum>(ChildAt(*n, 1, "DATUM"));
  g->primem = Read<PrimeM>(ChildAt(*n, 2, "PRIMEM"));
  g->unit = Read<Unit>(ChildAt(*n, 3, "UNIT"));
  if (!g->datum || !g->primem || !g->unit) return nullptr;
  // Tells the meridian which angular unit its system uses. Its own value stays in degrees, both
  // here and in the text.
  g->primem->ownerUnitFactor = g->unit->factor;
  return g;
}

template <>
std::unique_ptr<Projection> Read(const Node *n) {
  auto p = std::make_unique<Projection>();
  if (!n || n->items.size() != 1 || !Named(*n, *p)) return nullptr;
  // A name found in the table is replaced by the table's spelling and brings its code. An unknown
  // name is no error: it is kept as written and the code stays kUnknownCode.
  if (const ProjectionEntry *e = FindProjection(p->name)) {
    p->name = e->name;
    p->code = e->code;
  }
  return p;
}

template <>
std::unique_ptr<Method> Read(const Node *n) {
  auto m = std::make_unique<Method>();
  if (!n || n->items.size() != 1 || !Named(*n, *m)) return nullptr;
  if (const CodeName *e = FindName(MethodTable(), m->name)) m->code = e->code;
  return m;
}

template <>
std::unique_ptr<Parameter> Read(const Node *n) {
  auto p = std::make_unique<Parameter>();
  if (!n || n->items.size() != 2 || !Named(*n, *p) || !IsNumber(*n, 1)) return nullptr;
  p->value = n->items[1].number;
  if (const CodeName *e = FindName(ParameterTable(), p->name)) p->code = e->code;
  return p;
}

template <>
std::unique_ptr<VDatum> Read(const Node *n) {
  auto v = std::make_unique<VDatum>();
  if (!n || n->items.size() != 1 || !Named(*n, *v)) return nullptr;
  return v;
}

// PARAMETER nodes from item `first` on into their slots: a projection's own
// slot for the name, else the first free one. False when there are more
// than 16, a name repeats or a node is not a parameter.
bool ReadSlots(const Node &n, size_t first, size_t end, const ProjectionEntry *projection, Slots &slots) {
  for (size_t i = first; i < end; ++i) {
    auto p = Read<Parameter>(ChildAt(n, i, "PARAMETER"));
    if (!p) return false;
    // The repeat check runs over all slots before one is chosen, because a repeated name could
    // otherwise slip into a free slot as a second parameter.
    for (const auto &q : slots)
      if (q && EqualNoCase(q->name, p->name)) return false;
    int slot = SlotOf(projection, p->name);
    // The result depends on the order of the text. If two names without a slot of their own come
    // first, they fill slots 0 and 1; a later name whose own slot is 0 finds it taken and goes to
    // slot 2.
    if (slot < 0 || slots[slot]) {
      slot = -1;
      for (int k = 0; k < kSlots && slot < 0; ++k)
        if (!slots[k]) slot = k;
      if (slot < 0) return false;
    }
    slots[slot] = std::move(p);
  }
  return true;
}

// Vertical systems keep the shift in slot 0 and the direction in slot 1.
bool ReadVerticalSlots(const Node &n, size_t first, size_t end, Slots &slots) {
  for (size_t i = first; i < end; ++i) {
    auto p = Read<Parameter>(ChildAt(n, i, "PARAMETER"));
    if (!p) return false;
    // Unlike ReadSlots, no other name is accepted and there is no falling back to a free slot, so
    // a repeated name fails and at most two parameters fit.
    int slot = EqualNoCase(p->name, "Vertical_Shift") ? 0 : EqualNoCase(p->name, "Direction") ? 1 : -1;
    if (slot < 0 || slots[slot]) return false;
    slots[slot] = std::move(p);
  }
  return true;
}

template <>
std::unique_ptr<ProjCS> Read(const Node *n) {
  auto p = std::make_unique<ProjCS>();
  // Name, GEOGCS, PROJECTION and UNIT are the least that can be present. With six items, the unit
  // is item 5 and items 3 and 4 must be parameters.
  if (!n || n->items.size() < 4 || !Named(*n, *p)) return nullptr;
  p->geogcs = Read<GeogCS>(ChildAt(*n, 1, "GEOGCS"));
  p->projection = Read<Projection>(ChildAt(*n, 2, "PROJECTION"));
  p->unit = Read<Unit>(ChildAt(*n, n->items.size() - 1, "UNIT"));
  if (!p->geogcs || !p->projection || !p->unit) return nullptr;
  if (!ReadSlots(*n, 3, n->items.size() - 1, FindProjection(p->projection->name), p->parameters)) return nullptr;
  // The parameters are in their final slots only now, so this is the earliest point at which they
  // can be claimed.
  p->Adopt();
  return p;
}

template <>
std::unique_ptr<GeogTran> Read(const Node *n) {
  auto t = std::make_unique<GeogTran>();
  if (!n || n->items.size() < 4 || !Named(*n, *t)) return nullptr;
  t->from = Read<GeogCS>(ChildAt(*n, 1, "GEOGCS"));
  t->to = Read<GeogCS>(ChildAt(*n, 2, "GEOGCS"));
  t->method = Read<Method>(ChildAt(*n, 3, "METHOD"));
  if (!t->from || !t->to || !t->method) return nullptr;
  // A transformation has no unit of its own, so the parameters run from item 4 to the very end.
  // There is no projection to supply slots.
  if (!ReadSlots(*n, 4, n->items.size(), nullptr, t->parameters)) return nullptr;
  return t;
}

template <>
std::unique_ptr<VertCS> Read(const Node *n) {
  auto v = std::make_unique<VertCS>();
  if (!n || n->items.size() < 3 || !Named(*n, *v)) return nullptr;
  // The keyword decides the datum's type. Once VDATUM is found, a malformed one fails and is not
  // tried as a DATUM.
  if (const Node *d = ChildAt(*n, 1, "VDATUM")) v->datum = Read<VDatum>(d);
  else v->datum = Read<Datum>(ChildAt(*n, 1, "DATUM"));
  v->unit = Read<Unit>(ChildAt(*n, n->items.size() - 1, "UNIT"));
  if (!v->datum || !v->unit) return nullptr;
  if (!ReadVerticalSlots(*n, 2, n->items.size() - 1, v->parameters)) return nullptr;
  return v;
}

}  // namespace

std::optional<std::vector<Node>> ReadNodes(std::string_view text) { return Reader(text).All(); }

// Dispatches on the keyword, which the reader has already put in upper case, so the comparisons
// are exact. An unknown keyword gives null.
std::unique_ptr<Object> FromNode(const Node &n) {
  const std::string &k = n.keyword;
  if (k == "UNIT") return Read<Unit>(&n);
  if (k == "SPHEROID") return Read<Spheroid>(&n);
  if (k == "DATUM") return Read<Datum>(&n);
  if (k == "PRIMEM") return Read<PrimeM>(&n);
  if (k == "GEOGCS") return Read<GeogCS>(&n);
  if (k == "PROJECTION") return Read<Projection>(&n);
  if (k == "METHOD") return Read<Method>(&n);
  if (k == "PARAMETER") return Read<Parameter>(&n);
  if (k == "PROJCS") return Read<ProjCS>(&n);
  if (k == "GEOGTRAN") return Read<GeogTran>(&n);
  if (k == "VDATUM") return Read<VDatum>(&n);
  if (k == "VERTCS") return Read<VertCS>(&n);
  return nullptr;
}

std::unique_ptr<Object> FromText(std::string_view text) {
  auto nodes = ReadNodes(text);
  if (!nodes || nodes->empty()) return nullptr;
  if (nodes->size() == 1) return FromNode(nodes->front());
  if (nodes->size() != 2) return nullptr;
  auto h = FromNode((*nodes)[0]);
  auto v = FromNode((*nodes)[1]);
  // Two definitions are accepted only as a geographic or projected system followed by a vertical
  // one; the reverse order fails. The kind check also makes the cast to VertCS below valid.
  if (!h || (h->kind != Kind::GeogCS && h->kind != Kind::ProjCS) || !v || v->kind != Kind::VertCS) return nullptr;
  auto hv = std::make_unique<HVCoordSys>();
  hv->horizontal = std::move(h);
  hv->vertical.reset(static_cast<VertCS *>(v.release()));
  return hv;
}

// ---- equality ----------------------------------------------------------------

namespace {

// Compares position by position, not by looking up names. The same parameters held in different
// slots are therefore unequal, as are a filled slot and an empty one.
bool EqualSlots(const Slots &a, const Slots &b) {
  for (int i = 0; i < kSlots; ++i) {
    if (!a[i] != !b[i]) return false;
    if (a[i] && !Equal(*a[i], *b[i])) return false;
  }
  return true;
}

// Two missing parts are equal and one missing part is not, which covers combined systems without a
// vertical part.
bool EqualParts(const Object *a, const Object *b) {
  if (!a || !b) return a == b;
  return Equal(*a, *b);
}

}  // namespace

// Names count only where they carry meaning: for datums, projections, methods, vertical datums and
// parameters. Units, spheroids and prime meridians compare by value, and whole systems and
// transformations by their parts, so two systems that differ only in their own names are equal.
// Codes are not compared.
bool Equal(const Object &a, const Object &b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Unit: return SameValue(static_cast<const Unit &>(a).factor, static_cast<const Unit &>(b).factor);
    case Kind::Spheroid: {
      const auto &x = static_cast<const Spheroid &>(a), &y = static_cast<const Spheroid &>(b);
      return SameValue(x.axis, y.axis) && SameValue(x.flattening, y.flattening);
    }
    case Kind::Datum:
      return EqualNoCase(a.name, b.name) &&
             EqualParts(static_cast<const Datum &>(a).spheroid.get(), static_cast<const Datum &>(b).spheroid.get());
    case Kind::PrimeM: return SameValue(static_cast<const PrimeM &>(a).degrees, static_cast<const PrimeM &>(b).degrees);
    case Kind::GeogCS: {
      const auto &x = static_cast<const GeogCS &>(a), &y = static_cast<const GeogCS &>(b);
      return EqualParts(x.datum.get(), y.datum.get()) && EqualParts(x.primem.get(), y.primem.get()) &&
             EqualParts(x.unit.get(), y.unit.get());
    }
    case Kind::Projection:
    case Kind::Method:
    case Kind::VDatum: return EqualNoCase(a.name, b.name);
    case Kind::Parameter:
      return EqualNoCase(a.name, b.name) &&
             SameValue(static_cast<const Parameter &>(a).value, static_cast<const Parameter &>(b).value);
    case Kind::ProjCS: {
      const auto &x = static_cast<const ProjCS &>(a), &y = static_cast<const ProjCS &>(b);
      return EqualParts(x.geogcs.get(), y.geogcs.get()) && EqualParts(x.projection.get(), y.projection.get()) &&
             EqualParts(x.unit.get(), y.unit.get()) && EqualSlots(x.parameters, y.parameters);
    }
    case Kind::GeogTran: {
      const auto &x = static_cast<const GeogTran &>(a), &y = static_cast<const GeogTran &>(b);
      return EqualParts(x.from.get(), y.from.get()) && EqualParts(x.to.get(), y.to.get()) &&
             EqualParts(x.method.get(), y.method.get()) && EqualSlots(x.parameters, y.parameters);
    }
    case Kind::VertCS: {
      const auto &x = static_cast<const VertCS &>(a), &y = static_cast<const VertCS &>(b);
      return EqualParts(x.datum.get(), y.datum.get()) && EqualParts(x.unit.get(), y.unit.get()) &&
             EqualSlots(x.parameters, y.parameters);
    }
    case Kind::HVCoordSys: {
      const auto &x = static_cast<const HVCoordSys &>(a), &y = static_cast<const HVCoordSys &>(b);
      return EqualParts(x.horizontal.get(), y.horizontal.get()) && EqualParts(x.vertical.get(), y.vertical.get());
    }
  }
  return false;
}

}  // namespace pe
