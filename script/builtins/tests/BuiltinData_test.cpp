// Data objects as scripts drive them, over the three kinds of dataset a
// script meets: a query of the session on the real SQLite adapter, an
// in-memory table and packed data read from a file. The same three
// records (1 a, 2 b, 3 c) lie in each. Also: the fields the add members
// make, taking over another object's fields, the SQL types with and
// without a provider of the configuration, packed data over a buffer, and
// fields and queries that died while a variable still held them.
#include "BuiltinData.h"

#include "DBTypes.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "ScriptFilesKit.h"
#include "TableFieldsKit.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qrv::abl::test {
namespace {

using ablrunner::TCPUStaticSet;

// The full message a script gets when a variable's object is gone. The tests on dead fields, dead
// queries and a handed-over buffer compare it whole, so a different error in the same place fails
// them.
constexpr const char* BadObjectText = "Недопустимая ссылка на объект";
constexpr const char* QueryAll = "select KOD, NAME from T order by KOD";

// One call the provider saw: reading or assigning, member and type.
struct TProviderCall {
  // True for a reading that reached GetResult, false for an assignment that reached SetResult.
  bool Get = true;
  Integer Index = 0;
  // The type the variable was declared with, not the type that declares the member: a variable of
  // type "Выборка" gives 1130 here even for what it inherits from 1010.
  Integer ObjType = 0;
  // Lets a test compare whole vectors of calls, so a missing call, an extra one or a changed order
  // all fail.
  bool operator==(const TProviderCall&) const = default;
};

// A module's SQL objects as a test plays them: every call is recorded; the
// answer says whether it was served; a served reading gives 42, or the
// text "SQL" for the query text.
class TFakeSQLProvider : public plat::TInterfaced<plat::TInterfacedObject, ISQLObjectProvider> {
 public:
  // Read at every call, so one provider object can serve in one round of a test and decline in the
  // next.
  bool Answer = true;
  std::vector<TProviderCall> Calls;
  // The call is recorded before the answer is decided, so declined calls show up in Calls as well.
  // A zero return tells the caller that the member was not served and that no result was set.
  WordBool GetResult(IProcessor* processor, Integer index, Word objType, Word) override {
    Calls.push_back({true, index, objType});
    constexpr Integer QueryText = 1132;
    // The query text is a string result and goes through GetStrResult; the other members are
    // answered with a number. When declining, neither is touched.
    if (Answer && index == QueryText) processor->GetStrResult()->Assign("SQL");
    else if (Answer) processor->SetIntResult(42);
    return Answer ? plat::WordTrue : 0;
  }
  // The assigned value is neither recorded nor kept, so reading the query text after assigning
  // 'select 1' still gives "SQL".
  WordBool SetResult(IProcessor*, Integer index, Word objType, Word) override {
    Calls.push_back({false, index, objType});
    return Answer ? plat::WordTrue : 0;
  }
};

// Fixture that builds the three records once in memory, then derives the packed file from that
// table and fills a database table with equal rows. Test bodies are script fragments passed to
// RunOn or ErrorOn, which hand the table and the optional buffer to the script as parameters.
class DataObjectTest : public ScriptFilesTest {
 protected:
  // The order matters: fields go in before the table opens, because an open dataset refuses new
  // ones, and the records must be posted before PackData turns the table into the bytes written to
  // data.trs.
  DataObjectTest() {
    AddTableField<ablrunner::TABLInt32Field>(Table.get(), "KOD");
    AddTableField<ablrunner::TABLStringField>(Table.get(), "NAME", 20);
    Table->Open();
    // The first element fixes the pair type for the whole list; the braces after it rely on that.
    for (auto [code, name] : {std::pair{1, "a"}, {2, "b"}, {3, "c"}}) {
      Table->Append();
      Table->FieldByName("KOD")->SetAsInteger(code);
      Table->FieldByName("NAME")->SetAsString(name);
      Table->Post();
    }
    Table->First();
    // The registry has to know the table for scripts to use it as an object, while the Table
    // member stays its owner.
    Registry().Lend(Table.get());
    plat::TMemoryStream packed;
    PackData(Table.get(), &packed);
    // The stream is local to the constructor, so its bytes are copied. The explicit size keeps
    // zero bytes inside the packed data from ending the string early.
    Packed.assign(static_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size()));
    Put("cfg/data.trs", Packed);
    // Each test body starts on record 1, wherever packing left the position.
    Table->First();
    // Kept in a void method of its own because ASSERT macros return from the function they stand
    // in, which a constructor does not allow.
    OpenDatabase();
  }
  TABLObjectRegistry& Registry() { return *Session.Host.Context().ObjectRegistry(); }

