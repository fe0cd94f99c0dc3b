#include "uParamBuild.h"

#include "ABLX.h"
#include "BuiltinContext.h"
#include "BuiltinParamDialogs.h"
#include "CfgRegistry.h"
#include "Collation.h"
#include "ComStream.h"
#include "ConfigX.h"
#include "DateUtils.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "RegistryInf.h"
#include "SrvUtils.h"
#include "Threads.h"
#include "XMLTreeItf.h"
#include "mABLRunner.h"
#include "uParamDialog.h"
#include "uParamIntf.h"
#include "uParamMultiValues.h"
#include "uParamValues.h"
#include "uProcessors.h"
#include "uRunnerContext.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace ablrunner {

using plat::Int64;
using plat::NativeInt;
using plat::TComPtr;
using plat::TVariant;

namespace {

constexpr Integer dtHandBook = 14;
constexpr Integer dtDateTime = 2400;
constexpr Integer dtTempText = 2655;
constexpr Integer dtTempMemo = 2797;
constexpr const char* BooksModuleCLSID = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}";
constexpr const char* MapInitProgram = "Инициализация";

// Dialogs whose showing script waits for the user now, with how many
// showings of each are open (an event may show its own dialog again);
// another request's thread asks while the showing one marks and unmarks.
std::mutex WaitingLock;
std::map<const TXMLNodes*, Integer> WaitingDialogs;

bool IsParamDialogWaiting(const TXMLNodes* dialog) {
  std::lock_guard<std::mutex> guard(WaitingLock);
  return WaitingDialogs.count(dialog) != 0;
}

Int64 NodeAddress(const void* node) { return static_cast<Int64>(reinterpret_cast<NativeInt>(node)); }

Integer IntAttr(const TXMLNodes* node, const char* name) { return static_cast<Integer>(node->GetIntVal(name)); }

// The node's parent, its parent's parent and so on up to the top.
std::vector<TXMLNodes*> AncestorsOf(const TXMLNodes* node) {
  std::vector<TXMLNodes*> ancestors;
  for (TXMLNodes* parent = node->Parent(); parent; parent = parent->Parent()) ancestors.push_back(parent);
  return ancestors;
}

// A handler may free its own item or a branch above it (clearing the
// dialog does both). Only the top is taken to outlive it, so the links are
// checked from the top down by address, touching only nodes still linked.
bool StillInTree(const TXMLNodes* node, const std::vector<TXMLNodes*>& ancestors) {
  for (size_t i = ancestors.size(); i > 0; --i) {
    const TXMLNodes* child = i > 1 ? ancestors[i - 2] : node;
    if (ancestors[i - 1]->IndexOfNode(child) < 0) return false;
  }
  return true;
}

// The module's own machine lends the nodes to the run, so the program may
// use them as objects; a machine of another kind gets their addresses.
TVariant RunParamProgram(TSessionContext* context, Integer progID, TVariant params,
                         const std::vector<plat::TObject*>& lent) {
  TComPtr<qrv::IABLMachine> machine;
  if (!context || progID <= 0 || !context->CheckInterface(machine)) return TVariant();
  if (auto* runner = dynamic_cast<TpmABLRunner*>(machine.Get())) {
    const TContextUse use = runner->UseContext(context->Session());
    return use ? use->ExecABLProgram(progID, params, lent) : TVariant();
  }
  TVariant result;
  machine->ExecProgram(result, context->Session(), progID, params);
  return result;
}

// The entries a showing script leaves on its dialog: its processor, its code
// and the thread that runs one of its routines for another request.
// Nil unless both the processor and the code are there, found by name.
constexpr const char* ProcessorEntry = "$Proc";
constexpr const char* CodeEntry = "$Code";

TXMLNodes* ShowingEntries(TXMLNodes* dialog) {
  TXMLNodes* entries = dialog ? dialog->NodeByName("Processor") : nullptr;
  return entries && entries->IndexOf(ProcessorEntry) >= 0 && entries->IndexOf(CodeEntry) >= 0 ? entries : nullptr;
}

