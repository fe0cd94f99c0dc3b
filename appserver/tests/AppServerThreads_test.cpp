// Requests on many threads: one at a time per session, sessions side by
// side, and many sessions logging in, calling a module and leaving from
// eight threads with nothing left behind.
#include "AnsiStrings.h"
#include "AppServerSupport.h"
#include "ProjectModule.h"
#include "SrvTestModX.h"

#include <thread>

namespace {

using namespace srvtest;
using srvtestmod::ISrvProbe;
using srvtestmod::WebIdentSrvProbe;

class AppServerThreadsTest : public AppServerTest {
 protected:
  TComPtr<ISrvProbe> Probe(qrv::ICorvaneSession* session) {
    TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(session).As<qrv::IClientSession>();
    TComPtr<ISrvProbe> probe;
    if (client) client->CheckInterface(ISrvProbe::IID, probe.PPV());
    return probe;
  }
  // Two requests "Meet" for two partners, each on a thread of its own.
  std::vector<AnsiString> MeetTwice(qrv::ICorvaneSession* a, qrv::ICorvaneSession* b, const char* waitMs) {
    std::vector<AnsiString> answers(2);
    std::thread first([&] { answers[0] = Call(a, WebIdentSrvProbe, "Meet", {{"Count", "2"}, {"Wait", waitMs}}).Content(); });
    std::thread second([&] { answers[1] = Call(b, WebIdentSrvProbe, "Meet", {{"Count", "2"}, {"Wait", waitMs}}).Content(); });
    first.join();
    second.join();
    return answers;
  }
};

TEST_F(AppServerThreadsTest, RequestsOfOneSessionRunOneAfterTheOther) {
  TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
  ASSERT_EQ("Result", Enter(session.Get(), "admin", AdminPassword).Root());
  // Were the two inside together they would meet; one after the other, each
  // waits its time out alone.
  EXPECT_EQ((std::vector<AnsiString>{"alone", "alone"}), MeetTwice(session.Get(), session.Get(), "200"));
  EXPECT_EQ(1, Probe(session.Get())->MostInOneSession());
}

TEST_F(AppServerThreadsTest, RequestsOfDifferentSessionsRunSideBySide) {
  TComPtr<qrv::ICorvaneSession> first = NewCorvaneSession(), second = NewCorvaneSession();
  ASSERT_EQ("Result", Enter(first.Get(), "admin", AdminPassword).Root());
  ASSERT_EQ("Result", Enter(second.Get(), "clerk", ClerkPassword).Root());
  // A generous time: they meet as soon as both are inside.
  EXPECT_EQ((std::vector<AnsiString>{"met", "met"}), MeetTwice(first.Get(), second.Get(), "60000"));
}

TEST_F(AppServerThreadsTest, ManySessionsOnEightThreadsLeaveNothingBehind) {
  constexpr int Threads = 8, Rounds = 8, Calls = 3;
  const Integer modulesBefore = qrv::TProjectModule::LiveCount();
  const Integer requestsBefore = qrv::TXMLRequest::LiveCount();
  TComPtr<qrv::ICorvaneSession> observer = NewCorvaneSession();
  ASSERT_EQ("Result", Enter(observer.Get(), "admin", AdminPassword).Root());
  TComPtr<ISrvProbe> probe = Probe(observer.Get());
  ASSERT_TRUE(probe);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < Rounds; ++round) {
        TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
        const bool admin = (t + round) % 2 == 0;
        if (Enter(session.Get(), admin ? "admin" : "clerk", admin ? AdminPassword : ClerkPassword).Root() != "Result")
          ++failures;
        for (int call = 1; call <= Calls; ++call)
          if (Call(session.Get(), WebIdentSrvProbe, "Count").Content() != std::to_string(call)) ++failures;
        // Every other session ends without leaving: releasing it must end it too.
        if (round % 2 == 0 && Call(session.Get(), "project", "leave").Root() != "Result") ++failures;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(Threads * Rounds * Calls, probe->Handled());
  EXPECT_EQ(1, probe->MostInOneSession());
  EXPECT_EQ(0, probe->LiveContexts()) << "every ended session freed its context";

  TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(observer.Get()).As<qrv::IClientSession>();
  TComPtr<qrv::IAnsiStrings> ids(plat::Construct<qrv::TAnsiStringsAdapter>());
  ASSERT_TRUE(client->GetSessionProject()->ListSessionIDs(ids.Get(), -1));
  ASSERT_EQ(1, ids->Get_Count()) << "only the observer is left";
  EXPECT_EQ(observer->GetSessionID(), ids->Get_Item(0));

  Finalize();
  client.Reset();
  probe.Reset();
  observer.Reset();
  EXPECT_EQ(modulesBefore, qrv::TProjectModule::LiveCount());
  EXPECT_EQ(requestsBefore, qrv::TXMLRequest::LiveCount());
}

}  // namespace
