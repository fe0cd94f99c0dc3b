// The constants a module maps for scripts, read back from the relation the
// compiler hands it, one row per constant.
#pragma once
#include "DataList.h"
#include "ScriptNames.h"

#include <vector>

namespace qrvtest {

// Lets a module write its script constants into an in-memory relation through MapConstant, then
// copies each row into a plain struct that outlives the relation.
struct TScriptConstant {
  plat::AnsiString Name;
  plat::AnsiString Value;
  plat::Integer Type = 0;
  plat::Integer ModuleID = 0;
};

inline std::vector<TScriptConstant> MappedConstants(qrv::IImplementator* names) {
  auto* consts = plat::Construct<qrv::TDataList>("Consts");
  // The order matters: the loop below reads sectors by position, 0 for Ident up to 3 for ModuleID.
  consts->AddSectors({qrv::NewSector("Ident", qrv::sdtChar, 64), qrv::NewSector("Value", qrv::sdtChar, 255),
                      qrv::NewSector("Type", qrv::sdtInt), qrv::NewSector("ModuleID", qrv::sdtInt)});
  consts->Open();
  consts->SetInterfaced(true);
  plat::TComPtr<qrv::IRelation> relation(static_cast<qrv::IRelation*>(consts));
  names->MapConstant(relation.Get());
  std::vector<TScriptConstant> rows;
  for (plat::Integer i = 0; i < relation->Get_Count(); ++i) {
    // The sector getters take no row number, so the current record must be set before they are
    // read.
    relation->Set_RecordIndex(i);
    rows.push_back({relation->Get_Sector(0)->Get_AsString(), relation->Get_Sector(1)->Get_AsString(),
                    relation->Get_Sector(2)->Get_AsInteger(), relation->Get_Sector(3)->Get_AsInteger()});
  }
  return rows;
}

}  // namespace qrvtest
