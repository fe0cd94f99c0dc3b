// The dispatch of built-in calls: other modules' members by the module
// identifier of the member number (their three common members answered
// here), types without handlers, watches and the client's answers, and the
// objects a handler may see: live in the session's registry and of its
// type's class, wherever they were made.
#include "BuiltinDispatch.h"

#include "BuiltinTestKit.h"
#include "GlobalCalls.h"
#include "ScriptArgs.h"
#include "PrintAnsi.h"
#include "SrvUtils.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

// Member numbers of another module as the compiler writes them.
constexpr Integer Member(Integer moduleID, Integer number) { return moduleID << 16 | number; }

// Fixture for the dispatcher tests: a processor bound to a session whose module 24 is a fake. The
// fake logs the calls that reach its read and assignment handlers in Seen, so a test can tell a
// call that was passed on from one the dispatcher answered or dropped itself.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    Session.Host.Context().Bind(P);
    // The answer is derived from the index the module receives: member 5 gives 6. A module
    // identifier left in the number would show up in both the result and the log.
    Module->OnGetResult = [this](plat::TObject*, IProcessor* p, Integer index, Word objType, Word paramCount) {
      Seen.push_back({true, index, objType, paramCount, {}});
      p->SetIntResult(index + 1);
    };
    Module->OnSetResult = [this](plat::TObject*, IProcessor*, Integer index, Word objType, Word paramCount) {
      Seen.push_back({false, index, objType, paramCount, {}});
    };
    Module->OnGetObjectName = [](TProjectModule*, IClientSession*, TObjectValueInfo& info) -> AnsiString {
      return "объект " + std::to_string(info.ObjID) + " типа " + std::to_string(info.ObjType);
    };
    Session.Host.Context().Modules[24] = TComPtr<IImplementator>(static_cast<IImplementator*>(Module.get()));
  }
  // Members are destroyed in reverse order, so Module goes before Session. Clearing the map here
  // drops the context's reference while the fake and the fixture its handlers capture are still
  // whole.
  ~DispatchTest() override { Session.Host.Context().Modules.clear(); }

  // A read as a compiled program makes it, with integer arguments.
  void Get(Integer index, Word objType, std::initializer_list<Int64> args = {}) { Call(true, index, objType, args); }
  void Set(Integer index, Word objType, std::initializer_list<Int64> args = {}) { Call(false, index, objType, args); }
  void Call(bool get, Integer index, Word objType, std::initializer_list<Int64> args) {
    // Arguments go on the stack last to first, which leaves the first one on top: {a, b} pushes b,
    // then a.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) P.PushInt(*it);
    const Integer count = static_cast<Integer>(args.size());
    if (get) P.GetResult(index, objType, count);
    else P.SetResult(index, objType, count);
    // The caller takes its arguments off again. An exception from the call skips this loop, so the
    // tests that expect one through Get pass no arguments.
    for (Integer i = 0; i < count; ++i) P.Pop();
  }

  // Options() runs while the fixture is still being built, before P, Module and Seen exist, so it
  // must not use any of them.
  TLibSession Session{Options()};
  TProcessor P;
  TModulePtr Module = NewModule(24);
  std::vector<TSeenCall> Seen;

 private:
  TLibOptions Options() {
    TLibOptions options;
    // The answers are used up in order: one choice, then one cancel. The cancel carries a
    // reference of its own, 99, so that a test can see it is not written back. A third request
    // finds no answer left.
    options.ClientScript =
        "Client/SelectObject: Result=1, ObjRef=77\r\n"
        "Client/SelectObject: Result=0, ObjRef=99\r\n";
    return options;
  }
};

