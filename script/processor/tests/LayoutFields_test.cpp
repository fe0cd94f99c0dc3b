// A script's table filled from a parameter layout of the configuration:
// the field of each table row, its attributes and object settings, and
// the SQL that writes and reads them, built once however often asked.
#include "ParamExchanger.h"
#include "ParamSetFake.h"
#include "RunnerFixture.h"
#include "ValueTexts.h"
#include "uCPUStaticSet.h"
#include "uLayoutFields.h"
#include "uScriptFields.h"

namespace {

using namespace runnertest;
using ablrunner::TCPUStaticSet;
using ablrunner::TFieldText;
using qrv::fakes::TParam;

constexpr Integer LayoutID = 10;
constexpr const char* PersonClass = "{5B1E7A30-6C2D-4E8F-9A01-2B3C4D5E6F71}";

class LayoutFieldsTest : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    Project->Interfaces[qrv::IParamSettings::IID] = TComPtr<plat::IInterface>(static_cast<qrv::IParamSettings*>(Settings.Get()));
    Settings->Sets[LayoutID] = {
        {1, "Summa", 2, qrv::pdtMoney, 0, 0, "Сумма", "", 12},
        {2, "Kolvo", 2, qrv::pdtQuantity},
        {3, "Name", 3, qrv::pdtString8, qrv::ppoHistory},
        {4, "Flag", 1, qrv::pdtBoolean, 0, 2},
        {5, "Calc", 1, qrv::pdtInteger, qrv::ppoCalculated},
        {6, "Person", 4, 2001, qrv::ppoConfigResource | qrv::ppoRefresh, 0, "Лицо", PersonClass, 0, "", 1},
        {7, "OnlyList", 1, qrv::pdtInteger, qrv::ppoHidden},
        {8, "Part", 1, qrv::pdtInteger, qrv::ppoHidden | qrv::ppoShown},
        {9, "Dt", 2, qrv::pdtDate},
        {10, "", 1, qrv::pdtInteger}};
    Settings->ValueLists[6] = {{"Первый", 1}, {"Второй", 2}};
    Set->SetFileName("Docs");
  }
  void Build() { ablrunner::BuildStaticSetSQL(Runner.Get(), Set.get(), LayoutID, 1); }
  plat::TField* F(const char* name) { return Set->FindField(name); }

  TComPtr<qrv::fakes::TParamSettingsFake> Settings{plat::Construct<qrv::fakes::TParamSettingsFake>()};
  plat::TOwned<TCPUStaticSet> Set{plat::Construct<TCPUStaticSet>()};
};

constexpr const char* Update =
    "update Docs set\r\nSumma = ~Summa, Kolvo = ~Kolvo, Name = ~Name, Flag = ~Flag, Person = ~Person, Part = ~Part, "
    "Dt = ~Dt\r\nwhere ID = ~ID";

TEST_F(LayoutFieldsTest, EachTableRowBecomesAFieldOfItsKind) {
  Build();
  EXPECT_EQ(1, Settings->AskedOptions) << "parent layouts first";
  std::vector<AnsiString> names;
  for (Integer i = 0; i < Set->FieldCount(); ++i) names.push_back(Set->Fields()->Fields(i)->FieldName());
  EXPECT_EQ((std::vector<AnsiString>{"Summa", "Kolvo", "Name", "Flag", "Calc", "Person", "Part", "Dt"}), names);
  EXPECT_NE(nullptr, dynamic_cast<ablrunner::TMoneyField*>(F("Summa")));
  EXPECT_NE(nullptr, dynamic_cast<ablrunner::TQuantityField*>(F("Kolvo")));
  EXPECT_NE(nullptr, dynamic_cast<ablrunner::TABLStringField*>(F("Name")));
  EXPECT_EQ(64, F("Name")->Size());
  EXPECT_NE(nullptr, dynamic_cast<qrv::TLogicalField*>(F("Flag")));
  EXPECT_TRUE(F("Calc")->Calculated());
  EXPECT_NE(nullptr, dynamic_cast<plat::TDateTimeField*>(F("Dt")));
  EXPECT_EQ("Сумма", F("Summa")->DisplayLabel());
  EXPECT_EQ("Сумма", ablrunner::GetFieldText(F("Summa"), TFieldText::Info));
  EXPECT_EQ("12", ablrunner::GetFieldText(F("Summa"), TFieldText::Width));
  EXPECT_EQ("", ablrunner::GetFieldText(F("Kolvo"), TFieldText::Width));
  EXPECT_EQ("h", ablrunner::GetFieldText(F("Name"), TFieldText::Fixed));
  EXPECT_EQ(qrv::GetEditMaskForDate(), ablrunner::GetFieldText(F("Dt"), TFieldText::EditMask));

  auto* person = dynamic_cast<ablrunner::TABLObj32Field*>(F("Person"));
  ASSERT_NE(nullptr, person);
  EXPECT_EQ(2001, person->ParamObjType());
  EXPECT_EQ(PersonClass, person->Identifier());
  EXPECT_EQ(1, person->ObjNameFlag());
  EXPECT_EQ(1, person->ServerID());
  EXPECT_EQ(6, person->ParamSetID());
  EXPECT_EQ(Runner.Get(), person->Context());
  ASSERT_EQ(2, person->PickList()->Count());
  EXPECT_EQ("Второй", person->PickList()->Strings(1));

  EXPECT_EQ(Update, Set->GetSQL(qrv::swInsertData, 1));
  EXPECT_EQ(Update, Set->GetSQL(qrv::swModifyData, 1));
  EXPECT_EQ("select * from Docs", Set->GetSQL(qrv::swPumpData, 0));
}

