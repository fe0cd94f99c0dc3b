/*
 * Checks how a project module describes its constants, types, members and results to the script
 * compiler. A handler set on the module receives callbacks, and what it passes to them becomes
 * rows in three data lists or parameter lists with names. The fixture creates the lists and a
 * module numbered 7, and that number reappears in the rows and in the member indexes. Two tests
 * also compare the count of live string lists before and after, to show that parameter lists are
 * freed on every path.
 */
#include "ScriptNames.h"

#include <gtest/gtest.h>

#include "DataList.h"
#include "FakeClientSession.h"
#include "ParamProcessor.h"
#include "PrintAnsi.h"
#include "ProjectModule.h"

using namespace qrv;

namespace {

class TpmNames : public TElementImpl<TpmNames, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
};

// The compiler's three tables, with the columns the module writes first.
class ScriptNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order of the columns matters, since the tests read them by position: in Members, 0 is
    // TypeIndex, 1 Ident and 2 Index.
    Consts = NewList("Consts", {NewSector("Ident", sdtChar, 64), NewSector("Value", sdtChar, 255),
                                NewSector("Type", sdtInt), NewSector("ModuleID", sdtInt), NewSector("Local", sdtInt)});
    Types = NewList("Types", {NewSector("Ident", sdtChar, 64), NewSector("Index", sdtInt), NewSector("InhObj", sdtInt),
                              NewSector("ModuleID", sdtInt), NewSector("Info", sdtInt), NewSector("DefProp", sdtInt)});
    Members = NewList("Members", {NewSector("TypeIndex", sdtInt), NewSector("Ident", sdtChar, 32),
                                  NewSector("Index", sdtInt), NewSector("ReadOnly", sdtBool),
                                  NewSector("ResType", sdtInt), NewSector("Params", sdtInt), NewSector("ProgID", sdtInt)});
    Module = plat::Construct<TpmNames>();
    Module->SetModuleID(7);
  }
  void TearDown() override {
    // The fixture holds the module and the lists by raw pointers, so it must free each of them
    // here.
    plat::Free(Module);
    for (TDataList* list : {Consts, Types, Members}) plat::Free(list);
  }
  static TDataList* NewList(const char* name, std::initializer_list<PSectorInfo> sectors) {
    auto* list = plat::Construct<TDataList>(name);
    list->AddSectors(sectors);
    list->Open();
    return list;
  }
  // Row index of list as text, columns separated by "|".
  static AnsiString Row(TDataList* list, Integer index, Integer columns) {
    // This moves the list's current record, so a row selected earlier has to be selected again
    // afterwards.
    list->SetRecordIndex(index);
    AnsiString text;
    for (Integer i = 0; i < columns; ++i) text += (i ? "|" : "") + list->Get_Sector(i)->Get_AsString();
    return text;
  }
  // On success Members stays on the row found, and the Get_Sector calls that follow read that row.
  // The result must therefore be checked first.
  bool GotoMember(const AnsiString& ident) {
    for (Integer i = 0; i < Members->Count(); ++i) {
      Members->SetRecordIndex(i);
      if (Members->Get_Sector(1)->Get_AsString() == ident) return true;
    }
    return false;
  }
  void MapIdentifiers(const TMapIdentifiersEvent& handler, IParamMapper* params = nullptr) {
    // The handler stays set on the module after the call, so a later direct call to MapIdentifiers
    // runs it again.
    Module->OnMapIdentifiers = handler;
    Module->MapIdentifiers(nullptr, Types, Members, params);
  }

  TDataList* Consts = nullptr;
  TDataList* Types = nullptr;
  TDataList* Members = nullptr;
  TpmNames* Module = nullptr;
};

TEST_F(ScriptNamesTest, ConstantsCarryTheModuleNumber) {
  Module->MapConstant(Consts);
  EXPECT_EQ(0, Consts->Count()) << "no handler leaves the table unchanged";
  Module->OnMapConstant = [](plat::TObject*, const TAddConstProc& add) {
    add("МаксСумма", "100", 1);
    add("Имя", "текст", 3);
  };
  Module->MapConstant(Consts);
  ASSERT_EQ(2, Consts->Count());
  std::vector<AnsiString> rows{Row(Consts, 0, 4), Row(Consts, 1, 4)};
  // Sorting keeps the comparison independent of the order in which the list holds its rows.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ((std::vector<AnsiString>{"Имя|текст|3|7", "МаксСумма|100|1|7"}), rows);
}

TEST_F(ScriptNamesTest, TypesAndMembersFollowTheLatestType) {
  TParamMapper mapper(Members);
  MapIdentifiers(
      [](plat::TObject*, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent, const TParamsProc& params,
         const TMapPRMProc& prm) {
        // Members mapped from here on belong to type index 0, until the next mapType call.
        mapType("", 0, -1);
        mapIdent("Ledger", 101, 2437, false, nullptr, nullptr);
        // The number is split: 65548 is stored as 12 in Index, its low 16 bits, and 1 in Info, the
        // part above them.
        mapType("Ledger", 65536 + 12, -1);
        // The braces make the prm calls run from left to right, so the names are collected in the
        // order of their types.
        mapIdent("Post", 2439, 4, true, params({prm("Key", 4), prm("Day", 2400)}), nullptr);
      },
      &mapper);
  ASSERT_EQ(2, Types->Count());
  ASSERT_EQ(2, Members->Count());
  Types->First();
  std::vector<AnsiString> types{Row(Types, 0, 5), Row(Types, 1, 5)};
  std::sort(types.begin(), types.end());
  EXPECT_EQ((std::vector<AnsiString>{"Ledger|12|-1|7|1", "|0|-1|7|0"}), types);
  ASSERT_TRUE(GotoMember("Post"));
  EXPECT_EQ(12, Members->Get_Sector(0)->Get_AsInteger()) << "TypeIndex of the latest MapType";
  // The module number goes above the low 16 bits: 7 * 65536 + 2439 = 461191. Equal member numbers
  // from different modules therefore do not collide.
  EXPECT_EQ(7 * 65536 + 2439, Members->Get_Sector(2)->Get_AsInteger());
  EXPECT_NE(0, Members->Get_Sector(3)->Get_AsBoolean());
  EXPECT_EQ(4, Members->Get_Sector(4)->Get_AsInteger());
  EXPECT_EQ(2, Members->Get_Sector(5)->Get_AsInteger()) << "the mapper saw the date in position 2";
  ASSERT_TRUE(GotoMember("Ledger"));
  EXPECT_EQ(0, Members->Get_Sector(0)->Get_AsInteger());
  EXPECT_EQ(7 * 65536 + 101, Members->Get_Sector(2)->Get_AsInteger());
}

