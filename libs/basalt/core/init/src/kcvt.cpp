// Units of measure: unit records, the units file's grammar actions, the two
// process chains, lookup by name, conversions, comparisons, the unit list
// for choice lists and the packed degrees-minutes-seconds conversions.
#include "kcvt.h"

#include "kawp.h"
#include "kfga_polyeval.h"
#include "kfio_fs.h"
#include "kgda.h"
#include "klex.h"
#include "kmsc.h"
#include "kthr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using T = Ktxt_TChar;

extern "C" {
int32_t kcvt_private = 0;
int32_t *kmsc_AddressOf_kcvt_private(void) { return &kcvt_private; }
}

namespace {

Kerr_ErrorReport *Report(const T *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *format,
                         ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, severity, cause, format, args);
  va_end(args);
  return r;
}

// Hands a report to the caller's slot (replacing the call's own earlier
// report), or drops it when there is none.
void Give(Kerr_ErrorReport **err, Kerr_ErrorReport *report) {
  if (err) {
    kerr_DeleteErrorReportEx(err);
    *err = report;
  } else {
    kerr_DeleteErrorReportEx(&report);
  }
}

// Every entry point clears its slot first (without freeing what it held),
// so a chain found there later is the call's own.
void Clear(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
}

int32_t Severity(const Kerr_ErrorReport *r) { return r ? r->severity : 0; }

bool Compatible(int32_t a, int32_t b) {
  return a == b || a == KCVT_TYPE_ANY || b == KCVT_TYPE_ANY || a == KCVT_TYPE_SCALE || b == KCVT_TYPE_SCALE;
}

// The first linear coefficient and the first constant of a transform; both
// are the first element of their arrays in any storage order.
double FirstCoefficient(const Kfga_Polynomial *p) { return *reinterpret_cast<const double *>(p->polycoefmtx->data); }
double FirstConstant(const Kfga_Polynomial *p) { return *reinterpret_cast<const double *>(p->polycoefvector->data); }

// Where element (row, column) of an f64 array lies, in its storage order.
unsigned char *ElementAt(const Kgda_BaseData *b, int32_t row, int32_t column) {
  const bool byColumn = b->objecttype == KGDA_MATRIX_OBJECT;
  const size_t line = static_cast<size_t>(byColumn ? column : row);
  const size_t within = static_cast<size_t>(byColumn ? row : column);
  return b->data + line * static_cast<size_t>(b->pitch) + within * sizeof(double);
}

double Element(const Kgda_BaseData *b, int32_t row, int32_t column) {
  double v;
  std::memcpy(&v, ElementAt(b, row, column), sizeof v);
  return v;
}

// An order-1 transform over two coordinates whose linear part is the 2 x 2
// identity and whose constants are (0, 0). Any other shape or pixel type
// is applied rather than skipped.
bool IsIdentity(const Kfga_Polynomial *p) {
  if (p->order != 1 || p->numdimtransform != 2 || p->numdimpolynomial != 2) return false;
  const Kgda_BaseData *m = p->polycoefmtx, *c = p->polycoefvector;
  if (!m || !c || !m->data || !c->data || m->datatype != KGDA_TYPE_F64 || c->datatype != KGDA_TYPE_F64 ||
      m->numrows != 2 || m->numcolumns != 2 || c->numrows != 2 || c->numcolumns != 1)
    return false;
  return Element(m, 0, 0) == 1.0 && Element(m, 0, 1) == 0.0 && Element(m, 1, 0) == 0.0 && Element(m, 1, 1) == 1.0 &&
         Element(c, 0, 0) == 0.0 && Element(c, 1, 0) == 0.0;
}

// s * I + (o, o) over two coordinates, in double precision.
Kfga_Polynomial *ScaleOffset(double s, double o, Kerr_ErrorReport **err) {
  Kfga_Polynomial *p = kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, err);
  if (!p) return nullptr;
  kfga_PolynomialDiagScalar(p, s, err);
  if (!(err && *err)) kgda_BaseDataSetScalar(p->polycoefvector, o, 0, 0, err);
  if (err && *err) {
    kfga_PolynomialDelete(p, nullptr);
    return nullptr;
  }
  return p;
}

void SetElement(Kgda_BaseData *b, int32_t row, int32_t column, double v) {
  std::memcpy(ElementAt(b, row, column), &v, sizeof v);
}

// The inverse of s * I + (o, o) for an ordinary scale and offset, made
// directly: what the general inversion (a pivoted LU solve, then the
// constants as -(M' t)) computes for this shape, bit for bit: 1 / s on the
// diagonal, zeros of the sign of s off it, and -((1 / s) * o) for both
// constants. Null for the cases left to the general inversion: a scale
// whose magnitude the solver's pivot search sees as zero (it compares in
// single precision), a zero product (1 / s) * o other than that of +0
// under a positive scale (the sign of a sum of zeros depends on the
// solver's order of sums) and anything not finite.
Kfga_Polynomial *DirectInverse(double s, double o, Kerr_ErrorReport **err) {
  if (!std::isfinite(s) || !std::isfinite(o) || static_cast<float>(std::fabs(s)) == 0.0f) return nullptr;
  const double r = 1.0 / s;
  const double product = r * o;
  if (product == 0.0 && (o != 0.0 || s < 0 || std::signbit(o))) return nullptr;
  const double c = -product;
  if (r == 0.0 || !std::isfinite(r) || !std::isfinite(c)) return nullptr;
  Kfga_Polynomial *p = kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, err);
  if (!p) return nullptr;
  Kgda_BaseData *m = p->polycoefmtx, *v = p->polycoefvector;
  if (!m || !v || !m->data || !v->data || m->datatype != KGDA_TYPE_F64 || v->datatype != KGDA_TYPE_F64 ||
      m->numrows != 2 || m->numcolumns != 2 || v->numrows != 2 || v->numcolumns != 1) {
    kfga_PolynomialDelete(p, nullptr);
    return nullptr;
  }
  const double zero = s < 0 ? -0.0 : 0.0;
  SetElement(m, 0, 0, r);
  SetElement(m, 1, 0, zero);
  SetElement(m, 0, 1, zero);
  SetElement(m, 1, 1, r);
  SetElement(v, 0, 0, c);
  SetElement(v, 1, 0, c);
  return p;
}

