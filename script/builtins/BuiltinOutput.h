// The global procedures that talk to the user: message boxes, text input,
// the file and list choosers, the progress indicator, the output window,
// the project status line, programs run on the user's machine and the
// session's parameter dialogs.
//
// Most of them are one client request and a wait for its answer through
// the session's context; without a client, or without an answer, each
// gives its neutral result and writes nothing back. Names a script puts
// into a comma-text parameter string are quoted there, so a blank, comma
// or quote inside a name never splits it. A file the client sends back is
// kept in the session's temporary folder under its bare name only: the
// client's path never steers where the server writes.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

bool OutputGet(TBuiltinCall& call);
// "ТекстИндикатора" and "ВыводТекста" assigned.
bool OutputSet(TBuiltinCall& call);

}  // namespace qrv::abl
