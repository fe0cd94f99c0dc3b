// The names the organisations module gives scripts: the global procedures
// that select, find and create organisations, banks and accounts, the types
// of an organisation (with one type per organisation class), a bank, an
// account, a group and the module object, and the dispatch of their reads
// and assignments.
//
// Every creation holds the table's write lock from its search to its
// insert, so that two scripts creating one organisation, bank or account at
// once get one record.
#include "mOrgs.h"
#include "sOrgScript.h"

#include "DataMan.h"
#include "ParamObjects.h"
#include "ParamValue.h"
#include "PrjQueryMan.h"
#include "UText.h"
#include "XMLTree.h"

#include <algorithm>
#include <set>

namespace orgs {

using namespace script;
using qrv::otConnection;
using qrv::otDate;
using qrv::otObjectList;
using qrv::otResourceParam;
using qrv::stInteger;
using qrv::stString;
using qrv::TDataField;

namespace script {

// The bounds are Windows-1251 byte values. 0xC0 to 0xFF hold А to я, while Ё (0xA8) and ё (0xB8)
// lie outside that run and need tests of their own. OutsideCondition splits a script's condition
// into words with this test too, so a change here also moves the word borders there.
bool IsWordChar(char c) {
  // Where char is signed a Cyrillic byte is negative, and without the cast the comparison with
  // 0xC0 would fail for each of them.
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b >= 0xC0 ||
         b == 0xA8 || b == 0xB8;
}

bool IsScriptIdent(const AnsiString& name) {
  // The empty test comes first because all_of would accept an empty name. A name such as "1Класс"
  // fails on its first character, "Мой класс" later on its space.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), IsWordChar);
}

}  // namespace script

namespace {

// The low 16 bits. The largest member number in sOrgScript.h is mmLoadPackage, 2671, so the
// numbers declared there pass the mask unchanged.
constexpr Integer MemberNumberMask = 0xFFFF;
// Left open on purpose: the creating method appends the new record's key and the closing bracket,
// so key 57 gives "Новая организация (57)".
constexpr const char* NewOrgName = "Новая организация (";
constexpr const char* NewBankName = "Новый банк (";

// The names the module declares itself; a class type may take none of them.
const char* const FixedTypeNames[] = {"Организация", "Учреждение", "МодульОрганизаций", "БанковскийСчет", "Банк",
                                      "ГруппаОрганизации"};

}  // namespace

// Connects the module's events to the methods below: the names are declared by MapScriptNames, and
// reads and assignments come back through ScriptGet and ScriptSet with the numbers given there.
// The handlers capture this, so they must not be called once the module is gone.
void TpmOrganizations::AssignScriptEvents() {
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  RouteScriptMembers(this, &TpmOrganizations::ScriptGet, &TpmOrganizations::ScriptSet, MemberNumberMask);
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                           const AnsiString& text, qrv::IXMLNodes* values) { return ObjectByText(objType, text, values); };
  // The type is ignored: 257 is reported for whatever type is asked about.
  OnObjectOptions = [](qrv::TProjectModule*, Integer) { return ScriptObjectOptions; };
}

// ---- the names