// The inverse of a scale-offset transform. One whose inverse is not finite
// (a zero, infinite or NaN scale or offset) converts nothing usefully and
// is refused like a singular one.
Kfga_Polynomial *Inverse(double scale, double offset, Kfga_Polynomial *toStd, Kerr_ErrorReport **err) {
  if (Kfga_Polynomial *direct = DirectInverse(scale, offset, err)) return direct;
  if (err && *err) return nullptr;
  Kfga_Polynomial *p = kfga_PolynomialInvert(toStd, nullptr, err);
  if (!p) return nullptr;
  const double a = FirstCoefficient(p), b = FirstConstant(p);
  if (a == 0.0 || !std::isfinite(a) || !std::isfinite(b)) {
    kfga_PolynomialDelete(p, nullptr);
    Give(err, Report(KTXT_T("kcvt_UnitNew"), 4, 2, nullptr, KTXT_T("the transform has no finite inverse")));
    return nullptr;
  }
  return p;
}

// ---- Readings of unit files, shared by the process ----

const T *EtcVariable() { return BASALT_TEXT_WIDE ? KTXT_T("TLX_ETC_PATH") : KTXT_T("OSTRA_ETC_PATH"); }

// The units one parse of a file gave, with what identifies the file it read
// (device, inode, size, modification time and its bytes). Immutable once
// made; freed with its last holder.
struct Reading {
  Kcvt_Unit *head = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t seconds = 0, nanoseconds = 0;
  std::string bytes;
  Reading() = default;
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;
  ~Reading() {
    kcvt_UnitListFree(head);
    kcvt_UnitFree(&head);
  }
  bool SameFile(const Reading &o) const {
    return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
           nanoseconds == o.nanoseconds && bytes == o.bytes;
  }
};
using SharedReading = std::shared_ptr<const Reading>;

// The file's identity and bytes; false when it cannot be read whole.
bool Identify(const T *path, Reading &out) {
  const std::string narrow = ktxt::narrow(std::basic_string<T>(path));
  const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.seconds = st.st_mtim.tv_sec;
    out.nanoseconds = st.st_mtim.tv_nsec;
    out.bytes.assign(static_cast<size_t>(st.st_size), '\0');
    size_t at = 0;
    while (ok && at < out.bytes.size()) {
      const ssize_t n = ::read(fd, out.bytes.data() + at, out.bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else at += static_cast<size_t>(n);
    }
    char extra;
    if (ok && ::read(fd, &extra, 1) != 0) ok = false;  // grew while read
  }
  ::close(fd);
  return ok;
}

// The last good reading of each file (by device and inode).
std::mutex g_readingsMutex;
std::vector<SharedReading> &Readings() {
  static auto *readings = new std::vector<SharedReading>;  // outlives exit-time users
  return *readings;
}

// The units of the file kcvt_UnitsFileParse would read for this name (NULL:
// "units.dat"), reported exactly as it reports. A file whose identity and
// bytes are those of an earlier good reading gives that reading again; any
// other is parsed anew, and kept for later readers when it stayed the same
// while it was parsed. Nothing is reused when the parse could differ for
// the same bytes: a file that includes others ('@'), or a thread that set
// scanner callbacks, capture or debugging (those see every parse).
SharedReading ReadShared(const T *name, Kerr_ErrorReport **err) {
  if (!name) name = KTXT_T("units.dat");
  auto parse = [&] {
    auto reading = std::make_shared<Reading>();
    reading->head = kcvt_UnitsFileParse(KCVT_SOURCE_FILE, name, err);
    return reading->head ? SharedReading(std::move(reading)) : SharedReading();
  };
  if (klex_ThreadSettingsInEffect()) return parse();
  Kerr_ErrorReport *r = nullptr;
  _kfio_SearchList *list = kfio_CreateSLFromEnv(nullptr, EtcVariable(), KTXT_T("."), &r);
  T *found = r ? nullptr : kfio_Which(list, name, &r);
  kfio_FreeSL(list);
  kerr_DeleteErrorReportEx(&r);
  Reading before;
  const bool identified = found && Identify(found, before) && before.bytes.find('@') == std::string::npos;
  if (!identified) {
    kmsc_HeapFree(found);
    return parse();
  }
  std::lock_guard<std::mutex> lock(g_readingsMutex);
  auto &readings = Readings();
  for (const SharedReading &kept : readings)
    if (kept->SameFile(before)) {
      kmsc_HeapFree(found);
      Clear(err);
      return kept;
    }
  SharedReading made = parse();
  // Kept only when the file read before the parse is the file after it.
  Reading after;
  if (made && Identify(found, after) && after.SameFile(before)) {
    auto *reading = const_cast<Reading *>(made.get());
    reading->device = before.device;
    reading->inode = before.inode;
    reading->size = before.size;
    reading->seconds = before.seconds;
    reading->nanoseconds = before.nanoseconds;
    reading->bytes = std::move(before.bytes);
    bool replaced = false;
    for (SharedReading &kept : readings)
      if (kept->device == made->device && kept->inode == made->inode) {
        kept = made;
        replaced = true;
      }
    if (!replaced) readings.push_back(made);
  }
  kmsc_HeapFree(found);
  return made;
}

