// IPv4 TCP streams over BSD sockets.
//
// Names are resolved with getaddrinfo/getnameinfo (thread-safe) where the
// functions need a host entry; address lists keep the NULL-terminated form
// of 4-byte addresses. Waits use poll, so descriptors above FD_SETSIZE work.
#include "kconv.h"
#include "kle.h"
#include "kskt.h"
#include "ktxt_string.h"

#include "kskt_internal.h"
#include "kstr.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ktxt::TString;

using basalt_impl::ToOs;

// Converts UTF-8 into a caller buffer of length characters (with the
// terminator), cut to fit; false when it cannot be converted.
bool CopyOut(const std::string &text, Ktxt_TChar *buffer, int32_t length) {
  // length counts the terminator and must be at least 1, which the caller checks before calling.
  // With length 8, a 10-character name keeps 7 characters and the terminator goes into buffer[7].
  const TString t = ktxt::twiden(text);
  const size_t n = t.size() < static_cast<size_t>(length - 1) ? t.size() : static_cast<size_t>(length - 1);
  std::memcpy(buffer, t.data(), n * sizeof(Ktxt_TChar));
  buffer[n] = 0;
  return true;
}

// The IPv4 addresses of a host, in resolver order.
std::vector<in_addr> Resolve(const std::string &host) {
  std::vector<in_addr> out;
  addrinfo hints{};
  // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid. Naming one socket
  // type keeps the resolver from listing the same address once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo *a = list; a; a = a->ai_next) out.push_back(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr);
  ::freeaddrinfo(list);
  return out;
}

std::string ComputerName() {
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when the system cuts it.
  char name[256] = {0};
  if (::gethostname(name, sizeof name - 1) != 0) return "LocalHost";
  return name;
}

// Waits until the socket is readable; false on time-out or failure.
bool WaitReadable(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, milliseconds);
    if (r < 0 && errno == EINTR) continue;
    // A positive result also covers a hang-up or socket error, so true does not promise data; the
    // read that follows finds out.
    return r > 0;
  }
}

constexpr int kNegotiationMs = 60 * 1000;

}  // namespace

extern "C" {

// Returns the port in network byte order, sign-extended from 16 bits, or -1 when the service is
// unknown. On a little-endian machine port 443 (0x01BB) is held as 0xBB01 and comes back as
// -17663, so a caller must cast to uint16_t to get the port field back.
int32_t kskt_GetTCPPort(const Ktxt_TChar *service) {
  if (!service) return -1;
  const std::string name = ToOs(service);
  servent entry, *found = nullptr;
  char buffer[1024];
  if (::getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) return -1;
  return static_cast<int16_t>(static_cast<uint16_t>(found->s_port));
}

uint16_t kskt_HtoNS(uint16_t value) { return htons(value); }
uint16_t kskt_NtoHS(uint16_t value) { return ntohs(value); }

// Binds or connects one new socket to the first address in the list that works. The port is
// already in network byte order, and addresses is a NULL-terminated list of pointers to 4 raw
// bytes each. A null list stands for the wildcard address. On success the caller owns the
// descriptor.
int32_t kskt_OpenInetStream(uint16_t port, char **addresses, int32_t length, int32_t mode) {
  if (mode != KSKT_BIND && mode != KSKT_CONNECT) return -1;
  if (addresses && length != 4) return -1;  // only IPv4 addresses
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (mode == KSKT_BIND) {
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  in_addr any{};
  any.s_addr = htonl(INADDR_ANY);
  char *anyList[2] = {reinterpret_cast<char *>(&any), nullptr};
  char **list = addresses ? addresses : anyList;
  errno = 0;
  for (int i = 0; list[i]; ++i) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = port;
    std::memcpy(&a.sin_addr, list[i], 4);
    const int r = mode == KSKT_BIND ? ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a)
                                    : ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (r == 0) return s;
    // Only an unreachable host moves on to the next address, with the same socket. Any other
    // error, such as a refused connection, ends the search at once.
    if (errno != EHOSTUNREACH) break;
  }
  // close may overwrite errno, so the bind or connect error is kept across it for the caller.
  const int saved = errno;
  ::close(s);
  errno = saved;
  return -1;
}

