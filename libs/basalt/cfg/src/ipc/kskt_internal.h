// The HTTP fetch behind kskt_RetrieveFileFromInternet with its port as a
// parameter, so that tests can serve it from a loopback port.
#ifndef BASALT_CFG_KSKT_INTERNAL_H
#define BASALT_CFG_KSKT_INTERNAL_H

#include "kskt.h"

namespace kskt_internal {

// Largest body accepted; a larger Content-Length is refused.
constexpr int64_t kMaxBody = int64_t(256) << 20;

void *RetrieveFile(const char *host, uint16_t hostOrderPort, const char *path, const char *agent, const char *accept,
                   int32_t *length);

}  // namespace kskt_internal

#endif
