// The staff module's script names in compiled programs: programs that
// include the module are installed by an update, compiled against its
// declarations and run by the script module over a small staff.
#include "RunnerFixture.h"
#include "StaffFixture.h"

namespace {

using namespace runnertest;
using stafftest::Apr1;
using stafftest::Feb15;
using stafftest::Jan1;
using stafftest::Jun1;
using stafftest::Mar1;

// Each program text starts with this clause. It names the staff module by the same GUID the
// fixture starts it under, so the program can use the module's types and functions.
const AnsiString StaffInclude = "включить \"" + staff::TpmStaff::StrGUID() + "\"; ";

// The fixture puts the staff module beside fakes for persons and amounts and a small set of
// subdivisions, then lets programs run against it. Tests write rows through the module's own data
// sets, install program texts, run them with Exec, and compare the text that comes back. Setup
// order matters: the fakes and the subdivision rows are in place before the modules that are
// linked last.
class StaffProgramsTest : public TProgramsFixture {
 protected:
  // The base setup runs first because it provides the project and the database used below.
  void SetUp() override {
    TProgramsFixture::SetUp();
    // The organisations library would bind the real classifier of
    // positions under the stand-in's class.
    Project->Interfaces.erase(qrv::IOrganizations::IID);
    // The wrapper keeps the earlier hook by value and changes its answer for one interface only.
    // An empty earlier hook is tested before the call and gives the null GUID, as the hidden
    // interface does.
    Project->OnClassOf = [classOf = Project->OnClassOf](const plat::TGUID& iid) {
      return iid == qrv::IOrganizations::IID || !classOf ? plat::TGUID{} : classOf(iid);
    };
    Project->Interfaces[qrv::IPersonal::IID] = Personal.Get();
    Project->Interfaces[qrv::IAmounts::IID] = Amounts.Get();
    Departs = Bind<qrv::IDepartments>();
    ASSERT_TRUE(Departs);
    // The table is emptied first, so the keys are known: the tests put positions in subdivisions 2
    // and 3 through UnitID.
    System->ExecQuickQuery("delete from Departaments");
    System->ExecQuickQuery("insert into Departaments (ID, Code, Name) values (1, 100000000, 0), (2, 101000000, 0), "
                           "(3, 102000000, 0)");
    // 100000 lies far above the fixed keys 1 to 3, which keeps subdivisions that a program
    // creates, such as those in a position's title, away from them.
    System->ResetSequence("Departaments", 100000);
    TComPtr<qrv::IProjectModule> departs;
    ASSERT_TRUE(plat::SUCCEEDED(Departs->QueryInterface(qrv::IProjectModule::IID, departs.PPV())));
    // The rows above were written by direct SQL after the subdivisions module was bound, so it has
    // to reopen its data to see them.
    departs->ReopenData();
    StartLinked<stafftest::TpmPositions>(plat::StringToGUID(staff::PositionClassGUID));
    // Staff is a plain pointer for reaching the module's data sets; the fixture does not release
    // it.
    Staff = StartLinked<staff::TpmStaff>(plat::StringToGUID(staff::TpmStaff::StrGUID()));
  }
  // The reference to the subdivisions module is dropped before the base fixture takes down what it
  // was bound through.
  void TearDown() override {
    Departs.Reset();
    TProgramsFixture::TearDown();
  }
  // Reads one value straight from the database, so a test can check what was stored without asking
  // the module under test.
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }

  TComPtr<stafftest::TPersonal> Personal{plat::Construct<stafftest::TPersonal>()};
  TComPtr<stafftest::TAmounts> Amounts{plat::Construct<stafftest::TAmounts>()};
  TComPtr<qrv::IDepartments> Departs;
  staff::TpmStaff* Staff = nullptr;
};

