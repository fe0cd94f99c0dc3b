// A session's execution context: running a stored program with the
// caller's values, the session's parameters and globals, its saved state,
// connections and registry keys, and the context's life with the session.
#include "RunnerFixture.h"

#include "ABLErrors.h"
#include "QueryMan.h"

#include <atomic>
#include <set>

namespace runnertest {
namespace {

// Takes each parameter's value, changes it and answers a text.
constexpr const char* FourParams =
    "П(Ц: целое; С: строка; Д: дробное; О: объект): строка;\r\n"
    "начало\r\n"
    "  Ц := Ц + 1;\r\n"
    "  С := С + '!';\r\n"
    "  Д := Д * 2;\r\n"
    "  П := 'готово';\r\n"
    "конец\r\n";

using RunnerContextTest = TSessionFixture;

// The checks below read elements from index 0, which is where VarArrayOf starts its arrays.
TVariant Array(std::initializer_list<TVariant> values) { return plat::VarArrayOf(values); }

// ExecABLProgram takes the variant by reference and writes the changed parameters back into it. An
// array gives its elements to the parameters in order; a single value or null goes to the first
// parameter and comes back as a single value.
TEST_F(RunnerContextTest, ExecABLProgramPassesTheCallersValuesInAndOut) {
  const Integer four = AddProgram("Четыре", FourParams);
  const Integer none = AddProgram("Без параметров", "Р: целое; начало Р := 7; конец");
  // An automation text is no object reference: given to the object parameter it must come back as
  // the number 0 and not stop the run.
  const TVariant text = TVariant::FromOleStr(u"Excel.Application");
  struct Case {
    const char* Name;
    Integer ProgID;
    TVariant In;
    // For an array this has exactly as many entries as the input, because the run neither grows
    // nor shrinks the caller's array.
    std::vector<TVariant> Out;  // the array's elements, or the one value
    TVariant Result;
  };
  // Traced for the longer array: 5 + 1 gives 6, "а" gains "!", 1.5 doubles to 3.0, the object
  // stays 0, and the fifth element, which has no parameter, comes back empty. With the shorter
  // array 41 becomes 42 and the other three parameters have nowhere to return to. Null counts as 0
  // or as an empty text, so it gives 1 or "!".
  const Case cases[] = {
      {"longer array", four, Array({5, "а", 1.5, 0, "лишний"}), {Int64{6}, AnsiString("а!"), 3.0, Int64{0}, TVariant()},
       AnsiString("готово")},
      {"shorter array", four, Array({41}), {Int64{42}}, AnsiString("готово")},
      {"null", four, TVariant::Null(), {Int64{1}}, AnsiString("готово")},
      {"scalar", four, TVariant(9), {Int64{10}}, AnsiString("готово")},
      {"null inside", four, Array({TVariant::Null(), TVariant::Null()}), {Int64{1}, AnsiString("!")},
       AnsiString("готово")},
      {"no parameters", none, TVariant("как было"), {AnsiString("как было")}, Int64{7}},
      {"automation text as object", four, Array({1, "", 0.0, text}), {Int64{2}, AnsiString("!"), 0.0, Int64{0}},
       AnsiString("готово")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The run overwrites its argument, and the original is still needed afterwards to tell whether
    // the case passed an array.
    TVariant params = c.In;
    const TVariant result = Runner->ExecABLProgram(c.ProgID, params);
    // Type and text are compared separately, since a 32-bit and a 64-bit 6 read the same as text.
    EXPECT_EQ(c.Result.VarType(), result.VarType());
    EXPECT_EQ(c.Result.AsString(), result.AsString());
    if (!c.In.IsArray()) {
      // A program without parameters leaves the single value as it was, type included.
      ASSERT_EQ(1u, c.Out.size());
      EXPECT_EQ(c.Out[0].VarType(), params.VarType());
      EXPECT_EQ(c.Out[0].AsString(), params.AsString());
      continue;
    }
    // Asserted, not merely expected: with another length the loop below would read outside the
    // array.
    ASSERT_EQ(static_cast<Integer>(c.Out.size()) - 1, plat::VarArrayHighBound(params, 1));
    for (Integer k = 0; k < static_cast<Integer>(c.Out.size()); ++k) {
      const TVariant element = plat::VarArrayGet(params, {k});
      EXPECT_EQ(c.Out[static_cast<size_t>(k)].VarType(), element.VarType()) << k;
      EXPECT_EQ(c.Out[static_cast<size_t>(k)].AsString(), element.AsString()) << k;
    }
  }
  // Once a run is over, its processor must no longer be the context's top one.
  EXPECT_EQ(nullptr, Runner->TopProcessor());
}

// Such a call raises nothing: the result is an empty variant and the caller's parameter still
// holds 5. A caller can therefore recognise it by the empty result, not by an exception.
TEST_F(RunnerContextTest, AProgramThatCannotRunLeavesEverythingUnassigned) {
  const Integer uncompiled = AddProgram("Без кода", "");
  for (Integer id : {uncompiled, 4444, 0, 3}) {
    TVariant params = 5;
    const TVariant result = Runner->ExecABLProgram(id, params);
    EXPECT_TRUE(result.IsEmpty()) << id;
    EXPECT_EQ(5, params.AsInteger()) << id;
  }
}

// Objects travel as their address in a 64-bit number. The third argument lists the objects that
// the run may take such a number for; without it the same address is refused.
TEST_F(RunnerContextTest, ObjectsReachAProgramOnlyWhenLentToTheRun) {
  const Integer same = AddProgram("Тот же", "П(О: объект): объект; начало П := О; конец");
  const Integer count = AddProgram("Счет", "П(О: Список): целое; начало П := О.Количество; конец");
  // The test owns the node, so it outlives the runs it is lent to.
  const plat::TOwned<TXMLNodes> body(plat::Construct<TXMLNodes>("Body"));
  for (const char* item : {"a=1", "b=2", "c=3"}) body->Add(item);
  const Int64 address = reinterpret_cast<NativeInt>(body.get());

  TVariant params = address;
  EXPECT_EQ(address, Runner->ExecABLProgram(same, params, {body.get()}).AsInt64())
      << "an object result is its reference as a 64-bit number";
  // Runs write into params, so the address is set afresh before the next one.
  params = address;
  EXPECT_EQ(3, Runner->ExecABLProgram(count, params, {body.get()}).AsInteger());
  EXPECT_FALSE(Runner->ObjectRegistry()->Contains(body.get())) << "lent to that run only";

  params = address;
  EXPECT_THROW(Runner->ExecABLProgram(count, params), plat::Exception) << "not lent: a number like any other";
  // An arbitrary number must raise an exception before anything is read through it, just as the
  // address that was not lent does.
  Int64 stray = 0x12345678;
  params = stray;
  EXPECT_THROW(Runner->ExecABLProgram(count, params), plat::Exception);
  // A run that ended in an exception has to be taken off the context as well.
  EXPECT_EQ(nullptr, Runner->TopProcessor());
}

// A child made by a free name runs the stored program its parent names,
// with the child lent to that run; the child comes back to the caller only
// while it lives.
TEST_F(RunnerContextTest, AFreeNameRunsItsStoredInitProgramOnTheNewChild) {
  // The child writes its own name plus "!" into its content, so the caller reads "Поле1!" and
  // counts one node.
  const Integer fill = AddProgram("Заполнить", "П(У: СтруктурныйСписок): целое; начало У.Содержимое := У.Имя + '!'; конец");
  // Here the child clears its parent's nodes and so destroys itself during its own run. The caller
  // must then get no object, which reads as an empty text, and a count of 0.
  const Integer drop = AddProgram("Убрать", "П(У: СтруктурныйСписок): целое; начало У.Родитель(0).ОчиститьУзлы; конец");
  // The %d stands for the number of the init program, known only once that program has been added.
  const AnsiString main = "П: строка; переменные в: ПроизвольныеУзлы; начало в := СоздатьСтруктурныйСписок('в');"
                          " в.Признаки := 65536; в.КакЦелое('@InitNode') := %d;"
                          " П := '[' + в.Поле1.Содержимое + ']' + ЦелоеВСтроку(в.ЧислоУзлов); конец";
  const std::pair<Integer, const char*> cases[] = {{fill, "[Поле1!]1"}, {drop, "[]0"}};
  for (const auto& [init, expected] : cases) {
    // Work on a copy, so that the template still has its %d for the second case.
    AnsiString text = main;
    text.replace(text.find("%d"), 2, std::to_string(init));
    const Integer run = AddProgram("Главная", text);
    TVariant params;
    EXPECT_ANSI_EQ(Runner->ExecABLProgram(run, params).AsString(), expected) << init;
  }
  EXPECT_EQ(nullptr, Runner->TopProcessor());
}

TEST_F(RunnerContextTest, MonitoringWritesTheRunToTheSessionLog) {
  const Integer ok = AddProgram("Хорошая", "Р: целое; начало Р := 1; конец");
  const Integer bad = AddProgram("Плохая", "Р: целое; начало ошибка 'сбой'; конец");
  Runner->SetMonitoring(true);
  TVariant params;
  Runner->ExecABLProgram(ok, params);
  EXPECT_THROW(Runner->ExecABLProgram(bad, params), plat::Exception);
  // The whole log is compared, so a further entry from either run would fail here too. The good
  // run gives the first two entries, the failing one the third.
  EXPECT_EQ((std::vector<AnsiString>{"ABL.Begin", "ABL.End", "ABL.Begin"}), Session->Log)
      << "a run that fails writes no end";
}

// Eight threads ask for the same path at once. Lookup and creation have to be one step under a
// lock, or two threads could each make a node and settings written to one would not be seen
// through the other.
TEST_F(RunnerContextTest, ParameterNodesAreMadeOncePerPathEvenFromManyThreads) {
  // Sized before the threads start: each writes its own slot, so the vector needs no lock and is
  // not reallocated under them.
  std::vector<TXMLNodes*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([this, &seen, i] { seen[i] = Runner->GetParamNodes(""); });
  // All slots are read after the joins, which make the threads' writes visible here.
  for (std::thread& t : threads) t.join();
  // A set drops equal pointers, so size 1 means that all eight threads got the same node.
  EXPECT_EQ(1u, std::set<TXMLNodes*>(seen.begin(), seen.end()).size());
  EXPECT_EQ("Default", seen[0]->Name());
  EXPECT_EQ("Default", seen[0]->GetValue("Path"));
  EXPECT_EQ(seen[0], Runner->GetParamNodes("Default"));
  TXMLNodes* other = Runner->GetParamNodes("Отчеты\\Ведомость");
  EXPECT_NE(seen[0], other);
  EXPECT_EQ("Отчеты\\Ведомость", other->GetValue("Path"));
}

// A global reads as 0 when it is absent, and writing 0 removes it. A reader therefore cannot tell
// a zero from a value that was not set.
TEST_F(RunnerContextTest, GlobalValuesZeroDeletesAndOnlyBrowsersCarryTheirVersion) {
  EXPECT_EQ(1, Runner->GetGlobalParam("БраузернаяВерсия")) << "a browser session";
  TComPtr<TRunnerSession> smart = RunnerSession("petrov", true);
  TContextUse desktop = Context(smart.Get());
  EXPECT_EQ(0, desktop->GetGlobalParam("БраузернаяВерсия"));
  // The read just above must not create the Global node as a side effect.
  EXPECT_EQ(nullptr, desktop->SessionParams()->NodeByName("Global", false));

  Runner->SetGlobalParam("Счетчик", 42);
  EXPECT_EQ(42, Runner->GetGlobalParam("Счетчик"));
  Runner->SetGlobalParam("Счетчик", -5);
  EXPECT_EQ(-5, Runner->GetGlobalParam("Счетчик"));
  Runner->SetGlobalParam("Счетчик", 0);
  EXPECT_EQ(0, Runner->GetGlobalParam("Счетчик"));
  EXPECT_EQ(-1, Runner->SessionParams()->NodeByName("Global", false)->IndexOf("Счетчик")) << "0 is never stored";
  // Writing 0 to a session that has no globals yet must not create the node either.
  desktop->SetGlobalParam("Нет", 0);
  EXPECT_EQ(nullptr, desktop->SessionParams()->NodeByName("Global", false));
  EXPECT_EQ(0, Runner->GetGlobalParam("Неизвестный"));
}

TEST_F(RunnerContextTest, SavedParametersAndGlobalsComeBackWithTheSession) {
  Runner->GetParamNodes("Ведомость")->SetValue("Месяц", "5");
  Runner->SetGlobalParam("Счетчик", 1234567);
  // Five bytes go in, and the restored stream is checked by its length alone.
  Runner->GetSharedStream()->WriteBuffer("общий", 5);
  plat::TOwned<TXMLNodes> state(plat::Construct<TXMLNodes>("State"));
  TComPtr<qrv::IXMLNodes> view;
  ASSERT_TRUE(plat::SUCCEEDED(state->QueryInterface(qrv::IXMLNodes::IID, view.PPV())));
  Runner->SaveState(view.Get());
  // Saving to null has to be harmless: the checks below still expect the state filled by the call
  // before.
  Runner->SaveState(nullptr);

  // Opened as the kind of session whose browser version reads 0 when new, so the 1 found below can
  // only come from the saved state.
  TComPtr<TRunnerSession> reopened = RunnerSession("ivanov", true);
  // The session gets its state before a context is asked for, so the new context finds it there.
  reopened->State = std::move(state);
  TContextUse restored = Context(reopened.Get());
  EXPECT_EQ("5", restored->GetParamNodes("Ведомость")->GetValue("Месяц"));
  EXPECT_EQ(1234567, restored->GetGlobalParam("Счетчик"));
  EXPECT_EQ(1, restored->GetGlobalParam("БраузернаяВерсия")) << "as it was saved";
  EXPECT_EQ(5, restored->GetSharedStream()->Size());
}

// A value is found by session, program number and a second number; the last argument of a getter
// is the answer when nothing is stored. Both sessions use 101 and 8 here, yet read back 11 and 22.
TEST_F(RunnerContextTest, SharedProgramGlobalsAreKeptPerSession) {
  TComPtr<TRunnerSession> other = RunnerSession("petrov");
  TContextUse second = Context(other.Get());
  Runner->SetProgIntData(101, 8, 11);
  second->SetProgIntData(101, 8, 22);
  Runner->SetProgStrData(101, 16, "первый");
  Runner->SetProgFltData(101, 24, 2.5);
  int marker = 0;
  // The context stores the bare address, which is compared here and not followed.
  second->SetProgPtrData(101, 32, &marker);
  EXPECT_EQ(11, Runner->GetProgIntData(101, 8, -1));
  EXPECT_EQ(22, second->GetProgIntData(101, 8, -1));
  EXPECT_EQ(-1, Runner->GetProgIntData(102, 8, -1)) << "another program";
  EXPECT_EQ("первый", Runner->GetProgStrData(101, 16, "нет"));
  EXPECT_EQ("нет", second->GetProgStrData(101, 16, "нет"));
  EXPECT_EQ(2.5, Runner->GetProgFltData(101, 24, 0));
  EXPECT_EQ(0.0, Runner->GetProgFltData(101, 8, 0)) << "a row holds its other columns empty";
  EXPECT_EQ(&marker, second->GetProgPtrData(101, 32, nullptr));
  EXPECT_EQ(nullptr, Runner->GetProgPtrData(101, 32, nullptr));

  // Taken before the longer text replaces the stored one: a returned text must be a value of its
  // own, not a view into storage that the next write changes.
  const AnsiString copy = Runner->GetProgStrData(101, 16, "");
  Runner->SetProgStrData(101, 16, "другой, гораздо более длинный текст");
  EXPECT_EQ("первый", copy);
  EXPECT_EQ(11, Runner->GetProgIntData(101, 8, -1)) << "a text does not touch the number";
}

// Managers sit in a list indexed by connection number. Asking for number 3 first extends the empty
// list to 4 entries, and number 1 then falls inside it without changing the count.
TEST_F(RunnerContextTest, ConnectionsAndRegistryKeysByNumber) {
  // A deliberately non-null pointer that is not followed: finding null afterwards proves that a
  // refused number clears the caller's variable.
  qrv::TQueryManager* manager = reinterpret_cast<qrv::TQueryManager*>(NativeInt{1});
  EXPECT_FALSE(Runner->CheckQueryManager(-1, manager));
  EXPECT_EQ(nullptr, manager);
  EXPECT_EQ(0, Runner->QueryManagerCount());
  EXPECT_TRUE(Runner->CheckQueryManager(3, manager));
  EXPECT_EQ(4, Runner->QueryManagerCount());
  ASSERT_NE(nullptr, manager);
  // The manager object exists even for a connection the configuration lacks, so callers must also
  // check its inner QueryManager() for null.
  EXPECT_EQ(3, manager->ServerID());
  EXPECT_EQ(nullptr, manager->QueryManager()) << "the configuration has no connection 3";
  EXPECT_TRUE(Runner->CheckQueryManager(1, manager));
  EXPECT_EQ(Config.get(), manager->QueryManager());
  qrv::TQueryManager* again = nullptr;
  EXPECT_TRUE(Runner->CheckQueryManager(1, again));
  EXPECT_EQ(manager, again) << "made once per connection";
  // Adding 1 to this number for the list length would overflow a 32-bit integer. It must be
  // refused, with the list still at 4 entries.
  EXPECT_FALSE(Runner->CheckQueryManager(0x7FFFFFFF, manager)) << "no list of that length";
  EXPECT_EQ(4, Runner->QueryManagerCount());
  EXPECT_TRUE(Runner->BeginDataUpdates(0));
  EXPECT_TRUE(Runner->EndDataUpdates(0, true));
  EXPECT_FALSE(Runner->BeginDataUpdates(-1));

  // Numbers outside the list answer null whichever way the second argument is set.
  for (Integer number : {-1, 4, 100}) {
    EXPECT_EQ(nullptr, Runner->GetRegistryKey(number, false)) << number;
    EXPECT_EQ(nullptr, Runner->GetRegistryKey(number, true)) << number;
  }
}

TEST_F(RunnerContextTest, ObjectsUnderIdentifiersAndTheCompileBracket) {
  // The test keeps ownership: RemoveObject ends the lookup by identifier and must not delete the
  // node.
  const plat::TOwned<TXMLNodes> node(plat::Construct<TXMLNodes>("Набор"));
  Runner->AppendObject(node.get(), "{A}");
  Runner->AppendObject(nullptr, "{B}");
  TXMLNodes* found = nullptr;
  EXPECT_TRUE(Runner->CheckObject("{A}", found));
  EXPECT_EQ(node.get(), found);
  // The type of the out variable decides which class is accepted, so the same identifier can be
  // found for one type and refused for another.
  TDebugProcessor* processor = nullptr;
  EXPECT_FALSE(Runner->CheckObject("{A}", processor)) << "of another class";
  EXPECT_FALSE(Runner->CheckObject("{B}", found));
  Runner->RemoveObject("{A}");
  EXPECT_FALSE(Runner->CheckObject("{A}", found));

  // Compiles nest. The inner begin must not wipe an error already marked by the outer one; after
  // both ends, the next outer compile starts without the mark.
  Runner->BeginCompile();
  Runner->SetCompilationError(true);
  Runner->BeginCompile();
  EXPECT_TRUE(Runner->CompilationError()) << "a nested compile keeps the mark";
  Runner->EndCompile();
  Runner->EndCompile();
  Runner->BeginCompile();
  EXPECT_FALSE(Runner->CompilationError());
  Runner->EndCompile();
}

// A processor let go of by its context keeps none of the context's state:
// its next run must not install the formats of a context that may be gone.
TEST_F(RunnerContextTest, LettingGoOfTheContextDropsItsFormats) {
  ablrunner::TCorvaneProcessor processor;
  processor.SetContext(Runner.Get());
  // The processor holds the address of the context's own formats, not a copy, so it would dangle
  // if kept after the context is gone.
  ASSERT_EQ(&Runner->Formats(), processor.FormatContext());
  processor.SetContext(nullptr);
  EXPECT_EQ(nullptr, processor.Context());
  EXPECT_EQ(nullptr, processor.FormatContext());
}

// The owner must be a program storage. Any other component makes the constructor raise, while a
// null session is accepted.
TEST_F(RunnerContextTest, AnOwnerWithoutAStorageMakesNoContext) {
  plat::TOwned<plat::TComponent> owner(plat::Construct<plat::TComponent>());
  EXPECT_THROW(plat::TOwned<TABLRunnerContext>(plat::Construct<TABLRunnerContext>(owner.get(), Session.Get())),
               plat::EInvalidCast);
  plat::TOwned<TABLRunnerContext> direct(plat::Construct<TABLRunnerContext>(Storage(), nullptr));
  EXPECT_EQ(Storage(), direct->Programs()) << "the storage itself may own it";
}

// The session logs out on another thread while its program loops: the
// program ends at its next check and the context goes after it.
TEST_F(RunnerContextTest, ALogoutStopsTheRunningProgramAndFreesTheContextAfterIt) {
  // The condition 1 = 1 does not change, so nothing inside the program can end the loop.
  const Integer loop = AddProgram("Цикл", "Р: целое; переменные н: целое; начало пока 1 = 1 делать н := н + 1; Р := н; конец");
  TComPtr<TRunnerSession> user = RunnerSession("petrov");
  // Counted relative to this value, because the fixture's own context is alive too.
  const Integer contexts = TABLRunnerContext::InstanceCount();
  // A use held by the test thread, through which it can watch the context for the start of the
  // run.
  TContextUse probe = Context(user.Get());
  EXPECT_EQ(contexts + 1, TABLRunnerContext::InstanceCount());
  // Atomic because the test thread polls it while the other thread runs. The error text needs no
  // such care, as it is read after the join.
  std::atomic<bool> ended{false};
  std::string error;
  std::thread request([this, &user, &ended, &error, loop] {
    // An exception that left the thread function would terminate the whole test process.
    try {
      TContextUse use = Module->UseContext(user.Get());
      TVariant params;
      use->ExecABLProgram(loop, params);
    } catch (const std::exception& e) {
      error = e.what();
    }
    ended = true;
  });
  // Logging out before the program is running would test a different path, the one where the run
  // starts on a retired context.
  const bool running = WaitFor([&probe] { return probe->TopProcessor() != nullptr; });
  // Alive until its run ends: the way out should the logout not stop it.
  TDebugProcessor* looping = probe->TopProcessor();
  // Dropped before the logout, so that the request's use is the last one and the context goes with
  // it.
  probe = TContextUse();
  user->FreeContexts();
  if (!running) ADD_FAILURE() << "the program never started";
  if (running && !WaitFor([&ended] { return ended.load(); })) {
    ADD_FAILURE() << "the logout did not stop the program";
    // Stops the loop by hand after the failure is recorded; otherwise the join below would wait
    // forever.
    looping->Stop = true;
  }
  request.join();
  EXPECT_TRUE(ended);
  // A stop by logout ends the run quietly, without an exception reaching the caller.
  EXPECT_EQ("", error);
  EXPECT_EQ(contexts, TABLRunnerContext::InstanceCount()) << "freed with the run's last use";
  EXPECT_EQ(0, user->StoredContexts());
}

// A processor the context hands out for one run keeps the context through
// its holder alone: the run takes no use of its own, so a logout inside the
// run must leave the context alive until the holder lets go, and free it
// then (the address sanitizer sees a run that outlives it).
TEST_F(RunnerContextTest, ALogoutInsideAHandedOutRunFreesTheContextWhenTheHolderLetsGo) {
  // The program calls member 5, set below, which logs the session out in mid-run and answers 41.
  const Integer program = AddProgram("Выход", "Р: целое; начало Р := Вызвать(5) + 1; конец");
  TComPtr<TRunnerSession> user = RunnerSession("petrov");
  const Integer contexts = TABLRunnerContext::InstanceCount();
  {
    TContextUse use = Context(user.Get());
    // A bare pointer for the checks after the use is given up; it stays valid as long as the
    // holder lives.
    TABLRunnerContext* context = use.Get();
    ASSERT_TRUE(Storage()->CanRunProgram(context, program));
    const ablrunner::TRunProcessor run = context->RunProcessor(program);
    // From here on just the session and the holder keep the context, and the member call takes the
    // session's part away.
    use = TContextUse();
    Members->Members[5] = [&](qrv::IProcessor* processor) {
      user->FreeContexts();
      processor->SetIntResult(41);
    };
    // With a handed-out processor the caller does the steps itself, in this order: InitProcess,
    // ExecCode, DoneProcess.
    ASSERT_TRUE(run->InitProcess());
    run->ExecCode();
    EXPECT_TRUE(context->Retired());
    EXPECT_EQ(contexts + 1, TABLRunnerContext::InstanceCount()) << "the holder keeps it after the run";
    run->DoneProcess();
  }
  // The block has closed, so the holder is destroyed and the count must be back at its start.
  EXPECT_EQ(contexts, TABLRunnerContext::InstanceCount()) << "freed with the holder";
  EXPECT_EQ(0, user->StoredContexts());
}

// The use was taken before the logout and keeps the retired context alive, but a program started
// on it must still stop. The assignment after the loop is not reached, hence 0 and not 1.
TEST_F(RunnerContextTest, ARunThatStartsAfterTheLogoutStopsAtOnce) {
  const Integer loop = AddProgram("Цикл", "Р: целое; переменные н: целое; начало пока 1 = 1 делать н := н + 1; Р := 1; конец");
  TComPtr<TRunnerSession> user = RunnerSession("petrov");
  TContextUse late = Context(user.Get());
  user->FreeContexts();
  EXPECT_TRUE(late->Retired());
  TVariant params;
  EXPECT_EQ(0, late->ExecABLProgram(loop, params).AsInteger()) << "stopped inside its loop";
}

// The session's query comes from the data database of the program storage.
// Step 0 copies a field of the query into a table; step 1 opens a second
// query in its place; step 2 does both, and the field kept from the first
// query died with it.
TEST_F(RunnerContextTest, TheSessionQueryIsOpenedOnTheDataDatabaseAndReplaced) {
  // Step 0: the copied 7 is found in the table, giving 1. Step 1: 8 is found in the second query,
  // giving 1 * 10, and the copying is skipped. Step 2 opens the second query and then reads the
  // field of the first.
  const Integer queries = AddProgram("Запросы",
                                     "П(Шаг: целое): целое;\r\n"
                                     "переменные д, е, т: Данные; ф, н: Поле;\r\n"
                                     "начало\r\n"
                                     "  д := ОткрытьЗапрос('select 7 as X');\r\n"
                                     "  ф := д.Поле('X');\r\n"
                                     "  т := СоздатьСтатическиеДанные(); н := т.ДобавитьЦелоеПоле('X'); т.Открыть; т.Добавить;\r\n"
                                     "  если Шаг > 0 тогда начало е := ОткрытьЗапрос('select 8 as X'); П := е.ПерейтиНа('X', 8) * 10; конец;\r\n"
                                     "  если Шаг <> 1 тогда начало т.Поле('X') := ф; т.Сохранить; П := П + т.ПерейтиНа('X', 7); конец;\r\n"
                                     "конец\r\n");
  for (auto [step, expected] : {std::pair{0, 1}, {1, 10}}) {
    TVariant params = step;
    EXPECT_EQ(expected, Runner->ExecABLProgram(queries, params).AsInteger()) << step;
    EXPECT_NE(nullptr, Runner->Query()) << "the session keeps the last query";
  }
  // The replaced query took its field along, so reading it must raise the invalid reference error
  // and not touch freed memory.
  TVariant params = 2;
  // Stays empty if nothing is raised, so the comparison below fails in that case as well.
  AnsiString error;
  try {
    Runner->ExecABLProgram(queries, params);
  } catch (const plat::Exception& e) {
    error = e.Message();
  }
  EXPECT_EQ(AnsiString("Недопустимая ссылка на объект"), error);
}

// Counterpart to the logout tests above: with no use left, FreeContexts destroys the context at
// once instead of leaving that to the last user.
TEST_F(RunnerContextTest, AContextWithoutUsesGoesWhenTheSessionLetsGo) {
  TComPtr<TRunnerSession> user = RunnerSession("petrov");
  const Integer contexts = TABLRunnerContext::InstanceCount();
  { TContextUse use = Context(user.Get()); }
  EXPECT_EQ(contexts + 1, TABLRunnerContext::InstanceCount()) << "the session still holds it";
  user->FreeContexts();
  EXPECT_EQ(contexts, TABLRunnerContext::InstanceCount());
  // Letting go of its contexts does not close the session to new ones.
  TContextUse fresh = Context(user.Get());
  EXPECT_EQ(1, user->StoredContexts()) << "the next request makes a new one";
}

}  // namespace
}  // namespace runnertest
