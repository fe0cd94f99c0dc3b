// Persons made or found from what a client types into a field, persons
// following a changed subdivision code, the options of person types, and
// the two script members of personal-data scrambling: one value mixed with
// the key, and the switch that rewrites every stored name key.
//
// The switch runs with FSwitchLock held exclusively and the Persons write
// lock, so no name is encoded or read with one scrambler and stored or
// decoded with the other. Both tables change in one transaction: the
// personnel records module's rewrite joins the one opened here (the
// connection nests them per thread), and the stored switch is written only
// after the commit. On failure the transaction is rolled back, the rows
// read again and the scrambler left as it was.
#include "mPersons.h"

#include "DataMan.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "PrjDataMan.h"
#include "RegistryX.h"
#include "ScriptArgs.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "sPerScript.h"
#include "uKeyRewrite.h"

namespace persons {

namespace {

// The option bits of person types: chosen from a list, typed as text.
constexpr Integer PersonTypeOptions = 257;
// The right on the module object that lets a client create a person.
constexpr Integer prCreateFromText = 1;
constexpr const char* CreateNewCLSID = "{5F859354-243D-449C-A4BC-B89EA9A5D1B2}";
constexpr const char* ScramblingSetting = "Шифрование данных";

}  // namespace

void TpmPersons::AssignTypedNameEvents() {
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType, plat::NativeInt,
                           const AnsiString& text, qrv::IXMLNodes* values) -> plat::NativeInt {
    return PersonFromText(session, objType, text, values);
  };
  OnValidateObject = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType,
                            plat::NativeInt oldKey, plat::NativeInt newKey, qrv::IXMLNodes*) {
    if (objType == otDepartmentCode && newKey != 0)
      FollowCode(session, static_cast<Integer>(oldKey), static_cast<Integer>(newKey));
    return true;
  };
  OnObjectOptions = [](qrv::TProjectModule*, Integer objType) { return IsPersonType(objType) ? PersonTypeOptions : 0; };
}

WordBool TpmPersons::GetStateInfo(qrv::IXMLNodes* info) {
  if (info) info->Set_BoolVal("Cipher", plat::ToWordBool(Scrambling()));
  return TProjectModule::GetStateInfo(info);
}

// ---- typed names

// A node with a tag other than 0 (or none) asks for a new person in the
// tagged subdivision; tag 0 asks to find one. The kind of person type is
// the tab number's prefix either way.
Integer TpmPersons::PersonFromText(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                                   qrv::IXMLNodes* values) {
  if (!IsPersonType(objType)) return -1;
  const Integer kind = objType - otPerson;
  if (!values || values->Get_Tag() != 0) return NewPersonFromText(session, kind, text, values ? values->Get_Tag() : 0);
  Integer number = 0;
  if (qrv::AnsiStrToInt(qrv::TrimAnsiStr(text).c_str(), number)) {
    const Integer id = FindByTabNumber(number, kind);
    return id != 0 ? id : -1;
  }
  qrv::TXMLNodes* list = values->Get_Handle();
  if (!list) return -1;
  const TFullName name = SplitFullName(text);
  SearchPersons(name.SurName, name.FirstName, name.Patronymic, list, kind, FCheckDeptRights ? session : nullptr);
  if (list->Count() == 1) {
    const auto id = static_cast<Integer>(list->GetObjectValue(0));
    list->Clear();
    return id;
  }
  if (list->Count() == 0) OfferNewPerson(session, list->Parent(), text);
  return -1;
}

Integer TpmPersons::NewPersonFromText(qrv::IClientSession* session, Integer kind, const AnsiString& text,
                                      Integer department) {
  const TCodeParts group = department != 0 ? MainCode(department) : NewPersonsGroup();
  const TFullName name = SplitFullName(text);
  std::lock_guard<std::mutex> guard(FTabLock);
  return InsertPerson(group, NextTabNumber(kind), {name.SurName, name.FirstName, name.Patronymic},
                      ContextOf(this, session), SexOfPatronymic(name.Patronymic));
}

