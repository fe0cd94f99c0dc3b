// The subdivisions module as a configuration binds it: the real library
// loaded through Registry.inf over the databases of the store fixture (or
// of the PostgreSQL cluster), with the real registries, value store,
// parameters and user accounts beside it. The organisations module and the
// object linker are stand-ins a test sets up. Subdivisions are written as
// rows of their table and the module reloads them.
#pragma once
#include "CfgRegistry.h"
#include "ConfigX.h"
#include "Variant.h"
#include "XMLRequest.h"
#include "DataMan.h"
#include "DepartsX.h"
#include "FakeParamProperty.h"
#include "LevelImages.h"
#include "ObjLinksX.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "ProjectModule.h"
#include "StoreFixture.h"
#include "StringsX.h"
#include "UserPrefsX.h"

#include <map>
#include <set>

namespace departstest {

using namespace storetest;
using plat::Int64;
using plat::NativeInt;

// Subdivision codes under the default mask 0.00.00.00.00.
constexpr Integer Code(Integer l1, Integer l2 = 0, Integer l3 = 0, Integer l4 = 0, Integer l5 = 0) {
  return l1 * 100000000 + l2 * 1000000 + l3 * 10000 + l4 * 100 + l5;
}

class TOrganizations : public plat::TInterfaced<plat::TInterfacedObject, qrv::IOrganizations> {
 public:
  std::map<Integer, AnsiString> Names;
  Integer Main = 0;
  AnsiString GetOrganizationName(Integer orgID) override {
    auto it = Names.find(orgID);
    return it == Names.end() ? AnsiString() : it->second;
  }
  Integer GetMainOrganization() override { return Main; }
};

// Refuses the deletion of the object types it is told to, with a reason,
// and any replacement while RefuseReplace is set; remembers what it was asked.
class TLinker : public plat::TInterfaced<plat::TInterfacedObject, qrv::IObjectLinker> {
 public:
  std::set<Integer> Refused;
  bool RefuseReplace = false;
  AnsiString Reason;
  std::vector<std::string> Calls;
  WordBool CanDeleteObject(qrv::IClientSession*, Integer objType, NativeInt key, qrv::IXMLNodes* info) override {
    Calls.push_back("delete " + std::to_string(objType) + " " + std::to_string(key));
    if (!Refused.count(objType)) return -1;
    if (info && !Reason.empty()) info->Set_Content(Reason);
    return 0;
  }
  WordBool CanReplaceObject(qrv::IClientSession*, Integer objType, NativeInt oldKey, NativeInt newKey) override {
    Calls.push_back("replace " + std::to_string(objType) + " " + std::to_string(oldKey) + " " + std::to_string(newKey));
    return RefuseReplace ? 0 : -1;
  }
};

using TDialogItem = qrvtest::TFakeParamProperty;

// A parameter dialog of the script machine: its tree, tag and title, the
// parameter sets it was filled from, the items added to it, how often it
// was emptied, the exchanger it was given, and a stand-in of what it writes.
class TDialog : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamDialog> {
 public:
  qrv::TXMLNodes Nodes{"Dialog"};
  std::vector<TComPtr<TDialogItem>> Items;
  Integer Emptied = 0;
  plat::NativeInt Tag = 0;
  AnsiString Title = "unset";
  std::vector<Integer> Loaded;
  // "set flags mask" of each set loaded.
  std::vector<std::string> LoadedWith;
  TComPtr<qrv::IParamExchanger> Exchanger;

