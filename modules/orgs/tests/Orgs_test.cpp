// The organisations module over SQLite: its settings, the category tree
// (built-in, from the parameter set of categories, user groups), the shared
// operations on records by key, kinds and locks, the joined keys of the
// outside database, the programs, objects created and deleted through the
// framework's commands with their rights, and update packages.
#include "OrgsFixture.h"

#include "UText.h"

// Inside the fixture's namespace: the test programs are built in unity
// batches, where a using-directive would reach the other modules' tests.
namespace orgstest {
namespace {
using orgs::TCategoryField;

// Read by the settings test alone: with nothing stored under this path the facial account type is
// expected as 0, with the number 5 stored it becomes 23005.
constexpr const char* CodeBookPath = "Конфигурация\\Классификаторы\\ЛицевойСчет";

class OrgsTest : public OrgsFixture {};

// ---- opening

TEST_F(OrgsTest, SettingsOfBothRegistriesAndTheirDefaults) {
  Start();
  EXPECT_EQ(Orgs->ExtraAccountIdentifiers(), "Рассчетный счет") << "an empty setting reads as the default";
  EXPECT_TRUE(Orgs->NeedCheckINNKPP());
  EXPECT_FALSE(Orgs->UseTrescaTables());
  EXPECT_FALSE(Orgs->BlockJoin());
  // One sum covers both program IDs, each expected as 0 while no setting names a program.
  EXPECT_EQ(Orgs->OrgSyncProgID() + Orgs->OrgSendProgID(), 0);
  EXPECT_EQ(Orgs->FacialAccType(), 0) << "no classifier of facial accounts";
  EXPECT_EQ(Orgs->JoinedOrganizationID(12), 12) << "outside tables off";
  // Restart leaves the module closed. The settings below are written in this gap so that the next
  // Start finds them.
  Restart();

  Settings(orgs::OrgProgramsPath, [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Синхронизация организации", 7);
    h.WriteInteger("Экспорт организации", 8);
    h.WriteString("Дополнение списка счетов основной организации", "Счет А; Счет Б");
  });
  Settings(orgs::OrgSettingsPath, [](qrv::TRegistryHelper& h) {
    // The value names a database connection, and the fixture has none of this name.
    // JoinedKeysOfTheOutsideDatabase stores a name that does match a registered server.
    h.WriteString("Организации Tresca", "Нет такой связи");
    h.WriteBoolean("Отключить объединение", true);
  });
  // Same path as the block above, but written through ISystemRegistry, the second of the two
  // registries. The setting is phrased as a prohibition, so true here makes NeedCheckINNKPP return
  // false.
  Settings(orgs::OrgSettingsPath, [](qrv::TRegistryHelper& h) { h.WriteBoolean("Отключить проверку уникальности", true); },
           qrv::ISystemRegistry::IID);
  Settings(CodeBookPath, [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 5);
    h.WriteString("Маска", "00.000");
  });
  Start();
  EXPECT_EQ(Orgs->OrgSyncProgID(), 7);
  EXPECT_EQ(Orgs->OrgSendProgID(), 8);
  EXPECT_EQ(Orgs->ExtraAccountIdentifiers(), "Счет А; Счет Б");
  EXPECT_FALSE(Orgs->NeedCheckINNKPP());
  EXPECT_TRUE(Orgs->BlockJoin());
  EXPECT_FALSE(Orgs->UseTrescaTables()) << "an unknown connection leaves the outside tables off";
  EXPECT_EQ(Orgs->FacialAccType(), 23005) << "typed from the classifier \"ЛицевойСчет\"";
}

// The module's main organisation is the setup's stored common value after
// every load, 0 when none is stored, whatever it was moved to meanwhile.
TEST_F(OrgsTest, EveryLoadReadsTheMainOrganisationFromTheSetup) {
  // Load fills the tables and opens the module as well, so no Start follows it. Its arguments are
  // organisations, then accounts, then user groups, and a later Load replaces the rows of an
  // earlier one.
  Load({{.ID = 1, .Name = "Главная"}, {.ID = 2, .Name = "Вторая"}});
  EXPECT_EQ(Orgs->GetMainOrganization(), 0);
  Orgs->SetMainOrgID(1);
  EXPECT_EQ(Orgs->GetMainOrganization(), 1);
  // SetMainOrgID changed the module's own value and left the setup alone. The setup still holds
  // nothing, so reopening drops the 1 and gives 0 again.
  Orgs->ReopenData();
  EXPECT_EQ(Orgs->GetMainOrganization(), 0);
  Setup->Params["Организация"] = 2;
  Orgs->ReopenData();
  EXPECT_EQ(Orgs->GetMainOrganization(), 2);
  // The fixture's setup keeps its parameters across Restart, which is why the 2 can be read by a
  // freshly opened module.
  Restart();
  Start();
  EXPECT_EQ(Orgs->GetMainOrganization(), 2) << "read when the module's data opens";
}

TEST_F(OrgsTest, TheOrganisationsParameterSetGivesTheParameterNames) {
  TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
  const Integer set = params->FindParamSet(orgs::OrgParamsSet, plat::WordTrue);
  // Each ID doubles as OrderNo, so ordering by either gives "ОКПО" (901) before "ОКТМО" (902), the
  // order ParamNames is checked for.
  for (const auto& [id, name] : {std::pair{901, "ОКПО"}, std::pair{902, "ОКТМО"}})
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType, FieldType, "
                           "FieldSize) values (" + std::to_string(id) + ", " + std::to_string(set) + ", '" + name +
                           "', '" + name + "', " + std::to_string(id) + ", 3, 3, 20)");
  TComPtr<qrv::IProjectModule> module;
  // The rows above went into ParamSet by plain SQL, past the parameter module, so that module has
  // to reopen its data before Start lets the organisations module read the names. An assert is
  // used because the next line dereferences the pointer.
  ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  module->ReopenData();
  Start();
  EXPECT_EQ(Orgs->ParamSetID(), set);
  EXPECT_EQ(Orgs->ParamNames(), (std::vector<AnsiString>{"ОКПО", "ОКТМО"}));
  EXPECT_EQ(Orgs->OrganizationParamNodes()->GetNodeCount(), 2);
}