TEST_F(DispatchTest, OtherModulesMembersGoToTheirScriptSide) {
  // Objects of another module are reference numbers carried in a pointer, not addresses, so 7 must
  // never be dereferenced.
  P.Obj = reinterpret_cast<Pointer>(NativeInt{7});
  // Member(24, 5) is 24 * 65536 + 5 = 1572869. The single argument becomes the ParamCount of 1
  // checked below.
  Get(Member(24, 5), 2400, {3});
  EXPECT_EQ(P.IntResult(), 6);
  Set(Member(24, 5), 2400);
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_TRUE(Seen[0].Get);
  EXPECT_EQ(Seen[0].Index, 5) << "the module identifier is taken off";
  EXPECT_EQ(Seen[0].ObjType, 2400);
  EXPECT_EQ(Seen[0].ParamCount, 1);
  EXPECT_FALSE(Seen[1].Get);

  // The name is built from the number in P.Obj and the object type by the fake's OnGetObjectName.
  // It does not pass through OnGetResult, which is why Seen still has two entries at the end.
  Get(Member(24, 65534), 2400);
  EXPECT_ANSI_EQ(P.GetStrReg(rgRes), "объект 7 типа 2400");
  // A known value in the result register makes "nothing happened" visible: the calls that follow
  // must leave 41 as it is.
  P.SetIntResult(41);
  Get(Member(24, 65535), 2400);
  EXPECT_EQ(P.IntResult(), 41) << "the fourth common number does nothing";
  Get(Member(77, 5), 2400);
  Set(Member(77, 5), 2400);
  EXPECT_EQ(P.IntResult(), 41) << "a module the configuration lacks: nothing, no error";
  EXPECT_EQ(Seen.size(), 2u);
}

TEST_F(DispatchTest, TypesWithoutHandlersReadNothingAndClearOnAssignment) {
  P.SetIntResult(5);
  Get(1999, 1999);
  EXPECT_EQ(P.IntResult(), 5);
  EXPECT_EQ(P.ResultType(), vtInt);
  Set(1999, 1999);
  EXPECT_EQ(P.ResultType(), vtVoid);
  // The assignment before this cleared the result, so it is filled again; otherwise the next check
  // would hold even if the call did nothing.
  P.SetIntResult(5);
  Set(1007, 0);
  EXPECT_EQ(P.ResultType(), vtVoid) << "a global procedure without a set handler";
}

TEST_F(DispatchTest, EditOnTheClientWritesTheChosenObjectBack) {
  P.Obj = reinterpret_cast<Pointer>(NativeInt{7});
  // ObjLoc and ObjOfs say where the program keeps the object variable, here register BX. The edit
  // member needs that place to write the chosen reference back.
  P.ObjLoc = olReg;
  P.ObjOfs = rgBX;
  P.SetPtrReg(rgBX, P.Obj);
  P.Watching = true;
  Get(Member(24, 65533), 2400);
  EXPECT_TRUE(P.WatchDisabled) << "no client request while a watch is evaluated";
  EXPECT_TRUE(Session.Host.ClientJson() == "[]");
  P.Watching = false;

  // Each call takes the object from where the program keeps it.
  auto edit = [this] {
    // P.Obj is only the copy used for one call. Reloading it from the register makes the second
    // and third requests carry 77, the reference chosen in the first, as the expected JSON shows.
    P.Obj = P.GetPtrReg(rgBX);
    Get(Member(24, 65533), 2400);
  };
  edit();
  EXPECT_EQ(P.IntResult(), 1);
  EXPECT_EQ(P.GetPtrReg(rgBX), reinterpret_cast<Pointer>(NativeInt{77}));
  // The cancel's 99 is ignored: the result is 0 and the register keeps 77.
  edit();
  EXPECT_EQ(P.IntResult(), 0) << "the user cancelled";
  EXPECT_EQ(P.GetPtrReg(rgBX), reinterpret_cast<Pointer>(NativeInt{77}));
  edit();
  EXPECT_EQ(P.IntResult(), 0) << "no answer";
  // The request is sent even when no answer comes back, so there are three entries, with the
  // references 7, 77 and 77.
  EXPECT_EQ(Session.Host.ClientJson(),
            "[{\"module\": \"Client\", \"token\": \"SelectObject\", \"params\": {\"ObjType\": \"2400\", "
            "\"Module\": \"fake\", \"ObjRef\": \"7\"}}, "
            "{\"module\": \"Client\", \"token\": \"SelectObject\", \"params\": {\"ObjType\": \"2400\", "
            "\"Module\": \"fake\", \"ObjRef\": \"77\"}}, "
            "{\"module\": \"Client\", \"token\": \"SelectObject\", \"params\": {\"ObjType\": \"2400\", "
            "\"Module\": \"fake\", \"ObjRef\": \"77\"}}]");
}

