// A stand-in for the CRS factory's code services, installed for the length
// of a scope. It issues transient codes the way the factory does (the same
// code for equal records, a new number from 255 otherwise, empty for a null
// projection; derived codes also compare the two matrices), answers
// standard codes from a table the test fills, takes the plug-in's CRSs
// apart, and records every call. Its library catalogue is the list of
// real projection libraries the test puts in `libraries`.
#ifndef MERIDANE_FAKE_CRS_FACTORY_H
#define MERIDANE_FAKE_CRS_FACTORY_H

#include "CRSFactoryServices.h"

#include <meridane/ProjectionLibrary.h>

#include <map>
#include <vector>

namespace meridane_test {

class FakeCRSFactory : public kprj::detail::CRSFactoryServices {
 public:
  struct Call {
    std::string what;  // "transient", "derived", "standard", "unwrap"
    std::u16string units;
    std::u16string authority;
    std::u16string code;
    bool hadProjection = false;
    bool hadElevation = false;
  };

  std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                  const Kprj_ElevationInfo *elevation, const std::u16string &authority) override;
  std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                  const Kprj_ElevationInfo *elevation, const std::u16string &authority,
                                  const boost::shared_ptr<iso::referencing::operation::Matrix> &rotation,
                                  const boost::shared_ptr<iso::referencing::operation::Matrix> &offset) override;
  std::u16string findStandardCode(const std::u16string &code) override;
  void unwrapCRS(const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> &crs,
                 LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, KtxtTextU &units,
                 LegacyHelperTemplate<Kprj_ElevationInfo> &elevation) override;
  std::vector<std::u16string> getGeographicCategories() override;
  std::vector<std::u16string> getProjectedCategories() override;
  std::vector<std::u16string> getGeographicItemNames(const std::u16string &title) override;
  std::vector<std::u16string> getProjectedItemNames(const std::u16string &title) override;
  boost::shared_ptr<kprj::IProjectionLibrary> getCategoryLibrary(const std::u16string &title) override;

  // The library catalogue: titles in list order (a title once), the items
  // of a title from the first library bearing it.
  std::vector<boost::shared_ptr<kprj::ProjectionLibrary>> libraries;
  // Calls of the five listing operations.
  int listingCalls = 0;

  // Transient code -> standard code answered by findStandardCode.
  std::map<std::u16string, std::u16string> standard;
  // When not empty, every transient code request answers this code.
  std::u16string forcedCode;
  std::vector<Call> calls;

 private:
  struct Entry {
    boost::shared_ptr<Kprj_MapProjectionEx> projection;
    std::u16string units;
    boost::shared_ptr<Kprj_ElevationInfo> elevation;
    bool derived = false;
    std::vector<double> rotation, offset;
    std::u16string code;
  };
  std::u16string codeFor(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                         const Kprj_ElevationInfo *elevation, bool derived, std::vector<double> rotation,
                         std::vector<double> offset);
  std::vector<std::u16string> categories(bool geographic);
  std::vector<std::u16string> itemNames(const std::u16string &title, bool geographic);
  std::vector<Entry> m_entries;
  int m_next = 255;
};

// Installs a new FakeCRSFactory for its life and puts back what was there.
class FakeFactoryScope {
 public:
  FakeFactoryScope();
  ~FakeFactoryScope();
  FakeFactoryScope(const FakeFactoryScope &) = delete;
  FakeFactoryScope &operator=(const FakeFactoryScope &) = delete;
  FakeCRSFactory &operator*() const { return *m_fake; }
  FakeCRSFactory *operator->() const { return m_fake.get(); }

 private:
  boost::shared_ptr<FakeCRSFactory> m_fake;
  boost::shared_ptr<kprj::detail::CRSFactoryServices> m_previous;
};

}  // namespace meridane_test

#endif
