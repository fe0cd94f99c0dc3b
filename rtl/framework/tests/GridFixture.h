// A small module whose grid requests reach a Staff data manager over an
// SQLite database, for the tests of the grid handlers: the request's data is
// a raw node tree, the answer comes back as the raw data of "Result".
#pragma once
#include "DataFields.h"
#include "DataMan.h"
#include "FakeClientSession.h"
#include "PrintAnsi.h"
#include "ProjectModule.h"
#include "QueryMan.h"
#include "SQLiteQueryManager.h"
#include "Sectors.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <memory>

namespace gridtest {

using namespace qrv;

inline constexpr const char* StaffScript =
    "[PumpData]\r\n{select * from Staff}\r\n"
    "[InsertData]\r\n{insert into Staff (ID, Dept, Name, Salary, Hired) values (~ID, ~Dept, ~Name, ~Salary, "
    "~Hired)}\r\n"
    "[ModifyData]\r\n{update Staff set Dept = ~Dept, Name = ~Name, Salary = ~Salary, Hired = ~Hired where ID = "
    "~ID}\r\n"
    "[DeleteData]\r\n{delete from Staff where ID = ~ID}\r\n";
inline constexpr const char* CodesScript =
    "[PumpData]\r\n{select * from Codes}\r\n"
    "[InsertData]\r\n{insert into Codes (ID, Code, Name) values (~ID, ~Code, ~Name)}\r\n"
    "[ModifyData]\r\n{update Codes set Code = ~Code, Name = ~Name where ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from Codes where ID = ~ID}\r\n";

class TpmGrid : public TElementImpl<TpmGrid, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "grid"; }
};

struct TFreeObject {
  void operator()(plat::TObject* obj) const { plat::Free(obj); }
};

class GridFixture : public testing::Test {
 protected:
  void SetUp() override {
    Sqlite = qrvtest::CreateSQLiteQueryManager(Folder.File("grid.sqlite"), 0);
    Query->SetQueryManager(Sqlite.Get());
    Exec("create table Staff (ID integer primary key, Dept varchar(20), Name varchar(40), Salary double, "
         "Hired integer)");
    Session = TComPtr<qrvtest::TFakeClientSession>(plat::Construct<qrvtest::TFakeClientSession>());
    Module.reset(plat::Construct<TpmGrid>());
    Module->SetModuleID(5);
    Module->OnHandleRequest = [this](TProjectModule*, IClientSession*, IXMLRequest* request) {
      return Route && Route(request);
    };
  }

  void Exec(const AnsiString& sql) { ASSERT_TRUE(Query->ExecQuery(sql)) << sql; }
  AnsiString Scalar(const AnsiString& sql) { return Sqlite->Scalar(sql); }

  // A Staff data manager (ID key, then Dept, Name, Salary, Hired as a date)
  // opened over the rows inserted so far.
  plat::TOwned<TDataManager> NewStaff(bool open = true) {
    plat::TOwned<TDataManager> dm(plat::Construct<TDataManager>());
    dm->SetTableName("Staff");
    dm->SetKeyFieldNames("ID");
    dm->SetQueryManager(Query.get());
    AddField(dm.get(), "ID", plat::ftInteger, 0);
    AddField(dm.get(), "Dept", plat::ftString, 20);
    AddField(dm.get(), "Name", plat::ftString, 40);
    AddField(dm.get(), "Salary", plat::ftFloat, 0);
    AddField(dm.get(), "Hired", plat::ftDate, 0);
    dm->Script()->SetScriptText(StaffScript);
    if (open) dm->Open();
    return dm;
  }
  // A Codes table of (id, level code) rows, each named "n<code>", and dm
  // set up over it in code order with the whole script; the caller opens it.
  void SetUpCodes(TDataManager* dm, std::initializer_list<std::pair<plat::Integer, plat::Integer>> rows) {
    Exec("create table Codes (ID integer primary key, Code integer, Name varchar(20))");
    for (auto [id, code] : rows)
      Exec("insert into Codes values (" + std::to_string(id) + ", " + std::to_string(code) + ", 'n" +
           std::to_string(code) + "')");
    dm->SetTableName("Codes");
    dm->SetKeyFieldNames("ID");
    dm->SetIndexFieldNames("Code");
    dm->SetQueryManager(Query.get());
    AddField(dm, "ID", plat::ftInteger, 0);
    AddField(dm, "Code", plat::ftInteger, 0);
    AddField(dm, "Name", plat::ftString, 20);
    dm->Script()->SetScriptText(CodesScript);
  }
  static TDataField* AddField(TDataManager* dm, const char* name, plat::Byte type, plat::Integer size) {
    auto* field = static_cast<TDataField*>(dm->DataFields()->Add());
    field->SetFieldName(name);
    field->SetFieldType(type);
    field->SetFieldSize(size);
    return field;
  }
  void AddStaff(plat::Integer id, const char* dept, const char* name, double salary, plat::Integer hired = 0) {
    Exec("insert into Staff values (" + std::to_string(id) + ", '" + dept + "', '" + name + "', " +
         std::to_string(salary) + ", " + (hired ? std::to_string(hired) : AnsiString("null")) + ")");
  }

  // Sends tree to the module with the given parameters; the answered tree,
  // or nil when the module wrote no result.
  std::unique_ptr<TXMLNodes> Ask(const TXMLNodes& tree, const char* params = "") {
    std::unique_ptr<TXMLRequest, TFreeObject> request(TXMLRequest::CreateWithParams("grid", "Grid", params));
    tree.SaveRawStream(request->GetData());
    LastHandled = Module->HandleRequest(Session.Get(), request.get()) != 0;
    TXMLNodes* result = request->NodeByName("Result", false);
    if (!result) return nullptr;
    auto answer = std::make_unique<TXMLNodes>();
    result->GetData()->SetPosition(0);
    answer->LoadRawStream(result->GetData());
    return answer;
  }
  // A tree with Command and name=value pairs.
  using TTree = std::unique_ptr<TXMLNodes>;
  static TTree Command(const char* command, std::initializer_list<std::pair<const char*, AnsiString>> values = {}) {
    auto tree = std::make_unique<TXMLNodes>();
    tree->SetValue("Command", command);
    for (const auto& [name, value] : values) tree->SetValue(name, value);
    return tree;
  }
  std::unique_ptr<TXMLNodes> Ask(const TTree& tree, const char* params = "") { return Ask(*tree, params); }
  // The values of one record node's Data, "|" separated.
  static AnsiString DataLine(TXMLNodes* record) {
    TXMLNodes* data = record ? record->NodeByName("Data", false) : nullptr;
    if (!data) return "<none>";
    AnsiString out;
    for (plat::Integer i = 0; i < data->Count(); ++i) out += (i ? "|" : "") + data->Strings(i);
    return out;
  }
  static TXMLNodes* Records(TXMLNodes* answer) { return answer->NodeByName("RecordSet\\Records", false); }

  qrvtest::TTempFolder Folder;
  TComPtr<qrvtest::TSQLiteQueryManager> Sqlite;
  plat::TOwned<TQueryManager> Query{plat::Construct<TQueryManager>()};
  TComPtr<qrvtest::TFakeClientSession> Session;
  std::unique_ptr<TpmGrid, TFreeObject> Module;
  std::function<bool(IXMLRequest*)> Route;
  bool LastHandled = false;
};

}  // namespace gridtest
