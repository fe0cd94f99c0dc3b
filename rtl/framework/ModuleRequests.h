// Commands that every module handles once its own request handler has passed
// on them: object names and values, creating and deleting objects, parameter
// dialogs, reopening the module's data, and reloading a single record of a
// cached table that another server has changed.
#pragma once
#include "ProjectModule.h"

namespace qrv {

// Command names, matched without regard to case, in this order.
extern const char* const BuiltInCommands[8];

// The index of token among BuiltInCommands; -1 when none.
Integer BuiltInCommandIndex(const AnsiString& token);

// Runs built-in command index of module for the request; false when the
// command did not handle it.
bool HandleBuiltInCommand(TProjectModule* module, Integer index, IClientSession* session, IXMLRequest* request);

}  // namespace qrv
