// Request threads and the keep-alive client of a remote server of the
// system's kind: TTCPThread runs one request on a thread of its own,
// TNetAutoObject builds request heads for "module~command" paths, keeps a
// pool of keep-alive sockets (one in use per thread at a time) and can start
// a local server program and wait for its port; TTimerThread closes pooled
// sockets that stayed idle too long.
#pragma once
#include "TCPTools.h"
#include "Threads.h"

#include <memory>
#include <vector>

namespace qrv {

using plat::DWORD;
using plat::UnicodeString;

class TNetAutoObject;

// Wait limit of a request, in seconds, when the caller gives none.
inline constexpr Integer DefaultRequestTimeOut = 540;
// How long StartServer waits for a started server to report its port (ms).
inline constexpr Integer LocalServerWait = 30000;
// The message a started server posts with its listening port.
inline constexpr plat::UINT WM_SERVER_PORT = plat::WM_USER + 1;

// One request on a thread of its own; the thread frees itself at its end.
class TTCPThread : public plat::TThread {
 public:
  // A fresh socket to Address:StrPort (80 when StrPort is no number or 0).
  // The caller's result is used, not owned. Created suspended.
  TTCPThread(const AnsiString& Address, const AnsiString& StrPort, const AnsiString& Request, TTCPResult* Result,
             Integer TimeOut);
  // A socket of Pool's keep-alive pool. Created suspended.
  static TTCPThread* CreateWithPool(TNetAutoObject* Pool, const AnsiString& Request, TTCPResult* Result,
                                    Integer TimeOut = DefaultRequestTimeOut);
  // Fire and forget: a result of its own over a copy of Stream as the body,
  // the window told through ExitMsg; starts at once.
  static TTCPThread* CreateToSend(const AnsiString& Address, const AnsiString& StrPort, const AnsiString& Request,
                                  plat::TStream* Stream, plat::HWND Handle, plat::UINT ExitMsg);
  // Frees an owned result; otherwise sets the caller's result's Terminated
  // to tell a waiting owner that the thread is gone.
  ~TTCPThread() override;

  const AnsiString& Address() const { return FAddress; }
  Word Port() const { return FPort; }
  const AnsiString& Request() const { return FRequest; }
  void SetRequest(const AnsiString& value) { FRequest = value; }
  TTCPResult* TCPRes() const { return FResult; }
  void SetTCPRes(TTCPResult* value) { FResult = value; }

 protected:
  void Execute() override;
  // Stopping the thread stops the reading.
  void TerminatedSet() override;

 private:
  TTCPThread(bool CreateSuspended, TNetAutoObject* Pool, const AnsiString& Request, TTCPResult* Result,
             Integer TimeOut);

  AnsiString FAddress;
  AnsiString FRequest;
  Word FPort = 80;
  TTCPResult* FResult = nullptr;
  bool FFreeRes = false;
  TNetAutoObject* FPool = nullptr;
  Integer FTimeOut = DefaultRequestTimeOut;
};

// The client object of one remote server. Create it with
// plat::Construct<TNetAutoObject>(...) and free it with plat::Free: starting
// and stopping a local server are virtual.
class TNetAutoObject : public plat::TObject {
 public:
  explicit TNetAutoObject(const UnicodeString& FileName = UnicodeString());
  ~TNetAutoObject() override;
  void AfterConstruction() override;   // StartServer
  void BeforeDestruction() override;   // StopServer, then the pool goes

  virtual AnsiString GetHost();
  virtual void SetHost(const AnsiString& Host);
  // Text put in front of the request path, and extra header lines (every one
  // ending with CR LF); both empty in this class.
  virtual AnsiString GetURLParams() { return AnsiString(); }
  virtual AnsiString GetHeaderParams() { return AnsiString(); }
  static AnsiString ExitCommand() { return "exit"; }
  virtual void StartServer();
  virtual void StopServer();
  // The synchronous request: Stream carries the body in and the reply body
  // (or the error message) out.
  virtual bool ReceiveStream(const AnsiString& Command, plat::TStream* Stream, const AnsiString& ContType);
  // The request head; empty when Command, the URL prefix or the content
  // type hold a line break (a head must not be split by its parameters).
  virtual AnsiString GetCommandRequest(const AnsiString& Command, plat::TStream* Stream, const AnsiString& ContType);

