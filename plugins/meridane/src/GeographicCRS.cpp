/*
 * Builds geodetic and geographic CRSs from two directions. Given a datum object, GeodeticCRS looks
 * up its name, assembles a native lat/lon projection on the matching spheroid and hands that to
 * replaceProjection in radians. Given a ready projection or an authority code, the base class is
 * set up first, and Initialize then derives the datum and the axes from the native records. Errors
 * in the first direction leave the constructor, while Initialize catches its own.
 */
#include "meridane/GeographicCRS.h"

#include "meridane/Datums.h"
#include "meridane/Ellipsoid.h"
#include "meridane/Unit.h"

#include <KerrException.h>
#include <datumline/Creators.h>
#include <kprj/kprj_lookups.h>
#include <kstr.h>

#include <cfenv>

namespace kprj {

namespace {

// Frees the parameter record when the scope ends, also when a check throws halfway through the
// constructor below.
struct ParametersHolder {
  Kprj_ProParameters *p = nullptr;
  ~ParametersHolder() { kprj_ProParametersFree(&p); }
};

const Ktxt_TChar *CharStr(const Kprj_CharStr &text) { return text.data; }

// The pointer is tested before the first character, so null counts as empty too.
bool Empty(const Ktxt_TChar *text) { return !text || !*text; }

// The name of the datum of a kprj::GeodeticDatum, else empty.
std::u16string DatumNameOf(const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum) {
  // A null datum or one of another class fails the cast and so yields the empty name.
  const auto *own = dynamic_cast<const GeodeticDatum *>(datum.get());
  return own ? own->name() : std::u16string();
}

// Warnings of this frame: what Initialize caught is reported, not raised.
void MarkAsWarnings(KerrException &frame) {
  // Walks the whole chain of causes. Severities of 3, 1 and 0 become 1, 1 and 0: only values above
  // 1 are lowered.
  for (Kerr_ErrorReport *r = frame; r; r = r->cause)
    if (r->severity > 1) r->severity = 1;
}

}  // namespace

// ---- GeodeticCRS ----

GeodeticCRS::GeodeticCRS() = default;

// The order of the lookups matters: the datum name finds the spheroid name, that name fills the
// spheroid, and both names together fill the datum inside it. The projection is made last, from
// the finished parameters.
GeodeticCRS::GeodeticCRS(const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum) : m_datum(datum) {
  const std::u16string datumName = DatumNameOf(datum);
  KerrException frame("GeodeticCRS", "GeodeticCRS::GeodeticCRS");
  ParametersHolder parameters;
  parameters.p = kprj_ProParametersCreateByName(u"Geographic (Lat/Lon)", frame);
  frame.Check(83);
  if (!parameters.p) frame.Throw(83, "kprj_ProParametersCreateByName failed");
  Kprj_Spheroid *spheroid = kprj_SpheroidCreate(frame);
  frame.Check(86);
  if (!spheroid) frame.Throw(86, "kprj_SpheroidCreate failed");
  // The spheroid that came with the parameters is freed before its pointer is overwritten, or it
  // would leak. From here on the new one belongs to the parameters, so the throws below need no
  // cleanup of their own.
  kprj_SpheroidFree(&parameters.p->proSpheroid);
  parameters.p->proSpheroid = spheroid;
  KtxtTextU spheroidName(kprj_GetSpheroidNameByDatumName(nullptr, datumName.c_str(), frame));
  frame.Check(90);
  if (!static_cast<const Ktxt_TChar *>(spheroidName)) frame.Throw(90, "No spheroid lists the datum");
  kprj_SpheroidByName(nullptr, spheroidName, spheroid, frame);
  frame.Check(93);
  kprj_DatumByName(nullptr, spheroidName, datumName.c_str(), spheroid->datum, frame);
  frame.Check(97);
  ProjectionHolder projection(kprj_ProjectionInit(nullptr, parameters.p, frame));
  frame.Check(100);
  replaceProjection(projection, u"radians");
}

GeodeticCRS::~GeodeticCRS() {}

boost::shared_ptr<iso::referencing::datum::Datum> GeodeticCRS::getDatum() const { return m_datum; }

// ---- GeographicCRS ----

GeographicCRS::GeographicCRS(boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> coordinateSystem,
                             const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum)
    : kprj::CoordinateReferenceSystem(), GeodeticCRS(datum), m_coordinateSystem(std::move(coordinateSystem)) {}

GeographicCRS::GeographicCRS(const ProjectionHolder &projection, const KtxtTextU &units,
                             const ElevationHolder &elevation)
    : kprj::CoordinateReferenceSystem(projection, units, elevation), GeodeticCRS() {
  Initialize(elevation, projection, units);
}

// A null elevation is passed, so this form gets two axes. Initialize can use projection() and
// units() because the base constructor has already run.
GeographicCRS::GeographicCRS(const datumline::AuthorityCode &code, const ProjectionLibrary &library)
    : kprj::CoordinateReferenceSystem(code, library), GeodeticCRS() {
  Initialize(nullptr, projection(), units());
}

GeographicCRS::~GeographicCRS() {}

boost::shared_ptr<iso::referencing::cs::CoordinateSystem> GeographicCRS::getCoordinateSystem() const {
  return m_coordinateSystem;
}

void GeographicCRS::Initialize(const Kprj_ElevationInfo *elevation, const Kprj_MapProjectionEx *projection,
                               const Ktxt_TChar *units) {
  KerrException frame("GeographicCRS", "GeographicCRS::Initialize");
  try {
    const auto *parameters =
        static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
    const Kprj_Spheroid *spheroid = parameters ? parameters->proSpheroid : nullptr;
    const Ktxt_TChar *datumName = nullptr;
    if (spheroid) {
      // The datum's own name wins; if there is no datum or its name is empty, the spheroid's name
      // stands in.
      datumName = spheroid->datum ? CharStr(spheroid->datum->datumname) : nullptr;
      if (Empty(datumName)) datumName = CharStr(spheroid->sphereName);
    }
    // With no usable name m_datum is left alone, so getDatum gives null for such a projection.
    if (!Empty(datumName) && std::u16string(datumName) != u"Undefined")
      m_datum.reset(new GeodeticDatum(std::u16string(datumName)));

    const std::u16string unitName = units ? units : u"";
    // East is axis 0 and north axis 1, so longitude comes before latitude.
    const auto east = datumline::createCoordinateSystemAxis(
        datumline::createEastAxisDirection(), boost::shared_ptr<javax::units::Unit>(new Unit(unitName)), 0.0, 0.0);
    const auto north = datumline::createCoordinateSystemAxis(
        datumline::createNorthAxisDirection(), boost::shared_ptr<javax::units::Unit>(new Unit(unitName)), 0.0, 0.0);
    // The vertical axis takes its unit from the elevation record, not from the units of the
    // horizontal axes.
    if (elevation) {
      const Ktxt_TChar *heightUnit = CharStr(elevation->elevationUnit);
      const auto down = datumline::createCoordinateSystemAxis(
          datumline::createDownAxisDirection(),
          boost::shared_ptr<javax::units::Unit>(new Unit(heightUnit ? heightUnit : u"")), 0.0, 0.0);
      m_coordinateSystem.reset(new EllipsoidalCS(east, north, down));
    } else {
      m_coordinateSystem.reset(new EllipsoidalCS(east, north));
    }
  } catch (...) {
    // Nothing thrown above escapes, so the constructor still completes. Members assigned before
    // the throw stay: a failure while making an axis leaves the datum set but no coordinate
    // system.
    KerrBoundaryCatch(frame, 84);
  }
  // Printed when the frame ends.
  MarkAsWarnings(frame);
}

}  // namespace kprj
