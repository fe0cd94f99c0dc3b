// The merge of another database (a second SQLite file with this
// database's tables) into the organisations module's tables, through the
// configuration's merging manager: the address, classifier and string
// store modules translate what the records refer to, and a stand-in module
// listed for the details of a new pair records what it is asked.
#pragma once
#include "InterfaceFakes.h"
#include "MergingHelper.h"
#include "OrgsFixture.h"
#include "iOrgs.h"

#include <functional>
#include <tuple>

namespace orgstest {

using plat::operator""_guid;

// Records what the manager asks it about each new pair; may act on a call.
class TDependentModule : public qrv::fakes::TFakeProjectModule {
 public:
  std::mutex Lock;
  std::vector<std::array<Integer, 3>> Calls;
  std::function<void()> OnCall;
  Integer CollateParent(qrv::IMergingManager*, plat::Word objType, Integer oldPar, Integer newPar) override {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Calls.push_back({objType, oldPar, newPar});
    }
    if (OnCall) OnCall();
    return 1;
  }
};

// The source's tables, as this module keeps them.
inline const char* const SourceTables[] = {
    "create table Organizations (ID integer primary key, INN varchar(12), KPP varchar(20), Name varchar(255), BIK "
    "varchar(20), COR varchar(20), IsBank integer, SerialNumber varchar(64), RefCount integer, FullName blob, ParentID "
    "integer, ExternalKey integer, Status integer, ClassType integer, ShortName varchar(8), Address integer, LogoType "
    "integer, DelMarks integer, GroupID integer, CloseDate integer)",
    "create table Accounts (ID integer primary key, Name varchar(20), OrgID integer, BankID integer, RefCount integer, "
    "IsFacial integer, Notes integer, AccountID integer, MediaType integer, CloseDate integer, ExternalKey integer, "
    "Priority integer, FacialAcc integer, DelMarks integer, OwnerID integer)",
    "create table OrganizationParams (ID integer primary key, GroupID integer, ObjID integer, NameID integer, IntVal "
    "integer, UsedDate integer)"};

// A blob literal of the bytes as they are: the module keeps its blobs
// unconverted.
inline AnsiString BlobLiteral(const AnsiString& bytes) {
  static const char* const digits = "0123456789ABCDEF";
  AnsiString literal = "X'";
  for (unsigned char c : bytes) {
    literal += digits[c >> 4];
    literal += digits[c & 15];
  }
  return literal + "'";
}

class OrgsMergeFixture : public OrgsFixture {
 protected:
  // The class of the module the merge parameters name for the details of
  // a new pair (any module of the registry will do).
  static constexpr plat::TGUID CLSID_Dependent = "{74212880-56FC-11D4-A4DE-0000E8D9CBDB}"_guid;
  static constexpr const char* DependentWebIdent = "staff";
  static constexpr Integer FirstOfMarch = 45352, FirstOfJune = 45444;
  static constexpr Integer StringsModuleID = 21, AddressModuleID = 42, CodeBookModuleID = 18, BooksModuleID = 17;

