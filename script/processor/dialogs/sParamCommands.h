// The client's requests on a parameter dialog the session keeps under a
// path ("Path"): folding and moving items, the value history, the dialog
// itself, an item's editor and drop-down values, the texts of an object,
// the dialog's buttons, and named samples of the values kept in the
// user's settings.
#pragma once
#include "XMLTree.h"
#include "XMLRequest.h"

namespace ablrunner {

class TABLRunnerContext;

// The posted raw node tree; nil when nothing was posted.
plat::TOwned<qrv::TXMLNodes> PostedTree(qrv::IXMLRequest* request);

// False for a command that is not a dialog request built here.
bool RunParamCommand(plat::Integer command, TABLRunnerContext& context, qrv::IXMLRequest* request);

}  // namespace ablrunner