  // Fire and forget; nothing without an address.
  void SendStream(const AnsiString& Command, plat::TStream* Stream, const AnsiString& ContType);
  void SendString(const AnsiString& Command, const AnsiString& Text);
  // The reply as text; empty on failure.
  AnsiString ReceiveString(const AnsiString& Command, const AnsiString& Content = AnsiString());

  // A socket for the calling thread: a free pooled one, else a new one.
  // Connection failures are in TCPRes; the socket is returned anyway.
  SOCKET GetPoolSocket(TTCPResult* TCPRes);
  void ReleaseSocket(SOCKET Socket);
  // One timer tick: ages free sockets and closes those idle too long.
  void FlushSockets();
  // Empties the pool: free sockets are closed, busy ones are closed by
  // their users when they release them. Only a socket's user closes it.
  void DoneSocketPool();
  void ResetSockets();
  // Runs a request on a pooled socket; a kept-alive socket that the server
  // closed meanwhile is replaced by a fresh one. When no reply byte came on
  // a reused socket, the request is sent once more on a fresh socket only if
  // it was not all written or is a GET or HEAD: a POST the server may have
  // acted on is never sent twice. True on success; a
  // failed connection leaves ConnectFailed set. The socket goes back to the
  // pool only after a success whose reply ended cleanly; otherwise it is
  // closed, and nothing else in the pool is touched.
  bool ExecutePooled(TTCPResult& Res, const AnsiString& Request, Integer TimeOut, bool* ConnectFailed = nullptr);

  const UnicodeString& ServerFileName() const { return FServerFileName; }
  void SetServerFileName(const UnicodeString& value) { FServerFileName = value; }
  const AnsiString& Address() const { return FAddress; }
  void SetAddress(const AnsiString& value) { FAddress = value; }
  Integer Port() const { return FPort; }
  void SetPort(Integer value) { FPort = value; }
  const AnsiString& ContType() const { return FContType; }
  void SetContType(const AnsiString& value) { FContType = value; }
  Integer KeepConnTime() const { return FKeepConnTime; }
  void SetKeepConnTime(Integer value) { FKeepConnTime = value; }
  bool IsLocal() const { return FIsLocal; }
  // Sockets in the pool, in use or free.
  Integer PoolCount();
  bool TimerRunning() const { return FTimerThreadID.load() != 0; }

  // Milliseconds between the housekeeping ticks.
  Integer TimerInterval = 1000;

 private:
  friend class TTimerThread;
  struct TPoolEntry {
    SOCKET Socket = plat::INVALID_SOCKET;
    DWORD Owner = 0;       // thread using it; 0 = free
    Integer UseCount = 0;
    Integer IdleTicks = 0;
  };

  SOCKET GetPoolSocket(TTCPResult* TCPRes, bool& Reused);
  SOCKET NewPoolSocket(TTCPResult* TCPRes);
  void DropSocket(SOCKET Socket);
  void StartTimerThread();
  void StopTimerThread();
  void PoolLog(const AnsiString& Event, SOCKET Socket, Integer Value);

  Integer FPort = 0;
  AnsiString FAddress;
  UnicodeString FServerFileName;
  AnsiString FContType;
  Integer FKeepConnTime = 0;
  std::vector<std::unique_ptr<TPoolEntry>> FPool;
  plat::TCriticalSection FLocks;
  std::atomic<DWORD> FTimerThreadID{0};
  std::shared_ptr<plat::TThreadHandle> FTimerThreadHandle;
  std::vector<std::shared_ptr<plat::TThreadHandle>> FTimerThreads;  // all started, waited for at the end
  bool FIsLocal = false;
};

// The pool's housekeeping thread: a hidden window with a timer that calls
// FlushSockets on every tick, until a quit message.
class TTimerThread : public plat::TThread {
 public:
  TTimerThread(TNetAutoObject* Adapter, Integer Interval);

 protected:
  void Execute() override;

 private:
  TNetAutoObject* FAdapter = nullptr;
  Integer FInterval = 1000;
};

}  // namespace qrv
