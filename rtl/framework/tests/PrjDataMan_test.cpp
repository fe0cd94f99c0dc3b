/*
 * Checks how a data manager turns a parameter set path into extra fields and script programs, how
 * scripts read and write its fields, and how table columns are packed into a tree. The fixture
 * joins a Staff table to fakes: the module receives the settings through Project, the session
 * offers the script machine, and NewManager builds the manager over both. Opening resolves the
 * path to set 7 and its program IDs; later record operations run those programs when they get a
 * Context. Options, extra fields and callbacks therefore have to be in place before Open.
 */
#include "PrjDataMan.h"

#include "ConfigX.h"
#include "FakeProjectManager.h"
#include "FieldKinds.h"
#include "GridFixture.h"
#include "ParamExchanger.h"
#include "ParamProcessor.h"
#include "ParamSetFake.h"
#include "Tables.h"
#include "XMLTreeItf.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using namespace qrv;
using gridtest::GridFixture;

// Parameter settings that know one set, "Кадры\Оклады", with its programs;
// its parameters are empty unless a test lists them in Sets[7].
class TFakeParamSettings : public qrv::fakes::TParamSettingsFake {
 public:
  std::map<AnsiString, Integer> Setups;
  Integer Asked = 0;
  Integer FindParamSet(const AnsiString& path, WordBool) override {
    ++Asked;
    return path == "Кадры\\Оклады" ? 7 : 0;
  }
  Integer GetSetupValue(Integer paramSetID, const AnsiString& name) override {
    auto it = Setups.find(name);
    return paramSetID == 7 && it != Setups.end() ? it->second : 0;
  }
};

// The script machine: each program is a function of the record handler and
// the second argument.
class TFakeABLMachine : public plat::TInterfaced<plat::TInterfacedObject, IABLMachine> {
 public:
  using TProgram = std::function<void(IDataSetHandler* handler, Integer param)>;
  // Keyed by program ID. An ID without an entry is still logged in Runs and answers 1, so a test
  // that just counts runs needs no program.
  std::map<Integer, TProgram> Programs;
  std::vector<Integer> Runs;
  void ExecProgram(plat::TVariant& result, IClientSession*, Integer progID, plat::TVariant& params) override {
    Runs.push_back(progID);
    // The arguments are an array with indexes 0 and 1. A failed ASSERT leaves this method, not the
    // test, and result then stays as it came in.
    ASSERT_EQ(plat::VarArrayHighBound(params, 1), 1);
    auto* handler = static_cast<IDataSetHandler*>(plat::VarArrayGet(params, {0}).AsInterface());
    Integer param = plat::VarArrayGet(params, {1}).AsInteger();
    // count comes first because operator[] would add an empty function, and calling that throws.
    if (Programs.count(progID)) Programs[progID](handler, param);
    result = plat::TVariant(1);
  }
};

// Lets the tests ask whether the manager calculates.
class TProbeDataManager : public TPrjDataManager {
 public:
  using TPrjDataManager::TPrjDataManager;
  using TPrjDataManager::CanCalcFields;
};

class PrjDataManTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    AddStaff(1, "Sales", "Ivanov", 100);
    AddStaff(2, "IT", "Petrov", 200);
    // The three names lead to the calculation, change and check programs, in that order, as the
    // binding test reads them back.
    Settings->Setups = {{"Расчет", 11}, {"Изменение", 12}, {"Проверка", 13}};
    Project->Interfaces[IParamSettings::IID] = TComPtr<plat::IInterface>(Settings.Get());
    Module->InitItf(Project.Get());
    Session->Interfaces[IABLMachine::IID] = Machine.Get();
    Context = std::make_unique<TSessionContext>(Session.Get());
  }
  void TearDown() override {
    Dm.reset();
    Module->DoneItf();
  }
  // A Staff manager owned by the module; the salary is labelled "Сумма".
  TProbeDataManager* NewManager(const AnsiString& paramSetPath, bool open = true) {
    // A second call in one test replaces the manager, so field and record pointers taken from the
    // earlier one must not be used any more.
    Dm.reset(plat::Construct<TProbeDataManager>(Module.get()));
    Dm->SetTableName("Staff");
    Dm->SetKeyFieldNames("ID");
    Dm->SetQueryManager(Query.get());
    // The tag picks the script result slot a field uses: 1 integer, 2 float, 3 string. Fields are
    // numbered in the order added, so ID is 0, Dept 1, Name 2, Salary 3 and Hired 4.
    AddField(Dm.get(), "ID", plat::ftInteger, 0)->SetTag(1);
    AddField(Dm.get(), "Dept", plat::ftString, 20)->SetTag(3);
    AddField(Dm.get(), "Name", plat::ftString, 40)->SetDisplayLabel("ФИО");
    AddField(Dm.get(), "Salary", plat::ftFloat, 0)->SetDisplayLabel("Сумма");
    Dm->FindField("Salary")->SetTag(2);
    AddField(Dm.get(), "Hired", plat::ftDate, 0);
    Dm->Script()->SetScriptText(gridtest::StaffScript);
    Dm->SetParamSetPath(paramSetPath);
    if (open) Dm->Open();
    return Dm.get();
  }
  // Gives null when the key is absent. The buffer comes from Dm and must not be used after that
  // manager is gone.
  void* Find(Integer id) {
    void* rec = nullptr;
    return Dm->FindInt32KeyBuffer(id, rec) ? rec : nullptr;
  }

  // Members go in reverse order of declaration: first the manager, then the context, then the
  // fakes they were given.
  TComPtr<qrvtest::TFakeProjectManager> Project{plat::Construct<qrvtest::TFakeProjectManager>()};
  TComPtr<TFakeParamSettings> Settings{plat::Construct<TFakeParamSettings>()};
  TComPtr<TFakeABLMachine> Machine{plat::Construct<TFakeABLMachine>()};
  std::unique_ptr<TSessionContext> Context;
  plat::TOwned<TProbeDataManager> Dm;
};

