// The handles other modules hold on a parameter dialog and on one of its
// items. They are thin: every call works on the nodes as they are now and
// none of them owns or frees a node; the owner of the tree decides how long
// the handles stay usable. A handle without a tree or node answers empty
// values.
#pragma once
#include "ConfigX.h"
#include "ParamServicesX.h"
#include "SrvUtils.h"
#include "XMLTree.h"

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::TComPtr;
using plat::WordBool;
using qrv::TXMLNodes;

class TParamDialog : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamDialog> {
 public:
  TParamDialog(qrv::IClientSession* session, TXMLNodes* nodes) : FNodes(nodes), FContext(session) {}

  void LoadParamMap(Integer mapID, Integer flags, Integer selector) override;
  void AddParam(TComPtr<qrv::IParamProperty>& param, const AnsiString& clsid, Integer dataType, Integer objRef,
                Integer serverID) override;
  void AssignNodes(qrv::IXMLNodes* source) override;
  void WriteDialog(qrv::IXMLNodes* reply) override;
  AnsiString GetTitle() override;
  void SetTitle(const AnsiString& text) override;
  Integer GetCount() override;
  void Clear() override;
  NativeInt GetTag() override { return FNodes ? FNodes->Tag() : 0; }
  void SetTag(NativeInt value) override;
  void GetItem(TComPtr<qrv::IParamProperty>& param, Integer index) override;
  plat::Int64 GetNodes() override;
  TComPtr<qrv::IXMLNodes> GetXMLNodes() override;
  TComPtr<qrv::IParamExchanger> GetExchanger() override { return FExchanger; }
  void SetExchanger(const TComPtr<qrv::IParamExchanger>& exchanger) override { FExchanger = exchanger; }
  void ExportValues(qrv::IXMLNodes* target) override;
  void ParamByName(TComPtr<qrv::IParamProperty>& param, const AnsiString& shortName, WordBool mustExist) override;
  void RestoreValues(WordBool reload) override;
  void FixHistory() override;
  double GetBuildTime() override { return FNodes ? FNodes->Value() : 0; }
  void SetBuildTime(double value) override;

 private:
  TXMLNodes* FNodes = nullptr;
  qrv::TSessionContext FContext;
  TComPtr<qrv::IParamExchanger> FExchanger;
};

class TParamProperty : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamProperty> {
 public:
  TParamProperty(qrv::IClientSession* session, TXMLNodes* node) : FNode(node), FContext(session) {}

  AnsiString GetName() override { return Text("Name"); }
  void SetName(const AnsiString& value) override { SetText("Name", value); }
  AnsiString GetShortName() override { return Text("ShortName"); }
  void SetShortName(const AnsiString& value) override { SetText("ShortName", value); }
  NativeInt GetTag() override { return FNode ? FNode->Tag() : 0; }
  void SetTag(NativeInt value) override;
  WordBool GetReadOnly() override;
  void SetReadOnly(WordBool value) override;
  Integer GetEditStyle() override { return Int("EditStyle"); }
  void SetEditStyle(Integer value) override { SetInt("EditStyle", value); }
  AnsiString GetEditMask() override { return Text("EditMask"); }
  void SetEditMask(const AnsiString& value) override { SetText("EditMask", value); }
  WordBool GetMultiSelect() override;
  void SetMultiSelect(WordBool value) override;
  NativeInt GetData() override { return static_cast<NativeInt>(Int64Attr("Data")); }
  void SetData(NativeInt value) override { SetInt("Data", value); }
  NativeInt GetObjRef() override { return static_cast<NativeInt>(Int64Attr("ObjRef")); }
  void SetObjRef(NativeInt value) override;
  AnsiString GetText() override;
  void SetText(const AnsiString& value) override;
  Integer GetDataType() override { return FNode ? Int("DataType") : -1; }
  void SetDataType(Integer value) override { SetInt("DataType", value); }
  Integer GetLevel() override { return Int("Level"); }
  void SetLevel(Integer value) override { SetInt("Level", value); }
  Integer GetIndex() override { return FNode ? FNode->IndexInParent() : -1; }
  void SetIndex(Integer value) override;
  WordBool GetCollapsed() override;
  void SetCollapsed(WordBool value) override;
  AnsiString GetDefaultValue() override { return Text("DefaultValue"); }
  AnsiString GetCondition(const AnsiString& column) override;
  void SetDefaultValue(const AnsiString& value) override { SetText("DefaultValue", value); }
  void SetValues(qrv::IAnsiStrings* values) override;
  TComPtr<qrv::IXMLNodes> GetXMLNodes() override;
  WordBool GetDialog(TComPtr<qrv::IParamDialog>& dialog) override;
  Integer GetModified() override { return Int("Modified"); }
  void SetModified(Integer value) override { SetInt("Modified", value); }
  Integer GetCheckState() override { return Int("CheckState"); }
  void SetCheckState(Integer value) override;
  WordBool GetSession(TComPtr<qrv::IClientSession>& session) override;

 private:
  AnsiString Text(const char* name) const { return FNode ? FNode->GetValue(name) : AnsiString(); }
  void SetText(const char* name, const AnsiString& value);
  plat::Int64 Int64Attr(const char* name) const { return FNode ? FNode->GetIntVal(name) : 0; }
  Integer Int(const char* name) const { return static_cast<Integer>(Int64Attr(name)); }
  void SetInt(const char* name, plat::Int64 value);
  void SetBits(const char* name, Integer bits, bool on);

  TXMLNodes* FNode = nullptr;
  qrv::TSessionContext FContext;
};

TComPtr<qrv::IParamProperty> NewParamProperty(qrv::TSessionContext* context, TXMLNodes* item);
TComPtr<qrv::IParamDialog> NewParamDialog(qrv::IClientSession* session, TXMLNodes* nodes);

}  // namespace ablrunner