  // The same records in table T of connection 0.
  void OpenDatabase() {
    Session.Host.Context().OpenDatabase((Folder.Path() + "data.db").c_str());
    TQueryManager* queryManager = nullptr;
    // The later statements go through this pointer, so a failure here has to end the method.
    ASSERT_TRUE(Session.Host.Context().CheckQueryManager(0, queryManager));
    ASSERT_TRUE(queryManager->ExecQuery("create table T (KOD integer, NAME varchar(20))"));
    ASSERT_TRUE(queryManager->ExecQuery("insert into T values (1, 'a'), (2, 'b'), (3, 'c')"));
  }

  // Runs body with the table as "т" (typed firstType) and buffer as "б".
  AnsiString RunOn(const AnsiString& body, const char* firstType = "Данные") {
    return Session.RunText(AnsiString("Итог(т: ") + firstType +
                           "; б: Буфер): строка;\r\nпеременные д, е: Данные; у: УпакованныеДанные; п: Поле; к: целое;\r\n"
                           "начало\r\n" + body + "\r\nконец",
                           [this](TProcessor& p) {
                             // Parameters are bound by position, so 0 and 1 must match the order
                             // of "т" and "б" in the heading built above.
                             p.SetMainPtrParam(0, Table.get());
                             // Null unless the test has called OwnedPackedBuffer first.
                             p.SetMainPtrParam(1, Buffer);
                           });
  }
  // Runs the body for its error and drops its result. An empty return means that nothing was
  // thrown; exceptions not derived from plat::Exception pass through to the test framework.
  AnsiString ErrorOn(const AnsiString& body, const char* firstType = "Данные") {
    try {
      RunOn(body, firstType);
    } catch (const plat::Exception& e) {
      // An exception without a message becomes "(error)", so it cannot be mistaken for a run that
      // succeeded.
      return e.Message().empty() ? AnsiString("(error)") : e.Message();
    }
    return AnsiString();
  }
  // A buffer holding the packed records that the script owns (it may free
  // it); the session frees it at the latest.
  void OwnedPackedBuffer() {
    auto* buffer = plat::Construct<plat::TMemoryStream>();
    buffer->Write(Packed.data(), static_cast<Integer>(Packed.size()));
    // Writing leaves the position behind the last byte; the rewind lets a reader start at the
    // first packed one.
    buffer->SetPosition(0);
    // Registered under the session's run and not under a single script run, so the buffer is still
    // there when RunOn starts its program.
    Registry().Add(buffer, Registry().SessionRun());
    Buffer = buffer;
  }
  // Names come in field order, so comparing the vector checks the order as well as the set of
  // fields.
  std::vector<AnsiString> FieldNames() const {
    std::vector<AnsiString> names;
    for (const plat::TField* field : *Table->Fields()) names.push_back(field->FieldName());
    return names;
  }

  plat::TOwned<TCPUStaticSet> Table{plat::Construct<TCPUStaticSet>()};
  // A plain pointer that is not cleared when a script frees the buffer or hands it over. Call
  // OwnedPackedBuffer again before another script uses "б".
  plat::TStream* Buffer = nullptr;
  // The exact contents of data.trs, reused to fill buffers and to cut a damaged file.
  std::string Packed;
};

// How each kind of data object comes to "д".
struct TKind {
  const char* Name;
  // Script text put in front of a test body; after it "д" holds an open data object.
  const char* Make;
};
// The order counts: OnlyTablesTakeAFilter picks entries 0 and 2 as the kinds that refuse a filter,
// so the in-memory table has to stay at index 1.
const TKind Kinds[] = {
    {"query", "д := ОткрытьЗапрос('select KOD, NAME from T order by KOD');"},
    {"table", "д := т;"},
    {"packed", "д := СоздатьУпакованныеДанные('data.trs');"},
};

