// The classifiers module, and the modules it binds, on PostgreSQL through
// DBGate_PG in the throwaway cluster: built-in tables made in their
// databases, items read by code and typed in, user flags in ClsUserInfo,
// a data classifier filled from the configuration database's table in one
// transaction, and a configuration row a data row took over given back
// (by the web command and by a script's "УдалитьКод").
#include "CodeBookFixture.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "StorePG.h"

namespace {

using namespace codebooktest;

// Registry classifiers get object type 23000 plus their "Номер", so the numbers 8 and 7 written
// here are asked for below as 23008 and 23007.
class CodeBookPGTest : public storetest::TOnPostgres<TCodeBookFixture> {
 protected:
  // "Сметы" over the configuration: rows 1 and 2 there, 10 (its own text
  // of code 200) and 11 in the data; started, with its levels.
  void StartEstimatesOverConfiguration(TClsLevelsRef& levels) {
    // The registry entry must be written before Start, since the module counts only classifiers
    // written by then.
    DataClassifier("Сметы", 8, "Estimates", "000", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Конфигурация", true); });
    // Code 200 stands in both tables on purpose: the data row 10 hides configuration row 2 until
    // it is deleted. Code 100 exists only in the configuration and 300 only in the data.
    CreateTable(Config.get(), "Estimates", "(1, 100, 'Первая'), (2, 200, 'Вторая')");
    CreateTable(System.get(), "Estimates", "(10, 200, 'Вторая своя'), (11, 300, 'Своя')");
    Start();
    ASSERT_TRUE(Module->GetClassifier(23008, levels));
  }
  // The names come back as PostgreSQL stores them, sorted and limited to four tables, so other
  // tables of the modules don't disturb the comparison.
  AnsiString Tables(dbgate::TCfgQueryManager* db) {
    return Scalar(db, "select string_agg(table_name, ',' order by table_name) from information_schema.tables "
                      "where table_schema = current_schema() and lower(table_name) in "
                      "('kesr', 'positions', 'clsuserinfo', 'funds')");
  }
};

TEST_F(CodeBookPGTest, TablesItemsAndFlagsAreStoredAndRead) {
  Start();
  Fill(otKESR, {{1, 100000, "Расходы"}, {2, 110000, "Оплата труда"}, {3, 111000, "Заработная плата"}});
  EXPECT_EQ(Name(otKESR, 110000, codebook::tkDescribed), "(110000) Оплата труда");
  EXPECT_EQ(Itf()->GetObjectParent(otKESR, 111000, -1), 110000);
  // The code 1.1.00.0.0 fixes its first two digits, and the four below it run up to 9999, hence
  // 119999.
  EXPECT_EQ(Itf()->LastObjectValue(otKESR, 110000), 119999);
  ASSERT_TRUE(Levels(otPositions));
  // Asking for the levels has made the tables. KESR lies in the configuration database, positions
  // and the user flags in the data database.
  EXPECT_EQ(Tables(Config.get()), "kesr");
  EXPECT_EQ(Tables(System.get()), "clsuserinfo,positions");

  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 1;
  // Object 0 with a text adds an item and returns its key. The quotes in the name show that it
  // reaches the SQL statement intact.
  const NativeInt made = Itf()->SetObjectName(clerk.Get(), otPositions, 0, "Кассир 'старший'", nullptr);
  ASSERT_GT(made, 0);
  Module->SetClsUserInfo(otKESR, 111000, codebook::cuiNotActual);
  // The module is closed and started again, so the name and the flag below must come from the
  // databases and not from memory.
  Itf()->DoneItf();
  Start();
  EXPECT_EQ(Name(otPositions, made, codebook::tkName), "Кассир 'старший'") << "read back by a module started anew";
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 111000), codebook::cuiNotActual);
  // Clearing the last flag deletes the row instead of storing a zero, as the count shows.
  Module->SetClsUserInfo(otKESR, 111000, 0);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from ClsUserInfo"), "0");
}

