// A command finding no dialog, no item or no name does nothing and still
// counts as handled: the client's dialog may have gone with its program.
#include "sParamCommands.h"

#include "CfgRegistry.h"
#include "CodePage.h"
#include "ParamObjects.h"
#include "ProgramTokens.h"
#include "RegistryInf.h"
#include "TCPTools.h"
#include "sParamChange.h"
#include "uParamBuild.h"
#include "uParamDialog.h"
#include "uParamValues.h"
#include "uRunnerContext.h"

#include <cstdlib>
#include <limits>
#include <mutex>

namespace ablrunner {

namespace {

using plat::Int64;
using plat::TVariant;

constexpr const char* SamplesFolder = "Параметры\\";

TXMLNodes* RequestItem(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TXMLNodes* dialog = context.GetParamNodes(request->Get_Param("Path"));
  return FindParamItemByID(dialog, static_cast<Integer>(request->Get_IntPrm("ID")));
}

void CopyEntries(const qrv::TAnsiStrings& from, qrv::TAnsiStrings& to) {
  for (Integer i = 0; i < from.Count(); ++i) to.AddObjectValue(from.Get(i), from.GetObjectValue(i));
}

// Copies every entry of list with its object into the reply's "Items".
void ReplyItems(qrv::IXMLRequest* request, const qrv::TAnsiStrings& list) {
  TXMLNodes* items = request->CreateResult()->Get_Handle()->NodeByName("Items", true);
  items->SetIsGroup(true);
  CopyEntries(list, *items);
}

void ParamCollapsedCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  if (request->Get_IntPrm("ID") == 0) return;
  SetParamCollapsed(RequestItem(context, request), request->Get_BoolPrm("Collapsed"));
}

void ChangePropIndexCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TXMLNodes* item = RequestItem(context, request);
  // The client's view may be older than the dialog: an index that no longer
  // matches would move some other item.
  if (!item || item->IndexInParent() != request->Get_IntPrm("OldIndex")) return;
  item->SetIndexInParent(static_cast<Integer>(request->Get_IntPrm("NewIndex")));
}

void FixParamHistoryCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TXMLNodes* dialog = context.GetParamNodes(request->Get_Param("Path"));
  if (!dialog) return;
  dialog->SetBoolVal("fix", true);
  request->CreateResult()->Set_IntVal("History", GetParamHistoryState(dialog));
}

void GetParamDialogCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TXMLNodes* dialog = context.GetParamNodes(request->Get_Param("Path"));
  if (!dialog) return;
  MoveParamHistory(dialog, static_cast<Integer>(request->Get_IntPrm("History")));
  WriteParamDialog(dialog, &context, request->CreateResult().Get(), true, request->Get_BoolPrm("JSON"));
}

// Runs program |progID| with the arguments [0, value]; the arguments as the
// program left them.
TVariant RunClientProgram(TABLRunnerContext& context, Int64 progID, TVariant value,
                          const std::vector<plat::TObject*>& lent = {}) {
  TVariant params = plat::VarArrayOf({TVariant(Int64{0}), value});
  context.ExecABLProgram(static_cast<Integer>(std::llabs(progID)), params, lent);
  return params;
}

void EditParamPropertyCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  if (TXMLNodes* item = RequestItem(context, request)) {
    TVariant ignored;
    ExecParamEvent(ignored, &context, "OnEdit", item, nullptr, -1);
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_IntVal("ObjRef", item->GetIntVal("ObjRef"));
    result->Set_Value("NeedRefresh", GetParamDialogRoot(item)->GetValue("NeedRefresh"));
    return;
  }
  const Int64 progID = request->Get_IntPrm("ProgID");
  if (progID == 0) return;
  const TVariant params = RunClientProgram(context, progID, TVariant(request->Get_IntPrm("Value")));
  request->CreateResult()->Set_IntVal("Value", plat::VarArrayGet(params, {1}).AsInt64());
}

// The item's default values when its handler left the list alone: the
// values of its parameter, else those its object type offers.
void FillDefaultValues(TABLRunnerContext& context, TXMLNodes* item, TXMLNodes* list) {
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(&context, info, item, false);
  if (info.PickList && info.PickList->Count() > 0) return CopyEntries(*info.PickList, *list);
  qrv::GetParamObjectValues(info, list);
}

