// The object links module in the configuration library, over the SQLite
// configuration database: the validation chain (registered modules in
// class identifier order, then the configuration's update program), the
// per-session script batch, the script procedures and the column texts.
#include "ConfigFixture.h"

#include "DataMan.h"
#include "ObjLinksX.h"
#include "ParamProcessor.h"
#include "ProjectModule.h"
#include "ScriptNames.h"
#include "UText.h"

namespace {

using namespace configtest;

constexpr Integer ObjLinksModuleID = 66;
constexpr Integer UpdateProgram = 77;
// Type 500 gets its B row before its A row, yet the tests expect A to be asked first, so the order
// of these two ids matters: 0A sorts before 0B.
constexpr const char* ModuleA = "{0A000000-0000-0000-0000-00000000000A}";
constexpr const char* ModuleB = "{0B000000-0000-0000-0000-00000000000B}";
constexpr const char* MissingModule = "{0C000000-0000-0000-0000-00000000000C}";
constexpr const char* InUseText = "Объект используется в документах";

// A module that validates changes: it refuses the keys in Refused and
// leaves its message in the tree it is given; every question is recorded.
class TValidator : public qrv::TElementImpl<TValidator, qrv::TProjectModule> {
 public:
  // The handler gives true to allow the change and false to refuse it. It looks up the old key
  // alone: with 13 in Refused, replacing 13 by 14 is refused and replacing 12 by 13 is not. A
  // question is recorded before the verdict, so refused ones show in Calls too; B asked to delete
  // object 13 of type 500 records "B:500/13/0", the last zero standing for no new key.
  explicit TValidator(plat::TComponent* owner = nullptr) : TElementImpl(owner) {
    OnValidateObject = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt oldKey,
                              plat::NativeInt newKey, qrv::IXMLNodes* info) {
      Calls.push_back(Tag + ":" + std::to_string(objType) + "/" + std::to_string(oldKey) + "/" +
                      std::to_string(newKey));
      const bool refused = std::find(Refused.begin(), Refused.end(), oldKey) != Refused.end();
      if (refused && info) info->Set_Content(InUseText);
      return !refused;
    };
  }
  static AnsiString StrGUID() { return ModuleA; }
  static AnsiString WebIdent() { return "linktest"; }

  AnsiString Tag;
  std::vector<plat::NativeInt> Refused;
  std::vector<AnsiString> Calls;
};