TEST_F(PrjDataManTest, BindsTheParameterSetOnceWhenOpened) {
  NewManager("Кадры\\Оклады");
  EXPECT_EQ(Dm->ParamSetID(), 7);
  EXPECT_EQ(Dm->CalculateProgID(), 11);
  EXPECT_EQ(Dm->ModifyProgID(), 12);
  EXPECT_EQ(Dm->CheckingProgID(), 13);
  EXPECT_TRUE(Dm->CheckParamOptions().Contains(TCheckParamOption::cpoAddParentParams));
  Dm->ResetParamSettings();  // already bound: nothing is asked again
  EXPECT_EQ(Settings->Asked, 1);
}

TEST_F(PrjDataManTest, WithoutAPathNothingIsAskedAndNoFieldIsAParameter) {
  NewManager("");
  EXPECT_EQ(Settings->Asked, 0);
  EXPECT_EQ(Dm->ParamSetID(), 0);
  for (Integer i = 0; i < Dm->FieldCount(); ++i) EXPECT_FALSE(Dm->IsParamField(Dm->GetField(i)));
  // Changes run no program when none is bound.
  void* rec = Find(1);
  ASSERT_TRUE(Dm->ModifyRecord(rec, -1, Context.get()));
  EXPECT_TRUE(Machine->Runs.empty());
}

TEST_F(PrjDataManTest, ParameterFieldsOfTheSetAreReadAndWrittenWithTheRecords) {
  Exec("alter table Staff add column Grade integer");
  Exec("update Staff set Grade = 5 where ID = 2");
  // Staff has no Secret column, so the hidden parameter has to stay out of both the read and the
  // write.
  Settings->Sets[7] = {{.ID = 1, .FieldName = "Grade", .DataType = pdtInteger},
                       {.ID = 2, .FieldName = "Secret", .Options = ppoHidden}};
  std::vector<TDataField*> reported;
  NewManager("Кадры\\Оклады", false);
  Dm->SetCheckParamOptions({TCheckParamOption::cpoAddParentParams, TCheckParamOption::cpoIgnoreHiddenParams});
  Dm->OnCheckParamField = [&](TPrjDataManager*, TDataField* field) { reported.push_back(field); };
  Dm->Open();
  EXPECT_EQ(Settings->AskedOptions, cpoAddParentParams | cpoIgnoreHiddenParams);
  TDataField* grade = Dm->FindField("Grade");
  ASSERT_NE(grade, nullptr);
  EXPECT_EQ(reported, std::vector<TDataField*>{grade});
  EXPECT_EQ(Dm->FindField("Secret"), nullptr);
  EXPECT_TRUE(Dm->IsParamField(grade));
  EXPECT_FALSE(Dm->IsParamField(Dm->FindField("Name")));
  EXPECT_EQ(Dm->ParamFieldCount(), 1);
  // The column comes with the records and goes back with a change.
  void* rec = Find(2);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(grade->GetAsInteger(rec), 5);
  grade->SetAsInteger(rec, 8);
  ASSERT_TRUE(Dm->ModifyRecord(rec, -1, Context.get()));
  EXPECT_EQ(Scalar("select Grade from Staff where ID = 2"), "8");
}

