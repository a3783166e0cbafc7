// Projection libraries: the instance of each library (its module and entry
// points), the bridge in front of a library whose text width differs from
// the build's, the process's list of instances, and the native record of a
// projection started in a library.
//
// An instance is created once per library path and kept for the life of
// the process. Calls into one library are serialised by the mutex of the
// library's own instance (a bridge uses the mutex of the instance it
// wraps); the thread-unsafe section guards only the instance list.
//
// The bridge converts every text of the parameters (the projection, its
// spheroid, the spheroid's datum and the datum's shift surface) into the
// library's width, calls the library with records of that width, and
// converts the report the library leaves into the build's chain. The
// handle it gives back is a small record holding the library's handle and
// the bridge.
#include "kprj/kprj_text.h"
#include "kprj_external.h"
#include "kprj_report.h"

#include "KerrException.h"
#include "kbuf.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"

#include <cfenv>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

#if KPRJ_TEXT_WIDE
using OtherChar = char;
// Compared in CreateInstance with the width the library declares; a difference puts a bridge in
// front of it.
constexpr bool kBuildWide = true;
#else
using OtherChar = char16_t;
constexpr bool kBuildWide = false;
#endif
using OtherString = std::basic_string<OtherChar>;

// ---- Records of the other width ----
// The same layout as kprj_records.h with the other text type; checked
// against the build's own records below.

template <class C>
struct XCharStr {
  int32_t count;
  C *data;
};

template <class C>
struct XShiftSurface {
  // Selects the member of u that is in use; OtherParameters::Surface switches on it to know which
  // pointers are texts.
  int32_t kind;
  C *name;
  union {
    struct {
      double extent[4];
      double latShift, lonShift, heightShift;
    } constant;
    struct {
      double extent[4];
      double normalisation[4];
      Kprj_MreTableEntry *latTable, *lonTable, *heightTable;
    } regression;
    struct {
      C *resample;
      double *noData;
      C *latGrid, *lonGrid, *heightGrid, *gridBaseDatum;
    } grid;
    struct {
      C *interpolation, *latFile, *lonFile, *heightFile;
    } vector;
    struct {
      C *surfaceName, *latDll, *lonDll, *heightDll, *gridBaseDatum;
    } external;
  } u;
};

template <class C>
struct XDatum {
  XCharStr<C> datumname;
  int32_t type;
  Kprj_DblArray params;
  XCharStr<C> gridname;
  _kfio_FdRec *gridFile;
  XShiftSurface<C> *shiftSurface;
  C *extraText;
};

template <class C>
struct XSpheroid {
  XCharStr<C> sphereName;
  double a, b, eSquared, radius;
  XDatum<C> *datum;
};

template <class C>
struct XProParameters {
  int32_t proType;
  int32_t proNumber;
  XCharStr<C> proExeName;
  XCharStr<C> proName;
  int32_t proZone;
  Kprj_DblArray proParams;
  XSpheroid<C> *proSpheroid;
};

// NOLINTNEXTLINE(bugprone-macro-parentheses): X names a template, K and f are stringified
#define KPRJ_SAME_LAYOUT(X, K, f) static_assert(offsetof(X<Ktxt_TChar>, f) == offsetof(K, f), #K "." #f)
// With the build's own character type the templates must match the real records exactly. The other
// width changes only what the pointers point to, not their size, so a library built that way sees
// the layout it expects.
static_assert(sizeof(XProParameters<Ktxt_TChar>) == sizeof(Kprj_ProParameters));
static_assert(sizeof(XSpheroid<Ktxt_TChar>) == sizeof(Kprj_Spheroid));
static_assert(sizeof(XDatum<Ktxt_TChar>) == sizeof(Kprj_Datum));
static_assert(sizeof(XShiftSurface<Ktxt_TChar>) == sizeof(Kprj_ShiftSurface));
static_assert(sizeof(XProParameters<OtherChar>) == sizeof(Kprj_ProParameters));
KPRJ_SAME_LAYOUT(XProParameters, Kprj_ProParameters, proExeName);
KPRJ_SAME_LAYOUT(XProParameters, Kprj_ProParameters, proName);
KPRJ_SAME_LAYOUT(XProParameters, Kprj_ProParameters, proZone);
KPRJ_SAME_LAYOUT(XProParameters, Kprj_ProParameters, proParams);
KPRJ_SAME_LAYOUT(XProParameters, Kprj_ProParameters, proSpheroid);
KPRJ_SAME_LAYOUT(XSpheroid, Kprj_Spheroid, a);
KPRJ_SAME_LAYOUT(XSpheroid, Kprj_Spheroid, datum);
KPRJ_SAME_LAYOUT(XDatum, Kprj_Datum, type);
KPRJ_SAME_LAYOUT(XDatum, Kprj_Datum, params);
KPRJ_SAME_LAYOUT(XDatum, Kprj_Datum, gridname);
KPRJ_SAME_LAYOUT(XDatum, Kprj_Datum, gridFile);
KPRJ_SAME_LAYOUT(XDatum, Kprj_Datum, shiftSurface);
KPRJ_SAME_LAYOUT(XDatum, Kprj_Datum, extraText);
// Surface copies whole members of this union as raw bytes, which needs the union to start at the
// same place in both records.
KPRJ_SAME_LAYOUT(XShiftSurface, Kprj_ShiftSurface, u);
#undef KPRJ_SAME_LAYOUT

