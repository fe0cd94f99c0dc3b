#include "TCPPool.h"

#include "CodePage.h"
#include "Files.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

extern char** environ;

namespace qrv {

namespace {

// A port text as a number: 80 when it is none or 0.
Word PortOf(const AnsiString& text) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 80;
  const int value = std::stoi(text);
  return value > 0 && value <= 65535 ? static_cast<Word>(value) : 80;
}

bool HasLineBreak(const AnsiString& text) { return text.find_first_of("\r\n") != AnsiString::npos; }

AnsiString StreamText(plat::TStream* stream) {
  AnsiString text(static_cast<size_t>(stream->Size()), '\0');
  stream->Seek(0, plat::soFromBeginning);
  if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  return text;
}

void ReplaceWithText(plat::TStream* stream, const AnsiString& text) {
  stream->SetSize(0);
  stream->Seek(0, plat::soFromBeginning);
  if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

const char* const SBadRequestHead = "Недопустимый символ перевода строки в запросе";

}  // namespace

// --- TTCPThread ----------------------------------------------------------------------

TTCPThread::TTCPThread(bool CreateSuspended, TNetAutoObject* Pool, const AnsiString& Request, TTCPResult* Result,
                       Integer TimeOut)
    : TThread(CreateSuspended), FRequest(Request), FResult(Result), FPool(Pool), FTimeOut(TimeOut) {
  SetFreeOnTerminate(true);
}

TTCPThread::TTCPThread(const AnsiString& Address, const AnsiString& StrPort, const AnsiString& Request,
                       TTCPResult* Result, Integer TimeOut)
    : TTCPThread(true, nullptr, Request, Result, TimeOut) {
  FAddress = Address;
  FPort = PortOf(StrPort);
}

TTCPThread* TTCPThread::CreateWithPool(TNetAutoObject* Pool, const AnsiString& Request, TTCPResult* Result,
                                       Integer TimeOut) {
  // A pooled request without a time-out would give up at the first wait.
  return new TTCPThread(true, Pool, Request, Result, TimeOut > 0 ? TimeOut : DefaultRequestTimeOut);
}

TTCPThread* TTCPThread::CreateToSend(const AnsiString& Address, const AnsiString& StrPort, const AnsiString& Request,
                                     plat::TStream* Stream, plat::HWND Handle, plat::UINT ExitMsg) {
  auto* result = new TTCPResult();
  result->SetHandle(Handle);
  result->SetExitMsg(ExitMsg);
  if (Stream && Stream->Size() > 0) result->Stream()->CopyFrom(Stream, 0);
  auto* thread = new TTCPThread(Address, StrPort, Request, result, DefaultRequestTimeOut);
  thread->FFreeRes = true;
  thread->Start();
  return thread;
}

TTCPThread::~TTCPThread() {
  if (FFreeRes)
    delete FResult;
  else if (FResult)
    FResult->SetTerminated(true);
}

void TTCPThread::TerminatedSet() {
  if (FResult) FResult->SetTerminated(true);
}

void TTCPThread::Execute() {
  if (!FResult) return;
  if (FPool) {
    FPool->ExecutePooled(*FResult, FRequest, FTimeOut);
    return;
  }
  SOCKET socket = plat::INVALID_SOCKET;
  if (OpenClientSocket(socket, FAddress, FPort, FResult))
    ExecuteTCPRequest(socket, FRequest, FResult, FTimeOut);
  else
    NotifyRequestEnd(FResult);
  CloseClientSocket(socket);
}

// --- TTimerThread -------------------------------------------------------------------

TTimerThread::TTimerThread(TNetAutoObject* Adapter, Integer Interval)
    : TThread(true), FAdapter(Adapter), FInterval(Interval) {
  SetFreeOnTerminate(true);
}

void TTimerThread::Execute() {
  plat::MSG msg;
  plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);  // the queue exists before anyone posts the quit
  TCPLog(tlPool, "CreateTimerThread", "", plat::GetCurrentThreadId(), 0, nullptr, tlTimerAction);
  TNetAutoObject* adapter = FAdapter;
  plat::HWND wnd = plat::AllocateHWnd([adapter](plat::TMessage& m) {
    if (m.Msg != plat::WM_TIMER) return;
    try {
      adapter->FlushSockets();
    } catch (...) {
      // a failed tick must not end the housekeeping
    }
  });
  plat::SetTimer(wnd, 1, static_cast<plat::UINT>(std::max<Integer>(FInterval, 1)));
  while (plat::GetMessage(msg) != 0) plat::DispatchMessage(msg);
  plat::KillTimer(wnd, 1);
  plat::DeallocateHWnd(wnd);
  TCPLog(tlPool, "DeleteTimerThread", "", plat::GetCurrentThreadId(), 0, nullptr, tlTimerAction);
}

