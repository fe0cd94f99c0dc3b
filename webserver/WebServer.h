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
//    runs or waits, or while a reply is still being sent, nothing more is
//    read from it, so pipelined requests wait in its buffer in order.
// 3. Only logged-in sessions are kept. A request of a key the server does
//    not know runs on a session object of its own that goes with the
//    request, unless the request logged in: then the session is kept under
//    a key the server chose (a desktop client's LicGUID stays its key).
//    A successful "enter" of a kept browser session moves it to a fresh
//    key too, and a session that left is dropped.
// 4. A kept session holds at most one worker (the loop thread counts its
//    running requests): a second request is answered busy at once, a smart
//    client's ("smart=1") waits parked with its connection until the
//    session is free, and a request that must reach a running one (see
//    RunsBesideSession) may take one more worker beside it.
// 5. Strangers are bounded: connections per peer, requests of unknown keys
//    in flight per peer and in total, the body size before login, and the
//    bytes of bodies buffered at once.
// 6. Every reply carries Content-Length; a refused head is answered with its
//    status and the connection closed.
#pragma once
#include "HttpParser.h"
#include "ParkedRequests.h"
#include "RequestLimits.h"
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

// Limits of what clients may make the server hold (each a [Server] key of
// CorvWeb.ini, see the service module).
// A login is a few hundred bytes; before it nobody needs to send more.
inline constexpr Int64 DefaultMaxLoginBody = 64 * 1024;
// Bodies of every connection together; past it a request is answered 503.
inline constexpr Int64 DefaultMaxBuffered = Int64(256) * 1024 * 1024;
// Connections of one address: a browser opens a handful, a proxy or NAT of
// an office more; past it a new connection is closed at once.
inline constexpr Integer DefaultMaxConnPerPeer = 256;
// Requests of keys the server does not keep, running at once, in total and
// per address; past them a request is answered 503. They are short (ping,
// enter), so these bound only floods.
inline constexpr Integer DefaultMaxStrangers = 64;
inline constexpr Integer DefaultMaxStrangersPerPeer = 8;
// Requests of one session waiting for it; past it a request is answered busy.
inline constexpr Integer DefaultMaxParked = 16;

// The settings the server runs with (read from CorvWeb.ini by the service
// module; tests fill them directly).
struct TWebSettings {
  AnsiString IP;                 // empty: every address
  Word Port = 0;                 // 0: the system picks one
  AnsiString Root;               // static files; empty: none are served
  AnsiString LibraryFile;        // CorvSrv.so
  Int64 MaxBody = DefaultMaxBodySize;
  Int64 MaxLoginBody = DefaultMaxLoginBody;    // the body limit before login
  Int64 MaxBuffered = DefaultMaxBuffered;      // bodies buffered at once
  Integer MaxConnPerPeer = DefaultMaxConnPerPeer;
  Integer MaxStrangers = DefaultMaxStrangers;  // requests of unknown keys in flight
  Integer MaxStrangersPerPeer = DefaultMaxStrangersPerPeer;
  Integer MaxParked = DefaultMaxParked;        // waiting requests per session
  Integer PingMinutes = 30;      // idle clients are dropped after this
  Integer Workers = 16;          // threads running module requests
  Integer ReadTimeoutMs = 30000; // a started request must arrive within this
  Integer IdleTimeoutMs = 120000;// a keep-alive connection may idle this long
  Integer WriteTimeoutMs = 60000;// a reply must make progress within this
};

// One session key's client: its session object and its running requests.
class TWebClient {
 public:
  // The key moves once the session logs in again, while other threads log
  // it: it is read and written under its own lock.
  AnsiString Key() const;
  void SetKey(const AnsiString& key);
  // What the server log shows of the key.
  AnsiString LogTag() const;

  AnsiString Peer;
  bool Smart = false;
  std::mutex SessionLock;  // guards Session
  TComPtr<qrv::ICorvaneSession> Session;
  // Requests holding a worker: counted by the loop thread, read anywhere.
  std::atomic<Integer> Running{0};
  std::atomic<Integer> Beside{0};  // of them, those let in beside a running one
  std::atomic<plat::Int64> LastUseMs{0};

