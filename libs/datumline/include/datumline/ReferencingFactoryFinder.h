// datumline::ReferencingFactoryFinder: where hosts obtain the factories of
// the referencing model.
//
// The first request that needs a factory runs discovery: Modhub loads every
// plug-in library of type "All" from "$TLX_HOME/usr/lib/$TLX_ARCHM/
// DatumlineSystems", the finder calls each creation function (id + "Create")
// and files the object in each of the eleven registries whose interface it
// implements, under the title of its vendor citation; the first factory
// filed under a name stays. A pair whose creation or naming throws a
// std::exception (including a factory without vendor or title) is skipped
// and logged at warning level under "Datumline.ReferencingFactoryFinder".
// With TLX_HOME or TLX_ARCHM unset or empty nothing is loaded (a warning
// says so) and discovery completes as for an empty folder. Discovery runs
// once per process; constructing a finder object runs it again, adding only
// names not yet filed.
//
// Single getters answer position 0 of a kind's registry (plain kinds) or the
// factory filed under exactly the authority name (authority kinds), raising
// std::runtime_error "List is empty" or "Not found"; set getters answer a new
// set in name order. Hints are ignored.
//
// Threads: any operation may run on any thread. Discovery holds a
// reader-writer lock exclusively and getters hold it shared, so concurrent
// first requests run one discovery and getters never see one half done.
// Registries and their factories live for the whole process.
#ifndef DATUMLINE_REFERENCINGFACTORYFINDER_H
#define DATUMLINE_REFERENCINGFACTORYFINDER_H

#include "Factory.h"
#include "Interfaces.h"

#include <Modhub.h>
#include <datumline_export.h>

#include <boost/function.hpp>

#include <stdexcept>
#include <string>

namespace datumline {
namespace details {

// The error policy of the finder's creator registry: an unknown id raises
// std::runtime_error "Unknown plugin".
template <class Id, class Product>
struct ReferencingFactoryFinderErrorPolicy {
  static Product *OnUnknownType(Id) { throw std::runtime_error("Unknown plugin"); }
};

}  // namespace details

class DATUMLINE_API ReferencingFactoryFinder
    : public details::Factory<ostra::plugin::IPlugin, std::u16string, boost::function0<ostra::plugin::IPlugin *>,
                              details::ReferencingFactoryFinderErrorPolicy>,
      public details::ReferencingFactoryFinderErrorPolicy<std::u16string, ostra::plugin::IPlugin> {
 public:
  using Hints = iso::referencing::Properties;
  template <class T>
  using SetPtr = boost::shared_ptr<iso::basictypes::implementation::collections::Set<T>>;

  // Runs discovery again (see above).
  ReferencingFactoryFinder();
  virtual ~ReferencingFactoryFinder();

  static boost::shared_ptr<iso::referencing::crs::CRSFactory> getCRSFactory(Hints hints);
  static boost::shared_ptr<iso::referencing::crs::CRSAuthorityFactory> getCRSAuthorityFactory(std::u16string authority,
                                                                                              Hints hints);
  static boost::shared_ptr<iso::referencing::datum::DatumFactory> getDatumFactory(Hints hints);
  static boost::shared_ptr<iso::referencing::datum::DatumAuthorityFactory> getDatumAuthorityFactory(
      std::u16string authority, Hints hints);
  static boost::shared_ptr<iso::referencing::cs::CSFactory> getCSFactory(Hints hints);
  static boost::shared_ptr<iso::referencing::cs::CSAuthorityFactory> getCSAuthorityFactory(std::u16string authority,
                                                                                           Hints hints);
  static boost::shared_ptr<CoordinateConversionFactory> getCoordinateConversionFactory(Hints hints);
  static boost::shared_ptr<CoordinateConversionAuthorityFactory> getCoordinateConversionAuthorityFactory(
      std::u16string authority, Hints hints);
  static boost::shared_ptr<iso::referencing::operation::CoordinateOperationFactory> getCoordinateOperationFactory(
      Hints hints);
  static boost::shared_ptr<iso::referencing::operation::CoordinateOperationAuthorityFactory>
  getCoordinateOperationAuthorityFactory(std::u16string authority, Hints hints);
  static boost::shared_ptr<AuthorityTranslationFactory> getAuthorityTranslationFactory(Hints hints);

  static SetPtr<boost::shared_ptr<iso::referencing::crs::CRSFactory>> getCRSFactories(Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::crs::CRSAuthorityFactory>> getCRSAuthorityFactories(Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::datum::DatumFactory>> getDatumFactories(Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::datum::DatumAuthorityFactory>> getDatumAuthorityFactories(
      Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::cs::CSFactory>> getCSFactories(Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::cs::CSAuthorityFactory>> getCSAuthorityFactories(Hints hints);
  static SetPtr<boost::shared_ptr<CoordinateConversionFactory>> getCoordinateConversionFactories(Hints hints);
  static SetPtr<boost::shared_ptr<CoordinateConversionAuthorityFactory>> getCoordinateConversionAuthorityFactories(
      Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::operation::CoordinateOperationFactory>>
  getCoordinateOperationFactories(Hints hints);
  static SetPtr<boost::shared_ptr<iso::referencing::operation::CoordinateOperationAuthorityFactory>>
  getCoordinateOperationAuthorityFactories(Hints hints);
  static SetPtr<boost::shared_ptr<AuthorityTranslationFactory>> getAuthorityTranslationFactories(Hints hints);

  // The names of the CRS authority factories, in name order.
  static SetPtr<std::u16string> getAuthorityNames();

  // Always std::runtime_error "Not Implemented"; nothing is registered.
  static void addAuthorityFactory(const boost::shared_ptr<iso::referencing::AuthorityFactory> &factory);

  // The unit of the CRS's axis at index (an empty pointer when the CS has no
  // such axis); an index above 2 raises "ReferencingFactoryFinder::getUnit -
  // Invalid axis index". The CRS and its CS must not be empty. No discovery.
  static boost::shared_ptr<javax::units::Unit> getUnit(
      boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> crs, int axisIndex);
  // True when the object is a geographic CRS. No discovery.
  static bool isGeographicCRS(boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> crs);

 private:
  // Starts with an empty creator registry; runs no discovery.
  ReferencingFactoryFinder(const ReferencingFactoryFinder &);
  virtual ReferencingFactoryFinder &operator=(const ReferencingFactoryFinder &);
};

}  // namespace datumline

#endif
