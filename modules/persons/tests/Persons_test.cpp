// The persons directory over SQLite beside the real personnel records:
// the table as it opens, person values under the flags of their
// parameters, name texts on a date, tab numbers, the search of persons,
// finding or creating one, IPersonal, persons as objects, scrambled name
// keys and persons created by many sessions at once.
#include "PersonsFixture.h"

#include "DateUtils.h"
#include "ObjLinksX.h"
#include "ParamExchanger.h"
#include "ParamValue.h"
#include "PayDays.h"
#include "UText.h"
#include "uPersonImage.h"

#include <algorithm>
#include <thread>

namespace {

using namespace personstest;

// The shared base of the tests over the opened table; the grid tests further down build on it too.
// Tests check a change from both ends: through the module's own services and through StoredName,
// which asks the database directly.
class PersonsTest : public PersonsFixture {
 protected:
  // A column of a stored person changed as the module changes one.
  void SetColumn(Integer id, const char* column, Integer value) {
    qrv::TDataManager* dm = OpenPersons()->Persons();
    // Both holds cover the lookup, the change and ModifyRecord, so the record pointer is used only
    // under the lock. The read hold is taken first and the write hold inside it.
    qrv::TDataReadHold read(dm);
    qrv::TDataWriteHold write(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(id, rec));
    dm->FindField(column)->SetAsInteger(rec, value);
    dm->ModifyRecord(rec);
  }
  // Makes services other than those already bound unreachable, and this
  // one too.
  void Without(const plat::TGUID& iid) {
    // The services stay unreachable until the test ends, so the tests call this after everything
    // that still needs them.
    Project->Interfaces.erase(iid);
    Project->OnClassOf = nullptr;
  }
  // The stored key of a name column as the database holds it.
  AnsiString StoredName(Integer id, const char* column) {
    return Scalar(System.get(), AnsiString("select ") + column + " from Persons where ID = " + std::to_string(id));
  }
};

TEST_F(PersonsTest, TheTableIsPreparedWhenItOpens) {
  persons::TpmPersons* module = OpenPersons();
  EXPECT_EQ(module->GetModuleIdent(), "persons");
  EXPECT_EQ(module->Version(), 268770220);
  qrv::TDataManager* dm = module->Persons();
  ASSERT_TRUE(dm->Active());
  // The subdivision code in this fixture has three parts: the first goes into GroupID and the
  // further ones into GroupID1 and GroupID2. The two extra columns must appear in the index as
  // well as in both statements below; missing from one of those, a part would be lost on insert or
  // on update.
  EXPECT_EQ(dm->IndexFieldNames(), "GroupID;GroupID1;GroupID2") << "one column per further code part";
  EXPECT_EQ(dm->GetSQL(qrv::swInsertData, 0),
            "insert into Persons\r\n"
            "  (ID,GroupID,SurName,FirstName,Patronymic,Sex,BirthDate,TabNum,Options,GroupID1,GroupID2)\r\n"
            "values\r\n"
            "  (~ID,~GroupID,~SurName,~FirstName,~Patronymic,~Sex,~BirthDate,~TabNum,~Options,~GroupID1,~GroupID2)");
  EXPECT_EQ(dm->GetSQL(qrv::swModifyData, 0),
            "update Persons set\r\n  GroupID = ~GroupID,\r\n  SurName = ~SurName,\r\n  FirstName = ~FirstName,\r\n"
            "  Patronymic = ~Patronymic,\r\n  Sex = ~Sex,\r\n  BirthDate = ~BirthDate,\r\n  TabNum = ~TabNum,\r\n"
            "  Options = ~Options,\r\n  GroupID1 = ~GroupID1,\r\n  GroupID2 = ~GroupID2\r\nwhere\r\n  ID = ~ID");
  for (const char* label : {"КартинкаЗаписи", "ТекстКартинки"}) {
    qrv::TDataField* field = nullptr;
    for (Integer i = 0; i < dm->FieldCount(); ++i)
      if (dm->GetField(i)->DisplayLabel() == label) field = dm->GetField(i);
    ASSERT_TRUE(field) << label;
    EXPECT_TRUE(field->Calculated()) << label;
  }
  // The code parts are stored and read back with the record.
  const Integer id = AddPerson("Петров Иван", 1);
  RestartPersons();
  EXPECT_EQ(Personal()->GetPersonDepartment(id, plat::WordFalse), 100);
  EXPECT_EQ(Personal()->GetPersonName(id, 0, 0), "Петров Иван");
  EXPECT_EQ(OpenPersons()->Persons()->IndexFieldNames(), "GroupID;GroupID1;GroupID2") << "not doubled on a rebind";
}

TEST_F(PersonsTest, ValuesFollowTheFlagsOfTheirParameter) {
  Parameter("Флаг0", 0);
  Parameter("Флаг1", 1);
  Parameter("Флаг2", 2);
  Parameter("Периодический", 2, true);
  persons::TpmPersons* module = OpenPersons();
  const Integer person = 10;
  PutValue("Флаг2", person, 0, -1);
  PutValue("Периодический", person, 0, 5);
  // Rows with an empty Stored read what the flag gives when nothing is stored: flag 0 gives -1 and
  // null, flag 1 gives 0 and not null. Under flag 2 a stored -1 reads as 1 and a stored 5 as -1,
  // yet the parameter made with the last argument true reads its 5 unchanged, though its flag is 2
  // as well.
  const struct {
    const char* Name;
    const char* Stored;  // what is stored before the read, "" nothing
    Integer Value;
    bool IsNull;
  } reads[] = {{"Флаг0", "", -1, true},  {"Флаг1", "", 0, false},     {"Флаг2", "-1", 1, false},
               {"Флаг2", "5", -1, false}, {"Периодический", "5", 5, false}};
  for (const auto& r : reads) {
    if (*r.Stored) PutValue(r.Name, person, 0, std::stoi(r.Stored));
    // Starts as the opposite of the expected answer, so a call that left it unset would fail.
    bool isNull = !r.IsNull;
    EXPECT_EQ(module->GetValueByName(r.Name, 0, person, 0, &isNull), r.Value) << r.Name << " " << r.Stored;
    EXPECT_EQ(isNull, r.IsNull) << r.Name << " " << r.Stored;
  }
  // A value equal to the default deletes what is stored.
  const AnsiString flag1 = "NameID = " + std::to_string(NameID("Флаг1"));
  // Under flag 1 the default is 0. Writing 7 leaves one row, read as person, group key, parameter,
  // date and value; writing 0 afterwards removes the row instead of storing a zero, and the flag
  // supplies the 0 on a later read.
  module->SetValueByName(nullptr, "Флаг1", 0, person, 0, 7);
  EXPECT_EQ(StoredRows(flag1), "10,0," + std::to_string(NameID("Флаг1")) + ",0,7");
  module->SetValueByName(nullptr, "Флаг1", 0, person, 0, 0);
  EXPECT_EQ(StoredRows(flag1), "");
}

TEST_F(PersonsTest, ValuesByNameReachTheColumnsUndated) {
  persons::TpmPersons* module = OpenPersons();
  const Integer id = AddPerson("Петров Иван", 1, 0, 40000);
  const Integer birth = NameID(persons::BirthDateName);
  EXPECT_EQ(module->GetValueByName(persons::BirthDateName, 0, id, 0), 40000);
  // A date of 0 means the column itself, for reading and for writing, and so no row appears in the
  // parameter table. With a date of 100 the same name makes a dated row there instead.
  module->SetValueByName(nullptr, persons::BirthDateName, 0, id, 0, 41000);
  EXPECT_EQ(StoredName(id, "BirthDate"), "41000") << "the column, stored";
  EXPECT_EQ(StoredRows(), "") << "no parameter";
  module->SetValueByName(nullptr, persons::BirthDateName, 0, id, 0, -1);
  EXPECT_EQ(StoredName(id, "BirthDate"), "") << "-1 clears the column";
  module->SetValueByName(nullptr, persons::BirthDateName, 0, id, 100, 5);
  EXPECT_EQ(StoredRows(), std::to_string(id) + ",0," + std::to_string(birth) + ",100,5") << "dated: a parameter";
  EXPECT_EQ(module->GetValueByName(persons::BirthDateName, 0, 999, 0), 0) << "no such person";
}

TEST_F(PersonsTest, NameTextsInEveryForm) {
  const Integer petrov = AddPerson("Петров Иван Сергеевич", 2, Tab(2, 42));
  const Integer anna = AddPerson("Сидорова Анна-Мария", 1);
  const Integer nowhere = AddPerson("Д'Арк Жанна", 3, Tab(0, 7));
  const Integer hostile = AddPerson("О\"Брайен--\xA0Ли", 1);
  // The flags add up: 1 puts initials after the surname, 8 puts them before it, 16 leaves out the
  // patronymic, 2 leads with the tab number and 4 ends with the subdivision. So 1 | 2 for Петров,
  // number 42 of type 2, gives "[Б 00042] Петров И. С.". Анна has no number, so 2 prints nothing
  // for her; Жанна's number has prefix 0 and shows no letter. With no patronymic the initials end
  // in a space.
  const struct {
    const Integer* ID;
    Integer Flags;
    Integer Date;
    const char* Text;
  } cases[] = {{&petrov, 0, 0, "Петров Иван Сергеевич"},
               {&petrov, 1, 0, "Петров И. С."},
               {&petrov, 8, 0, "И.С. Петров"},
               {&petrov, 16, 0, "Петров Иван"},
               {&petrov, 1 | 2, 0, "[Б 00042] Петров И. С."},
               {&petrov, 4, 0, "Петров Иван Сергеевич (ООО Ромашка)"},
               {&anna, 1, 0, "Сидорова А.-М. "},
               {&anna, 2 | 4, 0, "Сидорова Анна-Мария (Дирекция)"},
               {&nowhere, 2 | 4, 0, "[00007] Д'Арк Жанна (без отдела)"},
               {&hostile, 0, 0, "О\"Брайен--\xA0Ли"},
               {&petrov, 0, 45001, "Иванова Иван Сергеевич"},
               {&petrov, 0, 44999, "Петров Иван Сергеевич"}};
  // A surname dated 45000 overrides the column afterwards: on 45001 the text takes "Иванова", on
  // 44999 it is still "Петров", and a date of 0 ignores the dated value. First name and patronymic
  // have no dated value here and come from the columns.
  PutValue("Фамилия", petrov, 45000, NameKey("Фамилии", "Иванова"));
  for (const auto& c : cases)
    EXPECT_EQ(Personal()->GetPersonName(*c.ID, c.Flags, c.Date), c.Text) << *c.ID << "/" << c.Flags << "/" << c.Date;
  EXPECT_EQ(Personal()->GetPersonName(999, 0, 0), "") << "no such person";
  Without(qrv::IDepartments::IID);
  EXPECT_EQ(Personal()->GetPersonName(petrov, 4, 0), "Петров Иван Сергеевич (без отдела)") << "no subdivisions";
}

TEST_F(PersonsTest, TabNumberTexts) {
  persons::TpmPersons* module = OpenPersons();
  EXPECT_EQ(module->TabNumberChars(), "АБ") << "the first letters of the subdivision types";
  // The digits are padded to five but not cut, so 1234567 stays whole. The letter is picked by
  // prefix, 1 for "А" and 2 for "Б", and prefix 0 prints none. A number of 0 means no number and
  // gives an empty text, so the way back through ParseTabNumber is skipped for it.
  const struct {
    Integer Tab;
    const char* Text;
  } texts[] = {{Tab(2, 42), "Б 00042"}, {Tab(0, 42), "00042"}, {0, ""}, {Tab(1, 1234567), "А 1234567"}};
  for (const auto& t : texts) {
    EXPECT_EQ(module->TabNumberText(t.Tab), t.Text);
    if (t.Tab) EXPECT_EQ(module->ParseTabNumber(t.Text), t.Tab) << t.Text;
  }
  EXPECT_EQ(module->ParseTabNumber("б 42"), Tab(2, 42)) << "letters in any case";
}

TEST_F(PersonsTest, NewTabNumbersTheLowestFreeOrFromTheSequence) {
  Setting("Уникальность табельных номеров", true);
  AddPerson("Первый", 1, Tab(1, 1));
  AddPerson("Второй", 1, Tab(1, 2));
  AddPerson("Четвёртый", 1, Tab(1, 4));
  AddPerson("Чужой", 2, Tab(2, 3));
  persons::TpmPersons* module = OpenPersons();
  // Each prefix is counted apart: prefix 1 has 1, 2 and 4, so 3 is the lowest gap; prefix 2 has
  // just 3, so it begins at 1. While the check for unique numbers is on, the sequence is not drawn
  // at all.
  EXPECT_EQ(module->NextTabNumber(1), Tab(1, 3));
  EXPECT_EQ(module->NextTabNumber(2), Tab(2, 1));
  EXPECT_EQ(Sequencer->Draws, 0);

  // With the check off, numbers come from a sequence, named after the subdivision type or by the
  // bare "Сотрудники" for prefix 0. The fake keeps one counter for all names, which is why the
  // second call gets 2.
  module->SetCheckUniqueNumbers(false);
  EXPECT_EQ(module->NextTabNumber(2), Tab(2, 1));
  EXPECT_EQ(Sequencer->LastName, "Сотрудники_Бухгалтерия");
  EXPECT_EQ(module->NextTabNumber(0), Tab(0, 2));
  EXPECT_EQ(Sequencer->LastName, "Сотрудники");
  Sequencer->Next = 4;
  EXPECT_EQ(module->NextTabNumber(1), Tab(1, 5)) << "a taken number is passed over";
  // A sequence that answers only taken numbers is given up.
  Sequencer->Stuck = true;
  Sequencer->Next = 1;
  Sequencer->Draws = 0;
  EXPECT_EQ(module->NextTabNumber(1), Tab(1, 0));
  EXPECT_EQ(Sequencer->Draws, persons::MaxSequenceDraws);
  Sequencer->Next = persons::MaxTabNumber + 1;
  EXPECT_EQ(module->NextTabNumber(1), Tab(1, 0)) << "a number beyond 24 bits is never given";
  // The switch is stored for the next binding.
  RestartPersons();
  module = OpenPersons();
  EXPECT_FALSE(module->CheckUniqueNumbers());
  Without(qrv::ISequencer::IID);
  EXPECT_EQ(module->NextTabNumber(2), Tab(2, 0)) << "no sequence";
}

TEST_F(PersonsTest, SearchAndFindOrCreate) {
  const Integer petrov = AddPerson("Петров Иван Сергеевич", 1, Tab(1, 1));
  const Integer petrova = AddPerson("Петрова Анна", 2, Tab(2, 2));
  AddPerson("Сидоров Пётр", 1, Tab(1, 3));
  // Each match becomes "text=ID", joined by "; ", so one string compares the order, the shown text
  // and the person behind it. A search without matches must still hand back a list object; the
  // loop's own test for it keeps a failing case from crashing.
  auto find = [&](const char* text, Integer prefix, qrv::IClientSession* session = nullptr) {
    TComPtr<qrv::IAnsiStrings> list;
    Personal()->FindPersons(text, list, prefix, session);
    EXPECT_TRUE(list) << "always a list";
    AnsiString found;
    for (Integer i = 0; list && i < list->Get_Count(); ++i)
      found += (found.empty() ? "" : "; ") + list->Get_Item(i) + "=" + std::to_string(list->Get_ObjRef(i));
    return found;
  };
  TComPtr<TOrgSession> clerk(plat::Construct<TOrgSession>());
  clerk->DefaultRights = -1;
  clerk->Codes = {200};
  const std::string p = std::to_string(petrov), pa = std::to_string(petrova);
  // Each word typed must begin the name in the same place: "Петров Ив" fits one person, and
  // "Петров Иван Н" fits none because "Сергеевич" does not begin with Н. A prefix of 2 keeps
  // numbers with the letter Б, while -1 takes both. Empty text and two words of digits find nobody
  // rather than everybody.
  const struct {
    const char* Text;
    Integer Prefix;
    qrv::IClientSession* Session;
    std::string Found;
  } cases[] = {{"Петр", -1, nullptr,
                "[А 00001] Петров Иван Сергеевич (Дирекция)=" + p + "; [Б 00002] Петрова Анна (Бухгалтерия)=" + pa},
               {"Петр", 2, nullptr, "[Б 00002] Петрова Анна (Бухгалтерия)=" + pa},
               {"Петров Ив", -1, nullptr, "[А 00001] Петров Иван Сергеевич (Дирекция)=" + p},
               {"Петров Иван Н", -1, nullptr, ""},
               {"Петр", -1, clerk.Get(), "[Б 00002] Петрова Анна (Бухгалтерия)=" + pa},
               {"", -1, nullptr, ""},
               {"12 34", -1, nullptr, ""}};
  for (const auto& c : cases) EXPECT_EQ(find(c.Text, c.Prefix, c.Session), c.Found) << c.Text << "/" << c.Prefix;

  persons::TpmPersons* module = OpenPersons();
  EXPECT_EQ(module->FindOrCreatePerson("Петров Иван Сергеевич", -1, 0, nullptr), petrov);
  EXPECT_EQ(module->FindOrCreatePerson("Петрова", -1, 0, nullptr), petrova) << "one match";
  EXPECT_EQ(module->FindOrCreatePerson("Петров", -1, 0, nullptr), 0) << "two matches, a surname only";
  // The third argument decides what an unclear name does: with 0 "Петров" answers 0, as it begins
  // both Петров and Петрова; with 1 the same text makes a new person in "Новые сотрудники",
  // without a tab number.
  const Integer created = module->FindOrCreatePerson("Петров", -1, 1, nullptr);
  EXPECT_NE(created, 0);
  EXPECT_EQ(Departs->Created, 1) << "\"Новые сотрудники\" made";
  EXPECT_EQ(Personal()->GetPersonName(created, 4, 0), "Петров (Новые сотрудники)");
  EXPECT_EQ(Personal()->GetTabNumber(created), "") << "no tab number";
  EXPECT_EQ(module->FindOrCreatePerson(std::to_string(Tab(1, 3)), -1, 0, nullptr), petrov + 2) << "by number";
  Without(qrv::IDepartments::IID);
  EXPECT_EQ(module->FindOrCreatePerson("Петров Иван Сергеевич", -1, 1, nullptr), 0) << "no subdivisions";
  EXPECT_EQ(find("Петр", -1), "");
}

TEST_F(PersonsTest, ThePersonService) {
  qrv::IPersonal* personal = Personal();
  const Integer b42 = AddPerson("Петров Иван", 2, Tab(2, 42));
  const Integer plain42 = AddPerson("Сидоров Пётр", 1, Tab(0, 42));
  // The second argument replaces whatever prefix the number carries: 42 with 2 finds "Б 00042",
  // and Tab(1, 42) with 0 finds the number without a letter.
  EXPECT_EQ(personal->FindByTabNumber(42, 2), b42);
  EXPECT_EQ(personal->FindByTabNumber(Tab(1, 42), 0), plain42) << "the prefix is replaced";
  EXPECT_EQ(personal->FindByTabNumber(43, 0), 0);
  EXPECT_EQ(personal->GetTabNumber(b42), "Б 00042");
  EXPECT_EQ(personal->GetTabNumber(999), "");
  EXPECT_EQ(personal->GetPersonDepartment(b42, plat::WordFalse), 200);
  // WordTrue asks for the subdivision's number, 2, and WordFalse for its code, 200.
  EXPECT_EQ(personal->GetPersonDepartment(b42, plat::WordTrue), 2);
  EXPECT_EQ(personal->GetPersonDepartment(999, plat::WordFalse), 0);

  const Integer surname = NameKey("Фамилии", "Петров");
  // True means that no person holds the key in the column of that book. For 5010, which is no book
  // of names, the answer is true even though someone holds the key as a surname.
  EXPECT_TRUE(personal->NameRecordUnused(surname, 5010)) << "not a book of names";
  EXPECT_FALSE(personal->NameRecordUnused(surname, persons::hbSurnames));
  EXPECT_TRUE(personal->NameRecordUnused(NameKey("Фамилии", "Кузнецов"), persons::hbFirstNames))
      << "another column";
  EXPECT_TRUE(personal->NameRecordUnused(NameKey("Фамилии", "Кузнецов"), persons::hbSurnames)) << "no one's";

  char buffer[64];
  qrv::TText text(buffer, sizeof buffer);
  personal->GetPersonText(b42, &text, 1, 0);
  EXPECT_EQ(text.AsAnsiString(), "Петров И. ");
  // The buffer still holds Петров's text from the call before, so an empty result shows that an
  // unknown person clears it.
  personal->GetPersonText(999, &text, 1, 0);
  EXPECT_TRUE(text.IsEmpty());

  // Dismissed only after the dismissal date.
  Params->SetWorkRangeDate(b42, 0, qrv::wrAccession, 44000);
  Params->SetWorkRangeDate(b42, 0, qrv::wrDismissal, 45000);
  // On the dismissal day 45000 the person still counts as employed; 45001 is the first dismissed
  // date. The flag starts as true, so the first case fails unless the call writes it.
  const struct {
    Integer Date;
    bool Dismissed;
  } dates[] = {{45000, false}, {45001, true}};
  for (const auto& d : dates) {
    Integer tab = 0;
    AnsiString name;
    WordBool dismissed = plat::WordTrue;
    ASSERT_TRUE(personal->GetPersonInfo(b42, d.Date, tab, name, dismissed));
    EXPECT_EQ(tab, Tab(2, 42));
    EXPECT_EQ(name, "Петров Иван");
    EXPECT_EQ(dismissed != 0, d.Dismissed) << d.Date;
  }
  Integer tab = -5;
  AnsiString name = "x";
  WordBool dismissed = plat::WordTrue;
  EXPECT_FALSE(personal->GetPersonInfo(999, 45000, tab, name, dismissed));
  EXPECT_EQ(tab, -5) << "left untouched";

  // A move keeps the digits and takes the new subdivision's letter.
  personal->SetPersonDepartment(b42, 1);
  EXPECT_EQ(personal->GetTabNumber(b42), "А 00042");
  EXPECT_EQ(personal->GetPersonDepartment(b42, plat::WordTrue), 1);
  EXPECT_EQ(StoredName(b42, "TabNum"), std::to_string(Tab(1, 42)));

  // The first hire date stays.
  personal->SetAccessionDate(plain42, 43000);
  personal->SetAccessionDate(plain42, 43500);
  EXPECT_EQ(OpenPersons()->GetValueByName("ДатаПриема", 0, plain42, 0), 43000);
}

TEST_F(PersonsTest, PersonsAsObjects) {
  persons::TpmPersons* module = OpenPersons();
  // Types 2040 to 2059 share the base 2040; a type outside that range, on either side, is its own
  // base.
  for (const auto& [type, base] : {std::pair{2059, 2040}, std::pair{2040, 2040}, std::pair{2060, 2060},
                                   std::pair{2039, 2039}})
    EXPECT_EQ(module->GetBaseObjType(static_cast<plat::Word>(type)), base) << type;
  // The letter comes from the type where it carries a usable prefix: 2041 means 1 and "А". 2040
  // carries 0, and 2059 would be 19, more than the prefix bits hold, so both take the type of
  // "Новые сотрудники", "Б". The numbers run 1, 2, 3 across the letters.
  const Integer petrov = module->CreatePerson(2040, "Петров Пётр");
  ASSERT_NE(petrov, 0);
  EXPECT_EQ(Departs->Created, 1);
  EXPECT_EQ(Personal()->GetPersonName(petrov, 2 | 4, 0), "[Б 00001] Петров Пётр (Новые сотрудники)")
      << "the type of \"Новые сотрудники\" gives the letter; no patronymic";
  EXPECT_EQ(Personal()->GetTabNumber(module->CreatePerson(2041, "Сидоров")), "А 00002");
  EXPECT_EQ(Personal()->GetTabNumber(module->CreatePerson(2059, "Кузнецов")), "Б 00003")
      << "a type beyond the prefix bits: the subdivision's type";
  // These flags are not those of GetPersonName: 2 gives number, name and subdivision together, 3
  // and 5 the full name, 4 the tab number alone and 0 the initials. For type 2031 the ID is itself
  // a tab number and just its digits are shown, without the letter of prefix 2.
  const struct {
    Integer Type;
    Integer ID;
    Integer Flags;
    const char* Name;
  } names[] = {{2031, Tab(2, 42), 0, "00042"},       {2040, petrov, 2, "[Б 00001] Петров Пётр (Новые сотрудники)"},
               {2040, petrov, 3, "Петров Пётр"},     {2045, petrov, 5, "Петров Пётр"},
               {2040, petrov, 4, "Б 00001"},         {2040, petrov, 0, "Петров П. "}};
  for (const auto& n : names) {
    qrv::TObjectValueInfo info{n.Type, n.ID, n.Flags, 0};
    EXPECT_EQ(module->ObjectName(info), n.Name) << n.Type << "/" << n.Flags;
  }
}

TEST_F(PersonsTest, ScrambledNameKeys) {
  // The setting and the key file must be in place before OpenPersons, since the module reads them
  // as it opens. The file gives the persons and the cadres entries the same word.
  Setting("Шифрование данных", true);
  const std::string path = Folder.File("personal.key");
  keytest::WriteFile(path, keytest::KeyTree({{"default", "persons", "Ключ"}, {"default", "cadres", "Ключ"}}), 0600);
  Project->Settings["PrivateKeys"] = "file~" + path;
  persons::TpmPersons* module = OpenPersons();
  ASSERT_TRUE(module->Scrambling());
  const Integer id = AddPerson("Петров Иван", 2, Tab(2, 1));
  const Integer key = NameKey("Фамилии", "Петров");
  EXPECT_NE(StoredName(id, "SurName"), std::to_string(key)) << "the stored key is mixed";
  EXPECT_EQ(Personal()->GetPersonName(id, 0, 0), "Петров Иван");
  // Callers pass the plain key of the book and the module mixes it for the comparison; matching
  // the plain key against the column would call the name unused.
  EXPECT_FALSE(Personal()->NameRecordUnused(key, persons::hbSurnames));
  TComPtr<qrv::IAnsiStrings> list;
  Personal()->FindPersons("Петров Ив", list, -1, nullptr);
  ASSERT_EQ(list->Get_Count(), 1);
  // A name picked as a key reads back the same.
  qrv::TDataManager* dm = module->Persons();
  {
    qrv::TDataReadHold read(dm);
    qrv::TDataWriteHold write(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(id, rec));
    // The caller encodes here: SetAsInteger puts the number into the record as it is, so a plain
    // key would be decoded on reading into another name.
    module->NameField(1)->SetAsInteger(rec, module->NameField(1)->EncodeKey(NameKey("Имена", "Пётр")));
    dm->ModifyRecord(rec);
  }
  EXPECT_EQ(Personal()->GetPersonName(id, 0, 0), "Петров Пётр");
  // A rebind doubles nothing.
  RestartPersons();
  EXPECT_EQ(OpenPersons()->TabNumberChars(), "АБ");
  EXPECT_EQ(Personal()->GetPersonName(id, 2, 0), "[Б 00001] Петров Пётр");

  // Without the key names read empty and new persons are refused.
  RestartPersons();
  // The path changes between the restart and the next OpenPersons, for the key is read as the
  // module opens. The setting still says on, and the missing key does not turn scrambling off:
  // names read empty and creation stops, which keeps plain keys out of a mixed table. The count of
  // 1 confirms that nothing was written.
  Project->Settings["PrivateKeys"] = "file~" + Folder.File("absent.key");
  EXPECT_TRUE(OpenPersons()->KeyMissing());
  EXPECT_EQ(Personal()->GetPersonName(id, 0, 0), "");
  EXPECT_EQ(OpenPersons()->FindOrCreatePerson("Сидоров", -1, 1, nullptr), 0);
  EXPECT_EQ(ErrorOf([&] { OpenPersons()->CreatePerson(2040, "Сидоров"); }), persons::SKeyMissing);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Persons"), "1");
}

TEST_F(PersonsTest, SessionsCreatingPersonsAtOnceGetDistinctNumbers) {
  Setting("Уникальность табельных номеров", true);
  persons::TpmPersons* module = OpenPersons();
  constexpr Integer Threads = 8, Each = 5;
  std::vector<std::thread> threads;
  std::atomic<Integer> failed{0};
  for (Integer t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (Integer i = 0; i < Each; ++i)
        if (module->CreatePerson(2040, "Сотрудник" + std::to_string(t)) == 0) ++failed;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed, 0);
  // 8 threads with 5 persons each make 40 numbers. 40 distinct ones with 40 as the highest can
  // only be 1 to 40 without a gap; a number given twice would lower the count.
  EXPECT_EQ(Scalar(System.get(), "select count(distinct TabNum) from Persons"), std::to_string(Threads * Each));
  EXPECT_EQ(Scalar(System.get(), "select max(TabNum) from Persons"), std::to_string(Tab(2, Threads * Each)));
}

}  // namespace