void TpmOrganizations::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  // mapIdent takes no type, so a name belongs to the type of the mapType call before it and the
  // order of the calls matters. Type 0 stands for the global names, which ScriptGet passes to
  // GlobalProcedure.
  mapType("", 0, -1);
  mapIdent("Организации", gpModule, otOrgModule, true, nullptr, nullptr);
  mapIdent("ВыбратьОрганизацию", gpSelectOrg, stInteger, true,
           params({prm("Организация", otOrganization), prm("Группа", otOrgGroup)}), nullptr);
  mapIdent("ВыбратьСчетВБанке", gpSelectAccount, stInteger, true,
           params({prm("Счет", otAccount), prm("Группа", otOrgGroup)}), nullptr);
  mapIdent("НайтиОрганизацию", gpFindOrg, otOrganization, true, params({prm("ИНН", stString), prm("КПП", stString)}),
           nullptr);
  mapIdent("НайтиБанк", gpFindBank, otBank, true, params({prm("БИК", stString)}), nullptr);
  mapIdent("НайтиБанковскийСчет", gpFindAccount, otAccount, true, params({prm("Счет", stString)}), nullptr);
  // CreateOrganization reads its arguments by position, so this order is binding: ИНН 0,
  // Наименование 1, КПП 2, the external key 3. НайтиОрганизацию differs, with КПП in position 1.
  mapIdent("СоздатьОрганизацию", gpCreateOrg, otOrganization, true,
           params({prm("ИНН", stString), prm("Наименование", stString), prm("КПП", stString),
                   prm("[ВнешнийКлюч]", stInteger)}),
           nullptr);
  mapIdent("СоздатьБанк", gpCreateBank, otBank, true, params({prm("БИК", stString), prm("Наименование", stString)}),
           nullptr);
  mapIdent("СоздатьБанковскийСчет", gpCreateAccount, otAccount, true,
           params({prm("Счет", stString), prm("Организация", otOrganization), prm("Банк", otBank)}), nullptr);
  mapIdent("ОрганизацияПоНаименованию", gpOrgByName, otOrganization, true, params({prm("Наименование", stString)}),
           nullptr);
  mapIdent("ОрганизацияПоВнешнемуКлючу", gpOrgByKey, otOrganization, true, params({prm("ВнешнийКлюч", stInteger)}),
           nullptr);
  mapIdent("БанковскийСчетПоВнешнемуКлючу", gpAccountByKey, otAccount, true,
           params({prm("ВнешнийКлюч", stInteger), prm("Лицевой", stInteger)}), nullptr);

  // Declared before the types that name it as their parent: "Учреждение", the class types and
  // "Банк". "Учреждение" and the class types declare no members of their own, and their reads
  // reach OrganizationGet through the default branch of ScriptGet.
  mapType("Организация", otOrganization, -1);
  MapOrganizationMembers(mapIdent, params, prm);
  mapType("Учреждение", otChildOrg, otOrganization);
  MapClassTypes(mapType);

  // The info word sits above the low 16 bits: 2660 + 1 * 65536 = 68196. ScriptGet compares with
  // the plain 2660.
  mapType("МодульОрганизаций", otOrgModule + ModuleTypeInfo * 65536, -1);
  mapIdent("НачатьИзменения", mmBeginChanges, 0, true, nullptr, nullptr);
  mapIdent("ЗакончитьИзменения", mmEndChanges, 0, true, params({prm("Сохранить = да", stInteger)}), nullptr);
  mapIdent("ПереоткрытьДанные", mmReopen, 0, true, nullptr, nullptr);
  mapIdent("Подключение", mmConnection, otConnection, true, nullptr, nullptr);
  mapIdent("ГруппаПоТипу", mmGroupByType, otOrgGroup, true, params({prm("Тип", stInteger)}), nullptr);
  mapIdent("СоздатьГруппу", mmCreateGroup, otOrgGroup, true, params({prm("Имя", stString), prm("Тип", stInteger)}),
           nullptr);
  mapIdent("НайтиГруппу", mmFindGroup, otOrgGroup, true, params({prm("Имя", stString)}), nullptr);
  mapIdent("ИстинныйКлючСчетаВTresca", mmOutsideAccountKey, stInteger, true, params({prm("Ключ", stInteger)}),
           nullptr);
  mapIdent("ИстинныйКлючОрганизацииВTresca", mmOutsideOrgKey, stInteger, true, params({prm("Ключ", stInteger)}),
           nullptr);
  // LoadOutsideTable takes the table, the type and the filter from positions 0, 1 and 2, so the
  // three must stay in this order.
  mapIdent("ЗакачатьДанныеTresca", mmLoadOutside, stInteger, true,
           params({prm("Таблица", otStaticData), prm("Тип", stInteger), prm("Фильтр", stString)}), nullptr);
  mapIdent("ЗакачатьДанные", mmLoadPackage, stInteger, true, params({prm("Данные", otNodeList)}), nullptr);

  mapType("БанковскийСчет", otAccount, -1);
  MapAccountMembers(mapIdent, params, prm);

  // A bank's own numbers, 2344 to 2346, begin right after the last organisation member,
  // omCloseDate at 2343. They must not overlap, because ScriptGet offers an index to BankGet first
  // and then passes the same index to OrganizationGet.
  mapType("Банк", otBank, otOrganization);
  mapIdent("БИК", bmBIK, stString, false, nullptr, nullptr);
  mapIdent("КорСчет", bmCOR, stString, false, nullptr, nullptr);
  mapIdent("КоличествоСчетов", bmAccountCount, stInteger, true, nullptr, nullptr);

  mapType("ГруппаОрганизации", otOrgGroup, -1);
  mapIdent("Наименование", grName, stString, false, nullptr, nullptr);
  mapIdent("РодительскаяГруппа", grParent, otOrgGroup, false, nullptr, nullptr);
}

