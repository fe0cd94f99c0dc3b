/*
 * Answers type queries for classes that have no real type library. TTypeLibPlug turns a class
 * identifier into a TTypeInfoPlug that carries it as text, and that object gives the name, the
 * attributes and itself as the referenced type. Queries with no answer return E_FAIL.
 */
#include "FreeTLB.h"

#include "CodePage.h"

namespace skeleton {

namespace {

// Clears the caller's pointer, if there is one, so that a failed query leaves no stale value
// behind.
template <class T>
HRESULT ClearOut(T** out) {
  if (out) *out = nullptr;
  return plat::E_FAIL;
}

// The one description every type of the library shares; it never changes
// after it is made, so threads may read it side by side.
plat::TYPEATTR* SharedTypeAttr() {
  // Callers get a pointer to this static, which is why ReleaseTypeAttr frees nothing; they must
  // not write through it or free it.
  static plat::TYPEATTR attr = [] {
    plat::TYPEATTR a{};
    a.guid = plat::IDispatch::IID;
    a.cImplTypes = 1;
    return a;
  }();
  return &attr;
}

}  // namespace

// ---- TTypeLibPlug

HRESULT TTypeLibPlug::GetTypeInfo(Integer index, plat::ITypeInfo** tinfo) { return ClearOut(tinfo); }

HRESULT TTypeLibPlug::GetTypeInfoOfGuid(const TGUID& guid, plat::ITypeInfo** tinfo) {
  if (!tinfo) return plat::E_POINTER;
  *tinfo = nullptr;
  TTypeInfoPlug* info = plat::Construct<TTypeInfoPlug>(plat::AnsiToUnicode(plat::GUIDToString(guid)));
  return info->QueryInterface(plat::ITypeInfo::IID, reinterpret_cast<void**>(tinfo));
}

HRESULT TTypeLibPlug::GetTypeComp(plat::IInterface** tcomp) { return ClearOut(tcomp); }

// ---- TTypeInfoPlug

HRESULT TTypeInfoPlug::GetTypeAttr(plat::TYPEATTR** typeAttr) {
  if (!typeAttr) return plat::E_POINTER;
  *typeAttr = SharedTypeAttr();
  return plat::S_OK;
}

HRESULT TTypeInfoPlug::GetTypeComp(plat::IInterface** tcomp) { return ClearOut(tcomp); }

HRESULT TTypeInfoPlug::GetRefTypeOfImplType(Integer index, plat::Cardinal* refType) {
  // The handle is 0 for every index, and GetRefTypeInfo accepts any handle.
  if (refType) *refType = 0;
  return plat::S_OK;
}

HRESULT TTypeInfoPlug::GetImplTypeFlags(Integer index, Integer* implTypeFlags) {
  if (implTypeFlags) *implTypeFlags = plat::IMPLTYPEFLAG_FDEFAULT;
  return plat::S_OK;
}

HRESULT TTypeInfoPlug::GetDocumentation(Integer memid, WideString* name, WideString* docString,
                                        plat::Cardinal* helpContext, WideString* helpFile) {
  // Members have no names here, so any other memid fails before an output is touched.
  if (memid != plat::MEMBERID_NIL) return plat::E_FAIL;
  if (name) *name = FClassNameStr;
  if (docString) docString->clear();
  return plat::S_OK;
}

HRESULT TTypeInfoPlug::GetRefTypeInfo(plat::Cardinal refType, plat::ITypeInfo** tinfo) {
  if (!tinfo) return plat::E_POINTER;
  *tinfo = nullptr;
  // Following the implemented type leads back to this same object, whose attributes carry the
  // IDispatch identifier.
  return QueryInterface(plat::ITypeInfo::IID, reinterpret_cast<void**>(tinfo));
}

HRESULT TTypeInfoPlug::GetMops(Integer memid, WideString* mops) {
  if (mops) mops->clear();
  return plat::E_FAIL;
}

HRESULT TTypeInfoPlug::GetContainingTypeLib(plat::ITypeLib** tlib, Integer* index) { return ClearOut(tlib); }

}  // namespace skeleton