// ---- The process chains ----

// A zero cell: the first lock makes the chain's mutex (a "not created" cell
// would never lock). The file's units come from a shared reading; units
// added at run time follow them in a chain of their own.
// The reading is held for the life of the process (units handed out stay
// valid), so the chain needs no destructor.
struct Chain {
  Kthr_Mutex cell = nullptr;
  const Reading *file = nullptr;
  const SharedReading *holder = nullptr;  // keeps file; never freed
  Kcvt_Unit *added = nullptr;
  void Hold(SharedReading reading) {
    holder = new SharedReading(std::move(reading));
    file = holder->get();
  }
};
Chain g_lookup;  // kcvt_UnitSetByName's chain (grows with run-time units)
Chain g_listed;  // kcvt_UnitsList's chain

const Kcvt_Unit *FindInChain(const Kcvt_Unit *head, const T *name, const T *lower) {
  for (const Kcvt_Unit *u = head; u; u = u->next) {
    if (!u->name) continue;
    if (ktxt_Text_strcmp(u->name, name) == 0 || ktxt_Text_strcmp(u->name, lower) == 0) return u;
  }
  return nullptr;
}

}  // namespace

// ---- The units file's grammar ----

namespace {

enum Token : int32_t { NAME = 258, STRING, INTEGER, FLOAT, NUMBER, ANGLE, DISTANCE, VOLUME, AREA, TIME, PI };

const Klex_Keyword kKeywords[] = {
    {ANGLE, "angle"}, {DISTANCE, "distance"}, {VOLUME, "volume"}, {AREA, "area"}, {TIME, "time"}, {PI, "pi"},
};

// Rules in grammar order.
enum Rule {
  kFileError = 1,
  kFile,
  kSections,
  kSectionsMore,
  kSection,
  kDistance,
  kAngle,
  kVolume,
  kArea,
  kTime,
  kUnitsNone,
  kUnitsMore,
  kUnit,
  kNameString,
  kNameName,
  kOffsetNone,
  kOffset,
  kFloat,
  kInteger,
  kPi,
  kParentheses,
  kOperand,
  kOperandMinus,
  kMexpr,
  kMultiply,
  kDivide,
  kUexpr,
  kUexprMinus,
  kExpr,
  kAdd,
  kSubtract,
  kScale,
  kScaleAdd
};

// The parser's local data: the current type, the chain being built.
struct ParseState {
  int32_t type = KCVT_TYPE_DISTANCE;
  Kcvt_Unit *chain = nullptr;
  bool handedOver = false;
  // A name reduced from its token belongs to the actions until its unit
  // line is reduced; a parse that fails before leaves it here to free.
  T *pendingName = nullptr;
};

}  // namespace

extern const Klex_TokenDefs kCvtTokenDefs;
const Klex_TokenDefs kCvtTokenDefs = {
    INTEGER, FLOAT, NAME, NUMBER, STRING, static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]), kKeywords};
extern const Klex_ParserTables kCvtTables;

void *KcvtUnitsInit(void *) { return new ParseState; }

void KcvtUnitsFinish(void *user) {
  auto *state = static_cast<ParseState *>(user);
  kmsc_HeapFree(state->pendingName);
  if (!state->handedOver && state->chain) {
    kcvt_UnitListFree(state->chain);
    kcvt_UnitFree(&state->chain);
  }
  delete state;
}

int KcvtUnitsAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *lhs, void **result,
                    Kerr_ErrorReport **report) {
  auto &state = *static_cast<ParseState *>(user);
  double &out = lhs->number;
  auto n = [&](int k) { return top[k].number; };
  switch (rule) {
    case kFileError:
      if (state.chain) {
        kcvt_UnitListFree(state.chain);
        kcvt_UnitFree(&state.chain);
      }
      *result = nullptr;
      break;
    case kFile:
      *result = state.chain;
      state.handedOver = state.chain != nullptr;
      break;
    case kDistance: state.type = KCVT_TYPE_DISTANCE; break;
    case kAngle: state.type = KCVT_TYPE_ANGLE; break;
    case kVolume: state.type = KCVT_TYPE_VOLUME; break;
    case kArea: state.type = KCVT_TYPE_AREA; break;
    case kTime: state.type = KCVT_TYPE_TIME; break;
    case kNameString:
    case kNameName:
      kmsc_HeapFree(state.pendingName);  // left by a line that failed before
      state.pendingName = top[0].text;
      break;
    case kUnit: {
      T *name = top[-3].text;
      if (state.pendingName == name) state.pendingName = nullptr;
      Kerr_ErrorReport *r = nullptr;
      Kcvt_Unit *unit = kcvt_UnitNew(state.type, name, n(-2), n(-1), &r);
      kmsc_HeapFree(name);
      top[-3].text = nullptr;
      if (unit) {
        Kcvt_Unit *head = kcvt_UnitAddToList(state.chain, unit, &r);
        if (r) {
          kcvt_UnitFree(&unit);
        } else {
          state.chain = head;
        }
      }
      if (r) {
        if (state.chain) {
          kcvt_UnitListFree(state.chain);
          kcvt_UnitFree(&state.chain);
        }
        *report = r;
        return KLEX_ERROR;
      }
      break;
    }
    case kOffsetNone: out = 0.0; break;
    case kPi: out = 3.141592653589793; break;
    case kParentheses: out = n(-1); break;
    case kOperandMinus:
    case kUexprMinus: out = -n(0); break;
    case kMultiply: out = n(-2) * n(0); break;
    case kDivide: out = n(-2) / n(0); break;
    case kAdd:
    case kScaleAdd: out = n(-2) + n(0); break;
    case kSubtract: out = n(-2) - n(0); break;
    default: break;  // the value passes through
  }
  return KLEX_CONTINUE;
}