using OtherReport = Kerr_OtherErrorReport;
using OtherInit = intptr_t (*)(const XProParameters<OtherChar> *, OtherReport **);
using OtherConvert = void (*)(const Kprj_Point *, intptr_t, Kprj_Point *, int32_t, OtherReport **);
using OtherQuit = void (*)(intptr_t, OtherReport **);

// The length excludes the terminator; the returned string supplies its own.
OtherString ToOther(const Ktxt_TChar *text, size_t length) {
  const KprjString own(text, length);
#if KPRJ_TEXT_WIDE
  return ktxt::narrow(own);
#else
  return ktxt::widen(own);
#endif
}

// The parameters in the other width; texts live in this holder, which
// outlives the library call.
class OtherParameters {
 public:
  // Walks from the projection down to the spheroid, datum and shift surface. The records point at
  // one another and at m_texts inside this object, so it must stay in place while the result of
  // get() is in use.
  explicit OtherParameters(const Kprj_ProParameters &p) {
    m_parameters.proType = p.proType;
    m_parameters.proNumber = p.proNumber;
    m_parameters.proExeName = CharStr(p.proExeName);
    m_parameters.proName = CharStr(p.proName);
    m_parameters.proZone = p.proZone;
    // Numbers need no conversion, so the array is shared with the caller's parameters and must
    // outlive this holder's use.
    m_parameters.proParams = p.proParams;
    m_parameters.proSpheroid = p.proSpheroid ? Spheroid(*p.proSpheroid) : nullptr;
  }
  const XProParameters<OtherChar> *get() const { return &m_parameters; }