// ---- the category tree

// The rows of the tree as "ID<ParentID name code/filter/type user", in order.
std::vector<AnsiString> TreeRows(const TpmOrganizations* orgs) {
  std::vector<AnsiString> rows;
  // A worked row: "4<1 Банки 0/3/2330" is category 4 under category 1, with code 0, filter 3 and
  // object type 2330. The mark "user" is appended when OfUser is set.
  for (const orgs::TCategory& c : orgs->Categories().Categories())
    rows.push_back(std::to_string(c.ID) + "<" + std::to_string(c.ParentID) + " " + c.Name + " " +
                   std::to_string(c.Code) + "/" + std::to_string(c.Filter) + "/" + std::to_string(c.ObjType) +
                   (c.OfUser ? " user" : ""));
  return rows;
}

TEST_F(OrgsTest, TheFixedTreeWithUserGroupsAndQuestionsThroughTheGroups) {
  // -5 and -6 under "Банки", -7 under -5; -8 and -9 point at each other.
  Load({}, {}, {{-5, 4, "Свои банки"}, {-6, 4, "Чужие"}, {-7, -5, "Филиалы"}, {-8, -9, "Кольцо"}, {-9, -8, "Кольцо 2"}});
  // The expected rows ascend by ParentID: -9, -8, -5, 0, 1, 1, 1, 4, 4. A child may therefore
  // stand before its parent, as -7 does before -5, and code walking the list can't rely on parents
  // coming first. The mark "user" is on the groups whose parent is itself a user group; -5 and -6,
  // hung from the built-in 4, lack it.
  EXPECT_EQ(TreeRows(Orgs), (std::vector<AnsiString>{
                                "-8<-9 Кольцо 0/0/0 user", "-9<-8 Кольцо 2 0/0/0 user", "-7<-5 Филиалы 0/0/0 user",
                                "1<0 Все организации 0/0/2310", "2<1 Организации 0/1/2310",
                                "3<1 Подведомственные 0/2/2778", "4<1 Банки 0/3/2330", "-5<4 Свои банки 0/0/0",
                                "-6<4 Чужие 0/0/0"}));
  // User groups carry no filter or type of their own, so the answers come from the built-in
  // category above them: -7 climbs to -5, then to 4, and takes filter 3 and type 2330. The ring of
  // -8 and -9 must end the climb instead of looping, and it gives the same defaults as the unknown
  // keys -100 and 12: filter 0, type 2310.
  struct Case {
    Integer ID;
    Integer Filter, ObjType, Root;
  } cases[] = {
      {2, 1, 2310, 2},  {4, 3, 2330, 4},   {-5, 3, 2330, 4}, {-7, 3, 2330, 4},
      {-8, 0, 2310, 0}, {-100, 0, 2310, 0}, {12, 0, 2310, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(Orgs->CategoryValue(c.ID, TCategoryField::cfFilter), c.Filter);
    EXPECT_EQ(Orgs->ObjTypeOfCategory(c.ID), c.ObjType);
    EXPECT_EQ(Orgs->CategoryRoot(c.ID), c.Root) << "a missing way up gives the categories' set, 0 here";
  }
  const orgs::TFixedGroups fixed = Orgs->Categories().FixedGroups();
  EXPECT_EQ(std::vector<Integer>({fixed.Organizations, fixed.ChildOrgs, fixed.Banks}), std::vector<Integer>({2, 3, 4}));
  // The type 2470 has no category of its own in the built-in tree and lands in category 2, while
  // the plain type 2310 belongs to the root, 1.
  for (const auto& [type, category] : {std::pair{2310, 1}, std::pair{2330, 4}, std::pair{2778, 3}, std::pair{2470, 2}})
    EXPECT_EQ(Orgs->CategoryOfObjType(type), category) << type;
}

TEST_F(OrgsTest, TheTreeOfTheCategoriesParameterSet) {
  // The identifier is stored in a category as the number of a string resource, and Infos() is
  // expected to give the text back.
  const Integer budget = Bind<qrv::IConfigResource>()->AddStr032("Бюджет");
  const Integer state = CategorySet("\\Бюджетные", {{"Номер", 1}, {"Идентификатор", budget}, {"Категория", 10}});
  // The nested path makes this set a child of "\\Бюджетные". It has no identifier of its own,
  // which is what makes the inheritance checked below visible.
  const Integer treasury = CategorySet("\\Бюджетные\\Казенные", {{"Номер", 22}, {"Категория", 20}});
  const Integer banks = CategorySet("\\Банки", {{"Номер", 0}, {"Фильтр", 3}});
  const Integer outside = CategorySet("\\Прочие", {{"Номер", 23}, {"Идентификатор", budget}});
  Start();
  const Integer root = Orgs->CategorySetID();
  // With a parameter set in place the categories take the IDs of their sets instead of the fixed 1
  // to 4, so later checks compare with the returned IDs. A root of 0 would make them meaningless.
  ASSERT_NE(root, 0);
  std::map<Integer, orgs::TCategory> byID;
  for (const orgs::TCategory& c : Orgs->Categories().Categories()) byID[c.ID] = c;
  // The root and the four sets make five. The size is asserted before the lookups because
  // operator[] on the map adds an empty category for a missing ID.
  ASSERT_EQ(byID.size(), 5u);
  EXPECT_EQ(byID[root].Name, "Все организации");
  EXPECT_EQ(byID[root].ObjType, 2310);
  // A non-zero number gives the type 2467 + number: 1 gives 2468, 22 gives 2489, and 23 gives
  // 2490, one past the class types 2468 to 2489. With number 0 the filter decides, so "Банки" with
  // filter 3 becomes 2330.
  EXPECT_EQ(byID[state].ObjType, 2468);
  EXPECT_EQ(byID[state].ParentID, root);
  EXPECT_EQ(byID[treasury].ObjType, 2489);
  EXPECT_EQ(byID[treasury].ParentID, state);
  EXPECT_EQ(byID[treasury].Name, "Казенные");
  EXPECT_EQ(byID[banks].ObjType, 2330);
  EXPECT_EQ(byID[outside].ObjType, 2490) << "number 23 lies outside the class types";
  // "Казенные" inherits its parent's identifier; "Прочие" lies out of range.
  std::vector<AnsiString> infos;
  for (const orgs::TOrgInfo& info : Orgs->Categories().Infos())
    infos.push_back(std::to_string(info.ObjType) + " " + info.Ident);
  EXPECT_EQ(infos, (std::vector<AnsiString>{"2468 Бюджет", "2489 Бюджет"}));
  const std::vector<orgs::TClassRange> classes = Orgs->Categories().Classes();
  // Two of the four sets have a "Категория" value, and each of these opens a range of class types
  // starting there. The end of the first range is checked only as not lying before its start.
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].GroupID, state);
  EXPECT_EQ(classes[0].First, 10);
  EXPECT_GE(classes[0].Last, 10);
  EXPECT_EQ(classes[1].GroupID, treasury);
  EXPECT_EQ(classes[1].First, 20);
  EXPECT_EQ(Orgs->Categories().FixedGroups().Banks, banks);
  // The same unknown key 12 gives 0 in the built-in tree. Here the fallback is the categories' set
  // itself.
  EXPECT_EQ(Orgs->CategoryRoot(12), root);
}

