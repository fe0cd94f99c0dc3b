#include "WebServer.h"

#include "Files.h"
#include "SysUtils.h"
#include "WebLogText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace corvweb {

namespace {

// Said to a second request of a session while its first one runs.
const char* const SWebSessionBusy = "Сервер выполняет предыдущий запрос сеанса, повторите позже";
const char* const SWebCookieName = "QrvSessID";

// How much of a request (head and body) a connection reads in one turn;
// a bigger socket buffer is read over several turns.
constexpr size_t WebReadChunk = 65536;
// Connections taken in one turn of the loop: a flood of new ones must not
// keep the loop from the open ones.
constexpr int WebAcceptsPerTurn = 64;
// Idle connections closed when no descriptor is left: one for the new
// client and one for the file its request may open.
constexpr size_t WebIdleClosedPerShortage = 2;
// How long the listening socket is left alone when not even the spare
// descriptor helped (it stays ready, and watching it would spin the loop).
constexpr plat::Int64 WebListenPauseMs = 100;

const char* WebStatusText(Integer status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

AnsiString WebReplyHead(Integer status, const AnsiString& contentType, size_t length, bool keepAlive, bool http10,
                        const AnsiString& extra = AnsiString()) {
  AnsiString head = (http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " + WebStatusText(status) +
                    "\r\nServer: CorvWebSrv\r\nContent-Type: " + contentType +
                    "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (keepAlive && http10) head += "Connection: keep-alive\r\n";
  if (!keepAlive && !http10) head += "Connection: close\r\n";
  return head + extra + "\r\n";
}

AnsiString WebStatusReply(Integer status) {
  const AnsiString body = std::to_string(status) + " " + WebStatusText(status) + "\n";
  return WebReplyHead(status, "text/plain", body.size(), false, false) + body;
}


AnsiString WebPeerText(const sockaddr_in& addr) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return AnsiString(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

// The whole file in one read of its known size (a file that changes
// meanwhile is read as far as it goes).
bool ReadStaticFile(const AnsiString& file, AnsiString& content) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info{};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    content.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < content.size()) {
      const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    content.resize(got);
  }
  ::close(fd);
  return ok;
}

bool WebIsEnterExit(const AnsiString& path, AnsiString& command) {
  if (HttpSameText(path, "exit") || HttpSameText(path, "server~exit")) {
    command = "exit";
    return true;
  }
  if (HttpSameText(path, "server~enter")) {
    command = "enter";
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------

struct TWebServer::TConn {
  plat::UInt64 ID = 0;
  int Fd = -1;
  AnsiString Peer;
  bool Loopback = false;    // the peer is this machine (127.0.0.0/8)
  std::string PeerIP;
  TByteBudget::TTicket Body;  // the budget the pending request's body holds
  bool BodyAdmitted = false;  // the pending request's head passed the limits
  bool Answered = false;      // a reply went out: idle now, it is a kept-alive one
  AnsiString In;
  AnsiString Out;
  size_t OutPos = 0;
  bool Busy = false;        // a module request of it runs
  bool CloseAfter = false;  // close once Out is sent
  bool ReadClosed = false;  // the client will send nothing more
  bool ContinueSent = false; // "100 Continue" went out for the pending request
  plat::Int64 LastActivity = 0;
  plat::Int64 RequestStart = 0;  // when the first byte of a pending request came
  plat::Int64 WriteProgress = 0;
  uint32_t Events = 0;
};

struct TWebServer::TJob {
  plat::UInt64 ConnID = 0;
  plat::Int64 Socket = -1;
  std::shared_ptr<TWebClient> Client;
  TModuleCall Call;
  TByteBudget::TTicket Body;
  bool KeepAlive = true;
  bool Http10 = false;
  bool Beside = false;       // let in beside a running request of its session
  std::string StrangerPeer;  // set when the key is not kept: counted against the peer
};

AnsiString TWebClient::Key() const {
  std::lock_guard<std::mutex> guard(FKeyLock);
  return FKey;
}

void TWebClient::SetKey(const AnsiString& key) {
  std::lock_guard<std::mutex> guard(FKeyLock);
  FKey = key;
}

AnsiString TWebClient::LogTag() const { return LogKeyTag(Key()); }

bool RunsBesideSession(const AnsiString& module, const AnsiString& token) {
  return HttpSameText(module, "programs") && HttpSameText(token, "StopProcess");
}

plat::Int64 TWebServer::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TWebServer::TWebServer(TWebSettings settings)
    : FSettings(std::move(settings)), FBridge(FSettings.LibraryFile), FBodyBudget(FSettings.MaxBuffered) {}

TWebServer::~TWebServer() { Deactivate(0); }

void TWebServer::Log(plat::Int64 socket, Integer kind, const TWebClient* client, const AnsiString& text) {
  if (OnLog) OnLog(socket, kind, client, text);
}

void TWebServer::Activate() {
  if (FActive) return;
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FListen < 0) throw plat::Exception("socket: " + plat::SysErrorMessage(errno));
  const int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(FSettings.Port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!FSettings.IP.empty() && ::inet_pton(AF_INET, FSettings.IP.c_str(), &addr.sin_addr) != 1) {
    ::close(FListen);
    FListen = -1;
    throw plat::Exception("Неверный адрес сервера: " + FSettings.IP);
  }
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(FListen, 512) != 0) {
    const int err = errno;
    ::close(FListen);
    FListen = -1;
    throw plat::Exception("Порт " + std::to_string(FSettings.Port) + " недоступен: " + plat::SysErrorMessage(err));
  }
  socklen_t len = sizeof addr;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort = ntohs(addr.sin_port);
  // The root is looked up once; a root that is gone serves nothing.
  char rootReal[PATH_MAX];
  FRootReal = !FSettings.Root.empty() && ::realpath(FSettings.Root.c_str(), rootReal) ? AnsiString(rootReal) : AnsiString();
  FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
  FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  FListenPausedUntil = 0;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // the listening socket
  ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FListen, &ev);
  ev.data.u64 = 1;  // the wake-up of finished jobs
  ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &ev);
  FStopping = false;
  FActive = true;
  for (Integer i = 0; i < std::max(1, FSettings.Workers); ++i) FWorkers.emplace_back([this] { WorkerMain(); });
  FLoop = std::thread([this] { LoopMain(); });
  Log(-1, 0, nullptr, "Server started on port " + std::to_string(FPort));
}

