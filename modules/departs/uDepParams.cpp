/*
 * Moves values between the items of a parameter dialog and the subdivisions module. Each operation
 * finds the item's dialog first, takes the subdivision from the dialog's ObjRef and the
 * parameter's name from the item's ShortName, and answers 0 when there is no dialog. Single values
 * go through the module itself, histories through the shared parameters service.
 */
#include "uDepParams.h"

#include "mDepartments.h"
#include "ParamsX.h"

namespace departs {

namespace {

// Item options: the parameter is dated (read and written on the session's
// working date).
constexpr plat::Int64 ItemDated = 0x4000;
// Item edit style: a check box, whose value is its check state.
constexpr plat::Int64 ItemCheckBox = 16;
// What the value request reports back to the dialog.
constexpr Integer ValuesAnswer = 36;

// Gives 0, meaning no date, without a session or when the item lacks the dated bit: Options 0x4010
// is dated, 0x0010 is not.
Integer ItemDate(qrv::IClientSession* session, qrv::IXMLNodes* node) {
  return session && (node->Get_IntVal("Options") & ItemDated) ? session->GetUsedDate() : 0;
}

}  // namespace

// FModule is a plain pointer for calls to the module's own methods; it stays valid because FKeep
// holds a reference.
TDepParamExchanger::TDepParamExchanger(TpmDepartments* module) : FModule(module), FKeep(module) {}

TDepParamExchanger::~TDepParamExchanger() = default;

Integer TDepParamExchanger::GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) {
  TComPtr<qrv::IXMLNodes> dialog = node ? GetNodeDialog(node) : TComPtr<qrv::IXMLNodes>();
  if (!dialog) return 0;
  bool inherited = false;
  const Integer value = FModule->DepartmentParam(static_cast<Integer>(dialog->Get_IntVal("ObjRef")),
                                                 node->Get_Value("ShortName"), ItemDate(session, node), &inherited);
  // ObjRef has two meanings here: on the dialog it is the subdivision, on the item it is the
  // parameter's value.
  node->Set_IntVal("ObjRef", value);
  node->Set_IntVal("TextColor", inherited ? InheritedTextColor : OwnTextColor);
  node->Set_BoolVal("CheckState", plat::ToWordBool(value != 0));
  return ValuesAnswer;
}

WordBool TDepParamExchanger::SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, Integer) {
  TComPtr<qrv::IXMLNodes> dialog = node ? GetNodeDialog(node) : TComPtr<qrv::IXMLNodes>();
  // A dialog without a path is not written back, nor is an item without a subdivision or a
  // parameter name.
  if (!dialog || dialog->Get_Value("Path").empty()) return 0;
  const auto id = static_cast<Integer>(dialog->Get_IntVal("ObjRef"));
  const AnsiString name = node->Get_Value("ShortName");
  if (id == 0 || name.empty()) return 0;
  const Integer value = PostedValue(node, ItemCheckBox);
  FModule->SetDepartmentParam(id, name, value, ItemDate(session, node));
  return 1;
}

WordBool TDepParamExchanger::CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, WordBool get) {
  TComPtr<qrv::IXMLNodes> dialog = node ? GetNodeDialog(node) : TComPtr<qrv::IXMLNodes>();
  TComPtr<qrv::ISharedParams> shared;
  // Without the shared parameters service there is no history to exchange, and the answer is 0.
  // The direction is passed on in get.
  if (!dialog || !FModule->CheckInterface(shared) || !shared) return 0;
  shared->ExchangeHistoryByName(qrv::otDepartmentCode, static_cast<Integer>(dialog->Get_IntVal("ObjRef")),
                                node->Get_Value("ShortName"), history, get);
  return plat::WordTrue;
}

}  // namespace departs
