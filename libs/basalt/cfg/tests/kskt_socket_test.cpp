// Sockets on loopback: streams, whole-buffer reads and writes, the second
// connection negotiated over a first one, and the HTTP fetch from a small
// local server.
#include "kskt.h"

#include "cfg_test_support.h"
#include "ipc/kskt_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

namespace cfg_test {
namespace {

// A listening socket on 127.0.0.1 at a port the system chose.
struct Listener {
  int32_t fd = -1;
  uint16_t port = 0;  // host order
  Listener() {
    in_addr loop{};
    loop.s_addr = htonl(INADDR_LOOPBACK);
    // A null-ended list of pointers to 4-byte addresses in network order. The port passed below is
    // 0, which leaves the choice to the system, so the real one has to be asked for afterwards.
    char *list[2] = {reinterpret_cast<char *>(&loop), nullptr};
    fd = kskt_OpenInetStream(0, list, 4, KSKT_BIND);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    // Has to happen before a client connects, or the connection would be refused.
    kskt_StartToListen(1, &fd);
  }
  // A test that closes the descriptor itself sets it to -1, so that this does not close a number
  // the system may have handed out again.
  ~Listener() { kskt_Close(fd); }
};

// A connected pair over loopback: {client, server side}.
struct Pair {
  int32_t client = -1, server = -1;
  // Connecting before accepting works on one thread because the system completes the handshake for
  // a listening socket and queues the connection. The wait gives up after 5 seconds. Failures stay
  // in the fields as negative values for the tests to check.
  explicit Pair(Listener &l) {
    client = kskt_ConnectToServer(T("127.0.0.1").c_str(), 0, nullptr, l.port, nullptr);
    timeval tv{5, 0};
    server = kskt_WaitForConnection(1, &l.fd, &tv);
  }
  ~Pair() {
    kskt_Close(client);
    kskt_Close(server);
  }
};

TEST(KsktStream, OpenModesAndByteOrder) {
  EXPECT_EQ(kskt_OpenInetStream(0, nullptr, 4, 2), -1);
  const int32_t any = kskt_OpenInetStream(0, nullptr, 4, KSKT_BIND);
  ASSERT_GE(any, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(any, reinterpret_cast<sockaddr *>(&a), &len);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(kskt_NotASocket(any), 0);
  kskt_Close(any);
  EXPECT_EQ(kskt_NotASocket(any), 1);
  EXPECT_EQ(kskt_HtoNS(0x1F90), htons(0x1F90));
  EXPECT_EQ(kskt_NtoHS(htons(8080)), 8080);
  EXPECT_EQ(kskt_GetTCPPort(T("no-such-service-here").c_str()), -1);
  EXPECT_EQ(kskt_OpenUnixStream(), -1);
}

TEST(KsktStream, WholeBufferReadsAndClosedPeers) {
  Listener l;
  Pair p(l);
  ASSERT_GE(p.client, 0);
  ASSERT_GE(p.server, 0);
  char data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<char>(i);
  EXPECT_EQ(kskt_BlockingWrite(p.client, data, 64), 64);
  char in[64] = {0};
  EXPECT_EQ(kskt_BlockingRead(p.server, in, 64), 64);
  EXPECT_EQ(std::memcmp(in, data, 64), 0);
  EXPECT_EQ(kskt_Read(p.server, in, 0), -1);

  // The peer sends half and closes: the whole-buffer read fails.
  EXPECT_EQ(kskt_Write(p.client, data, 32), 32);
  ::shutdown(p.client, SHUT_WR);
  // 32 of the 64 bytes arrive before the stream ends, and the result is -1, not 32. Those bytes
  // are used up, so the next read meets the end at once and gives -1 as well, not 0.
  EXPECT_EQ(kskt_Read(p.server, in, 64), -1);
  EXPECT_EQ(kskt_ReadAvailable(p.server, in, 64), -1);

  // Writing to a closed peer fails without SIGPIPE ending the process.
  kskt_Close(p.server);
  p.server = -1;
  int32_t last = 0;
  for (int i = 0; i < 50 && last >= 0; ++i) last = kskt_BlockingWrite(p.client, data, 64);
  EXPECT_EQ(last, -1);
}

TEST(KsktStream, OptionsHostNamesAndTimeouts) {
  Listener l;
  Pair p(l);
  int32_t on = 1;
  // The pair is {on, seconds}: 0x10005 & 0xFFFF is 5, the value read back below.
  int32_t linger[2] = {1, 0x10005};  // only the low 16 bits count
  EXPECT_EQ(kskt_SetSocketOption(p.client, KSKT_KEEPALIVE, &on), 0);
  EXPECT_EQ(kskt_SetSocketOption(p.client, KSKT_LINGER, linger), 0);
  ::linger got{};
  socklen_t len = sizeof got;
  ::getsockopt(p.client, SOL_SOCKET, SO_LINGER, &got, &len);
  EXPECT_EQ(got.l_linger, 5);
  EXPECT_EQ(kskt_SetSocketOption(p.client, 9, &on), -1);
  EXPECT_EQ(kskt_SetNonBlocking(p.client), 0);

  Ktxt_TChar name[64];
  ASSERT_EQ(kskt_GetInetPeername(p.server, name, 64), 0);
  EXPECT_FALSE(Narrow(name).empty());
  EXPECT_EQ(kskt_GetInetPeername(p.server, nullptr, 64), -1);

  Ktxt_TChar small[10];
  int32_t size = 10;
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(kskt_GetHostname(small, &size), 0);
  // The buffer takes 9 characters and the terminator. A longer name is not cut short but replaced
  // by "LocalHost", which has exactly 9.
  EXPECT_EQ(Narrow(small), std::strlen(host) <= 9 ? std::string(host) : std::string("LocalHost"));

  timeval tv{0, 20000};
  EXPECT_EQ(kskt_WaitForConnection(1, &l.fd, &tv), -1);
}

TEST(KsktStream, ConnectFailureAsksTheRetryFunction) {
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer. The separate assignment resets it when the test is repeated in one process.
  static int calls;
  calls = 0;
  Listener l;
  const uint16_t closed = l.port;
  kskt_Close(l.fd);
  l.fd = -1;
  auto retry = [](const Ktxt_TChar *) -> int {
    ++calls;
    return 1;
  };
  EXPECT_EQ(kskt_ConnectToServer(T("127.0.0.1").c_str(), 0, nullptr, closed, retry), -1);
  // One call is counted, so the 1 returned by the function ends the attempts. The null host below
  // asks once more.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kskt_ConnectToServer(nullptr, 0, nullptr, closed, retry), -1);
  EXPECT_EQ(calls, 2);
}

// The port the offering side sent, read without taking it from the stream.
uint16_t PeekOfferedPort(int32_t socket, std::string &text) {
  char buffer[8];
  // MSG_PEEK leaves the eight digits in the stream for the accepting call, which reads them
  // itself. MSG_WAITALL keeps a partial arrival from being taken for the whole.
  if (::recv(socket, buffer, 8, MSG_PEEK | MSG_WAITALL) != 8) return 0;
  text.assign(buffer, 8);
  const unsigned value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
  // The two bytes of the port field were read as one little-endian number.
  uint16_t net;
  // Port 8080 is 0x1F90, held in network order as the bytes 1f 90 and sent as "0000901f". Taking
  // the low byte 1f first and the high byte 90 second restores that order whatever the byte order
  // of the host.
  const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>(value >> 8)};
  std::memcpy(&net, bytes, 2);
  return ntohs(net);
}

uint16_t LocalPort(int32_t socket) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(socket, reinterpret_cast<sockaddr *>(&a), &len);
  return ntohs(a.sin_port);
}

TEST(KsktSecondary, SecondConnectionJoinsTheSamePeers) {
  Listener l;
  Pair p(l);
  ASSERT_GE(p.server, 0);
  int32_t offered = -1;
  // The offer blocks until the peer has joined, so it needs its own thread. The result is read
  // after the join, which makes the unlocked write to offered visible.
  std::thread offer([&] { offered = kskt_EstablishSecondaryConnection(p.server, KSKT_OFFER, T("tag").c_str()); });
  std::string text;
  const uint16_t port = PeekOfferedPort(p.client, text);
  ASSERT_NE(port, 0);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 4), "0000");

  // A host other than the primary peer is turned away: 127.0.0.2 is this
  // machine too, but not the address the primary connection came from.
  const int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000002);
  ASSERT_EQ(::bind(intruder, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // Connecting succeeds even for a host that will be turned away, because the system completes the
  // handshake before the offering side can look at the address. The refusal shows in the read
  // below, and the offer must go on waiting for the real peer.
  ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
  char byte;
  EXPECT_EQ(kskt_ReadAvailable(intruder, &byte, 1), -1);  // closed by the offering side
  ::close(intruder);

  const int32_t second = kskt_EstablishSecondaryConnection(p.client, KSKT_ACCEPT, T("tag").c_str());
  offer.join();
  ASSERT_GE(second, 0);
  ASSERT_GE(offered, 0);
  // An accepted socket keeps the port of its listener, which ties this connection to the announced
  // number.
  EXPECT_EQ(LocalPort(offered), port);
  EXPECT_EQ(kskt_BlockingWrite(second, "ping", 4), 4);
  char in[4];
  EXPECT_EQ(kskt_BlockingRead(offered, in, 4), 4);
  EXPECT_EQ(std::string(in, 4), "ping");
  kskt_Close(second);
  kskt_Close(offered);
  EXPECT_EQ(kskt_EstablishSecondaryConnection(p.client, 7, nullptr), -1);
}

TEST(KsktSecondary, AcceptingSideRefusesMalformedPorts) {
  Listener l;
  Pair p(l);
  ASSERT_EQ(kskt_BlockingWrite(p.server, "00zz901f", 8), 8);
  EXPECT_EQ(kskt_EstablishSecondaryConnection(p.client, KSKT_ACCEPT, T("tag").c_str()), -1);
  // Four of the eight digits and then a close: here the end of the stream, not a bad digit, has to
  // make the call fail.
  ASSERT_EQ(kskt_BlockingWrite(p.server, "0000", 4), 4);
  kskt_Close(p.server);
  p.server = -1;
  EXPECT_EQ(kskt_EstablishSecondaryConnection(p.client, KSKT_ACCEPT, T("tag").c_str()), -1);
}

// Serves one canned response per connection on a loopback port.
class HttpServer {
 public:
  explicit HttpServer(std::string response, bool holdBack = false)
      : m_response(std::move(response)), m_holdBack(holdBack) {
    m_thread = std::thread([this] {
      timeval tv{10, 0};
      const int32_t c = kskt_WaitForConnection(1, &m_listener.fd, &tv);
      if (c < 0) return;
      char buffer[5000];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int32_t n = kskt_ReadAvailable(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, n);
      }
      m_request = request;
      // In the "later" case the blank line is found at 34, so 38 bytes of header go first and the
      // 5 bytes of "hello" follow after the pause. Holding back needs a response that contains a
      // blank line.
      const size_t split = m_holdBack ? m_response.find("\r\n\r\n") + 4 : m_response.size();
      kskt_BlockingWrite(c, m_response.data(), static_cast<int32_t>(split));
      if (split < m_response.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kskt_BlockingWrite(c, m_response.data() + split, static_cast<int32_t>(m_response.size() - split));
      }
      kskt_Close(c);
    });
  }
  ~HttpServer() {
    if (m_thread.joinable()) {
      // Wake a server still waiting when the client never connected.
      kskt_Close(kskt_ConnectToServer(T("127.0.0.1").c_str(), 0, nullptr, m_listener.port, nullptr));
      // The thread uses the other members, so it must finish before they are destroyed. Destroying
      // a std::thread that is still joinable would also end the process.
      m_thread.join();
    }
  }
  uint16_t port() const { return m_listener.port; }
  // Joining first waits for the complete request and allows m_request to be read without a lock.
  std::string Request() {
    if (m_thread.joinable()) m_thread.join();
    return m_request;
  }

 private:
  Listener m_listener;
  std::string m_response;
  bool m_holdBack;
  std::string m_request;
  std::thread m_thread;
};

