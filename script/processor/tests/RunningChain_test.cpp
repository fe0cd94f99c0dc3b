// The chain of a session's running processors: nested runs, stop requests
// from other threads, the bound on nested runs, temporary keys, and the
// processors themselves (their accessors, their liveness, their texts).
#include "RunnerFixture.h"

#include "BuiltinTexts.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace runnertest {
namespace {

class RunningChainTest : public TSessionFixture {
 protected:
  // The programs of the chain from the top down.
  std::vector<Integer> Chain() {
    std::vector<Integer> ids;
    for (TDebugProcessor* p = Runner->TopProcessor(); p; p = p->ParentProcessor()) ids.push_back(p->ProgID());
    return ids;
  }
  // Processors put on the chain by hand, bottom first.
  std::vector<plat::TOwned<TDebugProcessor>> Stack(Integer count) {
    std::vector<plat::TOwned<TDebugProcessor>> processors;
    for (Integer i = 0; i < count; ++i) {
      processors.emplace_back(Runner->CreateProcessor(0, false));
      processors.back()->SetProgID(1000 + i);
      Integer status = 0;
      Runner->BeginProcess(processors.back().get(), status);
    }
    return processors;
  }
  void Unstack(std::vector<plat::TOwned<TDebugProcessor>>& processors) {
    for (size_t i = processors.size(); i-- > 0;)
      Runner->EndProcess(i > 0 ? processors[i - 1].get() : nullptr, i > 0 ? 1 : 0, "");
  }
  // What a run of id with params answers: its result as text, or "!" and
  // the message of the error it stopped with.
  AnsiString Answer(Integer id, TVariant params) {
    try {
      return Runner->ExecABLProgram(id, params).AsString();
    } catch (const plat::Exception& e) {
      return "!" + e.Message();
    }
  }
  // A context for each of `count` sessions of its own.
  std::vector<TContextUse> SessionContexts(const std::string& prefix, int count) {
    std::vector<TContextUse> contexts;
    for (int t = 0; t < count; ++t) contexts.push_back(Context(RunnerSession((prefix + std::to_string(t)).c_str()).Get()));
    return contexts;
  }
  // Two runs of id in a row answer `expected`, and the session keeps a
  // processor holding the image, which the run after may load from.
  void ExpectTwoRunsFromTheKeptImage(Integer id, const AnsiString& expected, const std::string& what,
                                     std::initializer_list<const char*> runs) {
    for (const char* run : runs) {
      TVariant params;
      EXPECT_EQ(expected, Runner->ExecABLProgram(id, params).AsString()) << what << ", " << run;
    }
    ASSERT_NE(nullptr, Runner->KeptProcessor()) << what;
    EXPECT_NE(nullptr, Runner->KeptProcessor()->ImageHold().Image) << what << ": the next run may load from it";
  }
};

// Runs body(t) on `count` threads that start together; returns when all have ended.
template <typename TBody>
void RunTogether(int count, TBody body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t)
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < count) std::this_thread::yield();
      body(t);
    });
  for (std::thread& thread : threads) thread.join();
}

TEST_F(RunningChainTest, NestedRunsFormTheChainAndRestoreItOnErrors) {
  std::vector<Integer> seen;
  const Integer inner = AddProgram("Внутренняя", "Р: целое; начало Р := Вызвать(2); ошибка 'сбой внутри'; конец");
  const Integer outer = AddProgram("Внешняя", "Р: целое; начало Р := Вызвать(1); конец");
  Members->Members[1] = [this, inner](qrv::IProcessor* processor) {
    TVariant params;
    Runner->ExecABLProgram(inner, params);
    processor->SetIntResult(1);
  };
  Members->Members[2] = [this, &seen](qrv::IProcessor* processor) {
    seen = Chain();
    processor->SetIntResult(2);
  };
  TVariant params;
  try {
    Runner->ExecABLProgram(outer, params);
    ADD_FAILURE() << "the inner error reaches the caller";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("сбой внутри")) << e.what();
  }
  EXPECT_EQ((std::vector<Integer>{inner, outer}), seen);
  EXPECT_EQ(nullptr, Runner->TopProcessor());
  EXPECT_EQ(0, Runner->RunStatus()) << "back to the status before the outermost run";
  EXPECT_EQ(0, Runner->Nesting());
}

TEST_F(RunningChainTest, AStopRequestEndsTheRunsDownToTheNamedOneAndTheOnesBelowGoOn) {
  const Integer bottom = AddProgram("Нижняя", "Р: целое; начало Р := Вызвать(3); Р := Р + 5; конец");
  const Integer middle = AddProgram("Средняя", "Р: целое; начало Р := Вызвать(4); конец");
  const Integer top = AddProgram("Верхняя",
                                 "Р: целое; переменные н: целое; начало пока 1 = 1 делать н := н + 1; Р := н; конец");
  std::atomic<bool> middleStopped{false};
  Members->Members[3] = [this, middle, &middleStopped](qrv::IProcessor* processor) {
    plat::TOwned<TDebugProcessor> named(Runner->CreateProcessor(middle, false));
    named->SetIdentifier("Процесс-1");
    named->InitProcess();
    named->ExecCode();
    middleStopped = named->Stop.load();
    named->DoneProcess();
    processor->SetIntResult(100);
  };
  Members->Members[4] = [this, top](qrv::IProcessor*) {
    TVariant params;
    Runner->ExecABLProgram(top, params);
  };
  std::atomic<bool> done{false};
  std::thread stopper([this, top, &done] {
    if (WaitFor([this, top] {
          TDebugProcessor* p = Runner->TopProcessor();
          return p && p->ProgID() == top;
        }))
      Runner->StopProcess("Процесс-1");
    // Should the request stop nothing, the test ends all the same (and fails).
    if (!WaitFor([&done] { return done.load(); })) Runner->StopPrograms();
  });
  TVariant params;
  const TVariant result = Runner->ExecABLProgram(bottom, params);
  done = true;
  stopper.join();
  EXPECT_TRUE(middleStopped);
  EXPECT_EQ(105, result.AsInteger()) << "the bottom program ran on after its call";
  EXPECT_EQ("Процесс-1", Runner->StopIdent());
  TDebugProcessor* found = nullptr;
  EXPECT_FALSE(Runner->CheckObject("Процесс-1", found)) << "the identifier goes with its run";
}