extern "C" {

// ---- Unit records ----

Kcvt_Unit *kcvt_UnitCreate(Kerr_ErrorReport **err) {
  Clear(err);
  auto *u = static_cast<Kcvt_Unit *>(kmsc_HeapMalloc(sizeof(Kcvt_Unit)));
  if (!u) {
    Give(err, Report(KTXT_T("kcvt_UnitCreate"), 1, 2, nullptr, KTXT_T("Error allocating Unit")));
    return nullptr;
  }
  u->next = nullptr;
  u->type = KCVT_TYPE_ANY;
  u->name = nullptr;
  u->toStd = nullptr;
  u->fromStd = nullptr;
  return u;
}

Kcvt_Unit *kcvt_UnitNew(int32_t type, const T *name, double scale, double offset, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitNew");
  Kerr_ErrorReport *r = nullptr;
  Kcvt_Unit *u = kcvt_UnitCreate(&r);
  if (!u) {
    Give(err, Report(fn, 1, 2, r, KTXT_T("Error returned from kcvt_UnitCreate")));
    return nullptr;
  }
  u->type = type;
  auto fail = [&](int32_t number, const T *message) {
    kcvt_UnitFree(&u);
    Give(err, Report(fn, number, 2, r, message));
    return nullptr;
  };
  if (name) {
    u->name = kstr_Duplicate(name);
    if (!u->name) return fail(2, KTXT_T("Error duplicating name"));
  }
  u->toStd = ScaleOffset(scale, offset, &r);
  if (!u->toStd) return fail(3, KTXT_T("Error returned from kfga_PolynomialCreate"));
  u->fromStd = Inverse(scale, offset, u->toStd, &r);
  if (!u->fromStd) return fail(4, KTXT_T("Error returned from kfga_PolynomialInvert"));
  return u;
}

Kcvt_Unit *kcvt_UnitCopy(const Kcvt_Unit *source, Kcvt_Unit *destination, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitCopy");
  if (!source) {
    Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid input Kcvt_Unit")));
    return nullptr;
  }
  Kerr_ErrorReport *r = nullptr;
  const bool made = destination == nullptr;
  Kcvt_Unit *d = destination ? destination : kcvt_UnitCreate(&r);
  if (!d) {
    Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from kcvt_UnitCreate")));
    return nullptr;
  }
  auto fail = [&](int32_t number, const T *message) {
    if (made) kcvt_UnitFree(&d);
    Give(err, Report(fn, number, 2, r, message));
    return nullptr;
  };
  d->type = source->type;
  d->next = nullptr;
  kmsc_HeapFree(d->name);
  d->name = nullptr;
  if (source->name) {
    d->name = kstr_Duplicate(source->name);
    if (!d->name) return fail(3, KTXT_T("Error returned from kstr_Duplicate"));
  }
  // A transform is copied into a fresh polynomial, so a destination of
  // another shape takes the source's.
  struct Part {
    Kfga_Polynomial *Kcvt_Unit::*member;
    int32_t copyNumber;
    const T *copyText;
  };
  const Part parts[] = {
      {&Kcvt_Unit::toStd, 4, KTXT_T("Error returned from kfga_PolynomialCopy for toStd")},
      {&Kcvt_Unit::fromStd, 6, KTXT_T("Error returned from kfga_PolynomialCopy for fromStd")},
  };
  for (const Part &p : parts) {
    kfga_PolynomialDelete(d->*p.member, nullptr);
    d->*p.member = nullptr;
    if (source->*p.member) {
      d->*p.member = kfga_PolynomialCopy(source->*p.member, nullptr, &r);
      if (!(d->*p.member)) return fail(p.copyNumber, p.copyText);
    }
  }
  return d;
}

void kcvt_UnitFree(Kcvt_Unit **unit) {
  if (!unit || !*unit) return;
  Kcvt_Unit *u = *unit;
  kmsc_HeapFree(u->name);
  kfga_PolynomialDelete(u->toStd, nullptr);
  kfga_PolynomialDelete(u->fromStd, nullptr);
  kmsc_HeapFree(u);
  *unit = nullptr;
}

void kcvt_UnitListFree(Kcvt_Unit *unit) {
  if (!unit) return;
  Kcvt_Unit *next = unit->next;
  unit->next = nullptr;
  while (next) {
    Kcvt_Unit *after = next->next;
    kcvt_UnitFree(&next);
    next = after;
  }
}

Kcvt_Unit *kcvt_UnitAddToList(Kcvt_Unit *head, Kcvt_Unit *unit, Kerr_ErrorReport **err) {
  Clear(err);
  if (!head) return unit;
  Kcvt_Unit *last = head;
  for (Kcvt_Unit *u = head; u; u = u->next) {
    if (u->name && unit && unit->name && ktxt_Text_strcmp(u->name, unit->name) == 0) {
      Give(err, Report(KTXT_T("kcvt_UnitAddToList"), 490, 2, nullptr, KTXT_T("Unit of same name already exists")));
      return head;
    }
    last = u;
  }
  last->next = unit;
  return head;
}

// ---- The units file ----

Kcvt_Unit *kcvt_UnitsFileParse(int sourceKind, const void *source, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsFileParse");
  if (sourceKind == KCVT_SOURCE_FILE && !source) source = KTXT_T("units.dat");
  Kerr_ErrorReport *r = nullptr;
  _kfio_SearchList *list = kfio_CreateSLFromEnv(nullptr, EtcVariable(), KTXT_T("."), &r);
  if (r) {
    kfio_FreeSL(list);
    Give(err, Report(fn, 1, 2, r, KTXT_T("Error returned from kfio_CreateSLFromEnv")));
    return nullptr;
  }
  auto *chain = static_cast<Kcvt_Unit *>(
      klex_Parse(&kCvtTables, nullptr, klex_ScannerGet(), sourceKind, source, list, nullptr, &r));
  kfio_FreeSL(list);
  if (r || !chain) {
    if (chain) {
      kcvt_UnitListFree(chain);
      kcvt_UnitFree(&chain);
    }
    Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from klex_Parse")));
    return nullptr;
  }
  return chain;
}

int32_t kcvt_UnitsFileVisit(const T *fileName, Kcvt_UnitVisitor visit, void *argument, Kerr_ErrorReport **err) {
  const SharedReading file = ReadShared(fileName, err);
  if (!file) return 0;
  if (visit)
    for (const Kcvt_Unit *u = file->head; u; u = u->next) visit(u, argument);
  return 1;
}

// ---- Lookup ----

Kcvt_Unit *kcvt_UnitSetByName(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitSetByName");
  if (!name) {
    Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid input unitname")));
    return nullptr;
  }
  bool empty;
  {
    KthrMutex lock(&g_lookup.cell);
    empty = !g_lookup.file;
  }
  if (empty) {
    // Read outside the lock; the first reading stored wins.
    Kerr_ErrorReport *r = nullptr;
    SharedReading file = ReadShared(nullptr, &r);
    if (!file) {
      Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from kcvt_UnitsFileParse")));
      return nullptr;
    }
    KthrMutex lock(&g_lookup.cell);
    if (!g_lookup.file) g_lookup.Hold(std::move(file));
  }
  T *lower = kstr_Duplicate(name);
  if (!lower) {
    Give(err, Report(fn, 2, 2, nullptr, KTXT_T("Error duplicating name")));
    return nullptr;
  }
  kstr_LowerCase(lower);
  const Kcvt_Unit *found;
  {
    KthrMutex lock(&g_lookup.cell);
    found = FindInChain(g_lookup.file->head, name, lower);
    if (!found) found = FindInChain(g_lookup.added, name, lower);
  }
  kmsc_HeapFree(lower);
  if (found) return const_cast<Kcvt_Unit *>(found);

  // Not in the chain: a unit of the projection engine (of any type), else
  // a name that reads as a nonzero number n, the pure scale 1 / n.
  int32_t type;
  double scale;
  if (const Kawp_Word engineUnit = kawp_PE_pe_unit_from_string(name)) {
    type = KCVT_TYPE_ANY;
    scale = kawp_PE_pe_unit_factor(engineUnit);
    kawp_PE_pe_unit_del(engineUnit);
  } else {
    const double number = ktxt_Text_atof(name);
    type = KCVT_TYPE_SCALE;
    scale = number != 0.0 && std::isfinite(number) ? 1.0 / number : 0.0;
  }
  if (scale != 0.0) {
    Kerr_ErrorReport *r = nullptr;
    Kcvt_Unit *unit = kcvt_UnitNew(type, name, scale, 0.0, &r);
    if (!unit) {
      PrintAndFree(Report(fn, 1475, 0, r, KTXT_T("kcvt_UnitNew failed")), r);
    } else {
      KthrMutex lock(&g_lookup.cell);
      // The name is in none of the file's units (looked up above), so only
      // the units added at run time can hold it.
      Kcvt_Unit *head = kcvt_UnitAddToList(g_lookup.added, unit, &r);
      if (!r) {
        g_lookup.added = head;
        return unit;
      }
      // Another thread added the same name meanwhile: its unit stands.
      kerr_DeleteErrorReportEx(&r);
      kcvt_UnitFree(&unit);
      T *again = kstr_Duplicate(name);
      if (again) kstr_LowerCase(again);
      found = FindInChain(g_lookup.added, name, again ? again : name);
      kmsc_HeapFree(again);
      if (found) return const_cast<Kcvt_Unit *>(found);
    }
  }
  Give(err, Report(fn, 3, 2, nullptr, KTXT_T("unitname %s not found"), name));
  return nullptr;
}

// ---- Conversions ----

void kcvt_UnitsConvert(const double *input, const Kcvt_Unit *from, double *output, const Kcvt_Unit *to, int32_t count,
                       Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsConvert");
  if (!from) {
    Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Uninitialized input Unit structure")));
    return;
  }
  if (!to) {
    Give(err, Report(fn, 2, 2, nullptr, KTXT_T("Uninitialized output Unit structure")));
    return;
  }
  double c = 1.0, d = 0.0;
  const bool compatible = Compatible(from->type, to->type) && from->toStd && to->fromStd;
  if (compatible) {
    const double aFrom = FirstCoefficient(from->toStd), bFrom = FirstConstant(from->toStd);
    const double aTo = FirstCoefficient(to->fromStd), bTo = FirstConstant(to->fromStd);
    c = aTo * aFrom;
    d = aTo * bFrom + bTo;
  }
  if (input && output)
    for (int32_t i = 0; i < count; ++i) output[i] = d + c * input[i];
  if (!compatible) Give(err, Report(fn, 3, 1, nullptr, KTXT_T("Units are not of same type")));
}

void kcvt_UnitsConvertByName(const double *input, const T *from, double *output, const T *to, int32_t count,
                             Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsConvertByName");
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *a = kcvt_UnitSetByName(from, &r);
  if (!a) {
    Give(err, Report(fn, 1, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName for inUnit")));
    return;
  }
  const Kcvt_Unit *b = kcvt_UnitSetByName(to, &r);
  if (!b) {
    Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName for outUnit")));
    return;
  }
  kcvt_UnitsConvert(input, a, output, b, count, &r);
  if (r) {
    const int32_t severity = Severity(r);
    Give(err, Report(fn, 3, severity, r, KTXT_T("Error returned from kcvt_UnitsConvert")));
  }
}

Kgda_BaseData *kcvt_UnitsConvertMatrix(Kgda_BaseData *input, const Kcvt_Unit *from, Kgda_BaseData *output,
                                       const Kcvt_Unit *to, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsConvertMatrix");
  if (!input) {
    Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid input matrix")));
    return output;
  }
  if (!from) {
    Give(err, Report(fn, 2, 2, nullptr, KTXT_T("Uninitialized input Unit structure")));
    return output;
  }
  if (!to) {
    Give(err, Report(fn, 3, 2, nullptr, KTXT_T("Uninitialized output Unit structure")));
    return output;
  }
  Kerr_ErrorReport *r = nullptr;
  if (!output) {
    output = kgda_BaseDataCreate(input->numrows, input->numcolumns, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, &r);
    if (!output) {
      Give(err, Report(fn, 4, 2, r, KTXT_T("Error returned from kfga_MatrixCreate")));
      return nullptr;
    }
  }
  // Copies the input unless the output is the input itself; false after
  // a failure.
  auto copy = [&](int32_t number) {
    if (output == input) return true;
    Kerr_ErrorReport *cause = nullptr;
    kgda_BaseDataCopy(input, output, &cause);
    if (cause) Give(err, Report(fn, number, 2, cause, KTXT_T("Error returned from kfga_MatrixCopy")));
    return cause == nullptr;
  };
  // Applies a transform from source to the output; false after a failure.
  auto apply = [&](Kgda_BaseData *source, const Kfga_Polynomial *transform, int32_t number) {
    Kerr_ErrorReport *cause = nullptr;
    kfga_PolyTransCoords(source, output, const_cast<Kfga_Polynomial *>(transform), nullptr, &cause);
    if (cause) Give(err, Report(fn, number, 2, cause, KTXT_T("Error returned from kfga_PolyTransCoords")));
    return cause == nullptr;
  };
  if (!Compatible(from->type, to->type) || !from->toStd || !to->fromStd) {
    if (copy(6)) Give(err, Report(fn, 5, 1, nullptr, KTXT_T("Units are not of same type")));
    return output;
  }
  const bool fromIdentity = IsIdentity(from->toStd), toIdentity = IsIdentity(to->fromStd);
  if (fromIdentity && toIdentity) {
    copy(7);
  } else if (fromIdentity) {
    apply(input, to->fromStd, 8);
  } else if (toIdentity) {
    apply(input, from->toStd, 9);
  } else if (apply(input, from->toStd, 10)) {
    // The second transform runs in place, from the output to the output.
    apply(output, to->fromStd, 11);
  }
  return output;
}

Kgda_BaseData *kcvt_UnitsConvertMatrixByName(Kgda_BaseData *input, const T *from, Kgda_BaseData *output, const T *to,
                                             Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsConvertMatrixByName");
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *a = kcvt_UnitSetByName(from, &r);
  if (!a) {
    Give(err, Report(fn, 1, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName for inUnit")));
    return output;
  }
  const Kcvt_Unit *b = kcvt_UnitSetByName(to, &r);
  if (!b) {
    Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName for outUnit")));
    return output;
  }
  Kgda_BaseData *result = kcvt_UnitsConvertMatrix(input, a, output, b, &r);
  if (r) {
    const int32_t severity = Severity(r);
    Give(err, Report(fn, 3, severity, r, KTXT_T("Error returned from kcvt_UnitsConvertMatrix")));
  }
  return result;
}

// ---- Comparisons and types ----

int32_t kcvt_UnitsCompare(const Kcvt_Unit *a, const Kcvt_Unit *b, Kerr_ErrorReport **err) {
  Clear(err);
  if (a == b) return 1;
  if (!a || !b || !Compatible(a->type, b->type)) return 0;
  // The same scale and offset: 0 and 1 come back as themselves. Scales
  // such as 0.3048 and its inverse meet only to rounding, so the values are
  // compared to a few units of the last place, not exactly.
  const double in[2] = {0.0, 1.0};
  double out[2] = {0.0, 0.0};
  Kerr_ErrorReport *r = nullptr;
  kcvt_UnitsConvert(in, a, out, b, 2, &r);
  if (r) {
    Give(err,
         Report(KTXT_T("kcvt_UnitsCompare"), 2393, Severity(r), r, KTXT_T("Error returned from kcvt_UnitsConvert")));
    return 0;
  }
  constexpr double kTolerance = 1e-12;
  for (int i = 0; i < 2; ++i)
    if (!(std::fabs(out[i] - in[i]) <= kTolerance * (1.0 + std::fabs(in[i])))) return 0;
  return 1;
}

int32_t kcvt_UnitsCompareByName(const T *a, const T *b, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsCompareByName");
  if (a == b) return 1;
  if (!a || !b) return 0;
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *ua = kcvt_UnitSetByName(a, &r);
  if (!ua) {
    Give(err, Report(fn, 2339, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName")));
    return 0;
  }
  const Kcvt_Unit *ub = kcvt_UnitSetByName(b, &r);
  if (!ub) {
    Give(err, Report(fn, 2342, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName")));
    return 0;
  }
  const int32_t same = kcvt_UnitsCompare(ua, ub, &r);
  if (r) {
    Give(err, Report(fn, 2348, 2, r, KTXT_T("Error returned from kcvt_UnitsCompare")));
    return 0;
  }
  return same;
}

int32_t kcvt_UnitsCompareType(const T *name, int32_t type, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *u = kcvt_UnitSetByName(name, &r);
  if (!u) {
    Give(err, Report(KTXT_T("kcvt_UnitsCompareType"), 2433, 2, r, KTXT_T("Could not parse input unit")));
    return 0;
  }
  return u->type == type ? 1 : 0;
}

int32_t kcvt_UnitTypeByName(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *u = kcvt_UnitSetByName(name, &r);
  if (!u) {
    Give(err, Report(KTXT_T("kcvt_UnitTypeByName"), 2465, 2, r, KTXT_T("Could not parse input unit")));
    return -1;
  }
  return u->type;
}

int32_t kcvt_UnitsTypeCompatibilityCheckByName(const T *a, const T *b, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_UnitsTypeCompatibilityCheckByName");
  Kerr_ErrorReport *r = nullptr;
  const Kcvt_Unit *ua = kcvt_UnitSetByName(a, &r);
  if (!ua) {
    Give(err, Report(fn, 1, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName for inUnit")));
    return 0;
  }
  const Kcvt_Unit *ub = kcvt_UnitSetByName(b, &r);
  if (!ub) {
    Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from kcvt_UnitSetByName for outUnit")));
    return 0;
  }
  return Compatible(ua->type, ub->type) ? 1 : 0;
}

// ---- The unit list ----

_kstr_StringList *kcvt_UnitsList(int32_t type, const _kstr_StringList *names, double low, double high,
                                 double tolerance) {
  const T *fn = KTXT_T("kcvt_UnitsList");
  std::vector<double> factors;
  double smallest = 0.0, largest = 0.0;
  const int32_t given = names ? names->count : 0;
  for (int32_t i = 0; i < given; ++i) {
    const T *name = names->strings[i];
    Kerr_ErrorReport *r = nullptr;
    const Kcvt_Unit *u = name ? kcvt_UnitSetByName(name, &r) : nullptr;
    if (!u) {
      PrintAndFree(
          Report(fn, 2181, 2, r, KTXT_T("Unable to recognize unit string '%s'"), name ? name : KTXT_T("NULL")));
      return nullptr;
    }
    if (type == KCVT_TYPE_ANY) type = u->type;
    if (u->type != type) {
      PrintAndFree(
          Report(fn, 2192, 2, nullptr, KTXT_T("Unit string '%s' is inconsistent with requested unit type"), name));
      return nullptr;
    }
    const double f = FirstCoefficient(u->toStd);
    if (factors.empty() || f < smallest) smallest = f;
    if (factors.empty() || f > largest) largest = f;
    factors.push_back(f);
  }
  const double lower = std::isnan(low) ? -HUGE_VAL : (given > 0 ? low * smallest : low);
  const double upper = std::isnan(high) ? HUGE_VAL : (given > 0 ? high * largest : high);

  Kerr_ErrorReport *r = nullptr;
  _kstr_StringList *result = names ? kstr_StringListCopy(names, nullptr, &r) : kstr_StringListCreate(0, &r);
  if (!result) {
    PrintAndFree(r);
    return nullptr;
  }
  KthrMutex lock(&g_listed.cell);
  if (!g_listed.file) {
    SharedReading file = ReadShared(nullptr, &r);
    if (file) g_listed.Hold(std::move(file));
    if (!g_listed.file) {
      PrintAndFree(r);
      kstr_StringListDelete(result, nullptr);
      return nullptr;
    }
  }
  for (const Kcvt_Unit *u = g_listed.file->head; u; u = u->next) {
    if (u->type != type || !u->name) continue;
    const double scale = FirstCoefficient(u->toStd);
    if (scale < lower || scale > upper) continue;
    bool skip = false;
    for (int32_t i = 0; i < given && !skip; ++i) skip = names->strings[i] && kstr_Eqic(u->name, names->strings[i]);
    if (!std::isnan(tolerance))
      for (double f : factors)
        if (std::fabs((scale - f) / f) < tolerance) skip = true;
    if (skip) continue;
    _kstr_StringList *grown = kstr_StringListAppend(result, u->name, &r);
    if (!grown) {
      PrintAndFree(Report(fn, 2282, 2, r, KTXT_T("Memory allocation failure")), r);
      kstr_StringListDelete(result, nullptr);
      return nullptr;
    }
    result = grown;
    factors.push_back(scale);
  }
  return result;
}

// ---- Packed degrees-minutes-seconds ----

namespace {
// The packed form's degree and minute multipliers of a version; an unknown
// version is reported for fn.
bool Multipliers(int32_t version, double &degree, double &minute, const T *fn, Kerr_ErrorReport **err) {
  if (version == 0) {
    degree = 1000000.0;
    minute = 1000.0;
    return true;
  }
  if (version == 1) {
    degree = 10000.0;
    minute = 100.0;
    return true;
  }
  Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid DMS version")));
  return false;
}
}  // namespace

void kcvt_GCTPPackedDMS2DecimalDegrees(const double *input, double *output, int32_t count, int32_t version,
                                       Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_GCTPPackedDMS2DecimalDegrees");
  double degreeMul, minuteMul;
  if (!Multipliers(version, degreeMul, minuteMul, fn, err)) return;
  for (int32_t i = 0; i < count; ++i) {
    const double x = input[i];
    const double a = std::fabs(x);
    if (!std::isfinite(a) || a >= 9.0e15) {
      Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid packed decimal value")));
      continue;
    }
    const auto whole = static_cast<int64_t>(a);
    const auto dmul = static_cast<int64_t>(degreeMul), mmul = static_cast<int64_t>(minuteMul);
    const int64_t degrees = whole / dmul;
    const int64_t minutes = (whole % dmul) / mmul;
    const double rest = a - static_cast<double>(degrees * dmul + minutes * mmul);
    const double scaled = rest * 100000.0;
    auto seconds = static_cast<int64_t>(scaled);
    if (scaled - static_cast<double>(seconds) >= 0.5) ++seconds;
    if (degrees > 180 || minutes > 60 || seconds > 6000000) {
      Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid packed decimal value")));
      continue;
    }
    const double sign = x < 0 ? -1.0 : 1.0;
    output[i] = sign * (static_cast<double>(degrees) + static_cast<double>(minutes) / 60.0 +
                        static_cast<double>(seconds) / 100000.0 / 3600.0);
  }
}

void kcvt_DecimalDegrees2GCTPPackedDMS(const double *input, double *output, int32_t count, int32_t version,
                                       Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_DecimalDegrees2GCTPPackedDMS");
  double degreeMul, minuteMul;
  if (!Multipliers(version, degreeMul, minuteMul, fn, err)) return;
  for (int32_t i = 0; i < count; ++i) {
    const double x = input[i];
    double sign = x < 0 ? -1.0 : 1.0;
    double a = std::fabs(x);
    if (x > 0 && a > 180.0 && a <= 360.0) {
      a = 360.0 - a;
      sign = -1.0;
    }
    if (!(a <= 180.0 + 1.0)) {  // NaN and values far out fail below
      Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid decimal degrees")));
      return;
    }
    double degrees = std::floor(a);
    const double fraction = (a - degrees) * 60.0;
    double minutes = std::floor(fraction);
    double seconds = (fraction - minutes) * 60.0;
    if (60.0 - seconds < 1e-10) {
      seconds = 0.0;
      minutes += 1.0;
    }
    if (minutes >= 60.0) {
      minutes = 0.0;
      degrees += 1.0;
    }
    if (degrees > 180.0) {
      Give(err, Report(fn, 1, 2, nullptr, KTXT_T("Invalid decimal degrees")));
      return;
    }
    output[i] = sign * (degrees * degreeMul + minutes * minuteMul + seconds);
  }
}

void kcvt_GCTPPackedDMS2Radians(const double *input, double *output, int32_t count, int32_t version,
                                Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_GCTPPackedDMS2Radians");
  Kerr_ErrorReport *r = nullptr;
  kcvt_GCTPPackedDMS2DecimalDegrees(input, output, count, version, &r);
  if (r) {
    Give(err, Report(fn, 1, 2, r, KTXT_T("Error returned from kcvt_GCTPPackedDMS2DecimalDegrees")));
    return;
  }
  kcvt_UnitsConvertByName(output, KTXT_T("dd"), output, KTXT_T("radians"), count, &r);
  if (r) Give(err, Report(fn, 2, Severity(r), r, KTXT_T("Error returned from kcvt_UnitsConvertByName")));
}

void kcvt_Radians2GCTPPackedDMS(const double *input, double *output, int32_t count, int32_t version,
                                Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kcvt_Radians2GCTPPackedDMS");
  Kerr_ErrorReport *r = nullptr;
  kcvt_UnitsConvertByName(input, KTXT_T("radians"), output, KTXT_T("dd"), count, &r);
  if (r) {
    const int32_t severity = Severity(r);
    Give(err, Report(fn, 1, severity, r, KTXT_T("Error returned from kcvt_UnitsConvertByName")));
    if (severity >= 2) return;
  }
  kcvt_DecimalDegrees2GCTPPackedDMS(output, output, count, version, &r);
  if (r) Give(err, Report(fn, 2, 2, r, KTXT_T("Error returned from kcvt_DecimalDegrees2GCTPPackedDMS")));
}

void kcvt_DD2DMS(double x, double *d, double *m, double *s) {
  const double a = std::fabs(x);
  double deg = std::floor(a);
  const double total = std::floor((a - deg) * 3600.0 + 0.5);
  double min = std::floor(total / 60.0);
  double sec = total - 60.0 * min;
  if (sec >= 60.0) {
    sec -= 60.0;
    min += 1.0;
  }
  if (min >= 60.0) {
    min -= 60.0;
    deg += 1.0;
  }
  if (d) *d = x < 0 ? -deg : deg;
  if (m) *m = min;
  if (s) *s = sec;
}

double kcvt_DMS2DD(double d, double m, double s) {
  const double sign = d < 0 ? -1.0 : 1.0;
  return sign * (std::fabs(d) + m / 60.0 + s / 3600.0);
}

}  // extern "C"