void TpmOrganizations::MapOrganizationMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                                              const qrv::TMapPRMProc& prm) {
  // Shortens the declaration of a plain string member without parameters; members of another type,
  // or with parameters, call mapIdent directly.
  const auto text = [&](const char* name, Integer index) { mapIdent(name, index, stString, false, nullptr, nullptr); };
  text("Наименование", omName);
  text("ИНН", omINN);
  text("Страна", omCountry);
  text("Регион", omRegion);
  text("Район", omDistrict);
  text("Город", omCity);
  text("Улица", omStreet);
  text("Дом", omHouse);
  text("Индекс", omPostIndex);
  text("Корпус", omBulk);
  text("Квартира", omFlat);
  text("Телефон", omPhone);
  text("КПП", omKPP);
  text("ОКПО", omOKPO);
  text("ОКОНХ", omOKONH);
  text("КОПФ", omKOPF);
  text("КФС", omKFS);
  text("РегистрационныйНомер", omSerial);
  mapIdent("ЯвляетсяБанком", omIsBank, stInteger, false, nullptr, nullptr);
  mapIdent("КоличествоСчетов", omAccountCount, stInteger, true, nullptr, nullptr);
  mapIdent("Счет", omAccount, otAccount, true, params({prm("Индекс", stInteger)}), nullptr);
  text("ПолноеНазвание", omFullName);
  mapIdent("СписокПодведомственных", omChildren, 0, true, params({prm("Список", otObjectList)}), nullptr);
  mapIdent("Распорядитель", omParent, otOrganization, false, nullptr, nullptr);
  mapIdent("СчетПоТипуСредств", omAccountByFunds, otAccount, true,
           params({prm("ТипСредств", otFundKind), prm("[Дата]", otDate)}), nullptr);
  mapIdent("ВнешнийКлюч", omExternalKey, stInteger, false, nullptr, nullptr);
  mapIdent("Тип", omType, otOrgType, false, nullptr, nullptr);
  mapIdent("Логотип", omLogo, stInteger, false, nullptr, nullptr);
  mapIdent("Параметр", omParam, otResourceParam, false, params({prm("Идентификатор", stString), prm("[Дата]", otDate)}),
           nullptr);
  mapIdent("Адрес", omAddress, otAddress, false, nullptr, nullptr);
  mapIdent("Группа", omGroup, otOrgGroup, false, nullptr, nullptr);
  mapIdent("ДатаЗакрытия", omCloseDate, otDate, false, nullptr, nullptr);
}

void TpmOrganizations::MapAccountMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                                         const qrv::TMapPRMProc& prm) {
  mapIdent("Наименование", amName, stString, false, params({prm("[СРасшифровкой = нет]", stInteger)}), nullptr);
  mapIdent("Организация", amOrg, otOrganization, false, nullptr, nullptr);
  mapIdent("Банк", amBank, otBank, false, nullptr, nullptr);
  mapIdent("Лицевой", amFacial, stInteger, false, nullptr, nullptr);
  mapIdent("Расшифровка", amNotes, stString, false, nullptr, nullptr);
  mapIdent("РасчетныйСчет", amSettlement, otAccount, false, nullptr, nullptr);
  // The script type comes from the tag of the table's field, not from a constant, so it follows
  // the field's definition.
  mapIdent("ТипСредств", amFunds, AccField(acMediaType)->Tag(), false, nullptr, nullptr);
  mapIdent("ДатаЗакрытия", amCloseDate, otDate, false, nullptr, nullptr);
  mapIdent("ВнешнийКлюч", amExternalKey, stInteger, false, nullptr, nullptr);
  mapIdent("ИмеетЗависимыеСчета", amHasDependent, stInteger, true, nullptr, nullptr);
  mapIdent("СписокЗависимыхСчетов", amDependent, 0, true, params({prm("Список", otObjectList)}), nullptr);
  mapIdent("Параметр", amParam, otResourceParam, false, params({prm("Идентификатор", stString)}), nullptr);
  mapIdent("ЛицевойСчет", amFacialAcc, FacialAccType(), false, nullptr, nullptr);
}