// ---- shared operations

TEST_F(OrgsTest, MainOrganisationAndCategoryObjectTypes) {
  Start();
  // Without a session the module answers from its own value, and with one it asks the setup at
  // once, with no reopening between. In both cases "none" reads as -1, unlike GetMainOrganization,
  // which gives 0.
  EXPECT_EQ(Orgs->MainOrganization(nullptr), -1);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), -1) << "setup 0";
  Setup->Params["Организация"] = 77;
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 77);
  Orgs->SetMainOrgID(5);
  EXPECT_EQ(Orgs->MainOrganization(nullptr), 5);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 77) << "a session asks the setup";
  // The number outranks the filter: {1, 3} gives 2468 although filter 3 alone means the bank type
  // 2330. The filter counts when the number is 0, and a negative number with no filter falls back
  // to 2310.
  struct Case {
    Integer Number, Filter, ObjType;
  } cases[] = {{1, 3, 2468}, {22, 0, 2489}, {0, 2, 2778}, {0, 3, 2330}, {0, 1, 2310}, {-1, 0, 2310}};
  for (const Case& c : cases) EXPECT_EQ(TpmOrganizations::CategoryObjType(c.Number, c.Filter), c.ObjType) << c.Number;
}

TEST_F(OrgsTest, TheGroupOfAnOrganisation) {
  // The class range of this group starts at 10, so organisation 2 with class type 10 falls into it
  // and organisation 6 with class type 5 doesn't.
  const Integer state = CategorySet("\\Бюджетные", {{"Номер", 1}, {"Категория", 10}});
  CategorySet("\\Организации", {{"Номер", 0}, {"Фильтр", 1}});
  CategorySet("\\Подведомственные", {{"Номер", 0}, {"Фильтр", 2}});
  CategorySet("\\Банки", {{"Номер", 0}, {"Фильтр", 3}});
  Load({{.ID = 1, .Name = "В группе", .GroupID = -5},
        {.ID = 2, .Name = "Бюджетная", .ClassType = 10},
        {.ID = 3, .Name = "Банк", .Bank = true},
        {.ID = 4, .Name = "Подчиненная", .ParentID = 2},
        {.ID = 5, .Name = "Сирота", .ParentID = 99},
        {.ID = 6, .Name = "Прочая", .ClassType = 5}});
  const orgs::TFixedGroups fixed = Orgs->Categories().FixedGroups();
  // The product is non-zero only if all three groups were found. A missing group would read as 0
  // and be confused with the answer for an unknown organisation.
  ASSERT_NE(fixed.Organizations * fixed.ChildOrgs * fixed.Banks, 0);
  // One organisation for each way to a group: its own GroupID, the class range, the bank flag, an
  // existing parent, and the general group when nothing fits. Number 5 names parent 99, which
  // isn't in the table, so it counts as an ordinary organisation and not as a subordinate one. Key
  // 77 has no record and gives 0.
  struct Case {
    Integer OrgID, Group;
  } cases[] = {{1, -5}, {2, state}, {3, fixed.Banks}, {4, fixed.ChildOrgs}, {5, fixed.Organizations},
               {6, fixed.Organizations}, {77, 0}};
  for (const Case& c : cases) EXPECT_EQ(Orgs->GetOrganizationGroup(c.OrgID), c.Group) << c.OrgID;
}

