// A data manager over an in-memory relation of two columns, ID and Name:
// the table the registry tests save into entries and load back.
#pragma once
#include <string>
#include <tuple>

#include "DataFields.h"
#include "DataMan.h"
#include "Relation.h"

namespace qrvtest {

class TTwoColumnTable {
 public:
  explicit TTwoColumnTable(const char* tableName) {
    Dm = plat::Construct<qrv::TDataManager>();
    Dm->SetTableName(tableName);
    for (auto [name, type, size] : {std::tuple{"ID", plat::ftInteger, 0}, std::tuple{"Name", plat::ftString, 40}}) {
      auto* field = static_cast<qrv::TDataField*>(Dm->DataFields()->Add());
      field->SetFieldName(name);
      field->SetFieldType(type);
      field->SetFieldSize(size);
    }
    Dm->Open();
  }
  ~TTwoColumnTable() { plat::Free(Dm); }
  TTwoColumnTable(const TTwoColumnTable&) = delete;
  TTwoColumnTable& operator=(const TTwoColumnTable&) = delete;

  void Add(plat::Integer id, const char* name) {
    qrv::TRelation* rel = Dm->Relation();
    void* rec = rel->InitRecord(true);
    rel->SectorByName("ID")->SetBufInteger(rec, id);
    rel->SectorByName("Name")->SetBufString(rec, name);
    rel->CheckIn(rec, -1);
  }
  // "id:name" of every row in order, joined by commas.
  qrv::AnsiString Rows() const {
    qrv::AnsiString out;
    qrv::TRelation* rel = Dm->Relation();
    for (plat::Integer i = 0; i < Dm->RecordCount(); ++i)
      out += (out.empty() ? "" : ",") + std::to_string(rel->SectorByName("ID")->GetBufInteger(Dm->GetRecord(i))) +
             ":" + rel->SectorByName("Name")->GetBufString(Dm->GetRecord(i));
    return out;
  }

  qrv::TDataManager* Dm = nullptr;
};

}  // namespace qrvtest
