/*
 * Checks how a module answers requests that name a command by token: its own handler is asked
 * first, then the built-in commands. A test installs callbacks on the module, sends a token with
 * comma-separated parameters through Handle and reads the Result node of the request. One request
 * object serves all calls of a test, so it is reset wherever an earlier result could be mistaken
 * for a new one. The last test goes the other way, with the module asking the client.
 */
#include "ModuleRequests.h"

#include <gtest/gtest.h>

#include "DataMan.h"
#include "FakeClientSession.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "XMLRequest.h"

using namespace qrv;
using qrvtest::TFakeClientSession;

namespace {

class TpmRequests : public TElementImpl<TpmRequests, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  // The client sees this text as the module name in requests that the module sends.
  static AnsiString WebIdent() { return "requests"; }
};

class ModuleRequestsTest : public testing::Test {
 protected:
  void SetUp() override {
    Session = TComPtr<TFakeClientSession>(plat::Construct<TFakeClientSession>());
    Module = plat::Construct<TpmRequests>();
    Module->SetModuleID(4);
    Request = plat::Construct<TXMLRequest>();
  }
  // The request and the module are freed by hand; the session is counted and goes with the
  // fixture, after the module.
  void TearDown() override {
    plat::Free(Request);
    plat::Free(Module);
  }
  // Turns the WordBool answer into a plain bool. A Result from an earlier call is not removed
  // here.
  bool Handle(const char* token, const char* params = "") {
    Request->Set_Token(token);
    Request->Set_ParamString(params);
    return Module->HandleRequest(Session.Get(), Request) != 0;
  }
  // Only looks the node up: null means that the command wrote no result.
  TXMLNodes* Result() { return Request->NodeByName("Result", false); }
  // The marker keeps a missing result apart from an empty value, which is a valid answer in
  // several tests.
  AnsiString ResultValue(const char* name) { return Result() ? Result()->GetValue(name) : AnsiString("<no result>"); }

  TComPtr<TFakeClientSession> Session;
  TpmRequests* Module = nullptr;
  TXMLRequest* Request = nullptr;
};

TEST_F(ModuleRequestsTest, CommandNamesMatchWithoutRegardToCase) {
  struct Case {
    const char* Token;
    Integer Index;
  };
  // The built-in commands are numbered 0 to 7; an unknown or empty token gives -1.
  for (Case c : {Case{"GetObjectText", 0}, Case{"getobjecttext", 0}, Case{"GETOBJECTVALUES", 1},
                 Case{"SetObjectText", 2}, Case{"GetDialogParams", 3}, Case{"createobject", 4},
                 Case{"DeleteObject", 5}, Case{"ReopenData", 6}, Case{"synchbook", 7}, Case{"Other", -1},
                 Case{"", -1}})
    EXPECT_EQ(c.Index, BuiltInCommandIndex(c.Token)) << c.Token;
}

TEST_F(ModuleRequestsTest, TheModulesHandlerComesFirst) {
  std::vector<AnsiString> seen;
  Module->OnHandleRequest = [&](TProjectModule*, IClientSession*, IXMLRequest* request) {
    seen.push_back(request->Get_Token());
    // This comparison respects letter case, so "getobjecttext" is declined here and falls through
    // to the built-in command, which ignores case.
    return request->Get_Token() == "GetObjectText" || request->Get_Token() == "Own";
  };
  EXPECT_TRUE(Handle("GetObjectText", "ObjRef=12"));
  EXPECT_FALSE(Result()) << "a handler answering true suppresses the built-in command";
  EXPECT_TRUE(Handle("Own"));
  EXPECT_TRUE(Handle("getobjecttext", "ObjRef=12")) << "the handler declined: the built-in runs";
  // Without a name handler the text is a percent sign followed by the reference.
  EXPECT_EQ("%12", ResultValue("Text"));
  EXPECT_FALSE(Handle("Unknown"));
  EXPECT_EQ((std::vector<AnsiString>{"GetObjectText", "Own", "getobjecttext", "Unknown"}), seen);
}