// The person grid as the client uses it: records posted to a session's
// image of a subdivision; the events a request alone cannot reach called
// as the book manager calls them.
class PersonsGridTest : public PersonsTest {
 protected:
  std::unique_ptr<qrv::TXMLNodes> Grid(qrv::IClientSession* session, Integer department, const qrv::TXMLNodes& tree) {
    return BookRequest(OpenPersons(), session, "ObjType=2040,SectionID=1,GroupID=" + std::to_string(department), tree);
  }
  static void AddValues(qrv::TXMLNodes& tree, TValues values) {
    // Column names and values are two parallel lists: the value at a position belongs to the name
    // at the same one. A second call on the same tree would add a new record but append its names
    // after the first ones, so the helper is called once per tree.
    qrv::TXMLNodes* names = tree.NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* data = tree.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (const auto& [name, value] : values) {
      names->Add(name);
      data->Add(value);
    }
  }
  // A new person typed into the grid: the grid's new record first, then
  // the record posted with the values typed. The error raised, or empty.
  AnsiString PostNew(Integer department, TValues values, qrv::IClientSession* session = nullptr) {
    if (!session) session = Admin.Get();
    // Both requests run inside ErrorOf, so an error from either is returned. A failed assertion
    // leaves the lambda only: the test is marked failed, but the caller gets an empty text and
    // goes on.
    return ErrorOf([&] {
      qrv::TXMLNodes ask;
      ask.SetValue("Command", "CreateRecord");
      std::unique_ptr<qrv::TXMLNodes> made = Grid(session, department, ask);
      ASSERT_TRUE(made);
      std::unique_ptr<qrv::TXMLNodes> post = NewRecordPost(*made, values, "FIO");
      ASSERT_TRUE(post);
      Grid(session, department, *post);
    });
  }
  // A stored person edited in the grid of its subdivision.
  AnsiString PostEdit(Integer department, Integer key, TValues values) {
    auto* books = Persons->BookManager();
    auto* context = dynamic_cast<qrv::TBookContext*>(Persons->GetContext(Admin.Get()));
    qrv::TBookImage* image = nullptr;
    EXPECT_TRUE(books->CheckImage(context, persons::otPerson, 1, image));
    if (!image) return "no image";
    // The post changes a record that its list already holds, so the image is first filled for the
    // department and placed on the person. It is the image with number 1, the same as the section
    // in Grid, so the post works on this very list.
    image->SetGroupID(department);
    image->CheckActive();
    EXPECT_TRUE(image->CheckRecordLocation(key));
    qrv::TXMLNodes post;
    post.SetValue("Command", "PostRecord");
    post.SetValue("RecordKey", std::to_string(key));
    AddValues(post, values);
    return ErrorOf([&] { Grid(Admin.Get(), department, post); });
  }
  // The newest person has the highest ID. With no persons max(ID) is null and stoi would throw, so
  // a person must have been stored before.
  Integer LastID() { return std::stoi(Scalar(System.get(), "select max(ID) from Persons")); }
  AnsiString JoinedNames(Integer id) {
    AnsiString text;
    for (Integer i = 0; i < 3; ++i) {
      const char* books[] = {"Фамилии", "Имена", "Отчества"};
      const AnsiString key = StoredName(id, i == 0 ? "SurName" : i == 1 ? "FirstName" : "Patronymic");
      // The stored key is looked up in the book as it is, so this works while keys are not mixed.
      // An empty column gives an empty part: a surname alone reads "Сидоров//".
      text += (i ? "/" : "") + (key.empty() ? AnsiString() : NameBooks[books[i]]->GetCodeName(std::stoi(key)));
    }
    return text;
  }
  qrv::TDataField* Field(const char* name) { return Persons->Persons()->FindField(name); }
  // A posted copy of a new person, freed with the test.
  void* Work() {
    void* work = OpenPersons()->Persons()->CreateRecord();
    Works.push_back(work);
    return work;
  }
  void TearDown() override {
    for (void* work : Works) Persons->Persons()->DisposeRecord(work);
    PersonsTest::TearDown();
  }
  std::vector<void*> Works;
};

