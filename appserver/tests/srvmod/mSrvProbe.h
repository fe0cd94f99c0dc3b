// A module that watches how the server runs requests: "Meet" waits until a
// number of requests are inside the module together (or a time runs out),
// "Count" keeps a per-session counter in the session's context, "Ask"
// asks the client and replies its answer, "Fail" raises, and every request counts how many of its session run at once.
// "BookPut" (ID, Name) stores a row of a small book on connection 0, whose
// changes other servers of the configuration hear of, and "BookGet" (ID)
// answers the name this server holds in its copy of the book.
#pragma once
#include "ProjectModule.h"
#include "SrvTestModX.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace qrv {
class TDataField;
class TDataManager;
}  // namespace qrv

namespace srvtestmod {

class TpmSrvProbe : public qrv::TElementImpl<TpmSrvProbe, qrv::TProjectModule, ISrvProbe> {
 public:
  explicit TpmSrvProbe(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return plat::GUIDToString(CLSID_SrvProbe); }
  static plat::AnsiString WebIdent() { return WebIdentSrvProbe; }
  Integer Version() override { return 1; }
  qrv::TClientContextClass GetContextClass() override;

  Integer LiveContexts() override;
  Integer MostInOneSession() override;
  Integer Handled() override;

 private:
  bool Handle(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool Meet(Integer count, Integer waitMs);
  // The book, opened on first use.
  qrv::TDataManager* Book();
  void BookPut(Integer id, const plat::AnsiString& name);
  plat::AnsiString BookGet(Integer id);

  std::mutex FLock;
  std::condition_variable FArrived;
  Integer FInside = 0;    // waiting for the next meeting
  Integer FMeetings = 0;  // meetings held so far
  Integer FMostInOneSession = 0;
  Integer FHandled = 0;
  std::map<plat::AnsiString, Integer> FBySession;
  qrv::TDataManager* FBook = nullptr;
  qrv::TDataField* FBookID = nullptr;
  qrv::TDataField* FBookName = nullptr;
};

// The audit interface on a module base, so that the registration file does
// not name this test library as the system's audit service: a session finds
// it only once the module was made by its web identifier.
using TSrvAuditBase = plat::TInterfaced<qrv::TProjectModule, qrv::IProjectAudit>;

// An audit service that writes a journal in memory.
class TpmSrvAudit : public qrv::TElementImpl<TpmSrvAudit, TSrvAuditBase, ISrvAuditProbe> {
 public:
  using TElementImpl::TElementImpl;
  static plat::AnsiString StrGUID() { return plat::GUIDToString(CLSID_SrvAudit); }
  static plat::AnsiString WebIdent() { return "srvaudit"; }

  plat::WordBool AllowRegister(Integer event, Integer objType) override { return (event & 1) ? -1 : 0; }
  Integer RegisterUser(const plat::AnsiString& configName, const plat::AnsiString& orgName,
                       const plat::AnsiString& userName, const plat::AnsiString& sysName,
                       const plat::AnsiString& computer, const plat::AnsiString& address,
                       const plat::AnsiString& clientVer, const plat::AnsiString& webServer) override;
  void RegisterEvent(Integer userID, Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                     const char* info) override;
  Integer GetObjectOptions(const plat::AnsiString& objName) override { return 0; }
  // Journals "notify:<id>" and moves the session's number on.
  plat::WordBool CheckNotification(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer& notificationID,
                                   Integer& notifyStatus) override;
  plat::WordBool CopyDSigns(Integer, Integer, Integer, Integer) override { return 0; }
  Integer GetDataBaseID(const char*) override { return 0; }
  void GetUserText(Integer, qrv::TText&, Integer) override {}

  plat::AnsiString Journal() override;
  void SetFailing(bool value) override { FFailing = value; }

 private:
  std::mutex FLock;
  plat::AnsiString FJournal;
  std::atomic<bool> FFailing{false};
  Integer FUsers = 0;
};

}  // namespace srvtestmod
