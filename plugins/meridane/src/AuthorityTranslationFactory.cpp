/*
 * Translates codes of coordinate reference systems between the KPRJ and EPSG authorities. For KPRJ
 * to EPSG, translate has the CRS factory build the object, takes the records out of it and
 * searches for a matching number. For EPSG to KPRJ, it turns the number into records, decides from
 * them whether the system is projected, and composes a category path. The class keeps no state of
 * its own here; codes that cannot be translated end in exceptions, not in empty results.
 */
#include <meridane/AuthorityTranslationFactory.h>

#include <meridane/CRSFactory.h>
#include <meridane/CoordinateFactories.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DerivedLocalCRS.h>

#include "CRSFactoryInternal.h"

#include <EPSGTranslator.h>

#include <basictypesimpl/Collections.h>
#include <datumline/AuthorityCode.h>

#include <kmsc.h>
#include <kprj/kprj_records.h>

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace kprj {

// Authorities are compared with plain ==, so case matters: "epsg" is an unknown authority.
const std::u16string kKprjAuthority = u"KPRJ";
const std::u16string kEpsgAuthority = u"EPSG";

namespace {

using NameSet = datumline::AuthorityTranslationFactory::NameSet;
using Projection = LegacyHelperTemplate<Kprj_MapProjectionEx>;
using Elevation = LegacyHelperTemplate<Kprj_ElevationInfo>;

// No check for duplicates is made here; the callers pass distinct names.
boost::shared_ptr<NameSet> SetOf(std::initializer_list<std::u16string> names) {
  boost::shared_ptr<basictypesimpl::SetImpl<std::u16string>> set(new basictypesimpl::SetImpl<std::u16string>);
  for (const std::u16string &name : names) set->elements().push_back(name);
  return set;
}

// Texts returned by the epsg_ calls below belong to the caller and go back through kmsc_HeapFree,
// not delete. unique_ptr does not call the deleter for null.
struct HeapTextFree {
  void operator()(char16_t *text) const { kmsc_HeapFree(text); }
};
using HeapText = std::unique_ptr<char16_t, HeapTextFree>;

// The 8-bit form of a code text for the decimal parse; a code unit outside
// ASCII cannot belong to a number and stays one that fails the parse.
std::string Narrow(const std::u16string &text) {
  std::string narrow;
  narrow.reserve(text.size());
  // A plain cast could turn a foreign character into a digit: U+0134 cut to eight bits is 0x34,
  // the character '4'.
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  return narrow;
}

// Widens char by char, which is right for ASCII only; the one use here passes decimal digits.
std::u16string Widen(const std::string &text) { return std::u16string(text.begin(), text.end()); }

std::u16string KprjToEpsg(const std::u16string &code) {
  // The pointer taken from crs below does not own the object, so crs has to stay alive until the
  // records are read.
  const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> crs =
      CRSFactory::Instance().createCoordinateReferenceSystem(code);
  const kprj::CoordinateReferenceSystem *object = CoordinateReferenceSystem::getImplementation(crs.get());
  // A derived local CRS has no records of its own for the EPSG library.
  if (!object || dynamic_cast<const DerivedLocalCRS *>(object))
    throw std::runtime_error("Authority Code is not for a Coordinate Reference System");
  // The points and their count are filled because getKPRJParts requires them; the search uses only
  // the first three.
  Projection projection;
  KtxtTextU units;
  Elevation elevation;
  kprj::CoordinateReferenceSystem::Points points;
  int pointCount = 0;
  object->getKPRJParts(projection, units, elevation, points, pointCount);
  // Both codes start at 0, which the checks below read as "nothing found".
  int32_t epsgCode = 0;
  int32_t verticalCode = 0;
  epsg::FindCode(projection, units, elevation, &epsgCode, &verticalCode);
  // Tested before the horizontal code, so a system with a vertical part gets this error even when
  // no horizontal code was found.
  if (verticalCode != 0)
    throw std::domain_error("3D coordinate reference system identifier translation not yet implemented");
  // 0: no item with equal parameters and units; -1: the item's name holds
  // no code. Neither is an EPSG code.
  if (epsgCode <= 0) throw std::runtime_error("No EPSG code for this coordinate reference system");
  return Widen(boost::lexical_cast<std::string>(static_cast<long>(epsgCode)));
}

std::u16string EpsgToKprj(const std::u16string &code) {
  // lexical_cast takes the whole text or throws bad_lexical_cast, so empty text, blanks and
  // trailing letters are refused. Where long has 64 bits, 3000000000 parses and is then stopped by
  // the range check instead of wrapping in the cast to int32_t.
  const long number = boost::lexical_cast<long>(Narrow(code));
  // A number outside the translator's range names no item.
  if (number < INT32_MIN || number > INT32_MAX) throw std::runtime_error("Failed to recognize Authority Code");
  Projection projection;
  KtxtTextU units;
  Elevation elevation;
  detail::ServedOrRefused([&] { epsg::CodeToKPRJ(projection, units, elevation, static_cast<int32_t>(number), -1); });
  // The path composed below always runs through "2D", so a vertical part would be lost without
  // notice.
  if (elevation) throw std::domain_error("Cannot yet translate 3D coordinate reference systems");
  const auto *native =
      projection ? static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, u"Kprj_ProParameters"))
                 : nullptr;
  if (!native) throw std::runtime_error("Failed to recognize Authority Code");
  // Both texts are owned before either is tested, so if only one is null the throw still frees the
  // other.
  const HeapText title(epsg_CategoryName());
  const HeapText name(epsg_GetCRSName(static_cast<int32_t>(number)));
  if (!title || !name) throw std::runtime_error("Failed to recognize Authority Code");
  // Only when both fields are 0 is the system geographic; a nonzero value in either one selects
  // the projected branch of the path.
  const bool projected = native->proType != 0 || native->proNumber != 0;
  // Each fullChild adds one level, so the order is dimension, kind, category title, item name.
  return datumline::AuthorityCode(u"VISTERA/Predefined/Coordinate Reference Systems")
      .fullChild(u"2D")
      .fullChild(projected ? u"Projected Coordinate Systems" : u"Geographic Coordinate Systems")
      .fullChild(title.get())
      .fullChild(name.get());
}

}  // namespace