TEST_F(RunningChainTest, UnknownStopIdentifiersChangeNothing) {
  auto processors = Stack(3);
  for (const char* ident : {"нет такого", ""}) Runner->StopProcess(ident);
  const plat::TOwned<TXMLNodes> other(plat::Construct<TXMLNodes>("x"));
  Runner->AppendObject(other.get(), "чужой");
  Runner->StopProcess("чужой");
  for (const auto& p : processors) EXPECT_FALSE(p->Stop.load());
  EXPECT_EQ("", Runner->StopIdent());
  Runner->RemoveObject("чужой");
  Unstack(processors);
}

TEST_F(RunningChainTest, StopProgramsStopsSixtyFiveAndLogsADeeperChain) {
  UseNestingBound("100");
  auto processors = Stack(70);
  modtest::TLogCapture log;
  Runner->StopPrograms();
  for (size_t i = 0; i < processors.size(); ++i) EXPECT_EQ(i >= 5, processors[i]->Stop.load()) << i;
  ASSERT_EQ(1u, log.Entries().size());
  EXPECT_EQ("programs", log.Entries()[0].Sender);
  EXPECT_EQ("Recursion:StopPrograms", log.Entries()[0].Text);
  EXPECT_EQ(13, log.Entries()[0].Level);
  EXPECT_EQ(1004, log.Entries()[0].Code) << "the first one left running";
  Unstack(processors);

  auto shallow = Stack(65);
  Runner->StopPrograms();
  EXPECT_TRUE(shallow[0]->Stop.load());
  EXPECT_EQ(1u, log.Entries().size()) << "65 are no runaway";
  Unstack(shallow);
}

TEST_F(RunningChainTest, NestedRunsEndInAScriptErrorAtTheBound) {
  UseNestingBound("3");
  auto processors = Stack(3);
  plat::TOwned<TDebugProcessor> fourth(Runner->CreateProcessor(0, false));
  Integer status = 0;
  EXPECT_THROW(Runner->BeginProcess(fourth.get(), status), qrv::EWorkFlowError);
  EXPECT_EQ(processors.back().get(), Runner->TopProcessor()) << "the chain is as it was";
  Unstack(processors);

  // A program that runs itself again through another module: each run
  // counts, and so does each call into the module. (A small bound: a
  // sanitizer's unoptimised machine loop takes a large native frame.)
  EXPECT_EQ(3, Runner->MaxNesting());
  EXPECT_EQ(qrv::abl::TBuiltinContext::DefaultMaxNesting, Context(Session.Get())->MaxNesting())
      << "without the setting";
  UseNestingBound("16");
  Integer recursive = 0;
  Integer depth = 0;
  recursive = AddProgram("Сама", "Р: целое; начало Р := Вызвать(5); конец");
  Members->Members[5] = [this, &recursive, &depth](qrv::IProcessor* processor) {
    ++depth;
    TVariant params;
    Runner->ExecABLProgram(recursive, params);
  };
  TVariant params;
  try {
    Runner->ExecABLProgram(recursive, params);
    ADD_FAILURE() << "no end without the bound";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find(qrv::abl::NestingTooDeepText(16))) << e.what();
  }
  EXPECT_EQ(8, depth) << "two levels a run";
  EXPECT_EQ(nullptr, Runner->TopProcessor());
  EXPECT_EQ(0, Runner->Nesting());
}

TEST_F(RunningChainTest, TemporaryKeysAreHandedOutOnlyWhenNotRunning) {
  EXPECT_EQ(17, Runner->GetTempProgID());
  std::vector<TTemporaryProcessor*> temporary;
  for (Integer key = 1; key <= 17; ++key) temporary.push_back(Runner->CheckTemporaryProcessor(key));
  EXPECT_EQ(temporary[4], Runner->CheckTemporaryProcessor(5)) << "one per key";
  EXPECT_EQ(17, Runner->GetTempProgID()) << "an idle processor does not take its key";
  for (Integer key = 17; key >= 2; --key) {
    ASSERT_TRUE(temporary[static_cast<size_t>(key - 1)]->InitProcess());
    EXPECT_EQ(key - 1, Runner->GetTempProgID());
  }
  ASSERT_TRUE(temporary[0]->InitProcess());
  EXPECT_THROW(Runner->GetTempProgID(), qrv::EWorkFlowError) << "every key runs";
  temporary[9]->DoneProcess();
  EXPECT_EQ(10, Runner->GetTempProgID());
  for (TTemporaryProcessor* processor : temporary) processor->DoneProcess();
}

