#include "XMLRequest.h"

#include "AnsiStrings.h"
#include "PrjObjects.h"
#include "PrjUtils.h"

#include <atomic>

namespace qrv {

namespace {

// Requests are made and freed on many request threads.
std::atomic<Integer> RequestCount{0};

const Integer RequestCounterIndex = RegisterClassInstanceEnum("TXMLRequest", &TXMLRequest::LiveCount);

bool IsTrueText(const AnsiString& text) {
  if (text == "1") return true;
  if (text.size() != 4) return false;
  static const char kTrue[] = "true";
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kTrue[i]) return false;
  return true;
}

// Asked while a request waits; the flag is set from another thread.
WordBool StopFlagSet(Pointer flag) {
  return std::atomic_ref<bool>(*static_cast<bool*>(flag)).load() ? plat::WordTrue : plat::WordFalse;
}

}  // namespace

HRESULT TBorrowedNodes::ObjQueryInterface(const TGUID& iid, void** obj) {
  return plat::QueryOwnInterface(this, iid, obj);
}

TComPtr<IXMLNodes> NodeInterface(TXMLNodes* node) {
  TComPtr<IXMLNodes> result;
  if (node) node->QueryInterface(IXMLNodes::IID, result.PPV());
  return result;
}

// ---------------------------------------------------------------------------

TXMLRequest::TXMLRequest(const AnsiString& AName, TXMLNodes* Parent)
    : TInterfaced(AName, Parent), FNodeViews(plat::Construct<TXMLNodeViews>(this)) {
  ++RequestCount;
}

TXMLRequest::~TXMLRequest() { --RequestCount; }

Integer TXMLRequest::LiveCount() { return RequestCount.load(); }

TXMLRequest* TXMLRequest::CreateWithParams(const AnsiString& AModule, const AnsiString& AToken,
                                           const AnsiString& AParamString) {
  auto* request = plat::Construct<TXMLRequest>();
  request->Set_Module(AModule);
  request->Set_Token(AToken);
  request->Set_ParamString(AParamString);
  return request;
}

TXMLNodes* TXMLRequest::NewInstance(const AnsiString& AName, TXMLNodes* Parent) const {
  return new TXMLRequest(AName, Parent);
}

TXMLNodes* TXMLRequest::HandleClientRequest(IClientSession* session, bool* stop) {
  if (!session || (stop && StopFlagSet(stop))) return nullptr;
  const WordBool answered = stop ? session->SendClientRequestWhile(this, &StopFlagSet, stop)
                                 : session->SendClientRequest(this, -1);
  return answered ? NodeByName("Result", false) : nullptr;
}

// ---- parameters

AnsiString TXMLRequest::Get_Param(const AnsiString& ident) {
  TXMLNodes* params = ParamsNode(false);
  return params ? params->GetValue(ident) : AnsiString();
}

void TXMLRequest::Set_Param(const AnsiString& ident, const AnsiString& value) {
  if (TXMLNodes* params = ParamsNode(!value.empty())) params->SetValue(ident, value);
}

Integer TXMLRequest::Get_IntPrm(const AnsiString& ident) { return AnsiStrToIntDef(Get_Param(ident), 0); }

void TXMLRequest::Set_IntPrm(const AnsiString& ident, Integer value) {
  Set_Param(ident, value == 0 ? AnsiString() : std::to_string(value));
}

AnsiString TXMLRequest::Get_ParamString() {
  TXMLNodes* params = ParamsNode(false);
  return params ? params->GetCommaText() : AnsiString();
}

void TXMLRequest::Set_ParamString(const AnsiString& value) {
  if (TXMLNodes* params = ParamsNode(!value.empty())) params->SetCommaText(value);
}

WordBool TXMLRequest::Get_IsJSON() { return Get_Param("JSON") == "1" ? -1 : 0; }

WordBool TXMLRequest::Get_BoolPrm(const AnsiString& ident) { return IsTrueText(Get_Param(ident)) ? -1 : 0; }

void TXMLRequest::Set_BoolPrm(const AnsiString& ident, WordBool value) { Set_IntPrm(ident, value ? 1 : 0); }

// ---- result and error

AnsiString TXMLRequest::Get_ErrorMsg() {
  TXMLNodes* error = NodeByName("Error", false);
  return error ? error->Content() : AnsiString();
}

void TXMLRequest::Set_ErrorMsg(const AnsiString& value) {
  if (TXMLNodes* error = NodeByName("Error", !value.empty())) error->SetContent(value);
}

void TXMLRequest::CheckError(HRESULT errorCode) {
  if (errorCode != 0)
    NodeByName("Error", true)->SetContent(plat::OleErrorMessage(errorCode));
  else if (TXMLNodes* error = NodeByName("Error", false))
    error->SetContent(AnsiString());
}

void TXMLRequest::WriteResult(const AnsiString& value) { NodeByName("Result", true)->SetContent(value); }

AnsiString TXMLRequest::Get_ErrVal(const AnsiString& name) {
  TXMLNodes* error = NodeByName("Error", false);
  return error ? error->GetValue(name) : AnsiString();
}

void TXMLRequest::Set_ErrVal(const AnsiString& name, const AnsiString& value) {
  if (TXMLNodes* error = NodeByName("Error", !value.empty())) error->SetValue(name, value);
}

TComPtr<IXMLNodes> TXMLRequest::CreateResult() { return NodeInterface(NodeByName("Result", true)); }

void TXMLRequest::WriteError(const AnsiString& errorMsg, const AnsiString& exceptClass) {
  TXMLNodes* error = NodeByName("Error", true);
  error->SetContent(errorMsg);
  error->SetValue("Exception", exceptClass);
}

}  // namespace qrv
