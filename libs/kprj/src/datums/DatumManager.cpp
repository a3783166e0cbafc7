// The datum catalogue, the datum search path and datum file resolution.
#include "kprj/DatumManager.h"

#include "kprj/BinGridSurface.h"
#include "kprj/ConstantSurface.h"
#include "kprj/EllipsoidDatum.h"
#include "kprj/ExternalSurface.h"
#include "kprj/GsbGridSurface.h"
#include "kprj/MultiRegressionSurface.h"
#include "kprj/NadconGridSurface.h"
#include "kprj/SurfaceDatum.h"
#include "kprj/kprj_lookups.h"
#include "plb/kprj_plb_internal.h"
#include "tables/kprj_startup.h"

#include "KerrException.h"
#include "kfnp.h"
#include "kmsc.h"
#include "kstr.h"

#include <registry/Registry.h>

#include <cfenv>
#include <memory>
#include <vector>

namespace OstraDatum {
KPRJ_NS_BEGIN

namespace {

#if KPRJ_TEXT_WIDE
const Ktxt_TChar kProjectionsVariable[] = KTXT_T("TLX_PROJECTIONS_PATH");
const Ktxt_TChar kDefaultPath[] = KTXT_T("$PERSONAL;$TLX_HOME/fixes;$TLX_HOME/etc;$TLX_HOME/bin/$TLX_ARCHM");
#else
const Ktxt_TChar kProjectionsVariable[] = KTXT_T("OSTRA_PROJECTIONS_PATH");
const Ktxt_TChar kDefaultPath[] = KTXT_T("$PERSONAL;$VISTERA_HOME/fixes;$VISTERA_HOME/etc;$VISTERA_HOME/bin/$ARCHM");
#endif

// A variable's value, empty when unset.
KprjString Env(const Ktxt_TChar *name) {
  KprjText value(kstr_GetEnv(name));
  return value ? KprjString(value.GetData()) : KprjString();
}

// "InstallDir" of the machine key, empty when the key, the value or its
// text is missing.
std::string InstallDir() {
  std::vector<ostra_registry::Value> values;
  if (!ostra_registry::ReadKey(ostra_registry::Root::LocalMachine, "SOFTWARE\\OSTRA\\Shared\\GeodeticDatums", &values))
    return {};
  for (const auto &v : values) {
    // Value names are matched without regard to case, and a value of another type under the same
    // name is passed over.
    if (v.type == ostra_registry::ValueType::String && ktxt::tolower(v.name) == "installdir") return v.text;
  }
  return {};
}

// A leading slash of either kind or a drive letter with a colon makes a name rooted, so
// "C:grid.bin" counts and "etc/grid.bin" does not. Rooted names bypass the search path in
// ResolveDatumFileName.
bool Rooted(const KprjString &name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

}  // namespace

void DatumManager::GetConfigurationSearchPath(KprjString &path) {
  // A non-empty value of this variable is the whole path: neither the defaults nor the registry
  // directory are added to it. In the other two cases the install directory's etc folder is
  // appended at the end, so "A;B" with an install directory converted to D becomes "A;B;D/etc".
  path = Env(KTXT_T("OSTRA_DATUMS_PATH"));
  if (!path.empty()) return;
  path = Env(kProjectionsVariable);
  if (path.empty()) path = kDefaultPath;
  const std::string installDir = InstallDir();
  if (installDir.empty()) return;
  const KprjString external = ktxt::twiden(installDir);
  Kerr_ErrorReport *err = nullptr;
  KprjText internal(kfnp_FileNameExternalToInternal(external.c_str(), &err));
  // A failed conversion is printed and not passed on; the path gathered so far still stands.
  if (err) {
    PrintAndFree(&err);
  }
  if (internal) {
    path += KTXT_T(";");
    path += internal.GetData();
    path += KTXT_T("/etc");
  }
}

void DatumManager::ResolveDatumFileName(const KprjString &name, KprjString &resolved) {
  KerrException frame("DatumManager", "OstraDatum::DatumManager::ResolveDatumFileName");
  if (name.empty()) frame.Throw(__LINE__, "Datum file name is an empty string");
  if (!Rooted(name)) {
    KprjString searchPath;
    GetConfigurationSearchPath(searchPath);
    LegacyHelperTemplate<_kfio_SearchList> list(kfio_CreateSLFromString(nullptr, searchPath.c_str(), frame));
    frame.Check(__LINE__);
    KprjText found(kfio_Which(list.GetData(), name.c_str(), frame));
    frame.Check(__LINE__);
    // A name not found on the search path is not an error here: resolved keeps what the caller put
    // in it. Callers should pass an empty string and test it afterwards, as
    // DatumManagerResolveDatumFileName does.
    if (found) resolved = found.GetData();
    return;
  }
  const int kind = kfio_FileNameExistAsFileOrDir(name.c_str(), frame);
  frame.Check(__LINE__);
  // A rooted name must be an existing file; a directory of that name is refused as well.
  if (kind != KFIO_PATH_FILE) frame.Throw(__LINE__, "Cannot resolve absolote datum file name");
  resolved = kstr_PathExpand(name);
}

// ---- The datum catalogue ----
//
// Reports of the catalogue are numbered by the source line of the reporting
// call, in frames of source "DatumManager".

namespace {

constexpr const char *kCatalogue = "DatumManager";

bool Empty(const Ktxt_TChar *text) { return !text || !*text; }

bool EqualIgnoringCase(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a && b && kstr_Eqic(a, b) != 0; }

// The extension of a file name with its dot, in lower case ("" for none).
KprjString Extension(const Ktxt_TChar *name) {
  KprjText part(kfnp_FileNameGetExtPart(name));
  KprjString ext = part ? KprjString(part.GetData()) : KprjString();
  // Guarantees the leading dot so that callers can compare with ".bin" and the like; an extension
  // given as "BIN" or ".BIN" ends up as ".bin".
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), Ktxt_TChar('.'));
  for (Ktxt_TChar &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<Ktxt_TChar>(c - 'A' + 'a');
  return ext;
}

// The text of a report chain as a frame gives it (its messages, one a line).
KprjString ReportText(const Kerr_ErrorReport *chain) {
  if (!chain) return KprjString();
  KerrException frame;
  // The frame is handed a duplicate, so the caller's chain stays with its owner.
  Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(const_cast<Kerr_ErrorReport *>(chain));
  frame.Absorb(&copy);
  const char *what = frame.get_What();
  KprjString text = what ? ktxt::twiden(std::string(what)) : KprjString();
  // The text has been copied out of the frame by now. Clearing keeps the frame from printing the
  // report when it ends.
  frame.Clear();
  return text;
}

// Runs a catalogue lookup in its frame: anything thrown is recorded, and a
// frame holding a report at the end is thrown.
template <class Body>
auto Lookup(const char *function, Body &&body) {
  using Result = decltype(body(std::declval<KerrException &>()));
  KerrException frame(kCatalogue, function);
  // The result type must be default-constructible, because the body's value is assigned inside the
  // try block and returned after the frame has been tested.
  Result result{};
  try {
    result = body(frame);
  } catch (...) {
    KerrBoundaryCatch(frame, __LINE__);
  }
  if (!!frame) frame.Throw();
  return result;
}

// Runs a body whose failures are printed (when the frame ends), not thrown.
template <class Body>
void Quietly(KerrException &frame, Body &&body) {
  // Control goes on after the call whether or not the body failed, so callers judge success by the
  // variables the body was to set. A return inside the body leaves the body alone, not the calling
  // method.
  try {
    body();
  } catch (...) {
    KerrBoundaryCatch(frame, __LINE__);
  }
}

DatumManager &MakeInstance() {
  // The dispatcher is made first so that it outlives the catalogue, whose
  // datums log their surfaces' statistics when they go at exit.
  KerrDispatcher::Touch();
  struct Maker : DatumManager {};
  static Maker made;
  return made;
}

}  // namespace

DatumManager &DatumManager::GetInstance() {
  static DatumManager &instance = MakeInstance();
  return instance;
}

DatumManager::~DatumManager() { DeleteLists(); }

void DatumManager::DeleteLists() {
  // The lists hold bare pointers, so each datum is deleted before its list is replaced by an empty
  // one. During a build this must run under m_mutex.
  for (DatumPtrList *list : {&m_ellipsoidDatums, &m_surfaceDatums}) {
    for (int i = 0; i < list->get_Count(); ++i) delete list->Item(i);
    *list = DatumPtrList();
  }
}

// The table belongs to the start-up data and is not to be freed here. The result is null when
// there is no such data.
_Kprj_SpheroidTableEntry *DatumManager::CurrentTable(KerrException &frame) {
  Kprj_InitData *data = kprj_startup::ClassBased(nullptr, frame);
  return data ? data->spheroidTable : nullptr;
}

bool DatumManager::Initialize() {
  KerrException frame(kCatalogue, "DatumManager::Initialize()");
  std::lock_guard<std::mutex> lock(m_mutex);
  // The table is taken again at each build, so a build never reads a table
  // that a later start-up has freed.
  Quietly(frame, [&] {
    m_spheroidTable = CurrentTable(frame);
    m_initialised = m_spheroidTable != nullptr;
  });
  return m_initialised;
}

// Fills the datum's latitude, longitude and height slots from one shift record, along with its
// extent where the kind supplies one. Grids and plug-ins that can't be had leave their slot null,
// and the other slots are still tried. Surfaces are built under a unique_ptr or cloned, and the
// setters receive the bare pointer.
void DatumManager::BuildSurfaces(SurfaceDatum &datum, const Kprj_ShiftSurface &s) {
  using SlotSetter = void (SurfaceDatum::*)(ShiftSurface *);
  switch (s.kind) {
    case KPRJ_SURFACE_CONSTANT: {
      const double *e = s.u.constant.extent;  // latitude, longitude, latitude, longitude
      // The record gives latitude before longitude while the box takes x before y, so each pair is
      // swapped: {40, -10, 50, 5} becomes the box (-10, 40, 5, 50).
      const OstraGeometry::BoundingBox box(e[1], e[0], e[3], e[2]);
      datum.setExtent(box);
      // One surface serves as a pattern for all three slots. Each shift must be set before its
      // Clone, since the clone carries the value held at that moment.
      ConstantSurface constant;
      constant.setExtent(box);
      constant.setShiftConstant(s.u.constant.latShift);
      datum.setLatShiftSurface(constant.Clone());
      constant.setShiftConstant(s.u.constant.lonShift);
      datum.setLonShiftSurface(constant.Clone());
      constant.setShiftConstant(s.u.constant.heightShift);
      datum.setHeightShiftSurface(constant.Clone());
      return;
    }
    case KPRJ_SURFACE_REGRESSION: {
      const double *e = s.u.regression.extent;
      const double *n = s.u.regression.normalisation;
      const OstraGeometry::BoundingBox box(e[1], e[0], e[3], e[2]);
      datum.setExtent(box);
      const struct {
        const Kprj_MreTableEntry *terms;
        SlotSetter set;
      } parts[] = {{s.u.regression.latTable, &SurfaceDatum::setLatShiftSurface},
                   {s.u.regression.lonTable, &SurfaceDatum::setLonShiftSurface},
                   {s.u.regression.heightTable, &SurfaceDatum::setHeightShiftSurface}};
      // The three parts share the box and the four normalisation numbers and differ just in their
      // terms. A missing term table empties its slot.
      for (const auto &part : parts) {
        if (!part.terms) {
          (datum.*part.set)(nullptr);
          continue;
        }
        auto regression = std::make_unique<MultiRegressionSurface>();
        regression->setExtent(box);
        regression->SetABCD(n[0], n[1], n[2], n[3]);
        regression->SetCoeffs(part.terms);
        (datum.*part.set)(regression.release());
      }
      return;
    }
    case KPRJ_SURFACE_GRID: {
      OstraGeometry::BoundingBox extent;
      bool boxSet = false;
      // Any text but "TODATUM", in whatever case, means the grid is based on the from datum. So
      // does a null, because EqualIgnoringCase is false for null.
      const bool fromDatum = !EqualIgnoringCase(s.u.grid.gridBaseDatum, KTXT_T("TODATUM"));
      // Makes one grid surface; the reason it could not be made otherwise.
      auto make = [&](const Ktxt_TChar *file, const KprjString &ext, KprjString &failure) {
        std::unique_ptr<RasterSurface> made;
        // Each grid gets its own frame, so a failure ends up in the failure text and doesn't stop
        // the build of the catalogue.
        KerrException frame(kCatalogue, "DatumManager");
        Quietly(frame, [&] {
          // The last branch takes whatever is neither .bin nor .gsb. The callers have filtered the
          // extensions beforehand, so just .dat files reach it.
          if (ext == KTXT_T(".bin")) {
            made = std::make_unique<BinGridSurface>(file);
          } else if (ext == KTXT_T(".gsb")) {
            made = std::make_unique<GsbGridSurface>(file);
          } else {
            // A NADCON surface reads nothing before its first lookup: its
            // file is resolved here so that a missing one is known now.
            KprjText resolved(DatumManagerResolveDatumFileName(file, frame));
            if (resolved) made = std::make_unique<NadconGridSurface>(file);
          }
          // A surface can also come into being and carry its file error with it. The text is read
          // before the reset, because the report is reached through the surface.
          if (made && made->getDatumFileResolutionError()) {
            failure = ReportText(made->getDatumFileResolutionError());
            made.reset();
          }
        });
        // Covers what was thrown or recorded in the body. The report becomes plain text and the
        // frame is cleared, so nothing is printed here; GetDatum logs the message when the datum
        // is asked for.
        if (!!frame) {
          failure = ReportText(frame);
          frame.Clear();
          made.reset();
        }
        // Zero in the record means no value was given, and the surface then keeps its own.
        if (made && s.u.grid.noData) made->setNoDataValue(s.u.grid.noData);
        return made;
      };
      const struct {
        const Ktxt_TChar *file;
        SlotSetter set;
      } horizontal[] = {{s.u.grid.latGrid, &SurfaceDatum::setLatShiftSurface},
                        {s.u.grid.lonGrid, &SurfaceDatum::setLonShiftSurface}};
      for (const auto &part : horizontal) {
        (datum.*part.set)(nullptr);
        if (Empty(part.file)) continue;
        const KprjString ext = Extension(part.file);
        // An unusable extension is noted on the datum with the file's name, and the loop goes on
        // to the other slot.
        if (ext != KTXT_T(".bin") && ext != KTXT_T(".gsb") && ext != KTXT_T(".dat")) {
          datum.SetErrorMessage(part.file);
          continue;
        }
        KprjString failure;
        std::unique_ptr<RasterSurface> made = make(part.file, ext, failure);
        if (!made) {
          // failure can be empty, for instance when name resolution gives null without a report;
          // the file name then stands in as the message.
          datum.SetErrorMessage(failure.empty() ? part.file : failure.c_str());
          continue;
        }
        if (ext == KTXT_T(".bin")) {
          // The grid's box runs from its lower left corner by cell count times cell size: from x =
          // -10, 60 columns of 0.25 reach -10 + 15 = 5.
          const OstraGeometry::Point2D &ll = made->getLowerLeftPoint();
          OstraGeometry::BoundingBox grid(ll.get_X(), ll.get_Y(),
                                          ll.get_X() + made->getNumCols() * made->getLonCellSize(),
                                          ll.get_Y() + made->getNumRows() * made->getLatCellSize());
          // The first .bin grid sets the extent. For a later one the extent takes the value grid
          // has after a successful Intersect, and it is left alone when Intersect returns false.
          if (!boxSet) {
            extent = grid;
            boxSet = true;
          } else if (extent.Intersect(grid)) {
            extent = grid;
          }
        } else {
          // Grids of the other two kinds add nothing to the extent; a datum built from them alone
          // gets the default-constructed box.
          made->setGridBasedOnFromDatum(fromDatum);
        }
        (datum.*part.set)(made.release());
      }
      datum.setExtent(extent);
      // Heights come from .bin grids only.
      datum.setHeightShiftSurface(nullptr);
      const Ktxt_TChar *heightFile = s.u.grid.heightGrid;
      if (!Empty(heightFile)) {
        KprjString failure;
        std::unique_ptr<RasterSurface> made;
        // For any other extension made stays null, and the height file's name becomes the error
        // message below.
        if (Extension(heightFile) == KTXT_T(".bin")) made = make(heightFile, KTXT_T(".bin"), failure);
        if (!made) {
          datum.SetErrorMessage(heightFile);
        } else {
          const OstraGeometry::Point2D &ll = made->getLowerLeftPoint();
          OstraGeometry::BoundingBox grid(ll.get_X(), ll.get_Y(),
                                          ll.get_X() + made->getNumCols() * made->getLonCellSize(),
                                          ll.get_Y() + made->getNumRows() * made->getLatCellSize());
          if (!boxSet) {
            extent = grid;
            boxSet = true;
          } else if (extent.Intersect(grid)) {
            extent = grid;
          }
          // The extent was already set from the horizontal grids; it is set again because the
          // height grid may have changed it.
          datum.setExtent(extent);
          datum.setHeightShiftSurface(made.release());
        }
      }
      return;
    }
    case KPRJ_SURFACE_VECTOR: {
      KerrException frame(kCatalogue, "DatumManager::ConstructDatumList()");
      frame.Throw(__LINE__, "Vector shift surface is not yet implemented");
      return;
    }
    case KPRJ_SURFACE_EXTERNAL: {
      const struct {
        const Ktxt_TChar *library;
        SlotSetter set;
      } parts[] = {{s.u.external.latDll, &SurfaceDatum::setLatShiftSurface},
                   {s.u.external.lonDll, &SurfaceDatum::setLonShiftSurface},
                   {s.u.external.heightDll, &SurfaceDatum::setHeightShiftSurface}};
      for (const auto &part : parts) {
        (datum.*part.set)(nullptr);
        if (Empty(part.library)) continue;
        const KprjString ext = Extension(part.library);
        // Both suffixes are accepted on every platform. Another suffix leaves the slot null and,
        // unlike a grid file, sets no error message.
        if (ext != KTXT_T(".dll") && ext != KTXT_T(".so")) continue;
        std::unique_ptr<ExternalSurface> made;
        KerrException frame(kCatalogue, "DatumManager");
        Quietly(frame, [&] {
          made = std::make_unique<ExternalSurface>(part.library, s.u.external.surfaceName);
          // The plug-in is loaded and its surface made now, so that one
          // that cannot be had is known when the catalogue is built.
          made->GetSurfaceDimension();
          if (made->getDLLResolutionError()) made.reset();
        });
        // Clearing drops the report without printing it; what remains of the failure is the
        // library name set on the datum below.
        frame.Clear();
        if (!made) {
          datum.SetErrorMessage(part.library);
          continue;
        }
        (datum.*part.set)(made.release());
      }
      return;
    }
    default: return;
  }
}

bool DatumManager::ConstructDatumList() {
  // Initialize locks m_mutex itself, so it has to finish before the lock below is taken: a
  // std::mutex must not be locked twice by one thread.
  if (!m_listsBuilt.load(std::memory_order_acquire)) Initialize();
  KerrException frame(kCatalogue, "DatumManager::ConstructDatumList()");
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Quietly(frame, [&] {
      if (!m_initialised || !m_spheroidTable) frame.Throw(__LINE__, "The DatumManager can not be initialized");
      // Several threads may pass the first test together. Those that wait for the lock find the
      // lists built here and leave them alone. A relaxed load is enough because the mutex orders
      // the accesses.
      if (m_listsBuilt.load(std::memory_order_relaxed)) return;
      DeleteLists();
      for (const Kprj_SpheroidTableEntry *e = m_spheroidTable; e; e = e->next) {
        SpatialReferenceInfo spheroidInfo;
        spheroidInfo.setName(e->name);
        const Spheroid spheroid(spheroidInfo, e->a, e->b);
        for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
          SpatialReferenceInfo info;
          info.setName(d->name);
          // A datum with no known transformation to WGS 84 gets no object:
          // its zero parameters would shift by nothing. Like a grid datum,
          // it is served by the point datum shift of its record, which
          // copies between datums of one name and refuses any other shift.
          if (kprj_plb::WithoutTransformation(*d)) continue;
          if (d->type == KPRJ_DATUM_PARAMETRIC) {
            auto datum = std::make_unique<EllipsoidDatum>(spheroid);
            datum->setSrInfo(info);
            datum->setExtent(OstraGeometry::BoundingBox(-180, -90, 180, 90));
            // An entry without parameters keeps the values its constructor gave it. Otherwise
            // seven numbers are read: three translations, three rotations and the scale change.
            if (const double *p = d->params) {
              datum->setTransX(p[0]);
              datum->setTransY(p[1]);
              datum->setTransZ(p[2]);
              datum->setRotationX(p[3]);
              datum->setRotationY(p[4]);
              datum->setRotationZ(p[5]);
              datum->setScaleChange(p[6]);
            }
            m_ellipsoidDatums.Add(datum.release());
          } else if (d->type == KPRJ_DATUM_SURFACE) {
            auto datum = std::make_unique<SurfaceDatum>();
            datum->setSrInfo(info);
            datum->setBaseSpheroid(spheroid);
            // A surface datum without a shift record is still listed, with neither a base datum
            // name nor surfaces set.
            if (d->surface) {
              datum->setBaseDatumName(d->surface->name);
              BuildSurfaces(*datum, *d->surface);
            }
            m_surfaceDatums.Add(datum.release());
          }
        }
      }
      // Must come last. The release store pairs with the acquire loads in the lookups, so a thread
      // that reads true also sees the filled lists and may read them without the lock. From then
      // on the lists stay unchanged until the destructor runs.
      m_listsBuilt.store(true, std::memory_order_release);
    });
    // A failed build leaves nothing behind; the next lookup starts afresh.
    if (!m_listsBuilt.load(std::memory_order_relaxed)) DeleteLists();
  }
  // Thrown after the lock's scope has closed, so the mutex is free again by the time a caller
  // handles the error.
  if (!!frame) frame.Throw();
  return m_listsBuilt.load(std::memory_order_acquire);
}