TEST_F(DataObjectTest, MembersActAlikeOnEveryKindOfDataObject) {
  struct Row {
    const char* What;
    // Works through "д" alone, which is what lets the same text run on a query, a table and packed
    // data.
    const char* Body;
    // Results are written one after another as digits. "2310" is 2 fields, 3 records, 1 for being
    // at the start and 0 for not being at the end. In the two-field search "101" is a match on (3,
    // c), a miss on (3, b), then the end after one step, which shows that the miss left record 3
    // current.
    const char* Expected;
  } rows[] = {
      {"fields, records, both ends at the first record",
       "д.ВНачало; Итог := ЦелоеВСтроку(д.ЧислоПолей) + ЦелоеВСтроку(д.ЧислоЗаписей) + ЦелоеВСтроку(д.ВНачале) + "
       "ЦелоеВСтроку(д.ВКонце);",
       "2310"},
      {"a walk forward meets every record once, the three spellings alike",
       "д.ВНачало; к := 0; пока д.ВКонце = 0 делать начало к := к + 1; если к = 2 тогда д.Следующая иначе д.Следующий; конец;"
       "Итог := ЦелоеВСтроку(к);",
       "3"},
      {"the last record and back", "д.ВКонец; д.Предыдущий; д.Предыдущее; д.Предыдущая; Итог := ЦелоеВСтроку(д.ВНачале);", "1"},
      {"locate by one field: the match becomes current",
       "Итог := ЦелоеВСтроку(д.ПерейтиНа('KOD', 2)); д.Следующий; Итог := Итог + ЦелоеВСтроку(д.ВКонце);"
       "д.Следующий; Итог := Итог + ЦелоеВСтроку(д.ВКонце);",
       "101"},
      {"locate by two fields: both values must match",
       "Итог := ЦелоеВСтроку(д.ПерейтиНа('KOD;NAME', 3, 'c')) + ЦелоеВСтроку(д.ПерейтиНа('kod;name', 3, 'b'));"
       "д.Следующий; Итог := Итог + ЦелоеВСтроку(д.ВКонце);",
       "101"},
      {"locate with a float value and without names",
       "Итог := ЦелоеВСтроку(д.ПерейтиНа('KOD', 1.0)) + ЦелоеВСтроку(д.ПерейтиНа('', 1));", "10"},
      {"fields by name in any case, by position, missing ones",
       "Итог := ЦелоеВСтроку(д.ЧислоПолей); если д.НайтиПоле('name') <> нуль тогда Итог := Итог + 'н';"
       "если д.НайтиПоле('нет') = нуль тогда Итог := Итог + '-'; если д.Поле('Kod') = д.Поля(0) тогда Итог := Итог + '=';",
       "2н-="},
      {"no field carries a binding number yet", "если д.ПолеПоПривязке(7) = нуль тогда Итог := 'нет';", "нет"},
      {"texts are not translated", "Итог := д.AnsiToNative('Код') + д.NativeToAnsi('x');", "Кодx"},
      {"closed: the ends do nothing, no records, not active",
       "д.Закрыть; д.ВНачало; д.ВКонец; Итог := ЦелоеВСтроку(д.ЧислоЗаписей) + ЦелоеВСтроку(д.Активность);", "00"},
  };
  // The row that closes the data object must stay last. For the table kind "д" is the shared Table
  // itself, so rows placed after it would find the table closed.
  for (const TKind& kind : Kinds)
    for (const Row& r : rows) {
      // Undoes the moves of the row before, since Table is shared by all runs while queries and
      // packed data are opened anew for each. Once the table kind has run its closing row, Table
      // stays closed through the packed rows, hence the check.
      if (Table->Active()) Table->First();
      EXPECT_ANSI_EQ(RunOn(AnsiString(kind.Make) + r.Body), r.Expected) << kind.Name << ": " << r.What;
    }
}

// A script's flag field keeps a 16-bit number, yet any number other than
// zero sought in it means "set", as it does when written.
TEST_F(DataObjectTest, LocatingAFlagTakesAnyNonZeroNumberForSet) {
  // A field can only be added while the table is closed, so the script closes it, adds the flag
  // and reopens it.
  EXPECT_ANSI_EQ(RunOn("т.Закрыть; п := т.ДобавитьЛогическоеПоле('Ф'); т.Открыть;"), "");
  // Only record 1 has the flag set, so a search for "set" has one right answer, and a search for
  // "not set" must stop at record 2, the first of two candidates.
  for (auto [code, value] : {std::pair{1, true}, {2, false}, {3, false}}) {
    Table->Append();
    Table->FieldByName("KOD")->SetAsInteger(code);
    Table->FieldByName("Ф")->SetAsBoolean(value);
    Table->Post();
  }
  struct Row {
    const char* Sought;
    // Seeking 5 or -1 must land on record 1 just as seeking 1 does; comparing the raw numbers
    // would find nothing.
    Integer Code;  // of the record found
  } rows[] = {{"1", 1}, {"5", 1}, {"-1", 1}, {"0", 2}};
  for (const Row& r : rows) {
    // Starts on record 3, which no row expects, so a search that reports success without moving is
    // caught by the check on KOD.
    Table->Last();
    EXPECT_ANSI_EQ(RunOn(AnsiString("Итог := ЦелоеВСтроку(т.ПерейтиНа('Ф', ") + r.Sought + "));"), "1") << r.Sought;
    EXPECT_EQ(Table->FieldByName("KOD")->AsInteger(), r.Code) << r.Sought;
  }
}

