// Dated parameters of organisations in OrganizationParams, attributes by
// column label or parameter name, the history a dialog reads and stores,
// and the main organisation and settlement account of the setup.
#include "OrgsFixture.h"

namespace orgstest {
namespace {

constexpr Integer March1 = 45352, April15 = 45397, June1 = 45444, February1 = 45323;

Integer Packed(Integer first, Integer last) { return static_cast<Integer>((static_cast<uint32_t>(first) << 16) | last); }

class OrgParamsTest : public OrgsFixture {
 protected:
  // "date:value" of the stored rows of a parameter of organisation 1.
  AnsiString Rows(const char* name) {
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
    qrv::TDataWriteHold hold(table);
    void* rec = nullptr;
    ASSERT_TRUE(table->FindInt32OrderBuffer(std::array<Integer, 4>{2310, 1, nameID, June1}, rec));
    table->FindField("ObjID")->SetAsInteger(rec, 2);
    table->ModifyRecord(rec);
  }
  Integer value = 0;
  EXPECT_TRUE(Orgs->ParamValueOnDate(nameID, 2310, 2, 2147483647, value));
  EXPECT_EQ(value, 200);
  EXPECT_TRUE(Orgs->ParamValueOnDate(nameID, 2310, 1, 2147483647, value));
  EXPECT_EQ(value, 100);
}

TEST_F(OrgParamsTest, AttributesAreWrittenByLabelOrParameter) {
  Load({{.ID = 1, .Name = "Альфа"}});
  Orgs->SetOrgAttribute(Admin.Get(), 1, "ИНН", 0, 1234567890);
  EXPECT_EQ(Column("Organizations", "INN", 1), "1234567890") << "the column labelled ИНН";
  Orgs->SetOrgAttribute(Admin.Get(), 7, "ИНН", 0, 55);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations"), "1") << "an unknown organisation changes nothing";

  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 10);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", March1, 100);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 200);
  EXPECT_EQ(Rows("Оклад"), "0:10 45352:100 45444:200");
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", March1, 150);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 20);
  EXPECT_EQ(Rows("Оклад"), "0:20 45352:150 45444:200") << "a date's row replaced, the undated one changed";
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 0);
  EXPECT_EQ(Rows("Оклад"), "0:20 45352:150") << "value 0 removes that date only";
  Orgs->SetParamValue(2310, 1, "Оклад", 0);
  EXPECT_EQ(Rows("Оклад"), "") << "value 0 removes every date";
}

TEST_F(OrgParamsTest, HistoriesAreReadAndStoredWhole) {
  Load({{.ID = 1, .Name = "Альфа"}});
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 0, 5);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", June1, 200);
  std::vector<orgs::TParamHistoryRow> history;
  Orgs->CheckHistory("Оклад", 1, 2310, history, true);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Date, 0);
  EXPECT_EQ(history[1].Date, June1);
  EXPECT_EQ(history[1].Value, 200);
  EXPECT_NE(history[0].ID, 0);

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
  EXPECT_EQ(Orgs->MainSettlementAccount(), -1);
  Setup->Params["Рассчетный счет"] = 12;
  EXPECT_EQ(Orgs->MainSettlementAccount(), 12);

  Orgs->SetMainOrganization(nullptr, 1);
  EXPECT_EQ(Setup->Params["Организация"], 1) << "stored while the module has none";
  Orgs->SetMainOrgID(1);
  Orgs->SetMainOrganization(nullptr, 2);
  EXPECT_EQ(Setup->Params["Организация"], 1) << "without a session nothing is stored once it has one";
  Orgs->SetMainOrganization(Admin.Get(), 2);
  EXPECT_EQ(Setup->Params["Организация"], 2);
  EXPECT_EQ(Orgs->MainOrganization(Admin.Get()), 2);
}

}  // namespace
}  // namespace orgstest
