// The connection side of the tests' fake HTTP peers: a listener on a free
// loopback port, a thread per connection that keeps it alive, reads each
// request's head and body and sends the body the peer's handler answers
// (none: the request stays unanswered and the next one is read).
#pragma once
#include "LoopbackListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

class TLoopbackHttpServer {
 public:
  struct TRawRequest {
    std::string Line;  // the path after "/", as sent
    std::string Body;
  };
  using THandler = std::function<std::optional<std::string>(const TRawRequest&)>;

  explicit TLoopbackHttpServer(THandler handler) : FHandler(std::move(handler)) {
    FListener = OpenLoopbackListener(16, FPort);
    FThread = std::thread([this] { Accept(); });
  }
  ~TLoopbackHttpServer() { Stop(); }
  int Port() const { return FPort; }
  bool Stopped() const { return FStop.load(); }

  // Ends every connection and joins its thread; a handler that blocks must
  // have been woken first.
  void Stop() {
    if (FStop.exchange(true)) return;
    ::shutdown(FListener, SHUT_RDWR);
    FThread.join();
    std::vector<int> open;
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> guard(FLock);
      open.swap(FOpen);
      workers.swap(FWorkers);
    }
    for (int fd : open) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& worker : workers) worker.join();
    for (int fd : open) ::close(fd);
    ::close(FListener);
  }

 private:
  void Accept() {
    while (!FStop) {
      const int fd = ::accept(FListener, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> guard(FLock);
      FOpen.push_back(fd);
      FWorkers.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string pending;
    while (!FStop) {
      size_t end = std::string::npos;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        if (!Receive(fd, pending)) return Close(fd);
      const std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      size_t length = 0;
      for (const char* name : {"Content-length: ", "Content-Length: "})
        if (const size_t at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + 16));
      while (pending.size() < length)
        if (!Receive(fd, pending)) return Close(fd);
      TRawRequest request;
      const size_t slash = head.find('/');
      request.Line = head.substr(slash + 1, head.find(' ', slash) - slash - 1);
      request.Body = pending.substr(0, length);
      pending.erase(0, length);
      const std::optional<std::string> body = FHandler(request);
      if (FStop) return Close(fd);
      if (!body) continue;
      const std::string reply = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: " +
                                std::to_string(body->size()) + "\r\n\r\n" + *body;
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return Close(fd);
    }
    Close(fd);
  }
  static bool Receive(int fd, std::string& pending) {
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<size_t>(got));
    return true;
  }
  void Close(int fd) {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FOpen.begin(); it != FOpen.end(); ++it)
      if (*it == fd) {
        FOpen.erase(it);
        ::close(fd);
        return;
      }
  }

  THandler FHandler;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::mutex FLock;
  std::vector<int> FOpen;
  std::vector<std::thread> FWorkers;
};

}  // namespace testnet
