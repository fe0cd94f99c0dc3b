// The address module's names in the script language: ten functions and the
// object "Адрес", whose reference is the address key and whose members are
// the table's visible fields, each typed as its value is (a place's book,
// a text, a number or a date), and its one-line text.
#include "mAddress.h"

#include "FieldKinds.h"
#include "PrjUtils.h"
#include "ScriptArgs.h"
#include "UText.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

namespace address {

using qrv::AsKey;
using qrv::AsPointer;

namespace {

enum TAddressFunction : Integer {
  afnCheck = 10, afnSynchronize = 11, afnRename = 12, afnDelete = 13, afnEdit = 14, afnBeginChanges = 16,
  afnEndChanges = 17, afnShared = 18, afnCreate = 101, afnCopy = 102
};
constexpr Integer TextMember = 2061;

// The values the client's address dialog hands back, with the script's
// text arguments 1 to 4 that carry them.
constexpr const char* DialogFields[] = {"House", "BulkNo", "FlatNo", "PostIndex"};

AnsiString ParamText(qrv::IProcessor* p, Integer index) {
  qrv::TText* text = p->GetStrParam(index);
  return text ? text->AsAnsiString() : AnsiString();
}

// Functions that change data or ask the client: a debugger's watch never
// runs them.
bool HasEffects(Integer index) {
  switch (index) {
    case afnCheck:
    case afnDelete:
    case afnEdit:
    case afnShared:
    case afnCreate:
    case afnCopy: return true;
    default: return false;
  }
}

}  // namespace

void TpmAddress::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using qrv::stInteger;
  using qrv::stString;
  mapType("", 0, -1);
  mapIdent("СоздатьАдрес", afnCreate, otAddress, true, nullptr, nullptr);
  mapIdent("КопироватьАдрес", afnCopy, 0, true, params({prm("Старый", otAddress), prm("Новый", otAddress)}), nullptr);
  mapIdent("ПроверитьАдресПоКладру", afnCheck, stString, true, params({prm("Адрес", otAddress)}), nullptr);
  mapIdent("СинхронизироватьАдресПоКладру", afnSynchronize, 0, true, params({prm("Адрес", otAddress)}), nullptr);
  mapIdent("ПереименоватьОбъект", afnRename, 0, true,
           params({prm("УровеньОбъекта", stInteger), prm("Исходный", stInteger), prm("Конечный", stInteger)}),
           nullptr);
  mapIdent("УдалитьАдрес", afnDelete, 0, true, params({prm("Адрес", otAddress)}), nullptr);
  mapIdent("РедактироватьАдрес", afnEdit, stInteger, true,
           params({prm("Адрес", otAddress), prm("Дом", stString), prm("Корпус", stString), prm("Квартира", stString),
                   prm("ПочтовыйИндекс", stString), prm("[ПолныйАдрес = нет]", stInteger)}),
           nullptr);
  mapIdent("НачатьИзменениеАдресов", afnBeginChanges, 0, true, nullptr, nullptr);
  mapIdent("ЗакончитьИзменениеАдресов", afnEndChanges, 0, true, nullptr, nullptr);
  mapIdent("СоздатьОбщийАдресПоКодам", afnShared, otAddress, true,
           params({prm("Страна", stInteger), prm("Регион", stInteger), prm("Район", stInteger),
                   prm("Город", stInteger), prm("НаселенныйПункт", stInteger), prm("Улица", stInteger)}),
           nullptr);

  mapType("Адрес", otAddress, -1);
  mapIdent("Текст", TextMember, stString, true, nullptr, nullptr);
  for (Integer i = 0; i < afCount; ++i)
    if (!Field(i)->Hidden()) mapIdent(Field(i)->DisplayLabel(), i, static_cast<Integer>(Field(i)->Tag()), false, nullptr, nullptr);
}

// ---- functions

