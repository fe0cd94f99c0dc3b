#include "WebServer.h"

#include "Files.h"
#include "SysUtils.h"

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
  bool KeepAlive = true;
  bool Http10 = false;
  bool SetCookie = false;
};

plat::Int64 TWebServer::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TWebServer::TWebServer(TWebSettings settings) : FSettings(std::move(settings)), FBridge(FSettings.LibraryFile) {}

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
  ::close(FListen);
  ::close(FEpoll);
  ::close(FWake);
  FListen = FEpoll = FWake = -1;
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
    const int count = ::epoll_wait(FEpoll, events, 64, 250);
    const plat::Int64 now = NowMs();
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
  for (;;) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_unique<TConn>();
    conn->ID = ++FNextConnID;
    conn->Fd = fd;
    conn->Peer = WebPeerText(addr);
    conn->Loopback = (ntohl(addr.sin_addr.s_addr) >> 24) == 127;
    conn->LastActivity = NowMs();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = conn->ID;
    conn->Events = EPOLLIN;
    ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
    FConnByFd[fd] = conn->ID;
    FConns[conn->ID] = std::move(conn);
    ++FConnectionCount;
  }
}

void TWebServer::CloseConn(plat::UInt64 id) {
  auto found = FConns.find(id);
  if (found == FConns.end()) return;
  ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, found->second->Fd, nullptr);
  ::close(found->second->Fd);
  FConnByFd.erase(found->second->Fd);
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
    // The head's views point into the buffer: the request is taken out
    // only after it was dispatched.
    AnsiString request = conn.In.substr(0, total);
    conn.In.erase(0, total);
    conn.RequestStart = NowMs();
    THttpHead own;
    ParseHttpHead(request, FSettings.MaxBody, own);
    Dispatch(conn, own, request.substr(own.HeadSize));
  }
}

void TWebServer::Dispatch(TConn& conn, const THttpHead& head, AnsiString body) {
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
    ServeModule(conn, head, target, std::move(body), keepAlive);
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

std::shared_ptr<TWebClient> TWebServer::ClientFor(const THttpHead& head, const THttpTarget& target,
                                                  const AnsiString& peer, bool& isNew) {
  isNew = false;
  AnsiString key = target.Param("LicGUID");
  const bool smart = !key.empty();
  if (key.empty()) key = AnsiString(HttpCookieValue(head.Header("Cookie"), SWebCookieName));
  std::lock_guard<std::mutex> guard(FClientLock);
  if (!key.empty()) {
    auto found = FClients.find(key);
    if (found != FClients.end()) return found->second;
  }
  // An unknown cookie gets a fresh key of ours: a client never chooses the
  // key of a browser session.
  if (!smart) key = NewSessionKey();
  auto client = std::make_shared<TWebClient>();
  client->Key = key;
  client->Peer = peer;
  client->Smart = smart;
  client->LastUseMs = NowMs();
  FClients[key] = client;
  isNew = true;
  return client;
}

void TWebServer::ServeModule(TConn& conn, const THttpHead& head, const THttpTarget& target, AnsiString body,
                             bool keepAlive) {
  if (!FActive) {
    QueueReply(conn, WebStatusReply(503), true);
    return;
  }
  bool isNew = false;
  std::shared_ptr<TWebClient> client = ClientFor(head, target, conn.Peer, isNew);
  client->LastUseMs = NowMs();
  auto job = std::make_unique<TJob>();
  const size_t tilde = target.Path.find('~');
  job->Call.Module = target.Path.substr(0, tilde);
  job->Call.Token = target.Path.substr(tilde + 1);
  job->Call.Params = target.Params;
  job->Call.ContentType = AnsiString(head.Header("Content-Type"));
  job->Call.Content = std::move(body);
  job->Call.Smart = client->Smart || target.Param("smart") == "1";
  job->Call.ClientAddress = conn.Peer;
  job->KeepAlive = keepAlive;
  job->Http10 = head.Http10;
  job->SetCookie = isNew && !client->Smart;
  job->ConnID = conn.ID;
  job->Socket = conn.Fd;
  const bool exempt = target.Param("smart") == "1" ||
                      (HttpSameText(job->Call.Module, "programs") && HttpSameText(job->Call.Token, "StopProcess"));
  Log(conn.Fd, 10, client.get(), AnsiString(head.Method) + " " + AnsiString(head.Target));
  if (client->Running.load() > 0 && !exempt) {
    Log(conn.Fd, 21, client.get(), job->Call.Module + "~" + job->Call.Token);
    const TModuleReply busy = WebErrorReply(SWebSessionBusy, job->Call.Smart);
    const AnsiString type = busy.ContentType == "text" ? AnsiString("text/plain; charset=utf-8") : busy.ContentType;
    QueueReply(conn, WebReplyHead(200, type, busy.Body.size(), keepAlive, head.Http10) + busy.Body, !keepAlive);
    return;
  }
  ++client->Running;
  job->Client = std::move(client);
  conn.Busy = true;
  UpdateInterest(conn);
  {
    std::lock_guard<std::mutex> guard(FJobLock);
    // A stop request goes first: it must reach a session whose request
    // holds the workers.
    if (exempt) FJobs.push_front(std::move(job));
    else FJobs.push_back(std::move(job));
  }
  FJobReady.notify_one();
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
    TModuleReply reply;
    try {
      TComPtr<qrv::ICorvaneSession> session;
      {
        // Passed requests of one client may start side by side: one object.
        std::lock_guard<std::mutex> guard(job->Client->SessionLock);
        if (!job->Client->Session) job->Client->Session = FBridge.NewSession();
        session = job->Client->Session;
      }
      reply = FBridge.Call(session.Get(), job->Call);
    } catch (const std::exception& e) {
      reply = WebErrorReply(e.what(), job->Call.Smart);
    }
    job->Client->LastUseMs = NowMs();
    --job->Client->Running;
    const AnsiString type = reply.ContentType == "text" ? AnsiString("text/plain; charset=utf-8") : reply.ContentType;
    AnsiString extra;
    if (job->SetCookie)
      extra = AnsiString("Set-Cookie: ") + SWebCookieName + "=" + job->Client->Key + "; Path=/; HttpOnly; SameSite=Strict\r\n";
    Log(job->Socket, 20, job->Client.get(), job->Call.Module + "~" + job->Call.Token + " " + type);
    TDone done;
    done.ConnID = job->ConnID;
    done.Close = !job->KeepAlive;
    done.Bytes = WebReplyHead(200, type, reply.Body.size(), job->KeepAlive, job->Http10, extra) + reply.Body;
    {
      std::lock_guard<std::mutex> guard(FDoneLock);
      FDone.push_back(std::move(done));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(FWake, &one, sizeof one);
    job.reset();
    {
      std::lock_guard<std::mutex> guard(FJobLock);
      if (--FJobsRunning == 0) FJobsIdle.notify_all();
    }
  }
}

void TWebServer::TakeDone() {
  std::vector<TDone> done;
  {
    std::lock_guard<std::mutex> guard(FDoneLock);
    done.swap(FDone);
  }
  for (TDone& item : done) {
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
