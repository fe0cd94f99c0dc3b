// Persons made or found from a typed name or number, persons following a
// changed subdivision code, the options of person types, and the switch of
// personal-data scrambling over both tables of persons: its rights, its
// effect on names and parameters, a failure in the middle, and sessions
// reading while it runs.
#include "PersonsFixture.h"

#include "DateUtils.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <atomic>
#include <thread>

namespace {

using namespace personstest;

// A surname of letters only for each number: names take no digits.
AnsiString Surname(size_t number) {
  // The letter at an index stands for that decimal digit, so a number is spelled digit by digit,
  // the lowest first: 17 gives "з" and then "б", so "Фамилиязб". Different numbers give different
  // surnames, which the tests rely on when they compare a person's whole name.
  static const char* const letters[] = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "к"};
  AnsiString name = "Фамилия";
  // The body runs before the test so that 0 still gets its letter, "Фамилияа"; a plain while loop
  // would return the bare "Фамилия" for it.
  do {
    name += letters[number % 10];
    number /= 10;
  } while (number != 0);
  return name;
}

// Helpers for tests that act through the module's own interface and then check the outcome twice:
// in the database through Stored, Dump and StoredSwitch, and in memory through Personal,
// ReadPerson or Scrambling. The two can differ, for instance after a setting is written behind the
// running module, and several tests depend on seeing that difference.
class PersonsTypedTest : public PersonsFixture {
 protected:
  qrv::IProjectModule* Module() { return static_cast<qrv::IProjectModule*>(OpenPersons()); }
  // A session with the rights given to every object type.
  TComPtr<TSession> User(const char* name, Integer rights, bool admin = false) {
    TComPtr<TSession> session = NewSession(name);
    // The tests pass 1, 2 or -1, the last with every bit set. Admin is separate from these rights:
    // in the switch test a clerk holding -1 is still refused because it is not set.
    session->DefaultRights = rights;
    session->Admin = admin;
    return session;
  }
  Integer Typed(qrv::IClientSession* session, Integer objType, const char* text, qrv::TXMLNodes* values) {
    // Null values become a null node, not an empty one, and the module tells the two apart:
    // without a node, or with a tagged one, the text makes a person, while an untagged node asks
    // for a lookup that fills it with the matches.
    TComPtr<qrv::IXMLNodes> node = values ? qrv::NodeIntf<qrv::IXMLNodes>(values) : TComPtr<qrv::IXMLNodes>();
    return static_cast<Integer>(Module()->SetObjectName(session, objType, 0, text, node.Get()));
  }
  AnsiString Stored(Integer id, const char* column) {
    return Scalar(System.get(), AnsiString("select ") + column + " from Persons where ID = " + std::to_string(id));
  }
  // With no arguments the call asks for scrambling on; today's IntDate as the argument asks for
  // off. Another number does not switch off, as the test with 12345 shows.
  bool Switch(qrv::IClientSession* session, std::initializer_list<Integer> args = {}) {
    return SwitchScrambling(session, args);
  }
  void WithKey() { UseBothKeys("Ключ"); }
  bool StoredSwitch() {
    qrv::TRegistryHelper helper(Project.Get());
    EXPECT_TRUE(helper.OpenPath(persons::PersonsSettingsPath, qrv::ISystemRegistry::IID));
    return helper.ReadBoolean("Шифрование данных");
  }
  // Flattens a result into one string, a comma after each value and a semicolon after each row,
  // such as "1,101,1,1;", so that two states of a table compare with a single ==. The query must
  // order its rows, or equal tables could give different text.
  AnsiString Dump(const char* sql) {
    dbgate::TQueryPtr query = System->OpenSelect(sql);
    AnsiString text;
    for (; !query->Eof(); query->Next()) {
      for (Integer i = 0; i < query->Fields()->Count(); ++i) text += query->Fields()->Fields(i)->AsString() + ",";
      text += ";";
    }
    return text;
  }
  // Persons 1..count written straight into the tables, each with a grade
  // (its number) and a surname of the book's first hundred; the modules
  // start again over them.
  void ManyPersons(Integer count) {
    auto& surnames = NameBooks["Фамилии"]->Entries;
    // Keys 100 to 199 get Surname(0) to Surname(99), and person id takes key 100 + id % 100 below:
    // person 7 has key 107 and Surname(7), person 10000 has key 100 and Surname(0).
    for (Integer i = 0; i < 100; ++i) surnames[100 + i] = Surname(static_cast<size_t>(i));
    OpenPersons();
    Open();
    const Integer grade = NameID("Разряд");
    AnsiString persons, params;
    for (Integer id = 1; id <= count; ++id) {
      persons += AnsiString(persons.empty() ? "insert into Persons (ID, GroupID, SurName, FirstName, Patronymic) "
                                              "values "
                                            : ", ") +
                 "(" + std::to_string(id) + ", 100, " + std::to_string(100 + id % 100) + ", 1, 1)";
      params += AnsiString(params.empty() ? "insert into PersonParamValues (ID, PersonID, GroupKey, NameID, "
                                            "UsedDate, IntValue) values "
                                          : ", ") +
                "(" + std::to_string(id) + ", " + std::to_string(id) + ", 0, " + std::to_string(grade) + ", 0, " +
                std::to_string(id) + ")";
      // Rows gather into one multi-row insert per table and go out every 500 persons; the second
      // condition sends a last, shorter batch. Clearing the strings makes the next row start a new
      // statement, as the empty() tests above choose between the statement's head and a comma.
      if (id % 500 == 0 || id == count) {
        System->ExecQuickQuery(persons);
        System->ExecQuickQuery(params);
        persons.clear();
        params.clear();
      }
    }
    // The rows were written past the modules, so both are opened again to load them; without this
    // the records in memory would lack the new persons.
    RestartPersons();
    OpenPersons();
    Open();
  }
  AnsiString Names() { return Dump("select ID, SurName, FirstName, Patronymic from Persons order by ID"); }
  // IntValue is not mixed by the switch and so still tells which person a row belonged to, while
  // PersonID changes.
  AnsiString ParamRows() { return Dump("select ID, PersonID, IntValue from PersonParamValues order by ID"); }
};

