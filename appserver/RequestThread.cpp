#include "RequestThread.h"

namespace corvsrv {

namespace {

thread_local TRequestThread* CurrentRequestThread = nullptr;

}  // namespace

TRequestThread::TRequestThread(qrv::TXMLRequest* request, std::function<void(qrv::TXMLRequest*)> run)
    : FRequest(request), FRun(std::move(run)) {}

TRequestThread::~TRequestThread() {
  Stop();
  if (!FThread.joinable()) return;
  // The thread's own last reference: it ends by itself right after.
  if (FThread.get_id() == std::this_thread::get_id())
    FThread.detach();
  else
    FThread.join();
}

TRequestThread* TRequestThread::Current() { return CurrentRequestThread; }

void TRequestThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

void TRequestThread::Execute() {
  FThreadID = plat::GetCurrentThreadId();
  CurrentRequestThread = this;
  FRun(FRequest.get());
  FRun = nullptr;  // lets go of what the run held (its session)
  CurrentRequestThread = nullptr;
  std::lock_guard<std::mutex> guard(FLock);
  FState = rsFinished;
  FChanged.notify_all();
}

TRequestThread::TState TRequestThread::WaitTurn() {
  std::unique_lock<std::mutex> guard(FLock);
  FChanged.wait(guard, [this] { return FState != rsRunning; });
  return FState;
}

qrv::IXMLRequest* TRequestThread::Asking() {
  std::lock_guard<std::mutex> guard(FLock);
  return FState == rsAsking ? FAsking : nullptr;
}

bool TRequestThread::Ask(qrv::IXMLRequest* request) {
  std::unique_lock<std::mutex> guard(FLock);
  if (FStopped) return false;
  FAsking = request;
  FAnswered = false;
  FState = rsAsking;
  FChanged.notify_all();
  FChanged.wait(guard, [this] { return FState != rsAsking; });
  FAsking = nullptr;
  return FAnswered;
}

bool TRequestThread::Resume(qrv::TXMLNodes* answer) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FState != rsAsking || !FAsking) return false;
  if (answer) {
    plat::TMemoryStream raw;
    answer->SaveRawStream(&raw);
    raw.SetPosition(0);
    qrv::TXMLNodes* result = FAsking->Get_Handle()->NodeByName("Result", true);
    result->LoadRawStream(&raw);
    result->SetName("Result");
  }
  FAnswered = answer != nullptr;
  FState = rsRunning;
  FChanged.notify_all();
  return true;
}

void TRequestThread::Stop() {
  std::lock_guard<std::mutex> guard(FLock);
  FStopped = true;
  if (FState == rsAsking) {
    FAnswered = false;
    FState = rsRunning;
    FChanged.notify_all();
  }
}

}  // namespace corvsrv