// Records added, changed and removed through the members; packed data is
// read-only, and a variable without an object answers only the two ends.
TEST_F(DataObjectTest, EditingMembersAndAMissingObject) {
  struct Row {
    const char* What;
    const char* Body;
    // "43": one record is appended to three and the inserted one is cancelled, giving 4; deleting
    // the first leaves 3, and editing changes no count. "110": without an object both ends answer
    // 1, the field count is 0 and the filter is empty, while the assignments and the opening pass
    // without an error.
    const char* Expected;
  } rows[] = {
      {"append, insert, cancel, delete",
       "т.Добавить; т.Сохранить; т.Вставить; т.Отменить; Итог := ЦелоеВСтроку(т.ЧислоЗаписей); т.ВНачало; т.Удалить;"
       "т.Редактировать; т.Сохранить; Итог := Итог + ЦелоеВСтроку(т.ЧислоЗаписей);",
       "43"},
      {"reopened by its activity", "т.Активность := 0; Итог := ЦелоеВСтроку(т.Активность); т.Активность := 5;"
                                   "Итог := Итог + ЦелоеВСтроку(т.Активность); т.Обновить := 1; т.Обновить;",
       "01"},
      {"no object", "Итог := ЦелоеВСтроку(д.ВНачале) + ЦелоеВСтроку(д.ВКонце) + ЦелоеВСтроку(д.ЧислоПолей) + д.Фильтр;"
                    "д.Активность := 1; д.Открыть; д.Фильтр := 'x';",
       "110"},
      {"no client to show the data to", "Итог := ЦелоеВСтроку(т.ПоказатьДанные('Таблица', 1, нуль));", "0"},
  };
  // The rows share one table and run in order, each finding it as the previous one left it.
  for (const Row& r : rows) EXPECT_ANSI_EQ(RunOn(r.Body), r.Expected) << r.What;
  // The deletion is refused by the dataset itself, and its message reaches the script unchanged.
  EXPECT_ANSI_EQ(ErrorOn("у := СоздатьУпакованныеДанные('data.trs'); у.Удалить;"), "Cannot modify a read-only dataset");
}

// The binding number is any field's tag: the first field carrying it wins.
TEST_F(DataObjectTest, TheFirstFieldOfABindingNumberIsFound) {
  // Both fields carry 5, so the answer depends on the search order: KOD at position 0 must win
  // over NAME at position 1. No field carries 6, which gives нуль and adds the "-".
  Table->Fields()->Fields(0)->SetTag(5);
  Table->Fields()->Fields(1)->SetTag(5);
  EXPECT_ANSI_EQ(RunOn("если т.ПолеПоПривязке(5) = т.Поле('KOD') тогда Итог := 'KOD';"
                       "если т.ПолеПоПривязке(6) = нуль тогда Итог := Итог + '-';"),
                 "KOD-");
}

TEST_F(DataObjectTest, ErrorsOfTheDatasetsReachTheScript) {
  struct Row {
    const char* What;
    const char* Body;
    // Compared whole. Reading a field under an unknown name and assigning to one fail with
    // different texts, so the two rows tell the two paths apart.
    const char* Expected;
  } rows[] = {
      {"a field name no field has", "п := д.Поле('нет');", "Поле с именем \"нет\" не найдено"},
      {"a missing field to locate by", "к := д.ПерейтиНа('KOD;НЕТ', 1, 2);", "Field 'НЕТ' not found"},
      {"a field position past the end", "п := д.Поля(5);", "Field index out of range (5)"},
      {"a field assigned under a name none has", "д.Поле('нет') := д.Поле('KOD');", "Field 'нет' not found"},
  };
  // Each kind has two fields, which puts position 5 out of range on all of them.
  for (const TKind& kind : Kinds)
    for (const Row& r : rows) EXPECT_ANSI_EQ(ErrorOn(AnsiString(kind.Make) + r.Body), r.Expected) << kind.Name << ": " << r.What;
  // Saving without a preceding edit, insert or append is an error, not a call without effect.
  EXPECT_ANSI_EQ(ErrorOn("т.Сохранить;"), "Dataset not in edit or insert mode");
}

// Only the in-memory tables filter; the others refuse rather than let a
// script believe its records were filtered.
TEST_F(DataObjectTest, OnlyTablesTakeAFilter) {
  // Assigning a text also switches filtering on, and assigning an empty one switches it off; the
  // checks on Filtered() cover that second effect, which the script's own result does not show.
  EXPECT_ANSI_EQ(RunOn("т.Фильтр := 'KOD=2'; Итог := т.Фильтр;"), "KOD=2");
  EXPECT_TRUE(Table->Filtered());
  EXPECT_ANSI_EQ(RunOn("т.Фильтр := ''; Итог := '[' + т.Фильтр + ']';"), "[]");
  EXPECT_FALSE(Table->Filtered());
  for (const TKind& kind : {Kinds[0], Kinds[2]}) {
    // Reading the filter is harmless on the kinds without one and gives an empty text; the
    // assignment is what raises the error.
    EXPECT_ANSI_EQ(RunOn(AnsiString(kind.Make) + "Итог := '[' + д.Фильтр + ']';"), "[]") << kind.Name;
    EXPECT_ANSI_EQ(ErrorOn(AnsiString(kind.Make) + "д.Фильтр := 'KOD=2';"), "Эти данные не поддерживают фильтр")
        << kind.Name;
  }
}