TEST_F(RunningChainTest, AProcessorHasOneAccessorPerParameterAndOneForItsResult) {
  plat::TOwned<TDebugProcessor> processor(Runner->CreateProcessor(0, false));
  processor->SetCode(Compile("П(Ц: целое; С: строка): строка; начало П := С; конец"));
  ASSERT_TRUE(processor->InitProcess());
  EXPECT_EQ(nullptr, processor->GetPrmVar(-1));
  ablrunner::TProcessorVar* third = processor->GetPrmVar(2);
  ablrunner::TProcessorVar* first = processor->GetPrmVar(0);
  EXPECT_EQ(0, first->Index());
  EXPECT_EQ(third, processor->GetPrmVar(2));
  EXPECT_EQ(first, processor->GetPrmVar(0));
  EXPECT_EQ(1, first->ValueType());
  EXPECT_EQ(3, processor->GetPrmVar(1)->ValueType());
  EXPECT_EQ(0, third->ValueType()) << "no third parameter";
  first->SetAsInteger(41);
  EXPECT_EQ(41, first->AsInteger());
  first->SetAsString("не число");
  EXPECT_EQ(41, first->AsInteger()) << "a value of another type is not taken";
  processor->GetPrmVar(1)->SetAsString("текст");
  processor->ExecCode();
  ablrunner::TProcessorVar* result = processor->ResVar();
  EXPECT_EQ(result, processor->ResVar());
  EXPECT_EQ(-1, result->Index());
  EXPECT_EQ(3, result->ValueType());
  EXPECT_EQ("текст", result->AsString());
  result->SetAsString("другой");
  EXPECT_EQ("другой", result->AsString());
  processor->DoneProcess();

  const ablrunner::TProcessorVar none(nullptr, 0);
  EXPECT_EQ(0, none.ValueType());
  EXPECT_EQ(0, none.AsInteger());
  EXPECT_EQ("", none.AsString());
  EXPECT_EQ(nullptr, none.AsObject());
}

TEST_F(RunningChainTest, OnlyLiveProcessorsPassThePointerCheck) {
  EXPECT_FALSE(TDebugProcessor::CheckPointerObject(nullptr));
  TDebugProcessor* processor = Runner->CreateProcessor(0, false);
  const void* address = processor;
  EXPECT_TRUE(TDebugProcessor::CheckPointerObject(address));
  plat::TOwned<qrv::abl::TProcessor> plain(plat::Construct<qrv::abl::TProcessor>(nullptr));
  EXPECT_FALSE(TDebugProcessor::CheckPointerObject(plain.get())) << "a processor of no session";
  int local = 0;
  EXPECT_FALSE(TDebugProcessor::CheckPointerObject(&local));
  plat::Free(processor);
  EXPECT_FALSE(TDebugProcessor::CheckPointerObject(address));

  // A plain delete skips the step before destruction: the destructor
  // itself must take the processor off the live list.
  TDebugProcessor* deleted = Runner->CreateProcessor(0, false);
  const void* deletedAddress = deleted;
  ASSERT_TRUE(TDebugProcessor::CheckPointerObject(deletedAddress));
  delete deleted;
  EXPECT_FALSE(TDebugProcessor::CheckPointerObject(deletedAddress));

  // Counted processors are checked the same way until their last release.
  TDebugProcessor* counted = Runner->CreateProcessor(0, true);
  counted->ObjAddRef();
  EXPECT_TRUE(TDebugProcessor::CheckPointerObject(counted));
  const void* countedAddress = counted;
  counted->ObjRelease();
  EXPECT_FALSE(TDebugProcessor::CheckPointerObject(countedAddress));
}

// Sessions on several threads run one stored program at once, each with
// processors of its own that pass the pointer check while they live.
TEST_F(RunningChainTest, SessionsOnSeveralThreadsRunOneStoredProgramAtOnce) {
  const Integer id = AddProgram("Общая", "Р: целое; начало Р := 41 + 1; конец");
  constexpr int kThreads = 4;
  constexpr int kRuns = 200;
  std::vector<TContextUse> contexts = SessionContexts("поток", kThreads);
  std::atomic<int> answered{0}, checked{0};
  RunTogether(kThreads, [&](int t) {
    TABLRunnerContext* context = contexts[static_cast<size_t>(t)].Get();
    for (int i = 0; i < kRuns; ++i) {
      TVariant params;
      if (context->ExecABLProgram(id, params).AsInteger() == 42) ++answered;
      const plat::TOwned<TDebugProcessor> processor(context->CreateProcessor(id, false));
      if (TDebugProcessor::CheckPointerObject(processor.get())) ++checked;
    }
  });
  EXPECT_EQ(kThreads * kRuns, answered.load());
  EXPECT_EQ(kThreads * kRuns, checked.load()) << "every live processor is known";
}