TEST_F(PrjDataManTest, ChangeProgramEditsTheRecordBeforeItIsWritten) {
  NewManager("Кадры\\Оклады");
  // The handler shows the record being changed, so what the program sets here is written by the
  // same ModifyRecord call.
  Machine->Programs[12] = [](IDataSetHandler* handler, Integer param) {
    EXPECT_EQ(handler->Get_FieldCount(), 5);
    // Labels are matched without regard to case: the label is "Сумма", yet the upper-case form
    // finds it.
    TComPtr<IFieldHandler> sum = handler->FieldByName("СУММА", 0);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->Get_FieldName(), "Salary");
    sum->Set_AsFloat(sum->Get_AsFloat() + param);
    EXPECT_FALSE(handler->FieldByName("Salary", 0));  // the field name is not a label
    // Five fields have indexes 0 to 4, so 5 is the first one past the end and gives null.
    EXPECT_FALSE(handler->Get_Field(5));
    EXPECT_EQ(handler->Get_Field(2)->Get_Text(), "Petrov");
  };
  void* rec = Find(2);
  ASSERT_TRUE(Dm->ModifyRecord(rec, -1, Context.get()));
  EXPECT_EQ(Machine->Runs, std::vector<Integer>{12});
  // The program added the status (rsModified = 4) to the salary, and the
  // changed value reached the table.
  EXPECT_EQ(Scalar("select Salary from Staff where ID = 2"), "204.0");
  // Without a context no program runs.
  ASSERT_TRUE(Dm->ModifyRecord(rec, -1, nullptr));
  EXPECT_EQ(Machine->Runs.size(), 1u);
}

TEST_F(PrjDataManTest, MissingLabelRaisesOnlyWhenAsked) {
  NewManager("Кадры\\Оклады");
  void* rec = Find(1);
  // The adapter lives on the stack although it is reference counted, so each reference taken
  // during the calls has to be given back by the end of the test.
  TDataSetAdapter adapter(Context.get(), Dm.get(), rec);
  EXPECT_FALSE(adapter.FieldByName("Оклад", 0));
  try {
    // The second argument decides what a missing label does: 0 gives null, -1 raises.
    adapter.FieldByName("Оклад", -1);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message(), "Поле с именем Оклад не найдено");
  }
  EXPECT_EQ(adapter.RefCount(), 0);
}

TEST_F(PrjDataManTest, CalculationProgramMakesTheManagerCalculate) {
  NewManager("");
  EXPECT_FALSE(Dm->CanCalcFields());
  NewManager("Кадры\\Оклады");  // no calculated field, but a bound program
  EXPECT_TRUE(Dm->CanCalcFields());
  // The program runs when a record's calculated values are made.
  NewManager("Кадры\\Оклады", false);
  AddField(Dm.get(), "Bonus", plat::ftFloat, 0)->SetCalculated(true);
  Dm->SetOptions(Dm->Options() | DmoBit(dmoUseCalcFields));
  Dm->Open();
  // Stays 0 if the program does not run, becomes 1 if it sees the record asked for and -1 if it
  // sees another.
  Integer calculated = 0;
  Machine->Programs[11] = [&](IDataSetHandler* handler, Integer param) {
    EXPECT_EQ(param, 0);
    calculated = handler->FieldByName("ФИО", 0)->Get_Text() == "Ivanov" ? 1 : -1;
  };
  Dm->BeginRead();
  Dm->CheckCalcRecord(Context.get(), Find(1), true);
  Dm->EndRead();
  EXPECT_EQ(calculated, 1);
  EXPECT_EQ(Machine->Runs, std::vector<Integer>{11});
}