TEST_F(OrgsTest, FieldsByKeyAreWrittenThroughTheModifyPath) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}}, {{.ID = 10, .Name = "40702810000000000001", .OrgID = 1}});
  qrv::TDataField* name = Orgs->OrgField(orgs::ofName);
  EXPECT_EQ(Orgs->FieldStringByID(1, name), "Альфа");
  EXPECT_EQ(Orgs->FieldStringByID(3, name), "");
  EXPECT_EQ(Orgs->FieldIntegerByID(3, Orgs->OrgField(orgs::ofID)), 0);
  char buffer[64];
  qrv::TText text{};
  text.Init(buffer);
  // The buffer gets leftover text first, so that clearing it for the missing key 3 can be told
  // from leaving it untouched.
  text.Assign("остаток");
  Orgs->FieldTextByID(3, name, text);
  EXPECT_TRUE(text.IsEmpty()) << "no record clears the text";
  Orgs->FieldTextByID(2, name, text);
  EXPECT_EQ(text.AsAnsiString(), "Бета");

  // Name is an order field: the renamed record moves behind the other one.
  Orgs->SetFieldTextByID(1, name, "Яблоко");
  EXPECT_EQ(Column("Organizations", "Name", 1), "Яблоко");
  // Records are counted from 0, so position 1 is the second and last one. Finding the new name
  // there shows that the record moved within the loaded table, which the column check above can't
  // show.
  EXPECT_EQ(name->GetAsString(Orgs->Organizations()->GetRecord(1)), "Яблоко") << "re-placed in the order";
  Orgs->SetFieldTextByID(3, name, "Нет");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "2") << "a missing key writes nothing";

  // A change that re-places the record in the order also moves it as the
  // row leaves and enters its place, so only the movement is checked.
  const Integer before = Orgs->ChangeAccountFlag();
  Orgs->SetFieldIntegerByID(10, Orgs->AccField(orgs::acOrgID), 2);
  // The counter is read again here because the first change has already moved it. Comparing the
  // notes change with the older value would pass even if the notes moved nothing.
  const Integer moved = Orgs->ChangeAccountFlag();
  EXPECT_GT(moved, before) << "an account moved to another organisation moves the counter";
  Orgs->SetFieldRefStringByID(10, Orgs->AccField(orgs::acNotes), "Зарплатный");
  EXPECT_GT(Orgs->ChangeAccountFlag(), moved) << "an account's notes changed move the counter";
  EXPECT_EQ(Column("Accounts", "OrgID", 10), "2");
  // The Notes column holds the number of a stored string, not the text. SetFieldRefStringByID
  // takes the text and files it, so the check goes from the column through the string store.
  EXPECT_EQ(Store()->GetStr128(std::stoi(Column("Accounts", "Notes", 10))), "Зарплатный");
}

