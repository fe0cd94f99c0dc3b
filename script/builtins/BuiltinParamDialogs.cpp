#include "BuiltinParamDialogs.h"

#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinPaths.h"
#include "BuiltinTexts.h"
#include "DateUtils.h"
#include "SrvUtils.h"
#include "Threads.h"
#include "XMLRequest.h"
#include "uParamDialog.h"
#include "uParamLayout.h"
#include "uParamValues.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qrv::abl {

namespace {

enum TParamListMember : Integer {
  plTitle = 1231,
  plAdd = 1232,
  plClear = 1233,
  plItem = 1234,
  plValue = 1235,
  plCheck = 1236,
  plModified = 1237,
  plInitProgress = 1238,
  plDoneProgress = 1239,
  plStepProgress = 1240,
  plBeginUpdate = 1241,
  plEndUpdate = 1242,
  plLoadValues = 1243,
  plSaveValues = 1244,
  plCount = 1245,
  plParam = 1246,
  plFindItem = 1247,
  plSplitSize = 1248,
  plTag = 1249,
  plIndex = 1250,
  plCheckParams = 1251,
  plLayout = 1252,
  plFromParamSet = 1253,
  plHelpContext = 1255,
  plJSON = 1256,
};
enum TParamDialogMember : Integer {
  pdCaption = 1281,
  pdExecute = 1282,
  pdAddPage = 1283,
  pdClearPage = 1284,
  pdPageEvent = 1285,
  pdButtonsOn = 1286,
  pdButtonsOff = 1287,
  pdButtonEvent = 1288,
  pdButton = 1289,
};
enum TDialogButtonMember : Integer { dbCaption = 1261, dbEnabled = 1262, dbVisible = 1263 };

// "Режим" of a dialog filled from a stored parameter set always has it.
constexpr Integer BuildFromScript = 8;
// Buttons at 0-based positions below this one start hidden.
constexpr Integer FirstShownButton = 7;
constexpr const char* DefaultCaption = "Параметры";
// How often the script looks whether the event thread of its dialog ended.
constexpr auto EventThreadPoll = std::chrono::milliseconds(10);
constexpr Integer JSONWithValues = 1;

using TSessionContext = qrv::TSessionContext;

Integer DialogArg(const TBuiltinCall& call, Integer index) { return static_cast<Integer>(call.IntParam(index)); }

// The short title: the part after the last backslash.
AnsiString ShortTitle(const AnsiString& title) {
  const size_t slash = title.rfind('\\');
  return slash == AnsiString::npos ? title : title.substr(slash + 1);
}

void SetShortTitle(TXMLNodes& dialog, const AnsiString& value) {
  const AnsiString title = dialog.GetValue("Title");
  const size_t slash = title.rfind('\\');
  dialog.SetValue("Title", slash == AnsiString::npos || slash == 0 ? value : title.substr(0, slash) + "\\" + value);
}

TXMLNodes* AddParam(TBuiltinCall& call, TXMLNodes& dialog) {
  TXMLNodes* item = ablrunner::AddParamItemNode(&dialog);
  const AnsiString name = call.TextParam(0);
  const AnsiString label = call.TextParam(1);
  const AnsiString value = call.TextParam(5);
  const Integer style = DialogArg(call, 3);
  item->SetValue("Name", name);
  item->SetValue("ShortName", label.empty() ? name : label);
  item->SetIntVal("Level", call.IntParam(2));
  item->SetIntVal("EditStyle", style);
  item->SetValue("EditMask", call.TextParam(4));
  item->SetValue("Value", value);
  if ((style & ablrunner::psDate) && !value.empty())
    item->SetIntVal("ObjRef", qrv::DateToIntDate(qrv::AnyStrToDate(value)));
  return item;
}

// The parameter a label names; with a default argument a missing one is
// nil, without one it is the error naming the label.
TXMLNodes* LabelledParam(TBuiltinCall& call, TXMLNodes& dialog) {
  return ablrunner::FindParamItem(&dialog, call.TextParam(0), call.ParamCount < 2);
}

void ReadValue(TBuiltinCall& call, TXMLNodes& dialog) {
  TXMLNodes* item = LabelledParam(call, dialog);
  TSessionContext context(call.Session());
  call.SetTextResult(item ? ablrunner::GetParamItemText(&context, item, false) : AnsiString(call.TextParam(1)));
}

void ReadIntValue(TBuiltinCall& call, TXMLNodes& dialog, const char* name) {
  TXMLNodes* item = LabelledParam(call, dialog);
  call.Processor.SetIntResult(item ? item->GetIntVal(name) : call.IntParam(1));
}

TXMLNodes* FindFirstParam(TBuiltinCall& call, TXMLNodes& dialog) {
  for (Integer i = 0; i < call.ParamCount; ++i)
    if (TXMLNodes* item = ablrunner::FindParamItem(&dialog, call.TextParam(i), false)) return item;
  return nullptr;
}

void CheckParams(TBuiltinCall& call, TXMLNodes& dialog) {
  auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, 0, &IsListObject));
  if (!list) return;
  list->Clear();
  for (Integer i = 0; i < ablrunner::GetParamItemCount(&dialog); ++i) {
    const TXMLNodes* item = ablrunner::GetParamItem(&dialog, i);
    list->AddObjectValue(item->GetValue("ShortName"), static_cast<NativeInt>(item->GetIntVal("ObjRef")));
  }
}