// The processor of the showing script while it waits in its dialog; nil
// otherwise. The processor is looked for among the live ones: its address
// in the entries is never followed before that.
qrv::abl::TProcessor* WaitingProcessor(TXMLNodes* dialog, TXMLNodes* entries, qrv::abl::TSegmentStream*& code) {
  if (!entries || !IsParamDialogWaiting(dialog)) return nullptr;
  const NativeInt processor = entries->GetObjectValue(entries->IndexOf(ProcessorEntry));
  code = reinterpret_cast<qrv::abl::TSegmentStream*>(entries->GetObjectValue(entries->IndexOf(CodeEntry)));
  if (!code || !TDebugProcessor::CheckPointerObject(reinterpret_cast<const void*>(processor))) return nullptr;
  return reinterpret_cast<TDebugProcessor*>(processor);
}

// Notes the calling thread as the one running a routine of the waiting
// script: once the client has answered, the script waits for it.
void NoteEventThread(TXMLNodes* entries) {
  const Integer thread = entries->IndexOf(qrv::abl::DialogEventThreadEntry);
  if (thread >= 0) entries->PutObjectValue(thread, static_cast<NativeInt>(plat::GetCurrentThreadId()));
}

// A button's note lasts only while its routine runs: an earlier event's
// thread is put back afterwards unless the routine freed the entries.
class TEventThreadNote {
 public:
  TEventThreadNote(TXMLNodes* dialog, TXMLNodes* entries)
      : FDialog(dialog), FEntries(entries), FLine(entries->IndexOf(qrv::abl::DialogEventThreadEntry)) {
    if (FLine >= 0) FEarlier = entries->GetObjectValue(FLine);
    NoteEventThread(entries);
  }
  ~TEventThreadNote() {
    if (FLine >= 0 && FDialog->IndexOfNode(FEntries) >= 0 && FLine < FEntries->Count())
      FEntries->PutObjectValue(FLine, FEarlier);
  }
  TEventThreadNote(const TEventThreadNote&) = delete;
  TEventThreadNote& operator=(const TEventThreadNote&) = delete;

 private:
  TXMLNodes* FDialog = nullptr;
  TXMLNodes* FEntries = nullptr;
  Integer FLine = -1;
  NativeInt FEarlier = 0;
};

TVariant ProcessorResult(qrv::abl::TProcessor& processor) {
  switch (processor.ResultType()) {
    case qrv::abl::vtFloat: return TVariant(processor.FltResult());
    case qrv::abl::vtChars: return TVariant(processor.StrResult()->AsAnsiString());
    case qrv::abl::vtInt: return TVariant(processor.IntResult());
    case qrv::abl::vtObj: return TVariant(NodeAddress(processor.PtrResult()));
    default: return TVariant();
  }
}

// Runs routine address of the script with the script's code swapped in:
// push puts argCount arguments on its stack, and however the routine ends
// they are dropped and the processor gets its own code back.
template <typename TPush>
bool CallShowingScript(qrv::abl::TProcessor& processor, qrv::abl::TSegmentStream* code, Integer address,
                       Integer argCount, TPush push) {
  // Swapping the code may cut the position, which the script needs intact.
  struct TGiveBack {
    qrv::abl::TProcessor& Processor;
    qrv::abl::TSegmentStream* Code;
    Integer Pos;
    ~TGiveBack() {
      Processor.AssignCode(Code);
      if (Code) Processor.Jump(Pos);
    }
  } giveBack{processor, processor.Code(), processor.CodePos()};
  processor.AssignCode(code);
  push(processor);
  struct TPop {
    qrv::abl::TProcessor& Processor;
    Integer Count;
    ~TPop() {
      for (Integer i = 0; i < Count; ++i) Processor.Pop();
    }
  } pop{processor, argCount};
  // A routine that leaves no result must not answer the script's last one.
  processor.ClearResult();
  return qrv::abl::CallScriptProc(processor, address, argCount);
}

