#include "uClientObjects.h"

#include "ABLErrors.h"
#include "PrjUtils.h"
#include "Processor.h"
#include "SrvUtils.h"
#include "XMLRequest.h"
#include "uRunnerContext.h"

namespace ablrunner {

namespace {

using qrv::abl::TProcessor;

constexpr Integer AssignCall = 4;
constexpr const char* NotClientObjectText = "Параметр %d не является объектом клиента";

bool SmartClient(TABLRunnerContext* context) {
  qrv::IClientSession* session = context ? context->Session() : nullptr;
  return session && session->IsSmart();
}

// The request value that tells the client the request drives one of its
// objects.
void MarkOleCall(qrv::TXMLRequest& request) { request.SetBoolVal("OleCall", true); }

// One value of the call into a node: its type, and the value in the field
// the client reads for that type.
void PutValue(qrv::TXMLNodes& node, TProcessor& processor, Integer index) {
  const qrv::abl::TValueType type = processor.GetParamType(index);
  node.SetIntVal("Type", type);
  switch (type) {
    case qrv::abl::vtFloat: node.SetValue(processor.GetFltParam(index)); return;
    case qrv::abl::vtChars: node.SetContent(processor.GetStrParam(index)->AsAnsiString()); return;
    case qrv::abl::vtObj: {
      // Only the client's own live objects have a meaning there: anything
      // else (a freed one included) is the program's error, never a
      // reference made up of an address.
      qrv::abl::TLiveObject live;
      auto* object = processor.Objects().Find(processor.GetPtrParam(index), live)
                         ? dynamic_cast<TCorvaneOleObject*>(live.Obj)
                         : nullptr;
      if (!object) throw qrv::abl::EABLError(plat::Format(NotClientObjectText, {index + 1}));
      node.SetTag(object->ClientRef());
      return;
    }
    default: node.SetTag(static_cast<plat::NativeInt>(processor.GetIntParam(index))); return;
  }
}

// The value a property assignment gives, from the result register.
void PutAssignedValue(qrv::TXMLNodes& node, TProcessor& processor) {
  const qrv::abl::TValueType type = processor.ResultType();
  node.SetIntVal("Type", type);
  if (type == qrv::abl::vtFloat) node.SetValue(processor.FltResult());
  else if (type == qrv::abl::vtChars) node.SetContent(processor.StrResult()->AsAnsiString());
  else node.SetTag(static_cast<plat::NativeInt>(processor.IntResult()));
}

void SetTextResult(TProcessor& processor, const AnsiString& text) {
  processor.ClearResult();
  processor.StrResult()->Assign(text);
  processor.SetResultType(qrv::abl::vtChars);
}

}  // namespace

TCorvaneOleObject::TCorvaneOleObject(TABLRunnerContext* context, Integer clientRef)
    : TABLOleObject(true), FContext(context) {
  SetClientRef(clientRef);
}

TCorvaneOleObject::~TCorvaneOleObject() {
  // The client lets its object go; a failure to tell it changes nothing here.
  try {
    Release();
  } catch (...) {
  }
}

void TCorvaneOleObject::Release() {
  if (ClientRef() == 0 || !FContext) return;
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ReleaseOleObject"));
  request->Set_IntPrm("ObjRef", ClientRef());
  MarkOleCall(*request);
  SetClientRef(0);
  FContext->HandleClientRequest(*request);
}

void TCorvaneOleObject::CreateOnClient(const char* progID) { CreateClientExt(progID ? progID : "", "CreateOleObject"); }

void TCorvaneOleObject::CreateClientExt(const AnsiString& ident, const char* token) {
  SetClientRef(0);
  if (!FContext) return;
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest(token));
  request->Set_Param("Name", ident);
  MarkOleCall(*request);
  const qrv::TXMLNodes* reply = FContext->HandleClientRequest(*request);
  if (!reply) return;
  SetClientRef(static_cast<Integer>(reply->GetIntVal("Result")));
  const AnsiString error = reply->GetValue("Error");
  if (!error.empty()) throw qrv::EWorkFlowError(error);
}

void TCorvaneOleObject::ClientCall(TProcessor* processor, const char* name, Integer paramCount, Integer callType) {
  if (!processor) return;
  if (ClientRef() == 0 || !FContext) {
    processor->ClearResult();
    return;
  }
  const bool smart = SmartClient(FContext);
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("InvokeOleObject"));
  request->Set_Param("Name", name ? name : "");
  request->Set_IntPrm("CallType", callType);
  request->Set_IntPrm("ObjRef", ClientRef());
  if (paramCount > 0) {
    qrv::TXMLNodes* args = smart ? request->NodeByName("Args", true)
                                 : request->NodeByName("Params", true)->NodeByName("Args", true);
    if (!smart) args->SetIsGroup(true);
    for (Integer i = 0; i < paramCount; ++i) PutValue(*args->CreateNode("Item"), *processor, i);
  }
  if (callType == AssignCall) PutAssignedValue(*request->NodeByName("Result", true), *processor);
  MarkOleCall(*request);
  if (qrv::TXMLNodes* result = FContext->HandleClientRequest(*request)) ReadReply(*processor, *result, smart);
}

// A smart client answers in the node's own fields, a browser in its named
// value "Value".
void TCorvaneOleObject::ReadReply(TProcessor& processor, qrv::TXMLNodes& result, bool smart) {
  switch (result.GetIntVal("Type")) {
    case qrv::abl::vtFloat:
      processor.SetFltResult(smart ? result.Value() : qrv::AnyStrToFloat(result.GetValue("Value")));
      return;
    case qrv::abl::vtChars: SetTextResult(processor, smart ? result.Content() : result.GetValue("Value")); return;
    case qrv::abl::vtObj: ObjectResult(processor, smart ? result.Tag() : result.GetIntVal("Value")); return;
    case qrv::abl::vtInt: processor.SetIntResult(smart ? result.Tag() : result.GetIntVal("Value")); return;
    default: processor.ClearResult(); return;
  }
}

// Another object of the client: registered with the run, whose end
// releases it.
void TCorvaneOleObject::ObjectResult(TProcessor& processor, plat::Int64 clientRef) {
  if (clientRef == 0) {
    processor.ClearResult();
    return;
  }
  auto* object = new TCorvaneOleObject(FContext, static_cast<Integer>(clientRef));
  processor.RegisterObject(object);
  processor.SetPtrResult(object);
}

}  // namespace ablrunner