TEST_F(OrgsTest, KindsOfOrganisations) {
  // Kind 2 is expected to take the main organisation as its parent, so the setup has to name
  // organisation 1 before the module is loaded.
  Setup->Params["Организация"] = 1;
  // Kind 1 gives an organisation without a parent, kind 2 hangs it under the main organisation 1,
  // and kind 3 turns it into a bank without a parent. The unknown kind 9 leaves the flag and the
  // parent 7 as they were. The row starts in group -9, so each expected group shows a write: -5
  // and -6 are stored as given, while 3 and 0 leave the column null.
  struct Case {
    Integer Kind, Group;
    const char* IsBank;
    const char* Parent;
    const char* GroupID;
  } cases[] = {
      {1, -5, "0", "", "-5"}, {2, 3, "-1", "1", ""}, {3, 0, "-1", "", ""}, {9, -6, "0", "7", "-6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    // A bank for kind 2, an organisation under 7 for the others.
    Load({{.ID = 1, .Name = "Главная"},
          {.ID = 2, .Name = "Дочерняя", .Bank = c.Kind == 2, .ParentID = c.Kind == 2 ? 0 : 7, .GroupID = -9}});
    Orgs->SetOrganizationKind(Admin.Get(), 2, c.Kind, c.Group, 44);
    EXPECT_EQ(Column("Organizations", "IsBank", 2), c.IsBank);
    // A null is turned into empty text here, so "" in the table of cases means that the column
    // holds no parent.
    EXPECT_EQ(Column("Organizations", "coalesce(ParentID, '')", 2), c.Parent);
    EXPECT_EQ(Column("Organizations", "coalesce(GroupID, '')", 2), c.GroupID);
    // The class type is written for each kind, the unknown one included.
    EXPECT_EQ(Column("Organizations", "ClassType", 2), "44");
  }
}

TEST_F(OrgsTest, LocksOfOrganisationsAndAccounts) {
  AnsiString asked;
  AnsiString answer;
  // Stands in for the user's dialog: it notes the question with its type and buttons, then replies
  // with the answer of the current case.
  Admin->OnClientRequest = [&](qrv::IXMLRequest* request) {
    asked = request->Get_Param("Message") + " " + request->Get_Param("DlgType") + "/" + request->Get_Param("Buttons");
    request->CreateResult()->Set_Value("Result", answer);
    return true;
  };
  const AnsiString question = AnsiString(orgs::SClearExternalKey) + " 3/12";
  // The fixture stores a key of -1 as null, so two cases use marks: -1 means a null column and -2
  // a column that really holds -1. Null toggles to -1 and -1 back to null, both unasked, and 0
  // stays 0. A real key such as 5 is cleared only after a question: the answer "6" clears it, "7"
  // keeps it.
  struct Case {
    Integer Key;
    const char* Answer;
    const char* After;
    bool Asked;
  } cases[] = {{-1, "", "", false},  // null
               {-2, "", "", false},  // -1 unasked
               {0, "", "0", false},  {5, "6", "", true}, {5, "7", "5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    Load({{.ID = 1, .Name = "Синхронная", .ExternalKey = c.Key == -2 ? -1 : c.Key}});
    // The fixture can't write a real -1, so it is set by SQL, and the module must reopen to see
    // it.
    if (c.Key == -2) System->ExecQuickQuery("update Organizations set ExternalKey = -1"), Orgs->ReopenData();
    // The noted question outlives a case, so without this an unasked case would still show the
    // previous one.
    asked.clear();
    answer = c.Answer;
    Orgs->ToggleOrganizationLock(Admin.Get(), 1);
    // The null case has its result given here, as its After field is left empty.
    EXPECT_EQ(Column("Organizations", "coalesce(ExternalKey, '')", 1), c.Key == -1 ? "-1" : c.After);
    EXPECT_EQ(asked, c.Asked ? question : AnsiString());
  }
  // The handler's answer is still "7", which kept the key of an organisation, yet the key 9 of
  // account 4 is expected to go: an account's key doesn't depend on that answer. Account 3 starts
  // with null and gets -1. Key 5 has no account, and that call must simply pass.
  Load({}, {{.ID = 3, .Name = "1", .OrgID = 1}, {.ID = 4, .Name = "2", .OrgID = 1, .ExternalKey = 9}});
  Orgs->ToggleAccountLock(Admin.Get(), 3);
  Orgs->ToggleAccountLock(Admin.Get(), 4);
  Orgs->ToggleAccountLock(Admin.Get(), 5);
  EXPECT_EQ(Column("Accounts", "ExternalKey", 3), "-1");
  EXPECT_EQ(Column("Accounts", "coalesce(ExternalKey, '')", 4), "");
}

TEST_F(OrgsTest, JoinedKeysOfTheOutsideDatabase) {
  dbgate::TCfgQueryManagerPtr outside(Connect("tresca.sqlite"));
  outside->ExecQuickQuery("create table DupOrgs (ID integer, JoinedID integer)");
  outside->ExecQuickQuery("create table DupAccounts (ID integer, JoinedID integer)");
  outside->ExecQuickQuery("insert into DupOrgs values (1, 10), (2, 20), (2, 21)");
  outside->ExecQuickQuery("insert into DupAccounts values (5, 50)");
  Server->Servers[2] = outside.get();
  // The module finds the outside database by comparing its setting with this name, so the two
  // texts must agree.
  Server->Params[2]["Name"] = "TrescaDB";
  Settings(orgs::OrgSettingsPath, [](qrv::TRegistryHelper& h) { h.WriteString("Организации Tresca", "TrescaDB"); });
  Start();
  ASSERT_TRUE(Orgs->UseTrescaTables());
  // A key is replaced only when exactly one row names it. Key 1 has one row and becomes 10; key 2
  // has two rows, 20 and 21, and stays 2; key 3 has none. Key 5 is listed among the accounts
  // alone, so as an organisation it stays 5 and as an account it becomes 50.
  struct Case {
    Integer ID, Org, Account;
  } cases[] = {{1, 10, 1}, {2, 2, 2}, {3, 3, 3}, {5, 5, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(Orgs->JoinedOrganizationID(c.ID), c.Org) << c.ID;
    EXPECT_EQ(Orgs->JoinedAccountID(c.ID), c.Account) << c.ID;
  }
  // Key 5 gave 50 a moment ago, so the 5 expected after the drop also shows that the earlier
  // answer isn't kept. The other table goes on working.
  outside->ExecQuickQuery("drop table DupAccounts");
  EXPECT_EQ(Orgs->JoinedAccountID(5), 5) << "a select the database refuses leaves the key";
  EXPECT_EQ(Orgs->JoinedOrganizationID(1), 10);
  // The server holds a plain pointer to a connection that the local variable owns. The module is
  // restarted and the entry erased before the connection is freed at the end of the test.
  Restart();
  Server->Servers.erase(2);
}

TEST_F(OrgsTest, TheSynchronisationAndExportProgramsGetTheOrganisationAndTheAccount) {
  Settings(orgs::OrgProgramsPath, [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Синхронизация организации", 7);
    h.WriteInteger("Экспорт организации", 8);
  });
  Load({{.ID = 1, .Name = "Альфа"}}, {{.ID = 10, .Name = "1", .OrgID = 1}});
  Orgs->RunOrgSyncProgram(Admin.Get(), 1, false);
  Orgs->RunOrgSyncProgram(Admin.Get(), 10, true);
  Orgs->RunOrgSendProgram(Admin.Get(), 10, true);
  Orgs->RunOrgSendProgram(Admin.Get(), 99, true);
  // Each call is the program, the organisation and the account. With the last argument true the
  // key is an account's, and its organisation is looked up: 10 becomes 1, 10. Account 99 doesn't
  // exist, so the key is passed on in the organisation's place with account 0.
  EXPECT_EQ(Machine->Calls, (std::vector<std::vector<Integer>>{{7, 1, 0}, {7, 1, 10}, {8, 1, 10}, {8, 99, 0}}));
}

// ---- objects through the framework's commands

// The reply leaves out an object reference of 0.
bool Made(const AnsiString& objRef) { return !objRef.empty() && objRef != "0"; }

TEST_F(OrgsTest, ObjectsAreCreatedByTypeWithTheRightsOfTheType) {
  Load({{.ID = 1, .Name = "Альфа"}});
  // For an account (2320) GroupID carries the owning organisation, which the check of OrgID below
  // confirms. The type 2467 lies just below the first class type, 2468, and creates nothing.
  struct Case {
    const char* Params;
    bool Made;
  } cases[] = {{"ObjType=2330,Name=НовыйБанк,GroupID=-5", true},
               {"ObjType=2470,Name=Казенное,GroupID=0", true},
               {"ObjType=2320,Name=40702810000000000009,GroupID=1", true},
               {"ObjType=2467,Name=Средства,GroupID=0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    EXPECT_EQ(Made(Command(Admin.Get(), "CreateObject", c.Params, "ObjRef")), c.Made);
  }
  EXPECT_EQ(Scalar(System.get(), "select Name || '/' || IsBank || '/' || GroupID from Organizations where IsBank <> 0"),
            "НовыйБанк/-1/-5");
  EXPECT_EQ(Scalar(System.get(), "select coalesce(ClassType, 'null') from Organizations where Name = 'Казенное'"),
            "null");
  EXPECT_EQ(Scalar(System.get(), "select OrgID from Accounts"), "1");

  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 4;  // may delete, not create
  EXPECT_FALSE(Made(Command(clerk.Get(), "CreateObject", "ObjType=2310,Name=Чужая", "ObjRef")));
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where Name = 'Чужая'"), "0");
  // Class types and subordinate organisations are handled as the plain organisation type 2310; an
  // account is its own base type.
  EXPECT_EQ(Itf()->GetBaseObjType(2470), 2310);
  EXPECT_EQ(Itf()->GetBaseObjType(2778), 2310);
  EXPECT_EQ(Itf()->GetBaseObjType(2320), 2320);
}

TEST_F(OrgsTest, DeletionIsRefusedWithItsReasonAndDeletesNothing) {
  Load({{.ID = 1, .Name = "Со счетом"}, {.ID = 2, .Name = "Без счетов"}, {.ID = 3, .Name = "Нужная"}},
       {{.ID = 10, .Name = "1", .OrgID = 1}, {.ID = 11, .Name = "2", .OrgID = 3}});
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 1;  // may create, not delete
  Linker->Refused = {2320};
  Linker->Reason = "проводки";
  // Each refusal has one cause. The linker refuses accounts only, so organisation 1 is held by its
  // own account; organisation 2 has none, so the clerk's rights stop the deletion; the
  // administrator reaches the linker with account 11, and its reason is added after a colon.
  struct Case {
    qrv::IClientSession* Session;
    const char* Params;
    AnsiString Answer;
  } cases[] = {
      {Admin.Get(), "ObjType=2310,ObjRef=1", orgs::SOrgHasAccounts},
      {clerk.Get(), "ObjType=2310,ObjRef=2", orgs::SNoDeleteRights},
      {Admin.Get(), "ObjType=2320,ObjRef=11", AnsiString(orgs::SAccountInUse) + ": проводки"},
  };
  for (const Case& c : cases) EXPECT_EQ(Command(c.Session, "DeleteObject", c.Params), c.Answer) << c.Params;
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "3");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts"), "2");

  Linker->Refused = {2310};
  // With no reason given, the answer is expected as the bare message, without the colon.
  Linker->Reason.clear();
  EXPECT_EQ(Command(Admin.Get(), "DeleteObject", "ObjType=2778,ObjRef=2"), orgs::SOrgInUse);
  // The command named type 2778, but the linker is asked about the base type 2310 and key 2. The
  // range of class types and the list of organisation types go along.
  EXPECT_EQ(Linker->Calls.back(), "2310 2 2468-2489 2310,2778,2330");
  Linker->Refused.clear();
  // An empty answer means the object was deleted.
  EXPECT_EQ(Command(Admin.Get(), "DeleteObject", "ObjType=2310,ObjRef=2"), "");
  EXPECT_EQ(Command(Admin.Get(), "DeleteObject", "ObjType=2320,ObjRef=11"), "");
  EXPECT_EQ(Scalar(System.get(), "select group_concat(ID) from Organizations"), "1,3");
  EXPECT_EQ(Scalar(System.get(), "select group_concat(ID) from Accounts"), "10");
}

TEST_F(OrgsTest, IOrganizationsSlots) {
  Load({{.ID = 1, .Name = "Главная"}});
  TComPtr<qrv::IOrganizations> itf;
  ASSERT_TRUE(plat::SUCCEEDED(Itf()->QueryInterface(qrv::IOrganizations::IID, itf.PPV())));
  EXPECT_EQ(itf->GetOrganizationName(1), "Главная");
  EXPECT_EQ(itf->GetOrganizationName(2), "");
  Orgs->SetMainOrgID(1);
  EXPECT_EQ(itf->GetMainOrganization(), 1);
}

// ---- update packages

TEST_F(OrgsTest, PackagesUpdateFoundOrganisationsAndAddNewOnesWithTheirAddress) {
  Load({{.ID = 1, .Name = "Старое", .ExternalKey = 500},
        {.ID = 2, .Name = "Банк", .INN = "7700000001", .KPP = "770001001", .BIK = "044525000", .COR = "301"}});
  qrv::TXMLNodes package("Package");
  qrv::TXMLNodes* rows = package.NodeByName("organizations", true);
  auto row = [&](std::initializer_list<std::pair<const char*, const char*>> values) {
    qrv::TXMLNodes* node = rows->CreateNode("Item");
    for (const auto& [name, value] : values) node->SetValue(name, value);
  };
  // The outside key 500 finds organisation 1, and the ID in the row is ignored.
  row({{"ExternalKey", "500"}, {"Name", "Новое имя"}, {"ID", "77"}, {"City", "Тверь"}});
  row({{"BIK", "044525000"}, {"COR", "301"}, {"INN", "7700000001"}, {"KPP", "770001001"}, {"ShortName", "БНК"}});
  // Neither an outside key nor a full set of bank keys is given, so this row adds a record. Its
  // address fields carry Russian names and are expected under "City" and "Phone".
  row({{"Name", "Пришедшая"}, {"INN", "5000000001"}, {"IsBank", "-1"}, {"Город", "Клин"}, {"Телефон", "123"}});
  EXPECT_TRUE(Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&package).Get()));
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "3");
  EXPECT_EQ(Column("Organizations", "Name", 1), "Новое имя") << "found by its outside key";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where ID = 77"), "0") << "the key is never taken";
  EXPECT_EQ(Column("Organizations", "ShortName", 2), "БНК") << "found by BIK, COR, INN and KPP";
  const AnsiString added = Scalar(System.get(), "select ID from Organizations where Name = 'Пришедшая'");
  // The new key is assigned by the table, so it has to be looked up by name. Empty text would make
  // std::stoi throw in the lines below.
  ASSERT_FALSE(added.empty());
  EXPECT_EQ(Column("Organizations", "IsBank", std::stoi(added)), "-1");
  EXPECT_EQ(Orgs->GetOrgAddressValue(std::stoi(added), "City"), "Клин");
  EXPECT_EQ(Orgs->GetOrgAddressValue(std::stoi(added), "Phone"), "123");
  EXPECT_NE(Column("Organizations", "Address", 1), "0") << "an organisation without an address gets one";

  qrv::TXMLNodes empty("Package");
  // A package without organisations updates nothing and reports false.
  EXPECT_FALSE(Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&empty).Get()));
}

