// What the staff answers other modules about their objects: a typed text
// turned into a rendering, the refusal to let a person, subdivision or
// position title go while the staff refers to it, new keys after a merge,
// the options of rendering types, and the staff's menu page.
#include "DocReportsX.h"
#include "FieldKinds.h"
#include "ModuleLoader.h"
#include "StaffFixture.h"
#include "XMLTreeItf.h"
#include "sStaffSection.h"

namespace stafftest {
namespace {

// A session that may see only the subdivisions of the given codes.
class TLimitedSession : public TSession {
 public:
  std::set<Integer> Codes;
  WordBool CheckOrgAccess(Integer code, Integer) override { return Codes.count(code) ? -1 : 0; }
};

class StaffObjectsTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    Admin->UsedDate = Apr1;
    // Person 5 holds the accounts from March and the cash office from July,
    // person 6 the cash office from March.
    Accounts = Appointment(2, 1);
    Cash = Appointment(3, 2);
    First = Rendering(5, Accounts, Mar1, 0);
    Movement(First, Mar1, Accounts);
    Second = Rendering(5, Cash, Jul15, 0);
    Movement(Second, Jul15, Cash);
    Other = Rendering(6, Cash, Mar1, 0);
    Movement(Other, Mar1, Cash);
  }
  qrv::IProjectModule* Itf() { return static_cast<qrv::IProjectModule*>(OpenStaff()); }
  // The renderings the table's person index files under the person.
  Integer RenderingsOf(Integer person) {
    qrv::TDataReadHold hold(Staff->ssRenderings());
    Integer first = 0, last = -1;
    Staff->ssRenderings()->GetInt32Scope(person, first, last);
    return last - first + 1;
  }
  Integer TitleOf(Integer appointment) {
    qrv::TDataReadHold hold(Staff->ssAppointments());
    void* rec = nullptr;
    return Staff->ssAppointments()->FindInt32KeyBuffer(appointment, rec) && rec
               ? Staff->ssAppointments()->FindField("Name")->GetAsInteger(rec)
               : -1;
  }

  Integer Accounts = 0, Cash = 0, First = 0, Second = 0, Other = 0;
};

TEST_F(StaffObjectsTest, TypedTextNamesARenderingOrListsTheCandidates) {
  struct Case {
    std::vector<Integer> Persons;
    Integer ObjType;
    Integer Want;
    size_t Listed;
  } cases[] = {
      {{6}, 2010, Other, 0},
      {{5}, 2010, -1, 2},
      {{5, 6}, 2010, -1, 3},
      {{}, 2010, -1, 0},
      {{6}, 2035, -1, 0},
  };
  for (const Case& test : cases) {
    Personal->Found = test.Persons;
    qrv::TXMLNodes values;
    EXPECT_EQ(test.Want, Itf()->SetObjectName(Admin.Get(), test.ObjType, 0, "Сотр", qrv::NodeInterface(&values).Get()))
        << test.Persons.size();
    EXPECT_EQ(test.Listed, static_cast<size_t>(values.Count()));
  }
  Personal->Found = {5};
  qrv::TXMLNodes values;
  Itf()->SetObjectName(Admin.Get(), 2010, 0, "Сотр", qrv::NodeInterface(&values).Get());
  ASSERT_EQ(2, values.Count());
  EXPECT_EQ(First, values.GetObjectValue(0));
  EXPECT_EQ(0u, std::string(values.Strings(0)).find("[50] Сотрудник 5")) << values.Strings(0);
  EXPECT_EQ("Сотр 0", Personal->Searched) << "persons of the type's tab-number prefix";

  // A node with a tag asks for something else; a session sees only its
  // organisation's subdivisions.
  values.SetTag(3);
  EXPECT_EQ(-1, Itf()->SetObjectName(Admin.Get(), 2010, 0, "Сотр", qrv::NodeInterface(&values).Get()));
  TComPtr<TLimitedSession> limited(plat::Construct<TLimitedSession>());
  limited->Project = Project.Get();
  limited->UsedDate = Apr1;
  Sessions.push_back(TComPtr<TSession>(limited.Get()));  // its contexts go with the fixture's sessions
  limited->Codes = {Code(1, 1)};
  qrv::TXMLNodes seen;
  EXPECT_EQ(First, Itf()->SetObjectName(limited.Get(), 2010, 0, "Сотр", qrv::NodeInterface(&seen).Get()));
}

