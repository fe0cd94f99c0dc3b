// The personnel records module on PostgreSQL through DBGate_PG in the
// throwaway cluster: person values written, replaced, copied and read
// back, work ranges, scrambled keys, and the switch of every stored key,
// undone whole when the database refuses one row; the persons directory
// beside it.
#include "CadresFixture.h"
#include "PersonsFixture.h"
#include "StorePG.h"
#include "XMLRequest.h"

#include <thread>

namespace {

using namespace cadrestest;

// Checks the personnel module and the persons directory against a real PostgreSQL database from
// two sides: through the modules' own calls and through plain SQL on the stored rows. A restart
// between writing and reading makes the answers come from the tables instead of memory. The switch
// tests add a trigger that refuses one row, check that tables and module still agree on the plain
// keys, then drop the trigger and switch again.
class PersonsPGTest : public TOnPostgres<CadresFixture> {
 protected:
  // Returns -1 when no value is found, so the tests store only other numbers.
  Integer Value(Integer nameID, Integer person, Integer date) {
    Integer value = -1;
    return Params->GetPersonParam(nameID, 0, person, date, value) ? value : -1;
  }
};

TEST_F(PersonsPGTest, ValuesAndRangesAreStoredAndReadBack) {
  UseKey("Ключ кадров");
  Scrambling(true);
  Open();
  const Integer rate = NameID("Разряд");
  Params->SetPersonParam(rate, 0, 8, 100, 10, plat::WordFalse);
  Params->SetPersonParam(rate, 0, 8, 200, 20, plat::WordFalse);
  // Same date as the line before, so 21 replaces 20 instead of adding a row.
  Params->SetPersonParam(rate, 0, 8, 200, 21, plat::WordFalse);
  // The target comes first: person 9 receives the values of person 8.
  Params->CopyPersonParams(9, 8);
  Params->SetWorkRangeDate(8, 0, qrv::wrAccession, 100);
  Params->SetWorkRangeDate(8, 0, qrv::wrDismissal, 200);
  const persons::TIdMix mix("Ключ кадров");
  // Scrambling is on, so the row is sought by the encrypted person number. The four rows are the
  // values at 100 and 200 and the two work range dates; the replaced value and the copy for person
  // 9 add none.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where PersonID = " +
                                     std::to_string(mix.EncryptID(8))),
            "4");
  Restart();
  Open();
  // Day 150 lies between the two stored dates, so the value from day 100 still holds. The largest
  // Integer, used below, asks for the latest value.
  EXPECT_EQ(Value(rate, 8, 150), 10);
  EXPECT_EQ(Value(rate, 8, 2147483647), 21);
  EXPECT_EQ(Value(rate, 9, 2147483647), 21);
  EXPECT_EQ(Params->GetWorkRangeDate(8, 0, qrv::wrDismissal), 200);
  // With the last argument true the whole history goes, not just one date: even the latest date
  // finds nothing afterwards.
  Params->SetPersonParam(rate, 0, 8, 0, 0, plat::WordTrue);
  EXPECT_EQ(Value(rate, 8, 2147483647), -1);
}