TEST_F(PersonsGridTest, EditedRecordsAreChecked) {
  const Integer locked = AddPerson("Петров Иван", 1);
  SetColumn(locked, "Options", persons::poLocked);
  EXPECT_EQ(PostEdit(1, locked, {{"Sex", "Ж"}}), persons::SNameLocked);

  // Runs of spaces are squeezed, the first three words become surname, first name and patronymic,
  // and a fourth is dropped; letter case stays as typed. Text without a letter gives no surname
  // and is refused.
  const struct {
    const char* FullName;
    const char* Error;
    const char* Names;  // the three texts stored
  } names[] = {{"  петров   иван  сергеевич  лишнее", "", "петров/иван/сергеевич"},
               {"Сидоров", "", "Сидоров//"},
               {"12, 34.", persons::SNameIncomplete, ""},
               {"!!!", persons::SNameIncomplete, ""}};
  for (const auto& n : names) {
    const Integer before = Persons->Persons()->RecordCount();
    EXPECT_EQ(PostNew(1, {{"FIO", n.FullName}}), n.Error) << n.FullName;
    if (*n.Error) {
      EXPECT_EQ(Persons->Persons()->RecordCount(), before) << "nothing stored";
      continue;
    }
    const Integer id = LastID();
    EXPECT_EQ(JoinedNames(id), n.Names) << n.FullName;
  }

  // A sex left out is read from the patronymic's ending, in either case of letters; a sex that was
  // posted wins, so "Петровна" with "М" stays "М".
  const struct {
    const char* Patronymic;
    const char* Sex;
    const char* Stored;
  } sexes[] = {{"Петрович", "", "М"}, {"ПЕТРОВИЧ", "", "М"}, {"Петровна", "", "Ж"}, {"Петровна", "М", "М"}};
  for (const auto& s : sexes) {
    if (*s.Sex)
      EXPECT_EQ(PostNew(1, {{"SurName", "Кузнецов"}, {"Patronymic", s.Patronymic}, {"Sex", s.Sex}}), "");
    else
      EXPECT_EQ(PostNew(1, {{"SurName", "Кузнецов"}, {"Patronymic", s.Patronymic}}), "");
    EXPECT_EQ(StoredName(LastID(), "Sex"), s.Stored) << s.Patronymic << "/" << s.Sex;
  }
}