// The routine takes the item, the data and the extra number, in that order.
TVariant RunScriptRoutine(qrv::abl::TProcessor& processor, qrv::abl::TSegmentStream* code, Integer address, TXMLNodes* item,
                          plat::TObject* data, Integer extra) {
  constexpr Integer EventArgCount = 3;
  const bool ran = CallShowingScript(processor, code, address, EventArgCount, [&](qrv::abl::TProcessor& p) {
    p.PushInt(extra);
    p.PushPtr(data);
    p.PushPtr(item);
  });
  return ran ? ProcessorResult(processor) : TVariant();
}

// Event attributes that may hold a routine of the showing script: those of
// its items and its buttons.
constexpr const char* ItemEvents[] = {"OnChange", "OnDropDown", "OnEdit", "OnCloseUpList"};
constexpr const char* ButtonClickEvent = "OnClick";

bool HoldsHandler(const TXMLNodes* node, const char* name, Integer address) {
  Int64 handler = 0;
  return ReadParamInt(node->GetValue(name), handler) && handler == address && IsParamRoutine(node, name, handler);
}

bool AnyItemHolds(TXMLNodes* dialog, Integer address) {
  for (Integer i = 0; i < GetParamItemCount(dialog); ++i)
    for (const char* event : ItemEvents)
      if (HoldsHandler(GetParamItem(dialog, i), event, address)) return true;
  return false;
}

bool AnyButtonHolds(TXMLNodes* dialog, Integer address) {
  TXMLNodes* buttons = dialog->NodeByName("Buttons");
  for (Integer i = 0; buttons && i < buttons->NodeCount(); ++i)
    if (HoldsHandler(buttons->GetNode(i), ButtonClickEvent, address)) return true;
  return false;
}

void CopyValueList(TXMLNodes* item, qrv::IAnsiStrings* list) {
  const bool fillValue = item->GetValue("Value").empty() && (IntAttr(item, "EditStyle") & psPickOne) != 0;
  const Int64 ref = item->GetIntVal("ObjRef");
  TXMLNodes* values = item->NodeByName("Values", true);
  values->Clear();
  for (Integer i = 0; i < list->Get_Count(); ++i) {
    const AnsiString text = list->Get_Item(i);
    const Int64 object = list->Get_ObjRef(i);
    values->AddObjectValue(text, static_cast<NativeInt>(object));
    if (fillValue && object == ref) item->SetValue("Value", text);
  }
}

void CheckExchangerDefault(TSessionContext* context, TXMLNodes* item, qrv::IParamExchanger* exchanger) {
  const TComPtr<qrv::IParamProperty> property = NewParamProperty(context, item);
  // The exchanger speaks 32 bits; a wider reference it hands back as it got
  // it must not come back cut.
  const Integer offered = static_cast<Integer>(item->GetIntVal("ObjRef"));
  Integer ref = offered;
  if (!exchanger->CheckDefaultValue(property.Get(), ref)) return;
  if (ref != offered) item->SetIntVal("ObjRef", ref);
  const Integer check = exchanger->GetCheckState(property.Get());
  if (check != -1) item->SetIntVal("CheckState", check);
}

void PrepareMapItem(TSessionContext* context, qrv::IParamSettings* settings, TXMLNodes* item,
                    qrv::IParamExchanger* exchanger) {
  const AnsiString initial = item->GetValue("InitialValue");
  if (!initial.empty()) item->SetIntVal("ObjRef", plat::StrToInt64Def(initial, 0));
  if (item->GetValue("OnDropDown").empty()) {
    const TComPtr<qrv::IAnsiStrings> list = settings->GetParamValueList(IntAttr(item, "ID"));
    if (list && list->Get_Count() > 0) CopyValueList(item, list.Get());
  }
  if (exchanger) CheckExchangerDefault(context, item, exchanger);
  const Integer init = IntAttr(item, "OnInitialize");
  if (init != 0 && init < FirstDeferredInitProgram)
    RunParamProgram(context, std::abs(init), TVariant(NodeAddress(item)), {item});
}

// ---- the reply

struct TWriteState {
  TSessionContext* Context = nullptr;
  qrv::TRegistryHelper Settings;
  bool Open = false;
  bool RestoreUser = false;
  bool JSON = false;
  qrv::TAnsiStrings Modules;  // "CLSID=webident"
};