TEST_F(PersonsPGTest, TheSwitchIsDoneWholeOrNotAtAll) {
  UseKey("abc");
  Open();
  const Integer rate = NameID("Разряд");
  // The rows are written with plain keys past the module. ID equals PersonID and the value is
  // twice that, so person 150 has 300.
  for (Integer person = 1; person <= 300; ++person)
    System->ExecQuickQuery("insert into PersonParamValues (ID, GroupKey, PersonID, NameID, IntValue, UsedDate) values (" +
                           std::to_string(person) + ", 0, " + std::to_string(person) + ", " + std::to_string(rate) +
                           ", " + std::to_string(person * 2) + ", 0)");
  // The module was opened before these rows existed and has to read them anew.
  Module->ReopenData();
  // Only row 150 is refused. The other 299 updates would be accepted, so they must be taken back
  // for the checks below to hold.
  System->ExecQuickQuery("create function refuse_150() returns trigger as $$ begin "
                         "if old.ID = 150 then raise exception 'refused by the test'; end if; return new; end $$ "
                         "language plpgsql");
  System->ExecQuickQuery("create trigger refuse150 before update on PersonParamValues for each row "
                         "execute function refuse_150()");
  EXPECT_THROW(Params->EncryptParamValues(), std::exception);
  // 300 * 301 / 2 = 45150 is the sum of the plain keys 1 to 300.
  EXPECT_EQ(Scalar(System.get(), "select sum(PersonID) from PersonParamValues"), std::to_string(300 * 301 / 2));
  // The module must also still look up by the plain key; a switch undone only in the table would
  // lose the person here.
  EXPECT_EQ(Value(rate, 150, 0), 300);
  // With the trigger gone the function stays behind but is no longer called, and the same switch
  // can go through.
  System->ExecQuickQuery("drop trigger refuse150 on PersonParamValues");
  Params->EncryptParamValues();
  const persons::TIdMix mix("abc");
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where ID = 150"),
            std::to_string(mix.EncryptID(150)));
  EXPECT_EQ(Value(rate, 150, 0), 300);
}

}  // namespace

// The persons directory on the same cluster: the table with its code-part
// columns made there, persons stored by several sessions at once with
// distinct tab numbers, and read back after a restart; the switch of
// scrambling over both tables of persons, undone whole when the database
// refuses a parameter row.
class PersonsDirectoryPGTest : public TOnPostgres<personstest::PersonsFixture> {};

TEST_F(PersonsDirectoryPGTest, PersonsAreStoredAndReadBack) {
  Setting("Уникальность табельных номеров", true);
  persons::TpmPersons* module = OpenPersons();
  // The tab number joins the code of department 2 with the number 42, and 30000 is the birth date
  // read back below.
  const Integer petrov = AddPerson("Петров Иван Сергеевич", 2, Tab(2, 42), 30000);
  std::vector<std::thread> threads;
  for (Integer t = 0; t < 4; ++t)
    threads.emplace_back([module, t] {
      for (Integer i = 0; i < 3; ++i) module->CreatePerson(2040, "Сотрудник" + std::to_string(t));
    });
  // The threads use the module through a bare pointer, so they have to end before the rows are
  // counted and the directory is restarted.
  for (std::thread& thread : threads) thread.join();
  // Four threads with three persons each make 12, and the one added first makes 13. A number given
  // out twice would lower the count.
  EXPECT_EQ(Scalar(System.get(), "select count(distinct TabNum) from Persons"), "13");
  RestartPersons();
  // Flags 2 and 4 together put the tab number in brackets before the name and the organisation in
  // parentheses after it.
  EXPECT_EQ(Personal()->GetPersonName(petrov, 2 | 4, 0), "[Б 00042] Петров Иван Сергеевич (ООО Ромашка)");
  EXPECT_EQ(OpenPersons()->GetValueByName(persons::BirthDateName, 0, petrov, 0), 30000);
  Personal()->SetPersonDepartment(petrov, 1);
  // Department 1 is stored as 100 in GroupID and 1 in GroupID1. The move also changes the code
  // part of the tab number, while 42 stays.
  EXPECT_EQ(Scalar(System.get(), "select GroupID || '/' || GroupID1 || '/' || TabNum from Persons where ID = " +
                                     std::to_string(petrov)),
            "100/1/" + std::to_string(Tab(1, 42)));
}