void TWebServer::Deactivate(Integer waitMs) {
  if (!FActive.exchange(false)) return;
  // No new connections from here on; module requests that still arrive on
  // open ones are answered 503 (see ServeModule).
  ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, FListen, nullptr);
  {
    // Running module requests may end within the wait; queued ones are
    // dropped, their connections closed below.
    std::unique_lock<std::mutex> guard(FJobLock);
    FJobs.clear();
    FJobsIdle.wait_for(guard, std::chrono::milliseconds(std::max(0, waitMs)), [this] { return FJobsRunning == 0; });
    FStopping = true;
  }
  FJobReady.notify_all();
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(FWake, &one, sizeof one);
  if (FLoop.joinable()) FLoop.join();
  for (std::thread& worker : FWorkers)
    if (worker.joinable()) worker.join();
  FWorkers.clear();
  FJobs.clear();
  for (auto& [id, conn] : FConns) ::close(conn->Fd);
  FConns.clear();
  FConnByFd.clear();
  FConnectionCount = 0;
  FPeerConns.Clear();
  FStrangers.Clear();
  FParked.Clear();
  FParkedCount = 0;
  ::close(FListen);
  ::close(FEpoll);
  ::close(FWake);
  if (FSpare >= 0) ::close(FSpare);
  FListen = FEpoll = FWake = FSpare = -1;
  {
    std::lock_guard<std::mutex> guard(FClientLock);
    FClients.clear();
  }
  Log(-1, 0, nullptr, "Server stopped");
}

// ---- the loop

void TWebServer::LoopMain() {
  epoll_event events[64];
  while (!FStopping) {
    const int count = ::epoll_wait(FEpoll, events, 64, FListenPausedUntil ? int(WebListenPauseMs) : 250);
    const plat::Int64 now = NowMs();
    if (FListenPausedUntil && now >= FListenPausedUntil) ResumeListening();
    for (int i = 0; i < count; ++i) {
      const plat::UInt64 tag = events[i].data.u64;
      if (tag == 0) {
        AcceptAll();
        continue;
      }
      if (tag == 1) {
        uint64_t drained = 0;
        [[maybe_unused]] ssize_t ignored = ::read(FWake, &drained, sizeof drained);
        TakeDone();
        continue;
      }
      auto found = FConns.find(tag);
      if (found == FConns.end()) continue;
      TConn& conn = *found->second;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) {
        CloseConn(conn.ID);
        continue;
      }
      if (events[i].events & EPOLLOUT) WriteConn(conn);
      if (FConns.count(tag) && (events[i].events & EPOLLIN)) ReadConn(conn);
    }
    if (now - FLastSweep >= 1000) {
      FLastSweep = now;
      SweepConnections(now);
    }
  }
}

