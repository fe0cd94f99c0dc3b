// The tables a module fills when it declares its names to the script
// compiler, kept for a test to read: the types, the members and the
// parameters reported for each member row.
#pragma once
#include "DataList.h"
#include "ScriptNames.h"

#include <map>

namespace abllibtest {

using plat::AnsiString;
using plat::Integer;

class TMemberParamRecorder : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamMapper> {
 public:
  explicit TMemberParamRecorder(qrv::TDataList* members) : FMembers(members) {}
  // A member's parameters arrive before its row is written.
  void MapParam(const char* paramName, Integer paramType) override {
    AnsiString& text = Params[FMembers->Get_RecordCount()];
    if (!text.empty()) text += ", ";
    text += AnsiString(paramName) + " " + std::to_string(paramType);
  }
  std::map<Integer, AnsiString> Params;  // by member row

 private:
  qrv::TDataList* FMembers = nullptr;
};

struct TNameMaps {
  static qrv::TDataList* NewList(const char* name, std::initializer_list<qrv::PSectorInfo> sectors) {
    auto* list = plat::Construct<qrv::TDataList>(name);
    list->AddSectors(sectors);
    list->Open();
    return list;
  }

  plat::TOwned<qrv::TDataList> Types{NewList(
      "Types", {qrv::NewSector("Ident", qrv::sdtChar, 64), qrv::NewSector("Index", qrv::sdtInt),
                qrv::NewSector("InhObj", qrv::sdtInt), qrv::NewSector("ModuleID", qrv::sdtInt),
                qrv::NewSector("Info", qrv::sdtInt), qrv::NewSector("DefProp", qrv::sdtInt)})};
  plat::TOwned<qrv::TDataList> Members{NewList(
      "Members", {qrv::NewSector("TypeIndex", qrv::sdtInt), qrv::NewSector("Ident", qrv::sdtChar, 32),
                  qrv::NewSector("Index", qrv::sdtInt), qrv::NewSector("ReadOnly", qrv::sdtBool),
                  qrv::NewSector("ResType", qrv::sdtInt), qrv::NewSector("Params", qrv::sdtInt),
                  qrv::NewSector("ProgID", qrv::sdtInt)})};
  plat::TComPtr<TMemberParamRecorder> Params{plat::Construct<TMemberParamRecorder>(Members.get())};

  void Map(qrv::IImplementator* module) { module->MapIdentifiers(nullptr, Types.get(), Members.get(), Params.Get()); }
  // Member row i as "number name result ro|rw: parameter type, ...", the
  // number without the module's part.
  AnsiString MemberText(Integer i) {
    Members->SetRecordIndex(i);
    return std::to_string(Members->Get_Sector(2)->Get_AsInteger() & 0xFFFF) + " " +
           Members->Get_Sector(1)->Get_AsString() + " " + std::to_string(Members->Get_Sector(4)->Get_AsInteger()) +
           (Members->Get_Sector(3)->Get_AsBoolean() ? " ro: " : " rw: ") + Params->Params[i];
  }
};

}  // namespace abllibtest
