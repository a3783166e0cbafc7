#include "CRSFactoryServices.h"
#include "CRSFactoryInternal.h"

#include <mutex>
#include <stdexcept>

namespace kprj::detail {

namespace {

// Both live for the whole process (never destroyed), so that the seam still
// works in exit handlers that run after the static objects' destructors.
std::mutex &Lock() {
  static std::mutex *lock = new std::mutex;
  return *lock;
}

boost::shared_ptr<CRSFactoryServices> &Installed() {
  static auto *services = new boost::shared_ptr<CRSFactoryServices>;
  return *services;
}

// Whether anything (the instance or a test's double) was ever installed.
bool g_everInstalled = false;

}  // namespace

boost::shared_ptr<CRSFactoryServices> CRSFactory() {
  boost::shared_ptr<CRSFactoryServices> services;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(Lock());
    services = Installed();
    first = !services && !g_everInstalled;
  }
  if (first) {
    // The first object to reach the factory makes the instance (which
    // installs itself), whichever exported class it is.
    EnsureInstance();
    std::lock_guard<std::mutex> guard(Lock());
    services = Installed();
  }
  if (!services) throw std::runtime_error("The CRS factory is not available");
  return services;
}

boost::shared_ptr<CRSFactoryServices> InstallCRSFactoryServices(boost::shared_ptr<CRSFactoryServices> services) {
  std::lock_guard<std::mutex> guard(Lock());
  g_everInstalled = true;
  Installed().swap(services);
  return services;
}

}  // namespace kprj::detail