// A client whose user may add persons is offered to create one.
void TpmPersons::OfferNewPerson(qrv::IClientSession* session, qrv::TXMLNodes* parent, const AnsiString& text) {
  if (!parent || !session || (GetContext(session)->GetObjectRights(otPersonsModule) & prCreateFromText) == 0) return;
  qrv::TXMLNodes* node = parent->GetNodeHandle("CreateNew", true, -1);
  node->SetValue("Text", text);
  node->SetValue("Label", "Ф. И. О.");
  node->SetValue("CLSID", CreateNewCLSID);
  node->SetBoolVal("WithoutGroups", true);
  node->SetIntVal("ControlHeight", 15);
  node->SetBoolVal("NoFormSaver", true);
  node->SetIntVal("BorderStyle", 1);
}

// ---- subdivision codes

void TpmPersons::FollowCode(qrv::IClientSession* session, Integer oldCode, Integer newCode) {
  qrv::TSessionContext* context = ContextOf(this, session);
  qrv::TDataReadHold read(FssPersons);
  qrv::TDataWriteHold write(FssPersons);
  for (Integer r = 0; r < FssPersons->RecordCount(); ++r) {
    void* rec = FssPersons->GetRecord(r);
    if (FGroupID->GetAsInteger(rec) != oldCode) continue;
    FGroupID->SetAsInteger(rec, newCode);
    FssPersons->SaveUpdatedData(rec, qrv::rsModified, context);
  }
  FssPersons->CheckIndexFields();
}

// ---- scrambling

std::shared_ptr<const TIdMix> TpmPersons::Mix() const {
  std::lock_guard<std::mutex> guard(FMixLock);
  return FIdMix;
}

void TpmPersons::SetMix(std::shared_ptr<const TIdMix> mix) {
  std::lock_guard<std::mutex> guard(FMixLock);
  FIdMix.swap(mix);
}

Integer TpmPersons::ConvertKey(Integer value) { return FKeyMix ? FKeyMix->EncryptID(value) : value; }

// Today's date switches off, any other argument (none too) on. The answer
// tells whether the module is in the state asked for.
bool TpmPersons::SwitchScrambling(qrv::IProcessor* p) {
  const bool on = AsArgDate(p) != qrv::IntDate();
  TComPtr<qrv::IClientSession> session = p->GetSession();
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled())) {
    LogPersons("Scrambling of personal data was not switched: user \"" +
               (session ? session->GetUserName() : AnsiString()) + "\" may not change the configuration");
    return false;
  }
  if (TSwitchShare::Held(*this)) {
    LogPersons("Scrambling of personal data was not switched: a name write of this thread is running");
    return false;
  }
  std::unique_lock<std::shared_mutex> exclusive(FSwitchLock);
  if (on && !Scrambling() && FKeyMix) SwitchNameKeys(FKeyMix, true);
  if (!on && Scrambling() && FKeyMix) SwitchNameKeys(Mix(), false);
  return Scrambling() == on;
}

// A date travels as an object value; a plain number is taken as well.
Integer TpmPersons::AsArgDate(qrv::IProcessor* p) {
  const Integer date = qrv::AsKey(p->GetPtrParam(0));
  return date != 0 ? date : static_cast<Integer>(p->GetIntParam(0));
}

// Rewrites the names while the stored switch still reads the other way
// (else only a scrambler that is no longer wanted goes).
void TpmPersons::SwitchNameKeys(const std::shared_ptr<const TIdMix>& mix, bool encrypt) {
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(PersonsSettingsPath, qrv::ISystemRegistry::IID)) return;
  const bool stored = helper.ReadBoolean(ScramblingSetting);
  helper.ClosePath();
  // Already stored so: switching on takes no scrambler here (the next
  // write follows the stored switch), switching off drops it.
  if (stored == encrypt) {
    if (!encrypt) {
      DropMix();
      FSwitchState = false;
    }
    return;
  }
  try {
    RewriteNameKeys(mix, encrypt);
  } catch (const std::exception& e) {
    LogPersons(AnsiString("Scrambling of personal data was not switched: ") + e.what());
    return;
  }
  if (helper.OpenPath(PersonsSettingsPath, qrv::ISystemRegistry::IID)) helper.WriteBoolean(ScramblingSetting, encrypt);
  FSwitchState = encrypt;
}

