// Utility procedures that ask the user's client: folders, dates, periods,
// the clipboard, pop-up messages, the beep and commands run on the client.
// Each sends one request to the calling session's client and waits for its
// answer; no answer gives 0 (or an empty text) and leaves the variables
// passed as they were.
#include "DateTime.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "ParamObjects.h"
#include "XMLRequest.h"
#include "sObjTypes.h"
#include "uClientFiles.h"
#include "uDateTexts.h"

#include <memory>
#include <string>

namespace abllib {

namespace {

enum : Integer {
  pnSelectFolder = 109,
  pnSelectMonths = 115,
  pnSelectDates = 119,
  pnSelectDate = 125,
  pnSelectPeriod = 132,
  pnShellExecute = 141,
  pnBeep = 178,
  pnClipboardText = 179,
  pnBalloon = 182,
  pnClipboardAvailable = 184,
};

// The calculation-period dialog of the client edits in this mode.
constexpr Integer SelectRangeMode = 4;

TClientRequest Ask(const char* token) { return NewClientRequest(TpmABLLib::WebIdent(), token); }

Integer SelectFolder(const TCall& c) {
  TClientRequest ask = Ask("SelectFolder");
  ask->Set_Param("Path", c.Str(0));
  qrv::TXMLNodes* reply = AskClient(c, *ask);
  if (!reply || !reply->GetBoolVal("Result")) return 0;
  c.P->GetStrParam(0)->Assign(reply->GetValue("Path"));
  return 1;
}

// The month range goes through the module's own value dialog.
Integer SelectMonths(const TCall& c) {
  qrv::TParamObjectInfo info;
  info.Context = ContextOf(c);
  info.DataType = otMonthRange;
  info.SetGUIDInfo(TpmABLLib::StrGUID());
  info.ObjRef = c.ObjArg(0);
  if (!qrv::EditParamObject(info, nullptr, c.P->GetStopFlag())) return 0;
  c.P->SetPtrParam(0, qrv::AsPointer(static_cast<Integer>(info.ObjRef)));
  return 1;
}

// A date passed as 0 is taken from the month of the working date.
Integer DateOrMonthEdge(const TCall& c, Integer i, bool last) {
  const Integer given = DayNumberOf(c.Flt(i));
  if (given != 0) return given;
  Integer year = 0, month = 0, day = 0;
  SplitDate(SessionWorkingDate(c.P), year, month, day);
  const auto y = static_cast<Word>(year), m = static_cast<Word>(month);
  return static_cast<Integer>(plat::EncodeDate(y, m, last ? plat::DaysInMonth(y, m) : Word{1}));
}

Integer SelectDates(const TCall& c) {
  TClientRequest ask = Ask("SelectDates");
  ask->Set_Param("StartDate", qrv::DateToISO8601(DateOrMonthEdge(c, 0, false)));
  ask->Set_Param("EndDate", qrv::DateToISO8601(DateOrMonthEdge(c, 1, true)));
  qrv::TXMLNodes* reply = AskClient(c, *ask);
  if (!reply) return 0;
  c.P->SetFltParam(0, qrv::ISO8601ToDate(reply->GetValue("StartDate")));
  c.P->SetFltParam(1, qrv::ISO8601ToDate(reply->GetValue("EndDate")));
  return 1;
}

Integer SelectDate(const TCall& c) {
  const Integer given = DayNumberOf(c.Flt(0));
  TClientRequest ask = Ask("SelectDate");
  ask->Set_Param("UsedDate", qrv::DateToISO8601(given != 0 ? given : SessionWorkingDate(c.P)));
  ask->Set_Param("Caption", c.Str(1));
  qrv::TXMLNodes* reply = AskClient(c, *ask);
  if (!reply) return 0;
  c.P->SetFltParam(0, qrv::ISO8601ToDate(reply->GetValue("UsedDate")));
  return 1;
}

// A period passed as 0 is the working date's, first calculation, no offset.
Integer SelectPeriod(const TCall& c) {
  Integer period = c.ObjArg(0);
  if (period == 0) {
    const qrv::TCalcRangeConfig& layout = c.Lib.CalcRange();
    Integer year = 0, month = 0, day = 0;
    SplitDate(SessionWorkingDate(c.P), year, month, day);
    period = qrv::CreateRange(layout, year, month, day, 1, layout.SourceDisp).Range;
  }
  TClientRequest ask = Ask("SelectRange");
  ask->Set_IntPrm("Range", period);
  ask->Set_IntPrm("Mode", SelectRangeMode);
  qrv::TXMLNodes* reply = AskClient(c, *ask);
  if (!reply) return 0;
  c.P->SetPtrParam(0, qrv::AsPointer(static_cast<Integer>(reply->GetIntVal("Range"))));
  return 1;
}

// The file itself goes along only from a folder the configuration allows.
void ShellExecute(const TCall& c) {
  const AnsiString fileName = c.Str(0);
  TClientRequest ask = Ask("ShellExecute");
  if (c.Int(2) != 0) {
    TComPtr<qrv::IClientSession> session = c.P->GetSession();
    TComPtr<qrv::IProjectManager> project(c.Lib.Project());
    if (!project && session) project = session->GetSessionProject();
    std::string bytes;
    if (ReadClientFile(fileName, ConfigFolder(project.Get()), ClientFileRoots(project.Get(), session.Get()), bytes)) {
      ask->Data()->Write(bytes.data(), static_cast<Integer>(bytes.size()));
      ask->Data()->SetPosition(0);
    }
  }
  ask->Set_Param("FileName", fileName);
  ask->Set_Param("Command", c.Str(1));
  AskClient(c, *ask);
}

void SendBare(const TCall& c, const char* token) {
  TClientRequest ask = Ask(token);
  AskClient(c, *ask);
}

// One comma-list item always in quotes, inner quotes doubled, so a text
// cannot end the item early and add parameters of its own.
AnsiString QuotedItem(const AnsiString& item) {
  AnsiString quoted = "\"";
  for (char ch : item) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + '"';
}

void Balloon(const TCall& c) {
  const AnsiString params = QuotedItem("Text=" + c.Str(0)) + "," + QuotedItem("Title=" + c.Str(1)) +
                            plat::Format(",Type=%d,ProgID=%d,Delay=%d", {c.Int32(2), c.ObjArg(3), c.Int32(4)});
  AskClientResult(c, "BalloonMessage", params);
}

}  // namespace

TClientRequest NewClientRequest(const AnsiString& module, const char* token) {
  TClientRequest request(plat::Construct<qrv::TXMLRequest>());
  request->Set_Module(module);
  request->Set_Token(token);
  return request;
}

// The wait ends with the answer, the server's bound, or a stop of the
// calling run, so a silent client cannot hold a stopped program.
qrv::TXMLNodes* AskClient(const TCall& c, qrv::TXMLRequest& request) {
  return request.HandleClientRequest(c.P->GetSession().Get(), c.P->GetStopFlag());
}

AnsiString AskClientResult(const TCall& c, const char* token, const AnsiString& params) {
  TClientRequest request(qrv::TXMLRequest::CreateWithParams(TpmABLLib::WebIdent(), token, params));
  qrv::TXMLNodes* reply = AskClient(c, *request);
  return reply ? reply->GetValue("Result") : AnsiString();
}

bool RunDialogProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  switch (number) {
    case pnSelectFolder: p->SetIntResult(SelectFolder(c)); return true;
    case pnSelectMonths: p->SetIntResult(SelectMonths(c)); return true;
    case pnSelectDates: p->SetIntResult(SelectDates(c)); return true;
    case pnSelectDate: p->SetIntResult(SelectDate(c)); return true;
    case pnSelectPeriod: p->SetIntResult(SelectPeriod(c)); return true;
    case pnShellExecute: ShellExecute(c); return true;
    case pnBeep: SendBare(c, "MessageBeep"); return true;
    case pnClipboardText:
      c.SetStr(AskClientResult(c, "GetClipboardText", c.Int(0) != 0 ? "Files=1" : "Files=0"));
      return true;
    case pnBalloon: Balloon(c); return true;
    case pnClipboardAvailable:
      p->SetIntResult(AskClientResult(c, "ClipboardAvailable", AnsiString()) == "1" ? 1 : 0);
      return true;
  }
  return false;
}

bool AssignDialogProc(const TCall& c, Integer number) {
  if (number != pnClipboardText) return false;
  TClientRequest ask = Ask("SetClipboardText");
  ask->Set_Param("Text", c.P->GetStrResult()->AsAnsiString());
  AskClient(c, *ask);
  return true;
}

}  // namespace abllib
