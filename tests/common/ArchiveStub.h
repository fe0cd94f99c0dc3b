// A stand-in for a version archive server on a free loopback port: it
// keeps connections alive, answers each "archives~Command?..." request with the
// body its table gives for the command (an empty body for any other) and
// records every request line and request body.
#pragma once
#include "LoopbackHttpServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testnet {

class TArchiveStub {
 public:
  using TRequest = TLoopbackHttpServer::TRawRequest;

  int Port() const { return FServer.Port(); }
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
  std::optional<std::string> Handle(const TRequest& request) {
    std::lock_guard<std::mutex> guard(FLock);
    FRequests.push_back(request);
    const auto found = FAnswers.find(CommandOf(request.Line));
    return found != FAnswers.end() ? found->second : std::string();
  }

  std::mutex FLock;
  std::map<std::string, std::string> FAnswers;
  std::vector<TRequest> FRequests;
  // Last, so that it stops before the tables go.
  TLoopbackHttpServer FServer{[this](const TRequest& request) { return Handle(request); }};
};

}  // namespace testnet
