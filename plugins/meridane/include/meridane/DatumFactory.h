// The plug-in's factory of datums, ellipsoids and prime meridians: objects
// named by the plug-in's authority codes and objects built from values.
// It also keeps the names of the horizontal datums, the vertical datums
// and the ellipsoids of the CRS library's spheroid table, read once when
// the factory is made.
#ifndef MERIDANE_DATUMFACTORY_H
#define MERIDANE_DATUMFACTORY_H

#include <meridane_export.h>

#include <datumline/Factories.h>

#include <Modhub.h>

#include <memory>
#include <string>
#include <vector>

struct _Kprj_SpheroidTableEntry;

namespace kprj {

class MERIDANE_API DatumFactory : public virtual iso::referencing::datum::DatumFactory,
                                  public virtual iso::referencing::datum::DatumAuthorityFactory,
                                  public virtual ostra::plugin::IPlugin {
 public:
  static const char16_t *const kDefaultSpheroidFile;  // "$TLX_HOME/etc/spheroid.tab"

  // Both read the names of the process-wide spheroid table; a failure is
  // logged and the factory keeps the names gathered until then. The path
  // is kept, not read.
  DatumFactory();
  explicit DatumFactory(const std::u16string &spheroidFile);
  ~DatumFactory() override;
  // Returns the object unchanged.
  virtual DatumFactory &operator=(const DatumFactory &other);

  // Copies of the lists, in table order, a name as often as it is listed.
  std::vector<std::u16string> getHorizontalDatums() const;
  std::vector<std::u16string> getVerticalDatums() const;
  std::vector<std::u16string> getEllipsoids() const;
  const std::u16string &spheroidFile() const { return m_spheroidFile; }

  // A new citation titled "KPRJ" on each call.
  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override;

  // "KPRJ", "Datum Factory for KPRJ", "Ostra, Inc", "9.4"; no type records.
  std::u16string GetName() const override;
  std::u16string GetDescription() const override;
  std::u16string GetProvider() const override;
  std::u16string GetVersion() const override;
  ostra::plugin::PluginTypeInfoMap GetTypeInfo() const override;

  // From values: an ellipsoid of the two semi-axes (the unit is not read),
  // a geodetic datum with an empty name, a prime meridian of the longitude
  // and unit. The rest is Not Implemented.
  boost::shared_ptr<iso::referencing::datum::Ellipsoid> createEllipsoid(
      iso::referencing::Properties properties, double semiMajorAxis, double secondDefiningValue,
      boost::shared_ptr<javax::units::Unit> unit) const override;
  boost::shared_ptr<iso::referencing::datum::Datum> createEngineeringDatum(
      iso::referencing::Properties properties) const override;
  boost::shared_ptr<iso::referencing::datum::Ellipsoid> createFlattenedSphere(
      iso::referencing::Properties properties, double semiMajorAxis, double inverseFlattening,
      boost::shared_ptr<javax::units::Unit> unit) const override;
  boost::shared_ptr<iso::referencing::datum::GeodeticDatum> createGeodeticDatum(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::Ellipsoid> ellipsoid,
      boost::shared_ptr<iso::referencing::datum::PrimeMeridian> primeMeridian) const override;
  boost::shared_ptr<iso::referencing::datum::ImageDatum> createImageDatum(
      iso::referencing::Properties properties, boost::shared_ptr<java::lang::Object> pixelInCell) const override;
  boost::shared_ptr<iso::referencing::datum::PrimeMeridian> createPrimeMeridian(
      iso::referencing::Properties properties, double longitude,
      boost::shared_ptr<javax::units::Unit> unit) const override;
  boost::shared_ptr<iso::referencing::datum::Datum> createTemporalDatum(
      iso::referencing::Properties properties, boost::shared_ptr<java::util::Date> origin) const override;
  boost::shared_ptr<iso::referencing::datum::VerticalDatum> createVerticalDatum(
      iso::referencing::Properties properties,
      boost::shared_ptr<iso::referencing::datum::VerticalDatumType> type) const override;

  // By code: "Failed to recognize Authority Code" for a code the catalogue
  // does not hold; createObject and createDatum need a datum code ("Authority
  // Code is not for a Datum"), createEllipsoid an ellipsoid code ("Authority
  // Code is not for a Ellipsoid"); createGeodeticDatum takes any catalogue
  // code and names the datum after its last component.
  boost::shared_ptr<iso::metadata::citation::Citation> getAuthority() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &type) const override;
  boost::shared_ptr<iso::util::InternationalString> getDescriptionText(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::IdentifiedObject> createObject(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::Datum> createDatum(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::Ellipsoid> createEllipsoid(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::Datum> createEngineeringDatum(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::GeodeticDatum> createGeodeticDatum(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::ImageDatum> createImageDatum(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::PrimeMeridian> createPrimeMeridian(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::Datum> createTemporalDatum(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::datum::VerticalDatum> createVerticalDatum(
      const std::u16string &code) const override;

  // The three lists of a spheroid table given as its chain of entries (the
  // constructors pass the process-wide table's); appended in chain order.
  // Exceptions leave; the constructors catch and log them.
  static void ListTable(const _Kprj_SpheroidTableEntry *table, std::vector<std::u16string> &horizontal,
                        std::vector<std::u16string> &vertical, std::vector<std::u16string> &ellipsoids);

 private:
  void populate();

  struct Lists {
    std::vector<std::u16string> horizontal, vertical, ellipsoids;
  };
  std::u16string m_spheroidFile;
  // Shared by every factory listing the same table.
  std::shared_ptr<const Lists> m_lists;
};

}  // namespace kprj

#endif
