// The session's own commands, module "project": the only ones a session
// may run before it logs in.
//   enter          logs in to a configuration (opening it on first use)
//   leave          logs out
//   ping           answers the client's periodic ping, with a waiting message
//   ConfigRequest  a peer server's notice for an open configuration
#pragma once
#include "ClientSession.h"

namespace corvsrv {

extern const char* const SessionModule;  // "project"

// Runs a command of module "project"; raises with the message for the client.
void RunSessionCommand(TClientSession* session, qrv::TXMLRequest* request);

// The tree posted with a request (its data in the raw node form), loaded
// into nodes; false when nothing was posted.
bool LoadPostedNodes(qrv::TXMLNodes* request, qrv::TXMLNodes& nodes);

}  // namespace corvsrv