// The package look-ups follow the table: records a package or a session
// added, and keys changed through the table's modify path, are found under
// their new values and no longer under the old ones; of two records with the
// same bank keys the first in table order (ClassType, Name) is taken.
TEST_F(OrgsTest, PackageLookUpsFollowInsertsAndChangedKeys) {
  // The two records share all four bank keys. "А первый" sorts before "Б второй", so the table
  // order puts record 2 first although record 1 is loaded first.
  Load({{.ID = 1, .Name = "Б второй", .INN = "11", .KPP = "22", .BIK = "33", .COR = "44", .ExternalKey = 700},
        {.ID = 2, .Name = "А первый", .INN = "11", .KPP = "22", .BIK = "33", .COR = "44"}});
  auto import = [&](std::initializer_list<std::pair<const char*, const char*>> values) {
    qrv::TXMLNodes package("Package");
    qrv::TXMLNodes* node = package.NodeByName("organizations", true)->CreateNode("Item");
    for (const auto& [name, value] : values) node->SetValue(name, value);
    // An assert inside a lambda leaves the lambda, not the test, so after a failure here the later
    // checks still run.
    ASSERT_TRUE(Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&package).Get()));
  };
  auto modify = [&](Integer id, const char* field, const char* value) {
    qrv::TDataManager* table = Orgs->Organizations();
    // The hold spans the look-up, the change in the record's memory and ModifyRecord, the whole
    // time the record pointer is in use.
    qrv::TDataWriteHold hold(table);
    void* rec = nullptr;
    ASSERT_TRUE(table->FindInt32KeyBuffer(id, rec));
    table->FindField(field)->SetAsString(rec, value);
    table->ModifyRecord(rec);
  };
  auto count = [&] { return Scalar(System.get(), "select count(*) from Organizations"); };

  import({{"BIK", "33"}, {"COR", "44"}, {"INN", "11"}, {"KPP", "22"}, {"ShortName", "первый"}});
  EXPECT_EQ(Column("Organizations", "ShortName", 2), "первый") << "the first in table order";
  EXPECT_NE(Column("Organizations", "ShortName", 1), "первый");

  // Record 2 leaves the shared keys, so the next package with INN 11 must pass to record 1.
  modify(2, "INN", "99");
  import({{"BIK", "33"}, {"COR", "44"}, {"INN", "11"}, {"KPP", "22"}, {"ShortName", "второй"}});
  EXPECT_EQ(Column("Organizations", "ShortName", 1), "второй") << "the changed record no longer holds the keys";
  EXPECT_EQ(Column("Organizations", "ShortName", 2), "первый");

  import({{"ExternalKey", "900"}, {"Name", "Пришедшая"}});
  import({{"ExternalKey", "900"}, {"ShortName", "снова"}});
  EXPECT_EQ(count(), "3") << "a record a package added is found by the next package";
  EXPECT_EQ(Scalar(System.get(), "select ShortName from Organizations where ExternalKey = 900"), "снова");

  modify(1, "ExternalKey", "701");
  import({{"ExternalKey", "701"}, {"ShortName", "новый"}});
  EXPECT_EQ(Column("Organizations", "ShortName", 1), "новый");
  EXPECT_EQ(count(), "3");
  import({{"ExternalKey", "700"}, {"Name", "Под старым ключом"}});
  EXPECT_EQ(count(), "4") << "the old key names nobody any more";

  modify(2, "Name", "В третий");  // an order field: the record moves behind record 1
  // Both records share the bank keys again, but "В третий" now sorts behind "Б второй", so the
  // choice goes to record 1.
  modify(2, "INN", "11");
  import({{"BIK", "33"}, {"COR", "44"}, {"INN", "11"}, {"KPP", "22"}, {"ShortName", "вновь"}});
  EXPECT_EQ(Column("Organizations", "ShortName", 1), "вновь") << "record 1 now comes first";
  EXPECT_EQ(Column("Organizations", "ShortName", 2), "первый");
}

