// What the staff module takes from the configuration's parameter sets when
// it is bound: parameter columns of positions (dated ones kept in
// StaffParams), job modes and captions per subdivision type, and the job
// mode pick list of renderings.
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "ParamsX.h"
#include "StaffFixture.h"
#include "XMLTree.h"

namespace stafftest {
namespace {

using StaffSetupTest = StaffFixture;

// Fills the configuration with parameter sets, binds the module through OpenStaff and inspects the
// columns, section nodes and pick list that result. The order matters: Settings and AddParam run
// ahead of OpenStaff, since binding is when the sets are taken over. One test gives full sets and
// also edits a position through the new columns, one gives a subdivision type a folder without a
// job mode, and one gives no settings at all.
TEST_F(StaffSetupTest, ParameterSetsShapeTheModule) {
  // Two types separated by a line break; the section nodes checked below come in this order.
  Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация\r\nБухгалтерия"); },
           false);
  Open();
  // The ppoHistory option makes this parameter dated, while the next one, without it, lives in the
  // row. The columns get Latin forms of the names, Oklad and Kategorija.
  AddParam("Штатное расписание\\Параметры\\Должность", 501, "Оклад", "Оклад", 1, qrv::ppoHistory);
  AddParam("Штатное расписание\\Параметры\\Должность", 502, "Категория", "Категория", 1, 0);
  // The 15 given here returns as ObjType of the section nodes and as ParamObjType of the JobMode
  // field.
  AddParam("Штатное расписание\\Интерфейс", 511, "Форма исполнения", "Форма", 15, 0,
           {"Основная", "Совместительство"});
  AddParam("Штатное расписание\\Интерфейс", 512, "Должность сотрудника", "Должность", 1, 0);
  AddParam("Штатное расписание\\Интерфейс", 513, "Количество ставок", "Ставки", 1, 0);
  // The folder bears the name of a subdivision type, which makes it that type's own set.
  AddParam("Штатное расписание\\Интерфейс\\Бухгалтерия", 521, "Форма бухгалтерии", "Форма", 15, 0, {"Штатный"});
  staff::TpmStaff* module = OpenStaff();

  // Parameter columns: hidden, stored, the dated one kept by date.
  qrv::TDataManager* apps = module->ssAppointments();
  for (const char* column : {"Oklad", "Kategorija"}) {
    qrv::TDataField* field = apps->FindField(column);
    ASSERT_TRUE(field) << column;
    EXPECT_TRUE(field->Hidden()) << column;
  }
  const Integer app = Appointment(2);
  EXPECT_EQ("", Scalar(System.get(), "select Oklad from Appointments where ID = " + std::to_string(app)));
  const Integer salary = module->ParamNameID("Оклад");
  // An earlier value that the edit below must leave alone: Apr15 still reads 500 after 700 is
  // dated Jun1.
  module->WriteStaffParam(staff::otAppointment, app, salary, Mar1, 500);
  // The period in the context dates what is typed into a dated column, so the 700 counts from
  // Jun1. ModifyRecord therefore needs the context as well.
  Context->ObjFD = Jun1;
  Context->ObjLD = Jun1;
  {
    // The write hold spans the lookup, the changes and ModifyRecord, and the block ends it before
    // the module is read again.
    qrv::TDataWriteHold hold(apps);
    void* rec = nullptr;
    ASSERT_TRUE(apps->FindInt32KeyBuffer(app, rec));
    apps->FindField("Oklad")->SetAsInteger(rec, 700);
    apps->FindField("Kategorija")->SetAsInteger(rec, 3);
    ASSERT_TRUE(apps->ModifyRecord(rec, -1, Context));
  }
  EXPECT_EQ(500, module->ReadStaffParam(staff::otAppointment, app, salary, Apr15));
  EXPECT_EQ(700, module->ReadStaffParam(staff::otAppointment, app, salary, Jun1)) << "a value from the period";
  EXPECT_EQ(0, module->ReadStaffParam(staff::otAppointment, app, module->ParamNameID("Категория"), Jun1))
      << "an undated column keeps its value in the row";
  EXPECT_EQ("3", Scalar(System.get(), "select Kategorija from Appointments where ID = " + std::to_string(app)));