TEST_F(PersonsTypedTest, TypedNamesMakeOrFindPersons) {
  const TComPtr<TSession> clerk = User("clerk", 1);
  EXPECT_EQ(Typed(clerk.Get(), 2060, "Иванов", nullptr), -1) << "not a person type";

  // Creation: no node or a tagged one; the kind of type is the prefix.
  Sequencer->Next = 5;
  // Type 2041 carries prefix 1, hence Tab(1, 5), and the sex comes from the patronymic "Петрович".
  // With no node to name a subdivision, the person goes to the one for new persons.
  const Integer made = Typed(clerk.Get(), 2041, "Орлов Олег Петрович", nullptr);
  ASSERT_GT(made, 0);
  EXPECT_EQ(Stored(made, "GroupID"), std::to_string(Departs->Deps[4].Code[0])) << "the new persons' subdivision";
  EXPECT_EQ(Stored(made, "TabNum"), std::to_string(Tab(1, 5)));
  EXPECT_EQ(Stored(made, "Sex"), "М");
  qrv::TXMLNodes tagged("Values");
  // The tag names the subdivision, 2, whose code is 200, and makes the call a creation although a
  // node is given.
  tagged.SetTag(2);
  const Integer inTwo = Typed(clerk.Get(), 2042, "Белова Анна", &tagged);
  EXPECT_EQ(Stored(inTwo, "GroupID"), "200");
  EXPECT_EQ(Stored(inTwo, "TabNum"), std::to_string(Tab(2, 6)));

  // Lookup: a number is a tab number of the type's prefix.
  qrv::TXMLNodes values("Values");
  // The text "5" is searched as Tab(1, 5) for type 2041 and as Tab(2, 5) for 2042, which nobody
  // has. "6" under 2041 finds nothing either, since the person numbered 6 has prefix 2.
  EXPECT_EQ(Typed(clerk.Get(), 2041, "5", &values), made);
  EXPECT_EQ(Typed(clerk.Get(), 2042, "5", &values), -1);
  EXPECT_EQ(Typed(clerk.Get(), 2041, "6", &values), -1);

  // Names: one match answers and empties the list, several stay for the
  // client, none offers to create one where the user may.
  const Integer orlova = AddPerson("Орлова Ольга", 1, Tab(1, 9));
  (void)orlova;
  EXPECT_EQ(Typed(clerk.Get(), 2041, "Орлов Олег", &values), made);
  EXPECT_EQ(values.Count(), 0);
  EXPECT_EQ(Typed(clerk.Get(), 2041, "Орлов", &values), -1);
  EXPECT_EQ(values.Count(), 2);
  values.Clear();
  qrv::TXMLNodes dialog("Dialog");
  qrv::TXMLNodes* field = dialog.GetNodeHandle("Field", true, -1);
  EXPECT_EQ(Typed(clerk.Get(), 2041, "Никитин", field), -1);
  // The offer is placed beside the field, in its parent dialog. The false argument looks the node
  // up without creating it, so the assertion is able to fail.
  qrv::TXMLNodes* offer = dialog.GetNodeHandle("CreateNew", false, -1);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->GetValue("Text"), "Никитин");
  EXPECT_EQ(offer->GetValue("Label"), "Ф. И. О.");
  EXPECT_EQ(offer->GetValue("CLSID"), "{5F859354-243D-449C-A4BC-B89EA9A5D1B2}");
  EXPECT_EQ(offer->GetIntVal("ControlHeight"), 15);
  EXPECT_EQ(offer->GetIntVal("BorderStyle"), 1);
  EXPECT_TRUE(offer->GetBoolVal("WithoutGroups"));
  EXPECT_TRUE(offer->GetBoolVal("NoFormSaver"));
  qrv::TXMLNodes other("Dialog");
  const TComPtr<TSession> reader = User("reader", 2);
  EXPECT_EQ(Typed(reader.Get(), 2041, "Никитин", other.GetNodeHandle("Field", true, -1)), -1);
  EXPECT_FALSE(other.GetNodeHandle("CreateNew", false, -1)) << "only for a user who may add";
}

