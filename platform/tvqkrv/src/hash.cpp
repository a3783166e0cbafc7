/*
 * Computes MD5 through OpenSSL, either piecewise over a context that runs from MD5Init through
 * MD5Update calls to MD5Final, or in one call for a text that becomes a key.
 */
#include "tvq/Hash.h"

#include <openssl/evp.h>

#include <cstring>

bool MD5Init(TVQMD5Context* ctx) {
  EVP_MD_CTX* evp = EVP_MD_CTX_new();
  if (!evp) return false;
  if (EVP_DigestInit_ex(evp, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(evp);
    return false;
  }
  // Set only on success; the failure path above has already freed the new context.
  ctx->evp = evp;
  return true;
}

void MD5Update(TVQMD5Context* ctx, const void* data, size_t size) {
  if (ctx->evp && size) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx->evp), data, size);
}

void MD5Final(uint8_t digest[16], TVQMD5Context* ctx) {
  std::memset(digest, 0, 16);
  // Without a live context, as after an earlier MD5Final, the digest is sixteen zero bytes.
  if (!ctx->evp) return;
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx->evp), digest, &len);
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx->evp));
  ctx->evp = nullptr;
}

namespace TVQ {

CHashKey CHashKey::FromString(std::string_view text) {
  uint8_t digest[16] = {};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  CHashKey key;
  // Words are built low byte first on every host: digest bytes 01 02 03 04 give 0x04030201.
  for (size_t i = 0; i < 4; ++i)
    key.m_nKey[i] = static_cast<uint32_t>(digest[4 * i]) |
                    static_cast<uint32_t>(digest[4 * i + 1]) << 8 |
                    static_cast<uint32_t>(digest[4 * i + 2]) << 16 |
                    static_cast<uint32_t>(digest[4 * i + 3]) << 24;
  return key;
}

}  // namespace TVQ
