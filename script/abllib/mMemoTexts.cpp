// Memo texts of scripts in the data database's "StrMemo" table: every value
// travels as a bound parameter, and rows are written one writer at a time,
// so that a new row's number is the one this module just made.
#include "DataMan.h"
#include "DataManScript.h"
#include "PrjStreams.h"
#include "QueryMan.h"
#include "mABLLib.h"

namespace abllib {

namespace {

constexpr const char* MemoTable = "StrMemo";

qrv::TDataSetPtr OpenRows(qrv::TQueryObject& query, const AnsiString& sql) {
  return qrv::TDataSetPtr(query.OpenQuery(sql, true));
}

}  // namespace

void TpmABLLib::CheckMemoTable() {
  plat::TMemoryStream info;
  qrv::WriteTableRecord(&info, MemoTable, {{"ID", plat::ftAutoInc, 0}, {"Info", plat::ftBlob, 0}});
  info.SetPosition(0);
  FqmMain->CheckStructure(&info);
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
  qrv::TQueryObject query(FqmMain);
  qrv::TDataSetPtr rows = OpenRows(query, "select max(ID) from StrMemo");
  return rows && !rows->Eof() ? rows->Fields()->Fields(0)->AsInteger() : 0;
}

}  // namespace abllib
