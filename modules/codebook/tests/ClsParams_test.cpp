// Dated parameter values of classifier items in the parameters module's
// shared store: inheritance down the code levels and from the classifier-
// wide value, dates, removal, the configuration database's negated keys,
// and the texts the grid shows for parameter columns.
#include "CodeBookFixture.h"

#include "ParamExchanger.h"
#include "PrjDataMan.h"

namespace {

using namespace codebooktest;

// The tests write values of a dated parameter for classifier items and read them back for other
// items and dates. Get and Set go through the module with the loaded levels and the index of the
// Rate field, while direct SQL shows in which database and under which key a value lands. A read
// looks for the item's own value first, then climbs the code levels, and ends at the
// classifier-wide value kept under key 0.
constexpr Integer January = 45292;  // 01.01.2024
constexpr Integer March = 45366;    // 15.03.2024
constexpr Integer July = 45474;     // 01.07.2024

class ClsParamsTest : public TCodeBookFixture {
 protected:
  void SetUp() override {
    TCodeBookFixture::SetUp();
    // Rate, added with 0x4000, is the field checked as a history field below. Ceiling lacks that
    // flag and keeps its value in the item's own column.
    AddParameter("КЭСР", 801, "Rate", 1, 0x4000);
    AddParameter("КЭСР", 802, "Ceiling", 1);
    AddParameter("Должности", 803, "Grade", 1, 0x4000);
    Start();
    Fill(otKESR, {{1, 100000, "Расходы"}, {2, 110000, "Оплата труда"}, {3, 111000, "Заработная плата"},
                  {4, 111010, "Премии"}, {12, 120000, "Приобретение"}, {7, 200000, "Поступления"}});
    Fill(otPositions, {{5, 0, "Бухгалтер"}});
    Kesr = Levels(otKESR);
    // The index belongs to the KESR table; a field of another classifier needs a lookup in its own
    // table, as done for Grade.
    Rate = Kesr->Table()->FindField("Rate")->Index();
  }
  Integer Get(Integer key, Integer date) { return Module->GetClsParamOnDate(Kesr.get(), Rate, key, date); }
  void Set(Integer key, Integer date, Integer value) { Module->SetClsParamOnDate(Kesr.get(), Rate, key, date, value); }
  TClsLevelsRef Kesr;
  Integer Rate = 0;
};

TEST_F(ClsParamsTest, ValuesAreInheritedDownTheLevelsAndFromTheClassifier) {
  ASSERT_TRUE(qrv::IsHistoryField(Kesr->Table()->GetField(Rate)));
  const Integer calls = Project->CheckInterfaceCalls;
  EXPECT_EQ(Get(0, 0), 0);
  EXPECT_EQ(Project->CheckInterfaceCalls, calls) << "key 0 asks no store";
  EXPECT_EQ(Get(111010, 0), 0);

  // 111010 and 111000 have no value yet, so both climb to 110000, but 120000 lies in another
  // branch and still gets 0.
  Set(110000, 0, 15);
  EXPECT_EQ(Get(111010, 0), 15) << "from the grandparent";
  EXPECT_EQ(Get(111000, 0), 15);
  EXPECT_EQ(Get(120000, 0), 0);
  Set(111000, 0, 20);
  EXPECT_EQ(Get(111010, 0), 20) << "the nearer value hides the farther one";
  EXPECT_EQ(Get(110000, 0), 15);
  Set(0, 0, 7);
  EXPECT_EQ(Get(120000, 0), 7) << "the classifier-wide value";
  EXPECT_EQ(Get(200000, 0), 7);
  EXPECT_EQ(Get(111010, 0), 20);
  EXPECT_EQ(Get(130000, 0), 7) << "an unknown code climbs its code levels";
}

TEST_F(ClsParamsTest, DatedValuesAndTheirRemoval) {
  Set(100000, 0, 8);
  Set(110000, 0, 5);
  Set(111000, January, 10);
  Set(111000, July, 11);
  // Date 0 asks for the latest value, so 111000 gives 11. The day before January is earlier than
  // its history and falls back to the parent's undated 5. Date -1 looks at the item's own values
  // without climbing: 120000 gives -1, although date 0 finds 8 at 100000.
  struct Case {
    Integer Key;
    Integer Date;
    Integer Value;
  } const reads[] = {
      {111000, March, 10}, {111000, July, 11}, {111000, July + 10, 11}, {111000, January - 1, 5},
      {111000, 0, 11},     {111010, March, 10}, {111000, -1, 11},       {120000, -1, -1}, {120000, 0, 8},
  };
  for (const Case& c : reads) EXPECT_EQ(Get(c.Key, c.Date), c.Value) << c.Key << " on " << c.Date;

  // Writing 0 removes instead of storing. With a date it drops that entry, so July falls back to
  // January's 10; with date 0 it drops the item's whole history.
  Set(111000, July, 0);
  EXPECT_EQ(Get(111000, July), 10) << "that date's value only";
  EXPECT_EQ(Get(111000, March), 10);
  Set(111000, 0, 0);
  EXPECT_EQ(Get(111000, March), 5) << "the whole history gone: the parent's value";
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from SharedParams where ObjID = -111000"), "0");
}

TEST_F(ClsParamsTest, ItemsOfTheConfigurationDatabaseAreKeptUnderNegatedKeys) {
  Set(120000, 0, 3);
  Set(0, 0, 9);
  EXPECT_EQ(Scalar(Config.get(), "select OrdinalValue from SharedParams where GroupKey = 2450 and ObjID = -120000"),
            "3");
  EXPECT_EQ(Scalar(System.get(), "select OrdinalValue from SharedParams where GroupKey = 2450 and ObjID = 0"), "9")
      << "the classifier-wide value lives in the data database";
  TClsLevelsRef positions = Levels(otPositions);
  const Integer grade = positions->Table()->FindField("Grade")->Index();
  // Positions live in the data database, so key 5 is stored without the minus sign.
  Module->SetClsParamOnDate(positions.get(), grade, 5, January, 4);
  EXPECT_EQ(Scalar(System.get(), "select OrdinalValue from SharedParams where GroupKey = 2799 and ObjID = 5"), "4")
      << "a data-database item by its key";
  EXPECT_EQ(Module->GetClsParamOnDate(positions.get(), grade, 5, March), 4);
}

TEST_F(ClsParamsTest, ParameterColumnsShowInheritedAndDatedValues) {
  Config->ExecQuickQuery("update KESR set Ceiling = 40 where CODE = 110000");
  Set(111010, January, 12);
  // The SQL update above went past the loaded table, so the classifier is renewed and its levels
  // are fetched again before reading.
  ASSERT_TRUE(Module->RenewClassifier(otKESR));
  Kesr = Levels(otKESR);
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->SetUsedDate(March);
  qrv::TSessionContext* context = Module->GetContext(clerk.Get());
  qrv::TDataManager* table = Kesr->Table();
  // Held while the raw row pointers from GetBufferOfKey are in use.
  qrv::TDataReadHold read(table);
  auto text = [&](Integer code, const char* field) {
    void* row = nullptr;
    EXPECT_TRUE(Kesr->GetBufferOfKey(code, row, true));
    return table->FindField(field)->GetDisplayText(row, context);
  };
  EXPECT_EQ(text(111010, "Ceiling"), "40") << "the grandparent's own column";
  EXPECT_EQ(text(200000, "Ceiling"), "");
  EXPECT_EQ(text(111010, "Rate"), "12") << "the value on the session's date";
  // The same context is used again, so the displayed text follows the session's date at the time
  // of the call. Before January there is no value, and the cell is empty rather than "0".
  clerk->SetUsedDate(January - 1);
  EXPECT_EQ(text(111010, "Rate"), "");
}

}  // namespace
