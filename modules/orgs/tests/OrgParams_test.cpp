// Dated parameters of organisations in OrganizationParams, attributes by
// column label or parameter name, the history a dialog reads and stores,
// and the main organisation and settlement account of the setup.
#include "OrgsFixture.h"

#include "DocFormat.h"
#include "ParamServicesX.h"
#include "ParamValue.h"
#include "uOrgParams.h"

namespace orgstest {
namespace {

// Day numbers counted from 30 December 1899, here in 2024. The first of April is 45383, fourteen
// days before April15, which the dialog test relies on.
constexpr Integer March1 = 45352, April15 = 45397, June1 = 45444, February1 = 45323;

// Puts the first day of a range in the high 16 bits and the last day in the low 16, so both must
// lie within 0 to 65535. The shift is done unsigned because days above 32767 reach the sign bit:
// Packed(45300, 45400) is -1326141096 as an Integer. With first 0 the result equals the plain
// date.
Integer Packed(Integer first, Integer last) { return static_cast<Integer>((static_cast<uint32_t>(first) << 16) | last); }

class OrgParamsTest : public OrgsFixture {
 protected:
  // "date:value" of the stored rows of a parameter of organisation 1.
  AnsiString Rows(const char* name) {
    // Reads the database directly, so it shows what was stored and not what the module holds in
    // memory. The inner query sorts by date before the rows are joined, and a null UsedDate is
    // printed as 0. A parameter without rows gives an empty text.
    return Scalar(System.get(),
                  "select group_concat(coalesce(UsedDate, 0) || ':' || IntVal, ' ') from (select * from "
                  "OrganizationParams where GroupID = 2310 and ObjID = 1 and NameID = " +
                      std::to_string(Orgs->ParamNameID(name)) + " order by UsedDate)");
  }
};

TEST_F(OrgParamsTest, ValuesOnDatesAndPackedRanges) {
  Load({{.ID = 1, .Name = "Альфа"}});
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", March1, 100);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 200);
  const Integer nameID = Orgs->ParamNameID("Оклад");
  ASSERT_NE(nameID, 0);
  // A single date takes the latest row on or before it: 15 April lies between the rows of March
  // and June and gives 100. Dates 0 and -1 take the first row instead. A range needs a row inside
  // it: 45400 to 45500 contains 45444 and gives 200, while 45000 to 45100 contains none.
  struct TCase {
    const char* Name;
    Integer Date;
    bool Found;
    Integer Value;
  } const cases[] = {
      {"15 April", April15, true, 100},
      {"1 February", February1, false, -7},
      {"date 0: the first row", 0, true, 100},
      {"date -1", -1, true, 100},
      {"any date: the latest", 2147483647, true, 200},
      {"range around March", Packed(45300, 45400), true, 100},
      {"range around June", Packed(45400, 45500), true, 200},
      {"range before both", Packed(45000, 45100), false, -7},
      {"high half 0 is one date", Packed(0, June1), true, 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The value starts at -7, which no row holds, so the cases that find nothing also prove that
    // the caller's variable is left untouched.
    Integer value = -7;
    EXPECT_EQ(Orgs->ParamValueOnDate(nameID, 2310, 1, c.Date, value), c.Found);
    EXPECT_EQ(value, c.Value);
  }
  EXPECT_EQ(Orgs->OrgAttributeOnDate(Admin.Get(), 1, "Оклад", April15), 100);
  EXPECT_EQ(Orgs->GetParamValue(2310, 1, "Оклад"), 100) << "the earliest row";
  EXPECT_EQ(Orgs->GetParamValue(2310, 2, "Оклад"), 0);

  // A row moved to another organisation through the modify path is found
  // there and no longer under the first.
  {
    qrv::TDataManager* table = Orgs->OrganizationParams();
    // The hold covers the find and the change, and the enclosing braces end it before the lookups
    // below. The four search values are group, organisation, parameter and date. Changing ObjID
    // therefore changes the record's place in that order, and ModifyRecord has to move it there
    // for both organisations to be answered correctly.
    qrv::TDataWriteHold hold(table);
    void* rec = nullptr;
    ASSERT_TRUE(table->FindInt32OrderBuffer(std::array<Integer, 4>{2310, 1, nameID, June1}, rec));
    table->FindField("ObjID")->SetAsInteger(rec, 2);
    table->ModifyRecord(rec);
  }
  Integer value = 0;
  EXPECT_TRUE(Orgs->ParamValueOnDate(nameID, 2310, 2, 2147483647, value));
  EXPECT_EQ(value, 200);
  // Organisation 1 keeps its March row, so the latest value falls back from 200 to 100.
  EXPECT_TRUE(Orgs->ParamValueOnDate(nameID, 2310, 1, 2147483647, value));
  EXPECT_EQ(value, 100);

  // Another server moves it back; the notice of its key reads it in place.
  const Integer moved = std::stoi(std::string(Scalar(System.get(), "select ID from OrganizationParams where ObjID = 2")));
  // This update goes past the module, whose table in memory still has the row under organisation
  // 2. SynchRecord must reread it by key and also take it out of its old place in the order, or
  // organisation 2 would still find it.
  System->ExecQuickQuery("update OrganizationParams set ObjID = 1 where ID = " + std::to_string(moved));
  ASSERT_TRUE(Orgs->OrganizationParams()->SynchRecord(moved, qrv::rsModified, false, true));
  EXPECT_FALSE(Orgs->ParamValueOnDate(nameID, 2310, 2, 2147483647, value));
  EXPECT_TRUE(Orgs->ParamValueOnDate(nameID, 2310, 1, 2147483647, value));
  EXPECT_EQ(value, 200);
}

TEST_F(OrgParamsTest, AttributesAreWrittenByLabelOrParameter) {
  Load({{.ID = 1, .Name = "Альфа"}});
  // "ИНН" is the label of a column of Organizations, so the value lands in that column and not in
  // OrganizationParams. A name that is no label, such as "Оклад" below, becomes a dated parameter
  // row.
  Orgs->SetOrgAttribute(Admin.Get(), 1, "ИНН", 0, 1234567890);
  EXPECT_EQ(Column("Organizations", "INN", 1), "1234567890") << "the column labelled ИНН";
  Orgs->SetOrgAttribute(Admin.Get(), 7, "ИНН", 0, 55);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "1") << "an unknown organisation changes nothing";

  // Date 0 stands for the undated row, which lives beside the dated ones and sorts first. Writing
  // to a date that already has a row must replace its value and add no second row.
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 10);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", March1, 100);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 200);
  EXPECT_EQ(Rows("Оклад"), "0:10 45352:100 45444:200");
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", March1, 150);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 20);
  EXPECT_EQ(Rows("Оклад"), "0:20 45352:150 45444:200") << "a date's row replaced, the undated one changed";
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 0);
  EXPECT_EQ(Rows("Оклад"), "0:20 45352:150") << "value 0 removes that date only";
  // SetParamValue takes no date, so its 0 clears the whole parameter, unlike the 0 given to
  // SetOrgAttribute for June above, which left the other two rows alone.
  Orgs->SetParamValue(2310, 1, "Оклад", 0);
  EXPECT_EQ(Rows("Оклад"), "") << "value 0 removes every date";
}