 private:
  OtherChar *Text(const Ktxt_TChar *s) {
    if (!s) return nullptr;
    // A deque keeps its elements in place when it grows at the end. In a vector the strings could
    // move, and the pointers already given out would dangle.
    m_texts.push_back(ToOther(s, ktxt_Text_strlen(s)));
    return m_texts.back().data();
  }
  // Copies up to count or the first null character, then counts the terminator in the result:
  // "UTM" in a field with count 10 gives length 3 and an out.count of 4. A null or non-positive
  // input gives a null text with count 0.
  XCharStr<OtherChar> CharStr(const Kprj_CharStr &cs) {
    XCharStr<OtherChar> out{0, nullptr};
    if (cs.count <= 0 || !cs.data) return out;
    size_t length = 0;
    while (length < static_cast<size_t>(cs.count) && cs.data[length]) ++length;
    m_texts.push_back(ToOther(cs.data, length));
    out.count = static_cast<int32_t>(m_texts.back().size() + 1);
    out.data = m_texts.back().data();
    return out;
  }
  // Only the union member chosen by kind is filled. For a kind not listed here, the library gets
  // the kind and the name alone.
  XShiftSurface<OtherChar> *Surface(const Kprj_ShiftSurface &s) {
    XShiftSurface<OtherChar> &o = m_surface;
    o = {};
    o.kind = s.kind;
    o.name = Text(s.name);
    switch (s.kind) {
      // Constant and regression surfaces have no text members, so they are copied whole. The
      // regression tables are still the caller's.
      case KPRJ_SURFACE_CONSTANT: std::memcpy(&o.u.constant, &s.u.constant, sizeof o.u.constant); break;
      case KPRJ_SURFACE_REGRESSION: std::memcpy(&o.u.regression, &s.u.regression, sizeof o.u.regression); break;
      case KPRJ_SURFACE_GRID:
        o.u.grid.resample = Text(s.u.grid.resample);
        // A pointer to a number, shared with the caller rather than copied.
        o.u.grid.noData = s.u.grid.noData;
        o.u.grid.latGrid = Text(s.u.grid.latGrid);
        o.u.grid.lonGrid = Text(s.u.grid.lonGrid);
        o.u.grid.heightGrid = Text(s.u.grid.heightGrid);
        o.u.grid.gridBaseDatum = Text(s.u.grid.gridBaseDatum);
        break;
      case KPRJ_SURFACE_VECTOR:
        o.u.vector.interpolation = Text(s.u.vector.interpolation);
        o.u.vector.latFile = Text(s.u.vector.latFile);
        o.u.vector.lonFile = Text(s.u.vector.lonFile);
        o.u.vector.heightFile = Text(s.u.vector.heightFile);
        break;
      case KPRJ_SURFACE_EXTERNAL:
        o.u.external.surfaceName = Text(s.u.external.surfaceName);
        o.u.external.latDll = Text(s.u.external.latDll);
        o.u.external.lonDll = Text(s.u.external.lonDll);
        o.u.external.heightDll = Text(s.u.external.heightDll);
        o.u.external.gridBaseDatum = Text(s.u.external.gridBaseDatum);
        break;
      default: break;
    }
    return &o;
  }
  XDatum<OtherChar> *Datum(const Kprj_Datum &d) {
    m_datum.datumname = CharStr(d.datumname);
    m_datum.type = d.type;
    m_datum.params = d.params;
    m_datum.gridname = CharStr(d.gridname);
    // An open file of this build means nothing to the other build's file
    // layer: the library gets the grid's name only.
    m_datum.gridFile = nullptr;
    m_datum.shiftSurface = d.shiftSurface ? Surface(*d.shiftSurface) : nullptr;
    m_datum.extraText = Text(d.extraText);
    return &m_datum;
  }
  XSpheroid<OtherChar> *Spheroid(const Kprj_Spheroid &s) {
    m_spheroid.sphereName = CharStr(s.sphereName);
    m_spheroid.a = s.a;
    m_spheroid.b = s.b;
    m_spheroid.eSquared = s.eSquared;
    m_spheroid.radius = s.radius;
    m_spheroid.datum = s.datum ? Datum(*s.datum) : nullptr;
    return &m_spheroid;
  }

  std::deque<OtherString> m_texts;
  // One record of each kind is enough, because a projection has at most one spheroid, the spheroid
  // one datum and the datum one surface.
  XShiftSurface<OtherChar> m_surface{};
  XDatum<OtherChar> m_datum{};
  XSpheroid<OtherChar> m_spheroid{};
  XProParameters<OtherChar> m_parameters{};
};

// A report chain of the other width, converted into the build's chain and
// freed; NULL for none.
Kerr_ErrorReport *Converted(OtherReport *&other) {
  if (!other) return nullptr;
  KerrException frame;
  frame.Absorb(&other);
  return frame.Release();
}

// ---- Instances ----

class ProjectionInstance;

// The entry table callers see, with the way back to its instance.
struct Table {
  Kprj_XProjectionEntries entries{};
  ProjectionInstance *owner = nullptr;
};
// Callers hold a pointer to entries, and Of casts it back to the Table around it. That works only
// while entries is the first member.
static_assert(offsetof(Table, entries) == 0);

// Either a loaded library or a bridge wrapping one. A library instance owns its module; a bridge
// has no module and keeps the library alive through m_wrapped. Copying is barred because the table
// points back at its own instance and the destructor closes the module.
class ProjectionInstance {
 public:
  ProjectionInstance() { m_table.owner = this; }
  ProjectionInstance(const ProjectionInstance &) = delete;
  ProjectionInstance &operator=(const ProjectionInstance &) = delete;
  virtual ~ProjectionInstance() {
    if (m_table.entries.module) kdll_Close(m_table.entries.module);
    kmsc_HeapFree(m_table.entries.dllName);
  }

  // Valid only for entries that lie inside a Table, such as those from ProjectionInstanceCreate; a
  // table built elsewhere has no owner behind it. Null gives null.
  static ProjectionInstance *Of(Kprj_XProjectionEntries *entries) {
    return entries ? reinterpret_cast<Table *>(entries)->owner : nullptr;
  }

