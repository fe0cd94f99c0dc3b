// A small HTTP server on a loopback address for the tests and benchmarks of
// HTTP clients: it answers each path from a table (a body, a delay, HTTP/1.0
// with a close, a body without a length, a huge body, or no answer at all),
// or through a handler the test gives, and records what it was sent. One
// thread accepts, one serves each connection; all of them end with the
// server, which closes every socket.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

struct TStubReply {
  std::string Body = "ok";
  bool Echo = false;       // the body is the request's own body
  bool EchoPath = false;   // the body is the request's path
  bool Http10 = false;     // an HTTP/1.0 status line, and the connection closes after it
  bool NoLength = false;   // no "Content-Length": the body runs to the close
  bool Close = false;      // the connection closes after the reply
  bool Silent = false;     // never answers; the connection stays open
  int DelayMs = 0;         // before the reply
  size_t Filler = 0;       // a body of this many bytes in place of Body
  std::string Headers;     // extra header lines, each ending in CR LF
};

// Requests in progress over a group of servers: the most at one time.
struct TStubGauge {
  std::atomic<int> Now{0};
  std::atomic<int> Max{0};
  void Enter() {
    const int now = ++Now;
    int max = Max.load();
    while (now > max && !Max.compare_exchange_weak(max, now)) {
    }
  }
  void Leave() { --Now; }
};

struct TStubRequest {
  std::string Method, Path, Version, Body;
  std::string Head;  // the start line and the header lines as sent
  int Connection = 0;  // which connection of the server (from 1)
};

class StubHttpServer {
 public:
  // Answers a request in place of the table: a body sent with a length on a
  // kept connection, or nothing (the next request is read).
  using THandler = std::function<std::optional<std::string>(const TStubRequest&)>;

