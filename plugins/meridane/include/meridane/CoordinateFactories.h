// The plug-in's factories of conversions, operations and coordinate
// systems, and the vendor citation every factory of the plug-in answers.
//
//   kprj::CoordinateConversionFactory  a CRS (or the CRS of a code) to
//                                      geodetic or geocentric coordinates,
//                                      or to another unit
//   kprj::CoordinateOperationFactory   the operation between two CRSs
//   kprj::CoordinateSystemFactory      ellipsoidal systems and units by code
//
// The factories hold nothing; each call builds new objects. What they do
// not support answers std::runtime_error "Not Implemented".
#ifndef MERIDANE_COORDINATEFACTORIES_H
#define MERIDANE_COORDINATEFACTORIES_H

#include <meridane_export.h>

#include <datumline/Factories.h>
#include <datumline/Metadata.h>

#include <Modhub.h>

#include <string>

namespace kprj {

// A new citation titled "KPRJ" (the map {"Authority": "KPRJ"}).
MERIDANE_API boost::shared_ptr<iso::metadata::citation::Citation> NewVendorCitation();

class MERIDANE_API CoordinateConversionFactory : public virtual datumline::CoordinateConversionFactory,
                                                 public virtual datumline::CoordinateConversionAuthorityFactory,
                                                 public virtual ostra::plugin::IPlugin {
 public:
  using CRSPtr = datumline::CoordinateConversionFactory::CRSPtr;
  using OperationPtr = datumline::CoordinateConversionFactory::OperationPtr;

  CoordinateConversionFactory();
  ~CoordinateConversionFactory() override;
  // Returns the object unchanged.
  virtual CoordinateConversionFactory &operator=(const CoordinateConversionFactory &) { return *this; }

  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override;

  // "KPRJ", "Coordinate Conversion Factory for KPRJ", "Ostra, Inc", "9.4".
  std::u16string GetName() const override;
  std::u16string GetDescription() const override;
  std::u16string GetProvider() const override;
  std::u16string GetVersion() const override;
  ostra::plugin::PluginTypeInfoMap GetTypeInfo() const override;

  // Of a plug-in CRS (toolkit error 106 / 128 "Invalid
  // CoordinateReferenceSystem" otherwise): an operation holding that CRS.
  OperationPtr createGeodeticConversion(const CRSPtr &crs) const override;
  OperationPtr createGeocentricConversion(const CRSPtr &crs) const override;
  // From the CRS to the same CRS in the unit's symbol: std::runtime_error
  // "Source CRS not recognized" / "Unit not recognized" for objects made
  // outside the plug-in.
  OperationPtr createUnitConversion(CRSPtr sourceCRS, boost::shared_ptr<javax::units::Unit> unit) const override;
  // Not Implemented.
  OperationPtr createConversion(const CRSPtr &sourceCRS, const CRSPtr &targetCRS) const override;

  // Of the CRS of a code, rebuilt as a plain plug-in CRS from its records:
  // toolkit errors 191 / 220 (no plug-in CRS) and 200 / 229 (no map
  // projection); the CRS factory's errors pass through.
  OperationPtr createGeodeticConversion(const std::u16string &code) const override;
  OperationPtr createGeocentricConversion(const std::u16string &code) const override;
  // Not Implemented.
  OperationPtr createUnitConversion(const std::u16string &code, const std::u16string &unitCode) const override;
  // Resolves both codes (source first), then Not Implemented.
  OperationPtr createConversion(const std::u16string &sourceCode, const std::u16string &targetCode) const override;

  // Not Implemented.
  boost::shared_ptr<iso::metadata::citation::Citation> getAuthority() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &type) const override;
  boost::shared_ptr<iso::util::InternationalString> getDescriptionText(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::IdentifiedObject> createObject(const std::u16string &code) const override;
};

class MERIDANE_API CoordinateOperationFactory
    : public virtual iso::referencing::operation::CoordinateOperationFactory,
      public virtual iso::referencing::operation::CoordinateOperationAuthorityFactory,
      public virtual ostra::plugin::IPlugin {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  using OperationPtr = boost::shared_ptr<iso::referencing::operation::CoordinateOperation>;

  CoordinateOperationFactory();
  ~CoordinateOperationFactory() override;
  // Returns the object unchanged.
  virtual CoordinateOperationFactory &operator=(const CoordinateOperationFactory &) { return *this; }

  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override;

  // "KPRJ", "Coordinate Operation Factory for KPRJ", "Ostra, Inc", "9.4".
  std::u16string GetName() const override;
  std::u16string GetDescription() const override;
  std::u16string GetProvider() const override;
  std::u16string GetVersion() const override;
  ostra::plugin::PluginTypeInfoMap GetTypeInfo() const override;

  // A kprj::MatrixOperation when either CRS is a derived local CRS (both
  // kept as given); otherwise a kprj::GenericCoordinateOperation of the two
  // as plug-in CRSs (an empty pointer for one that is not).
  OperationPtr createOperation(CRSPtr sourceCRS, CRSPtr targetCRS) const override;
  // Not Implemented.
  OperationPtr createConcatenatedOperation(iso::referencing::Properties properties,
                                           boost::shared_ptr<java::lang::Object> operations) const override;
  OperationPtr createOperationWithMethod(CRSPtr sourceCRS, CRSPtr targetCRS,
                                         boost::shared_ptr<java::lang::Object> method) const override;
  OperationPtr createCoordinateOperation(const std::u16string &code) const override;
  OperationPtr createFromCoordinateReferenceSystemCodes(const std::u16string &sourceCode,
                                                        const std::u16string &targetCode) const override;
  boost::shared_ptr<iso::metadata::citation::Citation> getAuthority() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &type) const override;
  boost::shared_ptr<iso::util::InternationalString> getDescriptionText(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::IdentifiedObject> createObject(const std::u16string &code) const override;
};

class MERIDANE_API CoordinateSystemFactory : public virtual iso::referencing::cs::CSFactory,
                                             public virtual iso::referencing::cs::CSAuthorityFactory,
                                             public virtual ostra::plugin::IPlugin {
 public:
  using Properties = iso::referencing::Properties;
  using AxisPtr = iso::referencing::cs::CSFactory::AxisPtr;

  CoordinateSystemFactory();
  ~CoordinateSystemFactory() override;
  // Returns the object unchanged.
  virtual CoordinateSystemFactory &operator=(const CoordinateSystemFactory &) { return *this; }

  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override;

  // "KPRJ", "Coordinate System Factory for KPRJ", "Ostra, Inc", "9.4".
  std::u16string GetName() const override;
  std::u16string GetDescription() const override;
  std::u16string GetProvider() const override;
  std::u16string GetVersion() const override;
  ostra::plugin::PluginTypeInfoMap GetTypeInfo() const override;

  // A new default kprj::EllipsoidalCS whatever the code.
  boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> createEllipsoidalCS(const std::u16string &code) const override;
  // The unit a catalogue code names: "Failed to recognize Authority Code"
  // for a code the catalogue lacks, "Authority Code is not for a Unit" for
  // one that names something else.
  boost::shared_ptr<javax::units::Unit> createUnit(const std::u16string &code) const override;

  // The rest is Not Implemented.
  boost::shared_ptr<iso::referencing::cs::AffineCS> createAffineCS3(Properties p, AxisPtr a0, AxisPtr a1,
                                                                    AxisPtr a2) const override;
  boost::shared_ptr<iso::referencing::cs::AffineCS> createAffineCS2(Properties p, AxisPtr a0,
                                                                    AxisPtr a1) const override;
  boost::shared_ptr<iso::referencing::cs::CartesianCS> createCartesianCS3(Properties p, AxisPtr a0, AxisPtr a1,
                                                                          AxisPtr a2) const override;
  boost::shared_ptr<iso::referencing::cs::CartesianCS> createCartesianCS2(Properties p, AxisPtr a0,
                                                                          AxisPtr a1) const override;
  AxisPtr createCoordinateSystemAxis(Properties p, const std::u16string &abbreviation,
                                     boost::shared_ptr<iso::referencing::cs::AxisDirection> direction,
                                     boost::shared_ptr<javax::units::Unit> unit) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createCylindricalCS2(Properties p, AxisPtr a0,
                                                                                 AxisPtr a1) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createCylindricalCS(Properties p, AxisPtr a0, AxisPtr a1,
                                                                                AxisPtr a2) const override;
  boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> createEllipsoidalCS3(Properties p, AxisPtr a0, AxisPtr a1,
                                                                              AxisPtr a2) const override;
  boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> createEllipsoidalCS2(Properties p, AxisPtr a0,
                                                                              AxisPtr a1) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createLinearCS(Properties p, AxisPtr a0) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createPolarCS(Properties p, AxisPtr a0,
                                                                          AxisPtr a1) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createSphericalCS(Properties p, AxisPtr a0, AxisPtr a1,
                                                                              AxisPtr a2) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createTimeCS(Properties p, AxisPtr a0) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createUserDefinedCS3(Properties p, AxisPtr a0, AxisPtr a1,
                                                                                 AxisPtr a2) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createUserDefinedCS2(Properties p, AxisPtr a0,
                                                                                 AxisPtr a1) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createVerticalCS(Properties p, AxisPtr a0) const override;

  boost::shared_ptr<iso::referencing::cs::CartesianCS> createCartesianCS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createCoordinateSystem(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystemAxis> createCoordinateSystemAxis(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createCylindricalCS(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createPolarCS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createSphericalCS(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createTimeCS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> createVerticalCS(const std::u16string &code) const override;

  boost::shared_ptr<iso::metadata::citation::Citation> getAuthority() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &type) const override;
  boost::shared_ptr<iso::util::InternationalString> getDescriptionText(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::IdentifiedObject> createObject(const std::u16string &code) const override;
};

}  // namespace kprj

#endif