TEST_F(ScriptNamesTest, ParamsNamesEntriesByPRMThenArgN) {
  TIdentMapper mapper(nullptr, 7, nullptr, nullptr, nullptr);
  struct Case {
    const char* What;
    std::vector<AnsiString> Prm;
    std::initializer_list<Integer> Map;
    AnsiString Names;
  };
  // Collected names are used up in order, and positions beyond them get Arg with their number,
  // counted from 1: two names for three types give Key,Kind,Arg3. A name with no type to go with,
  // like Lost, is dropped.
  const Case cases[] = {
      {"three types after two PRM", {"Key", "Kind"}, {4, 1, 2400}, "Key,Kind,Arg3"},
      {"no PRM: all numbered", {}, {1, 1}, "Arg1,Arg2"},
      {"empty map", {"Lost"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // PRM remembers the name and returns the type unchanged, so it can stand inside the list of
    // types.
    for (const AnsiString& name : c.Prm) EXPECT_EQ(9, mapper.PRM(name, 9));
    TAnsiStrings* list = mapper.Params(c.Map);
    EXPECT_EQ(c.Names, list->CommaText());
    Integer i = 0;
    // Each entry carries its type as the object value beside the name.
    for (Integer type : c.Map) EXPECT_EQ(type, list->GetObjectValue(i++));
    // The caller owns the list that Params returns.
    plat::Free(list);
  }
  TAnsiStrings* again = mapper.Params({5});
  EXPECT_EQ("Arg1", again->CommaText()) << "the collected names were cleared by the earlier call";
  plat::Free(again);
}

TEST_F(ScriptNamesTest, RefusedOrUnwrittenMembersStillFreeTheirParameterList) {
  const Integer before = TAnsiStrings::InstanceCount();
  MapIdentifiers([](plat::TObject*, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent,
                    const TParamsProc& params, const TMapPRMProc&) {
    mapType("", 0, -1);
    // The check returns false, so no row is written, yet the parameter list was already built and
    // still has to be freed.
    mapIdent("Hidden", 1, 1, false, params({1, 2}), [](IClientSession*) { return false; });
    mapIdent("Shown", 2, 1, false, params({1}), [](IClientSession*) { return true; });
  });
  EXPECT_EQ(1, Members->Count());
  // The handler from the call above runs again and builds its parameter lists, although there is
  // no table to write to.
  Module->MapIdentifiers(nullptr, Types, nullptr, nullptr);  // no members table: nothing written
  EXPECT_EQ(1, Members->Count());
  EXPECT_EQ(before, TAnsiStrings::InstanceCount());
}

TEST_F(ScriptNamesTest, HandlerExceptionsPassAfterTheMapperIsFreed) {
  const Integer before = TAnsiStrings::InstanceCount();
  EXPECT_THROW(MapIdentifiers([](plat::TObject*, const TMapTypeProc&, const TMapIdentProc&, const TParamsProc&,
                                 const TMapPRMProc& prm) {
                 // Collecting a name first means the exception leaves while the mapper still holds
                 // something to free.
                 prm("x", 1);
                 throw plat::Exception("сбой");
               }),
               plat::Exception);
  EXPECT_EQ(before, TAnsiStrings::InstanceCount());
}

TEST_F(ScriptNamesTest, ResultsGoToTheHandlersOrClearTheFrame) {
  TComPtr<IProcessor> frame(plat::Construct<TParamProcessor>());
  // Both results start out filled, so the check can tell a cleared frame from an untouched one.
  frame->SetIntResult(5);
  frame->GetStrResult()->Assign("x");
  Module->GetResult(frame.Get(), 1, 2, 0);
  EXPECT_EQ(0, frame->GetIntResult());
  EXPECT_TRUE(frame->GetStrResult()->IsEmpty());
  Module->SetResult(frame.Get(), 1, 2, 0);  // no handler: nothing

  Module->OnGetResult = [](plat::TObject* sender, IProcessor* p, Integer index, Word objType, Word count) {
    // Each argument gets its own decimal digit, so 3, 2 and 1 give 321 and swapped arguments would
    // show.
    p->SetIntResult(index * 100 + objType * 10 + count);
  };
  Module->GetResult(frame.Get(), 3, 2, 1);
  EXPECT_EQ(321, frame->GetIntResult());

  // Declared inside the test, so its reference is released before TearDown frees the module.
  TComPtr<IImplementator> implementator;
  ASSERT_TRUE(plat::SUCCEEDED(static_cast<IProjectModule*>(Module)->QueryInterface(IImplementator::IID,
                                                                                     implementator.PPV())));
  EXPECT_EQ(7, implementator->Get_ModuleID());
}

}  // namespace
