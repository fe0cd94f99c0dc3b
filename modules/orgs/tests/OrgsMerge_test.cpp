// Organisations, banks, accounts and the organisations' dated parameters of
// another database carried in through the configuration's merging manager.
#include "OrgsMergeFixture.h"

#include <atomic>
#include <thread>

namespace orgstest {
namespace {

using OrgsMergeTest = OrgsMergeFixture;

// A bank is known by INN, KPP and name, another organisation by BIK,
// correspondent account and name, letter case aside; what is not known is
// added, and the accounts go to the organisation here.
TEST_F(OrgsMergeTest, TheRunPairsKnownOrganisationsAndCarriesTheRest) {
  Load({{.ID = 1, .Name = "Сбербанк", .INN = "7707083893", .KPP = "773601001", .Bank = true},
        {.ID = 2, .Name = "Школа №1", .INN = "111"}},
       {{.ID = 5, .Name = "40702810000000000001", .OrgID = 2}});
  SourceOrg(10, "СБЕРБАНК", "7707083893", "773601001", "-1", "044525225");
  SourceOrg(11, "школа №1", "222", "", "0");
  SourceOrg(12, "Новая", "333", "", "null");
  SourceOrg(13, "Сбербанк", "7707083893", "000", "1");  // another KPP: another bank
  SourceAccount(100, "40702810000000000100", 10);
  SourceAccount(101, "40702810000000000001", 11);
  SourceAccount(102, "30101810400000000225", 12, 10);
  StartMerge();
  Execute();

  EXPECT_EQ(Collate(orgs::otOrganization, 10), 1);
  EXPECT_EQ(Collate(orgs::otOrganization, 11), 2) << "paired although the INN differ";
  const Integer made = Collate(orgs::otOrganization, 12);
  const Integer otherBank = Collate(orgs::otBank, 13);
  EXPECT_GE(made, 1000);
  EXPECT_GE(otherBank, 1000);
  EXPECT_NE(made, otherBank);
  EXPECT_EQ(Count("Organizations"), 4);
  EXPECT_EQ(Column("Organizations", "Name", made), "Новая");
  EXPECT_EQ(Column("Organizations", "IsBank", made), "") << "a null flag stays null";
  EXPECT_EQ(Column("Organizations", "BIK", 1), "044525225") << "an empty field completed";

  EXPECT_EQ(Count("Accounts"), 3) << "the account of the school is the one here";
  EXPECT_EQ(Collate(orgs::otAccount, 101), 5);
  const Integer account = Collate(orgs::otAccount, 100);
  EXPECT_EQ(Column("Accounts", "OrgID", account), "1") << "carried to the bank here";
  const Integer correspondent = Collate(orgs::otAccount, 102);
  EXPECT_EQ(Column("Accounts", "OrgID", correspondent), std::to_string(made));
  EXPECT_EQ(Column("Accounts", "BankID", correspondent), "1");

  EXPECT_EQ(Helper->Count(), 4);
  EXPECT_EQ(Helper->Index(), 4);
  EXPECT_EQ(Helper->State(), "Перенос справочника организаций");
  EXPECT_EQ(DependentCalls(), (std::vector<std::array<Integer, 3>>{
                                  {2310, 10, 1}, {2310, 11, 2}, {2310, 12, made}, {2310, 13, otherBank}}))
      << "the details of each new pair";
}

// A found organisation takes only the values of its empty fields; its
// place in the tree, status and counter stay. The completion is stored.
TEST_F(OrgsMergeTest, AFoundOrganisationTakesOnlyItsEmptyFields) {
  Load({{.ID = 2, .Name = "Школа", .INN = "", .KPP = "555", .ShortName = "", .ParentID = 0, .GroupID = -3}});
  System->ExecQuickQuery("update Organizations set Status = 4, RefCount = 2 where ID = 2");
  Source->ExecQuickQuery(
      "insert into Organizations (ID, Name, INN, KPP, BIK, COR, IsBank, ClassType, FullName, DelMarks, CloseDate, "
      "ShortName, Address, SerialNumber, ExternalKey, LogoType, ParentID, GroupID, Status, RefCount) values (20, "
      "'ШКОЛА', '999', '777', '', '', 0, 2470, " + BlobLiteral("Средняя школа 'Знание'") +
      ", 1, 45000, 'СШ', 7, 'РН-5', 8800, 3, 9, 7, 1, 6)");
  Orgs->ReopenData();
  StartMerge();
  EXPECT_EQ(Collate(orgs::otOrganization, 20), 2);
  EXPECT_EQ(Count("Organizations"), 1);

  const std::pair<const char*, const char*> expected[] = {
      {"INN", "999"},       {"KPP", "555"},       {"ClassType", "2470"}, {"FullName", "Средняя школа 'Знание'"},
      {"DelMarks", "1"},    {"CloseDate", "45000"}, {"ShortName", "СШ"},  {"SerialNumber", "РН-5"},
      {"ExternalKey", "8800"}, {"LogoType", "3"},  {"ParentID", "0"},    {"GroupID", "-3"},
      {"Status", "4"},      {"RefCount", "2"}};
  for (const auto& [column, value] : expected) EXPECT_EQ(Column("Organizations", column, 2), value) << column;
  const Integer address = std::stoi(Column("Organizations", "Address", 2));
  EXPECT_NE(address, 7) << "a copy of the source's address";
  EXPECT_EQ(Bind<qrv::IAddress>()->GetAddressValue(address, "House"), "5А");
  Orgs->ReopenData();
  EXPECT_EQ(Orgs->FieldStringByID(2, Orgs->OrgField(orgs::ofINN)), "999") << "read back from the database";
}

// Every reference of a carried account is this database's key: the
// organisation and bank through this module, the note through the string
// store, the facial account through its classifier; an account served
// through itself or through another carried one.
TEST_F(OrgsMergeTest, AccountReferencesAreTranslated) {
  WithFacialAccounts();
  Load({{.ID = 1, .Name = "Банк", .INN = "1", .KPP = "1", .Bank = true}});
  SourceOrg(10, "Банк", "1", "1", "1");
  SourceOrg(11, "Клиент", "2", "", "0");
  SourceAccount(100, "11", 11, 10, 100, ", Notes, FacialAcc, IsFacial, MediaType, Priority, CloseDate, ExternalKey",
                ", 60, 7, 1, 0, 3, 45100, 55");
  // Not facial, said outright: the number must outlive the later change.
  SourceAccount(101, "22", 11, -1, 102, ", IsFacial, MediaType", ", 0, 3");
  SourceAccount(102, "33", 11, 0, 101, ", IsFacial", ", 0");
  SourceAccount(103, "44", 99);  // of an organisation the source lacks
  StartMerge();
  Execute();

  const Integer client = Collate(orgs::otOrganization, 11);
  const Integer own = Collate(orgs::otAccount, 100);
  EXPECT_EQ(Column("Accounts", "AccountID", own), std::to_string(own)) << "served through itself";
  EXPECT_EQ(Column("Accounts", "OrgID", own), std::to_string(client));
  EXPECT_EQ(Column("Accounts", "BankID", own), "1");
  EXPECT_EQ(Column("Accounts", "FacialAcc", own), "7") << "the configuration's classifier holds in both databases";
  EXPECT_EQ(Column("Accounts", "IsFacial", own), "1");
  EXPECT_EQ(Column("Accounts", "MediaType", own), "") << "0 stays 0";
  EXPECT_EQ(Column("Accounts", "Priority", own), "3");
  EXPECT_EQ(Column("Accounts", "CloseDate", own), "45100");
  EXPECT_EQ(Column("Accounts", "ExternalKey", own), "55");
  EXPECT_EQ(Store()->GetStr128(std::stoi(Column("Accounts", "Notes", own))), "Зарплатный");

  const Integer first = Collate(orgs::otAccount, 101), second = Collate(orgs::otAccount, 102);
  EXPECT_EQ(Column("Accounts", "AccountID", first), std::to_string(second)) << "served through each other";
  EXPECT_EQ(Column("Accounts", "AccountID", second), std::to_string(first));
  EXPECT_EQ(Column("Accounts", "BankID", second), "") << "0 stays 0";
  EXPECT_EQ(Column("Accounts", "Name", first), "22");
  EXPECT_EQ(Column("Accounts", "Name", second), "33");
  EXPECT_EQ(Column("Accounts", "MediaType", first), "3") << "the configuration's classifier holds in both databases";
  EXPECT_EQ(Column("Accounts", "OrgID", Collate(orgs::otAccount, 103)), "0");
  EXPECT_EQ(Count("Accounts"), 4);
}

// A facial account of a data classifier addressed by key is the item here
// of the same code and name, under its key here.
TEST_F(OrgsMergeTest, AFacialAccountOfADataClassifierTakesTheKeyHere) {
  WithFacialAccounts(true);
  Load({});
  SourceOrg(11, "Клиент", "2", "", "0");
  SourceAccount(100, "11", 11, -1, -1, ", FacialAcc, IsFacial", ", 7, 1");
  StartMerge();
  EXPECT_EQ(Column("Accounts", "FacialAcc", Collate(orgs::otAccount, 100)), "2");
}

// Each account served through the next, ten thousand long: the chain is
// carried whole without a call into the helper per link on the stack.
TEST_F(OrgsMergeTest, ALongChainOfServedAccountsIsCarriedWhole) {
  constexpr Integer Length = 10000;
  Load({});
  SourceOrg(10, "Клиент", "1", "", "0");
  Source->ExecQuickQuery("insert into Accounts (ID, Name, OrgID, AccountID) with recursive n(i) as (select 1 union all "
                         "select i + 1 from n where i < " + std::to_string(Length) + ") select 1000 + i, i, 10, "
                         "case when i < " + std::to_string(Length) + " then 1001 + i else 1000 + i end from n");
  StartMerge();
  const Integer first = Collate(orgs::otAccount, 1001);
  EXPECT_GT(first, 0);
  EXPECT_EQ(Count("Accounts"), Length);
  EXPECT_EQ(Count("Accounts a join Accounts b on b.ID = a.AccountID",
                  "cast(b.Name as integer) = cast(a.Name as integer) + 1"),
            Length - 1)
      << "each served through the next";
  EXPECT_EQ(Column("Accounts", "Name", first), "1");
  EXPECT_EQ(Count("Accounts", "AccountID = ID"), 1) << "the last through itself";
}

// A source table that cannot be read fails the call that opened the
// source; nothing of it is kept, and a later call reads it again.
TEST_F(OrgsMergeTest, AFailedSourceReadIsNotTakenForTheSource) {
  Load({});
  SourceOrg(10, "Клиент", "1", "", "0");
  Source->ExecQuickQuery("drop table Accounts");
  // A column computed on reading, from a value it cannot parse.
  Source->ExecQuickQuery("create table Accounts (ID integer, Name varchar(20), OrgID integer, Bad text)");
  Source->ExecQuickQuery("insert into Accounts values (100, '40702', 10, '{')");
  Source->ExecQuickQuery("alter table Accounts add column Broken text generated always as (json(Bad)) virtual");
  StartMerge();
  WordBool added = 0;
  EXPECT_ANY_THROW(Helper->Collate(orgs::otOrganization, 10, added));
  EXPECT_EQ(Count("Organizations"), 0);
  Source->ExecQuickQuery("drop table Accounts");
  Source->ExecQuickQuery(SourceTables[1]);
  SourceAccount(100, "40702", 10);
  const Integer org = Collate(orgs::otOrganization, 10);
  EXPECT_GT(org, 0);
  EXPECT_EQ(Count("Organizations"), 1) << "the source's rows read once";
  const Integer account = Collate(orgs::otAccount, 100);
  EXPECT_GT(account, 0);
  EXPECT_EQ(Column("Accounts", "OrgID", account), std::to_string(org));
}

// A parameter the organisation here lacks comes with its whole history,
// its values translated by their type; one it has keeps its rows; rows of
// other object types stay behind.
TEST_F(OrgsMergeTest, ParametersComeWholeToOrganisationsThatLackThem) {
  WithParameterSet();
  Load({{.ID = 1, .Name = "Своя", .BIK = "1"}});
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 999);
  SourceOrg(10, "Своя", "", "", "0", "1");
  SourceOrg(11, "Чужая", "", "", "0", "2");
  for (Integer org : {10, 11}) {
    SourceParam(2310, org, 40, 100, FirstOfMarch);
    SourceParam(2310, org, 40, 200, FirstOfJune);
    SourceParam(2310, org, 41, 7, -1);
    SourceParam(2310, org, 42, 5, -1);
    SourceParam(2320, org, 40, 1, -1);
  }
  StartMerge();
  Execute();
  const Integer made = Collate(orgs::otOrganization, 11);
  EXPECT_EQ(ParamRows(made, "Оклад"), "45352:100 45444:200");
  EXPECT_EQ(ParamRows(1, "Оклад"), "0:999") << "a parameter here keeps its rows";
  EXPECT_EQ(ParamRows(made, "Прочее"), "0:5") << "unknown to the set: the value as it is";
  const Integer address = std::stoi(ParamRows(made, "Регистрация").substr(2));
  EXPECT_NE(address, 7);
  EXPECT_EQ(Bind<qrv::IAddress>()->GetAddressValue(address, "House"), "5А");
  EXPECT_EQ(Count("OrganizationParams", "GroupID <> 2310"), 0);
  EXPECT_EQ(Helper->Details(orgs::otOrganization, 11, made), 4) << "the rows met; nothing doubled";
  EXPECT_EQ(Count("OrganizationParams", "ObjID = " + std::to_string(made)), 4);
  EXPECT_EQ(Helper->Details(orgs::otAccount, 11, made), 0);
}

// The answers by object type, without a run.
TEST_F(OrgsMergeTest, CollateAndTextsByObjectType) {
  Load({});
  SourceOrg(10, "Банк \"Кредит\"", "1", "1", "1");
  SourceAccount(100, "40702", 10);
  StartMerge();
  const Integer bank = Collate(orgs::otBank, 10);
  EXPECT_GT(bank, 0);
  // Asked as other modules ask, through the manager: a helper called
  // directly would take its own lock before the manager's.
  struct TCase {
    Integer Type, Key, Expected;
  } const cases[] = {{2310, 10, bank}, {2330, 10, bank}, {2778, 10, bank}, {2470, 10, bank},
                     {2310, 99, 0},    {2320, 99, 0},    {2040, 10, 10},   {2060, 10, 10}};
  for (const TCase& c : cases) EXPECT_EQ(Collate(c.Type, c.Key), c.Expected) << c.Type;
  EXPECT_EQ(Count("Organizations"), 1);
  EXPECT_GT(Collate(orgs::otAccount, 100), 0);

  qrv::TText4k storage;
  qrv::TText text(storage);
  const plat::TGUID self = plat::StringToGUID(TpmOrganizations::StrGUID());
  EXPECT_TRUE(Manager->FindMergeText(2330, self, 10, &text));
  EXPECT_EQ(text.AsAnsiString(), "Банк \"Кредит\"");
  EXPECT_TRUE(Manager->FindMergeText(2320, self, 100, &text));
  EXPECT_EQ(text.AsAnsiString(), "40702");
  EXPECT_FALSE(Manager->FindMergeText(2310, self, 99, &text));
  EXPECT_FALSE(Manager->FindMergeText(2040, self, 10, &text));
}

// The run passes over an organisation another module's reference carried
// already, but counts it; that pair's details were asked when it was made.
// A stop ends the run after the organisation in hand.
TEST_F(OrgsMergeTest, TheRunSkipsPairedOrganisationsAndStops) {
  Load({});
  for (Integer id : {10, 11, 12, 13})
    SourceOrg(id, ("Орг " + std::to_string(id)).c_str(), "", "", "0", std::to_string(id).c_str());
  StartMerge();
  const Integer early = Collate(orgs::otOrganization, 11);
  EXPECT_GT(early, 0);
  EXPECT_EQ(DependentCalls(), (std::vector<std::array<Integer, 3>>{{2310, 11, early}}));
  Dependent->OnCall = [this] {
    if (DependentCalls().size() == 3) Itf()->ProcessMerging(Manager.Get(), qrv::maMergeStop, nullptr);
  };
  Execute();
  EXPECT_EQ(Count("Organizations"), 3) << "13 not reached";
  EXPECT_EQ(Helper->Index(), 3);
  EXPECT_EQ(Helper->Count(), 4);
  EXPECT_EQ(DependentCalls(),
            (std::vector<std::array<Integer, 3>>{{2310, 11, early},
                                                 {2310, 10, Collate(orgs::otOrganization, 10)},
                                                 {2310, 12, Collate(orgs::otOrganization, 12)}}))
      << "11 was paired before the run, and asked for once";
  EXPECT_EQ(Collate(orgs::otOrganization, 11), early);
}

// A source that lacks columns, holds quotes and a long full name, and
// gives an organisation a hundred thousand rows of a parameter it has here
// besides a thousand of one it lacks.
TEST_F(OrgsMergeTest, HostileSources) {
  WithParameterSet();
  Load({{.ID = 1, .Name = "Своя"}});
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 999);
  Source->ExecQuickQuery("drop table Organizations");
  Source->ExecQuickQuery("create table Organizations (ID integer, Name varchar(255), FullName blob, IsBank integer)");
  const AnsiString longName(1 << 20, 'Я');
  Source->ExecQuickQuery("insert into Organizations values (10, 'O''Brien \"и\" сыновья', null, null), (12, 'СВОЯ', "
                         "null, 0)");
  Source->ExecQuickQuery("insert into Organizations values (11, 'Длинная', " + BlobLiteral(longName) + ", 1)");
  Source->ExecQuickQuery("insert into OrganizationParams (GroupID, ObjID, NameID, IntVal, UsedDate) with recursive "
                         "n(i) as (select 1 union all select i + 1 from n where i < 101000) select 2310, 12, "
                         "case when i > 100000 then 42 else 40 end, i, 40000 + i from n");
  StartMerge();
  Execute();
  const Integer quoted = Collate(orgs::otOrganization, 10), longer = Collate(orgs::otOrganization, 11);
  EXPECT_EQ(Column("Organizations", "Name", quoted), "O'Brien \"и\" сыновья");
  EXPECT_EQ(Column("Organizations", "INN", quoted), "") << "a column the source lacks stays empty";
  EXPECT_EQ(Column("Organizations", "IsBank", quoted), "");
  const AnsiString stored = Orgs->FieldStringByID(longer, Orgs->OrgField(orgs::ofFullName));
  EXPECT_EQ(stored.size(), longName.size());
  EXPECT_TRUE(stored == longName) << "the long full name whole";
  EXPECT_EQ(Collate(orgs::otOrganization, 12), 1);
  EXPECT_EQ(ParamRows(1, "Оклад"), "0:999");
  EXPECT_EQ(Count("OrganizationParams", "ObjID = 1 and NameID = " + std::to_string(Orgs->ParamNameID("Прочее"))), 1000);
}