bool ServeListGet(TBuiltinCall& call, TXMLNodes& dialog) {
  TProcessor& p = call.Processor;
  TSessionContext context(call.Session());
  switch (call.Index) {
    case plTitle: {
      const AnsiString title = dialog.GetValue("Title");
      call.SetTextResult(call.IntParam(0) != 0 ? title : ShortTitle(title));
      break;
    }
    case plAdd:
      if (call.Watching()) return p.DisableWatch(), true;
      ReturnDialogNode(call, AddParam(call, dialog));
      break;
    case plClear: ablrunner::ClearParamDialog(&dialog); break;
    case plItem: ReturnDialogNode(call, ablrunner::FindParamItem(&dialog, call.TextParam(0), true)); break;
    case plValue: ReadValue(call, dialog); break;
    case plCheck: ReadIntValue(call, dialog, "CheckState"); break;
    case plIndex: ReadIntValue(call, dialog, "ObjRef"); break;
    case plModified: p.SetIntResult(dialog.GetIntVal("ParamModified")); break;
    case plBeginUpdate: dialog.BeginUpdate(); break;
    case plEndUpdate: dialog.EndUpdate(); break;
    case plLoadValues: ablrunner::LoadParamValues(&context, &dialog, call.TextParam(0)); break;
    case plSaveValues: ablrunner::SaveParamValues(&context, &dialog, call.TextParam(0)); break;
    case plCount: p.SetIntResult(ablrunner::GetParamItemCount(&dialog)); break;
    case plParam: ReturnDialogNode(call, ablrunner::GetParamItem(&dialog, call.PositionParam(0))); break;
    case plFindItem: ReturnDialogNode(call, FindFirstParam(call, dialog)); break;
    case plSplitSize: p.SetIntResult(dialog.GetIntVal("SplitSize")); break;
    case plTag: p.SetIntResult(dialog.Tag()); break;
    case plCheckParams: CheckParams(call, dialog); break;
    case plLayout: call.SetTextResult(ablrunner::GetParamDialogLayout(&context, &dialog)); break;
    case plHelpContext: p.SetIntResult(dialog.GetIntVal("HelpContext")); break;
    case plJSON: call.SetTextResult(dialog.GetJSONString(JSONWithValues)); break;
    case plFromParamSet:
      if (call.Context)
        call.Context->PrepareParamDialog(&dialog, call.LayoutKeyParam(0), DialogArg(call, 1) | BuildFromScript,
                                         DialogArg(call, 2));
      break;
    default: return false;
  }
  return true;
}

// The client's progress indicator works without the dialog's lock: its
// requests wait for the client.
bool IsProgressMember(Integer index) {
  return index == plInitProgress || index == plDoneProgress || index == plStepProgress;
}

bool ServeProgress(TBuiltinCall& call) {
  TBuiltinContext* context = call.Context;
  if (!context) return true;
  if (call.Index == plInitProgress) context->InitProgress(AnsiString(), DialogArg(call, 0), false);
  else if (call.Index == plDoneProgress) context->DoneProgress();
  else context->StepProgress();
  return true;
}