// Needs the lists to be built already and takes no lock. Ellipsoid datums are searched first, so a
// name held in both lists is reported as DATUM_ELLIPSOID. A null name matches just an entry whose
// own name is null. The type is set on every path.
const Datum *DatumManager::Find(const Ktxt_TChar *name, DatumType *type) {
  const struct {
    const DatumPtrList *list;
    DatumType type;
  } lists[] = {{&m_ellipsoidDatums, DATUM_ELLIPSOID}, {&m_surfaceDatums, DATUM_SURFACE}};
  for (const auto &l : lists) {
    for (int i = 0; i < l.list->get_Count(); ++i) {
      const Datum *d = l.list->Item(i);
      const Ktxt_TChar *held = d->getSrInfo().getName();
      if (held == name || (held && name && ktxt_Text_strcmp(held, name) == 0)) {
        *type = l.type;
        return d;
      }
    }
  }
  *type = DATUM_UNKNOWN;
  return nullptr;
}

// Hands out a clone that the caller must delete, so changes to it don't reach the catalogue. An
// unknown name gives null, whereas a catalogue that can't be built throws.
Datum *DatumManager::GetDatum(const Ktxt_TChar *name) {
  return Lookup("DatumManager::GetDatum", [&](KerrException &frame) -> Datum * {
    if (!m_listsBuilt.load(std::memory_order_acquire) && !ConstructDatumList())
      frame.Throw(__LINE__, "The Construct Datum List failed");
    DatumType type;
    const Datum *found = Find(name, &type);
    if (!found) return nullptr;
    if (type == DATUM_SURFACE) {
      const auto *surface = static_cast<const SurfaceDatum *>(found);
      // A problem noted during the build is logged at each request for the datum, which is
      // nevertheless returned with whatever surfaces it has.
      if (surface->GetErrorMessage()) {
        kerr_ErrorOccurred(2001);
        kerr_MessageLog(2, KTXT_T("Datum file %s is missing"), surface->GetErrorMessage());
      }
    }
    return found->Clone();
  });
}

