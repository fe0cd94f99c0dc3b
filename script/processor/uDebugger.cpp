/*
 * Sends the session's commands to the program editor, as a name with a query and an optional body.
 * Notices are queued and sent in order by one background thread, so a running program does not
 * wait for them; questions go out on the caller's thread and block for the answer, and may
 * overtake queued notices. Both pass through Exchange, which registers each request under the
 * queue's lock so that closing can interrupt it. Without an address notices are dropped and
 * questions fail at once.
 */
#include "uDebugger.h"

#include "AnsiStrings.h"
#include "TCPTools.h"

#include <algorithm>
#include <cstdio>

namespace ablrunner {

namespace {

using qrv::EncodeURLValue;

AnsiString Num(Integer value) { return std::to_string(value); }

// Reads from the start whatever the current position, and leaves the stream at its end.
AnsiString Text(plat::TStream* stream) {
  AnsiString text(static_cast<size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  return text;
}

// The final rewind lets the next reader start at the first byte.
void Replace(plat::TStream* stream, const AnsiString& text) {
  stream->SetSize(0);
  stream->SetPosition(0);
  if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
  stream->SetPosition(0);
}

// A whole decimal number, or fallback.
Integer NumberOr(const AnsiString& text, Integer fallback) {
  Integer value = 0;
  return plat::TryStrToInt(text, value) ? value : fallback;
}

}  // namespace

AnsiString ProgIDQuery(Integer progID) { return "ProgID=" + Num(progID); }

// An empty address leaves the object without a host. Notify and Exchange test for that, so such a
// debugger can be used like a connected one.
TABLDebugger::TABLDebugger(const AnsiString& address) {
  if (address.empty()) return;
  SetHost(address);
  SetKeepConnTime(EditorKeepConnTime);
}

TABLDebugger::~TABLDebugger() { StopSender(); }

// Stops the sender while the object is still whole, since its thread uses this object's members.
// The destructor repeats the call, which does no harm: a joined thread is no longer joinable.
void TABLDebugger::BeforeDestruction() {
  StopSender();
  TNetAutoObject::BeforeDestruction();
}

// The query is added as it stands, so callers encode free text in it with EncodeURLValue. Text
// passed as the body needs no such encoding.
AnsiString TABLDebugger::Command(const char* name, const AnsiString& query) {
  return query.empty() ? AnsiString(name) : AnsiString(name) + "?" + query;
}

// ---- sending

void TABLDebugger::Notify(const AnsiString& command, const AnsiString& body) {
  if (Address().empty()) return;
  std::lock_guard<std::mutex> guard(FQueueLock);
  if (FClosing) return;
  // When the editor is slower than the program, the oldest notice gives way to the newest, which
  // limits memory and keeps the latest position. FDropped counts the losses.
  if (FQueue.size() >= MaxQueuedNotices) {
    FQueue.pop_front();
    ++FDropped;
  }
  FQueue.push_back(TNotice{command, body});
  // The thread starts with the first notice. Doing this under the lock keeps two callers from
  // starting two.
  if (!FSender.joinable()) FSender = std::thread([this] { SenderLoop(); });
  FQueueChanged.notify_one();
}

// The stream is copied into the notice here, so the caller may free it as soon as the call
// returns.
void TABLDebugger::NotifyStream(const AnsiString& command, plat::TStream* stream) {
  Notify(command, stream ? Text(stream) : AnsiString());
}

void TABLDebugger::SenderLoop() {
  for (;;) {
    TNotice notice;
    {
      std::unique_lock<std::mutex> lock(FQueueLock);
      FQueueChanged.wait(lock, [this] { return FClosing || !FQueue.empty(); });
      // Closing wins over waiting notices; what is still queued is not sent.
      if (FClosing) return;
      notice = std::move(FQueue.front());
      FQueue.pop_front();
    }
    // Carries the body out and takes the answer in. The answer and the success flag are ignored,
    // as nobody waits for a notice. The exchange runs outside the lock above, because Exchange
    // takes FQueueLock itself and would deadlock.
    plat::TMemoryStream reply;
    if (!notice.Body.empty()) reply.WriteBuffer(notice.Body.data(), static_cast<Integer>(notice.Body.size()));
    Exchange(notice.Command, &reply);
  }
}

// Refuses further work, empties the queue and marks running exchanges as terminated. The pointers
// in FInFlight lead to locals of Exchange; they are valid here because each is removed under this
// same lock before its call returns.
void TABLDebugger::Cancel() {
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FClosing = true;
    FQueue.clear();
    for (qrv::TTCPResult* exchange : FInFlight) exchange->SetTerminated(true);
  }
  FQueueChanged.notify_all();
}

void TABLDebugger::StopSender() {
  // A notice on its way to an editor that stopped answering would hold
  // the end of the session for the whole time-out.
  Cancel();
  // A debugger that never sent a notice has no thread, and joining it would throw.
  if (FSender.joinable()) FSender.join();
}

// reply holds the request body on entry and the answer on return, rewound for reading. Without an
// address it receives an error text and the result is false.
bool TABLDebugger::Exchange(const AnsiString& command, plat::TStream* reply) {
  if (Address().empty()) {
    Replace(reply, qrv::SNoServerAddress);
    return false;
  }
  reply->SetPosition(0);
  const AnsiString head = GetCommandRequest(command, reply, AnsiString());
  if (head.empty()) return false;
  qrv::TTCPResult res(reply);
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    // The closing test and the registration share one lock. Apart, Cancel could run between them
    // and miss this exchange, and the join would then wait for the full time-out.
    if (FClosing) return false;
    FInFlight.push_back(&res);
  }
  // No lock is held during the network call, so notices can still be queued and Cancel can get
  // through.
  const bool ok = ExecutePooled(res, head, FRequestTimeOut.load());
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FInFlight.erase(std::find(FInFlight.begin(), FInFlight.end(), &res));
  }
  reply->SetPosition(0);
  return ok;
}

