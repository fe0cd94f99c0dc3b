// Notices of changed reference books for the other servers that serve the
// same configuration, so that they drop their cached copies. Notices are
// queued by the request threads that changed a book and sent by one sender
// thread in batches: whatever collected while a batch went out is the next
// batch, in the order queued. Each notice is one GET request on a fresh
// connection to every server; the reply is read and not looked at, and a
// server that cannot be reached is skipped.
//
// The sender thread starts with the first notice and is stopped and joined
// when the queue is freed; notices not yet sent then are dropped.
#pragma once
#include "TCPTools.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dbgate {

using plat::AnsiString;
using plat::Integer;
using plat::Word;

// Width of the module and book columns of a queued notice.
constexpr size_t NoticeTextWidth = 32;

struct TBookNotice {
  AnsiString Module;
  AnsiString Book;
  Integer Key = 0;
  Integer Status = 0;
  bool Order = false;
  Integer ConnNo = 0;
};

struct TNoticeServer {
  AnsiString Host;
  Word Port = 80;
};

class TBookNotices {
 public:
  TBookNotices() = default;
  ~TBookNotices();
  TBookNotices(const TBookNotices&) = delete;
  TBookNotices& operator=(const TBookNotices&) = delete;

  // The servers and the request prefix (path and the configuration's
  // parameters); set while the configuration opens, before any notice.
  void Setup(std::vector<TNoticeServer> servers, const AnsiString& prefix);
  const std::vector<TNoticeServer>& Servers() const { return FServers; }
  bool HasServers() const { return !FServers.empty(); }

  // Queues a notice (texts cut to their columns) and wakes the sender;
  // never waits for the sending.
  void Queue(TBookNotice notice);
  // Notices queued and not yet taken by the sender.
  Integer Waiting();
  // The request of one notice to one server.
  AnsiString RequestOf(const TBookNotice& notice, const TNoticeServer& server) const;

 private:
  void Run();
  void SendBatch(const std::vector<TBookNotice>& batch);
  void SendOne(const AnsiString& request, const TNoticeServer& server);
  bool Stopping();

  std::vector<TNoticeServer> FServers;
  AnsiString FPrefix;
  std::mutex FLock;  // guards everything below
  std::condition_variable FWake;
  std::vector<TBookNotice> FQueue;
  std::thread FThread;
  bool FStop = false;
  qrv::TTCPResult* FCurrent = nullptr;  // the exchange running now, stopped with the queue
};

}  // namespace dbgate
