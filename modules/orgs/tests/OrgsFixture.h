// The organisations module of the linked sources in a test configuration:
// the address, classifier, reference books, string store, settings and
// user modules come from Registry.inf, the databases are SQLite files
// reached through the configuration query manager (connection 0 holds the
// module's tables). The setup, the script machine and the object linker
// are stand-ins a test sets up. Rows are written into the tables and the
// module reads them anew.
#pragma once
#include "StoreFixture.h"

#include "AddressX.h"
#include "CfgRegistry.h"
#include "CodeBookX.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "ObjLinksX.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "StringsX.h"
#include "Variant.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mOrgs.h"

#include <map>
#include <mutex>
#include <set>

namespace orgstest {

using namespace storetest;
using orgs::TpmOrganizations;
using plat::NativeInt;

// The setup's integer parameters by name.
class TSetup : public plat::TInterfaced<plat::TInterfacedObject, qrv::ICorvaneSetup> {
 public:
  std::map<AnsiString, Integer> Params;
  double GetMinWage(Integer, Integer) override { return 0; }
  void SetMinWage(Integer, Integer, double) override {}
  Integer GetSetupParam(qrv::IClientSession*, const AnsiString& name) override {
    auto it = Params.find(name);
    return it == Params.end() ? 0 : it->second;
  }
  void SetSetupParam(qrv::IClientSession*, const AnsiString& name, Integer value) override { Params[name] = value; }
  Integer GetSetupParamValue(const AnsiString& name) override { return GetSetupParam(nullptr, name); }
};

// The script machine: the programs it ran with their integer arguments.
class TMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  std::vector<std::vector<Integer>> Calls;  // program, then its arguments
  void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer progID, plat::TVariant& params) override {
    std::vector<Integer> call{progID};
    for (Integer i = plat::VarArrayLowBound(params, 1); i <= plat::VarArrayHighBound(params, 1); ++i)
      call.push_back(plat::VarArrayGet(params, {i}).AsInteger());
    Calls.push_back(std::move(call));
  }
};

// An item of a parameter dialog: its name and its value's text.
class TOrgSearchItem : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamProperty> {
 public:
  AnsiString Name, Value;
  AnsiString GetName() override { return Name; }
  void SetName(const AnsiString& value) override { Name = value; }
  AnsiString GetShortName() override { return Name; }
  void SetShortName(const AnsiString&) override {}
  void SetEditStyle(Integer) override {}
  plat::NativeInt GetObjRef() override { return 0; }
  void SetObjRef(plat::NativeInt) override {}
  AnsiString GetText() override { return Value; }
  Integer GetModified() override { return 0; }
  void SetModified(Integer) override {}
};

// A parameter dialog of the script machine: the sets it was filled from,
// its title and the values it answers with.
class TOrgDialog : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamDialog> {
 public:
  std::vector<TComPtr<TOrgSearchItem>> Items;
  void Add(const char* name, const char* value) {
    Items.push_back(TComPtr<TOrgSearchItem>(plat::Construct<TOrgSearchItem>()));
    Items.back()->Name = name;
    Items.back()->Value = value;
  }
  qrv::TXMLNodes Nodes{"Dialog"};
  std::vector<Integer> Loaded;
  AnsiString Title = "unset";
  TComPtr<qrv::IParamExchanger> Exchanger;
  void LoadParamMap(Integer map, Integer flags, Integer) override { Loaded.push_back(map * 100 + flags); }
  void AddParam(TComPtr<qrv::IParamProperty>&, const AnsiString&, Integer, Integer, Integer) override {}
  void AssignNodes(qrv::IXMLNodes*) override {}
  void WriteDialog(qrv::IXMLNodes* reply) override { reply->Set_Value("Dialog", "whole"); }
  AnsiString GetTitle() override { return AnsiString(); }
  void SetTitle(const AnsiString& text) override { Title = text; }
  Integer GetCount() override { return static_cast<Integer>(Items.size()); }
  void Clear() override {}
  plat::NativeInt Tag = 0;
  plat::NativeInt GetTag() override { return Tag; }
  void SetTag(plat::NativeInt value) override { Tag = value; }
  void GetItem(TComPtr<qrv::IParamProperty>& item, Integer index) override {
    item = TComPtr<qrv::IParamProperty>(Items[static_cast<size_t>(index)].Get());
  }
  plat::Int64 GetNodes() override { return static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(&Nodes)); }
  TComPtr<qrv::IXMLNodes> GetXMLNodes() override { return qrv::NodeInterface(&Nodes); }
  TComPtr<qrv::IParamExchanger> GetExchanger() override { return Exchanger; }
  void SetExchanger(const TComPtr<qrv::IParamExchanger>& exchanger) override { Exchanger = exchanger; }
  void ExportValues(qrv::IXMLNodes* target) override { target->Set_Value("Values", "only"); }
};