// --- TNetAutoObject: life and requests --------------------------------------------------

TNetAutoObject::TNetAutoObject(const UnicodeString& FileName) : FServerFileName(FileName) {}

TNetAutoObject::~TNetAutoObject() {
  DoneSocketPool();
  // A timer thread may still be leaving its last tick.
  for (auto& handle : FTimerThreads) handle->WaitFor();
}

void TNetAutoObject::AfterConstruction() {
  PoolLog("InitSocketPool", 0, 0);
  StartServer();
}

void TNetAutoObject::BeforeDestruction() { StopServer(); }

AnsiString TNetAutoObject::GetHost() {
  if (FAddress.empty() || FPort == 0) return AnsiString();
  return FAddress + ":" + std::to_string(FPort);
}

void TNetAutoObject::SetHost(const AnsiString& Host) {
  if (Host == GetHost()) return;
  if (!GetHost().empty()) StopServer();
  if (!Host.empty()) {
    const size_t colon = Host.find(':');
    FAddress = Host.substr(0, colon);
    FPort = colon == AnsiString::npos ? 80 : PortOf(Host.substr(colon + 1));
    FIsLocal = false;
  } else {
    FAddress.clear();
    FPort = 0;
    StartServer();
  }
  ResetSockets();
}

AnsiString TNetAutoObject::GetCommandRequest(const AnsiString& Command, plat::TStream* Stream,
                                             const AnsiString& ContType) {
  const bool post = Stream && Stream->Size() > 0;
  const AnsiString type = ContType.empty() ? FContType : ContType;
  const AnsiString prefix = GetURLParams();
  if (HasLineBreak(Command) || HasLineBreak(prefix) || (post && HasLineBreak(type))) return AnsiString();
  AnsiString head = (post ? "POST " : "GET ") + prefix + "/" + Command + " HTTP/1.0\r\nHost: " + GetHost() + "\r\n";
  if (FKeepConnTime > 0) head += "Connection: keep-alive\r\n";
  if (post) {
    if (!type.empty()) head += "Content-type: " + type + "\r\n";
    head += "Content-length: " + std::to_string(Stream->Size()) + "\r\n";
  }
  return head + GetHeaderParams() + "\r\n";
}

bool TNetAutoObject::ReceiveStream(const AnsiString& Command, plat::TStream* Stream, const AnsiString& ContType) {
  if (!Stream || FAddress.empty()) {
    if (Stream) ReplaceWithText(Stream, SNoServerAddress);
    return false;
  }
  const AnsiString head = GetCommandRequest(Command, Stream, ContType);
  if (head.empty()) {
    ReplaceWithText(Stream, SBadRequestHead);
    return false;
  }
  TTCPResult res(Stream);
  bool connectFailed = false;
  const bool ok = ExecutePooled(res, head, DefaultRequestTimeOut, &connectFailed);
  // A request that went out and failed leaves its message; a connection
  // that never came leaves the stream as it was. The failed request's socket
  // is already gone; the other sockets of the pool may be busy with other
  // threads' requests and stay.
  if (!ok && !connectFailed) ReplaceWithText(Stream, res.ErrorMessage());
  return ok;
}

