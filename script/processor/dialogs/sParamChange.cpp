/*
 * Applies one client edit to a dialog item, and reads or rewrites an item's value history. An edit
 * travels in one TParamChange: client input is read, a drop-down pick is put to its handler,
 * ApplyByKind picks the way to apply it, and the owning module is informed in the middle of that
 * step. The flags and reference the owner gives back decide which texts are written, what the
 * reply carries and whether the user's settings are saved. Script handlers can destroy the item,
 * so the steps after them work on freshly looked-up pointers. RunParamCommand holds the context's
 * parameter lock around all three commands.
 */
#include "sParamChange.h"

#include "BuiltinDialogOwner.h"
#include "CfgRegistry.h"
#include "Collation.h"
#include "DateUtils.h"
#include "ParamObjects.h"
#include "SrvUtils.h"
#include "XMLTreeItf.h"
#include "sParamCommands.h"
#include "uParamBuild.h"
#include "uParamDialog.h"
#include "uParamMultiValues.h"
#include "uParamValues.h"
#include "uRunnerContext.h"

#include <cstdint>

namespace ablrunner {

namespace {

using plat::Int64;
using plat::TComPtr;
using plat::TVariant;

// Change flags: the owning module keeps the shown or the edited text, hands
// the object back, asks for the text colour or style to go out; the user
// cleared the text.
constexpr Integer cfKeepValue = 0x01;
constexpr Integer cfKeepEditVal = 0x02;
constexpr Integer cfTakeObjRef = 0x04;
constexpr Integer cfTextColor = 0x20;
constexpr Integer cfTextStyle = 0x40;
// Set here rather than by the owner, so StoreUserValues masks it out before asking whether the
// owner took anything over.
constexpr Integer cfCleared = 0x80;

// How the item got its value: not at all, by choice, by typing.
constexpr Integer pmUnchanged = 0;
constexpr Integer pmChosen = 2;
constexpr Integer pmTyped = 3;

constexpr Integer AuditParamCategory = 64;
constexpr Integer AuditParamChange = 7;
constexpr Integer EditTextFlags = 3;
// Compared with the item's "DataType" as text, before any conversion to a number.
constexpr const char* DerivedChoiceText = "15";
// Typing this word, in any letter case, means "no object", the same as an empty text.
constexpr const char* NoneText = "нет";

// One change as it goes through the steps.
struct TParamChange {
  TABLRunnerContext& Context;
  qrv::IXMLRequest* Request;
  // Dialog and Item are borrowed from the context's tree and go stale once a script handler has
  // run; ItemStillThere renews both.
  TXMLNodes* Dialog = nullptr;
  TXMLNodes* Item = nullptr;
  // Kept apart from Item so that the item can be found again after a handler.
  Integer ItemID = 0;
  AnsiString Groups;
  AnsiString Value;
  AnsiString Selection;
  // True when Value decides the new object, false when the reference sent by the client does.
  bool TextChanged = false;
  // 0 stands for no object, -1 for a text that named none or more than one.
  NativeInt ObjRef = 0;
  Integer Flags = 0;
  // Stays -1, which means no audit record, unless an exchanger accepts the change and names a
  // type.
  Integer AuditType = -1;
  Int64 AuditKey = 0;
  AnsiString AuditText;
  TXMLNodes* Candidates = nullptr;  // the reply's "Selection"
};

qrv::IClientSession* SessionOf(TParamChange& change) { return change.Context.Session(); }

void ClearItemTexts(TParamChange& change) {
  if (!(change.Flags & cfKeepValue)) change.Item->SetValue("Value", AnsiString());
  if (!(change.Flags & cfKeepEditVal)) change.Item->SetValue("EditVal", AnsiString());
}

void SetItemTexts(TParamChange& change, const AnsiString& value, const AnsiString& edit) {
  if (!(change.Flags & cfKeepValue)) change.Item->SetValue("Value", value);
  if (!(change.Flags & cfKeepEditVal)) change.Item->SetValue("EditVal", edit);
}

// Runs while the change is being applied, so type, key and group text are those from before the
// OnChange handler. A zero GroupID leaves the text empty but keeps the type, so the change is
// still audited, with key 0.
void NoteAudit(TParamChange& change, qrv::IProjectModule* module, qrv::IParamExchanger* exchanger) {
  change.AuditType = exchanger->GetGroupObjType(qrv::NodeInterface(change.Item).Get());
  if (change.AuditType == -1) return;
  change.AuditKey = change.Dialog->GetIntVal("GroupID");
  if (change.AuditKey == 0) return;
  qrv::TText text;
  if (module->GetObjectText(SessionOf(change), change.AuditType, change.AuditKey, &text, 0, 0))
    change.AuditText = text.AsAnsiString();
}

// The module owning the dialog sees the change first: through its
// exchanger, which may take it over, or else as a request of its own.
void InformOwner(TParamChange& change) {
  TComPtr<qrv::IProjectModule> module;
  TComPtr<qrv::IParamExchanger> exchanger;
  // On failure module may still be set; that case is served by the plain request further down.
  if (qrv::abl::DialogExchanger(change.Context, change.Dialog, module, exchanger)) {
    // An unknown or ambiguous name leaves the item's object as it was.
    if (change.ObjRef != -1) change.Item->SetIntVal("ObjRef", change.ObjRef);
    change.Item->SetValue("Groups", change.Groups);
    const TComPtr<qrv::IXMLNodes> item = qrv::NodeInterface(change.Item);
    // A refusal ends the talk with the owner, not the change: no flags are added and no audit type
    // is set, and the caller goes on to write the item's texts.
    if (!exchanger->SetPropNodeValues(SessionOf(change), item.Get(), change.Flags)) return;
    // Added to the flags rather than assigned, so cfCleared survives.
    change.Flags |= exchanger->GetPropNodeValues(SessionOf(change), item.Get());
    // Without this flag a reference the exchanger wrote into the item is not taken into the
    // change, and callers may write their own over it.
    if (change.Flags & cfTakeObjRef) change.ObjRef = static_cast<NativeInt>(change.Item->GetIntVal("ObjRef"));
    NoteAudit(change, module.Get(), exchanger.Get());
    return;
  }
  if (!module) return;
  // The owner gets a copy of the item and its answer is not read, so this path sets neither flags
  // nor audit data.
  const plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams(AnsiString(), "SetParam", ""));
  change.Item->AssignXNodes(qrv::NodeInterface(request.get()).Get(), false);
  request->Set_Token("SetParam");
  request->SetValue("Path", change.Dialog->GetValue("Path"));
  module->HandleRequest(SessionOf(change), request.get());
}

// Applies a change to an item whose object belongs to a module: the module turns text into a
// reference and the reference back into both texts. The result is pmChosen even for typed text,
// since what the item holds in the end is an object.
Integer ApplyToModuleObject(TParamChange& change, qrv::IProjectModule* module, const qrv::TParamObjectInfo& info) {
  TXMLNodes* item = change.Item;
  change.ObjRef = static_cast<NativeInt>(item->GetIntVal("ObjRef"));
  if (!change.TextChanged) {
    change.ObjRef = static_cast<NativeInt>(change.Request->Get_IntPrm("ObjRef"));
  } else if (change.Value.empty() || plat::AnsiSameText(change.Value, NoneText)) {
    // The owner sees the text as typed, "нет" included; ClearItemTexts wipes it afterwards unless
    // the owner asked to keep it.
    item->SetValue("Value", change.Value);
    change.Value.clear();
    change.ObjRef = 0;
    SetParamSelection(item, AnsiString());
  } else {
    // Asked to create the object, the module lists no candidates.
    const TComPtr<qrv::IXMLNodes> list =
        change.Request->Get_BoolPrm("CreateNew") ? TComPtr<qrv::IXMLNodes>() : qrv::NodeInterface(change.Candidates);
    change.ObjRef = module->SetObjectName(SessionOf(change), info.DataType, change.ObjRef, change.Value, list.Get());
  }
  // Must come before the texts are written: the owner may replace the reference and forbid either
  // text.
  InformOwner(change);
  // With -1 neither branch runs, so the item keeps its previous reference and texts.
  if (change.ObjRef == 0) {
    item->SetIntVal("ObjRef", 0);
    ClearItemTexts(change);
  } else if (change.ObjRef != -1) {
    item->SetIntVal("ObjRef", change.ObjRef);
    const Integer usedDate = static_cast<Integer>(change.Request->Get_Handle()->GetIntVal("UsedDate"));
    const Integer nameFlags = static_cast<Integer>(item->GetIntVal("ObjNameFlag"));
    SetItemTexts(change, module->GetObjectName(SessionOf(change), info.DataType, change.ObjRef, nameFlags, usedDate),
                 module->GetObjectName(SessionOf(change), info.DataType, change.ObjRef, EditTextFlags, usedDate));
  }
  return pmChosen;
}

// Handles a date item of a JSON client, whose value arrives as ISO 8601 text and is kept as a
// number in "ObjRef". An empty text gives 0.
Integer ApplyWebDate(TParamChange& change) {
  change.ObjRef = change.Value.empty() ? 0 : qrv::ISO8601ToDate(change.Value);
  change.Item->SetIntVal("ObjRef", change.ObjRef);
  InformOwner(change);
  // The text is made from the item's reference, not from change.ObjRef, so a date the owner put
  // into the item is the one shown.
  if (!(change.Flags & cfKeepValue))
    change.Item->SetValue("Value", qrv::IntDateToText(static_cast<Integer>(change.Item->GetIntVal("ObjRef"))));
  return pmChosen;
}

// For items without a data type the text itself is the value, and the client's reference is stored
// beside it unverified by any lookup. An emptied text drops the reference whatever the client
// sent.
Integer ApplyPlainValue(TParamChange& change) {
  change.Item->SetValue("Value", change.Value);
  change.ObjRef = change.Value.empty() ? 0 : static_cast<NativeInt>(change.Request->Get_IntPrm("ObjRef"));
  if (change.Value.empty()) change.Item->SetValue("ObjRef", AnsiString());
  else change.Item->SetIntVal("ObjRef", change.ObjRef);
  InformOwner(change);
  return pmTyped;
}

// Turns typed text into a reference by the item's data type. The raw text goes into the item
// first, so when it cannot be resolved the user's input stays visible while the old reference
// remains and the owner is not told.
Integer ApplyTypedText(TParamChange& change) {
  change.Item->SetValue("Value", change.Value);
  change.Item->SetValue("EditVal", AnsiString());
  // Only the text to be parsed is emptied; the item's "Value" still reads "нет" at this point.
  if (plat::AnsiSameText(change.Value, NoneText)) change.Value.clear();
  qrv::TParamObjectInfo info;
  const bool typed = ReadParamObjectInfo(&change.Context, info, change.Item, change.Value.empty());
  change.ObjRef = qrv::SetParamObjectText(info, change.Value, nullptr);
  if (change.ObjRef == -1) return pmUnchanged;
  // The parsed reference doubles as the check state, so a typed yes or no also moves the check
  // box.
  if (info.DataType == dtYesNo) change.Item->SetIntVal("CheckState", change.ObjRef);
  InformOwner(change);
  change.Item->SetIntVal("ObjRef", change.ObjRef);
  // Without object information no texts can be produced, so the typed one stays and the item
  // counts as unchanged, though its reference is already set.
  if (!typed) return pmUnchanged;
  info.ObjRef = change.ObjRef;
  SetItemTexts(change, qrv::GetParamObjectText(info, true), qrv::GetParamObjectText(info, false));
  return pmTyped;
}

// Applies a reference picked by the client. A yes/no item takes its value from "CheckState", which
// ApplyChange has just copied from the request.
Integer ApplyChosenReference(TParamChange& change, Integer dataType) {
  TXMLNodes* item = change.Item;
  change.ObjRef = static_cast<NativeInt>(change.Request->Get_IntPrm("ObjRef"));
  item->SetIntVal("ObjRef", dataType == dtYesNo ? item->GetIntVal("CheckState") : Int64{change.ObjRef});
  InformOwner(change);
  // A read-only yes/no item shows its check state alone, without text.
  if (dataType == dtYesNo && (item->GetIntVal("EditStyle") & psReadOnly)) {
    ClearItemTexts(change);
    return pmChosen;
  }
  qrv::TParamObjectInfo info;
  // Read after the owner was informed, because the owner may have altered the item.
  ReadParamObjectInfo(&change.Context, info, item, false);
  SetItemTexts(change, qrv::GetParamObjectText(info, true), qrv::GetParamObjectText(info, false));
  return pmChosen;
}

// The order of the tests matters: a module's object wins over everything, a JSON date is caught
// before its ISO text could be parsed as ordinary typed text, and -1 means no data type at all. A
// GUID for which no module is found falls through to the later tests.
Integer ApplyByKind(TParamChange& change, const qrv::TParamObjectInfo& info) {
  plat::TGUID guid;
  if (info.GetGUID(guid))
    if (const TComPtr<qrv::IProjectModule> module = qrv::ParamObjectModule(info))
      return ApplyToModuleObject(change, module.Get(), info);
  if (change.Request->Get_BoolPrm("JSON") && (change.Item->GetIntVal("EditStyle") & psDate)) return ApplyWebDate(change);
  if (info.DataType == -1) return ApplyPlainValue(change);
  if (change.TextChanged) return ApplyTypedText(change);
  return ApplyChosenReference(change, info.DataType);
}

void ApplyChange(TParamChange& change) {
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(&change.Context, info, change.Item, false);
  // Tested on the raw text, so an emptied field sets the flag while a typed "нет" does not.
  if (change.TextChanged && change.Value.empty()) change.Flags |= cfCleared;
  change.Candidates = change.Request->CreateResult()->Get_Handle()->NodeByName("Selection", true);
  change.Candidates->SetIsGroup(true);
  change.Item->SetIntVal("CheckState", change.Request->Get_IntPrm("CheckState"));
  // Typed text replaces a multiple selection, so the old one is dropped.
  SetParamSelection(change.Item, change.TextChanged ? AnsiString() : change.Selection);
  change.Item->SetIntVal("Modified", ApplyByKind(change, info));
}

// A handler may free its own item or clear the whole dialog, so both are
// looked up again after it; false when the item is gone.
bool ItemStillThere(TParamChange& change) {
  // The path is resolved anew, since the handler may have removed the dialog itself.
  change.Dialog = change.Context.GetParamNodes(change.Request->Get_Param("Path"));
  change.Item = change.Dialog ? FindParamItemByID(change.Dialog, change.ItemID) : nullptr;
  return change.Item != nullptr;
}

// A pick from the drop-down goes through only when the item's close-up
// handler answers nothing or 0 and leaves the item in place.
bool CloseUpAccepted(TParamChange& change) {
  const AnsiString index = change.Request->Get_Param("ListIndex");
  Int64 listIndex = -1;
  // No index, an unreadable one or -1 means nothing was picked from the list; the change passes
  // without running the handler.
  if (index.empty() || !ReadParamInt(index, listIndex) || listIndex == -1) return true;
  TVariant result;
  ExecParamEvent(result, &change.Context, "OnCloseUpList", change.Item, change.Item->NodeByName("DropDownValues"),
                 static_cast<Integer>(listIndex));
  // Item is now null, which lets the caller tell a vanished item from a refused pick.
  if (!ItemStillThere(change)) return false;
  Int64 answer = 0;
  // A handler answering 1, or a word such as "abc", refuses the pick; 0, null or no answer accepts
  // it.
  if (!result.IsEmpty() && !result.IsNull() && (!ReadParamInt(result.AsString(), answer) || answer != 0)) return false;
  const AnsiString dataType = change.Item->GetValue("DataType");
  const bool noObject = change.Request->Get_IntPrm("ObjRef") == 0;
  // Without a data type, a picked entry that carries no object counts as text, and one that
  // carries an object counts as a reference, whatever the client said about TextChanged.
  if (dataType.empty()) change.TextChanged = noObject;
  else if (dataType == DerivedChoiceText && !change.Value.empty() && listIndex == 0 && noObject) change.TextChanged = true;
  change.Selection.clear();
  return true;
}

// Request parameters take precedence; the posted body fills in just those that are empty. The
// value is called "Value" in the parameters but "Text" in the body.
void ReadClientInput(TParamChange& change) {
  change.TextChanged = change.Request->Get_BoolPrm("TextChanged");
  change.Value = change.Request->Get_Param("Value");
  change.Selection = change.Request->Get_Param("Selection");
  // Long texts travel in the body.
  if (const plat::TOwned<TXMLNodes> body = PostedTree(change.Request)) {
    if (change.Selection.empty()) change.Selection = body->GetValue("Selection");
    if (change.Value.empty()) change.Value = body->GetValue("Text");
  }
}

void ReplyItemValues(TParamChange& change) {
  TXMLNodes* reply = change.Request->CreateResult()->Get_Handle();
  // SetParamPropertyCommand deletes this mark before the change, so a value found here was set
  // during the current command.
  reply->SetIntVal("NeedRefresh", change.Dialog->GetIntVal("NeedRefresh"));
  TXMLNodes* values = reply->NodeByName("Values", true);
  values->ClearNodes();
  values->SetIsGroup(true);
  TXMLNodes* value = values->CreateNode("Value");
  TXMLNodes* item = change.Item;
  value->SetIntVal("ID", item->GetIntVal("ID"));
  // A multiple selection has a text of its own, which stands in for both the shown and the edited
  // text.
  const AnsiString selection = GetParamSelectionText(&change.Context, item);
  if (!selection.empty()) {
    value->SetValue("Value", selection);
    value->SetValue("EditVal", selection);
  } else {
    const bool webDate = change.Request->Get_BoolPrm("JSON") && (item->GetIntVal("EditStyle") & psDate);
    value->SetValue("Value", webDate ? qrv::DateToISO8601(static_cast<Integer>(item->GetIntVal("ObjRef")))
                                     : item->GetValue("Value"));
    value->SetValue("EditVal", item->GetValue("EditVal"));
  }
  for (const char* name : {"ObjRef", "CheckState", "Selection"}) value->SetValue(name, item->GetValue(name));
  if (change.Flags & cfTextColor) value->SetValue("TextColor", item->GetValue("TextColor"));
  if (change.Flags & cfTextStyle) value->SetValue("TextStyle", item->GetValue("TextStyle"));
}

// A change the owning module took over is its to keep.
void StoreUserValues(TParamChange& change) {
  // Flags 0x80 (cleared by the user) leave 0 after the mask and the item is stored; 0x81 leaves
  // 0x01, so the owner has taken it over and nothing is saved.
  if ((change.Flags & ~cfCleared) != 0) return;
  qrv::TRegistryHelper settings;
  if (change.Item->GetValue("ShortName").empty() ||
      !OpenParamSettings(&change.Context, change.Dialog->GetValue("Title"), settings))
    return;
  StoreParamItem(settings, change.Item);
}

void AuditChange(TParamChange& change) {
  if (change.AuditType == -1 || !change.Context.AuditEnabled(AuditParamCategory)) return;
  TXMLNodes* item = change.Item;
  // A password must never reach the audit log, so its value is replaced by asterisks. An item
  // "Acc" with text "Main" and reference 42 gives "Acc=Main%42".
  AnsiString detail = item->GetValue("ShortName") + "=" + (IsParamPassword(item) ? "***" : item->GetValue("Value"));
  if (change.ObjRef != 0 && change.ObjRef != -1) detail += "%" + std::to_string(change.ObjRef);
  // The audit record keeps a 32-bit key; a wider group goes whole into the text.
  const bool keyFits = change.AuditKey >= INT32_MIN && change.AuditKey <= INT32_MAX;
  // A GroupID of 3000000000 exceeds 2147483647, so the record gets key 0 and the detail ends with
  // " (GroupID=3000000000)".
  if (!keyFits) detail += " (GroupID=" + std::to_string(change.AuditKey) + ")";
  change.Context.AuditEvent(AuditParamChange, change.AuditType, keyFits ? static_cast<Integer>(change.AuditKey) : 0, 1,
                            change.AuditText.c_str(), detail.c_str());
}

// The item the request names in a dialog whose module keeps a history
// through its exchanger; nil otherwise.
TXMLNodes* HistoryItem(TABLRunnerContext& context, qrv::IXMLRequest* request,
                       TComPtr<qrv::IParamExchanger>& exchanger) {
  TXMLNodes* dialog = context.GetParamNodes(request->Get_Param("Path"));
  TComPtr<qrv::IProjectModule> module;
  if (!dialog || !qrv::abl::DialogExchanger(context, dialog, module, exchanger)) return nullptr;
  return FindParamItemByID(dialog, static_cast<Integer>(request->Get_IntPrm("ID")));
}

// The item's object information is read once and reused, with the reference of each entry put in
// turn into it, so every entry is described by the item's own data type.
void DescribeHistory(TABLRunnerContext& context, TXMLNodes* item, TXMLNodes* entries, bool json) {
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(&context, info, item, false);
  for (Integer i = 0; i < entries->NodeCount(); ++i) {
    TXMLNodes* entry = entries->GetNode(i);
    info.ObjRef = static_cast<NativeInt>(entry->GetIntVal("ObjRef"));
    entry->SetValue("Text", qrv::GetParamObjectText(info, true));
    entry->SetValue("EditVal", qrv::GetParamObjectText(info, false));
    if (json) entry->SetValue("Date", qrv::DateToISO8601(static_cast<Integer>(entry->GetIntVal("UsedDate"))));
  }
}

}  // namespace