TEST_F(PrjDataManTest, ScriptResultsByFieldTag) {
  NewManager("");
  void* rec = Find(2);
  TComPtr<TParamProcessor> frame(plat::Construct<TParamProcessor>());
  struct TCase {
    Integer Index;
    NativeInt Int;
    double Flt;
    const char* Str;
  };
  // Each row expects one slot filled and the others at zero or empty. Salary has tag 2, so record
  // 2 puts 200.0 in the float slot and nothing in the integer one.
  for (const TCase& c : {TCase{0, 2, 0, ""}, TCase{3, 0, 200.0, ""}, TCase{1, 0, 0, "IT"}}) {
    frame->ClearResult();
    Dm->GetResult(frame.Get(), c.Index, rec, Context.get());
    EXPECT_EQ(frame->GetIntResult(), c.Int) << c.Index;
    EXPECT_EQ(frame->GetFltResult(), c.Flt) << c.Index;
    EXPECT_EQ(frame->GetStrResult()->AsAnsiString(), c.Str) << c.Index;
  }
  // Starting from 5 shows that an index below zero resets the result instead of leaving it.
  frame->SetIntResult(5);
  Dm->GetResult(frame.Get(), -1, rec, Context.get());
  EXPECT_EQ(frame->GetIntResult(), 0);

  frame->SetIntResult(44);
  Dm->SetResult(frame.Get(), 0, rec, Context.get());
  // The integer slot still holds 44 here; the field's tag makes SetResult take the float.
  frame->SetFltResult(12.5);
  Dm->SetResult(frame.Get(), 3, rec, Context.get());
  frame->GetStrResult()->Assign("HR");
  Dm->SetResult(frame.Get(), 1, rec, Context.get());
  // Neither -1 nor 9 names one of the five fields, so both calls must change nothing and raise
  // nothing.
  Dm->SetResult(frame.Get(), -1, rec, Context.get());
  Dm->SetResult(frame.Get(), 9, rec, Context.get());
  EXPECT_EQ(Dm->FindField("ID")->GetAsInteger(rec), 44);
  EXPECT_EQ(Dm->FindField("Salary")->GetAsFloat(rec), 12.5);
  EXPECT_EQ(Dm->FindField("Dept")->GetAsAnsiStr(rec), "HR");
}

TEST_F(PrjDataManTest, ParameterObjectFieldsTradeTheirIdentifiers) {
  Exec("alter table Staff add column Grade integer");
  Exec("alter table Staff add column Active integer");
  Exec("update Staff set Grade = 15, Active = 1 where ID = 2");
  NewManager("", false);
  auto* grade = static_cast<TParamObjectField*>(
      CreateDataField(nullptr, Dm.get(), TParamObjectField::ClassInfo(), "Grade", 0, pdtInteger, TGUID{}));
  CreateDataField(nullptr, Dm.get(), TParamObjectField::ClassInfo(), "Active", 0, pdtBoolean, TGUID{});
  Dm->Open();
  void* rec = Find(2);
  ASSERT_NE(rec, nullptr);
  // The two fields were added last: after the five from NewManager they have indexes 5 and 6.
  const Integer gradeIndex = Dm->FieldCount() - 2;
  const Integer activeIndex = Dm->FieldCount() - 1;
  ASSERT_EQ(Dm->GetField(gradeIndex), grade);
  TComPtr<TParamProcessor> frame(plat::Construct<TParamProcessor>());

  struct TGetCase {
    Integer Tag;
    Integer Index;
    NativeInt Int;
    double Flt;
    const char* Str;
    NativeInt Ptr;
  };
  // One stored identifier is read through each slot by changing the tag: 15 comes out as an
  // integer, a float, text or, with tag 0, a pointer value. The boolean field gives a word for its
  // 1.
  for (const TGetCase& c : {TGetCase{1, gradeIndex, 15, 0, "", 0}, TGetCase{2, gradeIndex, 0, 15.0, "", 0},
                            TGetCase{3, gradeIndex, 0, 0, "15", 0}, TGetCase{0, gradeIndex, 0, 0, "", 15},
                            TGetCase{3, activeIndex, 0, 0, "да", 0}}) {
    Dm->GetField(c.Index)->SetTag(c.Tag);
    frame->ClearResult();
    Dm->GetResult(frame.Get(), c.Index, rec, Context.get());
    EXPECT_EQ(frame->GetIntResult(), c.Int) << c.Tag;
    EXPECT_EQ(frame->GetFltResult(), c.Flt) << c.Tag;
    EXPECT_EQ(frame->GetStrResult()->AsAnsiString(), c.Str) << c.Tag;
    EXPECT_EQ(reinterpret_cast<NativeInt>(frame->GetPtrResult()), c.Ptr) << c.Tag;
  }

  // Each kind of script value becomes the identifier the field stores.
  struct TSetCase {
    Integer Tag;
    Integer Index;
    void (*Put)(TParamProcessor*);
    Integer Stored;
  };
  // Each value differs from the one stored before it (15, 20, 31, 27, 44 for Grade, and 1 then 0
  // for Active), so a call that stores nothing fails its row.
  const TSetCase sets[] = {
      {1, gradeIndex, [](TParamProcessor* f) { f->SetIntResult(20); }, 20},
      {2, gradeIndex, [](TParamProcessor* f) { f->SetFltResult(31.0); }, 31},
      {3, gradeIndex, [](TParamProcessor* f) { f->GetStrResult()->Assign("27"); }, 27},
      {0, gradeIndex, [](TParamProcessor* f) { f->SetPtrResult(reinterpret_cast<Pointer>(NativeInt{44})); }, 44},
      {3, activeIndex, [](TParamProcessor* f) { f->GetStrResult()->Assign("нет"); }, 0},
  };
  for (const TSetCase& c : sets) {
    Dm->GetField(c.Index)->SetTag(c.Tag);
    frame->ClearResult();
    c.Put(frame.Get());
    Dm->SetResult(frame.Get(), c.Index, rec, Context.get());
    EXPECT_EQ(Dm->GetField(c.Index)->GetAsInteger(rec), c.Stored) << c.Tag;
  }
}

