// The two tables a module maps its script names into, with the columns the
// script parameters' handler gives them, the members read back as text so
// that a test can compare a whole member in one line, and a recorder of the
// members' parameters.
#pragma once
#include "DataList.h"
#include "Mapper.h"

#include <map>
#include <string>

namespace configtest {

using plat::AnsiString;
using plat::Integer;

// Receives the parameters of the members as a module maps them, in order,
// each as "name:type ".
class TParamNames : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamMapper> {
 public:
  plat::AnsiString Text;
  void MapParam(const char* name, plat::Integer type) override {
    Text += plat::AnsiString(name) + ":" + std::to_string(type) + " ";
  }
};

struct TScriptNameTables {
  plat::TOwned<qrv::TDataList> Types{plat::Construct<qrv::TDataList>("Types")};
  plat::TOwned<qrv::TDataList> Members{plat::Construct<qrv::TDataList>("Members")};

  TScriptNameTables() { qrv::TABLParamHandler::InitImplRelations(Types.get(), Members.get()); }

  // Filled as the compiler fills them: no session and no parameter mapper.
  void Map(qrv::IImplementator* names) { names->MapIdentifiers(nullptr, Types.get(), Members.get(), nullptr); }

  // Each member under its name as "type|index|read-only|result type", the
  // index without the module's part.
  std::map<AnsiString, AnsiString> MemberRows() const {
    std::map<AnsiString, AnsiString> rows;
    for (Integer i = 0; i < Members->Count(); ++i) {
      Members->SetRecordIndex(i);
      rows[Members->Get_Sector(1)->Get_AsString()] =
          Members->Get_Sector(0)->Get_AsString() + "|" + std::to_string(Members->Get_Sector(2)->Get_AsInteger() & 0xFFFF) +
          "|" + (Members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + "|" + Members->Get_Sector(4)->Get_AsString();
    }
    return rows;
  }
};

}  // namespace configtest
