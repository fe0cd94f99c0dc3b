// TABLDebugger: a session's connection to the user's program editor and
// debugger. A session holds at most one, made when the user starts the
// editor; while it exists the session counts as debugging.
//
// Only the notifications the storage and the context send so far are here;
// the editor's HTTP client fills them in. Notifications never fail the
// caller: a lost editor loses the message, nothing else.
#pragma once
#include "Objects.h"
#include "SysTypes.h"

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::TDateTime;

class TABLDebugger : public plat::TObject {
 public:
  ~TABLDebugger() override;

  // A program was added, changed or (time 0, empty texts) deleted: the
  // editor checks its list of programs.
  virtual void CheckProgramInList(Integer progID, TDateTime updateTime, const AnsiString& title,
                                  const AnsiString& updateUser);
};

}  // namespace ablrunner
