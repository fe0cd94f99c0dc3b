// The two dispatchers of built-in calls. A compiled program reads and
// assigns built-ins through the processor's external-result events; these
// are the events' handlers for every processor that runs script code for a
// session (TBuiltinContext::Bind). A call whose member number carries a
// module identifier in its high 16 bits goes to that module's script side
// (IImplementator); any other goes to the handlers of its object type
// (BuiltinDeclarations.h), the global procedures being type 0.
//
// Before a handler sees the object a member is called on, the dispatcher
// looks it up in the session's registry of live objects and checks its
// class against the type's (TBuiltinType::Check); anything else a script
// may hold in an object variable (a number, a freed object, an object of
// another class) is a script error. No object at all reaches the handler,
// which then does what its Part says for none. Objects that are numbers
// (connections, modules, handles) are never looked up.
//
// The dispatchers keep no state: a call's all is in its TBuiltinCall, on
// the calling thread, so several sessions may be inside them at once.
#pragma once
#include "ABLObjectRegistry.h"
#include "BuiltinContext.h"
#include "BuiltinDeclarations.h"
#include "Processor.h"

#include <forward_list>
#include <limits>

namespace qrv::abl {

// One call as a handler gets it.
struct TBuiltinCall {
  TProcessor& Processor;
  Integer Index = 0;       // the member or procedure number, module identifier removed
  Word ObjType = 0;        // the type the call was compiled under (0: a global procedure)
  Word ParamCount = 0;     // arguments written in the call
  TBuiltinContext* Context = nullptr;
  // Another module's member: its script side, held for the call.
  IImplementator* Implementator = nullptr;
  // The object Obj names, checked live and of the type's class; empty for
  // none and for types whose objects are numbers.
  TLiveObject Live;
  // Lent arguments whose owner may end them on another thread: each stays
  // whole until the call is over (HoldArgument). A list of nodes, so a
  // call with no such argument allocates nothing.
  std::forward_list<TLentUse> ArgumentUses;

  plat::TObject* Object() const { return Live.Obj; }
  // The object as the class the type's check accepted.
  template <class T>
  T* As() const {
    return static_cast<T*>(Live.Obj);
  }
  bool Watching() const { return Processor.Watching; }
  // Argument index as a text (empty when not passed) and as an integer.
  const char* TextParam(Integer index) const {
    const char* text = Processor.GetStrParam(index)->AsAnsiChar();
    return text ? text : "";
  }
  Int64 IntParam(Integer index) const { return Processor.GetIntParam(index); }
  // Writes an in/out text argument back; an argument the call did not pass
  // has nothing to receive it.
  void SetTextParam(Integer index, const AnsiString& text) const {
    if (index < ParamCount) Processor.GetStrParam(index)->Assign(text);
  }
  // Argument index as a position in a list: -1 (no position) for a number
  // no list position can be, never a position it wraps around to.
  Integer PositionParam(Integer index) const {
    const Int64 value = Processor.GetIntParam(index);
    return value < 0 || value > std::numeric_limits<Integer>::max() ? -1 : static_cast<Integer>(value);
  }
  // Argument index as the key of a stored parameter set: scripts hold a
  // set as an object whose address is its key. A key no set can have is an
  // error, never another set's key it wraps around to.
  Integer LayoutKeyParam(Integer index) const;
  // The session of the run, nil without one.
  IClientSession* Session() const { return Context ? Context->Session() : nullptr; }
  // The text result, and the text an assignment gives (empty for none).
  void SetTextResult(const AnsiString& text) const { Processor.SetStrReg(rgRes, text.c_str()); }
  AnsiString AssignedText() const {
    const char* text = Processor.GetStrReg(rgRes);
    return text ? text : "";
  }
};

// The processor's OnGetExternalResult and OnSetExternalResult.
void BuiltinGetExternalResult(TProcessor* processor, Integer index, Word objType, Word paramCount);
void BuiltinSetExternalResult(TProcessor* processor, Integer index, Word objType, Word paramCount);
// The three members every object of another module has: 65534 its name,
// 65533 an edit on the client, 65532 its value list (65535: nothing).
void GetCommonObjectResult(TBuiltinCall& call);
// A member of the common programs' object ("Программы"): the member number
// is the stored program the host runs.
bool CommonProgramGet(TBuiltinCall& call);

// An object argument of a call: nil stays nil; anything else must be live
// and pass check, or it is a script error. A lent object that reports its
// own end is held for the rest of the call.
plat::TObject* CheckedParam(TBuiltinCall& call, Integer index, TBuiltinCheck check);
// The same for an object the call got another way (an assigned value).
plat::TObject* CheckedObject(TBuiltinCall& call, Pointer obj, TBuiltinCheck check);
// Holds a live object the call works on, as found in the registry, until
// the call is over; a script error when its end has begun meanwhile.
void HoldArgument(TBuiltinCall& call, const TLiveObject& live);
// Hands a new object to the script: registered with the run, the result.
void ReturnOwned(TBuiltinCall& call, plat::TObject* obj);
// Hands another owner's object to the script: lent, the result.
void ReturnLent(TBuiltinCall& call, plat::TObject* obj);
// ReturnLent, or no object when obj is nil.
void ReturnLentOrNone(TBuiltinCall& call, plat::TObject* obj);
// Lends obj only when the script's registry does not hold it already, then
// makes it the result.
void ReturnKept(TBuiltinCall& call, plat::TObject* obj);
// The J face of an interface whose owner keeps the object alive, with no
// reference of ours; nil when it has none.
template <class J>
J* BorrowedFace(plat::IInterface* intf) {
  plat::TComPtr<J> face;
  if (!plat::Supports(intf, face)) return nullptr;
  return face.Get();
}
// The script error of an object a built-in may not touch: the machine's own
// for an address that names no live object.
[[noreturn]] void RaiseBadObject();

}  // namespace qrv::abl
