#include "mSrvProbe.h"

#include "DataMan.h"
#include "FreeSrv.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "SrvUtils.h"

#include <atomic>
#include <chrono>

namespace srvtestmod {

namespace {

std::atomic<Integer> ProbeContextCount{0};

constexpr const char* BookScript =
    "[PumpData]\r\n{select * from ProbeBook}\r\n\r\n"
    "[InsertData]\r\n{insert into ProbeBook (ID, Name) values (~ID, ~Name)}\r\n\r\n"
    "[ModifyData]\r\n{update ProbeBook set Name = ~Name where ID = ~ID}\r\n";

qrv::TDataField* AddField(qrv::TDataManager* dm, const char* name, plat::Byte type, Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
  return field;
}

class TProbeContext : public qrv::TClientContext {
 public:
  TProbeContext(plat::TComponent* owner, qrv::IClientSession* session) : TClientContext(owner, session) {
    ++ProbeContextCount;
  }
  ~TProbeContext() override { --ProbeContextCount; }
  Integer Count = 0;
};

}  // namespace

TpmSrvProbe::TpmSrvProbe(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(SrvProbeModuleID);
  // Connection 0 (the query manager's default), whose changes are told to
  // the other servers; the book's table is made when it first opens.
  auto* query = plat::Construct<qrv::TQueryManager>(this);
  FBook = plat::Construct<qrv::TDataManager>(this);
  FBook->SetName("ssProbeBook");
  FBook->SetTableName("ProbeBook");
  FBook->SetKeyFieldNames("ID");
  FBook->SetQueryManager(query);
  FBook->SetOptions(FBook->Options() | qrv::DmoBit(qrv::dmoSynchronization));
  FBookID = AddField(FBook, "ID", plat::ftInteger, 0);
  FBookName = AddField(FBook, "Name", plat::ftString, 40);
  FBook->SetIndexFieldNames("ID");
  FBook->Script()->SetScriptText(BookScript);
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return Handle(session, request);
  };
}

qrv::TClientContextClass TpmSrvProbe::GetContextClass() { return qrv::ClientContextClassOf<TProbeContext>(); }

bool TpmSrvProbe::Meet(Integer count, Integer waitMs) {
  std::unique_lock<std::mutex> guard(FLock);
  const Integer meeting = FMeetings;
  if (++FInside >= count) {
    // The last to come opens the meeting for everybody waiting.
    ++FMeetings;
    FInside = 0;
    FArrived.notify_all();
    return true;
  }
  const bool met =
      FArrived.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return FMeetings != meeting; });
  if (!met) --FInside;
  return met;
}