TEST_F(RunningChainTest, ANewTemporaryTextDropsTheCodeButNotUnderARun) {
  TTemporaryProcessor* temporary = Runner->CheckTemporaryProcessor(3);
  EXPECT_EQ(0, temporary->ChangeTime());
  EXPECT_EQ("", temporary->ProgText());
  temporary->SetCode(Compile("Р: целое; начало Р := 3; конец"));
  ASSERT_GT(temporary->SelfCode()->Size(), 0);
  TVariant params;
  EXPECT_EQ(3, Runner->ExecABLProgram(3, params).AsInteger()) << "a temporary program runs from its code";

  temporary->SetProgText("строка 1\r\nстрока 2");
  EXPECT_EQ(0, temporary->SelfCode()->Size());
  EXPECT_EQ("строка 1\r\nстрока 2\r\n", temporary->ProgText());
  EXPECT_EQ(2, temporary->Lines()->Count());
  EXPECT_GT(temporary->ChangeTime(), 0);
  EXPECT_TRUE(Runner->ExecABLProgram(3, params).IsEmpty()) << "no code until it is compiled again";

  temporary->SetCode(Compile("Р: целое; начало Р := 4; конец"));
  ASSERT_TRUE(temporary->InitProcess());
  temporary->SetProgText("во время выполнения");
  EXPECT_GT(temporary->SelfCode()->Size(), 0) << "the running code stays";
  temporary->ExecCode();
  EXPECT_EQ(4, temporary->MainIntResult());
  temporary->DoneProcess();
  EXPECT_EQ(0, temporary->SelfCode()->Size()) << "and goes when the run ends";

  temporary->SetProgText("");
  EXPECT_EQ("", temporary->ProgText());
  EXPECT_FALSE(temporary->HasLines());
  EXPECT_NE(nullptr, temporary->Lines()) << "made again on use";
}

// ---- one processor for the runs of a session ----

// Runs of one session, one after another, take the processor the session
// kept from the run before. Each row runs a program and checks its answer;
// whatever a row's run left (globals, texts, an error, objects, handlers
// and settings a host put on the processor) must not reach the rows after
// it, which answer as on a processor of their own.
TEST_F(RunningChainTest, EachRunOnTheKeptProcessorAnswersAsOnANewOne) {
  TDebugProcessor* seen = nullptr;
  Members->Members[1] = [this, &seen](qrv::IProcessor* processor) {
    TDebugProcessor* top = Runner->TopProcessor();
    seen = top;
    top->SetOptions(1);
    top->Flag = 9;
    top->SetCheckParamCount(3);
    top->OnEndProcess = [](qrv::abl::TProcessor* ended) { ended->Flag = 10; };
    processor->SetIntResult(1);
  };
  Members->Members[2] = [this](qrv::IProcessor* processor) {
    const TDebugProcessor* top = Runner->TopProcessor();
    const bool fresh = top->Options() == 0 && top->Flag == 0 && !top->OnEndProcess && top->ParentProcessor() == nullptr;
    processor->SetIntResult(fresh ? 2 : -2);
  };
  const Integer counter = AddProgram("Счётчик", "Р: целое; переменные г: целое; начало г := г + 1; Р := г; конец");
  const Integer text = AddProgram("Текст", "Р: строка; переменные т: строка; начало т := т + 'а'; Р := т + 'б'; конец");
  const Integer failing = AddProgram("Сбой", "Р: целое; начало Р := 5; ошибка 'сбой'; конец");
  const Integer objects =
      AddProgram("Объекты", "Р: целое; переменные С: Список; начало С := СоздатьСписок('а;б', ';'); Р := 7; конец");
  const Integer doubled = AddProgram("Дважды", "Р(А: целое): целое; начало Р := А * 2; конец");
  const Integer leaving = AddProgram("Хозяин", "Р: целое; начало Р := Вызвать(1); конец");
  const Integer checking = AddProgram("Проверка", "Р: целое; начало Р := Вызвать(2); конец");
  struct TCase {
    const char* What;
    Integer ProgID;
    TVariant Param;
    AnsiString Expected;  // "!" and the text of the error raised
  };
  const TCase cases[] = {
      {"first run", counter, TVariant::Null(), "1"},
      {"globals start from the image again", counter, TVariant::Null(), "1"},
      {"another program", text, TVariant::Null(), "аб"},
      {"texts start from the image again", text, TVariant::Null(), "аб"},
      {"a run that raises", failing, TVariant::Null(), "!сбой"},
      {"after the error", counter, TVariant::Null(), "1"},
      {"a run that leaves an object", objects, TVariant::Null(), "7"},
      {"parameters", doubled, TVariant(21), "42"},
      {"a host changes the processor", leaving, TVariant::Null(), "1"},
      {"the next run finds none of it", checking, TVariant::Null(), "2"},
  };
  const Integer liveObjects = Runner->ObjectRegistry()->Count();
  const TDebugProcessor* kept = nullptr;
  for (const TCase& c : cases) {
    const AnsiString answer = Answer(c.ProgID, c.Param);
    EXPECT_EQ(c.Expected, answer.substr(0, c.Expected.size())) << c.What;
    EXPECT_EQ(liveObjects, Runner->ObjectRegistry()->Count()) << c.What << ": the run's objects went with it";
    EXPECT_EQ(nullptr, Runner->TopProcessor()) << c.What;
    ASSERT_NE(nullptr, Runner->KeptProcessor()) << c.What;
    if (kept) {
      EXPECT_EQ(kept, Runner->KeptProcessor()) << c.What << ": one processor serves every run";
    }
    kept = Runner->KeptProcessor();
  }
  EXPECT_EQ(kept, seen) << "the host's run ran on the kept processor";
  const ablrunner::TRunProcessor none = Runner->RunProcessor(0);
  EXPECT_EQ(kept, none.Get());
  EXPECT_EQ(0, none->SelfCode()->Size()) << "no program asked for, no code";
}