  Kprj_XProjectionEntries &Entries() { return m_table.entries; }
  // Whether the functions of the table take the build's text width.
  bool OwnWidth() const { return m_ownWidth; }
  void SetOwnWidth(bool own) { m_ownWidth = own; }
  ProjectionInstance *Wrapped() const { return m_wrapped.get(); }
  void Wrap(std::shared_ptr<ProjectionInstance> inner) { m_wrapped = std::move(inner); }
  // The lock of the library behind this instance.
  std::mutex &CallMutex() { return m_wrapped ? m_wrapped->m_mutex : m_mutex; }

 private:
  Table m_table;
  bool m_ownWidth = true;
  std::shared_ptr<ProjectionInstance> m_wrapped;
  std::mutex m_mutex;
};

constexpr const char kSource[] = "ProjectionInstance";
constexpr const char kCreateName[] = "ProjectionInstance::ProjectionInstanceCreate";

// Formats a report on top of cause and throws it, passing cause on to the new report.
[[noreturn]] void Raise(const char *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *format, ...) {
  const KprjString fn = ktxt::twiden(std::string(function));
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *report = kerr_CreateErrorReportV(fn.c_str(), number, 2, cause, format, args);
  va_end(args);
  // If no report can be made, the underlying cause is thrown in its place so that it is not lost.
  if (!report) report = cause;
  throw KerrException(kSource, function, report);
}

// A small record behind a handle the bridge gives out.
struct BridgeHandle {
  // The library's own handle, meaningful only to the wrapped library. BridgeInit allocates the
  // record around it and BridgeQuit deletes it.
  intptr_t handle;
  ProjectionInstance *bridge;
};

// Points hold no text, so they go to the library unchanged and only its report is converted. No
// lock is taken here: the caller, DLLConvert, already holds the library's lock through Guarded.
void BridgeConvert(bool toLL, const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count,
                   Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *h = reinterpret_cast<BridgeHandle *>(handle);
  ProjectionInstance *inner = h && h->bridge ? h->bridge->Wrapped() : nullptr;
  if (!inner) return (void)Fail(err, KTXT_T("ProjectionInstance::Bridge"), 1, nullptr, KTXT_T("Bad DLL instance"));
  const Kprj_XProjectionEntries &e = inner->Entries();
  // The table stores these pointers under the build's signature. The cast restores the one the
  // library really has, whose report is of the other width.
  const auto function = reinterpret_cast<OtherConvert>(toLL ? e.toLL : e.fromLL);
  OtherReport *other = nullptr;
  function(in, h->handle, out, count, &other);
  Kerr_ErrorReport *report = Converted(other);
  // A caller that passes no err does not want the report, so it is freed here.
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
}

void BridgeToLL(const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  BridgeConvert(true, in, handle, out, count, err);
}
void BridgeFromLL(const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  BridgeConvert(false, in, handle, out, count, err);
}
// Ends the library's projection and then deletes the bridge record, even when the library reports
// an error, so the handle must not be used again. A null handle is ignored.
void BridgeQuit(intptr_t handle, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *h = reinterpret_cast<BridgeHandle *>(handle);
  if (!h) return;
  ProjectionInstance *inner = h->bridge ? h->bridge->Wrapped() : nullptr;
  OtherReport *other = nullptr;
  if (inner) reinterpret_cast<OtherQuit>(inner->Entries().quit)(h->handle, &other);
  delete h;
  Kerr_ErrorReport *report = Converted(other);
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
}

// Starts a projection through a bridge; the converted report is left in
// *err and 0 returned when the library fails.
intptr_t BridgeInit(ProjectionInstance &bridge, const Kprj_ProParameters &parameters, Kerr_ErrorReport **err) {
  ProjectionInstance *inner = bridge.Wrapped();
  // Destroyed when this function returns, so the library can use these texts only during its init
  // call unless it copies them.
  const OtherParameters converted(parameters);
  OtherReport *other = nullptr;
  const intptr_t handle = reinterpret_cast<OtherInit>(inner->Entries().init)(converted.get(), &other);
  // Failure is judged by the report and not by the handle. A library handle of 0 without a report
  // counts as success and is wrapped like any other.
  if (other) {
    *err = Converted(other);
    return 0;
  }
  // The non-throwing form is needed because the library's projection is already running; an
  // exception here would skip the quit call below.
  auto *h = new (std::nothrow) BridgeHandle{handle, &bridge};
  if (!h) {
    // The library's projection cannot be handed out: end it again.
    reinterpret_cast<OtherQuit>(inner->Entries().quit)(handle, &other);
    Kerr_ErrorReport *dropped = Converted(other);
    kerr_DeleteErrorReportEx(&dropped);
    Fail(err, KTXT_T("ProjectionInstance::Bridge"), 2, nullptr, KTXT_T("No memory"));
    return 0;
  }
  return reinterpret_cast<intptr_t>(h);
}

