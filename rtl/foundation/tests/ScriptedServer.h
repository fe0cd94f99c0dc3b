// A loopback HTTP server for client tests: it listens on 127.0.0.1 with a
// port the system picks, reads each request (head and Content-Length body),
// records it with its connection number and answers with the bytes a
// handler scripts, piece by piece with a short pause between pieces so
// that the client sees them in separate reads. Every wait is bounded.
#pragma once
#include "LoopbackListener.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrvtest {

struct TScriptedReply {
  std::vector<std::string> Pieces;  // sent one by one
  bool Close = false;               // close the connection after the reply
  bool Reset = false;               // end it with a reset (RST) instead
  bool Silent = false;              // then neither read nor close: the client must time out
};

struct TRecordedRequest {
  int Connection = 0;  // 0-based number of the accepted connection
  std::string Text;    // head and body as received
};

class TScriptedServer {
 public:
  using THandler = std::function<TScriptedReply(const TRecordedRequest&, int indexOnConnection)>;

  explicit TScriptedServer(THandler handler) : FHandler(std::move(handler)) {
    int port = 0;
    FListen = testnet::OpenLoopbackListener(16, port);
    Port = static_cast<unsigned short>(port);
    FAcceptor = std::thread([this] { AcceptLoop(); });
  }
  ~TScriptedServer() {
    FStop = true;
    FAcceptor.join();
    for (auto& t : FWorkers) t.join();
    ::close(FListen);
  }
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  std::vector<TRecordedRequest> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }
  int Connections() const { return FConnections.load(); }
  // Connections whose client closed them.
  int ClosedByClient() const { return FClosedByClient.load(); }

  unsigned short Port = 0;

  // A 200 reply with a Content-Length body.
  static TScriptedReply Ok(const std::string& body, bool close = false) {
    return {{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}, close};
  }

 private:
  static constexpr auto Limit = std::chrono::seconds(20);

  // Waits for the descriptor to become readable in short slices, so that
  // the end of the test stops the wait. False on stop or after the limit.
  bool WaitReadable(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!FStop && std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 20) > 0) return true;
    }
    return false;
  }

  void AcceptLoop() {
    while (WaitReadable(FListen)) {
      int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      const int number = FConnections++;
      std::lock_guard<std::mutex> guard(FLock);
      FWorkers.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }

  // Reads one request: the head up to the empty line, then the body its
  // Content-Length names. False when the client closed first.
  bool ReadRequest(int fd, std::string& pending, std::string& request) {
    for (;;) {
      size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        size_t at = pending.find("Content-length: ");
        if (at == std::string::npos) at = pending.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(pending.substr(at + 16));
        if (pending.size() >= end + 4 + length) {
          request = pending.substr(0, end + 4 + length);
          pending.erase(0, request.size());
          return true;
        }
      }
      if (!WaitReadable(fd)) return false;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }

  void Serve(int fd, int number) {
    std::string pending, request;
    for (int index = 0; ReadRequest(fd, pending, request); ++index) {
      TRecordedRequest recorded{number, request};
      {
        std::lock_guard<std::mutex> guard(FLock);
        FRequests.push_back(recorded);
      }
      const TScriptedReply reply = FHandler(recorded, index);
      for (size_t i = 0; i < reply.Pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ::send(fd, reply.Pieces[i].data(), reply.Pieces[i].size(), MSG_NOSIGNAL);
      }
      if (reply.Silent) {
        while (!FStop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      if (reply.Reset) {
        const linger abort{1, 0};  // a zero linger makes close send RST
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      if (reply.Close || reply.Reset) {
        ::close(fd);
        return;
      }
    }
    if (!FStop) ++FClosedByClient;
    ::close(fd);
  }

  THandler FHandler;
  int FListen = -1;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::atomic<int> FClosedByClient{0};
  std::thread FAcceptor;
  std::mutex FLock;
  std::vector<std::thread> FWorkers;
  std::vector<TRecordedRequest> FRequests;
};

}  // namespace qrvtest
