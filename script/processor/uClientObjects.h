// TCorvaneOleObject: an automation object that lives on the user's machine
// and is driven from a program on the server. The client keeps the object
// and names it by a reference (ClientRef, 0: none); creation, every member
// call and the release are client requests of the session's context. An
// object whose creation got no reference answers every call with an empty
// result and sends nothing.
#pragma once
#include "ABLObjects.h"

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;

class TABLRunnerContext;

class TCorvaneOleObject : public qrv::abl::TABLOleObject {
 public:
  explicit TCorvaneOleObject(TABLRunnerContext* context, Integer clientRef = 0);
  ~TCorvaneOleObject() override;

  TABLRunnerContext* Context() const { return FContext; }

  // Asks the client to make the object (token "CreateOleObject") or to
  // attach to one it runs already ("GetOleObject"); the reference comes
  // back, 0 without an answer. An error text in the answer raises
  // EWorkFlowError, the reference kept.
  void CreateClientExt(const AnsiString& ident, const char* token);
  void CreateOnClient(const char* progID) override;
  void AttachOnClient(const AnsiString& ident) override { CreateClientExt(ident, "GetOleObject"); }
  // A member call with the current call's parameters; callType 3 is a
  // call or a property read, 4 an assignment of the processor's result.
  void ClientCall(qrv::abl::TProcessor* processor, const char* name, Integer paramCount, Integer callType) override;

 private:
  void ReadReply(qrv::abl::TProcessor& processor, qrv::TXMLNodes& result, bool smart);
  void ObjectResult(qrv::abl::TProcessor& processor, plat::Int64 clientRef);
  void Release();

  TABLRunnerContext* FContext = nullptr;
};

}  // namespace ablrunner