AnsiString ModuleIdent(const qrv::TAnsiStrings& modules, const AnsiString& clsid) {
  for (Integer i = 0; i < modules.Count(); ++i)
    if (plat::AnsiSameText(modules.Names(i), clsid)) return modules.ValueFromIndex(i);
  return AnsiString();
}

void RestoreSnapshot(TWriteState& state, TXMLNodes* dialog, TXMLNodes* items) {
  dialog->SetValue("Sample", state.Settings.ReadString("Sample"));
  std::vector<TXMLNodes*> snapshot;
  for (Integer i = 0; i < items->NodeCount(); ++i) snapshot.push_back(items->GetNode(i));
  for (TXMLNodes* node : snapshot) {
    // Only addresses are compared: a node a handler removed is gone.
    bool present = false;
    for (Integer i = 0; i < items->NodeCount() && !present; ++i) present = items->GetNode(i) == node;
    if (!present) {
      state.Open = false;
      continue;
    }
    if (!RestoreParamItem(state.Settings, node)) continue;
    TVariant ignored;
    ExecParamEvent(ignored, state.Context, "OnChange", node, nullptr, -1);
  }
  dialog->IncludeFlag(pfUserValuesRestored);
}

// Temporary texts get a temporary object for their text instead of an
// object text of their own.
bool TakeObjectTexts(TSessionContext* context, TXMLNodes* item, Integer type) {
  if (type == dtYesNo) return (IntAttr(item, "EditStyle") & psReadOnly) == 0;
  if (type != dtTempText && type != dtTempMemo) return true;
  const AnsiString value = item->GetValue("Value");
  TComPtr<qrv::IABLMapper> mapper;
  if (!value.empty() && context->CheckInterface(mapper))
    item->SetIntVal("ObjRef", mapper->TemporaryObject(context->Session(), value.c_str()));
  return false;
}

void RefreshOwnTypeTexts(TSessionContext* context, TXMLNodes* item, qrv::TParamObjectInfo& info) {
  if (TakeObjectTexts(context, item, info.DataType)) {
    info.ObjRef = static_cast<NativeInt>(item->GetIntVal("ObjRef"));
    item->SetValue("Value", qrv::GetParamObjectText(info, true));
    item->SetValue("EditVal", qrv::GetParamObjectText(info, false));
  }
  if (info.DataType != dtYesNo) return;
  if (!info.IsNull) item->SetIntVal("CheckState", item->GetIntVal("ObjRef"));
  if (IntAttr(item, "EditStyle") & psReadOnly) {
    item->SetValue("Value", AnsiString());
    item->SetValue("EditVal", AnsiString());
  }
}

void RefreshDerivedTexts(TXMLNodes* item, qrv::TParamObjectInfo& info) {
  const Int64 ref = item->GetIntVal("ObjRef");
  const AnsiString value = item->GetValue("Value");
  if (info.DataType == dtDerivedDate && value.empty() && ref != 0) {
    const AnsiString text = qrv::IntDateToText(static_cast<Integer>(ref));
    item->SetValue("Value", text);
    item->SetValue("EditVal", text);
  } else if (info.DataType == dtDerivedChoice || info.DataType == dtDerivedFlags) {
    if (!value.empty() && ref == 0) item->SetIntVal("ObjRef", qrv::SetParamObjectText(info, value, nullptr));
    if (value.empty() && ref != 0) item->SetValue("Value", qrv::GetParamObjectText(info, true));
  }
}

void RefreshParamItemTexts(TSessionContext* context, TXMLNodes* item, bool json) {
  UpdateParamSelection(item);
  const AnsiString selection = GetParamSelectionText(context, item);
  if (!selection.empty()) {
    item->SetValue("Value", selection);
    item->SetValue("EditVal", selection);
    return;
  }
  if (!context) return;
  qrv::TParamObjectInfo info;
  if (ReadParamObjectInfo(context, info, item, item->GetValue("Value").empty()))
    RefreshOwnTypeTexts(context, item, info);
  else
    RefreshDerivedTexts(item, info);
  const Int64 ref = item->GetIntVal("ObjRef");
  if (json && (info.DataType == dtDerivedDate || info.DataType == dtDateTime) && ref != 0) {
    const AnsiString iso = qrv::DateToISO8601(static_cast<Integer>(ref));
    item->SetValue("Value", iso);
    item->SetValue("EditVal", iso);
  }
}

