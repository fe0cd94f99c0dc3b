// Opening a classifier's table: the database it lives in, the copy of the
// configuration's rows into an empty data table, configuration rows shown
// in a data table, the registry's initial rows, the code's text and the
// texts of an item.
#include "CodeBookFixture.h"

#include "PrjDataMan.h"

namespace {

using namespace codebooktest;

using ClsTablesTest = TCodeBookFixture;

// Both classifiers are opened first, then each database is searched for both tables. The negative
// checks matter as much as the positive ones: a table present in both databases would satisfy the
// positive pair alone.
TEST_F(ClsTablesTest, EachTableLivesInItsDatabase) {
  Start();
  ASSERT_TRUE(Levels(otKESR));
  ASSERT_TRUE(Levels(otPositions));
  auto has = [this](dbgate::TCfgQueryManager* db, const char* table) {
    return Scalar(db, AnsiString("select count(*) from sqlite_schema where name = '") + table + "'") == "1";
  };
  EXPECT_TRUE(has(Config.get(), "KESR"));
  EXPECT_FALSE(has(System.get(), "KESR"));
  EXPECT_TRUE(has(System.get(), "Positions"));
  EXPECT_FALSE(has(Config.get(), "Positions"));
}

// The number 7 given here becomes object type 23007, so the number is added to 23000; the other
// classifiers defined in these tests follow the same rule.
TEST_F(ClsTablesTest, AnEmptyDataTableIsFilledOnceFromTheConfiguration) {
  // The coefficient is rounded before it multiplies a code. Code 12 shows this: 12 * 9.6 would be
  // 115.2, but the expected code is 120, which is 12 * 10.
  DataClassifier("Фонды", 7, "Funds", "00.00", [](qrv::TRegistryHelper& h) { h.WriteFloat("Коэффициент", 9.6); });
  CreateTable(Config.get(), "Funds", "(1, 1, 'Собственные'), (2, 12, 'Привлечённые'), (5, 105, 'Прочие')");
  // A key classifier is never copied.
  CreateTable(Config.get(), "Positions", "(1, 1, 'Директор')");
  Start();
  TClsLevelsRef funds = Levels(23007);
  EXPECT_EQ(Records(funds.get()), "1:10:Собственные 2:120:Привлечённые 5:1050:Прочие") << "codes times 10";
  // The converted codes are what the data table itself stores; the multiplication is not applied
  // merely on reading.
  EXPECT_EQ(TableRows(System.get(), "Funds"), "1:10:Собственные 2:120:Привлечённые 5:1050:Прочие");
  EXPECT_EQ(Name(23007, 1050, codebook::tkName), "Прочие");
  EXPECT_EQ(Records(Levels(otPositions).get()), "");

  // By now the data table holds three rows, so renewing finds it non-empty and row 6 stays in the
  // configuration only.
  Config->ExecQuickQuery("insert into Funds (ID, CODE, NAME) values (6, 106, 'Новые')");
  ASSERT_TRUE(Module->RenewClassifier(23007));
  funds = Levels(23007);
  EXPECT_EQ(Records(funds.get()), "1:10:Собственные 2:120:Привлечённые 5:1050:Прочие") << "copied once";

  qrv::TDataManager* table = funds->Table();
  qrv::TDataReadHold read(table);
  qrv::TDataWriteHold write(table);
  void* row = table->CreateRecord();
  // Keys copied from the configuration run up to 5, so the key given to a new record must start
  // above them or it would collide with a copied row.
  EXPECT_GT(funds->KeyOfBuffer(row), 5) << "a new item draws no copied key";
  // The record was never posted, so it is handed back to the table here, while the holds are still
  // in force.
  table->DisposeRecord(row);
}

// Each attempt fails at a different stage, and the data table must be empty after it. Emptiness is
// also what lets the next attempt copy again, so a partial copy would block the repair tested at
// the end.
TEST_F(ClsTablesTest, AFailedCopyCopiesNothing) {
  DataClassifier("Фонды", 7, "Funds", "000000000", [](qrv::TRegistryHelper& h) { h.WriteFloat("Коэффициент", 100); });
  // With coefficient 100 the second code becomes 3,000,000,000, above the 32-bit maximum of
  // 2,147,483,647. The first, 5 * 100 = 500, fits, yet it must not be stored either.
  CreateTable(Config.get(), "Funds", "(1, 5, 'Малый'), (2, 30000000, 'Большой')");
  Start();
  TClsLevelsRef levels;
  EXPECT_THROW(Module->GetClassifier(23007, levels), plat::Exception);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Funds"), "0");
  EXPECT_THROW(Module->GetClassifier(23007, levels), plat::Exception) << "tried again, failing again";
  Config->ExecQuickQuery("update Funds set CODE = 3 where ID = 2");
  // This repeats ID 1, while all the codes now fit (500, 300 and 400), so the failure moves from
  // converting a code to inserting a row.
  Config->ExecQuickQuery("insert into Funds (ID, CODE, NAME) values (1, 4, 'Двойник')");
  EXPECT_THROW(Module->GetClassifier(23007, levels), plat::Exception) << "the third insert fails";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Funds"), "0") << "the first two are rolled back";
  Config->ExecQuickQuery("delete from Funds where NAME = 'Двойник'");
  ASSERT_TRUE(Module->GetClassifier(23007, levels));
  // The listing runs by code, not by key: 3 * 100 = 300 under ID 2 comes before 5 * 100 = 500
  // under ID 1.
  EXPECT_EQ(Records(levels.get()), "2:300:Большой 1:500:Малый");
}

// A configuration row appears under its negated ID, so it cannot clash with the positive keys of
// data rows. A data row with the same code takes its place: code 200 is shown once, as row 10 and
// not as -2.
TEST_F(ClsTablesTest, ConfigurationRowsAreShownAndAChangedOneBecomesADataRow) {
  DataClassifier("Сметы", 8, "Estimates", "000", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Конфигурация", true); });
  CreateTable(Config.get(), "Estimates", "(1, 100, 'Первая'), (2, 200, 'Вторая'), (3, 300, 'Третья')");
  CreateTable(System.get(), "Estimates", "(10, 200, 'Вторая своя')");
  DataClassifier("Планы", 13, "Plans", "000", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Конфигурация", true); });
  CreateTable(Config.get(), "Plans", "(4, 400, 'План')");
  Start();
  EXPECT_EQ(Records(Levels(23013).get()), "-4:400:План");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Plans"), "0") << "an empty data table is not filled";
  TClsLevelsRef levels = Levels(23008);
  EXPECT_EQ(Records(levels.get()), "-1:100:Первая 10:200:Вторая своя -3:300:Третья") << "never copied";
  qrv::TDataManager* table = levels->Table();
  {
    qrv::TDataReadHold read(table);
    void* own = nullptr;
    ASSERT_TRUE(table->FindInt32KeyBuffer(10, own));
    // The data row is linked to the configuration row it hides, matched by code 200: ID 2, stored
    // without the minus sign.
    EXPECT_EQ(levels->CfgIDField()->GetAsInteger(own), 2);
  }
  EXPECT_EQ(Name(23008, 300, codebook::tkName), "Третья");

  {
    qrv::TDataReadHold read(table);
    qrv::TDataWriteHold write(table);
    void* row = nullptr;
    ASSERT_TRUE(table->FindInt32KeyBuffer(-1, row));
    levels->NameField()->SetAsString(row, "Первая своя");
    // Posting the change turns the shown row into a data row. The buffer then carries a new
    // positive key, with the former ID 1 kept in the link field, and key -1 can no longer be
    // found.
    ASSERT_TRUE(table->ModifyRecord(row));
    EXPECT_GT(levels->KeyOfBuffer(row), 0);
    EXPECT_EQ(levels->CfgIDField()->GetAsInteger(row), 1);
    void* found = nullptr;
    EXPECT_FALSE(table->FindInt32KeyBuffer(-1, found));
    EXPECT_TRUE(table->FindInt32KeyBuffer(levels->KeyOfBuffer(row), found));
  }
  EXPECT_EQ(Scalar(System.get(), "select NAME from Estimates where CODE = 100"), "Первая своя");
  // The edit goes to the data table alone; the configuration keeps its own name for code 100.
  EXPECT_EQ(Scalar(Config.get(), "select NAME from Estimates where CODE = 100"), "Первая");
}

TEST_F(ClsTablesTest, InitialRowsFillAnEmptyTableAndADamagedEntryLoadsNothing) {
  DataClassifier("Валюты", 9, "Currencies", "000");
  // Columns are found by name, in Russian here and in English for the next classifier. The extra
  // third column is ignored.
  InitialRows("Валюты", {"Код", "Наименование", "Прочее"}, {{"1", "Рубль", "x"}, {"840", "Доллар", "y"}});
  DataClassifier("Языки", 10, "Languages", "00");
  InitialRows("Языки", {"Code", "Name"}, {{"7", "Русский"}});
  DataClassifier("Безымянные", 11, "Unnamed", "00");
  InitialRows("Безымянные", {"Код"}, {{"1"}});
  DataClassifier("Сломанный", 12, "Broken", "00");
  Classifier("Сломанный", [](qrv::TRegistryHelper& h) {
    plat::TMemoryStream junk;
    junk.WriteBuffer("not a packed dataset at all", 27);
    // Writing leaves the position at the end, so the stream is rewound before it is stored.
    junk.SetPosition(0);
    h.WriteStream("Инициализация", &junk);
  });
  // The capture has to exist before the classifiers are loaded, or the message about the damaged
  // entry would be missed.
  modtest::TLogCapture log;
  Start();
  EXPECT_EQ(Name(23009, 840, codebook::tkName), "Доллар");
  EXPECT_EQ(Scalar(System.get(), "select group_concat(CODE || NAME, ',') from Currencies"), "1Рубль,840Доллар");
  EXPECT_EQ(Name(23010, 7, codebook::tkName), "Русский");
  EXPECT_EQ(Records(Levels(23011).get()), "") << "no name column";
  EXPECT_EQ(Records(Levels(23012).get()), "");
  EXPECT_EQ(log.LinesStartingWith("Classifier \"Сломанный\": initial rows damaged").size(), 1u);
  ASSERT_TRUE(Module->RenewClassifier(23009));
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Currencies"), "2") << "loaded into an empty table only";
}

TEST_F(ClsTablesTest, CodeTextsFollowTheMask) {
  Start();
  // The cases agree with one reading: dots are dropped, a space counts as the digit 0, and missing
  // digits are filled with zeros on the right. So "1 2 3" gives 1, 0, 2, 0, 3 and a final 0, that
  // is 102030, which the mask shows as 1.0.20.3.0.
  struct Case {
    Integer ObjType;
    const char* Typed;
    Integer Code;
    const char* Shown;
  } const cases[] = {
      {2500, "1 2", 102, "102"},       {2500, "102", 102, "102"},          {2500, "7", 700, "700"},
      {otKESR, "1.2.03", 120300, "1.2.03.0.0"}, {otKESR, "1 2 3", 102030, "1.0.20.3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    TClsLevelsRef levels = Levels(c.ObjType);
    qrv::TDataManager* table = levels->Table();
    qrv::TDataReadHold read(table);
    qrv::TDataWriteHold write(table);
    void* row = table->CreateRecord();
    levels->CodeField()->SetText(row, nullptr, c.Typed);
    EXPECT_EQ(levels->CodeOf(row), c.Code);
    EXPECT_EQ(levels->CodeField()->GetText(row, nullptr), c.Shown);
    table->DisposeRecord(row);
  }
}

TEST_F(ClsTablesTest, ItemTextsOfEveryKindUnderTheOptions) {
  Classifier("Тексты", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 12);
    h.WriteString("Маска", "00.00");
    h.WriteString("Таблица", "Texts");
    h.WriteBoolean("Полное наименование", true);
  });
  AddParameter("Тексты", 901, "Description", 3);
  Start();
  // Opening comes before the raw insert, which relies on the table having the Description column
  // added by the parameter.
  ASSERT_TRUE(Levels(23012)->DescField());
  Config->ExecQuickQuery("insert into Texts (ID, CODE, NAME, Description) values "
                         "(1, 100, 'Общие', 'Раздел'), (2, 102, 'Функционирование', null)");
  {
    // The full name is a blob: written through the table, as the grid does.
    ASSERT_TRUE(Module->RenewClassifier(23012));
    TClsLevelsRef texts = Levels(23012);
    qrv::TDataManager* table = texts->Table();
    qrv::TDataReadHold read(table);
    qrv::TDataWriteHold write(table);
    void* row = nullptr;
    // The lookup here is by code: 100 is the code of the row whose ID is 1.
    ASSERT_TRUE(texts->GetBufferOfKey(100, row, true));
    texts->FullField()->SetAsString(row, "Общегосударственные вопросы");
    ASSERT_TRUE(table->ModifyRecord(row));
  }
  codebook::TClsDescription info;
  ASSERT_TRUE(Module->GetDescription(23012, info));
  // Code 102 has no full name, so its short name is used, while 100 shows its full name in kinds 2
  // and 7 and the short one in kind 5. With 0x2 the empty description of 102 is taken from its
  // parent 100, giving "Раздел". With 0x40 the parent's short name is put in front. With 0x1000
  // kinds 1, 2, 4 and 7 show the code with its dots, but kind 3 does not.
  struct Case {
    Integer Options;
    Integer Code;
    const char* Texts[7];  // kinds 1 to 6, then any other
  } const cases[] = {
      {0, 102, {"0102", "(0102) Функционирование", "0102", "0102", "Функционирование", "01.02", "(0102) Функционирование"}},
      {0, 100, {"0100", "(0100) Общегосударственные вопросы", "0100", "0100", "Общие", "01.00",
                "(0100) Общегосударственные вопросы"}},
      {0x1, 102, {"0102", "(0102) Функционирование", "Функционирование", "0102", "Функционирование", "01.02",
                  "(0102) Функционирование"}},
      {0x2, 102, {"0102", "Функционирование - Раздел", "0102", "0102", "Функционирование", "01.02", "Функционирование"}},
      {0x40, 102, {"0102", "(0102) Общие, Функционирование", "0102", "0102", "Функционирование", "01.02",
                   "(0102) Общие, Функционирование"}},
      {0x1000, 102, {"01.02", "(01.02) Функционирование", "0102", "01.02", "Функционирование", "01.02",
                     "(01.02) Функционирование"}},
  };
  for (const Case& c : cases) {
    // The options are assigned afresh, so no case inherits a bit from the one before; the full
    // name option is on in every case.
    info.Options = codebook::coFullName | c.Options;
    TClsLevelsRef levels = Module->CreateClsTable(info);
    ASSERT_TRUE(levels);
    // A table built directly from a description is opened explicitly before its rows are looked
    // up.
    Module->EnsureOpen(levels.get());
    // Kind 7 stands for any value outside 1 to 6. It differs from kind 2 under 0x2, where it gives
    // the name without the description.
    for (Integer kind = 1; kind <= 7; ++kind) {
      qrv::TDataReadHold read(levels->Table());
      void* row = nullptr;
      ASSERT_TRUE(levels->GetBufferOfKey(c.Code, row, true));
      EXPECT_EQ(Module->GetClsItemText(row, levels.get(), kind), c.Texts[kind - 1])
          << "options " << c.Options << " kind " << kind;
    }
  }
}

}  // namespace