// Returns how many of the sockets are now listening, so a result below count means that some
// failed. A null array gives 0.
int32_t kskt_StartToListen(int32_t count, const int32_t *sockets) {
  int32_t listening = 0;
  for (int32_t i = 0; sockets && i < count; ++i)
    if (::listen(sockets[i], 5) == 0) ++listening;
  return listening;
}

int32_t kskt_WaitForConnection(int32_t count, const int32_t *sockets, struct timeval *timeout) {
  if (!sockets || count <= 0) return -1;
  std::vector<pollfd> fds;
  fds.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) fds.push_back(pollfd{sockets[i], POLLIN, 0});
  // A negative time makes poll wait without limit, which is what a null timeout asks for.
  int ms = -1;
  if (timeout) {
    // Computed in 64 bits and then clamped to what poll accepts. 2 s and 500000 us give 2500 ms; a
    // negative total becomes 0, a plain check without waiting.
    const long long total = static_cast<long long>(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
    ms = total < 0 ? 0 : total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
  }
  errno = 0;
  int r;
  while ((r = ::poll(fds.data(), fds.size(), ms)) < 0 && errno == EINTR) {
  }
  if (r <= 0) return -1;
  // The first ready socket in the caller's order wins, and one connection is accepted per call.
  // Connections pending on the others stay queued for a later call.
  for (const auto &p : fds)
    if (p.revents & POLLIN) return ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
  return -1;
}

// Resolves the host, then tries its addresses. port is in host byte order and is used only when
// service is null or unknown. A name that does not resolve fails before retry is consulted.
int32_t kskt_ConnectToServer(const Ktxt_TChar *host, int32_t local, const Ktxt_TChar *service, uint16_t port,
                             Kskt_RetryFunction retry) {
  const std::string name = ToOs(host);
  int32_t s = -1;
  std::vector<in_addr> addresses;
  if (host) {
    addresses = Resolve(name);
    if (addresses.empty()) return -1;
  }
  int32_t servicePort = service ? kskt_GetTCPPort(service) : -1;
  // The cast undoes the sign extension of kskt_GetTCPPort, whose result is already in network
  // order; only the plain port needs htons.
  const uint16_t netPort = servicePort != -1 ? static_cast<uint16_t>(servicePort) : htons(port);
  // The list points into addresses, so that vector must not grow or go away while the list is in
  // use.
  std::vector<char *> list;
  list.reserve(addresses.size() + 1);
  for (auto &a : addresses) list.push_back(reinterpret_cast<char *>(&a));
  list.push_back(nullptr);
  // With the local flag, a server named like this computer is not tried.
  const bool skip = local && host && name == ComputerName();
  if (host && !skip) {
    s = kskt_OpenInetStream(netPort, list.data(), 4, KSKT_CONNECT);
    if (s >= 0) return s;
  }
  if (retry) {
    // A zero from retry allows one more attempt over the same addresses, without resolving again.
    // With no host, or a skipped one, retry is still called but the function returns -1 whatever
    // it answers.
    if (retry(host) == 0 && host && !skip) return kskt_OpenInetStream(netPort, list.data(), 4, KSKT_CONNECT);
  }
  return -1;
}

