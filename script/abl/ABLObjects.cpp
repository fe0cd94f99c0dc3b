/*
 * Keeps the count of extra references on automation wrappers and moves member values of
 * script-declared class instances to and from the machine's result register. Both directions
 * resolve a member number the same way: 1 to 3 name the instance's own values, and higher numbers
 * go through VarAt. FExtraRefs and the interface's own count must change together, since the
 * destructor gives back exactly what FExtraRefs still records.
 */
#include "ABLObjects.h"

namespace qrv::abl {

TABLOleObject::~TABLOleObject() {
  if (plat::IInterface* intf = FIntf.Get())
    for (; FExtraRefs > 0; --FExtraRefs) intf->_Release();
}

void TABLOleObject::AddRef() {
  if (!FIntf) return;
  FIntf->_AddRef();
  ++FExtraRefs;
}

bool TABLOleObject::ReleaseRef() {
  if (!FIntf || FExtraRefs == 0) return false;
  --FExtraRefs;
  FIntf->_Release();
  return true;
}

void TABLClass::AddVar(TValueType type) {
  TStackVal& v = FVars.emplace_back();
  v.SetValType(type);
}

TStackVal* TABLClass::VarAt(Integer index) {
  // Declared variables start at 9, so index 9 is the first; 4 to 8 come out negative and yield
  // nullptr, as does 11 when there are two variables.
  const Integer member = index - MemberBase;
  if (member < 0 || member >= VarCount()) return nullptr;
  return &FVars[static_cast<size_t>(member)];
}

void TABLClass::GetResult(TProcessor* processor, Integer index) {
  switch (index) {
    case StrMember: processor->SetStrReg(rgRes, FStrVal.AsAnsiChar()); return;
    case IntMember: processor->SetIntResult(FIntVal); return;
    case FltMember: processor->SetFltResult(FFltVal); return;
    default: break;
  }
  const TStackVal* v = VarAt(index);
  // An unknown member leaves the result register as it was.
  if (!v) return;
  switch (v->ValType()) {
    case vtFloat: processor->SetFltResult(v->FltVal); break;
    case vtChars: processor->SetStrReg(rgRes, v->StrVal.AsAnsiChar()); break;
    case vtInt: processor->SetIntResult(v->IntVal); break;
    default: processor->SetPtrResult(v->PtrVal); break;
  }
}

void TABLClass::SetResult(TProcessor* processor, Integer index) {
  switch (index) {
    case StrMember: {
      const char* s = processor->GetStrReg(rgRes);
      // A null string register is stored as empty text.
      FStrVal.Assign(s ? s : "");
      return;
    }
    case IntMember: FIntVal = static_cast<NativeInt>(processor->IntResult()); return;
    case FltMember: FFltVal = processor->FltResult(); return;
    default: break;
  }
  TStackVal* v = VarAt(index);
  if (!v) return;
  // The member keeps the type it was declared with; only its field changes.
  switch (v->ValType()) {
    case vtFloat: v->FltVal = processor->FltResult(); break;
    case vtChars: StoreStr(*v, processor->GetStrReg(rgRes)); break;
    case vtInt: v->IntVal = processor->IntResult(); break;
    default: v->PtrVal = processor->PtrResult(); break;
  }
}

void TABLClass::_StrVal(TText* text) {
  if (text) text->Assign(FStrVal);
}

}  // namespace qrv::abl
