/*
 * Describes pixel coordinates as an ISO CRS. CreateImageCRS does the assembly: it makes a blank
 * ImageCRS and gives it a name, an ImageDatum of the same name and a Cartesian system with axes to
 * the right and down in pixels. Image CRSs are compared by name alone, not by datum or axes.
 * Descriptive queries on ImageCRS that have no data behind them throw an error naming the
 * operation.
 */
#include "meridane/ImageCRS.h"

#include "NotImplemented.h"
#include "basictypesimpl/TruthImpl.h"
#include "meridane/Identifier.h"
#include "meridane/Unit.h"

#include <datumline/Creators.h>

#include <stdexcept>

namespace kprj {

using detail::NotImplemented;

namespace {

// Being [[noreturn]], it lets the non-void methods below end without a return statement. For
// getAlias the message reads "ImageCRS::getAlias not Implemented".
[[noreturn]] void ImageNotImplemented(const char *operation) {
  throw std::runtime_error(std::string("ImageCRS::") + operation + " not Implemented");
}

}  // namespace

// ---- ImageCRS ----

ImageCRS::ImageCRS() = default;
ImageCRS::~ImageCRS() {}

boost::shared_ptr<iso::metadata::extent::Extent> ImageCRS::getDomainOfValidity() const {
  ImageNotImplemented("getDomainOfValidity");
}
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
ImageCRS::getAlias() const {
  ImageNotImplemented("getAlias");
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
ImageCRS::getIdentifiers() const {
  ImageNotImplemented("getIdentifiers");
}
boost::shared_ptr<iso::util::InternationalString> ImageCRS::getRemarks() const { ImageNotImplemented("getRemarks"); }
std::u16string ImageCRS::toWKT() const { ImageNotImplemented("toWKT"); }

boost::shared_ptr<iso::metadata::referencing::Identifier> ImageCRS::getName() const {
  return boost::shared_ptr<iso::metadata::referencing::Identifier>(new Identifier(m_name, kCodeSpace));
}

boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> ImageCRS::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  // The cast gives null both for a null argument and for an object of another class, so either one
  // compares as unequal instead of failing.
  const auto image = boost::dynamic_pointer_cast<ImageCRS>(other);
  if (!image) return basictypesimpl::BooleanImpl::Make(false);
  // getName builds a new Identifier on each call, so the codes are compared and not the pointers.
  // The code space is left out because getName uses kCodeSpace for both.
  const auto mine = getName();
  const auto theirs = image->getName();
  return basictypesimpl::BooleanImpl::Make(mine->code == theirs->code);
}

// Equivalence is no looser than equality here: two image CRSs with the same axes but different
// names are not equivalent.
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> ImageCRS::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  return equal(std::move(other));
}

boost::shared_ptr<iso::referencing::cs::CoordinateSystem> ImageCRS::getCoordinateSystem() const {
  return m_coordinateSystem;
}
boost::shared_ptr<iso::referencing::datum::Datum> ImageCRS::getDatum() const { return m_datum; }

// The default constructor sets no name, datum or axes, so they are filled in here, and the one
// name argument keeps the CRS and its datum in step.
boost::shared_ptr<iso::referencing::crs::ImageCRS> CreateImageCRS(const std::u16string &name) {
  boost::shared_ptr<ImageCRS> crs(new ImageCRS());
  crs->m_datum.reset(new ImageDatum(name));
  crs->m_name = name;
  // Right is passed first and down second, so the first coordinate is the column direction and the
  // second the row direction, growing downwards as on a display.
  const auto right =
      datumline::createCoordinateSystemAxis(datumline::createDisplayRightAxisDirection(),
                                            boost::shared_ptr<javax::units::Unit>(new Unit(u"pixels")), 0.0, 0.0);
  const auto down =
      datumline::createCoordinateSystemAxis(datumline::createDisplayDownAxisDirection(),
                                            boost::shared_ptr<javax::units::Unit>(new Unit(u"pixels")), 0.0, 0.0);
  crs->m_coordinateSystem = datumline::createCartesianCS(right, down);
  return crs;
}

// ---- ImageDatum ----

ImageDatum::ImageDatum(const std::u16string &name) : m_name(name) {}
ImageDatum::~ImageDatum() {}

boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> ImageDatum::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  // A null Boolean is neither true nor false; a caller has to test the pointer before reading a
  // value from it.
  return {};
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> ImageDatum::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  return {};
}
// The queries from here on end in NotImplemented and have no return statement, unlike equal and
// equivalent above, which return normally with a null.
boost::shared_ptr<iso::metadata::referencing::Identifier> ImageDatum::getName() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
ImageDatum::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
ImageDatum::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> ImageDatum::getRemarks() const { NotImplemented(); }
std::u16string ImageDatum::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> ImageDatum::getAnchorPoint() const { NotImplemented(); }
boost::shared_ptr<java::util::Date> ImageDatum::getRealizationEpoch() const { NotImplemented(); }
boost::shared_ptr<iso::metadata::extent::Extent> ImageDatum::getDomainOfValidity() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> ImageDatum::getScope() const { NotImplemented(); }
std::u16string ImageDatum::getPixelInCell() const { NotImplemented(); }

}  // namespace kprj