TEST_F(DataObjectTest, AddedFieldsHaveTheClassAndSizeAskedFor) {
  struct Row {
    const char* Call;
    const char* Name;
    const char* Class;
    // For string fields this shows three rules: 20 when no size is given, the given size when it
    // fits, and 8192 when the script asks for 100000.
    Integer Size;  // -1: not checked
  } rows[] = {
      {"ДобавитьСтроковоеПоле('S1')", "S1", "TABLStringField", 20},
      {"ДобавитьСтроковоеПоле('S2', 100000)", "S2", "TABLStringField", 8192},
      {"ДобавитьСтроковоеПоле('S3', 30, 1)", "S3", "TStringNumberField", 30},
      {"ДобавитьЦелоеПоле('I1')", "I1", "TABLInt64Field", -1},
      {"ДобавитьЦелоеПоле('I2', 1)", "I2", "TGenInt32Field", -1},
      {"ДобавитьЦелоеПоле('I3', 2)", "I3", "TInt16Field", -1},
      {"ДобавитьЦелоеПоле('I4', 3, 'x')", "I4", "TABLInt64Field", -1},
      {"ДобавитьЦелоеПоле('I5', 4)", "I5", "TABLInt32Field", -1},
      {"ДобавитьЦелоеПоле('I6', 5)", "I6", "TABLInt64Field", -1},
      {"ДобавитьЦелоеПоле('I7', 9)", "I7", "TABLInt64Field", -1},
      {"ДобавитьДробноеПоле('F0')", "F0", "TABLFloatField", -1},
      {"ДобавитьДробноеПоле('F1', 1)", "F1", "TMoneyField", -1},
      {"ДобавитьДробноеПоле('F2', 2)", "F2", "TDateTimeField", -1},
      {"ДобавитьДробноеПоле('F3', 3)", "F3", "TQuantityField", -1},
      {"ДобавитьДробноеПоле('F4', 4)", "F4", "TTimeField", -1},
      {"ДобавитьЛогическоеПоле('L')", "L", "TLogicalField", -1},
  };
  // Everything is added by one script, so a single closing at the start is enough for all the
  // calls.
  AnsiString body = "т.Закрыть;";
  // "п" is overwritten by each call. The fields live on because the table owns them, which the
  // Owner check below confirms.
  for (const Row& r : rows) body += AnsiString("п := т.") + r.Call + ";";
  // The count is written only if the field returned by the call is the one found under 'b', so a
  // wrong object leaves the result empty.
  body += "п := т.ДобавитьБинарноеПоле('B', 10); если п = т.Поле('b') тогда Итог := ЦелоеВСтроку(т.ЧислоПолей);";
  // 2 fields of the fixture, 16 from the rows and the binary one make 19.
  EXPECT_ANSI_EQ(RunOn(body), "19");
  for (const Row& r : rows) {
    // FindField gives null for a missing name, so the assertion has to come before the field is
    // used.
    plat::TField* field = Table->FindField(r.Name);
    ASSERT_NE(field, nullptr) << r.Call;
    // The second argument picks the class. A number outside the known ones, such as 9 for an
    // integer field, falls back to the same class as no argument at all.
    EXPECT_ANSI_EQ(field->ClassName(), r.Class) << r.Call;
    EXPECT_EQ(field->Owner(), Table.get()) << r.Call;
    if (r.Size >= 0) {
      EXPECT_EQ(field->Size(), r.Size) << r.Call;
    }
  }
  EXPECT_ANSI_EQ(Table->FieldByName("B")->ClassName(), "TMemoField");
  // The size passed for a binary field is not taken over as the field's size.
  EXPECT_NE(Table->FieldByName("B")->Size(), 10);
}