TEST_F(OrgParamsTest, HistoriesAreReadAndStoredWhole) {
  Load({{.ID = 1, .Name = "Альфа"}});
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 5);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 200);
  std::vector<orgs::TParamHistoryRow> history;
  // The last argument chooses the direction: true fills the vector from the stored rows, false
  // stores the vector.
  Orgs->CheckHistory("Оклад", 1, 2310, history, true);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Date, 0);
  EXPECT_EQ(history[1].Date, June1);
  EXPECT_EQ(history[1].Value, 200);
  EXPECT_NE(history[0].ID, 0);

  // The fields are ID, date and value, and ID 0 marks a row that has no key yet. Storing replaces
  // the whole history, so the undated 5 disappears because the vector does not contain it, and
  // June changes from 200 to 3.
  history = {{0, March1, 1}, {0, April15, 2}, {0, June1, 3}};
  Orgs->CheckHistory("Оклад", 1, 2310, history, false);
  EXPECT_EQ(Rows("Оклад"), "45352:1 45397:2 45444:3");
  for (const orgs::TParamHistoryRow& row : history)
    EXPECT_EQ(Scalar(System.get(), "select IntVal from OrganizationParams where ID = " + std::to_string(row.ID)),
              std::to_string(row.Value))
        << "the new keys are written back";
  history.clear();
  Orgs->CheckHistory("Оклад", 1, 2310, history, false);
  EXPECT_EQ(Rows("Оклад"), "") << "an empty history deletes";
}