void TWebServer::AcceptAll() {
  for (int i = 0; i < WebAcceptsPerTurn; ++i)
    if (!AcceptOne()) return;
}

bool TWebServer::AcceptOne() {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) return OnDescriptorsExhausted();
    return errno == EINTR || errno == ECONNABORTED;
  }
  const AnsiString peer = WebPeerText(addr);
  std::string ip = PeerAddress(peer);
  if (!FPeerConns.TryAdd(ip, FSettings.MaxConnPerPeer)) {
    ::close(fd);
    return true;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto conn = std::make_unique<TConn>();
  conn->ID = ++FNextConnID;
  conn->Fd = fd;
  conn->Peer = peer;
  conn->Loopback = (ntohl(addr.sin_addr.s_addr) >> 24) == 127;
  conn->PeerIP = std::move(ip);
  conn->LastActivity = NowMs();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = conn->ID;
  conn->Events = EPOLLIN;
  ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
  FConnByFd[fd] = conn->ID;
  FConns[conn->ID] = std::move(conn);
  ++FConnectionCount;
  return true;
}

bool TWebServer::OnDescriptorsExhausted() {
  // Idle keep-alive connections are the cheapest to give up: their clients
  // simply connect again when they next need to.
  if (CloseOldestIdle()) return true;
  // Nothing idle: the waiting client is taken on the spare descriptor and
  // closed at once, so it learns now instead of waiting out its time-out.
  if (FSpare >= 0) {
    ::close(FSpare);
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && FSpare >= 0) return true;
  }
  // Not even that: the listening socket stays ready, so it is left alone
  // for a moment rather than spin the loop on it.
  PauseListening(NowMs());
  return false;
}

bool TWebServer::CloseOldestIdle() {
  std::vector<std::pair<plat::Int64, plat::UInt64>> idle;
  for (const auto& [id, conn] : FConns)
    if (conn->Answered && !conn->Busy && conn->In.empty() && conn->OutPos >= conn->Out.size())
      idle.emplace_back(conn->LastActivity, id);
  if (idle.empty()) return false;
  const size_t count = std::min(idle.size(), WebIdleClosedPerShortage);
  std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end());
  for (size_t i = 0; i < count; ++i) CloseConn(idle[i].second);
  return true;
}

void TWebServer::PauseListening(plat::Int64 now) {
  epoll_event ev{};
  ev.data.u64 = 0;
  ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, FListen, &ev);
  FListenPausedUntil = now + WebListenPauseMs;
}

void TWebServer::ResumeListening() {
  FListenPausedUntil = 0;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, FListen, &ev);
  if (FSpare < 0) FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TWebServer::CloseConn(plat::UInt64 id) {
  auto found = FConns.find(id);
  if (found == FConns.end()) return;
  ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, found->second->Fd, nullptr);
  ::close(found->second->Fd);
  FConnByFd.erase(found->second->Fd);
  FPeerConns.Remove(found->second->PeerIP);
  FConns.erase(found);
  --FConnectionCount;
}

void TWebServer::UpdateInterest(TConn& conn) {
  // One request at a time: a pending reply or a running request stops the
  // reading, so pipelined requests stay in order in the buffer.
  uint32_t events = 0;
  if (conn.OutPos < conn.Out.size()) events = EPOLLOUT;
  else if (!conn.Busy && !conn.ReadClosed) events = EPOLLIN;
  if (events == conn.Events) return;
  conn.Events = events;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = conn.ID;
  ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, conn.Fd, &ev);
}

void TWebServer::ReadConn(TConn& conn) {
  char buffer[WebReadChunk];
  const ssize_t got = ::recv(conn.Fd, buffer, sizeof buffer, 0);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    // A half-closed client may still wait for the answers of what it sent.
    if (conn.Busy || conn.OutPos < conn.Out.size()) {
      conn.ReadClosed = true;
      conn.CloseAfter = true;
      UpdateInterest(conn);
    } else {
      const plat::UInt64 id = conn.ID;
      conn.ReadClosed = true;
      conn.CloseAfter = true;
      ProcessInput(conn);
      // ProcessInput may have closed it already: look it up again.
      auto still = FConns.find(id);
      if (still != FConns.end() && !still->second->Busy && still->second->OutPos >= still->second->Out.size())
        CloseConn(id);
    }
    return;
  }
  if (got < 0) return;
  const plat::Int64 now = NowMs();
  if (conn.In.empty()) conn.RequestStart = now;
  conn.LastActivity = now;
  conn.In.append(buffer, static_cast<size_t>(got));
  ProcessInput(conn);
}

