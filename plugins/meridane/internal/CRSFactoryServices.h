// The few operations of the process-wide CRS factory that the CRS, derived
// CRS and geocentric objects call: transient codes for records, the
// standard code of a transient code, and taking a CRS apart into records;
// and the listings of its projection-library catalogue that the
// authority-code catalogue shows (library titles, item names, the library
// of a title).
//
// The objects reach the factory only through this interface, so the
// factory can be built after them and tests and benchmarks can put a
// double in its place (hence its place in internal/, beside no other
// header of the plug-in).
// The factory installs itself here when it is created. The first call in a
// process where nothing was installed yet makes the factory's instance
// (created on first use); once something was installed, a call while
// nothing is installed (a test removed it, or the instance is gone at exit)
// throws std::runtime_error "The CRS factory is not available". Installing and reading are safe from several threads;
// an object keeps the services it fetched for the length of one operation.
#ifndef MERIDANE_CRSFACTORYSERVICES_H
#define MERIDANE_CRSFACTORYSERVICES_H

#include <meridane/KprjHolders.h>

#include <datumline/CRS.h>
#include <datumline/Operations.h>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kprj {
class IProjectionLibrary;
}

namespace kprj::detail {

class CRSFactoryServices {
 public:
  virtual ~CRSFactoryServices() = default;

  // The transient code of a CRS of these records (borrowed; units empty
  // when there are none): the one already issued for equal records, or a
  // new one. Empty for a null projection or one without native parameters.
  virtual std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                          const Kprj_ElevationInfo *elevation, const std::u16string &authority) = 0;
  // The same for a derived CRS: the records of its base with a rotation
  // and an offset.
  virtual std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                          const Kprj_ElevationInfo *elevation, const std::u16string &authority,
                                          const boost::shared_ptr<iso::referencing::operation::Matrix> &rotation,
                                          const boost::shared_ptr<iso::referencing::operation::Matrix> &offset) = 0;
  // The library code of the CRS a transient code stands for; empty when
  // there is none.
  virtual std::u16string findStandardCode(const std::u16string &code) = 0;
  // New copies of the records of a CRS of this plug-in, into the holders;
  // throws for any other CRS.
  virtual void unwrapCRS(const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> &crs,
                         LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, KtxtTextU &units,
                         LegacyHelperTemplate<Kprj_ElevationInfo> &elevation) = 0;

  // The titles of the libraries that hold geographic, respectively
  // projected, items, in the catalogue's order.
  virtual std::vector<std::u16string> getGeographicCategories() = 0;
  virtual std::vector<std::u16string> getProjectedCategories() = 0;
  // The geographic, respectively projected, item names of the libraries of
  // a title; none for a title no library bears.
  virtual std::vector<std::u16string> getGeographicItemNames(const std::u16string &title) = 0;
  virtual std::vector<std::u16string> getProjectedItemNames(const std::u16string &title) = 0;
  // The same names, shared with whoever else holds them (never changed);
  // by default a list of their own. Empty or null for none.
  virtual std::shared_ptr<const std::vector<std::u16string>> getSharedItemNames(bool geographic,
                                                                                const std::u16string &title) {
    return std::make_shared<const std::vector<std::u16string>>(geographic ? getGeographicItemNames(title)
                                                                          : getProjectedItemNames(title));
  }
  // The library of a title; empty for a title no library bears.
  virtual boost::shared_ptr<IProjectionLibrary> getCategoryLibrary(const std::u16string &title) = 0;
};

// The installed services; std::runtime_error when none is installed.
boost::shared_ptr<CRSFactoryServices> CRSFactory();
// Puts services in place (an empty pointer removes them) and returns what
// was installed before.
boost::shared_ptr<CRSFactoryServices> InstallCRSFactoryServices(boost::shared_ptr<CRSFactoryServices> services);

}  // namespace kprj::detail

#endif
