#include "uPerExchanger.h"

#include "DateUtils.h"
#include "mPersons.h"

namespace persons {

namespace {

// Bits of the answer of GetPropNodeValues: the value and its texts are set.
constexpr plat::Integer ValuesSet = 3;
constexpr plat::Integer ValuesAnswer = 4;
// An item's edit style: a check box.
constexpr plat::Integer ItemCheckBox = 4;
// An item's options: a value per month.
constexpr plat::Int64 ItemPeriodic = 0x4000;

struct TDialogItem {
  Integer Person = 0;
  Integer GroupKey = 0;
  AnsiString Name;
};

bool DialogItem(qrv::TParamExchanger& exchanger, qrv::IXMLNodes* node, TDialogItem& item) {
  TComPtr<qrv::IXMLNodes> dialog = node ? exchanger.GetNodeDialog(node) : TComPtr<qrv::IXMLNodes>();
  if (!dialog) return false;
  item.Person = static_cast<Integer>(dialog->Get_IntVal("GroupID"));
  item.GroupKey = dialog->Get_Tag();
  item.Name = node->Get_Value("ShortName");
  return true;
}

Integer WorkingDate(qrv::IClientSession* session) { return session ? session->GetUsedDate() : 0; }

}  // namespace

TPersonParamExchanger::TPersonParamExchanger(TpmPersons* module) : FModule(module), FKeep(module) {}

TPersonParamExchanger::~TPersonParamExchanger() = default;

Integer TPersonParamExchanger::GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) {
  TDialogItem item;
  if (!DialogItem(*this, node, item)) return 0;
  Integer flags = ValuesAnswer;
  TColumnValue column;
  Integer value = 0;
  bool isNull = true;
  if (FModule->ReadColumn(item.Person, item.Name, session ? FModule->GetContext(session) : nullptr, column)) {
    isNull = column.IsNull;
    value = isNull ? -1 : column.Value;
    if (!isNull) {
      node->Set_Value("Value", column.Display);
      node->Set_Value("EditVal", column.Text);
      flags |= ValuesSet;
    }
  } else {
    value = FModule->GetPersonValue(FModule->ParamNameID(item.Name), item.GroupKey, item.Person,
                                    WorkingDate(session), &isNull);
  }
  node->Set_IntVal("ObjRef", value);
  if (isNull) {
    const AnsiString text = value != 0 ? AnsiString() : AnsiString("нет");
    if (value != 0) node->Set_IntVal("ObjRef", 0);
    node->Set_Value("Value", text);
    node->Set_Value("EditVal", text);
    flags |= ValuesSet;
  }
  node->Set_BoolVal("CheckState", plat::ToWordBool(value >= 1));
  return flags;
}

WordBool TPersonParamExchanger::SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, Integer) {
  TDialogItem item;
  if (!DialogItem(*this, node, item)) return 0;
  Integer date = 0;
  const Integer working = WorkingDate(session);
  if ((node->Get_IntVal("Options") & ItemPeriodic) && working > 0)
    date = qrv::DateToIntDate(qrv::FirstMonthDate(qrv::IntDateToDate(working)));
  const Integer value = PostedValue(node, ItemCheckBox);
  const bool isNull = value == 0 && node->Get_Value("Value").empty();
  FModule->SetValueByName(session, item.Name, item.GroupKey, item.Person, date, value, &isNull);
  return 1;
}

Integer TPersonParamExchanger::GetGroupObjType(qrv::IXMLNodes*) { return otPerson; }

WordBool TPersonParamExchanger::CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, WordBool get) {
  TDialogItem item;
  if (!DialogItem(*this, node, item)) return 0;
  FModule->CheckHistory(item.Name, item.Person, item.GroupKey, history, get != 0);
  return plat::WordTrue;
}

}  // namespace persons