void TWebServer::WriteConn(TConn& conn) {
  while (conn.OutPos < conn.Out.size()) {
    const ssize_t sent = ::send(conn.Fd, conn.Out.data() + conn.OutPos, conn.Out.size() - conn.OutPos, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      CloseConn(conn.ID);
      return;
    }
    conn.OutPos += static_cast<size_t>(sent);
    conn.WriteProgress = NowMs();
  }
  if (conn.OutPos < conn.Out.size()) {
    UpdateInterest(conn);
    return;
  }
  conn.Out.clear();
  conn.OutPos = 0;
  conn.LastActivity = NowMs();
  if (conn.CloseAfter && !conn.Busy) {
    // Pipelined requests of a client that closed its side are answered
    // first; a refused one ends the connection.
    if (!conn.ReadClosed || conn.In.empty()) {
      CloseConn(conn.ID);
      return;
    }
  }
  UpdateInterest(conn);
  if (!conn.Busy && !conn.In.empty()) ProcessInput(conn);
}

void TWebServer::QueueReply(TConn& conn, AnsiString bytes, bool close) {
  if (close) conn.CloseAfter = true;
  conn.Answered = true;
  if (conn.Out.empty()) {
    conn.Out = std::move(bytes);
    conn.OutPos = 0;
  } else {
    conn.Out += bytes;
  }
  conn.WriteProgress = NowMs();
  WriteConn(conn);
}

void TWebServer::ProcessInput(TConn& conn) {
  const plat::UInt64 id = conn.ID;
  while (FConns.count(id) && !conn.Busy && conn.OutPos >= conn.Out.size() && !conn.In.empty()) {
    if (conn.CloseAfter && !conn.ReadClosed) return;
    THttpHead head;
    const THttpParse state = ParseHttpHead(conn.In, FSettings.MaxBody, head);
    if (state == THttpParse::Incomplete) return;
    if (state == THttpParse::Failed) {
      conn.In.clear();
      conn.ReadClosed = true;
      QueueReply(conn, WebStatusReply(head.Status), true);
      return;
    }
    if (!conn.BodyAdmitted) {
      if (!AdmitBody(conn, head)) return;
      conn.BodyAdmitted = true;
    }
    const size_t total = head.HeadSize + static_cast<size_t>(head.ContentLength);
    if (conn.In.size() < total) {
      // A client that asks first gets the go-ahead once, instead of waiting
      // out its own delay before it sends the body.
      if (!conn.ContinueSent && HttpSameText(head.Header("Expect"), "100-continue") && !head.Http10) {
        conn.ContinueSent = true;
        QueueReply(conn, "HTTP/1.1 100 Continue\r\n\r\n", false);
      }
      return;
    }
    conn.ContinueSent = false;
    conn.BodyAdmitted = false;
    // The head's views point into the buffer: the request is taken out
    // only after it was dispatched.
    AnsiString request = conn.In.substr(0, total);
    conn.In.erase(0, total);
    conn.RequestStart = NowMs();
    THttpHead own;
    ParseHttpHead(request, FSettings.MaxBody, own);
    TByteBudget::TTicket body = std::move(conn.Body);
    Dispatch(conn, own, request.substr(own.HeadSize), std::move(body));
  }
}

// Before a byte of a body is kept: a key the server does not keep may send
// only what a login needs, and every body must fit the budget of them all.
bool TWebServer::AdmitBody(TConn& conn, const THttpHead& head) {
  if (head.ContentLength == 0) return true;
  bool smart = false;
  const bool kept = FindClient(RequestKey(head, SplitHttpTarget(head.Target), smart)) != nullptr;
  Integer status = 0;
  if (!kept && head.ContentLength > FSettings.MaxLoginBody) status = 413;
  else if (!FBodyBudget.Take(head.ContentLength, conn.Body)) status = 503;
  if (status == 0) return true;
  conn.In.clear();
  conn.ReadClosed = true;
  QueueReply(conn, WebStatusReply(status), true);
  return false;
}