// Cheaper than GetDatum for a mere test: nothing is cloned and no missing file is logged. An
// unknown name gives DATUM_UNKNOWN.
DatumType DatumManager::GetDatumType(const Ktxt_TChar *name) {
  return Lookup("DatumManager::GetDatumType", [&](KerrException &frame) {
    if (!m_listsBuilt.load(std::memory_order_acquire) && !ConstructDatumList())
      frame.Throw(__LINE__, "The Construct Datum List failed");
    DatumType type;
    Find(name, &type);
    return type;
  });
}

// Returns the manager's own list, not a copy: neither it nor its datums may be deleted by the
// caller. A type other than the two listed gives null.
const DatumPtrList *DatumManager::GetDatumList(DatumType type) {
  return Lookup("DatumManager::GetDatumList()", [&](KerrException &frame) -> const DatumPtrList * {
    if (!m_listsBuilt.load(std::memory_order_acquire) && !ConstructDatumList())
      frame.Throw(__LINE__, "The Construct Datum List failed");
    if (type == DATUM_ELLIPSOID) return &m_ellipsoidDatums;
    if (type == DATUM_SURFACE) return &m_surfaceDatums;
    return nullptr;
  });
}

Ktxt_TChar *DatumManager::GetBaseEllipsoidDatumName(const Ktxt_TChar *name) {
  std::unique_ptr<Datum> datum(GetDatum(name));
  // Also reached for datums that the build left out for want of a transformation. Their spheroid's
  // name is looked up instead, and a failure of that lookup is dropped, leaving the null to speak
  // for itself.
  if (!datum) {
    Kerr_ErrorReport *ignored = nullptr;
    Ktxt_TChar *spheroid = name ? kprj_GetSpheroidNameByDatumName(nullptr, name, &ignored) : nullptr;
    kerr_DeleteErrorReportEx(&ignored);
    return spheroid;
  }
  // An ellipsoid datum is its own base, so its name comes back as a fresh copy.
  if (datum->GetDatumType() == DATUM_ELLIPSOID) return kstr_Duplicate(name);
  const auto *surface = dynamic_cast<const SurfaceDatum *>(datum.get());
  if (!surface) return nullptr;
  const std::unique_ptr<EllipsoidDatum> base(surface->GetBaseEllipsoidDatum());
  // This pointer leads into base, which is destroyed on return, hence the duplicate. When the base
  // datum has no name, its spheroid's name is used.
  const Ktxt_TChar *baseName = base->getSrInfo().getName();
  if (!baseName) baseName = base->getBaseSpheroid().getSrInfo().getName();
  return baseName ? kstr_Duplicate(baseName) : nullptr;
}

