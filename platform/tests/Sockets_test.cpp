/*
 * Runs the socket wrappers against real loopback connections and checks that results and error
 * codes follow WinSock conventions. TListener opens a port and TPair builds on it to give a
 * connected client and server, both closing their sockets on destruction. The failure tests
 * provoke a refused, an unanswered and a reset connection, then read WSAGetLastError right after
 * the failing call. The transfer tests cover large sends, readiness and the end of a stream.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace plat;

// A listening socket on 127.0.0.1 with a port the system chose.
struct TListener {
  SOCKET Socket = INVALID_SOCKET;
  Word Port = 0;
  // Port 0 lets the system pick a free port, which can be read back only after bind. The checks
  // are EXPECT because the ASSERT macros return a value-less result and cannot be used in a
  // constructor.
  explicit TListener(int backlog = 8) {
    Socket = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(plat::bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(plat::listen(Socket, backlog), 0);
    Port = SocketLocalPort(Socket);
  }
  ~TListener() { plat::closesocket(Socket); }
  static sockaddr_in Loopback(Word port) {
    // Zeroed first so that the padding is clean. Port and address are then stored in network byte
    // order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
};

int ConnectTo(SOCKET s, Word port, Integer timeoutMs = 0) {
  sockaddr_in address = TListener::Loopback(port);
  return plat::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address, timeoutMs);
}

// A connected pair over loopback: client and the accepted server side.
struct TPair {
  // Must come first, since the constructor connects to its port.
  TListener Listener;
  SOCKET Client = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET Server = INVALID_SOCKET;
  TPair() {
    // Connecting before accepting works on one thread because the system completes the handshake
    // and queues the connection.
    EXPECT_EQ(ConnectTo(Client, Listener.Port), 0);
    Server = plat::accept(Listener.Socket);
    EXPECT_NE(Server, INVALID_SOCKET);
  }
  ~TPair() {
    plat::closesocket(Client);
    // A test that closes the server side early sets it to INVALID_SOCKET, so the same descriptor
    // is not closed twice.
    if (Server != INVALID_SOCKET) plat::closesocket(Server);
  }
};

TEST(SocketErrors, ErrnoMapsToWinSockCodes) {
  // EPIPE and ECONNRESET share one code, so callers see the same error whichever way a lost peer
  // is noticed. Zero stays zero.
  const std::pair<int, Integer> cases[] = {
      {EAGAIN, 10035},       {EWOULDBLOCK, 10035}, {ECONNRESET, 10054}, {EPIPE, 10054},
      {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EINPROGRESS, 10036}, {ENOTCONN, 10057},
      {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048},   {0, 0},
  };
  for (auto [err, code] : cases) EXPECT_EQ(ErrnoToWSAError(err), code) << "errno " << err;
}

TEST(SocketErrors, EveryCodeHasAMessage) {
  // The last number stands for an unlisted code, which must still give some text.
  for (Integer code : {WSAECONNREFUSED, WSAETIMEDOUT, WSAECONNRESET, WSAHOST_NOT_FOUND, 12345}) {
    EXPECT_FALSE(SocketErrorMessage(code).empty()) << code;
  }
  EXPECT_NE(SocketErrorMessage(WSAECONNREFUSED), SocketErrorMessage(WSAETIMEDOUT));
}

TEST(SocketConnect, RefusedPortGivesWinSockCode) {
  Word closedPort;
  {
    // Listens just long enough to learn a port number. Once the probe is gone nobody listens
    // there, so connecting is refused.
    TListener probe;
    closedPort = probe.Port;
  }
  SOCKET s = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(ConnectTo(s, closedPort), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  plat::closesocket(s);
}

TEST(SocketConnect, RenewedSocketConnectsAfterAFailure) {
  Word closedPort;
  {
    TListener probe;
    closedPort = probe.Port;
  }
  TListener listener;
  SOCKET s = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(ConnectTo(s, closedPort), SOCKET_ERROR);
  // Readies s for another attempt after the failed connect; the second try goes on with the same
  // variable.
  ASSERT_EQ(RenewSocket(s), 0);
  EXPECT_EQ(ConnectTo(s, listener.Port), 0);
  plat::closesocket(s);
}

TEST(SocketConnect, FullBacklogEndsWithTimeOut) {
  // A listener that never accepts: once its queue is full, further
  // handshakes are not answered and connect must give up by itself.
  TListener listener(0);
  std::vector<SOCKET> clients;
  Integer lastError = 0;
  for (int i = 0; i < 16 && lastError == 0; ++i) {
    SOCKET s = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    clients.push_back(s);
    // Waits at most 200 ms per attempt. The error is read at once, before the closing calls below
    // can replace it.
    if (ConnectTo(s, listener.Port, 200) != 0) lastError = WSAGetLastError();
  }
  for (SOCKET s : clients) plat::closesocket(s);
  EXPECT_EQ(lastError, WSAETIMEDOUT);
}

TEST(SocketSend, SendsEverythingEvenWhenThePeerReadsSlowly) {
  TPair pair;
  const int size = 8 << 20;  // far beyond the socket buffers
  std::vector<char> data(size);
  // The factor 7 is odd, so the bytes run through all 256 values before the pattern repeats.
  for (int i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
  std::vector<char> received;
  // Reading needs its own thread: with nobody draining the server side, send would block once the
  // buffers are full.
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      int n = plat::recv(pair.Server, buf, sizeof buf);
      if (n <= 0) break;
      received.insert(received.end(), buf, buf + n);
    }
  });
  EXPECT_EQ(plat::send(pair.Client, data.data(), size), size);
  // Ends the stream so that the reader's recv returns 0. Without it the reader would wait forever
  // and join would hang.
  plat::shutdown(pair.Client, SHUT_WR);
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(SocketSend, ClosedPeerIsAnErrorNotASignal) {
  TPair pair;
  plat::closesocket(pair.Server);
  pair.Server = INVALID_SOCKET;
  char buf[1024] = {};
  int rc = 0;
  // The first sends may still be buffered; the reset arrives soon after.
  for (int i = 0; i < 1000 && rc != SOCKET_ERROR; ++i) rc = plat::send(pair.Client, buf, sizeof buf);
  ASSERT_EQ(rc, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST(SocketSelect, ReadinessAndAvailableBytes) {
  TPair pair;
  // Both start as true, so the false result below proves that the call writes its output.
  bool readable = true, inError = true;
  // A timeout of 0 just polls, and the result is the number of ready sockets.
  EXPECT_EQ(SelectRead(pair.Client, 0, readable, inError), 0);
  EXPECT_FALSE(readable);
  ASSERT_EQ(plat::send(pair.Server, "hello", 5), 5);
  ASSERT_EQ(SelectRead(pair.Client, 5000, readable, inError), 1);
  EXPECT_TRUE(readable);
  EXPECT_FALSE(inError);
  Cardinal count = 0;
  EXPECT_EQ(BytesAvailable(pair.Client, count), 0);
  EXPECT_EQ(count, 5u);
  char buf[8];
  EXPECT_EQ(plat::recv(pair.Client, buf, sizeof buf), 5);
  // A peer that closes makes the socket readable with nothing to read.
  plat::closesocket(pair.Server);
  pair.Server = INVALID_SOCKET;
  ASSERT_EQ(SelectRead(pair.Client, 5000, readable, inError), 1);
  EXPECT_TRUE(readable);
  EXPECT_EQ(BytesAvailable(pair.Client, count), 0);
  // Readable with zero bytes waiting is how a closed peer is told apart from arriving data.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(plat::recv(pair.Client, buf, sizeof buf), 0);
}

TEST(SocketCalls, InvalidSocketIsNotASocket) {
  char buf[4] = {};
  EXPECT_EQ(plat::send(INVALID_SOCKET, buf, 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(plat::recv(INVALID_SOCKET, buf, 4), SOCKET_ERROR);
  EXPECT_EQ(plat::closesocket(INVALID_SOCKET), SOCKET_ERROR);
}

TEST(SocketResolve, NamesAndDottedAddresses) {
  in_addr address{};
  ASSERT_TRUE(ResolveIPv4("127.0.0.1", address));
  EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
  ASSERT_TRUE(ResolveIPv4("localhost", address));
  EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_FALSE(ResolveIPv4("", address));
  // The invalid domain is reserved and does not resolve.
  EXPECT_FALSE(ResolveIPv4("no-such-host.invalid", address));
  EXPECT_EQ(plat::inet_addr("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(plat::inet_addr("not an address"), INADDR_NONE);
}

}  // namespace