// A handler answering anything but nothing or 0 has filled the list itself,
// even when it left it empty.
bool HandledByEvent(const TVariant& result) {
  if (result.IsNull() || result.IsEmpty()) return false;
  return result.AsString() != "0" && !result.AsString().empty();
}

void GetParamValuesCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  if (TXMLNodes* item = RequestItem(context, request)) {
    TXMLNodes* list = item->NodeByName("DropDownValues", true);
    list->Clear();
    list->SetFlags(qrv::xfTransient);
    TVariant result;
    ExecParamEvent(result, &context, "OnDropDown", item, list, -1);
    if (!HandledByEvent(result) && list->Count() == 0) FillDefaultValues(context, item, list);
    ReplyItems(request, *list);
    return;
  }
  const Int64 progID = request->Get_IntPrm("ProgID");
  if (progID == 0) return;
  plat::TOwned<TXMLNodes> list(plat::Construct<TXMLNodes>("Values"));
  RunClientProgram(context, progID, TVariant(static_cast<Int64>(reinterpret_cast<NativeInt>(list.get()))), {list.get()});
  ReplyItems(request, *list);
}

// An object named by the request: its type, its reference and the module
// the client knows by its web identifier.
qrv::TParamObjectInfo RequestObjectInfo(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  qrv::TParamObjectInfo info;
  info.Context = &context;
  info.DataType = static_cast<Integer>(request->Get_IntPrm("ObjType"));
  info.ObjRef = static_cast<NativeInt>(request->Get_IntPrm("ObjRef"));
  info.Ident = qrv::GetRegistrySectionAnsiValue(qrv::RegSectionWebIdent, request->Get_Param("Module"), AnsiString());
  return info;
}

// Both texts of the object; parse: the object is the one "Text" names.
void ParamObjectTextCommand(TABLRunnerContext& context, qrv::IXMLRequest* request, bool parse) {
  qrv::TParamObjectInfo info = RequestObjectInfo(context, request);
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  if (parse) {
    info.ObjRef = qrv::SetParamObjectText(info, request->Get_Param("Text"), nullptr);
    result->Set_IntVal("ObjRef", info.ObjRef);
  }
  result->Set_Value("Text", qrv::GetParamObjectText(info, true));
  result->Set_Value("EditVal", qrv::GetParamObjectText(info, false));
}

// A button the user pressed runs its routine in the script that shows the
// dialog: the address the client names, else the dialog's button handler.
void DialogButtonClickCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TXMLNodes* dialog = context.GetParamNodes(request->Get_Param("Path"));
  Int64 address = request->Get_IntPrm("ProgID");
  if (address == 0 && dialog) address = dialog->GetIntVal("ButtonEvent");
  const TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  Integer answer = 0;
  if (address > 0 && address <= std::numeric_limits<Integer>::max())
    answer = RunParamDialogButton(dialog, static_cast<Integer>(address), static_cast<Integer>(request->Get_IntPrm("ID")));
  result->Set_IntVal("Result", answer);
}

// ---- samples

struct TSampleRequest {
  AnsiString Path;
  AnsiString Name;
  AnsiString Command;
};

