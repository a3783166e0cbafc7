// The tests' second shared object, loaded at run time: it implements some
// referencing interfaces with classes of its own, makes Datumline objects,
// inspects objects the host made, and throws across the object boundary.
#define FAKES_NAMESPACE peer
#include "fakes.h"

#include "CodeList.h"

#include <basictypesimpl/Collections.h>
#include <datumline/AuthorityCode.h>
#include <datumline/DerivedCRSImpl.h>
#include <datumline/Matrix.h>

#include <cstring>
#include <stdexcept>

#define PEER_EXPORT extern "C" __attribute__((visibility("default")))

namespace ir = iso::referencing;
using ObjectPtr = boost::shared_ptr<ir::IdentifiedObject>;

// An object by kind:
//   geographic      a GeographicCRS of the peer's own class
//   projected       a ProjectedCRS of the peer's own class over a geographic CRS
//   axis            an axis of the peer's own class
//   datumline_axis  Datumline's axis (east, no unit), made here
//   cartesian       Datumline's Cartesian CS of a Datumline axis and a peer axis
//   derived         Datumline's derived CRS over a peer geographic CRS
// An unknown kind leaves out empty.
PEER_EXPORT void PeerMakeObject(const char *kind, ObjectPtr *out) {
  out->reset();
  if (std::strcmp(kind, "geographic") == 0) {
    out->reset(new peer::FakeGeographicCRS);
  } else if (std::strcmp(kind, "projected") == 0) {
    boost::shared_ptr<peer::FakeProjectedCRS> crs(new peer::FakeProjectedCRS);
    crs->m_base.reset(new peer::FakeGeographicCRS);
    *out = crs;
  } else if (std::strcmp(kind, "axis") == 0) {
    out->reset(new peer::FakeAxis);
  } else if (std::strcmp(kind, "datumline_axis") == 0) {
    out->reset(new datumline::CoordinateSystemAxisImpl(datumline::AxisDirectionAt(datumline::AxisDirectionEast),
                                                       boost::shared_ptr<javax::units::Unit>()));
  } else if (std::strcmp(kind, "cartesian") == 0) {
    boost::shared_ptr<ir::cs::CoordinateSystemAxis> own(new datumline::CoordinateSystemAxisImpl(
        datumline::AxisDirectionAt(datumline::AxisDirectionNorth), boost::shared_ptr<javax::units::Unit>()));
    out->reset(
        new datumline::CartesianCSImpl(own, boost::shared_ptr<ir::cs::CoordinateSystemAxis>(new peer::FakeAxis)));
  } else if (std::strcmp(kind, "derived") == 0) {
    boost::shared_ptr<ir::crs::CoordinateReferenceSystem> base(new peer::FakeGeographicCRS);
    out->reset(new datumline::DerivedCRSImpl(base,
                                             boost::shared_ptr<ir::operation::MathTransform>(new peer::FakeTransform),
                                             boost::shared_ptr<ir::cs::CoordinateSystem>()));
  }
}

PEER_EXPORT void PeerMakeUnit(const char16_t *symbol, boost::shared_ptr<javax::units::Unit> *out) {
  out->reset(new peer::FakeUnit(symbol));
}

// A set of two equal texts, made with the header collection classes compiled
// into this object.
PEER_EXPORT void PeerMakeSet(
    boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> *out) {
  boost::shared_ptr<basictypesimpl::SetImpl<std::u16string>> set(new basictypesimpl::SetImpl<std::u16string>);
  set->elements().push_back(u"KPRJ");
  set->elements().push_back(u"KPRJ");
  *out = set;
}

// A matrix made here, read by the host.
PEER_EXPORT void PeerMakeMatrix(boost::shared_ptr<ir::operation::Matrix> *out) {
  out->reset(new datumline::Matrix(3, 1, {1.5, -2.5, 4.0}));
}

// Kind tests the peer makes on an object the host passes: one bit per
// interface, in this order: CoordinateReferenceSystem, SingleCRS,
// GeneralDerivedCRS, DerivedCRS, ProjectedCRS, GeodeticCRS, GeographicCRS,
// datumline::DerivedCRSImpl, ReferenceSystem, CoordinateSystem, CartesianCS,
// datumline::CartesianCSImpl, CoordinateSystemAxis,
// datumline::CoordinateSystemAxisImpl.
PEER_EXPORT unsigned PeerKinds(const ObjectPtr &object) {
  unsigned bits = 0;
  int bit = 0;
  auto test = [&](bool yes) { bits |= (yes ? 1u : 0u) << bit++; };
  test(boost::dynamic_pointer_cast<ir::crs::CoordinateReferenceSystem>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::SingleCRS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::GeneralDerivedCRS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::DerivedCRS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::ProjectedCRS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::GeodeticCRS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::GeographicCRS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<datumline::DerivedCRSImpl>(object) != nullptr);
  test(boost::dynamic_pointer_cast<iso::metadata::referencing::ReferenceSystem>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::cs::CoordinateSystem>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::cs::CartesianCS>(object) != nullptr);
  test(boost::dynamic_pointer_cast<datumline::CartesianCSImpl>(object) != nullptr);
  test(boost::dynamic_pointer_cast<ir::cs::CoordinateSystemAxis>(object) != nullptr);
  test(boost::dynamic_pointer_cast<datumline::CoordinateSystemAxisImpl>(object) != nullptr);
  return bits;
}

// The peer's Cartesian CS over axes the host made: its dimension, and how
// many of its axes come back (Datumline keeps only its own axes).
PEER_EXPORT int PeerCartesianAxesKept(const boost::shared_ptr<ir::cs::CoordinateSystemAxis> &a,
                                      const boost::shared_ptr<ir::cs::CoordinateSystemAxis> &b, int *dimension) {
  datumline::CartesianCSImpl cs(a, b);
  *dimension = cs.getDimension();
  return (cs.getAxis(0) ? 1 : 0) + (cs.getAxis(1) ? 1 : 0);
}

// Throws, by what:
//   code        a datumline::AuthorityCode holding "VISTERA/a\/b"
//   unsupported what an unsupported operation of Datumline throws
//   range       what getAxis(-1) of Datumline's Cartesian CS throws
//   duplicate   what a second "east" axis direction throws
PEER_EXPORT void PeerThrow(const char *what) {
  if (std::strcmp(what, "code") == 0) {
    throw datumline::AuthorityCode(u"VISTERA").fullChild(u"a/b");
  } else if (std::strcmp(what, "unsupported") == 0) {
    datumline::DerivedCRSImpl crs({}, {}, {});
    crs.getCoordinateSystem();
  } else if (std::strcmp(what, "range") == 0) {
    datumline::CartesianCSImpl cs({}, {});
    cs.getAxis(-1);
  } else if (std::strcmp(what, "duplicate") == 0) {
    datumline::AxisDirectionTypeCodeImpl again("east", "east");
  }
}