TEST_F(DataObjectTest, AFieldThatCannotBeAddedIsAScriptError) {
  EXPECT_ANSI_EQ(ErrorOn("т.Закрыть; п := т.ДобавитьСтроковоеПоле('S', 0);"), "Размер строкового поля должен быть больше нуля");
  EXPECT_ANSI_EQ(ErrorOn("т.Закрыть; п := т.ДобавитьСтроковоеПоле('S', -5);"), "Размер строкового поля должен быть больше нуля");
  // The scripts before this one closed the table, so it is opened again to bring about the
  // refusal.
  EXPECT_ANSI_EQ(ErrorOn("т.Открыть; п := т.ДобавитьЦелоеПоле('I');"), "Cannot change the fields of an open dataset");
  // None of the failed calls may leave a half-made field behind in the table.
  EXPECT_EQ(FieldNames(), (std::vector<AnsiString>{"KOD", "NAME"}));
}

TEST_F(DataObjectTest, AssigningFieldsTakesTheSourcesStructureOnly) {
  // Kept to compare identity: assigning a table's fields to itself must leave the same field
  // object, not an equal new one. The pointer is of no use once another source's fields are taken
  // over below.
  const plat::TField* code = Table->FieldByName("KOD");
  EXPECT_ANSI_EQ(RunOn("т.ПрисвоитьПоля(т); Итог := ЦелоеВСтроку(т.ЧислоЗаписей);"), "3") << "itself: nothing changes";
  EXPECT_EQ(Table->FieldByName("KOD"), code);
  EXPECT_ANSI_EQ(ErrorOn("т.ПрисвоитьПоля(нуль);"), "Не указаны данные, поля которых нужно присвоить");
  // The query lists its columns in reverse, so the new order proves where the fields came from.
  // "02" means that the table is now closed and has two fields.
  EXPECT_ANSI_EQ(RunOn("д := ОткрытьЗапрос('select NAME, KOD from T'); т.ПрисвоитьПоля(д);"
                       "Итог := ЦелоеВСтроку(т.Активность) + ЦелоеВСтроку(т.ЧислоПолей);"),
                 "02");
  EXPECT_EQ(FieldNames(), (std::vector<AnsiString>{"NAME", "KOD"}));
  EXPECT_ANSI_EQ(RunOn("т.Открыть; Итог := ЦелоеВСтроку(т.ЧислоЗаписей);"), "0") << "the records stay behind";
  // The same on a table the script has just created, with packed data as the source.
  EXPECT_ANSI_EQ(RunOn("е := СоздатьСтатическиеДанные(); у := СоздатьУпакованныеДанные('data.trs');"
                       "е.ПрисвоитьПоля(у); Итог := ЦелоеВСтроку(е.ЧислоПолей); если е.Поле('name') = е.Поля(1) тогда Итог := Итог + 'N';"),
                 "2N");
}

// A value copied from one data object's field into another's.
TEST_F(DataObjectTest, AssigningAFieldCopiesItsValue) {
  // The query holds record 3 alone and the table stands on record 1. One field is copied by name
  // and the other by position, with the table in edit mode and saved at the end.
  EXPECT_ANSI_EQ(RunOn("д := ОткрытьЗапрос('select KOD, NAME from T where KOD = 3'); т.Редактировать;"
                       "т.Поле('KOD') := д.Поле('KOD'); т.Поля(1) := д.Поля(1); т.Сохранить;"),
                 "");
  // The edited record was the first one, so it is looked up there; it now reads (3, c) where it
  // was (1, a).
  Table->First();
  EXPECT_EQ(Table->FieldByName("KOD")->AsInteger(), 3);
  EXPECT_ANSI_EQ(Table->FieldByName("NAME")->AsString(), "c");
}

// A field or a query that died is no object for the script any more,
// whatever freed it; using it is the script error, never freed memory.
TEST_F(DataObjectTest, ADeadFieldOrQueryInAVariableIsAScriptError) {
  struct Row {
    const char* What;
    // Each body gets hold of an object, lets something else free it and then uses the variable.
    // The session keeps one open query, so opening "е" is enough to end "д" and its fields.
    const char* Body;
  } rows[] = {
      {"its data object freed", "у := СоздатьУпакованныеДанные('data.trs'); п := у.Поле('KOD'); УдалитьОбъект(у);"
                                "т.Редактировать; т.Поле('KOD') := п;"},
      {"its query replaced", "д := ОткрытьЗапрос('select KOD from T'); п := д.Поле('KOD'); е := ОткрытьЗапрос('select NAME from T');"
                             "т.Редактировать; т.Поле('KOD') := п;"},
      {"the query replaced", "д := ОткрытьЗапрос('select KOD from T'); е := ОткрытьЗапрос('select NAME from T'); д.ВНачало;"},
      {"fields replaced by ПрисвоитьПоля", "п := т.Поле('KOD'); д := ОткрытьЗапрос('select KOD from T'); т.ПрисвоитьПоля(д);"
                                          "т.Открыть; т.Добавить; т.Поле('KOD') := п;"},
  };
  // The last row replaces Table's own fields, which is why it comes after the rows that still use
  // the original ones.
  for (const Row& r : rows) EXPECT_ANSI_EQ(ErrorOn(r.Body), BadObjectText) << r.What;
  // The counterpart to the rows above: the newer query must be usable, with all 3 records.
  EXPECT_ANSI_EQ(RunOn("д := ОткрытьЗапрос('select KOD from T'); е := ОткрытьЗапрос('select NAME from T');"
                       "Итог := ЦелоеВСтроку(е.ЧислоЗаписей);"),
                 "3")
      << "the latest query lives on";
}

