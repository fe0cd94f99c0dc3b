#include "uSynchBooks.h"

#include "FormatText.h"

namespace dbgate {

namespace {

// Seconds the sender waits for a server's reply data.
constexpr Integer NoticeReplyWait = 30;

AnsiString Cut(const AnsiString& text) { return text.size() > NoticeTextWidth ? text.substr(0, NoticeTextWidth) : text; }

}  // namespace

TBookNotices::~TBookNotices() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
    FQueue.clear();
    if (FCurrent) FCurrent->SetTerminated(true);
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TBookNotices::Setup(std::vector<TNoticeServer> servers, const AnsiString& prefix) {
  FServers = std::move(servers);
  FPrefix = prefix;
}

void TBookNotices::Queue(TBookNotice notice) {
  if (FServers.empty()) return;
  notice.Module = Cut(notice.Module);
  notice.Book = Cut(notice.Book);
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FStop) return;
    FQueue.push_back(std::move(notice));
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  }
  FWake.notify_one();
}

Integer TBookNotices::Waiting() {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<Integer>(FQueue.size());
}

AnsiString TBookNotices::RequestOf(const TBookNotice& notice, const TNoticeServer& server) const {
  return FPrefix + "&Module=" + qrv::EncodeURLValue(notice.Module) + "&Command=SynchBook&Name=" +
         qrv::EncodeURLValue(notice.Book) +
         plat::CFormat("&Key=%d&Status=%d&order=%d&ConnectNo=%d", {notice.Key, notice.Status, notice.Order ? 1 : 0,
                                                                  notice.ConnNo}) +
         " HTTP/1.1\r\nHost: " + server.Host + ":" + std::to_string(server.Port) + "\r\nConnection: close\r\n\r\n";
}

bool TBookNotices::Stopping() {
  std::lock_guard<std::mutex> guard(FLock);
  return FStop;
}

void TBookNotices::Run() {
  for (;;) {
    std::vector<TBookNotice> batch;
    {
      std::unique_lock<std::mutex> guard(FLock);
      FWake.wait(guard, [this] { return FStop || !FQueue.empty(); });
      if (FStop) return;
      batch.swap(FQueue);
    }
    try {
      SendBatch(batch);
    } catch (const std::exception&) {
      // A failing batch is dropped; the next one still goes.
    }
  }
}

void TBookNotices::SendBatch(const std::vector<TBookNotice>& batch) {
  const Integer count = static_cast<Integer>(batch.size());
  plat::WriteLogInfo("DBGate", "StartSynchBooks", 4, count);
  for (const TBookNotice& notice : batch) {
    if (notice.Book.empty()) continue;
    for (const TNoticeServer& server : FServers) {
      if (Stopping()) return;
      SendOne(RequestOf(notice, server), server);
    }
  }
  plat::WriteLogInfo("DBGate", "StopSynchBooks", 4, count);
}

void TBookNotices::SendOne(const AnsiString& request, const TNoticeServer& server) {
  qrv::TTCPResult result;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FStop) return;
    FCurrent = &result;
  }
  plat::SOCKET socket = plat::INVALID_SOCKET;
  if (qrv::OpenClientSocket(socket, server.Host, server.Port, &result))
    qrv::ExecuteTCPRequest(socket, request, &result, NoticeReplyWait);
  qrv::CloseClientSocket(socket);
  std::lock_guard<std::mutex> guard(FLock);
  FCurrent = nullptr;
}

}  // namespace dbgate
