// The commands every module answers after its own request handler: names
// and values of objects, creating and deleting objects, parameter dialogs,
// reopening the module's data and re-reading one record of a cached table
// after another server changed it.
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
