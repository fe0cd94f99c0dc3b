// The interfaces through which other modules and the script machine see a
// node: IXMLNodes (the tree itself), ISector and IRelation (a small table
// held in the tree, XMLTreeRecords.cpp) and IABLCastType (the node as a
// script value). A node makes its interface table on first request and
// keeps it for its life; the table's reference count is the node's and
// never frees anything, so an interface must not outlive its tree.
#pragma once
#include "ABLX.h"
#include "SectorsX.h"
#include "ServerX.h"
#include "XMLTree.h"

namespace qrv {

using plat::HRESULT;

// The counting policy of a node's interfaces.
class TXMLNodeRefs : public plat::TObject {
 public:
  // Makes the node's extras, where the count lives: counting never allocates.
  explicit TXMLNodeRefs(TXMLNodes* node);
  TXMLNodes* Node() const { return FNode; }
  virtual Integer ObjAddRef();
  virtual Integer ObjRelease();
  // The node's own table first (a subclass may implement IXMLNodes itself),
  // then this table.
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);

 protected:
  TXMLNodes* FNode = nullptr;
};

class TXMLNodeViews : public plat::TInterfaced<TXMLNodeRefs, IXMLNodes, ISector, IRelation, IABLCastType> {
 public:
  using TInterfaced::TInterfaced;

  // ---- IXMLNodes
  AnsiString GetNodeValue(const AnsiString& ident, const AnsiString& name) override;
  void SetNodeValue(const AnsiString& ident, const AnsiString& name, const AnsiString& value) override;
  TComPtr<IXMLNodes> ItemByName(const AnsiString& ident, WordBool createIfNotExists) override;
  TComPtr<IXMLNodes> CreateItem(const AnsiString& name) override;
  Integer Get_ItemCount() override;
  TComPtr<IXMLNodes> Get_Item(Integer index) override;
  AnsiString Get_Value(const AnsiString& name) override;
  void Set_Value(const AnsiString& name, const AnsiString& value) override;
  AnsiString Get_Content() override;
  void Set_Content(const AnsiString& value) override;
  WordBool GetParamList(TComPtr<IAnsiStrings>& list) override;
  TXMLNodes* GetNodeHandle(const AnsiString& ident, WordBool createIfNotExists, Integer index) override;
  Integer Get_Level() override;
  Integer Get_Tag() override;              // also ISector slot 42
  void Set_Tag(Integer value) override;    // also ISector slot 43
  TXMLNodes* Get_Handle() override { return FNode; }
  TComPtr<IXMLNodes> Get_Parent() override;
  void Set_Parent(IXMLNodes* parent) override;
  void Reset() override;                   // also IRelation slot 10
  WordBool GetStream(TComPtr<plat::IStream>& stream, WordBool createIfNotExists) override;
  void LoadNodes(plat::IStream* stream) override;
  void SaveNodes(plat::IStream* stream) override;
  AnsiString Get_Name() override;          // also ISector slot 0
  void Set_Name(const AnsiString& value) override;
  Int64 Get_IntVal(const AnsiString& ident) override;
  void Set_IntVal(const AnsiString& ident, Int64 value) override;
  WordBool Get_IsGroup() override;
  void Set_IsGroup(WordBool value) override;
  AnsiString GetNodePath(IXMLNodes* fromNode) override;
  TComPtr<IXMLNodes> Get_Root() override;
  WordBool Get_BoolVal(const AnsiString& ident) override;
  void Set_BoolVal(const AnsiString& ident, WordBool value) override;
  Integer ShiftLevel(Integer delta) override;
  double Get_FloatVal() override;
  void Set_FloatVal(double value) override;
  Integer Get_AsDate(const AnsiString& ident) override;
  void Set_AsDate(const AnsiString& ident, Integer value) override;
  void SortNodes(const AnsiString& order) override;
  const char* Get_StrVal(const AnsiString& ident) override;
  void Set_StrVal(const AnsiString& ident, const char* value) override;

  // ---- IABLCastType
  void _StrVal(TText* text) override;
  double _FltVal() override;
  Int64 _IntVal() override;
  WordBool _IsText() override;

