/*
 * Answers the commands a module can handle without code of its own. HandleRequest offers a request
 * to OnHandleRequest first; if that declines, the token is turned into an index and
 * HandleBuiltInCommand runs the matching TCommand method, which takes its parameters from the
 * request and calls the module. Several commands write their answer into the request's result.
 * ClientRequest starts from the other end: it builds a request from a token and a parameter text
 * and returns the "Result" value.
 */
#include "ModuleRequests.h"

#include "Collation.h"
#include "DataMan.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "XMLRequest.h"

#include <memory>

namespace qrv {

// The position of a name is its case number in HandleBuiltInCommand, so a new command needs a case
// there, and the array size and the bound of 8 in BuiltInCommandIndex have to follow.
const char* const BuiltInCommands[8] = {"GetObjectText", "GetObjectValues", "SetObjectText", "GetDialogParams",
                                        "CreateObject",  "DeleteObject",    "ReopenData",    "SynchBook"};

Integer BuiltInCommandIndex(const AnsiString& token) {
  for (Integer i = 0; i < 8; ++i)
    if (plat::AnsiSameText(token, BuiltInCommands[i])) return i;
  return -1;
}

namespace {

// The name form of an object's edit text.
constexpr Integer onfEditText = 3;

// One command's view of a request. It borrows the three pointers and lives only as long as the
// HandleBuiltInCommand call that fills it.
struct TCommand {
  TProjectModule* Module = nullptr;
  IClientSession* Session = nullptr;
  IXMLRequest* Request = nullptr;

  Integer ObjType() const { return Request->Get_IntPrm("ObjType"); }
  Integer ObjRef() const { return Request->Get_IntPrm("ObjRef"); }
  // A Flag that is no number becomes -1, which keeps it apart from an explicit 0.
  Integer Flag() const { return AnsiStrToIntDef(Request->Get_Param("Flag"), -1); }
  Integer UsedDate() const { return Request->Get_IntPrm("UsedDate"); }

  // "Text" (and with "EditVal" the edit text) of the object the command
  // stored or made, unless the module refused it with -1.
  void WriteObjectTexts(IXMLNodes* result) const {
    // The reference comes from the result, not from the request, so a newly made object gets its
    // own text. Callers must therefore store ObjRef in the result before calling this.
    const NativeInt ref = result->Get_IntVal("ObjRef");
    if (ref == -1) return;
    result->Set_Value("Text", Module->GetObjectName(Session, ObjType(), ref, Flag(), UsedDate()));
    if (Request->Get_BoolPrm("EditVal"))
      result->Set_Value("EditVal", Module->GetObjectName(Session, ObjType(), ref, onfEditText, 0));
  }

  bool GetObjectText() const {
    TComPtr<IXMLNodes> result = Request->CreateResult();
    result->Set_Value("Text", Module->GetObjectName(Session, ObjType(), ObjRef(), Flag(), UsedDate()));
    if (Request->Get_BoolPrm("EditVal"))
      result->Set_Value("EditVal", Module->GetObjectName(Session, ObjType(), ObjRef(), onfEditText, 0));
    return true;
  }

  bool GetObjectValues() const {
    TComPtr<IXMLNodes> result = Request->CreateResult();
    TComPtr<IXMLNodes> items = result->ItemByName("Items", -1);
    TComPtr<IAnsiStrings> list;
    // The order of the tests keeps a nil list away from GetObjectValues, and Total falls back to 0
    // without touching the list when either step fails.
    bool done = items->GetParamList(list) && list &&
                Module->GetObjectValues(Session, ObjType(), list.Get(), ObjRef(), UsedDate());
    result->Set_IntVal("Total", done ? list->Get_Count() : 0);
    items->Set_IsGroup(-1);
    return done;
  }

  bool SetObjectText() const {
    TComPtr<IXMLNodes> result = Request->CreateResult();
    TComPtr<IXMLNodes> selection = result->ItemByName("Selection", -1);
    result->Set_IntVal("ObjRef",
                       Module->SetObjectName(Session, ObjType(), ObjRef(), Request->Get_Param("Text"), selection.Get()));
    WriteObjectTexts(result.Get());
    return true;
  }

