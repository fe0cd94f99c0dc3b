// A small host for test programs, standing in for the script host of the
// application server: one procedure that changes its parameter in place,
// one that makes objects, and the object type "TCounter" with read-only
// and assignable members, a member that gives another object and a default
// property. The compiler binds the names, the processor hands their calls
// here. ablrun registers it with --host-test; unit tests use it directly.
#pragma once
#include "ABLCompiler.h"
#include "Collation.h"
#include "Processor.h"
#include "SrvUtils.h"

#include <memory>
#include <vector>

namespace qrv::abl {

class TAblTestHost {
 public:
  // Object type of the global names' calls and the type code of TCounter:
  // host codes lie above the codes programs declare.
  static constexpr Integer ProcClass = 1000;
  static constexpr Integer CounterType = 1001;
  enum TMember : Integer { hmName = 1, hmStep, hmCount, hmItem, hmAdd, hmClone, hpTwice = 100, hpNewCounter };

  void Attach(TCompiler& c) {
    c.OnBindObjType = [](TCompiler*, const AnsiString& ident, Integer& objType) {
      if (!plat::AnsiSameText(ident, "TCounter")) return false;
      objType = CounterType;
      return true;
    };
    c.OnGetTypeInfo = [](TCompiler*, Integer type, TObjTypeInfo& info) {
      if (type != CounterType) return false;
      info.Ident = "TCounter";
      info.DefPropName = "Item";
      return true;
    };
    c.OnBindIdentifier = [](TCompiler*, const AnsiString& ident, TLinkInfo& link, Integer objType,
                            const TAddParamProc& addParam, TValueType& valType) {
      return Bind(ident, link, objType, addParam, valType);
    };
  }

  void Attach(TProcessor& p) {
    p.OnGetExternalResult = [this](TProcessor* proc, Integer index, Word objType, Word) { Get(*proc, index, objType); };
    p.OnSetExternalResult = [this](TProcessor* proc, Integer index, Word objType, Word) { Set(*proc, index, objType); };
  }

  Integer ObjectCount() const { return static_cast<Integer>(FObjects.size()); }

 private:
  struct TCounter {
    AnsiString Name;
    Int64 Step = 1;
    Int64 Count = 0;
  };

  struct TName {
    const char* Ident;
    Integer Owner;  // 0: a global name
    Integer Index;
    TValueType Type;
    Integer ValueObjType;
    bool ReadOnly;
    const char* Params;  // one letter per parameter: i int, s text
  };

  static bool Bind(const AnsiString& ident, TLinkInfo& link, Integer objType, const TAddParamProc& addParam,
                   TValueType& valType) {
    static constexpr TName names[] = {
        {"Twice", 0, hpTwice, vtVoid, ProcClass, true, "i"},
        {"NewCounter", 0, hpNewCounter, vtObj, CounterType, true, "s"},
        {"Name", CounterType, hmName, vtChars, 0, false, ""},
        {"Step", CounterType, hmStep, vtInt, 0, false, ""},
        {"Count", CounterType, hmCount, vtInt, 0, true, ""},
        {"Item", CounterType, hmItem, vtInt, 0, true, "i"},
        {"Add", CounterType, hmAdd, vtInt, 0, true, "i"},
        {"Clone", CounterType, hmClone, vtObj, CounterType, true, ""},
    };
    for (const TName& n : names) {
      if (n.Owner != objType || !plat::AnsiSameText(ident, n.Ident)) continue;
      link.Index = n.Index;
      link.ObjType = n.ValueObjType;
      link.ReadOnly = n.ReadOnly;
      for (const char* c = n.Params; *c; ++c) addParam(*c == 'i' ? vtInt : vtChars);
      valType = n.Type;
      return true;
    }
    return false;
  }

  TCounter* NewCounter(const AnsiString& name) {
    FObjects.push_back(std::make_unique<TCounter>());
    FObjects.back()->Name = name;
    return FObjects.back().get();
  }

  // The current object of a member call: only counters this host made.
  TCounter* Current(TProcessor& p) {
    for (const auto& o : FObjects)
      if (o.get() == p.Obj) return o.get();
    throw EWorkFlowError("TCounter object expected");
  }

  static const char* Text(const TText* t) {
    const char* s = t ? t->AsAnsiChar() : nullptr;
    return s ? s : "";
  }

  void Get(TProcessor& p, Integer index, Integer objType) {
    if (index == hpTwice) return p.SetIntParam(0, p.GetIntParam(0) * 2);
    if (index == hpNewCounter) return p.SetPtrResult(NewCounter(Text(p.GetStrParam(0))));
    if (objType != CounterType) return;
    TCounter* c = Current(p);
    switch (index) {
      case hmName: p.SetStrReg(rgRes, c->Name.c_str()); break;
      case hmStep: p.SetIntResult(c->Step); break;
      case hmCount: p.SetIntResult(c->Count); break;
      case hmItem: p.SetIntResult(p.GetIntParam(0) * c->Step); break;
      case hmAdd: p.SetIntResult(c->Count += p.GetIntParam(0) * c->Step); break;
      case hmClone: {
        TCounter* copy = NewCounter(c->Name + " copy");
        copy->Step = c->Step;
        copy->Count = c->Count;
        p.SetPtrResult(copy);
        break;
      }
      default: break;
    }
  }

  void Set(TProcessor& p, Integer index, Integer objType) {
    if (objType != CounterType) return;
    TCounter* c = Current(p);
    if (index == hmName) c->Name = p.GetStrReg(rgRes) ? p.GetStrReg(rgRes) : "";
    if (index == hmStep) c->Step = p.GetIntReg(rgRes);
  }

  std::vector<std::unique_ptr<TCounter>> FObjects;
};

}  // namespace qrv::abl
