#include "uHttpSpray.h"

#include "AnsiStrings.h"
#include "Collation.h"
#include "FormatText.h"
#include "XMLTree.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

namespace ablnet {

THTTPSpray::Error::~Error() = default;

using plat::Cardinal;
using plat::Integer;
using qrv::TXMLNodes;

namespace {

constexpr Cardinal NoLimit = 0xFFFFFFFF;
constexpr auto HostSlice = std::chrono::milliseconds(100);
constexpr auto WatchSlice = std::chrono::milliseconds(10);

using TSemaphore = std::counting_semaphore<INT32_MAX>;

// An event that lets one wait through and clears itself.
class TAutoEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> guard(FSync);
      FSet = true;
    }
    FWake.notify_one();
  }
  // True when set within ms (NoLimit: no limit).
  bool WaitFor(Cardinal ms) {
    std::unique_lock<std::mutex> lock(FSync);
    const auto isSet = [this] { return FSet; };
    if (ms == NoLimit) FWake.wait(lock, isSet);
    else if (!FWake.wait_for(lock, std::chrono::milliseconds(ms), isSet)) return false;
    FSet = false;
    return true;
  }

 private:
  std::mutex FSync;
  std::condition_variable FWake;
  bool FSet = false;
};

// Whether node is still a child of parent: looked for where it stood when
// the run started, then among all children.
bool StillChild(TXMLNodes* parent, Integer index, const TXMLNodes* node) {
  return (index < parent->GetNodeCount() && parent->GetNode(index) == node) || parent->IndexOfNode(node) >= 0;
}

// A whole number attribute; missing or not a number: def.
Integer IntAttr(const TXMLNodes* node, const char* name, Integer def) {
  return plat::StrToIntDef(node->GetValue(name), def);
}

bool HeaderIs(const THeaderLines& lines, const char* name, const char* value) {
  const Integer index = FindHeader(lines, name, 1);
  if (index < 0) return false;
  const AnsiString& line = lines[static_cast<size_t>(index)];
  size_t at = line.find(':') + 1;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return plat::AnsiSameText(std::string_view(line).substr(at), value);
}

// Whether the server keeps the connection open after this reply: HTTP/1.0
// closes unless it says otherwise, later versions unless they say close; a
// body that ran to the close has ended the connection anyway.
bool KeepsConnection(const THTTPQueue::THTTPPacket& reply) {
  const THeaderLines& lines = reply.AsList();
  if (lines.empty() || reply.ContentLength() < 0) return false;
  if (lines.front().rfind("HTTP/1.0", 0) == 0) return HeaderIs(lines, "Connection", "keep-alive");
  return !HeaderIs(lines, "Connection", "close");
}