bool SetHandBookModule(TSessionContext* context, TXMLNodes* item, const qrv::TAnsiStrings& modules) {
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> book;
  if (IntAttr(item, "DataType") != dtHandBook || !context || !context->CheckInterface(books) ||
      !books->GetHandBook(item->GetValue("CLSID"), book) || !book)
    return false;
  item->SetIntVal("DataType", book->HandBookID());
  item->SetValue("Module", ModuleIdent(modules, BooksModuleCLSID));
  return true;
}

void PrepareReplyItem(TWriteState& state, TXMLNodes* item) {
  if (state.RestoreUser && !(state.Open && RestoreParamItem(state.Settings, item)))
    RefreshParamItemTexts(state.Context, item, state.JSON);
  const AnsiString clsid = item->GetValue("CLSID");
  if (!item->GetValue("Module").empty() || clsid.empty()) return;
  if (!SetHandBookModule(state.Context, item, state.Modules)) item->SetValue("Module", ModuleIdent(state.Modules, clsid));
}

void PrepareReplyItems(TWriteState& state, TXMLNodes* dialog, TXMLNodes* items) {
  items->SetValue("JSONType", "ParamItems");
  items->SetIsGroup(true);
  const AnsiString title = dialog->GetValue("Title");
  state.Open = state.RestoreUser && !title.empty() && OpenParamSettings(state.Context, title, state.Settings);
  if (state.Open) RestoreSnapshot(state, dialog, items);
  qrv::GetRegistryModuleList(&state.Modules);
  for (Integer i = 0; i < items->NodeCount(); ++i) PrepareReplyItem(state, items->GetNode(i));
}

}  // namespace

void SetParamDialogWaiting(TXMLNodes* dialog, bool waiting) {
  if (!dialog) return;
  std::lock_guard<std::mutex> guard(WaitingLock);
  if (waiting) {
    ++WaitingDialogs[dialog];
    return;
  }
  const auto it = WaitingDialogs.find(dialog);
  if (it != WaitingDialogs.end() && --it->second <= 0) WaitingDialogs.erase(it);
}

void PrepareParamDialog(TSessionContext* context, TXMLNodes* dialog, Integer mapID, Integer flags, Integer selector,
                        qrv::IParamExchanger* exchanger) {
  TComPtr<qrv::IParamSettings> settings;
  if (!dialog || !context || !context->CheckInterface(settings)) return;
  TXMLNodes* items = dialog->NodeByName("Items", true);
  settings->GetParamColumns(context->Session(), mapID, qrv::NodeInterface(items).Get(), flags, selector);
  dialog->SetValue("Title", settings->GetParamSetName(mapID, plat::WordTrue));
  dialog->SetIntVal("ParamMapID", mapID);
  for (Integer i = 0; i < items->NodeCount(); ++i) PrepareMapItem(context, settings.Get(), items->GetNode(i), exchanger);
  const Integer program = settings->GetSetupValue(mapID, MapInitProgram);
  if (program != 0) RunParamProgram(context, std::abs(program), TVariant(NodeAddress(dialog)), {dialog});
}