void TWebServer::Dispatch(TConn& conn, const THttpHead& head, AnsiString body, TByteBudget::TTicket ticket) {
  const bool keepAlive = head.KeepAlive() && !conn.ReadClosed;
  const THttpTarget target = SplitHttpTarget(head.Target);
  AnsiString command;
  if (WebIsEnterExit(target.Path, command)) {
    // Only a program that started this server, on this machine, keeps it
    // alive or ends it: anyone else meets an unknown command.
    if (FEnterCount.load() >= 0 && conn.Loopback) {
      ServeEnterExit(conn, command, keepAlive, head.Http10);
    } else {
      Log(conn.Fd, 0, nullptr, "Unknown command \"" + command + "\" from " + conn.Peer);
      const AnsiString body = "404 Unknown command\n";
      QueueReply(conn, WebReplyHead(404, "text/plain", body.size(), keepAlive, head.Http10) + body, !keepAlive);
    }
  } else if (target.Path.find('~') != AnsiString::npos) {
    ServeModule(conn, head, target, std::move(body), std::move(ticket), keepAlive);
  } else {
    ServeStatic(conn, head, target, keepAlive);
  }
}

void TWebServer::ArmEnterCount() {
  Integer off = -1;
  FEnterCount.compare_exchange_strong(off, 0);
}

// Runs on the loop thread only, so the count needs no compare-and-swap. An
// exit without an enter leaves it at 0 (still armed).
void TWebServer::ServeEnterExit(TConn& conn, const AnsiString& command, bool keepAlive, bool http10) {
  Integer count = FEnterCount.load();
  bool terminate = false;
  if (command == "enter") {
    FEnterCount = ++count;
  } else if (count > 0) {
    terminate = count == 1;
    FEnterCount = --count;
  }
  const AnsiString body = std::to_string(count);
  QueueReply(conn, WebReplyHead(200, "text/plain", body.size(), keepAlive, http10) + body, !keepAlive);
  if (terminate) {
    Log(-1, 0, nullptr, "Server stopped by exit");
    if (OnTerminate) OnTerminate();
  }
}

void TWebServer::ServeStatic(TConn& conn, const THttpHead& head, const THttpTarget& target, bool keepAlive) {
  const bool headOnly = head.Method == "HEAD";
  if (head.Method != "GET" && !headOnly && head.Method != "POST") {
    const AnsiString body = "405 Method Not Allowed\n";
    QueueReply(conn, WebReplyHead(405, "text/plain", body.size(), keepAlive, head.Http10) + body, !keepAlive);
    return;
  }
  const AnsiString path = target.Path.empty() ? AnsiString("index.html") : target.Path;
  // ReadStaticFile refuses what is not a regular file.
  const AnsiString file = FRootReal.empty() ? AnsiString() : ResolveStaticFileUnder(FRootReal, path);
  AnsiString content;
  const bool found = !file.empty() && ReadStaticFile(file, content);
  if (!found) {
    const AnsiString body = "404 Not Found\n";
    QueueReply(conn, WebReplyHead(404, "text/plain", body.size(), keepAlive, head.Http10) + body, !keepAlive);
    return;
  }
  AnsiString reply = WebReplyHead(200, StaticContentType(file), content.size(), keepAlive, head.Http10);
  if (!headOnly) reply += content;
  QueueReply(conn, std::move(reply), !keepAlive);
}

AnsiString TWebServer::RequestKey(const THttpHead& head, const THttpTarget& target, bool& smart) {
  AnsiString key = target.Param("LicGUID");
  smart = !key.empty();
  return smart ? key : AnsiString(HttpCookieValue(head.Header("Cookie"), SWebCookieName));
}

