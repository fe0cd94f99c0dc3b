#include "uStaffExchanger.h"

#include "DateTime.h"
#include "mStaff.h"

namespace staff {

namespace {

// Item options: the value is dated on the session's working date.
constexpr plat::Int64 ItemDated = 0x4000;
// Item edit style: a check box, whose value is its check state.
constexpr plat::Int64 ItemCheckBox = 4;
// What the value request reports back to the dialog.
constexpr Integer ValuesAnswer = 4;

struct TItemTarget {
  Integer GroupID = 0;
  Integer ObjID = 0;
  AnsiString ShortName;
};

// The object of the item's dialog and the item's short name; false when
// the item has no dialog.
bool ItemTarget(qrv::TParamExchanger& exchanger, qrv::IXMLNodes* node, TItemTarget& target) {
  TComPtr<qrv::IXMLNodes> dialog = node ? exchanger.GetNodeDialog(node) : TComPtr<qrv::IXMLNodes>();
  if (!dialog) return false;
  target.ShortName = node->Get_Value("ShortName");
  target.ObjID = static_cast<Integer>(dialog->Get_IntVal("Info"));
  target.GroupID = static_cast<Integer>(dialog->Get_IntVal("ObjType"));
  return true;
}

bool Dated(qrv::IXMLNodes* node) { return (node->Get_IntVal("Options") & ItemDated) != 0; }

}  // namespace

TStaffParamExchanger::TStaffParamExchanger(TpmStaff* module) : FModule(module), FKeep(module) {}

TStaffParamExchanger::~TStaffParamExchanger() = default;

Integer TStaffParamExchanger::GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) {
  TItemTarget target;
  if (!ItemTarget(*this, node, target) || target.ShortName.empty()) return 0;
  const Integer date = session && Dated(node) ? FModule->GetContext(session)->WorkingDate() : 0;
  const Integer value = FModule->GetStaffParam(target.GroupID, target.ObjID, date, target.ShortName);
  node->Set_IntVal("ObjRef", value);
  node->Set_BoolVal("CheckState", plat::ToWordBool(value != 0));
  return ValuesAnswer;
}

WordBool TStaffParamExchanger::SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, Integer) {
  TItemTarget target;
  if (!ItemTarget(*this, node, target) || target.ShortName.empty()) return 0;
  const Integer value = PostedValue(node, ItemCheckBox);
  Integer date = 0;
  if (session && Dated(node)) {
    // A dated value written from a dialog holds from the month's first day.
    plat::Word year = 0, month = 0, day = 0;
    plat::DecodeDate(FModule->GetContext(session)->WorkingDate(), year, month, day);
    date = static_cast<Integer>(plat::EncodeDate(year, month, 1));
  }
  FModule->SetStaffParam(target.GroupID, target.ObjID, date, target.ShortName, value);
  return plat::WordTrue;
}

WordBool TStaffParamExchanger::CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, WordBool get) {
  TItemTarget target;
  if (!ItemTarget(*this, node, target)) return 0;
  FModule->ExchangeParamHistory(target.GroupID, target.ObjID, target.ShortName, history, get != 0);
  return plat::WordTrue;
}

}  // namespace staff