// Searches the spheroid table and not the built lists, so it starts no build and also finds
// entries the build left out. It ignores case, whereas Find compares with ktxt_Text_strcmp; a true
// here is therefore no promise that GetDatum finds the name. Failures are printed and give false.
bool DatumManager::DatumExists(const Ktxt_TChar *name) {
  if (!name) return false;
  KerrException frame(kCatalogue, "DatumManager::DatumExists");
  bool found = false;
  Quietly(frame, [&] {
    const Kprj_SpheroidTableEntry *table = CurrentTable(frame);
    if (!table) frame.Throw(__LINE__, "The DatumManager can not be initialized");
    for (const Kprj_SpheroidTableEntry *e = table; e && !found; e = e->next)
      for (const Kprj_DatumTableEntry *d = e->datums; d && !found; d = d->next)
        found = d->name && ktxt_Text__stricmp(d->name, name) == 0;
  });
  return found;
}

_kstr_StringList *DatumManager::GetSpheroidNameList() {
  KerrException frame(kCatalogue, "DatumManager::GetSpheroidNameList()");
  _kstr_StringList *list = nullptr;
  Quietly(frame, [&] {
    for (const Kprj_SpheroidTableEntry *e = CurrentTable(frame); e; e = e->next) {
      _kstr_StringList *grown = kstr_StringListAppend(list, e->name, frame);
      // The append may return a different list head. It is stored before the check, so if that
      // append or a later one fails, the names gathered so far are still returned.
      if (grown) list = grown;
      frame.Check(__LINE__);
    }
  });
  return list;
}