// An assignment; false for a number the list does not assign.
bool ServeListSet(TBuiltinCall& call, TXMLNodes& dialog) {
  TProcessor& p = call.Processor;
  TSessionContext context(call.Session());
  switch (call.Index) {
    case plTitle:
      if (call.IntParam(0) != 0) dialog.SetValue("Title", call.AssignedText());
      else SetShortTitle(dialog, call.AssignedText());
      break;
    case plValue:
      ablrunner::SetParamItemText(&context, ablrunner::FindParamItem(&dialog, call.TextParam(0), true),
                                  call.AssignedText(), true);
      break;
    case plCheck:
    case plIndex: {
      TXMLNodes* item = ablrunner::FindParamItem(&dialog, call.TextParam(0), true);
      item->SetIntVal(call.Index == plCheck ? "CheckState" : "ObjRef", p.IntResult());
      ablrunner::MarkParamNotStored(item);
      break;
    }
    case plModified: dialog.SetIntVal("ParamModified", p.IntResult()); break;
    case plSplitSize: dialog.SetIntVal("SplitSize", p.IntResult()); break;
    case plTag: dialog.SetTag(static_cast<NativeInt>(p.IntResult())); break;
    case plLayout: ablrunner::SetParamDialogLayout(&context, &dialog, call.AssignedText()); break;
    case plHelpContext: dialog.SetIntVal("HelpContext", p.IntResult()); break;
    default: return false;
  }
  MarkDialogRefresh(&dialog);
  return true;
}

// ---- buttons

TXMLNodes* Button(TBuiltinCall& call, TXMLNodes& dialog) {
  const Int64 number = call.IntParam(0);
  if (number <= 0) return nullptr;
  if (number > MaxDialogButtons) throw EWorkFlowError(TooManyButtonsText(MaxDialogButtons));
  TXMLNodes* buttons = dialog.NodeByName("Buttons", true);
  while (buttons->NodeCount() < number) {
    const bool hidden = buttons->NodeCount() < FirstShownButton;
    buttons->CreateNode("Item")->SetBoolVal("Hidden", hidden);
  }
  return buttons->GetNode(static_cast<Integer>(number - 1));
}

// ---- showing the dialog

// Where the waiting script can be reached: its processor and its code, so
// an event the user sets off comes back into it.
void PrepareProcessorEntries(TBuiltinCall& call, TXMLNodes& dialog) {
  TXMLNodes* entries = dialog.NodeByName("Processor", true);
  entries->ClearNodes();
  entries->Clear();
  entries->AddObjectValue("$Proc", reinterpret_cast<NativeInt>(&call.Processor));
  entries->AddObjectValue("$Code", reinterpret_cast<NativeInt>(call.Processor.Code()));
  entries->AddObjectValue(DialogEventThreadEntry, 0);
  if (dialog.GetValue("Caption").empty()) dialog.SetValue("Caption", DefaultCaption);
}

// A showing started from inside an event of a dialog already shown (by a
// stored program on a processor of its own) writes its own processor into
// the dialog's entries. When it ends, however it ends, the showing still
// waiting further out gets its entries back: left behind, they would name a
// processor and code that are gone by then.
class TEntriesBack {
 public:
  TEntriesBack(TBuiltinCall& call, TXMLNodes& dialog) : FCall(call), FDialog(dialog) {
    const TXMLNodes* entries = dialog.NodeByName("Processor");
    const Integer proc = entries ? entries->IndexOf("$Proc") : -1;
    if (proc < 0) return;
    FHad = true;
    FProc = entries->GetObjectValue(proc);
    FCode = Value(*entries, "$Code");
    FThread = Value(*entries, DialogEventThreadEntry);
  }
  ~TEntriesBack() {
    if (!FHad) return;
    const auto lock = LockDialogs(FCall);
    TXMLNodes* entries = FDialog.NodeByName("Processor");
    if (!entries) return;
    entries->ClearNodes();
    entries->Clear();
    entries->AddObjectValue("$Proc", FProc);
    entries->AddObjectValue("$Code", FCode);
    entries->AddObjectValue(DialogEventThreadEntry, FThread);
  }
  TEntriesBack(const TEntriesBack&) = delete;
  TEntriesBack& operator=(const TEntriesBack&) = delete;

 private:
  static NativeInt Value(const TXMLNodes& entries, const AnsiString& name) {
    const Integer line = entries.IndexOf(name);
    return line >= 0 ? entries.GetObjectValue(line) : 0;
  }

  TBuiltinCall& FCall;
  TXMLNodes& FDialog;
  bool FHad = false;
  NativeInt FProc = 0;
  NativeInt FCode = 0;
  NativeInt FThread = 0;
};

// The dialog is marked as waiting from here until the scope ends, however
// it ends.
class TWaitingMark {
 public:
  TWaitingMark(TBuiltinContext* context, TXMLNodes* dialog) : FContext(context), FDialog(dialog) {
    if (FContext) FContext->SetParamDialogWaiting(FDialog, true);
  }
  ~TWaitingMark() {
    if (FContext) FContext->SetParamDialogWaiting(FDialog, false);
  }
  TWaitingMark(const TWaitingMark&) = delete;
  TWaitingMark& operator=(const TWaitingMark&) = delete;

