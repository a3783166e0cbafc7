// kprj::DerivedLocalCRS: a local CRS derived from a base CRS by a rotation
// matrix and an offset matrix. It keeps its own copies of both matrices and
// a plain kprj::CoordinateReferenceSystem rebuilt from the base's records
// (a projected base comes back as a plain CRS). Its name is the transient
// code the CRS factory gives for the base's records with the two matrices.
// Immutable after construction. Not exported: hosts use it through the CRS
// interfaces.
#ifndef MERIDANE_DERIVEDLOCALCRS_H
#define MERIDANE_DERIVEDLOCALCRS_H

#include <meridane/CoordinateReferenceSystem.h>

#include <datumline/Operations.h>

namespace kprj {

class DerivedLocalCRS : public virtual iso::metadata::referencing::ReferenceSystem,
                        public virtual iso::referencing::IdentifiedObject,
                        public virtual iso::referencing::crs::CoordinateReferenceSystem,
                        public virtual iso::referencing::crs::SingleCRS,
                        public virtual iso::referencing::crs::GeneralDerivedCRS,
                        public virtual iso::referencing::crs::DerivedCRS,
                        public virtual kprj::CoordinateReferenceSystem {
 public:
  using MatrixPtr = boost::shared_ptr<iso::referencing::operation::Matrix>;

  // Clones both matrices and rebuilds the base from the records the CRS
  // factory takes out of it (its failure, for a base of another kind, is
  // passed on). std::runtime_error when the rotation or the offset is
  // missing.
  DerivedLocalCRS(const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> &base,
                  const MatrixPtr &rotation, const MatrixPtr &offset);
  ~DerivedLocalCRS() override;

  // Returns the object unchanged.
  virtual DerivedLocalCRS &operator=(const DerivedLocalCRS &other);

  // The rebuilt base.
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getBaseCRS() const override;
  // An identifier in the code space "KPRJ" of the derived transient code of
  // the base's records and the matrices. "Unrecognized CRS" when the base
  // is not this plug-in's.
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;

  // The object's copies of the matrices, for the matrix transform.
  MatrixPtr getRotation() const { return m_rotation; }
  MatrixPtr getOffset() const { return m_offset; }

  // Not Implemented.
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override;
  boost::shared_ptr<iso::referencing::datum::Datum> getDatum() const override;
  boost::shared_ptr<iso::referencing::operation::Conversion> getConversionFromBase() const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

 private:
  MatrixPtr m_rotation;
  MatrixPtr m_offset;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> m_base;
};

}  // namespace kprj

#endif