namespace {

// Whether a datum entry is listed as horizontal or as vertical.
bool Listed(const Kprj_DatumTableEntry &d, bool vertical) {
  // Entries that aren't surface datums, and surface datums without a record, appear in both the
  // horizontal and the vertical list.
  if (d.type != KPRJ_DATUM_SURFACE || !d.surface) return true;
  const Kprj_ShiftSurface &s = *d.surface;
  switch (s.kind) {
    case KPRJ_SURFACE_CONSTANT:
      // Either horizontal shift is enough for the horizontal list. A record with latShift 1.5 and
      // heightShift 0 is listed as horizontal and not as vertical.
      return vertical ? s.u.constant.heightShift != 0 : s.u.constant.latShift != 0 || s.u.constant.lonShift != 0;
    case KPRJ_SURFACE_REGRESSION:
      return vertical ? s.u.regression.heightTable != nullptr
                      : s.u.regression.latTable != nullptr || s.u.regression.lonTable != nullptr;
    case KPRJ_SURFACE_GRID:
      return vertical ? !Empty(s.u.grid.heightGrid) : !Empty(s.u.grid.latGrid) || !Empty(s.u.grid.lonGrid);
    case KPRJ_SURFACE_VECTOR:
      return vertical ? !Empty(s.u.vector.heightFile) : !Empty(s.u.vector.latFile) || !Empty(s.u.vector.lonFile);
    case KPRJ_SURFACE_EXTERNAL:
      return vertical ? !Empty(s.u.external.heightDll) : !Empty(s.u.external.latDll) || !Empty(s.u.external.lonDll);
    default: return false;
  }
}

}  // namespace