namespace {
// The module whose switch the running thread holds a share of.
thread_local const TpmPersons* tSwitchHolder = nullptr;
}  // namespace

TpmPersons::TSwitchShare::TSwitchShare(TpmPersons& module) : FPrevious(tSwitchHolder) {
  if (tSwitchHolder != &module) {
    module.FollowStoredSwitch();
    FLock = std::shared_lock<std::shared_mutex>(module.FSwitchLock);
  }
  tSwitchHolder = &module;
}

TpmPersons::TSwitchShare::~TSwitchShare() { tSwitchHolder = FPrevious; }

bool TpmPersons::TSwitchShare::Held(const TpmPersons& module) { return tSwitchHolder == &module; }

// One read of the stored switch per write. Another server that switched
// rewrote both tables, so the rows are read again with the scrambler.
void TpmPersons::FollowStoredSwitch() {
  if (!FKeyMix) return;
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(PersonsSettingsPath, qrv::ISystemRegistry::IID)) return;
  const bool stored = helper.ReadBoolean(ScramblingSetting);
  helper.ClosePath();
  if (stored == FSwitchState) return;
  std::unique_lock<std::shared_mutex> exclusive(FSwitchLock);
  if (stored == FSwitchState) return;
  {
    qrv::TDataReadHold read(FssPersons);
    qrv::TDataWriteHold write(FssPersons);
    SetMix(stored ? FKeyMix : nullptr);
    FssPersons->Reopen();
    FssPersons->CheckIndexFields();
  }
  FSwitchState = stored;
  ReloadPersonParams();
  LogPersons(AnsiString("Scrambling of personal data was switched ") + (stored ? "on" : "off") +
             " elsewhere: the persons were read again");
}

// The personnel records module read its rows inside the transaction that
// was rolled back, and may have taken the other scrambler: it reads its
// rows and its switch again from what is stored.
void TpmPersons::ReloadPersonParams() {
  TComPtr<qrv::IProjectModule> cadres;
  if (!FPersonParams || !plat::SUCCEEDED(FPersonParams->QueryInterface(qrv::IProjectModule::IID, cadres.PPV())) ||
      !cadres)
    return;
  try {
    cadres->ReopenData();
    cadres->CheckAction(qrv::maInitItf, 0);
  } catch (const std::exception& e) {
    LogPersons(AnsiString("Person parameters not read again: ") + e.what());
  }
}

void TpmPersons::DropMix() {
  qrv::TDataReadHold read(FssPersons);
  qrv::TDataWriteHold write(FssPersons);
  SetMix(nullptr);
}

void TpmPersons::RewriteNameKeys(const std::shared_ptr<const TIdMix>& mix, bool encrypt) {
  qrv::TDataReadHold read(FssPersons);
  qrv::TDataWriteHold write(FssPersons);
  const std::shared_ptr<const TIdMix> before = Mix();
  TKeyRewrite rewrite;
  rewrite.NamedSQL =
      "update Persons set SurName = :SurName, FirstName = :FirstName, Patronymic = :Patronymic where ID = :ID";
  rewrite.PlainSQL = "update Persons set SurName = ?, FirstName = ?, Patronymic = ? where ID = ?";
  rewrite.Sectors = "SurName;FirstName;Patronymic;ID";
  rewrite.Change = [&](void* rec) {
    for (qrv::THandBookField* field : FNames)
      if (!field->IsNull(rec)) {
        const Integer key = field->GetAsInteger(rec);
        field->SetAsInteger(rec, encrypt ? mix->EncryptID(key) : mix->DecryptID(key));
      }
  };
  rewrite.Finish = [&] {
    if (FPersonParams) encrypt ? FPersonParams->EncryptParamValues() : FPersonParams->DecryptParamValues();
    SetMix(encrypt ? mix : nullptr);
  };
  try {
    RewriteKeys(FqmMain, FssPersons, rewrite);
  } catch (...) {
    SetMix(before);
    ReloadPersonParams();
    throw;
  }
}

}  // namespace persons