// The kept processor's runs take their parameters and result as the
// program run declares them, whether it runs the image it ran last again
// (after a clean end, an error or a stop), another program, or a new text
// of the same program. Between runs the processor shows no parameters.
TEST_F(RunningChainTest, EachRunOnTheKeptProcessorTakesItsOwnProgramsParameters) {
  Members->Members[1] = [this](qrv::IProcessor* processor) {
    Runner->StopPrograms();
    processor->SetIntResult(1);
  };
  const Integer doubled = AddProgram("Удвоение", "Р(А: целое): целое; начало Р := А * 2; конец");
  const Integer joined = AddProgram("Строка", "Р(А: строка): строка; начало Р := А + '!'; конец");
  const Integer none = AddProgram("Без параметров", "Р: целое; начало Р := 3; конец");
  const Integer failing = AddProgram("Сбой", "Р(А: целое): целое; начало Р := А; ошибка 'сбой'; конец");
  const Integer stopped = AddProgram("Стоп", "Р(А: целое): целое; начало Р := Вызвать(1) + А; конец");
  auto pair = [](Integer first, Integer second) {
    TVariant params = plat::VarArrayCreate({0, 1}, plat::varVariant);
    plat::VarArrayPut(params, TVariant(first), {0});
    plat::VarArrayPut(params, TVariant(second), {1});
    return params;
  };
  struct TCase {
    const char* What;
    Integer ProgID;
    std::function<void()> Change;  // before the run
    TVariant Params;
    AnsiString Expected;  // "!" and the start of the error raised; a stopped run's result was never assigned
  };
  const TCase cases[] = {
      {"first run", doubled, [] {}, TVariant(21), "42"},
      {"the same image again", doubled, [] {}, TVariant(5), "10"},
      {"another program's parameters", joined, [] {}, TVariant("а"), "а!"},
      {"and again", joined, [] {}, TVariant("бв"), "бв!"},
      {"a program without any", none, [] {}, TVariant(21), "3"},
      {"back to the first", doubled, [] {}, TVariant(4), "8"},
      {"a run that raises", failing, [] {}, TVariant(4), "!сбой"},
      {"the same image after the error", failing, [] {}, TVariant(5), "!сбой"},
      {"after another program's error", doubled, [] {}, TVariant(6), "12"},
      {"a run that is stopped", stopped, [] {}, TVariant(4), "0"},
      {"the same image after the stop", stopped, [] {}, TVariant(5), "0"},
      {"another program after the stop", doubled, [] {}, TVariant(7), "14"},
      {"a new text with other parameters", doubled,
       [&] {
         Storage()->SetProgramTextField(Runner.Get(), doubled, "ProgText",
                                        "Р(А: целое; Б: целое): целое; начало Р := А * 10 + Б; конец");
       },
       pair(4, 1), "41"},
      {"the new text again", doubled, [] {}, pair(5, 2), "52"},
  };
  for (const TCase& c : cases) {
    c.Change();
    const AnsiString answer = Answer(c.ProgID, c.Params);
    EXPECT_EQ(c.Expected, answer.substr(0, c.Expected.size())) << c.What;
    const TDebugProcessor* kept = Runner->KeptProcessor();
    ASSERT_NE(nullptr, kept) << c.What;
    EXPECT_EQ(0, kept->MainParamCount()) << c.What << ": no parameters between runs";
    EXPECT_EQ(nullptr, kept->MainResParamRec()) << c.What;
  }
}

// The kept processor loads a run of the program it ran last from the image
// it held then, while nothing in the program table changed since. After
// any change each run, the first one and the next, runs the row's current
// code and texts.
TEST_F(RunningChainTest, AChangeBetweenTwoRunsOnTheKeptProcessorRunsTheCurrentRow) {
  const AnsiString head = "Р: строка; начало Р := '";
  const Integer id = AddProgram("Меняется", head + "первый текст длиннее пятнадцати'; конец");
  const Integer other = AddProgram("Соседняя", "Р: целое; начало Р := 1; конец");
  TContextUse second = Context(RunnerSession("второй").Get());
  auto setText = [this](Integer progID, const AnsiString& text) {
    Storage()->SetProgramTextField(Runner.Get(), progID, "ProgText", text);
  };
  struct TCase {
    const char* What;
    std::function<void()> Change;
    AnsiString Expected;
  };
  const TCase cases[] = {
      {"nothing changed", [] {}, "первый текст длиннее пятнадцати"},
      {"a new text", [&] { setText(id, head + "второй'; конец"); }, "второй"},
      {"another row's text", [&] { setText(other, "Р: целое; начало Р := 2; конец"); }, "второй"},
      {"a text of the same length", [&] { setText(id, head + "третий'; конец"); }, "третий"},
      {"the table closed and opened again",
       [this] {
         Storage()->Close();
         Storage()->Open(Project.Get());
       },
       "третий"},
      {"another session ran the new text first",
       [&] {
         setText(id, head + "четвёртый'; конец");
         TVariant params;
         ASSERT_EQ("четвёртый", second->ExecABLProgram(id, params).AsString());
       },
       "четвёртый"},
  };
  for (const TCase& c : cases) {
    c.Change();
    ExpectTwoRunsFromTheKeptImage(id, c.Expected, c.What, {"first run", "next run"});
  }
  // The session's last answer was for id: it answers for no other program.
  setText(other, "Р: целое; начало Р := (1 + ; конец");
  TVariant params;
  EXPECT_EQ("четвёртый", Runner->ExecABLProgram(id, params).AsString());
  EXPECT_FALSE(Storage()->CanRunProgram(Runner.Get(), other)) << "a text that does not compile";
  EXPECT_FALSE(Storage()->CanRunProgram(Runner.Get(), id + other + 1000)) << "a program never stored";
  EXPECT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
}