 private:
  TBuiltinContext* FContext = nullptr;
  TXMLNodes* FDialog = nullptr;
};

Integer EventThreadID(TBuiltinCall& call, TXMLNodes& dialog) {
  const auto lock = LockDialogs(call);
  const TXMLNodes* entries = dialog.NodeByName("Processor");
  const Integer line = entries ? entries->IndexOf(DialogEventThreadEntry) : -1;
  return line >= 0 ? static_cast<Integer>(entries->GetObjectValue(line)) : 0;
}

// An event of the dialog may still run on the thread the client's request
// started: the script goes on only once that thread has left the session,
// asked to stop meanwhile. This happens however the showing ends; on an
// error of its own the showing's error is the one that goes on.
class TEventThreadWait {
 public:
  TEventThreadWait(TBuiltinCall& call, TXMLNodes& dialog) : FCall(call), FDialog(dialog) {}
  ~TEventThreadWait() {
    if (FDone) return;
    try {
      Wait();
    } catch (...) {
    }
  }
  TEventThreadWait(const TEventThreadWait&) = delete;
  TEventThreadWait& operator=(const TEventThreadWait&) = delete;
  void Finish() {
    FDone = true;
    if (!Wait()) throw EWorkFlowError(DialogEventStillRunningText());
  }

 private:
  // False when the thread is still there at the deadline. A stop the
  // script had been asked for before, or is asked for meanwhile from
  // outside, stays asked.
  bool Wait() {
    const Integer threadID = EventThreadID(FCall, FDialog);
    IClientSession* session = FCall.Session();
    if (threadID == 0 || static_cast<plat::DWORD>(threadID) == plat::GetCurrentThreadId() || !session ||
        !session->GetRequestThread(threadID))
      return true;
    TProcessor& p = FCall.Processor;
    TBuiltinContext* context = FCall.Context;
    const Integer requests = context ? context->StopRequests() : 0;
    // Read first: a read that fails must not leave the script stopped.
    const auto deadline = std::chrono::steady_clock::now() + DialogEventWait(context);
    const bool stopped = p.Stop.exchange(true);
    bool ended = false;
    while (!(ended = session->GetRequestThread(threadID) == nullptr) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(EventThreadPoll);
    if (ended && (!context || context->StopRequests() == requests)) p.Stop = stopped;
    return ended;
  }

  TBuiltinCall& FCall;
  TXMLNodes& FDialog;
  bool FDone = false;
};

// Entered under the dialog's lock, which is let go while the client shows
// the dialog.
void Execute(TBuiltinCall& call, TXMLNodes& dialog, std::unique_lock<TParamsLock>& lock) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const TEntriesBack outer(call, dialog);
  PrepareProcessorEntries(call, dialog);
  const AnsiString path = dialog.GetValue("Path");
  if (lock.owns_lock()) lock.unlock();
  // An event of an outer dialog may hold the trees further up this thread;
  // the client reads them on its own threads while it shows this one.
  const TParamsLockRelease released(call.Context ? &call.Context->ParamsLock() : nullptr);
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Module("programs");
  request->Set_Token("ExecuteParamDialog");
  if (call.IntParam(0) != 0) request->Set_IntPrm("ExecEvent", call.IntParam(0));
  request->Set_Param("Path", path);
  if (call.IntParam(1) != 0) request->Set_IntPrm("CloseAfterEvent", 1);
  Integer result = 0;
  TEventThreadWait eventThread(call, dialog);
  {
    const TWaitingMark waiting(call.Context, &dialog);
    const TXMLNodes* reply = call.Context ? call.Context->HandleClientRequest(*request) : nullptr;
    result = reply ? static_cast<Integer>(reply->GetIntVal("Result")) : 0;
  }
  eventThread.Finish();
  call.Processor.SetIntResult(result);
}

bool ServeDialogGet(TBuiltinCall& call, TXMLNodes& dialog) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case pdCaption: call.SetTextResult(dialog.GetValue("Caption")); break;
    case pdAddPage: ablrunner::AddParamPage(&dialog, call.TextParam(0)); break;
    case pdClearPage:
      if (call.PositionParam(0) >= 0) ablrunner::DeleteParamPageItems(&dialog, call.PositionParam(0));
      break;
    case pdPageEvent: p.SetIntResult(dialog.GetIntVal("PageEvent")); break;
    case pdButtonsOn: dialog.SetBoolVal("Buttons", true); break;
    case pdButtonsOff: dialog.SetBoolVal("Buttons", false); break;
    case pdButtonEvent: p.SetIntResult(dialog.GetIntVal("ButtonEvent")); break;
    case pdButton: ReturnDialogNode(call, Button(call, dialog)); break;
    default: return false;
  }
  return true;
}