// One type per organisation class, in the classes' order; a class whose
// identifier a script could not write, or that another type already bears,
// gets none.
void TpmOrganizations::MapClassTypes(const qrv::TMapTypeProc& mapType) {
  // Holds names in upper case, which makes the uniqueness test ignore letter case: a class "банк"
  // collides with the fixed name "Банк".
  std::set<AnsiString> taken;
  // The fixed names go in before the first class is looked at, so a class loses to them whatever
  // its place in the list.
  for (const char* name : FixedTypeNames) taken.insert(plat::AnsiUpperCase(name));
  for (const TOrgInfo& info : FCategories.Infos()) {
    // The order of the two tests matters: a name that is no identifier is never inserted. For a
    // valid one insert both tests and claims it, so of two classes with the same name the first
    // gets the type.
    if (!IsScriptIdent(info.Ident) || !taken.insert(plat::AnsiUpperCase(info.Ident)).second) {
      WriteLog("Organisation class " + std::to_string(info.ObjType) + " has no script type: \"" + info.Ident +
                   "\" is no unique identifier",
               0);
      // One unusable class costs only its own type; the classes after it are still declared.
      continue;
    }
    // With otOrganization as the parent the class type needs no members of its own.
    mapType(info.Ident, info.ObjType, otOrganization);
  }
}

// ---- dispatch

void TpmOrganizations::ScriptGet(qrv::IProcessor* p, Integer index, Integer objType, Integer) {
  // The type has to be chosen before the index is looked at, since member numbers repeat between
  // types: 2326 is omOKONH for an organisation, amSettlement for an account and grName for a
  // group.
  switch (objType) {
    case 0: return GlobalProcedure(p, index);
    case otAccount: return AccountGet(p, index);
    case otOrgGroup: return GroupGet(p, index);
    case otOrgModule: return ModuleMember(p, index);
    case otBank:
      // BankGet reports whether the index was one of its own; otherwise the bank is read as the
      // organisation it also is.
      if (BankGet(p, index)) return;
      return OrganizationGet(p, index);
    default:
      // An index of a type that is no organisation type falls through without a result being set.
      if (IsOrganizationType(objType)) OrganizationGet(p, index);
      return;
  }
}

// Mirrors ScriptGet for assignments. The global names and the module object have no branch here:
// nothing declared for them can be assigned.
void TpmOrganizations::ScriptSet(qrv::IProcessor* p, Integer index, Integer objType, Integer) {
  switch (objType) {
    case otAccount: return AccountSet(p, index);
    case otOrgGroup: return GroupSet(p, index);
    case otBank:
      if (BankSet(p, index)) return;
      return OrganizationSet(p, index);
    default:
      if (IsOrganizationType(objType)) OrganizationSet(p, index);
      return;
  }
}

// ---- global procedures

void TpmOrganizations::GlobalProcedure(qrv::IProcessor* p, Integer index) {
  // The procedures that write back to the caller's argument or create and change records. The
  // searches are left out and so still run while the frame is watched.
  const bool changes = index == gpSelectOrg || index == gpSelectAccount || index == gpCreateOrg ||
                       index == gpCreateBank || index == gpCreateAccount;
  // Leaves before an argument is read or a lock taken, so that merely watching an expression does
  // not create records.
  if (changes && p->GetWatching()) return p->DisableWatch();
  switch (index) {
    case gpModule: return SetKeyResult(p, OrgsModuleID);
    case gpSelectOrg: return SelectObject(p, otOrganization);
    case gpSelectAccount: return SelectObject(p, otAccount);
    case gpFindOrg: {
      // The hold covers the search and the reading of the key, because the record found is a bare
      // pointer into the table.
      qrv::TDataReadHold hold(FssOrganizations);
      return SetKeyResult(p, KeyOfRecord(FssOrganizations->FindByTaxPair(qrv::StrParamText(p, 0),
                                                                        qrv::StrParamText(p, 1), 0)));
    }
    case gpFindBank: {
      // The argument is read before FoundKey takes the lock. The lambda may capture it by
      // reference since FoundKey calls it before returning.
      const AnsiString bik = qrv::StrParamText(p, 0);
      return SetKeyResult(p, FoundKey(FssOrganizations, [&] { return FssOrganizations->FindByBIK(bik); }));
    }
    case gpFindAccount: {
      const AnsiString number = qrv::StrParamText(p, 0);
      return SetKeyResult(p, FoundKey(FssAccounts, [&] { return FssAccounts->FindByNumber(number); }));
    }
    case gpOrgByName: {
      const AnsiString name = qrv::StrParamText(p, 0);
      return SetKeyResult(p, FoundKey(FssOrganizations, [&] { return FssOrganizations->FindByName(name); }));
    }
    case gpCreateOrg: return SetKeyResult(p, CreateOrganization(p));
    case gpCreateBank: return SetKeyResult(p, CreateBank(qrv::StrParamText(p, 0), qrv::StrParamText(p, 1)));
    case gpCreateAccount:
      return SetKeyResult(p, CreateAccount(qrv::StrParamText(p, 0), KeyArg(p, 1), KeyArg(p, 2)));
    case gpOrgByKey: {
      // The key is translated before the table is locked, so the lock spans only the search
      // itself.
      const Integer key = JoinedOrganizationID(IntArg(p, 0));
      qrv::TDataReadHold hold(FssOrganizations);
      return SetKeyResult(p, KeyOfRecord(FssOrganizations->FindByExternalKey(key)));
    }
    case gpAccountByKey: return SetKeyResult(p, AccountByExternalKey(JoinedAccountID(IntArg(p, 0)), IntArg(p, 1)));
    default: return;
  }
}