TEST_F(ModuleRequestsTest, GetObjectTextWritesTextAndEditText) {
  // Puts its inputs into the name, so the expected texts show exactly which flags and date
  // arrived.
  Module->OnGetObjectName = [](TProjectModule*, IClientSession*, TObjectValueInfo& info) -> AnsiString {
    if (info.ObjID == 0) return AnsiString();
    return "name" + std::to_string(info.ObjID) + "/" + std::to_string(info.Flags) + "/" + std::to_string(info.UsedDate);
  };
  struct Case {
    const char* Params;
    const char* Text;
    const char* EditVal;
  };
  // A missing or non-numeric flag arrives as -1 and a missing date as 0. With EditVal=1 the
  // handler is asked a second time with 2 added to the flags, so flag 1 gives "name5/3/0" as the
  // edit text.
  const Case cases[] = {
      {"ObjRef=5,Flag=2,UsedDate=40000", "name5/2/40000", ""},
      {"ObjRef=5", "name5/-1/0", ""},
      {"ObjRef=5,Flag=abc", "name5/-1/0", ""},
      {"ObjRef=5,Flag=1,EditVal=1", "name5/1/0", "name5/3/0"},
      {"ObjRef=0", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    // Removes the previous row's Result, so an EditVal left from it cannot be read as the answer
    // of this one.
    Request->Reset();
    EXPECT_TRUE(Handle("GetObjectText", c.Params));
    EXPECT_EQ(c.Text, ResultValue("Text"));
    EXPECT_EQ(c.EditVal, ResultValue("EditVal"));
  }
}

TEST_F(ModuleRequestsTest, GetObjectValuesListsItemsOrAnswersFalse) {
  // Without a handler the command answers false, yet it still writes a Total of 0 and an Items
  // group.
  EXPECT_FALSE(Handle("GetObjectValues", "ObjType=2"));
  EXPECT_EQ(0, Result()->GetIntVal("Total"));
  ASSERT_TRUE(Result()->NodeByName("Items", false));
  EXPECT_TRUE(Result()->NodeByName("Items", false)->IsGroup());

  Request->Reset();
  Module->OnGetObjectValues = [](TProjectModule*, IClientSession*, TObjectValueInfo& info, IAnsiStrings* values) {
    // The request carries no flag, so the default of -1 is expected.
    EXPECT_EQ(-1, info.Flags);
    EXPECT_EQ(2, info.ObjType);
    values->Add("Один");
    values->Add("Два");
    return true;
  };
  EXPECT_TRUE(Handle("GetObjectValues", "ObjType=2"));
  EXPECT_EQ(2, Result()->GetIntVal("Total"));
  EXPECT_TRUE(Result()->NodeByName("Items", false)->IsGroup());
}

TEST_F(ModuleRequestsTest, SetObjectTextAndCreateObjectWriteReferenceAndTexts) {
  Integer handlerCalls = 0;
  Module->OnSetObjectName = [&](TProjectModule*, IClientSession*, Integer, NativeInt, const AnsiString& text,
                                IXMLNodes*) -> NativeInt {
    ++handlerCalls;
    return text == "refused" ? -1 : 8;
  };
  struct Case {
    const char* Params;
    NativeInt ObjRef;
    const char* Text;
    Integer Calls;
  };
  // "%44" is read as reference 44 without asking the handler, hence 0 calls. Other text goes to
  // the handler once: 8 comes back as "%8", and -1 leaves the text empty.
  const Case cases[] = {
      {"Text=%44", 44, "%44", 0},
      {"Text=new,EditVal=1", 8, "%8", 1},
      {"Text=refused", -1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    Request->Reset();
    // Counted per row, since the handler stays installed for the whole loop.
    handlerCalls = 0;
    EXPECT_TRUE(Handle("SetObjectText", c.Params));
    EXPECT_EQ(c.ObjRef, Result()->GetIntVal("ObjRef"));
    EXPECT_EQ(c.Text, Result()->GetValue("Text"));
    EXPECT_EQ(c.Calls, handlerCalls);
    EXPECT_TRUE(Result()->NodeByName("Selection", false) && Result()->NodeByName("Selection", false)->IsGroup());
  }

  Request->Reset();
  EXPECT_TRUE(Handle("CreateObject", "Name=x"));
  EXPECT_EQ(0, Result()->GetIntVal("ObjRef")) << "no creation handler";
  EXPECT_EQ(0, Result()->GetIntVal("Result"));
  EXPECT_EQ("", Result()->GetValue("Text"));

  // Combines type and group into the reference: type 3 and group 7 give 3 * 100 + 7 = 307.
  Module->OnCreateObject = [](TProjectModule*, IClientSession*, Integer objType, const AnsiString& name,
                              NativeInt group) -> NativeInt { return name == "bad" ? -1 : objType * 100 + group; };
  Request->Reset();
  EXPECT_TRUE(Handle("CreateObject", "ObjType=3,Name=Новый,GroupID=7,EditVal=1"));
  EXPECT_EQ(307, Result()->GetIntVal("ObjRef"));
  EXPECT_EQ(307, Result()->GetIntVal("Result"));
  EXPECT_EQ("%307", Result()->GetValue("Text"));
  EXPECT_EQ("%307", Result()->GetValue("EditVal"));
  Request->Reset();
  EXPECT_TRUE(Handle("CreateObject", "Name=bad"));
  EXPECT_EQ(-1, Result()->GetIntVal("Result"));
  // After a failed creation Text is not written at all, whereas without a handler it is present
  // and empty.
  EXPECT_LT(Result()->IndexOfName("Text"), 0);
}

TEST_F(ModuleRequestsTest, DeleteDialogAndReopen) {
  // Without a handler the command still counts as handled and gives an empty result.
  EXPECT_TRUE(Handle("DeleteObject", "ObjRef=3"));
  EXPECT_EQ("", ResultValue("Result"));
  Module->OnDeleteObject = [](TProjectModule*, IClientSession*, Integer, NativeInt id) -> AnsiString {
    return "Удален " + std::to_string(id);
  };
  // Sent without a reset: the new text replaces the empty one from the first call.
  EXPECT_TRUE(Handle("DeleteObject", "ObjRef=3"));
  EXPECT_EQ("Удален 3", ResultValue("Result"));

  // Unlike DeleteObject, this command answers false when there is no handler, and with one the
  // handler builds the result itself.
  EXPECT_FALSE(Handle("GetDialogParams", "ObjType=1"));
  Module->OnGetDialogParams = [](TProjectModule*, IClientSession*, Integer objType, IXMLRequest* request) {
    request->CreateResult()->Set_IntVal("Asked", objType);
    return true;
  };
  EXPECT_TRUE(Handle("GetDialogParams", "ObjType=6"));
  EXPECT_EQ(6, Result()->GetIntVal("Asked"));

  // Needed for the last check, which shows that ReopenData writes no result of its own.
  Request->Reset();
  EXPECT_TRUE(Handle("ReopenData"));
  EXPECT_FALSE(Result());
}

TEST_F(ModuleRequestsTest, SynchBookFindsItsTableAndChecksTheConnection) {
  // Both components are owned by the module, so TearDown frees them with it. Connection number 2
  // is the one the requests below must match.
  auto* query = plat::Construct<TQueryManager>(Module);
  query->SetServerID(2);
  auto* dm = plat::Construct<TDataManager>(Module);
  dm->SetName("ssPersons");
  dm->SetQueryManager(query);
  TDataManager* found = nullptr;
  Module->OnCheckAction = nullptr;
  struct Case {
    const char* Params;
    bool Expected;
  };
  // SynchRecord on a closed table answers false, so only the lookup and
  // the connection check are visible here: a different connection never
  // reaches the data manager.
  for (Case c : {Case{"Name=,ConnectNo=2", false}, Case{"Name=Nobody,ConnectNo=2", false},
                 Case{"Name=Persons,ConnectNo=3", false}})
    EXPECT_EQ(c.Expected, Handle("SynchBook", c.Params)) << c.Params;
  // Finds the table by a name that no component bears, and records what it returned.
  Module->OnFindDataMan = [&](TProjectModule*, TText& name) -> TDataManager* {
    found = name.AsAnsiString() == "Люди" ? dm : nullptr;
    return found;
  };
  // The answer is ignored because the table is closed; the recorded pointer is what shows that the
  // handler was asked with the requested name.
  Handle("SynchBook", "Name=Люди,ConnectNo=2,Key=1,Status=4");
  EXPECT_EQ(dm, found);
}

TEST_F(ModuleRequestsTest, ClientRequestAnswersTheClientsResultOrNothing) {
  // The comma operator makes sure the module number is set before the context is fetched with it.
  TClientContext* context = (Module->SetModuleID(4), Module->GetContext(Session.Get()));
  // No client handler is installed yet, so the answer is empty; the token is recorded all the
  // same, which is why two are expected later.
  EXPECT_EQ("", Module->ClientRequest(context, "Ask", "A=1"));
  Session->OnClientRequest = [](IXMLRequest* request) {
    EXPECT_EQ("requests", request->Get_Module());
    EXPECT_EQ("1", request->Get_Param("A"));
    request->CreateResult()->Set_Value("Result", "ответ");
    return true;
  };
  EXPECT_EQ("ответ", Module->ClientRequest(context, "Ask", "A=1"));
  EXPECT_EQ((std::vector<AnsiString>{"Ask", "Ask"}), Session->ClientTokens);
  // Without a context there is no client to ask, and the answer is empty.
  EXPECT_EQ("", Module->ClientRequest(nullptr, "Ask", ""));
  // The contexts are freed while the module still exists, because TearDown frees the module before
  // the session goes.
  Session->FreeContexts();
}

}  // namespace
