// Connections and transactions of scripts on PostgreSQL (DBGate_PG in the
// tests' throwaway cluster as connection 0 of the test host): levels that
// undo and end with the run, tables made from data objects and moved, and
// names refused before any SQL.
#include "AblLibHost.h"
#include "BuiltinTestKit.h"
#include "CfgQueryManager.h"
#include "PGTestCluster.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "TempFolder.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrv::abl::test {
namespace {

class ConnectionsPG : public ::testing::Test {
 protected:
  // Parameters are set before the connection is opened, and the manager is handed to the session
  // only once it is connected. Each test has its own fixture object, so T is created anew and
  // starts empty.
  void SetUp() override {
    Manager.reset(dbgate::LoadQueryManager("PG"));
    for (const auto& [name, value] : pgtest::Params("scripts-" + Folder.Path())) Manager->SetDBParams(name, value);
    Manager->SetConnected(plat::WordTrue);
    Session.Host.Context().SetConnection(0, Manager.get());
    Data()->ExecQuery("create table T (ID integer, KOD integer, NAME varchar(20))");
  }
  // The session holds a plain pointer to the manager. Manager is declared after Session and is
  // destroyed first, so the pointer must be taken back here, before the members go.
  void TearDown() override { Session.Host.Context().SetConnection(0, nullptr); }

  // Goes through the context, as scripts do, and gives null when connection 0 is not set; use it
  // only between SetUp and TearDown.
  TQueryManager* Data() {
    TQueryManager* queryManager = nullptr;
    Session.Host.Context().CheckQueryManager(0, queryManager);
    return queryManager;
  }
  // Gives the first column of every row as text. If OpenQuery returns no data set the list is
  // empty, which still differs from the {"0"} of a count over an empty table.
  std::vector<std::string> Column(const AnsiString& sql) {
    std::vector<std::string> values;
    const plat::TOwned<plat::TDataSet> rows(Data()->OpenQuery(sql));
    for (; rows && !rows->Eof(); rows->Next()) values.push_back(rows->Fields()->Fields(0)->AsString());
    return values;
  }
  // The body finds the main connection in "с" and its transaction in "т". The name travels as the
  // parameter "имя" and is not pasted into the text, so a quote inside it cannot break the
  // script's source.
  AnsiString Run(const AnsiString& body, const AnsiString& name = AnsiString()) {
    return Session.RunText("Итог(д: Данные; имя: строка): строка;\r\nпеременные с: Подключение; т: Транзакция;\r\n"
                           "начало\r\nс := ОсновноеПодключение; т := с.Транзакция;\r\n" + body + "\r\nконец",
                           Table.get(), name);
  }
  // The test:: prefix is needed: without it the name would find this member, which takes other
  // arguments. A body that ends well gives "(no error)", not an empty text.
  AnsiString ErrorOf(const AnsiString& body, const AnsiString& name = AnsiString()) {
    return test::ErrorOf([&] { Run(body, name); });
  }
  // For use before the table opens. A size of 0 leaves the field class's own size alone, and the
  // field joins the table last, when its name and size are known.
  void AddField(plat::TField* field, const char* name, Integer size = 0) {
    field->SetFieldName(name);
    if (size > 0) field->SetSize(size);
    field->SetDataSet(Table.get());
  }

