#include "BuiltinOutput.h"

#include "AnsiStrings.h"
#include "BuiltinData.h"
#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinPaths.h"
#include "BuiltinStrings.h"
#include "BuiltinTexts.h"
#include "Com.h"
#include "DataSet.h"
#include "Files.h"
#include "SrvUtils.h"
#include "StringsX.h"
#include "XMLRequest.h"

namespace qrv::abl {

namespace {

enum TOutputProc : Integer {
  gpMessage = 1007, gpInitProgress = 1008, gpDoneProgress = 1009, gpStepProgress = 1010, gpShowDataSet = 1019,
  gpDialog = 1025,
  gpExecute = 1028, gpEditText = 1041, gpShowOutPut = 1043, gpHideOutPut = 1044, gpOutPutText = 1045,
  gpClearOutPut = 1046, gpSaveOutPut = 1047, gpSelectFile = 1051, gpParamSetsSetup = 1054, gpOutPutEnabled = 1063,
  gpCalculator = 1073, gpInputText = 1076, gpNewParamDialog = 1102, gpProgressText = 1103,
  gpProjectStatusOn = 1104, gpProjectStatusOff = 1105, gpSystemMessage = 1107, gpSelectFromList = 1130,
  gpRefreshProject = 1149, gpSelectImageIndex = 1101, gpNewModalDialog = 1126,
};

// Defaults of a message box called with fewer arguments.
constexpr const char* DefaultMessageText = "Сообщение";
constexpr Integer DefaultMessageType = 2;  // information
constexpr Integer DefaultButtons = 1;      // OK
// What a message box answers when no client does.
constexpr Integer MessageWithoutClient = 1;
// The option bit that runs a program on the server.
constexpr Int64 RunOnServer = 8;
// Room the joined output text starts with; it grows as the texts need.
constexpr size_t OutPutTextCapacity = 1024;
// The longest file name the client may send, as file systems allow.
constexpr size_t MaxClientFileName = 255;

using TRequestPtr = plat::TOwned<TXMLRequest>;

TRequestPtr NewRequest(const char* module, const char* token) {
  TRequestPtr request(plat::Construct<TXMLRequest>());
  request->Set_Module(module);
  request->Set_Token(token);
  return request;
}

// The client's answer, nil without a client or an answer.
TXMLNodes* Ask(TBuiltinCall& call, TXMLRequest& request) {
  return call.Context ? call.Context->HandleClientRequest(request) : nullptr;
}

Integer IntArg(const TBuiltinCall& call, Integer index) { return static_cast<Integer>(call.IntParam(index)); }

Integer ReplyResult(const TXMLNodes* reply) { return reply ? static_cast<Integer>(reply->GetIntVal("Result")) : 0; }

// A module request of the script module, its parameters as comma text
// with every item quoted as it needs.
void ScriptModuleRequest(TBuiltinCall& call, const char* token, const AnsiString& item = AnsiString()) {
  if (!call.Context) return;
  TAnsiStrings params;
  if (!item.empty()) params.Add(item);
  call.Context->ModuleRequest(token, params.Count() ? params.GetCommaText() : AnsiString());
}

// ---- message boxes and text input

void Message(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const TRequestPtr request = NewRequest("Client", "MessageBox");
  request->Set_Param("Message", call.ParamCount >= 1 ? AnsiString(call.TextParam(0)) : DefaultMessageText);
  request->Set_IntPrm("DlgType", call.ParamCount >= 2 ? IntArg(call, 1) : DefaultMessageType);
  request->Set_IntPrm("Buttons", call.ParamCount >= 3 ? IntArg(call, 2) : DefaultButtons);
  const TXMLNodes* reply = Ask(call, *request);
  call.Processor.SetIntResult(reply ? ReplyResult(reply) : MessageWithoutClient);
}

// The editor's answer: 1 writes the edited text into argument textIndex.
void AskText(TBuiltinCall& call, TXMLRequest& request, Integer textIndex) {
  const TXMLNodes* reply = Ask(call, request);
  const Integer result = ReplyResult(reply);
  if (reply && result == 1) call.SetTextParam(textIndex, reply->GetValue("Text"));
  call.Processor.SetIntResult(result);
}

void EditText(TBuiltinCall& call) {
  if (call.Watching()) return;
  const TRequestPtr request = NewRequest("programs", "InputText");
  request->Set_Param("Caption", call.TextParam(0));
  request->Set_Param("Text", call.TextParam(1));
  request->Set_IntPrm("Length", IntArg(call, 2));
  request->Set_IntPrm("MultiLines", 1);
  AskText(call, *request, 1);
}

void InputText(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const TRequestPtr request = NewRequest("programs", "InputText");
  request->Set_Param("Caption", call.TextParam(0));
  request->Set_Param("Title", call.TextParam(1));
  request->Set_Param("Text", call.TextParam(2));
  AskText(call, *request, 2);
}

// ---- choosers

// The bare name of a file the client names: its last component, after any
// drive ("C:x" names x), never a name that leaves the folder it is put in.
AnsiString ClientFileName(const AnsiString& path) {
  const size_t slash = path.find_last_of("\\/:");
  AnsiString name = slash == AnsiString::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > MaxClientFileName ||
      name.find('\0') != AnsiString::npos)
    throw EWorkFlowError(BadClientFileNameText(path));
  return name;
}

// The chosen file's contents, kept in the session's temporary folder.
AnsiString StoreClientFile(TBuiltinCall& call, TXMLNodes& reply) {
  const AnsiString name = ClientFileName(reply.GetValue("FileName"));
  IClientSession* session = call.Session();
  const AnsiString folder = session ? session->GetTempDir() : AnsiString();
  if (folder.empty()) throw EWorkFlowError(NoClientFileFolderText(name));
  const AnsiString path = plat::IncludeTrailingPathDelimiter(folder) + name;
  reply.GetData()->SaveToFile(path);
  return path;
}

void SelectFile(TBuiltinCall& call) {
  if (call.Watching()) return;
  const TRequestPtr request = NewRequest("programs", "SelectFile");
  request->Set_Param("FileName", call.TextParam(0));
  request->Set_Param("Filter", call.TextParam(1));
  request->Set_IntPrm("Type", call.ParamCount == 3 ? IntArg(call, 2) : 1);
  TXMLNodes* reply = Ask(call, *request);
  const Integer result = ReplyResult(reply);
  call.Processor.SetIntResult(result);
  if (!reply || result != 1) return;
  call.SetTextParam(0, reply->HasData() ? StoreClientFile(call, *reply) : reply->GetValue("FileName"));
  if (call.ParamCount > 3) call.Processor.SetIntParam(3, reply->GetIntVal("Index"));
}

void SelectFromList(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* source = static_cast<TAnsiStrings*>(CheckedParam(call, 0, &IsListObject));
  auto* chosen = static_cast<TAnsiStrings*>(CheckedParam(call, 1, &IsListObject));
  if (!source || !chosen) return call.Processor.SetIntResult(0);
  const TRequestPtr request = NewRequest("programs", "SelectFromList");
  request->Set_Param("Title", call.TextParam(2));
  request->Set_Param("SourName", call.TextParam(3));
  request->Set_Param("DestName", call.TextParam(4));
  request->Set_Param("SourList", source->GetCommaText());
  request->Set_Param("DestList", chosen->GetCommaText());
  const Integer result = ReplyResult(Ask(call, *request));
  if (result == 1) {
    // The client writes the lists it settled on back into the parameters.
    source->SetCommaText(request->Get_Param("SourList"));
    chosen->SetCommaText(request->Get_Param("DestList"));
  }
  call.Processor.SetIntResult(result);
}

// ---- output window, progress and status

// Every argument's text in order, without separators, in one request.
void OutPutText(TBuiltinCall& call) {
  AnsiString text;
  text.reserve(OutPutTextCapacity);
  for (Integer i = 0; i < call.ParamCount; ++i) {
    const std::string_view part = call.TextParam(i);
    CheckTextSize(call, static_cast<Int64>(text.size() + part.size()));
    text += part;
  }
  if (call.Context) call.Context->OutPutText(text);
}

void InitProgress(TBuiltinCall& call) {
  if (call.Context) call.Context->InitProgress(call.TextParam(1), IntArg(call, 0), call.IntParam(2) != 0);
}

void StepProgress(TBuiltinCall& call) { call.Processor.SetBoolRes(call.Context && call.Context->StepProgress()); }

void ChangeProjectStatus(TBuiltinCall& call, const AnsiString& text) {
  if (call.Context) call.Context->ChangeProjectStatus(text);
}

// ---- dialogs

void SessionDialog(TBuiltinCall& call) {
  if (!call.Context) return call.Processor.SetPtrResult(nullptr);
  ReturnLent(call, call.Context->GetParamNodes(AnsiString()));
}

void NewParamDialog(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  plat::TGUID guid;
  if (!call.Context || plat::CreateGUID(guid) != plat::S_OK) return;
  ReturnOwned(call, call.Context->GetParamNodes("ParamDialogs\\" + plat::GUIDToString(guid)));
}

// Not the run's: it lives until the script frees it, at the latest with
// the session's objects.
void NewModalDialog(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  plat::TObject* dialog = call.Context ? call.Context->CreateModalDialog(call.TextParam(0)) : nullptr;
  if (dialog) {
    call.Processor.RegisterObject(dialog);
    call.Processor.Objects().Disown(dialog);
  }
  call.Processor.SetPtrResult(dialog);
}

// The configuration's image resources pick; the index goes back only
// with a pick.
void SelectImageIndex(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  IClientSession* session = call.Session();
  TComPtr<IResources> resources;
  Integer index = IntArg(call, 0);
  const bool picked = session && session->CheckInterface(IResources::IID, resources.PPV()) && resources &&
                      resources->SelectImageIndex(index);
  if (picked) call.Processor.SetIntParam(0, index);
  call.Processor.SetIntResult(picked ? 1 : 0);
}

// ---- tables

// The selection list comes as an integer holding the list's address: it
// passes the same check as an object argument, so a number that names no
// live list is a script error rather than an address the server follows.
plat::TList* SelectionParam(TBuiltinCall& call, Integer index) {
  const Int64 value = call.IntParam(index);
  if (value == 0) return nullptr;
  return static_cast<plat::TList*>(
      CheckedObject(call, reinterpret_cast<Pointer>(static_cast<NativeInt>(value)), &IsNumberListObject));
}

void ShowDataSet(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* dataSet = static_cast<plat::TDataSet*>(CheckedParam(call, 0, &IsDataObject));
  plat::TList* selection = SelectionParam(call, 2);
  const NativeInt answer =
      call.Context ? call.Context->ShowDataSet(dataSet, call.TextParam(1), selection, IntArg(call, 3)) : 0;
  call.Processor.SetIntResult(answer);
}

// ---- programs on the user's machine or the server

// Straight from an argument vector, never through a shell; a stop of the
// run ends a wait for the program. The configuration may forbid it.
void RunOnTheServer(TBuiltinCall& call) {
  ablrunner::TNativeRunOptions options = call.Context ? call.Context->NativeRunOptions() : ablrunner::TNativeRunOptions();
  options.Stop = &call.Processor.Stop;
  // A forbidden run is refused as such, whatever the name.
  const AnsiString program = options.Allowed ? ServerProgramPath(call.Context, call.TextParam(0)) : call.TextParam(0);
  const AnsiString params = options.Allowed ? ServerProgramParams(call.Context, call.TextParam(1)) : call.TextParam(1);
  const plat::Cardinal code = ablrunner::RunNativeProgram(program, params, IntArg(call, 2), options);
  call.Processor.SetIntResult(code);
}

void Execute(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  if (call.ParamCount == 0) return call.Processor.SetIntResult(0);
  if (call.IntParam(2) & RunOnServer) return RunOnTheServer(call);
  const TRequestPtr request = NewRequest("programs", "RunNativeProgram");
  request->Set_Param("FileName", call.TextParam(0));
  request->Set_Param("Params", call.TextParam(1));
  request->Set_IntPrm("Options", IntArg(call, 2));
  call.Processor.SetIntResult(ReplyResult(Ask(call, *request)));
}

}  // namespace