// A failure gives an empty text, which callers cannot tell from an empty answer.
AnsiString TABLDebugger::AskText(const AnsiString& command, const AnsiString& body) {
  plat::TMemoryStream reply;
  if (!body.empty()) reply.WriteBuffer(body.data(), static_cast<Integer>(body.size()));
  if (!Exchange(command, &reply)) return AnsiString();
  return Text(&reply);
}

bool TABLDebugger::AskStream(const AnsiString& command, plat::TStream* stream) {
  if (!stream) return false;
  const bool ok = Exchange(command, stream);
  // Clears the stream after a failed exchange so that its contents are not taken for an answer.
  // Without an address it keeps the error text from Exchange.
  if (!ok && !Address().empty()) Replace(stream, AnsiString());
  return ok;
}

// ---- notifications

void TABLDebugger::ActivateLineHint(Integer progID, const AnsiString& hintText) {
  Notify(Command("ActivateLineHint", ProgIDQuery(progID)), hintText);
}

void TABLDebugger::ActivateParamHint(Integer progID, const AnsiString& hintText) {
  Notify(Command("ActivateParamHint", ProgIDQuery(progID)), hintText);
}

void TABLDebugger::ChangeStatusText(const AnsiString& value) { Notify("ChangeStatusText", value); }

void TABLDebugger::CheckProgramInList(Integer progID, TDateTime updateTime, const AnsiString& title,
                                      const AnsiString& updateUser) {
  char time[64];
  // The time is sent with two decimals, so 45000.256 goes out as 45000.26.
  std::snprintf(time, sizeof time, "%.2f", static_cast<double>(updateTime));
  Notify(Command("CheckProgramInList",
                 ProgIDQuery(progID) + "&Time=" + time + "&User=" + EncodeURLValue(updateUser)),
         title);
}

void TABLDebugger::CustomizeProgram(Integer progID, const AnsiString& info) {
  Notify(Command("CustomizeProgram", ProgIDQuery(progID)), info);
}

void TABLDebugger::DropDownPropList(Integer progID, const AnsiString& text) {
  Notify(Command("DropDownPropList", ProgIDQuery(progID)), text);
}

void TABLDebugger::ProgramSaved(Integer progID) { Notify(Command("ProgramSaved", ProgIDQuery(progID))); }

void TABLDebugger::ResetCaption(const AnsiString& title, const AnsiString& path, const AnsiString& asmDir) {
  Notify(Command("ResetCaption", "Title=" + EncodeURLValue(title) + "&Path=" + EncodeURLValue(path) +
                                     "&ASMDir=" + EncodeURLValue(asmDir)));
}

void TABLDebugger::ResetProgGutters(Integer progID, plat::TStream* gutters) {
  NotifyStream(Command("ResetProgGutters", ProgIDQuery(progID)), gutters);
}

void TABLDebugger::ScrollToCPUPos(Integer progID, Integer lineNo, plat::TStream* stream) {
  NotifyStream(Command("ScrollToCPUPos", ProgIDQuery(progID) + "&LineNo=" + Num(lineNo)), stream);
}

void TABLDebugger::ScrollToLine(Integer progID, Integer lineNo) {
  Notify(Command("ScrollToLine", ProgIDQuery(progID) + "&LineNo=" + Num(lineNo)));
}

void TABLDebugger::SetVersionParams(const AnsiString& value) {
  Notify(Command("SetVersionParams", "Value=" + EncodeURLValue(value)));
}

void TABLDebugger::SetWatchConclusions(Integer progID, plat::TStream* stream) {
  NotifyStream(Command("SetWatchConclusions", ProgIDQuery(progID)), stream);
}

