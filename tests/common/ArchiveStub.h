// A stand-in for a version archive server on a free loopback port: it keeps
// connections alive, answers each "archives~Command?..." request with the
// body its table gives for the command (an empty body for any other) and
// records every request line and request body.
#pragma once
#include "LoopbackListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

class TArchiveStub {
 public:
  struct TRequest {
    std::string Line;  // the path after "/", as sent
    std::string Body;
  };

  TArchiveStub() {
    FListener = OpenLoopbackListener(16, FPort);
    FThread = std::thread([this] { Accept(); });
  }
  ~TArchiveStub() {
    FStop = true;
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
  int Port() const { return FPort; }
  void Answer(const std::string& command, const std::string& body) {
    std::lock_guard<std::mutex> guard(FLock);
    FAnswers[command] = body;
  }
  std::vector<TRequest> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }
  // The request lines of one command.
  std::vector<std::string> Lines(const std::string& command) {
    std::vector<std::string> lines;
    for (const TRequest& request : Requests())
      if (CommandOf(request.Line) == command) lines.push_back(request.Line);
    return lines;
  }
  static std::string CommandOf(const std::string& line) {
    const size_t tilde = line.find('~');
    const size_t mark = line.find('?');
    if (tilde == std::string::npos) return std::string();
    return line.substr(tilde + 1, mark == std::string::npos ? std::string::npos : mark - tilde - 1);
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
      TRequest request;
      const size_t slash = head.find('/');
      const size_t space = head.find(' ', slash);
      request.Line = head.substr(slash + 1, space - slash - 1);
      request.Body = pending.substr(0, length);
      pending.erase(0, length);
      std::string body;
      {
        std::lock_guard<std::mutex> guard(FLock);
        FRequests.push_back(request);
        if (const auto found = FAnswers.find(CommandOf(request.Line)); found != FAnswers.end()) body = found->second;
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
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

  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::mutex FLock;
  std::map<std::string, std::string> FAnswers;
  std::vector<TRequest> FRequests;
  std::vector<int> FOpen;
  std::vector<std::thread> FWorkers;
};

}  // namespace testnet
