// The staff module made of the units linked into the test and bound as a
// configuration binds it, beside the real subdivisions, registries and
// value store (loaded through Registry.inf) over the databases of the store
// fixture. The persons directory, the standing accruals, the script
// machine, the object linker and the classifier of positions are
// stand-ins that record what they are asked.
#pragma once
#include "AmountsX.h"
#include "AnsiStrings.h"
#include "DepartsFixture.h"
#include "ParamsX.h"
#include "PayDays.h"
#include "PersonalX.h"
#include "StringsX.h"
#include "StaffX.h"
#include "mStaff.h"

#include <map>
#include <mutex>
#include <sstream>

namespace stafftest {

using namespace departstest;

// Day numbers of 2024.
constexpr Integer Jan1 = 45292, Feb15 = 45337, Mar1 = 45352, Mar10 = 45361, Apr1 = 45383, Apr15 = 45397,
                  Jun1 = 45444, Jul15 = 45488, Dec15 = 45641, Dec31 = 45657;

// Persons: the tab number is the key times ten; what the staff module set.
class TPersonal : public plat::TInterfaced<plat::TInterfacedObject, qrv::IPersonal> {
 public:
  std::vector<std::string> Calls;
  std::set<Integer> Unknown;
  std::map<Integer, Integer> TabNums;  // in place of the key times ten
  // The persons a name finds, and what the last search asked for.
  std::vector<Integer> Found;
  std::string Searched;
  AnsiString GetPersonName(Integer id, Integer, Integer) override { return "Сотрудник " + std::to_string(id); }
  WordBool GetPersonInfo(Integer id, Integer, Integer& tabNum, AnsiString& name, WordBool&) override {
    if (Unknown.count(id)) return 0;
    tabNum = TabNums.count(id) ? TabNums.at(id) : id * 10;
    name = GetPersonName(id, 0, 0);
    return -1;
  }
  AnsiString GetTabNumber(Integer id) override { return std::to_string(id * 10); }
  void FindPersons(const AnsiString& name, TComPtr<qrv::IAnsiStrings>& list, Integer prefix,
                   qrv::IClientSession*) override {
    Searched = std::string(name) + " " + std::to_string(prefix);
    list = TComPtr<qrv::IAnsiStrings>(plat::Construct<qrv::TAnsiStringsAdapter>());
    for (Integer id : Found) list->AddObjRef(GetPersonName(id, 0, 0), id);
  }
  // The person whose tab number (key times ten) and prefix match.
  Integer FindByTabNumber(Integer number, Integer prefix) override {
    for (Integer id = 1; id < 100; ++id) {
      const qrv::TTabNumber tab{TabNums.count(id) ? TabNums.at(id) : id * 10};
      if (tab.Number() == number && tab.Prefix() == prefix) return id;
    }
    return 0;
  }
  void ResetPerson(Integer) override {}
  Integer GetPersonDepartment(Integer, WordBool) override { return 0; }
  void GetPersonText(Integer, qrv::TText*, Integer, Integer) override {}
  WordBool NameRecordUnused(Integer, Integer) override { return -1; }
  void SetPersonDepartment(Integer id, Integer departmentID) override {
    Record("department " + std::to_string(id) + " " + std::to_string(departmentID));
  }
  void SetAccessionDate(Integer id, Integer date) override {
    Record("accession " + std::to_string(id) + " " + std::to_string(date));
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> guard(FLock);
    Calls.push_back(call);
  }
  std::mutex FLock;
};

// Standing accruals: the sets by key; the copies asked for.
class TAmounts : public plat::TInterfaced<plat::TInterfacedObject, qrv::IAmounts> {
 public:
  std::map<Integer, Integer> Sets;
  std::vector<std::string> Copies;
  Integer FindRendBase(Integer key, Integer) override {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = Sets.find(key);
    return it == Sets.end() ? 0 : it->second;
  }
  void CopyRendBase(qrv::IClientSession*, Integer rendering, Integer source, Integer date) override {
    std::lock_guard<std::mutex> guard(FLock);
    Copies.push_back(std::to_string(rendering) + " " + std::to_string(source) + " " + std::to_string(date));
  }

