// A dialog's life beyond its tree: filled from a parameter map of the
// parameters module (with the map's and the items' start-up programs),
// item events run in the script that shows the dialog or as stored
// programs, and the dialog made ready and copied into a client's reply.
//
// An event attribute holds a number. A positive one a script set as one of
// its routines runs in that script only while it waits in its dialog (or in
// the script whose own assignment sets the event off), and otherwise
// nowhere; any other number names a stored program by its absolute value;
// 0 is no handler.
#pragma once
#include "ParamsLock.h"
#include "Variant.h"
#include "XMLTree.h"
#include "uParamDialog.h"

#include <mutex>

namespace qrv::abl {
class TProcessor;
}
namespace qrv {
class TSessionContext;
struct IParamExchanger;
struct IXMLNodes;
}  // namespace qrv

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using qrv::TSessionContext;
using qrv::TXMLNodes;

// "OnInitialize" numbers from here on are not run while a dialog is built.
constexpr Integer FirstDeferredInitProgram = 100;

void PrepareParamDialog(TSessionContext* context, TXMLNodes* dialog, Integer mapID, Integer flags, Integer selector,
                        qrv::IParamExchanger* exchanger);
// Who runs an event: a script assigning a value passes its processor, on
// which a routine handler then runs when no showing script waits; and the
// lock of the dialog trees, held while the item's attributes change.
struct TParamEventCaller {
  qrv::abl::TProcessor* Processor = nullptr;
  qrv::TParamsLock* TreeLock = nullptr;
};
// data (a node or a list the handler fills) and extra go to the handler
// after the item; the result stays empty without a handler.
void ExecParamEvent(plat::TVariant& result, TSessionContext* context, const AnsiString& eventName, TXMLNodes* item,
                    plat::TObject* data, Integer extra, const TParamEventCaller& caller = {});
void WriteParamDialog(TXMLNodes* dialog, TSessionContext* context, qrv::IXMLNodes* reply, bool restoreUser, bool json);

// Whether the dialog records address as one of its handlers: the dialog's
// button handler, a button's or an item's event. Only such an address may
// be run for a client, who never picks where a script's code is entered.
bool IsParamDialogHandler(TXMLNodes* dialog, Integer address);
// Runs the button routine address of the script waiting in the dialog with
// the button's number; the routine's integer result, 0 when nothing ran
// (the script no longer waits, or the dialog records no such handler).
Integer RunParamDialogButton(TXMLNodes* dialog, Integer address, Integer buttonID);

// The showing script marks its dialog while it waits for the user: only
// then may another request run one of its routines. Marks count: the
// dialog stays marked until every showing of it has ended.
void SetParamDialogWaiting(TXMLNodes* dialog, bool waiting);

}  // namespace ablrunner