// A required entry that is missing or fails to look up throws under the given report number. An
// optional one gives null in both cases.
void *FindEntry(_kdll_Handle *module, const Ktxt_TChar *entry, const KprjString &dllName, int32_t number,
                bool required) {
  Slot sub;
  void *address = kdll_FindIfPresent(module, entry, nullptr, sub.slot());
  if (sub) {
    if (!required) return nullptr;
    Raise(kCreateName, number, sub.release(), KTXT_T("Error returned from kdll_FindIfPresent for %s"), entry);
  }
  if (!address && required)
    Raise(kCreateName, number, nullptr, KTXT_T("%s missing from %s:  DLL ignored"), entry, dllName.c_str());
  return address;
}

// Loads the library, resolves its entry points and decides whether a bridge is needed. Until the
// return, unique_ptr owns the instance, so a throw on the way also closes the module and frees the
// name.
ProjectionInstance *CreateInstance(const Ktxt_TChar *dllName) {
  if (!dllName) Raise(kCreateName, 143, nullptr, KTXT_T("Null dllName"));
  auto instance = std::make_unique<ProjectionInstance>();
  Kprj_XProjectionEntries &e = instance->Entries();
  // The instance keeps its own copy of the path: the destructor frees it, and
  // ProjectionInstanceOpen compares later requests with it.
  e.dllName = kstr_Duplicate(dllName);
  if (!e.dllName) Raise(kCreateName, 152, nullptr, KTXT_T("kstr_Duplicate failed"));
  Slot sub;
  e.module = kdll_Open(dllName, sub.slot());
  if (!e.module) Raise(kCreateName, 155, sub.release(), KTXT_T("Error returned from kdll_Open for %s"), dllName);
  const KprjString name(dllName);
  e.init = reinterpret_cast<Kprj_XProjectionInitFunction>(
      FindEntry(e.module, KTXT_T("kprj_XProjectionInit"), name, 158, true));
  e.toLL = reinterpret_cast<Kprj_XProjectionConvertFunction>(
      FindEntry(e.module, KTXT_T("kprj_XProjectionToLL"), name, 163, true));
  e.fromLL = reinterpret_cast<Kprj_XProjectionConvertFunction>(
      FindEntry(e.module, KTXT_T("kprj_XProjectionFromLL"), name, 168, true));
  e.quit = reinterpret_cast<Kprj_XProjectionQuitFunction>(
      FindEntry(e.module, KTXT_T("kprj_XProjectionQuit"), name, 171, true));
  // This export is optional, and a library without it is taken to use narrow text.
  const auto isUnicode = reinterpret_cast<Kprj_XProjectionIsUnicodeFunction>(
      FindEntry(e.module, KTXT_T("kprj_XProjectionIsUnicode"), name, 0, false));
  const bool libraryWide = isUnicode && isUnicode() == 1;
  // Equal widths need no bridge. In a wide build, a library that answers 1 is returned directly,
  // while one that answers 0 or lacks the export gets wrapped.
  if (libraryWide == kBuildWide) return instance.release();

  // The function pointers in this inner table now take records of the other width and may be
  // called only through the bridge functions.
  instance->SetOwnWidth(false);
  auto bridge = std::make_unique<ProjectionInstance>();
  Kprj_XProjectionEntries &b = bridge->Entries();
  b.dllName = kstr_Duplicate(dllName);
  if (!b.dllName) throw std::runtime_error("dllname copy failure");
  // A bridge's projections are started by ProjectionInstanceInit, which
  // hands the bridge to its initialiser; the table has no init of its own.
  b.init = nullptr;
  // These functions expect a BridgeHandle, not the library's own handle, so they match only
  // handles that BridgeInit gave out.
  b.toLL = &BridgeToLL;
  b.fromLL = &BridgeFromLL;
  b.quit = &BridgeQuit;
  // The bridge becomes the only owner of the library instance, and destroying it also closes the
  // library.
  bridge->Wrap(std::shared_ptr<ProjectionInstance>(instance.release()));
  return bridge.release();
}

// ---- The native record of a library projection ----