void SetSendTimeout(NativeUInt socket, Integer ms) {
  if (ms <= 0) return;
  timeval limit{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

// ---- the parts of a run ----

class THTTPSpray::TJob {
 public:
  class TElement;
  TJob(TXMLNodes* xml, Integer index);
  ~TJob();

  TXMLNodes* Xml = nullptr;
  Integer Index = 0;  // its place under "Сервера" when the run started
  std::vector<std::unique_ptr<TElement>> ElementAll;
  bool Delivered = false;
};

namespace {

// One worker's connection: reopened when the server has closed it or an
// exchange failed, and shut down from the script's thread by Kill.
class TConnection {
 public:
  TConnection(TIPv4RemoteSocketFactory& factory, const TSpraySettings& settings)
      : FFactory(factory), FSettings(settings) {}

  // Opens the first connection; its failure leaves the caller.
  void Open() { FStream = NewStream(); }
  // The stream the next request goes on.
  TSocketStream& Ready() {
    if (!FReusable || FStream->Closed()) Reopen();
    FReusable = false;  // until a reply says otherwise
    return *FStream;
  }
  void Reusable() { FReusable = true; }
  void Kill() {
    std::lock_guard<std::mutex> guard(FSync);
    FKilled = true;
    if (FStream) FStream->IPv4Socket().Shutdown();
  }

 private:
  std::unique_ptr<TSocketStream> NewStream() {
    auto stream = std::make_unique<TSocketStream>(FFactory.Socket());
    stream->SetReadTimeout(FSettings.ReadTimeout);
    SetSendTimeout(stream->IPv4Socket().Socket(), FSettings.ReadTimeout);
    stream->HTTPQueue().SetMaxBody(FSettings.MaxBody);
    stream->HTTPQueue().SetBodyToClose(true);
    return stream;
  }
  void Reopen() {
    if (Killed()) TSocketStream::Throw("Сокет закрыт.", 0);
    std::unique_ptr<TSocketStream> fresh = NewStream();
    std::lock_guard<std::mutex> guard(FSync);
    if (FKilled) fresh->IPv4Socket().Shutdown();
    FStream.swap(fresh);  // the old one closes as fresh goes
  }
  bool Killed() {
    std::lock_guard<std::mutex> guard(FSync);
    return FKilled;
  }

  TIPv4RemoteSocketFactory& FFactory;
  const TSpraySettings& FSettings;
  std::mutex FSync;  // the stream as Kill sees it
  std::unique_ptr<TSocketStream> FStream;
  bool FKilled = false;
  bool FReusable = true;
};

}  // namespace

class THTTPSpray::TJob::TElement {
 public:
  TElement(TJob* job, TXMLNodes* xml, Integer index);

  // One exchange on the worker's connection; false when it failed. Runs on
  // the worker: the request node is not touched.
  bool Exec(TConnection& connection);
  // Writes the reply and the log into the request node (script's thread).
  void Deliver();

  TJob* Job = nullptr;
  TXMLNodes* Xml = nullptr;
  Integer Index = 0;  // its place in the job's node
  std::unique_ptr<THTTPEdit> Edit;
  bool Fin = true;
  bool Log = true;

 private:
  void Exchange(TConnection& connection);
  void AddLog(const AnsiString& line) {
    if (Log) FLogLines.push_back(line);
  }

  AnsiString FRefused;  // why the request cannot be sent
  bool FSentData = false;
  bool FExecuted = false;
  bool FHasBody = false;
  std::string FBody;
  std::vector<AnsiString> FLogLines;
};

THTTPSpray::TJob::TJob(TXMLNodes* xml, Integer index) : Xml(xml), Index(index) {
  for (Integer i = 0; i < xml->GetNodeCount(); ++i)
    ElementAll.push_back(std::make_unique<TElement>(this, xml->GetNode(i), i));
}

THTTPSpray::TJob::~TJob() = default;

THTTPSpray::TJob::TElement::TElement(TJob* job, TXMLNodes* xml, Integer index) : Job(job), Xml(xml), Index(index) {
  plat::TMemoryStream* data = xml->DataOrNull();
  FSentData = data && data->Size() > 0;
  const AnsiString& url = xml->Content();
  Edit = std::make_unique<THTTPEdit>(FSentData ? "POST" : "GET", url, "HTTP/1.0");
  if (url.empty()) FRefused = "Не задан адрес запроса.";
  if (!IsHeaderSafe(url)) FRefused = "Недопустимый символ в запросе.";
  if (TXMLNodes* headers = xml->NodeByName("Заголовок")) {
    for (Integer i = 0; i < headers->GetNodeCount(); ++i) {
      const TXMLNodes* header = headers->GetNode(i);
      if (!IsHeaderSafe(header->Name()) || !IsHeaderSafe(header->Content()) ||
          header->Name().find(':') != AnsiString::npos)
        FRefused = "Недопустимый символ в запросе.";
      else
        Edit->Add(header->Name(), header->Content());
    }
  }
  if (FSentData)
    Edit->Write(data->Memory(), static_cast<Integer>(data->Size()));
  Fin = IntAttr(xml, "Обязательно", 1) > 0;
  Log = IntAttr(xml, "Лог", 1) > 0;
}

void THTTPSpray::TJob::TElement::Exchange(TConnection& connection) {
  if (!FRefused.empty()) throw Error(FRefused);
  TSocketStream& stream = connection.Ready();
  AddLog("Отправляем запрос на сервер");
  Edit->Seek(0);
  stream.Write(*Edit);
  AddLog("Запрос отправлен - читаем ответ");
  THTTPQueue::THTTPPacket* reply = stream.Peek();
  AddLog("Ответ получен");
  FBody = reply->AsStream();
  FHasBody = !FBody.empty();
  if (FHasBody) AddLog("Данные с сервера записаны в узел");
  else if (FSentData) AddLog("Данные с сервера отсутствуют");
  else AddLog("!!! Упс !!!");
  const bool keep = KeepsConnection(*reply);
  // The whole reply leaves the queue, so that the next one heads it.
  THTTPQueue& queue = stream.HTTPQueue();
  while (queue.Peek() == reply) {
    Integer size = 0;
    if (!queue.Peek(size) || size < 1) break;
    queue.Commit(size);
  }
  if (keep) connection.Reusable();
}

bool THTTPSpray::TJob::TElement::Exec(TConnection& connection) {
  FExecuted = true;
  FHasBody = false;
  FBody.clear();
  FLogLines.clear();
  try {
    Exchange(connection);
    return true;
  } catch (const TSocketStream::Error& e) {
    AddLog("!!! TSocketStream.Error: " + e.Message());
  } catch (const std::exception& e) {
    AddLog(AnsiString("!!! Exception: ") + e.what());
  }
  FHasBody = false;
  return false;
}

void THTTPSpray::TJob::TElement::Deliver() {
  if (!FExecuted) return;
  if (Log) {
    qrv::TAnsiStrings lines;
    for (const AnsiString& line : FLogLines) lines.Add(line);
    Xml->NodeByName("Лог", true)->SetContent(lines.CommaText());
  }
  if (FHasBody) {
    plat::TMemoryStream* data = Xml->GetData();
    data->SetSize(static_cast<plat::Int64>(FBody.size()));
    std::memcpy(data->Memory(), FBody.data(), FBody.size());
    data->Seek(0, 0);
    FBody = std::string();  // the node holds the bytes now
  } else if (FSentData) {
    if (plat::TMemoryStream* data = Xml->DataOrNull()) data->SetSize(0);
  }
}

// Counts every worker's end and sets the run's end event after the last.
class THTTPSpray::TWaitAll {
 public:
  TWaitAll(TAutoEvent& quit, Integer allocated) : FQuit(quit), FAllocated(allocated) {}
  ~TWaitAll() { Stop(); }

  void Start() { FThread = std::thread([this] { Execute(); }); }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  // A worker's last act; false when no end is awaited.
  bool Release() {
    std::lock_guard<std::mutex> guard(FSync);
    if (FAllocated <= 0) return false;
    --FAllocated;
    FSignal.release();
    return true;
  }

 private:
  void Execute() {
    while (!FStop) {
      if (!FSignal.try_acquire_for(WatchSlice)) continue;
      std::lock_guard<std::mutex> guard(FSync);
      if (FAllocated == 0) break;
    }
    FQuit.Set();
  }

  TAutoEvent& FQuit;
  std::mutex FSync;
  Integer FAllocated = 0;
  TSemaphore FSignal{0};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

struct THTTPSpray::TRun {
  TRun(THTTPSpray& spray, TXMLNodes* root, TXMLNodes* servers) : Spray(spray), Root(root), Servers(servers) {}
  ~TRun();

  TSrv& Server(const AnsiString& host, Integer hostLimit, Integer portLimit);
  void RegisterThread() {
    std::lock_guard<std::mutex> guard(JobcSync);
    ++Thrdc;
  }
  void RegisterJob() {
    std::lock_guard<std::mutex> guard(JobcSync);
    ++Registered;
  }
  void CompletedJob() {
    {
      std::lock_guard<std::mutex> guard(JobcSync);
      ++Finished;
    }
    JobcEvent.Set();
  }
  Integer FinishedCount() {
    std::lock_guard<std::mutex> guard(JobcSync);
    return Finished;
  }
  void Launch();
  template <class F>
  void EachService(F&& f);

  THTTPSpray& Spray;
  TXMLNodes* Root = nullptr;
  TXMLNodes* Servers = nullptr;
  std::vector<std::unique_ptr<TSrv>> SrvAll;
  TAutoEvent Quit;
  TAutoEvent JobcEvent;
  std::mutex JobcSync;
  Integer Thrdc = 0;
  Integer Registered = 0;
  Integer Finished = 0;
  std::unique_ptr<TWaitAll> WaitAll;
};

class THTTPSpray::TSrv {
 public:
  class TSvc;
  TSrv(TRun& run, const AnsiString& host, Integer hostLimit, Integer portLimit)
      : Run(run), Host(host), HostLimit(hostLimit), PortLimit(portLimit) {}
  ~TSrv();

  void Add(TXMLNodes* xml, Integer index);

  TRun& Run;
  AnsiString Host;
  TSemaphore HostLimit;
  Integer PortLimit = 1;
  std::vector<std::unique_ptr<TSvc>> SvcAll;
};

class THTTPSpray::TSrv::TSvc {
 public:
  class TThrd;
  TSvc(TSrv& srv, const AnsiString& hostPort);
  ~TSvc();

  void Add(TXMLNodes* xml, Integer index);
  // The newest pending job, nil when none is left.
  std::unique_ptr<TJob> Take();
  void Finished(std::unique_ptr<TJob> job);
  void Deliver(TXMLNodes* servers);

  AnsiString HostPort;
  TSrv& Srv;
  std::unique_ptr<TIPv4RemoteSocketFactory> SocketFactory;
  std::vector<std::unique_ptr<TThrd>> ThrdAll;
  std::mutex JobList;
  std::vector<std::unique_ptr<TJob>> Pending;
  std::vector<std::unique_ptr<TJob>> Done;
};

class THTTPSpray::TSrv::TSvc::TThrd {
 public:
  TThrd(TSvc& svc) : Svc(svc), Connection(*svc.SocketFactory, svc.Srv.Run.Spray.FSettings) {
    Connection.Open();
    svc.Srv.Run.RegisterThread();
  }
  ~TThrd() { Join(); }

  void Start() { FThread = std::thread([this] { Execute(); }); }
  void Quit() { FStopping = true; }
  void Kill() {
    FStopping = true;
    Connection.Kill();
  }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

  TSvc& Svc;
  TConnection Connection;

 private:
  void Execute();
  void RunJob(TJob& job);

  std::atomic<bool> FStopping{false};
  std::thread FThread;
};

// ---- the run ----

THTTPSpray::TRun::~TRun() {
  if (WaitAll) WaitAll->Stop();
  // Each service joins its workers before anything of it goes.
  SrvAll.clear();
}

template <class F>
void THTTPSpray::TRun::EachService(F&& f) {
  for (auto& srv : SrvAll)
    for (auto& svc : srv->SvcAll) f(*svc);
}

THTTPSpray::TSrv& THTTPSpray::TRun::Server(const AnsiString& host, Integer hostLimit, Integer portLimit) {
  for (auto& srv : SrvAll)
    if (plat::AnsiSameText(srv->Host, host)) return *srv;
  SrvAll.push_back(std::make_unique<TSrv>(*this, host, hostLimit, portLimit));
  return *SrvAll.back();
}

void THTTPSpray::TRun::Launch() {
  WaitAll = std::make_unique<TWaitAll>(Quit, Thrdc);
  WaitAll->Start();
  EachService([](TSrv::TSvc& svc) {
    for (auto& thrd : svc.ThrdAll) thrd->Start();
  });
}

THTTPSpray::TSrv::~TSrv() = default;

void THTTPSpray::TSrv::Add(TXMLNodes* xml, Integer index) {
  const AnsiString hostPort = xml->GetValue("Адрес");
  if (hostPort.empty()) return;
  TSvc* svc = nullptr;
  for (auto& item : SvcAll)
    if (plat::AnsiSameText(item->HostPort, hostPort)) svc = item.get();
  if (!svc) {
    SvcAll.push_back(std::make_unique<TSvc>(*this, hostPort));
    svc = SvcAll.back().get();
  }
  svc->Add(xml, index);
}

THTTPSpray::TSrv::TSvc::TSvc(TSrv& srv, const AnsiString& hostPort) : HostPort(hostPort), Srv(srv) {
  const TSpraySettings& settings = srv.Run.Spray.FSettings;
  SocketFactory = std::make_unique<TIPv4RemoteSocketFactory>(hostPort);
  SocketFactory->SetConnectTimeout(settings.ConnectTimeout);
  const in_addr address = SocketFactory->SockAddr().sin_addr;
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  if (!srv.Run.Spray.FHosts.Allows(srv.Host, ntohs(SocketFactory->SockAddr().sin_port), dotted))
    throw Error("Сервер не разрешён для запросов программ: " + hostPort);
  for (Integer i = 0; i < srv.PortLimit; ++i) ThrdAll.push_back(std::make_unique<TThrd>(*this));
}

THTTPSpray::TSrv::TSvc::~TSvc() {
  for (auto& thrd : ThrdAll) thrd->Join();
  Pending.clear();
  Done.clear();
  ThrdAll.clear();
}

void THTTPSpray::TSrv::TSvc::Add(TXMLNodes* xml, Integer index) {
  auto job = std::make_unique<TJob>(xml, index);
  std::lock_guard<std::mutex> guard(JobList);
  Pending.push_back(std::move(job));
  Srv.Run.RegisterJob();
}

std::unique_ptr<THTTPSpray::TJob> THTTPSpray::TSrv::TSvc::Take() {
  std::lock_guard<std::mutex> guard(JobList);
  if (Pending.empty()) return nullptr;
  std::unique_ptr<TJob> job = std::move(Pending.back());
  Pending.pop_back();
  return job;
}

void THTTPSpray::TSrv::TSvc::Finished(std::unique_ptr<TJob> job) {
  std::lock_guard<std::mutex> guard(JobList);
  Done.push_back(std::move(job));
  Srv.Run.CompletedJob();
}

// A node the script has taken out of the tree meanwhile gets nothing.
void THTTPSpray::TSrv::TSvc::Deliver(TXMLNodes* servers) {
  std::lock_guard<std::mutex> guard(JobList);
  for (auto& job : Done) {
    if (std::exchange(job->Delivered, true) || !StillChild(servers, job->Index, job->Xml)) continue;
    for (auto& element : job->ElementAll)
      if (StillChild(job->Xml, element->Index, element->Xml)) element->Deliver();
  }
}

void THTTPSpray::TSrv::TSvc::TThrd::RunJob(TJob& job) {
  bool failed = false;
  for (auto it = job.ElementAll.begin(); it != job.ElementAll.end(); ++it) {
    if (FStopping || failed) {
      for (; it != job.ElementAll.end(); ++it)
        if ((*it)->Fin) (*it)->Exec(Connection);
      return;
    }
    failed = !(*it)->Exec(Connection);
  }
}

void THTTPSpray::TSrv::TSvc::TThrd::Execute() {
  std::unique_ptr<TJob> job = Svc.Take();
  while (job && !FStopping) {
    if (!Svc.Srv.HostLimit.try_acquire_for(HostSlice)) continue;
    try {
      RunJob(*job);
      Svc.Finished(std::move(job));
      job = Svc.Take();
    } catch (...) {
      // Only a lack of memory gets here: the job ends as it is.
      if (job) Svc.Finished(std::move(job));
    }
    Svc.Srv.HostLimit.release();
  }
  if (job) Svc.Finished(std::move(job));
  Svc.Srv.Run.WaitAll->Release();
}

// ---- THTTPSpray ----

THTTPSpray::THTTPSpray(const TSpraySettings& settings) : FSettings(settings), FHosts(settings.Hosts) {}

THTTPSpray::~THTTPSpray() {
  Forget();  // the tree may already be gone when the owner goes
  Kill();
}

Integer THTTPSpray::Start(TXMLNodes* xml) {
  if (FRun) return -1;
  FForgotten = false;
  TXMLNodes* servers = xml ? xml->NodeByName("Сервера") : nullptr;
  if (!servers) return 0;
  const Integer hostLimit = std::max(1, IntAttr(servers, "НаОдномУзле", 0));
  const Integer portLimit = std::max(1, IntAttr(servers, "НаОдномПорту", 0));
  auto run = std::make_unique<TRun>(*this, xml, servers);
  for (Integer i = 0; i < servers->GetNodeCount(); ++i) {
    TXMLNodes* server = servers->GetNode(i);
    if (!plat::AnsiSameText(server->Name(), "Сервер")) continue;
    const AnsiString address = server->GetValue("Адрес");
    const size_t colon = address.find(':');
    if (colon == AnsiString::npos || colon == 0) continue;
    run->Server(address.substr(0, colon), hostLimit, portLimit).Add(server, i);
  }
  if (run->Registered < 1 || run->Thrdc < 1) return 0;
  run->Launch();
  FRun = std::move(run);
  return FRun->Registered;
}

Integer THTTPSpray::Wait(Cardinal timeoutMs) {
  if (!FRun) return -1;
  bool signalled = false;
  if (!FStopCheck) {
    signalled = FRun->JobcEvent.WaitFor(timeoutMs);
  } else {
    // In slices, so that a stopped script does not wait on.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      Cardinal slice = 100;
      if (timeoutMs != NoLimit) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start).count();
        if (spent >= timeoutMs) break;
        slice = std::min<Cardinal>(slice, timeoutMs - static_cast<Cardinal>(spent));
      }
      if ((signalled = FRun->JobcEvent.WaitFor(slice)) || FStopCheck()) break;
    }
  }
  Deliver();
  if (!signalled) return 0;
  const Integer finished = FRun->FinishedCount();
  if (finished < FRun->Registered) return finished;
  FRun->Quit.WaitFor(NoLimit);
  return Completed();
}

Integer THTTPSpray::Quit() { return Stop(false); }

Integer THTTPSpray::Kill() { return Stop(true); }

Integer THTTPSpray::Stop(bool kill) {
  if (!FRun) return -1;
  FRun->EachService([kill](TSrv::TSvc& svc) {
    for (auto& thrd : svc.ThrdAll) kill ? thrd->Kill() : thrd->Quit();
  });
  FRun->Quit.WaitFor(NoLimit);
  return Completed();
}

Integer THTTPSpray::Completed() {
  FRun->WaitAll->Stop();
  Deliver();
  const Integer finished = FRun->FinishedCount();
  FRun.reset();
  return finished;
}

void THTTPSpray::Deliver() {
  if (!FRun || FForgotten || FRun->Root->IndexOfNode(FRun->Servers) < 0) return;
  TXMLNodes* servers = FRun->Servers;
  FRun->EachService([servers](TSrv::TSvc& svc) { svc.Deliver(servers); });
}

void THTTPSpray::Forget() { FForgotten = true; }

}  // namespace ablnet
