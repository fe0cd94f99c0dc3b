// The request tree of every module request and of every request the server
// sends back to a client: the root carries the target module ("Module") and
// the command ("Token"); child "Params" holds one line per parameter,
// "Result" the answer and "Error" the error message with the exception's
// class in "Exception".
//
// The tree's interface references are borrowed: counting them never frees a
// node; whoever made the request frees it.
#pragma once
#include "ServerX.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <memory>

namespace qrv {

using plat::HRESULT;
using plat::WordBool;

// The counting policy of trees seen through their interfaces.
class TBorrowedNodes : public TXMLNodes {
 public:
  explicit TBorrowedNodes(const AnsiString& AName = AnsiString(), TXMLNodes* Parent = nullptr)
      : TXMLNodes(AName, Parent) {}
  virtual Integer ObjAddRef() { return -1; }
  virtual Integer ObjRelease() { return -1; }
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);
};

class TXMLRequest : public plat::TInterfaced<TBorrowedNodes, IXMLRequest> {
 public:
  explicit TXMLRequest(const AnsiString& AName = AnsiString(), TXMLNodes* Parent = nullptr);
  ~TXMLRequest() override;
  // A request without a root name, for a module, a command and parameters
  // given as comma text.
  static TXMLRequest* CreateWithParams(const AnsiString& AModule, const AnsiString& AToken,
                                       const AnsiString& AParamString);
  TXMLNodes* NewInstance(const AnsiString& AName, TXMLNodes* Parent) const override;

  // Sends this request to the session's client and waits for the answer;
  // the answer's "Result" node (a child of this request), or nil when there
  // is no session, the client could not be reached or gave no result.
  // With a stop flag (set by another thread) nothing goes out once it is
  // set, and the wait gives up, unanswered, as soon as it gets set.
  TXMLNodes* HandleClientRequest(IClientSession* session, bool* stop = nullptr);

  // Requests alive in the process.
  static Integer LiveCount();

  // ---- IXMLRequest
  AnsiString Get_Module() override { return GetValue("Module"); }
  void Set_Module(const AnsiString& value) override { SetValue("Module", value); }
  AnsiString Get_Token() override { return GetValue("Token"); }
  void Set_Token(const AnsiString& value) override { SetValue("Token", value); }
  AnsiString Get_Param(const AnsiString& ident) override;
  void Set_Param(const AnsiString& ident, const AnsiString& value) override;
  Integer Get_IntPrm(const AnsiString& ident) override;
  void Set_IntPrm(const AnsiString& ident, Integer value) override;
  AnsiString Get_ParamString() override;
  void Set_ParamString(const AnsiString& value) override;
  AnsiString Get_ErrorMsg() override;
  void Set_ErrorMsg(const AnsiString& value) override;
  void CheckError(HRESULT errorCode) override;
  void WriteResult(const AnsiString& value) override;
  AnsiString Get_ErrVal(const AnsiString& name) override;
  void Set_ErrVal(const AnsiString& name, const AnsiString& value) override;
  TComPtr<IXMLNodes> CreateResult() override;
  WordBool Get_IsJSON() override;
  WordBool Get_BoolPrm(const AnsiString& ident) override;
  void Set_BoolPrm(const AnsiString& ident, WordBool value) override;
  void WriteError(const AnsiString& errorMsg, const AnsiString& exceptClass) override;

