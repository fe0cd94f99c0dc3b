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
  TXMLNodes* HandleClientRequest(IClientSession* session);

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

  // ---- IXMLNodes over this node
  AnsiString GetNodeValue(const AnsiString& ident, const AnsiString& name) override;
  void SetNodeValue(const AnsiString& ident, const AnsiString& name, const AnsiString& value) override;
  TComPtr<IXMLNodes> ItemByName(const AnsiString& ident, WordBool createIfNotExists) override;
  TComPtr<IXMLNodes> CreateItem(const AnsiString& name) override;
  Integer Get_ItemCount() override { return GetNodeCount(); }
  TComPtr<IXMLNodes> Get_Item(Integer index) override;
  AnsiString Get_Value(const AnsiString& name) override { return GetValue(name); }
  void Set_Value(const AnsiString& name, const AnsiString& value) override { SetValue(name, value); }
  AnsiString Get_Content() override { return Content(); }
  void Set_Content(const AnsiString& value) override { SetContent(value); }
  WordBool GetParamList(TComPtr<IAnsiStrings>& list) override;
  TXMLNodes* GetNodeHandle(const AnsiString& ident, WordBool createIfNotExists, Integer index) override;
  Integer Get_Level() override { return GetLevel(); }
  Integer Get_Tag() override { return static_cast<Integer>(Tag()); }
  void Set_Tag(Integer value) override { SetTag(value); }
  TXMLNodes* Get_Handle() override { return this; }
  TComPtr<IXMLNodes> Get_Parent() override;
  void Set_Parent(IXMLNodes* parent) override;
  void Reset() override { TXMLNodes::Reset(); }
  WordBool GetStream(TComPtr<plat::IStream>& stream, WordBool createIfNotExists) override;
  void LoadNodes(plat::IStream* stream) override;
  void SaveNodes(plat::IStream* stream) override;
  AnsiString Get_Name() override { return Name(); }
  void Set_Name(const AnsiString& value) override { SetName(value); }
  Int64 Get_IntVal(const AnsiString& ident) override { return GetIntVal(ident); }
  void Set_IntVal(const AnsiString& ident, Int64 value) override { SetIntVal(ident, value); }
  WordBool Get_IsGroup() override { return IsGroup() ? -1 : 0; }
  void Set_IsGroup(WordBool value) override { SetIsGroup(value != 0); }
  AnsiString GetNodePath(IXMLNodes* fromNode) override;
  TComPtr<IXMLNodes> Get_Root() override;
  WordBool Get_BoolVal(const AnsiString& ident) override { return GetBoolVal(ident) ? -1 : 0; }
  void Set_BoolVal(const AnsiString& ident, WordBool value) override { SetBoolVal(ident, value != 0); }
  Integer ShiftLevel(Integer delta) override { return TXMLNodes::ShiftLevel(delta); }
  double Get_FloatVal() override { return TXMLNodes::Value(); }
  void Set_FloatVal(double value) override { TXMLNodes::SetValue(value); }
  Integer Get_AsDate(const AnsiString& ident) override { return GetAsDate(ident); }
  void Set_AsDate(const AnsiString& ident, Integer value) override { SetAsDate(ident, value); }
  void SortNodes(const AnsiString& order) override { TXMLNodes::SortNodes(order); }
  const char* Get_StrVal(const AnsiString& ident) override { return GetStrVal(ident.c_str()); }
  void Set_StrVal(const AnsiString& ident, const char* value) override { SetStrVal(ident.c_str(), value); }

 private:
  TXMLNodes* ParamsNode(bool create) { return NodeByName("Params", create); }
};

// The interface of a node of a request tree; nil for nil or for a node of
// another kind.
TComPtr<IXMLNodes> NodeInterface(TXMLNodes* node);

}  // namespace qrv
