// Memo texts of scripts in the data database's "StrMemo" table and the texts
// of object numbers in "ObjectNumbers": every value travels as a bound
// parameter, and rows are written one writer at a time, so that a new row's
// number is the one this module just made.
#include "DataMan.h"
#include "DataManScript.h"
#include "PrjStreams.h"
#include "QueryMan.h"
#include "SrvUtils.h"
#include "mABLLib.h"

namespace abllib {

namespace {

constexpr const char* MemoTable = "StrMemo";
constexpr const char* NumbersTable = "ObjectNumbers";
constexpr Integer NumberTextSize = 128;

qrv::TDataSetPtr OpenRows(qrv::TQueryObject& query, const AnsiString& sql) {
  return qrv::TDataSetPtr(query.OpenQuery(sql, true));
}

}  // namespace

void TpmABLLib::CheckMemoTable() {
  for (const auto& [table, info] : {std::pair{MemoTable, qrv::TStructureField{"Info", plat::ftBlob, 0}},
                                    std::pair{NumbersTable, qrv::TStructureField{"Info", plat::ftString, NumberTextSize}}}) {
    plat::TMemoryStream structure;
    qrv::WriteTableRecord(&structure, table, {{"ID", plat::ftAutoInc, 0}, info});
    structure.SetPosition(0);
    FqmMain->CheckStructure(&structure);
  }
}

Integer TpmABLLib::LastRowID(const char* table) {
  qrv::TQueryObject query(FqmMain);
  qrv::TDataSetPtr rows = OpenRows(query, AnsiString("select max(ID) from ") + table);
  return rows && !rows->Eof() ? rows->Fields()->Fields(0)->AsInteger() : 0;
}

AnsiString TpmABLLib::ReadMemo(Integer id) {
  qrv::TQueryObject query(FqmMain);
  qrv::TDataSetPtr rows =
      OpenRows(query.BindInteger("ID", id), "select Info from StrMemo where ID = " + FqmMain->ParamInQuery("ID"));
  if (!rows || rows->Eof() || rows->Fields()->Count() == 0) return {};
  return rows->Fields()->Fields(0)->AsString();
}

bool TpmABLLib::MemoExists(Integer id) {
  qrv::TQueryObject query(FqmMain);
  qrv::TDataSetPtr rows =
      OpenRows(query.BindInteger("ID", id), "select ID from StrMemo where ID = " + FqmMain->ParamInQuery("ID"));
  return rows && !rows->Eof();
}

Integer TpmABLLib::WriteMemo(Integer id, const AnsiString& text) {
  std::lock_guard<std::mutex> guard(FMemoLock);
  const bool exists = id != 0 && MemoExists(id);
  const AnsiString key = FqmMain->ParamInQuery("ID");
  if (text.empty()) {
    if (exists) qrv::TQueryObject(FqmMain).BindInteger("ID", id).ExecQuery("delete from StrMemo where ID = " + key);
    return 0;
  }
  const AnsiString info = FqmMain->ParamInQuery("Info");
  if (exists) {
    qrv::TQueryObject(FqmMain).BindBlob("Info", text).BindInteger("ID", id).ExecQuery(
        "update StrMemo set Info = " + info + " where ID = " + key);
    return id;
  }
  qrv::TQueryObject(FqmMain).BindBlob("Info", text).ExecQuery("insert into StrMemo (Info) values (" + info + ")");
  return LastRowID(MemoTable);
}

// ---- object numbers

AnsiString TpmABLLib::ObjectNumberText(Integer value) {
  if (value < 0) {
    qrv::TQueryObject query(FqmMain);
    qrv::TDataSetPtr rows = OpenRows(query.BindInteger("ID", -value),
                                     "select Info from ObjectNumbers where ID = " + FqmMain->ParamInQuery("ID"));
    if (rows && !rows->Eof()) return rows->Fields()->Fields(0)->AsString();
  }
  return std::to_string(value);
}

Integer TpmABLLib::AddObjectNumber(const AnsiString& text) {
  // A plain number stands for itself; its text reads back the same.
  if (!text.empty() && text[0] != '0' && text.find_first_not_of("0123456789") == AnsiString::npos &&
      text.size() <= 9)
    return static_cast<Integer>(std::stol(text));
  // The column holds so many characters: a longer text would come back cut.
  if (text.size() > static_cast<size_t>(NumberTextSize))
    throw qrv::EWorkFlowError("Номер объекта длиннее " + std::to_string(NumberTextSize) + " символов");
  std::lock_guard<std::mutex> guard(FMemoLock);
  qrv::TQueryObject(FqmMain).BindString("Info", text).ExecQuery("insert into ObjectNumbers (Info) values (" +
                                                                FqmMain->ParamInQuery("Info") + ")");
  return -LastRowID(NumbersTable);
}

}  // namespace abllib