  void LoadParamMap(Integer mapID, Integer flags, Integer mask) override {
    Loaded.push_back(mapID);
    LoadedWith.push_back(std::to_string(mapID) + " " + std::to_string(flags) + " " + std::to_string(mask));
  }
  void AddParam(TComPtr<qrv::IParamProperty>& param, const AnsiString&, Integer, Integer, Integer) override {
    Items.push_back(TComPtr<TDialogItem>(plat::Construct<TDialogItem>()));
    param = TComPtr<qrv::IParamProperty>(Items.back().Get());
  }
  void AssignNodes(qrv::IXMLNodes*) override {}
  void WriteDialog(qrv::IXMLNodes* reply) override {
    reply->Set_Value("Dialog", Nodes.GetValue("CLSIDRef"));
    reply->Set_IntVal("Maps", static_cast<Integer>(Loaded.size()));
  }
  AnsiString GetTitle() override { return AnsiString(); }
  void SetTitle(const AnsiString& text) override { Title = text; }
  Integer GetCount() override { return static_cast<Integer>(Items.size()); }
  void Clear() override {
    ++Emptied;
    Items.clear();
    Loaded.clear();
    LoadedWith.clear();
  }
  plat::NativeInt GetTag() override { return Tag; }
  void SetTag(plat::NativeInt value) override { Tag = value; }
  void GetItem(TComPtr<qrv::IParamProperty>& param, Integer index) override {
    param = TComPtr<qrv::IParamProperty>(Items.at(static_cast<size_t>(index)).Get());
  }
  Int64 GetNodes() override { return static_cast<Int64>(reinterpret_cast<NativeInt>(&Nodes)); }
  TComPtr<qrv::IXMLNodes> GetXMLNodes() override { return qrv::NodeInterface(&Nodes); }
  void SetExchanger(const TComPtr<qrv::IParamExchanger>& exchanger) override { Exchanger = exchanger; }
  void ExportValues(qrv::IXMLNodes* target) override { target->Set_Value("Exported", "1"); }
};

// The script machine: the programs it was asked to run and the session's
// dialogs by name, made on first use.
class TMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  struct TCall {
    Integer ProgID = 0;
    plat::TVariant Params;
  };
  std::vector<TCall> Calls;
  std::map<AnsiString, TComPtr<TDialog>> Dialogs;
  std::function<plat::TVariant(const plat::TVariant& params)> Answer;
  void ExecProgram(plat::TVariant& result, qrv::IClientSession*, Integer progID, plat::TVariant& params) override {
    Calls.push_back({progID, params});
    result = Answer ? Answer(params) : plat::TVariant();
  }
  WordBool GetParamDialog(qrv::IClientSession*, const AnsiString& name, TComPtr<qrv::IParamDialog>& dialog) override {
    TComPtr<TDialog>& kept = Dialogs[name];
    if (!kept) kept = TComPtr<TDialog>(plat::Construct<TDialog>());
    dialog = TComPtr<qrv::IParamDialog>(kept.Get());
    return -1;
  }
};

// One row of the subdivisions table; -1 leaves a column null.
struct TRow {
  Integer ID = 0;
  Integer Code = 0;
  const char* Name = "";  // a stored text; empty: Name 0 (or NameRef)
  Integer Options = -1;
  Integer DepTypes = -1;
  Integer Image = -1;
  const char* FullName = "";
  Integer NameRef = 0;  // an organisation, when Name is empty
  Integer KeyNo = -1;
  Integer FromDate = -1;
  Integer TillDate = -1;
  const char* ShortName = "";
};

// A session whose organisation restriction a test sets and whose audit
// records it reads.
class TDepSession : public TSession {
 public:
  Integer OrgTypeCls = 0;
  std::vector<std::string> Audits;
  Integer GetOrgTypeCls() override { return OrgTypeCls; }
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text) override {
    Audits.push_back(std::to_string(event) + "/" + std::to_string(objType) + "/" + std::to_string(objID) + "/" +
                     std::to_string(count) + " " + sender + "|" + text);
  }
};

class DepartsFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Admin = NewSession("admin");
    Admin->Admin = true;
  }
  void TearDown() override {
    Departs.Reset();
    Module.Reset();
    TStoreFixture::TearDown();
  }

  // ---- settings, written before the module is bound
  // write gets the helper open at the module's path.
  template <class F>
  void Settings(F write, bool system = true) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Подразделения", system ? qrv::ISystemRegistry::IID
                                                                          : qrv::IConfigRegistry::IID));
    write(helper);
  }
  AnsiString SavedSetting(const AnsiString& name, bool system = true) {
    qrv::TRegistryHelper helper(Project.Get());
    if (!helper.OpenPath("Конфигурация\\Подразделения", system ? qrv::ISystemRegistry::IID : qrv::IConfigRegistry::IID))
      return "<none>";
    return helper.EntryExists(name) ? helper.ReadString(name) : AnsiString("<none>");
  }
  void UseOrganizations(TOrganizations* organizations) { Project->Interfaces[qrv::IOrganizations::IID] = organizations; }
  // A stand-in of the organisations module that knows these names.
  TComPtr<TOrganizations> UseOrganizations(std::map<Integer, AnsiString> names) {
    TComPtr<TOrganizations> organizations(plat::Construct<TOrganizations>());
    organizations->Names = std::move(names);
    UseOrganizations(organizations.Get());
    return organizations;
  }
  // A configuration without an organisations module: neither the
  // stand-in nor the library of the registration file answers.
  void WithoutOrganizations() {
    Project->Interfaces.erase(qrv::IOrganizations::IID);
    auto classOf = Project->OnClassOf;
    Project->OnClassOf = [classOf](const plat::TGUID& iid) {
      return iid == qrv::IOrganizations::IID || !classOf ? plat::TGUID{} : classOf(iid);
    };
  }
  void UseLinker(TLinker* linker) { Project->Interfaces[qrv::IObjectLinker::IID] = linker; }

  // ---- the module
  qrv::IDepartments* Open() {
    if (!Departs) {
      Departs = Bind<qrv::IDepartments>();
      EXPECT_TRUE(Departs);
      if (Departs) {
        EXPECT_TRUE(plat::SUCCEEDED(Departs->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
      }
    }
    return Departs.Get();
  }
  // Stops every module; the next Open starts them anew over the same data.
  void Restart() {
    // A session's contexts belong to the modules that go now.
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    Departs.Reset();
    Module.Reset();
    StopModules();
  }
  // The subdivisions (after the module made its tables), the generator of
  // new identifiers beyond them, and the module reloaded.
  void Load(const std::vector<TRow>& rows) {
    Open();
    // Only the given rows: not the first subdivision an empty table gets.
    System->ExecQuickQuery("delete from Departaments");
    // One statement: each one is a transaction of its own.
    AnsiString values;
    for (const TRow& row : rows) values += (values.empty() ? "" : ", ") + RowValues(row);
    if (!values.empty())
      System->ExecQuickQuery("insert into Departaments (ID, Code, Name, Options, DepTypes, Image, FullName, KeyNo, "
                             "FromDate, TillDate, ShortName) values " + values);
    // The query manager names the generator after the table.
    System->ResetSequence("Departaments", 100000);
    Module->ReopenData();
  }
  void Load(std::initializer_list<TRow> rows) { Load(std::vector<TRow>(rows)); }
  AnsiString RowValues(const TRow& row) {
    auto value = [](Integer v) { return v == -1 ? AnsiString("null") : std::to_string(v); };
    const Integer name = *row.Name ? StoredName(row.Name) : row.NameRef;
    return "(" + std::to_string(row.ID) + ", " + std::to_string(row.Code) + ", " + std::to_string(name) + ", " +
           value(row.Options) + ", " + value(row.DepTypes) + ", " + value(row.Image) + ", '" + row.FullName + "', " +
           value(row.KeyNo) + ", " + value(row.FromDate) + ", " + value(row.TillDate) + ", " +
           (*row.ShortName ? "'" + AnsiString(row.ShortName) + "'" : AnsiString("null")) + ")";
  }
  void AddHistory(Integer id, Integer usedDate, const char* name, const char* full = "") {
    static Integer next = 0;
    System->ExecQuickQuery("insert into DepNames (ID, DepartamentID, UsedDate, MainName, FullName) values (" +
                           std::to_string(++next) + ", " + std::to_string(id) + ", " + std::to_string(usedDate) +
                           ", '" + name + "', '" + full + "')");
  }
  void AddLink(Integer id, Integer userID) {
    static Integer next = 0;
    System->ExecQuickQuery("insert into DepUsers (ID, UserID, DepartamentID) values (" + std::to_string(++next) +
                           ", " + std::to_string(userID) + ", " + std::to_string(id) + ")");
  }
  TComPtr<TDepSession> NewDepSession(const AnsiString& user, bool admin = false) {
    TComPtr<TDepSession> session(plat::Construct<TDepSession>());
    session->UserName = user;
    session->Admin = admin;
    session->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    return session;
  }
  // A command of the module for the session, its parameters by name (a
  // value may hold commas); the request, for its reply.
  using TParams = std::vector<std::pair<AnsiString, AnsiString>>;
  TRequestPtr Command(qrv::IClientSession* session, const AnsiString& token, const TParams& params,
                      const AnsiString& content = AnsiString()) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams(Module->GetModuleIdent(), token, AnsiString()));
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    if (!content.empty()) request->Data()->WriteBuffer(content.data(), static_cast<Integer>(content.size()));
    Module->HandleRequest(session, request.get());
    return request;
  }
  // The same with the parameters as comma text.
  TRequestPtr Command(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                      const AnsiString& content = AnsiString()) {
    return Run(Module.Get(), session, token, params, content);
  }
  // The reply of a command as JSON ("" for none), or the error it raised.
  template <class P>
  AnsiString Reply(qrv::IClientSession* session, const AnsiString& token, const P& params,
                   const AnsiString& content = AnsiString()) {
    try {
      TRequestPtr request = Command(session, token, params, content);
      qrv::TXMLNodes* result = request->NodeByName("Result", false);
      return result ? result->GetJSONString(0) : AnsiString();
    } catch (const plat::Exception& e) {
      return "error: " + e.Message();
    }
  }
  AnsiString Reply(qrv::IClientSession* session, const AnsiString& token, const char* params,
                   const AnsiString& content = AnsiString()) {
    return Reply(session, token, AnsiString(params), content);
  }
  // A column of the subdivisions' parameter set, read when the module
  // opens its table next: its caption (the script name; the column is named
  // after it in Latin letters), data type and column kind (1 integer, 2
  // real, 3 text, 0 an object reference).
  void AddParamColumn(Integer id, const AnsiString& caption, Integer dataType, Integer fieldType,
                      Integer fieldSize = 0) {
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    const Integer set = params->FindParamSet("Структурные подразделения", plat::WordTrue);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType, FieldType, "
                           "FieldSize) values (" + std::to_string(id) + ", " + std::to_string(set) + ", '" + caption +
                           "', '" + caption + "', " + std::to_string(id) + ", " + std::to_string(dataType) + ", " +
                           std::to_string(fieldType) + ", " + std::to_string(fieldSize) + ")");
    TComPtr<qrv::IProjectModule> module;
    ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
    module->ReopenData();
  }
  // A name reference of a stored text.
  Integer StoredName(const AnsiString& text) { return -Bind<qrv::IStringManager>()->AddStr064(text); }
  // The user name identifier the module knows a session's user by.
  Integer UserID(qrv::IClientSession* session) {
    TComPtr<qrv::IUserConfig> users = Bind<qrv::IUserConfig>();
    return users->GetAccountValue(users->GetUserAccount(session), 4);
  }
  qrv::TDataManager* Table(const char* name) {
    plat::TObject* found = nullptr;
    EXPECT_TRUE(Module->GetDataManager(plat::AnsiToUnicode(name), found));
    return dynamic_cast<qrv::TDataManager*>(found);
  }
  qrv::TProjectModule* ModuleObject() {
    return reinterpret_cast<qrv::TProjectModule*>(Module->GetModuleInfo(0));
  }

  // ---- the grid: a request of the session's level image, as the client
  // posts it; the answer, or nil when the request gave none
  std::unique_ptr<qrv::TXMLNodes> Grid(qrv::IClientSession* session, const qrv::TXMLNodes& tree) {
    return BookRequest(ModuleObject(), session, "ObjType=2790,SectionID=1", tree);
  }
  // A posted record: new with its identifier, or an existing one by key.
  using TTree = std::unique_ptr<qrv::TXMLNodes>;
  static TTree PostTree(bool isNew, Integer key, std::initializer_list<std::pair<const char*, AnsiString>> values) {
    auto tree = std::make_unique<qrv::TXMLNodes>();
    tree->SetValue("Command", "PostRecord");
    if (isNew) tree->SetValue("NewRecord", "1");
    if (!isNew) tree->SetValue("RecordKey", std::to_string(key));
    qrv::TXMLNodes* names = tree->NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* data = tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (const auto& [name, value] : values) {
      names->Add(name);
      data->Add(value);
    }
    return tree;
  }
  // The error a grid request raised; empty when it went through.
  AnsiString GridError(qrv::IClientSession* session, const qrv::TXMLNodes& tree) {
    try {
      Grid(session, tree);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  }
  // Makes the record's row visible in the session's image, so that the
  // grid can address it by key.
  void ShowInGrid(qrv::IClientSession* session, Integer key) {
    qrv::TProjectModule* module = ModuleObject();
    auto* books = dynamic_cast<qrv::TBookManager*>(module->FindComponent("bmMain"));
    qrv::TBookImage* image = nullptr;
    ASSERT_TRUE(books->CheckImage(dynamic_cast<qrv::TBookContext*>(module->GetContext(session)), 2790, 1, image));
    image->CheckActive();
    ASSERT_TRUE(image->CheckRecordLocation(key));
  }

  TComPtr<qrv::IDepartments> Departs;
  TComPtr<qrv::IProjectModule> Module;
  TComPtr<TSession> Admin;
};

}  // namespace departstest
