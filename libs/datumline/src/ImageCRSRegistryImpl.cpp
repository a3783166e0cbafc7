// The image CRS registry: one map from image CRS name to registrations in a
// toolkit singleton, every operation under its mutex.
#include <datumline/ImageCRSRegistryImpl.h>

#include <SingletonDataHolder.h>
#include <ostralog/Log.h>

#include <boost/pointer_cast.hpp>

#include <list>
#include <map>

namespace datumline {
namespace {

namespace crs = iso::referencing::crs;

// One registration of an image CRS. Several can share a name, and fullID tells them apart. The
// ground CRS and the transform are stored as passed in, so either may be null, and a getter then
// returns null just as it does for an unknown image.
struct ImageCRSRegistration {
  std::u16string fullID;
  boost::shared_ptr<crs::ImageCRS> imageCRS;
  boost::shared_ptr<crs::CoordinateReferenceSystem> groundCRS;
  boost::shared_ptr<iso::referencing::operation::MathTransform> groundToImage;
};

class ImageCRSRegistryImplImpl {
 public:
  // Two readers depend on this rule: First calls front() without a test, and IsRegistered looks at
  // the key alone.
  std::map<std::u16string, std::list<ImageCRSRegistration>> registrations;  // never an empty list
  const boost::shared_ptr<OstraLog::Log> log{new OstraLog::Log("Datumline.ImageCRSRegistryImplImpl")};