using kprj_external::ExternalDll;
using kprj_external::ReleaseState;
using kprj_external::StateOf;

// The block holds nothing but a pointer to the shared state. The state may be null at first, as in
// initializeDLL, which fills it in once the projection has started.
void *CreateBlock(ExternalDll *state, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport **err) {
  Slot sub;
  void *block = kprj_ParametersCreate(sizeof(void *), sub.slot());
  if (!block) {
    Fail(err, function, number, sub.release(), KTXT_T("kprj_ParametersCreate failed"));
    return nullptr;
  }
  *static_cast<ExternalDll **>(block) = state;
  return block;
}

// Calls a library function under its lock; an exception that leaves the
// library becomes a report.
template <class Call>
void Guarded(ProjectionInstance &instance, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport **err,
             Call call) {
  // This mutex is not recursive, so the call must not come back into a function that locks the
  // same library.
  std::lock_guard<std::mutex> lock(instance.CallMutex());
  try {
    call();
  } catch (...) {
    // The library may have left a report before it threw. That one is freed first, because Fail
    // writes a new one into the same place.
    if (err) kerr_DeleteErrorReportEx(err);
    Fail(err, function, number, nullptr, KTXT_T("The projection library raised an exception"));
  }
}

// Shared body of kprj_DLLToLL and kprj_DLLFromLL. Everything is checked before the lock is taken,
// and each check has its own report number for each direction.
void DLLConvert(bool toLL, const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = toLL ? KTXT_T("kprj_DLLToLL") : KTXT_T("kprj_DLLFromLL");
  if (err) *err = nullptr;
  ExternalDll *state = StateOf<ExternalDll>(block);
  if (!state) return (void)Fail(err, fn, toLL ? 1348 : 1300, nullptr, KTXT_T("Invalid input parameters"));
  // The direction decides which array is which: toLL reads projected points and writes geographic
  // ones, fromLL the reverse. The messages name the array by its content, not by input or output.
  const Kprj_Point *geog = toLL ? out : in;
  const Kprj_Point *projected = toLL ? in : out;
  if (!geog) return (void)Fail(err, fn, toLL ? 1351 : 1303, nullptr, KTXT_T("Invalid input geog points"));
  if (!projected) return (void)Fail(err, fn, toLL ? 1354 : 1306, nullptr, KTXT_T("Invalid input projected points"));
  // A count of 0 is an error here, not an empty success.
  if (count < 1) return (void)Fail(err, fn, toLL ? 1357 : 1309, nullptr, KTXT_T("Bad point count"));
  ProjectionInstance *instance = ProjectionInstance::Of(state->instance);
  const Kprj_XProjectionConvertFunction function =
      instance ? (toLL ? instance->Entries().toLL : instance->Entries().fromLL) : nullptr;
  if (!function) return (void)Fail(err, fn, toLL ? 1361 : 1313, nullptr, KTXT_T("Bad DLL instance"));
  Slot sub;
  // For a bridged library this pointer is BridgeToLL or BridgeFromLL and state->handle is a
  // BridgeHandle; Guarded still locks the mutex of the library behind it.
  Guarded(*instance, fn, toLL ? 1361 : 1313, sub.slot(), [&] { function(in, state->handle, out, count, sub.slot()); });
  if (err) *err = sub.release();
}

// The copy does not start a second projection. It gets a block of its own that points at the same
// state, and the reference count records that one more block must be quit. Only a null target is
// accepted.
void *DLLCopy(const void *source, void *target, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_DLLCopyParameters");
  if (err) *err = nullptr;
  if (!source) return Fail(err, fn, 1452, nullptr, KTXT_T("Invalid input parameters")), target;
  if (target) return Fail(err, fn, 1466, nullptr, KTXT_T("Bad interface alert; fix kprj")), target;
  ExternalDll *state = StateOf<ExternalDll>(source);
  void *block = CreateBlock(state, fn, 1475, err);
  // Counted only once the block exists, so a failed allocation leaves the count unchanged.
  if (block && state) state->references.fetch_add(1);
  return block;
}

}  // namespace

// Turns exceptions into a report, so that none crosses the C interface. The new instance is not
// listed here: ProjectionInstanceOpen does that, and a direct call makes a new instance each time.
extern "C" Kprj_XProjectionEntries *ProjectionInstanceCreate(const Ktxt_TChar *dllName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame(kSource, "ProjectionInstanceCreate");
  ProjectionInstance *instance = nullptr;
  try {
    instance = CreateInstance(dllName);
  } catch (...) {
    KerrBoundaryCatch(frame, 257);
  }
  if (instance) return &instance->Entries();
  Kerr_ErrorReport *chain = frame.Release();
  if (err) *err = chain;
  else kerr_DeleteErrorReportEx(&chain);
  return nullptr;
}

