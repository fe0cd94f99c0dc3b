// Parameter dialogs ("СписокПараметров", "ДиалогПараметров") and their
// buttons ("ДиалоговаяКнопка"). A dialog is a node of the session's
// parameter tree that the client renders and edits through the script
// module's dialog requests; the objects scripts hold are the nodes
// themselves. Every member works under the session's parameter lock, since
// those requests hold it while they read and change the same trees on
// other threads; a script lets it go while the client shows its dialog and
// while an event of a parameter runs, so the dialog requests and the
// event's own script can proceed meanwhile.
#pragma once
#include "BuiltinDeclarations.h"
#include "XMLTree.h"

#include <chrono>
#include <mutex>

namespace qrv::abl {

// Members of "СписокПараметров" (1230), "ДиалогПараметров" (1280) and
// "ДиалоговаяКнопка" (1260).
bool ParamListGet(TBuiltinCall& call);
bool ParamListSet(TBuiltinCall& call);
bool ParamDialogGet(TBuiltinCall& call);
bool ParamDialogSet(TBuiltinCall& call);
bool DialogButtonGet(TBuiltinCall& call);
bool DialogButtonSet(TBuiltinCall& call);
bool IsDialogNodeObject(const TLiveObject& object);

// The session's parameter lock for the scope of the lock object; nothing
// without a context.
std::unique_lock<TParamsLock> LockDialogs(const TBuiltinCall& call);
// Hands a node of a dialog to the script: lent, since its dialog frees it.
void ReturnDialogNode(TBuiltinCall& call, TXMLNodes* node);
// Tells the client to read the dialog again.
void MarkDialogRefresh(TXMLNodes* dialog);

// The entry of a shown dialog's "Processor" node that names the request
// thread running an event of the dialog (0 while none has run).
constexpr const char* DialogEventThreadEntry = "$Thread";
// How long, in milliseconds, a script whose dialog the client has answered
// waits for that thread before it ends with an error: the configuration's
// setting, else the server's, else a minute.
constexpr const char* DialogEventWaitSetting = "DialogEventWaitMs";
constexpr Integer DefaultDialogEventWaitMs = 60000;
// A larger setting is cut to this: the wait holds the session's request
// thread, which a mistyped value must not keep for days.
constexpr Integer MaxDialogEventWaitMs = 10 * 60000;
// The wait a run's setting gives, within those bounds.
std::chrono::milliseconds DialogEventWait(TBuiltinContext* context);

// Bounds on what a script may make by a number it gives: buttons of a
// dialog and hint lines of a parameter.
constexpr Integer MaxDialogButtons = 256;
constexpr Integer MaxParamHintLines = 1000;

}  // namespace qrv::abl