// Reads of movements, renderings, positions and the module; a movement
// removed only once the linker lets it go; a position made from a title
// with subdivisions before it, and found when asked again.
TEST_F(StaffProgramsTest, StaffMembersInPrograms) {
  // RateCount is kept in hundredths: 150 here is read back by the program Ставки as 1.5. Name is a
  // key into the position names, where 1 gives Бухгалтер and 2 gives Кассир.
  const Integer bookkeeper =
      stafftest::InsertRow(Staff->ssAppointments(), {{"UnitID", 2}, {"Name", 1}, {"RateCount", 150}});
  const Integer cashier = stafftest::InsertRow(Staff->ssAppointments(), {{"UnitID", 3}, {"Name", 2}});
  const Integer rendering = stafftest::InsertRow(Staff->ssRenderings(), {{"PersonID", 5}, {"AppointmentID", bookkeeper},
                                                                          {"FirstDate", Jan1}});
  const Integer first = stafftest::InsertRow(Staff->ssRendHistory(), {{"RenderingID", rendering}, {"UsedDate", Jan1},
                                                                       {"AppointmentID", bookkeeper}});
  // With no later movement, this one has no next and no fixed end, while its date closes the one
  // before it on Apr1 - 1.
  const Integer second = stafftest::InsertRow(Staff->ssRendHistory(), {{"RenderingID", rendering}, {"UsedDate", Apr1},
                                                                        {"AppointmentID", cashier}, {"JobMode", 1}});
  // Each pair is a program's title and its source. The source is a function П that returns what is
  // assigned to П. A failed install stops the test, since the calls below would have nothing to
  // run.
  ASSERT_EQ("1", Install({
                     {"Следующее", StaffInclude + "П(Н: Назначение): Назначение; начало П := Н.Следующее; конец"},
                     {"Окончание", StaffInclude + "П(Н: Назначение): целое; начало П := Н.Окончание; конец"},
                     {"Сотрудник", StaffInclude + "П(Р: Исполнение): Сотрудник; начало П := Р.Сотрудник; конец"},
                     {"Наименование", StaffInclude + "П(Д: Должность): строка; начало П := Д.Наименование; конец"},
                     {"КЭШ", StaffInclude + "П: целое; начало П := Штат.ИспользоватьКЭШ; конец"},
                     {"Ставки", StaffInclude + "П(Д: Должность): дробное; начало П := Д.ЧислоСтавок; конец"},
                     {"Удалить", StaffInclude + "П(Н: Назначение): целое; начало УдалитьНазначение(Н, 0); П := 1; конец"},
                     {"Создать", StaffInclude + "П(Т: строка): Должность; начало П := СоздатьДолжность(Т); конец"},
                 }));
  // Arguments and results travel as text, and an object travels as its key, so "0" stands for no
  // object. A movement that is still open ends 18250 days after today, which is why that
  // expectation is computed and not written as a fixed date.
  const struct {
    const char* Program;
    AnsiString Argument;
    AnsiString Want;
  } cases[] = {
      {"Следующее", std::to_string(first), std::to_string(second)},
      {"Следующее", std::to_string(second), "0"},
      {"Окончание", std::to_string(first), std::to_string(Apr1 - 1)},
      {"Окончание", std::to_string(second), std::to_string(qrv::IntDate() + 18250)},
      {"Сотрудник", std::to_string(rendering), "5"},
      {"Наименование", std::to_string(bookkeeper), "Бухгалтер"},
      {"КЭШ", "", "0"},
      {"Ставки", std::to_string(bookkeeper), plat::FloatToStr(1.5)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Want, Exec(c.Program, c.Argument)) << c.Program << " " << c.Argument;

  // A movement of a rendering another module uses stays.
  TComPtr<departstest::TLinker> linker(plat::Construct<departstest::TLinker>());
  // The linker refuses by object type. Refusing the rendering is enough to block the removal of
  // one of its movements.
  linker->Refused = {staff::otRendering};
  Project->Interfaces[qrv::IObjectLinker::IID] = linker.Get();
  // The text stays empty if nothing is thrown, so the comparison below also fails when the removal
  // wrongly goes through.
  AnsiString refusal;
  try {
    Exec("Удалить", std::to_string(second));
  } catch (const plat::Exception& e) {
    refusal = e.Message();
  }
  EXPECT_EQ(staff::SRenderingInUse, refusal);
  // Both movements must still be stored: the refusal has to come before any row is deleted.
  EXPECT_EQ("2", Data("select count(*) from RendHistory"));
  linker->Refused.clear();
  // The program sets its result to 1 itself, so this only shows that it ran to its end. The query
  // that follows shows which movement went.
  EXPECT_EQ("1", Exec("Удалить", std::to_string(second)));
  EXPECT_EQ(std::to_string(first), Data("select group_concat(ID) from RendHistory"));

  // The C++ text holds single backslashes. They separate two nested subdivisions from the
  // position's title, and only the last part, Кассир, becomes its name.
  const AnsiString made = Exec("Создать", "Отдел А\\Группа Б\\Кассир");
  EXPECT_EQ("Кассир", Exec("Наименование", made));
  EXPECT_EQ(made, Exec("Создать", "Отдел А\\Группа Б\\Кассир")) << "found the second time";
  // Two positions were inserted at the start and one was made by the program, so the repeated call
  // added no row.
  EXPECT_EQ("3", Data("select count(*) from Appointments"));
}

// Members with dates and optional arguments, as a program passes them:
// literal dates and keys in the text, the object the program is given.
// Person 5 holds Бухгалтер (subdivision 2) from Jan 1 and moves to Кассир
// (subdivision 3) on Apr 1 as a second job; person 6 holds Кассир as a
// second job from Feb 15 to Jun 1.
TEST_F(StaffProgramsTest, DatedAndOptionalArgumentsInPrograms) {
  const Integer bookkeeper = stafftest::InsertRow(Staff->ssAppointments(), {{"UnitID", 2}, {"Name", 1}});
  const Integer cashier = stafftest::InsertRow(Staff->ssAppointments(), {{"UnitID", 3}, {"Name", 2}});
  // The rendering's row keeps its latest movement's position.
  const Integer r1 = stafftest::InsertRow(Staff->ssRenderings(),
                                          {{"PersonID", 5}, {"AppointmentID", cashier}, {"FirstDate", Jan1}});
  const Integer m1 = stafftest::InsertRow(Staff->ssRendHistory(),
                                          {{"RenderingID", r1}, {"UsedDate", Jan1}, {"AppointmentID", bookkeeper}});
  const Integer m2 = stafftest::InsertRow(
      Staff->ssRendHistory(), {{"RenderingID", r1}, {"UsedDate", Apr1}, {"AppointmentID", cashier}, {"JobMode", 1}});
  // This rendering has a last date, while that of person 5 has none and so still answers for dates
  // in June.
  const Integer r2 = stafftest::InsertRow(
      Staff->ssRenderings(), {{"PersonID", 6}, {"AppointmentID", cashier}, {"FirstDate", Feb15}, {"LastDate", Jun1}});
  const Integer m3 = stafftest::InsertRow(
      Staff->ssRendHistory(), {{"RenderingID", r2}, {"UsedDate", Feb15}, {"AppointmentID", cashier}, {"JobMode", 1}});
  // A rendering that ended the day before Mar 1 goes on; one that ended two
  // days before is followed by a new one.
  const Integer near = stafftest::InsertRow(
      Staff->ssRenderings(), {{"PersonID", 7}, {"AppointmentID", cashier}, {"FirstDate", Jan1}, {"LastDate", Mar1 - 1}});
  stafftest::InsertRow(Staff->ssRendHistory(), {{"RenderingID", near}, {"UsedDate", Jan1}, {"AppointmentID", cashier}});
  const Integer far = stafftest::InsertRow(
      Staff->ssRenderings(), {{"PersonID", 8}, {"AppointmentID", cashier}, {"FirstDate", Jan1}, {"LastDate", Mar1 - 2}});
  stafftest::InsertRow(Staff->ssRendHistory(), {{"RenderingID", far}, {"UsedDate", Jan1}, {"AppointmentID", cashier}});
  // The position has no rate of its own, only this dated one. Asked for Apr 1 it gives 2.25, and
  // asked for Feb 15, before the value starts, it gives 0.
  Staff->SetAppointmentRateCount(cashier, Mar1, 2.25);
  // The session's date serves members called without one. КСП with no argument therefore answers
  // for Mar 1, when person 5 is still in subdivision 2, while КСП with Jun 1 gives the code of
  // subdivision 3.
  Session->SetUsedDate(Mar1);

  // Used both to put dates and keys into program texts as literals and to write the expected keys.
  const auto d = [](Integer date) { return std::to_string(date); };
  // A program's text that lists the keys of the list the expression gives,
  // each followed by ";".
  const auto keysOf = [](const AnsiString& list) {
    // The loop counts from 0 to one below the list's count, so movements m1 and m2 give "m1;m2;"
    // and an empty list gives an empty text. The order of keys is thus part of what is compared.
    // The text has no final semicolon because the assembly below adds it.
    return "с := " + list + "; П := ''; н := 0; пока н < с.Количество делать начало "
           "П := П + ЦелоеВСтроку(с.Пункт(н)) + ';'; н := н + 1; конец";
  };
  // A head begins inside the parameter list and ends without a semicolon, since the assembly
  // supplies "П(" before it and "; начало" after it. Local variables follow the result type.
  const char* listHead = "А: Исполнение): строка; переменные с: СписокОбъектов; н: целое";
  const char* personListHead = "А: Сотрудник): строка; переменные с: СписокОбъектов; н: целое";
  // ИсполнениеНаДату takes a date, then optionally a job mode, 0 for the main job and 1 for a
  // second one, then optionally a position's key. Left out, an argument does not filter: НаДату
  // finds person 6, who has only a second job, while НаДатуОсновное gives nothing.
  const struct {
    const char* Title;
    const char* Head;  // argument and result
    AnsiString Body;
  } programs[] = {
      {"НаДату", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Mar1) + ")"},
      {"НаДатуОсновное", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Mar1) + ", 0)"},
      {"НаДатуСовмещение", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Mar1) + ", 1)"},
      {"НаДатуБухгалтер", "А: Сотрудник): Исполнение",
       "П := А.ИсполнениеНаДату(" + d(Mar1) + ", 1, " + d(bookkeeper) + ")"},
      {"НаДатуКассир", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Mar1) + ", 1, " + d(cashier) + ")"},
      {"ИюньОсновное", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Jun1) + ", 0)"},
      {"ИюньСовмещение", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Jun1) + ", 1)"},
      {"АпрельОсновное", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Apr1) + ", 0)"},
      {"АпрельСовмещение", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Apr1) + ", 1)"},
      {"КонецМартаОсновное", "А: Сотрудник): Исполнение", "П := А.ИсполнениеНаДату(" + d(Apr1 - 1) + ", 0)"},
      {"НаДатуОсновноеБухгалтер", "А: Сотрудник): Исполнение",
       "П := А.ИсполнениеНаДату(" + d(Mar1) + ", 0, " + d(bookkeeper) + ")"},
      {"НаДатуОсновноеКассир", "А: Сотрудник): Исполнение",
       "П := А.ИсполнениеНаДату(" + d(Mar1) + ", 0, " + d(cashier) + ")"},
      {"ИюньСовмещениеКассир", "А: Сотрудник): Исполнение",
       "П := А.ИсполнениеНаДату(" + d(Jun1) + ", 1, " + d(cashier) + ")"},
      {"ИюньСовмещениеБухгалтер", "А: Сотрудник): Исполнение",
       "П := А.ИсполнениеНаДату(" + d(Jun1) + ", 1, " + d(bookkeeper) + ")"},
      {"НазначениеСотрудника", "А: Сотрудник): Назначение", "П := А.НазначениеНаДату(" + d(Mar1) + ")"},
      {"НазначениеИсполнения", "А: Исполнение): Назначение", "П := А.НазначениеНаДату(" + d(Mar1) + ")"},
      {"Параметры", "А: Исполнение): целое; переменные с: СписокОбъектов",
       "с := СоздатьСписокОбъектов(А); А.ПолучитьСписокПараметров(" + d(Mar1) + ", " + d(Jun1) +
           ", с, 1); П := с.Количество"},
      {"БезКЭШ", "А: целое): целое", "Штат.ИспользоватьКЭШ := 1; П := Штат.ИспользоватьКЭШ"},
      {"КСП", "А: Исполнение): целое", "П := А.КСП"},
      {"КСПИюнь", "А: Исполнение): целое", "П := А.КСП(" + d(Jun1) + ")"},
      {"СтавкиАпрель", "А: Должность): дробное", "П := А.ЧислоСтавок(" + d(Apr1) + ")"},
      {"СтавкиФевраль", "А: Должность): дробное", "П := А.ЧислоСтавок(" + d(Feb15) + ")"},
      {"Назначения", listHead, keysOf("А.СписокНазначений(" + d(Mar1) + ", " + d(Jun1) + ")")},
      {"НазначенияФевраль", listHead, keysOf("А.СписокНазначений(" + d(Feb15) + ", " + d(Mar1) + ")")},
      {"НазначенияНаоборот", listHead, keysOf("А.СписокНазначений(" + d(Jun1) + ", " + d(Mar1) + ")")},
      {"НазначенияВсе", listHead, keysOf("А.СписокНазначений")},
      {"НазначенияЗаПериод", personListHead, keysOf("А.НазначенияЗаПериод(" + d(Feb15) + ", " + d(Mar1) + ")")},
      {"НазначенияЗаВсё", personListHead, keysOf("А.НазначенияЗаПериод")},
      {"Исполнить", "А: Сотрудник): Исполнение", "П := СоздатьИсполнение(" + d(cashier) + ", А, " + d(Mar1) + ")"},
      {"ДолжностьВ", "А: строка): Должность", "П := СоздатьДолжность(А, 2)"},
      {"ЕщёДолжность", "А: строка): Должность", "П := СоздатьДолжность(А, 2, 1)"},
  };
  // The update tree belongs to this variable, and the node taken from it is only borrowed, so the
  // tree must outlive both the loop and the command.
  plat::TOwned<TXMLNodes> update(plat::Construct<TXMLNodes>("update"));
  TXMLNodes* node = update->NodeByName("programs", true);
  // Titles must stay distinct, because a program's node is looked up by its title. НаДату, for
  // one, becomes the include clause, then "П(А: Сотрудник): Исполнение; начало П :=
  // А.ИсполнениеНаДату(", the number of Mar 1, and "); конец".
  for (const auto& p : programs)
    node->NodeByName(p.Title, true)->SetContent(StaffInclude + "П(" + p.Head + "; начало " + p.Body + "; конец");
  ASSERT_EQ("1", Command("ProcessUpdates", "", update.get()));

  // The codes are asked of the subdivisions module, so the expectation follows its data and not a
  // copied number.
  const AnsiString code2 = std::to_string(Departs->GetDepartmentInfo(2, nullptr));
  const AnsiString code3 = std::to_string(Departs->GetDepartmentInfo(3, nullptr));
  // In НазначенияНаоборот the range runs from Jun 1 back to Mar 1: m1 covers Mar 1 and m2 covers
  // Jun 1, so both are listed. НазначенияЗаВсё lists a person's movements latest first, while a
  // rendering's own list starts with the earliest. БезКЭШ assigns 1 and still reads 0, as the
  // switch does not take the value.
  const struct {
    const char* Program;
    AnsiString Argument;
    AnsiString Want;
  } cases[] = {
      {"НаДату", "5", d(r1)},
      {"НаДату", "6", d(r2)},
      {"НаДатуСовмещение", "6", d(r2)},
      {"НаДатуОсновное", "6", "0"},
      {"НаДатуБухгалтер", "6", "0"},
      {"НаДатуКассир", "6", d(r2)},
      // Person 5 holds the rendering as the main job until Apr 1.
      {"НаДатуОсновное", "5", d(r1)},
      {"НаДатуСовмещение", "5", "0"},
      {"ИюньОсновное", "5", "0"},
      {"ИюньСовмещение", "5", d(r1)},
      // the change day takes the new movement, the day before the old one
      {"АпрельОсновное", "5", "0"},
      {"АпрельСовмещение", "5", d(r1)},
      {"КонецМартаОсновное", "5", d(r1)},
      // the position filter is judged by the movement of the same date
      {"НаДатуОсновноеБухгалтер", "5", d(r1)},
      {"НаДатуОсновноеКассир", "5", "0"},
      {"ИюньСовмещениеКассир", "5", d(r1)},
      {"ИюньСовмещениеБухгалтер", "5", "0"},
      // A person's date only picks the rendering, whose last movement
      // answers; a rendering's date picks the movement.
      {"НазначениеСотрудника", "5", d(m2)},
      {"НазначениеИсполнения", d(r1), d(m1)},
      // the member gives nothing and leaves the list as it was
      {"Параметры", d(r1), "1"},
      {"БезКЭШ", "0", "0"},
      {"КСП", d(r1), code2},
      {"КСПИюнь", d(r1), code3},
      {"СтавкиАпрель", d(cashier), plat::FloatToStr(2.25)},
      {"СтавкиФевраль", d(cashier), "0"},
      {"Назначения", d(r1), d(m1) + ";" + d(m2) + ";"},
      {"НазначенияФевраль", d(r1), d(m1) + ";"},
      {"НазначенияНаоборот", d(r1), d(m1) + ";" + d(m2) + ";"},
      {"НазначенияВсе", d(r1), d(m1) + ";" + d(m2) + ";"},
      {"НазначенияВсе", d(r2), d(m3) + ";"},
      {"НазначенияЗаПериод", "5", d(m1) + ";"},
      {"НазначенияЗаПериод", "6", d(m3) + ";"},
      {"НазначенияЗаПериод", "9", ""},
      {"НазначенияЗаВсё", "5", d(m2) + ";" + d(m1) + ";"},
      {"Исполнить", "7", d(near)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Want, Exec(c.Program, c.Argument)) << c.Program << " " << c.Argument;

  // Person 8's rendering ended on Mar1 - 2, which leaves Mar1 - 1 uncovered. Person 7's ended on
  // Mar1 - 1, touches the new date and was continued in the table above.
  const AnsiString fresh = Exec("Исполнить", "8");
  EXPECT_NE("0", fresh);
  EXPECT_NE(d(far), fresh) << "a gap of a day starts a new rendering";
  // The old rendering must keep its last date: starting a new one may not stretch or close it
  // again.
  EXPECT_EQ(d(far), Data("select ID from Renderings where PersonID = 8 and LastDate = " + d(Mar1 - 2)));

  // A Кассир already exists in subdivision 3, but the program asks for subdivision 2, so the
  // search must not return that one. The final query confirms it by requiring UnitID 2.
  const AnsiString first = Exec("ДолжностьВ", "Кассир");
  EXPECT_EQ(first, Exec("ДолжностьВ", "Кассир")) << "found the second time";
  const AnsiString second = Exec("ЕщёДолжность", "Кассир");
  EXPECT_NE(first, second) << "the flag makes another";
  // A count of 2 needs two different keys that both lie in subdivision 2, so it checks the place
  // of the forced duplicate as well as that of the first position.
  EXPECT_EQ("2", Data("select count(*) from Appointments where UnitID = 2 and ID in (" + first + ", " + second + ")"));
}

}  // namespace
