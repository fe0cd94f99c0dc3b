// The two kinds of objects the machine itself hands to scripts: wrappers of
// automation objects and instances of classes a script declares. Both are
// registered with the run that made them, so the machine can tell a live
// one from any other pointer a script may hold.
#pragma once
#include "Processor.h"

namespace qrv::abl {

// An automation object held by a script. Derived classes of the script
// host talk to objects living on the user's client machine; the base only
// holds server-side ones.
class TABLOleObject : public TObject {
 public:
  explicit TABLOleObject(bool onClient = false) : FOnClient(onClient) {}
  ~TABLOleObject() override;

  // One reference more on the automation object, for a script that keeps
  // it in a second place; the wrapper gives all of them back when it goes,
  // so the object never outlives the wrapper unseen.
  void AddRef();
  // Gives back one reference AddRef took; false (nothing released) when
  // none is left, so the holds the wrapper itself keeps stay.
  bool ReleaseRef();
  Integer ExtraRefs() const { return FExtraRefs; }

  plat::IInterface* Intf() const { return FIntf.Get(); }
  void SetIntf(plat::IInterface* value) { FIntf = plat::TComPtr<plat::IInterface>(value); }
  bool OnClient() const { return FOnClient; }
  Integer ClientRef() const { return FClientRef; }
  void SetClientRef(Integer value) { FClientRef = value; }

  // Client-side objects: creation by identifier and a member call with the
  // parameters of the current external call (mode 3 call or read, 4 write).
  virtual void CreateOnClient(const char* progID) {}
  // Binds the wrapper to an object the client runs already, by its
  // identifier; nothing where there is no client.
  virtual void AttachOnClient(const AnsiString& ident) {}
  virtual void ClientCall(TProcessor* processor, const char* name, Integer paramCount, Integer mode) {}

 private:
  plat::TComPtr<plat::IInterface> FIntf;
  bool FOnClient = false;
  Integer FClientRef = 0;
  Integer FExtraRefs = 0;
};

// The script owns its class instances: reference counting through the cast
// view neither keeps nor frees one.
class TABLClassLife : public plat::TNoRefCountObject {
 public:
  Integer ObjAddRef() override { return 1; }
  Integer ObjRelease() override { return 0; }
};

// An instance of a script-declared class: three values of its own (the
// ones the casts see) and typed member variables.
class TABLClass : public plat::TInterfaced<TABLClassLife, IABLCastType> {
 public:
  // Member numbers of the external-call protocol: the own values, then the
  // member variables from MemberBase on.
  static constexpr Integer StrMember = 1;
  static constexpr Integer IntMember = 2;
  static constexpr Integer FltMember = 3;
  static constexpr Integer MemberBase = 9;

  // A member variable of the given type, cleared.
  void AddVar(TValueType type);
  Integer VarCount() const { return static_cast<Integer>(FVars.size()); }
  const TStackVal& Var(Integer index) const { return FVars[static_cast<size_t>(index)]; }

  // Member `index` into register 0, and back; unknown members do nothing.
  void GetResult(TProcessor* processor, Integer index);
  void SetResult(TProcessor* processor, Integer index);

  void _StrVal(TText* text) override;
  double _FltVal() override { return FFltVal; }
  Int64 _IntVal() override { return FIntVal; }
  WordBool _IsText() override { return 0; }

 private:
  TStackVal* VarAt(Integer index);

  std::vector<TStackVal> FVars;
  TText FStrVal;
  double FFltVal = 0;
  NativeInt FIntVal = 0;
};

}  // namespace qrv::abl