TEST_F(StaffObjectsTest, ObjectsInUseMayNotGoAndMergedKeysAreFollowed) {
  struct Case {
    Integer ObjType, Key;
    const char* Refusal;
  } cases[] = {
      {2040, 5, "У сотрудника имеются назначения на должность (Штатное расписание)"},
      {2043, 6, "У сотрудника имеются назначения на должность (Штатное расписание)"},
      {2040, 7, nullptr},
      {2790, 3, "Имеются должности в подразделении (Штатное расписание)"},
      {2790, 4, nullptr},
      {2799, 2, "Список должностей на подразделениях (Штатное расписание)"},
      {2799, 3, nullptr},
      {2400, 5, nullptr},
  };
  for (const Case& test : cases) {
    qrv::TXMLNodes info;
    EXPECT_EQ(test.Refusal ? 0 : -1,
              Itf()->ValidateObject(Admin.Get(), test.ObjType, test.Key, 0, qrv::NodeInterface(&info).Get()))
        << test.ObjType << " " << test.Key;
    EXPECT_EQ(test.Refusal ? test.Refusal : "", info.Content()) << test.ObjType;
  }
  EXPECT_EQ(0, Itf()->ValidateObject(Admin.Get(), 2040, 5, 0, nullptr)) << "no node for the reason";

  // Person 5 merged into person 9: the renderings follow, in the table too.
  EXPECT_EQ(-1, Itf()->ValidateObject(Admin.Get(), 2040, 5, 9, nullptr));
  EXPECT_EQ(0, RenderingsOf(5));
  EXPECT_EQ(2, RenderingsOf(9));
  dbgate::TQueryPtr stored = System->OpenSelect("select count(*) from Renderings where PersonID = 9");
  EXPECT_EQ(2, stored->Fields()->Fields(0)->AsInteger());
  EXPECT_EQ(-1, Itf()->ValidateObject(Admin.Get(), 2040, 6, 6, nullptr)) << "the same key changes nothing";
  EXPECT_EQ(1, RenderingsOf(6));

  // A rendering and a position title re-keyed.
  const std::string history = HistoryText(Other);
  Itf()->ValidateObject(Admin.Get(), 2011, Other, 777, nullptr);
  EXPECT_EQ("", HistoryText(Other));
  EXPECT_EQ(history, HistoryText(777));
  Itf()->ValidateObject(Admin.Get(), 2799, 2, 3, nullptr);
  EXPECT_EQ(3, TitleOf(Cash));
  EXPECT_EQ(1, TitleOf(Accounts));
}

// Positions with two parameter columns of one object type (organisations):
// a value held in either column keeps its object.
class StaffParamColumnsTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    Open();
    AddParam(staff::PositionParamsPath, 531, "Заказчик", "Заказчик", OrganizationType, 0);
    AddParam(staff::PositionParamsPath, 532, "Подрядчик", "Подрядчик", OrganizationType, 0);
    // Stored as object references, not plain integers.
    Config->ExecQuickQuery("update ParamSet set FieldType = 0 where ID in (531, 532)");
    TComPtr<qrv::IProjectModule> settings;
    ASSERT_TRUE(plat::SUCCEEDED(Bind<qrv::IParamSettings>()->QueryInterface(qrv::IProjectModule::IID, settings.PPV())));
    settings->ReopenData();
    OpenStaff();
  }
  static constexpr Integer OrganizationType = 2310;
};