  qrvtest::TTempFolder Folder;
  TLibSession Session{TLibOptions()};
  std::unique_ptr<dbgate::TCfgQueryManager, void (*)(dbgate::TCfgQueryManager*)> Manager{
      nullptr, [](dbgate::TCfgQueryManager* manager) { plat::Free(manager); }};
  plat::TOwned<ablrunner::TCPUStaticSet> Table{plat::Construct<ablrunner::TCPUStaticSet>()};
};

TEST_F(ConnectionsPG, TransactionLevelsBelongToTheRun) {
  // Активна reads 1 inside the level and 0 after Отменить, which together make "10".
  EXPECT_ANSI_EQ(Run("т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); Итог := ЦелоеВСтроку(т.Активна);"
                     " т.Отменить; Итог := Итог + ЦелоеВСтроку(т.Активна);"),
                 "10");
  EXPECT_EQ(Column("select count(*) from T"), std::vector<std::string>{"0"});
  EXPECT_NE(ErrorOf("т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (2)'); с.ВыполнитьЗапрос('no such');"),
            "(no error)");
  EXPECT_EQ(Column("select count(*) from T"), std::vector<std::string>{"0"}) << "undone when the run fails";
  // The first Подтвердить has no level to close and must pass quietly. The level opened after it
  // is left open on purpose, so the row can stay only if the end of the run commits it.
  Run("т.Подтвердить; т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (3)');");
  EXPECT_EQ(Column("select KOD from T"), std::vector<std::string>{"3"}) << "committed at a clean end";
  EXPECT_FALSE(Data()->InTransaction());

  // A statement that failed inside the transaction leaves it unable to
  // commit even when the script handled the error: the commit says so.
  EXPECT_NE(ErrorOf("т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (4)');"
                    " попытка с.ВыполнитьЗапрос('no such'); неудача конец; т.Подтвердить;")
                .find("Транзакция не подтверждена"),
            AnsiString::npos);
  EXPECT_EQ(Column("select KOD from T"), std::vector<std::string>{"3"});
  EXPECT_FALSE(Data()->InTransaction());
}

TEST_F(ConnectionsPG, TablesMadeFromDataAndMoved) {
  AddField(plat::Construct<ablrunner::TABLInt32Field>(Table.get()), "id");
  AddField(plat::Construct<ablrunner::TABLStringField>(Table.get()), "Name_of_thirty_characters_xyz", 20);
  Table->Open();
  Table->Append();
  // Only the name is filled in; id stays without a value, and that is what the first copy must
  // fail on.
  Table->Fields()->Fields(1)->SetAsString("a");
  Table->Post();
  Session.Host.Context().ObjectRegistry()->Lend(Table.get());
  // The counter column is the table's key: a row without its value is
  // refused, and the table goes with the failed copy.
  EXPECT_NE(ErrorOf("с.СоздатьТаблицу('N', д);"), "(no error)");
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(с.ТаблицаСуществует('N'));"), "0");

  Table->Edit();
  Table->Fields()->Fields(0)->SetAsInteger(1);
  Table->Post();
  Table->Append();
  Table->Fields()->Fields(0)->SetAsInteger(2);
  Table->Fields()->Fields(1)->SetAsString("b");
  Table->Post();
  EXPECT_ANSI_EQ(ErrorOf("с.СоздатьТаблицу('N', д);"), "(no error)");
  // The field's name has 29 characters, but the column answers to the first 25, without "_xyz".
  EXPECT_EQ(Column("select Name_of_thirty_characters from N order by id"), (std::vector<std::string>{"a", "b"}));
  // The third argument pairs an old column name with a new one. Renaming N2 to itself afterwards
  // must neither raise an error nor lose the rows, which the next query reads under the new title.
  EXPECT_ANSI_EQ(ErrorOf("с.ПереименоватьТаблицу('N', 'N2', 'Name_of_thirty_characters=TITLE');"), "(no error)");
  EXPECT_ANSI_EQ(ErrorOf("с.ПереименоватьТаблицу('N2', 'N2');"), "(no error)");
  EXPECT_EQ(Column("select TITLE from N2 order by id"), (std::vector<std::string>{"a", "b"}));
  // Reads as three answers: N is gone (0), N2 exists (1) and has the column TITLE (1).
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(с.ТаблицаСуществует('N')) + ЦелоеВСтроку(с.ТаблицаСуществует('N2'))"
                     " + ЦелоеВСтроку(с.ПолеСуществует('N2', 'TITLE'));"),
                 "011");

  // A repeated key makes the third row fail: none of the rows stays.
  Table->Append();
  Table->Fields()->Fields(0)->SetAsInteger(1);
  Table->Fields()->Fields(1)->SetAsString("c");
  Table->Post();
  EXPECT_NE(ErrorOf("с.СоздатьТаблицу('N3', д);"), "(no error)");
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(с.ТаблицаСуществует('N3'));"), "0");
}

TEST_F(ConnectionsPG, HostileNamesAreRefused) {
  for (const char* name : {"x; drop table T", "a'b", "a b", "Таблица"}) {
    SCOPED_TRACE(name);
    // Looks for the exact message, because a name that got as far as the database could fail as
    // well, only with another text.
    EXPECT_NE(ErrorOf("с.УдалитьТаблицу(имя);", name).find("Недопустимое имя объекта базы данных"), AnsiString::npos);
  }
  EXPECT_EQ(Column("select count(*) from T"), std::vector<std::string>{"0"}) << "T is still there";
}

}  // namespace
}  // namespace qrv::abl::test
