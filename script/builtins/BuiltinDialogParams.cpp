/*
 * Serves script reads, calls and assignments on one parameter node of a dialog's tree. Both entry
 * points take the dialogs lock, resolve the node and hand it to ServeGet or ServeSet, which try
 * the member tables first and then a switch for members needing more than one stored value. A read
 * ends there. An assignment goes on in stages: the change is made under the lock, the script event
 * runs without it, and a second lock covers telling the owning module and marking the value. A
 * number neither side knows gives false, so the dispatcher can ask the next handler.
 */
#include "BuiltinDialogParams.h"

#include "BuiltinDialogOwner.h"
#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinParamDialogs.h"
#include "BuiltinTexts.h"
#include "CfgRegistry.h"
#include "ParamObjects.h"
#include "RegistryInf.h"
#include "SrvUtils.h"
#include "uParamDialog.h"
#include "uParamMultiValues.h"
#include "uParamValues.h"
#include "XMLTreeItf.h"

#include <algorithm>
#include <string>

namespace qrv::abl {

namespace {

// The values call.Index is matched against. Calls such as dpDelete, dpLoadValue and dpSaveValue
// are served on the get side, and assigning to them is refused by ServeSet.
enum TDialogParamMember : Integer {
  dpName = 1241,
  dpValue = 1242,
  dpLevel = 1243,
  dpValues = 1244,
  dpCollapsed = 1245,
  dpStyle = 1246,
  dpShortName = 1247,
  dpReadOnly = 1248,
  dpCheck = 1249,
  dpMask = 1250,
  dpIndex = 1251,
  dpColor = 1252,
  dpFontStyle = 1253,
  dpOnChange = 1254,
  dpOnEdit = 1255,
  dpDelete = 1256,
  dpOrder = 1257,
  dpDataType = 1258,
  dpModule = 1259,
  dpEnabled = 1260,
  dpLoadValue = 1261,
  dpSaveValue = 1262,
  dpDialog = 1263,
  dpValType = 1264,
  dpTag = 1265,
  dpVisible = 1266,
  dpCheckSet = 1267,
  dpHints = 1268,
  dpActive = 1269,
  dpSetupParam = 1270,
  dpOnDropDown = 1271,
  dpOnCloseUp = 1272,
  dpLocked = 1273,
  dpMultiple = 1274,
  dpCondition = 1275,
  dpRestrictions = 1276,
  dpMarked = 1277,
};

// Integer values read and assigned as they are.
struct TPlainValue {
  Integer Member = 0;
  // The named value of the parameter node that holds the member's data.
  const char* Name = nullptr;
};
constexpr TPlainValue PlainValues[] = {
    {dpLevel, "Level"},       {dpStyle, "EditStyle"},  {dpColor, "NameColor"},     {dpFontStyle, "NameStyle"},
    {dpValType, "ValType"},   {dpCheckSet, "MultiCheckSet"},
};
// Texts read and assigned as they are.
constexpr TPlainValue PlainTexts[] = {{dpName, "Name"}, {dpShortName, "ShortName"}, {dpMask, "EditMask"}};
// Events: the value names a routine of the script or, negated, a stored
// program.
constexpr TPlainValue Events[] = {
    {dpOnChange, "OnChange"}, {dpOnEdit, "OnEdit"}, {dpOnDropDown, "OnDropDown"}, {dpOnCloseUp, "OnCloseUpList"}};
// Bits read as 1 when set ("Shown": 1 when clear).
struct TBitValue {
  Integer Member = 0;
  const char* Name = nullptr;
  Integer Bit = 0;
  bool Shown = false;
};
// Several rows share one stored integer, so a write must keep the other bits. EditStyle is also
// assigned whole through dpStyle, which replaces the dpReadOnly bit along with the rest.
constexpr TBitValue BitValues[] = {
    {dpReadOnly, "EditStyle", ablrunner::psReadOnly, false},
    {dpEnabled, "Options", ablrunner::poNotAvailable, true},
    {dpVisible, "Options", ablrunner::poHidden, true},
    {dpMultiple, "Options", ablrunner::poMultiple, false},
};
constexpr Integer dtYesNo = ablrunner::dtYesNo;
// What the module owning a dialog is told changed: the value text or the
// chosen index.
constexpr Integer ExchangedValue = 1;
constexpr Integer ExchangedIndex = 4;
constexpr Integer FirstModuleObjectType = 2000;
// IDs up to this one give nil from dpSetupParam; only higher ones are handed to the script.
constexpr Integer LastOwnParamID = 100;

template <class Row, size_t N>
const Row* RowOf(const Row (&rows)[N], Integer member) {
  for (const Row& row : rows)
    if (row.Member == member) return &row;
  return nullptr;
}

// A parameter lies in a list node whose parent is the dialog, hence two steps up; nil while either
// step is missing.
TXMLNodes* DialogOf(TXMLNodes& item) { return item.Parent() ? item.Parent()->Parent() : nullptr; }

Integer ParamIntVal(const TXMLNodes& node, const char* name) { return static_cast<Integer>(node.GetIntVal(name)); }

// False means no type could be read from the text; callers then treat the value as plain text or
// report -1.
bool ReadDataType(const TXMLNodes& item, Int64& type) { return ablrunner::ReadParamInt(item.GetValue("DataType"), type); }

// Changes the one bit and keeps its neighbours: with 5 stored, switching bit 4 off leaves 1.
void SetBit(TXMLNodes& item, const char* name, Integer bit, bool on) {
  const Integer bits = ParamIntVal(item, name);
  item.SetIntVal(name, on ? bits | bit : bits & ~bit);
}

// ---- values

AnsiString ValueText(TBuiltinCall& call, TXMLNodes& item) {
  // A nonzero first parameter asks for the stored edit value; otherwise the text is built from the
  // whole item.
  if (call.IntParam(0) != 0) return item.GetValue("EditVal");
  TSessionContext context(call.Session());
  return ablrunner::GetParamItemText(&context, &item, false);
}

// The change itself; the caller runs the event and marks the value set.
void AssignValue(TBuiltinCall& call, TXMLNodes& item, const AnsiString& text) {
  Int64 type = 0;
  if (!ReadDataType(item, type)) {
    item.SetValue("Value", text);
    // Without a type there is no separate edit value, so one left from an earlier assignment must
    // not stay beside the new text.
    item.SetValue("EditVal", AnsiString());
    return;
  }
  TSessionContext context(call.Session());
  ablrunner::SetParamItemText(&context, &item, text, true);
}

// The module owning the dialog learns what a script changed through its
// exchanger, so that it can keep its own copy of the value; the script does
// not ask for anything back.
void TellOwner(TBuiltinCall& call, TXMLNodes& item, Integer kind) {
  // A parameter outside a dialog, or a dialog whose module gives no exchanger, is passed over
  // silently.
  const TXMLNodes* dialog = DialogOf(item);
  if (!dialog) return;
  TSessionContext context(call.Session());
  TComPtr<IProjectModule> module;
  TComPtr<IParamExchanger> exchanger;
  if (DialogExchanger(context, dialog, module, exchanger))
    exchanger->SetPropNodeValues(call.Session(), NodeInterface(&item).Get(), kind);
}

void SetIndexTexts(TBuiltinCall& call, TXMLNodes& item, Int64 ref) {
  Int64 type = 0;
  if (ref != 0 && ReadDataType(item, type)) {
    if (type == dtYesNo) return item.SetIntVal("CheckState", ref);
    TSessionContext context(call.Session());
    TParamObjectInfo info;
    // The object is read from the item and not from ref, so ObjRef must already hold the new index
    // when this runs.
    ablrunner::ReadParamObjectInfo(&context, info, &item, false);
    item.SetValue("Value", GetParamObjectText(info, true));
    // Types below 2000 keep the EditVal they had; only Value follows the index for them.
    if (type >= FirstModuleObjectType) item.SetValue("EditVal", GetParamObjectText(info, false));
    return;
  }
  // Reached for index 0 or when no type can be read. The text is emptied only for index 0 without
  // a list of choices; with choices present it stays as it was.
  const TXMLNodes* values = item.NodeByName("Values");
  if (ref == 0 && (!values || values->Count() == 0)) item.SetValue("Value", AnsiString());
}

// The owner is told once the texts and the check follow the new index: what
// it keeps of a check box is the check.
void AssignIndex(TBuiltinCall& call, TXMLNodes& item, Int64 ref) {
  // Stored first because SetIndexTexts works out the texts from the item itself.
  item.SetIntVal("ObjRef", ref);
  SetIndexTexts(call, item, ref);
  TellOwner(call, item, ExchangedIndex);
}

// ---- settings of one parameter

// The item's entry among the user's settings under the path the script
// names, as a whole dialog's values are kept.
void KeepValue(TBuiltinCall& call, TXMLNodes& item, bool load) {
  TSessionContext context(call.Session());
  TRegistryHelper settings;
  // When the settings under that path cannot be opened, the call does nothing and the script gets
  // no error.
  if (!ablrunner::OpenParamSettings(&context, call.TextParam(0), settings)) return;
  if (load) ablrunner::LoadParamValue(settings, &item);
  else ablrunner::SaveParamValue(settings, &item);
}

// ---- hints

AnsiString Hints(TBuiltinCall& call, TXMLNodes& item) {
  const TXMLNodes* hints = item.NodeByName("EditHints");
  // Without a parameter the script gets all lines as one text; with one, a single line counted
  // from 0, empty when out of range.
  if (call.ParamCount == 0) return hints ? hints->Text() : AnsiString();
  const Int64 line = call.IntParam(0);
  return hints && line >= 0 && line < hints->Count() ? hints->Get(static_cast<Integer>(line)) : AnsiString();
}

void SetHints(TBuiltinCall& call, TXMLNodes& item) {
  const Int64 line = call.ParamCount > 0 ? call.IntParam(0) : 0;
  TXMLNodes* hints = item.NodeByName("EditHints", true);
  if (line == -1) return hints->SetText(call.AssignedText());
  // Checked before the list grows, so a huge line number cannot make the loop below add lines
  // without bound. The last line allowed is MaxParamHintLines - 1.
  if (line < 0 || line >= MaxParamHintLines) throw EWorkFlowError(TooManyHintLinesText(MaxParamHintLines));
  while (hints->Count() <= line) hints->Add(AnsiString());
  hints->Put(static_cast<Integer>(line), call.AssignedText());
}

// ---- the rest

AnsiString ModuleClass(const TXMLNodes& item) {
  // A stored class ID wins; the module name is resolved only without one, and a name that resolves
  // to nothing gives an empty text.
  const AnsiString clsid = item.GetValue("CLSID");
  if (!clsid.empty()) return clsid;
  const plat::TGUID guid = ClassIDOfWebIdent(item.GetValue("Module"));
  return guid == plat::TGUID{} ? AnsiString() : plat::GUIDToString(guid);
}

void SetActive(TXMLNodes& item, bool active) {
  // The dialog keeps the active parameter as a position among its siblings, -1 for none, so at
  // most one can be active.
  if (TXMLNodes* dialog = DialogOf(item)) dialog->SetIntVal("SelectedIndex", active ? item.IndexInParent() : -1);
}

void CopyValues(TBuiltinCall& call, TXMLNodes& item) {
  // The assigned object is checked to be a list before anything is cleared. Assigning nil leaves
  // source null and so just empties the values.
  TAnsiStrings* source = nullptr;
  if (const Pointer assigned = call.Processor.PtrResult())
    source = static_cast<TAnsiStrings*>(CheckedObject(call, assigned, &IsListObject));
  TXMLNodes* values = item.NodeByName("Values", true);
  // Assigning a parameter's own list to itself must stop here, since clearing the target would
  // also empty the source.
  if (source == values) return;
  values->Clear();
  for (Integer i = 0; source && i < source->Count(); ++i) values->AddObjectValue(source->Get(i), source->GetObjectValue(i));
}

void Delete(TBuiltinCall& call, TXMLNodes& item) {
  // Fetched before the node is freed, as the way up to the dialog is gone afterwards. The item
  // must not be touched again by any caller.
  TXMLNodes* dialog = DialogOf(item);
  plat::Free(&item);
  call.Processor.CheckObj(nullptr);
  MarkDialogRefresh(dialog);
}

// The dp calls that change something, such as Delete, come through here too, so this is not a pure
// read. False means the number is not served.
bool ServeGet(TBuiltinCall& call, TXMLNodes& item) {
  TProcessor& p = call.Processor;
  if (const TPlainValue* row = RowOf(PlainValues, call.Index)) return p.SetIntResult(item.GetIntVal(row->Name)), true;
  if (const TPlainValue* row = RowOf(Events, call.Index)) return p.SetIntResult(item.GetIntVal(row->Name)), true;
  if (const TPlainValue* row = RowOf(PlainTexts, call.Index)) return call.SetTextResult(item.GetValue(row->Name)), true;
  if (const TBitValue* row = RowOf(BitValues, call.Index)) {
    const bool set = (ParamIntVal(item, row->Name) & row->Bit) != 0;
    // With poHidden set, dpVisible compares true with Shown true and gives 0; with it clear, 1.
    // For dpReadOnly, Shown is false and the bit is returned as it is.
    return p.SetIntResult(set != row->Shown ? 1 : 0), true;
  }
  switch (call.Index) {
    case dpValue: call.SetTextResult(ValueText(call, item)); break;
    // The list is created when missing, so a script can fill the values of a parameter that had
    // none.
    case dpValues: ReturnDialogNode(call, item.NodeByName("Values", true)); break;
    case dpCollapsed: p.SetIntResult(ablrunner::GetParamCollapsed(&item) ? 1 : 0); break;
    case dpCheck: p.SetIntResult(item.GetIntVal("CheckState")); break;
    case dpIndex: p.SetIntResult(item.GetIntVal("ObjRef")); break;
    case dpDelete: Delete(call, item); break;
    case dpOrder: p.SetIntResult(item.IndexInParent()); break;
    case dpDataType: {
      Int64 type = 0;
      p.SetIntResult(ReadDataType(item, type) ? type : -1);
      break;
    }
    case dpModule: call.SetTextResult(ModuleClass(item)); break;
    case dpLoadValue: KeepValue(call, item, true); break;
    case dpSaveValue: KeepValue(call, item, false); break;
    case dpDialog: ReturnDialogNode(call, DialogOf(item)); break;
    case dpTag: p.SetIntResult(item.Tag()); break;
    case dpHints: call.SetTextResult(Hints(call, item)); break;
    case dpActive: {
      const TXMLNodes* dialog = DialogOf(item);
      p.SetIntResult(dialog && dialog->GetIntVal("SelectedIndex") == item.IndexInParent() ? 1 : 0);
      break;
    }
    case dpSetupParam: {
      const Int64 id = item.GetIntVal("ID");
      // The ID itself travels as the pointer and is no address: ID 100 gives nil, ID 101 gives
      // 101.
      p.SetPtrResult(reinterpret_cast<Pointer>(static_cast<NativeInt>(id > LastOwnParamID ? id : 0)));
      break;
    }
    case dpLocked: p.SetIntResult(item.GetBoolVal("Locked") ? 1 : 0); break;
    case dpMarked: p.SetIntResult(item.GetBoolVal("Marked") ? 1 : 0); break;
    // A parameter of a script's dialog keeps no restrictions of its own:
    // the script gets nil, never what the result held before.
    case dpRestrictions: p.ClearResult(); break;
    case dpCondition: {
      TSessionContext context(call.Session());
      call.SetTextResult(ablrunner::BuildMultiValuesCondition(&context, &item, call.TextParam(0)));
      break;
    }
    default: return false;
  }
  return true;
}

// An assignment; the event to run afterwards (empty for none) and whether
// the value becomes set.
struct TAssigned {
  // The defaults describe a served assignment with nothing to follow, which is what an empty
  // TAssigned returns.
  bool Served = true;
  const char* Event = nullptr;
  bool MarkSet = false;
  // Left 0 by dpIndex, whose owner is told within the assignment itself.
  Integer Exchanged = 0;  // what the owning module hears of after the event
};

TAssigned ServeSet(TBuiltinCall& call, TXMLNodes& item) {
  TProcessor& p = call.Processor;
  // The assigned value arrives in the processor's result; members holding texts or objects fetch
  // it in their own form instead.
  const Int64 value = p.IntResult();
  if (const TPlainValue* row = RowOf(PlainValues, call.Index)) return item.SetIntVal(row->Name, value), TAssigned{};
  // A nonzero first parameter marks a stored program: assigning 12 then passes -12 and false,
  // otherwise 12 and true.
  if (const TPlainValue* row = RowOf(Events, call.Index))
    return ablrunner::SetParamEventHandler(&item, row->Name, call.IntParam(0) != 0 ? -value : value, call.IntParam(0) == 0),
           TAssigned{};
  if (const TPlainValue* row = RowOf(PlainTexts, call.Index))
    return item.SetValue(row->Name, call.AssignedText()), TAssigned{};
  // Assigning 0 to dpVisible gives false != true, so poHidden is set; assigning 1 clears it.
  if (const TBitValue* row = RowOf(BitValues, call.Index))
    return SetBit(item, row->Name, row->Bit, (value != 0) != row->Shown), TAssigned{};
  switch (call.Index) {
    case dpValue:
      // Writing the edit value alone runs no event, tells no owner and does not mark the value
      // set.
      if (call.IntParam(0) != 0) return item.SetValue("EditVal", call.AssignedText()), TAssigned{};
      AssignValue(call, item, call.AssignedText());
      return {true, "OnChange", true, ExchangedValue};
    case dpIndex: {
      const Int64 old = item.GetIntVal("ObjRef");
      AssignIndex(call, item, value);
      // OnChange runs even when the same index is assigned again; only a different index marks the
      // value set.
      return {true, "OnChange", value != old};
    }
    case dpValues: CopyValues(call, item); break;
    case dpCollapsed: ablrunner::SetParamCollapsed(&item, value != 0); break;
    case dpCheck: item.SetIntVal("CheckState", value); return {true, nullptr, true};
    case dpOrder: {
      const Integer count = item.Parent() ? item.Parent()->NodeCount() : 1;
      // Clamped while still 64 bits wide, so a large value cannot wrap in the cast. Among four
      // parameters, 9 becomes 3 and -2 becomes 0.
      item.SetIndexInParent(static_cast<Integer>(std::clamp<Int64>(value, 0, count - 1)));
      break;
    }
    // Kept as text because ReadDataType parses it from text.
    case dpDataType: item.SetValue("DataType", std::to_string(value)); break;
    case dpModule: {
      const plat::TGUID guid = ClassIDOfWebIdent(call.AssignedText());
      // A name that resolves to no class empties CLSID, and reading the member then falls back to
      // the Module value.
      item.SetValue("CLSID", guid == plat::TGUID{} ? AnsiString() : plat::GUIDToString(guid));
      break;
    }
    case dpTag: item.SetTag(static_cast<NativeInt>(value)); break;
    case dpHints: SetHints(call, item); break;
    case dpActive: SetActive(item, value != 0); break;
    case dpLocked: item.SetBoolVal("Locked", value != 0); break;
    case dpMarked: item.SetBoolVal("Marked", value != 0); break;
    default: return {false};
  }
  return {};
}

// What tells one parameter from another that may later lie at its address.
struct TParamMark {
  Int64 ID = 0;
  // Only compared, never followed, since the dialog may be gone by then.
  const TXMLNodes* Dialog = nullptr;
};

TParamMark ParamMark(TXMLNodes& item) { return {item.GetIntVal("ID"), DialogOf(item)}; }

bool SameParamAs(TBuiltinCall& call, TXMLNodes* item, const TParamMark& mark) {
  TLiveObject live;
  // The pointer may be stale, so the registry is asked by address before the node is read. The
  // caller must hold the dialogs lock, or the node could vanish between the two.
  if (!call.Processor.Objects().Find(item, live)) return false;
  const TParamMark now = ParamMark(*item);
  return now.ID == mark.ID && now.Dialog == mark.Dialog;
}

}  // namespace

// The lock comes before the object: another thread may free the node.
bool DialogParamGet(TBuiltinCall& call) {
  const auto lock = LockDialogs(call);
  auto* item = call.As<TXMLNodes>();
  // Without an object the call still counts as served, with an empty result.
  if (!item) return call.Processor.ClearResult(), true;
  return ServeGet(call, *item);
}

// Locks twice, so that other threads need not wait for the dialogs while the event's script runs.
// Nothing learned about the item under the first lock may be relied on under the second.
bool DialogParamSet(TBuiltinCall& call) {
  TXMLNodes* item = nullptr;
  TAssigned assigned;
  TParamMark before;
  {
    const auto lock = LockDialogs(call);
    item = call.As<TXMLNodes>();
    if (!item) return true;
    before = ParamMark(*item);
    assigned = ServeSet(call, *item);
    // Leaves before the refresh mark, as nothing was changed and another handler may still serve
    // the number.
    if (!assigned.Served) return false;
    MarkDialogRefresh(DialogOf(*item));
  }
  // The event may free the parameter, and another may take its address:
  // the owner hears of it and the mark goes on only while the same
  // parameter is still in the same dialog.
  if (assigned.Event && call.Context) call.Context->ExecParamEvent(call.Processor, item, assigned.Event);
  const auto lock = LockDialogs(call);
  if (!SameParamAs(call, item, before)) return true;
  // Comes after the event, so the owner gets the value as the event left it.
  if (assigned.Exchanged != 0) TellOwner(call, *item, assigned.Exchanged);
  if (assigned.MarkSet) ablrunner::MarkParamNotStored(item);
  return true;
}

}  // namespace qrv::abl