// Sessions on several threads run one program that edits its texts, each
// on a kept processor of its own loaded from the one image they share:
// every run starts from the image's texts, whatever the other sessions'
// runs and its own last run did to theirs.
TEST_F(RunningChainTest, SessionsSharingOneImageEachStartFromItsTexts) {
  const Integer id = AddProgram(
      "Правит тексты",
      "Р: строка; переменные т, у: строка; начало т := т + 'начало длинного текста'; у := т + у + '!'; "
      "т := т + у; Р := т + '|' + у; конец");
  const AnsiString expected = "начало длинного текстаначало длинного текста!|начало длинного текста!";
  constexpr int kThreads = 4;
  constexpr int kRuns = 100;
  std::vector<TContextUse> contexts = SessionContexts("тексты", kThreads);
  std::atomic<int> answered{0};
  RunTogether(kThreads, [&](int t) {
    TABLRunnerContext* context = contexts[static_cast<size_t>(t)].Get();
    for (int i = 0; i < kRuns; ++i) {
      TVariant params;
      if (context->ExecABLProgram(id, params).AsString() == expected) ++answered;
    }
  });
  EXPECT_EQ(kThreads * kRuns, answered.load());
  const ablrunner::TProgramImageRef& shared = contexts[0]->KeptProcessor()->ImageHold().Image;
  ASSERT_NE(nullptr, shared);
  for (const TContextUse& context : contexts)
    EXPECT_EQ(shared, context->KeptProcessor()->ImageHold().Image) << "one image for every session";
}

// One program run again and again on the session's kept processor, which
// reloads the image it held: however the run before ended (on its own, by
// an error from a host call, by a stop from outside), and whatever it did
// to its texts and globals, the next run starts from the image's values.
// A new text between two runs, of the same length or with a text fewer,
// is what the next run runs.
TEST_F(RunningChainTest, ARunAfterAnyEndOfTheSameProgramStartsFromTheImage) {
  // The storage's own compilation (a new text) knows no host calls.
  auto text = [](const AnsiString& edit, const AnsiString& rest, const AnsiString& call = "1") {
    return "Р: строка; переменные т, у: строка; г: целое; начало т := т + '" + edit + "'; у := у + т; г := г + " +
           call + "; Р := т + у + '|' + " + rest + "; конец";
  };
  const Integer id = AddProgram("Повторяемая", text("правка длиннее пятнадцати", "'хвост'", "Вызвать(1)"));
  auto setText = [this, id](const AnsiString& programText) {
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", programText);
  };
  enum class TEnd { Clean, HostError, Stopped };
  TEnd end = TEnd::Clean;
  Members->Members[1] = [this, &end](qrv::IProcessor* processor) {
    if (end == TEnd::HostError) throw plat::Exception("сбой хозяина");
    if (end == TEnd::Stopped) Runner->StopPrograms();
    processor->SetIntResult(1);
  };
  struct TCase {
    const char* What;
    TEnd End;  // how the run before the checked one ends
    std::function<void()> Change;  // between that run and the checked one
    AnsiString Expected;
  };
  const AnsiString clean = "правка длиннее пятнадцатиправка длиннее пятнадцати|хвост";
  const TCase cases[] = {
      {"a clean end", TEnd::Clean, [] {}, clean},
      {"an error from a host call", TEnd::HostError, [] {}, clean},
      {"a stop from outside", TEnd::Stopped, [] {}, clean},
      {"a new text", TEnd::Clean, [&] { setText(text("правка длиннее пятнадцати", "'хвост'")); }, clean},
      {"a new text of the same length", TEnd::Clean,
       [&] { setText(text("правка длиннее семнадцати", "'хвост'")); },
       "правка длиннее семнадцатиправка длиннее семнадцати|хвост"},
      {"a text fewer", TEnd::Clean, [&] { setText(text("правка длиннее семнадцати", "у")); },
       "правка длиннее семнадцатиправка длиннее семнадцати|правка длиннее семнадцати"},
  };
  for (const TCase& c : cases) {
    end = c.End;
    TVariant params;
    AnsiString before;
    try {
      before = Runner->ExecABLProgram(id, params).AsString();
    } catch (const plat::Exception&) {
    }
    if (c.End != TEnd::Clean) {
      EXPECT_NE(clean, before) << c.What << ": the run before ended early";
    }
    end = TEnd::Clean;
    c.Change();
    ExpectTwoRunsFromTheKeptImage(id, c.Expected, c.What, {"next run", "the run after"});
  }
}