bool ServeDialogSet(TBuiltinCall& call, TXMLNodes& dialog) {
  const Int64 value = call.Processor.IntResult();
  switch (call.Index) {
    case pdCaption: dialog.SetValue("Caption", call.AssignedText()); break;
    case pdPageEvent: dialog.SetIntVal("PageEvent", value); break;
    case pdButtonEvent: ablrunner::SetParamEventHandler(&dialog, "ButtonEvent", value, true); break;
    default: return false;
  }
  return true;
}

// 1 unless the flag is set; 0 assigned sets it.
void ReadShown(TBuiltinCall& call, const TXMLNodes& node, const char* flag) {
  call.Processor.SetIntResult(node.GetBoolVal(flag) ? 0 : 1);
}

}  // namespace

std::chrono::milliseconds DialogEventWait(TBuiltinContext* context) {
  const Integer ms = PositiveScriptSetting(context, DialogEventWaitSetting, DefaultDialogEventWaitMs);
  return std::chrono::milliseconds(std::min(ms, MaxDialogEventWaitMs));
}

std::unique_lock<TParamsLock> LockDialogs(const TBuiltinCall& call) {
  return call.Context ? std::unique_lock<TParamsLock>(call.Context->ParamsLock())
                      : std::unique_lock<TParamsLock>();
}

void ReturnDialogNode(TBuiltinCall& call, TXMLNodes* node) {
  TLiveObject live;
  if (node && !call.Processor.Objects().Find(node, live)) call.Processor.Objects().Lend(node);
  call.Processor.SetPtrResult(node);
}

void MarkDialogRefresh(TXMLNodes* dialog) {
  if (dialog) dialog->SetBoolVal("NeedRefresh", true);
}

// Every entry takes the lock before it looks at its object: another
// thread may free the node meanwhile.
bool ParamListGet(TBuiltinCall& call) {
  auto lock = LockDialogs(call);
  auto* dialog = call.As<TXMLNodes>();
  if (!dialog) {
    call.Processor.ClearResult();
    return true;
  }
  if (IsProgressMember(call.Index)) {
    if (lock.owns_lock()) lock.unlock();
    return ServeProgress(call);
  }
  return ServeListGet(call, *dialog);
}

bool ParamListSet(TBuiltinCall& call) {
  const auto lock = LockDialogs(call);
  auto* dialog = call.As<TXMLNodes>();
  if (!dialog) return true;
  return ServeListSet(call, *dialog);
}

bool ParamDialogGet(TBuiltinCall& call) {
  auto lock = LockDialogs(call);
  auto* dialog = call.As<TXMLNodes>();
  if (!dialog) {
    if (call.Index >= pdCaption && call.Index <= pdButton) call.Processor.ClearResult();
    return call.Index >= pdCaption && call.Index <= pdButton;
  }
  if (call.Index == pdExecute) return Execute(call, *dialog, lock), true;
  return ServeDialogGet(call, *dialog);
}

bool ParamDialogSet(TBuiltinCall& call) {
  const auto lock = LockDialogs(call);
  auto* dialog = call.As<TXMLNodes>();
  if (!dialog) return call.Index >= pdCaption && call.Index <= pdButton;
  return ServeDialogSet(call, *dialog);
}

bool DialogButtonGet(TBuiltinCall& call) {
  const auto lock = LockDialogs(call);
  auto* button = call.As<TXMLNodes>();
  TProcessor& p = call.Processor;
  if (!button) return p.ClearResult(), true;
  switch (call.Index) {
    case dbCaption: call.SetTextResult(button->GetValue("Caption")); break;
    case dbEnabled: ReadShown(call, *button, "Disabled"); break;
    case dbVisible: ReadShown(call, *button, "Hidden"); break;
    default: return false;
  }
  return true;
}

bool DialogButtonSet(TBuiltinCall& call) {
  const auto lock = LockDialogs(call);
  auto* button = call.As<TXMLNodes>();
  if (!button) return true;
  const bool off = call.Processor.IntResult() == 0;
  switch (call.Index) {
    case dbCaption: button->SetValue("Caption", call.AssignedText()); break;
    case dbEnabled: button->SetBoolVal("Disabled", off); break;
    case dbVisible: button->SetBoolVal("Hidden", off); break;
    default: return false;
  }
  return true;
}

bool IsDialogNodeObject(const TLiveObject& object) { return dynamic_cast<TXMLNodes*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