  void SetUp() override {
    OrgsFixture::SetUp();
    UseDatabases();
    Source.reset(Connect("source.sqlite"));
    Start();
    for (const char* sql : SourceTables) Source->ExecQuickQuery(sql);
    for (const char* sql :
         {"create table Address (ID integer primary key, House varchar(8))",
          "create table Str032 (ID integer primary key, StrVal varchar(32))",
          "create table Str128 (ID integer primary key, StrVal varchar(128))",
          "insert into Address values (7, '5А'), (8, '12')",
          "insert into Str032 values (40, 'Оклад'), (41, 'Регистрация'), (42, 'Прочее')",
          "insert into Str128 values (60, 'Зарплатный')"})
      Source->ExecQuickQuery(sql);
    Project->Modules.push_back(
        {CLSID_Dependent, TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Dependent.Get()))});
  }
  void TearDown() override {
    Manager.Reset();
    OrgsFixture::TearDown();
  }
  // Where this database's tables are; SQLite unless a test says otherwise.
  virtual void UseDatabases() {}

  // The organisations' parameter set: a number, an address; "Прочее" is
  // not in it.
  void WithParameterSet() {
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    const Integer set = params->FindParamSet(orgs::OrgParamsSet, plat::WordTrue);
    const Integer address =
        Bind<qrv::IConfigurator>()->GetRefOfCLSID(qrv::ElementClassID("{507C5DA0-EBEA-11D5-900D-000021E6A31F}"));
    for (const auto& [id, name, type, ref] : {std::tuple{901, "Оклад", 3, 0}, std::tuple{902, "Регистрация", 2060, address}})
      Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType, CLSIDRef, "
                             "FieldType, FieldSize) values (" + std::to_string(id) + ", " + std::to_string(set) +
                             ", '" + name + "', '" + name + "', " + std::to_string(id) + ", " + std::to_string(type) +
                             ", " + std::to_string(ref) + ", 3, 20)");
    TComPtr<qrv::IProjectModule> module;
    ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
    module->ReopenData();
  }
  // A classifier of facial accounts, here and in the source, under other
  // keys: the configuration's, referred to by code, or a data classifier
  // (the system registry's) referred to by key.
  void WithFacialAccounts(bool keyedData = false) {
    Settings("Конфигурация\\Классификаторы\\ЛицевойСчет", [&](qrv::TRegistryHelper& h) {
      h.WriteInteger("Номер", 5);
      h.WriteString("Маска", "000");
      h.WriteString("Таблица", "FacialAccs");
      if (keyedData) h.WriteBoolean("Ключ", true);
    }, keyedData ? qrv::ISystemRegistry::IID : qrv::IConfigRegistry::IID);
    for (dbgate::TCfgQueryManager* db : {System.get(), Config.get(), Source.get()})
      db->ExecQuickQuery("create table FacialAccs (ID integer, CODE integer, NAME varchar(255))");
    for (dbgate::TCfgQueryManager* db : {System.get(), Config.get()})
      db->ExecQuickQuery("insert into FacialAccs (ID, CODE, NAME) values (1, 1, 'Лицевой один'), (2, 2, 'Лицевой два')");
    Source->ExecQuickQuery("insert into FacialAccs (ID, CODE, NAME) values (7, 2, 'Лицевой два')");
    Restart();
    Start();
  }

  // The merge as a run sets it up: every helper reads the source; the
  // merge parameters list the dependent module for the details of type
  // 11000.
  void StartMerge() {
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    TComPtr<qrv::IXMLNodes> params;
    ASSERT_TRUE(Manager->GetParams(params));
    params->ItemByName("Merging\\details\\11000", plat::WordTrue)
        ->Get_Handle()
        ->Add(AnsiString(DependentWebIdent) + "=2310");
    const std::pair<qrv::IProjectModule*, Integer> modules[] = {
        {ModuleOf<qrv::IBookManager>(), BooksModuleID}, {ModuleOf<qrv::IStringManager>(), StringsModuleID},
        {ModuleOf<qrv::IAddress>(), AddressModuleID},   {ModuleOf<qrv::IClassification>(), CodeBookModuleID},
        {Itf(), orgs::OrgsModuleID}};
    for (const auto& [module, id] : modules) {
      ASSERT_TRUE(module) << id;
      module->GetMergeFlags(Manager.Get(), 0);
      qrv::TMergingHelper* helper = HelperOf(id);
      ASSERT_NE(nullptr, helper) << id;
      helper->QueryMan()->SetQueryManager(Source.get());
    }
    Helper = HelperOf(orgs::OrgsModuleID);
  }
  template <class I>
  qrv::IProjectModule* ModuleOf() {
    TComPtr<I> bound = Bind<I>();
    TComPtr<qrv::IProjectModule> module;
    if (!bound || !plat::SUCCEEDED(bound->QueryInterface(qrv::IProjectModule::IID, module.PPV()))) return nullptr;
    Kept.push_back(module);
    return module.Get();
  }
  qrv::TMergingHelper* HelperOf(Integer moduleID) {
    return static_cast<qrv::TMergingHelper*>(Manager->GetMergingHelper(static_cast<plat::Word>(moduleID)));
  }
  void Execute() { Itf()->ProcessMerging(Manager.Get(), qrv::maMergeStart, nullptr); }
  Integer Collate(Integer objType, Integer key) {
    return Manager->CollatePrjTypeKey(key, objType, plat::StringToGUID(TpmOrganizations::StrGUID()));
  }

  // ---- source rows
  void SourceOrg(Integer id, const char* name, const char* inn, const char* kpp, const AnsiString& isBank,
                 const char* bik = "", const char* cor = "") {
    Source->ExecQuickQuery("insert into Organizations (ID, Name, INN, KPP, BIK, COR, IsBank) values (" +
                           std::to_string(id) + ", " + Text(name) + ", " + Text(inn) + ", " + Text(kpp) + ", " +
                           Text(bik) + ", " + Text(cor) + ", " + isBank + ")");
  }
  // Integer columns: -1 is null.
  void SourceAccount(Integer id, const char* name, Integer orgID, Integer bankID = -1, Integer accountID = -1,
                     const AnsiString& more = "", const AnsiString& values = "") {
    Source->ExecQuickQuery("insert into Accounts (ID, Name, OrgID, BankID, AccountID" + more + ") values (" +
                           std::to_string(id) + ", " + Text(name) + ", " + Int(orgID) + ", " + Int(bankID) + ", " +
                           Int(accountID) + values + ")");
  }
  void SourceParam(Integer group, Integer objID, Integer nameID, Integer value, Integer date) {
    Source->ExecQuickQuery("insert into OrganizationParams (GroupID, ObjID, NameID, IntVal, UsedDate) values (" +
                           std::to_string(group) + ", " + std::to_string(objID) + ", " + std::to_string(nameID) +
                           ", " + std::to_string(value) + ", " + Int(date) + ")");
  }

  // ---- reading back
  Integer Count(const char* table, const AnsiString& where = "") {
    return std::stoi(Scalar(System.get(), AnsiString("select count(*) from ") + table + (where.empty() ? "" : " where " + where)));
  }
  // "date:value" of the rows of a parameter of an organisation here.
  AnsiString ParamRows(Integer objID, const char* name) {
    return Scalar(System.get(),
                  "select group_concat(coalesce(UsedDate, 0) || ':' || IntVal, ' ') from (select * from "
                  "OrganizationParams where GroupID = 2310 and ObjID = " + std::to_string(objID) +
                      " and NameID = " + std::to_string(Orgs->ParamNameID(name)) + " order by UsedDate)");
  }
  std::vector<std::array<Integer, 3>> DependentCalls() {
    std::lock_guard<std::mutex> guard(Dependent->Lock);
    return Dependent->Calls;
  }

  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrv::IMergingManager> Manager;
  TComPtr<TDependentModule> Dependent{plat::Construct<TDependentModule>()};
  std::vector<TComPtr<qrv::IProjectModule>> Kept;
  qrv::TMergingHelper* Helper = nullptr;
};

}  // namespace orgstest