  // Section parameters: one node per subdivision type; a type without a
  // folder of its own takes the common one.
  TComPtr<qrv::IAnsiStrings> types;
  ASSERT_TRUE(Open()->GetDepartmentTypes(types));
  qrv::TXMLNodes* section = module->SectionParams();
  ASSERT_EQ(2, types->Get_Count());
  ASSERT_EQ(2, section->NodeCount());
  // The second node has no AppName and no Count although the common folder defines both: a type's
  // own folder is taken whole, not merged with the common one.
  struct Case {
    const char* Caption;
    const char* AppName;
    const char* Count;
    Integer Values;
  } cases[] = {{"Форма исполнения", "Должность сотрудника", "Количество ставок", 2}, {"Форма бухгалтерии", "", "", 1}};
  for (Integer i = 0; i < 2; ++i) {
    qrv::TXMLNodes* node = section->GetNode(i);
    EXPECT_EQ(types->Get_Item(i), node->Name());
    EXPECT_EQ(cases[i].Caption, node->GetValue("Caption"));
    EXPECT_EQ(cases[i].AppName, node->GetValue("AppName"));
    EXPECT_EQ(cases[i].Count, node->GetValue("Count"));
    EXPECT_EQ(15, node->GetIntVal("ObjType"));
    qrv::TXMLNodes* values = node->NodeByName("Values", false);
    // The lookup with false gives null for an absent node, so this has to hold before the values
    // are counted.
    ASSERT_TRUE(values);
    EXPECT_EQ(cases[i].Values, values->Count());
  }
  AnsiString text;
  // Modes count from 0, so 1 is the second value of the list. Mode 5 lies past its end and clears
  // the text.
  Service()->GetJobModeName(text, 1, 2);
  EXPECT_EQ("Совместительство", text);
  Service()->GetJobModeName(text, 5, 2);
  EXPECT_EQ("", text);
  // The reverse lookup, from name to index, with -1 for an unknown name. A first argument of 99,
  // beyond the two nodes, still finds the value that the common folder alone lists.
  EXPECT_EQ(1, module->JobModeIndex(0, "Совместительство"));
  EXPECT_EQ(-1, module->JobModeIndex(0, "Другое"));
  EXPECT_EQ(0, module->JobModeIndex(99, "Основная"));

  // The renderings' job mode picks from the list.
  auto* jobMode = dynamic_cast<qrv::TParamObjectField*>(module->ssRenderings()->FindField("JobMode"));
  ASSERT_TRUE(jobMode);
  EXPECT_EQ(15, jobMode->ParamObjType());
  ASSERT_TRUE(jobMode->HasPickList());
  // Two values, so the field uses the common list and not the single value of the second type.
  EXPECT_EQ(2, jobMode->PickList()->Count());
}

// A type's own folder replaces the common one even when it names no job
// mode: that type then has no mode list. The change program of movements
// comes from the configuration's programs.
TEST_F(StaffSetupTest, AFolderWithoutAModeGivesNoValuesAndTheChangeProgramIsRead) {
  Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация\r\nБухгалтерия"); },
           false);
  Open();
  {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы\\Штатное расписание", qrv::IConfigRegistry::IID));
    // Written ahead of OpenStaff like the parameter sets; the same 77 has to come back from
    // ChangeProgramID.
    helper.WriteInteger("Обработка назначения", 77);
  }
  AddParam("Штатное расписание\\Интерфейс", 511, "Форма исполнения", "Форма", 15, 0, {"Основная"});
  AddParam("Штатное расписание\\Интерфейс\\Бухгалтерия", 522, "Должность бухгалтерии", "Должность", 1, 0);
  staff::TpmStaff* module = OpenStaff();
  EXPECT_EQ(77, module->ChangeProgramID());
  qrv::TXMLNodes* section = module->SectionParams();
  ASSERT_EQ(2, section->NodeCount());
  // The first type has no folder of its own and shows that the common set is intact, so the gaps
  // in the second node come from its own folder.
  qrv::TXMLNodes* common = section->GetNode(0);
  EXPECT_EQ("Форма исполнения", common->GetValue("Caption"));
  ASSERT_TRUE(common->NodeByName("Values", false));
  EXPECT_EQ(1, common->NodeByName("Values", false)->Count());
  qrv::TXMLNodes* own = section->GetNode(1);
  EXPECT_EQ("Бухгалтерия", own->Name());
  EXPECT_EQ("Должность бухгалтерии", own->GetValue("AppName"));
  EXPECT_EQ("", own->GetValue("Caption"));
  EXPECT_FALSE(own->NodeByName("Values", false)) << "no job mode, no mode list";
}

TEST_F(StaffSetupTest, WithoutSettingsTheModuleKeepsItsOwnColumns) {
  staff::TpmStaff* module = OpenStaff();
  auto* jobMode = dynamic_cast<qrv::TParamObjectField*>(module->ssRenderings()->FindField("JobMode"));
  ASSERT_TRUE(jobMode);
  EXPECT_FALSE(jobMode->HasPickList());
  AnsiString text = "x";
  // Without a list even mode 0 has no name, and the x set before is cleared.
  Service()->GetJobModeName(text, 0, 2);
  EXPECT_EQ("", text);
  TComPtr<qrv::IXMLNodes> params;
  // The call returns -1 here too, so that result is no sign that any settings were given.
  EXPECT_EQ(-1, Service()->GetSectionParams(params));
}

}  // namespace
}  // namespace stafftest
