// The plug-in's translation of CRS codes between its own authority "KPRJ"
// and the EPSG registry, through the EPSG code translator.
#ifndef MERIDANE_AUTHORITYTRANSLATIONFACTORY_H
#define MERIDANE_AUTHORITYTRANSLATIONFACTORY_H

#include <meridane_export.h>

#include <datumline/Factories.h>

#include <Modhub.h>

#include <string>

namespace kprj {

// The two authority names, compared exactly.
MERIDANE_API extern const std::u16string kKprjAuthority;  // "KPRJ"
MERIDANE_API extern const std::u16string kEpsgAuthority;  // "EPSG"

class MERIDANE_API AuthorityTranslationFactory : public virtual datumline::AuthorityTranslationFactory,
                                                 public virtual ostra::plugin::IPlugin {
 public:
  AuthorityTranslationFactory();
  ~AuthorityTranslationFactory() override;

  // A new citation titled "KPRJ" on each call.
  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override;

  // "KPRJ", "AuthorityTranslationFactory for KPRJ", "Ostra, Inc.", "14.0".
  std::u16string GetName() const override;
  std::u16string GetDescription() const override;
  std::u16string GetProvider() const override;
  std::u16string GetVersion() const override;
  ostra::plugin::PluginTypeInfoMap GetTypeInfo() const override;

  // A new set holding "KPRJ" and "EPSG", in that order.
  boost::shared_ptr<NameSet> getSourceAuthorities() const override;
  // "EPSG" for "KPRJ", "KPRJ" for "EPSG"; std::domain_error "Unknown source
  // authority" otherwise.
  boost::shared_ptr<NameSet> getTargetAuthorities(const std::u16string &sourceAuthority) const override;
  // Equal authorities copy the code unchanged. KPRJ to EPSG resolves the
  // code through the CRS factory and looks its records up in the EPSG
  // library ("No EPSG code for this coordinate reference system" when no
  // item with a code matches); EPSG to KPRJ parses the code
  // (boost::bad_lexical_cast), reads the EPSG item ("Failed to recognize
  // Authority Code" when there is none or it is not a native projection)
  // and names it by its library code. The result is written only on
  // success.
  void translate(const std::u16string &sourceAuthority, const std::u16string &code,
                 const std::u16string &targetAuthority, std::u16string &translatedCode) const override;
};

}  // namespace kprj

#endif