AnsiString TNetAutoObject::ReceiveString(const AnsiString& Command, const AnsiString& Content) {
  plat::TMemoryStream stream;
  if (!Content.empty()) stream.WriteBuffer(Content.data(), static_cast<Integer>(Content.size()));
  if (!ReceiveStream(Command, &stream, FContType) || stream.Size() == 0) return AnsiString();
  return StreamText(&stream);
}

void TNetAutoObject::SendStream(const AnsiString& Command, plat::TStream* Stream, const AnsiString& ContType) {
  if (FAddress.empty()) return;
  const AnsiString head = GetCommandRequest(Command, Stream, ContType);
  if (head.empty()) return;
  TTCPThread::CreateToSend(FAddress, std::to_string(FPort), head, Stream, 0, 0);
}

void TNetAutoObject::SendString(const AnsiString& Command, const AnsiString& Text) {
  if (FPort == 0) return;
  plat::TStringStream stream(Text);
  SendStream(Command, &stream, FContType);
}

namespace {

// A kept-alive socket has nothing to say between two exchanges: one that
// reads as ready (the server closed it, reset it or sent stray bytes) or
// in error cannot carry the next request.
bool PooledSocketIdle(SOCKET socket) {
  bool readable = false, inError = false;
  return plat::SelectRead(socket, 0, readable, inError) == 0 && !readable && !inError;
}

// GET and HEAD ask for nothing to be done: sending one twice is harmless.
bool IdempotentRequest(const AnsiString& request) {
  return request.rfind("GET ", 0) == 0 || request.rfind("HEAD ", 0) == 0;
}

}  // namespace

bool TNetAutoObject::ExecutePooled(TTCPResult& Res, const AnsiString& Request, Integer TimeOut, bool* ConnectFailed) {
  bool reused = false;
  SOCKET socket = GetPoolSocket(&Res, reused);
  if (reused && !PooledSocketIdle(socket)) {
    // Closed by the server while it lay in the pool: nothing was sent on
    // it yet, so the request simply goes on a fresh one.
    DropSocket(socket);
    socket = NewPoolSocket(&Res);
    reused = false;
  }
  const bool failedToConnect = !Res.ErrorMessage().empty();
  if (ConnectFailed) *ConnectFailed = failedToConnect;
  if (failedToConnect) {
    ReleaseSocket(socket);
    NotifyRequestEnd(&Res);
    return false;
  }
  // On a reused socket the end is told only once the retry is decided.
  const plat::UINT exitMsg = Res.ExitMsg();
  if (reused) Res.SetExitMsg(0);
  ExecuteTCPRequest(socket, Request, &Res, TimeOut);
  if (reused) {
    Res.SetExitMsg(exitMsg);
    // Nothing of a reply came. The request goes once more on a fresh socket
    // only when the server cannot have acted on it (it was not all written)
    // or acting twice does no harm (GET, HEAD); otherwise the failure, a
    // time-out included, is the answer.
    const bool noReply = Res.Status() == 0 && !Res.ErrorMessage().empty() && !Res.Terminated();
    if (noReply && (!Res.RequestSent() || IdempotentRequest(Request))) {
      DropSocket(socket);
      socket = NewPoolSocket(&Res);
      if (!Res.ErrorMessage().empty()) {
        if (ConnectFailed) *ConnectFailed = true;
        ReleaseSocket(socket);
        NotifyRequestEnd(&Res);
        return false;
      }
      ExecuteTCPRequest(socket, Request, &Res, TimeOut);
    } else {
      NotifyRequestEnd(&Res);
    }
  }
  // Only a socket whose last reply ended cleanly goes back: after a failure,
  // a time-out, a stop or a reply ended by the close, whatever the server
  // sends later would be read as the answer to the next request.
  const bool ok = Res.ErrorMessage().empty();
  if (ok && Res.Reusable())
    ReleaseSocket(socket);
  else
    DropSocket(socket);
  return ok;
}

