// One file from a web server with an HTTP/1.0 GET.
//
// The request is built into a fixed 5000-byte buffer and refused when it
// does not fit or when an input holds CR or LF (which would let the caller's
// text add header lines). The response header is read until its blank line
// within the first 5000 bytes; the Content-Length must be plain decimal
// digits within kMaxBody; a body shorter than announced is a failure.
#include "kskt_internal.h"

#include "kmsc.h"
#include "kstr.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kskt_internal {

namespace {

bool HasLineBreak(const char *s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// The decimal value of the header's second word, or -1.
int64_t ContentLength(const std::string &header, size_t at) {
  // "Content-Length:" then blanks, then the digits, then the end of the word.
  size_t i = at + std::strlen("Content-Length:");
  while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
  size_t j = i;
  int64_t value = 0;
  while (j < header.size() && header[j] >= '0' && header[j] <= '9') {
    value = value * 10 + (header[j] - '0');
    if (value > kMaxBody) return -1;
    ++j;
  }
  if (j == i || j - i > 255) return -1;
  if (j < header.size() && header[j] != '\r' && header[j] != '\n' && header[j] != ' ' && header[j] != '\t') return -1;
  return value;
}

}  // namespace

void *RetrieveFile(const char *host, uint16_t hostOrderPort, const char *path, const char *agent, const char *accept,
                   int32_t *length) {
  if (length) *length = -1;
  if (!host || !path || !length) return nullptr;
  if (!agent) agent = "";
  if (!accept) accept = "";
  if (HasLineBreak(host) || HasLineBreak(path) || HasLineBreak(agent) || HasLineBreak(accept)) return nullptr;

  char request[5000];
  const int n =
      std::snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nConnection: \r\nUser-Agent: %s\r\nAccept: %s\r\n\r\n",
                    path, agent, accept);
  if (n < 0 || n >= static_cast<int>(sizeof request)) return nullptr;

#if BASALT_TEXT_WIDE
  char16_t *wideHost = ktxt_Text_Ascii2Unicode(nullptr, host, 0);
#else
  char *wideHost = kstr_DuplicateA(host);
#endif
  if (!wideHost) return nullptr;
  const int32_t s = kskt_ConnectToServer(wideHost, 0, nullptr, hostOrderPort, nullptr);
  kmsc_HeapFree(wideHost);
  if (s < 0) return nullptr;

  void *result = nullptr;
  do {
    if (kskt_Write(s, request, n) != n) break;
    std::string received;
    char chunk[5000];
    size_t headerEnd = std::string::npos;
    while (received.size() < sizeof chunk) {
      const int32_t got = kskt_ReadAvailable(s, chunk, static_cast<int32_t>(sizeof chunk - received.size()));
      if (got <= 0) break;
      received.append(chunk, got);
      headerEnd = received.find("\r\n\r\n");
      if (headerEnd != std::string::npos) break;
    }
    if (headerEnd == std::string::npos) break;
    const std::string header = received.substr(0, headerEnd + 2);
    size_t at = header.find("Content-Length:");
    if (at == std::string::npos) at = header.find("content-length:");
    if (at == std::string::npos) break;
    const int64_t size = ContentLength(header, at);
    if (size < 0) break;
    char *body = static_cast<char *>(kmsc_HeapMalloc(size > 0 ? size : 1));
    if (!body) break;
    const size_t have = received.size() - (headerEnd + 4);
    const size_t copy = have < static_cast<size_t>(size) ? have : static_cast<size_t>(size);
    std::memcpy(body, received.data() + headerEnd + 4, copy);
    if (static_cast<int64_t>(copy) < size &&
        kskt_BlockingRead(s, body + copy, static_cast<int32_t>(size - copy)) != static_cast<int32_t>(size - copy)) {
      kmsc_HeapFree(body);
      break;
    }
    *length = static_cast<int32_t>(size);
    result = body;
  } while (false);
  kskt_Close(s);
  return result;
}

}  // namespace kskt_internal