  bool GetDialogParams() const {
    return Module->OnGetDialogParams && Module->OnGetDialogParams(Module, Session, ObjType(), Request);
  }

  bool CreateObject() const {
    TComPtr<IXMLNodes> result = Request->CreateResult();
    result->Set_IntVal("ObjRef", Module->CreateObjectInstance(Session, ObjType(), Request->Get_Param("Name"),
                                                              Request->Get_IntPrm("GroupID")));
    WriteObjectTexts(result.Get());
    // ClientRequest hands back only "Result", so the new reference is repeated there; a refusal
    // shows as -1.
    result->Set_IntVal("Result", result->Get_IntVal("ObjRef"));
    return true;
  }

  bool DeleteObject() const {
    TComPtr<IXMLNodes> result = Request->CreateResult();
    result->Set_Value("Result", Module->DeleteObjectInstance(Session, ObjType(), ObjRef()));
    return true;
  }

  bool ReopenData() const {
    Module->ReopenData();
    return true;
  }

  // The module's own lookup comes first. Failing that, the data manager is sought as a component
  // named "ss" plus the name, so "Clients" is found as "ssClients"; a component of another class
  // gives nil.
  TDataManager* FindDataMan(const AnsiString& name) const {
    if (Module->OnFindDataMan) {
      TText tableName;
      tableName.Assign(name);
      if (TDataManager* found = Module->OnFindDataMan(Module, tableName)) return found;
    }
    return dynamic_cast<TDataManager*>(Module->FindComponent("ss" + name));
  }

  // A record of a shared book changed on another server: re-read it when
  // the notice is about the connection this module's table lives in.
  bool SynchBook() const {
    const AnsiString name = Request->Get_Param("Name");
    if (name.empty()) return false;
    TDataManager* dataMan = FindDataMan(name);
    if (!dataMan) return false;
    TQueryManager* queryMan = dataMan->QueryManager();
    // ResetQueryManagers stores redirected numbers in ServerID, so for a manager it has bound,
    // ConnectNo must be the redirected number.
    if (!queryMan || queryMan->ServerID() != Request->Get_IntPrm("ConnectNo")) return false;
    return dataMan->SynchRecord(Request->Get_IntPrm("Key"), Request->Get_IntPrm("Status"),
                                Request->Get_BoolPrm("Order") != 0, true);
  }
};

}  // namespace

// An unknown token arrives as -1 and ends in the default branch, so callers need not test the
// index first.
bool HandleBuiltInCommand(TProjectModule* module, Integer index, IClientSession* session, IXMLRequest* request) {
  const TCommand command{module, session, request};
  switch (index) {
    case 0: return command.GetObjectText();
    case 1: return command.GetObjectValues();
    case 2: return command.SetObjectText();
    case 3: return command.GetDialogParams();
    case 4: return command.CreateObject();
    case 5: return command.DeleteObject();
    case 6: return command.ReopenData();
    case 7: return command.SynchBook();
    default: return false;
  }
}

// A module replaces a built-in command by returning true from its own handler, since the built-in
// one is then not reached.
WordBool TProjectModule::HandleRequest(IClientSession* session, IXMLRequest* request) {
  if (!request) return 0;
  if (OnHandleRequest && OnHandleRequest(this, session, request)) return -1;
  return HandleBuiltInCommand(this, BuiltInCommandIndex(request->Get_Token()), session, request) ? -1 : 0;
}

// Without a context the request runs with a nil session. The request is freed on every way out, so
// the answer is returned as a text of its own.
AnsiString TProjectModule::ClientRequest(TClientContext* context, const AnsiString& token, const AnsiString& params) {
  std::unique_ptr<TXMLRequest, void (*)(TXMLRequest*)> request(
      TXMLRequest::CreateWithParams(ElementClass().WebIdent(), token, params), [](TXMLRequest* r) { plat::Free(r); });
  TXMLNodes* result = request->HandleClientRequest(context ? context->Session() : nullptr);
  return result ? result->GetValue("Result") : AnsiString();
}

}  // namespace qrv
