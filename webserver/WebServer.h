// The HTTP server: one event-loop thread over epoll owns every connection
// and answers static files and the server's own commands itself; module
// requests go to a bounded pool of worker threads that call the bridge and
// hand the reply back to the loop. Idle keep-alive connections therefore
// cost no thread, and a slow or stalled client never holds up another.
//
// What stays true:
// 1. Only the loop thread touches a connection. Workers see a copy of the
//    request and give back bytes; a connection that closed meanwhile just
//    drops them (connections are found by a serial number, never by fd).
// 2. A connection handles one request at a time: while its module request
//    runs, or while a reply is still being sent, nothing more is read from
//    it, so pipelined requests wait in its buffer in order.
// 3. A web client (one per session key) counts its running requests; a
//    request that finds one running is answered busy at once, unless it is
//    a smart client's ("smart=1") or "programs~StopProcess".
// 4. Every reply carries Content-Length; a refused head is answered with its
//    status and the connection closed.
#pragma once
#include "HttpParser.h"
#include "WebBridge.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace corvweb {

using plat::Word;

// The settings the server runs with (read from CorvWeb.ini by the service
// module; tests fill them directly).
struct TWebSettings {
  AnsiString IP;                 // empty: every address
  Word Port = 0;                 // 0: the system picks one
  AnsiString Root;               // static files; empty: none are served
  AnsiString LibraryFile;        // CorvSrv.so
  Int64 MaxBody = DefaultMaxBodySize;
  Integer PingMinutes = 30;      // idle clients are dropped after this
  Integer Workers = 16;          // threads running module requests
  Integer ReadTimeoutMs = 30000; // a started request must arrive within this
  Integer IdleTimeoutMs = 120000;// a keep-alive connection may idle this long
  Integer WriteTimeoutMs = 60000;// a reply must make progress within this
};

// One session key's client: its session object and its running requests.
class TWebClient {
 public:
  AnsiString Key;
  AnsiString Peer;
  bool Smart = false;
  std::mutex SessionLock;  // guards Session's creation
  TComPtr<qrv::ICorvaneSession> Session;
  std::atomic<Integer> Running{0};
  std::atomic<plat::Int64> LastUseMs{0};
};

// The line handed to the server log: kind 0 server messages, 10 requests,
// 20 replies, 21 busy refusals, 30 a client that could not be freed.
using TWebLogProc = std::function<void(plat::Int64 socket, Integer kind, const TWebClient* client,
                                       const AnsiString& text)>;

class TWebServer {
 public:
  explicit TWebServer(TWebSettings settings);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Binds and starts the loop and the workers; raises with the reason when
  // the address cannot be bound.
  void Activate();
  // Stops accepting, lets running module requests end (at most waitMs),
  // closes every connection and frees the clients.
  void Deactivate(Integer waitMs = 10000);
  bool Active() const { return FActive.load(); }
  Word Port() const { return FPort; }

  // Called when "exit" brings the enter/exit count from 1 to 0 (on the loop
  // thread); the program then stops the server.
  std::function<void()> OnTerminate;
  TWebLogProc OnLog;

  // The enter/exit count (-1: off). A program started by another one arms
  // it (to 0) for its starter; only then, and only from a loopback peer, do
  // "server~enter" and "exit" count, and the exit that brings it from 1 to
  // 0 ends the program through OnTerminate.
  Integer EnterCount() const { return FEnterCount.load(); }
  void ArmEnterCount();
  // Drops clients idle longer than the ping limit at nowMs (a steady-clock
  // millisecond count) whose requests have all ended; answers how many. The
  // service calls it from its minute timer.
  Integer DropIdleClients(plat::Int64 nowMs);
  Integer ClientCount();
  Integer ConnectionCount() const { return FConnectionCount.load(); }
  TCorvaneBridge& Bridge() { return FBridge; }

  static plat::Int64 NowMs();

 private:
  struct TConn;
  struct TJob;
  struct TDone {
    plat::UInt64 ConnID = 0;
    AnsiString Bytes;
    bool Close = false;
  };

  void LoopMain();
  void WorkerMain();
  void AcceptAll();
  void ReadConn(TConn& conn);
  void WriteConn(TConn& conn);
  void ProcessInput(TConn& conn);
  void Dispatch(TConn& conn, const THttpHead& head, AnsiString body);
  void ServeStatic(TConn& conn, const THttpHead& head, const THttpTarget& target, bool keepAlive);
  void ServeEnterExit(TConn& conn, const AnsiString& command, bool keepAlive, bool http10);
  void ServeModule(TConn& conn, const THttpHead& head, const THttpTarget& target, AnsiString body, bool keepAlive);
  std::shared_ptr<TWebClient> ClientFor(const THttpHead& head, const THttpTarget& target, const AnsiString& peer,
                                        bool& isNew);
  void QueueReply(TConn& conn, AnsiString bytes, bool close);
  void TakeDone();
  void SweepConnections(plat::Int64 now);
  void CloseConn(plat::UInt64 id);
  void UpdateInterest(TConn& conn);
  void Log(plat::Int64 socket, Integer kind, const TWebClient* client, const AnsiString& text);

  TWebSettings FSettings;
  TCorvaneBridge FBridge;
  AnsiString FRootReal;  // the root as a real path, found at activation
  std::atomic<bool> FActive{false};
  std::atomic<bool> FStopping{false};
  Word FPort = 0;
  int FListen = -1;
  int FEpoll = -1;
  int FWake = -1;
  std::thread FLoop;
  std::vector<std::thread> FWorkers;
  std::map<plat::UInt64, std::unique_ptr<TConn>> FConns;  // loop thread only
  std::map<int, plat::UInt64> FConnByFd;                  // loop thread only
  plat::UInt64 FNextConnID = 1;
  std::atomic<Integer> FConnectionCount{0};
  plat::Int64 FLastSweep = 0;

  std::mutex FJobLock;
  std::condition_variable FJobReady;
  std::condition_variable FJobsIdle;
  std::deque<std::unique_ptr<TJob>> FJobs;
  Integer FJobsRunning = 0;
  std::mutex FDoneLock;
  std::vector<TDone> FDone;

  std::mutex FClientLock;
  std::map<AnsiString, std::shared_ptr<TWebClient>> FClients;
  std::atomic<Integer> FEnterCount{-1};
};

// A new session key: 128 random bits as 32 hexadecimal digits.
AnsiString NewSessionKey();
// The content type of a static file by its extension.
const char* StaticContentType(const AnsiString& fileName);
// The file under root that path names, or empty when it does not exist, is
// not a regular file or lies outside root (by ".." or by a link).
AnsiString ResolveStaticFile(const AnsiString& root, const AnsiString& path);
// The same under a root that is already a real path (no links in it), and
// without the regular-file check: the server checks that on the open file.
AnsiString ResolveStaticFileUnder(const AnsiString& realRoot, const AnsiString& path);

}  // namespace corvweb