TEST_F(PersonsGridTest, PersonsOfTheSameNameAreReported) {
  Setting("Проверка уникальности ФИО и ДР", true);
  const Integer first = AddPerson("Петров Иван Сергеевич", 1, Tab(1, 1), 30000);
  AddPerson("Петров Иван Сергеевич", 2, Tab(2, 2), 20000);
  AddPerson("Петров Иван Сергеевич", 3, Tab(0, 3), 30000);
  AddPerson("Петров Иван", 1, Tab(1, 4), 30000);
  const AnsiString full = "Петров Иван Сергеевич";
  // Without a birth date all three namesakes count, sorted 20000, 30000, 30000. With 30000 two
  // remain, and with 10000 none, so that person is stored. The edit then gives the first person
  // the date 20000, which leaves the second as the one match.
  EXPECT_EQ(PostNew(1, {{"FIO", full}}), AnsiString(persons::SDuplicatesNames) +
                                              "\r\n[Б 00002] Петров Иван Сергеевич (ООО Ромашка)"
                                              "\r\n[А 00001] Петров Иван Сергеевич (Дирекция)"
                                              "\r\n[00003] Петров Иван Сергеевич (без отдела)")
      << "in birth-date order";
  EXPECT_EQ(PostNew(1, {{"FIO", full}, {"BirthDate", qrv::IntDateToText(30000)}}),
            AnsiString(persons::SDuplicatesBirth) +
                "\r\n[А 00001] Петров Иван Сергеевич (Дирекция)"
                "\r\n[00003] Петров Иван Сергеевич (без отдела)");
  EXPECT_EQ(PostNew(1, {{"FIO", full}, {"BirthDate", qrv::IntDateToText(10000)}}), "") << "no one born that day";
  EXPECT_EQ(PostEdit(1, first, {{"FIO", "Петров Иван Сергеевич"}, {"BirthDate", qrv::IntDateToText(20000)}}),
            AnsiString(persons::SDuplicatesBirth) + "\r\n[Б 00002] Петров Иван Сергеевич (ООО Ромашка)")
      << "the edited record itself is left out";
  // Only subdivisions the session may see count.
  TComPtr<TOrgSession> clerk(plat::Construct<TOrgSession>());
  clerk->DefaultRights = -1;
  clerk->Project = Project.Get();
  clerk->UserName = "clerk";
  Sessions.push_back(TComPtr<TSession>(clerk.Get()));
  // The namesake born on 20000 is in the subdivision with code 200, outside the clerk's codes, so
  // the post goes through.
  clerk->Codes = {100, 300};
  EXPECT_EQ(PostNew(1, {{"FIO", full}, {"BirthDate", qrv::IntDateToText(20000)}}, clerk.Get()), "");
}