std::shared_ptr<TWebClient> TWebServer::FindClient(const AnsiString& key) {
  if (key.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(FClientLock);
  auto found = FClients.find(key);
  return found == FClients.end() ? nullptr : found->second;
}

bool TWebServer::IsKept(const TWebClient& client) {
  std::lock_guard<std::mutex> guard(FClientLock);
  auto found = FClients.find(client.Key());
  return found != FClients.end() && found->second.get() == &client;
}

std::unique_ptr<TWebServer::TJob> TWebServer::NewJob(TConn& conn, const THttpHead& head, const THttpTarget& target,
                                                     AnsiString body, bool keepAlive) {
  auto job = std::make_unique<TJob>();
  const size_t tilde = target.Path.find('~');
  job->Call.Module = target.Path.substr(0, tilde);
  job->Call.Token = target.Path.substr(tilde + 1);
  job->Call.Params = target.Params;
  job->Call.ContentType = AnsiString(head.Header("Content-Type"));
  job->Call.Content = std::move(body);
  job->Call.ClientAddress = conn.Peer;
  job->KeepAlive = keepAlive;
  job->Http10 = head.Http10;
  job->ConnID = conn.ID;
  job->Socket = conn.Fd;
  return job;
}

void TWebServer::ServeModule(TConn& conn, const THttpHead& head, const THttpTarget& target, AnsiString body,
                             TByteBudget::TTicket ticket, bool keepAlive) {
  if (!FActive) {
    QueueReply(conn, WebStatusReply(503), true);
    return;
  }
  bool smart = false;
  const AnsiString key = RequestKey(head, target, smart);
  std::shared_ptr<TWebClient> client = FindClient(key);
  Log(conn.Fd, 10, client.get(), RequestLogText(head.Method, target));
  std::unique_ptr<TJob> job = NewJob(conn, head, target, std::move(body), keepAlive);
  job->Body = std::move(ticket);
  const bool mayWait = target.Param("smart") == "1";
  if (client) {
    client->LastUseMs = NowMs();
    job->Call.Smart = client->Smart || mayWait;
    job->Client = std::move(client);
    ServeKeptClient(conn, std::move(job), mayWait);
    return;
  }
  // A key the server does not keep: the request runs on a session object
  // of its own, which is kept only when the request logs in.
  if (!FStrangers.TryAdd(conn.PeerIP, FSettings.MaxStrangersPerPeer, FSettings.MaxStrangers)) {
    QueueReply(conn, WebStatusReply(503), true);
    return;
  }
  job->StrangerPeer = conn.PeerIP;
  job->Call.Smart = smart || mayWait;
  auto stranger = std::make_shared<TWebClient>();
  stranger->SetKey(smart ? key : AnsiString());
  stranger->Peer = conn.Peer;
  stranger->Smart = smart;
  stranger->LastUseMs = NowMs();
  job->Client = std::move(stranger);
  StartJob(conn, std::move(job));
}

void TWebServer::ServeKeptClient(TConn& conn, std::unique_ptr<TJob> job, bool mayWait) {
  TWebClient& client = *job->Client;
  if (client.Running.load() == 0) return StartJob(conn, std::move(job));
  if (RunsBesideSession(job->Call.Module, job->Call.Token) && client.Beside.load() == 0) {
    job->Beside = true;
    return StartJob(conn, std::move(job));
  }
  if (mayWait && FParked.Park(&client, job, static_cast<size_t>(std::max(0, FSettings.MaxParked)))) {
    ++FParkedCount;
    conn.Busy = true;
    UpdateInterest(conn);
    return;
  }
  AnswerBusy(conn, *job);
}

void TWebServer::AnswerBusy(TConn& conn, const TJob& job) {
  Log(conn.Fd, 21, job.Client.get(), job.Call.Module + "~" + job.Call.Token);
  const TModuleReply busy = WebErrorReply(SWebSessionBusy, job.Call.Smart);
  const AnsiString type = busy.ContentType == "text" ? AnsiString("text/plain; charset=utf-8") : busy.ContentType;
  QueueReply(conn, WebReplyHead(200, type, busy.Body.size(), job.KeepAlive, job.Http10) + busy.Body, !job.KeepAlive);
}

void TWebServer::StartJob(TConn& conn, std::unique_ptr<TJob> job) {
  ++job->Client->Running;
  if (job->Beside) ++job->Client->Beside;
  conn.Busy = true;
  UpdateInterest(conn);
  {
    std::lock_guard<std::mutex> guard(FJobLock);
    // A request let in beside a running one goes first: it must reach a
    // session whose request may be what keeps the others waiting.
    if (job->Beside) FJobs.push_front(std::move(job));
    else FJobs.push_back(std::move(job));
  }
  FJobReady.notify_one();
}

void TWebServer::ResumeParked(const std::shared_ptr<TWebClient>& client) {
  while (client->Running.load() == 0) {
    std::unique_ptr<TJob> job = FParked.TakeNext(client.get());
    if (!job) return;
    --FParkedCount;
    auto found = FConns.find(job->ConnID);
    if (found == FConns.end()) continue;  // its client went away while it waited
    StartJob(*found->second, std::move(job));
  }
}

Integer TWebServer::RunningRequests() {
  std::lock_guard<std::mutex> guard(FJobLock);
  return FJobsRunning;
}

// ---- workers

void TWebServer::WorkerMain() {
  for (;;) {
    std::unique_ptr<TJob> job;
    {
      std::unique_lock<std::mutex> guard(FJobLock);
      FJobReady.wait(guard, [this] { return FStopping || !FJobs.empty(); });
      if (FStopping) return;
      job = std::move(FJobs.front());
      FJobs.pop_front();
      ++FJobsRunning;
    }
    AnsiString newKey;
    const TModuleReply reply = RunJob(*job, newKey);
    job->Client->LastUseMs = NowMs();
    const AnsiString type = reply.ContentType == "text" ? AnsiString("text/plain; charset=utf-8") : reply.ContentType;
    // A module's reply is served as the type it names, never as one a
    // browser guesses from the bytes (a stored file may hold markup).
    AnsiString extra = "X-Content-Type-Options: nosniff\r\n";
    if (!newKey.empty())
      extra += AnsiString("Set-Cookie: ") + SWebCookieName + "=" + newKey + "; Path=/; HttpOnly; SameSite=Strict\r\n";
    Log(job->Socket, 20, job->Client.get(), job->Call.Module + "~" + job->Call.Token + " " + type);
    TDone done;
    done.ConnID = job->ConnID;
    done.Close = !job->KeepAlive;
    done.Bytes = WebReplyHead(200, type, reply.Body.size(), job->KeepAlive, job->Http10, extra) + reply.Body;
    done.Client = job->Client;
    done.Beside = job->Beside;
    done.StrangerPeer = job->StrangerPeer;
    // The body and its budget go before the loop hears of the end.
    job.reset();
    {
      std::lock_guard<std::mutex> guard(FDoneLock);
      FDone.push_back(std::move(done));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(FWake, &one, sizeof one);
    {
      std::lock_guard<std::mutex> guard(FJobLock);
      if (--FJobsRunning == 0) FJobsIdle.notify_all();
    }
  }
}

TModuleReply TWebServer::RunJob(TJob& job, AnsiString& newKey) {
  TWebClient& client = *job.Client;
  TModuleReply reply;
  try {
    TComPtr<qrv::ICorvaneSession> session;
    {
      std::lock_guard<std::mutex> guard(client.SessionLock);
      if (!client.Session) client.Session = FBridge.NewSession();
      session = client.Session;
    }
    reply = FBridge.Call(session.Get(), job.Call);
    newKey = SettleClient(job, session.Get());
  } catch (const std::exception& e) {
    reply = WebErrorReply(e.what(), job.Call.Smart);
  }
  // A session object no kept client holds ends here, on a worker: ending a
  // session calls into the application server.
  if (!IsKept(client)) {
    TComPtr<qrv::ICorvaneSession> last;
    {
      std::lock_guard<std::mutex> guard(client.SessionLock);
      last.swap(client.Session);
    }
  }
  return reply;
}

// After a request that may have changed whether its session is logged in:
// a stranger that logged in is kept, a browser session that logged in
// again moves to a fresh key (a key planted on a browser before its login
// must not become the key of the victim's session), and a session that is
// no longer logged in is dropped. Answers the key a browser must now use.
AnsiString TWebServer::SettleClient(TJob& job, qrv::ICorvaneSession* session) {
  const bool stranger = !job.StrangerPeer.empty();
  const bool own = HttpSameText(job.Call.Module, "project");
  const bool login = own && HttpSameText(job.Call.Token, "enter");
  if (!stranger && !login && !(own && HttpSameText(job.Call.Token, "leave"))) return AnsiString();
  const bool loggedIn = FBridge.LoggedIn(session);
  TWebClient& client = *job.Client;
  std::lock_guard<std::mutex> guard(FClientLock);
  if (stranger) {
    if (!loggedIn) return AnsiString();
    // A desktop key that logged in twice at once keeps its first client.
    if (client.Smart && FClients.count(client.Key())) return AnsiString();
  } else {
    const bool moves = loggedIn && login && !client.Smart;
    if (loggedIn && !moves) return AnsiString();
    auto found = FClients.find(client.Key());
    if (found != FClients.end() && found->second.get() == &client) FClients.erase(found);
    if (!moves) return AnsiString();
  }
  if (!client.Smart) client.SetKey(NewSessionKey());
  FClients[client.Key()] = job.Client;
  return client.Smart ? AnsiString() : client.Key();
}

void TWebServer::TakeDone() {
  std::vector<TDone> done;
  {
    std::lock_guard<std::mutex> guard(FDoneLock);
    done.swap(FDone);
  }
  for (TDone& item : done) {
    --item.Client->Running;
    if (item.Beside) --item.Client->Beside;
    if (!item.StrangerPeer.empty()) FStrangers.Remove(item.StrangerPeer);
    // Waiting requests of the session come before anything read later.
    ResumeParked(item.Client);
    auto found = FConns.find(item.ConnID);
    if (found == FConns.end()) continue;  // the client went away meanwhile
    TConn& conn = *found->second;
    conn.Busy = false;
    conn.LastActivity = NowMs();
    QueueReply(conn, std::move(item.Bytes), item.Close);
    if (FConns.count(item.ConnID)) {
      UpdateInterest(conn);
      ProcessInput(conn);
    }
  }
}

void TWebServer::SweepConnections(plat::Int64 now) {
  std::vector<plat::UInt64> dead;
  for (auto& [id, conn] : FConns) {
    if (conn->Busy) continue;
    if (conn->OutPos < conn->Out.size()) {
      if (now - conn->WriteProgress > FSettings.WriteTimeoutMs) dead.push_back(id);
    } else if (!conn->In.empty()) {
      if (now - conn->RequestStart > FSettings.ReadTimeoutMs) dead.push_back(id);
    } else if (now - conn->LastActivity > FSettings.IdleTimeoutMs) {
      dead.push_back(id);
    }
  }
  for (plat::UInt64 id : dead) CloseConn(id);
}

Integer TWebServer::DropIdleClients(plat::Int64 nowMs) {
  const plat::Int64 limit = plat::Int64(std::max(1, FSettings.PingMinutes)) * 60000;
  std::vector<std::shared_ptr<TWebClient>> dropped;
  {
    std::lock_guard<std::mutex> guard(FClientLock);
    for (auto it = FClients.begin(); it != FClients.end();) {
      TWebClient& client = *it->second;
      if (client.Running.load() == 0 && nowMs - client.LastUseMs.load() > limit) {
        dropped.push_back(it->second);
        it = FClients.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The session objects are released outside the list's lock: ending a
  // session calls into the application server.
  for (const auto& client : dropped) Log(-1, 0, client.get(), "Client dropped after " + std::to_string(FSettings.PingMinutes) + " min");
  return static_cast<Integer>(dropped.size());
}

Integer TWebServer::ClientCount() {
  std::lock_guard<std::mutex> guard(FClientLock);
  return static_cast<Integer>(FClients.size());
}

// ---------------------------------------------------------------------------

AnsiString NewSessionKey() {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw plat::Exception("getrandom: " + plat::SysErrorMessage(errno));
    }
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789ABCDEF";
  AnsiString key;
  for (unsigned char b : raw) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

const char* StaticContentType(const AnsiString& fileName) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},                  {".js", "application/javascript"},
      {".json", "application/json"},         {".xml", "text/xml"},
      {".txt", "text/plain"},                {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},              {".pdf", "application/pdf"},
      {".xls", "application/vnd.ms-excel"},  {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".zip", "application/zip"},           {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  };
  const size_t dot = fileName.rfind('.');
  if (dot != AnsiString::npos) {
    const std::string_view ext(fileName.data() + dot, fileName.size() - dot);
    for (const auto& [suffix, type] : types)
      if (HttpSameText(ext, suffix)) return type;
  }
  return "application/octet-stream";
}

AnsiString ResolveStaticFile(const AnsiString& root, const AnsiString& path) {
  char rootReal[PATH_MAX];
  if (!::realpath(root.c_str(), rootReal)) return AnsiString();
  const AnsiString file = ResolveStaticFileUnder(rootReal, path);
  struct stat info{};
  if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return AnsiString();
  return file;
}

AnsiString ResolveStaticFileUnder(const AnsiString& realRoot, const AnsiString& path) {
  if (path.find('\0') != AnsiString::npos || path.find('\\') != AnsiString::npos) return AnsiString();
  // ".." is refused outright, before any look at the disk.
  for (size_t pos = 0; pos <= path.size();) {
    const size_t slash = std::min(path.find('/', pos), path.size());
    if (path.compare(pos, slash - pos, "..") == 0) return AnsiString();
    pos = slash + 1;
  }
  char fileReal[PATH_MAX];
  const AnsiString candidate = realRoot + "/" + path;
  if (!::realpath(candidate.c_str(), fileReal)) return AnsiString();
  // A link may point anywhere: what counts is where the file really is.
  const AnsiString inside = realRoot + "/";
  if (AnsiString(fileReal).compare(0, inside.size(), inside) != 0) return AnsiString();
  return fileReal;
}

}  // namespace corvweb
