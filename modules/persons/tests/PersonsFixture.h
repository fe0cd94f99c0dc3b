// The persons directory made of the units linked into the test and bound
// as a configuration binds it, beside the real personnel records library
// (loaded through Registry.inf) that keeps the person values, over the
// databases of the store fixture. Subdivisions, the number sequence,
// organisations, the parameter sets and the three books of names are
// stand-ins a test fills.
#pragma once
#include "CadresFixture.h"
#include "ConfigX.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "ParamSetFake.h"
#include "PayDays.h"
#include "SequenceX.h"
#include "SrvUtils.h"
#include "mPersons.h"

#include <atomic>
#include <set>

namespace personstest {

using namespace cadrestest;

// A book of names whose search matches from the start of a name, as the
// reference books do.
class TNameBook : public paramtest::THandBookFake {
 public:
  WordBool MatchList(qrv::IAnsiStrings* list, const AnsiString& wild, WordBool fromStart) override {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    for (const auto& [id, name] : Entries)
      if (fromStart ? name.compare(0, wild.size(), wild) == 0 : name.find(wild) != AnsiString::npos)
        list->AddObjRef(name, id);
    return -1;
  }
  Integer SetCodeName(const AnsiString& name, qrv::IClientSession* session) override {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return THandBookFake::SetCodeName(name, session);
  }
  AnsiString GetCodeName(Integer id) override {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return THandBookFake::GetCodeName(id);
  }
  Integer IDFromName(const AnsiString& name) override {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return THandBookFake::IDFromName(name);
  }
  // SetCodeName asks IDFromName.
  std::recursive_mutex Lock;
};

// Subdivisions: ID -> code parts, type, organisation and text. Types 1
// "Администрация" and 2 "Бухгалтерия" give the tab number letters "АБ".
class TDepartments : public plat::TInterfaced<plat::TInterfacedObject, qrv::IDepartments> {
 public:
  struct TDep {
    std::vector<Integer> Code;
    Integer Type = 0;
    Integer Organization = 0;
    AnsiString Text;
  };
  std::map<Integer, TDep> Deps{{1, {{100, 1, 0}, 1, 0, "Дирекция"}},
                               {2, {{200, 0, 0}, 2, 7, "Бухгалтерия"}},
                               {3, {{300, 0, 0}, 0, 0, ""}}};
  std::atomic<Integer> Created{0};
  // A table whose readers must not ask: calls made while it is read are
  // counted (for tests that run one thread).
  qrv::TDataManager* Watched = nullptr;
  std::atomic<Integer> AskedUnderLock{0};
  // How often the end of a subtree's codes was asked.
  std::atomic<Integer> SubtreeAsks{0};

  Integer GetDepartmentInfo(Integer id, qrv::IList* parts) override {
    Watch();
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Deps.find(id);
    if (it == Deps.end()) return 0;
    if (parts)
      for (size_t i = 1; i < it->second.Code.size(); ++i) parts->Add(it->second.Code[i]);
    return it->second.Code[0];
  }
  Integer LastDepartmentValue(Integer code) override {
    Watch();
    ++SubtreeAsks;
    return code;
  }
  Integer FindDepartment(Integer code, qrv::IList*) override {
    Watch();
    std::lock_guard<std::mutex> guard(Lock);
    for (const auto& [id, dep] : Deps)
      if (dep.Code[0] == code) return id;
    return 0;
  }
  Integer GetDepartmentName(Integer id) override {
    std::lock_guard<std::mutex> guard(Lock);
    return Deps.count(id) ? Deps[id].Organization : 0;
  }
  AnsiString GetDepartmentText(Integer id, Integer, Integer) override {
    Watch();
    std::lock_guard<std::mutex> guard(Lock);
    return Deps.count(id) ? Deps[id].Text : AnsiString();
  }
  Integer CreateDepartment(const AnsiString& name, Integer) override {
    std::lock_guard<std::mutex> guard(Lock);
    for (const auto& [id, dep] : Deps)
      if (dep.Text == name) return id;
    const Integer id = Deps.rbegin()->first + 1;
    Deps[id] = {{id * 100, 0, 0}, 2, 0, name};
    ++Created;
    return id;
  }
  WordBool GetDepartmentTypes(TComPtr<qrv::IAnsiStrings>& types) override {
    auto* list = plat::Construct<qrv::TAnsiStringsAdapter>();
    types = TComPtr<qrv::IAnsiStrings>(list);
    for (const char* name : {"", "Администрация", "Бухгалтерия"}) list->Add(name);
    return -1;
  }
  Integer GetMaxLevel() override { return 2; }
  void GetDepartmentList(qrv::IClientSession*, Integer, qrv::IList*, Integer) override {}
  Integer GetDepartmentProperty(Integer, Integer) override { return 0; }
  AnsiString GetDepartmentString(Integer, Integer) override { return {}; }
  Integer GetBufferProperty(Integer, Integer) override { return 0; }
  WordBool IsUserOfDepartment(qrv::IClientSession*, Integer, WordBool) override { return -1; }
  Integer ParentOfType(Integer key, bool byCode) override {
    Watch();
    std::lock_guard<std::mutex> guard(Lock);
    for (const auto& [id, dep] : Deps)
      if (byCode ? dep.Code[0] == key : id == key) return dep.Type;
    return 0;
  }
  WordBool GetUserDepartments(qrv::IClientSession*, qrv::IRelation*) override { return 0; }
  Integer GetDepartmentParam(Integer, const AnsiString&, Integer) override { return 0; }
  void SetDepartmentParam(Integer, const AnsiString&, Integer, Integer) override {}
  Integer GetLastCodePart(Integer, Integer) override { return 0; }
  AnsiString GetCodeText(Integer, Integer, Integer, qrv::IClientSession*) override { return {}; }
  WordBool GetUseHistory() override { return 0; }
  void SetUseHistory(WordBool) override {}