TEST_F(PersonsGridTest, NewRecordsDeletionsAndTheListImage) {
  OpenPersons();
  auto* book = plat::Construct<qrv::TBookImage>(nullptr);
  book->SetGroupID(2);
  void* work = Work();
  Persons->BookManager()->OnNewImageRecord(book, work, nullptr, nullptr);
  EXPECT_EQ(Field("GroupID")->GetAsInteger(work), 200);
  EXPECT_EQ(Persons->TabNumberText(Field("TabNum")->GetAsInteger(work)), "Б 00001") << "the sequence of the type";

  // Deletion asks the usage check.
  const Integer id = AddPerson("Петров Иван", 2);
  struct TLinker : plat::TInterfaced<plat::TInterfacedObject, qrv::IObjectLinker> {
    bool Refuse = false;
    AnsiString Reason;
    WordBool CanDeleteObject(qrv::IClientSession*, Integer objType, NativeInt, qrv::IXMLNodes* info) override {
      // Another question is answered 0, a refusal: the check must come for otPerson with "Last" at
      // 2059, the end of the range of person types. A wrong range would thus fail the remove()
      // that expects no error.
      if (objType != persons::otPerson || info->Get_IntVal("Last") != 2059) return 0;
      if (Refuse && !Reason.empty()) info->Set_Content(Reason);
      return plat::ToWordBool(!Refuse);
    }
    WordBool CanReplaceObject(qrv::IClientSession*, Integer, NativeInt, NativeInt) override { return -1; }
  };
  TComPtr<TLinker> linker(plat::Construct<TLinker>());
  // Calls the event that decides on the deletion, not the deletion itself, so the same person can
  // be tried again and is still in the list below.
  auto remove = [&] {
    return ErrorOf([&] {
      void* rec = nullptr;
      Persons->Persons()->FindInt32KeyBuffer(id, rec);
      Persons->BookManager()->OnDeleteImageRecord(book, rec);
    });
  };
  EXPECT_EQ(remove(), "") << "no usage check";
  Project->Interfaces[qrv::IObjectLinker::IID] = linker.Get();
  EXPECT_EQ(remove(), "");
  linker->Refuse = true;
  EXPECT_EQ(remove(), persons::SPersonInUse);
  linker->Reason = "расчётные листки";
  EXPECT_EQ(remove(), AnsiString(persons::SPersonInUse) + ": расчётные листки");

  // The list: the subdivision's persons; archived ones only where shown.
  const Integer archived = AddPerson("Архивный Иван", 2);
  AddPerson("Чужой Иван", 1);
  SetColumn(archived, "Options", persons::poArchived);
  auto list = [&] {
    qrv::TBookImage* image = nullptr;
    EXPECT_TRUE(Persons->BookManager()->CheckImage(dynamic_cast<qrv::TBookContext*>(Persons->GetContext(Admin.Get())),
                                                   persons::otPerson, 7, image));
    std::set<Integer> ids;
    auto* persons = dynamic_cast<persons::TPersonImage*>(image);
    if (!persons) return ids;
    persons->SetGroupID(2);
    persons->CheckActive();
    persons->ResetRecords(0);
    for (Integer i = 0; i < persons->RecordCount(); ++i) ids.insert(static_cast<Integer>(persons->GetKeyOfIndex(i)));
    return ids;
  };
  EXPECT_EQ(list(), std::set<Integer>{id});
  plat::Free(book);
}