// Without a connection no query opens: the script hears of it, and the
// session's last query stays as it was.
TEST_F(DataObjectTest, AQueryThatCannotOpenKeepsTheLastOne) {
  // The condition leaves records 2 and 3. The query belongs to the session and outlives the script
  // run, so it can be fetched from the context next.
  EXPECT_ANSI_EQ(RunOn("д := ОткрытьЗапрос('select KOD from T where KOD > 1'); Итог := ЦелоеВСтроку(д.ЧислоЗаписей);"), "2");
  plat::TDataSet* last = Session.Host.Context().Query();
  ASSERT_NE(last, nullptr);
  TQueryManager* queryManager = nullptr;
  ASSERT_TRUE(Session.Host.Context().CheckQueryManager(0, queryManager));
  // Takes the connection away while the query already opened remains.
  queryManager->SetQueryManager(nullptr);
  EXPECT_ANSI_EQ(ErrorOn("д := ОткрытьЗапрос('select KOD from T');"), "Запрос не открыт: нет соединения с базой данных");
  // Must be fatal: if the query had been replaced, last would point to a freed object in the next
  // check.
  ASSERT_EQ(Session.Host.Context().Query(), last);
  EXPECT_EQ(last->RecordCount(), 2);
}

TEST_F(DataObjectTest, PackedDataReadsABufferItOwnsOrBorrows) {
  // Each case needs a buffer of its own, because the scripts free it or give it away. The second
  // argument of ОткрытьБуфер decides: 1 borrows the buffer, 0 hands it over.
  OwnedPackedBuffer();
  // "30": 3 records while the buffer lives, then 0 for the activity once the script has freed it.
  EXPECT_ANSI_EQ(RunOn("у := СоздатьУпакованныеДанные(''); у.ОткрытьБуфер(б, 1); Итог := ЦелоеВСтроку(у.ЧислоЗаписей);"
                       "УдалитьОбъект(б); Итог := Итог + ЦелоеВСтроку(у.Активность);"),
                 "30")
      << "a borrowed buffer freed first closes the packed data";
  OwnedPackedBuffer();
  // Moving to the last record makes the reader go through the buffer after the handover, before
  // closing lets go of it.
  EXPECT_ANSI_EQ(RunOn("у := СоздатьУпакованныеДанные(''); у.ОткрытьБуфер(б, 0); у.ВКонец; Итог := ЦелоеВСтроку(у.ЧислоЗаписей);"
                       "у.Закрыть;"),
                 "3")
      << "a buffer handed over is freed by the reader";
  EXPECT_FALSE(Registry().Contains(Buffer)) << "and left the session's objects when handed over";
  OwnedPackedBuffer();
  EXPECT_ANSI_EQ(ErrorOn("у := СоздатьУпакованныеДанные(''); у.ОткрытьБуфер(б, 0); УдалитьОбъект(б);"), BadObjectText)
      << "a buffer handed over is the script's no more";
  // The session's shared buffer is never handed over, whatever the script asks.
  plat::TStream* shared = Session.Host.Context().GetSharedStream();
  // The shared buffer gets the same packed bytes, so its size is known when the script asks for it
  // later.
  shared->Write(Packed.data(), static_cast<Integer>(Packed.size()));
  shared->SetPosition(0);
  // The script asks for a handover with 0, yet after the packed data is freed the shared buffer
  // must still report its full size. The expected text is "3" followed directly by that number of
  // bytes.
  EXPECT_ANSI_EQ(RunOn("у := СоздатьУпакованныеДанные(''); у.ОткрытьБуфер(ОбщийБуферОбмена(), 0); у.ВКонец;"
                       "Итог := ЦелоеВСтроку(у.ЧислоЗаписей); УдалитьОбъект(у); Итог := Итог + ЦелоеВСтроку(ОбщийБуферОбмена().Размер);"),
                 AnsiString("3") + std::to_string(Packed.size()).c_str());
}