// For records of the organisations' table only, as it reads that table's key field; null gives 0,
// the script's "none". It takes no lock, so the caller must still hold the one under which the
// record was found.
Integer TpmOrganizations::KeyOfRecord(const void* rec) const {
  return rec ? OrgField(ofID)->GetAsInteger(rec) : 0;
}

// Runs the search under the table's read lock and lets out only the integer key, never the record
// pointer. The key field is the table's own, so it serves organisations and accounts alike.
Integer TpmOrganizations::FoundKey(TKeyedTable* table, const std::function<void*()>& find) {
  qrv::TDataReadHold hold(table);
  const void* rec = find();
  return rec ? table->KeyField()->GetAsInteger(rec) : 0;
}

// The mark compares as a flag: a script's "да" and the stored -1 agree.
Integer TpmOrganizations::AccountByExternalKey(Integer key, Integer facial) {
  qrv::TDataReadHold hold(FssAccounts);
  for (Integer i = 0; i < FssAccounts->RecordCount(); ++i) {
    const void* rec = FssAccounts->GetRecord(i);
    TDataField* external = AccField(acExternalKey);
    // The null test comes first, so an account without an external key cannot answer a search for
    // key 0.
    if (external->IsNull(rec) || external->GetAsInteger(rec) != key) continue;
    // A record with the right key but the other mark does not end the scan, so a facial and an
    // ordinary account may share one external key. Among equals the first in table order wins.
    if ((AccField(acIsFacial)->GetAsInteger(rec) != 0) == (facial != 0)) return AccField(acID)->GetAsInteger(rec);
  }
  return 0;
}

void TpmOrganizations::SelectObject(qrv::IProcessor* p, Integer objType) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TParamObjectInfo info;
  // Without a session the context is null, the test below skips the choice, and the script gets 0.
  info.Context = session ? GetContext(session.Get()) : nullptr;
  info.DataType = objType;
  // The argument's present key is the starting value, and the same field carries the chosen key
  // back.
  info.ObjRef = KeyArg(p, 0);
  info.SetGUIDInfo(StrGUID());
  const bool chosen = info.Context && qrv::EditParamObject(info, nullptr);
  // Written only after a choice, so a cancelled one leaves the script's variable as it was.
  if (chosen) p->SetPtrParam(0, qrv::AsPointer(KeyOf(info.ObjRef)));
  SetBool(p, chosen);
}

