// The script's parallel requests object: made by its global procedure and
// owned by the run, a task started on a tree and waited for with and
// without a time, a second start refused while one runs, nothing done in a
// watch, a tree the script frees during a task left alone, and the object
// freed by its own member. Answers reach the tree only when the script
// collects them; a stopped run ends a wait without a time; however the
// object goes (its member, the run's end) its workers go with it.
#include "BuiltinDispatch.h"

#include "BuiltinTestKit.h"
#include "StubHttpServer.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace qrv::abl::test {
namespace {

constexpr Integer CreateSpray = 1153;
constexpr Word SprayType = 1491;
constexpr Integer StartTask = 1492, WaitTask = 1493, FreeSpray = 1494;

// Threads of this process now.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Whether the process is back to count threads within ten seconds (the
// stub server's own workers end once their client has closed). A loaded
// machine, a parallel test run among others, can take seconds to schedule
// the last of them; waiting costs nothing when they end at once.
bool ThreadsBackTo(size_t count) {
  for (int i = 0; i < 1000 && ThreadCount() != count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ThreadCount() == count;
}

class SprayObjectTest : public ::testing::Test {
 protected:
  SprayObjectTest() { Session.Host.Context().Bind(P); }

  // A read as a compiled program makes it; an argument is an integer or an
  // object.
  struct TArg {
    TArg(Int64 value) : Int(value) {}
    TArg(TXMLNodes* node) : Ptr(node) {}
    Int64 Int = 0;
    Pointer Ptr = nullptr;
  };
  Int64 Get(Integer index, Word objType, std::initializer_list<TArg> args = {}) {
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) it->Ptr ? P.PushPtr(it->Ptr) : P.PushInt(it->Int);
    const Integer count = static_cast<Integer>(args.size());
    P.SetIntResult(12345);
    P.GetResult(index, objType, count);
    for (Integer i = 0; i < count; ++i) P.Pop();
    return P.IntResult();
  }
  Pointer NewSpray() {
    P.Obj = nullptr;
    Get(CreateSpray, 0);
    return P.PtrResult();
  }
  // A tree the run owns, with one job of one request on the server.
  TXMLNodes* NewTree(const std::string& hostPort, const char* path) {
    auto* root = new TXMLNodes("Задача");
    P.RegisterObject(root);
    TXMLNodes* server = root->CreateNode("Сервера")->CreateNode("Сервер");
    server->SetValue("Адрес", hostPort);
    Request = server->CreateNode("Запрос");
    Request->SetContent(path);
    return root;
  }

  TLibSession Session;
  TProcessor P;
  TXMLNodes* Request = nullptr;
};

TEST_F(SprayObjectTest, StartsWaitsAndCollectsATask) {
  testnet::StubHttpServer server;
  server.On("/slow", testnet::TStubReply{.Body = "answer", .DelayMs = 200});
  const Integer owned = P.Objects().Count();
  P.Obj = NewSpray();
  ASSERT_NE(nullptr, P.Obj);
  EXPECT_EQ(owned + 1, P.Objects().Count());
  EXPECT_EQ(-1, Get(WaitTask, SprayType));
  TXMLNodes* tree = NewTree(server.HostPort(), "/slow");
  EXPECT_EQ(1, Get(StartTask, SprayType, {tree}));
  EXPECT_EQ(-1, Get(StartTask, SprayType, {tree}));
  EXPECT_EQ(0, Get(WaitTask, SprayType, {Int64{0}}));
  EXPECT_EQ(1, Get(WaitTask, SprayType));  // no time: waits until the end
  plat::TMemoryStream* data = Request->DataOrNull();
  ASSERT_NE(nullptr, data);
  EXPECT_EQ("answer", std::string(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size())));
  EXPECT_EQ(-1, Get(WaitTask, SprayType, {Int64{0}}));
  auto* bare = new TXMLNodes("Задача");
  P.RegisterObject(bare);
  EXPECT_EQ(0, Get(StartTask, SprayType, {bare}));

  Get(FreeSpray, SprayType);
  EXPECT_EQ(owned + 2, P.Objects().Count()) << "the spray went, the trees stay";
}

TEST_F(SprayObjectTest, WatchesAndMissingObjectsDoNothing) {
  testnet::StubHttpServer server;
  P.Obj = NewSpray();
  TXMLNodes* tree = NewTree(server.HostPort(), "/x");
  P.Watching = true;
  EXPECT_EQ(12345, Get(StartTask, SprayType, {tree}));
  EXPECT_TRUE(P.WatchDisabled);
  P.Watching = false;
  EXPECT_TRUE(server.Requests().empty());
  P.Obj = nullptr;
  EXPECT_EQ(12345, Get(WaitTask, SprayType, {Int64{0}}));
}