TEST_F(PersonsTypedTest, PersonsFollowAChangedCodeAndTypesTellTheirOptions) {
  const Integer a = AddPerson("Иванов Иван", 1), b = AddPerson("Петров Пётр", 2), c = AddPerson("Сидоров", 1);
  const TComPtr<TSession> clerk = User("clerk", -1);
  // Calls that must change no one: a type other than the subdivisions' 2773, and a new code of 0.
  // Both still answer true.
  const struct {
    Integer ObjType;
    Integer NewKey;
  } nothing[] = {{2790, 900}, {2773, 0}};
  for (const auto& n : nothing) {
    EXPECT_TRUE(Module()->ValidateObject(clerk.Get(), n.ObjType, 100, n.NewKey, nullptr));
    EXPECT_EQ(Stored(a, "GroupID"), "100") << n.ObjType;
  }
  // Code 100 becomes 150 for a and c, who are in subdivision 1; b, under 200, shows that the old
  // code limits the rewrite.
  EXPECT_TRUE(Module()->ValidateObject(clerk.Get(), 2773, 100, 150, nullptr));
  EXPECT_EQ(Stored(a, "GroupID"), "150");
  EXPECT_EQ(Stored(c, "GroupID"), "150");
  EXPECT_EQ(Stored(b, "GroupID"), "200");
  persons::TPersonRow row;
  ASSERT_TRUE(OpenPersons()->ReadPerson(a, row));
  EXPECT_EQ(row.Group.Code(), 150) << "the cached record follows too";

  for (const auto& [type, options] : {std::pair{2040, 257}, {2059, 257}, {2060, 0}, {0, 0}})
    EXPECT_EQ(Module()->GetObjectOptions(type), options) << type;
}

TEST_F(PersonsTypedTest, TheKeyMixesOneValueWhetherOrNotScramblingIsOn) {
  WithKey();
  const TComPtr<TSession> clerk = User("clerk", -1);
  TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(clerk.Get()));
  frame->CheckParamCount(1);
  frame->SetIntParam(0, 5);
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(Module()->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  names->GetResult(frame.Get(), persons::PersonsModuleID * 65536 + 24050, 24042, 1);
  EXPECT_FALSE(OpenPersons()->Scrambling());
  EXPECT_EQ(frame->GetIntResult(), persons::TIdMix("Ключ").EncryptID(5));
}