// Collects names from the first spheroid whose name matches, ignoring case. The result is null for
// a null or unknown spheroid name and when no entry qualifies, so null alone does not signal an
// error.
_kstr_StringList *DatumManager::DatumNameList(const Ktxt_TChar *spheroidName, bool vertical, const char *function) {
  KerrException frame(kCatalogue, function);
  _kstr_StringList *list = nullptr;
  Quietly(frame, [&] {
    if (!spheroidName) return;
    const Kprj_SpheroidTableEntry *e = CurrentTable(frame);
    while (e && !(e->name && kstr_Eqic(e->name, spheroidName))) e = e->next;
    if (!e) return;
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      if (!Listed(*d, vertical)) continue;
      _kstr_StringList *grown = kstr_StringListAppend(list, d->name, frame);
      if (grown) list = grown;
      frame.Check(__LINE__);
    }
  });
  return list;
}

_kstr_StringList *DatumManager::GetHorizontalDatumNameList(const Ktxt_TChar *spheroidName) {
  return DatumNameList(spheroidName, false, "DatumManager::GetHorizontalDatumNameList()");
}

_kstr_StringList *DatumManager::GetVerticalDatumNameList(const Ktxt_TChar *spheroidName) {
  return DatumNameList(spheroidName, true, "DatumManager::GetVerticalDatumNameList()");
}