// ---- grid columns --------------------------------------------------------------------

TEST(ColumnWrapper, PacksColumnsWithTheirOptionBits) {
  plat::TOwned<TColumnWrapper> wrapper(plat::Construct<TColumnWrapper>());
  TTableColumn* name = wrapper->Columns()->AddColumn();
  name->SetFieldName("Name");
  name->SetCaption("ФИО");
  // Two options set two bits, and 8192 + 1024 gives the 9216 expected below.
  name->SetOptions({TTableColumnOption::tcoSortable, TTableColumnOption::tcoHidden});
  name->SetAlignment(taCenter);
  name->SetWidth(120);
  TTableColumn* kind = wrapper->Columns()->AddColumn();
  kind->SetFieldName("Kind");
  kind->SetDataType(15);
  kind->SetEditStyle({TParamEditStyle::pesCheckBox});
  kind->PickList()->AddObjectValue("Основной", 3);
  kind->PickList()->AddObjectValue("Совместитель", 5);

  EXPECT_EQ(wrapper->FindColumn("KIND"), kind);
  EXPECT_EQ(wrapper->FindColumn("Other"), nullptr);

  TXMLNodes tree;
  TComPtr<IXMLNodes> items = NodeIntf<IXMLNodes>(&tree);
  wrapper->PackColumns(items.Get());
  EXPECT_EQ(tree.Values("JSONType"), "ParamColumns");
  EXPECT_TRUE(tree.IsGroup());
  ASSERT_EQ(tree.NodeCount(), 2);
  TXMLNodes* first = tree.GetNode(0);
  EXPECT_EQ(first->Name(), "item");
  // IDs count from 1 in column order, and Name carries the caption rather than the field name.
  EXPECT_EQ(first->Values("ID"), "1");
  EXPECT_EQ(first->Values("Name"), "ФИО");
  EXPECT_EQ(first->Values("Options"), "9216");
  EXPECT_EQ(first->Values("Alignment"), "1");
  EXPECT_EQ(first->Values("Width"), "120");
  // Values that were not set are left out: the first column has neither a data type nor a pick
  // list.
  EXPECT_LT(first->IndexOfName("DataType"), 0);
  EXPECT_EQ(first->NodeByName("Values"), nullptr);
  TXMLNodes* second = tree.GetNode(1);
  EXPECT_EQ(second->Values("ID"), "2");
  EXPECT_EQ(second->Values("DataType"), "15");
  EXPECT_EQ(second->Values("EditStyle"), "4");
  TXMLNodes* values = second->NodeByName("Values");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->Count(), 2);
  EXPECT_EQ(values->Strings(1), "Совместитель");
  // The number given with a pick list entry travels in the object slot, so the cast reads it back
  // as 5.
  EXPECT_EQ(reinterpret_cast<NativeInt>(values->Objects(1)), 5);

  // A null column or target has to be passed over; reaching the end of the test is the check.
  wrapper->PackColumn(nullptr, items.Get());
  wrapper->PackColumns(nullptr);
}

TEST(ColumnWrapper, EmptyWrapperStillMarksTheGroup) {
  plat::TOwned<TColumnWrapper> wrapper(plat::Construct<TColumnWrapper>());
  TXMLNodes tree;
  wrapper->PackColumns(NodeIntf<IXMLNodes>(&tree).Get());
  EXPECT_EQ(tree.Values("JSONType"), "ParamColumns");
  EXPECT_TRUE(tree.IsGroup());
  EXPECT_EQ(tree.NodeCount(), 0);
}

TEST(ColumnWrapper, PickListIsOwnedAndNilEmptiesIt) {
  plat::TOwned<TColumnWrapper> wrapper(plat::Construct<TColumnWrapper>());
  TTableColumn* column = wrapper->Columns()->AddColumn();
  EXPECT_FALSE(column->HasPickList());
  TAnsiStrings source;
  source.AddObjectValue("a", 1);
  column->SetPickList(&source);
  EXPECT_EQ(column->PickList()->Count(), 1);
  // Null clears the entries, but PickList still returns a list that can be asked for its count.
  column->SetPickList(nullptr);
  EXPECT_EQ(column->PickList()->Count(), 0);
}

}  // namespace
