// The plug-in's exports for the plug-in manager: the ids offered for a
// type name, and one creation function per id (id + "Create"), each
// building a new factory and handing over its IPlugin base. The caller
// owns the object and destroys it through IPlugin's virtual destructor.
//
//   id                                     object
//   "AuthorityTranslationFactory"          kprj::AuthorityTranslationFactory
//   "CRSFactory", "CRSAuthorityFactory"    kprj::CRSFactory (a new one, not
//                                          the process-wide instance)
//   "CSFactory", "CSAuthorityFactory"      kprj::CoordinateSystemFactory
//   "DatumFactory", "DatumAuthorityFactory" kprj::DatumFactory
//   "CoordinateConversionFactory", "CoordinateConversionAuthorityFactory"
//                                          kprj::CoordinateConversionFactory
//   "CoordinateOperationFactory", "CoordinateOperationAuthorityFactory"
//                                          kprj::CoordinateOperationFactory
#ifndef MERIDANE_PLUGINENTRYPOINTS_H
#define MERIDANE_PLUGINENTRYPOINTS_H

#include <meridane_export.h>

#include <datumline/Datums.h>

#include <Modhub.h>

#include <string>
#include <vector>

extern "C" {
// Appends to ids (never removes): the one id named by typeName, or all
// eleven for "All" (in the order AuthorityTranslationFactory, CRSFactory,
// CRSAuthorityFactory, CoordinateConversionFactory,
// CoordinateConversionAuthorityFactory, DatumFactory, DatumAuthorityFactory,
// CSFactory, CSAuthorityFactory, CoordinateOperationFactory,
// CoordinateOperationAuthorityFactory); nothing for any other name. Names
// compare case-sensitively.
MERIDANE_API void GetAvailablePluginsOfType(std::u16string typeName, std::vector<std::u16string> &ids);

MERIDANE_API ostra::plugin::IPlugin *AuthorityTranslationFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CRSFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CRSAuthorityFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CSFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CSAuthorityFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *DatumFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *DatumAuthorityFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CoordinateConversionFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CoordinateConversionAuthorityFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CoordinateOperationFactoryCreate();
MERIDANE_API ostra::plugin::IPlugin *CoordinateOperationAuthorityFactoryCreate();
}

namespace kprj {

// The vertical datum type codes built when the plug-in is loaded, by
// position in the order "BAROMETRIC", "DEPTH", "ELLIPSOIDAL", "GEOIDAL",
// "ORTHOMETRIC", "OTHER_SURFACE" (key and value the name); the same object
// for every call, an empty pointer outside 0 to 5.
constexpr int VerticalDatumTypeCount = 6;
MERIDANE_API boost::shared_ptr<iso::referencing::datum::VerticalDatumType> VerticalDatumTypeAt(int position);
// The keys and values of the plug-in's vertical datum type code list.
MERIDANE_API std::vector<std::pair<std::string, std::string>> VerticalDatumTypeCodeList();

}  // namespace kprj

#endif
