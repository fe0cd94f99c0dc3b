// The global procedures through which a script meets its user: boxes with
// a message and buttons, typed text, picking files and list items, showing
// progress, writing to the client's output pane and status line, starting
// programs (on the user's machine or on the server), browsing a script's
// table in a grid, and the dialogs of the session's parameters.
//
// Most of them are one client request and a wait for its answer through
// the session's context; without a client, or without an answer, each
// gives its neutral result and writes nothing back. Names a script puts
// into a comma-text parameter string are quoted there, so a blank, comma
// or quote inside a name never splits it. A file the client sends back is
// kept in the session's temporary folder under its bare name only: the
// client's path never steers where the server writes. A program on the
// server starts from an argument vector, never through a shell, and only
// where the configuration allows it.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

bool OutputGet(TBuiltinCall& call);
// "ТекстИндикатора" and "ВыводТекста" assigned.
bool OutputSet(TBuiltinCall& call);
// A list of record numbers (the selection of a table shown to the user).
bool IsNumberListObject(const TLiveObject& object);

}  // namespace qrv::abl