TEST_F(PersonsTypedTest, TheSwitchRewritesEveryPersonAndItsParameters) {
  WithKey();
  constexpr Integer Count = 10000;
  ManyPersons(Count);
  ASSERT_EQ(OpenPersons()->Persons()->RecordCount(), Count);
  const AnsiString plainNames = Names(), plainParams = ParamRows();
  const std::vector<Integer> ids = {0, 1, 2, 3, 4, 5, 6, 7, 9999};
  const AnsiString nameBefore = Personal()->GetPersonName(ids[7], 0, 0);
  EXPECT_EQ(nameBefore, Surname(7) + " Иван Иванович");
  const TComPtr<TSession> clerk = User("clerk", -1);
  const TComPtr<TSession> admin = User("boss", -1, true);

  EXPECT_FALSE(Switch(clerk.Get())) << "a clerk may not switch";
  EXPECT_EQ(Names(), plainNames);

  ASSERT_TRUE(Switch(admin.Get()));
  EXPECT_TRUE(OpenPersons()->Scrambling());
  EXPECT_TRUE(StoredSwitch());
  qrv::TXMLNodes state;
  Module()->GetStateInfo(qrv::NodeIntf<qrv::IXMLNodes>(&state).Get());
  EXPECT_TRUE(state.GetBoolVal("Cipher")) << "the state report tells the scrambler";
  const persons::TIdMix mix("Ключ");
  const Integer surname = NameKey("Фамилии", Surname(7).c_str());
  // The stored key must be person 7's plain key mixed exactly once, while the name read through
  // the module stays the same, because the module undoes the mix on reading.
  EXPECT_EQ(Stored(ids[7], "SurName"), std::to_string(mix.EncryptID(surname)));
  EXPECT_EQ(Personal()->GetPersonName(ids[7], 0, 0), nameBefore);
  // The row is found by its value because PersonID is now mixed; grade 7 was written for person 7
  // alone.
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where IntValue = 7"),
            std::to_string(mix.EncryptID(ids[7])));
  EXPECT_EQ(OpenPersons()->GetPersonValue(OpenPersons()->ParamNameID("Разряд"), 0, ids[7], 0), 7);
  EXPECT_EQ(Personal()->GetPersonName(Count, 0, 0), Surname(0) + " Иван Иванович");
  const AnsiString scrambled = Names();

  // Already on: nothing is rewritten again.
  EXPECT_TRUE(Switch(admin.Get(), {12345}));
  EXPECT_EQ(Names(), scrambled);

  // Today's date switches off.
  EXPECT_TRUE(Switch(admin.Get(), {qrv::IntDate()}));
  EXPECT_FALSE(OpenPersons()->Scrambling());
  EXPECT_FALSE(StoredSwitch());
  EXPECT_EQ(Names(), plainNames);
  EXPECT_EQ(ParamRows(), plainParams);
  EXPECT_EQ(Personal()->GetPersonName(ids[7], 0, 0), nameBefore);

  // A stored switch that reads on already: no rewrite, no scrambler.
  Setting("Шифрование данных", true);
  // The stored setting says on while the module in memory is off; the switch answers false rather
  // than mixing keys that the setting already declares mixed.
  EXPECT_FALSE(Switch(admin.Get()));
  EXPECT_EQ(Names(), plainNames);
}

TEST_F(PersonsTypedTest, AFailedSwitchLeavesEverythingAsItWas) {
  WithKey();
  std::vector<Integer> ids;
  for (Integer i = 0; i < 30; ++i) {
    ids.push_back(AddPerson((Surname(static_cast<size_t>(i)) + " Имя").c_str(), 1));
    // The grade is the index plus one, so ids[20] must read 21 after each failure.
    PutValue("Разряд", ids.back(), 0, i + 1);
  }
  const AnsiString plainNames = Names(), plainParams = ParamRows();
  // The database refuses the rewrite of one person midway.
  System->ExecQuickQuery("create trigger refuse before update on Persons when old.ID = " + std::to_string(ids[17]) +
                         " begin select raise(abort, 'refused'); end");
  const TComPtr<TSession> admin = User("boss", -1, true);
  // By the time the trigger fires the switch may have rewritten other persons, so the checks cover
  // the whole table, the parameters, the stored setting and the module's own state.
  EXPECT_FALSE(Switch(admin.Get()));
  EXPECT_FALSE(OpenPersons()->Scrambling());
  EXPECT_FALSE(StoredSwitch());
  EXPECT_EQ(Names(), plainNames);
  EXPECT_EQ(ParamRows(), plainParams);
  EXPECT_EQ(Personal()->GetPersonName(ids[20], 0, 0), Surname(20) + " Имя");
  EXPECT_EQ(OpenPersons()->GetPersonValue(OpenPersons()->ParamNameID("Разряд"), 0, ids[20], 0), 21);

  // The parameters' rewrite refused: the names go back too.
  System->ExecQuickQuery("drop trigger refuse");
  System->ExecQuickQuery("create trigger refuse before update on PersonParamValues begin select raise(abort, "
                         "'refused'); end");
  EXPECT_FALSE(Switch(admin.Get()));
  EXPECT_FALSE(OpenPersons()->Scrambling());
  EXPECT_EQ(Names(), plainNames);
  EXPECT_EQ(ParamRows(), plainParams);
  EXPECT_EQ(Personal()->GetPersonName(ids[20], 0, 0), Surname(20) + " Имя");
  EXPECT_EQ(OpenPersons()->GetPersonValue(OpenPersons()->ParamNameID("Разряд"), 0, ids[20], 0), 21);
}