  // address: a loopback address ("127.0.0.x"); the system picks the port.
  explicit StubHttpServer(const char* address = "127.0.0.1") : StubHttpServer(address, nullptr) {}
  // Every request goes to the handler (set before the first connection can
  // be accepted).
  StubHttpServer(const char* address, THandler handler) : FAddress(address), FHandler(std::move(handler)) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &where.sin_addr);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&where), sizeof where);
    socklen_t len = sizeof where;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&where), &len);
    FPort = ntohs(where.sin_port);
    ::listen(FListener, 128);
    FAcceptor = std::thread([this] { Accept(); });
  }
  StubHttpServer(const StubHttpServer&) = delete;
  StubHttpServer& operator=(const StubHttpServer&) = delete;
  ~StubHttpServer() { Stop(); }

  int Port() const { return FPort; }
  std::string HostPort() const { return FAddress + ":" + std::to_string(FPort); }
  // The reply for a path (the part of the request line before any "?");
  // other paths get the default.
  void On(const std::string& path, const TStubReply& reply) {
    std::lock_guard<std::mutex> guard(FSync);
    FReplies[path] = reply;
  }
  void SetDefault(const TStubReply& reply) {
    std::lock_guard<std::mutex> guard(FSync);
    FDefault = reply;
  }
  void SetGauge(TStubGauge* gauge) { FGauge = gauge; }
  bool Stopped() const { return FStopped.load(); }

  std::vector<TStubRequest> Requests() const {
    std::lock_guard<std::mutex> guard(FSync);
    return FSeen;
  }
  int Connections() const { return FConnections.load(); }
  // Connections that are open now.
  int OpenConnections() const { return FOpen.load(); }

  void Stop() {
    if (FStopped.exchange(true)) return;
    if (FAcceptor.joinable()) FAcceptor.join();
    ::close(FListener);
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> guard(FSync);
      for (int fd : FSockets) ::shutdown(fd, SHUT_RDWR);
      workers.swap(FWorkers);
    }
    for (std::thread& worker : workers) worker.join();
    std::lock_guard<std::mutex> guard(FSync);
    for (int fd : FSockets) ::close(fd);
    FSockets.clear();
  }

 private:
  static constexpr int Slice = 20;  // ms between looks at the stop flag

  bool WaitReadable(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    while (!FStopped) {
      const int rc = ::poll(&pfd, 1, Slice);
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
    return false;
  }

  void Accept() {
    while (WaitReadable(FListener)) {
      const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      const int number = ++FConnections;
      std::lock_guard<std::mutex> guard(FSync);
      FSockets.push_back(fd);
      ++FOpen;
      FWorkers.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }

  // One request from the bytes received so far (more read as needed);
  // false when the peer closed or the server stops first.
  bool ReadRequest(int fd, std::string& pending, TStubRequest& request) {
    size_t end = 0;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
      if (!Receive(fd, pending)) return false;
    request.Head = pending.substr(0, end + 2);
    const size_t lineEnd = request.Head.find("\r\n");
    const std::string line = request.Head.substr(0, lineEnd);
    const size_t a = line.find(' '), b = line.find(' ', a + 1);
    request.Method = line.substr(0, a);
    request.Path = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    request.Version = b == std::string::npos ? std::string() : line.substr(b + 1);
    const size_t length = ContentLength(request.Head);
    while (pending.size() < end + 4 + length)
      if (!Receive(fd, pending)) return false;
    request.Body = pending.substr(end + 4, length);
    pending.erase(0, end + 4 + length);
    return true;
  }

  static size_t ContentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }

  bool Receive(int fd, std::string& pending) {
    if (!WaitReadable(fd)) return false;
    char block[16384];
    const ssize_t got = ::recv(fd, block, sizeof block, 0);
    if (got <= 0) return false;
    pending.append(block, static_cast<size_t>(got));
    return true;
  }

  TStubReply ReplyFor(const std::string& path) {
    std::lock_guard<std::mutex> guard(FSync);
    const auto it = FReplies.find(path.substr(0, path.find('?')));
    return it == FReplies.end() ? FDefault : it->second;
  }

  static bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Answers; false when the connection is to close. A request the gauge
  // counts leaves it before its reply is sent: once the client has read the
  // reply it may start its next request, which must not count as a third.
  bool Answer(int fd, const TStubRequest& request, const TStubReply& reply, TStubGauge* gauge = nullptr) {
    if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
    std::string body = reply.Echo ? request.Body : reply.EchoPath ? request.Path : reply.Body;
    if (reply.Filler > 0) body.assign(reply.Filler, 'x');
    std::string head = reply.Http10 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
    if (!reply.NoLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (reply.Close && !reply.Http10) head += "Connection: close\r\n";
    head += reply.Headers + "\r\n";
    if (gauge) gauge->Leave();
    // One send: a second small segment would wait for the peer's delayed
    // acknowledgement.
    const bool sent = SendAll(fd, head + body);
    return sent && !reply.Http10 && !reply.NoLength && !reply.Close;
  }

  void Serve(int fd, int number) {
    std::string pending;
    TStubRequest request;
    while (ReadRequest(fd, pending, request)) {
      request.Connection = number;
      {
        std::lock_guard<std::mutex> guard(FSync);
        FSeen.push_back(request);
      }
      if (FHandler) {
        const std::optional<std::string> body = FHandler(request);
        if (FStopped) break;
        if (!body) continue;
        TStubReply handled;
        handled.Body = *body;
        if (Answer(fd, request, handled)) continue;
        break;
      }
      const TStubReply reply = ReplyFor(request.Path);
      if (reply.Silent) {
        while (WaitReadable(fd) && Receive(fd, pending)) {
        }
        break;
      }
      if (FGauge) FGauge->Enter();
      if (!Answer(fd, request, reply, FGauge)) break;
    }
    ::shutdown(fd, SHUT_WR);
    --FOpen;
  }

  std::string FAddress;
  THandler FHandler;
  int FListener = -1;
  int FPort = 0;
  TStubGauge* FGauge = nullptr;
  mutable std::mutex FSync;
  std::map<std::string, TStubReply> FReplies;
  TStubReply FDefault;
  std::vector<TStubRequest> FSeen;
  std::vector<int> FSockets;
  std::vector<std::thread> FWorkers;
  std::atomic<int> FConnections{0};
  std::atomic<int> FOpen{0};
  std::atomic<bool> FStopped{false};
  std::thread FAcceptor;
};

}  // namespace testnet