 private:
  void Watch() {
    if (Watched && Watched->GetReadLocks() > 0) ++AskedUnderLock;
  }
  std::mutex Lock;
};

class TOrganizations : public plat::TInterfaced<plat::TInterfacedObject, qrv::IOrganizations> {
 public:
  AnsiString GetOrganizationName(Integer id) override { return id == 7 ? "ООО Ромашка" : AnsiString(); }
  Integer GetMainOrganization() override { return 7; }
};

// A sequence that counts from Next and records the names it was asked for.
class TSequencer : public plat::TInterfaced<plat::TInterfacedObject, qrv::ISequencer> {
 public:
  std::atomic<Integer> Next{1};
  bool Stuck = false;  // answers the same number every time
  std::atomic<Integer> Draws{0};
  AnsiString LastName;
  Integer GenerateNumber(const AnsiString& name, Integer) override {
    ++Draws;
    LastName = name;
    return Stuck ? Next.load() : Next++;
  }
  Integer GetCurrentNumber(const AnsiString&) override { return 0; }
  void SetCurrentNumber(const AnsiString&, Integer) override {}
  Integer GetFrequency(const AnsiString&, WordBool) override { return 0; }
  void SetFrequency(const AnsiString&, Integer) override {}
  void DeleteSequence(const AnsiString&) override {}
  WordBool GetItemList(TComPtr<qrv::IAnsiStrings>&) override { return 0; }
  WordBool ReleaseNumber(const AnsiString&, Integer) override { return 0; }
  void SetupSequence(const AnsiString&, qrv::IClientSession*) override {}
  Integer GetMaxNumber(const AnsiString&) override { return 0; }
  void SetMaxNumber(const AnsiString&, Integer) override {}
};

// A session that may see the subdivisions of the codes it is given (all
// when none are).
class TOrgSession : public TSession {
 public:
  std::set<Integer> Codes;
  WordBool CheckOrgAccess(Integer value, Integer) override {
    return plat::ToWordBool(Codes.empty() || Codes.count(value) != 0);
  }
};

class PersonsFixture : public CadresFixture {
 protected:
  void SetUp() override {
    CadresFixture::SetUp();
    // The persons directory is the module under test, not a stand-in.
    Project->Interfaces.erase(qrv::IPersonal::IID);
    for (const auto& [book, first] : {std::pair{"Фамилии", "Иванов"}, std::pair{"Имена", "Иван"},
                                      std::pair{"Отчества", "Иванович"}}) {
      TComPtr<TNameBook> names(plat::Construct<TNameBook>());
      names->Entries = {{1, first}};
      Books->Books[book] = TComPtr<paramtest::THandBookFake>(names.Get());
      NameBooks[book] = names;
    }
    Project->Interfaces[qrv::IDepartments::IID] = Departs.Get();
    Project->Interfaces[qrv::IOrganizations::IID] = Organizations.Get();
    Project->Interfaces[qrv::ISequencer::IID] = Sequencer.Get();
    Settings->Paths[persons::PersonsParamSet] = 1;
    Project->Interfaces[qrv::IParamSettings::IID] = Settings.Get();
  }
  void TearDown() override {
    Persons = nullptr;
    CadresFixture::TearDown();
  }