TEST_F(DispatchTest, ValueListsAreFilledByTheModule) {
  bool answer = false;
  // The handler captures the local answer by reference, so changing that variable switches the
  // result between calls. It adds its line before answering, even when the answer is false.
  Module->OnGetObjectValues = [&](TProjectModule*, IClientSession*, TObjectValueInfo& info, IAnsiStrings* values) {
    values->Add("значение " + std::to_string(info.ObjID));
    return answer;
  };
  auto* list = plat::Construct<TAnsiStrings>();
  // Registration is what lets the list through as an argument; the unregistered number 12345
  // further down is refused.
  P.RegisterObject(list);
  P.Obj = reinterpret_cast<Pointer>(NativeInt{9});
  P.PushPtr(list);
  // The argument is a pointer, which Get cannot push, so the processor is called directly. The
  // pushed list stays on the stack for all three calls until the Pop below.
  P.GetResult(Member(24, 65532), 2400, 1);
  EXPECT_EQ(P.IntResult(), 0);
  EXPECT_ANSI_EQ(list->Get(0), "значение 9") << "left as the module left it";
  answer = true;
  P.GetResult(Member(24, 65532), 2400, 1);
  EXPECT_EQ(P.IntResult(), 1);
  P.Watching = true;
  P.GetResult(Member(24, 65532), 2400, 1);
  EXPECT_TRUE(P.WatchDisabled);
  // One line came from each of the two calls outside the watch. The list is not emptied between
  // calls, and the watched call never reached the module.
  EXPECT_EQ(list->Count(), 2);
  P.Watching = false;
  P.Pop();
  P.PushPtr(reinterpret_cast<Pointer>(NativeInt{12345}));
  EXPECT_THROW(P.GetResult(Member(24, 65532), 2400, 1), EABLError) << "a number is no list";
  P.Pop();
}

// A module with a script side but no objects of its own.
class TBareImplementator : public plat::TInterfaced<plat::TInterfacedObject, IImplementator> {
 public:
  Word Get_ModuleID() override { return 30; }
  void MapConstant(IRelation*) override {}
  void MapIdentifiers(IClientSession*, IRelation*, IRelation*, IParamMapper*) override {}
  void GetResult(IProcessor*, Integer, Word, Word) override {}
  void SetResult(IProcessor*, Integer, Word, Word) override {}
};

TEST_F(DispatchTest, CommonMembersOfAModuleWithoutObjects) {
  Session.Host.Context().Modules[30] = TComPtr<IImplementator>(plat::Construct<TBareImplementator>());
  // The old text shows that reading the name replaces the register with an empty string rather
  // than leaving it alone.
  P.SetStrReg(rgRes, "прежнее");
  Get(Member(30, 65534), 3000);
  EXPECT_EQ(P.ResultType(), vtChars);
  EXPECT_TRUE(P.StrResult()->IsEmpty());
  // Watching is off here, yet the edit member still marks the watch as disabled, and no request
  // goes to the client.
  Get(Member(30, 65533), 3000);
  EXPECT_TRUE(P.WatchDisabled);
  EXPECT_EQ(Session.Host.ClientJson(), "[]");
}

TEST_F(DispatchTest, ObjectsAreCheckedBeforeAHandlerSeesThem) {
  auto* list = plat::Construct<TAnsiStrings>();
  list->Add("a");
  P.RegisterObject(list);
  P.Obj = list;
  // Member 1192 of type 1190 gives the number of lines, here one.
  Get(1192, 1190);
  EXPECT_EQ(P.IntResult(), 1);
  P.Obj = nullptr;
  Get(1192, 1190);
  EXPECT_EQ(P.ResultType(), vtVoid) << "no object: the member clears the result";
  // One pointer is a plain number, the other the address of a real object that was never
  // registered. Both must be refused by looking the address up, since reading through the first
  // could crash.
  for (Pointer bad : {reinterpret_cast<Pointer>(NativeInt{12345}), static_cast<Pointer>(&P)}) {
    P.Obj = bad;
    EXPECT_THROW(Get(1192, 1190), EABLError);
  }
  P.Obj = list;
  // The list is live, so the registry lookup passes and it is the class test that must refuse it.
  EXPECT_THROW(Get(1182, 1180), EABLError) << "a list where a buffer is expected";
  EXPECT_THROW(Get(1445, 1440), EABLError) << "a list where a node is expected";
}

TEST_F(DispatchTest, ObjectsOfTheSessionStayUsableInItsChildProcessors) {
  auto* list = plat::Construct<TAnsiStrings>();
  list->Add("a");
  list->Add("b");
  P.RegisterObject(list);
  plat::TComPtr<IProcessor> child;
  ASSERT_TRUE(P.CreateChildProcessor(child));
  // The list was registered through P, not the child. The child accepts it because both consult
  // the session's registry.
  child->SetObj(list);
  child->GetResult(1192, 1190, 0);
  EXPECT_EQ(child->GetIntResult(), 2);
}