void TpmAddress::FunctionResult(qrv::IProcessor* p, Integer index, plat::Word paramCount) {
  p->ClearResult();
  if (HasEffects(index) && p->GetWatching()) return p->DisableWatch();
  auto address = [p](Integer param) { return AsKey(p->GetPtrParam(param)); };
  auto number = [p](Integer param) { return static_cast<Integer>(p->GetIntParam(param)); };
  switch (index) {
    case afnCreate: p->SetPtrResult(AsPointer(CreateAddress())); break;
    case afnCopy: {
      // Always a new record: the address given for the copy is not filled.
      Integer copy = -1;
      CopyAddress(address(0), copy);
      p->SetPtrParam(1, AsPointer(copy));
      break;
    }
    case afnCheck: qrv::SetTextResult(p, CheckPersonsAddress(address(0))); break;
    case afnSynchronize: Synchronize(address(0)); break;
    case afnDelete: DeleteAddress(address(0)); break;
    case afnShared:
      p->SetPtrResult(AsPointer(GetSharedAddress(number(0), number(1), number(2), number(3), number(4), number(5))));
      break;
    case afnEdit: p->SetIntResult(EditAddress(p, paramCount)); break;
    default: break;
  }
}

Integer TpmAddress::EditAddress(qrv::IProcessor* p, plat::Word paramCount) {
  const Integer id = AsKey(p->GetPtrParam(0));
  plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams(WebIdent(), "SelectAddress", ""));
  request->SetIntVal("ID", id);
  request->SetValue("Caption", AddressText(id));
  request->SetBoolVal("DialogView", true);
  request->SetIntVal("Full", paramCount > 5 ? static_cast<Integer>(p->GetIntParam(5)) : 0);
  qrv::TXMLNodes* values = request->CreateNode("Values");
  GetAddressValues(id, qrv::NodeInterface(values).Get(), plat::WordFalse);
  for (Integer i = 0; i < values->GetNodeCount(); ++i) {
    qrv::TXMLNodes* item = values->GetNode(i);
    for (Integer f = 0; f < static_cast<Integer>(std::size(DialogFields)); ++f)
      if (item->GetValue("FieldName") == DialogFields[f]) item->SetValue("Value", ParamText(p, f + 1));
  }
  // The client's answer is waited for with no lock of this module held.
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TXMLNodes* answer = request->HandleClientRequest(session.Get());
  if (!answer || !answer->GetBoolVal("Result")) return 0;
  p->SetPtrParam(0, AsPointer(id));
  for (Integer f = 0; f < static_cast<Integer>(std::size(DialogFields)); ++f)
    if (qrv::TText* text = p->GetStrParam(f + 1)) text->Assign(answer->GetValue(DialogFields[f]));
  return 1;
}

// ---- members of "Адрес"

void TpmAddress::MemberResult(qrv::IProcessor* p, Integer index, Integer addrID) {
  p->ClearResult();
  if (index == TextMember) return qrv::SetTextResult(p, AddressText(addrID));
  if (index <= afID || index >= afCount) return;
  qrv::TDataField* field = Field(index);
  if (field->Tag() == qrv::stString) return qrv::SetTextResult(p, GetValue(addrID, index));
  TValue value;
  ReadValue(addrID, field, value);
  if (field->Tag() == qrv::stInteger)
    p->SetIntResult(value.Int);
  else
    p->SetPtrResult(AsPointer(value.Int));
}

// An address that does not exist is never made by a member: the script's
// object would not refer to it.
void TpmAddress::MemberAssignment(qrv::IProcessor* p, Integer index, Integer addrID) {
  if (index <= afID || index >= afCount || !AddressExists(addrID)) return;
  qrv::TDataField* field = Field(index);
  TChange change;
  if (field->Tag() == qrv::stString) {
    qrv::TText* text = p->GetStrResult();
    const AnsiString value = text ? text->AsAnsiString() : AnsiString();
    if (value.empty()) return;
    change = TextChange(field, value);
  } else {
    change.Field = field;
    change.Kind = TChange::ckInteger;
    change.Int = field->Tag() == qrv::stInteger ? static_cast<Integer>(p->GetIntResult()) : AsKey(p->GetPtrResult());
  }
  ChangeExisting(addrID, change);
}

}  // namespace address
