// The personnel records module as a configuration binds it: the real
// library loaded through Registry.inf over the databases of the store
// fixture (or of the PostgreSQL cluster), with the real registries, value
// store and parameters beside it. The persons directory, the staff
// schedule, the addresses and the reference books of names are stand-ins a
// test fills. Where a test needs what only the module's own code offers
// (the session lists, kin names), it makes a module of the units linked
// into the test instead, over the same databases.
#pragma once
#include "AddressX.h"
#include "CfgRegistry.h"
#include "DataList.h"
#include "DataMan.h"
#include "KeyServiceStub.h"
#include "MREWSync.h"
#include "ParamFixture.h"
#include "PersonParamsX.h"
#include "PersonalX.h"
#include "ProjectModule.h"
#include "RegistryX.h"
#include "ScriptCalls.h"
#include "StaffX.h"
#include "StoreFixture.h"
#include "XMLTreeItf.h"
#include "mCadres.h"

#include <map>
#include <mutex>
#include <set>

namespace cadrestest {

using namespace storetest;
using plat::NativeInt;

// Names of persons; resets counted.
class TPersonal : public plat::TInterfaced<plat::TInterfacedObject, qrv::IPersonal> {
 public:
  std::map<Integer, AnsiString> Names;
  AnsiString GetPersonName(Integer id, Integer flags, Integer date) override {
    auto it = Names.find(id);
    const AnsiString name = it == Names.end() ? AnsiString() : it->second;
    return date == 0 ? name : name + " на " + std::to_string(date) + "/" + std::to_string(flags);
  }
  void ResetPerson(Integer id) override {
    std::lock_guard<std::mutex> guard(FLock);
    Resets.push_back(id);
  }
  std::vector<Integer> ResetsSoFar() {
    std::lock_guard<std::mutex> guard(FLock);
    return Resets;
  }
  WordBool GetPersonInfo(Integer, Integer, Integer&, AnsiString&, WordBool&) override { return 0; }
  AnsiString GetTabNumber(Integer) override { return AnsiString(); }
  void FindPersons(const AnsiString&, TComPtr<qrv::IAnsiStrings>&, Integer, qrv::IClientSession*) override {}
  Integer FindByTabNumber(Integer, Integer) override { return 0; }
  Integer GetPersonDepartment(Integer, WordBool) override { return 0; }
  void GetPersonText(Integer, qrv::TText*, Integer, Integer) override {}
  void SetPersonDepartment(Integer, Integer) override {}
  void SetAccessionDate(Integer, Integer) override {}
  WordBool NameRecordUnused(Integer, Integer) override { return plat::WordTrue; }