// Finds or makes an organisation and returns its key. A record found is updated from the
// arguments; otherwise InsertNew fills a new one. A result of 0 means there was nothing to work
// with.
Integer TpmOrganizations::CreateOrganization(qrv::IProcessor* p) {
  const AnsiString inn = qrv::StrParamText(p, 0), name = qrv::StrParamText(p, 1), kpp = qrv::StrParamText(p, 2);
  const Integer external = IntArg(p, 3);
  // Nothing to find by or to store: an organisation with an empty name must
  // not be taken for the one asked for.
  if (external == 0 && inn.empty() && kpp.empty() && name.empty()) return 0;
  qrv::TDataWriteHold hold(FssOrganizations);
  void* rec = nullptr;
  // One search only, by the strongest value given: the external key, else the ИНН and КПП pair,
  // else the name. A failed search does not fall back to a weaker one.
  if (external != 0)
    rec = FssOrganizations->FindByExternalKey(external);
  else if (inn.empty() && kpp.empty())
    rec = FssOrganizations->FindByName(name);
  else
    rec = FssOrganizations->FindByTaxPair(inn, kpp, 0);
  if (rec) {
    // An empty argument leaves the stored value alone, so a call with only an ИНН and a name
    // cannot wipe the КПП of the record found.
    if (!inn.empty()) OrgField(ofINN)->SetAsString(rec, inn);
    if (!name.empty()) OrgField(ofName)->SetAsString(rec, name);
    if (!kpp.empty()) OrgField(ofKPP)->SetAsString(rec, kpp);
    // Set on a found record as well, so a bank reached by this search becomes a plain
    // organisation. CreateBank does the reverse.
    OrgField(ofIsBank)->SetAsInteger(rec, 0);
    FssOrganizations->ModifyRecord(rec);
    return KeyOfRecord(rec);
  }
  // Reached with three empty texts only when an external key was given and matched nothing; there
  // is then nothing to put into a new record.
  if (inn.empty() && kpp.empty() && name.empty()) return 0;
  return InsertNew(FssOrganizations, FssOrganizations->KeyField(), [&](void* made, Integer id) {
    OrgField(ofINN)->SetAsString(made, inn);
    OrgField(ofKPP)->SetAsString(made, kpp);
    OrgField(ofName)->SetAsString(made, name.empty() ? NewOrgName + std::to_string(id) + ")" : name);
    OrgField(ofIsBank)->SetAsInteger(made, 0);
  });
}

Integer TpmOrganizations::CreateBank(const AnsiString& bik, const AnsiString& name) {
  if (bik.empty() && name.empty()) return 0;
  qrv::TDataWriteHold hold(FssOrganizations);
  // The name is searched for only when no БИК is given. With a БИК it is merely the new name for
  // the bank found, so "044525225" and "Банк" rename that bank even if another one is already
  // called "Банк".
  void* rec = bik.empty() ? FssOrganizations->FindByName(name) : FssOrganizations->FindByBIK(bik);
  if (rec) {
    if (!name.empty()) OrgField(ofName)->SetAsString(rec, name);
    // The bank mark is stored as -1, not 1. The БИК needs no writing here: the record was either
    // found by it or the argument is empty.
    OrgField(ofIsBank)->SetAsInteger(rec, -1);
    FssOrganizations->ModifyRecord(rec);
    return KeyOfRecord(rec);
  }
  return InsertNew(FssOrganizations, FssOrganizations->KeyField(), [&](void* made, Integer id) {
    OrgField(ofBIK)->SetAsString(made, bik);
    OrgField(ofName)->SetAsString(made, name.empty() ? NewBankName + std::to_string(id) + ")" : name);
    OrgField(ofIsBank)->SetAsInteger(made, -1);
  });
}

Integer TpmOrganizations::CreateAccount(const AnsiString& number, Integer orgID, Integer bankID) {
  // An account is never made without an organisation; a missing bank is accepted.
  if (orgID == 0) return 0;
  qrv::TDataWriteHold hold(FssAccounts);
  // An empty number names no account: each such call makes a new one.
  void* rec = number.empty() ? nullptr : FssAccounts->FindByNumber(number, [&](const void* account) {
    // The number must match within the organisation: if organisation 5 has an account with it, a
    // call for organisation 7 makes a second account and leaves the first alone.
    return AccField(acOrgID)->GetAsInteger(account) == orgID;
  });
  if (rec) {
    // Key 0 means no bank was given: the stored bank stays, and the record is not marked as
    // modified.
    if (bankID != 0) {
      AccField(acBankID)->SetAsInteger(rec, bankID);
      FssAccounts->ModifyRecord(rec);
    }
    return AccField(acID)->GetAsInteger(rec);
  }
  return InsertNew(FssAccounts, FssAccounts->KeyField(), [&](void* made, Integer) {
    AccField(acName)->SetAsString(made, number);
    AccField(acOrgID)->SetAsInteger(made, orgID);
    if (bankID != 0) AccField(acBankID)->SetAsInteger(made, bankID);
  });
}

// ---- the module object