TEST_F(DataObjectTest, PackedDataFilesAreOutsideInput) {
  Put("cfg/foreign.trs", "not packed data at all");
  // Half of a real file starts like packed data and then breaks off. Unlike the foreign file,
  // which opens as an empty dataset, this one must raise an error.
  Put("cfg/cut.trs", Packed.substr(0, Packed.size() / 2));
  EXPECT_ANSI_EQ(RunOn("у := СоздатьУпакованныеДанные('data.trs', 1); Итог := ЦелоеВСтроку(у.ЧислоЗаписей);"), "3")
      << "loaded into memory";
  EXPECT_ANSI_EQ(RunOn("у := СоздатьУпакованныеДанные('foreign.trs'); Итог := ЦелоеВСтроку(у.ЧислоЗаписей) + ЦелоеВСтроку(у.ЧислоПолей);"), "00")
      << "foreign data: no fields, no records";
  EXPECT_ANSI_EQ(ErrorOn("у := СоздатьУпакованныеДанные('cut.trs');"), "Data Stream Corrupt");
  // The message is searched for its fixed part instead of being compared whole. A path that leaves
  // the permitted folders is refused both here and in the next check, which uses the mode that
  // loads into memory.
  EXPECT_NE(ErrorOn("у := СоздатьУпакованныеДанные('../outside/secret.txt');").find("Файл вне разрешённых"), AnsiString::npos);
  EXPECT_NE(ErrorOn("у := СоздатьУпакованныеДанные('out/secret.txt', 1);").find("Файл вне разрешённых"), AnsiString::npos);
  ExpectSentinel();
}

// "Выборка" and the other SQL types: a provider's answer wins; without
// one, or when it declines, they are data objects.
TEST_F(DataObjectTest, SQLTypesGoToTheProviderFirst) {
  const TComPtr<TFakeSQLProvider> provider(plat::Construct<TFakeSQLProvider>());
  // Makes three calls in a fixed order: read the record count, assign the query text, read the
  // query text back. The expected Calls follow that order.
  const char* body = "Итог := ЦелоеВСтроку(т.ЧислоЗаписей); т.Запрос := 'select 1'; Итог := Итог + '[' + т.Запрос + ']';";
  struct Row {
    const char* What;
    bool Installed;
    bool Answer;
    // Served, the provider's 42 and "SQL" show through. Otherwise the table's own 3 records are
    // counted, and the query text reads back empty although 'select 1' was assigned.
    const char* Expected;
    // A declined round lists the same three calls as a served one: the provider is asked each
    // time, not dropped after its first refusal.
    std::vector<TProviderCall> Calls;
  } rows[] = {
      {"served", true, true, "42[SQL]", {{true, 1034, 1130}, {false, 1132, 1130}, {true, 1132, 1130}}},
      {"declined: a data object", true, false, "3[]", {{true, 1034, 1130}, {false, 1132, 1130}, {true, 1132, 1130}}},
      {"no provider: a data object", false, false, "3[]", {}},
  };
  for (const Row& r : rows) {
    provider->Answer = r.Answer;
    // One provider serves all rows, so calls from the row before must not be counted.
    provider->Calls.clear();
    auto& interfaces = Session.Host.Session().Interfaces;
    if (r.Installed) interfaces[ISQLObjectProvider::IID] = provider.Get();
    else interfaces.erase(ISQLObjectProvider::IID);
    EXPECT_ANSI_EQ(RunOn(body, "Выборка"), r.Expected) << r.What;
    EXPECT_EQ(provider->Calls, r.Calls) << r.What;
  }
  // Removes the entry before the local provider goes out of scope, so the session is not left
  // referring to it.
  Session.Host.Session().Interfaces.erase(ISQLObjectProvider::IID);
}

// A debugger's watch makes no field and moves no record; the call is
// marked as refused.
TEST_F(DataObjectTest, WatchesChangeNoDataObject) {
  TProcessor p;
  Session.Host.Context().Bind(p);
  // A closed table would accept new fields, so an unchanged field count is due to the watch and
  // not to the table's refusal.
  Table->Close();
  for (const Integer member : {1023, 1024, 1025, 1026, 1036, 1037, 1041}) {
    p.Obj = Table.get();
    p.Watching = true;
    // Reset in every round, so the flag seen afterwards was raised by this very call.
    p.WatchDisabled = false;
    // The one argument that the call below announces; it is popped by hand because no compiled
    // program does it here.
    p.PushStrParam()->Assign("KOD");
    // Calls the dispatcher directly with the member, the object type 1010 ("Данные") and the
    // argument count.
    p.GetResult(member, 1010, 1);
    p.Pop();
    EXPECT_TRUE(p.WatchDisabled) << member;
    EXPECT_EQ(Table->FieldCount(), 2) << member;
  }
  p.Watching = false;
}

}  // namespace
}  // namespace qrv::abl::test