// A return of 0 is not proof of failure, since a library may use 0 as a handle; callers must look
// at the report. Null entries give 0 with no report at all.
extern "C" intptr_t ProjectionInstanceInit(Kprj_XProjectionEntries *entries, const Kprj_ProParameters *parameters,
                                           Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  ProjectionInstance *instance = ProjectionInstance::Of(entries);
  if (!instance) return 0;
  KerrException frame(kSource, "ProjectionInstanceInit");
  intptr_t handle = 0;
  bool ok = false;
  try {
    if (!parameters) Raise("ProjectionInstanceInit", 115, nullptr, KTXT_T("Invalid projection parameters"));
    Slot sub;
    {
      // Neither BridgeInit nor a library's own init takes a lock, so the library's mutex is held
      // here around both.
      std::lock_guard<std::mutex> lock(instance->CallMutex());
      // Tested first because a bridge's own init entry is null and would otherwise be reported as
      // a bad instance.
      if (instance->Wrapped()) handle = BridgeInit(*instance, *parameters, sub.slot());
      else if (entries->init) handle = entries->init(parameters, sub.slot());
      else Fail(sub.slot(), KTXT_T("ProjectionInstanceInit"), 115, nullptr, KTXT_T("Bad DLL instance"));
    }
    if (sub) throw KerrException(kSource, "ProjectionInstanceInit", sub.release());
    ok = true;
  } catch (...) {
    KerrBoundaryCatch(frame, 271);
  }
  // The flag decides instead of the handle, so a successful handle of 0 is returned as it is.
  if (ok) return handle;
  Kerr_ErrorReport *chain = frame.Release();
  if (err) *err = chain;
  else kerr_DeleteErrorReportEx(&chain);
  return 0;
}

// Returns the listed instance for this path, or creates and lists one. The list keeps the result,
// so callers must not free it.
extern "C" Kprj_XProjectionEntries *ProjectionInstanceOpen(const Ktxt_TChar *dllPath, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("ProjectionInstanceOpen");
  if (err) *err = nullptr;
  static Kdlm_List *instances = nullptr;
  // Held until the function returns, so the search and the adding are one step: two threads that
  // open the same path cannot both create an instance.
  KthrMTUnsafeCode section;
  Slot sub;
  // A list that could not be made stays null, and the next call tries again. The current call
  // still creates its instance but then fails below, because it cannot be listed.
  if (!instances) {
    // Elements are pointers to entry tables: pointer-sized.
    instances = kdlm_InitList(static_cast<int32_t>(sizeof(Kprj_XProjectionEntries *)), 16, sub.slot());
    if (!instances) {
      Slot dropped;
      Fail(dropped.slot(), KTXT_T("DLLInfoInit"), 1500, sub.release(), KTXT_T("Error returned from kdlm_NewList"));
    }
  }
  const int32_t count = instances ? kdlm_CountList(instances, nullptr) : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto *element = static_cast<Kprj_XProjectionEntries **>(kdlm_GetAddr(instances, i, sub.slot()));
    if (!element) return Fail(err, fn, 1527, sub.release(), KTXT_T("Error returned from kdlm_Element")), nullptr;
    Kprj_XProjectionEntries *entries = *element;
    // Libraries are matched by the text of their path, so a relative and an absolute path to one
    // file give two instances. A null path matches nothing and is rejected in CreateInstance.
    if (dllPath && entries->dllName &&
        (entries->dllName == dllPath || ktxt_Text_strcmp(entries->dllName, dllPath) == 0))
      return entries;
  }
  Kprj_XProjectionEntries *entries = ProjectionInstanceCreate(dllPath, sub.slot());
  if (!entries)
    return Fail(err, fn, 1535, sub.release(), KTXT_T("Error returned from ProjectionInstanceCreate")), nullptr;
  if (!instances || kdlm_Add(instances, &entries, sub.slot()) < 0) {
    // Not listed: the instance stays open anyway, as a listed one would.
    Fail(err, fn, 1539, sub.release(), KTXT_T("Error returned from kdlm_Add"));
    return nullptr;
  }
  return entries;
}

