// TABLDebugger: a session's connection to the user's program editor and
// debugger, a desktop program that serves HTTP on the user's machine. A
// session holds at most one; while it exists the session counts as
// debugging, with or without an address.
//
// Every operation is one request whose path is the operation's name with
// its arguments in the query (each text percent-encoded). Two kinds:
//   notifications  queued for the debugger's one sender thread and sent in
//                  order; the caller never waits. The queue is bounded:
//                  when full the oldest notice is dropped, so a stalled
//                  editor cannot grow the server's memory.
//   questions      asked on the caller's thread over the pool's kept-alive
//                  sockets, waiting at most RequestTimeOut seconds per read.
// A failed exchange is silent: notices are lost, text questions answer
// empty, "1"-questions false, numbers their fallback, stream questions
// false. Nothing here raises for the editor's sake.
//
// Threads: a request thread of the session and a program's thread that
// waits at a line may ask at the same time; the pool guards its sockets
// itself, the queue has its own lock, the last status sent is atomic. Freeing the
// debugger stops and joins the sender.
#pragma once
#include "TCPPool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qrv {
class TAnsiStrings;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::TDateTime;

class TABLDebugger : public qrv::TNetAutoObject {
 public:
  // Notices waiting beyond this many push out the oldest.
  static constexpr size_t MaxQueuedNotices = 256;
  // Kept-alive sockets are closed after this many idle seconds.
  static constexpr Integer EditorKeepConnTime = 30;

  // address: host, optionally ":" and the port (80 when missing or not a
  // number); empty: a debugger that sends nothing and answers nothing.
  explicit TABLDebugger(const AnsiString& address = AnsiString());
  ~TABLDebugger() override;
  void BeforeDestruction() override;

  // Seconds a question waits for each piece of the answer.
  Integer RequestTimeOut() const { return FRequestTimeOut.load(); }
  void SetRequestTimeOut(Integer seconds) { FRequestTimeOut.store(seconds); }
  // The last run status told to the editor.
  Integer Status() const { return FStatus.load(); }
  // Notices dropped because the queue was full.
  Integer DroppedNotices() const { return FDropped.load(); }
  // Cuts every exchange in flight (a program waiting for the user's next
  // step among them) and refuses all later ones: the session is ending and
  // nobody is left to answer for.
  void Cancel();

  // ---- notifications
  void ActivateLineHint(Integer progID, const AnsiString& hintText);
  void ActivateParamHint(Integer progID, const AnsiString& hintText);
  void ChangeStatusText(const AnsiString& value);
  // A program was added, changed or (time 0, empty texts) deleted: the
  // editor checks its list of programs.
  virtual void CheckProgramInList(Integer progID, TDateTime updateTime, const AnsiString& title,
                                  const AnsiString& updateUser);
  void CustomizeProgram(Integer progID, const AnsiString& info);
  void DropDownPropList(Integer progID, const AnsiString& text);
  void ProgramSaved(Integer progID);
  void ResetCaption(const AnsiString& title, const AnsiString& path, const AnsiString& asmDir);
  void ResetProgGutters(Integer progID, plat::TStream* gutters);
  void ScrollToCPUPos(Integer progID, Integer lineNo, plat::TStream* stream);
  void ScrollToLine(Integer progID, Integer lineNo);
  void SetVersionParams(const AnsiString& value);
  void SetWatchConclusions(Integer progID, plat::TStream* stream);
  void ShowCompileError(const AnsiString& msg, Integer progID, Integer startPos, Integer endPos);
  void ShowCompileMessages(Integer progID, const AnsiString& info);
  void ShowHelp(const AnsiString& url);

  // ---- questions
  void AddProgramInList(Integer progID, const AnsiString& title);
  void DebugError(Integer progID, Integer lineNo, const AnsiString& errorMsg);
  // The title the user entered, empty when none; userProg: the user asked
  // for a user program.
  AnsiString EnterProgramTitle(bool& userProg);
  AnsiString GetCurrentWord(Integer progID);
  AnsiString GetCursorText(Integer progID);
  AnsiString GetProgramTitle(Integer progID);
  AnsiString GetSearchText();
  AnsiString GetTextBefore(Integer progID);
  AnsiString GetUpdatePath();
  // The editor's watch list replaces stream's content.
  bool GetWatchExpressions(Integer progID, plat::TStream* stream);
  // wait: asked and answered before the caller goes on; else a notice.
  void HandleCommand(Integer cmnd, Integer info, bool wait);
  bool IsProgramModified(Integer progID);
  AnsiString NameInPosition(Integer progID);
  // stream carries the program text to the editor.
  bool OpenProgram(Integer progID, const AnsiString& title, plat::TStream* stream, bool reload);
  bool ProgramIsOpen(Integer progID);
  // Sent only when status differs from the last one told.
  void ResetStatus(Integer status);
  // The editor's text of the program replaces stream's content.
  bool SaveProgram(Integer progID, plat::TStream* stream);
  // The key the user picked from list, 0 when none.
  Integer SelectProgram(plat::TStream* list);
  void ShowProgram(Integer progID);
  // The user's next step; -1 when the editor gave no number.
  Integer WaitStatus();
  bool WatchActive();

 protected:
  // The whole command with its query for an operation's name and its
  // already-encoded query ("" for none).
  static AnsiString Command(const char* name, const AnsiString& query);

 private:
  struct TNotice {
    AnsiString Command;
    AnsiString Body;
  };
  void Notify(const AnsiString& command, const AnsiString& body = AnsiString());
  void NotifyStream(const AnsiString& command, plat::TStream* stream);
  // The answer's body into reply (its content is the request body);
  // false when the exchange failed.
  bool Exchange(const AnsiString& command, plat::TStream* reply);
  AnsiString AskText(const AnsiString& command, const AnsiString& body = AnsiString());
  bool AskFlag(const AnsiString& command) { return AskText(command) == "1"; }
  bool AskStream(const AnsiString& command, plat::TStream* stream);
  void SenderLoop();
  void StopSender();

  std::atomic<Integer> FStatus{0};
  std::atomic<Integer> FRequestTimeOut{qrv::DefaultRequestTimeOut};
  std::atomic<Integer> FDropped{0};
  std::mutex FQueueLock;
  std::condition_variable FQueueChanged;
  std::deque<TNotice> FQueue;
  bool FClosing = false;
  std::vector<qrv::TTCPResult*> FInFlight;  // exchanges under way, questions and notices
  std::thread FSender;
};

// "ProgID=" and the key, the query most operations carry.
AnsiString ProgIDQuery(Integer progID);

}  // namespace ablrunner