  // ---- ISector: this node is a field; values live in its relation's
  // current record (XMLTreeRecords.cpp)
  Pointer Get_Data() override;
  void Set_Data(Pointer value) override;
  Integer Get_DataSize() override;
  Integer Get_DataType() override;
  Integer Get_AsInteger() override;
  void Set_AsInteger(Integer value) override;
  Int64 Get_AsInt64() override;
  void Set_AsInt64(Int64 value) override;
  AnsiString Get_AsString() override;
  void Set_AsString(const AnsiString& value) override;
  plat::WideString Get_AsWideStr() override;
  void Set_AsWideStr(const plat::WideString& value) override;
  double Get_AsFloat() override;
  void Set_AsFloat(double value) override;
  WordBool Get_AsBoolean() override;
  void Set_AsBoolean(WordBool value) override;
  Pointer Get_AsPointer() override;
  void Set_AsPointer(Pointer value) override;
  const char* Get_AsAnsiChars() override { return nullptr; }
  void Set_AsAnsiChars(const char*) override {}
  Integer Get_BufInteger(Pointer buffer) override;
  void Set_BufInteger(Pointer buffer, Integer value) override;
  Int64 Get_BufInt64(Pointer buffer) override;
  void Set_BufInt64(Pointer buffer, Int64 value) override;
  AnsiString Get_BufString(Pointer buffer) override;
  void Set_BufString(Pointer buffer, const AnsiString& value) override;
  plat::WideString Get_BufWideStr(Pointer buffer) override;
  void Set_BufWideStr(Pointer buffer, const plat::WideString& value) override;
  double Get_BufFloat(Pointer buffer) override;
  void Set_BufFloat(Pointer buffer, double value) override;
  Pointer Get_BufPointer(Pointer buffer) override;
  void Set_BufPointer(Pointer buffer, Pointer value) override;
  WordBool Get_BufBoolean(Pointer buffer) override;
  void Set_BufBoolean(Pointer buffer, WordBool value) override;
  const char* Get_BufAnsiChars(Pointer) override { return nullptr; }
  void Set_BufAnsiChars(Pointer, const char*) override {}
  WordBool IsNull() override;
  WordBool BufIsNull(Pointer buffer) override;
  void Clear() override;
  void BufClear(Pointer buffer) override;
  // A node never hands out its object here (Get_Handle does); also IRelation slot 48.
  plat::TObject* GetClassHandle() override { return nullptr; }

  // ---- IRelation: this node is a relation with "Fields" and "Records"
  // (XMLTreeRecords.cpp)
  TComPtr<ISector> Get_Sector(Integer index) override;
  void Append() override;
  void Insert() override { Append(); }
  void Edit() override {}
  void Post() override {}
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  void Delete() override;
  Integer Locate(const AnsiString&, const plat::TVariant&, Integer) override { return -1; }
  Integer FindRecord(Pointer, Integer, Integer) override { return -1; }
  Integer SetRangeScope(const plat::TVariant&) override { return 0; }
  void ResetRange() override {}
  void SaveRange() override {}
  void RestoreRange() override {}
  WordBool Eof() override;
  WordBool Bof() override;
  Integer Get_RecordCount() override;
  Pointer Get_Record(Integer index) override;
  Integer Get_Count() override { return Get_RecordCount(); }
  Integer Get_RecordIndex() override;
  void Set_RecordIndex(Integer value) override;
  Pointer Get_DataBuffer() override;
  Pointer Get_TempBuffer() override { return Get_DataBuffer(); }
  void Set_TempBuffer(Pointer) override {}
  Integer Get_SectorCount() override;
  Pointer InitRecord(WordBool forList) override;
  void DoneRecord(Pointer recBuf) override;
  Integer CheckIn(Pointer recBuf, Integer index) override;
  Integer CheckOut(Pointer recBuf, Integer index, WordBool freeRecord) override;
  TComPtr<ISector> SearchSector(const AnsiString&, WordBool) override { return nullptr; }
  AnsiString Get_Order() override { return AnsiString(); }
  void Set_Order(const AnsiString&) override {}
  AnsiString Get_Filter() override { return AnsiString(); }
  void Set_Filter(const AnsiString&) override {}
  Integer Get_RecordID(Pointer) override { return 0; }
  Integer GetFirstIndex() override { return 0; }
  Integer GetLastIndex() override { return Get_RecordCount() - 1; }
  void ApplyRecord(Pointer, Integer, Integer) override {}
  Integer CompareRecords(Pointer, Pointer, Integer) override { return 0; }
  Integer Get_RecordStatus(Pointer) override { return 0; }
  void Set_RecordStatus(Pointer, Integer) override {}
  Integer Get_RecordLevel(Pointer) override { return 0; }
  void Set_RecordLevel(Pointer, Integer) override {}
  Integer Get_FilterState(WordBool) override { return 0; }
  void Set_FilterState(WordBool, Integer) override {}

 private:
  // The record this field reads from (nothing is created) and writes to.
  TXMLNodes* ReadRecord() const;
  TXMLNodes* WriteRecord() const;
  // The child "Records" of this relation, made when asked.
  TXMLNodes* Records(bool create) const;
};

// The interface I of a node (a subclass's own implementation when it has
// one); nil for nil.
template <class I>
TComPtr<I> NodeIntf(TXMLNodes* node) {
  TComPtr<I> result;
  if (node) node->QueryInterface(I::IID, result.PPV());
  return result;
}

// The node behind an interface of this process; nil for nil.
inline TXMLNodes* NodeOf(IXMLNodes* nodes) { return nodes ? nodes->Get_Handle() : nullptr; }

}  // namespace qrv