// Opens a second connection between the two ends of primary. The offering end listens on a fresh
// port and sends its number over primary as 8 hex digits; the accepting end reads them and
// connects back. Both ends must therefore take part at the same time, one in each role.
int32_t kskt_EstablishSecondaryConnection(int32_t primary, int32_t role, const Ktxt_TChar *) {
  if (role == KSKT_OFFER) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(primary, reinterpret_cast<sockaddr *>(&local), &len) != 0) return -1;
    if (local.ss_family != AF_INET) return -1;  // local-domain sockets are not offered
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    if (::getpeername(primary, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0 || peer.ss_family != AF_INET)
      return -1;
    const in_addr peerAddress = reinterpret_cast<sockaddr_in *>(&peer)->sin_addr;
    in_addr address = reinterpret_cast<sockaddr_in *>(&local)->sin_addr;
    char *list[2] = {reinterpret_cast<char *>(&address), nullptr};
    // Port 0 lets the system pick a free port, which getsockname can report only after the bind.
    // Binding to the local address of primary makes the listener reachable where the peer already
    // connects.
    const int32_t listener = kskt_OpenInetStream(0, list, 4, KSKT_BIND);
    if (listener < 0) return -1;
    sockaddr_in bound{};
    len = sizeof bound;
    if (::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &len) != 0 || ::listen(listener, 5) != 0) {
      kskt_Close(listener);
      return -1;
    }
    // The port field's two bytes read as one little-endian number.
    const unsigned value = kle::GetU16(&bound.sin_port);
    // Port 5000 is 0x1388, stored as bytes 13 88, which read as 0x8813 and are sent as "00008813".
    // The terminator is not sent, as the other end reads exactly 8 characters.
    char text[16];
    std::snprintf(text, sizeof text, "%8.8x", value);
    if (kskt_BlockingWrite(primary, text, 8) != 8) {
      kskt_Close(listener);
      return -1;
    }
    // Only the primary peer may take the offered port: another host that
    // connects first is turned away until the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNegotiationMs);
    int32_t accepted = -1;
    for (;;) {
      // The time left is worked out again on each turn, so connections that are turned away do not
      // extend the deadline.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
      const int32_t candidate = kskt_WaitForConnection(1, &listener, &tv);
      if (candidate < 0) break;
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      if (::getpeername(candidate, reinterpret_cast<sockaddr *>(&from), &fromLen) == 0 && from.sin_family == AF_INET &&
          from.sin_addr.s_addr == peerAddress.s_addr) {
        accepted = candidate;
        break;
      }
      kskt_Close(candidate);
    }
    // The listener serves a single offer and is closed whether or not the peer came. accepted is
    // still -1 if it did not.
    kskt_Close(listener);
    return accepted;
  }
  if (role == KSKT_ACCEPT) {
    if (!WaitReadable(primary, kNegotiationMs)) return -1;
    char text[9] = {0};
    if (kskt_BlockingRead(primary, text, 8) != 8) return -1;
    // strtoul alone would also take blanks, a sign or a "0x" prefix, so each character is checked
    // first.
    for (int i = 0; i < 8; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return -1;
    const unsigned long value = std::strtoul(text, nullptr, 16);
    if (value > 0xffff) return -1;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(primary, reinterpret_cast<sockaddr *>(&peer), &len) != 0) return -1;
    if (peer.ss_family != AF_INET) return -1;
    in_addr address = reinterpret_cast<sockaddr_in *>(&peer)->sin_addr;
    // Low byte first, mirroring the sender: 0x8813 becomes bytes 13 88, which is port 5000 in
    // network order. Only the port comes from the message; the address is that of the primary
    // peer.
    unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>(value >> 8)};
    uint16_t netPort;
    std::memcpy(&netPort, bytes, 2);
    char *list[2] = {reinterpret_cast<char *>(&address), nullptr};
    return kskt_OpenInetStream(netPort, list, 4, KSKT_CONNECT);
  }
  return -1;
}

int32_t kskt_SetSocketOption(int32_t socket, int32_t option, const void *value) {
  if (!value) return -1;
  if (option == KSKT_KEEPALIVE) {
    int32_t flag;
    std::memcpy(&flag, value, sizeof flag);
    const int on = flag;
    return ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 ? 0 : -1;
  }
  if (option == KSKT_LINGER) {
    // value holds two 32-bit numbers, the on/off switch and the seconds to linger, of which the
    // low 16 bits count. {1, 10} makes close wait up to 10 seconds for unsent data.
    int32_t v[2];
    std::memcpy(v, value, sizeof v);
    linger l{static_cast<int>(v[0] & 0xffff), static_cast<int>(v[1] & 0xffff)};
    return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : -1;
  }
  return -1;
}

int32_t kskt_SetNonBlocking(int32_t socket) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(socket, reinterpret_cast<sockaddr *>(&a), &len) != 0) return errno;
  int on = 1;
  return ::ioctl(socket, FIONBIO, &on);
}

// Returns 0 for a socket, 1 for a descriptor that is closed or something else, and -1 when the
// error does not settle it.
int32_t kskt_NotASocket(int32_t socket) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(socket, reinterpret_cast<sockaddr *>(&a), &len) == 0) return 0;
  return errno == ENOTSOCK || errno == EBADF ? 1 : -1;
}