// A write the database refuses leaves the record's unwritten values in its
// memory, already filed under them; the record is read again in place later
// with no change report. The package look-ups still find it under the values
// the database holds, and no longer under the refused ones.
TEST_F(OrgsTest, PackageLookUpsFollowRecordsRestoredWithoutAReport) {
  // Stored finds the record by what the database holds, and RefusedKeys is the same look-up with
  // the value the trigger rejects.
  struct TCase {
    const char* Field;
    const char* Refused;
    std::initializer_list<std::pair<const char*, const char*>> Stored;
    std::initializer_list<std::pair<const char*, const char*>> RefusedKeys;
  };
  const TCase cases[] = {
      {"INN", "99", {{"BIK", "33"}, {"COR", "44"}, {"INN", "11"}, {"KPP", "22"}},
       {{"BIK", "33"}, {"COR", "44"}, {"INN", "99"}, {"KPP", "22"}}},
      {"ExternalKey", "701", {{"ExternalKey", "700"}}, {{"ExternalKey", "701"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    Load({{.ID = 1, .Name = "Первая", .INN = "11", .KPP = "22", .BIK = "33", .COR = "44", .ExternalKey = 700}});
    // The trigger watches updates and not inserts, so the last package of each case can still add
    // a new organisation that carries the refused value.
    System->ExecQuickQuery(
        "create trigger if not exists Refuse before update on Organizations "
        "when new.INN = '99' or new.ExternalKey = 701 begin select raise(abort, 'refused'); end");
    auto import = [&](std::initializer_list<std::pair<const char*, const char*>> keys, const char* shortName) {
      qrv::TXMLNodes package("Package");
      qrv::TXMLNodes* node = package.NodeByName("organizations", true)->CreateNode("Item");
      for (const auto& [name, value] : keys) node->SetValue(name, value);
      node->SetValue("ShortName", shortName);
      EXPECT_TRUE(Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&package).Get()));
    };
    import(c.Stored, "до");  // the index is built before the refused write
    {
      qrv::TDataManager* table = Orgs->Organizations();
      qrv::TDataWriteHold hold(table);
      void* rec = nullptr;
      ASSERT_TRUE(table->FindInt32KeyBuffer(1, rec));
      // The value is in the record's memory before the database sees it, so when ModifyRecord
      // throws, memory and table disagree. The inner block ends the hold before the next package
      // is imported.
      table->FindField(c.Field)->SetAsString(rec, c.Refused);
      EXPECT_ANY_THROW(table->ModifyRecord(rec));
    }
    import(c.Stored, "после");
    EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "1") << "found under the stored values";
    EXPECT_EQ(Column("Organizations", "ShortName", 1), "после");
    import(c.RefusedKeys, "чужая");
    // The second record is the proof: had the refused value still led to record 1, the package
    // would have updated it and the count would have stayed 1.
    EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "2") << "the refused values name nobody";
    EXPECT_EQ(Column("Organizations", "ShortName", 1), "после");
    // Removed so that the next case loads its data with no trigger in the way.
    System->ExecQuickQuery("drop trigger Refuse");
  }
}