// --- the pool ---------------------------------------------------------------------

void TNetAutoObject::PoolLog(const AnsiString& Event, SOCKET Socket, Integer Value) {
  TCPLog(tlPool, Event, FAddress, Socket, Value);
}

Integer TNetAutoObject::PoolCount() {
  plat::TCriticalSectionGuard guard(FLocks);
  return static_cast<Integer>(FPool.size());
}

SOCKET TNetAutoObject::GetPoolSocket(TTCPResult* TCPRes) {
  bool reused = false;
  return GetPoolSocket(TCPRes, reused);
}

SOCKET TNetAutoObject::GetPoolSocket(TTCPResult* TCPRes, bool& Reused) {
  Reused = false;
  if (FKeepConnTime <= 0) {
    SOCKET socket = plat::INVALID_SOCKET;
    OpenClientSocket(socket, FAddress, static_cast<Word>(FPort), TCPRes);
    return socket;
  }
  {
    // Only free sockets are handed out: a thread already inside a request
    // (a nested use) gets a socket of its own, so two requests never share
    // one connection.
    plat::TCriticalSectionGuard guard(FLocks);
    for (auto& entry : FPool) {
      if (entry->Owner != 0) continue;
      entry->Owner = plat::GetCurrentThreadId();
      entry->UseCount = 1;
      PoolLog("GetFreeSocket", entry->Socket, static_cast<Integer>(FPool.size()));
      Reused = true;
      return entry->Socket;
    }
  }
  return NewPoolSocket(TCPRes);
}

SOCKET TNetAutoObject::NewPoolSocket(TTCPResult* TCPRes) {
  if (PoolCount() == 0) PoolLog("InitSocketPool", 0, 0);
  SOCKET socket = plat::INVALID_SOCKET;
  if (!OpenClientSocket(socket, FAddress, static_cast<Word>(FPort), TCPRes)) return socket;
  {
    plat::TCriticalSectionGuard guard(FLocks);
    auto entry = std::make_unique<TPoolEntry>();
    entry->Socket = socket;
    entry->Owner = plat::GetCurrentThreadId();
    entry->UseCount = 1;
    FPool.push_back(std::move(entry));
    PoolLog("AddPoolSocket", socket, static_cast<Integer>(FPool.size()));
  }
  if (FTimerThreadID.load() == 0) StartTimerThread();
  return socket;
}

void TNetAutoObject::ReleaseSocket(SOCKET Socket) {
  if (FKeepConnTime <= 0) {
    CloseClientSocket(Socket);
    return;
  }
  {
    plat::TCriticalSectionGuard guard(FLocks);
    for (auto& entry : FPool) {
      if (entry->Socket != Socket) continue;
      if (--entry->UseCount <= 0) {
        entry->UseCount = 0;
        entry->Owner = 0;
        entry->IdleTicks = 0;
        PoolLog("ReleaseSocket", Socket, static_cast<Integer>(FPool.size()));
      }
      return;
    }
  }
  // Not in the pool: its connection failed, or the pool was emptied while
  // it was busy. Its user closes it.
  CloseClientSocket(Socket);
}

void TNetAutoObject::DropSocket(SOCKET Socket) {
  {
    plat::TCriticalSectionGuard guard(FLocks);
    std::erase_if(FPool, [&](const auto& entry) { return entry->Socket == Socket; });
  }
  CloseClientSocket(Socket);
}

void TNetAutoObject::FlushSockets() {
  std::vector<SOCKET> closing;
  bool empty = false;
  {
    plat::TCriticalSectionGuard guard(FLocks);
    std::erase_if(FPool, [&](const auto& entry) {
      if (entry->Owner != 0 || ++entry->IdleTicks <= FKeepConnTime) return false;
      closing.push_back(entry->Socket);
      return true;
    });
    empty = FPool.empty();
  }
  if (empty) StopTimerThread();
  if (closing.empty()) return;
  PoolLog("FlushSockets", 0, static_cast<Integer>(closing.size()));
  for (SOCKET socket : closing) CloseClientSocket(socket);
}

