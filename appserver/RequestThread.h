// A request that runs apart from the caller's thread, so that it can stop
// in the middle and ask the client something: the module sends a request
// tree to the client (IClientSession::SendClientRequest), the thread is
// suspended, the caller's reply carries that tree to the client, and the
// client's answer (request "project~resume" with its RequestID) places the
// answer into the tree and lets the thread go on.
//
// States: rsRunning -> rsAsking (Ask, on the thread) -> rsRunning (Resume or
// Stop, from a caller) -> ... -> rsFinished (the thread's request ended).
// A caller waits (WaitTurn) while the state is rsRunning. After Stop every
// Ask answers false at once. Only FLock guards the state.
#pragma once
#include "ServerX.h"
#include "Threads.h"
#include "XMLRequest.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvsrv {

using plat::AnsiString;
using plat::Integer;

class TRequestThread {
 public:
  enum TState { rsRunning, rsAsking, rsFinished };

  // Takes request; run is what the thread does with it.
  TRequestThread(qrv::TXMLRequest* request, std::function<void(qrv::TXMLRequest*)> run);
  // Stops and joins the thread.
  ~TRequestThread();
  TRequestThread(const TRequestThread&) = delete;
  TRequestThread& operator=(const TRequestThread&) = delete;

  void Start();
  // Waits while the thread runs; the state it stopped in.
  TState WaitTurn();
  plat::DWORD ThreadID() const { return FThreadID.load(); }
  qrv::TXMLRequest* Request() const { return FRequest.get(); }
  // A copy (raw form) of the tree the suspended thread sends to the
  // client, into raw; false when it asks nothing. Copied under the lock:
  // the run may give up waiting and free its tree as soon as it is let go.
  bool CopyAsked(plat::TStringStream& raw);

  // On the thread: hands request to the client and waits for the answer;
  // false when the thread was stopped, when limit passed or once stopped
  // (asked every StopPollInterval while waiting, never under the lock)
  // answers true. A request given up is no longer asked: a late answer to
  // it is refused like one for a thread that asks nothing.
  bool Ask(qrv::IXMLRequest* request, std::chrono::milliseconds limit = std::chrono::milliseconds::max(),
           const std::function<bool()>& stopped = {});
  static constexpr std::chrono::milliseconds StopPollInterval{50};
  // From a caller: answer becomes the asked tree's "Result"; false when the
  // thread is not asking.
  bool Resume(qrv::TXMLNodes* answer);
  // Wakes a suspended Ask with false; later ones fail at once.
  void Stop();

  // The request thread running on the calling thread, or nil.
  static TRequestThread* Current();

 private:
  void Execute();

  struct TRequestFree {
    void operator()(qrv::TXMLRequest* request) const { plat::Free(request); }
  };
  std::unique_ptr<qrv::TXMLRequest, TRequestFree> FRequest;
  std::function<void(qrv::TXMLRequest*)> FRun;
  std::mutex FLock;
  std::condition_variable FChanged;
  TState FState = rsRunning;
  bool FStopped = false;
  qrv::IXMLRequest* FAsking = nullptr;
  bool FAnswered = false;
  std::atomic<plat::DWORD> FThreadID{0};
  std::thread FThread;
};

}  // namespace corvsrv