void TABLDebugger::ShowCompileError(const AnsiString& msg, Integer progID, Integer startPos, Integer endPos) {
  Notify(Command("ShowCompileError",
                 ProgIDQuery(progID) + "&StartPos=" + Num(startPos) + "&EndPos=" + Num(endPos)),
         msg);
}

void TABLDebugger::ShowCompileMessages(Integer progID, const AnsiString& info) {
  Notify(Command("ShowCompileMessages", ProgIDQuery(progID)), info);
}

void TABLDebugger::ShowHelp(const AnsiString& url) { Notify("ShowHelp", url); }

// ---- questions

void TABLDebugger::AddProgramInList(Integer progID, const AnsiString& title) {
  // Sent as a question although the answer is dropped: the call returns only after the exchange
  // has ended, and it does not wait behind queued notices.
  AskText(Command("AddProgramInList", ProgIDQuery(progID)), title);
}

void TABLDebugger::DebugError(Integer progID, Integer lineNo, const AnsiString& errorMsg) {
  AskText(Command("DebugError", ProgIDQuery(progID) + "&LineNo=" + Num(lineNo)), errorMsg);
}

AnsiString TABLDebugger::EnterProgramTitle(bool& userProg) {
  qrv::TAnsiStrings answer;
  // The answer is a list of name=value lines, such as "UserProg=1" and "Title=Stock". A failed
  // question leaves the list empty, so the title is empty and userProg false.
  answer.SetText(AskText("EnterProgramTitle"));
  userProg = answer.Values("UserProg") == "1";
  return answer.Values("Title");
}

AnsiString TABLDebugger::GetCurrentWord(Integer progID) { return AskText(Command("GetCurrentWord", ProgIDQuery(progID))); }

AnsiString TABLDebugger::GetCursorText(Integer progID) { return AskText(Command("GetCursorText", ProgIDQuery(progID))); }

AnsiString TABLDebugger::GetProgramTitle(Integer progID) {
  return AskText(Command("GetProgramTitle", ProgIDQuery(progID)));
}

AnsiString TABLDebugger::GetSearchText() { return AskText("GetSearchText"); }

AnsiString TABLDebugger::GetTextBefore(Integer progID) { return AskText(Command("GetTextBefore", ProgIDQuery(progID))); }

AnsiString TABLDebugger::GetUpdatePath() { return AskText("GetUpdatePath"); }

bool TABLDebugger::GetWatchExpressions(Integer progID, plat::TStream* stream) {
  return AskStream(Command("GetWatchExpressions", ProgIDQuery(progID)), stream);
}

void TABLDebugger::HandleCommand(Integer cmnd, Integer info, bool wait) {
  const AnsiString command = Command("HandleCommand", "Cmnd=" + Num(cmnd) + "&Info=" + Num(info));
  // Waiting sends the command on this thread at once; otherwise it takes its place behind the
  // queued notices.
  if (wait) AskText(command);
  else Notify(command);
}

bool TABLDebugger::IsProgramModified(Integer progID) { return AskFlag(Command("IsProgramModified", ProgIDQuery(progID))); }

AnsiString TABLDebugger::NameInPosition(Integer progID) {
  return AskText(Command("NameInPosition", ProgIDQuery(progID)));
}

bool TABLDebugger::OpenProgram(Integer progID, const AnsiString& title, plat::TStream* stream, bool reload) {
  // The stream carries the program text out and holds the editor's answer afterwards, so the
  // caller must not count on the text still being there.
  return AskStream(Command("OpenProgram", ProgIDQuery(progID) + "&Title=" + EncodeURLValue(title) +
                                              "&Reload=" + (reload ? "1" : "0")),
                   stream);
}

bool TABLDebugger::ProgramIsOpen(Integer progID) { return AskFlag(Command("ProgramIsOpen", ProgIDQuery(progID))); }

void TABLDebugger::ResetStatus(Integer status) {
  // The exchange stores the new status and returns the old one in a single step, so of two threads
  // reporting the same change only one asks the editor.
  if (FStatus.exchange(status) == status) return;
  AskText(Command("ResetStatus", "Status=" + Num(status)));
}

bool TABLDebugger::SaveProgram(Integer progID, plat::TStream* stream) {
  return AskStream(Command("SaveProgram", ProgIDQuery(progID)), stream);
}

Integer TABLDebugger::SelectProgram(plat::TStream* list) {
  // An answer that is no number, or none at all, gives 0, which callers treat as no program
  // chosen.
  return NumberOr(AskText("SelectProgram", list ? Text(list) : AnsiString()), 0);
}

void TABLDebugger::ShowProgram(Integer progID) { AskText(Command("ShowProgram", ProgIDQuery(progID))); }

// Blocks the calling thread, which is how a stopped program stands still. A failed exchange or an
// answer that is no number gives -1.
Integer TABLDebugger::WaitStatus() { return NumberOr(AskText("wait"), -1); }

bool TABLDebugger::WatchActive() { return AskFlag("WatchActive"); }

}  // namespace ablrunner