// With keys mixed, a name typed into the grid and one picked from the book
// (posted as its key) are each mixed once and read back as given.
TEST_F(PersonsGridTest, NamesTypedOrPickedWhileKeysAreMixed) {
  Setting("Шифрование данных", true);
  const std::string path = Folder.File("personal.key");
  keytest::WriteFile(path, keytest::KeyTree({{"default", "persons", "Ключ"}, {"default", "cadres", "Ключ"}}), 0600);
  Project->Settings["PrivateKeys"] = "file~" + path;
  ASSERT_TRUE(OpenPersons()->Scrambling());
  const Integer id = AddPerson("Петров Иван", 1);
  const Integer peter = NameKey("Имена", "Пётр");
  const Integer sidorov = NameKey("Фамилии", "Сидоров");
  auto post = [&](const char* column, const AnsiString& text, Integer key) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "PostRecord");
    tree.SetValue("RecordKey", std::to_string(id));
    tree.NodeByName("RecordSet\\Attributes", true)->Add(column);
    // The pair of text and key is what tells the cases apart: a key of 0 means a typed text,
    // another key a name picked from the book.
    tree.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data")->AddObjectValue(text, key);
    return ErrorOf([&] { Grid(Admin.Get(), 1, tree); });
  };
  // Each row starts from the name the row before left, so the order matters: "Петров Иван", then
  // Пётр, Сидоров, Иван, Кузнецов.
  const struct {
    const char* Column;
    const char* Text;
    Integer Key;
    const char* Reads;
  } posts[] = {{"FirstName", "", peter, "Петров Пётр"},
               {"SurName", "Сидоров", sidorov, "Сидоров Пётр"},  // a key with its text
               {"FirstName", "Иван", 0, "Сидоров Иван"},         // typed
               {"SurName", "Кузнецов", 0, "Кузнецов Иван"}};
  for (const auto& p : posts) {
    PostEdit(1, id, {});  // the image holds the person
    EXPECT_EQ(post(p.Column, p.Text, p.Key), "") << p.Column << " " << p.Text;
    EXPECT_EQ(Personal()->GetPersonName(id, 0, 0), p.Reads) << p.Column << " " << p.Text;
    if (p.Key) EXPECT_NE(StoredName(id, p.Column), std::to_string(p.Key)) << "the stored key is mixed";
  }
}

// A switch asked for while a picked name is on its way from the client to
// the table waits for the post: the key is stored under the scrambler it
// was encoded with and rewritten with the others, never left mixed.
TEST_F(PersonsGridTest, ASwitchWaitsForAPostedName) {
  Setting("Шифрование данных", true);
  UseBothKeys("Ключ");
  // The post asks the subdivisions for its list after the picked key is
  // encoded: there the switch off is started on another thread.
  struct TAskedDepartments : TDepartments {
    std::function<void()> OnAsk;
    Integer LastDepartmentValue(Integer code) override {
      // The exchange empties the callback before it runs, so it fires on the first ask and later
      // asks go straight to the base class.
      if (OnAsk) std::exchange(OnAsk, nullptr)();
      return TDepartments::LastDepartmentValue(code);
    }
  };
  TComPtr<TAskedDepartments> departs(plat::Construct<TAskedDepartments>());
  Project->Interfaces[qrv::IDepartments::IID] = departs.Get();
  ASSERT_TRUE(OpenPersons()->Scrambling());
  const Integer id = AddPerson("Петров Иван", 1);
  const Integer peter = NameKey("Имена", "Пётр");
  PostEdit(1, id, {});
  std::thread switcher;
  std::atomic<bool> switched{false};
  // True until the callback clears it, so a callback that did not run would fail the check below.
  bool doneDuringPost = true;
  departs->OnAsk = [&] {
    switcher = std::thread([&] {
      EXPECT_TRUE(SwitchScrambling(Admin.Get(), {qrv::IntDate()}));
      switched = true;
    });
    // Waits up to 50 times 5 ms, 250 ms, for a switch that must not finish here. Joining the
    // thread instead would hang: the switch waits for the post and the post would wait for the
    // switch.
    for (Integer i = 0; i < 50 && !switched; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    doneDuringPost = switched;
  };
  qrv::TXMLNodes tree;
  tree.SetValue("Command", "PostRecord");
  tree.SetValue("RecordKey", std::to_string(id));
  tree.NodeByName("RecordSet\\Attributes", true)->Add("FirstName");
  tree.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data")->AddObjectValue("", peter);
  EXPECT_EQ(ErrorOf([&] { Grid(Admin.Get(), 1, tree); }), "");
  ASSERT_TRUE(switcher.joinable());
  switcher.join();
  EXPECT_FALSE(doneDuringPost) << "the switch ran inside the post";
  EXPECT_FALSE(Persons->Scrambling());
  // The switch ran after the post, so the key stored mixed has been turned back: the column holds
  // Пётр's plain key. A key stored outside the rewrite would still be mixed.
  EXPECT_EQ(StoredName(id, "FirstName"), std::to_string(peter));
  EXPECT_EQ(Personal()->GetPersonName(id, 0, 0), "Петров Пётр");
}

// A value typed into a parameter column passes the parameter's change
// program, which sees the edited person as the current one of the list
// and may change the value stored.
TEST_F(PersonsGridTest, ParameterColumnsPassTheirChangeProgram) {
  qrv::fakes::TParam grade;
  grade.ID = 40;
  grade.FieldName = "Grade";
  grade.FieldType = 0;
  grade.ShortName = "Разряд";
  Settings->Sets[1].push_back(grade);
  struct TMachine : plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
    std::function<Integer()> CurrentKey;
    Integer Program = 0;
    Integer Key = 0;
    AnsiString Seen;
    void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer progID, plat::TVariant& params) override {
      // The parameters arrive as the address of a node tree carried in an Int64. The program reads
      // the item under Items\Item and answers by changing its Value in place; adding 1 lets the
      // test tell the program's value from the typed one.
      auto* nodes = reinterpret_cast<qrv::TXMLNodes*>(static_cast<intptr_t>(params.AsInt64()));
      qrv::TXMLNodes* item = nodes->NodeByName("Items\\Item", false);
      if (!item) return;
      Program = progID;
      Key = CurrentKey();
      Seen = item->GetValue("ShortName") + "/" + item->GetValue("DataType") + "/" + item->GetValue("ObjRef") + "/" +
             item->GetValue("Value");
      item->SetValue("Value", std::to_string(std::stoi(item->GetValue("Value")) + 1));
    }
  };
  TComPtr<TMachine> machine(plat::Construct<TMachine>());
  // Read while the program runs, so it shows which person the list holds as current at that
  // moment. Two persons are in the list and the second is edited, so a list left on its first row
  // would give another key.
  machine->CurrentKey = [this] {
    qrv::TBookImage* image = nullptr;
    Persons->BookManager()->CheckImage(dynamic_cast<qrv::TBookContext*>(Persons->GetContext(Admin.Get())),
                                       persons::otPerson, 1, image);
    auto* list = dynamic_cast<qrv::TCursorImage*>(image);
    return list ? static_cast<Integer>(list->CurrentKey()) : 0;
  };
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  Admin->ActiveSectionID = 1;
  AddPerson("Первый Иван", 1);
  const Integer id = AddPerson("Второй Иван", 1);
  auto stored = [&] { return Persons->GetValueByName("Разряд", 0, id, 0); };

  EXPECT_EQ(PostEdit(1, id, {{"Grade", "15"}}), "");
  EXPECT_EQ(stored(), 15) << "no change program";
  EXPECT_EQ(machine->Program, 0);

  // This entry for parameter 40 names the change program, here 77. The program sees 20 and leaves
  // 21, and 21 is what must be stored.
  Settings->Properties[{40, 13}] = 77;
  EXPECT_EQ(PostEdit(1, id, {{"Grade", "20"}}), "");
  EXPECT_EQ(machine->Program, 77);
  EXPECT_EQ(machine->Key, id) << "the edited person is the list's current one";
  EXPECT_EQ(machine->Seen, "Разряд/" + std::to_string(qrv::pdtInteger) + "/20/20");
  EXPECT_EQ(stored(), 21) << "the value the program left";

  Project->Interfaces.erase(qrv::IABLMachine::IID);
  Project->OnClassOf = nullptr;
  EXPECT_EQ(PostEdit(1, id, {{"Grade", "30"}}), "");
  EXPECT_EQ(stored(), 30) << "no script machine";

  // A new person's parameter columns are written with the person.
  EXPECT_EQ(PostNew(1, {{"FIO", "Новиков Олег"}, {"Grade", "7"}}), "");
  EXPECT_EQ(Persons->GetValueByName("Разряд", 0, LastID(), 0), 7);
  EXPECT_EQ(Persons->GetValueByName("Разряд", 0, id, 0), 30) << "nobody else's";
}