TEST_F(DispatchTest, OwnershipOfObjectsIsReadWithoutATestAndChangedOnlyForLiveOnes) {
  constexpr Integer ObjectRegistered = 1109;
  auto* list = plat::Construct<TAnsiStrings>();
  P.RegisterObject(list);
  Get(ObjectRegistered, 0);
  EXPECT_EQ(P.IntResult(), 0) << "no argument";
  Get(ObjectRegistered, 0, {12345});
  EXPECT_EQ(P.IntResult(), 1) << "any argument, nothing looked up";

  // The assigned value is 0 to let objects go and nonzero to take them back; both directions must
  // refuse a bad address. The good list stands first among the arguments, so its unchanged
  // ownership shows that all arguments are checked before any is changed.
  for (NativeInt registered : {0, 1}) {
    for (Pointer bad : {reinterpret_cast<Pointer>(NativeInt{12345}), static_cast<Pointer>(&P)}) {
      SCOPED_TRACE(registered);
      // An assignment takes its value from the result register, so it is set again before each
      // call.
      P.SetIntResult(registered);
      EXPECT_THROW(CallGlobal(P, ObjectRegistered, {list, bad}, false), EABLError) << "a forged address is never taken";
      EXPECT_FALSE(P.Objects().Contains(bad));
      EXPECT_EQ(P.Objects().CountOf(otSession), 0) << "the live list before it stays with the run";
    }
  }
  P.SetIntResult(0);
  CallGlobal(P, ObjectRegistered, {list, Pointer{nullptr}}, false);
  EXPECT_EQ(P.Objects().CountOf(otSession), 1) << "the live list is let go of; no object is passed over";
}

TEST_F(DispatchTest, CallbacksIntoScriptCodeCountAsNestedWork) {
  EXPECT_FALSE(CallScriptProc(P, 32, 0)) << "no procedure starts that low";
  TBuiltinContext& context = Session.Host.Context();
  // Each level counts for as long as its object lives, so holding them by pointer lets the test
  // end one at a time. They refer to the fixture's context and are gone before it.
  std::vector<std::unique_ptr<TBuiltinContext::TNestedLevel>> levels;
  for (Integer i = 0; i < context.MaxNesting(); ++i) levels.push_back(std::make_unique<TBuiltinContext::TNestedLevel>(&context));
  EXPECT_EQ(context.Nesting(), context.MaxNesting());
  EXPECT_THROW(Get(Member(24, 5), 2400), EWorkFlowError) << "a module request one level too deep";
  // With one level free the same request succeeds, and the count afterwards shows that the request
  // gave its own level back.
  levels.pop_back();
  Get(Member(24, 5), 2400);
  EXPECT_EQ(context.Nesting(), context.MaxNesting() - 1);
}

// Which objects outlive the program's run: one the script let go of stays
// with the session (and is freed with it), one never let go of or taken
// back is freed when the run ends.
TEST(BuiltinObjects, AnObjectLetGoOfOutlivesTheRun) {
  // In the second case the variable д was never assigned, so it is passed over while the list is
  // let go of. In the third, 0 lets the list go and 5 takes it back, so it is freed with the run.
  const struct {
    const char* Body;
    bool Kept;
  } cases[] = {
      {"Итог := СоздатьСписок('а');", false},
      {"Итог := СоздатьСписок('а'); ОбъектЗарегистрирован(Итог, д) := 0;", true},
      {"Итог := СоздатьСписок('а'); ОбъектЗарегистрирован(Итог) := 0; ОбъектЗарегистрирован(Итог) := 5;", false},
  };
  for (const auto& c : cases) {
    TLibSession session;
    session.Compile(AnsiString("Итог: Список;\r\nпеременные д: Список;\r\nначало\r\n") + c.Body +
                    " Итог.Добавить('б', 0);\r\nконец");
    TProcessor processor;
    Pointer list = nullptr;
    // The address is taken while the run's result still exists. Afterwards it may only be looked
    // up in the registry, because in two of the cases the list is already freed.
    session.Run(processor, [&](TProcessor& p) { list = p.MainPtrResult(); });
    ASSERT_NE(list, nullptr) << c.Body;
    const std::shared_ptr<TABLObjectRegistry>& objects = session.Host.Context().ObjectRegistry();
    EXPECT_EQ(objects->Contains(list), c.Kept) << c.Body;
    if (!c.Kept) continue;
    EXPECT_EQ(objects->CountOf(otSession), 1);
    // Still usable by the session's next processor.
    TProcessor next;
    session.Host.Context().Bind(next);
    next.Obj = list;
    next.GetResult(1192, 1190, 0);
    EXPECT_EQ(next.IntResult(), 2) << "the list's two lines";
  }
}

