// Requests run in request threads: a module asks the client in the middle of
// a request, the thread waits for the answer, and the request ends with it;
// and the contexts a session keeps go back to their modules in slot order.
#include "AppServerSupport.h"
#include "ProjectModule.h"
#include "SrvTestModX.h"

#include <memory>

namespace {

using namespace srvtest;
using srvtestmod::WebIdentSrvProbe;

class RequestThreadsTest : public AppServerTest {
 protected:
  void SetUp() override {
    Session = NewCorvaneSession();
    ASSERT_EQ("Result", Enter(Session.Get(), "admin", AdminPassword).Root());
  }
  TReply Ask(TParamList params = {}) {
    params.emplace_back("RequestThread", "1");
    return Call(Session.Get(), WebIdentSrvProbe, "Ask", std::move(params));
  }
  TReply Answer(const AnsiString& requestID, const AnsiString& value) {
    qrv::TXMLNodes answer("Result");
    answer.SetValue("Result", value);
    plat::TStringStream raw;
    answer.SaveRawStream(&raw);
    return Send(Session.Get(), {"project", "resume", {{"RequestID", requestID}}, raw.DataString(), "rawxml"});
  }
  TComPtr<qrv::ICorvaneSession> Session;
};

TEST_F(RequestThreadsTest, AModuleAsksTheClientAndGoesOnWithTheAnswer) {
  TReply question = Ask({{"Twice", "1"}});
  ASSERT_EQ("ClientRequest", question.Root()) << question.Content();
  EXPECT_EQ("Question", question.Value("Token"));
  EXPECT_EQ(WebIdentSrvProbe, question.Value("Module"));
  const AnsiString first = question.Value("RequestID");
  ASSERT_FALSE(first.empty());

  TReply second = Answer(first, "42");
  ASSERT_EQ("ClientRequest", second.Root()) << "the same thread asks again";
  EXPECT_EQ(first, second.Value("RequestID"));
  TReply done = Answer(second.Value("RequestID"), "Да");
  ASSERT_EQ("Result", done.Root()) << done.Content();
  EXPECT_EQ("answer=42;Да", done.Content());

  EXPECT_EQ(2u, RunLogWith("SuspendRequestThread").size());
  EXPECT_EQ(2u, RunLogWith("ClientThreadResumed").size());
  TReply stale = Answer(first, "43");
  EXPECT_EQ("Error", stale.Root()) << "that thread waits for nothing any more";
  EXPECT_EQ("Запрос не ожидает ответа клиента", stale.Content());
}

TEST_F(RequestThreadsTest, WithoutARequestThreadTheClientCannotBeAsked) {
  EXPECT_EQ("answer=", Call(Session.Get(), WebIdentSrvProbe, "Ask").Content());
}

TEST_F(RequestThreadsTest, LeavingOrEndingLetsASuspendedThreadGo) {
  ASSERT_EQ("ClientRequest", Ask().Root());
  EXPECT_EQ("Result", Call(Session.Get(), "project", "leave").Root()) << "the thread goes on with no answer";
  ASSERT_EQ("Result", Enter(Session.Get(), "admin", AdminPassword).Root());
  ASSERT_EQ("ClientRequest", Ask().Root());
  Finalize();
  Session.Reset();  // nothing waits for the suspended thread any more
}

// A module that records the contexts it is asked to free.
class TRecordingModule : public qrv::TProjectModule {
 public:
  std::vector<plat::Pointer>* Freed = nullptr;
  plat::Pointer Refused = nullptr;
  void FreeClientContext(plat::Pointer context) override {
    if (context == Refused) throw plat::Exception("refused");
    Freed->push_back(context);
  }
};

TEST_F(RequestThreadsTest, ContextsAreFreedInSlotOrderPastAFailingOne) {
  TComPtr<qrv::IClientSession> client = TComPtr<plat::IInterface>(Session.Get()).As<qrv::IClientSession>();
  std::vector<plat::Pointer> freed;
  // A module's life is its owner's business, not its references'.
  std::unique_ptr<TRecordingModule, void (*)(plat::TObject*)> module(plat::Construct<TRecordingModule>(), &plat::Free);
  module->Freed = &freed;
  int contexts[5] = {};
  module->Refused = &contexts[2];
  struct Slot {
    Integer ModuleID;
    int* Context;
  } slots[] = {{76, &contexts[0]}, {3, &contexts[1]}, {40, &contexts[2]}, {1, &contexts[3]}, {77, &contexts[4]}};
  for (const Slot& slot : slots) client->SetContext(slot.ModuleID, slot.Context, module.get());
  EXPECT_EQ(&contexts[1], client->GetContext(3));
  EXPECT_EQ(nullptr, client->GetContext(77)) << "slots run from 1 to 76";
  EXPECT_EQ(nullptr, client->GetContext(0));

  client->FreeContexts();
  EXPECT_EQ((std::vector<plat::Pointer>{&contexts[3], &contexts[1], &contexts[0]}), freed);
  EXPECT_EQ(1u, RunLogWith("ErrorFreeContext").size()) << "the failing slot is logged and the next one follows";
  EXPECT_EQ(nullptr, client->GetContext(76));
}

}  // namespace