// Two grids that made a new record at once were offered one lowest free
// number; the second insert takes the next free one instead.
TEST_F(PersonsGridTest, TwoGridsOfferedOneNumberStoreTwo) {
  Setting("Уникальность табельных номеров", true);
  AddPerson("Первый", 2, Tab(2, 1));
  TComPtr<TOrgSession> other(plat::Construct<TOrgSession>());
  other->DefaultRights = -1;
  other->Project = Project.Get();
  other->UserName = "other";
  Sessions.push_back(TComPtr<TSession>(other.Get()));
  std::vector<std::unique_ptr<qrv::TXMLNodes>> made;
  // Both grids ask before either posts. The number is an offer at that point, not a reservation,
  // so both get Б 00002.
  for (qrv::IClientSession* session : {static_cast<qrv::IClientSession*>(Admin.Get()),
                                       static_cast<qrv::IClientSession*>(other.Get())}) {
    qrv::TXMLNodes ask;
    ask.SetValue("Command", "CreateRecord");
    made.push_back(Grid(session, 2, ask));
    ASSERT_TRUE(made.back());
    const qrv::TXMLNodes* names = made.back()->NodeByName("RecordSet\\Attributes", false);
    const qrv::TXMLNodes* data = made.back()->NodeByName("RecordSet\\Records\\Record\\Data", false);
    ASSERT_TRUE(names && data);
    const Integer at = names->IndexOf("TabNum");
    ASSERT_GE(at, 0);
    EXPECT_EQ(data->Strings(at), "Б 00002") << "both offered the lowest free number";
  }
  const char* typed[] = {"Иванов Иван", "Петров Пётр"};
  for (size_t i = 0; i < made.size(); ++i) {
    std::unique_ptr<qrv::TXMLNodes> post = NewRecordPost(*made[i], {{"FIO", typed[i]}}, "FIO");
    ASSERT_TRUE(post);
    EXPECT_EQ(ErrorOf([&] { Grid(i == 0 ? static_cast<qrv::IClientSession*>(Admin.Get()) : other.Get(), 2, *post); }),
              "");
  }
  EXPECT_EQ(Scalar(System.get(), "select group_concat(TabNum, ',') from (select TabNum from Persons order by TabNum)"),
            std::to_string(Tab(2, 1)) + "," + std::to_string(Tab(2, 2)) + "," + std::to_string(Tab(2, 3)));
}

// The list as the client refreshes it: ticked subdivisions list their own
// persons only, marked persons leave out all others, and both choices stay
// until the next "Refresh" changes them.
TEST_F(PersonsGridTest, RefreshTakesTheTickedSubdivisionsAndMarkedPersons) {
  Departs->Deps[4] = {{100, 1, 5}, 1, 0, "Отдел кадров"};  // below "Дирекция"
  std::map<AnsiString, Integer> ids;
  for (const auto& [name, department] : {std::pair{"Директор", 1}, {"Заместитель", 1}, {"Кадровик", 4},
                                         {"Бухгалтер", 2}, {"Сторож", 3}})
    ids[name] = AddPerson(name, department);
  Departs->Watched = Persons->Persons();
  auto image = [&] {
    qrv::TBookImage* found = nullptr;
    Persons->BookManager()->CheckImage(dynamic_cast<qrv::TBookContext*>(Persons->GetContext(Admin.Get())),
                                       persons::otPerson, 1, found);
    return dynamic_cast<persons::TPersonImage*>(found);
  };
  auto listed = [&] {
    std::set<AnsiString> names;
    persons::TPersonImage* persons = image();
    for (Integer i = 0; persons && i < persons->RecordCount(); ++i)
      for (const auto& [name, id] : ids)
        if (persons->GetKeyOfIndex(i) == id) names.insert(name);
    return names;
  };
  auto idsOf = [&](std::initializer_list<const char*> names) {
    AnsiString text;
    for (const char* name : names) text += (text.empty() ? "" : ", ") + std::to_string(ids[name]);
    return text;
  };
  // The steps run on one image and build on one another. Ticked subdivisions 1 and 4 with three
  // marked persons list two, as Сторож belongs to the unticked 3. "GetRecords" and lower-case
  // "refresh" carry empty lists yet change nothing. Junk entries are skipped: " 7777 , junk"
  // leaves 7777, nobody's ID, and so an empty list, which is not the same as no choice at all.
  const struct {
    const char* Command;
    const char* MultiSel;
    AnsiString Groups;
    const char* Selected;
    AnsiString Selection;
    std::set<AnsiString> Listed;
  } steps[] = {
      {"Refresh", "0", "", "0", "", {"Директор", "Заместитель", "Кадровик"}},  // the subtree
      {"Refresh", "1", "1", "0", "", {"Директор", "Заместитель"}},               // its own persons only
      {"Refresh", "1", "4, x, 2,2,", "0", "", {"Кадровик", "Бухгалтер"}},
      {"Refresh", "1", "1,4", "1", idsOf({"Директор", "Кадровик", "Сторож"}), {"Директор", "Кадровик"}},
      // Other commands leave both lists.
      {"GetRecords", "0", "", "0", "", {"Директор", "Кадровик"}},
      {"refresh", "0", "", "0", "", {"Директор", "Кадровик"}},
      {"Refresh", "0", "", "1", " 7777 , junk", {}},
      {"Refresh", "0", "", "0", "", {"Директор", "Заместитель", "Кадровик"}},
  };
  for (const auto& step : steps) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", step.Command);
    tree.SetValue("MultiSel", step.MultiSel);
    tree.SetValue("Groups", step.Groups);
    tree.SetValue("Selected", step.Selected);
    tree.SetValue("Selection", step.Selection);
    // A list by subtree asks the subdivisions once per command, a list of ticked ones not at all,
    // as Deps() already names them.
    const Integer asked = Departs->SubtreeAsks;
    ASSERT_TRUE(Grid(Admin.Get(), 1, tree)) << step.Command;
    // One filter per command, whether or not it rebuilds the list (the
    // first one also builds the image).
    if (&step != steps)
      EXPECT_EQ(Departs->SubtreeAsks - asked, image()->Deps() ? 0 : 1) << step.Command << " " << step.Groups;
    if (AnsiString(step.Command) != "Refresh") {
      EXPECT_EQ(image()->Deps(), (std::optional<persons::TIDList>{{1, 4}})) << step.Command;
      EXPECT_TRUE(image()->Sels().has_value()) << step.Command;
    }
    EXPECT_EQ(listed(), step.Listed) << step.Command << " " << step.Groups << " / " << step.Selection;
  }
  EXPECT_EQ(Departs->AskedUnderLock, 0) << "the subdivisions are asked before the list is built";

  // "All" marks the persons listed when the refresh is asked, not those
  // added since.
  const Integer later = AddPerson("Новичок", 1);
  qrv::TXMLNodes all;
  all.SetValue("Command", "Refresh");
  all.SetValue("Selected", "1");
  all.SetValue("Selection", "all");
  ASSERT_TRUE(Grid(Admin.Get(), 1, all));
  EXPECT_EQ(listed(), (std::set<AnsiString>{"Директор", "Заместитель", "Кадровик"}));
  EXPECT_FALSE(image()->Selected(later));

  // A client's huge list is cut, kept sorted and each entry once.
  AnsiString huge;
  huge.reserve(8'000'000);
  // One million entries, descending and folded at 400,000, so each value from 0 to 399,999 comes
  // two or three times and the whole is out of order. Six digits and a comma at most make up to
  // 7,000,000 characters, within the 8,000,000 reserved.
  for (Integer i = 1'000'000; i > 0; --i) huge += std::to_string(i % 400'000) + ",";
  qrv::TXMLNodes hostile;
  hostile.SetValue("Command", "Refresh");
  hostile.SetValue("MultiSel", "1");
  hostile.SetValue("Groups", huge);
  hostile.SetValue("Selected", "1");
  hostile.SetValue("Selection", huge);
  ASSERT_TRUE(Grid(Admin.Get(), 1, hostile));
  for (const auto* list : {&image()->Deps(), &image()->Sels()}) {
    ASSERT_TRUE(list->has_value());
    EXPECT_LE((*list)->size(), persons::MaxImageIDs);
    EXPECT_TRUE(std::is_sorted((*list)->begin(), (*list)->end()));
    EXPECT_EQ(std::adjacent_find((*list)->begin(), (*list)->end()), (*list)->end());
  }
}