// Reads until size bytes are in or recv fails. A short count, possibly 0, leaves the reason in
// errno; a close by the peer gives -1 even after some bytes have arrived.
int32_t kskt_Read(int32_t socket, void *buffer, int32_t size) {
  if (size <= 0 || !buffer) return -1;
  errno = 0;
  int32_t total = 0;
  while (total < size) {
    const ssize_t n = ::recv(socket, static_cast<char *>(buffer) + total, size - total, 0);
    if (n == 0) return -1;  // the peer closed the connection
    if (n < 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t kskt_BlockingRead(int32_t socket, void *buffer, int32_t size) {
  if (size <= 0 || !buffer) return -1;
  int32_t total = 0;
  for (;;) {
    const int32_t n = kskt_Read(socket, static_cast<char *>(buffer) + total, size - total);
    if (n < 0) return -1;
    total += n;
    if (total == size) return size;
    // errno still holds the reason kskt_Read stopped short. Only "no data yet" and an interrupting
    // signal are worth another try.
    if (errno != EAGAIN && errno != EINTR) return -1;
  }
}

// Unlike kskt_Read, this returns after one successful recv with whatever has arrived, which suits
// input of unknown length such as an HTTP header. A closed connection and an error both give -1.
int32_t kskt_ReadAvailable(int32_t socket, void *buffer, int32_t size) {
  if (size <= 0 || !buffer) return -1;
  ssize_t n;
  while ((n = ::recv(socket, buffer, size, 0)) < 0 && errno == EINTR) {
  }
  return n > 0 ? static_cast<int32_t>(n) : -1;
}

int32_t kskt_Write(int32_t socket, const void *data, int32_t length) {
  if (length <= 0 || !data) return -1;
  errno = 0;
  int32_t total = 0;
  while (total < length) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // would by default end the process.
    const ssize_t n = ::send(socket, static_cast<const char *>(data) + total, length - total, MSG_NOSIGNAL);
    if (n == 0) return -1;
    if (n < 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t kskt_BlockingWrite(int32_t socket, const void *data, int32_t length) {
  if (length <= 0 || !data) return -1;
  int32_t total = 0;
  for (;;) {
    const int32_t n = kskt_Write(socket, static_cast<const char *>(data) + total, length - total);
    if (n < 0) return -1;
    total += n;
    if (total == length) return length;
    if (errno != EAGAIN && errno != EINTR) return -1;
  }
}

int32_t kskt_GetHostname(Ktxt_TChar *buffer, int32_t *size) {
  if (!buffer || !size) return 0;
  const TString name = ktxt::twiden(ComputerName());
  const TString text = static_cast<int32_t>(name.size()) <= *size - 1 ? name : TString(KTXT_T("LocalHost"));
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Ktxt_TChar));
  return 0;
}

int32_t kskt_GetInetPeername(int32_t socket, Ktxt_TChar *buffer, int32_t length) {
  if (!buffer || length <= 0) return -1;
  // Set first, so that a failed lookup leaves an empty string.
  buffer[0] = 0;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET) return -1;
  char host[NI_MAXHOST];
  // With no flags, getnameinfo itself falls back to the dotted address when the host has no name;
  // inet_ntop covers the case where the call fails.
  if (::getnameinfo(reinterpret_cast<sockaddr *>(&peer), len, host, sizeof host, nullptr, 0, 0) != 0 &&
      !::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host))
    return -1;
  return CopyOut(host, buffer, length) ? 0 : -1;
}

void kskt_Close(int32_t socket) {
  // Failed opens return -1, so their result can be passed here without a check. Descriptor 0 is
  // left open too.
  if (socket > 0) ::close(socket);
}

// Nothing to do: kskt_Write passes MSG_NOSIGNAL on each send.
void kskt_IgnoreSIGPIPE(void) {}

int32_t kskt_OpenUnixStream(void) { return -1; }

void *kskt_RetrieveFileFromInternet(const char *host, const char *path, const char *agent, const char *accept,
                                    int32_t *length) {
  // The returned body comes from kmsc_HeapMalloc and belongs to the caller. It has no terminator,
  // so *length is the only measure of its end.
  return kskt_internal::RetrieveFile(host, 80, path, agent, accept, length);
}

}  // extern "C"