// Threads of one session ask in turns about two programs of different
// result types: the session's last answer, read without its lock, is
// rewritten at nearly every question, and each answer must still name the
// result type of the program asked about.
TEST_F(RunningChainTest, ThreadsOfOneSessionAskingInTurnsEachGetTheirProgramsResultType) {
  // The storage's own compilation gives each row its result type; loading
  // the code notes the image for the session.
  auto add = [this](const AnsiString& title, const AnsiString& text) {
    const Integer id = AddProgram(title, "");
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", text);
    Runner->RunProcessor(id);
    return id;
  };
  const Integer number = add("Число", "Число(А: целое): целое;\r\nначало Число := А; конец");
  const Integer text = add("Текст", "Текст(А: целое): строка;\r\nначало Текст := 'семь'; конец");
  const Integer numberType = Storage()->ProgramResType(number);
  const Integer textType = Storage()->ProgramResType(text);
  ASSERT_NE(numberType, textType);
  constexpr int kThreads = 4;
  constexpr int kQuestions = 2000;
  std::atomic<int> right{0};
  RunTogether(kThreads, [&](int t) {
    for (int i = 0; i < kQuestions; ++i) {
      const bool asksNumber = (i + t) % 2 == 0;
      Integer resType = -1;
      if (Storage()->CanRunProgram(Runner.Get(), asksNumber ? number : text, &resType) &&
          resType == (asksNumber ? numberType : textType))
        ++right;
    }
  });
  EXPECT_EQ(kThreads * kQuestions, right.load());
}

// The session starts debugging while a processor is kept: the run that
// takes it reads the program's line flags once, and a processor used
// under the debugger is not kept.
TEST_F(RunningChainTest, ADebuggedRunOnTheKeptProcessorReadsEachLineFlagOnce) {
  ASSERT_TRUE(Storage()->CheckDebugDir());
  const Integer id = AddProgram("Строки", "Р: целое;\r\nначало\r\nР := 1;\r\nконец");
  Storage()->SetGutters(id, {0, 1, 3, 0});
  TVariant params;
  EXPECT_EQ(1, Runner->ExecABLProgram(id, params).AsInteger());
  const TDebugProcessor* kept = Runner->KeptProcessor();
  ASSERT_NE(nullptr, kept);
  Runner->SetDebugMode(true);
  for (int run = 0; run < 2; ++run) {
    const ablrunner::TRunProcessor debugged = Runner->RunProcessor(id);
    if (run == 0) {
      EXPECT_EQ(kept, debugged.Get()) << "the kept processor serves the first debugged run";
    }
    ASSERT_EQ(4, debugged->DebugInfo()->Count()) << run;
    EXPECT_EQ(3, ablrunner::ReadLineFlags(debugged->DebugInfo(), 2)) << run;
  }
  EXPECT_EQ(nullptr, Runner->KeptProcessor());
  Runner->SetDebugMode(false);
}

// A processor is kept only when nothing of its run can reach it any more;
// otherwise it ends as it did before, and the next run makes a new one.
TEST_F(RunningChainTest, AProcessorSomethingMayStillReachIsNotKept) {
  const Integer id = AddProgram("Простая", "Р: целое; начало Р := 3; конец");
  const Integer second = AddProgram("Вторая", "Р: целое; начало Р := 4; конец");
  struct TCase {
    const char* What;
    std::function<void(ablrunner::TRunProcessor&)> Use;
  };
  const TCase cases[] = {
      {"the run never ended", [](ablrunner::TRunProcessor& p) { ASSERT_TRUE(p->InitProcess()); }},
      {"it owns a component",
       [](ablrunner::TRunProcessor& p) { plat::Construct<plat::TComponent>(static_cast<plat::TComponent*>(p.Get())); }},
      {"the session debugs", [this](ablrunner::TRunProcessor&) { Runner->SetDebugMode(true); }},
      {"its stack grew past the bound",
       [](ablrunner::TRunProcessor& p) {
         ASSERT_TRUE(p->InitProcess());
         for (Integer i = 0; i <= TDebugProcessor::MaxKeptStackSlots; ++i) p->Push();
         p->DoneProcess();
       }},
  };
  for (const TCase& c : cases) {
    { const ablrunner::TRunProcessor warm = Runner->RunProcessor(id); }
    ASSERT_NE(nullptr, Runner->KeptProcessor()) << c.What;
    const Integer processors = qrv::abl::TProcessor::InstanceCount();
    {
      ablrunner::TRunProcessor p = Runner->RunProcessor(second);
      EXPECT_EQ(nullptr, Runner->KeptProcessor()) << c.What << ": the run took it";
      c.Use(p);
    }
    Runner->SetDebugMode(false);
    EXPECT_EQ(nullptr, Runner->KeptProcessor()) << c.What;
    EXPECT_EQ(processors - 1, qrv::abl::TProcessor::InstanceCount()) << c.What << ": ended, not kept";
    TVariant params;
    EXPECT_EQ(3, Runner->ExecABLProgram(id, params).AsInteger()) << c.What;
  }
}