// A person's parameter dialog: an item named like a column shows the
// column of the calculated record, any other item the person's value;
// what the user sets is stored as the person's value.
TEST_F(PersonsTest, TheParameterDialogOfAPerson) {
  Parameter("Флаг0", 0);
  Parameter("Флаг1", 1);
  Parameter("Флаг2", 2);
  Parameter("Надбавка", 1, true);
  persons::TpmPersons* module = OpenPersons();
  const Integer born = AddPerson("Петров Иван", 1, 0, 40000);
  const Integer unborn = AddPerson("Сидоров Пётр", 1);
  PutValue("Флаг1", born, 0, 7);
  TComPtr<qrv::IParamExchanger> exchanger;
  ASSERT_TRUE(module->GetParamExchanger(exchanger));
  qrv::TXMLNodes dialog("Dialog");
  // The exchanger is given the item alone and finds the person through the dialog above it, whose
  // GroupID holds the person's ID.
  qrv::TXMLNodes* item = dialog.CreateNode("Items")->CreateNode("Item");
  TComPtr<qrv::IXMLNodes> node = qrv::NodeInterface(item);
  EXPECT_EQ(exchanger->GetGroupObjType(node.Get()), persons::otPerson);

  // The returned flags tell what was filled in: 4 goes with ObjRef and the check state, so "Value"
  // keeps "было"; 7 includes the text as well. A null reads as ObjRef 0 and empty text; "Флаг1"
  // for the second person is not null but the default 0, and so answers 4.
  const struct {
    const char* Name;
    Integer Person;
    Integer Flags;
    Integer ObjRef;
    AnsiString Value;  // "было": left as it was
    bool Checked;
  } reads[] = {
      {persons::BirthDateName, born, 7, 40000, qrv::IntDateToText(40000), true},  // the column
      {persons::BirthDateName, unborn, 7, 0, "", false},                          // a null column
      {persons::BirthDateName, 999, 7, 0, "", false},                             // no such person
      {"Флаг1", born, 4, 7, "было", true},
      {"Флаг1", unborn, 4, 0, "было", false},
      {"Флаг0", born, 7, 0, "", false},  // null: -1 is not shown
      {"Флаг2", born, 7, 0, "", true},   // null, the flag's default reads set
  };
  for (const auto& r : reads) {
    dialog.SetIntVal("GroupID", r.Person);
    item->SetValue("ShortName", r.Name);
    item->SetValue("Value", "было");
    item->SetValue("EditVal", "было");
    EXPECT_EQ(exchanger->GetPropNodeValues(Admin.Get(), node.Get()), r.Flags) << r.Name << " " << r.Person;
    EXPECT_EQ(item->GetIntVal("ObjRef"), r.ObjRef) << r.Name << " " << r.Person;
    EXPECT_EQ(item->GetValue("Value"), r.Value) << r.Name << " " << r.Person;
    EXPECT_EQ(item->GetBoolVal("CheckState"), r.Checked) << r.Name << " " << r.Person;
  }

  // Stores: the item's value, a check box's state, a month's value of a
  // periodic item.
  Admin->SetUsedDate(qrv::DateToIntDate(plat::EncodeDate(2024, 5, 17)));
  const Integer may = qrv::DateToIntDate(plat::EncodeDate(2024, 5, 1));
  const struct {
    const char* Name;
    Integer ObjRef;
    Integer EditStyle;
    bool Checked;
    Integer Options;
    Integer Date;
    Integer Stored;
  } writes[] = {{"Флаг1", 9, 0, false, 0, 0, 9},
                {"Флаг1", 9, 4, true, 0, 0, 1},
                {"Надбавка", 250, 0, false, 0x4000, may, 250}};
  dialog.SetIntVal("GroupID", unborn);
  for (const auto& w : writes) {
    item->SetValue("ShortName", w.Name);
    item->SetIntVal("ObjRef", w.ObjRef);
    item->SetIntVal("EditStyle", w.EditStyle);
    item->SetBoolVal("CheckState", w.Checked);
    item->SetIntVal("Options", w.Options);
    EXPECT_TRUE(exchanger->SetPropNodeValues(Admin.Get(), node.Get(), 0)) << w.Name;
    EXPECT_EQ(StoredRows("PersonID = " + std::to_string(unborn) + " and NameID = " + std::to_string(NameID(w.Name)) +
                         " and UsedDate = " + std::to_string(w.Date)),
              std::to_string(unborn) + ",0," + std::to_string(NameID(w.Name)) + "," + std::to_string(w.Date) + "," +
                  std::to_string(w.Stored))
        << w.Name << " " << w.EditStyle;
  }

  // Without a dialog above the item nothing is read or stored.
  TComPtr<qrv::IXMLNodes> alone = qrv::NodeInterface(&dialog);
  EXPECT_EQ(exchanger->GetPropNodeValues(Admin.Get(), alone.Get()), 0);
  EXPECT_FALSE(exchanger->SetPropNodeValues(Admin.Get(), alone.Get(), 0));
  EXPECT_FALSE(exchanger->CheckPropHistory(alone.Get(), nullptr, plat::WordTrue));

  // The dated values of an item travel to the person's history and back.
  item->SetValue("ShortName", "Надбавка");
  qrv::TXMLNodes history("Items");
  for (const auto& [date, value] : {std::pair{45000, 5}, std::pair{45100, 6}}) {
    qrv::TXMLNodes* row = history.CreateNode("Item");
    row->SetIntVal("UsedDate", date);
    row->SetIntVal("ObjRef", value);
  }
  // WordFalse sends the rows to the person, WordTrue reads them back. The 250 written above is
  // missing from what comes back, so the sent history takes the place of the stored one rather
  // than adding to it.
  EXPECT_TRUE(exchanger->CheckPropHistory(node.Get(), qrv::NodeInterface(&history).Get(), plat::WordFalse));
  qrv::TXMLNodes back("Items");
  EXPECT_TRUE(exchanger->CheckPropHistory(node.Get(), qrv::NodeInterface(&back).Get(), plat::WordTrue));
  AnsiString dated;
  for (Integer i = 0; i < back.NodeCount(); ++i)
    dated += std::to_string(back.GetNode(i)->GetIntVal("UsedDate")) + "=" +
             std::to_string(back.GetNode(i)->GetIntVal("ObjRef")) + ";";
  EXPECT_EQ(dated, "45000=5;45100=6;");
}

TEST_F(PersonsTest, DocumentMasksFromTheFormatOfTheKind) {
  struct TKinds : paramtest::THandBookFake {
    // The masks are read from string 3 of the kind's record; another index or an unknown kind
    // gives an empty format.
    AnsiString GetStrVal(Integer id, Integer index) override {
      const std::map<Integer, AnsiString> formats{{1, "[AA] 999999"}, {2, "999"}, {3, ""}, {4, "[99 99]-[x]9"}};
      return index == 3 && formats.count(id) ? formats.at(id) : AnsiString();
    }
  };
  Books->Books[persons::DocKindsBook] = TComPtr<paramtest::THandBookFake>(plat::Construct<TKinds>());
  persons::TpmPersons* module = OpenPersons();
  // What stands in brackets forms the series and all the rest the number: "[AA] 999999" splits
  // into "AA" and " 999999", with the space kept. Two bracketed parts are joined, so "[99
  // 99]-[x]9" gives "99 99x" and "-9". A format without brackets is all number.
  const struct {
    Integer Kind;
    const char* Series;
    const char* Number;
  } cases[] = {{1, "AA", " 999999"}, {2, "", "999"}, {3, "", ""}, {4, "99 99x", "-9"}, {9, "", ""}};
  for (const auto& c : cases) {
    AnsiString series = "old", number = "old";
    module->SetDocumentFormats(c.Kind, series, number);
    EXPECT_EQ(series + "|" + number, AnsiString(c.Series) + "|" + c.Number) << c.Kind;
  }
  // The calculated record of a person carries the masks of its kind.
  const Integer id = AddPerson("Петров Иван", 1);
  PutValue("ВидДокумента", id, 0, 1);
  // Drops what was calculated for the person before the kind was stored; without it the masks
  // could come from the earlier calculation.
  Personal()->ResetPerson(id);
  qrv::TDataManager* dm = module->Persons();
  qrv::TDataReadHold read(dm);
  void* rec = nullptr;
  ASSERT_TRUE(dm->FindInt32KeyBuffer(id, rec));
  ASSERT_TRUE(dm->CheckCalcRecord(module->GetContext(Admin.Get()), rec, true));
  EXPECT_EQ(dm->FindField("FIO")->GetAsString(rec), "Петров Иван");
  EXPECT_EQ(dm->FindField("DocSeriesMask")->GetAsString(rec), "AA");
  EXPECT_EQ(dm->FindField("DocNumberMask")->GetAsString(rec), " 999999");
}