namespace kprj_external {

// Builds the native record in an order that keeps undoing simple: the block and the state are
// allocated before the library starts, so failures up to that point need no quit call. Once it has
// started, every failure goes through failed.
Kprj_MapProjection *initializeDLL(const Ktxt_TChar *path, const Kprj_ProParameters *parameters,
                                  Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("initializeDLL");
  if (err) *err = nullptr;
  Slot sub;
  Kprj_XProjectionEntries *entries = ProjectionInstanceOpen(path, sub.slot());
  if (!entries) return Fail(err, fn, 1218, sub.release(), KTXT_T("DLL open failed")), nullptr;
  void *block = CreateBlock(nullptr, fn, 1226, sub.slot());
  if (!block) return Fail(err, fn, 1226, sub.release(), KTXT_T("kprj_ParametersCreate failed")), nullptr;
  auto *state = new (std::nothrow) ExternalDll;
  if (!state) {
    kmsc_HeapFree(block);
    return Fail(err, fn, 1230, nullptr, KTXT_T("No memory")), nullptr;
  }
  const intptr_t handle = ProjectionInstanceInit(entries, parameters, sub.slot());
  // The report is what signals failure; a handle of 0 alone is accepted.
  if (sub) {
    delete state;
    kmsc_HeapFree(block);
    return Fail(err, fn, 1235, sub.release(), KTXT_T("ProjectionInstanceInit failed")), nullptr;
  }
  state->handle = handle;
  state->instance = entries;
  // Stands for the block made above. Each copy made by DLLCopy adds one.
  state->references = 1;
  *static_cast<ExternalDll **>(block) = state;
  // Undoes a started projection. kprj_DLLQuit must come before the block is freed, because it
  // finds the state, and through it the library's handle, by way of the block.
  auto failed = [&](int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message,
                    Kprj_MapProjection *record) -> Kprj_MapProjection * {
    Slot quit;
    kprj_DLLQuit(block, quit.slot());
    quit.Print();
    kmsc_HeapFree(block);
    if (record) {
      // The block has just been freed, so the record must not lead its own release back to it.
      record->parameters = nullptr;
      kprj_ProjectionPre842Free(&record);
    }
    Fail(err, fn, number, cause, KTXT_T("%s"), message);
    return nullptr;
  };
  Kprj_MapProjection *record = kprj_ProjectionCreate(sub.slot());
  if (!record) return failed(1246, sub.release(), KTXT_T("kprj_ProjectionCreate failed"), nullptr);
  // The record gets its own copy, so it does not depend on how long the caller's parameters live.
  record->proParameters = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!record->proParameters) return failed(1256, sub.release(), KTXT_T("kprj_ProParametersCopy failed"), record);
  // The block passes to the record only after the last step that can fail, so failed never frees a
  // block that a finished record still uses.
  record->parameters = block;
  record->toLL = &kprj_DLLToLL;
  record->fromLL = &kprj_DLLFromLL;
  record->copyParameters = &kprj_DLLCopyParameters;
  record->quit = &kprj_DLLQuit;
  return record;
}

}  // namespace kprj_external

extern "C" void kprj_DLLToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                             Kerr_ErrorReport **err) {
  DLLConvert(true, in, block, out, count, err);
}

extern "C" void kprj_DLLFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                               Kerr_ErrorReport **err) {
  DLLConvert(false, in, block, out, count, err);
}

extern "C" void *kprj_DLLCopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  return DLLCopy(source, target, err);
}

// Releases one block's hold on the shared state. The library's projection ends only when
// ReleaseState hands the state back; otherwise there is nothing to do. The block itself is not
// freed here, as initializeDLL shows by freeing it after this call.
extern "C" void kprj_DLLQuit(void *block, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  ExternalDll *state = ReleaseState<ExternalDll>(block);
  if (!state) return;
  ProjectionInstance *instance = ProjectionInstance::Of(state->instance);
  Slot sub;
  if (instance && instance->Entries().quit) {
    const Kprj_XProjectionQuitFunction quit = instance->Entries().quit;
    const intptr_t handle = state->handle;
    // For a bridged library this is BridgeQuit, which also deletes the BridgeHandle.
    Guarded(*instance, KTXT_T("kprj_DLLQuit"), 1, sub.slot(), [&] { quit(handle, sub.slot()); });
  }
  // Comes after the quit call, which needs the handle. It runs even when the library throws,
  // because Guarded turns the exception into a report.
  delete state;
  if (err) *err = sub.release();
}
