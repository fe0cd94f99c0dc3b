// The system settings dialog of a configuration ("SetupProjectParams"): a
// modal dialog of pages composed on the server, shown by the client and
// finished when the client answers. The first page holds the named settings
// and the working date; further pages are sections that the configuration
// registry names. Accepted changes of the first page are stored and logged
// as one audit entry.
//
// Every section the dialog starts is ended before the command returns,
// whatever the client answers and whether a program raises or not.
#pragma once
#include "mConfig.h"

namespace config {

void SetupProjectParams(TpmConfig& module, qrv::IClientSession* session, qrv::IXMLRequest* request);

}  // namespace config