// A run inside a run of the same session cannot take the processor the
// outer run holds; each has its own, and one of them is kept afterwards.
TEST_F(RunningChainTest, ARunInsideARunOfTheSessionHasAProcessorOfItsOwn) {
  std::vector<const TDebugProcessor*> running;
  const Integer inner = AddProgram("Внутри", "Р: целое; начало Р := Вызвать(2) + 1; конец");
  const Integer outer = AddProgram("Снаружи", "Р: целое; начало Р := Вызвать(1) * 10; конец");
  Members->Members[1] = [this, inner, &running](qrv::IProcessor* processor) {
    running.push_back(Runner->TopProcessor());
    TVariant params;
    processor->SetIntResult(Runner->ExecABLProgram(inner, params).AsInteger());
  };
  Members->Members[2] = [this, &running](qrv::IProcessor* processor) {
    running.push_back(Runner->TopProcessor());
    processor->SetIntResult(4);
  };
  for (int run = 0; run < 3; ++run) {
    running.clear();
    TVariant params;
    EXPECT_EQ(50, Runner->ExecABLProgram(outer, params).AsInteger()) << run;
    ASSERT_EQ(2u, running.size());
    EXPECT_NE(running[0], running[1]) << run;
    EXPECT_NE(nullptr, Runner->KeptProcessor()) << run;
  }
}

// The session ends while its processor is kept, or while a run still
// holds one: the processor ends with the context, which ends with its
// last use.
TEST_F(RunningChainTest, AKeptProcessorEndsWithItsSession) {
  const Integer id = AddProgram("Последняя", "Р: целое; начало Р := 8; конец");
  const Integer contexts = TABLRunnerContext::InstanceCount();
  const Integer processors = qrv::abl::TProcessor::InstanceCount();
  for (const bool running : {false, true}) {
    TComPtr<TRunnerSession> user = RunnerSession(running ? "running" : "idle");
    TContextUse use = Context(user.Get());
    TVariant params;
    EXPECT_EQ(8, use->ExecABLProgram(id, params).AsInteger());
    ASSERT_NE(nullptr, use->KeptProcessor());
    ablrunner::TRunProcessor held = running ? use->RunProcessor(id) : ablrunner::TRunProcessor();
    use = TContextUse();
    user->FreeContexts();
    EXPECT_EQ(contexts + (running ? 1 : 0), TABLRunnerContext::InstanceCount()) << running;
    held = ablrunner::TRunProcessor();
    EXPECT_EQ(contexts, TABLRunnerContext::InstanceCount()) << running;
    EXPECT_EQ(processors, qrv::abl::TProcessor::InstanceCount()) << running << ": nothing kept";
  }
}

// Sessions end while a thread of each still runs its programs: a
// processor given back just as the session lets go must end with it, not
// keep the session's context alive (nor be freed twice).
TEST_F(RunningChainTest, ASessionEndingWhileItsRunsGiveBackTheirProcessorsLeavesNothingBehind) {
  const Integer id = AddProgram("Быстрая", "Р: целое; начало Р := 8; конец");
  const Integer contexts = TABLRunnerContext::InstanceCount();
  const Integer processors = qrv::abl::TProcessor::InstanceCount();
  constexpr int kSessions = 100;
  for (int s = 0; s < kSessions; ++s) {
    TComPtr<TRunnerSession> user = RunnerSession(("уходит" + std::to_string(s)).c_str());
    TContextUse use = Context(user.Get());
    std::atomic<bool> started{false};
    std::thread runs([&use, &started, id] {
      TContextUse mine = std::move(use);
      for (int i = 0; i < 50; ++i) {
        TVariant params;
        try {
          mine->ExecABLProgram(id, params);
        } catch (const plat::Exception&) {
          // A run the ending session stopped may fail; what it leaves is the point.
        }
        started = true;
      }
    });
    while (!started.load()) std::this_thread::yield();
    user->FreeContexts();
    runs.join();
  }
  EXPECT_EQ(contexts, TABLRunnerContext::InstanceCount());
  EXPECT_EQ(processors, qrv::abl::TProcessor::InstanceCount());
}

// A context that runs a step of the test at its next look at the debug
// mode: the look a run's give-back takes just before it keeps the
// processor, so the session can end exactly between the two.
class TLookHookContext : public TABLRunnerContext {
 public:
  using TABLRunnerContext::TABLRunnerContext;
  mutable std::function<void()> OnLook;
  bool DebugMode() const override {
    if (OnLook) std::exchange(OnLook, nullptr)();
    return TABLRunnerContext::DebugMode();
  }
};

// The session ends after a run's give-back found it alive and before the
// processor goes into the slot: the processor must not be kept for a
// session that will never take it (nor keep its context alive).
TEST_F(RunningChainTest, ASessionEndingJustBeforeItsProcessorIsKeptLeavesNothingBehind) {
  const Integer id = AddProgram("Поздняя", "Р: целое; начало Р := 8; конец");
  const Integer contexts = TABLRunnerContext::InstanceCount();
  const Integer processors = qrv::abl::TProcessor::InstanceCount();
  {
    auto* hooked = plat::Construct<TLookHookContext>(Storage(), nullptr);
    const TContextUse use(hooked);
    {
      const ablrunner::TRunProcessor run = use->RunProcessor(id);
      ASSERT_TRUE(run->InitProcess());
      run->ExecCode();
      EXPECT_EQ(8, run->MainIntResult());
      run->DoneProcess();
      hooked->OnLook = [hooked] { hooked->Retire(); };
    }
    EXPECT_EQ(nullptr, use->KeptProcessor());
  }
  EXPECT_EQ(contexts, TABLRunnerContext::InstanceCount());
  EXPECT_EQ(processors, qrv::abl::TProcessor::InstanceCount());
}

}  // namespace
}  // namespace runnertest