// The rewrite of the values refused while the kin table reads nothing but
// an error: the personnel records cannot be read back after the rollback,
// so the values in memory may be rewritten ones. They are refused, and no switch starts
// from them, until a re-read goes through.
TEST_F(PersonsTypedTest, ValuesNotReadBackAreRefusedUntilAReread) {
  WithKey();
  std::vector<Integer> ids;
  for (Integer i = 0; i < 5; ++i) {
    ids.push_back(AddPerson((Surname(static_cast<size_t>(i)) + " Имя").c_str(), 1));
    PutValue("Разряд", ids.back(), 0, i + 1);
  }
  Params->SetWorkRangeDate(ids[2], 0, qrv::wrAccession, 100);
  ASSERT_EQ(ValueReads(ids[2], 3), "3/100/1/1");
  const AnsiString plainNames = Names(), plainParams = ParamRows();
  // The table's own definition is saved so that Kin can be rebuilt at the end with the same
  // columns.
  const AnsiString kinTable = Scalar(System.get(), "select sql from sqlite_master where name = 'Kin'");
  ASSERT_NE(kinTable, "");
  System->ExecQuickQuery("create trigger refuse before update on PersonParamValues begin select raise(abort, "
                         "'refused'); end");
  System->ExecQuickQuery("drop table Kin");
  // SQLite accepts a view over a missing table and raises the error when the view is read, so each
  // load that reads Kin fails from here on.
  System->ExecQuickQuery("create view Kin as select * from NoSuchTable");
  const TComPtr<TSession> admin = User("boss", -1, true);
  auto grade = [&] {
    Integer value = 0;
    return Params->GetPersonParam(NameID("Разряд"), 0, ids[2], 0, value) ? std::to_string(value) : std::string("none");
  };
  auto notReread = [&] {
    qrv::TXMLNodes info;
    CadresFixture::Module->GetStateInfo(qrv::NodeIntf<qrv::IXMLNodes>(&info).Get());
    return info.GetBoolVal("NotReread");
  };
  EXPECT_FALSE(Switch(admin.Get()));
  EXPECT_EQ(Names(), plainNames);
  EXPECT_EQ(ParamRows(), plainParams);
  EXPECT_TRUE(notReread());
  EXPECT_EQ(grade(), "none") << "refused, not read from rows of unknown keys";
  EXPECT_EQ(ValueReads(ids[2], 3), "-/0/0/0") << "every read is refused";
  EXPECT_EQ(ErrorOf([&] { PutValue("Разряд", ids[2], 0, 9); }), persons::SValuesNotReread);
  System->ExecQuickQuery("drop trigger refuse");
  // The trigger is gone by now; what still refuses is the state of the values in memory.
  EXPECT_FALSE(Switch(admin.Get())) << "no rewrite from rows not read back";
  EXPECT_FALSE(OpenPersons()->Scrambling());
  EXPECT_EQ(Names(), plainNames);
  EXPECT_EQ(ParamRows(), plainParams);

  // A re-read that fails keeps the refusal; one that goes through lifts it.
  EXPECT_THROW(CadresFixture::Module->ReopenData(), std::exception);
  EXPECT_EQ(grade(), "none");
  System->ExecQuickQuery("drop view Kin");
  System->ExecQuickQuery(kinTable);
  CadresFixture::Module->ReopenData();
  EXPECT_FALSE(notReread());
  EXPECT_EQ(grade(), "3");
  EXPECT_EQ(ValueReads(ids[2], 3), "3/100/1/1");
  ASSERT_TRUE(Switch(admin.Get()));
  EXPECT_TRUE(OpenPersons()->Scrambling());
  EXPECT_EQ(grade(), "3");
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where IntValue = 3"),
            std::to_string(persons::TIdMix("Ключ").EncryptID(ids[2])));
}

