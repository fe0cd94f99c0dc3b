// The staff module's script names in compiled programs: programs that
// include the module are installed by an update, compiled against its
// declarations and run by the script module over a small staff.
#include "RunnerFixture.h"
#include "StaffFixture.h"

namespace {

using namespace runnertest;
using stafftest::Apr1;
using stafftest::Jan1;

const AnsiString StaffInclude = "включить \"" + staff::TpmStaff::StrGUID() + "\"; ";

class StaffProgramsTest : public TProgramsFixture {
 protected:
  void SetUp() override {
    TProgramsFixture::SetUp();
    // The organisations library would bind the real classifier of
    // positions under the stand-in's class.
    Project->Interfaces.erase(qrv::IOrganizations::IID);
    Project->OnClassOf = [classOf = Project->OnClassOf](const plat::TGUID& iid) {
      return iid == qrv::IOrganizations::IID || !classOf ? plat::TGUID{} : classOf(iid);
    };
    Project->Interfaces[qrv::IPersonal::IID] = Personal.Get();
    Project->Interfaces[qrv::IAmounts::IID] = Amounts.Get();
    Departs = Bind<qrv::IDepartments>();
    ASSERT_TRUE(Departs);
    System->ExecQuickQuery("delete from Departaments");
    System->ExecQuickQuery("insert into Departaments (ID, Code, Name) values (1, 100000000, 0), (2, 101000000, 0), "
                           "(3, 102000000, 0)");
    System->ResetSequence("Departaments", 100000);
    TComPtr<qrv::IProjectModule> departs;
    ASSERT_TRUE(plat::SUCCEEDED(Departs->QueryInterface(qrv::IProjectModule::IID, departs.PPV())));
    departs->ReopenData();
    StartLinked<stafftest::TpmPositions>(plat::StringToGUID(staff::PositionClassGUID));
    Staff = StartLinked<staff::TpmStaff>(plat::StringToGUID(staff::TpmStaff::StrGUID()));
  }
  void TearDown() override {
    Departs.Reset();
    TProgramsFixture::TearDown();
  }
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
  const Integer bookkeeper =
      stafftest::InsertRow(Staff->ssAppointments(), {{"UnitID", 2}, {"Name", 1}, {"RateCount", 150}});
  const Integer cashier = stafftest::InsertRow(Staff->ssAppointments(), {{"UnitID", 3}, {"Name", 2}});
  const Integer rendering = stafftest::InsertRow(Staff->ssRenderings(), {{"PersonID", 5}, {"AppointmentID", bookkeeper},
                                                                          {"FirstDate", Jan1}});
  const Integer first = stafftest::InsertRow(Staff->ssRendHistory(), {{"RenderingID", rendering}, {"UsedDate", Jan1},
                                                                       {"AppointmentID", bookkeeper}});
  const Integer second = stafftest::InsertRow(Staff->ssRendHistory(), {{"RenderingID", rendering}, {"UsedDate", Apr1},
                                                                        {"AppointmentID", cashier}, {"JobMode", 1}});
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
  linker->Refused = {staff::otRendering};
  Project->Interfaces[qrv::IObjectLinker::IID] = linker.Get();
  AnsiString refusal;
  try {
    Exec("Удалить", std::to_string(second));
  } catch (const plat::Exception& e) {
    refusal = e.Message();
  }
  EXPECT_EQ(staff::SRenderingInUse, refusal);
  EXPECT_EQ("2", Data("select count(*) from RendHistory"));
  linker->Refused.clear();
  EXPECT_EQ("1", Exec("Удалить", std::to_string(second)));
  EXPECT_EQ(std::to_string(first), Data("select group_concat(ID) from RendHistory"));

  const AnsiString made = Exec("Создать", "Отдел А\\Группа Б\\Кассир");
  EXPECT_EQ("Кассир", Exec("Наименование", made));
  EXPECT_EQ(made, Exec("Создать", "Отдел А\\Группа Б\\Кассир")) << "found the second time";
  EXPECT_EQ("3", Data("select count(*) from Appointments"));
}

}  // namespace
