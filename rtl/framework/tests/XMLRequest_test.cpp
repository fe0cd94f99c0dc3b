/*
 * Checks a request as a tree of nodes: module, token, parameters, errors and results are written
 * by one call and read back by another, often by node name, so the tests also fix where each value
 * lies in the tree. Each test builds its own request through NewRequest and frees it at scope end.
 * Later tests add interfaces, a raw copy through a stream, and a fake session that answers in
 * place of a client.
 */
#include "XMLRequest.h"

#include "ComStream.h"
#include "FakeSession.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using plat::TComPtr;
using qrv::TXMLRequest;

// Requests are platform objects, so the unique_ptr has to release them through plat::Free instead
// of its default delete.
struct TFree {
  void operator()(plat::TObject* obj) const { plat::Free(obj); }
};
using TRequestPtr = std::unique_ptr<TXMLRequest, TFree>;

// With the defaults the request starts with no nodes at all, which the node count test below
// relies on.
TRequestPtr NewRequest(const char* module = "", const char* token = "", const char* params = "") {
  return TRequestPtr(TXMLRequest::CreateWithParams(module, token, params));
}

TEST(XMLRequest, CreateWithParamsSetsModuleTokenAndParameters) {
  TRequestPtr request = NewRequest("m", "t", "A=1,B=2");
  EXPECT_EQ(request->Name(), "");
  EXPECT_EQ(request->Get_Module(), "m");
  EXPECT_EQ(request->Get_Token(), "t");
  EXPECT_EQ(request->Get_Param("A"), "1");
  // Asked as "b" though given as "B": parameter names must match whatever their case.
  EXPECT_EQ(request->Get_Param("b"), "2");
  EXPECT_EQ(request->Get_ParamString(), "A=1,B=2");
  request->Set_ParamString("");
  EXPECT_EQ(request->Get_ParamString(), "");
  EXPECT_EQ(request->Get_Param("A"), "");
}

TEST(XMLRequest, ReadingAndClearingParametersCreatesNoNode) {
  TRequestPtr request = NewRequest();
  EXPECT_EQ(request->Get_Param("X"), "");
  request->Set_Param("X", "");
  request->Set_IntPrm("X", 0);
  request->Set_ParamString("");
  request->Set_ErrorMsg("");
  request->Set_ErrVal("Code", "");
  // A success code has nothing to clear here, so it must not make an "Error" node either.
  request->CheckError(plat::S_OK);
  EXPECT_EQ(request->GetNodeCount(), 0);
}

TEST(XMLRequest, IntegerAndBooleanParameters) {
  TRequestPtr request = NewRequest();
  request->Set_IntPrm("N", 42);
  EXPECT_EQ(request->Get_Param("N"), "42");
  EXPECT_EQ(request->Get_IntPrm("N"), 42);
  request->Set_IntPrm("N", 0);  // zero removes
  EXPECT_EQ(request->Get_ParamString(), "");
  EXPECT_EQ(request->Get_IntPrm("N"), 0);
  // Text that is not wholly a number reads as 0, not as its leading 12.
  request->Set_Param("N", "12ab");
  EXPECT_EQ(request->Get_IntPrm("N"), 0);

  // The two readings differ: a boolean parameter takes "1" or "true" in either case, while the
  // JSON flag takes "1" alone.
  struct TCase {
    const char* Text;
    bool Bool;
    bool JSON;
  };
  const TCase cases[] = {{"TRUE", true, false}, {"1", true, true},  {"true", true, false},
                         {"yes", false, false}, {"0", false, false}, {"", false, false}};
  for (const TCase& c : cases) {
    request->Set_Param("B", c.Text);
    request->Set_Param("JSON", c.Text);
    EXPECT_EQ(request->Get_BoolPrm("B") != 0, c.Bool) << c.Text;
    EXPECT_EQ(request->Get_IsJSON() != 0, c.JSON) << c.Text;
  }
  // Any nonzero value is stored as "1", so -1 does not come back as "-1".
  request->Set_BoolPrm("B", -1);
  EXPECT_EQ(request->Get_Param("B"), "1");
  request->Set_BoolPrm("B", 0);
  EXPECT_EQ(request->Get_Param("B"), "");
}

