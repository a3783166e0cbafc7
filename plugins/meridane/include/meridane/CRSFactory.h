// kprj::CRSFactory: the plug-in's factory of coordinate reference systems.
//
// It builds the plug-in's CRS objects from CRS-library records (a map
// projection, a units name, an optional elevation info) and takes them
// apart again, resolves authority codes (its transient codes first, then
// the authority-code catalogue), gives records codes (a transient number,
// or the standard code of a matching projection-library item), keeps a
// catalogue of the projection libraries (".plb") of its projection path and
// offers 8-bit variants of its record operations through the 8-bit CRS
// library, loaded on the first conversion.
//
// Records handed in stay the caller's; objects and tables keep copies.
//
// Threads. The transient code table, the derived code table and the code
// counter are process-wide and guarded by one mutex; each object guards its
// catalogue with its own mutex, so one object (the finder hands one to
// every thread) may be used from several threads. The locks cover table
// reads and writes only: CRS objects built from records, which ask the
// process-wide instance for their codes, are built outside them.
#ifndef MERIDANE_CRSFACTORY_H
#define MERIDANE_CRSFACTORY_H

#include <meridane/KprjHolders.h>

#include <datumline/Factories.h>

#include <Modhub.h>
#include <meridane_export.h>
#include <shapekit/Points.h>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The 8-bit build's records, opaque here: the plug-in only hands them to
// the 8-bit library's conversions.
struct _kprj_MapProjectionExKtxt_TextA;
struct _Kprj_ElevationInfoA;
typedef struct _kprj_MapProjectionExKtxt_TextA Kprj_MapProjectionExA;
typedef struct _Kprj_ElevationInfoA Kprj_ElevationInfoA;

namespace kprj {

class DatumFactory;
class IProjectionLibrary;
class ProjectionLibrary;
class Units;

// The plug-in's own interface of the CRS factory. The order of the
// operations is the order of the shared virtual table.
class MERIDANE_API ICRSFactory {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  using MatrixPtr = boost::shared_ptr<iso::referencing::operation::Matrix>;
  using ProjectionHolder = LegacyHelperTemplate<Kprj_MapProjectionEx>;
  using ElevationHolder = LegacyHelperTemplate<Kprj_ElevationInfo>;
  using Points = boost::shared_array<OstraGeometry::Point3D>;
  using Names = std::vector<std::u16string>;

  virtual ~ICRSFactory();
  virtual CRSPtr createDerivedLocalCRS(const CRSPtr &base, const MatrixPtr &rotation, const MatrixPtr &offset) = 0;
  virtual void unwrapCRS(CRSPtr crs, ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation) = 0;
  virtual void createKPRJ(CRSPtr crs, Kprj_MapProjectionExA **projection, KtxtTextA &units,
                          Kprj_ElevationInfoA **elevation) = 0;
  virtual std::u16string getCode(Kprj_MapProjectionExA *projection, std::string units, Kprj_ElevationInfoA *elevation,
                                 std::string category, std::string name) = 0;
  virtual std::u16string getCode(Kprj_MapProjectionEx *projection, std::u16string units, Kprj_ElevationInfo *elevation,
                                 std::u16string category, std::u16string name) = 0;
  virtual std::u16string getCode(ProjectionHolder &projection, std::u16string units, ElevationHolder &elevation,
                                 std::u16string category, std::u16string name) = 0;
  virtual CRSPtr createCRS(Kprj_MapProjectionExA *projection, KtxtTextA &units, Kprj_ElevationInfoA *elevation,
                           Points points, int count) = 0;
  virtual CRSPtr createCRS(Kprj_MapProjectionExA *projection, KtxtTextA &units, Kprj_ElevationInfoA *elevation) = 0;
  virtual CRSPtr createCRS(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation, Points points,
                           int count) = 0;
  virtual CRSPtr createCRS(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation) = 0;
  virtual std::u16string getTransientCode(Kprj_MapProjectionExA *projection, std::string units,
                                          Kprj_ElevationInfoA *elevation, std::string authority,
                                          const MatrixPtr &rotation, const MatrixPtr &offset) = 0;
  virtual std::u16string getTransientCode(Kprj_MapProjectionExA *projection, std::string units,
                                          Kprj_ElevationInfoA *elevation, std::string authority) = 0;
  virtual std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, std::u16string units,
                                          const Kprj_ElevationInfo *elevation, std::u16string authority,
                                          const MatrixPtr &rotation, const MatrixPtr &offset) = 0;
  virtual std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, std::u16string units,
                                          const Kprj_ElevationInfo *elevation, std::u16string authority) = 0;
  virtual boost::shared_ptr<iso::referencing::crs::ImageCRS> createImageCRS(std::u16string name) = 0;
  virtual Names getGeographicCategories() = 0;
  virtual Names getProjectedCategories() = 0;
  virtual Names getGeographicItemNames(std::u16string category) = 0;
  virtual Names getProjectedItemNames(std::u16string category) = 0;
  virtual boost::shared_ptr<IProjectionLibrary> getCategoryLibrary(std::u16string category) = 0;
  virtual Names getCategoryCodes(std::u16string category) = 0;
  virtual Names getCategoryTitles() = 0;
  virtual std::u16string getCategoryOfFile(std::u16string path) = 0;
  virtual bool createCategory(std::u16string path, std::u16string title) = 0;
  virtual bool deleteCategory(std::u16string title) = 0;
  virtual bool flushCategory(std::u16string title) = 0;
  virtual std::u16string importCategory(std::u16string path) = 0;
  virtual bool renameCategory(std::u16string title, std::u16string newTitle) = 0;
  virtual Names getItemNames(std::u16string category) = 0;
  virtual bool createItem(std::u16string code, const CRSPtr &crs, std::u16string path) = 0;
  virtual CRSPtr getItemByCode(std::u16string code) = 0;
  virtual bool updateItem(std::u16string code, const CRSPtr &crs) = 0;
  virtual bool deleteItem(std::u16string code) = 0;
  virtual bool renameItem(std::u16string code, std::u16string newName) = 0;
  virtual Names getLinearUnits() = 0;
  virtual Names getAngularUnits() = 0;
  virtual Names getHorizontalDatums() = 0;
  virtual Names getVerticalDatums() = 0;
  virtual Names getEllipsoids() = 0;
  virtual void setProjectionPath(std::u16string path) = 0;
  // Copies nothing; returns the object itself.
  virtual ICRSFactory &operator=(const ICRSFactory &other);
};