TEST_F(OrgParamsTest, MainOrganisationAndSettlementAccount) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}});
  // An account missing from the setup is reported as -1, not 0.
  EXPECT_EQ(Orgs->MainSettlementAccount(), -1);
  Setup->Params["Рассчетный счет"] = 12;
  EXPECT_EQ(Orgs->MainSettlementAccount(), 12);

  // A null session can set the main organisation just while there is none. The second call with
  // null must change nothing, and it takes a real session to replace 1 with 2.
  Orgs->SetMainOrganization(nullptr, 1);
  EXPECT_EQ(Setup->Params["Организация"], 1) << "stored while the module has none";
  EXPECT_EQ(Orgs->GetMainOrganization(), 1) << "and read back";
  Orgs->SetMainOrganization(nullptr, 2);
  EXPECT_EQ(Setup->Params["Организация"], 1) << "without a session nothing is stored once it has one";
  Orgs->SetMainOrganization(Admin.Get(), 2);
  EXPECT_EQ(Setup->Params["Организация"], 2);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 2);
  EXPECT_EQ(Orgs->GetMainOrganization(), 2);
}

// With the configuration module's setup: a main organisation chosen in one
// session is the answer there, in another session without an organisation
// type, to other modules through IOrganizations, and after a restart; it
// can be chosen again.
TEST_F(OrgParamsTest, TheChosenMainOrganisationIsReadBackEverywhere) {
  // Takes the fixture's setup object out of the project before the data is loaded, so that Bind
  // below and the module reach the configuration module's setup. The choice is then really stored
  // and can be read back after the restart.
  Project->Interfaces.erase(qrv::ICorvaneSetup::IID);
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}, {.ID = 3, .Name = "Гамма"}});
  TComPtr<qrv::ICorvaneSetup> setup = Bind<qrv::ICorvaneSetup>();
  ASSERT_TRUE(setup);
  // The second session checks that the choice is not kept just for the session that made it: Admin
  // chooses 2 and this one reads 2, then this one chooses 3 and Admin reads 3.
  TComPtr<TSession> other = NewSession("other");
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), -1);
  Orgs->SetMainOrganization(Admin.Get(), 2);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 2);
  EXPECT_EQ(Orgs->MainOrganization(other.Get()), 2);
  EXPECT_EQ(setup->GetSetupParam(other.Get(), "Организация"), 2);
  EXPECT_EQ(Orgs->GetMainOrganization(), 2);
  Orgs->SetMainOrganization(other.Get(), 3);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 3) << "chosen again";
  EXPECT_EQ(Orgs->GetMainOrganization(), 3);
  Orgs->SetMainOrganization(nullptr, 1);
  EXPECT_EQ(Orgs->MainOrganization(other.Get()), 3) << "without a session nothing is stored once there is one";
  Restart();
  Start();
  EXPECT_EQ(Orgs->GetMainOrganization(), 3);
  EXPECT_EQ(Orgs->MainOrganization(other.Get()), 3);
}

// A session working for an organisation type.
class TTypedSession : public TSession {
 public:
  // With 0 the session has no organisation type and its choice counts as the common one. A test
  // sets another value before the session is used.
  Integer OrgType = 0;
  Integer GetOrgTypeCls() override { return OrgType; }
};