// Sessions add organisations and accounts while the merge runs: every
// record of both sides is stored once.
TEST_F(OrgsMergeTest, AMergeRunsWhileSessionsPostRecords) {
  Load({{.ID = 1, .Name = "Своя", .BIK = "1"}});
  for (Integer id = 10; id < 60; ++id) {
    SourceOrg(id, ("Орг " + std::to_string(id)).c_str(), "", "", "0", std::to_string(id).c_str());
    SourceAccount(id * 10, std::to_string(id).c_str(), id);
  }
  StartMerge();
  std::atomic<bool> done{false};
  std::vector<std::thread> sessions;
  std::atomic<Integer> posted{0};
  for (int s = 0; s < 4; ++s)
    sessions.emplace_back([&, s] {
      for (int i = 0; i < 20 || !done.load(); ++i) {
        const Integer org = Orgs->CreateObject(Admin.Get(), 2310, "Сессия " + std::to_string(s * 1000 + i), 0);
        if (org != 0 && Orgs->CreateObject(Admin.Get(), 2320, std::to_string(i), org) != 0) posted.fetch_add(1);
        if (i > 2000) break;
      }
    });
  std::thread merge([&] {
    Execute();
    done.store(true);
  });
  merge.join();
  for (std::thread& session : sessions) session.join();
  EXPECT_EQ(Count("Organizations"), 1 + 50 + posted.load());
  EXPECT_EQ(Count("Accounts"), 50 + posted.load());
  EXPECT_EQ(Helper->Index(), 50);
  for (Integer id : {10, 35, 59})
    EXPECT_EQ(Column("Accounts", "OrgID", Collate(orgs::otAccount, id * 10)),
              std::to_string(Collate(orgs::otOrganization, id)));
}

}  // namespace
}  // namespace orgstest