bool OutputGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpMessage: Message(call); break;
    case gpInitProgress: InitProgress(call); break;
    case gpDoneProgress: if (call.Context) call.Context->DoneProgress(); break;
    case gpStepProgress: StepProgress(call); break;
    case gpProgressText: call.Processor.SetStrReg(rgRes, ""); break;
    case gpShowDataSet: ShowDataSet(call); break;
    case gpDialog: SessionDialog(call); break;
    case gpNewParamDialog: NewParamDialog(call); break;
    case gpNewModalDialog: NewModalDialog(call); break;
    case gpSelectImageIndex: SelectImageIndex(call); break;
    case gpEditText: EditText(call); break;
    case gpInputText: InputText(call); break;
    case gpSelectFile: SelectFile(call); break;
    case gpSelectFromList: SelectFromList(call); break;
    case gpCalculator: ScriptModuleRequest(call, "ShowCalculator"); break;
    case gpShowOutPut: ScriptModuleRequest(call, "ShowOutPut"); break;
    case gpHideOutPut: ScriptModuleRequest(call, "HideOutPut"); break;
    case gpClearOutPut: ScriptModuleRequest(call, "ClearOutPut"); break;
    case gpSaveOutPut: ScriptModuleRequest(call, "SaveOutPut", "FileName=" + AnsiString(call.TextParam(0))); break;
    case gpOutPutText: OutPutText(call); break;
    case gpOutPutEnabled: call.Processor.SetIntResult(call.Context && call.Context->OutPutDisabled() ? 1 : 0); break;
    case gpProjectStatusOn: ChangeProjectStatus(call, call.TextParam(0)); break;
    case gpProjectStatusOff: ChangeProjectStatus(call, AnsiString()); break;
    case gpExecute: Execute(call); break;
    case gpSystemMessage: if (call.Watching()) call.Processor.DisableWatch(); break;
    case gpParamSetsSetup:
    case gpRefreshProject: break;
    default: return false;
  }
  return true;
}

bool OutputSet(TBuiltinCall& call) {
  switch (call.Index) {
    // The indicator keeps no text of its own to change.
    case gpProgressText: break;
    case gpOutPutEnabled:
      if (call.Context) call.Context->SetOutPutDisabled(call.Processor.IntResult() == 0);
      break;
    default: return false;
  }
  return true;
}

bool IsNumberListObject(const TLiveObject& object) { return dynamic_cast<plat::TList*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
