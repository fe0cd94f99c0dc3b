/*
 * Fills the compiler's tables of constants, types and members, one appended and posted row per
 * name. MapType sets the type index that later MapIdent calls write into their rows, so a type
 * must be mapped before its members. Parameter names collected by PRM wait in the mapper until
 * Params builds the list that MapIdent consumes.
 */
#include "ScriptNames.h"

#include <memory>

namespace qrv {

namespace {

using TOwnedList = plat::TOwned<TAnsiStrings>;

void SetText(IRelation* rel, Integer column, const AnsiString& value) { rel->Get_Sector(column)->Set_AsString(value); }
void SetInt(IRelation* rel, Integer column, Integer value) { rel->Get_Sector(column)->Set_AsInteger(value); }

}  // namespace

void TConstMapper::AddConst(const AnsiString& constName, const AnsiString& constValue, Integer constType) {
  IRelation* consts = FConsts.Get();
  if (!consts) return;
  consts->Append();
  SetText(consts, 0, constName);
  SetText(consts, 1, constValue);
  SetInt(consts, 2, constType);
  SetInt(consts, 3, FModuleID);
  consts->Post();
}

TIdentMapper::TIdentMapper(IClientSession* session, Word moduleID, IRelation* types, IRelation* members,
                           IParamMapper* params)
    : FSession(session), FModuleID(moduleID), FTypes(types), FMembers(members), FParams(params),
      FParamNames(plat::Construct<TAnsiStrings>()) {}

TIdentMapper::~TIdentMapper() { plat::FreeAndNil(FParamNames); }

void TIdentMapper::MapType(const AnsiString& ident, Integer index, Integer inhObj) {
  // Splits the index into two columns: 65536 + 1190 is stored as index 1190 with 1 in the last
  // column. The low half is kept even without a types table, so members still find their type.
  FMapTypeIndex = index & 0xFFFF;
  IRelation* types = FTypes.Get();
  if (!types) return;
  types->Append();
  SetText(types, 0, ident);
  SetInt(types, 1, FMapTypeIndex);
  SetInt(types, 2, inhObj);
  SetInt(types, 3, FModuleID);
  // The unsigned cast makes the shift fill with zeros, also for a negative index.
  SetInt(types, 4, static_cast<Integer>(static_cast<plat::Cardinal>(index) >> 16));
  types->Post();
}

void TIdentMapper::MapIdent(const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                            TAnsiStrings* params, const TCheckSessionProc& checkProc) {
  // Takes the list over first, so it is freed on the early return too, when there is no members
  // table or the session check refuses.
  TOwnedList owned(params);
  if (!FMembers || (checkProc && !checkProc(FSession.Get()))) return;
  WriteMember(ident, index, resType, readOnly, params);
}

void TIdentMapper::WriteMember(const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                               TAnsiStrings* params) {
  IRelation* members = FMembers.Get();
  members->Append();
  SetInt(members, 0, FMapTypeIndex);
  SetText(members, 1, ident);
  // The module goes in the high half: module 2, index 5 gives 131077.
  SetInt(members, 2, static_cast<Integer>(FModuleID) * 65536 + index);
  members->Get_Sector(3)->Set_AsBoolean(readOnly ? -1 : 0);
  SetInt(members, 4, resType);
  if (params && FParams)
    for (Integer i = 0; i < params->Count(); ++i)
      FParams->MapParam(params->Strings(i).c_str(), static_cast<Integer>(params->GetObjectValue(i)));
  members->Post();
}

// PRM calls inside the braces run before this body, left to right: Params({PRM("Name", 3), 1})
// gives Name with 3 and Arg2 with 1. Names go by position, so named parameters must come before
// unnamed ones.
TAnsiStrings* TIdentMapper::Params(std::initializer_list<Integer> map) {
  auto* list = plat::Construct<TAnsiStrings>();
  Integer i = 0;
  for (Integer type : map) {
    AnsiString name = i < FParamNames->Count() ? FParamNames->Strings(i) : "Arg" + std::to_string(i + 1);
    list->AddObjectValue(name, type);
    ++i;
  }
  // Otherwise the next member would inherit these names.
  FParamNames->Clear();
  return list;
}

Integer TIdentMapper::PRM(const AnsiString& name, Integer index) {
  FParamNames->Add(name);
  return index;
}

// The procedures returned here and below capture this mapper by pointer and must not be called
// after it is gone.
TMapTypeProc TIdentMapper::MapTypeProc() {
  return [this](const AnsiString& ident, Integer index, Integer inhObj) { MapType(ident, index, inhObj); };
}

TMapIdentProc TIdentMapper::MapIdentProc() {
  return [this](const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
                const TCheckSessionProc& checkProc) { MapIdent(ident, index, resType, readOnly, params, checkProc); };
}

TParamsProc TIdentMapper::ParamsProc() {
  return [this](std::initializer_list<Integer> map) { return Params(map); };
}

TMapPRMProc TIdentMapper::PRMProc() {
  return [this](const AnsiString& name, Integer index) { return PRM(name, index); };
}

}  // namespace qrv
