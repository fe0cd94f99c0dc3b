// A stand-in for the user's program editor on a free loopback port: it
// keeps connections alive and answers "Command?query" requests with the
// body set for the command (empty when none is set), except "wait" and the
// commands the test blocks, which wait until the test releases an answer
// (ReleaseWait). Every request is recorded with its body; Silent makes it
// read requests and answer none.
#pragma once
#include "LoopbackListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

class TStubEditor {
 public:
  struct TRequest {
    std::string Command;  // the path without "/" and query
    std::string Query;    // after "?"
    std::string Body;
  };

  TStubEditor() {
    FListener = OpenLoopbackListener(16, FPort);
    FThread = std::thread([this] { Accept(); });
  }
  ~TStubEditor() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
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
  std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }

  void Answer(const std::string& command, const std::string& body) {
    std::lock_guard<std::mutex> guard(FLock);
    FAnswers[command] = body;
  }
  // The next "wait" request (one waiting now or the next to come) answers
  // body.
  void ReleaseWait(const std::string& body) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FWaitAnswers.push_back(body);
    }
    FChanged.notify_all();
  }
  // Requests of command wait for ReleaseWait as "wait" does.
  void Block(const std::string& command) {
    std::lock_guard<std::mutex> guard(FLock);
    FBlocked.push_back(command);
  }
  // Requests are read and never answered.
  void SetSilent(bool value) { FSilent = value; }

  std::vector<TRequest> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }
  std::vector<TRequest> Of(const std::string& command) {
    std::vector<TRequest> found;
    for (const TRequest& request : Requests())
      if (request.Command == command) found.push_back(request);
    return found;
  }
  size_t Count(const std::string& command) { return Of(command).size(); }
  // Waits until count requests of command arrived (notifications come on
  // another thread); false after timeout.
  bool WaitFor(const std::string& command, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const TRequest& request : FRequests) seen += request.Command == command;
      return seen >= count;
    });
  }
  // Waits until a "wait" request is pending.
  bool WaitForWaiter(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, timeout, [&] { return FWaiting > 0; });
  }
  // The queries of command's requests so far.
  std::vector<std::string> Queries(const std::string& command) {
    std::vector<std::string> queries;
    for (const TRequest& request : Of(command)) queries.push_back(request.Query);
    return queries;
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
      const std::string line = head.substr(slash + 1, head.find(' ', slash) - slash - 1);
      const size_t mark = line.find('?');
      request.Command = line.substr(0, mark);
      if (mark != std::string::npos) request.Query = line.substr(mark + 1);
      request.Body = pending.substr(0, length);
      pending.erase(0, length);
      std::string body;
      {
        std::unique_lock<std::mutex> lock(FLock);
        FRequests.push_back(request);
        FChanged.notify_all();
        if (request.Command == "wait" ||
            std::find(FBlocked.begin(), FBlocked.end(), request.Command) != FBlocked.end()) {
          ++FWaiting;
          FChanged.notify_all();
          FChanged.wait(lock, [this] { return FStop || !FWaitAnswers.empty(); });
          --FWaiting;
          if (FStop) return Close(fd, lock);
          body = FWaitAnswers.front();
          FWaitAnswers.pop_front();
        } else if (const auto found = FAnswers.find(request.Command); found != FAnswers.end()) {
          body = found->second;
        }
      }
      if (FSilent) continue;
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
    std::unique_lock<std::mutex> lock(FLock);
    Close(fd, lock);
  }
  void Close(int fd, std::unique_lock<std::mutex>&) {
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
  std::atomic<bool> FSilent{false};
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::map<std::string, std::string> FAnswers;
  std::deque<std::string> FWaitAnswers;
  std::vector<std::string> FBlocked;
  int FWaiting = 0;
  std::vector<TRequest> FRequests;
  std::vector<int> FOpen;
  std::vector<std::thread> FWorkers;
};

}  // namespace testnet
