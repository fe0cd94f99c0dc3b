// A stand-in for the user's program editor on a free loopback port: it
// keeps connections alive and answers "Command?query" requests with the
// body set for the command (empty when none is set), except "wait" and the
// commands the test blocks, which wait until the test releases an answer
// (ReleaseWait). Every request is recorded with its body; Silent makes it
// read requests and answer none.
#pragma once
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testnet {

class TStubEditor {
 public:
  struct TRequest {
    std::string Command;  // the path without "/" and query
    std::string Query;    // after "?"
    std::string Body;
  };

  ~TStubEditor() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FServer.Stop();
  }
  int Port() const { return FServer.Port(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }

  void Answer(const std::string& command, const std::string& body) {
    std::lock_guard<std::mutex> guard(FLock);
    FAnswers[command] = body;
  }
  // The next "wait" or blocked request (one waiting now or the next to
  // come) answers body.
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
  // Waits until a "wait" or blocked request is pending.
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
  std::optional<std::string> Handle(const TLoopbackHttpServer::TRawRequest& raw) {
    TRequest request;
    const size_t mark = raw.Line.find('?');
    request.Command = raw.Line.substr(0, mark);
    if (mark != std::string::npos) request.Query = raw.Line.substr(mark + 1);
    request.Body = raw.Body;
    std::unique_lock<std::mutex> lock(FLock);
    FRequests.push_back(request);
    FChanged.notify_all();
    std::string body;
    if (request.Command == "wait" || std::find(FBlocked.begin(), FBlocked.end(), request.Command) != FBlocked.end()) {
      ++FWaiting;
      FChanged.notify_all();
      FChanged.wait(lock, [this] { return FStop || !FWaitAnswers.empty(); });
      --FWaiting;
      if (FStop) return std::nullopt;
      body = FWaitAnswers.front();
      FWaitAnswers.pop_front();
    } else if (const auto found = FAnswers.find(request.Command); found != FAnswers.end()) {
      body = found->second;
    }
    if (FSilent) return std::nullopt;
    return body;
  }

  bool FStop = false;
  std::atomic<bool> FSilent{false};
  std::mutex FLock;
  std::condition_variable FChanged;
  std::map<std::string, std::string> FAnswers;
  std::deque<std::string> FWaitAnswers;
  std::vector<std::string> FBlocked;
  int FWaiting = 0;
  std::vector<TRequest> FRequests;
  // Last, so that it stops before the tables go.
  TLoopbackHttpServer FServer{[this](const TLoopbackHttpServer::TRawRequest& raw) { return Handle(raw); }};
};

}  // namespace testnet