TEST_F(PersonsDirectoryPGTest, TheSwitchRewritesBothTablesOrNeither) {
  UseBothKeys("Ключ");
  const char* const names[] = {"Петров Иван", "Сидоров Олег", "Орлов Пётр", "Белов Илья"};
  std::vector<Integer> ids;
  for (Integer i = 0; i < 4; ++i) {
    ids.push_back(AddPerson(names[i], 1));
    // The values run from 10 to 13, so 12 belongs to ids[2], the person the trigger and the later
    // checks are about.
    PutValue("Разряд", ids.back(), 0, 10 + i);
  }
  // Joins all fields of all rows into one text, so two states of a table compare as strings. The
  // queries passed in order by ID, as otherwise equal tables could give different texts.
  auto dump = [&](const char* sql) {
    dbgate::TQueryPtr query = System->OpenSelect(sql);
    AnsiString text;
    for (; !query->Eof(); query->Next())
      for (Integer i = 0; i < query->Fields()->Count(); ++i) text += query->Fields()->Fields(i)->AsString() + ",";
    return text;
  };
  const char* const personsSQL = "select ID, SurName, FirstName from Persons order by ID";
  const char* const paramsSQL = "select ID, PersonID from PersonParamValues order by ID";
  const AnsiString plainPersons = dump(personsSQL), plainParams = dump(paramsSQL);
  // The refusal falls on a parameter row, yet Persons has to come back unchanged as well, which
  // shows that both tables share one outcome.
  System->ExecQuickQuery("create function refuse_12() returns trigger as $$ begin "
                         "if old.IntValue = 12 then raise exception 'refused by the test'; end if; return new; end $$ "
                         "language plpgsql");
  System->ExecQuickQuery("create trigger refuse12 before update on PersonParamValues for each row "
                         "execute function refuse_12()");
  // The refusal arrives here as a false result, not as an exception as in the test of
  // EncryptParamValues.
  EXPECT_FALSE(SwitchScrambling(Admin.Get()));
  EXPECT_FALSE(OpenPersons()->Scrambling());
  EXPECT_EQ(dump(personsSQL), plainPersons);
  EXPECT_EQ(dump(paramsSQL), plainParams);
  // The tables are already known to be unchanged; these two reads check that the loaded directory
  // still works with plain names and keys.
  EXPECT_EQ(Personal()->GetPersonName(ids[2], 0, 0), "Орлов Пётр");
  EXPECT_EQ(OpenPersons()->GetPersonValue(OpenPersons()->ParamNameID("Разряд"), 0, ids[2], 0), 12);

  System->ExecQuickQuery("drop trigger refuse12 on PersonParamValues");
  EXPECT_TRUE(SwitchScrambling(Admin.Get()));
  const persons::TIdMix mix("Ключ");
  // The value itself is not scrambled, so the row can be found by 12 while its PersonID has
  // changed.
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where IntValue = 12"),
            std::to_string(mix.EncryptID(ids[2])));
  EXPECT_NE(dump(personsSQL), plainPersons);
  // After the restart both the scrambling state and the names must be recovered from what was
  // stored.
  RestartPersons();
  EXPECT_TRUE(OpenPersons()->Scrambling());
  EXPECT_EQ(Personal()->GetPersonName(ids[2], 0, 0), "Орлов Пётр");
  EXPECT_EQ(OpenPersons()->GetPersonValue(OpenPersons()->ParamNameID("Разряд"), 0, ids[2], 0), 12);
}

