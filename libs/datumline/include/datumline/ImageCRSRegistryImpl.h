// datumline::ImageCRSRegistryImpl: the process-wide registry of image CRSs.
//
// A host records, for an image CRS, the ground CRS the image is referenced
// to and the transform from ground to image coordinates, under an
// identifier of its own (fullID). Image CRSs are told apart by name: the
// code of the identifier their getName answers, so two objects with one
// name are one image. The registry stores the shared references it is given
// and never looks into the ground CRS or the transform.
//
// Arguments that are no image CRS (or empty) are ignored: nothing is stored
// or logged, lookups answer false or an empty pointer. Registering a name
// under a fullID it already has keeps the first registration; under another
// fullID appends one. Lookups answer the first (oldest) registration and
// warn when there are several. ClearRegistry(fullID) removes the first
// registration with that fullID, in name order.
//
// Messages go to the logger "Datumline.ImageCRSRegistryImplImpl": changes at
// trace level, several registrations at warning level, each built only when
// its level is enabled. A URL-shaped fullID is shown there without its
// user-information part ("user:secret@"); the stored fullID is unchanged.
//
// Threads: every operation holds the registry's mutex for its whole run
// (including the image CRS's getName and the logging); the registry is made
// once on first use and released when the library is unloaded.
#ifndef DATUMLINE_IMAGECRSREGISTRYIMPL_H
#define DATUMLINE_IMAGECRSREGISTRYIMPL_H

#include "Interfaces.h"

#include <datumline_export.h>

#include <string>

namespace datumline {

class DATUMLINE_API ImageCRSRegistryImpl {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  using TransformPtr = boost::shared_ptr<iso::referencing::operation::MathTransform>;

  static void RegisterImageCRS(const std::u16string &fullID, CRSPtr imageCRS, CRSPtr groundCRS,
                               TransformPtr groundToImage);
  static bool IsRegistered(CRSPtr imageCRS);
  // The same as IsRegistered.
  static bool HasRegisteredGroundCRS(CRSPtr imageCRS);
  static CRSPtr GetGroundCRS(CRSPtr imageCRS);
  static TransformPtr GetG2I(CRSPtr imageCRS);
  // Removes every registration.
  static void ClearRegistry();
  // Removes the first registration with the fullID, if any.
  static void ClearRegistry(const std::u16string &fullID);

  // The fullID as the registry's messages show it: a URL's user-information
  // part removed, anything else unchanged.
  static std::u16string DisplayID(const std::u16string &fullID);
};

}  // namespace datumline

#endif