// CheckPropHistory serves both directions: WordTrue here fills the entries from the module,
// WordFalse in SetParamHistoryCommand hands them back. When it declines, the reply still carries
// an empty "Items", the item's "Values" and the session's date.
void GetParamHistoryCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TComPtr<qrv::IParamExchanger> exchanger;
  TXMLNodes* item = HistoryItem(context, request, exchanger);
  if (!item) return;
  TXMLNodes* reply = request->CreateResult()->Get_Handle();
  TXMLNodes* entries = reply->NodeByName("Items", true);
  if (exchanger->CheckPropHistory(qrv::NodeInterface(item).Get(), qrv::NodeInterface(entries).Get(), plat::WordTrue))
    DescribeHistory(context, item, entries, request->Get_BoolPrm("JSON"));
  if (TXMLNodes* values = item->NodeByName("Values")) {
    TXMLNodes* copy = reply->NodeByName("Values", true);
    for (Integer i = 0; i < values->Count(); ++i) copy->AddObjectValue(values->Get(i), values->GetObjectValue(i));
  }
  qrv::IClientSession* session = context.Session();
  reply->SetIntVal("UsedDate", session ? session->GetUsedDate() : 0);
}

void SetParamHistoryCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TComPtr<qrv::IParamExchanger> exchanger;
  TXMLNodes* item = HistoryItem(context, request, exchanger);
  // The body is parsed only when the item exists; a null body therefore covers both a missing item
  // and a missing body.
  const plat::TOwned<TXMLNodes> body = item ? PostedTree(request) : nullptr;
  if (!body) return;
  // A reply of the history request may come back whole.
  TXMLNodes* entries = plat::AnsiSameText(body->Name(), "Result") ? body->NodeByName("Items") : body.get();
  if (!entries) return;
  // JSON clients send dates as ISO text, which must become "UsedDate" numbers before the module
  // sees the entries. An entry without "Date" keeps the "UsedDate" it came with.
  for (Integer i = 0; request->Get_BoolPrm("JSON") && i < entries->NodeCount(); ++i) {
    TXMLNodes* entry = entries->GetNode(i);
    const AnsiString date = entry->GetValue("Date");
    if (!date.empty()) entry->SetIntVal("UsedDate", qrv::ISO8601ToDate(date));
  }
  if (!exchanger->CheckPropHistory(qrv::NodeInterface(item).Get(), qrv::NodeInterface(entries).Get(), plat::WordFalse))
    return;
  // The item is brought up to date first, because the reply is read from it.
  RefreshParamFromExchanger(&context, exchanger.Get(), item);
  TXMLNodes* reply = request->CreateResult()->Get_Handle();
  reply->SetBoolVal("Result", true);
  for (const char* name : {"ObjRef", "Value", "EditVal", "CheckState"}) reply->SetValue(name, item->GetValue(name));
}

void SetParamPropertyCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  const Integer id = static_cast<Integer>(request->Get_IntPrm("ID"));
  if (id == 0) return;
  TParamChange change{context, request};
  change.ItemID = id;
  change.Groups = request->Get_Param("Groups");
  change.Dialog = context.GetParamNodes(request->Get_Param("Path"));
  if (!change.Dialog) return;
  // Recorded before the first modification of the dialog, so that the history holds the state
  // preceding this change.
  RecordParamHistory(change.Dialog);
  const Integer refresh = change.Dialog->IndexOfName("NeedRefresh");
  if (refresh >= 0) change.Dialog->Delete(refresh);
  change.Item = FindParamItemByID(change.Dialog, id);
  if (!change.Item) return;
  ReadClientInput(change);
  const bool accepted = CloseUpAccepted(change);
  // Null here means the close-up handler removed the item, leaving nothing to mark or answer.
  if (!change.Item) return;
  if (accepted) ApplyChange(change);
  // Done for a refused pick too. Such a pick skips ApplyChange and OnChange but is still answered,
  // so the client gets the item's actual values back in place of its own.
  MarkParamNotStored(change.Item);
  if (accepted) {
    TVariant ignored;
    ExecParamEvent(ignored, &context, "OnChange", change.Item, nullptr, -1);
    // When OnChange removes the item, the command ends without reply values, saved settings or an
    // audit record.
    if (!ItemStillThere(change)) return;
  }
  ReplyItemValues(change);
  StoreUserValues(change);
  change.Dialog->SetBoolVal("ParamModified", true);
  // Runs last and reads the item's current value, so the record shows what OnChange left there.
  AuditChange(change);
}

}  // namespace ablrunner