  // ---- IXMLNodes: the node tree's own operations on this node
  AnsiString GetNodeValue(const AnsiString& ident, const AnsiString& name) override {
    return FNodeViews->GetNodeValue(ident, name);
  }
  void SetNodeValue(const AnsiString& ident, const AnsiString& name, const AnsiString& value) override {
    FNodeViews->SetNodeValue(ident, name, value);
  }
  TComPtr<IXMLNodes> ItemByName(const AnsiString& ident, WordBool createIfNotExists) override {
    return FNodeViews->ItemByName(ident, createIfNotExists);
  }
  TComPtr<IXMLNodes> CreateItem(const AnsiString& name) override { return FNodeViews->CreateItem(name); }
  Integer Get_ItemCount() override { return FNodeViews->Get_ItemCount(); }
  TComPtr<IXMLNodes> Get_Item(Integer index) override { return FNodeViews->Get_Item(index); }
  AnsiString Get_Value(const AnsiString& name) override { return FNodeViews->Get_Value(name); }
  void Set_Value(const AnsiString& name, const AnsiString& value) override { FNodeViews->Set_Value(name, value); }
  AnsiString Get_Content() override { return FNodeViews->Get_Content(); }
  void Set_Content(const AnsiString& value) override { FNodeViews->Set_Content(value); }
  WordBool GetParamList(TComPtr<IAnsiStrings>& list) override { return FNodeViews->GetParamList(list); }
  TXMLNodes* GetNodeHandle(const AnsiString& ident, WordBool createIfNotExists, Integer index) override {
    return FNodeViews->GetNodeHandle(ident, createIfNotExists, index);
  }
  Integer Get_Level() override { return FNodeViews->Get_Level(); }
  Integer Get_Tag() override { return FNodeViews->Get_Tag(); }
  void Set_Tag(Integer value) override { FNodeViews->Set_Tag(value); }
  TXMLNodes* Get_Handle() override { return this; }
  TComPtr<IXMLNodes> Get_Parent() override { return FNodeViews->Get_Parent(); }
  void Set_Parent(IXMLNodes* parent) override { FNodeViews->Set_Parent(parent); }
  void Reset() override { FNodeViews->Reset(); }
  WordBool GetStream(TComPtr<plat::IStream>& stream, WordBool createIfNotExists) override {
    return FNodeViews->GetStream(stream, createIfNotExists);
  }
  void LoadNodes(plat::IStream* stream) override { FNodeViews->LoadNodes(stream); }
  void SaveNodes(plat::IStream* stream) override { FNodeViews->SaveNodes(stream); }
  AnsiString Get_Name() override { return FNodeViews->Get_Name(); }
  void Set_Name(const AnsiString& value) override { FNodeViews->Set_Name(value); }
  Int64 Get_IntVal(const AnsiString& ident) override { return FNodeViews->Get_IntVal(ident); }
  void Set_IntVal(const AnsiString& ident, Int64 value) override { FNodeViews->Set_IntVal(ident, value); }
  WordBool Get_IsGroup() override { return FNodeViews->Get_IsGroup(); }
  void Set_IsGroup(WordBool value) override { FNodeViews->Set_IsGroup(value); }
  AnsiString GetNodePath(IXMLNodes* fromNode) override { return FNodeViews->GetNodePath(fromNode); }
  TComPtr<IXMLNodes> Get_Root() override { return FNodeViews->Get_Root(); }
  WordBool Get_BoolVal(const AnsiString& ident) override { return FNodeViews->Get_BoolVal(ident); }
  void Set_BoolVal(const AnsiString& ident, WordBool value) override { FNodeViews->Set_BoolVal(ident, value); }
  Integer ShiftLevel(Integer delta) override { return FNodeViews->ShiftLevel(delta); }
  double Get_FloatVal() override { return FNodeViews->Get_FloatVal(); }
  void Set_FloatVal(double value) override { FNodeViews->Set_FloatVal(value); }
  Integer Get_AsDate(const AnsiString& ident) override { return FNodeViews->Get_AsDate(ident); }
  void Set_AsDate(const AnsiString& ident, Integer value) override { FNodeViews->Set_AsDate(ident, value); }
  void SortNodes(const AnsiString& order) override { FNodeViews->SortNodes(order); }
  const char* Get_StrVal(const AnsiString& ident) override { return FNodeViews->Get_StrVal(ident); }
  void Set_StrVal(const AnsiString& ident, const char* value) override { FNodeViews->Set_StrVal(ident, value); }

 private:
  struct TFreeViews {
    void operator()(TXMLNodeViews* views) const { plat::Free(views); }
  };
  TXMLNodes* ParamsNode(bool create) { return NodeByName("Params", create); }

  // The tree's implementation of the node interface, over this node.
  std::unique_ptr<TXMLNodeViews, TFreeViews> FNodeViews;
};

// The node interface of any node of a tree; nil for nil.
TComPtr<IXMLNodes> NodeInterface(TXMLNodes* node);

}  // namespace qrv