void TpmOrganizations::ModuleMember(qrv::IProcessor* p, Integer index) {
  switch (index) {
    case mmConnection: return SetKeyResult(p, FqmMain->ServerID());
    case mmGroupByType: return SetKeyResult(p, CategoryOfObjType(IntArg(p, 0)));
    case mmCreateGroup: {
      if (p->GetWatching()) return p->DisableWatch();
      // The script passes the name first and the type second; InsertGroup takes them the other way
      // round, with the type already turned into a category key.
      const Integer id = InsertGroup(CategoryOfObjType(IntArg(p, 1)), qrv::StrParamText(p, 0));
      // Has to follow the insert, as a tree built before it would lack the new group.
      BuildCategoryTree();
      return SetKeyResult(p, id);
    }
    case mmFindGroup: return SetKeyResult(p, FindGroupByPath(qrv::StrParamText(p, 0)));
    case mmOutsideOrgKey: return p->SetIntResult(JoinedOrganizationID(IntArg(p, 0)));
    case mmOutsideAccountKey: return p->SetIntResult(JoinedAccountID(IntArg(p, 0)));
    // The result is 1 only if rows were loaded. A refused condition raises instead of giving 0.
    case mmLoadOutside: return SetBool(p, LoadOutsideTable(p));
    case mmLoadPackage: {
      qrv::TXMLNodes* nodes = qrv::ObjectParamAs<qrv::TXMLNodes>(p, 0);
      TComPtr<qrv::IClientSession> session = p->GetSession();
      // The node pointer comes from a temporary that lives until the end of this whole expression,
      // hence through the call. Keeping the bare pointer in a variable first would let it outlive
      // that temporary.
      return SetBool(p, PackageUpdate(session.Get(), nodes ? qrv::NodeInterface(nodes).Get() : nullptr) != 0);
    }
    default: return;
  }
}

// A path of group names below one of the three fixed categories; "\"
// separates them and an empty name between two is skipped.
Integer TpmOrganizations::FindGroupByPath(const AnsiString& path) {
  // 0 means both "nothing resolved yet" and "not found"; the test in the loop keeps the two apart.
  Integer current = 0;
  AnsiString segment;
  // Moves one level down by the collected name. For "Банки\Филиалы" the first call sets current to
  // the banks' category, the second to its child "Филиалы".
  const auto resolve = [&]() {
    if (segment.empty()) return;
    current = current == 0 ? TopGroupByName(segment) : ChildGroupByName(current, segment);
    segment.clear();
  };
  for (const char c : path) {
    if (c != '\\') {
      segment += c;
      continue;
    }
    resolve();
    // Without this stop the next name would be searched from the top again, and "Нет\Банки" would
    // find the banks. It also makes a path that starts with "\" find nothing.
    if (current == 0) return 0;
  }
  // The last name has no separator after it. With a trailing "\" the segment is empty and the
  // group already found stays.
  resolve();
  return current;
}

// The three fixed names, else the first category of that name.
Integer TpmOrganizations::TopGroupByName(const AnsiString& name) const {
  // The fixed names are compared before the categories, so a category bearing one of them cannot
  // hide the fixed group. Letter case is ignored throughout.
  const TFixedGroups groups = FCategories.FixedGroups();
  if (plat::AnsiSameText(name, "Организации")) return groups.Organizations;
  if (plat::AnsiSameText(name, "Банки")) return groups.Banks;
  if (plat::AnsiSameText(name, "Подведомственные")) return groups.ChildOrgs;
  // Categories with a negative ID are passed over and cannot be reached by name.
  for (const TCategory& category : FCategories.Categories())
    if (category.ID >= 0 && plat::AnsiSameText(category.Name, name)) return category.ID;
  return 0;
}

// Looks at direct children only, going down being left to FindGroupByPath. Of two children with
// the same name, letter case aside, the first in table order is returned; 0 means none.
Integer TpmOrganizations::ChildGroupByName(Integer parentID, const AnsiString& name) {
  qrv::TDataReadHold hold(FssOrganizationGroups);
  TDataField* key = FssOrganizationGroups->FindField("ID");
  for (Integer i = 0; i < FssOrganizationGroups->RecordCount(); ++i) {
    const void* rec = FssOrganizationGroups->GetRecord(i);
    if (FGroupParentID->GetAsInteger(rec) == parentID && plat::AnsiSameText(FGroupName->GetAsString(rec), name))
      return key->GetAsInteger(rec);
  }
  return 0;
}

}  // namespace orgs