class ObjLinksTest : public TConfigFixture {
 protected:
  // The two validators enter the project before the object links module is first bound. They
  // differ in one thing: A agrees to everything, B refuses object 13.
  void SetUp() override {
    TConfigFixture::SetUp();
    A = AddValidator(ModuleA, "A");
    B = AddValidator(ModuleB, "B");
    B->Refused = {13};
    Clerk = PlaceSession("clerk");
    // The tables are made by the module's first start; the rows below
    // are then read by a fresh start.
    Bind<qrv::IObjectLinker>();
    // The rows get keys 1 to 5. Of the four for type 500, one holds no GUID and one names a module
    // the project lacks, which leaves A and B to be asked; type 501 has B alone.
    Rows({{500, ModuleB}, {500, "не GUID"}, {500, MissingModule}, {500, ModuleA}, {501, ModuleB}});
  }
  // The interface references are dropped while the modules behind them still exist, so the base
  // teardown finds none held by the test. The validators have to outlive that teardown, because
  // the project's module list refers to them.
  void TearDown() override {
    Linker.Reset();
    Names.Reset();
    TConfigFixture::TearDown();
    // Stopped with the configuration's modules; made here, freed here.
    plat::Free(A);
    plat::Free(B);
  }
  TValidator* AddValidator(const char* clsid, const char* tag) {
    auto* validator = plat::Construct<TValidator>();
    validator->Tag = tag;
    Project->Modules.push_back({plat::StringToGUID(clsid), TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(validator))});
    return validator;
  }
  // Writes the rows and starts the module anew so that it reads them.
  void Rows(std::initializer_list<std::pair<Integer, const char*>> rows) {
    Integer id = 1;
    for (const auto& [type, clsid] : rows)
      Config->ExecQuickQuery("insert into ABLObjUpdates (ID, ObjType, CLSID) values (" + std::to_string(id++) + ", " +
                             std::to_string(type) + ", '" + clsid + "')");
    Restart();
  }
  // Makes the next Bind create the module again by taking the running instance out of the
  // project's list; the new one starts from what the database holds by then. A failed ASSERT
  // leaves this helper and not the test, so a test that calls Restart itself goes on after a
  // failure.
  void Restart() {
    Linker.Reset();
    Names.Reset();
    const plat::TGUID clsid = plat::StringToGUID("{F5CE88EB-35D9-4059-AEC1-11B53CBCF047}");
    for (auto it = Project->Modules.begin(); it != Project->Modules.end(); ++it) {
      if (!(it->ClassID == clsid)) continue;
      TComPtr<qrv::IProjectModule> module;
      ASSERT_TRUE(plat::SUCCEEDED(it->Module->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
      // The module is ended before its entry goes, and the local reference keeps it alive through
      // the erase. Erasing spoils the iterator, hence the break right after.
      module->DoneItf();
      Project->Modules.erase(it);
      break;
    }
    Linker = Bind<qrv::IObjectLinker>();
    ASSERT_TRUE(Linker);
    ASSERT_TRUE(plat::SUCCEEDED(Linker->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
  }
  // Hands over the recorded questions and empties both recorders, so a test also calls it just to
  // discard what came before. The result is grouped by validator, not by time: two questions that
  // reach both validators read A, A, B, B.
  std::vector<AnsiString> Calls() {
    std::vector<AnsiString> all = A->Calls;
    all.insert(all.end(), B->Calls.begin(), B->Calls.end());
    A->Calls.clear();
    B->Calls.clear();
    return all;
  }
  // A script frame of the clerk's session with integer arguments followed
  // by text arguments.
  TComPtr<qrv::IProcessor> Frame(std::initializer_list<plat::NativeInt> ints,
                                 std::initializer_list<const char*> texts = {}) {
    // The total is announced before the slots are filled. The index runs on from the integers to
    // the texts, so two integers and one text land in slots 0, 1 and 2.
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(Clerk.Get()));
    frame->CheckParamCount(static_cast<Integer>(ints.size() + texts.size()));
    Integer i = 0;
    for (plat::NativeInt value : ints) frame->SetIntParam(i++, value);
    for (const char* text : texts) frame->GetStrParam(i++)->Assign(text);
    return frame;
  }
  // A member is addressed by the module number in the high part and its own index in the low 16
  // bits: index 102 becomes 66 * 65536 + 102 = 4325478. objType stays 0 for the plain procedures
  // and is 2071 for the members of the link manager.
  void Call(qrv::IProcessor* frame, Integer index, Integer count, Integer objType = 0) {
    Names->GetResult(frame, ObjLinksModuleID * 65536 + index, static_cast<plat::Word>(objType),
                     static_cast<plat::Word>(count));
  }

  TValidator* A = nullptr;
  TValidator* B = nullptr;
  TComPtr<TPlaceSession> Clerk;
  TComPtr<qrv::IObjectLinker> Linker;
  TComPtr<qrv::IImplementator> Names;
};

TEST_F(ObjLinksTest, RegisteredModulesAreAskedInClassOrderUntilOneRefuses) {
  plat::TOwned<qrv::TXMLNodes> info(plat::Construct<qrv::TXMLNodes>());
  EXPECT_TRUE(Linker->CanDeleteObject(Clerk.Get(), 500, 12, qrv::NodeInterface(info.get()).Get()));
  EXPECT_EQ((std::vector<AnsiString>{"A:500/12/0", "B:500/12/0"}), Calls())
      << "rows that name no module of the configuration are skipped";

  // A agrees and B then refuses, so both have recorded the question, and the message B left in the
  // tree reaches the caller unchanged.
  EXPECT_FALSE(Linker->CanDeleteObject(Clerk.Get(), 500, 13, qrv::NodeInterface(info.get()).Get()));
  EXPECT_EQ(InUseText, info->Content());
  EXPECT_FALSE(Linker->CanReplaceObject(Clerk.Get(), 500, 13, 14));
  EXPECT_EQ((std::vector<AnsiString>{"A:500/13/0", "A:500/13/14", "B:500/13/0", "B:500/13/14"}), Calls());

  EXPECT_TRUE(Linker->CanReplaceObject(Clerk.Get(), 501, 12, 14));
  EXPECT_EQ((std::vector<AnsiString>{"B:501/12/14"}), Calls());
  EXPECT_TRUE(Linker->CanDeleteObject(Clerk.Get(), 600, 13, nullptr)) << "a type nobody registered";
  EXPECT_TRUE(Linker->CanReplaceObject(Clerk.Get(), 600, 13, 14));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ObjLinksTest, TheUpdateProgramHasTheLastWord) {
  TComPtr<TScriptMachine> held(plat::Construct<TScriptMachine>());
  TScriptMachine& machine = *held.Get();
  UseMachine(held.Get());
  // The program gets an array of object type, old key and new key. It answers 0 for old key 5 and
  // 2 for the rest; the expectations below show 0 as a refusal and a non-zero answer as consent.
  machine.Answer = [](const plat::TVariant& params) {
    return plat::TVariant(plat::VarArrayGet(params, {1}).AsInteger() == 5 ? 0 : 2);
  };
  // Without the setting the program is not run at all.
  EXPECT_TRUE(Linker->CanReplaceObject(Clerk.Get(), 700, 5, 6));
  EXPECT_TRUE(machine.Calls.empty());

  WriteConfigInteger("Конфигурация\\Программы\\Служебные", "Замена и удаление объектов", UpdateProgram);
  Restart();
  EXPECT_FALSE(Linker->CanReplaceObject(Clerk.Get(), 700, 5, 6));
  EXPECT_TRUE(Linker->CanReplaceObject(Clerk.Get(), 700, 7, 8));
  EXPECT_TRUE(Linker->CanDeleteObject(Clerk.Get(), 700, 9, nullptr));
  ASSERT_EQ(3u, machine.Calls.size());
  const plat::TVariant& params = machine.Calls[1].Params;
  EXPECT_EQ(UpdateProgram, machine.Calls[1].ProgID);
  EXPECT_EQ(700, plat::VarArrayGet(params, {0}).AsInteger());
  EXPECT_EQ(7, plat::VarArrayGet(params, {1}).AsInt64());
  EXPECT_EQ(8, plat::VarArrayGet(params, {2}).AsInt64());
  EXPECT_EQ(0, plat::VarArrayGet(machine.Calls[2].Params, {2}).AsInt64()) << "a deletion has no new key";

  // A refusing module stops the chain before the program.
  EXPECT_FALSE(Linker->CanReplaceObject(Clerk.Get(), 500, 13, 14));
  EXPECT_EQ(3u, machine.Calls.size());

  // A module named by the caller alone decides, the program is not run; a
  // module the configuration lacks refuses.
  plat::TOwned<qrv::TXMLNodes> info(plat::Construct<qrv::TXMLNodes>());
  info->SetValue("Module", ModuleA);
  // The refused replacement above was recorded by both validators; it is thrown away here so that
  // the next comparison holds the one new question.
  Calls();
  // Old key 5 would be refused by the program, so consent here proves that the program was left
  // out. Key 7 below is the reverse case, allowed by the program and refused for the missing
  // module.
  EXPECT_TRUE(Linker->CanDeleteObject(Clerk.Get(), 700, 5, qrv::NodeInterface(info.get()).Get()));
  EXPECT_EQ((std::vector<AnsiString>{"A:700/5/0"}), Calls());
  info->SetValue("Module", MissingModule);
  EXPECT_FALSE(Linker->CanDeleteObject(Clerk.Get(), 700, 7, qrv::NodeInterface(info.get()).Get()));
  EXPECT_EQ(3u, machine.Calls.size());
}

TEST_F(ObjLinksTest, ScriptBatchChecksEveryPairInTurn) {
  // Procedure 101 opens a batch for an object type, 103 adds a pair of old and new key, and 102
  // checks the pairs and answers 1 or 0. This one check frame serves again later in the test, its
  // result being overwritten by each call.
  TComPtr<qrv::IProcessor> check = Frame({});
  Call(check.Get(), 102, 0);
  EXPECT_EQ(1, check->GetIntResult()) << "an empty batch";
  EXPECT_TRUE(Calls().empty());

  Call(Frame({500}).Get(), 101, 1);
  // B refuses the pair 13 and 21, which is added first, so the pair 12 and 20 is not put to either
  // validator.
  Call(Frame({13, 21}).Get(), 103, 2);
  Call(Frame({12, 20}).Get(), 103, 2);
  Call(check.Get(), 102, 0);
  EXPECT_EQ(0, check->GetIntResult());
  EXPECT_EQ((std::vector<AnsiString>{"A:500/13/21", "B:500/13/21"}), Calls()) << "stops at the first refusal";

  Call(Frame({500}).Get(), 101, 1);
  Call(Frame({12, 20}).Get(), 103, 2);
  Call(check.Get(), 102, 0);
  EXPECT_EQ(1, check->GetIntResult()) << "a new batch starts empty";

  // Another session has a batch of its own.
  TComPtr<TPlaceSession> other = PlaceSession("other");
  TComPtr<qrv::IProcessor> otherCheck(plat::Construct<qrv::TParamProcessor>(other.Get()));
  Call(otherCheck.Get(), 102, 0);
  EXPECT_EQ(1, otherCheck->GetIntResult());
}

TEST_F(ObjLinksTest, ScriptAsksWhetherAnObjectMayBeDeleted) {
  // Slot 2 takes the message and slot 3 holds 1; called so, a refusal gives 0 and the text. With
  // just type and key, as in the next call, the same refusal is raised as an error.
  TComPtr<qrv::IProcessor> silent = Frame({500, 13, 0, 1});
  silent->GetStrParam(2)->Assign("");  // the variable that takes the message
  Call(silent.Get(), 106, 4);
  EXPECT_EQ(0, silent->GetIntResult());
  EXPECT_EQ(InUseText, silent->GetStrParam(2)->AsAnsiString());

  TComPtr<qrv::IProcessor> loud = Frame({500, 13});
  try {
    Call(loud.Get(), 106, 2);
    ADD_FAILURE() << "a refusal stops the script";
  } catch (const qrv::EWorkFlowError& e) {
    EXPECT_EQ(InUseText, AnsiString(e.Message()));
  }

  TComPtr<qrv::IProcessor> allowed = Frame({500, 12});
  Call(allowed.Get(), 106, 2);
  EXPECT_EQ(1, allowed->GetIntResult());

  // Naming module A: B is not asked and A agrees.
  TComPtr<qrv::IProcessor> named(plat::Construct<qrv::TParamProcessor>(Clerk.Get()));
  named->CheckParamCount(5);
  named->SetIntParam(0, 500);
  named->SetIntParam(1, 13);
  named->GetStrParam(4)->Assign(ModuleA);
  Calls();
  Call(named.Get(), 106, 5);
  EXPECT_EQ(1, named->GetIntResult());
  EXPECT_EQ((std::vector<AnsiString>{"A:500/13/0"}), Calls());
}

TEST_F(ObjLinksTest, LinkManagerMembersAnswerFixedValuesAndTheDialogIsSent) {
  struct TCase {
    Integer Index;
    plat::NativeInt Expected;
  };
  for (const TCase& c : {TCase{2073, 0}, TCase{2074, 0}, TCase{2075, 0}}) {
    TComPtr<qrv::IProcessor> frame = Frame({1, 2, 3, 4});
    // The result is preset to 99 so that a member that fails to answer cannot pass for one that
    // answers 0.
    frame->SetIntResult(99);
    Call(frame.Get(), c.Index, 4, 2071);
    EXPECT_EQ(c.Expected, frame->GetIntResult()) << c.Index;
  }
  TComPtr<qrv::IProcessor> connection = Frame({});
  Call(connection.Get(), 2072, 0, 2071);
  EXPECT_EQ(1, reinterpret_cast<plat::NativeInt>(connection->GetPtrResult()));
  TComPtr<qrv::IProcessor> ignored = Frame({500});
  Call(ignored.Get(), 101, 1, 2310);  // another object type: not this module's

  AnsiString sent;
  // The handler plays the client: it notes what the dialog request carries and returns true to
  // accept it. If no request came, the text compared below would stay empty.
  Clerk->OnClientRequest = [&](qrv::IXMLRequest* request) {
    sent = request->Get_Module() + "|" + request->Get_Param("CLSID") + "|" + request->Get_Param("Caption") + "|" +
           std::to_string(request->Get_IntPrm("Buttons"));
    return true;
  };
  Call(Frame({}).Get(), 104, 0);
  EXPECT_EQ("programs|{F86045F1-F4E6-49F7-B199-DAB7EF3B6880}|Настройка связей объектов|2", sent);
  EXPECT_EQ((std::vector<AnsiString>{"ExecuteModalDialog"}), Clerk->ClientTokens);
}

TEST_F(ObjLinksTest, TypeNumbersShowAsNamesAndUnknownNamesChangeNothing) {
  TComPtr<qrv::IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(Linker->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  plat::TObject* found = nullptr;
  ASSERT_TRUE(module->GetDataManager(u"ssABLObjTypes", found));
  auto* types = static_cast<qrv::TDataManager*>(found);
  qrv::TDataField* field = types->FieldByName("ObjType");
  void* rec = types->CreateRecord();
  field->SetAsInteger(rec, 2310);
  // A configuration without the script mapper.
  const auto classOf = Project->OnClassOf;
  // The replaced hook is captured by value: calling through Project->OnClassOf from here would
  // come back to this same function. Only the mapper's interface gets an empty class id, other
  // lookups go on as before.
  Project->OnClassOf = [classOf](const plat::TGUID& iid) {
    return iid == qrv::IABLMapper::IID ? plat::TGUID{} : classOf(iid);
  };
  EXPECT_EQ("Тип (2310)", field->GetDisplayText(rec, nullptr)) << "without the script mapper";
  field->SetText(rec, nullptr, "Организация");
  EXPECT_EQ(2310, field->GetAsInteger(rec)) << "an unknown name keeps the number";
  // With the mapper, a name it does not know (-1) keeps the number too.
  Project->OnClassOf = classOf;
  field->SetText(rec, nullptr, "Нет такого типа");
  EXPECT_EQ(2310, field->GetAsInteger(rec)) << "an unknown name keeps the number";
  field->SetText(rec, nullptr, "");
  EXPECT_EQ(0, field->GetAsInteger(rec));
  types->DisposeRecord(rec);

  // Unknown commands are answered with nothing rather than left to others.
  TRequestPtr request = Run(module.Get(), Clerk.Get(), "NoSuchCommand", "");
  EXPECT_EQ(nullptr, request->NodeByName("Result", false));
}

// The editor reads the tables freely but changes them only with the
// configuration right; the module pick list names the configuration's
// modules.
TEST_F(ObjLinksTest, EditorNeedsTheConfigurationRightAndListsModules) {
  TComPtr<qrv::IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(Linker->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  auto grid = [&](TPlaceSession* session, const char* command, const char* key) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", command);
    tree.SetValue("Key", key);
    return Run(module.Get(), session, "HandleRecords", "ObjType=2", Posted(tree));
  };
  EXPECT_NO_THROW(grid(Clerk.Get(), "GetKeys", "")) << "reading is open";
  EXPECT_THROW(grid(Clerk.Get(), "DeleteRecord", "1"), plat::Exception);
  EXPECT_EQ("5", Scalar(Config.get(), "select count(*) from ABLObjUpdates"));
  Clerk->ConfigRight = true;
  grid(Clerk.Get(), "DeleteRecord", "1");
  EXPECT_EQ("4", Scalar(Config.get(), "select count(*) from ABLObjUpdates"));

  Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (7, 'Банк', 0, 1)");
  Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (8, 'Касса', 0, 0)");
  // The two rows went straight into the database, so the data is reopened before the pick list is
  // asked for. Of the two, only the one with Kind 1 is a module.
  Module->ReopenData();
  TRequestPtr items = Run(module.Get(), Clerk.Get(), "GetObjUpdateItems", "");
  qrv::TXMLNodes* list = items->NodeByName("Result\\Items", false);
  ASSERT_NE(nullptr, list);
  TComPtr<qrv::IAnsiStrings> names;
  ASSERT_TRUE(qrv::NodeInterface(list)->GetParamList(names));
  EXPECT_EQ("Банк", names->Get_CommaText()) << "modules only, not sections";
}

}  // namespace