// A main organisation chosen for an organisation type stays that type's
// own: it never becomes the module's main organisation, at the choice or
// at a later load, also when its row was stored before the common one.
TEST_F(OrgParamsTest, AnOrganisationTypesChoiceStaysItsOwn) {
  Project->Interfaces.erase(qrv::ICorvaneSetup::IID);
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}});
  TComPtr<TTypedSession> typed(plat::Construct<TTypedSession>());
  typed->OrgType = 7;
  // The session is constructed directly and not through NewSession, so its project and its entry
  // in Sessions have to be set here.
  typed->Project = Project.Get();
  Sessions.push_back(TComPtr<TSession>(typed.Get()));
  Orgs->SetMainOrganization(typed.Get(), 1);
  EXPECT_EQ(Orgs->MainOrganization(typed.Get()), 1);
  // The module's own answer stays 0 although the typed session already reads 1. The two calls
  // report a missing choice differently: GetMainOrganization gives 0, while MainOrganization for
  // Admin gives -1.
  EXPECT_EQ(Orgs->GetMainOrganization(), 0);
  Restart();
  Start();
  EXPECT_EQ(Orgs->GetMainOrganization(), 0) << "the type's row is not the common one";
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), -1);
  // The common row is now stored after the row of type 7. A load that simply took the first row it
  // met would answer 1 here instead of 2.
  Orgs->SetMainOrganization(Admin.Get(), 2);
  Restart();
  Start();
  EXPECT_EQ(Orgs->GetMainOrganization(), 2) << "the common row, stored after the type's";
  EXPECT_EQ(Orgs->MainOrganization(typed.Get()), 1);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 2);
}

}  // namespace
}  // namespace orgstest