// A posted body names what the parameters may leave out.
TSampleRequest ReadSampleRequest(qrv::IXMLRequest* request) {
  TSampleRequest sample;
  if (plat::TOwned<TXMLNodes> body = PostedTree(request)) {
    sample.Path = body->GetValue("Path");
    sample.Name = body->GetValue("Name");
    sample.Command = body->GetValue("Command");
  }
  if (sample.Path.empty()) sample.Path = request->Get_Param("Path");
  if (sample.Name.empty()) sample.Name = request->Get_Param("Name");
  if (sample.Command.empty()) sample.Command = request->Get_Param("Command");
  return sample;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A menu accelerator before a digit is not part of the sample's name.
AnsiString SampleName(AnsiString name) {
  const size_t amp = name.find('&');
  if (amp != AnsiString::npos && amp + 1 < name.size() && IsDecimalDigit(name[amp + 1])) name.erase(amp, 1);
  return name;
}

// Entry names keep characters the registry cannot hold as "%" and two hex
// digits; anything else after a "%" stays as it is.
AnsiString DecodeSampleName(const AnsiString& name) {
  AnsiString text;
  text.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size()) {
      const Integer high = qrv::HexDigitValue(name[i + 1]);
      const Integer low = qrv::HexDigitValue(name[i + 2]);
      if (high >= 0 && low >= 0) {
        text.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    text.push_back(name[i]);
  }
  return text;
}

void ListSamples(qrv::TRegistryHelper& folder, qrv::IXMLRequest* request) {
  qrv::TAnsiStrings names;
  names.SetTextStr(folder.CurrentNode()->EntryNames());
  TXMLNodes* result = request->CreateResult()->Get_Handle();
  for (Integer i = 0; i < names.Count(); ++i) result->Add(DecodeSampleName(names[i]));
}

void SaveSample(TABLRunnerContext& context, TXMLNodes* dialog, qrv::TRegistryHelper& folder, const AnsiString& name) {
  plat::TMemoryStream stream;
  WriteParamValuesStream(&context, dialog, &stream);
  stream.SetPosition(0);
  folder.WriteStream(name, &stream);
}

void LoadSample(TABLRunnerContext& context, TXMLNodes* dialog, qrv::TRegistryHelper& folder, const AnsiString& name,
                qrv::IXMLRequest* request) {
  plat::TMemoryStream stream;
  folder.ReadStream(name, &stream);
  stream.SetPosition(0);
  dialog->SetValue("Sample", name);
  ReadParamValuesStream(&context, dialog, &stream);
  WriteParamDialog(dialog, &context, request->CreateResult().Get(), false, request->Get_BoolPrm("JSON"));
}

void DropSample(qrv::TRegistryHelper& folder, const AnsiString& name, qrv::IXMLRequest* request) {
  folder.CurrentNode()->DeleteEntry(name);
  request->CreateResult()->Set_BoolVal("Result", plat::ToWordBool(!folder.EntryExists(name)));
}

void HandleSamplesCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  const TSampleRequest sample = ReadSampleRequest(request);
  if (sample.Path.empty()) return;
  TXMLNodes* dialog = context.GetParamNodes(sample.Path);
  const AnsiString command = plat::AnsiLowerCase(sample.Command);
  if (!dialog || (command != "save" && command != "list" && command != "load" && command != "drop")) return;
  const AnsiString name = SampleName(sample.Name);
  if (command != "list" && name.empty()) return;
  const AnsiString title = dialog->GetValue("Title");
  qrv::TRegistryHelper folder;
  if (title.empty() || !OpenParamSettings(&context, SamplesFolder + title, folder)) return;
  if (command == "save") SaveSample(context, dialog, folder, name);
  else if (command == "list") ListSamples(folder, request);
  else if (command == "load") LoadSample(context, dialog, folder, name, request);
  else DropSample(folder, name, request);
}

}  // namespace

bool RunParamCommand(Integer command, TABLRunnerContext& context, qrv::IXMLRequest* request) {
  // The whole command works on the dialog tree, which a script's members
  // and other requests change on their own threads.
  const std::lock_guard<qrv::TParamsLock> guard(context.ParamsLock());
  switch (command) {
    case qrv::pcSetParamProperty: SetParamPropertyCommand(context, request); return true;
    case qrv::pcGetParamHistory: GetParamHistoryCommand(context, request); return true;
    case qrv::pcSetParamHistory: SetParamHistoryCommand(context, request); return true;
    case qrv::pcParamCollapsed: ParamCollapsedCommand(context, request); return true;
    case qrv::pcChangePropIndex: ChangePropIndexCommand(context, request); return true;
    case qrv::pcFixParamHistory: FixParamHistoryCommand(context, request); return true;
    case qrv::pcGetParamDialog: GetParamDialogCommand(context, request); return true;
    case qrv::pcEditParamProperty: EditParamPropertyCommand(context, request); return true;
    case qrv::pcGetParamValues: GetParamValuesCommand(context, request); return true;
    case qrv::pcHandleSamples: HandleSamplesCommand(context, request); return true;
    case qrv::pcGetParamObjectText: ParamObjectTextCommand(context, request, false); return true;
    case qrv::pcSetParamObjectText: ParamObjectTextCommand(context, request, true); return true;
    case qrv::pcDialogButtonClick: DialogButtonClickCommand(context, request); return true;
    default: return false;
  }
}

}  // namespace ablrunner
