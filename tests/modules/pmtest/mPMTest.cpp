/*
 * Provides a project module whose query manager and persons table are built in code, and which
 * records what the framework calls on it. The constructor creates the components, then installs
 * callbacks that log actions, answer one request and name one object. Client contexts change a
 * count shared by the whole library as they come and go. Tests read these records through the
 * IPMBooks methods, after the library has registered its classes.
 */
#include "mPMTest.h"

#include "DataMan.h"
#include "FreeSrv.h"
#include "QueryMan.h"

#include <atomic>

namespace pmtest {

namespace {

std::atomic<Integer> ContextCount{0};

class TBooksContext : public qrv::TClientContext {
 public:
  TBooksContext(plat::TComponent* owner, qrv::IClientSession* session) : TClientContext(owner, session) {
    ++ContextCount;
  }
  ~TBooksContext() override { --ContextCount; }
};

// The cast relies on DataFields() adding items of type TDataField.
void AddField(qrv::TDataManager* dm, const char* name, plat::Byte type, Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
}

}  // namespace

// The components a form would have held: the query manager of server 1 and
// the persons table over it.
TpmBooks::TpmBooks(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(PMBooksModuleID);
  // Both components take the module as their owner, so nothing here frees them.
  auto* query = plat::Construct<qrv::TQueryManager>(this);
  query->SetServerID(1);
  FPersons = plat::Construct<qrv::TDataManager>(this);
  FPersons->SetName("ssPersons");
  FPersons->SetTableName("Persons");
  FPersons->SetKeyFieldNames("ID");
  FPersons->SetQueryManager(query);
  AddField(FPersons, "ID", plat::ftInteger, 0);
  AddField(FPersons, "Name", plat::ftString, 40);
  FPersons->Script()->SetScriptText("[PumpData]\r\n{select * from Persons}\r\n");

  // Codes are joined without a leading comma: 1 and then 5 give "1,5".
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    FActions += (FActions.empty() ? "" : ",") + std::to_string(action);
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    // False passes the request on to the built-in commands.
    if (request->Get_Token() != "Touch") return false;
    // Called for its effect alone: it makes the session's context if there is none yet.
    GetContext(session);
    request->WriteResult("touched");
    return true;
  };
  OnGetObjectName = [](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) -> AnsiString {
    return info.ObjID == 1 ? AnsiString("Иванов") : AnsiString();
  };
}

qrv::TClientContextClass TpmBooks::GetContextClass() { return qrv::ClientContextClassOf<TBooksContext>(); }

// Replaces the whole option set, so any other option is cleared too.
void TpmBooks::SetAutoOpen(bool value) {
  SetOptions(value ? qrv::TModuleOptions{qrv::TModuleOption::moAutoOpen} : qrv::TModuleOptions{});
}

// The -1 tells a closed table from an open one without records.
Integer TpmBooks::PersonCount() { return FPersons->Active() ? FPersons->RecordCount() : -1; }

AnsiString TpmBooks::BindPeer(const char* webIdent) {
  AnsiString result;
  plat::TComPtr<IPMPeer> peer;
  // The conditional binds last, so "1" needs both a bound peer and the right name.
  result += CheckInterface(peer) && peer->PeerName() == "Сосед" ? "1" : "0";
  plat::TComPtr<qrv::IProjectModule> module;
  result += CheckModule(IPMPeer::IID, module) ? "1" : "0";
  result += GetWebModule(webIdent, module) && module->GetModuleIdent() == WebIdentPMPeer ? "1" : "0";
  return result;
}

Integer TpmBooks::LiveContexts() { return ContextCount.load(); }

}  // namespace pmtest

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<pmtest::TpmBooks>(comServer);
  qrv::TProjectElement::Register<pmtest::TpmPeer>(comServer);
}