 private:
  std::mutex FLock;
};

// The classifier of positions: titles by entry key; a new title is added.
class TpmPositions : public qrv::TElementImpl<TpmPositions, qrv::TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "positions"; }
  static AnsiString StrGUID() { return staff::PositionClassGUID; }
  std::map<NativeInt, AnsiString> Titles{{1, "Бухгалтер"}, {2, "Кассир"}, {3, "Директор"}};
  void AfterConstruction() override {
    TElementImpl::AfterConstruction();
    OnGetObjectName = [this](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
      auto it = Titles.find(info.ObjID);
      return it == Titles.end() ? AnsiString() : it->second;
    };
    OnSetObjectName = [this](TProjectModule*, qrv::IClientSession*, Integer, NativeInt, const AnsiString& text,
                             qrv::IXMLNodes*) -> NativeInt {
      if (text == "нет") return 0;
      for (const auto& [id, title] : Titles)
        if (title == text) return id;
      const NativeInt id = Titles.rbegin()->first + 1;
      Titles[id] = text;
      return id;
    };
  }
};

// A row written through a table of the module: the integer columns given
// (0 leaves one null); its key.
inline Integer InsertRow(qrv::TDataManager* dm, std::initializer_list<std::pair<const char*, Integer>> values) {
  void* rec = dm->CreateRecord();
  for (const auto& [name, value] : values)
    if (value) dm->FindField(name)->SetAsInteger(rec, value);
  const Integer id = dm->FindField("ID")->GetAsInteger(rec);
  EXPECT_TRUE(dm->InsertRecordWithLock(rec));
  return id;
}

class StaffFixture : public DepartsFixture {
 protected:
  void SetUp() override {
    DepartsFixture::SetUp();
    // The organisations library would bind the real classifier of positions
    // under the stand-in's class identifier.
    WithoutOrganizations();
    Project->Interfaces[qrv::IPersonal::IID] = Personal.Get();
    Project->Interfaces[qrv::IAmounts::IID] = Amounts.Get();
    Project->Interfaces[qrv::IABLMachine::IID] = TComPtr<qrv::IABLMachine>(Machine.Get());
  }
  void TearDown() override {
    // The session's dialogs go with the session, before the module.
    Machine->Dialogs.clear();
    Staff = nullptr;
    DepartsFixture::TearDown();
  }

  // The subdivisions 1 (root), 2 and 3 under it, 4 of another organisation;
  // then the module.
  staff::TpmStaff* OpenStaff() {
    if (Staff) return Staff;
    Load({{1, Code(1), "Дирекция"}, {2, Code(1, 1), "Бухгалтерия"}, {3, Code(1, 2), "Касса"},
          {4, Code(2), "Филиал"}});
    StartLinked<TpmPositions>(plat::StringToGUID(staff::PositionClassGUID));
    Staff = StartLinked<staff::TpmStaff>(plat::StringToGUID(staff::TpmStaff::StrGUID()));
    Context = Staff->GetContext(Admin.Get());
    return Staff;
  }
  qrv::IStaff* Service() { return static_cast<qrv::IStaff*>(OpenStaff()); }