bool TpmSrvProbe::Handle(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const plat::AnsiString id = session->GetSessionID();
  {
    std::lock_guard<std::mutex> guard(FLock);
    const Integer now = ++FBySession[id];
    if (now > FMostInOneSession) FMostInOneSession = now;
    ++FHandled;
  }
  const plat::AnsiString token = request->Get_Token();
  bool handled = true;
  try {
    if (token == "Meet") {
      const bool met = Meet(request->Get_IntPrm("Count"), request->Get_IntPrm("Wait"));
      request->WriteResult(met ? "met" : "alone");
    } else if (token == "Count") {
      auto* context = static_cast<TProbeContext*>(GetContext(session));
      request->WriteResult(std::to_string(++context->Count));
    } else if (token == "Ask") {
      // Asks the client twice when "Twice" is set; each answer's "Result" value goes into the reply.
      auto* context = GetContext(session);
      plat::AnsiString answers = "answer=" + ClientRequest(context, "Question", "N=1");
      if (request->Get_BoolPrm("Twice")) answers += ";" + ClientRequest(context, "Question", "N=2");
      request->WriteResult(answers);
    } else if (token == "Echo") {
      request->WriteResult(request->Get_Param("Text"));
    } else if (token == "AuditID") {
      request->WriteResult(std::to_string(qrv::GetAuditUserID()));
    } else if (token == "BookPut") {
      BookPut(request->Get_IntPrm("ID"), request->Get_Param("Name"));
      request->WriteResult("stored");
    } else if (token == "BookGet") {
      request->WriteResult(BookGet(request->Get_IntPrm("ID")));
    } else if (token == "Fail") {
      throw qrv::EWorkFlowError("Проба: отказ");
    } else {
      handled = false;
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(FLock);
    --FBySession[id];
    throw;
  }
  std::lock_guard<std::mutex> guard(FLock);
  if (--FBySession[id] == 0) FBySession.erase(id);
  return handled;
}

qrv::TDataManager* TpmSrvProbe::Book() {
  if (!FBook->Active()) {
    qrv::TDataWriteHold hold(FBook);
    if (!FBook->Active()) FBook->SetActive(true);
  }
  return FBook;
}

void TpmSrvProbe::BookPut(Integer id, const plat::AnsiString& name) {
  qrv::TDataManager* book = Book();
  qrv::TDataWriteHold hold(book);
  void* rec = nullptr;
  if (book->FindInt32KeyBuffer(id, rec)) {
    FBookName->SetAsString(rec, name);
    book->ModifyRecord(rec);
    return;
  }
  rec = book->CreateRecord();
  FBookID->SetAsInteger(rec, id);
  FBookName->SetAsString(rec, name);
  try {
    book->InsertRecord(rec);
  } catch (...) {
    book->DisposeRecord(rec);
    throw;
  }
}

plat::AnsiString TpmSrvProbe::BookGet(Integer id) {
  qrv::TDataManager* book = Book();
  qrv::TDataReadHold hold(book);
  void* rec = nullptr;
  return book->FindInt32KeyBuffer(id, rec) ? FBookName->GetAsString(rec) : plat::AnsiString();
}

Integer TpmSrvProbe::LiveContexts() { return ProbeContextCount.load(); }

Integer TpmSrvProbe::MostInOneSession() {
  std::lock_guard<std::mutex> guard(FLock);
  return FMostInOneSession;
}

Integer TpmSrvProbe::Handled() {
  std::lock_guard<std::mutex> guard(FLock);
  return FHandled;
}

Integer TpmSrvAudit::RegisterUser(const plat::AnsiString& configName, const plat::AnsiString& orgName,
                                  const plat::AnsiString& userName, const plat::AnsiString& sysName,
                                  const plat::AnsiString& computer, const plat::AnsiString& address,
                                  const plat::AnsiString& clientVer, const plat::AnsiString& webServer) {
  if (FFailing) throw plat::Exception("audit down");
  std::lock_guard<std::mutex> guard(FLock);
  FJournal += userName + "|" + computer + "|" + address + "\n";
  return 100 + ++FUsers;
}

void TpmSrvAudit::RegisterEvent(Integer userID, Integer event, Integer objType, Integer objID, Integer count,
                                const char* sender, const char* info) {
  if (FFailing) throw plat::Exception("audit down");
  std::lock_guard<std::mutex> guard(FLock);
  FJournal += std::to_string(userID) + ":" + std::to_string(event) + ":" + sender + ":" + info + "\n";
}

plat::WordBool TpmSrvAudit::CheckNotification(qrv::IClientSession* session, qrv::IXMLNodes* nodes,
                                              Integer& notificationID, Integer& notifyStatus) {
  std::lock_guard<std::mutex> guard(FLock);
  FJournal += "notify:" + std::to_string(notificationID++) + "\n";
  return -1;
}

plat::AnsiString TpmSrvAudit::Journal() {
  std::lock_guard<std::mutex> guard(FLock);
  return FJournal;
}

}  // namespace srvtestmod

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<srvtestmod::TpmSrvProbe>(comServer);
  qrv::TProjectElement::Register<srvtestmod::TpmSrvAudit>(comServer);
}