  void Trace(const std::u16string &text) const { log->LogTrace(text); }
  // Asked before a trace text is put together, so the strings are not built when tracing is off.
  bool TraceOn() const { return log->IsEnabled(OstraLog::LOGGING_TRACE); }
  bool WarningOn() const { return log->IsEnabled(OstraLog::LOGGING_WARNING); }
};

using Holder = ostra::Basalt::SingletonDataHolder<ImageCRSRegistryImplImpl, ostra::Basalt::SimpleInitPolicy>;

// Empty at load; released at unload with the holder's mutex and the data.
Holder::Slot g_registry;

Holder &Registry() {
  return Holder::Instance(g_registry, [] { return new ImageCRSRegistryImplImpl; });
}

// The image CRS and its name, or an empty pointer when the object is none.
boost::shared_ptr<crs::ImageCRS> AsImage(const ImageCRSRegistryImpl::CRSPtr &object, std::u16string &name) {
  // The name is written when the cast succeeds and left alone otherwise, so callers test the
  // returned pointer before they use it.
  boost::shared_ptr<crs::ImageCRS> image = boost::dynamic_pointer_cast<crs::ImageCRS>(object);
  if (image) {
    const iso::metadata::referencing::ReferenceSystem &system = *image;
    const boost::shared_ptr<iso::metadata::referencing::Identifier> id = system.getName();
    // An image CRS without an identifier gets the empty string, which is a key like any other;
    // such images share one list.
    name = id ? static_cast<const iso::metadata::Identifier &>(*id).code : std::u16string();
  }
  return image;
}

// The result points into the map's list and is good just while the caller holds the mutex. The
// getters therefore copy the shared pointer out of it before their Access ends. The last argument
// serves the warning text alone.
const ImageCRSRegistration *First(const ImageCRSRegistryImplImpl &registry, const std::u16string &name,
                                  const char16_t *what) {
  const auto it = registry.registrations.find(name);
  if (it == registry.registrations.end()) return nullptr;
  if (it->second.size() > 1 && registry.WarningOn())
    registry.log->LogWarning(u"More then one registration for " + name + u" returning " + what +
                             u" from 1st registration");
  return &it->second.front();
}

}  // namespace

std::u16string ImageCRSRegistryImpl::DisplayID(const std::u16string &fullID) {
  const size_t scheme = fullID.find(u"://");
  if (scheme == std::u16string::npos) return fullID;
  const size_t start = scheme + 3;
  const size_t end = fullID.find_first_of(u"/?#", start);
  // Searching backwards from just before the first '/', '?' or '#' finds the last '@' of the host
  // part, so a user part that itself contains '@' is cut whole, and an '@' in the path is not
  // mistaken for the separator.
  const size_t at = fullID.rfind(u'@', end == std::u16string::npos ? std::u16string::npos : end - 1);
  // The backward search can run past start into the scheme, and an '@' found there separates
  // nothing.
  if (at == std::u16string::npos || at < start || (end != std::u16string::npos && at >= end)) return fullID;
  return fullID.substr(0, start) + fullID.substr(at + 1);
}

// Files the image under its name, behind earlier registrations of that name, so the first one
// stays the one that the getters use. Registering an ID again under the same name changes nothing:
// the earlier ground CRS and transform remain. An object that is no image CRS is ignored without
// an error.
void ImageCRSRegistryImpl::RegisterImageCRS(const std::u16string &fullID, CRSPtr imageCRS, CRSPtr groundCRS,
                                            TransformPtr groundToImage) {
  Holder::Access registry(Registry());
  std::u16string name;
  const boost::shared_ptr<crs::ImageCRS> image = AsImage(imageCRS, name);
  if (!image) return;
  ImageCRSRegistration registration{fullID, image, groundCRS, groundToImage};
  const bool trace = registry->TraceOn();
  if (trace) registry->Trace(u"Registering ImageCRS -- FullID =" + DisplayID(fullID));
  auto it = registry->registrations.find(name);
  if (it == registry->registrations.end()) {
    if (trace) registry->Trace(u"ImageCRS (" + name + u") was registered for the first time");
    // The key and its first registration are added together under the mutex, so other threads do
    // not see an empty list.
    registry->registrations[name].push_back(std::move(registration));
    return;
  }
  for (const ImageCRSRegistration &existing : it->second) {
    if (existing.fullID == fullID) {
      if (trace) registry->Trace(DisplayID(fullID) + u" is already registered...moving on");
      return;
    }
  }
  if (trace)
    registry->Trace(u"ImageCRS (" + name + u") is already registered, but with a different ID." +
                    u" Also registering it with ID=" + DisplayID(fullID));
  it->second.push_back(std::move(registration));
}

// Goes by name, not by object: another image CRS object with the same name counts as registered.
bool ImageCRSRegistryImpl::IsRegistered(CRSPtr imageCRS) {
  Holder::Access registry(Registry());
  std::u16string name;
  if (!AsImage(imageCRS, name)) return false;
  return registry->registrations.count(name) == 1;
}

bool ImageCRSRegistryImpl::HasRegisteredGroundCRS(CRSPtr imageCRS) { return IsRegistered(imageCRS); }

ImageCRSRegistryImpl::CRSPtr ImageCRSRegistryImpl::GetGroundCRS(CRSPtr imageCRS) {
  Holder::Access registry(Registry());
  std::u16string name;
  if (!AsImage(imageCRS, name)) return CRSPtr();
  const ImageCRSRegistration *first = First(*registry, name, u"GroundCRS");
  return first ? first->groundCRS : CRSPtr();
}

ImageCRSRegistryImpl::TransformPtr ImageCRSRegistryImpl::GetG2I(CRSPtr imageCRS) {
  Holder::Access registry(Registry());
  std::u16string name;
  if (!AsImage(imageCRS, name)) return TransformPtr();
  const ImageCRSRegistration *first = First(*registry, name, u"ground2image");
  return first ? first->groundToImage : TransformPtr();
}

void ImageCRSRegistryImpl::ClearRegistry() {
  Holder::Access registry(Registry());
  registry->registrations.clear();
}

// Removes a single registration, the first with this ID in the map's name order, and leaves others
// of the same name in place.
void ImageCRSRegistryImpl::ClearRegistry(const std::u16string &fullID) {
  Holder::Access registry(Registry());
  for (auto entry = registry->registrations.begin(); entry != registry->registrations.end(); ++entry) {
    for (auto it = entry->second.begin(); it != entry->second.end(); ++it) {
      if (it->fullID != fullID) continue;
      if (registry->TraceOn()) registry->Trace(u"Clearing ImageCRS (" + DisplayID(fullID) + u") from the registry");
      entry->second.erase(it);
      // Dropping the key with its last registration keeps empty lists out of the map. Both
      // iterators may be invalid by now, so the function has to return without another loop step.
      if (entry->second.empty()) registry->registrations.erase(entry);
      return;
    }
  }
}

}  // namespace datumline