namespace orgstest {
namespace {

// The class that the parameter "Регистрация" refers to. SetUp turns it into a reference number for
// the ParamSet row, and the parameter information test expects it back in exactly this text form.
constexpr const char* AddressGUID = "{507C5DA0-EBEA-11D5-900D-000021E6A31F}";

// The organisations' parameter set holds "Регистрация" (an address) and
// "Оклад" (a number); the address module is bound.
class OrgParamCopyTest : public OrgParamsTest {
 protected:
  void SetUp() override {
    OrgParamsTest::SetUp();
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    const Integer set = params->FindParamSet(orgs::OrgParamsSet, plat::WordTrue);
    TComPtr<qrv::IConfigurator> configurator = Bind<qrv::IConfigurator>();
    ASSERT_TRUE(configurator);
    const Integer address = configurator->GetRefOfCLSID(qrv::ElementClassID(AddressGUID));
    // DataType 2060 goes with a reference to the address class, which tells the module that the
    // value is the ID of an address. "Оклад" has type 3 and no reference, so its value is a plain
    // number. The ID serves as the order number too.
    struct TParam {
      Integer ID;
      const char* Name;
      Integer DataType, CLSIDRef;
    } const rows[] = {{901, "Регистрация", 2060, address}, {902, "Оклад", 3, 0}};
    for (const TParam& p : rows)
      Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType, CLSIDRef, "
                             "FieldType, FieldSize) values (" + std::to_string(p.ID) + ", " + std::to_string(set) +
                             ", '" + p.Name + "', '" + p.Name + "', " + std::to_string(p.ID) + ", " +
                             std::to_string(p.DataType) + ", " + std::to_string(p.CLSIDRef) + ", 3, 20)");
    TComPtr<qrv::IProjectModule> module;
    ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
    // The rows were inserted by SQL behind the module's back, so it has to read its data again
    // before the parameters are known to it.
    module->ReopenData();
    Addresses = Bind<qrv::IAddress>();
    ASSERT_TRUE(Addresses);
  }
  // "date:value" of a parameter of any organisation.
  AnsiString RowsOf(Integer objID, const char* name) {
    // The same text as Rows gives, but for a chosen organisation, so that a copy's source and
    // target can be compared.
    return Scalar(System.get(),
                  "select group_concat(coalesce(UsedDate, 0) || ':' || IntVal, ' ') from (select * from "
                  "OrganizationParams where GroupID = 2310 and ObjID = " + std::to_string(objID) +
                      " and NameID = " + std::to_string(Orgs->ParamNameID(name)) + " order by UsedDate)");
  }
  TComPtr<qrv::IAddress> Addresses;
};

// Organisation 1 has an address and three dated salaries. 2 has nothing;
// 3 has its own salary; 4 has an address without a city.
TEST_F(OrgParamCopyTest, CopiesTakeMissingParametersWithTheirHistoriesAndOwnAddresses) {
  Load({{.ID = 1, .Name = "Источник"}, {.ID = 2, .Name = "Пустая"}, {.ID = 3, .Name = "С окладом"},
        {.ID = 4, .Name = "С адресом"}});
  // An address ID of 0 creates a new address and returns its ID; the next call adds the street to
  // that same address. The second address is given a street and no city, so that a copy has
  // something to fill in.
  const Integer source = Addresses->SetAddressValue(0, "City", "Тверь");
  Addresses->SetAddressValue(source, "Street", "Ленина");
  const Integer held = Addresses->SetAddressValue(0, "Street", "Мира");
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Регистрация", 0, source);
  for (const auto& [date, value] : {std::pair{March1, 100}, std::pair{April15, 150}, std::pair{June1, 200}})
    Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", date, value);
  Orgs->SetOrgAttribute(Admin.Get(), 3, "Оклад", 0, 999);
  Orgs->SetOrgAttribute(Admin.Get(), 4, "Регистрация", 0, held);

  // One source and three targets, each in a different state. Organisation 2 takes everything, 3
  // takes just the address because it has a salary, and 4 has both kinds of work: a missing salary
  // and an address to complete.
  for (Integer target : {2, 3, 4}) Orgs->CreateParamCopy(2310, 1, target, Admin.Get());
  EXPECT_EQ(RowsOf(2, "Оклад"), "45352:100 45397:150 45444:200") << "the whole history";
  EXPECT_EQ(RowsOf(3, "Оклад"), "0:999") << "a parameter the target has stays";
  for (Integer target : {2, 3}) {
    SCOPED_TRACE(target);
    const Integer copy = Orgs->GetParamValue(2310, target, "Регистрация");
    EXPECT_GT(copy, 0);
    // Sharing the source's ID would make a later change of one organisation's address show in the
    // other, so the copy must have a new ID with the same city and street.
    EXPECT_NE(copy, source) << "an address of its own";
    EXPECT_EQ(Addresses->GetAddressValue(copy, "City"), "Тверь");
    EXPECT_EQ(Addresses->GetAddressValue(copy, "Street"), "Ленина");
  }
  // The target's address keeps its ID. Its empty City becomes "Тверь" from the source, but its
  // Street stays "Мира" and is not overwritten by "Ленина".
  EXPECT_EQ(Orgs->GetParamValue(2310, 4, "Регистрация"), held);
  EXPECT_EQ(Addresses->GetAddressValue(held, "City"), "Тверь") << "the empty value filled";
  EXPECT_EQ(Addresses->GetAddressValue(held, "Street"), "Мира") << "its own value kept";
  EXPECT_EQ(RowsOf(1, "Оклад"), "45352:100 45397:150 45444:200") << "the source unchanged";
}

// A refused insert (a trigger stands for a full disk or a lost connection)
// must leave both the stored rows and the in-memory ones as they were.
TEST_F(OrgParamCopyTest, RefusedWritesLeaveTheOldRows) {
  // The lambdas capture nothing, so they fit a plain function pointer and get the module as an
  // argument. Each one is a write that needs at least one insert and so runs into the trigger.
  struct TCase {
    const char* Name;
    void (*Write)(TpmOrganizations* orgs);
  } const cases[] = {
      {"a history stored whole",
       [](TpmOrganizations* orgs) {
         std::vector<orgs::TParamHistoryRow> history{{0, April15, 7}, {0, June1, 8}};
         orgs->CheckHistory("Оклад", 1, 2310, history, false);
       }},
      {"a copy to another organisation",
       [](TpmOrganizations* orgs) { orgs->CreateParamCopy(2310, 1, 2, nullptr); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Load({{.ID = 1, .Name = "Источник"}, {.ID = 2, .Name = "Пустая"}});
    Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", March1, 100);
    Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 200);
    // The trigger stops inserts but lets deletes through. A write that removes the old rows first
    // must therefore undo that removal when the insert fails, or 100 and 200 would be lost.
    System->ExecQuickQuery(
        "create trigger Refuse before insert on OrganizationParams begin select raise(abort, 'refused'); end");
    EXPECT_ANY_THROW(c.Write(Orgs));
    // Dropped before the checks, and before the next case stores its own starting rows, which
    // would be refused as well.
    System->ExecQuickQuery("drop trigger Refuse");
    EXPECT_EQ(RowsOf(1, "Оклад"), "45352:100 45444:200") << "stored";
    EXPECT_EQ(RowsOf(2, "Оклад"), "");
    std::vector<orgs::TParamHistoryRow> held;
    // The earlier checks read the database; this one asks the module. A failed write that left new
    // rows in its table would show 7 and 8 here, or a copy under organisation 2.
    Orgs->CheckHistory("Оклад", 1, 2310, held, true);
    ASSERT_EQ(held.size(), 2u) << "in memory";
    EXPECT_EQ(held[0].Value, 100);
    EXPECT_EQ(held[1].Value, 200);
    EXPECT_EQ(Orgs->GetParamValue(2310, 2, "Оклад"), 0) << "no copy in memory";
  }
}

TEST_F(OrgParamCopyTest, AddressCopiesAndParameterInformation) {
  Load({{.ID = 1, .Name = "Альфа"}});
  const Integer source = Addresses->SetAddressValue(0, "City", "Псков");
  // NewID is passed by reference and is both the request and the answer. Both -1 and 0 ask for a
  // new address. When there is nothing to copy the result is 0, so the -1 given at the start must
  // not survive.
  struct TCase {
    const char* Name;
    Integer OldID, NewID;
    bool Made;  // a new address with the source's values
    Integer Result;
  } const cases[] = {
      {"no source", 0, -1, false, 0},
      {"a source that does not exist", 99999, -1, false, 0},
      {"a new copy", source, -1, true, 0},
      {"a new copy for 0", source, 0, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Integer id = c.NewID;
    Orgs->CreateAddressCopy(c.OldID, id);
    if (c.Made) {
      EXPECT_GT(id, source);
      EXPECT_EQ(Addresses->GetAddressValue(id, "City"), "Псков");
    } else {
      EXPECT_EQ(id, c.Result);
    }
  }

  // The answer overwrites DataType and Ident in place. The name is found whatever its letter case,
  // and a parameter without a class gets an empty Ident. When the answer is false, for an unknown
  // name or for type 2320, both fields must keep what the caller put in.
  struct TInfo {
    Integer DataType;
    const char* Ident;
    bool Answer;
    Integer NewType;
    AnsiString NewIdent;
  } const infos[] = {
      {2310, "Регистрация", true, 2060, AddressGUID},
      {2310, "регистрация", true, 2060, AddressGUID},
      {2310, "Оклад", true, 3, ""},
      {2310, "Нет такого", false, 2310, "Нет такого"},
      {2320, "Регистрация", false, 2320, "Регистрация"},
  };
  for (const TInfo& c : infos) {
    SCOPED_TRACE(std::to_string(c.DataType) + " " + c.Ident);
    qrv::TParamObjectInfo info;
    info.DataType = c.DataType;
    info.Ident = c.Ident;
    EXPECT_EQ(Orgs->OnGetObjParamInfo(Orgs, Admin.Get(), info), c.Answer);
    EXPECT_EQ(info.DataType, c.NewType);
    EXPECT_EQ(info.Ident, c.NewIdent);
  }
}

// A dialog of organisation 1: values on the working date, writes of a dated
// item from the month's first day, check boxes, histories, and document
// numbers and series in the format of their kind of document.
TEST_F(OrgParamCopyTest, TheDialogExchanger) {
  Load({{.ID = 1, .Name = "Альфа", .INN = "1234567890"}});
  TComPtr<qrv::IBookManager> books = Bind<qrv::IBookManager>();
  ASSERT_TRUE(books);
  TComPtr<qrv::IProjectModule> booksModule;
  ASSERT_TRUE(plat::SUCCEEDED(books->QueryInterface(qrv::IProjectModule::IID, booksModule.PPV())));
  TComPtr<qrv::IHandBook> kinds;
  ASSERT_TRUE(books->GetHandBook("Виды документов", kinds));
  kinds->GetStrVal(1, 3);  // the book's table is made as it is first read
  // The part in brackets formats the series and the rest formats the number: with '[00]000000',
  // series 7 becomes "07" and number 42 becomes "000042". The last two formats have broken
  // brackets on purpose.
  System->ExecQuickQuery("insert into DocumentTypes (ID, CODE, NAME, FORMAT) values (1, 1, 'Паспорт', '[00]000000'), "
                         "(2, 2, 'Свидетельство', '[AA] 999999'), (3, 3, 'Плохой', '[[['), (4, 4, 'Открытый', '00]0[0')");
  booksModule->ReopenData();
  // The working date on which the dialog reads values, and from whose month a dated write takes
  // its first day.
  Admin->UsedDate = April15;

  TComPtr<qrv::IParamExchanger> exchanger;
  ASSERT_TRUE(Itf()->GetParamExchanger(exchanger));
  qrv::TXMLNodes dialog("Dialog");
  // The exchanger learns the organisation from GroupID on the dialog node above the item, so the
  // item must hang inside this tree. The last check of the test passes the dialog node itself,
  // which has nothing above it, and expects 0.
  dialog.SetIntVal("GroupID", 1);
  qrv::TXMLNodes* item = dialog.CreateNode("Items")->CreateNode("Item");
  TComPtr<qrv::IXMLNodes> node = qrv::NodeInterface(item);
  // The one item node serves all calls, and the results are written into it beside the returned
  // code. Values left by an earlier call stay there until something overwrites them.
  auto get = [&](const char* name) {
    item->SetValue("ShortName", name);
    return exchanger->GetPropNodeValues(Admin.Get(), node.Get());
  };
  auto set = [&](const char* name, Integer value, Integer options, Integer style, bool checked) {
    item->SetValue("ShortName", name);
    item->SetIntVal("ObjRef", value);
    item->SetIntVal("Options", options);
    item->SetIntVal("EditStyle", style);
    item->SetBoolVal("CheckState", checked);
    return exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0);
  };

  EXPECT_EQ(get("ИНН"), 4) << "a column by its label";
  EXPECT_EQ(item->GetIntVal("ObjRef"), 1234567890);
  // Option 0x4000 makes the write dated. With the working date 45397 the row is stored under
  // 45383, and the read that follows finds it because 45383 is not after 45397.
  EXPECT_TRUE(set("Оклад", 500, 0x4000, 0, false));
  EXPECT_EQ(RowsOf(1, "Оклад"), "45383:500") << "from the first of April";
  EXPECT_EQ(get("Оклад"), 4);
  EXPECT_EQ(item->GetIntVal("ObjRef"), 500);
  EXPECT_TRUE(item->GetBoolVal("CheckState"));
  // With edit style 4 the state of the box is stored and ObjRef is ignored, so 77 becomes 1.
  // Without option 0x4000 the row is undated.
  EXPECT_TRUE(set("Флаг", 77, 0, 4, true));
  EXPECT_EQ(RowsOf(1, "Флаг"), "0:1") << "a check box stores its state, undated";
  EXPECT_TRUE(set("Флаг", 77, 0, 4, false));
  EXPECT_EQ(RowsOf(1, "Флаг"), "") << "an unchecked box removes the value";
  EXPECT_EQ(get("Флаг"), 4);
  EXPECT_FALSE(item->GetBoolVal("CheckState"));

  TComPtr<qrv::IStringManager> strings = Store();
  // A series is text, and the parameter holds the ID that the string store returned for it. A
  // document number is stored as the number itself.
  const Integer series = strings->AddStr008("7");
  const Integer letters = strings->AddStr008("АБ");
  // Answer 7 goes with a number and 5 with a series. A format without zeros is shown as it stands,
  // so kind 2 gives " 999999" and "AA" in place of the values. Where no usable format remains, the
  // plain value is shown.
  struct TDoc {
    const char* Name;
    Integer Kind, Number, Series;
    Integer Answer;
    const char* Value;
  } const docs[] = {
      {"number, zeros asked", 1, 42, 0, 7, "000042"},
      {"series, zeros asked", 1, 0, series, 5, "07"},
      {"series not a number", 1, 0, letters, 5, "АБ"},
      {"number, no placeholders", 2, 42, 0, 7, " 999999"},
      {"series, no placeholders", 2, 0, series, 5, "AA"},
      {"brackets alone", 3, 42, 0, 7, "42"},
      {"brackets out of order", 4, 42, 0, 7, "042"},
      {"series of brackets out of order", 4, 0, series, 5, "7"},
      {"no kind", 0, 42, 0, 7, "42"},
  };
  for (const TDoc& c : docs) {
    SCOPED_TRACE(c.Name);
    // Rows of the previous case are still there, so the kind is written every time. Kind 0 in the
    // last case removes the row, as value 0 does for other parameters.
    Orgs->SetOrgAttribute(Admin.Get(), 1, "ВидДокумента", 0, c.Kind);
    const bool number = c.Number != 0;
    Orgs->SetOrgAttribute(Admin.Get(), 1, number ? "НомерДокумента" : "СерияДокумента", 0,
                          number ? c.Number : c.Series);
    // Cleared so that a text left by the case before cannot pass for this one's result.
    item->SetValue("Value", "");
    EXPECT_EQ(get(number ? "НомерДокумента" : "СерияДокумента"), c.Answer);
    EXPECT_EQ(item->GetValue("Value"), c.Value);
    if (number) EXPECT_EQ(item->GetValue("EditVal"), c.Value);
  }

  qrv::TXMLNodes history("Items");
  for (const auto& [date, value] : {std::pair{0, 5}, std::pair{June1, 6}}) {
    qrv::TXMLNodes* row = history.CreateNode("Item");
    row->SetIntVal("UsedDate", date);
    row->SetIntVal("ObjRef", value);
  }
  item->SetValue("ShortName", "Надбавка");
  TComPtr<qrv::IXMLNodes> rows = qrv::NodeInterface(&history);
  // The last argument chooses the direction: 0 stores the rows of the second node, -1 fills that
  // node from the stored rows. The parameter is the one named by the item's ShortName.
  ASSERT_TRUE(exchanger->CheckPropHistory(node.Get(), rows.Get(), 0));
  EXPECT_EQ(RowsOf(1, "Надбавка"), "0:5 45444:6");
  // Emptied before reading back, so the two rows counted below must come from the module. Their
  // IDs are not 0, which shows that they are stored rows.
  history.Clear();
  ASSERT_TRUE(exchanger->CheckPropHistory(node.Get(), rows.Get(), -1));
  ASSERT_EQ(history.NodeCount(), 2);
  EXPECT_EQ(history.GetNode(0)->GetIntVal("UsedDate"), 0);
  EXPECT_EQ(history.GetNode(1)->GetIntVal("UsedDate"), June1);
  EXPECT_EQ(history.GetNode(1)->GetIntVal("ObjRef"), 6);
  EXPECT_NE(history.GetNode(1)->GetIntVal("ID"), 0);
  EXPECT_EQ(exchanger->GetPropNodeValues(Admin.Get(), qrv::NodeInterface(&dialog).Get()), 0) << "no dialog above";
}

// Formats the number formatter refuses show the value as it is.
TEST(OrgDocFormats, FormatsThatDoNotTakeTheValueShowItPlain) {
  // Zeros pad a numeric value to the length of the format, so 42 with six zeros becomes "000042".
  // An empty format, one of 300 zeros, or a value of letters must give the value back unchanged.
  struct TCase {
    const char* Name;
    AnsiString Format;
    const char* Text;
    const char* Shown;
  } const cases[] = {
      {"zeros", "000000", "42", "000042"},
      {"none", "", "42", "42"},
      {"too long", AnsiString(300, '0'), "42", "42"},
      {"series of letters", "00", "АБ", "АБ"},
      {"series too long", AnsiString(300, '0'), "7", "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(orgs::FormatDocSeries(c.Format, c.Text), c.Shown);
  }
  // About a million opening brackets with no placeholder among them: the call has to return, and
  // with the plain number.
  EXPECT_EQ(orgs::FormatDocNumber(AnsiString(1 << 20, '['), 5), "5");
  // Brackets that are never closed leave both parts empty. Joining them with a bar checks the two
  // in one comparison.
  const qrv::TDocFormat hostile = qrv::SplitDocFormat("[[[");
  EXPECT_EQ(hostile.Series + "|" + hostile.Number, "|");
}

}  // namespace
}  // namespace orgstest
