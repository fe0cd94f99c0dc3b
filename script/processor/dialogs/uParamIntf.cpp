#include "uParamIntf.h"

#include "CfgRegistry.h"
#include "XMLTreeItf.h"
#include "uParamBuild.h"
#include "uParamDialog.h"
#include "uParamMultiValues.h"
#include "uParamValues.h"

namespace ablrunner {

namespace {

// Bit of "LoadParamMap" flags: the map fills a dialog another module owns.
constexpr Integer pmForModule = 0x100;

// The reply's request root says whether the client reads JSON.
bool ReplyWantsJSON(qrv::IXMLNodes* reply) {
  TXMLNodes* node = qrv::NodeOf(reply);
  while (node && node->Parent()) node = node->Parent();
  TXMLNodes* params = node ? node->NodeByName("Params") : nullptr;
  return params && params->GetBoolVal("JSON");
}

void ExportItemValue(TXMLNodes* target, TXMLNodes* item) {
  TXMLNodes* copy = target->CreateNode(item->GetValue("ShortName"));
  copy->SetIntVal("ID", item->GetIntVal("ID"));
  for (const char* name : {"Value", "EditVal"}) copy->SetValue(name, item->GetValue(name));
  for (const char* name : {"ObjRef", "CheckState"}) copy->SetIntVal(name, item->GetIntVal(name));
  copy->SetBoolVal("Marked", item->GetBoolVal("Marked"));
  for (const char* name : {"TextColor", "TextStyle"}) copy->SetValue(name, item->GetValue(name));
}

}  // namespace

TComPtr<qrv::IParamProperty> NewParamProperty(qrv::TSessionContext* context, TXMLNodes* item) {
  if (!item) return nullptr;
  return TComPtr<qrv::IParamProperty>(plat::Construct<TParamProperty>(context ? context->Session() : nullptr, item));
}

TComPtr<qrv::IParamDialog> NewParamDialog(qrv::IClientSession* session, TXMLNodes* nodes) {
  return TComPtr<qrv::IParamDialog>(plat::Construct<TParamDialog>(session, nodes));
}

// ---- TParamDialog

void TParamDialog::LoadParamMap(Integer mapID, Integer flags, Integer selector) {
  PrepareParamDialog(&FContext, FNodes, mapID, flags | pmForModule, selector, FExchanger.Get());
}

void TParamDialog::AddParam(TComPtr<qrv::IParamProperty>& param, const AnsiString& clsid, Integer dataType,
                            Integer objRef, Integer serverID) {
  param = nullptr;
  TXMLNodes* item = AddParamItemNode(FNodes);
  if (!item) return;
  item->SetValue("CLSID", clsid);
  item->SetIntVal("DataType", dataType);
  item->SetIntVal("ObjRef", objRef);
  item->SetIntVal("ServerID", serverID);
  param = NewParamProperty(&FContext, item);
}

void TParamDialog::AssignNodes(qrv::IXMLNodes* source) {
  if (!FNodes || !source) return;
  const AnsiString name = FNodes->Name();
  FNodes->AssignXNodes(source, true);
  FNodes->SetName(name);
}

void TParamDialog::WriteDialog(qrv::IXMLNodes* reply) {
  if (FExchanger && FNodes)
    for (Integer i = 0; i < GetParamItemCount(FNodes); ++i)
      RefreshParamFromExchanger(&FContext, FExchanger.Get(), GetParamItem(FNodes, i));
  WriteParamDialog(FNodes, &FContext, reply, !FExchanger, ReplyWantsJSON(reply));
}

AnsiString TParamDialog::GetTitle() { return FNodes ? FNodes->GetValue("Title") : AnsiString(); }

void TParamDialog::SetTitle(const AnsiString& text) {
  if (FNodes) FNodes->SetValue("Title", text);
}

Integer TParamDialog::GetCount() { return FNodes ? FNodes->NodeByName("Items", true)->NodeCount() : 0; }

void TParamDialog::Clear() { ClearParamDialog(FNodes); }

void TParamDialog::SetTag(NativeInt value) {
  if (FNodes) FNodes->SetTag(value);
}

void TParamDialog::GetItem(TComPtr<qrv::IParamProperty>& param, Integer index) {
  param = NewParamProperty(&FContext, GetParamItem(FNodes, index));
}

plat::Int64 TParamDialog::GetNodes() { return static_cast<plat::Int64>(reinterpret_cast<NativeInt>(FNodes)); }

TComPtr<qrv::IXMLNodes> TParamDialog::GetXMLNodes() { return FNodes ? qrv::NodeInterface(FNodes) : nullptr; }

void TParamDialog::ExportValues(qrv::IXMLNodes* target) {
  TXMLNodes* into = qrv::NodeOf(target);
  if (!into || !FNodes || !FNodes->NodeByName("Items")) return;
  for (Integer i = 0; i < GetParamItemCount(FNodes); ++i) {
    TXMLNodes* item = GetParamItem(FNodes, i);
    if (item->GetValue("ShortName").empty()) continue;
    if (FExchanger) RefreshParamFromExchanger(&FContext, FExchanger.Get(), item);
    ExportItemValue(into, item);
  }
}

void TParamDialog::ParamByName(TComPtr<qrv::IParamProperty>& param, const AnsiString& shortName,
                               WordBool mustExist) {
  param = FNodes ? NewParamProperty(&FContext, FindParamItem(FNodes, shortName, mustExist != 0)) : nullptr;
}

void TParamDialog::RestoreValues(WordBool reload) {
  if (!FNodes || FNodes->GetValue("Title").empty() || !FNodes->NodeByName("Items")) return;
  // Only the parameter bits go: the tree's own bits of a node stay.
  if (reload)
    for (Integer i = 0; i < GetParamItemCount(FNodes); ++i)
      GetParamItem(FNodes, i)->ExcludeFlag(pfNotStored | pfProgramSet);
  qrv::TRegistryHelper settings;
  if (!OpenParamSettings(&FContext, FNodes->GetValue("Title"), settings)) return;
  for (Integer i = 0; i < GetParamItemCount(FNodes); ++i) RestoreParamItem(settings, GetParamItem(FNodes, i));
}

void TParamDialog::FixHistory() {
  if (FNodes) FNodes->SetBoolVal("fix", true);
}

void TParamDialog::SetBuildTime(double value) {
  if (FNodes) FNodes->SetValue(value);
}

// ---- TParamProperty

void TParamProperty::SetText(const char* name, const AnsiString& value) {
  if (FNode) FNode->SetValue(name, value);
}

void TParamProperty::SetInt(const char* name, plat::Int64 value) {
  if (FNode) FNode->SetIntVal(name, value);
}

void TParamProperty::SetBits(const char* name, Integer bits, bool on) {
  const Integer value = Int(name);
  SetInt(name, on ? (value | bits) : (value & ~bits));
}

void TParamProperty::SetTag(NativeInt value) {
  if (FNode) FNode->SetTag(value);
}

WordBool TParamProperty::GetReadOnly() { return (Int("EditStyle") & psReadOnly) ? plat::WordTrue : plat::WordFalse; }

void TParamProperty::SetReadOnly(WordBool value) { SetBits("EditStyle", psReadOnly, value != 0); }

WordBool TParamProperty::GetMultiSelect() { return (Int("Options") & poMultiple) ? plat::WordTrue : plat::WordFalse; }

void TParamProperty::SetMultiSelect(WordBool value) { SetBits("Options", poMultiple, value != 0); }

void TParamProperty::SetObjRef(NativeInt value) {
  if (!FNode) return;
  FNode->SetIntVal("ObjRef", value);
  FNode->IncludeFlag(pfNotStored | pfProgramSet);
}

AnsiString TParamProperty::GetText() { return GetParamItemText(&FContext, FNode, false); }

void TParamProperty::SetText(const AnsiString& value) {
  if (!FNode) return;
  SetParamItemText(&FContext, FNode, value, false);
  FNode->IncludeFlag(pfProgramSet);
}

void TParamProperty::SetIndex(Integer value) {
  if (FNode && FNode->Parent()) FNode->SetIndexInParent(value);
}

WordBool TParamProperty::GetCollapsed() { return GetParamCollapsed(FNode) ? plat::WordTrue : plat::WordFalse; }

void TParamProperty::SetCollapsed(WordBool value) { SetParamCollapsed(FNode, value != 0); }

AnsiString TParamProperty::GetCondition(const AnsiString& column) {
  return FNode ? BuildMultiValuesCondition(&FContext, FNode, column) : AnsiString();
}

void TParamProperty::SetValues(qrv::IAnsiStrings* values) {
  if (!FNode || !values) return;
  TXMLNodes* list = FNode->NodeByName("Values", true);
  list->Clear();
  for (Integer i = 0; i < values->Get_Count(); ++i)
    list->AddObjectValue(values->Get_Item(i), static_cast<NativeInt>(values->Get_ObjRef(i)));
}

TComPtr<qrv::IXMLNodes> TParamProperty::GetXMLNodes() { return FNode ? qrv::NodeInterface(FNode) : nullptr; }

WordBool TParamProperty::GetDialog(TComPtr<qrv::IParamDialog>& dialog) {
  TXMLNodes* root = GetParamDialogRoot(FNode);
  dialog = root ? NewParamDialog(FContext.Session(), root) : nullptr;
  return root ? plat::WordTrue : plat::WordFalse;
}

void TParamProperty::SetCheckState(Integer value) {
  if (!FNode) return;
  FNode->SetIntVal("CheckState", value);
  FNode->IncludeFlag(pfNotStored | pfProgramSet);
}

WordBool TParamProperty::GetSession(TComPtr<qrv::IClientSession>& session) {
  session = TComPtr<qrv::IClientSession>(FContext.Session());
  return session ? plat::WordTrue : plat::WordFalse;
}

}  // namespace ablrunner