// Another server of the configuration switched on: it rewrote both tables
// and stored the switch. The next person written here follows it first.
TEST_F(PersonsTypedTest, AnotherServersSwitchIsFollowedBeforeAWrite) {
  WithKey();
  std::vector<Integer> ids;
  for (Integer i = 0; i < 5; ++i) {
    ids.push_back(AddPerson((Surname(static_cast<size_t>(i)) + " Имя").c_str(), 1));
    PutValue("Разряд", ids.back(), 0, i + 1);
  }
  const persons::TIdMix mix("Ключ");
  // Mixes the two name keys as the other server would, straight in SQL. Patronymic is left alone:
  // these persons have none, and stoi on its empty text would throw.
  for (const Integer id : ids)
    for (const char* column : {"SurName", "FirstName"})
      System->ExecQuickQuery(AnsiString("update Persons set ") + column + " = " +
                             std::to_string(mix.EncryptID(std::stoi(Stored(id, column)))) + " where ID = " +
                             std::to_string(id));
  for (const Integer id : ids)
    System->ExecQuickQuery("update PersonParamValues set PersonID = " + std::to_string(mix.EncryptID(id)) +
                           " where PersonID = " + std::to_string(id));
  Setting("Шифрование данных", true);
  // Nothing has told the running module yet; it takes up the stored setting when the next write
  // begins.
  EXPECT_FALSE(OpenPersons()->Scrambling());

  const Integer made = Typed(NewSession("clerk").Get(), 2040, "Новиков Олег", nullptr);
  EXPECT_TRUE(OpenPersons()->Scrambling());
  // The new key must be mixed: written plain into a table that is already mixed, it would later be
  // decoded to another name.
  EXPECT_EQ(Stored(made, "SurName"), std::to_string(mix.EncryptID(NameKey("Фамилии", "Новиков"))));
  EXPECT_EQ(Personal()->GetPersonName(made, 0, 0), "Новиков Олег");
  EXPECT_EQ(Personal()->GetPersonName(ids[3], 0, 0), Surname(3) + " Имя");
  EXPECT_EQ(OpenPersons()->GetPersonValue(OpenPersons()->ParamNameID("Разряд"), 0, ids[3], 0), 4)
      << "the personnel records follow too";
}

// Sessions reading names and parameters while the switch runs on and off
// see each person whole: never a name decoded with the other scrambler.
TEST_F(PersonsTypedTest, ReadersDuringTheSwitchSeeOneStateOrTheOther) {
  WithKey();
  std::vector<Integer> ids;
  for (Integer i = 0; i < 60; ++i) {
    ids.push_back(AddPerson((Surname(static_cast<size_t>(i)) + " Имя").c_str(), 1));
    PutValue("Разряд", ids.back(), 0, i + 1);
  }
  const Integer grade = OpenPersons()->ParamNameID("Разряд");
  const TComPtr<TSession> admin = User("boss", -1, true);
  std::atomic<bool> stop{false};
  std::atomic<Integer> wrong{0}, reads{0};
  std::vector<std::thread> readers;
  for (Integer t = 0; t < 3; ++t)
    readers.emplace_back([&, t] {
      // Each reader starts at its own index and steps by 7; 7 and 60 share no divisor, so it comes
      // round to all 60 persons.
      for (size_t i = static_cast<size_t>(t); !stop; i = (i + 7) % ids.size()) {
        if (Personal()->GetPersonName(ids[i], 0, 0) != Surname(i) + " Имя") ++wrong;
        if (OpenPersons()->GetPersonValue(grade, 0, ids[i], 0) != static_cast<Integer>(i) + 1) ++wrong;
        ++reads;
      }
    });
  for (Integer round = 0; round < 4; ++round) {
    EXPECT_TRUE(Switch(admin.Get()));
    EXPECT_TRUE(Switch(admin.Get(), {qrv::IntDate()}));
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // Without at least one read, zero wrong answers would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