AuthorityTranslationFactory::AuthorityTranslationFactory() = default;
AuthorityTranslationFactory::~AuthorityTranslationFactory() = default;

boost::shared_ptr<iso::metadata::citation::Citation> AuthorityTranslationFactory::getVendor() const {
  return NewVendorCitation();
}
std::u16string AuthorityTranslationFactory::GetName() const { return kKprjAuthority; }
std::u16string AuthorityTranslationFactory::GetDescription() const { return u"AuthorityTranslationFactory for KPRJ"; }
std::u16string AuthorityTranslationFactory::GetProvider() const { return u"Ostra, Inc."; }
std::u16string AuthorityTranslationFactory::GetVersion() const { return u"14.0"; }
ostra::plugin::PluginTypeInfoMap AuthorityTranslationFactory::GetTypeInfo() const { return {}; }

boost::shared_ptr<AuthorityTranslationFactory::NameSet> AuthorityTranslationFactory::getSourceAuthorities() const {
  return SetOf({kKprjAuthority, kEpsgAuthority});
}

// Lists only the other authority, although translate also accepts equal source and target.
boost::shared_ptr<AuthorityTranslationFactory::NameSet> AuthorityTranslationFactory::getTargetAuthorities(
    const std::u16string &sourceAuthority) const {
  if (sourceAuthority == kKprjAuthority) return SetOf({kEpsgAuthority});
  if (sourceAuthority == kEpsgAuthority) return SetOf({kKprjAuthority});
  throw std::domain_error("Unknown source authority");
}

// The source is checked first: an unknown source gives domain_error whatever the target is, and a
// known source with an unknown target gives range_error. translatedCode is assigned only once a
// conversion has succeeded, so these failures leave it as it was.
void AuthorityTranslationFactory::translate(const std::u16string &sourceAuthority, const std::u16string &code,
                                            const std::u16string &targetAuthority,
                                            std::u16string &translatedCode) const {
  if (sourceAuthority == kKprjAuthority) {
    if (targetAuthority == kKprjAuthority) {
      // The code passes through unchecked; nothing here confirms that it names an existing system.
      translatedCode = code;
    } else if (targetAuthority == kEpsgAuthority) {
      translatedCode = KprjToEpsg(code);
    } else {
      throw std::range_error("Unknown target authority");
    }
  } else if (sourceAuthority == kEpsgAuthority) {
    if (targetAuthority == kEpsgAuthority) {
      translatedCode = code;
    } else if (targetAuthority == kKprjAuthority) {
      translatedCode = EpsgToKprj(code);
    } else {
      throw std::range_error("Unknown target authority");
    }
  } else {
    throw std::domain_error("Unknown source authority");
  }
}

}  // namespace kprj