 private:
  std::mutex FLock;
  std::vector<Integer> Resets;
};

class TStaff : public plat::TInterfaced<plat::TInterfacedObject, qrv::IStaff> {
 public:
  std::map<Integer, std::vector<Integer>> Renderings;
  WordBool GetPersonRenderings(Integer personID, qrv::IList* list, Integer, Integer) override {
    if (!list) return 0;
    list->Clear();
    for (const Integer id : Renderings[personID]) list->Add(id);
    return -1;
  }
  // The persons modules ask only for a person's renderings and post.
  WordBool GetRenderingDates(Integer, Integer&, Integer&) override { return 0; }
  Integer GetAppointmentDepartment(Integer) override { return 0; }
  double GetRenderingRateCount(Integer) override { return 0; }
  Integer GetRenderingAppointment(Integer, Integer) override { return 0; }
  // A person's post: ten times the ID, one more on a date. Read under the
  // lock of the staff lists, as the staff module reads it.
  Integer GetPersonAppointmentOnDate(Integer personID, Integer date) override {
    Lists.BeginRead();
    ++Asked;
    Lists.EndRead();
    return personID * 10 + (date != 0 ? 1 : 0);
  }
  plat::TMREWSync Lists;
  std::atomic<Integer> Asked{0};
  WordBool GetSiblingRenderings(Integer, qrv::IList*, Integer) override { return -1; }
  Integer GetRenderingPerson(Integer) override { return 0; }
  void GetAppointmentRenderingList(Integer, qrv::IList*, Integer, Integer) override {}
  void GetDepartmentRenderingList(qrv::IClientSession*, Integer, qrv::IList*, Integer, Integer, Integer) override {}
  void GetDepartmentPersonList(qrv::IClientSession*, Integer, qrv::IList*, Integer, Integer, Integer) override {}
  void GetRealDateRanges(qrv::IList*, qrv::IRelation*, Integer, Integer, Integer, WordBool, Integer) override {}
  WordBool GetSectionParams(TComPtr<qrv::IXMLNodes>&) override { return 0; }
  void GetAppointmentName(AnsiString&, Integer, qrv::IClientSession*) override {}
  void GetJobModeName(AnsiString&, Integer, Integer) override {}
  Integer GetAppointmentSalaryBase(Integer) override { return 0; }
  Integer ChangeRendering(qrv::IClientSession*, Integer, Integer, Integer, Integer, Integer, Integer, Integer,
                          Integer, Integer, WordBool) override {
    return 0;
  }
  qrv::IList* GetDepartmentAppointmentList(qrv::IList* list, qrv::IClientSession*, Integer, Integer) override {
    return list;
  }
  void CheckRenderingUnused(qrv::IClientSession*, Integer) override {}
};

class TAddresses : public plat::TInterfaced<plat::TInterfacedObject, qrv::IAddress> {
 public:
  std::vector<Integer> Deleted;
  AnsiString GetAddressText(Integer id) override { return "адрес " + std::to_string(id); }
  Integer CreateAddress() override { return 0; }
  void DeleteAddress(Integer id) override { Deleted.push_back(id); }
  // The cadres module only names, creates and deletes addresses.
  AnsiString GetAddressValue(Integer, const AnsiString&) override { return {}; }
  Integer SetAddressValue(Integer id, const AnsiString&, const AnsiString&) override { return id; }
  void CopyAddress(Integer, Integer&) override {}
  // The values of an address, marked with the form they were asked in.
  void GetAddressValues(Integer id, qrv::IXMLNodes* values, WordBool json) override {
    values->Set_IntVal("House", id);
    values->Set_BoolVal("JSON", json);
  }
};

// The three books of names, one entry each to begin with.
class TNameBooks : public plat::TInterfaced<plat::TInterfacedObject, qrv::IBookManager> {
 public:
  TNameBooks() {
    for (const auto& [book, first] : {std::pair{"Фамилии", "Иванов"}, std::pair{"Имена", "Иван"},
                                      std::pair{"Отчества", "Иванович"}}) {
      TComPtr<paramtest::THandBookFake> fake(plat::Construct<paramtest::THandBookFake>());
      fake->Entries = {{1, first}};
      Books[book] = fake;
    }
  }
  std::map<AnsiString, TComPtr<paramtest::THandBookFake>> Books;
  WordBool GetHandBook(const AnsiString& name, TComPtr<qrv::IHandBook>& book) override {
    book.Reset();
    auto it = Books.find(name);
    if (it == Books.end()) return 0;
    book = it->second.Get();
    return -1;
  }
  // Only the three books above are asked for by name; numbers are not used.
  AnsiString GetBookName(Integer) override { return "Справочник"; }
  Integer GetBookID(const AnsiString&) override { return 2210; }
  AnsiString Name(const char* book, Integer key) { return Books[book]->GetCodeName(key); }
};

class CadresFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Admin = NewSession("admin");
    Admin->Admin = true;
    Project->Interfaces[qrv::IPersonal::IID] = Personal.Get();
    Project->Interfaces[qrv::IStaff::IID] = Staff.Get();
    Project->Interfaces[qrv::IAddress::IID] = Addresses.Get();
    Project->Interfaces[qrv::IBookManager::IID] = Books.Get();
  }
  void TearDown() override {
    Params.Reset();
    Module.Reset();
    Linked = nullptr;
    TStoreFixture::TearDown();
  }

  // The error text a call raises; empty when it goes through.
  template <class F>
  static AnsiString ErrorOf(F call) {
    try {
      call();
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  }

  // ---- settings, written before the module is bound
  void Scrambling(bool on, const AnsiString& catalogue = AnsiString()) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(persons::CadresSettingsPath, qrv::ISystemRegistry::IID));
    helper.WriteBoolean("Шифрование данных", on);
    if (!catalogue.empty()) helper.WriteString("Каталог ключей", catalogue);
  }
  // A key file of the module's key, named by the server setting.
  void UseKey(const AnsiString& key, const char* catalogue = "default") {
    const std::string path = Folder.File("personal.key");
    keytest::WriteFile(path, keytest::KeyTree({{catalogue, "cadres", key}}), 0600);
    Project->Settings["PrivateKeys"] = "file~" + path;
  }

  // A whole-number parameter of the kin parameter set, which becomes a
  // column of the kin table when the module is bound.
  void AddKinParameter(const char* name, const char* shortName) {
    TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
    ASSERT_TRUE(settings);
    const Integer set = settings->FindParamSet(persons::KinParamSet, plat::WordTrue);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType, FieldType, "
                           "FieldSize) values (901, " + std::to_string(set) + ", '" + name + "', '" + shortName +
                           "', 1, 5, 1, 4)");
    TComPtr<qrv::IProjectModule> config;
    ASSERT_TRUE(plat::SUCCEEDED(settings->QueryInterface(qrv::IProjectModule::IID, config.PPV())));
    config->ReopenData();
  }

  // ---- the module: the library through Registry.inf
  qrv::IPersonParams* Open() {
    if (!Params) {
      Params = Bind<qrv::IPersonParams>();
      EXPECT_TRUE(Params);
      if (Params) {
        EXPECT_TRUE(plat::SUCCEEDED(Params->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
      }
    }
    return Params.Get();
  }
  // ... or one of the linked units, bound as the configuration's.
  persons::TpmCadres* OpenLinked() {
    if (!Linked) {
      Linked = plat::Construct<persons::TpmCadres>(nullptr);
      TComPtr<plat::IInterface> module(static_cast<qrv::IProjectModule*>(Linked));
      Project->Modules.push_back({plat::StringToGUID(persons::TpmCadres::StrGUID()), module});
      Linked->InitItf(Project.Get());
      Params = TComPtr<qrv::IPersonParams>(static_cast<qrv::IPersonParams*>(Linked));
      Module = TComPtr<qrv::IProjectModule>(static_cast<qrv::IProjectModule*>(Linked));
    }
    return Linked;
  }
  void Restart() {
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    Params.Reset();
    Module.Reset();
    Linked = nullptr;
    StopModules();
  }
  qrv::TDataManager* Table(const char* name) {
    plat::TObject* found = nullptr;
    EXPECT_TRUE(Module->GetDataManager(plat::AnsiToUnicode(name), found));
    return dynamic_cast<qrv::TDataManager*>(found);
  }
  qrv::TProjectModule* ModuleObject() { return reinterpret_cast<qrv::TProjectModule*>(Module->GetModuleInfo(0)); }
  // The string-store identifier of a parameter name.
  Integer NameID(const AnsiString& name) { return Bind<qrv::IStringManager>()->AddStr032(name); }
  // Rows of PersonParamValues as the database holds them, in key order.
  AnsiString StoredRows(const AnsiString& where = "1 = 1") {
    dbgate::TQueryPtr query = System->OpenSelect(
        "select PersonID, GroupKey, NameID, UsedDate, IntValue from PersonParamValues where " + where +
        " order by PersonID, GroupKey, NameID, UsedDate, ID");
    AnsiString text;
    for (; !query->Eof(); query->Next()) {
      AnsiString row;
      for (Integer i = 0; i < 5; ++i) row += (i ? "," : "") + query->Fields()->Fields(i)->AsString();
      text += (text.empty() ? "" : " ") + row;
    }
    return text;
  }
  // Every read of a person's "Разряд": its value, the latest accession, the
  // rows of its history and how many persons the script function finds
  // with that value, as "value/accession/history/found" ("-" for no value).
  AnsiString ValueReads(Integer person, Integer value) {
    const Integer name = NameID("Разряд");
    Integer found = 0;
    AnsiString text = Params->GetPersonParam(name, 0, person, 0, found) ? std::to_string(found) : "-";
    text += "/" + std::to_string(Params->GetWorkRangeDate(person, 0, qrv::wrAccession));
    plat::TOwned<qrv::TDataList> history(plat::Construct<qrv::TDataList>("History"));
    history->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("Date", qrv::sdtInt),
                         qrv::NewSector("Value", qrv::sdtInt)});
    history->Open();
    Params->CheckHistory(name, person, 0, history.get(), plat::WordTrue);
    text += "/" + std::to_string(history->Count());
    TComPtr<qrv::IImplementator> names;
    EXPECT_TRUE(plat::SUCCEEDED(Module->QueryInterface(qrv::IImplementator::IID, names.PPV())));
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Admin.Get()));
    scripttest::FillFrame(frame.Get(), 0, {"Разряд", value});
    // The script function's member number within the module.
    names->GetResult(frame.Get(), persons::CadresModuleID * 65536 + 103, 0, 2);
    plat::TOwned<qrv::TItems> list(static_cast<qrv::TItems*>(frame->GetPtrResult()));
    return text + "/" + std::to_string(list ? list->Count() : -1);
  }
  AnsiString StateInfo() {
    qrv::TXMLNodes info;
    Module->GetStateInfo(qrv::NodeIntf<qrv::IXMLNodes>(&info).Get());
    return AnsiString(info.GetBoolVal("Cipher") ? "1" : "0") + "/" + (info.GetBoolVal("CipherKeyMissing") ? "1" : "0");
  }

  TComPtr<TPersonal> Personal{plat::Construct<TPersonal>()};
  TComPtr<TStaff> Staff{plat::Construct<TStaff>()};
  TComPtr<TAddresses> Addresses{plat::Construct<TAddresses>()};
  TComPtr<TNameBooks> Books{plat::Construct<TNameBooks>()};
  TComPtr<qrv::IPersonParams> Params;
  TComPtr<qrv::IProjectModule> Module;
  persons::TpmCadres* Linked = nullptr;  // owned by the project's module list
  TComPtr<TSession> Admin;
};

}  // namespace cadrestest