TEST_F(SprayObjectTest, ATreeFreedDuringATaskIsLeftAlone) {
  testnet::StubHttpServer server;
  server.On("/slow", testnet::TStubReply{.DelayMs = 100});
  P.Obj = NewSpray();
  TXMLNodes* tree = NewTree(server.HostPort(), "/slow");
  ASSERT_EQ(1, Get(StartTask, SprayType, {tree}));
  P.FreeObject(tree);
  EXPECT_EQ(1, Get(WaitTask, SprayType));  // writes nothing into the freed nodes
}

// A program that starts a task on a server that never answers and ends
// with it running; extra runs before the end.
AnsiString SprayScript(const std::string& hostPort, const char* extra) {
  return "П: строка; переменные з: ПараллельныйЗапрос; у, к: СтруктурныйСписок;\r\n"
         "начало к := СоздатьСтруктурныйСписок('Задача'); у := к.Узел('Сервера', 1).СоздатьУзел('Сервер');"
         " у.КакСтрока('Адрес') := '" + hostPort + "'; у.СоздатьУзел('Запрос').Содержимое := '/never';"
         " з := СоздатьПараллельныйЗапрос; П := ЦелоеВСтроку(з.ЗапуститьЗадачу(к)) +"
         " ЦелоеВСтроку(з.ПроверитьЗадачу(30)); " + extra + " конец";
}

// An object the script left to the session (with its tree) outlives the
// run and goes, workers joined, when the session ends.
TEST(SprayLifeTest, ASprayLeftToTheSessionEndsWithIt) {
  testnet::StubHttpServer server;
  server.On("/never", testnet::TStubReply{.Silent = true});
  const size_t threads = ThreadCount();
  {
    TLibSession session;
    EXPECT_EQ(session.RunText(SprayScript(server.HostPort(), "ОбъектЗарегистрирован(з, к) := 0;"), nullptr), "10");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(ThreadCount(), threads) << "its worker still runs";
  }
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(0, server.OpenConnections());
}

// The workers keep what they got to themselves until the script looks.
TEST_F(SprayObjectTest, AnswersReachTheTreeOnlyWhenCollected) {
  testnet::StubHttpServer server;
  server.On("/fast", testnet::TStubReply{.Body = "fast"});
  P.Obj = NewSpray();
  TXMLNodes* tree = NewTree(server.HostPort(), "/fast");
  ASSERT_EQ(1, Get(StartTask, SprayType, {tree}));
  for (int i = 0; i < 500 && server.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(nullptr, Request->DataOrNull()) << "answered, not yet collected";
  EXPECT_EQ(1, Get(WaitTask, SprayType));
  ASSERT_NE(nullptr, Request->DataOrNull());
  EXPECT_EQ(4, Request->DataOrNull()->Size());
}

TEST_F(SprayObjectTest, ATimedWaitEndsWithNothingWhileTheTaskRuns) {
  testnet::StubHttpServer server;
  server.On("/slow", testnet::TStubReply{.Body = "late", .DelayMs = 400});
  P.Obj = NewSpray();
  ASSERT_EQ(1, Get(StartTask, SprayType, {NewTree(server.HostPort(), "/slow")}));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Get(WaitTask, SprayType, {Int64{60}}));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50)) << "it waited";
  EXPECT_EQ(nullptr, Request->DataOrNull());
  EXPECT_EQ(-1, Get(StartTask, SprayType, {NewTree(server.HostPort(), "/slow")})) << "still the first task";
  EXPECT_EQ(1, Get(WaitTask, SprayType, {Int64{5000}}));
}

// A wait without a time ends when the run is told to stop; freeing the
// object then ends the task's worker and its connection.
TEST_F(SprayObjectTest, AStoppedRunEndsAWaitWithoutTime) {
  testnet::StubHttpServer server;
  server.On("/never", testnet::TStubReply{.Silent = true});
  const size_t threads = ThreadCount();
  P.Obj = NewSpray();
  ASSERT_EQ(1, Get(StartTask, SprayType, {NewTree(server.HostPort(), "/never")}));
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    P.Stop = true;
  });
  EXPECT_EQ(0, Get(WaitTask, SprayType));
  stopper.join();
  P.Stop = false;
  Get(FreeSpray, SprayType);
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(0, server.OpenConnections());
}

// Freed in the middle of a task, by its member or by the end of the run
// that owns it: the workers are stopped and joined, nothing is written.
TEST_F(SprayObjectTest, FreeingMidTaskLeavesNoThread) {
  testnet::StubHttpServer server;
  server.On("/never", testnet::TStubReply{.Silent = true});
  const size_t threads = ThreadCount();
  P.Obj = NewSpray();
  ASSERT_EQ(1, Get(StartTask, SprayType, {NewTree(server.HostPort(), "/never")}));
  for (int i = 0; i < 500 && server.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Get(FreeSpray, SprayType);
  EXPECT_EQ(nullptr, Request->DataOrNull());
  EXPECT_TRUE(ThreadsBackTo(threads));

  EXPECT_EQ(Session.RunText(SprayScript(server.HostPort(), ""), nullptr), "10")
      << "started, not finished when the run ended";
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(0, server.OpenConnections());
}

}  // namespace
}  // namespace qrv::abl::test
