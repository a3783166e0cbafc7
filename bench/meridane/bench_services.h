// A base for the benches' CRS factory services: every call a bench does not
// make either answers nothing (no standard code, no categories, no items,
// no library) or throws "not used" (transient codes, unwrapping). A bench
// overrides the calls its work goes through.
#pragma once

#include <CRSFactoryServices.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace meridane_bench {

class UnusedServices : public kprj::detail::CRSFactoryServices {
 public:
  std::u16string getTransientCode(const Kprj_MapProjectionEx *, const std::u16string &, const Kprj_ElevationInfo *,
                                  const std::u16string &) override {
    throw std::runtime_error("not used");
  }
  std::u16string getTransientCode(const Kprj_MapProjectionEx *, const std::u16string &, const Kprj_ElevationInfo *,
                                  const std::u16string &,
                                  const boost::shared_ptr<iso::referencing::operation::Matrix> &,
                                  const boost::shared_ptr<iso::referencing::operation::Matrix> &) override {
    throw std::runtime_error("not used");
  }
  std::u16string findStandardCode(const std::u16string &) override { return {}; }
  void unwrapCRS(const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> &,
                 LegacyHelperTemplate<Kprj_MapProjectionEx> &, KtxtTextU &,
                 LegacyHelperTemplate<Kprj_ElevationInfo> &) override {
    throw std::runtime_error("not used");
  }
  std::vector<std::u16string> getGeographicCategories() override { return {}; }
  std::vector<std::u16string> getProjectedCategories() override { return {}; }
  std::vector<std::u16string> getGeographicItemNames(const std::u16string &) override { return {}; }
  std::vector<std::u16string> getProjectedItemNames(const std::u16string &) override { return {}; }
  boost::shared_ptr<kprj::IProjectionLibrary> getCategoryLibrary(const std::u16string &) override { return {}; }
};

}  // namespace meridane_bench