// Free sockets are closed here; a busy one leaves the pool but stays open
// for the thread using it, which closes it on release (its descriptor must
// not be reused by another connection while that thread still reads it).
void TNetAutoObject::DoneSocketPool() {
  PoolLog("DoneSocketPool", 0, PoolCount());
  StopTimerThread();
  std::vector<std::unique_ptr<TPoolEntry>> entries;
  {
    plat::TCriticalSectionGuard guard(FLocks);
    entries.swap(FPool);
  }
  for (auto& entry : entries)
    if (entry->Owner == 0) CloseClientSocket(entry->Socket);
}

void TNetAutoObject::ResetSockets() {
  DoneSocketPool();
  PoolLog("InitSocketPool", 0, 0);
}

void TNetAutoObject::StartTimerThread() {
  plat::TCriticalSectionGuard guard(FLocks);
  if (FTimerThreadID.load() != 0) return;
  auto* thread = new TTimerThread(this, TimerInterval);
  FTimerThreadHandle = thread->Handle();
  std::erase_if(FTimerThreads, [](const auto& handle) { return handle->Finished(); });
  FTimerThreads.push_back(FTimerThreadHandle);
  thread->Start();
  FTimerThreadID.store(FTimerThreadHandle->ThreadID());
}

// Posts the quit to the timer thread and waits up to a second for its end
// (not when the timer thread itself flushed the pool empty).
void TNetAutoObject::StopTimerThread() {
  std::shared_ptr<plat::TThreadHandle> handle;
  DWORD id = 0;
  {
    plat::TCriticalSectionGuard guard(FLocks);
    id = FTimerThreadID.exchange(0);
    handle.swap(FTimerThreadHandle);
  }
  if (id == 0 || !handle) return;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
  // Its queue may not exist yet in the first moments of the thread.
  while (!plat::PostThreadMessage(id, plat::WM_QUIT, 0, 0) && !handle->Finished() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (id != plat::GetCurrentThreadId()) handle->WaitFor(1000);
}

// --- a local server ---------------------------------------------------------------------

void TNetAutoObject::StartServer() {
  FIsLocal = false;
  if (FServerFileName.empty()) return;
  const AnsiString path = plat::UnicodeToUtf8(FServerFileName);
  if (!plat::FileExists(path)) return;
  // The waiting thread has its queue before the program learns its id.
  std::promise<DWORD> ready;
  std::atomic<pid_t> child{0};
  std::atomic<bool> spawnFailed{false};
  Integer port = 0;
  std::thread waiter([&] {
    plat::MSG msg;
    plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);
    ready.set_value(plat::GetCurrentThreadId());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LocalServerWait);
    const plat::UINT_PTR tick = plat::SetTimer(0, 0, 50);
    // Bounded: the port, a quit, the end of the program or the limit.
    while (plat::GetMessage(msg) != 0) {
      if (msg.message == WM_SERVER_PORT) {
        port = static_cast<Integer>(msg.wParam);
        break;
      }
      if (msg.message != plat::WM_TIMER || msg.wParam != tick) continue;
      if (spawnFailed || std::chrono::steady_clock::now() >= deadline) break;
      int status = 0;
      const pid_t pid = child.load();
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    plat::KillTimer(0, tick);
  });
  const std::string argument = std::to_string(ready.get_future().get());
  std::string program = path;
  char* argv[] = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0)
    child = pid;
  else
    spawnFailed = true;
  waiter.join();
  if (port <= 0 || port > 65535) return;
  FPort = port;
  FAddress = "localhost";
  FIsLocal = true;
  ReceiveString("server~enter");
}

void TNetAutoObject::StopServer() {
  if (!FIsLocal) return;
  SendStream(ExitCommand(), nullptr, AnsiString());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace qrv
