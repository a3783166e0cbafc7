// One side of a transformation between two coordinate reference systems:
// its descriptions, factors, case code and datums (see
// ProjectionElevInfoPair.h).
//
// Report numbers (source "ProjectionElevInfo"): the copies of the
// constructor 134 (projection) and 150 (elevation record), caught at 154;
// the copy constructor caught at 104; Initialize raises 205 "Invalid units"
// and catches at 359. Everything is logged, nothing thrown.
#include "kprj/ProjectionElevInfoPair.h"

#include "kprj/DatumManager.h"
#include "kprj_pair_support.h"

#include "KerrException.h"
#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"

#include <memory>

namespace OstraDatum {
// Prepares one side of a transformation so that the pair can work with plain numbers and datum
// objects. The constructor deep-copies the projection, units and elevation record, then Initialize
// derives from them the factors to metres or radians, the case code, and the datums or the
// anchored local frame. The case code decides which of these objects are made and which route the
// pair later takes. Failures are caught inside, so a side can exist partly filled, and Release
// copes with that.
KPRJ_NS_BEGIN

using kprj_pair::Catching;
using kprj_pair::Copy;
using kprj_pair::EqualIgnoringCase;
using kprj_pair::Heap;

namespace {

constexpr const char *kSource = "ProjectionElevInfo";
constexpr const char *kConstructor = "ProjectionElevInfo::ProjectionElevInfo";

Kprj_MapProjectionEx *CopyProjection(const Kprj_MapProjectionEx *projection, KerrException &frame) {
  if (!projection) return nullptr;
  Kprj_MapProjectionEx *copy = kprj_ProjectionCopy(projection, nullptr, frame);
  // The caller has not received the copy yet, so a copy that came with a report must be freed here
  // before Check leaves the function.
  if (!copy || !!frame) {
    if (copy) kprj_ProjectionFree(&copy);
    frame.Check(134);
  }
  // The copy is turned into the native form where that is possible, since the parameters are later
  // read through NativeRecord. Otherwise it stays in its own form.
  if (!kprj_pair::IsNative(copy) && kprj_MapProjectionConvertPossible(copy, kprj_KindNameNative))
    kprj_MapProjectionConvert(copy, kprj_KindNameNative);
  return copy;
}

}  // namespace

ProjectionElevInfo::ProjectionElevInfo() = default;

ProjectionElevInfo::ProjectionElevInfo(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                                       const Kprj_ElevationInfo *elevation) {
  KerrException frame(kSource, kConstructor);
  // Each result goes straight into a member, so whatever was copied before a failure is still
  // freed by the destructor.
  Catching(frame, 154, [&] {
    m_projection = CopyProjection(projection, frame);
    m_units = Copy(units);
    if (elevation) {
      m_elevation = kprj_ElevationInfoDuplicate(elevation, frame);
      if (!m_elevation || !!frame) frame.Check(150);
    }
    // Must come after the three copies, because it reads m_projection, m_units and m_elevation and
    // not the arguments.
    Initialize();
  });
}

ProjectionElevInfo::ProjectionElevInfo(const ProjectionElevInfo &other) { CopyFrom(other); }

ProjectionElevInfo &ProjectionElevInfo::operator=(const ProjectionElevInfo &other) {
  // Self-assignment would otherwise release the data that is to be copied.
  if (this == &other) return *this;
  Release();
  CopyFrom(other);
  return *this;
}

ProjectionElevInfo::~ProjectionElevInfo() { Release(); }

void ProjectionElevInfo::Release() {
  if (m_projection) kprj_ProjectionFree(&m_projection);
  kmsc_HeapFree(m_units);
  m_units = nullptr;
  if (m_elevation) kprj_ElevationInfoFree(&m_elevation);
  delete m_elevationObject;
  m_elevationObject = nullptr;
  if (m_localFrame) kprj_ProjectionPre842Free(&m_localFrame);
  delete m_hDatum;
  m_hDatum = nullptr;
  delete m_vDatum;
  m_vDatum = nullptr;
}

// Expects null pointers, as in a new or released object. The derived values are copied and not
// worked out again; the plain numbers go first, so they are right even if a deep copy fails.
void ProjectionElevInfo::CopyFrom(const ProjectionElevInfo &other) {
  m_caseCode = other.m_caseCode;
  m_unitFactor = other.m_unitFactor;
  m_elevFactor = other.m_elevFactor;
  m_elevSign = other.m_elevSign;
  m_datumFromSpheroid = other.m_datumFromSpheroid;
  KerrException frame(kSource, kConstructor);
  Catching(frame, 104, [&] {
    if (other.m_projection) {
      m_projection = kprj_ProjectionCopy(other.m_projection, nullptr, frame);
      frame.Check(134);
    }
    m_units = Copy(other.m_units);
    if (other.m_elevation) {
      m_elevation = kprj_ElevationInfoDuplicate(other.m_elevation, frame);
      frame.Check(150);
    }
    if (other.m_elevationObject) m_elevationObject = other.m_elevationObject->Clone();
    if (other.m_hDatum) m_hDatum = other.m_hDatum->Clone();
    if (other.m_vDatum) m_vDatum = other.m_vDatum->Clone();
    if (other.m_localFrame) {
      m_localFrame = kprj_ProjectionPre842Copy(other.m_localFrame, frame);
      frame.Check(104);
    }
  });
}

const Kprj_MapProjection *ProjectionElevInfo::NativeRecord() const { return kprj_pair::NativeRecord(m_projection); }

// Works in a fixed order: units, elevation, case code, then datums, each step using the ones
// before. It assigns owned pointers without freeing old ones, so it is meant to run once on a new
// object.
void ProjectionElevInfo::Initialize() {
  KerrException frame(kSource, "ProjectionElevInfo::Initialize");
  Catching(frame, 359, [&] {
    bool angular = false;
    m_unitFactor = 1.0;
    if (m_units) {
      const Kcvt_Unit *unit = kcvt_UnitSetByName(m_units, frame);
      // Only angles and distances can measure a plane or geographic position; other kinds of unit
      // are refused.
      if (!unit || !!frame || (unit->type != KCVT_TYPE_ANGLE && unit->type != KCVT_TYPE_DISTANCE))
        frame.Throw(205, "Invalid units");
      angular = unit->type == KCVT_TYPE_ANGLE;
      const double one = 1.0;
      // Angles are reduced to radians and distances to metres, so a side in degrees gets about
      // 0.0174533. A side without units keeps 1.
      kcvt_UnitsConvertByName(&one, m_units, &m_unitFactor, angular ? KTXT_T("radians") : KTXT_T("meters"), 1, frame);
      if (!!frame) frame.Throw(205, "Invalid units");
    }
    m_elevFactor = 1.0;
    m_elevSign = 1.0;
    const Ktxt_TChar *vName = nullptr;
    Heap vNameText;
    if (m_elevation) {
      m_elevSign = m_elevation->elevationType == KPRJ_ELEVATION_TYPE_DEPTH ? -1.0 : 1.0;
      Heap unit(kprj_CharStrToString(&m_elevation->elevationUnit));
      const double one = 1.0;
      kcvt_UnitsConvertByName(&one, unit.get(), &m_elevFactor, KTXT_T("meters"), 1, frame);
      if (!!frame) frame.Throw(205, "Invalid units");
      // vName stays null when the record names no vertical datum, and the comparisons below have
      // to cope with that.
      if (m_elevation->verticalDatum) {
        vNameText.reset(kprj_CharStrToString(&m_elevation->verticalDatum->datumname));
        vName = vNameText.get();
      }
    }
    const Kprj_MapProjection *record = NativeRecord();
    const Kprj_ProParameters *parameters = record ? record->proParameters : nullptr;
    const Kprj_Spheroid *spheroid = parameters ? parameters->proSpheroid : nullptr;
    Heap datumName(spheroid && spheroid->datum ? kprj_CharStrToString(&spheroid->datum->datumname) : nullptr);
    Heap spheroidName(spheroid ? kprj_CharStrToString(&spheroid->sphereName) : nullptr);

    // Without a projection the code tells whether units and an elevation record exist: 0 for
    // neither, 1 for units, 2 for both, 10 for an elevation alone.
    if (!m_units && !m_projection) {
      m_caseCode = m_elevation ? 10 : 0;
    } else if (!m_projection) {
      m_caseCode = m_elevation ? 2 : 1;
    } else if (parameters && parameters->proType == KPRJ_INTERNAL && parameters->proNumber == 53) {
      // Code 8 needs a vertical datum called "<Anchor Point>"; the same projection with another
      // vertical datum is 9, and with no elevation record 7.
      m_caseCode = !m_elevation ? 7 : EqualIgnoringCase(vName, KTXT_T("<Anchor Point>")) ? 8 : 9;
    } else if (!m_elevation) {
      m_caseCode = angular ? 3 : 5;
    } else {
      // Code 4 is for angular units whose heights use the datum of the positions. Degrees on datum
      // D with heights on D give 4; heights on another datum, or linear units, give 9.
      m_caseCode = angular && EqualIgnoringCase(datumName.get(), vName) ? 4 : 9;
    }

    // In case 8 heights count from the anchor point, which is no catalogue datum, so neither an
    // elevation object nor a vertical datum is made.
    if (m_elevation && m_caseCode != 8) m_elevationObject = new ElevationInfo(*m_elevation);
    if (m_caseCode == 8) {
      // parameters cannot be null here, since code 8 is given only in the branch that tested it.
      m_localFrame = kprj_AnchoredLSRInit(nullptr, parameters, frame);
      frame.Check(359);
    }
    DatumManager &catalogue = DatumManager::GetInstance();
    if (spheroid) {
      // With no usable datum name the spheroid's name is looked up instead. The mark kept in
      // m_datumFromSpheroid makes the pair refuse a real shift with this side, unless unknown
      // relations are allowed.
      const bool bySpheroid =
          !datumName || !*datumName.get() || EqualIgnoringCase(datumName.get(), KTXT_T("Undefined"));
      m_datumFromSpheroid = bySpheroid ? 1 : 0;
      const Ktxt_TChar *name = bySpheroid ? spheroidName.get() : datumName.get();
      if (name) m_hDatum = catalogue.GetDatum(name);
    }
    if (m_caseCode != 8 && vName && !EqualIgnoringCase(vName, KTXT_T("Undefined")))
      m_vDatum = catalogue.GetDatum(vName);
  });
}

KPRJ_NS_END
}  // namespace OstraDatum