KPRJ_NS_END
}  // namespace OstraDatum

// C boundary over ResolveDatumFileName: exceptions are caught here and turned into a null result
// plus, if err was given, a report. On success the text is a heap copy that the caller owns.
extern "C" Ktxt_TChar *DatumManagerResolveDatumFileName(const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("DatumManager", "DatumManagerResolveDatumFileName");
  Ktxt_TChar *result = nullptr;
  try {
    if (!name) frame.Throw(__LINE__, "Datum file name is NULL");
    KprjString resolved;
    OstraDatum::DatumManager::ResolveDatumFileName(name, resolved);
    // An empty string is how a name missing from the search path shows itself, since the resolver
    // doesn't throw for that.
    if (resolved.empty()) frame.Throw(__LINE__, "DatumManager::ResolveDatumName failed to resolve");
    result = kstr_Duplicate(resolved.c_str());
    if (!result) frame.Throw(__LINE__, "kstr_Duplicate failed");
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!frame) return result;
  kmsc_HeapFree(result);
  // Takes the chain out of the frame. It is then either deleted, when the caller wants no report,
  // or passed as the cause of the new one.
  Kerr_ErrorReport *cause = frame.Release();
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return nullptr;
  }
  *err = kerr_CreateErrorReport(
      KTXT_T("DatumManagerResolveDatumFileName"), __LINE__, 2, cause,
      KTXT_T("%s: Cannot resolve datum file name; repairing the Ostra Keystone installation may correct this problem."),
      name ? name : KTXT_T("<NULL>"));
  // If the outer report could not be made, the cause was not taken over and has to be freed here.
  if (!*err) kerr_DeleteErrorReportEx(&cause);
  return nullptr;
}

// Uses the same path that ResolveDatumFileName searches for names that aren't rooted, so both look
// in the same directories.
extern "C" _kfio_SearchList *DatumManagerGetConfigurationSearchList(Kerr_ErrorReport **err) {
  KprjString path;
  OstraDatum::DatumManager::GetConfigurationSearchPath(path);
  return kfio_CreateSLFromString(nullptr, path.c_str(), err);
}