TEST_F(LayoutFieldsTest, BuildingAgainAddsNothingAndAppliesOnlyInheritingRows) {
  Build();
  Set->SetSQL(qrv::swInsertData, 1, "мое");
  auto& rows = Settings->Sets[LayoutID];
  rows[0].ShortName = "Другая";
  rows[5].ObjNameFlag = 3;
  Build();
  EXPECT_EQ(8, Set->FieldCount());
  EXPECT_EQ("мое", Set->GetSQL(qrv::swInsertData, 1)) << "no new update statement";
  EXPECT_EQ("Сумма", F("Summa")->DisplayLabel());
  EXPECT_EQ(3, dynamic_cast<ablrunner::TABLObj32Field*>(F("Person"))->ObjNameFlag()) << "the inheriting row";
}

TEST_F(LayoutFieldsTest, ReadStatementsFollowTheFetchOptionAndLeaveAStarAlone) {
  Set->SetSQL(qrv::swPumpData, 0, "select * from Docs where Y = 1");
  Build();
  EXPECT_EQ("select * from Docs where Y = 1", Set->GetSQL(qrv::swPumpData, 0));
  EXPECT_EQ(Update, Set->GetSQL(qrv::swModifyData, 1));

  plat::TOwned<TCPUStaticSet> fetching(plat::Construct<TCPUStaticSet>());
  fetching->SetFileName("Docs");
  fetching->SetOptions(qrv::TStaticDataOptions{qrv::sdoAutoFetch});
  ablrunner::BuildStaticSetSQL(Runner.Get(), fetching.get(), LayoutID, 1);
  EXPECT_EQ("select Summa, Kolvo, Name, Flag, Person, Part, Dt from Docs", fetching->GetSQL(qrv::swPumpData, 0));
  EXPECT_EQ("", fetching->GetSQL(qrv::swFetchData, 0)) << "no blobs";
}

TEST_F(LayoutFieldsTest, NamesThatAreNoPlainIdentifiersAreRefused) {
  for (const char* bad : {"Bad Name", "Bad'Name", "x;drop"}) {
    SCOPED_TRACE(bad);
    Settings->Sets[LayoutID] = {{1, "Good", 1, qrv::pdtInteger}, {2, bad, 1, qrv::pdtInteger}};
    plat::TOwned<TCPUStaticSet> set(plat::Construct<TCPUStaticSet>());
    set->SetFileName("Docs");
    try {
      ablrunner::BuildStaticSetSQL(Runner.Get(), set.get(), LayoutID, 1);
      ADD_FAILURE() << "refused";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(bad)) << e.what();
    }
    EXPECT_EQ(nullptr, set->FindField(bad));
  }
  Settings->Sets[LayoutID] = {{1, "Good", 1, qrv::pdtInteger}};
  plat::TOwned<TCPUStaticSet> badTable(plat::Construct<TCPUStaticSet>());
  badTable->SetFileName("Docs x");
  EXPECT_THROW(ablrunner::BuildStaticSetSQL(Runner.Get(), badTable.get(), LayoutID, 1), std::exception);
}

TEST_F(LayoutFieldsTest, NothingHappensWithoutALayout) {
  ablrunner::BuildStaticSetSQL(Runner.Get(), Set.get(), 0, 1);
  ablrunner::BuildStaticSetSQL(nullptr, Set.get(), LayoutID, 1);
  Settings->Fails = true;
  ablrunner::BuildStaticSetSQL(Runner.Get(), Set.get(), LayoutID, 1);
  EXPECT_EQ(0, Set->FieldCount());
}

}  // namespace
