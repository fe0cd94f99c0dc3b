// The tests' fake HTTP peers that answer each request from code: the stub
// server's connection handling, with the request's path (after "/") and body
// handed to the peer's handler.
#pragma once
#include "StubHttpServer.h"

namespace testnet {

class TLoopbackHttpServer {
 public:
  struct TRawRequest {
    std::string Line;  // the path after "/", as sent
    std::string Body;
  };
  using THandler = std::function<std::optional<std::string>(const TRawRequest&)>;

  explicit TLoopbackHttpServer(THandler handler)
      : FServer("127.0.0.1", [handler = std::move(handler)](const TStubRequest& request) {
          return handler(TRawRequest{request.Path.substr(request.Path.empty() ? 0 : 1), request.Body});
        }) {}
  int Port() const { return FServer.Port(); }
  bool Stopped() const { return FServer.Stopped(); }
  // Ends every connection and joins its thread; a handler that blocks must
  // have been woken first.
  void Stop() { FServer.Stop(); }

 private:
  StubHttpServer FServer;
};

}  // namespace testnet