  // A parameter of the set at the path: caption, short name, data type and
  // flags; values of a list; the subdivision types it is for (a mask, 0 for
  // all). The settings name its column after the short name in Latin
  // letters.
  void AddParam(const char* path, Integer id, const char* caption, const char* shortName, Integer dataType,
                Integer flags, std::initializer_list<const char*> values = {}, Integer typeMask = 0) {
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    const Integer set = params->FindParamSet(path, plat::WordTrue);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType, FieldType, "
                           "Invisible) values (" + std::to_string(id) + ", " + std::to_string(set) + ", '" + caption +
                           "', '" + shortName + "', " + std::to_string(id) + ", " + std::to_string(dataType) +
                           ", 1, " + std::to_string(flags) + ")");
    if (typeMask)
      Config->ExecQuickQuery("update ParamSet set Flags = " + std::to_string(typeMask) + " where ID = " +
                             std::to_string(id));
    TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
    Integer key = 0;
    for (const char* value : values)
      Config->ExecQuickQuery("insert into ParamValues (ID, ParamSetID, StrVal) values (" +
                             std::to_string(id * 100 + ++key) + ", " + std::to_string(id) + ", " +
                             std::to_string(strings->AddStr064(value)) + ")");
    TComPtr<qrv::IProjectModule> module;
    ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
    module->ReopenData();
  }

  // ---- rows written through the module's tables
  Integer Insert(qrv::TDataManager* dm, std::initializer_list<std::pair<const char*, Integer>> values) {
    return InsertRow(dm, values);
  }
  Integer Appointment(Integer unit, Integer title = 1, double rateCount = 0) {
    qrv::TDataManager* dm = OpenStaff()->ssAppointments();
    const Integer id = Insert(dm, {{"UnitID", unit}, {"Name", title}});
    if (rateCount != 0) {
      void* rec = nullptr;
      qrv::TDataWriteHold hold(dm);
      EXPECT_TRUE(dm->FindInt32KeyBuffer(id, rec));
      dm->FindField("RateCount")->SetAsFloat(rec, rateCount);
      EXPECT_TRUE(dm->ModifyRecord(rec));
    }
    return id;
  }
  Integer Rendering(Integer person, Integer appointment, Integer first = 0, Integer last = 0, Integer rates = 0,
                    Integer final = 0) {
    return Insert(OpenStaff()->ssRenderings(), {{"PersonID", person}, {"AppointmentID", appointment},
                                                {"FirstDate", first}, {"LastDate", last}, {"RateCount", rates},
                                                {"FinalDate", final}});
  }
  Integer Movement(Integer rendering, Integer date, Integer appointment, Integer jobMode = 0) {
    return Insert(OpenStaff()->ssRendHistory(), {{"RenderingID", rendering}, {"UsedDate", date},
                                                 {"AppointmentID", appointment}, {"JobMode", jobMode}});
  }

  // ---- what the tables hold
  // "date:appointment" of the rendering's movements by date.
  std::string HistoryText(Integer rendering) {
    std::ostringstream out;
    staff::TpmStaff* module = OpenStaff();
    qrv::TDataReadHold hold(module->ssRendHistory());
    Integer first = 0, last = -1;
    module->ssRendHistory()->GetInt32Scope(rendering, first, last);
    for (Integer i = first; i <= last; ++i) {
      const void* rec = module->ssRendHistory()->GetRecord(i);
      out << (i > first ? " " : "") << module->ssRendHistory()->FindField("UsedDate")->GetAsInteger(rec) << ":"
          << module->ssRendHistory()->FindField("AppointmentID")->GetAsInteger(rec);
    }
    return out.str();
  }
  // "appointment first last" of the rendering; "none" when it is gone.
  std::string RenderingText(Integer rendering) {
    qrv::TDataManager* dm = OpenStaff()->ssRenderings();
    qrv::TDataReadHold hold(dm);
    void* rec = nullptr;
    if (!dm->FindInt32KeyBuffer(rendering, rec) || !rec) return "none";
    return std::to_string(dm->FindField("AppointmentID")->GetAsInteger(rec)) + " " +
           std::to_string(dm->FindField("FirstDate")->GetAsInteger(rec)) + " " +
           std::to_string(dm->FindField("LastDate")->GetAsInteger(rec));
  }
  // The same rows as the database holds them.
  std::string StoredHistory(Integer rendering) {
    dbgate::TQueryPtr query = System->OpenSelect(
        "select UsedDate, AppointmentID from RendHistory where RenderingID = " + std::to_string(rendering) +
        " order by UsedDate");
    std::ostringstream out;
    for (bool firstRow = true; !query->Eof(); query->Next(), firstRow = false)
      out << (firstRow ? "" : " ") << query->Fields()->Fields(0)->AsInteger() << ":"
          << query->Fields()->Fields(1)->AsInteger();
    return out.str();
  }
  std::string StoredRendering(Integer rendering) {
    dbgate::TQueryPtr query = System->OpenSelect(
        "select AppointmentID, FirstDate, LastDate from Renderings where ID = " + std::to_string(rendering));
    if (query->Eof()) return "none";
    return std::to_string(query->Fields()->Fields(0)->AsInteger()) + " " +
           std::to_string(query->Fields()->Fields(1)->AsInteger()) + " " +
           std::to_string(query->Fields()->Fields(2)->AsInteger());
  }
  // "kind:first:last" of each change program call.
  std::string ProgramCalls() {
    std::ostringstream out;
    for (size_t i = 0; i < Machine->Calls.size(); ++i) {
      const plat::TVariant& args = Machine->Calls[i].Params;
      out << (i ? " " : "") << plat::VarToStr(plat::VarArrayGet(args, {1})) << ":"
          << plat::VarToStr(plat::VarArrayGet(args, {2})) << ":" << plat::VarToStr(plat::VarArrayGet(args, {3}));
    }
    return out.str();
  }
  static std::vector<Integer> Keys(qrv::TItems& items) {
    std::vector<Integer> keys;
    for (Integer i = 0; i < items.Count(); ++i)
      keys.push_back(static_cast<Integer>(reinterpret_cast<intptr_t>(items.Items(i))));
    return keys;
  }

  TComPtr<TPersonal> Personal{plat::Construct<TPersonal>()};
  TComPtr<TAmounts> Amounts{plat::Construct<TAmounts>()};
  TComPtr<TMachine> Machine{plat::Construct<TMachine>()};
  staff::TpmStaff* Staff = nullptr;  // owned by the fixture's linked modules
  staff::TStaffContext* Context = nullptr;
};

}  // namespace stafftest