void ExecParamEvent(TVariant& result, TSessionContext* context, const AnsiString& eventName, TXMLNodes* item,
                    plat::TObject* data, Integer extra, const TParamEventCaller& caller) {
  result = TVariant();
  if (!item) return;
  std::unique_lock<qrv::TParamsLock> treeLock;
  if (caller.TreeLock) treeLock = std::unique_lock<qrv::TParamsLock>(*caller.TreeLock);
  Int64 handler = 0;
  if (!ReadParamInt(item->GetValue(eventName), handler) || handler == 0) return;
  const bool routine = IsParamRoutine(item, eventName, handler);
  // Without the attribute a handler that changes its own item does not
  // start itself again; it comes back however the handler ends.
  const Integer index = item->IndexOfName(eventName);
  if (index >= 0) item->Delete(index);
  struct TPutBack {
    TXMLNodes* Item;
    std::vector<TXMLNodes*> Ancestors;
    const AnsiString& Name;
    Int64 Handler;
    qrv::TParamsLock* Lock;
    ~TPutBack() {
      std::unique_lock<qrv::TParamsLock> guard;
      if (Lock) guard = std::unique_lock<qrv::TParamsLock>(*Lock);
      if (StillInTree(Item, Ancestors)) Item->SetIntVal(Name, Handler);
    }
  } putBack{item, AncestorsOf(item), eventName, handler, caller.TreeLock};
  TXMLNodes* dialog = GetParamDialogRoot(item);
  TXMLNodes* entries = ShowingEntries(dialog);
  qrv::abl::TSegmentStream* code = nullptr;
  qrv::abl::TProcessor* processor = routine ? WaitingProcessor(dialog, entries, code) : nullptr;
  // The note outlives this event, so the script waits for its thread.
  if (processor) NoteEventThread(entries);
  // A script's own assignment runs its routine on its own processor.
  if (!processor && routine && caller.Processor) {
    processor = caller.Processor;
    code = processor->Code();
  }
  // The trees' lock, held since the handler was read, stays held while the
  // routine runs on the waiting script's processor: a button another request
  // presses takes it too, so the two never run on that processor at once.
  if (treeLock && (!processor || processor == caller.Processor)) treeLock.unlock();
  if (processor) {
    result = RunScriptRoutine(*processor, code, static_cast<Integer>(handler), item, data, extra);
    return;
  }
  // A routine of a script that no longer waits runs nowhere.
  if (routine) return;
  TVariant params = data ? plat::VarArrayOf({TVariant(NodeAddress(item)), TVariant(NodeAddress(data)), TVariant(extra)})
                         : TVariant(NodeAddress(item));
  std::vector<plat::TObject*> lent{item};
  if (data) lent.push_back(data);
  result = RunParamProgram(context, static_cast<Integer>(std::abs(handler)), params, lent);
}

bool IsParamDialogHandler(TXMLNodes* dialog, Integer address) {
  if (!dialog || address <= 0) return false;
  return HoldsHandler(dialog, "ButtonEvent", address) || AnyButtonHolds(dialog, address) || AnyItemHolds(dialog, address);
}

Integer RunParamDialogButton(TXMLNodes* dialog, Integer address, Integer buttonID) {
  TXMLNodes* entries = ShowingEntries(dialog);
  qrv::abl::TSegmentStream* code = nullptr;
  qrv::abl::TProcessor* processor = WaitingProcessor(dialog, entries, code);
  if (!processor || !IsParamDialogHandler(dialog, address)) return 0;
  const TEventThreadNote threadNote(dialog, entries);
  const bool ran = CallShowingScript(*processor, code, address, 1,
                                     [buttonID](qrv::abl::TProcessor& p) { p.PushInt(buttonID); });
  return ran && processor->ResultType() == qrv::abl::vtInt ? static_cast<Integer>(processor->IntResult()) : 0;
}

void WriteParamDialog(TXMLNodes* dialog, TSessionContext* context, qrv::IXMLNodes* reply, bool restoreUser, bool json) {
  if (!dialog || !reply) return;
  const AnsiString name = reply->Get_Name();
  if (TXMLNodes* items = dialog->NodeByName("Items")) {
    TWriteState state;
    state.Context = context;
    state.RestoreUser = restoreUser;
    state.JSON = json;
    PrepareReplyItems(state, dialog, items);
  }
  const Integer refresh = dialog->IndexOfName("NeedRefresh");
  if (refresh >= 0) dialog->Delete(refresh);
  dialog->SetIntVal("History", GetParamHistoryState(dialog));
  dialog->AssignXNodes(reply, false);
  reply->Set_Name(name);
}

}  // namespace ablrunner