 private:
  mutable std::mutex FKeyLock;
  AnsiString FKey;
};

// Whether a request must reach its session while another of its requests
// runs (it stops or watches that one), so it is let in beside it instead of
// waiting. The hook for such commands; today the program stop.
bool RunsBesideSession(const AnsiString& module, const AnsiString& token);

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
  // Module requests holding a worker now, and those parked for their session.
  Integer RunningRequests();
  Integer ParkedRequests() const { return FParkedCount.load(); }
  // Bytes of request bodies the server holds now.
  Int64 BufferedBytes() const { return FBodyBudget.Used(); }
  TCorvaneBridge& Bridge() { return FBridge; }

  static plat::Int64 NowMs();

 private:
  struct TConn;
  struct TJob;
  struct TDone {
    plat::UInt64 ConnID = 0;
    AnsiString Bytes;
    bool Close = false;
    std::shared_ptr<TWebClient> Client;
    bool Beside = false;
    std::string StrangerPeer;  // the peer counted while a stranger's request ran
  };

  void LoopMain();
  void WorkerMain();
  void AcceptAll();
  bool AcceptOne();
  bool OnDescriptorsExhausted();
  bool CloseOldestIdle();
  void PauseListening(plat::Int64 now);
  void ResumeListening();
  void ReadConn(TConn& conn);
  void WriteConn(TConn& conn);
  void ProcessInput(TConn& conn);
  bool AdmitBody(TConn& conn, const THttpHead& head);
  void Dispatch(TConn& conn, const THttpHead& head, AnsiString body, TByteBudget::TTicket ticket);
  void ServeStatic(TConn& conn, const THttpHead& head, const THttpTarget& target, bool keepAlive);
  void ServeEnterExit(TConn& conn, const AnsiString& command, bool keepAlive, bool http10);
  void ServeModule(TConn& conn, const THttpHead& head, const THttpTarget& target, AnsiString body,
                   TByteBudget::TTicket ticket, bool keepAlive);
  std::unique_ptr<TJob> NewJob(TConn& conn, const THttpHead& head, const THttpTarget& target, AnsiString body,
                               bool keepAlive);
  void ServeKeptClient(TConn& conn, std::unique_ptr<TJob> job, bool mayWait);
  void AnswerBusy(TConn& conn, const TJob& job);
  void StartJob(TConn& conn, std::unique_ptr<TJob> job);
  void ResumeParked(const std::shared_ptr<TWebClient>& client);
  // The kept client of a request's key; null for a key the server does
  // not keep.
  std::shared_ptr<TWebClient> FindClient(const AnsiString& key);
  static AnsiString RequestKey(const THttpHead& head, const THttpTarget& target, bool& smart);
  TModuleReply RunJob(TJob& job, AnsiString& newKey);
  AnsiString SettleClient(TJob& job, qrv::ICorvaneSession* session);
  bool IsKept(const TWebClient& client);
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
  int FSpare = -1;                   // given up to accept and close a client when no descriptor is left
  plat::Int64 FListenPausedUntil = 0;  // loop thread only; 0: listening
  std::thread FLoop;
  std::vector<std::thread> FWorkers;
  std::map<plat::UInt64, std::unique_ptr<TConn>> FConns;  // loop thread only
  std::map<int, plat::UInt64> FConnByFd;                  // loop thread only
  plat::UInt64 FNextConnID = 1;
  std::atomic<Integer> FConnectionCount{0};
  plat::Int64 FLastSweep = 0;
  TPeerCounts FPeerConns;   // loop thread only
  TPeerCounts FStrangers;   // loop thread only: requests of unknown keys in flight
  TParkedRequests<TWebClient, TJob> FParked;  // loop thread only
  std::atomic<Integer> FParkedCount{0};
  TByteBudget FBodyBudget;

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
