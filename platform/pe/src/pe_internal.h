// Records of the projection engine stand-in and the helpers its entries
// share.
//
// Every engine object handed to a caller is a record derived from Object;
// the caller holds it as an integer word. Parts of a record (the datum of a
// geographic system, the parameters of a projected one, ...) are owned by
// it and handed out as words of their own; deleting the whole deletes them.
// Records are immutable after construction except for the value and name
// of a parameter, which the entries may set.
#ifndef PE_INTERNAL_H
#define PE_INTERNAL_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pj_ctx;
typedef struct pj_ctx PJ_CONTEXT;

namespace pe {

using Word = intptr_t;

constexpr int kSlots = 16;
constexpr size_t kNameSize = 80;    // names, terminator included
constexpr size_t kTextSize = 3072;  // definitions, terminator included

enum class Kind : uint32_t {
  Unit = 1,
  Spheroid,
  Datum,
  PrimeM,
  GeogCS,
  Projection,
  Method,
  Parameter,
  ProjCS,
  GeogTran,
  VDatum,
  VertCS,
  HVCoordSys,
};

// The code of a record made from parts or text is looked up when first
// asked for.
constexpr int32_t kUnknownCode = -1;

struct Object {
  explicit Object(Kind k) : kind(k) {}
  Object(const Object &o) : kind(o.kind), code(o.code.load()), name(o.name) {}
  Object &operator=(const Object &) = delete;
  virtual ~Object();
  virtual std::unique_ptr<Object> Clone() const = 0;
  static constexpr uint32_t kLive = 0x50454f42;  // "PEOB"
  uint32_t magic = kLive;
  bool owned = false;  // a part of another record: not deleted or adopted on its own
  Kind kind;
  mutable std::atomic<int32_t> code{kUnknownCode};  // predefined code, 0 when none
  std::string name;
};

struct Unit final : Object {
  Unit() : Object(Kind::Unit) {}
  std::unique_ptr<Object> Clone() const override { return std::make_unique<Unit>(*this); }
  double factor = 1.0;  // metres or radians per unit
};

struct Spheroid final : Object {
  Spheroid() : Object(Kind::Spheroid) {}
  std::unique_ptr<Object> Clone() const override { return std::make_unique<Spheroid>(*this); }
  double axis = 0.0;
  double flattening = 0.0;
  double inverseFlattening = 0.0;  // 0 for a sphere
};

struct Datum final : Object {
  Datum() : Object(Kind::Datum) {}
  Datum(const Datum &o) : Object(o), spheroid(Copy(o.spheroid)) {}
  std::unique_ptr<Object> Clone() const override { return std::make_unique<Datum>(*this); }
  static std::unique_ptr<Spheroid> Copy(const std::unique_ptr<Spheroid> &s) {
    return s ? std::make_unique<Spheroid>(*s) : nullptr;
  }
  std::unique_ptr<Spheroid> spheroid;
};

struct PrimeM final : Object {
  PrimeM() : Object(Kind::PrimeM) {}
  std::unique_ptr<Object> Clone() const override {
    auto c = std::make_unique<PrimeM>(*this);
    c->ownerUnitFactor = 0.0;
    return c;
  }
  double degrees = 0.0;          // longitude from Greenwich, degrees
  double ownerUnitFactor = 0.0;  // the owning system's angular unit, 0 when free
};

struct GeogCS final : Object {
  GeogCS() : Object(Kind::GeogCS) {}
  GeogCS(const GeogCS &o);
  std::unique_ptr<Object> Clone() const override { return std::make_unique<GeogCS>(*this); }
  std::unique_ptr<Datum> datum;
  std::unique_ptr<PrimeM> primem;
  std::unique_ptr<Unit> unit;
};

struct Projection final : Object {
  Projection() : Object(Kind::Projection) {}
  std::unique_ptr<Object> Clone() const override { return std::make_unique<Projection>(*this); }
};

struct Method final : Object {
  Method() : Object(Kind::Method) {}
  std::unique_ptr<Object> Clone() const override { return std::make_unique<Method>(*this); }
};

struct ProjCS;
struct Parameter final : Object {
  Parameter() : Object(Kind::Parameter) {}
  std::unique_ptr<Object> Clone() const override {
    auto c = std::make_unique<Parameter>(*this);
    c->owner = nullptr;
    return c;
  }
  double value = 0.0;
  ProjCS *owner = nullptr;  // the system whose transformation a change invalidates
};

using Slots = std::array<std::unique_ptr<Parameter>, kSlots>;
Slots CopySlots(const Slots &from);

struct ProjCS final : Object {
  ProjCS();
  ProjCS(const ProjCS &o);
  std::unique_ptr<Object> Clone() const override { return std::make_unique<ProjCS>(*this); }
  void Adopt();  // marks the parameters as this system's
  std::unique_ptr<GeogCS> geogcs;
  std::unique_ptr<Projection> projection;
  Slots parameters;
  std::unique_ptr<Unit> unit;
  uint64_t serial;                   // identity for the per-thread transformation cache
  std::atomic<uint64_t> version{0};  // bumped when a parameter changes
};

struct GeogTran final : Object {
  GeogTran() : Object(Kind::GeogTran) {}
  GeogTran(const GeogTran &o);
  std::unique_ptr<Object> Clone() const override { return std::make_unique<GeogTran>(*this); }
  std::unique_ptr<GeogCS> from, to;
  std::unique_ptr<Method> method;
  Slots parameters;
};

struct VDatum final : Object {
  VDatum() : Object(Kind::VDatum) {}
  std::unique_ptr<Object> Clone() const override { return std::make_unique<VDatum>(*this); }
};

// A vertical system's datum is a vertical datum or, for heights above the
// spheroid, a horizontal one.
struct VertCS final : Object {
  VertCS() : Object(Kind::VertCS) {}
  VertCS(const VertCS &o);
  std::unique_ptr<Object> Clone() const override { return std::make_unique<VertCS>(*this); }
  std::unique_ptr<Object> datum;
  Slots parameters;
  std::unique_ptr<Unit> unit;
};

struct HVCoordSys final : Object {
  HVCoordSys() : Object(Kind::HVCoordSys) {}
  HVCoordSys(const HVCoordSys &o);
  std::unique_ptr<Object> Clone() const override { return std::make_unique<HVCoordSys>(*this); }
  std::unique_ptr<Object> horizontal;  // GeogCS or ProjCS
  std::unique_ptr<VertCS> vertical;    // may be null
};

// ---- handles ---------------------------------------------------------------

// The live record behind a word, or null for 0, a deleted record or one of
// another kind.
Object *Live(Word w);
template <typename T>
T *As(Word w, Kind k) {
  Object *o = Live(w);
  return o && o->kind == k ? static_cast<T *>(o) : nullptr;
}
inline Word ToWord(const Object *o) { return reinterpret_cast<Word>(o); }
inline Word Release(std::unique_ptr<Object> o) { return reinterpret_cast<Word>(o.release()); }
void Destroy(Object *o);

// ---- names and definitions -------------------------------------------------

bool NameFits(std::string_view name);  // shorter than kNameSize and no NUL
bool EqualNoCase(std::string_view a, std::string_view b);
bool SameValue(double a, double b);
// Copies into the caller's buffer of `size` bytes; an oversized text leaves
// the buffer empty.
void CopyOut(const std::string &text, char *buffer, size_t size);

// Definitions in the engine's bracketed dialect.
std::string Number(double v);
std::string Text(const Object &o);

// Equality of definitions (the object's own name aside where a kind says so).
bool Equal(const Object &a, const Object &b);

// The reader of bracketed definitions: one node per keyword.
struct Node {
  std::string keyword;  // upper case
  struct Item {
    enum Type { String, Number, Child } type;
    std::string text;
    double number = 0.0;
    std::unique_ptr<Node> child;
  };
  std::vector<Item> items;
};
// Every top-level node of a text (separated by commas), or nothing when the
// text is not well formed.
std::optional<std::vector<Node>> ReadNodes(std::string_view text);
// A record from a node of the stand-in's own dialect, or null.
std::unique_ptr<Object> FromNode(const Node &node);
std::unique_ptr<Object> FromText(std::string_view text);

// ---- tables ----------------------------------------------------------------

struct ParameterDefault {
  int slot;
  const char *name;
  double value;
};
struct ProjectionEntry {
  const char *name;
  int32_t code;
  const char *method;  // what PROJ names the method; null: PROJ cannot import it
  std::vector<ParameterDefault> defaults;
};
const std::vector<ProjectionEntry> &Projections();
// The importable projection of a name or code, or null.
const ProjectionEntry *FindProjection(std::string_view name);
const ProjectionEntry *FindProjection(int32_t code);
// The slot of a parameter name in a projection's array (-1: none known).
int SlotOf(const ProjectionEntry *projection, std::string_view parameter);

struct CodeName {
  int32_t code;
  const char *name;
};
const std::vector<CodeName> &ParameterTable();
const std::vector<CodeName> &MethodTable();
const CodeName *FindCode(const std::vector<CodeName> &table, int32_t code);
const CodeName *FindName(const std::vector<CodeName> &table, std::string_view name);

// ---- PROJ ------------------------------------------------------------------

// This thread's PROJ context.
PJ_CONTEXT *Context();

enum class TableKind {
  AngularUnit,
  LinearUnit,
  Spheroid,
  Datum,
  PrimeM,
  Parameter,
  Projection,
  Method,
  GeogCS,
  ProjCS,
  GeogTran,
  VDatum,
  VertCS,
};
struct TableEntry {
  int32_t code;
  std::string name;
};
// The predefined objects of a kind, built on first use.
const std::vector<TableEntry> &Predefined(TableKind kind);
// The predefined object of a kind for a code, or null.
std::unique_ptr<Object> Factory(TableKind kind, int32_t code);
// The code of the predefined object of the record's kind with the same name
// and definition, or 0.
int32_t CodeFor(const Object &o);

// A coordinate system from a definition PROJ accepts: a GeogCS or a ProjCS.
std::unique_ptr<Object> CoordSysFromText(std::string_view text, bool projectedOnly);
std::unique_ptr<Object> VertCSFromText(std::string_view text);
std::unique_ptr<Object> PartFromText(std::string_view text, Kind kind);

// Converts count (x, y) pairs in place; false when the system has no PROJ
// transformation.
bool Transform(const ProjCS &system, bool forward, int64_t count, double *points);

}  // namespace pe

#endif