TEST(KsktHttp, FetchesTheAnnouncedBody) {
  // A null body and an empty one differ: the "empty" case must succeed with a non-null pointer and
  // length 0. The "later" case also spells the header name in lower case, and 99999999999 is more
  // than a 32-bit length can hold.
  struct Case {
    const char *name;
    std::string response;
    bool holdBack;
    const char *body;  // nullptr: must fail
  } cases[] = {
      {"together", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "hello"},
      {"later", "HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\nhello", true, "hello"},
      {"no length", "HTTP/1.0 200 OK\r\n\r\nhello", false, nullptr},
      {"short body", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhello", false, nullptr},
      {"negative", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello", false, nullptr},
      {"junk", "HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nhello", false, nullptr},
      {"too big", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nhello", false, nullptr},
      {"empty", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server(c.response, c.holdBack);
    // Starts at a value that no case expects, so success and failure alike prove that it was
    // written.
    int32_t length = 123;
    void *body = kskt_internal::RetrieveFile("127.0.0.1", server.port(), "/f.txt", "agent", "*/*", &length);
    if (!c.body) {
      EXPECT_EQ(body, nullptr);
      EXPECT_EQ(length, -1);
      continue;
    }
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(body), length), c.body);
    kmsc_HeapFree(body);
    EXPECT_EQ(server.Request(), "GET /f.txt HTTP/1.0\r\nConnection: \r\nUser-Agent: agent\r\nAccept: */*\r\n\r\n");
  }
}

TEST(KsktHttp, RefusesLineBreaksAndOverlongRequests) {
  // The "overlong" case keeps a pointer into this string, so the string has to outlive the table.
  const std::string longPath(6000, 'a');
  // A line break in the path or the agent would end its line early and let the rest pass as a
  // header of its own, as X-Injected would here.
  struct Case {
    const char *name;
    const char *host, *path, *agent;
  } cases[] = {
      {"CR LF in path", "127.0.0.1", "/x\r\nX-Injected: 1", "a"},
      {"LF in agent", "127.0.0.1", "/x", "a\nb"},
      {"overlong", "127.0.0.1", longPath.c_str(), "a"},
      {"no host", nullptr, "/x", "a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t length = 0;
    EXPECT_EQ(kskt_internal::RetrieveFile(c.host, 9, c.path, c.agent, "*/*", &length), nullptr);
    EXPECT_EQ(length, -1);
  }
}

}  // namespace
}  // namespace cfg_test