// An automation object of the server whose reference count the test reads.
class TCountedDispatch : public plat::TInterfaced<plat::TInterfacedObject, plat::TDispatchStub<>> {
 public:
  // The object reports its own address as a plain pointer, so the test can read the reference
  // count without adding to it.
  explicit TCountedDispatch(TCountedDispatch** made) { *made = this; }
  ~TCountedDispatch() override { Gone = true; }
  // Static, because it is read after the object itself has been destroyed.
  static inline bool Gone = false;
};

// The script's own references come and go; the wrapper's hold stays
// however often the script gives one back, and the object goes with the
// wrapper at the end of the run.
TEST(BuiltinObjects, AScriptGivesBackOnlyTheReferencesItAdded) {
  TCountedDispatch* made = nullptr;
  // The factory refers to the local variable made, so it must be unregistered before this test
  // returns.
  plat::RegisterAutoObject("Test.Counted", [&made] {
    return plat::TComPtr<plat::IDispatch>(plat::Construct<TCountedDispatch>(&made));
  });
  // The wrapper holds one reference. The first case gives 1 + 3 - 1 = 3. In the second, one added
  // reference is given back and the two further calls change nothing, leaving 1. The third gives
  // back without having added, and an empty object is ignored.
  const struct {
    const char* Body;
    Integer Count;  // the object's references before the run ends
  } cases[] = {
      {"ДобавитьСсылкуНаОбъект(о); ДобавитьСсылкуНаОбъект(о); ДобавитьСсылкуНаОбъект(о); УдалитьСсылкуНаОбъект(о);", 3},
      {"ДобавитьСсылкуНаОбъект(о); УдалитьСсылкуНаОбъект(о); УдалитьСсылкуНаОбъект(о); УдалитьСсылкуНаОбъект(о);", 1},
      {"УдалитьСсылкуНаОбъект(о); ДобавитьСсылкуНаОбъект(пусто); УдалитьСсылкуНаОбъект(пусто);", 1},
  };
  for (const auto& c : cases) {
    // Both values outlive a single case and would otherwise carry the previous object's state into
    // the next one.
    made = nullptr;
    TCountedDispatch::Gone = false;
    TLibSession session;
    session.Compile(AnsiString("Итог: целое; переменные о, пусто: ВнешнийОбъект;\r\nначало о := "
                               "СоздатьВнешнийОбъект('Test.Counted');\r\n") +
                    c.Body + "\r\nконец");
    TProcessor processor;
    // The count has to be read inside the callback, since the end of the run releases the wrapper
    // and with it the object. A failed ASSERT here leaves only the callback, so the cleanup after
    // the loop still happens.
    session.Run(processor, [&](TProcessor&) {
      ASSERT_NE(made, nullptr);
      EXPECT_FALSE(TCountedDispatch::Gone) << c.Body;
      EXPECT_EQ(made->RefCount(), c.Count) << c.Body;
    });
    EXPECT_TRUE(TCountedDispatch::Gone) << "every reference back when the run ends: " << c.Body;
  }
  plat::UnregisterAutoObject("Test.Counted");
}

