// The client changed one item of a dialog the session keeps: the new value
// is checked against the item's drop-down, applied by the kind of value the
// item holds, shown to the module that owns the dialog, kept in the user's
// settings unless that module took the change over, and audited. The value
// history of an item comes from that module too, and an entry of it goes
// back into the item.
#pragma once
#include "XMLRequest.h"

namespace ablrunner {

class TABLRunnerContext;

void SetParamPropertyCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
void GetParamHistoryCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
void SetParamHistoryCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);

}  // namespace ablrunner