  // A setting of the directory, written before the module is bound.
  void Setting(const char* name, bool value) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(persons::PersonsSettingsPath, qrv::ISystemRegistry::IID));
    helper.WriteBoolean(name, value);
  }
  // Flags-only parameters of the general list: (short name, flags, periodic).
  void Parameter(const char* shortName, Integer flags, bool periodic = false) {
    qrv::fakes::TParam param;
    param.ID = static_cast<Integer>(Settings->Sets[1].size()) + 1;
    param.ShortName = shortName;
    param.Flags = flags;
    param.Options = periodic ? 0x4000 : 0;
    Settings->Sets[1].push_back(param);
  }

  // A node of the built-in objects tree below its root ("A\\B"), with its
  // values; an index below 0 writes none.
  void ObjectNode(const AnsiString& path, Integer index, const char* clsid = nullptr, const char* ident = nullptr) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(AnsiString(BuiltInObjects) + "\\" + path, qrv::IConfigRegistry::IID));
    if (index >= 0) helper.WriteInteger("Индекс", index);
    if (clsid) helper.WriteString("CLSID", clsid);
    if (ident) helper.WriteString("Идентификатор", ident);
  }
  static constexpr const char* BuiltInObjects = "Конфигурация\\Кадровый учет\\Встроенные объекты";

  // The directory, with the personnel records library bound for its values.
  // The general list of parameters is the person's own through a leaf of
  // the built-in objects tree.
  persons::TpmPersons* OpenPersons() {
    if (!Persons) {
      Open();
      if (GeneralLeaf) {
        ObjectNode("Общие", 0);
        Settings->Paths["Кадровый учет\\Встроенные объекты\\Общие"] = 1;
      }
      Persons = plat::Construct<persons::TpmPersons>(nullptr);
      TComPtr<plat::IInterface> module(static_cast<qrv::IProjectModule*>(Persons));
      Project->Modules.push_back({plat::StringToGUID(persons::TpmPersons::StrGUID()), module});
      Persons->InitItf(Project.Get());
    }
    return Persons;
  }
  qrv::IPersonal* Personal() { return static_cast<qrv::IPersonal*>(OpenPersons()); }
  void RestartPersons() {
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    Persons = nullptr;
    Restart();
  }

  // A person as the grid stores one: names typed, subdivision code, tab
  // number and birth date set. Its ID.
  Integer AddPerson(const char* fullName, Integer department = 1, Integer tabNum = 0, Integer birthDate = 0) {
    persons::TpmPersons* module = OpenPersons();
    qrv::TDataManager* dm = module->Persons();
    void* rec = dm->CreateRecord();
    const persons::TFullName name = persons::SplitFullName(fullName);
    const AnsiString parts[3] = {name.SurName, name.FirstName, name.Patronymic};
    for (Integer i = 0; i < 3; ++i)
      if (!parts[i].empty()) module->NameField(i)->SetText(rec, nullptr, parts[i]);
    const std::vector<Integer>& code = Departs->Deps[department].Code;
    dm->FindField("GroupID")->SetAsInteger(rec, code[0]);
    for (size_t i = 1; i < code.size(); ++i)
      if (qrv::TDataField* part = dm->FindField("GroupID" + std::to_string(i))) part->SetAsInteger(rec, code[i]);
    if (tabNum) dm->FindField("TabNum")->SetAsInteger(rec, tabNum);
    if (birthDate) dm->FindField("BirthDate")->SetAsInteger(rec, birthDate);
    const Integer id = dm->FindField("ID")->GetAsInteger(rec);
    EXPECT_TRUE(dm->InsertRecordWithLock(rec));
    return id;
  }
  // A tab number of the prefix and number.
  static Integer Tab(Integer prefix, Integer number) {
    qrv::TTabNumber tab;
    tab.SetPrefix(prefix);
    tab.SetNumber(number);
    return tab.Value;
  }
  // The key of a name in its book (added when new).
  Integer NameKey(const char* book, const char* name) { return NameBooks[book]->SetCodeName(name, nullptr); }
  // The scrambling switch as a script of the session calls it (on without
  // an argument, off with today's date); its answer.
  bool SwitchScrambling(qrv::IClientSession* session, std::initializer_list<Integer> args = {}) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(session));
    frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (const Integer arg : args) frame->SetPtrParam(i++, qrv::AsPointer(arg));
    TComPtr<qrv::IImplementator> names;
    EXPECT_TRUE(plat::SUCCEEDED(static_cast<qrv::IProjectModule*>(OpenPersons())->QueryInterface(
        qrv::IImplementator::IID, names.PPV())));
    names->GetResult(frame.Get(), persons::PersonsModuleID * 65536 + 24052, 24042, static_cast<plat::Word>(args.size()));
    return frame->GetIntResult() != 0;
  }
  // The personal-data key of both modules, in the key file the server
  // setting names.
  void UseBothKeys(const char* key) {
    const std::string path = Folder.File("personal.key");
    keytest::WriteFile(path, keytest::KeyTree({{"default", "persons", key}, {"default", "cadres", key}}), 0600);
    Project->Settings["PrivateKeys"] = "file~" + path;
  }
  // A dated value of a parameter, stored as the personnel records keep it.
  void PutValue(const char* name, Integer person, Integer date, Integer value) {
    Params->SetPersonParam(NameID(name), 0, person, date, value, plat::WordFalse);
  }

  std::map<AnsiString, TComPtr<TNameBook>> NameBooks;
  TComPtr<TDepartments> Departs{plat::Construct<TDepartments>()};
  TComPtr<TOrganizations> Organizations{plat::Construct<TOrganizations>()};
  TComPtr<TSequencer> Sequencer{plat::Construct<TSequencer>()};
  TComPtr<qrv::fakes::TParamSettingsFake> Settings{plat::Construct<qrv::fakes::TParamSettingsFake>()};
  persons::TpmPersons* Persons = nullptr;  // owned by the project's module list
  bool GeneralLeaf = true;
};

}  // namespace personstest
