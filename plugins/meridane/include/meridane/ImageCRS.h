// kprj::ImageCRS: the coordinate reference system of an image's pixel grid
// (display right, display down, in pixels), with no CRS-library form; two
// image CRSs are equal exactly when their names are. kprj::ImageDatum: the
// datum of such a grid, a name only. kprj::CreateImageCRS builds one.
#ifndef MERIDANE_IMAGECRS_H
#define MERIDANE_IMAGECRS_H

#include <datumline/CRS.h>
#include <datumline/CoordinateSystems.h>
#include <datumline/Datums.h>

#include <meridane_export.h>

#include <string>

namespace kprj {

class MERIDANE_API ImageCRS : public virtual iso::referencing::crs::ImageCRS {
 public:
  // Empty: no coordinate system, no datum, an empty name.
  ImageCRS();
  ~ImageCRS() override;

  // "ImageCRS::<operation> not Implemented".
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;

  // An identifier whose code is the name, code space "KPRJ".
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  // True exactly for another image CRS of the same name (case counts).
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  // As equal.
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override;
  boost::shared_ptr<iso::referencing::datum::Datum> getDatum() const override;

 private:
  friend MERIDANE_API boost::shared_ptr<iso::referencing::crs::ImageCRS> CreateImageCRS(const std::u16string &name);

  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> m_coordinateSystem;
  boost::shared_ptr<iso::referencing::datum::Datum> m_datum;
  std::u16string m_name;
};

class ImageDatum : public virtual iso::referencing::datum::ImageDatum {
 public:
  explicit ImageDatum(const std::u16string &name);
  ~ImageDatum() override;

  // Empty answers.
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

  // Not Implemented.
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::util::InternationalString> getAnchorPoint() const override;
  boost::shared_ptr<java::util::Date> getRealizationEpoch() const override;
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  boost::shared_ptr<iso::util::InternationalString> getScope() const override;
  std::u16string getPixelInCell() const override;

  const std::u16string &name() const { return m_name; }

 private:
  std::u16string m_name;
};

// A new image CRS of the name: an image datum of the name and a Cartesian
// system of the axes display right and display down, each in its own unit
// "pixels".
MERIDANE_API boost::shared_ptr<iso::referencing::crs::ImageCRS> CreateImageCRS(const std::u16string &name);

}  // namespace kprj

#endif
