// Two small object types: the modal dialog of a project section
// ("МодальныйДиалог"), a node tree of the dialog's values that the client
// shows with the section, and a parameter of a data query
// ("ПараметрЗапроса").
#pragma once
#include "BuiltinDeclarations.h"
#include "XMLTree.h"

namespace qrv::abl {

// What a modal dialog is to the scripts: the dialog's integer values are
// its node values; the host that makes dialogs derives its own and shows
// them (TBuiltinContext::CreateModalDialog, ExecuteModalDialog).
class TScriptModalDialog : public TXMLNodes {
 public:
  // The section's script handle; 0 without a section.
  virtual plat::NativeInt GetABLHandle() { return 0; }
};

// Members of "МодальныйДиалог" (1420).
bool ModalDialogGet(TBuiltinCall& call);
bool ModalDialogSet(TBuiltinCall& call);
bool IsModalDialogObject(const TLiveObject& object);
// Members of "ПараметрЗапроса" (1250).
bool QueryParamGet(TBuiltinCall& call);
bool QueryParamSet(TBuiltinCall& call);
bool IsQueryParamObject(const TLiveObject& object);

}  // namespace qrv::abl