TEST(XMLRequest, ErrorsAndResults) {
  TRequestPtr request = NewRequest();
  request->CheckError(plat::E_FAIL);
  EXPECT_NE(request->Get_ErrorMsg(), "");
  request->CheckError(plat::S_OK);
  EXPECT_EQ(request->Get_ErrorMsg(), "");
  EXPECT_NE(request->NodeByName("Error"), nullptr);  // kept, emptied

  request->WriteError("Неверное число", "EConvertError");
  EXPECT_EQ(request->Get_ErrorMsg(), "Неверное число");
  EXPECT_EQ(request->Get_ErrVal("Exception"), "EConvertError");
  // Error values are children of the "Error" node, so the general node look-up must find them too.
  request->Set_ErrVal("Line", "3");
  EXPECT_EQ(request->GetNodeValue("Error", "Line"), "3");

  request->WriteResult("done");
  // The result written just before is handed back, not replaced: its content is still "done" and
  // its handle is the same node.
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Get_Content(), "done");
  EXPECT_EQ(result->Get_Handle(), request->NodeByName("Result"));
  EXPECT_EQ(result->Get_Parent()->Get_Handle(), request.get());
}

TEST(XMLRequest, ChildrenAreRequestsAndCountedWhileTheyLive) {
  // Compared as a difference, since other requests may be alive in the process.
  const plat::Integer before = TXMLRequest::LiveCount();
  {
    TRequestPtr request = NewRequest("m", "t", "A=1");
    EXPECT_EQ(TXMLRequest::LiveCount(), before + 2);  // the root and "Params"
    // Neither level exists yet, so the look-up has to make both "Data" and "Rows".
    TComPtr<qrv::IXMLNodes> item = request->ItemByName("Data\\Rows", -1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetNodePath(nullptr), "Data\\Rows");
    EXPECT_EQ(item->Get_Root()->Get_Handle(), request.get());
    // Any node of the tree answers the request interface of its own.
    TComPtr<qrv::IXMLRequest> rows = item.As<qrv::IXMLRequest>();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Get_Handle(), item->Get_Handle());
    TComPtr<qrv::IXMLRequest> root = qrv::NodeInterface(request.get()).As<qrv::IXMLRequest>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Get_Module(), "m");
    EXPECT_EQ(root->Get_Item(0)->Get_Name(), "Params");
  }
  // The interfaces were declared after the request, so they are released before it is freed; its
  // children must go with it.
  EXPECT_EQ(TXMLRequest::LiveCount(), before);
}

TEST(XMLRequest, SurvivesTheRawFormThroughStreams) {
  TRequestPtr request = NewRequest("books", "GetList", "Parent=7,Name=Книги");
  request->WriteResult("ok");
  plat::TMemoryStream buffer;
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&buffer));
  request->SaveNodes(stream.Get());
  TRequestPtr copy = NewRequest();
  // No seek stands between saving and loading, so the pair must see to the stream position itself.
  copy->LoadNodes(stream.Get());
  EXPECT_EQ(copy->Get_Module(), "books");
  EXPECT_EQ(copy->Get_Token(), "GetList");
  EXPECT_EQ(copy->Get_Param("Name"), "Книги");
  EXPECT_EQ(copy->Get_IntPrm("Parent"), 7);
  EXPECT_EQ(copy->NodeByName("Result")->Content(), "ok");
  // Loaded children must be requests again, not plain nodes.
  EXPECT_NE(dynamic_cast<TXMLRequest*>(copy->NodeByName("Params")), nullptr);
}

TEST(XMLRequest, ClientRequestsGoThroughTheSessionAndBringBackTheResult) {
  TRequestPtr request = NewRequest("Client", "SelectObject", "ObjType=3");
  EXPECT_EQ(request->HandleClientRequest(nullptr), nullptr);

  qrvtest::TFakeSession* session = plat::Construct<qrvtest::TFakeSession>();
  TComPtr<qrv::IClientSession> sessionRef(session);
  // The session is asked but has no handler yet; this call still counts towards the two checked at
  // the end, the null session above does not.
  EXPECT_EQ(request->HandleClientRequest(session), nullptr);  // nobody answers
  session->OnClientRequest = [](qrv::IXMLRequest* sent) {
    EXPECT_EQ(sent->Get_Module(), "Client");
    EXPECT_EQ(sent->Get_IntPrm("ObjType"), 3);
    sent->CreateResult()->Set_Value("ObjID", "15");
    return true;
  };
  // The answer is the request's own "Result" node, so the request keeps owning it.
  qrv::TXMLNodes* answer = request->HandleClientRequest(session);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer, request->NodeByName("Result"));
  EXPECT_EQ(answer->GetValue("ObjID"), "15");
  EXPECT_EQ(session->ClientRequests, 2);
}

}  // namespace