TEST_F(CodeBookPGTest, ADataClassifierIsFilledFromTheConfigurationInOneTransaction) {
  Classifier("Фонды", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 7);
    h.WriteString("Таблица", "Funds");
    h.WriteString("Маска", "000000000");
    // Codes are multiplied by 100 on the way into the data database: 5 becomes 500.
    h.WriteFloat("Коэффициент", 100);
  }, qrv::ISystemRegistry::IID);
  Config->ExecQuickQuery("create table Funds (ID integer, CODE integer, NAME varchar(255))");
  Config->ExecQuickQuery("insert into Funds (ID, CODE, NAME) values (1, 5, 'Малый'), (2, 30000000, 'Большой')");
  Start();
  TClsLevelsRef levels;
  // 30000000 times 100 is 3000000000, more than a 32-bit code holds, so the copy throws. Row 1
  // would have fitted, yet it must not stay behind.
  EXPECT_THROW(Module->GetClassifier(23007, levels), plat::Exception);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Funds"), "0") << "nothing half-copied";
  // With 3 the product is 300. The failed attempt left the classifier open to another try, and the
  // same call now fills it.
  Config->ExecQuickQuery("update Funds set CODE = 3 where ID = 2");
  ASSERT_TRUE(Module->GetClassifier(23007, levels));
  EXPECT_EQ(Scalar(System.get(), "select string_agg(CODE::text, ',' order by CODE) from Funds"), "300,500");
  EXPECT_EQ(Name(23007, 500, codebook::tkName), "Малый");
}

TEST_F(CodeBookPGTest, ARestoredRowTakesTheConfigurationsValuesBack) {
  TClsLevelsRef levels;
  // An ASSERT inside the helper only leaves the helper; this wrapper stops the test too, before it
  // uses unset levels.
  ASSERT_NO_FATAL_FAILURE(StartEstimatesOverConfiguration(levels));
  // Configuration rows appear under their negated ID, so they can't collide with data rows:
  // configuration row 1 is -1.
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая 10:200:Вторая своя 11:300:Своя");
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = -1;
  // Deleting data row 10 uncovers configuration row 2, and the answer names the key it now has,
  // -2. The levels taken earlier show the change without being asked for again.
  EXPECT_EQ(Json(clerk.Get(), "RestoreClsCode", "ObjType=23008,ID=10"), R"({"ID":"-2"})");
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая -2:200:Вторая 11:300:Своя");
  EXPECT_EQ(Scalar(System.get(), "select string_agg(ID::text, ',') from Estimates"), "11") << "the data row deleted";
  EXPECT_EQ(Json(clerk.Get(), "RestoreClsCode", "ObjType=23008,ID=11"), "<none>") << "no configuration row behind it";
  // Row -1 already is the configuration's own, so there is nothing to give back.
  EXPECT_EQ(Json(clerk.Get(), "RestoreClsCode", "ObjType=23008,ID=-1"), "<none>");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Estimates"), "1");
}

TEST_F(CodeBookPGTest, AScriptDeletingACodeShowsTheConfigurationRowAgain) {
  TClsLevelsRef levels;
  ASSERT_NO_FATAL_FAILURE(StartEstimatesOverConfiguration(levels));
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(Itf()->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  TComPtr<TSession> clerk = NewSession("clerk");
  // Calls the script method as a compiled program would: the object is the classifier's type
  // number carried as a pointer, and the code is the single parameter.
  const auto deleteCode = [&](Integer code) {
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(clerk.Get()));
    frame->SetObj(qrv::AsPointer(23008));
    frame->CheckParamCount(1);
    frame->SetIntParam(0, code);
    names->GetResult(frame.Get(), codebook::CodeBookModuleID * 65536 + 2077, 2068, 1);
  };
  deleteCode(200);
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая -2:200:Вторая 11:300:Своя");
  // Code 300 has no configuration row behind it and vanishes; code 100 has only a configuration
  // row, so the call leaves it in place.
  deleteCode(300);
  deleteCode(100);
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая -2:200:Вторая") << "configuration rows are never deleted";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Estimates"), "0");
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from Estimates"), "2");
}

}  // namespace