class MERIDANE_API CRSFactory : public virtual ICRSFactory,
                                public virtual iso::referencing::crs::CRSFactory,
                                public virtual iso::referencing::crs::CRSAuthorityFactory,
                                public virtual ostra::plugin::IPlugin {
 public:
  // A rotation and an offset of a derived transient code.
  struct _RotationOffetPair {
    MatrixPtr rotation;
    MatrixPtr offset;
  };
  struct RotationOffsetPairDeleter {
    void operator()(_RotationOffetPair *pair) const { delete pair; }
  };

  // The process-wide instance, made on first use (the catalogue's and the
  // CRS objects' factory). It is destroyed at exit; a call after that
  // makes a new one, which is not destroyed again.
  static CRSFactory &Instance();

  // Projection path from OSTRA_PROJECTION_PATH (default
  // "$TLX_HOME/etc/projections"); reads "$TLX_HOME/etc/units.dat" and the
  // spheroid table's datum and ellipsoid names. Errors of either propagate.
  CRSFactory();
  ~CRSFactory() override;
  CRSFactory(const CRSFactory &) = delete;
  // Copies the projection path and the catalogue tables; the populated
  // flag, units and datum names stay.
  virtual CRSFactory &operator=(const CRSFactory &other);

  // ---- kprj::ICRSFactory ----
  CRSPtr createDerivedLocalCRS(const CRSPtr &base, const MatrixPtr &rotation, const MatrixPtr &offset) override;
  // Error 228 "Invalid CoordinateReferenceSystem for unwrap operation" for
  // anything but the plug-in's CRS objects.
  void unwrapCRS(CRSPtr crs, ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation) override;
  void createKPRJ(CRSPtr crs, Kprj_MapProjectionExA **projection, KtxtTextA &units,
                  Kprj_ElevationInfoA **elevation) override;
  std::u16string getCode(Kprj_MapProjectionExA *projection, std::string units, Kprj_ElevationInfoA *elevation,
                         std::string category, std::string name) override;
  std::u16string getCode(Kprj_MapProjectionEx *projection, std::u16string units, Kprj_ElevationInfo *elevation,
                         std::u16string category, std::u16string name) override;
  // With a category and an item name: the code of that item (root and kind
  // folder only when there is a projection; a projection without native
  // parameters counts as projected). Otherwise the transient code.
  std::u16string getCode(ProjectionHolder &projection, std::u16string units, ElevationHolder &elevation,
                         std::u16string category, std::u16string name) override;
  CRSPtr createCRS(Kprj_MapProjectionExA *projection, KtxtTextA &units, Kprj_ElevationInfoA *elevation, Points points,
                   int count) override;
  CRSPtr createCRS(Kprj_MapProjectionExA *projection, KtxtTextA &units, Kprj_ElevationInfoA *elevation) override;
  // Always a general CRS object with the points.
  CRSPtr createCRS(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation, Points points,
                   int count) override;
  // A geographic CRS for native projection number 0, a projected CRS for
  // another native number, else a general CRS object. Error 175 "Invalid
  // units" without units.
  CRSPtr createCRS(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation) override;
  std::u16string getTransientCode(Kprj_MapProjectionExA *projection, std::string units, Kprj_ElevationInfoA *elevation,
                                  std::string authority, const MatrixPtr &rotation, const MatrixPtr &offset) override;
  std::u16string getTransientCode(Kprj_MapProjectionExA *projection, std::string units, Kprj_ElevationInfoA *elevation,
                                  std::string authority) override;
  // A derived code: the one issued before for equal records and matrices,
  // else a new one. Both matrices or neither (std::runtime_error "Rotation
  // and offset are both required").
  std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, std::u16string units,
                                  const Kprj_ElevationInfo *elevation, std::u16string authority,
                                  const MatrixPtr &rotation, const MatrixPtr &offset) override;
  // The code issued before for equal records, else a new one; empty for a
  // projection without native parameters. A null projection, no units, no
  // elevation info and the authority "flush" empty the transient table.
  std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, std::u16string units,
                                  const Kprj_ElevationInfo *elevation, std::u16string authority) override;
  boost::shared_ptr<iso::referencing::crs::ImageCRS> createImageCRS(std::u16string name) override;

  Names getGeographicCategories() override;
  Names getProjectedCategories() override;
  Names getGeographicItemNames(std::u16string category) override;
  Names getProjectedItemNames(std::u16string category) override;
  // The same lists as the factory keeps them, shared rather than copied;
  // empty for a title no library bears.
  std::shared_ptr<const Names> sharedItemNames(bool geographic, const std::u16string &category) const;
  boost::shared_ptr<IProjectionLibrary> getCategoryLibrary(std::u16string category) override;
  Names getCategoryCodes(std::u16string category) override;
  Names getCategoryTitles() override;
  std::u16string getCategoryOfFile(std::u16string path) override;
  bool createCategory(std::u16string path, std::u16string title) override;
  bool deleteCategory(std::u16string title) override;
  bool flushCategory(std::u16string title) override;
  std::u16string importCategory(std::u16string path) override;
  bool renameCategory(std::u16string title, std::u16string newTitle) override;
  Names getItemNames(std::u16string category) override;
  bool createItem(std::u16string code, const CRSPtr &crs, std::u16string path) override;
  CRSPtr getItemByCode(std::u16string code) override;
  // Reads the catalogue, then Not Implemented.
  bool updateItem(std::u16string code, const CRSPtr &crs) override;
  bool deleteItem(std::u16string code) override;
  bool renameItem(std::u16string code, std::u16string newName) override;
  Names getLinearUnits() override;
  Names getAngularUnits() override;
  Names getHorizontalDatums() override;
  Names getVerticalDatums() override;
  Names getEllipsoids() override;
  // Used only while the catalogue has not been read.
  void setProjectionPath(std::u16string path) override;

  // ---- Non-virtual ----
  // Reads the catalogue once; a failed scan is logged (error 639) and the
  // next operation scans again. Never throws.
  void populate() const;
  // The library code of the CRS a transient code stands for, or empty.
  std::u16string findStandardCode(const std::u16string &code);
  // The first transient code (in code order) of equal records (and, with
  // matrices, of a derived code of equal matrices); empty when none.
  std::u16string findTransientCode(const Kprj_ElevationInfo *elevation, const MatrixPtr &rotation,
                                   const MatrixPtr &offset, const Kprj_ProParameters *parameters,
                                   const std::u16string &units);
  // Stores copies of the records under the code (replacing an entry).
  void insertTransientCode(const Kprj_ProParameters *parameters, const std::u16string &code,
                           const Kprj_ElevationInfo *elevation);

  // The 8-bit conversions through the 8-bit CRS library; the caller owns
  // the new record.
  static Kprj_MapProjectionExA *ConvertUnicodeMapProjectionToAscii(const Kprj_MapProjectionEx *projection);
  // Null for null; a failure is logged (1881) and gives null.
  static Kprj_MapProjectionEx *ConvertAsciiMapProjectionToUnicode(const Kprj_MapProjectionExA *projection);
  static Kprj_ElevationInfoA *ConvertUnicodeElevationInfoToAscii(const Kprj_ElevationInfo *elevation);
  static Kprj_ElevationInfo *ConvertAsciiElevationInfoToUnicode(const Kprj_ElevationInfoA *elevation);

  const std::u16string &projectionPath() const { return m_projectionPath; }

  // ---- iso::referencing::Factory, AuthorityFactory ----
  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override;
  boost::shared_ptr<iso::metadata::citation::Citation> getAuthority() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &type) const override;
  boost::shared_ptr<iso::util::InternationalString> getDescriptionText(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::IdentifiedObject> createObject(const std::u16string &code) const override;

  // ---- iso::referencing::crs::CRSFactory ----
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createCompoundCRS(
      iso::referencing::Properties properties, boost::shared_ptr<java::lang::Object> elements) const override;
  boost::shared_ptr<iso::referencing::crs::DerivedCRS> createDerivedCRS(
      iso::referencing::Properties properties,
      boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> baseCRS,
      boost::shared_ptr<iso::referencing::operation::MathTransform> baseToDerived,
      boost::shared_ptr<iso::referencing::cs::CoordinateSystem> derivedCS) const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createEngineeringCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::Datum> datum,
      boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createFromWKT(
      const std::u16string &wkt) const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createFromXML(
      const std::u16string &xml) const override;
  boost::shared_ptr<iso::referencing::crs::GeocentricCRS> createGeocentricSphericalCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum,
      boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const override;
  boost::shared_ptr<iso::referencing::crs::GeocentricCRS> createGeocentricCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum,
      boost::shared_ptr<iso::referencing::cs::CartesianCS> cs) const override;
  boost::shared_ptr<iso::referencing::crs::GeographicCRS> createGeographicCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum,
      boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> cs) const override;
  boost::shared_ptr<iso::referencing::crs::ImageCRS> createImageCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::ImageDatum> datum,
      boost::shared_ptr<iso::referencing::cs::AffineCS> cs) const override;
  boost::shared_ptr<iso::referencing::crs::ProjectedCRS> createProjectedCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::crs::GeographicCRS> baseCRS,
      boost::shared_ptr<iso::referencing::operation::Conversion> conversion,
      boost::shared_ptr<iso::referencing::cs::CartesianCS> cs) const override;
  boost::shared_ptr<iso::referencing::crs::SingleCRS> createTemporalCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::Datum> datum,
      boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const override;
  boost::shared_ptr<iso::referencing::crs::SingleCRS> createVerticalCRS(
      iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::VerticalDatum> datum,
      boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const override;

  // ---- iso::referencing::crs::CRSAuthorityFactory ----
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createCompoundCRS(
      const std::u16string &code) const override;
  // A transient code's CRS (a derived local CRS for a derived code), else
  // the catalogue's: "Failed to recognize Authority Code", "Authority Code
  // is not for a Coordinate Reference System".
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createCoordinateReferenceSystem(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::DerivedCRS> createDerivedCRS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> createEngineeringCRS(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::GeocentricCRS> createGeocentricCRS(
      const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::GeographicCRS> createGeographicCRS(
      const std::u16string &code) const override;
  // Only the empty code: an image CRS named by a new random UUID.
  boost::shared_ptr<iso::referencing::crs::ImageCRS> createImageCRS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::ProjectedCRS> createProjectedCRS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::SingleCRS> createTemporalCRS(const std::u16string &code) const override;
  boost::shared_ptr<iso::referencing::crs::SingleCRS> createVerticalCRS(const std::u16string &code) const override;

  // ---- ostra::plugin::IPlugin ----
  // "KPRJ", "Coordinate Reference System Factory for KPRJ", "Ostra, Inc",
  // "9.4"; no type records.
  std::u16string GetName() const override;
  std::u16string GetDescription() const override;
  std::u16string GetProvider() const override;
  std::u16string GetVersion() const override;
  ostra::plugin::PluginTypeInfoMap GetTypeInfo() const override;

 private:
  // The catalogue scan itself, under the catalogue lock.
  void scan() const;
  // The library of an item code's category; "Category does not exist".
  boost::shared_ptr<ProjectionLibrary> itemLibrary(const std::u16string &code, std::u16string &name) const;

  std::u16string m_projectionPath;
  mutable std::recursive_mutex m_catalogueMutex;
  mutable std::map<std::u16string, boost::shared_ptr<ProjectionLibrary>> m_libraries;
  mutable std::map<std::u16string, std::u16string> m_files;
  // Each title's item names; a list is never changed once made, so the
  // factories (and the kept scan) share it.
  using SharedNames = std::shared_ptr<const Names>;
  mutable std::map<std::u16string, SharedNames> m_geographicNames;
  mutable std::map<std::u16string, SharedNames> m_projectedNames;
  mutable std::atomic<bool> m_populated{false};
  struct KeptScan;
  boost::shared_ptr<Units> m_units;
  boost::shared_ptr<DatumFactory> m_datums;
};

}  // namespace kprj

#endif