// What another module gets for an object argument: only live objects of
// the class it works on.
TEST(ScriptObjectArgs, OnlyLiveObjectsOfTheWantedClassReachAModule) {
  TLibSession session;
  TProcessor processor;
  session.Host.Context().Bind(processor);
  auto* list = plat::Construct<TAnsiStrings>();
  auto* buffer = plat::Construct<plat::TMemoryStream>();
  processor.RegisterObject(list);
  processor.RegisterObject(buffer);
  auto* freed = plat::Construct<TAnsiStrings>();
  processor.RegisterObject(freed);
  processor.FreeObject(freed);
  // A null argument passes as null. The buffer is a memory stream requested as the base class
  // TStream, so a derived class is accepted; a freed list is refused although its address was once
  // registered.
  const struct {
    const char* What;
    Pointer Arg;
    bool AsList;
    bool Passes;
  } cases[] = {
      {"a live list", list, true, true},     {"a live buffer", buffer, false, true},
      {"no object", nullptr, true, true},    {"a freed list", freed, true, false},
      {"a made-up address", reinterpret_cast<Pointer>(NativeInt{4096}), true, false},
      {"a buffer where a list is wanted", buffer, true, false},
  };
  for (const auto& c : cases) {
    // The frame of an external call over its one argument.
    processor.PushPtr(c.Arg);
    processor.InitLocalStack(0);
    processor.SetCheckParamCount(1);
    IProcessor* frame = processor.Itf();
    plat::TObject* got = nullptr;
    try {
      got = c.AsList ? static_cast<plat::TObject*>(ObjectParamAs<TAnsiStrings>(frame, 0))
                     : static_cast<plat::TObject*>(ObjectParamAs<plat::TStream>(frame, 0));
      // Reached only when the conversion did not throw, so a case that should be refused fails
      // here.
      EXPECT_TRUE(c.Passes) << c.What;
      EXPECT_EQ(static_cast<Pointer>(got), c.Arg) << c.What;
    } catch (const plat::Exception&) {
      EXPECT_FALSE(c.Passes) << c.What;
    }
    // Runs after a refusal as well as after a success, undoing the frame and then the argument, so
    // each case starts with the same stack.
    processor.DoneLocalStack(0);
    processor.Pop();
  }
}

// A program used by another: its procedure makes a list the caller keeps.
TEST(BuiltinObjects, AnObjectMadeInAUsedProgramStaysUsable) {
  constexpr Integer LibraryID = 7;
  TLibSession library;
  Integer address = -1;
  // Must be set before Compile: the procedure's address is picked out of the global labels when
  // the compiler reports the text as compiled. If the name is not found, address stays -1 and the
  // ASSERT below stops the test.
  library.Compiler.OnTextCompiled = [&](TCompiler* c) {
    TDataList* labels = c->GlobalLabels();
    for (Integer i = 0; i < labels->Count(); ++i)
      if (labels->SectorByName("Name")->GetBufString(labels->Items(i)) == "НовыйСписок")
        address = labels->SectorByName("Addr")->GetBufInteger(labels->Items(i));
  };
  library.Compile("функция НовыйСписок: Список; начало возврат СоздатьСписок('из библиотеки'); конец; начало конец");
  ASSERT_GT(address, 0);
  TSegmentStream* libraryCode = library.Compiler.Code();
  // This ID ties the two programs together: the binder stores it in the link, and the running
  // processor asks for the code stream by it.
  libraryCode->SetID(LibraryID);

  TLibSession main;
  const TBindIdentifierEvent bindLibrary = main.Compiler.OnBindIdentifier;
  main.Compiler.OnBindIdentifier = [&](TCompiler* c, const AnsiString& ident, TLinkInfo& link, Integer objType,
                                       const TAddParamProc& addParam, TValueType& valType) {
    // Only the global name of the library's procedure is answered here. Everything else goes to
    // the session's own binder, which was saved before being replaced.
    if (objType != 0 || ident != "НовыйСписок") return bindLibrary(c, ident, link, objType, addParam, valType);
    // The link holds the address inside the library and the ID of its code. Type 1190 with vtObj
    // makes the result a list, which lets the main program read its first line as с(0).
    link.Index = address;
    link.CodeID = LibraryID;
    link.ObjType = 1190;
    link.ReadOnly = true;
    valType = vtObj;
    return true;
  };
  main.Compile("Итог: строка; переменные с: Список; начало с := НовыйСписок; Итог := с(0); конец");
  struct TUsingProcessor : TProcessor {
    TSegmentStream* Library = nullptr;
    // Supplies the library's code for ID 7 and nothing for other IDs. The stream belongs to the
    // library's compiler, so that session is declared first and outlives the run.
    TSegmentStream* GetFarCodeStream(Integer codeID) override { return codeID == LibraryID ? Library : nullptr; }
  } processor;
  processor.Library = libraryCode;
  main.Run(processor, [](TProcessor& p) { EXPECT_ANSI_EQ(p.MainStrResult(), "из библиотеки"); });
  EXPECT_EQ(processor.Objects().Count(), 0) << "the run that made it frees it";
}

}  // namespace
}  // namespace qrv::abl::test
