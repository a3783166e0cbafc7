// Hash keys and MD5 (RFC 1321, through OpenSSL) of the imaging SDK stand-in.
#ifndef TVQ_HASH_H
#define TVQ_HASH_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tvqkrv_export.h"

namespace TVQ {

// A 16-byte key of four 32-bit words. FromString hashes a text with MD5, so
// equal texts give equal keys in every process and build.
struct TVQKRV_API CHashKey {
  uint32_t m_nKey[4] = {0, 0, 0, 0};

  static CHashKey FromString(std::string_view text);
  bool operator==(const CHashKey& o) const {
    return m_nKey[0] == o.m_nKey[0] && m_nKey[1] == o.m_nKey[1] && m_nKey[2] == o.m_nKey[2] &&
           m_nKey[3] == o.m_nKey[3];
  }
};

}  // namespace TVQ

// MD5 state. Holds an OpenSSL context from MD5Init until MD5Final releases it.
struct TVQMD5Context {
  void* evp = nullptr;
};

// Starts a digest. Returns false when the context cannot be created.
TVQKRV_API bool MD5Init(TVQMD5Context* ctx);
// Feeds size bytes.
TVQKRV_API void MD5Update(TVQMD5Context* ctx, const void* data, size_t size);
// Writes the 16-byte digest and releases the context.
TVQKRV_API void MD5Final(uint8_t digest[16], TVQMD5Context* ctx);

#endif
