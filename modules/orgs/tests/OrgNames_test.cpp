// Texts and pick lists of organisations, banks and accounts as other
// modules' reference fields ask for them.
#include "OrgsFixture.h"

namespace orgstest {
namespace {

// 1 Главная, 2 Подчиненная (of 1), 3 Закрытая (of 1, closed on day 45000),
// 4 Чужая, 5 Банк (with BIK), 6 Банк без БИК.
class OrgNamesTest : public OrgsFixture {
 protected:
  void SetUp() override {
    OrgsFixture::SetUp();
    // Makes organisation 1 the main one, with 2 and 3 under it. The account texts and lists below
    // depend on this: account 10 is shown without its owner when Flags is 0, while accounts of
    // organisation 4 name theirs.
    Setup->Params["Организация"] = 1;
    Load({{.ID = 1, .Name = "Главная", .INN = "7701000001", .FullName = "ООО \"Главная\"", .ShortName = "ГЛ"},
          {.ID = 2, .Name = "Подчиненная", .ParentID = 1},
          {.ID = 3, .Name = "Закрытая", .INN = "7701000003", .ParentID = 1, .CloseDate = 45000},
          {.ID = 4, .Name = "Чужая", .INN = "5001000004"},
          {.ID = 5, .Name = "Банк", .BIK = "044525225", .Bank = true},
          {.ID = 6, .Name = "Банк без БИК", .Bank = true}},
         {{.ID = 10, .Name = "40702810000000000010", .OrgID = 1, .Notes = "Основной"},
          {.ID = 11, .Name = "40702810000000000011", .OrgID = 2},
          {.ID = 12, .Name = "40702810000000000012", .OrgID = 3, .CloseDate = 45000},
          {.ID = 13, .Name = "40702810000000000013", .OrgID = 4, .Notes = "Чужой"},
          {.ID = 14, .Name = "40702810000000000014", .OrgID = 4},
          {.ID = 15, .Name = "123", .OrgID = 1, .Facial = true}});
  }
};

TEST_F(OrgNamesTest, TextsOfOrganisationsBanksAndAccounts) {
  // Gives bank 5 a city before its text is asked for, so it reads "Банк, Москва". Bank 6 has no
  // address and shows its bare name.
  Orgs->SetOrgAddressValue(5, "City", "Москва");
  // Each Flags value selects another form, with a fallback where a field is empty. For
  // organisations, 0 gives the full name or else Name, 2 gives INN with Name in parentheses, and 4
  // gives INN alone or an empty text. For accounts, 4 keeps the last four characters, so
  // 40702810000000000014 becomes "0014" and the shorter "123" stays whole. An unknown ID gives an
  // empty text.
  struct Case {
    Integer ObjType, ID, Flags;
    const char* Text;
  } cases[] = {
      {2310, 1, 0, "ООО \"Главная\""},
      {2310, 2, 0, "Подчиненная"},  // no full name
      {2778, 1, 1, "ГЛ"},
      {2470, 2, 3, "Подчиненная"},  // no short name
      {2310, 1, 2, "7701000001 (Главная)"},
      {2310, 2, 2, "Подчиненная"},
      {2310, 1, 4, "7701000001"},
      {2310, 2, 4, ""},
      {2310, 1, 7, "Главная"},
      {2310, 99, 0, ""},
      {2330, 5, 0, "Банк, Москва"},
      {2330, 6, 0, "Банк без БИК"},
      {2320, 10, 0, "40702810000000000010 (Основной)"},  // of the main organisation
      {2320, 13, 0, "40702810000000000013 (Чужой) [Чужая]"},
      {2320, 14, 0, "40702810000000000014 (Чужая)"},
      {2320, 10, 2, "40702810000000000010 (Основной) [Главная]"},
      {2320, 14, 2, "40702810000000000014 [Чужая]"},
      {2320, 14, 4, "0014"},
      {2320, 15, 4, "123"},
      {2320, 15, 1, "123"},  // facial, without a classifier of facial accounts
      {2320, 99, 0, ""},
      {2325, 1, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Name(Admin.Get(), c.ObjType, c.ID, c.Flags), c.Text) << c.ObjType << "/" << c.ID << "/" << c.Flags;
}

TEST_F(OrgNamesTest, PickListsOfOrganisationsAndBanks) {
  // Day 45000 is the CloseDate of organisation 3, which must still be listed on that day and be
  // gone on 45001. Banks 5 and 6 do not appear among the organisations.
  Admin->SetUsedDate(45000);
  using Items = std::vector<AnsiString>;
  EXPECT_EQ(Values(Admin.Get(), 2310), (Items{"Главная [7701000001]=1", "Закрытая [7701000003]=3", "Подчиненная=2",
                                              "Чужая [5001000004]=4"}));
  Admin->SetUsedDate(45001);
  EXPECT_EQ(Values(Admin.Get(), 2470), (Items{"Главная [7701000001]=1", "Подчиненная=2", "Чужая [5001000004]=4"}))
      << "closed before the working date";
  // Organisation 2 is what remains here: 1 and 4 have no parent, and 3 is already closed on this
  // date.
  EXPECT_EQ(Values(Admin.Get(), 2778), (Items{"Подчиненная=2"}));
  EXPECT_EQ(Values(Admin.Get(), 2330), (Items{"Банк (044525225)=5", "Банк без БИК=6"}));
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  // Type 2325 has no pick list, so the call must answer false rather than hand back an empty list
  // as a result.
  EXPECT_FALSE(Orgs->ObjectValues(Admin.Get(), {2325, 0, 0, 0}, list.Get()));
}

TEST_F(OrgNamesTest, PickListsOfAccounts) {
  Setup->Params["Рассчетный счет"] = 10;
  Setup->Params["Счет А"] = 13;
  Setup->Params["Счет Б"] = 11;  // also an account of a subordinate
  // The setting holds names of setup parameters, not account numbers. The spaces around "Счет А"
  // and the empty piece after the last semicolon must do no harm: the names lead to accounts 13
  // and 11.
  Settings(orgs::OrgProgramsPath, [](qrv::TRegistryHelper& h) {
    h.WriteString("Дополнение списка счетов основной организации", " Счет А ;Счет Б;");
  });
  Restart();
  Start();
  using Items = std::vector<AnsiString>;
  // Account is the field's current value and picks whose accounts are offered. Account 14 belongs
  // to organisation 4, so just 13 and 14 come back. Account 11 is both a subordinate's own and
  // named in the setting, yet it may appear once. The order of items is checked too.
  struct Case {
    const char* Name;
    Integer Account, Date;
    Items Expected;
  } cases[] = {
      {"an unrelated organisation's account", 14, 0,
       {"40702810000000000013 [Чужой]=13", "40702810000000000014=14"}},
      {"the main settlement account: the main circle", 10, 0,
       {"40702810000000000010 [Основной]=10", "123=15", "40702810000000000011=11", "40702810000000000013 [Чужой]=13"}},
      {"a subordinate's account, a date before the closing: no account twice", 11, 44999,
       {"40702810000000000011=11", "40702810000000000012=12", "40702810000000000013 [Чужой]=13"}},
      {"no account: the main organisation, the closing day counts", 0, 45000,
       {"40702810000000000010 [Основной]=10", "123=15", "40702810000000000012=12", "40702810000000000011=11",
        "40702810000000000013 [Чужой]=13"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Values(Admin.Get(), 2320, c.Account, c.Date), c.Expected) << c.Name;
}

}  // namespace
}  // namespace orgstest