// The web commands that write, on the same cluster: option bits, a move, a
// photograph in the string store, the history of a dated column and the
// work ranges written in one transaction; read back through the commands
// after a restart.
TEST_F(PersonsDirectoryPGTest, CommandsWriteAndReadBack) {
  qrv::fakes::TParam grade;
  // The field name and the short name differ on purpose of the lookup: the history commands below
  // name this parameter by "Разряд".
  grade.ID = 40;
  grade.FieldName = "Grade";
  grade.ShortName = "Разряд";
  grade.Options = 0x4000;
  Settings->Sets[1].push_back(grade);
  persons::TpmCadres* cadres = OpenLinked();
  const Integer petrov = AddPerson("Петров Иван", 2, Tab(2, 42));
  const AnsiString p = "ID=" + std::to_string(petrov);
  // Turns a node tree into the bytes of a request body; the length is passed along because the
  // buffer is not taken as zero-terminated.
  auto tree = [](qrv::TXMLNodes& nodes) {
    plat::TMemoryStream raw;
    nodes.SaveRawStream(&raw);
    return AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  };
  // Gives "none" when the reply has no Result node, which no expected JSON text equals.
  auto reply = [](const TRequestPtr& request) {
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("none");
  };
  qrv::TXMLNodes history;
  for (const auto& [date, value] : {std::pair{45000, 3}, std::pair{45100, 4}}) {
    qrv::TXMLNodes* item = history.CreateNode("item");
    item->SetAsDate("UsedDate", date);
    item->SetIntVal("ObjRef", value);
  }
  qrv::TXMLNodes ranges;
  for (const auto& [first, final] : {std::pair{"100", "200"}, std::pair{"300", ""}}) {
    qrv::TXMLNodes* item = ranges.NodeByName("Items", true)->CreateNode("Item");
    item->SetValue("First", first);
    // The second range has no end, so its Final is left out instead of being sent empty.
    if (*final) item->SetValue("Final", final);
  }
  const AnsiString jpeg = "\xFF\xD8\xFF\xE0 jpeg";
  persons::TpmPersons* module = OpenPersons();
  EXPECT_EQ(reply(Run(module, Admin.Get(), "SetOptions", p + ",Value=4")), "{\"Result\":\"1\"}");
  EXPECT_EQ(reply(Run(module, Admin.Get(), "MoveObjects", p + ",GroupID=1")), "{\"Result\":\"1\"}");
  Run(module, Admin.Get(), "SetPersonPhoto", p, jpeg);
  Run(module, Admin.Get(), "SetParamHistory", p + ",ShortName=Разряд", tree(history));
  // The prefix turns "ID=" into "PersonID=", the name under which this module's commands take the
  // person.
  Run(cadres, Admin.Get(), "SetWorkRanges", "Person" + p, tree(ranges));
  // 4 is the option value sent above, and 100 is the stored form of group 1, which GetPersonGroup
  // gives back as 1.
  EXPECT_EQ(Scalar(System.get(), "select Options || '/' || GroupID from Persons where ID = " + std::to_string(petrov)),
            "4/100");

  RestartPersons();
  // Both pointers are fetched again, since the earlier ones date from before the restart.
  module = OpenPersons();
  cadres = OpenLinked();
  EXPECT_EQ(reply(Run(module, Admin.Get(), "GetPersonGroup", p)), "{\"GroupID\":\"1\"}");
  EXPECT_EQ(Personal()->GetTabNumber(petrov), "А 00042");
  TRequestPtr photo = Run(module, Admin.Get(), "GetPersonPhoto", p);
  qrv::TXMLNodes* served = photo->NodeByName("Result", false);
  ASSERT_TRUE(served && served->DataOrNull());
  EXPECT_EQ(served->GetValue("DataContentType"), "image/jpeg");
  EXPECT_EQ(AnsiString(static_cast<const char*>(served->DataOrNull()->Memory()),
                       static_cast<size_t>(served->DataOrNull()->Size())),
            jpeg);
  TRequestPtr dated = Run(module, Admin.Get(), "GetParamHistory", p + ",ShortName=Разряд");
  qrv::TXMLNodes* items = dated->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  // Stops the test on a wrong count, as the lines below reach for the second item.
  ASSERT_EQ(items->NodeCount(), 2);
  EXPECT_EQ(items->GetNode(1)->GetIntVal("ObjRef"), 4);
  EXPECT_EQ(items->GetNode(1)->GetAsDate("UsedDate"), 45100);
  // The items are numbered from 1, and the open range comes back without a Final.
  EXPECT_EQ(reply(Run(cadres, Admin.Get(), "HandleWorkRanges", "Person" + p)),
            "{\"Items\":[{\"ID\":\"1\",\"First\":\"100\",\"Final\":\"200\"},{\"ID\":\"2\",\"First\":\"300\"}]}");
}