// The script machine keeping the session's dialogs by name.
class TDialogMachine : public TMachine {
 public:
  std::map<AnsiString, TComPtr<TOrgDialog>> Dialogs;
  WordBool GetParamDialog(qrv::IClientSession*, const AnsiString& name, TComPtr<qrv::IParamDialog>& dialog) override {
    TComPtr<TOrgDialog>& kept = Dialogs[name];
    if (!kept) kept = TComPtr<TOrgDialog>(plat::Construct<TOrgDialog>());
    dialog = TComPtr<qrv::IParamDialog>(kept.Get());
    return -1;
  }
};

// Refuses the deletion of the types it is told to, with a reason, and keeps
// the information nodes it was asked with (sessions may ask at once).
class TLinker : public plat::TInterfaced<plat::TInterfacedObject, qrv::IObjectLinker> {
 public:
  std::set<Integer> Refused;
  AnsiString Reason;
  std::vector<std::string> Calls;
  WordBool CanDeleteObject(qrv::IClientSession*, Integer objType, NativeInt key, qrv::IXMLNodes* info) override {
    qrv::TXMLNodes* node = qrv::NodeOf(info);
    std::lock_guard<std::mutex> guard(FLock);
    Calls.push_back(std::to_string(objType) + " " + std::to_string(key) + " " +
                    (node ? node->GetValue("First") + "-" + node->GetValue("Last") + " " + node->GetValue("List")
                          : AnsiString()));
    if (!Refused.count(objType)) return -1;
    if (node && !Reason.empty()) node->SetContent(Reason);
    return 0;
  }
  WordBool CanReplaceObject(qrv::IClientSession*, Integer, NativeInt, NativeInt) override { return -1; }

 private:
  std::mutex FLock;
};

// One organisation row; -1 leaves an integer column null.
struct TOrg {
  Integer ID = 0;
  const char* Name = "";
  const char* INN = "";
  const char* KPP = "";
  const char* BIK = "";
  const char* COR = "";
  bool Bank = false;
  const char* FullName = "";
  const char* ShortName = "";
  Integer ParentID = 0;
  Integer ExternalKey = -1;
  Integer ClassType = 0;
  Integer Address = 0;
  Integer GroupID = 0;
  Integer CloseDate = 0;
};

// One account row; Notes is a stored text.
struct TAcc {
  Integer ID = 0;
  const char* Name = "";
  Integer OrgID = 0;
  Integer BankID = 0;
  bool Facial = false;
  const char* Notes = "";
  Integer CloseDate = 0;
  Integer ExternalKey = -1;
  Integer FacialAcc = 0;
};

struct TGroup {
  Integer ID = 0;
  Integer ParentID = 0;
  const char* Name = "";
};

class OrgsFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Admin = NewSession("admin");
    Admin->Admin = true;
    Setup = TComPtr<TSetup>(plat::Construct<TSetup>());
    Project->Interfaces[qrv::ICorvaneSetup::IID] = Setup.Get();
    Machine = TComPtr<TMachine>(plat::Construct<TMachine>());
    Project->Interfaces[qrv::IABLMachine::IID] = Machine.Get();
    Linker = TComPtr<TLinker>(plat::Construct<TLinker>());
    Project->Interfaces[qrv::IObjectLinker::IID] = Linker.Get();
  }
  void TearDown() override {
    TStoreFixture::TearDown();
    // Made here without a class factory, the module is not counted: freed
    // once the configuration has let it go.
    if (Orgs) plat::Free(Orgs);
    Orgs = nullptr;
  }

  // ---- settings, written before the module starts
  template <class F>
  void Settings(const AnsiString& path, F write, const plat::TGUID& registry = qrv::IConfigRegistry::IID) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(path, registry)) << path;
    write(helper);
  }
  // A child set of the categories' set with its settings; its ID.
  Integer CategorySet(const AnsiString& path, std::initializer_list<std::pair<const char*, Integer>> settings) {
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    const Integer set = params->FindParamSet(AnsiString(orgs::CategoriesSet) + path, plat::WordTrue);
    for (const auto& [name, value] : settings) params->SetSetupValue(set, name, value);
    return set;
  }

  // ---- the module
  TpmOrganizations* Start() {
    if (Orgs) return Orgs;
    Orgs = plat::Construct<TpmOrganizations>();
    TComPtr<qrv::IProjectModule> bound(Orgs);
    Project->Modules.push_back({qrv::ElementClassID(TpmOrganizations::StrGUID()), TComPtr<plat::IInterface>(bound.Get())});
    bound->InitItf(Project.Get());
    return Orgs;
  }
  // Stops every module; the next Start begins anew over the same data.
  void Restart() {
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    StopModules();
    if (Orgs) plat::Free(Orgs);
    Orgs = nullptr;
  }
  qrv::IProjectModule* Itf() const { return static_cast<qrv::IProjectModule*>(Orgs); }

  // The rows (after the module made its tables) and the module reloaded.
  void Load(const std::vector<TOrg>& orgs, const std::vector<TAcc>& accounts = {},
            const std::vector<TGroup>& groups = {}) {
    Start();
    for (const char* table : {"Organizations", "Accounts", "OrganizationGroups"})
      System->ExecQuickQuery(AnsiString("delete from ") + table);
    for (const TOrg& o : orgs)
      System->ExecQuickQuery(
          "insert into Organizations (ID, Name, INN, KPP, BIK, COR, IsBank, ShortName, ParentID, "
          "ExternalKey, ClassType, Address, GroupID, CloseDate) values (" +
          std::to_string(o.ID) + ", " + Text(o.Name) + ", " + Text(o.INN) + ", " + Text(o.KPP) + ", " + Text(o.BIK) +
          ", " + Text(o.COR) + ", " + (o.Bank ? "-1" : "0") + ", " + Text(o.ShortName) +
          ", " + Int(o.ParentID) + ", " + Int(o.ExternalKey) + ", " + Int(o.ClassType) + ", " + Int(o.Address) + ", " +
          Int(o.GroupID) + ", " + Int(o.CloseDate) + ")");
    for (const TAcc& a : accounts)
      System->ExecQuickQuery(
          "insert into Accounts (ID, Name, OrgID, BankID, IsFacial, Notes, CloseDate, ExternalKey, FacialAcc) "
          "values (" +
          std::to_string(a.ID) + ", " + Text(a.Name) + ", " + std::to_string(a.OrgID) + ", " + Int(a.BankID) + ", " +
          (a.Facial ? "-1" : "0") + ", " + std::to_string(*a.Notes ? Store()->AddStr128(a.Notes) : 0) + ", " +
          Int(a.CloseDate) + ", " + Int(a.ExternalKey) + ", " + Int(a.FacialAcc) + ")");
    for (const TGroup& g : groups)
      System->ExecQuickQuery("insert into OrganizationGroups (ID, ParentID, Name) values (" + std::to_string(g.ID) +
                             ", " + std::to_string(g.ParentID) + ", " + Text(g.Name) + ")");
    for (const char* table : {"Organizations", "Accounts", "OrganizationGroups"})
      System->ResetSequence(table, 1000);
    Orgs->ReopenData();
    // A blob keeps the bytes the module gives it.
    for (const TOrg& o : orgs)
      if (*o.FullName) Orgs->SetFieldTextByID(o.ID, Orgs->OrgField(orgs::ofFullName), o.FullName);
  }
  static AnsiString Text(const char* text) {
    AnsiString quoted = "'";
    for (const char* c = text; *c; ++c) quoted += *c == '\'' ? AnsiString("''") : AnsiString(1, *c);
    return quoted + "'";
  }
  // 0 stays 0; -1 is null.
  static AnsiString Int(Integer value) { return value == -1 ? AnsiString("null") : std::to_string(value); }
  TComPtr<qrv::IStringManager> Store() { return Bind<qrv::IStringManager>(); }

  // ---- reading back
  AnsiString Column(const char* table, const char* column, Integer id) {
    return Scalar(System.get(), AnsiString("select ") + column + " from " + table + " where ID = " + std::to_string(id));
  }
  AnsiString Name(qrv::IClientSession* session, Integer objType, Integer id, Integer flags, Integer date = 0) {
    return Orgs->ObjectName(session, {objType, id, flags, date});
  }
  // The texts and keys of a pick list, one "text=key" each.
  std::vector<AnsiString> Values(qrv::IClientSession* session, Integer objType, Integer id = 0, Integer date = 0) {
    TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
    EXPECT_TRUE(Orgs->ObjectValues(session, {objType, id, 0, date}, list.Get())) << objType;
    std::vector<AnsiString> items;
    for (Integer i = 0; i < list->Get_Count(); ++i)
      items.push_back(list->Get_Item(i) + "=" + std::to_string(list->Get_ObjRef(i)));
    return items;
  }
  // A framework command of the module ("CreateObject", "DeleteObject").
  AnsiString Command(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                     const char* value = "Result") {
    TRequestPtr request = Run(Itf(), session, token, params);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetValue(value) : AnsiString("<none>");
  }

  TpmOrganizations* Orgs = nullptr;
  TComPtr<TSession> Admin;
  TComPtr<TSetup> Setup;
  TComPtr<TMachine> Machine;
  TComPtr<TLinker> Linker;
};

}  // namespace orgstest