TEST_F(StaffParamColumnsTest, AValueInAnyParameterColumnIsInUse) {
  const Integer position = Appointment(2);
  qrv::TDataManager* positions = Staff->ssAppointments();
  std::vector<qrv::TDataField*> columns;
  for (Integer i = 0; i < positions->FieldCount(); ++i)
    if (auto* field = dynamic_cast<qrv::TParamObjectField*>(positions->GetField(i)))
      if (field->ParamObjType() == OrganizationType) columns.push_back(field);
  ASSERT_EQ(2u, columns.size());
  {
    qrv::TDataWriteHold hold(positions);
    void* rec = nullptr;
    ASSERT_TRUE(positions->FindInt32KeyBuffer(position, rec));
    columns[0]->SetAsInteger(rec, 41);
    columns[1]->SetAsInteger(rec, 42);
    ASSERT_TRUE(positions->ModifyRecord(rec));
  }
  auto* itf = static_cast<qrv::IProjectModule*>(Staff);
  for (const auto& [key, refused] : {std::pair{41, true}, {42, true}, {43, false}}) {
    qrv::TXMLNodes info;
    EXPECT_EQ(refused ? 0 : -1, itf->ValidateObject(Admin.Get(), OrganizationType, key, 0,
                                                    qrv::NodeInterface(&info).Get()))
        << key;
    EXPECT_EQ(refused ? "Параметры должностей на подразделениях (Штатное расписание)" : "", info.Content()) << key;
  }
  // A merge of the second column's organisation follows into that column.
  itf->ValidateObject(Admin.Get(), OrganizationType, 42, 44, nullptr);
  qrv::TDataReadHold hold(positions);
  void* rec = nullptr;
  ASSERT_TRUE(positions->FindInt32KeyBuffer(position, rec));
  EXPECT_EQ(41, columns[0]->GetAsInteger(rec));
  EXPECT_EQ(44, columns[1]->GetAsInteger(rec));
}

TEST_F(StaffObjectsTest, RenderingTypesAreTypedIn) {
  for (const auto& [type, want] : {std::pair{2010, 1}, {2029, 1}, {2030, 0}, {2035, 0}, {2040, 0}, {2710, 0}})
    EXPECT_EQ(want, Itf()->GetObjectOptions(type)) << type;
}

// The documents and the reports modules as the page asks them.
class TPageDocuments : public plat::TInterfaced<plat::TInterfacedObject, qrv::IDocumentManager> {
 public:
  void GetSectionDocuments(Integer section, qrv::IXMLNodes* nodes, qrv::IClientSession* session) override {
    nodes->Set_IntVal("Section", section);
    nodes->Set_BoolVal("NoSession", plat::ToWordBool(session == nullptr));
  }
  WordBool SectionHasDocuments(Integer) override { return 0; }
};

class TPageReports : public plat::TInterfaced<plat::TInterfacedObject, qrv::IReportManager> {
 public:
  WordBool GetGroupReports(const AnsiString& groupName, qrv::IXMLNodes* nodes) override {
    nodes->Set_Value("Group", groupName);
    return -1;
  }
};

// The listing itself is the framework's and tested with the persons' page;
// here the staff's page is made by its class identifier and lists under
// its caption.
TEST_F(StaffObjectsTest, ThePageListsDocumentsAndReports) {
  TComPtr<TPageDocuments> documents(plat::Construct<TPageDocuments>());
  TComPtr<TPageReports> reports(plat::Construct<TPageReports>());
  Project->Interfaces[qrv::IDocumentManager::IID] = documents.Get();
  Project->Interfaces[qrv::IReportManager::IID] = reports.Get();
  // Made as a configuration makes it: by its class through the library.
  TComPtr<qrv::IProjectSection> page;
  ASSERT_EQ(plat::S_OK, qrv::CoCreateCorvaneObject(plat::StringToGUID("{8A973980-247F-11D4-B977-9F6E89353703}"), page));
  page->InitItf(Admin.Get());
  page->Set_PageID(4);
  page->Set_Caption("Штат");
  qrv::TXMLNodes members("Members");
  page->GetMembers(qrv::NodeInterface(&members).Get());
  // A node marked as a group writes its values as a list.
  EXPECT_EQ(R"({"Documents":[{"Section":"4"},{"NoSession":"1"}],"Reports":[{"Group":"Штат"}]})",
            members.GetJSONString(0));
  page->DoneItf();
}

}  // namespace
}  // namespace stafftest
