/*
 * Builds a projected coordinate reference system, either from ready projection parts or from a
 * code looked up in a projection library. Both constructors let the base class take in the
 * projection first and then run Build, which makes the Cartesian axes and a geographic base CRS on
 * the same spheroid and datum. The getters hand out what Build stored, and the datum is the one of
 * the base CRS.
 */
#include "meridane/ProjectedCRS.h"

#include "meridane/GeographicCRS.h"
#include "meridane/Unit.h"

#include <KerrException.h>
#include <datumline/Creators.h>
#include <kprj/kprj_lookups.h>

namespace kprj {

namespace {

// Frees the parameters on every way out of Build, including the exceptions raised by the frame.
struct ParametersHolder {
  Kprj_ProParameters *p = nullptr;
  ~ParametersHolder() { kprj_ProParametersFree(&p); }
};

datumline::AxisPtr Axis(datumline::AxisDirectionPtr direction, const Ktxt_TChar *unit) {
  return datumline::createCoordinateSystemAxis(
      std::move(direction), boost::shared_ptr<javax::units::Unit>(new Unit(unit ? unit : u"")), 0.0, 0.0);
}

}  // namespace

ProjectedCRS::ProjectedCRS(const ProjectionHolder &projection, const ElevationHolder &elevation, const KtxtTextU &units)
    : kprj::CoordinateReferenceSystem(projection, units, elevation) {
  Build(projection, elevation, units);
}

// No elevation is passed on, so a CRS made from a library code has two axes.
ProjectedCRS::ProjectedCRS(const datumline::AuthorityCode &code, const ProjectionLibrary &library)
    : kprj::CoordinateReferenceSystem(code, library) {
  Build(projection(), nullptr, units());
}

ProjectedCRS::~ProjectedCRS() {}

void ProjectedCRS::Build(const Kprj_MapProjectionEx *projection, const Kprj_ElevationInfo *elevation,
                         const Ktxt_TChar *units) {
  KerrException frame("ProjectedCRS", "ProjectedCRS::ProjectedCRS");
  const auto east = Axis(datumline::createEastAxisDirection(), units);
  const auto north = Axis(datumline::createNorthAxisDirection(), units);
  // The third axis points down and carries the elevation's own unit, which may differ from that of
  // east and north.
  if (elevation)
    m_coordinateSystem = datumline::createCartesianCS(
        east, north, Axis(datumline::createDownAxisDirection(), elevation->elevationUnit.data));
  else m_coordinateSystem = datumline::createCartesianCS(east, north);

  const auto *native =
      static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
  if (!native || !native->proSpheroid) frame.Throw(64, "The projection has no native parameters");
  ParametersHolder geographic;
  geographic.p = kprj_ProParametersCreateByName(u"Geographic (Lat/Lon)", frame);
  frame.Check(64);
  if (!geographic.p) frame.Throw(64, "kprj_ProParametersCreateByName failed");
  // The parameters created by name bring their own spheroid; it is overwritten with the
  // projection's so that base and projected CRS agree.
  kprj_SpheroidCopy(native->proSpheroid, geographic.p->proSpheroid, frame);
  frame.Check(67);
  if (native->proSpheroid->datum) {
    // The duplicate is made and checked before the old datum is freed, so a failure leaves the
    // holder with an intact structure to release.
    Kprj_Datum *datum = kprj_DatumDuplicate(native->proSpheroid->datum, frame);
    frame.Check(70);
    kprj_DatumFree(&geographic.p->proSpheroid->datum);
    geographic.p->proSpheroid->datum = datum;
  }
  ProjectionHolder base(kprj_ProjectionInit(nullptr, geographic.p, frame));
  frame.Check(76);
  m_base.reset(new GeographicCRS(base, KtxtTextU(static_cast<const Ktxt_TChar *>(u"radians")), ElevationHolder()));
}

boost::shared_ptr<iso::referencing::cs::CoordinateSystem> ProjectedCRS::getCoordinateSystem() const {
  return m_coordinateSystem;
}

boost::shared_ptr<iso::referencing::datum::Datum> ProjectedCRS::getDatum() const { return m_base->getDatum(); }

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> ProjectedCRS::getBaseCRS() const { return m_base; }

boost::shared_ptr<iso::referencing::operation::Conversion> ProjectedCRS::getConversionFromBase() const {
  return m_conversion;
}

}  // namespace kprj
