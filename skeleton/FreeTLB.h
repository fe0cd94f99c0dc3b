// The type library of a module library that has none: it names every class
// by its class identifier and describes nothing else. The class factories
// ask it for the name of the class they make.
#pragma once
#include "Com.h"

namespace skeleton {

using plat::HRESULT;
using plat::Integer;
using plat::TGUID;
using plat::WideString;

class TTypeLibPlug : public plat::TInterfaced<plat::TInterfacedObject, plat::ITypeLib> {
 public:
  Integer GetTypeInfoCount() override { return 0; }
  HRESULT GetTypeInfo(Integer index, plat::ITypeInfo** tinfo) override;
  HRESULT GetTypeInfoType(Integer index, Integer* tkind) override { return plat::E_FAIL; }
  // A new TTypeInfoPlug named after guid in the brace form.
  HRESULT GetTypeInfoOfGuid(const TGUID& guid, plat::ITypeInfo** tinfo) override;
  HRESULT GetLibAttr(void** tlibattr) override { return plat::E_FAIL; }
  HRESULT GetTypeComp(plat::IInterface** tcomp) override;
  HRESULT GetDocumentation(Integer index, WideString* name, WideString* docString, plat::Cardinal* helpContext,
                           WideString* helpFile) override {
    return plat::E_FAIL;
  }
  HRESULT IsName(WideString& nameBuf, plat::Cardinal hashVal, bool* found) override { return plat::E_FAIL; }
  HRESULT FindName(WideString& nameBuf, plat::Cardinal hashVal, plat::ITypeInfo** tinfo, Integer* memid,
                   plat::Word* found) override {
    return plat::E_FAIL;
  }
  void ReleaseTLibAttr(void* tlibattr) override {}
};

class TTypeInfoPlug : public plat::TInterfaced<plat::TInterfacedObject, plat::ITypeInfo> {
 public:
  explicit TTypeInfoPlug(WideString classNameStr) : FClassNameStr(std::move(classNameStr)) {}

  // The dispatch interface as the only implemented type.
  HRESULT GetTypeAttr(plat::TYPEATTR** typeAttr) override;
  HRESULT GetTypeComp(plat::IInterface** tcomp) override;
  HRESULT GetFuncDesc(Integer index, void** funcDesc) override { return plat::E_FAIL; }
  HRESULT GetVarDesc(Integer index, void** varDesc) override { return plat::E_FAIL; }
  HRESULT GetNames(Integer memid, WideString* names, Integer maxNames, Integer* count) override {
    return plat::E_FAIL;
  }
  HRESULT GetRefTypeOfImplType(Integer index, plat::Cardinal* refType) override;
  HRESULT GetImplTypeFlags(Integer index, Integer* implTypeFlags) override;
  HRESULT GetIDsOfNames(const WideString* names, Integer count, Integer* memids) override { return plat::E_FAIL; }
  HRESULT Invoke(void* instance, Integer memid, plat::Word flags, void* params, void* varResult, void* excepInfo,
                 Integer* argErr) override {
    return plat::E_FAIL;
  }
  // Only the class itself (memid -1) is documented: its name and an empty
  // description.
  HRESULT GetDocumentation(Integer memid, WideString* name, WideString* docString, plat::Cardinal* helpContext,
                           WideString* helpFile) override;
  HRESULT GetDllEntry(Integer memid, Integer invKind, WideString* dllName, WideString* name,
                      plat::Word* ordinal) override {
    return plat::E_FAIL;
  }
  // Every referenced type is this one.
  HRESULT GetRefTypeInfo(plat::Cardinal refType, plat::ITypeInfo** tinfo) override;
  HRESULT AddressOfMember(Integer memid, Integer invKind, void** ppv) override { return plat::E_FAIL; }
  HRESULT CreateInstance(plat::IInterface* unkOuter, const TGUID& iid, void** obj) override { return plat::E_FAIL; }
  HRESULT GetMops(Integer memid, WideString* mops) override;
  HRESULT GetContainingTypeLib(plat::ITypeLib** tlib, Integer* index) override;
  void ReleaseTypeAttr(plat::TYPEATTR* typeAttr) override {}
  void ReleaseFuncDesc(void* funcDesc) override {}
  void ReleaseVarDesc(void* varDesc) override {}

 private:
  WideString FClassNameStr;
};

}  // namespace skeleton