// The hash of records by key as the tables use it: keys that share their
// home slots, drops in the middle of probe runs, a key changed in place.
TEST(OrgKeyHash, FindsEveryKeyLeftAfterDrops) {
  struct TCase {
    const char* Name;
    Integer Step;   // keys are i * Step
    Integer Count;
    Integer DropEvery;
  };
  // The steps 65536 and 1 << 20 give keys whose low 16 or 20 bits are all zero. In the last case
  // each key is dropped again, so every look-up must come back empty. The largest key, 999 * 65536
  // = 65470464, still fits an Integer.
  const TCase cases[] = {
      {"dense", 1, 1000, 3},
      {"spread", 65536, 1000, 2},
      {"negative", -7, 300, 5},
      {"growing from empty", 1 << 20, 40, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The records serve as distinct addresses and their values are not used. The vector gets its
    // full size at once, so the pointers stay valid.
    std::vector<Integer> records(static_cast<size_t>(c.Count));
    orgs::TKeyHash hash;
    for (Integer i = 0; i < c.Count; ++i) hash.Put(i * c.Step, &records[static_cast<size_t>(i)]);
    hash.Put(0, &records.back());  // a doubled key keeps the first record
    EXPECT_EQ(hash.Find(0), &records[0]);
    // The index 0 is dropped in each case. Find(0) must then give null, so the doubled Put above
    // may not have left a second entry waiting behind the first.
    for (Integer i = 0; i < c.Count; i += c.DropEvery) hash.Drop(i * c.Step, &records[static_cast<size_t>(i)]);
    for (Integer i = 0; i < c.Count; ++i) {
      void* expected = i % c.DropEvery == 0 ? nullptr : &records[static_cast<size_t>(i)];
      ASSERT_EQ(hash.Find(i * c.Step), expected) << i;
    }
  }
  // A record dropped under a key it no longer has leaves no slot behind.
  orgs::TKeyHash hash;
  Integer a = 0, b = 0;
  hash.Put(5, &a);
  hash.Put(6, &b);
  // Record a was filed under 5 and is dropped under 9, as happens when its key was changed in
  // place first. The drop still has to find it by its address and must leave b alone.
  hash.Drop(9, &a);
  EXPECT_EQ(hash.Find(5), nullptr);
  EXPECT_EQ(hash.Find(6), &b);
}

// ---- hostile texts

TEST_F(OrgsTest, HostileNamesAreStoredVerbatim) {
  Load({});
  AnsiString longName;
  // The bytes run from 0xC0 to 0xFF and start over after 64, so all 255 characters lie outside
  // ASCII; the last one, i = 254, is 0xC0 + 62 = 0xFE.
  for (Integer i = 0; i < 255; ++i) longName += static_cast<char>(0xC0 + i % 64);
  for (const AnsiString& name : {AnsiString("ООО \"Рога\" и 'копыта'"), AnsiString("x'); drop table Accounts; --"),
                                 longName}) {
    const Integer id = Orgs->CreateObject(Admin.Get(), 2310, name, 0);
    ASSERT_NE(id, 0);
    // Read from the open module first. The same check after Restart and Start goes through the
    // database, so a name altered while being written would show there.
    EXPECT_EQ(Orgs->GetOrganizationName(id), name);
    Restart();
    Start();
    EXPECT_EQ(Orgs->GetOrganizationName(id), name) << "read back from the table";
  }
  // The query itself needs the Accounts table, so it also shows that the SQL inside the second
  // name was stored as text and not run.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts"), "0");
}

}  // namespace
}  // namespace orgstest
